#include "uParamValues.h"

#include "CfgRegistry.h"
#include "Collation.h"
#include "DateUtils.h"
#include "FormatText.h"
#include "ParamObjects.h"
#include "RegistryInf.h"
#include "RegistryX.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "XMLRequest.h"
#include "uParamDialog.h"
#include "uParamMultiValues.h"

namespace ablrunner {

using plat::Int64;

namespace {

// Exchanger answer bits: keep the shown text, keep the edited text, the
// module changed the object.
constexpr Integer exKeepValue = 0x01;
constexpr Integer exKeepEditVal = 0x02;
constexpr Integer exRefreshTexts = 0x04;

const char* const EntryLineBreak = "\r\n";

// The text attributes settings and samples carry, with their entry suffixes.
struct TStoredParamValue {
  const char* Attribute;
  const char* Suffix;
  bool Numeric;
};
constexpr TStoredParamValue StoredParamValues[] = {
    {"Value", "_text", false}, {"EditVal", "_edit", false}, {"CheckState", "_check", true}, {"ObjRef", "_ref", true}};
constexpr TStoredParamValue StoredSelection{"Selection", "_sels", false};

// The one writer of per-item entries, whoever changed the item: numbers
// as registry integers, except a reference too wide for one, which is
// kept whole as text. An entry keeps the kind it was first written with
// unless told otherwise: a reference that outgrew an integer entry would be
// cut to fit it.
void SetStoredEntryType(qrv::IRegistryEntry& entry, Integer type) {
  if (entry.Get_DataType() != type) entry.Set_DataType(type);
}

void WriteStoredParamValue(qrv::TRegistryHelper& settings, const AnsiString& shortName, const TXMLNodes* item,
                           const TStoredParamValue& stored) {
  const plat::TComPtr<qrv::IRegistryEntry> entry = settings.Entry(shortName + stored.Suffix);
  if (!entry) return;
  const Int64 value = stored.Numeric ? item->GetIntVal(stored.Attribute) : 0;
  if (stored.Numeric && value == static_cast<Integer>(value)) {
    SetStoredEntryType(*entry, qrv::rdtInteger);
    entry->Set_AsInteger(static_cast<Integer>(value));
    return;
  }
  SetStoredEntryType(*entry, qrv::rdtString);
  entry->Set_AsString(stored.Numeric ? AnsiString(std::to_string(value)) : item->GetValue(stored.Attribute));
}

Integer ItemEditStyle(const TXMLNodes* item) { return static_cast<Integer>(item->GetIntVal("EditStyle")); }

bool IsReadOnlyYesNoItem(const qrv::TParamObjectInfo& info, const TXMLNodes* item) {
  return info.DataType == dtYesNo && (ItemEditStyle(item) & psReadOnly) != 0;
}

void DeriveParamDataType(qrv::TParamObjectInfo& info, TXMLNodes* item) {
  TXMLNodes* values = info.PickList ? static_cast<TXMLNodes*>(info.PickList) : nullptr;
  const Integer style = ItemEditStyle(item);
  if (values && values->Count() > 0) {
    if (style & psFlagSet) {
      info.DataType = dtDerivedFlags;
    } else if (style & psPickOne) {
      info.DataType = dtDerivedChoice;
      if (values->GetObjectValue(values->Count() - 1) == 0)
        for (Integer i = 0; i < values->Count(); ++i) values->PutObjectValue(i, i);
    }
  } else if (style & psDate) {
    info.DataType = dtDerivedDate;
  }
}

AnsiString ScriptEntryLines(TXMLNodes* item) {
  const AnsiString lines[] = {item->GetValue("Value"), item->GetBoolVal("CheckState") ? "да" : "нет",
                              std::to_string(item->GetIntVal("ObjRef")), item->GetValue("Selection")};
  return lines[0] + EntryLineBreak + lines[1] + EntryLineBreak + lines[2] + EntryLineBreak + lines[3];
}

void ApplyScriptEntryLines(TXMLNodes* item, const AnsiString& entry) {
  qrv::TAnsiStrings lines;
  lines.SetText(entry);
  if (lines.Count() >= 1) item->SetValue("Value", lines.Get(0));
  if (lines.Count() >= 2) item->SetBoolVal("CheckState", lines.Get(1) == "да");
  if (lines.Count() >= 3) item->SetIntVal("ObjRef", plat::StrToInt64Def(lines.Get(2), 0));
  if (lines.Count() >= 4) SetParamSelection(item, lines.Get(3));
}

template <class F>
void ForEachParamItem(TXMLNodes* dialog, F f) {
  for (Integer i = 0; i < GetParamItemCount(dialog); ++i) f(GetParamItem(dialog, i));
}

// The items whose values may go into settings and samples.
bool StorableParamItem(const TXMLNodes* item) { return !IsParamPassword(item) && !item->GetValue("ShortName").empty(); }

Integer ParamTextToDate(const AnsiString& text) {
  if (text.empty()) return 0;
  try {
    return qrv::TextToIntDate(text);
  } catch (const plat::Exception&) {
    return 0;
  }
}

}  // namespace

bool ReadParamObjectInfo(TSessionContext* context, qrv::TParamObjectInfo& info, TXMLNodes* item, bool nullWhenEmpty) {
  info = qrv::TParamObjectInfo();
  info.Context = context;
  info.DataType = -1;
  if (!item) return false;
  const AnsiString ref = item->GetValue("ObjRef");
  info.ObjRef = static_cast<NativeInt>(plat::StrToInt64Def(ref, 0));
  Integer type = -1;
  if (plat::TryStrToInt(item->GetValue("DataType"), type)) info.DataType = type;
  const AnsiString module = item->GetValue("Module");
  info.Ident = module.empty() ? item->GetValue("CLSID")
                              : qrv::GetRegistrySectionAnsiValue(qrv::RegSectionWebIdent, module, AnsiString());
  info.ServerID = static_cast<Integer>(item->GetIntVal("ServerID"));
  info.PickList = item->NodeByName("Values");
  info.IsNull = nullWhenEmpty && ref.empty();
  const bool own = info.DataType != -1;
  if (!own) DeriveParamDataType(info, item);
  return own;
}

AnsiString GetParamItemText(TSessionContext* context, TXMLNodes* item, bool editForm) {
  if (!item) return AnsiString();
  const AnsiString selection = GetParamSelectionText(context, item);
  if (!selection.empty()) return selection;
  const AnsiString value = item->GetValue("Value");
  qrv::TParamObjectInfo info;
  if (!ReadParamObjectInfo(context, info, item, value.empty()) || !context || IsReadOnlyYesNoItem(info, item)) return value;
  return qrv::GetParamObjectText(info, !editForm);
}

NativeInt SetParamItemText(TSessionContext* context, TXMLNodes* item, const AnsiString& text, bool useObjectTexts) {
  if (!item) return -1;
  qrv::TParamObjectInfo info;
  ReadParamObjectInfo(context, info, item, text.empty());
  if (info.DataType != -1 && context) {
    const NativeInt ref = plat::AnsiSameText(text, "нет") ? 0 : qrv::SetParamObjectText(info, text, nullptr);
    if (useObjectTexts && ref != -1) {
      info.ObjRef = ref;
      item->SetValue("Value", qrv::GetParamObjectText(info, true));
      item->SetValue("EditVal", qrv::GetParamObjectText(info, false));
    } else {
      item->SetValue("Value", text);
      item->SetValue("EditVal", AnsiString());
    }
    if (ref != -1) item->SetIntVal("ObjRef", ref);
  } else {
    item->SetValue("Value", text);
    if (ItemEditStyle(item) & psDate) item->SetIntVal("ObjRef", ParamTextToDate(text));
  }
  MarkParamNotStored(item);
  return static_cast<NativeInt>(item->GetIntVal("ObjRef"));
}

void RefreshParamFromExchanger(TSessionContext* context, qrv::IParamExchanger* exchanger, TXMLNodes* item) {
  if (!exchanger || !item) return;
  const Integer flags =
      exchanger->GetPropNodeValues(context ? context->Session() : nullptr, qrv::NodeInterface(item).Get());
  if (!(flags & exRefreshTexts)) return;
  qrv::TParamObjectInfo info;
  ReadParamObjectInfo(context, info, item, false);
  if (info.DataType == -1 || IsReadOnlyYesNoItem(info, item)) return;
  if (!(flags & exKeepValue)) item->SetValue("Value", qrv::GetParamObjectText(info, true));
  if (!(flags & exKeepEditVal)) item->SetValue("EditVal", qrv::GetParamObjectText(info, false));
}

AnsiString GetParamSelectionText(TSessionContext* context, TXMLNodes* item) {
  const AnsiString selection = item ? item->GetValue("Selection") : AnsiString();
  if (selection.empty()) return selection;
  qrv::TParamObjectInfo info;
  ReadParamObjectInfo(context, info, item, false);
  qrv::TAnsiStrings entries;
  qrv::StringsFromCommaText(&entries, selection);
  AnsiString text;
  for (Integer i = 0; i < entries.Count(); ++i) {
    Int64 ref = 0;
    if (!ReadParamInt(entries.Get(i), ref) || ref == 0) continue;
    info.ObjRef = static_cast<NativeInt>(ref);
    const char* marks[] = {"", "", "!", "<", ">"};
    const NativeInt state = entries.GetObjectValue(i);
    const AnsiString one = AnsiString(state >= 2 && state <= 4 ? marks[state] : "") +
                           qrv::GetParamObjectText(info, qrv::onfCode, 0);
    text += text.empty() ? one : ", " + one;
  }
  return text;
}

bool OpenParamSettings(TSessionContext* context, const AnsiString& path, qrv::TRegistryHelper& settings) {
  return context && !path.empty() && settings.OpenUserPath(context->Session(), path);
}

void LoadParamValue(qrv::TRegistryHelper& settings, TXMLNodes* item) {
  if (item && !IsParamPassword(item)) ApplyScriptEntryLines(item, settings.ReadString(item->GetValue("Name")));
}

void SaveParamValue(qrv::TRegistryHelper& settings, TXMLNodes* item) {
  if (item && !IsParamPassword(item)) settings.WriteString(item->GetValue("Name"), ScriptEntryLines(item));
}

void LoadParamValues(TSessionContext* context, TXMLNodes* dialog, const AnsiString& path) {
  qrv::TRegistryHelper settings;
  if (!dialog || !OpenParamSettings(context, path, settings)) return;
  ForEachParamItem(dialog, [&](TXMLNodes* item) { LoadParamValue(settings, item); });
}

void SaveParamValues(TSessionContext* context, TXMLNodes* dialog, const AnsiString& path) {
  qrv::TRegistryHelper settings;
  if (!dialog || !OpenParamSettings(context, path, settings)) return;
  ForEachParamItem(dialog, [&](TXMLNodes* item) { SaveParamValue(settings, item); });
}

bool RestoreParamItem(qrv::TRegistryHelper& settings, TXMLNodes* item) {
  if (!item || item->HasFlag(pfNotStored)) return false;
  bool found = false;
  const AnsiString shortName = item->GetValue("ShortName");
  if (StorableParamItem(item)) {
    for (const TStoredParamValue& stored : StoredParamValues) {
      if (!settings.EntryExists(shortName + stored.Suffix)) continue;
      item->SetValue(stored.Attribute, settings.ReadString(shortName + stored.Suffix));
      found = true;
    }
    if (settings.EntryExists(shortName + StoredSelection.Suffix)) {
      SetParamSelection(item, settings.ReadString(shortName + StoredSelection.Suffix));
      found = true;
    }
  }
  MarkParamNotStored(item);
  return found;
}

void StoreParamItem(qrv::TRegistryHelper& settings, TXMLNodes* item) {
  if (!item || !StorableParamItem(item)) return;
  const AnsiString shortName = item->GetValue("ShortName");
  for (const TStoredParamValue& stored : StoredParamValues) WriteStoredParamValue(settings, shortName, item, stored);
  WriteStoredParamValue(settings, shortName, item, StoredSelection);
}

bool WriteParamValuesStream(TSessionContext*, TXMLNodes* dialog, plat::TStream* stream) {
  if (!dialog || !stream || !dialog->NodeByName("Items")) return false;
  TXMLNodes values("Values");
  ForEachParamItem(dialog, [&](TXMLNodes* item) {
    if (!StorableParamItem(item)) return;
    TXMLNodes* copy = values.CreateNode(item->GetValue("ShortName"));
    for (const TStoredParamValue& stored : StoredParamValues) copy->SetValue(stored.Attribute, item->GetValue(stored.Attribute));
    copy->SetValue("Selection", item->GetValue("Selection"));
    copy->SetTag(item->Tag());
  });
  values.SaveRawStream(stream);
  return true;
}

bool ReadParamValuesStream(TSessionContext* context, TXMLNodes* dialog, plat::TStream* stream) {
  if (!dialog || !stream || !dialog->NodeByName("Items")) return false;
  qrv::TRegistryHelper settings;
  const bool record = OpenParamSettings(context, dialog->GetValue("Title"), settings);
  if (record) settings.WriteString("Sample", dialog->GetValue("Sample"));
  TXMLNodes values("Values");
  values.LoadRawStream(stream);
  ForEachParamItem(dialog, [&](TXMLNodes* item) {
    if (!StorableParamItem(item)) return;
    const AnsiString shortName = item->GetValue("ShortName");
    TXMLNodes* copy = values.NodeByName(shortName);
    if (!copy) return;
    for (const TStoredParamValue& stored : StoredParamValues) {
      const AnsiString text = copy->GetValue(stored.Attribute);
      const bool changed = text != item->GetValue(stored.Attribute);
      item->SetValue(stored.Attribute, text);
      if (record && changed) WriteStoredParamValue(settings, shortName, item, stored);
    }
    const AnsiString selection = copy->GetValue("Selection");
    const bool changed = selection != item->GetValue("Selection");
    SetParamSelection(item, selection);
    const AnsiString shown = selection.empty() ? AnsiString() : GetParamSelectionText(context, item);
    if (!shown.empty()) {
      item->SetValue("Value", shown);
      item->SetValue("EditVal", shown);
    }
    if (record && changed) WriteStoredParamValue(settings, shortName, item, StoredSelection);
  });
  return true;
}

}  // namespace ablrunner
