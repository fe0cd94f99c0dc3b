// Changing several tables of one database together: the tables' write
// locks first, then the checks, then one transaction (the innermost lock).
#pragma once
#include "DataMan.h"
#include "QueryMan.h"

#include <functional>
#include <vector>

namespace qrv {

struct TTableWrite {
  // Runs under the locks before the transaction opens; false writes nothing.
  std::function<bool()> Prepare;
  std::function<void()> Write;
  // A table that could not be read again after a rollback.
  std::function<void(TDataManager& table, const char* error)> RereadFailed;
  // After a rollback and the re-reads, before the error goes on.
  std::function<void()> RolledBack;
};

// Takes the tables' write locks, refuses a table closed meanwhile, and runs
// the write in one transaction of qm. Records in memory follow each
// statement, so after a failed write the transaction is rolled back and the
// tables are read again; the failure is then raised again. Answers whether
// the write ran.
bool WriteTablesTogether(TQueryManager& qm, const std::vector<TDataManager*>& tables, const TTableWrite& work);

}  // namespace qrv
