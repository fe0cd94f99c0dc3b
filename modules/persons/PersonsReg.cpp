// The module classes of the persons library, registered once when the
// library's server object is made.
#include "FreeSrv.h"
#include "mCadres.h"
#include "mPersons.h"
#include "sPersons.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<persons::TpmCadres>(comServer);
  qrv::TProjectElement::Register<persons::TpmPersons>(comServer);
  qrv::TProjectElement::Register<persons::TpsPersons>(comServer);
}
