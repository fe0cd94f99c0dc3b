// The database viewer (web identifier "dbview"): a tree of groups, scripts
// and table views kept in the table DBView of the configuration database
// (connection 1), the scripts of its entries, the generated data-manager
// script of a table, and the running of a script's brace blocks as
// statements on the entry's connection. Commands that write or run SQL are
// for super-users.
//
// An entry also opens as an editable grid over its script: each session
// keeps its grids (with their cached changes) until it ends, and reloads one
// only when asked to.
#pragma once
#include "CfgQueryManager.h"
#include "ClientContext.h"
#include "ImageStaticSet.h"
#include "ProjectModule.h"
#include "QueryMan.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace dbgate {

// One row of DBView.
struct TViewEntry {
  Integer ID = 0;
  Integer ParentID = 0;
  AnsiString Name;
  AnsiString Script;
  Integer ServerID = 0;
  bool IsExec = false;
};

// One session's grid of an entry, with the query manager it reads through.
struct TViewGrid {
  plat::TOwned<qrv::TQueryManager> Query{plat::Construct<qrv::TQueryManager>()};
  plat::TOwned<qrv::TImageStaticSet> Set{plat::Construct<qrv::TImageStaticSet>()};
  bool Loaded = false;
};

// The grids of one session by entry number.
class TDBViewContext : public qrv::TClientContext {
 public:
  using TClientContext::TClientContext;
  // The grid of entry id, made when missing.
  TViewGrid& Grid(Integer id);
  TViewGrid* FindGrid(Integer id);

 private:
  std::mutex FLock;  // requests of one session may overlap
  std::map<Integer, std::unique_ptr<TViewGrid>> FGrids;
};

class TpmDBView : public qrv::TElementImpl<TpmDBView, qrv::TProjectModule> {
 public:
  explicit TpmDBView(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{F4029E01-5D00-4E5E-8219-88B86EF4AA5F}"; }
  static AnsiString WebIdent() { return "dbview"; }
  Integer Version() override { return 268770220; }

 protected:
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<TDBViewContext>(); }

 private:
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetGroupTree(qrv::IXMLRequest* request);
  void ChangeTreeNodes(qrv::IXMLRequest* request);
  void HandleSQLScript(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetEntryValue(qrv::IXMLRequest* request, const char* column);
  void GetConnectionList(qrv::IXMLRequest* request);
  void GenerateSQL(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ExecuteSQL(qrv::IXMLRequest* request);
  void HandleTable(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SaveTable(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void LoadTable(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetFileStream(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void PutFileStream(qrv::IClientSession* session, qrv::IXMLRequest* request);

  TViewGrid& SessionGrid(qrv::IClientSession* session, Integer id);
  // Reads entry id's rows into the grid afresh; false when there is no entry.
  bool LoadGrid(TViewGrid& grid, Integer id);
  // The grid of the request's entry, open, on the row "Index".
  qrv::TImageStaticSet* GridRow(qrv::IClientSession* session, qrv::IXMLRequest* request);

  // The configuration database with DBView made when missing.
  TCfgQueryManager* Storage();
  TComPtr<qrv::IDataServer> DataServer();
  std::optional<TViewEntry> FindEntry(Integer id);
  std::vector<TViewEntry> Children(Integer parentID);
  bool HasChildren(Integer parentID);
  void AddLevel(qrv::TXMLNodes* node, const std::vector<Integer>& path, size_t at, Integer depth);

  std::mutex FLock;  // one writer of DBView at a time, and the table made once
  bool FTableChecked = false;
};

// The top-level brace blocks of a script, in order; inner braces stay in
// their block, text outside blocks is dropped.
std::vector<AnsiString> BraceStatements(const AnsiString& script);

}  // namespace dbgate
