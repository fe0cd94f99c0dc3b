// The classes of the library, registered when its server is first made.
// Kept apart from the module's units so that the tests can link those.
#include "FreeSrv.h"
#include "mBooks.h"
#include "mHierarchy.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<books::TpmBooks>(comServer);
  qrv::TProjectElement::Register<books::TpmHierarchy>(comServer);
}
