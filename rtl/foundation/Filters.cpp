#include "Filters.h"

#include "AnsiStrings.h"
#include "Collation.h"
#include "FormatText.h"

namespace qrv {

// ---------------------------------------------------------------- TClause

TClause::TClause(plat::TCollection* collection)
    : plat::TCollectionItem(collection), FExpression(std::make_unique<TAnsiStrings>()) {
  auto* clauses = dynamic_cast<TClauses*>(collection);
  TFilter* filter = clauses ? clauses->Filter() : nullptr;
  if (!filter) return;
  FIdentProc = [filter](TValRec& value, const AnsiString& ident) { filter->GetIdent(value, ident); };
  FValueProc = [filter](TValRec& value, const TValRec& source) { filter->GetValue(value, source); };
  FLookupParams = [filter](const AnsiString& ident, TSQLParamType type, void* info) {
    return filter->LookupParams(ident, type, info);
  };
}

TClause::~TClause() = default;

void TClause::SetExpression(TAnsiStrings* value) {
  if (value) FExpression->Assign(value);
  else FExpression->Clear();
}

AnsiString TClause::DisplayName() const { return FName.empty() ? TCollectionItem::DisplayName() : FName; }

void TClause::Prepare() {
  FExpressionList.reset();
  FError.clear();
  AnsiString text;
  try {
    text = LookupSQLText(FExpression->Text(), ':', FLookupParams, nullptr);
  } catch (const EFilterParamError& e) {
    FError = e.Message();  // never compile the message itself into the expression
    return;
  }
  if (FIdentProc) FExpressionList = CreateExpressionList(text, FIdentProc);
}

bool TClause::Valid() const {
  return FExpressionList && FValueProc && CalcExpressionList(FExpressionList.get(), FValueProc).Value == 1;
}

// ---------------------------------------------------------------- TClauses

TClauses::TClauses(TFilter* filter) : plat::TCollection(&plat::NewCollectionItem<TClause>, filter), FFilter(filter) {}

TClause* TClauses::GetIndexClause(Integer index) const {
  if (index < 0 || index >= Count())
    throw plat::Exception(plat::Format("Выражение с индексом \"%d\" не найдено", {index}));
  return static_cast<TClause*>(Items(index));
}

// ---------------------------------------------------------------- TFilter

TFilter::TFilter(plat::TComponent* owner) : TProjectComponent(owner), FClauses(std::make_unique<TClauses>(this)) {}

TFilter::~TFilter() = default;

TClause* TFilter::ClauseByName(const AnsiString& clauseName) const {
  for (Integer i = 0; i < FClauses->Count(); ++i) {
    TClause* clause = FClauses->GetIndexClause(i);
    if (plat::AnsiSameText(clause->Name(), clauseName)) return clause;
  }
  throw plat::Exception(plat::Format("Выражение с именем \"%s\" не найдено", {clauseName}));
}

void TFilter::ClearAll() { FClauses->Clear(); }

void TFilter::AddFilter(const AnsiString& name, const AnsiString& expression) {
  if (expression.empty()) return;
  auto* clause = static_cast<TClause*>(FClauses->Add());
  clause->SetName(name);
  clause->Expression()->SetTextStr(expression);
}

void TFilter::Prepare() {
  for (Integer i = 0; i < FClauses->Count(); ++i) FClauses->GetIndexClause(i)->Prepare();
}

void TFilter::Validate() {
  for (Integer i = 0; i < FClauses->Count(); ++i) {
    TClause* clause = FClauses->GetIndexClause(i);
    if (clause->Valid() && FOnValidClause) FOnValidClause(this, clause);
  }
}

void TFilter::GetIdent(TValRec& value, const AnsiString& ident) {
  if (!FOnLinkData) return;
  bool isChars = value.ValType == vtChars;
  value.Obj = FOnLinkData(this, ident, isChars);
  value.ValType = isChars ? vtChars : vtNumber;
}

void TFilter::GetValue(TValRec& value, const TValRec& source) {
  if (!FOnGetDataValue) return;
  bool isChars = source.ValType == vtChars;
  plat::TVariant answer = FOnGetDataValue(this, value.Obj, isChars);
  if (isChars) value.Chars = answer.AsString();
  else value.Value = answer.AsDouble();
}

AnsiString TFilter::LookupParams(const AnsiString& ident, TSQLParamType paramType, void*) {
  if (FOnLinkParam) return FOnLinkParam(this, ident, paramType);
  throw EFilterParamError(plat::Format("Ошибка параметра \"%s\"", {ident}));
}

}  // namespace qrv
