// Short arithmetic expressions written as text: print-form cell formulas,
// amounts typed with arithmetic, values handed over by scripts. Numbers use
// the comma as decimal separator; names are looked up through a variable
// manager. "*", "/", "%", ":" (integer division), "^" (remainder), "&", "|",
// "<", ">", "?" (equal) and "#" (sign tests and rounding) share one level
// above "+" and "-", left to right; terms written side by side are added and
// "=" ends an expression.
#pragma once
#include "Objects.h"
#include "SysTypes.h"

#include <memory>

namespace qrv {

using plat::AnsiString;
using plat::Integer;

class TAnsiStrings;

// Token kinds; a token list keeps each token's kind as its object value.
// The filter expressions share these kinds and add the negation ivNot.
enum TCalcConst : plat::Byte { ivMul, ivSum, ivVal, ivErr, ivEqv, ivLBr, ivRBr, ivVar, ivNot };
using TCalcConsts = plat::TSet<TCalcConst, 16>;

// Supplies the values of names. The base reads them from VarList (name=value
// lines, names without case); descendants supply values from elsewhere.
class TVarManager : public plat::TObject {
 public:
  TVarManager();
  ~TVarManager() override;
  TAnsiStrings* VarList() const { return FVarList.get(); }
  // Copies value into the list; nil changes nothing.
  void SetVarList(TAnsiStrings* value);
  // The text of the name's value; "0" when it is absent or empty.
  virtual AnsiString GetVariable(const AnsiString& name);

 private:
  std::unique_ptr<TAnsiStrings> FVarList;
};

// The token list of an expression; nil when it is invalid. A token that the
// text ends in the middle of is dropped (so ExpressionToFloat appends "=" to
// the text).
std::unique_ptr<TAnsiStrings> GetValueList(const AnsiString& expression);
// Evaluates a token list; 0 for nil. A number the platform cannot read, or
// a name without a variable manager, raises EConvertError.
double ListToFloat(const TAnsiStrings* list, TVarManager* vars);
// The value of the expression; error is set when it is empty or invalid,
// and the value is then 0. Division, integer division and remainder by 0
// give 0. A variable that refers to itself, directly or through others,
// stops after 32 nested lookups with 0.
double ExpressionToFloat(const AnsiString& expression, bool& error, TVarManager* vars);
// The value as text ("2,5", "3"); the expression itself when it is invalid.
AnsiString ExpressionToStr(const AnsiString& expression, TVarManager* vars);

}  // namespace qrv
