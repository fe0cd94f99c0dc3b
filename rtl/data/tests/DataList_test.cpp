#include "CarvedBlocks.h"
#include "DataList.h"
#include "DataSector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Files.h"
#include "MultiAccess.h"
#include "PrintAnsi.h"

using namespace qrv;

namespace {

// Code (int), Name (char 19): InfoOffset 26; open and empty.
class DataListTest : public testing::Test {
 protected:
  void SetUp() override {
    List = plat::Construct<TDataList>("D");
    List->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 19)});
    List->Open();
  }
  void TearDown() override { plat::Free(List); }
  TDataSector* S(const char* name) { return static_cast<TDataSector*>(List->SectorByName(name)); }
  void AddRow(Integer code, const char* name = "") {
    List->Append();
    S("Code")->SetAsInteger(code);
    S("Name")->SetAsString(name);
    List->Post();
  }
  void Fill(std::initializer_list<Integer> codes) {
    for (Integer c : codes) AddRow(c);
  }
  std::vector<Integer> Visible() {
    std::vector<Integer> r;
    List->First();
    while (List->RecordCount() > 0) {
      if (List->CheckIndex(List->RecordIndex())) r.push_back(S("Code")->AsInteger());
      List->Next();
      if (List->Eof()) break;
    }
    return r;
  }

  TDataList* List = nullptr;
};

TEST_F(DataListTest, EmptyListState) {
  EXPECT_TRUE(List->Eof());
  EXPECT_TRUE(List->Bof());
  EXPECT_EQ(lsEmpty, List->Status());
  EXPECT_EQ(0, List->RecordCount());
  EXPECT_THROW(List->Delete(), plat::EListError);
}

TEST_F(DataListTest, AppendPostPlacesTheRecordAndNotifies) {
  List->SetOrder("Code");
  std::vector<TListOperation> ops;
  List->OnListOperation = [&](TRelation*, void*, Integer, TListOperation op) { ops.push_back(op); };
  Fill({5, 1});
  AddRow(3);
  EXPECT_EQ(3, S("Code")->AsInteger());
  EXPECT_EQ(1, List->RecordIndex());
  EXPECT_EQ(lsCurrent, List->Status());
  EXPECT_EQ((std::vector<TListOperation>{loInsert, loChange, loInsert, loChange, loInsert, loChange}), ops);
  // Edit of a sort sector, then Next: posted first and moved before the cursor moves on.
  List->First();
  List->Edit();
  S("Code")->SetAsInteger(9);
  List->Next();
  EXPECT_EQ((std::vector<Integer>{3, 5, 9}), Visible());
}

// Records of equal keys stay in the order they were added (their record
// numbers decide), wherever the newest was appended, and an edit that
// leaves the key leaves the record where it is.
TEST_F(DataListTest, EqualKeysKeepTheOrderTheyWereAddedIn) {
  struct TCase {
    std::vector<std::pair<Integer, const char*>> Rows;
    const char* Order;
  };
  const TCase cases[] = {
      {{{1, "a"}, {2, "b"}, {3, "c"}}, "abc"},
      {{{1, "a"}, {2, "b"}, {2, "c"}}, "abc"},
      {{{5, "a"}, {5, "b"}, {5, "c"}}, "abc"},
      {{{2, "a"}, {1, "b"}, {1, "c"}}, "bca"},
      {{{3, "a"}, {2, "b"}, {1, "c"}}, "cba"},
      {{{2, "a"}, {4, "b"}, {3, "c"}, {4, "d"}, {1, "e"}, {5, "f"}}, "eacbdf"},
  };
  List->SetOrder("Code");
  for (const TCase& c : cases) {
    List->Clear();
    for (const auto& [code, name] : c.Rows) AddRow(code, name);
    std::string order;
    for (Integer i = 0; i < List->Count(); ++i) order += S("Name")->GetBufString(List->Items(i));
    EXPECT_EQ(c.Order, order) << "rows of case " << (&c - cases);
  }
  // An edit that leaves the key keeps the record where it is among equals:
  // b, the first of the two rows of key 4.
  List->SetRecordIndex(3);
  List->Edit();
  S("Name")->SetAsString("x");
  List->Post();
  EXPECT_EQ(3, List->RecordIndex());
  EXPECT_EQ("x", S("Name")->GetBufString(List->Items(3)));
  EXPECT_EQ("d", S("Name")->GetBufString(List->Items(4)));
}

// Random appends, inserts at the cursor, edits (through a copy and in
// place), and deletes, with few distinct keys so most are equal: after each
// post the list stands in its full order (keys, then record number, so
// every record has one place) and the cursor is on the posted record, in
// every kind of order and with key prefixes on and off.
TEST_F(DataListTest, PostsKeepTheFullOrderAndTheCursorOnThePostedRecord) {
  const char* names[] = {"a", "A", "b", "B", "ab", "Ab", ""};
  for (const char* order : {"Code", "-Code", "Code;Name", "Name;-Code", "-Name"})
    for (bool prefixes : {false, true}) {
      List->Clear();
      List->SetOrder(order);
      List->SetKeyPrefixes(prefixes);
      std::mt19937 draw(7);
      for (int step = 0; step < 300; ++step) {
        const Integer n = List->Count();
        const unsigned op = n == 0 ? 0 : draw() % 5;
        const Integer code = static_cast<Integer>(draw() % 4);
        const char* name = names[draw() % std::size(names)];
        if (op == 4) {
          List->SetRecordIndex(static_cast<Integer>(draw() % n));
          List->Delete();
          continue;
        }
        if (op == 0) {
          List->Append();
        } else if (op == 1) {
          List->SetRecordIndex(static_cast<Integer>(draw() % n));
          List->Insert();
        } else {
          List->SetRecordIndex(static_cast<Integer>(draw() % n));
          if (op == 2) List->Edit();  // op 3 writes the listed record itself
        }
        const Integer posted = List->DataID();
        if (draw() % 4) S("Code")->SetAsInteger(code);
        if (draw() % 4) S("Name")->SetAsString(name);
        List->Post();
        const std::string where = std::string(order) + (prefixes ? " with prefixes" : "") + ", step " +
                                  std::to_string(step);
        ASSERT_EQ(posted, List->GetRecordID(List->Items(List->RecordIndex()))) << where;
        for (Integer i = 1; i < List->Count(); ++i)
          ASSERT_LT(List->CompareRecords(List->Items(i - 1), List->Items(i), 0), 0) << where << ", row " << i;
      }
    }
}

// A write into a listed record without an edit may break the order; a
// record posted after it must still go where a search by its key looks,
// not merely between two neighbours that happen to agree with it.
TEST_F(DataListTest, APostIntoABrokenOrderStaysFindableByItsKey) {
  List->SetOrder("Code");
  Fill({1, 2, 3, 4, 5});
  List->SetRecordIndex(2);
  S("Code")->SetAsInteger(10);  // in place: 1 2 10 4 5
  AddRow(6, "new");
  const TConstValue key[] = {TConstValue(6)};
  ASSERT_TRUE(List->FindKey(key));
  EXPECT_EQ("new", S("Name")->AsString());
}

// A moving search that misses leaves its place for the next post: a post
// of the sought key goes there, and a post of any other key (a new record
// at the end, or an edit of a record in the middle) still goes where its
// key belongs, among records of an equal key by its record number.
TEST_F(DataListTest, APostAfterAMissedSearchTakesItsKeysPlace) {
  struct TCase {
    Integer Sought;
    Integer Posted;
    bool EditSecond;  // else a new record is appended
    std::vector<Integer> Order;
    Integer Index;  // the cursor: where the posted record went
  };
  const TCase cases[] = {
      {4, 4, false, {1, 3, 4, 5, 7}, 2}, {4, 8, false, {1, 3, 5, 7, 8}, 4}, {4, 0, false, {0, 1, 3, 5, 7}, 0},
      {4, 3, false, {1, 3, 3, 5, 7}, 2}, {4, 5, false, {1, 3, 5, 5, 7}, 3}, {0, 0, false, {0, 1, 3, 5, 7}, 0},
      {8, 8, false, {1, 3, 5, 7, 8}, 4}, {8, 1, false, {1, 1, 3, 5, 7}, 1}, {6, 6, true, {1, 5, 6, 7}, 2},
      {6, 0, true, {0, 1, 5, 7}, 0},     {2, 9, true, {1, 5, 7, 9}, 3},     {4, 4, true, {1, 4, 5, 7}, 1},
      {2, 3, true, {1, 3, 5, 7}, 1},     {8, 5, true, {1, 5, 5, 7}, 1},
  };
  List->SetOrder("Code");
  void* key = List->InitRecord(plat::WordFalse);
  for (bool prefixes : {false, true}) {
    List->SetKeyPrefixes(prefixes);
    for (const TCase& c : cases) {
      const std::string where = "case " + std::to_string(&c - cases) + (prefixes ? " with prefixes" : "");
      List->Clear();
      Fill({1, 3, 5, 7});
      List->SetRecordIndex(1);
      List->SectorByName("Code")->SetBufInteger(key, c.Sought);
      ASSERT_LT(List->FindRecord(key, 1, 1), 0) << where;
      if (c.EditSecond)
        List->Edit();
      else
        List->Append();
      const Integer posted = List->DataID();
      S("Code")->SetAsInteger(c.Posted);
      List->Post();
      std::vector<Integer> order;
      for (Integer i = 0; i < List->Count(); ++i) order.push_back(S("Code")->GetBufInteger(List->Items(i)));
      EXPECT_EQ(c.Order, order) << where;
      EXPECT_EQ(c.Index, List->RecordIndex()) << where;
      EXPECT_EQ(posted, List->GetRecordID(List->Items(List->RecordIndex()))) << where;
    }
  }
  List->DoneRecord(key);
}

// A list that keeps key prefixes seeks a posted record's place from where
// it stands while it knows the other records to be in order, and as a
// binary search by its key otherwise; a list without prefixes always
// searches. The two run the same random steps and must put every record
// in the same place after each: posts of equal keys, of keys far below or
// above the last, after deletes and missed searches, and writes into
// listed records that break the order without a post (a value of the
// order, also one past the prefix, its null state alone, the identifier
// that breaks ties, a whole record copied in, a record moved to another
// place, writes while the list keeps no prefixes), in rising and falling
// orders, texts compared without case.
TEST(DataListOrderTest, PrefixedPostsGoWhereSearchingPostsGo) {
  // Short names, and names that tie in the kept word (8 letters of a text
  // alone, 4 after a number) and differ past it.
  const std::vector<const char*> nameSets[] = {
      {"a", "A", "b", "B", "ab", "Ab", "", "zz"},
      {"abcdefgh1", "ABCDEFGH2", "abcdefgh", "abcdefgH", "abcde", "ABCDE", "abcdf", "abcd ", "абвгдеёжз",
       "абвгдеёжЗ", "абвгдеёже", ""}};
  struct TPair {
    TDataList* Lists[2] = {};
    TSector* Code[2] = {};
    TSector* Name[2] = {};
  };
  for (const std::vector<const char*>& names : nameSets) {
    for (const char* order : {"Code", "-Code", "Name;Code", "-Name;-Code", "Code;Name"}) {
      TPair pair;
      for (int k = 0; k < 2; ++k) {
        TDataList* list = plat::Construct<TDataList>("D");
        list->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 19)});
        list->Open();
        list->SetKeyPrefixes(k == 1);
        list->SetOrder(order);
        pair.Lists[k] = list;
        pair.Code[k] = list->SectorByName("Code");
        pair.Name[k] = list->SectorByName("Name");
      }
      std::mt19937 draw(11);
      for (int step = 0; step < 3000; ++step) {
        const Integer n = pair.Lists[0]->Count();
        const unsigned op = n == 0 ? 0 : draw() % 12;
        const Integer at = n == 0 ? 0 : static_cast<Integer>(draw() % static_cast<unsigned>(n));
        const Integer to = n == 0 ? 0 : static_cast<Integer>(draw() % static_cast<unsigned>(n));
        const Integer code = static_cast<Integer>(draw() % (draw() % 2 ? 4u : 1000u));
        const char* name = names[draw() % names.size()];
        const unsigned what = draw() % 5;
        for (int k = 0; k < 2; ++k) {
          TDataList* list = pair.Lists[k];
          // Writes into the record the list shows: a pending one, or the
          // listed one itself.
          auto write = [&](void* rec) {
            if (what == 0) pair.Code[k]->SetBufInteger(rec, code);
            if (what == 1) pair.Name[k]->SetBufString(rec, name);
            if (what == 2) pair.Code[k]->BufClear(rec);
            if (what == 3) {
              pair.Code[k]->SetBufInteger(rec, code);
              pair.Name[k]->SetBufString(rec, name);
            }
            if (what == 4) pair.Code[k]->SetBufStatus(rec, sbHasValue, !pair.Code[k]->GetBufStatus(rec, sbHasValue));
          };
          if (op == 0 || op == 1 || op == 2 || op == 3) {
            if (op == 0) {
              list->Append();
            } else {
              list->SetRecordIndex(at);
              if (op == 1) list->Insert();
              if (op == 2) list->Edit();
            }
            write(list->GetRecord());
            list->Post();
          } else if (op == 4) {
            list->SetRecordIndex(at);
            list->Delete();
          } else if (op == 5) {
            list->SetRecordIndex(at);
            write(list->GetRecord());  // no post: the record stays where it was
          } else if (op == 6) {
            list->SetRecordID(list->Items(at), 100000 + step);
          } else if (op == 7) {
            void* key = list->InitRecord(plat::WordFalse);
            pair.Code[k]->SetBufInteger(key, code);
            pair.Name[k]->SetBufString(key, name);
            list->FindRecord(key, 0, 1);
            list->DoneRecord(key);
          } else if (op == 8) {
            list->SetOrder(order);
          } else if (op == 9) {
            list->Move(at, to);
          } else if (op == 10) {
            void* copy = list->CopyRecord(list->Items(at), true);
            write(copy);
            list->MoveRecord(copy, list->Items(to), false);
            list->DoneRecord(copy);
          } else {
            list->SetKeyPrefixes(false);
            write(list->Items(at));
            list->SetKeyPrefixes(k == 1);
          }
        }
        const std::string where = std::string(order) + ", names from " + names[0] + ", step " + std::to_string(step) +
                                  ", op " + std::to_string(op);
        ASSERT_EQ(pair.Lists[0]->Count(), pair.Lists[1]->Count()) << where;
        ASSERT_EQ(pair.Lists[0]->RecordIndex(), pair.Lists[1]->RecordIndex()) << where;
        for (Integer i = 0; i < pair.Lists[0]->Count(); ++i)
          ASSERT_EQ(pair.Lists[0]->GetRecordID(pair.Lists[0]->Items(i)),
                    pair.Lists[1]->GetRecordID(pair.Lists[1]->Items(i)))
              << where << ", row " << i;
      }
      for (TDataList* list : pair.Lists) plat::Free(list);
    }
  }
}

// Records whose kept words tie are told apart by the values and letters
// the word does not hold: a text is compared from the first letter past
// the word. Names that tie in the word (8 letters of a text alone, 4 after
// a number) and differ just past it, further on, only in case, in length,
// or fill the slot to its last byte, or hold no value; numbers before the
// text that the word holds whole, in part or not at all, and a float after
// it. Posts (new records and edits that move a record) and searches over
// the first values must answer as in a list that keeps no words.
TEST(DataListOrderTest, RecordsWhoseWordsTieGoWhereTheFullCompareSends) {
  const char* const names[] = {"", "ab", "AB", "abc", "abcd", "ABCD", "abcde", "abcdE", "abcdf", "abcdx1",
                               "abcdX2", "abce", "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefghI", "abcdefgi",
                               "abcdefghij", "ABCDEFGHIK", "abcdefghijklmnopq", "abcdefghijklmnopR",
                               "абвгдеёж1", "АБВГДЕЁЖ2", "абвгдежз", "abcdefghijklmnopqrstuvwx",
                               "abcdefghijklmnopqrstuvwy", "abcdefghijklmnopqrstuvw",
                               // past the word: trailing spaces, signs and digits, ё beside е, a capital
                               // Cyrillic letter, the first and last bytes above the Latin ones; none
                               nullptr, "abcd ", "abcd  ", "abcdefgh ", "abcd-", "abcd_", "abcd0", "abcd9",
                               "абвгдеёжё", "абвгдеёже", "абвгдеёжЁ", "abcd\xA0", "abcd\xFF", "abcd\x01"};
  const Integer codes[] = {-1, 0, 1};
  const Int64 bigs[] = {-5, 0, Int64{1} << 40};
  // A float after the name keeps the list from knowing its order, so a
  // post is placed by a search over the whole list.
  for (const char* order : {"Name", "-Name", "Code;Name", "-Code;-Name", "Code;-Name", "Name;Code", "Big;Name",
                            "Code;Big;Name", "Code;Name;Big", "Code;Name;Rate"}) {
    SCOPED_TRACE(order);
    TDataList* lists[2] = {};
    for (int k = 0; k < 2; ++k) {
      lists[k] = plat::Construct<TDataList>("D");
      lists[k]->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 24), NewSector("Big", sdtInt64),
                            NewSector("Rate", sdtFloat)});
      lists[k]->Open();
      lists[k]->SetKeyPrefixes(k == 1);
      lists[k]->SetOrder(order);
    }
    auto write = [](TDataList* list, void* rec, const char* name, Integer code, Int64 big) {
      if (name)
        list->SectorByName("Name")->SetBufString(rec, name);
      else
        list->SectorByName("Name")->BufClear(rec);
      list->SectorByName("Rate")->SetBufFloat(rec, static_cast<double>(big % 7));
      list->SectorByName("Code")->SetBufInteger(rec, code);
      list->SectorByName("Big")->SetBufInt64(rec, big);
    };
    auto expectSameOrder = [&](const std::string& where) {
      ASSERT_EQ(lists[0]->RecordIndex(), lists[1]->RecordIndex()) << where;
      for (Integer i = 0; i < lists[0]->Count(); ++i)
        ASSERT_EQ(lists[0]->GetRecordID(lists[0]->Items(i)), lists[1]->GetRecordID(lists[1]->Items(i)))
            << where << ", row " << i;
    };
    std::mt19937 draw(5);
    for (int step = 0; step < 400; ++step) {
      const char* name = names[draw() % std::size(names)];
      const Integer code = codes[draw() % std::size(codes)];
      const Int64 big = bigs[draw() % std::size(bigs)];
      const bool edit = lists[0]->Count() > 0 && draw() % 3 == 0;
      const Integer at = edit ? static_cast<Integer>(draw() % static_cast<unsigned>(lists[0]->Count())) : 0;
      for (TDataList* list : lists) {
        if (edit) {
          list->SetRecordIndex(at);
          list->Edit();
        } else {
          list->Append();
        }
        write(list, list->GetRecord(), name, code, big);
        list->Post();
      }
      expectSameOrder("step " + std::to_string(step) + " " + (name ? name : "(none)"));
    }
    const Integer orderCount = OrderSectorCount(lists[0]->OrderSectors());
    for (const char* name : names)
      for (const Integer code : codes)
        for (const Int64 big : bigs) {
          Integer index[2] = {}, nearest[2] = {};
          // Over the first count values; 0 for the whole order with the
          // identifier after it.
          for (Integer count = 0; count <= orderCount; ++count) {
            for (int k = 0; k < 2; ++k) {
              void* key = lists[k]->InitRecord(plat::WordFalse);
              write(lists[k], key, name, code, big);
              index[k] = count == 0 ? lists[k]->LocateRecord(key, nullptr, nearest[k], 0)
                                    : lists[k]->LocateSearch(key, nearest[k], count);
              lists[k]->DoneRecord(key);
            }
            const std::string what = std::string(name ? name : "(none)") + " " + std::to_string(code) + " " +
                                     std::to_string(big) + " over " + std::to_string(count);
            EXPECT_EQ(index[0], index[1]) << what;
            EXPECT_EQ(nearest[0], nearest[1]) << what;
          }
        }
    for (TDataList* list : lists) plat::Free(list);
  }
}

namespace {

// A list of its own sectors and order, made twice: once keeping key
// prefixes (and with them the knowledge of which rows stand in order) and
// once without, where every post searches the whole list.
struct TTwinLists {
  using TBuild = void (*)(TDataList* list);
  TTwinLists(TBuild build, const char* order) {
    for (int k = 0; k < 2; ++k) {
      Lists[k] = plat::Construct<TDataList>("D");
      build(Lists[k]);
      Lists[k]->Open();
      Lists[k]->SetKeyPrefixes(k == 1);
      Lists[k]->SetOrder(order);
    }
  }
  ~TTwinLists() {
    for (TDataList* list : Lists) plat::Free(list);
  }
  TTwinLists(const TTwinLists&) = delete;
  TTwinLists& operator=(const TTwinLists&) = delete;
  std::vector<Integer> IDs(int k) const {
    std::vector<Integer> ids;
    for (Integer i = 0; i < Lists[k]->Count(); ++i) ids.push_back(Lists[k]->GetRecordID(Lists[k]->Items(i)));
    return ids;
  }

  TDataList* Lists[2] = {};
};

// Calculated ranks by record identifier, the same for both lists of a twin.
std::vector<Integer> Ranks;

void CalcRank(TRelation* relation, void*) {
  auto* list = static_cast<TDataList*>(relation);
  void* rec = list->GetRecord();
  const auto id = static_cast<size_t>(list->GetRecordID(rec));
  list->SectorByName("Rank")->SetBufInteger(rec, id < Ranks.size() ? Ranks[id] : 0);
}

}  // namespace

// A write the list does not see as a move (an order value's null state
// flipped alone, past the key prefix), or an order value the list cannot
// follow at all (a calculated one, a long one rewritten in its buffer),
// takes a row out of its place; then another row is posted where it
// already stands among its neighbours. The whole-list search moves it
// before the displaced row; a list keeping prefixes must not take its
// search from the row's own place then, and has to put it where the list
// without prefixes does.
TEST(DataListOrderTest, AnUnseenMoveLeavesPostsToTheWholeListSearch) {
  struct TCase {
    const char* What;
    TTwinLists::TBuild Build;
    const char* Order;
    void (*Fill)(TDataList* list, void* rec, Integer i);  // order values rising with i
    void (*Displace)(TDataList* list, void* rec);         // the row above every other then
  };
  const TCase cases[] = {
      {"a null flip past the prefix",
       [](TDataList* list) { list->AddSectors({NewSector("Name", sdtChar, 19), NewSector("Code", sdtInt)}); },
       "Name;Code",
       [](TDataList* list, void* rec, Integer i) {
         list->SectorByName("Name")->SetBufString(rec, "a");
         list->SectorByName("Code")->SetBufInteger(rec, i - 100);  // a null reads as 0, above them all
       },
       [](TDataList* list, void* rec) { list->SectorByName("Code")->SetBufStatus(rec, sbHasValue, false); }},
      {"a calculated value",
       [](TDataList* list) {
         list->AddSectors({NewSector("Code", sdtInt)});
         list->AddCalcSector("Rank", 0, 4, sdtInt);
         list->OnCalcSectors = CalcRank;
       },
       "Code;Rank",
       [](TDataList* list, void* rec, Integer i) {
         list->SectorByName("Code")->SetBufInteger(rec, 7);
         const auto id = static_cast<size_t>(list->GetRecordID(rec));
         if (Ranks.size() <= id) Ranks.resize(id + 1);
         Ranks[id] = i;
       },
       [](TDataList* list, void* rec) { Ranks[static_cast<size_t>(list->GetRecordID(rec))] = 1000; }},
      {"a long value rewritten in its own buffer",
       [](TDataList* list) { list->AddSectors({NewSector("Code", sdtInt), NewSector("Note", sdtMemo, 100)}); },
       "Code;Note",
       [](TDataList* list, void* rec, Integer i) {
         list->SectorByName("Code")->SetBufInteger(rec, 7);
         list->SectorByName("Note")->SetBufString(rec, AnsiString(1, static_cast<char>('b' + i)));
       },
       [](TDataList* list, void* rec) {
         // as a blob stream does: the bytes in place, then the same buffer stored
         TSector* note = list->SectorByName("Note");
         Pointer buffer = note->LongBuf(rec);
         static_cast<char*>(buffer)[0] = 'z';
         note->StoreLongBuf(rec, buffer);
       }},
  };
  constexpr Integer Rows = 8, Displaced = 3, Posted = 5;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Ranks.clear();
    TTwinLists twin(c.Build, c.Order);
    for (TDataList* list : twin.Lists)
      for (Integer i = 0; i < Rows; ++i) {
        list->Append();
        c.Fill(list, list->GetRecord(), i);
        list->Post();
      }
    ASSERT_EQ(twin.IDs(0), twin.IDs(1));
    for (TDataList* list : twin.Lists) {
      c.Displace(list, list->Items(Displaced));
      list->SetRecordIndex(Posted);
      list->Edit();
      list->Post();
    }
    ASSERT_NE(Posted, twin.Lists[0]->RecordIndex()) << "the whole-list search leaves the row where it stood";
    EXPECT_EQ(twin.Lists[0]->RecordIndex(), twin.Lists[1]->RecordIndex());
    EXPECT_EQ(twin.IDs(0), twin.IDs(1));
  }
  Ranks.clear();
}

namespace {

// A list whose main sectors are all of one test class.
template <class TSectorClass>
class TListOfSectors : public TDataList {
 public:
  using TDataList::TDataList;
  plat::TCollection* CreateMainSectors() override {
    return new plat::TCollection(plat::NewCollectionItem<TSectorClass>);
  }
};

// A text sector that counts how often a comparison reads its value.
Integer TextReads = 0;

class TCountedSector : public qrv::TDataSector {
 public:
  explicit TCountedSector(plat::TCollection* collection = nullptr) : TDataSector(collection) {}
  const char* GetBufAnsiChar(const void* buffer) override {
    ++TextReads;
    return TDataSector::GetBufAnsiChar(buffer);
  }
};

using TCountedList = TListOfSectors<TCountedSector>;

}  // namespace

// Floats compare equal within a tolerance, so that a row's rate may equal
// both neighbours' while they differ: rates a step of less than the
// tolerance apart make no strict order, and a search outward from a row's
// own place settles elsewhere than a search over the whole list. Posts of
// such rates, new rows and edits that move rows, must go where the list
// without prefixes puts them (the rate past a name the word holds, compared
// as the value, not as the word's bits; 0 beside -0).
TEST(DataListOrderTest, PostsAmongFloatsEqualWithinTheToleranceGoWhereTheWholeListSearchSends) {
  const double rates[] = {0.0, -0.0, 0.4e-8, 0.8e-8, 1.2e-8, 1.6e-8, 2.0e-8, 2.4e-8, 1e-6};
  TTwinLists twin([](TDataList* list) { list->AddSectors({NewSector("Name", sdtChar, 8), NewSector("Rate", sdtFloat)}); },
                  "Name;Rate");
  std::mt19937 draw(11);
  for (int step = 0; step < 300; ++step) {
    const double rate = rates[draw() % std::size(rates)];
    const bool edit = twin.Lists[0]->Count() > 0 && draw() % 2 == 0;
    const Integer at = edit ? static_cast<Integer>(draw() % static_cast<unsigned>(twin.Lists[0]->Count())) : 0;
    for (TDataList* list : twin.Lists) {
      if (edit) {
        list->SetRecordIndex(at);
        list->Edit();
      } else {
        list->Append();
      }
      list->SectorByName("Name")->SetBufString(list->GetRecord(), "a");
      list->SectorByName("Rate")->SetBufFloat(list->GetRecord(), rate);
      list->Post();
    }
    ASSERT_EQ(twin.IDs(0), twin.IDs(1)) << "step " << step;
    ASSERT_EQ(twin.Lists[0]->RecordIndex(), twin.Lists[1]->RecordIndex()) << "step " << step;
  }
}

// While a list keeping prefixes knows its rows to stand in order, a post
// seeks the row's place from where it stands: one that stays, or moves a
// few places, compares a few rows however long the list is, where a search
// of the whole list would compare about a dozen of these 4096. Every row
// has the same code and key, all the key word holds, so every comparison
// reads both rows' names past it.
TEST(DataListOrderTest, APostAmongRowsInOrderComparesOnlyNearRows) {
  struct TCase {
    const char* What;
    bool Edit;  // else a new row is appended
    Integer Row;
    Integer Name;  // the posted name's number
    Integer Place;
    Integer MaxComparisons;
  };
  constexpr Integer Rows = 4096;
  const TCase cases[] = {
      {"a row appended at its place, the end", false, 0, Rows + 5, Rows, 1},
      {"a row edited and left at its place", true, 2000, 2000, 2000, 2},
      {"a row edited to a place three on", true, 2000, 2003, 2002, 6},
      {"a row edited to a place two back", true, 2000, 1997, 1998, 6},
  };
  auto name = [](Integer n) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "row%05d", static_cast<int>(n));
    return AnsiString(text);
  };
  auto* list = plat::Construct<TCountedList>("C");
  list->AddSectors({NewSector("Code", sdtInt), NewSector("Key", sdtChar, 7), NewSector("Name", sdtChar, 19)});
  list->Open();
  list->SetKeyPrefixes(true);
  list->SetOrder("Code;Key;Name");
  TSector* names = list->SectorByName("Name");
  TSector* keys = list->SectorByName("Key");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    list->Clear();
    for (Integer i = 0; i < Rows; ++i) {
      list->Append();
      keys->SetBufString(list->GetRecord(), "row");
      names->SetBufString(list->GetRecord(), name(i));
      list->Post();
    }
    if (c.Edit) {
      list->SetRecordIndex(c.Row);
      list->Edit();
    } else {
      list->Append();
      keys->SetBufString(list->GetRecord(), "row");
    }
    names->SetBufString(list->GetRecord(), name(c.Name));
    TextReads = 0;
    list->Post();
    const Integer comparisons = TextReads / 2;  // each reads the texts of two rows
    EXPECT_EQ(c.Place, list->RecordIndex());
    EXPECT_ANSI_EQ(name(c.Name), names->GetBufString(list->Items(c.Place)));
    EXPECT_GE(comparisons, 1);
    EXPECT_LE(comparisons, c.MaxComparisons);
  }
  plat::Free(list);
}

// Moving an item tells its listeners and counts the change exactly as
// taking it out and putting it back does, to every place, its own
// included, whether notifications are on or held.
TEST_F(DataListTest, MoveReportsAsATakeOutAndPutBack) {
  struct TSeen {
    TListOperation Op;
    Integer Index;
    Integer Code;
    bool operator==(const TSeen&) const = default;
  };
  struct TRun {
    std::vector<TSeen> Seen;
    plat::UInt64 Changes = 0;
    std::vector<Integer> Order;
    bool operator==(const TRun&) const = default;
  };
  const std::pair<Integer, Integer> moves[] = {{0, 0}, {0, 3}, {3, 0}, {1, 2}, {2, 1}, {2, 2}};
  for (bool held : {false, true})
    for (const auto& [from, to] : moves) {
      const std::string where = std::to_string(from) + " to " + std::to_string(to) + (held ? " held" : "");
      TRun runs[2];
      for (int byMove = 0; byMove < 2; ++byMove) {
        List->Clear();
        Fill({10, 20, 30, 40});
        TRun& run = runs[byMove];
        List->OnListOperation = [&](TRelation*, void* item, Integer index, TListOperation op) {
          run.Seen.push_back({op, index, S("Code")->GetBufInteger(item)});
        };
        const plat::UInt64 before = List->ChangeCount();
        if (held) List->LockListOperation();
        if (byMove) {
          List->Move(from, to);
        } else {
          void* item = List->Items(from);
          List->TCheckList::Delete(from);
          List->TCheckList::Insert(to, item);
        }
        if (held) List->UnlockListOperation();
        List->OnListOperation = nullptr;
        run.Changes = List->ChangeCount() - before;
        for (Integer i = 0; i < List->Count(); ++i) run.Order.push_back(S("Code")->GetBufInteger(List->Items(i)));
      }
      EXPECT_EQ(held ? 0u : 2u, runs[0].Seen.size()) << where;
      EXPECT_TRUE(runs[0] == runs[1]) << where;
    }
}

TEST_F(DataListTest, FilterPassesOnlyExactlyOne) {
  Fill({1, 2, 3, 4});
  List->SetFilter("Code MOD 2");
  EXPECT_EQ((std::vector<Integer>{1, 3}), Visible());
  EXPECT_EQ(2, List->RecordCount());
  List->First();
  Integer skipped = List->DisabledRecords();
  List->Next();
  EXPECT_EQ(3, S("Code")->AsInteger());
  EXPECT_EQ(skipped + 1, List->DisabledRecords());
  List->SetFilter("Code");  // values 2..4 are not exactly 1
  EXPECT_EQ((std::vector<Integer>{1}), Visible());
  EXPECT_THROW(List->SetFilter("Nope = 1"), plat::Exception);
  List->SetFilter("");
  EXPECT_EQ(4, List->RecordCount());
}

TEST_F(DataListTest, StateMasksHideRecords) {
  Fill({1, 2});
  List->SetRecordStatus(List->Records(1), 2);
  List->SetIncludeState(2);
  List->Resync();
  EXPECT_EQ((std::vector<Integer>{2}), Visible());
  AddRow(3);  // a new record has status 1: hidden after Post
  EXPECT_EQ((std::vector<Integer>{2}), Visible());
  List->SetIncludeState(7);
  List->SetExcludeState(2);
  EXPECT_EQ((std::vector<Integer>{1, 3}), Visible());
}

TEST_F(DataListTest, ScopesRangesAndSavedRanges) {
  auto* list = plat::Construct<TDataList>("R");
  list->AddSectors({NewSector("A", sdtInt), NewSector("B", sdtInt)});
  list->Open();
  list->SetOrder("A;B");
  for (auto [a, b] : std::vector<std::pair<int, int>>{{1, 1}, {2, 5}, {2, 3}, {3, 1}, {2, 4}}) {
    list->Append();
    list->SectorByName("A")->SetBufInteger(list->GetRecord(), a);
    list->SectorByName("B")->SetBufInteger(list->GetRecord(), b);
    list->Post();
  }
  const TConstValue two[] = {2};
  EXPECT_EQ(3, list->SetScope(TConstValues(two)));  // a partial key covers every B
  EXPECT_EQ(1, list->FirstIndex());
  EXPECT_EQ(3, list->LastIndex());
  list->Next();
  Integer scoped = list->RecordIndex();
  list->SaveRange();
  const TConstValue three[] = {3};
  EXPECT_EQ(1, list->SetScope(TConstValues(three)));
  list->RestoreRange();
  EXPECT_EQ(scoped, list->RecordIndex());
  EXPECT_EQ(1, list->FirstIndex());
  EXPECT_EQ(3, list->LastIndex());
  EXPECT_EQ(2, list->SetRangeScope(TVariant(plat::VarArrayOf({2, 4}))) + 1);
  list->ResetRange();
  EXPECT_EQ(5, list->RecordCount());
  plat::Free(list);
}

TEST_F(DataListTest, LocateFlagCombinations) {
  List->SetOrder("Code");
  Fill({10, 20, 30});
  List->First();
  List->Next();  // on 20
  struct Case {
    const char* Names;
    TVariant Values;
    Integer Flags;
    Integer Result;
    Integer Index;  // the cursor afterwards
  } cases[] = {
      {"Code", TVariant(30), 0, 2, 1},  {"Code", TVariant(30), 1, 2, 2},  {"Code", TVariant(99), 3, -1, 2},
      {"", TVariant(10), 1, 0, 0},      {"", TVariant(25), 1, -1, 0},     {"", TVariant(25), 3, -1, 2},
      {"", TVariant(25), 2, -1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Result, List->Locate(c.Names, c.Values, c.Flags)) << c.Names << " " << c.Flags;
    EXPECT_EQ(c.Index, List->RecordIndex()) << c.Names << " " << c.Flags;
  }
  EXPECT_THROW(List->Locate("Nope", TVariant(1), 1), plat::Exception);
}

TEST_F(DataListTest, ClearDeletesOnlyVisibleRecords) {
  Fill({1, 2, 3, 4, 5});
  List->SetFilter("Code MOD 2");
  List->Clear();
  List->SetFilter("");
  EXPECT_EQ((std::vector<Integer>{2, 4}), Visible());
}

// Dropping every row at once takes what Clear leaves: the rows out of the
// range, a pending new row, the key entries; the cursor stands on an empty
// list, look-ups that follow the change count notice, nothing stays
// counted, and the list fills again in its order.
TEST_F(DataListTest, DropRowsEmptiesTheWholeListAtOnce) {
  List->SetOrder("Code");
  List->SetKeyPrefixes(true);
  const Int64 before = StaticMemoryUsage.load();
  Fill({5, 1, 4, 2, 3});
  List->SetKeys("Code");
  const TConstValue from[] = {TConstValue(2)}, to[] = {TConstValue(3)};
  List->SetRange(from, to);
  ASSERT_EQ((std::vector<Integer>{2, 3}), Visible());
  List->Append();
  S("Code")->SetAsInteger(9);
  const plat::UInt64 changes = List->ChangeCount();
  List->DropRows();
  EXPECT_EQ(0, List->Count());
  EXPECT_EQ(0, List->RecordCount());
  EXPECT_EQ(lsEmpty, List->Status());
  EXPECT_TRUE(List->Eof());
  EXPECT_NE(changes, List->ChangeCount());
  void* buf = nullptr;
  EXPECT_FALSE(List->FindInt32KeyBuffer(4, buf));
  EXPECT_EQ(before, StaticMemoryUsage.load());
  Fill({8, 6, 7});
  EXPECT_EQ((std::vector<Integer>{6, 7, 8}), Visible());
  const TConstValue seven[] = {TConstValue(7)};
  EXPECT_TRUE(List->FindKey(seven));
  EXPECT_EQ(7, S("Code")->AsInteger());
}

// A list a filter or state mask narrows, or a handler watches, is not
// dropped whole: the hidden rows would go with the shown ones, and the
// handler would not hear of any. It raises and keeps every row; once
// nothing narrows or watches it, the drop goes on.
TEST_F(DataListTest, DropRowsRefusesAListANarrowingOrAHandlerLooksAt) {
  struct TCase {
    const char* What;
    std::function<void(TDataList*)> Set;
    std::function<void(TDataList*)> Unset;
  };
  const TCase cases[] = {
      {"a filter", [](TDataList* l) { l->SetFilter("Code MOD 2"); }, [](TDataList* l) { l->SetFilter(""); }},
      {"a filter handler", [](TDataList* l) { l->OnFilter = [](TRelation*, const void*) { return true; }; },
       [](TDataList* l) { l->OnFilter = nullptr; }},
      {"states included", [](TDataList* l) { l->SetIncludeState(1); }, [](TDataList* l) { l->SetIncludeState(7); }},
      {"states excluded", [](TDataList* l) { l->SetExcludeState(8); }, [](TDataList* l) { l->SetExcludeState(0); }},
      {"an operation handler",
       [](TDataList* l) { l->OnListOperation = [](TRelation*, void*, Integer, TListOperation) {}; },
       [](TDataList* l) { l->OnListOperation = nullptr; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Fill({1, 2, 3, 4});
    c.Set(List);
    EXPECT_THROW(List->DropRows(), plat::EDatabaseError);
    c.Unset(List);
    EXPECT_EQ((std::vector<Integer>{1, 2, 3, 4}), Visible()) << "every row stays";
    List->DropRows();
    EXPECT_EQ(0, List->Count());
  }
}

// Rows dropped whole go as deleting them one by one would, whether they
// came from the heap or from a fill's carved blocks: their long values are
// released, and a row another holder keeps stays readable, no longer
// listed, until that holder lets it go; then nothing stays counted.
TEST(DataListDropRows, EveryRowGoesAsADeleteWouldLeaveIt) {
  constexpr Integer Rows = 2 * CarvingRowThreshold;
  for (const bool carved : {false, true}) {
    SCOPED_TRACE(carved ? "carved" : "heap");
    auto* list = plat::Construct<TDataList>("L");
    list->AddSectors({NewSector("Id", sdtInt), NewSector("Note", sdtMemo, 1000), NewSector("Data", sdtBlob, 1000)});
    list->Open();
    TSector* note = list->SectorByName("Note");
    const auto noteOf = [](Integer i) { return "Примечание " + std::to_string(i) + AnsiString(i % 5 * 40, 'x'); };
    const Int64 before = StaticMemoryUsage.load();
    {
      const TCarvingScope scope(carved ? Rows : 0);
      ASSERT_EQ(carved, ThreadCarver() != nullptr);
      for (Integer i = 0; i < Rows; ++i) {
        list->Append();
        list->SectorByName("Id")->SetBufInteger(list->GetRecord(), i);
        note->SetBufString(list->GetRecord(), noteOf(i));
        if (i % 3 == 0) list->SectorByName("Data")->SetBufString(list->GetRecord(), AnsiString(300, 'd'));
        list->Post();
      }
    }
    void* held = list->Records(7);
    list->AddRecordRef(held);
    list->DropRows();
    EXPECT_EQ(0, list->Count());
    EXPECT_ANSI_EQ(noteOf(7), note->GetBufString(held)) << "a held row outlives the drop";
    list->ReleaseRecord(held);
    EXPECT_EQ(before, StaticMemoryUsage.load());
    plat::Free(list);
  }
}

TEST_F(DataListTest, DeleteTakesOutTheKeyEntry) {
  Fill({1, 2});
  List->SetKeys("Code");
  List->First();
  List->Delete();
  void* buf = nullptr;
  EXPECT_FALSE(List->FindInt32KeyBuffer(1, buf));  // no entry pointing at the freed record
  EXPECT_TRUE(List->FindInt32KeyBuffer(2, buf));
  EXPECT_EQ(2, S("Code")->GetBufInteger(buf));
}

TEST_F(DataListTest, PostOfAnEditReleasesTheReplacedLongValues) {
  auto* list = plat::Construct<TDataList>("M");
  list->AddSectors({NewSector("Note", sdtMemo, 1000)});
  list->Open();
  Int64 base = StaticMemoryUsage.load();
  auto* note = static_cast<TDataSector*>(list->SectorByName("Note"));
  list->Append();
  note->SetAsString("first");
  list->Post();
  list->Edit();
  note->SetAsString("second");
  list->Post();
  EXPECT_ANSI_EQ("second", note->AsString());
  list->Append();
  note->SetAsString("pending");  // a pending buffer is freed by the reset
  list->Reset();
  EXPECT_EQ(base, StaticMemoryUsage.load());
  plat::Free(list);
}

TEST_F(DataListTest, InterfaceReachesTheSameObject) {
  Fill({7});
  TComPtr<IRelation> rel;
  ASSERT_EQ(plat::S_OK, List->QueryInterface(IRelation::IID, rel.PPV()));
  EXPECT_EQ(List, rel->GetClassHandle());
  EXPECT_EQ(1, rel->Get_RecordCount());
  TComPtr<ISector> code = rel->SearchSector("code", plat::WordTrue);
  ASSERT_TRUE(code);
  EXPECT_EQ(S("Code"), code->GetClassHandle());
  EXPECT_EQ(7, code->Get_AsInteger());
  EXPECT_EQ(4, code->Get_DataSize());
  EXPECT_FALSE(rel->SearchSector("none", plat::WordFalse));
  EXPECT_THROW(rel->SearchSector("none", plat::WordTrue), plat::Exception);
  TComPtr<IMultiAccessRelation> multi;
  EXPECT_EQ(plat::E_NOINTERFACE, List->QueryInterface(IMultiAccessRelation::IID, multi.PPV()));
  code.Reset();
  EXPECT_EQ(7, S("Code")->AsInteger());  // the last ISector reference frees nothing
}

// ---- File form -----------------------------------------------------------------

TEST_F(DataListTest, StreamRoundTripAndTruncation) {
  Fill({1, 2, 3});
  ASSERT_EQ(26, List->InfoOffset());
  List->OnSaveData = [](PInformation info) { (*info)[0] = 77; };
  plat::TMemoryStream stream;
  List->SaveData(&stream, false);
  EXPECT_EQ(136 + 78, stream.Size());

  struct Case {
    Int64 Cut;
    bool Full;
    Integer Records;
  } cases[] = {{0, false, 3}, {136 + 26 * 2 + 10, false, 2}, {100, false, 0}};
  for (const auto& c : cases) {
    plat::TMemoryStream in;
    in.WriteBuffer(stream.Memory(), static_cast<Integer>(c.Cut ? c.Cut : stream.Size()));
    in.Seek(0, plat::soFromBeginning);
    Integer seen = 0;
    List->OnLoadData = [&](PInformation info) { seen = (*info)[0]; };
    List->LoadData(&in, c.Full);
    EXPECT_EQ(c.Records, List->Count()) << c.Cut;
    if (c.Records) EXPECT_EQ(77, seen);
    List->OnLoadData = nullptr;
  }
  // Without Full the records are numbered from the stored next identifier.
  stream.Seek(0, plat::soFromBeginning);
  List->LoadData(&stream, false);
  EXPECT_EQ(4, List->GetRecordID(List->Records(0)));
  plat::TMemoryStream full;
  List->SaveData(&full, true);
  full.Seek(0, plat::soFromBeginning);
  List->LoadData(&full, true);
  EXPECT_EQ(4, List->GetRecordID(List->Records(0)));
  EXPECT_EQ(0, List->RecordRef(List->Records(0)));
}

TEST_F(DataListTest, LongValuesTravelAfterEachRecord) {
  auto* list = plat::Construct<TDataList>("L");
  list->AddSectors({NewSector("Id", sdtInt), NewSector("Note", sdtMemo, 1000), NewSector("Data", sdtBlob, 1000),
                    NewSector("Wide", sdtWide, 100)});
  list->Open();
  for (Integer i = 0; i < 3; ++i) {
    list->Append();
    list->SectorByName("Id")->SetBufInteger(list->GetRecord(), i);
    if (i != 1) list->SectorByName("Note")->SetBufString(list->GetRecord(), "note " + std::to_string(i));
    list->SectorByName("Data")->SetBufString(list->GetRecord(), AnsiString(300, static_cast<char>('a' + i)));
    list->SectorByName("Wide")->SetBufWideStr(list->GetRecord(), u"ширина");
    list->Post();
  }
  plat::TMemoryStream stream;
  list->SaveData(&stream, true);
  auto* copy = plat::Construct<TDataList>("C");
  copy->AddSectors({NewSector("Id", sdtInt), NewSector("Note", sdtMemo, 1000), NewSector("Data", sdtBlob, 1000),
                    NewSector("Wide", sdtWide, 100)});
  copy->Open();
  plat::Free(list);  // the stream must not point into freed memory
  stream.Seek(0, plat::soFromBeginning);
  copy->LoadData(&stream, true);
  ASSERT_EQ(3, copy->Count());
  void* r0 = copy->Records(0);
  EXPECT_ANSI_EQ("note 0", copy->SectorByName("Note")->GetBufString(r0));
  EXPECT_TRUE(copy->SectorByName("Note")->BufIsNull(copy->Records(1)));
  EXPECT_ANSI_EQ(AnsiString(300, 'c'), copy->SectorByName("Data")->GetBufString(copy->Records(2)));
  EXPECT_EQ(u"ширина", copy->SectorByName("Wide")->GetBufWideStr(r0));
  // A stream that ends inside the long values of the third record.
  plat::TMemoryStream cut;
  cut.WriteBuffer(stream.Memory(), static_cast<Integer>(stream.Size() - 5));
  cut.Seek(0, plat::soFromBeginning);
  copy->LoadData(&cut, true);
  EXPECT_EQ(2, copy->Count());
  plat::Free(copy);
}

TEST_F(DataListTest, FilesAndForeignStreams) {
  Fill({1, 2});
  AnsiString name = plat::GetTempPath() + "qrv_datalist_" + std::to_string(::getpid()) + ".dat";
  List->SaveToFile(name);
  List->Reset();
  List->LoadFromFile(name);
  EXPECT_EQ(2, List->Count());
  std::remove(name.c_str());
  List->LoadFromFile(name);  // missing: nothing changes
  EXPECT_EQ(2, List->Count());
  plat::TMemoryStream foreign;
  foreign.WriteBuffer("not a data list stream", 22);
  foreign.Seek(0, plat::soFromBeginning);
  List->LoadData(&foreign, false);
  EXPECT_EQ(0, List->Count());
}

// ---- Multi-access -------------------------------------------------------------

TEST(MultiAccessTest, ReadersShareAndAWriterWaits) {
  auto* list = plat::Construct<TMultiAccessDataList>("MA");
  list->AddSectors({NewSector("Code", sdtInt)});
  list->Open();
  list->SetOrder("Code");
  for (Integer i = 0; i < 50; ++i) {
    void* r = list->InitRecord(plat::WordTrue);
    list->SectorByName("Code")->SetBufInteger(r, i);
    list->TRelation::CheckIn(r, -1);
  }
  TComPtr<IMultiAccessRelation> multi;
  ASSERT_EQ(plat::S_OK, list->QueryInterface(IMultiAccessRelation::IID, multi.PPV()));
  TComPtr<IRelation> rel(multi);
  EXPECT_EQ(list, rel->GetClassHandle());

  std::atomic<int> readers{0};
  std::atomic<bool> release{false}, written{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      multi->BeginRead();
      ++readers;
      void* buf = nullptr;
      EXPECT_EQ(25, list->FindInt32OrderedBuffer(25, buf));
      while (!release.load()) std::this_thread::yield();
      multi->EndRead();
    });
  while (readers.load() < 2) std::this_thread::yield();  // both hold the read lock at once
  std::thread writer([&] {
    list->BeginWrite();
    written = true;
    list->EndWrite();
  });
  for (int i = 0; i < 50 && !written.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(written.load());
  release = true;
  for (auto& t : threads) t.join();
  writer.join();
  EXPECT_TRUE(written.load());
  multi.Reset();
  rel.Reset();
  plat::Free(list);
}

// Readers share the list, so a lookup that only reads must write nothing
// to it, not even on a miss, with key prefixes or without (the thread
// sanitizer build checks this).
TEST(MultiAccessTest, ReadOnlyLookupsRunSideBySide) {
  for (const bool prefixes : {false, true}) {
    SCOPED_TRACE(prefixes);
    auto* list = plat::Construct<TMultiAccessDataList>("MA");
    list->AddSectors({NewSector("Code", sdtInt)});
    list->Open();
    list->SetKeyPrefixes(prefixes);
    list->SetOrder("Code");
    for (Integer i = 0; i < 100; i += 2) {
      void* r = list->InitRecord(plat::WordTrue);
      list->SectorByName("Code")->SetBufInteger(r, i);
      list->TRelation::CheckIn(r, -1);
    }
    std::vector<void*> keys;
    for (int t = 0; t < 4; ++t) keys.push_back(list->InitRecord(plat::WordFalse));
    std::vector<std::thread> threads;
    std::atomic<int> found{0}, missed{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        void* key = keys[t];
        list->BeginRead();
        for (Integer i = 0; i < 200; ++i) {
          list->SectorByName("Code")->SetBufInteger(key, (i + t) % 100);
          ++(list->FindRecord(key, 1, 0) >= 0 ? found : missed);
        }
        list->EndRead();
      });
    for (auto& t : threads) t.join();
    for (void* key : keys) list->DoneRecord(key);
    EXPECT_EQ(400, found.load());
    EXPECT_EQ(400, missed.load());
    plat::Free(list);
  }
}

TEST(MultiAccessTest, InterfacedListIsFreedByItsLastReference) {
  auto* list = plat::Construct<TDataList>("I");
  list->SetInterfaced(true);
  TComPtr<IRelation> rel(static_cast<IRelation*>(list));
  EXPECT_EQ(1, list->_AddRef() - 1);
  list->_Release();
  rel.Reset();  // frees the list; the sanitizer reports a leak otherwise
}

}  // namespace

namespace {

// A sector that refuses every write into one record, as a read-only view
// of shared records does.
const void* GuardedRecord = nullptr;

class TGuardedSector : public qrv::TDataSector {
 public:
  explicit TGuardedSector(plat::TCollection* collection = nullptr) : TDataSector(collection) {}
  void SetBufData(void* recBuf, const void* data) override {
    Check(recBuf);
    TDataSector::SetBufData(recBuf, data);
  }
  void BeforeLongWrite(void* recBuf) override { Check(recBuf); }

 private:
  static void Check(const void* recBuf) {
    if (recBuf && recBuf == GuardedRecord) throw std::runtime_error("guarded");
  }
};

using TGuardedList = TListOfSectors<TGuardedSector>;

}  // namespace

TEST_F(DataListTest, LongWritesAskTheSectorFirst) {
  auto* list = plat::Construct<TGuardedList>("G");
  list->AddSectors({NewSector("Note", sdtMemo, 1000), NewSector("Data", sdtBlob, 1000)});
  list->Open();
  list->Append();
  list->SectorByName("Note")->SetBufString(list->GetRecord(), "kept");
  list->SectorByName("Data")->SetBufString(list->GetRecord(), "bytes");
  list->Post();
  void* record = list->Records(0);
  GuardedRecord = record;
  for (const char* name : {"Note", "Data"}) {
    TSector* sector = list->SectorByName(name);
    const AnsiString before = sector->GetBufString(record);
    EXPECT_THROW(sector->SetBufString(record, "другое"), std::runtime_error) << name;
    EXPECT_THROW(sector->SetBufInteger(record, 42), std::runtime_error) << name;
    EXPECT_EQ(sector->GetBufString(record), before) << name;
  }
  plat::TMemoryStream bytes;
  bytes.WriteBuffer("xyz", 3);
  EXPECT_THROW(list->SectorByName("Data")->LoadFromStream(record, &bytes), std::runtime_error);
  EXPECT_EQ(list->SectorByName("Data")->GetBufString(record), "bytes");
  GuardedRecord = nullptr;
  plat::Free(list);
}

// Text writes into a char slot skip the virtual write only for the sector
// classes the relation knows: a derived sector's guard sees each of them.
TEST_F(DataListTest, TextWritesAskTheSectorFirst) {
  auto* list = plat::Construct<TGuardedList>("G");
  list->AddSectors({NewSector("C", sdtChar, 20)});
  list->Open();
  list->Append();
  list->SectorByName("C")->SetBufString(list->GetRecord(), "kept");
  list->Post();
  void* record = list->Records(0);
  TSector* sector = list->SectorByName("C");
  const struct {
    void (*Write)(TSector*, void*, Integer n);
  } writes[] = {
      {[](TSector* s, void* r, Integer n) { s->SetBufString(r, std::to_string(n)); }},
      {[](TSector* s, void* r, Integer n) { s->SetBufAnsiChar(r, std::to_string(n).c_str()); }},
      {[](TSector* s, void* r, Integer n) { s->SetBufInteger(r, n); }},
  };
  for (const auto& w : writes) {
    const auto n = static_cast<Integer>(100 + (&w - writes));
    SCOPED_TRACE(n);
    const AnsiString before = sector->GetBufString(record);
    GuardedRecord = record;
    EXPECT_THROW(w.Write(sector, record, n), std::runtime_error);
    EXPECT_EQ(sector->GetBufString(record), before);
    GuardedRecord = nullptr;
    w.Write(sector, record, n);
    EXPECT_EQ(sector->GetBufString(record), std::to_string(n));
  }
  plat::Free(list);
}

// Number writes skip the virtual write only for the sector classes the
// relation knows; a derived sector's guard still sees every one of them,
// whatever the slot's type or width, while a plain record takes them.
TEST_F(DataListTest, NumberWritesAskTheSectorFirst) {
  auto* list = plat::Construct<TGuardedList>("G");
  list->AddSectors({NewSector("I", sdtInt), NewSector("L", sdtInt64), NewSector("F", sdtFloat),
                    NewSector("B", sdtBool), NewSector("P", sdtPointer), NewSector("W", sdtInt, 8)});
  list->Open();
  list->Append();
  for (const char* name : {"I", "L", "F", "B", "W"}) list->SectorByName(name)->SetBufInteger(list->GetRecord(), 7);
  list->Post();
  void* record = list->Records(0);
  int anchor = 0;
  // Each write brings a value of its own (n), so an accepted write shows.
  const struct {
    const char* Name;
    void (*Write)(TSector*, void*, Integer n, Pointer);
  } writes[] = {
      {"I", [](TSector* s, void* r, Integer n, Pointer) { s->SetBufInteger(r, n); }},
      {"I", [](TSector* s, void* r, Integer n, Pointer) { s->SetBufString(r, std::to_string(n)); }},
      {"W", [](TSector* s, void* r, Integer n, Pointer) { s->SetBufInteger(r, n); }},
      {"L", [](TSector* s, void* r, Integer n, Pointer) { s->SetBufInt64(r, n); }},
      {"L", [](TSector* s, void* r, Integer n, Pointer) { s->SetBufInteger(r, n); }},
      {"F", [](TSector* s, void* r, Integer n, Pointer) { s->SetBufFloat(r, n + 0.5); }},
      {"F", [](TSector* s, void* r, Integer n, Pointer) { s->SetBufInteger(r, n); }},
      {"B", [](TSector* s, void* r, Integer, Pointer) { s->SetBufBoolean(r, plat::WordFalse); }},
      {"P", [](TSector* s, void* r, Integer, Pointer p) { s->SetBufPointer(r, p); }},
  };
  for (const auto& w : writes) {
    const auto n = static_cast<Integer>(100 + (&w - writes));
    SCOPED_TRACE(w.Name + std::to_string(n));
    TSector* sector = list->SectorByName(w.Name);
    const AnsiString before = sector->GetBufString(record);
    GuardedRecord = record;
    EXPECT_THROW(w.Write(sector, record, n, &anchor), std::runtime_error);
    EXPECT_EQ(sector->GetBufString(record), before);
    GuardedRecord = nullptr;
    w.Write(sector, record, n, &anchor);
    EXPECT_NE(sector->GetBufString(record), before);
  }
  plat::Free(list);
}

namespace {

// What a list shows after a run of adds: every row (id and code) in list
// order, the cursor and the operations its handler heard.
struct TAddOutcome {
  std::vector<std::pair<Integer, Integer>> Rows;
  std::vector<TListOperation> Ops;
  Integer Index = -1;
  Integer Answered = -1;
  TDataListStatus Status = lsEmpty;
  bool Bof = false;
  bool Eof = false;
  Integer First = 0;
  Integer Last = 0;
  Integer Count = 0;
  // Runs of a calculated sectors handler set after the adds, asked for the
  // current row: none when the calc buffer already stands for it.
  Integer CalcRuns = 0;
};

// A row to add: its code and the state it is given before it is listed.
using TNewRows = std::vector<std::pair<Integer, Word>>;

// Adds rows to a list set up by setUp, one at a time, either the long way
// (Append, fill, Post) or as one filled record handed to AppendRecord;
// a watched list has a handler of its operations while they are added.
TAddOutcome AddCodes(const std::function<void(TDataList*)>& setUp, const TNewRows& rows, bool given,
                     bool watched) {
  TAddOutcome out;
  auto* list = plat::Construct<TDataList>("A");
  list->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 19)});
  list->Open();
  TSector* code = list->SectorByName("Code");
  for (Integer c : {5, 1, 3}) {
    list->Append();
    code->SetBufInteger(list->GetRecord(), c);
    list->Post();
  }
  setUp(list);
  if (watched) list->OnListOperation = [&](TRelation*, void*, Integer, TListOperation op) { out.Ops.push_back(op); };
  for (const auto& [c, state] : rows) {
    if (given) {
      void* rec = list->InitRecord(plat::WordTrue);
      code->SetBufInteger(rec, c);
      list->SetRecordStatus(rec, state);
      out.Answered = list->AppendRecord(rec);
    } else {
      list->Append();
      code->SetBufInteger(list->GetRecord(), c);
      list->SetRecordStatus(list->GetRecord(), state);
      list->Post();
      out.Answered = list->RecordIndex();
    }
  }
  list->OnListOperation = nullptr;
  list->CheckModified();
  list->OnCalcSectors = [&](TRelation*, void*) { ++out.CalcRuns; };
  list->CheckCalcSectors(list->GetRecord());
  list->OnCalcSectors = nullptr;
  for (Integer i = 0; i < list->Count(); ++i)
    out.Rows.emplace_back(list->GetRecordID(list->Items(i)), code->GetBufInteger(list->Items(i)));
  out.Index = list->RecordIndex();
  out.Status = list->Status();
  out.Bof = list->Bof();
  out.Eof = list->Eof();
  out.First = list->FirstIndex();
  out.Last = list->LastIndex();
  out.Count = list->RecordCount();
  plat::Free(list);
  return out;
}

}  // namespace

// A filled record handed over leaves the list as the long way does: the
// rows, their ids and order, the cursor and what the handler hears, for a
// list that takes it straight and for every kind that must not.
TEST(DataListAppendRecord, LeavesTheListAsAppendAndPostDo) {
  const TConstValue two[] = {2}, four[] = {4};
  const std::vector<std::pair<const char*, std::function<void(TDataList*)>>> cases = {
      {"plain", [](TDataList*) {}},
      {"ordered", [](TDataList* l) { l->SetOrder("Code"); }},
      // Sorted with key words kept: every row is known to stand in order.
      {"ordered, key words kept",
       [](TDataList* l) {
         l->SetKeyPrefixes(true);
         l->SetOrder("Code");
       }},
      // A write has put the last row out of its place (1, 3, 0): the rows
      // are no longer known to stand in order, and a search back from the
      // end would put a 2 after the 0.
      {"ordered, key words kept, a row out of place",
       [](TDataList* l) {
         l->SetKeyPrefixes(true);
         l->SetOrder("Code");
         l->SectorByName("Code")->SetBufInteger(l->Items(2), 0);
       }},
      {"filtered", [](TDataList* l) { l->SetFilter("Code MOD 2"); }},
      {"new rows hidden", [](TDataList* l) { l->SetIncludeState(2); }},
      {"new rows excluded", [](TDataList* l) { l->SetExcludeState(1); }},
      {"ranged",
       [&](TDataList* l) {
         l->SetOrder("Code");
         l->SetRange(TConstValues(two), TConstValues(four));
       }},
      {"last index cut", [](TDataList* l) { l->SetLastIndex(1); }},
      {"cursor on the first row", [](TDataList* l) { l->First(); }},
      {"record pending",
       [](TDataList* l) {
         l->Append();
         l->SectorByName("Code")->SetBufInteger(l->GetRecord(), 7);
       }},
  };
  // The last of the second run has a state no mask shows: the cursor
  // leaves it for the first row that shows.
  const std::vector<TNewRows> runs = {{{4, 1}, {2, 1}, {4, 1}, {6, 1}}, {{4, 1}, {2, 1}, {6, 0}}};
  // Without a handler a plain list takes the row without telling anyone.
  for (const auto& [name, setUp] : cases)
    for (size_t r = 0; r < runs.size() * 2; ++r) {
      const bool watched = r < runs.size();
      const TNewRows& run = runs[r % runs.size()];
      SCOPED_TRACE(std::string(name) + ", run " + std::to_string(r % runs.size()) + (watched ? "" : ", unwatched"));
      const TAddOutcome longWay = AddCodes(setUp, run, false, watched);
      const TAddOutcome given = AddCodes(setUp, run, true, watched);
      EXPECT_EQ(longWay.Rows, given.Rows);
      EXPECT_EQ(longWay.CalcRuns, given.CalcRuns);
      EXPECT_EQ(longWay.Ops, given.Ops);
      EXPECT_EQ(longWay.Index, given.Index);
      EXPECT_EQ(longWay.Answered, given.Answered);
      EXPECT_EQ(longWay.Status, given.Status);
      EXPECT_EQ(longWay.Bof, given.Bof);
      EXPECT_EQ(longWay.Eof, given.Eof);
      EXPECT_EQ(longWay.First, given.First);
      EXPECT_EQ(longWay.Last, given.Last);
      EXPECT_EQ(longWay.Count, given.Count);
    }
}

// A list of a derived class may hear of its rows in a hook of its own: a
// row handed over is told to it, as a posted one is, with no handler set,
// whether it lands last or at its place among rows kept in order.
TEST(DataListAppendRecord, ADerivedListIsToldOfEveryRow) {
  struct TToldList : TDataList {
    using TDataList::TDataList;
    std::vector<TListOperation> Ops;
    void CheckListOperation(void*, Integer, TListOperation op) override { Ops.push_back(op); }
  };
  for (const bool ordered : {false, true}) {
    SCOPED_TRACE(ordered ? "ordered, key words kept" : "plain");
    auto* list = plat::Construct<TToldList>("A");
    list->AddSectors({NewSector("Code", sdtInt)});
    list->Open();
    if (ordered) {
      list->SetKeyPrefixes(true);
      list->SetOrder("Code");
    }
    for (Integer c : {5, 1}) {
      void* rec = list->InitRecord(plat::WordTrue);
      list->SectorByName("Code")->SetBufInteger(rec, c);
      list->AppendRecord(rec);
    }
    EXPECT_EQ((std::vector<TListOperation>{loInsert, loChange, loInsert, loChange}), list->Ops);
    EXPECT_EQ(ordered ? 1 : 5, list->SectorByName("Code")->GetBufInteger(list->Items(0)));
    plat::Free(list);
  }
}
