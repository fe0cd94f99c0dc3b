// The state of one session in one module, and a memory stream bound to a
// file on the client's side.
#pragma once
#include "PrjStreams.h"
#include "ServerX.h"
#include "SrvUtils.h"
#include "UserPrefsX.h"

namespace qrv {

class TClientContext;
class TProjectModule;

// What a module names as the class of its contexts.
using TClientContextClass = TClientContext* (*)(plat::TComponent* owner, IClientSession* session);

// The base of every module's per-session state. Nothing is cached: the user
// questions ask the per-user settings module each time and answer 0 when the
// configuration has none.
class TClientContext : public TSessionContext {
 public:
  // owner is not kept.
  explicit TClientContext(plat::TComponent* owner = nullptr, IClientSession* session = nullptr)
      : TSessionContext(session) {}

  // Descendants write their per-session state (grid positions and the like).
  virtual void SaveState(IXMLNodes* nodes) {}

  Integer GetUserAccount();
  Integer GetUserNameID();
  Integer GetObjectRights(Integer objType);

  template <class T>
  static TClientContext* CreateOf(plat::TComponent* owner, IClientSession* session) {
    return plat::Construct<T>(owner, session);
  }
};

template <class T>
constexpr TClientContextClass ClientContextClassOf() {
  return &TClientContext::CreateOf<T>;
}

// Open modes of TClientStream.
constexpr Integer csmRead = 0;             // loaded, not bound
constexpr Integer csmCreate = 0xFF00;      // not loaded, bound, Modified from the start
                                           // any other value: loaded and bound

// A memory stream filled from a file the client uploads and, when Modified,
// sent back as that file exactly once, when freed. Without a context it
// works on a local file.
class TClientStream : public TProjectStream {
 public:
  TClientStream(const UnicodeString& fileName, Integer mode, TSessionContext* context);
  // Freed through Free, a failing local write reaches the caller; a stream
  // that ends with its scope still writes back, quietly.
  ~TClientStream() override;
  void BeforeDestruction() override;

  // maxSizeMb 0 sets no limit.
  void LoadFromClientFile(const UnicodeString& fileName, TSessionContext* context, Integer maxSizeMb);
  void SaveToClientFile(const UnicodeString& fileName, TSessionContext* context);

  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  const UnicodeString& FileName() const { return FFileName; }

 private:
  TSessionContext* FContext = nullptr;
  UnicodeString FFileName;
  bool FModified = false;
};

}  // namespace qrv
