#include "XMLTreeText.h"
#include "CodePage.h"

#include <algorithm>
#include <array>

namespace qrv {

using plat::AnsiString;

namespace {

using TEscapeTable = std::array<bool, 256>;

constexpr TEscapeTable MakeEscapeTable(unsigned set) {
  TEscapeTable t{};
  for (int c = 0; c < 256; ++c)
    t[c] = ((set & esAmpersand) && c == '&') || ((set & esAngles) && (c == '<' || c == '>')) ||
           ((set & esQuote) && c == '"') || ((set & esControls) && c < 0x20 && c != '\t' && c != '\n' && c != '\r');
  return t;
}

// One table for every combination of the four sets.
constexpr auto MakeEscapeTables() {
  std::array<TEscapeTable, 16> t{};
  for (unsigned set = 0; set < 16; ++set) t[set] = MakeEscapeTable(set);
  return t;
}
constexpr auto EscapeTables = MakeEscapeTables();

void AppendReference(AnsiString& out, char c) {
  out += '&';
  out += CharToAmpersand(c);
  out += ';';
}

}  // namespace

void AppendEscaped(AnsiString& out, std::string_view s, unsigned set) { AppendEscapedText(out, s, set, false); }

// Runs of bytes that need no reference go out in one step, converted to
// UTF-8 when asked; the references themselves are ASCII either way.
void AppendEscapedText(AnsiString& out, std::string_view s, unsigned set, bool utf8) {
  const TEscapeTable& escape = EscapeTables[set & 0xF];
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* q = p;
    while (q < end && !escape[static_cast<unsigned char>(*q)]) ++q;
    if (utf8)
      AppendUtf8(out, std::string_view(p, static_cast<size_t>(q - p)));
    else
      out.append(p, static_cast<size_t>(q - p));
    if (q == end) break;
    AppendReference(out, *q);
    p = q + 1;
  }
}

// Converted through a small buffer on the stack: the output string only
// ever grows by the bytes really written, never by a cleared worst case,
// and a short text goes out in one append.
void AppendUtf8(AnsiString& out, std::string_view s) {
  constexpr size_t Chunk = 256;
  if (s.size() > Chunk) {
    size_t ascii = plat::AsciiRunLength(s.data(), s.size());
    out.append(s.data(), ascii);
    s.remove_prefix(ascii);
  }
  char buffer[3 * Chunk];
  while (!s.empty()) {
    size_t n = std::min(s.size(), Chunk);
    out.append(buffer, plat::AnsiToUtf8Buffer(s.data(), n, buffer));
    s.remove_prefix(n);
  }
}

AnsiString FromUtf8IfValid(std::string_view s) {
  AnsiString text(s);
  return IsUtf8String(text) ? plat::Utf8ToAnsi(text) : text;
}

}  // namespace qrv
