// The answering side of the network SQL adapter: "sql~select" takes a posted
// "query" node whose content is one select statement, runs it read-only on
// a connection of the configuration (attribute "ServerID", 0 when absent)
// and answers the rows as a packed dataset. Only a logged-in session whose
// user may configure the configuration is served. The database engine
// judges "read-only", and a statement runs at most [Server] SelectTimeoutMs
// (5 seconds by default); a connection that can enforce neither is refused.
#pragma once
#include "ProjectModule.h"

namespace dbgate {

class TpmSQLGate : public qrv::TElementImpl<TpmSQLGate, qrv::TProjectModule> {
 public:
  explicit TpmSQLGate(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{6E1D3A52-8C47-4B0E-9F25-3D7A1C0B5E94}"; }
  static AnsiString WebIdent() { return "sql"; }
  Integer Version() override { return 268770220; }

 private:
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void Select(qrv::IClientSession* session, qrv::IXMLRequest* request);
};

// Whether text is one statement that only reads: it begins with "select"
// (or "with", for a select with common table expressions) and holds no ";"
// but at its end.
bool IsSingleSelect(const AnsiString& text);

// The content type of the packed dataset a reply carries.
extern const char* const PackedContentType;

}  // namespace dbgate
