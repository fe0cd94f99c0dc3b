// The units both persons modules share, on their own: the scrambler of
// person keys, lengths of service with their texts, full names, and the
// packing of work ranges.
#include "PrintAnsi.h"
#include "uDateList.h"
#include "uPersUtils.h"

#include "DateTime.h"

#include <gtest/gtest.h>

namespace {

using namespace persons;
using plat::AnsiString;
using plat::Cardinal;

// Gives dates in the Integer form that LongTimeBetween takes for both of its ends.
Integer Day(int year, int month, int day) { return static_cast<Integer>(plat::EncodeDate(year, month, day)); }

// Writes two lowercase digits for each byte, high half first, so a byte below 16 keeps its leading
// zero: 0xd4 gives "d4" and 0x09 gives "09".
std::string Hex(const TMd5Value& value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const auto b : value) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// ---- the scrambler

TEST(IdMixTest, TheDigestIsMd5) {
  // The digests of the empty text and of "abc" are well-known MD5 test values, so they check the
  // algorithm independently of this code.
  EXPECT_EQ(Hex(Md5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(Md5Digest("abc")), "900150983cd24fb0d6963f7d28e17f72");
  // The four bytes are the word in Windows-1251. Digesting its UTF-8 form, eight bytes long, would
  // give another digest and so other scrambled values for the same key.
  EXPECT_EQ(Hex(Md5Digest("Ключ")), Hex(Md5Digest("\xCA\xEB\xFE\xF7"))) << "the single-byte text is digested";
}

TEST(IdMixTest, ValuesComeBackUnderEveryKey) {
  // The values crowd around the sign bit and the ends of the 32-bit range, where a signed shift or
  // a lost carry would show.
  const Cardinal values[] = {0u, 1u, 2147483647u, 2147483648u, 4294967295u, 12345u, 0x80000001u};
  // The keys run from one character to forty and include Cyrillic text.
  for (const char* key : {"abc", "a", "Секретный ключ 2024", "0123456789012345678901234567890123456789"}) {
    const TIdMix mix(key);
    for (const Cardinal v : values) {
      EXPECT_EQ(mix.Decrypt(mix.Encrypt(v)), v) << key << " " << v;
      // The reverse order matters too: together the two checks show that, for these values,
      // neither direction merges or loses anything.
      EXPECT_EQ(mix.Encrypt(mix.Decrypt(v)), v) << key << " " << v;
    }
  }
}

TEST(IdMixTest, RoundsSwapRotateAndMix) {
  // Key 0x35: bits 5 and 19 change places, then a rotation left by 21.
  EXPECT_EQ(TIdMix::EncryptRound(1u << 5, 0x35), (1u << 8) ^ 0x35u);
  // The low four bits of the key pick one bit (5) and the high four the other (16 + 3 = 19); the
  // low five bits give the rotation, 21. Bit 19 moves to 5 and then to 26. Bit 5 moves to 19 and
  // then to 40 - 32 = 8. Last comes the XOR with the key.
  EXPECT_EQ(TIdMix::EncryptRound(1u << 19, 0x35), (1u << 26) ^ 0x35u);
  EXPECT_EQ(TIdMix::EncryptRound((1u << 5) | (1u << 19), 0x35), ((1u << 26) | (1u << 8)) ^ 0x35u)
      << "equal bits stay";
  // Keys that are multiples of 32 rotate nothing: bit 0 only moves to bit 16 + key / 16.
  for (const plat::Byte key : {0x00, 0x20, 0x40, 0xE0}) {
    // For key 0x20 bit 0 goes to 16 + 2 = 18, stays there, and the XOR then sets bit 5.
    EXPECT_EQ(TIdMix::EncryptRound(1u, key), (1u << (16 + key / 16)) ^ key) << int(key);
    // Rotation by 0 is the edge case: a rotate written with a second shift of 32 - 0 would be
    // undefined in C++ for a 32-bit value.
    EXPECT_EQ(TIdMix::DecryptRound(TIdMix::EncryptRound(0xDEADBEEFu, key), key), 0xDEADBEEFu) << int(key);
  }
}

TEST(IdMixTest, ValuesOfTheKeyAbc) {
  const TIdMix mix("abc");
  // Fixed results guard against a change that still decrypts its own output but no longer matches
  // values scrambled earlier. A scrambled value uses all 32 bits, so a positive plain value may
  // turn negative, as 2147483647 does.
  const struct {
    Integer Plain, Scrambled;
  } cases[] = {{0, 1577269511}, {1, 1577269509}, {12345, 1588802309}, {2147483647, -1577269640}};
  for (const auto& c : cases) {
    EXPECT_EQ(mix.EncryptID(c.Plain), c.Scrambled) << c.Plain;
    EXPECT_EQ(mix.DecryptID(c.Scrambled), c.Plain) << c.Plain;
  }
  // The result depends on the key text alone, not on the object, and a change of one letter in the
  // key is enough to alter it.
  const TIdMix same("abc"), other("abd");
  EXPECT_EQ(same.EncryptID(777), mix.EncryptID(777));
  EXPECT_NE(other.EncryptID(777), mix.EncryptID(777));
}

// ---- lengths of service

Integer Packed(int years, int months, int days, int flags = 0) {
  // The order is years, months, days, flags, one byte each. The casts keep only the low byte, so
  // arguments must lie within 0 to 255 to mean what they say.
  return TServiceLength{static_cast<plat::Byte>(years), static_cast<plat::Byte>(months), static_cast<plat::Byte>(days),
                        static_cast<plat::Byte>(flags)}
      .Packed();
}

TEST(ServiceLengthTest, DifferencesOfDates) {
  // The end day itself is not counted. Missing days borrow a month of 30: from 31 January to 1
  // March is 2 months less 30 days, so 1 month. Twelve months carry into a year, and years wrap in
  // their byte: 250 + 10 - 256 = 4.
  const struct {
    const char* Name;
    Integer From, Till, Before, After;
  } cases[] = {
      {"a whole year", Day(2020, 1, 1), Day(2021, 1, 1), 0, Packed(1, 0, 0)},
      {"the end date is not reached", Day(2021, 1, 15), Day(2021, 2, 14), 0, Packed(0, 0, 29)},
      {"a whole month", Day(2021, 1, 15), Day(2021, 2, 15), 0, Packed(0, 1, 0)},
      {"day 31 borrows a month of 30", Day(2021, 1, 31), Day(2021, 3, 1), 0, Packed(0, 1, 0)},
      {"equal dates change nothing", Day(2021, 5, 5), Day(2021, 5, 5), Packed(3, 2, 1), Packed(3, 2, 1)},
      {"a later start changes nothing", Day(2021, 5, 6), Day(2021, 5, 5), Packed(3, 2, 1), Packed(3, 2, 1)},
      {"eleven months and one more", Day(2021, 1, 10), Day(2021, 2, 10), Packed(0, 11, 0), Packed(1, 0, 0)},
      {"the flags stay", Day(2021, 1, 10), Day(2021, 2, 10), Packed(0, 0, 0, 1), Packed(0, 1, 0, 1)},
      {"years wrap in a byte", Day(2000, 1, 1), Day(2010, 1, 1), Packed(250, 0, 0), Packed(4, 0, 0)},
      {"a date off the calendar", Day(2000, 1, 1), 2147483647, Packed(1, 1, 1), Packed(1, 1, 1)},
  };
  for (const auto& c : cases) {
    // LongTimeBetween adds to the length it is given, so each case works on a copy of Before.
    Integer lt = c.Before;
    LongTimeBetween(c.From, c.Till, lt);
    EXPECT_EQ(lt, c.After) << c.Name;
  }
}

TEST(ServiceLengthTest, PeriodsAddUpOverAGap) {
  Integer lt = 0;
  LongTimeBetween(Day(2010, 3, 15), Day(2015, 6, 30), lt);
  EXPECT_EQ(LongTimeToText(lt), "5 л. 3 м. 15 д.");
  // The second period is 4 years, 1 month and 19 days. Added to 5, 3 and 15 it gives 9 years, 4
  // months and 34 days, and 30 of those days become a month: 9, 5 and 4.
  LongTimeBetween(Day(2016, 1, 10), Day(2020, 2, 29), lt);
  EXPECT_EQ(LongTimeToText(lt), "9 л. 5 м. 4 д.");
  // The conversion to years counts a day as 1/365, although the carry above takes a month as 30
  // days.
  EXPECT_DOUBLE_EQ(LongTimeToYears(9, 5, 4), 9 + 5 / 12.0 + 4 / 365.0);
}

TEST(ServiceLengthTest, Texts) {
  const struct {
    // Counts ending in 1 or 4 take one abbreviation, while 5, 11, 12, 14 and 100 take the other.
    // Zero gives an empty text.
    Integer Count;
    const char* Years;
  } years[] = {{0, ""},         {1, "1 г."},   {4, "4 г."},   {5, "5 л."},     {11, "11 л."},
               {12, "12 л."},   {14, "14 л."}, {21, "21 г."}, {100, "100 л."}, {111, "111 г."}};
  for (const auto& c : years) EXPECT_EQ(YearsText(c.Count), c.Years) << c.Count;
  EXPECT_EQ(MonthsText(0), "");
  EXPECT_EQ(DaysText(7), "7 д.");
  EXPECT_EQ(LongTimeToText(0), "(нет)");
  EXPECT_EQ(LongTimeToText(Packed(0, 0, 0, 1)), "(нет)") << "the flags are not shown";
  // Parts that are zero are left out with no gap in their place; only when all three are zero does
  // the word for none appear.
  EXPECT_EQ(LongTimeToText(Packed(5, 3, 0)), "5 л. 3 м.");
  EXPECT_EQ(LongTimeToText(Packed(0, 0, 3)), "3 д.");
}

TEST(ServiceLengthTest, TextsParseBack) {
  // Numbers without units are taken in the order years, months, days, while a unit letter in
  // either case decides the place itself. A minus sign sets the flag, even with no number after
  // it. Too large a count keeps its low byte: 300 - 256 = 44.
  const struct {
    const char* Text;
    Integer Expected;
  } cases[] = {
      {"", 0},
      {"5 л. 3 м. 10 д.", Packed(5, 3, 10)},
      {"5 3 10", Packed(5, 3, 10)},
      {"  5   3   10  ", Packed(5, 3, 10)},
      {"5л3м10д", Packed(5, 3, 10)},
      {"7 м.", Packed(0, 7, 0)},
      {"12 Д", Packed(0, 0, 12)},
      {"1 г. 2 д.", Packed(1, 0, 2)},
      {"-2 г.", Packed(2, 0, 0, 1)},
      {"-", Packed(0, 0, 0, 1)},
      {"(нет)", 0},
      {"300 л.", Packed(44, 0, 0)},
      {"99999999999999999999 л.", Packed(255, 0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToLongTime(c.Text), c.Expected) << c.Text;
  // These lengths have no flags set, because the text does not show them and they could not come
  // back from it.
  for (const Integer v : {Packed(5, 3, 10), Packed(1, 0, 0), Packed(0, 11, 29), Packed(21, 1, 1)})
    EXPECT_EQ(TextToLongTime(LongTimeToText(v)), v) << LongTimeToText(v);
}

// ---- names

TEST(FullNameTest, ThreeRunsOfNameCharacters) {
  // Hyphen, apostrophe and the no-break space \xA0 belong to a name; blanks, commas and semicolons
  // end it, and digits never start one. Letter case is kept, and a fourth run is dropped with
  // Count staying at 3.
  const struct {
    const char* Text;
    const char* SurName;
    const char* FirstName;
    const char* Patronymic;
    Integer Count;
  } cases[] = {
      {"Иванов Иван Иванович", "Иванов", "Иван", "Иванович", 3},
      {"  петрова   анна ", "петрова", "анна", "", 2},
      {"Сидоров", "Сидоров", "", "", 1},
      {"Иванов-Петров Жан-Поль Д'Артаньян Лишний", "Иванов-Петров", "Жан-Поль", "Д'Артаньян", 3},
      {"Ёлкин,Пётр;Семёнович", "Ёлкин", "Пётр", "Семёнович", 3},
      {"Smith\xA0Jr John", "Smith\xA0Jr", "John", "", 2},
      {"12345", "", "", "", 0},
      {"", "", "", "", 0},
  };
  for (const auto& c : cases) {
    const TFullName name = SplitFullName(c.Text);
    EXPECT_EQ(name.SurName, c.SurName) << c.Text;
    EXPECT_EQ(name.FirstName, c.FirstName) << c.Text;
    EXPECT_EQ(name.Patronymic, c.Patronymic) << c.Text;
    EXPECT_EQ(name.Count, c.Count) << c.Text;
  }
  // An empty part brings no separator of its own, so just one space stands between the other two.
  EXPECT_EQ(JoinFullName("Иванов", "", "Иванович"), "Иванов Иванович");
  EXPECT_EQ(JoinFullName("", "", ""), "");
}

// ---- work ranges

struct TRangeCase {
  const char* Name;
  std::vector<Integer> Accessions;  // in row order
  std::vector<Integer> Dismissals;
  // What Ranges() must give after PackDates; a second date of 0 marks a range that is still open.
  std::vector<TWorkRange> Packed;
};

TEST(DateListTest, RowsLoadIntoPackedRanges) {
  // For accessions 100 and 120, dismissal 300 closes the range from 120, the last to begin by
  // then, and dismissal 150 overwrites it. Packing then merges the open range from 100 into it,
  // giving 100 to 150.
  const TRangeCase cases[] = {
      {"accession, dismissal, accession", {100, 300}, {200}, {{100, 200}, {300, 0}}},
      {"an open range merges into the next", {100, 150}, {200}, {{100, 200}}},
      {"two open ranges and a last open one", {100, 150, 300}, {}, {{100, 0}}},
      {"an open range before a closed one and an open end", {100, 150, 400}, {200}, {{100, 200}, {400, 0}}},
      {"a later dismissal row of one range wins", {100, 120}, {300, 150}, {{100, 150}}},
      {"a dismissal before any accession is dropped", {100}, {50}, {{100, 0}}},
      {"nothing", {}, {}, {}},
  };
  for (const TRangeCase& c : cases) {
    TDateList list;
    // Accessions go in first because AddFinalDate looks for a range that has already begun by its
    // date; a dismissal that finds none is dropped.
    for (const Integer date : c.Accessions) list.AddFirstDate(date);
    for (const Integer date : c.Dismissals) list.AddFinalDate(date);
    list.PackDates();
    EXPECT_EQ(list.Ranges(), c.Packed) << c.Name;
  }
}

TEST(DateListTest, PackingKeepsWhatIsClosedAndDropsWhatIsBroken) {
  const struct {
    const char* Name;
    // Merging comes before the check for broken ranges: 300 to 250 alone would be dropped, but
    // after an open range from 100 it becomes 100 to 250 and stays. Closed ranges are left as they
    // are, even when they overlap or nest.
    std::vector<TWorkRange> Ranges;
    std::vector<TWorkRange> Packed;
  } cases[] = {
      {"a range that ends before it begins", {{100, 200}, {300, 250}}, {{100, 200}}},
      {"a range without a start", {{0, 200}, {300, 0}}, {{300, 0}}},
      {"overlapping closed ranges", {{100, 300}, {200, 400}}, {{100, 300}, {200, 400}}},
      {"an open range lends its start to the next", {{100, 0}, {300, 250}}, {{100, 250}}},
      {"nested closed ranges", {{100, 300}, {120, 150}}, {{100, 300}, {120, 150}}},
      {"a start cleared to 0", {{0, 150}, {200, 300}}, {{200, 300}}},
  };
  for (const auto& c : cases) {
    TDateList list;
    // Append stores the pair as given, without the search AddFinalDate makes, so the list can hold
    // ranges that are already broken.
    for (const TWorkRange& r : c.Ranges) list.Append(r.First, r.Final);
    list.PackDates();
    EXPECT_EQ(list.Ranges(), c.Packed) << c.Name;
  }
}

TEST(DateListTest, WhichRangeADateSelects) {
  TDateList list;
  list.Append(100, 200);
  list.Append(300, 0);
  // The first range has no lower bound for its start, so even -5 passes; its own end, 200, is the
  // upper bound and is included.
  EXPECT_TRUE(list.CheckFirstDate(0, -5));
  EXPECT_TRUE(list.CheckFirstDate(0, 200));
  EXPECT_FALSE(list.CheckFirstDate(0, 201));
  EXPECT_TRUE(list.CheckFirstDate(1, 200)) << "from the end of the range before";
  EXPECT_TRUE(list.CheckFirstDate(1, 2147483647)) << "an open range has no end";
  EXPECT_TRUE(list.CheckFinalDate(0, 100));
  // An end may run from the range's own start up to the start of the next range, here 100 to 300,
  // both included.
  EXPECT_TRUE(list.CheckFinalDate(0, 300));
  EXPECT_FALSE(list.CheckFinalDate(0, 301));
  EXPECT_FALSE(list.CheckFinalDate(0, 99));
  EXPECT_FALSE(list.CheckFirstDate(2, 100)) << "no such range";
  // Both ranges begin after 50, so there is none to close.
  list.AddFinalDate(50);
  EXPECT_EQ(list[0], (TWorkRange{100, 200})) << "no range begins by then: nothing changes";
}

}  // namespace
