// The base adapter on its own, through a fake dialect whose connections and
// queries only count what is done to them: parameters, identifiers, the
// pool with its idle ticks driven by the test, DDL texts, and the SQL day
// file against a layout written out by hand.
#include "ArrayDataSet.h"
#include "Bounded.h"
#include "DataBaseAdapter.h"
#include "DateTime.h"
#include "Files.h"
#include "Library.h"
#include "SQLLogFile.h"
#include "SQLMarkers.h"
#include "Streams.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace dbgate {
namespace {

using plat::TCustomConnection;
using plat::TDataSet;

// Drives the base adapter through a fake dialect and checks its parameters, pool, statement texts
// and SQL day file. A query takes its connection from the pool on the thread that creates it and
// its destructor gives it back, so the life of a query pointer is what locks and frees a pool
// entry. Pool tests call FlushConnections themselves for each idle tick, and the date comes from
// Day instead of the clock. The log hook and the count of live connections are shared by the whole
// process.
class TFakeConnection : public TCustomConnection {
 public:
  TFakeConnection() { ++Alive; }
  ~TFakeConnection() override { --Alive; }
  // A test sets this to pretend a transaction is open; the adapter's RollbackConnection clears it.
  bool InTx = false;
  // Counts over all adapters in the process, so a test compares it with a value taken earlier
  // rather than with a fixed number. Atomic because helper threads create connections too.
  static inline std::atomic<int> Alive{0};

 protected:
  void DoConnect() override { FOpen = true; }
  void DoDisconnect() override { FOpen = false; }
  bool GetConnected() const override { return FOpen; }

 private:
  bool FOpen = false;
};

class TFakeAdapter;

class TFakeQuery : public plat::TArrayDataSet {
 public:
  TFakeQuery(TFakeAdapter* adapter, TCustomConnection* connection) : Adapter(adapter), Connection(connection) {}
  // Defined below TFakeAdapter, because the body calls into a class that is only declared at this
  // point.
  ~TFakeQuery() override;
  // A plain pointer used by the destructor, so the adapter must outlive the query. Tests get this
  // by declaring the adapter first: locals are destroyed in reverse order.
  TFakeAdapter* Adapter = nullptr;
  TCustomConnection* Connection = nullptr;
  AnsiString SQL;
};

class TFakeAdapter : public TDataBaseAdapter {
 public:
  std::vector<AnsiString> Executed;
  int Rollbacks = 0;
  // The answer KeepConnection gives for every connection; true stands for a connection that idle
  // ticks must leave alone.
  bool Keep = false;
  Integer Day = 45000;

  TCustomConnection* NewConnection() override { return plat::Construct<TFakeConnection>(); }
  void SetupConnection(TCustomConnection*) override {}
  bool KeepConnection(TCustomConnection*) override { return Keep; }
  // GetPoolConnection locks an entry for the calling thread; the matching ReleaseConnection is in
  // the query's destructor.
  TDataSet* CreateQuery() override { return new TFakeQuery(this, GetPoolConnection()); }
  AnsiString GetQuerySQL(TDataSet* q) override { return static_cast<TFakeQuery*>(q)->SQL; }
  void SetQuerySQL(TDataSet* q, const AnsiString& sql) override { static_cast<TFakeQuery*>(q)->SQL = sql; }
  // Keeps the text for the test to compare and also passes it to the SQL log, which is how
  // ExecQuickQuery leads to records in the day file.
  void ExecuteQuery(TDataSet* q) override {
    Executed.push_back(GetQuerySQL(q));
    WriteSQLLogQuery(GetQuerySQL(q), 0, lfExecuted);
  }
  WordBool ObjectExists(const AnsiString&, Integer) override { return plat::WordFalse; }
  WordBool ResetSequence(const AnsiString&, Integer) override { return plat::WordTrue; }
  WordBool PrepareGenerator(const AnsiString&, WordBool&) override { return plat::WordTrue; }
  NativeInt GenerateKey(const AnsiString&, Integer) override { return 0; }
  TParam* CreateQueryParam(TDataSet*) override { return nullptr; }
  Integer GetQueryParamCount(TDataSet*) override { return 0; }
  TParam* GetQueryParameter(TDataSet*, Integer) override { return nullptr; }
  void ResetQueryParams(TDataSet*) override {}
  bool InTransaction(TCustomConnection* c) override { return static_cast<TFakeConnection*>(c)->InTx; }
  void RollbackConnection(TCustomConnection* c) override {
    ++Rollbacks;
    static_cast<TFakeConnection*>(c)->InTx = false;
  }

 protected:
  // Replaces the system date, so a test can cross into the next day by changing Day.
  Integer Today() const override { return Day; }
};

TFakeQuery::~TFakeQuery() { Adapter->ReleaseConnection(Connection); }

using TAdapterPtr = plat::TOwned<TFakeAdapter>;
using TQueryPtr = plat::TOwned<TDataSet>;

// Parameters are set in the order given and the adapter comes back inactive, so a test can still
// change it before SetActive.
TAdapterPtr NewFake(std::initializer_list<std::pair<const char*, const char*>> params = {}) {
  TAdapterPtr adapter(plat::Construct<TFakeAdapter>());
  for (auto [name, value] : params) adapter->SetParam(name, value);
  return adapter;
}

// Log lines the adapters write through the process-wide hook.
std::mutex gLogLock;
std::vector<std::string> gLog;
// Adapters may log from several threads, so the list is only appended to under the lock.
void CaptureLog(const AnsiString&, const AnsiString& text, Integer, Integer) {
  std::lock_guard guard(gLogLock);
  gLog.push_back(text);
}

// Declared before the adapter in each test that uses it, so the hook is still in place while the
// adapter is destroyed. The list is emptied first, which keeps lines of an earlier test from
// matching.
class LogCapture {
 public:
  LogCapture() {
    gLog.clear();
    plat::WriteLogInfoProc.store(&CaptureLog);
  }
  ~LogCapture() { plat::WriteLogInfoProc.store(nullptr); }
  bool Has(const std::string& text) {
    std::lock_guard guard(gLogLock);
    return std::find(gLog.begin(), gLog.end(), text) != gLog.end();
  }
};

// ------------------------------------------------------------------ parameters

TEST(DataBaseAdapter, CheckSessionTime) {
  struct TCase {
    const char* Value;
    Integer Pings;
    // Text that is no number counts as 0, and 0 means no timer at all.
    bool Timer;
  } cases[] = {{"0", 0, false}, {"", 0, false}, {"ten", 0, false}, {"2", 2, true}, {"15", 15, true}};
  for (const auto& c : cases) {
    TAdapterPtr adapter = NewFake({{"check session time", c.Value}});
    EXPECT_EQ(c.Pings, adapter->Pings()) << c.Value;
    EXPECT_EQ(c.Timer, adapter->TimerRunning()) << c.Value;
  }
  // Setting the period twice must not leave a second timer behind, and a later 0 has to stop the
  // running one.
  TAdapterPtr adapter = NewFake({{"CHECK SESSION TIME", "3"}, {"CHECK SESSION TIME", "4"}});
  EXPECT_TRUE(adapter->TimerRunning());  // still the one timer
  adapter->SetParam("CHECK SESSION TIME", "0");
  EXPECT_FALSE(adapter->TimerRunning());
}

TEST(DataBaseAdapter, TimerIsJoinedWhenTheAdapterGoes) {
  qrvtest::RunBounded("free with a running timer", [] {
    // Each temporary adapter is destroyed at the end of its statement, while its timer has barely
    // started.
    for (int i = 0; i < 20; ++i) NewFake({{"CHECK SESSION TIME", "1"}});
  });
}

TEST(DataBaseAdapter, SQLLogSettings) {
  struct TCase {
    std::vector<std::pair<const char*, const char*>> Params;
    // The names and values match in any letter case. An unknown value such as "yes" leaves the
    // default, and the alias AUDIT switches the log off even after FULL, while "Auditor" does not,
    // so the whole alias is compared.
    Integer Type;
  } cases[] = {
      {{}, sltExecuted},
      {{{"SQLLog", "NO"}}, sltNone},
      {{{"sqllog", "no"}}, sltNone},
      {{{"SQLLog", "FULL"}}, sltFull},
      {{{"SQLLog", "full"}}, sltFull},
      {{{"SQLLog", "yes"}}, sltExecuted},
      {{{"SQLLog", "FULL"}, {"ALIAS NAME", "AUDIT"}}, sltNone},
      {{{"ALIAS NAME", "Auditor"}}, sltExecuted},
  };
  for (const auto& c : cases) {
    TAdapterPtr adapter = NewFake();
    for (auto [name, value] : c.Params) adapter->SetParam(name, value);
    EXPECT_EQ(c.Type, adapter->SQLLogType()) << ::testing::PrintToString(c.Params);
  }
}

TEST(DataBaseAdapter, IdentifierTakesTheSuffixOnActivation) {
  const AnsiString a40(40, 'a');
  struct TCase {
    // The result holds at most 40 characters and the suffix is never the part that is cut: 40
    // letters plus "#1" keep 38 letters, while 38 letters plus "-x" just fit. An alias that
    // already ends in the suffix stays as it is.
    AnsiString Alias, Suffix, Expected;
  } cases[] = {
      {"Cfg", "#1", "Cfg#1"},
      {"Cfg#1", "#1", "Cfg#1"},
      {"Cfg", "", "Cfg"},
      {a40, "#1", AnsiString(38, 'a') + "#1"},
      {AnsiString(38, 'b'), "-x", AnsiString(38, 'b') + "-x"},
  };
  for (const auto& c : cases) {
    TAdapterPtr adapter = NewFake({{"ALIAS NAME", c.Alias.c_str()}, {"Identifier", c.Suffix.c_str()}});
    adapter->SetActive(plat::WordTrue);
    // A second activation must not add the suffix again.
    adapter->SetActive(plat::WordTrue);
    EXPECT_EQ(c.Expected, adapter->Identifier());
  }
}

TEST(DataBaseAdapter, SecretsStayOutOfTheLog) {
  LogCapture log;
  // The masked names only contain Password, Pwd or Secret somewhere; User shows that other values
  // are logged in full.
  TAdapterPtr adapter = NewFake({{"Password", "hunter2"}, {"DbPwd", "x"}, {"ClientSecret", "y"}, {"User", "ann"}});
  EXPECT_TRUE(log.Has("SetParam Password=***"));
  EXPECT_TRUE(log.Has("SetParam DbPwd=***"));
  EXPECT_TRUE(log.Has("SetParam ClientSecret=***"));
  EXPECT_TRUE(log.Has("SetParam User=ann"));
}

// ------------------------------------------------------------------ pool

TEST(DataBaseAdapter, IdleConnectionClosesAfterItsTicks) {
  TAdapterPtr adapter = NewFake({{"CHECK SESSION TIME", "2"}});
  adapter->SetActive(plat::WordTrue);
  // Taken after activation, which has already made the connection of the first entry.
  const int before = TFakeConnection::Alive;
  // Holds the first entry while the helper thread asks for one, which forces a second entry into
  // the pool.
  TQueryPtr mine(adapter->CreateQuery());
  TQueryPtr busy;
  std::thread([&] { busy.reset(adapter->CreateQuery()); }).join();  // a second entry, held
  mine.reset();                                                      // the first one free
  ASSERT_EQ(2u, adapter->PoolEntries().size());
  // With a limit of 2 the free entry counts to 1 and then 2 and survives both ticks; the third
  // flush, below, closes it.
  for (int tick = 1; tick <= 2; ++tick) {
    adapter->FlushConnections();
    EXPECT_EQ(2u, adapter->PoolEntries().size()) << "tick " << tick;
    EXPECT_EQ(tick, adapter->PoolEntries()[0].Pings);
  }
  adapter->FlushConnections();
  auto pool = adapter->PoolEntries();
  ASSERT_EQ(1u, pool.size());  // the free first entry went; the held one stays
  EXPECT_EQ(1, pool[0].Locks);
  EXPECT_EQ(0, pool[0].Pings);
  EXPECT_EQ(before, TFakeConnection::Alive);  // one made for the thread, one freed
  // The next query makes a connection again.
  TQueryPtr next(adapter->CreateQuery());
  EXPECT_EQ(2u, adapter->PoolEntries().size());
}

TEST(DataBaseAdapter, KeptConnectionsAndBusyOnesCountNoTicks) {
  TAdapterPtr adapter = NewFake({{"CHECK SESSION TIME", "1"}});
  adapter->SetActive(plat::WordTrue);
  // Three flushes would be more than enough to drop an idle entry at a limit of 1, so the entry
  // can only survive because the dialect asks to keep it.
  adapter->Keep = true;
  for (int i = 0; i < 3; ++i) adapter->FlushConnections();
  EXPECT_EQ(1u, adapter->PoolEntries().size());
  adapter->Keep = false;
  // A locked entry is passed over, so its count is still 0 after three flushes.
  TQueryPtr q(adapter->CreateQuery());
  for (int i = 0; i < 3; ++i) adapter->FlushConnections();
  EXPECT_EQ(0, adapter->PoolEntries()[0].Pings);
  q.reset();
  // Counting starts from 0 after the release: the first flush brings it to 1, the second removes
  // the entry.
  adapter->FlushConnections();
  adapter->FlushConnections();
  EXPECT_TRUE(adapter->PoolEntries().empty());
}

TEST(DataBaseAdapter, AThreadTakesItsOwnEntryFirst) {
  TAdapterPtr adapter = NewFake();
  adapter->SetActive(plat::WordTrue);
  TQueryPtr other;
  std::thread([&] { other.reset(adapter->CreateQuery()); }).join();  // holds the first entry
  TQueryPtr a(adapter->CreateQuery());                                // a second entry for this thread
  other.reset();                                                      // the first entry is free again
  TQueryPtr b(adapter->CreateQuery());
  // When b was created, entry 0 was free and came first in the pool. Locks of 0 and 2 show that
  // the thread still went back to entry 1, so a and b share one connection.
  auto pool = adapter->PoolEntries();
  ASSERT_EQ(2u, pool.size());
  EXPECT_EQ(0, pool[0].Locks);
  EXPECT_EQ(2, pool[1].Locks);
  EXPECT_EQ(static_cast<TFakeQuery*>(a.get())->Connection, static_cast<TFakeQuery*>(b.get())->Connection);
}

TEST(DataBaseAdapter, DeactivationClosesIdleNowAndBusyOnRelease) {
  TAdapterPtr adapter = NewFake();
  adapter->SetActive(plat::WordTrue);
  TQueryPtr busy;
  std::thread([&] { busy.reset(adapter->CreateQuery()); }).join();
  // The helper thread holds entry 0, so this query gets entry 1, which is free again after the
  // reset.
  TQueryPtr idle(adapter->CreateQuery());
  idle.reset();
  adapter->SetActive(plat::WordFalse);
  // Fetched while the query still exists. Closing disconnects the connection but leaves the object
  // in the pool, so it can be asked after the query is gone.
  auto connection = static_cast<TFakeQuery*>(busy.get())->Connection;
  auto pool = adapter->PoolEntries();
  ASSERT_EQ(2u, pool.size());
  EXPECT_FALSE(pool[1].Connection->Connected());
  EXPECT_TRUE(connection->Connected());
  busy.reset();
  EXPECT_FALSE(connection->Connected());
  // An inactive adapter hands out no connection; asking for one is an error, not a reconnect.
  EXPECT_THROW(adapter->CreateQuery(), plat::EDatabaseError);
}

TEST(DataBaseAdapter, ReleaseRollsBackAnOpenTransaction) {
  LogCapture log;
  TAdapterPtr adapter = NewFake();
  adapter->SetActive(plat::WordTrue);
  // Both queries come from one thread and so share a connection with two locks. Only the release
  // that drops the last lock may roll back.
  TQueryPtr first(adapter->CreateQuery());
  TQueryPtr second(adapter->CreateQuery());
  static_cast<TFakeConnection*>(static_cast<TFakeQuery*>(first.get())->Connection)->InTx = true;
  second.reset();
  EXPECT_EQ(0, adapter->Rollbacks);  // a query of the thread still runs in it
  first.reset();
  EXPECT_EQ(1, adapter->Rollbacks);
  EXPECT_TRUE(log.Has("Rollback of an open transaction on release"));
}

TEST(DataBaseAdapter, StateInfo) {
  TAdapterPtr adapter = NewFake();
  // Even before the first activation the pool reports one entry, with no thread and no locks.
  EXPECT_EQ("Adapter:TFakeAdapter\r\nActive=NO,Thread=0,Pings=0,Locks=0", adapter->GetStateInfo());
  adapter->SetActive(plat::WordTrue);
  TQueryPtr q(adapter->CreateQuery());
  EXPECT_EQ("Adapter:TFakeAdapter\r\nActive=YES,Thread=" + std::to_string(plat::GetCurrentThreadId()) +
                ",Pings=0,Locks=1",
            adapter->GetStateInfo());
}

// ------------------------------------------------------------------ DDL

TEST(DataBaseAdapter, DropTexts) {
  // A column is split at the first dot and both parts are put in capitals, so "t.f" gives T and F;
  // table and index names keep their case. A column without a dot and an unknown type return false
  // and run nothing.
  struct TCase {
    const char* Ident;
    Integer Type;
    bool Result;
    const char* SQL;  // nullptr: nothing executed
  } cases[] = {
      {"t.f", otColumn, true, "alter table T drop F"},
      {"Persons.Name.X", otColumn, false, nullptr},
      {"tf", otColumn, false, nullptr},
      {"Persons", otTable, true, "drop table Persons"},
      {"IX_1", otIndex, true, "drop index IX_1"},
      {"Persons", 3, false, nullptr},
  };
  for (const auto& c : cases) {
    // A new adapter for each case, so Executed holds only the statement of that case.
    TAdapterPtr adapter = NewFake();
    adapter->SetActive(plat::WordTrue);
    if (std::string(c.Ident) == "Persons.Name.X") {
      EXPECT_THROW(adapter->DropObject(c.Ident, c.Type), plat::EDatabaseError);  // "Name.X" is no identifier
      EXPECT_TRUE(adapter->Executed.empty());
      continue;
    }
    EXPECT_EQ(c.Result, adapter->DropObject(c.Ident, c.Type) != 0) << c.Ident;
    EXPECT_EQ(c.SQL ? std::vector<AnsiString>{c.SQL} : std::vector<AnsiString>{}, adapter->Executed) << c.Ident;
  }
}

TEST(DataBaseAdapter, IdentifierPattern) {
  // The first character is a letter or underscore; digits, $ and # are accepted after it.
  for (const char* good : {"T", "_t1", "GEN_PERSONS", "a$b#c", "Z9"}) EXPECT_TRUE(IsSafeIdentifier(good)) << good;
  // The last entry is a Cyrillic letter that only looks like a Latin t, so letters outside ASCII
  // are refused as well.
  for (const char* bad : {"", "1t", "t t", "t;", "t--", "[t]", "t.f", "\"t\"", "т"})
    EXPECT_FALSE(IsSafeIdentifier(bad)) << bad;
  // Length is limited too: 129 valid characters are refused.
  EXPECT_FALSE(IsSafeIdentifier(AnsiString(129, 'a')));
}

TEST(DataBaseAdapter, BaseColumnTypes) {
  TAdapterPtr adapter = NewFake();
  // Types with no text of their own depend on the size: ftLargeint with 8 becomes VarChar(8), and
  // ftString becomes VarChar(40) with a size but integer with 0.
  struct TCase {
    TFieldType Type;
    Integer Size;
    const char* Text;
  } cases[] = {
      {plat::ftSmallint, 0, "smallint"}, {plat::ftWord, 0, "smallint"},     {plat::ftBoolean, 0, "smallint"},
      {plat::ftInteger, 0, "integer"},   {plat::ftFloat, 0, "double precision"}, {plat::ftCurrency, 0, "double precision"},
      {plat::ftDate, 0, "date"},         {plat::ftTime, 0, "date"},         {plat::ftDateTime, 0, "date"},
      {plat::ftAutoInc, 0, "integer not null"}, {plat::ftBlob, 0, "blob segment size 4096"},
      {plat::ftTypedBinary, 0, "blob segment size 4096"}, {plat::ftServerBlob, 0, "blob segment size 4096"},
      {plat::ftString, 40, "VarChar(40)"}, {plat::ftString, 0, "integer"}, {plat::ftLargeint, 8, "VarChar(8)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Text, adapter->GetFieldType(c.Type, c.Size)) << int(c.Type);
}

// ------------------------------------------------------------------ log texts

TEST(DataBaseAdapter, StatementLogText) {
  plat::TParams params;
  auto add = [&](const char* name) {
    plat::TParam* p = params.AddParameter();
    p->SetName(name);
    return p;
  };
  add("ID")->SetAsInteger(5);
  add("Name")->SetAsString("O'Neil");
  add("Sum")->SetAsFloat(1.5);
  // A parameter that never got a value is written as NULL.
  add("Gone");
  // The name decides the masking here as well. The statement spells the marker :PWD, so names are
  // matched in any letter case.
  add("Pwd")->SetAsString("secret");
  // The length is passed because the data starts with a zero byte.
  add("Data")->SetBlobData("\0\1", 2);
  // The text is for reading, not for running again: the quote in O'Neil is not doubled. A marker
  // inside a string literal, ':ID', stays untouched while the one outside becomes 5.
  EXPECT_EQ("update T set Name = 'O'Neil', Sum = 1.5, X = NULL, P = '***', D = <BLOB 2 bytes>, L = ':ID' where ID = 5",
            StatementLogText("update T set Name = :Name, Sum = :Sum, X = :Gone, P = :PWD, D = :Data, L = ':ID' "
                             "where ID = :ID",
                             params));
  // Unnamed parameters fill the ? markers in order. The third has no parameter left and stays as
  // it is, as does a named marker that nothing matches.
  plat::TParams positional;
  positional.AddParameter()->SetAsInteger(1);
  positional.AddParameter()->SetAsString("a");
  EXPECT_EQ("select 1, 'a', ?", StatementLogText("select ?, ?, ?", positional));
  EXPECT_EQ("select :X", StatementLogText("select :X", plat::TParams()));
}

TEST(DataBaseAdapter, MarkerScan) {
  // Markers inside quotes, brackets, backticks and both kinds of comment are skipped. A doubled
  // quote stays inside its literal, the cast in a::text is no marker, an unclosed literal swallows
  // the rest, and a colon needs a name directly after it.
  struct TCase {
    const char* SQL;
    std::vector<std::string> Markers;
  } cases[] = {
      {"select :A, ?, ?3 from T", {":A", "?", "?3"}},
      {"select ':A', \"?\", [:B], `?` -- :C\n, /* ? */ :D", {":D"}},
      {"select 'it''s' || :Имя", {":Имя"}},
      {"select a::text, :x", {":x"}},
      {"select 'open :A", {}},
      {"select : A", {}},
  };
  for (const auto& c : cases) {
    std::vector<TSQLMarker> markers;
    ScanSQLMarkers(c.SQL, markers);
    std::vector<std::string> texts;
    // Pos and Length index the std::string, so they count bytes; a Cyrillic name takes more bytes
    // than it has letters.
    for (const auto& m : markers) texts.push_back(std::string(c.SQL).substr(m.Pos, m.Length));
    EXPECT_EQ(c.Markers, texts) << c.SQL;
  }
}

// ------------------------------------------------------------------ day file

// The layout of an empty day file, byte by byte.
std::string HandWrittenHead() {
  // 20 bytes of numbers and five field descriptions of 36 bytes each: 20 + 5 * 36 = 200. Zeros
  // cover everything not set below, such as the record count at offset 0.
  std::string h(200, '\0');
  h[4] = 5;
  h[8] = static_cast<char>(200);
  // The file size, which equals the head length while there are no records. Numbers are
  // little-endian, so 200 fits in the first byte.
  h[12] = static_cast<char>(200);
  struct {
    const char* Name;
    char Type, Size;
  } fields[] = {{"Time", 11, 8}, {"Thread", 3, 4}, {"UserID", 3, 4}, {"Flags", 3, 4}, {"Query", 16, 0}};
  for (int i = 0; i < 5; ++i) {
    // Each description is a length byte, up to 32 bytes of name, then type and size at 33 and 34.
    // The second field starts at 20 + 36 = 56.
    size_t at = 20 + 36 * i;
    h[at] = static_cast<char>(strlen(fields[i].Name));
    h.replace(at + 1, strlen(fields[i].Name), fields[i].Name);
    h[at + 33] = fields[i].Type;
    h[at + 34] = fields[i].Size;
  }
  return h;
}

TEST(SQLLogFile, HeadAndRecordLayout) {
  EXPECT_EQ(HandWrittenHead(), SQLLogFileHead());
  TSQLLogRecord record;
  record.Time = 1.5;  // 0x3FF8000000000000
  record.Thread = 0x01020304;
  record.UserID = -2;
  record.Flags = 3;
  record.Query = "ab";
  // One marker byte, 8 of time, four numbers of 4 bytes with the text length last, and the 2
  // letters make 27. The length is given because the bytes contain zeros, and the literal is split
  // so that "ab" is not read as part of the hex escape before it.
  const std::string expected("\xFF"
                             "\x00\x00\x00\x00\x00\x00\xF8\x3F"
                             "\x04\x03\x02\x01"
                             "\xFE\xFF\xFF\xFF"
                             "\x03\x00\x00\x00"
                             "\x02\x00\x00\x00"
                             "ab",
                             27);
  EXPECT_EQ(expected, SQLLogRecordBytes(record));
  // The backslash becomes a slash, and month and day are padded to two digits.
  EXPECT_EQ("/logs/Cfg-2024-03-05.trs", SQLLogFileName("\\logs", "Cfg", static_cast<Integer>(plat::EncodeDate(2024, 3, 5))));
}

TEST(SQLLogFile, AdapterWritesDayFiles) {
  qrvtest::TTempFolder folder;
  // Nothing in the test creates a/b, so the file can only appear if the adapter makes both folder
  // levels.
  const AnsiString dir = folder.Path() + "a/b";
  const Integer day1 = static_cast<Integer>(plat::EncodeDate(2024, 3, 5));
  TAdapterPtr adapter = NewFake({{"ALIAS NAME", "Cfg"}, {"SQLLogDir", dir.c_str()}});
  adapter->Day = day1;
  adapter->SetActive(plat::WordTrue);
  adapter->ExecQuickQuery("one");
  adapter->ExecQuickQuery("three");
  const AnsiString first = dir + "/Cfg-2024-03-05.trs";
  EXPECT_EQ(first, adapter->SQLLogFile());
  EXPECT_EQ(day1, adapter->SQLLogDate());
  struct stat st {};
  ASSERT_EQ(0, ::stat(first.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  // The head, then 25 fixed bytes plus the text for each record: 200 + 28 + 30 = 258.
  EXPECT_EQ(200 + 25 + 3 + 25 + 5, st.st_size);
  {
    plat::TFileStream f(first, plat::fmOpenRead);
    // The record count at offset 0 and the file size at offset 12 have to be kept up to date with
    // each append.
    EXPECT_EQ(2, f.ReadInt32());
    f.SetPosition(12);
    EXPECT_EQ(st.st_size, f.ReadInt32());
  }
  adapter->Day = day1 + 1;  // the next day writes a new file
  adapter->ExecQuickQuery("two");
  EXPECT_EQ(dir + "/Cfg-2024-03-06.trs", adapter->SQLLogFile());
  EXPECT_EQ(day1 + 1, adapter->SQLLogDate());
  // A second adapter opening the existing file of its day remembers the day.
  TAdapterPtr again = NewFake({{"ALIAS NAME", "Cfg"}, {"SQLLogDir", dir.c_str()}});
  again->Day = day1;
  again->SetActive(plat::WordTrue);
  again->ExecQuickQuery("four");
  EXPECT_EQ(day1, again->SQLLogDate());
  plat::TFileStream f(first, plat::fmOpenRead);
  // The two records of the first adapter are still there and "four" was added, so an existing file
  // is continued rather than started anew.
  EXPECT_EQ(3, f.ReadInt32());
}

// The log needs both a folder and a name. If either is missing, the statement still runs and the
// log type drops to none.
TEST(SQLLogFile, NoFolderOrNameTurnsTheLogOff) {
  TAdapterPtr adapter = NewFake({{"ALIAS NAME", "Cfg"}});
  adapter->SetActive(plat::WordTrue);
  adapter->ExecQuickQuery("x");
  EXPECT_EQ(sltNone, adapter->SQLLogType());
  TAdapterPtr unnamed = NewFake({{"SQLLogDir", "/tmp"}});
  unnamed->SetActive(plat::WordTrue);
  unnamed->ExecQuickQuery("x");
  EXPECT_EQ(sltNone, unnamed->SQLLogType());
}

TEST(SQLLogFile, IdentifierCannotLeaveTheFolder) {
  qrvtest::TTempFolder folder;
  TAdapterPtr adapter = NewFake({{"ALIAS NAME", "../x/y"}, {"SQLLogDir", (folder.Path() + "logs").c_str()}});
  adapter->SetActive(plat::WordTrue);
  adapter->ExecQuickQuery("x");
  // Each slash and the leading dot become underscores, so "../x/y" turns into "_._x_y". A result
  // of 0 means the path starts with the log folder.
  EXPECT_EQ(0u, adapter->SQLLogFile().find(folder.Path() + "logs/_._x_y-"));
}

TEST(SQLLogFile, TwoAdaptersShareOneFile) {
  qrvtest::TTempFolder folder;
  auto make = [&] {
    // The same alias, folder and default Day give both adapters the same file name.
    TAdapterPtr a = NewFake({{"ALIAS NAME", "Cfg"}, {"SQLLogDir", folder.Path().c_str()}});
    a->SetActive(plat::WordTrue);
    return a;
  };
  TAdapterPtr a = make(), b = make();
  constexpr int kRecords = 200;
  qrvtest::RunBounded("two writers", [&] {
    std::thread ta([&] {
      for (int i = 0; i < kRecords; ++i) a->WriteSQLLogQuery("statement of a", 1, lfExecuted);
    });
    std::thread tb([&] {
      for (int i = 0; i < kRecords; ++i) b->WriteSQLLogQuery("b", 2, lfExecuted);
    });
    ta.join();
    tb.join();
  });
  plat::TFileStream f(a->SQLLogFile(), plat::fmOpenRead);
  // A lost update of the count by either writer would leave it below 400.
  EXPECT_EQ(2 * kRecords, f.ReadInt32());
  f.SetPosition(200);
  // Walks the records one after another: the marker, 20 bytes of time and numbers, the length,
  // then the text. A torn or overlapping write would show up as a wrong marker or a length other
  // than 14 or 1.
  for (int i = 0; i < 2 * kRecords; ++i) {
    ASSERT_EQ(255, f.ReadByte()) << "record " << i;
    f.SetPosition(f.Position() + 20);
    Integer length = f.ReadInt32();
    ASSERT_TRUE(length == 14 || length == 1);
    f.SetPosition(f.Position() + length);
  }
  // The walk must end exactly at the end of the file: 200 + 200 * 39 + 200 * 26 = 13200 bytes.
  EXPECT_EQ(f.Size(), f.Position());
}

}  // namespace
}  // namespace dbgate
