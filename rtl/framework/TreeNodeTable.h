// The children of a node tree as the rows of an in-memory table, and the
// children ordered by values found in them.
//
// A field list is ";"-separated. Each name describes one column: a leading
// "+" or "-" (an order direction) is dropped; a leading "%" makes a number
// column, any other name a text column of TreeTableTextSize characters. A
// name "node.attr" reads the item "attr" (name=value) of the child's child
// "node"; a name without "." reads the content of the child's child of that
// name; the node part "$" (or an empty one) is the child itself. With
// correction the column of "%Sum" is named "Sum" and "a.b" becomes "a~b"
// (".b" becomes "b"); without it the names stay as written.
//
// The row-identity column TreeTableIdentity (hidden) carries each row's
// node, as the node's address: good only while the tree lives and only for
// mapping a row back to its node.
#pragma once
#include "XMLTree.h"

namespace qrv {

class TStaticSet;

constexpr const char* TreeTableIdentity = "TNL@NAME";
constexpr Integer TreeTableTextSize = 256;

// Fills table with one row per child of tree, in order. An open table whose
// columns are the ones the list makes keeps them and loses its rows; any
// other is rebuilt. The table's file name is never touched. With showEmpty every child has its row (and the table the
// identity column); without it a child that gives no text for any column
// has none. Nothing without a table.
void ViewTreeAsTable(const TXMLNodes& tree, TStaticSet* table, const AnsiString& fields, bool showEmpty,
                     bool correct);
// Orders the children of tree by the field list (names as written), by
// name when it is empty; the order stays when the table of the children
// does not come out with one row per child.
void SortTreeNodes(TXMLNodes& tree, const AnsiString& fields);

}  // namespace qrv
