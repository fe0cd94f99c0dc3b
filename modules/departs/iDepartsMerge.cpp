/*
 * Carries the other database's subdivisions into this one, on a full run or when a single
 * identifier or code is asked for. Both ways first go through a one-time preparation that reads
 * the settings, then the source table and its level view, then the detail rows into maps. From
 * there a source row is resolved together with its ancestors, top down: each level is matched by a
 * registered key pair, then by name, and otherwise created with its details. The pairs handed to
 * the manager link these steps, since a level registered once is found directly the next time.
 */
#include "iDepartsMerge.h"

#include "ConfigX.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "MergeSourceSet.h"
#include "LevelView.h"
#include "ParamServicesX.h"
#include "ParamsX.h"
#include "StaticSet.h"
#include "StrUtils.h"
#include "StringsX.h"
#include "UText.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <algorithm>
#include <cctype>

namespace departs {

namespace {

using plat::operator""_guid;

// The value store, which keeps the stored names and the shared parameters'
// names of both databases.
constexpr const char* StringsCLSID = "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}";
// A source name in this spelling is replaced by DismissedName before names are compared, so both
// spellings match the same subdivision here.
constexpr const char* DismissedTypo = "Уволеные";
constexpr const char* DismissedName = "Уволенные";
constexpr const char* UnnamedName = "Отдел без названия";
// Codes of other databases are translated, not kept.
constexpr Integer MergeFlagTranslate = 1;

plat::TGUID GUIDOf(const char* text) {
  plat::TGUID guid{};
  plat::TryStringToGUID(text, guid);
  return guid;
}

// The value-store table of the other database's stored names, by the name
// length it was set up with; 64 characters when it does not say.
Integer NameTypeOfLength(Integer length) {
  // Lengths are matched exactly: 32 picks the 32-character table, while 100, or the 0 that
  // ReadSettings passes for unreadable text, falls to the 64-character one.
  switch (length) {
    case 8: return qrv::vkStr008;
    case 16: return qrv::vkStr016;
    case 32: return qrv::vkStr032;
    case 128: return qrv::vkStr128;
    case 256: return qrv::vkStr256;
    default: return qrv::vkStr064;
  }
}

// Matches "code" anywhere in the name and in any letter case, so both "Code" and "SubCode2" count.
bool IsCodeColumn(const AnsiString& name) {
  AnsiString lower = name;
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 would give where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("code") != AnsiString::npos;
}

}  // namespace

qrv::TMergingHelperClass TpmDepartments::GetMergingClass() { return &qrv::NewMergingHelper<TDepartsMerge>; }

// The downcast is not checked at run time, so the helper must be built with a TpmDepartments. The
// name type starts at 64 characters for settings that give no length.
TDepartsMerge::TDepartsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmDepartments*>(module)), FOldNameType(qrv::vkStr064) {}

TDepartsMerge::~TDepartsMerge() {
  // The view refers to the set's table: it goes first.
  FLevelView.reset();
  FDepartments.reset();
}

// ---- preparation

void TDepartsMerge::Prepare() {
  // Held for the whole preparation. std::mutex is not recursive, so nothing called from here may
  // enter Prepare again on the same thread.
  std::lock_guard<std::mutex> guard(FPrepareLock);
  if (FPrepared) return;
  // Set before the work, so a preparation that ends early is not repeated; later calls see a null
  // FDepartments and take their fallback answers.
  FPrepared = true;
  // Must come first: ReadSource needs the mask. The base key read here also serves Collate when
  // there turns out to be no source to read.
  const Integer organisation = ReadSettings();
  if (!QueryMan() || !QueryMan()->QueryManager()) return;
  ReadSource();
  if (!FDepartments) return;
  ReadDetails();
  ReadParamTypes();
  if (organisation > 0) KeepOrganisation(organisation);
}

// The base subdivision, the other database's mask and name length from its
// copied settings; answers the organisation chosen for the merge.
Integer TDepartsMerge::ReadSettings() {
  // This database's own mask is the fallback, replaced below when the copied settings hold a
  // non-empty one.
  FMask = FModule->Levels()->Mask();
  TComPtr<qrv::IXMLNodes> params;
  if (!Manager() || !Manager()->GetParams(params) || !params) return 0;
  qrv::TXMLNodes* root = params->Get_Handle();
  FBaseKey = root->GetNodeIntValue("Merging\\modules\\departments", "BaseKey");
  const Integer organisation = root->GetNodeIntValue("Merging", "OrgClsCode");
  if (qrv::TXMLNodes* mask = root->NodeByName("Regs\\Конфигурация\\Подразделения\\Маска"))
    if (!mask->Content().empty()) FMask = mask->Content();
  // A nonzero Tag is taken as the length; otherwise the node's text is read as a number.
  if (qrv::TXMLNodes* length = root->NodeByName("Regs\\Конфигурация\\Подразделения\\Длина наименования"))
    FOldNameType = NameTypeOfLength(length->Tag() != 0 ? static_cast<Integer>(length->Tag())
                                                       : plat::StrToIntDef(length->Content(), 0));
  return organisation;
}

// The subdivisions as a table in code order, with a level view over their
// code columns under the other database's mask.
void TDepartsMerge::ReadSource() {
  FDepartments = qrv::OpenSourceSet(QueryMan(), "select * from Departaments", "ID", "Departaments");
  qrv::TDataManager* table = FDepartments->DataManager();
  AnsiString codes;
  // The names are joined in the table's column order, so "Code" and "SubCode" give "Code;SubCode".
  // The same list sorts the table and defines the view's levels, which keeps row order and tree in
  // step.
  for (Integer i = 0; i < table->FieldCount(); ++i)
    if (IsCodeColumn(table->GetField(i)->FieldName())) qrv::ConjunctStrings(codes, table->GetField(i)->FieldName(), ";");
  if (codes.empty()) codes = "Code";
  FDepartments->SetIndexFieldNames(codes);
  FLevelView.reset(plat::Construct<qrv::TLevelView>());
  FLevelView->SetSource(table);
  FLevelView->SetFields(codes);
  FLevelView->SetMask(FMask);
  FLevelView->SetUsingKeys(true);
  // A table without a code column has no tree to carry over.
  if (FLevelView->GroupCount() == 0) {
    // The view goes before the table it refers to, as in the destructor. With both gone, Execute
    // copies nothing and Collate answers with its defaults.
    FLevelView.reset();
    FDepartments.reset();
  }
}

void TDepartsMerge::ReadDetails() {
  auto read = [this](const char* table, const char* sql, const std::function<void(plat::TDataSet*)>& take) {
    // A table the other database lacks leaves its map empty, and CopyDetails then finds no rows
    // for it.
    if (!QueryMan()->ObjectExists(table, 0)) return;
    qrv::TDataSetPtr rows(QueryMan()->OpenQuery(sql));
    for (; rows && !rows->Eof(); rows->Next()) take(rows.get());
  };
  auto integer = [](plat::TDataSet* rows, const char* name) { return rows->FieldByName(name)->AsInteger(); };
  // A multimap keeps equal keys in insertion order, so the sorting by UsedDate survives until
  // CopyDetails writes the history.
  read("DepNames", "select * from DepNames order by DepartamentID, UsedDate", [&](plat::TDataSet* rows) {
    FDepNames.emplace(integer(rows, "DepartamentID"),
                      THistoryRow{integer(rows, "UsedDate"), rows->FieldByName("MainName")->AsString(),
                                  rows->FieldByName("FullName")->AsString()});
  });
  read("DepUsers", "select * from DepUsers order by DepartamentID", [&](plat::TDataSet* rows) {
    FDepUsers.emplace(integer(rows, "DepartamentID"), integer(rows, "UserID"));
  });
  read("SharedParams", "select * from SharedParams where GroupKey = 2773 order by ObjID", [&](plat::TDataSet* rows) {
    FSharedParams.emplace(integer(rows, "ObjID"), TSharedRow{integer(rows, "NameID"), integer(rows, "UsedDate"),
                                                             integer(rows, "OrdinalValue")});
  });
}

// The object type and class of each parameter of this database's
// subdivision parameters, to translate shared values by.
void TDepartsMerge::ReadParamTypes() {
  // When the settings, the parameter set or a needed column is not there, FObjInfo stays empty and
  // TranslateShared keeps shared values as they are.
  TComPtr<qrv::IParamSettings> settings;
  if (!FModule->CheckInterface(settings) || !settings) return;
  const Integer set = settings->FindParamSet(DepartsParamSet, plat::WordFalse);
  TComPtr<qrv::IRelation> list;
  if (set == 0 || !settings->GetParamList(nullptr, set, list, 0, 0) || !list) return;
  TComPtr<qrv::ISector> name = list->Get_Sector(qrv::pscShortName);
  TComPtr<qrv::ISector> type = list->Get_Sector(qrv::pscDataType);
  TComPtr<qrv::ISector> clsid = list->Get_Sector(qrv::pscCLSID);
  if (!name || !type || !clsid) return;
  for (list->First(); !list->Eof(); list->Next()) {
    const AnsiString text = name->Get_AsAnsiChars();
    // The map compares names without regard to case, so of two names differing just in case the
    // later one wins.
    if (!text.empty()) FObjInfo[text] = {type->Get_AsInteger(), clsid->Get_AsAnsiChars()};
  }
}

// Only the organisation's subtree is carried over; its subdivisions are
// reported to the manager, the others leave the tree.
void TDepartsMerge::KeepOrganisation(Integer code) {
  // The subtree is a closed range of codes in the first code column. If the last code of 1000 is
  // 1999, rows from 1000 to 1999 stay and 2000 leaves.
  const Integer last = FLevelView->LastCodeOfKey(code, true, 0);
  // An answer below the code gives no usable range; the tree is then left whole.
  if (last < code) return;
  qrv::TDataManager* table = FDepartments->DataManager();
  qrv::TDataField* codeField = table->FindField(FLevelView->GetGroup(0)->Field->FieldName());
  // Rows are gathered first and taken out after the loop, because removing them inside it would
  // shift the positions that GetRecord(i) counts by.
  std::vector<void*> others;
  for (Integer i = 0; i < table->RecordCount(); ++i) {
    void* row = table->GetRecord(i);
    const Integer value = codeField->GetAsInteger(row);
    if (value >= code && value <= last)
      Manager()->AddOrgCls(SourceInt(row, "ID"));
    else
      others.push_back(row);
  }
  for (void* row : others) table->Relation()->CheckOut(row, -1, true);
}

// ---- the manager's operations

void TDepartsMerge::Execute(qrv::IXMLNodes* info) {
  TMergingHelper::Execute(info);
  Prepare();
  AddInLog("Перенос структурных подразделений");
  if (!FDepartments) return;
  qrv::TDataManager* table = FDepartments->DataManager();
  const Integer count = table->RecordCount();
  Progress(count, 0);
  // A stop takes effect between rows, so a subdivision already begun is finished with its details.
  for (Integer i = 0; i < count && !Stop(); ++i) {
    const void* row = table->GetRecord(i);
    // A hidden row is not merged for its own sake, but it still comes over as an ancestor of a
    // visible one or when Collate asks for it.
    if ((SourceInt(row, "Options") & dopHidden) == 0) MergeDepartment(row, false);
    Step();
  }
}

Integer TDepartsMerge::Collate(plat::Word objType, Integer objRef, WordBool&) {
  // Other object types are not this helper's concern, and their keys go back unchanged.
  if (objType != qrv::otDepartmentCode && objType != qrv::otDepartment) return objRef;
  Prepare();
  void* row = nullptr;
  qrv::TDataManager* table = FDepartments ? FDepartments->DataManager() : nullptr;
  if (objType == qrv::otDepartmentCode) {
    // Codes are looked up through the table's index order, identifiers further down through its
    // key. Either hit may create the subdivision on the spot, so Collate can write as well as
    // translate.
    if (table && table->FindInt32OrderBuffer(objRef, row)) return MergeDepartment(row, true);
    return Manager() ? Manager()->GetOrgTypeCls() : 0;
  }
  if (table && table->FindInt32KeyBuffer(objRef, row)) return MergeDepartment(row, false);
  // An unknown identifier falls back to the base subdivision, or to 0 when none is set.
  return FBaseKey;
}

Integer TDepartsMerge::Options(plat::Word objType) {
  return objType == qrv::otDepartmentCode ? MergeFlagTranslate : 0;
}

Integer TDepartsMerge::LastCls(plat::Word objType, Integer objRef) {
  if (objType != qrv::otDepartmentCode) return TMergingHelper::LastCls(objType, objRef);
  Prepare();
  // Without a view the code stands for itself, a range of one.
  return FLevelView ? FLevelView->LastCodeOfKey(objRef, true, 0) : objRef;
}

// ---- one subdivision and the chain above it

Integer TDepartsMerge::SourceInt(const void* row, const char* column) const {
  // A missing column or a null row reads as 0, so callers treat a source table without, say,
  // Options like one where it is unset.
  qrv::TDataField* field = FDepartments->DataManager()->FindField(column);
  return field && row ? field->GetAsInteger(row) : 0;
}

// Identifier 0 stands for no subdivision and gives code 0.
Integer TDepartsMerge::CodeOfID(Integer id) { return id != 0 ? FModule->GetDepartmentInfo(id, nullptr) : 0; }

// The row and its ancestors in the other tree are found or made here from
// the top down; the answer is the last one's identifier (or code).
Integer TDepartsMerge::MergeDepartment(const void* row, bool byCode) {
  TComPtr<qrv::IStringManager> strings;
  // Names are kept in the value store, so without it nothing is merged and the answer is 0.
  if (!row || !FModule->CheckInterface(strings) || !strings) return 0;
  std::vector<const void*> chain;
  // Collected from the row upwards and then reversed: C below B below A is pushed as C, B, A and
  // walked as A, B, C.
  for (const void* element = row; element; element = FLevelView->ParentOfBuffer(element)) chain.push_back(element);
  std::reverse(chain.begin(), chain.end());
  std::vector<AnsiString> names;
  // Runs parallel to chain: names[i] belongs to chain[i]. The row itself is in the chain, so
  // names.front() exists.
  for (const void* element : chain) names.push_back(NameText(element));
  size_t from = 0;
  const Integer baseName = FBaseKey != 0 ? FModule->GetDepartmentProperty(FBaseKey, qrv::dpkName) : 0;
  // A top ancestor named like the base subdivision is taken to be the base itself and skipped;
  // otherwise it would be made a second time below itself. With base Plant, the chain Plant, Shop
  // looks up just Shop below the base.
  if (FBaseKey != 0 && FModule->GetDepartmentInfo(FBaseKey, nullptr) != 0 &&
      qrv::IsEqualStrings(names.front(), FModule->GetOrgClsName(baseName)))
    from = 1;
  Integer parent = FBaseKey;
  for (size_t i = from; i < chain.size(); ++i) {
    const void* element = chain[i];
    const Integer oldID = SourceInt(element, "ID");
    Integer target = 0;
    // A registered pair goes before a name match, so a subdivision renamed or moved here is still
    // recognised.
    if (Manager()->HasKeyPair(qrv::otDepartment, oldID)) {
      const Integer paired =
          Manager()->CollateParamObjectKey(oldID, qrv::otDepartment, TpmDepartments::StrGUID().c_str());
      // A pair may point to a subdivision that no longer exists here; target then stays 0 and the
      // search goes on by name.
      if (FModule->GetDepartmentInfo(paired, nullptr) != 0) target = paired;
    }
    // Registering a name match lets the next lookup end at the pair. Its existing details are left
    // alone, as CopyDetails runs just for new subdivisions.
    if (target == 0 && (target = ChildNamed(parent, names[i])) != 0) RegisterPairs(element, target);
    if (target == 0) {
      target = CreateBelow(parent, element, names[i]);
      if (target == 0) {
        // Parent is left as it was: if B in A, B, C gets no code, C is sought below A, and a
        // request for B itself is answered with A.
        AddInLog(plat::Format("Нет свободного кода для подразделения %s", {names[i]}));
        continue;
      }
      RegisterPairs(element, target);
      CopyDetails(oldID, target);
    }
    if (target == parent) break;
    parent = target;
  }
  return byCode ? CodeOfID(parent) : parent;
}

AnsiString TDepartsMerge::SourceText(Integer objType, const char* clsid, Integer key) {
  // Key 0 means no text, and a key the manager cannot find gives the same empty result, so callers
  // need to test for emptiness alone.
  if (key == 0) return AnsiString();
  qrv::TText4k storage;
  qrv::TText text(storage);
  if (!Manager()->FindMergeText(objType, GUIDOf(clsid), key, &text)) return AnsiString();
  return text.AsAnsiString();
}

AnsiString TDepartsMerge::NameText(const void* row) {
  const Integer name = SourceInt(row, "Name");
  // The sign of Name chooses the source: -57 is key 57 among the stored names, while 57 is an
  // organisation's key.
  AnsiString text = name < 0 ? SourceText(FOldNameType, StringsCLSID, -name)
                             : SourceText(otOrganization, OrganizationsCLSID, name);
  // Reached when Name is 0 or its organisation has no text; a negative Name without text goes
  // straight to the default name.
  if (text.empty() && name >= 0) text = SourceText(FOldNameType, StringsCLSID, SourceInt(row, "RefTitle"));
  if (qrv::IsEqualStrings(text, DismissedTypo)) return DismissedName;
  return text.empty() ? AnsiString(UnnamedName) : text;
}

Integer TDepartsMerge::ChildNamed(Integer parent, const AnsiString& name) {
  // Filled under the read holds and compared after they end, so that no name text is fetched while
  // the tables are locked.
  std::vector<std::pair<Integer, TNamePiece>> children;
  {
    qrv::TDataReadHold read(FModule->FssDepartments);
    qrv::TDataReadHold names(FModule->FssDepNames);
    // A null root stands for the top level, so a parent that cannot be found must end the search
    // here; otherwise the top subdivisions would be searched instead.
    const void* root = parent != 0 ? FModule->FTree->ByID(parent) : nullptr;
    if (parent != 0 && !root) return 0;
    std::vector<Integer> ids;
    FModule->FTree->Walk(root, 0, [](const void*) { return true; }, ids);
    for (const Integer id : ids) children.emplace_back(id, FModule->NamePiece(FModule->FTree->ByID(id), false, 0));
  }
  // The first match wins, so source siblings with equal names end up in the same subdivision.
  for (const auto& [id, piece] : children)
    if (qrv::IsEqualStrings(FModule->PieceText(piece), name)) return id;
  return 0;
}

// The record is filled from the row before the table is locked (its
// columns may name objects the manager translates); its code is the next
// free one below the parent, taken under the lock.
Integer TDepartsMerge::CreateBelow(Integer parent, const void* row, const AnsiString& name) {
  const Integer oldName = SourceInt(row, "Name");
  // A name below 1 has no organisation behind it, so its text is stored here; a positive one is
  // translated to this database's organisation key.
  const Integer nameRef = oldName < 1 ? FModule->SetOrgClsName(name)
                                      : Manager()->CollatePrjTypeKey(oldName, otOrganization, GUIDOf(OrganizationsCLSID));
  qrv::TDataManager* target = FModule->FssDepartments;
  // Until it is inserted the record belongs to this method, so both the exit without a free code
  // and the exception path dispose of it.
  void* record = target->CreateRecord();
  try {
    MergeFields(FDepartments->DataManager()->Relation(), FModule->FImage, row, record, 0, FModule->FRefTitle);
    qrv::TDataReadHold read(target);
    // Held from choosing the code to inserting the record, so no other writer can take the same
    // code in between.
    qrv::TDataWriteHold write(target);
    const void* above = parent != 0 ? FModule->FTree->ByID(parent) : nullptr;
    qrv::TStrCode code;
    if (!FModule->NextChildCode(above, code)) {
      target->DisposeRecord(record);
      return 0;
    }
    // Code and name are set after MergeFields, so they replace whatever it copied from the source
    // row.
    FModule->FlvDepartments->InitCodeBuffer(record, code);
    // Name and RefTitle must agree: a reference of -57 is stored with RefTitle 57, while 120 is
    // stored with RefTitle cleared.
    FModule->FName->SetAsInteger(record, nameRef);
    if (nameRef < 0)
      FModule->FRefTitle->SetAsInteger(record, -nameRef);
    else
      FModule->FRefTitle->Clear(record);
    target->InsertRecord(record);
  } catch (...) {
    target->DisposeRecord(record);
    throw;
  }
  return FModule->FTree->IDOf(record);
}

void TDepartsMerge::RegisterPairs(const void* row, Integer id) {
  // Both the identifier and the code are paired, because the manager asks for either. The old code
  // comes from the first level's column, and the new subdivision must already be stored for
  // CodeOfID to find its code.
  const plat::TGUID self = GUIDOf(TpmDepartments::StrGUID().c_str());
  Manager()->SetKeyPair(qrv::otDepartment, SourceInt(row, "ID"), id, self);
  Manager()->SetKeyPair(qrv::otDepartmentCode, SourceInt(row, FLevelView->GetGroup(0)->Field->FieldName().c_str()),
                        CodeOfID(id), self);
}

// The new subdivision's shared parameters, name history and users.
void TDepartsMerge::CopyDetails(Integer oldID, Integer newID) {
  const plat::TGUID strings = GUIDOf(StringsCLSID);
  TComPtr<qrv::ISharedParams> shared;
  // Shared values go through the manager and another module, so they are written before any table
  // is locked here.
  if (FModule->CheckInterface(shared) && shared) {
    auto [first, last] = FSharedParams.equal_range(oldID);
    for (auto it = first; it != last; ++it) {
      // The parameter's name is itself a stored string of the other database. It is translated
      // first because TranslateShared looks up its type by this database's key.
      const Integer nameID = Manager()->CollatePrjTypeKey(it->second.NameID, qrv::vkStr032, strings);
      shared->SetSharedValue(qrv::otDepartmentCode, newID, nameID, TranslateShared(nameID, it->second.Value),
                             it->second.UsedDate);
    }
  }
  auto [firstName, lastName] = FDepNames.equal_range(oldID);
  // The table is locked just when there is history to write, and these rows need no translation
  // under the lock.
  if (firstName != lastName) {
    qrv::TDataManager* names = FModule->FssDepNames;
    qrv::TDataReadHold read(names);
    qrv::TDataWriteHold write(names);
    for (auto it = firstName; it != lastName; ++it)
      TpmDepartments::InsertNewRecord(names, [&](void* record) {
        FModule->FNameDepartment->SetAsInteger(record, newID);
        FModule->FNameUsedDate->SetAsInteger(record, it->second.UsedDate);
        FModule->FNameMain->SetAsString(record, it->second.MainName);
        FModule->FNameFull->SetAsString(record, it->second.FullName);
      });
  }
  // Runs after the history's holds have ended, since each user name key is translated by the
  // manager first.
  auto [firstUser, lastUser] = FDepUsers.equal_range(oldID);
  for (auto it = firstUser; it != lastUser; ++it)
    FModule->LinkUserToDepartment(newID, Manager()->CollatePrjTypeKey(it->second, qrv::vkStr064, strings), true);
}

// A value of a parameter that names an object goes through the manager's
// table of that object type; any other value is kept.
Integer TDepartsMerge::TranslateShared(Integer nameID, Integer value) {
  // A null handle is cached too, so a parameter that names no object is looked up once and not
  // again for each subdivision.
  auto cached = FHandles.find(nameID);
  if (cached == FHandles.end()) {
    plat::Pointer handle = nullptr;
    TComPtr<qrv::IStringManager> strings;
    if (FModule->CheckInterface(strings) && strings) {
      auto type = FObjInfo.find(strings->GetStr032(nameID));
      if (type != FObjInfo.end())
        handle = Manager()->GetCollateRelationByName(type->second.ObjType, type->second.CLSID.c_str());
    }
    cached = FHandles.emplace(nameID, handle).first;
  }
  // With a null handle a value of 12 stays 12; otherwise the manager answers with the matching key
  // here.
  return cached->second ? Manager()->CollateRelationKey(value, cached->second) : value;
}

}  // namespace departs
