/*
 * Finds the local work mode that stands for a mode of the source database, or copies it in when
 * there is none. Collate drives the work: its first question about a mode fills two maps keyed by
 * the source's IDs, and later ones are answered from them. Subdivision and parameter values then
 * pass through the merging manager, and TpmSchedule searches for the mode or inserts it.
 */
#include "iScheduleMerge.h"

#include "Collation.h"
#include "DataMan.h"
#include "DataSet.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "QueryMan.h"
#include "XMLTreeItf.h"

namespace schedule {

namespace {

using plat::operator""_guid;

constexpr plat::TGUID CLSID_Departs = "{55682830-87CC-41E5-95AA-B4EC38177C48}"_guid;
constexpr plat::TGUID CLSID_Schedule = "{9F7D54A0-6161-11D4-91A4-000021670179}"_guid;
constexpr Integer TableKind = 0;  // the database object kind of a table

// A column of a source row; nil when the source has no such column.
struct TSourceRow {
  // Borrowed: the loader's TDataSetPtr must outlive it. Fields are looked up anew at each read, so
  // one TSourceRow serves the whole loop as Next() moves on.
  plat::TDataSet* Rows = nullptr;
  plat::TField* Field(const char* name) const { return qrv::FindDataSetField(Rows, name); }
  // A missing column and a null both read as 0, so a source without OrgTypeCls yields modes for
  // everybody.
  Integer Int(const char* name) const {
    plat::TField* field = Field(name);
    return field && !field->IsNull() ? field->AsInteger() : 0;
  }
  AnsiString Text(const char* name) const {
    plat::TField* field = Field(name);
    return field && !field->IsNull() ? field->AsString() : AnsiString();
  }
};

}  // namespace

qrv::TMergingHelperClass TpmSchedule::GetMergingClass() { return &qrv::NewMergingHelper<TScheduleMerge>; }

TScheduleMerge::TScheduleMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmSchedule*>(module)) {
  TComPtr<qrv::IXMLNodes> params;
  // Without a manager or the settings node the flag stays false, and modes are matched by name
  // alone.
  if (manager && manager->GetParams(params) && params)
    if (qrv::TXMLNodes* own = params->Get_Handle()->NodeByName("Merging\\modules\\schedule"))
      FUseOrgTypeCls = own->GetBoolVal("UseOrgTypeCls");
}

TScheduleMerge::~TScheduleMerge() = default;

void TScheduleMerge::LoadSource() {
  if (FLoaded) return;
  FLoaded = true;
  // Must run first: LoadRows and LoadDates attach their records to modes already in FWorkModes and
  // skip the others.
  LoadModes();
  LoadRows();
  LoadDates();
  LoadParams();
}

void TScheduleMerge::LoadModes() {
  qrv::TDataSetPtr rows(QueryMan()->OpenQuery("select * from WorkModes"));
  const TSourceRow row{rows.get()};
  for (; rows && !rows->Eof(); rows->Next()) {
    TSourceMode& source = FWorkModes[row.Int("ID")];
    source.Mode.Code = row.Int("Code");
    source.Mode.Name = row.Text("Name");
    source.Mode.Options = row.Int("Options");
    source.Mode.ShortName = row.Text("ShortName");
    source.Mode.UnitName = row.Text("UnitName");
    source.Mode.OrgTypeCls = row.Int("OrgTypeCls");
  }
}

// Rows of a mode the source does not have stay unread.
void TScheduleMerge::LoadRows() {
  qrv::TDataSetPtr rows(QueryMan()->OpenQuery("select * from WorkModeMap"));
  const TSourceRow row{rows.get()};
  for (; rows && !rows->Eof(); rows->Next()) {
    // Uses find, since operator[] would add a nameless mode that Collate could later copy in.
    auto mode = FWorkModes.find(row.Int("ModeID"));
    if (mode == FWorkModes.end()) continue;
    TModeRow copy;
    copy.Code = row.Int("Code");
    copy.Name = row.Text("Name");
    copy.DayMask = row.Int("DayMask");
    copy.WorkRange = row.Int("WorkRange");
    copy.BreakRange = row.Int("BreakRange");
    copy.UnitNorm = row.Int("UnitNorm");
    mode->second.Mode.Rows.push_back(std::move(copy));
  }
}

void TScheduleMerge::LoadDates() {
  qrv::TDataSetPtr rows(QueryMan()->OpenQuery("select * from WorkModeExtDates"));
  const TSourceRow row{rows.get()};
  for (; rows && !rows->Eof(); rows->Next()) {
    auto mode = FWorkModes.find(row.Int("ModeID"));
    if (mode == FWorkModes.end()) continue;
    // Filled by position, so this order must follow the members of TExtDate.
    mode->second.Mode.Dates.push_back({row.Int("UsedDate"), row.Int("WorkRange"), row.Int("BreakRange"),
                                       row.Int("UnitNorm"), row.Int("HourNorm")});
  }
}

// Only when this configuration keeps parameters and the source has them.
void TScheduleMerge::LoadParams() {
  qrv::TDataManager* target = FModule->WorkModeParams();
  // Field 0 holds the mode's key, so a table with fewer than two fields has no parameters to fill.
  if (!target || target->FieldCount() < 2 || !QueryMan()->ObjectExists("WorkModeParams", TableKind)) return;
  qrv::TDataSetPtr rows(QueryMan()->OpenQuery("select * from WorkModeParams"));
  const TSourceRow row{rows.get()};
  for (; rows && !rows->Eof(); rows->Next()) {
    TSourceValues values;
    for (Integer i = 0; i < rows->Fields()->Count(); ++i) {
      plat::TField* field = rows->Fields()->Fields(i);
      if (!field->IsNull() && !plat::AnsiSameText(field->FieldName(), "ID"))
        values.emplace_back(field->FieldName(), field->AsInteger());
    }
    // Keyed by the mode's own ID, by which TargetParams looks the values up.
    FWorkModeParams[row.Int("ID")] = std::move(values);
  }
}

Integer TScheduleMerge::TargetOrg(Integer org) {
  if (!Manager()) return org;
  return org != 0 ? Manager()->CollatePrjTypeKey(org, qrv::otDepartmentCode, CLSID_Departs)
                  : Manager()->GetOrgTypeCls();
}

// Each value is translated as the parameter's column here names its type.
std::vector<std::pair<AnsiString, Integer>> TScheduleMerge::TargetParams(Integer objRef) {
  std::vector<std::pair<AnsiString, Integer>> params;
  auto source = FWorkModeParams.find(objRef);
  qrv::TDataManager* target = FModule->WorkModeParams();
  if (source == FWorkModeParams.end() || !target) return params;
  // Starts at 1 because InsertWorkMode writes the new mode's key into field 0. Source columns with
  // no namesake here are dropped.
  for (Integer i = 1; i < target->FieldCount(); ++i) {
    qrv::TDataField* field = target->GetField(i);
    for (const auto& [name, value] : source->second) {
      if (!plat::AnsiSameText(name, field->FieldName())) continue;
      Integer merged = value;
      // Only object parameters hold keys that need translating; other values are copied as they
      // are. The mask keeps the low 16 bits as the object type: 0x30012 gives 0x0012.
      if (auto* param = dynamic_cast<qrv::TParamObjectField*>(field); param && Manager())
        merged = Manager()->CollateParamObjectKey(value, param->ParamObjType() & 0xFFFF, param->Identifier().c_str());
      params.emplace_back(field->FieldName(), merged);
      break;
    }
  }
  return params;
}

Integer TScheduleMerge::Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) {
  // Keys of other object types go back unchanged.
  if (objType != otWorkMode) return objRef;
  LoadSource();
  auto source = FWorkModes.find(objRef);
  if (source == FWorkModes.end()) return 0;
  // Works on a copy, so the cached mode keeps its source subdivision and a repeated question does
  // not translate it twice.
  TModeCopy copy = source->second.Mode;
  // Comes before the search, which compares subdivisions by their keys here.
  copy.OrgTypeCls = TargetOrg(copy.OrgTypeCls);
  if (const Integer found = FModule->FindModeByName(copy.Name, copy.OrgTypeCls, FUseOrgTypeCls)) return found;
  copy.Params = TargetParams(objRef);
  bool created = false;
  const Integer modeID = FModule->InsertWorkMode(copy, FUseOrgTypeCls, created);
  // InsertWorkMode searches again under its locks and may return a mode another session has just
  // added; created is then false and no link is recorded. If source mode 7 is inserted as 42, the
  // pair 7 and 42 is stored.
  if (created && Manager()) linkAdded = Manager()->SetKeyPair(otWorkMode, objRef, modeID, CLSID_Schedule);
  return modeID;
}

}  // namespace schedule
