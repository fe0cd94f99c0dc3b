// A node tree read and written as a small table through ISector and
// IRelation, mostly by scripts. A relation node N has a child "Fields" (one
// child per field) and a child "Records" (one child per record, whose items
// fieldname=value are the values); items "RecordIndex", "BOF" and "EOF" of N
// are the cursor. A record buffer is a record node. Sorting, searching,
// ranges and filters are not offered: they answer neutral values.
#include "XMLTreeItf.h"

#include "CodePage.h"
#include "PrjUtils.h"

#include <algorithm>

namespace qrv {

namespace {

const char* const RecordsName = "Records";
const char* const FieldsName = "Fields";
// Parent of the buffers made by InitRecord. It is a sibling of "Records", so a buffer is not
// counted or reachable by the cursor until CheckIn moves it.
const char* const TempName = "Temp";
const char* const RecordName = "Record";
const char* const RecordIndexName = "RecordIndex";
const char* const BofName = "BOF";
const char* const EofName = "EOF";

// Unchecked cast: the pointer must be a TXMLNodes* handed out earlier, as by Get_Record,
// Get_DataBuffer or InitRecord.
TXMLNodes* AsRecord(Pointer buffer) { return static_cast<TXMLNodes*>(buffer); }

using plat::ToWordBool;

// The record of records at relation's cursor, clamped into the list.
TXMLNodes* RecordAtCursor(const TXMLNodes* relation, const TXMLNodes* records) {
  Integer count = records->GetNodeCount();
  // Must come before the clamp, whose upper bound would be -1, below the lower one, which
  // std::clamp does not allow.
  if (count == 0) return nullptr;
  // Clamped as Int64 before narrowing, so a huge stored index cannot wrap. With 3 records, a
  // stored 7 picks record 2 and a stored -4 picks record 0.
  Int64 index = std::clamp<Int64>(relation->GetIntVal(RecordIndexName), 0, count - 1);
  return records->GetNode(static_cast<Integer>(index));
}

}  // namespace

// ------------------------------------------------------------ the node side

bool TXMLNodes::CheckRelation(const AnsiString& Ident, plat::TComPtr<IRelation>& Relation, bool CreateIfNotExists) {
  // An empty Ident means this node itself; otherwise the named child is taken, or created on
  // request.
  Relation = NodeIntf<IRelation>(Ident.empty() ? this : NodeByName(Ident, CreateIfNotExists));
  return static_cast<bool>(Relation);
}

// Called on a field node to find the record holding its value. Without a relation above, the node
// serves as its own record; without a "Records" child, the relation does. An existing but empty
// list gives nullptr even with CreateIfNotExists, which creates the list but no record.
TXMLNodes* TXMLNodes::GetRecordNode(bool CreateIfNotExists) {
  TXMLNodes* relation = GetLevelParent(1);
  if (!relation) return this;
  TXMLNodes* records = relation->NodeByName(RecordsName, CreateIfNotExists);
  return records ? RecordAtCursor(relation, records) : relation;
}

// Starts from the relation itself, where GetRecordNode starts from a field. A missing list and an
// empty one both give nullptr.
TXMLNodes* TXMLNodes::GetCurrentRecord() {
  TXMLNodes* records = NodeByName(RecordsName);
  return records ? RecordAtCursor(this, records) : nullptr;
}

// ------------------------------------------------------------ ISector

TXMLNodes* TXMLNodeViews::ReadRecord() const { return FNode->GetRecordNode(false); }

// May create the "Records" list but adds no record, so on an empty relation the setters get a null
// buffer and drop the value until Append is called.
TXMLNodes* TXMLNodeViews::WriteRecord() const { return FNode->GetRecordNode(true); }

// The pointer is kept as a number in the node's tag; nothing here takes ownership of it.
Pointer TXMLNodeViews::Get_Data() { return reinterpret_cast<Pointer>(FNode->Tag()); }

void TXMLNodeViews::Set_Data(Pointer value) { FNode->SetTag(reinterpret_cast<NativeInt>(value)); }

// Size and type are items of the field node, not of a record, so they do not depend on the cursor.
Integer TXMLNodeViews::Get_DataSize() { return static_cast<Integer>(FNode->GetIntVal("Size")); }

Integer TXMLNodeViews::Get_DataType() { return static_cast<Integer>(FNode->GetIntVal("Type")); }

Integer TXMLNodeViews::Get_AsInteger() { return Get_BufInteger(ReadRecord()); }

void TXMLNodeViews::Set_AsInteger(Integer value) { Set_BufInteger(WriteRecord(), value); }

Int64 TXMLNodeViews::Get_AsInt64() { return Get_BufInt64(ReadRecord()); }

void TXMLNodeViews::Set_AsInt64(Int64 value) { Set_BufInt64(WriteRecord(), value); }

AnsiString TXMLNodeViews::Get_AsString() { return Get_BufString(ReadRecord()); }

void TXMLNodeViews::Set_AsString(const AnsiString& value) { Set_BufString(WriteRecord(), value); }

plat::WideString TXMLNodeViews::Get_AsWideStr() { return Get_BufWideStr(ReadRecord()); }

void TXMLNodeViews::Set_AsWideStr(const plat::WideString& value) { Set_BufWideStr(WriteRecord(), value); }

double TXMLNodeViews::Get_AsFloat() { return Get_BufFloat(ReadRecord()); }

void TXMLNodeViews::Set_AsFloat(double value) { Set_BufFloat(WriteRecord(), value); }

WordBool TXMLNodeViews::Get_AsBoolean() { return Get_BufBoolean(ReadRecord()); }

void TXMLNodeViews::Set_AsBoolean(WordBool value) { Set_BufBoolean(WriteRecord(), value); }

Pointer TXMLNodeViews::Get_AsPointer() { return Get_BufPointer(ReadRecord()); }

void TXMLNodeViews::Set_AsPointer(Pointer value) { Set_BufPointer(WriteRecord(), value); }

// Narrows the 64-bit value, so one outside Integer's range is not preserved.
Integer TXMLNodeViews::Get_BufInteger(Pointer buffer) { return static_cast<Integer>(Get_BufInt64(buffer)); }

void TXMLNodeViews::Set_BufInteger(Pointer buffer, Integer value) { Set_BufInt64(buffer, value); }

// The buffer supplies the record and this node's name selects the item in it. A null buffer reads
// as 0.
Int64 TXMLNodeViews::Get_BufInt64(Pointer buffer) {
  return buffer ? AsRecord(buffer)->GetIntVal(FNode->Name()) : 0;
}

void TXMLNodeViews::Set_BufInt64(Pointer buffer, Int64 value) {
  if (buffer) AsRecord(buffer)->SetIntVal(FNode->Name(), value);
}

AnsiString TXMLNodeViews::Get_BufString(Pointer buffer) {
  return buffer ? AsRecord(buffer)->GetValue(FNode->Name()) : AnsiString();
}

void TXMLNodeViews::Set_BufString(Pointer buffer, const AnsiString& value) {
  if (buffer) AsRecord(buffer)->SetValue(FNode->Name(), value);
}

plat::WideString TXMLNodeViews::Get_BufWideStr(Pointer buffer) { return plat::AnsiToUnicode(Get_BufString(buffer)); }

void TXMLNodeViews::Set_BufWideStr(Pointer buffer, const plat::WideString& value) {
  Set_BufString(buffer, plat::UnicodeToAnsi(value));
}

// Floats are stored as text; a null buffer reads as an empty string and so falls back to 0.
double TXMLNodeViews::Get_BufFloat(Pointer buffer) { return AnsiStrToFloatDef(Get_BufString(buffer), 0); }

void TXMLNodeViews::Set_BufFloat(Pointer buffer, double value) { Set_BufString(buffer, FloatToAnsiStr(value)); }

// The address is stored as a plain integer item, so it has meaning only within the process that
// wrote it.
Pointer TXMLNodeViews::Get_BufPointer(Pointer buffer) {
  return reinterpret_cast<Pointer>(static_cast<NativeInt>(Get_BufInt64(buffer)));
}

void TXMLNodeViews::Set_BufPointer(Pointer buffer, Pointer value) {
  Set_BufInt64(buffer, reinterpret_cast<NativeInt>(value));
}

WordBool TXMLNodeViews::Get_BufBoolean(Pointer buffer) {
  return ToWordBool(buffer && AsRecord(buffer)->GetBoolVal(FNode->Name()));
}

void TXMLNodeViews::Set_BufBoolean(Pointer buffer, WordBool value) {
  // A WordBool may hold any nonzero value for true, so it is compared with 0 rather than with 1.
  if (buffer) AsRecord(buffer)->SetBoolVal(FNode->Name(), value != 0);
}

WordBool TXMLNodeViews::IsNull() { return BufIsNull(ReadRecord()); }

// There is no separate null state: an empty string and a null buffer both count as null.
WordBool TXMLNodeViews::BufIsNull(Pointer buffer) { return ToWordBool(Get_BufString(buffer).empty()); }

// Uses ReadRecord, so unlike the setters it does not create a "Records" list just to clear a
// value.
void TXMLNodeViews::Clear() { BufClear(ReadRecord()); }

void TXMLNodeViews::BufClear(Pointer buffer) { Set_BufString(buffer, AnsiString()); }

// ------------------------------------------------------------ IRelation

TXMLNodes* TXMLNodeViews::Records(bool create) const { return FNode->NodeByName(RecordsName, create); }

TComPtr<ISector> TXMLNodeViews::Get_Sector(Integer index) {
  TXMLNodes* fields = FNode->NodeByName(FieldsName);
  // A node without "Fields" acts as its own single sector, although Get_SectorCount answers 0 for
  // it.
  if (!fields) return NodeIntf<ISector>(FNode);
  TXMLNodes* field = fields->GetNode(index);
  return NodeIntf<ISector>(field ? field : fields);
}

void TXMLNodeViews::Append() {
  TXMLNodes* record = Records(true)->CreateNode(RecordName);
  // The node is already in the list here, so its index is in range and both end flags are cleared.
  Set_RecordIndex(record->GetIndexInParent());
}

// Passing -1 rather than 0 is what raises BOF; the cursor still lands on record 0. Last passes the
// count for the same reason, to raise EOF.
void TXMLNodeViews::First() { Set_RecordIndex(-1); }

void TXMLNodeViews::Next() { Set_RecordIndex(Get_RecordIndex() + 1); }

void TXMLNodeViews::Prior() { Set_RecordIndex(Get_RecordIndex() - 1); }

void TXMLNodeViews::Last() { Set_RecordIndex(Get_RecordCount()); }

void TXMLNodeViews::Delete() {
  plat::Free(FNode->GetCurrentRecord());
  // Stepping back lets Next reach the follower: deleting record 1 of 3 leaves the cursor on 0, and
  // the old record 2 is now 1. Deleting record 0 asks for -1, so the cursor stays on 0 with BOF
  // set.
  Set_RecordIndex(Get_RecordIndex() - 1);
}

WordBool TXMLNodeViews::Eof() {
  // Standing on the last record is not enough; a move past it must have set the flag. The index
  // test covers a stale flag: after CheckIn adds a record, the cursor is no longer last and Eof
  // turns false.
  return ToWordBool(Get_RecordIndex() >= Get_RecordCount() - 1 && FNode->GetBoolVal(EofName));
}

WordBool TXMLNodeViews::Bof() { return ToWordBool(Get_RecordIndex() == 0 && FNode->GetBoolVal(BofName)); }

Integer TXMLNodeViews::Get_RecordCount() {
  TXMLNodes* records = Records(false);
  return records ? records->GetNodeCount() : 0;
}

// Creates the list even for a read, so there is a node to ask.
Pointer TXMLNodeViews::Get_Record(Integer index) { return Records(true)->GetNode(index); }

// The stored value as it is, not clamped, so it can exceed the list after CheckOut; RecordAtCursor
// does its own clamping.
Integer TXMLNodeViews::Get_RecordIndex() { return static_cast<Integer>(FNode->GetIntVal(RecordIndexName)); }

// A cursor run off either end stays on the first or last record and marks
// it; an empty relation is at both ends at once.
void TXMLNodeViews::Set_RecordIndex(Integer value) {
  Integer count = Get_RecordCount();
  // Both flags are taken from the requested value before it is clamped. With 3 records, -1 gives
  // index 0 and BOF, 3 gives index 2 and EOF, and 0 to 2 clear both.
  bool bof = count == 0 || value < 0;
  bool eof = count == 0 || value >= count;
  value = count == 0 ? 0 : std::clamp(value, 0, count - 1);
  FNode->SetBoolVal(BofName, bof);
  FNode->SetBoolVal(EofName, eof);
  FNode->SetIntVal(RecordIndexName, value);
}

// This is the live record node, not a copy, so writes through the Set_Buf methods change the table
// at once.
Pointer TXMLNodeViews::Get_DataBuffer() { return FNode->GetCurrentRecord(); }

Integer TXMLNodeViews::Get_SectorCount() {
  TXMLNodes* fields = FNode->NodeByName(FieldsName);
  return fields ? fields->GetNodeCount() : 0;
}

Pointer TXMLNodeViews::InitRecord(WordBool) { return FNode->NodeByName(TempName, true)->CreateNode(RecordName); }

// Frees the node itself; a buffer already passed to CheckIn is a record of the table by then, and
// would be deleted from it.
void TXMLNodeViews::DoneRecord(Pointer recBuf) { plat::Free(AsRecord(recBuf)); }

// SetParent refuses to move a node under its own subtree, so checking in
// the relation itself (or an ancestor of it) cannot cut the tree loose.
Integer TXMLNodeViews::CheckIn(Pointer recBuf, Integer) {
  if (!recBuf) return -1;
  TXMLNodes* records = Records(true);
  // Moves the node rather than copying it, so the buffer pointer becomes the record. The cursor
  // and its flags are left alone.
  AsRecord(recBuf)->SetParent(records);
  return records->IndexOfNode(AsRecord(recBuf));
}

Integer TXMLNodeViews::CheckOut(Pointer recBuf, Integer, WordBool freeRecord) {
  TXMLNodes* record = AsRecord(recBuf);
  TXMLNodes* records = Records(false);
  // Looked up before the removal, after which the position would be lost. A buffer not in the list
  // gives -1 but is still freed if freeRecord is set; otherwise the caller keeps the detached
  // node.
  Integer index = records ? records->IndexOfNode(record) : -1;
  if (index >= 0) records->RemoveNode(record);
  if (freeRecord) plat::Free(record);
  return index;
}

}  // namespace qrv
