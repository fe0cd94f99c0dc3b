#include "uKeyRewrite.h"

#include "DataMan.h"
#include "QueryMan.h"
#include "SQLUpdater.h"

namespace persons {

void RewriteKeys(qrv::TQueryManager* queryManager, qrv::TDataManager* table, const TKeyRewrite& rewrite) {
  qrv::TSQLUpdater updater(queryManager);
  const plat::Integer query = updater.AppendQuery(queryManager->NamedParams() ? rewrite.NamedSQL : rewrite.PlainSQL);
  if (query < 0) throw plat::Exception("Нет соединения с базой данных");
  updater.AppendParamSectors(table->Relation(), rewrite.Sectors, query);
  bool open = false;
  try {
    updater.BeginUpdates();
    open = true;
    for (plat::Integer i = 0; i < table->RecordCount(); ++i) {
      void* record = table->GetRecord(i);
      rewrite.Change(record);
      updater.ProcessSectors(record, query);
    }
    if (rewrite.Finish) rewrite.Finish();
    open = false;
    updater.EndUpdates(true);
  } catch (...) {
    try {
      if (open) updater.EndUpdates(false);
    } catch (...) {
      // The first failure is the one to report.
    }
    // The rows come back as the database kept them.
    try {
      table->Reopen();
      table->CheckIndexFields();
    } catch (const std::exception& e) {
      plat::WriteLogInfo("persons", plat::AnsiString(table->TableName()) + " not reloaded: " + e.what(), 3, 0);
      if (rewrite.NotReloaded) rewrite.NotReloaded();
    }
    throw;
  }
  table->CheckIndexFields();
}

}  // namespace persons
