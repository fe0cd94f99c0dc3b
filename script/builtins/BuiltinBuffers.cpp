#include "BuiltinBuffers.h"

#include "BuiltinDispatch.h"

namespace qrv::abl {

namespace {

constexpr Integer gpSharedBuffer = 1136;
constexpr Integer bmSize = 1182;

}  // namespace

// The stream the session's programs share belongs to the session.
bool BuffersGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpSharedBuffer: ReturnLent(call, call.Context ? call.Context->GetSharedStream() : nullptr); return true;
    default: return false;
  }
}

bool BufferGet(TBuiltinCall& call) {
  if (call.Index != bmSize) return false;
  auto* stream = call.As<plat::TStream>();
  if (stream) call.Processor.SetIntResult(stream->Size());
  else call.Processor.ClearResult();
  return true;
}

bool IsBufferObject(const TLiveObject& object) { return dynamic_cast<plat::TStream*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
