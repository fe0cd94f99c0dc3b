/*
 * Turns date-time values into ISO text and reads such text back. The parsers share one position in
 * the text: each moves it on only when its whole piece is valid, so after a failed try the next
 * parser starts at the same place. Reading succeeds only when the text is used up to its end.
 */
#include "ISODates.h"

#include "DateTime.h"

#include <cstdio>

namespace dbgate {

using namespace plat;

AnsiString DateTimeToISO(TFieldType type, TDateTime value) {
  TTimeStamp ts = DateTimeToTimeStamp(value);
  Word year = 0, month = 0, day = 0;
  // DateDelta shifts the timestamp's day number to the numbering DecodeDate takes. The Time part
  // is milliseconds since midnight, so 3723004 prints as 01:02:03.004.
  DecodeDate(ts.Date - DateDelta, year, month, day);
  Integer ms = ts.Time;
  char buf[40];
  if (type == ftDate)
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", year, month, day);
  else if (type == ftTime)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  else
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02d:%02d:%02d.%03d", year, month, day, ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return buf;
}

namespace {

// Reads exactly n digits at pos.
bool Digits(std::string_view s, size_t& pos, size_t n, Integer& value) {
  if (pos + n > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool ParseDate(std::string_view s, size_t& pos, TDateTime& date) {
  Integer y = 0, m = 0, d = 0;
  size_t p = pos;
  if (!Digits(s, p, 4, y) || p >= s.size() || s[p++] != '-' || !Digits(s, p, 2, m) || p >= s.size() ||
      s[p++] != '-' || !Digits(s, p, 2, d))
    return false;
  if (!TryEncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), date)) return false;
  pos = p;
  return true;
}

bool ParseTime(std::string_view s, size_t& pos, TDateTime& time) {
  Integer h = 0, n = 0, sec = 0, ms = 0;
  size_t p = pos;
  if (!Digits(s, p, 2, h) || p >= s.size() || s[p++] != ':' || !Digits(s, p, 2, n)) return false;
  if (p < s.size() && s[p] == ':') {
    ++p;
    if (!Digits(s, p, 2, sec)) return false;
    if (p < s.size() && s[p] == '.') {
      ++p;
      // The first three digits weigh 100, 10 and 1, so .5 gives 500 ms. Further digits are read
      // but dropped, so .1234 gives 123.
      Integer scale = 100;
      size_t start = p;
      for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p)
        if (scale > 0) {
          ms += (s[p] - '0') * scale;
          scale /= 10;
        }
      if (p == start) return false;
    }
  }
  if (!TryEncodeTime(static_cast<Word>(h), static_cast<Word>(n), static_cast<Word>(sec), static_cast<Word>(ms), time))
    return false;
  pos = p;
  return true;
}

}  // namespace

bool TryISOToDateTime(std::string_view text, TDateTime& value) {
  size_t pos = 0;
  TDateTime date = 0, time = 0;
  bool hasDate = ParseDate(text, pos, date);
  if (hasDate && pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) ++pos;
  bool hasTime = ParseTime(text, pos, time);
  if (!hasDate && !hasTime) return false;
  // A closing Z is stepped over without shifting the time.
  if (pos < text.size() && text[pos] == 'Z') ++pos;
  // Leftover text fails the call and value stays untouched: in "2024-01-02 25:00" the hour is
  // refused, so the position stops before 25:00.
  if (pos != text.size()) return false;
  value = hasDate ? ComposeDateTime(date, time) : time;
  return true;
}

}  // namespace dbgate
