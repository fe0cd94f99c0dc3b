// The classes of the library, registered when its server is first made.
#include "FreeSrv.h"
#include "mABLLib.h"
#include "mGroups.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<abllib::TpmABLLib>(comServer);
  qrv::TProjectElement::Register<abllib::TpmGroups>(comServer);
}
