// Connections and transactions as scripts drive them, on the real SQLite
// adapter (connection 0 of the test host): every member, tables made and
// moved from data objects, transaction levels that end with the run, and
// names refused before any SQL is built. Where a case needs to see or
// break what reaches the database (stored procedures, a failing drop),
// a recording adapter stands between the query manager and SQLite.
#include "AblLibHost.h"
#include "BuiltinTestKit.h"
#include "ConfigX.h"
#include "FakeConfigurator.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "TableFieldsKit.h"
#include "TempFolder.h"
#include "Variant.h"
#include "XMLRequest.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qrv::abl::test {
namespace {

using ablrunner::TCPUStaticSet;

// The tests look for this text inside the message with find instead of comparing the whole, so the
// message may say more around it.
constexpr const char* BadNameText = "Недопустимое имя объекта базы данных";

// An updater whose batch of inserts fails at its end.
class TFailingBatchEnd : public plat::TInterfaced<plat::TInterfacedObject, ISQLUpdater> {
 public:
  explicit TFailingBatchEnd(ISQLUpdater* inner) : Inner(inner) {}
  // A counted reference: CreateUpdater overwrites the caller's pointer with this wrapper, so this
  // field is what keeps the wrapped updater alive.
  TComPtr<ISQLUpdater> Inner;

  AnsiString GetSQL() override { return Inner->GetSQL(); }
  void SetSQL(const AnsiString& sql) override { Inner->SetSQL(sql); }
  plat::TParam* AddParam(const AnsiString& name, Integer dataType) override { return Inner->AddParam(name, dataType); }
  void SetParamData(plat::TParam* param, const void* data) override { Inner->SetParamData(param, data); }
  void SetParamBlob(plat::TParam* param, const void* data, Integer size) override {
    Inner->SetParamBlob(param, data, size);
  }
  void Execute() override { Inner->Execute(); }
  void BeginUpdates() override { Inner->BeginUpdates(); }
  // The inner batch ends first with the flag it was given, and only then does the error rise. The
  // caller therefore sees a failure after the inner updater has finished its work, and must undo
  // it by other means than this batch.
  void EndUpdates(WordBool commit) override {
    Inner->EndUpdates(commit);
    // rfind with position 0 can match only at the very start, so this is a case-sensitive "starts
    // with insert". A batch of any other statement ends normally.
    if (Inner->GetSQL().rfind("insert", 0) == 0) plat::DatabaseError("batch end refused");
  }
};

// Passes everything to the SQLite adapter and records the calls that name
// database objects; DeleteObject fails when told to, and stored procedures
// (SQLite has none) report the parameters they got and change them.
class TRecordingConnection : public plat::TInterfaced<plat::TInterfacedObject, IQueryManager> {
 public:
  explicit TRecordingConnection(IQueryManager* inner) : Inner(inner) {}
  // Borrowed and not counted, unlike the pointer in the updater above: whoever owns the SQLite
  // adapter has to keep it alive for as long as the recorder is called.
  IQueryManager* Inner = nullptr;
  // One text per noted call, in order: the method's name and, for most of them, the main argument.
  // Tests compare the whole vector, so noting one more method changes what they must expect.
  std::vector<std::string> Calls;
  bool FailDelete = false;
  bool EverythingExists = false;  // ObjectExists says yes to every name
  bool FailBatchEnd = false;      // the end of a batch of inserts raises
  // The arguments as the last procedure call received them, kept before ExecStoredProc replaces
  // them with its answers.
  plat::TVariant ProcParams;
  std::function<void(const std::string&)> OnCall;  // sees each recorded call

  // Methods note a call before they pass it on, so a call that then fails is still in Calls, and
  // OnCall acts before the database has seen anything of it.
  void Note(const std::string& call) {
    Calls.push_back(call);
    if (OnCall) OnCall(call);
  }

  Integer GenerateKey(const AnsiString& ident, Integer delta) override {
    Note("GenerateKey " + ident);
    return Inner->GenerateKey(ident, delta);
  }
  WordBool ObjectExists(const AnsiString& name, Integer type) override {
    Note("ObjectExists " + name);
    // With EverythingExists set the inner adapter is not asked at all, so even a name SQLite has
    // never seen counts as taken.
    return EverythingExists || Inner->ObjectExists(name, type);
  }
  WordBool GetObjectList(const AnsiString& name, Integer type, IAnsiStrings* list) override {
    return Inner->GetObjectList(name, type, list);
  }
  WordBool DeleteObject(const AnsiString& name, Integer type) override {
    Note("DeleteObject " + name);
    // Raised after the call is noted and before it is forwarded, so the object is still in the
    // database when the error reaches the caller.
    if (FailDelete) plat::DatabaseError("drop refused");
    return Inner->DeleteObject(name, type);
  }
  WordBool CreateUpdater(TComPtr<ISQLUpdater>& updater) override {
    const WordBool made = Inner->CreateUpdater(updater);
    // The wrapper is built, and takes its own reference, before the assignment lets go of the
    // caller's one. The null check keeps a failed creation from being wrapped.
    if (FailBatchEnd && updater) updater = TComPtr<ISQLUpdater>(new TFailingBatchEnd(updater.Get()));
    return made;
  }
  WordBool CreateQueryObject(TComPtr<IQueryObject>& query) override {
    Note("CreateQueryObject");
    return Inner->CreateQueryObject(query);
  }
  void CheckStructure(plat::IStream* info) override {
    Note("CheckStructure");
    Inner->CheckStructure(info);
  }
  // Stands in for a procedure with output parameters. In an array, a text at index i becomes "out"
  // plus i and anything else becomes i * 10, so ("x", 7, "y") comes back as ("out0", 10, "out2").
  // A value that is no array comes back as 99. The differing answers let a test tell which
  // argument was written back where.
  WordBool ExecStoredProc(const AnsiString& name, plat::TVariant& params) override {
    Note("ExecStoredProc " + name);
    ProcParams = params;
    if (params.IsArray()) {
      // The bound is inclusive. An empty array has the high bound -1, so the loop does not run and
      // the array goes back empty.
      for (Integer i = 0; i <= plat::VarArrayHighBound(params, 1); ++i) {
        const bool text = plat::VarArrayGet(params, {i}).VarType() == plat::varString;
        plat::VarArrayPut(params, text ? plat::TVariant(AnsiString("out") + plat::IntToStr(i)) : plat::TVariant(i * 10), {i});
      }
    } else {
      params = plat::TVariant(static_cast<plat::Int64>(99));
    }
    return plat::WordTrue;
  }
  WordBool GetConnected() override { return Inner->GetConnected(); }
  // Forwarded without a note, so a test that wants to know whether a script switched the
  // connection off has to ask GetConnected; Calls will not show it.
  void SetConnected(WordBool value) override { Inner->SetConnected(value); }
  AnsiString GetDBParams(const AnsiString& ident) override { return Inner->GetDBParams(ident); }
  void SetDBParams(const AnsiString& ident, const AnsiString& value) override {
    // Only the parameter's name is recorded, so setting the same parameter to two different values
    // leaves two equal entries.
    Note("SetDBParams " + ident);
    Inner->SetDBParams(ident, value);
  }
  void DisableMonitor() override {}
  void EnableMonitor() override {}
  Integer GetMaxUserCount() override { return Inner->GetMaxUserCount(); }
  void SetMaxUserCount(Integer value) override { Inner->SetMaxUserCount(value); }
  void ReserveKeys(const AnsiString& ident, Integer delta) override {
    Note("ReserveKeys " + ident);
    Inner->ReserveKeys(ident, delta);
  }
  Integer GetUserCount() override { return Inner->GetUserCount(); }
  WordBool RenameField(const AnsiString& table, const AnsiString& oldName, const AnsiString& newName) override {
    Note("RenameField " + table);
    return Inner->RenameField(table, oldName, newName);
  }
  WordBool ResetSequence(const AnsiString& ident, Integer value) override {
    Note("ResetSequence " + ident);
    return Inner->ResetSequence(ident, value);
  }
  void CreateIndex(const AnsiString& index, const AnsiString& table, const AnsiString& fields) override {
    // The field list is recorded in the form the adapter receives it, which is how a test can see
    // what became of the script's own spelling.
    Note("CreateIndex " + index + " (" + fields + ")");
    Inner->CreateIndex(index, table, fields);
  }
  void Synchronize(const char*, const char*, Integer, Integer, WordBool) override {}
  WordBool SynchActive() override { return 0; }
  Integer GetOptions() override { return Inner->GetOptions(); }
};

// GoogleTest builds a new fixture for each test, so each one starts with its own folder, its own
// database file and an empty table T. Scripts reach the database through Session, while Data(),
// Count() and Column() look at the same connection from outside to check what the scripts left
// behind.
class ConnectionsTest : public ::testing::Test {
 protected:
  ConnectionsTest() {
    Session.Host.Context().OpenDatabase(Folder.File("data.db"));
    Data()->ExecQuery("create table T (KOD integer, NAME varchar(20))");
  }
  static TLibOptions Options() { return TLibOptions(); }

  // The manager is asked for on each call and not kept, because a test may renew the connection,
  // after which an earlier pointer would lead to a manager that is gone.
  TQueryManager* Data() {
    TQueryManager* queryManager = nullptr;
    Session.Host.Context().CheckQueryManager(0, queryManager);
    return queryManager;
  }
  // Puts the recording adapter in front of SQLite on connection 0.
  TRecordingConnection& Record() {
    // The recorder is put in place once. Later calls return the same object with its flags and
    // Calls as they were, so a test can set a flag through Record() at any point.
    if (!Recorder) {
      Recorder = TComPtr<TRecordingConnection>(new TRecordingConnection(Session.Host.Context().Database()));
      Session.Host.Context().SetConnection(0, Recorder.Get());
    }
    return *Recorder.Get();
  }
  // Reads the first field of the first row. The -1 for a query that gives no data set cannot be
  // mistaken for a real count, not even for zero.
  plat::Int64 Count(const AnsiString& sql) {
    const plat::TOwned<plat::TDataSet> rows(Data()->OpenQuery(sql));
    return rows ? rows->Fields()->Fields(0)->AsLargeInt() : -1;
  }
  // Collects the first field of each row as text, so integers compare as "1", "2". A query without
  // a data set gives an empty vector, just like one without rows.
  std::vector<std::string> Column(const AnsiString& sql) {
    std::vector<std::string> values;
    const plat::TOwned<plat::TDataSet> rows(Data()->OpenQuery(sql));
    for (; rows && !rows->Eof(); rows->Next()) values.push_back(rows->Fields()->Fields(0)->AsString());
    return values;
  }

  // Runs body with "с" the main connection, "т" its transaction, "д" the
  // data object Table, "имя" the text name and "л" a list; the text result.
  static AnsiString Program(const AnsiString& body) {
    // The variable т is taken from с before the body starts, so a body that assigns another
    // connection to с still has the main connection's transaction in т. A body that never sets
    // Итог gives empty text, which is why some cases expect "".
    return "Итог(д: Данные; имя: строка): строка;\r\nпеременные с: Подключение; т: Транзакция; л: Список; в: Данные;"
           " к: целое; s1, s2: строка;\r\nначало\r\nс := ОсновноеПодключение; т := с.Транзакция;\r\n" +
           body + "\r\nконец";
  }
  // Each call is a run of its own on the same session: script variables start anew, while whatever
  // lives on the connection or in the database carries over to the next call.
  AnsiString Run(const AnsiString& body, const AnsiString& name = AnsiString()) {
    return Session.RunText(Program(body), Table.get(), name);
  }
  // The run's answer, or "error" when the script's error ended the run.
  AnsiString RunOrError(const AnsiString& body) {
    try {
      return Run(body);
    } catch (const plat::Exception&) {
      return "error";
    }
  }
  // Runs body; when the recorder sees the call named, the run is told to
  // stop, as the session stops it from outside.
  void RunStoppedAt(const AnsiString& body, const std::string& call) {
    // Compiled and run in two steps, since the hook below needs the processor to exist before the
    // run begins.
    Session.Compile(Program(body));
    TProcessor processor;
    Record().OnCall = [&processor, call](const std::string& seen) {
      // The flag is set while the recorder is still noting the call, so that call goes on to
      // SQLite and takes effect; the run can only notice the stop afterwards.
      if (seen == call) processor.Stop.store(true);
    };
    Session.Run(processor, nullptr, [this](TProcessor& p) { p.SetMainPtrParam(0, Table.get()); });
    // The hook refers to the local processor, so it has to go before that processor leaves scope;
    // Recorder itself lives on in the fixture.
    Recorder->OnCall = nullptr;
  }
  // Runs body with "п" connection 2, which the recorder serves.
  AnsiString RunOnConnection2(const AnsiString& body) {
    // The script's connection parameter is handed the bare number 2 in the shape of a pointer.
    // There is no object behind it, so the value must not be dereferenced.
    Session.Host.Context().SetConnection(2, &Record());
    return Session.RunText("Итог(п: Подключение; имя: строка): строка;\r\nначало\r\n" + body + "\r\nконец",
                           reinterpret_cast<plat::TObject*>(static_cast<plat::NativeInt>(2)), AnsiString());
  }
  AnsiString ErrorOf(const AnsiString& body, const AnsiString& name = AnsiString()) {
    // The qualification is needed: a plain ErrorOf would find this member and not the free
    // function. A run without an error yields "(no error)", the text the tests compare with.
    return test::ErrorOf([&] { Run(body, name); });
  }
  // Table gets the fields KOD (integer) and NAME and the rows given.
  void FillTable(const std::vector<std::pair<Integer, const char*>>& rows, const char* codeName = "KOD",
                 const char* textName = "NAME") {
    // Both fields are added before Open, and the rows below fill them by position: 0 is the code
    // and 1 is the text, whatever names the caller chose.
    AddTableField<ablrunner::TABLInt32Field>(Table.get(), codeName);
    AddTableField<ablrunner::TABLStringField>(Table.get(), textName, 20);
    Table->Open();
    for (const auto& [code, name] : rows) {
      Table->Append();
      Table->Fields()->Fields(0)->SetAsInteger(code);
      Table->Fields()->Fields(1)->SetAsString(name);
      Table->Post();
    }
    // Lending makes the object known to the registry that script references go through; the
    // fixture's owning pointer still destroys it.
    Registry().Lend(Table.get());
  }
  TABLObjectRegistry& Registry() { return *Session.Host.Context().ObjectRegistry(); }

  // Members are destroyed in reverse order, so the folder declared first goes last, after the
  // session that has the database file open in it.
  qrvtest::TTempFolder Folder;
  TLibSession Session{Options()};
  // Run passes this object to each script as д, even when the body has no use for it. It stays
  // without fields or rows until a test adds them.
  plat::TOwned<TCPUStaticSet> Table{plat::Construct<TCPUStaticSet>()};
  TComPtr<TRecordingConnection> Recorder;
};

// The scripts turn т.Активна into 1 or 0, so "10" reads as active after the insert and inactive
// after the rollback. Each case that reaches the database with an insert adds one row, hence Rows
// is 1 when the work was kept and 0 when it was undone or nothing was inserted.
TEST_F(ConnectionsTest, TransactionLevelsBelongToTheRun) {
  struct TCase {
    const char* Name;
    const char* Body;
    const char* Result;  // the script's result; "error" when it ends in one
    plat::Int64 Rows;    // rows of T afterwards
  };
  const TCase cases[] = {
      {"rolled back", "т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); Итог := ЦелоеВСтроку(т.Активна);"
                      " т.Отменить; Итог := Итог + ЦелоеВСтроку(т.Активна);", "10", 0},
      {"committed", "т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); т.Подтвердить;"
                    " Итог := ЦелоеВСтроку(т.Активна);", "0", 1},
      {"nested: the inner rollback dooms the outer",
       "т.Начать; т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); т.Отменить; т.Подтвердить;", "", 0},
      {"an end without a start does nothing", "т.Подтвердить; т.Отменить; Итог := ЦелоеВСтроку(т.Активна);", "0", 0},
      {"left open at a clean end: committed", "т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)');", "", 1},
      {"left open when an error ends the run: rolled back",
       "т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); с.ВыполнитьЗапрос('no such statement');",
       "error", 0},
      {"left open when the script halts: committed",
       "т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); Итог := 'halted'; выход; Итог := 'on';",
       "halted", 1},
      {"an error the script handles is no failure of the run",
       "т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)');"
       " попытка с.ВыполнитьЗапрос('no such statement'); неудача Итог := 'handled'; конец;", "handled", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears the row a committed case leaves, so that each count speaks for its own case alone.
    Data()->ExecQuery("delete from T");
    EXPECT_ANSI_EQ(RunOrError(c.Body), c.Result);
    EXPECT_EQ(Count("select count(*) from T"), c.Rows);
    EXPECT_FALSE(Data()->InTransaction()) << "no level outlives the run";
  }
}

TEST_F(ConnectionsTest, LevelsOfARunStoppedOrNeverEndedAreRolledBack) {
  // By the time ТаблицаСуществует is called the row is inserted and the transaction open. Unlike a
  // script that halts itself, whose open level is committed, a run stopped from outside must lose
  // the row.
  RunStoppedAt("т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); к := с.ТаблицаСуществует('T');",
               "ObjectExists T");
  EXPECT_EQ(Count("select count(*) from T"), 0) << "stopped from outside";
  EXPECT_FALSE(Data()->InTransaction());

  // A processor that goes without ending its run; once more after its
  // connection got another query manager (the old one is gone then).
  for (bool renewed : {false, true}) {
    SCOPED_TRACE(renewed ? "manager renewed" : "same manager");
    {
      Session.Compile(Program("т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (2)');"));
      TProcessor processor;
      // The run is driven step by step here to leave out its ending: after ExecCode nothing has
      // closed the script's transaction, and only the processor's destruction is left to do it.
      Session.Host.Context().Bind(processor);
      processor.SetCode(Session.Compiler.Code());
      processor.InitProcess();
      processor.ExecCode();
      ASSERT_TRUE(Data()->InTransaction());
      // The manager is replaced while the processor still has a level open on it, so the
      // destructor has to cope with a level whose manager no longer exists.
      if (renewed) Session.Host.Context().RenewConnection(0);
    }
    // Read after the inner block, because the rollback comes with the processor's destruction.
    // Before that, a connection would still see its own uncommitted row.
    EXPECT_EQ(Count("select count(*) from T"), 0);
    EXPECT_FALSE(Data()->InTransaction());
  }
}

// A batch of changes the script begins and ends on a connection number: its
// end keeps the rows, a batch left open is undone whether the run ends
// cleanly or in an error, and the run log says it was undone.
TEST_F(ConnectionsTest, UpdateBatchesEndWithTheScriptOrAreUndone) {
  struct TCase {
    const char* Name;
    const char* Body;
    const char* Result;  // the script's result; "error" when it ends in one
    plat::Int64 Rows;    // rows of T afterwards
    bool Undone;         // the run log tells of a batch undone
  };
  // The digits are the results in order. In the first case "110" means the begin succeeded, the
  // end succeeded and no transaction remained. In the nested case two begins meet one end, so
  // т.Активна still gives 1 and the row is lost when the run finishes.
  const TCase cases[] = {
      {"ended by the script",
       "Итог := ЦелоеВСтроку(НачатьИзмененияДанных(0)); с.ВыполнитьЗапрос('insert into T (KOD) values (1)');"
       " Итог := Итог + ЦелоеВСтроку(ЗакончитьИзмененияДанных(0)) + ЦелоеВСтроку(т.Активна);",
       "110", 1, false},
      {"an end without a begin ends nothing", "Итог := ЦелоеВСтроку(ЗакончитьИзмененияДанных(0));", "0", 0, false},
      {"a connection without a database",
       "Итог := ЦелоеВСтроку(НачатьИзмененияДанных(9)) + ЦелоеВСтроку(НачатьИзмененияДанных(-1))"
       " + ЦелоеВСтроку(ЗакончитьИзмененияДанных(9));",
       "000", 0, false},
      {"left open at a clean end",
       "НачатьИзмененияДанных(0); с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); Итог := 'done';", "done", 0,
       true},
      {"left open when an error ends the run",
       "НачатьИзмененияДанных(0); с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); с.ВыполнитьЗапрос('no such');",
       "error", 0, true},
      {"nested: only the outer end keeps the rows",
       "НачатьИзмененияДанных(0); НачатьИзмененияДанных(0); с.ВыполнитьЗапрос('insert into T (KOD) values (1)');"
       " ЗакончитьИзмененияДанных(0); Итог := ЦелоеВСтроку(т.Активна);",
       "1", 0, true},
      // Both share one nesting: the undone batch takes the transaction
      // with it, and the log may not call that committed.
      {"left open inside the script's transaction",
       "т.Начать; НачатьИзмененияДанных(0); с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); Итог := 'done';",
       "done", 0, true},
      {"left open around the script's transaction",
       "НачатьИзмененияДанных(0); т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); Итог := 'done';",
       "done", 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Data()->ExecQuery("delete from T");
    // A new log for each case, so a line about a batch undone earlier cannot satisfy, or break,
    // the checks of the next one.
    const TLogLines log;
    EXPECT_ANSI_EQ(RunOrError(c.Body), c.Result);
    EXPECT_EQ(Count("select count(*) from T"), c.Rows);
    EXPECT_FALSE(Data()->InTransaction()) << "no batch outlives the run";
    // Compared in both directions: the line has to be there when a batch was undone and has to be
    // missing when the script closed its batch or never opened one.
    EXPECT_EQ(log.Has("update batch(es) on connection 0 open: rolled back"), c.Undone);
    EXPECT_FALSE(log.Has("committed"));
  }
  TProcessor watching;
  Session.Host.Context().Bind(watching);
  watching.Watching = true;
  for (const Integer global : {1068, 1069}) {
    // Cleared for each global, so the second cannot pass on the flag the first one left set.
    watching.WatchDisabled = false;
    watching.GetResult(global, 0, 0);
    EXPECT_TRUE(watching.WatchDisabled) << global;
  }
  EXPECT_FALSE(Data()->InTransaction()) << "a watch begins no batch";
}

// A commit the database refuses (a deferred key check fails at COMMIT):
// every level of the transaction is undone, whether the script commits it
// or the run's end does, and neither passes for a success.
TEST_F(ConnectionsTest, ACommitTheDatabaseRefusesUndoesTheWholeTransaction) {
  ASSERT_TRUE(Data()->ExecQuery("PRAGMA foreign_keys = ON"));
  ASSERT_TRUE(Data()->ExecQuery("create table P (ID integer primary key)"));
  // Being deferred, the key check waits for COMMIT. With an immediate check the insert of 7 would
  // fail by itself and the refused commit would never be reached.
  ASSERT_TRUE(Data()->ExecQuery("create table C (P integer references P (ID) deferrable initially deferred)"));
  // Opens two levels and confirms the inner one, so exactly one level is left. The next
  // confirmation, by the script or by the run's end, is the one that reaches the database and
  // meets the missing key 7.
  const AnsiString work = "т.Начать; с.ВыполнитьЗапрос('insert into T (KOD) values (1)'); т.Начать;"
                          " с.ВыполнитьЗапрос('insert into C values (7)'); т.Подтвердить;";
  const TLogLines log;
  // "refused" comes from the handler, and the 0 after it shows that the failed commit left no
  // level open for the script to close.
  EXPECT_ANSI_EQ(Run(work + " попытка т.Подтвердить; Итог := 'committed'; неудача Итог := 'refused'; конец;"
                            " Итог := Итог + ЦелоеВСтроку(т.Активна);"),
                 "refused0");
  // This has to be checked before the next run, which shares the log and is expected to write such
  // a line.
  EXPECT_FALSE(log.Has("ended with")) << "the run left nothing open";
  // The script's answer is 1 because it is worked out while the level is still open; the commit
  // that fails comes after it and shows up only in the log.
  EXPECT_ANSI_EQ(Run(work + " Итог := ЦелоеВСтроку(т.Активна);"), "1") << "left open: the run's end commits it";
  EXPECT_TRUE(log.Has("Open transaction commit failed, rolled back")) << log.Seen().size();
  EXPECT_TRUE(log.Has("ended with 1 transaction level(s) on connection 0 open: rolled back"));
  EXPECT_FALSE(log.Has("open: committed"));
  EXPECT_EQ(Count("select count(*) from T"), 0);
  EXPECT_EQ(Count("select count(*) from C"), 0);
  EXPECT_FALSE(Data()->InTransaction());
  // The same work with the key present commits both rows.
  ASSERT_TRUE(Data()->ExecQuery("insert into P values (7)"));
  // Both tables were empty after the refused commits, so the sum of 2 below means one row from T
  // and one from C.
  Run(work + " т.Подтвердить;");
  EXPECT_EQ(Count("select count(*) from T") + Count("select count(*) from C"), 2);
}

TEST_F(ConnectionsTest, MembersOnTheDatabase) {
  // The expected text in pieces: 1010 for table U but not V and field B but not C; 10 for the
  // index before and after its removal; 11 for the rename and the field's new name; then the table
  // list, T and U on separate lines; 0 for the dropped U, 1 for the active connection, and an
  // empty identifier in the brackets.
  EXPECT_ANSI_EQ(Run("с.ВыполнитьЗапрос('create table U (ID integer, A integer, B varchar(10))');"
                     " Итог := ЦелоеВСтроку(с.ТаблицаСуществует('U')) + ЦелоеВСтроку(с.ТаблицаСуществует('V'))"
                     " + ЦелоеВСтроку(с.ПолеСуществует('U', 'B')) + ЦелоеВСтроку(с.ПолеСуществует('U', 'C'));"
                     " с.СоздатьИндекс('U_A', 'U', 'A'); Итог := Итог + ЦелоеВСтроку(с.ИндексСуществует('U_A'));"
                     " с.УдалитьИндекс('U_A'); Итог := Итог + ЦелоеВСтроку(с.ИндексСуществует('U_A'));"
                     " Итог := Итог + ЦелоеВСтроку(с.ПереименоватьПоле('U', 'B', 'C'))"
                     " + ЦелоеВСтроку(с.ПолеСуществует('U', 'C'));"
                     " л := СоздатьСписок(); с.СписокТаблиц(л); Итог := Итог + ' ' + л.Текст;"
                     " с.УдалитьТаблицу('U'); Итог := Итог + ЦелоеВСтроку(с.ТаблицаСуществует('U'));"
                     " Итог := Итог + ЦелоеВСтроку(с.Активно) + '[' + с.Идентификатор + ']';"),
                 "10101011 T\r\nU01[]");
}

TEST_F(ConnectionsTest, OpenQueryAsObjectOrAsTheConnectionsOwn) {
  Data()->ExecQuery("insert into T values (1, 'a'), (2, 'b')");
  // With 1 the query comes back as an object, whose first row gives "a". With 0 the call returns
  // 0, hence the "-", and the rows are read through с.ВыборкаДанных: "b" in descending order, then
  // 1 once a second query has replaced the first.
  EXPECT_ANSI_EQ(Run("в := с.ОткрытьВыборку('select NAME from T order by KOD', 1);"
                     " Итог := в.Поле('NAME').КакСтрока;"
                     " если с.ОткрытьВыборку('select NAME from T order by KOD desc', 0) = 0 тогда Итог := Итог + '-';"
                     " Итог := Итог + с.ВыборкаДанных.Поле('NAME').КакСтрока;"
                     " с.ОткрытьВыборку('select KOD from T order by KOD', 0);"
                     " Итог := Итог + ЦелоеВСтроку(с.ВыборкаДанных.Поле('KOD').КакЦелое);"),
                 "a-b1");
  // This run opens nothing itself; it reads the query the previous run left on the connection.
  EXPECT_ANSI_EQ(Run("Итог := с.ВыборкаДанных.Поле('KOD').КакСтрока;"), "1") << "the own query outlives the run";
}

TEST_F(ConnectionsTest, CreateTableFromADataObject) {
  // "id" becomes the auto-increment column; the long name is cut to 25.
  AddTableField<ablrunner::TABLInt32Field>(Table.get(), "id");
  // The first 25 characters end just before "_xyz", which gives the column name the select below
  // uses.
  AddTableField<ablrunner::TABLStringField>(Table.get(), "Name_of_thirty_characters_xyz", 20);
  Table->Open();
  for (const char* name : {"a", "b", "c"}) {
    Table->Append();
    // Only the text field is filled. The id is left unset in all three rows, so the numbers found
    // later can come only from the database.
    Table->Fields()->Fields(1)->SetAsString(name);
    Table->Post();
  }
  Registry().Lend(Table.get());
  Run("с.СоздатьТаблицу('N', д);");
  EXPECT_EQ(Column("select Name_of_thirty_characters from N order by id"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Column("select id from N order by id"), (std::vector<std::string>{"1", "2", "3"}))
      << "the auto-increment column numbers the rows";
}

// A progress object the script passes advances once per row copied; an
// object of another kind is refused.
TEST_F(ConnectionsTest, CreateTableAdvancesTheProgressGiven) {
  // Counts the steps; the session's progress process lives in the script
  // module, which this test program does not link.
  class TStepCounter : public plat::TInterfaced<TBorrowedNodes, IThreadProcess> {
   public:
    Integer Steps = 0;
    void AddState(const AnsiString&) override {}
    void GotoState(Integer) override {}
    void InitIndicator(Integer) override {}
    void DoneIndicator() override {}
    // Adds up the step sizes and not the calls, so the total matches the number of rows only if
    // the steps amount to one for each row.
    void StepIndicator(Integer step) override { Steps += step; }
    Integer GetStatus() override { return 0; }
    void SetLabelText(const AnsiString&) override {}
  };
  FillTable({{1, "a"}, {2, "b"}, {3, "c"}});
  TStepCounter progress;
  Registry().Lend(&progress);
  // Run has no place for a progress object, so this program declares its own second object
  // parameter, р, and fills both by position.
  const auto run = [&](plat::TObject* process) {
    return Session.RunText("Итог(д: Данные; р: объект): строка;\r\nпеременные с: Подключение;\r\nначало\r\n"
                           "с := ОсновноеПодключение; с.СоздатьТаблицу('N', д, р);\r\nконец",
                           [&](TProcessor& p) {
                             p.SetMainPtrParam(0, Table.get());
                             p.SetMainPtrParam(1, process);
                           });
  };
  run(&progress);
  EXPECT_EQ(progress.Steps, 3);
  EXPECT_EQ(Count("select count(*) from N"), 3);
  // Table is lent to the registry and passes as a data object elsewhere, so what is refused here
  // is its kind and not an unknown reference.
  EXPECT_ANSI_EQ(test::ErrorOf([&] { run(Table.get()); }), "Недопустимая ссылка на объект");
}

TEST_F(ConnectionsTest, CreateTableRefusesColumnsThatMeetAfterTheCut) {
  // Both names have 27 characters and differ only in the last one. Cut to 25 they both become
  // "Column_name_of_25_letters", which one table cannot hold twice.
  AddTableField<ablrunner::TABLInt32Field>(Table.get(), "Column_name_of_25_letters_1");
  AddTableField<ablrunner::TABLInt32Field>(Table.get(), "Column_name_of_25_letters_2");
  Table->Open();
  Registry().Lend(Table.get());
  Record();
  EXPECT_NE(ErrorOf("с.СоздатьТаблицу('N', д);").find("Column_name_of_25_letters"), AnsiString::npos);
  EXPECT_EQ(Recorder->Calls, std::vector<std::string>{}) << "nothing reached the database";
}

TEST_F(ConnectionsTest, AStopWhileATableIsMadeLeavesNoTable) {
  FillTable({{1, "a"}, {2, "b"}});
  // The stop is set before CheckStructure is passed on, so the adapter still does its part for N.
  // That the list holds only T afterwards shows that this work was undone.
  RunStoppedAt("с.СоздатьТаблицу('N', д);", "CheckStructure");
  EXPECT_EQ(Column("select name from sqlite_master where type = 'table'"), std::vector<std::string>{"T"});
  EXPECT_FALSE(Data()->InTransaction());
}

TEST_F(ConnectionsTest, IndexFieldsReachTheDatabaseTrimmed) {
  // U is made before the recorder is in place, so the only entry in Calls is the index itself.
  Run("с.ВыполнитьЗапрос('create table U (A integer, B integer)');");
  Record();
  Run("с.СоздатьИндекс('U_AB', 'U', ' A , B ');");
  // The script's ' A , B ' arrives as "A;B": the blanks around the names are gone and the comma
  // has become a semicolon.
  EXPECT_EQ(Recorder->Calls, std::vector<std::string>{"CreateIndex U_AB (A;B)"});
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(с.ИндексСуществует('U_AB'));"), "1");
}

TEST_F(ConnectionsTest, ARenameOntoItselfGivesUpWhenNoSpareNameIsFree) {
  Data()->ExecQuery("insert into T values (1, 'a')");
  // Renaming a table onto itself needs a spare name for the time between. With every name reported
  // as taken the search has to end in an error, and T has to keep its row.
  Record().EverythingExists = true;
  EXPECT_NE(ErrorOf("с.ПереименоватьТаблицу('T', 'T');").find("Нет свободного имени"), AnsiString::npos);
  EXPECT_EQ(Column("select NAME from T"), std::vector<std::string>{"a"});
}

TEST_F(ConnectionsTest, AFailedEndOfTheRowBatchIsReportedAndLeavesNoTable) {
  FillTable({{1, "a"}});
  Record().FailBatchEnd = true;
  // The comparison is exact: undoing the table must not replace the error that caused it.
  EXPECT_ANSI_EQ(ErrorOf("с.СоздатьТаблицу('N', д);"), "batch end refused");
  EXPECT_EQ(Column("select name from sqlite_master where type = 'table'"), std::vector<std::string>{"T"});
  EXPECT_FALSE(Data()->InTransaction());
}

TEST_F(ConnectionsTest, AnErrorMidwayLeavesNoRows) {
  // A unique index makes the third row fail; the first two go with it.
  Data()->ExecQuery("create table N (KOD integer, NAME varchar(20))");
  Data()->ExecQuery("create unique index N_KOD on N (KOD)");
  FillTable({{1, "a"}, {2, "b"}, {2, "dup"}, {3, "c"}});
  EXPECT_NE(ErrorOf("с.СоздатьТаблицу('N', д);"), "(no error)");
  // N existed before the script ran, so undoing the copy must leave the table in place and empty,
  // not holding the two rows that went in before the duplicate.
  EXPECT_EQ(Count("select count(*) from N"), 0);
  EXPECT_FALSE(Data()->InTransaction());
}

TEST_F(ConnectionsTest, RenameTable) {
  Data()->ExecQuery("insert into T values (1, 'a'), (2, 'b')");
  struct TCase {
    const char* Name;
    const char* Body;
    const char* Table;
    const char* Select;
  };
  // The cases form a chain and cannot be reordered or run alone: T becomes T2, T2 is renamed onto
  // itself, then goes back to T with its columns now called NAME and CODE. The last case relies on
  // that state and shows that a missing source table changes nothing and raises no error.
  const TCase cases[] = {
      {"to a new name, a field renamed", "с.ПереименоватьТаблицу('T', 'T2', 'NAME=TITLE');", "T2",
       "select TITLE from T2 order by KOD"},
      {"onto itself", "с.ПереименоватьТаблицу('T2', 'T2');", "T2", "select TITLE from T2 order by KOD"},
      {"back, both fields renamed", "с.ПереименоватьТаблицу('T2', 'T', 'TITLE=NAME,KOD=CODE');", "T",
       "select NAME from T order by CODE"},
      {"a table that does not exist", "с.ПереименоватьТаблицу('NONE', 'T3');", "T", "select NAME from T order by CODE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(c.Body);
    EXPECT_EQ(Column(c.Select), (std::vector<std::string>{"a", "b"}));
    // The full list of tables is compared, so a spare table or a copy left over from the move
    // fails the case too.
    EXPECT_EQ(Column("select name from sqlite_master where type = 'table' order by name"),
              std::vector<std::string>{c.Table});
  }
}

TEST_F(ConnectionsTest, RenameTableKeepsTheOldOneWhenTheDropFails) {
  Data()->ExecQuery("insert into T values (1, 'a'), (2, 'b')");
  // The refused drop comes when the rows are already copied to T2, the moment at which both tables
  // exist; undoing it must bring back a database with T alone.
  Record().FailDelete = true;
  EXPECT_ANSI_EQ(ErrorOf("с.ПереименоватьТаблицу('T', 'T2');"), "drop refused");
  EXPECT_EQ(Column("select NAME from T order by KOD"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Column("select name from sqlite_master where type = 'table'"), std::vector<std::string>{"T"})
      << "the copy went with the transaction";
}

TEST_F(ConnectionsTest, HostileNamesAreRefusedBeforeAnySQL) {
  Record();
  // Each call takes the name from a variable filled at run time, so the compiler never sees it and
  // the check has to happen when the member is called.
  const char* members[] = {"к := с.ТаблицаСуществует(s1);", "к := с.ПолеСуществует('T', s1);",
                           "с.УдалитьТаблицу(s1);", "к := с.УникальноеЗначение(s1);", "с.СоздатьИндекс('I', 'T', s1);",
                           "с.ПереименоватьТаблицу('T', s1);", "к := с.ВыполнитьПроцедуру(s1);",
                           "к := с.ПереименоватьПоле('T', 'KOD', s1);", "с.УстановитьГенератор(1, s1);",
                           "с.УвеличитьБазуГенерации(1, s1);"};
  // A statement separator, a quote, a blank, letters outside the Latin alphabet and an empty name:
  // each is tried with each member, which makes 50 pairs.
  for (const char* name : {"x; drop table T", "a'b", "a b", "Таблица", ""}) {
    for (const char* member : members) {
      SCOPED_TRACE(std::string(member) + " " + name);
      Recorder->Calls.clear();
      EXPECT_NE(ErrorOf(AnsiString("s1 := имя; ") + member, name).find(BadNameText),
                AnsiString::npos);
      // Not even a question whether the object exists may have been asked: the name is refused
      // before the adapter hears of it.
      EXPECT_EQ(Recorder->Calls, std::vector<std::string>{});
    }
  }
  EXPECT_TRUE(Data()->ObjectExists("T", 0));
}

// Names of a table made or moved are checked before any table is made or
// dropped: the new table's name and the new names of its columns.
TEST_F(ConnectionsTest, HostileNamesOfTablesMadeAndMoved) {
  FillTable({{1, "a"}});
  Record();
  for (const char* name : {"x; drop table T", "a'b", "a b", "Таблица"}) {
    // The first call gives the hostile text as the table's own name. The second hides it on the
    // right side of a NAME=... pair, where it would become a column's new name.
    const struct {
      const char* Body;
      AnsiString Name;
    } calls[] = {{"с.СоздатьТаблицу(имя, д);", name},
                 {"с.ПереименоватьТаблицу('T', 'T2', имя);", AnsiString("\"NAME=") + name + "\""}};
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(call.Body) + " " + name);
      Recorder->Calls.clear();
      EXPECT_NE(ErrorOf(call.Body, call.Name).find(BadNameText), AnsiString::npos);
      // Looking is allowed here, unlike in the test above: asking whether an object exists and
      // creating a query object. A noted call that makes, drops or changes something fails the
      // check.
      for (const std::string& seen : Recorder->Calls)
        EXPECT_TRUE(seen.rfind("ObjectExists", 0) == 0 || seen == "CreateQueryObject") << seen;
    }
  }
  EXPECT_EQ(Column("select name from sqlite_master where type = 'table'"), std::vector<std::string>{"T"});
}

TEST_F(ConnectionsTest, StoredProceduresPackTheirArgumentsAndWriteThemBack) {
  Record();
  // "199" is the procedure's result 1 followed by к, which went in as 5 and came back as 99.
  EXPECT_ANSI_EQ(Run("к := 5; Итог := ЦелоеВСтроку(с.ВыполнитьПроцедуру('P1', к)) + ЦелоеВСтроку(к);"), "199");
  EXPECT_FALSE(Recorder->ProcParams.IsArray()) << "one argument travels alone";
  EXPECT_EQ(Recorder->ProcParams.AsInt64(), 5);

  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(с.ВыполнитьПроцедуру('P0'));"), "1");
  ASSERT_TRUE(Recorder->ProcParams.IsArray()) << "none: an empty array";
  EXPECT_EQ(plat::VarArrayHighBound(Recorder->ProcParams, 1), -1);

  // Each variable gets the answer for its own place: s1 is "out0", s2 is "out2" and к, at index 1,
  // is 10, which joined as s1, s2, к reads "out0out210".
  EXPECT_ANSI_EQ(Run("s1 := 'x'; s2 := 'y'; к := 7; с.ВыполнитьПроцедуру('P2', s1, к, s2); Итог := s1 + s2 + ЦелоеВСтроку(к);"), "out0out210");
  ASSERT_TRUE(Recorder->ProcParams.IsArray());
  EXPECT_ANSI_EQ(plat::VarArrayGet(Recorder->ProcParams, {0}).AsString(), "x");
  EXPECT_EQ(plat::VarArrayGet(Recorder->ProcParams, {1}).AsInt64(), 7);
  EXPECT_ANSI_EQ(plat::VarArrayGet(Recorder->ProcParams, {2}).AsString(), "y");

  // An object goes as 0, and no number coming back replaces it.
  EXPECT_ANSI_EQ(Run("л := СоздатьСписок(); л.Текст := 'z'; к := 7; с.ВыполнитьПроцедуру('P3', к, л);"
                     " Итог := ЦелоеВСтроку(к) + л.Текст;"),
                 "0z");
  ASSERT_TRUE(Recorder->ProcParams.IsArray());
  // Index 1 is the list. The recorder answered 10 for it, which the script must drop, since
  // л.Текст still reads "z"; к at index 0 came back as 0 * 10.
  EXPECT_EQ(plat::VarArrayGet(Recorder->ProcParams, {1}).AsInt64(), 0);
}

TEST_F(ConnectionsTest, ParametersSecretsAndSharedConnections) {
  // The plain pointer is kept to fill Params through the fake's own type, while the counted one
  // beside it holds the object.
  auto* configurator = new qrvtest::TFakeConfigurator();
  TComPtr<IConfigurator> held(configurator);
  configurator->Params[{0, "Server"}] = "db1";
  // Stored under -1 and not under connection 0, yet the script reads it through connection 0, so a
  // parameter missing there falls back to the general ones.
  configurator->Params[{-1, "Language"}] = "ru";
  configurator->Params[{0, "Password"}] = "hunter2";
  auto& project = *static_cast<qrvtest::TFakeProjectManager*>(Session.Host.Session().Project.Get());
  project.Interfaces[IConfigurator::IID] = TComPtr<plat::IInterface>(held.Get());
  // Nothing stands between the last two slashes: the third parameter is set above, but a script
  // gets empty text for it.
  EXPECT_ANSI_EQ(Run("Итог := с.Параметр('Server') + '/' + с.Параметр('Language') + '/' + с.Параметр('Password') + '/';"),
                 "db1/ru//");

  Record();
  Session.Host.Session().ConfigEnabled = false;
  EXPECT_NE(ErrorOf("с.Параметр('SQLLog') := 'FULL';"), "(no error)");
  EXPECT_NE(ErrorOf("с.Активно := 0;"), "(no error)");
  EXPECT_NE(test::ErrorOf([&] { RunOnConnection2("п.Параметр('SQLLog') := 'FULL';"); }), "(no error)")
      << "a connection of the data server beside the main ones";
  // Neither refused parameter change reached the adapter. The refused switch-off would not show
  // here, since SetConnected is not noted, so the next check asks the connection itself.
  EXPECT_EQ(Recorder->Calls, std::vector<std::string>{});
  EXPECT_TRUE(Data()->GetConnected());
  Session.Host.Session().ConfigEnabled = true;
  Run("с.Параметр('SQLLog') := 'NONE';");
  RunOnConnection2("п.Параметр('SQLLog') := 'NONE';");
  // One entry from each connection: the same recorder serves both 0 and 2.
  EXPECT_EQ(Recorder->Calls, (std::vector<std::string>{"SetDBParams SQLLog", "SetDBParams SQLLog"}));
}

// A data server that keeps the lines each new connection was given.
class TLineKeepingDataServer : public qrvtest::TFakeDataServer {
 public:
  std::vector<std::string> Lines;
  Integer AddServer(const AnsiString& dataBase, IAnsiStrings* params) override {
    // A script may pass no list at all, which arrives as a null pointer. Lines from all calls
    // gather in one vector, as nothing clears it.
    for (Integer i = 0; params && i < params->Get_Count(); ++i) Lines.push_back(params->Get_Item(i));
    return TFakeDataServer::AddServer(dataBase, params);
  }
};

TEST_F(ConnectionsTest, GlobalsOfConnectionsWithAndWithoutTheDataServer) {
  // The same script runs once without a data server and once with one. The second argument 0 of
  // НомерПодключения asks for -1 when nothing is found, where 1, used further down, makes that an
  // error.
  const AnsiString numbers =
      "к := НомерПодключения('Склад', 0); Итог := ЦелоеВСтроку(к) + ',' + ЦелоеВСтроку(ЧислоПодключений) + ',';"
      " л := СоздатьСписок('DRIVER NAME=SQLite;Password=hunter2', ';'); с := СоздатьПодключение('Склад', л);"
      " Итог := Итог + '[' + с.Идентификатор + '],' + ЦелоеВСтроку(НомерПодключения('Склад', 0)) + ','"
      " + ЦелоеВСтроку(ЧислоПодключений);";
  EXPECT_ANSI_EQ(Run(numbers), "-1,0,[],-1,0") << "no data server: the fallbacks, no error";

  TComPtr<TLineKeepingDataServer> server(new TLineKeepingDataServer());
  // The null entry counts as an existing connection, so the script sees one connection before it
  // adds its own and gives the new one number 1.
  server->Servers[0] = nullptr;
  server->Params[0]["Name"] = "Основное";
  auto& project = *static_cast<qrvtest::TFakeProjectManager*>(Session.Host.Session().Project.Get());
  project.Interfaces[IDataServer::IID] = TComPtr<plat::IInterface>(server.Get());
  // The data server names a new connection by its number unless the
  // parameters name it: the script's identifier is the database's, not the
  // connection's.
  EXPECT_ANSI_EQ(Run(numbers), "-1,1,[Connection No# 1],-1,2");
  // Checked before the next run, whose own parameter line would be added to the same vector.
  EXPECT_EQ(server->Lines, (std::vector<std::string>{"DRIVER NAME=SQLite", "Password=hunter2"}));
  // 'Касса' becomes connection 2 under the name 'Склад', which 'склад' then finds. Creating for
  // the database 'Склад' again returns the earlier connection 1, so the total is 3 and not 4.
  EXPECT_ANSI_EQ(Run("л := СоздатьСписок('Connection Name=Склад', ';'); с := СоздатьПодключение('Касса', л);"
                     " Итог := ЦелоеВСтроку(НомерПодключения('склад', 1)) + ',';"
                     " с := СоздатьПодключение('Склад', нуль); Итог := Итог + с.Идентификатор + ','"
                     " + ЦелоеВСтроку(ЧислоПодключений);"),
                 "2,Connection No# 1,3")
      << "a named connection is found whatever the case; the same database again is re-pointed";
  EXPECT_ANSI_EQ(ErrorOf("к := НомерПодключения('Нет такого', 1);"),
                 "Подключение с идентификатором \"Нет такого\" не найдено");
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(НомерПодключения('Основное', 1));"), "0");

  Session.Host.Session().ConfigEnabled = false;
  const AnsiString refused = ErrorOf("с := СоздатьПодключение('Касса', л);");
  EXPECT_NE(refused, "(no error)") << "a connection of every session needs the right to change them";
  // The message must not reveal which database the script asked for.
  EXPECT_EQ(refused.find("Касса"), AnsiString::npos);
  // Connections 0, 1 and 2 from the runs above; the refused call added none.
  EXPECT_EQ(server->Servers.size(), 3u);
}

// No module of the system offers SQL data objects to scripts.
TEST_F(ConnectionsTest, ProceduresOfTheAbsentSQLObjectProviderGiveNothing) {
  // Each kind of call has its own way of giving nothing: the procedures simply return, the text is
  // empty, the existence check gives 0 and the three creating functions give null. Together that
  // reads "[]0 нет".
  EXPECT_ANSI_EQ(Run("ОткрытьТранзакцию; ЗакрытьТранзакцию; ОтменитьТранзакцию; ДобавитьДанныеВТаблицу(д, нуль);"
                     " Итог := '[' + БазаДанныхПроекта(0) + ']' + ЦелоеВСтроку(ПодключениеСуществует('Склад'));"
                     " если (СоздатьВыборку('select 1') = нуль) И (СоздатьТаблицу('T') = нуль)"
                     " И (СоздатьПроцедуру('P') = нуль) тогда Итог := Итог + ' нет';"),
                 "[]0 нет");
}

TEST_F(ConnectionsTest, KeyGeneratorsAndStatementsOfTheSessionsDatabase) {
  // Two requests for one generator give consecutive keys, and connection 9, which has no database,
  // gives 0 without an error.
  EXPECT_ANSI_EQ(Run("ВыполнитьЗапрос('insert into T (KOD) values (7)');"
                     " Итог := ЦелоеВСтроку(УникальноеЗначение(0, 'GEN_T')) + ','"
                     " + ЦелоеВСтроку(УникальноеЗначение(0, 'GEN_T')) + ',' + ЦелоеВСтроку(УникальноеЗначение(9, 'GEN_T'));"),
                 "101,102,0")
      << "the adapter's keys start above its reserve";
  EXPECT_EQ(Count("select count(*) from T where KOD = 7"), 1);
  EXPECT_NE(ErrorOf("к := УникальноеЗначение(0, 'GEN; drop table T');").find(BadNameText), AnsiString::npos);
  // Still the one row: the refused generator name neither dropped T nor touched its contents.
  EXPECT_EQ(Count("select count(*) from T"), 1);
  EXPECT_NE(ErrorOf("ВыполнитьЗапрос('select * from НетТакой');"), "(no error)") << "SQL errors reach the script";

  // A session of its own that never opened a database; the fixture's session has one and could not
  // show this case.
  TLibSession bare;
  EXPECT_ANSI_EQ(test::ErrorOf([&] {
                   bare.RunText("Итог: строка; начало ВыполнитьЗапрос('delete from T'); Итог := 'ran'; конец",
                                std::function<void(TProcessor&)>());
                 }),
                 "Нет подключения к базе данных для выполнения запроса")
      << "a statement with nowhere to run is an error, not a silent success";
}

}  // namespace
}  // namespace qrv::abl::test
