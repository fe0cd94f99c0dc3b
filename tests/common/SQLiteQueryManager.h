// A small IQueryManager over SQLite for tests of the data layer and of the
// modules, until the real adapters stand in integration tests. It keeps the
// adapter rules: text in the database is UTF-8 (converted from and to
// Windows-1251), booleans are integers, dates are day numbers (REAL), every
// value reaches SQL only as a bound parameter, identifiers that must be
// formatted into SQL are checked, and the update brackets of statements are
// real nested transactions of the one connection.
//
// With option bit 0 (qoNamedParams) the manager reports named parameters:
// statements opened by BeginUpdates get their "?" placeholders rewritten
// into ":name" by position, quoted literals and comments left alone.
#pragma once
#include "ArrayDataSet.h"
#include "ServerX.h"
#include "TempFolder.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace qrvtest {

using plat::AnsiString;
using plat::Integer;

// The connection shared by a manager and every object it hands out.
class TSQLiteConnection {
 public:
  explicit TSQLiteConnection(const std::string& fileName);
  ~TSQLiteConnection();
  sqlite3* Handle() const { return FDb; }
  // Runs a statement without parameters; raises EDatabaseError.
  void Exec(const std::string& utf8Sql);
  // Nested transaction brackets: the outermost begin starts a transaction,
  // the outermost end commits unless any level asked for a rollback.
  void Begin();
  void End(bool commit);
  Integer TransactionDepth() const { return FDepth; }

 private:
  sqlite3* FDb = nullptr;
  Integer FDepth = 0;
  bool FDoomed = false;
};
using TSQLiteConnectionRef = std::shared_ptr<TSQLiteConnection>;

// A synchronisation notice as the manager received it.
struct TSynchNotice {
  AnsiString Module;
  AnsiString BookName;
  Integer Key = 0;
  Integer Status = 0;
  bool Order = false;
};

class TSQLiteQueryManager : public plat::TInterfaced<plat::TInterfacedObject, qrv::IQueryManager> {
 public:
  TSQLiteQueryManager(const std::string& fileName, Integer options);

  const TSQLiteConnectionRef& Connection() const { return FConnection; }
  const std::vector<TSynchNotice>& Notices() const { return FNotices; }
  // The first column of the first row as text (empty for none or null);
  // for checks in tests.
  AnsiString Scalar(const AnsiString& sql);

  Integer GenerateKey(const AnsiString& ident, Integer delta) override;
  plat::WordBool ObjectExists(const AnsiString& objectName, Integer objectType) override;
  plat::WordBool GetObjectList(const AnsiString& objectName, Integer objectType, qrv::IAnsiStrings* list) override;
  plat::WordBool DeleteObject(const AnsiString& objectName, Integer objectType) override;
  plat::WordBool CreateUpdater(plat::TComPtr<qrv::ISQLUpdater>& updater) override;
  plat::WordBool CreateQueryObject(plat::TComPtr<qrv::IQueryObject>& query) override;
  void CheckStructure(plat::IStream* info) override;
  plat::WordBool ExecStoredProc(const AnsiString& procName, plat::TVariant& params) override;
  plat::WordBool GetConnected() override;
  void SetConnected(plat::WordBool value) override;
  AnsiString GetDBParams(const AnsiString& ident) override;
  void SetDBParams(const AnsiString& ident, const AnsiString& value) override;
  void DisableMonitor() override {}
  void EnableMonitor() override {}
  Integer GetMaxUserCount() override { return 0; }
  void SetMaxUserCount(Integer value) override {}
  void ReserveKeys(const AnsiString& ident, Integer delta) override {}
  Integer GetUserCount() override { return 1; }
  plat::WordBool RenameField(const AnsiString& tableName, const AnsiString& oldName,
                             const AnsiString& newName) override;
  plat::WordBool ResetSequence(const AnsiString& ident, Integer value) override;
  void CreateIndex(const AnsiString& indexName, const AnsiString& tableName, const AnsiString& fields) override;
  void Synchronize(const char* module, const char* bookName, Integer key, Integer status,
                   plat::WordBool order) override;
  plat::WordBool SynchActive() override { return plat::WordFalse; }
  Integer GetOptions() override { return FOptions; }

 private:
  void CheckStructureRecord(plat::IStream* info, Integer depth);
  void CheckTable(plat::IStream* info);
  void CheckIndices(plat::IStream* info);
  void PrepareGenerator(const AnsiString& name, Integer delta);

  TSQLiteConnectionRef FConnection;
  Integer FOptions = 0;
  bool FConnected = true;
  std::map<AnsiString, AnsiString> FParams;
  std::vector<TSynchNotice> FNotices;
};

// A new manager over a database file (created when missing).
plat::TComPtr<TSQLiteQueryManager> CreateSQLiteQueryManager(const std::string& fileName, Integer options);

// The "?" placeholders of sql, left to right, become ":" + the name at the
// same position, or ":param" + the 0-based position when names run out;
// the one scanner of the adapters decides what is a placeholder.
AnsiString NamePlaceholders(const AnsiString& sql, const std::vector<AnsiString>& names);

// True for a plain identifier that may be formatted into SQL.
bool IsSafeIdentifier(const AnsiString& name);

}  // namespace qrvtest
