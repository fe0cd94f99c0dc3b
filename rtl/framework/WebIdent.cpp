#include "WebIdent.h"

#include "ModuleLoader.h"
#include "RegistryInf.h"

namespace qrv {

bool WebIdentClassID(const char* ident, plat::TGUID& clsid) {
  if (!ident || !*ident) return false;
  AnsiString value = GetRegistrySectionAnsiValue(RegSectionWebIdent, ident, AnsiString());
  if (value.size() > 64) value.resize(64);
  return IsValidStrGUID(value) && plat::TryStringToGUID(value, clsid);
}

}  // namespace qrv
