// What the server log may say about a request and its session: the request
// line as decoded text with its secrets left out, and a short tag in place
// of the session key (the key alone lets anybody act as the session).
#pragma once
#include "HttpParser.h"

namespace corvweb {

// How much of a session key a log line shows.
inline constexpr size_t LogKeyTagLength = 6;

// "METHOD path?name=value&...", decoded, control characters shown as "?".
// A login ("project~enter") keeps only the configuration and user names and
// says " ***" for the rest; any other parameter whose name holds "pass"
// shows "***" for its value.
AnsiString RequestLogText(std::string_view method, const THttpTarget& target);
// Whether the path is the login command, in any case.
bool IsLoginPath(std::string_view path);
// The parameters of a login that a log may show.
bool IsShownLoginParam(std::string_view name);
// The start of a session key, for log lines.
AnsiString LogKeyTag(const AnsiString& key);

}  // namespace corvweb
