// Stand-in of the database service every configuration opens with, until
// the database service is built: it opens the described connections through
// the configuration query manager. (The configuration module is the Config
// library.)
#pragma once
#include "CfgQueryManager.h"
#include "ProjectModule.h"

#include <vector>

namespace corvstandin {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;

class TpmDataServer : public qrv::TElementImpl<TpmDataServer, qrv::TProjectModule, qrv::IDataServer> {
 public:
  explicit TpmDataServer(plat::TComponent* owner = nullptr);
  ~TpmDataServer() override;

  static AnsiString StrGUID() { return plat::GUIDToString(qrv::CLSID_DataServer); }
  static AnsiString WebIdent() { return "datasrv"; }
  Integer Version() override { return 1; }

  // Connections are opened once, before any other module of the
  // configuration exists, and read without a lock afterwards.
  WordBool OpenConnections(qrv::IXMLRequest* request, qrv::IClientSession* session) override;
  void GetQueryManager(TComPtr<qrv::IQueryManager>& queryMan, Integer serverID) override;
  AnsiString GetServerParam(Integer serverID, const AnsiString& name) override;
  void SetServerParam(Integer serverID, const AnsiString& name, const AnsiString& value) override;
  Integer IndexOfServer(const AnsiString& name) override;
  Integer GetVersionValue(Integer serverID, Integer key) override;
  Integer AddServer(const AnsiString& dataBase, qrv::IAnsiStrings* params) override;
  Integer GetServerCount() override { return static_cast<Integer>(FServers.size()); }
  AnsiString GetServerName(Integer serverID) override;
  WordBool HasServers() override { return FServers.empty() ? 0 : -1; }
  AnsiString GetMainHost() override { return AnsiString(); }

 private:
  struct TServer {
    AnsiString Name;
    dbgate::TCfgQueryManagerPtr Manager;
  };
  dbgate::TCfgQueryManager* Server(Integer serverID);
  void CloseServers();

  std::vector<TServer> FServers;
};

}  // namespace corvstandin
