#include "CompPrj.h"

#include "CfgRegistry.h"
#include "FieldKinds.h"
#include "ParamValue.h"
#include "PrjUtils.h"
#include "PrjStreams.h"
#include "StrUtils.h"
#include "XMLRequest.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace qrv {

namespace {

// A history field keeps dated values; its property takes the date.
bool KeepsHistory(TDataField* field) { return field->ConstraintErrorMessage() == "h"; }

TDataField* FieldOfProperty(TDataManager* dataMan, Integer index, Integer base) {
  if (!dataMan) return nullptr;
  Integer fieldIndex = index - base - DataSetPropertyBase;
  if (fieldIndex < 0 || fieldIndex >= dataMan->FieldCount()) return nullptr;
  return dataMan->GetField(fieldIndex);
}

void ReadFieldValue(IProcessor* processor, TDataField* field, void* buffer) {
  switch (DataFieldScriptType(field)) {
    case stInteger: processor->SetIntResult(field->GetAsInteger(buffer)); break;
    case stFloat: processor->SetFltResult(field->GetAsFloat(buffer)); break;
    case stString: processor->GetStrResult()->Assign(field->GetAsAnsiStr(buffer)); break;
    default: processor->SetPtrResult(field->GetAsPointer(buffer)); break;
  }
}

void WriteFieldValue(IProcessor* processor, TDataField* field, void* buffer) {
  switch (DataFieldScriptType(field)) {
    case stInteger: field->SetAsInteger(buffer, static_cast<Integer>(processor->GetIntResult())); break;
    case stFloat: field->SetAsFloat(buffer, processor->GetFltResult()); break;
    case stString: field->SetAsAnsiStr(buffer, processor->GetStrResult()->AsAnsiString()); break;
    default: field->SetAsPointer(buffer, processor->GetPtrResult()); break;
  }
}

// Every request has its end, also when an exception passes.
template <class Begin, class End>
struct TLockScope {
  TLockScope(Begin begin, End end) : FEnd(end) { begin(); }
  ~TLockScope() { FEnd(); }
  End FEnd;
};

Cardinal LowHalf(Int64 value) { return static_cast<Cardinal>(static_cast<plat::UInt64>(value) & 0xFFFFFFFFu); }
Integer HighHalf(Int64 value) { return static_cast<Integer>(static_cast<plat::UInt64>(value) >> 32); }

AnsiString GridStateName(Integer sectionID, Integer objType) {
  return "Стр" + std::to_string(sectionID) + "-Тип" + std::to_string(objType);
}

constexpr const char* GridStatePath = "Таблицы";

TComPtr<IProjectManager> SessionProject(IClientSession* session) {
  return session ? session->GetSessionProject() : TComPtr<IProjectManager>();
}

}  // namespace

Integer DataFieldScriptType(TDataField* field) {
  if (field->Tag() != 0) return static_cast<Integer>(field->Tag());
  if (dynamic_cast<TIntegerRateField*>(field)) return stFloat;
  switch (field->FieldType()) {
    case plat::ftSmallint:
    case plat::ftInteger:
    case plat::ftWord:
    case plat::ftBoolean:
    case plat::ftAutoInc: return stInteger;
    case plat::ftFloat:
    case plat::ftCurrency:
    case plat::ftDate:
    case plat::ftTime:
    case plat::ftDateTime: return stFloat;
    default: return stString;
  }
}

void DataSetMapType(const TMapTypeProc& mapType, const TMapIdentProc& mapIdent, const TParamsProc& params,
                    TDataManager* dataMan, Integer base, const AnsiString& typeName) {
  mapType(typeName, base, -1);
  if (!dataMan) return;
  for (Integer i = 0; i < dataMan->FieldCount(); ++i) {
    TDataField* field = dataMan->GetField(i);
    if (field->DisplayLabel().empty() || field->DisplayLabel() == field->FieldName()) continue;
    TAnsiStrings* list = KeepsHistory(field) ? params({HistoryDateParam}) : nullptr;
    mapIdent(field->DisplayLabel(), base + i + DataSetPropertyBase, DataFieldScriptType(field), !field->Hidden(),
             list, nullptr);
  }
}

TDataField* GetDataManResultField(TDataManager* dataMan, Integer index, Integer base) {
  return FieldOfProperty(dataMan, index, base);
}

bool DataSetGetResult(IProcessor* processor, Integer index, Integer base, TDataManager* dataMan, void* buffer) {
  TDataField* field = buffer ? FieldOfProperty(dataMan, index, base) : nullptr;
  if (!field) {
    processor->ClearResult();
    return false;
  }
  TLockScope lock([dataMan] { dataMan->BeginRead(); }, [dataMan] { dataMan->EndRead(); });
  ReadFieldValue(processor, field, buffer);
  return true;
}

bool DataSetSetResult(IProcessor* processor, Integer index, Integer base, TDataManager* dataMan, void* buffer) {
  TDataField* field = buffer ? FieldOfProperty(dataMan, index, base) : nullptr;
  if (!field) return false;
  TLockScope lock([dataMan] { dataMan->BeginWrite(); }, [dataMan] { dataMan->EndWrite(); });
  WriteFieldValue(processor, field, buffer);
  dataMan->UpdateRecord(buffer, -1, nullptr);
  return true;
}

bool DataManGetResult(IProcessor* processor, TDataField* field, void* buffer) {
  if (!field || !buffer) {
    processor->ClearResult();
    return false;
  }
  ReadFieldValue(processor, field, buffer);
  return true;
}

bool DataManSetResult(IProcessor* processor, TDataField* field, void* buffer) {
  if (!field || !buffer) return false;
  WriteFieldValue(processor, field, buffer);
  return true;
}

// ---- toolbox ------------------------------------------------------------------------

Integer DataTypeFromEditStyle(Integer editStyle) {
  TParamEditStyles styles = IntToEditStyles(editStyle);
  if (styles.Contains(TParamEditStyle::pesCheckBox)) return 13;
  if (styles.Contains(TParamEditStyle::pesCheckList)) return 16;
  if (styles.Contains(TParamEditStyle::pesPickList)) return 15;
  if (styles.Contains(TParamEditStyle::pesUpDown)) return 5;
  return 10;
}

Int64 RangeToComp(Integer lo, Integer hi) {
  return static_cast<Int64>((static_cast<plat::UInt64>(static_cast<Cardinal>(hi)) << 32) | static_cast<Cardinal>(lo));
}

Int64 DoubleRangeToComp(double value) {
  if (std::isfinite(value) && std::fabs(value) <= 2147483647.0 && std::nearbyint(value) == value)
    return RangeToComp(static_cast<Integer>(value), 0);
  Int64 bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void CheckCompRange(Int64 value, Integer& lo, Integer& hi, bool same) {
  lo = static_cast<Integer>(LowHalf(value));
  hi = HighHalf(value);
  if (hi == 0) hi = same ? lo : 0;
}

AnsiString CreateGUIDIdent() {
  TGUID guid{};
  return plat::SUCCEEDED(plat::CreateGUID(guid)) ? GUIDToAnsiStr(guid) : AnsiString();
}

Integer ClientMessageDlg(TSessionContext* context, const AnsiString& message, Integer dlgType, Integer buttons) {
  std::unique_ptr<TXMLRequest, void (*)(TXMLRequest*)> request(TXMLRequest::CreateWithParams("Client", "MessageBox", ""),
                                                               [](TXMLRequest* r) { plat::Free(r); });
  request->Set_Param("Message", message.empty() ? AnsiString("Сообщение") : message);
  request->Set_IntPrm("DlgType", dlgType);
  request->Set_IntPrm("Buttons", buttons == 0 ? 1 : buttons);
  TXMLNodes* reply = request->HandleClientRequest(context ? context->Session() : nullptr);
  return reply ? AnsiStrToIntDef(reply->GetValue("Result"), 1) : 1;
}

void WriteFieldToStream(plat::TStream* stream, const AnsiString& name, Byte fieldType, Integer size) {
  if (!stream) throw plat::EStreamError("Поток не задан");
  WriteStringToStream(stream, name);
  stream->WriteBuffer(&fieldType, 1);
  WriteIntegerToStream(stream, size);
  WriteIntegerToStream(stream, 0);
}

void WriteIndexToStream(plat::TStream* stream, const AnsiString& name, const AnsiString& fields) {
  WriteStringToStream(stream, name);
  WriteStringToStream(stream, fields);
  WriteIntegerToStream(stream, 0);
}

Int64 GetDoubleIntMask(Integer bit) {
  if (bit >= 0 && bit <= 31) return static_cast<Int64>(1ull << bit);
  if (bit >= 32 && bit <= 63) return static_cast<Int64>((1ull << ((bit - 31) % 32)) << 32);
  return 0;
}

AnsiString LoadClientGridState(IClientSession* session, Integer sectionID, Integer objType) {
  TRegistryHelper helper(SessionProject(session).Get());
  if (!helper.OpenUserPath(session, GridStatePath)) return AnsiString();
  return helper.ReadString(GridStateName(sectionID, objType));
}

void SaveClientGridState(IClientSession* session, Integer sectionID, Integer objType, const AnsiString& state) {
  TRegistryHelper helper(SessionProject(session).Get());
  if (helper.OpenUserPath(session, GridStatePath)) helper.WriteString(GridStateName(sectionID, objType), state);
}

bool CanDeleteObject(IProjectManager*, Integer, Int64) { return true; }

void LoadXMLNodeFromStream(TXMLNodes* nodes, plat::IStream* stream) {
  if (!nodes || !stream) return;
  TAxStream source(stream);
  source.SetPosition(0);
  nodes->LoadRawStream(&source);
}

namespace {

TComPtr<plat::IStream> NodeData(IXMLNodes* node, bool createIfNotExists) {
  TComPtr<plat::IStream> stream;
  if (node && !node->GetStream(stream, createIfNotExists ? -1 : 0)) stream.Reset();
  return stream;
}

}  // namespace

TXMLNodeStream::TXMLNodeStream(IXMLNodes* node, bool createIfNotExists)
    : TAxStream(NodeData(node, createIfNotExists).Get()) {}

}  // namespace qrv
