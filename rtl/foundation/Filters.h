// TFilter: a component with a set of named clauses, each a filter expression
// whose ":Name" parameters are first substituted through the SQL text
// template routine. The events bind identifiers to the caller's data, supply
// their values and answer parameters.
#pragma once
#include "Objects.h"
#include "Parsers.h"
#include "PrjObjects.h"
#include "SQLTemplates.h"
#include "Variant.h"

#include <functional>
#include <memory>

namespace qrv {

class TAnsiStrings;
class TFilter;

// A parameter that no OnLinkParam answers; the clause keeps the message.
class __attribute__((visibility("default"))) EFilterParamError : public plat::Exception {
 public:
  using Exception::Exception;
};

class TClause : public plat::TCollectionItem {
 public:
  explicit TClause(plat::TCollection* collection = nullptr);
  ~TClause() override;

  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& value) { FName = value; }
  TAnsiStrings* Expression() const { return FExpression.get(); }
  // Copies value into the clause's text; nil clears it.
  void SetExpression(TAnsiStrings* value);
  Integer Tag() const { return FTag; }
  void SetTag(Integer value) { FTag = value; }
  void* Data() const { return FData; }
  void SetData(void* value) { FData = value; }
  const TExpressionList* ExpressionList() const { return FExpressionList.get(); }
  // The reason the last Prepare left the clause without a compiled list.
  const AnsiString& Error() const { return FError; }
  AnsiString DisplayName() const override;

  // Substitutes the parameters and compiles. A parameter that cannot be
  // linked leaves the clause invalid with its message in Error; a syntax
  // error raises "Не корректное выражение".
  void Prepare();
  // True when the compiled expression evaluates to exactly 1.
  bool Valid() const;

 private:
  AnsiString FName;
  std::unique_ptr<TAnsiStrings> FExpression;
  std::unique_ptr<TExpressionList> FExpressionList;
  Integer FTag = 0;
  void* FData = nullptr;
  AnsiString FError;
  TIdentProc FIdentProc;
  TValueProc FValueProc;
  TGetSQLValueProc FLookupParams;
};

class TClauses : public plat::TCollection {
 public:
  explicit TClauses(TFilter* filter);
  TFilter* Filter() const { return FFilter; }
  // Raises "Выражение с индексом \"%d\" не найдено" for a bad index.
  TClause* GetIndexClause(Integer index) const;
  TClause* Clauses(Integer index) const { return GetIndexClause(index); }

 private:
  TFilter* FFilter = nullptr;
};

using TValidClauseEvent = std::function<void(plat::TObject* sender, TClause* clause)>;
using TLinkParamEvent =
    std::function<AnsiString(plat::TObject* sender, const AnsiString& paramName, TSQLParamType paramType)>;
using TLinkDataEvent = std::function<void*(plat::TObject* sender, const AnsiString& ident, bool& isChars)>;
using TGetDataValueEvent = std::function<plat::TVariant(plat::TObject* sender, void* data, bool isChars)>;

class TFilter : public TProjectComponent {
 public:
  explicit TFilter(plat::TComponent* owner = nullptr);
  ~TFilter() override;

  TClauses* Clauses() const { return FClauses.get(); }
  // Raises "Выражение с именем \"%s\" не найдено" when no clause has the
  // name (case ignored).
  TClause* ClauseByName(const AnsiString& clauseName) const;
  void ClearAll();
  // Adds a clause with the expression split into lines; nothing for an
  // empty expression.
  void AddFilter(const AnsiString& name, const AnsiString& expression);
  void Prepare();
  // Calls OnValidClause for each valid clause, in order.
  void Validate();

  // The callbacks of the clauses.
  void GetIdent(TValRec& value, const AnsiString& ident);
  void GetValue(TValRec& value, const TValRec& source);
  // OnLinkParam's answer; without the event raises EFilterParamError
  // "Ошибка параметра \"%s\"".
  AnsiString LookupParams(const AnsiString& ident, TSQLParamType paramType, void* info);

  const TValidClauseEvent& OnValidClause() const { return FOnValidClause; }
  void SetOnValidClause(TValidClauseEvent value) { FOnValidClause = std::move(value); }
  const TLinkParamEvent& OnLinkParam() const { return FOnLinkParam; }
  void SetOnLinkParam(TLinkParamEvent value) { FOnLinkParam = std::move(value); }
  const TLinkDataEvent& OnLinkData() const { return FOnLinkData; }
  void SetOnLinkData(TLinkDataEvent value) { FOnLinkData = std::move(value); }
  const TGetDataValueEvent& OnGetDataValue() const { return FOnGetDataValue; }
  void SetOnGetDataValue(TGetDataValueEvent value) { FOnGetDataValue = std::move(value); }

 private:
  std::unique_ptr<TClauses> FClauses;
  TValidClauseEvent FOnValidClause;
  TLinkParamEvent FOnLinkParam;
  TLinkDataEvent FOnLinkData;
  TGetDataValueEvent FOnGetDataValue;
};

}  // namespace qrv
