#include "MergeSourceSet.h"

#include "DataMan.h"
#include "StaticSet.h"

namespace qrv {

TSourceSetPtr OpenSourceSet(TQueryManager* source, const AnsiString& sql, const char* key, const AnsiString& table) {
  TSourceSetPtr set(plat::Construct<TStaticSet>());
  set->SetQueryManager(source);
  if (!table.empty()) set->SetFileName(table);
  set->DataManager()->Script()->SetScriptText("[PumpData]\r\n{" + sql + "}\r\n");
  if (key) set->SetKeyFieldNames(key);
  set->Open();
  set->DataManager()->CreateSectorFields();
  return set;
}

}  // namespace qrv
