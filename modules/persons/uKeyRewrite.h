// The rewrite of a key column of every cached record of a table, which the
// scrambling switches of both modules of the library share.
#pragma once
#include "SysTypes.h"

#include <functional>

namespace qrv {
class TDataManager;
class TQueryManager;
}  // namespace qrv

namespace persons {

struct TKeyRewrite {
  // The update statement with named parameters and with "?" ones; the
  // record sectors bound to its parameters, in order.
  const char* NamedSQL = "";
  const char* PlainSQL = "";
  const char* Sectors = "";
  // Changes one record before the statement writes it.
  std::function<void(void* record)> Change;
  // Runs inside the transaction after the last record, before the commit.
  std::function<void()> Finish;
  // Told when, after a failure, the rows could not be read again: what the
  // table holds in memory is then unknown.
  std::function<void()> NotReloaded;
};

// Runs the rewrite in one transaction of the connection (joining one the
// thread has open); the caller holds the table's write lock. On a failure
// the transaction is rolled back, the rows are read again as the database
// kept them (NotReloaded is told when they cannot be) and the failure goes
// on.
void RewriteKeys(qrv::TQueryManager* queryManager, qrv::TDataManager* table, const TKeyRewrite& rewrite);

}  // namespace persons
