// Dialogs a running program puts on the user's screen while it runs on the
// server. Both are node trees, so their settings travel to the client as
// they are.
//
// TThreadProcess: a progress dialog. It runs nothing itself: every change
// goes to the client at once as a request of the script module, and the
// client draws the dialog. Other modules reach it as IThreadProcess; its
// interface references are borrowed, its holder (the script object) frees
// it. The indicator tells the client of about every 16th to 64th step
// only.
//
// TModalDialog: a modal dialog made of a section (page) of some module. It
// creates the section object of a class registered as a project section,
// binds it to the session for its own life and carries parameters into and
// out of it; the client shows it (TABLRunnerContext::ExecuteModalDialog).
#pragma once
#include "BuiltinModalDialogs.h"
#include "BuiltinProcesses.h"
#include "ConfigX.h"
#include "ProjectX.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "uIndicatorSteps.h"

namespace qrv {
class TClientContext;
}

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;

class TThreadProcess : public plat::TInterfaced<qrv::abl::TScriptProcess, qrv::IThreadProcess> {
 public:
  // Option bits: give the shown dialog a stop identity ("Path"); starting
  // the indicator stays at the current stage.
  static constexpr Integer poStopIdentity = 2;
  static constexpr Integer poKeepStage = 4;

  explicit TThreadProcess(qrv::TClientContext* context);

  qrv::TClientContext* Context() const { return FContext; }

  // ---- IThreadProcess
  void AddState(const AnsiString& text) override;
  void GotoState(Integer index) override;
  void InitIndicator(Integer count) override;
  void DoneIndicator() override;
  void StepIndicator(Integer step) override;
  Integer GetStatus() override;
  void SetLabelText(const AnsiString& text) override;

  void ClearState() override;
  Integer StateCount();
  void SetTitle(const AnsiString& value) override;
  Integer StepCount() const { return FStep.Count; }
  Integer StepIndex() const { return FStep.Index; }
  Integer StepLen() const { return FStep.Len; }

  void ShowDialog() override;
  void HideDialog() override;

 private:
  void Send(qrv::TXMLRequest& request);
  void SendIndicator();

  qrv::TClientContext* FContext = nullptr;
  TIndicatorInfo FStep;
};

class TModalDialog : public qrv::abl::TScriptModalDialog {
 public:
  // strGUID: the section's class. A valid class text is kept as "CLSID"
  // even when no section comes of it; any other text leaves both out.
  TModalDialog(qrv::TClientContext* context, const AnsiString& strGUID);
  ~TModalDialog() override;
  TModalDialog(const TModalDialog&) = delete;
  TModalDialog& operator=(const TModalDialog&) = delete;

  qrv::TClientContext* Context() const { return FContext; }
  qrv::IProjectSection* Section() const { return FSection.Get(); }
  // The section's script handle; 0 without a section.
  NativeInt GetABLHandle() override;
  // The section writes its parameters into params, or takes them from it;
  // nothing without a section.
  void GetSectionParams(qrv::TXMLNodes* params);
  void SetDialogParams(qrv::TXMLNodes* params);

 private:
  qrv::TClientContext* FContext = nullptr;
  plat::TComPtr<qrv::IProjectSection> FSection;
};

}  // namespace ablrunner
