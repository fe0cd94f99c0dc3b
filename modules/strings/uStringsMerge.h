// The store's merging helper: copies the values of the value store that
// records of another database reference while that database is merged into
// this configuration. A text, amount or block of the other database gets
// its identifier in this store, copied in when needed, so a merged record
// reads the other database's value and never what this store happens to
// keep under the same number. The other database's tables are read through
// the helper's query manager once, on first use, and kept for the merge's
// length; the manager calls Collate under its key lock, one call at a time.
#pragma once
#include "mStrings.h"

#include <map>
#include <memory>
#include <optional>

namespace strings {

using plat::Word;

class TStringsMerge : public qrv::TMergingHelper {
 public:
  // module: the TpmStrings the values are copied into.
  TStringsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TStringsMerge() override;

  // The identifier in this store of the value objRef of kind objType in the
  // other database; 0 when the other database has no such value.
  Integer Collate(Word objType, Integer objRef, WordBool& linkAdded) override;
  // The other database's text of objRef, for the text kinds only.
  bool GetText(Word objType, Integer objRef, AnsiString& text);
  bool GetText(Word objType, Integer objRef, qrv::TText& text) override;

 private:
  using TTextTable = std::map<Integer, AnsiString>;
  const TTextTable* TextTable(Integer strClass);
  std::optional<double> SourceAmount(Integer id);
  std::optional<AnsiString> SourceBlock(Integer id);

  TpmStrings* FModule = nullptr;
  std::unique_ptr<TTextTable> FTables[StrClassCount];
  std::unique_ptr<std::map<Integer, double>> FFloatVals;
};

}  // namespace strings
