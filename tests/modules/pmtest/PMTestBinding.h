// Module binding as the project manager does it, for the fake manager: the
// class Registry.inf names for an interface (or the identifier itself as a
// class), created and started with the given project.
#pragma once
#include "ProjectX.h"

namespace pmtest {

plat::TGUID ClassOfInterface(const plat::TGUID& iid);
bool CreateStartedModule(qrv::IProjectManager* project, const plat::TGUID& clsid,
                         plat::TComPtr<plat::IInterface>& module);

}  // namespace pmtest
