// The client's requests on a dialog the session keeps under a path, sent
// through the script module as a client sends them; stored programs run as
// the item handlers and the client's programs, samples go to the user's
// real settings.
#include "ParamBuildFixture.h"
#include "RegistryInf.h"
#include "uParamDialog.h"

#include <set>

namespace {

using namespace dialogtest;

// Prefix that Send puts in front of each request's own parameters. SetUp asks Runner for the
// dialog under the same name, so the two texts must stay equal, or requests would miss the node
// the tests look at.
constexpr const char* Shown = "Path=Диалог";

// Tree is the live dialog node, not a copy: tests change it directly, send requests against it,
// and then check both the reply and the node itself.
class ParamCommands : public TParamBuildFixture {
 protected:
  // The base set-up has to run first, since Runner is used right after it. The title matters
  // beyond display: samples and the stored settings read back by the tests are filed under it.
  void SetUp() override {
    TParamBuildFixture::SetUp();
    Tree = Runner->GetParamNodes("Диалог");
    Tree->SetValue("Title", "Отчёт");
  }
  // Uses one text as both ShortName and Name, so a test can look the item up or find its stored
  // entry by the name it passed in. Tests that send the item's ID read it from the returned node.
  TXMLNodes* AddShownItem(const char* shortName, const char* value = "") {
    TXMLNodes* item = AddParamItemNode(Tree);
    item->SetValue("ShortName", shortName);
    item->SetValue("Name", shortName);
    item->SetValue("Value", value);
    return item;
  }
  // The reply's "Result" node; nil without a reply.
  TXMLNodes* Send(const AnsiString& token, const AnsiString& params) {
    // Last holds the request whose reply contains the returned node. The next Send replaces it, so
    // finish with a reply, or save it, before sending again.
    Last = Run(Module.get(), Session.Get(), token, AnsiString(Shown) + "," + params);
    return Last->NodeByName("Result", false);
  }
  // Lists the items by index, so comparing the vector checks their order as well as their
  // presence.
  std::vector<AnsiString> ShortNames() {
    std::vector<AnsiString> names;
    for (Integer i = 0; i < GetParamItemCount(Tree); ++i) names.push_back(GetParamItem(Tree, i)->GetValue("ShortName"));
    return names;
  }

  TXMLNodes* Tree = nullptr;
  TRequestPtr Last;
};

// A move gets no reply whether or not it happened, so the order of the short names is the
// evidence. The item moves only when OldIndex is its current index: В sits at 2, so OldIndex=1 is
// ignored, OldIndex=2 puts it at 0, and repeating that request finds it at 0 and changes nothing.
TEST_F(ParamCommands, ItemsMoveOnlyFromTheIndexTheClientSawAndFold) {
  const Integer first = AddShownItem("А")->GetIntVal("ID");
  AddShownItem("Б")->SetIntVal("Level", 1);
  const Integer last = AddShownItem("В")->GetIntVal("ID");
  struct Case {
    const char* Params;
    std::vector<AnsiString> Order;
  };
  const std::string id = "ID=" + std::to_string(last);
  const Case cases[] = {
      {"OldIndex=1,NewIndex=0", {"А", "Б", "В"}},  // stale: the item is at 2
      {"OldIndex=2,NewIndex=0", {"В", "А", "Б"}},
      {"OldIndex=2,NewIndex=0", {"В", "А", "Б"}},  // the same request again is stale now
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params);
    EXPECT_EQ(nullptr, Send("ChangePropIndex", id + "," + c.Params));
    EXPECT_EQ(c.Order, ShortNames());
  }
  EXPECT_EQ(nullptr, Send("ChangePropIndex", "ID=99,OldIndex=0,NewIndex=1")) << "an unknown item";
  EXPECT_EQ((std::vector<AnsiString>{"В", "А", "Б"}), ShortNames());

  // Б has Level 1 and still follows А after the move to В, А, Б, so folding А must set poHidden in
  // the options of Б.
  Send("ParamCollapsed", "ID=" + std::to_string(first) + ",Collapsed=1");
  EXPECT_TRUE(GetParamCollapsed(FindParamItemByID(Tree, first)));
  EXPECT_NE(0, FindParamItem(Tree, "Б", true)->GetIntVal("Options") & poHidden) << "the item beneath is hidden";
  // Collapsed=0 is sent on purpose: if ID 0 were taken for the first folded item, А would unfold
  // and the next check would fail.
  Send("ParamCollapsed", "ID=0,Collapsed=0");
  EXPECT_TRUE(GetParamCollapsed(FindParamItemByID(Tree, first))) << "ID 0 names no item";
  Send("ParamCollapsed", "ID=" + std::to_string(first) + ",Collapsed=0");
  EXPECT_FALSE(GetParamCollapsed(FindParamItemByID(Tree, first)));
}

// The client arms a history point, a change is recorded before it is made,
// and the dialog sent back after a step back shows the old value.
TEST_F(ParamCommands, TheDialogComesBackFromItsHistory) {
  TXMLNodes* item = AddShownItem("Склад", "Главный");
  TXMLNodes* reply = Send("FixParamHistory", "");
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ(0, reply->GetIntVal("History")) << "nothing recorded yet";
  EXPECT_TRUE(Tree->GetBoolVal("fix"));
  // Must come before the new value is set: the recorded state holds \"Главный\", which the step to
  // History=-1 brings back. Recorded afterwards, it would hold \"Запасной\" and the step back
  // would show no difference.
  RecordParamHistory(Tree);
  item->SetValue("Value", "Запасной");
  // Set by hand so that the check after the request can show that sending the dialog clears the
  // mark.
  Tree->SetBoolVal("NeedRefresh", true);

  reply = Send("GetParamDialog", "History=0");
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ("Отчёт", reply->GetValue("Title"));
  EXPECT_EQ("Запасной", reply->GetNodeText("Items\\Item", "Value")) << "History 0 stays where it is";
  EXPECT_EQ("1", reply->GetValue("History")) << "a step back is possible";
  EXPECT_EQ("", Tree->GetValue("NeedRefresh"));

  reply = Send("GetParamDialog", "History=-1");
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ("Главный", reply->GetNodeText("Items\\Item", "Value"));
  // Stepping back changes the live dialog as well as the reply, so later requests work on the
  // restored value.
  EXPECT_EQ("Главный", FindParamItem(Tree, "Склад", true)->GetValue("Value"));
}

// Samples are saved, listed, loaded and dropped by name in the user's
// settings under the dialog's title.
TEST_F(ParamCommands, SamplesGoThroughTheUsersSettings) {
  TXMLNodes* store = AddShownItem("Склад", "Главный");
  // An object reference beside the text lets the load below show that a sample brings back both.
  store->SetIntVal("ObjRef", 5);
  TXMLNodes* secret = AddShownItem("Пароль", "тайна");
  secret->SetIntVal("EditStyle", psPassword);
  // Saving normalises the name: \"Весна&1\" becomes \"Весна1\", \"Зима%2F2\" becomes \"Зима/2\"
  // because %2F is the code of a slash, and \"100%zz\" stays since zz is not hexadecimal. The
  // commands in this test differ in letter case, SAVE, list and Drop, and are recognised all the
  // same.
  for (const char* name : {"Весна&1", "Зима%2F2", "100%zz"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, Send("HandleSamples", AnsiString("Command=SAVE,\"Name=") + name + "\""));
  }
  TXMLNodes* listed = Send("HandleSamples", "Command=list");
  ASSERT_NE(nullptr, listed);
  // A set, because the order in which samples are listed is not part of what is checked.
  std::set<AnsiString> names;
  for (Integer i = 0; i < listed->Count(); ++i) names.insert(listed->Get(i));
  EXPECT_EQ((std::set<AnsiString>{"Весна1", "Зима/2", "100%zz"}), names)
      << "an accelerator before a digit is dropped; only a hexadecimal escape is decoded";

  // Every saved value is changed first; otherwise a load that did nothing would pass. The password
  // is changed too, and has to keep its new text.
  store->SetValue("Value", "Запасной");
  store->SetIntVal("ObjRef", 6);
  secret->SetValue("Value", "другая");
  // The name is sent with its ampersand again, so loading has to normalise it as saving did to
  // find \"Весна1\".
  TXMLNodes* loaded = Send("HandleSamples", "Command=load,Name=Весна&1");
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ("Главный", store->GetValue("Value"));
  EXPECT_EQ(5, store->GetIntVal("ObjRef"));
  EXPECT_EQ("другая", secret->GetValue("Value")) << "a password is no part of a sample";
  EXPECT_EQ("Весна1", Tree->GetValue("Sample"));
  EXPECT_EQ("Главный", loaded->GetNodeText("Items\\Item", "Value")) << "the dialog is sent back";

  TXMLNodes* dropped = Send("HandleSamples", "Command=Drop,Name=Весна1");
  ASSERT_NE(nullptr, dropped);
  EXPECT_TRUE(dropped->GetBoolVal("Result"));
  listed = Send("HandleSamples", "Command=list");
  ASSERT_NE(nullptr, listed);
  // Three samples were saved and one dropped, which leaves two.
  EXPECT_EQ(2, listed->Count());
}

// A request that names nothing to act on is handled without a reply.
TEST_F(ParamCommands, SamplesNeedAPathACommandANameAndATitle) {
  AddShownItem("Склад", "Главный");
  // An unknown command, a save with an empty name and a drop with no name at all. The title and
  // path are valid here, so the command or the name is what stops each request.
  const char* requests[] = {"Command=rename,Name=Весна", "Command=save,Name=", "Command=drop"};
  for (const char* params : requests) {
    SCOPED_TRACE(params);
    EXPECT_EQ(nullptr, Send("HandleSamples", params));
  }
  // Sent through Run directly, because Send would add the path.
  Last = Run(Module.get(), Session.Get(), "HandleSamples", "Command=save,Name=Весна");
  EXPECT_EQ(nullptr, Last->NodeByName("Result", false)) << "without a path";
  Tree->SetValue("Title", "");
  EXPECT_EQ(nullptr, Send("HandleSamples", "Command=save,Name=Весна"));
  EXPECT_EQ(nullptr, Send("HandleSamples", "Command=list")) << "no folder without a title";
  // The title is put back so that the list can be read, which shows that none of the requests
  // above left a sample behind. A missing reply and an empty list both count as nothing saved.
  Tree->SetValue("Title", "Отчёт");
  TXMLNodes* listed = Send("HandleSamples", "Command=list");
  EXPECT_EQ(0, listed ? listed->Count() : 0) << "nothing was saved";

  // The three values may come in a posted body instead.
  TXMLNodes body("Body");
  body.SetValue("Path", "Диалог");
  body.SetValue("Name", "Лето");
  body.SetValue("Command", "save");
  plat::TMemoryStream raw;
  body.SaveRawStream(&raw);
  // The parameter string is empty, so path, name and command can come only from the body. The size
  // is passed along because the stream's memory is not a zero-terminated string.
  Last = Run(Module.get(), Session.Get(), "HandleSamples", "",
             AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
  listed = Send("HandleSamples", "Command=list");
  ASSERT_NE(nullptr, listed);
  EXPECT_EQ(1, listed->Count());
  EXPECT_EQ("Лето", listed->Get(0));
}

// The client's own programs get [0, value]: the editor's answers the second
// argument as it left it, the drop-down's fills the list.
TEST_F(ParamCommands, ClientProgramsRunByTheirAbsoluteNumber) {
  // The program leaves its result in the second argument and returns 0, so 21 coming back as 42
  // shows that the reply is taken from the argument, not from the return value.
  const Integer doubler =
      AddProgram("Удвоить", "П(А: целое; Б: целое): целое; начало Б := Б * 2; П := 0; конец");
  const Integer filler = AddProgram(
      "Список", "П(А: целое; С: Список): целое; начало С.Добавить('Болт', 3); С.Добавить('Гайка', 4); конец");
  // This request sends the program number negated and the drop-down request below sends it as it
  // is; both must reach their program. ProgID=0 names none and gets no reply.
  TXMLNodes* edited = Send("EditParamProperty", "ProgID=-" + std::to_string(doubler) + ",Value=21");
  ASSERT_NE(nullptr, edited);
  EXPECT_EQ("42", edited->GetValue("Value"));
  EXPECT_EQ(nullptr, Send("EditParamProperty", "ProgID=0,Value=21"));

  TXMLNodes* values = Send("GetParamValues", "ProgID=" + std::to_string(filler));
  ASSERT_NE(nullptr, values);
  TXMLNodes* items = values->NodeByName("Items");
  ASSERT_NE(nullptr, items);
  EXPECT_TRUE(items->IsGroup());
  ASSERT_EQ(2, items->Count());
  EXPECT_EQ("Гайка", items->Get(1));
  EXPECT_EQ(4, items->GetObjectValue(1));
  EXPECT_EQ(nullptr, Send("GetParamValues", "ProgID=0"));
}

// The drop-down handler may fill the list itself; when it answers 0 and
// leaves the list empty the item's own values are offered.
TEST_F(ParamCommands, DropDownValuesComeFromTheHandlerOrTheDefaults) {
  // The three handlers separate the return value from the list: one answers 0 and adds nothing,
  // one answers 1 and adds nothing, one answers 0 but adds an entry. Only the first may fall back
  // to the item's own values.
  const Integer zero = AddProgram("Ноль", "П(О: Список; Д: Список; Е: целое): целое; начало П := 0; конец");
  const Integer one = AddProgram("Один", "П(О: Список; Д: Список; Е: целое): целое; начало П := 1; конец");
  const Integer adds =
      AddProgram("Свой", "П(О: Список; Д: Список; Е: целое): целое; начало Д.Добавить('Свой', 8); П := 0; конец");
  TXMLNodes* item = AddShownItem("Вид");
  TXMLNodes* defaults = item->NodeByName("Values", true);
  defaults->AddObjectValue("Болт", 1);
  defaults->AddObjectValue("Гайка", 2);
  struct Case {
    Integer Handler;
    std::vector<AnsiString> Texts;
  };
  // A handler number is stored negated in the item, and 0 means there is no handler, which gives
  // the same defaults as a handler that declines.
  const Case cases[] = {
      {-zero, {"Болт", "Гайка"}},
      {0, {"Болт", "Гайка"}},
      {-one, {}},  // handled, though empty
      {-adds, {"Свой"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Handler);
    item->SetIntVal("OnDropDown", c.Handler);
    // Leaves an entry in the list from before. If it were not emptied before the handler runs, the
    // old text would be offered, and a list that looks filled would keep the defaults from being
    // used.
    item->NodeByName("DropDownValues", true)->Add("от прошлого раза");
    TXMLNodes* reply = Send("GetParamValues", "ID=" + std::to_string(item->GetIntVal("ID")));
    ASSERT_NE(nullptr, reply);
    TXMLNodes* items = reply->NodeByName("Items");
    ASSERT_NE(nullptr, items);
    std::vector<AnsiString> texts;
    for (Integer i = 0; i < items->Count(); ++i) texts.push_back(items->Get(i));
    EXPECT_EQ(c.Texts, texts);
    EXPECT_TRUE(item->NodeByName("DropDownValues")->HasFlag(qrv::xfTransient));
  }
}

// The editor's handler changes the item; the client learns its object and
// whether the dialog needs a refresh.
TEST_F(ParamCommands, AnItemsEditorRunsItsHandler) {
  // The handler writes through its list argument: adding 'ObjRef=9' changes the item's ObjRef, and
  // the reply then reports 9.
  const Integer editor = AddProgram("Правка", "П(О: Список): целое; начало О.Добавить('ObjRef=9', 0); П := 1; конец");
  TXMLNodes* item = AddShownItem("Товар");
  item->SetIntVal("OnEdit", -editor);
  // Marked before the request, while the handler itself never touches it, so the 1 in the reply
  // comes from the dialog's own mark.
  Tree->SetIntVal("NeedRefresh", 1);
  TXMLNodes* reply = Send("EditParamProperty", "ID=" + std::to_string(item->GetIntVal("ID")) + ",ProgID=-1");
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ("9", reply->GetValue("ObjRef"));
  EXPECT_EQ("1", reply->GetValue("NeedRefresh"));
  EXPECT_EQ(-editor, item->GetIntVal("OnEdit"));
}

// The client names an object's module by its web identifier; the catalog
// stands in for the module the registration file lists under "kladr".
TEST_F(ParamCommands, ObjectTextsGoBothWays) {
  StartLinked<TpmCatalog>(qrv::ClassIDOfWebIdent("kladr"));
  const std::string goods = "ObjType=" + std::to_string(otGoods);
  struct Case {
    const char* Token;
    std::string Params;
    // The dash tells a reply with no ObjRef node from one whose ObjRef is empty.
    const char* ObjRef;  // "-": none answered
    const char* Text;
    const char* EditVal;
  };
  // Turning an object into text answers no ObjRef; turning text into an object does. \"Болт\"
  // finds object 1 although the request carries ObjRef=2, and the unknown \"Шуруп\" gives -1 with
  // empty texts. An unknown module also leaves the texts empty, while with no module named the
  // number serves as its own text, as 7 and 42 do.
  const Case cases[] = {
      {"GetParamObjectText", goods + ",ObjRef=2,Module=kladr", "-", "Гайка", "#Гайка"},
      {"SetParamObjectText", goods + ",ObjRef=2,Module=kladr,Text=Болт", "1", "Болт", "#Болт"},
      {"SetParamObjectText", goods + ",ObjRef=2,Module=kladr,Text=Шуруп", "-1", "", ""},
      {"GetParamObjectText", goods + ",ObjRef=2,Module=nosuch", "-", "", ""},
      {"GetParamObjectText", "ObjType=5,ObjRef=7", "-", "7", "7"},
      {"SetParamObjectText", "ObjType=5,ObjRef=7,Text=42", "42", "42", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Token + (" " + c.Params));
    TXMLNodes* reply = Send(c.Token, c.Params);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ(c.ObjRef, reply->IndexOfName("ObjRef") < 0 ? AnsiString("-") : reply->GetValue("ObjRef"));
    EXPECT_EQ(c.Text, reply->GetValue("Text"));
    EXPECT_EQ(c.EditVal, reply->GetValue("EditVal"));
  }
}

// ---- a changed item

// The module behind a dialog: it takes the change over by the flags a test
// sets and names the object type the dialog's group is of.
class TOwnerExchanger : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamExchanger> {
 public:
  Integer Flags = 0;
  Integer GroupType = -1;
  // When false, the module answers that it did not take the change over; the change is still added
  // to Seen, since recording comes first.
  bool Accepts = true;
  std::vector<AnsiString> Seen;  // "ObjRef/Groups/flags" as each change came
  WordBool SetPropNodeValues(qrv::IClientSession*, qrv::IXMLNodes* node, Integer flags) override {
    // Reads the node at the moment of the call, so Seen shows what had already been written into
    // the item before the module was asked.
    Seen.push_back(node->Get_Value("ObjRef") + "/" + node->Get_Value("Groups") + "/" + std::to_string(flags));
    return Accepts ? -1 : 0;
  }
  Integer GetPropNodeValues(qrv::IClientSession*, qrv::IXMLNodes* node) override {
    // The colour is set on every call, whatever Flags says, so a test can tell from the reply
    // whether the flags let it through.
    node->Set_Value("TextColor", "red");
    return Flags;
  }
  Integer GetGroupObjType(qrv::IXMLNodes*) override { return GroupType; }
};

class ParamChanges : public ParamCommands {
 protected:
  // The item's CLSID points at the catalogue, which is what lets a typed name find an object and
  // an object reference find its texts.
  TXMLNodes* AddGoodsItem(const char* shortName) {
    TXMLNodes* item = AddShownItem(shortName);
    item->SetIntVal("DataType", otGoods);
    item->SetValue("CLSID", TpmCatalog::StrGUID());
    return item;
  }
  TXMLNodes* Change(TXMLNodes* item, const AnsiString& params) {
    return Send("SetParamProperty", "ID=" + std::to_string(item->GetIntVal("ID")) + "," + params);
  }
  AnsiString Stored(const AnsiString& entry) {
    qrv::TRegistryHelper settings;
    return OpenParamSettings(Context.get(), "Отчёт", settings) && settings.EntryExists(entry) ? settings.ReadString(entry)
                                                                                             : AnsiString("<none>");
  }
};

TEST_F(ParamChanges, TheValueIsTakenByTheKindOfItem) {
  TXMLNodes* goods = AddGoodsItem("Товар");
  TXMLNodes* date = AddShownItem("Дата");
  date->SetIntVal("EditStyle", psDate);
  TXMLNodes* plain = AddShownItem("Примечание");
  TXMLNodes* flag = AddShownItem("Флаг", "старый");
  flag->SetIntVal("DataType", dtYesNo);
  flag->SetIntVal("EditStyle", psReadOnly);
  // The item keeps a date as a day number in ObjRef, so the expected reference is that number
  // written as text.
  const AnsiString march5 = std::to_string(qrv::ISO8601ToDate("2024-03-05"));
  struct Case {
    TXMLNodes* Item;
    AnsiString Params;
    AnsiString ObjRef, Value, EditVal, Replied;
    Integer Modified;
  };
  // The rows run in order on the same items, so each starts from what the one before left. The
  // unknown \"Шайба\" is expected to show 12 and \"Крепёж\" only because the row above set them.
  // With JSON=1 the date comes and goes in ISO form while the item holds its display text, and for
  // plain text an empty value clears the reference even though the request sends 7.
  const Case cases[] = {
      {goods, "TextChanged=1,Value=Гайка", "2", "Гайка", "#Гайка", "Гайка", 2},
      {goods, "TextChanged=1,Value=НЕТ", "", "", "", "", 2},  // no object
      {goods, "TextChanged=0,ObjRef=12", "12", "Крепёж", "#Крепёж", "Крепёж", 2},
      {goods, "TextChanged=1,Value=Шайба", "12", "Крепёж", "#Крепёж", "Крепёж", 2},  // unknown: texts kept
      {date, "JSON=1,TextChanged=1,Value=2024-03-05", march5, qrv::IntDateToText(std::stoi(march5)), "", "2024-03-05", 2},
      {plain, "TextChanged=1,Value=срочно,ObjRef=7", "7", "срочно", "", "срочно", 3},
      {plain, "TextChanged=1,Value=,ObjRef=7", "", "", "", "", 3},
      {flag, "CheckState=1,ObjRef=0", "1", "", "", "", 2},  // read-only yes/no: no texts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Item->GetValue("ShortName") + " " + c.Params);
    TXMLNodes* reply = Change(c.Item, c.Params);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ(c.ObjRef, c.Item->GetValue("ObjRef"));
    EXPECT_EQ(c.Value, c.Item->GetValue("Value"));
    EXPECT_EQ(c.EditVal, c.Item->GetValue("EditVal"));
    EXPECT_EQ(c.Modified, c.Item->GetIntVal("Modified"));
    EXPECT_EQ(c.Replied, reply->GetNodeText("Values\\Value", "Value"));
    EXPECT_EQ(c.Item->GetValue("ObjRef"), reply->GetNodeText("Values\\Value", "ObjRef"));
    EXPECT_EQ(0, reply->NodeByName("Selection")->Count()) << "no candidates listed";
    EXPECT_TRUE(c.Item->HasFlag(pfNotStored));
  }
  EXPECT_TRUE(Tree->GetBoolVal("ParamModified"));
  // The last change to this item that succeeded chose object 12, and the unknown name after it did
  // not disturb the stored text or reference.
  EXPECT_EQ("Крепёж", Stored("Товар_text")) << "no module took the change over: the user keeps it";
  EXPECT_EQ("12", Stored("Товар_ref"));
  EXPECT_EQ(nullptr, Send("SetParamProperty", "ID=0,TextChanged=1,Value=x")) << "no item";
  EXPECT_EQ(nullptr, Send("SetParamProperty", "ID=99,TextChanged=1,Value=x"));
}

// A pick from the drop-down: the close-up handler may refuse it, and a
// pick of a choice item with no object counts as typed text.
TEST_F(ParamChanges, ADropDownPickIsCheckedByTheCloseUpHandler) {
  const Integer refuses = AddProgram("Нет", "П(О: Список; Д: Список; Е: целое): целое; начало П := 1; конец");
  TXMLNodes* choice = AddShownItem("Выбор", "Первый");
  choice->SetIntVal("DataType", dtDerivedChoice);
  choice->SetIntVal("EditStyle", psPickOne);
  // A choice refers to its value by position.
  TXMLNodes* values = choice->NodeByName("Values", true);
  values->AddObjectValue("Первый", 0);
  values->AddObjectValue("Второй", 1);

  // Object 0 is the position of \"Первый\", yet the request means no object by it. The text
  // decides: \"Второй\" is found at position 1, so ObjRef becomes 1.
  Change(choice, "ListIndex=0,ObjRef=0,Value=Второй,Selection=5");
  EXPECT_EQ("1", choice->GetValue("ObjRef")) << "taken as the typed text";
  EXPECT_EQ("Второй", choice->GetValue("Value"));
  EXPECT_EQ(3, choice->GetIntVal("Modified"));
  EXPECT_EQ("", choice->GetValue("Selection")) << "a pick drops the selection";

  choice->SetIntVal("OnCloseUpList", -refuses);
  // Cleared here so that the flag found after the refused pick must have been set by that request
  // and not left from the pick before.
  choice->ExcludeFlag(pfNotStored);
  TXMLNodes* reply = Change(choice, "ListIndex=0,ObjRef=0,Value=Первый");
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ("1", choice->GetValue("ObjRef")) << "refused: unchanged";
  EXPECT_EQ("Второй", reply->GetNodeText("Values\\Value", "Value")) << "the current values come back";
  EXPECT_TRUE(choice->HasFlag(pfNotStored)) << "still marked";
  EXPECT_EQ(-refuses, choice->GetIntVal("OnCloseUpList")) << "the handler stays";
}

// The owning module sees every change; what it takes over stays out of the
// user's settings, and the change of a group's value is audited.
TEST_F(ParamChanges, TheOwningModuleTakesChangesOverAndTheyAreAudited) {
  // The test keeps its own reference beside the catalogue's, so it can change the answers between
  // requests and read Seen afterwards.
  TComPtr<TOwnerExchanger> exchanger(plat::Construct<TOwnerExchanger>());
  Catalog->Exchanger = TComPtr<qrv::IParamExchanger>(exchanger.Get());
  // Names the module that owns the dialog; the exchanger is reached through this class, not
  // through the item's own CLSID.
  Tree->SetValue("CLSIDRef", TpmCatalog::StrGUID());
  Tree->SetIntVal("GroupID", 12);
  Session->AuditCategories = 64;
  TXMLNodes* goods = AddGoodsItem("Товар");
  TXMLNodes* secret = AddShownItem("Пароль");
  secret->SetIntVal("EditStyle", psPassword);
  struct Case {
    TXMLNodes* Item;
    AnsiString Params;
    Integer Flags;
    AnsiString StoredText;
    const char* Color;
  };
  // These rows also build on each other, since the stored text carries over. With 0x01 the entry
  // still says \"Болт\" after \"Гайка\" is chosen, and with 0x20 it stays empty while the module's
  // colour reaches the reply. The password row expects no entry at all.
  const Case cases[] = {
      {goods, "TextChanged=1,Value=Болт,Groups=1;2", 0x00, "Болт", ""},
      {goods, "TextChanged=1,Value=Гайка", 0x01, "Болт", ""},  // the module keeps its text: not stored
      {goods, "TextChanged=1,Value=", 0x00, "", ""},           // cleared by the user: stored
      {goods, "TextChanged=0,ObjRef=2", 0x20, "", "red"},
      {secret, "TextChanged=1,Value=тайна", 0x00, "<none>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params);
    exchanger->Flags = c.Flags;
    TXMLNodes* reply = Change(c.Item, c.Params);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ(c.StoredText, Stored(c.Item->GetValue("ShortName") + "_text"));
    EXPECT_EQ(c.Color, reply->GetNodeText("Values\\Value", "TextColor"));
  }
  // The typed \"Болт\" had already become object 1 when the module was asked, and the groups
  // arrived with it.
  EXPECT_EQ("1/1;2/0", exchanger->Seen.front()) << "the object and groups as the module saw them";
  // A name the catalogue does not know leaves the object as it was.
  exchanger->Flags = 0;
  TXMLNodes* unknown = Change(goods, "TextChanged=1,Value=Шайба");
  ASSERT_NE(nullptr, unknown);
  EXPECT_EQ("2//0", exchanger->Seen.back());
  EXPECT_EQ("2", goods->GetValue("ObjRef"));
  EXPECT_EQ("2", unknown->GetNodeText("Values\\Value", "ObjRef"));
  EXPECT_EQ("2", Stored("Товар_ref"));
  exchanger->Seen.resize(4);
  // The third row typed an empty text: the module saw no object, no groups, and 128 in the flags.
  // Shortening Seen to four entries leaves this one in place.
  EXPECT_EQ("//128", exchanger->Seen[2]) << "the cleared text is flagged";
  EXPECT_TRUE(Session->Audits.empty()) << "no group type named: no audit";

  exchanger->GroupType = otGoods;
  Change(goods, "TextChanged=0,ObjRef=1");
  Change(secret, "TextChanged=1,Value=тайна");
  ASSERT_EQ(2u, Session->Audits.size());
  // The record holds the group's key 12 and its text \"Крепёж\", then the item as
  // name=text%object. The password's text is replaced by asterisks.
  EXPECT_EQ("7/300/12/1/Крепёж/Товар=Болт%1", Session->Audits[0]);
  EXPECT_EQ("7/300/12/1/Крепёж/Пароль=***", Session->Audits[1]);
  // A group key wider than the audit record's goes whole into the text.
  Tree->SetIntVal("GroupID", (plat::Int64{1} << 32) + 5);
  Change(secret, "TextChanged=1,Value=тайна");
  ASSERT_EQ(3u, Session->Audits.size());
  EXPECT_EQ("7/300/0/1/%4294967301/Пароль=*** (GroupID=4294967301)", Session->Audits[2]);
  // Drops the wide-key record, so the final count of two shows that the refused change below added
  // none.
  Session->Audits.pop_back();
  Tree->SetIntVal("GroupID", 12);

  exchanger->Accepts = false;
  // Had this flag been honoured, the new text would not have been stored; finding \"Гайка\" in the
  // settings shows that flags count only when the module accepts.
  exchanger->Flags = 0x01;
  Change(goods, "TextChanged=0,ObjRef=2");
  EXPECT_EQ("Гайка", Stored("Товар_text")) << "a module that turned the change down adds no flags";
  EXPECT_EQ(2u, Session->Audits.size());
}

// A handler may clear the dialog or free its own item: the change ends
// there, with no values replied, nothing stored and the dialog unmarked.
TEST_F(ParamChanges, AHandlerFreeingTheItemEndsTheChange) {
  // Вызвать(1) runs whatever the test puts into Members[1], which lets a stored program destroy
  // the item in the middle of its own change.
  const Integer onChange = AddProgram("Убрать", "П(О: Список): целое; начало П := Вызвать(1); конец");
  const Integer onCloseUp =
      AddProgram("Убрать при выборе", "П(О: Список; Д: Список; Е: целое): целое; начало П := Вызвать(1); конец");
  struct Case {
    const char* Event;
    Integer Handler;
    bool WholeDialog;
  };
  const Case cases[] = {{"OnChange", onChange, true}, {"OnChange", onChange, false},
                        {"OnCloseUpList", onCloseUp, true}, {"OnCloseUpList", onCloseUp, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Event) + (c.WholeDialog ? " clears the dialog" : " frees the item"));
    TXMLNodes* item = AddGoodsItem("Товар");
    item->SetIntVal(c.Event, -c.Handler);
    // The callback is replaced on each round and refers to that round's case. Once it has run,
    // item may point to freed memory, so nothing below reads it; Change takes the ID before
    // sending.
    Members->Members[1] = [this, item, &c](qrv::IProcessor*) {
      if (c.WholeDialog) ClearParamDialog(Tree);
      else plat::Free(item);
    };
    // Reset each time, so a mark found afterwards can only come from this change.
    Tree->SetBoolVal("ParamModified", false);
    TXMLNodes* reply = Change(item, "ListIndex=0,TextChanged=1,Value=Гайка");
    EXPECT_TRUE(reply == nullptr || reply->NodeByName("Values") == nullptr);
    EXPECT_EQ("<none>", Stored("Товар_text"));
    EXPECT_FALSE(Tree->GetBoolVal("ParamModified"));
    // Empties the dialog where only the item was freed, so every round starts from the same state.
    ClearParamDialog(Tree);
  }
}

// The module keeps an item's history: two earlier objects with the dates
// they were used on; an entry sent back becomes the item's object.
class THistoryExchanger : public TOwnerExchanger {
 public:
  std::vector<AnsiString> Applied;  // the entries' "ObjRef/UsedDate" as sent back
  // Serves both directions: with get it fills the list, otherwise it takes the entries sent back
  // and makes the first one's object the item's. An empty list is answered with 0, meaning nothing
  // was applied.
  WordBool CheckPropHistory(qrv::IXMLNodes* node, qrv::IXMLNodes* items, WordBool get) override {
    TXMLNodes* entries = qrv::NodeOf(items);
    if (get) {
      for (const auto& [ref, date] : {std::pair{1, 45000}, std::pair{2, 45010}}) {
        TXMLNodes* entry = entries->CreateNode("Item");
        entry->SetIntVal("ObjRef", ref);
        entry->SetIntVal("UsedDate", date);
      }
      return -1;
    }
    if (entries->NodeCount() == 0) return 0;
    for (Integer i = 0; i < entries->NodeCount(); ++i)
      Applied.push_back(entries->GetNode(i)->GetValue("ObjRef") + "/" + entries->GetNode(i)->GetValue("UsedDate"));
    node->Set_Value("ObjRef", entries->GetNode(0)->GetValue("ObjRef"));
    return -1;
  }
  Integer GetPropNodeValues(qrv::IClientSession*, qrv::IXMLNodes*) override { return 0x04; }
};

TEST_F(ParamChanges, TheHistoryComesFromTheOwningModuleAndGoesBackIntoTheItem) {
  TXMLNodes* goods = AddGoodsItem("Товар");
  goods->NodeByName("Values", true)->AddObjectValue("Болт", 1);
  const AnsiString id = "ID=" + std::to_string(goods->GetIntVal("ID"));
  // Has to come before CLSIDRef is set, while the dialog still has no owning module.
  EXPECT_EQ(nullptr, Send("GetParamHistory", id)) << "a dialog without a module keeps no history";

  TComPtr<THistoryExchanger> exchanger(plat::Construct<THistoryExchanger>());
  Catalog->Exchanger = TComPtr<qrv::IParamExchanger>(exchanger.Get());
  Tree->SetValue("CLSIDRef", TpmCatalog::StrGUID());
  Session->SetUsedDate(45100);
  TXMLNodes* reply = Send("GetParamHistory", id + ",JSON=1");
  ASSERT_NE(nullptr, reply);
  TXMLNodes* entries = reply->NodeByName("Items");
  ASSERT_NE(nullptr, entries);
  ASSERT_EQ(2, entries->NodeCount());
  // The exchanger gave only an object and a date number, so the texts here were looked up in the
  // catalogue, and JSON=1 turned the date into ISO form.
  EXPECT_EQ("Гайка", entries->GetNode(1)->GetValue("Text"));
  EXPECT_EQ("#Гайка", entries->GetNode(1)->GetValue("EditVal"));
  EXPECT_EQ(qrv::DateToISO8601(45010), entries->GetNode(1)->GetValue("Date"));
  ASSERT_NE(nullptr, reply->NodeByName("Values"));
  EXPECT_EQ("Болт", reply->NodeByName("Values")->Get(0)) << "the item's values go along";
  EXPECT_EQ(45100, reply->GetIntVal("UsedDate")) << "the session's working date";

  // The history's reply sent back whole, and a bare list of entries.
  plat::TMemoryStream whole;
  // Saved now because the reply belongs to Last, which the requests in the loop replace.
  reply->SaveRawStream(&whole);
  TXMLNodes bare("Items");
  TXMLNodes* entry = bare.CreateNode("Item");
  entry->SetIntVal("ObjRef", 12);
  // Only the ISO date is given, with no UsedDate, so the number the exchanger receives must be
  // converted from it.
  entry->SetValue("Date", "2024-03-05");
  plat::TMemoryStream list;
  bare.SaveRawStream(&list);
  struct Case {
    plat::TMemoryStream* Body;
    AnsiString Applied, Value;
  };
  // The whole reply carries two entries and the first, object 1, decides the item, hence \"Болт\";
  // the bare list has one entry, object 12, hence \"Крепёж\".
  const Case cases[] = {{&whole, "1/45000", "Болт"}, {&list, "12/" + std::to_string(qrv::ISO8601ToDate("2024-03-05")), "Крепёж"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    // Without this the second round would read the first round's entry at index 0.
    exchanger->Applied.clear();
    Last = Run(Module.get(), Session.Get(), "SetParamHistory", AnsiString(Shown) + "," + id + ",JSON=1",
               AnsiString(static_cast<const char*>(c.Body->Memory()), static_cast<size_t>(c.Body->Size())));
    TXMLNodes* result = Last->NodeByName("Result", false);
    ASSERT_NE(nullptr, result);
    EXPECT_TRUE(result->GetBoolVal("Result"));
    ASSERT_FALSE(exchanger->Applied.empty());
    EXPECT_EQ(c.Applied, exchanger->Applied[0]);
    EXPECT_EQ(c.Value, goods->GetValue("Value"));
    EXPECT_EQ(c.Value, result->GetValue("Value"));
  }
  Last = Run(Module.get(), Session.Get(), "SetParamHistory", AnsiString(Shown) + "," + id);
  EXPECT_EQ(nullptr, Last->NodeByName("Result", false)) << "no body, nothing applied";
}

}  // namespace
