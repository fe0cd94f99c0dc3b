/*
 * Builds the parameters module's storage and connects the module to its framework. The constructor
 * first makes two query managers, one for the configuration tables and one for the data database,
 * because each table is given its manager when it is made. The tables are described in code by
 * field lists, sort orders and SQL texts, and the grid, command, script and object-name hooks are
 * attached after them. Commands and script calls then arrive through these hooks and go on to the
 * module's methods. The services of other modules are bound on request, so callers must be ready
 * for an empty pointer.
 */
#include "mParams.h"

#include "uConfigTables.h"

#include "DataList.h"
#include "DataMan.h"
#include "QueryMan.h"
#include "RecordManager.h"

namespace config {

const char* const SettingsSetName = "_Параметры";

// Positions must match TParamField: index 10 is pfParamMapID, the field "ParamMapID" and the
// caption "Набор". A new field needs the same place in the enum and in both arrays. A surplus name
// does not compile, but a missing one compiles and leaves a null pointer at the end.
const char* const ParamFieldNames[ParamFieldCount] = {
    "ID",         "Name",       "ShortName",     "DataType",    "CLSIDRef",     "EditStyle",  "Deep",
    "InitialValue", "Invisible", "Width",        "ParamMapID",  "Flags",        "OnEdit",     "OnChange",
    "OnGetText",  "OnDropDown", "ParentID",      "Alignment",   "MultiCheckSet", "EditMask",  "TextStyle",
    "TextColor",  "NameStyle",  "NameColor",     "NameAjust",   "OrderNo",      "OnCloseUpList", "ObjNameFlag",
    "OnInitialize", "FieldName", "FieldType",    "FieldSize"};

const char* const ParamFieldCaptions[ParamFieldCount] = {
    "Ключ",          "Наименование", "Идентификатор",   "Тип",              "Модуль",
    "Стиль",         "Уровень",      "ПоУмолчанию",     "Атрибуты",         "Ширина",
    "Набор",         "Опции",        "Редактирование",  "Изменение",        "ПолучениеТекста",
    "ЗаполнениеСписка", "Родитель",  "Выравнивание",    "Состояния",        "Маска",
    "СтильТекста",   "ЦветТекста",   "СтильЗаголовка",  "ЦветЗаголовка",    "ВыравниваниеЗаголовка",
    "Номер",         "ВыборИзСписка", "ТипОтображения", "Инициализация",    "ИмяПоля",
    "ТипПоля",       "РазмерПоля"};

namespace params_module {

using namespace plat;

// The system store of texts (the data database's strings).
const plat::TGUID CLSID_SystemStrings = "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}"_guid;

// Fresh databases get their tables from the data managers' descriptions.
const qrv::TDataManagerOptions CheckedTable = qrv::DmoBit(qrv::dmoCheckStructure);

std::initializer_list<const char*> SharedColumns() {
  static const std::initializer_list<const char*> columns = {"ID",    "GroupKey", "NameID",
                                                              "ObjID", "UsedDate", "OrdinalValue"};
  return columns;
}

// Makes one of the two tables with this structure; the query manager passed in decides which
// database it works on. The sort order ends with UsedDate, so the dated rows of one value lie next
// to each other.
qrv::TDataManager* NewSharedTable(TComponent* owner, qrv::TQueryManager* query, const AnsiString& name) {
  qrv::TDataManager* dm = NewTable(owner, query, "SharedParams",
                                   {{"ID", ftAutoInc, 0},
                                    {"GroupKey", ftInteger, 0},
                                    {"NameID", ftInteger, 0},
                                    {"ObjID", ftInteger, 0},
                                    {"UsedDate", ftInteger, 0},
                                    {"OrdinalValue", ftInteger, 0}},
                                   "GroupKey;ObjID;NameID;UsedDate",
                                   TableScript("SharedParams", {"ID", "GroupKey", "NameID", "ObjID", "UsedDate",
                                                                "OrdinalValue"}));
  dm->Indices()->Add("ix_SharedParams_GroupKey", "GroupKey");
  // Both shared tables have the same owner and the same table name, so the caller's name is what
  // tells them apart.
  dm->SetName(name);
  dm->SetOptions(CheckedTable);
  return dm;
}

// A row here is a single parameter, not a set: the sets are rows of ParamMaps, and ParamMapID
// names the set a parameter belongs to. Fields and SQL come from the same name array, so they
// cannot drift apart.
qrv::TDataManager* NewParamSetTable(TComponent* owner, qrv::TQueryManager* query) {
  auto* dm = plat::Construct<qrv::TDataManager>(owner);
  dm->SetName("ssParamSet");
  dm->SetTableName("ParamSet");
  dm->SetKeyFieldNames("ID");
  dm->SetQueryManager(query);
  for (Integer i = 0; i < ParamFieldCount; ++i) {
    auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
    field->SetFieldName(ParamFieldNames[i]);
    field->SetDisplayLabel(ParamFieldCaptions[i]);
    // Two fields hold text, with sizes 128 and 32; the rest are integers, even those whose names
    // suggest text, such as OnEdit or EditMask.
    const bool text = i == pfName || i == pfShortName;
    field->SetFieldType(i == pfID ? ftAutoInc : text ? ftString : ftInteger);
    field->SetFieldSize(i == pfName ? 128 : i == pfShortName ? 32 : 0);
  }
  // Keeps the parameters of one set together and in their order within it.
  dm->SetIndexFieldNames("ParamMapID;OrderNo");
  // ParentID is read with the table and never written.
  std::vector<const char*> written;
  for (Integer i = 0; i < ParamFieldCount; ++i)
    if (i != pfParentID) written.push_back(ParamFieldNames[i]);
  // After ID and Name the three texts are "ID, Name", "~ID, ~Name" and "Name = ~Name". The key is
  // left out of the update list, so that list is still empty at the second column; each text
  // therefore tests itself for emptiness before adding a comma.
  AnsiString names, values, sets;
  for (const char* c : written) {
    names += AnsiString(names.empty() ? "" : ", ") + c;
    values += AnsiString(values.empty() ? "~" : ", ~") + c;
    if (AnsiString(c) != "ID") sets += AnsiString(sets.empty() ? "" : ", ") + c + " = ~" + c;
  }
  // Update and delete find their row by ID alone. Loading selects all columns, which is how
  // ParentID arrives although the other statements leave it out.
  dm->Script()->SetScriptText("[DeleteData]\r\n{delete from ParamSet where ID = ~ID}\r\n\r\n[InsertData]\r\n"
                              "{insert into ParamSet (" + names + ") values (" + values +
                              ")}\r\n\r\n[ModifyData]\r\n{update ParamSet set " + sets +
                              " where ID = ~ID}\r\n\r\n[PumpData]\r\n{select * from ParamSet}\r\n");
  // Names are held at their own length in memory rather than in fixed
  // slots of the declared size.
  dm->SetOptions(CheckedTable | qrv::DmoBit(qrv::dmoUseVarCharFields));
  return dm;
}

}  // namespace params_module

TParamsContext::TParamsContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TClientContext(owner, session) {
  // Made once per context and refilled later, so a result from an earlier call in the session
  // changes with the next one.
  FDefaultParams = TpmParams::NewParamList();
}

// The context owns the list; a pointer taken from DefaultParams must not be used after this.
TParamsContext::~TParamsContext() { plat::Free(FDefaultParams); }

TpmParams::TpmParams(plat::TComponent* owner) : TElementImpl(owner) {
  using namespace plat;
  using namespace params_module;
  SetModuleID(53);
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(1);
  FqmData = plat::Construct<qrv::TQueryManager>(this);
  FqmData->SetName("qmData");
  FqmData->SetServerID(0);
  FssParamMaps = NewTable(this, FqmMain, "ParamMaps",
                          {{"ID", ftAutoInc, 0},
                           {"ParentID", ftInteger, 0},
                           {"Name", ftString, 64},
                           {"OrderNo", ftInteger, 0},
                           {"CfgID", ftInteger, 0}},
                          "ParentID;OrderNo;Name",
                          TableScript("ParamMaps", {"ID", "ParentID", "Name", "OrderNo", "CfgID"}));
  FssParamMaps->SetOptions(CheckedTable);
  FssParamSet = NewParamSetTable(this, FqmMain);
  FssParamSetup = NewTable(this, FqmMain, "ParamSetup",
                           {{"ID", ftAutoInc, 0}, {"ParamMap", ftInteger, 0}, {"NameID", ftInteger, 0},
                            {"ObjRef", ftInteger, 0}},
                           "NameID;ParamMap", TableScript("ParamSetup", {"ID", "ParamMap", "NameID", "ObjRef"}));
  FssParamSetup->SetOptions(CheckedTable);
  // StrVal is the identifier of a text, not the text itself. Sorting by ID within ParamSetID gives
  // a value list its order.
  FssParamValues = NewTable(this, FqmMain, "ParamValues",
                            {{"ID", ftAutoInc, 0}, {"ParamSetID", ftInteger, 0}, {"StrVal", ftInteger, 0}},
                            "ParamSetID;ID", TableScript("ParamValues", {"ID", "ParamSetID", "StrVal"}));
  FssParamValues->SetOptions(CheckedTable);
  FssConfigParams = NewSharedTable(this, FqmMain, "ssConfigParams");
  FssSharedParams = NewSharedTable(this, FqmData, "ssSharedParams");
  SetupRecordManager();
  AssignParamFieldTexts();
  // The hooks capture this, so they may be called only while the module exists.
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  OnMapConstant = [this](plat::TObject*, const qrv::TAddConstProc& addConst) { MapScriptConstants(addConst); };
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    MapScriptNames(mapType, mapIdent, params, prm);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* processor, Integer index, plat::Word objType, plat::Word) {
    ScriptResult(processor, index, objType);
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* processor, Integer index, plat::Word objType, plat::Word) {
    ScriptSetResult(processor, index, objType);
  };
  OnGetObjectName = [this](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) -> AnsiString {
    // A parameter key that is not found gives an empty name at once and is not tried as a set key.
    if (info.ObjType == otParam) {
      TParamRecord param;
      return FindParam(static_cast<Integer>(info.ObjID), param) ? param.Name : AnsiString();
    }
    TParamSetNode node;
    // The type is tested first, so the set table is searched for set objects only; other types and
    // missing sets get an empty name.
    if (info.ObjType == otParamSet && FindSet(static_cast<Integer>(info.ObjID), node)) return node.Name;
    return AnsiString();
  };
  OnSetObjectName = [this](TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt,
                           const AnsiString& text, qrv::IXMLNodes*) -> plat::NativeInt {
    // The text is taken as a set path and looked up without creating anything, so a mistyped name
    // adds no set. Types other than otParamSet, parameters included, answer -1.
    return objType == otParamSet ? FindParamSet(text, plat::WordFalse) : -1;
  };
}

TParamsContext* TpmParams::GetContext(qrv::IClientSession* session) {
  // Gives null without a session, and also when the base class returns a context of another class.
  return session ? dynamic_cast<TParamsContext*>(TProjectModule::GetContext(session)) : nullptr;
}

TComPtr<qrv::IConfigResource> TpmParams::ConfigStrings() {
  TComPtr<qrv::IConfigResource> strings;
  CheckInterface(strings);
  return strings;
}

// Bound by the class of the system store: the configuration store answers
// the same interface, so a binding by interface may find it instead.
TComPtr<qrv::IStringManager> TpmParams::DataStrings() {
  TComPtr<qrv::IStringManager> strings;
  TComPtr<qrv::IProjectModule> module;
  // Both the answer and the pointer are tested before use. If the store lacks the interface, the
  // result stays empty and the caller has to check it.
  if (CheckModule(params_module::CLSID_SystemStrings, module) && module)
    module->QueryInterface(qrv::IStringManager::IID, strings.PPV());
  return strings;
}

// Bound anew at each call and not kept in a field; the returned pointer holds its own reference.
TComPtr<qrv::IConfigurator> TpmParams::Configurator() {
  TComPtr<qrv::IConfigurator> configurator;
  CheckInterface(configurator);
  return configurator;
}

}  // namespace config
