/*
 * Pins down how TVariant behaves from outside: the type code each construction gives, how values
 * convert between numbers, texts, dates and currency, how two values compare, and how arrays and
 * held interfaces are copied. Conversions and comparisons mostly run from tables, so a new case is
 * usually one more row. Failed conversions go through ExpectVariantError, which checks the exact
 * message. The tests share no state: each builds its own variants.
 */
#include "Variant.h"

#include "Com.h"
#include "DateTime.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace plat;

TEST(Variant, TypeCodesOfTheConstructors) {
  // Compared as bare numbers, so renumbering a constant fails here even if the constructors still
  // agree with the names. Array codes are combinations: VarArrayOf below gives 0x2000 | 12 =
  // 0x200C.
  EXPECT_EQ((std::vector<TVarType>{varEmpty, varNull, varSmallint, varInteger, varSingle, varDouble,
                                   varCurrency, varDate, varOleStr, varDispatch, varError,
                                   varBoolean, varVariant, varUnknown, varShortInt, varByte,
                                   varWord, varLongWord, varInt64, varUInt64, varString,
                                   varUString, varArray}),
            (std::vector<TVarType>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20,
                                   21, 0x100, 0x102, 0x2000}));
  // The casts select the constructor, since a bare 1 is an int and gives varInteger. Dates, OLE
  // strings and errors need named factories because their C++ argument already means another code:
  // 1.5 alone is varDouble, u"text" alone is varUString. A null interface pointer still counts as
  // varUnknown, not as empty.
  struct Case {
    TVariant Value;
    TVarType Type;
  } cases[] = {
      {TVariant(), varEmpty},
      {Unassigned, varEmpty},
      {Null, varNull},
      {TVariant(static_cast<ShortInt>(-1)), varShortInt},
      {TVariant(static_cast<Byte>(1)), varByte},
      {TVariant(static_cast<SmallInt>(1)), varSmallint},
      {TVariant(static_cast<Word>(1)), varWord},
      {TVariant(1), varInteger},
      {TVariant(1u), varLongWord},
      {TVariant(Int64{1}), varInt64},
      {TVariant(1LL), varInt64},
      {TVariant(UInt64{1}), varUInt64},
      {TVariant(true), varBoolean},
      {TVariant(1.5f), varSingle},
      {TVariant(1.5), varDouble},
      {TVariant(Currency::FromRaw(15000)), varCurrency},
      {TVariant::FromDate(1.5), varDate},
      {TVariant("text"), varString},
      {TVariant('x'), varString},
      {TVariant(u"text"), varUString},
      {TVariant::FromOleStr(u"text"), varOleStr},
      {TVariant::FromError(5), varError},
      {TVariant(static_cast<IInterface*>(nullptr)), varUnknown},
      {VarArrayOf({1, 2}), varArray | varVariant},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Value.VarType(), c.Type) << VarTypeAsText(c.Type);
}

// Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Currency raw values count
// ten-thousandths: 25000 is 2.5 and gives 2, while -25001 is -2.5001, just past the half, and
// gives -3. Texts round like the number they spell, and dates round too: 45000.75 gives 45001.
TEST(Variant, IntegerConversionsRoundHalfToEven) {
  struct Case {
    TVariant Value;
    Int64 Expected;
  } cases[] = {
      {TVariant(2.5), 2},      {TVariant(3.5), 4},       {TVariant(-2.5), -2},
      {TVariant(2.6f), 3},     {TVariant("42"), 42},     {TVariant(" 42 "), 42},
      {TVariant("$FF"), 255},  {TVariant("1,5"), 2},     {TVariant("2.5"), 2},
      {TVariant(true), -1},    {TVariant(false), 0},     {TVariant(), 0},
      {TVariant(Currency::FromRaw(25000)), 2},           {TVariant(Currency::FromRaw(35000)), 4},
      {TVariant(Currency::FromRaw(-25001)), -3},         {TVariant(u"-7"), -7},
      {TVariant::FromDate(45000.75), 45001},             {TVariant(Int64{1} << 40), Int64{1} << 40},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Value.AsInt64(), c.Expected) << VarToStr(c.Value);
  // Narrowing is fine while the value fits; the next test has an Int64 that does not.
  EXPECT_EQ(TVariant(Int64{-5}).AsInteger(), -5);
}

// Runs the call and demands an EVariantError with exactly this message. Another exception type is
// not caught here, so it leaves the helper and gtest fails the test.
void ExpectVariantError(const std::function<void()>& call, const AnsiString& message) {
  try {
    call();
    // Records the failure without leaving the test, so the calls after this one still run.
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// Two messages are told apart: "Could not convert" when the value has no reading in the target
// type, and "Overflow" when it is a number outside the target's range.
TEST(Variant, FailedConversionsRaiseWithTheTypeNames) {
  ExpectVariantError([] { TVariant(Null).AsInteger(); },
                     "Could not convert variant of type (Null) into type (Integer)");
  ExpectVariantError([] { TVariant("abc").AsInteger(); },
                     "Could not convert variant of type (String) into type (Integer)");
  ExpectVariantError([] { TVariant(u"abc").AsDouble(); },
                     "Could not convert variant of type (UnicodeString) into type (Double)");
  // AsString is strict about Null; VarToStr is the lenient way and gives an empty text, as the
  // next test shows.
  ExpectVariantError([] { TVariant(Null).AsString(); },
                     "Could not convert variant of type (Null) into type (String)");
  ExpectVariantError([] { TVariant("yes").AsBoolean(); },
                     "Could not convert variant of type (String) into type (Boolean)");
  ExpectVariantError([] { TVariant("32.13.2019").AsDateTime(); },
                     "Could not convert variant of type (String) into type (Date)");
  // Even an array of one element does not stand for that element. The message names the element
  // type after "Array".
  ExpectVariantError([] { VarArrayOf({1}).AsInteger(); },
                     "Could not convert variant of type (Array Variant) into type (Integer)");
  ExpectVariantError([] { TVariant(Int64{5000000000}).AsInteger(); },
                     "Overflow while converting variant of type (Int64) into type (Integer)");
  ExpectVariantError([] { TVariant(std::numeric_limits<UInt64>::max()).AsInt64(); },
                     "Overflow while converting variant of type (UInt64) into type (Int64)");
  ExpectVariantError([] { TVariant(1e300).AsInt64(); },
                     "Overflow while converting variant of type (Double) into type (Int64)");
  // A negative number must raise and not wrap round to a huge unsigned value.
  ExpectVariantError([] { TVariant(-1).AsUInt64(); },
                     "Overflow while converting variant of type (Integer) into type (UInt64)");
  // The range is that of the requested type: 300 fits an Integer but lies above 255, the highest
  // Byte.
  ExpectVariantError([] { VarAsType(300, varByte); },
                     "Overflow while converting variant of type (Integer) into type (Byte)");
}

TEST(Variant, TextsUseTheRussianSettings) {
  // Currency drops trailing zeros: raw 1000000 is 100.0000 and prints as "100". The Single 0.1f
  // must print as "0,1", without the extra digits that widening it to Double would bring out. A
  // date at midnight prints without a time part.
  struct Case {
    TVariant Value;
    const char* Expected;
  } cases[] = {
      {TVariant(1.5), "1,5"},
      {TVariant(0.1f), "0,1"},
      {TVariant(-3), "-3"},
      {TVariant(true), "True"},
      {TVariant(false), "False"},
      {TVariant(Currency::FromRaw(123456)), "12,3456"},
      {TVariant(Currency::FromRaw(-5000)), "-0,5"},
      {TVariant(Currency::FromRaw(1000000)), "100"},
      {TVariant::FromDate(EncodeDate(2019, 3, 5)), "05.03.2019"},
      {TVariant::FromDate(EncodeDateTime(2019, 3, 5, 14, 7, 9, 0)), "05.03.2019 14:07:09"},
      {TVariant(u"Привет"), "Привет"},
      {TVariant(std::numeric_limits<UInt64>::max()), "18446744073709551615"},
      {TVariant(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Value.AsString(), c.Expected);
  EXPECT_EQ(VarToStr(Null), "");
  EXPECT_EQ(VarToStrDef(Null, "-"), "-");
  // The narrow text has to be decoded into characters, not widened byte by byte; Cyrillic letters
  // show the difference.
  EXPECT_EQ(TVariant("Привет").AsUnicodeString(), u"Привет");
}

TEST(Variant, NumbersDatesAndBooleansFromTexts) {
  // Both the comma and the dot are read as decimal separator, though only the comma is written.
  EXPECT_DOUBLE_EQ(TVariant("1,5").AsDouble(), 1.5);
  EXPECT_DOUBLE_EQ(TVariant("1.5").AsDouble(), 1.5);
  EXPECT_DOUBLE_EQ(TVariant("-1E3").AsDouble(), -1000);
  EXPECT_DOUBLE_EQ(TVariant("05.03.2019 14:07:09").AsDateTime(),
                   EncodeDateTime(2019, 3, 5, 14, 7, 9, 0));
  // A text that is a plain number is taken as the day count itself.
  EXPECT_DOUBLE_EQ(TVariant("45000").AsDateTime(), 45000);
  EXPECT_TRUE(TVariant("true").AsBoolean());
  EXPECT_FALSE(TVariant("FALSE").AsBoolean());
  // Number texts count as Boolean too: zero is False, anything else True.
  EXPECT_FALSE(TVariant("0").AsBoolean());
  EXPECT_TRUE(TVariant("2").AsBoolean());
  // Compared with zero before any rounding; rounded to an integer first, 0.5 would become 0 and
  // read as False.
  EXPECT_TRUE(TVariant(0.5).AsBoolean());
  EXPECT_EQ(TVariant("12,3456").AsCurrency().Value, 123456);
  // The raw value counts ten-thousandths, so 7 becomes 7 * 10000.
  EXPECT_EQ(TVariant(7).AsCurrency().Value, 70000);
  EXPECT_DOUBLE_EQ(TVariant(Currency::FromRaw(123456)).AsDouble(), 12.3456);
}

TEST(Variant, AsTypeGivesTheAskedCode) {
  TVariant small = VarAsType("12", varSmallint);
  EXPECT_EQ(small.VarType(), varSmallint);
  EXPECT_EQ(small.AsInteger(), 12);
  EXPECT_EQ(VarAsType(1.5, varString).AsString(), "1,5");
  // The requested code is kept exactly: varOleStr does not turn into varUString, though both hold
  // wide text.
  EXPECT_EQ(VarAsType("x", varOleStr).VarType(), varOleStr);
  EXPECT_EQ(VarAsType(45000, varDate).VarType(), varDate);
  // Null can be asked for as Null; asking for a number raises, as the next line checks.
  EXPECT_EQ(VarAsType(Null, varNull).VarType(), varNull);
  EXPECT_THROW(VarAsType(Null, varInteger), EVariantError);
  // varVariant asks for no particular type, so the value keeps its own code.
  EXPECT_EQ(VarAsType(5, varVariant).VarType(), varInteger);
}

// Null equals Null and differs from everything else tried here, including an empty variant and an
// empty text. Against another value both < and > are false, so code that sorts must not take "not
// less" to mean "greater or equal".
TEST(Variant, NullEqualsOnlyNullAndNeverOrders) {
  const TVariant null = Null, one = 1;
  EXPECT_TRUE(null == TVariant(Null));
  EXPECT_FALSE(null == one);
  EXPECT_TRUE(null != one);
  EXPECT_FALSE(null == TVariant());
  EXPECT_FALSE(null == TVariant(""));
  EXPECT_FALSE(null < one);
  EXPECT_FALSE(null > one);
  EXPECT_FALSE(one <= null);
  // Holds through the equality, not through an order.
  EXPECT_TRUE(null <= TVariant(Null));
  // vrNotEqual is the answer for unequal values without an order.
  EXPECT_EQ(VarCompareValue(null, one), vrNotEqual);
  EXPECT_EQ(VarCompareValue(null, null), vrEqual);
  EXPECT_TRUE(VarIsNull(null));
  EXPECT_FALSE(VarIsEmpty(null));
}

// An empty variant takes the neutral value of the other side: 0 against a number, "" against a
// text. So it is below 1 because 0 < 1, and below "a" because "" < "a".
TEST(Variant, EmptyIsZeroWithNumbersAndBlankWithTexts) {
  const TVariant empty;
  EXPECT_TRUE(empty == TVariant(0));
  EXPECT_TRUE(empty == TVariant(0.0));
  EXPECT_TRUE(empty == TVariant(""));
  EXPECT_TRUE(empty == TVariant(u""));
  EXPECT_TRUE(empty < TVariant("a"));
  EXPECT_TRUE(empty < TVariant(1));
  EXPECT_TRUE(empty == TVariant());
  EXPECT_TRUE(VarIsClear(empty));
  // A null interface counts as clear although its type code is varUnknown.
  EXPECT_TRUE(VarIsClear(TVariant(static_cast<IInterface*>(nullptr))));
}

TEST(Variant, EqualityAndOrderAcrossNumbersAndTexts) {
  // Several rows guard against a lossy common type. The largest UInt64 read as signed would be -1
  // and come out smaller. 9007199254740993 is 2^53 + 1, which as a Double would equal 2^53.
  // Currency 1.5000 and 1.5001 differ by one raw unit. An error value equals the same error but
  // has no order against a number.
  struct Case {
    TVariant A, B;
    TVariantRelationship Expected;
  } cases[] = {
      {10, "10", vrEqual},                 // a text that reads as a number
      {10, "9", vrGreaterThan},            // compared as numbers
      {"10", "9", vrLessThan},             // two texts compare as texts
      {1.5, "1,5", vrEqual},
      {5, "abc", vrLessThan},              // no number: "5" against "abc"
      {"abc", 5, vrGreaterThan},
      {TVariant::FromDate(EncodeDate(2019, 3, 5)), "05.03.2019", vrEqual},
      {TVariant(std::numeric_limits<UInt64>::max()), TVariant(std::numeric_limits<Int64>::max()),
       vrGreaterThan},
      {TVariant(Int64{9007199254740993}), TVariant(Int64{9007199254740992}), vrGreaterThan},
      {true, -1, vrEqual},
      {TVariant(Currency::FromRaw(15000)), 1.5, vrEqual},
      {TVariant(Currency::FromRaw(15000)), TVariant(Currency::FromRaw(15001)), vrLessThan},
      {2, 2.5, vrLessThan},
      {TVariant(static_cast<Byte>(3)), TVariant(static_cast<SmallInt>(3)), vrEqual},
      {"Привет", u"Привет", vrEqual},
      {TVariant::FromError(3), TVariant::FromError(3), vrEqual},
      {TVariant::FromError(3), 3, vrNotEqual},
  };
  // Each row is checked through VarCompareValue and through three operators, so they cannot drift
  // apart. In the vrNotEqual row all three operators must be false.
  for (const auto& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.A.VarType()) + " ~ " + VarTypeAsText(c.B.VarType()));
    EXPECT_EQ(VarCompareValue(c.A, c.B), c.Expected);
    EXPECT_EQ(c.A == c.B, c.Expected == vrEqual);
    EXPECT_EQ(c.A < c.B, c.Expected == vrLessThan);
    EXPECT_EQ(c.A > c.B, c.Expected == vrGreaterThan);
  }
  EXPECT_FALSE(TVariant("a") == TVariant("A"));  // texts compare case-sensitively
}

TEST(Variant, ArraysHaveBoundsAndTypedElements) {
  // Bounds come as low and high pairs, both inclusive: {1, 3} gives three elements.
  TVariant a = VarArrayCreate({1, 3}, varInteger);
  EXPECT_EQ(a.VarType(), varArray | varInteger);
  EXPECT_EQ(VarTypeAsText(a.VarType()), "Array Integer");
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayGet(a, {2}).VarType(), varInteger);
  VarArrayPut(a, "7", {3});  // converted to the element type
  EXPECT_EQ(VarArrayGet(a, {3}).VarType(), varInteger);
  EXPECT_EQ(VarArrayGet(a, {3}).AsInteger(), 7);
  // Just outside each end: the indexes are the declared bounds, not offsets from zero.
  EXPECT_THROW(VarArrayGet(a, {0}), EVariantError);
  EXPECT_THROW(VarArrayGet(a, {4}), EVariantError);
  // The number of indexes must match the number of dimensions.
  EXPECT_THROW(VarArrayGet(a, {1, 1}), EVariantError);
  EXPECT_THROW(VarArrayPut(a, "x", {1}), EVariantError);
  // Dimensions are numbered from 1, and this array has just one.
  EXPECT_THROW(VarArrayHighBound(a, 2), EVariantError);
  EXPECT_THROW(VarArrayLowBound(TVariant(1), 1), EVariantError);
  // Asking a plain value for its dimensions answers 0, while asking for its bounds raises.
  EXPECT_EQ(VarArrayDimCount(TVariant(1)), 0);

  TVariant copy = a;  // arrays are values
  VarArrayPut(copy, 9, {3});
  EXPECT_EQ(VarArrayGet(a, {3}).AsInteger(), 7);
  // Arrays compare by content: one changed element makes them unequal, and restoring it makes them
  // equal again.
  EXPECT_FALSE(copy == a);
  VarArrayPut(copy, 7, {3});
  EXPECT_TRUE(copy == a);

  // The argument is the new high bound, not a count. Elements within the old bounds stay, and the
  // added one reads as zero.
  VarArrayRedim(a, 4);
  EXPECT_EQ(VarArrayHighBound(a, 1), 4);
  EXPECT_EQ(VarArrayGet(a, {3}).AsInteger(), 7);
  EXPECT_EQ(VarArrayGet(a, {4}).AsInteger(), 0);
}

TEST(Variant, MultiDimensionalAndVariantArrays) {
  // Two pairs make two dimensions: rows 0 to 1 and columns 1 to 3, six elements.
  TVariant grid = VarArrayCreate({0, 1, 1, 3}, varVariant);
  EXPECT_EQ(VarArrayDimCount(grid), 2);
  EXPECT_EQ(VarArrayHighBound(grid, 2), 3);
  // Each cell's value spells its indexes, so a misplaced cell shows: {1, 2} holds 12.
  for (Integer r = 0; r <= 1; ++r)
    for (Integer c = 1; c <= 3; ++c) VarArrayPut(grid, r * 10 + c, {r, c});
  EXPECT_EQ(VarArrayGet(grid, {0, 1}).AsInteger(), 1);
  EXPECT_EQ(VarArrayGet(grid, {1, 2}).AsInteger(), 12);
  VarArrayRedim(grid, 2);  // cuts the last dimension row by row
  EXPECT_EQ(VarArrayGet(grid, {1, 2}).AsInteger(), 12);
  // The rows were 1, 2, 3 and 11, 12, 13; afterwards they are 1, 2 and 11, 12. Simply keeping the
  // first four cells would put 3 where 11 belongs.
  EXPECT_EQ(VarArrayGet(grid, {1, 1}).AsInteger(), 11);
  EXPECT_THROW(VarArrayGet(grid, {1, 3}), EVariantError);

  TVariant list = VarArrayOf({1, "a", Null});
  EXPECT_EQ(VarArrayLowBound(list, 1), 0);
  EXPECT_EQ(VarArrayHighBound(list, 1), 2);
  EXPECT_EQ(VarArrayGet(list, {1}).VarType(), varString);
  EXPECT_TRUE(VarIsNull(VarArrayGet(list, {2})));
  // Elements of a new typed array carry the element type at once, before anything is put in.
  EXPECT_EQ(VarArrayGet(VarArrayCreate({0, 0}, varString), {0}).VarType(), varString);
  // Bounds must come in pairs, and the element type must be one that can be stored.
  EXPECT_THROW(VarArrayCreate({0}, varInteger), EVariantError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantError);
  // A high bound one below the low one means no elements (4 - 5 + 1 = 0) and is allowed; further
  // below raises.
  EXPECT_THROW(VarArrayCreate({5, 3}, varInteger), EVariantError);
  EXPECT_EQ(VarArrayHighBound(VarArrayCreate({5, 4}, varInteger), 1), 4);  // empty
}

// Counts references like a COM object, without freeing anything.
struct TCountedProbe : IInterface {
  Integer Refs = 0;
  HRESULT QueryInterface(const TGUID&, void** obj) override {
    *obj = nullptr;
    return E_NOINTERFACE;
  }
  Integer _AddRef() override { return ++Refs; }
  // Only counts, so the probe can live on the stack and still be read after its last release.
  Integer _Release() override { return --Refs; }
};

// The probe's count is followed through each way a variant gains or loses a reference:
// construction and copying add one, moving adds none, overwriting and clearing take one away.
TEST(Variant, InterfacesAreCountedThroughCopiesMovesAndClears) {
  TCountedProbe probe;
  {
    TVariant v(static_cast<IInterface*>(&probe));
    EXPECT_EQ(probe.Refs, 1);
    EXPECT_EQ(v.AsInterface(), &probe);
    TVariant copy = v;
    EXPECT_EQ(probe.Refs, 2);
    EXPECT_TRUE(copy == v);
    // The reference changes hands: the count stays at 2 and the source is left empty.
    TVariant moved = std::move(copy);
    EXPECT_EQ(probe.Refs, 2);
    EXPECT_TRUE(copy.IsEmpty());
    moved = 5;  // assignment releases the held reference
    EXPECT_EQ(probe.Refs, 1);
    // With a count of 1, releasing before taking the new reference would drop a real object to
    // zero and free it.
    v = v;  // self-assignment keeps it
    EXPECT_EQ(probe.Refs, 1);
    moved = v;
    EXPECT_EQ(probe.Refs, 2);
    moved.Clear();
    EXPECT_EQ(probe.Refs, 1);
    EXPECT_THROW(TVariant(1).AsInterface(), EVariantError);
  }
  // At the closing brace only v still held a reference, and its destructor gave it back.
  EXPECT_EQ(probe.Refs, 0);
}

}  // namespace
