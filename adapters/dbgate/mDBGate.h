// The database service of a configuration: it opens one configuration query
// manager per connection of the configuration's description, hands them to
// the other modules by number through IDataServer, attaches further
// databases on demand, answers the commands "reopen", "close" and "info"
// (web identifier "database") for super-users, and passes book changes on
// to the other servers of the configuration.
//
// FLock guards the connection list: readers share it, opening, attaching,
// reopening and closing take it alone. A manager, once in the list, lives
// as long as the module (or until the next OpenConnections), so a caller
// keeps using the manager it got after the lock is let go.
#pragma once
#include "CfgQueryManager.h"
#include "ProjectModule.h"
#include "uSynchBooks.h"

#include <shared_mutex>
#include <vector>

namespace dbgate {

class TpmDBGate : public qrv::TElementImpl<TpmDBGate, qrv::TProjectModule, qrv::IDataServer> {
 public:
  explicit TpmDBGate(plat::TComponent* owner = nullptr);
  ~TpmDBGate() override;

  static AnsiString StrGUID() { return plat::GUIDToString(qrv::CLSID_DataServer); }
  static AnsiString WebIdent() { return "database"; }
  Integer Version() override { return 268770220; }
  WordBool GetStateInfo(qrv::IXMLNodes* info) override;

  // ---- IDataServer
  WordBool OpenConnections(qrv::IXMLRequest* request, qrv::IClientSession* session) override;
  void GetQueryManager(TComPtr<qrv::IQueryManager>& queryMan, Integer serverID) override;
  AnsiString GetServerParam(Integer serverID, const AnsiString& name) override;
  void SetServerParam(Integer serverID, const AnsiString& name, const AnsiString& value) override;
  Integer IndexOfServer(const AnsiString& name) override;
  Integer GetVersionValue(Integer serverID, Integer key) override;
  Integer AddServer(const AnsiString& dataBase, qrv::IAnsiStrings* params) override;
  Integer GetServerCount() override;
  AnsiString GetServerName(Integer serverID) override;
  WordBool HasServers() override { return plat::ToWordBool(FNotices.HasServers()); }
  AnsiString GetMainHost() override { return FMainHost; }

  // The manager of a connection number; nil outside the list.
  TCfgQueryManager* Manager(Integer serverID);
  // The request of a notice to one server (for the state and the tests).
  TBookNotices& Notices() { return FNotices; }

 private:
  struct TConnection {
    AnsiString Name;
    TCfgQueryManagerPtr Manager;
  };
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void CheckSuperUser(qrv::IClientSession* session);
  // Steps of OpenConnections.
  void CreateManagers(qrv::TXMLNodes* root);
  void SetLogParams(TCfgQueryManager* manager, qrv::TXMLNodes* root, qrv::TXMLNodes* child);
  void ConnectAll();
  void LinkLogs();
  void PrepareNotices(qrv::TXMLNodes* root);
  Integer IndexOfLocked(const AnsiString& name) const;
  void ConnectionStates(qrv::IXMLNodes* info);

  std::shared_mutex FLock;
  std::vector<TConnection> FQueryMans;
  AnsiString FIdentifier;  // the configuration's name as a script identifier
  AnsiString FMainHost;
  TBookNotices FNotices;
};

// The configuration's alias of a server, from the section "Servers" of the
// server's settings file (or of the file its key [Server] Settings names).
AnsiString ResolveServerAlias(const AnsiString& server);

}  // namespace dbgate
