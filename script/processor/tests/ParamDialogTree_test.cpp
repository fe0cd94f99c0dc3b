// The structural routines of parameter dialog trees: identifiers, lookup,
// pages, clearing, collapsing and the undo history.
#include "uParamDialog.h"

#include "SrvUtils.h"

#include <gtest/gtest.h>

namespace {

using namespace ablrunner;

// The item is already attached to the dialog when it comes back, so the tests use the pointer only
// to set values and compare identity. With the default level of 0 the item has no place in a
// nesting, which only the collapsing test needs.
TXMLNodes* AddNamedParamItem(TXMLNodes& dialog, const char* shortName, Integer level = 0) {
  TXMLNodes* item = AddParamItemNode(&dialog);
  item->SetValue("ShortName", shortName);
  item->SetIntVal("Level", level);
  return item;
}

TEST(DialogTree, IdentifiersJumpBelowZeroAfterTheHundredth) {
  TXMLNodes dialog("Dialog");
  // Set before any item is added, because each new item takes over the dialog's current page; item
  // 5 is checked for the 2 below.
  dialog.SetIntVal("PageIndex", 2);
  std::vector<Integer> ids;
  for (int i = 0; i < 102; ++i) ids.push_back(AddParamItemNode(&dialog)->GetIntVal("ID"));
  EXPECT_EQ(1, ids[0]);
  EXPECT_EQ(100, ids[99]);
  // Indexes start at 0, so ids[100] is the 101st item. Numbering leaves 1 to 100 for the first
  // hundred, then restarts one above the 32-bit minimum and goes on counting upwards.
  EXPECT_EQ(-2147483647, ids[100]);
  EXPECT_EQ(-2147483646, ids[101]);
  EXPECT_EQ(102, GetParamItemCount(&dialog));
  EXPECT_EQ(2, GetParamItem(&dialog, 5)->GetIntVal("PageIndex"));
  EXPECT_EQ(GetParamItem(&dialog, 100), FindParamItemByID(&dialog, -2147483647));
  EXPECT_EQ(&dialog, GetParamDialogRoot(GetParamItem(&dialog, 0)));
  // With 102 items the last index is 101, so 102 is the first one out of range and gives null
  // instead of an error.
  EXPECT_EQ(nullptr, GetParamItem(&dialog, 102));
  EXPECT_EQ(nullptr, AddParamItemNode(nullptr));
  EXPECT_EQ(0, GetParamItemCount(nullptr));
}

TEST(DialogTree, FindIgnoresCaseAndNamesTheMissingItem) {
  TXMLNodes dialog("Dialog");
  EXPECT_EQ(nullptr, FindParamItem(&dialog, "x", false));
  TXMLNodes* period = AddNamedParamItem(dialog, "Период");
  // The last argument decides what a miss does: false returns null, true throws. The case folding
  // has to cover Cyrillic letters, not just ASCII.
  EXPECT_EQ(period, FindParamItem(&dialog, "период", true));
  try {
    FindParamItem(&dialog, "месяц", true);
    FAIL() << "no error";
  } catch (const qrv::EWorkFlowError& e) {
    EXPECT_EQ(AnsiString("Параметр с идентификаторм \"месяц\" не найден"), AnsiString(e.Message()));
  }
  EXPECT_THROW(FindParamItem(nullptr, "a", true), qrv::EWorkFlowError);
}

TEST(DialogTree, PagesSetTheTitleOnlyWhenEmptyAndDropTheirItems) {
  TXMLNodes dialog("Dialog");
  AddParamPage(&dialog, "");
  EXPECT_EQ("", dialog.GetValue("Title"));
  AddNamedParamItem(dialog, "a");
  // The first page had an empty title, so the dialog's title is still free and this page fills it.
  // The third page finds it taken and leaves it alone.
  AddParamPage(&dialog, "Общие");
  EXPECT_EQ("Общие", dialog.GetValue("Title"));
  EXPECT_EQ(1, dialog.GetIntVal("PageIndex"));
  AddNamedParamItem(dialog, "b");
  AddNamedParamItem(dialog, "c");
  AddParamPage(&dialog, "Прочие");
  EXPECT_EQ("Общие", dialog.GetValue("Title"));
  // Items b and c were added while PageIndex was 1. They are neighbours, so the deletion must not
  // skip an item when the list shrinks under it.
  DeleteParamPageItems(&dialog, 1);
  ASSERT_EQ(1, GetParamItemCount(&dialog));
  EXPECT_EQ("a", GetParamItem(&dialog, 0)->GetValue("ShortName"));

  dialog.SetBoolVal("Buttons", true);
  // "Buttons" exists both as a value and as a child node, and clearing has to remove the two
  // separately.
  dialog.CreateNode("Buttons")->CreateNode("Item");
  ClearParamDialog(&dialog);
  EXPECT_EQ(nullptr, dialog.NodeByName("Items"));
  EXPECT_EQ(nullptr, dialog.NodeByName("Buttons"));
  EXPECT_FALSE(dialog.GetBoolVal("Buttons"));
  EXPECT_TRUE(dialog.GetBoolVal("NeedRefresh"));
}

TEST(DialogTree, CollapsingHidesDescendantsAndExpandingShowsChildren) {
  TXMLNodes dialog("Dialog");
  TXMLNodes* top = AddNamedParamItem(dialog, "top", 1);
  // Level 5 would make this a descendant of top, yet its options must stay untouched and it must
  // not end the walk to the items after it.
  TXMLNodes* unavailable = AddNamedParamItem(dialog, "skip", 5);
  unavailable->SetIntVal("Options", poNotAvailable);
  TXMLNodes* items[] = {AddNamedParamItem(dialog, "a", 2), AddNamedParamItem(dialog, "b", 3), AddNamedParamItem(dialog, "c", 2),
                        AddNamedParamItem(dialog, "d", 1)};
  // The walk covers the deeper levels 2, 3 and 2, and stops at d, whose level 1 equals that of
  // top.
  SetParamCollapsed(top, true);
  EXPECT_TRUE(GetParamCollapsed(top));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(poHidden | poCollapsed, items[i]->GetIntVal("Options")) << i;
  EXPECT_EQ(0, items[3]->GetIntVal("Options"));
  EXPECT_EQ(poNotAvailable, unavailable->GetIntVal("Options")) << "passed over";
  SetParamCollapsed(top, false);
  EXPECT_FALSE(GetParamCollapsed(top));
  EXPECT_EQ(poCollapsed, items[0]->GetIntVal("Options"));
  // Expanding reveals only the direct children at level 2. They keep their own collapsed flag, so
  // b at level 3 stays hidden beneath a.
  EXPECT_EQ(poHidden | poCollapsed, items[1]->GetIntVal("Options"));
  EXPECT_EQ(poCollapsed, items[2]->GetIntVal("Options"));
  EXPECT_FALSE(GetParamCollapsed(nullptr));
}

TEST(DialogTree, HistoryStepsBackAndKeepsEightPoints) {
  TXMLNodes dialog("Dialog");
  TXMLNodes* item = AddNamedParamItem(dialog, "a");
  item->SetValue("Value", "old");
  RecordParamHistory(&dialog);
  EXPECT_EQ(0, GetParamHistoryState(&dialog)) << "no point pending";
  // Recording takes a point only while "fix" is set, and resets it afterwards, so each further
  // point needs the flag set again.
  dialog.SetBoolVal("fix", true);
  RecordParamHistory(&dialog);
  EXPECT_EQ(1, GetParamHistoryState(&dialog));
  EXPECT_FALSE(dialog.GetBoolVal("fix"));
  GetParamItem(&dialog, 0)->SetValue("Value", "new");
  // "new" was never recorded explicitly, yet the later forward move restores it, so stepping back
  // must first save the current state.
  MoveParamHistory(&dialog, -1);
  EXPECT_EQ("old", GetParamItem(&dialog, 0)->GetValue("Value"));
  EXPECT_EQ(2, GetParamHistoryState(&dialog));
  // Only one step forward exists, so the 5 is cut down to the newest point.
  MoveParamHistory(&dialog, 5);
  EXPECT_EQ("new", GetParamItem(&dialog, 0)->GetValue("Value"));
  EXPECT_EQ(1, GetParamHistoryState(&dialog));

  TXMLNodes* history = dialog.NodeByName("History");
  for (int i = 0; i < 8; ++i) {
    GetParamItem(&dialog, 0)->SetValue("Value", std::to_string(i));
    dialog.SetBoolVal("fix", true);
    RecordParamHistory(&dialog);
  }
  ASSERT_EQ(8, history->NodeCount());
  TXMLNodes first("Items");
  // Reading starts at the stream's current position, so it is rewound before the point is loaded.
  history->GetNode(0)->GetData()->SetPosition(0);
  first.LoadRawStream(history->GetNode(0)->GetData());
  EXPECT_EQ("0", first.GetNode(0)->GetValue("Value")) << "the two oldest points went";
}

TEST(DialogTree, TransientPartsStayOutOfTheRawForm) {
  TXMLNodes dialog("Dialog");
  TXMLNodes* item = AddNamedParamItem(dialog, "a");
  item->CreateNode("MultiValues")->SetFlags(qrv::xfTransient);
  dialog.SetBoolVal("fix", true);
  RecordParamHistory(&dialog);
  dialog.CreateNode("Processor")->SetFlags(qrv::xfTransient);
  plat::TMemoryStream raw;
  dialog.SaveRawStream(&raw);
  raw.SetPosition(0);
  TXMLNodes copy;
  copy.LoadRawStream(&raw);
  // The test sets no transient flag on History itself, unlike MultiValues and Processor, but it
  // must be left out all the same.
  EXPECT_EQ(nullptr, copy.NodeByName("History"));
  EXPECT_EQ(nullptr, copy.NodeByName("Processor"));
  // An assertion that stops the test, since the next line dereferences item 0.
  ASSERT_EQ(1, GetParamItemCount(&copy));
  EXPECT_EQ(nullptr, GetParamItem(&copy, 0)->NodeByName("MultiValues"));
}

}  // namespace
