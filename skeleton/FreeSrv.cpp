/*
 * Makes the library's single server object on first use and answers the four exports through it.
 * Each export runs its work inside Guarded, which turns an exception into a logged E_FAIL, so
 * creating the server there covers a failed class registration too. The server keeps one count of
 * live objects and one of factory locks; DllCanUnloadNow reads both, and the end of the process
 * reads the first before freeing the server.
 */
#include "FreeSrv.h"

#include "Files.h"
#include "FreeTLB.h"
#include "Library.h"
#include "ModuleExports.h"
#include "RegistryInf.h"

#include <cctype>
#include <string_view>
#include <memory>

namespace skeleton {

using plat::HRESULT;

namespace {

// A command-line word "-name" or "/name", letter case ignored.
bool SameSwitch(const AnsiString& arg, std::string_view name) {
  // The length test comes first, so an empty argument never reaches arg[0]. Only the argument's
  // letters are raised, so name must be given in upper case: "-regserver" matches "REGSERVER".
  if (arg.size() != name.size() + 1 || (arg[0] != '-' && arg[0] != '/')) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(arg[i + 1])) != name[i]) return false;
  return true;
}

bool HasSwitch(const std::vector<AnsiString>& args, std::string_view name) {
  for (const AnsiString& arg : args)
    if (SameSwitch(arg, name)) return true;
  return false;
}

// At process end the server goes with its factories, unless objects of the
// library still live: they would reach a freed factory when they go.
struct TServerHolder {
  TComServer* Server = nullptr;
  ~TServerHolder() {
    if (Server && Server->ObjectCount() == 0) plat::Free(Server);
  }
};

TComServer* CreateServer() {
  TComServer* server = plat::Construct<TComServer>();
  try {
    RegisterClasses(server);
  } catch (...) {
    // Classes may be registered only in part here, so the server is freed before the exception
    // goes on.
    plat::Free(server);
    throw;
  }
  return server;
}

}  // namespace

TStartMode StartModeOf(const std::vector<AnsiString>& args) {
  // The order decides when several switches are given: "/regserver -Embedding" yields
  // smAutomation.
  if (HasSwitch(args, "AUTOMATION") || HasSwitch(args, "EMBEDDING")) return smAutomation;
  if (HasSwitch(args, "REGSERVER")) return smRegServer;
  if (HasSwitch(args, "UNREGSERVER")) return smUnregServer;
  return smStandalone;
}

TComServer::TComServer() : FStartMode(StartModeOf(plat::ProcessArguments())) {}

Integer TComServer::TrackObject(bool created) {
  if (created) return ++FObjectCount;
  // The decision uses the value this decrement returned, not a second read of the counter, so of
  // several threads releasing at once only the one that reached zero calls LastReleased.
  Integer count = --FObjectCount;
  if (count == 0) LastReleased();
  return count;
}

Integer TComServer::TrackFactory(bool created) { return created ? ++FFactoryCount : --FFactoryCount; }

void TComServer::LastReleased() {
  // A library lives as long as its host; only a program server would end here.
  if (FIsInprocServer) return;
  bool shutdown = FStartMode == smAutomation;
  if (FOnLastRelease) FOnLastRelease(shutdown);
}

AnsiString TComServer::GetLibraryFileName() {
  // The address of a function compiled into this library selects the library's file.
  return plat::ModuleFileOfAddress(reinterpret_cast<const void*>(&ComServer));
}

AnsiString TComServer::GetServerName() { return FServerName.empty() ? "TypeLib-free Server" : FServerName; }

plat::TComPtr<plat::ITypeLib> TComServer::GetTypeLibrary() {
  return plat::TComPtr<plat::ITypeLib>(plat::Construct<TTypeLibPlug>());
}

void TComServer::UpdateRegistry(bool doRegister) {
  FRegister = doRegister;
  qrv::TRegistryInfUpdate update;
  ForEachFactory([doRegister](plat::TComObjectFactory* factory) {
    if (factory->Instancing() != plat::ciInternal) factory->UpdateRegistry(doRegister);
  });
  // Commit comes after the loop; an exception from a factory skips it.
  update.Commit();
}

TComServer* ComServer() {
  // If CreateServer throws, the static stays uninitialised and the next call tries again. Threads
  // that arrive during the first call wait for it to finish.
  static TServerHolder holder{CreateServer()};
  return holder.Server;
}

}  // namespace skeleton

// ---------------------------------------------------------------------------
// Exports: nothing raises out of them.

namespace {

using plat::AnsiString;
using plat::HRESULT;

// The reason of a failed export goes to the log under the library's name.
HRESULT FailedCall(const char* where, const char* what) {
  const AnsiString library = plat::ModuleFileOfAddress(reinterpret_cast<const void*>(&FailedCall));
  plat::WriteLogInfo(plat::ExtractFileName(library), AnsiString(where) + ": " + what, 1, 0);
  return plat::E_FAIL;
}

template <class F>
HRESULT Guarded(const char* where, F call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return FailedCall(where, e.what());
  } catch (...) {
    // Catches what does not derive from std::exception.
    return FailedCall(where, "unknown exception");
  }
}

HRESULT UpdateRegistry(const char* where, bool doRegister) {
  return Guarded(where, [doRegister] {
    skeleton::ComServer()->UpdateRegistry(doRegister);
    return plat::S_OK;
  });
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(const plat::TGUID& clsid, const plat::TGUID& iid, void** obj) {
  if (!obj) return plat::E_POINTER;
  *obj = nullptr;
  HRESULT hr = Guarded("DllGetClassObject", [&] {
    plat::TComObjectFactory* factory = skeleton::ComServer()->GetFactoryFromClassID(clsid);
    if (!factory) return plat::CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(iid, obj);
  });
  // A failed QueryInterface may have written to obj, so it is cleared again.
  if (plat::FAILED(hr)) *obj = nullptr;
  return hr;
}

HRESULT DllCanUnloadNow() {
  HRESULT hr = Guarded("DllCanUnloadNow", [] {
    skeleton::TComServer* server = skeleton::ComServer();
    // One live object or one lock is enough for S_FALSE.
    return server->ObjectCount() != 0 || server->FactoryCount() != 0 ? plat::S_FALSE : plat::S_OK;
  });
  // A failure counts as "still in use", which keeps the library loaded.
  return plat::FAILED(hr) ? plat::S_FALSE : hr;
}

HRESULT DllRegisterServer() { return UpdateRegistry("DllRegisterServer", true); }

HRESULT DllUnregisterServer() { return UpdateRegistry("DllUnregisterServer", false); }
}
