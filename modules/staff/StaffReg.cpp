// The module and section classes of the staff library, registered once when the
// library's server object is made.
#include "FreeSrv.h"
#include "mStaff.h"
#include "sStaffSection.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<staff::TpmStaff>(comServer);
  qrv::TProjectElement::Register<staff::TpsStaff>(comServer);
}
