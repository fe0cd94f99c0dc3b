// The data managers of the reference books. Every book keeps its records
// with a key (field 0, ID), a code (field 1), a name (field 2) and, in some
// books, more columns from field 3 on. TBookTable adds to the data layer's
// manager what the books' lookups need: the name and code index, kept in
// step with the records as they enter and leave the relation, and the
// released state of a book whose module let it go. TBookDataMan is a
// generic book: a number's rows of the shared table Books.
//
// Rules:
//  1. Lookups run under the book's read lock (TBookUse); an invalid
//     index is rebuilt under the write lock, taken inside the read
//     lock as the data layer allows. A book is opened before it is locked
//     for reading, so what its opening asks of other modules is asked with
//     no lock of the book held.
//  2. A released book stays closed: TBookUse answers false for it, so
//     holders of a released book get 0 or empty texts, never its records.
//  3. A write that fails (its statement raised) invalidates the index, since
//     the caller puts the record's earlier values back in place.
#pragma once
#include "DataMan.h"
#include "uBookIndex.h"

#include <atomic>
#include <functional>
#include <memory>

namespace books {

using plat::Integer;

// Field positions every book shares.
constexpr Integer fpID = 0;
constexpr Integer fpCode = 1;
constexpr Integer fpName = 2;
constexpr Integer fpInfo = 3;

class TBookTable : public qrv::TDataManager {
 public:
  explicit TBookTable(plat::TComponent* owner = nullptr);

  // Numbers never become codes in books whose names are numbers.
  bool IsNumbers() const { return FIsNumbers; }
  void SetIsNumbers(bool value) { FIsNumbers = value; }
  bool Released() const { return FReleased.load(); }
  // Closes the book for good; the caller holds no lock of it.
  void Release();
  // Lets a form book be opened again when its module is bound anew.
  void Revive() { FReleased.store(false); }

  // Opens the book when it is closed; false for a released book. Callers
  // hold no lock of it: what the opening reads from other modules
  // (OnPrepareOpen) is read before the book is locked.
  bool EnsureOpen();
  std::function<void(TBookTable* book)> OnPrepareOpen;

  // ---- lookups under the read (or write) lock; nil when none
  void* FindByKey(Integer id) {
    return Lookup([&] { return FIndex.ByKey(id); });
  }
  // The first record in the book's order whose name equals name, letter
  // case ignored, and that accept takes.
  template <class F>
  void* FindByName(std::string_view name, F accept) {
    return Lookup([&] { return FIndex.FirstByName(name, accept); });
  }
  void* FindByName(std::string_view name) {
    return FindByName(name, [](void*) { return true; });
  }
  template <class F>
  void* FindByCode(Integer code, F accept) {
    return Lookup([&] { return FIndex.FirstByCode(code, accept); });
  }
  void* FindByCode(Integer code) {
    return FindByCode(code, [](void*) { return true; });
  }

  // Field values of a record by position (the caller checks the position).
  Integer IntAt(const void* rec, Integer index) { return GetField(index)->GetAsInteger(rec); }
  AnsiString TextAt(const void* rec, Integer index) { return GetField(index)->GetAsString(rec); }
  Integer KeyOf(const void* rec) { return IntAt(rec, fpID); }
  // The widest name the name column keeps; 0 when it sets no width.
  Integer NameWidth() const;

  // Called by the relation as records enter and leave it.
  void RecordListed(void* rec, bool added);
  void RelationReset() { FIndex.Invalidate(); }
  // A change of a record arrived from elsewhere and was written into it in
  // place. Takes the write lock.
  void ForgetIndex();

  void RecordChanged(void* recBuf, Integer status, qrv::TSessionContext* context) override;
  void EndUpdateRecord(void* recBuf) override;

 protected:
  qrv::TRelation* CreateRelation() override;
  void RecordApplied(void* recBuf, void* newRec, Integer status, qrv::TSessionContext* context) override;
  void DoAfterOperation(qrv::TDataOperation operation) override;

 private:
  // Runs find (a lookup of the index) with the index valid.
  template <class F>
  void* Lookup(F find) {
    if (!FIndex.Valid()) EnsureIndex();
    return find();
  }
  void EnsureIndex();

  TBookIndex FIndex;
  // Open, as the last open or close left it: lets a caller skip the locks
  // when the book is open already (the lock holder then checks again).
  std::atomic<bool> FOpened{false};
  bool FIsNumbers = false;
  std::atomic<bool> FReleased{false};
  void* FWriting = nullptr;  // the record whose statement runs now (write lock)
};

// A shared handle of a book: generic books belong to the list of books and
// to the handbook objects made over them; form books live with the module.
using TBookRef = std::shared_ptr<TBookTable>;

// A number's rows of the table Books. Its keys come from the one generator
// "Books", which all generic books share with their table.
class TBookDataMan : public TBookTable {
 public:
  explicit TBookDataMan(plat::TComponent* owner = nullptr) : TBookTable(owner) {}
  Integer InternalGenerateKey() override;
};

// A call's hold of a book: its read lock for the call's whole run, the book
// opened first. Open() is false for a released book; the call then answers
// 0 or an empty text.
class TBookUse {
 public:
  explicit TBookUse(TBookTable* book)
      : FOpened(book->EnsureOpen()), FHold(book), FOpen(FOpened && book->Active() && !book->Released()) {}
  bool Open() const { return FOpen; }

 private:
  bool FOpened = false;
  qrv::TDataReadHold FHold;
  bool FOpen = false;
};

}  // namespace books
