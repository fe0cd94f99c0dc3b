/*
 * Checks how the sectors of a TRelation keep, convert, compare and clear values inside raw record
 * buffers. A test adds sectors to a relation, opens it, makes records with InitRecord, then writes
 * through a sector's SetBuf or FillNew calls and reads back through its GetBuf calls, through
 * CompareRecords or PutKeyPrefix, or straight from the bytes at the sector's Offset. Most checks
 * are tables of cases run by one loop, so a new case is usually one more row. Long values live
 * outside the record and are counted in the global StaticMemoryUsage, so tests of them compare the
 * counter before and after. Records are given back with DoneRecord before their relation is freed.
 */
#include "Sectors.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Collation.h"
#include "DataSector.h"
#include "PrintAnsi.h"
#include "Relation.h"

using namespace qrv;

namespace {

// One sector of every type; the relation is open and owns the records.
class SectorsTest : public testing::Test {
 protected:
  void SetUp() override {
    Rel = plat::Construct<TRelation>("T");
    // The sector names double as type tags for the tables below. I2 is an integer squeezed into a
    // two-byte slot, there to exercise the paths where the slot is narrower than the type.
    Rel->AddSectors({NewSector("C", sdtChar, 10), NewSector("I", sdtInt), NewSector("F", sdtFloat),
                     NewSector("B", sdtBool), NewSector("P", sdtPointer), NewSector("M", sdtMemo, 60000),
                     NewSector("L", sdtBlob, 60000), NewSector("W", sdtWide, 100), NewSector("I8", sdtInt64),
                     NewSector("I2", sdtInt, 2)});
    // Records are made only after Open, once every sector has been added, because their size
    // depends on the whole layout.
    Rel->Open();
    Rec = Rel->InitRecord(true);
    Rec2 = Rel->InitRecord(true);
  }
  void TearDown() override {
    // The records go first: DoneRecord is a call on the relation, so it must still exist.
    Rel->DoneRecord(Rec);
    Rel->DoneRecord(Rec2);
    plat::Free(Rel);
  }
  TSector* S(const char* name) { return Rel->SectorByName(name); }

  TRelation* Rel = nullptr;
  void* Rec = nullptr;
  void* Rec2 = nullptr;
};

TEST(SectorLayoutTest, AddSectorsLaysOutContiguouslyAndNumbersRecords) {
  auto* rel = plat::Construct<TRelation>("L");
  rel->AddSectors({NewSector("Id", sdtInt), NewSector("Name", sdtChar, 10), NewSector("Note", sdtMemo)});
  rel->Open();
  struct Case {
    const char* Name;
    // Each slot is followed by one status byte, so the next offset is offset plus size plus one:
    // Id takes 0 to 3 with its status at 4, and Name starts at 5. Name asks for 10 characters and
    // gets 11 bytes for the closing zero, which puts Note at 5 + 11 + 1 = 17. A memo's slot holds
    // only a pointer, hence 8 bytes on a 64-bit build.
    Word Offset, Size;
  } cases[] = {{"Id", 0, 4}, {"Name", 5, 11}, {"Note", 17, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.Offset, rel->SectorByName(c.Name)->Offset()) << c.Name;
    EXPECT_EQ(c.Size, rel->SectorByName(c.Name)->Size()) << c.Name;
  }
  // The info part begins right after the last status byte, 17 + 8 + 1 = 26, and adds 12 bytes to
  // make a record of 38.
  EXPECT_EQ(26, rel->InfoOffset());
  EXPECT_EQ(38, rel->RecordSize());
  void* list = rel->InitRecord(true);
  // A record made with false is a temporary one: it takes no number and its status stays 0, while
  // the first record made with true gets number 1 and status 1.
  void* temp = rel->InitRecord(false);
  EXPECT_EQ(1, rel->GetRecordID(list));
  EXPECT_EQ(1, rel->GetRecordStatus(list));
  EXPECT_EQ(0, rel->GetRecordID(temp));
  EXPECT_EQ(0, rel->GetRecordStatus(temp));
  rel->DoneRecord(list);
  rel->DoneRecord(temp);
  plat::Free(rel);
}

TEST(SectorLayoutTest, OrderTextAndNames) {
  auto* rel = plat::Construct<TRelation>("L");
  rel->AddSectors({NewSector("Name", sdtChar, 10), NewSector("Code", sdtInt), NewSector("Date", sdtFloat)});
  // The order text is split at semicolons. A minus means falling, a plus or no sign means rising,
  // the empty item between the two semicolons is dropped and the spaces around Date are trimmed,
  // so four items give three links. The relation need not be open for this.
  POrderSector list = CreateOrderSectors(rel, "-Name;+Code;;  Date  ");
  ASSERT_EQ(3, OrderSectorCount(list));
  EXPECT_ANSI_EQ("Name", list->Sector->Name());
  EXPECT_TRUE(list->Down);
  EXPECT_ANSI_EQ("Code", list->Next->Sector->Name());
  EXPECT_FALSE(list->Next->Down);
  EXPECT_ANSI_EQ("Date", list->Next->Next->Sector->Name());
  EXPECT_FALSE(list->Next->Next->Down);
  // The list head is passed by reference and comes back null, so it can't be used after the links
  // are gone.
  DisposeOrderSector(list);
  EXPECT_EQ(nullptr, list);
  // One unknown name makes the whole call throw, even after a valid first item.
  EXPECT_THROW(CreateOrderSectors(rel, "Code;Nope"), plat::Exception);
  try {
    rel->SectorByName("Nope");
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ("Сектор по имени \"Nope\" не найден", e.Message());
  }
  plat::Free(rel);
}

TEST(SectorFreeRoutinesTest, StrToBool) {
  // Words match in either letter case, in English and Russian, and an empty text counts as false.
  struct Case {
    const char* Text;
    bool Value;
  } cases[] = {{"Yes", true}, {"true", true}, {"1", true}, {"Да", true}, {"да", true},
               {"No", false}, {"0", false},   {"", false}, {"FALSE", false}};
  for (const auto& c : cases) EXPECT_EQ(c.Value, StrToBool(c.Text)) << AnsiToUtf8Print(c.Text);
  EXPECT_ANSI_EQ("TRUE", BoolToStr(true));
}

TEST(SectorFreeRoutinesTest, LongBufferLayoutAndMemoryCounter) {
  Int64 before = StaticMemoryUsage.load();
  Pointer p = nullptr;
  // Six bytes are asked for and the counter grows by ten: the bookkeeping of a long buffer costs
  // four bytes on top of the data. The pointer addresses the data itself, and the byte just past
  // the data is zero, so the buffer can also be read as a C string.
  InitLongBuf(p, 6);
  EXPECT_EQ(6u, LongBufLength(p));
  EXPECT_EQ(before + 10, StaticMemoryUsage.load());
  EXPECT_EQ(0, static_cast<char*>(p)[6]);
  // Asking for length 0 releases the old buffer and leaves the pointer null, and the counter
  // returns to its start. A null pointer is a valid buffer of length 0.
  InitLongBuf(p, 0);
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(before, StaticMemoryUsage.load());
  EXPECT_EQ(0u, LongBufLength(nullptr));
}

// Every writer into every sector type, read back through every reader.
constexpr Integer kSkip = -12345;
TEST_F(SectorsTest, ConversionsBetweenWritersAndReaders) {
  struct Case {
    const char* Sector;
    // The writers are lambdas without captures, so they convert to plain function pointers and the
    // table needs no std::function.
    void (*Write)(TSector*, void*);
    // The decimal separator is a comma, and pointers print as a dollar sign with at least eight
    // hex digits.
    const char* AsString;
    // Text read as an integer gathers its digits and passes over the rest, so "2,5" gives 25 and
    // "Ёлка 5" gives 5. A float written into an integer sector is rounded with halves going to the
    // even neighbour: 2.5 gives 2 and 3.5 gives 4. An Int64 read or stored as an Integer keeps its
    // low 32 bits: 9000000000 - 2 * 4294967296 = 410065408.
    Integer AsInteger;
    double AsFloat;
    // Number sectors are true when nonzero. Char, memo and wide sectors go by the word instead, so
    // a stored "42" is false and "TRUE" is true, yet a blob holding "12" reads as true.
    bool AsBoolean;
  } cases[] = {
      {"C", [](TSector* s, void* r) { s->SetBufInteger(r, 42); }, "42", 42, 42, false},
      {"C", [](TSector* s, void* r) { s->SetBufFloat(r, 2.5); }, "2,5", 25, 2.5, false},
      {"C", [](TSector* s, void* r) { s->SetBufBoolean(r, plat::WordTrue); }, "TRUE", kSkip, 0, true},
      {"I", [](TSector* s, void* r) { s->SetBufString(r, "17"); }, "17", 17, 17, true},
      {"I", [](TSector* s, void* r) { s->SetBufFloat(r, 2.5); }, "2", 2, 2, true},
      {"I", [](TSector* s, void* r) { s->SetBufFloat(r, 3.5); }, "4", 4, 4, true},
      {"I", [](TSector* s, void* r) { s->SetBufInt64(r, 0x100000005LL); }, "5", 5, 5, true},
      {"F", [](TSector* s, void* r) { s->SetBufString(r, "1,25"); }, "1,25", 1, 1.25, true},
      {"F", [](TSector* s, void* r) { s->SetBufInteger(r, -3); }, "-3", -3, -3, true},
      {"B", [](TSector* s, void* r) { s->SetBufString(r, "Yes"); }, "TRUE", 1, 1, true},
      {"B", [](TSector* s, void* r) { s->SetBufInteger(r, 0); }, "FALSE", 0, 0, false},
      {"P", [](TSector* s, void* r) { s->SetBufInteger(r, 255); }, "$000000FF", 255, 255, true},
      {"P", [](TSector* s, void* r) { s->SetBufString(r, "$10"); }, "$00000010", 16, 16, true},
      {"M", [](TSector* s, void* r) { s->SetBufInteger(r, 7); }, "7", 7, 7, false},
      {"L", [](TSector* s, void* r) { s->SetBufString(r, "12"); }, "12", 12, 12, true},
      {"W", [](TSector* s, void* r) { s->SetBufString(r, "Ёлка 5"); }, "Ёлка 5", 5, 5, false},
      {"W", [](TSector* s, void* r) { s->SetBufFloat(r, 0.5); }, "0,5", 5, 0.5, false},
      {"I8", [](TSector* s, void* r) { s->SetBufString(r, "9000000000"); }, "9000000000", 410065408, 9e9, true},
      {"I8", [](TSector* s, void* r) { s->SetBufBoolean(r, plat::WordTrue); }, "1", 1, 1, true},
  };
  for (const auto& c : cases) {
    TSector* s = S(c.Sector);
    // All rows share one record, so a later row for the same sector also proves that a write
    // replaces what the row before left there.
    c.Write(s, Rec);
    SCOPED_TRACE(c.Sector + std::string(" ") + AnsiToUtf8Print(c.AsString));
    EXPECT_ANSI_EQ(c.AsString, s->GetBufString(Rec));
    if (c.AsInteger != kSkip) {  // lenient parsing of words is the number helpers' business
      EXPECT_EQ(c.AsInteger, s->GetBufInteger(Rec));
      EXPECT_DOUBLE_EQ(c.AsFloat, s->GetBufFloat(Rec));
    }
    EXPECT_EQ(c.AsBoolean, s->GetBufBoolean(Rec));
    // A written zero or FALSE is still a value: null is kept in the status byte and not inferred
    // from the content.
    EXPECT_FALSE(s->BufIsNull(Rec));
    EXPECT_TRUE(s->GetBufStatus(Rec, sbModified));
  }
}

TEST_F(SectorsTest, NullSectorsReadAsTheirNullValue) {
  struct Case {
    const char* Sector;
    const char* AsString;
  } cases[] = {{"C", ""},  {"I", "0"}, {"F", "0"}, {"B", "FALSE"}, {"P", "$00000000"},
               {"M", ""},  {"L", ""},  {"W", ""},  {"I8", "0"}};
  // Rec is untouched since SetUp, so each sector is still null. Typed readers turn null into a
  // zero or an empty text; only the variant reader and BufIsNull let a caller tell null from a
  // real zero. GetBufAnsiChar gives "" even where GetBufString gives "0".
  for (const auto& c : cases) {
    TSector* s = S(c.Sector);
    EXPECT_TRUE(s->BufIsNull(Rec)) << c.Sector;
    EXPECT_ANSI_EQ(c.AsString, s->GetBufString(Rec));
    EXPECT_EQ(0, s->GetBufInteger(Rec)) << c.Sector;
    EXPECT_TRUE(s->GetBufVariant(Rec).IsNull()) << c.Sector;
    EXPECT_STREQ("", s->GetBufAnsiChar(Rec)) << c.Sector;
  }
}

TEST_F(SectorsTest, TextCutsAndTheMemoCap) {
  struct Case {
    const char* Sector;
    Cardinal DataSize;
    size_t Length;
    bool AnsiChar;
    // One byte of the given size goes to the closing zero: a char sector of 50 keeps 49 characters
    // and a memo of 20 keeps 19. On top of that, SetBufString caps a memo at 8192 characters,
    // while SetBufAnsiChar has no such cap and stores all 10000.
    size_t Stored;
  } cases[] = {
      {"C", 50, 8000, false, 49},         {"M", 60000, 8000, false, 8000},  {"M", 60000, 10000, false, 8192},
      {"M", 60000, 10000, true, 10000},   {"C", 50, 8000, true, 49},        {"M", 20, 100, true, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Sector) + " " + std::to_string(c.Length));
    auto* rel = plat::Construct<TRelation>("Cut");
    // The size passed here already includes the closing zero, unlike the character count given to
    // NewSector, where 10 yields an 11-byte slot.
    TSector* s = rel->AddSector("X", 0, static_cast<Word>(c.DataSize), c.Sector[0] == 'C' ? sdtChar : sdtMemo);
    rel->Open();
    void* rec = rel->InitRecord(true);
    AnsiString text(c.Length, 'x');
    if (c.AnsiChar)
      s->SetBufAnsiChar(rec, text.c_str());
    else
      s->SetBufString(rec, text);
    EXPECT_EQ(c.Stored, s->GetBufString(rec).size());
    rel->DoneRecord(rec);
    plat::Free(rel);
  }
}

TEST_F(SectorsTest, EmptyTextNullsAMemoButNotAChar) {
  // In a memo, empty and null are the same state. A char sector tells them apart by its sbHasValue
  // flag, so code that clears a field by writing "" has a different effect on each.
  S("M")->SetBufString(Rec, "");
  EXPECT_TRUE(S("M")->BufIsNull(Rec));
  S("C")->SetBufString(Rec, "");
  EXPECT_FALSE(S("C")->BufIsNull(Rec));
  EXPECT_TRUE(S("C")->GetBufStatus(Rec, sbHasValue));
}

// A number written into a slot of another width than its type: a narrower
// slot keeps the value's low bytes, a wider one gets the value and zeros
// (not a sign), whatever the slot held before.
TEST(SectorSlotWidthTest, NumbersFillNarrowerAndWiderSlots) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the bytes below are little-endian";
  struct Case {
    TSectorDataType Type;
    Word Size;
    void (*Write)(TSector*, void*);
    // Examples: 0x12345 in two bytes keeps 0x2345, stored as 45 23. A -2 in eight bytes fills the
    // first four with its own bits and the rest with zeros, so reading all eight as one Int64
    // would give 4294967294.
    std::vector<Byte> Slot;
  } const cases[] = {
      {sdtInt, 2, [](TSector* s, void* r) { s->SetBufInteger(r, 0x12345); }, {0x45, 0x23}},
      {sdtInt, 2, [](TSector* s, void* r) { s->SetBufInteger(r, -2); }, {0xFE, 0xFF}},
      {sdtInt, 4, [](TSector* s, void* r) { s->SetBufInteger(r, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {sdtInt, 8, [](TSector* s, void* r) { s->SetBufInteger(r, -2); }, {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {sdtInt, 8, [](TSector* s, void* r) { s->SetBufString(r, "258"); }, {2, 1, 0, 0, 0, 0, 0, 0}},
      {sdtInt64, 4, [](TSector* s, void* r) { s->SetBufInt64(r, 0x1122334455667788); }, {0x88, 0x77, 0x66, 0x55}},
      {sdtInt64, 12, [](TSector* s, void* r) { s->SetBufInt64(r, -1); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {sdtBool, 4, [](TSector* s, void* r) { s->SetBufBoolean(r, plat::WordTrue); }, {0xFF, 0xFF, 0, 0}},
      {sdtFloat, 12, [](TSector* s, void* r) { s->SetBufInteger(r, 1); },
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    auto* rel = plat::Construct<TRelation>("W");
    TSector* s = rel->AddSector("X", 0, c.Size, c.Type);
    rel->Open();
    ASSERT_EQ(c.Size, s->Size());
    void* rec = rel->InitRecord(true);
    // The slot is first filled with 0xAA, which no expected slot contains, so any byte the write
    // fails to replace shows up in the comparison.
    const std::vector<Byte> before(c.Size, 0xAA);
    rel->WriteBufSector(rec, before.data(), s->Offset(), s->Size());
    c.Write(s, rec);
    const Byte* slot = static_cast<const Byte*>(rec) + s->Offset();
    EXPECT_EQ(c.Slot, std::vector<Byte>(slot, slot + s->Size()));
    EXPECT_FALSE(s->BufIsNull(rec));
    rel->DoneRecord(rec);
    plat::Free(rel);
  }
}

// A text write leaves the whole slot as the text cut to the slot and zeros
// behind it, whatever the slot held before and wherever the text comes
// from (a part of the slot's own text included). A record that a list
// keeping key words holds is written by another path: both must agree.
TEST(SectorSlotWidthTest, TextsReplaceTheWholeSlot) {
  struct Case {
    const char* Before;
    void (*Write)(TSector*, void*);
    const char* Slot;  // the slot's bytes up to its zeros
  } const cases[] = {
      {"abcdefgh", [](TSector* s, void* r) { s->SetBufString(r, "xy"); }, "xy"},
      {"abcdefgh", [](TSector* s, void* r) { s->SetBufString(r, ""); }, ""},
      {"ab", [](TSector* s, void* r) { s->SetBufString(r, "0123456789ABCDEF"); }, "0123456789"},
      {"abcdefgh", [](TSector* s, void* r) { s->SetBufAnsiChar(r, s->GetBufAnsiChar(r) + 3); }, "defgh"},
      {"abcdefgh", [](TSector* s, void* r) { s->SetBufInteger(r, -42); }, "-42"},
  };
  for (const bool listed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(listed ? "listed " : "loose ") + std::to_string(&c - cases));
      auto* rel = plat::Construct<TRelation>("T");
      rel->AddSectors({NewSector("Code", sdtInt), NewSector("X", sdtChar, 10)});
      rel->Open();
      // The order and the key prefixes are set before CheckIn, so the list already keeps a key
      // word for the record when the write under test comes.
      rel->SetOrder("X");
      rel->SetKeyPrefixes(true);
      TSector* s = rel->SectorByName("X");
      void* rec = rel->InitRecord(true);
      const std::vector<Byte> filler(s->Size(), 0xAA);
      rel->WriteBufSector(rec, filler.data(), s->Offset(), s->Size());
      s->SetBufAnsiChar(rec, c.Before);
      // SetBufAnsiChar has just zeroed the tail, so the filler is put back behind the closing
      // zero. For "ab" that is 11 - 2 - 1 = 8 bytes from position 3 on. Without it, a write that
      // left the tail alone would still pass.
      rel->WriteBufSector(rec, filler.data(), s->Offset() + std::strlen(c.Before) + 1,
                          static_cast<Word>(s->Size() - std::strlen(c.Before) - 1));
      if (listed) rel->CheckIn(rec, -1);
      c.Write(s, rec);
      std::vector<Byte> expected(s->Size(), 0);
      std::memcpy(expected.data(), c.Slot, std::strlen(c.Slot));
      const Byte* slot = static_cast<const Byte*>(rec) + s->Offset();
      EXPECT_EQ(expected, std::vector<Byte>(slot, slot + s->Size()));
      // The status byte directly follows the slot and must hold exactly these two flags.
      EXPECT_EQ(sbHasValue | sbModified, slot[s->Size()]);
      if (listed) {
        void* found = nullptr;
        // The search uses the new text. It finds the record only if the key word was brought up to
        // date with the bytes; a key still made from the old text could send the search past it.
        EXPECT_EQ(0, rel->FindOrderedData({TConstValue(c.Slot)}, found));
        EXPECT_EQ(rec, found);
        rel->CheckOut(rec, 0, false);
      }
      rel->DoneRecord(rec);
      plat::Free(rel);
    }
  }
}

// A sector that redirects its writes: every value it is given lands one
// higher (its bytes read as a number).
class TBumpingSector : public TSector {
 public:
  using TSector::TSector;
  void SetBufData(void* recBuf, const void* data) override {
    Integer value = 0;
    // Null data counts as 0 and is stored as 1. Otherwise data must point to at least a whole
    // Integer, which limits this class to integer sectors.
    if (data) std::memcpy(&value, data, sizeof value);
    ++value;
    TSector::SetBufData(recBuf, &value);
  }
};

// The writes for a record just made leave it byte for byte as the general
// writes leave another fresh record: text cut to the slot and to a
// narrower text area, an empty text (a value, unlike no write), numbers in
// slots of their own width and of others, flags, a text or a flag into a
// number column and a sector whose writes an override redirects.
TEST(SectorFreshWritesTest, LeaveTheRecordAsTheGeneralWritesDo) {
  enum TWrite { wText, wNumber, wFlag };
  struct Case {
    const char* Sector;
    TWrite Write;
    AnsiString Value;
  } const cases[] = {
      {"Name", wText, "abc"},     {"Name", wText, "0123456789ABCDEF"}, {"Name", wText, ""},
      {"Narrow", wText, "abcdefgh"}, {"Code", wNumber, "-7"},           {"Code", wNumber, "2147483647"},
      {"Small", wNumber, "70000"}, {"Big", wNumber, "-3"},              {"Code", wText, "258"},
      {"Bumped", wNumber, "41"},  {"Flag", wFlag, "0"},                 {"Flag", wFlag, "-1"},
      {"Code", wFlag, "-1"},
  };
  auto* rel = plat::Construct<TRelation>("F");
  rel->AddSectors({NewSector("Code", sdtInt), NewSector("Name", sdtChar, 10), NewSector("Small", sdtInt, 2),
                   NewSector("Big", sdtInt64), NewSector("Flag", sdtBool), NewSector("Bumped", sdtInt)});
  // The offset is worked out by hand: Bumped takes four bytes plus its status byte, so the next
  // free one is 5 further on. The data size is then set to 4 within a slot of 10, which makes the
  // text area narrower than the slot.
  TSector* narrow = rel->AddSector("Narrow", static_cast<Word>(rel->SectorByName("Bumped")->Offset() + 5), 10, sdtChar);
  narrow->SetDataSize(4);
  // This sector lies over the same slot as the relation's own Bumped sector, with its type, offset
  // and size copied. A lookup by name returns the plain one, so the loop has to pick this object
  // itself. Both write paths must go through its override: 41 has to end up as 42 in both records.
  TBumpingSector bumped;
  const TSector* plainBumped = rel->SectorByName("Bumped");
  bumped.SetDataType(sdtInt);
  bumped.SetOffset(plainBumped->Offset());
  bumped.SetSize(plainBumped->Size());
  bumped.SetRelation(rel);
  rel->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Sector) + " " + c.Value);
    TSector* s = std::string(c.Sector) == "Bumped" ? &bumped : rel->SectorByName(c.Sector);
    // Two new records are made for each case, because the FillNew calls are meant only for a
    // record in which the sector hasn't been written yet.
    void* filled = rel->InitRecord(true);
    void* written = rel->InitRecord(true);
    switch (c.Write) {
      case wText:
        s->FillNewText(filled, c.Value);
        s->SetBufString(written, c.Value);
        break;
      case wNumber:
        s->FillNewInteger(filled, std::stoi(c.Value));
        s->SetBufInteger(written, std::stoi(c.Value));
        break;
      case wFlag:
        s->FillNewBoolean(filled, static_cast<WordBool>(std::stoi(c.Value)));
        s->SetBufBoolean(written, static_cast<WordBool>(std::stoi(c.Value)));
        break;
    }
    const auto* a = static_cast<const Byte*>(filled);
    const auto* b = static_cast<const Byte*>(written);
    // The comparison stops at InfoOffset: it covers every slot and status byte, including those of
    // sectors the write must not touch, but not the info part that belongs to each record by
    // itself.
    EXPECT_EQ(std::vector<Byte>(b, b + rel->InfoOffset()), std::vector<Byte>(a, a + rel->InfoOffset()));
    EXPECT_EQ(s->GetBufString(written), s->GetBufString(filled));
    rel->DoneRecord(filled);
    rel->DoneRecord(written);
  }
  plat::Free(rel);
}

TEST_F(SectorsTest, BooleanOnPointerAndVariants) {
  int anchor = 0;
  S("P")->SetBufPointer(Rec, &anchor);
  // True written into a pointer sector that already holds an address keeps that address; False
  // sets it to null.
  S("P")->SetBufBoolean(Rec, plat::WordTrue);
  EXPECT_EQ(&anchor, S("P")->GetBufPointer(Rec));
  S("P")->SetBufBoolean(Rec, plat::WordFalse);
  EXPECT_EQ(nullptr, S("P")->GetBufPointer(Rec));
  // Currency holds ten-thousandths, so the raw value 123456 means 12.3456.
  S("F")->SetBufVariant(Rec, TVariant(plat::Currency::FromRaw(123456)));
  EXPECT_DOUBLE_EQ(12.3456, S("F")->GetBufFloat(Rec));
  S("F")->SetBufVariant(Rec, TVariant::Null());
  EXPECT_TRUE(S("F")->BufIsNull(Rec));
  // An unassigned variant is not a null one: here it turns a null sector into a stored 0, while
  // TVariant::Null() clears the sector.
  S("I")->SetBufVariant(Rec, TVariant());
  EXPECT_FALSE(S("I")->BufIsNull(Rec));
  EXPECT_EQ(0, S("I")->GetBufInteger(Rec));
}

// A text into a pointer or wide sector is converted; the bytes of the text
// are never taken as an address or as UTF-16 units.
TEST_F(SectorsTest, AnsiCharIntoPointerAndWideConverts) {
  S("P")->SetBufAnsiChar(Rec, "$20");
  EXPECT_EQ(reinterpret_cast<Pointer>(0x20), S("P")->GetBufPointer(Rec));
  S("W")->SetBufAnsiChar(Rec, "abc");
  EXPECT_EQ(u"abc", S("W")->GetBufWideStr(Rec));
  S("W")->SetBufAnsiChar(Rec, "");
  EXPECT_TRUE(S("W")->BufIsNull(Rec));
}

TEST_F(SectorsTest, ComparisonsByType) {
  struct Case {
    const char* Sector;
    void (*Fill)(TSector*, void*, void*);
    bool Down;
    // Results are -1, 0 or 1, negated for a falling order. Floats 5e-9 apart are equal and 2e-8
    // apart are not, so the tolerance lies in between. Texts ignore letter case. A null compares
    // as its zero or empty value, so null equals 0 and is less than 1. The low 32 bits of 1LL <<
    // 40 are all zero, so that row would come out as -1 if only they were compared.
    Integer Result;
  } cases[] = {
      {"F", [](TSector* s, void* a, void* b) { s->SetBufFloat(a, 1.0); s->SetBufFloat(b, 1.0 + 5e-9); }, false, 0},
      {"F", [](TSector* s, void* a, void* b) { s->SetBufFloat(a, 1.00000002); s->SetBufFloat(b, 1.0); }, false, 1},
      {"C", [](TSector* s, void* a, void* b) { s->SetBufString(a, "абв"); s->SetBufString(b, "АБВ"); }, false, 0},
      {"C", [](TSector* s, void* a, void* b) { s->SetBufString(a, "a"); s->SetBufString(b, "b"); }, false, -1},
      {"C", [](TSector* s, void* a, void* b) { s->SetBufString(a, "a"); s->SetBufString(b, "b"); }, true, 1},
      {"M", [](TSector* s, void* a, void* b) { s->SetBufString(a, "Яма"); s->SetBufString(b, "яма"); }, false, 0},
      {"I", [](TSector* s, void* a, void* b) { s->SetBufInteger(b, 0); }, false, 0},
      {"I", [](TSector* s, void* a, void* b) { s->SetBufInteger(b, 1); }, false, -1},
      {"C", [](TSector* s, void* a, void* b) { s->SetBufString(b, ""); }, false, 0},
      {"B", [](TSector* s, void* a, void* b) { s->SetBufBoolean(a, plat::WordTrue); }, false, 1},
      {"W", [](TSector* s, void* a, void* b) { s->SetBufString(a, "Ёж"); s->SetBufString(b, "ёж"); }, false, 0},
      {"I8", [](TSector* s, void* a, void* b) { s->SetBufInt64(a, 1LL << 40); s->SetBufInt64(b, 1); }, false, 1},
      {"I", [](TSector* s, void* a, void* b) { s->SetBufInteger(a, -5); s->SetBufInteger(b, 3); }, false, -1},
      {"I", [](TSector* s, void* a, void* b) { s->SetBufInteger(a, -5); s->SetBufInteger(b, 3); }, true, 1},
      {"I2", [](TSector* s, void* a, void* b) { s->SetBufInteger(a, 300); s->SetBufInteger(b, 2); }, false, 1},
      {"I8", [](TSector* s, void* a, void* b) { s->SetBufInt64(b, 0); }, false, 0},
      {"I8", [](TSector* s, void* a, void* b) { s->SetBufInt64(a, -1); s->SetBufInt64(b, 1LL << 40); }, true, 1},
      {"L",
       [](TSector* s, void* a, void* b) {
         // The two blobs differ only at position 280 and still compare as equal: just a leading
         // part of a blob takes part in the comparison. When one blob is the beginning of the
         // other, the shorter one is less.
         AnsiString x(300, 'q'), y(300, 'q');
         y[280] = 'z';
         s->SetBufString(a, x);
         s->SetBufString(b, y);
       },
       false, 0},
      {"L", [](TSector* s, void* a, void* b) { s->SetBufString(a, "ab"); s->SetBufString(b, "abc"); }, false, -1},
  };
  for (const auto& c : cases) {
    void* a = Rel->InitRecord(true);
    void* b = Rel->InitRecord(true);
    TSector* s = S(c.Sector);
    c.Fill(s, a, b);
    EXPECT_EQ(c.Result, s->CompareRecords(a, b, c.Down)) << c.Sector;
    Rel->DoneRecord(a);
    Rel->DoneRecord(b);
  }
}

// A sector that reads its number elsewhere than in the record's bytes: the
// comparison must ask it, never read the bytes in place.
class TNegatingSector : public TSector {
 public:
  // Clearing FPlainSlot tells the comparison that the slot's bytes are not the value, which sends
  // it through GetBufData. A subclass that overrides GetBufData without this could be compared by
  // its raw bytes.
  explicit TNegatingSector(plat::TCollection* collection = nullptr) : TSector(collection) { FPlainSlot = false; }
  bool GetBufData(const void* recBuf, void* data) override {
    bool has = TSector::GetBufData(recBuf, data);
    // Data may be null when the caller asks only whether there is a value, and a null sector has
    // nothing to negate.
    if (has && data) *static_cast<Integer*>(data) = -*static_cast<Integer*>(data);
    return has;
  }
};

TEST_F(SectorsTest, ComparisonsReadThroughOverriddenSectors) {
  auto* rel = plat::Construct<TRelation>("O");
  TSector* plain = rel->AddSector("N", 0, 4, sdtInt);
  rel->Open();
  void* a = rel->InitRecord(true);
  void* b = rel->InitRecord(true);
  plain->SetBufInteger(a, 1);
  plain->SetBufInteger(b, 2);
  TNegatingSector negating;
  TCalcSector calc;
  // Both sectors are laid over the slot of the plain one, so all three look at the same stored 1
  // and 2 and any difference in the results comes from how the value is read.
  for (TSector* s : {static_cast<TSector*>(&negating), static_cast<TSector*>(&calc)}) {
    s->SetDataType(sdtInt);
    s->SetOffset(plain->Offset());
    s->SetSize(plain->Size());
  }
  negating.SetRelation(rel);
  // The calculated value runs against the stored one.
  calc.OnGetData = [a](TSector*, const void* rec, void* data) {
    const Integer value = rec == a ? 9 : 4;
    if (data) std::memcpy(data, &value, sizeof value);
    return true;
  };
  EXPECT_EQ(-1, plain->CompareRecords(a, b, false));
  // The stored 1 and 2 read as -1 and -2, which makes record a the greater one.
  EXPECT_EQ(1, negating.CompareRecords(a, b, false));
  EXPECT_EQ(1, calc.CompareRecords(a, b, false));
  EXPECT_EQ(-1, calc.CompareRecords(a, b, true));
  rel->DoneRecord(a);
  rel->DoneRecord(b);
  plat::Free(rel);
}

TEST_F(SectorsTest, LongValuesAreReleasedWhenReplacedOrCleared) {
  // The counter is read before the first write, so at the end it matches only if every buffer made
  // in between was released, the replaced ones as well as the cleared ones.
  Int64 base = StaticMemoryUsage.load();
  TSector* blob = S("L");
  TSector* memo = S("M");
  blob->SetBufString(Rec, AnsiString(100, 'b'));
  blob->SetBufString(Rec, AnsiString(50, 'c'));
  memo->SetBufString(Rec, "first");
  memo->SetBufString(Rec, "second value");
  S("W")->SetBufString(Rec, "wide");
  // SetBufPointer takes over the buffer: the sector releases it in BufClear, so the test must not
  // free it too.
  Pointer other = CopyLongBuf("zz", 2);
  blob->SetBufPointer(Rec, other);  // the blob's previous buffer has no owner left
  EXPECT_ANSI_EQ("zz", blob->GetBufString(Rec));
  blob->BufClear(Rec);
  memo->BufClear(Rec);
  S("W")->BufClear(Rec);
  EXPECT_EQ(base, StaticMemoryUsage.load());
  EXPECT_TRUE(blob->BufIsNull(Rec));
}

TEST_F(SectorsTest, BlobStreams) {
  plat::TMemoryStream empty;
  // An empty stream stores a value of length 0: the sector isn't null although its pointer is.
  // Testing the pointer alone therefore doesn't tell whether a blob has a value.
  S("L")->LoadFromStream(Rec, &empty);
  EXPECT_FALSE(S("L")->BufIsNull(Rec));
  EXPECT_EQ(nullptr, S("L")->GetBufPointer(Rec));
  EXPECT_ANSI_EQ("", S("L")->GetBufString(Rec));
  plat::TMemoryStream data;
  // The zero byte in the middle shows that the length comes from the buffer and not from a search
  // for a closing zero.
  data.WriteBuffer("\x01\x00\x02", 3);
  S("L")->LoadFromStream(Rec, &data);
  plat::TMemoryStream out;
  S("L")->SaveToStream(Rec, &out);
  ASSERT_EQ(3, out.Size());
  EXPECT_EQ(0, std::memcmp(out.Memory(), "\x01\x00\x02", 3));
}

TEST_F(SectorsTest, AssignBufValueByKind) {
  struct Case {
    const char* Sector;
    TConstValue Value;
    const char* AsString;
  } cases[] = {
      {"I", TConstValue(7), "7"},
      {"C", TConstValue('x'), "x"},
      {"C", TConstValue(true), "TRUE"},
      {"F", TConstValue(plat::Currency::FromRaw(15000)), "1,5"},
      {"M", TConstValue::PChar("text"), "text"},
      {"W", TConstValue(UnicodeString(u"ab")), "ab"},
      {"I8", TConstValue(Int64{5000000000}), "5000000000"},
      {"I", TConstValue(TVariant(AnsiString("12"))), "12"},
  };
  for (const auto& c : cases) {
    S(c.Sector)->AssignBufValue(Rec, c.Value);
    EXPECT_ANSI_EQ(c.AsString, S(c.Sector)->GetBufString(Rec));
  }
  // Here an unassigned variant leaves the sector alone: the 12 from the last row of the table
  // stays. A null variant does clear it.
  S("I")->AssignBufValue(Rec, TConstValue(TVariant()));
  EXPECT_EQ(12, S("I")->GetBufInteger(Rec));
  S("I")->AssignBufValue(Rec, TConstValue(TVariant::Null()));
  EXPECT_TRUE(S("I")->BufIsNull(Rec));
}

TEST_F(SectorsTest, DataSectorInterface) {
  auto* list = plat::Construct<TRelation>("Calc");
  list->AddCalcSector("Sum", 0, 8, sdtFloat);
  list->Open();
  void* rec = list->InitRecord(true);
  // The lookup ignores letter case: the sector was added as "Sum".
  EXPECT_TRUE(list->SectorByName("sum")->BufIsNull(rec));  // a plain relation gives no calc record
  list->DoneRecord(rec);
  plat::Free(list);
}

// A text's key word: the first-level weight plus one of each character,
// eight bits each from the top, then a zero byte when there is room; a
// falling order inverts each byte. Every byte of the code page, beside its
// capital and its small letter, is weighed as the collation's own function
// weighs it; a text longer than the word is cut.
TEST_F(SectorsTest, KeyWordsWeighEveryCharacterAsTheCollationDoes) {
  // The expected key is built separately from the sector's code. The loop runs one step past the
  // text to add the end byte, which is 0 rising and 0xFF falling. Since each weight is raised by
  // one, a character of weight 0 still differs from the end of the text, and "ab" sorts before
  // "abc".
  auto expected = [](const std::string& text, bool down) {
    const plat::UInt64 flip = down ? 0xFF : 0;
    plat::UInt64 key = 0;
    Integer free = 64;
    for (size_t i = 0; i <= text.size() && free > 0; ++i) {
      const plat::UInt64 weight = i < text.size() ? plat::AnsiPrimaryWeight(text[i]) + 1u : 0;
      free -= 8;
      key |= ((weight ^ flip) & 0xFF) << free;
    }
    return key;
  };
  // The three lengths cover the edges of an eight-byte word: twelve characters are cut, eight fill
  // it with no room for the end byte, and seven leave exactly that one byte.
  std::vector<std::string> texts = {"abcdefghijkl", "AbCdEfGh", "abcdefg"};
  // Byte 0 is left out because it would end the text in the slot.
  for (int b = 1; b < 256; ++b)
    texts.push_back({static_cast<char>(b), static_cast<char>(plat::Cp1251Uppers[static_cast<size_t>(b)]),
                     static_cast<char>(plat::Cp1251Lowers[static_cast<size_t>(b)])});
  TSector* c = S("C");
  for (const std::string& text : texts) {
    c->SetBufString(Rec, text);
    for (const bool down : {false, true}) {
      plat::UInt64 key = 0;
      Integer free = 64;
      c->PutKeyPrefix(Rec, down, key, free);
      EXPECT_EQ(expected(text, down), key)
          << "bytes " << std::hex << +static_cast<Byte>(text[0]) << (down ? " falling" : " rising");
      // A text uses up the whole word even when it is only three characters long, so no further
      // sector can add its key behind it.
      EXPECT_EQ(0, free);
    }
  }
}

// A number's key word orders as the numbers do, in a full slot and in a
// narrow one, and a falling order reverses it.
TEST_F(SectorsTest, KeyWordsOfNumbersKeepTheirOrder) {
  const struct {
    const char* Sector;
    // The keys are compared as unsigned numbers, so the sign has to be dealt with: the plain bits
    // of -1 are 0xFFFFFFFF and would sort above 0. The step from 255 to 256 catches keys built
    // with the bytes in the wrong order.
    std::vector<Integer> Rising;
  } cases[] = {{"I", {INT_MIN, -70000, -1, 0, 1, 255, 256, 70000, INT_MAX}}, {"I2", {0, 1, 255, 256, 32767}}};
  for (const auto& c : cases)
    for (const bool down : {false, true}) {
      std::vector<plat::UInt64> keys;
      for (const Integer v : c.Rising) {
        S(c.Sector)->SetBufInteger(Rec, v);
        plat::UInt64 key = 0;
        Integer free = 64;
        S(c.Sector)->PutKeyPrefix(Rec, down, key, free);
        // A number takes 32 bits whatever the width of its slot, so 64 - 32 = 32 bits stay free
        // for the next sector of the order.
        EXPECT_EQ(32, free) << c.Sector << " " << v;
        keys.push_back(key);
      }
      for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_EQ(!down, keys[i - 1] < keys[i]) << c.Sector << " " << c.Rising[i] << (down ? " falling" : " rising");
    }
}

}  // namespace
