/*
 * Copies positions and renderings of a source database, with their movements and dated values,
 * into the tables of this module. Execute walks both source tables, while Collate and Details
 * serve single requests of the merging manager; these three load the source first, filter rows by
 * the chosen organisation and hand each row to SafeCopy. SafeCopy picks CopyAppointment or
 * CopyRendering, which prepare unlocked records, have the manager translate the references and
 * then insert everything in one transaction. A translation may come back into this helper for
 * another object, so a copy holds no table lock while it asks.
 */
#include "iStaffMerge.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "MergeSourceSet.h"
#include "ParamServicesX.h"
#include "ParamsX.h"
#include "Relation.h"
#include "Sectors.h"
#include "StaticSet.h"
#include "StrUtils.h"
#include "StringsX.h"
#include "UText.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"


namespace staff {

namespace {

using qrv::TDataManager;

// Parameter names are translated under this type, together with vkStr032, in TranslateParams.
constexpr const char* StringsCLSID = "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}";
// The standing accruals follow a position's salary base by this pair.
constexpr const char* AccrualsCLSID = "{AB2C9D98-165E-486E-97E7-F9BFF52184B2}";
// Configured looks under this node of the merge parameters for the statements named AppSQL and
// RndSQL.
constexpr const char* SettingsNode = "Merging\\modules\\staff";
constexpr const char* DefaultAppointmentsSQL = "select * from Appointments";
constexpr const char* DefaultRenderingsSQL = "select * from Renderings";
// The settings folders of this database whose parameters a copy keeps, by
// the owner type of their values.
const std::pair<Integer, const char*> ParamFolders[] = {{otAppointment, PositionParamsPath},
                                                        {otRendHistory, "Штатное расписание\\Назначение"},
                                                        {otRendHistory, MovementParamsPath}};

// The text is built on the first call and lives until the program ends, so a c_str() taken from
// the returned reference stays valid for as long as a callee needs it.
const AnsiString& SelfCLSID() {
  static const AnsiString clsid = TpmStaff::StrGUID();
  return clsid;
}

// Records made before the tables are locked and inserted in order; those
// left when the insertion stops are freed with the holder.
class TNewRecords {
 public:
  TNewRecords() = default;
  // Two holders of the same records would both dispose of them, so copying is ruled out.
  TNewRecords(const TNewRecords&) = delete;
  TNewRecords& operator=(const TNewRecords&) = delete;
  // Records before FInserted belong to their tables and must not be freed here. With three records
  // and a failure on the second insertion FInserted is 1, so the refused record and the one after
  // it are disposed of.
  ~TNewRecords() {
    for (size_t i = FInserted; i < FRows.size(); ++i) FRows[i].first->DisposeRecord(FRows[i].second);
  }
  void* Add(TDataManager* dm) {
    // Room is made before the record exists: emplace_back then has no need to allocate, and a lack
    // of memory cannot lose a record that nobody holds yet.
    FRows.reserve(FRows.size() + 1);
    void* rec = dm->CreateRecord();
    FRows.emplace_back(dm, rec);
    return rec;
  }
  // Insertion follows the order of Add, so a caller adds an owner before the rows that refer to
  // it. FInserted moves on only after Require has passed, which keeps a refused record in the
  // destructor's share.
  void InsertAll() {
    for (; FInserted < FRows.size(); ++FInserted) {
      auto [dm, rec] = FRows[FInserted];
      Require(dm->InsertRecord(rec), dm);
    }
  }

 private:
  std::vector<std::pair<TDataManager*, void*>> FRows;
  // Index of the first record still owned by this holder.
  size_t FInserted = 0;
};

}  // namespace

// ---- the module's side

qrv::TMergingHelperClass TpmStaff::GetMergingClass() { return &qrv::NewMergingHelper<TStaffMerge>; }

// ---- the source tables

TSourceTable::TSourceTable() = default;

// Defined here because the header only forward-declares the set type that FSet has to delete.
TSourceTable::~TSourceTable() = default;

// key may be null for a table that is searched by its order alone, as the movements and the values
// are; Find is meant for tables opened with a key. order lists columns separated by semicolons,
// and Scope matches its values against them from the left.
void TSourceTable::Open(qrv::TQueryManager* source, const AnsiString& sql, const char* key, const char* order) {
  FSet = qrv::OpenSourceSet(source, sql, key);
  FSet->SetIndexFieldNames(order);
}

// A table that was never opened counts as empty, so loops bounded by this count never reach Row,
// which does not test FSet.
Integer TSourceTable::Count() const { return FSet ? FSet->DataManager()->RecordCount() : 0; }

const void* TSourceTable::Row(Integer index) const { return FSet->DataManager()->GetRecord(index); }

const void* TSourceTable::Find(Integer key) const {
  void* row = nullptr;
  return FSet && FSet->DataManager()->FindInt32KeyBuffer(key, row) ? row : nullptr;
}

// The values must follow the order given to Open. On "GroupID;ObjID" the pair {otAppointment, 57}
// gives the values of position 57, while one value alone would give the whole group.
std::vector<const void*> TSourceTable::Scope(std::initializer_list<Integer> values) const {
  std::vector<const void*> rows;
  if (!FSet) return rows;
  std::vector<qrv::TConstValue> key(values.begin(), values.end());
  // This range is empty, and it is inclusive at both ends: first 4 and last 6 give three rows.
  Integer first = 0, last = -1;
  TDataManager* dm = FSet->DataManager();
  if (dm->GetScope(qrv::TConstValues(key.data(), static_cast<Integer>(key.size())), first, last))
    for (Integer i = first; i <= last; ++i) rows.push_back(dm->GetRecord(i));
  return rows;
}

// Gives null both for an unopened table and for a column the statement left out; Int and IsNull
// rely on this to treat such a column as null.
qrv::TSector* TSourceTable::Sector(const char* column) const {
  return FSet ? FSet->DataManager()->Relation()->FindSector(column) : nullptr;
}

// Null, a missing column and a stored 0 all read as 0, which suits keys, where 0 means no
// reference. Where null and 0 must stay apart, ask IsNull first.
Integer TSourceTable::Int(const void* row, const char* column) const {
  qrv::TSector* sector = Sector(column);
  return sector && !sector->BufIsNull(row) ? sector->GetBufInteger(row) : 0;
}

bool TSourceTable::IsNull(const void* row, const char* column) const {
  qrv::TSector* sector = Sector(column);
  return !sector || sector->BufIsNull(row);
}

qrv::TRelation* TSourceTable::Relation() const { return FSet ? FSet->DataManager()->Relation() : nullptr; }

// ---- the helper

TStaffMerge::TStaffMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmStaff*>(module)) {}

TStaffMerge::~TStaffMerge() = default;

// Empty when the manager has no parameters to give. It calls the manager, so it must not be used
// while FLoadLock is held.
AnsiString TStaffMerge::Configured(const char* name) {
  TComPtr<qrv::IXMLNodes> params;
  if (!Manager() || !Manager()->GetParams(params) || !params) return AnsiString();
  return params->Get_Handle()->GetNodeValue(SettingsNode, name);
}

void TStaffMerge::LoadSource() {
  if (!FLoaded.load()) {
    // The manager is asked only before the load lock is taken: the merging
    // thread holds the manager's lock while it waits for ours. The pairs of
    // both types belong to this module before anyone else (the salary-base
    // pair of the accruals) names the type.
    for (Integer type : {otAppointment, otRendering})
      Manager()->GetCollateRelation(type, plat::StringToGUID(SelfCLSID()));
    const AnsiString appSQL = Statement("AppSQL", DefaultAppointmentsSQL);
    const AnsiString rndSQL = Statement("RndSQL", DefaultRenderingsSQL);
    std::lock_guard<std::mutex> guard(FLoadLock);
    // A second thread may have waited for the lock while the first one loaded; this repeated test
    // keeps it from opening the tables again.
    if (!FLoaded.load()) {
      try {
        OpenSource(appSQL, rndSQL);
      } catch (const std::exception& e) {
        // The failure is kept as text and the load still counts as done, so the source is not read
        // a second time.
        FLoadError = e.what();
      }
      // Set last: a thread that sees true goes on to the tables and FLoadError without taking the
      // lock.
      FLoaded = true;
    }
  }
  // A source that could not be read fails every later question too, rather
  // than answering as if it were empty.
  if (!FLoadError.empty()) throw plat::Exception("Штатное расписание источника не прочитано: " + FLoadError);
}

AnsiString TStaffMerge::Statement(const char* name, const char* fallback) {
  const AnsiString configured = qrv::TrimAnsiStr(Configured(name));
  bool refused = false;
  // The fallback goes in with the configured text, and refused tells apart a statement that was
  // turned down, so that the log names it.
  const AnsiString sql = SourceStatement(configured, fallback, &refused);
  if (refused)
    AddInLog(AnsiString("Запрос ") + name + " не является одним оператором select и не выполнен: " + configured);
  return sql;
}

void TStaffMerge::OpenSource(const AnsiString& appSQL, const AnsiString& rndSQL) {
  // Without a query manager the tables stay unopened and read as empty.
  if (!QueryMan() || !QueryMan()->QueryManager()) return;
  FAppointments.Open(QueryMan(), appSQL, "ID", "UnitID");
  FRenderings.Open(QueryMan(), rndSQL, "ID", "PersonID");
  // Ordering by date within a rendering makes the last row of Scope({rendering}) its latest
  // movement, which ObjList uses for the title.
  FRendHistory.Open(QueryMan(), "select * from RendHistory", nullptr, "RenderingID;UsedDate");
  FStaffParams.Open(QueryMan(), "select * from StaffParams", nullptr, "GroupID;ObjID");
  LoadCatalogue();
}

// Collects the parameters this database knows, keyed by owner type and name ID. TranslateParams
// copies a value only when its name is found here, so a folder that is absent simply adds nothing.
void TStaffMerge::LoadCatalogue() {
  TComPtr<qrv::IParamSettings> settings;
  if (!FModule->CheckInterface(settings) || !settings) return;
  for (const auto& [owner, path] : ParamFolders) {
    const Integer set = settings->FindParamSet(path, plat::WordFalse);
    TComPtr<qrv::IRelation> list;
    if (set == 0 || !settings->GetParamList(nullptr, set, list, 0, 0) || !list) continue;
    for (Integer i = 0; i < list->Get_Count(); ++i) {
      list->Set_RecordIndex(i);
      const Integer nameID = FModule->ParamNameID(list->Get_Sector(qrv::pscShortName)->Get_AsString());
      if (nameID == 0) continue;
      // Two folders share the owner type otRendHistory. A name present in both keeps the type from
      // the later one, MovementParamsPath.
      FParams[{owner, nameID}] = {list->Get_Sector(qrv::pscDataType)->Get_AsInteger(),
                                  list->Get_Sector(qrv::pscCLSID)->Get_AsString()};
    }
  }
}

// Zero stands for no reference and is returned without asking the manager. For another key the
// manager may call back into this helper to make the missing copy, so no table may be locked here.
Integer TStaffMerge::Translate(Integer key, Integer objType, const char* clsid) {
  return key == 0 ? 0 : Manager()->CollatePrjTypeKey(key, objType, plat::StringToGUID(clsid));
}

// A rendering or movement whose position stayed behind would point at
// nothing here: its copy is refused instead.
Integer TStaffMerge::TranslatePosition(Integer oldKey) {
  // A zero key passes through as 0; a nonzero key without a copy raises, and SafeCopy turns that
  // into a log line for the whole rendering.
  const Integer newKey = Translate(oldKey, otAppointment, SelfCLSID().c_str());
  if (oldKey != 0 && newKey == 0) throw plat::Exception("должность " + std::to_string(oldKey) + " не перенесена");
  return newKey;
}

bool TStaffMerge::UnitSelected(Integer unitID) { return Manager()->CheckOrgCls(unitID, plat::WordFalse) != 0; }

// With an organisation chosen, a rendering goes along when one of its
// movements is on a position of a subdivision that goes along.
bool TStaffMerge::RenderingSelected(Integer renderingID) {
  if (!Manager()->HasOrgCls()) return true;
  // One fitting movement is enough. Movements whose position is absent from the source are passed
  // over, so a rendering without movements is refused once an organisation is chosen.
  for (const void* move : FRendHistory.Scope({renderingID})) {
    const void* position = FAppointments.Find(FRendHistory.Int(move, "AppointmentID"));
    if (position && UnitSelected(FAppointments.Int(position, "UnitID"))) return true;
  }
  return false;
}

// A copy that fails is logged and gives 0; what it wrote is rolled back.
Integer TStaffMerge::SafeCopy(Integer objType, const void* row, WordBool& linkAdded) {
  const bool position = objType == otAppointment;
  const Integer oldKey = (position ? FAppointments : FRenderings).Int(row, "ID");
  TKeyPair base;
  Integer newKey = 0;
  try {
    newKey = position ? CopyAppointment(row, linkAdded, base) : CopyRendering(row, linkAdded);
  } catch (const std::exception& e) {
    // The copy recorded its pair before it was stored. Without this reset later references would
    // be translated to a key that no table holds.
    Manager()->SetKeyPair(objType, oldKey, 0, plat::StringToGUID(SelfCLSID()));
    linkAdded = plat::WordTrue;
    AddInLog((position ? "Должность " : "Исполнение ") + std::to_string(oldKey) +
             (position ? " не перенесена: " : " не перенесено: ") + e.what());
    return 0;
  }
  // base stays at zeros unless CopyAppointment reached its end, so the accruals hear of a new base
  // only after the position is stored.
  if (base.New != 0) TellAccruals(base);
  return newKey;
}

// The position is stored by now: the accruals failing on its salary base
// cost only their own copy.
void TStaffMerge::TellAccruals(const TKeyPair& base) {
  // SafeCopy calls this outside its own try block; an exception let through would break off the
  // caller's work although the position is already stored.
  try {
    Manager()->CollateDetailsByName(otRendering, base.Old, base.New, AccrualsCLSID);
  } catch (const std::exception& e) {
    AddInLog("Начисления по базе оклада " + std::to_string(base.Old) + " не перенесены: " + e.what());
  }
}

std::vector<TStaffMerge::TValueRow> TStaffMerge::TranslateParams(Integer ownerType, Integer oldKey) {
  std::vector<TValueRow> rows;
  for (const void* row : FStaffParams.Scope({ownerType, oldKey})) {
    // The name becomes an ID of this database. A name without a counterpart gives 0, which FParams
    // never contains, so its value is dropped by the search below.
    const Integer nameID = Translate(FStaffParams.Int(row, "NameID"), qrv::vkStr032, StringsCLSID);
    const auto type = FParams.find({ownerType, nameID});
    if (type == FParams.end()) continue;
    // The value is translated by the type the parameter has in this database, not by anything
    // stored in the source.
    const Integer value = Manager()->CollateParamObjectKey(FStaffParams.Int(row, "IntVal"), type->second.ObjType,
                                                           type->second.CLSID.c_str());
    rows.push_back({nameID, value, FStaffParams.Int(row, "UsedDate")});
  }
  return rows;
}

Integer TStaffMerge::CopyAppointment(const void* row, WordBool& linkAdded, TKeyPair& base) {
  TDataManager* table = FModule->FssAppointments;
  TDataManager* values = FModule->FssStaffParams;
  const TpmStaff::TAppointmentFields& fields = FModule->FApp;
  const Integer oldKey = FAppointments.Int(row, "ID");
  TNewRecords records;
  void* rec = records.Add(table);
  // The key is there as soon as the record is created, so it can be paired at once, before
  // anything is inserted.
  const Integer newKey = fields.ID->GetAsInteger(rec);
  linkAdded = Manager()->SetKeyPair(otAppointment, oldKey, newKey, plat::StringToGUID(SelfCLSID()));
  // The salary base names no object of the source: a copy gets a key of
  // its own, and the accruals are told the old and new base once the copy
  // is stored.
  MergeFields(FAppointments.Relation(), fields.Code, row, rec, 0, fields.SalaryBase);
  const Integer oldBase = FAppointments.Int(row, "SalaryBase");
  Integer newBase = 0;
  if (oldBase != 0) {
    // Salary bases take their keys from the generator of the renderings, so a base and a rendering
    // do not share a number; TellAccruals reports the base under the rendering type for the same
    // reason.
    qrv::TDataReadHold hold(FModule->FssRenderings);
    newBase = FModule->FssRenderings->GenerateKey();
  }
  fields.SalaryBase->SetAsInteger(rec, newBase);
  // The values are translated now, before WriteInTransaction locks the tables.
  for (const TValueRow& value : TranslateParams(otAppointment, oldKey)) {
    void* param = records.Add(values);
    FModule->FillParamRecord(param, otAppointment, newKey, value.NameID, value.UsedDate, value.Value);
  }
  FModule->WriteInTransaction({table, values}, [&] { records.InsertAll(); });
  // Assigned after the transaction, so a failed write leaves the caller with an empty pair.
  base = {oldBase, newBase};
  return newKey;
}

Integer TStaffMerge::CopyRendering(const void* row, WordBool& linkAdded) {
  TDataManager* table = FModule->FssRenderings;
  TDataManager* history = FModule->FssRendHistory;
  TDataManager* values = FModule->FssStaffParams;
  const TpmStaff::TRenderingFields& fields = FModule->FRnd;
  const TpmStaff::THistoryFields& moves = FModule->FHst;
  const Integer oldKey = FRenderings.Int(row, "ID");
  TNewRecords records;
  void* rec = records.Add(table);
  const Integer newKey = fields.ID->GetAsInteger(rec);
  linkAdded = Manager()->SetKeyPair(otRendering, oldKey, newKey, plat::StringToGUID(SelfCLSID()));
  // Leaves the field as CreateRecord made it when there is no key, instead of writing a 0 into it.
  auto setKey = [&](qrv::TDataField* field, void* target, Integer key) {
    if (key != 0) field->SetAsInteger(target, key);
  };
  setKey(fields.PersonID, rec, Translate(FRenderings.Int(row, "PersonID"), otPerson, PersonsGUID));
  // Dates and the packed rates as they are; a null stays null.
  for (qrv::TDataField* column : {fields.FirstDate, fields.LastDate, fields.FinalDate, fields.RateCount})
    if (!FRenderings.IsNull(row, column->FieldName().c_str()))
      column->SetAsInteger(rec, FRenderings.Int(row, column->FieldName().c_str()));
  setKey(fields.FirstDoc, rec, Translate(FRenderings.Int(row, "FirstDoc"), otDocument, DocumentsGUID));
  setKey(fields.LastDoc, rec, Translate(FRenderings.Int(row, "LastDoc"), otDocument, DocumentsGUID));
  setKey(fields.AppointmentID, rec, TranslatePosition(FRenderings.Int(row, "AppointmentID")));
  for (const void* move : FRendHistory.Scope({oldKey})) {
    void* moveRec = records.Add(history);
    const Integer moveKey = moves.ID->GetAsInteger(moveRec);
    moves.UsedDate->SetAsInteger(moveRec, FRendHistory.Int(move, "UsedDate"));
    moves.AppointmentID->SetAsInteger(moveRec, TranslatePosition(FRendHistory.Int(move, "AppointmentID")));
    moves.RenderingID->SetAsInteger(moveRec, newKey);
    moves.JobMode->SetAsInteger(moveRec, FRendHistory.Int(move, "JobMode"));
    setKey(moves.Document, moveRec, Translate(FRendHistory.Int(move, "Document"), otDocument, DocumentsGUID));
    // The values are looked up by the movement's source ID and stored under the key drawn for its
    // copy.
    for (const TValueRow& value : TranslateParams(otRendHistory, FRendHistory.Int(move, "ID"))) {
      void* param = records.Add(values);
      FModule->FillParamRecord(param, otRendHistory, moveKey, value.NameID, value.UsedDate, value.Value);
    }
  }
  // Records go in as they were added: the rendering, then each movement followed by its own
  // values.
  FModule->WriteInTransaction({table, history, values}, [&] { records.InsertAll(); });
  return newKey;
}

// ---- the manager's operations

void TStaffMerge::Execute(qrv::IXMLNodes* info) {
  TMergingHelper::Execute(info);
  AddInLog("Перенос штатного расписания");
  LoadSource();
  // The total covers both tables because Step also runs for rows that are skipped: 200 renderings
  // and 50 positions make 250 steps.
  Progress(FRenderings.Count() + FAppointments.Count(), 0);
  const struct {
    Integer Type;
    TSourceTable& Rows;
  } passes[] = {{otAppointment, FAppointments}, {otRendering, FRenderings}};
  for (const auto& pass : passes)
    for (Integer i = 0; i < pass.Rows.Count() && !Stop(); ++i, Step()) {
      const void* row = pass.Rows.Row(i);
      const Integer oldKey = pass.Rows.Int(row, "ID");
      const bool selected =
          pass.Type == otAppointment ? UnitSelected(pass.Rows.Int(row, "UnitID")) : RenderingSelected(oldKey);
      // A row may have been copied already, when an earlier row referred to it and the manager
      // asked Collate for it.
      if (!selected || Manager()->HasKeyPair(pass.Type, oldKey)) continue;
      WordBool added = 0;
      const Integer newKey = SafeCopy(pass.Type, row, added);
      if (newKey != 0) Manager()->CollateDetailsByName(pass.Type, oldKey, newKey, SelfCLSID().c_str());
    }
}

// Does not look for an existing pair: each request that passes the filter makes a new copy, so it
// is for keys not paired yet. Unlike Execute and Details it does not ask for the details of the
// copy.
Integer TStaffMerge::Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) {
  if (objType != otRendering && objType != otAppointment) return objRef;
  LoadSource();
  if (objType == otRendering) {
    const void* row = FRenderings.Find(objRef);
    return row && RenderingSelected(objRef) ? SafeCopy(otRendering, row, linkAdded) : 0;
  }
  const void* row = FAppointments.Find(objRef);
  return row && UnitSelected(FAppointments.Int(row, "UnitID")) ? SafeCopy(otAppointment, row, linkAdded) : 0;
}

Integer TStaffMerge::Details(plat::Word objType, Integer oldPar, Integer) {
  if (objType != otRendering && objType != otAppointment) return 0;
  LoadSource();
  const bool renderings = objType == otRendering;
  TSourceTable& source = renderings ? FRenderings : FAppointments;
  // Renderings are ordered by person, positions by subdivision.
  const std::vector<const void*> rows = source.Scope({oldPar});
  for (const void* row : rows) {
    const Integer oldKey = source.Int(row, "ID");
    const bool selected = renderings ? RenderingSelected(oldKey) : UnitSelected(oldPar);
    // Tested for each row just before copying, since an earlier copy in this loop may have led the
    // manager to copy this one as well.
    if (!selected || Manager()->HasKeyPair(objType, oldKey)) continue;
    WordBool added = 0;
    const Integer newKey = SafeCopy(objType, row, added);
    if (newKey != 0) Manager()->CollateDetailsByName(objType, oldKey, newKey, SelfCLSID().c_str());
  }
  // Counts each row found, including those filtered out or paired before: five rows of which two
  // are copied now give 5.
  return static_cast<Integer>(rows.size());
}

AnsiString TStaffMerge::SourceText(Integer objType, const char* clsid, Integer key) {
  qrv::TText4k storage;
  qrv::TText text(storage);
  if (key == 0 || !Manager()->FindMergeText(objType, plat::StringToGUID(clsid), key, &text)) return AnsiString();
  return text.AsAnsiString();
}

bool TStaffMerge::ObjList(plat::Word objType, qrv::IAnsiStrings* list) {
  if (objType != otRendering || !list) return false;
  LoadSource();
  list->Clear();
  for (Integer i = 0; i < FRenderings.Count(); ++i) {
    const void* row = FRenderings.Row(i);
    AnsiString text = SourceText(otPerson, PersonsGUID, FRenderings.Int(row, "PersonID"));
    // A rendering whose person has no text is left out of the list; a missing position only drops
    // the part in brackets.
    if (text.empty()) continue;
    const Integer key = FRenderings.Int(row, "ID");
    const std::vector<const void*> moves = FRendHistory.Scope({key});
    const void* position = moves.empty() ? nullptr : FAppointments.Find(FRendHistory.Int(moves.back(), "AppointmentID"));
    const AnsiString title =
        position ? SourceText(otPositionClass, PositionClassGUID, FAppointments.Int(position, "Name")) : AnsiString();
    if (!title.empty()) text += " (" + title + ")";
    text += " с " + plat::DateToStr(static_cast<plat::TDateTime>(FRenderings.Int(row, "FirstDate")));
    // The list carries the source key of the rendering, the same key that Collate expects.
    list->AddObjRef(text, key);
  }
  return true;
}

}  // namespace staff
