// The layout text of a dialog: written from the items and put back onto
// them, with program-set values kept.
#include "ParamDialogFixture.h"
#include "uParamLayout.h"
#include "uParamMultiValues.h"

namespace {

using namespace dialogtest;

using DialogLayout = TDialogFixture;

// Items without a short name get no line of their own but still count in PropCount. SelectedIndex
// is written as PropIndex, and the lines are joined by line breaks with none after the last.
TEST_F(DialogLayout, ADialogWithoutNamedItemsGivesTheHeadLines) {
  Dialog.SetIntVal("SplitSize", 120);
  Dialog.SetIntVal("SelectedIndex", 1);
  AddPlainItem("");
  AddPlainItem("");
  EXPECT_EQ("SplitSize=120\r\nPropIndex=1\r\nPropCount=2", GetParamDialogLayout(Context.get(), &Dialog));
}

// Three items cover different parts of a line: goods has flags, a coded text and multiple values,
// notes has accumulated text and list has entries with object numbers.
TEST_F(DialogLayout, ItemFieldsRoundTrip) {
  TXMLNodes* goods = AddObjectItem("goods");
  goods->SetBoolVal("Visible", true);
  goods->SetIntVal("CheckState", 2);
  goods->SetBoolVal("Marked", true);
  goods->SetBoolVal("Disabled", true);
  goods->SetIntVal("DataType", -1);
  // The value holds a line break and the byte 0x95 that separates the fields of a line. Both must
  // be coded on writing, or this one value would end its field or its line early.
  goods->SetValue("Value", "строка 1\r\nстрока 2 \x95 \xA9 \xAE");
  ParseMultiValuesText(Context.get(), goods, "1, 3..4");
  TXMLNodes* notes = AddPlainItem("notes");
  notes->SetBoolVal("Accumulating", true);
  notes->NodeByName("Values", true)->SetText("первая\r\nвторая");
  notes->SetIntVal("Options", poCollapsed);
  TXMLNodes* list = AddPlainItem("list");
  list->SetIntVal("ObjRef", 2);
  list->NodeByName("Values", true)->AddObjectValue("a", 1);
  list->NodeByName("Values")->AddObjectValue("b", 2);
  const AnsiString layout = GetParamDialogLayout(Context.get(), &Dialog);
  EXPECT_EQ(AnsiString::npos, layout.find("\xA9")) << "slash-coded";
  // The line starts with position 2, as list is the third item. Its last part holds ObjRef 2, the
  // count 2 and the pairs a/1 and b/2. The literals are split because a hex escape takes in every
  // hex digit after it: \x95 followed directly by 0 would be read as one longer number.
  EXPECT_NE(AnsiString::npos, layout.find("list=2\x95" "0\x95" "0\x95" "0\x95\x95" "0\x95\x95" "2\xA4" "2\xA4" "a\xA4"
                                          "1\xA4" "b\xA4" "2\xA4" "0\xA4" "0"))
      << layout;

  // The copy gets just the short names, as the layout finds its items by name. The fields checked
  // below must therefore come from the text.
  TXMLNodes copy("Dialog");
  for (const char* name : {"goods", "notes", "list"}) {
    TXMLNodes* item = AddParamItemNode(&copy);
    item->SetValue("ShortName", name);
  }
  // Set before the layout is applied, since the original also had it when its line was written.
  FindParamItem(&copy, "notes", true)->SetBoolVal("Accumulating", true);
  SetParamDialogLayout(Context.get(), &copy, layout);
  TXMLNodes* back = FindParamItem(&copy, "goods", true);
  EXPECT_TRUE(back->GetBoolVal("Visible"));
  EXPECT_EQ(2, back->GetIntVal("CheckState"));
  EXPECT_EQ(goods->GetValue("Value"), back->GetValue("Value"));
  EXPECT_TRUE(back->GetBoolVal("Marked"));
  EXPECT_TRUE(back->GetBoolVal("Disabled"));
  EXPECT_TRUE(back->GetBoolVal("Initialized"));
  EXPECT_EQ("1, 3..4", GetMultiValuesText(Context.get(), back));
  EXPECT_EQ(notes->NodeByName("Values")->GetTextStr(), FindParamItem(&copy, "notes", true)->NodeByName("Values")->GetTextStr());
  EXPECT_TRUE(GetParamCollapsed(FindParamItem(&copy, "notes", true)));
  TXMLNodes* backList = FindParamItem(&copy, "list", true);
  EXPECT_EQ(2, backList->GetIntVal("ObjRef"));
  // Comparing the packed texts covers the entries, their order and their object numbers in one
  // step.
  EXPECT_EQ(PackParamObjectValue(Context.get(), list), PackParamObjectValue(Context.get(), backList));
  for (Integer i = 0; i < 3; ++i) EXPECT_TRUE(GetParamItem(&copy, i)->HasFlag(pfNotStored)) << i;

  // Multiple values are appended to the rows already there, so a second pass doubles them.
  // Applying a layout twice is not the same as applying it once.
  SetParamDialogLayout(Context.get(), &copy, layout);
  EXPECT_EQ("1, 3..4, 1, 3..4", GetMultiValuesText(Context.get(), back)) << "applied twice";
}

// An entry holding a separator byte loses it rather than splitting the
// layout: the rest of the item reads back whole.
TEST_F(DialogLayout, ListEntriesCannotSplitTheLayout) {
  TXMLNodes* list = AddPlainItem("list");
  list->SetIntVal("ObjRef", 7);
  list->SetBoolVal("Disabled", true);
  TXMLNodes* values = list->NodeByName("Values", true);
  // Each separator byte turns into one blank. The mark between two blanks therefore reads back as
  // three blanks, and a line break, being two bytes, as two. The object numbers must stay with
  // their texts.
  const struct {
    const char* Written;
    const char* Read;
    NativeInt Object;
  } entries[] = {{"цена \xA4 100", "цена   100", 1},
                 {"поле\x95" "два", "поле два", 2},
                 {"строка\r\nдругая", "строка  другая", 3},
                 {"обычная", "обычная", 4}};
  for (const auto& entry : entries) values->AddObjectValue(entry.Written, entry.Object);
  // The multiple values follow the entries in the same packed text. They read back right only if
  // no entry has shifted the parts behind it.
  ParseMultiValuesText(Context.get(), list, "5..6");
  AddPlainItem("after")->SetBoolVal("Marked", true);
  const AnsiString layout = GetParamDialogLayout(Context.get(), &Dialog);

  TXMLNodes copy("Dialog");
  for (const char* name : {"list", "after"}) AddParamItemNode(&copy)->SetValue("ShortName", name);
  SetParamDialogLayout(Context.get(), &copy, layout);
  TXMLNodes* back = FindParamItem(&copy, "list", true);
  EXPECT_EQ(7, back->GetIntVal("ObjRef"));
  ASSERT_NE(nullptr, back->NodeByName("Values"));
  ASSERT_EQ(4, back->NodeByName("Values")->Count());
  for (Integer i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].Read, back->NodeByName("Values")->Get(i)) << i;
    EXPECT_EQ(entries[i].Object, back->NodeByName("Values")->GetObjectValue(i)) << i;
  }
  EXPECT_TRUE(back->GetBoolVal("Disabled"));
  EXPECT_EQ("5..6", GetMultiValuesText(Context.get(), back));
  EXPECT_TRUE(FindParamItem(&copy, "after", true)->GetBoolVal("Marked")) << "the next line is whole";
}

// pfProgramSet protects the check state, the text and the object reference. The rest of the line
// still applies, so visibility, collapsing and marking change.
TEST_F(DialogLayout, ProgramSetValuesAreKept) {
  TXMLNodes* item = AddPlainItem("a");
  item->SetIntVal("CheckState", 1);
  item->SetValue("Value", "программа");
  item->SetIntVal("ObjRef", 5);
  item->IncludeFlag(pfProgramSet);
  // The line brings another text and the reference 9, so a value that got through would replace
  // "программа" or 5.
  SetParamDialogLayout(Context.get(), &Dialog,
                       "a=0\x95" "1\x95" "1\x95" "0\x95" "текст\x95" "1\x95\x95" "9\xA4" "0\xA4" "0\xA4" "0");
  EXPECT_EQ(1, item->GetIntVal("CheckState"));
  EXPECT_EQ("программа", item->GetValue("Value"));
  EXPECT_EQ(5, item->GetIntVal("ObjRef"));
  EXPECT_TRUE(item->GetBoolVal("Visible"));
  EXPECT_TRUE(GetParamCollapsed(item));
  EXPECT_TRUE(item->GetBoolVal("Marked"));
}

TEST_F(DialogLayout, PositionsAndSelectionStayInRange) {
  struct Case {
    const char* What;
    bool Restore;
    const char* Text;
    const char* Order;
    Integer Selected;
  };
  // In the first case c=0 moves c to the front, giving "cab", and PropIndex selects 2. Without
  // RestorePropIndex the same move is ignored. With three items the positions run from 0 to 2, so
  // 3 is refused both as selection and as position. A PropCount of 0 also stops the move. Unknown
  // names, empty names or positions and lines without an equals sign are passed over.
  const Case cases[] = {
      {"restored", true, "PropIndex=2\r\nPropCount=3\r\nc=0", "cab", 2},
      {"not restored", false, "PropCount=3\r\nc=0", "abc", 0},
      {"beyond the list", true, "PropIndex=3\r\nPropCount=3\r\nc=3", "abc", 0},
      {"no count", true, "PropCount=0\r\nc=0", "abc", 0},
      {"unknown names and bare lines", true, "x=1\r\n=2\r\nc=\r\nzzz\r\nPropIndex=-1", "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A new tree for each case, because the moves of one case would change the starting order of
    // the next.
    TXMLNodes dialog("Dialog");
    dialog.SetBoolVal("RestorePropIndex", c.Restore);
    for (const char* name : {"a", "b", "c"}) AddParamItemNode(&dialog)->SetValue("ShortName", name);
    SetParamDialogLayout(Context.get(), &dialog, c.Text);
    std::string order;
    for (Integer i = 0; i < 3; ++i) order += GetParamItem(&dialog, i)->GetValue("ShortName");
    EXPECT_EQ(c.Order, order);
    EXPECT_EQ(c.Selected, dialog.GetIntVal("SelectedIndex"));
  }
}

TEST_F(DialogLayout, PackedValuesNeverOutgrowTheirText) {
  TXMLNodes* item = AddPlainItem("a");
  // The count claims two billion entries, but the text holds one pair, x with 7. Reading has to
  // end with the text and not with the count.
  UnpackParamObjectValue(Context.get(), item, "3\xA4" "2000000000\xA4x\xA4" "7");
  ASSERT_NE(nullptr, item->NodeByName("Values"));
  EXPECT_EQ(1, item->NodeByName("Values")->Count());
  EXPECT_EQ(3, item->GetIntVal("ObjRef"));
  EXPECT_TRUE(item->GetBoolVal("Initialized"));
  TXMLNodes* other = AddPlainItem("b");
  // Text in place of a number reads as 0 and a negative count gives no entries. The list node is
  // still created, but without a reference the item does not become initialized.
  UnpackParamObjectValue(Context.get(), other, "q\xA4-5");
  EXPECT_EQ(0, other->GetIntVal("ObjRef"));
  EXPECT_EQ(0, other->NodeByName("Values")->Count());
  EXPECT_FALSE(other->GetBoolVal("Initialized"));
  UnpackParamObjectValue(Context.get(), other, "0\xA4" "0\xA4" "0\xA4" "1\xA4" "1, x");
  EXPECT_EQ(nullptr, other->NodeByName("MultiValues")) << "unreadable multiple values";
  // A backslash starts a coded character in the text field. Here nothing follows it, so it is kept
  // as it stands and nothing is read past the end.
  SetParamDialogLayout(Context.get(), &Dialog, "a=0\x95" "1\x95" "0\x95" "0\x95" "ends in \\");
  EXPECT_EQ("ends in \\", item->GetValue("Value"));
}

}  // namespace
