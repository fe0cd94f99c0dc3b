// The network SQL adapter: a read-only adapter without a database of its
// own. Each query that opens is posted to the command "sql~select" of
// another server of this system ("Address": host, optionally ":port"), and
// the packed dataset of the reply becomes its rows. Statements are never
// executed; generators, DDL, existence tests and statement parameters get
// fixed answers.
//
// Every parameter set on the adapter travels with each query as an
// attribute of the posted "query" node, except those whose names contain
// "password" and the session key "SessionID", which instead goes as the
// session cookie the other server knows its logged-in session by.
#pragma once
#include "AnsiStrings.h"
#include "DBTypes.h"
#include "DataBaseAdapter.h"

#include <memory>

namespace dbgate {

class TNetAdapter;

class TNetConnection : public TCustomConnection {
 public:
  TNetAdapter* Adapter() const { return FAdapter; }
  void SetAdapter(TNetAdapter* value) { FAdapter = value; }

 protected:
  // No network activity: the connected state alone.
  void DoConnect() override { FConnected = true; }
  void DoDisconnect() override { FConnected = false; }
  bool GetConnected() const override { return FConnected; }

 private:
  TNetAdapter* FAdapter = nullptr;
  bool FConnected = false;
};

class TNetQuery : public qrv::TTransporter {
 public:
  const AnsiString& SQL() const { return FSQL; }
  void SetSQL(const AnsiString& value) { FSQL = value; }
  TNetAdapter* Adapter() const { return FAdapter; }
  void SetAdapter(TNetAdapter* value) { FAdapter = value; }

 protected:
  // Fetches the rows from the other server; the inherited open reads them.
  void DoBeforeOpen() override;

 private:
  AnsiString FSQL;
  TNetAdapter* FAdapter = nullptr;
};

// Wait limit of one query's exchange, in seconds.
constexpr Integer NetQueryTimeOut = 540;

class TNetAdapter : public TDataBaseAdapter {
 public:
  TNetAdapter();
  ~TNetAdapter() override;

  AnsiString GetParam(const AnsiString& Name) override;
  void SetParam(const AnsiString& Name, const AnsiString& Value) override;
  TCustomConnection* NewConnection() override;
  void SetupConnection(TCustomConnection* Connection) override;
  TDataSet* CreateQuery() override;
  AnsiString GetQuerySQL(TDataSet* Query) override;
  void SetQuerySQL(TDataSet* Query, const AnsiString& SQL) override;
  void ExecuteQuery(TDataSet* Query) override {}
  WordBool ObjectExists(const AnsiString& Ident, Integer ObjType) override { return plat::WordTrue; }
  WordBool GetObjectList(const AnsiString& Ident, Integer ObjType, qrv::IAnsiStrings* ObjList) override {
    return plat::WordFalse;
  }
  WordBool ResetSequence(const AnsiString& Ident, Integer Value) override { return plat::WordFalse; }
  WordBool PrepareGenerator(const AnsiString& Ident, WordBool& JustCreated) override { return plat::WordFalse; }
  NativeInt GenerateKey(const AnsiString& Ident, Integer Delta) override { return 0; }
  TParam* CreateQueryParam(TDataSet* Query) override { return nullptr; }
  Integer GetQueryParamCount(TDataSet* Query) override { return 0; }
  TParam* GetQueryParameter(TDataSet* Query, Integer Index) override { return nullptr; }
  void ResetQueryParams(TDataSet* Query) override {}

  // The whole request (head and body) that posts sql; raises when there is
  // no "Address".
  AnsiString BuildRequest(const AnsiString& sql);
  // Runs the exchange for sql and leaves the reply body in into; raises a
  // database error for any failure of the transport or the other server.
  void FetchInto(const AnsiString& sql, plat::TStream* into);

 private:
  TNetQuery* CheckQuery(TDataSet* Query) const;

  std::unique_ptr<qrv::TAnsiStrings> FParams;
  plat::TCriticalSection FParamLock;
};

}  // namespace dbgate
