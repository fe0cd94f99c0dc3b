#include "BuiltinOutput.h"

#include "BuiltinDispatch.h"

namespace qrv::abl {

namespace {

constexpr Integer gpOutPutText = 1045;
// Room the joined text starts with; it grows as the texts need.
constexpr size_t OutPutTextCapacity = 1024;

// Every argument's text in order, without separators, in one request.
void OutPutText(TBuiltinCall& call) {
  AnsiString text;
  text.reserve(OutPutTextCapacity);
  for (Integer i = 0; i < call.ParamCount; ++i)
    if (const char* part = call.Processor.GetStrParam(i)->AsAnsiChar()) text += part;
  if (call.Context) call.Context->OutPutText(text);
}

}  // namespace

bool OutputGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpOutPutText: OutPutText(call); return true;
    default: return false;
  }
}

}  // namespace qrv::abl
