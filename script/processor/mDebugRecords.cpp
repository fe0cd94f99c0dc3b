// Where the variables and routines of a program compiled for debugging lie,
// and the script that evaluates an expression as if it stood in that
// program: watches and hints read the stopped program's variables through
// members of object type 0 numbered 65536 + the symbol's number.
#include "ABLCompiler.h"
#include "DataList.h"
#include "mPrograms.h"
#include "uProcessors.h"
#include "uRunnerContext.h"
#include "uScript.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ablrunner {

using qrv::TDataList;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The label address of every procedure of a compiled program by its number
// (0 for one without a label). Made in one walk into one sorted block: a
// lookup per procedure through the procedure and label lists made a program
// of many procedures cost the square of their number, and a map made a node
// for each. A number in both lists is the global procedure's.
class TProcAddresses {
 public:
  TProcAddresses(qrv::abl::TCompiler* compiler, const TLabelAddresses& labels) {
    for (TDataList* procs : {compiler->GlobalProcs(), compiler->LocalProcs()}) {
      qrv::TSector* const bindColumn = procs->SectorByName("Bind");
      qrv::TSector* const labelColumn = procs->SectorByName("Label");
      for (Integer i = 0; i < procs->Count(); ++i) {
        void* proc = procs->Records(i);
        const Integer bind = bindColumn->GetBufInteger(proc);
        if (bind != 0)
          FAddresses.emplace_back(bind, std::max<Integer>(0, labels.Find(labelColumn->GetBufInteger(proc))));
      }
    }
    // Stable, and the first of equal numbers kept: the global list came first.
    std::stable_sort(FAddresses.begin(), FAddresses.end(), TByFirst());
    FAddresses.erase(std::unique(FAddresses.begin(), FAddresses.end(),
                                 [](const TEntry& a, const TEntry& b) { return a.first == b.first; }),
                     FAddresses.end());
  }
  // 0 for an unknown procedure.
  Integer operator()(Integer bind) const { return SortedValueOf(FAddresses, bind, 0); }

 private:
  using TEntry = std::pair<Integer, Integer>;
  std::vector<TEntry> FAddresses;
};

// The rows of vars with their procedure's number, sorted by it, each
// procedure's rows in table order: one block for any number of procedures,
// where a map of lists made a list (and its growth) for each.
using TBoundRows = std::vector<std::pair<Integer, void*>>;
TBoundRows RowsByBind(TDataList* vars) {
  TBoundRows rows;
  rows.reserve(static_cast<size_t>(vars->Count()));
  qrv::TSector* const bind = vars->SectorByName("Bind");
  for (Integer k = 0; k < vars->Count(); ++k) {
    void* var = vars->Records(k);
    rows.emplace_back(bind->GetBufInteger(var), var);
  }
  std::stable_sort(rows.begin(), rows.end(), TByFirst());
  return rows;
}

// Walks from callAddress through the enclosing routines: the number of
// steps to reach target, -1 when the walk ends without meeting it.
Integer StepsToRoutine(const std::vector<TProgramStorage::TRoutineRow>& routines, Integer callAddress,
                       Integer target) {
  Integer steps = 0;
  for (Integer at = callAddress; at != 0; ++steps) {
    if (at == target) return steps;
    const auto row = std::find_if(routines.begin(), routines.end(),
                                  [at](const TProgramStorage::TRoutineRow& r) { return r.Address == at; });
    // A routine listed as its own parent (or a longer loop) ends the walk.
    if (row == routines.end() || steps > static_cast<Integer>(routines.size())) return -1;
    at = row->Parent;
  }
  return -1;
}

// The columns of the symbol table, found once: a program of many
// procedures has tens of thousands of symbols, and a lookup by name for
// every value of every row cost more than the writes.
struct TSymbolColumns {
  explicit TSymbolColumns(TDataManager* table)
      : ProgID(table->FieldByName("ProgID")),
        ID(table->FieldByName("ID")),
        Address(table->FieldByName("Address")),
        Name(table->FieldByName("Name")),
        Offset(table->FieldByName("Offset")),
        Type(table->FieldByName("Type")) {}
  // Every column but the two that place the row in the table's order.
  void WriteValues(void* rec, const TProgramStorage::TSymbolRow& s) const {
    Address->SetAsInteger(rec, s.Address);
    Name->SetAsString(rec, s.Name);
    Offset->SetAsInteger(rec, s.Offset);
    Type->SetAsInteger(rec, s.Type);
  }
  void Insert(TDataManager* table, Integer progID, const TProgramStorage::TSymbolRow& s) const {
    void* rec = table->CreateRecord();
    ProgID->SetAsInteger(rec, progID);
    ID->SetAsInteger(rec, s.ID);
    WriteValues(rec, s);
    table->InsertRecord(rec);
  }
  qrv::TDataField* ProgID = nullptr;
  qrv::TDataField* ID = nullptr;
  qrv::TDataField* Address = nullptr;
  qrv::TDataField* Name = nullptr;
  qrv::TDataField* Offset = nullptr;
  qrv::TDataField* Type = nullptr;
};

}  // namespace

// ---- recording ----

void TProgramStorage::AddSymbol(Integer progID, Integer id, Integer address, const AnsiString& name, Integer offset,
                                Integer type) {
  LoadDebugTables();
  TDataWriteHold hold(FssSymbols);
  TSymbolColumns(FssSymbols).Insert(FssSymbols, progID, TSymbolRow{id, address, name, offset, type});
}

void TProgramStorage::ReplaceSymbols(Integer progID, const std::vector<TSymbolRow>& symbols) {
  LoadDebugTables();
  TDataWriteHold hold(FssSymbols);
  const TSymbolColumns columns(FssSymbols);
  Integer first = 0, last = -1;
  if (!FssSymbols->GetInt32Scope(progID, first, last)) last = first - 1;
  // A recompile numbers its symbols as the compile before did: the rows
  // whose keys stay are written over where they lie, so a recompile neither
  // frees nor makes a record for each of them (nor shifts the rows behind
  // them), and the heap the next compile works in is not broken up.
  Integer kept = 0;
  for (; kept < static_cast<Integer>(symbols.size()) && first + kept <= last; ++kept) {
    void* rec = FssSymbols->GetRecord(first + kept);
    if (columns.ID->GetAsInteger(rec) != symbols[kept].ID) break;
    columns.WriteValues(rec, symbols[kept]);
  }
  // Only an insert marks the table to be saved, and rows written over take
  // none: they mark it here.
  if (kept > 0) FssSymbols->SetModified(true);
  for (Integer i = last; i >= first + kept; --i) FssSymbols->DeleteRecord(FssSymbols->GetRecord(i), i);
  for (size_t k = static_cast<size_t>(kept); k < symbols.size(); ++k) columns.Insert(FssSymbols, progID, symbols[k]);
}

void TProgramStorage::AddRoutine(Integer progID, Integer address, Integer parent) {
  LoadDebugTables();
  TDataWriteHold hold(FssRoutine);
  void* rec = FssRoutine->CreateRecord();
  FssRoutine->FieldByName("ProgID")->SetAsInteger(rec, progID);
  FssRoutine->FieldByName("Address")->SetAsInteger(rec, address);
  FssRoutine->FieldByName("Parent")->SetAsInteger(rec, parent);
  FssRoutine->InsertRecord(rec);
}

void TProgramStorage::AddProgModule(Integer progID, Integer moduleID) {
  LoadDebugTables();
  TDataWriteHold hold(FssModules);
  void* rec = FssModules->CreateRecord();
  FssModules->FieldByName("ProgID")->SetAsInteger(rec, progID);
  FssModules->FieldByName("Index")->SetAsInteger(rec, moduleID);
  FssModules->InsertRecord(rec);
}

void TProgramStorage::ClearDebugInfo(Integer progID) {
  LoadDebugTables();
  DeleteProgRecords(progID, FssSymbols);
  ClearLinkRecords(progID);
}

void TProgramStorage::ClearLinkRecords(Integer progID) {
  for (TDataManager* table : {FssModules, FssRoutine}) DeleteProgRecords(progID, table);
}

std::vector<Integer> TProgramStorage::GetProgModules(Integer progID) {
  LoadDebugTables();
  return ProgRows<Integer>(FssModules, progID,
                           [this](void* rec) { return FssModules->FieldByName("Index")->GetAsInteger(rec); });
}

void TProgramStorage::RecordDebugInfo(TCorvaneScript* script, const TLabelAddresses& labels, TCompiledRows& rows) {
  qrv::abl::TCompiler* compiler = script->Compiler();
  // Lookups while compiling leave the lists narrowed to one key.
  for (TDataList* list : {compiler->LocalVars(), compiler->LocalProcs(), compiler->GlobalProcs(), compiler->GlobalVars()})
    list->ResetRange();
  TDataList* vars = compiler->LocalVars();
  const TBoundRows varsByBind = RowsByBind(vars);
  const TProcAddresses procAddress(compiler, labels);
  Integer next = 1;
  // The columns every variable is read through, found once.
  qrv::TSector* const varName = vars->SectorByName("Name");
  qrv::TSector* const varOffset = vars->SectorByName("Offset");
  qrv::TSector* const varType = vars->SectorByName("Type");
  // The variables of one procedure, in the routine at address.
  const auto addLocals = [&](Integer bind, Integer address) {
    const auto group =
        std::equal_range(varsByBind.begin(), varsByBind.end(), TBoundRows::value_type(bind, nullptr), TByFirst());
    for (auto row = group.first; row != group.second; ++row) {
      void* var = row->second;
      rows.Symbols.push_back({next++, address, varName->GetBufString(var),
                              qrv::abl::EncodeStackOffset(varOffset->GetBufInteger(var)), varType->GetBufInteger(var)});
    }
  };
  // At most one symbol for each variable.
  rows.Symbols.reserve(rows.Symbols.size() + static_cast<size_t>(vars->Count() + compiler->GlobalVars()->Count()));
  TDataList* nested = compiler->LocalProcs();
  qrv::TSector* const nestedBind = nested->SectorByName("Bind");
  qrv::TSector* const nestedParent = nested->SectorByName("Proc");
  for (Integer i = 0; i < nested->Count(); ++i) {
    void* proc = nested->Records(i);
    const Integer bind = nestedBind->GetBufInteger(proc);
    const Integer address = procAddress(bind);
    if (address == 0) continue;
    rows.Routines.push_back({address, procAddress(nestedParent->GetBufInteger(proc))});
    addLocals(bind, address);
  }
  TDataList* procs = compiler->GlobalProcs();
  qrv::TSector* const procBind = procs->SectorByName("Bind");
  for (Integer i = 0; i < procs->Count(); ++i) {
    const Integer bind = procBind->GetBufInteger(procs->Records(i));
    if (const Integer address = procAddress(bind); address != 0) addLocals(bind, address);
  }
  TDataList* globals = compiler->GlobalVars();
  qrv::TSector* const globalName = globals->SectorByName("Name");
  qrv::TSector* const globalAddr = globals->SectorByName("Addr");
  qrv::TSector* const globalType = globals->SectorByName("Type");
  for (Integer i = 0; i < globals->Count(); ++i) {
    void* var = globals->Records(i);
    rows.Symbols.push_back(
        {next++, 0, globalName->GetBufString(var), globalAddr->GetBufInteger(var), globalType->GetBufInteger(var)});
  }
  TDataList* modules = script->Modules();
  for (Integer i = 0; i < modules->Count(); ++i)
    if (const Integer moduleID = modules->GetSector(1)->GetBufInteger(modules->Records(i)); moduleID != 0)
      rows.Modules.push_back(moduleID);
}

// ---- reading ----

std::vector<TProgramStorage::TSymbolRow> TProgramStorage::ProgramSymbols(Integer progID) {
  LoadDebugTables();
  return ProgRows<TSymbolRow>(FssSymbols, progID, [this](void* rec) {
    return TSymbolRow{FssSymbols->FieldByName("ID")->GetAsInteger(rec), FssSymbols->FieldByName("Address")->GetAsInteger(rec),
                      FssSymbols->FieldByName("Name")->GetAsString(rec), FssSymbols->FieldByName("Offset")->GetAsInteger(rec),
                      FssSymbols->FieldByName("Type")->GetAsInteger(rec)};
  });
}

std::vector<TProgramStorage::TRoutineRow> TProgramStorage::ProgramRoutines(Integer progID) {
  LoadDebugTables();
  return ProgRows<TRoutineRow>(FssRoutine, progID, [this](void* rec) {
    return TRoutineRow{FssRoutine->FieldByName("Address")->GetAsInteger(rec),
                       FssRoutine->FieldByName("Parent")->GetAsInteger(rec)};
  });
}

void TProgramStorage::MapProgramSymbols(Integer progID, Integer callAddress, TCorvaneScript* script) {
  const std::vector<TRoutineRow> routines = ProgramRoutines(progID);
  std::vector<TSymbolRow> symbols = ProgramSymbols(progID);
  std::sort(symbols.begin(), symbols.end(), [](const TSymbolRow& a, const TSymbolRow& b) { return a.ID > b.ID; });
  TDataList* members = script->Members();
  for (const TSymbolRow& symbol : symbols) {
    if (symbol.Address != 0 && StepsToRoutine(routines, callAddress, symbol.Address) < 0) continue;
    // Visited from the last number down and replacing what is there: a
    // routine's variable hides a program-level one of the same name.
    void* rec = script->FindMember(0, symbol.Name);
    if (rec) {
      if (qrv::TAnsiStrings* params = script->MemberParams(rec, false)) params->Clear();
    } else {
      script->AddMember(0, symbol.Name, 0, 0, true, nullptr, 0);
      rec = script->FindMember(0, symbol.Name);
      if (!rec) continue;
    }
    members->GetSector(mcIndex)->SetBufInteger(rec, DebugSymbolBase + symbol.ID);
    members->GetSector(mcResType)->SetBufInteger(rec, symbol.Type);
    members->GetSector(mcReadOnly)->SetBufBoolean(rec, plat::WordTrue);
    members->GetSector(mcProgID)->SetBufInteger(rec, 0);
  }
}

bool TProgramStorage::FindSymbolLocation(Integer progID, Integer id, Integer& callAddress, Integer& offset,
                                         Integer& type) {
  const std::vector<TSymbolRow> symbols = ProgramSymbols(progID);
  const auto symbol =
      std::find_if(symbols.begin(), symbols.end(), [id](const TSymbolRow& row) { return row.ID == id; });
  if (symbol == symbols.end()) return false;
  offset = symbol->Offset;
  type = symbol->Type;
  bool found = true;
  if (callAddress != 0 && symbol->Address != 0) {
    const Integer steps = StepsToRoutine(ProgramRoutines(progID), callAddress, symbol->Address);
    found = steps >= 0;
    // A variable of an enclosing routine: reached through that many frame
    // links from the current one.
    if (steps > 0)
      offset = (offset & ~(qrv::abl::StackOfsDepthMask << qrv::abl::StackOfsDepthShift)) |
               (((((offset >> qrv::abl::StackOfsDepthShift) & qrv::abl::StackOfsDepthMask) + steps) &
                 qrv::abl::StackOfsDepthMask)
                << qrv::abl::StackOfsDepthShift) |
               qrv::abl::StackOfsOuterFrame;
  }
  callAddress = symbol->Address;
  return found;
}

bool TProgramStorage::DebugRecordsCurrent(Integer progID) {
  TDataReadHold hold(FssPrograms);
  const auto code = FCodeStamps.find(progID);
  return RowState(FindProgram(progID)) == TCodeState::Runnable && code != FCodeStamps.end() &&
         RecordsOfCode(progID, code->second);
}

bool TProgramStorage::DebugRecordsStale(Integer progID) {
  // The symbols are read before the table's hold, as every reader of the
  // debug tables does (their first read loads them).
  return !ProgramSymbols(progID).empty() && !DebugRecordsCurrent(progID);
}

bool TProgramStorage::DebugRecordsOf(Integer progID, std::uint64_t codeStamp) {
  TDataReadHold hold(FssPrograms);
  return RecordsOfCode(progID, codeStamp);
}

bool TProgramStorage::RecordsOfCode(Integer progID, std::uint64_t codeStamp) const {
  const auto records = FDebugStamps.find(progID);
  return codeStamp != 0 && records != FDebugStamps.end() && records->second == codeStamp;
}

bool TProgramStorage::FindSymbolOfCode(Integer progID, std::uint64_t codeStamp, Integer id, Integer& callAddress,
                                       Integer& offset, Integer& type) {
  // In the hold a compile writes its records in: the rows read are those
  // the stamp was looked at for.
  TDataReadHold hold(FssPrograms);
  return RecordsOfCode(progID, codeStamp) && FindSymbolLocation(progID, id, callAddress, offset, type);
}

void TProgramStorage::GetLinkedConsts(Integer progID, TCorvaneScript* script) {
  for (Integer linkID : ProgLinks(progID)) GetUsedConsts(linkID, script);
  GetUsedConsts(progID, script);
}

void TProgramStorage::GetLinkedTypes(Integer progID, TDataList* types, TDataList* members) {
  for (Integer linkID : ProgLinks(progID)) GetUsedTypes(linkID, types, members);
  GetUsedTypes(progID, types, members);
}

void TProgramStorage::PrepareProgramScript(TCorvaneScript* script, Integer progID) {
  TABLRunnerContext* context = script->Context();
  // The routine the names are taken from is the one the program itself
  // stands in, not that of a program it called.
  TDebugProcessor* running = context && progID != 0 ? context->FindProcessor(progID) : nullptr;
  const Integer callAddress = running ? running->CallAddress() : 0;
  script->ClearMaps();
  script->MapConstants();
  script->MapIdentifiers();
  // The modules the program includes: their script sides are found through
  // the program's running code when it runs, else only when cached.
  const TComPtr<TParamMapper> params(plat::Construct<TParamMapper>(script));
  for (Integer moduleID : GetProgModules(progID)) {
    const TComPtr<qrv::IImplementator> names = FindImplementator(running, moduleID);
    if (!names) continue;
    names->MapConstant(script->SelfConst());
    names->MapIdentifiers(context ? context->Session() : nullptr, script->Types(), script->Members(), params.Get());
  }
  // The variables of a running program are read from its frames: only
  // records of the code it runs place them right. A program not running
  // has no values to read, and its names stay as they are kept.
  if (!running || DebugRecordsOf(progID, running->CodeStamp())) MapProgramSymbols(progID, callAddress, script);
  GetLinkedConsts(progID, script);
  qrv::abl::TCompiler* compiler = script->Compiler();
  compiler->GlobalTypes()->Clear();
  compiler->TypeMembers()->Clear();
  GetLinkedTypes(progID, compiler->GlobalTypes(), compiler->TypeMembers());
  compiler->SetExternalTypes(true);
}

}  // namespace ablrunner
