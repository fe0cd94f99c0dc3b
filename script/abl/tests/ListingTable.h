// The table a compiler writes its listing into, as the editor's listing
// view keeps it: each code row's position, line, command and text.
#pragma once
#include "DataList.h"

#include <memory>

namespace qrv::abl::test {

class TListingTable {
 public:
  TListingTable() {
    FList->AddSectors({NewSector("Pos", sdtInt), NewSector("Line", sdtInt), NewSector("Cmd", sdtInt),
                       NewSector("Text", sdtChar, 200)});
    FList->Open();
  }
  TDataList* List() const { return FList.get(); }
  // The rows' texts, one a line; given a row's text, only the rows after it.
  AnsiString Text(const AnsiString& after = AnsiString()) const {
    AnsiString out;
    bool started = after.empty();
    for (Integer i = 0; i < FList->Count(); ++i) {
      const AnsiString row = FList->GetSector(3)->GetBufString(FList->Items(i));
      if (started) out += row + "\n";
      started = started || row == after;
    }
    return out;
  }

 private:
  std::unique_ptr<TDataList, void (*)(TDataList*)> FList{plat::Construct<TDataList>("ASM"),
                                                         [](TDataList* l) { plat::Free(l); }};
};

}  // namespace qrv::abl::test
