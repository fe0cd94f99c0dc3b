// Program packages: both forms, what an import keeps and clears, a package
// that fails storing nothing, export with the used programs, the machine's
// round trip, imports under a version archive (a loopback stand-in) and
// the archive as a session reaches it.
#include "CleanSessionFixture.h"

#include "ArchiveStub.h"
#include "CfgRegistry.h"
#include "ComStream.h"
#include "DBTypes.h"
#include "DataList.h"
#include "PrjStreams.h"
#include "RegistryX.h"
#include "SysUtils.h"
#include "TCPTools.h"
#include "XMLRequest.h"
#include "uProgramArchives.h"
#include "uProgramStreams.h"

namespace runnertest {
namespace {

using ablrunner::TPackageEntry;
using ablrunner::TProgramArchives;
using ablrunner::TProgramPackage;

// The function doubles its argument, so UserText, which calls it with 21, yields 42. The round
// trip through the machine ends by checking that number.
constexpr const char* LibraryText =
    "функция Удвоить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\nначало конец";
// The first line names the library by title, so tests have to store LibraryText under exactly
// "Библиотека" for the call to resolve.
constexpr const char* UserText = "использовать \"Библиотека\";\r\nП: целое;\r\nначало П := Удвоить(21); конец";

// Shared by the package tests. Config and System are the two databases a program may live in, and
// the helpers read each by SQL, so a test can compare what is stored there with what Storage()
// reports.
class ProgramPackagesTest : public TCleanSessionFixture {
 protected:
  AnsiString ConfigScalar(const AnsiString& sql) { return Scalar(Config.get(), sql); }
  AnsiString DataScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }
  // Writing leaves the position at the end of the stream, so it is set back to 0; a reader would
  // otherwise start where there is nothing left. The caller owns the result.
  static std::unique_ptr<plat::TMemoryStream> Package(const TProgramPackage& package) {
    auto stream = std::make_unique<plat::TMemoryStream>();
    ablrunner::WriteProgramPackage(stream.get(), package);
    stream->SetPosition(0);
    return stream;
  }
  // The stream is a temporary that dies at the end of this statement, after the load has returned.
  // With userProg set, programs the package creates go to the data database; a title already
  // stored is updated where it is.
  Integer Load(const TProgramPackage& package, bool userProg = false) {
    return Storage()->LoadPrograms(Runner.Get(), Package(package).get(), userProg);
  }
  AnsiString Text(Integer id) { return Storage()->ProgramTextField(id, "ProgText"); }
  AnsiString Ident(Integer id) { return Storage()->ProgramTextField(id, "ShortName"); }
  // Exports into memory, rewinds and parses the result back, so tests compare entries instead of
  // raw bytes.
  TProgramPackage Saved(Integer id) {
    plat::TMemoryStream stream;
    Storage()->SavePrograms(Runner.Get(), &stream, id);
    stream.SetPosition(0);
    return ablrunner::ReadProgramPackage(&stream);
  }
  // Both settings are written on every call, so nothing carries over from an earlier call in the
  // same test. A failed ASSERT_TRUE here leaves this helper only; the calling test goes on.
  void ExportSettings(bool alone, bool olderForm) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Установки\\Параметры", qrv::IConfigRegistry::IID));
    helper.WriteBoolean("Не экспортировать общие программы", alone);
    helper.WriteBoolean("Старый формат записи программ", olderForm);
  }
  // The program is made without a text, which is then written through the storage, so memory and
  // the database both hold it.
  Integer AddSource(const AnsiString& title, const AnsiString& text) {
    const Integer id = AddProgram(title, "");
    Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", text);
    return id;
  }
};

TEST_F(ProgramPackagesTest, EmptyPackagesOfBothFormsStoreNothing) {
  // One stream is a bare count of 0; the other puts -1, which cannot be a count, ahead of the same
  // 0.
  for (std::initializer_list<Integer> words : {std::initializer_list<Integer>{0}, {-1, 0}}) {
    plat::TMemoryStream stream;
    for (Integer word : words) qrv::WriteIntegerToStream(&stream, word);
    stream.SetPosition(0);
    EXPECT_EQ(0, Storage()->LoadPrograms(Runner.Get(), &stream, false));
  }
  EXPECT_EQ("0", ConfigScalar("select count(*) from Programs"));
}

TEST_F(ProgramPackagesTest, ImportFindsProgramsByTitleAndTheOlderFormClearsShortNames) {
  const Integer id = AddSource("Общая", "начало конец");
  Storage()->SetProgramTextField(Runner.Get(), id, "ShortName", "Сокр");
  // Marked compiled on purpose: the check after the import proves that new text clears the mark,
  // which a program never compiled could not show.
  Storage()->SetCompiled(id, true);
  TProgramPackage older{false, {{true, "Общая", "старый текст", "пропадет"}}};
  // Getting the same key back means the program was found by its title and updated in place, not
  // added a second time.
  EXPECT_EQ(id, Load(older));
  EXPECT_EQ("старый текст", Text(id));
  EXPECT_EQ("", Ident(id)) << "the older form carries no short name";
  EXPECT_FALSE(Storage()->GetCompiled(id));

  TProgramPackage twice{true, {{false, "Новая", "первый", "Н1"}, {true, "Новая", "второй", "Н2"}}};
  // Both entries carry one title, so the first creates the program and the second overwrites its
  // text and short name. The result is the key of the main entry, and the data database ends with
  // one row, not two.
  const Integer made = Load(twice, true);
  EXPECT_GT(made, 65000) << "a user program";
  EXPECT_EQ("второй", Text(made)) << "the second entry finds the first by title";
  EXPECT_EQ("Н2", Ident(made));
  EXPECT_EQ("1", DataScalar("select count(*) from Programs"));
  EXPECT_EQ("Н2", DataScalar("select ShortName from Programs"));
}

TEST_F(ProgramPackagesTest, AFailingPackageLeavesNoEntryStored) {
  const Integer kept = AddSource("Была", "старый");
  // Cut in its third entry: read whole before anything is stored.
  plat::TMemoryStream cut;
  // "Была" is already stored and "Вторая" is new, so a loader that stored entries as it read them
  // would leave both an overwritten text and an extra program behind.
  ablrunner::WriteProgramPackage(&cut, {true, {{false, "Была", "новый", ""}, {false, "Вторая", "т", ""},
                                               {true, "Третья", "длинный текст", ""}}});
  // The last 5 bytes belong to the third entry, so the first two remain whole and readable.
  cut.SetSize(cut.Size() - 5);
  cut.SetPosition(0);
  EXPECT_THROW(Storage()->LoadPrograms(Runner.Get(), &cut, false), plat::EReadError);
  EXPECT_EQ("старый", Text(kept));
  EXPECT_EQ(0, Storage()->FindProgramByTitle("Вторая"));

  // A database that fails under the third entry: the two before it are
  // undone in the databases and in memory.
  System->ExecQuickQuery("create trigger NoThird before update on Programs when new.Title = 'Третья' "
                         "begin select raise(abort, 'отказ'); end");
  // "Была" lives in the configuration database, while the new programs go to the data database
  // where the trigger sits. Undoing this load therefore has to reach across both databases, not
  // just the one that failed.
  TProgramPackage failing{true, {{false, "Была", "новый", "Б"}, {false, "Вторая", "т", ""}, {true, "Третья", "т3", ""}}};
  EXPECT_ANY_THROW(Load(failing, true));
  EXPECT_EQ("старый", Text(kept));
  EXPECT_EQ("", Ident(kept));
  // Read by SQL, since the storage could show the old text while the row kept the new one.
  EXPECT_EQ("старый", ConfigScalar("select ProgText from Programs"));
  EXPECT_EQ(0, Storage()->FindProgramByTitle("Вторая"));
  EXPECT_EQ(0, Storage()->FindProgramByTitle("Третья"));
  EXPECT_EQ("0", DataScalar("select count(*) from Programs"));
}

TEST_F(ProgramPackagesTest, ExportCarriesTheUsedProgramsFirstWhenTheSettingsAskForThem) {
  const Integer library = AddSource("Библиотека", LibraryText);
  const Integer user = AddSource("Пользователь", UserText);
  // With the first setting on, the library is left out although the program uses it, which gives
  // the single entry expected below.
  ExportSettings(true, false);
  TProgramPackage alone = Saved(user);
  ASSERT_EQ(1u, alone.Entries.size()) << "the program alone";
  EXPECT_TRUE(alone.CurrentForm);
  EXPECT_TRUE(alone.Entries[0].Main);

  ExportSettings(false, false);
  TProgramPackage both = Saved(user);
  ASSERT_EQ(2u, both.Entries.size());
  // The used program comes first and is not marked main, so an import meets the library before the
  // program that depends on it. Entry fields run main mark, title, text, short name.
  EXPECT_EQ((TPackageEntry{false, "Библиотека", LibraryText, ""}), both.Entries[0]);
  EXPECT_EQ((TPackageEntry{true, "Пользователь", UserText, ""}), both.Entries[1]);
  EXPECT_EQ(1u, Saved(library).Entries.size()) << "a program that uses none";
  // The settings are read again at each export: the same program now comes out in the older form,
  // still with its library in front.
  ExportSettings(false, true);
  const TProgramPackage older = Saved(user);
  EXPECT_FALSE(older.CurrentForm);
  ASSERT_EQ(2u, older.Entries.size());
  EXPECT_EQ("Библиотека", older.Entries[0].Title);
  // A key with no program behind it leaves the stream at size 0, without even the header an empty
  // package would have.
  plat::TMemoryStream none;
  Storage()->SavePrograms(Runner.Get(), &none, 999);
  EXPECT_EQ(0, none.Size()) << "a missing program writes nothing";
}

TEST_F(ProgramPackagesTest, TheMachineCarriesAProgramWithTheOnesItUses) {
  AddSource("Библиотека", LibraryText);
  const Integer user = AddSource("Пользователь", UserText);
  ExportSettings(false, false);
  plat::TMemoryStream package;
  // The adapter works on a stream that lives on the stack. It is declared after that stream and so
  // is released before it.
  TComPtr<plat::IStream> out(plat::Construct<plat::TStreamAdapter>(&package));
  Module->SavePrograms(Session.Get(), out.Get(), user);
  // The mark and the count of an empty package already take 4 + 4 = 8 bytes, so anything longer
  // has to hold entries.
  ASSERT_GT(package.Size(), 8);

  // Gone, then carried back in.
  ASSERT_TRUE(Storage()->DeleteProgram(Runner.Get(), user));
  // Both programs have to go. If the library stayed, the import would find it by title and the
  // test would not show that the package brought it.
  ASSERT_TRUE(Storage()->DeleteProgram(Runner.Get(), Storage()->FindProgramByTitle("Библиотека")));
  package.SetPosition(0);
  TComPtr<plat::IStream> in(plat::Construct<plat::TStreamAdapter>(&package));
  // The user program flag is off, so the programs come back into the configuration database. The
  // result is the key of the main entry, which need not equal the deleted one.
  const Integer loaded = Module->LoadPrograms(Session.Get(), in.Get(), plat::WordFalse);
  ASSERT_NE(0, loaded);
  EXPECT_EQ("Пользователь", Storage()->ProgramTextField(loaded, "Title"));
  const Integer library = Storage()->FindProgramByTitle("Библиотека");
  EXPECT_TRUE(Storage()->GetCompiled(library)) << "a used program is compiled at once";
  EXPECT_FALSE(Storage()->GetCompiled(loaded));
  TVariant params;
  // The imported program starts uncompiled and still runs: its call reaches the imported library
  // and gives 21 * 2 = 42.
  EXPECT_EQ("42", Runner->ExecABLProgram(loaded, params).AsString());
}

// ---- under a version archive

class ArchivedImportTest : public ProgramPackagesTest {
 protected:
  void SetUp() override {
    ProgramPackagesTest::SetUp();
    // Stands in for the client: each request is kept as one line, module/token and then the
    // message, so tests can compare the whole notice a user would get.
    Session->OnClientRequest = [this](qrv::IXMLRequest* request) {
      Messages.push_back(request->Get_Module() + "/" + request->Get_Token() + ": " + request->Get_Param("Message"));
      return true;
    };
  }
  void UseArchive(const char* primary) {
    // The answer is set before the client exists, so the stub has it ready whenever the client
    // first asks.
    Stub.Answer("Primary", primary);
    // The part after # is the folder on the archive server. The object comes from plat::Construct,
    // so the shared pointer is given plat::Free in place of its default delete.
    Runner->SetArchives(std::shared_ptr<TProgramArchives>(
        plat::Construct<TProgramArchives>("сеанс", "127.0.0.1:" + std::to_string(Stub.Port()) + "#Архив", "cfg",
                                          "ivanov", 7),
        [](TProgramArchives* archives) { plat::Free(archives); }));
  }
  testnet::TArchiveStub Stub;
  std::vector<AnsiString> Messages;
};

TEST_F(ArchivedImportTest, APackageSkipsProgramsTheArchiveKeeps) {
  const Integer kept = AddSource("Под контролем", "старый");
  // This archive is not primary, so the import asks it about each program by CanModifyProgram. A
  // "0" skips the entry without failing the whole package.
  UseArchive("0");
  Stub.Answer("CanModifyProgram", "0");
  TProgramPackage package{true, {{false, "Под контролем", "новый", ""}, {true, "Свободная", "т", ""}}};
  EXPECT_EQ(0, Load(package)) << "the main entry is kept by the archive too";
  EXPECT_EQ("старый", Text(kept));
  EXPECT_EQ(0, Storage()->FindProgramByTitle("Свободная"));
  // One question for each of the two entries: a refusal of the first does not stop the second from
  // being asked about, and the new title is asked about as well.
  EXPECT_EQ(2u, Stub.Lines("CanModifyProgram").size());

  Stub.Answer("CanModifyProgram", "1");
  // The same package passes once the answer is "1", so the earlier result came from the archive
  // and not from the package.
  EXPECT_NE(0, Load(package));
  EXPECT_EQ("новый", Text(kept));
}

TEST_F(ArchivedImportTest, APrimaryArchiveRefusesNodesOfItsProgramsAndRecordsNewOnes) {
  const Integer kept = AddSource("Отчет", "старый");
  UseArchive("1");
  plat::TOwned<TXMLNodes> programs(plat::Construct<TXMLNodes>());
  // Each node is named by a program's title and holds its text. One title is stored already, the
  // other is new.
  programs->NodeByName("Отчет", true)->SetContent("новый");
  programs->NodeByName("Новый отчет", true)->SetContent("начало конец");
  // A refused node still returns the key of the existing program. The caller cannot tell the
  // refusal from the key; the client message is what reports it.
  EXPECT_EQ(kept, Storage()->LoadProgramNode(Runner.Get(), programs.get(), "Отчет"));
  EXPECT_EQ("старый", Text(kept));
  ASSERT_EQ(1u, Messages.size());
  EXPECT_EQ("Client/MessageBox: Программа \"Отчет\" находится в архиве, изменения будут пропущены.", Messages[0]);
  EXPECT_TRUE(Stub.Lines("SaveProgram").empty());

  const Integer made = Storage()->LoadProgramNode(Runner.Get(), programs.get(), "Новый отчет");
  EXPECT_EQ("начало конец", Text(made));
  // The list is kept in a variable because saved refers to an element inside it.
  const std::vector<testnet::TArchiveStub::TRequest> requests = Stub.Requests();
  ASSERT_FALSE(requests.empty());
  const testnet::TArchiveStub::TRequest& saved = requests.back();
  EXPECT_EQ("SaveProgram", testnet::TArchiveStub::CommandOf(saved.Line));
  EXPECT_NE(std::string::npos, saved.Line.find("ProgName=" + qrv::EncodeURLValue("Новый отчет")));
  // Only the beginning of the note is compared, so whatever follows it may vary. The program's
  // text travels in the request body, not in the line.
  EXPECT_NE(std::string::npos, saved.Line.find("&Info=" + qrv::EncodeURLValue("Установка обновления ")));
  EXPECT_EQ("начало конец", saved.Body);
}

// The archive as a session reaches it: the context makes the client from
// the configuration's setting at first use, and through it the versions,
// locks and renames of a program travel to the archive and back.
TEST_F(ArchivedImportTest, TheContextsClientReachesVersionsLocksAndRenames) {
  // This context is asked for its archive before the setting exists. It remembers that there is
  // none, so writing the setting later changes nothing for it, and no request reaches the stub.
  TContextUse before = Context(RunnerSession("petrov").Get());
  EXPECT_EQ(nullptr, before->Archives()) << "no archive named";
  const AnsiString server = "127.0.0.1:" + std::to_string(Stub.Port()) + "#Отдел 2";
  {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Установки\\Параметры", qrv::IConfigRegistry::IID));
    helper.WriteString("Сервер версий", server);
  }
  EXPECT_EQ(nullptr, before->Archives()) << "decided once, at first use";
  EXPECT_TRUE(Stub.Requests().empty());

  Stub.Answer("Primary", "1");
  // A context made after the setting was written picks it up. Asking twice gives the same client,
  // and the stub has seen a single Primary request by then.
  TContextUse context = Context(RunnerSession("sidorov").Get());
  ablrunner::TProgramArchives* archives = context->Archives();
  ASSERT_NE(nullptr, archives);
  EXPECT_EQ(archives, context->Archives());
  EXPECT_EQ(1u, Stub.Lines("Primary").size());
  EXPECT_TRUE(archives->Primary());
  EXPECT_EQ(server, archives->Server());
  EXPECT_EQ("sidorov", archives->User());
  // Only the last four digits of the database version are used: 30125 would give 125.
  EXPECT_EQ(Storage()->DataBaseVersion() % 10000, archives->Version());
  EXPECT_EQ(TProgramArchives::SessionDigest("1"), archives->LicGUID()) << "the session's identifier, keyed";

  // Versions: a packed dataset, the latest last.
  plat::TOwned<qrv::TDataList> versions(plat::Construct<qrv::TDataList>("Versions"));
  // The order matters: the loop below fills these sectors by index, 0 for the user, 1 for the time
  // and 2 for the text.
  versions->AddSectors({qrv::NewSector("User", qrv::sdtChar, 40), qrv::NewSector("Time", qrv::sdtFloat),
                        qrv::NewSector("Text", qrv::sdtMemo, 1024)});
  versions->Open();
  const std::pair<const char*, const char*> saved[] = {{"ivanov", "начало конец"}, {"petrov", "начало П := 1; конец"}};
  for (const auto& [user, text] : saved) {
    versions->Append();
    void* rec = versions->GetRecord();
    versions->GetSector(0)->SetBufString(rec, user);
    // 46000.5 has an exact binary form, so packing and unpacking must bring back the same value.
    versions->GetSector(1)->SetBufFloat(rec, 46000.5);
    versions->GetSector(2)->SetBufString(rec, text);
    versions->Post();
  }
  plat::TMemoryStream packed;
  qrv::PackData(versions.get(), &packed);
  // The length is passed explicitly because packed data may hold zero bytes, at which a string
  // built from the pointer alone would end.
  Stub.Answer("GetVersions", std::string(static_cast<const char*>(packed.Memory()), static_cast<size_t>(packed.Size())));
  Stub.Answer("HasVersions", "1");
  ASSERT_TRUE(archives->HasVersions("Отчет"));
  plat::TOwned<qrv::TTransporter> reader(plat::Construct<qrv::TTransporter>());
  reader->OpenStream(archives->GetVersions("Отчет"));
  ASSERT_EQ(2, reader->RecordCount());
  reader->Last();
  EXPECT_EQ("petrov", reader->FieldByName("User")->AsString());
  EXPECT_EQ("начало П := 1; конец", reader->FieldByName("Text")->AsString());
  EXPECT_DOUBLE_EQ(46000.5, reader->FieldByName("Time")->AsFloat());
  Stub.Answer("LoadProgram", "начало конец");
  EXPECT_EQ("начало конец", archives->LoadProgram("Отчет", 0));

  // Locks and renames.
  Stub.Answer("GetLockInfo", "User=petrov,Primary=1");
  Stub.Answer("CurrentLocking", "1");
  ablrunner::TVersionLockInfo lock;
  ASSERT_TRUE(archives->GetLockInfo("Отчет", lock));
  EXPECT_EQ("petrov", lock.User);
  EXPECT_TRUE(lock.Primary);
  EXPECT_TRUE(archives->CurrentLocking("Отчет", false));
  archives->LockProgram("Отчет", true);
  // The ampersand in the new title is deliberate: sent unencoded, it would end the NewName
  // parameter early.
  archives->RenameProgram("Отчет", "Отчет & итог");
  // Every command compared below begins with these same parameters in this order: digest, folder,
  // configuration file, user and version. The folder is the part of the setting after #.
  const std::string head = "?LicGUID=" + archives->LicGUID() + "&folder=" + qrv::EncodeURLValue("Отдел 2") +
                           "&config=" + qrv::EncodeURLValue(archives->CfgFile()) + "&user=sidorov&version=" +
                           std::to_string(archives->Version());
  const std::string name = qrv::EncodeURLValue("Отчет");
  // Comparing whole lists also checks the number of requests: exactly one GetVersions was sent,
  // and the earlier HasVersions question counts as a command of its own.
  EXPECT_EQ((std::vector<std::string>{"archives~GetVersions" + head + "&ProgName=" + name}), Stub.Lines("GetVersions"));
  EXPECT_EQ((std::vector<std::string>{"archives~LockProgram" + head + "&ProgName=" + name + "&Lock=1"}),
            Stub.Lines("LockProgram"));
  EXPECT_EQ((std::vector<std::string>{"archives~RenameProgram" + head + "&OldName=" + name +
                                      "&NewName=" + qrv::EncodeURLValue("Отчет & итог")}),
            Stub.Lines("RenameProgram"));
}

}  // namespace
}  // namespace runnertest
