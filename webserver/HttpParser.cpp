/*
 * Parses HTTP request heads from a byte buffer and takes request targets and cookie strings apart.
 * ParseHttpHead looks for the blank line ending the head, then fills a THttpHead from the request
 * line and the headers, answering incomplete, complete, or failed with an HTTP status. Splitting a
 * target and looking up a cookie are separate steps that the caller runs on strings it passes in.
 * Nothing is kept between calls, so a head that arrives in pieces is parsed again from its start.
 */
#include "HttpParser.h"

#include <algorithm>

namespace corvweb {

namespace {

char HttpLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view HttpTrim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The end of the head: the position behind the empty line (CR LF CR LF, or
// bare LF LF from hand-typed requests); npos when it has not arrived.
size_t HttpHeadEnd(std::string_view data) {
  // For "A\r\n\r\nB" the LF at 2 is followed by CR and then LF at 4, so the answer is 5, the first
  // byte of the body.
  for (size_t pos = data.find('\n'); pos != std::string_view::npos; pos = data.find('\n', pos + 1)) {
    size_t next = pos + 1;
    if (next < data.size() && data[next] == '\r') ++next;
    if (next < data.size() && data[next] == '\n') return next + 1;
  }
  return std::string_view::npos;
}

bool HttpParseLength(std::string_view text, Int64& value) {
  text = HttpTrim(text);
  // Eighteen digits stay below 10^18, which fits Int64, so the loop below needs no overflow check.
  // Signs and inner blanks fail the digit test.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

THttpParse HttpRefuse(THttpHead& head, Integer status) {
  head.Status = status;
  return THttpParse::Failed;
}

bool HttpParseRequestLine(std::string_view line, THttpHead& head) {
  line = HttpTrim(line);
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  // At least two separate blanks are needed. Cutting at the first and the last one keeps blanks
  // inside the target: "GET /a b HTTP/1.1" gives the target "/a b".
  if (first == std::string_view::npos || first == last) return false;
  head.Method = line.substr(0, first);
  head.Version = line.substr(last + 1);
  head.Target = HttpTrim(line.substr(first + 1, last - first - 1));
  if (head.Target.empty() || head.Version.substr(0, 5) != "HTTP/") return false;
  head.Http10 = head.Version == "HTTP/1.0";
  return true;
}

int HttpHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = HttpLowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool HttpSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return HttpLowerAscii(x) == HttpLowerAscii(y); });
}

// The first header of that name wins. A missing header and an empty one both give an empty view;
// HasHeader tells them apart.
std::string_view THttpHead::Header(std::string_view name) const {
  for (const THttpHeader& header : Headers)
    if (HttpSameText(header.Name, name)) return header.Value;
  return {};
}

bool THttpHead::HasHeader(std::string_view name) const {
  return std::any_of(Headers.begin(), Headers.end(), [&](const THttpHeader& h) { return HttpSameText(h.Name, name); });
}

// HTTP/1.0 closes unless the client asks to keep the connection; any other version keeps it unless
// the client asks to close.
bool THttpHead::KeepAlive() const {
  const std::string_view connection = Header("Connection");
  if (Http10) return HttpSameText(connection, "keep-alive");
  return !HttpSameText(connection, "close");
}

// The data must begin at the request and hold all bytes received so far, as head is reset on each
// call. Complete speaks for the head alone: the body starts at HeadSize and may still be on its
// way.
THttpParse ParseHttpHead(std::string_view data, Int64 maxBody, THttpHead& head) {
  head = THttpHead();
  // Blank lines before a request are skipped, as clients may send a stray
  // CR LF after a body.
  size_t skipped = 0;
  while (skipped < data.size() && (data[skipped] == '\r' || data[skipped] == '\n')) ++skipped;
  const size_t end = HttpHeadEnd(data.substr(skipped));
  // Stray blank lines count against the cap too, or endless ones would
  // grow the buffer.
  if (end == std::string_view::npos)
    return data.size() > MaxHeadSize ? HttpRefuse(head, 431) : THttpParse::Incomplete;
  if (skipped + end > MaxHeadSize) return HttpRefuse(head, 431);
  std::string_view block = data.substr(skipped, end);
  head.HeadSize = skipped + end;
  const size_t lineEnd = block.find('\n');
  if (!HttpParseRequestLine(block.substr(0, lineEnd), head)) return HttpRefuse(head, 400);
  bool lengthSeen = false;
  for (size_t pos = lineEnd + 1; pos < block.size();) {
    // The block ends just behind an LF, so this search always finds one.
    const size_t next = block.find('\n', pos);
    const std::string_view line = HttpTrim(block.substr(pos, next - pos));
    pos = next + 1;
    if (line.empty()) break;
    const size_t colon = line.find(':');
    // Only the first colon separates, so "Host: a:80" keeps its port in the value.
    if (colon == 0 || colon == std::string_view::npos) return HttpRefuse(head, 400);
    if (head.Headers.size() == MaxHeaderCount) return HttpRefuse(head, 431);
    THttpHeader header{HttpTrim(line.substr(0, colon)), HttpTrim(line.substr(colon + 1))};
    head.Headers.push_back(header);
    // Chunked bodies are not decoded, so Content-Length is the only measure of a body here.
    if (HttpSameText(header.Name, "Transfer-Encoding")) return HttpRefuse(head, 501);
    if (!HttpSameText(header.Name, "Content-Length")) continue;
    Int64 length = 0;
    if (!HttpParseLength(header.Value, length)) return HttpRefuse(head, 400);
    // A repeated length is accepted when it agrees; two different ones would leave the end of the
    // body ambiguous.
    if (lengthSeen && length != head.ContentLength) return HttpRefuse(head, 400);
    lengthSeen = true;
    head.ContentLength = length;
  }
  if (head.ContentLength > maxBody) return HttpRefuse(head, 413);
  return THttpParse::Complete;
}

// A "%" without two hex digits behind it is copied as it stands: "%41%4" becomes "A%4".
AnsiString HttpUrlDecode(std::string_view text, bool plusIsBlank) {
  AnsiString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsBlank) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HttpHexDigit(text[i + 1]) >= 0 && HttpHexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HttpHexDigit(text[i + 1]) * 16 + HttpHexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

THttpTarget SplitHttpTarget(std::string_view target) {
  THttpTarget result;
  // An absolute form ("http://host/path") is reduced to its path.
  if (const size_t scheme = target.find("://"); scheme != std::string_view::npos && scheme < target.find('?')) {
    const size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  const size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Decoding comes after the cut at "?", so "%3F" stays part of the path; a "+" is literal here,
  // but a blank in the query.
  result.Path = HttpUrlDecode(path, false);
  if (question == std::string_view::npos) return result;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    // Names and values are decoded after splitting, so "a=1%262" gives "1&2" as one value. A pair
    // without "=" gets an empty value.
    result.Params.emplace_back(HttpUrlDecode(pair.substr(0, eq), true),
                               eq == std::string_view::npos ? AnsiString() : HttpUrlDecode(pair.substr(eq + 1), true));
  }
  return result;
}

AnsiString THttpTarget::Param(std::string_view name) const {
  for (const auto& [key, value] : Params)
    if (HttpSameText(key, name)) return value;
  return AnsiString();
}

// Unlike header names, cookie names must match in case. The result is a view into cookies, not
// decoded; for "a=1; b=x=y" the name "b" gives "x=y".
std::string_view HttpCookieValue(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    const size_t semi = cookies.find(';');
    const std::string_view item = HttpTrim(cookies.substr(0, semi));
    cookies = semi == std::string_view::npos ? std::string_view() : cookies.substr(semi + 1);
    const size_t eq = item.find('=');
    if (eq != std::string_view::npos && HttpTrim(item.substr(0, eq)) == name) return HttpTrim(item.substr(eq + 1));
  }
  return {};
}

}  // namespace corvweb
