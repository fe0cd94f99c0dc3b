// The SQL log kept as a table in the database of another adapter: the
// functions of that adapter's library, the configuration's number in the
// table of configurations, and the insert of one logged statement. Every
// value reaches the log database as a bound parameter.
#pragma once
#include "DBGateApi.h"
#include "Library.h"

namespace dbgate {

// Gives a parameter size bytes as its blob value, or makes it null when
// there are none.
void SetParamBlob(plat::TParam* param, const void* data, Integer size);

class TAuditLog {
 public:
  TAuditLog();

  // Binds the log to adapter conn of library lib and finds (or registers)
  // the configuration cfgName; prepares the log table and its generator.
  // False, with the log unchanged as a target, when any step fails.
  bool Assign(NativeInt lib, NativeInt conn, const AnsiString& cfgName);
  // Inserts one statement; errors of the log database reach the caller.
  void Write(const AnsiString& text, Integer userID, Integer flags);

  NativeInt Handle() const { return FAuditLogDB; }
  Integer ConfigID() const { return FAuditDBID; }

 private:
  void Resolve(plat::HMODULE lib);
  Integer FindConfig(NativeInt conn, const AnsiString& cfgName);
  Integer RegisterConfig(NativeInt conn, const AnsiString& cfgName);
  bool EnsureTable(NativeInt conn, const AnsiString& table, const AnsiString& sql);

  NativeInt FAuditLogDB = 0;
  Integer FAuditDBID = 0;
  TGenerateConnKey FGenerateAuditKey = nullptr;
  TConnObjectExist FAuditObjectExist = nullptr;
  TCreateConnQuery FCreateAuditQuery = nullptr;
  TCreateConnQueryParam FCreateAuditParam = nullptr;
  TGetConnFieldType FGetAuditFieldType = nullptr;
  TExecuteConnQuery FExecuteAuditQuery = nullptr;
  TSetConnQuerySQL FSetAuditQuerySQL = nullptr;
  TPrepareConnGenerator FPrepareAuditGenerator = nullptr;
  TSetQueryParamBlobData FSetAuditParamBlobData = nullptr;
};

}  // namespace dbgate
