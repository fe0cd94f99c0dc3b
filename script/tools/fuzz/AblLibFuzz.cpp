// Feeds arbitrary bytes to the compiler as program text with the whole
// built-in library bound, then runs what compiles under a step budget. The
// session is sealed: its files lie in a folder of its own, emptied before
// every input so that a run never sees what an earlier one left, its client
// is a script that answers nothing, and nothing reaches a server (programs,
// modules, connections, web hosts). Every input must end cleanly: a compile
// error, a script error or a result, with the machine idle afterwards.
#include "AblRun.h"
#include "FuzzOptions.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The library's words and texts are Windows-1251 like the programs fed to
// it: a build that left them UTF-8 (clang on the original sources instead
// of their mirror) would fuzz only the compiler's refusals.
static_assert(static_cast<unsigned char>("Я"[0]) == 0xDF, "compile the library with Windows-1251 literals");

constexpr plat::Int64 AblLibFuzzStepBudget = 20000;
// A program may double a text on every step: far below the machine's
// default bound, so one input stays a small run.
constexpr plat::Int64 AblLibFuzzTextBytes = 1 << 20;

// The session's folder, made once per process and removed at its end.
class TFuzzFolder {
 public:
  TFuzzFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "abl-lib-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    FPath = pattern;
  }
  ~TFuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TFuzzFolder(const TFuzzFolder&) = delete;
  TFuzzFolder& operator=(const TFuzzFolder&) = delete;
  const std::string& Path() const { return FPath; }
  // Drops whatever earlier inputs wrote; a folder that cannot be made
  // again would let runs depend on each other, so that ends the process.
  void Empty() const {
    std::error_code failed;
    std::filesystem::remove_all(FPath, failed);
    if (failed || !std::filesystem::create_directory(FPath, failed)) std::abort();
  }

 private:
  std::string FPath;
};

// One input in a fresh sealed session.
qrv::abl::TRunOutcome RunSealedLibInput(const uint8_t* data, size_t size) {
  static const TFuzzFolder folder;
  folder.Empty();
  qrv::abl::TRunArgs args;
  // Includes are looked for beside the source: in the session's folder.
  args.Source = folder.Path() + "/input.abl";
  args.Lib = true;
  args.Sealed = true;
  args.FilesDir = folder.Path();
  args.MaxSteps = AblLibFuzzStepBudget;
  args.MaxTextSize = AblLibFuzzTextBytes;
  return qrv::abl::RunAblBytes(args, std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A failure of the host is what the fuzzer looks for: it must not pass
  // for a script error.
  if (RunSealedLibInput(data, size).Internal) std::abort();
  return 0;
}

QRV_FUZZ_DEFAULT_FLAGS
