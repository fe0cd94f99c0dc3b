// The node tree's structure, lookup and item operations.
#include "XMLTreeTestSupport.h"

#include "Collation.h"
#include "XMLTreeJson.h"

namespace qrv::test {
namespace {

using plat::AnsiString;
using Names = std::vector<AnsiString>;

using TreeApi = NodeTreeTest;

// The rows share one root and run in order, so a row may rely on nodes made by earlier ones:
// "Params\Item" is absent in the third row, created by the fourth and found by the fifth.
// Reordering the table changes the results.
TEST_F(TreeApi, PathLookupTable) {
  struct Case {
    const char* Path;
    bool Create;
    const char* Expected;  // path of the node found, nullptr for none
  };
  const Case cases[] = {
      {"", true, nullptr},
      {"Missing", false, nullptr},
      {"Params\\Item", false, nullptr},
      {"Params\\Item", true, "Params\\Item"},
      {"params\\ITEM", false, "Params\\Item"},  // names ignore letter case
      {"Params\\Item\\", false, "Params\\Item"},  // a trailing separator is ignored
      {"Params\\\\Deep", true, "Params\\\\Deep"},  // an empty component names a nameless child
  };
  TXMLNodes root("Root");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    TXMLNodes* node = root.NodeByName(AnsiString(c.Path), c.Create);
    if (!c.Expected) {
      EXPECT_EQ(node, nullptr);
      continue;
    }
    ASSERT_NE(node, nullptr);
    // The path is taken relative to root, so "Root" itself does not appear in the expected
    // strings.
    EXPECT_EQ(node->GetPath(&root), c.Expected);
  }
  // The lookups without Create left nothing behind, and the repeated ones added no second Params
  // or Item.
  EXPECT_EQ(ChildNames(root), NamesOf({"Params"}));
  EXPECT_EQ(ChildNames(*root.NodeByName("Params")), NamesOf({"Item", ""}));
}

// One call creates two levels here, so the setting has to pass from root to b and then from b to
// c; both are checked.
TEST_F(TreeApi, CreatedNodesTakeTheSortedSettingOfTheirParent) {
  TXMLNodes root;
  root.SetSortedNodes(true);
  TXMLNodes* deep = root.NodeByName("b\\c", true);
  EXPECT_TRUE(deep->Parent()->SortedNodes());
  EXPECT_TRUE(deep->SortedNodes());
}

TEST_F(TreeApi, NodeValuesAndTheirPaths) {
  TXMLNodes root("Root");
  root.SetNodeValue("A\\B", "x", "");
  EXPECT_EQ(root.GetNodeCount(), 0) << "an empty value creates nothing";
  root.SetNodeValue("A\\B", "x", "1");
  root.SetNodeValue("A\\B", "", "text");
  root.SetNodeValue("", "own", "5");
  // An empty item name reaches different fields by type: the string getter returns the node's
  // text, the integer getter its tag. The tag differs from the text so that a mix-up would show.
  root.NodeByName("A\\B")->SetTag(-7);
  EXPECT_EQ(root.GetNodeValue("A\\B", "x"), "1");
  EXPECT_EQ(root.GetNodeValue("A\\B", ""), "text");
  EXPECT_EQ(root.GetNodeValue("", "own"), "5");
  EXPECT_EQ(root.GetNodeValue("A\\None", "x"), "");
  EXPECT_EQ(root.GetNodeIntValue("A\\B", "x"), 1);
  EXPECT_EQ(root.GetNodeIntValue("A\\B", ""), -7) << "the tag";
  EXPECT_EQ(root.GetNodeIntValue("", "own"), 0) << "an empty path is not this node";
  // The text written under the empty item name is not counted as an item, so Count() drops to 0
  // once x is gone.
  root.SetNodeValue("A\\B", "x", "");
  EXPECT_EQ(root.NodeByName("A\\B")->Count(), 0) << "an empty value removes the item";
}

TEST_F(TreeApi, IntegerAndBooleanItems) {
  TXMLNodes node;
  // The value lies above 4294967295, so storage or parsing cut to 32 bits would return another
  // number.
  node.SetIntVal("n", 5000000000LL);
  EXPECT_EQ(node.GetIntVal("n"), 5000000000LL);
  // Writing zero removes the item, just as false does below, so a stored zero cannot be told from
  // an absent item.
  node.SetIntVal("n", 0);
  EXPECT_EQ(node.IndexOfName("n"), -1);
  node.SetBoolVal("b", true);
  EXPECT_EQ(node.GetValue("b"), "1");
  node.SetBoolVal("b", false);
  EXPECT_EQ(node.IndexOfName("b"), -1);

  const std::pair<const char*, bool> truth[] = {{"1", true},  {"true", true}, {"TRUE", true}, {"True", true},
                                                {"0", false}, {"yes", false}, {"", false},    {"-1", false}};
  for (auto [text, expected] : truth) {
    node.SetValue("b", text);
    EXPECT_EQ(node.GetBoolVal("b"), expected) << text;
  }
}

// A new child takes its parent's flags with the low four bits cleared: 0xFF gives 0xF0, and 0xF
// gives 0. The flags are set before CreateNode because they are handed down at creation.
TEST_F(TreeApi, InheritedFlagsSkipTheLowestFour) {
  const std::pair<Integer, Integer> cases[] = {
      {xfTransient, xfTransient}, {xfUTF8, xfUTF8}, {0xF, 0}, {0x1000 | xfGroup, 0x1000}, {0xFF, 0xF0}};
  for (auto [parentFlags, inherited] : cases) {
    TXMLNodes parent("p");
    parent.SetFlags(parentFlags);
    TXMLNodes* child = parent.CreateNode("c");
    EXPECT_EQ(child->Flags(), inherited) << std::hex << parentFlags;
  }
}

TEST_F(TreeApi, DeclarationGoesFirstInAnUnsortedList) {
  TXMLNodes root;
  root.CreateNode("a");
  root.CreateNode("?xml-stylesheet");
  root.CreateNode("b");
  root.CreateNode("?XML");
  EXPECT_EQ(ChildNames(root), NamesOf({"?XML", "a", "?xml-stylesheet", "b"})) << "other instructions keep their place";
}

// fmSorted selects the search without ordering the list. In d, c, b, a a binary search for "a"
// compares it with a middle name, goes left because "a" is smaller, and never reaches the last
// place. SetSortedNodes(true) sorts the existing children, after which the same lookup succeeds.
TEST_F(TreeApi, SortedLookupOnAnUnsortedListCanMiss) {
  TXMLNodes root;
  for (const char* name : {"d", "c", "b", "a"}) root.CreateNode(name);
  root.SetFindMethod(fmSorted);
  EXPECT_EQ(root.NodeByName("a"), nullptr) << "binary search over an unsorted list";
  root.SetSortedNodes(true);
  ASSERT_NE(root.NodeByName("a"), nullptr);
  EXPECT_EQ(ChildNames(root), NamesOf({"a", "b", "c", "d"}));
  root.SetSortedNodes(false);
  // An append would put "0" last; finding it at the front shows that insertion still goes by order
  // after the setting is turned off.
  root.CreateNode("0");
  EXPECT_EQ(ChildNames(root).front(), "0") << "the list stays sorted";
}

TEST_F(TreeApi, NameSpaceLookup) {
  TXMLNodes root;
  root.CreateNode("soap:Body");
  // In this mode the searched name is compared with the part of the child's name after the colon,
  // so the full "soap:Body" no longer matches.
  root.SetFindMethod(fmNoNameSpace);
  EXPECT_NE(root.NodeByName("body"), nullptr);
  EXPECT_EQ(root.NodeByName("soap:Body"), nullptr);
  root.RemoveNameSpace();
  EXPECT_EQ(ChildNames(root), NamesOf({"Body"}));

  // In a sorted list a renamed child moves; none is passed over.
  TXMLNodes sorted;
  sorted.SetSortedNodes(true);
  for (const char* name : {"a:x", "b:a", "c:b"}) sorted.CreateNode(name)->CreateNode("n:leaf");
  // Renaming a:x to x moves it to the end, leaving b:a, c:b, x. A plain index loop would step to
  // place 1 next and pass over b:a, which has slid to place 0. The leaves below show that the
  // removal also goes down into grandchildren.
  sorted.RemoveNameSpace();
  EXPECT_EQ(ChildNames(sorted), NamesOf({"a", "b", "x"}));
  for (Integer i = 0; i < sorted.GetNodeCount(); ++i) EXPECT_EQ(ChildNames(*sorted.GetNode(i)), NamesOf({"leaf"}));
}

TEST_F(TreeApi, DuplicateNamesInASortedListAreKept) {
  TXMLNodes root;
  root.SetSortedNodes(true);
  TXMLNodes* first = root.CreateNode("x");
  root.CreateNode("a");
  TXMLNodes* second = root.CreateNode("X");
  EXPECT_EQ(root.GetNodeCount(), 3);
  EXPECT_EQ(root.IndexOfNode(second), root.IndexOfNode(first) + 1) << "after the equal names";
  EXPECT_EQ(root.NodeByName("x"), first);
  EXPECT_EQ(second->Parent(), &root);
}

// A binary search may land anywhere in a run of equal names: with five times "x" the middle is
// place 2, yet the answer must be 0.
TEST_F(TreeApi, SortedLookupFindsTheFirstOfEqualNames) {
  const std::vector<Names> lists = {
      {"x", "X", "y"}, {"x", "X"}, {"a", "x", "X", "x"}, {"a", "b", "x", "X", "x", "y", "z"}, {"x", "x", "x", "x", "x"},
  };
  for (const Names& names : lists) {
    TXMLNodes root;
    root.SetSortedNodes(true);
    for (const AnsiString& name : names) root.CreateNode(name);
    // The expected place comes from a linear scan without an end check, so every list in the table
    // must contain an "x".
    Integer first = 0;
    while (!plat::AnsiSameText(root.GetNode(first)->Name(), "x")) ++first;
    SCOPED_TRACE(names.size());
    EXPECT_EQ(root.IndexOfNodeName("x"), first);
    EXPECT_EQ(root.NodeByName("X"), root.GetNode(first));
  }
}

// Source and destination are the same stream here, so SetData must not clear or free its own
// stream before copying. Writing leaves the position at 3; the call brings it back to 0.
TEST_F(TreeApi, DataStreamHandedItselfIsKept) {
  TXMLNodes node;
  node.GetData()->WriteBuffer("abc", 3);
  node.SetData(node.GetData());
  ASSERT_TRUE(node.HasData());
  EXPECT_EQ(node.GetData()->Size(), 3);
  EXPECT_EQ(node.GetData()->Position(), 0);
  EXPECT_EQ(AnsiString(static_cast<const char*>(node.GetData()->Memory()), 3), "abc");
  node.GetData()->Clear();
  node.SetData(node.GetData());
  EXPECT_EQ(node.DataOrNull(), nullptr) << "an empty stream is freed as any empty source";
}

TEST_F(TreeApi, RenamingKeepsASortedListInOrder) {
  TXMLNodes root;
  root.SetSortedNodes(true);
  TXMLNodes* b = root.CreateNode("b");
  root.CreateNode("c");
  // The renamed node has to move behind "c", or a sorted lookup of "z" would miss it. The node
  // object stays the same, so pointers to it remain valid.
  b->SetName("z");
  EXPECT_EQ(ChildNames(root), NamesOf({"c", "z"}));
  EXPECT_EQ(root.NodeByName("z"), b);
}

// Keys are separated by semicolons; % compares as numbers and - reverses the direction, while
// blanks and empty keys are ignored. With "%-Num;Name" 10 comes first, the three 2s follow by
// name, and the empty Num of d sorts last. As text, "10" precedes "2", and the equal 2s keep their
// creation order b, c, a.
TEST_F(TreeApi, SortNodesByKeys) {
  struct Row {
    const char* Name;
    const char* Num;
  };
  const Row rows[] = {{"b", "2"}, {"a", "10"}, {"c", "2"}, {"d", ""}, {"a", "2"}};
  const std::pair<const char*, Names> orders[] = {
      {"%-Num;Name", {"a10", "a2", "b2", "c2", "d"}},
      {"Num", {"d", "a10", "b2", "c2", "a2"}},  // as text, stable
      {" %Num ; ; -Name", {"d", "c2", "b2", "a2", "a10"}},
  };
  for (const auto& [order, expected] : orders) {
    TXMLNodes root;
    for (const Row& r : rows) {
      TXMLNodes* node = root.CreateNode(AnsiString(r.Name) + r.Num);
      node->SetValue("Name", r.Name);
      node->SetValue("Num", r.Num);
    }
    root.SortNodes(order);
    EXPECT_EQ(ChildNames(root), expected) << order;
  }
}

TEST_F(TreeApi, SortNodesWithoutOrderSortsByName) {
  TXMLNodes root;
  for (const char* name : {"в", "Б", "a", "ё", "е"}) root.CreateNode(name);
  root.SortNodes("");
  EXPECT_EQ(ChildNames(root), NamesOf({"a", "Б", "в", "е", "ё"}));
}

// Only the items and the child nodes go; the flags and the name stay too. Each kept field is given
// a telling value first, so that a cleared one would show.
TEST_F(TreeApi, ResetKeepsContentDataTagAndValue) {
  TXMLNodes node("n");
  node.SetContent("text");
  node.GetData()->WriteBuffer("abc", 3);
  node.SetTag(42);
  node.SetValue(1.5);
  node.SetFlags(xfGroup);
  node.Add("a=1");
  node.CreateNode("child");
  node.Reset();
  EXPECT_EQ(node.Count(), 0);
  EXPECT_EQ(node.GetNodeCount(), 0);
  EXPECT_EQ(node.Content(), "text");
  EXPECT_EQ(node.GetData()->Size(), 3);
  EXPECT_EQ(node.Tag(), 42);
  EXPECT_EQ(node.Value(), 1.5);
  EXPECT_EQ(node.Flags(), xfGroup);
  EXPECT_EQ(node.Name(), "n");
}

TEST_F(TreeApi, DatesFollowTheTreeMode) {
  TXMLNodes root;
  TXMLNodes* rec = root.CreateNode("Rec");
  rec->SetAsDate("D", 45000);
  EXPECT_EQ(rec->GetValue("D"), "45000");
  EXPECT_EQ(rec->GetAsDate("D"), 45000);
  // The item on the root's Params child switches how dates are written throughout the tree. The
  // date is set again afterwards so that it is written in the new form: day 45000 becomes
  // 2023-03-15.
  root.SetNodeValue("Params", "JSON", "1");
  rec->SetAsDate("D", 45000);
  EXPECT_EQ(rec->GetValue("D"), "2023-03-15");
  EXPECT_EQ(rec->GetAsDate("D"), 45000);
  rec->SetAsDate("D", 0);
  EXPECT_EQ(rec->IndexOfName("D"), -1);
  // The fixed-position reader: a day past the month's end is its last day;
  // a value the calendar cannot hold reads as no date.
  const std::pair<const char*, Integer> texts[] = {
      {"2019-02-30", 43524}, {"2023-03-15T10:00:00.0000 +0300", 45000}, {"-005-01-01", 0}, {"", 0}};
  // 2019-02-30 is read as 2019-02-28, day 43524. The time and zone after the date do not change
  // the day.
  for (const auto& [text, date] : texts) {
    SCOPED_TRACE(text);
    rec->SetValue("D", text);
    EXPECT_EQ(rec->GetAsDate("D"), date);
  }
}

TEST_F(TreeApi, OwnershipAndMoves) {
  auto* root = new TXMLNodes("root");
  TXMLNodes* a = root->CreateNode("a");
  TXMLNodes* b = root->CreateNode("b");
  TXMLNodes* c = b->CreateNode("c");
  a->SetParent(c);
  EXPECT_EQ(a->GetPath(), "root\\b\\c\\a");
  EXPECT_EQ(a->GetLevel(), 3);
  EXPECT_EQ(a->GetLevelParent(1), b);
  b->SetParent(a);  // into its own subtree: refused
  EXPECT_EQ(b->Parent(), root);
  // From level 3 the node can rise only to level 1, directly below the root, so two of the five
  // steps are made and -2 is returned. It lands after b, the branch it came out of.
  EXPECT_EQ(a->ShiftLevel(-5), -2);
  EXPECT_EQ(ChildNames(*root), NamesOf({"b", "a"}));
  // Moving down a level puts the node under its preceding sibling, b.
  EXPECT_EQ(a->ShiftLevel(1), 1);
  EXPECT_EQ(a->Parent(), b);
  // A deleted node takes itself out of its parent's list. The node a has left c by now, so it
  // survives.
  delete c;
  EXPECT_EQ(ChildNames(*b), NamesOf({"a"}));
  a->SetIndexInParent(5);
  // RemoveNode detaches without freeing, so b now belongs to the caller and is deleted separately,
  // after the root; a goes with it as its child.
  root->RemoveNode(b);
  EXPECT_EQ(root->GetNodeCount(), 0);
  delete root;
  delete b;
}

TEST_F(TreeApi, ValuesFoundUpTheTreeAndFullContent) {
  TXMLNodes root("r");
  root.SetValue("k", "top");
  root.SetContent("one");
  TXMLNodes* child = root.NodeByName("a\\b", true);
  child->SetContent("two");
  root.CreateNode("empty");
  EXPECT_EQ(child->FindValue("k"), "top");
  child->SetValue("k", "own");
  EXPECT_EQ(child->FindValue("k"), "own");
  // Nodes without content add no blank line: r and b are joined by a single line break, while a
  // and empty leave no trace.
  EXPECT_EQ(root.GetFullContent(), "one\r\ntwo");
  EXPECT_EQ(child->GetPath(root.NodeByName("a")), "b");
  EXPECT_EQ(child->GetPath(child), "r\\a\\b") << "not an ancestor: from the root";
}

// Names and values are paired by place. A created node holds each pair as a child node with text,
// which is why Kind is read through a path and an empty item name.
TEST_F(TreeApi, NodeByValuesFindsOrCreates) {
  TXMLNodes root;
  TAnsiStrings names, values;
  names.Add("Code");
  names.Add("Kind");
  values.Add("7");
  values.Add("x");
  TXMLNodes* made = root.NodeByValues(&names, &values, "Row");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetNodeValue("Kind", ""), "x");
  EXPECT_EQ(root.NodeByValues(&names, &values, "Row"), made);
  // An empty node name matches a child of any name, provided the values agree.
  EXPECT_EQ(root.NodeByValues(&names, &values, ""), made);
  values.Delete(1);
  values.Add("X");
  TXMLNodes* other = root.NodeByValues(&names, &values, "Other");
  EXPECT_EQ(other, root.LastNode());
  EXPECT_EQ(root.GetNodeCount(), 2);
  TAnsiStrings empty;
  EXPECT_EQ(root.NodeByValues(&empty, &values, "Row"), nullptr);
}

// Each form nesting `levels` nodes below the node it is read into.
struct TNestedInput {
  const char* Form;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*Load)(TXMLNodes&, Integer levels);
};

// Each record but the last is followed by a child count of one, the last by zero. The outermost
// record is the node itself, so levels = 2 writes three records.
void LoadNestedRaw(TXMLNodes& node, Integer levels) {
  const AnsiString fields = Bytes({0, 0, 0, 0, 1, 0, 0, 0, 'n', 0, 0, 0, 0, 0, 0, 0, 0,  // flags, name, content, tag
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});    // value, data, items
  AnsiString bytes;
  for (Integer i = 0; i < levels; ++i) bytes += fields + Bytes({1, 0, 0, 0});
  bytes += fields + Bytes({0, 0, 0, 0});
  plat::TStringStream in(bytes);
  node.LoadRawStream(&in);
}

void LoadNestedText(TXMLNodes& node, const AnsiString& text, const AnsiString& form) {
  node.LoadString(text, form);
}

// The text forms only open their nodes and never close them. In CBT and XML the first opener
// stands for the node itself, hence one more than levels; in JSON each bracket already adds a
// level below it.
const TNestedInput NestedInputs[] = {
    {"raw", LoadNestedRaw},
    {"CBT", [](TXMLNodes& n, Integer levels) { LoadNestedText(n, AnsiString(levels + 1, '{'), "CBT"); }},
    {"XML", [](TXMLNodes& n, Integer levels) {
       AnsiString text;
       for (Integer i = 0; i <= levels; ++i) text += "<n>";
       LoadNestedText(n, text, "XML");
     }},
    {"JSON", [](TXMLNodes& n, Integer levels) { LoadNestedText(n, AnsiString(levels, '['), "JSON"); }},
};

// Following the last child is enough because these inputs give each node at most one child.
Integer NestedDepthOf(TXMLNodes& node) {
  Integer depth = 0;
  for (TXMLNodes* n = &node; n->GetNodeCount() > 0; n = n->LastNode()) ++depth;
  return depth;
}

TEST_F(TreeApi, EveryReaderStopsAtTheSameDepthWithTheSameError) {
  for (const TNestedInput& input : NestedInputs) {
    SCOPED_TRACE(input.Form);
    TXMLNodes node;
    input.Load(node, MaxNodeDepth);
    EXPECT_EQ(NestedDepthOf(node), MaxNodeDepth) << "the limit itself is read whole";
    // The first count is one past the limit; the second is far beyond it, where unbounded
    // recursion could exhaust the stack. The node still holds the full tree of the earlier load,
    // so the zero count also shows that old children do not survive a refused load.
    for (Integer levels : {MaxNodeDepth + 1, 100000}) {
      try {
        input.Load(node, levels);
        ADD_FAILURE() << "no error at " << levels;
      } catch (const plat::EReadError& e) {
        // The limit is spelled out in the expected text, so a change of MaxNodeDepth needs a
        // change here too.
        EXPECT_EQ(e.Message(), "Превышена допустимая глубина вложенности узлов (512)");
      }
      EXPECT_EQ(node.GetNodeCount(), 0) << "nothing of a refused tree is kept";
    }
  }
}

}  // namespace
}  // namespace qrv::test
