/*
 * Expands a template in one pass from left to right. LookupSQLText makes an expander whose Part
 * writes into a given text and is entered again through OptionalPart for a bracket, so nesting
 * costs recursion while all levels share one cursor. Answers go into the output without being
 * scanned, so template signs inside them stay as they are.
 */
#include "SQLTemplates.h"

#include <string_view>

namespace qrv {

namespace {

// Takes an unsigned char because a plain char from 0xC0 up may be negative and fail the last test.
// A dot belongs to the name, so ":a.b" asks for the single ident "a.b".
bool IsNameChar(unsigned char c) {
  return c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c >= 0xC0;
}

bool IsSqlSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsSeparator(char c) { return IsSqlSpace(c) || c == ',' || c == ';'; }
bool IsModifier(char c) { return c == '*' || c == '<' || c == '>'; }

// One expansion: a cursor over the template and the callback.
class TTemplateExpander {
 public:
  TTemplateExpander(std::string_view text, char prefix, const TGetSQLValueProc& getValue, void* info)
      : FText(text), FPrefix(prefix), FGetValue(getValue), FInfo(info) {}

  // Processes one part into out, up to and including its closing "]" or to
  // the end of the text.
  void Part(AnsiString& out) {
    while (FPos < FText.size() && IsSqlSpace(FText[FPos])) ++FPos;
    while (FPos < FText.size()) {
      char c = FText[FPos++];
      if (c == '\\') {
        if (FPos < FText.size()) out += FText[FPos++];
      } else if (c == FPrefix) {
        out += Answer(sptSimple);
      } else if (c == '~') {
        out += Answer(sptParam);
      } else if (c == '$') {
        // Text this part has already written stays: in "[x $A y]" an empty answer for A still
        // yields "x ", so $Name has to stand first to drop the whole part.
        if (Answer(sptSection).empty()) {
          SkipRestOfPart();
          return;
        }
      } else if (c == '[') {
        OptionalPart(out);
      } else if (c == ']') {
        return;
      } else {
        out += c;
      }
    }
  }

 private:
  AnsiString Answer(TSQLParamType paramType) {
    size_t start = FPos;
    while (FPos < FText.size() && IsNameChar(static_cast<unsigned char>(FText[FPos]))) ++FPos;
    if (!FGetValue) return "null";
    return FGetValue(AnsiString(FText.substr(start, FPos - start)), paramType, FInfo);
  }

  // Passes over everything up to and including the "]" that closes the
  // current part; nested brackets are counted, escaped ones are not.
  void SkipRestOfPart() {
    int depth = 0;
    while (FPos < FText.size()) {
      char c = FText[FPos++];
      if (c == '\\') {
        if (FPos < FText.size()) ++FPos;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        // With "a [b] c] d" ahead, the first "]" only lowers depth from 1 to 0; the second ends
        // the part and leaves " d".
        if (depth-- == 0) return;
      }
    }
  }

  void OptionalPart(AnsiString& out) {
    char modifier = 0;
    if (FPos < FText.size() && IsModifier(FText[FPos])) modifier = FText[FPos++];
    AnsiString inner;
    Part(inner);
    // Literal text counts as well: "[b=:B]" with an empty B is kept as "b=", whereas "a, [<$B
    // b=:B]" shrinks to "a".
    if (!inner.empty()) {
      out += inner;
      return;
    }
    if (modifier == '<' || modifier == '*') {
      while (!out.empty() && IsSeparator(out.back())) out.pop_back();
    }
    if (modifier == '>' || modifier == '*') {
      while (FPos < FText.size() && IsSeparator(FText[FPos])) ++FPos;
    }
  }

  std::string_view FText;
  size_t FPos = 0;
  char FPrefix = ':';
  const TGetSQLValueProc& FGetValue;
  void* FInfo = nullptr;
};

}  // namespace

AnsiString LookupSQLText(const AnsiString& text, char prefix, const TGetSQLValueProc& getValue, void* info) {
  AnsiString result;
  if (text.empty()) return result;
  result.reserve(text.size());
  TTemplateExpander(text, prefix, getValue, info).Part(result);
  return result;
}

}  // namespace qrv
