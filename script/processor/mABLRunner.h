// TpmABLRunner: the script module ("programs", module 24) of a
// configuration. It owns the configuration's program storage, opens it
// when the configuration binds the module and closes it when the module is
// released, and keeps one execution context per session.
//
// Contexts: the framework makes a session's context through
// GetContextClass; the module's lock pairs the lookup of a context with
// taking a use of it (UseContext) against the session letting go of it
// (FreeClientContext), so a context is never used after its last use.
// Lock order: FContextsLock, then the framework's lock of a session's
// context, then a context's own locks.
#pragma once
#include "ProjectModule.h"
#include "uRunnerContext.h"

#include <mutex>

namespace ablrunner {

class TProgramStorage;

class TpmABLRunner : public qrv::TElementImpl<TpmABLRunner, qrv::TProjectModule> {
 public:
  static constexpr plat::Word RunnerModuleID = 24;

  explicit TpmABLRunner(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID();
  static AnsiString WebIdent() { return "programs"; }
  Integer Version() override { return 268770221; }
  qrv::TClientContextClass GetContextClass() override;
  void FreeClientContext(Pointer context) override;

  TProgramStorage* Programs() const { return FPrograms; }
  // The session's context with one use held for the caller (made on the
  // session's first need); empty without a session.
  TContextUse UseContext(qrv::IClientSession* session);

 private:
  TProgramStorage* FPrograms = nullptr;  // owned as a component
  std::mutex FContextsLock;
};

}  // namespace ablrunner
