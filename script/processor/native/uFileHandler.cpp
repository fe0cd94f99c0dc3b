#include "uFileHandler.h"

#include "BuiltinContext.h"
#include "CodePage.h"
#include "Processor.h"

namespace ablrunner {

TFileHandler::TFileHandler(qrv::abl::TProcessor* processor, plat::Integer address)
    : FProcessor(processor), FAddress(address) {}

void TFileHandler::ProcessFile(const plat::UnicodeString& fileName) {
  if (!FProcessor) throw plat::Exception("Обработчик файлов без процессора");
  FProcessor->PushStr(plat::UnicodeToAnsi(fileName).c_str());
  // The parameter leaves the stack also when the routine raises.
  struct TPop {
    qrv::abl::TProcessor& P;
    ~TPop() { P.Pop(); }
  } pop{*FProcessor};
  qrv::abl::CallScriptProc(*FProcessor, FAddress, 1);
}

}  // namespace ablrunner
