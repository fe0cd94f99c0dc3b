#include "mABLRunner.h"

#include "BuiltinWords.h"
#include "PrjDataMan.h"
#include "mPrograms.h"

namespace ablrunner {

TpmABLRunner::TpmABLRunner(plat::TComponent* owner) : TElementImpl(owner) {
  // Programs are written in the system's own words: in place before the
  // first one compiles.
  qrv::abl::InstallBuiltinWords();
  SetModuleID(RunnerModuleID);
  SetOptions(qrv::TModuleOptions{});
  FPrograms = plat::Construct<TProgramStorage>(this);
  FPrograms->SetName("Programs");
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf) FPrograms->Open(Project());
    else if (action == qrv::maDoneItf) FPrograms->Close();
  };
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  AssignScriptEvents();
  FcgPrograms = plat::Construct<qrv::TColumnWrapper>(this);
  FcgPrograms->SetName("cgPrograms");
  struct TColumnSpec {
    const char* Field;
    const char* Caption;
    Integer Width;
    bool Hidden;
  };
  for (const TColumnSpec& spec : {TColumnSpec{"ID", "Ключ", 0, true}, TColumnSpec{"Title", "Наименование", 400, false}}) {
    qrv::TTableColumn* column = FcgPrograms->Columns()->AddColumn();
    column->SetFieldName(spec.Field);
    column->SetCaption(spec.Caption);
    if (spec.Width > 0) column->SetWidth(spec.Width);
    qrv::TTableColumnOptions options{qrv::TTableColumnOption::tcoSortable};
    if (spec.Hidden) options.Include(qrv::TTableColumnOption::tcoHidden);
    column->SetOptions(options);
  }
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
