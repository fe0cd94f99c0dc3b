// Runs arbitrary bytes as a program image. Every input must end cleanly:
// no crash, no leak, the machine idle afterwards, and no more steps than
// the budget (an image may loop for ever; the budget stops it).
#include "Processor.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int AblFuzzStepBudget = 20000;
constexpr plat::Integer AblFuzzStackSlots = 4096;

class TFuzzProcessor : public qrv::abl::TProcessor {
 public:
  int Steps = 0;

 protected:
  void TraceHook(plat::Integer, bool, bool&) override {
    if (++Steps > AblFuzzStepBudget) Stop.store(true);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qrv::abl::TSegmentStream image;
  if (size > 0) image.WriteBuffer(data, static_cast<plat::Integer>(size));
  TFuzzProcessor processor;
  processor.SetMaxStackSlots(AblFuzzStackSlots);
  processor.Tracing = true;
  processor.SetCode(&image);
  try {
    processor.Execute();
  } catch (const plat::Exception&) {
    // A script error is a clean end.
  }
  if (processor.InProcess() || processor.StackSize() > AblFuzzStackSlots) std::abort();
  // Two budgets at most: the main run and the finally blocks after a stop.
  if (processor.Steps > 2 * AblFuzzStepBudget + 2) std::abort();
  return 0;
}
