// TTreeNodeList: the node tree scripts hold, a request tree with one more
// stored form, the TRS node stream. That stream is a packed dataset of two
// rows ("Name", "Data"): "Nodes" holds the packed node table, "Names" the
// packed table of the names the nodes use.
//
// Node table, one row per node in depth-first pre-order from the tree
// itself: ID (the row's number from 1), ParentID (0 for the tree itself),
// NameID, Text (the node's lines), Content, Tag, Data (the data stream's
// bytes) and Value; an empty text, content or data stream, a zero tag and a
// zero value are stored as nulls. Name table: ID and Text, one row per name
// without regard to case (the first spelling written), names cut to
// NameLength, rows ordered by Text.
//
// What stays true of a load (the stream comes from files, buffers and
// clients, so from outside):
// 1. A row is placed only under a row read before it, so the rows can only
//    form a tree; a row whose parent is unknown describes the tree itself.
// 2. No node lands deeper than MaxNodeDepth below the tree (CheckNodeDepth).
// 3. A load that raises takes back every node it added: the tree keeps the
//    children it had, never a part of the stream.
// Existing children are kept; loaded ones follow them.
#pragma once
#include "TreeNodeTable.h"
#include "XMLRequest.h"

namespace qrv {

// The stream of any tree, a plain one too (the members below call these).
void SaveTRSTree(const TXMLNodes& tree, TStream* stream);
void LoadTRSTree(TXMLNodes& tree, TStream* stream);

class TTreeNodeList : public TXMLRequest {
 public:
  // The names the name table holds are at most this long.
  static constexpr Integer NameLength = 255;

  explicit TTreeNodeList(const AnsiString& AName = AnsiString(), TXMLNodes* Parent = nullptr);
  ~TTreeNodeList() override;
  TXMLNodes* NewInstance(const AnsiString& AName, TXMLNodes* Parent) const override;

  // The whole tree at the stream's position; nothing without a stream.
  void SaveTRSNodes(TStream* Stream) const;
  // A stream read from its start; nothing without a stream. A stream that
  // is no packed dataset, or lacks one of the two tables, loads nothing;
  // a node table without one of its columns raises before any node is made.
  void LoadTRSNodes(TStream* Stream);
  // The children ordered, and shown as table rows (TreeNodeTable.h). The
  // name differs from the tree's own SortNodes on purpose: that one is what
  // a module reaches through the tree's interface and keeps its rules.
  void SortNodesByFields(const AnsiString& ParamName) { SortTreeNodes(*this, ParamName); }
  void ViewAsTable(TStaticSet* Table, const AnsiString& Fields, bool ShowEmptyNodes, bool CorrectFields) const {
    ViewTreeAsTable(*this, Table, Fields, ShowEmptyNodes, CorrectFields);
  }

  // Trees alive in the process.
  static Integer LiveCount();
};

}  // namespace qrv
