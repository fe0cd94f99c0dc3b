// The names the reference books give scripts: global functions that pick,
// read, find and add records of a book named by its text and decline full
// names; the base type "Справочник" whose values are record keys; and one
// type per listed book, whose members are the book's extra columns.
//
// A member call holds only the book it reads, and only for its own run; the
// dialogs (picking a record, the name declensions) wait on the client with
// no book locked.
#include "mBooks.h"

#include "uHandBook.h"

#include "AnsiStrings.h"
#include "FieldKinds.h"
#include "IdentNames.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "UText.h"
#include "XMLRequest.h"

#include <set>

namespace books {

using qrv::AsKey;
using qrv::AsPointer;

namespace {

constexpr Integer BookMemberMask = 0xFFFF;

enum TBookFunction : Integer {
  bfSelect = 101, bfEdit = 102, bfText = 103, bfKey = 104, bfFillList = 105, bfDeclensions = 106,
  bfCode = 107, bfKeyByCode = 108, bfKeyByAbbreviation = 109,
  bfGenitive = 200, bfAblative = 203,
};

// How many spellings of book names the script calls keep resolved.
constexpr size_t MaxScriptBooks = 1024;

// The log line of a book that gets no script type.
constexpr const char* BookTypeLog = "BookScriptType";
constexpr Integer BookTypeLevel = 3;

// A dialog or a list filled by a debugger's watch would change what the
// user sees while he only looks: such calls do nothing then.
bool WatchRefuses(qrv::IProcessor* p) {
  if (!p->GetWatching()) return false;
  p->DisableWatch();
  return true;
}

bool IsIntegerField(qrv::TDataField* field) {
  const auto type = field->FieldType();
  return type == plat::ftSmallint || type == plat::ftInteger || type == plat::ftAutoInc;
}

// The value of a column as a script reads it.
void PutFieldResult(qrv::IProcessor* p, qrv::TDataField* field, const void* rec) {
  if (dynamic_cast<qrv::THandBookField*>(field))
    p->SetPtrResult(AsPointer(field->GetAsInteger(rec)));
  else if (IsIntegerField(field))
    p->SetIntResult(field->GetAsInteger(rec));
  else if (field->FieldType() == plat::ftFloat)
    p->SetFltResult(field->GetAsFloat(rec));
  else
    qrv::SetTextResult(p, field->GetAsString(rec));
}

// The script's value set into a column; text goes in as the script gave it.
void TakeFieldResult(qrv::IProcessor* p, qrv::TDataField* field, void* rec) {
  if (dynamic_cast<qrv::THandBookField*>(field))
    field->SetAsInteger(rec, AsKey(p->GetPtrResult()));
  else if (IsIntegerField(field))
    field->SetAsInteger(rec, static_cast<Integer>(p->GetIntResult()));
  else if (field->FieldType() == plat::ftFloat)
    field->SetAsFloat(rec, p->GetFltResult());
  else
    field->SetAsString(rec, p->GetStrResult() ? p->GetStrResult()->AsAnsiString() : AnsiString());
}

}  // namespace

void TpmBooks::AssignScriptEvents() {
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word count) {
    if (!p) return;
    // Every book's type carries its columns, wherever its number was bound;
    // a type that names no book is refused where the book is looked up.
    if (objType == 0)
      ScriptFunction(p, index & BookMemberMask, count);
    else
      ScriptMember(p, index & BookMemberMask, objType);
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (!p) return;
    if (objType == 0 && (index & BookMemberMask) == bfCode)
      ScriptCodeAssignment(p);
    else if (objType != 0)
      ScriptMemberAssignment(p, index & BookMemberMask, objType);
  };
}

void TpmBooks::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                              const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  using qrv::stInteger;
  using qrv::stString;
  const auto book = [&] { return prm("Справочник", stString); };
  mapType("", 0, -1);
  mapIdent("РедактироватьСправочник", bfEdit, 0, true, params({book()}), nullptr);
  mapIdent("ВыбратьИзСправочника", bfSelect, stInteger, true, params({book(), prm("Ключ", stInteger)}), nullptr);
  mapIdent("ТекстПоСправочнику", bfText, stString, true, params({book(), prm("Ключ", stInteger)}), nullptr);
  mapIdent("КлючПоСправочнику", bfKey, stInteger, true, params({book(), prm("Значение", stString)}), nullptr);
  mapIdent("КодПоСправочнику", bfCode, stInteger, false, params({book(), prm("Ключ", stInteger)}), nullptr);
  mapIdent("КлючПоКодуСправочника", bfKeyByCode, stInteger, true, params({book(), prm("Код", stInteger)}), nullptr);
  mapIdent("КлючПоИмениСокращению", bfKeyByAbbreviation, stInteger, true,
           params({book(), prm("Значение", stString), prm("Сокращение", stString)}), nullptr);
  mapIdent("ЗаполнитьСписокПоСправочнику", bfFillList, 0, true, params({book(), prm("Список", qrv::otStringList)}),
           nullptr);
  mapIdent("УстановитьСклоненияИмен", bfDeclensions, 0, true, nullptr, nullptr);
  static constexpr const char* CaseFunctions[NameCaseCount] = {"РодительныйПадежДляФИО", "ДательныйПадежДляФИО",
                                                               "ВинительныйПадежДляФИО", "ТворительныйПадежДляФИО"};
  for (Integer c = 0; c < NameCaseCount; ++c)
    mapIdent(CaseFunctions[c], bfGenitive + c, stString, true, params({prm("ФИО", stString), prm("[Пол]", stString)}),
             nullptr);
  mapType(GenericBookName, qrv::DeclarationMark + otGenericBook, -1);
  mapIdent("Ключ", fpID, stInteger, true, nullptr, nullptr);
  mapIdent("Код", fpCode, stInteger, false, nullptr, nullptr);
  mapIdent("Наименование", fpName, stString, false, nullptr, nullptr);
  MapBookTypes(mapType, mapIdent);
}

// One type per listed book, in the list's order; its members are the
// columns after the name, typed as a script sees them.
void TpmBooks::MapBookTypes(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent) {
  struct TListed {
    Integer ID = 0;
    AnsiString Name;
    TBookRef Data;
  };
  std::vector<TListed> listed;
  std::map<AnsiString, Integer> numbers;  // by NameKey
  {
    std::shared_lock<std::shared_mutex> read(FListLock);
    for (const auto& [key, entry] : FBooks) {
      numbers.emplace(key, entry.ID);
      if (entry.ID != otGenericBook) listed.push_back({entry.ID, entry.Name, entry.Data});
    }
  }
  std::set<AnsiString> idents;
  for (const TListed& book : listed) {
    const AnsiString ident = qrv::CheckABLName(book.Name);
    if (ident.empty() || !idents.insert(ident).second) {
      plat::WriteLogInfo(BookTypeLog, book.Name, BookTypeLevel, 0);
      continue;
    }
    mapType(ident, book.ID, otGenericBook);
    if (!book.Data) continue;
    for (Integer i = fpInfo; i < book.Data->FieldCount(); ++i) {
      qrv::TDataField* field = book.Data->GetField(i);
      Integer type = qrv::stString;
      auto* handbook = dynamic_cast<qrv::THandBookField*>(field);
      auto referenced = handbook ? numbers.find(NameKey(handbook->BookName())) : numbers.end();
      if (referenced != numbers.end())
        type = referenced->second;
      else if (IsIntegerField(field))
        type = qrv::stInteger;
      else if (field->FieldType() == plat::ftFloat)
        type = qrv::stFloat;
      mapIdent(field->DisplayLabel(), i, type, false, nullptr, nullptr);
    }
  }
}

// ---- global functions

void TpmBooks::ScriptFunction(qrv::IProcessor* p, Integer index, Integer paramCount) {
  if (index >= bfGenitive && index <= bfAblative) {
    const AnsiString gender = paramCount > 1 ? qrv::StrParamText(p, 1) : AnsiString();
    qrv::SetTextResult(p, DeclineFullName(qrv::StrParamText(p, 0), static_cast<TNameCase>(index - bfGenitive), gender));
    return;
  }
  if (index == bfDeclensions) return SetupDeclinations(p->GetSession().Get());
  if (index < bfSelect || index > bfKeyByAbbreviation) return;
  const AnsiString name = qrv::StrParamText(p, 0);
  if (name.empty()) return;
  if ((index == bfSelect || index == bfEdit || index == bfFillList) && WatchRefuses(p)) return;
  const TComPtr<THandBook> book = ScriptBook(name);
  ScriptBookCall(p, index, book.Get());
}

TComPtr<THandBook> TpmBooks::ScriptBook(const AnsiString& name) {
  {
    std::shared_lock<std::shared_mutex> read(FListLock);
    auto it = FScriptBooks.find(name);
    if (it != FScriptBooks.end()) return it->second;
  }
  TComPtr<THandBook> book(plat::Construct<THandBook>(GetBookByName(name), this));
  std::unique_lock<std::shared_mutex> write(FListLock);
  // Kept only for a book of the list as it stands now: an unknown name (the
  // generic book, logged each time) and a book let go meanwhile are not.
  // Spellings of one name are few; a script inventing names gets no more.
  const TBookEntry* entry = FindEntry(name);
  if (entry && entry->Data.get() == book->Book() && FScriptBooks.size() < MaxScriptBooks)
    FScriptBooks.emplace(name, book);
  return book;
}

void TpmBooks::ScriptBookCall(qrv::IProcessor* p, Integer index, THandBook* book) {
  const auto key = [p] { return static_cast<Integer>(p->GetIntParam(1)); };
  switch (index) {
    case bfSelect: {
      Integer id = key();
      const bool chosen = EditHandbook(book->HandBookID(), plat::WordTrue, id, p->GetSession().Get());
      p->SetIntResult(chosen ? 1 : 0);
      if (chosen) p->SetIntParam(1, id);
      return;
    }
    case bfEdit: {
      Integer id = 0;
      EditHandbook(book->HandBookID(), plat::WordFalse, id, p->GetSession().Get());
      return;
    }
    case bfText: return qrv::SetTextResult(p, book->GetCodeName(key()));
    case bfKey: return p->SetIntResult(book->SetCodeName(qrv::StrParamText(p, 1), nullptr));
    case bfFillList: {
      // The script's list object is the foundation's string list.
      auto* list = static_cast<qrv::TAnsiStrings*>(p->GetPtrParam(1));
      if (!list) return;
      TComPtr<qrv::IAnsiStrings> values(plat::Construct<qrv::TAnsiStringsAdapter>(list));
      book->MatchList(values.Get(), AnsiString(), plat::WordFalse);
      return;
    }
    case bfCode: return p->SetIntResult(book->CodeFromID(key()));
    case bfKeyByCode: return p->SetIntResult(book->IDFromCode(key()));
    case bfKeyByAbbreviation:
      return p->SetIntResult(book->SetCodeNameWithInfo(qrv::StrParamText(p, 1), qrv::StrParamText(p, 2)));
    default: return;
  }
}

void TpmBooks::ScriptCodeAssignment(qrv::IProcessor* p) {
  ScriptBook(qrv::StrParamText(p, 0))
      ->SetIDCode(static_cast<Integer>(p->GetIntParam(1)), static_cast<Integer>(p->GetIntResult()));
}

// The client edits the stored case forms of the three name books, which are
// opened first so that its answer finds them ready; no book is locked while
// the client is asked.
void TpmBooks::SetupDeclinations(qrv::IClientSession* session) {
  for (Integer bookID : {otSurnames, otFirstNames, otPatronymics})
    if (TBookTable* book = FormBook(bookID)) book->EnsureOpen();
  std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)> request(
      qrv::TXMLRequest::CreateWithParams(WebIdent(), "SetupDeclinations", ""),
      [](qrv::TXMLRequest* r) { plat::Free(r); });
  request->HandleClientRequest(session);
}

// ---- members of a book's records

void TpmBooks::ScriptMember(qrv::IProcessor* p, Integer index, Integer objType) {
  TBookRef book;
  if (!GetBookByID(objType, book)) return p->ClearResult();
  TBookUse use(book.get());
  void* rec = use.Open() && index >= 0 && index < book->FieldCount() ? book->FindByKey(AsKey(p->GetObj())) : nullptr;
  if (!rec) return p->ClearResult();
  PutFieldResult(p, book->GetField(index), rec);
}

// The key (position 0) is never written: a record keeps the key it was
// found by. Other columns change through the book's own modify path, so its
// name and code lookups follow the change.
void TpmBooks::ScriptMemberAssignment(qrv::IProcessor* p, Integer index, Integer objType) {
  TBookRef book;
  if (index <= fpID || !GetBookByID(objType, book) || index >= book->FieldCount()) return;
  TBookUse use(book.get());
  if (!use.Open()) return;
  qrv::TDataWriteHold write(book.get());
  if (!book->Active()) return;
  qrv::TDataField* field = book->GetField(index);
  if (void* rec = book->FindByKey(AsKey(p->GetObj())))
    ModifyBookRecord(book.get(), rec, [&](void* r) { TakeFieldResult(p, field, r); });
}

}  // namespace books
