/*
 * Serves script reads and assignments of a data field, of its column record and of that record's
 * event slot. FieldGet and FieldSet filter the member number and pass the field the dispatcher
 * checked to GetMember or SetMember, which hand some members on to narrower helpers. Reading the
 * column member leads to the field's TCPUFieldInfo, the object ColumnGet and ColumnSet work on;
 * its events member lends the same record again for the event functions. Nothing is kept here
 * between calls: all state is in the fields and records.
 */
#include "BuiltinFields.h"

#include "BuiltinBuffers.h"
#include "BuiltinDispatch.h"
#include "DataSet.h"
#include "PrjUtils.h"
#include "StaticFields.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qrv::abl {

namespace {

using ablrunner::TABLObjectRef;
using ablrunner::TCPUFieldInfo;
using ablrunner::TCPUStaticSet;
using ablrunner::TFieldText;

// FieldGet accepts the whole range from fmHint to fmIndex, so these two must stay the first and
// last numbers. A number inside the range without a case of its own is answered as fmIndex.
enum TFieldMember : Integer {
  fmHint = 1170,
  fmAsString = 1171,
  fmAsInteger = 1172,
  fmAsFloat = 1173,
  fmAsFlag = 1174,
  fmDataSet = 1175,
  fmIsNull = 1176,
  fmClear = 1177,
  fmAssign = 1178,
  fmName = 1179,
  fmType = 1180,
  fmSize = 1181,
  fmLoadBuffer = 1182,
  fmSaveBuffer = 1183,
  fmTag = 1184,
  fmLabel = 1185,
  fmWidth = 1186,
  fmVisible = 1187,
  fmText = 1188,
  fmInfo = 1189,
  fmModule = 1190,
  fmAlignment = FieldAlignmentMember,
  fmObjType = 1192,
  fmNameFlag = 1193,
  fmParam = 1194,
  fmFixed = 1195,
  fmModified = 1196,
  fmCalculated = 1197,
  fmColumn = 1198,
  fmAsObject = 1199,
  fmPrecision = 1200,
  fmIndex = 1201,
};

// These numbers overlap the field's: 1172 is fmAsInteger on a field and cmEditStyle on a column.
// The object type of the call decides which functions see it.
enum TColumnMember : Integer {
  cmEditStyle = 1172,
  cmEvents = 1173,
  cmFormat = 1174,
  cmColor = 1175,
  cmStyle = 1176,
  cmOptions = 1177,
};
constexpr Integer emEditing = 1167;

// The object type of quantities, which their fields report as theirs.
constexpr Integer QuantityObjType = 17;

bool IsFieldOwnerObject(const TLiveObject& object) { return dynamic_cast<plat::TDataSet*>(object.Obj) != nullptr; }

// Hands an object the script may already own back as it is; anything else
// is lent.
void ReturnKnown(TBuiltinCall& call, plat::TObject* obj) {
  if (obj && call.Processor.Objects().Contains(obj)) call.Processor.SetPtrResult(obj);
  else ReturnLent(call, obj);
}

// ---- values

bool IsFloat(const plat::TField& field) { return dynamic_cast<const plat::TFloatField*>(&field) != nullptr; }

bool IsLargeInt(const plat::TField& field) { return field.DataType() == plat::ftLargeint; }

// The nearest whole number of an amount; one past 64 bits has none.
Int64 RoundedInteger(const plat::TField& field) {
  const double value = field.AsFloat();
  // The bound lies just under 2^63, about 9.223e18, so llround cannot overflow. Infinities and NaN
  // raise the same error.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
    throw EWorkFlowError("Значение поля \"" + field.FieldName() + "\" не помещается в целое");
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
  return std::llround(value);
}

// Every field gives its whole 64 bits: an amount or a text past 2^31 is
// never cut to its low half. A text that is no number reads 0, as before.
Int64 IntegerOf(const plat::TField& field) {
  // Text is parsed, not rounded, so it must be told apart before the numeric kinds.
  if (dynamic_cast<const TAnsiStringField*>(&field)) return AnsiStrToInt64Def(field.AsString(), 0);
  if (IsFloat(field) || field.DataType() == plat::ftBCD) return RoundedInteger(field);
  return field.AsLargeInt();
}

// A 32-bit integer field keeps the low 32 bits; amounts and texts take the
// whole value.
void SetIntegerOf(plat::TField& field, Int64 value) {
  if (dynamic_cast<TAnsiStringField*>(&field)) field.SetAsString(IntToAnsiStr(value));
  else if (IsLargeInt(field) || IsFloat(field)) field.SetAsLargeInt(value);
  else field.SetAsInteger(static_cast<Integer>(value));
}

AnsiString StringOf(TBuiltinCall& call, plat::TField& field) {
  // Only object fields look at the argument; a call without one asks for the text with -1.
  if (auto* ref = dynamic_cast<TABLObjectRef*>(&field))
    return ref->GetObjectText(call.ParamCount > 0 ? static_cast<Integer>(call.IntParam(0)) : -1, 0);
  return field.AsString();
}

// The object description of an object field, nil for other fields.
bool ObjectInfo(plat::TField& field, TParamObjectInfo& info) {
  auto* ref = dynamic_cast<TABLObjectRef*>(&field);
  // The description is filled only when the result is true, so callers test the result before they
  // read info.
  if (ref) ref->CheckParamObjectInfo(info);
  return ref != nullptr;
}

void GetObjType(TBuiltinCall& call, plat::TField& field) {
  TParamObjectInfo info;
  // Money and quantity fields have fixed answers and are tested before the object description is
  // asked for. A field of no listed kind clears the result.
  if (dynamic_cast<ablrunner::TMoneyField*>(&field)) call.Processor.SetIntResult(0);
  else if (dynamic_cast<ablrunner::TQuantityField*>(&field)) call.Processor.SetIntResult(QuantityObjType);
  else if (ObjectInfo(field, info)) call.Processor.SetIntResult(info.DataType);
  else call.Processor.ClearResult();
}

void GetModule(TBuiltinCall& call, plat::TField& field) {
  TParamObjectInfo info;
  call.SetTextResult(ObjectInfo(field, info) ? info.Ident : AnsiString());
}

// ---- fields and buffers

// Native forms that are bytes of the value itself; anything else (cursors,
// references, interfaces, variants) holds addresses a script must not plant.
bool IsPlainData(plat::TFieldType type) {
  // The list names what is allowed, so a kind added later is refused until someone enters it here.
  switch (type) {
    case plat::ftString: case plat::ftSmallint: case plat::ftInteger: case plat::ftWord: case plat::ftBoolean:
    case plat::ftFloat: case plat::ftCurrency: case plat::ftBCD: case plat::ftDate: case plat::ftTime:
    case plat::ftDateTime: case plat::ftBytes: case plat::ftVarBytes: case plat::ftAutoInc: case plat::ftFixedChar:
    case plat::ftWideString: case plat::ftLargeint: case plat::ftGuid: case plat::ftTimeStamp:
      return true;
    default: return false;
  }
}

// The refusal is the end of the message, put after the quoted field name.
void CheckPlainData(const plat::TField& field, const char* refusal) {
  if (!IsPlainData(field.DataType())) throw EWorkFlowError("Поле \"" + field.FieldName() + "\" " + refusal);
}

// Text fields keep their terminator whatever the buffer held there, so no
// reader of the record runs past the field.
void EndText(plat::TFieldType type, std::string& data) {
  // Wide text ends in two zero bytes, other text in one. A 10-byte ftString value thus keeps at
  // most 9 bytes of text; data shorter than its terminator is left alone.
  const size_t width = type == plat::ftWideString ? 2 : 1;
  const bool text = type == plat::ftString || type == plat::ftFixedChar || type == plat::ftGuid || width == 2;
  if (text && data.size() >= width) std::fill(data.end() - static_cast<std::ptrdiff_t>(width), data.end(), '\0');
}

plat::TOwned<plat::TStream> BlobStream(plat::TField& field, plat::TBlobStreamMode mode) {
  plat::TDataSet* dataSet = field.DataSet();
  if (!dataSet) throw EWorkFlowError("Поле \"" + field.FieldName() + "\" не принадлежит данным");
  // The caller owns the stream, which is freed when the caller's TOwned goes out of scope.
  return plat::TOwned<plat::TStream>(dataSet->CreateBlobStream(&field, mode));
}

void LoadField(plat::TField& field, plat::TStream& buffer) {
  // A blob is copied from stream to stream; the plain-data check and the fixed size below concern
  // only fields kept in the record.
  if (field.IsBlob()) {
    const plat::TOwned<plat::TStream> blob = BlobStream(field, plat::bmWrite);
    blob->CopyFrom(&buffer, 0);
    return;
  }
  CheckPlainData(field, "нельзя загрузить из буфера");
  // The bytes pass through a local copy, so EndText changes neither the script's buffer nor a
  // field already set: the field receives the finished value in one step.
  std::string data(static_cast<size_t>(field.DataSize()), '\0');
  buffer.ReadBuffer(data.data(), field.DataSize());
  EndText(field.DataType(), data);
  field.SetData(data.data());
}

void SaveField(plat::TField& field, plat::TStream& buffer) {
  if (field.IsBlob()) {
    const plat::TOwned<plat::TStream> blob = BlobStream(field, plat::bmRead);
    buffer.CopyFrom(blob.get(), 0);
    return;
  }
  CheckPlainData(field, "нельзя сохранить в буфер");
  // A null field writes its place as zeros.
  std::string data(static_cast<size_t>(field.DataSize()), '\0');
  field.GetData(data.data());
  // DataSize bytes are written whether or not the field is null, the same count LoadField reads,
  // so values saved in a row can be loaded back in the same order.
  buffer.WriteBuffer(data.data(), field.DataSize());
}

void ExchangeBuffer(TBuiltinCall& call, plat::TField& field) {
  // Loading changes the field and saving changes the buffer, so evaluating a watch must do
  // neither.
  if (call.Watching()) return;
  // The static_cast rests on IsBufferObject having accepted the object. A null argument makes the
  // call do nothing.
  auto* buffer = static_cast<plat::TStream*>(CheckedParam(call, 0, &IsBufferObject));
  if (!buffer) return;
  if (call.Index == fmLoadBuffer) LoadField(field, *buffer);
  else SaveField(field, *buffer);
}

void AssignFrom(TBuiltinCall& call, plat::TField& field) {
  if (call.Watching()) return;
  auto* source = static_cast<plat::TField*>(CheckedParam(call, 0, &IsFieldObject));
  // The value travels as a variant, so the two fields need not be of the same class. Without a
  // source the field keeps its value.
  if (source) field.SetAsVariant(source->AsVariant());
}

// ---- columns

// The format with its first "%" replaced by the field's text; the format
// alone without "%", the text alone without a format; empty for a null field.
AnsiString FormattedFieldText(plat::TField& field, const AnsiString& format) {
  if (field.IsNull()) return AnsiString();
  const AnsiString value = field.AsString();
  if (format.empty()) return value;
  // With the text 5, the format "% kg" gives "5 kg" and "%%" gives "5%": only the first mark is
  // replaced.
  const size_t mark = format.find('%');
  if (mark == AnsiString::npos) return format;
  AnsiString text = format;
  text.replace(mark, 1, value);
  return text;
}

// Installed as the field's OnGetText by SetFormat. It looks the record up by field name on each
// call, so a changed format shows without installing it again.
void ShowFormatted(plat::TField* field, AnsiString& text, bool displayText) {
  auto* set = dynamic_cast<TCPUStaticSet*>(field->DataSet());
  TCPUFieldInfo* info = nullptr;
  // The false asks only for an existing record, so showing a field never makes one. Text that is
  // not for display stays the bare value, without the format.
  if (displayText && set && set->CheckFieldInfo(field->FieldName(), info, false)) text = FormattedFieldText(*field, info->Format);
  else text = field->IsNull() ? AnsiString() : field->AsString();
}

void SetFormat(TCPUFieldInfo& info, const AnsiString& format) {
  info.Format = format;
  // The format is stored even when no field is attached; GetColumn applies it once there is one.
  if (!info.Field) return;
  // Without the handler the field goes back to its own display text.
  if (format.empty()) info.Field->OnGetText = nullptr;
  else info.Field->OnGetText = &ShowFormatted;
}

// The column record of a field of a script's table; made unless check. A
// record kept from an earlier field of that name shows its format in the
// new field's text.
void GetColumn(TBuiltinCall& call, plat::TField& field) {
  auto* set = dynamic_cast<TCPUStaticSet*>(field.DataSet());
  TCPUFieldInfo* info = nullptr;
  // A non-zero argument only looks for the record. A field outside a script's table, or with no
  // data set at all, gives the same cleared result as a record not found.
  if (!set || !set->CheckFieldInfo(field.FieldName(), info, call.IntParam(0) == 0)) return call.Processor.ClearResult();
  if (!info->Field) {
    info->SetField(&field);
    // The record gets its own format back, which changes no text: the call is made to install
    // OnGetText, and that needs the field set on the line before.
    SetFormat(*info, info->Format);
  }
  ReturnLent(call, info);
}

// ---- members

void GetAppearance(TBuiltinCall& call, plat::TField& field) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case fmTag: p.SetIntResult(field.Tag()); break;
    case fmLabel: call.SetTextResult(field.DisplayLabel()); break;
    case fmWidth: p.SetIntResult(field.DisplayWidth()); break;
    case fmVisible: p.SetBoolRes(field.Visible()); break;
    case fmText: call.SetTextResult(field.DisplayText()); break;
    case fmInfo: call.SetTextResult(ablrunner::GetFieldText(&field, TFieldText::Info)); break;
    case fmModule: GetModule(call, field); break;
    case fmAlignment: p.SetIntResult(ablrunner::GetFieldAlignment(&field)); break;
    case fmObjType: GetObjType(call, field); break;
    case fmNameFlag: {
      auto* ref = dynamic_cast<TABLObjectRef*>(&field);
      if (ref) p.SetIntResult(ref->ObjNameFlag());
      else p.ClearResult();
      break;
    }
    case fmParam: call.SetTextResult(ablrunner::GetFieldParameter(&field, call.TextParam(0))); break;
    case fmFixed: p.SetBoolRes(ablrunner::GetFieldFixed(&field)); break;
    case fmModified: p.SetBoolRes(FieldModified(&field)); break;
    case fmCalculated: p.SetBoolRes(field.Calculated()); break;
    case fmColumn: GetColumn(call, field); break;
    // The stored number becomes the object value as it is, with no registry lookup here; the
    // dispatcher looks it up when a member of a checked type is called on it.
    case fmAsObject: p.SetPtrResult(reinterpret_cast<Pointer>(static_cast<NativeInt>(IntegerOf(field)))); break;
    // Other kinds of field report a precision of 0, and assigning one to them does nothing.
    case fmPrecision: p.SetIntResult(IsFloat(field) ? ablrunner::GetFieldPrecision(&field) : 0); break;
    // Only fmIndex is left for this branch, so a new member needs a case above it.
    default: p.SetIntResult(field.Index()); break;
  }
}

void GetMember(TBuiltinCall& call, plat::TField& field) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    // Gives the field name, just as fmName does, but only fmName can be assigned.
    case fmHint: call.SetTextResult(field.FieldName()); break;
    case fmAsString: call.SetTextResult(StringOf(call, field)); break;
    case fmAsInteger: p.SetIntResult(IntegerOf(field)); break;
    case fmAsFloat: p.SetFltResult(field.AsFloat()); break;
    case fmAsFlag: p.SetBoolRes(ablrunner::GetFieldAsBoolean(&field)); break;
    case fmDataSet: ReturnKnown(call, field.DataSet()); break;
    case fmIsNull: p.SetBoolRes(field.IsNull()); break;
    case fmClear:
      // A read that acts on the field, like fmAssign and the buffer members; the watch test keeps
      // a debugger from emptying the field by looking at it.
      if (!call.Watching()) field.Clear();
      break;
    case fmAssign: AssignFrom(call, field); break;
    case fmName: call.SetTextResult(field.FieldName()); break;
    case fmType: p.SetIntResult(field.DataType()); break;
    case fmSize: p.SetIntResult(field.Size()); break;
    case fmLoadBuffer: case fmSaveBuffer: ExchangeBuffer(call, field); break;
    default: GetAppearance(call, field); break;
  }
}

void SetObjectMember(TBuiltinCall& call, plat::TField& field) {
  auto* ref = dynamic_cast<TABLObjectRef*>(&field);
  // On a field that refers to no object the assignment is dropped without an error.
  if (!ref) return;
  switch (call.Index) {
    case fmModule: ref->SetIdentifier(call.AssignedText()); break;
    case fmObjType: ref->SetParamObjType(static_cast<Integer>(call.Processor.IntResult())); break;
    // SetMember sends three members here, so this branch is fmNameFlag.
    default: ref->SetObjNameFlag(static_cast<Integer>(call.Processor.IntResult())); break;
  }
}

void SetDataSetOf(TBuiltinCall& call, plat::TField& field) {
  const Pointer target = call.Processor.PtrResult();
  // Assigning no object detaches the field from its data set. Anything else must be a live data
  // set, or it is a script error.
  field.SetDataSet(target ? static_cast<plat::TDataSet*>(CheckedObject(call, target, &IsFieldOwnerObject)) : nullptr);
}

// An open data object has laid out its records by its fields' kinds and
// sizes: a change there would make the next read or write miss the record.
void CheckLayoutFree(plat::TField& field) {
  const plat::TDataSet* dataSet = field.DataSet();
  // A field without a data set, or in a closed one, may be changed freely.
  if (dataSet && dataSet->Active())
    throw EWorkFlowError("Поле \"" + field.FieldName() + "\" нельзя изменить у открытых данных");
}

void SetKind(plat::TField& field, bool calculated) {
  const plat::TFieldKind kind = calculated ? plat::fkCalculated : plat::fkData;
  // Tested before the layout, so assigning the kind a field already has is no error even on open
  // data. SetSizeOf makes no such exception for an unchanged size.
  if (kind == field.FieldKind()) return;
  CheckLayoutFree(field);
  field.SetFieldKind(kind);
}

// Packed data keeps a field's size in 16 bits.
constexpr Int64 MaxFieldSize = 0xFFFF;

void SetSizeOf(plat::TField& field, Int64 value) {
  // 65535 passes, while 65536 and -1 are refused. As the range is tested first, the cast below
  // loses nothing.
  if (value < 0 || value > MaxFieldSize) throw EWorkFlowError("Недопустимый размер поля: " + std::to_string(value));
  CheckLayoutFree(field);
  field.SetSize(static_cast<Integer>(value));
}

void SetMember(TBuiltinCall& call, plat::TField& field) {
  TProcessor& p = call.Processor;
  // An assignment brings its value in the result registers. This is the integer one; text and
  // floating-point members read their own instead.
  const Int64 value = p.IntResult();
  switch (call.Index) {
    case fmAsString: field.SetAsString(call.AssignedText()); break;
    case fmAsInteger: case fmAsObject: SetIntegerOf(field, value); break;
    // A non-zero argument adds to the field: with 10 stored and 2.5 assigned it becomes 12.5,
    // otherwise 2.5.
    case fmAsFloat: field.SetAsFloat(call.IntParam(0) != 0 ? field.AsFloat() + p.FltResult() : p.FltResult()); break;
    case fmAsFlag: ablrunner::SetFieldAsBoolean(&field, value != 0); break;
    case fmDataSet: SetDataSetOf(call, field); break;
    case fmName: field.SetFieldName(call.AssignedText()); break;
    case fmSize: SetSizeOf(field, value); break;
    case fmTag: field.SetTag(static_cast<NativeInt>(value)); break;
    case fmLabel: field.SetDisplayLabel(call.AssignedText()); break;
    case fmWidth: field.SetDisplayWidth(static_cast<Integer>(value)); break;
    case fmVisible: field.SetVisible(value != 0); break;
    case fmText: field.SetText(call.AssignedText()); break;
    case fmInfo: ablrunner::SetFieldText(&field, TFieldText::Info, call.AssignedText()); break;
    case fmAlignment: ablrunner::SetFieldAlignment(&field, static_cast<Integer>(value)); break;
    case fmModule: case fmObjType: case fmNameFlag: SetObjectMember(call, field); break;
    case fmParam: ablrunner::SetFieldParameter(&field, call.TextParam(0), call.AssignedText()); break;
    case fmFixed: ablrunner::SetFieldFixed(&field, value != 0); break;
    case fmModified: SetFieldModified(&field, value != 0); break;
    case fmCalculated: SetKind(field, value != 0); break;
    default:
      // Only fmPrecision gets this far, because FieldSet lets through no other number that lacks a
      // case above.
      if (IsFloat(field)) ablrunner::SetFieldPrecision(&field, static_cast<Integer>(value));
      break;
  }
}

// Must stay in step with the cases of SetMember: a number accepted here without a case there would
// be taken as a precision. The members left out, such as fmIsNull, fmType and fmIndex, can only be
// read.
bool IsFieldSetMember(Integer index) {
  switch (index) {
    case fmAsString: case fmAsInteger: case fmAsFloat: case fmAsFlag: case fmDataSet: case fmName: case fmSize:
    case fmTag: case fmLabel: case fmWidth: case fmVisible: case fmText: case fmInfo: case fmModule:
    case fmAlignment: case fmObjType: case fmNameFlag: case fmParam: case fmFixed: case fmModified:
    case fmCalculated: case fmAsObject: case fmPrecision:
      return true;
    default: return false;
  }
}

}  // namespace

bool FieldGet(TBuiltinCall& call) {
  // False lets the dispatcher try the next type in the chain with a number that is not a field's.
  if (call.Index < fmHint || call.Index > fmIndex) return false;
  auto* field = call.As<plat::TField>();
  if (field) GetMember(call, *field);
  else if (call.Index == fmIsNull) call.Processor.SetBoolRes(true);
  else call.Processor.ClearResult();
  return true;
}

bool FieldSet(TBuiltinCall& call) {
  if (!IsFieldSetMember(call.Index)) return false;
  // Without a field the assignment does nothing, yet it still counts as served.
  if (auto* field = call.As<plat::TField>()) SetMember(call, *field);
  return true;
}

bool IsFieldObject(const TLiveObject& object) { return dynamic_cast<plat::TField*>(object.Obj) != nullptr; }

bool ColumnGet(TBuiltinCall& call) {
  if (call.Index < cmEditStyle || call.Index > cmOptions) return false;
  auto* info = call.As<TCPUFieldInfo>();
  TProcessor& p = call.Processor;
  if (!info) {
    p.ClearResult();
    return true;
  }
  switch (call.Index) {
    case cmEditStyle: p.SetIntResult(info->EditStyle); break;
    // The event slot is the column record itself, lent again. Its member 1167 lies outside the
    // range tested above, so FieldEventsGet has to answer it.
    case cmEvents: ReturnLent(call, info); break;
    case cmFormat: call.SetTextResult(info->Format); break;
    case cmColor: p.SetIntResult(info->FontColor); break;
    case cmStyle: p.SetIntResult(info->FontStyle); break;
    default: p.SetIntResult(info->Options); break;
  }
  return true;
}

bool ColumnSet(TBuiltinCall& call) {
  // The event slot can be read but not replaced, so its number is passed on like a foreign one.
  if (call.Index < cmEditStyle || call.Index > cmOptions || call.Index == cmEvents) return false;
  auto* info = call.As<TCPUFieldInfo>();
  if (!info) return true;
  const auto value = static_cast<Integer>(call.Processor.IntResult());
  switch (call.Index) {
    case cmEditStyle: info->EditStyle = value; break;
    // Goes through SetFormat and not straight to the field of the record, so that the attached
    // field's OnGetText is installed or removed along with the format.
    case cmFormat: SetFormat(*info, call.AssignedText()); break;
    case cmColor: info->FontColor = value; break;
    case cmStyle: info->FontStyle = value; break;
    default: info->Options = value; break;
  }
  return true;
}

// Other member numbers of the event slot do nothing.
bool FieldEventsGet(TBuiltinCall& call) {
  auto* info = call.As<TCPUFieldInfo>();
  // Without a record this member clears the result. Other numbers leave the result as it was and
  // still end the chain.
  if (call.Index == emEditing && info) call.Processor.SetIntResult(info->Events[0]);
  else if (call.Index == emEditing) call.Processor.ClearResult();
  return true;
}

bool FieldEventsSet(TBuiltinCall& call) {
  auto* info = call.As<TCPUFieldInfo>();
  // The handler is kept as a plain number in the first event entry, which is where FieldEventsGet
  // reads it.
  if (call.Index == emEditing && info) info->Events[0] = static_cast<Integer>(call.Processor.IntResult());
  return true;
}

// Accepts a column and its event slot alike, since both are the same record.
bool IsColumnObject(const TLiveObject& object) { return dynamic_cast<TCPUFieldInfo*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
