#include "Levels.h"

#include "FormatText.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qrv {

namespace {

constexpr int64_t MaxCode = std::numeric_limits<Integer>::max();

// The levels of a code split out, outermost first, with each level's radix
// and unit (the product of the radixes inside it). Once the product passes
// 32 bits the outer level takes every remaining high digit, so nothing of
// the code is lost and no product overflows.
struct TLevelSplit {
  Integer Count = 0;
  int64_t Radix[MaxCodeLevels] = {};
  int64_t Unit[MaxCodeLevels] = {};
  int64_t Value[MaxCodeLevels] = {};

  TLevelSplit(Integer code, const TLevelArray& levels) {
    Integer entries = 0;
    while (entries < MaxCodeLevels && levels[MaxCodeLevels - 1 - entries] != 0) ++entries;
    Count = entries;
    int64_t unit = 1;
    int64_t rest = code;
    bool beyond = false;  // the levels outside the 32-bit range hold nothing
    for (Integer j = Count - 1; j >= 0; --j) {
      Radix[j] = levels[MaxCodeLevels - Count + j];
      Unit[j] = beyond ? MaxCode + 1 : unit;
      if (beyond) continue;
      const bool takesTheRest = j == 0 || unit > MaxCode / Radix[j];
      Value[j] = takesTheRest ? rest / unit : (rest / unit) % Radix[j];
      beyond = takesTheRest;
      if (!beyond) unit *= Radix[j];
    }
  }

  Integer Innermost() const {
    for (Integer j = Count - 1; j >= 0; --j)
      if (Value[j] != 0) return j;
    return -1;
  }

  Integer Sum() const {
    int64_t sum = 0;
    for (Integer j = 0; j < Count; ++j)
      if (Unit[j] <= MaxCode) sum += Value[j] * Unit[j];
    return static_cast<Integer>(std::min(sum, MaxCode));
  }
};

}  // namespace

AnsiString StrToLevel(const AnsiString& mask) {
  AnsiString result;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (i == 0 || mask[i - 1] == '.')
      result += '1';
    else if (mask[i] != '.')
      result += '0';
  }
  return result;
}

AnsiString LevelToStr(const AnsiString& levelString) {
  AnsiString result;
  for (size_t i = 0; i < levelString.size(); ++i) {
    if (levelString[i] == '1' && i > 0) result += '.';
    result += '0';
  }
  return result;
}

void ResetLevels(const AnsiString& levelString, TLevelArray& levels) {
  levels.fill(0);
  Integer entry = MaxCodeLevels - 1, power = 1;
  for (size_t i = levelString.size(); i-- > 0 && entry >= 0;) {
    power *= 10;
    if (levelString[i] == '1') {
      levels[entry--] = power;
      power = 1;
    }
  }
}

Integer EncodeLevel(const AnsiString& text, const AnsiString&) {
  int64_t code = 0;
  for (const char ch : text) {
    if (ch == '.') continue;
    if (ch < '0' || ch > '9') return 0;
    code = code * 10 + (ch - '0');
    if (code > MaxCode) return 0;
  }
  return static_cast<Integer>(code);
}

AnsiString DecodeLevel(Integer code, const AnsiString& levelString) {
  AnsiString digits = plat::IntToStr(code);
  const size_t width = levelString.size();
  if (digits.size() < width)
    digits.insert(0, width - digits.size(), '0');
  else if (digits.size() > width)
    digits.erase(0, digits.size() - width);
  AnsiString result;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && levelString[i] == '1') result += '.';
    result += digits[i];
  }
  return result;
}

Integer GetCodeParent(Integer code, const TLevelArray& levels) {
  TLevelSplit split(code, levels);
  for (Integer j = split.Count - 1; j >= 0; --j) {
    split.Value[j] = 0;
    const Integer parent = split.Sum();
    if (parent != code) return parent;
  }
  return 0;
}

Integer GetLastCode(Integer code, const TLevelArray& levels) {
  TLevelSplit split(code, levels);
  for (Integer j = split.Count - 1; j >= 0 && split.Value[j] == 0; --j) {
    const int64_t room = split.Unit[j] > MaxCode ? 0 : MaxCode / split.Unit[j];
    split.Value[j] = std::min(split.Radix[j] - 1, room);
  }
  return split.Sum();
}

Integer GetDigitInCode(Integer code, Integer level, const TLevelArray& levels) {
  const TLevelSplit split(code, levels);
  return level < 0 || level >= split.Count ? 0 : static_cast<Integer>(split.Value[level]);
}

Integer SetDigitInCode(Integer code, Integer level, Integer value, const TLevelArray& levels) {
  TLevelSplit split(code, levels);
  if (level < 0 || level >= split.Count) return code;
  split.Value[level] = value;
  return split.Sum();
}

Integer GetCodeLevel(Integer code, const TLevelArray& levels, Integer maxLevel) {
  const TLevelSplit split(code, levels);
  for (Integer j = std::min(maxLevel, split.Count - 1); j >= 0; --j)
    if (split.Value[j] != 0) return j;
  return -1;
}

Integer GetNextCode(Integer code, const TLevelArray& levels) {
  TLevelSplit split(code, levels);
  const Integer j = split.Innermost();
  if (j < 0) {
    if (split.Count == 0) return 0;
    split.Value[0] = 1;
    return split.Sum();
  }
  ++split.Value[j];
  if (split.Value[j] >= split.Radix[j] && split.Unit[j] <= MaxCode / split.Radix[j]) split.Value[j] = 0;
  return split.Sum();
}

Integer GetNextCodeChecked(Integer code, const TLevelArray& levels) {
  const Integer next = GetNextCode(code, levels);
  const Integer level = GetCodeLevel(code, levels, MaxCodeLevels);
  if (code != 0 && GetDigitInCode(next, level, levels) == 0)
    throw plat::EInvalidOperation(plat::Format("Нет свободного кода на уровне %d после кода %d", {level + 1, code}));
  return next;
}

Integer GetFirstChildCode(Integer code, const TLevelArray& levels) {
  TLevelSplit split(code, levels);
  const Integer j = split.Innermost();
  if (split.Count == 0 || j == split.Count - 1) return 0;
  split.Value[j + 1] = 1;
  return split.Sum();
}

Integer GetMaxLevel(const TLevelArray& levels) { return TLevelSplit(0, levels).Count - 1; }

Integer MaxCodeLevel(Integer level, const TLevelArray& levels) {
  return GetDigitInCode(GetLastCode(0, levels), level, levels);
}

}  // namespace qrv
