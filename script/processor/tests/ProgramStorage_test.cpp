// The program storage over both databases: loading, keys, temporary
// programs that never reach a database, change stamps, deletions, the
// debug folder's name and the aliases of modules.
#include "RunnerFixture.h"

#include "CfgRegistry.h"
#include "Files.h"
#include "RegistryX.h"

#include <sys/stat.h>

namespace runnertest {
namespace {

// Programs are split between the databases by key: the configuration holds those from 101 and the
// data database those from 65001, while 1 to 17 are temporary and belong to neither. The helpers
// read a value from a database or from memory, so tests can check both sides.
class ProgramStorageTest : public TRunnerFixture {
 protected:
  AnsiString ConfigScalar(const AnsiString& sql) { return Scalar(Config.get(), sql); }
  AnsiString DataScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }
  // The program's column as the data manager holds it.
  AnsiString Field(Integer progID, const char* field) {
    qrv::TDataManager* programs = Storage()->ssPrograms();
    // The row pointer found below is used under this hold. The value is copied into the returned
    // string before the hold is released.
    qrv::TDataReadHold hold(programs);
    void* rec = nullptr;
    // "absent" keeps a missing row apart from a row whose column is empty.
    if (!programs->FindInt32KeyBuffer(progID, rec)) return "absent";
    return programs->FieldByName(field)->GetAsString(rec);
  }
};

TEST_F(ProgramStorageTest, OpenLoadsProgramsAndParametersOfBothDatabases) {
  Config->ExecQuickQuery("insert into Programs (ID, Title, ShortName, ResType) values (101, 'Расчет', 'Расчет1', 1)");
  Config->ExecQuickQuery("insert into ProgParams (ID, ProgID, Name, ValType) values (1, 101, 'Б', 3)");
  Config->ExecQuickQuery("insert into ProgParams (ID, ProgID, Name, ValType) values (2, 101, 'А', 1)");
  System->ExecQuickQuery("insert into Programs (ID, Title, ShortName, ResType) values (65001, 'Моя', '', 3)");
  System->ExecQuickQuery("insert into ProgParams (ID, ProgID, Name, ValType) values (7, 65001, 'Х', 2)");
  // The rows above were inserted by SQL, behind the storage's back, so it has to be opened again
  // to load them.
  Storage()->Open(Project.Get());

  EXPECT_TRUE(Storage()->ProgramExists(101));
  EXPECT_TRUE(Storage()->ProgramExists(65001));
  EXPECT_FALSE(Storage()->ProgramExists(102));
  EXPECT_FALSE(Storage()->ProgramExists(0));
  EXPECT_EQ(101, Storage()->FindProgramByTitle("Расчет"));
  EXPECT_EQ(65001, Storage()->FindProgramByTitle("Моя"));
  EXPECT_EQ(101, Storage()->FindProgramByIdent("Расчет1"));
  EXPECT_EQ(0, Storage()->FindProgramByTitle("Нет такой"));
  EXPECT_EQ(0, Storage()->FindProgramByIdent("Нет"));

  qrv::TAnsiStrings params;
  params.Add("старое");
  Storage()->GetProgParams(101, &params);
  ASSERT_EQ(2, params.Count()) << "the list is cleared first";
  // "Б" has the lower row ID and comes first, which a list sorted by name would reverse. The
  // object value of each line is the parameter's type.
  EXPECT_EQ("Б", params.Get(0)) << "rows in the order the table holds them";
  EXPECT_EQ(3, params.GetObjectValue(0));
  EXPECT_EQ("А", params.Get(1));
  Storage()->GetProgParams(65001, &params);
  ASSERT_EQ(1, params.Count());
  EXPECT_EQ(2, params.GetObjectValue(0));
  Storage()->GetProgParams(500, &params);
  EXPECT_EQ(0, params.Count());
  // A null list is accepted and ignored; the check is simply that the call returns.
  Storage()->GetProgParams(101, nullptr);
}

TEST_F(ProgramStorageTest, NewKeysFillTheFirstGapOfEachDatabase) {
  EXPECT_EQ(65001, Storage()->GenerateProgramKey(true)) << "an empty data database";
  EXPECT_EQ(101, Storage()->GenerateProgramKey(false)) << "an empty configuration database";
  // These rows go straight into the databases and the storage is not reopened, so the key search
  // has to look at the tables themselves.
  for (Integer id : {65001, 65002, 65004})
    System->ExecQuickQuery("insert into Programs (ID, Title) values (" + std::to_string(id) + ", 'п')");
  for (Integer id = 101; id <= 150; ++id)
    Config->ExecQuickQuery("insert into Programs (ID, Title) values (" + std::to_string(id) + ", 'п')");
  // 65001 and 65002 are taken and 65004 is too, so the first gap is 65003. In the configuration
  // 101 to 150 are taken without a gap, so the next key is 150 + 1 = 151.
  EXPECT_EQ(65003, Storage()->GenerateProgramKey(true));
  EXPECT_EQ(151, Storage()->GenerateProgramKey(false));
  System->ExecQuickQuery("delete from Programs where ID = 65001");
  // The remaining keys are 65002 and 65004. A search that looked only between neighbouring keys
  // would answer 65003 and miss the free key in front of them.
  EXPECT_EQ(65001, Storage()->GenerateProgramKey(true)) << "keys that do not start at the first one";
}

TEST_F(ProgramStorageTest, TemporaryProgramsNeverReachADatabase) {
  TComPtr<TRunnerSession> session = RunnerSession("ivanov");
  TContextUse context = Context(session.Get());
  // Called before logging starts, so any statements needed to find the account are not counted
  // against the temporary programs.
  context->UserAccount();
  LogStatements(Config.get(), "cfg");
  LogStatements(System.get(), "sys");
  for (Integer id = 1; id <= 17; ++id) {
    EXPECT_TRUE(Storage()->ProgramExists(id)) << id;
    // No query manager means there is nothing to write through, whichever database the flag asks
    // for.
    EXPECT_EQ(nullptr, Storage()->GetProgQueryManager(id, false)) << id;
    EXPECT_EQ(nullptr, Storage()->GetProgQueryManager(id, true)) << id;
  }
  EXPECT_EQ("Временная программа 3", ablrunner::TemporaryProgramTitle(3));
  // 0 and 18 lie just outside the range 1 to 17 walked above.
  EXPECT_FALSE(ablrunner::IsTemporaryProgID(0));
  EXPECT_FALSE(ablrunner::IsTemporaryProgID(18));

  qrv::TAnsiStrings params;
  params.AddObjectValue("А", 1);
  Storage()->SetProgParams(5, &params);
  Storage()->SetProgramTextField(context.Get(), 5, "Title", "новое");
  qrv::TDataManager* programs = Storage()->ssPrograms();
  {
    // A temporary program's row in memory writes nothing either.
    qrv::TDataWriteHold hold(programs);
    // CreateRecord draws a configuration key before it can know that the row will be temporary.
    // The ID is then set to 7 before the insert, so insert, change and delete all see a temporary
    // program.
    void* rec = programs->CreateRecord(context.Get());
    programs->FieldByName("ID")->SetAsInteger(rec, 7);
    programs->InsertRecord(rec, context.Get());
    programs->FieldByName("Title")->SetAsString(rec, "в памяти");
    programs->ModifyRecord(rec, -1, context.Get());
    programs->DeleteRecord(rec, -1, context.Get());
  }
  // Taken before the stored programs are written, so that the later growth of the log can be put
  // down to them.
  const size_t keyDraws = LoggedStatements("cfg").size();
  EXPECT_EQ(std::vector<std::string>{}, LoggedStatements("sys"));
  // Each logged statement must begin with the key query, so an insert, update or delete would fail
  // here.
  for (const std::string& statement : LoggedStatements("cfg"))
    EXPECT_EQ(0u, statement.find("select ID from Programs where ID > 100")) << "only the key draw of CreateRecord";

  // The same writes for stored programs reach the database of their key.
  Storage()->SetProgParams(101, &params);
  // The same call now follows the key: 101 writes to the configuration and 65001 to the data
  // database. Neither needs a row in Programs for its parameters to be stored.
  Storage()->SetProgParams(65001, &params);
  EXPECT_GT(LoggedStatements("cfg").size(), keyDraws);
  EXPECT_FALSE(LoggedStatements("sys").empty());
  EXPECT_EQ("101", ConfigScalar("select ProgID from ProgParams"));
  EXPECT_EQ("65001", DataScalar("select ProgID from ProgParams"));
}

TEST_F(ProgramStorageTest, OnlyATextChangeStampsTheProgramButEveryChangeTellsTheDebugger) {
  TComPtr<TRunnerSession> author = RunnerSession("petrov");
  TComPtr<TRunnerSession> editor = RunnerSession("sidorov");
  TContextUse first = Context(author.Get());
  TContextUse second = Context(editor.Get());
  const Integer id = AddProgram("Начисление", "", false, first.Get());
  const Integer authorAccount = first->UserAccount();
  const Integer editorAccount = second->UserAccount();
  ASSERT_GT(authorAccount, 0);
  // The two accounts must differ, or the checks on who created and who last changed the program
  // would prove nothing.
  ASSERT_NE(authorAccount, editorAccount);
  EXPECT_EQ(std::to_string(authorAccount), Field(id, "CreateUser"));
  EXPECT_EQ(std::to_string(authorAccount), ConfigScalar("select CreateUser from Programs"));

  Storage()->SetProgramTextField(second.Get(), id, "ProgText", "Р: целое; начало Р := 1; конец");
  // Kept to compare after the title change: an equal stamp then shows that the title left the time
  // of the text alone.
  const AnsiString stamped = Field(id, "UpdateTime");
  EXPECT_FALSE(stamped.empty());
  EXPECT_EQ(std::to_string(editorAccount), Field(id, "UpdateUser"));
  EXPECT_EQ(std::to_string(editorAccount), ConfigScalar("select UpdateUser from Programs"));
  EXPECT_EQ("Р: целое; начало Р := 1; конец", ConfigScalar("select ProgText from Programs"));

  auto* debugger = new TFakeDebugger;
  // The debugger is set on the author's context only, and after the text change, so the single
  // notice expected below comes from the title change.
  first->SetDebugger(debugger);
  Storage()->SetProgramTextField(first.Get(), id, "Title", "Начисление премии");
  EXPECT_EQ(stamped, Field(id, "UpdateTime")) << "a title alone is no new version";
  EXPECT_EQ(std::to_string(editorAccount), Field(id, "UpdateUser"));
  EXPECT_EQ("Начисление премии", ConfigScalar("select Title from Programs"));
  ASSERT_EQ(1u, debugger->Notices.size());
  EXPECT_EQ(id, debugger->Notices[0].ProgID);
  EXPECT_EQ("Начисление премии", debugger->Notices[0].Title);
  // petrov changed the title, yet the notice names sidorov, because the user comes from the stamp
  // of the last text change.
  EXPECT_EQ("sidorov [10.0.0.5]", debugger->Notices[0].User) << "the last editor of the text";
  EXPECT_GT(debugger->Notices[0].Time, 0);

  Storage()->SetProgramTextField(second.Get(), id, "Title", "без отладчика");
  EXPECT_EQ(1u, debugger->Notices.size()) << "only a session that debugs is told";
  // No program has key 4321, so even the session with a debugger gets no notice.
  Storage()->SetProgramTextField(first.Get(), 4321, "Title", "нет такой");
  EXPECT_EQ(1u, debugger->Notices.size());
}

TEST_F(ProgramStorageTest, DeletingAProgramTakesItsParametersGuttersAndDebugRecords) {
  TComPtr<TRunnerSession> session = RunnerSession("petrov");
  TContextUse context = Context(session.Get());
  // Both programs are user programs in the data database. One is kept with the same kinds of
  // records as the other, so a deletion that took too much would show.
  const Integer kept = AddProgram("Остается", "", true);
  const Integer id = AddProgram("Удаляется", "", true);
  qrv::TAnsiStrings params;
  params.AddObjectValue("А", 1);
  params.AddObjectValue("Б", 3);
  Storage()->SetProgParams(id, &params);
  Storage()->SetProgParams(kept, &params);
  for (qrv::TDataManager* records : {Storage()->ssGutters(), Storage()->ssSymbols()}) {
    qrv::TDataWriteHold hold(records);
    for (Integer prog : {id, kept}) {
      void* rec = records->CreateRecord();
      // One row for each program in both tables, so after the deletion each table must have lost
      // one and kept the other.
      records->FieldByName("ProgID")->SetAsInteger(rec, prog);
      records->InsertRecord(rec);
    }
  }
  auto* debugger = new TFakeDebugger;
  context->SetDebugger(debugger);
  {
    qrv::TDataManager* programs = Storage()->ssPrograms();
    qrv::TDataWriteHold hold(programs);
    void* rec = nullptr;
    ASSERT_TRUE(programs->FindInt32KeyBuffer(id, rec));
    // The program is a user program, so the manager is pointed at the data database before the row
    // is deleted; the count read by SQL afterwards depends on it.
    programs->SetQueryManager(Storage()->qmData());
    programs->DeleteRecord(rec, -1, context.Get());
  }
  // Flushed after the write hold has been released at the end of the block, and before the notices
  // are counted.
  context->FlushDebuggerNotices();

  EXPECT_FALSE(Storage()->ProgramExists(id));
  EXPECT_TRUE(Storage()->ProgramExists(kept));
  EXPECT_EQ("1", DataScalar("select count(*) from Programs"));
  // Four parameter rows were stored, two for each program; the two left belong to the kept one.
  EXPECT_EQ("2", DataScalar("select count(*) from ProgParams")) << "the other program's rows stay";
  Storage()->GetProgParams(id, &params);
  EXPECT_EQ(0, params.Count());
  for (qrv::TDataManager* records : {Storage()->ssGutters(), Storage()->ssSymbols()}) {
    // The bounds start as an empty range. GetInt32Scope returns false when no row has the
    // program's key, which is how the deleted program's records are shown to be gone.
    Integer first = 0, last = -1;
    EXPECT_FALSE(records->GetInt32Scope(id, first, last)) << records->Name();
    EXPECT_TRUE(records->GetInt32Scope(kept, first, last)) << records->Name();
  }
  ASSERT_EQ(1u, debugger->Notices.size());
  EXPECT_EQ(id, debugger->Notices[0].ProgID);
  // A deletion is reported with time 0 and no title, whereas a change carries the title and a time
  // above 0.
  EXPECT_EQ(0, debugger->Notices[0].Time);
  EXPECT_EQ("", debugger->Notices[0].Title);
}

TEST_F(ProgramStorageTest, TheDebugFolderIsNamedByTheDatabaseAndStaysInTheTemporaryFolder) {
  struct Case {
    const char* Name;
    const char* Schema;
    const char* Version;
    const char* Tail;
  };
  // The schema is cut to its last path part and loses its extension: Payroll.mdf gives Payroll,
  // ../../etc gives etc, and an empty one gives Configuration. Separators and colons become
  // underscores, so c:d gives c_d and 1/2\3 gives 1_2_3. A dot that leads or follows a kept dot is
  // replaced too, so the version .. gives _. and cannot name a parent folder.
  const Case cases[] = {
      {"plain", "C:\\Base\\Payroll.mdf", "12.5", "/Payroll/0000-0000-0000-00-00-12.5-0000-64"},
      {"no schema", "", "7", "/Configuration/0000-0000-0000-00-00-7-0000-64"},
      {"climbing schema", "../../etc", "../../x", "/etc/0000-0000-0000-00-00-_._.__x-0000-64"},
      {"dots only", "..", "..", "/_/0000-0000-0000-00-00-_.-0000-64"},
      {"separators", "a/b\\..\\c:d", "1/2\\3", "/c_d/0000-0000-0000-00-00-1_2_3-0000-64"},
  };
  const AnsiString temp = plat::IncludeTrailingPathDelimiter(Folder.Path().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Server->Params[1]["SCHEMA"] = c.Schema;
    Server->Params[1]["DATABASE VERSION"] = c.Version;
    // The schema and version are set before the opening, since the folder's name is built from
    // them.
    Storage()->Open(Project.Get());
    const AnsiString dir = Storage()->DebugDir();
    EXPECT_EQ(temp + "Corvane/ABLDebug" + c.Tail, dir);
    // Expanding a path resolves steps to a parent folder, so an unchanged result shows that the
    // name holds none.
    EXPECT_EQ(dir, plat::ExpandFileName(dir)) << "no step leaves the folder";
    EXPECT_FALSE(plat::DirectoryExists(dir)) << "named, not made";
    // DebugDir only gives the name; CheckDebugDir makes the folder on disk.
    ASSERT_TRUE(Storage()->CheckDebugDir());
    struct stat info {};
    ASSERT_EQ(0, ::stat(dir.c_str(), &info));
    // The mask keeps the permission bits and drops the file type. 0700 leaves the folder to its
    // owner alone.
    EXPECT_EQ(0700u, info.st_mode & 0777u);
    EXPECT_EQ("", Storage()->ASMDir());
  }
  // A configuration without a data server (nor modules to bind one).
  Project->Interfaces.erase(qrv::IDataServer::IID);
  // Saved so that it can be put back at the end of the test. While it is set, a data server could
  // still be bound through the modules although the interface was erased.
  const auto classOf = Project->OnClassOf;
  Project->OnClassOf = nullptr;
  Storage()->Open(Project.Get());
  EXPECT_EQ("", Storage()->DebugDir()) << "no data server: no debug files";
  EXPECT_FALSE(Storage()->CheckDebugDir());
  EXPECT_EQ("Default", Storage()->GetVersionSubDir(0));
  Project->OnClassOf = classOf;
}

TEST_F(ProgramStorageTest, ModuleAliasesComeFromTheConfigurationRegistry) {
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Конфигурация\\Алиасы модулей", qrv::IConfigRegistry::IID));
  // The value's two lines become two children of the alias, the identifier at 0 and the name at 1.
  helper.WriteString("Зарплата", "{11111111-0000-0000-0000-000000000001}\r\nsalary");
  Storage()->Open(Project.Get());
  TXMLNodes* alias = Storage()->Aliases()->NodeByName("Зарплата", false);
  ASSERT_NE(nullptr, alias);
  ASSERT_EQ(2, alias->Count());
  EXPECT_EQ("salary", alias->Get(1));
  EXPECT_EQ(1, Storage()->Aliases()->GetNodeCount());
  Storage()->Open(Project.Get());
  // Still 1 and not 2: the aliases are cleared before they are read again.
  EXPECT_EQ(1, Storage()->Aliases()->GetNodeCount()) << "a new opening starts over";
}

TEST(GutterLists, AreFourByteIntegersWithoutACount) {
  // A flag past 255 and a negative one show the byte order and the width.
  const std::vector<Integer> flags{1, 0, 3, 2, 0x01020304, -2};
  plat::TMemoryStream stream;
  // These 20 bytes are longer than a single flag and leave the position at 20. A size of 24
  // afterwards, 6 flags of 4 bytes, shows that the old content was replaced and not appended to,
  // which would give 44.
  stream.WriteBuffer("old content and more", 20);
  ablrunner::WriteIntList(flags, &stream);
  ASSERT_EQ(24, stream.Size());
  const auto* bytes = static_cast<const unsigned char*>(stream.Memory());
  // The third flag, 3, starts at offset 2 * 4 = 8 and has its lowest byte first.
  EXPECT_EQ((std::vector<unsigned char>{3, 0, 0, 0}), std::vector<unsigned char>(bytes + 8, bytes + 12));
  // Offset 16 holds the fifth flag: 0x01020304 is stored as 4, 3, 2, 1. The sixth, -2, follows as
  // FE FF FF FF.
  EXPECT_EQ((std::vector<unsigned char>{4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}),
            std::vector<unsigned char>(bytes + 16, bytes + 24));
  stream.SetPosition(stream.Size());
  stream.WriteBuffer("\x07\x00", 2);  // a torn tail is not read
  // The stream now has 26 bytes, which is 6 whole integers and 2 bytes left over. Reading also
  // starts from the beginning, although the position stands at the end.
  EXPECT_EQ(flags, ablrunner::ReadIntList(&stream));
  // An empty list still clears the stream, so flags of an earlier text cannot remain.
  ablrunner::WriteIntList({}, &stream);
  EXPECT_EQ(0, stream.Size());
  EXPECT_TRUE(ablrunner::ReadIntList(&stream).empty());
}

TEST(GutterLists, StepsOfLongProgramsFollowTheFlagsBehindAMark) {
  using ablrunner::GutterStepsMark;
  using ablrunner::TGutters;
  const TGutters shortProgram{{1, 0, 3}, {}};
  const TGutters longProgram{{1, 0, 3}, {{120, 1}, {480, 2}}};
  // A shorter program's list is its flags alone, as every list stored
  // before the steps were.
  EXPECT_EQ(shortProgram.Flags, ablrunner::JoinGutters(shortProgram));
  // The list is read from its end: the mark, before it the count of steps, here 2, and before that
  // 2 * 2 integers of pairs. What remains in front, 1, 0, 3, are the flags.
  EXPECT_EQ((std::vector<Integer>{1, 0, 3, 120, 1, 480, 2, 2, GutterStepsMark}), ablrunner::JoinGutters(longProgram));
  // Flags an editor sent that end as a list with steps would are still
  // flags alone when read back.
  const TGutters lookAlike{{1, 120, 1, 1, GutterStepsMark}, {}};
  EXPECT_EQ((std::vector<Integer>{1, 120, 1, 1, GutterStepsMark, 0, GutterStepsMark}),
            ablrunner::JoinGutters(lookAlike));
  for (const TGutters& gutters : {shortProgram, longProgram, TGutters{}, TGutters{{}, {{0, 1}}}, lookAlike,
                                  TGutters{{GutterStepsMark}, {}}, TGutters{{1, 0, GutterStepsMark}, {{0, 1}}}})
    EXPECT_EQ(gutters, ablrunner::SplitGutters(ablrunner::JoinGutters(gutters))) << gutters.Flags.size();
  // A count of 0 before the mark is valid: both are removed and the flag 1 is left.
  EXPECT_EQ((std::vector<Integer>{1}), ablrunner::SplitGutters({1, 0, GutterStepsMark}).Flags);
  // A mark whose count the list cannot hold leaves every entry a flag.
  for (const std::vector<Integer>& list : {std::vector<Integer>{1, 5, GutterStepsMark},
                                           std::vector<Integer>{1, -1, GutterStepsMark},
                                           std::vector<Integer>{GutterStepsMark},
                                           // Steps out of their order, a high part no line has.
                                           std::vector<Integer>{1, 480, 1, 120, 2, 2, GutterStepsMark},
                                           std::vector<Integer>{1, 120, 1, 120, 2, 2, GutterStepsMark},
                                           std::vector<Integer>{1, 120, -1, 1, GutterStepsMark},
                                           std::vector<Integer>{1, 120, 0x8000, 1, GutterStepsMark},
                                           std::vector<Integer>{1, -8, 1, 1, GutterStepsMark}}) {
    // The first list claims 5 steps, which need 10 integers where only one stands. The later ones
    // have room but break a rule: the first number of a pair must grow from step to step and not
    // be negative, so 480 before 120, 120 twice and -8 fail. The second must not be negative and
    // must stay below 0x8000. One bad pair turns the whole list back into flags.
    const TGutters read = ablrunner::SplitGutters(list);
    EXPECT_EQ(list, read.Flags);
    EXPECT_TRUE(read.Steps.empty());
  }
}

}  // namespace
}  // namespace runnertest
