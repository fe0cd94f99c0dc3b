// The module frame: the table Persons and its columns, the grid's column
// sets, the preparation of the table when it opens (code parts, statements,
// parameter and picture columns), the texts of its columns, its calculated
// values and what a stored change of a record writes beside it.
#include "mPersons.h"

#include "ConfigX.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "ParamExchanger.h"
#include "ParamObjects.h"
#include "ParamsX.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "PrjUtils.h"
#include "StaffX.h"
#include "StrUtils.h"
#include "Tables.h"
#include "XMLTree.h"
#include "uPerExchanger.h"
#include "uPersonImage.h"

namespace persons {

using qrv::TDataField;
using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

const char* const SNameLocked = "Запись сотрудника заблокирована, изменение не возможно.";
const char* const SNameIncomplete = "Неполная запись Ф. И. О.";
const char* const SDuplicatesBirth = "С такими данными (ФИО и дата рождения) найдены сотрудники:";
const char* const SDuplicatesNames = "С такими данными (фамилия, имя, отчество) найдены сотрудники:";
const char* const SPersonInUse = "Сотрудник используется в других модулях";
const char* const SNoDepartment = "без отдела";

namespace {

// The name columns: field, book, display label.
struct TNameColumn {
  const char* Field;
  const char* Book;
  const char* Label;
};
// The order is that of FNames: 0 surname, 1 first name, 2 patronymic. CalcFields joins the full
// name and NameRecordUnused picks the field by these positions.
constexpr TNameColumn NameColumns[3] = {
    {"SurName", "Фамилии", "Фамилия"}, {"FirstName", "Имена", "Имя"}, {"Patronymic", "Отчества", "Отчество"}};

// Script types the form gives its columns.
constexpr Integer tagText = 3;
// The column of a parameter's definition that holds its change program.
constexpr Integer ParamOnChangeColumn = 13;
// Parameter types of the picture columns.
constexpr Integer ImageIndexType = 5;
constexpr Integer ImageHintType = 12;

template <class T>
T* AddPersonsField(TDataManager* dm, const AnsiString& name, const char* label = "", Integer size = 0) {
  T* field = qrv::AddDataField<T>(dm, name, size);
  if (*label) field->SetDisplayLabel(label);
  return field;
}


// Without a session the date is 0, and CalcFields then asks for the person values undated.
Integer WorkingDate(qrv::TSessionContext* context) {
  return context && context->Session() ? context->Session()->GetUsedDate() : 0;
}

}  // namespace

// An empty picture, or a text that does not read as a whole number, gives the text back unchanged,
// so a series of letters such as "AB" is not touched.
AnsiString FormatDocText(const AnsiString& picture, const AnsiString& text) {
  Integer number = 0;
  if (picture.empty() || !qrv::AnsiStrToInt(text.c_str(), number)) return text;
  try {
    return qrv::AnsiFormatFloat(picture, number);
  } catch (const plat::EConvertError&) {
    // A picture the formatter refuses leaves the plain text.
    return text;
  }
}

void LogPersons(const AnsiString& text) { plat::WriteLogInfo("persons", text, 1, 0); }

// ---- the module

TpmPersons::TpmPersons(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(PersonsModuleID);
  // The query manager comes before CreatePersons, which hands it to the table.
  FqmMain = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(0);
  FqmMain->SetClientID(PersonsModuleID);
  // Sets the table and the field pointers that the rest of the constructor uses: the book manager
  // takes the table as its default, and AssignFieldEvents hangs its handlers on the fields.
  CreatePersons();
  qrv::AddQueryClient(FqmMain, FssPersons, 1, "GroupID;SurName;FirstName;Patronymic;TabNum");
  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  FbmMain->SetDefaultManager(FssPersons);
  FbmMain->SetBookImageClass(&qrv::NewBookImage<TPersonImage>);
  CreateColumns();
  AssignFieldEvents();
  AssignObjectProtocol();
  AssignGridEvents();
  AssignCommandEvents();
  AssignScriptEvents();
  AssignTypedNameEvents();
  // Interfaces, settings and the key are taken in Bind and not in the constructor, because they
  // come from other modules and the project; maDoneItf gives them back.
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf)
      Bind();
    else if (action == qrv::maDoneItf)
      Release();
  };
}

// The name fields went with the module's components before this runs, so
// only what the module holds beside them is let go here.
TpmPersons::~TpmPersons() {
  // Release cannot be called here: its SetNameMixing would go through FNames, whose fields are
  // already gone.
  FPersonParams.Reset();
  SetMix(nullptr);
  FKeyMix.reset();
}

TPersonsContext::TPersonsContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TBookContext(owner, session) {
  qrv::TRegistryHelper helper(session ? session->GetSessionProject().Get() : nullptr);
  // The archive switches belong to the user and are read once, when the context is made. Without a
  // session or a user path they keep their initial values.
  if (!session || !helper.OpenUserPath(session, PersonsSettingsPath)) return;
  ShowArchiveList = helper.ReadBoolean("Архив личных карточек (список)");
  ShowArchiveDialog = helper.ReadBoolean("Архив личных карточек (диалог)");
}

WordBool TpmPersons::GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) {
  // Each call builds a new exchanger that works on this module, so callers do not share one.
  exchanger = TComPtr<qrv::IParamExchanger>(plat::Construct<TPersonParamExchanger>(this));
  return plat::WordTrue;
}

TPersonsContext* TpmPersons::GetContext(qrv::IClientSession* session) {
  // The cast is unchecked and relies on this module's contexts being created as TPersonsContext.
  return static_cast<TPersonsContext*>(TProjectModule::GetContext(session));
}

// ---- the table

void TpmPersons::CreatePersons() {
  using qrv::DmoBit;
  FssPersons = plat::Construct<TDataManager>(this);
  // First in the library's lock order: the personnel records' tables come after.
  qrv::SetUpModuleTable(FssPersons, FqmMain, "ssPersons", "Persons", "GroupID", "Persons.1 Persons",
                        DmoBit(qrv::dmoSynchronization) | DmoBit(qrv::dmoCheckStructure) |
                            DmoBit(qrv::dmoUseVarCharFields) | DmoBit(qrv::dmoUseCalcFields));
  FssPersons->Indices()->Add("ix_Persons_GroupID", "GroupID");
  TDataManager* dm = FssPersons;
  // ID has to stay the first data column: RebuildStatements leaves the first column out of the
  // list of values an update sets.
  FID = AddPersonsField<qrv::TAutoIncDataField>(dm, "ID");
  FGroupID = AddPersonsField<qrv::TIntegerDataField>(dm, "GroupID");
  for (size_t i = 0; i < FNames.size(); ++i) {
    qrv::THandBookField* name = AddPersonsField<qrv::THandBookField>(dm, NameColumns[i].Field, NameColumns[i].Label);
    name->SetBookName(NameColumns[i].Book);
    name->SetTag(-1);
    name->SetOrigin("#");
    name->SetDisplayWidth(20);
    FNames[i] = name;
  }
  FSex = AddPersonsField<qrv::TStringDataField>(dm, "Sex", "Пол", 1);
  FSex->SetAlignment(qrv::taCenter);
  FSex->SetTag(tagText);
  FBirthDate = AddPersonsField<qrv::TIntDateField>(dm, "BirthDate", "ДатаРождения");
  FBirthDate->SetTag(otDate);
  FBirthDate->SetDisplayWidth(12);
  FTabNum = AddPersonsField<qrv::TIntegerDataField>(dm, "TabNum");
  FTabNum->SetTag(tagText);
  FTabNum->SetAlignment(qrv::taCenter);
  // The full name is not stored; CalcFields joins it from the three name columns.
  FFIO = AddPersonsField<qrv::TStringDataField>(dm, "FIO", "", 128);
  FFIO->SetCalculated(true);
  FOptions = AddPersonsField<qrv::TIntegerDataField>(dm, "Options");
  FOptions->SetHidden(true);
  FDocNumberMask = AddPersonsField<qrv::TStringDataField>(dm, "DocNumberMask", "", 16);
  // The series mask has to stay the last of the fixed columns. ChangedParamColumns starts looking
  // for parameter columns after this field, so a parameter column placed before it would not be
  // written.
  FDocSeriesMask = AddPersonsField<qrv::TStringDataField>(dm, "DocSeriesMask", "", 8);
  for (TDataField* mask : {FDocNumberMask, FDocSeriesMask}) {
    mask->SetCalculated(true);
    mask->SetHidden(true);
  }
  // These statements know the fixed columns only. When the departments module answers, BeforeOpen
  // replaces the insert and update statements so that the columns of the further code parts are
  // written too; a new stored column has to be added here as well.
  dm->Script()->SetScriptText(
      "[DeleteData]\r\n{delete from Persons where ID = ~ID}\r\n\r\n"
      "[InsertData]\r\n{insert into Persons\r\n  (ID, GroupID, SurName, FirstName, Patronymic, Sex, BirthDate, TabNum, "
      "\r\n  Options)\r\n  values\r\n  (~ID, ~GroupID, ~SurName, ~FirstName, ~Patronymic, ~Sex, ~BirthDate, ~TabNum, "
      "~Options)}\r\n\r\n"
      "[ModifyData]\r\n{update Persons set\r\n  GroupID = ~GroupID,\r\n  SurName = ~SurName,\r\n"
      "  FirstName = ~FirstName,\r\n  Patronymic = ~Patronymic,\r\n  Sex = ~Sex,\r\n  BirthDate = ~BirthDate,\r\n"
      "  TabNum = ~TabNum,\r\n  Options = ~Options\r\nwhere\r\n  ID = ~ID}\r\n\r\n"
      "[PumpData]\r\n{select * from Persons}\r\n\r\n"
      "[RefreshData]\r\n{select Sex, BirthDate, Options\r\nfrom Persons\r\nwhere ID = ~ID}\r\n");
  dm->BeforeOperation = [this](TDataManager*, qrv::TDataOperation operation) {
    if (operation == qrv::doOpen) BeforeOpen();
  };
  dm->OnCalcFields = [this](TDataManager*, void* buffer, qrv::TSessionContext* context) {
    CalcFields(buffer, context);
  };
  dm->OnChangeRecord = [this](TDataManager*, void* buffer, Integer status, qrv::TSessionContext* context) {
    ChangeRecord(buffer, status, context);
  };
}

void TpmPersons::CreateColumns() {
  struct TColumn {
    const char* Field;
    const char* Caption;
    Integer Width;
    // False keeps the column out of cgDialog, as with the birth date and the sex.
    bool BothSets;
  };
  static constexpr TColumn columns[] = {{"TabNum", "Таб. №", 50, true},          {"FIO", "Фамилия, имя, отчество", 170, true},
                                        {"SurName", "Фамилия", 80, true},        {"FirstName", "Имя", 80, true},
                                        {"Patronymic", "Отчество", 80, true},    {"BirthDate", "Дата рождения", 80, false},
                                        {"Sex", "Пол", 30, false}};
  using O = qrv::TTableColumnOption;
  using S = qrv::TParamEditStyle;
  FcgPersons = plat::Construct<qrv::TColumnWrapper>(this);
  FcgPersons->SetName("cgPersons");
  FcgDialog = plat::Construct<qrv::TColumnWrapper>(this);
  FcgDialog->SetName("cgDialog");
  for (qrv::TColumnWrapper* set : {FcgPersons, FcgDialog})
    for (const TColumn& c : columns) {
      if (!c.BothSets && set == FcgDialog) continue;
      qrv::TTableColumn* column = set->Columns()->AddColumn();
      column->SetFieldName(c.Field);
      column->SetCaption(c.Caption);
      column->SetWidth(c.Width);
      qrv::TTableColumnOptions options{O::tcoSortable};
      // Taken as AnsiString so that == below compares the text and not the pointers.
      const AnsiString field = c.Field;
      if (field == "SurName" || field == "FirstName" || field == "Patronymic") {
        column->SetLevel(1);
        // The assignment replaces the set, so tcoSortable has to be named again.
        options = {O::tcoSortable, O::tcoFilterable, O::tcoHistory};
        column->SetEditStyle({S::pesEllipsis});
      } else if (field == "BirthDate") {
        column->SetEditStyle({S::pesCalendar});
      } else if (field == "Sex") {
        column->SetEditStyle({S::pesPickList});
        qrv::TAnsiStrings sexes;
        // One choice per line; both are a single letter, which fits the column's size of 1.
        sexes.SetText("М\r\nЖ");
        column->SetPickList(&sexes);
      }
      column->SetOptions(options);
    }
}

// ---- opening the table

void TpmPersons::BeforeOpen() {
  TComPtr<qrv::IDepartments> departs;
  // Without the departments module the table opens with GroupID alone and the statements written
  // in CreatePersons.
  if (CheckInterface(departs) && departs) {
    // The columns of the code parts have to exist before the statements are rebuilt, since
    // RebuildStatements lists the fields it finds in the table.
    AddGroupParts();
    RebuildStatements();
  }
  // SetUpParamField turns the parameter columns into calculated ones, which keeps them out of the
  // statements when the table is opened again.
  qrv::ResetParamFields(Project(), FssPersons, PersonsParamSet, [this](TDataField* field) { SetUpParamField(field); },
                        qrv::cpoAddParentParams);
  // The pictures of a record come from person values of these names, like
  // every other parameter column.
  for (const auto& [name, label, type] : {std::tuple{"ImageIndex", "КартинкаЗаписи", ImageIndexType},
                                          std::tuple{"ImageHint", "ТекстКартинки", ImageHintType}}) {
    // The field stays in the table after the first opening; without this test a second opening
    // would add it again.
    if (FssPersons->FindField(name)) continue;
    auto* field = AddPersonsField<qrv::TParamObjectField>(FssPersons, name, label);
    // The origin is the name CalcFields asks the person value by, so it has to be the parameter's
    // name and not the field's.
    field->SetOrigin(label);
    field->SetParamObjType(type);
    field->SetCalculated(true);
    field->SetProject(Project());
  }
  // The structure is checked last, when the columns of the code parts and the parameters are in
  // place.
  FssPersons->CheckStructure();
}

// One integer column per further code part of the subdivision codes; the
// order (and the list image's ranges) runs over all of them.
void TpmPersons::AddGroupParts() {
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return;
  // GroupID holds the first part of the code, so at most MaxCodeParts - 1 columns can follow. A
  // maximum level of 2 gives GroupID1 and GroupID2 and the index "GroupID;GroupID1;GroupID2".
  const Integer parts = std::min<Integer>(departs->GetMaxLevel(), static_cast<Integer>(MaxCodeParts) - 1);
  AnsiString names = "GroupID";
  // The list is filled anew at each opening, while the fields themselves are reused if the table
  // already has them.
  FGroupParts.clear();
  for (Integer i = 1; i <= parts; ++i) {
    const AnsiString name = "GroupID" + std::to_string(i);
    TDataField* field = FssPersons->FindField(name);
    if (!field) field = AddPersonsField<qrv::TIntegerDataField>(FssPersons, name);
    FGroupParts.push_back(field);
    names += ";" + name;
  }
  FssPersons->SetIndexFieldNames(names);
}

void TpmPersons::RebuildStatements() {
  std::vector<AnsiString> columns;
  for (Integer i = 0; i < FssPersons->FieldCount(); ++i) {
    TDataField* field = FssPersons->GetField(i);
    // Calculated columns have no counterpart in the table Persons and would make the statements
    // fail.
    if (field->FieldKind() != plat::fkData) continue;
    // The names are put straight into the statement text, so a name that IsParamColumnName refuses
    // is left out and logged. Such a column is then neither inserted nor updated.
    if (qrv::IsParamColumnName(field->FieldName()))
      columns.push_back(field->FieldName());
    else
      LogPersons("Column \"" + field->FieldName() + "\" left out of the statements");
  }
  AnsiString names, values, sets;
  for (size_t i = 0; i < columns.size(); ++i) {
    qrv::ConjunctStrings(names, columns[i], ",");
    qrv::ConjunctStrings(values, "~" + columns[i], ",");
    // Column 0 is ID, which the where clause uses and the update must not set. The columns ID,
    // GroupID and Sex give the values "~ID,~GroupID,~Sex", but set only GroupID and Sex.
    if (i > 0) qrv::ConjunctStrings(sets, "  " + columns[i] + " = ~" + columns[i], ",\r\n");
  }
  FssPersons->SetSQL(qrv::swInsertData, 0,
                     "insert into Persons\r\n  (" + names + ")\r\nvalues\r\n  (" + values + ")");
  FssPersons->SetSQL(qrv::swModifyData, 0, "update Persons set\r\n" + sets + "\r\nwhere\r\n  ID = ~ID");
}

// Parameter columns hold no data of the table: their values are person
// values, read when the record is calculated and written when it changes.
void TpmPersons::SetUpParamField(TDataField* field) {
  field->SetFieldKind(plat::fkCalculated);
  // The flag is only raised here. While it is down, FetchAppointments returns without asking the
  // staff module.
  if (field->Origin() == MainPostName && dynamic_cast<qrv::TParamObjectField*>(field)) FHasMainPost = true;
  if (field->Tag() == otDate) field->SetFieldType(plat::ftDate);
  const AnsiString& origin = field->Origin();
  qrv::TDataField* mask = origin == "СерияДокумента" ? FDocSeriesMask : origin == "НомерДокумента" ? FDocNumberMask
                                                                                                   : nullptr;
  if (mask) {
    // The mask field is renamed after the column it serves, "СерияДокумента" giving
    // "СерияДокумента_Mask", because the handler below finds it by that name.
    mask->SetFieldName(origin + "_Mask");
    field->OnGetText = [this](TDataField* sender, const void* buffer, qrv::TSessionContext* context,
                              AnsiString& text, bool displayText) {
      text.clear();
      if (sender->IsNull(buffer)) return;
      text = sender->GetDataText(buffer, context, displayText);
      TDataField* format = FssPersons->FindField(sender->Origin() + "_Mask");
      // The picture is the one CalcFields stored in the same record. If the mask field is not
      // found or is empty, FormatDocText gives the text back as it is.
      text = FormatDocText(format ? format->GetAsString(buffer) : AnsiString(), text);
    };
  }
  if (dynamic_cast<qrv::TParamObjectField*>(field))
    field->OnSetText = [this](TDataField* sender, void* buffer, qrv::TSessionContext* context,
                              const AnsiString& text) { SetParamText(sender, buffer, context, text); };
}

// A value typed into a parameter column passes the parameter's change
// program first, when it has one: the program sees the person's record as
// the current one of the session's list and may change the value. The
// grid sets texts before it takes any lock, so the script may call back.
void TpmPersons::SetParamText(TDataField* sender, void* buffer, qrv::TSessionContext* context,
                              const AnsiString& text) {
  auto* field = dynamic_cast<qrv::TParamObjectField*>(sender);
  auto* books = dynamic_cast<qrv::TBookContext*>(context);
  TComPtr<qrv::IParamSettings> settings;
  Integer program = 0;
  // If the column, the context or the settings module does not fit, program stays 0 and the text
  // is stored below without a script.
  if (field && books && CheckInterface(settings) && settings) {
    plat::TVariant value;
    settings->GetParamProperty(value, field->ParamSetID(), ParamOnChangeColumn);
    program = value.IsEmpty() || value.IsNull() ? 0 : value.AsInteger();
  }
  TComPtr<qrv::IABLMachine> machine;
  if (program == 0 || !CheckInterface(machine) || !machine) return sender->SetDataText(buffer, context, text);
  qrv::IClientSession* session = books->Session();
  if (session) {
    qrv::TMultiAccessRelation* images = books->Images();
    images->BeginRead();
    // The list is looked up under the read lock of the images, but the current key is set after
    // the lock has been released.
    auto* list = dynamic_cast<qrv::TCursorImage*>(books->FindImage(otPerson, session->GetActiveSectionID()));
    images->EndRead();
    if (list) list->SetCurrentKey(FID->GetAsInteger(buffer));
  }
  qrv::TXMLNodes nodes;
  // The program gets a single Item node with the typed text, its ID, the label and the type. It
  // changes the value by rewriting Value in this node.
  qrv::TXMLNodes* item = nodes.NodeByName("Items\\Item", true);
  item->SetIntVal("ObjRef", field->IDFromString(text, context));
  item->SetValue("Value", text);
  item->SetValue("ShortName", field->DisplayLabel());
  item->SetIntVal("DataType", field->ParamObjType());
  plat::TVariant result;
  // The program receives the address of the local nodes as a number. It is valid only until this
  // method returns, so a program must not keep it.
  plat::TVariant args(static_cast<plat::Int64>(reinterpret_cast<intptr_t>(&nodes)));
  machine->ExecProgram(result, session, program, args);
  // The text is taken from the node and not from the parameter, so a change made by the program is
  // what gets stored; an unchanged node gives the typed text.
  sender->SetDataText(buffer, context, item->GetValue("Value"));
}

// ---- texts of the columns

void TpmPersons::AssignFieldEvents() {
  for (size_t i = 0; i < FNames.size(); ++i)
    FNames[i]->OnGetText = [this, i](TDataField*, const void* buffer, qrv::TSessionContext* context, AnsiString& text,
                                     bool) {
      // The temporary returned by Mix() lives until the end of the statement, so the raw pointer
      // stays valid throughout NameText. Keeping that pointer any longer would not be allowed.
      text = NameText(i, FNames[i]->GetAsInteger(buffer), FID->GetAsInteger(buffer), WorkingDate(context),
                      Mix().get());
    };
  // A typed name is encoded by the field's key procedures; without the key
  // no name is taken.
  for (size_t i = 0; i < FNames.size(); ++i)
    FNames[i]->OnSetText = [this](TDataField* sender, void* buffer, qrv::TSessionContext* context,
                                     const AnsiString& text) {
      // An empty text is let through even without the key, as it needs no encoding; ChangeRecord
      // tests the name columns once more when the record is stored.
      if (KeyMissing() && !text.empty()) throw qrv::EWorkFlowError(SKeyMissing);
      sender->SetDataText(buffer, context, text);
    };
  FBirthDate->OnGetText = [this](TDataField*, const void* buffer, qrv::TSessionContext*, AnsiString& text, bool) {
    const Integer date = GetBirthDate(buffer);
    // Values below 1 show as empty, which covers both 0 and the -1 an unset parameter reads.
    text = date < 1 ? AnsiString() : qrv::IntDateToText(date);
  };
  FBirthDate->OnSetText = [this](TDataField*, void* buffer, qrv::TSessionContext*, const AnsiString& text) {
    const Integer date = text.empty() ? 0 : qrv::TextToIntDate(text);
    // As a parameter the date is written at once, before the record is posted. As a column it
    // changes only the buffer and is stored with the record.
    if (FKeepBirthDateInParams)
      SetPersonValue(FBirthDateNameID, 0, FID->GetAsInteger(buffer), 0, date);
    else if (date == 0)
      FBirthDate->Clear(buffer);
    else
      FBirthDate->SetAsInteger(buffer, date);
  };
  FTabNum->OnGetText = [this](TDataField*, const void* buffer, qrv::TSessionContext*, AnsiString& text, bool) {
    text = TabNumberText(FTabNum->GetAsInteger(buffer));
  };
  FTabNum->OnSetText = [this](TDataField*, void* buffer, qrv::TSessionContext*, const AnsiString& text) {
    FTabNum->SetAsInteger(buffer, ParseTabNumber(text));
  };
}

// ---- calculated values

// The staff module keeps its lists under locks of its own and asks this
// module for names while it holds them; it is therefore asked only here,
// with no lock of Persons held, and the calculated records read the
// answers kept.
void TpmPersons::FetchAppointments(const std::vector<Integer>& ids, Integer date) {
  TComPtr<qrv::IStaff> staff;
  // Without a main post column there is nothing to show, so the staff module is spared the
  // questions.
  if (!FHasMainPost || ids.empty() || !CheckInterface(staff) || !staff) return;
  std::vector<std::pair<Integer, Integer>> posts;
  posts.reserve(ids.size());
  // The answers are gathered first and FAppointLock is taken after them, so the staff module is
  // not asked under this lock either.
  for (const Integer id : ids) posts.emplace_back(id, staff->GetPersonAppointmentOnDate(id, date));
  std::lock_guard<std::mutex> guard(FAppointLock);
  // A full store is emptied as a whole, not trimmed. The new batch is then kept entire, even one
  // larger than the limit, so the calculation that follows finds its answers.
  if (FAppointments.size() + posts.size() > MaxKeptAppointments) FAppointments.clear();
  for (const auto& [id, post] : posts) FAppointments[{id, date}] = post;
}

// False means that this person and date have not been asked about, which differs from a kept
// answer of 0. The date is part of the key, as sessions may work on different dates.
bool TpmPersons::CachedAppointment(Integer id, Integer date, Integer& post) {
  std::lock_guard<std::mutex> guard(FAppointLock);
  auto it = FAppointments.find({id, date});
  if (it == FAppointments.end()) return false;
  post = it->second;
  return true;
}

void TpmPersons::CalcFields(void* buffer, qrv::TSessionContext* context) {
  const Integer date = WorkingDate(context);
  const Integer id = FID->GetAsInteger(buffer);
  // The parts are taken as display texts, so the handlers of the name columns turn the stored keys
  // into names; the raw values are only keys.
  FFIO->SetAsString(buffer, JoinFullName(FNames[0]->GetDisplayText(buffer, context),
                                         FNames[1]->GetDisplayText(buffer, context),
                                         FNames[2]->GetDisplayText(buffer, context)));
  AnsiString series, number;
  // The masks depend on the person's document kind, read undated. A kind without a format leaves
  // both masks empty, and the series and number then show as plain text.
  SetDocumentFormats(GetPersonValue(FDocKindnameID, 0, id, 0), series, number);
  FDocSeriesMask->SetAsString(buffer, series);
  FDocNumberMask->SetAsString(buffer, number);
  for (Integer i = 0; i < FssPersons->FieldCount(); ++i) {
    auto* field = dynamic_cast<qrv::TParamObjectField*>(FssPersons->GetField(i));
    if (!field || !field->Calculated()) continue;
    const AnsiString& origin = field->Origin();
    if (origin == MainPostName) {
      Integer post = 0;
      // A missing answer leaves the column unset; the staff module must not be asked at this
      // point.
      if (CachedAppointment(id, date, post)) field->SetAsInteger(buffer, post);
      continue;
    }
    bool isNull = true;
    // Passing isNull sends the question to the person values even when the date is 0, since this
    // column is itself being calculated.
    Integer value = GetValueByName(origin, 0, id, date, &isNull);
    // A hire date not found for the working date is asked for once more undated, so one stored
    // without a date still shows.
    if (isNull && origin == "ДатаПриема") value = GetValueByName(origin, 0, id, 0, &isNull);
    if (!isNull) field->SetAsInteger(buffer, value);
  }
}

// ---- a stored change

// Parameter columns (those behind the masks) changed in the record go to
// the person's values; hire and dismissal dates on the working date.
std::vector<TParamWrite> TpmPersons::ChangedParamColumns(void* buffer, qrv::TSessionContext* context) {
  std::vector<TParamWrite> writes;
  bool behind = false;
  for (Integer i = 0; i < FssPersons->FieldCount(); ++i) {
    TDataField* field = FssPersons->GetField(i);
    // The order of the fields decides: what stands up to and including this mask is skipped, as
    // the fixed columns are stored by the table's own statements.
    if (field == FDocSeriesMask) {
      behind = true;
      continue;
    }
    if (!behind || !field->Calculated() || !dynamic_cast<qrv::TParamObjectField*>(field) ||
        !field->GetModified(buffer))
      continue;
    const Integer nameID = ParamNameID(field->Origin());
    // With a working date of 45000 a changed hire date is written under 45000 and a changed
    // document number under 0. Without a context both go under 0.
    const Integer date = context && (nameID == FAccessionNameID || nameID == FFireDateNameID) ? WorkingDate(context) : 0;
    // The null mark travels beside the value, so an emptied column can be told from a stored 0
    // when it is written.
    writes.push_back({field->Origin(), date, field->GetAsInteger(buffer), field->IsNull(buffer)});
  }
  return writes;
}

void TpmPersons::WriteParams(qrv::TSessionContext* context, Integer id, const std::vector<TParamWrite>& writes) {
  qrv::IClientSession* session = context ? context->Session() : nullptr;
  // The pointer to IsNull makes SetValueByName write to the person values and not to a table
  // column, even for an undated write.
  for (const TParamWrite& write : writes)
    SetValueByName(session, write.Name, 0, id, write.Date, write.Value, &write.IsNull);
}

void TpmPersons::WriteParamColumns(void* buffer, qrv::TSessionContext* context) {
  // The changed values are gathered before the first one is written, because SetValueByName may
  // reset the calculated columns of the person's record.
  WriteParams(context, FID->GetAsInteger(buffer), ChangedParamColumns(buffer, context));
}

namespace {

// The parameter columns of a new person posted in the grid, from its check
// to its insert (one thread runs both): the record stored carries no
// calculated values of the posted copy.
struct TPendingParams {
  // 0 means that nothing is waiting; ChangeRecord takes the writes only for a matching ID other
  // than 0.
  Integer ID = 0;
  std::vector<TParamWrite> Writes;
};
// Each thread has its own slot, so persons posted at the same time by different threads do not mix
// their values.
thread_local TPendingParams PendingParams;

}  // namespace

// Has to run on the thread that later inserts the record, and after the new person has its ID. It
// replaces what an earlier post that never reached its insert may have left.
void TpmPersons::KeepNewParams(void* work, qrv::TSessionContext* context) {
  PendingParams = {FID->GetAsInteger(work), ChangedParamColumns(work, context)};
}

void TpmPersons::ChangeRecord(void* buffer, Integer status, qrv::TSessionContext* context) {
  // Other changes, such as a deletion, write nothing beside the record.
  if (status != qrv::rsInserted && status != qrv::rsModified) return;
  if (KeyMissing()) {
    // Without the key a new person is refused outright, since its names could not be encoded. An
    // existing record is refused only if a name column changed, so its other data can still be
    // edited.
    bool names = status == qrv::rsInserted;
    for (qrv::THandBookField* name : FNames) names = names || name->GetModified(buffer);
    if (names) throw qrv::EWorkFlowError(SKeyMissing);
  }
  // The number is dealt with before the parameter writes, while nothing has yet been stored beside
  // the record.
  if (status == qrv::rsInserted && FCheckUniqueNumbers) KeepTabNumberFree(buffer);
  WriteParamColumns(buffer, context);
  const Integer id = FID->GetAsInteger(buffer);
  // The ID has to match, so values left by another post on this thread are not given to this
  // person.
  if (status == qrv::rsInserted && PendingParams.ID == id && id != 0) {
    TPendingParams pending;
    // The swap empties the slot before the writing starts, so an exception in WriteParams does not
    // leave the values to be written a second time.
    std::swap(pending, PendingParams);
    WriteParams(context, id, pending.Writes);
  }
  // A date set in the column itself is moved to the parameter, and the column goes to 0, so that
  // the date is kept in one place. The parameter has to be written first, as it takes its value
  // from the column.
  if (FKeepBirthDateInParams && FBirthDate->GetModified(buffer)) {
    SetPersonValue(FBirthDateNameID, 0, id, 0, FBirthDate->GetAsInteger(buffer));
    FBirthDate->SetAsInteger(buffer, 0);
  }
}

}  // namespace persons
