#include "BuiltinContext.h"

#include "BuiltinDispatch.h"
#include "BuiltinTexts.h"
#include "Processor.h"
#include "SrvUtils.h"

namespace qrv::abl {

TBuiltinContext::TBuiltinContext(plat::TComponent* owner, IClientSession* session) : TClientContext(owner, session) {}

TBuiltinContext::~TBuiltinContext() = default;

TBuiltinContext* TBuiltinContext::Of(const TProcessor& processor) {
  return static_cast<TBuiltinContext*>(processor.ContextObject());
}

void TBuiltinContext::Bind(TProcessor& processor) {
  processor.SetContextObject(static_cast<TBuiltinContext*>(this));
  processor.SetObjectRegistry(FObjects);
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

TBuiltinContext::TNestedLevel::TNestedLevel(TBuiltinContext* context) {
  if (!context) return;
  const Integer limit = context->MaxNesting();
  if (context->FNesting >= limit) throw EWorkFlowError(NestingTooDeepText(limit));
  ++context->FNesting;
  FContext = context;
}

TBuiltinContext::TNestedLevel::~TNestedLevel() {
  if (FContext) --FContext->FNesting;
}

bool CallScriptProc(TProcessor& processor, Integer address, Integer paramCount) {
  // Below this no procedure starts: the image's header and first cells.
  constexpr Integer LowestProcAddress = 32;
  if (address <= LowestProcAddress) return false;
  const TBuiltinContext::TNestedLevel level(TBuiltinContext::Of(processor));
  processor.ExecProc(address, paramCount);
  return true;
}

}  // namespace qrv::abl
