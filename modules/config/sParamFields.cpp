// How the parameter table shows and takes the texts of its grid: the
// programs a parameter reacts with, its colours as RGB texts, the module of
// its type, the reference behind "Модуль", the flags it carries, its default
// value and its value list.
//
// Most of these texts come from other modules (the string stores, the
// configuration's class list, the owner of an object type), and no other
// module is called while the table is locked. So a grid request works out
// the texts of the rows it names before the record manager takes the lock,
// keeps them for the request's thread, and the field texts read them from
// there; posted texts are turned into numbers before the post, and a posted
// value list is written once the row is stored and the lock is gone.
#include "mParams.h"

#include "uConfigTables.h"

#include "ABLX.h"
#include "AnsiStrings.h"
#include "DataMan.h"
#include "DataManRequests.h"
#include "ParamObjects.h"
#include "ProjectX.h"
#include "RecordManager.h"
#include "RegistryInf.h"
#include "StrUtils.h"
#include "ValueTexts.h"
#include "XMLTree.h"

#include <map>
#include <optional>
#include <utility>

namespace config {

namespace param_grid {

// The event fields in the order their captions are listed.
constexpr Integer EventFields[] = {pfOnChange, pfOnEdit, pfOnGetText, pfOnDropDown, pfOnCloseUpList, pfOnInitialize};
constexpr Integer StatusInserted = 2;
constexpr Integer StatusChanged = 4;

AnsiString EventsText(qrv::TDataManager* dm, const void* rec) {
  AnsiString text;
  for (const Integer field : EventFields) {
    if (dm->GetField(field)->GetAsInteger(rec) == 0) continue;
    if (!text.empty()) text += ", ";
    text += ParamFieldCaptions[field];
  }
  return text;
}

void AssignColourTexts(qrv::TDataField* field) {
  field->OnGetText = [](qrv::TDataField* f, const void* buf, qrv::TSessionContext*, AnsiString& text, bool) {
    text = f->IsNull(buf) ? AnsiString() : qrv::ColorToRGBText(f->GetAsInteger(buf));
  };
  field->OnSetText = [](qrv::TDataField* f, void* buf, qrv::TSessionContext*, const AnsiString& text) {
    if (text.empty())
      f->Clear(buf);
    else
      f->SetAsInteger(buf, qrv::RGBTextToColor(text));
  };
}

// The texts of one row that other modules give.
struct TGridTexts {
  AnsiString Module;
  AnsiString Values;
  AnsiString Reference;
  AnsiString Flags;
  AnsiString Initial;
  AnsiString InitialEdit;
};

// What one grid request carries from its check to the field texts and to
// the store after its post. A request runs on one thread from its start to
// its end, so each thread keeps its own.
struct TGridRequest {
  const TpmParams* Owner = nullptr;
  std::map<Integer, TGridTexts> Texts;
  std::optional<std::vector<AnsiString>> PostedValues;
};
thread_local TGridRequest CurrentGrid;

// Opens the thread's request and drops it however the request ends; a
// request made while another one runs on the thread puts the outer one back.
class TGridScope {
 public:
  explicit TGridScope(const TpmParams* owner) : FOuter(std::move(CurrentGrid)) {
    CurrentGrid = TGridRequest{};
    CurrentGrid.Owner = owner;
  }
  ~TGridScope() { CurrentGrid = std::move(FOuter); }
  TGridScope(const TGridScope&) = delete;
  TGridScope& operator=(const TGridScope&) = delete;

 private:
  TGridRequest FOuter;
};

const TGridTexts* PreparedTexts(const TpmParams* owner, qrv::TDataField* field, const void* rec) {
  if (CurrentGrid.Owner != owner || !rec) return nullptr;
  const auto it = CurrentGrid.Texts.find(field->DataMan()->GetField(pfID)->GetAsInteger(rec));
  return it == CurrentGrid.Texts.end() ? nullptr : &it->second;
}

using TGridText = AnsiString TGridTexts::*;

// Outside a grid request nothing was worked out: a stored field then shows
// its number and a calculated one nothing.
void AssignPreparedText(const TpmParams* owner, qrv::TDataField* field, TGridText shown, TGridText edited) {
  field->OnGetText = [owner, shown, edited](qrv::TDataField* f, const void* buf, qrv::TSessionContext*,
                                            AnsiString& text, bool display) {
    if (const TGridTexts* texts = PreparedTexts(owner, f, buf))
      text = texts->*(display ? shown : edited);
    else
      text = f->Calculated() || f->IsNull(buf) ? AnsiString() : AnsiString(std::to_string(f->GetAsInteger(buf)));
  };
}

// Posted texts reach the field already turned into numbers; a text that
// nothing could turn into one leaves the field as it is.
void AssignResolvedNumber(qrv::TDataField* field) {
  field->OnSetText = [](qrv::TDataField* f, void* buf, qrv::TSessionContext*, const AnsiString& text) {
    Integer value = 0;
    if (text.empty())
      f->Clear(buf);
    else if (plat::TryStrToInt(text, value))
      f->SetAsInteger(buf, value);
  };
}

// The fields of a grid post by name: attribute names and values side by
// side.
class TPostedFields {
 public:
  explicit TPostedFields(qrv::TXMLNodes* tree) {
    FAttributes = tree->NodeByName("RecordSet\\Attributes", false);
    qrv::TXMLNodes* records = tree->NodeByName("RecordSet\\Records", false);
    FData = records && records->NodeCount() > 0 ? records->GetNode(0)->NodeByName("Data", false) : nullptr;
  }
  bool Valid() const { return FAttributes && FData; }
  // -1 when the field is not posted.
  Integer IndexOf(const char* name) const {
    for (Integer i = 0; i < FAttributes->Count() && i < FData->Count(); ++i)
      if (plat::AnsiSameText(FAttributes->Strings(i), name)) return i;
    return -1;
  }
  AnsiString Text(Integer at) const { return FData->Strings(at); }
  bool HasNumber(Integer at) const { return FData->GetObjectValue(at) != 0; }
  // The number the client attached, else the text read as a number.
  Integer Number(Integer at, Integer nullValue) const {
    if (const plat::NativeInt number = FData->GetObjectValue(at)) return static_cast<Integer>(number);
    Integer value = nullValue;
    const AnsiString text = FData->Strings(at);
    return !text.empty() && plat::TryStrToInt(text, value) ? value : nullValue;
  }
  // A text to turn into a number: posted, not empty, without a number.
  bool NeedsResolving(Integer at) const { return at >= 0 && !HasNumber(at) && !Text(at).empty(); }
  // Posts the number in place of what was posted, or adds the field; 0
  // clears the field.
  void Put(const char* name, Integer value) {
    Integer at = IndexOf(name);
    if (at < 0) {
      while (FData->Count() < FAttributes->Count()) FData->Add(AnsiString());
      while (FAttributes->Count() < FData->Count()) FAttributes->Add(AnsiString());
      FAttributes->Add(AnsiString(name));
      at = FData->Add(AnsiString());
    }
    FData->Put(at, value == 0 ? AnsiString() : AnsiString(std::to_string(value)));
    FData->PutObjectValue(at, value);
  }
  void Remove(Integer at) {
    FAttributes->Delete(at);
    FData->Delete(at);
  }

 private:
  qrv::TXMLNodes* FAttributes = nullptr;
  qrv::TXMLNodes* FData = nullptr;
};

Integer RequestKey(qrv::TXMLNodes* tree) {
  const plat::Int64 jsonKey = tree->GetIntVal("RecordKey");
  return static_cast<Integer>(jsonKey != 0 ? jsonKey : tree->GetIntVal("Key"));
}

AnsiString FlagsText(const std::vector<AnsiString>& names, Integer flags) {
  AnsiString text;
  for (size_t i = 0; i < names.size() && i < 32; ++i)
    if (flags & (1 << i)) text += (text.empty() ? "" : ", ") + names[i];
  return text;
}

// Names separated by commas become their bits; a text that names no flag
// but is a number is taken as the bits themselves.
Integer FlagsOfText(const std::vector<AnsiString>& names, const AnsiString& text) {
  Integer bits = 0;
  bool named = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == AnsiString::npos) end = text.size();
    const AnsiString name = qrv::TrimAnsiStr(text.substr(start, end - start));
    for (size_t i = 0; i < names.size() && i < 32; ++i)
      if (!name.empty() && plat::AnsiSameText(names[i], name)) {
        bits |= 1 << i;
        named = true;
        break;
      }
    start = end + 1;
  }
  Integer number = 0;
  return !named && plat::TryStrToInt(qrv::TrimAnsiStr(text), number) ? number : bits;
}

std::vector<AnsiString> Lines(const AnsiString& text) {
  std::vector<AnsiString> lines;
  if (text.empty()) return lines;
  qrv::TAnsiStrings list;
  list.SetTextStr(text);
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

bool IsResolvedField(const AnsiString& name) {
  for (const char* field : {"CLSIDRef", "Flags", "InitialValue", "Module", "ParamValues"})
    if (plat::AnsiSameText(name, field)) return true;
  return false;
}

}  // namespace param_grid

// The owner module of a data type as a reference of the configuration; 0
// when the type mapper or the configuration does not know it. Never called
// under a lock of the parameter table.
Integer TpmParams::OwnerModuleRef(Integer dataType) {
  TComPtr<qrv::IABLMapper> mapper;
  TComPtr<qrv::IConfigurator> configurator = Configurator();
  plat::TGUID clsid{};
  if (dataType < 0 || !CheckInterface(mapper) || !mapper || !configurator ||
      !mapper->GetObjTypeModule(dataType, clsid))
    return 0;
  return configurator->GetRefOfCLSID(clsid);
}

// For a configuration string type the reference is a string of the
// configuration; otherwise it names a class the configuration knows.
AnsiString TpmParams::ReferenceText(Integer dataType, Integer ref) {
  if (ref == 0) return AnsiString();
  if (dataType == ptConfigString) return StringText(ref, 64);
  TComPtr<qrv::IConfigurator> configurator = Configurator();
  if (!configurator) return AnsiString();
  plat::TGUID clsid{};
  configurator->GetCLSIDOfRef(clsid, ref);
  return configurator->GetModuleNameOfCLSID(clsid);
}

// resolved is false when the service the text needs cannot be bound. A
// class reference may also be typed as its number.
Integer TpmParams::ReferenceOfText(Integer dataType, const AnsiString& text, bool& resolved) {
  resolved = true;
  if (text.empty()) return 0;
  if (dataType == ptConfigString) {
    TComPtr<qrv::IConfigResource> strings = ConfigStrings();
    resolved = static_cast<bool>(strings);
    return strings ? strings->AddStr064(text) : 0;
  }
  Integer number = 0;
  if (plat::TryStrToInt(text, number)) return number;
  TComPtr<qrv::IConfigurator> configurator = Configurator();
  resolved = static_cast<bool>(configurator);
  if (!configurator) return 0;
  plat::TGUID clsid{};
  configurator->GetCLSIDOfIdent(clsid, text, 1);
  return configurator->GetRefOfCLSID(clsid);
}

void TpmParams::HandleGridRequest(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  param_grid::TGridScope scope(this);
  FrmMain->HandleRequest(session ? TProjectModule::GetContext(session) : nullptr, request);
}

void TpmParams::CheckGridRequest(qrv::TClientContext* context, qrv::TXMLNodes* tree) {
  using namespace param_grid;
  if (!tree) return;
  const AnsiString command = tree->GetValue("Command");
  // Storing or deleting rows of the set tables changes the configuration.
  if (plat::AnsiSameText(command, "PostRecord") || plat::AnsiSameText(command, "DeleteRecord"))
    CheckParamsRight(context ? context->Session() : nullptr);
  if (CurrentGrid.Owner != this) return;
  if (plat::AnsiSameText(command, "PostRecord")) {
    ResolvePostedTexts(context, tree);
  } else if (plat::AnsiSameText(command, "GetRecords")) {
    PrepareGridTexts(context, qrv::CommaIntegers(tree->GetValue("Keys")));
  } else if (plat::AnsiSameText(command, "GetFieldText")) {
    PrepareGridTexts(context, {RequestKey(tree)});
  } else if (plat::AnsiSameText(command, "SearchRecord") && IsResolvedField(tree->GetValue("FieldName"))) {
    std::vector<Integer> keys;
    {
      qrv::TDataReadHold hold(FssParamSet);
      for (Integer i = 0; i < FssParamSet->RecordCount(); ++i)
        keys.push_back(FssParamSet->GetField(pfID)->GetAsInteger(FssParamSet->GetRecord(i)));
    }
    PrepareGridTexts(context, keys);
  }
}

void TpmParams::PrepareGridTexts(qrv::TSessionContext* context, const std::vector<Integer>& keys) {
  using namespace param_grid;
  for (const Integer key : keys) {
    TParamRecord param;
    if (!FindParam(key, param)) continue;
    TGridTexts& texts = CurrentGrid.Texts[key];
    const Integer ref = param.IsNull(pfCLSIDRef) ? 0 : param[pfCLSIDRef];
    if (param.DataType() != ptConfigString && ref != 0) {
      // Not for configuration strings: their reference is no class.
      const AnsiString clsid = ModuleText(param);
      if (!clsid.empty()) texts.Module = qrv::GetModuleIdentByStrCLSID(clsid);
    }
    texts.Values = GetParamValuesText(key);
    texts.Reference = ReferenceText(param.DataType(), ref);
    texts.Flags = FlagsText(FlagNames(param[pfParamMapID]), param[pfFlags]);
    if (param.IsNull(pfInitialValue)) continue;
    qrv::TAnsiStrings pickList;
    qrv::TParamObjectInfo info;
    DescribeParamValue(param, context, param[pfInitialValue], &pickList, info);
    texts.Initial = qrv::GetParamObjectText(info, true);
    texts.InitialEdit = qrv::GetParamObjectText(info, false);
  }
}

// Turns the posted texts into the numbers the table keeps. The row is read
// as it will be after the post: the stored fields under the posted ones.
void TpmParams::ResolvePostedTexts(qrv::TClientContext* context, qrv::TXMLNodes* tree) {
  using namespace param_grid;
  TPostedFields posted(tree);
  if (!posted.Valid()) return;
  const bool isNew = tree->GetBoolVal("NewRecord");
  TParamRecord row;
  if (isNew)
    row.Nulls.set();
  else if (!FindParam(RequestKey(tree), row))
    return;
  for (const Integer field : {pfParamMapID, pfInvisible}) {
    const Integer at = posted.IndexOf(ParamFieldNames[field]);
    if (at < 0) continue;
    row.Values[static_cast<size_t>(field)] = posted.Number(at, 0);
    row.Nulls[static_cast<size_t>(field)] = false;
  }
  const Integer typeAt = posted.IndexOf("DataType");
  const Integer dataType = typeAt >= 0 ? posted.Number(typeAt, -1) : row.DataType();
  const bool typeChanged = typeAt >= 0 && (isNew || dataType != row.DataType());
  row.Values[pfDataType] = dataType;
  row.Nulls[pfDataType] = dataType == -1;

  // A new data type brings the module that owns it, whatever was posted
  // for the reference.
  const Integer refAt = posted.IndexOf("CLSIDRef");
  bool resolved = true;
  if (typeChanged) {
    posted.Put("CLSIDRef", OwnerModuleRef(dataType));
  } else if (posted.NeedsResolving(refAt)) {
    const Integer ref = ReferenceOfText(dataType, posted.Text(refAt), resolved);
    if (resolved)
      posted.Put("CLSIDRef", ref);
    else
      posted.Remove(refAt);
  }
  if (const Integer at = posted.IndexOf("CLSIDRef"); at >= 0) {
    row.Values[pfCLSIDRef] = posted.Number(at, 0);
    row.Nulls[pfCLSIDRef] = false;
  }

  if (const Integer at = posted.IndexOf("Flags"); posted.NeedsResolving(at))
    posted.Put("Flags", FlagsOfText(FlagNames(row[pfParamMapID]), posted.Text(at)));

  if (const Integer at = posted.IndexOf("ParamValues"); at >= 0) {
    CurrentGrid.PostedValues = Lines(posted.Text(at));
    posted.Remove(at);
  }

  if (const Integer at = posted.IndexOf("InitialValue"); posted.NeedsResolving(at)) {
    qrv::TAnsiStrings pickList;
    qrv::TParamObjectInfo info;
    DescribeParamValue(row, context, 0, &pickList, info);
    if (CurrentGrid.PostedValues) {
      // The value list posted with the row is the one the default picks from.
      pickList.Clear();
      for (const AnsiString& line : *CurrentGrid.PostedValues) {
        const Integer i = pickList.Count();
        pickList.AddObjectValue(line, dataType == ptListSet ? plat::NativeInt{1} << i : i);
      }
    }
    posted.Put("InitialValue", static_cast<Integer>(qrv::SetParamObjectText(info, posted.Text(at), nullptr)));
  }
}

// Called once the record manager has stored a posted row and let go of the
// table: a posted value list is written now, and the row's texts are worked
// out for the answer that shows the row again.
void TpmParams::GridRecordStored(qrv::TClientContext* context, Integer key) {
  using namespace param_grid;
  TParamRecord param;
  if (CurrentGrid.Owner != this || !FindParam(key, param)) return;
  if (CurrentGrid.PostedValues) {
    SetParamValues(key, *CurrentGrid.PostedValues, context);
    CurrentGrid.PostedValues.reset();
  }
  PrepareGridTexts(context, {key});
}

void TpmParams::AssignParamFieldTexts() {
  using namespace param_grid;
  AddCalculatedField(FssParamSet, "Events", plat::ftString)->SetFieldSize(64);
  AddCalculatedField(FssParamSet, "Module", plat::ftString)->SetFieldSize(128);
  AddCalculatedField(FssParamSet, "ParamValues", plat::ftMemo);
  FssParamSet->SetOptions(FssParamSet->Options() | qrv::DmoBit(qrv::dmoUseCalcFields));
  FssParamSet->OnCalcFields = [](qrv::TDataManager* dm, void* rec, qrv::TSessionContext*) {
    dm->FindField("Events")->SetAsString(rec, EventsText(dm, rec));
  };
  AssignColourTexts(FssParamSet->GetField(pfTextColor));
  AssignColourTexts(FssParamSet->GetField(pfNameColor));
  AssignPreparedText(this, FssParamSet->FindField("Module"), &TGridTexts::Module, &TGridTexts::Module);
  AssignPreparedText(this, FssParamSet->FindField("ParamValues"), &TGridTexts::Values, &TGridTexts::Values);
  AssignPreparedText(this, FssParamSet->GetField(pfCLSIDRef), &TGridTexts::Reference, &TGridTexts::Reference);
  AssignPreparedText(this, FssParamSet->GetField(pfFlags), &TGridTexts::Flags, &TGridTexts::Flags);
  AssignPreparedText(this, FssParamSet->GetField(pfInitialValue), &TGridTexts::Initial, &TGridTexts::InitialEdit);
  for (const Integer field : {pfCLSIDRef, pfFlags, pfInitialValue}) AssignResolvedNumber(FssParamSet->GetField(field));
  FrmMain->OnCheckRequest = [this](qrv::TClientContext* context, Integer, qrv::TDataManager*, qrv::TXMLNodes* tree) {
    CheckGridRequest(context, tree);
  };
  FrmMain->OnRecordChanged = [this](qrv::TClientContext* context, Integer, qrv::TDataManager*, Integer key,
                                    Integer status) {
    if (status == param_grid::StatusInserted || status == param_grid::StatusChanged) GridRecordStored(context, key);
  };
}

}  // namespace config
