// The engine's walk over a selection's source: transactions in one or two
// passes, or the rows of a data set, each landing on the result row of its
// key, with the constraints that decide which step of a description runs.
#include "uRevise.h"

#include "ABLErrors.h"
#include "ParamObjects.h"
#include "Processor.h"
#include "uProcessDialogs.h"
#include "uReviseAccumulator.h"
#include "uReviseColumns.h"
#include "uReviseHolds.h"
#include "uReviseResultRows.h"

namespace ablrunner {

using namespace revise;

namespace {

// Column 8: the side tests of the two passes change places.
constexpr NativeInt sfSwapSides = 2;
// The transaction column "Накопитель" keeps when it is not detailed.
constexpr Integer tcDocument = 7;
// The analytic whose amounts the option roNegate640 turns round.
constexpr Integer NegatedAnalytic = 640;

}  // namespace

// Polled once per record by both walks, after the progress step. A stop ends the walk but leaves
// the rows already placed in the result.
bool TReviser::Stopped() const { return FProcessor->Stop.load(std::memory_order_relaxed); }

// The list, its relation and its columns are kept in fields for the length of the walk, because
// the step handlers take only a description and a pass and read the current transaction from
// there. Without a list or a relation nothing is processed.
void TReviser::ProcessTransactionList() {
  plat::TComPtr<qrv::ITransactionList> list;
  if (!FAccounting->GetTransactionList(GetParam(selTransList), list) || !list) return;
  plat::TComPtr<qrv::IRelation> relation;
  if (!list->GetRelation(relation) || !relation) return;
  FInfoTL = list;
  FRelation = relation;
  // Clears the fields on each way out, an exception included, so a handler called after the walk
  // meets RequireTransaction's error and not a stale record. The columns go before the relation
  // they came from.
  struct TRelease {
    TReviser& R;
    ~TRelease() {
      R.FTransRecID = nullptr;
      R.FTransColumns.clear();
      R.FRelation = nullptr;
      R.FInfoTL = nullptr;
      R.FConstrDisp = 0;
    }
  } release{*this};
  const Integer columns = relation->Get_SectorCount();
  FTransColumns.reserve(static_cast<size_t>(columns));
  // Kept in sector order, so a column's number is its index in TransColumn.
  for (Integer i = 0; i < columns; ++i) FTransColumns.push_back(relation->Get_Sector(i));
  FProcess->SetLabelText("Обработка проводок ...");
  list->SetDirectAccess(plat::WordTrue);
  // 1 and 2 run that pass alone for every transaction. With another value CheckSide decides, and a
  // transaction that satisfies both tests is processed twice, pass 1 first.
  const NativeInt passes = GetParam(selPasses);
  // With flags 2 the bit is set, and side 2 leads to pass 1 and side 1 to pass 2; with flags 0 the
  // numbers match.
  const bool swap = (GetParam(selFlags) & sfSwapSides) != 0;
  const Integer count = list->GetCount();
  for (Integer i = 0; i < count; ++i) {
    FTransRecID = list->GetTrans(i);
    if (passes == 1) {
      RunPass(1, 1);
    } else if (passes == 2) {
      RunPass(2, -1);
    } else {
      if (list->CheckSide(FTransRecID, swap ? 2 : 1)) RunPass(1, 1);
      if (list->CheckSide(FTransRecID, swap ? 1 : 2)) RunPass(2, -1);
    }
    FProcess->StepIndicator(1);
    // Tested after both passes, so a transaction is not left with only one of its two sides
    // counted.
    if (Stopped()) break;
  }
}

// The offset leads from the pass to the opposite one: 1 + 1 = 2 and 2 - 1 = 1. A transaction dated
// on FTransListEndDate still counts; a later one is skipped.
void TReviser::RunPass(Integer pass, Integer offset) {
  FConstrDisp = offset;
  if (TransDate() <= FTransListEndDate) ProcessRecord(pass);
}

void TReviser::ProcessDataSet() {
  qrv::abl::TLiveObject object;
  // The parameter is an address passed as a number, so the cast below waits until Checked has
  // accepted it as a data set.
  if (!FProcessor->Objects().Checked(reinterpret_cast<const void*>(GetParam(selDataSet)), IsDataSet, object)) return;
  auto* source = static_cast<plat::TDataSet*>(object.Obj);
  // Rows placed into the result while it is walked would be walked too.
  if (source == FData) throw qrv::abl::EABLError(InfoTableError);
  if (!source->Active()) return;
  FSelectionHolds->Hold(source);
  FInfoDS = source;
  // With no second side the offset is 0, so an inverse constraint in pass 1 gives 1 + 0 = 1 and
  // reads the same source as a plain one.
  FConstrDisp = 0;
  struct TRelease {
    TReviser& R;
    ~TRelease() { R.FInfoDS = nullptr; }
  } release{*this};
  FProcess->SetLabelText("Обработка данных ...");
  for (source->First(); !source->Eof(); source->Next()) {
    ProcessRecord(1);
    FProcess->StepIndicator(1);
    if (Stopped()) break;
  }
}

// Keys are built in a spare buffer, which is then looked up among the result rows. Labels are
// filled once per row and source, values for every record.
void TReviser::ProcessRecord(Integer pass) {
  qrv::TStaticList* result = FData->DataList();
  if (!FCreateBuffer) {
    FCreateBuffer = result->InitRecord(plat::WordTrue);
  } else {
    // Only the key columns are cleared, since a buffer that is still spare has been through the
    // key step alone.
    for (TReviseInfo& key : FGroups) key.Sector->BufClear(FCreateBuffer);
  }
  // The steps write to FRecordBuffer: the spare buffer while keys are built, the found or added
  // row afterwards.
  FRecordBuffer = FCreateBuffer;
  // A dropped record leaves its buffer in FCreateBuffer for the next one to reuse.
  if (!ApplyDescriptions(FGroups, pass)) return;
  void* row = FResultRows->Find(FCreateBuffer);
  if (!row) {
    FResultRows->Add(FCreateBuffer);
    row = FCreateBuffer;
    // The buffer is now a row of the result. Left in the field, it would be cleared and
    // overwritten by the next record.
    FCreateBuffer = nullptr;
  }
  FRecordBuffer = row;
  const Integer mask = FSourceMaskSector->GetBufInteger(row);
  // With FSourceMask 4 and a row mask of 1, 1 & 4 is 0, so the labels run and the mask becomes 5.
  // The next record of this source finds 5 & 4 = 4 and goes straight to the values.
  if ((mask & FSourceMask) == 0) {
    FSourceMaskSector->SetBufInteger(row, mask | FSourceMask);
    ApplyDescriptions(FLabels, pass);
  }
  ApplyDescriptions(FValues, pass);
}

// Each description runs its handler for the pass, or its default when a constraint fails. A false
// default does not end the loop, so the remaining steps still run.
bool TReviser::ApplyDescriptions(std::vector<TReviseInfo>& list, Integer pass) {
  bool answer = true;
  for (TReviseInfo& info : list) {
    if (CheckConstraints(info, pass)) {
      const TReviseProc step = info.Procs[pass - 1].Handler;
      (this->*step)(info, pass);
    } else {
      const TDefaultProc dflt = info.Dflt.Handler;
      // A key without a default drops the record whatever later keys do.
      answer = (this->*dflt)(info) && answer;
    }
  }
  return answer;
}

// Constraints are joined by "and", the values inside one of them by "or".
bool TReviser::CheckConstraints(TReviseInfo& info, Integer pass) {
  for (TConstrInfo& c : info.Constr) {
    // The offset is +1 in pass 1 and -1 in pass 2 (0 outside transactions),
    // so an inverse constraint reads the other pass's source.
    const Integer q = c.Inverse && pass + FConstrDisp == 2 ? 2 : c.Inverse ? 1 : pass;
    FProcessor->PutPtrData(FConstrBufferAddress, c.Buffer);
    Int64 value = (this->*c.Procs[q - 1].Handler)(c, q);
    // From here on the object's parameter is compared in place of the object itself.
    if (!c.ParamName.empty()) value = GetParamRef(c.Ident, c.ObjType, value, c.ParamName);
    // A plain constraint fails when no value matches (false == false), a negative one when some
    // value does (true == true).
    if (HoldsCondition(c, value) == c.Negative) return false;
  }
  return true;
}

bool TReviser::HoldsCondition(const TConstrInfo& constr, Int64 value) {
  for (const TConstrValues& v : constr.Values)
    if ((this->*constr.Condition)(value, v)) return true;
  // An empty value list ends here too: a plain constraint then rejects everything, a negative one
  // lets everything through.
  return false;
}

// ---- the current transaction ----------------------------------------------------------------

void TReviser::RequireTransaction() const {
  // The data set walk sets neither field, so a transaction step used there ends in this error.
  if (!FTransRecID || !FInfoTL) throw qrv::abl::EABLError("Операция над проводкой вызвана вне списка проводок");
}

Pointer TReviser::CurrentTrans() const {
  RequireTransaction();
  return FTransRecID;
}

qrv::ISector* TReviser::TransColumn(NativeInt index) const {
  RequireTransaction();
  if (index < 0 || index >= static_cast<NativeInt>(FTransColumns.size()))
    throw qrv::abl::EABLError("Нет колонки проводки с номером " + plat::IntToStr(static_cast<Int64>(index)));
  return FTransColumns[static_cast<size_t>(index)].Get();
}

Int64 TReviser::TransInt(NativeInt index) const { return TransColumn(index)->Get_BufInt64(FTransRecID); }

double TReviser::TransFloat(NativeInt index) const { return TransColumn(index)->Get_BufFloat(FTransRecID); }

Integer TReviser::TransDate() const { return FInfoTL->GetTransDate(CurrentTrans()); }

// The sign may turn twice: 100 on a passive account with analytic 640 and roNegate640 becomes -100
// and then 100 again.
double TReviser::GetSignedAmount(TReviseInfo& info, Integer pass) {
  double amount = TransFloat(info.Procs[pass - 1].Index);
  // roActivity is compared as a whole, so all its bits must be set. Without them the amount is
  // returned as stored and roNegate640 is not looked at.
  if ((info.Options & roActivity) != roActivity || !FAllowActivePassive) return amount;
  const Integer account = pass == 1 ? FInfoTL->GetAccount1(FTransRecID) : FInfoTL->GetAccount2(FTransRecID);
  const Integer column = FAccountKPSInfo[pass - 1];
  // A negative column number means the pass has no analytic column; analytic 0 then asks for the
  // account alone.
  const Integer analytic = column >= 0 ? static_cast<Integer>(TransInt(column)) : 0;
  Integer params = 0;
  // An analytic row with other flags but no kind of its own leaves the
  // kind to the account.
  if (!FAccounting->GetAccountParams(account, analytic, params) || (params & qrv::AccountKindMask) == 0) {
    // Cleared so that flags of the analytic row cannot pass for the account's own.
    params = 0;
    FAccounting->GetAccountParams(account, 0, params);
  }
  if ((params & qrv::AccountKindMask) == qrv::AccountPassive) amount = -amount;
  if (analytic == NegatedAnalytic && (info.Options & roNegate640) != 0) amount = -amount;
  return amount;
}

void TReviser::Accumulate(TReviseInfo& info, Integer pass, double amount) {
  if ((info.Options & roDocuments) != 0) {
    const Integer transID = FInfoTL->GetTransID(FTransRecID);
    // In detail mode the key is the negated transaction number, so transaction 15 goes in as -15
    // and cannot meet a document numbered 15.
    if (FDocuments)
      FDocuments->Add(FRecordBuffer, info.Column, FDocDetailMode ? -static_cast<Int64>(transID) : TransInt(tcDocument),
                      amount);
    if (FTransKeys) {
      qrv::TStaticList* keys = FTransKeys->DataList();
      void* rec = keys->InitRecord(plat::WordTrue);
      keys->GetSector(0)->SetBufInt64(rec, transID);
      // The key row points at the result row itself, so it is valid only as long as that row stays
      // where it is.
      keys->GetSector(1)->SetBufPointer(rec, FRecordBuffer);
      keys->GetSector(2)->SetBufInt64(rec, info.DocCfgID);
      keys->GetSector(3)->SetBufFloat(rec, amount);
      keys->CheckIn(rec, -1);
    }
  }
  if ((info.Options & roDocDetails) != 0 && FDocDetails) {
    const Integer column = FDocDetailInfo[pass - 1];
    // Without a column for this pass the amount is still added, under detail 0.
    FDocDetails->Add(FRecordBuffer, info.Column, column >= 0 ? TransInt(column) : 0, amount);
  }
}

// Each combination of type, object, identifier and parameter name is read once and then answered
// from FParamRefs; a later change of the object is not seen while the entry is there.
Int64 TReviser::GetParamRef(const AnsiString& ident, Integer objType, Int64 objID, const AnsiString& paramName) {
  // Looked up by reference: the texts are copied only for a new entry.
  auto found = FParamRefs.find(std::tie(objType, objID, ident, paramName));
  if (found != FParamRefs.end()) return found->second;
  qrv::TParamObjectInfo object;
  object.Context = FProcess->Context();
  object.DataType = objType;
  object.Ident = ident;
  object.ObjRef = static_cast<NativeInt>(objID);
  const Int64 value = qrv::GetObjectParamRef(object, paramName, 0);
  FParamRefs.emplace(std::make_tuple(objType, objID, ident, paramName), value);
  return value;
}

void TReviser::PutTempObject(TReviseInfo& info, const AnsiString& text) {
  // An empty text makes no temporary object and leaves the column as it was.
  if (text.empty()) return;
  const Integer id = FABLMapper->TemporaryObject(FProcess->Context()->Session(), text.c_str());
  info.Sector->SetBufInt64(FRecordBuffer, id);
}

}  // namespace ablrunner
