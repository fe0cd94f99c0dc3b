/*
 * Looks up the class for an interface, and creates and starts modules, handing them back as plain
 * IInterface pointers.
 */
#include "PMTestBinding.h"

#include "ModuleLoader.h"
#include "RegistryInf.h"

namespace pmtest {

plat::TGUID ClassOfInterface(const plat::TGUID& iid) { return qrv::ClassIDOfInterface(iid); }

bool CreateStartedModule(qrv::IProjectManager* project, const plat::TGUID& clsid,
                         plat::TComPtr<plat::IInterface>& module) {
  plat::TComPtr<qrv::IProjectModule> made;
  // On failure module keeps what it held and InitItf is not called.
  if (!plat::SUCCEEDED(qrv::CoCreateCorvaneObject(clsid, made)) || !made) return false;
  made->InitItf(project);
  module = plat::TComPtr<plat::IInterface>(made.Get());
  return true;
}

}  // namespace pmtest
