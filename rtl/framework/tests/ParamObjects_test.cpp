/*
 * Checks how a parameter value, described by a TParamObjectInfo with type, reference, ident and
 * session context, becomes text and how text becomes a reference again. Numbers, dates, booleans
 * and list items are resolved from the description alone; book entries and module objects go
 * through the session to the fixture's book manager and people module. Most groups are repeated
 * without that session, to fix the fallback answers. Further tests cover edit styles, the client's
 * selection dialog, dotted parameter paths and numeric access with no value store. Setters return
 * the new reference and leave the description alone, whereas the dialog and the path functions
 * write into it.
 */
#include "ParamObjects.h"

#include "CompactFloat.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "ParamFixture.h"
#include "RegistryInf.h"
#include "ValueTexts.h"

namespace {

using namespace paramtest;
using plat::Integer;

class ParamObjectsTest : public ParamFixture {};

const Integer March15 = DateToIntDate(plat::EncodeDate(2024, 3, 15));
// Packed from 150, yet it reads back as 1.5. Tests compare with this constant, because the packed
// number is no readable literal.
const Integer OneAndHalf = DoubleToCompactFloat(150, 20, 32);

TEST_F(ParamObjectsTest, SelfContainedTypesShow) {
  struct Case {
    Integer Type;
    NativeInt Ref;
    bool Null;
    Integer Flags;
    const char* Text;
  };
  // Zero means different things by type: an integer shows "0" unless IsNull is set, a boolean
  // shows "нет", and a date or compact number shows nothing. -1 is an ordinary integer but an
  // empty float. With onfCode a date loses its year.
  const Case cases[] = {
      {pdtInteger, -1, false, -1, "-1"},  {pdtFloat, -1, false, -1, ""},       {pdtInteger, 0, false, -1, "0"},
      {pdtInteger, 0, true, -1, ""},      {pdtInteger, 42, false, -1, "42"},   {pdtBoolean, 0, false, -1, "нет"},
      {pdtBoolean, 1, false, -1, "да"},   {pdtBoolean, 10, false, -1, "включить"},
      {pdtBoolean, 11, false, -1, "исключить"}, {pdtBoolean, 13, false, -1, "запретить"},
      {pdtDate, March15, false, onfCode, "15.03"}, {pdtDate, March15, false, -1, "15.03.2024"},
      {pdtDate, March15, false, onfFullName, "15.03.2024"}, {pdtDate, 0, false, onfCode, ""},
      {pdtCompact1, OneAndHalf, false, -1, "1,5"}, {pdtCompact3, 0, false, -1, ""},
  };
  for (const Case& c : cases) {
    // Made without a session, which these types do not need.
    TParamObjectInfo info = Value(c.Type, c.Ref, false);
    info.IsNull = c.Null;
    EXPECT_ANSI_EQ(GetParamObjectText(info, c.Flags, 0), c.Text) << "type " << c.Type << ", ref " << c.Ref;
  }
}

TEST_F(ParamObjectsTest, SelfContainedTypesParse) {
  struct Case {
    Integer Type;
    const char* Text;
    NativeInt Ref;
  };
  // An integer keeps the digits and drops the rest, so "x1y2" gives 12. Booleans know "да" in
  // either case, and "yes" counts as 0. Compact numbers use a decimal comma. In a colour the first
  // part goes to the low byte, so 255:000:000 is 255.
  const Case cases[] = {
      {pdtInteger, "42", 42},         {pdtInteger, "x1y2", 12},        {pdtInteger, "", 0},
      {pdtBoolean, "да", 1},          {pdtBoolean, "Да", 1},           {pdtBoolean, "yes", 0},
      {pdtDate, "", 0},               {pdtDate, "15.03.2024", March15}, {pdtCompact2, "1,5", OneAndHalf},
      {pdtColor, "255:000:000", 255},
  };
  for (const Case& c : cases) {
    // 99 is a marker that matches no expected result, so it shows whether the setter wrote into
    // the description.
    TParamObjectInfo info = Value(c.Type, 99, false);
    EXPECT_EQ(SetParamObjectText(info, c.Text, nullptr), c.Ref) << "type " << c.Type << ", " << c.Text;
    EXPECT_EQ(info.ObjRef, 99) << "the description stays as it was";
  }
  TParamObjectInfo colour = Value(pdtColor, 0x00FF8000, false);
  // A round trip with unequal bytes, which would catch components written in one order and read in
  // another.
  EXPECT_EQ(SetParamObjectText(colour, GetParamObjectText(colour, -1, 0), nullptr), 0x00FF8000);
}

TEST_F(ParamObjectsTest, ListItemsAndSets) {
  TAnsiStrings items;
  for (const char* item : {"a", "b", "c"}) items.Add(item);
  TParamObjectInfo info = Value(pdtListItem, 0, false);
  info.PickList = &items;
  struct Show {
    NativeInt Ref;
    bool Null;
    const char* Text;
  };
  // The reference is first taken as an index: 2 is "c". 7 lies beyond the three items and shows as
  // its number. 0 is the first item, so only IsNull can express no choice.
  for (Show c : {Show{2, false, "c"}, Show{7, false, "7"}, Show{0, false, "a"}, Show{0, true, ""}}) {
    info.ObjRef = c.Ref;
    info.IsNull = c.Null;
    EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), c.Text) << c.Ref;
  }
  // The new item stands at index 3, so finding it by 7 shows that the attached object value is
  // searched too.
  items.AddObjectValue("seven", 7);
  info.ObjRef = 7;
  EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), "seven") << "an item's object names its value";
  struct Parse {
    const char* Text;
    NativeInt Ref;
  };
  // Text is matched with the items first, then read as a number, and otherwise gives 0.
  for (Parse c : {Parse{"b", 1}, Parse{"5", 5}, Parse{"zz", 0}, Parse{"", 0}})
    EXPECT_EQ(SetParamObjectText(info, c.Text, nullptr), c.Ref) << c.Text;

  info.DataType = pdtListSet;
  // In a set, bit n stands for item n: bits 0 and 2 make 1 + 4 = 5, shown as "a,c". Parsing
  // accepts any order, and an unknown name adds no bit.
  info.ObjRef = (1 << 0) | (1 << 2);
  EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), "a,c");
  for (Parse c : {Parse{"c,a", 5}, Parse{"a,zz", 1}, Parse{"", 0}})
    EXPECT_EQ(SetParamObjectText(info, c.Text, nullptr), c.Ref) << c.Text;

  // Without a list the reference itself is shown and parsed. Text that is no number now returns
  // the old 6, where a list item with a list gave 0.
  info.PickList = nullptr;
  info.ObjRef = 6;
  EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), "6") << "no list";
  EXPECT_EQ(SetParamObjectText(info, "9", nullptr), 9);
  EXPECT_EQ(SetParamObjectText(info, "x", nullptr), 6) << "not a number keeps the reference";
}

TEST_F(ParamObjectsTest, StoredTypesWithoutAStore) {
  // The reference of these types points into a store of values. With none, it is shown as a bare
  // number, 0 shows as empty, and new text cannot be kept, so the result is 0.
  for (Integer type : {pdtMoney, pdtFloat, 7, 8, 9, 10, 11, pdtString256, pdtQuantity}) {
    TParamObjectInfo info = Value(type, 5, false);
    EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), "5") << type;
    EXPECT_EQ(SetParamObjectText(info, "12,5", nullptr), 0) << type;
    info.ObjRef = 0;
    EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), "") << type;
  }
  // A session without a string store is no different.
  TParamObjectInfo info = Value(pdtString256, 5);
  EXPECT_FALSE(ParamStringManager(info));
  EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), "5");
}

TEST_F(ParamObjectsTest, ReferenceBookEntries) {
  TParamObjectInfo info = Value(pdtBookEntry, 2);
  EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), "Кассир");
  EXPECT_EQ(SetParamObjectText(info, "Директор", nullptr), 3);
  // The book's highest ID is 3, so the new entry gets 4.
  EXPECT_EQ(SetParamObjectText(info, "Повар", nullptr), 4) << "the book adds an unknown entry";
  EXPECT_ANSI_EQ(Books->Posts->Entries[4], "Повар");
  EXPECT_EQ(SetParamObjectText(info, "", nullptr), 0);

  info.SetGUIDInfo("Склады");
  EXPECT_ANSI_EQ(GetParamObjectText(info, -1, 0), "") << "no such book";
  // With no book to ask, the setter returns the reference already held, so storing the result does
  // no harm.
  EXPECT_EQ(SetParamObjectText(info, "Директор", nullptr), 2) << "the reference stays";
  TParamObjectInfo alone = Value(pdtBookEntry, 2, false);
  EXPECT_ANSI_EQ(GetParamObjectText(alone, -1, 0), "");
}

TEST_F(ParamObjectsTest, ObjectsOfAModule) {
  TParamObjectInfo info = Value(otPerson, 2);
  // Three arguments pass flags and date on to the module unchanged.
  EXPECT_ANSI_EQ(GetParamObjectText(info, onfShortName, 45000), "Петров");
  EXPECT_EQ(People->LastFlags, onfShortName);
  EXPECT_EQ(People->LastUsedDate, 45000);
  // The two-argument overload takes a bool: false asks for the edit text, true for the full name.
  EXPECT_ANSI_EQ(GetParamObjectText(info, false), "Петров");
  EXPECT_EQ(People->LastFlags, onfEditText);
  GetParamObjectText(info, true);
  EXPECT_EQ(People->LastFlags, onfFullName);

  EXPECT_EQ(SetParamObjectText(info, "Сидоров", nullptr), 3);
  EXPECT_EQ(People->LastAnswerTag, 1) << "without nodes the module gets a tree of its own, tagged 1";
  // An unknown name is added by the module as 3 + 1. The later call with the same name finds that
  // entry and only examines the tag.
  EXPECT_EQ(SetParamObjectText(info, "Кузнецов", nullptr), 4);
  TXMLNodes answer;
  // Differs from the 1 of an internally made tree, so the module's record tells which tree it
  // received.
  answer.SetTag(9);
  TComPtr<IXMLNodes> view;
  answer.QueryInterface(IXMLNodes::IID, view.PPV());
  SetParamObjectText(info, "Кузнецов", view.Get());
  EXPECT_EQ(People->LastAnswerTag, 9);

  // Two ways to lose the module: the first value has no session, the second has one but gets an
  // ident that is no GUID.
  for (TParamObjectInfo lost : {Value(otPerson, 2, false), Value(otPerson, 2)}) {
    if (lost.Context) lost.SetGUIDInfo("not a guid");
    EXPECT_ANSI_EQ(GetParamObjectText(lost, -1, 0), "");
    EXPECT_EQ(SetParamObjectText(lost, "Сидоров", nullptr), 2) << "the reference stays";
  }
}

TEST_F(ParamObjectsTest, ValuesAndNavigationThroughTheModule) {
  TParamObjectInfo info = Value(otPerson, 2);
  TAnsiStrings list;
  EXPECT_TRUE(GetParamObjectValues(info, &list));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetObjectValue(list.IndexOf("Сидоров")), 3);
  EXPECT_EQ(GetParamObjectLastValue(info), 102);
  // Person 2 has boss 1, and level 0 adds nothing.
  EXPECT_EQ(GetParamObjectParent(info, 0), 1);
  EXPECT_EQ(GetParamObjectOptions(info), 5);
  EXPECT_EQ(GetParamObjectStyle(info), 17) << "pick list, and the ellipsis as a dialog is offered";
  EXPECT_EQ(CreateParamObjectInstance(info), 77);
  // The module gives a reason for every person but 1, and any reason counts as failure.
  EXPECT_FALSE(DeleteParamObjectInstance(info)) << "the module refused";
  info.ObjRef = 1;
  EXPECT_TRUE(DeleteParamObjectInstance(info));
  TAnsiStrings names;
  EXPECT_TRUE(GetObjectParamList(info, &names));
  EXPECT_ANSI_EQ(names.GetCommaText(), "Отдел,Имя");

  // Without a module the answers are neutral: no lists, no parent, no new object, style 0. The
  // last value is the value itself.
  TParamObjectInfo lost = Value(otPerson, 2, false);
  EXPECT_FALSE(GetParamObjectValues(lost, &list));
  EXPECT_EQ(GetParamObjectLastValue(lost), 2);
  EXPECT_EQ(GetParamObjectParent(lost, 0), 0);
  EXPECT_EQ(GetParamObjectOptions(lost), 2);
  EXPECT_EQ(GetParamObjectStyle(lost), 0);
  EXPECT_EQ(CreateParamObjectInstance(lost), 0);
  EXPECT_FALSE(DeleteParamObjectInstance(lost));
  EXPECT_FALSE(GetObjectParamList(lost, &names));
}

TEST_F(ParamObjectsTest, OptionsAndStylesOfTheTypes) {
  struct Case {
    Integer Type, Options, Style;
  };
  // Styles are sums of bits: 1 is the pick list, 8 the up-down buttons, 16 the ellipsis and 32 the
  // check list. A book entry's 17 is therefore 16 + 1 and a list set's 33 is 32 + 1.
  const Case cases[] = {
      {pdtMoney, 2, 0},     {pdtCompact1, 6, 8},   {pdtCompact2, 2, 8},  {pdtDate, 6, 2},     {pdtInteger, 0x46, 8},
      {pdtFloat, 2, 8},     {pdtString8, 2, 0},    {pdtBoolean, 2, 4},   {pdtBookEntry, 2, 17}, {pdtListItem, 3, 1},
      {pdtListSet, 2, 33},  {pdtQuantity, 2, 8},   {pdtColor, 2, 0},     {pdtDateObject, 2, 2},
  };
  for (const Case& c : cases) {
    TParamObjectInfo info = Value(c.Type, 1, false);
    EXPECT_EQ(GetParamObjectOptions(info), c.Options) << c.Type;
    EXPECT_EQ(GetParamObjectStyle(info), c.Style) << c.Type;
  }
  struct Bits {
    Integer Options, Style;
  };
  // The ellipsis is there unless ooNoDialog removes it, which is why options 0 give 16 and
  // ooUpDown gives 16 + 8 = 24.
  for (Bits b : {Bits{0, 16}, Bits{ooNoDialog, 0}, Bits{ooPickList | ooNoDialog, 1}, Bits{ooUpDown, 24}})
    EXPECT_EQ(EditStyleFromObjOptions(b.Options), b.Style) << b.Options;
  EXPECT_EQ(IntFromEditStyle({TParamEditStyle::pesPickList, TParamEditStyle::pesEllipsis}), 17);
  EXPECT_TRUE(EditStyleFromInt(33).Contains(TParamEditStyle::pesCheckList));
  EXPECT_FALSE(EditStyleFromInt(33).Contains(TParamEditStyle::pesEllipsis));
  // Each state sets the bit of its position, so pmsChecked gives 2 and pmsReject bit 13.
  EXPECT_EQ(IntFromMultiState({TParamMultiState::pmsChecked, TParamMultiState::pmsReject}), 2 | (1 << 13));
}

TEST_F(ParamObjectsTest, SelectionDialogOfTheClient) {
  // What the client was asked, kept while the request lives.
  std::map<AnsiString, AnsiString> asked;
  AnsiString answer = "1";
  // Captures by reference, so changing answer later changes the reply of this same handler.
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    asked = {{"Module", request->Get_Module()}, {"Token", request->Get_Token()}};
    for (const char* name : {"ObjType", "Module", "ObjRef", "Selection"})
      asked[AnsiString("@") + name] = request->Get_Param(name);
    for (const char* name : {"OnlyView", "MultiSel"})
      asked[AnsiString("@") + name] = request->Get_BoolPrm(name) ? "1" : "0";
    TComPtr<IXMLNodes> result = request->ItemByName("Result", -1);
    result->Set_Value("Result", answer);
    result->Set_Value("ObjRef", "3");
    result->Set_Value("Selection", "3,1");
    return true;
  };
  // The negative type asks for viewing only. The request carries the positive 300 and has OnlyView
  // set.
  TParamObjectInfo info = Value(-otPerson, 2);
  plat::TList selection;
  // The list stores IDs in its pointer slots; they are numbers and must not be followed as
  // addresses.
  selection.Add(reinterpret_cast<void*>(2));
  ASSERT_TRUE(EditParamObject(info, &selection));
  // Passing a list is what sets MultiSel, and its content is sent as the starting selection.
  const std::map<AnsiString, AnsiString> expected{
      {"Module", "Client"}, {"Token", "SelectObject"}, {"@ObjType", "300"}, {"@OnlyView", "1"},
      {"@Module", GetModuleIdentByStrCLSID(info.Ident)}, {"@ObjRef", "2"}, {"@Selection", "2"}, {"@MultiSel", "1"}};
  for (const auto& [name, value] : expected) EXPECT_ANSI_EQ(asked[name], value) << name;
  EXPECT_EQ(info.ObjRef, 3);
  // The reply's "3,1" replaces the former single entry and is not added to it.
  ASSERT_EQ(selection.Count(), 2);
  EXPECT_EQ(reinterpret_cast<NativeInt>(selection.Items(0)), 3);

  // The reply still names ObjRef 3 and a selection, but with Result "0" neither may be taken over.
  answer = "0";
  TParamObjectInfo single = Value(otPerson, 2);
  EXPECT_FALSE(EditParamObject(single, &selection)) << "the client chose nothing";
  EXPECT_EQ(single.ObjRef, 2);
  EXPECT_EQ(selection.Count(), 2);
  EXPECT_ANSI_EQ(asked["@OnlyView"], "0");
  EXPECT_FALSE(EditParamObject(single, nullptr));
  EXPECT_ANSI_EQ(asked["@MultiSel"], "0");

  // Without a handler the request has no reply, which counts as nothing chosen.
  Session->OnClientRequest = nullptr;
  EXPECT_FALSE(EditParamObject(single, nullptr)) << "no reply";
  TParamObjectInfo alone = Value(otPerson, 2, false);
  EXPECT_FALSE(EditParamObject(alone, nullptr)) << "no session";

  // A run already stopped asks nothing; one still going asks as before.
  bool stopped = true;
  Integer sent = 0;
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    // Counts requests, since a false result alone would not show whether the client was asked.
    ++sent;
    request->ItemByName("Result", -1)->Set_Value("Result", "1");
    return true;
  };
  // The flag is passed by address and looked at before anything is sent.
  EXPECT_FALSE(EditParamObject(single, nullptr, &stopped));
  EXPECT_EQ(sent, 0);
  stopped = false;
  EXPECT_TRUE(EditParamObject(single, nullptr, &stopped));
  EXPECT_EQ(sent, 1);
}

TEST_F(ParamObjectsTest, DottedParameterPaths) {
  struct Case {
    const char* Path;
    NativeInt Person;
    const char* Text;
  };
  // Every step but the last follows a reference, and the last is asked as text. "Отдел.X" goes
  // from person 1 to department 20 and asks X there. Spaces around names, letter case in
  // "РОДИТЕЛЬ" and a trailing dot make no difference. An empty path gives empty text.
  const Case cases[] = {
      {"Отдел", 1, "300:1:Отдел:0:5"},
      {"Отдел.X", 1, "301:20:X:0:5"},
      {" Отдел . Имя ", 2, "301:10:Имя:0:5"},
      {"РОДИТЕЛЬ", 3, "Иванов"},
      {"Отдел.", 1, "300:1:Отдел:0:5"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    TParamObjectInfo info = Value(otPerson, c.Person);
    EXPECT_ANSI_EQ(GetObjectParamText(info, c.Path, 0, 5), c.Text) << c.Path;
  }
  TParamObjectInfo info = Value(otPerson, 1);
  // The description moves to the object the path leads to: type, reference and ident now describe
  // department 20.
  EXPECT_TRUE(CheckObjectParamInfo(info, "Отдел"));
  EXPECT_EQ(info.DataType, otDepartment);
  EXPECT_EQ(info.ObjRef, 20);
  EXPECT_ANSI_EQ(info.Ident, plat::GUIDToString(CLSID_People));

  info = Value(otPerson, 3);
  // The digit after the word is the level. The fixture's module answers boss 1 plus level 2, so 3.
  EXPECT_EQ(GetObjectParamRef(info, "родитель2", 0), 3) << "the parent two levels up; type stays";
  EXPECT_EQ(info.DataType, otPerson);
  // Built anew, because path functions change the description they are given.
  info = Value(otPerson, 1);
  EXPECT_EQ(GetObjectParamRef(info, "Отдел", 0), 20);
  info = Value(otPerson, 1);
  EXPECT_TRUE(CheckObjectParamInfo(info, ""));
  EXPECT_EQ(info.ObjRef, 1);

  // The ident now names a book, so no module is found. Unlike the text setter, this clears the
  // reference to 0.
  info.SetGUIDInfo("Должности");
  EXPECT_FALSE(CheckObjectParamInfo(info, "Отдел")) << "no module to ask";
  EXPECT_EQ(info.ObjRef, 0);
  info = Value(otPerson, 1);
  // TpmPeople overrides nothing for writing parameters, so both calls return 0 and its table keeps
  // department 20.
  EXPECT_EQ(SetObjectParamRef(info, "Отдел", 10, 0), 0);
  EXPECT_EQ(SetObjectParamText(info, "Отдел", "Кадры", 0), 0);
  EXPECT_EQ(People->DepartmentOf[1], 20);
}

TEST_F(ParamObjectsTest, StoredValuesWithoutAStore) {
  struct Case {
    Integer Type;
    NativeInt Id;
    Integer AsInteger;
    double AsFloat;
  };
  // Read as an integer, a compact value gives its packed form; only the float reading unpacks it
  // to 1.5. A boolean gives 1 for state 13. Types that need a store give the ID itself.
  const Case reads[] = {
      {pdtCompact1, OneAndHalf, OneAndHalf, 1.5}, {pdtDate, March15, March15, March15}, {pdtInteger, -7, -7, -7},
      {pdtBoolean, 13, 1, 1.0}, {pdtBoolean, 0, 0, 0.0}, {pdtFloat, 9, 9, 9.0}, {pdtString8, 9, 9, 9.0},
      {otPerson, 4, 4, 4.0},
  };
  for (const Case& c : reads) {
    EXPECT_EQ(GetParamAsInteger(nullptr, c.Id, c.Type), c.AsInteger) << c.Type;
    EXPECT_DOUBLE_EQ(GetParamAsFloat(nullptr, c.Id, c.Type), c.AsFloat) << c.Type;
  }
  struct Write {
    Integer Type;
    double Value;
    Integer Ref;
  };
  // Integers round halves to even, so 2.5 gives 2 and 3.5 gives 4, and 1e12 stops at the largest
  // 32-bit value. Booleans, objects and floats are cut towards zero: -2.7 gives -2. A date loses
  // its time of day, here 0.75.
  const Write writes[] = {
      {pdtCompact2, 1.5, OneAndHalf}, {pdtDate, plat::EncodeDate(2024, 3, 15) + 0.75, March15},
      {pdtInteger, 2.5, 2},           {pdtInteger, 3.5, 4},
      {pdtBoolean, 1.9, 1},           {otPerson, -2.7, -2},
      {pdtFloat, 2.7, 2},             {pdtInteger, 1e12, 2147483647},
  };
  for (const Write& w : writes)
    EXPECT_EQ(SetParamAsFloat(nullptr, w.Type, w.Value), w.Ref) << w.Type << " " << w.Value;
  EXPECT_EQ(SetParamAsInteger(nullptr, pdtMoney, 12), 12);
  EXPECT_ANSI_EQ(GetParamAsString(nullptr, 42, pdtInteger), "42");
  EXPECT_EQ(SetParamAsString(nullptr, pdtInteger, "42"), 42);
}

}  // namespace
