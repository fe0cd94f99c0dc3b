// Classifier items as other modules see them: names, value lists, parents,
// ranges, options, typed names, the selection dialog and IClassification,
// with a session's filters, the actual flag and the items' user flags.
#include "CodeBookFixture.h"

#include "AnsiStrings.h"
#include "CodeBookX.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"
#include "RecordManager.h"
#include "UText.h"

namespace {

using namespace codebooktest;

// The tests ask the module about classifier items through its object interface, IClassification
// and the record manager's callbacks, and compare the answers with a small filled set of codes and
// keys. Registry settings are written first, then StartFilled starts the module and fills the
// tables, and after that sessions and their contexts come into play. Coded classifiers such as
// KESR answer with codes, while Positions answers with record keys. Filters and the actual flag
// belong to a session's context, but the user flags set through the module are seen by both
// sessions.
class ClsObjectsTest : public TCodeBookFixture {
 protected:
  void SetUp() override {
    TCodeBookFixture::SetUp();
    Admin = NewSession("admin");
    Admin->Admin = true;
    Plain = NewSession("petrov");
  }
  // Kept apart from SetUp so that a test can first write classifier settings to the registry,
  // which has to happen before the module starts.
  void StartFilled() {
    Start();
    Fill(otKESR, Expenses);
    // 01.00.00.000 with 01.01.00.000 below it, and 02.00.00.000.
    Fill(otPositions, {{1, 10000000, "Бухгалтер"}, {2, 10100000, "Главный бухгалтер"}, {3, 20000000, "Кассир"}});
  }
  // The value list's entries, "value text" joined by "|".
  AnsiString Values(Integer objType, qrv::IClientSession* session, std::initializer_list<Integer> present = {}) {
    TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
    for (Integer value : present) list->AddObjRef("есть", value);
    if (!Itf()->GetObjectValues(session, objType, list.Get(), 0, 0)) return "<none>";
    AnsiString text;
    for (Integer i = 0; i < list->Get_Count(); ++i)
      text += (i ? "|" : "") + std::to_string(list->Get_ObjRef(i)) + " " + list->Get_Item(i);
    return text;
  }
  NativeInt Typed(qrv::IClientSession* session, Integer objType, const AnsiString& text, qrv::TXMLNodes* values) {
    // Without a values node the interface gets null, so it has nowhere to put a question or a list
    // of matches.
    TComPtr<qrv::IXMLNodes> node = values ? qrv::NodeInterface(values) : nullptr;
    return Itf()->SetObjectName(session, objType, 0, text, node.Get());
  }
  TComPtr<TSession> Admin;
  TComPtr<TSession> Plain;
};

TEST_F(ClsObjectsTest, NamesOfClassifiersAndItems) {
  StartFilled();
  // Code 130000 has no item, yet its code text is still made and just the name is empty. Zero and
  // 2^40, which does not fit in 32 bits, give an empty text. The display code cuts 111010 into its
  // levels 1, 1, 10, 1 and 0.
  struct Case {
    Integer ObjType;
    NativeInt ObjID;
    Integer Kind;
    const char* Text;
  } const cases[] = {
      {qrv::otClassifier, otKESR, 2, "КЭСР"},
      {qrv::otClassifier, 0, 2, ""},
      {qrv::otClassifier, 99, 2, ""},
      {otKESR, 111010, codebook::tkName, "Премии"},
      {otKESR, 111010, codebook::tkDescribed, "(111010) Премии"},
      {otKESR, 111010, codebook::tkDisplayCode, "1.1.10.1.0"},
      {otKESR, 130000, codebook::tkCode, "130000"},
      {otKESR, 130000, codebook::tkDescribed, "(130000) "},
      {otKESR, 0, codebook::tkCode, ""},
      {otKESR, NativeInt(1) << 40, codebook::tkCode, ""},
      {otPositions, 2, codebook::tkName, "Главный бухгалтер"},
      {otPositions, 9, codebook::tkName, ""},
      {4242, 1, codebook::tkName, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.ObjType, c.ObjID, c.Kind), c.Text) << c.ObjType << " " << c.ObjID;
}

TEST_F(ClsObjectsTest, ValueListsLeaveOutHiddenAndFilteredItemsAndListEachValueOnce) {
  Classifier("Скрытый", [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Номер", 3);
    h.WriteBoolean("Скрытый", true);
  });
  StartFilled();
  const AnsiString classifiers = Values(qrv::otClassifier, nullptr);
  EXPECT_NE(classifiers.find("2450 КЭСР"), AnsiString::npos);
  EXPECT_EQ(classifiers.find("Скрытый"), AnsiString::npos);
  EXPECT_EQ(Values(otKESR, Admin.Get()),
            "111010 (111010) Премии|111020 (111020) Надбавки|120000 (120000) Приобретение|200000 (200000) Поступления")
      << "the leaves";
  // 111020 keeps its place and the caller's text "есть", and the other leaves are added after it.
  EXPECT_EQ(Values(otKESR, Admin.Get(), {111020}), "111020 есть|111010 (111010) Премии|120000 (120000) Приобретение|"
                                                   "200000 (200000) Поступления");
  // The flag is set through the module, not a session, so 120000 leaves the lists of both Admin
  // and Plain.
  Module->SetClsUserInfo(otKESR, 120000, codebook::cuiNotActual);
  codebook::TClassifiersContext* context = Module->GetContext(Admin.Get());
  // The filter covers the whole branch, 110000 to 119999, so Admin also loses 200000 while Plain
  // still sees it.
  context->AppendFilter(Levels(otKESR).get(), 110000);
  EXPECT_EQ(Values(otKESR, Admin.Get()), "111010 (111010) Премии|111020 (111020) Надбавки");
  EXPECT_EQ(Values(otKESR, Plain.Get()), "111010 (111010) Премии|111020 (111020) Надбавки|200000 (200000) Поступления")
      << "another session has no filter; the hidden item stays out";
  // The value is the key and the bracketed code is padded to nine digits: key 2 has code 10100000,
  // shown as 010100000. Item 1 is left out because item 2 lies below it.
  EXPECT_EQ(Values(otPositions, Admin.Get()), "2 (010100000) Главный бухгалтер|3 (020000000) Кассир")
      << "keys of a key classifier";
  EXPECT_EQ(Values(4242, Admin.Get()), "<none>");
}

TEST_F(ClsObjectsTest, AnAggregatedClassifierListsEveryLevel) {
  Classifier("КЭСР", [](qrv::TRegistryHelper& h) { h.WriteBoolean("Укрупненный", true); });
  StartFilled();
  // 25 is 16 for "100000 (100000) ", 7 for the name and 2 for "|1", one char for each letter. The
  // last two show that another entry starting with 1 follows the top item.
  EXPECT_EQ(Values(otKESR, nullptr).substr(0, 25), "100000 (100000) Расходы|1");
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  ASSERT_TRUE(Itf()->GetObjectValues(nullptr, otKESR, list.Get(), 0, 0));
  // The plain classifier lists four leaves from the same rows; here the upper levels are listed
  // too.
  EXPECT_EQ(list->Get_Count(), 7);
}

TEST_F(ClsObjectsTest, ParentsRangesAndOptions) {
  Classifier("КФСР", [](qrv::TRegistryHelper& h) { h.WriteString("Используемые буквы", "АБ"); });
  StartFilled();
  // Level -1 asks for the nearest parent, and other levels count from 0 at the top: for 111010
  // level 0 is 100000 and level 1 is 110000. A level at or below the item's own gives the item
  // itself. A top item, code 0, a code with no relatives and an unknown type all give 0.
  struct Case {
    Integer ObjType;
    NativeInt ObjID;
    Integer Level;
    NativeInt Parent;
  } const parents[] = {
      {otKESR, 111010, -1, 111000}, {otKESR, 111010, 1, 110000}, {otKESR, 111010, 0, 100000},
      {otKESR, 111010, 3, 111010},  {otKESR, 111010, 7, 111010}, {otKESR, 110000, -1, 100000},
      {otKESR, 100000, -1, 0},      {otKESR, 0, -1, 0},          {otKESR, 999999, -1, 0},
      {otPositions, 2, -1, 1},      {otPositions, 1, -1, 0},     {4242, 111010, -1, 0},
  };
  for (const Case& c : parents)
    EXPECT_EQ(Itf()->GetObjectParent(c.ObjType, c.ObjID, c.Level), c.Parent) << c.ObjID << " level " << c.Level;

  // The climb of the dated values finds the parents the level view finds,
  // also past missing levels and after the table changed.
  TClsLevelsRef levels = Levels(otKESR);
  // Codes without an item, such as 120010 and 300000, are compared as well, because a climb can
  // start from a code the table lacks.
  auto sameParents = [&] {
    qrv::TDataReadHold read(levels->Table());
    for (Integer code : {111010, 111000, 110000, 100000, 120010, 130010, 130000, 300000, 200000})
      EXPECT_EQ(levels->ParentKey(code), levels->ParentOfKey(code, true)) << code;
  };
  sameParents();
  {
    // The block ends both holds before sameParents takes its own read hold again.
    qrv::TDataReadHold read(levels->Table());
    // The next level up would be 130000, which has no item yet, so the climb goes on to 100000.
    EXPECT_EQ(levels->ParentKey(130010), 100000);
    qrv::TDataWriteHold write(levels->Table());
    void* row = levels->Table()->CreateRecord();
    levels->CodeField()->SetAsInteger(row, 130000);
    levels->NameField()->SetAsString(row, "Новая");
    ASSERT_TRUE(levels->Table()->InsertRecord(row));
    EXPECT_EQ(levels->ParentKey(130010), 130000) << "the new item is found at once";
  }
  sameParents();

  // The last value of a branch fills the free lower digits with nines: 110000 gives 119999. 111011
  // has no free digit left and is its own last value.
  EXPECT_EQ(Itf()->LastObjectValue(otKESR, 110000), 119999);
  EXPECT_EQ(Itf()->LastObjectValue(otKESR, 111010), 111019) << "its last level is free";
  EXPECT_EQ(Itf()->LastObjectValue(otKESR, 111011), 111011);
  EXPECT_EQ(Itf()->LastObjectValue(4242, 77), 77) << "an unknown type gives the value back";
  qrv::IClassification* classification = Module;
  // IClassification takes the value first and the type second, the reverse of LastObjectValue
  // above. Both are integers, so swapped arguments would still compile.
  EXPECT_EQ(classification->GetLastObjectValue(100000, otKESR), 199999);
  EXPECT_EQ(classification->GetLastObjectValue(5, 4242), 5);
  EXPECT_EQ(classification->GetObjTypeByName("ТипСредств"), otMediaTypes);

  // As sums of bits, 769 is 512 + 256 + 1, 897 adds 128 to that, and 901 adds 128 and 4. An
  // unknown type has no bits set.
  EXPECT_EQ(Itf()->GetObjectOptions(otPositions), 769);
  EXPECT_EQ(Itf()->GetObjectOptions(otKFSR), 897);
  EXPECT_EQ(Itf()->GetObjectOptions(otKESR), 901);
  EXPECT_EQ(Itf()->GetObjectOptions(4242), 0);
}

TEST_F(ClsObjectsTest, FiltersAndTheActualFlag) {
  StartFilled();
  codebook::TClassifiersContext* context = Module->GetContext(Admin.Get());
  TClsLevelsRef levels = Levels(otKESR);
  Module->SetClsUserInfo(otKESR, 200000, codebook::cuiNotActual);
  EXPECT_TRUE(context->IsActual(otKESR)) << "actual items only, at first";
  EXPECT_FALSE(context->IsFiltered(otKESR));
  // IsFiltered is false here, yet the code is refused: the actual flag hides items without
  // counting as a filter.
  EXPECT_FALSE(context->CheckFilterCode(otKESR, 200000)) << "hidden while only actual items show";
  EXPECT_TRUE(context->CheckFilterCode(otKESR, 111010));
  context->SetActual(otKESR, false);
  EXPECT_TRUE(context->CheckFilterCode(otKESR, 200000)) << "the marker alone lets every item pass";
  EXPECT_FALSE(context->IsFiltered(otKESR));

  // The repeated filter and the one for code 0 do not widen the result. What passes is 100000 to
  // 199999, so both neighbours, 99999 and 200000, are refused.
  context->AppendFilter(levels.get(), 100000);
  context->AppendFilter(levels.get(), 100000);
  context->AppendFilter(levels.get(), 0);
  struct Case {
    Integer Code;
    bool Passes;
  } const oneRange[] = {{100000, true}, {199999, true}, {200000, false}, {99999, false}};
  for (const Case& c : oneRange) EXPECT_EQ(context->CheckFilterCode(otKESR, c.Code), c.Passes) << c.Code;
  // Drops the code ranges but not the choice to show items that are not actual, which was made by
  // SetActual.
  context->ResetFilters(otKESR);
  EXPECT_FALSE(context->IsFiltered(otKESR));
  EXPECT_FALSE(context->IsActual(otKESR)) << "the marker stays";

  // Filters [100, 199] and [300, 300] of a three-digit classifier.
  TClsLevelsRef kvr = Levels(2500);
  context = Module->GetContext(Plain.Get());
  context->SetActual(2500, false);
  context->AppendFilter(kvr.get(), 100);
  context->AppendFilter(kvr.get(), 300);
  // A code passes if it lies in either range, while 200 in the gap between them is refused. The
  // codes are asked out of order, so an answer must not depend on the one before.
  EXPECT_TRUE(context->CheckFilterCode(2500, 300));
  EXPECT_FALSE(context->CheckFilterCode(2500, 200));
  EXPECT_TRUE(context->CheckFilterCode(2500, 100));
  EXPECT_TRUE(context->IsFiltered(2500));
  EXPECT_FALSE(context->IsFiltered(otKESR)) << "per classifier";
  // Switching the actual flag back on keeps the ranges, so the two settings are independent.
  context->SetActual(2500, true);
  EXPECT_TRUE(context->IsActual(2500));
  EXPECT_TRUE(context->IsFiltered(2500));
}

// The grid shows actual items only unless the session asks for all, and
// the items of its code filters; children of a rejected item move up.
TEST_F(ClsObjectsTest, TheGridFollowsTheActualFlagAndTheFilters) {
  StartFilled();
  Module->SetClsUserInfo(otKESR, 100000, codebook::cuiNotActual);
  Module->SetClsUserInfo(otKESR, 200000, codebook::cuiNotActual);
  codebook::TClassifiersContext* context = Module->GetContext(Admin.Get());
  auto keys = [&](Integer section) {
    // The grid request comes first, then the image is looked up by the same context, type and
    // section. Each call below uses a section of its own, apart from those asked for under earlier
    // settings.
    std::unique_ptr<qrv::TXMLNodes> answer = Grid(Admin.Get(), otKESR, section, *Records(0, 0));
    qrv::TBookImage* image = nullptr;
    EXPECT_TRUE(answer && Module->BookManager()->CheckImage(context, otKESR, section, image));
    AnsiString text;
    // A failed EXPECT does not stop the lambda, so the null check keeps a missing image from being
    // read and gives an empty text instead.
    for (Integer i = 0; image && i < image->VisibleCount(); ++i)
      text += (i ? "," : "") + std::to_string(image->GetKeyOfIndex(i));
    return text;
  };
  // Both top items are hidden. Key 1 is replaced by its children 2 and 6, while key 7 has none to
  // move up.
  EXPECT_EQ(keys(1), "2,6") << "the children of the hidden top item";
  context->SetActual(otKESR, false);
  // With hidden items shown again the two top rows are back, and their children stay folded below
  // them.
  EXPECT_EQ(keys(2), "1,7");
  context->AppendFilter(Levels(otKESR).get(), 110000);
  // The filter cuts off key 1 above the branch and key 7 beside it, leaving key 2 as the single
  // top row, opened to show key 3.
  EXPECT_EQ(keys(3), "2,3") << "the one top row shows its children at once";
  EXPECT_EQ(Module->RecordManager()->OnGetDataMan(context, otKESR), Levels(otKESR)->Table());
  EXPECT_EQ(Module->RecordManager()->OnGetLevels(context, otKESR), Levels(otKESR).get());
  EXPECT_EQ(Module->RecordManager()->OnGetDataMan(context, 4242), nullptr);
  qrv::TText4k storage;
  // The text works on the storage buffer, which is declared first and so outlives it.
  qrv::TText table(storage);
  // Lower case on purpose: the table is found with letter case ignored.
  table.Assign("kesr");
  EXPECT_EQ(Module->OnFindDataMan(Module, table), Levels(otKESR)->Table());
  table.Assign("Nope");
  EXPECT_EQ(Module->OnFindDataMan(Module, table), nullptr);
}

TEST_F(ClsObjectsTest, UserFlagsRowsExistOnlyWhileNotZero) {
  StartFilled();
  auto rows = [this] { return Scalar(System.get(), "select count(*) from ClsUserInfo"); };
  Module->SetClsUserInfo(otKESR, 111010, 1);
  EXPECT_EQ(Module->GetClsUserInfo(otKESR, 111010), 1);
  EXPECT_EQ(rows(), "1");
  // The second write changes the existing row, so the stored value goes from 1 to 3.
  Module->SetClsUserInfo(otKESR, 111010, 3);
  EXPECT_EQ(Scalar(System.get(), "select Options from ClsUserInfo"), "3");
  Module->SetClsUserInfo(otKESR, 0, 1);
  EXPECT_EQ(rows(), "1") << "code 0 never makes a row";
  Module->SetClsUserInfo(otKESR, 111010, 0);
  EXPECT_EQ(rows(), "0");
  // A missing row reads as 0, so deleting the row and storing 0 mean the same to a caller.
  EXPECT_EQ(Module->GetClsUserInfo(otKESR, 111010), 0);
  // 70000 is above 65535, the highest value 16 bits can hold.
  Module->SetClsUserInfo(70000, 1, 1);
  EXPECT_EQ(rows(), "0") << "a type a 16-bit column cannot hold";
}

TEST_F(ClsObjectsTest, TypedNamesBecomeValues) {
  Classifier("КФСР", [](qrv::TRegistryHelper& h) { h.WriteString("Используемые буквы", "АБ"); });
  StartFilled();
  // The last argument sets StrCode, so the lettered text 'АБ' stands for code 101. Typing "аб"
  // finds it and gives that code.
  Fill(otKFSR, {{1, 101, "Первый", "StrCode='АБ'"}});
  Fill(otMediaTypes, {{1, 1000, "Наличные"}});
  Module->SetClsUserInfo(otKESR, 120000, codebook::cuiNotActual);
  // Without a session the text is just turned into a code, and a failure gives -1. With one, KESR
  // accepts even the unknown code 999, while the strict classifiers refuse unknown numbers. When
  // nothing fits, the result is -1 and the node's content becomes a question about adding the
  // item. A hidden item counts as not found, so its name leads to that question too.
  struct Case {
    const char* Name;
    bool Session;
    Integer ObjType;
    const char* Text;
    NativeInt Value;
    const char* Content;  // the node's content afterwards
  } const cases[] = {
      {"code without session", false, otKESR, "111010", 111010, ""},
      {"no number without session", false, otKESR, "abc", -1, ""},
      {"letters without session", false, otKFSR, "аб", 101, ""},
      {"code", true, otKESR, "111020", 111020, ""},
      {"unknown code", true, otKESR, "999", 999, ""},
      {"name", true, otKESR, "премии", 111010, ""},
      {"one part", true, otKESR, "Надб", 111020, ""},
      {"several parts", true, otKESR, "пла", 110000, ""},
      {"hidden name", true, otKESR, "Приобретение", -1,
       "Вы действительно хотите добавить новый классификатор: \"Приобретение\"?"},
      {"nothing", true, otKESR, "Нет такого", -1, "Вы действительно хотите добавить новый классификатор: \"Нет такого\"?"},
      {"strict code", true, otMediaTypes, "1000", 1000, ""},
      {"strict unknown code", true, otMediaTypes, "999", -1,
       "Вы действительно хотите добавить новый классификатор: \"999\"?"},
      {"strict key", true, otPositions, "5", -1, "Вы действительно хотите добавить новый классификатор: \"5\"?"},
      {"empty", true, otKESR, "", -1, ""},
      {"unknown type", true, 4242, "1", -1, ""},
  };
  for (const Case& c : cases) {
    // A fresh node for each case, because its content and count are checked afterwards and must
    // not carry over.
    qrv::TXMLNodes values("Values");
    EXPECT_EQ(Typed(c.Session ? Admin.Get() : nullptr, c.ObjType, c.Text, &values), c.Value) << c.Name;
    EXPECT_EQ(values.Content(), c.Content) << c.Name;
    EXPECT_EQ(values.Count(), 0) << c.Name;
  }
  // A list of correspondences keeps the matches for the caller to choose.
  qrv::TXMLNodes values("Values");
  // "бухгалтер" is also part of "Главный бухгалтер", but a match of the whole name wins and leaves
  // no list in the node.
  EXPECT_EQ(Typed(Admin.Get(), otPositions, "бухгалтер", &values), 1) << "the name itself";
  EXPECT_EQ(Typed(Admin.Get(), otPositions, "бух", &values), -1);
  // Both names contain "бух", so nothing is chosen and the node maps each name to its key.
  EXPECT_EQ(values.Count(), 2);
  EXPECT_EQ(values.GetValue("Бухгалтер"), "1");
  EXPECT_EQ(values.GetValue("Главный бухгалтер"), "2");
  qrv::TXMLNodes tagged("Values");
  tagged.SetTag(1);
  EXPECT_EQ(Typed(Admin.Get(), otPositions, "бух", &tagged), -1);
  EXPECT_EQ(tagged.Count(), 0) << "a tagged node takes no list";
}

TEST_F(ClsObjectsTest, ATypedNameAddsAKeyItemForUsersWithTheRight) {
  // Has to be written before StartFilled, as the module starts there. It sets up the read-only
  // refusal below.
  Classifier("Должности", [](qrv::TRegistryHelper& h) { h.WriteBoolean("Только чтение", true); },
             qrv::ISystemRegistry::IID);
  StartFilled();
  EXPECT_EQ(Typed(Plain.Get(), otKESR, "Новая статья", nullptr), -1) << "a coded classifier adds nothing";
  EXPECT_EQ(Typed(Plain.Get(), otPositions, "Водитель", nullptr), -1) << "no rights";
  // Rights are raised one step at a time, so each refusal has a single cause: first missing
  // rights, then the read-only setting, which the superuser mark lifts.
  Plain->DefaultRights = 1;
  EXPECT_EQ(Typed(Plain.Get(), otPositions, "Водитель", nullptr), -1) << "read-only: superusers only";
  Plain->Super = true;
  // With a null node there is nowhere to put a question, so the item is added at once. Keys 1 to 3
  // are taken, so the new key must be higher.
  const NativeInt made = Typed(Plain.Get(), otPositions, "Водитель", nullptr);
  EXPECT_GT(made, 3);
  // The name is read through the module and then by SQL, showing that the new item reached both
  // the loaded table and the database.
  EXPECT_EQ(Name(otPositions, made, codebook::tkName), "Водитель");
  EXPECT_EQ(Scalar(System.get(), "select NAME from Positions where ID = " + std::to_string(made)), "Водитель");
}

TEST_F(ClsObjectsTest, TheSelectionDialogAndItsParameters) {
  StartFilled();
  auto params = [this](qrv::IClientSession* session, const AnsiString& request) {
    TRequestPtr reply = Run(Itf(), session, "GetDialogParams", request);
    qrv::TXMLNodes* result = reply->NodeByName("Result", false);
    return result ? result->GetValue("FieldName") + " " + result->GetValue("ID") + " " + result->GetValue("Rights")
                  : AnsiString("<none>");
  };
  TRequestPtr reply = Run(Itf(), Admin.Get(), "GetDialogParams", "ObjType=2450,ObjRef=111010");
  qrv::TXMLNodes* result = reply->NodeByName("Result", false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetValue("CLSID"), "{37912C20-59B2-415F-8F59-DE7F85AABB00}");
  EXPECT_EQ(result->GetValue("Title"), "Экономическая классификация расходов");
  EXPECT_EQ(result->GetValue("DlgType"), "tree");
  // ObjRef is a code here, but the ID in the answer is the record key: 111010 is record 4.
  // Positions are referred to by key, so there 2 stays 2.
  EXPECT_EQ(params(Admin.Get(), "ObjType=2450,ObjRef=111010"), "Code 4 -1");
  EXPECT_EQ(params(Admin.Get(), "ObjType=2450,ObjRef=130000"), "Code 0 -1") << "no item of that code";
  EXPECT_EQ(params(Admin.Get(), "ObjType=2799,ObjRef=2"), "ID 2 -1");
  Plain->DefaultRights = 5;
  EXPECT_EQ(params(Plain.Get(), "ObjType=2799,ObjRef=2"), "ID 2 5");
  EXPECT_EQ(params(Admin.Get(), "ObjType=4242"), "<none>");

  AnsiString asked;
  // Stands in for the client's dialog: it notes what was asked and answers with another code,
  // which SelectClsValue must put into the caller's variable.
  Plain->OnClientRequest = [&](qrv::IXMLRequest* request) {
    asked = request->Get_Token() + "?" + request->Get_Param("ObjType") + "," + request->Get_Param("Module") + "," +
            request->Get_Param("ObjRef");
    TComPtr<qrv::IXMLNodes> result = request->ItemByName("Result", -1);
    result->Set_Value("Result", "1");
    result->Set_Value("ObjRef", "111020");
    return true;
  };
  Integer value = 111010;
  EXPECT_TRUE(Module->SelectClsValue(value, otKESR, Plain.Get()));
  EXPECT_EQ(value, 111020);
  EXPECT_EQ(asked, "SelectObject?2450,codebook,111010");
  Plain->OnClientRequest = nullptr;
  // The variable is both input and output. With no answer it is set to 0, so a caller that needs
  // the old value must keep its own copy.
  EXPECT_FALSE(Module->SelectClsValue(value, otKESR, Plain.Get()));
  EXPECT_EQ(value, 0) << "no answer";
}

}  // namespace
