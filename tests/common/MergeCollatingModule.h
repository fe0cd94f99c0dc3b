// A stand-in for another module taking part in a merge, for the merge
// tests of the modules that ask it to translate keys and name objects.
#pragma once
#include "InterfaceFakes.h"
#include "UText.h"

#include <map>

namespace qrvtest {

// Another module as a merge sees it: a source key k is k + Shift here, and
// Texts name the source's objects.
class TCollatingModule : public qrv::fakes::TFakeProjectModule {
 public:
  Integer Shift = 0;
  std::map<Integer, AnsiString> Texts;
  Integer CollateObject(qrv::IMergingManager*, plat::Word, Integer objRef, WordBool&) override { return objRef + Shift; }
  Integer GetMergeFlags(qrv::IMergingManager*, plat::Word) override { return 1; }
  WordBool FindMergeText(qrv::IMergingManager*, plat::Word, Integer objRef, qrv::TText* text) override {
    auto it = Texts.find(objRef);
    if (it == Texts.end()) return 0;
    text->Assign(it->second);
    return -1;
  }
};

}  // namespace qrvtest
