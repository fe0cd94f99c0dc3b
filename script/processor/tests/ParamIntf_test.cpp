// The handles other modules hold on a dialog and its items, and the script
// module handing dialogs out.
#include "ParamBuildFixture.h"
#include "ParamServicesX.h"
#include "uParamMultiValues.h"

namespace {

using namespace dialogtest;
using plat::WordBool;

using ParamDialogHandles = TParamBuildFixture;

// Wraps the out-parameter of GetItem so that a test can use the handle inside one expression. An
// index outside the list comes back as an empty handle, not as an exception; with two items, -1
// and 2 both give one.
TComPtr<qrv::IParamProperty> Item(qrv::IParamDialog* dialog, Integer index) {
  TComPtr<qrv::IParamProperty> item;
  dialog->GetItem(item, index);
  return item;
}

// Counts the items the module was asked for, and says nothing changed.
class TCountingExchanger : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamExchanger> {
 public:
  Integer Asked = 0;
  // The mark goes through NodeOf onto the node that was passed in, so finding "FromModule" on the
  // dialog's item shows that the module worked on that very node and not on a copy.
  Integer GetPropNodeValues(qrv::IClientSession*, qrv::IXMLNodes* node) override {
    ++Asked;
    qrv::NodeOf(node)->SetValue("FromModule", "1");
    return 0;
  }
};

// Dialog and item handles over a null tree must stay usable. Getters answer with an empty value,
// and the setters stand without a check of their own because returning from them is what is
// tested.
TEST_F(ParamDialogHandles, WithoutATreeEveryOperationAnswersEmpty) {
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), nullptr);
  TComPtr<qrv::IParamProperty> item;
  dialog->AddParam(item, "", 1, 2, 3);
  EXPECT_FALSE(item);
  // WordTrue demands the item: with a tree, a missing name then throws EWorkFlowError. Without a
  // tree the same call just leaves the handle empty.
  dialog->ParamByName(item, "x", plat::WordTrue);
  EXPECT_FALSE(item);
  EXPECT_FALSE(Item(dialog.Get(), 0));
  EXPECT_EQ("", dialog->GetTitle());
  EXPECT_EQ(0, dialog->GetCount());
  EXPECT_EQ(0, dialog->GetTag());
  EXPECT_EQ(0.0, dialog->GetBuildTime());
  EXPECT_FALSE(dialog->GetXMLNodes());
  dialog->SetTitle("x");
  dialog->SetTag(1);
  dialog->SetBuildTime(1);
  dialog->Clear();
  dialog->FixHistory();
  dialog->RestoreValues(plat::WordTrue);
  dialog->AssignNodes(qrv::NodeInterface(&Dialog).Get());
  TXMLNodes reply("Result");
  dialog->WriteDialog(qrv::NodeInterface(&reply).Get());
  dialog->ExportValues(qrv::NodeInterface(&reply).Get());
  dialog->LoadParamMap(42, 0, 0);
  // Count covers the text lines of the node and NodeCount its children, so a sum of 0 shows that
  // neither the write nor the export left anything in the reply.
  EXPECT_EQ(0, reply.Count() + reply.NodeCount());

  // An item handle without a node answers -1 for type and index, since 0 is a real position in the
  // list, and empty text for the rest.
  const TComPtr<qrv::IParamProperty> none(plat::Construct<TParamProperty>(Session.Get(), nullptr));
  EXPECT_EQ(-1, none->GetDataType());
  EXPECT_EQ(-1, none->GetIndex());
  EXPECT_EQ("", none->GetText());
  EXPECT_EQ("", none->GetCondition("ID"));
  EXPECT_FALSE(none->GetXMLNodes());
  none->SetText("x");
  none->SetObjRef(1);
  none->SetCheckState(1);
  none->SetReadOnly(plat::WordTrue);
  none->SetIndex(0);
  none->SetCollapsed(plat::WordTrue);
  TComPtr<qrv::IParamDialog> owner;
  EXPECT_FALSE(none->GetDialog(owner));
  EXPECT_FALSE(owner) << "no dialog without a tree";
  // This item has a node but no dialog above it. GetDialog has to notice that, return false and
  // leave the out-parameter empty.
  TXMLNodes loose("item");
  const TComPtr<qrv::IParamProperty> outside(plat::Construct<TParamProperty>(Session.Get(), &loose));
  EXPECT_FALSE(outside->GetDialog(owner)) << "an item in no dialog";
  EXPECT_FALSE(owner);
}

// Follows two items through adding, lookup by position and name, moving and clearing. The checks
// build on each other: the positions tested late depend on the order in which the items were
// added.
TEST_F(ParamDialogHandles, ItemsByPositionAndName) {
  // The list node is removed first, so that finding it again after GetCount shows that using the
  // handle creates it and that a tree without "Items" is a legal start.
  plat::Free(Dialog.NodeByName("Items"));
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), &Dialog);
  EXPECT_EQ(0, dialog->GetCount());
  EXPECT_NE(nullptr, Dialog.NodeByName("Items")) << "left behind, empty";
  EXPECT_FALSE(Item(dialog.Get(), 0));

  TComPtr<qrv::IParamProperty> added;
  // The object reference 2 is enough for the item to read "Гайка", and the last argument ends up
  // in ServerID. AddParam takes no short name, so it is set afterwards; the lookup by name below
  // needs it.
  dialog->AddParam(added, TpmCatalog::StrGUID(), otGoods, 2, 3);
  ASSERT_TRUE(added);
  added->SetShortName("Товар");
  EXPECT_EQ("Гайка", added->GetText());
  TXMLNodes* node = GetParamItem(&Dialog, 0);
  EXPECT_EQ(3, node->GetIntVal("ServerID"));
  EXPECT_EQ(TpmCatalog::StrGUID(), node->GetValue("CLSID"));
  AddObjectItem("Второй");
  EXPECT_EQ(2, dialog->GetCount());
  // With two items the valid positions are 0 and 1, so these are the nearest positions outside on
  // either side.
  for (Integer index : {-1, 2}) EXPECT_FALSE(Item(dialog.Get(), index)) << index;
  EXPECT_EQ("Второй", Item(dialog.Get(), 1)->GetShortName());

  TComPtr<qrv::IParamProperty> found;
  // The stored name is "Товар": lookup by name ignores case, for Cyrillic letters too.
  dialog->ParamByName(found, "товар", plat::WordFalse);
  ASSERT_TRUE(found);
  EXPECT_EQ(0, found->GetIndex());
  // The handle still holds the item found before. A failed lookup must empty it, or a caller would
  // go on with the wrong item.
  dialog->ParamByName(found, "нет такого", plat::WordFalse);
  EXPECT_FALSE(found);
  EXPECT_THROW(dialog->ParamByName(found, "нет такого", plat::WordTrue), qrv::EWorkFlowError);

  // Setting the index moves the node within the list. "Второй" goes from position 1 to 0, which is
  // then checked on the tree and not through the handle.
  Item(dialog.Get(), 1)->SetIndex(0);
  EXPECT_EQ("Второй", GetParamItem(&Dialog, 0)->GetValue("ShortName")) << "moved";
  dialog->Clear();
  EXPECT_EQ(0, dialog->GetCount());
  EXPECT_TRUE(Dialog.GetBoolVal("NeedRefresh"));
}

// Changes are made through the handle and mostly checked on the node, so a handle that kept values
// to itself would fail here.
TEST_F(ParamDialogHandles, AnItemsOperationsWorkOnItsNode) {
  TXMLNodes* node = AddObjectItem("Товар");
  // Both fields start with bits of their own, so the test sees whether they survive. Read-only
  // turns 0x3 into 0x43 and multiple selection turns 0x1 into 0x9; switching them off must give
  // back 0x3 and 0x1 exactly.
  node->SetIntVal("EditStyle", 0x3);
  node->SetIntVal("Options", 0x1);
  const TComPtr<qrv::IParamProperty> item(plat::Construct<TParamProperty>(Session.Get(), node));
  item->SetReadOnly(plat::WordTrue);
  item->SetMultiSelect(plat::WordTrue);
  EXPECT_EQ(0x43, node->GetIntVal("EditStyle"));
  EXPECT_EQ(0x9, node->GetIntVal("Options"));
  EXPECT_TRUE(item->GetReadOnly());
  EXPECT_TRUE(item->GetMultiSelect());
  item->SetReadOnly(plat::WordFalse);
  item->SetMultiSelect(plat::WordFalse);
  EXPECT_EQ(0x3, node->GetIntVal("EditStyle"));
  EXPECT_EQ(0x1, node->GetIntVal("Options"));

  item->SetName("Товар на складе");
  item->SetEditMask("999");
  item->SetData(77);
  item->SetLevel(2);
  item->SetDefaultValue("Болт");
  item->SetModified(4);
  item->SetTag(9);
  item->SetDataType(otGoods);
  EXPECT_EQ("Товар на складе", node->GetValue("Name"));
  EXPECT_EQ("999", item->GetEditMask());
  EXPECT_EQ(77, item->GetData());
  EXPECT_EQ(2, item->GetLevel());
  EXPECT_EQ("Болт", item->GetDefaultValue());
  EXPECT_EQ(4, item->GetModified());
  // The tag is read with Tag() because it belongs to the node itself and is not one of its named
  // values.
  EXPECT_EQ(9, node->Tag());
  EXPECT_EQ(otGoods, item->GetDataType());

  qrv::TAnsiStrings list;
  list.AddObjectValue("первый", 4);
  list.AddObjectValue("второй", 5);
  // The adapter is built on the address of the local list. The list is declared first and so
  // destroyed last, which keeps it alive as long as the adapter.
  TComPtr<qrv::IAnsiStrings> values(plat::Construct<qrv::TAnsiStringsAdapter>(&list));
  item->SetValues(values.Get());
  // The second call shows that values are replaced and not appended: the count below is 2, where
  // appending would give 4.
  item->SetValues(values.Get());
  ASSERT_EQ(2, node->NodeByName("Values")->Count());
  EXPECT_EQ(5, node->NodeByName("Values")->GetObjectValue(1));

  // The item needs a row in its multiple-value table before it has a condition to give.
  AddMultiValue(node, 5, mvInclude);
  EXPECT_NE("", item->GetCondition("ID"));
  EXPECT_EQ(node, qrv::NodeOf(item->GetXMLNodes().Get()));
  TComPtr<qrv::IClientSession> session;
  EXPECT_TRUE(item->GetSession(session));
  EXPECT_EQ(Session.Get(), session.Get());
}

// The inner item is deeper just by its Level of 1, while the group leaves Level unset. Collapsing
// sets poHidden in the Options of the inner item, and expanding has to take the same bit off
// again.
TEST_F(ParamDialogHandles, CollapsingHidesTheDeeperItems) {
  TXMLNodes* group = AddItem("Группа");
  TXMLNodes* inner = AddItem("Внутри");
  inner->SetIntVal("Level", 1);
  const TComPtr<qrv::IParamProperty> item(plat::Construct<TParamProperty>(Session.Get(), group));
  item->SetCollapsed(plat::WordTrue);
  EXPECT_TRUE(item->GetCollapsed());
  EXPECT_TRUE(inner->GetIntVal("Options") & poHidden);
  item->SetCollapsed(plat::WordFalse);
  EXPECT_FALSE(inner->GetIntVal("Options") & poHidden);
}

// Every item has the stored reference 1. Three are set by the program, each through a different
// setter, and the fourth is left alone, so a 1 in ObjRef tells that the stored value was applied.
TEST_F(ParamDialogHandles, ValuesAProgramSetAreNotOverwrittenByStoredOnes) {
  for (const char* name : {"Текст", "Объект", "Отметка", "Свободный"}) {
    AddObjectItem(name);
    StoreEntry(AnsiString(name) + "_ref", "1");
  }
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), &Dialog);
  Item(dialog.Get(), 0)->SetText("Гайка");
  Item(dialog.Get(), 1)->SetObjRef(2);
  Item(dialog.Get(), 2)->SetCheckState(1);
  // Each of the three setters has to leave both marks. Masking with the pair and comparing with
  // the pair fails if either one is missing.
  for (Integer i = 0; i < 3; ++i)
    EXPECT_EQ(pfNotStored | pfProgramSet, GetParamItem(&Dialog, i)->Flags() & (pfNotStored | pfProgramSet)) << i;
  // The text was resolved to its object: "Гайка" is number 2, which differs from the stored 1 and
  // so shows later whether it was overwritten.
  EXPECT_EQ(2, GetParamItem(&Dialog, 0)->GetIntVal("ObjRef"));
  dialog->RestoreValues(plat::WordFalse);
  EXPECT_EQ(2, GetParamItem(&Dialog, 0)->GetIntVal("ObjRef"));
  EXPECT_EQ(2, GetParamItem(&Dialog, 1)->GetIntVal("ObjRef"));
  EXPECT_EQ(1, GetParamItem(&Dialog, 3)->GetIntVal("ObjRef")) << "an item nobody set";
  // Set back to 0 by hand so that a second application would show as 1. The next restore leaves
  // the 0 alone.
  GetParamItem(&Dialog, 3)->SetIntVal("ObjRef", 0);
  dialog->RestoreValues(plat::WordFalse);
  EXPECT_EQ(0, GetParamItem(&Dialog, 3)->GetIntVal("ObjRef")) << "applied once";
  // WordTrue overrides both the program's marks and the once-only rule, so all four items end with
  // the stored 1.
  dialog->RestoreValues(plat::WordTrue);
  for (Integer i = 0; i < 4; ++i) EXPECT_EQ(1, GetParamItem(&Dialog, i)->GetIntVal("ObjRef")) << i;
}

TEST_F(ParamDialogHandles, ReloadingForgetsOnlyTheParameterBits) {
  TXMLNodes* goods = AddObjectItem("Товар");
  StoreEntry("Товар_ref", "2");
  // The tree's own bits and the parameter bits share one flag word. Writing the whole word when
  // forgetting the marks would lose the tree's bits.
  const Integer treeBits = qrv::xfGroup | qrv::xfTyped | qrv::xfTransient;
  goods->IncludeFlag(treeBits | pfNotStored | pfProgramSet);
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), &Dialog);
  dialog->RestoreValues(plat::WordFalse);
  EXPECT_EQ(0, goods->GetIntVal("ObjRef")) << "kept out while marked";
  dialog->RestoreValues(plat::WordTrue);
  EXPECT_EQ(2, goods->GetIntVal("ObjRef"));
  // The forced restore drops pfProgramSet, while pfNotStored is present again because applying the
  // stored value sets it.
  EXPECT_EQ(treeBits | pfNotStored, goods->Flags()) << "the tree's bits stay; restoring marks the item again";
}

// First writes the dialog with an exchanger, then through a second handle without one. The stored
// reference 2 must appear with the second write and not with the first.
TEST_F(ParamDialogHandles, AnExchangerKeepsStoredValuesOut) {
  TXMLNodes* goods = AddObjectItem("Товар");
  StoreEntry("Товар_ref", "2");
  TComPtr<TCountingExchanger> exchanger(plat::Construct<TCountingExchanger>());
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), &Dialog);
  dialog->SetExchanger(TComPtr<qrv::IParamExchanger>(exchanger.Get()));
  EXPECT_EQ(exchanger.Get(), dialog->GetExchanger().Get());
  TXMLNodes reply("Result");
  dialog->WriteDialog(qrv::NodeInterface(&reply).Get());
  EXPECT_EQ(1, exchanger->Asked);
  EXPECT_EQ("1", goods->GetValue("FromModule"));
  EXPECT_EQ(0, goods->GetIntVal("ObjRef")) << "with an exchanger nothing stored is applied";
  // The restored mark stays off, which leaves the stored values still to be applied by the later
  // write without an exchanger.
  EXPECT_FALSE(Dialog.HasFlag(pfUserValuesRestored));

  TComPtr<qrv::IParamDialog> again;
  // GetDialog makes another handle on the same tree. The exchanger belongs to the handle and not
  // to the tree, so the new one has none.
  ASSERT_TRUE(Item(dialog.Get(), 0)->GetDialog(again));
  EXPECT_FALSE(again->GetExchanger()) << "an item's dialog has none";
  EXPECT_EQ(dialog->GetNodes(), again->GetNodes());
  again->WriteDialog(qrv::NodeInterface(&reply).Get());
  EXPECT_EQ(2, goods->GetIntVal("ObjRef"));
  EXPECT_EQ("Гайка", goods->GetValue("Value"));
}

TEST_F(ParamDialogHandles, AJSONClientGetsISODates) {
  TXMLNodes* date = AddItem("Дата");
  date->SetIntVal("EditStyle", psDate);
  date->SetIntVal("ObjRef", qrv::TextToIntDate("05.03.2024"));
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), &Dialog);
  TXMLNodes request("Request");
  // The reply is a child of the request, and the JSON switch sits in "Params" beside it.
  // WriteDialog is given just the reply, so it has to find the switch by going up from there.
  request.NodeByName("Params", true)->SetBoolVal("JSON", true);
  TXMLNodes* reply = request.NodeByName("Result", true);
  dialog->WriteDialog(qrv::NodeInterface(reply).Get());
  // The date was read day first, so 05.03.2024 is the fifth of March and comes out as 2024-03-05.
  EXPECT_EQ("2024-03-05", reply->NodeByName("Items")->GetNode(0)->GetValue("Value"));
  EXPECT_EQ("Result", reply->Name());
}

TEST_F(ParamDialogHandles, ExportedValuesNameTheirItems) {
  TXMLNodes* goods = AddObjectItem("Товар");
  goods->SetIntVal("ObjRef", 2);
  goods->SetValue("Value", "Гайка");
  goods->SetBoolVal("Marked", true);
  goods->SetValue("TextColor", "red");
  // An item without a short name would have no name for its node in the target, so it is left out
  // and the count below is 1, not 2.
  AddItem("");
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), &Dialog);
  TXMLNodes target("Values");
  dialog->ExportValues(qrv::NodeInterface(&target).Get());
  ASSERT_EQ(1, target.NodeCount()) << "only items with a short name";
  TXMLNodes* value = target.GetNode(0);
  EXPECT_EQ("Товар", value->Name());
  EXPECT_EQ(goods->GetIntVal("ID"), value->GetIntVal("ID"));
  EXPECT_EQ("Гайка", value->GetValue("Value"));
  EXPECT_EQ(2, value->GetIntVal("ObjRef"));
  EXPECT_TRUE(value->GetBoolVal("Marked"));
  EXPECT_EQ("red", value->GetValue("TextColor"));
}

// Assigning takes over title and items but not the name of the source node, which would otherwise
// turn "Dialog" into "Source".
TEST_F(ParamDialogHandles, AssigningKeepsTheTreesName) {
  TXMLNodes source("Source");
  source.SetValue("Title", "Чужой");
  source.NodeByName("Items", true)->CreateNode("item")->SetValue("ShortName", "Чужой");
  // A child marked xfTransient is not carried over, so "Processor" must be missing from the dialog
  // afterwards.
  source.NodeByName("Processor", true)->SetFlags(qrv::xfTransient);
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), &Dialog);
  dialog->AssignNodes(qrv::NodeInterface(&source).Get());
  EXPECT_EQ("Dialog", Dialog.Name());
  EXPECT_EQ("Чужой", dialog->GetTitle());
  EXPECT_EQ(1, dialog->GetCount());
  EXPECT_EQ(nullptr, Dialog.NodeByName("Processor"));

  dialog->SetTag(5);
  // The fraction .5 has an exact binary form, so the value can be compared for equality after the
  // round trip.
  dialog->SetBuildTime(45000.5);
  dialog->FixHistory();
  EXPECT_EQ(5, dialog->GetTag());
  EXPECT_EQ(45000.5, dialog->GetBuildTime());
  EXPECT_TRUE(Dialog.GetBoolVal("fix"));
  dialog->SetTitle("Свой");
  EXPECT_EQ("Свой", Dialog.GetValue("Title"));
}

TEST_F(ParamDialogHandles, LoadingAMapMarksItForAModule) {
  Settings->Items = {{{"ID", "1"}, {"ShortName", "Товар"}}};
  const TComPtr<qrv::IParamDialog> dialog = NewParamDialog(Session.Get(), &Dialog);
  dialog->LoadParamMap(42, 8, 0);
  // The caller's 8 reaches the settings service as 0x108: LoadParamMap keeps the given flags and
  // adds 0x100.
  EXPECT_EQ(std::vector<Integer>{0x108}, Settings->ColumnFlags);
  EXPECT_EQ(1, dialog->GetCount());
  EXPECT_EQ("Отчёты\\Склад", dialog->GetTitle());
}

TEST_F(ParamDialogHandles, TheScriptModuleHandsOutTheSessionsDialogs) {
  TComPtr<qrv::IABLMachine> machine;
  ASSERT_TRUE(Context->CheckInterface(machine));
  TComPtr<qrv::IParamDialog> first, second, other;
  // An empty name and "Default" stand for the same dialog of the session; another name gets a tree
  // of its own.
  ASSERT_TRUE(machine->GetParamDialog(Session.Get(), "", first));
  ASSERT_TRUE(machine->GetParamDialog(Session.Get(), "Default", second));
  ASSERT_TRUE(machine->GetParamDialog(Session.Get(), "Поиск", other));
  // GetNodes gives the address of the tree as a number. Comparing it tells whether two handles
  // share a tree, even where the handles themselves differ.
  EXPECT_EQ(first->GetNodes(), second->GetNodes());
  EXPECT_NE(first->GetNodes(), other->GetNodes());
  first->SetTitle("Общий");
  EXPECT_EQ("Общий", second->GetTitle());
  // CreateParamDialog puts a handle on the tree it is given and does not copy it, so the address
  // is that of the fixture's dialog.
  const TComPtr<qrv::IParamDialog> own = machine->CreateParamDialog(Session.Get(), qrv::NodeInterface(&Dialog).Get());
  ASSERT_TRUE(own);
  EXPECT_EQ(reinterpret_cast<NativeInt>(&Dialog), own->GetNodes());
  EXPECT_EQ("Отчёт", own->GetTitle());
}

}  // namespace
