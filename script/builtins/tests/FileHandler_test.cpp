// The per-file callback of folder walks: a script routine runs once per
// file with the file's name as its one parameter, in the walk's order, and
// the parameter leaves the stack also when the routine fails.
#include "uFileHandler.h"

#include "AblAssembler.h"
#include "PrintAnsi.h"
#include "TempFolder.h"
#include "WinUtils.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ablrunner {
namespace {

using qrv::abl::rgRes;
using qrv::abl::test::Packed;
using qrv::abl::test::StackOfs;

// An external call answered by failing, for the routine that raises.
class TFailingProcessor : public qrv::abl::TProcessor {
 protected:
  void DoGetExternalResult(plat::Integer, plat::Integer, plat::Integer) override {
    throw plat::EConvertError("отказ");
  }
};

class FileHandlerTest : public testing::Test {
 protected:
  FileHandlerTest() {
    // Appends its parameter to the result register.
    Collect = A.Here();
    A.Op("AddStrRegStack", rgRes, StackOfs(-2));
    A.Op("Return");
    Fail = A.Here();
    A.Op("GetResult", 1, Packed(2, 3));
    A.Op("Return");
    A.SetStart(A.Here());
    A.Op("Halt");
    Seg = A.Segment(7);
    P.SetCode(Seg.get());
    EXPECT_TRUE(P.InitProcess());
    P.InitLocalStack(0);
    P.SetCodePos(A.Here());
  }

  qrv::abl::test::TAblAssembler A;
  TFailingProcessor P;
  std::unique_ptr<qrv::abl::TSegmentStream> Seg;
  plat::Integer Collect = 0;
  plat::Integer Fail = 0;
};

TEST_F(FileHandlerTest, RoutineRunsOncePerFileInTheWalksOrder) {
  qrvtest::TTempFolder folder;
  for (const char* name : {"b.txt", "а.txt", "a.txt"}) std::ofstream(folder / name) << name;
  TFileHandler handler(&P, Collect);
  const plat::Integer top = P.StackTop();
  qrv::ProcessFiles(plat::AnsiToUnicode(folder.Path()), u"*.txt",
                    [&handler](const plat::UnicodeString& name) { handler.ProcessFile(name); }, 0);
  const AnsiString path = folder.Path();
  EXPECT_ANSI_EQ(path + "a.txt" + path + "b.txt" + path + "а.txt", P.GetStrReg(rgRes))
      << "Cyrillic names reach the script as single-byte text";
  EXPECT_EQ(P.StackTop(), top);
}

TEST_F(FileHandlerTest, ParameterLeavesTheStackWhenTheRoutineFails) {
  TFileHandler handler(&P, Fail);
  const plat::Integer top = P.StackTop();
  EXPECT_ANY_THROW(handler.ProcessFile(u"/tmp/x"));
  EXPECT_EQ(P.StackTop(), top);
  TFileHandler none(nullptr, Collect);
  EXPECT_THROW(none.ProcessFile(u"/tmp/x"), plat::Exception);
}

}  // namespace
}  // namespace ablrunner
