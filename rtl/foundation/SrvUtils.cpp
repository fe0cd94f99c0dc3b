/*
 * Forwards calls to a client session when there is one, presents a pointer list through IList, and
 * holds the server-wide paths, counters and hooks. The hooks and the log level are atomics, so one
 * thread can replace them while others read. The audit user is instead kept per thread.
 */
#include "SrvUtils.h"

#include "DateTime.h"
#include "RtlPackage.h"

namespace qrv {

QRV_DEFINE_EXCEPTION(EWorkFlowError);

// Initialised from top to bottom, so AnsiAppPath has to stay above the two file names built from
// it.
AnsiString AnsiAppPath = AppPath();
AnsiString RegFileName = AnsiAppPath + "Registry.inf";
AnsiString AppServConf = AnsiAppPath + "CorvWeb.ini";
AnsiString AppServHost;
plat::TDateTime ServerStartTime = plat::Now();
std::atomic<Integer> CriticalErrors{0};
std::atomic<TWriteErrorLogInfo> WriteErrorLogInfo{nullptr};
std::atomic<TLockerLogger> LockerLogger{nullptr};
std::atomic<Integer> SystemLogLevel{0};

namespace {
// A thread that is reused for another call keeps the last ID until SetAuditUserID runs on it
// again.
thread_local Integer GAuditUserID = 0;
}  // namespace

// ---- TSessionContext ----

bool TSessionContext::CheckInterface(const TGUID& iid, void** obj) {
  // Cleared first so that the caller's pointer is null even when there is no session to ask.
  if (obj) *obj = nullptr;
  return FSession && FSession->CheckInterface(iid, obj) != 0;
}

bool TSessionContext::HasLog() { return FSession && FSession->HasLog() != 0; }

void TSessionContext::WriteLog(const AnsiString& text, Integer level, Integer flags, Integer value,
                               plat::TStream* data) {
  if (FSession) FSession->WriteLog(text, level, flags, value, data);
}

void TSessionContext::AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                                 const char* text) {
  if (FSession) FSession->AuditEvent(event, objType, objID, count, sender, text);
}

bool TSessionContext::AuditEnabled(Integer event) { return FSession && FSession->AuditEnabled(event) != 0; }

// ---- TSimpleObject ----

HRESULT TSimpleObject::ObjQueryInterface(const TGUID& iid, void** obj) {
  return plat::QueryOwnInterface(this, iid, obj);
}

// ---- TListAdapter ----

TListAdapter::TListAdapter(plat::TList* list) : FList(list) {
  // The adapter's own list is a TItems, so Find and Post take their ordered branch. FAutoFree
  // marks it for the destructor; a list passed in is left to its owner.
  if (!FList) {
    FList = new TItems();
    FAutoFree = true;
  }
}

TListAdapter::~TListAdapter() {
  if (FAutoFree) plat::Free(FList);
}

void TListAdapter::Add(NativeInt item) { FList->Add(reinterpret_cast<void*>(item)); }
void TListAdapter::Insert(Integer index, NativeInt item) { FList->Insert(index, reinterpret_cast<void*>(item)); }
void TListAdapter::Delete(Integer index) { FList->Delete(index); }
void TListAdapter::Clear() { FList->Clear(); }
Integer TListAdapter::IndexOf(NativeInt item) { return FList->IndexOf(reinterpret_cast<void*>(item)); }
NativeInt TListAdapter::Get_Item(Integer index) { return reinterpret_cast<NativeInt>(FList->Items(index)); }
void TListAdapter::Set_Item(Integer index, NativeInt item) { FList->SetItems(index, reinterpret_cast<void*>(item)); }
Integer TListAdapter::Get_Count() { return FList->Count(); }

// FList may be any TList, hence the cast at run time; a list that is not a TItems is searched with
// IndexOf.
Integer TListAdapter::Find(NativeInt item) {
  if (auto* items = dynamic_cast<TItems*>(FList)) return items->Find(item);
  return IndexOf(item);
}

// A list that keeps no order takes the item at its end.
Integer TListAdapter::Post(NativeInt item) {
  if (auto* items = dynamic_cast<TItems*>(FList)) return items->Post(item);
  return FList->Add(reinterpret_cast<void*>(item));
}

// ---- audit user and logging ----

void SetAuditUserID(Integer id) { GAuditUserID = id; }

Integer GetAuditUserID() { return GAuditUserID; }

// Needs both an installed hook and a level at or above the threshold: with SystemLogLevel 2, level
// 1 gives false and level 2 gives true.
bool LoggerActive(Integer level) { return plat::WriteLogInfoProc.load() != nullptr && level >= SystemLogLevel.load(); }

}  // namespace qrv
