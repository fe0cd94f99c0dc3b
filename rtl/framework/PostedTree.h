// The node tree a client posts with a module request. The server hands a
// module the posted content in the raw form of a tree; a handler that
// looks at it before passing the request on leaves it at its start, so the
// next reader gets it whole.
#pragma once
#include "ServerX.h"
#include "XMLTree.h"

namespace qrv {

// Whether the client posted any content with the request.
inline bool HasPostedData(IXMLRequest* request) {
  TXMLNodes* root = request ? request->Get_Handle() : nullptr;
  return root && root->HasData();
}

// Reads the posted content into tree; false when nothing was posted.
inline bool LoadPostedTree(IXMLRequest* request, TXMLNodes& tree) {
  if (!HasPostedData(request)) return false;
  TMemoryStream* data = request->Get_Handle()->GetData();
  data->SetPosition(0);
  tree.LoadRawStream(data);
  data->SetPosition(0);
  return true;
}

}  // namespace qrv
