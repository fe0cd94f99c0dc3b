// The program image container: the header and string resources, raw and
// sequential access at the edges of the image and text cells through the
// string list.
#include "SegStream.h"

#include "ABLErrors.h"
#include "AblAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace qrv::abl {
namespace {

using test::TAblAssembler;

TEST(SegmentValueTypes, BothNumberingsMapOntoEachOther) {
  struct Row {
    Integer valueType, castType;
  };
  for (Row r : {Row{vtVoid, 0}, Row{vtFloat, 2}, Row{vtChars, 3}, Row{vtInt, 1}, Row{vtObj, 4}}) {
    EXPECT_EQ(ValueTypeToCastType(r.valueType), r.castType);
    EXPECT_EQ(CastTypeToValueType(r.castType), r.valueType);
  }
  EXPECT_EQ(ValueTypeToCastType(0x103), 1) << "only the low byte counts";
  EXPECT_EQ(ValueTypeToCastType(9), 4);
  EXPECT_EQ(CastTypeToValueType(7), vtObj);
}

TEST(SegmentStream, InitializeReadsHeaderAndStrings) {
  TAblAssembler a;
  a.Strings = {"", "один", "two"};
  a.StackSize = 6;
  a.Op("Halt");
  auto seg = a.Segment();
  seg->Initialize();
  EXPECT_EQ(seg->ReadHeader().StackSize, 6);
  EXPECT_EQ(seg->ReadHeader().StringResPos, CodeHeaderSize);
  ASSERT_EQ(seg->StringRes()->Count(), 3);
  EXPECT_EQ(seg->StringRes()->Strings(0), "");
  EXPECT_EQ(seg->StringRes()->Strings(1), "один");
  EXPECT_EQ(seg->Position(), CodeHeaderSize);
}

TEST(SegmentStream, ShortImagesReadAsZerosAndLoadNoStrings) {
  TSegmentStream seg;
  EXPECT_FALSE(seg.IsReady());
  seg.WriteBuffer("\x05\x00", 2);
  EXPECT_TRUE(seg.IsReady());
  seg.Initialize();
  EXPECT_EQ(seg.ReadHeader().StartPos, 5);
  EXPECT_EQ(seg.ReadHeader().StackSize, 0);
  EXPECT_EQ(seg.StringRes()->Count(), 0);
}

// Every field of the header comes from its own place and in the image's
// byte order, whether the image holds the whole header (or more) or stops
// inside it: a cut field keeps the bytes it has, the rest reads as zeros.
TEST(SegmentStream, HeaderFieldsComeFromTheirPlacesWholeOrCut) {
  const Integer stored[] = {0x11223344, 7, 32, -2, 3, 0x7F000001, 40, 0x0A0B0C0D};
  AnsiString image;
  for (Integer v : stored)
    for (int b = 0; b < 4; ++b) image += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF);
  image += AnsiString("\x01\x02\x03", 3);  // code after the header
  struct Row {
    const char* name;
    Integer bytes;
    Integer expected[8];
  };
  const Row rows[] = {
      {"header and code", CodeHeaderSize + 3, {0x11223344, 7, 32, -2, 3, 0x7F000001, 40, 0x0A0B0C0D}},
      {"the header alone", CodeHeaderSize, {0x11223344, 7, 32, -2, 3, 0x7F000001, 40, 0x0A0B0C0D}},
      {"last byte missing", CodeHeaderSize - 1, {0x11223344, 7, 32, -2, 3, 0x7F000001, 40, 0x000B0C0D}},
      {"cut inside the fourth field", 13, {0x11223344, 7, 32, 0xFE, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    TSegmentStream seg;
    seg.WriteBuffer(image.data(), r.bytes);
    const TCodeHeader h = seg.ReadHeader();
    const Integer read[] = {h.StartPos,       h.StackSize,     h.StringResPos,  h.MainParamsPos,
                            h.MainParamCount, h.MainResultPos, h.ClassPropsPos, h.Spare};
    for (size_t i = 0; i < std::size(read); ++i) EXPECT_EQ(read[i], r.expected[i]) << r.name << ", field " << i;
  }
}

TEST(SegmentStream, DamagedStringResourcesAreRefused) {
  struct Row {
    const char* name;
    AnsiString tail;  // bytes at the string position
  };
  const Row rows[] = {
      {"count beyond the image", AnsiString("\xFF\xFF\xFF\x7F", 4)},
      {"negative count", AnsiString("\xFF\xFF\xFF\xFF", 4)},
      {"length past the end", AnsiString("\x01\x00\x00\x00\x09\x00\x00\x00" "abc", 11)},
      {"negative length", AnsiString("\x01\x00\x00\x00\xFE\xFF\xFF\xFF" "abcd", 12)},
      {"second length missing", AnsiString("\x02\x00\x00\x00\x01\x00\x00\x00" "ab", 10)},
  };
  for (const Row& r : rows) {
    TSegmentStream seg;
    AnsiString header(static_cast<size_t>(CodeHeaderSize), '\0');
    header[8] = static_cast<char>(CodeHeaderSize);
    AnsiString bytes = header + r.tail;
    seg.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    EXPECT_THROW(seg.Initialize(), EABLImageError) << r.name;
    EXPECT_EQ(seg.StringRes()->Count(), 0) << r.name;
  }
}

TEST(SegmentStream, RawAccessIsWholeOrNothing) {
  TSegmentStream seg;
  seg.WriteBuffer("0123456789", 10);
  struct Row {
    Int64 pos;
    Integer count, expected;
  };
  for (Row r : {Row{0, 10, 10}, Row{8, 2, 2}, Row{8, 3, 0}, Row{-1, 1, 0}, Row{10, 0, 0}, Row{9, 0, 0}}) {
    char buf[16] = {};
    EXPECT_EQ(seg.GetData(buf, r.pos, r.count), r.expected) << r.pos << "+" << r.count;
    EXPECT_EQ(seg.PutData("xxxxxxxxxxxxxxxx", r.pos, r.count), r.expected) << r.pos << "+" << r.count;
  }
  EXPECT_EQ(seg.Size(), 10) << "writes never extend the image";
}

TEST(SegmentStream, SequentialReadersStopAtTheEnd) {
  TSegmentStream seg;
  seg.WriteIntData(-2);
  seg.WriteFltData(1.5);
  seg.WriteStrData("abc");
  seg.WriteStrData("");
  seg.WriteIntData(100);  // a text length running past the end
  Integer pos = 0;
  EXPECT_EQ(seg.ReadIntData(pos), -2);
  EXPECT_EQ(seg.ReadFltData(pos), 1.5);
  EXPECT_EQ(seg.ReadStrData(pos), "abc");
  EXPECT_EQ(seg.ReadStrData(pos), "");
  TText text;
  text.Assign("old");
  const Integer before = pos;
  seg.ReadText(pos, text);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(pos, before + 8);
  EXPECT_EQ(seg.ReadIntData(pos), 0) << "nothing left";
  EXPECT_EQ(pos, before + 8);
}

TEST(SegmentStream, TextCellsGoThroughTheStringList) {
  TAblAssembler a;
  a.Strings = {"first"};
  const Integer shared1 = a.Cell(0), shared2 = a.Cell(0), fresh = a.Cell(1), negative = a.Cell(-5);
  auto seg = a.Segment();
  seg->Initialize();
  EXPECT_STREQ(seg->GetStrData(shared1, nullptr), "first");
  EXPECT_EQ(seg->GetStrData(fresh, nullptr), nullptr) << "index equal to the count";
  seg->PutStrData(shared1, "changed", nullptr);
  EXPECT_STREQ(seg->GetStrData(shared2, nullptr), "changed") << "cells with one index share the text";
  seg->PutStrData(fresh, "new", nullptr);
  EXPECT_EQ(seg->GetIntData(fresh, nullptr), 1) << "appended at the count before the append";
  seg->PutStrData(negative, "neg", nullptr);
  EXPECT_EQ(seg->GetIntData(negative, nullptr), 2);
  EXPECT_STREQ(seg->GetStrData(negative, nullptr), "neg");
  const char* own = seg->GetStrData(shared1, nullptr);
  seg->PutStrData(shared1, own, nullptr);
  EXPECT_STREQ(seg->GetStrData(shared1, nullptr), "changed") << "a text written onto itself stays";
  seg->PutIntData(static_cast<Integer>(seg->Size()) - 4, 1, nullptr);
  EXPECT_EQ(seg->GetIntData(static_cast<Integer>(seg->Size()) - 4, nullptr), 0) << "cells past the end do nothing";
}

// A text changed in place is what every later read of its entry sees, for
// every cell naming it, and only until the strings are loaded again.
TEST(SegmentStream, TextsEditedInPlace) {
  TAblAssembler a;
  a.Strings = {"first", AnsiString("two\0hidden", 10)};
  const Integer cell = a.Cell(0), same = a.Cell(0), zero = a.Cell(1), fresh = a.Cell(2);
  auto seg = a.Segment();
  seg->Initialize();
  EXPECT_EQ(seg->EditText(fresh, nullptr), nullptr) << "an index outside the list";
  EXPECT_EQ(seg->EditText(static_cast<Integer>(seg->Size()) - 4, nullptr), nullptr) << "a cell past the end";
  TText* text = seg->EditText(cell, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->AsAnsiChar(), "first");
  text->Append("++", 2);
  EXPECT_STREQ(seg->GetStrData(same, nullptr), "first++");
  EXPECT_EQ(seg->EditText(same, nullptr), text) << "one text for one entry";
  EXPECT_EQ(seg->EditText(zero, nullptr)->Length(), 3) << "a text ends at its first zero byte";
  struct Write {
    const char* value;  // nullptr: the text's own tail from its second character
    const char* read;
  } writes[] = {{"x", "x"}, {nullptr, ""}, {"", ""}, {"long enough to move", "long enough to move"},
                {nullptr, "ong enough to move"}};
  for (const Write& w : writes) {
    seg->PutStrData(cell, w.value ? w.value : seg->GetStrData(cell, nullptr) + std::min<Integer>(1, text->Length()),
                    nullptr);
    EXPECT_STREQ(seg->GetStrData(same, nullptr), w.read) << (w.value ? w.value : "tail");
  }
  seg->PutStrData(cell, seg->GetStrData(cell, nullptr), nullptr);
  EXPECT_STREQ(seg->GetStrData(cell, nullptr), "ong enough to move") << "a text written onto itself stays";
  seg->Initialize();
  EXPECT_STREQ(seg->GetStrData(cell, nullptr), "first") << "loading the strings again drops the edits";
  EXPECT_STREQ(seg->EditText(cell, nullptr)->AsAnsiChar(), "first");
  seg->ClearStringRes();
  EXPECT_EQ(seg->GetStrData(cell, nullptr), nullptr);
  EXPECT_EQ(seg->EditText(cell, nullptr), nullptr);
}

// A segment that serves one run after another, as the image of a processor
// kept between runs does: emptied, given the next image's bytes, loaded.
// Each load must read exactly the texts of the image now in it, whatever
// the last run did to the list and whichever image that run had.
TEST(SegmentStream, EachLoadReadsTheTextsOfTheImageNowInIt) {
  const AnsiString longText = "a text longer than fifteen bytes";
  struct TRun {
    const char* What;
    std::vector<AnsiString> Texts;  // of the image loaded
    std::function<void(TSegmentStream&, const std::vector<Integer>& cells)> Run;
  };
  auto edits = [](TSegmentStream& seg, const std::vector<Integer>& cells) {
    seg.EditText(cells[0], nullptr)->Append("++", 2);
    seg.PutStrData(cells.back(), "appended by the run", nullptr);
    seg.PutStrData(cells.back(), "appended again", nullptr);
  };
  auto none = [](TSegmentStream&, const std::vector<Integer>&) {};
  const TRun runs[] = {
      {"first load", {"alpha", longText, AnsiString("x\0y", 3)}, edits},
      {"the same image after edits and appends", {"alpha", longText, AnsiString("x\0y", 3)},
       [](TSegmentStream& seg, const std::vector<Integer>&) { seg.StringRes()->Put(1, "written into the list"); }},
      {"the same image after a write into the list", {"alpha", longText, AnsiString("x\0y", 3)},
       [](TSegmentStream& seg, const std::vector<Integer>&) { seg.StringRes()->SetSorted(true); }},
      {"the same image after the list was sorted", {"alpha", longText, AnsiString("x\0y", 3)}, none},
      {"one text differs", {"alpha", "a text longer than fifteen bytez", AnsiString("x\0y", 3)}, edits},
      {"one text fewer", {"alpha", "a text longer than fifteen bytez"}, none},
      {"more texts", {"alpha", "a text longer than fifteen bytez", "c", "d"}, none},
      {"no texts", {}, none},
      {"texts after none", {"alpha"}, edits},
      {"an image whose texts are what the last run left", {"alpha", "appended by the run"}, none},
  };
  TSegmentStream seg;
  for (const TRun& r : runs) {
    TAblAssembler a;
    a.Strings = r.Texts;
    std::vector<Integer> cells;
    for (size_t i = 0; i <= r.Texts.size(); ++i) cells.push_back(a.Cell(static_cast<Int64>(i)));
    const AnsiString bytes = a.Build();
    seg.Clear();
    seg.ClearStringRes();
    seg.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    seg.Initialize();
    ASSERT_EQ(seg.StringRes()->Count(), static_cast<Integer>(r.Texts.size())) << r.What;
    for (size_t i = 0; i < r.Texts.size(); ++i) {
      EXPECT_EQ(seg.StringRes()->ItemView(static_cast<Integer>(i)), std::string_view(r.Texts[i])) << r.What << " " << i;
      EXPECT_EQ(seg.GetStrData(cells[i], nullptr), seg.StringRes()->ItemChars(static_cast<Integer>(i))) << r.What;
    }
    EXPECT_EQ(seg.GetStrData(cells.back(), nullptr), nullptr) << r.What << ": nothing past the image's texts";
    r.Run(seg, cells);
  }
}

// Loading the same texts again takes back the list the last load built,
// entries in place; a damaged image after a good one still raises.
TEST(SegmentStream, TheSameTextsAreNotBuiltAgain) {
  TAblAssembler a;
  a.Strings = {"a", "a text longer than fifteen bytes"};
  const Integer cell = a.Cell(0);
  auto seg = a.Segment();
  seg->Initialize();
  const char* stored = seg->StringRes()->ItemChars(1);
  seg->PutStrData(cell, "edited", nullptr);
  seg->Initialize();
  EXPECT_EQ(seg->StringRes()->ItemChars(1), stored) << "the same entry, not a new copy";
  EXPECT_STREQ(seg->GetStrData(cell, nullptr), "a");
  // The count names two texts; the bytes hold the first one and then too
  // few for a length.
  AnsiString cut(static_cast<size_t>(CodeHeaderSize), '\0');
  cut[8] = static_cast<char>(CodeHeaderSize);
  cut += AnsiString("\x02\x00\x00\x00\x01\x00\x00\x00" "a\x20\x00\x00", 12);
  seg->Clear();
  seg->ClearStringRes();
  seg->WriteBuffer(cut.data(), static_cast<Integer>(cut.size()));
  EXPECT_THROW(seg->Initialize(), EABLImageError);
  EXPECT_EQ(seg->StringRes()->Count(), 0);
}

// A processor kept between runs of one program reloads the kept bytes it
// was last loaded from, keeping the texts parsed from them. Every reload
// must start from the image's values (its cells, its texts), whatever the
// run before did to them; a load of anything else in between, or a list
// that is no longer the parse, makes the reload a whole load. A run that
// wrote cells alone (no text edited or added) has its reload copy the bytes
// alone: that one meets every row too.
TEST(SegmentStream, AReloadOfTheKeptBytesStartsFromTheImagesValues) {
  const AnsiString longText = "a text longer than fifteen bytes";
  auto image = [](const std::vector<AnsiString>& texts, Int64 number) {
    TAblAssembler a;
    a.Strings = texts;
    a.Cell(0);
    a.Cell(1);
    a.Cell(number);
    a.Cell(static_cast<Int64>(texts.size()));
    return a.Build();
  };
  const AnsiString kept = image({"alpha", longText}, 7);
  const AnsiString sameSize = image({"omega", "a text longer than fifteen bytez"}, 8);
  const AnsiString other = image({"other"}, 9);
  const Integer cells = CodeHeaderSize + 4 + 4 + 5 + 4 + static_cast<Integer>(longText.size());
  const Integer first = cells, second = cells + DataCellSize, number = cells + 2 * DataCellSize,
                fresh = cells + 3 * DataCellSize;
  auto load = [](TSegmentStream& seg, const AnsiString& bytes) {
    seg.LoadImage(bytes.data(), bytes.size());
    seg.Initialize();
  };
  struct TCase {
    const char* What;
    std::function<void(TSegmentStream&)> Between;  // after the run, before the reload
  };
  const TCase cases[] = {
      {"the run alone", [](TSegmentStream&) {}},
      {"another run alone", [](TSegmentStream&) {}},
      {"another image of the same size loaded", [&](TSegmentStream& seg) { load(seg, sameSize); }},
      {"another image loaded", [&](TSegmentStream& seg) { load(seg, other); }},
      {"the kept bytes loaded again, never started",
       [&](TSegmentStream& seg) { seg.LoadKeptImage(kept.data(), kept.size()); }},
      {"the texts emptied", [](TSegmentStream& seg) { seg.ClearStringRes(); }},
      {"the list cleared from outside", [](TSegmentStream& seg) { seg.StringRes()->Clear(); }},
      // Sorted, the list no longer holds the image's texts in their order.
      {"the list sorted from outside", [](TSegmentStream& seg) { seg.StringRes()->SetSorted(true); }},
      {"a run after the sorted list", [](TSegmentStream&) {}},
      {"the bytes cut", [](TSegmentStream& seg) { seg.SetSize(seg.Size() - DataCellSize); }},
  };
  // Each run writes a cell; it may also edit the image's texts in place
  // and add one past them.
  struct TRun {
    const char* What;
    bool Edits;
    bool Adds;
  };
  for (const TRun run : {TRun{"texts edited and added", true, true}, TRun{"texts edited", true, false},
                         TRun{"cells alone", false, false}}) {
    TSegmentStream seg;
    seg.LoadKeptImage(kept.data(), kept.size());
    seg.Initialize();
    for (const TCase& c : cases) {
      if (run.Edits) {
        seg.EditText(first, nullptr)->Append("++", 2);
        seg.PutStrData(second, "written over", nullptr);
      }
      if (run.Adds) seg.PutStrData(fresh, "appended by the run", nullptr);
      seg.PutIntData(number, 99, nullptr);
      c.Between(seg);
      seg.ReloadImage(kept.data(), kept.size());
      seg.Initialize();
      EXPECT_EQ(seg.Size(), static_cast<Int64>(kept.size())) << run.What << ", " << c.What;
      ASSERT_EQ(seg.StringRes()->Count(), 2) << run.What << ", " << c.What;
      EXPECT_STREQ(seg.GetStrData(first, nullptr), "alpha") << run.What << ", " << c.What;
      EXPECT_STREQ(seg.GetStrData(second, nullptr), longText.c_str()) << run.What << ", " << c.What;
      EXPECT_EQ(seg.GetStrData(fresh, nullptr), nullptr)
          << run.What << ", " << c.What << ": nothing past the image's texts";
      EXPECT_EQ(seg.GetIntData(number, nullptr), 7) << run.What << ", " << c.What;
    }
  }
}

// The steps of a long program's line numbers describe the code they came
// with: a line's high part may fall as well as rise (a routine placed
// after code of later lines), and other bytes loaded drop them, so a run of
// another program on the segment never reads its lines through them.
TEST(SegmentStream, LineStepsGoWithTheCodeTheyDescribe) {
  TAblAssembler a;
  a.Cell(1);
  const AnsiString bytes = a.Build(), other = [] {
    TAblAssembler b;
    b.Cell(2);
    return b.Build();
  }();
  const std::vector<TSegmentStream::TLineStep> steps{{100, 1}, {200, 0}, {300, 2}};
  struct TAt {
    Integer Pos, Line;
  };
  const TAt ats[] = {{0, 5}, {99, 5}, {100, 65541}, {199, 65541}, {200, 5}, {300, 131077}};
  TSegmentStream seg;
  seg.LoadKeptImage(bytes.data(), bytes.size());
  for (const TAt& at : ats) EXPECT_EQ(5, seg.FullLine(at.Pos, 5)) << at.Pos << ": no steps, the line as given";
  seg.LineSteps() = steps;
  for (const TAt& at : ats) EXPECT_EQ(at.Line, seg.FullLine(at.Pos, 5)) << at.Pos;
  EXPECT_EQ(-1, seg.FullLine(150, -1));
  struct TLoad {
    const char* What;
    std::function<void()> Load;
    bool Kept;
  };
  const TLoad loads[] = {
      {"the kept bytes again", [&] { seg.ReloadImage(bytes.data(), bytes.size()); }, true},
      {"other bytes", [&] { seg.LoadImage(other.data(), other.size()); }, false},
      {"other kept bytes", [&] { seg.LoadKeptImage(other.data(), other.size()); }, false},
      {"the kept bytes after others", [&] {
         seg.LoadImage(other.data(), other.size());
         seg.LineSteps() = steps;
         seg.ReloadImage(bytes.data(), bytes.size());
       }, false},
  };
  for (const TLoad& load : loads) {
    seg.LoadKeptImage(bytes.data(), bytes.size());
    seg.Initialize();
    seg.LineSteps() = steps;
    load.Load();
    EXPECT_EQ(load.Kept ? 65541 : 5, seg.FullLine(150, 5)) << load.What;
  }
}

TEST(SegmentStream, InstancesAreCounted) {
  const Integer before = TSegmentStream::InstanceCount();
  {
    TSegmentStream seg;
    EXPECT_EQ(TSegmentStream::InstanceCount(), before + 1);
  }
  EXPECT_EQ(TSegmentStream::InstanceCount(), before);
}

}  // namespace
}  // namespace qrv::abl
