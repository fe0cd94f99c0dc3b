#include "uParamMultiValues.h"

#include "CfgRegistry.h"
#include "FormatText.h"
#include "ParamObjects.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "uParamDialog.h"
#include "uParamValues.h"

#include <algorithm>
#include <vector>

namespace ablrunner {

namespace {

constexpr const char* MultiValueColumns[] = {"Value1", "Value2", "State"};

TXMLNodes* MultiValueTable(TXMLNodes* item) { return item ? item->NodeByName("MultiValues") : nullptr; }

TXMLNodes* MultiValueRecords(TXMLNodes* item) {
  TXMLNodes* table = MultiValueTable(item);
  return table ? table->NodeByName("Records") : nullptr;
}

void ShapeMultiValueTable(TXMLNodes* table) {
  table->SetFlags(qrv::xfTransient);
  TXMLNodes* fields = table->CreateNode("Fields");
  for (const char* column : MultiValueColumns) fields->CreateNode(column);
  table->CreateNode("Records");
}

TXMLNodes* AppendMultiValueRow(TXMLNodes* item, const AnsiString& value, Integer state) {
  TXMLNodes* table = GetMultiValuesNode(item);
  TXMLNodes* records = table->NodeByName("Records", true);
  TXMLNodes* row = records->CreateNode("Record");
  row->SetValue("Value1", value);
  row->SetIntVal("State", state);
  table->SetIntVal("RecordIndex", row->IndexInParent());
  return row;
}

TXMLNodes* MultiValueRowAt(TXMLNodes* item, Int64 index) {
  TXMLNodes* records = MultiValueRecords(item);
  return records && index >= 0 && index < records->NodeCount() ? records->GetNode(static_cast<Integer>(index))
                                                                  : nullptr;
}

// One entry of a readable text: its values with their codes; false when a
// part is no integer.
bool ReadMultiValueEntry(const AnsiString& entry, std::vector<std::pair<Int64, Integer>>& out) {
  auto add = [&out](std::string_view part, Integer code) {
    Int64 value = 0;
    if (!ReadParamInt(part, value) || value == -1) return false;
    out.emplace_back(value, code);
    return true;
  };
  const std::string_view text(entry);
  const size_t range = text.find("..");
  if (range != std::string_view::npos)
    return add(text.substr(0, range), mvLowerBound) && add(text.substr(range + 2), mvUpperBound);
  const std::string_view tail = text.size() > 2 ? text.substr(2) : std::string_view();
  if (text.find("<>") != std::string_view::npos) return add(tail, mvExclude);
  if (text.find("<=") != std::string_view::npos) return add(tail, mvUpperBound);
  if (text.find(">=") != std::string_view::npos) return add(tail, mvLowerBound);
  return add(text, mvInclude);
}

AnsiString ReadableMultiValueRow(TXMLNodes* row) {
  const AnsiString v1 = row->GetValue("Value1");
  switch (row->GetIntVal("State")) {
    case 1: return v1;
    case 2: return "<>" + v1;
    case 3: return "<=" + v1;
    case 4: return ">=" + v1;
    case 5: return v1 + ".." + row->GetValue("Value2");
    default: return AnsiString();
  }
}

// A row's value as decimal text; false (and a log line) when it does not
// read as a 64-bit integer.
bool DecimalRowValue(TXMLNodes* row, const char* column, AnsiString& out) {
  Int64 value = 0;
  if (!ReadParamInt(row->GetValue(column), value)) {
    plat::WriteLogInfo("ParamDialog", plat::CFormat("selection value left out of a condition: %s", {row->GetValue(column)}),
                       1);
    return false;
  }
  out = std::to_string(value);
  return true;
}

void JoinCondition(AnsiString& text, const AnsiString& part, const char* glue) {
  if (part.empty()) return;
  text = text.empty() ? part : text + glue + part;
}

struct TMultiValueCondition {
  AnsiString Include, Exclude, Ranges;
};

void AddConditionRow(TMultiValueCondition& parts, qrv::TParamObjectInfo& info, bool hierarchical, TXMLNodes* row,
            const AnsiString& column) {
  AnsiString v1, v2;
  if (!DecimalRowValue(row, "Value1", v1)) return;
  Int64 state = row->GetIntVal("State");
  if (state != 0) {
    if (state == 5 && !DecimalRowValue(row, "Value2", v2)) return;
  } else if (hierarchical) {
    state = 5;
    info.ObjRef = static_cast<NativeInt>(plat::StrToInt64Def(v1, 0));
    v2 = std::to_string(static_cast<Int64>(qrv::GetParamObjectLastValue(info)));
  } else {
    state = 1;
  }
  switch (state) {
    case 1: JoinCondition(parts.Include, v1, ","); break;
    case 2: JoinCondition(parts.Exclude, v1, ","); break;
    case 3: JoinCondition(parts.Ranges, "(" + column + " <= " + v1 + ")", " or "); break;
    case 4: JoinCondition(parts.Ranges, "(" + column + " >= " + v1 + ")", " or "); break;
    case 5: JoinCondition(parts.Ranges, "(" + column + " between " + v1 + " and " + v2 + ")", " or "); break;
    default: break;
  }
}

}  // namespace

TXMLNodes* GetMultiValuesNode(TXMLNodes* item) {
  if (!item) return nullptr;
  if (TXMLNodes* table = MultiValueTable(item)) return table;
  TXMLNodes* table = item->CreateNode("MultiValues");
  ShapeMultiValueTable(table);
  return table;
}

bool HasMultiValues(TXMLNodes* item) {
  TXMLNodes* records = MultiValueRecords(item);
  return records && records->NodeCount() > 0;
}

void ClearMultiValues(TXMLNodes* item) {
  if (TXMLNodes* table = MultiValueTable(item)) plat::Free(table);
}

void AddMultiValue(TXMLNodes* item, Int64 value, Integer code) {
  if (!item) return;
  const AnsiString text = std::to_string(value);
  switch (code) {
    case mvInclude: AppendMultiValueRow(item, text, 1); break;
    case mvExclude: AppendMultiValueRow(item, text, 2); break;
    case mvLowerBound:
      if (item->GetBoolVal("LeftBoundDefined")) {
        if (TXMLNodes* row = MultiValueRowAt(item, item->GetIntVal("LastRangeIndex"))) row->SetValue("Value1", text);
      } else {
        item->SetBoolVal("LeftBoundDefined", true);
        item->SetIntVal("LastRangeIndex", AppendMultiValueRow(item, text, 4)->IndexInParent());
      }
      break;
    case mvUpperBound:
      if (item->GetBoolVal("LeftBoundDefined")) {
        if (TXMLNodes* row = MultiValueRowAt(item, item->GetIntVal("LastRangeIndex"))) {
          row->SetValue("Value2", text);
          row->SetIntVal("State", 5);
        }
        item->SetBoolVal("LeftBoundDefined", false);
        item->SetIntVal("LastRangeIndex", 0);
      } else {
        AppendMultiValueRow(item, text, 3);
      }
      break;
    default: break;
  }
}

bool ParseMultiValuesText(TSessionContext* context, TXMLNodes* item, const AnsiString& text) {
  if (!item) return false;
  AnsiString compact = text;
  compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
  Int64 single = 0;
  bool ok = !compact.empty() && !ReadParamInt(compact, single);
  if (ok) {
    qrv::TAnsiStrings entries;
    entries.SetCommaText(compact);
    std::vector<std::pair<Int64, Integer>> values;
    for (Integer i = 0; ok && i < entries.Count(); ++i) {
      values.clear();
      ok = ReadMultiValueEntry(entries.Get(i), values);
      if (ok)
        for (auto [value, code] : values) AddMultiValue(item, value, code);
    }
  }
  if (ok) StoreMultiValuesText(context, item);
  else ClearMultiValues(item);
  return ok;
}

AnsiString GetMultiValuesText(TSessionContext*, TXMLNodes* item) {
  TXMLNodes* records = MultiValueRecords(item);
  AnsiString text;
  for (Integer i = 0; records && i < records->NodeCount(); ++i) {
    const AnsiString row = ReadableMultiValueRow(records->GetNode(i));
    if (!row.empty()) text += text.empty() ? row : ", " + row;
  }
  return text;
}

void StoreMultiValuesText(TSessionContext* context, TXMLNodes* item) {
  TXMLNodes* dialog = GetParamDialogRoot(item);
  if (!dialog || IsParamPassword(item)) return;
  const AnsiString shortName = item->GetValue("ShortName");
  qrv::TRegistryHelper settings;
  if (shortName.empty() || !OpenParamSettings(context, dialog->GetValue("Title"), settings)) return;
  settings.WriteString(shortName + "_МВ", GetMultiValuesText(context, item));
}

void SetParamSelection(TXMLNodes* item, const AnsiString& text) {
  if (!item) return;
  item->SetValue("Selection", text);
  TXMLNodes* table = text.empty() ? MultiValueTable(item) : GetMultiValuesNode(item);
  if (!table) return;
  table->Clear();
  table->ClearNodes();
  ShapeMultiValueTable(table);
  qrv::TAnsiStrings entries;
  qrv::StringsFromCommaText(&entries, text);
  TXMLNodes* records = table->NodeByName("Records");
  for (Integer i = 0; i < entries.Count(); ++i) {
    TXMLNodes* row = records->CreateNode("Record");
    row->SetValue("Value1", entries.Get(i));
    row->SetIntVal("State", static_cast<Int64>(entries.GetObjectValue(i)));
  }
}

void UpdateParamSelection(TXMLNodes* item) {
  TXMLNodes* records = MultiValueRecords(item);
  if (!records) return;
  qrv::TAnsiStrings entries;
  for (Integer i = 0; i < records->NodeCount(); ++i) {
    TXMLNodes* row = records->GetNode(i);
    const AnsiString value = row->GetValue("Value1");
    const Int64 state = row->GetIntVal("State");
    if (!value.empty()) entries.AddObjectValue(value, state >= 2 && state <= 4 ? state : qrv::TagPlain);
  }
  item->SetValue("Selection", qrv::CommaTextFromStrings(&entries, 0));
}

AnsiString BuildMultiValuesCondition(TSessionContext* context, TXMLNodes* item, const AnsiString& column) {
  if (!item || column.empty() || !HasMultiValues(item)) return AnsiString();
  qrv::TParamObjectInfo info;
  ReadParamObjectInfo(context, info, item, false);
  const bool hierarchical = !info.Ident.empty() && (qrv::GetParamObjectOptions(info) & 0x04) != 0;
  TMultiValueCondition parts;
  TXMLNodes* records = MultiValueRecords(item);
  for (Integer i = 0; i < records->NodeCount(); ++i) AddConditionRow(parts, info, hierarchical, records->GetNode(i), column);
  AnsiString result;
  if (!parts.Include.empty()) result = "(" + column + " in (" + parts.Include + "))";
  JoinCondition(result, parts.Ranges, " or ");
  if (!parts.Exclude.empty()) {
    if (!result.empty()) result = "(" + result + ")";
    JoinCondition(result, "(not(" + column + " in (" + parts.Exclude + ")) or (" + column + " is null))", " and ");
  }
  return result;
}

}  // namespace ablrunner
