// The object protocol of subdivisions as other modules and the framework
// ask it: texts by flags, the value lists of pickers under the session's
// organisation, parents, last values, options, the table lookup, typed
// texts turned back into subdivisions and the check of other objects'
// changes.
#include "DepartsFixture.h"

#include "StringsX.h"
#include "UText.h"

namespace {

using namespace departstest;

// The history entry made in SetUp starts on this day. A lookup that carries it can therefore give
// "Бухгалтерия-3" for record 3, while date 0 still gives the older names.
constexpr Integer NameDay = 45000;

// 1 Главная (organisation 40)
//   2 Бухгалтерия 1.01 (short БУХ, the parent's name in brackets)
//   3 Бухгалтерия-2 1.02 (a full name; renamed from NameDay on; bank 41)
//   4 Склад 1.03 (hidden)
//     5 Склад-А 1.03.01 (offered in pickers)
//   6 Отдел 1.04
// 9 Филиал 2 (organisation 41)
//   10 Цех 2.01
const std::initializer_list<TRow> ObjectTree = {
    {.ID = 1, .Code = Code(1), .NameRef = 40},
    {.ID = 2, .Code = Code(1, 1), .Name = "Бухгалтерия", .Options = 2, .ShortName = "БУХ"},
    {.ID = 3, .Code = Code(1, 2), .Name = "Бухгалтерия-2", .FullName = "Вторая бухгалтерия"},
    {.ID = 4, .Code = Code(1, 3), .Name = "Склад", .Options = 1},
    {.ID = 5, .Code = Code(1, 3, 1), .Name = "Склад-А", .Options = 8},
    {.ID = 6, .Code = Code(1, 4), .Name = "Отдел"},
    {.ID = 9, .Code = Code(2), .NameRef = 41},
    {.ID = 10, .Code = Code(2, 1), .Name = "Цех"},
};

// Holds the tree, two parameter columns and one session, shared by the tests of the object
// protocol. Keys come in two kinds: type 2790 takes a record ID, while 2773 takes a code packed
// two digits per part, so Code(1, 3, 1) is 103010000 and reads 1.03.01.00.00.
class DepartsObjectsTest : public DepartsFixture {
 protected:
  void SetUp() override {
    DepartsFixture::SetUp();
    // Records 1 and 9 carry no name of their own, only a NameRef, so their texts come from this
    // list. 42 names no record yet; it is the replacement key in the last test.
    Organizations = UseOrganizations({{40, "Главная"}, {41, "Филиал"}, {42, "Филиал-2"}});
    AddParamColumn(510, "INN", 9, 0);
    // The column's type is an object type, which is what lets ValidateObject find organisations
    // stored in it.
    AddParamColumn(511, "Банк", otOrganization, 0);
    Load(ObjectTree);
    AddHistory(3, NameDay, "Бухгалтерия-3");
    Strings = Bind<qrv::IStringManager>();
    // The column stores the key that the string manager returns, not the digits themselves. Typing
    // the digits must lead back through that key to record 6.
    System->ExecQuickQuery("update Departaments set INN = " + std::to_string(Strings->AddStr032("7701234567")) +
                           " where ID = 6");
    System->ExecQuickQuery("update Departaments set Bank = 41 where ID = 3");
    // The two updates went straight to the database, so the module has to read its table again
    // before the tests ask it anything.
    Module->ReopenData();
    Clerk = NewDepSession("clerk");
  }
  // The string manager is released before the base teardown, in the reverse order of SetUp.
  void TearDown() override {
    Strings.Reset();
    DepartsFixture::TearDown();
  }
  static constexpr Integer otOrganization = 2310;
  // The values a picker offers, as "text=value" lines.
  std::vector<AnsiString> Values(Integer objType, Integer org) {
    // The organisation is given as a subdivision code, and 0 lifts the restriction. It stays set
    // on the session after the call.
    Clerk->OrgTypeCls = org;
    TComPtr<qrv::TAnsiStringsAdapter> list(plat::Construct<qrv::TAnsiStringsAdapter>());
    EXPECT_TRUE(Module->GetObjectValues(Clerk.Get(), objType, list.Get(), 0, 0));
    std::vector<AnsiString> lines;
    // The lines keep the module's order, so the tests compare the sequence as well as the content.
    for (Integer i = 0; i < list->Get_Count(); ++i)
      lines.push_back(list->Get_Item(i) + "=" + std::to_string(list->Get_ObjRef(i)));
    return lines;
  }
  // A typed text: the object it gives and the candidates offered.
  AnsiString FromText(Integer objType, const AnsiString& text, Integer tag = 0) {
    qrv::TXMLNodes values("Values");
    // A tag other than 0 marks the node as already in use, and the module then offers no
    // candidates in it.
    values.SetTag(tag);
    // The result is the key of the one subdivision found, or -1 when there is none or when several
    // fit. In the second case the candidates are left in the node.
    const plat::NativeInt found =
        Module->SetObjectName(Clerk.Get(), objType, 0, text, qrv::NodeInterface(&values).Get());
    AnsiString reply = std::to_string(found);
    for (Integer i = 0; i < values.Count(); ++i)
      reply += "|" + values.Strings(i) + "=" + std::to_string(values.GetObjectValue(i));
    return reply;
  }
  TComPtr<TOrganizations> Organizations;
  TComPtr<qrv::IStringManager> Strings;
  TComPtr<TDepSession> Clerk;
};

TEST_F(DepartsObjectsTest, TextsByFlags) {
  // The same flag may give different texts for the two key kinds. With 2, code 1.01 gets its code
  // added in round brackets, while ID 2 gets its path from the root. A code without a subdivision,
  // such as 1.05, still has a text: the code itself.
  struct Case {
    Integer ObjType, Key, Flags, Date;
    const char* Plain;  // "Всегда как текст" off
    const char* AsText; // and on
  } cases[] = {
      {2773, Code(1, 1), 0, 0, "Бухгалтерия [Главная]", "Бухгалтерия [Главная]"},
      {2773, Code(1, 2), 0, 0, "Вторая бухгалтерия", "Вторая бухгалтерия"},
      {2773, Code(1, 1), 1, 0, "БУХ", "БУХ"},
      {2773, Code(1, 2), 1, NameDay, "1.02.00.00.00", "Бухгалтерия-3"},
      {2773, Code(1, 3, 1, 7), 1, 0, "1.03.01.07.00", "1.03.01.07.00"},
      {2773, Code(1, 1), 2, 0, "Бухгалтерия [Главная] (1.01.00.00.00)", "Бухгалтерия [Главная] (1.01.00.00.00)"},
      {2773, Code(1, 5), 2, 0, "1.05.00.00.00", "1.05.00.00.00"},
      {2773, Code(1, 2), 3, NameDay, "102000000", "Бухгалтерия-2"},
      {2773, Code(1, 1), 4, 0, "1.01.00.00.00", "1.01.00.00.00"},
      {2773, Code(1, 2), 5, NameDay, "Бухгалтерия-3", "Бухгалтерия-3"},
      {2773, Code(1, 5), 5, 0, "1.05.00.00.00", "1.05.00.00.00"},
      {2773, 0, 0, 0, "", ""},
      {2790, 2, 0, 0, "Бухгалтерия [Главная]", "Бухгалтерия [Главная]"},
      {2790, 2, 1, 0, "БУХ", "БУХ"},
      {2790, 3, 1, NameDay, "Бухгалтерия-3", "Бухгалтерия-3"},
      {2790, 2, 2, 0, "Главная\\Бухгалтерия [Главная]", "Главная\\Бухгалтерия [Главная]"},
      {2790, 3, 3, NameDay, "Бухгалтерия-3", "Бухгалтерия-3"},
      {2790, 3, 4, 0, "1.02.00.00.00", "1.02.00.00.00"},
      {2790, 2, 7, 0, "Бухгалтерия", "Бухгалтерия"},
  };
  // Only two rows differ between the passes, both for code 1.02. With flag 1 it has no short name
  // to show, so it gives its code when the setting is off and the name of that day when it is on.
  for (const bool asText : {false, true}) {
    // The setting is written before the restart so that the module opened afterwards works by it.
    Settings([&](qrv::TRegistryHelper& h) { h.WriteBoolean("Всегда как текст", asText); });
    Restart();
    Open();
    for (const Case& c : cases)
      EXPECT_EQ(Module->GetObjectName(Clerk.Get(), c.ObjType, c.Key, c.Flags, c.Date), asText ? c.AsText : c.Plain)
          << c.ObjType << "/" << c.Key << "/" << c.Flags << " as text: " << asText;
  }
}

TEST_F(DepartsObjectsTest, PickerValuesOfTheSessionsOrganisation) {
  const std::string c1 = std::to_string(Code(1)), c11 = std::to_string(Code(1, 1)), c131 = std::to_string(Code(1, 3, 1));
  // Record 1 is offered under its organisation's name, 2 has a short name and 5 has option 8.
  // Records 3 and 6 have only a stored name and 4 is hidden, so these three are missing.
  EXPECT_EQ(Values(2773, Code(1)),
            (std::vector<AnsiString>{"Главная=" + c1, "Бухгалтерия [Главная]=" + c11, "Склад-А=" + c131}));
  EXPECT_EQ(Values(2774, Code(1)), std::vector<AnsiString>{"Главная=" + c1});
  // By record ID the stored names count too, so 3 and 6 appear. Hiding 4 doesn't hide its child 5,
  // and 3 is listed by its name rather than its full name.
  EXPECT_EQ(Values(2790, Code(1)),
            (std::vector<AnsiString>{"Главная=1", "Бухгалтерия [Главная]=2", "Бухгалтерия-2=3", "Склад-А=5",
                                     "Отдел=6"}));
  EXPECT_EQ(Values(2790, Code(2)), (std::vector<AnsiString>{"Филиал=9", "Цех=10"}));
  EXPECT_EQ(Values(2774, 0), (std::vector<AnsiString>{"Главная=" + c1, "Филиал=" + std::to_string(Code(2))}))
      << "no restriction: the whole table";
  EXPECT_EQ(Values(2790, Code(1, 3, 1, 5)), std::vector<AnsiString>{"Склад-А=5"}) << "the nearest existing code";
  // Climbing from code 7 ends without a match. That must give an empty list and not fall back to
  // the unrestricted one.
  EXPECT_EQ(Values(2790, Code(7)), std::vector<AnsiString>{}) << "a code with no subdivision above: nothing";

  // A clerk where only explicit links count reaches only what is linked.
  Settings([](qrv::TRegistryHelper& h) { h.WriteBoolean("Только явные права", true); });
  AddLink(3, UserID(Clerk.Get()));
  Restart();
  Open();
  // The organisation is 0 here, so the link alone narrows the list to record 3.
  EXPECT_EQ(Values(2790, 0), std::vector<AnsiString>{"Бухгалтерия-2=3"});
  EXPECT_EQ(Values(2773, 0), std::vector<AnsiString>{}) << "a stored name without a short name is no code value";
}

TEST_F(DepartsObjectsTest, ParentsLastValuesOptionsAndTheTable) {
  // Level -1 asks for the direct parent. Other levels cut the code after that many parts below the
  // first: 1.03.01 gives 1 at level 0, 1.03 at level 1 and itself at level 2. Parents of codes are
  // computed from the digits, so 1.09.09 has the parent 1.09 though neither exists; parents of IDs
  // come from the tree.
  struct Case {
    Integer ObjType, Key, Level, Parent;
  } cases[] = {
      {2773, Code(1, 3, 1), -1, Code(1, 3)}, {2773, Code(1, 3, 1), 0, Code(1)}, {2773, Code(1, 3, 1), 1, Code(1, 3)},
      {2773, Code(1, 3, 1), 2, Code(1, 3, 1)}, {2773, Code(1, 9, 9), -1, Code(1, 9)}, {2773, Code(1), -1, 0},
      {2790, 5, -1, 4},                      {2790, 1, -1, 0},                   {2774, Code(1, 1), -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Module->GetObjectParent(c.ObjType, c.Key, c.Level), c.Parent) << c.ObjType << "/" << c.Key << "/" << c.Level;
  // The last value closes the range of codes below one: the empty parts are filled with 99, so
  // 103000000 ends at 103999999. A record ID covers only itself.
  EXPECT_EQ(Module->LastObjectValue(2773, Code(1, 3)), Code(1, 3, 99, 99, 99));
  EXPECT_EQ(Module->LastObjectValue(2790, 5), 5);
  EXPECT_EQ(Module->GetObjectOptions(2773), 257);
  EXPECT_EQ(Module->GetObjectOptions(2790), 257);
  EXPECT_EQ(Module->GetObjectOptions(2774), 0);
  qrv::TProjectModule* module = ModuleObject();
  qrv::TText name;
  name.Assign("departaments");
  // The name is matched without regard to case, since the table is written "Departaments" in the
  // queries.
  EXPECT_EQ(module->OnFindDataMan(module, name), Table("ssDepartments"));
  name.Assign("DepUsers");
  EXPECT_EQ(module->OnFindDataMan(module, name), nullptr);
}

TEST_F(DepartsObjectsTest, ATypedTextBecomesASubdivision) {
  const std::string c11 = std::to_string(Code(1, 1)), c12 = std::to_string(Code(1, 2));
  // The reply is the key found, then the candidates as "|text=key". For 2773 each of several
  // candidates starts with its code in square brackets. A text that begins with a packed code,
  // like "105000000 Гараж", is accepted as a code even where no subdivision has it, but gives no
  // record ID. "Склад" leads to 5 because the exact match, 4, is hidden.
  struct Case {
    Integer ObjType;
    const char* Text;
    AnsiString Reply;
  } cases[] = {
      {2790, "7701234567", "6"},
      {2773, "7701234567", std::to_string(Code(1, 4))},
      {2790, "Склад-", "5|Склад-А=5"},
      {2790, "бух", "-1|Бухгалтерия-2=3|Бухгалтерия=2"},
      {2773, "бух", "-1|[1.02.00.00.00] Бухгалтерия-2=" + c12 + "|[1.01.00.00.00] Бухгалтерия=" + c11},
      {2790, "главная", "1|Главная=1"},
      {2790, "хгалт", "-1|Бухгалтерия=2|Бухгалтерия-2=3"},
      {2773, "Гараж", "-1"},
      {2773, "105000000 Гараж", std::to_string(Code(1, 5))},
      {2790, "105000000 Гараж", "-1"},
      {2790, "Склад", "5|Склад-А=5"},
      {2790, "", "-1"},
      {2774, "Главная", "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromText(c.ObjType, c.Text), c.Reply) << c.ObjType << " " << c.Text;
  // The same text with a free node gave record 5 above, so only the tag makes the difference.
  EXPECT_EQ(FromText(2790, "Склад-", 1), "-1") << "a values node that is taken";
  EXPECT_EQ(FromText(2790, "БУХ"), "-1|Бухгалтерия-2=3|Бухгалтерия=2") << "short names only as text";
  Settings([](qrv::TRegistryHelper& h) { h.WriteBoolean("Всегда как текст", true); });
  Restart();
  Open();
  // With the setting on, the short name is matched exactly and settles on one subdivision, where
  // it gave two candidates before.
  EXPECT_EQ(FromText(2773, "БУХ"), c11);
  EXPECT_EQ(FromText(2790, "БУХ"), "2");
}

TEST_F(DepartsObjectsTest, OtherObjectsChangedOrRemoved) {
  // A new key of 0 asks whether the object may be removed; another value asks to replace the old
  // key by it. The reason for a refusal comes back as the content of the info node.
  auto validate = [&](Integer objType, Integer oldKey, Integer newKey, AnsiString& why) {
    qrv::TXMLNodes info("Info");
    const bool passed = Module->ValidateObject(Clerk.Get(), objType, oldKey, newKey, qrv::NodeInterface(&info).Get());
    why = info.Content();
    return passed;
  };
  AnsiString why;
  EXPECT_FALSE(validate(otOrganization, 40, 0, why));
  EXPECT_EQ(why, "Организация привязана к учреждению Главная");
  // Organisation 41 is used twice, as the bank of record 3 and as the name of record 9. Code 1.02
  // sorts before 2, so the bank is the one reported.
  EXPECT_FALSE(validate(otOrganization, 41, 0, why));
  EXPECT_EQ(why, "Используется в учреждении Бухгалтерия-2, в поле Банк") << "the first record in code order";
  Clerk->SetUsedDate(NameDay);
  EXPECT_FALSE(validate(otOrganization, 41, 0, why));
  EXPECT_EQ(why, "Используется в учреждении Бухгалтерия-3, в поле Банк") << "named on the session's date";
  // A replacement is not refused: the module moves its own references from 41 to 42, both the name
  // and the bank column.
  EXPECT_TRUE(validate(otOrganization, 41, 42, why));
  EXPECT_EQ(why, "");
  EXPECT_EQ(Scalar(System.get(), "select Name from Departaments where ID = 9"), "42");
  EXPECT_EQ(Scalar(System.get(), "select Bank from Departaments where ID = 3"), "42");
  // The text comes from the module rather than the database, so its data in memory must have
  // followed the replacement as well.
  EXPECT_EQ(Departs->GetDepartmentText(10, qrv::dtfPath, 0), "Филиал-2\\Цех");
  EXPECT_TRUE(validate(otOrganization, 43, 0, why)) << "nobody names it";
  EXPECT_TRUE(validate(2040, 41, 0, why)) << "no column of that kind";
}

}  // namespace
