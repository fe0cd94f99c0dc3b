// "Процесс": the progress dialog a script shows on its user's client while
// a program runs (state lines, an indicator, a title and a label), and the
// program it runs. The dialog itself and its requests belong to the host
// (TBuiltinContext::CreateScriptProcess); the library only drives it.
//
// While "Выполнить" runs the process's program, the process is the
// session's current one ("ТекущийПроцесс" gives it to that program) and
// cannot be freed; the one current before comes back however the run ends,
// and a run that fails leaves the process's status at 1.
#pragma once
#include "BuiltinDeclarations.h"
#include "XMLRequest.h"

namespace qrv::abl {

// What a progress dialog is to the scripts: its settings are node values
// ("Title", "Text", "ProgID", "Options", "Path", "Status"), the rest the
// host sends to the client.
class TScriptProcess : public TBorrowedNodes {
 public:
  using TBorrowedNodes::TBorrowedNodes;

  virtual void AddState(const AnsiString& text) = 0;
  // -1: the next stage.
  virtual void GotoState(Integer index) = 0;
  virtual void InitIndicator(Integer count) = 0;
  virtual void DoneIndicator() = 0;
  virtual void StepIndicator(Integer step) = 0;
  // 0 running, 1 failed, 2 asked to stop.
  virtual Integer GetStatus() = 0;
  virtual void SetLabelText(const AnsiString& text) = 0;
  virtual void ClearState() = 0;
  virtual void SetTitle(const AnsiString& value) = 0;
  virtual void ShowDialog() = 0;
  virtual void HideDialog() = 0;

  AnsiString Title() const { return GetValue("Title"); }
  AnsiString LabelText() const { return GetValue("Text"); }
  // The identity a shown dialog's run can be stopped by; empty without.
  AnsiString Path() const { return GetValue("Path"); }
  Integer ProgID() const { return static_cast<Integer>(GetIntVal("ProgID")); }
  void SetProgID(Integer value) { SetIntVal("ProgID", value); }
  Integer Options() const { return static_cast<Integer>(GetIntVal("Options")); }
  void SetOptions(Integer value) { SetIntVal("Options", value); }
  void SetStatus(Integer value) { SetIntVal("Status", value); }

  // Runs of this process's program under way, nested ones counted: the
  // dialog belongs to the outermost run only.
  Integer RunDepth() const { return FRunDepth; }
  void EnterRun() { ++FRunDepth; }
  void LeaveRun() { --FRunDepth; }

 private:
  Integer FRunDepth = 0;
};

// Global procedures: "СоздатьПроцесс", "ТекущийПроцесс".
bool ProcessesGlobalGet(TBuiltinCall& call);
// Members of "Процесс" (1380).
bool ProcessGet(TBuiltinCall& call);
bool ProcessSet(TBuiltinCall& call);
bool IsProcessObject(const TLiveObject& object);

}  // namespace qrv::abl
