// Stand-ins of the two modules every configuration opens with, until the
// database service and the configuration module are built: a database
// service that opens the described connections through the configuration
// query manager, and a configuration module that keeps the system
// parameters and users of the description and numbers class identifiers in
// memory.
#pragma once
#include "CfgQueryManager.h"
#include "ProjectModule.h"

#include <map>
#include <mutex>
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

class TpmConfigStandIn : public qrv::TElementImpl<TpmConfigStandIn, qrv::TProjectModule, qrv::IConfigurator> {
 public:
  explicit TpmConfigStandIn(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return plat::GUIDToString(qrv::CLSID_Configurator); }
  static AnsiString WebIdent() { return "config"; }
  Integer Version() override { return 1; }

  WordBool StartConfig(qrv::IXMLRequest* request, qrv::IClientSession* session) override;
  AnsiString GetParamValue(const AnsiString& name, Integer serverID) override;
  void GetCLSIDOfRef(TGUID& clsid, Integer ref) override;
  Integer GetRefOfCLSID(const TGUID& clsid) override;
  void GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) override;
  void Reserved5() override {}
  AnsiString GetModuleNameOfCLSID(const TGUID& clsid) override;
  void ExecuteUpdates(qrv::IClientSession* session) override;

 private:
  std::mutex FLock;
  std::map<AnsiString, AnsiString> FSysParams;
  std::vector<AnsiString> FUsers;
  std::vector<TGUID> FRefs;  // reference n is FRefs[n - 1]
};

}  // namespace corvstandin
