// The component object model the system's libraries talk through: GUIDs,
// result codes, counted interfaces and their smart pointer, the helper that
// builds an object's interface table, class factories, the server object of
// a module library, and the small type-library and automation interfaces the
// libraries expect to find.
//
// An interface is an abstract struct with its operations in the system's
// order, a static IID and, unless it is IInterface itself, a Parent alias
// naming the interface it extends:
//   struct IFoo : IInterface {
//     static constexpr TGUID IID = "{...}"_guid;
//     using Parent = IInterface;
//     virtual HRESULT Bar() = 0;
//   };
#pragma once
#include "Objects.h"

#include <atomic>
#include <compare>
#include <concepts>
#include <functional>
#include <string_view>

namespace plat {

// ---------------------------------------------------------------------------
// GUIDs

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  constexpr bool operator==(const TGUID&) const = default;
  constexpr auto operator<=>(const TGUID&) const = default;
};
static_assert(sizeof(TGUID) == 16, "a GUID is 16 bytes");

using TCLSID = TGUID;
using TIID = TGUID;

namespace guid_detail {

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads count hex digits at pos; false on any other character.
constexpr bool ReadHex(std::string_view s, size_t pos, size_t count, uint32_t& value) {
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    int d = HexValue(s[pos + i]);
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

}  // namespace guid_detail

// The value of one hex digit, -1 for any other character.
using guid_detail::HexValue;

// Parses the 38-character brace form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// (either letter case). Nothing else is accepted.
constexpr bool TryParseGUID(std::string_view s, TGUID& guid) {
  using guid_detail::ReadHex;
  if (s.size() != 38 || s[0] != '{' || s[37] != '}') return false;
  if (s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-') return false;
  uint32_t v = 0;
  TGUID g;
  if (!ReadHex(s, 1, 8, v)) return false;
  g.D1 = v;
  if (!ReadHex(s, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(s, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!ReadHex(s, kBytePos[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

// "{...}"_guid: a GUID checked while compiling; a malformed text does not
// compile.
consteval TGUID operator""_guid(const char* text, size_t length) {
  TGUID g;
  if (!TryParseGUID(std::string_view(text, length), g)) throw "malformed GUID literal";
  return g;
}

inline constexpr TGUID GUID_NULL{};

inline constexpr bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }
// The 38-character upper-case brace form.
AnsiString GUIDToString(const TGUID& guid);
// Raises EConvertError "'text' is not a valid GUID value" for anything but
// the brace form.
TGUID StringToGUID(const AnsiString& text);
bool TryStringToGUID(const AnsiString& text, TGUID& guid);
// A new random (version 4) GUID; S_OK.
HRESULT CreateGUID(TGUID& guid);
// The 16-byte little-endian form kept in files.
void GUIDToBytes(const TGUID& guid, Byte* out16);
TGUID GUIDFromBytes(const Byte* in16);

struct TGUIDHash {
  size_t operator()(const TGUID& g) const noexcept;
};

// ---------------------------------------------------------------------------
// Result codes

constexpr HRESULT HResultOf(uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HResultOf(0x80004001);
constexpr HRESULT E_NOINTERFACE = HResultOf(0x80004002);
constexpr HRESULT E_POINTER = HResultOf(0x80004003);
constexpr HRESULT E_ABORT = HResultOf(0x80004004);
constexpr HRESULT E_FAIL = HResultOf(0x80004005);
constexpr HRESULT E_UNEXPECTED = HResultOf(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = HResultOf(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = HResultOf(0x8007000E);
constexpr HRESULT E_INVALIDARG = HResultOf(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = HResultOf(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HResultOf(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = HResultOf(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = HResultOf(0x800401F3);
constexpr HRESULT DISP_E_UNKNOWNNAME = HResultOf(0x80020006);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HResultOf(0x80020003);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

QRV_DECLARE_EXCEPTION(EOleError, Exception);

// The text shown for a result code ("OLE error 8000FFFF" for codes without one).
AnsiString OleErrorMessage(HRESULT code);
// Raises EOleSysError carrying the code.
[[noreturn]] void OleError(HRESULT code);
inline void OleCheck(HRESULT code) {
  if (FAILED(code)) OleError(code);
}

// ---------------------------------------------------------------------------
// IInterface and the interface pointer

struct IInterface {
  static constexpr TGUID IID = "{00000000-0000-0000-C000-000000000046}"_guid;
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual Integer _AddRef() = 0;
  virtual Integer _Release() = 0;

 protected:
  ~IInterface() = default;  // objects go by their reference count, never by delete
};
using IUnknown = IInterface;

template <class I>
constexpr const TGUID& IIDOf() {
  return I::IID;
}

template <class I>
concept ComInterface = std::derived_from<I, IInterface> && requires { I::IID; };

// A counted reference to an interface: copying adds a reference, leaving
// scope releases it.
template <class I>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) {}
  TComPtr(I* p) : FPtr(p) { AddRef(); }
  TComPtr(const TComPtr& o) : FPtr(o.FPtr) { AddRef(); }
  TComPtr(TComPtr&& o) noexcept : FPtr(o.FPtr) { o.FPtr = nullptr; }
  // From a pointer to another interface: a plain up-cast when J extends I,
  // otherwise a QueryInterface (empty when the object lacks I).
  template <class J>
    requires(!std::same_as<I, J>)
  explicit(!std::derived_from<J, I>) TComPtr(const TComPtr<J>& o) {
    if constexpr (std::derived_from<J, I>) {
      FPtr = o.Get();
      AddRef();
    } else if (o) {
      o->QueryInterface(I::IID, reinterpret_cast<void**>(&FPtr));
    }
  }
  ~TComPtr() { Release(); }

  TComPtr& operator=(TComPtr o) noexcept {
    std::swap(FPtr, o.FPtr);
    return *this;
  }

  I* Get() const { return FPtr; }
  I* operator->() const { return FPtr; }
  I& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }

  // Releases the held reference.
  void Reset() { TComPtr().swap(*this); }
  // Takes over a reference the caller already holds (no AddRef).
  void Attach(I* p) {
    Release();
    FPtr = p;
  }
  // Hands the reference to the caller (no Release).
  I* Detach() {
    I* p = FPtr;
    FPtr = nullptr;
    return p;
  }
  // For out parameters: releases the old reference first.
  I** ReleaseAndGetAddressOf() {
    Reset();
    return &FPtr;
  }
  void** PPV() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }
  void swap(TComPtr& o) noexcept { std::swap(FPtr, o.FPtr); }

  // The object's J, or empty.
  template <class J>
  TComPtr<J> As() const {
    TComPtr<J> r;
    if (FPtr) FPtr->QueryInterface(J::IID, r.PPV());
    return r;
  }
  template <class J>
  HRESULT As(TComPtr<J>& out) const {
    if (!FPtr) {
      out.Reset();
      return E_POINTER;
    }
    return FPtr->QueryInterface(J::IID, out.PPV());
  }

  friend bool operator==(const TComPtr& a, const TComPtr& b) { return a.FPtr == b.FPtr; }
  friend bool operator==(const TComPtr& a, std::nullptr_t) { return a.FPtr == nullptr; }

 private:
  void AddRef() {
    if (FPtr) FPtr->_AddRef();
  }
  void Release() {
    if (FPtr) {
      I* p = FPtr;
      FPtr = nullptr;
      p->_Release();
    }
  }

  I* FPtr = nullptr;
};

// Asks instance for J; true and a reference in out when it has it.
template <class J, class I>
bool Supports(I* instance, TComPtr<J>& out) {
  out.Reset();
  return instance && SUCCEEDED(instance->QueryInterface(J::IID, out.PPV()));
}
template <class J, class I>
bool Supports(const TComPtr<I>& instance, TComPtr<J>& out) {
  return Supports(instance.Get(), out);
}
bool Supports(IInterface* instance, const TGUID& iid);

// ---------------------------------------------------------------------------
// TInterfaced<Policy, Is...>: implements IInterface for the interfaces Is...
// (IInterface alone when none is named) on top of a policy class that
// decides the counting: TInterfacedObject, TNoRefCountObject, TComponent,
// TComObjectCore, or any class built with TInterfaced itself, whose
// interfaces are then kept and extended.
//
// A policy offers virtual ObjAddRef, ObjRelease and ObjQueryInterface.
// QueryInterface answers every interface of Is... and the interfaces they
// extend; the interfaces of the policy's own table come first, so IInterface
// always gives one and the same pointer.

namespace com_detail {

template <class I>
concept HasParent = requires { typename I::Parent; };

// Helpers that implement part of an interface (TDispatchStub) carry
// IsInterfaceHelper and stand for the interface they derive from.
template <class I>
concept InterfaceHelper = requires { I::IsInterfaceHelper; };

template <class I>
constexpr bool CheckChain() {
  if constexpr (std::is_same_v<I, IInterface>) {
    return true;
  } else {
    static_assert(HasParent<I>, "an interface names the interface it extends: using Parent = ...");
    using P = typename I::Parent;
    static_assert(std::derived_from<I, P>, "Parent must be a base of the interface");
    static_assert(InterfaceHelper<I> || !(I::IID == P::IID), "the interface lacks its own IID");
    return CheckChain<P>();
  }
}

// Finds iid along I's chain; *obj receives p as the matching interface.
template <class I>
bool MatchChain(I* p, const TGUID& iid, void** obj) {
  if constexpr (InterfaceHelper<I>) {
    return MatchChain<typename I::Parent>(p, iid, obj);
  } else {
    if (iid == I::IID) {
      *obj = static_cast<void*>(p);
      p->_AddRef();
      return true;
    }
    if constexpr (std::is_same_v<I, IInterface>)
      return false;
    else
      return MatchChain<typename I::Parent>(p, iid, obj);
  }
}

}  // namespace com_detail

// The default QueryInterface of the policies: the object's own table.
HRESULT QueryOwnInterface(TObject* self, const TGUID& iid, void** obj);

template <class Policy, class I0 = IInterface, class... Is>
class TInterfaced : public Policy, public I0, public Is... {
  static_assert((com_detail::CheckChain<I0>() && ... && com_detail::CheckChain<Is>()));

 public:
  using Policy::Policy;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override { return this->ObjQueryInterface(iid, obj); }
  Integer _AddRef() override { return this->ObjAddRef(); }
  Integer _Release() override { return this->ObjRelease(); }

  bool GetInterface(const TGUID& iid, void** obj) override {
    if (Policy::GetInterface(iid, obj)) return true;
    return com_detail::MatchChain<I0>(static_cast<I0*>(this), iid, obj) ||
           (... || com_detail::MatchChain<Is>(static_cast<Is*>(this), iid, obj));
  }
};

// Counted objects: freed when the last reference goes. Freeing one while
// references remain raises EInvalidPointer. The count starts at 0, so a
// constructor must not take and drop a reference to its own object.
class TInterfacedObject : public TObject {
 public:
  void BeforeDestruction() override;
  Integer RefCount() const { return FRefCount.load(); }
  virtual Integer ObjAddRef();
  virtual Integer ObjRelease();
  virtual HRESULT ObjQueryInterface(const TGUID& iid, void** obj);

 private:
  std::atomic<Integer> FRefCount{0};
};

// Objects whose life someone else decides (an owner, a server): adding and
// releasing references answer -1 and never free.
class TNoRefCountObject : public TObject {
 public:
  virtual Integer ObjAddRef() { return -1; }
  virtual Integer ObjRelease() { return -1; }
  virtual HRESULT ObjQueryInterface(const TGUID& iid, void** obj);
};

// ---------------------------------------------------------------------------
// Type information: only what a module library's server offers (a type
// library without types that names classes by their class identifier).

struct ITypeInfo;

struct TYPEATTR {
  TGUID guid;
  Cardinal lcid = 0;
  Integer memidConstructor = -1;
  Integer memidDestructor = -1;
  Cardinal cbSizeInstance = 0;
  Integer typekind = 0;
  Word cFuncs = 0;
  Word cVars = 0;
  Word cImplTypes = 0;
  Word cbSizeVft = 0;
  Word cbAlignment = 0;
  Word wTypeFlags = 0;
  Word wMajorVerNum = 0;
  Word wMinorVerNum = 0;
};

constexpr Integer MEMBERID_NIL = -1;
constexpr Integer IMPLTYPEFLAG_FDEFAULT = 1;

struct ITypeLib : IInterface {
  static constexpr TGUID IID = "{00020402-0000-0000-C000-000000000046}"_guid;
  using Parent = IInterface;
  virtual Integer GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(Integer index, ITypeInfo** tinfo) = 0;
  virtual HRESULT GetTypeInfoType(Integer index, Integer* tkind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(const TGUID& guid, ITypeInfo** tinfo) = 0;
  virtual HRESULT GetLibAttr(void** tlibattr) = 0;
  virtual HRESULT GetTypeComp(IInterface** tcomp) = 0;
  virtual HRESULT GetDocumentation(Integer index, WideString* name, WideString* docString, Cardinal* helpContext,
                                   WideString* helpFile) = 0;
  virtual HRESULT IsName(WideString& nameBuf, Cardinal hashVal, bool* found) = 0;
  virtual HRESULT FindName(WideString& nameBuf, Cardinal hashVal, ITypeInfo** tinfo, Integer* memid,
                           Word* found) = 0;
  virtual void ReleaseTLibAttr(void* tlibattr) = 0;
};

struct ITypeInfo : IInterface {
  static constexpr TGUID IID = "{00020401-0000-0000-C000-000000000046}"_guid;
  using Parent = IInterface;
  virtual HRESULT GetTypeAttr(TYPEATTR** typeAttr) = 0;
  virtual HRESULT GetTypeComp(IInterface** tcomp) = 0;
  virtual HRESULT GetFuncDesc(Integer index, void** funcDesc) = 0;
  virtual HRESULT GetVarDesc(Integer index, void** varDesc) = 0;
  virtual HRESULT GetNames(Integer memid, WideString* names, Integer maxNames, Integer* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(Integer index, Cardinal* refType) = 0;
  virtual HRESULT GetImplTypeFlags(Integer index, Integer* implTypeFlags) = 0;
  virtual HRESULT GetIDsOfNames(const WideString* names, Integer count, Integer* memids) = 0;
  virtual HRESULT Invoke(void* instance, Integer memid, Word flags, void* params, void* varResult,
                         void* excepInfo, Integer* argErr) = 0;
  // A nil name, docString, helpContext or helpFile is not asked for.
  virtual HRESULT GetDocumentation(Integer memid, WideString* name, WideString* docString, Cardinal* helpContext,
                                   WideString* helpFile) = 0;
  virtual HRESULT GetDllEntry(Integer memid, Integer invKind, WideString* dllName, WideString* name,
                              Word* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(Cardinal refType, ITypeInfo** tinfo) = 0;
  virtual HRESULT AddressOfMember(Integer memid, Integer invKind, void** ppv) = 0;
  virtual HRESULT CreateInstance(IInterface* unkOuter, const TGUID& iid, void** obj) = 0;
  virtual HRESULT GetMops(Integer memid, WideString* mops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** tlib, Integer* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* typeAttr) = 0;
  virtual void ReleaseFuncDesc(void* funcDesc) = 0;
  virtual void ReleaseVarDesc(void* varDesc) = 0;
};

// ---------------------------------------------------------------------------
// Automation. Objects that must show IDispatch without being callable answer
// E_NOTIMPL through TDispatchStub. A late-bound call passes to Invoke a
// TDispParams as params and a TVariant (Variant.h) as varResult.

// Kinds of a late-bound call (Invoke's flags).
constexpr Word DISPATCH_METHOD = 1;
constexpr Word DISPATCH_PROPERTYGET = 2;
constexpr Word DISPATCH_PROPERTYPUT = 4;

// One argument, always by reference, so the callee may change it: VType is
// the variant code of what Ref points at (varDouble: double, varInteger:
// Integer, varString: AnsiString, varDispatch: an IInterface* that may be
// nil, varError: an Integer code).
struct TDispArg {
  Word VType = 0;
  void* Ref = nullptr;
};

// Arguments in call order (the first one first); a property write passes
// the value to write last.
struct TDispParams {
  TDispArg* Args = nullptr;
  Integer ArgCount = 0;
};

struct IDispatch : IInterface {
  static constexpr TGUID IID = "{00020400-0000-0000-C000-000000000046}"_guid;
  using Parent = IInterface;
  virtual HRESULT GetTypeInfoCount(Integer* count) = 0;
  virtual HRESULT GetTypeInfo(Integer index, Integer localeID, ITypeInfo** tinfo) = 0;
  virtual HRESULT GetIDsOfNames(const TGUID& iid, const WideString* names, Integer nameCount, Integer localeID,
                                Integer* dispIDs) = 0;
  virtual HRESULT Invoke(Integer dispID, const TGUID& iid, Integer localeID, Word flags, void* params,
                         void* varResult, void* excepInfo, Integer* argErr) = 0;
};

// Implements IDispatch's operations of the interface I (IDispatch or one that
// extends it) with E_NOTIMPL; use it in place of I in TInterfaced.
template <class I = IDispatch>
struct TDispatchStub : I {
  static constexpr bool IsInterfaceHelper = true;
  using Parent = I;
  HRESULT GetTypeInfoCount(Integer* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(Integer, Integer, ITypeInfo** tinfo) override {
    if (tinfo) *tinfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const TGUID&, const WideString*, Integer, Integer, Integer*) override { return E_NOTIMPL; }
  HRESULT Invoke(Integer, const TGUID&, Integer, Word, void*, void*, void*, Integer*) override { return E_NOTIMPL; }

 protected:
  ~TDispatchStub() = default;
};

// Programmatic identifiers of automation classes. The table starts empty:
// CreateOleObject of a name nobody registered raises EOleSysError
// CO_E_CLASSSTRING.
using TAutoCreateFunc = std::function<TComPtr<IDispatch>()>;
void RegisterAutoObject(const AnsiString& progID, TAutoCreateFunc create);
void UnregisterAutoObject(const AnsiString& progID);
TComPtr<IDispatch> CreateOleObject(const AnsiString& progID);

// ---------------------------------------------------------------------------
// Class factories, COM objects and the server object of a module library

struct IClassFactory : IInterface {
  static constexpr TGUID IID = "{00000001-0000-0000-C000-000000000046}"_guid;
  using Parent = IInterface;
  virtual HRESULT CreateInstance(IInterface* unkOuter, const TGUID& iid, void** obj) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

class TComServerObject;
class TComObjectFactory;
class TComObject;

// The counting and the factory link of COM objects (the policy of
// TComObject). An object made by a factory counts itself in the factory's
// server while it lives.
class TComObjectCore : public TObject {
 public:
  explicit TComObjectCore(TComObjectFactory* factory = nullptr);
  ~TComObjectCore() override;

  // Set-up after construction, where virtual calls reach the final class.
  virtual void Initialize() {}
  virtual Integer ObjAddRef();
  virtual Integer ObjRelease();
  virtual HRESULT ObjQueryInterface(const TGUID& iid, void** obj);

  TComObjectFactory* Factory() const { return FFactory; }
  Integer RefCount() const { return FRefCount.load(); }
  // Runs Initialize under a guard reference; when it raises, the object is
  // freed and the exception goes on.
  void CompleteCreation();

 private:
  std::atomic<Integer> FRefCount{0};
  TComObjectFactory* FFactory = nullptr;
};

class TComObject : public TInterfaced<TComObjectCore> {
 public:
  using TInterfaced::TInterfaced;
};

enum TClassInstancing { ciInternal, ciSingleInstance, ciMultiInstance };
enum TThreadingModel { tmSingle, tmApartment, tmFree, tmBoth, tmNeutral };

// Makes the COM object of a factory (not yet initialised, no reference).
using TComClass = TComObject* (*)(TComObjectFactory* factory);

template <class T>
TComObject* ComClassOf(TComObjectFactory* factory) {
  return new T(factory);
}

// A class factory: makes objects of one class for one class identifier. It
// enters its server's factory list when made, and the server frees it.
class TComObjectFactory : public TInterfaced<TNoRefCountObject, IClassFactory> {
 public:
  TComObjectFactory(TComServerObject* comServer, TComClass comClass, const TGUID& classID, AnsiString className,
                    AnsiString description, TClassInstancing instancing, TThreadingModel threadingModel = tmSingle);
  ~TComObjectFactory() override;

  // No aggregation: an outer object gives CLASS_E_NOAGGREGATION. An
  // exception of the object's set-up goes on to the caller.
  HRESULT CreateInstance(IInterface* unkOuter, const TGUID& iid, void** obj) override;
  // Locks count in the server's factory count.
  HRESULT LockServer(bool lock) override;

  // A new, initialised object with no reference yet.
  virtual TComObject* CreateComObject(IInterface* controller);
  // Writes (or with false blanks) the class's registration; the base has
  // no registry to write.
  virtual void UpdateRegistry(bool doRegister) {}

  TComServerObject* ComServer() const { return FComServer; }
  TComClass ComClass() const { return FComClass; }
  const TGUID& ClassID() const { return FClassID; }
  // The factory's class name (TObject::ClassName stays the C++ class name).
  const AnsiString& ComClassName() const { return FClassName; }
  const AnsiString& Description() const { return FDescription; }
  TClassInstancing Instancing() const { return FInstancing; }
  TThreadingModel ThreadingModel() const { return FThreadingModel; }

 private:
  friend class TComServerObject;
  TComServerObject* FComServer = nullptr;
  TComClass FComClass = nullptr;
  TGUID FClassID;
  AnsiString FClassName;
  AnsiString FDescription;
  TClassInstancing FInstancing = ciMultiInstance;
  TThreadingModel FThreadingModel = tmSingle;
};

// The server object of a module library. Its nine operations are filled by
// the library's skeleton; the base keeps the library's factory list.
class TComServerObject : public TObject {
 public:
  ~TComServerObject() override;

  virtual Integer TrackObject(bool created) = 0;
  virtual Integer TrackFactory(bool created) = 0;
  virtual AnsiString GetHelpFileName() = 0;
  virtual AnsiString GetLibraryFileName() = 0;
  virtual AnsiString GetRegistrationKey() = 0;
  virtual AnsiString GetServerName() = 0;
  virtual bool IsStartSuspended() = 0;
  virtual TComPtr<ITypeLib> GetTypeLibrary() = 0;
  virtual void SetHelpFileName(const AnsiString& value) = 0;

  // The factory list, in the order the factories were made.
  void AddObjectFactory(TComObjectFactory* factory);
  void RemoveObjectFactory(TComObjectFactory* factory);
  TComObjectFactory* GetFactoryFromClassID(const TGUID& classID) const;
  TComObjectFactory* GetFactoryFromClassName(const AnsiString& className) const;
  void ForEachFactory(const std::function<void(TComObjectFactory*)>& proc) const;
  Integer FactoryListCount() const { return static_cast<Integer>(FFactories.size()); }
  // Frees every factory of the list.
  void FreeFactories();

 private:
  std::vector<TComObjectFactory*> FFactories;
};

}  // namespace plat

template <>
struct std::hash<plat::TGUID> {
  size_t operator()(const plat::TGUID& g) const noexcept { return plat::TGUIDHash()(g); }
};
