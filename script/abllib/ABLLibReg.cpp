// The class of the library, registered when its server is first made.
#include "FreeSrv.h"
#include "mABLLib.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<abllib::TpmABLLib>(comServer);
}
