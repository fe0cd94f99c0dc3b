// Defaults every fuzz program of the project starts with. libFuzzer keeps
// its inputs near the size of the largest seed (4 KB at least) unless told
// otherwise, and the slow paths of a reader often need far more: an XML text
// whose end tag lifts 200,000 children is 800 KB. A -max_len given on the
// command line still wins.
#pragma once
#include <cstring>
#include <vector>

namespace qrv_fuzz {

inline constexpr const char* DefaultMaxLenFlag = "-max_len=1048576";

// Called from LLVMFuzzerInitialize, which libFuzzer runs before it reads its
// flags; the changed argument list must outlive the run, hence the static.
inline void AddDefaultFlags(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (args.empty() ? 0 : 1), const_cast<char*>(DefaultMaxLenFlag));
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
}

}  // namespace qrv_fuzz

// Each fuzz program defines its initialiser with this line.
#define QRV_FUZZ_DEFAULT_FLAGS                                        \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {      \
    qrv_fuzz::AddDefaultFlags(argc, argv);                            \
    return 0;                                                         \
  }
