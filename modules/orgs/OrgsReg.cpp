// The class of the library, registered when its server is first made.
// Kept apart from the module's units so that the tests can link those.
#include "FreeSrv.h"
#include "mOrgs.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<orgs::TpmOrganizations>(comServer);
}
