// One fuzz entry per reader of the node tree; FUZZ_READER selects which one
// this translation unit builds. Every input must end cleanly: a tree or the
// readers' own error (the depth limit), never a crash, a leak or a node left
// alive.
#include "XMLTree.h"
#include "XMLTreeJson.h"
#include "FuzzOptions.h"

#include <cstdint>
#include <cstdlib>

namespace {

void ReadInput(const uint8_t* data, size_t size) {
  plat::TStringStream stream(plat::AnsiString(reinterpret_cast<const char*>(data), size));
  qrv::TXMLNodes node;
#if FUZZ_READER == 1
  node.LoadRawStream(&stream);
  plat::TStringStream again;
  node.SaveRawStream(&again);
#elif FUZZ_READER == 2
  node.LoadXMLNodes(&stream, size > 0 && (data[0] & 1));
  node.SaveString("HTML");
  node.SaveString("XML");
#elif FUZZ_READER == 3
  node.LoadJSONNodes(&stream, size > 0 ? data[0] & 3 : 0);
  node.GetJSONString(qrv::joLayout | qrv::joCamelCase);
#elif FUZZ_READER == 4
  node.LoadCBTNodes(&stream);
  node.SaveString("CBT");
#else
#error FUZZ_READER must name a reader
#endif
}

}  // namespace

QRV_FUZZ_DEFAULT_FLAGS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ReadInput(data, size);
  } catch (const plat::EReadError&) {
    // Refused input: the clean answer to a tree nested too deep.
  }
  if (qrv::TXMLNodes::LiveCount() != 0) std::abort();
  return 0;
}
