#include "uParamLayout.h"

#include "FormatText.h"
#include "StrUtils.h"
#include "uParamDialog.h"
#include "uParamMultiValues.h"
#include "uParamValues.h"

#include <vector>

namespace ablrunner {

using plat::Int64;

namespace {

constexpr char LayoutFieldMark = '\x95';
constexpr char PackedValueMark = '\xA4';
const char* const LayoutLineBreak = "\r\n";

std::vector<AnsiString> SplitLayoutText(const AnsiString& text, char mark) {
  std::vector<AnsiString> parts;
  size_t from = 0;
  for (size_t at = text.find(mark); at != AnsiString::npos; at = text.find(mark, from)) {
    parts.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  parts.emplace_back(text.substr(from));
  return parts;
}

Int64 LayoutNumber(const AnsiString& text, Int64 fallback) {
  Int64 value = 0;
  return ReadParamInt(text, value) ? value : fallback;
}

const char* LayoutFlag(bool on) { return on ? "1" : "0"; }

// A list entry goes into the packed value as it is, so a byte that splits
// the packed value, the item's fields or the lines becomes a blank: the
// entry loses that byte, the layout keeps its shape.
AnsiString PackedEntryText(AnsiString text) {
  for (char& c : text)
    if (c == PackedValueMark || c == LayoutFieldMark || c == '\r' || c == '\n') c = ' ';
  return text;
}

// Fields of the packed object value, read in order; past the end they are
// empty.
class TPackedFieldReader {
 public:
  explicit TPackedFieldReader(const AnsiString& text) : FFields(SplitLayoutText(text, PackedValueMark)) {}
  bool AtEnd() const { return FNext >= FFields.size(); }
  AnsiString Text() { return AtEnd() ? AnsiString() : FFields[FNext++]; }
  Int64 Number() { return LayoutNumber(Text(), 0); }

 private:
  std::vector<AnsiString> FFields;
  size_t FNext = 0;
};

AnsiString LayoutAccumulatedLines(TXMLNodes* item) {
  TXMLNodes* values = item->NodeByName("Values");
  if (!item->GetBoolVal("Accumulating") || !values || values->Count() == 0) return AnsiString();
  return qrv::AnsiStrToSlash(values->GetTextStr());
}

AnsiString LayoutItemLine(TSessionContext* context, TXMLNodes* item) {
  const AnsiString fields[] = {std::to_string(item->IndexInParent()),
                               LayoutFlag(item->GetBoolVal("Visible")),
                               LayoutFlag(GetParamCollapsed(item)),
                               std::to_string(item->GetIntVal("CheckState")),
                               qrv::AnsiStrToSlash(GetParamItemText(context, item, false)),
                               LayoutFlag(item->GetBoolVal("Marked")),
                               LayoutAccumulatedLines(item),
                               PackParamObjectValue(context, item)};
  AnsiString line = item->GetValue("ShortName") + "=";
  for (size_t i = 0; i < std::size(fields); ++i) line += (i ? AnsiString(1, LayoutFieldMark) : AnsiString()) + fields[i];
  return line;
}

void MoveLayoutItem(TXMLNodes* item, Int64 position, Integer propCount) {
  TXMLNodes* dialog = GetParamDialogRoot(item);
  if (!dialog || !dialog->GetBoolVal("RestorePropIndex") || position == -1 || propCount == 0) return;
  if (position == item->IndexInParent() || position < 0 || position >= GetParamItemCount(dialog)) return;
  item->SetIndexInParent(static_cast<Integer>(position));
}

}  // namespace

AnsiString GetParamDialogLayout(TSessionContext* context, TXMLNodes* dialog) {
  if (!dialog) return AnsiString();
  AnsiString text = "SplitSize=" + std::to_string(dialog->GetIntVal("SplitSize")) + LayoutLineBreak + "PropIndex=" +
                    std::to_string(dialog->GetIntVal("SelectedIndex")) + LayoutLineBreak + "PropCount=" +
                    std::to_string(GetParamItemCount(dialog));
  for (Integer i = 0; i < GetParamItemCount(dialog); ++i) {
    TXMLNodes* item = GetParamItem(dialog, i);
    if (!item->GetValue("ShortName").empty()) text += LayoutLineBreak + LayoutItemLine(context, item);
  }
  return text;
}

void SetParamDialogLayout(TSessionContext* context, TXMLNodes* dialog, const AnsiString& text) {
  if (!dialog || text.empty()) return;
  qrv::TAnsiStrings lines;
  lines.SetText(text);
  const Integer propCount = static_cast<Integer>(LayoutNumber(lines.GetValue("PropCount"), -1));
  const Int64 splitSize = LayoutNumber(lines.GetValue("SplitSize"), -1);
  if (splitSize != -1) dialog->SetIntVal("SplitSize", splitSize);
  const Int64 propIndex = LayoutNumber(lines.GetValue("PropIndex"), -1);
  if (propIndex >= 0 && propIndex < GetParamItemCount(dialog)) dialog->SetIntVal("SelectedIndex", propIndex);
  for (Integer i = 0; i < lines.Count(); ++i) {
    const AnsiString line = lines.Get(i);
    const size_t eq = line.find('=');
    if (eq == AnsiString::npos || eq + 1 == line.size()) continue;
    if (TXMLNodes* item = FindParamItem(dialog, line.substr(0, eq), false))
      ApplyParamItemLayout(context, item, line.substr(eq + 1), propCount);
  }
}

void ApplyParamItemLayout(TSessionContext* context, TXMLNodes* item, const AnsiString& text, Integer propCount) {
  if (!item) return;
  std::vector<AnsiString> fields = SplitLayoutText(text, LayoutFieldMark);
  fields.resize(std::min<size_t>(fields.size(), 8));
  const size_t count = fields.size();
  const bool programSet = item->HasFlag(pfProgramSet);
  MoveLayoutItem(item, LayoutNumber(fields[0], -1), propCount);
  if (count > 1) item->SetBoolVal("Visible", fields[1] == "1");
  if (count > 2) SetParamCollapsed(item, fields[2] == "1");
  if (count > 3 && !programSet) item->SetValue("CheckState", fields[3]);
  if (count > 4 && !programSet) item->SetValue("Value", qrv::SlashToAnsiStr(fields[4]));
  if (count > 5) item->SetBoolVal("Marked", fields[5] == "1");
  if (count > 6 && item->GetBoolVal("Accumulating"))
    item->NodeByName("Values", true)->SetText(qrv::SlashToAnsiStr(fields[6]));
  if (count > 7 && !programSet) UnpackParamObjectValue(context, item, fields[7]);
  MarkParamNotStored(item);
}

AnsiString PackParamObjectValue(TSessionContext* context, TXMLNodes* item) {
  if (!item) return AnsiString();
  const AnsiString mark(1, PackedValueMark);
  TXMLNodes* values = item->NodeByName("Values");
  const Integer count = values ? values->Count() : 0;
  AnsiString text = std::to_string(item->GetIntVal("ObjRef")) + mark + std::to_string(count);
  for (Integer i = 0; i < count; ++i)
    text += mark + PackedEntryText(values->Get(i)) + mark +
            std::to_string(static_cast<Int64>(values->GetObjectValue(i)));
  const bool multi = HasMultiValues(item);
  text += mark + LayoutFlag(item->GetBoolVal("Disabled")) + mark + LayoutFlag(multi);
  if (multi) text += mark + qrv::AnsiStrToSlash(GetMultiValuesText(context, item));
  return text;
}

void UnpackParamObjectValue(TSessionContext* context, TXMLNodes* item, const AnsiString& text) {
  if (!item) return;
  TPackedFieldReader fields(text);
  item->SetIntVal("ObjRef", fields.Number());
  const Int64 count = fields.Number();
  if (count != 0) {
    TXMLNodes* values = item->NodeByName("Values", true);
    values->Clear();
    // Entries are read while the text has fields: a count it states is no
    // reason to make more.
    for (Int64 i = 0; i < count && !fields.AtEnd(); ++i) {
      const AnsiString entry = fields.Text();
      values->AddObjectValue(entry, static_cast<plat::NativeInt>(fields.Number()));
    }
  }
  item->SetBoolVal("Disabled", fields.Number() == 1);
  if (fields.Number() == 1) ParseMultiValuesText(context, item, fields.Text());
  if (item->GetIntVal("ObjRef") != 0 || !item->GetValue("Value").empty()) item->SetBoolVal("Initialized", true);
}

}  // namespace ablrunner
