#include "Relation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "Collation.h"
#include "PrintAnsi.h"

using namespace qrv;

namespace {

// Code (int), Name (char 20), Note (memo), Data (blob); open, empty.
class RelationTest : public testing::Test {
 protected:
  void SetUp() override {
    Rel = plat::Construct<TRelation>("R");
    Rel->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 20), NewSector("Note", sdtMemo, 1000),
                     NewSector("Data", sdtBlob, 1000)});
    Rel->Open();
    Base = StaticMemoryUsage.load();
  }
  void TearDown() override {
    plat::Free(Rel);
  }
  TSector* S(const char* name) { return Rel->SectorByName(name); }
  void* Add(Integer code, const char* name = "") {
    void* rec = Rel->InitRecord(true);
    S("Code")->SetBufInteger(rec, code);
    S("Name")->SetBufString(rec, name);
    Rel->CheckIn(rec, -1);
    return rec;
  }
  std::vector<Integer> Codes() {
    std::vector<Integer> r;
    for (Integer i = 0; i < Rel->Count(); ++i) r.push_back(S("Code")->GetBufInteger(Rel->Records(i)));
    return r;
  }

  TRelation* Rel = nullptr;
  Int64 Base = 0;
};

TEST_F(RelationTest, ReferenceCountsKeepABufferAlive) {
  void* rec = Rel->InitRecord(true);
  S("Note")->SetBufString(rec, "kept");
  EXPECT_EQ(1, Rel->AddRecordRef(rec));
  Rel->DoneRecord(rec);  // count 1 -> 0, still alive
  EXPECT_EQ(0, Rel->RecordRef(rec));
  EXPECT_ANSI_EQ("kept", S("Note")->GetBufString(rec));
  EXPECT_EQ(-1, Rel->ReleaseRecord(rec));  // count 0: freed
  EXPECT_EQ(Base, StaticMemoryUsage.load());
  EXPECT_EQ(0, Rel->ReleaseRecord(nullptr));
  EXPECT_EQ(nullptr, Rel->RecordRefValue(nullptr));
}

TEST_F(RelationTest, ReferenceCountsChangeAtomically) {
  void* rec = Rel->InitRecord(true);
  Rel->AddRecordRef(rec);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        Rel->AddRecordRef(rec);
        Rel->DoneRecord(rec);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, Rel->RecordRef(rec));
  Rel->ReleaseRecord(rec);
  Rel->ReleaseRecord(rec);
  EXPECT_EQ(Base, StaticMemoryUsage.load());
}

TEST_F(RelationTest, CheckInAfterEqualsAndCheckOut) {
  Rel->SetOrder("Code");
  void* a = Add(5, "a");
  void* b = Add(5, "b");
  Add(1);
  void* c = Add(5, "c");
  EXPECT_EQ((std::vector<Integer>{1, 5, 5, 5}), Codes());
  EXPECT_EQ(a, Rel->Records(1));
  EXPECT_EQ(b, Rel->Records(2));
  EXPECT_EQ(c, Rel->Records(3));
  // Checked in again with its old index: moved to its sorted place.
  S("Code")->SetBufInteger(a, 9);
  EXPECT_EQ(3, Rel->CheckIn(a, 1));
  EXPECT_EQ(0, Rel->CheckOut(Rel->Records(0), 3, true));  // wrong index: found by a linear search
  EXPECT_EQ(-1, Rel->CheckOut(&Base, 0, false));
  EXPECT_EQ(3, Rel->Count());
}

TEST_F(RelationTest, CopiesAndEquality) {
  void* rec = Add(3, "x");
  S("Note")->SetBufString(rec, "note");
  void* copy = Rel->CopyRecord(rec, true);
  EXPECT_TRUE(Rel->IsEqualRecords(rec, copy));
  EXPECT_EQ(Rel->GetRecordID(rec), Rel->GetRecordID(copy));
  S("Data")->SetBufString(rec, "blob");
  void* copy2 = Rel->CopyRecord(rec, true);
  EXPECT_FALSE(Rel->IsEqualRecords(rec, copy2));  // the copy has its own long buffer
  EXPECT_ANSI_EQ("blob", S("Data")->GetBufString(copy2));
  // Moving over a record that holds long values releases them.
  Rel->MoveRecord(rec, copy, false);
  EXPECT_ANSI_EQ("blob", S("Data")->GetBufString(copy));
  Rel->DoneRecord(copy);
  Rel->DoneRecord(copy2);
  EXPECT_FALSE(Rel->IsEqualRecords(rec, nullptr));
}

TEST_F(RelationTest, RecordStreamRoundTripSkipsRenamedAndResizedSectors) {
  void* rec = Rel->InitRecord(true);
  S("Code")->SetBufInteger(rec, 42);
  S("Name")->SetBufString(rec, "name");
  S("Note")->SetBufString(rec, "memo text");
  S("Data")->SetBufString(rec, "bytes");
  Rel->SetRecordStatus(rec, 6);
  plat::TMemoryStream stream;
  Rel->SaveRecord(rec, &stream);
  Rel->DoneRecord(rec);

  struct Case {
    const char* Layout;
    std::vector<const char*> Loaded;  // sectors expected with a value
  } cases[] = {{"same", {"Code", "Name", "Note", "Data"}},
               {"renamed", {"Name", "Note", "Data"}},
               {"resized", {"Code", "Note", "Data"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Layout);
    auto* other = plat::Construct<TRelation>("O");
    std::string layout = c.Layout;
    other->AddSectors({NewSector(layout == "renamed" ? "Kod" : "code", sdtInt),
                       NewSector("Name", sdtChar, layout == "resized" ? 30 : 20), NewSector("Note", sdtMemo, 1000),
                       NewSector("Data", sdtBlob, 1000)});
    other->Open();
    void* into = other->InitRecord(false);
    other->SectorByName("Note")->SetBufString(into, "old value released on load");
    stream.Seek(0, plat::soFromBeginning);
    other->LoadRecord(into, &stream);
    EXPECT_EQ(6, other->GetRecordStatus(into));
    for (Integer i = 0; i < other->SectorCount(); ++i) {
      TSector* s = other->GetSector(i);
      bool expected = false;
      for (const char* n : c.Loaded) expected |= plat::AnsiSameText(n, s->Name());
      EXPECT_EQ(expected, !s->BufIsNull(into)) << s->Name();
    }
    if (layout == "same") {
      EXPECT_ANSI_EQ("memo text", other->SectorByName("Note")->GetBufString(into));
      EXPECT_ANSI_EQ("bytes", other->SectorByName("Data")->GetBufString(into));
    }
    other->DoneRecord(into);
    plat::Free(other);
  }
}

TEST_F(RelationTest, LoadRecordSurvivesTruncationAndForeignLengths) {
  void* rec = Rel->InitRecord(true);
  S("Code")->SetBufInteger(rec, 42);
  S("Note")->SetBufString(rec, AnsiString(200, 'n'));
  plat::TMemoryStream full;
  Rel->SaveRecord(rec, &full);
  Rel->DoneRecord(rec);
  for (Int64 cut = 0; cut < full.Size(); cut += 7) {
    plat::TMemoryStream part;
    part.WriteBuffer(full.Memory(), static_cast<Integer>(cut));
    part.Seek(0, plat::soFromBeginning);
    void* into = Rel->InitRecord(false);
    Rel->LoadRecord(into, &part);
    Rel->DoneRecord(into);
  }
  // An inline sector whose stored length is not its size and one status byte.
  plat::TMemoryStream odd;
  odd.WriteInt32(17);
  odd.WriteInt32(1);
  odd.WriteInt32(4);
  odd.WriteBuffer("Code", 4);
  odd.WriteInt32(sdtInt);
  odd.WriteInt32(4);
  odd.WriteInt32(3);
  odd.WriteBuffer("\x01\x02\x03", 3);
  odd.WriteInt32(2);
  odd.Seek(0, plat::soFromBeginning);
  void* into = Rel->InitRecord(false);
  Rel->LoadRecord(into, &odd);
  EXPECT_TRUE(S("Code")->BufIsNull(into));
  EXPECT_EQ(2, Rel->GetRecordStatus(into));
  Rel->DoneRecord(into);
  EXPECT_EQ(Base, StaticMemoryUsage.load());
}

TEST_F(RelationTest, SectorsByNameAndActiveLayout) {
  Rel->AddCalcSector("Total", 0, 8, sdtFloat);
  EXPECT_EQ(Rel->GetCalcSector(0), Rel->FindSector("TOTAL"));
  EXPECT_EQ(S("Code"), Rel->FindSector("cODE"));
  EXPECT_EQ(nullptr, Rel->FindSector("nothing"));
  EXPECT_THROW(Rel->GetSector(9), plat::EListError);
  PSectorInfo late = NewSector("Late", sdtInt);
  Rel->AddSectors({late});  // active: nothing added, nothing freed
  EXPECT_EQ(4, Rel->SectorCount());
  delete late;
  EXPECT_EQ(1, Rel->GetNextID());
}

// ---- Order, searches, ranges, key index -------------------------------------

TEST_F(RelationTest, OrderSortsAndReadsBack) {
  auto* rel = plat::Construct<TRelation>("O");
  rel->AddSectors({NewSector("Code", sdtInt), NewSector("Date", sdtInt)});
  rel->Open();
  for (auto [code, date] : std::vector<std::pair<int, int>>{{1, 2020}, {1, 2021}, {2, 2019}}) {
    void* r = rel->InitRecord(true);
    rel->SectorByName("Code")->SetBufInteger(r, code);
    rel->SectorByName("Date")->SetBufInteger(r, date);
    rel->Add(r);
  }
  rel->SetOrder("Code;-Date");
  EXPECT_ANSI_EQ("Code;-Date", rel->Order());
  std::vector<Integer> dates;
  for (Integer i = 0; i < 3; ++i) dates.push_back(rel->SectorByName("Date")->GetBufInteger(rel->Records(i)));
  EXPECT_EQ((std::vector<Integer>{2021, 2020, 2019}), dates);
  EXPECT_THROW(rel->SetOrder("Code;Nope"), plat::Exception);
  EXPECT_ANSI_EQ("", rel->Order());
  EXPECT_EQ(nullptr, rel->OrderSectors());
  plat::Free(rel);
}

TEST_F(RelationTest, BothSortAlgorithmsKeepEqualsInIdentifierOrder) {
  for (bool qsort : {false, true}) {
    UseListQSort = qsort;
    Rel->Reset();
    for (Integer i = 0; i < 200; ++i) {
      void* r = Rel->InitRecord(true);
      S("Code")->SetBufInteger(r, (i * 37) % 11);
      Rel->Add(r);
    }
    Rel->SetOrder("-Code");
    for (Integer i = 1; i < Rel->Count(); ++i) {
      void* a = Rel->Records(i - 1);
      void* b = Rel->Records(i);
      Integer ca = S("Code")->GetBufInteger(a), cb = S("Code")->GetBufInteger(b);
      ASSERT_TRUE(ca > cb || (ca == cb && Rel->GetRecordID(a) < Rel->GetRecordID(b))) << qsort << " at " << i;
    }
    Rel->SetOrder("");
  }
  UseListQSort = false;
}

TEST_F(RelationTest, ScopesAndRangesOnEqualKeys) {
  Rel->SetOrder("Code");
  for (Integer v : {1, 2, 2, 2, 3}) Add(v);
  struct Case {
    Integer Value, First, Last;
  } cases[] = {{2, 1, 3}, {4, 5, 4}, {0, 0, -1}, {1, 0, 0}, {3, 4, 4}};
  for (const auto& c : cases) {
    Integer first = -9, last = -9;
    const TConstValue key[] = {c.Value};
    Rel->GetScope(TConstValues(key), first, last);
    EXPECT_EQ(c.First, first) << c.Value;
    EXPECT_EQ(c.Last, last) << c.Value;
    Rel->GetInt32Scope(c.Value, first, last);
    EXPECT_EQ(c.First, first) << c.Value;
    EXPECT_EQ(c.Last, last) << c.Value;
  }
  Integer first = 0, last = 0;
  const TConstValue two[] = {2};
  EXPECT_TRUE(Rel->GetRangeBounds(TConstValues(two), TConstValues(), first, last));
  EXPECT_EQ(1, first);
  EXPECT_EQ(4, last);
  // Of the equal records the first one is found.
  void* buf = nullptr;
  EXPECT_EQ(1, Rel->FindInt32OrderedBuffer(2, buf));
  EXPECT_EQ(Rel->Records(1), buf);
  const Integer vals[] = {2};
  EXPECT_EQ(1, Rel->FindInt32OrderedBuffer(std::span<const Integer>(vals), buf, 5));  // count clamped to the values
  EXPECT_EQ(1, Rel->FindOrderedData({2}, buf));
  EXPECT_EQ(-1, Rel->FindOrderedData({7}, buf));
}

TEST_F(RelationTest, LinearSearchFindsTheFirstInListOrder) {
  Add(3, "b");
  Add(1, "b");
  Add(2, "a");
  Rel->SetOrder("Code");
  void* buf = nullptr;
  const TConstValue b[] = {"B"};
  EXPECT_EQ(0, Rel->SearchBuffer("Name", TConstValues(b), buf));
  EXPECT_EQ(1, S("Code")->GetBufInteger(buf));
  plat::TList found;
  Rel->SearchBuffers("Name", TConstValues(b), &found);
  EXPECT_EQ(2, found.Count());
  const TConstValue z[] = {"z"};
  EXPECT_EQ(-1, Rel->SearchBuffer("Name", TConstValues(z), buf));
  EXPECT_EQ(nullptr, buf);
}

TEST_F(RelationTest, KeyIndexWithDuplicates) {
  void* first = Add(1, "dup");
  void* second = Add(2, "dup");
  Rel->SetKeys("Name");
  ASSERT_TRUE(Rel->HasKeys());
  EXPECT_ANSI_EQ("Name", Rel->Keys());
  EXPECT_EQ(2, Rel->KeyRelation()->Count());
  Add(3, "dup");  // a key already present: no entry
  EXPECT_EQ(2, Rel->KeyRelation()->Count());
  Add(4, "solo");
  void* buf = nullptr;
  EXPECT_TRUE(Rel->FindKeyBuffer({"solo"}, buf));
  EXPECT_EQ(4, S("Code")->GetBufInteger(buf));
  // Checking the first record out takes out its own entry; the entry of
  // the second record still leads to a live record.
  Rel->CheckOut(first, -1, true);
  EXPECT_EQ(2, Rel->KeyRelation()->Count());
  ASSERT_TRUE(Rel->FindKeyBuffer({"dup"}, buf));
  EXPECT_EQ(second, buf);
  Rel->CheckOut(second, -1, true);
  EXPECT_FALSE(Rel->FindKeyBuffer({"dup"}, buf));
  Rel->SetKeys("");
  EXPECT_FALSE(Rel->HasKeys());
}

TEST_F(RelationTest, IntegerKeyIndex) {
  Add(10);
  Add(20);
  Rel->SetKeys("Code");
  void* buf = nullptr;
  EXPECT_TRUE(Rel->FindInt32KeyBuffer(20, buf));
  EXPECT_EQ(20, S("Code")->GetBufInteger(buf));
  EXPECT_FALSE(Rel->FindInt32KeyBuffer(30, buf));
}

// The key index comes out in key order whatever order the records came in:
// records already in key order (ties included) are taken as they are,
// others are sorted.
TEST_F(RelationTest, KeyIndexIsOrderedForAnyArrivalOrder) {
  struct TCase {
    std::vector<Integer> Codes;
    bool ArrivedInOrder;
  } cases[] = {{{1, 2, 3, 5, 8}, true}, {{8, 5, 3, 2, 1}, false}, {{3, 1, 8, 2, 5}, false},
               {{1, 1, 2, 2, 7}, true}, {{2, 1, 2, 1, 7}, false}, {{}, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Codes));
    Rel->Clear();
    Rel->SetKeys("");
    for (Integer code : c.Codes) Add(code, "x");
    Rel->SetKeys("Code");
    TRelation* keys = Rel->KeyRelation();
    ASSERT_NE(keys, nullptr);
    std::vector<Integer> keyCodes;
    for (Integer i = 0; i < keys->Count(); ++i) keyCodes.push_back(keys->GetSector(1)->GetBufInteger(keys->Records(i)));
    std::vector<Integer> sorted = c.Codes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keyCodes, sorted);
    EXPECT_TRUE(keys->InOrder());
    Rel->CheckInvariants();
    for (size_t i = 0; i < c.Codes.size(); ++i) {
      void* buf = nullptr;
      ASSERT_TRUE(Rel->FindInt32KeyBuffer(c.Codes[i], buf));
      EXPECT_EQ(c.Codes[i], S("Code")->GetBufInteger(buf));
    }
    // The arrival order as the key index sees it before any sort.
    auto* probe = plat::Construct<TRelation>("P");
    probe->AddSectors({NewSector("Code", sdtInt)});
    probe->Open();
    probe->SetOrder("Code");
    for (Integer code : c.Codes) {
      void* rec = probe->InitRecord(true);
      probe->GetSector(0)->SetBufInteger(rec, code);
      probe->Add(rec);
    }
    EXPECT_EQ(probe->InOrder(), c.ArrivedInOrder);
    plat::Free(probe);
  }
}

// Number keys of every width, negative, large and missing values: the key
// index of a relation large enough to be built in shared blocks finds
// every record by its values.
TEST(RelationKeyIndex, NumberKeysOfEveryWidthFindEachRecord) {
  TRelation* rel = plat::Construct<TRelation>("Numbers");
  rel->AddSectors({NewSector("Small", sdtInt, 2), NewSector("Big", sdtInt64), NewSector("Real", sdtFloat),
                   NewSector("Name", sdtChar, 10)});
  rel->Open();
  auto small = [](Integer i) { return static_cast<Integer>(i % 2 ? -i : i); };
  auto big = [](Integer i) -> Int64 { return Int64{i} * 3000000000 - 7; };
  auto real = [](Integer i) { return i * -0.5; };
  constexpr Integer count = 600;
  for (Integer i = 0; i < count; ++i) {
    void* rec = rel->InitRecord(true);
    rel->SectorByName("Small")->SetBufInteger(rec, small(i));
    if (i % 10 != 3) rel->SectorByName("Big")->SetBufInt64(rec, big(i));
    rel->SectorByName("Real")->SetBufFloat(rec, real(i));
    rel->SectorByName("Name")->SetBufString(rec, std::to_string(i));
    rel->Add(rec);
  }
  rel->SetKeys("Small;Big;Real");
  ASSERT_EQ(count, rel->KeyRelation()->Count());
  rel->CheckInvariants();
  for (Integer i = 0; i < count; ++i) {
    if (i % 10 == 3) continue;
    void* found = nullptr;
    ASSERT_TRUE(rel->FindKeyBuffer({TConstValue(small(i)), TConstValue(big(i)), TConstValue(real(i))}, found)) << i;
    EXPECT_ANSI_EQ(std::to_string(i), rel->SectorByName("Name")->GetBufString(found));
  }
  void* found = nullptr;
  EXPECT_FALSE(rel->FindKeyBuffer({TConstValue(small(5)), TConstValue(big(6)), TConstValue(real(5))}, found));
  plat::Free(rel);
}

}  // namespace

// A search by values builds its key in a record of the relation: a small
// record on the stack, a large one (a wide text column) on the heap. Both
// find the same rows and leave nothing allocated behind.
TEST(RelationSearchKeys, SmallAndLargeRecordsFindTheSameRows) {
  for (Word width : {Word(20), Word(600)}) {
    SCOPED_TRACE(width);
    TRelation* rel = plat::Construct<TRelation>("Keys");
    rel->AddSectors({NewSector("Name", sdtChar, width), NewSector("Code", sdtInt), NewSector("Note", sdtMemo, 100)});
    rel->Open();
    const Int64 base = StaticMemoryUsage.load();
    for (const char* name : {"delta", "alpha", "charlie", "bravo"}) {
      void* rec = rel->InitRecord(true);
      rel->SectorByName("Name")->SetBufString(rec, name);
      rel->SectorByName("Code")->SetBufInteger(rec, static_cast<Integer>(std::strlen(name)));
      rel->SectorByName("Note")->SetBufString(rec, name);
      rel->CheckIn(rec, -1);
    }
    rel->SetOrder("Name;Code");
    const Int64 filled = StaticMemoryUsage.load();
    struct TCase {
      const char* Name;
      Integer Code;
      Integer Index;  // -1: not there
    } cases[] = {{"alpha", 5, 0}, {"CHARLIE", 7, 2}, {"delta", 5, 3}, {"delta", 6, -1}, {"echo", 4, -1}, {"", 0, -1}};
    for (const TCase& c : cases) {
      void* found = nullptr;
      EXPECT_EQ(c.Index, rel->FindOrderedData({TConstValue(c.Name), TConstValue(c.Code)}, found)) << c.Name;
      if (c.Index >= 0) EXPECT_EQ(rel->Records(c.Index), found) << c.Name;
      EXPECT_EQ(filled, StaticMemoryUsage.load()) << "the key record is gone";
    }
    EXPECT_GT(filled, base);
    plat::Free(rel);
  }
}

// A relation that keeps key prefixes must place and find exactly as one
// that reads every record: the same sought keys (present, absent, with
// fewer values than the order has) over the same records, in orders of
// each kind of prefix value: numbers at their extremes and without a
// value, falling orders, texts that differ only in case, that begin one
// another or share more than a prefix holds (then differing in a letter
// whose case puts its code on the other side), a text cut short by the
// prefix's end, and values after the prefix's end.
TEST(RelationKeyPrefixes, SearchesAgreeWithRelationsThatReadEveryRecord) {
  const char* const orders[] = {"Code", "-Code", "Big", "A;B", "-A;B", "Name", "-Name", "Code;Name", "Name;Code",
                                "A;Amount;B", "Big;A", "Small;Code"};
  const Integer ints[] = {std::numeric_limits<Integer>::min(), -70000, -1, 0, 1, 2, 65536, std::numeric_limits<Integer>::max()};
  const Int64 bigs[] = {std::numeric_limits<Int64>::min(), -(Int64{1} << 40), -1, 0, 7, Int64{1} << 33, std::numeric_limits<Int64>::max()};
  const char* const names[] = {"",    "а",    "аб",   "АБ",   "абв", "абвгдежзий", "абвгдежзик", "ABC",
                               "abc", "abcd", "9",    "-",    "abcdefghiZ", "abcdefghia"};
  const double amounts[] = {-1.5, 0.0, 2.25};
  auto makeRelation = [](bool prefixes) {
    auto* rel = plat::Construct<TRelation>("P");
    rel->AddSectors({NewSector("Code", sdtInt), NewSector("Big", sdtInt64), NewSector("A", sdtInt),
                     NewSector("B", sdtInt), NewSector("Name", sdtChar, 20), NewSector("Amount", sdtFloat),
                     NewSector("Small", sdtInt, 2)});
    rel->Open();
    rel->SetKeyPrefixes(prefixes);
    return rel;
  };
  // Values drawn from small pools, so that keys tie often; Code sometimes
  // has no value at all.
  auto fill = [&](TRelation* rel, void* rec, std::mt19937& random) {
    auto pick = [&](auto& pool) { return pool[random() % std::size(pool)]; };
    if (random() % 5 != 0) rel->SectorByName("Code")->SetBufInteger(rec, pick(ints));
    rel->SectorByName("Big")->SetBufInt64(rec, pick(bigs));
    rel->SectorByName("A")->SetBufInteger(rec, pick(ints));
    rel->SectorByName("B")->SetBufInteger(rec, static_cast<Integer>(random() % 3));
    rel->SectorByName("Name")->SetBufString(rec, pick(names));
    rel->SectorByName("Amount")->SetBufFloat(rec, pick(amounts));
    rel->SectorByName("Small")->SetBufInteger(rec, static_cast<Integer>(random() % 4) - 1);
  };
  for (const char* order : orders) {
    SCOPED_TRACE(order);
    TRelation* kept = makeRelation(true);
    TRelation* plain = makeRelation(false);
    kept->SetOrder(order);
    plain->SetOrder(order);
    std::mt19937 random(7), same(7);
    for (int n = 0; n < 300; ++n) {
      void* a = kept->InitRecord(true);
      void* b = plain->InitRecord(true);
      fill(kept, a, random);
      fill(plain, b, same);
      ASSERT_EQ(plain->CheckIn(b, -1), kept->CheckIn(a, -1)) << "record " << n;
    }
    const Integer orderCount = OrderSectorCount(kept->OrderSectors());
    std::mt19937 seek(11), seekSame(11);
    for (int n = 0; n < 200; ++n) {
      void* a = kept->InitRecord(false);
      void* b = plain->InitRecord(false);
      fill(kept, a, seek);
      fill(plain, b, seekSame);
      for (Integer count = 1; count <= orderCount; ++count) {
        Integer nearA = -1, nearB = -1;
        ASSERT_EQ(plain->LocateSearch(b, nearB, count), kept->LocateSearch(a, nearA, count)) << n << "/" << count;
        ASSERT_EQ(nearB, nearA) << n << "/" << count;
      }
      Integer nearA = -1, nearB = -1;
      ASSERT_EQ(plain->LocateRecord(b, nullptr, nearB, 0), kept->LocateRecord(a, nullptr, nearA, 0)) << n;
      ASSERT_EQ(nearB, nearA) << n;
      kept->DoneRecord(a);
      plain->DoneRecord(b);
    }
    plat::Free(kept);
    plat::Free(plain);
  }
}

// Prefixes follow their records: records sorted anew after their values
// changed in place, a new order, and prefixes turned on over records
// already placed all leave searches finding every record.
TEST(RelationKeyPrefixes, FollowValuesThroughSortsAndNewOrders) {
  auto* rel = plat::Construct<TRelation>("P");
  rel->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 20)});
  rel->Open();
  rel->SetOrder("Code");
  TSector* code = rel->SectorByName("Code");
  TSector* name = rel->SectorByName("Name");
  for (Integer i = 0; i < 50; ++i) {
    void* rec = rel->InitRecord(true);
    code->SetBufInteger(rec, i);
    name->SetBufString(rec, std::to_string(1000 - i));
    rel->CheckIn(rec, -1);
  }
  auto expectAllFound = [&](const char* where) {
    for (Integer i = 0; i < rel->Count(); ++i) {
      Integer nearest = -1;
      EXPECT_EQ(i, rel->LocateSearch(rel->Records(i), nearest, 1)) << where << " at " << i;
    }
  };
  rel->SetKeyPrefixes(true);
  expectAllFound("turned on");
  for (Integer i = 0; i < rel->Count(); ++i) code->SetBufInteger(rel->Records(i), -code->GetBufInteger(rel->Records(i)));
  rel->SortRecords();
  expectAllFound("values changed, sorted");
  EXPECT_EQ(-49, code->GetBufInteger(rel->Records(0)));
  rel->SetOrder("Name");
  expectAllFound("new order");
  plat::Free(rel);
}

// Every way a value gets into a record already in the list renews its
// kept prefix: typed writes, a cleared value, a status change, a whole
// record moved over it and one loaded from a stream. Each write is made on
// a relation with prefixes and on one without; whether the new value keeps
// the record's place or not, every search answers alike on both, and when
// it keeps the place the record is found by its new key and not by its old.
TEST(RelationKeyPrefixes, WritesIntoListedRecordsRenewTheirPrefix) {
  using TWrite = void (*)(TRelation* rel, void* rec, Integer code, const char* name);
  auto fromRecord = [](TRelation* rel, void* rec, Integer code, const char* name) {
    void* source = rel->CopyRecord(rec, true);
    rel->SectorByName("Code")->SetBufInteger(source, code);
    rel->SectorByName("Name")->SetBufString(source, name);
    rel->MoveRecord(source, rec, false);
    rel->DoneRecord(source);
  };
  auto fromStream = [](TRelation* rel, void* rec, Integer code, const char* name) {
    void* source = rel->CopyRecord(rec, true);
    rel->SectorByName("Code")->SetBufInteger(source, code);
    rel->SectorByName("Name")->SetBufString(source, name);
    plat::TMemoryStream stream;
    rel->SaveRecord(source, &stream);
    stream.SetPosition(0);
    rel->LoadRecord(rec, &stream);
    rel->DoneRecord(source);
  };
  struct TCase {
    const char* What;
    TWrite Write;
    bool Cleared;  // the write leaves Code without a value
  } const cases[] = {
      {"typed writes",
       [](TRelation* rel, void* rec, Integer code, const char* name) {
         rel->SectorByName("Code")->SetBufInteger(rec, code);
         rel->SectorByName("Name")->SetBufString(rec, name);
       },
       false},
      {"text as a number", [](TRelation* rel, void* rec, Integer code,
                              const char*) { rel->SectorByName("Code")->SetBufString(rec, std::to_string(code)); },
       false},
      {"cleared", [](TRelation* rel, void* rec, Integer, const char*) { rel->SectorByName("Code")->BufClear(rec); },
       true},
      {"status", [](TRelation* rel, void* rec, Integer, const char*) {
         rel->SectorByName("Code")->SetBufStatus(rec, sbHasValue, false);
       },
       true},
      {"record moved over it", fromRecord, false},
      {"record loaded from a stream", fromStream, false},
  };
  const Integer codes[] = {-5, 10, 20, 20, 30, 40};
  const char* const names[] = {"x", "b", "a", "c", "b", "a"};
  struct TChange {
    Integer Code;
    const char* Name;
    bool KeepsPlace;
  } const changes[] = {{25, "k", true}, {20, "b", true}, {50, "a", false}, {-10, "a", false}};
  for (const TCase& c : cases) {
    for (const TChange& change : changes) {
      SCOPED_TRACE(std::string(c.What) + " to " + std::to_string(change.Code));
      TRelation* rels[2] = {};
      void* written[2] = {};
      Integer oldCode = 0;
      for (int k = 0; k < 2; ++k) {
        rels[k] = plat::Construct<TRelation>("P");
        rels[k]->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 20)});
        rels[k]->Open();
        rels[k]->SetOrder("Code;Name");
        rels[k]->SetKeyPrefixes(k == 0);
        for (size_t i = 0; i < std::size(codes); ++i) {
          void* rec = rels[k]->InitRecord(true);
          rels[k]->SectorByName("Code")->SetBufInteger(rec, codes[i]);
          rels[k]->SectorByName("Name")->SetBufString(rec, names[i]);
          rels[k]->CheckIn(rec, -1);
        }
        written[k] = rels[k]->Records(2);
        oldCode = rels[k]->SectorByName("Code")->GetBufInteger(written[k]);
        c.Write(rels[k], written[k], change.Code, change.Name);
      }
      TRelation* kept = rels[0];
      for (Integer sought : {-10, -5, 0, 10, 20, 25, 30, 40, 50}) {
        for (const char* name : {"a", "b", "k", "z"}) {
          for (Integer count = 1; count <= 2; ++count) {
            void* found[2] = {};
            Integer index[2] = {};
            for (int k = 0; k < 2; ++k) {
              void* key = rels[k]->InitRecord(false);
              rels[k]->SectorByName("Code")->SetBufInteger(key, sought);
              rels[k]->SectorByName("Name")->SetBufString(key, name);
              index[k] = rels[k]->FindOrderedData(key, found[k], count);
              rels[k]->DoneRecord(key);
            }
            ASSERT_EQ(index[1], index[0]) << sought << " " << name << " over " << count;
          }
        }
      }
      if (change.KeepsPlace && !c.Cleared) {
        void* found = nullptr;
        EXPECT_EQ(2, kept->FindOrderedData({TConstValue(change.Code)}, found));
        EXPECT_EQ(written[0], found);
        if (change.Code != oldCode) {
          void* other = nullptr;
          const Integer at = kept->FindOrderedData({TConstValue(oldCode)}, other);
          EXPECT_TRUE(at < 0 || other != written[0]);
        }
      }
      for (TRelation* rel : rels) plat::Free(rel);
      if (c.Cleared) break;  // the new values play no part
    }
  }
}

// A text's word is made from its slot alone: a slot filled to its last
// byte has no end mark, so what follows it (the status, the next column)
// is no part of the text, a text whose value was taken off by its status
// is empty whatever letters it left behind, and the bytes after a text's
// end are no part of it either (a tie of two words that end early must
// not be settled by them). Kept words must place and find such records as
// a relation that reads every record does.
TEST(RelationKeyPrefixes, TextWordsReadOnlyTheTextInItsSlot) {
  // kRaw writes the slot's bytes as given, the zero among them included.
  enum TKind { kText, kFull, kCleared, kRaw };
  struct TRow {
    TKind Kind;
    const char* Text;
    Integer Code;  // its low byte follows a full slot
  } const rows[] = {{kText, "abc", 'a'}, {kFull, "abcdef", 'z'},  {kText, "", 'a'},      {kFull, "abcdef", 'a'},
                    {kCleared, "zz", 'a'}, {kText, "ab", 'z'},    {kCleared, "zz", 'z'}, {kFull, "abcdef", 'm'},
                    {kText, "ABC", 'a'},   {kFull, "abcdeg", 'a'}, {kText, "abcde", 'z'},
                    {kRaw, "ab\0ze", 'a'},   {kRaw, "ab\0cd", 'a'},  {kText, "ab", 'a'}};
  auto write = [](TRelation* rel, void* rec, const TRow& row) {
    TSector* text = rel->SectorByName("T");
    rel->SectorByName("Code")->SetBufInteger(rec, row.Code);
    if (row.Kind == kFull || row.Kind == kRaw) {
      if (row.Kind == kFull) ASSERT_EQ(text->Size(), std::strlen(row.Text));
      rel->WriteBufSector(rec, row.Text, text->Offset(), text->Size());
      return;
    }
    text->SetBufString(rec, row.Text);
    if (row.Kind == kCleared) text->SetBufStatus(rec, sbHasValue, false);
  };
  for (const char* order : {"T", "-T", "T;Code", "Code;T", "Code;-T"}) {
    SCOPED_TRACE(order);
    TRelation* rels[2] = {};
    for (int k = 0; k < 2; ++k) {
      rels[k] = plat::Construct<TRelation>("P");
      rels[k]->AddSectors({NewSector("T", sdtChar, 5), NewSector("Code", sdtInt)});
      rels[k]->Open();
      rels[k]->SetOrder(order);
      rels[k]->SetKeyPrefixes(k == 0);
    }
    for (const TRow& row : rows) {
      Integer at[2] = {};
      for (int k = 0; k < 2; ++k) {
        void* rec = rels[k]->InitRecord(true);
        write(rels[k], rec, row);
        at[k] = rels[k]->CheckIn(rec, -1);
      }
      ASSERT_EQ(at[1], at[0]) << "row " << (&row - rows);
    }
    for (const TRow& row : rows) {
      Integer index[2] = {}, nearest[2] = {};
      for (int k = 0; k < 2; ++k) {
        void* key = rels[k]->InitRecord(false);
        write(rels[k], key, row);
        index[k] = rels[k]->LocateSearch(key, nearest[k], 1);
        rels[k]->DoneRecord(key);
      }
      EXPECT_EQ(index[1], index[0]) << "sought row " << (&row - rows);
      EXPECT_EQ(nearest[1], nearest[0]) << "sought row " << (&row - rows);
    }
    for (TRelation* rel : rels) plat::Free(rel);
  }
}

// The look-up that finds a listed record before a key write reads records
// through the list's compare handler. It is skipped for the record written
// last, so a loop rewriting a key after the order broke compares nothing,
// and for a record that left the list (by a reset, or while prefixes were
// off), which must no longer count as listed.
TEST(RelationKeyPrefixes, KeyWritesLookUpOnlyRecordsStillListed) {
  struct TCase {
    const char* What;
    // Leaves a record out of the list but alive and gives it; rewrites is
    // how many key writes it makes after the last check-in.
    void* (*Prepare)(TRelation* rel);
    Integer Rewrites;
  } const cases[] = {
      {"rewritten after breaking the order",
       [](TRelation* rel) {
         void* rec = rel->Records(0);
         rel->SectorByName("Code")->SetBufInteger(rec, 1000);
         return rec;
       },
       3},
      {"kept through a reset",
       [](TRelation* rel) {
         void* rec = rel->Records(3);
         rel->AddRecordRef(rec);
         rel->Clear();
         for (Integer i = 0; i < 8; ++i) {
           void* added = rel->InitRecord(true);
           rel->SectorByName("Code")->SetBufInteger(added, i * 10);
           rel->CheckIn(added, -1);
         }
         return rec;
       },
       1},
      {"taken out while prefixes were off",
       [](TRelation* rel) {
         void* rec = rel->Records(3);
         rel->SetKeyPrefixes(false);
         rel->CheckOut(rec, -1, false);
         rel->SetKeyPrefixes(true);
         return rec;
       },
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto* rel = plat::Construct<TRelation>("P");
    rel->AddSectors({NewSector("Code", sdtInt)});
    rel->Open();
    rel->SetOrder("Code");
    rel->SetKeyPrefixes(true);
    Integer compares = 0;
    rel->AssignCompareRecords([rel, &compares](const void* a, const void* b, Integer) {
      ++compares;
      return rel->DefaultCompareRecords(a, b);
    });
    for (Integer i = 0; i < 8; ++i) {
      void* rec = rel->InitRecord(true);
      rel->SectorByName("Code")->SetBufInteger(rec, i * 10 + 5);
      rel->CheckIn(rec, -1);
    }
    void* rec = c.Prepare(rel);
    const bool listed = rel->IndexOf(rec) >= 0;
    compares = 0;
    for (Integer i = 0; i < c.Rewrites; ++i) rel->SectorByName("Code")->SetBufInteger(rec, 2000 + i);
    EXPECT_EQ(0, compares);
    if (!listed) rel->ReleaseRecord(rec);
    plat::Free(rel);
  }
}
