// Stored programs compiled on demand: the script's name space (types along
// their parents, the implicit members of module types, parameter texts),
// the compile gate, what a compilation keeps, uses of other programs with
// their far calls, directive conditions, and the records programs leave
// for each other.
#include "CleanSessionFixture.h"

#include "ABLWords.h"
#include "BuiltinDeclarations.h"
#include "BuiltinTexts.h"
#include "DataList.h"
#include "DateUtils.h"
#include "Files.h"
#include "FakeConfigurator.h"
#include "SrvUtils.h"
#include "mCommonSegment.h"
#include "uProgramStreams.h"
#include "uScript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace runnertest {
namespace {

using ablrunner::TCorvaneScript;
using TCompileOutcome = ablrunner::TProgramStorage::TCompileOutcome;
using qrv::abl::TLinkInfo;
using qrv::abl::TValueType;

// The message of what call raises, empty when it raises nothing.
AnsiString RaisedMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return AnsiString();
}

// ---- the script's name space ----

class ScriptNameSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override { qrv::abl::InstallBuiltinWords(); }
  // Maps a type of module moduleID the way a module's script side does.
  void MapModuleType(plat::Word moduleID, const AnsiString& ident, Integer index, Integer inhObj,
                     const char* member = nullptr) {
    qrv::TIdentMapper mapper(nullptr, moduleID, Script->Types(), Script->Members(), nullptr);
    mapper.MapType(ident, index, inhObj);
    if (member) mapper.MapIdent(member, 5, 3, true, nullptr, nullptr);
  }
  bool Bind(Integer objType, const AnsiString& ident, TLinkInfo& link, TValueType& valType) {
    return Script->Compiler()->OnBindIdentifier(Script->Compiler(), ident, link, objType, [](TValueType) {}, valType);
  }
  plat::TOwned<TCorvaneScript> Script{plat::Construct<TCorvaneScript>()};
};

TEST_F(ScriptNameSpaceTest, MembersAreFoundAlongTheParentsWithTheModuleBelowTheDeclaringType) {
  MapModuleType(30, "Основа", 2100, -1, "Поле");
  MapModuleType(31, "Производный", 2101, 2100);
  MapModuleType(32, "Внук", 2102, 2101);
  MapModuleType(33, "Петля1", 2201, 2202);
  MapModuleType(33, "Петля2", 2202, 2201);
  Script->AddMappedType("Встроенный", 1100, -1, 0);
  struct TCase {
    const char* What;
    Integer ObjType;
    const char* Ident;
    bool Found;
    Integer Index;
    TValueType ValType;
  };
  const TCase cases[] = {
      {"declared on the type itself", 2100, "Поле", true, 30 << 16 | 5, qrv::abl::vtChars},
      {"through a derived type of another module", 2101, "поле", true, 31 << 16 | 5, qrv::abl::vtChars},
      {"two levels down: the module of the type below the declaring one", 2102, "ПОЛЕ", true, 31 << 16 | 5,
       qrv::abl::vtChars},
      {"parents that loop end the walk", 2201, "Поле", false, 0, qrv::abl::vtVoid},
      {"the implicit display name of a module type", 2102, "наименование", true, 32 << 16 | 65534,
       qrv::abl::vtChars},
      {"the implicit value list", 2100, "СписокЗначений", true, 30 << 16 | 65532, qrv::abl::vtInt},
      {"no implicit members on a built-in type", 1100, "Наименование", false, 0, qrv::abl::vtVoid},
      {"an unknown name of a module type", 2100, "Нет", false, 0, qrv::abl::vtVoid},
  };
  for (const TCase& c : cases) {
    TLinkInfo link;
    TValueType valType = qrv::abl::vtVoid;
    ASSERT_EQ(c.Found, Bind(c.ObjType, c.Ident, link, valType)) << c.What;
    if (!c.Found) continue;
    EXPECT_EQ(c.Index, link.Index) << c.What;
    EXPECT_EQ(c.ValType, valType) << c.What;
  }
}

TEST_F(ScriptNameSpaceTest, ParameterTextsOfTheEditor) {
  Script->PRM("Год", 1);
  Script->PRM("Месяц", 1);
  const std::unique_ptr<qrv::TAnsiStrings> made(Script->MakeParamList({1, 1, 2}));
  ASSERT_EQ(3, made->Count());
  EXPECT_EQ("Месяц", made->Get(1));
  EXPECT_EQ("Арг3", made->Get(2)) << "a name no PRM gave";
  const auto& types = qrv::abl::ABLWords().TypeNames;

  qrv::TAnsiStrings list;
  list.AddObjectValue("Значение", 3);
  EXPECT_EQ("Значение: " + types[3], Script->ParamStringFromList(&list));
  list.Clear();
  for (const char* name : {"Год", "Месяц", "День"}) list.AddObjectValue(name, 1);
  list.AddObjectValue("Дата", 2);
  EXPECT_EQ("Год, Месяц, День: " + types[1] + "; Дата: " + types[2], Script->ParamStringFromList(&list));
  EXPECT_EQ("", Script->ParamStringFromList(nullptr));

  EXPECT_FALSE(TCorvaneScript::StdProcParams(13, &list)) << "Now takes no parameters";
  EXPECT_EQ(0, list.Count());
  EXPECT_TRUE(TCorvaneScript::StdProcParams(9, &list));
  EXPECT_EQ("Год Месяц День", list.Get(0) + " " + list.Get(1) + " " + list.Get(2));
  EXPECT_EQ("", TCorvaneScript::StdProcIdent(34));
  EXPECT_EQ(qrv::abl::ABLWords().BuiltinNames[33], TCorvaneScript::StdProcIdent(33));
}

TEST_F(ScriptNameSpaceTest, CompilingWithoutRemapKeepsTheMapping) {
  Script->OnMapIdentifiers = [](TCorvaneScript*, const ablrunner::TScriptMapTypeProc& mapType,
                                const qrv::TMapIdentProc& mapIdent, const qrv::TParamsProc&) {
    mapType("", 0, -1, 0);
    mapIdent("Внешняя", 7, 1, true, nullptr, nullptr);
  };
  Script->CompileText("П: целое; начало П := Внешняя; конец", true, 0, false);
  Script->AddMember(0, "Добавленная", 8, 1, true, nullptr, 0);
  EXPECT_NO_THROW(Script->CompileText("П: целое; начало П := Внешняя + Добавленная; конец", false, 0, false))
      << "a member added after the mapping, as a uses adds it";
  EXPECT_THROW(Script->CompileText("П: целое; начало П := Добавленная; конец", true, 0, false), std::exception)
      << "a new mapping starts from the declarations again";
}

TEST_F(ScriptNameSpaceTest, ATypesInfoFollowsItsTables) {
  auto defaultMember = [this](Integer type) {
    qrv::abl::TObjTypeInfo info;
    info.DefPropName = "не спрошено";
    return Script->Compiler()->OnGetTypeInfo(Script->Compiler(), type, info) ? info.DefPropName : AnsiString("нет типа");
  };
  Script->AddMappedType("Свой", 2300, -1, 7);
  Script->AddMappedIdent("Значение", 7, 1, true, nullptr);
  Script->AddMappedType("Поздний", 2301, -1, 9);
  EXPECT_EQ("Значение", defaultMember(2300));
  EXPECT_EQ("", defaultMember(2301)) << "its default member not mapped yet";
  EXPECT_EQ("нет типа", defaultMember(2302));
  Script->AddMappedIdent("Итог", 9, 1, true, nullptr);
  EXPECT_EQ("Итог", defaultMember(2301)) << "a member mapped since";
  Script->ClearMaps();
  Script->AddMappedType("Свой", 2300, -1, 7);
  Script->AddMappedIdent("Другое", 7, 1, true, nullptr);
  EXPECT_EQ("Другое", defaultMember(2300)) << "mapped anew";
  EXPECT_EQ("нет типа", defaultMember(2301));
}

// ---- the label addresses a compile keeps ----

// A word of the language as the compiler reads it now: the library may
// have put its own spellings in place of the English ones.
AnsiString Word(const char* english) {
  const auto& from = qrv::abl::DefaultABLWords();
  const auto& to = qrv::abl::ABLWords();
  for (size_t i = 0; i < from.Keywords.size(); ++i)
    if (plat::AnsiSameText(from.Keywords[i], english)) return to.Keywords[i];
  for (size_t i = 0; i < from.TypeNames.size(); ++i)
    if (plat::AnsiSameText(from.TypeNames[i], english)) return to.TypeNames[i];
  for (size_t i = 0; i < from.ReservedWords.size(); ++i)
    if (plat::AnsiSameText(from.ReservedWords[i], english)) return to.ReservedWords[i];
  return english;
}

// Each label answers the address its row holds, whether the compiler's
// list stands in the order the labels were made or in another one; a label
// the list lacks answers -1.
TEST(LabelAddresses, EachLabelAnswersItsRowsAddressInAnyOrderOfTheList) {
  AnsiString text;
  for (const char* piece :
       {"P: ", "integer", ";\r\n", "function", " F(x: ", "integer", "): ", "integer", ";\r\n", "begin", "\r\n  ", "if",
        " x > 0 ", "then", " ", "result", " := F(x - 1) ", "else", " ", "result", " := 0;\r\n", "end", ";\r\n",
        "function", " G: ", "integer", ";\r\n", "begin", "\r\n  ", "while", " P < 3 ", "do", " P := P + 1;\r\n  ",
        "result", " := F(P);\r\n", "end", ";\r\n", "begin", "\r\n  P := G;\r\n", "end"})
    text += std::isalpha(static_cast<unsigned char>(piece[0])) ? Word(piece) : AnsiString(piece);
  qrv::abl::TCompiler c;
  c.CompileText(text, 0, false);
  qrv::TDataList* labels = c.GlobalLabels();
  qrv::TSector* address = labels->SectorByName("Addr");
  std::vector<std::pair<Integer, Integer>> expected;
  for (Integer i = 0; i < labels->Count(); ++i)
    expected.emplace_back(labels->GetRecordID(labels->Records(i)), address->GetBufInteger(labels->Records(i)));
  ASSERT_GT(expected.size(), 4u);
  const Integer past = std::max_element(expected.begin(), expected.end())->first + 1;
  struct TCase {
    const char* What;
    std::function<void()> Arrange;
  };
  const TCase cases[] = {
      {"in the order they were made", [] {}},
      {"by address, the highest first",
       [&] {
         labels->SortRecords([&](const void* a, const void* b, Integer) {
           const Integer byAddress = address->GetBufInteger(b) - address->GetBufInteger(a);
           return byAddress != 0 ? byAddress : labels->GetRecordID(b) - labels->GetRecordID(a);
         });
       }},
  };
  for (const TCase& k : cases) {
    k.Arrange();
    const ablrunner::TLabelAddresses found(&c);
    for (const auto& [label, at] : expected) EXPECT_EQ(at, found.Find(label)) << k.What;
    for (Integer missing : {0, -1, past}) EXPECT_EQ(-1, found.Find(missing)) << k.What;
  }
}

// The flags of each line a code was given to stop by.
std::vector<Integer> LineFlagsOf(qrv::TItems* info) {
  std::vector<Integer> flags;
  for (Integer line = 0; info && line < info->Count(); ++line) flags.push_back(ablrunner::ReadLineFlags(info, line));
  return flags;
}

// Runs interference on another thread at one moment of this thread's
// work: before it reads the line flags' table, as it asks to write the
// program table, or as it lets go of its last hold, or its last write
// hold, of the program table (the first time). This thread goes on once
// the interference has ended or
// has asked for a lock of the program table that this thread's holds of
// that moment keep it from; it is then held up until this thread lets go.
// The data layer's lock trace tells both.
class TListRace {
 public:
  enum class TMoment { BeforeListRead, BeforeProgramsWrite, AfterProgramsHold, AfterProgramsWrite };
  TListRace(TProgramStorage* storage, TMoment moment, std::function<void()> interference)
      : FGutters(storage->ssGutters()),
        FPrograms(storage->ssPrograms()),
        FMoment(moment),
        FInterference(std::move(interference)),
        FRacer(std::this_thread::get_id()),
        FOptions{FGutters->Options(), FPrograms->Options()} {
    for (qrv::TDataManager* table : {FGutters, FPrograms})
      table->SetOptions(table->Options() | qrv::DmoBit(qrv::dmoLogOperations));
    FLogger = qrv::LockerLogger.exchange(&Trace);
    Active.store(this);
  }
  ~TListRace() {
    if (FOther.joinable()) FOther.join();
    qrv::LockerLogger.store(FLogger);
    Active.store(nullptr);
    FGutters->SetOptions(FOptions[0]);
    FPrograms->SetOptions(FOptions[1]);
  }
  TListRace(const TListRace&) = delete;
  TListRace& operator=(const TListRace&) = delete;
  // Whether the moment came.
  bool Raced() const { return FFired.load(); }
  // Waits for the interference to end.
  void Join() {
    if (FOther.joinable()) FOther.join();
  }

 private:
  static void Trace(plat::TObject* sender, const AnsiString&, Integer operation, Integer, Integer) {
    TListRace* race = Active.load();
    if (!race) return;
    if (tInterfering) {
      if (sender == race->FPrograms && race->KeptOut(operation)) race->GoOn();
      return;
    }
    if (race->IsMoment(sender, operation) && std::this_thread::get_id() == race->FRacer &&
        !race->FFired.exchange(true))
      race->Interfere();
  }
  // Called on this thread only: until the moment no other thread holds
  // the table, so its counts are this thread's.
  bool IsMoment(plat::TObject* sender, Integer operation) const {
    switch (FMoment) {
      case TMoment::BeforeListRead: return sender == FGutters && operation == qrv::lkRead;
      case TMoment::BeforeProgramsWrite: return sender == FPrograms && operation == qrv::lkWrite;
      case TMoment::AfterProgramsHold: return sender == FPrograms && operation < 0 && NoneHeld();
      case TMoment::AfterProgramsWrite: return sender == FPrograms && operation == -qrv::lkWrite && NoneHeld();
    }
    return false;
  }
  bool NoneHeld() const { return FPrograms->GetReadLocks() == 0 && FPrograms->GetWriteLocks() == 0; }
  bool KeptOut(Integer operation) const {
    return (operation == qrv::lkWrite && FHeldReads + FHeldWrites > 0) || (operation == qrv::lkRead && FHeldWrites > 0);
  }
  void Interfere() {
    // No other thread holds the table now: the counts are this thread's.
    FHeldReads = FPrograms->GetReadLocks();
    FHeldWrites = FPrograms->GetWriteLocks();
    FOther = std::thread([this] {
      tInterfering = true;
      try {
        FInterference();
      } catch (const std::exception& error) {
        ADD_FAILURE() << "the interference raised " << error.what();
      }
      tInterfering = false;
      GoOn();
    });
    std::unique_lock<std::mutex> lock(FLock);
    EXPECT_TRUE(FGoOn.wait_for(lock, std::chrono::minutes(2), [this] { return FGo; })) << "the interference hangs";
  }
  void GoOn() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FGo = true;
    }
    FGoOn.notify_all();
  }

  static inline std::atomic<TListRace*> Active{nullptr};
  static inline thread_local bool tInterfering = false;
  qrv::TDataManager* FGutters = nullptr;
  qrv::TDataManager* FPrograms = nullptr;
  TMoment FMoment = TMoment::BeforeListRead;
  std::function<void()> FInterference;
  std::thread::id FRacer;
  std::array<qrv::TDataManagerOptions, 2> FOptions{};
  qrv::TLockerLogger FLogger = nullptr;
  std::atomic<bool> FFired{false};
  Integer FHeldReads = 0;
  Integer FHeldWrites = 0;
  std::thread FOther;
  std::mutex FLock;
  std::condition_variable FGoOn;
  bool FGo = false;
};

// ---- compiling stored programs ----

class ProgramCompileTest : public TCleanSessionFixture {
 protected:
  // A stored program with a text and no code yet.
  Integer AddSource(const AnsiString& title, const AnsiString& text) {
    const Integer id = AddProgram(title, "");
    SetText(id, text);
    return id;
  }
  void SetText(Integer id, const AnsiString& text) { Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", text); }
  TVariant Run(Integer id, TABLRunnerContext* context = nullptr) {
    TVariant params;
    return (context ? context : Runner.Get())->ExecABLProgram(id, params);
  }
  AnsiString RunText(Integer id, TABLRunnerContext* context = nullptr) { return Run(id, context).AsString(); }
  bool Recompile(Integer id, bool saveGutters = false) {
    const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(Runner.Get()));
    return Storage()->CompileProgram(id, script.get(), saveGutters) == TCompileOutcome::Compiled;
  }
  // Program id's row written on its database behind the storage's back: a new text, or with a title a new row, or (no text)
  // no row at all.
  void WriteRow(Integer id, const AnsiString& text, const AnsiString& title = AnsiString()) {
    TQueryManager* db = Storage()->GetProgQueryManager(id, false);
    qrv::TQueryObject query(db);
    query.BindInteger("ID", id);
    if (!text.empty()) query.BindBlob("Text", text);
    if (!title.empty()) query.BindString("Title", title);
    const AnsiString sql = text.empty()    ? "delete from Programs where ID = " + db->ParamInQuery("ID")
                           : title.empty() ? "update Programs set ProgText = " + db->ParamInQuery("Text") +
                                                 " where ID = " + db->ParamInQuery("ID")
                                           : "insert into Programs (ID, Title, ProgText) values (" +
                                                 db->ParamInQuery("ID") + ", " + db->ParamInQuery("Title") + ", " +
                                                 db->ParamInQuery("Text") + ")";
    ASSERT_TRUE(query.ExecQuery(sql)) << sql;
  }
  // The same change made by another server, announced as it announces it.
  void ChangeOnAnotherServer(Integer id, Integer status, const AnsiString& text,
                             const AnsiString& title = AnsiString()) {
    WriteRow(id, text, title);
    ASSERT_TRUE(Storage()->ssPrograms()->SynchRecord(id, status, false, true));
  }
  // The editor reading program id again from its database.
  void ReloadInEditor(Integer id) {
    plat::TMemoryStream lines;
    AnsiString title;
    ASSERT_TRUE(Storage()->GetProgramText(Runner.Get(), id, &lines, true, title));
  }
  // A client's change of program id's columns through the image of the
  // program table, as a grid posts it; by an administrator unless a session
  // is given.
  void PostThroughImage(Integer id, std::initializer_list<std::pair<const char*, AnsiString>> values,
                        TRunnerSession* session = nullptr) {
    TXMLNodes body;
    body.SetValue("Command", "PostRecord");
    body.SetValue("RecordKey", std::to_string(id));
    TXMLNodes* names = body.NodeByName("RecordSet\\Attributes", true);
    TXMLNodes* data = body.NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    for (const auto& [name, value] : values) {
      names->Add(name);
      data->Add(value);
    }
    AskImage(body, session);
  }
  // Sends body to the session's image of the program table through the
  // module's grid command; the reply's tree.
  TRequestPtr AskImage(TXMLNodes& body, TRunnerSession* session = nullptr) {
    if (!session) {
      if (!Administrator) {
        Administrator = RunnerSession("administrator");
        Administrator->Admin = true;
      }
      session = Administrator.Get();
    }
    plat::TMemoryStream raw;
    body.SaveRawStream(&raw);
    return TStoreFixture::Run(Module.get(), session, "HandleTable", "ObjType=2001",
        AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
  }
  TComPtr<TRunnerSession> Administrator;
  // The session's new text for program id, compiled at once with its line
  // flags.
  void CompileNewText(TABLRunnerContext* context, Integer id, const AnsiString& text) {
    Storage()->SetProgramTextField(context, id, "ProgText", text);
    const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(context));
    EXPECT_EQ(TCompileOutcome::Compiled, Storage()->CompileProgram(id, script.get(), true));
  }
  AnsiString Params(Integer id) {
    qrv::TAnsiStrings list;
    Storage()->GetProgParams(id, &list);
    AnsiString text;
    for (Integer i = 0; i < list.Count(); ++i) text += list.Get(i) + ":" + std::to_string(list.GetObjectValue(i)) + " ";
    return text;
  }
};

TEST_F(ProgramCompileTest, CommonProgramsGetTheirShortNameAndParametersAndUnchangedOnesWriteNothing) {
  const Integer id = AddSource("Прибавить", "Прибавить(А: целое): целое;\r\nОБЩАЯ;\r\nначало Прибавить := А + 1; конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), id));
  EXPECT_EQ(id, Storage()->FindProgramByIdent("Прибавить"));
  EXPECT_EQ("А:1 ", Params(id));
  EXPECT_EQ(1, Storage()->ProgramResType(id));

  LogStatements(Config.get(), "cfg");
  ASSERT_TRUE(Recompile(id));
  EXPECT_EQ(std::vector<std::string>{}, LoggedStatements("cfg")) << "nothing changed, nothing written";

  SetText(id, "Прибавить(А: целое): строка;\r\nначало Прибавить := 'x'; конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), id));
  EXPECT_EQ(0, Storage()->FindProgramByIdent("Прибавить")) << "no longer common";
  EXPECT_EQ("", Params(id));
  EXPECT_EQ(3, Storage()->ProgramResType(id));

  for (const char* word : {"общая", "Общая"}) {
    SetText(id, AnsiString("Прибавить(А: целое): целое;\r\n") + word + ";\r\nначало Прибавить := А + 1; конец");
    ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), id));
    EXPECT_EQ(id, Storage()->FindProgramByIdent("Прибавить")) << word << ": the word in any case";
    EXPECT_EQ("А:1 ", Params(id)) << word;
  }
}

// Every row of a script's Types and Members tables, column by column in
// the tables' order, a member with its parameter list.
std::vector<AnsiString> NameSpaceRows(const TCorvaneScript& script) {
  std::vector<AnsiString> rows;
  auto cells = [](qrv::TDataList* list, const void* rec, std::initializer_list<Integer> numbers) {
    AnsiString text = list->GetSector(ablrunner::tcIdent)->GetBufString(rec);
    for (const Integer column : numbers) text += "|" + std::to_string(list->GetSector(column)->GetBufInteger(rec));
    return text;
  };
  qrv::TDataList* types = script.Types();
  for (Integer i = 0; i < types->Count(); ++i)
    rows.push_back("type " + cells(types, types->Records(i),
                                   {ablrunner::tcIndex, ablrunner::tcInhObj, ablrunner::tcModuleID,
                                    ablrunner::tcInfo, ablrunner::tcDefProp}));
  qrv::TDataList* members = script.Members();
  for (Integer i = 0; i < members->Count(); ++i) {
    const void* rec = members->Records(i);
    AnsiString row = "member " + std::to_string(script.MemberInt(rec, ablrunner::mcTypeIndex)) + "|" +
                     members->GetSector(ablrunner::mcIdent)->GetBufString(rec);
    for (const Integer column : {ablrunner::mcIndex, ablrunner::mcResType, ablrunner::mcProgID})
      row += "|" + std::to_string(script.MemberInt(rec, column));
    row += members->GetSector(ablrunner::mcReadOnly)->GetBufBoolean(rec) ? "|ro" : "|rw";
    if (const qrv::TAnsiStrings* params = script.MemberParamList(rec))
      for (Integer p = 0; p < params->Count(); ++p)
        row += "|" + params->Get(p) + ":" + std::to_string(params->GetObjectValue(p));
    rows.push_back(row);
  }
  return rows;
}

// A script that maps the built-in library row by row, as every compile
// did before the storage kept an image of it.
plat::TOwned<TCorvaneScript> RowByRowScript() {
  plat::TOwned<TCorvaneScript> script(plat::Construct<TCorvaneScript>());
  script->OnMapIdentifiers = [](TCorvaneScript*, const ablrunner::TScriptMapTypeProc& mapType,
                                const qrv::TMapIdentProc& mapIdent,
                                const qrv::TParamsProc&) { qrv::abl::MapScriptIdentifiers(mapType, mapIdent); };
  return script;
}

TEST_F(ProgramCompileTest, EveryCompileStartsFromTheNameSpaceTheLibraryMaps) {
  const plat::TOwned<TCorvaneScript> reference(RowByRowScript());
  reference->MapIdentifiers();
  const std::vector<AnsiString> expected = NameSpaceRows(*reference);
  ASSERT_GT(expected.size(), 500u);
  const Integer id = AddSource("Встроенные", "П: целое;\r\nначало П := 1; конец");
  const plat::TOwned<TCorvaneScript> first(Storage()->CreateScript(Runner.Get()));
  const plat::TOwned<TCorvaneScript> second(Storage()->CreateScript(Runner.Get()));
  for (TCorvaneScript* script : {first.get(), second.get(), first.get()}) {
    ASSERT_EQ(TCompileOutcome::Compiled, Storage()->CompileProgram(id, script, false)) << script->ErrorMessage();
    EXPECT_EQ(expected, NameSpaceRows(*script));
  }
  // The ordered look-ups find the rows the image brought in.
  const qrv::TDataList* types = reference->Types();
  const Integer lastType = types->GetSector(ablrunner::tcIndex)->GetBufInteger(types->Records(types->Count() - 1));
  EXPECT_NE(nullptr, first->FindType(lastType));
  void* member = reference->Members()->Records(reference->Members()->Count() - 1);
  EXPECT_NE(nullptr, first->FindMember(reference->MemberInt(member, ablrunner::mcTypeIndex),
                                       reference->Members()->GetSector(ablrunner::mcIdent)->GetBufString(member)));

  // Tables already holding rows (a module's type mapped first) get the
  // library's rows put in among them.
  const auto moduleThenLibrary = [](TCorvaneScript& script) {
    qrv::TIdentMapper module(nullptr, 30, script.Types(), script.Members(), nullptr);
    module.MapType("Модульный", 2100, -1);
    module.MapIdent("Поле", 5, 3, true, nullptr, nullptr);
    script.MapIdentifiers();
  };
  const plat::TOwned<TCorvaneScript> merged(Storage()->CreateScript(Runner.Get()));
  moduleThenLibrary(*merged);
  const plat::TOwned<TCorvaneScript> moduleFirst(RowByRowScript());
  moduleThenLibrary(*moduleFirst);
  EXPECT_EQ(NameSpaceRows(*moduleFirst), NameSpaceRows(*merged));
  EXPECT_EQ(expected.size() + 2, NameSpaceRows(*merged).size());
}

TEST_F(ProgramCompileTest, AParameterListChangedInOneScriptStaysInThatScript) {
  const Integer id = AddSource("Списки", "П: целое;\r\nначало П := 1; конец");
  const plat::TOwned<TCorvaneScript> changed(Storage()->CreateScript(Runner.Get()));
  const plat::TOwned<TCorvaneScript> other(Storage()->CreateScript(Runner.Get()));
  for (TCorvaneScript* script : {changed.get(), other.get()})
    ASSERT_EQ(TCompileOutcome::Compiled, Storage()->CompileProgram(id, script, false)) << script->ErrorMessage();
  qrv::TDataList* members = changed->Members();
  Integer row = 0;
  while (row < members->Count() && !changed->MemberParamList(members->Records(row))) ++row;
  ASSERT_LT(row, members->Count()) << "the library has members with parameters";
  const std::vector<AnsiString> before = NameSpaceRows(*other);
  // What the debugger's variables do to a member they hide.
  changed->MemberParams(members->Records(row), false)->Clear();
  EXPECT_EQ(0, changed->MemberParamList(members->Records(row))->Count());
  EXPECT_EQ(before, NameSpaceRows(*other)) << "another script's parameter lists";
  const plat::TOwned<TCorvaneScript> later(Storage()->CreateScript(Runner.Get()));
  ASSERT_EQ(TCompileOutcome::Compiled, Storage()->CompileProgram(id, later.get(), false));
  EXPECT_EQ(before, NameSpaceRows(*later)) << "a later compile's";
}

// A common program is a member of "Программы": the call runs it with the
// arguments given and answers its result (it answered 0, unrun, before).
TEST_F(ProgramCompileTest, ACommonProgramRunsWhenCalledThroughPrograms) {
  const Integer common =
      AddSource("Прибавить", "Прибавить(А: целое; Б: строка): строка;\r\nОБЩАЯ;\r\nначало Прибавить := Б + ЦелоеВСтроку(А + 1); конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), common)) << "known by its short name once compiled";
  const Integer caller = AddSource("Вызов", "П: строка;\r\nначало П := Программы.Прибавить(4, 'х') + '!'; конец");
  EXPECT_EQ("х5!", RunText(caller));
}

// A common program that calls itself runs only as deep as the session lets
// script work nest: the run ends in a script error, not in a native stack
// overflow.
TEST_F(ProgramCompileTest, ACommonProgramCallingItselfEndsWithAScriptError) {
  UseNestingBound("6");
  const Integer self = AddSource("Сам", "Сам(Н: целое): целое;\r\nОБЩАЯ;\r\nначало Сам := Н; конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), self)) << "known by its short name from now on";
  SetText(self, "Сам(Н: целое): целое;\r\nОБЩАЯ;\r\nначало Сам := Программы.Сам(Н + 1); конец");
  const Integer caller = AddSource("Вызов себя", "П: целое;\r\nначало П := Программы.Сам(1); конец");
  const AnsiString message = RaisedMessage([&] { Run(caller); });
  EXPECT_NE(message.find(qrv::abl::NestingTooDeepText(6)), AnsiString::npos) << message;
  EXPECT_EQ(0, Runner->Nesting()) << "every level was given back";
}

// The program store of scripts finds stored programs by their title.
TEST_F(ProgramCompileTest, TheProgramStoreFindsAProgramByTitle) {
  const Integer wanted = AddProgram("Искомая программа", "П: целое; начало П := 1; конец");
  const Integer caller = AddSource(
      "Поиск", "П: строка; переменные м: МенеджерПрограмм;\r\nначало м := МенеджерПрограмм;"
               " П := ЦелоеВСтроку(м.НайтиПрограмму('Искомая программа')) + ',' +"
               " ЦелоеВСтроку(м.НайтиПрограмму('Нет такой')); конец");
  EXPECT_EQ(std::to_string(wanted) + ",0", RunText(caller));
}

// A call carries a common program's key in 16 bits: a program with a wider
// key is not callable, and the caller does not compile instead of running
// some other program.
TEST_F(ProgramCompileTest, ACommonProgramWithAWideKeyIsNotCallable) {
  const Integer wide = AddProgramAs(65536 + 3, "Широкая", "", nullptr);
  SetText(wide, "Широкая(А: целое): целое;\r\nОБЩАЯ;\r\nначало Широкая := А + 1; конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), wide));
  ASSERT_EQ(wide, Storage()->FindProgramByIdent("Широкая"));
  const Integer caller = AddSource("Вызов широкой", "П: целое;\r\nначало П := Программы.Широкая(4); конец");
  const AnsiString message = RaisedMessage([&] { Run(caller); });
  EXPECT_EQ(0u, message.rfind("Ошибка компиляции скрипта: ", 0)) << message;
}

// A field's alignment answers a second, undeclared name too, in any case
// of letters, read and assigned.
TEST_F(ProgramCompileTest, AFieldsAlignmentHasASecondName) {
  const Integer id = AddSource("Выравнивание",
                               "П: строка;\r\nпеременные д: СтатическиеДанные; ф: Поле;\r\nначало д := СоздатьСтатическиеДанные;"
                               " ф := д.ДобавитьЦелоеПоле('А'); ф.ВыравниваниеТекста := 2;"
                               " П := ЦелоеВСтроку(ф.Выравнивание) + ЦелоеВСтроку(ф.выравниваниетекста); конец");
  EXPECT_EQ("22", RunText(id));
  const Integer other = AddSource("Не поле", "П: строка;\r\nпеременные б: Буфер;\r\nначало б.ВыравниваниеТекста := 2; конец");
  const AnsiString message = RaisedMessage([&] { Run(other); });
  EXPECT_EQ(0u, message.rfind("Ошибка компиляции скрипта: ", 0)) << message;
}

TEST_F(ProgramCompileTest, AFailedProgramCompilesOnceRaisesOnEveryRunAndRecompilesWhenItsTextChanges) {
  const Integer id = AddSource("Сломанная", "П: целое;\r\nначало П := НетТакогоИмени; конец");
  const Integer before = Storage()->CompileCount();
  for (int run = 0; run < 2; ++run) {
    const AnsiString message = RaisedMessage([&] { Run(id); });
    EXPECT_EQ(0u, message.rfind("Ошибка компиляции скрипта: ", 0)) << message;
    EXPECT_GT(message.size(), AnsiString("Ошибка компиляции скрипта: ").size()) << "with the compiler's message";
  }
  EXPECT_EQ(before + 1, Storage()->CompileCount());
  EXPECT_FALSE(Storage()->CanRunProgram(Runner.Get(), id));

  SetText(id, "П: целое;\r\nначало П := 3; конец");
  EXPECT_EQ("3", RunText(id));
  EXPECT_EQ(before + 2, Storage()->CompileCount());
}

// A failure is logged once per outermost compilation: a program that fails
// because the program it uses does not compile adds nothing to that one's
// failure, and the next outermost compilation logs its own again.
TEST_F(ProgramCompileTest, OneOutermostCompilationLogsOneFailure) {
  const Integer broken = AddSource("Неисправная", "функция Ф: целое; общая;\r\nначало результат := НетТакогоИмени; конец;\r\n"
                                                  "начало конец");
  const Integer user = AddSource("Зависимая", "использовать \"Неисправная\";\r\nП: целое;\r\nначало П := Ф; конец");
  const Integer alone = AddSource("Одинокая", "П: целое;\r\nначало П := НетТакогоИмени; конец");
  modtest::TLogCapture log;
  const auto failures = [&] {
    std::vector<Integer> logged;
    for (const modtest::TLogCapture::TEntry& entry : log.Entries())
      if (entry.Sender == "ABLRunner" && entry.Code < 0) logged.push_back(-entry.Code);
    return logged;
  };
  EXPECT_NE("", RaisedMessage([&] { Run(user); }));
  EXPECT_FALSE(Storage()->CanRunProgram(Runner.Get(), user)) << "the user failed with the program it uses";
  EXPECT_EQ(std::vector<Integer>{broken}, failures());
  EXPECT_NE("", RaisedMessage([&] { Run(alone); }));
  EXPECT_EQ((std::vector<Integer>{broken, alone}), failures());
}

// The row may change after a run found the program runnable and before its
// processor is made: the processor then gets the code of the current text
// (compiled again) or the compilation's failure, never the old code.
TEST_F(ProgramCompileTest, ARowChangedAfterTheRunCheckNeverHandsTheOldCodeToTheProcessor) {
  const AnsiString oldText = "П: целое;\r\nначало П := 1; конец";
  const AnsiString newText = "П: целое;\r\nпеременные а, б: целое;\r\nначало а := 2; б := а * 3 + 4; П := а + б; конец";
  const auto codeSize = [&](Integer id) {
    const plat::TOwned<TDebugProcessor> processor(Runner->CreateProcessor(id, false));
    return processor->SelfCode()->Size();
  };
  const Integer sample = AddSource("Образец", newText);
  const Integer id = AddSource("Меняемая", oldText);
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), sample));
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), id));
  const Int64 newSize = codeSize(sample);
  const Int64 oldSize = codeSize(id);
  ASSERT_NE(oldSize, newSize);
  struct TCase {
    const char* Change;
    std::function<void()> Apply;
    Int64 Size;  // the code the processor gets; 0: the failure raises
  };
  const TCase cases[] = {
      {"a new text", [&] { SetText(id, newText); }, newSize},
      {"marked not compiled", [&] { Storage()->SetCompiled(id, false); }, oldSize},
      {"a failed compilation", [&] { SetText(id, "П: целое;\r\nначало П := НетТакогоИмени; конец"); Recompile(id); },
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    SetText(id, oldText);
    ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), id));
    c.Apply();
    const Integer compiles = Storage()->CompileCount();
    Int64 size = 0;
    const AnsiString message = RaisedMessage([&] { size = codeSize(id); });
    if (c.Size == 0) {
      EXPECT_EQ(0u, message.rfind("Ошибка компиляции скрипта: ", 0)) << message;
      continue;
    }
    EXPECT_EQ("", message);
    EXPECT_EQ(c.Size, size);
    EXPECT_EQ(compiles + 1, Storage()->CompileCount()) << "the stale row was compiled again";
  }
}

// A session's second run of a program takes the image its first run kept,
// without reading the row. Whatever changed the row since, in whichever
// session, the next run gets the current code, the failure or nothing; it
// compiles again only what is stale.
TEST_F(ProgramCompileTest, AKeptImageNeverOutlivesAChangeOfItsRow) {
  const AnsiString oldText = "П: целое;\r\nначало П := 1; конец";
  const AnsiString newText = "П: целое;\r\nначало П := 2; конец";
  TContextUse other = Context(RunnerSession("petrov").Get());
  // Marks the row stale in place, as a writer does inside its own hold:
  // the run that follows still holds the table's write lock.
  const auto staleUnderHold = [&](Integer id) {
    qrv::TDataManager* programs = Storage()->ssPrograms();
    qrv::TDataWriteHold hold(programs);
    Integer first = 0, last = -1;
    ASSERT_TRUE(programs->GetInt32Scope(id, first, last));
    programs->FieldByName("CompileDate")->SetAsInteger(programs->GetRecord(first), 0);
    EXPECT_EQ("1", RunText(id));
  };
  struct TCase {
    const char* Change;
    std::function<void(Integer id)> Apply;
    const char* Result;  // "!": the run raises the compilation's failure
    Integer Compiles;    // by the change and the run after it
  };
  const TCase cases[] = {
      {"a new text", [&](Integer id) { SetText(id, newText); }, "2", 1},
      {"a new text from another session",
       [&](Integer id) { Storage()->SetProgramTextField(other.Get(), id, "ProgText", newText); }, "2", 1},
      {"compiled anew by another session's run",
       [&](Integer id) {
         SetText(id, newText);
         EXPECT_EQ("2", RunText(id, other.Get()));
       },
       "2", 1},
      {"marked not compiled", [&](Integer id) { Storage()->SetCompiled(id, false); }, "1", 1},
      {"a failed compilation",
       [&](Integer id) {
         SetText(id, "П: целое;\r\nначало П := НетТакогоИмени; конец");
         Recompile(id);
       },
       "!", 1},
      {"deleted", [&](Integer id) { ASSERT_TRUE(Storage()->DeleteProgram(other.Get(), id)); }, "", 0},
      {"made stale inside a write hold the run still holds", staleUnderHold, "1", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    const Integer id = AddSource(c.Change, oldText);
    for (int run = 0; run < 2; ++run) ASSERT_EQ("1", RunText(id));
    const Integer compiles = Storage()->CompileCount();
    c.Apply(id);
    const AnsiString message = RaisedMessage([&] {
      EXPECT_EQ(c.Result, RunText(id));
    });
    const bool raises = AnsiString(c.Result) == "!";
    EXPECT_EQ(raises ? 0u : AnsiString::npos, message.rfind("Ошибка компиляции скрипта: ", 0)) << message;
    EXPECT_EQ(raises, !message.empty()) << message;
    EXPECT_EQ(compiles + c.Compiles, Storage()->CompileCount());
    EXPECT_EQ(AnsiString(c.Result) != "", Storage()->CanRunProgram(Runner.Get(), id) || raises);
  }
}

// A compile that a change of its row overtook keeps neither its code nor
// its failure, says so, and the row stays to be compiled again, not marked
// compiled. The change comes while the compiler reads the program's uses,
// after the text was read: every way a row's text, the row or the table
// can change.
TEST_F(ProgramCompileTest, ACompileOvertakenByAChangeOfItsRowKeepsNothing) {
  AddSource("Библиотека", "функция Удвоить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\nначало конец");
  const AnsiString text = "использовать \"Библиотека\";\r\nП: целое;\r\nначало П := Удвоить(1); конец";
  const std::string newText = "П: целое;\r\nначало П := 3; конец";
  struct TCase {
    const char* Change;
    std::function<void(Integer id)> Apply;
  };
  const TCase cases[] = {
      {"a new text", [&](Integer id) { SetText(id, newText); }},
      {"marked not compiled", [&](Integer id) { Storage()->SetCompiled(id, false); }},
      {"deleted and made again under its number",
       [&](Integer id) {
         ASSERT_TRUE(Storage()->DeleteProgram(Runner.Get(), id));
         ASSERT_EQ(id, Storage()->CreateNewProgram(Runner.Get(), false, id));
       }},
      {"a new text from another server", [&](Integer id) { ChangeOnAnotherServer(id, qrv::rsModified, newText); }},
      {"deleted and made again on another server",
       [&](Integer id) {
         ChangeOnAnotherServer(id, qrv::rsDeleted, "");
         ASSERT_FALSE(Storage()->ProgramExists(id));
         ChangeOnAnotherServer(id, qrv::rsInserted, newText, "Другая");
         ASSERT_TRUE(Storage()->ProgramExists(id));
       }},
      {"a new text posted through the table's image", [&](Integer id) { PostThroughImage(id, {{"ProgText", newText}}); }},
      {"a new text read again by the editor",
       [&](Integer id) {
         WriteRow(id, newText);
         ReloadInEditor(id);
       }},
      {"the table closed and opened again",
       [&](Integer) {
         Storage()->Close();
         Storage()->Open(Project.Get());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    const Integer id = AddSource(c.Change, text);
    const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(Runner.Get()));
    const auto uses = script->OnUsingProgram;
    bool changed = false;
    script->OnUsingProgram = [&](TCorvaneScript* sender, const AnsiString& ident) {
      if (!changed) c.Apply(id);
      changed = true;
      uses(sender, ident);
    };
    EXPECT_EQ(TCompileOutcome::Overtaken, Storage()->CompileProgram(id, script.get(), false));
    ASSERT_TRUE(changed);
    EXPECT_TRUE(Storage()->ProgramNeedsCompile(id));
    EXPECT_FALSE(Storage()->GetMapped(id)) << "no compiled mark on the row";
    EXPECT_EQ("", Storage()->CompileFailureText(id));
  }
}

// Nor does an overtaken compile write anything else it read from the old
// text: the procedures users import, the main parameters of a common
// program, the debug records of a session under a debugger, the line flags.
// What the program held stays until its new text is compiled.
TEST_F(ProgramCompileTest, AnOvertakenCompileWritesNothingOfTheOldText) {
  AddSource("Библиотека", "функция Удвоить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\nначало конец");
  const Integer id = AddSource("Старая",
                               "использовать \"Библиотека\";\r\nСтарая(А: целое): целое;\r\nОБЩАЯ;\r\n"
                               "функция Утроить(х: целое): целое; общая;\r\nначало результат := х * 3; конец;\r\n"
                               "начало Старая := Утроить(Удвоить(А)); конец");
  const std::vector<Integer> flags{0, 2, 0};
  Storage()->SetGutters(id, flags);
  Runner->SwitchDebugMode(true);
  const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(Runner.Get()));
  const auto uses = script->OnUsingProgram;
  bool changed = false;
  script->OnUsingProgram = [&](TCorvaneScript* sender, const AnsiString& ident) {
    if (!std::exchange(changed, true)) SetText(id, "П: целое;\r\nначало П := 3; конец");
    uses(sender, ident);
  };
  const TCompileOutcome outcome = Storage()->CompileProgram(id, script.get(), true);
  Runner->SwitchDebugMode(false);
  ASSERT_EQ(TCompileOutcome::Overtaken, outcome);
  Integer first = 0, last = -1;
  EXPECT_FALSE(Storage()->UsedProcs()->GetInt32Scope(id, first, last)) << "the old text's exported procedure";
  EXPECT_EQ("", Params(id)) << "the old text's main parameters";
  EXPECT_TRUE(Storage()->ProgramSymbols(id).empty()) << "the old text's variables";
  EXPECT_EQ(flags, Storage()->GetGutters(id)) << "the line flags the program had";
  EXPECT_EQ("3", RunText(id));
}

// Another server's change is read from the row's database with no lock of
// the program table held, and comes in together with the forgetting of the
// old text's code: a run while the row is read compiles the old text, and
// that code does not pass for the new text's.
TEST_F(ProgramCompileTest, AChangeFromAnotherServerIsReadWithNoLockOfTheTable) {
  qrv::TDataManager* programs = Storage()->ssPrograms();
  for (const bool userProg : {false, true}) {
    SCOPED_TRACE(userProg ? "a user program" : "a program of the configuration");
    const Integer id = AddProgram(userProg ? "Своя" : "Настройки", "", userProg);
    SetText(id, "П: целое;\r\nначало П := 1; конец");
    // Compiled once, so that the compile below writes nothing to the row.
    ASSERT_EQ("1", RunText(id));
    Storage()->SetCompiled(id, false);
    Integer writeLocks = -1;
    programs->OnCheckTableName = [&](qrv::TDataManager* sender, auto&) {
      writeLocks = sender->GetWriteLocks();
      EXPECT_EQ("1", RunText(id));
    };
    ChangeOnAnotherServer(id, qrv::rsModified, "П: целое;\r\nначало П := 2; конец");
    programs->OnCheckTableName = nullptr;
    EXPECT_EQ(0, writeLocks);
    EXPECT_TRUE(Storage()->ProgramNeedsCompile(id));
    EXPECT_EQ("2", RunText(id));
  }
}

// A compile that finds a new short name and result type stores those two
// columns and no other: a newer text that another server already wrote
// (its notice not yet here) stays in the database.
TEST_F(ProgramCompileTest, ACompileStoresOnlyTheNameAndResultTypeItFound) {
  for (const bool userProg : {false, true}) {
    SCOPED_TRACE(userProg ? "a user program" : "a program of the configuration");
    const std::string name = userProg ? "Убавить" : "Прибавить";
    const Integer id = AddProgram(name, "", userProg);
    SetText(id, name + "(А: целое): целое;\r\nОБЩАЯ;\r\nначало " + name + " := А + 1; конец");
    const AnsiString newer = "П: целое;\r\nначало П := 2; конец";
    WriteRow(id, newer);
    ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), id));
    ASSERT_EQ(1, Storage()->ProgramResType(id));
    TQueryManager* db = Storage()->GetProgQueryManager(id, false);
    qrv::TDataSetPtr row(db->OpenQuery("select ShortName, ResType, ProgText from Programs where ID = " +
                                       std::to_string(id)));
    ASSERT_TRUE(row && !row->IsEmpty());
    EXPECT_EQ(name, row->Fields()->Fields(0)->AsString());
    EXPECT_EQ(1, row->Fields()->Fields(1)->AsInteger());
    EXPECT_EQ(newer, row->Fields()->Fields(2)->AsString());
  }
}

// A row's new text, whichever way it comes, makes the program and every
// program using it compile again, and the next run of a user calls the
// new code, not the shared code of the old text.
TEST_F(ProgramCompileTest, EveryWayATextChangesMakesItAndItsUsersCompileAgain) {
  const auto library = [](const char* factor) {
    return std::string("функция Умножить(х: целое): целое; общая;\r\nначало результат := х * ") + factor +
           "; конец;\r\nначало конец";
  };
  struct TCase {
    const char* Change;
    std::function<void(Integer id, const std::string& text)> Apply;
  };
  const TCase cases[] = {
      {"stored by the storage", [&](Integer id, const std::string& text) { SetText(id, text); }},
      {"from another server",
       [&](Integer id, const std::string& text) { ChangeOnAnotherServer(id, qrv::rsModified, text); }},
      {"posted through the table's image",
       [&](Integer id, const std::string& text) { PostThroughImage(id, {{"ProgText", text}}); }},
      {"read again by the editor",
       [&](Integer id, const std::string& text) {
         WriteRow(id, text);
         ReloadInEditor(id);
       }},
  };
  Integer n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    const std::string title = "Множитель" + std::to_string(++n);
    const Integer used = AddSource(title, library("2"));
    const Integer user = AddSource("Пользователь" + std::to_string(n),
                                   "использовать \"" + title + "\";\r\nП: целое;\r\nначало П := Умножить(5); конец");
    ASSERT_EQ("10", RunText(user));
    c.Apply(used, library("3"));
    EXPECT_TRUE(Storage()->ProgramNeedsCompile(used));
    EXPECT_TRUE(Storage()->ProgramNeedsCompile(user));
    EXPECT_EQ("15", RunText(user));
  }
}

// The compiled code and its date live only in this process's memory: a
// client's post through the table's image cannot write them, so it can
// neither hand sessions code of its own nor pass a stale text for
// compiled.
TEST_F(ProgramCompileTest, AClientPostCannotPutCodeIntoAProgram) {
  const Integer id = AddSource("Чужой код", "П: целое;\r\nначало П := 2; конец");
  // A post of another column first: a post leaves no column of the row
  // marked changed, so the next one changes only what it names.
  PostThroughImage(id, {{"Title", "Чужой код?"}});
  Storage()->SetCompiled(id, false);
  PostThroughImage(id, {{"CompileDate", std::to_string(qrv::IntDate())}, {"ProgCode", "not code at all"}, {"Mapped", "1"}});
  EXPECT_TRUE(Storage()->ProgramNeedsCompile(id));
  EXPECT_FALSE(Storage()->GetMapped(id));
  EXPECT_EQ("2", RunText(id));
}

// Changing stored programs through the program table's grid needs the
// configuration right; reading the grid does not.
TEST_F(ProgramCompileTest, OnlyUsersWithTheConfigurationRightWriteThroughTheProgramTable) {
  struct TCase {
    const char* Who;
    bool Admin, ConfigRight, MayWrite;
  };
  const TCase cases[] = {
      {"a plain user", false, false, false},
      {"an administrator", true, false, true},
      {"a user with the configuration right", false, true, true},
  };
  Integer n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Who);
    TComPtr<TRunnerSession> session = RunnerSession("user" + std::to_string(++n));
    session->Admin = c.Admin;
    session->ConfigRight = c.ConfigRight;
    const AnsiString title = "Права" + std::to_string(n);
    const Integer id = AddSource(title, "П: целое;\r\nначало П := 1; конец");

    TXMLNodes read;
    read.SetValue("Command", "GetRecords");
    TRequestPtr reply = AskImage(read, session.Get());
    ASSERT_NE(nullptr, reply->NodeByName("Result", false)) << "reading stays open";

    const auto refused = [&](const std::function<void()>& write) {
      try {
        write();
        return false;
      } catch (const std::exception& error) {
        EXPECT_STREQ(ablrunner::NoRightsText, error.what());
        return true;
      }
    };
    EXPECT_EQ(!c.MayWrite, refused([&] { PostThroughImage(id, {{"Title", title + "!"}}, session.Get()); }));
    EXPECT_EQ(c.MayWrite ? id : 0, Storage()->FindProgramByTitle(title + "!"));
    TXMLNodes remove;
    remove.SetValue("Command", "DeleteRecord");
    remove.SetValue("RecordKey", std::to_string(id));
    EXPECT_EQ(!c.MayWrite, refused([&] { AskImage(remove, session.Get()); }));
    EXPECT_EQ(!c.MayWrite, Storage()->ProgramExists(id));
  }
}

// Code read for the shared cache while its text changes stays out of the
// cache: the next caller gets the new text's code, not the old one.
TEST_F(ProgramCompileTest, ATextChangedWhileItsCodeIsLoadedLeavesNoOldCodeShared) {
  const Integer id = AddSource("Общий код", "П: целое;\r\nначало П := 1; конец");
  ASSERT_TRUE(Recompile(id));
  // Loading the code reads its line flags last, which opens the debug
  // tables when they are closed: the text changes right there, after the
  // code was read and before it is cached.
  Storage()->ssSymbols()->Close();
  Storage()->ssGutters()->Close();
  const auto after = Storage()->ssGutters()->AfterOperation;
  bool changed = false;
  Storage()->ssGutters()->AfterOperation = [&](qrv::TDataManager* sender, qrv::TDataOperation operation) {
    if (after) after(sender, operation);
    if (operation != qrv::doOpen || changed) return;
    changed = true;
    SetText(id, "П: целое;\r\nначало П := 2; конец");
  };
  const auto loaded = Storage()->CheckUsedProgram(Runner.Get(), id);
  Storage()->ssGutters()->AfterOperation = after;
  ASSERT_TRUE(changed);
  EXPECT_NE(nullptr, loaded) << "the caller still gets the code it read";
  EXPECT_EQ(nullptr, Storage()->GetUsedProgram(id)) << "the old text's code is not shared";
  EXPECT_TRUE(Storage()->ProgramNeedsCompile(id));
}

// The shared code of a used program is cached with the line flags it was
// loaded with, which a debugging session's far calls read for breakpoints:
// new flags (a breakpoint set or cleared) take the code out of the cache,
// so the next caller runs with them.
TEST_F(ProgramCompileTest, NewLineFlagsReachTheSharedCodeOfAUsedProgram) {
  const Integer id = AddSource("Общий код", "П: целое;\r\nначало\r\nП := 1;\r\nконец");
  ASSERT_TRUE(Recompile(id, true));
  std::vector<Integer> flags = Storage()->GetGutters(id);
  ASSERT_GE(flags.size(), 3u);
  ASSERT_EQ(ablrunner::LineHasCode, flags[2]);
  const auto sharedFlags = [&] {
    const std::shared_ptr<ablrunner::TCommonSegment> segment = Storage()->CheckUsedProgram(Runner.Get(), id);
    return segment ? LineFlagsOf(segment->DebugInfo()) : std::vector<Integer>();
  };
  EXPECT_EQ(flags, sharedFlags());
  for (const Integer line2 : {ablrunner::LineHasCode | ablrunner::LineBreakPoint, ablrunner::LineHasCode}) {
    flags[2] = line2;
    Storage()->SetGutters(id, flags);
    EXPECT_EQ(flags, sharedFlags()) << "line 2 flags " << line2;
  }
}

// A debugged run takes its code and then its line flags, and so does the
// shared code of a used program. A compile of a new text coming between
// the two would give the old code the new code's flags: breakpoints and
// code marks on the wrong lines, and past line 65,535 the wrong lines.
// Another session's compile comes just before the flags are read; the
// code must get the flags of that code.
TEST_F(ProgramCompileTest, CodeAndItsLineFlagsAreReadTogether) {
  const AnsiString oldText = "П: целое;\r\nначало\r\nП := 1;\r\nконец";
  const AnsiString newText = "П: целое;\r\nначало\r\nП := 1;\r\n\r\nП := П + 1;\r\nконец";
  TContextUse other = Context(RunnerSession("petrov").Get());
  struct TLoaded {
    Int64 Size = 0;
    std::vector<Integer> Flags;
  };
  const auto debugged = [&](Integer id) {
    Runner->SetDebugMode(true);
    const plat::TOwned<TDebugProcessor> processor(Runner->CreateProcessor(id, false));
    Runner->SetDebugMode(false);
    return TLoaded{processor->SelfCode()->Size(), LineFlagsOf(processor->DebugInfo())};
  };
  const Integer sample = AddSource("Образец", oldText);
  ASSERT_TRUE(Recompile(sample, true));
  const TLoaded old = debugged(sample);
  ASSERT_GT(old.Size, 0);
  ASSERT_EQ(Storage()->GetGutters(sample), old.Flags);
  struct TCase {
    const char* Load;
    bool RunFirst;  // the session keeps the image of a run before
    std::function<TLoaded(Integer id)> Apply;
  };
  const TCase cases[] = {
      {"a debugged run", false, debugged},
      {"a debugged run from the session's kept image", true, debugged},
      {"the shared code of a used program", false,
       [&](Integer id) {
         const std::shared_ptr<ablrunner::TCommonSegment> segment = Storage()->CheckUsedProgram(Runner.Get(), id);
         return segment ? TLoaded{segment->Size(), LineFlagsOf(segment->DebugInfo())} : TLoaded{};
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Load);
    const Integer id = AddSource(c.Load, oldText);
    ASSERT_TRUE(Recompile(id, true));
    if (c.RunFirst) {
      ASSERT_EQ("1", RunText(id));
      ASSERT_NE(nullptr, Runner->KnownImages().Image(Storage()->ssPrograms()->ChangeCount(), id))
          << "the session keeps the image it ran";
    }
    TLoaded loaded;
    {
      TListRace race(Storage(), TListRace::TMoment::BeforeListRead,
                     [&, id] { CompileNewText(other.Get(), id, newText); });
      loaded = c.Apply(id);
      race.Join();
      ASSERT_TRUE(race.Raced());
    }
    EXPECT_EQ(old.Size, loaded.Size) << "the code of before";
    EXPECT_EQ(old.Flags, loaded.Flags) << "with the flags of that code";
    EXPECT_NE(old.Flags, Storage()->GetGutters(id)) << "the new text's flags came after";
  }
}

// The editor's breakpoint toggle and the flags the editor sends read the
// stored list and write it back. Another session's compile of a new text
// landing between the two must not be written over: the toggle keeps the
// new code's marks, and the flags sent keep the steps the new code's lines
// past 65,535 are found by.
TEST_F(ProgramCompileTest, AChangeOfTheLineFlagsKeepsWhatACompileWroteMeanwhile) {
  using ablrunner::LineBreakPoint;
  using ablrunner::LineHasCode;
  const AnsiString text = "П: целое;\r\nначало\r\nП := 1;\r\nконец";
  const AnsiString longer = "П: целое;\r\nначало\r\nП := 1;\r\n\r\nП := П + 1;\r\nконец";
  // Code on a line past 65,535: the list carries steps.
  AnsiString far = "П: целое;\r\nначало\r\nП := 1;\r\n";
  for (int line = 3; line < 70000; ++line) far += "\r\n";
  far += "П := 2;\r\nконец";
  TContextUse other = Context(RunnerSession("petrov").Get());
  const Integer sample = AddSource("Образец", longer);
  ASSERT_TRUE(Recompile(sample, true));
  std::vector<Integer> marked = Storage()->GetGutters(sample);
  ASSERT_GT(marked.size(), 4u);
  ASSERT_EQ(LineHasCode, marked[2]);
  ASSERT_EQ(LineHasCode, marked[4]);
  marked[2] |= LineBreakPoint;
  struct TCase {
    const char* Change;
    const AnsiString& NewText;
    std::function<void(Integer id, std::vector<Integer> flags)> Apply;
    std::function<void(Integer id, const std::vector<Integer>& flags)> Check;
  };
  const TCase cases[] = {
      {"a breakpoint toggled", longer, [&](Integer id, const std::vector<Integer>&) { Runner->ToggleBreakPoint(id, 2); },
       [&](Integer id, const std::vector<Integer>&) {
         EXPECT_EQ(marked, Storage()->GetGutters(id)) << "the new code's marks with the breakpoint";
       }},
      {"flags the editor sends", far,
       [&](Integer id, std::vector<Integer> flags) {
         flags[2] |= LineBreakPoint;
         Storage()->SetGutters(id, flags);
       },
       [&](Integer id, std::vector<Integer> flags) {
         flags[2] |= LineBreakPoint;
         const ablrunner::TGutters stored = Storage()->GetGuttersWithSteps(id);
         EXPECT_EQ(flags, stored.Flags) << "the flags sent";
         EXPECT_FALSE(stored.Steps.empty()) << "with the new code's steps";
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    const Integer id = AddSource(c.Change, text);
    ASSERT_TRUE(Recompile(id, true));
    const std::vector<Integer> flags = Storage()->GetGutters(id);
    ASSERT_GT(flags.size(), 2u);
    {
      TListRace race(Storage(), TListRace::TMoment::BeforeProgramsWrite,
                     [&, id] { CompileNewText(other.Get(), id, c.NewText); });
      c.Apply(id, flags);
      race.Join();
      ASSERT_TRUE(race.Raced());
    }
    c.Check(id, flags);
  }
}

// The editor reads a program's text and its line flags, and saves them,
// together. A compile of a new text landing after the editor's read of the
// text must not give that text the new code's flags; a reader coming after
// a save's text is written must find the flags that were saved with it.
TEST_F(ProgramCompileTest, TheEditorReadsAndSavesATextWithItsOwnLineFlags) {
  using ablrunner::JoinProgramLines;
  using ablrunner::TProgramLines;
  const auto flagsOf = [](const TProgramLines& lines) {
    std::vector<Integer> flags;
    for (const ablrunner::TProgramLine& line : lines) flags.push_back(line.Flags);
    return flags;
  };
  const AnsiString oldText = "П: целое;\r\nначало\r\nП := 1;\r\nконец";
  const AnsiString newText = "П: целое;\r\nначало\r\n\r\nП := 1;\r\n\r\nП := П + 1;\r\nконец";
  TContextUse other = Context(RunnerSession("petrov").Get());
  const auto read = [this](TABLRunnerContext* context, Integer id) {
    plat::TMemoryStream stream;
    AnsiString title;
    EXPECT_TRUE(Storage()->GetProgramText(context, id, &stream, false, title));
    return ablrunner::ReadProgramLines(&stream);
  };
  // The text with the flags a debugging compile of it stores.
  const auto compiled = [&](const AnsiString& text) {
    const Integer sample = AddSource("Образец", text);
    EXPECT_TRUE(Recompile(sample, true));
    return read(Runner.Get(), sample);
  };
  const TProgramLines oldLines = compiled(oldText);
  TProgramLines saved = compiled(newText);
  ASSERT_GT(saved.size(), 3u);
  saved[3].Flags |= ablrunner::LineBreakPoint;
  ASSERT_NE(oldLines.size(), saved.size());
  struct TCase {
    const char* What;
    TListRace::TMoment Moment;
    std::function<void(Integer id, TProgramLines& found)> Apply;
    std::function<void(Integer id, TProgramLines& found)> Interference;
    const TProgramLines& Expected;
  };
  const TCase cases[] = {
      {"the editor reads while another session compiles a new text", TListRace::TMoment::BeforeListRead,
       [&](Integer id, TProgramLines& found) { found = read(Runner.Get(), id); },
       [&](Integer id, TProgramLines&) { CompileNewText(other.Get(), id, newText); }, oldLines},
      {"another editor reads while the editor saves", TListRace::TMoment::AfterProgramsWrite,
       [&](Integer id, TProgramLines&) {
         plat::TMemoryStream stream;
         ablrunner::WriteProgramLines(&stream, saved);
         EXPECT_TRUE(Storage()->PutProgramText(Runner.Get(), id, &stream, AnsiString()));
       },
       [&](Integer id, TProgramLines& found) { found = read(other.Get(), id); }, saved},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Integer id = AddSource(c.What, oldText);
    ASSERT_TRUE(Recompile(id, true));
    TProgramLines found;
    {
      TListRace race(Storage(), c.Moment, [&, id] { c.Interference(id, found); });
      c.Apply(id, found);
      race.Join();
      ASSERT_TRUE(race.Raced());
    }
    EXPECT_EQ(JoinProgramLines(c.Expected), JoinProgramLines(found)) << "the text";
    EXPECT_EQ(flagsOf(c.Expected), flagsOf(found)) << "with its flags";
  }
}

// An editor opening a text only reads the program table: every session
// keeps the images it ran, and runs them again without a look at the rows.
TEST_F(ProgramCompileTest, AnEditorsReadOfATextKeepsTheSessionsImages) {
  TContextUse other = Context(RunnerSession("petrov").Get());
  const Integer id = AddSource("Открытая", "П: целое;\r\nначало П := 1; конец");
  ASSERT_TRUE(Recompile(id, true));
  ASSERT_EQ("1", RunText(id));
  qrv::TDataManager* programs = Storage()->ssPrograms();
  ASSERT_NE(nullptr, Runner->KnownImages().Image(programs->ChangeCount(), id)) << "the session keeps what it ran";
  plat::TMemoryStream stream;
  AnsiString title;
  ASSERT_TRUE(Storage()->GetProgramText(other.Get(), id, &stream, false, title));
  ASSERT_EQ(2u, ablrunner::ReadProgramLines(&stream).size()) << "the text was read";
  EXPECT_NE(nullptr, Runner->KnownImages().Image(programs->ChangeCount(), id)) << "and the image is still current";
}

// Sessions running one program share one copy of its image; a deleted
// program's image goes with it.
TEST_F(ProgramCompileTest, SessionsShareOneImageOfAProgram) {
  TContextUse other = Context(RunnerSession("petrov").Get());
  const Integer first = AddSource("Первая", "П: целое;\r\nначало П := 1; конец");
  const Integer second = AddSource("Вторая", "П: целое;\r\nначало П := 2; конец");
  const size_t before = Storage()->SharedImageCount();
  for (TABLRunnerContext* context : {Runner.Get(), other.Get(), Runner.Get()}) EXPECT_EQ("1", RunText(first, context));
  const std::uint64_t count = Storage()->ssPrograms()->ChangeCount();
  const ablrunner::TProgramImageRef mine = Runner->KnownImages().Image(count, first);
  ASSERT_NE(nullptr, mine) << "the session keeps what it ran";
  EXPECT_EQ(mine.get(), other->KnownImages().Image(count, first).get()) << "one copy for both sessions";
  EXPECT_EQ(before + 1, Storage()->SharedImageCount());
  EXPECT_EQ("2", RunText(second, other.Get()));
  EXPECT_EQ(before + 2, Storage()->SharedImageCount());
  ASSERT_TRUE(Storage()->DeleteProgram(Runner.Get(), first));
  EXPECT_EQ(before + 1, Storage()->SharedImageCount());
  EXPECT_EQ("2", RunText(second));
}

// A session's run of a program it ran before looks at no lock of the
// program table: it goes on while a writer waits for the table behind a
// long reader (a waiting writer keeps every new reader out). A look under
// the lock would keep every such run of every session waiting until the
// reader and the writer were both done.
TEST_F(ProgramCompileTest, ARepeatedRunWaitsForNoWriterOfTheTable) {
  const Integer id = AddSource("Без ожидания", "П: целое;\r\nначало П := 7; конец");
  ASSERT_EQ("7", RunText(id));
  qrv::TDataManager* programs = Storage()->ssPrograms();
  std::promise<void> readerDone;
  std::atomic<bool> reading{false};
  std::thread reader([&, done = readerDone.get_future()] {
    const qrv::TDataReadHold hold(programs);
    reading = true;
    done.wait();
  });
  std::thread writer([&] {
    while (!reading.load()) std::this_thread::yield();
    const qrv::TDataWriteHold hold(programs);
  });
  // Once the writer waits, the gate is shut to new readers: a run that
  // looked at the lock now would wait for both.
  while (programs->GetWaitingWriters() == 0) std::this_thread::yield();
  // The bound only turns a run stuck behind the lock into a failure: a run
  // that needs no lock ends long before it on any load.
  auto run = std::async(std::launch::async, [&] { return RunText(id); });
  const bool ranMeanwhile = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  readerDone.set_value();
  reader.join();
  writer.join();
  EXPECT_TRUE(ranMeanwhile) << "the run waited for the writer";
  EXPECT_EQ("7", run.get());
}

// A run that takes a used program as runnable from its session's note,
// while another thread's write of the table is under way, reads the row
// after that write: a new text found there is compiled and its code
// called, as a run that went to the row from the start would have done.
// The writer does what a change of a text does inside its one hold (the
// row's text, its compile state, the shared code dropped), and keeps the
// hold until the run waits for the table's lock.
TEST_F(ProgramCompileTest, AUsedProgramChangedUnderAWriteHoldIsCompiledForTheCallThatNotedIt) {
  const Integer library = AddSource(
      "Утроение", "функция Умножить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\nначало конец");
  const Integer user = AddSource("Вызов", "использовать \"Утроение\";\r\nП: целое;\r\nначало П := Умножить(21); конец");
  ASSERT_EQ("42", RunText(user));
  Run(library);  // the session notes the used program as runnable
  qrv::TDataManager* programs = Storage()->ssPrograms();
  // The calling program is run from the session's kept image, so the only
  // read of the table the writer below can wait for is the used program's
  // load.
  ASSERT_EQ("42", RunText(user));
  ASSERT_NE(nullptr, Runner->KnownImages().Image(programs->ChangeCount(), user));
  void* rec = nullptr;
  {
    const qrv::TDataReadHold hold(programs);
    Integer first = 0, last = -1;
    ASSERT_TRUE(programs->GetInt32Scope(library, first, last));
    rec = programs->GetRecord(first);
  }
  programs->FetchRecord(rec);
  std::atomic<bool> changed{false};
  std::thread writer([&] {
    const qrv::TDataWriteHold hold(programs);
    programs->FieldByName("ProgText")
        ->SetAsString(rec, "функция Умножить(х: целое): целое; общая;\r\nначало результат := х * 3; конец;\r\n"
                           "начало конец");
    programs->FieldByName("CompileDate")->SetAsInteger(rec, 0);
    Storage()->FreeUsedPrograms(library);
    changed = true;
    // A long while passed with no reader waiting: the run never looked.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (programs->GetReadLocks() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  while (!changed.load()) std::this_thread::yield();
  AnsiString result;
  const AnsiString message = RaisedMessage([&] { result = RunText(user); });
  writer.join();
  EXPECT_EQ("", message);
  EXPECT_EQ("63", result);
}

// A script's processor takes a stored program by a look at its row and
// then a read of its code. Another session's new text landing between the
// two is compiled for the load, as a run compiles it: the processor gets
// the new code, never none. A new text that fails to compile leaves the
// processor as it was, with no error, like any program the session cannot
// run.
TEST_F(ProgramCompileTest, AScriptsProcessorGetsTheTextChangedBetweenItsCheckAndItsLoad) {
  TContextUse other = Context(RunnerSession("petrov").Get());
  const Integer before = AddSource("Прежняя", "Р: строка; начало Р := 'прежняя'; конец");
  const auto resultOf = [](qrv::abl::TProcessor& processor) {
    if (processor.SelfCode()->Size() == 0) return AnsiString("нет кода");
    EXPECT_TRUE(processor.InitProcess());
    processor.ExecCode();
    const AnsiString result = processor.MainStrResult();
    processor.DoneProcess();
    return result;
  };
  struct TCase {
    const char* What;
    bool Assigned;  // the program given to a processor that has one, or to a new processor
    const char* NewText;
    bool Loaded;
    const char* Result;
  };
  const TCase cases[] = {
      {"a new processor, the new text compiles", false, "Р: строка; начало Р := 'новая'; конец", true, "новая"},
      {"a processor given the program, the new text compiles", true, "Р: строка; начало Р := 'новая'; конец", true,
       "новая"},
      {"a new processor, the new text fails", false, "Р: строка; начало Р := 1 +; конец", false, "нет кода"},
      {"a processor given the program, the new text fails", true, "Р: строка; начало Р := 1 +; конец", false,
       "прежняя"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A program the session never ran: the look goes to the row.
    const Integer id = AddSource(c.What, "Р: строка; начало Р := 'старая'; конец");
    ASSERT_TRUE(Recompile(id));
    plat::TOwned<qrv::abl::TProcessor> processor(Runner->CreateScriptProcessor(c.Assigned ? before : 0));
    bool loaded = false;
    AnsiString message;
    {
      TListRace race(Storage(), TListRace::TMoment::AfterProgramsHold,
                     [&, id] { Storage()->SetProgramTextField(other.Get(), id, "ProgText", c.NewText); });
      message = RaisedMessage([&] { loaded = Runner->LoadScriptProgram(*processor, id); });
      race.Join();
      ASSERT_TRUE(race.Raced());
    }
    EXPECT_EQ("", message);
    EXPECT_EQ(c.Loaded, loaded);
    EXPECT_EQ(c.Result, resultOf(*processor));
    EXPECT_EQ(c.Loaded ? id : (c.Assigned ? before : 0), Runner->ScriptProgramID(*processor));
  }
}

TEST_F(ProgramCompileTest, BreakpointsStayOnlyOnLinesThatStillCarryCode) {
  const Integer id = AddSource("Точки", "П: целое;\r\nначало\r\nП := 1;\r\nП := 2;\r\nконец");
  ASSERT_TRUE(Recompile(id, true));
  std::vector<Integer> flags = Storage()->GetGutters(id);
  ASSERT_GE(flags.size(), 4u);
  ASSERT_EQ(1, flags[2]);
  ASSERT_EQ(1, flags[3]);
  flags[2] |= 2;
  flags[3] |= 2;
  Storage()->SetGutters(id, flags);
  SetText(id, "П: целое;\r\nначало\r\nП := 1;\r\n// П := 2;\r\nконец");
  ASSERT_TRUE(Recompile(id, true));
  flags = Storage()->GetGutters(id);
  ASSERT_GE(flags.size(), 3u);
  EXPECT_EQ(3, flags[2]) << "code and its breakpoint";
  EXPECT_EQ(0, flags.size() > 3 ? flags[3] : 0) << "a comment keeps no breakpoint";
}

// A compile that keeps no line flags of its own (a run's, in a session
// that does not debug) still replaces a list stored for an older code: a
// debugged run afterwards reads that list beside the new code, and would
// stop on lines that carry no code any more. Breakpoints stay on the lines
// that still carry code.
TEST_F(ProgramCompileTest, ARunsCompileReplacesTheLineFlagsOfAnOlderCode) {
  using ablrunner::LineBreakPoint;
  using ablrunner::LineHasCode;
  const AnsiString oldText = "П: целое;\r\nначало\r\nП := 1;\r\nП := 2;\r\nконец";
  const std::pair<const char*, AnsiString> cases[] = {
      {"the code moved down a line", "П: целое;\r\nначало\r\n\r\nП := 1;\r\nП := 2;\r\nконец"},
      {"a line lost its code", "П: целое;\r\nначало\r\nП := 1;\r\n// П := 2;\r\nконец"},
  };
  for (const auto& [what, newText] : cases) {
    SCOPED_TRACE(what);
    const Integer sample = AddSource("Образец", newText);
    ASSERT_TRUE(Recompile(sample, true));
    std::vector<Integer> expected = Storage()->GetGutters(sample);
    const Integer id = AddSource(what, oldText);
    ASSERT_TRUE(Recompile(id, true));
    std::vector<Integer> flags = Storage()->GetGutters(id);
    ASSERT_GT(flags.size(), 3u);
    ASSERT_EQ(LineHasCode, flags[2]);
    ASSERT_EQ(LineHasCode, flags[3]);
    flags[2] |= LineBreakPoint;
    flags[3] |= LineBreakPoint;
    Storage()->SetGutters(id, flags);
    for (size_t line : {2u, 3u})
      if (line < expected.size() && (expected[line] & LineHasCode) != 0) expected[line] |= LineBreakPoint;
    SetText(id, newText);
    ASSERT_FALSE(Runner->DebuggerActive());
    ASSERT_NE("", RunText(id)) << "compiled by the run";
    EXPECT_EQ(expected, Storage()->GetGutters(id));
    Runner->SetDebugMode(true);
    const plat::TOwned<TDebugProcessor> processor(Runner->CreateProcessor(id, false));
    Runner->SetDebugMode(false);
    EXPECT_EQ(expected, LineFlagsOf(processor->DebugInfo())) << "a debugged run's flags";
  }
}

// A breakpoint set while the program compiles stays: the compile keeps the
// breakpoints of the list as it stands when the new one is written, not as
// it stood when the compile began.
TEST_F(ProgramCompileTest, ABreakpointSetWhileTheProgramCompilesStays) {
  AddSource("Библиотека", "функция Удвоить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\nначало конец");
  const Integer id =
      AddSource("Точка", "использовать \"Библиотека\";\r\nП: целое;\r\nначало\r\nП := Удвоить(1);\r\nконец");
  ASSERT_TRUE(Recompile(id, true));
  ASSERT_GT(Storage()->GetGutters(id).size(), 3u);
  ASSERT_EQ(ablrunner::LineHasCode, Storage()->GetGutters(id)[3]);
  const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(Runner.Get()));
  const auto uses = script->OnUsingProgram;
  bool toggled = false;
  script->OnUsingProgram = [&](TCorvaneScript* sender, const AnsiString& ident) {
    if (!std::exchange(toggled, true)) Runner->ToggleBreakPoint(id, 3);
    uses(sender, ident);
  };
  ASSERT_EQ(TCompileOutcome::Compiled, Storage()->CompileProgram(id, script.get(), true));
  ASSERT_TRUE(toggled);
  EXPECT_EQ(ablrunner::LineHasCode | ablrunner::LineBreakPoint, Storage()->GetGutters(id)[3]);
}

// A line number past 16 bits: the image keeps only its low half, but the
// marks must name the line itself, not the early line it wraps onto.
TEST_F(ProgramCompileTest, CodeAndBreakpointsPastLine65535StayOnTheirOwnLine) {
  constexpr size_t far = 70000;
  constexpr size_t wrapped = far - 65536;
  AnsiString text = "П: целое;\r\nначало\r\nП := 1;\r\n";
  for (size_t line = 3; line < far; ++line) text += "\r\n";
  text += "П := 2;\r\nконец";
  const Integer id = AddSource("Длинная", text);
  ASSERT_TRUE(Recompile(id, true));
  std::vector<Integer> flags = Storage()->GetGutters(id);
  ASSERT_GT(flags.size(), far);
  EXPECT_EQ(ablrunner::LineHasCode, flags[2]);
  EXPECT_EQ(ablrunner::LineHasCode, flags[far]);
  EXPECT_EQ(0, flags[wrapped]) << "a blank line";
  EXPECT_EQ(0, flags[wrapped + 1]) << "a blank line";
  flags[far] |= ablrunner::LineBreakPoint;
  Storage()->SetGutters(id, flags);
  ASSERT_TRUE(Recompile(id, true));
  flags = Storage()->GetGutters(id);
  ASSERT_GT(flags.size(), far);
  EXPECT_EQ(ablrunner::LineHasCode | ablrunner::LineBreakPoint, flags[far]) << "the breakpoint kept";
  EXPECT_EQ(0, flags[wrapped]);
}

TEST_F(ProgramCompileTest, TwoSessionsRunningOneUncompiledProgramCompileItOnce) {
  // Long enough that the second run comes while the first compiles.
  AnsiString text = "П: целое;\r\nначало\r\n";
  for (int line = 0; line < 400; ++line) text += "П := П + 5;\r\n";
  const Integer id = AddSource("Общая", text + "конец");
  TContextUse other = Context(RunnerSession("petrov").Get());
  const Integer before = Storage()->CompileCount();
  std::atomic<int> ready{0};
  AnsiString results[2];
  TABLRunnerContext* contexts[2] = {Runner.Get(), other.Get()};
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k)
    threads.emplace_back([&, k] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      results[k] = RunText(id, contexts[k]);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(before + 1, Storage()->CompileCount());
  EXPECT_EQ("2000", results[0]);
  EXPECT_EQ("2000", results[1]);
}

TEST_F(ProgramCompileTest, UsesImportsTheDeclarationsOfAProgramCompiledOnce) {
  const Integer library = AddSource("Библиотека",
                                    "функция Удвоить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\n"
                                    "начало конец");
  const Integer user = AddSource("Пользователь", "использовать \"Библиотека\";\r\nП: целое;\r\nначало П := Удвоить(21); конец");
  const Integer before = Storage()->CompileCount();
  EXPECT_EQ("42", RunText(user));
  EXPECT_EQ(before + 2, Storage()->CompileCount()) << "the user and the library it uses";
  EXPECT_EQ(std::vector<Integer>{library}, Storage()->ProgLinks(user));
  EXPECT_EQ(library, Storage()->FindUsedProgram(user, "удвоить")) << "the program that exports the name";
  EXPECT_EQ(0, Storage()->FindUsedProgram(user, "Утроить"));

  ASSERT_TRUE(Recompile(user));
  EXPECT_EQ(before + 3, Storage()->CompileCount()) << "the library is mapped: not compiled again";
  EXPECT_EQ(std::vector<Integer>{library}, Storage()->ProgLinks(user)) << "its link recorded again";
  EXPECT_EQ("42", RunText(user));
}

TEST_F(ProgramCompileTest, EachExportedProcedureKeepsItsOwnParametersInOrder) {
  // Common procedures among plain ones, parameters of two types: a user
  // that calls them compiles only with each list whole and in its order.
  AddSource("Набор",
            "функция Склеить(а: строка; б: целое): строка; общая;\r\nначало результат := а + ЦелоеВСтроку(б); конец;\r\n"
            "функция Своя(х, у: целое): целое;\r\nначало результат := х - у; конец;\r\n"
            "функция Цифры(х, у, з: целое): целое; общая;\r\nначало результат := х * 100 + у * 10 + Своя(з, 0); конец;\r\n"
            "функция Ноль: целое; общая;\r\nначало результат := 0; конец;\r\n"
            "начало конец");
  const Integer user = AddSource("Вызовы", "использовать \"Набор\";\r\nП: строка;\r\n"
                                           "начало П := Склеить(\"к\", Цифры(1, 2, 3) + Ноль); конец");
  EXPECT_EQ("к123", RunText(user));
  const Integer hidden = AddSource("Чужая", "использовать \"Набор\";\r\nП: целое;\r\nначало П := Своя(1, 2); конец");
  EXPECT_THROW(Run(hidden), std::exception) << "a procedure that is not common is not exported";
}

TEST_F(ProgramCompileTest, AForwardCommonProcedureConvertsEachArgumentToItsParameterType) {
  // A number to a text, a fraction rounded to an integer, an integer to a
  // float that is halved: called in its own program before its body, and
  // from a user that knows it only through the uses list.
  AddSource("Смесь",
            "функция Сложить(с: строка; н: целое; д: дробное): строка; общая; объявление;\r\n"
            "функция Изнутри: строка; общая;\r\nначало результат := Сложить(5, 2.75, 7); конец;\r\n"
            "объявление Сложить;\r\nпеременные а, б: строка;\r\n"
            "начало а := н; б := Округлить(д / 2 * 10); результат := с + '|' + а + '|' + б; конец;\r\n"
            "начало конец");
  const Integer user = AddSource("Смешанные", "использовать \"Смесь\";\r\nП: строка;\r\n"
                                              "начало П := Сложить(8, 1.25, 3) + '/' + Изнутри; конец");
  EXPECT_EQ("8|1|15/5|3|35", RunText(user));
}

TEST_F(ProgramCompileTest, UsesThatCannotBeServedFailTheCompilation) {
  AddSource("Сам", "использовать \"Сам\";\r\nП: целое;\r\nначало П := 1; конец");
  AddSource("Первая", "использовать \"Вторая\";\r\nП: целое;\r\nначало П := 1; конец");
  AddSource("Вторая", "использовать \"Первая\";\r\nП: целое;\r\nначало П := 2; конец");
  AddSource("Потерянная", "использовать \"Нет такой\";\r\nП: целое;\r\nначало П := 1; конец");
  struct TCase {
    const char* Title;
    const char* Message;
  };
  const TCase cases[] = {
      {"Сам", "Программа \"Сам\" использует сама себя"},
      {"Первая", "Программа \"Первая\" использует сама себя"},
      {"Потерянная", "Программа \"Нет такой\" не найдена"},
  };
  for (const TCase& c : cases) {
    const Integer id = Storage()->FindProgramByTitle(c.Title);
    const AnsiString message = RaisedMessage([&] { Run(id); });
    EXPECT_NE(AnsiString::npos, message.find(c.Message)) << c.Title << ": " << message;
  }
}

TEST_F(ProgramCompileTest, FarCallsIntoAUsedProgramKeepItsGlobalsPerSession) {
  AddSource("Счетчик",
            "переменные Н: целое;\r\nфункция Следующий: целое; общая;\r\nначало Н := Н + 1; результат := Н; конец;\r\n"
            "начало конец");
  const Integer user = AddSource("Счет", "использовать \"Счетчик\";\r\nП: целое;\r\nначало П := Следующий; конец");
  TContextUse other = Context(RunnerSession("petrov").Get());
  EXPECT_EQ("1", RunText(user));
  EXPECT_EQ("2", RunText(user));
  EXPECT_EQ("1", RunText(user, other.Get())) << "another session starts from the compiled value";
  EXPECT_EQ("3", RunText(user));
}

TEST_F(ProgramCompileTest, TextsAppendedInAUsedProgramStayWithTheirSession) {
  AddSource("Строки",
            "переменные Т: строка;\r\nфункция Дописать: строка; общая;\r\nначало Т := Т + 'а'; результат := Т; конец;\r\n"
            "начало конец");
  const Integer user = AddSource("Дописывание", "использовать \"Строки\";\r\nП: строка;\r\nначало П := Дописать; конец");
  TContextUse other = Context(RunnerSession("petrov").Get());
  EXPECT_EQ("а", RunText(user));
  EXPECT_EQ("аа", RunText(user));
  EXPECT_EQ("а", RunText(user, other.Get())) << "another session starts from the compiled value";
  EXPECT_EQ("ааа", RunText(user));
  EXPECT_EQ("аа", RunText(user, other.Get()));
}

// A text moved into a global of a used program, one character of a text
// put there and one character of the global changed are written to the
// session's copy, and a character of the global is read from it: neither
// the other session nor the shared code sees them, however short the new
// text is against the one before.
TEST_F(ProgramCompileTest, TextsMovedInAUsedProgramStayWithTheirSession) {
  AddSource("Слова", "переменные Т: строка = 'начальное значение';\r\n"
                     "функция Задать(а: строка): строка; общая;\r\nначало Т := а; результат := Т; конец;\r\n"
                     "функция Буква(а: строка; к: целое): строка; общая;\r\nначало Т := а[к]; результат := Т; конец;\r\n"
                     "функция Прочесть: строка; общая;\r\nначало результат := Т; конец;\r\n"
                     "функция Первая: строка; общая;\r\nначало результат := Т[1]; конец;\r\n"
                     "функция Сменить: строка; общая;\r\nначало Т[1] := 'Ж'; результат := Т; конец;\r\n"
                     "функция Дописать: строка; общая;\r\nначало Т := Т + 'ы'; результат := Т; конец;\r\n"
                     "начало конец");
  const auto user = [&](const AnsiString& title, const AnsiString& call) {
    return AddSource(title, "использовать \"Слова\";\r\nП: строка;\r\nначало П := " + call + "; конец");
  };
  const Integer longText = user("Длинное", "Задать('длинное слово')");
  const Integer shortText = user("Короткое", "Задать('ой')");
  const Integer letter = user("Буква", "Буква('шкаф', 2)");
  const Integer read = user("Чтение", "Прочесть");
  const Integer first = user("Первая", "Первая");
  const Integer change = user("Сменить", "Сменить");
  const Integer append = user("Дописать", "Дописать");
  TContextUse other = Context(RunnerSession("petrov").Get());
  EXPECT_EQ("длинное слово", RunText(longText));
  EXPECT_EQ("начальное значение", RunText(read, other.Get())) << "another session starts from the compiled value";
  EXPECT_EQ("длинное слово", RunText(longText, other.Get()));
  EXPECT_EQ("ой", RunText(shortText));
  EXPECT_EQ("ой", RunText(read));
  EXPECT_EQ("о", RunText(first));
  EXPECT_EQ("длинное слово", RunText(read, other.Get())) << "the other session keeps its text";
  EXPECT_EQ("к", RunText(letter, other.Get()));
  EXPECT_EQ("к", RunText(read, other.Get()));
  EXPECT_EQ("ой", RunText(read));
  EXPECT_EQ("Жй", RunText(change));
  EXPECT_EQ("к", RunText(read, other.Get()));
  EXPECT_EQ("Жй", RunText(read));
  EXPECT_EQ("Жйы", RunText(append));
  EXPECT_EQ("к", RunText(read, other.Get()));
  EXPECT_EQ("Жйы", RunText(read));
}

TEST_F(ProgramCompileTest, RecompilingAUsedProgramWhileAnotherSessionCallsIntoItIsSafe) {
  const Integer library = AddSource(
      "Библиотека", "функция Удвоить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\nначало конец");
  const Integer user = AddSource("Пользователь", "использовать \"Библиотека\";\r\nП: целое;\r\nначало П := Удвоить(21); конец");
  ASSERT_EQ("42", RunText(user));
  TContextUse other = Context(RunnerSession("petrov").Get());
  std::atomic<bool> done{false};
  std::thread caller([&] {
    while (!done.load()) EXPECT_EQ("42", RunText(user, other.Get()));
  });
  // Each compile drops the cached shared code the other session may be
  // running in.
  for (int round = 0; round < 30; ++round) EXPECT_TRUE(Recompile(library));
  done = true;
  caller.join();
}

TEST_F(ProgramCompileTest, ManyThreadsOverProgramsThatUseEachOther) {
  // Program k uses programs k-1 and k/2 and adds their values to its own.
  constexpr int Count = 50;
  std::vector<Integer> ids;
  std::vector<Int64> expected;
  for (int k = 0; k < Count; ++k) {
    AnsiString text;
    Int64 value = k;
    AnsiString sum = std::to_string(k);
    if (k > 0) {
      text = "использовать \"Узел" + std::to_string(k - 1) + "\"";
      sum += " + Значение" + std::to_string(k - 1);
      value += expected[static_cast<size_t>(k - 1)];
      if (k / 2 != k - 1) {
        text += ", \"Узел" + std::to_string(k / 2) + "\"";
        sum += " + Значение" + std::to_string(k / 2);
        value += expected[static_cast<size_t>(k / 2)];
      }
      text += ";\r\n";
    }
    text += "П: целое;\r\nфункция Значение" + std::to_string(k) + ": целое; общая;\r\nначало результат := " + sum +
            "; конец;\r\nначало П := Значение" + std::to_string(k) + "; конец";
    ids.push_back(AddSource("Узел" + std::to_string(k), text));
    expected.push_back(value);
  }
  std::vector<TContextUse> contexts;
  for (int t = 0; t < 8; ++t) contexts.push_back(Context(RunnerSession("user" + std::to_string(t)).Get()));
  const Integer before = Storage()->CompileCount();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int step = 0; step < Count; ++step) {
        const int k = (step * 7 + t * 13) % Count;
        AnsiString result;
        const AnsiString error = RaisedMessage(
            [&] { result = RunText(ids[static_cast<size_t>(k)], contexts[static_cast<size_t>(t)].Get()); });
        if (error.empty() && result == std::to_string(expected[static_cast<size_t>(k)])) continue;
        if (++wrong == 1) ADD_FAILURE() << "program " << k << ": " << result << " " << error;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(before + Count, Storage()->CompileCount()) << "each program compiled once";
}

// Sessions on several threads run one program while another session gives
// it a new text again and again: each run answers a text that was current
// while it ran, no session ever goes back to an older one, and once the
// texts stop every session runs the last (a compile that a new text
// overtook must not leave its code marked current).
TEST_F(ProgramCompileTest, ManyThreadsRunAProgramWhoseTextChangesUnderThem) {
  constexpr int kThreads = 4;
  constexpr int kRuns = 60;
  constexpr int kTexts = 12;
  const auto text = [](int value) { return "П: целое;\r\nначало П := " + std::to_string(value) + "; конец"; };
  const Integer id = AddSource("Меняется под нагрузкой", text(1));
  std::vector<TContextUse> contexts;
  for (int t = 0; t <= kThreads; ++t) contexts.push_back(Context(RunnerSession("поток" + std::to_string(t)).Get()));
  std::atomic<int> ready{0};
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() <= kThreads) std::this_thread::yield();
      for (int i = 0; i < kRuns; ++i) {
        // A run whose row changes again while it compiles may give up,
        // answering nothing or a script error; it never runs code that was
        // not current.
        try {
          const AnsiString result = RunText(id, contexts[static_cast<size_t>(t)].Get());
          if (!result.empty()) seen[static_cast<size_t>(t)].push_back(std::atoi(result.c_str()));
        } catch (const std::exception&) {
        }
      }
    });
  ++ready;
  while (ready.load() <= kThreads) std::this_thread::yield();
  for (int value = 2; value <= kTexts; ++value) {
    Storage()->SetProgramTextField(contexts[kThreads].Get(), id, "ProgText", text(value));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const std::vector<int>& values = seen[static_cast<size_t>(t)];
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "never an older text after a newer one";
    EXPECT_GE(values.front(), 1);
    EXPECT_LE(values.back(), kTexts);
    EXPECT_EQ(std::to_string(kTexts), RunText(id, contexts[static_cast<size_t>(t)].Get()));
  }
}

// Sessions on several threads toggle breakpoints of one program while
// another session compiles it again and again: every toggle is kept, none
// written over by another's list or by a compile's.
TEST_F(ProgramCompileTest, ManyThreadsToggleBreakpointsBesideCompilesAndKeepEveryToggle) {
  constexpr int kThreads = 4;
  constexpr int kToggles = 51;  // odd: each thread's line ends with a breakpoint
  AnsiString text = "П: целое;\r\nначало\r\n";
  for (int t = 0; t < kThreads; ++t) text += "П := " + std::to_string(t) + ";\r\n";
  const Integer id = AddSource("Точки под нагрузкой", text + "конец");
  ASSERT_TRUE(Recompile(id, true));
  std::vector<Integer> expected = Storage()->GetGutters(id);
  ASSERT_GT(expected.size(), static_cast<size_t>(kThreads + 1));
  std::vector<TContextUse> contexts;
  for (int t = 0; t <= kThreads; ++t) contexts.push_back(Context(RunnerSession("точки" + std::to_string(t)).Get()));
  std::atomic<int> ready{0};
  std::atomic<bool> toggling{true};
  const auto start = [&] {
    ++ready;
    while (ready.load() <= kThreads) std::this_thread::yield();
  };
  std::vector<std::thread> togglers;
  for (int t = 0; t < kThreads; ++t)
    togglers.emplace_back([&, t] {
      start();
      for (int i = 0; i < kToggles; ++i) contexts[static_cast<size_t>(t)]->ToggleBreakPoint(id, 2 + t);
    });
  std::thread compiler([&] {
    start();
    while (toggling.load()) {
      const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(contexts[kThreads].Get()));
      EXPECT_EQ(TCompileOutcome::Compiled, Storage()->CompileProgram(id, script.get(), true));
    }
  });
  for (std::thread& thread : togglers) thread.join();
  toggling = false;
  compiler.join();
  for (int t = 0; t < kThreads; ++t) expected[static_cast<size_t>(2 + t)] |= ablrunner::LineBreakPoint;
  EXPECT_EQ(expected, Storage()->GetGutters(id));
}

TEST_F(ProgramCompileTest, DirectiveConditionsDecideTheirBlock) {
  struct TCase {
    const char* What;
    const char* Condition;
    const char* Result;  // nullptr: the compilation fails
  };
  const TCase cases[] = {
      {"true keeps the block", "1", "2"},
      {"false skips it", "0", "1"},
      {"a run-time error skips it", "1 ЦЕЛ 0", "1"},
      {"an endless condition runs out of steps and skips it", "1; пока 1 делать Директива := 1", "1"},
      {"a syntax error fails the compilation", "1 +", nullptr},
  };
  Integer n = 0;
  for (const TCase& c : cases) {
    const Integer id = AddSource("Условие" + std::to_string(++n),
                                 AnsiString("П: целое;\r\nначало П := 1;\r\n/$if {") + c.Condition +
                                     "}$ П := 2; /$end$\r\nконец");
    if (!c.Result) {
      const AnsiString message = RaisedMessage([&] { Run(id); });
      EXPECT_NE(AnsiString::npos, message.find("Ошибка в условии директивы компилятора: ")) << c.What << ": " << message;
      continue;
    }
    EXPECT_EQ(c.Result, RunText(id)) << c.What;
  }
}

// The script side of a module that declares one global function (taking
// one integer) and one constant.
class TNamesModule : public plat::TInterfaced<plat::TInterfacedObject, qrv::IImplementator> {
 public:
  TNamesModule(plat::Word moduleID, const char* function, const char* constant)
      : FModuleID(moduleID), FFunction(function), FConstant(constant) {}
  plat::Word Get_ModuleID() override { return FModuleID; }
  void MapConstant(qrv::IRelation* consts) override { qrv::TConstMapper(FModuleID, consts).AddConst(FConstant, "5", 1); }
  void MapIdentifiers(qrv::IClientSession* session, qrv::IRelation* types, qrv::IRelation* members,
                      qrv::IParamMapper* params) override {
    qrv::TIdentMapper mapper(session, FModuleID, types, members, params);
    mapper.MapType("", 0, -1);
    mapper.PRM("Значение", 1);
    mapper.MapIdent(FFunction, 1, 1, true, mapper.Params({1}), nullptr);
  }
  void GetResult(qrv::IProcessor*, Integer, plat::Word, plat::Word) override {}
  void SetResult(qrv::IProcessor*, Integer, plat::Word, plat::Word) override {}

 private:
  plat::Word FModuleID = 0;
  const char* FFunction = nullptr;
  const char* FConstant = nullptr;
};

TEST_F(ProgramCompileTest, AnAliasIncludesEachOfItsModulesOnceInOrder) {
  const char* first = "{11111111-0000-0000-0000-000000000024}";
  const char* second = "{11111111-0000-0000-0000-000000000040}";
  const TComPtr<TNamesModule> a(plat::Construct<TNamesModule>(24, "ФункцияА", "КонстантаА"));
  const TComPtr<TNamesModule> b(plat::Construct<TNamesModule>(40, "ФункцияБ", "КонстантаБ"));
  Project->Modules.push_back({plat::StringToGUID(first), TComPtr<plat::IInterface>(a.Get())});
  Project->Modules.push_back({plat::StringToGUID(second), TComPtr<plat::IInterface>(b.Get())});
  // The alias as the configuration's registry gives it (one module a line).
  Storage()->Aliases()->CreateNode("Набор")->SetTextStr(AnsiString(first) + "\r\n" + second);

  const Integer id = AddSource("Включение", "включить \"Набор\";\r\nП: целое;\r\n"
                                            "начало П := ФункцияА(1) + ФункцияБ(2) + КонстантаА + КонстантаБ; конец");
  const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(Runner.Get()));
  ASSERT_EQ(TCompileOutcome::Compiled, Storage()->CompileProgram(id, script.get(), false)) << script->ErrorMessage();
  std::vector<AnsiString> modules;
  for (Integer i = 0; i < script->Modules()->Count(); ++i) {
    void* rec = script->Modules()->Records(i);
    modules.push_back(script->Modules()->GetSector(0)->GetBufString(rec) + "=" +
                      std::to_string(script->Modules()->GetSector(1)->GetBufInteger(rec)));
  }
  EXPECT_EQ((std::vector<AnsiString>{"Стандартные функции и объекты=0", AnsiString(first) + "=24",
                                     AnsiString(second) + "=40"}),
            modules);
  qrv::TAnsiStrings* resources = script->Compiler()->StringRes();
  EXPECT_EQ(first, resources->Values("Implementator$0018"));
  EXPECT_EQ(second, resources->Values("Implementator$0028"));
  EXPECT_LT(resources->IndexOfName("Implementator$0018"), resources->IndexOfName("Implementator$0028"));
  void* member = script->FindMember(0, "ФункцияА");
  ASSERT_NE(nullptr, member);
  const qrv::TAnsiStrings* params = script->MemberParams(member, false);
  ASSERT_NE(nullptr, params) << "the parameters came through the parameter mapper";
  EXPECT_EQ("Значение", params->Get(0));

  const Integer unknown = AddSource("Неизвестный", "включить \"НетТакого\";\r\nП: целое;\r\nначало П := 1; конец");
  const plat::TOwned<TCorvaneScript> plain(Storage()->CreateScript(Runner.Get()));
  ASSERT_EQ(TCompileOutcome::Compiled, Storage()->CompileProgram(unknown, plain.get(), false)) << plain->ErrorMessage();
  EXPECT_EQ(1, plain->Modules()->Count()) << "an unknown module changes nothing";
  EXPECT_EQ(-1, plain->Compiler()->StringRes()->IndexOfName("Implementator$0018"));
}

// The script side of a module that runs Mapping once, when a program that
// includes it compiles: a way into the middle of a compile whose script
// the test does not make.
class TMappingModule : public plat::TInterfaced<plat::TInterfacedObject, qrv::IImplementator> {
 public:
  std::function<void()> Mapping;
  plat::Word Get_ModuleID() override { return 41; }
  void MapConstant(qrv::IRelation*) override {}
  void MapIdentifiers(qrv::IClientSession*, qrv::IRelation*, qrv::IRelation*, qrv::IParamMapper*) override {
    if (Mapping) std::exchange(Mapping, nullptr)();
  }
  void GetResult(qrv::IProcessor*, Integer, plat::Word, plat::Word) override {}
  void SetResult(qrv::IProcessor*, Integer, plat::Word, plat::Word) override {}
};

// A compile that a new text overtakes tells the editor that nothing was
// kept, not that the program compiled; a run whose compile is overtaken
// compiles the new text and runs that.
TEST_F(ProgramCompileTest, AnOvertakenCompileIsReportedAndARunCompilesTheNewText) {
  const char* clsid = "{11111111-0000-0000-0000-000000000041}";
  const TComPtr<TMappingModule> module(plat::Construct<TMappingModule>());
  Project->Modules.push_back({plat::StringToGUID(clsid), TComPtr<plat::IInterface>(module.Get())});
  const AnsiString including = AnsiString("включить \"") + clsid + "\";\r\nП: целое;\r\nначало П := 1; конец";
  const Integer id = AddSource("Перебиваемая", including);
  const auto overtake = [&] { SetText(id, "П: целое;\r\nначало П := 2; конец"); };
  Session->Admin = true;
  module->Mapping = overtake;
  TRequestPtr reply = TStoreFixture::Run(Module.get(), Session.Get(), "CompileABLScript", "ProgID=" + std::to_string(id), "");
  qrv::TXMLNodes* result = reply->NodeByName("Result", false);
  ASSERT_NE(nullptr, result);
  EXPECT_FALSE(result->GetBoolVal("Result"));
  EXPECT_EQ("Текст программы изменился во время компиляции, откомпилируйте её ещё раз", result->GetValue("Error"));
  EXPECT_TRUE(Storage()->ProgramNeedsCompile(id));

  SetText(id, including);
  module->Mapping = overtake;
  const Integer compiles = Storage()->CompileCount();
  EXPECT_EQ("2", RunText(id));
  EXPECT_EQ(compiles + 2, Storage()->CompileCount()) << "the overtaken compile, then the new text's";
}

// A session whose active section a test sets and whose section changes it
// counts.
class TSectionSession : public TRunnerSession {
 public:
  plat::TGUID Active{};
  std::vector<Integer> Activated;
  WordBool GetActiveSectionCLSID(plat::TGUID& clsid) override {
    clsid = Active;
    return Active == plat::TGUID{} ? 0 : -1;
  }
  WordBool SetActiveSection(Integer sectionID) override {
    Activated.push_back(sectionID);
    return -1;
  }
};

TEST_F(ProgramCompileTest, TheSectionDirectiveActivatesASectionThatIsNotActiveYet) {
  const plat::TGUID salary = plat::StringToGUID("{22222222-0000-0000-0000-000000000007}");
  const TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  configurator->Idents[{"Зарплата", 0}] = salary;
  configurator->Refs[7] = salary;
  Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<plat::IInterface>(configurator.Get());
  struct TCase {
    const char* What;
    const char* Argument;
    bool AlreadyActive;
    std::vector<Integer> Activated;
  };
  const TCase cases[] = {
      {"another section is active", "Зарплата", false, {7}},
      {"the section is active already", "Зарплата", true, {}},
      {"a section the configuration lacks", "НетТакой", false, {}},
  };
  Integer n = 0;
  for (const TCase& c : cases) {
    TComPtr<TSectionSession> session(plat::Construct<TSectionSession>());
    session->UserName = "sections";
    session->Project = Project.Get();
    if (c.AlreadyActive) session->Active = salary;
    Sessions.push_back(TComPtr<TSession>(session.Get()));
    TContextUse context = Context(session.Get());
    const Integer id = AddSource("Секция" + std::to_string(++n), AnsiString("/$Активировать_секцию \"") + c.Argument +
                                                                  "\"$\r\nП: целое;\r\nначало П := 1; конец");
    EXPECT_EQ("1", RunText(id, context.Get())) << c.What;
    EXPECT_EQ(c.Activated, session->Activated) << c.What;
  }
}

// ---- records programs leave for each other ----

TEST_F(ProgramCompileTest, DebugTablesOutliveTheStorageAndAnUnreadableOneStaysEmpty) {
  ASSERT_TRUE(Storage()->CheckDebugDir());
  const Integer id = AddSource("Отладка", "П: целое;\r\nначало П := 1; конец");
  Storage()->SetGutters(id, {0, 1, 3, 0, 2});
  Storage()->SetGutters(id + 1, {1});
  Storage()->Close();
  Storage()->Open(Project.Get());
  EXPECT_EQ((std::vector<Integer>{0, 1, 3, 0, 2}), Storage()->GetGutters(id));
  EXPECT_EQ(std::vector<Integer>{1}, Storage()->GetGutters(id + 1));

  Storage()->Close();
  std::ofstream(plat::IncludeTrailingPathDelimiter(DebugDir) + "Gutters.trs", std::ios::binary | std::ios::trunc)
      << "not a packed table at all, only some bytes";
  Storage()->Open(Project.Get());
  EXPECT_EQ(std::vector<Integer>{}, Storage()->GetGutters(id)) << "the unreadable table is empty";
  Storage()->SetGutters(id, {1});
  EXPECT_EQ(std::vector<Integer>{1}, Storage()->GetGutters(id)) << "and works as before";
}


// A program whose routine holds a nested one, with the given variable
// declarations at program level, in the routine and in the nested one.
AnsiString NestedProgram(const char* globals, const char* outer, const char* inner) {
  return AnsiString("Р: целое;\r\n") + globals + "функция Внешняя(а: целое): целое;\r\n" + outer +
         "  функция Внутренняя: целое;\r\n" + inner +
         "  начало результат := а; конец;\r\n"
         "начало результат := Внутренняя; конец;\r\n"
         "начало конец";
}

// The symbol and routine rows of program id, one text to compare.
std::string DebugRows(TProgramStorage* storage, Integer id) {
  std::string all;
  for (const auto& s : storage->ProgramSymbols(id))
    all += std::to_string(s.ID) + ":" + std::to_string(s.Address) + ":" + s.Name + ":" + std::to_string(s.Offset) +
           ":" + std::to_string(s.Type) + " ";
  for (const auto& r : storage->ProgramRoutines(id))
    all += "@" + std::to_string(r.Address) + "<" + std::to_string(r.Parent) + " ";
  return all;
}

// A recompile under a debugger writes its records over those of the
// compile before: whatever the old text held (as many variables, fewer or
// more, other names), the program is left with the rows a first compile of
// the new text makes, the other programs' rows stay, and what was written
// over is saved with the tables.
TEST_F(ProgramCompileTest, ARecompileUnderADebuggerLeavesTheRowsOfAFirstCompile) {
  ASSERT_TRUE(Storage()->CheckDebugDir());
  const AnsiString texts[] = {
      NestedProgram("переменные Г: целое;\r\n", "переменные В: строка;\r\n", "  переменные Н: целое;\r\n"),
      NestedProgram("переменные Д: строка;\r\n", "переменные Е: целое;\r\n", "  переменные Ж: строка;\r\n"),
      NestedProgram("переменные Г: целое;\r\n", "", ""),
      NestedProgram("переменные Г, Г2, Г3: целое;\r\n", "переменные В, В2: строка;\r\n", "  переменные Н, Н2, Н3: целое;\r\n")};
  const auto rows = [this](Integer id) { return DebugRows(Storage(), id); };
  Runner->SwitchDebugMode(true);
  const Integer id = AddSource("Правка", texts[0]);
  ASSERT_TRUE(Recompile(id));
  // Each text's first compile, each in a program of its own placed after
  // the recompiled one.
  std::vector<Integer> others;
  std::vector<std::string> firsts;
  for (const AnsiString& text : texts) {
    others.push_back(AddSource("Первая" + std::to_string(firsts.size()), text));
    ASSERT_TRUE(Recompile(others.back())) << Storage()->CompileFailureText(others.back());
    firsts.push_back(rows(others.back()));
    ASSERT_NE("", firsts.back());
  }
  EXPECT_EQ(firsts[0], rows(id));
  // Same count and other names, fewer, more, the same again, fewer.
  for (size_t step : {1, 2, 3, 3, 0}) {
    Storage()->Close();
    Storage()->Open(Project.Get());
    SetText(id, texts[step]);
    ASSERT_TRUE(Recompile(id)) << step;
    EXPECT_EQ(firsts[step], rows(id)) << step;
    Storage()->Close();
    Storage()->Open(Project.Get());
    EXPECT_EQ(firsts[step], rows(id)) << "saved, " << step;
  }
  Runner->SwitchDebugMode(false);
  for (size_t k = 0; k < firsts.size(); ++k) EXPECT_EQ(firsts[k], rows(others[k])) << k;
}

// Rows kept from elsewhere (a saved table of other code, a damaged one)
// need not be numbered as a compile numbers its symbols: a row is written
// over only where its number is the one the new symbol takes, and the
// program is left with the rows of a first compile whatever it held.
TEST_F(ProgramCompileTest, ARecompileUnderADebuggerReplacesRowsNumberedOtherwise) {
  ASSERT_TRUE(Storage()->CheckDebugDir());
  const AnsiString text =
      NestedProgram("переменные Г, Г2: целое;\r\n", "переменные В: строка;\r\n", "  переменные Н, Н2: целое;\r\n");
  Runner->SwitchDebugMode(true);
  const Integer id = AddSource("Правка", text);
  const Integer firstID = AddSource("Первая", text);
  ASSERT_TRUE(Recompile(firstID)) << Storage()->CompileFailureText(firstID);
  const std::string first = DebugRows(Storage(), firstID);
  ASSERT_NE("", first);
  struct TCase {
    const char* What;
    std::vector<Integer> IDs;
  };
  const TCase cases[] = {
      {"a number twice", {1, 1, 2, 3, 4, 5}},
      {"a number missing", {1, 2, 4, 5, 6, 7, 8}},
      {"numbered from further on", {3, 4, 5}},
      {"more rows than symbols", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"none", {}},
  };
  for (const TCase& c : cases) {
    Storage()->ClearDebugInfo(id);
    for (Integer symbol : c.IDs) Storage()->AddSymbol(id, symbol, 77, "Старая" + std::to_string(symbol), 99, 5);
    Storage()->AddRoutine(id, 77, 0);
    // Read back from the saved table, as a storage opened later finds it.
    Storage()->Close();
    Storage()->Open(Project.Get());
    ASSERT_TRUE(Recompile(id)) << c.What;
    EXPECT_EQ(first, DebugRows(Storage(), id)) << c.What;
    Storage()->Close();
    Storage()->Open(Project.Get());
    EXPECT_EQ(first, DebugRows(Storage(), id)) << "saved, " << c.What;
  }
  Runner->SwitchDebugMode(false);
}

TEST_F(ProgramCompileTest, UsedTypesGetFreshNumbersAndTheirMembersNameOrder) {
  TProgramStorage* storage = Storage();
  storage->AddUsedType(900, -5, "Первый");
  storage->AddUsedType(900, -6, "Второй");
  for (const char* member : {"B", "A", "C"}) storage->AddUsedParam(900, -5, member, 1);
  struct TCase {
    const char* What;
    Integer Existing;  // a type the script has already, 0: none
    Integer First;
  };
  for (const TCase& c : {TCase{"after a type 20", 20, 21}, TCase{"without types", 0, 11}}) {
    qrv::abl::TCompiler compiler;
    qrv::TDataList* types = compiler.GlobalTypes();
    qrv::TDataList* members = compiler.TypeMembers();
    if (c.Existing) {
      void* row = types->InitRecord(plat::WordTrue);
      types->SectorByName("Bind")->SetBufInteger(row, c.Existing);
      types->CheckIn(row, -1);
    }
    storage->GetUsedTypes(900, types, members);
    std::map<AnsiString, Integer> numbers;
    for (Integer i = 0; i < types->Count(); ++i)
      numbers[types->SectorByName("Name")->GetBufString(types->Records(i))] =
          types->SectorByName("Bind")->GetBufInteger(types->Records(i));
    EXPECT_EQ(c.First, numbers["Первый"]) << c.What;
    EXPECT_EQ(c.First + 1, numbers["Второй"]) << c.What;
    std::map<AnsiString, Integer> memberNumbers;
    for (Integer i = 0; i < members->Count(); ++i) {
      void* rec = members->Records(i);
      if (members->SectorByName("Bind")->GetBufInteger(rec) == c.First)
        memberNumbers[members->SectorByName("Name")->GetBufString(rec)] = members->SectorByName("Index")->GetBufInteger(rec);
    }
    EXPECT_EQ((std::map<AnsiString, Integer>{{"A", 9}, {"B", 10}, {"C", 11}}), memberNumbers) << c.What;
  }
}

TEST_F(ProgramCompileTest, ImplementatorsCommonProgramsAndLinkedPrograms) {
  EXPECT_FALSE(Storage()->FindImplementator(nullptr, 0));
  EXPECT_FALSE(Storage()->FindImplementator(nullptr, 77));
  EXPECT_EQ(Members.Get(), Storage()->FindImplementator(nullptr, TestModuleID).Get());
  EXPECT_FALSE(Storage()->FindImplementator(nullptr, 5)) << "nothing cached and no program to ask";

  const Integer common = AddSource("Общая", "Сумма(А, Б: целое): целое;\r\nобщая;\r\nначало Сумма := А + Б; конец");
  AddSource("Частная", "П: целое;\r\nначало П := 1; конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), common));
  std::vector<AnsiString> mapped;
  Storage()->MapCommonProgs([&](const AnsiString& ident, Integer index, Integer resType, bool readOnly,
                                qrv::TAnsiStrings* params, const qrv::TCheckSessionProc&) {
    const std::unique_ptr<qrv::TAnsiStrings> owned(params);
    mapped.push_back(ident + "|" + std::to_string(index) + "|" + std::to_string(resType) + "|" +
                     std::to_string(params ? params->Count() : 0) + (readOnly ? "|ro" : "|rw"));
  });
  EXPECT_EQ(std::vector<AnsiString>{"Сумма|" + std::to_string(common) + "|1|2|ro"}, mapped);

  const Integer first = AddSource("Кольцо1", "использовать \"Кольцо2\";\r\nначало конец");
  const Integer second = AddSource("Кольцо2", "использовать \"Кольцо3\";\r\nначало конец");
  const Integer third = AddSource("Кольцо3", "использовать \"Кольцо1\", \"Кольцо2\";\r\nначало конец");
  std::vector<Integer> linked;
  Storage()->GetLinkedPrograms(Runner.Get(), first, linked, true);
  EXPECT_EQ((std::vector<Integer>{second, third}), linked) << "each once, the start left out";
  linked.clear();
  Storage()->GetLinkedPrograms(Runner.Get(), first, linked, false);
  EXPECT_EQ(std::vector<Integer>{second}, linked);
}

// Routines of program 900: 100 and 300 at program level, 200 inside 100,
// 400 inside 200. Three variables named "Х" (in 200, in 100, at program
// level) and one each of "Г" (program), "У" (100) and "Ч" (300).
class DebugSymbolsTest : public ProgramCompileTest {
 protected:
  static constexpr Integer Prog = 900;
  void SetUp() override {
    ProgramCompileTest::SetUp();
    for (auto [address, parent] : {std::pair{100, 0}, {200, 100}, {300, 0}, {400, 200}})
      Storage()->AddRoutine(Prog, address, parent);
    struct TSymbol {
      Integer Address;
      const char* Name;
      Integer Offset;
      Integer Type;
    };
    Integer id = 1;
    for (const TSymbol& s : {TSymbol{200, "Х", qrv::abl::EncodeStackOffset(-2), 1}, TSymbol{100, "Х", 3, 3},
                             TSymbol{0, "Х", 40, 2}, TSymbol{0, "Г", 48, 1}, TSymbol{300, "Ч", 1, 1},
                             TSymbol{100, "У", 5, 3}})
      Storage()->AddSymbol(Prog, id++, s.Address, s.Name, s.Offset, s.Type);
    Storage()->AddProgModule(Prog, TestModuleID);
    Storage()->AddSymbol(Prog + 1, 1, 0, "Другой", 8, 1);
  }
  // name:number:type of every member of object type 0 the mapping made.
  std::set<std::string> Mapped(Integer callAddress) {
    const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(Runner.Get()));
    Storage()->MapProgramSymbols(Prog, callAddress, script.get());
    std::set<std::string> names;
    qrv::TDataList* members = script->Members();
    for (Integer i = 0; i < members->Count(); ++i) {
      void* rec = members->Records(i);
      const Integer index = script->MemberInt(rec, ablrunner::mcIndex);
      if (script->MemberInt(rec, ablrunner::mcTypeIndex) == 0 && index > ablrunner::TProgramStorage::DebugSymbolBase)
        names.insert(members->GetSector(ablrunner::mcIdent)->GetBufString(rec) + ":" +
                     std::to_string(index - ablrunner::TProgramStorage::DebugSymbolBase) + ":" +
                     std::to_string(script->MemberInt(rec, ablrunner::mcResType)));
    }
    return names;
  }
};

TEST_F(DebugSymbolsTest, ARoutineSeesItsOwnAndTheEnclosingVariablesTheInnermostWinning) {
  struct TCase {
    Integer CallAddress;
    std::set<std::string> Members;
  };
  const TCase cases[] = {{0, {"Х:3:2", "Г:4:1"}},
                         {100, {"Х:2:3", "Г:4:1", "У:6:3"}},
                         {200, {"Х:1:1", "Г:4:1", "У:6:3"}},
                         {400, {"Х:1:1", "Г:4:1", "У:6:3"}},
                         {300, {"Х:3:2", "Г:4:1", "Ч:5:1"}},
                         {999, {"Х:3:2", "Г:4:1"}}};
  for (const TCase& c : cases) EXPECT_EQ(c.Members, Mapped(c.CallAddress)) << "from " << c.CallAddress;
}

TEST_F(DebugSymbolsTest, AVariableOfAnEnclosingRoutineIsReachedThroughFrameLinks) {
  constexpr Integer Outer = qrv::abl::StackOfsOuterFrame;
  const Integer minusTwo = qrv::abl::EncodeStackOffset(-2);
  struct TCase {
    Integer ID;
    Integer CallAddress;
    bool Found;
    Integer Address;  // the symbol's routine, as handed back
    Integer Offset;
  };
  const TCase cases[] = {{1, 200, true, 200, minusTwo},
                         {2, 200, true, 100, 3 | (1 << 16) | Outer},
                         {1, 400, true, 200, minusTwo | (1 << 16) | Outer},
                         {6, 400, true, 100, 5 | (2 << 16) | Outer},
                         {3, 400, true, 0, 40},
                         {2, 0, true, 100, 3},
                         {5, 200, false, 300, 1},
                         {77, 200, false, 200, 0}};
  for (const TCase& c : cases) {
    Integer address = c.CallAddress, offset = 0, type = 0;
    EXPECT_EQ(c.Found, Storage()->FindSymbolLocation(Prog, c.ID, address, offset, type))
        << c.ID << " from " << c.CallAddress;
    EXPECT_EQ(c.Address, address) << c.ID << " from " << c.CallAddress;
    EXPECT_EQ(c.Offset, offset) << c.ID << " from " << c.CallAddress;
  }
}

// The debugger's names of a program whose variable is called like a library
// function with parameters: in its script the variable takes the name, with
// no parameters; every other compile still calls the function with its
// own, the arguments cast to them.
TEST_F(DebugSymbolsTest, AVariableNamedLikeALibraryFunctionHidesItOnlyInTheDebuggersScript) {
  const AnsiString call = "В: строка;\r\nначало В := ЛевоеВыравнивание(5, \"3\", \"-\"); конец";
  const auto compiled = [&] {
    const plat::TOwned<TCorvaneScript> script(Storage()->CreateScript(Runner.Get()));
    script->CompileText(call, true, 0, false);
    qrv::abl::TSegmentStream* code = script->SelfCode();
    return AnsiString(static_cast<const char*>(code->Memory()), static_cast<size_t>(code->Size()));
  };
  const AnsiString before = compiled();
  constexpr Integer Shadowing = Prog + 2;
  Storage()->AddSymbol(Shadowing, 1, 0, "ЛевоеВыравнивание", 8, 3);
  const plat::TOwned<TCorvaneScript> debugger(Storage()->CreateScript(Runner.Get()));
  Storage()->PrepareProgramScript(debugger.get(), Shadowing);
  const void* variable = debugger->FindMember(0, "ЛевоеВыравнивание");
  ASSERT_NE(nullptr, variable);
  EXPECT_EQ(ablrunner::TProgramStorage::DebugSymbolBase + 1, debugger->MemberInt(variable, ablrunner::mcIndex));
  const qrv::TAnsiStrings* hidden = debugger->MemberParamList(variable);
  EXPECT_TRUE(!hidden || hidden->Count() == 0);
  EXPECT_EQ(before, compiled()) << "another compile casts the arguments to the function's parameters";
}

TEST_F(DebugSymbolsTest, ClearingKeepsLineFlagsAndTheRecordsOutliveTheStorage) {
  ASSERT_TRUE(Storage()->CheckDebugDir());
  Storage()->SetGutters(Prog, {1, 3});
  Storage()->Close();
  Storage()->Open(Project.Get());
  EXPECT_EQ(6u, Storage()->ProgramSymbols(Prog).size());
  EXPECT_EQ(4u, Storage()->ProgramRoutines(Prog).size());
  EXPECT_EQ(std::vector<Integer>{TestModuleID}, Storage()->GetProgModules(Prog));

  Storage()->ClearDebugInfo(Prog);
  EXPECT_TRUE(Storage()->ProgramSymbols(Prog).empty());
  EXPECT_TRUE(Storage()->ProgramRoutines(Prog).empty());
  EXPECT_TRUE(Storage()->GetProgModules(Prog).empty());
  EXPECT_EQ((std::vector<Integer>{1, 3}), Storage()->GetGutters(Prog));
  EXPECT_EQ(1u, Storage()->ProgramSymbols(Prog + 1).size()) << "another program's records stay";
}

}  // namespace
}  // namespace runnertest
