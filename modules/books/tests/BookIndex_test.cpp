// The lookup index of a book against a scan of the same records: records
// added and removed in great numbers (the tables grow and reuse freed
// slots), names and codes shared by several records (the first in the
// book's order answers), and values changed behind the index's back.
#include "uBookIndex.h"

#include "PrintAnsi.h"
#include "Relation.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using books::TBookIndex;
using plat::AnsiString;
using plat::Integer;

class BookIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    Relation->AddSector("ID", 0, 4, qrv::sdtInt);
    Relation->AddSector("Code", 5, 4, qrv::sdtInt);
    Relation->AddSector("Name", 10, 24, qrv::sdtChar);
    Relation->Open();
    Index.Bind(Sector("ID"), Sector("Code"), Sector("Name"));
  }
  qrv::TSector* Sector(const char* name) { return Relation->SectorByName(name); }
  // A new record (in the book's order: after every one made before it);
  // a code of -1 leaves the code null.
  void* Make(Integer key, Integer code, const AnsiString& name) {
    void* rec = Relation->InitRecord(plat::WordTrue);
    Sector("ID")->SetBufInteger(rec, key);
    if (code != -1) Sector("Code")->SetBufInteger(rec, code);
    Sector("Name")->SetBufString(rec, name);
    Relation->CheckIn(rec, -1);
    Live.insert(rec);
    return rec;
  }
  // What a scan from the top answers: the first record in order that
  // matches.
  template <class F>
  void* Scan(F matches) {
    void* best = nullptr;
    for (void* rec : Live)
      if (matches(rec) && (!best || Relation->GetRecordID(rec) < Relation->GetRecordID(best))) best = rec;
    return best;
  }
  void* ScanName(const AnsiString& name) {
    return Scan([&](void* rec) { return books::SameName(Sector("Name")->GetBufAnsiChar(rec), name); });
  }
  void* ScanCode(Integer code) {
    return Scan(
        [&](void* rec) { return !Sector("Code")->BufIsNull(rec) && Sector("Code")->GetBufInteger(rec) == code; });
  }
  void* ScanKey(Integer key) {
    return Scan([&](void* rec) { return Sector("ID")->GetBufInteger(rec) == key; });
  }
  void* Name(const AnsiString& name) {
    return Index.FirstByName(name, [](void*) { return true; });
  }
  void* Code(Integer code) {
    return Index.FirstByCode(code, [](void*) { return true; });
  }

  plat::TOwned<qrv::TRelation> Relation{plat::Construct<qrv::TRelation>("Book")};
  TBookIndex Index;
  std::set<void*> Live;
};

TEST_F(BookIndexTest, AnswersAsAScanWhileRecordsComeAndGo) {
  std::mt19937 random(2024);
  Integer nextKey = 1;
  auto add = [&] {
    const Integer n = static_cast<Integer>(random() % 400);
    // Names shared by several records, in both letter cases; codes shared
    // too, some null.
    const AnsiString name = (n % 2 ? "Иванов" : "иВАНОВ") + std::to_string(n % 150);
    Index.Added(Relation.get(), Make(nextKey++, n % 5 == 0 ? -1 : n % 97, name));
  };
  for (Integer i = 0; i < 600; ++i) add();
  Index.Rebuild(Relation.get());
  for (Integer round = 0; round < 4; ++round) {
    std::vector<void*> gone;
    for (void* rec : Live)
      if (random() % 3 == 0) gone.push_back(rec);
    for (void* rec : gone) {
      Index.Removed(rec);
      Live.erase(rec);
      Relation->CheckOut(rec, -1, true);
    }
    for (Integer i = 0; i < 300; ++i) add();
    SCOPED_TRACE("round " + std::to_string(round));
    for (Integer n = 0; n < 150; n += 7) {
      const AnsiString name = "ИВАНОВ" + std::to_string(n);
      EXPECT_EQ(ScanName(name), Name(name)) << name;
    }
    for (Integer code = -2; code < 100; code += 3) EXPECT_EQ(ScanCode(code), Code(code)) << code;
    for (Integer key = 1; key < nextKey; key += 41) EXPECT_EQ(ScanKey(key), Index.ByKey(key)) << key;
  }
  EXPECT_EQ(nullptr, Name("Петров"));
  EXPECT_EQ(nullptr, Name(""));
}

TEST_F(BookIndexTest, AnAcceptedRecordIsTheFirstInOrderThatPasses) {
  void* first = Make(1, 5, "Садовая");
  void* second = Make(2, 5, "САДОВАЯ");
  void* third = Make(3, 6, "садовая");
  Index.Rebuild(Relation.get());
  EXPECT_EQ(first, Name("садовая"));
  EXPECT_EQ(second, Index.FirstByName("Садовая", [&](void* rec) { return rec != first; }));
  EXPECT_EQ(third, Index.FirstByName("Садовая", [&](void* rec) { return Sector("Code")->GetBufInteger(rec) == 6; }));
  EXPECT_EQ(second, Index.FirstByCode(5, [&](void* rec) { return rec == second; }));
  Index.Removed(first);
  EXPECT_EQ(second, Name("садовая"));
  EXPECT_EQ(second, Code(5));
  Index.Added(Relation.get(), first);
  EXPECT_EQ(first, Name("садовая")) << "back in: its place in the order is its own";
  EXPECT_EQ(first, Code(5));
}

// A value changed in place is not found under the old one: the slot is
// taken only when the record still holds what is looked for.
TEST_F(BookIndexTest, AValueChangedInPlaceGivesNoWrongAnswer) {
  void* rec = Make(1, 5, "Ленина");
  Make(2, 7, "Мира");
  Index.Rebuild(Relation.get());
  Sector("Name")->SetBufString(rec, "Пушкина");
  Sector("Code")->SetBufInteger(rec, 9);
  Sector("ID")->SetBufInteger(rec, 11);
  EXPECT_EQ(nullptr, Name("Ленина"));
  EXPECT_EQ(nullptr, Code(5));
  EXPECT_EQ(nullptr, Index.ByKey(1));
  Index.Removed(rec);
  Index.Added(Relation.get(), rec);
  EXPECT_EQ(rec, Name("пушкина"));
  EXPECT_EQ(rec, Code(9));
  EXPECT_EQ(rec, Index.ByKey(11));
  Index.Invalidate();
  EXPECT_FALSE(Index.Valid());
  EXPECT_EQ(nullptr, Name("Мира")) << "an invalid index holds nothing";
}

}  // namespace
