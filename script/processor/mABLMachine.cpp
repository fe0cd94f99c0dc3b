// The script machine as other modules reach it: every operation that names
// a session works on that session's context.
#include "mABLRunner.h"

#include "CompPrj.h"
#include "ABLErrors.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "SectorsX.h"
#include "XMLTree.h"
#include "mPrograms.h"
#include "uCPUStaticSet.h"
#include "uParamIntf.h"
#include "uProcessDialogs.h"
#include "uRegistryKeys.h"
#include "uProcessors.h"
#include "uScript.h"

namespace ablrunner {

namespace {

constexpr const char* MissingProgramText = "Несуществующая программа (%d)";

}  // namespace

void TpmABLRunner::ExecProgram(TVariant& result, qrv::IClientSession* session, Integer progID, TVariant& params) {
  result = TVariant();
  const TContextUse context = UseContext(session);
  if (context) result = context->ExecABLProgram(progID, params);
}

WordBool TpmABLRunner::GetDebugMode(qrv::IClientSession* session) {
  const TContextUse context = UseContext(session);
  return context && context->DebugMode() ? plat::WordTrue : plat::WordFalse;
}

WordBool TpmABLRunner::GetParamDialog(qrv::IClientSession* session, const AnsiString& path,
                                      TComPtr<qrv::IParamDialog>& dialog) {
  dialog = nullptr;
  const TContextUse context = UseContext(session);
  if (!context) return plat::WordFalse;
  dialog = NewParamDialog(session, context->GetParamNodes(path));
  return plat::WordTrue;
}

TComPtr<qrv::IParamDialog> TpmABLRunner::CreateParamDialog(qrv::IClientSession* session, qrv::IXMLNodes* nodes) {
  return NewParamDialog(session, qrv::NodeOf(nodes));
}

TComPtr<plat::IInterface> TpmABLRunner::ThreadProcessIntf(Pointer process) {
  auto* node = dynamic_cast<TThreadProcess*>(static_cast<plat::TObject*>(process));
  return node ? TComPtr<plat::IInterface>(static_cast<qrv::IThreadProcess*>(node)) : nullptr;
}

void TpmABLRunner::InitProgress(qrv::IClientSession* session, const AnsiString& title, Integer count,
                                WordBool withStop) {
  const TContextUse context = UseContext(session);
  if (context) context->InitProgress(title, count, withStop != 0);
}

WordBool TpmABLRunner::StepProgress(qrv::IClientSession* session) {
  const TContextUse context = UseContext(session);
  return context && context->StepProgress() ? plat::WordTrue : plat::WordFalse;
}

void TpmABLRunner::DoneProgress(qrv::IClientSession* session) {
  const TContextUse context = UseContext(session);
  if (context) context->DoneProgress();
}

WordBool TpmABLRunner::CreateProcessor(qrv::IClientSession* session, Integer progID,
                                       TComPtr<qrv::IProcessor>& processor) {
  processor = nullptr;
  const TContextUse context = UseContext(session);
  if (!context || !FPrograms->CanRunProgram(context.Get(), progID)) return plat::WordFalse;
  TDebugProcessor* made = context->CreateProcessor(progID, true);
  processor = TComPtr<qrv::IProcessor>(made->Itf());
  return plat::WordTrue;
}

Integer TpmABLRunner::GetMainParamCount(qrv::IClientSession* session, Integer progID) {
  const TContextUse context = UseContext(session);
  if (!context || !FPrograms->CanRunProgram(context.Get(), progID)) return 0;
  const TRunProcessor processor = context->RunProcessor(progID);
  if (!processor->InitProcess()) return 0;
  const Integer count = processor->MainParamCount();
  processor->DoneProcess();
  return count;
}

AnsiString TpmABLRunner::GetProgramTitle(Integer progID) {
  if (progID < 1) return AnsiString();
  const AnsiString title = FPrograms->ProgramTextField(progID, "Title");
  return title.empty() ? plat::Format(MissingProgramText, {progID}) : title;
}

void TpmABLRunner::SetProgramTitle(qrv::IClientSession* session, Integer progID, const AnsiString& title) {
  const TContextUse context = UseContext(session);
  FPrograms->SetProgramTextField(context.Get(), progID, "Title", title);
}

WordBool TpmABLRunner::StopPrograms(qrv::IClientSession* session) {
  const TContextUse context = UseContext(session);
  if (context) context->StopPrograms();
  return plat::WordTrue;
}

void TpmABLRunner::ExecProgramText(TVariant& result, qrv::IClientSession* session, TVariant& params,
                                   const AnsiString& text) {
  result = TVariant();
  const TContextUse context = UseContext(session);
  if (context) result = RunProgramText(*context.Get(), text, params);
}

TVariant TpmABLRunner::RunProgramText(TABLRunnerContext& context, const AnsiString& text, TVariant& params,
                                      const std::vector<plat::TObject*>& lent) {
  const Integer key = context.GetTempProgID();
  context.CheckTemporaryProcessor(key)->SetProgText(text);
  AnsiString error;
  if (!FPrograms->CompileTemporary(&context, key, &error))
    throw qrv::abl::EABLError(plat::Format(CompileErrorText, {error}));
  return context.ExecABLProgram(key, params, lent);
}

Integer TpmABLRunner::FindProgramByTitle(const AnsiString& title) { return FPrograms->FindProgramByTitle(title); }

Pointer TpmABLRunner::GetRegistryObject(qrv::IClientSession* session, Integer regNo, const AnsiString& path,
                                        Integer forCurrentUser) {
  const TContextUse context = UseContext(session);
  auto* key = context ? dynamic_cast<TRegistryKey*>(context->GetRegistryKey(regNo, forCurrentUser != 0)) : nullptr;
  return key ? static_cast<plat::TObject*>(key->OpenNode(path)) : nullptr;
}

Pointer TpmABLRunner::CreateStaticSet() { return static_cast<plat::TObject*>(plat::Construct<TCPUStaticSet>()); }

void TpmABLRunner::SetGlobalParam(qrv::IClientSession* session, const AnsiString& ident, NativeInt value) {
  const TContextUse context = UseContext(session);
  if (context) context->SetGlobalParam(ident, value);
}

WordBool TpmABLRunner::InstallUpdate(qrv::IClientSession* session, plat::IStream* stream, AnsiString* sessionIDOut) {
  if (!stream) return plat::WordFalse;
  plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>());
  qrv::LoadXMLNodeFromStream(tree.get(), stream);
  return HandleProgramRequest(session, tree.get(), sessionIDOut) ? plat::WordTrue : plat::WordFalse;
}

// Each type of the script name space as one row: name, number, parent
// and information word (sectors 0, 1, 2 and 4).
WordBool TpmABLRunner::ListObjectTypes(qrv::IRelation* types) {
  if (!types) return plat::WordFalse;
  const plat::TOwned<TCorvaneScript> script(FPrograms->CreateScript(nullptr));
  script->MapIdentifiers();
  qrv::TDataList* list = script->Types();
  for (Integer i = 0; i < list->Count(); ++i) {
    void* rec = list->Records(i);
    types->Append();
    types->Get_Sector(0)->Set_AsString(list->GetSector(tcIdent)->GetBufString(rec));
    types->Get_Sector(1)->Set_AsInteger(list->GetSector(tcIndex)->GetBufInteger(rec));
    types->Get_Sector(2)->Set_AsInteger(list->GetSector(tcInhObj)->GetBufInteger(rec));
    types->Get_Sector(4)->Set_AsInteger(list->GetSector(tcInfo)->GetBufInteger(rec));
    types->Post();
  }
  return plat::WordTrue;
}

}  // namespace ablrunner
