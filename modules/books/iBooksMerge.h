// The books' share in merging another database into the configuration: the
// key here of a record of the other database (the source), matched by name
// and added when this database lacks it.
//
// Each book asked for is read from the source once, with the book's own
// select, and kept for the helper's life. A record that references records
// of other books (an address part and its abbreviation) has them carried
// over first; a chain of references that comes back to a record already
// being carried over answers 0 for that reference instead of going round
// for ever.
//
// The helper runs on the merging thread. It locks one book at a time and
// asks other books (through the module) with no book locked.
#pragma once
#include "MergingHelper.h"
#include "mBookData.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace books {

class TpmBooks;
using plat::WordBool;

class TBooksMerge : public qrv::TMergingHelper {
 public:
  TBooksMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TBooksMerge() override;

  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;
  bool GetText(plat::Word objType, Integer objRef, qrv::TText& text) override;

 private:
  struct TSourceValue {
    bool Null = true;
    AnsiString Text;
    Integer Int = 0;
  };
  // A book of the source: its rows by key and the book they go into here.
  struct TSourceBook {
    TBookRef Target;
    std::vector<AnsiString> Columns;
    std::map<Integer, std::vector<TSourceValue>> Rows;
    Integer CodeColumn = -1;
    Integer NameColumn = -1;
    Integer ColumnOf(const AnsiString& name) const;
  };

  // The source book of a number, read on first use; nil when the number
  // is no book.
  TSourceBook* GetSourceBook(Integer bookID);
  // The values of a new record for a source row, referenced records
  // carried over first.
  using TFill = std::vector<std::pair<qrv::TDataField*, TSourceValue>>;
  TFill FillOf(TSourceBook& source, const std::vector<TSourceValue>& row, WordBool& linkAdded);

  TpmBooks* FModule = nullptr;
  std::map<Integer, std::unique_ptr<TSourceBook>> FTables;
  // Records being carried over now (book, source key).
  std::set<std::pair<Integer, Integer>> FInProgress;
};

}  // namespace books
