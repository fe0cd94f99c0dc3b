/*
 * Pure text functions with no state between calls. The name checks rest on one ASCII character
 * test and differ in their length limits. ExpandPathTags scans a value once and leaves each
 * complete tag to ExpandTag, while MaskedParamsText decides line by line, through
 * IsSecretParamName, whether a value is shown.
 */
#include "CfgTexts.h"

#include "CodePage.h"
#include "DataSet.h"
#include "Files.h"
#include "FormatText.h"
#include "AnsiStrings.h"
#include "SQLPlaceholders.h"

namespace dbgate {

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// An empty name passes here, so both callers test for emptiness themselves.
bool AllAsciiAlnum(std::string_view name) {
  for (char c : name)
    if (!IsAsciiAlnum(c)) return false;
  return true;
}

// Only a to z are folded, by subtracting 32, so other bytes must match exactly and no locale plays
// a part.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

AnsiString ExpandTag(std::string_view tag, const AnsiString& appPath) {
  // The last byte is dropped whatever it is, so a nonempty appPath must end in its separator.
  AnsiString target = appPath.empty() ? appPath : appPath.substr(0, appPath.size() - 1);
  if (SameAscii(tag, "TARGETDIR")) return target;
  if (SameAscii(tag, "PARENTDIR")) return plat::ExtractFileDir(target);
  AnsiString kept = "<";
  kept.append(tag);
  kept += '>';
  return kept;
}

}  // namespace

bool IsValidDriverName(std::string_view name) { return !name.empty() && AllAsciiAlnum(name); }

bool IsDDLIdentifier(std::string_view name) {
  return !name.empty() && name.size() <= MaxDDLIdentifier && AllAsciiAlnum(name);
}

// Returns the argument by reference, so the result must not outlive the string passed in.
const AnsiString& CheckDDLIdentifier(const AnsiString& name) {
  if (!IsDDLIdentifier(name)) plat::DatabaseErrorFmt("Недопустимое имя объекта базы данных \"%s\"", name);
  return name;
}

AnsiString ExpandPathTags(std::string_view value, const AnsiString& appPath) {
  AnsiString result;
  result.reserve(value.size());
  bool inTag = false;
  size_t tagStart = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '<') {
      inTag = true;  // a further "<" starts the tag afresh
      tagStart = i + 1;
    } else if (c == '>') {
      // The expansion is appended without being scanned again, so a "<" inside appPath cannot
      // start a tag.
      if (inTag) result += ExpandTag(value.substr(tagStart, i - tagStart), appPath);
      inTag = false;
    } else if (!inTag) {
      result += c;
    }
  }
  return result;
}

AnsiString VersionCodeText(Integer code) {
  AnsiString digits = plat::IntToStr(code);
  if (digits.size() > 9) digits.resize(9);
  // Padding fixes the positions used below: 45323 becomes "000045323", whose first digit selects
  // no letter, giving "[0004-5323]".
  if (digits.size() < 9) digits.insert(0, 9 - digits.size(), '0');
  AnsiString letter;
  switch (digits[0]) {
    case '1': letter = "N"; break;
    case '2': letter = "C"; break;
    case '3': letter = "A"; break;
    case '4': letter = "T"; break;
    default: break;
  }
  return "[" + digits.substr(1, 4) + "-" + letter + digits.substr(5, 4) + "]";
}

bool IsSecretParamName(std::string_view name) {
  const AnsiString lower = plat::AnsiLowerCase(name);
  return lower.find("password") != AnsiString::npos || lower.find("pwd") != AnsiString::npos;
}

AnsiString MaskedParamsText(const qrv::TAnsiStrings& params) {
  AnsiString text;
  for (Integer i = 0; i < params.Count(); ++i) {
    if (i > 0) text += "\r\n";
    const AnsiString line = params[i];
    const size_t eq = line.find('=');
    // The name is a view into line, which must therefore stay alive as a local. Without "=" the
    // view covers the whole line, and the line is kept unchanged.
    const std::string_view name = std::string_view(line).substr(0, eq);
    if (eq != AnsiString::npos && IsSecretParamName(name)) {
      text.append(name);
      text += "=***";
    } else {
      text += line;
    }
  }
  return text;
}

AnsiString NamePlaceholders(std::string_view sql, const std::function<AnsiString(Integer)>& nameAt) {
  return qrv::NameSQLPlaceholders(sql, nameAt);
}

}  // namespace dbgate
