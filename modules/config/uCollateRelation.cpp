// Which source key became which key here, per object type: the relations a
// merge builds while the helpers copy records, and their table in the
// source database, so a later merge of the same source finds the pairs
// again instead of copying the records a second time.
#include "uCollateRelation.h"

#include "mMerging.h"
#include "uConfigTables.h"

#include "CfgRegistry.h"
#include "DataMan.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "RegistryX.h"
#include "Sectors.h"
#include "StrUtils.h"
#include "XMLTree.h"

#include <climits>
#include <map>
#include <set>

namespace config {

namespace collate {

// Byte offsets of the sectors in a relation's record: OldKey takes bytes 0 to 3 and NewKey starts
// at 5, so the two never overlap.
constexpr plat::Word OldKeyOffset = 0;
constexpr plat::Word NewKeyOffset = 5;
constexpr plat::Word ObjTypeOffset = 0;
constexpr plat::Word RelationOffset = 5;

// Asking a module whose keys are kept unchanged gives nil relations: these
// are the bits that decide it.
constexpr Integer MergeFlagTranslate = 1;
constexpr Integer ObjectOptionKeepKeys = 4;
// The flags of the log entry that names a module before it is asked.
constexpr Integer AskModuleLogFlags = 10;

const plat::TGUID CLSID_SystemStrings = "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}"_guid;
const plat::TGUID CLSID_Books = "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}"_guid;
constexpr Integer otBook = 14;

// The value kinds of the system store; a reference of 0 names that store
// for them (17, quantities, only in the text form).
bool IsValueKind(Integer objType, bool withQuantity) {
  return objType == 0 || (objType >= 6 && objType <= 12) || objType == 20 || (withQuantity && objType == 17);
}

// Parts that are no number are dropped: "14, 6,,x" gives 14 and 6. INT_MIN serves as the mark for
// such a part and so cannot itself be listed.
std::vector<Integer> TypeList(const AnsiString& text) {
  std::vector<Integer> types;
  size_t start = 0;
  // The comparison includes the end of the text so that the last part is read too; after it, start
  // is size + 1 and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == AnsiString::npos) end = text.size();
    const Integer value = qrv::AnsiStrToIntDef(qrv::TrimAnsiStr(text.substr(start, end - start)), INT_MIN);
    if (value != INT_MIN) types.push_back(value);
    start = end + 1;
  }
  return types;
}

struct TCorrespRow {
  Integer DataType = 0;
  Integer OldKey = 0;
  Integer NewKey = 0;
};

}  // namespace collate

// ---- TDetails ----------------------------------------------------------------

TDetails::TDetails(qrv::IProjectModule* module, const AnsiString& types)
    : FModule(module), FTypes(collate::TypeList(types)) {}

// ---- TCollateRelation ----------------------------------------------------------

TCollateRelation::TCollateRelation(qrv::IProjectModule* module, Integer objType, TpmMerging* merge)
    : TRelation("CollateRelation"), FModule(module), FMerge(merge) {
  // The object type is kept as the tag and has to be set before AfterConstruction, because
  // LoadDetails finds its parameter node by the type.
  SetTag(objType);
}

TCollateRelation::~TCollateRelation() = default;

// The sectors are added before Open, and the order by OldKey is set before any pair is stored:
// FindKey and SetPair both search through that order.
void TCollateRelation::AfterConstruction() {
  TRelation::AfterConstruction();
  AddSector("OldKey", collate::OldKeyOffset, 4, qrv::sdtInt);
  AddSector("NewKey", collate::NewKeyOffset, 4, qrv::sdtInt);
  Open();
  SetOrder("OldKey");
  LoadDetails();
}

// Lines "webident=type,type" under the type's node of the merge parameters;
// a line without a name or naming a module that is not there is skipped.
void TCollateRelation::LoadDetails() {
  qrv::TXMLNodes* params = FMerge ? FMerge->Params() : nullptr;
  qrv::TXMLNodes* node = params ? params->NodeByName("Merging\\details\\" + qrv::IntToAnsiStr(ObjType())) : nullptr;
  if (!node) return;
  for (Integer i = 0; i < node->Count(); ++i) {
    const AnsiString line = node->Strings(i);
    const size_t eq = line.find('=');
    if (eq == AnsiString::npos || eq == 0) continue;
    TComPtr<qrv::IProjectModule> module = FMerge->WebModule(line.substr(0, eq));
    if (module) FDetails.push_back(std::make_unique<TDetails>(module.Get(), line.substr(eq + 1)));
  }
}

// newKey is written only when the pair exists; on false it keeps the caller's value.
bool TCollateRelation::FindKey(Integer oldKey, Integer& newKey) const {
  void* rec = nullptr;
  // The ordered search is not a const method, but nothing in the relation is changed here.
  auto* self = const_cast<TCollateRelation*>(this);
  if (self->FindInt32OrderedBuffer(oldKey, rec) < 0 || !rec) return false;
  newKey = SectorByName("NewKey")->GetBufInteger(rec);
  return true;
}

// Keeps one pair for each old key: setting 5 to 80 and then 5 to 81 leaves a single record with
// 81.
void TCollateRelation::SetPair(Integer oldKey, Integer newKey) {
  void* rec = nullptr;
  if (FindInt32OrderedBuffer(oldKey, rec) >= 0 && rec) {
    SectorByName("NewKey")->SetBufInteger(rec, newKey);
    return;
  }
  // Both keys are filled in before CheckIn, since the record takes its place in the order by its
  // OldKey.
  rec = InitRecord(true);
  SectorByName("OldKey")->SetBufInteger(rec, oldKey);
  SectorByName("NewKey")->SetBufInteger(rec, newKey);
  CheckIn(rec, -1);
}

// The index is not checked here; it must lie between 0 and PairCount() - 1.
void TCollateRelation::Pair(Integer index, Integer& oldKey, Integer& newKey) const {
  void* rec = Records(index);
  oldKey = SectorByName("OldKey")->GetBufInteger(rec);
  newKey = SectorByName("NewKey")->GetBufInteger(rec);
}

// Asks each detail module once for each of its types and adds up the answers: two modules with 3
// types and 1 type make four calls. A key of 0 stands for no record, so there is nothing to bring
// along.
Integer TCollateRelation::CollateDetails(Integer oldKey, Integer newKey) {
  if (FDetails.empty() || oldKey == 0 || newKey == 0) return 0;
  Integer sum = 0;
  for (const std::unique_ptr<TDetails>& details : FDetails)
    for (Integer type : details->Types())
      sum += details->Module()->CollateParent(FMerge, static_cast<plat::Word>(type), oldKey, newKey);
  return sum;
}

// ---- the relations of TpmMerging ------------------------------------------------

TCollateRelation* TpmMerging::FindObjRel(Integer objType, bool& found) {
  // Two results must be kept apart: found with a null relation means the type was already settled
  // as having none, while not found means it was never asked for. Callers hold FRelLock.
  void* rec = nullptr;
  found = FObjRels->FindInt32OrderedBuffer(objType, rec) >= 0 && rec;
  return found ? static_cast<TCollateRelation*>(FObjRels->SectorByName("Relation")->GetBufPointer(rec)) : nullptr;
}

// Does not look for an existing entry, so it is called only after FindObjRel has reported the type
// as not found. A null relation is a valid entry.
void TpmMerging::AddObjRel(Integer objType, TCollateRelation* relation) {
  void* rec = FObjRels->InitRecord(true);
  FObjRels->SectorByName("ObjType")->SetBufInteger(rec, objType);
  FObjRels->SectorByName("Relation")->SetBufPointer(rec, relation);
  FObjRels->CheckIn(rec, -1);
}

// Several types may share one relation: each is freed once.
void TpmMerging::FreeObjRels() {
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  std::set<TCollateRelation*> relations;
  qrv::TSector* sector = FObjRels->SectorByName("Relation");
  for (Integer i = 0; i < FObjRels->Count(); ++i)
    relations.insert(static_cast<TCollateRelation*>(sector->GetBufPointer(FObjRels->Records(i))));
  // The map is emptied before the relations are freed, so no entry is left pointing at a freed
  // one.
  FObjRels->Clear();
  for (TCollateRelation* relation : relations) plat::Free(relation);
}

// Flags other than 0 settle the question alone, and the object options count only when the flags
// are 0. Flags of 2 mean unchanged keys whatever the options say; flags of 0 with options of 4
// also mean unchanged keys, with options of 0 translated ones.
bool TpmMerging::KeysTranslated(qrv::IProjectModule* module, Integer objType) {
  const Integer flags = module->GetMergeFlags(this, static_cast<plat::Word>(objType));
  if (flags != 0) return (flags & collate::MergeFlagTranslate) != 0;
  return (module->GetObjectOptions(objType) & collate::ObjectOptionKeepKeys) == 0;
}

// Gives the relation of a type, making it on first use. The answer is stored by type alone, null
// included, so the first one stands for later calls with any clsid until the relations are freed.
TCollateRelation* TpmMerging::RelationOf(Integer objType, const plat::TGUID& clsid) {
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  bool found = false;
  TCollateRelation* relation = FindObjRel(objType, found);
  if (found) return relation;
  TComPtr<qrv::IProjectModule> module;
  if (!(clsid == plat::TGUID{}) && CheckModule(clsid, module)) {
    const Integer baseType = module->GetBaseObjType(static_cast<plat::Word>(objType));
    const bool distinctBase = baseType != 0 && baseType != objType;
    bool baseFound = false;
    TCollateRelation* baseRelation = distinctBase ? FindObjRel(baseType, baseFound) : nullptr;
    // The base type was settled earlier, so its answer is shared as it is, even when it is null.
    if (baseFound) {
      relation = baseRelation;
    } else {
      WriteLog(plat::GUIDToString(clsid), collate::AskModuleLogFlags);
      if (KeysTranslated(module.Get(), objType)) {
        // The relation carries the base type where there is one. If type 20 had base type 6, both
        // would lead to one relation for 6, and a record reached through either type would be
        // copied once.
        relation = plat::Construct<TCollateRelation>(module.Get(), baseType != 0 ? baseType : objType, this);
        if (distinctBase) AddObjRel(baseType, relation);
      }
    }
  }
  // Also reached with a null relation, when there is no module or the keys stay unchanged; storing
  // it saves asking again.
  AddObjRel(objType, relation);
  return relation;
}

// For value kinds and books the type decides and the module text is ignored. For other types, text
// that is no GUID gives an empty clsid, for which RelationOf records a null relation.
TCollateRelation* TpmMerging::RelationByName(Integer objType, const AnsiString& module) {
  plat::TGUID clsid{};
  if (collate::IsValueKind(objType, true))
    clsid = collate::CLSID_SystemStrings;
  else if (objType == collate::otBook)
    clsid = collate::CLSID_Books;
  else if (!plat::TryStringToGUID(module, clsid))
    clsid = plat::TGUID{};
  return RelationOf(objType, clsid);
}

// The returns of nullptr in here record nothing for the type, unlike a null that comes from
// RelationOf, so a later call can still settle it.
TCollateRelation* TpmMerging::RelationByRef(Integer objType, Integer clsidRef) {
  plat::TGUID clsid{};
  if (clsidRef != 0) {
    TComPtr<qrv::IConfigurator> configurator;
    if (!CheckInterface(configurator) || !configurator) return nullptr;
    configurator->GetCLSIDOfRef(clsid, clsidRef);
  } else if (collate::IsValueKind(objType, false)) {
    clsid = collate::CLSID_SystemStrings;
  } else {
    return nullptr;
  }
  return RelationOf(objType, clsid);
}

// The central step of a merge: a key that has a pair is answered from the relation, any other is
// given to the module to collate and then remembered. Key 0 stays 0, and without a relation the
// key is returned unchanged.
Integer TpmMerging::TranslateKey(Integer oldKey, TCollateRelation* relation) {
  if (oldKey == 0) return 0;
  if (!relation || !relation->Module()) return oldKey;
  // Held across the call into the module. The mutex is recursive, so a helper may call SetKeyPair
  // or translate further keys on the same thread.
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  Integer newKey = 0;
  // A known pair ends the work here: neither the record nor its details are collated a second
  // time.
  if (relation->FindKey(oldKey, newKey)) return newKey;
  WordBool added = 0;
  newKey = relation->Module()->CollateObject(this, static_cast<plat::Word>(relation->ObjType()), oldKey, added);
  // A helper that recorded the pair itself (through SetKeyPair) said so.
  if (!added) relation->SetPair(oldKey, newKey);
  // Runs after the pair is stored, so a detail that translates its parent's key finds the pair and
  // does not start collating the parent again. With a newKey of 0 it does nothing.
  relation->CollateDetails(oldKey, newKey);
  return newKey;
}

Integer TpmMerging::CollateKey(Integer key, Integer objType, const plat::TGUID& clsid) {
  return TranslateKey(key, RelationOf(objType, clsid));
}

Integer TpmMerging::CollateKeyByName(Integer key, Integer objType, const AnsiString& module) {
  return TranslateKey(key, RelationByName(objType, module));
}

// Brings along the details only; no pair is recorded for the two keys. The result is 0 when the
// type has no relation.
Integer TpmMerging::CollateDetails(Integer objType, Integer oldKey, Integer newKey, const plat::TGUID& clsid) {
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  TCollateRelation* relation = RelationOf(objType, clsid);
  return relation ? relation->CollateDetails(oldKey, newKey) : 0;
}

Integer TpmMerging::CollateDetailsByName(Integer objType, Integer oldKey, Integer newKey, const char* module) {
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  TCollateRelation* relation = RelationByName(objType, module ? module : "");
  return relation ? relation->CollateDetails(oldKey, newKey) : 0;
}

// Creates the relation if the type has not been asked for yet. False means that the type has none,
// and then nothing is recorded.
WordBool TpmMerging::SetKeyPair(Integer objType, Integer oldKey, Integer newKey, const plat::TGUID& clsid) {
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  TCollateRelation* relation = RelationOf(objType, clsid);
  if (!relation) return plat::WordFalse;
  relation->SetPair(oldKey, newKey);
  return plat::WordTrue;
}

// Without a module only a relation the type has already is used.
WordBool TpmMerging::SetKeyPairByName(Integer objType, Integer oldKey, Integer newKey, const char* module) {
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  bool found = false;
  // FindObjRel is used here because RelationByName with an empty name could store a null relation
  // for the type and so block it for later calls.
  TCollateRelation* relation = module && *module ? RelationByName(objType, module) : FindObjRel(objType, found);
  if (!relation) return plat::WordFalse;
  relation->SetPair(oldKey, newKey);
  return plat::WordTrue;
}

// Only looks: it neither creates a relation nor has a record copied, so it can be asked at any
// time during a merge.
WordBool TpmMerging::HasKeyPair(Integer objType, Integer oldKey) {
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  bool found = false;
  TCollateRelation* relation = FindObjRel(objType, found);
  Integer newKey = 0;
  return relation && relation->FindKey(oldKey, newKey) ? plat::WordTrue : plat::WordFalse;
}

// Gives 0 both for a missing pair and for a pair recorded with 0; HasKeyPair tells the two apart.
Integer TpmMerging::RecordedKey(Integer objType, Integer oldKey) {
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  bool found = false;
  TCollateRelation* relation = FindObjRel(objType, found);
  Integer newKey = 0;
  return relation && relation->FindKey(oldKey, newKey) ? newKey : 0;
}

// The question goes straight to the module and touches no relation, so FRelLock is not taken. A
// module that cannot be had gives 0.
Integer TpmMerging::MergeParentOf(Integer objType, Integer key, const plat::TGUID& clsid) {
  TComPtr<qrv::IProjectModule> module;
  if (!CheckModule(clsid, module)) return 0;
  return module->MergeParentOf(this, static_cast<plat::Word>(objType), key);
}

WordBool TpmMerging::FindMergeText(Integer objType, const plat::TGUID& clsid, Integer key, qrv::TText* text) {
  TComPtr<qrv::IProjectModule> module;
  if (!text || !CheckModule(clsid, module)) return plat::WordFalse;
  return module->FindMergeText(this, static_cast<plat::Word>(objType), key, text);
}

// ---- the correspondence table in the source database ------------------------------

namespace collate {

// The correspondence table's name may be set per configuration; it is
// formatted into SQL, so only a plain identifier is taken.
void UseCorrespTable(qrv::TDataManager* dm, const AnsiString& name) {
  // Has to come first, because the next two lines use the name for the table and its script.
  qrv::CheckPlainIdentifier(name);
  dm->SetTableName(name);
  dm->Script()->SetScriptText(TableScript(name, {"ID", "DataType", "OldKey", "NewKey"}));
}

// The record belongs to this function until InsertRecord succeeds; if that throws, it is disposed
// of here and the error goes on to the caller.
void InsertCorresp(qrv::TDataManager* dm, const TCorrespRow& row) {
  void* rec = dm->CreateRecord();
  Field(dm, "DataType")->SetAsInteger(rec, row.DataType);
  Field(dm, "OldKey")->SetAsInteger(rec, row.OldKey);
  Field(dm, "NewKey")->SetAsInteger(rec, row.NewKey);
  try {
    dm->InsertRecord(rec);
  } catch (...) {
    dm->DisposeRecord(rec);
    throw;
  }
}

void InsertModule(qrv::TDataManager* dm, Integer dataType, const AnsiString& webIdent) {
  void* rec = dm->CreateRecord();
  Field(dm, "DataType")->SetAsInteger(rec, dataType);
  Field(dm, "WebIdent")->SetAsString(rec, webIdent);
  try {
    dm->InsertRecord(rec);
  } catch (...) {
    dm->DisposeRecord(rec);
    throw;
  }
}

}  // namespace collate

void TpmMerging::OpenCorrespTables() {
  // Without a connection the tables are left as they are, so callers check Active() afterwards and
  // do not rely on this call.
  if (!FqmMain->QueryManager() || !FqmMain->QueryManager()->GetConnected()) return;
  // Both tables are closed before the name and script are changed, and opened again only when
  // these are set.
  FssMergeCorresp->SetActive(false);
  FssMergeModules->SetActive(false);
  qrv::TRegistryHelper registry(Project());
  AnsiString name;
  if (registry.OpenPath("Конфигурация\\Слияние", qrv::ISystemRegistry::IID)) name = registry.ReadString("Идентификатор");
  collate::UseCorrespTable(FssMergeCorresp, name.empty() ? AnsiString("MergeCorresp") : name);
  FssMergeCorresp->SetActive(true);
  FssMergeModules->SetActive(true);
}

// Turns the stored rows back into relations, so that TranslateKey finds the pairs of an earlier
// merge. If the tables cannot be opened, it ends quietly and the merge starts without them.
void TpmMerging::LoadCorrespTable() {
  SetStateMsg("Загрузка таблицы соответствий");
  OpenCorrespTables();
  if (!FssMergeCorresp->Active() || !FssMergeModules->Active()) return SetStateMsg("");
  // Rows are copied out first: modules are asked for afterwards, with no
  // table lock held.
  std::vector<collate::TCorrespRow> rows;
  {
    qrv::TDataReadHold hold(FssMergeCorresp);
    for (Integer i = 0; i < FssMergeCorresp->RecordCount(); ++i) {
      void* rec = FssMergeCorresp->GetRecord(i);
      rows.push_back({Field(FssMergeCorresp, "DataType")->GetAsInteger(rec),
                      Field(FssMergeCorresp, "OldKey")->GetAsInteger(rec),
                      Field(FssMergeCorresp, "NewKey")->GetAsInteger(rec)});
    }
  }
  std::map<Integer, AnsiString> owners;
  {
    qrv::TDataReadHold hold(FssMergeModules);
    for (Integer i = 0; i < FssMergeModules->RecordCount(); ++i) {
      void* rec = FssMergeModules->GetRecord(i);
      // emplace keeps the first owner read for a type; a later row with the same DataType changes
      // nothing.
      owners.emplace(Field(FssMergeModules, "DataType")->GetAsInteger(rec),
                     Field(FssMergeModules, "WebIdent")->GetAsString(rec));
    }
  }
  // Taken only after both table holds have ended with their blocks, so the two kinds of lock are
  // not nested here.
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  for (const collate::TCorrespRow& row : rows) {
    bool found = false;
    // A type that is already settled keeps its relation and takes the stored pairs in addition; if
    // it was settled as null, its rows are passed over below.
    TCollateRelation* relation = FindObjRel(row.DataType, found);
    if (!found) {
      auto owner = owners.find(row.DataType);
      TComPtr<qrv::IProjectModule> module = owner == owners.end() ? nullptr : WebModule(owner->second);
      if (!module) continue;  // its module is gone: the pair cannot be used
      relation = plat::Construct<TCollateRelation>(module.Get(), row.DataType, this);
      AddObjRel(row.DataType, relation);
    }
    // For a key that is already in the relation, the stored row replaces its new key.
    if (relation) relation->SetPair(row.OldKey, row.NewKey);
  }
  SetStateMsg("");
}

// Every pair is written, also after a stop request: the records of the pairs
// are in this database already, and a pair left out would have the next
// merge of the same source copy its record again.
void TpmMerging::SaveCorrespTable() {
  if (!FssMergeCorresp->Active() || !FssMergeModules->Active()) OpenCorrespTables();
  if (!FssMergeCorresp->Active() || !FssMergeModules->Active()) return;
  SetStateMsg("Сохранение таблицы соответствий");
  std::lock_guard<std::recursive_mutex> guard(FRelLock);
  // Types that share a relation would have it written several times; the set keeps one of each,
  // and null entries are left out.
  std::set<TCollateRelation*> relations;
  qrv::TSector* sector = FObjRels->SectorByName("Relation");
  for (Integer i = 0; i < FObjRels->Count(); ++i)
    if (auto* relation = static_cast<TCollateRelation*>(sector->GetBufPointer(FObjRels->Records(i))))
      relations.insert(relation);
  Integer total = 0;
  // The total is counted before writing starts, so that FIndex can run from 0 up to FCount. FLock
  // guards these two counters, FRelLock the relations.
  for (TCollateRelation* relation : relations) total += relation->PairCount();
  {
    std::lock_guard<std::mutex> state(FLock);
    FCount = total;
    FIndex = 0;
  }
  for (TCollateRelation* relation : relations) SaveRelation(relation);
  SetStateMsg("");
  std::lock_guard<std::mutex> state(FLock);
  FCount = 0;
  FIndex = 0;
}

// Writes one relation under its own type, which is the base type where several types share it.
// After loading, RelationOf leads the other types back to it through that base type. The caller
// holds FRelLock.
void TpmMerging::SaveRelation(TCollateRelation* relation) {
  const Integer dataType = relation->ObjType();
  const AnsiString webIdent = relation->Module() ? relation->Module()->GetModuleIdent() : AnsiString();
  {
    qrv::TDataWriteHold hold(FssMergeModules);
    void* rec = nullptr;
    // LoadCorrespTable needs this row to find the module for the type. It is written once, and an
    // existing row is left alone.
    if (!FssMergeModules->FindOrderData({dataType}, rec)) collate::InsertModule(FssMergeModules, dataType, webIdent);
  }
  // The hold on the modules table ended with the block above, so only one of the two tables is
  // held at a time.
  qrv::TDataWriteHold hold(FssMergeCorresp);
  for (Integer i = 0; i < relation->PairCount(); ++i) {
    collate::TCorrespRow row{dataType, 0, 0};
    relation->Pair(i, row.OldKey, row.NewKey);
    void* rec = nullptr;
    // With 5 to 80 stored, the pair 5 to 80 writes nothing, 5 to 81 changes the row, and a new old
    // key adds one. Rows without a pair in the relation stay in the table.
    if (FssMergeCorresp->FindOrderData({dataType, row.OldKey}, rec)) {
      if (Field(FssMergeCorresp, "NewKey")->GetAsInteger(rec) != row.NewKey) {
        Field(FssMergeCorresp, "NewKey")->SetAsInteger(rec, row.NewKey);
        FssMergeCorresp->ModifyRecord(rec);
      }
    } else {
      collate::InsertCorresp(FssMergeCorresp, row);
    }
    // Counts each pair handled, including those that needed no write, so that the index reaches
    // the total.
    std::lock_guard<std::mutex> state(FLock);
    ++FIndex;
  }
}

}  // namespace config
