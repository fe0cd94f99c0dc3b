// The module frame: its tables and their columns, the settings read when
// the module is bound, the category tree built when its data opens, the
// names IOrganizations gives and the import of update packages.
#include "mOrgs.h"

#include "AddressX.h"
#include "CfgRegistry.h"
#include "CodeBookX.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "ParamsX.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "ServerX.h"
#include "StrUtils.h"
#include "StringsX.h"
#include "XMLTree.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"

#include <algorithm>
#include <limits>

namespace orgs {

using qrv::TDataField;
using qrv::TDataManager;

const char* const SOrgHasAccounts = "Организация имеет расчетные счета, необходимо удалить сначала их";
const char* const SOrgInUse = "Организация используется в других модулях";
const char* const SAccountInUse = "Расчетный счет используется в других модулях";
const char* const SNoCreateRights = "Недостаточно прав для создания объекта";
const char* const SNoDeleteRights = "Недостаточно прав для удаления объекта";
// ToggleOrganizationLock asks this when the external key is above 0. A key of -1 is the plain lock
// and is cleared without a question.
const char* const SClearExternalKey =
    "Организация заблокирована ссылкой на внешний ключ, вы действительно уверены что хотите очистить его?";

// Narrows a native value to a key. One that does not fit becomes 0, which the callers here treat
// as no key; a bare cast could wrap it onto the key of another record, as 4294967297 becomes 1 in
// 32 bits.
Integer KeyOf(plat::NativeInt value) {
  return value >= std::numeric_limits<Integer>::min() && value <= std::numeric_limits<Integer>::max()
             ? static_cast<Integer>(value)
             : 0;
}

// The three fixed kinds and the class range count as organisations, both ends of the range
// included. CategoryObjType can yield types of either sort.
bool IsOrganizationType(Integer objType) {
  return objType == otOrganization || objType == otBank || objType == otChildOrg ||
         (objType >= otClassFirst && objType <= otClassLast);
}

namespace {

constexpr const char* AddressModuleGUID = "{507C5DA0-EBEA-11D5-900D-000021E6A31F}";
constexpr const char* CodeBookModuleGUID = "{CE060203-147F-11D5-98B1-000021E6A31F}";
constexpr const char* PersonsModuleGUID = "{8B3130A0-5E48-11D4-91A4-000021670179}";
// Class categories of the parameter set go this many levels below its root.
constexpr Integer MaxCategoryDepth = 16;

// How a column is kept.
enum TColumnKind { ckKey, ckInteger, ckSmallInt, ckText, ckBool, ckBlob, ckRef, ckDate, ckList, ckNotes, ckCalc };

// One row describes a column for both NewField, which makes the field, and TableScript, which
// writes the statements. Size 0 keeps the field's own size, an empty Label sets none, and Module
// is read for ckRef alone. Label must not be null, since NewField looks at its first character.
struct TColumn {
  const char* Name;
  const char* Label;
  TColumnKind Kind;
  Integer Size;     // texts
  Integer ObjType;  // references
  const char* Module;
};

constexpr const char* OwnModule = "{9AD86284-480E-11D4-A4C7-0000E8D9CBDB}";

// A row's position is its index in FOrgFields, so the rows must stand in the order of the of...
// constants. The array has a fixed size: a row left out at the end would compile as an empty one
// with null names.
constexpr TColumn OrgColumns[ofCount] = {
    {"ID", "Ключ", ckKey, 0, 0, nullptr},
    {"INN", "ИНН", ckText, 12, 0, nullptr},
    {"KPP", "КПП", ckText, 20, 0, nullptr},
    {"Name", "Наименование", ckText, 255, 0, nullptr},
    {"BIK", "БИК", ckText, 20, 0, nullptr},
    {"COR", "КорСчет", ckText, 20, 0, nullptr},
    {"IsBank", "ЯвляетсяБанком", ckBool, 0, 0, nullptr},
    {"SerialNumber", "РегистрационныйНомер", ckText, 64, 0, nullptr},
    {"RefCount", "", ckInteger, 0, 0, nullptr},
    {"FullName", "ПолноеНаименование", ckBlob, 0, 0, nullptr},
    {"ParentID", "Распорядитель", ckRef, 0, otOrganization, OwnModule},
    {"ExternalKey", "ВнешнийКлюч", ckInteger, 0, 0, nullptr},
    {"Status", "", ckInteger, 0, 0, nullptr},
    {"ClassType", "Тип", ckRef, 0, otOrgType, CodeBookModuleGUID},
    {"ShortName", "КраткоеНаименование", ckText, 8, 0, nullptr},
    {"Address", "Адрес", ckRef, 0, otAddress, AddressModuleGUID},
    {"LogoType", "Логотип", ckInteger, 0, 0, nullptr},
    {"DelMarks", "", ckList, 0, 0, nullptr},
    {"GroupID", "", ckInteger, 0, 0, nullptr},
    {"CloseDate", "ДатаЗакрытия", ckDate, 0, 0, nullptr},
    {"City", "", ckCalc, 20, 0, nullptr},
};

// The order follows the ac... constants in the same way. FacialAcc has object type 0 here because
// its type is known only at run time; ReadSettings looks it up and puts it in the field's tag.
constexpr TColumn AccColumns[acCount] = {
    {"ID", "Ключ", ckKey, 0, 0, nullptr},
    {"Name", "Наименование", ckText, 20, 0, nullptr},
    {"OrgID", "Организация", ckRef, 0, otOrganization, OwnModule},
    {"BankID", "Банк", ckRef, 0, otBank, OwnModule},
    {"RefCount", "", ckInteger, 0, 0, nullptr},
    {"IsFacial", "Лицевой", ckBool, 0, 0, nullptr},
    {"Notes", "Расшифровка", ckNotes, 0, 0, nullptr},
    {"AccountID", "РасчетныйСчет", ckRef, 0, otAccount, OwnModule},
    {"MediaType", "ТипСредств", ckRef, 0, otFundKind, CodeBookModuleGUID},
    {"CloseDate", "ДатаЗакрытия", ckDate, 0, 0, nullptr},
    {"ExternalKey", "ВнешнийКлюч", ckInteger, 0, 0, nullptr},
    {"Priority", "Приоритет", ckSmallInt, 0, 0, nullptr},
    {"FacialAcc", "ЛицевойСчет", ckRef, 0, 0, CodeBookModuleGUID},
    {"DelMarks", "", ckList, 0, 0, nullptr},
    {"OwnerID", "Владелец", ckRef, 0, otPerson, PersonsModuleGUID},
};

// Makes the field a column row asks for, not yet attached to a table; AddColumns does that. A
// calculated column is an ordinary string field that differs by the mark set at the end, and
// TableScript leaves it out by the same kind.
TDataField* NewField(const TColumn& column) {
  TDataField* field = nullptr;
  switch (column.Kind) {
    case ckKey: field = plat::Construct<qrv::TAutoIncDataField>(nullptr); break;
    case ckInteger: field = plat::Construct<qrv::TIntegerDataField>(nullptr); break;
    case ckSmallInt: field = plat::Construct<qrv::TSmallIntDataField>(nullptr); break;
    case ckText:
    case ckCalc: field = plat::Construct<qrv::TStringDataField>(nullptr); break;
    case ckBool: field = plat::Construct<qrv::TWordBoolField>(nullptr); break;
    case ckBlob: field = plat::Construct<qrv::TBlobDataField>(nullptr); break;
    case ckDate: field = plat::Construct<qrv::TIntDateField>(nullptr); break;
    case ckList: field = plat::Construct<qrv::TListField>(nullptr); break;
    case ckNotes: {
      auto* notes = plat::Construct<qrv::TRefStringField>(nullptr);
      notes->SetValueType(qrv::isvt128);
      field = notes;
      break;
    }
    case ckRef: {
      auto* ref = plat::Construct<qrv::TPrjTypeField>(nullptr);
      // A reference is described in two parts: the module here and the object type, which goes
      // into the tag below with that of every other column (0 where there is none).
      ref->SetStrGUID(column.Module);
      field = ref;
      break;
    }
  }
  field->SetFieldName(column.Name);
  if (*column.Label) field->SetDisplayLabel(column.Label);
  if (column.Size > 0) field->SetFieldSize(column.Size);
  field->SetTag(column.ObjType);
  field->SetCalculated(column.Kind == ckCalc);
  return field;
}

// The statements of a table over its stored columns, the key first. The
// column tables also list calculated columns, which no statement names, so
// the pump names its columns rather than reading every one.
template <size_t N>
AnsiString TableScript(const char* table, const TColumn (&columns)[N]) {
  // For columns ID, Name and OrgID the three lists become "ID, Name, OrgID", "~ID, ~Name, ~OrgID"
  // and the lines "Name = ~Name" and "OrgID = ~OrgID".
  AnsiString names, values, sets;
  for (const TColumn& column : columns) {
    if (column.Kind == ckCalc) continue;
    const AnsiString name = column.Name;
    qrv::ConjunctStrings(names, name, ", ");
    qrv::ConjunctStrings(values, "~" + name, ", ");
    // The key picks the row in the where clause of the update and is never assigned there. The
    // insert does name it, so a record must carry its key by then.
    if (column.Kind != ckKey) qrv::ConjunctStrings(sets, "  " + name + " = ~" + name, ",\r\n");
  }
  const AnsiString t = table;
  return "[PumpData]\r\n{select " + names + " from " + t + "}\r\n" +
         "[RefreshData]\r\n{select " + names + " from " + t + " where ID = ~ID}\r\n" +
         "[InsertData]\r\n{insert into " + t + "\r\n  (" + names + ")\r\n  values\r\n  (" + values + ")}\r\n" +
         "[ModifyData]\r\n{update " + t + " set\r\n" + sets + "\r\nwhere\r\n  ID = ~ID}\r\n" +
         "[DeleteData]\r\n{delete from " + t + " where ID = ~ID}\r\n";
}

template <class TTable = TDataManager>
TTable* NewTable(plat::TComponent* owner, qrv::TPrjQueryManager* query, const char* name, const char* table,
                 const char* order, const char* identifier, Integer clientID, const char* required) {
  // TTable lets a caller get its own table class with the same set-up. The table must be set up
  // before it is registered with the query manager; the four tables register under client numbers
  // 1 to 4.
  auto* dm = plat::Construct<TTable>(owner);
  qrv::SetUpModuleTable(dm, query, name, table, order, identifier,
                        qrv::DmoBit(qrv::dmoSynchronization) | qrv::DmoBit(qrv::dmoCheckStructure) |
                            qrv::DmoBit(qrv::dmoUseVarCharFields));
  qrv::AddQueryClient(query, dm, clientID, required);
  return dm;
}

// Field i is made from column i, which is what lets the rest of the module reach fields by
// constant. N is deduced from both arrays, so a column table and a field array of different
// lengths do not compile.
template <size_t N>
void AddColumns(TDataManager* dm, const TColumn (&columns)[N], std::array<TDataField*, N>& fields) {
  for (size_t i = 0; i < N; ++i) {
    fields[i] = NewField(columns[i]);
    fields[i]->SetDataFields(dm->DataFields());
  }
}

// The part of a parameter set's name after its last "\" or ":".
AnsiString LastNamePart(const AnsiString& name) {
  // "A\B:C" gives "C", a name without either sign comes back whole, and one that ends in a sign
  // gives an empty string.
  const size_t at = name.find_last_of("\\:");
  return at == AnsiString::npos ? name : name.substr(at + 1);
}

}  // namespace

// ---- the module

TpmOrganizations::TpmOrganizations(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(OrgsModuleID);
  FqmMain = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetClientID(OrgsModuleID);
  // Bound to the outside organisation database when the settings name one.
  FqmAudit = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmAudit->SetName("qmAudit");
  // No server yet: ReadTrescaSettings puts the index of the configured connection here, and until
  // then FUseTrescaTables keeps JoinedID from using this manager.
  FqmAudit->SetServerID(-1);
  // The query managers must exist by now, because every table is handed FqmMain as it is made.
  CreateTables();
  // Settings and category tree cannot be read in the constructor; they wait for the project to
  // report that interfaces are bound and, later, that the data is open.
  OnCheckAction = [this](qrv::TProjectModule*, Integer action, Integer) { CheckAction(action); };
  AssignObjectEvents();
  AssignGridEvents();
  CreateColumnSets();
  AssignCommandEvents();
  AssignScriptEvents();
}

TpmOrganizations::~TpmOrganizations() = default;

TOrgContext* TpmOrganizations::GetContext(qrv::IClientSession* session) {
  // The cast is unchecked, so the context of a session in this module must be a TOrgContext. Where
  // a context of another kind can arrive, as in the change handler of the organisations,
  // dynamic_cast is used instead.
  return static_cast<TOrgContext*>(TProjectModule::GetContext(session));
}

// For each table the steps keep one order: make it, add its fields, name the fields with a special
// role, then set the handler and the script. The role calls take field pointers, which are filled
// only once the columns are added.
void TpmOrganizations::CreateTables() {
  FssOrganizations = NewTable<TOrgTable>(this, FqmMain, "ssOrganizations", "Organizations", "ClassType;Name",
                                         "19.1 Organizations", 1, "");
  AddColumns(FssOrganizations, OrgColumns, FOrgFields);
  FssOrganizations->SetKeyField(OrgField(ofID));
  // The four bank fields stand in the order BIK, COR, INN, KPP, the same in which
  // ImportOrganization fills TBankKeys. Keep both in step when one changes.
  FssOrganizations->SetPackageFields(OrgField(ofExternalKey),
                                     {OrgField(ofBIK), OrgField(ofCOR), OrgField(ofINN), OrgField(ofKPP)},
                                     OrgField(ofGroupID), OrgField(ofName));
  // A grid's post stores its row with the session's context; the pair it
  // carries is asked again here, under the write lock, before it is filed.
  FssOrganizations->OnChangeRecord = [this](TDataManager*, void* rec, Integer status, qrv::TSessionContext* context) {
    // Deleted rows and changes without an organisation context skip the check. The test on rec
    // also matters, as the handler allows for a null record.
    if (rec && status != qrv::rsDeleted && dynamic_cast<TOrgContext*>(context)) RefuseTakenTaxPair(rec);
    FssOrganizations->RowChanged(rec);
  };
  FssOrganizations->Script()->SetScriptText(TableScript("Organizations", OrgColumns));

  FssAccounts = NewTable<TAccTable>(this, FqmMain, "ssAccounts", "Accounts", "OrgID", "19.2 Accounts", 2, "OrgID");
  AddColumns(FssAccounts, AccColumns, FAccFields);
  FssAccounts->SetKeyField(AccField(acID));
  // The number of an account is kept in its Name column, which is why the handler below clears
  // acName to drop it.
  FssAccounts->SetNumberField(AccField(acName));
  FssAccounts->Script()->SetScriptText(TableScript("Accounts", AccColumns));
  // Sessions keep account lists of one organisation; any change of an
  // account, here or on another server, or the table read again makes them
  // build their lists again.
  FssAccounts->OnRowsMoved = [this] { FChangeAccountFlag.fetch_add(1); };
  // Switching an account to or from a facial account drops its number.
  FssAccounts->OnChangeRecord = [this](TDataManager*, void* rec, Integer status, qrv::TSessionContext*) {
    // Counted before the record is looked at, so deletions and a null record move the counter as
    // well.
    FChangeAccountFlag.fetch_add(1);
    // Only a modified row is treated this way: a new account entered with its facial mark keeps
    // the number it came with.
    if (rec && status == qrv::rsModified && AccField(acIsFacial)->GetModified(rec)) {
      AccField(acName)->Clear(rec);
      // The stored record keeps its edit marks; a switch already handled
      // must not drop a number a later edit gives.
      AccField(acIsFacial)->SetModified(rec, false);
    }
    // Called after the number may have been cleared, so the table sees the row in its final state.
    FssAccounts->RowChanged(rec);
  };

  FssOrganizationGroups = NewTable(this, FqmMain, "ssOrganizationGroups", "OrganizationGroups", "ParentID",
                                   "19.3 OrganizationGroups", 3, "ParentID;Name");
  // The pointer to this field is not kept; UserGroups finds it again by its name.
  qrv::AddDataField<qrv::TAutoIncDataField>(FssOrganizationGroups, "ID");
  FGroupParentID = qrv::AddDataField<qrv::TIntegerDataField>(FssOrganizationGroups, "ParentID");
  FGroupName = qrv::AddDataField<qrv::TStringDataField>(FssOrganizationGroups, "Name", 64);
  FssOrganizationGroups->Script()->SetScriptText(qrv::KeyedTableScript(
      "OrganizationGroups", {"ParentID", "Name"}, "select Name from OrganizationGroups where ID = ~ID"));

  FssOrganizationParams = NewTable<TParamTable>(this, FqmMain, "ssOrganizationParams", "OrganizationParams",
                                   "GroupID;ObjID;NameID;UsedDate", "19.4 OrganizationParams", 4,
                                   "GroupID;ObjID;NameID");
  FParFields[pfID] = qrv::AddDataField<qrv::TAutoIncDataField>(FssOrganizationParams, "ID");
  // The key is added apart because it is an auto-increment field; the rest are plain integers and
  // share one loop. The structured binding puts each field at its own pf... index, whatever the
  // order of this list.
  const std::pair<TParamField, const char*> params[] = {
      {pfGroupID, "GroupID"}, {pfObjID, "ObjID"}, {pfNameID, "NameID"}, {pfIntVal, "IntVal"}, {pfUsedDate, "UsedDate"}};
  for (const auto& [index, name] : params)
    FParFields[index] = qrv::AddDataField<qrv::TIntegerDataField>(FssOrganizationParams, name);
  // Group, object and name together identify what a parameter value belongs to. UsedDate is left
  // out, so one such triple may have several rows that differ in date.
  FssOrganizationParams->SetParamFields({FParFields[pfGroupID], FParFields[pfObjID], FParFields[pfNameID]});
  FssOrganizationParams->OnChangeRecord = [this](TDataManager*, void* rec, Integer, qrv::TSessionContext*) {
    FssOrganizationParams->RowChanged(rec);
  };
  FssOrganizationParams->Script()->SetScriptText(
      qrv::KeyedTableScript("OrganizationParams", {"GroupID", "ObjID", "NameID", "IntVal", "UsedDate"},
                            "select GroupID, ObjID, NameID, IntVal, UsedDate from OrganizationParams where ID = ~ID"));
}

void TpmOrganizations::CheckAction(Integer action) {
  switch (action) {
    // Settings come first: BuildCategoryTree decides by FCategorySetID, which ReadSettings fills,
    // and it also needs the rows of the groups table, hence the wait for opened data.
    case qrv::maInitItf: ReadSettings(); break;
    case qrv::maDataOpened:
      ReadMainOrganization();
      BuildCategoryTree();
      break;
    default: break;
  }
}

void TpmOrganizations::ReopenData() {
  // The base class reopens the tables first, so the main organisation and the tree are taken from
  // the new rows. Settings are not read again here and keep their values from the last binding.
  TProjectModule::ReopenData();
  ReadMainOrganization();
  BuildCategoryTree();
}

// ---- settings

void TpmOrganizations::ReadSettings() {
  // Everything goes back to its default before the registry is opened, so a path that cannot be
  // opened leaves defaults and not the values of an earlier binding. Clearing FParamNames matters
  // too, since ReadParamSettings only appends.
  FOrgSyncProgID = 0;
  FOrgSendProgID = 0;
  FExtraAccountIdentifiers = DefaultExtraAccounts;
  AccField(acFacialAcc)->SetTag(0);
  FParamSetID = 0;
  FCategorySetID = 0;
  FParamNames.clear();
  FOrganizationParams = std::make_unique<qrv::TXMLNodes>();
  qrv::TRegistryHelper config(Project());
  const bool configBound = config.OpenPath(OrgProgramsPath, qrv::IConfigRegistry::IID);
  if (configBound) {
    FOrgSyncProgID = config.ReadInteger("Синхронизация организации");
    FOrgSendProgID = config.ReadInteger("Экспорт организации");
    const AnsiString extra = config.ReadString("Дополнение списка счетов основной организации");
    // An empty or absent setting keeps the default list assigned above.
    if (!extra.empty()) FExtraAccountIdentifiers = extra;
    TComPtr<qrv::IClassification> classes;
    if (CheckInterface(classes) && classes) AccField(acFacialAcc)->SetTag(classes->GetObjTypeByName("ЛицевойСчет"));
    ReadParamSettings();
  }
  // ReadTrescaSettings may return early without touching its flags, so they are switched off
  // before it is called.
  FNeedCheckINNKPP = false;
  FUseTrescaTables = false;
  FBlockJoin = false;
  if (configBound) ReadTrescaSettings();
  qrv::TRegistryHelper system(Project());
  // The setting is worded as a switch-off, so the check is on unless the registry clearly says
  // otherwise. If the path does not open, the first operand is already true and the value is not
  // read; only an open path with the mark set gives false.
  FNeedCheckINNKPP = !system.OpenPath(OrgSettingsPath, qrv::ISystemRegistry::IID) ||
                     !system.ReadBoolean("Отключить проверку уникальности");
}

void TpmOrganizations::ReadParamSettings() {
  TComPtr<qrv::IParamSettings> settings;
  if (!CheckInterface(settings) || !settings) return;
  // Read before the test on FParamSetID, so the category tree can come from its parameter set even
  // when there is no set of organisation parameters.
  FCategorySetID = settings->FindParamSet(CategoriesSet, plat::WordFalse);
  FParamSetID = settings->FindParamSet(OrgParamsSet, plat::WordFalse);
  if (FParamSetID == 0) return;
  // The settings fill the node tree through an interface over it. The names are then taken in node
  // order, so FParamNames[i] belongs to node i.
  settings->GetParamColumns(nullptr, FParamSetID, qrv::NodeInterface(FOrganizationParams.get()).Get(), 0, 0);
  for (Integer i = 0; i < FOrganizationParams->GetNodeCount(); ++i)
    FParamNames.push_back(FOrganizationParams->GetNode(i)->GetValue("ShortName"));
}

// The outside database is only read through qmAudit; an unknown
// connection leaves the outside tables off.
void TpmOrganizations::ReadTrescaSettings() {
  qrv::TRegistryHelper config(Project());
  if (!config.OpenPath(OrgSettingsPath, qrv::IConfigRegistry::IID)) return;
  const AnsiString connection = config.ReadString("Организации Tresca");
  TComPtr<qrv::IDataServer> server;
  if (!connection.empty() && CheckInterface(server) && server) {
    const Integer serverID = server->IndexOfServer(connection);
    // A negative index is stored as well, but FUseTrescaTables then stays off and JoinedID returns
    // the key it was given.
    FqmAudit->SetServerID(serverID);
    FUseTrescaTables = serverID >= 0;
  }
  // Read outside the test on the connection: joining can be switched off whether or not an outside
  // database is named.
  FBlockJoin = config.ReadBoolean("Отключить объединение");
}

// The tag of the FacialAcc column is the only place this type is kept. It is 0 when the settings
// could not be read or no classification module answered.
Integer TpmOrganizations::FacialAccType() const { return AccField(acFacialAcc)->Tag(); }

// ---- the category tree

void TpmOrganizations::BuildCategoryTree() {
  // The three lists are built apart from FCategories and handed over in one call at the end, so
  // the tree in use is not touched while modules are being asked.
  std::vector<TCategory> categories;
  std::vector<TOrgInfo> infos;
  TComPtr<qrv::IParamSettings> settings;
  if (FCategorySetID != 0 && CheckInterface(settings) && settings) {
    // The root is the parameter set itself, with parent 0. CategoryRoot falls back to the same key
    // for a category it cannot find.
    categories.push_back({FCategorySetID, 0, "Все организации", 0, 0, otOrganization, 0, 0});
    std::vector<TCategory> classes = ParamSetCategories(settings.Get(), infos);
    categories.insert(categories.end(), classes.begin(), classes.end());
  } else {
    // Without a parameter set a fixed tree of keys 1 to 4 is used. The 2 and 3 beside otChildOrg
    // and otBank agree with the filters from which CategoryObjType picks those types.
    categories = {{1, 0, "Все организации", 0, 0, otOrganization, 0, 0},
                  {2, 1, "Организации", 0, 1, otOrganization, 1, 0},
                  {3, 1, "Подведомственные", 0, 2, otChildOrg, 2, 0},
                  {4, 1, "Банки", 0, 3, otBank, 3, 0}};
  }
  // User groups are added to either tree, after the categories they may hang under.
  for (TCategory& group : UserGroups()) categories.push_back(std::move(group));
  std::vector<TClassRange> ranges;
  TComPtr<qrv::IClassification> classifiers;
  if (CheckInterface(classifiers) && classifiers)
    for (const TCategory& category : categories)
      if (category.Code != 0) {
        // A category with a code covers the class types from that code to the last value below it:
        // if 100 is answered with 199, the range kept is 100 to 199. Categories with code 0 get no
        // range.
        const plat::NativeInt last = classifiers->GetLastObjectValue(category.Code, otOrgType);
        ranges.push_back({category.ID, category.Code, static_cast<Integer>(last)});
      }
  // This must stay the last step: the categories are moved away here, and the loop above still
  // reads them.
  FCategories.Replace(std::move(categories), std::move(ranges), std::move(infos));
}

// The child sets level by level: each set's children are added before the
// children's own children. A set is visited once, at most MaxCategoryDepth
// levels below the root.
std::vector<TCategory> TpmOrganizations::ParamSetCategories(qrv::IParamSettings* settings,
                                                            std::vector<TOrgInfo>& infos) {
  std::vector<TCategory> result;
  // The root counts as visited from the start, so a set that lists it as a child cannot bring it
  // in a second time.
  std::vector<Integer> visited{FCategorySetID};
  std::vector<Integer> level{FCategorySetID};
  TComPtr<qrv::IConfigResource> resources;
  // The result is not tested here on purpose of the loop below: without this module the categories
  // are still built, and only the identifiers in infos are missing.
  CheckInterface(resources);
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  // With A and B under the root and C under A, the first pass adds A and B, the second adds C, and
  // the third finds nothing and leaves the level empty, which ends the loop.
  for (Integer depth = 0; depth < MaxCategoryDepth && !level.empty(); ++depth) {
    std::vector<Integer> next;
    for (const Integer parent : level) {
      settings->GetChildSets(parent, list.Get());
      for (Integer i = 0; i < list->Get_Count(); ++i) {
        const Integer id = static_cast<Integer>(list->Get_ObjRef(i));
        // An entry without a key is passed over. A set listed under two parents stays with the one
        // met first, so each key appears once in the tree.
        if (id == 0 || std::find(visited.begin(), visited.end(), id) != visited.end()) continue;
        visited.push_back(id);
        next.push_back(id);
        TCategory category;
        category.ID = id;
        category.ParentID = parent;
        category.Name = LastNamePart(list->Get_Item(i));
        category.Code = settings->GetSetupValue(id, "Категория");
        category.Filter = settings->GetSetupValue(id, "Фильтр");
        category.OrderNo = settings->GetSetupValue(id, "Порядок");
        // A number above 0 outweighs the filter: number 5 with filter 3 gives otFundKind + 5, not
        // otBank. The filter must therefore be read before this line.
        category.ObjType = CategoryObjType(settings->GetSetupValue(id, "Номер"), category.Filter);
        if (category.ObjType >= otClassFirst && category.ObjType <= otClassLast && resources) {
          const Integer identID = settings->GetSetupValue(id, "Идентификатор");
          const AnsiString ident = identID != 0 ? resources->GetStr032(identID) : AnsiString();
          // The store answers "#<id>" for an identifier it does not hold.
          if (!ident.empty() && ident[0] != '#') infos.push_back({category.ObjType, ident});
        }
        result.push_back(std::move(category));
      }
    }
    level = std::move(next);
  }
  return result;
}

std::vector<TCategory> TpmOrganizations::UserGroups() {
  std::vector<TCategory> groups;
  // The lock covers the whole loop, because the record pointers belong to the table and the count
  // must not change between rows.
  qrv::TDataReadHold hold(FssOrganizationGroups);
  // A table that is not open gives no groups, and the tree then consists of its categories alone.
  if (!FssOrganizationGroups->Active()) return groups;
  TDataField* id = FssOrganizationGroups->FindField("ID");
  for (Integer i = 0; i < FssOrganizationGroups->RecordCount(); ++i) {
    const void* rec = FssOrganizationGroups->GetRecord(i);
    TCategory group;
    group.ID = id->GetAsInteger(rec);
    group.ParentID = FGroupParentID->GetAsInteger(rec);
    group.Name = FGroupName->GetAsString(rec);
    group.OrderNo = GroupOrderNo;
    // Keys of user groups are negative, so a negative parent means a group inside another user
    // group. One placed straight under a category gets 0.
    group.OfUser = group.ParentID < 0 ? 1 : 0;
    groups.push_back(std::move(group));
  }
  return groups;
}

// ---- IOrganizations

AnsiString TpmOrganizations::GetOrganizationName(Integer orgID) {
  // The name is copied into the result while the lock is still held. An unknown key gives an empty
  // string, the same as an organisation without a name.
  qrv::TDataReadHold hold(FssOrganizations);
  const void* rec = FssOrganizations->FindByID(orgID);
  return rec ? OrgField(ofName)->GetAsString(rec) : AnsiString();
}

// ---- update packages

WordBool TpmOrganizations::PackageUpdate(qrv::IClientSession* session, qrv::IXMLNodes* package) {
  qrv::TXMLNodes* root = qrv::NodeOf(package);
  qrv::TXMLNodes* rows = root ? root->NodeByName("organizations", false) : nullptr;
  TComPtr<qrv::IProjectModule> addresses;
  // Without the list of organisations or the address module nothing is imported and the answer is
  // false. Otherwise it is true, even for an empty list.
  if (!rows || !CheckModule(qrv::ElementClassID(AddressModuleGUID), addresses) || !addresses) return plat::WordFalse;
  for (Integer i = 0; i < rows->GetNodeCount(); ++i) ImportOrganization(session, addresses.Get(), rows->GetNode(i));
  return plat::WordTrue;
}

void* TpmOrganizations::FindPackageOrganization(Integer externalKey, const TBankKeys& bank) {
  // An external key decides alone: if no organisation has it, the bank keys are not tried and the
  // caller makes a new record. The result points into the table, so the caller must hold its lock
  // for as long as it uses the pointer.
  return externalKey != 0 ? FssOrganizations->FindByExternalKey(externalKey) : FssOrganizations->FindByBank(bank);
}

// The key and the calculated city never come from a package; the look-up
// and the insert are serialised so that one organisation imported twice at
// once is stored once; its address is imported before the table is locked.
void TpmOrganizations::ImportOrganization(qrv::IClientSession* session, qrv::IProjectModule* addresses,
                                          qrv::TXMLNodes* node) {
  const plat::Int64 given = node->GetIntVal("ExternalKey");
  // A key outside the range counts as 0 for the look-up, which then goes by the bank keys.
  const Integer externalKey =
      given >= std::numeric_limits<Integer>::min() && given <= std::numeric_limits<Integer>::max()
          ? static_cast<Integer>(given)
          : 0;
  const TBankKeys bank{node->GetValue("BIK"), node->GetValue("COR"), node->GetValue("INN"),
                                       node->GetValue("KPP")};
  // Taken before any table lock and held to the end, so the order is package lock first, table
  // lock second. Code that holds the table lock must not come here.
  std::lock_guard<std::mutex> guard(FPackageLock);
  Integer address = 0;
  {
    qrv::TDataReadHold hold(FssOrganizations);
    // This look-up only fetches the address. The pointer is dropped with the read lock, which is
    // why the record is searched again below.
    if (void* rec = FindPackageOrganization(externalKey, bank)) address = OrgField(ofAddress)->GetAsInteger(rec);
  }
  // An Address in the package overrides the stored one, even when it is 0. With 15 stored, a
  // package without the attribute keeps 15, while one that gives 0 has a new address imported from
  // its text values.
  if (node->IndexOfName("Address") >= 0) address = static_cast<Integer>(node->GetIntVal("Address"));
  const bool importAddress = address == 0;
  if (importAddress) address = ImportAddress(session, addresses, node);
  qrv::TDataWriteHold hold(FssOrganizations);
  void* rec = FindPackageOrganization(externalKey, bank);
  const bool isNew = rec == nullptr;
  // A new record is outside the table until InsertRecord, so the handler below has to dispose of
  // it after an exception. A found one belongs to the table and must not be disposed of.
  if (isNew) rec = FssOrganizations->CreateRecord();
  try {
    for (Integer i = 0; i < node->Count(); ++i) {
      TDataField* field = FssOrganizations->FindField(node->Names(i));
      // Names the table does not know are skipped, so a package may carry further values such as
      // the address parts.
      if (!field || field == OrgField(ofID) || field == OrgField(ofCity)) continue;
      // The dynamic casts also match classes derived from these three. Fields of other kinds take
      // the value as text and convert it themselves.
      if (dynamic_cast<qrv::TIntegerDataField*>(field) || dynamic_cast<qrv::TSmallIntDataField*>(field) ||
          dynamic_cast<qrv::TWordBoolField*>(field))
        field->SetAsInteger(rec, static_cast<Integer>(node->GetIntVal(node->Names(i))));
      else
        field->SetAsString(rec, node->GetValueFromIndex(i));
    }
    // Set after the loop, since an Address of 0 in the package has just been written to the
    // record. When the import gave no key the field is left alone.
    if (importAddress && address != 0) OrgField(ofAddress)->SetAsInteger(rec, address);
    if (isNew)
      FssOrganizations->InsertRecord(rec);
    else
      FssOrganizations->ModifyRecord(rec);
  } catch (...) {
    if (isNew) FssOrganizations->DisposeRecord(rec);
    throw;
  }
}

Integer TpmOrganizations::ImportAddress(qrv::IClientSession* session, qrv::IProjectModule* addresses,
                                        qrv::TXMLNodes* node) {
  // The address is passed as an item added under the organisation's own node, and that node is
  // then the package given to the address module. The key is read back from the same item, so the
  // item must be kept until after the call.
  qrv::TXMLNodes* item = node->NodeByName("address", true)->CreateNode("Item");
  static constexpr std::pair<const char*, const char*> parts[] = {
      {"Country", "Страна"}, {"Phone", "Телефон"}, {"City", "Город"}, {"Street", "Адрес"}};
  for (const auto& [name, source] : parts) item->SetValue(name, node->GetValue(source));
  addresses->PackageUpdate(session, qrv::NodeInterface(node).Get());
  const plat::Int64 key = item->GetIntVal("Key");
  // A missing, negative or too large key becomes 0, which ImportOrganization takes as no address.
  return key > 0 && key <= std::numeric_limits<Integer>::max() ? static_cast<Integer>(key) : 0;
}

}  // namespace orgs
