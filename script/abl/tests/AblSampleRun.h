// The sample programs of a corpus folder run the way ablrun runs them: each
// "NAME.abl" with the extra words of its "NAME.args" must print the JSON of
// its "NAME.json", from its source and again from the image the source
// saved. Shared by the corpus tests of the machine and of the built-in
// library; all samples of a folder run in one process, so a sample costs its
// compile and run, not a sanitized program's start.
#pragma once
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

namespace qrv::abl::test {

namespace fs = std::filesystem;

inline std::vector<std::string> SampleNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".abl") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The file's text without the white space around it; empty when missing.
inline std::string TrimmedText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

inline TRunOutcome RunWords(const std::vector<std::string>& words) {
  TRunArgs args;
  if (!ParseRunArgs(words, args)) return {std::string(), rcBadArguments};
  return RunAbl(args);
}

// One sample; extra words go before those of its .args file.
inline void CheckSample(const fs::path& folder, const std::string& name, std::vector<std::string> extra) {
  std::istringstream args(TrimmedText(folder / (name + ".args")));
  extra.insert(extra.end(), std::istream_iterator<std::string>(args), std::istream_iterator<std::string>());
  qrvtest::TTempFolder temp;
  const std::string image = temp.File(name + ".img");

  std::vector<std::string> words{(folder / (name + ".abl")).string()};
  words.insert(words.end(), extra.begin(), extra.end());
  words.insert(words.end(), {"--image", image});
  const TRunOutcome run = RunWords(words);
  EXPECT_EQ(run.Json, TrimmedText(folder / (name + ".json")));
  ASSERT_TRUE(run.Code == rcRan || run.Code == rcCompileError || run.Code == rcRunError) << "exit code " << run.Code;
  if (run.Code == rcCompileError) return;

  words = {"--image", image};
  words.insert(words.end(), extra.begin(), extra.end());
  const TRunOutcome again = RunWords(words);
  EXPECT_EQ(again.Json, run.Json) << "the saved image ran differently";
  EXPECT_EQ(again.Code, run.Code);
}

// A corpus folder that moved would leave its cases with nothing to run.
inline void CheckCorpus(const fs::path& folder, size_t least) {
  const std::vector<std::string> names = SampleNames(folder);
  EXPECT_GE(names.size(), least);
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(folder / (name + ".json"))) << name;
}

}  // namespace qrv::abl::test
