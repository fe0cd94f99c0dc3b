// Runs arbitrary bytes as a program image. Every input must end cleanly:
// no crash, no leak, the machine idle afterwards, and no more steps than
// the budget (an image may loop for ever; the budget stops it).
#include "FuzzOptions.h"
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
  // A host that reads every parameter it is offered, writes one back and
  // answers, so the parameter protocol meets damaged frames too.
  processor.OnGetExternalResult = [](qrv::abl::TProcessor* p, plat::Integer index, plat::Word, plat::Word count) {
    qrv::IProcessor* itf = p->Itf();
    plat::Int64 sum = 0;
    for (plat::Integer i = -1; i <= count; ++i) sum += itf->GetIntParam(i) + itf->GetParamType(i);
    itf->SetIntParam(0, sum);
    itf->GetStrParam(index & 3)->Add("x");
    itf->SetIntResult(sum);
  };
  processor.OnSetExternalResult = [](qrv::abl::TProcessor* p, plat::Integer, plat::Word, plat::Word) {
    p->Itf()->CheckObj(nullptr);
  };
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

QRV_FUZZ_DEFAULT_FLAGS
