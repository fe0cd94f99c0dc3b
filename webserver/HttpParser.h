// The reader of one HTTP request head, fed from a connection's buffer. It
// keeps no state between calls: the caller hands it everything received so
// far and it answers whether a whole head is there, where the body starts
// and how long the body is. It must stay cheap on a partial head, because a
// client that sends byte by byte calls it once per byte.
//
// What stays true:
// 1. A head longer than MaxHeadSize is refused (431) whether or not its end
//    has arrived, so a client cannot make the buffer grow without bound.
// 2. A body length is known before a single body byte is read: only
//    Content-Length bodies are taken; a length that is not a plain decimal,
//    two lengths that differ, or any Transfer-Encoding are refused.
// 3. The request line is read leniently: the method is its first word, the
//    version its last, and the target everything between (other servers of
//    this system send paths with unencoded blanks).
#pragma once
#include "SysTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvweb {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;

// The longest request head taken (request line and header lines together,
// with the empty line). Bigger heads are no browser's and cost memory per
// connection.
inline constexpr size_t MaxHeadSize = 8192;
// The most header lines of one request; past it the head is refused.
inline constexpr size_t MaxHeaderCount = 100;
// The default longest body, when the settings name none.
inline constexpr Int64 DefaultMaxBodySize = Int64(64) * 1024 * 1024;

enum class THttpParse { Incomplete, Complete, Failed };

struct THttpHeader {
  std::string_view Name;
  std::string_view Value;
};

// A request head; its views point into the buffer that was parsed and are
// valid while that buffer is unchanged.
struct THttpHead {
  std::string_view Method;
  std::string_view Target;
  std::string_view Version;
  std::vector<THttpHeader> Headers;
  size_t HeadSize = 0;       // bytes up to and with the empty line
  Int64 ContentLength = 0;   // 0 when the request names none
  Integer Status = 0;        // the refusal status when Failed
  bool Http10 = false;

  // The first header of that name (names compare without case), empty when
  // missing.
  std::string_view Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Whether the connection stays open after the reply: HTTP/1.1 unless
  // "Connection: close", HTTP/1.0 only with "Connection: keep-alive".
  bool KeepAlive() const;
};

// Reads the head at the start of data. Failed sets Status (400 malformed,
// 413 body over maxBody, 431 head too large, 501 transfer coding).
THttpParse ParseHttpHead(std::string_view data, Int64 maxBody, THttpHead& head);

// Case-insensitive comparison of ASCII text.
bool HttpSameText(std::string_view a, std::string_view b);

// The parts of a target: the path before "?" and the decoded parameters.
struct THttpTarget {
  AnsiString Path;  // percent-decoded, without the leading "/"
  std::vector<std::pair<AnsiString, AnsiString>> Params;
  AnsiString Param(std::string_view name) const;  // first one, any case
};
THttpTarget SplitHttpTarget(std::string_view target);
// "%xx" and "+" decoded; a malformed escape is kept as it is.
AnsiString HttpUrlDecode(std::string_view text, bool plusIsBlank);
// The value of one cookie of a Cookie header; empty when missing.
std::string_view HttpCookieValue(std::string_view cookies, std::string_view name);

}  // namespace corvweb
