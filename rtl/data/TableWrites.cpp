/*
 * Nests a transaction inside the tables' write locks and undoes both in reverse order.
 * WriteTablesTogether holds the locks until WriteUnderLocks has committed, declined or failed. On
 * failure RollBackAndReread restores the tables still under the locks, and then the first error
 * travels on.
 */
#include "TableWrites.h"

#include <exception>

namespace qrv {

namespace {

void RollBackAndReread(TQueryManager& qm, const std::vector<TDataManager*>& tables, const TTableWrite& work) {
  try {
    qm.RollBack();
  } catch (...) {
    // The first failure is the one to report.
  }
  for (TDataManager* dm : tables) {
    // Each table has its own try, so one that cannot reopen does not keep the others stale.
    try {
      dm->Reopen();
    } catch (const std::exception& e) {
      if (work.RereadFailed) work.RereadFailed(*dm, e.what());
    }
  }
  if (work.RolledBack) work.RolledBack();
}

bool WriteUnderLocks(TQueryManager& qm, const std::vector<TDataManager*>& tables, const TTableWrite& work) {
  for (TDataManager* dm : tables)
    if (!dm->Active()) throw plat::EDatabaseError("Таблица " + dm->TableName() + " не открыта");
  if (work.Prepare && !work.Prepare()) return false;
  qm.StartTransaction();
  try {
    work.Write();
    qm.Commit();
  } catch (...) {
    RollBackAndReread(qm, tables, work);
    throw;
  }
  return true;
}

}  // namespace

bool WriteTablesTogether(TQueryManager& qm, const std::vector<TDataManager*>& tables, const TTableWrite& work) {
  TDataManager::BeginWriteData(tables);
  bool written = false;
  try {
    written = WriteUnderLocks(qm, tables, work);
  } catch (...) {
    TDataManager::EndWriteData(tables);
    throw;
  }
  TDataManager::EndWriteData(tables);
  return written;
}

}  // namespace qrv
