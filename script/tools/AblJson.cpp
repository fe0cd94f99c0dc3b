/*
 * Builds JSON fragments by plain concatenation: JsonText yields one quoted string, while
 * JoinedJson only puts separators between items that must already be valid JSON.
 */
#include "AblJson.h"

#include "CodePage.h"

#include <cstdio>

namespace qrv::abl {

std::string JsonText(const plat::AnsiString& ansi) {
  const std::string utf8 = plat::AnsiToUtf8(ansi);
  std::string out = "\"";
  // The loop sees UTF-8 bytes; unsigned char keeps those from 0x80 up from testing as below 0x20.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JoinedJson(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out;
}

}  // namespace qrv::abl
