// The main result of a finished run as text, the form the tables of programs
// compare against: numbers as the run time writes them, texts in quotes,
// nothing for a program without a result.
#pragma once
#include "Processor.h"
#include "SysUtils.h"

namespace qrv::abl::test {

inline AnsiString MainResultText(TProcessor& p) {
  switch (p.MainResultType()) {
    case vtInt: return plat::IntToStr(p.MainIntResult());
    case vtFloat: return plat::FloatToStr(p.MainFltResult());
    case vtChars: return "'" + p.MainStrResult() + "'";
    default: return AnsiString();
  }
}

}  // namespace qrv::abl::test
