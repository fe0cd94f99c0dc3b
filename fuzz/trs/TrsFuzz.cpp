// Fuzz entry of the TRS node stream reader: every input loads or fails with
// the platform's exception, never crashes, hangs or nests deeper than a
// reader may. What loads must save and load again to the same stream, and
// no node may outlive its tree.
#include "TreeNodeList.h"
#include "../FuzzOptions.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string SavedTrs(const qrv::TTreeNodeList& tree) {
  plat::TStringStream stream{plat::AnsiString()};
  tree.SaveTRSNodes(&stream);
  return stream.DataString();
}

// A tree that loaded is one the writer can store and the reader take back
// unchanged.
void CheckRoundTrip(const qrv::TTreeNodeList& tree) {
  const std::string saved = SavedTrs(tree);
  auto* again = plat::Construct<qrv::TTreeNodeList>();
  plat::TStringStream stream{saved};
  again->LoadTRSNodes(&stream);
  const bool same = SavedTrs(*again) == saved;
  plat::Free(again);
  if (!same) std::abort();
}

}  // namespace

QRV_FUZZ_DEFAULT_FLAGS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plat::Integer liveBefore = qrv::TXMLNodes::LiveCount();
  auto* tree = plat::Construct<qrv::TTreeNodeList>();
  try {
    plat::TStringStream stream{std::string(reinterpret_cast<const char*>(data), size)};
    tree->LoadTRSNodes(&stream);
    CheckRoundTrip(*tree);
  } catch (const plat::Exception&) {
    // A corrupt or too deep stream ends the load with an error: expected.
  }
  plat::Free(tree);
  if (qrv::TXMLNodes::LiveCount() != liveBefore) std::abort();
  return 0;
}
