#include "PrjDataMan.h"

#include "Collation.h"
#include "CompactFloat.h"
#include "ConfigX.h"
#include "FieldKinds.h"
#include "ParamExchanger.h"
#include "PrjQueryMan.h"
#include "Relation.h"
#include "UText.h"
#include "Variant.h"

#include <algorithm>

namespace qrv {

void SetUpModuleTable(TDataManager* dataMan, TQueryManager* queryMan, const AnsiString& name, const AnsiString& table,
                      const AnsiString& order, const AnsiString& identifier, TDataManagerOptions options) {
  dataMan->SetName(name);
  dataMan->SetTableName(table);
  dataMan->SetKeyFieldNames("ID");
  dataMan->SetIndexFieldNames(order);
  dataMan->SetQueryManager(queryMan);
  dataMan->SetOptions(options);
  dataMan->SetIdentifier(identifier);
}

TDataManager* NewModuleTable(plat::TComponent* owner, TQueryManager* queryMan, const AnsiString& name,
                             const AnsiString& table, const AnsiString& order, const AnsiString& identifier) {
  auto* dataMan = plat::Construct<TDataManager>(owner);
  SetUpModuleTable(dataMan, queryMan, name, table, order, identifier, dataMan->Options());
  return dataMan;
}

AnsiString KeyedTableScript(const AnsiString& table, std::initializer_list<const char*> columns,
                            const AnsiString& refresh) {
  AnsiString names = "ID", values = "~ID", sets;
  size_t left = columns.size();
  for (const char* column : columns) {
    names += AnsiString(", ") + column;
    values += AnsiString(", ~") + column;
    sets += AnsiString("  ") + column + " = ~" + column + (--left ? ",\r\n" : "\r\n");
  }
  AnsiString script = "[DeleteData]\r\n{delete from " + table + " where ID = ~ID}\r\n\r\n" +
                      "[InsertData]\r\n{insert into " + table + "\r\n  (" + names + ")\r\n  values\r\n  (" + values +
                      ")}\r\n\r\n" + "[ModifyData]\r\n{update " + table + " set\r\n" + sets +
                      "where\r\n  ID = ~ID}\r\n\r\n" + "[PumpData]\r\n{select * from " + table + "}\r\n\r\n";
  if (!refresh.empty()) script += "[RefreshData]\r\n{" + refresh + "}\r\n\r\n";
  return script;
}

void AddQueryClient(TPrjQueryManager* queryMan, TDataManager* dataMan, Integer clientID,
                    const AnsiString& requiredFields) {
  auto* item = static_cast<TClientListItem*>(queryMan->ClientList()->Add());
  item->SetDataManager(dataMan);
  item->SetClientID(clientID);
  item->SetRequiredFields(requiredFields);
}

namespace {

// Names under which a parameter set binds its programs to a data manager.
constexpr const char* CalculateSetup = "Расчет";
constexpr const char* ModifySetup = "Изменение";
constexpr const char* CheckingSetup = "Проверка";

// Field kinds of a script value.
constexpr NativeInt tagInteger = 1;
constexpr NativeInt tagFloat = 2;
constexpr NativeInt tagText = 3;

Integer MultiStatesToInt(const TParamMultiStates& states) {
  Integer result = 0;
  for (Integer i = 0; i <= static_cast<Integer>(TParamMultiState::pmsReject); ++i)
    if (states.Contains(static_cast<TParamMultiState>(i))) result |= 1 << i;
  return result;
}

// The options as bits of the parameter-set query (the enum's order).
Integer CheckParamOptionBits(const TCheckParamOptions& options) {
  Integer result = 0;
  for (Integer i = 0; i <= static_cast<Integer>(TCheckParamOption::cpoIgnoreHiddenParams); ++i)
    if (options.Contains(static_cast<TCheckParamOption>(i))) result |= 1 << i;
  return result;
}

}  // namespace

// ---- TDataSetAdapter -----------------------------------------------------------

TDataSetAdapter::TDataSetAdapter(TSessionContext* context, TDataManager* dataMan, void* buffer)
    : FContext(context), FDataMan(dataMan), FBuffer(buffer) {
  Integer count = FDataMan->FieldCount();
  FFields.reserve(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i)
    FFields.push_back(std::make_unique<TFieldAdapter>(FContext, FDataMan->GetField(i), FBuffer));
}

TDataSetAdapter::~TDataSetAdapter() = default;

TComPtr<IFieldHandler> TDataSetAdapter::Get_Field(Integer index) {
  if (index < 0 || index >= static_cast<Integer>(FFields.size())) return {};
  return TComPtr<IFieldHandler>(FFields[static_cast<size_t>(index)].get());
}

TComPtr<IFieldHandler> TDataSetAdapter::FieldByName(const AnsiString& name, WordBool raiseIfMissing) {
  for (const auto& adapter : FFields)
    if (plat::AnsiSameText(adapter->Field()->DisplayLabel(), name)) return TComPtr<IFieldHandler>(adapter.get());
  if (raiseIfMissing) throw plat::Exception(plat::Format("Поле с именем %s не найдено", {name}));
  return {};
}

TComPtr<IRelation> TDataSetAdapter::Get_Relation() {
  TComPtr<IRelation> relation;
  if (TRelation* r = FDataMan->Relation()) r->GetInterface(IRelation::IID, relation.PPV());
  return relation;
}

// ---- TPrjDataManager -----------------------------------------------------------

TPrjDataManager::TPrjDataManager(plat::TComponent* owner) : TDataManager(owner) {}

TPrjDataManager::~TPrjDataManager() = default;

bool TPrjDataManager::CheckProject(TComPtr<IProjectManager>& project) const {
  TComPtr<IProjectModule> module;
  if (!Owner() || !Owner()->GetInterface(IProjectModule::IID, module.PPV()) || !module) return false;
  project = module->Get_Project();
  return static_cast<bool>(project);
}

bool TPrjDataManager::CheckInterface(const TGUID& iid, void** obj) const {
  *obj = nullptr;
  TComPtr<IProjectManager> project;
  return CheckProject(project) && project->CheckInterface(iid, obj) != 0 && *obj;
}

void TPrjDataManager::ResetParamSettings() {
  if (FParamSetID != 0) return;
  FParamFields.reset();
  if (FParamSetPath.empty()) return;
  TComPtr<IParamSettings> settings;
  TComPtr<IProjectManager> project;
  if (!CheckInterface(IParamSettings::IID, settings.PPV()) || !CheckProject(project)) return;
  FParamSetID = settings->FindParamSet(FParamSetPath, 0);
  if (FParamSetID == 0) return;
  ResetParamFields(project.Get(), this, FParamSetID, [this](TDataField* field) { CheckParamField(field); },
                   CheckParamOptionBits(FCheckParamOptions));
  FCalculateProgID = settings->GetSetupValue(FParamSetID, CalculateSetup);
  FModifyProgID = settings->GetSetupValue(FParamSetID, ModifySetup);
  FCheckingProgID = settings->GetSetupValue(FParamSetID, CheckingSetup);
}

void TPrjDataManager::CheckParamField(TDataField* field) {
  if (!FParamFields) FParamFields = std::make_unique<std::vector<TDataField*>>();
  FParamFields->push_back(field);
  if (OnCheckParamField) OnCheckParamField(this, field);
}

bool TPrjDataManager::IsParamField(TDataField* field) const {
  return FParamFields && std::find(FParamFields->begin(), FParamFields->end(), field) != FParamFields->end();
}

void TPrjDataManager::CreateSectors() {
  ResetParamSettings();
  TDataManager::CreateSectors();
}

bool TPrjDataManager::CanCalcFields() const { return TDataManager::CanCalcFields() || FCalculateProgID != 0; }

void TPrjDataManager::CalculateRecord(void* recBuf, TSessionContext* context) {
  TDataManager::CalculateRecord(recBuf, context);
  CheckABLProgram(FCalculateProgID, 0, recBuf, context);
}

void TPrjDataManager::RecordChanged(void* recBuf, Integer status, TSessionContext* context) {
  CheckABLProgram(FModifyProgID, status, recBuf, context);
  TDataManager::RecordChanged(recBuf, status, context);
}

void TPrjDataManager::CheckABLProgram(Integer progID, Integer param, void* buffer, TSessionContext* context) {
  if (progID == 0 || !context || !context->Session()) return;
  TComPtr<IABLMachine> machine;
  if (!context->Session()->CheckInterface(IABLMachine::IID, machine.PPV()) || !machine) return;
  TDataSetAdapter adapter(context, this, buffer);
  // The adapter travels as an interface: the machine lets the program hold
  // it for its run and no longer.
  plat::TVariant params = plat::VarArrayOf(
      {plat::TVariant(static_cast<plat::IInterface*>(static_cast<IDataSetHandler*>(&adapter))),
       plat::TVariant(static_cast<Integer>(param))});
  plat::TVariant result;
  machine->ExecProgram(result, context->Session(), progID, params);
}

namespace {

// A parameter-object field holds the identifier of its value: a script sees
// that identifier, or the number or text it stands for.
void GetParamObjectResult(IProcessor* processor, TParamObjectField* field, void* buffer,
                           TSessionContext* context) {
  const Integer id = field->GetAsInteger(buffer);
  switch (field->Tag()) {
    case tagInteger: processor->SetIntResult(id); break;
    case tagFloat: processor->SetFltResult(field->FloatFromID(id, nullptr, -1, 0)); break;
    case tagText: processor->GetStrResult()->Assign(field->GetText(buffer, context)); break;
    default: processor->SetPtrResult(reinterpret_cast<Pointer>(static_cast<NativeInt>(id))); break;
  }
}

// The inverse: a number or text becomes the identifier of a value; an object
// reference is the identifier itself (the field holds an integer, not a
// pointer).
void SetParamObjectResult(IProcessor* processor, TParamObjectField* field, void* buffer,
                           TSessionContext* context) {
  switch (field->Tag()) {
    case tagInteger: field->SetAsInteger(buffer, static_cast<Integer>(processor->GetIntResult())); break;
    case tagFloat: field->SetAsInteger(buffer, field->IDFromFloat(processor->GetFltResult(), context)); break;
    case tagText: field->SetText(buffer, context, processor->GetStrResult()->AsAnsiString()); break;
    default:
      field->SetAsInteger(buffer, static_cast<Integer>(reinterpret_cast<NativeInt>(processor->GetPtrResult())));
      break;
  }
}

}  // namespace

void TPrjDataManager::GetResult(IProcessor* processor, Integer index, void* buffer, TSessionContext* context) {
  if (index < 0 || index >= FieldCount()) return processor->ClearResult();
  TDataField* field = GetField(index);
  if (auto* param = dynamic_cast<TParamObjectField*>(field)) return GetParamObjectResult(processor, param, buffer, context);
  switch (field->Tag()) {
    case tagInteger: processor->SetIntResult(field->GetAsInteger(buffer)); break;
    case tagFloat: processor->SetFltResult(field->GetAsFloat(buffer)); break;
    case tagText: processor->GetStrResult()->Assign(field->GetText(buffer, context)); break;
    default: processor->SetPtrResult(field->GetAsPointer(buffer)); break;
  }
}

void TPrjDataManager::SetResult(IProcessor* processor, Integer index, void* buffer, TSessionContext* context) {
  if (index < 0 || index >= FieldCount()) return;
  TDataField* field = GetField(index);
  if (field->FieldKind() != 0) return;  // calculated and lookup fields are not stored
  if (auto* param = dynamic_cast<TParamObjectField*>(field)) return SetParamObjectResult(processor, param, buffer, context);
  switch (field->Tag()) {
    case tagInteger: field->SetAsInteger(buffer, static_cast<Integer>(processor->GetIntResult())); break;
    case tagFloat: field->SetAsFloat(buffer, processor->GetFltResult()); break;
    case tagText: field->SetAsAnsiStr(buffer, processor->GetStrResult()->AsAnsiString()); break;
    default: field->SetAsPointer(buffer, processor->GetPtrResult()); break;
  }
}

// ---- grid columns ------------------------------------------------------------------

Integer TableColumnOptionBits(const TTableColumnOptions& options) {
  static constexpr std::pair<TTableColumnOption, Integer> Bits[] = {
      {TTableColumnOption::tcoSortable, 0x400},     {TTableColumnOption::tcoFilterable, 0x800},
      {TTableColumnOption::tcoCanGroup, 0x8000},    {TTableColumnOption::tcoNotEditable, 0x20000},
      {TTableColumnOption::tcoReference, 0x40},     {TTableColumnOption::tcoMarked, 0x10},
      {TTableColumnOption::tcoFixed, 0x10000},      {TTableColumnOption::tcoHidden, 0x2000},
      {TTableColumnOption::tcoHistory, 0x4000},
  };
  Integer bits = 0;
  for (const auto& [option, bit] : Bits)
    if (options.Contains(option)) bits |= bit;
  return bits;
}

TTableColumn::~TTableColumn() = default;

const plat::TClassInfo& TTableColumn::ClassInfo() {
  static const plat::TClassInfo info("TTableColumn", &TElement::ClassInfo(), &plat::CreateInstanceOf<TTableColumn>);
  return info;
}

TAnsiStrings* TTableColumn::PickList() {
  if (!FPickList) FPickList = std::make_unique<TAnsiStrings>();
  return FPickList.get();
}

void TTableColumn::SetPickList(const TAnsiStrings* value) {
  if (!value) {
    if (FPickList) FPickList->Clear();
    return;
  }
  TAnsiStrings* list = PickList();
  list->Clear();
  for (Integer i = 0; i < value->Count(); ++i)
    list->AddObjectValue(value->Strings(i), reinterpret_cast<NativeInt>(value->Objects(i)));
}

TColumnWrapper::TColumnWrapper(plat::TComponent* owner)
    : TProjectComponent(owner), FColumns(std::make_unique<TTableColumns>(this)) {
  FColumns->SetPropName("Columns");
}

TColumnWrapper::~TColumnWrapper() = default;

void TColumnWrapper::SetName(const AnsiString& value) {
  AnsiString oldName = Name();
  TProjectComponent::SetName(value);
  if (oldName != value) FColumns->RenameElements(oldName, value);
}

TTableColumn* TColumnWrapper::FindColumn(const AnsiString& fieldName) const {
  for (Integer i = 0; i < FColumns->Count(); ++i) {
    TTableColumn* column = FColumns->GetColumn(i);
    if (plat::AnsiSameText(column->FieldName(), fieldName)) return column;
  }
  return nullptr;
}

void TColumnWrapper::PackColumn(TTableColumn* column, IXMLNodes* clmn) const {
  if (!column || !clmn) return;
  clmn->Set_IntVal("ID", column->Index() + 1);
  clmn->Set_Value("FieldName", column->FieldName());
  clmn->Set_Value("Name", column->Caption());
  clmn->Set_Value("ShortName", column->ShortName());
  clmn->Set_IntVal("Options", TableColumnOptionBits(column->Options()));
  clmn->Set_IntVal("EditStyle", EditStylesToInt(column->EditStyle()));
  clmn->Set_IntVal("MultiCheckSet", MultiStatesToInt(column->MultiCheckSet()));
  clmn->Set_IntVal("Level", column->Level());
  clmn->Set_IntVal("Alignment", IntFromAlignment(column->Alignment()));
  clmn->Set_IntVal("Width", column->Width());
  clmn->Set_Value("Module", column->Identifier());
  if (column->DataType() != -1) clmn->Set_IntVal("DataType", column->DataType());
  if (!column->HasPickList()) return;
  TComPtr<IXMLNodes> values = clmn->ItemByName("Values", -1);
  TComPtr<IAnsiStrings> list;
  if (!values || !values->GetParamList(list) || !list) return;
  TAnsiStrings* pick = column->PickList();
  for (Integer i = 0; i < pick->Count(); ++i)
    list->AddObjRef(pick->Strings(i), reinterpret_cast<NativeInt>(pick->Objects(i)));
}

void TColumnWrapper::PackColumns(IXMLNodes* items) const {
  if (!items) return;
  for (Integer i = 0; i < FColumns->Count(); ++i) PackColumn(FColumns->GetColumn(i), items->CreateItem("item").Get());
  items->Set_Value("JSONType", "ParamColumns");
  items->Set_IsGroup(-1);
}

}  // namespace qrv
