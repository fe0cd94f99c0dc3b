#include "BuiltinContext.h"

#include "BuiltinDispatch.h"
#include "BuiltinTexts.h"
#include "PrjUtils.h"
#include "Processor.h"
#include "SrvUtils.h"
#include "XMLTree.h"

namespace qrv::abl {

TBuiltinContext::TBuiltinContext(plat::TComponent* owner, IClientSession* session) : TClientContext(owner, session) {
  FFormats.DecimalSeparator = DecimalSeparator;
}

TBuiltinContext::~TBuiltinContext() = default;

void TBuiltinContext::ExecCommonProgram(TProcessor& caller, Integer, Word) { caller.ClearResult(); }

TBuiltinContext* TBuiltinContext::Of(const TProcessor& processor) {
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
  return FStopIdent;
}

void TBuiltinContext::SetStopIdent(const AnsiString& value) {
  std::lock_guard<std::mutex> guard(FStopLock);
  FStopIdent = value;
}

void TBuiltinContext::EnterNested() {
  const Integer limit = MaxNesting();
  if (FNesting >= limit) throw EWorkFlowError(NestingTooDeepText(limit));
  ++FNesting;
}

void TBuiltinContext::LeaveNested() {
  if (FNesting > 0) --FNesting;
}

TBuiltinContext::TNestedLevel::TNestedLevel(TBuiltinContext* context) {
  if (!context) return;
  context->EnterNested();
  FContext = context;
}

TBuiltinContext::TNestedLevel::~TNestedLevel() {
  if (FContext) FContext->LeaveNested();
}

TXMLNodes* SessionParamNodes(TXMLNodes& params, const AnsiString& path) {
  const AnsiString name = path.empty() ? AnsiString("Default") : path;
  if (TXMLNodes* node = params.NodeByName(name, false)) return node;
  TXMLNodes* node = params.NodeByName(name, true);
  node->SetValue("Path", name);
  return node;
}

NativeInt SessionGlobalParam(TXMLNodes& params, const AnsiString& ident) {
  TXMLNodes* global = params.NodeByName("Global", false);
  const Integer index = global ? global->IndexOf(ident) : -1;
  return index < 0 ? 0 : global->GetObjectValue(index);
}

void SetSessionGlobalParam(TXMLNodes& params, const AnsiString& ident, NativeInt value) {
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
  // Below this no procedure starts: the image's header and first cells.
  constexpr Integer LowestProcAddress = 32;
  if (address <= LowestProcAddress) return false;
  const TBuiltinContext::TNestedLevel level(TBuiltinContext::Of(processor));
  processor.ExecProc(address, paramCount);
  return true;
}

TQueryManager* TBuiltinContext::DataQueryManager() {
  TQueryManager* queryManager = nullptr;
  return CheckQueryManager(0, queryManager) ? queryManager : nullptr;
}

}  // namespace qrv::abl
