// Records and long buffers made while a table is filled in one go come
// from shared blocks; everything a caller does with them afterwards must
// work as it does with heap ones. Each case fills a relation twice, once
// on the heap and once carved, and does the same to both.
#include "CarvedBlocks.h"
#include "Relation.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PrintAnsi.h"

using namespace qrv;

namespace {

// Enough rows for several blocks; every 7th note is null and every 50th is
// too long for a block, so one fill mixes carved and heap pieces.
constexpr Integer FillRows = 3000;

AnsiString NoteOf(Integer i) {
  if (i % 7 == 0) return AnsiString();
  if (i % 50 == 1) return AnsiString(MaxCarvedPiece + 10, static_cast<char>('a' + i % 26));
  return "Примечание " + std::to_string(i);
}

class CarvedBlocksTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Rel = plat::Construct<TRelation>("R");
    Rel->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 20), NewSector("Note", sdtMemo, 9000),
                     NewSector("Data", sdtBlob, 9000)});
    Rel->Open();
    Base = StaticMemoryUsage.load();
  }
  void TearDown() override { plat::Free(Rel); }
  bool Carved() const { return GetParam(); }
  TSector* S(const char* name) { return Rel->SectorByName(name); }

  // Fills the relation (carved when the case asks) and answers what the
  // memory count grew by.
  Int64 Fill() {
    {
      const TCarvingScope scope(Carved() ? FillRows : 0);
      EXPECT_EQ(Carved(), ThreadCarver() != nullptr);
      for (Integer i = 0; i < FillRows; ++i) {
        void* rec = Rel->InitRecord(true);
        S("Code")->SetBufInteger(rec, i);
        S("Name")->SetBufString(rec, "N" + std::to_string(i));
        S("Note")->SetBufString(rec, NoteOf(i));
        if (i % 3 == 0) S("Data")->SetBufString(rec, AnsiString("\x00\x01\x02", 3));
        Rel->Add(rec);
      }
    }
    return StaticMemoryUsage.load() - Base;
  }
  // Whether every record still listed holds what Fill wrote.
  void ExpectFilled() {
    for (Integer n = 0; n < Rel->Count(); ++n) ExpectRow(Rel->Records(n), S("Code")->GetBufInteger(Rel->Records(n)));
  }
  // Whether rec holds what Fill wrote into row i.
  void ExpectRow(void* rec, Integer i) {
    ASSERT_EQ(i, S("Code")->GetBufInteger(rec));
    ASSERT_ANSI_EQ("N" + std::to_string(i), S("Name")->GetBufString(rec)) << i;
    ASSERT_ANSI_EQ(NoteOf(i), S("Note")->GetBufString(rec)) << i;
    ASSERT_EQ(i % 7 == 0, S("Note")->BufIsNull(rec) != 0) << i;
    ASSERT_EQ(i % 3 == 0 ? 3u : 0u, S("Data")->GetBufString(rec).size()) << i;
  }
  // What row i of a fill adds to the memory count, as a heap fill counts
  // it: the record and one long buffer per value.
  Int64 RowBytes(Integer i) const {
    return Rel->RecordSize() + 8 + (NoteOf(i).empty() ? 0 : NoteOf(i).size() + 1 + 4) + (i % 3 == 0 ? 3 + 4 : 0);
  }
  // Takes out and frees the records whose code pick chooses.
  void Drop(const std::function<bool(Integer)>& pick) {
    for (Integer n = Rel->Count() - 1; n >= 0; --n) {
      void* rec = Rel->Records(n);
      if (pick(S("Code")->GetBufInteger(rec))) Rel->CheckOut(rec, n, true);
    }
  }

  TRelation* Rel = nullptr;
  Int64 Base = 0;
};

TEST_P(CarvedBlocksTest, AFillIsCountedAsOnTheHeapAndGivenBackWhole) {
  const Int64 grown = Fill();
  // The count of a heap fill: one record and one long buffer per value.
  Int64 expected = 0;
  for (Integer i = 0; i < FillRows; ++i) expected += RowBytes(i);
  EXPECT_EQ(expected, grown);
  ExpectFilled();
  Rel->Clear();
  EXPECT_EQ(Base, StaticMemoryUsage.load());
}

// Records freed in any order, some while the blocks are still being
// filled, some from other threads; the survivors must stay whole each time.
TEST_P(CarvedBlocksTest, RecordsFreedOneByOneLeaveTheOthersWhole) {
  Fill();
  Drop([](Integer i) { return i % 2 == 1; });
  ExpectFilled();
  std::vector<std::thread> threads;
  std::vector<void*> gone[2];
  for (Integer n = Rel->Count() - 1; n >= 0; --n) {
    void* rec = Rel->Records(n);
    const Integer i = S("Code")->GetBufInteger(rec);
    if (i % 4 == 0) continue;
    Rel->CheckOut(rec, n, false);
    gone[i % 8 == 2].push_back(rec);
  }
  for (auto& list : gone)
    threads.emplace_back([this, &list] {
      for (void* rec : list) Rel->DoneRecord(rec);
    });
  for (auto& t : threads) t.join();
  ExpectFilled();
  EXPECT_EQ(FillRows / 4, Rel->Count());
  Rel->Clear();
  EXPECT_EQ(Base, StaticMemoryUsage.load());
}

// A relation freed whole (a reset) frees its records together; those an
// outside holder keeps, once or twice, among freed ones of the same blocks,
// must come out of it alive with their values, without the list's mark
// and with one reference less, and be all the memory still counted. A
// second fill reuses what the reset freed: it must not take a kept
// record's bytes. Once the holder lets go, every block is given back to
// the heap (a block counted down for another's records would stay).
TEST_P(CarvedBlocksTest, RecordsKeptByAnotherHolderOutliveAReset) {
  const size_t heapBefore = mallinfo2().uordblks;
  Rel->SetOrder("Code");
  Rel->SetKeyPrefixes(true);
  Fill();
  struct TKept {
    void* Rec = nullptr;
    Integer Row = 0;
    Integer Refs = 0;
  };
  std::vector<TKept> kept;
  Int64 keptBytes = 0;
  for (Integer n = 0; n < Rel->Count(); ++n) {
    void* rec = Rel->Records(n);
    const Integer i = S("Code")->GetBufInteger(rec);
    if (i % 5 != 2) continue;
    kept.push_back({rec, i, i % 25 == 7 ? 2 : 1});
    for (Integer r = 0; r < kept.back().Refs; ++r) Rel->AddRecordRef(rec);
    keptBytes += RowBytes(i);
    ASSERT_TRUE(IsMarkedListed(rec));
  }
  Rel->Clear();
  EXPECT_EQ(Base + keptBytes, StaticMemoryUsage.load());
  Fill();
  ExpectFilled();
  for (const TKept& k : kept) {
    ExpectRow(k.Rec, k.Row);
    EXPECT_EQ(k.Refs - 1, Rel->RecordRef(k.Rec)) << k.Row;
    EXPECT_FALSE(IsMarkedListed(k.Rec)) << k.Row;
  }
  Rel->Clear();
  EXPECT_EQ(Base + keptBytes, StaticMemoryUsage.load());
  for (const TKept& k : kept)
    for (Integer r = 0; r < k.Refs; ++r) Rel->ReleaseRecord(k.Rec);
  EXPECT_EQ(Base, StaticMemoryUsage.load());
  EXPECT_LT(mallinfo2().uordblks, heapBefore + CarvedBlockSize / 2);
}

// A record freed while its block is still being filled; the next records
// come from the same block.
TEST_P(CarvedBlocksTest, RecordsFreedDuringTheFillKeepTheBlockForTheRest) {
  {
    const TCarvingScope scope(Carved() ? FillRows : 0);
    for (Integer i = 0; i < 100; ++i) {
      void* rec = Rel->InitRecord(true);
      S("Note")->SetBufString(rec, "short lived " + std::to_string(i));
      Rel->DoneRecord(rec);
      void* kept = Rel->InitRecord(true);
      S("Code")->SetBufInteger(kept, i);
      S("Name")->SetBufString(kept, "N" + std::to_string(i));
      S("Note")->SetBufString(kept, NoteOf(i));
      if (i % 3 == 0) S("Data")->SetBufString(kept, AnsiString("\x00\x01\x02", 3));
      Rel->Add(kept);
    }
  }
  ExpectFilled();
  Rel->Clear();
  EXPECT_EQ(Base, StaticMemoryUsage.load());
}

// Values written after the fill: grown past a block's piece, shrunk,
// cleared, copied into a record of another relation that outlives the
// originals, and records handed to an outside holder.
TEST_P(CarvedBlocksTest, LaterWritesCopiesAndLooseRecordsSeeOrdinaryBuffers) {
  Fill();
  TSector* note = S("Note");
  void* first = Rel->Records(2);
  void* second = Rel->Records(3);
  void* third = Rel->Records(4);
  note->SetBufString(first, AnsiString(MaxCarvedPiece * 2, 'x'));
  note->SetBufString(second, "ab");
  note->BufClear(third);
  EXPECT_ANSI_EQ(AnsiString(MaxCarvedPiece * 2, 'x'), note->GetBufString(first));
  EXPECT_ANSI_EQ("ab", note->GetBufString(second));
  EXPECT_TRUE(note->BufIsNull(third));

  TRelation* other = plat::Construct<TRelation>("O");
  other->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 20), NewSector("Note", sdtMemo, 9000),
                     NewSector("Data", sdtBlob, 9000)});
  other->Open();
  void* copy = other->InitRecord(true);
  other->MoveRecord(Rel->Records(5), copy, true);
  const int holder = 0;
  void* loose = Rel->Records(6);
  Rel->CheckOut(loose, 6, false);
  Rel->AdoptLooseRecord(loose, &holder);
  Rel->Clear();  // frees the loose record too
  EXPECT_ANSI_EQ(NoteOf(5), other->SectorByName("Note")->GetBufString(copy));
  other->DoneRecord(copy);
  plat::Free(other);
  EXPECT_EQ(Base, StaticMemoryUsage.load());
}

// A text set from its own cell's bytes (itself, or a tail of itself) reads
// them while it is rewritten, as it could with the heap's buffers.
TEST_P(CarvedBlocksTest, TextsRewrittenFromTheirOwnBytes) {
  Fill();
  const Int64 filled = StaticMemoryUsage.load();
  TSector* note = S("Note");
  const struct {
    Integer Row;
    size_t Skip;
  } cases[] = {{2, 0}, {3, 5}, {4, 1}};
  Int64 cut = 0;
  for (const auto& c : cases) {
    void* rec = Rel->Records(c.Row);
    const AnsiString before = note->GetBufString(rec);
    note->SetBufAnsiChar(rec, note->GetBufAnsiChar(rec) + c.Skip);
    EXPECT_ANSI_EQ(before.substr(c.Skip), note->GetBufString(rec)) << c.Row;
    cut += static_cast<Int64>(c.Skip);
  }
  EXPECT_EQ(filled - cut, StaticMemoryUsage.load());
  TSector* data = S("Data");
  void* rec = Rel->Records(3);
  {
    const TCarvingScope scope(Carved() ? FillRows : 0);
    data->SetBufString(rec, "bytes");
  }
  data->SetBufAnsiChar(rec, data->GetBufAnsiChar(rec) + 2);
  EXPECT_ANSI_EQ("tes", data->GetBufString(rec));
  Rel->Clear();
  EXPECT_EQ(Base, StaticMemoryUsage.load());
}

// A long buffer made directly: re-sizing keeps its leading bytes and its
// closing zero, whichever kind it was made as.
TEST_P(CarvedBlocksTest, LongBuffersResizeKeepingTheirBytes) {
  const TCarvingScope scope(Carved() ? FillRows : 0);
  struct TCase {
    const char* Name;
    Cardinal From;
    Cardinal To;
  } cases[] = {{"grown within a piece", 10, 100},
               {"grown past a piece", 10, static_cast<Cardinal>(MaxCarvedPiece) + 100},
               {"shrunk", 100, 3},
               {"shrunk from the heap into a piece", static_cast<Cardinal>(MaxCarvedPiece) + 100, 20}};
  for (const TCase& c : cases) {
    Pointer p = nullptr;
    InitLongBuf(p, c.From);
    for (Cardinal i = 0; i < c.From; ++i) static_cast<char*>(p)[i] = static_cast<char>('A' + i % 26);
    InitLongBuf(p, c.To);
    ASSERT_EQ(c.To, LongBufLength(p)) << c.Name;
    for (Cardinal i = 0; i < std::min(c.From, c.To); ++i)
      ASSERT_EQ(static_cast<char>('A' + i % 26), static_cast<char*>(p)[i]) << c.Name << " at " << i;
    EXPECT_EQ(0, static_cast<char*>(p)[c.To]) << c.Name;
    DoneLongBuf(p);
    EXPECT_EQ(nullptr, p) << c.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(HeapAndBlocks, CarvedBlocksTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Carved" : "Heap"; });

// A scope for marked lists carves the records of a marked relation only:
// another relation's records and every long buffer keep the heap, unless
// a scope for any table opens inside it. A carved record shows by the
// memory count, which the carver adds to only when its scope ends. Marked
// records outlive the scope and are freed afterwards like heap ones.
TEST(CarvingReachTest, MarkedListsScopeCarvesOnlyMarkedRelations) {
  auto make = [](const char* name, bool marked) {
    auto* rel = plat::Construct<TRelation>(name);
    rel->SetCarvedRecords(marked);
    rel->AddSectors({NewSector("Code", sdtInt), NewSector("Note", sdtMemo, 9000)});
    rel->Open();
    return rel;
  };
  TRelation* marked = make("M", true);
  TRelation* other = make("O", false);
  const Int64 base = StaticMemoryUsage.load();
  // Whether a new record of rel (and, with a note, its long buffer) left
  // the count as it was, that is came from a carver.
  auto carved = [](TRelation* rel, bool withNote) {
    const Int64 before = StaticMemoryUsage.load();
    void* rec = rel->InitRecord(true);
    if (withNote) rel->SectorByName("Note")->SetBufString(rec, "a note that outlives the scope");
    rel->Add(rec);
    return StaticMemoryUsage.load() == before;
  };
  struct TCase {
    const char* What;
    TCarvingReach Reach;
    bool Nested;  // a scope for any table inside the first
    bool Marked, Other, Note;
  } const cases[] = {
      {"marked lists", TCarvingReach::MarkedLists, false, true, false, false},
      {"any table", TCarvingReach::AnyTable, false, true, true, true},
      {"any table inside marked lists", TCarvingReach::MarkedLists, true, true, true, true},
  };
  for (const TCase& c : cases) {
    {
      const TCarvingScope scope(FillRows, c.Reach);
      const std::optional<TCarvingScope> inner =
          c.Nested ? std::optional<TCarvingScope>(std::in_place, FillRows, TCarvingReach::AnyTable) : std::nullopt;
      EXPECT_EQ(c.Other, ThreadCarver() != nullptr) << c.What;
      for (Integer i = 0; i < 300; ++i) {
        ASSERT_EQ(c.Marked, carved(marked, false)) << c.What << " row " << i;
        ASSERT_EQ(c.Other, carved(other, false)) << c.What << " row " << i;
      }
      EXPECT_EQ(c.Note, carved(marked, true)) << c.What;
    }
    // Back to the outer scope, then to none.
    EXPECT_EQ(nullptr, ThreadCarver(true)) << c.What;
    EXPECT_FALSE(carved(marked, false)) << c.What;
    EXPECT_EQ(base + (marked->Count() + other->Count()) * (marked->RecordSize() + 8) +
                  (static_cast<Int64>(sizeof "a note that outlives the scope") + 4),
              StaticMemoryUsage.load())
        << c.What;
    marked->Clear();
    other->Clear();
    EXPECT_EQ(base, StaticMemoryUsage.load()) << c.What;
  }
  plat::Free(marked);
  plat::Free(other);
}

// A scope for marked lists inside one for any table changes nothing: the
// fill goes on carving every table.
TEST(CarvingReachTest, MarkedListsScopeInsideAnyTableScopeKeepsIt) {
  const TCarvingScope outer(FillRows);
  TBlockCarver* carver = ThreadCarver();
  ASSERT_NE(nullptr, carver);
  {
    const TCarvingScope inner(FillRows, TCarvingReach::MarkedLists);
    EXPECT_EQ(carver, ThreadCarver());
    EXPECT_EQ(carver, ThreadCarver(true));
  }
  EXPECT_EQ(carver, ThreadCarver());
}

// A scope for any table inside one for marked lists (a fill the work's
// callbacks start) carves every table only while it lasts: when it ends the
// outer scope serves its marked lists again, and other tables the heap.
TEST(CarvingReachTest, AnyTableScopeInsideMarkedListsScopeGivesItBackWhenItEnds) {
  const TCarvingScope outer(FillRows, TCarvingReach::MarkedLists);
  TBlockCarver* marked = ThreadCarver(true);
  ASSERT_NE(nullptr, marked);
  EXPECT_EQ(nullptr, ThreadCarver());
  {
    const TCarvingScope inner(FillRows);
    EXPECT_NE(nullptr, ThreadCarver());
    EXPECT_EQ(ThreadCarver(), ThreadCarver(true));
  }
  EXPECT_EQ(marked, ThreadCarver(true));
  EXPECT_EQ(nullptr, ThreadCarver());
}

}  // namespace
