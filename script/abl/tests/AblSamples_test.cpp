// The sample programs of the corpus, each run the way ablrun runs it: the
// JSON must match the checked-in file, and a program that compiles is also
// saved as an image whose run must give the same JSON and exit code. One
// case per sample, named after it; all run in one process, so a sample
// costs its compile and run, not a sanitized program's start.
#include "AblRun.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qrv::abl::ParseRunArgs;
using qrv::abl::RunAbl;
using qrv::abl::TRunArgs;
using qrv::abl::TRunOutcome;

const fs::path SampleFolder = QRV_ABL_CORPUS;

std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(SampleFolder, error))
    if (entry.path().extension() == ".abl") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The file's text without the white space around it; empty when missing.
std::string TrimmedText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

// The extra command-line words of a sample (its .args file), split at white
// space.
std::vector<std::string> ExtraWords(const std::string& name) {
  std::istringstream in(TrimmedText(SampleFolder / (name + ".args")));
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

TRunOutcome RunWords(const std::vector<std::string>& words) {
  TRunArgs args;
  if (!ParseRunArgs(words, args)) return {std::string(), qrv::abl::rcBadArguments};
  return RunAbl(args);
}

class AblSampleTest : public testing::TestWithParam<std::string> {};

TEST_P(AblSampleTest, PrintsItsJsonFromSourceAndFromTheSavedImage) {
  const std::string& name = GetParam();
  qrvtest::TTempFolder folder;
  const std::string image = folder.File(name + ".img");
  const std::vector<std::string> extra = ExtraWords(name);

  std::vector<std::string> words{(SampleFolder / (name + ".abl")).string()};
  words.insert(words.end(), extra.begin(), extra.end());
  words.insert(words.end(), {"--image", image});
  const TRunOutcome run = RunWords(words);
  EXPECT_EQ(run.Json, TrimmedText(SampleFolder / (name + ".json")));
  ASSERT_TRUE(run.Code == qrv::abl::rcRan || run.Code == qrv::abl::rcCompileError ||
              run.Code == qrv::abl::rcRunError)
      << "exit code " << run.Code;
  if (run.Code == qrv::abl::rcCompileError) return;

  words = {"--image", image};
  words.insert(words.end(), extra.begin(), extra.end());
  const TRunOutcome again = RunWords(words);
  EXPECT_EQ(again.Json, run.Json) << "the saved image ran differently";
  EXPECT_EQ(again.Code, run.Code);
}

INSTANTIATE_TEST_SUITE_P(Corpus, AblSampleTest, testing::ValuesIn(SampleNames()),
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

// A corpus folder that moved would leave the cases above with nothing to run.
TEST(AblSampleCorpusTest, IsFoundAndEverySampleHasItsExpectedJson) {
  const std::vector<std::string> names = SampleNames();
  EXPECT_GE(names.size(), 20u);
  for (const std::string& name : names)
    EXPECT_TRUE(fs::exists(SampleFolder / (name + ".json"))) << name;
}

}  // namespace
