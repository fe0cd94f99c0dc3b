/*
 * Implements GUID text and byte conversion, result-code messages, reference counting, and creation
 * of COM objects through class factories. A factory builds an object, runs its set-up under a
 * guard reference and hands it out through a query for the wanted interface. Objects report their
 * birth and death to the server behind their factory, and the server owns the factories and frees
 * them when it goes. Apart from that, a process-wide table guarded by a mutex maps programmatic
 * identifiers to creating functions.
 */
#include "Com.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <sys/random.h>

namespace plat {

QRV_DEFINE_EXCEPTION(EOleError);

// ---------------------------------------------------------------------------
// GUIDs

AnsiString GUIDToString(const TGUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  // The braces, 32 hex digits and four dashes make 38 characters, so with the terminator 39 of the
  // 40 bytes are used.
  return AnsiString(buf, 38);
}

bool TryStringToGUID(const AnsiString& text, TGUID& guid) { return TryParseGUID(text, guid); }

TGUID StringToGUID(const AnsiString& text) {
  TGUID g;
  if (!TryParseGUID(text, g)) throw EConvertError("'" + text + "' is not a valid GUID value");
  return g;
}

HRESULT CreateGUID(TGUID& guid) {
  Byte raw[16];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    // An error or an interrupted call ends the loop; the fallback below then refills all 16 bytes,
    // including those already read.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof raw) {
    std::random_device rd;
    for (Byte& b : raw) b = static_cast<Byte>(rd());
  }
  // D3 is stored low byte first, so its top bits lie in byte 7: 0xAB becomes 0x4B, and the third
  // group of the text starts with 4.
  raw[7] = static_cast<Byte>((raw[7] & 0x0F) | 0x40);  // version 4 in the top bits of D3
  raw[8] = static_cast<Byte>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
  guid = GUIDFromBytes(raw);
  return S_OK;
}

void GUIDToBytes(const TGUID& g, Byte* out) {
  // The numeric fields go low byte first whatever the machine's byte order: D1 = 0x00020400 gives
  // 00 04 02 00. D4 is already a byte sequence and keeps its order.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<Byte>(g.D1 >> (8 * i));
  out[4] = static_cast<Byte>(g.D2);
  out[5] = static_cast<Byte>(g.D2 >> 8);
  out[6] = static_cast<Byte>(g.D3);
  out[7] = static_cast<Byte>(g.D3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = g.D4[i];
}

TGUID GUIDFromBytes(const Byte* in) {
  TGUID g;
  // Each byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted by
  // 24 would not fit a signed int.
  g.D1 = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16) |
         (static_cast<uint32_t>(in[3]) << 24);
  g.D2 = static_cast<uint16_t>(in[4] | (in[5] << 8));
  g.D3 = static_cast<uint16_t>(in[6] | (in[7] << 8));
  for (int i = 0; i < 8; ++i) g.D4[i] = in[8 + i];
  return g;
}

size_t TGUIDHash::operator()(const TGUID& g) const noexcept {
  Byte raw[16];
  GUIDToBytes(g, raw);
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (Byte b : raw) h = (h ^ b) * 1099511628211ull;
  return static_cast<size_t>(h);
}

// ---------------------------------------------------------------------------
// Result codes

AnsiString OleErrorMessage(HRESULT code) {
  struct TEntry {
    HRESULT Code;
    const char* Text;
  };
  static constexpr TEntry kTexts[] = {
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "Interface not supported"},
      {E_POINTER, "Invalid pointer"},
      {E_ABORT, "Operation aborted"},
      {E_FAIL, "Unspecified error"},
      {E_UNEXPECTED, "Catastrophic failure"},
      {E_ACCESSDENIED, "Access is denied"},
      {E_OUTOFMEMORY, "Not enough memory"},
      {E_INVALIDARG, "The parameter is incorrect"},
      {CLASS_E_NOAGGREGATION, "Class does not support aggregation"},
      {CLASS_E_CLASSNOTAVAILABLE, "Class not available"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CO_E_CLASSSTRING, "Invalid class string"},
  };
  for (const TEntry& e : kTexts)
    if (e.Code == code) return e.Text;
  char buf[32];
  // HRESULT is signed and failures are negative; the cast gives %X the unsigned value it expects.
  // DISP_E_UNKNOWNNAME, absent from the table, reads "OLE error 80020006".
  std::snprintf(buf, sizeof buf, "OLE error %08X", static_cast<uint32_t>(code));
  return buf;
}

// Raises for any code, success codes included; OleCheck is the form that lets those pass.
void OleError(HRESULT code) { throw EOleSysError(OleErrorMessage(code), code); }

bool Supports(IInterface* instance, const TGUID& iid) {
  if (!instance) return false;
  void* p = nullptr;
  if (FAILED(instance->QueryInterface(iid, &p)) || !p) return false;
  // A successful query added a reference, which must be given back here. The caller should hold
  // its own reference: a counted object still at 0 would go to 1 and back, and be freed by this
  // test.
  static_cast<IInterface*>(p)->_Release();
  return true;
}

// ---------------------------------------------------------------------------
// Policies

HRESULT QueryOwnInterface(TObject* self, const TGUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  // GetInterface adds the reference on a match, so the caller owes one release after S_OK and none
  // after E_NOINTERFACE.
  return self->GetInterface(iid, obj) ? S_OK : E_NOINTERFACE;
}

void TInterfacedObject::BeforeDestruction() {
  if (FRefCount.load() != 0) throw EInvalidPointer("Invalid pointer operation");
}

Integer TInterfacedObject::ObjAddRef() { return ++FRefCount; }

Integer TInterfacedObject::ObjRelease() {
  // The result of the atomic decrement is kept in a local: just one thread can see it reach 0, and
  // the member must not be read once the object is freed.
  Integer r = --FRefCount;
  if (r == 0) Free(this);
  return r;
}

HRESULT TInterfacedObject::ObjQueryInterface(const TGUID& iid, void** obj) {
  return QueryOwnInterface(this, iid, obj);
}

HRESULT TNoRefCountObject::ObjQueryInterface(const TGUID& iid, void** obj) {
  return QueryOwnInterface(this, iid, obj);
}

// ---------------------------------------------------------------------------
// Automation table

namespace {

struct TAutoTable {
  std::mutex Lock;
  std::map<AnsiString, TAutoCreateFunc> Classes;  // by upper-case identifier
};

TAutoTable& AutoTable() {
  // Built on first use, so registrations made by static initialisers of other units find a ready
  // table.
  static TAutoTable table;
  return table;
}

// Folds only a-z, independent of locale: "My.App" and "MY.APP" share one key, while letters
// outside ASCII must match exactly.
AnsiString AutoKey(const AnsiString& progID) {
  AnsiString key(progID);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

}  // namespace

void RegisterAutoObject(const AnsiString& progID, TAutoCreateFunc create) {
  TAutoTable& t = AutoTable();
  std::lock_guard<std::mutex> guard(t.Lock);
  // A second registration under the same key replaces the first.
  t.Classes[AutoKey(progID)] = std::move(create);
}

void UnregisterAutoObject(const AnsiString& progID) {
  TAutoTable& t = AutoTable();
  std::lock_guard<std::mutex> guard(t.Lock);
  t.Classes.erase(AutoKey(progID));
}

TComPtr<IDispatch> CreateOleObject(const AnsiString& progID) {
  TAutoCreateFunc create;
  {
    TAutoTable& t = AutoTable();
    std::lock_guard<std::mutex> guard(t.Lock);
    auto it = t.Classes.find(AutoKey(progID));
    // The function is copied so that it runs after the lock is released. It may then use this
    // table itself without deadlocking on the mutex, and unregistering the class meanwhile does
    // not destroy the function being run.
    if (it != t.Classes.end()) create = it->second;
  }
  // Also reached when an empty function was registered, which counts as no registration.
  if (!create) OleError(CO_E_CLASSSTRING);
  TComPtr<IDispatch> result = create();
  if (!result) OleError(E_NOINTERFACE);
  return result;
}

// ---------------------------------------------------------------------------
// COM objects

TComObjectCore::TComObjectCore(TComObjectFactory* factory) : FFactory(factory) {
  if (FFactory && FFactory->ComServer()) FFactory->ComServer()->TrackObject(true);
}

TComObjectCore::~TComObjectCore() {
  // Balances the constructor's call, even when a derived constructor throws. The link to the
  // factory is not counted, so the factory must still exist at this point.
  if (FFactory && FFactory->ComServer()) FFactory->ComServer()->TrackObject(false);
}

Integer TComObjectCore::ObjAddRef() { return ++FRefCount; }

Integer TComObjectCore::ObjRelease() {
  Integer r = --FRefCount;
  if (r == 0) Free(this);
  return r;
}

HRESULT TComObjectCore::ObjQueryInterface(const TGUID& iid, void** obj) { return QueryOwnInterface(this, iid, obj); }

void TComObjectCore::CompleteCreation() {
  ++FRefCount;  // a query or release inside Initialize must not free the object
  try {
    Initialize();
  } catch (...) {
    // Drops the guard, and whatever references Initialize left behind, before the object is freed.
    FRefCount = 0;
    Free(this);
    throw;
  }
  // A plain decrement, not ObjRelease, which would free the object on reaching 0. The new object
  // leaves with a count of 0 unless Initialize caused references to be kept.
  --FRefCount;
}

// ---------------------------------------------------------------------------
// Factories

TComObjectFactory::TComObjectFactory(TComServerObject* comServer, TComClass comClass, const TGUID& classID,
                                     AnsiString className, AnsiString description, TClassInstancing instancing,
                                     TThreadingModel threadingModel)
    : FComServer(comServer),
      FComClass(comClass),
      FClassID(classID),
      FClassName(std::move(className)),
      FDescription(std::move(description)),
      FInstancing(instancing),
      FThreadingModel(threadingModel) {
  if (FComServer) FComServer->AddObjectFactory(this);
}

// The server is null here when FreeFactories is doing the freeing, as it has already taken the
// factory off its list.
TComObjectFactory::~TComObjectFactory() {
  if (FComServer) FComServer->RemoveObjectFactory(this);
}

TComObject* TComObjectFactory::CreateComObject(IInterface* controller) {
  if (!FComClass) OleError(CLASS_E_CLASSNOTAVAILABLE);
  TComObject* obj = FComClass(this);
  // If the set-up raises, CompleteCreation has already freed obj, so nothing is left to clean up
  // here.
  obj->CompleteCreation();
  return obj;
}

HRESULT TComObjectFactory::CreateInstance(IInterface* unkOuter, const TGUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (unkOuter) return CLASS_E_NOAGGREGATION;
  TComObject* created = CreateComObject(nullptr);
  // The guard reference frees the object when it lacks the interface.
  created->ObjAddRef();
  // On success the count goes from 1 to 2 and the release below leaves 1, the caller's reference.
  // On failure it goes from 1 to 0 and the object is freed.
  HRESULT hr = created->ObjQueryInterface(iid, obj);
  created->ObjRelease();
  return hr;
}

HRESULT TComObjectFactory::LockServer(bool lock) {
  if (FComServer) FComServer->TrackFactory(lock);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Server object

TComServerObject::~TComServerObject() { FreeFactories(); }

void TComServerObject::AddObjectFactory(TComObjectFactory* factory) {
  // Null and repeated entries are ignored; a factory listed twice would be freed twice by
  // FreeFactories.
  if (factory && std::find(FFactories.begin(), FFactories.end(), factory) == FFactories.end())
    FFactories.push_back(factory);
}

// Only unlinks the factory, without freeing it; one that is not in the list is ignored.
void TComServerObject::RemoveObjectFactory(TComObjectFactory* factory) {
  auto it = std::find(FFactories.begin(), FFactories.end(), factory);
  if (it != FFactories.end()) FFactories.erase(it);
}

TComObjectFactory* TComServerObject::GetFactoryFromClassID(const TGUID& classID) const {
  for (TComObjectFactory* f : FFactories)
    if (f->ClassID() == classID) return f;
  return nullptr;
}

TComObjectFactory* TComServerObject::GetFactoryFromClassName(const AnsiString& className) const {
  // Names match by the same ASCII case folding as programmatic identifiers, and the earliest
  // factory made wins among equals.
  for (TComObjectFactory* f : FFactories)
    if (AutoKey(f->ComClassName()) == AutoKey(className)) return f;
  return nullptr;
}

void TComServerObject::ForEachFactory(const std::function<void(TComObjectFactory*)>& proc) const {
  // A copy, so the procedure may add factories or free the one it is given.
  std::vector<TComObjectFactory*> list(FFactories);
  // Factories added by proc are not visited in this pass. Proc must not free another factory still
  // ahead in the copy, since its pointer would be used afterwards.
  for (TComObjectFactory* f : list) proc(f);
}

void TComServerObject::FreeFactories() {
  // Frees the newest factory first. Testing the list afresh each round also catches factories
  // added while another is being freed.
  while (!FFactories.empty()) {
    TComObjectFactory* f = FFactories.back();
    FFactories.pop_back();
    // Cutting the link keeps the factory's destructor from calling back into the server, which may
    // itself be in its destructor.
    f->FComServer = nullptr;
    Free(f);
  }
}

}  // namespace plat
