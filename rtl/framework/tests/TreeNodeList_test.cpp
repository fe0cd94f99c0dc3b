// The TRS node stream: trees saved and loaded back whole, the stored form
// itself (nulls, shared names), and streams from outside that are foreign,
// incomplete, cyclic or too deep.
#include "TreeNodeList.h"

#include "ArrayDataSet.h"
#include "DBTypes.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tree_node_list_test {

using plat::AnsiString;
using plat::Integer;
using qrv::TTreeNodeList;
using qrv::TXMLNodes;

// Objects made by plat::Construct are given back through plat::Free, so the smart pointer needs
// this in place of delete.
struct TFree {
  void operator()(plat::TObject* obj) const { plat::Free(obj); }
};
using TTreePtr = std::unique_ptr<TTreeNodeList, TFree>;

TTreePtr NewTree(const char* name = "") { return TTreePtr(plat::Construct<TTreeNodeList>(AnsiString(name))); }

// Saves into an empty stream and returns all of its bytes, so that two trees can be compared by
// their stored form.
AnsiString Saved(const TTreeNodeList& tree) {
  plat::TStringStream stream{AnsiString()};
  tree.SaveTRSNodes(&stream);
  return stream.DataString();
}

void Load(TTreeNodeList& tree, const AnsiString& bytes) {
  plat::TStringStream stream{bytes};
  stream.SetPosition(stream.Size());  // a load reads from the start, wherever the stream stands
  tree.LoadTRSNodes(&stream);
}

// Everything a node keeps that the stream carries, one line per node in
// pre-order, its depth as indentation.
AnsiString Dump(TXMLNodes& node, Integer depth = 0) {
  // Numbers go through std::to_string, so values show six decimals and a zero reads "0.000000".
  // The expected texts below rely on that.
  AnsiString text = AnsiString(static_cast<size_t>(depth), ' ') + node.Name() + " [" + node.GetCommaText() + "] c=" +
                    node.Content() + " t=" + std::to_string(node.Tag()) + " v=" + std::to_string(node.Value());
  // HasData is asked first because GetData hands out a writable stream even for a node that had no
  // data, as ThreeLevels uses it. Dumping must not change the tree.
  if (node.HasData()) {
    plat::TMemoryStream* data = node.GetData();
    text += " d=" + AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
  }
  text += "\n";
  for (Integer i = 0; i < node.GetNodeCount(); ++i) text += Dump(*node.GetNode(i), depth + 1);
  return text;
}

// Packs a table of the given columns and rows (nil data for null).
struct TCol {
  const char* Name;
  plat::TFieldType Type;
  Integer Size;
};
// Builds a table in memory and packs it as the tree's own stream does, which lets the tests make
// streams that saving would never produce. Each row needs one value per column, in column order.
AnsiString PackTable(const std::vector<TCol>& columns, const std::vector<std::vector<plat::TArrayDataSet::TRowValue>>& rows) {
  plat::TArrayDataSet table;
  for (const TCol& c : columns) table.FieldDefs()->Add(c.Name, c.Type, c.Size);
  for (const auto& row : rows) table.AppendRow(row);
  table.Open();
  plat::TStringStream bytes{AnsiString()};
  qrv::PackData(&table, &bytes);
  return bytes.DataString();
}

// Only points into the string, so the string must live until the table has taken the row. A
// temporary is good for the full expression it stands in.
plat::TArrayDataSet::TRowValue Text(const AnsiString& s) { return {s.data(), static_cast<Integer>(s.size())}; }

// Wraps packed tables in the outer table of the stream, one row each, with the name that the
// loader looks for.
AnsiString Container(const std::vector<std::pair<AnsiString, AnsiString>>& rows) {
  std::vector<std::vector<plat::TArrayDataSet::TRowValue>> values;
  // Bound by reference on purpose: the values point into the caller's strings, and copies made per
  // turn would be gone before PackTable runs.
  for (const auto& [name, data] : rows) values.push_back({Text(name), Text(data)});
  return PackTable({{"Name", plat::ftString, 32}, {"Data", plat::ftMemo, 0}}, values);
}

// The order matters to LinkedNodes, which fills the eight columns by position.
const std::vector<TCol> NodeCols = {{"ID", plat::ftAutoInc, 0},   {"ParentID", plat::ftInteger, 0},
                                    {"NameID", plat::ftInteger, 0}, {"Text", plat::ftMemo, 0},
                                    {"Content", plat::ftMemo, 0},   {"Tag", plat::ftInteger, 0},
                                    {"Data", plat::ftMemo, 0},      {"Value", plat::ftFloat, 0}};

// A node table of (ID, ParentID) rows, all named by name 1 "n".
AnsiString LinkedNodes(const std::vector<std::pair<Integer, Integer>>& links) {
  // Static because the rows hold its address until the table is packed.
  static const Integer nameID = 1;
  std::vector<std::vector<plat::TArrayDataSet::TRowValue>> rows;
  // The first three cells are four-byte integers taken by address from the caller's links; the
  // other five are null.
  for (const auto& link : links) rows.push_back({{&link.first, 4}, {&link.second, 4}, {&nameID, 4}, {}, {}, {}, {}, {}});
  return PackTable(NodeCols, rows);
}

// A name table with the single row 1, "n", which is the name that LinkedNodes refers to.
AnsiString OneName() {
  static const Integer id = 1;
  return PackTable({{"ID", plat::ftAutoInc, 0}, {"Text", plat::ftString, 255}}, {{{&id, 4}, Text("n")}});
}

using TReader = plat::TOwned<qrv::TTransporter>;
TReader Reader(const AnsiString& bytes) {
  TReader reader(plat::Construct<qrv::TTransporter>());
  // The new stream is handed over to the reader; nothing here frees it.
  reader->OpenStream(new plat::TStringStream(bytes));
  return reader;
}

// A tree with a value at the edge for many of the stored fields: several lines of text, quotes in
// an item, an item without a value, an empty name and a large negative number. Its depth varies
// between branches, so a wrong parent shows up in the dump.
TTreePtr ThreeLevels() {
  TTreePtr tree = NewTree("корень");
  tree->Add("a=1");
  TXMLNodes* first = tree->CreateNode("Первый");
  first->SetContent("текст\r\nв две строки");
  // The lowest Integer, written as a difference because 2147483648 does not fit the type before
  // the sign is applied.
  first->SetTag(-2147483647 - 1);
  first->SetValue(-1.5e300);
  first->Add("x=\"y\"");
  first->Add("bare");
  TXMLNodes* leaf = first->CreateNode("лист");
  // The length is given because the data starts with a zero byte: three control bytes and five
  // letters make 8.
  leaf->GetData()->Write("\0\1\2bytes", 8);
  leaf->SetValue(0.25);
  first->CreateNode("");
  TXMLNodes* second = tree->CreateNode("второй");
  second->SetTag(7);
  second->CreateNode("глубже")->SetContent("3");
  return tree;
}

TEST(TreeNodeList, RoundTripKeepsEveryFieldAndTheOrder) {
  TTreePtr tree = ThreeLevels();
  TTreePtr back = NewTree();
  Load(*back, Saved(*tree));
  EXPECT_ANSI_EQ(Dump(*back), Dump(*tree));
  // Nodes below the root are made in the root's class too, not in the base class of nodes.
  EXPECT_EQ(back->GetNode(0)->GetNode(0)->ClassName(), "TTreeNodeList");
  // The same bytes whatever the stream's position before: nothing of the
  // loaded tree differs from the saved one.
  EXPECT_EQ(Saved(*back), Saved(*tree));
  // The stored order is kept for every name, a declaration's too (children
  // made by name put one first).
  TTreePtr declared = NewTree("x");
  declared->CreateNode("a");
  declared->CreateNode("b")->SetName("?xml");
  TTreePtr declaredBack = NewTree();
  Load(*declaredBack, Saved(*declared));
  EXPECT_ANSI_EQ(Dump(*declaredBack), Dump(*declared));
}

TEST(TreeNodeList, StoredFormNullsEmptyFieldsAndSharesNamesWithoutRegardToCase) {
  TTreePtr tree = NewTree("Item");
  tree->CreateNode("item");
  tree->CreateNode("ITEM")->SetValue(3);
  // Longer than the 255 characters of the name column, so the name comes back cut to that length.
  tree->CreateNode(AnsiString(300, 'x'));
  tree->CreateNode("Альфа");
  const AnsiString bytes = Saved(*tree);

  const TReader container = Reader(bytes);
  ASSERT_EQ(container->FieldByName("Name")->AsString(), "Nodes");
  // The Data field of a container row is itself a packed table, so it gets a reader of its own
  // before the container moves on.
  const TReader nodes = Reader(container->FieldByName("Data")->AsString());
  container->Next();
  ASSERT_EQ(container->FieldByName("Name")->AsString(), "Names");
  const TReader names = Reader(container->FieldByName("Data")->AsString());

  std::vector<AnsiString> nameRows;
  for (; !names->Eof(); names->Next())
    nameRows.push_back(names->FieldByName("ID")->AsString() + ":" + names->FieldByName("Text")->AsString());
  // In name order, numbered as first met; one row for the three spellings.
  EXPECT_EQ(nameRows, (std::vector<AnsiString>{"1:Item", "2:" + AnsiString(255, 'x'), "3:Альфа"}));
  std::vector<AnsiString> nodeRows;
  for (; !nodes->Eof(); nodes->Next()) {
    AnsiString row;
    // A null shows as a dash without a semicolon. The root is "1;0;1;-----": row 1, parent 0, name
    // 1, and five nulls, since empty texts, missing data and zero numbers are not stored.
    for (const char* f : {"ID", "ParentID", "NameID", "Text", "Content", "Tag", "Data", "Value"})
      row += nodes->FieldByName(f)->IsNull() ? AnsiString("-") : nodes->FieldByName(f)->AsString() + ";";
    nodeRows.push_back(row);
  }
  EXPECT_EQ(nodeRows, (std::vector<AnsiString>{"1;0;1;-----", "2;1;1;-----", "3;1;1;----3;", "4;1;2;-----",
                                               "5;1;3;-----"}));

  TTreePtr back = NewTree();
  Load(*back, bytes);
  ASSERT_EQ(back->GetNodeCount(), 4);
  // The node was saved as "ITEM". It shares the row of the first spelling met and takes that
  // spelling on loading.
  EXPECT_EQ(back->GetNode(1)->Name(), "Item");
  EXPECT_EQ(back->GetNode(1)->Value(), 3);
  // A null is read back as the default: 0, an empty text, or no data.
  EXPECT_EQ(back->GetNode(0)->Value(), 0);
  EXPECT_EQ(back->GetNode(0)->Content(), "");
  EXPECT_FALSE(back->GetNode(0)->HasData());
  EXPECT_EQ(back->GetNode(2)->Name(), AnsiString(255, 'x'));
}

TEST(TreeNodeList, LoadAddsAfterExistingChildrenAndFollowsSortedLists) {
  TTreePtr tree = ThreeLevels();
  TTreePtr target = NewTree("старое");
  target->CreateNode("был");
  Load(*target, Saved(*tree));
  // The root of the stream is loaded into the target itself, so its name replaces the old one,
  // while its two children are added after the one already there.
  EXPECT_EQ(target->Name(), "корень");
  ASSERT_EQ(target->GetNodeCount(), 3);
  EXPECT_EQ(target->GetNode(0)->Name(), "был");
  EXPECT_EQ(target->GetNode(1)->Name(), "Первый");

  TTreePtr sorted = NewTree();
  sorted->SetSortedNodes(true);
  Load(*sorted, Saved(*tree));
  ASSERT_EQ(sorted->GetNodeCount(), 2);
  // Sorting disregards case: by bytes the capital of "Первый" would come first. The setting passes
  // on to loaded nodes, so the empty name precedes "лист" one level down.
  EXPECT_EQ(sorted->GetNode(0)->Name(), "второй");
  EXPECT_TRUE(sorted->GetNode(1)->SortedNodes());
  EXPECT_EQ(sorted->GetNode(1)->GetNode(0)->Name(), "");
}

TEST(TreeNodeList, ForeignOrIncompleteStreamsLoadNothing) {
  const AnsiString nodes = LinkedNodes({{1, 0}, {2, 1}});
  struct Row {
    const char* What;
    AnsiString Bytes;
  } rows[] = {
      {"empty", ""},
      {"not packed data", AnsiString("0123456789abcdefghijklmnopqrstuvwxyz")},
      {"a packed table without the container's columns", OneName()},
      {"no name table", Container({{"Nodes", nodes}})},
      {"no node table", Container({{"Names", OneName()}, {"Other", nodes}})},
  };
  // Each of these streams is passed over without an exception, and the tree keeps its name and its
  // child.
  for (const Row& r : rows) {
    TTreePtr tree = NewTree("т");
    tree->CreateNode("был");
    EXPECT_NO_THROW(Load(*tree, r.Bytes)) << r.What;
    EXPECT_ANSI_EQ(Dump(*tree), "т [] c= t=0 v=0.000000\n был [] c= t=0 v=0.000000\n") << r.What;
  }
  TTreePtr tree = NewTree();
  // A null stream is ignored by both load and save.
  tree->LoadTRSNodes(nullptr);
  tree->SaveTRSNodes(nullptr);
  EXPECT_EQ(tree->GetNodeCount(), 0);
}

TEST(TreeNodeList, HostileNodeTablesRaiseAndLeaveTheTreeAsItWas) {
  std::vector<std::pair<Integer, Integer>> deep;
  // Row 1 is the root at depth 0, so row i stands at depth i - 1 and the last row at MaxNodeDepth
  // + 1. Dropping that row gives the deepest tree that still loads.
  for (Integer i = 1; i <= qrv::MaxNodeDepth + 2; ++i) deep.emplace_back(i, i - 1);
  std::vector<std::pair<Integer, Integer>> deepEnough(deep.begin(), deep.end() - 1);
  const AnsiString missingColumn = PackTable({{"ID", plat::ftAutoInc, 0}, {"ParentID", plat::ftInteger, 0}}, {});
  struct Row {
    const char* What;
    AnsiString Nodes;
    bool Raises;
    Integer Depth;  // of the deepest node when loaded
  } rows[] = {
      {"a column missing", missingColumn, true, 0},
      {"one level too deep", LinkedNodes(deep), true, 0},
      {"as deep as a reader goes", LinkedNodes(deepEnough), false, qrv::MaxNodeDepth},
      // A row naming itself or a later row as parent cannot close a cycle:
      // it describes the tree itself.
      {"self and forward parents", LinkedNodes({{1, 1}, {2, 3}, {3, 2}, {4, 3}}), false, 2},
      {"a repeated row number", LinkedNodes({{1, 0}, {2, 1}, {2, 2}, {3, 2}}), false, 3},
  };
  // With the links {1,1}, {2,3}, {3,2}, {4,3}, rows 1 and 2 stand for the tree itself, row 3 is
  // its child and row 4 a grandchild: depth 2. A repeated number means its latest row from then
  // on, so {1,0}, {2,1}, {2,2}, {3,2} is a chain of depth 3.
  for (const Row& r : rows) {
    TTreePtr tree = NewTree("т");
    tree->CreateNode("был");
    const AnsiString bytes = Container({{"Nodes", r.Nodes}, {"Names", OneName()}});
    if (r.Raises) {
      // These tables are recognised as such and then found unusable, which raises, unlike the
      // foreign streams above. The old name and child must survive it.
      EXPECT_THROW(Load(*tree, bytes), plat::Exception) << r.What;
      EXPECT_ANSI_EQ(Dump(*tree), "т [] c= t=0 v=0.000000\n был [] c= t=0 v=0.000000\n") << r.What;
      continue;
    }
    ASSERT_NO_THROW(Load(*tree, bytes)) << r.What;
    EXPECT_EQ(tree->Name(), "n") << r.What;
    Integer depth = 0;
    // Loaded nodes come after the existing child, so following the last node at each level leads
    // through the loaded ones.
    for (TXMLNodes* node = tree.get(); node->GetNodeCount(); node = node->LastNode()) ++depth;
    EXPECT_EQ(depth, r.Depth) << r.What;
  }
}

TEST(TreeNodeList, TreesDeeperThanAReaderGoesSaveButDoNotLoadAndInstancesAreCounted) {
  const Integer before = TTreeNodeList::LiveCount();
  {
    TTreePtr tree = NewTree();
    TXMLNodes* node = tree.get();
    for (Integer i = 0; i < 3000; ++i) node = node->CreateNode("n");
    // The 3000 nodes and the root.
    EXPECT_EQ(TTreeNodeList::LiveCount(), before + 3001);
    const AnsiString bytes = Saved(*tree);
    TTreePtr back = NewTree();
    // Saving has no trouble with this depth, but loading refuses it and adds no child.
    EXPECT_THROW(Load(*back, bytes), plat::Exception);
    EXPECT_EQ(back->GetNodeCount(), 0);
  }
  // Checked after the block has freed both trees, so nodes built by the failed load would be
  // noticed if they stayed behind.
  EXPECT_EQ(TTreeNodeList::LiveCount(), before);
}

}  // namespace tree_node_list_test
