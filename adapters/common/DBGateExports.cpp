// The exported functions of an adapter library. Each one checks the handle
// against the adapters this library made and forwards to the adapter;
// errors pass to the caller as the platform's exceptions.
#include "AnsiStrings.h"
#include "DataBaseAdapter.h"

#include <mutex>
#include <unordered_set>

namespace dbgate {
namespace {

// Guards the set in LiveAdapters; both are local statics, so they are built on first use and do
// not depend on the order in which the library's globals start.
std::mutex& LiveLock() {
  static std::mutex lock;
  return lock;
}
// Holds the address of each adapter from CreateConnection until DestroyConnection takes it out.
// Touch it only with LiveLock held.
std::unordered_set<NativeInt>& LiveAdapters() {
  static std::unordered_set<NativeInt> live;
  return live;
}

// The adapter of a handle; a handle this library did not give (or gave and
// took back) raises rather than being followed.
TDataBaseAdapter* Adapter(NativeInt handle) {
  // The lock covers the lookup alone and is dropped on return, so a slow database call on one
  // adapter does not hold up the others. In turn, a caller must not destroy a handle while another
  // of its threads is still inside a call on it.
  std::lock_guard guard(LiveLock());
  if (!LiveAdapters().contains(handle)) throw plat::EInvalidPointer("Invalid database adapter handle");
  return reinterpret_cast<TDataBaseAdapter*>(handle);
}

}  // namespace
}  // namespace dbgate

using namespace dbgate;
using plat::TDataSet;
using plat::TParam;

DBGATE_DECLARE_EXPORTS()

DBGATE_EXPORT NativeInt CreateConnection() {
  // Made before the lock is taken; if it raises, nothing has been registered and the caller gets
  // no handle.
  TDataBaseAdapter* adapter = NewAdapter();
  // The handle is the adapter's address as an integer, which is why Adapter can cast it back after
  // finding it in the set.
  auto handle = reinterpret_cast<NativeInt>(adapter);
  std::lock_guard guard(LiveLock());
  LiveAdapters().insert(handle);
  return handle;
}

DBGATE_EXPORT WordBool DestroyConnection(NativeInt Handle) {
  {
    // Found and forgotten in one step: two callers never free one adapter.
    std::lock_guard guard(LiveLock());
    // The erase is also the check: the first call gets 1 and goes on, a second call with the same
    // handle gets 0 and raises.
    if (LiveAdapters().erase(Handle) == 0) throw plat::EInvalidPointer("Invalid database adapter handle");
  }
  // Runs after the lock is released, since taking an adapter down stops its timer and closes its
  // connections, which may take time. The handle is already out of the set, so new calls on it
  // raise.
  plat::Free(reinterpret_cast<TDataBaseAdapter*>(Handle));
  return plat::WordTrue;
}

DBGATE_EXPORT AnsiString GetConnDBParam(NativeInt Handle, const AnsiString& Name) {
  return Adapter(Handle)->GetParam(Name);
}

DBGATE_EXPORT WordBool SetConnDBParam(NativeInt Handle, const AnsiString& Name, const AnsiString& Value) {
  // True here means only that no exception was raised; an adapter that ignores an unknown name
  // still gives true. The functions that return the adapter's own result can also answer false.
  Adapter(Handle)->SetParam(Name, Value);
  return plat::WordTrue;
}

DBGATE_EXPORT WordBool ExecConnStorProc(NativeInt Handle, const AnsiString& ProcName, plat::TVariant& Params) {
  return Adapter(Handle)->ExecStorProc(ProcName, Params);
}

DBGATE_EXPORT WordBool GetConnActive(NativeInt Handle) { return Adapter(Handle)->Active(); }

DBGATE_EXPORT WordBool SetConnActive(NativeInt Handle, WordBool Value) {
  Adapter(Handle)->SetActive(Value);
  return plat::WordTrue;
}

DBGATE_EXPORT WordBool ConnObjectExist(NativeInt Handle, const AnsiString& Ident, Integer ObjType) {
  return Adapter(Handle)->ObjectExists(Ident, ObjType);
}

DBGATE_EXPORT WordBool DropConnObject(NativeInt Handle, const AnsiString& Ident, Integer ObjType) {
  return Adapter(Handle)->DropObject(Ident, ObjType);
}

DBGATE_EXPORT WordBool GetConnObjectList(NativeInt Handle, const AnsiString& Ident, Integer ObjType,
                                         qrv::IAnsiStrings* List) {
  // The handle is looked up before the list is tested, so a bad handle raises even when the list
  // is null; a good handle with a null list answers false.
  TDataBaseAdapter* adapter = Adapter(Handle);
  if (!List) return plat::WordFalse;
  // Destroyed only after GetObjectList has returned or raised, so the holder outlasts the
  // adapter's use of the raw pointer.
  plat::TComPtr<qrv::IAnsiStrings> hold(List);
  return adapter->GetObjectList(Ident, ObjType, List);
}

DBGATE_EXPORT Integer GetConnUserCount(NativeInt Handle) { return Adapter(Handle)->GetUserCount(); }

DBGATE_EXPORT WordBool ResetConnSequence(NativeInt Handle, const AnsiString& Ident, Integer Value) {
  return Adapter(Handle)->ResetSequence(Ident, Value);
}

DBGATE_EXPORT Integer GetConnOptions(NativeInt Handle) { return Adapter(Handle)->GetOptions(); }

DBGATE_EXPORT AnsiString GetConnDropField(NativeInt Handle, const AnsiString& FieldName) {
  return Adapter(Handle)->GetDropColumn(FieldName);
}

DBGATE_EXPORT WordBool PrepareConnGenerator(NativeInt Handle, const AnsiString& Ident, WordBool& JustCreated) {
  // JustCreated is passed by reference straight to the adapter, which alone decides what is
  // written to it.
  return Adapter(Handle)->PrepareGenerator(Ident, JustCreated);
}

DBGATE_EXPORT NativeInt GenerateConnKey(NativeInt Handle, const AnsiString& Ident, Integer Delta) {
  return Adapter(Handle)->GenerateKey(Ident, Delta);
}

DBGATE_EXPORT AnsiString GetConnQuerySQL(NativeInt Handle, TDataSet* Query) {
  return Adapter(Handle)->GetQuerySQL(Query);
}

DBGATE_EXPORT WordBool SetConnQuerySQL(NativeInt Handle, TDataSet* Query, const AnsiString& SQL) {
  Adapter(Handle)->SetQuerySQL(Query, SQL);
  return plat::WordTrue;
}

// The caller becomes the owner of the query and has to free it; this library's own code wraps such
// a query in TOwned.
DBGATE_EXPORT TDataSet* CreateConnQuery(NativeInt Handle) { return Adapter(Handle)->CreateQuery(); }

DBGATE_EXPORT WordBool ExecuteConnQuery(NativeInt Handle, TDataSet* Query) {
  // Reports failure only by raising, as the adapter's answer is not looked at.
  Adapter(Handle)->ExecuteQuery(Query);
  return plat::WordTrue;
}

DBGATE_EXPORT AnsiString GetConnFieldType(NativeInt Handle, plat::TFieldType DataType, Integer DataSize) {
  return Adapter(Handle)->GetFieldType(DataType, DataSize);
}

DBGATE_EXPORT WordBool BeginConnTransaction(NativeInt Handle, TDataSet* Query) {
  return Adapter(Handle)->BeginTransaction(Query);
}

DBGATE_EXPORT WordBool EndConnTransaction(NativeInt Handle, TDataSet* Query, WordBool Commit) {
  return Adapter(Handle)->EndTransaction(Query, Commit);
}

DBGATE_EXPORT TParam* CreateConnQueryParam(NativeInt Handle, TDataSet* Query) {
  return Adapter(Handle)->CreateQueryParam(Query);
}

DBGATE_EXPORT WordBool ResetConnQueryParams(NativeInt Handle, TDataSet* Query) {
  Adapter(Handle)->ResetQueryParams(Query);
  return plat::WordTrue;
}

DBGATE_EXPORT Integer GetConnQueryParamCount(NativeInt Handle, TDataSet* Query) {
  return Adapter(Handle)->GetQueryParamCount(Query);
}

DBGATE_EXPORT TParam* GetConnQueryParameter(NativeInt Handle, TDataSet* Query, Integer Index) {
  return Adapter(Handle)->GetQueryParameter(Query, Index);
}

DBGATE_EXPORT void SetQueryParamBlobData(NativeInt Handle, NativeInt Param, NativeInt Data, Integer Size) {
  // Param and Data are addresses in this process carried as integers. With the adapter's base
  // version, a Data of 0 makes the parameter null and a Param of 0 raises.
  Adapter(Handle)->SetQueryParamBlobData(reinterpret_cast<TParam*>(Param), reinterpret_cast<const void*>(Data),
                                         Size);
}

DBGATE_EXPORT AnsiString GetConnStateInfo(NativeInt Handle) { return Adapter(Handle)->GetStateInfo(); }

DBGATE_EXPORT WordBool AssignLogConnection(NativeInt Handle, NativeInt Lib, NativeInt Conn,
                                           const AnsiString& CfgName) {
  // Lib and Conn name another adapter library and a connection it made, not this one's Handle.
  // Either of them 0 answers false and leaves the kind of logging as it was.
  return Adapter(Handle)->AssignLogDB(Lib, Conn, CfgName);
}

// The two entry points that COM registration tools call; there is nothing to register, and 0 is
// the success code.
DBGATE_EXPORT plat::HRESULT DllRegisterServer() { return 0; }
DBGATE_EXPORT plat::HRESULT DllUnregisterServer() { return 0; }
