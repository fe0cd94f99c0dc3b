// Dialog item values: object descriptions, texts in both directions, the
// user's settings (per-item entries, script entries, samples), refreshing
// from the module behind a dialog, and password items kept out of storage.
#include "CfgRegistry.h"
#include "DateUtils.h"
#include "ModuleTestSupport.h"
#include "ParamDialogFixture.h"
#include "ParamServicesX.h"
#include "RegistryX.h"
#include "mABLRunner.h"
#include "uParamMultiValues.h"
#include "uParamValues.h"

namespace {

using namespace dialogtest;

using DialogItemValues = TDialogFixture;

// Appends entries to the item's list, creating it on first use, and returns the list node. Each
// text carries its object number.
TXMLNodes* AddPickValues(TXMLNodes* item, std::initializer_list<std::pair<const char*, NativeInt>> entries) {
  TXMLNodes* values = item->NodeByName("Values", true);
  for (auto [text, object] : entries) values->AddObjectValue(text, object);
  return values;
}

TEST_F(DialogItemValues, ObjectDescriptionDerivesATypeFromTheEditStyle) {
  struct Case {
    const char* What;
    Integer EditStyle;
    bool WithValues;
    NativeInt LastObject;
    Integer DataType;
    NativeInt SecondObject;  // of "Values" afterwards
  };
  // The entries carry 4, 5 and LastObject. With one choice, a last number of 0 makes the positions
  // replace the numbers, so the second entry changes from 5 to 1; a last number of 9 leaves the 5.
  // A flag set keeps its numbers even with a 0 at the end, and its type is taken although
  // psPickOne is set too. A style that says nothing gives type -1.
  const Case cases[] = {
      {"flag set", psFlagSet | psPickOne, true, 0, 16, 5},
      {"one choice renumbered", psPickOne, true, 0, 15, 1},
      {"one choice keeps numbers", psPickOne, true, 9, 15, 5},
      {"date", psDate, false, 0, 4, 0},
      {"nothing to go by", 0, true, 0, -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TXMLNodes* item = AddPlainItem("x", c.EditStyle);
    if (c.WithValues) AddPickValues(item, {{"a", 4}, {"b", 5}, {"c", c.LastObject}});
    qrv::TParamObjectInfo info;
    EXPECT_FALSE(ReadParamObjectInfo(Context.get(), info, item, true));
    EXPECT_EQ(c.DataType, info.DataType);
    EXPECT_TRUE(info.IsNull);
    if (c.WithValues) EXPECT_EQ(c.SecondObject, info.PickList->GetObjectValue(1));
  }
  TXMLNodes* own = AddObjectItem("own");
  // A text that merely begins with a number does not count as one: the result is 0, not 7.
  own->SetValue("ObjRef", "7q");
  own->SetIntVal("ServerID", 3);
  qrv::TParamObjectInfo info;
  EXPECT_TRUE(ReadParamObjectInfo(Context.get(), info, own, false));
  EXPECT_EQ(otGoods, info.DataType);
  EXPECT_EQ(0, info.ObjRef) << "no number";
  EXPECT_EQ(3, info.ServerID);
  EXPECT_EQ(TpmCatalog::StrGUID(), info.Ident);
  // The module name wins over the class id the item already carries, so the identifier changes
  // from the catalogue's to that of the script runner.
  own->SetValue("Module", "programs");
  ReadParamObjectInfo(Context.get(), info, own, false);
  EXPECT_TRUE(plat::AnsiSameText(ablrunner::TpmABLRunner::StrGUID(), info.Ident)) << info.Ident;
}

TEST_F(DialogItemValues, TextsGoThroughTheOwningModule) {
  TXMLNodes* item = AddObjectItem("goods");
  // The catalogue knows this name, so it also supplies an edit text, the one with # in front.
  EXPECT_EQ(2, SetParamItemText(Context.get(), item, "Гайка", true));
  EXPECT_EQ("Гайка", item->GetValue("Value"));
  EXPECT_EQ("#Гайка", item->GetValue("EditVal"));
  EXPECT_TRUE(item->HasFlag(pfNotStored));
  EXPECT_EQ("Гайка", GetParamItemText(Context.get(), item, false));
  EXPECT_EQ("#Гайка", GetParamItemText(Context.get(), item, true));
  // The catalogue has no such object. The text is kept as typed, but the edit text of the previous
  // object has to go, or the two would disagree.
  EXPECT_EQ(2, SetParamItemText(Context.get(), item, "Шайба", true)) << "names no object";
  EXPECT_EQ("Шайба", item->GetValue("Value"));
  EXPECT_EQ("", item->GetValue("EditVal"));
  EXPECT_EQ(0, SetParamItemText(Context.get(), item, "НЕТ", true));
  EXPECT_EQ(1, SetParamItemText(Context.get(), item, "Болт", false));
  EXPECT_EQ("Болт", item->GetValue("Value"));
  EXPECT_EQ(-1, SetParamItemText(Context.get(), nullptr, "Болт", false));

  // A selection takes the place of the single value in the text. Each number becomes the name of
  // its object with its mark kept, so !2 reads "!Гайка" and <12 reads "<Крепёж"; 0 and x name no
  // object and are left out.
  item->SetValue("Selection", "1,!2,<12,0,x");
  EXPECT_EQ("Болт, !Гайка, <Крепёж", GetParamItemText(Context.get(), item, false));

  // This read-only item returns its stored text unchanged, although a data type is set.
  TXMLNodes* yesNo = AddPlainItem("flag", psReadOnly);
  yesNo->SetIntVal("DataType", 13);
  yesNo->SetValue("Value", "как есть");
  EXPECT_EQ("как есть", GetParamItemText(Context.get(), yesNo, false));
}

TEST_F(DialogItemValues, DateItemsWithoutContextTakeTheTextAsADate) {
  TXMLNodes* date = AddPlainItem("date", psDate);
  // No context is passed: the date style alone makes the item parse the text, day first, and keep
  // the whole-number date in ObjRef.
  SetParamItemText(nullptr, date, "15.12.2026", false);
  EXPECT_EQ("15.12.2026", date->GetValue("Value"));
  EXPECT_EQ(qrv::DateToIntDate(plat::EncodeDate(2026, 12, 15)), date->GetIntVal("ObjRef"));
  EXPECT_EQ(0, SetParamItemText(nullptr, date, "", false));
  TXMLNodes* plain = AddPlainItem("plain");
  // The same text in an item without the date style stays plain text.
  EXPECT_EQ(0, SetParamItemText(Context.get(), plain, "15.12.2026", true));
  EXPECT_EQ("15.12.2026", plain->GetValue("Value"));
}

// An entry holds text, check state as да or нет, object reference and selection, one to a line.
// Loading has to accept shorter entries and lines that are no numbers.
TEST_F(DialogItemValues, ScriptEntriesHoldFourLines) {
  TXMLNodes* item = AddPlainItem("Сумма");
  item->SetIntVal("ObjRef", 7);
  item->SetValue("Value", "семь");
  SaveParamValues(Context.get(), &Dialog, "Скрипты\\Отчёт");
  qrv::TRegistryHelper settings;
  ASSERT_TRUE(settings.OpenUserPath(Session.Get(), "Скрипты\\Отчёт"));
  // The selection is empty, so the entry ends with the line break after the 7.
  EXPECT_EQ("семь\r\nнет\r\n7\r\n", settings.ReadString("Сумма"));

  // With two lines, the reference and the selection are not mentioned and keep what the item had:
  // 7 and 3.
  settings.WriteString("Сумма", "12\r\nда");
  item->SetValue("Selection", "3");
  LoadParamValues(Context.get(), &Dialog, "Скрипты\\Отчёт");
  EXPECT_EQ("12", item->GetValue("Value"));
  EXPECT_TRUE(item->GetBoolVal("CheckState"));
  EXPECT_EQ(7, item->GetIntVal("ObjRef"));
  EXPECT_EQ("3", item->GetValue("Selection"));
  // All four lines are present now. The unreadable reference becomes 0 instead of keeping the 7,
  // and the selection also fills the table of multiple values.
  settings.WriteString("Сумма", "1\r\nда\r\nx\r\n5,!6");
  LoadParamValues(Context.get(), &Dialog, "Скрипты\\Отчёт");
  EXPECT_EQ(0, item->GetIntVal("ObjRef"));
  EXPECT_EQ("5,!6", item->GetValue("Selection"));
  EXPECT_TRUE(HasMultiValues(item));
  LoadParamValues(nullptr, &Dialog, "Скрипты\\Отчёт");  // nothing to open: nothing happens
}

TEST_F(DialogItemValues, StoredEntriesAreAppliedOnce) {
  TXMLNodes* item = AddObjectItem("goods");
  qrv::TRegistryHelper settings;
  ASSERT_TRUE(OpenParamSettings(Context.get(), "Отчёт", settings));
  EXPECT_FALSE(RestoreParamItem(settings, item)) << "nothing stored";
  // A restore skips an item marked pfNotStored, so the mark must be off before the entries written
  // next can be applied.
  item->ExcludeFlag(pfNotStored);
  settings.WriteString("goods_text", "Болт");
  settings.WriteString("goods_ref", "1");
  settings.WriteString("goods_sels", "1,!2");
  ASSERT_TRUE(RestoreParamItem(settings, item));
  EXPECT_EQ("Болт", item->GetValue("Value"));
  EXPECT_EQ(1, item->GetIntVal("ObjRef"));
  EXPECT_EQ("1,!2", item->GetValue("Selection"));
  EXPECT_TRUE(HasMultiValues(item));
  // Changed by hand to make a second application visible. The item has been marked by then, so the
  // restore returns false and the new text stays.
  item->SetValue("Value", "другое");
  EXPECT_FALSE(RestoreParamItem(settings, item));
  EXPECT_EQ("другое", item->GetValue("Value"));
}

// Loading a sample puts its values into the items and records in the user's settings those that
// differ from what the items held. An item that already matches gets no entry.
TEST_F(DialogItemValues, SamplesRecordOnlyWhatChanged) {
  TXMLNodes* goods = AddObjectItem("goods");
  TXMLNodes* note = AddPlainItem("note");
  AddPlainItem("");  // no short name: not carried
  goods->SetIntVal("ObjRef", 1);
  goods->SetValue("Value", "Болт");
  goods->SetTag(42);
  note->SetValue("Value", "как было");
  plat::TMemoryStream sample;
  ASSERT_TRUE(WriteParamValuesStream(Context.get(), &Dialog, &sample));

  // Goods now differs from the sample in reference and text, while note still agrees with it. That
  // is why exactly goods_text and goods_ref are recorded, next to the sample's name.
  goods->SetIntVal("ObjRef", 2);
  goods->SetValue("Value", "Гайка");
  Dialog.SetValue("Sample", "Образец");
  // Writing leaves the stream at its end, so it has to be rewound before each reading.
  sample.SetPosition(0);
  ASSERT_TRUE(ReadParamValuesStream(Context.get(), &Dialog, &sample));
  EXPECT_EQ(1, goods->GetIntVal("ObjRef"));
  EXPECT_EQ("Болт", goods->GetValue("Value"));
  qrv::TRegistryHelper settings;
  ASSERT_TRUE(OpenParamSettings(Context.get(), "Отчёт", settings));
  EXPECT_EQ("Образец", settings.ReadString("Sample"));
  EXPECT_EQ("Болт", settings.ReadString("goods_text"));
  EXPECT_EQ("1", settings.ReadString("goods_ref"));
  EXPECT_FALSE(settings.EntryExists("note_text")) << "unchanged";
  EXPECT_FALSE(settings.EntryExists("goods_sels"));
  EXPECT_EQ(3, settings.CountOfEntries()) << "Sample, goods_text and goods_ref";

  // A dialog without a title can still take a sample, as items are matched by short name. The
  // sample has no selection for goods, so the "2" is emptied and not left over.
  TXMLNodes untitled("Dialog");
  TXMLNodes* other = AddParamItemNode(&untitled);
  other->SetValue("ShortName", "goods");
  other->SetValue("Selection", "2");
  sample.SetPosition(0);
  ASSERT_TRUE(ReadParamValuesStream(Context.get(), &untitled, &sample));
  EXPECT_EQ("Болт", other->GetValue("Value"));
  EXPECT_EQ("", other->GetValue("Selection"));
  EXPECT_FALSE(ReadParamValuesStream(Context.get(), nullptr, &sample));
  // A dialog without items has nothing to write, and that is reported as false.
  TXMLNodes empty("Dialog");
  EXPECT_FALSE(WriteParamValuesStream(Context.get(), &empty, &sample));
}

// A value the client changed and a loaded sample reach the user's settings
// as the same entries: numbers as registry integers, a reference too wide
// for one whole as text.
TEST_F(DialogItemValues, AChangeAndASampleWriteTheSameEntries) {
  // The second number is 4294967301. Cut to 32 bits it would become 5, so a narrowing on either
  // path would show in the stored reference.
  for (const plat::Int64 ref : {plat::Int64{7}, (plat::Int64{1} << 32) + 5}) {
    SCOPED_TRACE(ref);
    // Both passes use the same dialog, so the item of the first must be gone before goods is added
    // again.
    ClearParamDialog(&Dialog);
    TXMLNodes* goods = AddObjectItem("goods");
    goods->SetIntVal("ObjRef", ref);
    goods->SetIntVal("CheckState", 1);
    goods->SetValue("Value", "Болт");
    goods->SetValue("EditVal", "болт");
    qrv::TRegistryHelper changed;
    ASSERT_TRUE(OpenParamSettings(Context.get(), "Отчёт", changed));
    StoreParamItem(changed, goods);
    plat::TMemoryStream sample;
    ASSERT_TRUE(WriteParamValuesStream(Context.get(), &Dialog, &sample));

    // The target has another title, so its entries go to another place in the settings than the
    // ones written directly. Its item starts empty, so each value of the sample counts as a change
    // and is recorded.
    TXMLNodes loaded("Dialog");
    loaded.SetValue("Title", "Образец");
    AddParamItemNode(&loaded)->SetValue("ShortName", "goods");
    sample.SetPosition(0);
    ASSERT_TRUE(ReadParamValuesStream(Context.get(), &loaded, &sample));
    qrv::TRegistryHelper fromSample;
    ASSERT_TRUE(OpenParamSettings(Context.get(), "Образец", fromSample));
    for (const char* suffix : {"_text", "_edit", "_check", "_ref"}) {
      SCOPED_TRACE(suffix);
      const TComPtr<qrv::IRegistryEntry> expected = changed.CurrentNode()->EntryByName(AnsiString("goods") + suffix);
      const TComPtr<qrv::IRegistryEntry> written = fromSample.CurrentNode()->EntryByName(AnsiString("goods") + suffix);
      ASSERT_TRUE(expected && written);
      // The type is compared as well as the text, because a number stored as text would read the
      // same.
      EXPECT_EQ(expected->Get_DataType(), written->Get_DataType());
      EXPECT_EQ(expected->Get_AsString(), written->Get_AsString());
    }
    EXPECT_EQ(std::to_string(ref), fromSample.ReadString("goods_ref"));
  }
}

// The module behind a dialog answers which texts to keep.
class TFakeParamExchanger : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamExchanger> {
 public:
  Integer Flags = 0;
  Integer GetPropNodeValues(qrv::IClientSession*, qrv::IXMLNodes* node) override {
    // Written whatever the answer is, so the reference changes to 12 in each case and just the
    // texts depend on the flags.
    node->Set_Value("ObjRef", "12");
    return Flags;
  }
};

TEST_F(DialogItemValues, ExchangerAnswerDecidesWhichTextsAreRefreshed) {
  struct Case {
    Integer Flags;
    const char* Value;
    const char* EditVal;
  };
  // 0x04 asks for new texts, 0x01 keeps Value and 0x02 keeps EditVal. So 0x05 refreshes the edit
  // text alone, 0x06 the value alone, and 0 leaves both old although the reference has changed.
  const Case cases[] = {{0x00, "old", "old"}, {0x04, "Крепёж", "#Крепёж"}, {0x05, "old", "#Крепёж"},
                        {0x06, "Крепёж", "old"}};
  TComPtr<TFakeParamExchanger> exchanger(plat::Construct<TFakeParamExchanger>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flags);
    TXMLNodes* item = AddObjectItem("goods");
    item->SetValue("Value", "old");
    item->SetValue("EditVal", "old");
    exchanger->Flags = c.Flags;
    RefreshParamFromExchanger(Context.get(), exchanger.Get(), item);
    EXPECT_EQ(12, item->GetIntVal("ObjRef"));
    EXPECT_EQ(c.Value, item->GetValue("Value"));
    EXPECT_EQ(c.EditVal, item->GetValue("EditVal"));
  }
}

// Sends a password item down each way values are kept: multiple values, script entries, a sample
// and the history. Afterwards it searches the bytes that were written.
TEST_F(DialogItemValues, PasswordValuesNeverReachStorage) {
  const AnsiString secret = "Qz7-secret-value";
  TXMLNodes* password = AddPlainItem("pwd", psPassword);
  password->SetValue("Value", secret);
  password->SetValue("EditVal", secret);
  password->SetValue("Selection", "947113,947114");
  SetParamSelection(password, "947113,947114");
  StoreMultiValuesText(Context.get(), password);
  SaveParamValues(Context.get(), &Dialog, "Скрипты");
  plat::TMemoryStream sample;
  ASSERT_TRUE(WriteParamValuesStream(Context.get(), &Dialog, &sample));
  sample.SetPosition(0);
  ASSERT_TRUE(ReadParamValuesStream(Context.get(), &Dialog, &sample));
  // Sets the mark that FixHistory leaves on a dialog, before the state is recorded.
  Dialog.SetBoolVal("fix", true);
  RecordParamHistory(&Dialog);
  // A different text, so that stepping back would visibly bring the password back if the history
  // held it.
  password->SetValue("Value", "later");
  MoveParamHistory(&Dialog, -1);
  EXPECT_EQ("", GetParamItem(&Dialog, 0)->GetValue("Value")) << "history restores no password";
  // Fetched again from the dialog, so that the lines below do not depend on the pointer taken
  // before the move through the history.
  password = GetParamItem(&Dialog, 0);

  // Built with an explicit length, because binary data may contain zero bytes and a search must
  // not stop at the first one.
  const AnsiString sampleBytes(static_cast<const char*>(sample.Memory()), static_cast<size_t>(sample.Size()));
  EXPECT_EQ(AnsiString::npos, sampleBytes.find(secret));
  TXMLNodes* history = Dialog.NodeByName("History");
  for (Integer i = 0; i < history->NodeCount(); ++i) {
    plat::TMemoryStream* data = history->GetNode(i)->GetData();
    const AnsiString bytes(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
    EXPECT_EQ(AnsiString::npos, bytes.find(secret)) << i;
  }
  qrv::TRegistryHelper settings;
  ASSERT_TRUE(OpenParamSettings(Context.get(), "Отчёт", settings));
  settings.WriteString("pwd_text", "stored");  // even a value found stored is not applied
  // With the mark off, the restore cannot be refused for that reason; what stops it is the
  // password style.
  password->ExcludeFlag(pfNotStored);
  EXPECT_FALSE(RestoreParamItem(settings, password));
  EXPECT_EQ("", password->GetValue("Value"));
  StopModules();  // the registries write their tables through
  EXPECT_FALSE(StoredAnywhere(secret));
  // The selection is searched for too, since the numbers chosen in a password item are kept out of
  // storage like its text.
  EXPECT_FALSE(StoredAnywhere("947113"));
}

}  // namespace
