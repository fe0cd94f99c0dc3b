// The request stream the web server hands the application server's session
// object: one node tree in the raw form whose values name the module, the
// command, the content type, whether the client is a smart client and its
// address, with the URL parameters under "Params" and the posted content as
// the tree's data. Both sides and the tests build it here, so the layout
// lives in one place.
#pragma once
#include "SysTypes.h"

#include <utility>
#include <vector>

namespace qrv {

using plat::AnsiString;

struct TSessionRequest {
  AnsiString Module;
  AnsiString Token;
  std::vector<std::pair<AnsiString, AnsiString>> Params;
  AnsiString ContentType;
  AnsiString Content;
  bool Smart = false;
  AnsiString ClientAddress;
};

// The raw bytes of the request stream.
AnsiString SessionRequestStream(const TSessionRequest& request);

}  // namespace qrv
