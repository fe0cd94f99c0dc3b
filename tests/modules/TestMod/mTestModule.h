// The module class of the test library: one interface of its own and report
// information; and a module whose construction always fails.
#pragma once
#include "ProjectElement.h"
#include "TestModX.h"

namespace testmod {

class TpmTestModule : public qrv::TElementImpl<TpmTestModule, qrv::TProjectElement, ITestModule, IReportInfo> {
 public:
  using TElementImpl::TElementImpl;
  ~TpmTestModule() override;

  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_TestModule); }
  static AnsiString WebIdent() { return WebIdentTestModule; }
  Integer Version() override { return 268770220; }

  AnsiString Greeting() override { return "Привет"; }
  Integer ModuleVersion() override { return Version(); }
  Integer ReportCount() override { return 0; }
};

class TpmFailing : public qrv::TElementImpl<TpmFailing, qrv::TProjectElement> {
 public:
  explicit TpmFailing(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_FailingModule); }
  static AnsiString WebIdent() { return WebIdentFailingModule; }
};

}  // namespace testmod
