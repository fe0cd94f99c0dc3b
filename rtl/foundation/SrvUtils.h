// Shared pieces of the code running inside the application server: the
// context of a call made on behalf of a client session, an interface object
// whose owner decides its life, the pointer-list adapter and the locked item
// list, the exceptions that bring script and work-flow errors back to the
// client, the current thread's audit user, the logging hooks, and the
// server's paths, settings-file name and start time.
#pragma once
#include "Library.h"
#include "PrjObjects.h"
#include "ProjectX.h"
#include "UText.h"

#include <atomic>

namespace qrv {

using plat::HRESULT;
using plat::Pointer;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;

// The context of one call made for a client session; every operation is a
// safe no-op (false, nothing done) without a session.
class TSessionContext : public TProjectObject {
 public:
  explicit TSessionContext(IClientSession* session = nullptr) : FSession(session) {}
  IClientSession* Session() const { return FSession.Get(); }

  bool CheckInterface(const TGUID& iid, void** obj);
  template <class I>
  bool CheckInterface(TComPtr<I>& out) {
    return CheckInterface(I::IID, out.PPV());
  }
  bool HasLog();
  void WriteLog(const AnsiString& text, Integer level, Integer flags, Integer value, plat::TStream* data = nullptr);
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                  const char* text);
  bool AuditEnabled(Integer event);

 private:
  TComPtr<IClientSession> FSession;
};

// Implements interfaces, but its reference count never frees it: its owner
// does. Derive as TInterfaced<TSimpleObject, I...>.
class TSimpleObject : public TProjectObject {
 public:
  Integer RefCount() const { return FRefCount.load(); }
  virtual Integer ObjAddRef() { return FRefCount.fetch_add(1) + 1; }
  virtual Integer ObjRelease() { return FRefCount.fetch_sub(1) - 1; }
  virtual HRESULT ObjQueryInterface(const TGUID& iid, void** obj);
  plat::TObject* GetClassHandle() { return this; }

 private:
  std::atomic<Integer> FRefCount{0};
};

// IList over a pointer list; Find and Post keep TItems ordered, and Post
// over another list appends.
class TListAdapter : public plat::TInterfaced<plat::TInterfacedObject, IList> {
 public:
  // Without a list the adapter makes a TItems of its own and frees it.
  explicit TListAdapter(plat::TList* list = nullptr);
  ~TListAdapter() override;
  plat::TList* List() const { return FList; }

  void Add(NativeInt item) override;
  void Insert(Integer index, NativeInt item) override;
  void Delete(Integer index) override;
  void Clear() override;
  Integer IndexOf(NativeInt item) override;
  NativeInt Get_Item(Integer index) override;
  void Set_Item(Integer index, NativeInt item) override;
  Integer Get_Count() override;
  Integer Find(NativeInt item) override;
  Integer Post(NativeInt item) override;

 private:
  plat::TList* FList = nullptr;
  bool FAutoFree = false;
};

// TItems with a read/write lock that callers take themselves.
class TBlockItems : public TItems, public TCallerLocked {};

// A failed script run; it keeps the text of the exception behind the failure.
class __attribute__((visibility("default"))) ELastABLException : public plat::Exception {
 public:
  using plat::Exception::Exception;
  ELastABLException(AnsiString message, UnicodeString original)
      : plat::Exception(std::move(message)), FOriginalException(std::move(original)) {}
  static ELastABLException CreateWithOriginal(const AnsiString& message, const UnicodeString& original) {
    return ELastABLException(message, original);
  }
  const UnicodeString& OriginalException() const { return FOriginalException; }

 private:
  UnicodeString FOriginalException;
};

// An error whose message reaches the user unchanged.
using plat::Exception;
QRV_DECLARE_EXCEPTION(EWorkFlowError, Exception);

struct TBindInfo {
  plat::Word Index = 0;
  plat::Word ID = 0;
};
struct TBindInfo64 {
  plat::Word Index = 0;
  plat::Word ID = 0;
  plat::Cardinal Reserved = 0;
};

// The audit user of the calling thread (0 on a thread that never set one).
void SetAuditUserID(Integer id);
Integer GetAuditUserID();

// Logging: the level below which nothing is logged, and whether a log hook
// is installed that would take the level.
extern std::atomic<Integer> SystemLogLevel;
using plat::WriteLogInfo;
bool LoggerActive(Integer level);

using TWriteErrorLogInfo = void (*)(const AnsiString& source, const AnsiString& client, const std::exception* error,
                                    Integer level, TText* details);
using TLockerLogger = void (*)(plat::TObject* sender, const AnsiString& info, Integer operation, Integer readLocks,
                               Integer writeLocks);

// Paths and hooks; set at start-up or by the application server.
extern AnsiString AnsiAppPath;   // folder of the run-time package, with the final separator
extern AnsiString RegFileName;   // AnsiAppPath + "Registry.inf"
extern AnsiString AppServConf;   // AnsiAppPath + "CorvWeb.ini"
extern AnsiString AppServHost;   // "host:port" of the web server, empty until set
extern plat::TDateTime ServerStartTime;
extern std::atomic<Integer> CriticalErrors;
extern std::atomic<TWriteErrorLogInfo> WriteErrorLogInfo;
extern std::atomic<TLockerLogger> LockerLogger;

}  // namespace qrv
