// Defaults every fuzz program of the project starts with. libFuzzer keeps
// its inputs near the size of the largest seed (4 KB at least) unless told
// otherwise, and the slow paths of a reader often need far more: an XML text
// whose end tag lifts 200,000 children is 800 KB. Even with a larger limit it
// lets inputs grow only a tenth at a time, each time no new path turned up
// for a while, so a program that keeps finding paths in small inputs never
// tries large ones: the growth is switched off. A flag given on the command
// line still wins.
#pragma once
#include <cstring>
#include <vector>

namespace qrv_fuzz {

inline constexpr const char* DefaultFlags[] = {"-max_len=1048576", "-len_control=0"};

// Called from LLVMFuzzerInitialize, which libFuzzer runs before it reads its
// flags; the changed argument list must outlive the run, hence the static.
inline void AddDefaultFlags(int* argc, char*** argv) {
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  for (const char* flag : DefaultFlags) {
    const size_t name = std::strchr(flag, '=') - flag + 1;
    bool given = false;
    for (int i = 1; i < *argc; ++i) given = given || std::strncmp((*argv)[i], flag, name) == 0;
    if (!given) args.insert(args.begin() + (args.empty() ? 0 : 1), const_cast<char*>(flag));
  }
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
