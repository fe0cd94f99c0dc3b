#include "uBookGrid.h"

#include "XMLRequest.h"

namespace books {

Integer NeededGridRight(qrv::TXMLNodes* tree) {
  const AnsiString command = tree->GetValue("Command");
  if (SameText(command, "PostRecord")) return tree->GetBoolVal("NewRecord") ? RightAdd : RightChange;
  if (SameText(command, "CreateRecord")) return RightAdd;
  if (SameText(command, "DeleteRecord")) return RightDelete;
  return 0;
}

qrv::TXMLNodes* ResultOf(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

bool SameText(const AnsiString& a, const char* b) { return plat::AnsiSameText(a, b); }

}  // namespace books
