/*
 * Tests a view that reads a hierarchy out of the digits of an integer code, with a mask such as
 * 00.00.000 saying how many digits each level has. The fixture writes codes to a temporary SQLite
 * table, loads them through a data manager and puts the view on top. Source, fields and mask are
 * set in that order, so a handler for the initialize event has to be in place before Load.
 * Expected values are mostly codes in string form, padded to the mask's full length, because the
 * integers lose their leading zeros.
 */
#include "LevelView.h"

#include "DataManFixture.h"
#include "UText.h"

#include <set>

namespace {

using namespace qrvtest;
using qrv::TLevelView;
using qrv::TStrCode;

// The buffer is cleared first because copy_n writes no terminator and Show relies on zero bytes
// after the text.
TStrCode Code(const char* text) {
  TStrCode code;
  qrv::ClearStrCode(code);
  std::copy_n(text, std::strlen(text), code.begin());
  return code;
}

std::string Show(const TStrCode& code) {
  std::string text(code.data(), code.size());
  // Strips zero bytes, not the digit 0. For a cleared code the search finds nothing, and npos + 1
  // wraps to 0, which erases the whole text.
  text.erase(text.find_last_not_of('\0') + 1);
  return text;
}

// A classifier table whose hierarchy lives in the digits of Code.
class LevelViewTest : public testing::Test {
 protected:
  // Record keys are 1, 2, 3 and so on in the order of the list, so keys and codes can't be
  // mistaken for each other in the expectations.
  void Load(const char* mask, std::initializer_list<Integer> codes) {
    Sqlite = CreateSQLiteQueryManager(Folder.File("db.sqlite"), 0);
    Query->SetQueryManager(Sqlite.Get());
    ASSERT_TRUE(Query->ExecQuery("create table Codes (ID integer primary key, Code integer, Name varchar(20))"));
    Integer id = 0;
    for (Integer code : codes)
      ASSERT_TRUE(Query->ExecQuery("insert into Codes values (" + std::to_string(++id) + ", " + std::to_string(code) +
                                   ", 'n" + std::to_string(code) + "')"));
    Dm->SetTableName("Codes");
    Dm->SetKeyFieldNames("ID");
    // Ordering by code puts a parent directly before its descendants, so a subtree is one unbroken
    // run of positions.
    Dm->SetIndexFieldNames("Code");
    Dm->SetQueryManager(Query.get());
    AddField(Dm.get(), "ID", plat::ftInteger);
    AddField(Dm.get(), "Code", plat::ftInteger);
    AddField(Dm.get(), "Name", plat::ftString, 20);
    // The select under PumpData is what fills the data manager when it opens, so the script has to
    // be set before Open.
    Dm->Script()->SetScriptText("[PumpData]\r\n{select * from Codes}\r\n");
    Dm->Open();
    View->SetSource(Dm.get());
    View->SetFields("Code");
    View->SetMask(mask);
  }
  Integer KeyOf(Integer code) { return View->KeyOfCode(code); }
  Integer Sector(const char* name, const void* rec) { return Dm->Relation()->SectorByName(name)->GetBufInteger(rec); }
  // The flag true says that the number is a code; false would make it a record key. The other
  // calls in these tests that take a key and a flag read it the same way.
  TStrCode CodeOf(Integer code) {
    TStrCode c;
    View->KeyToStrCode(code, c, true, 0);
    return c;
  }
  // GetNextCode works in place: it starts from the code in c and overwrites it with the free one.
  // With child set it looks one level below the code, otherwise among its siblings.
  std::string Next(Integer code, bool child) {
    TStrCode c = CodeOf(code);
    return View->GetNextCode(c, child) ? Show(c) : "none";
  }

  // Members are destroyed in reverse order, so the view goes before the data manager it reads, and
  // the folder goes last, after the database in it.
  TTempFolder Folder;
  plat::TComPtr<TSQLiteQueryManager> Sqlite;
  TOwned<TQueryManager> Query{plat::Construct<TQueryManager>()};
  TOwned<TDataManager> Dm{plat::Construct<TDataManager>()};
  TOwned<TLevelView> View{plat::Construct<TLevelView>()};
};

TEST_F(LevelViewTest, SplitsTheMaskIntoLevels) {
  Load("00.00.000", {100000});
  EXPECT_EQ(View->GroupCount(), 1);
  EXPECT_EQ(View->LevelCount(), 3);
  EXPECT_EQ(View->CodeLength(), 7);
  EXPECT_ANSI_EQ(View->EditMask(), "##.##.###");
  EXPECT_ANSI_EQ(View->Fields(), "Code");
  // Levels count from 0, so level 1 has two digits and level 2 has three. Level 3 lies past the
  // end and gives 0.
  EXPECT_EQ(View->GetMaxLevelValue(1), 99);
  EXPECT_EQ(View->GetMaxLevelValue(2), 999);
  EXPECT_EQ(View->GetMaxLevelValue(3), 0);

  // A new mask rebuilds the levels on the open view. Nine digits split 1-2-2-2-2 turn 102030000
  // into 1.02.03.00.00.
  View->SetMask("0.00.00.00.00");
  EXPECT_EQ(View->LevelCount(), 5);
  EXPECT_EQ(View->GetGroup(0)->Length, 9);
  EXPECT_ANSI_EQ(View->GetCodeDecimalText(102030000, true), "1.02.03.00.00");
}

TEST_F(LevelViewTest, CodeStringsAndTexts) {
  Load("00.00.000", {100000, 102000});
  // 102000 is padded to seven digits, 01 02 000. Its last nonzero level is number 1, and clearing
  // that level gives the parent 0100000.
  const TStrCode c = CodeOf(102000);
  EXPECT_EQ(Show(c), "0102000");
  EXPECT_EQ(View->TrueLevelOf(c), 1);
  TStrCode parent;
  View->TrueParentOf(c, parent);
  EXPECT_EQ(Show(parent), "0100000");
  EXPECT_ANSI_EQ(View->GetCodeDecimalText(102000, true), "01.02.000");
  EXPECT_ANSI_EQ(View->GetCodeDecimalText(102000, false), "0102000");
  EXPECT_EQ(View->ParentOfCode(102000), 100000);

  struct TCase {
    const char* Text;
    const char* Code;
  };
  // Separators don't align the levels: 1.2 becomes the digits 12 and is filled up with zeros to 12
  // 00 000, not 01 02 000. Leading zeros have to be typed.
  const TCase texts[] = {{"1.2", "1200000"}, {"01,02", "0102000"}, {"01.02.003", "0102003"}};
  for (const TCase& t : texts) {
    qrv::TText4k storage;
    qrv::TText text(storage);
    text.Assign(t.Text);
    TStrCode code;
    ASSERT_TRUE(View->TextToStrCode(&text, code, true));
    EXPECT_EQ(Show(code), t.Code) << t.Text;
  }

  void* rec = nullptr;
  ASSERT_TRUE(View->GetBufferOfKey(102000, rec, true));
  EXPECT_ANSI_EQ(View->GetDisplayText(rec), "01.02.000");
  EXPECT_ANSI_EQ(View->GetText(rec), "0102000");
  // This record is never inserted, so the test has to dispose of it itself.
  void* fresh = Dm->CreateRecord();
  View->SetDisplayText(fresh, "3.4.5");
  EXPECT_EQ(Sector("Code", fresh), 3450000);  // digits fill the levels from the left
  Dm->DisposeRecord(fresh);

  TStrCode missing;
  // No record has key 999, and the answer is a code of zeros rather than an error. In the other
  // direction a cleared code gives key 0.
  View->KeyToStrCode(999, missing, false, 0);
  EXPECT_EQ(Show(missing), "0000000");
  TStrCode null;
  qrv::ClearStrCode(null);
  EXPECT_EQ(View->StrCodeToKey(null, false, 0), 0);
  EXPECT_EQ(View->StrCodeToKey(c, false, 0), KeyOf(102000));
  EXPECT_EQ(View->CodeOfKey(KeyOf(102000)), 102000);
}

TEST_F(LevelViewTest, ParentsSkipMissingAncestors) {
  Load("00.00.000", {100000, 102001});
  const TStrCode leaf = CodeOf(102001);
  TStrCode parent, trueParent;
  // 102000 is not in the table. ParentOf climbs to the nearest ancestor that has a record, while
  // TrueParentOf just clears the last level. LevelOf and TrueLevelOf differ in the same way,
  // giving 1 and 2.
  View->ParentOf(leaf, parent);
  View->TrueParentOf(leaf, trueParent);
  EXPECT_EQ(Show(parent), "0100000");
  EXPECT_EQ(Show(trueParent), "0102000");
  EXPECT_EQ(View->LevelOf(leaf), 1);
  EXPECT_EQ(View->TrueLevelOf(leaf), 2);
  EXPECT_EQ(View->ParentOfKey(102001, true), 100000);
  EXPECT_EQ(View->ParentOfKey(KeyOf(102001), false), KeyOf(100000));
  void* rec = nullptr;
  ASSERT_TRUE(View->GetBufferOfKey(102001, rec, true));
  void* ancestor = nullptr;
  EXPECT_GE(View->GetParentBuffer(rec, ancestor), 0);
  EXPECT_EQ(View->ParentOfBuffer(rec, true), 100000);
  ASSERT_TRUE(View->GetBufferOfKey(100000, rec, true));
  // Without the flag the overload returns the parent's buffer, which is null for a top-level
  // record.
  EXPECT_EQ(View->ParentOfBuffer(rec), nullptr);
  EXPECT_TRUE(View->IsKeyExists(102001, true));
  EXPECT_FALSE(View->IsKeyExists(102000, true));
}

TEST_F(LevelViewTest, RangesOfDescendants) {
  Load("00.00.000", {100000, 102000, 102001, 102002, 200000});
  Integer first = 0, last = 0;
  // Code 0 stands above the top level, so its range covers the five records. For a real code the
  // range leaves out the record itself: 100000 has three descendants, and a leaf has no range.
  EXPECT_TRUE(View->GetLevelRange(CodeOf(0), first, last));
  EXPECT_EQ(last - first + 1, 5);
  EXPECT_EQ(View->GetCountOfKey(100000, true), 3);
  EXPECT_EQ(View->GetCountOfKey(102000, true), 2);
  EXPECT_FALSE(View->GetLevelRange(CodeOf(102001), first, last));
  EXPECT_EQ(View->GetCountOfKey(200000, true), 0);
  // The last possible code fills the levels below with nines, whether or not such records exist:
  // 01 02 000 gives 01 02 999.
  EXPECT_EQ(View->LastCodeOfKey(102000, true, 0), 102999);
  EXPECT_EQ(View->LastCodeOfKey(100000, true, 0), 199999);
  EXPECT_TRUE(View->KeyBelongGroup(102002, 100000, true));
  // A record counts as belonging to its own group.
  EXPECT_TRUE(View->KeyBelongGroup(100000, 100000, true));
  EXPECT_FALSE(View->KeyBelongGroup(200000, 100000, true));
  EXPECT_TRUE(View->KeyBelongGroup(KeyOf(102001), KeyOf(102000), false));
  EXPECT_FALSE(View->KeyBelongGroup(KeyOf(100000), KeyOf(102000), false));
}

TEST_F(LevelViewTest, NextFreeCodeTakesTheFirstGap) {
  Load("00.00.000", {100000, 103000, 103001, 103002, 103005, 104000, 104002, 104003, 500000});
  // Below 01 03 the numbers 1, 2 and 5 are taken, so 3 is free. A gap before the first child
  // counts too, as 01 04 shows, where 2 and 3 are taken and 1 is given.
  EXPECT_EQ(Next(103000, true), "0103003");
  EXPECT_EQ(Next(103001, false), "0103003");
  EXPECT_EQ(Next(104000, true), "0104001");
  EXPECT_EQ(Next(500000, true), "0501000");
  EXPECT_EQ(Next(501000, false), "none");  // 05 has no descendants
  EXPECT_EQ(Next(103001, true), "none");  // the innermost level has no children
  EXPECT_EQ(Next(100000, true), "0101000");
  EXPECT_EQ(Next(100000, false), "0200000");
}

TEST_F(LevelViewTest, AFullLevelHasNoNextCode) {
  Load("0.0", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
  // One digit allows the children 1 to 9, and 11 to 19 are all in use. The search doesn't carry
  // over into the next parent.
  EXPECT_EQ(Next(10, true), "none");
  EXPECT_EQ(Next(20, true), "21");
  EXPECT_EQ(View->GetCountOfKey(10, true), 9);
}

TEST_F(LevelViewTest, NewRecordsGetTheNextCode) {
  Load("00.00.000", {});
  void* rec = Dm->CreateRecord();
  // With an empty table the first top-level number is 01, which as an integer is 100000.
  EXPECT_TRUE(View->InitNewRecord(rec, 0, false, false));
  EXPECT_EQ(Sector("Code", rec), 100000);

  View->SetSource(nullptr);  // a view without a source gives no code
  EXPECT_EQ(View->GroupCount(), 0);
  EXPECT_FALSE(View->InitNewRecord(rec, 0, false, false));
  Dm->DisposeRecord(rec);
}

TEST_F(LevelViewTest, NewRecordBelowAParentOrBesideIt) {
  Load("00.00.000", {100000, 101000, 199000});
  void* rec = Dm->CreateRecord();
  // Numbers 01 and 99 are taken below 01, so the new record gets 02. A rule of highest plus one
  // would find no room here.
  EXPECT_TRUE(View->InitNewRecord(rec, KeyOf(100000), true, false));
  EXPECT_EQ(Sector("Code", rec), 102000);
  EXPECT_TRUE(View->InitNewRecord(rec, 777, true, false));  // unknown key: a new top-level code
  EXPECT_EQ(Sector("Code", rec), 200000);
  Dm->DisposeRecord(rec);
}

TEST_F(LevelViewTest, WalksChildrenAndDescendants) {
  Load("00.00.000", {100000, 101000, 101001, 101002, 102000, 103001, 200000});
  auto walk = [&](Integer code, Integer options, const std::set<Integer>& lookInside) {
    std::vector<Integer> seen;
    View->LookupItems(
        code,
        [&](void* buffer, plat::TObject*) {
          const Integer c = Sector("Code", buffer);
          seen.push_back(c);
          // Returning true takes the record and skips what is below it; returning false asks the
          // walk to go inside.
          return !lookInside.count(c);
        },
        nullptr, options, true);
    return seen;
  };
  // 103001 counts as a child of 100000 because no record 103000 stands between them.
  EXPECT_EQ(walk(100000, 0, {}), (std::vector<Integer>{101000, 102000, 103001}));
  EXPECT_EQ(walk(100000, 0, {101000}), (std::vector<Integer>{101000, 101001, 101002, 102000, 103001}));
  // With liSelf the starting record comes first, and taking it doesn't stop the walk from going on
  // to its children.
  EXPECT_EQ(walk(100000, qrv::liSelf, {}), (std::vector<Integer>{100000, 101000, 102000, 103001}));
  EXPECT_EQ(walk(100000, qrv::liDescendants, {}), (std::vector<Integer>{101000, 101001, 101002, 102000, 103001}));
  EXPECT_EQ(walk(100000, qrv::liDescendants | qrv::liLeaves, {}),
            (std::vector<Integer>{101001, 101002, 102000, 103001}));
  EXPECT_EQ(walk(0, 0, {}), (std::vector<Integer>{100000, 200000}));
  // The walk steps over subtrees of records taken, not over those it was
  // asked to look inside, nor over an orphan's place among them.
  EXPECT_EQ(walk(0, 0, {100000}), (std::vector<Integer>{100000, 101000, 102000, 103001, 200000}));
  EXPECT_EQ(walk(0, 0, {100000, 101000}),
            (std::vector<Integer>{100000, 101000, 101001, 101002, 102000, 103001, 200000}));
  EXPECT_EQ(walk(100000, qrv::liLeaves, {}), (std::vector<Integer>{102000, 103001})) << "children that are leaves";
  EXPECT_EQ(walk(103000, 0, {}), (std::vector<Integer>{})) << "no record of its own: 103001 belongs to 100000";

  plat::TList buffers;
  View->GetLevelBuffers(101000, &buffers, qrv::liDescendants, true);
  EXPECT_EQ(buffers.Count(), 2);
}

TEST_F(LevelViewTest, WiderRadixFromTheInitializeEvent) {
  // Set before Load, whose final step sets the mask and so has the levels built with this
  // capacity.
  View->OnInitializeLevel = [](TLevelView*, qrv::PLevelGroup info) { info->Capacity = 16; };
  Load("00.00", {0x0A00, 0x0A0B});
  const TStrCode c = CodeOf(0x0A0B);
  // Each character is '0' plus the digit's value, so in base 16 the digit 10 shows as ':' and 11
  // as ';'. Two such digits reach 16 * 16 - 1 = 255.
  EXPECT_EQ(Show(c), "0:0;");
  EXPECT_EQ(View->GetMaxLevelValue(0), 255);
  EXPECT_EQ(View->GetLevelVals(c, 1), 0x0B);
  EXPECT_EQ(View->StrCodeToKey(c, true, 0), 0x0A0B);
  EXPECT_EQ(View->GetCountOfKey(0x0A00, true), 1);
}

TEST_F(LevelViewTest, ReservedDigitsStayOutOfTheCode) {
  View->OnInitializeLevel = [](TLevelView*, qrv::PLevelGroup info) { info->Reserved = 2; };
  Load("00.00", {10200, 10000});
  // The two lowest decimal digits are left out: 10200 becomes 102 and is padded to 0102.
  // Converting back multiplies by 100 again.
  EXPECT_EQ(Show(CodeOf(10200)), "0102");
  void* rec = nullptr;
  ASSERT_TRUE(View->GetBufferOfKey(10200, rec, true));
  TStrCode code;
  ASSERT_TRUE(View->GetStrCode(rec, code));
  EXPECT_EQ(Show(code), "0102");
  EXPECT_EQ(View->StrCodeToKey(code, true, 0), 10200);
}

// Codes with letters are kept as the negated key of their record, the
// letters in a text field, and ordered by that text.
TEST(LevelViewLetters, LetterCodesAreFoundByText) {
  TTempFolder folder;
  auto sqlite = CreateSQLiteQueryManager(folder.File("db.sqlite"), 0);
  TOwned<TQueryManager> query{plat::Construct<TQueryManager>()};
  query->SetQueryManager(sqlite.Get());
  ASSERT_TRUE(query->ExecQuery("create table Codes (ID integer primary key, Code integer, StrCode varchar(8))"));
  ASSERT_TRUE(query->ExecQuery("insert into Codes values (1, 10, '10'), (2, -2, 'AB'), (3, 20, '20')"));
  TOwned<TDataManager> dm{plat::Construct<TDataManager>()};
  dm->SetTableName("Codes");
  dm->SetKeyFieldNames("ID");
  dm->SetQueryManager(query.get());
  AddField(dm.get(), "ID", plat::ftInteger);
  AddField(dm.get(), "Code", plat::ftInteger);
  AddField(dm.get(), "StrCode", plat::ftString, 8);
  dm->Script()->SetScriptText("[PumpData]\r\n{select * from Codes}\r\n");
  dm->Open();
  TOwned<TLevelView> view{plat::Construct<TLevelView>()};
  view->SetSource(dm.get());
  view->SetFields("Code");
  view->SetMask("00");
  view->SetCodeField(dm->FieldByName("Code"));
  view->SetStrCodeField(dm->FieldByName("StrCode"));
  // Called once the mask and both code fields are set; the view then has to report that it
  // compares by text instead of by number.
  view->ResetLevels("Code", "ID");
  ASSERT_TRUE(view->ExternalComparing());

  TStrCode code;
  view->KeyToStrCode(-2, code, true, 0);
  EXPECT_EQ(Show(code), "AB");
  // AB belongs to record 2, so its code is -2. ZZ has letters but no record, and under this mask
  // it gives -100.
  EXPECT_EQ(view->StrCodeToKey(code, true, 0), -2);
  EXPECT_EQ(view->StrCodeToKey(Code("ZZ"), true, 0), -100);
  void* rec = nullptr;
  ASSERT_TRUE(view->GetBufferOfKey(-2, rec, true));
  EXPECT_ANSI_EQ(view->GetDisplayText(rec), "AB");
  EXPECT_EQ(view->GetBufferOf(Code("AB"), rec), 2);  // after "10" and "20"
  EXPECT_EQ(view->StrCodeToKey(Code("AB"), false, 0), 2);
  EXPECT_EQ(view->StrCodeToKey(Code("20"), false, 0), 3);
  // A number that isn't negative is formatted from its digits, even though no record has the code
  // 7.
  view->KeyToStrCode(7, code, true, 0);
  EXPECT_EQ(Show(code), "07");
}

}  // namespace
