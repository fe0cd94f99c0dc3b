// Feeds arbitrary bytes to the compiler as program text with the whole
// built-in library bound, then runs what compiles under a step budget. The
// session is sealed: its files lie in a folder of its own, its client is a
// script that answers nothing, and nothing reaches a server (programs,
// modules, connections, web hosts). Every input must end cleanly: a compile
// error, a script error or a result.
#include "AblRun.h"
#include "FuzzOptions.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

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

 private:
  std::string FPath;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TFuzzFolder folder;
  qrv::abl::TRunArgs args;
  // Includes are looked for beside the source: in the session's folder.
  args.Source = folder.Path() + "/input.abl";
  args.Lib = true;
  args.Sealed = true;
  args.FilesDir = folder.Path();
  args.MaxSteps = AblLibFuzzStepBudget;
  args.MaxTextSize = AblLibFuzzTextBytes;
  qrv::abl::RunAblBytes(args, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}

QRV_FUZZ_DEFAULT_FLAGS
