/*
 * Finds the binary that holds this very code through the address of one of its functions, falling
 * back to the program's name.
 */
#include "RtlPackage.h"

#include "Files.h"
#include "Library.h"

namespace qrv {

plat::AnsiString AppFileName() {
  const plat::AnsiString name = plat::ModuleFileOfAddress(reinterpret_cast<const void*>(&AppFileName));
  return name.empty() ? plat::GetProgramFileName() : name;
}

plat::AnsiString AppPath() {
  const plat::AnsiString path = plat::ExtractFilePath(AppFileName());
  return path.empty() ? "./" : path;
}

}  // namespace qrv
