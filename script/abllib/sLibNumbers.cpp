// Utility procedures over numbers: comparisons, rounding, money and unit
// quantities, bit masks and pairs of integers packed into one float.
#include "AmountWords.h"
#include "CompPrj.h"
#include "CompactFloat.h"
#include "PrjUtils.h"
#include "ValueTexts.h"
#include "sLibCall.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace abllib {

namespace {

using plat::Cardinal;
using plat::Int64;

enum : Integer {
  pnMoneyText = 106,
  pnRoundAmount = 118,
  pnDigitsOf = 120,
  pnWithin = 121,
  pnInWords = 124,
  pnPackPair = 133,
  pnAnyNonZero = 138,
  pnAllNonZero = 139,
  pnQuantityText = 148,
  pnTextQuantity = 149,
  pnReadQuantity = 150,
  pnWriteQuantity = 151,
  pnBitMask = 152,
  pnUnpackPair = 159,
  pnCompactFloat = 180,
};

// Zero for an argument that is no number at all counts as not zero.
bool ArgIsZero(const TCall& c, Integer i) {
  switch (c.P->GetParamType(i)) {
    case qrv::stInteger: return c.Int(i) == 0;
    case qrv::stFloat: return c.Flt(i) == 0;
    default: return false;
  }
}

// Whether some argument is zero (with zero true) or not zero (false); the
// arguments after the first that answers are not read.
bool SomeArgIs(const TCall& c, bool zero) {
  for (Integer i = 0; i < c.Count; ++i)
    if (ArgIsZero(c, i) == zero) return true;
  return false;
}

// 10 to the power e on 64 bits; 0 past what 64 bits hold, so that digits
// beyond any 32-bit number read as 0.
Int64 PowerOfTen(Integer e) {
  if (e <= 0) return 1;
  if (e > 18) return 0;
  Int64 power = 1;
  while (e-- > 0) power *= 10;
  return power;
}

Integer DigitsOf(Integer number, Integer position, Integer count) {
  const Int64 divisor = PowerOfTen(position - 1);
  if (divisor == 0) return 0;
  const Int64 shifted = static_cast<Int64>(number) / divisor;
  const Int64 modulus = PowerOfTen(count);
  return static_cast<Integer>(modulus == 0 ? shifted : shifted % modulus);
}

AnsiString MoneyText(double amount, const AnsiString& separator) {
  if (amount == 0) return "0.00";
  AnsiString text = qrv::UnitMoneyToText(amount, false, false);
  if (!separator.empty()) {
    const size_t at = text.find(qrv::CurrentDecimalSeparator());
    if (at != AnsiString::npos) text[at] = separator[0];
  }
  return text;
}

Integer BitMask(const TCall& c) {
  Cardinal mask = 0;
  for (Integer i = 0; i < c.Count; ++i) mask |= 1u << BitNumber(c.Int(i));
  return static_cast<Integer>(mask);
}

double PackPair(Integer first, Integer second) {
  if (second == 0) return first;
  const Int64 packed = qrv::RangeToComp(first, second);
  double value = 0;
  std::memcpy(&value, &packed, sizeof value);
  return value;
}

void UnpackPair(const TCall& c) {
  const double x = c.Flt(0);
  const bool whole = x == std::trunc(x) && x >= -2147483647.0 && x <= 2147483647.0;
  const Int64 packed = whole ? static_cast<Int64>(static_cast<Cardinal>(static_cast<Integer>(x))) : qrv::DoubleRangeToComp(x);
  Integer lo = 0, hi = 0;
  qrv::CheckCompRange(packed, lo, hi, true);
  if (c.Count > 1) c.P->SetIntParam(1, lo);
  if (c.Count > 2) c.P->SetIntParam(2, hi);
}

plat::Byte WidthOr(Integer width, plat::Byte otherwise) {
  return width == 0 ? otherwise : static_cast<plat::Byte>(std::clamp(width, 1, 32));
}

}  // namespace

bool RunNumberProc(const TCall& c, Integer number) {
  qrv::IProcessor* p = c.P;
  switch (number) {
    case pnMoneyText: c.SetStr(MoneyText(c.Flt(0), c.Str(1))); return true;
    case pnRoundAmount: p->SetFltResult(qrv::RoundAmount(c.Flt(0), c.Int32(1), c.Int(2) != 0)); return true;
    case pnDigitsOf: p->SetIntResult(DigitsOf(c.Int32(0), c.Int32(1), c.Int32(2))); return true;
    case pnWithin: p->SetIntResult(c.Flt(1) <= c.Flt(0) && c.Flt(0) <= c.Flt(2) ? 1 : 0); return true;
    case pnInWords: c.SetStr(qrv::SumInWords(c.Flt(0), c.Int32(1))); return true;
    case pnPackPair: p->SetFltResult(PackPair(c.Int32(0), c.Int32(1))); return true;
    case pnAnyNonZero: p->SetIntResult(SomeArgIs(c, false) ? 1 : 0); return true;
    case pnAllNonZero: p->SetIntResult(SomeArgIs(c, true) ? 0 : 1); return true;
    case pnQuantityText: c.SetStr(qrv::UnitQuantityToText(c.Flt(0), c.Int32(1), c.Int(2) != 0)); return true;
    case pnTextQuantity: p->SetFltResult(qrv::TextToUnitQuantity(c.Str(0), c.Int(1) != 0)); return true;
    case pnReadQuantity: p->SetFltResult(qrv::UnitQuantityToQuantity(c.Flt(0), c.Int(1) != 0)); return true;
    case pnWriteQuantity: p->SetFltResult(qrv::QuantityToUnitQuantity(c.Flt(0), c.Int(1) != 0)); return true;
    case pnBitMask: p->SetIntResult(BitMask(c)); return true;
    case pnUnpackPair: UnpackPair(c); return true;
    case pnCompactFloat:
      p->SetPtrResult(qrv::AsPointer(qrv::DoubleToCompactFloat(c.Flt(0), WidthOr(c.Int32(1), 20), WidthOr(c.Int32(2), 32))));
      return true;
  }
  return false;
}

}  // namespace abllib
