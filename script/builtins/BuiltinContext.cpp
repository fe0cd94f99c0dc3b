/*
 * Ties script processors to the state of one session and supplies the behaviour a host gets when
 * it overrides nothing. Bind attaches a processor to the context, and Of leads a built-in from
 * that processor back to it. CallScriptProc goes through Of to check far code and to hold a
 * nesting level while the script procedure runs. The parameter functions work on whichever tree
 * they are given and keep no state.
 */
#include "BuiltinContext.h"

#include "BuiltinDispatch.h"
#include "BuiltinTexts.h"
#include "PrjUtils.h"
#include "Processor.h"
#include "SrvUtils.h"
#include "XMLTree.h"

#include <algorithm>

namespace qrv::abl {

TBuiltinContext::TBuiltinContext(plat::TComponent* owner, IClientSession* session) : TClientContext(owner, session) {
  FFormats.DecimalSeparator = DecimalSeparator;
}

TBuiltinContext::~TBuiltinContext() = default;

void TBuiltinContext::ExecCommonProgram(TProcessor& caller, Integer, Word) { caller.ClearResult(); }

TBuiltinContext* TBuiltinContext::Of(const TProcessor& processor) {
  // The cast checks no type, so it relies on Bind having stored exactly a TBuiltinContext pointer.
  return static_cast<TBuiltinContext*>(processor.ContextObject());
}

void TBuiltinContext::Bind(TProcessor& processor) {
  processor.SetContextObject(static_cast<TBuiltinContext*>(this));
  processor.SetObjectRegistry(FObjects);
  processor.SetFormatContext(&FFormats);
  processor.OnGetExternalResult = &BuiltinGetExternalResult;
  processor.OnSetExternalResult = &BuiltinSetExternalResult;
}

bool TBuiltinContext::IsClientFileLocation(Integer flag) {
  return flag != 0 && Session() && Session()->IsSmart();
}

AnsiString TBuiltinContext::StopIdent() const {
  std::lock_guard<std::mutex> guard(FStopLock);
  // The copy is made under the lock, so a caller never reads a string that another thread is
  // replacing.
  return FStopIdent;
}

void TBuiltinContext::SetStopIdent(const AnsiString& value) {
  std::lock_guard<std::mutex> guard(FStopLock);
  FStopIdent = value;
}

void TBuiltinContext::EnterNested() {
  const Integer limit = MaxNesting();
  // Tested before the increment, so a refused entry leaves the count as it was: with a limit of
  // 64, the 65th level throws and the count stays 64.
  if (FNesting >= limit) throw EWorkFlowError(NestingTooDeepText(limit));
  ++FNesting;
}

void TBuiltinContext::LeaveNested() {
  if (FNesting > 0) --FNesting;
}

TBuiltinContext::TNestedLevel::TNestedLevel(TBuiltinContext* context) {
  if (!context) return;
  context->EnterNested();
  // Set only after the level is counted; without a context it stays nil and the destructor gives
  // nothing back.
  FContext = context;
}

TBuiltinContext::TNestedLevel::~TNestedLevel() {
  if (FContext) FContext->LeaveNested();
}

TXMLNodes* SessionParamNodes(TXMLNodes& params, const AnsiString& path) {
  const AnsiString name = path.empty() ? AnsiString("Default") : path;
  if (TXMLNodes* node = params.NodeByName(name, false)) return node;
  TXMLNodes* node = params.NodeByName(name, true);
  // Reached only for a node just made, so an existing node's "Path" is never rewritten.
  node->SetValue("Path", name);
  return node;
}

NativeInt SessionGlobalParam(TXMLNodes& params, const AnsiString& ident) {
  TXMLNodes* global = params.NodeByName("Global", false);
  const Integer index = global ? global->IndexOf(ident) : -1;
  return index < 0 ? 0 : global->GetObjectValue(index);
}

void SetSessionGlobalParam(TXMLNodes& params, const AnsiString& ident, NativeInt value) {
  // The node is created only for a nonzero value; clearing a number in a tree without "Global"
  // adds nothing.
  TXMLNodes* global = params.NodeByName("Global", value != 0);
  if (!global) return;
  const Integer index = global->IndexOf(ident);
  if (value == 0) {
    if (index >= 0) global->Delete(index);
  } else if (index >= 0) {
    global->PutObjectValue(index, value);
  } else {
    global->AddObjectValue(ident, value);
  }
}

bool CallScriptProc(TProcessor& processor, Integer address, Integer paramCount) {
  return CallScriptProc(processor, 0, address, paramCount);
}

bool CallScriptProc(TProcessor& processor, Integer codeID, Integer address, Integer paramCount) {
  if (address <= LowestProcAddress) return false;
  TBuiltinContext* context = TBuiltinContext::Of(processor);
  // Checked before the level is taken and the code entered; codeID 0 means the current code and
  // needs no permission.
  if (codeID != 0 && context && !context->CanRunScriptProgram(codeID)) RaiseBadCodeRef(address);
  const TBuiltinContext::TNestedLevel level(context);
  processor.ExecFarProc(codeID, address, paramCount);
  return true;
}

TProcessor* TBuiltinContext::CreateScriptProcessor(Integer progID) {
  plat::TOwned<TProcessor> processor(plat::Construct<TProcessor>(nullptr));
  Bind(*processor);
  // The load's answer is ignored: if it fails, the caller still gets a bound processor, without
  // that program's code.
  if (progID > 0) LoadScriptProgram(*processor, progID);
  return processor.release();
}

Integer TBuiltinContext::ScriptProgramID(TProcessor& processor) { return processor.SelfCode()->ID(); }

AnsiString TBuiltinContext::CompileScriptText(TProcessor&, const AnsiString&) { return NoCompilerText; }

bool TBuiltinContext::ExchangeScriptRunStatus(Integer expected, Integer value) {
  // A failed exchange writes the actual status only into the local copy of expected, so the caller
  // learns just that it failed.
  return FScriptRunStatus.compare_exchange_strong(expected, value);
}

bool TBuiltinContext::ProcessorRunning(const TProcessor& processor) {
  return std::find(FRunningProcessors.begin(), FRunningProcessors.end(), &processor) != FRunningProcessors.end();
}

TBuiltinContext::TRunningMark::TRunningMark(TBuiltinContext* context, const TProcessor& processor) {
  if (!context) return;
  context->FRunningProcessors.push_back(&processor);
  FContext = context;
  FProcessor = &processor;
}

TBuiltinContext::TRunningMark::~TRunningMark() {
  if (!FContext) return;
  auto& running = FContext->FRunningProcessors;
  // Searched from the back because a processor may be marked more than once: with A, B, A the last
  // A goes and the outer mark still counts A as running.
  const auto found = std::find(running.rbegin(), running.rend(), FProcessor);
  if (found != running.rend()) running.erase(std::next(found).base());
}

TQueryManager* TBuiltinContext::DataQueryManager() {
  TQueryManager* queryManager = nullptr;
  return CheckQueryManager(0, queryManager) ? queryManager : nullptr;
}

}  // namespace qrv::abl
