// Lookups of a book's records by name (letter case ignored) and by code.
// A book keeps its records in the order they were loaded or added (the
// relation orders them by its internal record number), and the lookups must
// answer the first record in that order, as a scan from the top would; the
// index answers the same in logarithmic time.
//
// What stays true while the index is valid:
//  1. Every record of the relation has exactly one name entry and, when its
//     code is not null, one code entry; no entry names a record outside it.
//  2. An entry holds the record's values as they were when the record
//     entered the relation; entries of one key are in record-number order.
//  3. FSlots finds the entries of a record by its address, so a record that
//     leaves the relation takes its entries along even when its values
//     changed in place meanwhile.
// Values changed in place without the record leaving the relation (a failed
// write whose caller puts the old values back, a refresh from the database)
// break rule 2: the owner then invalidates the index, and a lookup that
// meets an entry whose record no longer matches rebuilds it.
//
// Locking: the owning data manager's lock guards the index. Lookups run
// under its read lock; Added, Removed, Invalidate and Rebuild under its
// write lock (the owner upgrades to rebuild).
#pragma once
#include "Sectors.h"

#include <limits>
#include <set>
#include <unordered_map>

namespace qrv {
class TRelation;
}

namespace books {

using plat::AnsiString;
using plat::Integer;

class TBookIndex {
 public:
  // The sectors of the open relation that hold the code and the name.
  void Bind(qrv::TSector* code, qrv::TSector* name);
  void Invalidate();
  bool Valid() const { return FValid; }
  void Rebuild(qrv::TRelation* relation);
  void Added(qrv::TRelation* relation, void* rec);
  void Removed(void* rec);

  // The first record, in the book's order, whose name upper-cased equals
  // upperName and that accept takes; nil when none. stale is set when an
  // entry no longer matches its record.
  template <class F>
  void* FirstByName(const AnsiString& upperName, bool& stale, F accept) const {
    for (auto it = FNames.lower_bound(TNameProbe{&upperName, MinOrder}); it != FNames.end() && it->Name == upperName;
         ++it) {
      if (!NameMatches(it->Rec, upperName)) {
        stale = true;
        return nullptr;
      }
      if (accept(it->Rec)) return it->Rec;
    }
    return nullptr;
  }
  template <class F>
  void* FirstByCode(Integer code, bool& stale, F accept) const {
    for (auto it = FCodes.lower_bound(TCodeEntry{code, MinOrder, nullptr}); it != FCodes.end() && it->Code == code;
         ++it) {
      if (!CodeMatches(it->Rec, code)) {
        stale = true;
        return nullptr;
      }
      if (accept(it->Rec)) return it->Rec;
    }
    return nullptr;
  }

 private:
  static constexpr Integer MinOrder = std::numeric_limits<Integer>::min();
  struct TNameEntry {
    AnsiString Name;
    Integer Order = 0;
    void* Rec = nullptr;
  };
  struct TNameProbe {
    const AnsiString* Name = nullptr;
    Integer Order = 0;
  };
  struct TNameLess {
    using is_transparent = void;
    bool operator()(const TNameEntry& a, const TNameEntry& b) const {
      return a.Name != b.Name ? a.Name < b.Name : a.Order < b.Order;
    }
    bool operator()(const TNameEntry& a, const TNameProbe& b) const {
      return a.Name != *b.Name ? a.Name < *b.Name : a.Order < b.Order;
    }
    bool operator()(const TNameProbe& a, const TNameEntry& b) const {
      return *a.Name != b.Name ? *a.Name < b.Name : a.Order < b.Order;
    }
  };
  struct TCodeEntry {
    Integer Code = 0;
    Integer Order = 0;
    void* Rec = nullptr;
    bool operator<(const TCodeEntry& other) const {
      return Code != other.Code ? Code < other.Code : Order < other.Order;
    }
  };
  using TNames = std::set<TNameEntry, TNameLess>;
  using TCodes = std::set<TCodeEntry>;
  struct TSlots {
    TNames::iterator Name;
    TCodes::iterator Code;
    bool HasCode = false;
  };

  bool NameMatches(const void* rec, const AnsiString& upperName) const;
  bool CodeMatches(const void* rec, Integer code) const;
  void Clear();

  qrv::TSector* FCode = nullptr;
  qrv::TSector* FName = nullptr;
  bool FValid = false;
  TNames FNames;
  TCodes FCodes;
  std::unordered_map<const void*, TSlots> FSlots;
};

// Upper case of the Windows-1251 letters, as the lookups compare names.
AnsiString NameKey(const AnsiString& name);
// Whether text equals upperName without regard to letter case.
bool SameName(const char* text, const AnsiString& upperName);

}  // namespace books
