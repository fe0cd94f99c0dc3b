#include "RtlPackage.h"

#include <dlfcn.h>

namespace qrv {

plat::AnsiString AppPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&AppPath), &info) == 0 || !info.dli_fname) return "./";
  plat::AnsiString path = info.dli_fname;
  auto slash = path.rfind('/');
  return slash == plat::AnsiString::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace qrv
