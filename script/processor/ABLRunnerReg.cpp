// The classes of the library, registered when its server is first made.
#include "FreeSrv.h"
#include "mABLRunner.h"
#include "sParams.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<ablrunner::TpmABLRunner>(comServer);
  qrv::TProjectElement::Register<ablrunner::TpsParams>(comServer);
}
