// Grid requests answered straight from a data manager, without an image:
// the module hands over the request whose binary data is a raw node tree
// (the data request tree); the command writes its answers into that tree,
// which goes back whole as the request's "Result". Beside the two command
// sets sit the helpers that move one record between a buffer and a values
// node, and the locked one-field access modules use on shared managers.
//
// Locking: the helpers and commands take the manager's own lock around each
// record they read or write (read for reading, write inside read for
// storing) and release it on every path. Commands that walk the manager's
// order without a lock (Refresh, SortRecords, GetKeys, pages by index)
// serve managers that belong to one session, whose requests come one at a
// time.
#pragma once
#include "DataMan.h"

#include <functional>
#include <vector>

namespace qrv {

// The tag of a record's values node marks which values are present, one bit
// per column; columns from this bit on share it.
inline constexpr Integer LastMaskBit = 31;

class TXMLNodes;
struct IXMLRequest;

// Called for each record GetRecords writes (Command 1), with the request
// tree, the "Record" node and the record; the module may add values.
using THandleDataManImageProc = std::function<void(TDataManager* DataMan, TSessionContext* Context,
                                                   TXMLNodes* Request, TXMLNodes* RecData, void* Buffer,
                                                   Integer Command)>;

// The frame shared by every raw-tree grid request: false (no result) when
// the request carries no binary data or command answers false; else the
// answered tree is stored as the raw data of the request's "Result".
using TRawTreeCommand = std::function<bool(TXMLNodes* Tree)>;
bool HandleRawTreeRequest(IXMLRequest* request, const TRawTreeCommand& command);

// The data-manager command set; false for an unknown command.
bool HandleDataManRequest(TDataManager* dataMan, IXMLRequest* request, TSessionContext* context,
                          const THandleDataManImageProc& onRecord = nullptr);
// The keyed set (fields, keys, records by key); true for any command.
bool HandleRecordKeyRequest(TDataManager* dataMan, IXMLRequest* request, TSessionContext* context,
                            const THandleDataManImageProc& onRecord = nullptr);

// Rebuilds "RecordSet\Attributes" of request with the manager's field names
// (internal calculated fields only with allFields; with a buffer, fields
// without a value or a shown text are left out).
TXMLNodes* GetDataManAttributes(TXMLNodes* request, TDataManager* dataMan, TSessionContext* context, void* buffer,
                                bool allFields);
// Record buffer -> values node: one line per attribute with the display text
// (ISO 8601 dates for JSON), the integer value as the line's identifier for
// small integer, integer and yes/no fields, the presence mask in the tag.
// Without attributes they are rebuilt from the buffer.
void SetDataManNodeFields(TXMLNodes* request, TDataManager* dataMan, TSessionContext* context, TXMLNodes* values,
                          TXMLNodes* attributes, void* buffer, bool isJSON, bool allFields);
// Values node -> record buffer; an empty line clears a field of an existing
// record, a new record keeps its defaults. log (when given) collects
// "label=value" pairs of the fields set.
void GetDataManNodeFields(TXMLNodes* request, TDataManager* dataMan, TSessionContext* context, TXMLNodes* values,
                          TXMLNodes* attributes, void* buffer, bool isJSON, bool newRecord, AnsiString* log);
// Deletes the record of an integer key under the write lock; false when
// there is none.
bool DeleteRecordByKey(Integer key, TDataManager* dataMan);
// The integers of a comma list; an item that is no number reads as 0,
// empty items are skipped.
std::vector<Integer> CommaIntegers(const AnsiString& text);

// One field of one record under the lock of the field's manager. The
// getters answer 0, nil or empty when no record is found; the setters do
// nothing then, and otherwise store the record at once through SQL as a
// modification (no events, no re-ordering, the cache passed by), except
// SetLockFieldAsPointerByKey with reorder, which modifies it the ordinary way.
Integer GetLockFieldAsIntegerByKey(Integer key, TDataField* field);
Pointer GetLockFieldAsPointerByKey(Integer key, TDataField* field);
AnsiString GetLockFieldAsStringByKey(Integer key, TDataField* field);
double GetLockFieldAsFloatByKey(Integer key, TDataField* field);
void SetLockFieldAsIntegerByKey(Integer key, TDataField* field, Integer value);
void SetLockFieldAsPointerByKey(Integer key, TDataField* field, Pointer value, bool reorder);
void SetLockFieldAsStringByKey(Integer key, TDataField* field, const AnsiString& value);
void SetLockFieldAsFloatByKey(Integer key, TDataField* field, double value);
Integer GetLockFieldAsIntegerByIndex(TConstValues values, TDataField* field);
Pointer GetLockFieldAsPointerByIndex(TConstValues values, TDataField* field);
AnsiString GetLockFieldAsStringByIndex(TConstValues values, TDataField* field);
double GetLockFieldAsFloatByIndex(TConstValues values, TDataField* field);
void SetLockFieldAsIntegerByIndex(TConstValues values, TDataField* field, Integer value);
void SetLockFieldAsPointerByIndex(TConstValues values, TDataField* field, Pointer value);
void SetLockFieldAsStringByIndex(TConstValues values, TDataField* field, const AnsiString& value);
void SetLockFieldAsFloatByIndex(TConstValues values, TDataField* field, double value);

}  // namespace qrv
