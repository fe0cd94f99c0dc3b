// Feeds arbitrary bytes to the compiler as program text. Every input must
// end cleanly: a compile error or an image; what compiles is run under a
// step budget (a program may loop for ever) and must leave the machine idle.
#include "ABLCompiler.h"
#include "FuzzOptions.h"
#include "Processor.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int AblCompileFuzzStepBudget = 20000;
// A program may double a text on every step: far below the machine's
// default bound, so one input stays a small run.
constexpr plat::Int64 AblCompileFuzzTextBytes = 1 << 20;

class TBudgetProcessor : public qrv::abl::TProcessor {
 public:
  int Steps = 0;

 protected:
  void TraceHook(plat::Integer, bool, bool&) override {
    if (++Steps > AblCompileFuzzStepBudget) Stop.store(true);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plat::AnsiString text(reinterpret_cast<const char*>(data), size);
  qrv::abl::TCompiler compiler;
  compiler.SetClearProcVars(1);
  try {
    compiler.CompileText(text, 0, true);
  } catch (const plat::Exception&) {
    return 0;  // a compile error is a clean end
  }
  TBudgetProcessor processor;
  processor.Tracing = true;
  processor.SetMaxTextSize(AblCompileFuzzTextBytes);
  processor.SetCode(compiler.Code());
  try {
    processor.Execute();
  } catch (const plat::Exception&) {
    // A script error is a clean end.
  }
  if (processor.InProcess()) std::abort();
  return 0;
}

QRV_FUZZ_DEFAULT_FLAGS
