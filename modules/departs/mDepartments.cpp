// The module frame: its tables and their columns, the settings read when
// the module is bound, the preparation of the subdivisions table at open
// (code parts, statements, the main subdivision) and the first record of
// an empty table.
#include "mDepartments.h"

#include "CfgRegistry.h"
#include "ConfigX.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "FreeSrv.h"
#include "LevelImages.h"
#include "LevelView.h"
#include "ModuleData.h"
#include "ParamExchanger.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "uDepParams.h"

#include <algorithm>
#include <limits>

namespace departs {

using qrv::TDataField;
using qrv::TDataManager;

namespace {

// Column names formatted into the statements and the table structure: ASCII
// letters, digits and "_", a letter or "_" first, as the database structure
// check accepts them.
constexpr size_t MaxColumnName = 63;

// Guards the names that are pasted into SQL text, where they cannot be bound as parameters.
// "Code1" passes, "1Code" does not: a digit is accepted from the second character on.
bool IsColumnName(const AnsiString& name) {
  if (name.empty() || name.size() > MaxColumnName) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

void LogSkipped(const AnsiString& text) { plat::WriteLogInfo("departments", text, 1, 0); }

template <class T>
T* AddField(TDataManager* dm, const char* name, Integer size = 0) {
  return qrv::AddDataField<T>(dm, name, size);
}

// The owner component takes charge of the new table. The order string becomes its index, on which
// the scope and pair searches elsewhere depend.
TDataManager* NewTable(plat::TComponent* owner, qrv::TQueryManager* query, const char* name, const char* table,
                       const char* order, const char* identifier, qrv::TDataManagerOptions options) {
  auto* dm = plat::Construct<TDataManager>(owner);
  // The identifier gives the lock order of the module's tables.
  qrv::SetUpModuleTable(dm, query, name, table, order, identifier, options);
  return dm;
}

// These statements serve both the first script, set when the fields are created, and the one
// rebuilt at each open.
constexpr const char* DeleteStatement = "delete from Departaments where ID = ~ID";
constexpr const char* PumpStatement = "select * from Departaments";
// MainFirst and MainLast get their values from PumpParameter when the query runs.
constexpr const char* MainPumpStatement = "select * from Departaments where Code between ~MainFirst and ~MainLast";
constexpr const char* RefreshStatement = "select * from Departaments where ID = ~ID";

// A mask the level view can hold: at least one digit, at most MaxCodeDigits
// in all, no code part wider than a 32-bit code column keeps, and no more
// code parts than a search takes.
bool IsCodeMask(const AnsiString& mask) {
  // A part is what stands between two ";", so the digit count starts anew there while the total
  // runs on. "0.00.00;000" has two parts of 5 and 3 digits, 8 in all. Characters other than digits
  // and ";" are separators and do not count.
  Integer total = 0, digits = 0, parts = 1;
  for (const char c : mask) {
    if (c == ';') {
      digits = 0;
      if (++parts > MaxCodeParts) return false;
    } else if (c >= '0' && c <= '9') {
      ++total;
      // Nine digits reach at most 999999999, which fits a 32-bit integer; ten digits need not.
      if (++digits > 9) return false;
    }
  }
  return total > 0 && total <= MaxCodeDigits;
}

// The main subdivision code as a whole number; 0 for anything else.
plat::Int64 MainCodeValue(const AnsiString& text) {
  const AnsiString trimmed = qrv::TrimAnsiStr(text);
  // Ten digits are as many as the largest 32-bit integer has, and they cannot overflow the 64-bit
  // sum below.
  if (trimmed.empty() || trimmed.size() > 10) return 0;
  plat::Int64 value = 0;
  for (const char c : trimmed) {
    // A sign, a point or an inner blank makes the whole text invalid.
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // Ten digits may still be too large: 3000000000 gives 0, that is, no main subdivision.
  return value <= std::numeric_limits<Integer>::max() ? value : 0;
}

// The last code of a subtree given by its first code: trailing zeros become
// nines (1020000 gives 1029999).
plat::Int64 MainCodeLast(plat::Int64 first) {
  AnsiString digits = std::to_string(first);
  // A code without trailing zeros comes back unchanged, which RestrictToMainDepartment takes as no
  // range.
  for (auto it = digits.rbegin(); it != digits.rend() && *it == '0'; ++it) *it = '9';
  return std::stoll(digits);
}

}  // namespace

// The order of the steps matters: the level view and the tree are built on the subdivisions table
// and its ID and Code fields, so the tables come first. The event handlers follow at the end,
// because they are attached to the fields made there.
TpmDepartments::TpmDepartments(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(DepartsModuleID);
  FqmMain = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(0);
  FqmMain->SetClientID(DepartsModuleID);
  CreateTables();
  FlvDepartments = plat::Construct<qrv::TLevelView>(this);
  FlvDepartments->SetName("lvDepartments");
  FlvDepartments->SetSource(FssDepartments);
  FlvDepartments->SetFields("Code");
  // Holds until ReadSettings finds a valid mask in the registry.
  FlvDepartments->SetMask(DefaultCodeMask);
  FlvDepartments->SetUsingKeys(true);
  FlvDepartments->SetCodeField(FCode);
  // The tree works on the same table and level view as the module, so a mask set on the view later
  // applies to it too.
  FTree = std::make_unique<TDepTree>(FssDepartments, FlvDepartments, FID, FCode);
  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  FbmMain->SetDefaultManager(FssDepartments);
  FbmMain->SetBookImageClass(&qrv::NewBookImage<qrv::TLevelImage>);
  FcgDefault = plat::Construct<qrv::TColumnWrapper>(this);
  FcgDefault->SetName("cgDefault");
  for (const auto& [field, caption] : {std::pair{"FromDate", "Дата от"}, std::pair{"TillDate", "Дата до"}}) {
    qrv::TTableColumn* column = FcgDefault->Columns()->AddColumn();
    column->SetFieldName(field);
    column->SetCaption(caption);
    column->SetWidth(70);
    column->SetEditStyle({qrv::TParamEditStyle::pesCalendar});
    column->SetLevel(1);
  }
  AssignFieldEvents();
  AssignGridEvents();
  AssignCommandEvents();
  AssignScriptEvents();
  AssignObjectEvents();
  // The settings are read on this action and not in the constructor, because they come from the
  // project's registries.
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf) ReadSettings();
  };
  OnObjectOptions = [](TProjectModule*, Integer objType) {
    return objType == qrv::otDepartmentCode || objType == qrv::otDepartment ? 0x101 : 0;
  };
}

TpmDepartments::~TpmDepartments() = default;

qrv::TBookContext* TpmDepartments::GetContext(qrv::IClientSession* session) {
  return static_cast<qrv::TBookContext*>(TProjectModule::GetContext(session));
}

// Each call makes a new exchanger, held by the pointer given to the caller.
WordBool TpmDepartments::GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) {
  exchanger = TComPtr<qrv::IParamExchanger>(plat::Construct<TDepParamExchanger>(this));
  return plat::WordTrue;
}

// ---- tables

void TpmDepartments::CreateTables() {
  using qrv::DmoBit;
  const qrv::TDataManagerOptions synchronised = DmoBit(qrv::dmoSynchronization) | DmoBit(qrv::dmoUseVarCharFields);
  // Unlike the two tables below, this one is not marked for a structure check: BeforeOpen runs the
  // check itself, once the parameter and code part columns have been added.
  FssDepartments = NewTable(this, FqmMain, "ssDepartments", "Departaments", "Code", "37.1 Departaments",
                            synchronised | DmoBit(qrv::dmoUseCalcFields));
  // CollectLinks, UserReaches and LinkUserToDepartment rely on this order, subdivision first and
  // then user.
  FssDepUsers = NewTable(this, FqmMain, "ssDepUsers", "DepUsers", "DepartamentID;UserID", "37.2 DepUsers",
                         synchronised | DmoBit(qrv::dmoCheckStructure));
  // HistoryRow relies on the rows of a subdivision being ordered by date.
  FssDepNames = NewTable(this, FqmMain, "ssDepNames", "DepNames", "DepartamentID;UsedDate", "37.3 DepNames",
                         synchronised | DmoBit(qrv::dmoCheckStructure));
  CreateDepartmentFields();

  AddField<qrv::TAutoIncDataField>(FssDepUsers, "ID");
  FUserID = AddField<qrv::TIntegerDataField>(FssDepUsers, "UserID");
  FUserDepartment = AddField<qrv::TIntegerDataField>(FssDepUsers, "DepartamentID");
  FUserDepartment->SetName("ssDepUsersDepartmentID");
  // The names after "~" are parameters filled from the columns of the same name, so a renamed
  // column must be renamed here as well.
  FssDepUsers->Script()->SetScriptText(
      "[DeleteData]\r\n{delete from DepUsers where ID = ~ID}\r\n"
      "[InsertData]\r\n{insert into DepUsers (ID, UserID, DepartamentID) values (~ID, ~UserID, ~DepartamentID)}\r\n"
      "[ModifyData]\r\n{update DepUsers set UserID = ~UserID, DepartamentID = ~DepartamentID where ID = ~ID}\r\n"
      "[PumpData]\r\n{select * from DepUsers}\r\n"
      "[RefreshData]\r\n{select UserID, DepartamentID from DepUsers where ID = ~ID}\r\n");

  AddField<qrv::TAutoIncDataField>(FssDepNames, "ID");
  FNameDepartment = AddField<qrv::TIntegerDataField>(FssDepNames, "DepartamentID");
  FNameUsedDate = AddField<qrv::TIntDateField>(FssDepNames, "UsedDate");
  FNameMain = AddField<qrv::TStringDataField>(FssDepNames, "MainName", 64);
  FNameFull = AddField<qrv::TStringDataField>(FssDepNames, "FullName", 255);
  FssDepNames->Script()->SetScriptText(
      "[DeleteData]\r\n{delete from DepNames where ID = ~ID}\r\n"
      "[InsertData]\r\n{insert into DepNames (ID, DepartamentID, UsedDate, MainName, FullName) values (~ID, "
      "~DepartamentID, ~UsedDate, ~MainName, ~FullName)}\r\n"
      "[ModifyData]\r\n{update DepNames set DepartamentID = ~DepartamentID, UsedDate = ~UsedDate, MainName = "
      "~MainName, FullName = ~FullName where ID = ~ID}\r\n"
      "[PumpData]\r\n{select * from DepNames}\r\n");

  qrv::AddQueryClient(FqmMain, FssDepartments, 1, "Code");
  qrv::AddQueryClient(FqmMain, FssDepUsers, 2, "DepartamentID;UserID");
  qrv::AddQueryClient(FqmMain, FssDepNames, 3, "DepartamentID;UsedDate;MainName;FullName");

  FssDepartments->OnGenerateKey = [this](TDataManager*) { return FqmMain->GenerateKey("ssDepartaments", 1); };
  // Runs before the rows are read, so the pump already works with the final columns and
  // statements.
  FssDepartments->BeforeOperation = [this](TDataManager*, qrv::TDataOperation operation) {
    if (operation == qrv::doOpen) BeforeOpen();
  };
  FssDepartments->AfterOperation = [this](TDataManager*, qrv::TDataOperation operation) {
    if (operation == qrv::doOpen) AfterOpen();
  };
  FssDepartments->OnCalcFields = [this](TDataManager*, void* buffer, qrv::TSessionContext* context) {
    CalcFields(buffer, context);
  };
  FssDepartments->OnGetSQLParameter = [this](TDataManager*, const AnsiString& ident, qrv::PSQLLookupInfo info) {
    return PumpParameter(ident, info);
  };
}

void TpmDepartments::CreateDepartmentFields() {
  TDataManager* dm = FssDepartments;
  FID = AddField<qrv::TAutoIncDataField>(dm, "ID");
  FCode = AddField<qrv::TIntegerDataField>(dm, "Code");
  // Holds a reference, not a text: an organisation when positive, a stored text when negative.
  FName = AddField<qrv::TPrjTypeField>(dm, "Name");
  FName->SetTag(otOrganization);
  FName->SetStrGUID(OrganizationsCLSID);
  FImage = AddField<qrv::TIntegerDataField>(dm, "Image");
  FKeyNo = AddField<qrv::TIntegerDataField>(dm, "KeyNo");
  FOptions = AddField<qrv::TListField>(dm, "Options");
  // Several options fit into one integer, whose bits the service and the name texts test with the
  // dop constants.
  FOptions->SetMultiValues(true);
  qrv::TAnsiStrings options;
  options.SetText(
      "Скрывать на штатном расписании\r\nРодительский раздел в наименовании\r\nПодразделение уволенных\r\n"
      "Показывать в списке выбора\r\nПропускать при формировании наименования");
  FOptions->SetPickList(&options);
  FDepTypes = AddField<qrv::TListField>(dm, "DepTypes");
  FDepTypes->SetMultiValues(true);
  FShortName = AddField<qrv::TStringDataField>(dm, "ShortName", 16);
  FFullName = AddField<qrv::TStringDataField>(dm, "FullName", 255);
  FTitle = AddField<qrv::TStringDataField>(dm, "Title", 64);
  // Filled by CalcFields for display; being calculated, it stays out of the statements that
  // RebuildStatements makes.
  FTitle->SetCalculated(true);
  // Also the translator between stored texts and their identifiers for GetOrgClsName and
  // SetOrgClsName.
  FRefTitle = AddField<qrv::TRefStringField>(dm, "RefTitle");
  FFromDate = AddField<qrv::TIntDateField>(dm, "FromDate");
  FTillDate = AddField<qrv::TIntDateField>(dm, "TillDate");
  // A single part to begin with; CheckCodeParts extends the list at open, following the mask.
  FCodeFields = {FCode};
  // A provisional script without insert and modify, since the full set of columns is not known
  // before the table opens.
  dm->Script()->SetScriptText(AnsiString("[DeleteData]\r\n{") + DeleteStatement + "}\r\n[PumpData]\r\n{" +
                              PumpStatement + "}\r\n[RefreshData]\r\n{" + RefreshStatement + "}\r\n");
}

// ---- settings

void TpmDepartments::ReadSettings() {
  qrv::TRegistryHelper helper(Project());
  // When the path cannot be opened, the values set in the constructor remain in force.
  if (!helper.OpenPath(DepartsSettingsPath, qrv::IConfigRegistry::IID)) return;
  qrv::TAnsiStrings types;
  types.SetText(helper.ReadString("Типы подразделений"));
  // The types come from the configuration registry; the settings after the switch come from the
  // system registry.
  FDepTypes->SetPickList(&types);
  if (!helper.SwitchToRegistry(qrv::ISystemRegistry::IID)) {
    helper.ClosePath();
    return;
  }
  // An empty setting is filled with the mask in use, so it can be seen and edited there. An
  // invalid one is logged and left as it is, and the present mask stays.
  const AnsiString mask = helper.ReadString("Маска");
  if (mask.empty())
    helper.WriteString("Маска", FlvDepartments->Mask());
  else if (IsCodeMask(mask))
    FlvDepartments->SetMask(mask);
  else
    LogSkipped("Code mask \"" + mask + "\" ignored: no digits, more than 32, a code part over 9 or over 8 parts");
  const Integer length = helper.ReadInteger("Длина наименования");
  ApplyNameLength(length);
  // The size actually chosen is written back when it differs, so the registry shows the length in
  // force and not the one asked for.
  const Integer size = qrv::RefStringSizes[FRefTitle->ValueType()];
  if (length != size) helper.WriteInteger("Длина наименования", size);
  FSelectFromStaffEditor = helper.ReadBoolean("Выбор из диалога КСП");
  FUseHistory = helper.ReadBoolean("История подразделений");
  FEditTextAsName = helper.ReadBoolean("Всегда как текст");
  // The setting is worded the other way round, as "explicit rights only", hence the negation.
  FImplicitRights = !helper.ReadBoolean("Только явные права");
  helper.ClosePath();
}

// Rounds the length up to the next size class: a length between two sizes takes the larger one,
// and one beyond the last class takes isvt256. Zero or a negative length means the default class
// isvt064.
void TpmDepartments::ApplyNameLength(Integer length) {
  Integer sizeClass = qrv::isvt064;
  if (length > 0) {
    sizeClass = qrv::isvt008;
    while (sizeClass < qrv::isvt256 && length > qrv::RefStringSizes[sizeClass]) ++sizeClass;
  }
  FRefTitle->SetValueType(static_cast<qrv::TIntStrValueType>(sizeClass));
  // The title shows names from both the stored texts and the history, so all three fields are
  // given the same size.
  FTitle->SetFieldSize(qrv::RefStringSizes[sizeClass]);
  FNameMain->SetFieldSize(qrv::RefStringSizes[sizeClass]);
}

// The flag is atomic, because sessions may read it while another one changes it.
WordBool TpmDepartments::GetUseHistory() { return plat::ToWordBool(FUseHistory.load()); }

void TpmDepartments::SetUseHistory(WordBool value) {
  // Takes effect in memory first, even if the registry path then cannot be opened and nothing is
  // saved.
  FUseHistory = value != 0;
  qrv::TRegistryHelper helper(Project());
  if (helper.OpenPath(DepartsSettingsPath, qrv::ISystemRegistry::IID)) helper.WriteBoolean("История подразделений", value != 0);
}

// ---- opening the subdivisions table

void TpmDepartments::BeforeOpen() {
  // The steps build on each other. Parameter and code part columns must exist before the
  // statements list them, the main subdivision's bounds must be known before the pump statement is
  // chosen, and the structure is checked last, against the complete set of columns.
  qrv::CheckDataFieldSize(Project(), FShortName, true);
  qrv::ResetParamFields(Project(), FssDepartments, DepartsParamSet, [this](TDataField* field) {
    // A blank parameter is displayed with the value of the nearest ancestor that has one.
    field->OnGetText = FNotNullText;
    FParamFields.push_back(field);
    // A column the database structure cannot take is kept in memory only.
    if (field->FieldKind() == plat::fkData && !IsColumnName(field->FieldName())) {
      // As a calculated field it is left out of the statements, and ParamField no longer returns
      // it, so requests by that name go to the shared parameters.
      field->SetFieldKind(plat::fkCalculated);
      LogSkipped("Parameter column \"" + field->FieldName() + "\" left out of the table");
    }
  }, qrv::cpoAddChildParams);
  CheckCodeParts();
  RestrictToMainDepartment();
  RebuildStatements();
  FssDepartments->CheckStructure();
}

// Every ";" of the mask begins a further code part, kept in its own column.
void TpmDepartments::CheckCodeParts() {
  // A mask with two ";" gives the columns Code, Code1 and Code2.
  const auto parts = static_cast<Integer>(std::count(FlvDepartments->Mask().begin(), FlvDepartments->Mask().end(), ';'));
  // Started afresh, since the table may be opened again after the mask has changed.
  FCodeFields = {FCode};
  AnsiString names = "Code";
  for (Integer n = 1; n <= parts; ++n) {
    const AnsiString name = "Code" + std::to_string(n);
    TDataField* field = FssDepartments->FindField(name);
    // A column made at an earlier open is used again instead of being added twice.
    if (!field) field = AddField<qrv::TIntegerDataField>(FssDepartments, name.c_str());
    FCodeFields.push_back(field);
    names += ";" + name;
  }
  // The index and the level view must name the same columns in the same order; the code searches
  // combine positions from one with parts from the other.
  FssDepartments->SetIndexFieldNames(names);
  FlvDepartments->SetFields(names);
}

// Lists the stored columns as they are at this moment, including parameters and code parts.
// Columns ID and Code would give the names "ID,Code", the values "~ID,~Code" and the set list
// "Code = ~Code".
void TpmDepartments::RebuildStatements() {
  std::vector<AnsiString> columns;
  for (Integer i = 0; i < FssDepartments->FieldCount(); ++i) {
    TDataField* field = FssDepartments->GetField(i);
    if (field->FieldKind() != plat::fkData) continue;
    if (IsColumnName(field->FieldName()))
      columns.push_back(field->FieldName());
    else
      LogSkipped("Column \"" + field->FieldName() + "\" left out of the statements");
  }
  AnsiString names, values, sets;
  for (size_t i = 0; i < columns.size(); ++i) {
    qrv::ConjunctStrings(names, columns[i], ",");
    qrv::ConjunctStrings(values, "~" + columns[i], ",");
    // The first column is ID, because CreateDepartmentFields adds it first. It is the key in the
    // where clause and must not be set; another field in that place would be lost from the
    // updates.
    if (i > 0) qrv::ConjunctStrings(sets, "  " + columns[i] + " = ~" + columns[i], ",\r\n");
  }
  const AnsiString insert = "insert into Departaments\r\n  (" + names + ")\r\nvalues\r\n  (" + values + ")";
  const AnsiString modify = "update Departaments set\r\n" + sets + "\r\nwhere\r\n  ID = ~ID";
  // A first bound of 0 means no restriction, so the whole table is read.
  const AnsiString pump = FMainFirst != 0 ? MainPumpStatement : PumpStatement;
  FssDepartments->Script()->SetScriptText(AnsiString("[DeleteData]\r\n{") + DeleteStatement + "}\r\n" +
                                          "[Information]\r\n{" + DepartsParamSet + "}\r\n" +
                                          "[InsertData]\r\n{" + insert + "}\r\n" +
                                          "[ModifyData]\r\n{" + modify + "}\r\n" + "[PumpData]\r\n{" + pump +
                                          "}\r\n" + "[RefreshData]\r\n{" + RefreshStatement + "}\r\n");
}

// A configuration whose connection names a main subdivision code sees only
// that subdivision's subtree.
void TpmDepartments::RestrictToMainDepartment() {
  // Cleared first, so each early return below leaves the table unrestricted.
  FMainFirst = FMainLast = 0;
  TComPtr<qrv::IDataServer> server;
  if (!CheckInterface(server) || !server) return;
  const plat::Int64 first = MainCodeValue(server->GetServerParam(FqmMain->ServerID(), "MAIN DEPARTMENT CODE"));
  if (first == 0) return;
  // Nines can exceed a 32-bit code: 2000000000 would end at 2999999999 and is cut to 2147483647.
  const plat::Int64 last = std::min<plat::Int64>(MainCodeLast(first), std::numeric_limits<Integer>::max());
  // Equal bounds come from a code without trailing zeros, such as 1020304; no restriction is set
  // for it.
  if (first >= last) return;
  FMainFirst = static_cast<Integer>(first);
  FMainLast = static_cast<Integer>(last);
}

// The bounds of the main subdivision reach the pump statement bound as
// parameters, like every other value.
AnsiString TpmDepartments::PumpParameter(const AnsiString& ident, qrv::PSQLLookupInfo info) {
  // Answers for the pump section and its two bounds alone; other names and sections get an empty
  // text.
  if (!info || !info->Query || info->Section != qrv::swPumpData) return AnsiString();
  const bool first = ident == "MainFirst";
  if (!first && ident != "MainLast") return AnsiString();
  // The value is bound to the query, and what goes into the statement is the query manager's
  // notation for a parameter.
  info->Query->BindInteger(ident, first ? FMainFirst : FMainLast);
  return FqmMain->ParamInQuery(ident);
}

void TpmDepartments::AfterOpen() {
  AddFirstDepartment();
  auto* inn = dynamic_cast<qrv::TParamObjectField*>(FssDepartments->FindField("INN"));
  // The field is kept only if it is an object parameter of the expected type. A missing column
  // gives null as well, since a dynamic_cast of null is null.
  FINNField = inn && inn->ParamObjType() == 9 ? inn : nullptr;
}

// An empty table of a configuration with an organisations module starts
// with one top subdivision named after the main organisation.
void TpmDepartments::AddFirstDepartment() {
  {
    // A first look under the read lock, which ends with this block, so that the organisations
    // module is asked without holding it.
    qrv::TDataReadHold read(FssDepartments);
    if (!FssDepartments->IsEmpty()) return;
  }
  TComPtr<qrv::IOrganizations> organizations;
  if (!CheckInterface(organizations) || !organizations) return;
  const Integer main = organizations->GetMainOrganization();
  qrv::TStrCode code;
  FlvDepartments->NullStrCode(code);
  // Sets the first level of an otherwise empty code to 1, which makes the record a top
  // subdivision.
  FlvDepartments->SetLevelVals(code, 0, 1);
  qrv::TDataReadHold read(FssDepartments);
  qrv::TDataWriteHold write(FssDepartments);
  // Tested again under the write lock, since another session may have added a record while the
  // organisations module was being asked.
  if (FssDepartments->IsEmpty()) StoreDepartment(code, main);
}

// The caller holds the table's write lock. Until InsertRecord succeeds the record belongs to this
// method, which disposes of it when filling or inserting throws and passes the exception on.
// Afterwards it belongs to the table, and the returned pointer is to be used under the lock.
void* TpmDepartments::InsertNewRecord(TDataManager* table, const std::function<void(void*)>& fill) {
  void* buffer = table->CreateRecord();
  try {
    fill(buffer);
    table->InsertRecord(buffer);
  } catch (...) {
    table->DisposeRecord(buffer);
    throw;
  }
  return buffer;
}

// The code is written through the level view, not straight into the Code column, because it may
// spread over several part columns. The identifier is read once the record has been inserted. The
// caller holds the write lock and has made sure the code is free.
Integer TpmDepartments::StoreDepartment(const qrv::TStrCode& code, Integer nameRef) {
  return FTree->IDOf(InsertNewRecord(FssDepartments, [&](void* buffer) {
    FlvDepartments->InitCodeBuffer(buffer, code);
    FName->SetAsInteger(buffer, nameRef);
  }));
}

// ---- columns

void TpmDepartments::AssignFieldEvents() {
  // For display, a null value is replaced by that of the nearest ancestor that has one; if none
  // has, the record's own blank is shown. For editing, the climb is skipped, so an inherited value
  // is not mistaken for the record's own and saved with it.
  FNotNullText = [this](TDataField* sender, const void* buffer, qrv::TSessionContext* context, AnsiString& text,
                        bool displayText) {
    const void* shown = buffer;
    if (displayText)
      while (shown && sender->IsNull(shown)) shown = FTree->Parent(shown);
    text = sender->GetDataText(shown ? shown : buffer, context, displayText);
  };
  // BeforeOpen gives the same handler to the parameter columns, so it has to be set up before the
  // table is opened.
  for (TDataField* field : {static_cast<TDataField*>(FDepTypes), FFromDate, FTillDate}) field->OnGetText = FNotNullText;
  FCode->OnGetText = [this](TDataField*, const void* buffer, qrv::TSessionContext*, AnsiString& text, bool) {
    text = FlvDepartments->GetDisplayText(buffer);
  };
  // A blank stands for a zero digit; separators are dropped and the digits
  // padded on the right ("1.02" and "1. 2" give 1.02.00.00.00).
  FCode->OnSetText = [this](TDataField*, void* buffer, qrv::TSessionContext*, const AnsiString& text) {
    AnsiString digits = text;
    std::replace(digits.begin(), digits.end(), ' ', '0');
    FlvDepartments->SetDisplayText(buffer, digits);
  };
}

void TpmDepartments::CalcFields(void* buffer, qrv::TSessionContext* context) {
  qrv::IClientSession* session = context ? context->Session() : nullptr;
  // The title follows the session's date. Without a session the date is 0, which bypasses the
  // history and gives the name from the record.
  FTitle->SetAsString(buffer, GetNameOnDate(buffer, session ? session->GetUsedDate() : 0));
}

}  // namespace departs

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<departs::TpmDepartments>(comServer);
}
