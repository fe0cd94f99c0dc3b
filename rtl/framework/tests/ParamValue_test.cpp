/*
 * Checks two small parts of parameter descriptions: TParamObjectInfo, which holds an identifier as
 * text and parses it as a GUID on request, and the tables giving each data type its default
 * options and edit styles. Style sets are compared through EditStylesToInt, so the tests also pin
 * their integer form.
 */
#include "ParamValue.h"

#include <gtest/gtest.h>

#include "PrintAnsi.h"

using namespace qrv;

namespace {

constexpr TGUID Sample = "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"_guid;

TEST(ParamObjectInfoTest, GuidInfoKeepsTextsAndParsesOnlyGuidTexts) {
  TParamObjectInfo info;
  info.SetGUIDInfo(Sample);
  EXPECT_EQ("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}", info.Ident);
  TGUID read{};
  EXPECT_TRUE(info.GetGUID(read));
  EXPECT_EQ(Sample, read);

  struct Case {
    const char* Ident;
  };
  // The near misses lack the braces or carry a trailing space; parsing takes the exact braced
  // form.
  for (Case c : {Case{"Валюты"}, Case{"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"}, Case{""},
                 Case{"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9} "}}) {
    SCOPED_TRACE(c.Ident);
    info.SetGUIDInfo(c.Ident);
    EXPECT_EQ(c.Ident, info.Ident) << "texts are stored unchanged";
    // Starts with a known value to show that a failed parse leaves the output alone.
    TGUID untouched = Sample;
    EXPECT_FALSE(info.GetGUID(untouched));
    EXPECT_EQ(Sample, untouched);
  }
  // A null text is stored as an empty one.
  info.SetGUIDInfo(static_cast<const char*>(nullptr));
  EXPECT_EQ("", info.Ident);
}

TEST(ParamValueTest, DefaultOptionsAndEditStylesPerDataType) {
  using S = TParamEditStyle;
  struct Case {
    Integer DataType;
    Integer Options;
    TParamEditStyles Style;
  };
  const Case cases[] = {
      {pdtMoney, 2, {}},
      {pdtCompact1, 6, {S::pesUpDown}},
      {pdtCompact2, 2, {S::pesUpDown}},
      {pdtDate, 6, {S::pesCalendar}},
      {pdtInteger, 0x46, {S::pesUpDown}},
      {pdtString256, 2, {}},
      {pdtBoolean, 2, {S::pesCheckBox}},
      {pdtBookEntry, 2, {S::pesPickList, S::pesEllipsis}},
      {pdtListItem, 3, {S::pesPickList}},
      {pdtListSet, 2, {S::pesPickList, S::pesCheckList}},
      {pdtQuantity, 2, {S::pesUpDown}},
      {pdtDateObject, -1, {S::pesCalendar}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DataType);
    EXPECT_EQ(c.Options, DefaultParamOptions(c.DataType));
    EXPECT_EQ(EditStylesToInt(c.Style), EditStylesToInt(ParamEditStyle(c.DataType, 0)));
  }
  EXPECT_EQ(1 + 16 + 32, EditStylesToInt({S::pesPickList, S::pesEllipsis, S::pesCheckList}));
  EXPECT_TRUE(IntToEditStyles(2).Contains(S::pesCalendar));
  // 0x31 is 1 + 16 + 32, the three styles summed above.
  EXPECT_EQ(3u, IntToEditStyles(0x31).Count());
}

}  // namespace
