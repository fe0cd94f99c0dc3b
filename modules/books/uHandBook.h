// The handbook object: how the system reads and extends one reference book
// (IHandBook). It keeps no records of its own; every call reads the book's
// data manager, so all handbook objects of one book see the same records.
//
// Rules:
//  1. Reads hold the book's read lock for their whole run (TBookUse).
//  2. Find-or-add is serialised: SetCodeName and SetCodeNameWithInfo decide
//     under the read lock and, when they would add or change a record, take
//     the write lock and decide again before they do, so two callers adding
//     one new name get one record.
//  3. The object holds its book by shared ownership and the module by a
//     counted reference: a released book answers 0 or an empty text.
//  4. Nothing here calls another module; the abbreviation of
//     SetCodeNameWithInfo is found or added in its own book before this
//     book is locked, so two books are never locked together here.
#pragma once
#include "ParamServicesX.h"
#include "mBookData.h"

namespace books {

using plat::TComPtr;
using plat::WordBool;

// A value as callers type it: a name with an optional code in angle
// brackets («Иванов <12>»).
struct TCodeText {
  AnsiString Text;
  Integer Code = -1;  // -1: no code
};
// The code in "<...>" taken out of value; a text between the brackets that
// is no 32-bit decimal number (or is -1) leaves the value whole.
TCodeText ExtractCode(const AnsiString& value);
// The text as a number, -1 when it is none (or out of the 32-bit range).
Integer NumberOf(const AnsiString& text);
// Spaces of a personal name become no-break spaces, so a name of several
// words stays one word of a full name.
AnsiString JoinNameWords(const AnsiString& text);
// A name cut to the width its column keeps, so that a name longer than
// that finds the record it was first stored as.
std::string_view FitName(TBookTable* book, std::string_view text);

class THandBook : public plat::TInterfaced<plat::TInterfacedObject, qrv::IHandBook> {
 public:
  THandBook(TBookRef book, qrv::IBookManager* books);

  AnsiString GetCodeName(Integer id) override;
  Integer SetCodeName(const AnsiString& value, qrv::IClientSession* session) override;
  Integer HandBookID() override;
  WordBool MatchList(qrv::IAnsiStrings* list, const AnsiString& wild, WordBool fromStart) override;
  Integer IDFromName(const AnsiString& name) override;
  Integer SetCodeNameWithInfo(const AnsiString& value, const AnsiString& info) override;
  Integer CodeFromID(Integer id) override;
  Integer IDFromCode(Integer code) override;
  Integer GetIDInfo(Integer id) override;
  Integer SetIDInfo(Integer id, Integer info) override;
  Integer SetIDCode(Integer id, Integer code) override;
  Integer GetIntVal(Integer id, Integer index) override;
  AnsiString GetStrVal(Integer id, Integer index) override;

  TBookTable* Book() const { return FDataMan.get(); }

 private:
  // What a find-or-add call is to do, decided over the book's records.
  struct TDecision {
    void* Rec = nullptr;  // the record found
    bool Modify = false;  // found and to be renamed or recoded
    bool Insert = false;  // not found: a record is to be added
  };
  struct TRequest {
    AnsiString Text;
    Integer Code = -1;
    bool CodeGiven = false;
    bool AllowChanges = false;
    bool WithInfo = false;
    Integer Info = 0;
  };
  // The text and the code a value names; a pure number is the code unless
  // the book's names are numbers.
  static TRequest ParseValue(const AnsiString& value, bool numbersAreNames);
  TDecision Decide(TRequest& request);
  void* FindRecord(TRequest& request);
  Integer Apply(TRequest& request);
  // Stores one field value of a record found by key under the write lock.
  Integer StoreField(Integer id, Integer index, Integer value);

  TBookRef FDataMan;
  TComPtr<qrv::IBookManager> FBookMan;
};

// Adds a record filled by fill to the book (which the caller holds for
// writing) and answers its key; the record is freed when the insert fails.
template <class F>
Integer InsertBookRecord(TBookTable* book, F fill) {
  void* rec = book->CreateRecord();
  try {
    fill(rec);
    book->InsertRecord(rec);
  } catch (...) {
    book->DisposeRecord(rec);
    throw;
  }
  return book->KeyOf(rec);
}

// Changes a record of the book (held for writing) through change and
// stores it; a failed store puts the record's earlier values back.
template <class F>
void ModifyBookRecord(TBookTable* book, void* rec, F change) {
  qrv::TRelation* relation = book->Relation();
  void* before = relation->CopyRecord(rec, true);
  try {
    change(rec);
    book->ModifyRecord(rec);
  } catch (...) {
    relation->MoveRecord(before, rec, true);
    relation->DoneRecord(before);
    throw;
  }
  relation->DoneRecord(before);
}

}  // namespace books
