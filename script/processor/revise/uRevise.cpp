// The engine's set-up: the operations it knows by name, the checks and
// addresses of a call, and the per-selection descriptions with their
// constraint chains.
#include "uRevise.h"

#include "ABLErrors.h"
#include "AnsiStrings.h"
#include "Processor.h"
#include "uProcessDialogs.h"
#include "uReviseAccumulator.h"
#include "uReviseColumns.h"
#include "uReviseHolds.h"
#include "uReviseResultRows.h"

#include <unordered_set>

namespace ablrunner {

using namespace revise;

namespace {

// Compared with the "Версия" parameter of the selection set; a missing or non-numeric parameter
// reads as 0 and is refused like an old version.
constexpr Integer MinProgramVersion = 4;
// Source numbers become bit positions in a 32-bit mask, so 31 is the highest one that can be
// shifted without overflow.
constexpr Integer MaxSourceNumber = 31;

const char* const CyclicConstraintError = "Циклическая ссылка в таблице ограничений";

// Column col of a row of set; a column the set lacks reads as 0.
Int64 RowInt(qrv::TStaticSet* set, const void* row, Integer col) {
  // Only the upper bound is tested, so col must not be negative. A missing 0 then takes the
  // ordinary meaning of 0 in these sets: no reference, no procedure, flag off.
  qrv::TDataList* list = set->DataList();
  return col < list->SectorCount() ? SectorInt64(list->GetSector(col), row) : 0;
}

// The text counterpart of RowInt: a column the set lacks reads as an empty string.
AnsiString RowText(qrv::TStaticSet* set, const void* row, Integer col) {
  qrv::TDataList* list = set->DataList();
  return col < list->SectorCount() ? list->GetSector(col)->GetBufString(row) : AnsiString();
}

// The row of set whose identifier is id; a reference to no row is an error
// of the report program, not the end of a chain.
void* RowByID(qrv::TStaticSet* set, Int64 id) {
  void* row = nullptr;
  // The range is tested before narrowing because 4294967297, for example, could turn into 1 and
  // find an unrelated row. A negative answer from FindIDBuffer counts as not found.
  if (id < INT32_MIN || id > INT32_MAX || set->DataList()->FindIDBuffer(static_cast<Integer>(id), row) < 0)
    throw qrv::abl::EABLError(InfoTableError);
  return row;
}

// Follows a chain of rows along column next from first, refusing a row met
// twice.
template <class Visit>
void WalkChain(qrv::TStaticSet* set, Int64 first, Integer next, Visit visit) {
  // Remembers the row buffers already visited. With rows 5 -> 7 -> 5, visit runs for 5 and 7 and
  // the second meeting with 5 raises, so a caller must be able to throw away what it collected so
  // far.
  std::unordered_set<void*> seen;
  for (Int64 id = first; id != 0;) {
    void* row = RowByID(set, id);
    if (!seen.insert(row).second) throw qrv::abl::EABLError(CyclicConstraintError);
    visit(row);
    // Id 0 ends the chain; a set without the next column therefore gives chains of a single row.
    id = RowInt(set, row, next);
  }
}

Integer ToInt32(Int64 v) { return static_cast<Integer>(v); }

}  // namespace

// Stores the pointers without owning them. The operations registered here still have address 0, so
// FindLink matches nothing until Prepare has read the real addresses.
TReviser::TReviser(qrv::abl::TProcessor* processor, qrv::TStaticSet* data, qrv::TStaticSet* info,
                   TThreadProcess* process)
    : FData(data), FInfo(info), FProcess(process), FProcessor(processor) {
  RegisterLinks();
}

TReviser::~TReviser() {
  // Execute's finish sets FCreateBuffer to null, so this acts only when a spare record was left
  // because finish did not get that far.
  if (FCreateBuffer && FData && FData->DataList()) FData->DataList()->DoneRecord(FCreateBuffer);
  // The selection's sets before the call's: each unmarks what it marked.
  FSelectionHolds.reset();
  FHolds.reset();
}

// Each name is also the parameter of the selection set under which Prepare looks up the
// procedure's address, so the spelling must match the report program exactly.
void TReviser::RegisterLinks() {
  auto value = [this](const char* name, TReviseProc proc) { FLinkMaps.push_back({name, 0, lkValue, proc}); };
  value("ПустойВызов", &TReviser::EmptyCall);
  value("УстановитьЦелоеЗначениеСП", &TReviser::SetIntValue);
  value("УстановитьТекстЗначенияСП", &TReviser::SetValueText);
  value("УстановитьЗначениеПараметраСП", &TReviser::SetParamValue);
  value("УстановитьТекстПараметраСП", &TReviser::SetParamText);
  value("УстановитьДробноеЗначениеСП", &TReviser::SetFloatValue);
  value("УвеличитьДробноеЗначениеСП", &TReviser::IncFloat);
  value("УменьшитьДробноеЗначениеСП", &TReviser::DecFloat);
  value("УвеличитьНакопительноеЗначениеСП", &TReviser::IncCumulative);
  value("УменьшитьНакопительноеЗначениеСП", &TReviser::DecCumulative);
  value("УвеличитьОстаткиСП", &TReviser::IncRests);
  value("УменьшитьОстаткиСП", &TReviser::DecRests);
  value("УвеличитьНакопительныеОстаткиСП", &TReviser::IncCumulativeRests);
  value("УменьшитьНакопительныеОстаткиСП", &TReviser::DecCumulativeRests);
  value("УвеличитьОборотыСП", &TReviser::IncTurnovers);
  value("УменьшитьОборотыСП", &TReviser::DecTurnovers);
  value("УвеличитьНакопительныеОборотыСП", &TReviser::IncCumulativeTurnovers);
  value("УменьшитьНакопительныеОборотыСП", &TReviser::DecCumulativeTurnovers);
  // Only the handler member that belongs to the kind is filled and the others stay null; the kind
  // test in FindLink keeps callers from picking up a null one.
  auto condition = [this](const char* name, TCondition proc) {
    TLinkABLInfo link{name, 0, lkCondition};
    link.Condition = proc;
    FLinkMaps.push_back(link);
  };
  condition("РавноЦеломуЗначению", &TReviser::IsEqual);
  condition("МеньшеЦелогоЗначения", &TReviser::IsLess);
  condition("БольшеЦелогоЗначения", &TReviser::IsGreater);
  condition("ПринадлежитЦеломуЗначению", &TReviser::IsWithin);
  auto source = [this](const char* name, TConstrProc proc) {
    TLinkABLInfo link{name, 0, lkSource};
    link.Constr = proc;
    FLinkMaps.push_back(link);
  };
  source("УстановитьЗначениеИсточникаСП", &TReviser::SourceFromTrans);
  source("УстановитьЗначениеИсточникаСД", &TReviser::SourceFromDataSet);
  TLinkABLInfo dflt{"УстановитьЗначениеПоУмолчанию", 0, lkDefault};
  dflt.Default = &TReviser::SetDefaultValue;
  FLinkMaps.push_back(dflt);
}

const TLinkABLInfo* TReviser::FindLink(TLinkKind kind, Integer address) const {
  // An operation the program leaves undefined keeps address 0, which is
  // also what a step without a procedure holds: never a match.
  if (address == 0) return nullptr;
  // Address alone is not enough: the caller reads the member of its own kind, and an entry of
  // another kind has null there.
  for (const TLinkABLInfo& link : FLinkMaps)
    if (link.Flag == kind && link.Address == address) return &link;
  return nullptr;
}

// Prepare comes first because the holds and the result rows need an open result set with a usable
// order; when it answers false nothing has been set up and there is nothing to undo.
Integer TReviser::Execute() {
  if (!Prepare()) return 0;
  qrv::TStaticList* result = FData->DataList();
  FHolds = std::make_unique<TReviseHolds>(FProcessor->Objects());
  FHolds->Hold(FData);
  FHolds->Hold(FInfo, true);
  FResultRows = std::make_unique<TReviseResultRows>(result);
  const Integer total = CountSourceRecords();
  FProcess->InitIndicator(total);
  // The result set learns of the rows placed into its list also when a
  // selection fails half way: what was done stays, and shows. A list a
  // script closed has taken its rows with it; the spare record, made by
  // that list, is then given up rather than released through another.
  const plat::UInt64 opened = FData->OpenCount();
  auto finish = [this, result, opened] {
    FInfoRow = nullptr;
    // Active alone would also be true for a set that was closed and opened again, so the open
    // count and the list pointer must match those taken before the run as well.
    if (FData->Active() && FData->OpenCount() == opened && FData->DataList() == result) {
      FResultRows->Place();
      if (FCreateBuffer) result->DoneRecord(FCreateBuffer);
    }
    // Cleared even when the record was not released, or the destructor would hand it to whatever
    // list the set has by then.
    FCreateBuffer = nullptr;
    // Dropped before the holds, while the set whose list it was built on is still held.
    FResultRows.reset();
    FHolds.reset();
    // A set that is closed or in the middle of an edit is left alone.
    if (FData->State() == plat::dsBrowse) FData->Refresh();
  };
  try {
    qrv::TStaticList* selections = FInfo->DataList();
    // A stop request ends the loop between selections but still goes through finish, so the rows
    // grouped up to then are placed.
    for (Integer i = 0; i < selections->Count() && !Stopped(); ++i) {
      FInfoRow = selections->Records(i);
      RunSelection();
    }
  } catch (...) {
    finish();
    FProcess->DoneIndicator();
    throw;
  }
  finish();
  FProcess->DoneIndicator();
  // The count taken before the run, also when a stop ended the loop early.
  return total;
}

void TReviser::RunSelection() {
  // The guard exists before LoadSelection starts, so a selection that fails half loaded is
  // released too.
  struct TFree {
    TReviser& R;
    ~TFree() { R.FreeSelection(); }
  } free{*this};
  LoadSelection();
  switch (GetParam(selKind)) {
    case 0: ProcessTransactionList(); break;
    case 1: ProcessDataSet(); break;
    // Other kinds are loaded and checked but process nothing; CountSourceRecords leaves them out
    // as well.
    default: break;
  }
}

// Unusable inputs or missing interfaces answer false, which Execute turns into 0; a faulty report
// program raises instead, so its author sees the reason.
bool TReviser::Prepare() {
  if (!FProcessor || !FData || !FData->Active() || !FInfo || !FInfo->Active() || !FProcess) return false;
  if (plat::StrToIntDef(FInfo->GetParam("Версия"), 0) < MinProgramVersion)
    throw qrv::abl::EABLError("Версия программы обработки отчета ниже требуемой (4).");
  FDocDetailMode = plat::StrToIntDef(FInfo->GetParam("ДетализацияНакопителя"), 0) != 0;
  qrv::TClientContext* context = FProcess->Context();
  if (!context || !context->CheckInterface(FAccounting) || !context->CheckInterface(FABLMapper)) return false;
  FInfoAddress = ReadAddress("Описание", true);
  FIndexAddress = ReadAddress("Индекс", true);
  FMatchAddress = ReadAddress("Удовлетворяет", true);
  FTransAddress = ReadAddress("Проводка", true);
  FRecordAddress = ReadAddress("Запись", true);
  FSectorAddress = ReadAddress("АСектор", true);
  FConstrAddress = ReadAddress("Ограничения", true);
  FValuesAddress = ReadAddress("Соответствия", true);
  FConstrBufferAddress = ReadAddress("Ограничение", true);
  FValuesBufferAddress = ReadAddress("Соответствие", true);
  FSourceValueAddress = ReadAddress("ЗначениеИсточника", true);
  // The three accumulators are optional: address 0 leaves the matching member null when a
  // selection is loaded.
  FDocListAddress = ReadAddress("Накопитель", false);
  FTransKeysAddress = ReadAddress("НакопительПроводок", false);
  FDocDetailListAddress = ReadAddress("НакопительДетализаций", false);
  FAllowActivePassive = plat::StrToIntDef(FInfo->GetParam("УчитыватьАктивностьПассивностьСчетов"), 0) != 0;
  // An operation is recognised by address from here on. If the parameter "ПустойВызов" holds 1200,
  // a value step with address 1200 runs EmptyCall natively instead of calling the script.
  for (TLinkABLInfo& link : FLinkMaps) link.Address = ToInt32(plat::StrToInt64Def(FInfo->GetParam(link.Ident), 0));
  FParamRefs.clear();
  qrv::TStaticList* result = FData->DataList();
  // Without an order every source record would land on the first row.
  if (result->SectorCount() < 2) throw qrv::abl::EABLError(InfoTableError);
  if (!result->OrderSectors()) throw qrv::abl::EABLError("Не задан порядок строк результата группировки");
  // Column 1 of the result is reserved for the source mask; the column count test above guarantees
  // that it exists.
  FSourceMaskSector = result->GetSector(1);
  return true;
}

// A missing, non-numeric or zero parameter all read as 0, so a required variable gives the same
// error in each case.
Integer TReviser::ReadAddress(const AnsiString& name, bool required) {
  const Integer address = ToInt32(plat::StrToInt64Def(FInfo->GetParam(name), 0));
  if (required && address == 0) throw qrv::abl::EABLError("Не определен адрес переменной \"" + name + "\"");
  return address;
}

// Uses FInfoRow as its cursor because GetParam reads from it. A source that cannot be reached adds
// nothing instead of raising: a list of 120 transactions, a dead data set and one of 30 records
// give 150.
Integer TReviser::CountSourceRecords() {
  Integer total = 0;
  qrv::TStaticList* selections = FInfo->DataList();
  for (Integer i = 0; i < selections->Count(); ++i) {
    FInfoRow = selections->Records(i);
    const NativeInt kind = GetParam(selKind);
    if (kind == 0) {
      plat::TComPtr<qrv::ITransactionList> list;
      if (FAccounting->GetTransactionList(GetParam(selTransList), list) && list) total += list->GetCount();
    } else if (kind == 1) {
      qrv::abl::TLiveObject object;
      // The selection row holds a bare number, so it is cast to a data set only after the object
      // registry confirms its kind.
      if (FProcessor->Objects().Checked(reinterpret_cast<const void*>(GetParam(selDataSet)), IsDataSet, object))
        total += static_cast<plat::TDataSet*>(object.Obj)->RecordCount();
    }
  }
  FInfoRow = nullptr;
  return total;
}

// Without a current row the answer is 0, as for a missing column. A selection set lacking the
// selKind column thus runs as kind 0, a transaction list.
NativeInt TReviser::GetParam(Integer index) {
  if (!FInfoRow) return 0;
  return static_cast<NativeInt>(RowInt(FInfo, FInfoRow, index));
}

// Answers null for a zero reference, an object of another kind and a closed set alike. The caller
// decides what that means: LoadDescriptions raises, while LoadConstraints takes it as no
// constraints.
qrv::TStaticSet* TReviser::LiveStaticSet(NativeInt ref) const {
  qrv::abl::TLiveObject object;
  if (!ref || !FProcessor->Objects().Checked(reinterpret_cast<const void*>(ref), IsStaticSet, object)) return nullptr;
  auto* set = static_cast<qrv::TStaticSet*>(object.Obj);
  return set->Active() ? set : nullptr;
}

// The variable is read anew at each call, so a set the script assigns between two selections is
// picked up by the next one.
qrv::TStaticSet* TReviser::VariableSet(Integer address) const {
  if (address == 0) return nullptr;
  return LiveStaticSet(reinterpret_cast<NativeInt>(FProcessor->GetPtrData(address)));
}

// The constraint and value sets are held before the descriptions load, because the loaded
// constraints keep pointers to their rows.
void TReviser::LoadSelection() {
  FSelectionHolds = std::make_unique<TReviseHolds>(FProcessor->Objects());
  FSelectionHolds->Hold(VariableSet(FConstrAddress), true);
  FSelectionHolds->Hold(VariableSet(FValuesAddress), true);
  LoadDescriptions(GetParam(selGroups), FGroups);
  LoadDescriptions(GetParam(selLabels), FLabels);
  LoadDescriptions(GetParam(selValues), FValues);
  const NativeInt source = GetParam(selSource);
  if (source < 0 || source > MaxSourceNumber)
    throw qrv::abl::EABLError("Номер источника " + plat::IntToStr(static_cast<Int64>(source)) +
                              " вне пределов 0..31");
  // Source 0 gives mask 1, source 3 gives 8 and source 31 the top bit; the shift is unsigned so
  // that the last case is defined. The range test above must come first.
  FSourceMask = static_cast<Integer>(1u << source);
  FDocuments = BindAccumulator(FDocListAddress, "Накопитель");
  FTransKeys = nullptr;
  if (FTransKeysAddress) {
    // A variable the program declares but leaves without an open set is an error, unlike one it
    // does not declare.
    FTransKeys = VariableSet(FTransKeysAddress);
    if (!FTransKeys) throw qrv::abl::EABLError("Переменная \"НакопительПроводок\" не содержит открытых данных");
    if (FTransKeys->DataList()->SectorCount() < 4) throw qrv::abl::EABLError(InfoTableError);
    FSelectionHolds->Hold(FTransKeys);
  }
  FDocDetails = BindAccumulator(FDocDetailListAddress, "НакопительДетализаций");
  FTransListStartDate = ToInt32(GetParam(selStartDate));
  FTransListEndDate = ToInt32(GetParam(selEndDate));
  LoadPassColumns(GetParam(selPass1Columns), 0);
  LoadPassColumns(GetParam(selPass2Columns), 1);
}

// Null means the program does not declare the accumulator; a declared one without an open set
// raises. The set is held before the accumulator is built on it.
std::unique_ptr<TReviseAccumulator> TReviser::BindAccumulator(Integer address, const char* name) {
  if (address == 0) return nullptr;
  qrv::TStaticSet* set = VariableSet(address);
  if (!set) throw qrv::abl::EABLError(AnsiString("Переменная \"") + name + "\" не содержит открытых данных");
  FSelectionHolds->Hold(set);
  return std::make_unique<TReviseAccumulator>(set);
}

void TReviser::LoadPassColumns(NativeInt listRef, Integer pass) {
  // Reset first, so that an early return or a short list leaves -1 rather than the column of the
  // previous selection.
  FAccountKPSInfo[pass] = -1;
  FDocDetailInfo[pass] = -1;
  qrv::abl::TLiveObject object;
  if (!listRef || !FProcessor->Objects().Checked(reinterpret_cast<const void*>(listRef), IsStringList, object))
    return;
  auto* list = static_cast<qrv::TAnsiStrings*>(object.Obj);
  if (list->Count() > pcAnalytic) FAccountKPSInfo[pass] = ToInt32(list->GetObjectValue(pcAnalytic));
  if (list->Count() > pcDocDetail) FDocDetailInfo[pass] = ToInt32(list->GetObjectValue(pcDocDetail));
}

// Also runs after a failed load, when some members are still empty. The holds go last, since the
// descriptions and accumulators point into the sets they protect.
void TReviser::FreeSelection() {
  FGroups.clear();
  FLabels.clear();
  FValues.clear();
  FDocuments.reset();
  FDocDetails.reset();
  FTransKeys = nullptr;
  FSelectionHolds.reset();
}

void TReviser::LoadDescriptions(NativeInt setRef, std::vector<TReviseInfo>& list) {
  qrv::TStaticSet* set = LiveStaticSet(setRef);
  if (!set) throw qrv::abl::EABLError(InfoTableError);
  FSelectionHolds->Hold(set, true);
  qrv::TStaticList* rows = set->DataList();
  list.clear();
  list.reserve(static_cast<size_t>(rows->Count()));
  for (Integer i = 0; i < rows->Count(); ++i) {
    list.push_back(LoadDescription(set, rows->Records(i)));
    // Set here because LoadDescription sees only the row, not its position.
    list.back().RowIndex = i;
  }
}

TReviseInfo TReviser::LoadDescription(qrv::TStaticSet* set, void* row) {
  TReviseInfo info;
  info.Buffer = row;
  info.StaticSet = set;
  info.Column = ToInt32(RowInt(set, row, dcColumn));
  qrv::TStaticList* result = FData->DataList();
  // Checked before the sector is fetched, so every loaded description has a column that exists in
  // the result.
  if (info.Column < 0 || info.Column >= result->SectorCount())
    throw qrv::abl::EABLError("Неверный номер колонки результата: " + plat::IntToStr(info.Column));
  info.Sector = result->GetSector(info.Column);
  info.Constr = LoadConstraints(RowInt(set, row, dcConstr));
  for (Integer pass = 0; pass < 2; ++pass) {
    TReviseStep& step = info.Procs[pass];
    // Adding the pass relies on the columns of both passes lying next to each other, for the index
    // as for the procedure.
    step.Index = static_cast<NativeInt>(RowInt(set, row, dcIndex1 + pass));
    step.Address = ToInt32(RowInt(set, row, dcProc1 + pass));
    const TLinkABLInfo* link = FindLink(lkValue, step.Address);
    // A registered address runs the native operation, address 0 does nothing, and any other
    // address calls the script procedure.
    step.Handler = link ? link->Proc : step.Address == 0 ? &TReviser::EmptyCall : &TReviser::ScriptStep;
  }
  info.Dflt.Index = static_cast<NativeInt>(RowInt(set, row, dcDefaultValue));
  info.Dflt.Address = ToInt32(RowInt(set, row, dcDefaultProc));
  const TLinkABLInfo* dflt = FindLink(lkDefault, info.Dflt.Address);
  // Defaults have no script fallback: an address that is not the registered default operation gets
  // NoDefault.
  info.Dflt.Handler = dflt ? dflt->Default : &TReviser::NoDefault;
  info.Ident = RowText(set, row, dcIdent);
  plat::TGUID guid;
  plat::TComPtr<plat::IInterface> bound;
  // The identifier may be plain text or a GUID. Only a GUID the context knows can give a module;
  // otherwise Module stays null and the text in Ident is kept.
  if (plat::TryStringToGUID(info.Ident, guid) && FProcess->Context()->CheckInterface(guid, bound.PPV()) && bound)
    bound->QueryInterface(qrv::IProjectModule::IID, info.Module.PPV());
  info.ObjType = ToInt32(RowInt(set, row, dcObjType));
  info.ParamName = RowText(set, row, dcParamName);
  info.Options = ToInt32(RowInt(set, row, dcOptions));
  info.DocCfgID = ToInt32(RowInt(set, row, dcDocCfg));
  return info;
}

// Keeps the order of the chain. The vector is local, so a cycle or a dangling reference raises
// without leaving a partial chain in a description.
std::vector<TConstrInfo> TReviser::LoadConstraints(Int64 firstRow) {
  std::vector<TConstrInfo> chain;
  qrv::TStaticSet* set = VariableSet(FConstrAddress);
  if (!set || firstRow == 0) return chain;
  WalkChain(set, firstRow, ccNext, [&](void* row) {
    TConstrInfo c;
    c.Buffer = row;
    c.Inverse = RowInt(set, row, ccInverse) != 0;
    c.Negative = RowInt(set, row, ccNegative) != 0;
    c.ParamName = RowText(set, row, ccParamName);
    c.Ident = RowText(set, row, ccIdent);
    c.ObjType = ToInt32(RowInt(set, row, ccObjType));
    const Integer condition = ToInt32(RowInt(set, row, ccCondition));
    // The condition's address goes into every value row, because a condition handler receives only
    // the value and that row.
    c.Values = LoadValues(RowInt(set, row, ccValues), condition);
    const TLinkABLInfo* link = FindLink(lkCondition, condition);
    // Unlike value steps, conditions and sources have no separate case for address 0; it gets the
    // script handler like any unregistered address.
    c.Condition = link ? link->Condition : &TReviser::ScriptCondition;
    for (Integer pass = 0; pass < 2; ++pass) {
      TConstrStep& step = c.Procs[pass];
      step.Index = static_cast<NativeInt>(RowInt(set, row, ccIndex1 + pass));
      step.Address = ToInt32(RowInt(set, row, ccProc1 + pass));
      const TLinkABLInfo* source = FindLink(lkSource, step.Address);
      step.Handler = source ? source->Constr : &TReviser::ScriptSource;
    }
    chain.push_back(std::move(c));
  });
  return chain;
}

// Follows the same rules as LoadConstraints: no set or a first row of 0 gives an empty list, and a
// row met twice raises.
std::vector<TConstrValues> TReviser::LoadValues(Int64 firstRow, Integer address) {
  std::vector<TConstrValues> values;
  qrv::TStaticSet* set = VariableSet(FValuesAddress);
  if (!set || firstRow == 0) return values;
  WalkChain(set, firstRow, vcNext, [&](void* row) {
    values.push_back({row, address, RowInt(set, row, vcVal1), RowInt(set, row, vcVal2)});
  });
  return values;
}

Integer ExecuteReviser(qrv::abl::TProcessor* processor, qrv::TStaticSet* data, qrv::TStaticSet* info,
                       TThreadProcess* process) {
  // A local object, so its destructor releases the holds when Execute raises.
  TReviser reviser(processor, data, info, process);
  return reviser.Execute();
}

}  // namespace ablrunner
