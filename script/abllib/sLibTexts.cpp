// Utility procedures over texts: building from a pattern, padding, joining,
// cutting, identifiers, conditions on codes, conversions to integers and
// regular expressions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "AnsiStrings.h"
#include "FormatText.h"
#include "IdentNames.h"
#include "PrjUtils.h"
#include "Sectors.h"
#include "SrvUtils.h"
#include "sLibCall.h"

#include <pcre2.h>

#include <algorithm>
#include <memory>

namespace abllib {

namespace {

enum : Integer {
  pnFormatText = 105,
  pnPad = 108,
  pnValueType = 114,
  pnCodeMatches = 116,
  pnIdentName = 129,
  pnLatinName = 130,
  pnStrToIntDef = 134,
  pnAnyDigits = 146,
  pnJoin = 147,
  pnFieldName = 157,
  pnTextOrDefault = 169,
  pnBeforeChar = 194,
  pnAfterChar = 195,
  pnRegex = 201,
};

// How far one regular expression may search before it is stopped: enough
// for any sensible pattern, far below a second for a pathological one.
constexpr uint32_t RegexMatchLimit = 1000000;
constexpr uint32_t RegexDepthLimit = 10000;

// Argument i written as text by its type; an object, or an argument not
// passed, as the number of its object value.
AnsiString ArgText(const TCall& c, Integer i) {
  if (i >= c.Count) return "0";
  switch (c.P->GetParamType(i)) {
    case qrv::stInteger: return std::to_string(c.Int(i));
    case qrv::stFloat: return plat::FloatToStr(c.Flt(i));
    case qrv::stString: return c.Str(i);
    default: return std::to_string(reinterpret_cast<NativeInt>(c.P->GetPtrParam(i)));
  }
}

// "%" takes the next argument, "\" writes the next character as it is.
AnsiString FormatText(const TCall& c) {
  const AnsiString pattern = c.Str(0);
  AnsiString text;
  Integer next = 1;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%') {
      text += ArgText(c, next++);
    } else if (pattern[i] == '\\') {
      if (++i < pattern.size()) text += pattern[i];
    } else {
      text += pattern[i];
    }
    CheckBuiltText(text.size());
  }
  return text;
}

// Copies of fill put in front of start until it is at least length long.
// An empty fill would never get there, so start comes back as it is.
AnsiString PadText(const AnsiString& fill, const AnsiString& start, NativeInt length) {
  if (fill.empty() || length <= static_cast<NativeInt>(start.size())) return start;
  const size_t copies = (static_cast<size_t>(length) - start.size() + fill.size() - 1) / fill.size();
  CheckBuiltText(start.size() + copies * fill.size());
  AnsiString text;
  text.reserve(start.size() + copies * fill.size());
  for (size_t i = 0; i < copies; ++i) text += fill;
  return text + start;
}

// Any module's object type reads as an object; an outside object, like no
// value at all, has no type a script could work with.
const char* ValueTypeWord(const TCall& c) {
  const Integer type = c.Count < 1 ? 0 : c.P->GetParamType(0);
  if (type >= qrv::stInteger && type <= qrv::stObject) return ValueTypeWords[type];
  return ValueTypeWords[type > 5 ? qrv::stObject : 0];
}

// Lines "Минимум", "Максимум", "Включить" and "Исключить" of condition
// decide whether code passes; an exclusion beats everything else.
Integer CodeMatches(const AnsiString& condition, Integer code) {
  qrv::TAnsiStrings lines;
  lines.SetText(condition);
  const auto listed = [&](const char* name) {
    qrv::TAnsiStrings items;
    items.SetCommaText(lines.Values(name));
    return items.IndexOf(std::to_string(code)) >= 0;
  };
  const Integer low = qrv::AnsiStrToIntDef(lines.Values("Минимум"), -2147483647);
  const Integer high = qrv::AnsiStrToIntDef(lines.Values("Максимум"), 2147483647);
  if ((code < low || code > high) && !listed("Включить")) return 0;
  return listed("Исключить") ? 0 : 1;
}

void JoinInto(const TCall& c) {
  const AnsiString value = c.Str(1);
  if (value.empty() || c.Count < 1) return;
  AnsiString source = c.Str(0);
  if (c.Int(3) != 0 && source.find(value) != AnsiString::npos) return;
  const AnsiString separator = c.Str(2);
  CheckBuiltText(source.size() + separator.size() + value.size());
  source += separator;
  source += value;
  c.P->GetStrParam(0)->Assign(source);
}

AnsiString FieldNameAt(const TCall& c) {
  // Positions count from 1; one below that reads from the start.
  Integer position = std::max(c.Int32(1), 1);
  const AnsiString name = qrv::ExtractSectorName(c.Str(0), position);
  if (c.Count > 1) c.P->SetIntParam(1, position);
  return name;
}

// The parts of text around the first character that occurs in chars.
AnsiString AroundChar(const AnsiString& text, const AnsiString& chars, bool after) {
  if (text.empty() || chars.empty()) return {};
  const size_t at = text.find_first_of(chars);
  if (at == AnsiString::npos) return after ? AnsiString() : text;
  return after ? text.substr(at + 1) : text.substr(0, at);
}

AnsiString RegexError(int code) {
  PCRE2_UCHAR message[256] = {};
  pcre2_get_error_message(code, message, sizeof message);
  return reinterpret_cast<const char*>(message);
}

// 1 when pattern matches somewhere in text. A pattern that does not compile,
// or a search that runs into its limits, is the program's error.
Integer RegexMatches(const AnsiString& text, const AnsiString& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &offset, nullptr),
      pcre2_code_free);
  if (!code)
    throw qrv::EWorkFlowError("Ошибка в регулярном выражении (позиция " + std::to_string(offset) + "): " + RegexError(error));
  std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(pcre2_match_context_create(nullptr),
                                                                                  pcre2_match_context_free);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
  if (!context || !match) throw qrv::EWorkFlowError("Недостаточно памяти для регулярного выражения");
  pcre2_set_match_limit(context.get(), RegexMatchLimit);
  pcre2_set_depth_limit(context.get(), RegexDepthLimit);
  const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match.get(),
                             context.get());
  if (rc >= 0) return 1;
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  throw qrv::EWorkFlowError("Ошибка проверки регулярного выражения: " + RegexError(rc));
}

}  // namespace

const char* const ValueTypeWords[6] = {"БезТипа", "целое", "дробное", "строка", "объект", "ВнешнийОбъект"};

void CheckBuiltText(size_t length) {
  if (length > MaxBuiltText)
    throw qrv::EWorkFlowError("Строка длиннее " + std::to_string(MaxBuiltText) + " байт");
}

bool RunTextProc(const TCall& c, Integer number) {
  qrv::IProcessor* p = c.P;
  switch (number) {
    case pnFormatText: c.SetStr(FormatText(c)); return true;
    case pnPad: c.SetStr(PadText(c.Str(0), c.Str(1), c.Int(2))); return true;
    case pnValueType: c.SetStr(ValueTypeWord(c)); return true;
    case pnCodeMatches: p->SetIntResult(CodeMatches(c.Str(0), c.Int32(1))); return true;
    case pnIdentName: c.SetStr(c.Int(1) != 0 ? qrv::CheckABLNameEx(c.Str(0)) : qrv::CheckABLName(c.Str(0))); return true;
    case pnLatinName: c.SetStr(qrv::CheckFieldName(c.Str(0))); return true;
    case pnStrToIntDef: p->SetIntResult(qrv::AnsiStrToIntDef(c.Str(0), c.Int32(1))); return true;
    case pnAnyDigits: p->SetIntResult(static_cast<NativeInt>(qrv::AnyCharsToInt64(c.Str(0).c_str()))); return true;
    case pnJoin: JoinInto(c); return true;
    case pnFieldName: c.SetStr(FieldNameAt(c)); return true;
    case pnTextOrDefault: {
      const AnsiString text = c.Str(0);
      c.SetStr(text.empty() ? c.Str(1) : text);
      return true;
    }
    case pnBeforeChar: c.SetStr(AroundChar(c.Str(0), c.Str(1), false)); return true;
    case pnAfterChar: c.SetStr(AroundChar(c.Str(0), c.Str(1), true)); return true;
    case pnRegex: p->SetIntResult(RegexMatches(c.Str(0), c.Str(1))); return true;
  }
  return false;
}

}  // namespace abllib
