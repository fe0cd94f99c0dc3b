// The children of a tree as table rows and ordered by what they hold: the
// columns a field list makes with and without corrected names, where each
// column's text comes from, children that give no text, a table made for
// the same list refilled, and the orders the list asks for.
#include "TreeNodeList.h"

#include "Files.h"
#include "PrintAnsi.h"
#include "StaticSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <vector>

namespace tree_node_table_test {

using plat::AnsiString;
using plat::Integer;
using qrv::TStaticSet;
using qrv::TTreeNodeList;
using qrv::TXMLNodes;

struct TFree {
  void operator()(plat::TObject* obj) const { plat::Free(obj); }
};

class TreeNodeTableTest : public ::testing::Test {
 protected:
  TreeNodeTableTest() {
    // Children "b", "a", "c" with a number in their child "Sum", a code
    // in the item "Code" of their child "Attr", and one child giving none.
    const struct {
      const char* Name;
      const char* Sum;
      const char* Code;
    } rows[] = {{"b", "3", "x"}, {"a", "10", "y"}, {"c", "-1", ""}};
    for (const auto& r : rows) {
      TXMLNodes* child = Tree->CreateNode(r.Name);
      child->SetContent(AnsiString("own ") + r.Name);
      child->CreateNode("Sum")->SetContent(r.Sum);
      if (*r.Code) child->CreateNode("Attr")->SetValue("Code", r.Code);
    }
    Tree->CreateNode("empty");
  }
  std::vector<AnsiString> FieldNames() const {
    std::vector<AnsiString> names;
    for (Integer i = 0; i < Table->Fields()->Count(); ++i) names.push_back(Table->Fields()->Fields(i)->FieldName());
    return names;
  }
  // The table's rows, fields joined by "|".
  std::vector<AnsiString> Rows(Integer firstField = 0) {
    std::vector<AnsiString> rows;
    for (Table->First(); !Table->Eof(); Table->Next()) {
      AnsiString row;
      for (Integer i = firstField; i < Table->Fields()->Count(); ++i)
        row += (i > firstField ? "|" : "") + Table->Fields()->Fields(i)->AsString();
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<AnsiString> ChildNames() const {
    std::vector<AnsiString> names;
    for (Integer i = 0; i < Tree->NodeCount(); ++i) names.push_back(Tree->GetNode(i)->Name());
    return names;
  }

  std::unique_ptr<TTreeNodeList, TFree> Tree{plat::Construct<TTreeNodeList>(AnsiString("t"))};
  std::unique_ptr<TStaticSet, TFree> Table{plat::Construct<TStaticSet>()};
};

TEST_F(TreeNodeTableTest, ColumnsOfAFieldListWithAndWithoutCorrection) {
  Tree->ViewAsTable(Table.get(), "$; %Sum ;Attr.Code;+$.Missing", false, true);
  EXPECT_EQ(FieldNames(), (std::vector<AnsiString>{"$", "Sum", "Attr~Code", "$~Missing"}));
  EXPECT_EQ(Table->FieldByName("Sum")->DataType(), plat::ftFloat);
  EXPECT_EQ(Table->FieldByName("Attr~Code")->DataType(), plat::ftString);
  EXPECT_EQ(Table->FieldByName("Attr~Code")->Size(), qrv::TreeTableTextSize);
  EXPECT_EQ(Table->FieldByName("Sum")->DisplayWidth(), 10);
  // The child without text for any column has no row.
  EXPECT_EQ(Rows(), (std::vector<AnsiString>{"own b|3|x|", "own a|10|y|", "own c|-1||"}));

  Tree->ViewAsTable(Table.get(), "Name;%Sum;Attr.Code", true, false);
  EXPECT_EQ(FieldNames(), (std::vector<AnsiString>{qrv::TreeTableIdentity, "Name", "%Sum", "Attr.Code"}));
  EXPECT_FALSE(Table->FieldByName(qrv::TreeTableIdentity)->Visible());
  EXPECT_EQ(Rows(1).size(), 4u) << "every child has its row";
  Table->First();
  EXPECT_EQ(Table->FieldByName(qrv::TreeTableIdentity)->AsLargeInt(),
            static_cast<plat::Int64>(reinterpret_cast<plat::NativeInt>(Tree->GetNode(0))));
}

TEST_F(TreeNodeTableTest, AnOpenTableOfTheSameListIsRefilled) {
  Tree->ViewAsTable(Table.get(), "%Sum", true, false);
  plat::TField* sum = Table->FieldByName("%Sum");
  Tree->GetNode(0)->NodeByName("Sum")->SetContent("7");
  Tree->ViewAsTable(Table.get(), "%SUM", true, false);
  EXPECT_EQ(Table->FieldByName("%Sum"), sum) << "the columns are kept";
  EXPECT_EQ(Rows(1), (std::vector<AnsiString>{"7", "10", "-1", "0"}));
  Tree->ViewAsTable(nullptr, "%Sum", true, false);
  EXPECT_EQ(Rows(1), (std::vector<AnsiString>{"7", "10", "-1", "0"})) << "no table: nothing happens";
  Tree->ViewAsTable(Table.get(), "%Sum", false, false);
  EXPECT_EQ(FieldNames(), (std::vector<AnsiString>{"%Sum"})) << "other columns: rebuilt";
}

// The field list is the script's text: it never becomes the name of a file
// the table keeps its rows in.
TEST_F(TreeNodeTableTest, TheFieldListNamesNoFile) {
  const AnsiString path = ::testing::TempDir() + "tree_rows_" + std::to_string(::getpid());
  qrv::TStaticDataOptions options = Table->Options();
  options.Include(qrv::sdoKeepDataInFile);
  Table->SetOptions(options);
  Tree->ViewAsTable(Table.get(), path, false, false);
  ASSERT_TRUE(Table->Active());
  EXPECT_EQ(Table->FileName(), "");
  Tree->ViewAsTable(Table.get(), path, false, false);
  Table->Close();
  EXPECT_FALSE(plat::FileExists(path));
  ::unlink(path.c_str());
}

TEST_F(TreeNodeTableTest, ChildrenOrderedByTheFieldList) {
  const struct {
    const char* Fields;
    std::vector<AnsiString> Order;
  } cases[] = {
      {"-%Sum", {"a", "b", "empty", "c"}},
      {"%Sum", {"c", "empty", "b", "a"}},
      {"", {"a", "b", "c", "empty"}},
      {"Attr.Code", {"c", "empty", "b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fields);
    Tree->SortNodesByFields(c.Fields);
    EXPECT_EQ(ChildNames(), c.Order);
  }
}

// A module gets the tree through its interface: its sort keeps the rules
// of node values, where "%Sum" names a value none of the children has.
TEST_F(TreeNodeTableTest, TheInterfacesSortKeepsItsOwnRules) {
  qrv::IXMLNodes& itf = *Tree;
  itf.SortNodes("%Sum");
  EXPECT_EQ(ChildNames(), (std::vector<AnsiString>{"b", "a", "c", "empty"}));
  Tree->SortNodesByFields("%Sum");
  EXPECT_EQ(ChildNames(), (std::vector<AnsiString>{"c", "empty", "b", "a"}));
}

}  // namespace tree_node_table_test
