#include "XMLTreeText.h"
#include "CodePage.h"
#include "Collation.h"

#include <charconv>

namespace qrv {

using plat::AnsiString;

void AppendEscaped(AnsiString& out, std::string_view s, unsigned set) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    bool escape = ((set & esMarkup) && (c == '&' || c == '<' || c == '>')) || ((set & esQuote) && c == '"') ||
                  ((set & esControls) && u < 0x20 && c != '\t' && c != '\n' && c != '\r');
    if (!escape) {
      out += c;
      continue;
    }
    out += '&';
    out += CharToAmpersand(c);
    out += ';';
  }
}

bool IsUtf8String(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    char32_t cp = 0;
    int n = plat::DecodeUtf8(p, end, cp);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

void AppendUtf8(AnsiString& out, std::string_view s) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
      continue;
    }
    char buf[4];
    int n = plat::EncodeUtf8(plat::Cp1251ToUnicode(u), buf);
    out.append(buf, static_cast<size_t>(n));
  }
}

AnsiString FromUtf8IfValid(std::string_view s) {
  return IsUtf8String(s) ? plat::Utf8ToAnsi(s) : AnsiString(s);
}

plat::AnsiString TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return AnsiString(s.substr(b, e - b));
}

bool IsXmlBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace qrv
