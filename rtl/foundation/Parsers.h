// Filter expressions: short formulas in single-byte text compiled once into
// a flat token list and evaluated many times (once per record) against
// values the caller supplies. The result is a number or a string; a record
// passes when the number is exactly 1.
//
// All binary operators share one precedence and apply strictly left to
// right: «a = 1 AND b = 2» is ((a = 1) AND b) = 2, so clauses are written
// with parentheses. Stored filters depend on this, as on the case rules of
// "=" (case ignored) and "<>" (exact) for strings.
//
// TFilter keeps named clauses whose ":Name" parameters are first
// substituted through the SQL text template routine.
#pragma once
#include "Calctext.h"
#include "Objects.h"
#include "SQLTemplates.h"
#include "SysTypes.h"

#include <functional>
#include <memory>
#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::Integer;

// Parentheses nest at most this deep. The evaluator descends once per level
// and filter texts come from outside, so deeper nesting is refused as a
// syntax error ("Не корректное выражение") before anything is evaluated.
constexpr Integer MaxExpressionDepth = 512;

class TAnsiStrings;

enum TValType : plat::Byte { vtNumber = 0, vtChars = 1, vtArray = 2 };

using TCalcType = TCalcConst;
using TCalcTypes = TCalcConsts;

enum TMathOperation : plat::Byte {
  opNone, opAdd, opSub, opMul, opFrac, opMod, opDiv, opContain, opPercent, opEquel,
  opLess, opGreate, opAbove, opBelow, opAnd, opOr, opXOR, opNot, opDiff
};

// A token of a compiled list and a value during evaluation.
struct TValRec {
  TValType ValType = vtNumber;
  double Value = 0;
  AnsiString Chars;              // a string's text; a number literal's source
  void* Obj = nullptr;           // the caller's binding of an identifier; not owned
  TAnsiStrings* List = nullptr;  // a list literal's elements; owned by the compiled list
  TCalcType CalcType = ivMul;
  TMathOperation Operation = opNone;
};
using PValRec = TValRec*;

// Binds an identifier at compile time (sets ValType and Obj).
using TIdentProc = std::function<void(TValRec& value, const AnsiString& ident)>;
// Supplies an identifier's value at evaluation time.
using TValueProc = std::function<void(TValRec& value, const TValRec& source)>;

// The compiled form: one record per token, the end marker last. Immutable;
// may be evaluated by several threads at once when the callbacks allow it.
class TExpressionList : public plat::TObject {
 public:
  TExpressionList() = default;
  ~TExpressionList() override;
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  const TValRec& Items(Integer index) const { return FItems.at(static_cast<size_t>(index)); }

 private:
  friend class TExpressionCompiler;
  std::vector<TValRec> FItems;
};

// Compiles; nil for an empty expression or without identProc. Raises
// "Не корректное выражение" on a syntax error or unbalanced parentheses.
std::unique_ptr<TExpressionList> CreateExpressionList(const AnsiString& expression, const TIdentProc& identProc);
// Evaluates; an all-zero record (number 0) for nil or without valueProc.
// Division and remainder by 0 (or by a divisor that truncates to 0) give 0.
TValRec CalcExpressionList(const TExpressionList* list, const TValueProc& valueProc);

}  // namespace qrv
