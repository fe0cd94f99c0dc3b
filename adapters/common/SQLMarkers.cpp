/*
 * Finds the parameter markers in SQL text, pairs them with parameters and builds the statement
 * text for the log. The scanner makes one pass and jumps over quoted runs and comments, so a colon
 * or question mark inside them is not a marker. The log text is then put together from the pieces
 * between markers and a literal for each marker that has a parameter. Markers hold views into the
 * scanned text, which must outlive them.
 */
#include "SQLMarkers.h"

#include "DataBaseAdapter.h"
#include "FormatText.h"

namespace dbgate {

namespace {

bool IsNameChar(char c) {
  // char may be signed, so bytes above 127 are compared as Byte; otherwise b >= 0xC0 could not
  // hold.
  auto b = static_cast<plat::Byte>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || b >= 0xC0 ||
         b == 0xA8 || b == 0xB8;
}
using plat::IsDigit;

// The position after a quoted run that starts at i with quote q (a doubled
// closing quote stays inside); the end of the text when it never closes.
size_t SkipQuoted(std::string_view sql, size_t i, char close) {
  for (++i; i < sql.size(); ++i)
    if (sql[i] == close) {
      // A doubled quote is taken as one step, so 'a'':b' is a single run and yields no marker.
      if (i + 1 < sql.size() && sql[i + 1] == close && close != ']') {
        ++i;
        continue;
      }
      return i + 1;
    }
  return sql.size();
}

size_t SkipComment(std::string_view sql, size_t i) {
  if (sql[i] == '-') {
    size_t end = sql.find('\n', i);
    return end == std::string_view::npos ? sql.size() : end + 1;
  }
  size_t end = sql.find("*/", i + 2);
  return end == std::string_view::npos ? sql.size() : end + 2;
}

}  // namespace

void ScanSQLMarkers(std::string_view sql, std::vector<TSQLMarker>& markers) {
  markers.clear();
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '\'' || c == '"' || c == '`') {
      i = SkipQuoted(sql, i, c);
    } else if (c == '[') {
      i = SkipQuoted(sql, i, ']');
    } else if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
      i = SkipComment(sql, i);
    } else if (c == ':' && next == ':') {
      i += 2;  // "::" is a colon of the text, never a marker
    } else if (c == ':' && IsNameChar(next)) {
      size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      // In "id = :id" this gives position 5, length 3 and the name "id"; the length counts the
      // colon, the name leaves it out.
      markers.push_back({i, end - i, sql.substr(i + 1, end - i - 1), 0});
      i = end;
    } else if (c == '?') {
      size_t end = i + 1;
      Integer number = 0;
      while (end < sql.size() && IsDigit(sql[end]) && number < 100000) number = number * 10 + (sql[end++] - '0');
      markers.push_back({i, end - i, {}, number});
      i = end;
    } else {
      ++i;
    }
  }
}

const plat::TParam* MarkerParam(const TSQLMarker& marker, const plat::TParams& params, Integer& positional) {
  if (!marker.Name.empty()) return params.ParamByName(AnsiString(marker.Name));
  // Numbered markers count from 1 and leave positional alone: "? ?3 ?" takes items 0, 2 and 1. The
  // caller starts the counter at 0 for each statement.
  Integer index = marker.Number > 0 ? marker.Number - 1 : positional++;
  if (index < 0 || index >= params.Count())
    plat::DatabaseError(plat::CFormat("No parameter for marker %d", {index + 1}));
  return params.Items(index);
}

namespace {

AnsiString Quoted(const AnsiString& text, bool doubleQuotes) {
  if (!doubleQuotes) return "'" + text + "'";
  AnsiString out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

AnsiString ParamLiteral(const plat::TParam& param, bool doubleQuotes) {
  // Tested before anything else, so the log does not even show whether a secret is null.
  if (IsSecretName(param.Name())) return "'***'";
  if (param.IsNull()) return "NULL";
  switch (param.DataType()) {
    case plat::ftString: case plat::ftFixedChar: case plat::ftWideString: case plat::ftMemo: case plat::ftFmtMemo:
    case plat::ftGuid: case plat::ftWideMemo:
      return Quoted(param.AsString(), doubleQuotes);
    case plat::ftFloat: case plat::ftCurrency: case plat::ftBCD: {
      AnsiString text = param.Value().AsString();
      // A decimal comma becomes a point, so 1,5 is logged as 1.5.
      for (char& c : text)
        if (c == ',') c = '.';
      return text;
    }
    default:
      if (plat::IsBlobFieldType(param.DataType()))
        return plat::CFormat("<BLOB %d bytes>", {static_cast<Integer>(param.AsString().size())});
      return param.Value().AsString();
  }
}

}  // namespace

AnsiString StatementLogText(const AnsiString& sql, const plat::TParams& params, bool doubleQuotes) {
  if (params.Count() == 0) return sql;
  std::vector<TSQLMarker> markers;
  ScanSQLMarkers(sql, markers);
  AnsiString text;
  text.reserve(sql.size() + 16 * markers.size());
  size_t from = 0;
  Integer positional = 0;
  for (const TSQLMarker& marker : markers) {
    text.append(sql, from, marker.Pos - from);
    const plat::TParam* param = nullptr;
    try {
      param = MarkerParam(marker, params, positional);
    } catch (const plat::EDatabaseError&) {
      // a marker without a value shows as written
    }
    if (param)
      text += ParamLiteral(*param, doubleQuotes);
    else
      text.append(sql, marker.Pos, marker.Length);
    from = marker.Pos + marker.Length;
  }
  // The tail after the last marker; when a marker ends the statement, from equals the size and
  // nothing is added.
  text.append(sql, from, AnsiString::npos);
  return text;
}

}  // namespace dbgate
