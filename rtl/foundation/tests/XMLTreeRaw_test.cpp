// The raw binary form, the CBT text form and the TXT dump of the node tree.
#include "XMLTreeTestSupport.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qrv::test {
namespace {

using plat::AnsiString;
using plat::TMemoryStream;
using Names = std::vector<AnsiString>;

using RawForm = NodeTreeTest;
using CBTForm = NodeTreeTest;

// One node record written by hand from the layout: flags, name, content,
// tag, value, data, items with their slots, then the children.
AnsiString GoldenRecord() {
  return Bytes({0x41, 0, 0, 0,                 // flags: UTF-8 | line break before "{"
                1, 0, 0, 0, 'N',               // name
                1, 0, 0, 0, 'c',               // content
                0xFE, 0xFF, 0xFF, 0xFF,        // tag -2
                0, 0, 0, 0, 0, 0, 0xF0, 0x3F,  // value 1.0
                2, 0, 0, 0, 'x', 0,            // data: two bytes
                2, 0, 0, 0,                    // two items
                3, 0, 0, 0, 'a', '=', '1',     //   "a=1"
                7, 0, 0, 0, 0, 0, 0, 0x80,     //   slot 0x8000000000000007
                1, 0, 0, 0, 'b',               //   "b"
                0, 0, 0, 0, 0, 0, 0, 0,        //   slot 0
                1, 0, 0, 0,                    // one child (the transient one is left out)
                0x40, 0, 0, 0,                 //   flags: inherited UTF-8
                1, 0, 0, 0, 'K',               //   name
                0, 0, 0, 0,                    //   content
                0, 0, 0, 0,                    //   tag
                0, 0, 0, 0, 0, 0, 0, 0,        //   value
                0, 0, 0, 0,                    //   data
                0, 0, 0, 0,                    //   items
                0, 0, 0, 0});                  //   children
}

// A 32-bit count or length as the raw form writes it.
AnsiString Le32(size_t v) {
  AnsiString s(4, '\0');
  for (size_t i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A top node "T" with nothing of its own and one child, whose record
// follows.
AnsiString TopOfOneChild() {
  const AnsiString zero4(4, '\0');
  return zero4 + Le32(1) + "T" + zero4 + zero4 + AnsiString(8, '\0') + zero4 + zero4 + Le32(1);
}

// n letters, "abc...".
AnsiString Letters(size_t n) {
  AnsiString text;
  for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

AnsiString SaveRaw(const TXMLNodes& node) {
  plat::TStringStream out;
  node.SaveRawStream(&out);
  return out.DataString();
}

void LoadRaw(TXMLNodes& node, const AnsiString& bytes) {
  plat::TStringStream in(bytes);
  node.LoadRawStream(&in);
}

TEST_F(RawForm, WritesEveryFieldAsLaidOut) {
  TXMLNodes node("N");
  node.SetFlags(xfUTF8 | xfBreakOpen);
  node.SetContent("c");
  node.SetTag(static_cast<NativeInt>(0x7FFFFFFFFFFFFFFELL));  // only the low 32 bits travel
  node.SetValue(1.0);
  node.GetData()->WriteBuffer("x\0", 2);
  node.AddObjectValue("a=1", static_cast<NativeInt>(0x8000000000000007ULL));
  node.Add("b");
  node.CreateNode("K");
  node.CreateNode("Temp")->IncludeFlag(xfTransient);
  node.SetNameFromList(true);  // not carried
  EXPECT_EQ(SaveRaw(node), GoldenRecord());
}

TEST_F(RawForm, ReadsEveryFieldBack) {
  TXMLNodes node("old");
  node.Add("stale");
  node.CreateNode("stale");
  LoadRaw(node, GoldenRecord());
  EXPECT_EQ(node.Name(), "N");
  EXPECT_EQ(node.Flags(), 0x41);
  EXPECT_EQ(node.Content(), "c");
  EXPECT_EQ(node.Tag(), -2) << "sign-extended";
  EXPECT_EQ(node.Value(), 1.0);
  ASSERT_TRUE(node.HasData());
  EXPECT_EQ(node.GetData()->Size(), 2);
  EXPECT_EQ(std::memcmp(node.GetData()->Memory(), "x\0", 2), 0);
  EXPECT_EQ(ItemsOf(node), NamesOf({"a=1", "b"}));
  EXPECT_EQ(node.GetObjectValue(0), static_cast<NativeInt>(0x8000000000000007ULL));
  EXPECT_EQ(ChildNames(node), NamesOf({"K"}));
  EXPECT_EQ(SaveRaw(node), GoldenRecord());
}

// The writer copies a text in one of three ways by its length: inside the
// room a string or an item keeps, up to twice that, and longer. At every
// edge between them a name, a content and the items (also one read back
// from the raw form, whose long texts lie behind its items) come out as
// their length and exactly their bytes, the next field right after them.
TEST_F(RawForm, TextsOfEveryLengthComeOutWhole) {
  const AnsiString zero4(4, '\0');
  const AnsiString zero8(8, '\0');
  for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 300}) {
    SCOPED_TRACE(n);
    const AnsiString text = Letters(n);
    TXMLNodes top("T");
    TXMLNodes* node = top.CreateNode(text);
    node->SetContent(text);
    node->Add(text);
    node->Add("z" + text);
    // The top, then the child with the text everywhere.
    const AnsiString expected = TopOfOneChild() + zero4 + Le32(n) + text + Le32(n) + text + zero4 + zero8 +  //
                                zero4 + Le32(2) + Le32(n) + text + zero8 + Le32(n + 1) + "z" + text + zero8 + zero4;
    EXPECT_EQ(SaveRaw(top), expected);
    TXMLNodes back;
    LoadRaw(back, expected);
    EXPECT_EQ(SaveRaw(back), expected) << "read back";
  }
}

// A short name may be taken in one copy of a fixed size, which reads on past
// the name: only where the record goes on for that many bytes. A child whose
// name ends at the input's last byte, and one whose fields up to its value
// end there, are read without a byte beyond the input, at the lengths on
// either side of the short room. Each input is a heap block of exactly its
// size, so the address sanitizer sees a read past it.
TEST_F(RawForm, ANameAtTheInputsEndIsReadWithinIt) {
  const AnsiString zero4(4, '\0');
  const AnsiString zero8(8, '\0');
  const AnsiString top = TopOfOneChild();
  for (size_t n : {0, 1, 13, 15, 16}) {
    const AnsiString name = Letters(n);
    const std::pair<const char*, AnsiString> children[] = {
        {"cut after the name", zero4 + Le32(n) + name},
        {"cut after the value", zero4 + Le32(n) + name + zero4 + zero4 + zero8},
    };
    for (const auto& [label, child] : children) {
      SCOPED_TRACE(::testing::Message() << label << ", name of " << n);
      const AnsiString bytes = top + child;
      plat::TStringStream in(AnsiString(bytes.data(), bytes.size()));
      TXMLNodes back;
      back.LoadRawStream(&in);
      ASSERT_EQ(back.GetNodeCount(), 1);
      EXPECT_EQ(back.GetNode(0)->Name(), name);
      EXPECT_EQ(in.Position(), in.Size());
    }
  }
}

// Whatever a node held before, a read leaves only what the record holds:
// children alone, items alone and a sorted lookup are cleared as well as
// both together.
TEST_F(RawForm, ReadingReplacesWhatTheNodeHeld) {
  using TSetUp = void (*)(TXMLNodes&);
  const std::pair<const char*, TSetUp> setUps[] = {
      {"nothing", [](TXMLNodes&) {}},
      {"children only", [](TXMLNodes& n) { n.CreateNode("stale")->Add("deep=1"); }},
      {"items only", [](TXMLNodes& n) { n.Add("stale=a text longer than an inline one"); }},
      {"sorted lookup", [](TXMLNodes& n) {
         n.SetSortedNodes(true);
         n.CreateNode("Z");
       }},
  };
  for (const auto& [name, setUp] : setUps) {
    SCOPED_TRACE(name);
    TXMLNodes node("old");
    setUp(node);
    LoadRaw(node, GoldenRecord());
    EXPECT_EQ(ItemsOf(node), NamesOf({"a=1", "b"}));
    EXPECT_EQ(ChildNames(node), NamesOf({"K"}));
    EXPECT_EQ(node.FindMethod(), fmPlain);
    EXPECT_EQ(SaveRaw(node), GoldenRecord());
  }
}

// A child the reader makes keeps its long item texts behind its items, in
// the one place it took for them: every later change that moves the items
// (growth, new room, an insert, a sort, a batch of items) must carry those
// texts along. Each change runs on the child read and on the child it was
// written from; the address checker sees a text read after its place went.
TEST_F(RawForm, ItemTextsOfAChildReadSurviveEveryLaterMove) {
  using TChange = void (*)(TXMLNodes&);
  const std::pair<const char*, TChange> changes[] = {
      {"an item past the room", [](TXMLNodes& n) { n.Add("Added=a text longer than an inline one"); }},
      {"room set larger, then an item",
       [](TXMLNodes& n) {
         n.SetCapacity(n.Count() + 4);
         n.Add("x=1");
       }},
      {"insert at the front", [](TXMLNodes& n) { n.Insert(0, "First"); }},
      {"moved, then sorted",
       [](TXMLNodes& n) {
         n.Move(0, 2);
         n.Sort();
       }},
      {"deletes, then items past the room",
       [](TXMLNodes& n) {
         n.Delete(1);
         for (int i = 0; i < 6; ++i) n.Add("More" + std::to_string(i) + "=one more long text after the read");
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    TXMLNodes source("Source");
    TXMLNodes* written = source.CreateNode("Row");
    for (const char* item : {"Name=a long text the reader puts behind the items", "k=1",
                             "Note=another text longer than an inline one"})
      written->Add(item);
    TXMLNodes read;
    LoadRaw(read, SaveRaw(source));
    ASSERT_EQ(read.GetNodeCount(), 1);
    TXMLNodes* child = read.GetNode(0);
    ASSERT_EQ(ItemsOf(*child), ItemsOf(*written));
    change(*child);
    change(*written);
    EXPECT_EQ(ItemsOf(*child), ItemsOf(*written));
    EXPECT_EQ(SaveRaw(read), SaveRaw(source));
  }
}

// Content, tag, value and data are set on few nodes: a read over a node
// that had them leaves none behind, and a value whose bits are not all
// zero (negative zero, NaN) comes back bit for bit, on the node read into
// and on a child made by the reader.
TEST_F(RawForm, RarelySetFieldsTravelBitForBitAndAReadClearsThem) {
  const double values[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1e-300,
                           std::numeric_limits<double>::denorm_min()};
  for (double value : values) {
    SCOPED_TRACE(value);
    TXMLNodes made("N");
    made.SetValue(value);
    made.CreateNode("K")->SetValue(value);
    const AnsiString bytes = SaveRaw(made);
    TXMLNodes read("old");
    read.SetContent("an old content longer than a short one");
    read.SetTag(7);
    read.SetValue(2.5);
    read.GetData()->WriteBuffer("zz", 2);
    LoadRaw(read, bytes);
    EXPECT_EQ(read.Content(), "");
    EXPECT_EQ(read.Tag(), 0);
    EXPECT_FALSE(read.HasData());
    ASSERT_EQ(read.GetNodeCount(), 1);
    for (const TXMLNodes* node : {&read, read.GetNode(0)})
      EXPECT_EQ(std::bit_cast<std::uint64_t>(node->Value()), std::bit_cast<std::uint64_t>(value)) << node->Name();
    EXPECT_EQ(SaveRaw(read), bytes);
  }
}

// A child the reader makes keeps its rarely set fields when any one of them
// differs from its default, each on its own: a tag alone (of either sign),
// a content alone, a value alone with only its lowest bit set. The records
// are written by hand, so a setter that lost the field could not hide it.
TEST_F(RawForm, AChildWithOneRareFieldKeepsIt) {
  struct Case {
    const char* Label;
    const char* Content;
    Integer Tag;
    double Value;
  };
  const Case cases[] = {
      {"tag -2", "", -2, 0.0},
      {"tag 1", "", 1, 0.0},
      {"content", "c", 0, 0.0},
      {"smallest value", "", 0, std::numeric_limits<double>::denorm_min()},
  };
  const AnsiString zero4(4, '\0');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const AnsiString content = c.Content;
    AnsiString value(8, '\0');
    const auto bits = std::bit_cast<std::uint64_t>(c.Value);
    for (size_t i = 0; i < 8; ++i) value[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    // The child "K" holds the case's fields.
    const AnsiString bytes = TopOfOneChild() + zero4 + Le32(1) + "K" + Le32(content.size()) + content +  //
                             Le32(static_cast<Cardinal>(c.Tag)) + value + zero4 + zero4 + zero4;
    TXMLNodes read;
    LoadRaw(read, bytes);
    ASSERT_EQ(read.GetNodeCount(), 1);
    const TXMLNodes& child = *read.GetNode(0);
    EXPECT_EQ(child.Content(), content);
    EXPECT_EQ(child.Tag(), c.Tag);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(child.Value()), bits);
  }
}

TEST_F(RawForm, NestedRecordRenamesItsEntryInASortedParent) {
  TXMLNodes parent;
  parent.SetSortedNodes(true);
  parent.CreateNode("M");
  TXMLNodes* target = parent.CreateNode("A");
  LoadRaw(*target, GoldenRecord());
  EXPECT_EQ(ChildNames(parent), NamesOf({"M", "N"}));
  EXPECT_EQ(parent.NodeByName("N"), target);
}

TEST_F(RawForm, EveryTruncationEndsCleanly) {
  const AnsiString golden = GoldenRecord();
  for (size_t n = 0; n < golden.size(); ++n) {
    TXMLNodes node;
    LoadRaw(node, golden.substr(0, n));
    if (n >= 9) {
      EXPECT_EQ(node.Name(), "N") << n;
    }
    EXPECT_LE(node.GetNodeCount(), 1) << n;
  }
}

TEST_F(RawForm, HostileHeadersEndCleanly) {
  const AnsiString empty = Bytes({0, 0, 0, 0});
  const AnsiString header = Bytes({0, 0, 0, 0}) + empty + empty + empty + Bytes({0, 0, 0, 0, 0, 0, 0, 0}) + empty;
  const AnsiString record = header + empty + empty;
  const AnsiString minusOne = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
  struct Case {
    const char* Label;
    AnsiString Bytes;
    Integer Items;
    Integer Children;
    const char* Name;
    const char* Data;  // what the node's stream holds afterwards; it held stale bytes before
    size_t Unread;     // bytes left for whatever follows the record
  };
  const Case cases[] = {
      {"nothing", "", 0, 0, "", "", 0},
      {"a record without data frees the stale stream", record, 0, 0, "", "", 0},
      {"huge child count", header + empty + Bytes({0xFF, 0xFF, 0xFF, 0x7F}), 0, 0, "", "", 0},
      {"huge child count, one real child", header + empty + Bytes({0xFF, 0xFF, 0xFF, 0x7F}) + record, 0, 1, "", "",
       0},
      {"item count -1 reads no item", header + minusOne + Bytes({0, 0, 0, 0}), 0, 0, "", "", 0},
      {"item count -2 keeps the real child", header + Bytes({0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}) + record, 0, 1,
       "", "", 0},
      {"child count -1 leaves the next record alone", header + empty + minusOne + record, 0, 0, "", "",
       record.size()},
      {"name past the end", Bytes({0, 0, 0, 0, 0xE8, 3, 0, 0, 'a', 'b', 'c'}), 0, 0, "abc", "", 0},
      {"negative name length", Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}), 0, 0, "", "", 0},
      {"data past the end", Bytes({0, 0, 0, 0}) + empty + empty + empty + Bytes({0, 0, 0, 0, 0, 0, 0, 0}) +
                                Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'z'}),
       0, 0, "", "z", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TXMLNodes node;
    node.GetData()->WriteBuffer("stale", 5);
    plat::TStringStream in(c.Bytes);
    node.LoadRawStream(&in);
    EXPECT_EQ(node.Count(), c.Items);
    EXPECT_EQ(node.GetNodeCount(), c.Children);
    EXPECT_EQ(node.Name(), c.Name);
    TMemoryStream* data = node.DataOrNull();
    EXPECT_EQ(data ? AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size())) : "",
              c.Data);
    EXPECT_EQ(static_cast<size_t>(in.Size() - in.Position()), c.Unread);
  }
}

// The tree as names: "R(A(G),B)".
AnsiString ShapeOf(const TXMLNodes& node) {
  AnsiString shape = node.Name();
  if (node.GetNodeCount() == 0) return shape;
  shape += '(';
  for (Integer i = 0; i < node.GetNodeCount(); ++i) shape += (i ? "," : "") + ShapeOf(*node.GetNode(i));
  return shape + ')';
}

// A child's own count of children, damaged or cut, read below a node: the
// child keeps what the bytes hold, its siblings still follow it, and the
// stream stops right after the last count read.
TEST_F(RawForm, DamagedCountsOfAChildKeepItsSiblingsInPlace) {
  // A node's fields with a one-letter name and no items, up to its count.
  auto fields = [](char name) {
    return Bytes({0, 0, 0, 0, 1, 0, 0, 0, name, 0, 0, 0, 0, 0, 0, 0, 0,  // flags, name, content, tag
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});     // value, data, items
  };
  auto count = [](int n) { return Bytes({n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, (n >> 24) & 0xFF}); };
  const AnsiString leafB = fields('B') + count(0);
  const AnsiString leafG = fields('G') + count(0);
  const AnsiString next = fields('N') + count(0);  // a record after the tree
  struct Case {
    const char* Label;
    AnsiString Bytes;
    const char* Shape;
    size_t Unread;
  };
  const Case cases[] = {
      {"a leaf, then its sibling", fields('R') + count(2) + fields('A') + count(0) + leafB, "R(A,B)", 0},
      {"a leaf's count is the last thing read", fields('R') + count(1) + fields('A') + count(0) + next, "R(A)",
       next.size()},
      {"a count of 256 is not a leaf's", fields('R') + count(1) + fields('A') + count(256) + leafG, "R(A(G))", 0},
      {"count -1 reads no child, the sibling follows", fields('R') + count(2) + fields('A') + count(-1) + leafB,
       "R(A,B)", 0},
      {"count cut short", fields('R') + count(1) + fields('A') + Bytes({0, 0}), "R(A)", 0},
      {"count missing", fields('R') + count(1) + fields('A'), "R(A)", 0},
      {"count past the input", fields('R') + count(1) + fields('A') + count(3), "R(A)", 0},
      {"count past the input, one real child", fields('R') + count(1) + fields('A') + count(3) + leafG, "R(A(G))",
       0},
      {"huge count, one real child", fields('R') + count(1) + fields('A') + count(0x7FFFFFFF) + leafG, "R(A(G))",
       0},
      {"huge count ends the parent's children too", fields('R') + count(2) + fields('A') + count(0x7FFFFFFF) + leafG,
       "R(A(G))", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TXMLNodes node;
    plat::TStringStream in(c.Bytes);
    node.LoadRawStream(&in);
    EXPECT_EQ(ShapeOf(node), c.Shape);
    EXPECT_EQ(static_cast<size_t>(in.Size() - in.Position()), c.Unread);
  }
}

// Damaged item lists: every item the bytes hold is read with its slot, an
// item whose slot is cut short keeps slot 0, and nothing after the items is
// made up. A sorted node takes the items as one-by-one adds would (a second
// equal item is dropped).
TEST_F(RawForm, DamagedItemListsKeepWhatTheBytesHold) {
  const AnsiString header = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(header.size(), 28u) << "flags, name, content, tag, value, data";
  const AnsiString itemA = Bytes({1, 0, 0, 0, 'a', 5, 0, 0, 0, 0, 0, 0, 0});
  const AnsiString itemB = Bytes({2, 0, 0, 0, 'b', 'b', 6, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* Label;
    AnsiString Bytes;
    bool Sorted;
    Names Items;
    std::vector<NativeInt> Slots;
    Integer Children;
  };
  const Case cases[] = {
      {"count above the items there", Bytes({3, 0, 0, 0}) + itemA + itemB, false, {"a", "bb"}, {5, 6}, 0},
      {"slot cut short", Bytes({2, 0, 0, 0}) + itemA + Bytes({1, 0, 0, 0, 'c', 7, 0, 0}), false, {"a", "c"}, {5, 0}, 0},
      {"text past the end", Bytes({2, 0, 0, 0}) + itemA + Bytes({9, 0, 0, 0, 'd', 'd'}), false, {"a", "dd"}, {5, 0}, 0},
      {"negative length is an empty text", Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 0, 0, 0, 0}),
       false, {""}, {4}, 0},
      {"huge count of empty items", Bytes({0xFF, 0xFF, 0xFF, 0x7F}) + AnsiString(36, '\0') + Bytes({0, 0}), false,
       {"", "", ""}, {0, 0, 0}, 0},
      {"length cut inside an item", Bytes({2, 0, 0, 0}) + itemA + Bytes({1, 0}), false, {"a"}, {5}, 0},
      {"items then a child", Bytes({1, 0, 0, 0}) + itemB + Bytes({1, 0, 0, 0}) + header + AnsiString(8, '\0'),
       false, {"bb"}, {6}, 1},
      {"sorted node drops an equal item", Bytes({3, 0, 0, 0}) + itemB + itemA + itemB, true, {"a", "bb"}, {5, 6}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TXMLNodes node;
    node.SetSorted(c.Sorted);
    plat::TStringStream in(header + c.Bytes);
    node.LoadRawStream(&in);
    EXPECT_EQ(ItemsOf(node), c.Items);
    std::vector<NativeInt> slots;
    for (Integer i = 0; i < node.Count(); ++i) slots.push_back(node.GetObjectValue(i));
    EXPECT_EQ(slots, c.Slots);
    EXPECT_EQ(node.GetNodeCount(), c.Children);
    EXPECT_EQ(in.Position(), in.Size());
  }
}

// Reading starts at the stream's position and leaves it just after the
// record, from a memory stream (read in place) and from a file stream
// alike, so records written one after another read back one by one; a cut
// record leaves the stream at its end.
TEST_F(RawForm, RecordsOneAfterAnotherReadOneByOne) {
  TXMLNodes first("First");
  first.Add("k=1");
  first.CreateNode("Kid")->SetContent("text");
  const AnsiString bytes = "lead" + SaveRaw(first) + GoldenRecord() + GoldenRecord().substr(0, 20);
  TSameBytesStreams streams(bytes, "xmltree_raw_records.bin");
  for (TStream* in : streams.Both()) {
    in->SetPosition(4);
    TXMLNodes node;
    node.LoadRawStream(in);
    EXPECT_EQ(SaveRaw(node), SaveRaw(first));
    EXPECT_EQ(in->Position(), static_cast<plat::Int64>(4 + SaveRaw(first).size()));
    node.LoadRawStream(in);
    EXPECT_EQ(SaveRaw(node), GoldenRecord());
    node.LoadRawStream(in);
    EXPECT_EQ(node.Name(), "N");
    EXPECT_EQ(in->Position(), in->Size());
  }
}

TEST_F(RawForm, DeepNestingIsRefused) {
  const AnsiString level = Bytes({0, 0, 0, 0}) + Bytes({0, 0, 0, 0}) + Bytes({0, 0, 0, 0}) + Bytes({0, 0, 0, 0}) +
                           Bytes({0, 0, 0, 0, 0, 0, 0, 0}) + Bytes({0, 0, 0, 0}) + Bytes({0, 0, 0, 0}) +
                           Bytes({1, 0, 0, 0});
  AnsiString bytes;
  for (int i = 0; i < 100000; ++i) bytes += level;
  TXMLNodes root;
  root.CreateNode("stale");
  EXPECT_THROW(LoadRaw(root, bytes), plat::EReadError);
  EXPECT_EQ(root.GetNodeCount(), 0) << "no part of the tree is left";
}

// A read refused for its depth leaves the stream just after the last node
// header it read, for a stream read in place and for one read into a buffer.
TEST_F(RawForm, ARefusedReadLeavesTheStreamWhereReadingStopped) {
  const AnsiString level = AnsiString(32, '\0') + Bytes({1, 0, 0, 0});  // empty fields, one child
  AnsiString bytes = "lead";
  for (int i = 0; i < MaxNodeDepth + 10; ++i) bytes += level;
  TSameBytesStreams streams(bytes, "xmltree_raw_refused.bin");
  for (TStream* in : streams.Both()) {
    in->SetPosition(4);
    TXMLNodes node;
    EXPECT_THROW(node.LoadRawStream(in), plat::EReadError);
    // The nodes down to the deepest allowed one were read, header and all.
    EXPECT_EQ(in->Position(), static_cast<plat::Int64>(4 + (MaxNodeDepth + 1) * level.size()));
    EXPECT_EQ(node.GetNodeCount(), 0);
  }
}

TEST_F(RawForm, FileRoundTripAndMissingFile) {
  const AnsiString path = ::testing::TempDir() + "xmltree_raw_test.bin";
  TXMLNodes node("F");
  node.SetValue("k", "v");
  node.SaveRawFile(path);
  TXMLNodes back;
  back.LoadRawFile(path);
  EXPECT_EQ(back.Name(), "F");
  EXPECT_EQ(back.GetValue("k"), "v");
  std::remove(path.c_str());
  back.CreateNode("x");
  back.LoadRawFile(path);
  EXPECT_EQ(back.Count(), 0) << "a missing file resets";
  EXPECT_EQ(back.GetNodeCount(), 0);
}

// ------------------------------------------------------------------- CBT

AnsiString SaveCBT(const TXMLNodes& node) {
  plat::TStringStream out;
  node.SaveCBTNodes(&out);
  return out.DataString();
}

TEST_F(CBTForm, PlaceholdersKeepChildrenBetweenItems) {
  TXMLNodes node("Top");
  node.Add("a");
  node.Add(AnsiString(1, NodePlaceholder));
  node.Add("b \"q\"");
  node.CreateNode("Kid")->Add("x");
  node.CreateNode("Tail");
  const AnsiString text = SaveCBT(node);
  EXPECT_EQ(text, "{\"TNL@NAME=Top\",\"a\",{\"TNL@NAME=Kid\",\"x\"},\"b \"\"q\"\"\",{\"TNL@NAME=Tail\"}}");
  TXMLNodes back;
  back.LoadCBTText(text);
  EXPECT_EQ(back.Name(), "Top");
  EXPECT_FALSE(back.NameFromList());
  EXPECT_EQ(ItemsOf(back), Names({"a", AnsiString(1, NodePlaceholder), "b \"q\""}));
  EXPECT_EQ(ChildNames(back), NamesOf({"Kid", "Tail"}));
  EXPECT_EQ(back.GetObjectValue(1), reinterpret_cast<NativeInt>(back.GetNode(0)));
  EXPECT_EQ(SaveCBT(back), text);
}

TEST_F(CBTForm, QuotesAndBracesInNamesAndItemsSurvive) {
  TXMLNodes node("say \"hi\" {x}");
  node.Add("{not a child},\r\n");
  TXMLNodes back;
  back.LoadCBTText(SaveCBT(node));
  EXPECT_EQ(back.Name(), "say \"hi\" {x}");
  EXPECT_EQ(ItemsOf(back), NamesOf({"{not a child},\r\n"}));
  EXPECT_EQ(back.GetNodeCount(), 0);
}

TEST_F(CBTForm, UnbalancedQuotesAreOrdinaryBytes) {
  // Texts of a writer that does not double quotes: a quote that no item end
  // follows protects nothing, so braces keep their meaning.
  struct Case {
    const char* Text;
    std::initializer_list<const char*> Children;
    const char* LastChildItems;
  };
  static const Case cases[] = {
      {"{\"r\",\"a\"b\"}", {}, nullptr},
      {"{\"r\",{\"a\"b\"},{\"k\"}}", {"a", "k"}, "k"},
      {"{\"r\",{\"x\"\"},\r\n{\"k\",\"v\"}}", {"x\"", "k"}, "k,v"},
      {"{\"r\",\"x\"\"}\r\n,{\"k\"}}", {}, nullptr},
      {"{\"r\",\"open\r\n{\"k\"}}", {"k"}, "k"},
      {"{\"r\",\"line\r\nbreak, {kept}\"}", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TXMLNodes node;
    node.LoadCBTText(c.Text);
    EXPECT_EQ(node.Name(), "r");
    for (const AnsiString& item : ItemsOf(node))
      EXPECT_TRUE(item.find('}') == AnsiString::npos || item.ends_with("{kept}")) << item;
    EXPECT_EQ(ChildNames(node), NamesOf(c.Children));
    if (c.LastChildItems) {
      EXPECT_EQ(node.LastNode()->CommaText(), c.LastChildItems);
    }
  }
}

TEST_F(CBTForm, NamesTakenFromItems) {
  struct Case {
    const char* Text;
    const char* Name;
    const char* ChildName;
  };
  const Case cases[] = {
      {"{\"12\",\"Word\",\"x\"}", "Word", nullptr},
      {"{\"Word\",\"12\",\"Other\"}", "Word", nullptr},  // naming stops at the first word
      {"{\"\",\"First\"}", "First", nullptr},
      {"{\"-17\",\"5\"}", "-17", nullptr},  // -17 counts as a word
      {"{\"\"}", "Root", nullptr},
      {"{\"a\",{\"\"}}", "a", "(без имени)"},
      {"junk before {\"n\"}", "n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TXMLNodes node;
    node.LoadCBTText(c.Text);
    EXPECT_EQ(node.Name(), c.Name);
    EXPECT_TRUE(node.NameFromList());
    if (c.ChildName) {
      EXPECT_EQ(node.GetNode(0)->Name(), c.ChildName);
    }
  }
}

TEST_F(CBTForm, LineBreaksBecomeFlags) {
  TXMLNodes node;
  node.LoadCBTText("{\"r\",\r\n{\"c\"\r\n}}");
  ASSERT_EQ(node.GetNodeCount(), 1);
  EXPECT_EQ(node.GetNode(0)->Flags() & 0x3, xfBreakOpen | xfBreakClose);
  EXPECT_EQ(SaveCBT(node), "{\"r\",\r\n{\"c\"\r\n}}");
}

TEST_F(CBTForm, DeepInputIsRefusedAndUnterminatedInputEndsCleanly) {
  TXMLNodes node;
  EXPECT_THROW(node.LoadCBTText(AnsiString(100000, '{')), plat::EReadError);
  EXPECT_EQ(node.GetNodeCount(), 0);
  node.LoadCBTText("{\"open");
  EXPECT_EQ(node.Name(), "open");
}

TEST_F(CBTForm, TxtDumpSkipsBlankItems) {
  TXMLNodes node("Top");
  node.Add("  a=1 ");
  node.Add("   ");
  node.CreateNode("Kid")->Add("x");
  AnsiString text;
  node.SaveTXTNodes(text, 1);
  EXPECT_EQ(text, " {Top\r\n   a=1\r\n   {Kid\r\n     x\r\n   }\r\n }");
}

}  // namespace
}  // namespace qrv::test

namespace qrv::test {
namespace {

using plat::AnsiString;

// A form far larger than a write buffer, with one data block larger still.
std::unique_ptr<TXMLNodes> LargeTree() {
  auto root = std::make_unique<TXMLNodes>("Rows");
  for (int i = 0; i < 3000; ++i) {
    TXMLNodes* row = root->CreateNode("Row" + std::to_string(i));
    row->Add("Code=" + std::to_string(i));
    row->AddObjectValue("Name=Сотрудник " + std::to_string(i), i);
    row->SetContent(AnsiString(static_cast<size_t>(i % 97), 'c'));
    if (i == 1500) row->GetData()->WriteBuffer(AnsiString(200000, 'd').data(), 200000);
  }
  return root;
}

// The count of children is written after them into a memory stream that
// grows as it is written: counts that leave out transient children must
// come out as a buffered stream writes them, however far the stream grew
// between a count and its children; a position past the end leaves zeros.
TEST_F(RawForm, CountsWrittenAfterTheChildrenMatchTheBufferedForm) {
  const AnsiString path = ::testing::TempDir() + "xmltree_raw_counts.bin";
  auto root = std::make_unique<TXMLNodes>("Top");
  for (int i = 0; i < 400; ++i) {
    TXMLNodes* group = root->CreateNode("G" + std::to_string(i));
    for (int j = 0; j < 12; ++j) {
      TXMLNodes* row = group->CreateNode("R");
      row->SetContent(AnsiString(static_cast<size_t>((i * 12 + j) % 61), 'r'));
      if ((i + j) % 5 == 0) row->IncludeFlag(xfTransient);
    }
    if (i % 3 == 0) group->IncludeFlag(xfTransient);
  }
  {
    plat::TFileStream file(path, plat::fmCreate);
    root->SaveRawStream(&file);
  }
  plat::TMemoryStream fromFile;
  fromFile.LoadFromFile(path);
  const AnsiString buffered(static_cast<const char*>(fromFile.Memory()), static_cast<size_t>(fromFile.Size()));
  EXPECT_EQ(SaveRaw(*root), buffered);

  TXMLNodes back;
  LoadRaw(back, buffered);
  ASSERT_EQ(back.GetNodeCount(), 400 - 134);
  EXPECT_EQ(back.GetNode(0)->Name(), "G1");
  EXPECT_EQ(back.GetNode(0)->GetNodeCount(), 10);

  plat::TStringStream gap("ab");
  gap.SetPosition(6);
  root->SaveRawStream(&gap);
  EXPECT_EQ(gap.DataString(), AnsiString("ab\0\0\0\0", 6) + buffered);
  std::remove(path.c_str());
}

// A memory stream is written in place, any other stream through a buffer:
// both must give the same bytes, and the memory stream must keep what lies
// before and after the place written, as a plain write would.
TEST_F(RawForm, MemoryAndOtherStreamsGetTheSameBytes) {
  const AnsiString path = ::testing::TempDir() + "xmltree_raw_streams.bin";
  TXMLNodes golden("N");
  LoadRaw(golden, GoldenRecord());
  std::unique_ptr<TXMLNodes> large = LargeTree();
  // The last thing written is an empty item: nothing of it may land on
  // the bytes after the tree.
  TXMLNodes endsInEmptyItem("E");
  endsInEmptyItem.Add("");
  for (const TXMLNodes* tree : {&golden, large.get(), &endsInEmptyItem}) {
    const AnsiString bytes = SaveRaw(*tree);
    {
      plat::TFileStream file(path, plat::fmCreate);
      tree->SaveRawStream(&file);
    }
    plat::TMemoryStream fromFile;
    fromFile.LoadFromFile(path);
    EXPECT_EQ(AnsiString(static_cast<const char*>(fromFile.Memory()), static_cast<size_t>(fromFile.Size())), bytes);

    const AnsiString around = "HEAD" + AnsiString(bytes.size() + 10, 'x');
    plat::TStringStream inside(around);
    inside.SetPosition(4);
    tree->SaveRawStream(&inside);
    EXPECT_EQ(inside.Position(), static_cast<plat::Int64>(4 + bytes.size()));
    EXPECT_EQ(inside.DataString(), "HEAD" + bytes + AnsiString(10, 'x'));

    // A stream cut short keeps its old bytes in its room: the gap up to the
    // position still reads zeros, and no old byte shows through the tree.
    plat::TStringStream reused(AnsiString(bytes.size() * 2 + 70000, 'x'));
    reused.SetSize(2);
    reused.SetPosition(6);
    tree->SaveRawStream(&reused);
    EXPECT_EQ(reused.DataString(), AnsiString("xx\0\0\0\0", 6) + bytes);

    TXMLNodes back;
    LoadRaw(back, bytes);
    EXPECT_EQ(SaveRaw(back), bytes) << "read back and written again";
  }
  EXPECT_EQ(SaveRaw(golden), GoldenRecord());
  std::remove(path.c_str());
}

// A memory stream that will not grow past a limit (as a host may cap what
// it takes): the writer learns it only when it settles the size at the end.
class TCappedStream : public plat::TStringStream {
 public:
  TCappedStream(AnsiString data, plat::Int64 cap) : TStringStream(std::move(data)), FCap(cap) {}
  void SetSize(plat::Int64 newSize) override {
    if (newSize > FCap) throw plat::EStreamError("stream full");
    TStringStream::SetSize(newSize);
  }

 private:
  plat::Int64 FCap = 0;
};

// A write that raises leaves the stream as long as it was, the bytes before
// the position as they were, and the position where the write began, also
// past the end.
TEST_F(RawForm, AWriteThatRaisesLeavesSizeAndPosition) {
  struct Case {
    const char* name;
    plat::Int64 size;
    plat::Int64 position;
  };
  const Case cases[] = {{"at the end", 4, 4}, {"inside", 12, 4}, {"past the end", 4, 9}};
  std::unique_ptr<TXMLNodes> tree = LargeTree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnsiString old = "HEAD" + AnsiString(static_cast<size_t>(c.size - 4), 'x');
    TCappedStream stream(old, 16);
    stream.SetPosition(c.position);
    EXPECT_THROW(tree->SaveRawStream(&stream), plat::EStreamError);
    EXPECT_EQ(stream.Size(), c.size);
    EXPECT_EQ(stream.Position(), c.position);
    EXPECT_EQ(stream.DataString().substr(0, 4), "HEAD");
  }
}

}  // namespace
}  // namespace qrv::test
