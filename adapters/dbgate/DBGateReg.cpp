/*
 * Registers the database service, the SQL gate and the database viewer as project elements with
 * the COM server.
 */
#include "FreeSrv.h"
#include "mDBGate.h"
#include "mDBView.h"
#include "mSQLGate.h"

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<dbgate::TpmDBGate>(comServer);
  qrv::TProjectElement::Register<dbgate::TpmSQLGate>(comServer);
  qrv::TProjectElement::Register<dbgate::TpmDBView>(comServer);
}
