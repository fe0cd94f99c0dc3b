// Lending a module's object to the script of a call frame: the script may
// hold and use the object while the module keeps and frees it. The script
// machine's frames answer this interface; a frame that does not answer it
// has no registry of objects, so its builder answers for what it holds.
#pragma once
#include "ABLX.h"

namespace qrv {

struct IScriptLending : IInterface {
  static constexpr TGUID IID = "{42B218EB-527F-490C-941E-CDD562BCF7B4}"_guid;
  using Parent = IInterface;
  // The object must report its end (plat::TLendable and the like): a script
  // that holds it after that gets the error for a dead object. Lending one
  // twice changes nothing.
  virtual void LendObject(plat::TObject* object) = 0;  // 0
};

}  // namespace qrv
