// The one scanner of "?" placeholders in SQL text. Adapters that take named
// parameters get the positional markers of a statement rewritten into
// names; what counts as a marker must not depend on which component does
// the rewriting, so every rewriter uses these functions. A "?" inside a
// quoted literal ('...', with '' inside), a quoted name ("..." or [...]) or
// a comment (-- to the line end, /* ... */) is text, not a marker.
//
// Header only: the test stand-in of the query manager, which does not link
// the run-time package, uses it too.
#pragma once
#include "SysTypes.h"

#include <string_view>

namespace qrv {

// Length of the quoted literal, quoted name or comment starting at sql[i];
// 0 when none starts there. An unclosed one runs to the end of the text.
inline size_t SQLSkipLength(std::string_view sql, size_t i) {
  const char c = sql[i];
  if (c == '\'' || c == '"' || c == '[') {
    const char close = c == '[' ? ']' : c;
    size_t j = i + 1;
    while (j < sql.size()) {
      if (sql[j] == close) {
        // A doubled quote stays inside the literal.
        if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
          j += 2;
          continue;
        }
        return j + 1 - i;
      }
      ++j;
    }
    return sql.size() - i;
  }
  if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
    size_t end = sql.find('\n', i);
    return (end == std::string_view::npos ? sql.size() : end) - i;
  }
  if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
    size_t end = sql.find("*/", i + 2);
    return (end == std::string_view::npos ? sql.size() : end + 2) - i;
  }
  return 0;
}

// sql with every marker, left to right (index from 0), replaced by ":" +
// nameAt(index), or by ":param" + index when nameAt answers an empty name.
template <class F>
plat::AnsiString NameSQLPlaceholders(std::string_view sql, F&& nameAt) {
  plat::AnsiString result;
  result.reserve(sql.size() + 16);
  plat::Integer index = 0;
  for (size_t i = 0; i < sql.size();) {
    if (size_t skip = SQLSkipLength(sql, i)) {
      result.append(sql.substr(i, skip));
      i += skip;
      continue;
    }
    if (sql[i] == '?') {
      plat::AnsiString name = nameAt(index);
      result += ':';
      result += name.empty() ? "param" + std::to_string(index) : name;
      ++index;
    } else {
      result += sql[i];
    }
    ++i;
  }
  return result;
}

}  // namespace qrv
