#include "uKladr.h"

#include <algorithm>

namespace address {

namespace {

// The first n characters of a code, or all of it when it is shorter.
std::string_view Head(std::string_view code, size_t n) { return code.substr(0, std::min(n, code.size())); }

AnsiString Joined(std::string_view head, const char* tail) { return AnsiString(head) + tail; }

// The n - 2 characters just before the last two (the actuality) are zeros:
// in an object code, every part after its first 13 - n digits is empty. A
// code too short to hold them is no such run.
bool ZeroRun(std::string_view code, size_t n) {
  if (code.size() < n) return false;
  return code.substr(code.size() - n, n - 2).find_first_not_of('0') == std::string_view::npos;
}

// How many leading digits of an object code name the element of a level
// (the parts up to and including the level's own).
size_t LevelDigits(Integer level) {
  switch (level) {
    case lvRegion: return 2;
    case lvDistrict: return 5;
    case lvCity: return 8;
    case lvCommunity: return 11;
    default: return 0;
  }
}

}  // namespace

bool IsKladrDigits(std::string_view code) {
  return std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Integer LevelOfKladrCode(std::string_view code) {
  if (code.size() == HouseCodeLength) return lvHouse;
  if (code.size() == StreetCodeLength) return lvStreet;
  if (ZeroRun(code, 11)) return lvRegion;
  if (ZeroRun(code, 8)) return lvDistrict;
  if (ZeroRun(code, 5)) return lvCity;
  return lvCommunity;
}

AnsiString KladrChildMask(std::string_view parentCode, Integer level) {
  switch (level) {
    case lvHouse: return Joined(Head(parentCode, 15), "%");
    case lvStreet: return Joined(Head(parentCode, 11), "%00");
    case lvCity: return Joined(Head(parentCode, 5), "%000__");
    case lvRegion: return "%000000000__";
    case lvDistrict: return Joined(Head(parentCode, 2), "%000000__");
    case lvCommunity: return Joined(Head(parentCode, 8), "%__");
    default: return AnsiString();
  }
}

AnsiString KladrParentCode(std::string_view parentCode, Integer level) {
  switch (level) {
    case lvHouse: return Joined(Head(parentCode, 15), "00");
    case lvCity: return Joined(Head(parentCode, 5), "000000__");
    case lvDistrict: return Joined(Head(parentCode, 2), "000000000__");
    case lvCommunity: return Joined(Head(parentCode, 8), "000__");
    default: return AnsiString();
  }
}

AnsiString KladrLevelCode(std::string_view code, Integer level) {
  const size_t digits = LevelDigits(level);
  if (digits == 0) return AnsiString();
  AnsiString result(Head(code, digits));
  result.resize(ObjectCodeLength, '0');
  return result;
}

AnsiString KladrNameCode(std::string_view code, Integer level) {
  switch (level) {
    case lvStreet: return Joined(Head(code, 15), "00");
    case lvCity: return Joined(Head(code, 8), "00000");
    case lvRegion: return Joined(Head(code, 2), "00000000000");
    case lvDistrict: return Joined(Head(code, 5), "00000000");
    case lvCommunity: return Joined(Head(code, 11), "00");
    default: return AnsiString(code);
  }
}

// The next prefix is the prefix "plus one" in its last digit that is not a
// 9; every code that begins with the prefix sorts below it in any collation,
// since both are digits only.
TCodeRange PatternRange(std::string_view pattern) {
  const std::string_view prefix = pattern.substr(0, std::min(pattern.find_first_of("%_"), pattern.size()));
  if (prefix.empty() || !IsKladrDigits(prefix)) return {};
  TCodeRange range{AnsiString(prefix), AnsiString(prefix)};
  while (!range.High.empty() && range.High.back() == '9') range.High.pop_back();
  if (!range.High.empty()) ++range.High.back();
  return range;
}

}  // namespace address
