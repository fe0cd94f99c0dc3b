#include "uCPUStaticSet.h"

#include "Collation.h"
#include "DataMan.h"
#include "ModuleLoader.h"
#include "RegistryInf.h"
#include "PrjDataMan.h"
#include "Sectors.h"
#include "StaticFields.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "XMLRequest.h"
#include "uScriptFields.h"

#include <algorithm>

namespace ablrunner {

namespace {

std::atomic<Integer> GLiveSets{0};

constexpr const char* GridStateVersion = "50.8";
constexpr const char* GroupedGridOptions = "25168735";
constexpr const char* PlainGridOptions = "16780127";
constexpr char GridMark = '\x95';
// Characters to pixels for narrow columns, and the widest column.
constexpr Integer PixelsPerChar = 9;
constexpr Integer WideColumn = 100;
constexpr Integer MaxColumnWidth = 480;

bool IsFloatOrTime(const plat::TField* field) {
  switch (field->DataType()) {
    case plat::ftFloat:
    case plat::ftCurrency:
    case plat::ftBCD:
    case plat::ftDate:
    case plat::ftTime:
    case plat::ftDateTime: return true;
    default: return false;
  }
}

bool IsLogical(const plat::TField* field) { return dynamic_cast<const plat::TBooleanField*>(field) != nullptr; }

TABLObjectRef* ObjectRefOf(plat::TField* field) { return dynamic_cast<TABLObjectRef*>(field); }

Integer ColumnWidth(Integer displayWidth) {
  return displayWidth <= WideColumn ? std::min(displayWidth * PixelsPerChar, MaxColumnWidth)
                                    : std::min(displayWidth, MaxColumnWidth);
}

// The line of a sorted column in the grid's state.
AnsiString SortedColumnState(bool visible, bool down) {
  AnsiString value = "_";
  value += GridMark;
  value += visible ? "1" : "0";
  value += GridMark;
  value += "_";
  value += GridMark;
  for (int i = 0; i < 3; ++i) (value += "0") += GridMark;
  value += down ? "2" : "1";
  value += GridMark;
  value += "0";
  return value;
}

}  // namespace

// ---- TCPUStaticSet

TCPUStaticSet::TCPUStaticSet(plat::TComponent* owner) : TImageStaticSet(owner) { ++GLiveSets; }

TCPUStaticSet::~TCPUStaticSet() { --GLiveSets; }

Integer TCPUStaticSet::LiveCount() { return GLiveSets.load(); }

void TCPUFieldInfo::SetField(plat::TField* value) {
  if (Field == value) return;
  if (Field) Field->RemoveFreeNotification(this);
  Field = value;
  if (Field) Field->FreeNotification(this);
}

void TCPUFieldInfo::Notification(plat::TComponent* component, plat::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == plat::opRemove && component == Field) Field = nullptr;
}

bool TCPUStaticSet::CheckFieldInfo(const AnsiString& fieldName, PCPUFieldInfo& info, bool create) {
  for (const auto& record : FFieldInfo)
    if (plat::AnsiSameText(record->FieldName, fieldName)) {
      info = record.get();
      return true;
    }
  info = nullptr;
  if (!create) return false;
  auto made = std::make_unique<TCPUFieldInfo>();
  made->FieldName = fieldName;
  made->Options = ColumnSortFilterBits | (HasOption(qrv::sdoAllowGroups) ? ColumnGroupBit : 0);
  info = made.get();
  FFieldInfo.push_back(std::move(made));
  return true;
}

void TCPUStaticSet::SetCompareFlags(Integer flags, bool value) {
  FCompareFlags = value ? FCompareFlags | flags : FCompareFlags & ~flags;
  InstallCompareHook();
}

Integer TCPUStaticSet::GetEvent(Integer index) const {
  return index >= 0 && index < static_cast<Integer>(FEvents.size()) ? FEvents[static_cast<size_t>(index)] : 0;
}

void TCPUStaticSet::SetEvent(Integer index, Integer value) {
  if (index >= 0 && index < static_cast<Integer>(FEvents.size())) FEvents[static_cast<size_t>(index)] = value;
}

void TCPUStaticSet::DoBeforeOpen() {
  TImageStaticSet::DoBeforeOpen();
  InstallCompareHook();
}

void TCPUStaticSet::InstallCompareHook() {
  FSectorFields.clear();
  bool needed = FCompareFlags != 0;
  for (Integer i = 0; !needed && i < FieldCount(); ++i)
    needed = dynamic_cast<TStringNumberField*>(Fields()->Fields(i)) != nullptr;
  FHookInstalled = needed;
  if (!needed) return SetOnCompareSectors(nullptr);
  SetOnCompareSectors([this](qrv::TStaticSet*, qrv::TSector* sector, const void* rec1, const void* rec2,
                             Integer& result) { return CompareSectors(sector, rec1, rec2, result); });
}

bool TCPUStaticSet::CompareSectors(qrv::TSector* sector, const void* rec1, const void* rec2, Integer& result) {
  if (FSectorFields.empty())
    for (Integer i = 0; i < FieldCount(); ++i)
      if (plat::TField* field = Fields()->Fields(i)) FSectorFields.emplace_back(FieldSector(field), field);
  const auto found = std::find_if(FSectorFields.begin(), FSectorFields.end(),
                                  [sector](const auto& entry) { return entry.first == sector; });
  if (found == FSectorFields.end()) return false;
  plat::TField* field = found->second;
  if (CompareObjects()) {
    if (auto* ref = dynamic_cast<TABLObj32Field*>(field)) {
      result = ref->CompareValues(sector->GetBufInteger(rec1), sector->GetBufInteger(rec2));
      return true;
    }
    if (auto* ref = dynamic_cast<TABLObj64Field*>(field)) {
      result = ref->CompareValues(sector->GetBufInt64(rec1), sector->GetBufInt64(rec2));
      return true;
    }
  }
  if (dynamic_cast<TStringNumberField*>(field)) {
    result = qrv::AnsiNaturalCompareText(sector->GetBufString(rec1), sector->GetBufString(rec2));
    return true;
  }
  if (CompareStrings() && dynamic_cast<plat::TStringField*>(field)) {
    result = plat::AnsiCompareStr(sector->GetBufString(rec1), sector->GetBufString(rec2));
    return true;
  }
  return false;
}

AnsiString TCPUStaticSet::GridState() const {
  qrv::TAnsiStrings lines;
  lines.SetText(FGridState);
  const bool grouped = !GroupFieldNames().empty();
  const std::pair<const char*, AnsiString> defaults[] = {
      {"StateVersion", GridStateVersion}, {"GroupFields", GroupFieldNames()}, {"IndexFields", IndexFieldNames()},
      {"IndicatorSize", "35"},            {"TitleSize", "20"},                {"ColumnOffset", "0"},
      {"ShowHint", "1"},                  {"Options", grouped ? GroupedGridOptions : PlainGridOptions},
      {"SelectedColumn", "1"},            {"ViewMode", "0"},                  {"PermSels", "0"}};
  for (const auto& [name, value] : defaults)
    if (lines.Values(name).empty()) lines.SetValue(name, value);
  lines.SetValue("ColumnCount", std::to_string(FieldCount()));
  const AnsiString indexNames = IndexFieldNames();
  for (const qrv::TFieldNameSpec& spec : qrv::ParseFieldNames(indexNames)) {
    const plat::TField* field = FindField(spec.Name);
    if (!field || indexNames.find(spec.Name) == AnsiString::npos) continue;
    const AnsiString name = spec.Name + "_0";
    if (lines.Values(name).empty()) lines.SetValue(name, SortedColumnState(field->Visible(), spec.Down));
  }
  return lines.Text();
}

void TCPUStaticSet::PackColumnsNode(qrv::IXMLNodes* node) {
  if (!node) return;
  const plat::TOwned<qrv::TColumnWrapper> columns(plat::Construct<qrv::TColumnWrapper>());
  for (Integer i = 0; i < FieldCount(); ++i) {
    plat::TField* field = Fields()->Fields(i);
    qrv::TTableColumn* column = columns->Columns()->AddColumn();
    column->SetFieldName(field->FieldName());
    column->SetCaption(field->DisplayLabel());
    column->SetWidth(ColumnWidth(field->DisplayWidth()));
    if (TABLObjectRef* ref = ObjectRefOf(field)) {
      column->SetDataType(ref->ParamObjType());
      column->SetIdentifier(qrv::GetModuleIdentByStrCLSID(ref->Identifier()));
      if (ref->HasValues()) column->SetPickList(ref->PickList());
      qrv::TParamObjectInfo info;
      ref->CheckParamObjectInfo(info);
      column->SetEditStyle(qrv::IntToEditStyles(qrv::EditStyleFromObjOptions(qrv::GetParamObjectOptions(info))));
    } else if (IsLogical(field)) {
      column->SetEditStyle(qrv::TParamEditStyles{qrv::TParamEditStyle::pesCheckBox});
    }
    PCPUFieldInfo info = nullptr;
    if (CheckFieldInfo(field->FieldName(), info, false)) column->SetEditStyle(qrv::IntToEditStyles(info->EditStyle));
    qrv::TTableColumnOptions options{qrv::TTableColumnOption::tcoSortable};
    if (!field->Visible()) options.Include(qrv::TTableColumnOption::tcoHidden);
    if (!plat::AnsiSameText(field->FieldName(), "ID") && !IsFloatOrTime(field)) {
      options.Include(qrv::TTableColumnOption::tcoFilterable);
      if (HasOption(qrv::sdoAllowGroups)) options.Include(qrv::TTableColumnOption::tcoCanGroup);
    }
    column->SetOptions(options);
  }
  columns->PackColumns(node);
}

AnsiString TCPUStaticSet::GetAsJSONString(const AnsiString& nodeName) {
  qrv::TXMLNodes tree(nodeName);
  qrv::TXMLNodes* columns = tree.NodeByName("Columns", true);
  PackColumnsNode(qrv::NodeInterface(columns).Get());
  columns->SetValue("JSONType", AnsiString());
  qrv::TXMLNodes* values = tree.NodeByName("Values", true);
  values->SetValue("Command", "GetRecords");
  values->SetValue("Count", std::to_string(RecordCount()));
  HandleRequest(values);
  values->SetValue("Command", AnsiString());
  values->SetValue("Count", AnsiString());
  return tree.GetJSONString(0);
}

// ---- TContextQueryManager

TContextQueryManager::TContextQueryManager(plat::TComponent* owner) : TQueryManager(owner) {}

TContextQueryManager::~TContextQueryManager() = default;

qrv::TStaticSet* TContextQueryManager::OpenSelfQuery(const AnsiString& sql) {
  FStaticSet.reset();
  plat::TOwned<qrv::TStaticSet> set(plat::Construct<qrv::TStaticSet>());
  set->SetQueryManager(this);
  set->SetSQL(qrv::swPumpData, 0, sql);
  set->Open();
  FStaticSet = std::move(set);
  return FStaticSet.get();
}

}  // namespace ablrunner
