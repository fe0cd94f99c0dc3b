// The Russian sample programs of the corpus, each run the way "ablrun --lib"
// runs it: the JSON (result, message boxes, error, the client's requests and
// the output texts) must match the checked-in file. One case per sample,
// all in this process, whose words are the library's from the first run on.
#include "AblRun.h"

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

const fs::path SampleFolder = QRV_BUILTINS_CORPUS;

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

class BuiltinSampleTest : public testing::TestWithParam<std::string> {};

TEST_P(BuiltinSampleTest, PrintsItsJson) {
  const std::string& name = GetParam();
  std::vector<std::string> words{(SampleFolder / (name + ".abl")).string(), "--lib"};
  std::istringstream extra(TrimmedText(SampleFolder / (name + ".args")));
  words.insert(words.end(), std::istream_iterator<std::string>(extra), std::istream_iterator<std::string>());
  TRunArgs args;
  ASSERT_TRUE(ParseRunArgs(words, args));
  const TRunOutcome run = RunAbl(args);
  EXPECT_EQ(run.Json, TrimmedText(SampleFolder / (name + ".json")));
  EXPECT_NE(run.Code, qrv::abl::rcBadArguments);
}

INSTANTIATE_TEST_SUITE_P(Corpus, BuiltinSampleTest, testing::ValuesIn(SampleNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
