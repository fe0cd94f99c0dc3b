// Classifier items of another database mapped to the items here: matched
// by name and code text with letter case ignored, copied when missing, a
// taken code never given twice, each source table read once, and what the
// manager is told about each classifier.
#include "CodeBookFixture.h"

#include "iCodeBookMerge.h"
#include "UText.h"

namespace {

using namespace codebooktest;

// The tests run a merging helper over a source database and check which item of this database each
// source reference turns into. SetUp fills the local tables by SQL, renews the classifiers, then
// builds the source with rows chosen to take different paths. NewHelper sets the run's parameters,
// makes a helper and points it at the source, while one test goes through the module and the
// manager instead. After the mapping calls the tests read the local tables back, so a wrong or
// doubled copy shows even where the returned reference is right.
constexpr Integer otEstimates = 23008;  // lettered, data database
constexpr Integer otPlans = 23013;      // data database, missing in the source

class ClsMergeTest : public TCodeBookFixture {
 protected:
  void SetUp() override {
    TCodeBookFixture::SetUp();
    DataClassifier("Сметы", 8, "Estimates", "00.00",
                   [](qrv::TRegistryHelper& h) { h.WriteString("Используемые буквы", "АБ"); });
    DataClassifier("Планы", 13, "Plans", "000");
    // An estimate's post: a reference to an item of the positions classifier.
    AddParameter("Сметы", 810, "Post", 4, 0, otPositions, codebook::CodeBookCLSID);
    Start();
    Levels(otEstimates);
    System->ExecQuickQuery("insert into Estimates (ID, CODE, NAME, StrCode) values "
                           "(1, 12, 'итого', null), (2, 15, 'Прочее', null), (3, 0, 'Литерная', '01.А')");
    Levels(otPlans);
    System->ExecQuickQuery("insert into Plans (ID, CODE, NAME) values (1, 100, 'План')");
    ASSERT_TRUE(Module->RenewClassifier(otEstimates));
    ASSERT_TRUE(Module->RenewClassifier(otPlans));
    Source.reset(Connect("source.sqlite"));
    Source->ExecQuickQuery("create table Estimates (ID integer, CODE integer, NAME varchar(255), StrCode varchar(255))");
    // Against the rows here, 12 differs in spaces and letter case, 13 has a known name under a
    // free code, 0 differs by a trailing dot in StrCode, -1 has a code text unknown here, and 15
    // has a code held by another name.
    Source->ExecQuickQuery("insert into Estimates values (10, 12, '  Итого ', null), (11, 13, 'итого', null), "
                           "(12, 0, 'Литерная', '01.А.'), (13, -1, 'Новая литерная', '02.Б.'), "
                           "(14, 15, 'Другое', null)");
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
  }
  // A helper of a merging run over the source, with "collate" set or not.
  std::unique_ptr<codebook::TCodeBookMerge, plat::TObjectDeleter> NewHelper(bool collate) {
    // A gtest ASSERT cannot be used in a function that returns a value, so the checks are EXPECT
    // and the pointer is tested again before use.
    TComPtr<qrv::IXMLNodes> params;
    EXPECT_TRUE(Manager->GetParams(params) && params);
    if (params)
      params->Get_Handle()->NodeByName("Merging\\modules\\codebook", true)->SetBoolVal("collate", collate);
    std::unique_ptr<codebook::TCodeBookMerge, plat::TObjectDeleter> helper(
        plat::Construct<codebook::TCodeBookMerge>(Manager.Get(), Module));
    // The helper gets a raw pointer. Source is a fixture member, so it outlives a helper held in a
    // test's local variable.
    helper->QueryMan()->SetQueryManager(Source.get());
    return helper;
  }
  Integer Collate(codebook::TCodeBookMerge& helper, Integer objType, Integer ref) {
    // Starts at 7, neither true nor false, so that a write of either value by Collate would show.
    WordBool added = 7;
    const Integer value = helper.Collate(objType, ref, added);
    EXPECT_EQ(added, 7) << "left as it was";
    return value;
  }
  AnsiString Stored(const char* table) {
    // The inner select puts the rows in key order before they are joined. A null StrCode must
    // become an empty text, since joining with null gives null and group_concat would drop the
    // row: (2, 15, 'Прочее', null) reads as "15:Прочее:".
    return Scalar(System.get(), AnsiString("select group_concat(CODE || ':' || NAME || ':' || ifnull(StrCode, ''), ' ') "
                                           "from (select * from ") + table + " order by ID)");
  }

  dbgate::TCfgQueryManagerPtr Source;
  TComPtr<qrv::IMergingManager> Manager;
};

TEST_F(ClsMergeTest, ItemsMatchByNameAndCodeTextOrAreCopied) {
  // Collate maps and copies even with the flag off; what the flag changes is the answer of
  // Options.
  auto helper = NewHelper(false);
  // References to a coded classifier's items are their codes.
  EXPECT_EQ(Collate(*helper, otEstimates, 12), 12) << "Итого/итого, code 12 in both";
  // A match inserts nothing and leaves the local spelling, "итого", as it was.
  EXPECT_EQ(Stored("Estimates"), "12:итого: 15:Прочее: 0:Литерная:01.А");
  EXPECT_EQ(Collate(*helper, otEstimates, 13), 13) << "the same name under code 13 is another item";
  EXPECT_EQ(Collate(*helper, otEstimates, 13), 13) << "found the second time";
  EXPECT_EQ(Collate(*helper, otEstimates, 0), 0) << "01.А. is 01.А";
  // The source code -1 is not carried over. The copy gets a new key, and the same number is stored
  // as its CODE and returned as the mapped reference.
  const Integer lettered = Collate(*helper, otEstimates, -1);
  EXPECT_EQ(Scalar(System.get(), "select ID from Estimates where StrCode = '02.Б.'"), std::to_string(lettered))
      << "a new lettered item's code is its key";
  EXPECT_EQ(Collate(*helper, otEstimates, 99), 99) << "no such source row";
  EXPECT_EQ(Collate(*helper, 4242, 10), 10) << "no such classifier";

  // Code 15 names another item here: the reference keeps it, nothing copied.
  EXPECT_EQ(Collate(*helper, otEstimates, 15), 15);
  // The returned 15 looks just like a successful match, so the refusal can be told from the
  // helper's state text.
  EXPECT_EQ(helper->State(), "Код 15 классификатора Сметы уже занят, элемент \"Другое\" не перенесен");
  EXPECT_EQ(Stored("Estimates"), "12:итого: 15:Прочее: 0:Литерная:01.А 13:итого: " + std::to_string(lettered) +
                                     ":Новая литерная:02.Б.");

  // The source is read once: later rows are not seen.
  Source->ExecQuickQuery("insert into Estimates values (20, 40, 'Поздняя', null)");
  // An unread code comes back unchanged, just as a copied one would, so GetText is what proves
  // that row 40 was not seen.
  EXPECT_EQ(Collate(*helper, otEstimates, 40), 40);
  qrv::TText text;
  EXPECT_FALSE(helper->GetText(otEstimates, 40, text));
  ASSERT_TRUE(helper->GetText(otEstimates, 13, text));
  EXPECT_EQ(text.AsAnsiString(), "итого");
}

// The helper the manager keeps for the module, as the manager's own
// questions reach it, over the source database.
TEST_F(ClsMergeTest, ReferencesInACopiedItemAreMappedThroughTheManager) {
  // Positions are referred to by key, not by code. Source post 7, 'кассир', becomes key 2 here,
  // while 8, 'Курьер', has no match and must be copied.
  Fill(otPositions, {{1, 1, "Бухгалтер"}, {2, 2, "Кассир"}});
  Source->ExecQuickQuery("create table Positions (ID integer, CODE integer, NAME varchar(255))");
  Source->ExecQuickQuery("insert into Positions values (7, 7, 'кассир'), (8, 8, 'Курьер')");
  // The column and the new rows have to be in place before the first CollateObject, because the
  // helper reads a source table once.
  Source->ExecQuickQuery("alter table Estimates add column Post integer");
  Source->ExecQuickQuery("insert into Estimates (ID, CODE, NAME, Post) values (30, 30, 'Касса', 7), "
                         "(31, 31, 'Доставка', 8), (32, 32, 'Без должности', null), (33, 33, 'Чужая', 99)");
  TComPtr<qrv::IXMLNodes> params;
  ASSERT_TRUE(Manager->GetParams(params) && params);
  params->Get_Handle()->NodeByName("Merging\\modules\\codebook", true)->SetBoolVal("collate", true);
  qrv::TMergingHelper* helper = Module->GetMergingHelper(Manager.Get());
  ASSERT_TRUE(dynamic_cast<codebook::TCodeBookMerge*>(helper));
  helper->QueryMan()->SetQueryManager(Source.get());

  WordBool added = 0;
  // Estimates keep their codes as references, so each call returns its argument; the mapping of
  // Post shows in the copied rows.
  for (const Integer code : {30, 31, 32, 33}) EXPECT_EQ(Module->CollateObject(Manager.Get(), otEstimates, code, added), code);
  // The copied post gets its key during the merge, so the test looks it up by name instead of
  // expecting a fixed number.
  const AnsiString courier = Scalar(System.get(), "select ID from Positions where NAME = 'Курьер'");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Positions"), "3") << "the missing post copied once";
  // 99 stays as it is because the source has no such post to take a name from.
  EXPECT_EQ(Scalar(System.get(), "select group_concat(CODE || ':' || ifnull(Post, '-'), ' ') from "
                                 "(select * from Estimates where CODE >= 30 order by CODE)"),
            "30:2 31:" + courier + " 32:- 33:99")
      << "a post found by name, a post copied, none, and one the source lacks";
  EXPECT_EQ(Module->CollateObject(Manager.Get(), otPositions, 8, added), plat::StrToInt(courier))
      << "the manager asks again and gets the same item";
  // Comes last, because the helper pointer above was handed out by the module and is not used
  // after the release.
  Module->ProcessMerging(Manager.Get(), qrv::maMergeRelease, nullptr);
}

TEST_F(ClsMergeTest, AClassifierTheSourceLacksKeepsItsReferencesAndItsTable) {
  auto helper = NewHelper(true);
  // Code 5 is unknown here and 100 belongs to 'План'. Both come back unchanged, since the source
  // has no Plans table to look them up in.
  EXPECT_EQ(Collate(*helper, otPlans, 5), 5);
  EXPECT_EQ(Collate(*helper, otPlans, 100), 100);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Plans"), "1") << "this database's table untouched";
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  EXPECT_FALSE(helper->ObjList(otPlans, list.Get()));
  // No Collate came before this call, so ObjList works without an earlier mapping.
  ASSERT_TRUE(helper->ObjList(otEstimates, list.Get()));
  EXPECT_EQ(list->Get_Count(), 5);
  // The source codes in order are -1, 0, 12, 13, 15, which puts 13 at index 3 counted from zero.
  EXPECT_EQ(list->IndexOfObjRef(13), 3) << "by code, in code order";
}

TEST_F(ClsMergeTest, OptionsTellTheManagerWhichReferencesToMap) {
  // Estimates and the unknown type follow the flag, 0 without it and 1 with it. KESR gives 2
  // either way, and Positions gives 1 even with the flag off.
  struct TCase {
    bool Collate;
    Integer ObjType;
    Integer Options;
  } const cases[] = {
      {false, otEstimates, 0}, {true, otEstimates, 1}, {false, otKESR, 2}, {true, otKESR, 2},
      {false, otPositions, 1}, {false, 4242, 0},       {true, 4242, 1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(NewHelper(c.Collate)->Options(c.ObjType), c.Options) << c.ObjType << " collate " << c.Collate;
}

}  // namespace
