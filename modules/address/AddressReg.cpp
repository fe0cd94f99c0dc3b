// The classes of the library, registered when its server is first made.
// Kept apart from the modules' units so that the tests can link those.
#include "FreeSrv.h"
#include "mAddress.h"
#include "mKladr.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<address::TpmAddress>(comServer);
  qrv::TProjectElement::Register<address::TpmKLADR>(comServer);
}
