// The classes of the test library, registered when its server is made.
#include "FreeSrv.h"
#include "mTestModule.h"
#include "sTestSection.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<testmod::TpmTestModule>(comServer);
  qrv::TProjectElement::Register<testmod::TpsTestSection>(comServer);
  qrv::TProjectElement::Register<testmod::TpmFailing>(comServer);
}
