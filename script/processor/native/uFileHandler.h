// TFileHandler: a script routine called once per file while a folder is
// walked (ProcessFiles takes ProcessFile as its callback). The routine gets
// the file's full name as its one text parameter.
#pragma once
#include "Objects.h"
#include "SysUtils.h"

namespace qrv::abl {
class TProcessor;
}

namespace ablrunner {

class TFileHandler : public plat::TObject {
 public:
  // The handler runs the routine at address of processor's code; it does
  // not own the processor, which must outlive the walk.
  TFileHandler(qrv::abl::TProcessor* processor, plat::Integer address);

  void ProcessFile(const plat::UnicodeString& fileName);

 private:
  qrv::abl::TProcessor* FProcessor = nullptr;
  plat::Integer FAddress = 0;
};

}  // namespace ablrunner
