// The names the hierarchical books give scripts: the global "Иерархия",
// the book class "КлассСправочника" with its three searches, the record
// type "ИерархическийСправочник" and one type per configured book derived
// from it. A record travels as its identifier, a book class as its object
// type.
#include "mHierarchy.h"

#include "AnsiStrings.h"
#include "CfgRegistry.h"
#include "DataMan.h"
#include "Relation.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "UText.h"
#include "ValueTexts.h"

#include <vector>

namespace books {

using qrv::AsKey;
using qrv::AsPointer;

namespace {

// The type declared for the value of the global name; ScriptResult recognises a call on that value
// by this number.
constexpr Integer otModuleObject = 2791;
using qrv::otObjectList;
using qrv::otDate;
// Keeps the low 16 bits of a member's number: 0x10816 becomes 0x816, which is 2070, snByText.
constexpr Integer MemberNumberMask = 0xFFFF;

// The three searches must stay consecutive, with snByText lowest and snListByParams highest,
// because BookSearch accepts them as a range.
enum : Integer {
  snHierarchy = 101, snBookClass = 2792,
  snByText = 2070, snByParams = 2071, snListByParams = 2072,
};

// The search columns a script names by their labels, and the values the
// call passes for them from parameter first on, set into a work record of
// the book.
class TSearchRecord {
 public:
  // Here labels is the position of the parameter holding the column labels, and first that of the
  // first value; paramCount bounds the values read.
  TSearchRecord(THierBook* book, qrv::IProcessor* p, Integer labels, Integer first, Integer paramCount)
      : FBook(book) {
    // An unknown label raises before the work record is made.
    const AnsiString names = qrv::FieldNamesFromLabels(book, qrv::StrParamText(p, labels));
    // Splits the names at semicolons. For "Code;Name" the first pass takes positions 0 to 4, the
    // second starts at 5 and ends at the length 9, and from = 10 stops the loop.
    size_t from = 0;
    while (from <= names.size() && !names.empty()) {
      const size_t end = std::min(names.find(';', from), names.size());
      if (qrv::TDataField* field = book->FindField(names.substr(from, end - from))) FFields.push_back(field);
      from = end + 1;
    }
    FRec = book->Relation()->InitRecord(true);
    // A destructor does not run for an object whose constructor throws, so a value that cannot be
    // set must release the work record here.
    try {
      // Values pair with fields by position. Fields left without a value keep what InitRecord put
      // there and still take part in Matches.
      for (size_t i = 0; i < FFields.size() && first + static_cast<Integer>(i) < paramCount; ++i)
        SetValue(FFields[i], p, first + static_cast<Integer>(i));
    } catch (...) {
      book->Relation()->DoneRecord(FRec);
      throw;
    }
  }
  ~TSearchRecord() { FBook->Relation()->DoneRecord(FRec); }
  TSearchRecord(const TSearchRecord&) = delete;
  TSearchRecord& operator=(const TSearchRecord&) = delete;

  bool Empty() const { return FFields.empty(); }
  // The value goes in as the script typed it: integer, float, text, or else
  // the identifier an object carries.
  void SetValue(qrv::TDataField* field, qrv::IProcessor* p, Integer n) {
    switch (p->GetParamType(n)) {
      case qrv::stInteger: field->SetAsInteger(FRec, static_cast<Integer>(p->GetIntParam(n))); break;
      case qrv::stFloat: field->SetAsFloat(FRec, p->GetFltParam(n)); break;
      case qrv::stString: field->SetAsString(FRec, qrv::StrParamText(p, n)); break;
      default: field->SetAsInteger(FRec, AsKey(p->GetPtrParam(n))); break;
    }
  }
  // Both sides are compared as the column's text, so the value need not have been passed in the
  // column's own type. With no fields every record would match, which is why BookSearch tests
  // Empty first.
  bool Matches(const void* rec) const {
    for (qrv::TDataField* field : FFields)
      if (field->GetAsString(rec) != field->GetAsString(FRec)) return false;
    return true;
  }

 private:
  // Not owned: BookSearch keeps the book's reference and read hold in variables declared before
  // the search record, so both outlive it.
  THierBook* FBook = nullptr;
  void* FRec = nullptr;
  std::vector<qrv::TDataField*> FFields;
};

// The list search answers in the boolean register and as its integer result.
void SetListResult(qrv::IProcessor* p, bool found) {
  p->SetBoolRes(found ? plat::WordTrue : plat::WordFalse);
  p->SetIntResult(found ? 1 : 0);
}

}  // namespace

void TpmHierarchy::AssignScriptEvents() {
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word count) {
    if (p) ScriptResult(p, index & MemberNumberMask, objType, count);
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (p) ScriptAssignment(p, index & MemberNumberMask, objType);
  };
}

// Identifiers belong to the type named by the last mapType call, so the order of calls matters.
// ScriptResult relies on this grouping when it chooses a branch by object type.
void TpmHierarchy::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                                  const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  using qrv::stFloat;
  using qrv::stInteger;
  using qrv::stObject;
  using qrv::stString;
  mapType("", 0, -1);
  mapIdent("Иерархия", snHierarchy, otModuleObject, true, nullptr, nullptr);
  mapType("ИерархическиеСправочники", otModuleObject, -1);
  mapIdent("КлассСправочника", snBookClass, otHierBookClass, true, params({prm("Идентификатор", stString)}), nullptr);
  mapType("КлассСправочника", otHierBookClass, -1);
  mapIdent("СправочникПоТексту", snByText, otHierRecord, true,
           params({prm("Текст", stString), prm("ПоКоду", stInteger)}), nullptr);
  mapIdent("СправочникПоПараметрам", snByParams, otHierRecord, true,
           params({prm("Поля", stString), prm("Значения...", 0)}), nullptr);
  mapIdent("СписокПоПараметрам", snListByParams, stInteger, true,
           params({prm("Список", otObjectList), prm("Поля", stString), prm("Значения...", 0)}), nullptr);
  mapType("ИерархическийСправочник", otHierRecord, -1);
  struct TMember {
    const char* Name;
    Integer Type;
    bool ReadOnly;
    bool Labelled;
  };
  // A member's number is its place in this table counted from otHierFirst, and the book's
  // GetResult and SetResult receive that number. Inserting or reordering a row renumbers the
  // members after it.
  static constexpr TMember Members[] = {
      {"Код", stString, false, false},      {"Наименование", stString, false, false},
      {"Родитель", otHierRecord, false, false}, {"ДатаОт", otDate, false, false},
      {"ДатаДо", otDate, false, false},     {"Версия", stInteger, false, false},
      {"КакСтрока", stString, false, true}, {"КакЦелое", stInteger, false, true},
      {"КакДробное", stFloat, false, true}, {"КакОбъект", stObject, false, true},
      {"Класс", otHierBookClass, true, false},
  };
  // The eleven rows take otHierFirst to otHierFirst + 10, which leaves otHierFirst + 11 for the
  // creating member mapped after the loop.
  Integer index = otHierFirst;
  for (const TMember& m : Members)
    mapIdent(m.Name, index++, m.Type, m.ReadOnly, m.Labelled ? params({prm("Параметр", stString)}) : nullptr, nullptr);
  // Its value is a record of the book, though declared as the book class.
  mapIdent("Создать", index, otHierBookClass, true, params({prm("Код", stString), prm("Наименование", stString)}),
           nullptr);
  ForEachBookNode([&](const AnsiString& name, qrv::TRegistryHelper& node) {
    const Integer number = node.ReadInteger("Номер");
    // Number 0 would give otHierRecord itself, the base type mapped above, so such a book gets no
    // type of its own.
    if (number != 0) mapType(name, otHierRecord + number, otHierRecord);
    return true;
  });
}

// The result is cleared first, so every early return leaves it empty. What the object's value
// means depends on its type: for a book class it is the book's object type, for a record its
// identifier.
void TpmHierarchy::ScriptResult(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount) {
  p->ClearResult();
  const Integer id = AsKey(p->GetObj());
  switch (objType) {
    case 0:
      // The pointer only gives the script a value to call on; the otModuleObject branch does not
      // read it back.
      if (index == snHierarchy) p->SetPtrResult(static_cast<qrv::IProjectModule*>(this));
      return;
    case otModuleObject: {
      const AnsiString name = qrv::StrParamText(p, 0);
      qrv::TRegistryHelper node(Project());
      // One node name: a path would reach outside the books' folder.
      if (index != snBookClass || name.empty() || name.find('\\') != AnsiString::npos ||
          !node.OpenPath(AnsiString(HierBooksPath) + "\\" + name, qrv::IConfigRegistry::IID) ||
          !node.CurrentNode()->Exists())
        return;
      // A book class is just its object type: book 7 yields otHierRecord + 7, which comes back as
      // id when a search is called on the class.
      p->SetPtrResult(AsPointer(otHierRecord + node.ReadInteger("Номер")));
      return;
    }
    case otHierBookClass: BookSearch(p, index, id, paramCount); return;
    default: break;
  }
  THierBookRef book;
  // A record found by a search is declared with the base type, which names no single book, so
  // ResolveType is given the identifier as well.
  if (CheckHierBook(ResolveType(objType, id), book)) book->GetResult(p, index, id);
}

// Only record types accept assignments; on the module object or a book class the call does
// nothing.
void TpmHierarchy::ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType) {
  const Integer id = AsKey(p->GetObj());
  THierBookRef book;
  if ((objType == otHierRecord || IsHierBookType(objType)) && CheckHierBook(ResolveType(objType, id), book))
    book->SetResult(p, index, id);
}

// The list search changes the script's own list, so a debugger's watch is turned away before
// anything else. The other two searches only read and may run in a watch.
void TpmHierarchy::BookSearch(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount) {
  if (index == snListByParams && p->GetWatching()) {
    p->DisableWatch();
    return;
  }
  // Set before the checks, so that an unknown book or a null list already answers false.
  if (index == snListByParams) SetListResult(p, false);
  THierBookRef book;
  if (index < snByText || index > snListByParams || !CheckHierBook(objType, book)) return;
  auto* list = index == snListByParams ? static_cast<qrv::IList*>(p->GetPtrParam(0)) : nullptr;
  if (index == snListByParams && !list) return;
  // Held to the end of the search, since the loops walk records by index and use the pointers they
  // get.
  qrv::TDataReadHold hold(book.get());
  if (index == snByText) {
    // Only the value 1 searches by code; any other value searches by name. The first record whose
    // text is exactly equal wins.
    qrv::TDataField* field = book->GetField(p->GetIntParam(1) == 1 ? hfCode : hfName);
    const AnsiString text = qrv::StrParamText(p, 0);
    for (Integer i = 0; i < book->RecordCount(); ++i)
      if (field->GetAsString(book->GetRecord(i)) == text) return p->SetPtrResult(AsPointer(book->IntOf(book->GetRecord(i), hfID)));
    return;
  }
  // The list search has the list in parameter 0, so its labels are in 1 and its values start at 2;
  // the single search has labels in 0 and values from 1.
  const Integer labels = index == snByParams ? 0 : 1;
  TSearchRecord search(book.get(), p, labels, labels + 1, paramCount);
  for (Integer i = 0; i < book->RecordCount() && !search.Empty(); ++i) {
    const void* rec = book->GetRecord(i);
    if (!search.Matches(rec)) continue;
    // Without a list the first match ends the search; with one, the loop goes on and adds the
    // identifier of each match.
    if (!list) return p->SetPtrResult(AsPointer(book->IntOf(rec, hfID)));
    list->Add(book->IntOf(rec, hfID));
  }
  if (list) SetListResult(p, list->Get_Count() > 0);
}

}  // namespace books
