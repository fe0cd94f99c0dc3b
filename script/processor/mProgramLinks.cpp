// What a compiled program leaves for other programs: its exported
// declarations, the programs it uses, its shared code for far calls, the
// modules' script sides it reaches, and the line flags of its text.
#include "ABLCompiler.h"
#include "DBTypes.h"
#include "DataList.h"
#include "Files.h"
#include "SortedSearch.h"
#include "mCommonSegment.h"
#include "mPrograms.h"
#include "uRunnerContext.h"
#include "uScript.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <unordered_map>
#include <utility>

namespace ablrunner {

using qrv::TAnsiStrings;
using qrv::TDataList;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The lowest number a type a program declares or imports gets, and the
// first member number of an imported type.
constexpr Integer FirstUsedType = 11;
constexpr Integer FirstUsedMember = 9;
// Procedures at addresses from here on cannot be called from outside.
constexpr Integer FarAddressLimit = 65535;

// A parameter row's name (from its local variable) and type code; false
// when its variable is not there.
bool ParamOfRow(TDataList* procParams, void* param, TDataList* localVars, void* var,
                std::pair<AnsiString, Integer>& item) {
  if (!var) return false;
  item = {RowString(localVars, var, "Name"), RowInteger(procParams, param, "Type")};
  return true;
}

void AppendRow(qrv::TMultiAccessRelation* relation, std::initializer_list<std::pair<const char*, Integer>> ints,
               const char* textSector, const AnsiString& text) {
  plat::TMREWWriteGuard hold(*relation->Lock());
  void* rec = relation->InitRecord(plat::WordTrue);
  for (const auto& [sector, value] : ints) relation->SectorByName(sector)->SetBufInteger(rec, value);
  relation->SectorByName(textSector)->SetBufString(rec, text);
  relation->CheckIn(rec, -1);
}

}  // namespace

void* RowOf(const TRowsByID& rows, Integer id) {
  const auto found = rows.find(id);
  return found == rows.end() ? nullptr : found->second;
}

TLabelAddresses::TLabelAddresses(qrv::abl::TCompiler* compiler)
    : FLabels(compiler->GlobalLabels()), FAddress(FLabels->SectorByName("Addr")) {}

Integer TLabelAddresses::Find(Integer label) const {
  if (label <= 0) return -1;
  const Integer found = SearchList(label);
  if (found >= 0) return found;
  if (!FSortedMade) MakeSorted();
  return SortedValueOf(FSorted, label, -1);
}

void TLabelAddresses::MakeSorted() const {
  FSortedMade = true;
  FSorted.reserve(static_cast<size_t>(FLabels->Count()));
  for (Integer i = 0; i < FLabels->Count(); ++i) {
    void* rec = FLabels->Records(i);
    FSorted.emplace_back(FLabels->GetRecordID(rec), FAddress->GetBufInteger(rec));
  }
  std::sort(FSorted.begin(), FSorted.end());
}

// A search of the list as if it were in its identifiers' order; a row it
// finds has the label's identifier, so it is the label's row in any order.
Integer TLabelAddresses::SearchList(Integer label) const {
  Integer at = 0;
  plat::FindFirstSorted(
      FLabels->Count(),
      [&](Integer i) {
        const Integer id = FLabels->GetRecordID(FLabels->Records(i));
        return id < label ? -1 : (id > label ? 1 : 0);
      },
      at);
  // In another order the search may meet the label and end elsewhere: only
  // the row it ends on counts.
  if (at >= FLabels->Count()) return -1;
  void* rec = FLabels->Records(at);
  return FLabels->GetRecordID(rec) == label ? FAddress->GetBufInteger(rec) : -1;
}

Integer SortedValueOf(const std::vector<std::pair<Integer, Integer>>& pairs, Integer key, Integer missing) {
  const auto found = std::lower_bound(pairs.begin(), pairs.end(), std::pair<Integer, Integer>(key, 0), TByFirst());
  return found == pairs.end() || found->first != key ? missing : found->second;
}

Integer RowInteger(qrv::TRelation* list, const void* rec, const char* sector) {
  return list->SectorByName(sector)->GetBufInteger(rec);
}

AnsiString RowString(qrv::TRelation* list, const void* rec, const char* sector) {
  return list->SectorByName(sector)->GetBufString(rec);
}

void* ProcRow(qrv::abl::TCompiler* compiler, Integer bind, qrv::TDataList*& procs) {
  for (qrv::TDataList* list : {compiler->GlobalProcs(), compiler->LocalProcs()}) {
    list->ResetRange();
    for (Integer i = 0; bind != 0 && i < list->Count(); ++i)
      if (RowInteger(list, list->Records(i), "Bind") == bind) {
        procs = list;
        return list->Records(i);
      }
  }
  return nullptr;
}

TProcParamLists ProcParamLists(qrv::abl::TCompiler* compiler) {
  TProcParamLists lists;
  TDataList* procParams = compiler->ProcParams();
  TDataList* localVars = compiler->LocalVars();
  for (TDataList* list : {procParams, localVars}) list->ResetRange();
  const TRowsByID vars = qrv::abl::RowsByID(localVars);
  for (Integer k = 0; k < procParams->Count(); ++k) {
    void* param = procParams->Records(k);
    std::pair<AnsiString, Integer> item;
    if (ParamOfRow(procParams, param, localVars, RowOf(vars, RowInteger(procParams, param, "LocVarID")), item))
      lists[RowInteger(procParams, param, "Bind")].push_back(std::move(item));
  }
  return lists;
}

// ---- exported declarations ----

void TProgramStorage::AddUsedProc(Integer progID, Integer bind, const AnsiString& name, Integer addr, Integer type,
                                  Integer object) {
  AppendRow(FUsedProcs.get(), {{"ProgID", progID}, {"Bind", bind}, {"Addr", addr}, {"Type", type}, {"Object", object}},
            "Name", name);
}

void TProgramStorage::AddUsedType(Integer progID, Integer bind, const AnsiString& name) {
  AppendRow(FUsedTypes.get(), {{"ProgID", progID}, {"Bind", bind}}, "Name", name);
}

void TProgramStorage::AddUsedParam(Integer progID, Integer bind, const AnsiString& name, Integer type) {
  AppendRow(FUsedParams.get(), {{"ProgID", progID}, {"Bind", bind}, {"Type", type}}, "Name", name);
}

void TProgramStorage::ClearUsedInfo(Integer progID) {
  for (TMultiAccessRelation* relation : {FUsedConst.get(), FUsedProcs.get(), FUsedTypes.get(), FUsedParams.get()})
    DeleteProgRows(progID, relation);
}

void TProgramStorage::GetUsedConsts(Integer progID, TCorvaneScript* script) {
  plat::TMREWReadGuard hold(*FUsedConst->Lock());
  Integer first = 0, last = -1;
  if (!FUsedConst->GetInt32Scope(progID, first, last)) return;
  qrv::abl::TParser* parser = script->Compiler()->Parser();
  for (Integer i = first; i <= last; ++i) {
    void* rec = FUsedConst->Records(i);
    const auto kind = RowInteger(FUsedConst.get(), rec, "Type") == 1 ? qrv::abl::lkNumber : qrv::abl::lkString;
    const AnsiString name = RowString(FUsedConst.get(), rec, "Name");
    const AnsiString value = RowString(FUsedConst.get(), rec, "Value");
    parser ? parser->AddConst(name, value, kind) : script->AddScriptConst(name, value, kind);
  }
}

void TProgramStorage::GetUsedTypes(Integer progID, TDataList* types, TDataList* members) {
  plat::TMREWReadGuard typesHold(*FUsedTypes->Lock());
  plat::TMREWReadGuard paramsHold(*FUsedParams->Lock());
  Integer first = 0, last = -1;
  if (!FUsedTypes->GetInt32Scope(progID, first, last)) return;
  Integer next = FirstUsedType;
  for (Integer i = 0; i < types->Count(); ++i) next = std::max(next, RowInteger(types, types->Records(i), "Bind") + 1);
  for (Integer i = first; i <= last; ++i, ++next) {
    void* type = FUsedTypes->Records(i);
    void* row = types->InitRecord(plat::WordTrue);
    types->SectorByName("Name")->SetBufString(row, RowString(FUsedTypes.get(), type, "Name"));
    types->SectorByName("Bind")->SetBufInteger(row, next);
    types->CheckIn(row, -1);
    // The members in name order, numbered from FirstUsedMember.
    std::vector<std::pair<AnsiString, Integer>> fields;
    Integer from = 0, to = -1;
    const Integer key[] = {progID, RowInteger(FUsedTypes.get(), type, "Bind")};
    if (FUsedParams->GetInt32Scope(std::span<const Integer>(key), from, to))
      for (Integer k = from; k <= to; ++k)
        fields.emplace_back(RowString(FUsedParams.get(), FUsedParams->Records(k), "Name"),
                            RowInteger(FUsedParams.get(), FUsedParams->Records(k), "Type"));
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
      return plat::AnsiCompareText(a.first, b.first) < 0;
    });
    Integer number = FirstUsedMember;
    for (const auto& [name, memberType] : fields) {
      void* member = members->InitRecord(plat::WordTrue);
      members->SectorByName("Bind")->SetBufInteger(member, next);
      members->SectorByName("Name")->SetBufString(member, name);
      members->SectorByName("Type")->SetBufInteger(member, memberType);
      members->SectorByName("Index")->SetBufInteger(member, number++);
      members->CheckIn(member, -1);
    }
  }
}

void TProgramStorage::GetUsedProcs(Integer progID, TCorvaneScript* script) {
  plat::TMREWReadGuard procsHold(*FUsedProcs->Lock());
  plat::TMREWReadGuard paramsHold(*FUsedParams->Lock());
  Integer first = 0, last = -1;
  if (!FUsedProcs->GetInt32Scope(progID, first, last)) return;
  for (Integer i = first; i <= last; ++i) {
    void* proc = FUsedProcs->Records(i);
    TAnsiStrings* params = nullptr;
    Integer from = 0, to = -1;
    const Integer key[] = {progID, RowInteger(FUsedProcs.get(), proc, "Bind")};
    if (FUsedParams->GetInt32Scope(std::span<const Integer>(key), from, to)) {
      params = plat::Construct<TAnsiStrings>();
      for (Integer k = from; k <= to; ++k)
        params->AddObjectValue(RowString(FUsedParams.get(), FUsedParams->Records(k), "Name"),
                               RowInteger(FUsedParams.get(), FUsedParams->Records(k), "Type"));
    }
    script->AddMember(RowInteger(FUsedProcs.get(), proc, "Object"), RowString(FUsedProcs.get(), proc, "Name"),
                      RowInteger(FUsedProcs.get(), proc, "Addr"), RowInteger(FUsedProcs.get(), proc, "Type"), true, params,
                      progID);
  }
}

void TProgramStorage::RecordProgramInfo(TCorvaneScript* script, const TLabelAddresses& labels, TCompiledRows& rows) {
  qrv::abl::TCompiler* compiler = script->Compiler();
  if (TDataList* constants = script->Constants()) {
    qrv::TSector* local = constants->FindSector("Local");
    for (Integer i = 0; local && i < constants->Count(); ++i) {
      void* rec = constants->Records(i);
      if (!local->GetBufBoolean(rec)) continue;
      rows.Consts.push_back({RowString(constants, rec, "Ident"), RowString(constants, rec, "Value"),
                             RowInteger(constants, rec, "Type") == 1 ? 1 : 0});
    }
  }
  TDataList* procs = compiler->GlobalProcs();
  // Looked up once per procedure: indexes made once keep a program of many
  // procedures from costing the square of their number here, and each
  // column is found once, not by name for every row.
  const auto column = [procs](const char* name) { return procs->SectorByName(name); };
  qrv::TSector *const jumpColumn = column("Jump"), *const labelColumn = column("Label"), *const common = column("Common");
  qrv::TSector *const bindColumn = column("Bind"), *const nameColumn = column("Name"), *const typeColumn = column("Type"),
                      *const objectColumn = column("Object");
  TProcParamLists params;
  bool paramsRead = false;
  for (Integer i = 0; i < procs->Count(); ++i) {
    void* proc = procs->Records(i);
    // Most procedures are not common: their labels are not looked up.
    if (!common->GetBufBoolean(proc)) continue;
    const Integer jump = jumpColumn->GetBufInteger(proc);
    const Integer address = labels.Find(jump != 0 ? jump : labelColumn->GetBufInteger(proc));
    if (address < 0 || address >= FarAddressLimit) continue;
    const Integer bind = bindColumn->GetBufInteger(proc);
    rows.Procs.push_back({bind, nameColumn->GetBufString(proc), address, typeColumn->GetBufInteger(proc),
                          objectColumn->GetBufInteger(proc)});
    if (!std::exchange(paramsRead, true)) params = ProcParamLists(compiler);
    for (const auto& [name, type] : params[bind]) rows.Params.push_back({bind, name, type});
  }
  TDataList* types = compiler->GlobalTypes();
  TDataList* typeMembers = compiler->TypeMembers();
  for (Integer i = 0; i < types->Count(); ++i) {
    void* type = types->Records(i);
    if (!types->SectorByName("Self")->GetBufBoolean(type)) continue;
    const Integer bind = RowInteger(types, type, "Bind");
    rows.Types.push_back({-bind, RowString(types, type, "Name")});
    for (Integer k = 0; k < typeMembers->Count(); ++k) {
      void* member = typeMembers->Records(k);
      if (RowInteger(typeMembers, member, "Bind") == bind)
        rows.Params.push_back({-bind, RowString(typeMembers, member, "Name"), RowInteger(typeMembers, member, "Type")});
    }
  }
}

void TProgramStorage::WriteCompiledRows(Integer progID, const TCompiledRows& rows) {
  ClearUsedInfo(progID);
  for (const auto& c : rows.Consts) AddUsedConst(progID, c.Name, c.Value, c.Type);
  for (const auto& p : rows.Procs) AddUsedProc(progID, p.Bind, p.Name, p.Addr, p.Type, p.Object);
  for (const auto& t : rows.Types) AddUsedType(progID, t.Bind, t.Name);
  for (const auto& p : rows.Params) AddUsedParam(progID, p.Bind, p.Name, p.Type);
  if (rows.Debugging) {
    // First, as it loads the debug tables: a table not yet read would skip
    // the deletes and then bring the old rows back beside the new ones.
    ReplaceSymbols(progID, rows.Symbols);
    ClearLinkRecords(progID);
    for (const TRoutineRow& r : rows.Routines) AddRoutine(progID, r.Address, r.Parent);
    for (Integer moduleID : rows.Modules) AddProgModule(progID, moduleID);
    FDebugStamps[progID] = rows.CodeStamp;
  }
  plat::TOwned<TAnsiStrings> params(plat::Construct<TAnsiStrings>());
  for (const auto& [name, type] : rows.MainParams) params->AddObjectValue(name, type);
  if (ParamsChanged(progID, params.get())) SetProgParams(progID, params.get());
  if (rows.SaveGutters) SetGutters(progID, rows.Gutters);
}

// ---- links between programs ----

void TProgramStorage::AddProgLink(Integer progID, Integer linkID) {
  TDataWriteHold hold(FssProgLinks);
  void* rec = FssProgLinks->CreateRecord();
  FssProgLinks->FieldByName("ProgID")->SetAsInteger(rec, progID);
  FssProgLinks->FieldByName("LinkID")->SetAsInteger(rec, linkID);
  FssProgLinks->InsertRecord(rec);
  FProgUsers[linkID].insert(progID);
}

void TProgramStorage::ClearProgLinks(Integer progID) {
  if (!FssProgLinks->Active()) return;
  TDataWriteHold hold(FssProgLinks);
  for (Integer linkID : ProgLinks(progID)) {
    const auto users = FProgUsers.find(linkID);
    if (users == FProgUsers.end()) continue;
    users->second.erase(progID);
    if (users->second.empty()) FProgUsers.erase(users);
  }
  FssProgLinks->DeleteScope({progID});
}

std::vector<Integer> TProgramStorage::ProgLinks(Integer progID) {
  return ProgRows<Integer>(FssProgLinks, progID,
                           [this](void* rec) { return FssProgLinks->FieldByName("LinkID")->GetAsInteger(rec); });
}

void TProgramStorage::GetLinkedPrograms(TABLRunnerContext* context, Integer progID, std::vector<Integer>& list,
                                        bool recursive) {
  list.push_back(progID);
  // Depth first, each program once: a program already listed is not
  // visited again, so programs using each other end the walk.
  const auto visit = [&](Integer visited, auto& self) -> void {
    AnsiString text;
    if (!FetchProgramText(visited, text)) return;
    std::vector<Integer> used;
    {
      const plat::TOwned<TCorvaneScript> script(CreateScript(context));
      script->SetLinkedProgs(&used);
      script->CompileText(text, true, visited, false);
    }
    for (Integer next : used) {
      if (std::find(list.begin(), list.end(), next) != list.end()) continue;
      list.push_back(next);
      if (recursive) self(next, self);
    }
  };
  visit(progID, visit);
  list.erase(std::find(list.begin(), list.end(), progID));
}

Integer TProgramStorage::FindUsedProgram(Integer progID, const AnsiString& ident) {
  for (Integer linkID : ProgLinks(progID)) {
    plat::TMREWReadGuard hold(*FUsedProcs->Lock());
    Integer first = 0, last = -1;
    if (!FUsedProcs->GetInt32Scope(linkID, first, last)) continue;
    for (Integer i = first; i <= last; ++i)
      if (plat::AnsiSameText(RowString(FUsedProcs.get(), FUsedProcs->Records(i), "Name"), ident)) return linkID;
  }
  return 0;
}

bool TProgramStorage::FetchProgramText(Integer progID, AnsiString& text) {
  void* rec = nullptr;
  {
    TDataReadHold hold(FssPrograms);
    rec = FindProgram(progID);
  }
  if (!rec) return false;
  FssPrograms->FetchRecord(rec);
  TDataReadHold hold(FssPrograms);
  rec = FindProgram(progID);
  if (!rec) return false;
  text = FssPrograms->FieldByName("ProgText")->GetAsString(rec);
  return true;
}

// ---- shared code of used programs ----

std::shared_ptr<TCommonSegment> TProgramStorage::GetUsedProgram(Integer progID) {
  std::shared_lock<std::shared_mutex> hold(FUsedSegmentsLock);
  const auto found = FUsedSegments.find(progID);
  return found == FUsedSegments.end() ? nullptr : found->second;
}

std::shared_ptr<TCommonSegment> TProgramStorage::CheckUsedProgram(TABLRunnerContext* context, Integer progID) {
  if (std::shared_ptr<TCommonSegment> cached = GetUsedProgram(progID)) return cached;
  // Compiled and loaded with no lock of the cache held; the first segment
  // cached wins.
  auto segment = std::make_shared<TCommonSegment>();
  std::uint64_t readAt = 0;
  TGutters gutters;
  // The line flags and steps in the same hold as the code: a compile
  // writes both in one write hold, and a list of other code would stop
  // on the wrong lines.
  const auto readRunnable = [&] {
    TDataReadHold hold(FssPrograms);
    void* rec = FindProgram(progID);
    if (RowState(rec) != TCodeState::Runnable) return false;
    ReadStoredCode(rec, segment.get());
    // Counted before the list is read: opening the debug tables for it
    // may run a handler that changes the row on this very thread.
    readAt = FssPrograms->ChangeCount();
    gutters = GetGuttersWithSteps(progID);
    return true;
  };
  // The row may change between the check and the read: the session's note
  // answers the check while another thread's write of the table is still
  // under way, and the read waits for that write's end. A row no longer
  // runnable then is checked once more, which compiles a new text.
  bool read = false;
  for (int attempt = 0; attempt < 2 && !read; ++attempt) {
    if (!CanRunProgram(context, progID)) return nullptr;
    read = readRunnable();
  }
  if (!read) return nullptr;
  segment->SetID(progID);
  segment->Initialize();
  GiveGutters(segment.get(), std::move(gutters));
  // A writer drops the cached code inside its write hold and counts its
  // change when it lets go, so the count is compared under a read hold: a
  // change since the read may already have dropped the cache, and the old
  // code put there now would outlive it. Such code serves this caller only.
  TDataReadHold table(FssPrograms);
  std::unique_lock<std::shared_mutex> hold(FUsedSegmentsLock);
  if (const auto found = FUsedSegments.find(progID); found != FUsedSegments.end()) return found->second;
  if (FssPrograms->ChangeCount() != readAt) return segment;
  return FUsedSegments.emplace(progID, std::move(segment)).first->second;
}

void TProgramStorage::FreeUsedPrograms(Integer progID) {
  FSharedImages.Drop(progID);
  DropUsedSegments(progID);
}

void TProgramStorage::DropUsedSegments(Integer progID) {
  // The segments die outside the lock, when their last user lets go.
  std::map<Integer, std::shared_ptr<TCommonSegment>> dropped;
  std::unique_lock<std::shared_mutex> hold(FUsedSegmentsLock);
  dropped = TakeProgramEntries(FUsedSegments, progID);
  hold.unlock();
}

// ---- modules' script sides ----

TComPtr<qrv::IImplementator> TProgramStorage::FindImplementator(qrv::abl::TProcessor* processor, Integer moduleID) {
  if (moduleID < 1 || moduleID > ImplementatorSlots) return {};
  if (TComPtr<qrv::IImplementator> cached = CachedImplementator(moduleID)) return cached;
  if (!processor || !FProject || !processor->Code()) return {};
  const TComPtr<qrv::IImplementator> names =
      ModuleImplementator(processor->Code()->StringRes()->Values(ImplementatorKey(moduleID)));
  if (!names) return {};
  plat::TMREWWriteGuard hold(*FImplLocks);
  TComPtr<qrv::IImplementator>& slot = FImplementators[static_cast<size_t>(moduleID - 1)];
  if (!slot) slot = names;
  return slot;
}

AnsiString TProgramStorage::ImplementatorKey(Integer moduleID) {
  char key[32];
  std::snprintf(key, sizeof key, "Implementator$%04X", static_cast<unsigned>(moduleID));
  return key;
}

TComPtr<qrv::IImplementator> TProgramStorage::ModuleImplementator(const AnsiString& clsidText) {
  plat::TGUID clsid{};
  TComPtr<plat::IInterface> module;
  TComPtr<qrv::IImplementator> names;
  if (!FProject || !plat::TryStringToGUID(clsidText, clsid) || !FProject->CheckInterface(clsid, module.PPV()) ||
      !module || !plat::SUCCEEDED(module->QueryInterface(qrv::IImplementator::IID, names.PPV())))
    return {};
  return names;
}

void TProgramStorage::MapCommonProgs(const qrv::TMapIdentProc& mapIdent) {
  struct TCommon {
    Integer ProgID;
    AnsiString Name;
    Integer ResType;
  };
  std::vector<TCommon> commons;
  {
    TDataReadHold hold(FssPrograms);
    for (Integer i = 0; i < FssPrograms->RecordCount(); ++i) {
      void* rec = FssPrograms->GetRecord(i);
      const AnsiString name = FssPrograms->FieldByName("ShortName")->GetAsString(rec);
      if (!name.empty())
        commons.push_back({RecordProgID(rec), name, FResTypeField->GetAsInteger(rec)});
    }
  }
  std::sort(commons.begin(), commons.end(), [](const TCommon& a, const TCommon& b) { return a.ProgID < b.ProgID; });
  for (const TCommon& common : commons) {
    TAnsiStrings* params = plat::Construct<TAnsiStrings>();
    GetProgParams(common.ProgID, params);
    if (params->Count() == 0) plat::FreeAndNil(params);
    mapIdent(common.Name, common.ProgID, common.ResType, true, params, nullptr);
  }
}

// ---- line flags ----

std::vector<Integer> TProgramStorage::GetGutters(Integer progID) { return GetGuttersWithSteps(progID).Flags; }

TGutters TProgramStorage::GetGuttersWithSteps(Integer progID) {
  LoadDebugTables();
  TDataReadHold hold(FssGutters);
  Integer first = 0, last = -1;
  if (!FssGutters->GetInt32Scope(progID, first, last)) return {};
  plat::TMemoryStream stream;
  FssGutters->FieldByName("Info")->SaveToStream(FssGutters->GetRecord(first), &stream);
  return SplitGutters(ReadIntList(&stream));
}

void TProgramStorage::SetGutters(Integer progID, const std::vector<Integer>& flags) {
  // The steps kept are read in the hold that writes them back, or a compile
  // between the two would lose its new steps to the old ones.
  TDataWriteHold programs(FssPrograms);
  SetGutters(progID, TGutters{flags, GetGuttersWithSteps(progID).Steps});
}

void TProgramStorage::ChangeGutters(Integer progID, const TGuttersChange& change) {
  TDataWriteHold programs(FssPrograms);
  TGutters gutters = GetGuttersWithSteps(progID);
  if (change(gutters.Flags)) SetGutters(progID, gutters);
}

void TProgramStorage::SetGutters(Integer progID, const TGutters& gutters) {
  plat::TMemoryStream stream;
  WriteIntList(JoinGutters(gutters), &stream);
  LoadDebugTables();
  // Every writer of the list writes it in a write hold of the program
  // table, as a compile writes the code: a reader holding the table reads
  // a code and the list of that code. The shared code of a used program
  // carries the flags it was loaded with, so it leaves the cache with
  // them in the same hold, whose change count moves when the hold ends: a
  // load that read the old flags meanwhile keeps its code out of the cache.
  TDataWriteHold programs(FssPrograms);
  {
    TDataWriteHold hold(FssGutters);
    FssGutters->DeleteScope({progID});
    void* rec = FssGutters->CreateRecord();
    FssGutters->FieldByName("ProgID")->SetAsInteger(rec, progID);
    stream.SetPosition(0);
    FssGutters->FieldByName("Info")->LoadFromStream(rec, &stream);
    FssGutters->InsertRecord(rec);
  }
  DropUsedSegments(progID);
}

// ---- the debug tables on disk ----

std::vector<std::pair<TDataManager*, AnsiString>> TProgramStorage::DebugTables() const {
  const AnsiString dir = plat::IncludeTrailingPathDelimiter(FDebugDir);
  return {{FssModules, dir + "Modules.trs"},
          {FssSymbols, dir + "Symbols.trs"},
          {FssGutters, dir + "Gutters.trs"},
          {FssRoutine, dir + "Routine.trs"}};
}

void TProgramStorage::LoadDebugTables() {
  std::lock_guard<std::mutex> guard(FDebugTablesLock);
  if (FssSymbols->Active()) return;
  for (const auto& [table, file] : DebugTables()) {
    if (!table->Active()) table->Open();
    // A debugging compile of a large program adds tens of thousands of
    // symbols, each a sorted insert: with the rows' leading key values kept
    // beside them, its search compares numbers instead of reading rows.
    table->Relation()->SetKeyPrefixes(true);
    if (FDebugDir.empty() || !plat::FileExists(file)) continue;
    // A file that cannot be read leaves its table empty: the tables are
    // data, never trusted to be whole.
    TDataWriteHold hold(table);
    try {
      const plat::TOwned<qrv::TTransporter> source(plat::Construct<qrv::TTransporter>());
      source->OpenFile(file);
      table->PumpData(source.get(), nullptr, nullptr, nullptr, nullptr);
      table->CheckIndexFields();
    } catch (...) {
      table->Relation()->Reset();
    }
    table->SetModified(false);
  }
}

void TProgramStorage::SaveDebugTables() {
  std::lock_guard<std::mutex> guard(FDebugTablesLock);
  const bool saving = !FDebugDir.empty() && plat::DirectoryExists(FDebugDir);
  for (const auto& [table, file] : DebugTables()) {
    if (!table->Active()) continue;
    if (saving && table->Modified()) {
      plat::TMemoryStream stream;
      {
        TDataReadHold hold(table);
        qrv::PackData(table->Relation(), &stream);
      }
      stream.SaveToFile(file);
    }
    table->Close();
  }
}

}  // namespace ablrunner
