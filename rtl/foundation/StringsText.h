// The line and comma texts of a string list, written once for the
// Windows-1251 list and the UTF-16 list. A list hands in its items through
// itemAt(i) (the stored string or a view of it, so joining copies nothing
// twice) and takes parsed items through add(item).
#pragma once
#include "SysTypes.h"

#include <string_view>
#include <type_traits>

namespace qrv::strings_text {

// Space and the control characters (but not character 0).
template <class C>
bool IsBlank(C c) {
  auto u = static_cast<std::make_unsigned_t<C>>(c);
  return u >= 1 && u <= 32;
}

// Every item followed by CR LF; the length is counted first so the text
// is allocated once.
template <class S, class ItemAt>
S JoinLines(plat::Integer count, ItemAt itemAt) {
  using C = typename S::value_type;
  const C crlf[] = {C('\r'), C('\n')};
  size_t total = 0;
  for (plat::Integer i = 0; i < count; ++i) total += itemAt(i).size() + 2;
  S text;
  text.reserve(total);
  for (plat::Integer i = 0; i < count; ++i) text.append(itemAt(i)).append(crlf, 2);
  return text;
}

// Lines end at CR, LF or CR LF; a last line without a break counts, a
// break at the very end adds no empty line.
template <class S, class Add>
void SplitLines(const S& text, Add add) {
  using C = typename S::value_type;
  const C breaks[] = {C('\r'), C('\n'), C(0)};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(breaks, start);
    if (end == S::npos) {
      add(text.substr(start));
      return;
    }
    add(text.substr(start, end - start));
    start = end + (text[end] == C('\r') && end + 1 < text.size() && text[end + 1] == C('\n') ? 2 : 1);
  }
}

template <class Item>
bool NeedsQuotes(const Item& item, bool strictDelimiter) {
  using C = typename Item::value_type;
  for (C c : item)
    if (c == C('"') || c == C(',') || (!strictDelimiter && IsBlank(c))) return true;
  return false;
}

// Items joined by ","; an item with a quote, a comma or (unless the
// delimiter is strict) a blank is quoted with inner quotes doubled. A list
// whose only item is empty gives "\"\"".
template <class S, class ItemAt>
S JoinComma(plat::Integer count, ItemAt itemAt, bool strictDelimiter) {
  using C = typename S::value_type;
  S text;
  if (count == 1 && itemAt(0).empty()) return S(2, C('"'));
  for (plat::Integer i = 0; i < count; ++i) {
    decltype(auto) item = itemAt(i);
    if (i > 0) text += C(',');
    if (!NeedsQuotes(item, strictDelimiter)) {
      text += item;
      continue;
    }
    text += C('"');
    for (C c : item) {
      if (c == C('"')) text += C('"');
      text += c;
    }
    text += C('"');
  }
  return text;
}

// Reads a quoted item at p (on its opening quote); a doubled quote stands
// for one, a missing closing quote ends the item at the end of the text.
template <class S>
S ReadQuoted(const S& text, size_t& p) {
  using C = typename S::value_type;
  S item;
  size_t n = text.size();
  ++p;
  while (p < n) {
    if (text[p] == C('"')) {
      if (p + 1 < n && text[p + 1] == C('"')) {
        item += C('"');
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    item += text[p++];
  }
  return item;
}

// Without a strict delimiter, blanks separate items as commas do; a comma
// at the very end adds an empty item.
template <class S, class Add>
void SplitComma(const S& text, bool strictDelimiter, Add add) {
  using C = typename S::value_type;
  size_t p = 0, n = text.size();
  auto skipBlanks = [&] {
    if (!strictDelimiter)
      while (p < n && IsBlank(text[p])) ++p;
  };
  // Whatever ends an item is consumed below (a comma, or a blank that
  // skipBlanks passes over), so every turn of the loop moves on; a NUL byte
  // stays inside its item.
  auto endsItem = [&](C c) { return c == C(',') || (!strictDelimiter && IsBlank(c)); };
  skipBlanks();
  while (p < n) {
    if (text[p] == C('"')) {
      add(ReadQuoted(text, p));
    } else {
      size_t start = p;
      while (p < n && !endsItem(text[p])) ++p;
      add(text.substr(start, p - start));
    }
    skipBlanks();
    if (p < n && text[p] == C(',')) {
      if (p + 1 == n) add(S());
      ++p;
      skipBlanks();
    }
  }
}

}  // namespace qrv::strings_text
