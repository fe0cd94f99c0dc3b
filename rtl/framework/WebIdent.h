// The class identifier Registry.inf keeps for a web identifier.
#pragma once
#include "Com.h"

namespace qrv {

// Key ident of section WEBIDENT (at most 64 characters read); false when it
// is missing or no GUID text.
bool WebIdentClassID(const char* ident, plat::TGUID& clsid);

}  // namespace qrv
