// Interfaces of the record layer as other modules and scripts see it: a
// sector (one column of fixed-size record buffers, read and written in the
// current record of its relation or in any buffer) and a relation with a
// cursor (a table of such records with order, ranges, filter and editing).
// Operations stand in slot order; an operation is only ever added at the end.
#pragma once
#include "ProjectX.h"

namespace plat {
// A forward declaration is enough here because the class appears only behind references; a caller
// that builds a value for Locate or SetRangeScope needs its full definition.
class TVariant;
}  // namespace plat

namespace qrv {

// One column, reached in two ways: the As operations take no buffer and work on the current
// record, while the Buf operations work on the record buffer the caller passes. The trailing
// numbers are slots within this interface, counted from 0. A caller built against this order
// reaches an operation by its position, so swapping two lines would make it call the wrong one
// with unsuitable arguments.
struct ISector : IInterface {
  static constexpr TGUID IID = "{1E25CBF0-AE45-4111-9E8F-938297E73674}"_guid;
  using Parent = IInterface;
  virtual AnsiString Get_Name() = 0;                                          // 0
  // The pointer carries no type or length; those are asked for separately through Get_DataType and
  // Get_DataSize.
  virtual Pointer Get_Data() = 0;                                             // 1
  virtual void Set_Data(Pointer value) = 0;                                   // 2
  virtual Integer Get_DataSize() = 0;                                         // 3
  virtual Integer Get_DataType() = 0;                                         // 4
  virtual Integer Get_AsInteger() = 0;                                        // 5
  virtual void Set_AsInteger(Integer value) = 0;                              // 6
  virtual Int64 Get_AsInt64() = 0;                                            // 7
  virtual void Set_AsInt64(Int64 value) = 0;                                  // 8
  virtual AnsiString Get_AsString() = 0;                                      // 9
  virtual void Set_AsString(const AnsiString& value) = 0;                     // 10
  virtual plat::WideString Get_AsWideStr() = 0;                               // 11
  virtual void Set_AsWideStr(const plat::WideString& value) = 0;              // 12
  // A double holds whole numbers exactly only up to 2^53, so large Int64 values should not travel
  // this way: 9007199254740993 would become 9007199254740992.
  virtual double Get_AsFloat() = 0;                                           // 13
  virtual void Set_AsFloat(double value) = 0;                                 // 14
  // WordBool has -1 for true, as ScheduleX.h describes, so test the answer against 0 and do not
  // compare it with 1.
  virtual WordBool Get_AsBoolean() = 0;                                       // 15
  virtual void Set_AsBoolean(WordBool value) = 0;                             // 16
  virtual Pointer Get_AsPointer() = 0;                                        // 17
  virtual void Set_AsPointer(Pointer value) = 0;                              // 18
  // Unlike Get_AsString, which hands back a text of its own, this answers a bare pointer without a
  // length. The caller gets no ownership with it, and code reading it as a C string stops at the
  // first zero byte.
  virtual const char* Get_AsAnsiChars() = 0;                                  // 19
  virtual void Set_AsAnsiChars(const char* value) = 0;                        // 20
  // The Buf accessors repeat the As accessors 16 slots further on, such as Get_AsInteger in 5 and
  // Get_BufInteger in 21, with one exception: Boolean comes before Pointer among the As operations
  // (15 to 18) but after it here (31 to 34). Do not work out a slot by adding 16 for those two.
  virtual Integer Get_BufInteger(Pointer buffer) = 0;                         // 21
  virtual void Set_BufInteger(Pointer buffer, Integer value) = 0;             // 22
  virtual Int64 Get_BufInt64(Pointer buffer) = 0;                             // 23
  virtual void Set_BufInt64(Pointer buffer, Int64 value) = 0;                 // 24
  virtual AnsiString Get_BufString(Pointer buffer) = 0;                       // 25
  virtual void Set_BufString(Pointer buffer, const AnsiString& value) = 0;    // 26
  virtual plat::WideString Get_BufWideStr(Pointer buffer) = 0;                // 27
  virtual void Set_BufWideStr(Pointer buffer, const plat::WideString& value) = 0;  // 28
  virtual double Get_BufFloat(Pointer buffer) = 0;                            // 29
  virtual void Set_BufFloat(Pointer buffer, double value) = 0;                // 30
  virtual Pointer Get_BufPointer(Pointer buffer) = 0;                         // 31
  virtual void Set_BufPointer(Pointer buffer, Pointer value) = 0;             // 32
  virtual WordBool Get_BufBoolean(Pointer buffer) = 0;                        // 33
  virtual void Set_BufBoolean(Pointer buffer, WordBool value) = 0;            // 34
  virtual const char* Get_BufAnsiChars(Pointer buffer) = 0;                   // 35
  virtual void Set_BufAnsiChars(Pointer buffer, const char* value) = 0;       // 36
  // The typed getters have no room in their results for a null, so an answer of 0 or an empty text
  // does not tell a null from a real value; ask here, or through BufIsNull for a given buffer.
  virtual WordBool IsNull() = 0;                                              // 37
  virtual WordBool BufIsNull(Pointer buffer) = 0;                             // 38
  virtual void Clear() = 0;                                                   // 39
  virtual void BufClear(Pointer buffer) = 0;                                  // 40
  // The implementing object, for callers that hold only the interface.
  virtual plat::TObject* GetClassHandle() = 0;                                // 41
  virtual Integer Get_Tag() = 0;                                              // 42
  virtual void Set_Tag(Integer value) = 0;                                    // 43
};

// Records are reached in three ways: through the cursor (First, Next, Eof and the like), by index
// (Get_Record, Set_RecordIndex), or as a raw buffer passed in as recBuf. Cursor, order, filter and
// range belong to the relation and not to a caller, so whoever holds the same relation sees them
// change. Columns come out as ISector references, whose Buf operations accept the same kind of
// buffer.
struct IRelation : IInterface {
  static constexpr TGUID IID = "{06795E21-9FC4-11D3-AD9B-89DFD821CC64}"_guid;
  using Parent = IInterface;
  virtual TComPtr<ISector> Get_Sector(Integer index) = 0;                                        // 0
  // The editing and moving operations from here to Reset answer nothing, so a caller can learn of
  // a failure only from an exception or by asking for the state afterwards, as with Eof after
  // Next.
  virtual void Append() = 0;                                                                     // 1
  virtual void Insert() = 0;                                                                     // 2
  virtual void Edit() = 0;                                                                       // 3
  virtual void Post() = 0;                                                                       // 4
  virtual void First() = 0;                                                                      // 5
  virtual void Next() = 0;                                                                       // 6
  virtual void Prior() = 0;                                                                      // 7
  virtual void Last() = 0;                                                                       // 8
  virtual void Delete() = 0;                                                                     // 9
  virtual void Reset() = 0;                                                                      // 10
  virtual Integer Locate(const AnsiString& names, const plat::TVariant& values, Integer flags) = 0;  // 11
  virtual Integer FindRecord(Pointer recBuf, Integer sectorCount, Integer flags) = 0;            // 12
  virtual Integer SetRangeScope(const plat::TVariant& values) = 0;                               // 13
  virtual void ResetRange() = 0;                                                                 // 14
  // No handle passes between SaveRange and RestoreRange, so what is saved is kept by the relation
  // itself. Keep the two paired on every way out, exceptions included, or other users of the
  // relation are left with the wrong range.
  virtual void SaveRange() = 0;                                                                  // 15
  virtual void RestoreRange() = 0;                                                               // 16
  virtual WordBool Eof() = 0;                                                                    // 17
  virtual WordBool Bof() = 0;                                                                    // 18
  virtual Integer Get_RecordCount() = 0;                                                         // 19
  // Answers a buffer, so a caller can read a record through the Buf operations of a sector without
  // going through the cursor.
  virtual Pointer Get_Record(Integer index) = 0;                                                 // 20
  virtual Integer Get_Count() = 0;                                                               // 21
  virtual Integer Get_RecordIndex() = 0;                                                         // 22
  virtual void Set_RecordIndex(Integer value) = 0;                                               // 23
  virtual Pointer Get_DataBuffer() = 0;                                                          // 24
  // One setting for the whole relation: code that sets it for a while should keep the earlier
  // pointer and put it back.
  virtual Pointer Get_TempBuffer() = 0;                                                          // 25
  virtual void Set_TempBuffer(Pointer value) = 0;                                                // 26
  virtual Integer Get_SectorCount() = 0;                                                         // 27
  // The result is a raw pointer that releases nothing when it goes out of scope, so the caller has
  // to hand the buffer to DoneRecord itself, also when an exception cuts the work short.
  virtual Pointer InitRecord(WordBool forList) = 0;                                              // 28
  virtual void DoneRecord(Pointer recBuf) = 0;                                                   // 29
  virtual Integer CheckIn(Pointer recBuf, Integer index) = 0;                                    // 30
  // freeRecord leaves the fate of the buffer to the caller; after a call that frees it, recBuf and
  // any pointer into it must not be used.
  virtual Integer CheckOut(Pointer recBuf, Integer index, WordBool freeRecord) = 0;              // 31
  // With mustExist an unknown name raises; otherwise it answers nil.
  virtual TComPtr<ISector> SearchSector(const AnsiString& name, WordBool mustExist) = 0;          // 32
  // Order and filter are read and set as plain text, so a passage that needs its own can keep the
  // earlier text and set it again at the end.
  virtual AnsiString Get_Order() = 0;                                                            // 33
  virtual void Set_Order(const AnsiString& value) = 0;                                           // 34
  virtual AnsiString Get_Filter() = 0;                                                           // 35
  virtual void Set_Filter(const AnsiString& value) = 0;                                          // 36
  virtual Integer Get_RecordID(Pointer recBuf) = 0;                                              // 37
  virtual Integer GetFirstIndex() = 0;                                                           // 38
  virtual Integer GetLastIndex() = 0;                                                            // 39
  virtual void ApplyRecord(Pointer recBuf, Integer value1, Integer value2) = 0;                  // 40
  virtual Integer CompareRecords(Pointer rec1, Pointer rec2, Integer sectorCount) = 0;           // 41
  // Status and level are asked for by buffer and not by cursor position, so the caller must pass
  // the buffer of the record it means.
  virtual Integer Get_RecordStatus(Pointer recBuf) = 0;                                          // 42
  virtual void Set_RecordStatus(Pointer recBuf, Integer value) = 0;                              // 43
  virtual Integer Get_RecordLevel(Pointer recBuf) = 0;                                           // 44
  virtual void Set_RecordLevel(Pointer recBuf, Integer value) = 0;                               // 45
  // Getter and setter both take exclude, so a state that was read must be put back with the same
  // flag.
  virtual Integer Get_FilterState(WordBool exclude) = 0;                                         // 46
  virtual void Set_FilterState(WordBool exclude, Integer value) = 0;                             // 47
  // A plain object pointer, not a counted reference: keep the interface reference for as long as
  // the object is in use.
  virtual plat::TObject* GetClassHandle() = 0;                                                   // 48
};

}  // namespace qrv
