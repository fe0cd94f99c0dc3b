/*
 * Builds a request's log line piece by piece, choosing for each parameter whether to show it, mask
 * its value or leave it out.
 */
#include "WebLogText.h"

namespace corvweb {

namespace {

bool ContainsNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); ++at)
    if (HttpSameText(text.substr(at, part.size()), part)) return true;
  return false;
}

// Decoded text may hold line breaks: a log line must stay one line.
void AppendPrintable(AnsiString& out, std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
  // 0x20 and turn into "?".
  for (char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
}

}  // namespace

bool IsLoginPath(std::string_view path) { return HttpSameText(path, "project~enter"); }

bool IsShownLoginParam(std::string_view name) {
  return HttpSameText(name, "ConfigName") || HttpSameText(name, "UserName");
}

AnsiString RequestLogText(std::string_view method, const THttpTarget& target) {
  AnsiString text;
  AppendPrintable(text, method);
  text += ' ';
  AppendPrintable(text, target.Path);
  const bool login = IsLoginPath(target.Path);
  bool hidden = false;
  char separator = '?';
  for (const auto& [name, value] : target.Params) {
    // A hidden parameter loses its name too: a POST to project~enter with UserName=ann and
    // Password=x logs "POST project~enter?UserName=ann ***".
    if (login && !IsShownLoginParam(name)) {
      hidden = true;
      continue;
    }
    text += separator;
    separator = '&';
    AppendPrintable(text, name);
    text += '=';
    AppendPrintable(text, ContainsNoCase(name, "pass") ? std::string_view("***") : std::string_view(value));
  }
  return hidden ? text + " ***" : text;
}

AnsiString LogKeyTag(const AnsiString& key) { return key.substr(0, LogKeyTagLength); }

}  // namespace corvweb
