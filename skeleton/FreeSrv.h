// The server object of a module library and the library's four exports.
// Every module library carries its own copy (compiled in with hidden
// symbols), so each has its own server, factory list and counts.
//
// A module library defines skeleton::RegisterClasses, which registers its
// module and section classes on the server; it runs once, when the server
// is first made (by the first export called).
#pragma once
#include "Com.h"

#include <atomic>
#include <functional>
#include <vector>

namespace skeleton {

using plat::AnsiString;
using plat::Integer;

enum TStartMode { smStandalone, smAutomation, smRegServer, smUnregServer };

using TLastReleaseEvent = std::function<void(bool& shutdown)>;

class TComServer : public plat::TComServerObject {
 public:
  TComServer();

  Integer TrackObject(bool created) override;
  Integer TrackFactory(bool created) override;
  AnsiString GetHelpFileName() override { return FHelpFileName; }
  // The file of this library (not of the host program).
  AnsiString GetLibraryFileName() override;
  AnsiString GetRegistrationKey() override { return FIsInprocServer ? "InprocServer32" : "LocalServer32"; }
  AnsiString GetServerName() override;
  bool IsStartSuspended() override { return false; }
  plat::TComPtr<plat::ITypeLib> GetTypeLibrary() override;
  void SetHelpFileName(const AnsiString& value) override {}

  // Writes, or blanks, the Registry.inf lines of every factory that is not
  // internal, as one change of the file.
  void UpdateRegistry(bool doRegister);

  void SetServerName(const AnsiString& value) { FServerName = value; }
  bool IsInprocServer() const { return FIsInprocServer; }
  void SetIsInprocServer(bool value) { FIsInprocServer = value; }
  Integer ObjectCount() const { return FObjectCount.load(); }
  // The locks taken through the factories' LockServer.
  Integer FactoryCount() const { return FFactoryCount.load(); }
  TStartMode StartMode() const { return FStartMode; }
  const TLastReleaseEvent& OnLastRelease() const { return FOnLastRelease; }
  void SetOnLastRelease(TLastReleaseEvent value) { FOnLastRelease = std::move(value); }

 private:
  void LastReleased();

  std::atomic<Integer> FObjectCount{0};
  std::atomic<Integer> FFactoryCount{0};
  AnsiString FServerName;
  AnsiString FHelpFileName;
  bool FIsInprocServer = true;
  TStartMode FStartMode = smStandalone;
  bool FRegister = false;
  TLastReleaseEvent FOnLastRelease;
};

// The program-server switches of a command line ("-Embedding", "/regserver"
// ...). They are only read: no deliverable of the system is a program
// server, so a library never acts on them.
TStartMode StartModeOf(const std::vector<AnsiString>& args);

// The library's server, made (with its classes registered) on first use.
TComServer* ComServer();

// Defined by each module library.
void RegisterClasses(plat::TComServerObject* comServer);

}  // namespace skeleton
