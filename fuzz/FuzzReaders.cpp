// One fuzz entry per reader of the node tree. A fuzz program is built for
// one reader, FUZZ_READER; the replay program is built once for all of them
// and takes the reader from its "-reader=" argument. Every input must end
// cleanly: a tree or the readers' own error (the depth limit), never a
// crash, a leak or a node left alive.
#include "XMLTree.h"
#include "XMLTreeJson.h"
#include "FuzzOptions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum TReader { rdChosen = 0, rdRaw = 1, rdXml = 2, rdJson = 3, rdCbt = 4 };

#ifdef FUZZ_READER
constexpr int FixedReader = FUZZ_READER;
static_assert(FixedReader >= rdRaw && FixedReader <= rdCbt, "FUZZ_READER must name a reader");
#else
constexpr int FixedReader = rdChosen;
#endif
int Reader = FixedReader;

void ReadInput(const uint8_t* data, size_t size) {
  plat::TStringStream stream(plat::AnsiString(reinterpret_cast<const char*>(data), size));
  qrv::TXMLNodes node;
  switch (Reader) {
    case rdRaw: {
      node.LoadRawStream(&stream);
      plat::TStringStream again;
      node.SaveRawStream(&again);
      break;
    }
    case rdXml:
      node.LoadXMLNodes(&stream, size > 0 && (data[0] & 1));
      node.SaveString("HTML");
      node.SaveString("XML");
      break;
    case rdJson:
      node.LoadJSONNodes(&stream, size > 0 ? data[0] & 3 : 0);
      node.GetJSONString(qrv::joLayout | qrv::joCamelCase);
      break;
    case rdCbt:
      node.LoadCBTNodes(&stream);
      node.SaveString("CBT");
      break;
    default:
      std::fprintf(stderr, "no reader chosen: -reader=raw|xml|json|cbt\n");
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ReadInput(data, size);
  } catch (const plat::EReadError&) {
    // Refused input: the clean answer to a tree nested too deep.
  }
  if (qrv::TXMLNodes::LiveCount() != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qrv_fuzz::AddDefaultFlags(argc, argv);
  static constexpr const char* Names[] = {"raw", "xml", "json", "cbt"};
  for (int i = 1; FixedReader == rdChosen && i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (std::strncmp(arg, "-reader=", 8) != 0) continue;
    for (int r = 0; r < 4; ++r)
      if (std::strcmp(arg + 8, Names[r]) == 0) Reader = r + 1;
  }
  return 0;
}
