#include "BuiltinSectors.h"

#include "BuiltinDispatch.h"
#include "BuiltinFields.h"
#include "BuiltinRecords.h"
#include "DataList.h"
#include "SrvUtils.h"
#include "StaticFields.h"
#include "StaticSet.h"

#include <limits>

namespace qrv::abl {

namespace {

constexpr Integer gpSectorOf = 1121;

enum TSectorMember : Integer {
  smDisplay = 1340,
  smIsNull = 1341,
  smName = 1342,
  smSize = 1343,
  smType = 1344,
  smInteger = 1345,
  smFloat = 1346,
  smString = 1347,
  smBinding = 1348,
  smObject = 1349,
  smHandle = 1350,
};

// The record a member works on: the argument when one is passed, else the
// bound record, else the relation's current one (nil when it has none).
// Any address but a record of the sector's relation is refused.
void* TargetRecord(TBuiltinCall& call, TDataSector& sector, Integer recordArg) {
  void* rec = recordArg < call.ParamCount ? call.Processor.GetPtrParam(recordArg) : nullptr;
  if (!rec) rec = BoundRecord(call, sector);
  TRelation* relation = sector.Relation();
  if (rec) {
    if (!relation) RaiseBadObject();
    return CheckedRecord(call, *relation, rec);
  }
  return CurrentRecordOf(relation);
}

IRelation* RelationIntf(TDataSector& sector) { return dynamic_cast<IRelation*>(sector.Relation()); }

void GetValue(TBuiltinCall& call, TDataSector& sector) {
  TProcessor& p = call.Processor;
  // A calculated sector reads through scratch buffers of the relation it
  // swaps: that is a change, so it takes the writer's side.
  TRelationAccess access(RelationIntf(sector), dynamic_cast<TCalcSector*>(&sector) != nullptr);
  void* rec = TargetRecord(call, sector, 0);
  switch (call.Index) {
    case smIsNull: p.SetBoolRes(sector.BufIsNull(rec) != 0); break;
    case smInteger:
      if (sector.DataType() == sdtInt64) p.SetIntResult(sector.Get_BufInt64(rec));
      else p.SetIntResult(sector.Get_BufInteger(rec));
      break;
    case smFloat: p.SetFltResult(sector.Get_BufFloat(rec)); break;
    case smString: call.SetTextResult(sector.Get_BufString(rec)); break;
    case smObject: p.SetPtrResult(sector.Get_BufPointer(rec)); break;
    default: p.ClearResult(); break;
  }
}

void SetInteger(TDataSector& sector, void* rec, Int64 value) {
  if (sector.DataType() != sdtInt) return sector.Set_BufInt64(rec, value);
  if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
    throw EWorkFlowError("Значение сектора \"" + sector.Name() + "\" не помещается в целое");
  sector.Set_BufInteger(rec, static_cast<Integer>(value));
}

void RefuseAddress(TBuiltinCall& call, TDataSector& sector) {
  const bool writes = call.Index == smInteger || call.Index == smFloat || call.Index == smString;
  if (writes || call.Index == smObject) RefuseAddressWrite(sector, call.Index == smObject);
}

void SetValue(TBuiltinCall& call, TDataSector& sector) {
  TProcessor& p = call.Processor;
  RefuseAddress(call, sector);
  TRelationAccess access(RelationIntf(sector), true);
  void* rec = TargetRecord(call, sector, 0);
  if (!rec) return;
  switch (call.Index) {
    case smIsNull:
      if (p.IntResult() != 0) sector.BufClear(rec);
      else sector.Set_BufString(rec, sector.Get_BufString(rec));
      break;
    case smInteger: SetInteger(sector, rec, p.IntResult()); break;
    case smFloat: {
      const Int64 sign = call.IntParam(1);
      const double value = p.FltResult();
      sector.Set_BufFloat(rec, sign != 0 ? sector.Get_BufFloat(rec) + value * static_cast<double>(sign) : value);
      break;
    }
    case smString: sector.Set_BufString(rec, call.AssignedText()); break;
    case smObject: sector.Set_BufPointer(rec, p.PtrResult()); break;
    default: break;
  }
}

void Bind(TBuiltinCall& call, TDataSector& sector) {
  void* rec = call.Processor.PtrResult();
  if (rec) {
    TRelation* relation = sector.Relation();
    if (!relation) RaiseBadObject();
    TRelationAccess access(RelationIntf(sector), false);
    CheckedRecord(call, *relation, rec);
  }
  BindRecord(call, sector, rec);
}

}  // namespace

// Records must never carry addresses a script made up: a pointer sector
// turns any value into an address, a blob sector takes an object's address
// as its own buffer.
void RefuseAddressWrite(const TSector& sector, bool object) {
  if (sector.DataType() == sdtPointer || (object && sector.DataType() == sdtBlob))
    throw EWorkFlowError("Сектор \"" + sector.Name() + "\" хранит адрес: присвоить его из программы нельзя");
}

bool IsSectorObject(const TLiveObject& object) { return dynamic_cast<TDataSector*>(object.Obj) != nullptr; }

bool SectorGlobalGet(TBuiltinCall& call) {
  if (call.Index != gpSectorOf) return false;
  auto* field = static_cast<plat::TField*>(CheckedParam(call, 0, &IsFieldObject));
  TSector* sector = field && dynamic_cast<TStaticSet*>(field->DataSet()) ? qrv::SectorOf(field) : nullptr;
  auto* data = dynamic_cast<TDataSector*>(sector);
  if (!data) return call.Processor.SetPtrResult(nullptr), true;
  ReturnLent(call, data);
  return true;
}

bool SectorGet(TBuiltinCall& call) {
  if (call.Index < smDisplay || call.Index > smHandle) return false;
  auto* sector = call.As<TDataSector>();
  TProcessor& p = call.Processor;
  if (!sector) return p.ClearResult(), true;
  switch (call.Index) {
    case smDisplay:
    case smName: call.SetTextResult(sector->Name()); break;
    case smSize: p.SetIntResult(sector->Get_DataSize()); break;
    case smType: p.SetIntResult(sector->Get_DataType()); break;
    case smBinding: p.SetPtrResult(BoundRecord(call, *sector)); break;
    case smHandle: p.SetIntResult(static_cast<Int64>(reinterpret_cast<intptr_t>(sector->GetClassHandle()))); break;
    default: GetValue(call, *sector); break;
  }
  return true;
}

bool SectorSet(TBuiltinCall& call) {
  auto* sector = call.As<TDataSector>();
  if (!sector) return true;
  if (call.Index == smBinding) Bind(call, *sector);
  else SetValue(call, *sector);
  return true;
}

}  // namespace qrv::abl
