/*
 * Saves a tree of nodes as packed tables, rebuilds it from them, and counts the live TTreeNodeList
 * objects. For saving, TTrsWriter turns each node into a numbered row that refers to its parent's
 * row, while TTrsNames collects the names; both tables then become rows of a container table
 * packed into the stream. For loading, the container is split, name numbers are resolved, and the
 * node rows are all read before any node is made. Parents must come before their children, because
 * a row looks for its parent among those already placed.
 */
#include "TreeNodeList.h"

#include "ArrayDataSet.h"
#include "Collation.h"
#include "DBTypes.h"
#include "PrjObjects.h"

#include <atomic>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qrv {

namespace {

// Trees are made and freed by scripts on many request threads.
std::atomic<Integer> TreeCount{0};

// Kept for its side effect: initializing it registers the counter at program start.
const Integer TreeCounterIndex = RegisterClassInstanceEnum("TTreeNodeList", &TTreeNodeList::LiveCount);

constexpr const char* TrsNodesRow = "Nodes";
constexpr const char* TrsNamesRow = "Names";
constexpr Integer TrsContainerNameSize = 32;

// The node table's columns, in their stored order.
enum TTrsColumnNo : Integer { trsID, trsParentID, trsNameID, trsText, trsContent, trsTag, trsData, trsValue, TrsColumnCount };

struct TTrsColumn {
  const char* Name;
  plat::TFieldType Type;
  Integer Size;
};

// The order must match TTrsColumnNo: WriteRow fills its values by position, and ReadTrsRows uses
// the enum to index the fields it looks up here by name.
const TTrsColumn TrsNodeColumns[TrsColumnCount] = {
    {"ID", plat::ftAutoInc, 0},    {"ParentID", plat::ftInteger, 0}, {"NameID", plat::ftInteger, 0},
    {"Text", plat::ftMemo, 0},     {"Content", plat::ftMemo, 0},     {"Tag", plat::ftInteger, 0},
    {"Data", plat::ftMemo, 0},     {"Value", plat::ftFloat, 0},
};

void DefineTrsColumns(plat::TArrayDataSet& table, std::span<const TTrsColumn> columns) {
  for (const TTrsColumn& c : columns) table.FieldDefs()->Add(c.Name, c.Type, c.Size);
}

// Callers append their rows first; the table is opened here just before packing.
AnsiString PackedTrsTable(plat::TArrayDataSet& table) {
  table.Open();
  plat::TStringStream bytes{AnsiString()};
  PackData(&table, &bytes);
  return bytes.DataString();
}

// ---- writing

struct TTrsNameLess {
  // Ignores case, so "Item" and "ITEM" share one number and the spelling met first is stored.
  bool operator()(const AnsiString& a, const AnsiString& b) const { return plat::AnsiCompareText(a, b) < 0; }
};

// Names by their first spelling, numbered in the order they are met.
class TTrsNames {
 public:
  // Names are cut to the width of the Text column, so two that differ only beyond it share a
  // number. The first name gets 1; a known name keeps its number, because try_emplace leaves an
  // existing entry alone.
  Integer IdOf(const AnsiString& name) {
    const AnsiString cut = name.substr(0, TTreeNodeList::NameLength);
    return FIds.try_emplace(cut, static_cast<Integer>(FIds.size()) + 1).first->second;
  }
  // Packed in name order; the readers go by the numbers.
  AnsiString Pack() const {
    plat::TArrayDataSet table;
    const TTrsColumn columns[] = {{"ID", plat::ftAutoInc, 0}, {"Text", plat::ftString, TTreeNodeList::NameLength}};
    DefineTrsColumns(table, columns);
    for (const auto& [text, id] : FIds) {
      const plat::TArrayDataSet::TRowValue values[] = {{&id, 4}, {text.data(), static_cast<Integer>(text.size())}};
      table.AppendRow(values);
    }
    return PackedTrsTable(table);
  }

 private:
  std::map<AnsiString, Integer, TTrsNameLess> FIds;
};

class TTrsWriter {
 public:
  // Pre-order without recursion: a tree of any depth is written.
  AnsiString Write(const TXMLNodes& root) {
    DefineTrsColumns(FTable, TrsNodeColumns);
    // The root's parent number is 0, which no row carries since row numbers start at 1.
    std::vector<std::pair<const TXMLNodes*, Integer>> pending{{&root, 0}};
    while (!pending.empty()) {
      // The pair is copied, so it stays valid after pop_back and while children are added.
      const auto [node, parentID] = pending.back();
      pending.pop_back();
      const Integer id = WriteRow(*node, parentID);
      // Children are pushed last to first so that they are popped first to last. With children A
      // and B, A and everything below it are written before B, which keeps the sibling order.
      for (Integer i = node->GetNodeCount() - 1; i >= 0; --i) pending.emplace_back(node->GetNode(i), id);
    }
    return PackedTrsTable(FTable);
  }
  const TTrsNames& Names() const { return FNames; }

 private:
  Integer WriteRow(const TXMLNodes& node, Integer parentID) {
    using TValue = plat::TArrayDataSet::TRowValue;
    // Taken before the row is appended, so it equals the row's own place in the table: 1 for the
    // root, 2 for its first child.
    const Integer id = FTable.RowCount() + 1;
    const Integer nameID = FNames.IdOf(node.Name());
    const AnsiString text = node.Count() ? node.GetTextStr() : AnsiString();
    const Integer tag = static_cast<Integer>(node.Tag());
    const double value = node.Value();
    TMemoryStream* data = node.DataOrNull();
    // Empty texts, a zero tag, a zero value and empty data are passed as a default TValue, without
    // bytes. The other values point at locals of this call, so they are good only while it runs.
    auto bytes = [](const AnsiString& s) { return s.empty() ? TValue{} : TValue{s.data(), static_cast<Integer>(s.size())}; };
    const TValue values[TrsColumnCount] = {
        {&id, 4},
        {&parentID, 4},
        {&nameID, 4},
        bytes(text),
        bytes(node.Content()),
        tag ? TValue{&tag, 4} : TValue{},
        data && data->Size() ? TValue{data->Memory(), static_cast<Integer>(data->Size())} : TValue{},
        value != 0 ? TValue{&value, 8} : TValue{},
    };
    FTable.AppendRow(values);
    return id;
  }

  plat::TArrayDataSet FTable;
  TTrsNames FNames;
};

// ---- reading

// One row of the node table, read whole before any node is made.
struct TTrsRow {
  Integer ID = 0;
  Integer ParentID = 0;
  AnsiString Name;
  AnsiString Text;
  AnsiString Content;
  Integer Tag = 0;
  // Unset for a null column, which tells FillTrsNode to leave the node's data alone.
  std::optional<AnsiString> Data;
  double Value = 0;
};

// A reader on a stream it leaves to its owner, from the stream's start.
using TTrsReader = plat::TOwned<TTransporter>;
// The stream must outlive the reader. ReadTrsNames and ReadTrsRows therefore declare the stream
// first, so that it is destroyed last.
TTrsReader OpenTrsReader(TStream* stream) {
  TTrsReader reader(plat::Construct<TTransporter>());
  stream->SetPosition(0);
  reader->SetStream(stream);
  reader->Open();
  return reader;
}

// The two tables of a container; empty texts when one is missing.
struct TTrsTables {
  AnsiString Nodes;
  AnsiString Names;
  bool HasNodes = false;
  bool HasNames = false;
};

// The rows may come in either order; the first of each name counts and others are ignored. Without
// the Name or Data column both flags stay false, and LoadTRSTree then does nothing.
TTrsTables ReadTrsContainer(TStream* stream) {
  TTrsTables tables;
  const TTrsReader container = OpenTrsReader(stream);
  plat::TField* name = container->FindField("Name");
  plat::TField* data = container->FindField("Data");
  if (!name || !data) return tables;
  for (; !container->Eof(); container->Next()) {
    const AnsiString rowName = name->AsString();
    if (plat::AnsiSameText(rowName, TrsNamesRow) && !tables.HasNames) {
      tables.Names = data->AsString();
      tables.HasNames = true;
    } else if (plat::AnsiSameText(rowName, TrsNodesRow) && !tables.HasNodes) {
      tables.Nodes = data->AsString();
      tables.HasNodes = true;
    }
  }
  return tables;
}

// For a repeated number the first name stands. Without the expected columns the map is empty and
// nodes get empty names.
std::unordered_map<Integer, AnsiString> ReadTrsNames(const AnsiString& packed) {
  std::unordered_map<Integer, AnsiString> names;
  plat::TStringStream stream{packed};
  const TTrsReader table = OpenTrsReader(&stream);
  plat::TField* id = table->FindField("ID");
  plat::TField* text = table->FindField("Text");
  if (!id || !text) return names;
  for (; !table->Eof(); table->Next()) names.try_emplace(id->AsInteger(), text->AsString());
  return names;
}

// The rows in stream order, each checked to hang under a row before it no
// deeper than a reader may go.
std::vector<TTrsRow> ReadTrsRows(const AnsiString& packed, const std::unordered_map<Integer, AnsiString>& names) {
  plat::TStringStream stream{packed};
  const TTrsReader table = OpenTrsReader(&stream);
  plat::TField* fields[TrsColumnCount];
  for (Integer i = 0; i < TrsColumnCount; ++i) fields[i] = table->FieldByName(TrsNodeColumns[i].Name);
  std::vector<TTrsRow> rows;
  std::unordered_map<Integer, Integer> depths;  // row number to its depth below the tree
  for (; !table->Eof(); table->Next()) {
    TTrsRow row;
    row.ID = fields[trsID]->AsInteger();
    row.ParentID = fields[trsParentID]->AsInteger();
    const auto name = names.find(fields[trsNameID]->AsInteger());
    // An unknown name number leaves the name empty and does not drop the row.
    if (name != names.end()) row.Name = name->second;
    row.Text = fields[trsText]->AsString();
    row.Content = fields[trsContent]->AsString();
    row.Tag = fields[trsTag]->AsInteger();
    if (!fields[trsData]->IsNull()) row.Data = fields[trsData]->AsString();
    row.Value = fields[trsValue]->IsNull() ? 0 : fields[trsValue]->AsFloat();
    const auto parent = depths.find(row.ParentID);
    // A row whose parent has not been met gets depth 0. Rows 1, 2 and 3 with parents 0, 1 and 2
    // get depths 0, 1 and 2.
    const Integer depth = parent == depths.end() ? 0 : parent->second + 1;
    CheckNodeDepth(depth);
    depths[row.ID] = depth;
    rows.push_back(std::move(row));
  }
  return rows;
}

void FillTrsNode(TXMLNodes& node, const TTrsRow& row) {
  node.SetTextStr(row.Text);
  node.SetTag(row.Tag);
  node.SetValue(row.Value);
  node.SetContent(row.Content);
  if (row.Data) {
    TMemoryStream* data = node.GetData();
    // The node may already hold data, as the tree being loaded into can, so the old bytes go
    // first. The position returns to 0 for the next reader to start at the beginning.
    data->Clear();
    data->Write(row.Data->data(), static_cast<Integer>(row.Data->size()));
    data->SetPosition(0);
  }
}

}  // namespace

TTreeNodeList::TTreeNodeList(const AnsiString& AName, TXMLNodes* Parent) : TXMLRequest(AName, Parent) {
  // Counted in the body, after the base constructor, so a base that throws leaves the count
  // unchanged, just as the destructor then does not run.
  ++TreeCount;
}

TTreeNodeList::~TTreeNodeList() { --TreeCount; }

Integer TTreeNodeList::LiveCount() { return TreeCount.load(); }

// LoadTRSTree makes children through this, so nodes under a TTreeNodeList get the same class and
// are counted too.
TXMLNodes* TTreeNodeList::NewInstance(const AnsiString& AName, TXMLNodes* Parent) const {
  return new TTreeNodeList(AName, Parent);
}

void TTreeNodeList::SaveTRSNodes(TStream* Stream) const { SaveTRSTree(*this, Stream); }

void TTreeNodeList::LoadTRSNodes(TStream* Stream) { LoadTRSTree(*this, Stream); }

void SaveTRSTree(const TXMLNodes& tree, TStream* Stream) {
  if (!Stream) return;
  TTrsWriter writer;
  // Must run before Names().Pack(), since writing the nodes is what fills the name table.
  const AnsiString nodes = writer.Write(tree);
  plat::TArrayDataSet container;
  const TTrsColumn columns[] = {{"Name", plat::ftString, TrsContainerNameSize}, {"Data", plat::ftMemo, 0}};
  DefineTrsColumns(container, columns);
  const AnsiString names = writer.Names().Pack();
  for (const auto& [rowName, bytes] : {std::pair{TrsNodesRow, &nodes}, std::pair{TrsNamesRow, &names}}) {
    const AnsiString name = rowName;
    const plat::TArrayDataSet::TRowValue values[] = {{name.data(), static_cast<Integer>(name.size())},
                                                     {bytes->data(), static_cast<Integer>(bytes->size())}};
    container.AppendRow(values);
  }
  container.Open();
  PackData(&container, Stream);
}

void LoadTRSTree(TXMLNodes& tree, TStream* Stream) {
  if (!Stream) return;
  const TTrsTables tables = ReadTrsContainer(Stream);
  if (!tables.HasNodes || !tables.HasNames) return;
  // Reading everything first means that an exception from a bad row or an excessive depth leaves
  // the tree as it was.
  const std::vector<TTrsRow> rows = ReadTrsRows(tables.Nodes, ReadTrsNames(tables.Names));
  // Maps row numbers to nodes, with no ownership.
  std::unordered_map<Integer, TXMLNodes*> placed;
  for (const TTrsRow& row : rows) {
    const auto parent = placed.find(row.ParentID);
    TXMLNodes* node = &tree;
    if (parent == placed.end()) {
      // No placed parent means the row describes the tree itself, as the writer's first row with
      // parent 0 does; the given object is reused and renamed.
      tree.SetName(row.Name);
    } else {
      // Made without a parent and attached by InsertNode below. The sorting setting is copied from
      // the parent, so it passes down level by level from the tree.
      node = parent->second->NewInstance(row.Name, nullptr);
      node->SetSortedNodes(parent->second->SortedNodes());
      parent->second->InsertNode(node);
      // Inserting puts a declaration first; the stream's order stands.
      if (parent->second->LastNode() != node) node->SetIndexInParent(parent->second->GetNodeCount() - 1);
    }
    FillTrsNode(*node, row);
    // Recorded after each row, so that the rows of its children find it.
    placed[row.ID] = node;
  }
}

}  // namespace qrv
