#include "mABLRunner.h"

#include "mPrograms.h"

namespace ablrunner {

TpmABLRunner::TpmABLRunner(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(RunnerModuleID);
  SetOptions(qrv::TModuleOptions{});
  FPrograms = plat::Construct<TProgramStorage>(this);
  FPrograms->SetName("Programs");
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf) FPrograms->Open(Project());
    else if (action == qrv::maDoneItf) FPrograms->Close();
  };
}

AnsiString TpmABLRunner::StrGUID() { return ABLRunnerCLSID; }

qrv::TClientContextClass TpmABLRunner::GetContextClass() {
  return qrv::ClientContextClassOf<TABLRunnerContext>();
}

TContextUse TpmABLRunner::UseContext(qrv::IClientSession* session) {
  std::lock_guard<std::mutex> guard(FContextsLock);
  return TContextUse(dynamic_cast<TABLRunnerContext*>(GetContext(session)));
}

// A request thread of the session may still run one of its programs: the
// context stops them and goes when the last of them has ended.
void TpmABLRunner::FreeClientContext(Pointer context) {
  std::lock_guard<std::mutex> guard(FContextsLock);
  auto* client = static_cast<qrv::TClientContext*>(context);
  if (auto* runner = dynamic_cast<TABLRunnerContext*>(client)) runner->Retire();
  else TProjectModule::FreeClientContext(context);
}

}  // namespace ablrunner
