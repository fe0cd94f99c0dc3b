// Copies the values of the value store that records of another database
// reference while that database is merged into this configuration: a text,
// amount or block of the other database gets its identifier in this store,
// copied in when needed. The other database's tables are read once, on
// first use, and kept for the merge's length.
#pragma once
#include "mStrings.h"

#include <map>
#include <memory>
#include <optional>

namespace strings {

using plat::Word;

class TStringsMerge {
 public:
  // source: the other database's connection; the caller keeps it alive
  // while the helper lives.
  TStringsMerge(TpmStrings* module, qrv::IQueryManager* source);
  ~TStringsMerge();

  // The identifier in this store of the value objRef of kind objType in the
  // other database; 0 when the other database has no such value.
  Integer Collate(Word objType, Integer objRef, WordBool& linkAdded);
  // The other database's text of objRef, for the text kinds only.
  bool GetText(Word objType, Integer objRef, AnsiString& text);

 private:
  using TTextTable = std::map<Integer, AnsiString>;
  const TTextTable* TextTable(Integer strClass);
  std::optional<double> SourceAmount(Integer id);
  std::optional<AnsiString> SourceBlock(Integer id);

  TpmStrings* FModule = nullptr;
  qrv::TQueryManager* FSource = nullptr;
  std::unique_ptr<TTextTable> FTables[StrClassCount];
  std::unique_ptr<std::map<Integer, double>> FFloatVals;
};

}  // namespace strings
