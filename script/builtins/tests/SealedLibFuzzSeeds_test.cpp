// The seeds of the fuzz program that compiles and runs texts with the whole
// library bound, replayed here under the sanitizers of the test build: the
// samples of the library and of the machine, and the texts that nest every
// construct past the compiler's limit. Each must end cleanly.
#define LLVMFuzzerTestOneInput SealedLibFuzzInput
#define LLVMFuzzerInitialize SealedLibFuzzInitialize
#include "AblLibFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(SealedLibFuzz, SeedsEndCleanly) {
  int replayed = 0;
  for (const char* dir : {QRV_BUILTINS_CORPUS, QRV_ABL_SAMPLES, QRV_ABL_COMPILER_CORPUS}) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
      const std::filesystem::path& path = item.path();
      // The compiler's seeds have no extension; the samples keep their
      // expected outputs beside them.
      if (!item.is_regular_file() || (path.has_extension() && path.extension() != ".abl")) continue;
      SCOPED_TRACE(path.string());
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(0, SealedLibFuzzInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 40);
}

}  // namespace
