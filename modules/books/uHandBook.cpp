#include "uHandBook.h"

#include "mBooks.h"

#include "CodePage.h"
#include "PrjUtils.h"
#include "StrUtils.h"

namespace books {

namespace {

constexpr char NoBreakSpace = '\xA0';

// The position of upperWild in text, letters compared in upper case; -1
// when it is not there.
Integer FindUpper(const char* text, const AnsiString& upperWild) {
  const size_t n = std::strlen(text);
  const size_t m = upperWild.size();
  for (size_t i = 0; i + m <= n; ++i) {
    size_t j = 0;
    while (j < m && plat::AnsiUpperChar(text[i + j]) == upperWild[j]) ++j;
    if (j == m) return static_cast<Integer>(i);
  }
  return -1;
}

}  // namespace

TCodeText ExtractCode(const AnsiString& value) {
  TCodeText result{value, -1};
  const size_t open = value.find('<');
  if (open == AnsiString::npos) return result;
  const size_t close = value.find('>');
  if (close == AnsiString::npos || close <= open + 1) return result;
  const Integer code = NumberOf(value.substr(open + 1, close - open - 1));
  if (code == -1) return result;
  result.Code = code;
  result.Text = value.substr(0, open) + value.substr(close + 1);
  return result;
}

Integer NumberOf(const AnsiString& text) { return qrv::AnsiStrToIntDef(text, -1); }

AnsiString JoinNameWords(const AnsiString& text) {
  AnsiString result = text;
  for (char& c : result)
    if (c == ' ') c = NoBreakSpace;
  return result;
}

std::string_view FitName(TBookTable* book, std::string_view text) {
  const Integer width = book->NameWidth();
  return width > 0 && text.size() > static_cast<size_t>(width) ? text.substr(0, static_cast<size_t>(width)) : text;
}

// ---- THandBook ------------------------------------------------------------------

THandBook::THandBook(TBookRef book, qrv::IBookManager* books) : FDataMan(std::move(book)), FBookMan(books) {}

AnsiString THandBook::GetCodeName(Integer id) {
  TBookUse use(Book());
  if (!use.Open()) return AnsiString();
  void* rec = Book()->FindByKey(id);
  return rec ? Book()->TextAt(rec, fpName) : AnsiString();
}

Integer THandBook::HandBookID() { return static_cast<Integer>(Book()->Tag()); }

Integer THandBook::CodeFromID(Integer id) { return GetIntVal(id, fpCode); }

Integer THandBook::IDFromCode(Integer code) {
  TBookUse use(Book());
  if (!use.Open()) return 0;
  void* rec = Book()->FindByCode(code);
  return rec ? Book()->KeyOf(rec) : 0;
}

Integer THandBook::IDFromName(const AnsiString& name) {
  TBookUse use(Book());
  if (!use.Open()) return 0;
  void* rec = Book()->FindByName(FitName(Book(), name));
  return rec ? Book()->KeyOf(rec) : 0;
}

Integer THandBook::GetIDInfo(Integer id) { return Book()->FieldCount() > fpInfo ? GetIntVal(id, fpInfo) : 0; }

Integer THandBook::GetIntVal(Integer id, Integer index) {
  if (index < 0 || index >= Book()->FieldCount()) return 0;
  TBookUse use(Book());
  if (!use.Open()) return 0;
  void* rec = Book()->FindByKey(id);
  return rec ? Book()->IntAt(rec, index) : 0;
}

AnsiString THandBook::GetStrVal(Integer id, Integer index) {
  if (index < 0 || index >= Book()->FieldCount()) return AnsiString();
  TBookUse use(Book());
  if (!use.Open()) return AnsiString();
  void* rec = Book()->FindByKey(id);
  return rec ? Book()->TextAt(rec, index) : AnsiString();
}

Integer THandBook::SetIDInfo(Integer id, Integer info) { return StoreField(id, fpInfo, info); }

Integer THandBook::SetIDCode(Integer id, Integer code) { return StoreField(id, fpCode, code); }

Integer THandBook::StoreField(Integer id, Integer index, Integer value) {
  TBookTable* book = Book();
  // A book without the column raises the field list's index error before
  // anything is touched.
  qrv::TDataField* field = book->GetField(index);
  TBookUse use(book);
  if (!use.Open()) return id;
  qrv::TDataWriteHold write(book);
  if (!book->Active()) return id;
  if (void* rec = book->FindByKey(id)) ModifyBookRecord(book, rec, [&](void* r) { field->SetAsInteger(r, value); });
  return id;
}

WordBool THandBook::MatchList(qrv::IAnsiStrings* list, const AnsiString& wild, WordBool fromStart) {
  if (!list) return 0;
  list->Clear();
  TBookTable* book = Book();
  TBookUse use(book);
  if (!use.Open()) return 0;
  const AnsiString upperWild = NameKey(wild);
  qrv::TSector* name = book->GetField(fpName)->Sector();
  for (Integer i = 0; i < book->RecordCount(); ++i) {
    void* rec = book->GetRecord(i);
    const char* text = name->GetBufAnsiChar(rec);
    if (!wild.empty()) {
      const Integer at = FindUpper(text, upperWild);
      if (at < 0 || (fromStart && at != 0)) continue;
    }
    list->AddObjRef(text, book->KeyOf(rec));
  }
  return plat::ToWordBool(list->Get_Count() > 0);
}

// ---- find or add -----------------------------------------------------------------

THandBook::TRequest THandBook::ParseValue(const AnsiString& value, bool numbersAreNames) {
  const TCodeText parsed = ExtractCode(value);
  TRequest request;
  request.Text = parsed.Text;
  request.Code = parsed.Code;
  if (request.Code == -1 && !numbersAreNames) {
    request.Code = NumberOf(request.Text);
    if (request.Code != -1) request.Text.clear();
  }
  request.CodeGiven = request.Code != -1;
  return request;
}

Integer THandBook::SetCodeName(const AnsiString& value, qrv::IClientSession* session) {
  if (value.empty()) return 0;
  TBookTable* book = Book();
  TBookUse use(book);
  if (!use.Open()) return 0;
  TRequest request = ParseValue(value, book->IsNumbers());
  if (!request.Text.empty()) {
    request.Text = qrv::TrimAnsiStr(request.Text);
    const bool admin = session && session->IsAdmin();
    if (IsNameBook(static_cast<Integer>(book->Tag()))) {
      request.Text = JoinNameWords(request.Text);
      request.AllowChanges = admin && session->GetConfigEnabled();
    } else {
      request.AllowChanges = !session || admin;
    }
    request.Text = AnsiString(FitName(book, request.Text));
  }
  return Apply(request);
}

Integer THandBook::SetCodeNameWithInfo(const AnsiString& value, const AnsiString& info) {
  TBookTable* book = Book();
  if (book->FieldCount() <= fpInfo || info.empty()) return SetCodeName(value, nullptr);
  // Found or added in its own book first: this book is not locked yet.
  Integer infoKey = 0;
  TComPtr<qrv::IHandBook> abbreviations;
  if (FBookMan && FBookMan->GetHandBook(AbbreviationsBookName, abbreviations) && abbreviations)
    infoKey = abbreviations->SetCodeName(info, nullptr);
  TBookUse use(book);
  if (!use.Open()) return 0;
  TRequest request = ParseValue(value, false);
  request.Text = AnsiString(FitName(book, qrv::TrimAnsiStr(request.Text)));
  request.AllowChanges = true;
  request.WithInfo = true;
  request.Info = infoKey;
  return Apply(request);
}

void* THandBook::FindRecord(TRequest& request) {
  TBookTable* book = Book();
  const AnsiString key = NameKey(request.Text);
  qrv::TSector* name = book->GetField(fpName)->Sector();
  auto infoMatches = [&](void* rec) { return !request.WithInfo || book->IntAt(rec, fpInfo) == request.Info; };
  void* rec = nullptr;
  if (request.Code != -1 && !request.Text.empty())
    rec = book->FindByCode(request.Code,
                           [&](void* r) { return SameName(name->GetBufAnsiChar(r), key) && infoMatches(r); });
  if (!rec && request.Code != -1) {
    rec = book->FindByCode(request.Code);
    if (rec && request.Text.empty()) request.Text = book->TextAt(rec, fpName);
  }
  if (!rec && !request.Text.empty()) {
    rec = book->FindByName(request.Text, infoMatches);
    if (rec && request.Code == -1) request.Code = book->IntAt(rec, fpCode);
  }
  return rec;
}

THandBook::TDecision THandBook::Decide(TRequest& request) {
  TDecision decision;
  decision.Rec = FindRecord(request);
  if (!decision.Rec) {
    decision.Insert = !request.Text.empty();
    return decision;
  }
  if (!request.AllowChanges) return decision;
  TBookTable* book = Book();
  const Integer stored = book->IntAt(decision.Rec, fpCode);
  decision.Modify = request.Text != book->TextAt(decision.Rec, fpName) || (request.Code != 0 && request.Code != stored);
  return decision;
}

Integer THandBook::Apply(TRequest& request) {
  TBookTable* book = Book();
  TRequest first = request;
  TDecision decision = Decide(first);
  if (!decision.Modify && !decision.Insert) return decision.Rec ? book->KeyOf(decision.Rec) : 0;
  // Decided again under the write lock: another caller may have added or
  // changed the record while this one waited.
  qrv::TDataWriteHold write(book);
  if (!book->Active()) return 0;
  TRequest again = request;
  decision = Decide(again);
  if (decision.Insert)
    return InsertBookRecord(book, [&](void* rec) {
      if (again.Code != -1) book->GetField(fpCode)->SetAsInteger(rec, again.Code);
      book->GetField(fpName)->SetAsString(rec, again.Text);
      if (again.WithInfo && again.Info != 0) book->GetField(fpInfo)->SetAsInteger(rec, again.Info);
    });
  if (!decision.Rec) return 0;
  if (decision.Modify)
    ModifyBookRecord(book, decision.Rec, [&](void* rec) {
      // A code taken over from the record stays as it is (a null code
      // stays null).
      if (again.CodeGiven) book->GetField(fpCode)->SetAsInteger(rec, again.Code);
      book->GetField(fpName)->SetAsString(rec, again.Text);
    });
  return book->KeyOf(decision.Rec);
}

}  // namespace books
