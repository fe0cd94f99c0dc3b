#include "BuiltinData.h"

#include "BuiltinBuffers.h"
#include "BuiltinDispatch.h"
#include "BuiltinOutput.h"
#include "BuiltinPaths.h"
#include "DBTypes.h"
#include "DataSet.h"
#include "QueryMan.h"
#include "SrvUtils.h"
#include "StaticFields.h"
#include "StaticSet.h"
#include "uScriptFields.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qrv::abl {

namespace {

constexpr Integer gpOpenQuery = 1061;
constexpr Integer gpNewPackedData = 1114;

enum TDataMember : Integer {
  dmDisplay = 1010,
  dmOpen = 1011,
  dmClose = 1012,
  dmFirst = 1013,
  dmNext = 1014,
  dmPrior = 1015,
  dmLast = 1016,
  dmField = 1017,
  dmFields = 1018,
  dmFieldCount = 1019,
  dmBof = 1020,
  dmEof = 1021,
  dmFilter = 1022,
  dmAddString = 1023,
  dmAddInteger = 1024,
  dmAddFloat = 1025,
  dmAddBoolean = 1026,
  dmInsert = 1027,
  dmAppend = 1028,
  dmEdit = 1029,
  dmPost = 1030,
  dmCancel = 1031,
  dmDelete = 1032,
  dmAssignFields = 1033,
  dmRecordCount = 1034,
  dmFindField = 1035,
  dmAddBinary = 1036,
  dmLocate = 1037,
  dmAnsiToNative = 1038,
  dmNativeToAnsi = 1039,
  dmFieldByTag = 1040,
  dmShow = 1041,
  dmActive = 1042,
  dmRefresh = 1043,
};

// Kinds of integer and float fields a script asks for by number.
enum TIntegerKind : Integer { ikAutoInc = 1, ikShort = 2, ikClass = 3, ikInt32 = 4, ikInt64 = 5 };
enum TFloatKind : Integer { fcMoney = 1, fcDateTime = 2, fcQuantity = 3, fcTime = 4 };
// Placement of a packed data file loaded whole into memory.
constexpr Int64 PackedInMemory = 1;

constexpr Integer MaxStringFieldSize = 8192;
constexpr const char* BadStringSizeText = "Размер строкового поля должен быть больше нуля";
constexpr const char* NoFieldSourceText = "Не указаны данные, поля которых нужно присвоить";
constexpr const char* NoFilterText = "Эти данные не поддерживают фильтр";
constexpr const char* QueryNotOpenedText = "Запрос не открыт: нет соединения с базой данных";

bool IsFieldOfData(const TLiveObject& object) { return dynamic_cast<plat::TField*>(object.Obj) != nullptr; }

// The data object a call is made on: nil for none, a script error for a
// live object that is no dataset.
plat::TDataSet* CallDataSet(const TBuiltinCall& call) {
  plat::TObject* obj = call.Object();
  if (!obj) return nullptr;
  auto* data = dynamic_cast<plat::TDataSet*>(obj);
  if (!data) RaiseBadObject();
  return data;
}

// ---- global procedures

// The session keeps the last query; the one before it is freed, and a
// variable still naming it is a script error from then on.
void OpenSessionQuery(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  TQueryManager* queryManager = call.Context ? call.Context->DataQueryManager() : nullptr;
  if (!queryManager) return call.Processor.ClearResult();
  plat::TDataSet* query = queryManager->OpenQuery(call.TextParam(0));
  // Raised before the session lets go of its query, so the last one lives on.
  if (!query) throw EWorkFlowError(QueryNotOpenedText);
  call.Context->SetQuery(query);
  ReturnLent(call, query);
}

std::unique_ptr<plat::TStream> PackedFile(TBuiltinCall& call, const AnsiString& name) {
  if (call.IntParam(1) != PackedInMemory)
    return std::make_unique<plat::TFileStream>(ServerPath(call.Context, name), plat::fmOpenRead | plat::fmShareDenyWrite);
  auto stream = std::make_unique<plat::TMemoryStream>();
  LoadScriptFile(call.Context, name, ClientPlace(call, 1), *stream);
  stream->SetPosition(0);
  return stream;
}

void NewPackedData(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  auto* reader = plat::Construct<TTransporter>();
  ReturnOwned(call, reader);
  const AnsiString name = call.TextParam(0);
  if (!name.empty()) reader->OpenStream(PackedFile(call, name).release());
}

// ---- fields

plat::TField* NewIntegerField(Int64 kind, plat::TDataSet& data) {
  switch (kind) {
    case ikAutoInc: return plat::Construct<TGenInt32Field>(&data);
    case ikShort: return plat::Construct<TInt16Field>(&data);
    case ikInt32: return plat::Construct<ablrunner::TABLInt32Field>(&data);
    default: return plat::Construct<ablrunner::TABLInt64Field>(&data);  // ikClass, ikInt64 and any other
  }
}

plat::TField* NewFloatField(Int64 kind, plat::TDataSet& data) {
  switch (kind) {
    case fcMoney: return plat::Construct<ablrunner::TMoneyField>(&data);
    case fcDateTime: return plat::Construct<plat::TDateTimeField>(&data);
    case fcQuantity: return plat::Construct<ablrunner::TQuantityField>(&data);
    case fcTime: return plat::Construct<plat::TTimeField>(&data);
    default: return plat::Construct<ablrunner::TABLFloatField>(&data);
  }
}

// The data object owns the new field, so it frees it with its others.
plat::TField* NewDataField(TBuiltinCall& call, plat::TDataSet& data) {
  switch (call.Index) {
    case dmAddString:
      if (call.IntParam(2) != 0) return plat::Construct<ablrunner::TStringNumberField>(&data);
      return plat::Construct<ablrunner::TABLStringField>(&data);
    case dmAddInteger: return NewIntegerField(call.IntParam(1), data);
    case dmAddFloat: return NewFloatField(call.IntParam(1), data);
    case dmAddBoolean: return plat::Construct<TLogicalField>(&data);
    default: return plat::Construct<plat::TMemoField>(&data);
  }
}

// A size below one would give the field no room (or a negative one).
Integer StringFieldSize(Int64 size) {
  if (size < 1) throw EWorkFlowError(BadStringSizeText);
  return static_cast<Integer>(std::min<Int64>(size, MaxStringFieldSize));
}

void AddDataField(TBuiltinCall& call, plat::TDataSet& data) {
  if (call.Watching()) return call.Processor.DisableWatch();
  plat::TOwned<plat::TField> field(NewDataField(call, data));
  if (call.ParamCount >= 1) field->SetFieldName(call.TextParam(0));
  if (call.ParamCount >= 2 && field->DataType() == plat::ftString) field->SetSize(StringFieldSize(call.IntParam(1)));
  field->SetDataSet(&data);
  ReturnLent(call, field.release());
}

// One field's structure, as a definition holds it.
struct TFieldShape {
  AnsiString Name;
  plat::TFieldType Type = plat::ftUnknown;
  Integer Size = 0;
  bool Required = false;
};

// The structure another dataset's fields have: their definitions, or the
// dataset's own definitions while it has no fields yet.
std::vector<TFieldShape> ShapesOf(plat::TDataSet& source) {
  std::vector<TFieldShape> shapes;
  if (source.FieldCount() == 0) {
    source.InitFieldDefs();
    for (Integer i = 0; i < source.FieldDefs()->Count(); ++i) {
      const plat::TFieldDef* def = source.FieldDefs()->Items(i);
      shapes.push_back({def->Name(), def->DataType(), def->Size(), def->Required()});
    }
    return shapes;
  }
  for (const plat::TField* field : *source.Fields())
    if (field->FieldKind() == plat::fkData)
      shapes.push_back({field->FieldName(), field->DataType(), field->Size(), field->Required()});
  return shapes;
}

// The source's structure is taken before the receiver is cleared, so a
// data object given itself keeps its fields.
void AssignDataFields(TBuiltinCall& call, plat::TDataSet& receiver) {
  auto* source = static_cast<plat::TDataSet*>(CheckedParam(call, 0, &IsDataObject));
  if (!source) throw EWorkFlowError(NoFieldSourceText);
  if (source == &receiver) return;
  const std::vector<TFieldShape> shapes = ShapesOf(*source);
  receiver.Close();
  plat::TFieldDefs* defs = receiver.FieldDefs();
  defs->Clear();
  for (const TFieldShape& shape : shapes) defs->Add(shape.Name, shape.Type, shape.Size, shape.Required);
  receiver.RecreateFields();
}

plat::TField* FieldOfTag(plat::TDataSet& data, Int64 tag) {
  for (plat::TField* field : *data.Fields())
    if (field->Tag() == tag) return field;
  return nullptr;
}

// ---- filter: only the in-memory tables filter their records

AnsiString DataFilter(plat::TDataSet& data) {
  auto* set = dynamic_cast<TStaticSet*>(&data);
  return set ? set->FilterText() : AnsiString();
}

void SetDataFilter(plat::TDataSet& data, const AnsiString& text) {
  auto* set = dynamic_cast<TStaticSet*>(&data);
  if (!set) throw EWorkFlowError(NoFilterText);
  set->SetFilterText(text);
  set->SetFiltered(!text.empty());
}

// ---- locate

// The value sought in field, from argument index by its run-time type.
plat::TVariant LocateValue(TBuiltinCall& call, Integer index, const plat::TField& field) {
  TProcessor& p = call.Processor;
  switch (p.GetParamType(index)) {
    case vtFloat: return plat::TVariant(p.GetFltParam(index));
    case vtChars: return plat::TVariant(AnsiString(call.TextParam(index)));
    case vtObj: return plat::TVariant(static_cast<Int64>(reinterpret_cast<NativeInt>(p.GetPtrParam(index))));
    default:
      if (ablrunner::IsBooleanField(&field)) return plat::TVariant(call.IntParam(index) != 0);
      return plat::TVariant(call.IntParam(index));
  }
}

void LocateValues(TBuiltinCall& call, plat::TDataSet& data) {
  if (call.Watching()) return call.Processor.DisableWatch();
  const AnsiString names = call.TextParam(0);
  std::vector<plat::TField*> fields;
  data.GetFieldList(fields, names);
  if (fields.empty()) return call.Processor.SetBoolRes(false);
  plat::TVariant values;
  if (fields.size() == 1) {
    values = LocateValue(call, 1, *fields[0]);
  } else {
    const auto count = static_cast<Integer>(fields.size());
    values = plat::VarArrayCreate({0, count - 1}, plat::varVariant);
    for (Integer i = 0; i < count; ++i) plat::VarArrayPut(values, LocateValue(call, i + 1, *fields[static_cast<size_t>(i)]), {i});
  }
  call.Processor.SetBoolRes(data.Locate(names, values, {}));
}

void ShowData(TBuiltinCall& call, plat::TDataSet& data) {
  if (call.Watching()) return call.Processor.DisableWatch();
  auto* info = static_cast<plat::TList*>(CheckedParam(call, 2, &IsNumberListObject));
  const auto kind = static_cast<Integer>(call.IntParam(1));
  call.Processor.SetIntResult(call.Context ? call.Context->ShowDataSet(&data, call.TextParam(0), info, kind) : 0);
}

// ---- the members

void DriveCursor(TBuiltinCall& call, plat::TDataSet& data) {
  switch (call.Index) {
    case dmOpen: data.Open(); break;
    case dmClose: data.Close(); break;
    case dmFirst:
      if (data.Active()) data.First();
      break;
    case dmNext: data.Next(); break;
    case dmPrior: data.Prior(); break;
    case dmLast:
      if (data.Active()) data.Last();
      break;
    case dmInsert: data.Insert(); break;
    case dmAppend: data.Append(); break;
    case dmEdit: data.Edit(); break;
    case dmPost: data.Post(); break;
    case dmCancel: data.Cancel(); break;
    case dmDelete: data.Delete(); break;
    case dmRefresh: data.Refresh(); break;
    default: break;
  }
}

void GetDataMember(TBuiltinCall& call, plat::TDataSet& data) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case dmField: return ReturnLent(call, ablrunner::FindFieldByText(&data, p.GetStrParam(0), true));
    case dmFields: return ReturnLent(call, data.Fields()->Fields(call.PositionParam(0)));
    case dmFindField: return ReturnLent(call, ablrunner::FindFieldByText(&data, p.GetStrParam(0), false));
    case dmFieldByTag: return ReturnLent(call, FieldOfTag(data, call.IntParam(0)));
    case dmFieldCount: return p.SetIntResult(data.FieldCount());
    case dmBof: return p.SetBoolRes(data.Bof());
    case dmEof: return p.SetBoolRes(data.Eof());
    case dmFilter: return call.SetTextResult(DataFilter(data));
    case dmAddString:
    case dmAddInteger:
    case dmAddFloat:
    case dmAddBoolean:
    case dmAddBinary: return AddDataField(call, data);
    case dmAssignFields: return AssignDataFields(call, data);
    case dmRecordCount: return p.SetIntResult(data.Active() ? data.RecordCount() : 0);
    case dmLocate: return LocateValues(call, data);
    // No data object of the system translates characters.
    case dmAnsiToNative:
    case dmNativeToAnsi: return call.SetTextResult(call.TextParam(0));
    case dmShow: return ShowData(call, data);
    case dmActive: return p.SetBoolRes(data.Active());
    default: return DriveCursor(call, data);
  }
}

// The value of the field the script assigns, copied into target.
void AssignFieldValue(TBuiltinCall& call, plat::TField& target) {
  const Pointer assigned = call.Processor.PtrResult();
  if (!assigned) return;
  const auto& source = *static_cast<plat::TField*>(CheckedObject(call, assigned, &IsFieldOfData));
  if (source.IsNull()) target.Clear();
  else target.SetValue(source.Value());
}

bool IsDataMember(Integer index) { return index >= dmOpen && index <= dmRefresh; }

bool FindSQLProvider(const TBuiltinCall& call, TComPtr<ISQLObjectProvider>& provider) {
  return call.Context && call.Context->CheckInterface(provider) && provider;
}

}  // namespace

bool DataGlobalsGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpOpenQuery: OpenSessionQuery(call); return true;
    case gpNewPackedData: NewPackedData(call); return true;
    default: return false;
  }
}

// Without an object only the two end marks answer (yes); everything else
// gives nothing. The hint text of a data object is not supplied.
bool DataGet(TBuiltinCall& call) {
  if (call.Index == dmDisplay) return true;
  if (!IsDataMember(call.Index)) return false;
  plat::TDataSet* data = CallDataSet(call);
  if (data) GetDataMember(call, *data);
  else if (call.Index == dmBof || call.Index == dmEof) call.Processor.SetBoolRes(true);
  else call.Processor.ClearResult();
  return true;
}

bool DataSet(TBuiltinCall& call) {
  if (!IsDataMember(call.Index)) return false;
  plat::TDataSet* data = CallDataSet(call);
  if (!data) return true;
  switch (call.Index) {
    case dmField: AssignFieldValue(call, *data->FieldByName(call.TextParam(0))); break;
    case dmFields: AssignFieldValue(call, *data->Fields()->Fields(call.PositionParam(0))); break;
    case dmFilter: SetDataFilter(*data, call.AssignedText()); break;
    case dmActive: data->SetActive(call.Processor.IntResult() != 0); break;
    default: break;  // "Обновить" and the read-only members take no value
  }
  return true;
}

// A call the provider declines (or no provider) starts from no result, so
// a member "Данные" does not serve gives nothing rather than a stale value.
bool SQLObjectGet(TBuiltinCall& call) {
  TComPtr<ISQLObjectProvider> provider;
  if (FindSQLProvider(call, provider) &&
      provider->GetResult(call.Processor.Itf(), call.Index, call.ObjType, call.ParamCount) != 0)
    return true;
  call.Processor.ClearResult();
  return false;
}

// Without a provider an assignment does nothing at all.
bool SQLObjectSet(TBuiltinCall& call) {
  TComPtr<ISQLObjectProvider> provider;
  if (!FindSQLProvider(call, provider)) return true;
  return provider->SetResult(call.Processor.Itf(), call.Index, call.ObjType, call.ParamCount) != 0;
}

bool IsDataObject(const TLiveObject& object) { return dynamic_cast<plat::TDataSet*>(object.Obj) != nullptr; }

bool IsSQLObject(const TLiveObject& object) { return object.Obj != nullptr; }

}  // namespace qrv::abl
