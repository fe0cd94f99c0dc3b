// Fuzz entry of the compound-file reader: every input must end with a
// result code, never a crash, a hang or a huge allocation. The tree is
// walked and every stream read, as a caller opening all elements would.
#include "CompoundFile.h"
#include "../FuzzOptions.h"

#include <cstdint>
#include <vector>

QRV_FUZZ_DEFAULT_FLAGS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<plat::cfb::TDocFile> doc;
  if (plat::cfb::TDocFile::OpenMemory(data, size, doc) != 0) return 0;
  std::vector<plat::cfb::TNode*> work{&doc->Root()};
  while (!work.empty()) {
    plat::cfb::TNode* node = work.back();
    work.pop_back();
    if (doc->LoadData(*node) != 0) continue;
    for (auto& child : node->Children) work.push_back(child.get());
  }
  return 0;
}
