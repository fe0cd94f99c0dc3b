// The database viewer (web identifier "dbview"): a tree of groups, scripts
// and table views kept in the table DBView of the configuration database
// (connection 1), the scripts of its entries, the generated data-manager
// script of a table, and the running of a script's brace blocks as
// statements on the entry's connection. Commands that write or run SQL are
// for super-users.
//
// The table views as editable grids (HandleTable, SaveTable, LoadTable,
// GetFileStream, PutFileStream) need the grid dataset of the data images,
// which this build does not have yet: they are answered with a refusal.
#pragma once
#include "CfgQueryManager.h"
#include "ProjectModule.h"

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

class TpmDBView : public qrv::TElementImpl<TpmDBView, qrv::TProjectModule> {
 public:
  explicit TpmDBView(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{F4029E01-5D00-4E5E-8219-88B86EF4AA5F}"; }
  static AnsiString WebIdent() { return "dbview"; }
  Integer Version() override { return 268770220; }

 private:
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetGroupTree(qrv::IXMLRequest* request);
  void ChangeTreeNodes(qrv::IXMLRequest* request);
  void HandleSQLScript(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetEntryValue(qrv::IXMLRequest* request, const char* column);
  void GetConnectionList(qrv::IXMLRequest* request);
  void GenerateSQL(qrv::IXMLRequest* request);
  void ExecuteSQL(qrv::IXMLRequest* request);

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
