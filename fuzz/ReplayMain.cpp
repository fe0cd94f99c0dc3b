// Runs every file of the seed folders given on the command line through a
// fuzz entry, so the corpora are replayed under the sanitizers of an
// ordinary build: replay_all <entry> [-option...] <folder>...
//
// The sources of all the fuzz entries are compiled here, each with its
// entry points renamed, into this one program: a sanitized program per
// entry cost a compile of its own (the platform and run-time headers parsed
// again each time) and a link of its own, for a harness of a few dozen
// lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define LLVMFuzzerTestOneInput ReplayTreesInput
#define LLVMFuzzerInitialize ReplayTreesInitialize
#include "FuzzReaders.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayPackedInput
#define LLVMFuzzerInitialize ReplayPackedInitialize
#include "packed/PackedFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayStorageInput
#define LLVMFuzzerInitialize ReplayStorageInitialize
#include "storage/StorageFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayHttpInput
#define LLVMFuzzerInitialize ReplayHttpInitialize
#include "http/HttpFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayAblInput
#define LLVMFuzzerInitialize ReplayAblInitialize
#include "../script/abl/fuzz/AblImageFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayAblCompilerInput
#define LLVMFuzzerInitialize ReplayAblCompilerInitialize
#include "../script/abl/fuzz/AblCompilerFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayProgramStreamsInput
#define LLVMFuzzerInitialize ReplayProgramStreamsInitialize
#include "programs/ProgramStreamsFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayDialogsInput
#define LLVMFuzzerInitialize ReplayDialogsInitialize
#include "dialogs/DialogFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayHttpQueueInput
#define LLVMFuzzerInitialize ReplayHttpQueueInitialize
#include "scriptnet/HttpQueueFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayTrsInput
#define LLVMFuzzerInitialize ReplayTrsInitialize
#include "trs/TrsFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

#define LLVMFuzzerTestOneInput ReplayDBFInput
#define LLVMFuzzerInitialize ReplayDBFInitialize
#include "dbf/DBFFuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef LLVMFuzzerInitialize

namespace {

struct TReplayEntry {
  const char* Name;
  int (*TestOneInput)(const uint8_t* data, size_t size);
  // Optional, as with libFuzzer: sees the arguments first. Arguments that
  // start with "-" are its options, never folders.
  int (*Initialize)(int* argc, char*** argv);
};

constexpr TReplayEntry ReplayEntries[] = {
    {"trees", ReplayTreesInput, ReplayTreesInitialize},
    {"packed", ReplayPackedInput, ReplayPackedInitialize},
    {"storage", ReplayStorageInput, ReplayStorageInitialize},
    {"http", ReplayHttpInput, ReplayHttpInitialize},
    {"abl", ReplayAblInput, ReplayAblInitialize},
    {"abl_compiler", ReplayAblCompilerInput, ReplayAblCompilerInitialize},
    {"program_streams", ReplayProgramStreamsInput, ReplayProgramStreamsInitialize},
    {"dialogs", ReplayDialogsInput, ReplayDialogsInitialize},
    {"http_queue", ReplayHttpQueueInput, ReplayHttpQueueInitialize},
    {"dbf", ReplayDBFInput, ReplayDBFInitialize},
    {"trs", ReplayTrsInput, ReplayTrsInitialize},
};

}  // namespace

int main(int argc, char** argv) {
  const TReplayEntry* entry = nullptr;
  for (const TReplayEntry& candidate : ReplayEntries)
    if (argc > 1 && std::strcmp(argv[1], candidate.Name) == 0) entry = &candidate;
  if (!entry) {
    std::fprintf(stderr, "usage: %s <entry> [-option...] <folder>...; entries:", argv[0]);
    for (const TReplayEntry& candidate : ReplayEntries) std::fprintf(stderr, " %s", candidate.Name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // The entry sees the command line of a program of its own.
  std::vector<char*> args{argv[0]};
  args.insert(args.end(), argv + 2, argv + argc);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  char** list = args.data();
  if (entry->Initialize) entry->Initialize(&count, &list);
  int files = 0;
  for (int i = 1; i < count; ++i) {
    if (list[i][0] == '-') continue;
    for (const auto& item : std::filesystem::recursive_directory_iterator(list[i])) {
      if (!item.is_regular_file()) continue;
      std::ifstream in(item.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      entry->TestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++files;
    }
  }
  std::printf("replayed %d inputs\n", files);
  return files > 0 ? 0 : 1;
}
