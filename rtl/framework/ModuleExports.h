// The four functions every module library exports, as the loader and the
// registration tool call them. A module library gets them from the skeleton
// compiled into it.
#pragma once
#include "Com.h"

extern "C" {

using TDllGetClassObject = plat::HRESULT (*)(const plat::TGUID& clsid, const plat::TGUID& iid, void** obj);
using TDllCanUnloadNow = plat::HRESULT (*)();
using TDllRegisterServer = plat::HRESULT (*)();
using TDllUnregisterServer = plat::HRESULT (*)();

// The factory of clsid asked for iid. Unknown class: obj nil and
// CLASS_E_CLASSNOTAVAILABLE; nothing raises out of the library.
__attribute__((visibility("default"))) plat::HRESULT DllGetClassObject(const plat::TGUID& clsid,
                                                                        const plat::TGUID& iid, void** obj);
// S_OK when no object of the library lives and no factory lock is held.
__attribute__((visibility("default"))) plat::HRESULT DllCanUnloadNow();
// Write, resp. blank, the library's lines of Registry.inf; E_FAIL on any error.
__attribute__((visibility("default"))) plat::HRESULT DllRegisterServer();
__attribute__((visibility("default"))) plat::HRESULT DllUnregisterServer();
}

namespace qrv {

inline constexpr const char* ExportDllGetClassObject = "DllGetClassObject";
inline constexpr const char* ExportDllCanUnloadNow = "DllCanUnloadNow";
inline constexpr const char* ExportDllRegisterServer = "DllRegisterServer";
inline constexpr const char* ExportDllUnregisterServer = "DllUnregisterServer";

}  // namespace qrv
