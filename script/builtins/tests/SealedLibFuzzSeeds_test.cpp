// The seeds of the fuzz program that compiles and runs texts with the whole
// library bound, replayed here under the sanitizers of the test build: the
// samples of the library and of the machine, and the texts that nest every
// construct past the compiler's limit. Each must end cleanly, never with a
// failure of the host.
#define LLVMFuzzerTestOneInput SealedLibFuzzInput
#include "AblLibFuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

qrv::abl::TRunOutcome RunText(const std::string& bytes) {
  return RunSealedLibInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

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
      const qrv::abl::TRunOutcome outcome = RunText(bytes);
      EXPECT_FALSE(outcome.Internal) << outcome.Json;
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 40);
}

// A file one input writes is gone for the next: every input starts in the
// same empty folder.
TEST(SealedLibFuzz, EachInputStartsWithAnEmptyFolder) {
  const std::string write = "Итог: целое; переменные б: Буфер; начало б := СоздатьБуфер(); б.Записать('x');"
                            " б.СохранитьВФайл('left.bin'); Итог := ФайлСуществует('left.bin'); конец";
  const std::string look = "Итог: целое; начало Итог := ФайлСуществует('left.bin'); конец";
  const qrv::abl::TRunOutcome written = RunText(write);
  EXPECT_NE(written.Json.find("\"value\": 1"), std::string::npos) << written.Json;
  const qrv::abl::TRunOutcome seen = RunText(look);
  EXPECT_NE(seen.Json.find("\"value\": 0"), std::string::npos) << seen.Json;
}

}  // namespace
