#include "TreeNodeTable.h"

#include "PrjUtils.h"
#include "Sectors.h"
#include "StaticSet.h"
#include "StrUtils.h"

#include <vector>

namespace qrv {

namespace {

constexpr Integer ColumnDisplayWidth = 10;

// One column of a field list: its name in the table, where its text comes
// from and whether it holds numbers.
struct TTreeColumn {
  AnsiString Name;
  AnsiString NodePart;
  AnsiString AttrPart;
  bool HasAttr = false;
  bool Number = false;
};

TTreeColumn ParseColumn(AnsiString name, bool correct) {
  TTreeColumn column;
  if (name[0] == '+' || name[0] == '-') name.erase(0, 1);
  if (!name.empty() && name[0] == '%') {
    column.Number = true;
    name.erase(0, 1);
  }
  const size_t dot = name.find('.');
  column.NodePart = dot == AnsiString::npos ? name : name.substr(0, dot);
  column.HasAttr = dot != AnsiString::npos;
  if (column.HasAttr) column.AttrPart = name.substr(dot + 1);
  if (!correct) column.Name = column.Number ? "%" + name : name;
  else if (!column.HasAttr) column.Name = name;
  else column.Name = column.NodePart.empty() ? column.AttrPart : column.NodePart + "~" + column.AttrPart;
  return column;
}

std::vector<TTreeColumn> ParseColumns(const AnsiString& fields, bool correct) {
  std::vector<TTreeColumn> columns;
  Integer pos = 1;
  while (pos <= static_cast<Integer>(fields.size())) {
    const AnsiString name = ExtractSectorName(fields, pos);
    if (!name.empty()) {
      TTreeColumn column = ParseColumn(name, correct);
      if (!column.Name.empty()) columns.push_back(std::move(column));
    }
  }
  return columns;
}

// Whether the open table has just the columns the list makes, in order:
// then it only loses its rows. Its file name is the owner's business.
bool SameColumns(TStaticSet& table, const std::vector<TTreeColumn>& columns, bool showEmpty) {
  const Integer first = showEmpty ? 1 : 0;
  plat::TFields* fields = table.Fields();
  if (!table.Active() || fields->Count() != first + static_cast<Integer>(columns.size())) return false;
  if (showEmpty && !plat::AnsiSameText(fields->Fields(0)->FieldName(), TreeTableIdentity)) return false;
  for (size_t c = 0; c < columns.size(); ++c) {
    const plat::TField* field = fields->Fields(first + static_cast<Integer>(c));
    const bool number = field->DataType() == plat::ftFloat;
    if (!plat::AnsiSameText(field->FieldName(), columns[c].Name) || number != columns[c].Number) return false;
  }
  return true;
}

void RebuildTable(TStaticSet& table, const std::vector<TTreeColumn>& columns, bool showEmpty) {
  table.Close();
  table.SetIndexFieldNames(AnsiString());
  table.FieldDefs()->Clear();
  TStaticDataOptions options = table.Options();
  options.Include(sdoUseVarCharFields);
  table.SetOptions(options);
  if (showEmpty) table.FieldDefs()->Add(TreeTableIdentity, plat::ftLargeint);
  for (const TTreeColumn& c : columns)
    table.FieldDefs()->Add(c.Name, c.Number ? plat::ftFloat : plat::ftString, c.Number ? 0 : TreeTableTextSize);
  table.RecreateFields();
  table.Open();
  for (Integer i = 0; i < table.Fields()->Count(); ++i) table.Fields()->Fields(i)->SetDisplayWidth(ColumnDisplayWidth);
  if (plat::TField* identity = table.FindField(TreeTableIdentity)) identity->SetVisible(false);
}

// The column's text for a child; empty when it names nothing there.
AnsiString ColumnText(const TXMLNodes& child, const TTreeColumn& column) {
  const TXMLNodes* target = &child;
  if (!column.NodePart.empty() && column.NodePart != "$")
    target = const_cast<TXMLNodes&>(child).NodeByName(column.NodePart);
  if (!target) return AnsiString();
  return column.HasAttr ? target->GetValue(column.AttrPart) : target->Content();
}

void StoreText(plat::TField& field, const TTreeColumn& column, const AnsiString& text) {
  if (!column.Number) return field.SetAsString(text);
  field.SetAsFloat(AnsiStrToFloatDef(text, 0));
}

void AddRows(const TXMLNodes& tree, TStaticSet& table, const std::vector<TTreeColumn>& columns) {
  plat::TField* identity = table.FindField(TreeTableIdentity);
  const Integer first = identity ? 1 : 0;
  for (Integer i = 0; i < tree.NodeCount(); ++i) {
    const TXMLNodes* child = tree.GetNode(i);
    if (identity) {
      table.Append();
      identity->SetAsLargeInt(static_cast<Int64>(reinterpret_cast<NativeInt>(child)));
    }
    for (size_t c = 0; c < columns.size() && first + static_cast<Integer>(c) < table.Fields()->Count(); ++c) {
      const AnsiString text = ColumnText(*child, columns[c]);
      if (text.empty()) continue;
      if (table.State() != plat::dsInsert) table.Append();
      StoreText(*table.Fields()->Fields(first + static_cast<Integer>(c)), columns[c], text);
    }
    if (table.State() == plat::dsInsert) table.Post();
  }
}

}  // namespace

void ViewTreeAsTable(const TXMLNodes& tree, TStaticSet* table, const AnsiString& fields, bool showEmpty,
                     bool correct) {
  if (!table) return;
  const std::vector<TTreeColumn> columns = ParseColumns(fields, correct);
  if (SameColumns(*table, columns, showEmpty)) table->Clear();
  else RebuildTable(*table, columns, showEmpty);
  AddRows(tree, *table, columns);
  table->First();
}

void SortTreeNodes(TXMLNodes& tree, const AnsiString& fields) {
  if (tree.NodeCount() == 0 || tree.SortedNodes()) return;
  if (fields.empty()) {
    tree.SortNodes(AnsiString());
    return;
  }
  plat::TOwned<TStaticSet> table(plat::Construct<TStaticSet>());
  ViewTreeAsTable(tree, table.get(), fields, true, false);
  plat::TField* identity = table->FindField(TreeTableIdentity);
  if (!table->Active() || !identity || table->RecordCount() != tree.NodeCount()) return;
  table->SetIndexFieldNames(fields);
  std::vector<TXMLNodes*> order;
  for (table->First(); !table->Eof(); table->Next())
    order.push_back(reinterpret_cast<TXMLNodes*>(static_cast<NativeInt>(identity->AsLargeInt())));
  for (size_t i = 0; i < order.size(); ++i) order[i]->SetIndexInParent(static_cast<Integer>(i));
}

}  // namespace qrv
