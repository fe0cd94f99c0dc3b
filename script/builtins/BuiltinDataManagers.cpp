#include "BuiltinDataManagers.h"

#include "BuiltinDispatch.h"
#include "BuiltinRecords.h"
#include "BuiltinSectors.h"
#include "DataList.h"
#include "DataMan.h"
#include "PrjDataMan.h"

#include <limits>
#include <vector>

namespace qrv::abl {

namespace {

enum TContainerMember : Integer {
  dcRelation = 1479,
  dcSaveChanges = 1480,
  dcRecordCount = 1481,
  dcRecord = 1482,
  dcInteger = 1483,
  dcFloat = 1484,
  dcString = 1485,
  dcCreate = 1486,
  dcInsert = 1487,
  dcModify = 1488,
  dcDelete = 1489,
  dcByFields = 1490,
  dcByOrder = 1491,
  dcByKey = 1492,
};

enum TDataAdapterMember : Integer { daFieldCount = 1401, daFieldAt = 1402, daField = 1403, daRelation = 1404 };

enum TFieldAdapterMember : Integer {
  faName = 1411,
  faModified = 1412,
  faInteger = 1413,
  faFloat = 1414,
  faString = 1415,
  faFlag = 1416,
};

IRelation* RelationIntfOf(TRelation* relation) { return dynamic_cast<IRelation*>(relation); }

// ---- tables

// A search value as the table's searches take it: by the argument's type,
// an integer by its low 32 bits; an object, and an argument not passed,
// as an address (none for the latter).
TConstValue SearchValue(TBuiltinCall& call, Integer index) {
  TProcessor& p = call.Processor;
  if (index >= call.ParamCount) return TConstValue(static_cast<const void*>(nullptr));
  switch (p.GetParamType(index)) {
    case vtFloat: return TConstValue(p.GetFltParam(index));
    case vtChars: return TConstValue(AnsiString(call.TextParam(index)));
    case vtInt: return TConstValue(static_cast<Integer>(p.GetIntParam(index)));
    default: return TConstValue(static_cast<const void*>(p.GetPtrParam(index)));
  }
}

std::vector<TConstValue> SearchValues(TBuiltinCall& call, Integer first, size_t count) {
  std::vector<TConstValue> values;
  for (size_t i = 0; i < count; ++i) values.push_back(SearchValue(call, first + static_cast<Integer>(i)));
  return values;
}

void* FindByFields(TBuiltinCall& call, TDataManager& table) {
  if (!table.Active()) return nullptr;
  const AnsiString names = call.TextParam(0);
  TSectorList sectors;
  table.Relation()->SetSectorList(sectors, names);
  const std::vector<TConstValue> values = SearchValues(call, 1, sectors.size());
  void* rec = nullptr;
  table.SearchBuffer(names, TConstValues(values), rec);
  return rec;
}

void* FindByOrder(TBuiltinCall& call, TDataManager& table) {
  if (!table.Active()) return nullptr;
  const Integer count = call.ParamCount;
  const std::vector<TConstValue> values = SearchValues(call, 0, static_cast<size_t>(count));
  void* rec = nullptr;
  table.FindOrderData(TConstValues(values), rec);
  return rec;
}

void* FindByKey(TBuiltinCall& call, TDataManager& table) {
  void* rec = nullptr;
  table.FindInt32KeyBuffer(static_cast<Integer>(call.IntParam(0)), rec);
  return rec;
}

// The record argument at index: a record of the table or one the run made
// for it; nil when none is passed.
void* TableRecordParam(TBuiltinCall& call, TDataManager& table, Integer index) {
  TRelation* relation = table.Relation();
  if (!relation) return nullptr;
  return RecordParam(call, index, *relation);
}

// A record the table lists now, or nil; a record the run made and the
// table has not taken is no record to change or delete.
void* ListedRecordParam(TBuiltinCall& call, TDataManager& table, Integer index) {
  void* rec = TableRecordParam(call, table, index);
  if (rec && table.Relation()->IndexOf(rec) < 0) RaiseBadObject();
  return rec;
}

void ReadField(TBuiltinCall& call, TDataManager& table) {
  TProcessor& p = call.Processor;
  TDataField* field = table.FieldByName(call.TextParam(0));
  void* rec = TableRecordParam(call, table, 1);
  if (!rec) return p.ClearResult();
  switch (call.Index) {
    case dcInteger: p.SetIntResult(field->GetAsInt64(rec)); break;
    case dcFloat: p.SetFltResult(field->GetAsFloat(rec)); break;
    default: call.SetTextResult(field->GetAsString(rec)); break;
  }
}

void WriteField(TBuiltinCall& call, TDataManager& table) {
  TProcessor& p = call.Processor;
  TDataField* field = table.FieldByName(call.TextParam(0));
  if (field->Sector()) RefuseAddressWrite(*field->Sector(), false);
  void* rec = TableRecordParam(call, table, 1);
  if (!rec) return;
  switch (call.Index) {
    case dcInteger: field->SetAsInt64(rec, p.IntResult()); break;
    case dcFloat: field->SetAsFloat(rec, p.FltResult()); break;
    default: field->SetAsString(rec, call.AssignedText()); break;
  }
}

void CreateTableRecord(TBuiltinCall& call, TDataManager& table) {
  void* rec = table.CreateRecord(nullptr);
  AdoptScriptRecord(call, *table.Relation(), rec);
  call.Processor.SetPtrResult(rec);
}

// A record the table is updating already (rsUpdating) is not updated
// again from inside that update: the script learns it was not done.
void CheckRecordUpdated(bool done) {
  if (!done) throw EWorkFlowError("Запись таблицы уже обновляется и не изменена");
}

void InsertTableRecord(TBuiltinCall& call, TDataManager& table) {
  void* rec = TableRecordParam(call, table, 0);
  if (!rec) return;
  const TLooseClaim claim(call, *table.Relation(), rec);
  // A record the table lists already is not inserted twice.
  if (!claim.Claimed()) RaiseBadObject();
  CheckRecordUpdated(table.InsertRecord(rec, nullptr));
}

bool ChangesTable(Integer index) {
  return index == dcSaveChanges || index == dcInsert || index == dcModify || index == dcDelete;
}

// Members that only read the table.
void ReadTable(TBuiltinCall& call, TDataManager& table) {
  TProcessor& p = call.Processor;
  const TDataReadHold hold(&table);
  switch (call.Index) {
    case dcRelation: ReturnRelation(call, RelationIntfOf(table.Relation())); break;
    case dcRecordCount: p.SetIntResult(table.RecordCount()); break;
    case dcRecord: p.SetPtrResult(table.GetRecord(call.PositionParam(0))); break;
    case dcInteger:
    case dcFloat:
    case dcString: ReadField(call, table); break;
    case dcCreate: CreateTableRecord(call, table); break;
    case dcByFields: p.SetPtrResult(FindByFields(call, table)); break;
    case dcByOrder: p.SetPtrResult(FindByOrder(call, table)); break;
    case dcByKey: p.SetPtrResult(FindByKey(call, table)); break;
    default: p.ClearResult(); break;
  }
}

// Members that change the table or write it to the database.
void ChangeTable(TBuiltinCall& call, TDataManager& table) {
  call.Processor.ClearResult();
  const TDataWriteHold hold(&table);
  if (!table.Active() || !table.Relation()) return;
  switch (call.Index) {
    case dcSaveChanges:
      if (void* rec = ListedRecordParam(call, table, 0))
        table.SaveUpdatedData(rec, static_cast<Integer>(call.IntParam(1)), nullptr);
      break;
    case dcInsert: InsertTableRecord(call, table); break;
    case dcModify:
      if (void* rec = ListedRecordParam(call, table, 0)) CheckRecordUpdated(table.ModifyRecord(rec, -1, nullptr));
      break;
    case dcDelete:
      if (void* rec = ListedRecordParam(call, table, 0)) CheckRecordUpdated(table.DeleteRecord(rec, -1, nullptr));
      break;
    default: break;
  }
}

// ---- adapters

// The held interface of kind T the call's object is, nil for none.
template <class T>
T* HeldAs(const TLiveObject& object) {
  T* intf = BorrowedFace<T>(object.Intf);
  // Only the interface the script holds itself, not another face of it.
  return intf && static_cast<plat::IInterface*>(intf) == object.Intf ? intf : nullptr;
}

// Whether the call runs within run: in it, or in a processor that run
// started, which runs nested in it while the starting processor is marked
// running. Only the address of run is compared.
bool RunsWithin(TBuiltinCall& call, const void* run) {
  if (run == static_cast<const void*>(&call.Processor)) return true;
  return run && call.Context && call.Context->ProcessorRunning(*static_cast<const TProcessor*>(run));
}

// The adapter the call works on, nil for none. It shows a record only while
// the module's operation that lent it is on, so only the run it was lent
// to, or code that run started and waits for, may use it.
template <class T>
T* AdapterOf(TBuiltinCall& call) {
  T* intf = HeldAs<T>(call.Live);
  if (intf && !RunsWithin(call, call.Live.Run)) RaiseBadObject();
  return intf;
}

// Hands a field of the adapter to the script for as long as the run that
// holds the adapter: the field lives no longer than the record it shows,
// whichever run asks for it.
void ReturnField(TBuiltinCall& call, const TComPtr<IFieldHandler>& field) {
  if (!field || !call.Live.Run) return call.Processor.SetPtrResult(nullptr);
  call.Processor.Objects().Hold(field.Get(), call.Live.Run);
  call.Processor.SetPtrResult(static_cast<plat::IInterface*>(field.Get()));
}

}  // namespace

bool IsDataContainerObject(const TLiveObject& object) { return dynamic_cast<TDataManager*>(object.Obj) != nullptr; }

bool DataContainerGet(TBuiltinCall& call) {
  if (call.Index < dcRelation || call.Index > dcByKey) return false;
  auto* table = call.As<TDataManager>();
  TProcessor& p = call.Processor;
  if (!table) return p.ClearResult(), true;
  const bool changes = ChangesTable(call.Index);
  if ((changes || call.Index == dcCreate) && call.Watching()) return p.DisableWatch(), true;
  if (changes) ChangeTable(call, *table);
  else ReadTable(call, *table);
  return true;
}

bool DataContainerSet(TBuiltinCall& call) {
  auto* table = call.As<TDataManager>();
  if (!table || (call.Index != dcInteger && call.Index != dcFloat && call.Index != dcString)) return true;
  if (call.Watching()) return call.Processor.DisableWatch(), true;
  const TDataWriteHold hold(table);
  WriteField(call, *table);
  return true;
}

bool IsDataAdapterObject(const TLiveObject& object) { return HeldAs<IDataSetHandler>(object) != nullptr; }

bool IsFieldAdapterObject(const TLiveObject& object) { return HeldAs<IFieldHandler>(object) != nullptr; }

bool DataAdapterGet(TBuiltinCall& call) {
  if (call.Index < daFieldCount || call.Index > daRelation) return false;
  IDataSetHandler* adapter = AdapterOf<IDataSetHandler>(call);
  TProcessor& p = call.Processor;
  if (!adapter) return p.ClearResult(), true;
  switch (call.Index) {
    case daFieldCount: p.SetIntResult(adapter->Get_FieldCount()); break;
    case daFieldAt: ReturnField(call, adapter->Get_Field(call.PositionParam(0))); break;
    case daField:
      ReturnField(call, adapter->FieldByName(call.TextParam(0), plat::ToWordBool(call.IntParam(1) != 0)));
      break;
    default: ReturnRelation(call, adapter->Get_Relation().Get()); break;
  }
  return true;
}

bool FieldAdapterGet(TBuiltinCall& call) {
  if (call.Index < faName || call.Index > faFlag) return false;
  IFieldHandler* field = AdapterOf<IFieldHandler>(call);
  TProcessor& p = call.Processor;
  if (!field) return p.ClearResult(), true;
  switch (call.Index) {
    case faName: call.SetTextResult(field->Get_FieldName()); break;
    case faModified: p.SetBoolRes(field->Get_Modified() != 0); break;
    case faInteger: p.SetIntResult(field->Get_AsInteger()); break;
    case faFloat: p.SetFltResult(field->Get_AsFloat()); break;
    case faString: call.SetTextResult(field->Get_Text()); break;
    default: p.SetBoolRes(field->Get_AsBoolean() != 0); break;
  }
  return true;
}

bool FieldAdapterSet(TBuiltinCall& call) {
  IFieldHandler* field = AdapterOf<IFieldHandler>(call);
  if (!field) return true;
  TProcessor& p = call.Processor;
  if (call.Watching()) return p.DisableWatch(), true;
  if (auto* own = dynamic_cast<TFieldAdapter*>(field); own && own->Field() && own->Field()->Sector())
    RefuseAddressWrite(*own->Field()->Sector(), false);
  switch (call.Index) {
    case faInteger: {
      const Int64 value = p.IntResult();
      if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
        throw EWorkFlowError("Значение поля \"" + field->Get_FieldName() + "\" не помещается в целое");
      field->Set_AsInteger(static_cast<Integer>(value));
      break;
    }
    case faFloat: field->Set_AsFloat(p.FltResult()); break;
    case faString: field->Set_Text(call.AssignedText()); break;
    case faFlag: field->Set_AsBoolean(plat::ToWordBool(p.IntResult() != 0)); break;
    default: break;
  }
  return true;
}

}  // namespace qrv::abl
