// The operations the engine knows by name, and the script calls that stand
// in for a step whose procedure is none of them.
#include "uRevise.h"

#include "ABLErrors.h"
#include "BuiltinContext.h"
#include "ParamObjects.h"
#include "Processor.h"
#include "uProcessDialogs.h"
#include "uReviseAccumulator.h"
#include "uReviseHolds.h"
#include "uReviseResultRows.h"

namespace ablrunner {

// ---- value steps ----------------------------------------------------------------------------

void TReviser::EmptyCall(TReviseInfo&, Integer) {}

void TReviser::SetIntValue(TReviseInfo& info, Integer pass) {
  info.Sector->SetBufInt64(FRecordBuffer, TransInt(info.Procs[pass - 1].Index));
}

void TReviser::SetFloatValue(TReviseInfo& info, Integer pass) {
  info.Sector->SetBufFloat(FRecordBuffer, TransFloat(info.Procs[pass - 1].Index));
}

void TReviser::SetValueText(TReviseInfo& info, Integer pass) {
  const Int64 id = TransInt(info.Procs[pass - 1].Index);
  if (!info.Module) return;
  PutTempObject(info, info.Module->GetObjectName(FProcess->Context()->Session(), info.ObjType, id, 0, 0));
}

void TReviser::SetParamValue(TReviseInfo& info, Integer pass) {
  const Int64 id = TransInt(info.Procs[pass - 1].Index);
  info.Sector->SetBufInt64(FRecordBuffer, GetParamRef(info.Ident, info.ObjType, id, info.ParamName));
}

void TReviser::SetParamText(TReviseInfo& info, Integer pass) {
  qrv::TParamObjectInfo object;
  object.Context = FProcess->Context();
  object.DataType = info.ObjType;
  object.Ident = info.Ident;
  object.ObjRef = static_cast<NativeInt>(TransInt(info.Procs[pass - 1].Index));
  PutTempObject(info, qrv::GetObjectParamText(object, info.ParamName, 0, 0));
}

void TReviser::AddAmount(TReviseInfo& info, Integer pass, double sign, bool cumulative) {
  const double amount = sign * GetSignedAmount(info, pass);
  info.Sector->SetBufFloat(FRecordBuffer, AddMoney(info.Sector->GetBufFloat(FRecordBuffer), amount));
  if (cumulative) Accumulate(info, pass, amount);
}

void TReviser::IncFloat(TReviseInfo& info, Integer pass) { AddAmount(info, pass, 1, false); }
void TReviser::DecFloat(TReviseInfo& info, Integer pass) { AddAmount(info, pass, -1, false); }
void TReviser::IncCumulative(TReviseInfo& info, Integer pass) { AddAmount(info, pass, 1, true); }
void TReviser::DecCumulative(TReviseInfo& info, Integer pass) { AddAmount(info, pass, -1, true); }

// Rests take what was booked before the period, turnovers what was booked
// within it.
void TReviser::IncRests(TReviseInfo& info, Integer pass) {
  if (TransDate() < FTransListStartDate) AddAmount(info, pass, 1, false);
}
void TReviser::DecRests(TReviseInfo& info, Integer pass) {
  if (TransDate() < FTransListStartDate) AddAmount(info, pass, -1, false);
}
void TReviser::IncCumulativeRests(TReviseInfo& info, Integer pass) {
  if (TransDate() < FTransListStartDate) AddAmount(info, pass, 1, true);
}
void TReviser::DecCumulativeRests(TReviseInfo& info, Integer pass) {
  if (TransDate() < FTransListStartDate) AddAmount(info, pass, -1, true);
}
void TReviser::IncTurnovers(TReviseInfo& info, Integer pass) {
  if (TransDate() >= FTransListStartDate) AddAmount(info, pass, 1, false);
}
void TReviser::DecTurnovers(TReviseInfo& info, Integer pass) {
  if (TransDate() >= FTransListStartDate) AddAmount(info, pass, -1, false);
}
void TReviser::IncCumulativeTurnovers(TReviseInfo& info, Integer pass) {
  if (TransDate() >= FTransListStartDate) AddAmount(info, pass, 1, true);
}
void TReviser::DecCumulativeTurnovers(TReviseInfo& info, Integer pass) {
  if (TransDate() >= FTransListStartDate) AddAmount(info, pass, -1, true);
}

// ---- conditions, sources and the default ----------------------------------------------------

bool TReviser::IsEqual(Int64 value, const TConstrValues& values) { return value == values.Val1; }
bool TReviser::IsLess(Int64 value, const TConstrValues& values) { return value < values.Val1; }
bool TReviser::IsGreater(Int64 value, const TConstrValues& values) { return value > values.Val1; }
bool TReviser::IsWithin(Int64 value, const TConstrValues& values) {
  return values.Val1 <= value && value <= values.Val2;
}

Int64 TReviser::SourceFromTrans(TConstrInfo& info, Integer pass) { return TransInt(info.Procs[pass - 1].Index); }

Int64 TReviser::SourceFromDataSet(TConstrInfo& info, Integer pass) {
  if (!FInfoDS) throw qrv::abl::EABLError("Операция над данными вызвана вне источника данных");
  const NativeInt index = info.Procs[pass - 1].Index;
  if (index < 0 || index >= FInfoDS->FieldCount())
    throw qrv::abl::EABLError("Нет поля данных с номером " + plat::IntToStr(static_cast<Int64>(index)));
  return FInfoDS->Fields()->Fields(static_cast<Integer>(index))->AsLargeInt();
}

bool TReviser::SetDefaultValue(TReviseInfo& info) {
  info.Sector->SetBufInt64(FRecordBuffer, info.Dflt.Index);
  return true;
}

bool TReviser::NoDefault(TReviseInfo&) { return false; }

// ---- script calls ---------------------------------------------------------------------------

// Written also when there is none, so a procedure never sees a transaction
// of a list already released.
void TReviser::PutTransaction() { FProcessor->PutPtrData(FTransAddress, FTransRecID); }

void TReviser::ScriptStep(TReviseInfo& info, Integer pass) {
  const TReviseStep& step = info.Procs[pass - 1];
  FProcessor->PutPtrData(FRecordAddress, FRecordBuffer);
  FProcessor->PutIntData(FSectorAddress, info.Column);
  FProcessor->PutPtrData(FInfoAddress, info.StaticSet);
  FProcessor->PutIntData(FIndexAddress, step.Index);
  PutTransaction();
  // The procedure reads its description through the set's current record;
  // the set goes back where it was also when the procedure fails (as far
  // as the procedure left it open: its own error is the one to see).
  qrv::TStaticSet* set = info.StaticSet;
  qrv::TBookMarkInfo saved;
  const bool hadRecord = set->GetRecordPoint(saved);
  set->GotoRecordPoint({info.RowIndex, info.Buffer});
  struct TRestore {
    qrv::TStaticSet* Set;
    const qrv::TBookMarkInfo& Saved;
    bool Had;
    ~TRestore() {
      if (!Had || !Set->Active()) return;
      try {
        Set->GotoRecordPoint(Saved);
      } catch (...) {
      }
    }
  } restore{set, saved, hadRecord};
  CallScript(step.Address);
  // Checked by the call: the set is open with its rows.
  restore.Had = false;
  if (hadRecord) set->GotoRecordPoint(saved);
}

Int64 TReviser::ScriptSource(TConstrInfo& info, Integer pass) {
  const TConstrStep& step = info.Procs[pass - 1];
  FProcessor->PutIntData(FIndexAddress, step.Index);
  PutTransaction();
  // Nothing ran: the variable still holds the previous call's answer.
  if (!CallScript(step.Address)) return 0;
  return FProcessor->GetIntData(FSourceValueAddress);
}

bool TReviser::ScriptCondition(Int64 value, const TConstrValues& values) {
  FProcessor->PutPtrData(FValuesBufferAddress, values.Buffer);
  FProcessor->PutIntData(FSourceValueAddress, value);
  if (!CallScript(values.Address)) return false;
  return FProcessor->GetIntData(FMatchAddress) != 0;
}

bool TReviser::CallScript(Integer address) {
  FResultRows->Place();
  // A spare record not being filled is given back: a script that closes
  // the result would take the list it must be released through.
  if (FCreateBuffer && FCreateBuffer != FRecordBuffer) {
    FData->DataList()->DoneRecord(FCreateBuffer);
    FCreateBuffer = nullptr;
  }
  const bool ran = qrv::abl::CallScriptProc(*FProcessor, address, 0);
  FHolds->Check();
  if (FSelectionHolds) FSelectionHolds->Check();
  // The spare record filled by key steps is the engine's own, in no list.
  if (!FResultRows->Resync(FRecordBuffer == FCreateBuffer ? nullptr : FRecordBuffer))
    throw qrv::abl::EABLError("Строка результата группировки удалена во время её заполнения");
  return ran;
}

}  // namespace ablrunner
