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
//
// Other modules run programs through IABLMachine and carry programs between
// configurations through IConfigUpdater; both are answered by the module
// object itself and never own it. Clients reach it as "programs" (the
// command table of sRunnerCommands.cpp).
#pragma once
#include "ConfigUpdaterX.h"
#include "ConfigX.h"
#include "ProjectModule.h"
#include "uRunnerContext.h"

#include <mutex>

namespace qrv {
class TColumnWrapper;
}

namespace ablrunner {

class TProgramStorage;

// The message a refused command raises.
constexpr const char* NoRightsText = "Нет прав на выполнение операции";

using plat::WordBool;

class TpmABLRunner
    : public qrv::TElementImpl<TpmABLRunner, qrv::TProjectModule, qrv::IABLMachine, qrv::IConfigUpdater> {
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

  // ---- IABLMachine (mABLMachine.cpp)
  void ExecProgram(TVariant& result, qrv::IClientSession* session, Integer progID, TVariant& params) override;
  WordBool GetDebugMode(qrv::IClientSession* session) override;
  // The session's dialog kept under path ("Default" for an empty one),
  // made when missing; and a dialog over a tree the caller keeps.
  WordBool GetParamDialog(qrv::IClientSession* session, const AnsiString& path,
                          TComPtr<qrv::IParamDialog>& dialog) override;
  TComPtr<qrv::IParamDialog> CreateParamDialog(qrv::IClientSession* session, qrv::IXMLNodes* nodes) override;
  // The progress dialog object a script holds, as other modules drive it;
  // nil for any other object.
  TComPtr<plat::IInterface> ThreadProcessIntf(Pointer process) override;
  // The session's progress indicator (TABLRunnerContext).
  void InitProgress(qrv::IClientSession* session, const AnsiString& title, Integer count, WordBool withStop) override;
  WordBool StepProgress(qrv::IClientSession* session) override;
  void DoneProgress(qrv::IClientSession* session) override;
  WordBool CreateProcessor(qrv::IClientSession* session, Integer progID,
                           TComPtr<qrv::IProcessor>& processor) override;
  Integer GetMainParamCount(qrv::IClientSession* session, Integer progID) override;
  AnsiString GetProgramTitle(Integer progID) override;
  void SetProgramTitle(qrv::IClientSession* session, Integer progID, const AnsiString& title) override;
  WordBool StopPrograms(qrv::IClientSession* session) override;
  void ExecProgramText(TVariant& result, qrv::IClientSession* session, TVariant& params,
                       const AnsiString& text) override;
  Integer FindProgramByTitle(const AnsiString& title) override;
  // The session's node object of a registry path (forCurrentUser non-zero:
  // the user's own view); nil without the registry. The context owns it.
  Pointer GetRegistryObject(qrv::IClientSession* session, Integer regNo, const AnsiString& path,
                            Integer forCurrentUser) override;
  // A new script table (TCPUStaticSet), the caller's to free.
  Pointer CreateStaticSet() override;
  void SetGlobalParam(qrv::IClientSession* session, const AnsiString& ident, NativeInt value) override;
  WordBool InstallUpdate(qrv::IClientSession* session, plat::IStream* stream, AnsiString* sessionIDOut) override;
  WordBool ListObjectTypes(qrv::IRelation* types) override;
  // Program packages (mProgramPackages.cpp): the program with the ones
  // it uses, written into or stored from the stream.
  void SavePrograms(qrv::IClientSession* session, plat::IStream* stream, Integer progID) override;
  Integer LoadPrograms(qrv::IClientSession* session, plat::IStream* stream, WordBool userProg) override;

  // Compiles text as a free temporary program of the context and runs it
  // with params (as ExecProgram takes them), lending the objects to the
  // run; a compile error raises.
  TVariant RunProgramText(TABLRunnerContext& context, const AnsiString& text, TVariant& params,
                          const std::vector<plat::TObject*>& lent = {});

  // ---- IConfigUpdater (mConfigUpdates.cpp): programs as nodes of the
  // tree's "programs" child
  WordBool ExportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, Integer objID,
                              qrv::TText* path) override;
  Integer ImportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, const AnsiString& path) override;
  WordBool ImportConfigNodes(qrv::IClientSession* session, qrv::IXMLNodes* nodes) override;
  // Installs an update tree: its stage-0 program may refuse it, every
  // module it names applies it, its number is recorded, a reload is asked
  // for and its stage-1 program runs. False when refused.
  bool HandleProgramRequest(qrv::IClientSession* session, qrv::TXMLNodes* nodes, AnsiString* sessionIDOut);

  // ---- the script name space (sRunnerNames.cpp)
  // Runs a program as a function call of caller: its parameters go in and
  // come back converted by the program's parameter kinds, its result
  // becomes the caller's; a program that cannot run clears the caller's
  // result. The run is registered under identifier.
  static void ExecCommonProgram(TABLRunnerContext& context, Integer progID, qrv::IProcessor* caller, Integer paramCount,
                         const AnsiString& identifier);
  // The key of the program a typed name chooses; -1 when none or, with a
  // value list, when more than one title contains it (the list gets them).
  NativeInt SetProgramName(const AnsiString& text, qrv::IXMLNodes* values);

 private:
  // The client commands (sRunnerCommands.cpp); false for unknown tokens.
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ExecABLProgramCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
  void GetProgramListCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
  void GetTableLayoutCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
  void ProcessUpdatesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void LoadConfigNodesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The script editor's requests (sEditorCommands.cpp).
  void RunEditorCommand(Integer command, TABLRunnerContext& context, qrv::IXMLRequest* request);
  void OpenDebugProgramCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
  void LoadABLScriptCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
  void SaveABLScriptCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
  void CompileABLScriptCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
  void GetABLScriptPromptCommand(TABLRunnerContext& context, qrv::IXMLRequest* request);
  void AssignScriptEvents();
  void ProgramMember(TABLRunnerContext& context, qrv::IProcessor* p, Integer index, Integer count);
  void OpenProgramMember(qrv::IProcessor* p, Integer progID);
  void CompileProgramMember(TABLRunnerContext& context, qrv::IProcessor* p, Integer progID, Integer count);
  void DeleteProgram(TABLRunnerContext& context, Integer progID);
  void AssignProgramMember(TABLRunnerContext& context, qrv::IProcessor* p, Integer index);
  // Runs a stage program of an update tree; its result.
  TVariant RunUpdateStage(TABLRunnerContext& context, qrv::TXMLNodes* nodes, Integer stage);
  void RecordUpdate(qrv::IClientSession* session, Integer updateID);
  void AskForReload(qrv::IClientSession* session, AnsiString* sessionIDOut);

  TProgramStorage* FPrograms = nullptr;  // owned as a component
  std::mutex FContextsLock;
  qrv::TColumnWrapper* FcgPrograms = nullptr;  // the program list's columns; owned as a component
};

}  // namespace ablrunner
