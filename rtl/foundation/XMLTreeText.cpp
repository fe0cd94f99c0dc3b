#include "XMLTreeText.h"
#include "CodePage.h"

namespace qrv {

using plat::AnsiString;

void AppendEscaped(AnsiString& out, std::string_view s, unsigned set) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    bool escape = ((set & esAmpersand) && c == '&') || ((set & esAngles) && (c == '<' || c == '>')) ||
                  ((set & esQuote) && c == '"') ||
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
  AnsiString text(s);
  return IsUtf8String(text) ? plat::Utf8ToAnsi(text) : text;
}

bool IsXmlBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace qrv
