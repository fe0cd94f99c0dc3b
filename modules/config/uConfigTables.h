// How the configuration module declares its tables: data managers keyed by
// ID with the usual statements over their columns.
#pragma once
#include "uConfigNames.h"
#include "DataMan.h"

namespace config {

struct TColumn {
  const char* Name;
  plat::Byte Type;
  Integer Size;
};

// Delete, insert, modify (unless withModify is false) and pump statements of
// a table over its columns, ID first.
AnsiString TableScript(const AnsiString& table, std::initializer_list<const char*> columns, bool withModify = true);
qrv::TDataManager* NewTable(plat::TComponent* owner, qrv::TQueryManager* query, const AnsiString& table,
                            std::initializer_list<TColumn> columns, const AnsiString& order, const AnsiString& script);
qrv::TDataField* Field(qrv::TDataManager* dm, const char* name);
// A field that is not stored: its value is worked out per session.
qrv::TDataField* AddCalculatedField(qrv::TDataManager* dm, const char* name, plat::Byte type);

}  // namespace config
