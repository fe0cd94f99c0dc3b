// How scripts reach the fields of a module's data manager, and the small
// helpers modules share: the parameter type of an edit style, two integers
// packed in 64 bits, new GUID texts, a message box on the client, the
// per-user grid state, structure records of fields and indexes, 64-bit bit
// masks and node trees read from COM streams.
//
// Scripts see a labelled field (label unlike its name) as a property of
// the module's script type, numbered Base + field index + 1000.
// Reading a property takes the data manager's read lock, assigning one the
// write lock and stores the record.
#pragma once
#include "ComStream.h"
#include "DataMan.h"
#include "IMDTools.h"
#include "ScriptNames.h"
#include "SrvUtils.h"

namespace qrv {

// Offset of the first field's property number from the type's Base.
constexpr Integer DataSetPropertyBase = 1000;
// The type code of a date parameter of a history field's property.
constexpr Integer HistoryDateParam = 2400;

// The script kind of a field: its Tag when set, else 1 integer, 2 float or
// 3 text by the kind and type of the field.
Integer DataFieldScriptType(TDataField* field);

void DataSetMapType(const TMapTypeProc& mapType, const TMapIdentProc& mapIdent, const TParamsProc& params,
                    TDataManager* dataMan, Integer base, const AnsiString& typeName);
// The field of property number index; nil without one.
TDataField* GetDataManResultField(TDataManager* dataMan, Integer index, Integer base);
bool DataSetGetResult(IProcessor* processor, Integer index, Integer base, TDataManager* dataMan, void* buffer);
bool DataSetSetResult(IProcessor* processor, Integer index, Integer base, TDataManager* dataMan, void* buffer);
// The same for one given field, without locks and without storing.
bool DataManGetResult(IProcessor* processor, TDataField* field, void* buffer);
bool DataManSetResult(IProcessor* processor, TDataField* field, void* buffer);

// ---- toolbox

Integer DataTypeFromEditStyle(Integer editStyle);
// lo in the low 32 bits, hi in the high 32 bits; a high part of 0 means no
// second value.
Int64 RangeToComp(Integer lo, Integer hi);
// A whole number in the 32-bit range packs as (value, 0); any other value
// keeps the bits of the double.
Int64 DoubleRangeToComp(double value);
void CheckCompRange(Int64 value, Integer& lo, Integer& hi, bool same);
// A new GUID in braces; empty when none can be made.
AnsiString CreateGUIDIdent();
constexpr Integer QrvRTLVersion() { return 268770220; }
// Shows a message box on the session's client and answers its button; 1
// when the client gives no answer.
Integer ClientMessageDlg(TSessionContext* context, const AnsiString& message, Integer dlgType, Integer buttons);
void WriteFieldToStream(plat::TStream* stream, const AnsiString& name, Byte fieldType, Integer size);
void WriteIndexToStream(plat::TStream* stream, const AnsiString& name, const AnsiString& fields);
// One bit of 64: 0..31 in the low half, 32..63 at (bit - 31) mod 32 of the
// high half; 0 for any other bit.
Int64 GetDoubleIntMask(Integer bit);
AnsiString LoadClientGridState(IClientSession* session, Integer sectionID, Integer objType);
void SaveClientGridState(IClientSession* session, Integer sectionID, Integer objType, const AnsiString& state);
// Whether a configuration refuses deletions is not settled: always true.
bool CanDeleteObject(IProjectManager* manager, Integer objType, Int64 objID);
void LoadXMLNodeFromStream(TXMLNodes* nodes, plat::IStream* stream);

// A stream over the binary data of a node (none without a node or data).
class TXMLNodeStream : public TAxStream {
 public:
  TXMLNodeStream(IXMLNodes* node, bool createIfNotExists);
};

}  // namespace qrv
