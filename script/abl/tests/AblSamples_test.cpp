// The sample programs of the corpus, each run the way ablrun runs it: the
// JSON must match the checked-in file, and a program that compiles is also
// saved as an image whose run must give the same JSON and exit code. One
// case per sample, named after it; all run in one process, so a sample
// costs its compile and run, not a sanitized program's start.
#include "AblSampleRun.h"

namespace {

using namespace qrv::abl::test;
using qrv::abl::TRunOutcome;

const fs::path SampleFolder = QRV_ABL_CORPUS;

class AblSampleTest : public testing::TestWithParam<std::string> {};

TEST_P(AblSampleTest, PrintsItsJsonFromSourceAndFromTheSavedImage) { CheckSample(SampleFolder, GetParam(), {}); }

INSTANTIATE_TEST_SUITE_P(Corpus, AblSampleTest, testing::ValuesIn(SampleNames(SampleFolder)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// A failure that is neither a compile nor a run error (here the image
// cannot be written) is still one JSON object and exit code 2, never an
// end of the process.
TEST(AblRunFailures, AreReportedAsJsonWithTheRunErrorCode) {
  qrvtest::TTempFolder folder;
  const std::string image = (fs::path(folder.File("missing")) / "sub" / "out.img").string();
  const TRunOutcome run = RunWords({(SampleFolder / "factorial.abl").string(), "--image", image});
  EXPECT_EQ(run.Code, qrv::abl::rcRunError);
  EXPECT_EQ(run.Json.rfind("{\"result\": null, \"msgbox\": [], \"error\": {\"stage\": \"internal\", \"message\": ", 0), 0u)
      << run.Json;
  EXPECT_EQ(run.Json.back(), '}');
}

TEST(AblSampleCorpusTest, IsFoundAndEverySampleHasItsExpectedJson) { CheckCorpus(SampleFolder, 20); }

}  // namespace
