/*
 * Draws keys from DBGATE_GENERATORS, one row per upper-cased generator name. A draw lifts the row
 * to at least the process-wide high water of that file, adds delta, and records the result in the
 * high water and, inside a transaction, in the connection's issued keys. A generator has to be
 * prepared or reset before its first draw.
 */
#include "SQLiteGenerators.h"

#include "CodePage.h"
#include "Files.h"

#include <map>
#include <mutex>
#include <utility>

namespace dbgate {

namespace {

// The highest key given per database file and generator in this process.
class THighWater {
 public:
  Int64 Get(const AnsiString& file, const AnsiString& name) {
    std::lock_guard guard(FLock);
    auto it = FKeys.find({file, name});
    return it == FKeys.end() ? 0 : it->second;
  }
  void Raise(const AnsiString& file, const AnsiString& name, Int64 key) {
    std::lock_guard guard(FLock);
    Int64& slot = FKeys[{file, name}];
    if (key > slot) slot = key;
  }
  void Set(const AnsiString& file, const AnsiString& name, Int64 key) {
    std::lock_guard guard(FLock);
    FKeys[{file, name}] = key;
  }

 private:
  std::mutex FLock;
  std::map<std::pair<AnsiString, AnsiString>, Int64> FKeys;
};

THighWater& HighWater() {
  static THighWater keys;
  return keys;
}

// The expanded path lets relative and full spellings of one file share an entry.
AnsiString FileKey(const TSQLiteConnection* connection) { return plat::ExpandFileName(connection->DataBase()); }
AnsiString GeneratorName(const AnsiString& name) { return plat::AnsiUpperCase(name); }

void EnsureTable(TSQLiteConnection* connection) {
  connection->Exec(
      "create table if not exists DBGATE_GENERATORS (NAME varchar(64) not null primary key, VALUE bigint not null)");
}

}  // namespace

void PrepareSQLiteGenerator(TSQLiteConnection* connection, const AnsiString& name, bool& justCreated) {
  EnsureTable(connection);
  TSQLiteStatement st(connection, "insert into DBGATE_GENERATORS (NAME, VALUE) values (?1, ?2) on conflict do nothing");
  st.BindText(1, GeneratorName(name));
  st.BindInt(2, FirstGeneratorValue);
  st.Run();
  // A conflicting insert does nothing and counts 0 changes, so 1 means the row is new.
  justCreated = connection->Changes() == 1;
}

Int64 NextSQLiteKey(TSQLiteConnection* connection, const AnsiString& name, Integer delta) {
  const AnsiString generator = GeneratorName(name);
  const AnsiString file = FileKey(connection);
  TSQLiteStatement st(connection,
                      "update DBGATE_GENERATORS set VALUE = max(VALUE, ?1) + ?2 where NAME = ?3 returning VALUE");
  // With the row at 100, a high water of 105 and delta 1, the key is 106.
  st.BindInt(1, HighWater().Get(file, generator));
  st.BindInt(2, delta);
  st.BindText(3, generator);
  if (!st.Step()) plat::DatabaseErrorFmt("Generator '%s' is not prepared", name);
  Int64 key = st.ColumnInt(0);
  // Running to the end completes the update; outside a transaction that is also when it commits.
  st.Run();
  HighWater().Raise(file, generator, key);
  if (connection->InTransaction()) {
    Int64& issued = connection->IssuedKeys()[generator];
    if (key > issued) issued = key;
  }
  return key;
}

void ResetSQLiteGenerator(TSQLiteConnection* connection, const AnsiString& name, Int64 value) {
  EnsureTable(connection);
  const AnsiString generator = GeneratorName(name);
  TSQLiteStatement st(connection,
                      "insert into DBGATE_GENERATORS (NAME, VALUE) values (?1, ?2) "
                      "on conflict (NAME) do update set VALUE = excluded.VALUE");
  st.BindText(1, generator);
  st.BindInt(2, value);
  st.Run();
  // Set rather than Raise, as a reset may go down. The issued key is erased so that a later
  // rollback does not lift the generator again.
  HighWater().Set(FileKey(connection), generator, value);
  connection->IssuedKeys().erase(generator);
}

}  // namespace dbgate
