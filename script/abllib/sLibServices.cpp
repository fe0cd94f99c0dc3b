// Utility procedures that reach beyond one program run: named locks,
// stores of texts and numbers, memory areas, identifiers and session
// services.
#include "CompPrj.h"
#include "FormatText.h"
#include "ModuleLoader.h"
#include "PrjUtils.h"
#include "Sectors.h"
#include "SrvUtils.h"
#include "Streams.h"
#include "StringsX.h"
#include "sLibCall.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

namespace abllib {

namespace {

enum : Integer {
  pnReadInfo = 110,
  pnWriteInfo = 111,
  pnIndicator = 113,
  pnTimer = 128,
  pnSetupConsts = 137,
  pnTextRef = 143,
  pnTextOfRef = 144,
  pnFloatRef = 160,
  pnFloatOfRef = 161,
  pnNewGUID = 162,
  pnTempObject = 163,
  pnBinaryResource = 168,
  pnTypeName = 171,
  pnTypeByName = 176,
  pnClassOfKey = 181,
  pnWebPicture = 183,
  pnAllocArea = 185,
  pnMemoryUsed = 186,
  pnTakeLock = 190,
  pnReleaseLock = 191,
  pnClearLocks = 192,
  pnServerMessage = 197,
  pnTypesChanged = 198,
  pnRestored = 199,
};

constexpr const char* MemoryAreaMaxSetting = "ScriptMemoryAreaMax";

TComPtr<qrv::IClientSession> SessionOf(const TCall& c) { return c.P->GetSession(); }

void TakeLock(const TCall& c) {
  TABLLibContext* context = ContextOf(c);
  const Integer user = context ? context->GetUserAccount() : 0;
  Integer holder = 0;
  const bool taken = c.Lib.TakeLock(c.Str(0), user, holder, static_cast<qrv::TClientContext*>(context));
  if (c.Count > 1) c.P->SetPtrParam(1, qrv::AsPointer(holder));
  c.P->SetIntResult(taken ? 1 : 0);
}

plat::Int64 MemoryAreaMax(const TCall& c) {
  TComPtr<qrv::IClientSession> session = SessionOf(c);
  plat::Int64 limit = 0;
  if (session && plat::TryStrToInt64(session->GetServerSetting("Corvane", MemoryAreaMaxSetting, AnsiString()), limit) &&
      limit > 0)
    return limit;
  return DefaultMemoryAreaMax;
}

void AllocArea(const TCall& c) {
  TABLLibContext* context = ContextOf(c);
  plat::Pointer area = context ? context->AllocMemoryArea(c.Int(0), MemoryAreaMax(c)) : nullptr;
  if (area) c.P->SetPtrResult(area);
  else c.P->ClearResult();
}

// The resident size of this process from the kernel's page counts.
plat::Int64 WorkingSet() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  long long total = 0, resident = 0;
  const bool read = std::fscanf(file, "%lld %lld", &total, &resident) == 2;
  std::fclose(file);
  const long page = sysconf(_SC_PAGESIZE);
  return read && page > 0 ? resident * page : 0;
}

// A time-ordered identifier: the time in 100-ns steps since the calendar
// reform, a counter for steps asked twice, and a random node fixed for the
// process.
AnsiString SequentialGUID() {
  static std::mutex lock;
  static uint64_t last = 0;
  static const auto node = [] {
    std::random_device random;
    std::array<plat::Byte, 8> bytes{};
    for (auto& b : bytes) b = static_cast<plat::Byte>(random());
    bytes[0] = static_cast<plat::Byte>((bytes[0] & 0x3F) | 0x80);  // variant
    bytes[2] |= 0x01;                                               // a node of no network card
    return bytes;
  }();
  constexpr uint64_t GregorianToUnix = 0x01B21DD213814000ull;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  uint64_t stamp = GregorianToUnix + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
  {
    std::lock_guard<std::mutex> guard(lock);
    if (stamp <= last) stamp = last + 1;
    last = stamp;
  }
  plat::TGUID guid{};
  guid.D1 = static_cast<uint32_t>(stamp);
  guid.D2 = static_cast<uint16_t>(stamp >> 32);
  guid.D3 = static_cast<uint16_t>(((stamp >> 48) & 0x0FFF) | 0x1000);
  for (size_t i = 0; i < 8; ++i) guid.D4[i] = node[i];
  return plat::GUIDToString(guid);
}

AnsiString NewGUID(const TCall& c) { return c.Count > 0 && c.Int(0) == 1 ? SequentialGUID() : qrv::CreateGUIDIdent(); }

void NewBinaryResource(const TCall& c) {
  TComPtr<qrv::IStringManager> store;
  c.Lib.CheckInterface(qrv::IStringManager::IID, store.PPV());
  if (!store) return c.P->ClearResult();
  const Integer key = store->NewBinaryID();
  if (plat::TStream* buffer = BufferArg(c, 0)) {
    buffer->SetPosition(0);
    TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(buffer));
    store->SaveBinaryVal(key, adapter.Get());
  }
  c.P->SetPtrResult(qrv::AsPointer(key));
}

AnsiString WebPicture(const TCall& c) {
  TComPtr<qrv::IResources> resources;
  if (!c.Lib.CheckInterface(qrv::IResources::IID, resources.PPV()) || !resources) return {};
  return resources->GetImageFile(c.Int32(0), c.Int32(1), nullptr);
}

AnsiString TypeName(const TCall& c) {
  AnsiString name;
  c.Lib.GetModuleObjTypeName(name, SessionOf(c).Get(), c.Int32(1), c.Str(0));
  return name;
}

}  // namespace

plat::TStream* BufferArg(const TCall& c, Integer i) {
  return i < c.Count ? qrv::ObjectParamAs<plat::TStream>(c.P, i) : nullptr;
}

bool RunServiceProc(const TCall& c, Integer number) {
  qrv::IProcessor* p = c.P;
  TpmABLLib& lib = c.Lib;
  switch (number) {
    case pnReadInfo: c.SetStr(lib.ReadMemo(c.Int32(0))); return true;
    case pnWriteInfo: p->SetIntResult(lib.WriteMemo(c.Int32(1), c.Str(0))); return true;
    case pnIndicator: p->SetPtrResult(ContextOf(c)); return true;
    case pnTimer: p->ClearResult(); return true;
    case pnSetupConsts: return true;
    case pnTextRef: p->SetIntResult(lib.StoreTextResource(c.Str(0).c_str(), c.Int32(1), c.Int(2) != 0)); return true;
    case pnTextOfRef: lib.ReadTextResource(c.Int32(0), c.Int32(1), p->GetStrResult(), c.Int(2) != 0); return true;
    case pnFloatRef: p->SetIntResult(c.Flt(0) == 0 ? 0 : lib.StoreNumberResource(c.Flt(0), c.Int(1) != 0)); return true;
    case pnFloatOfRef: p->SetFltResult(c.Int32(0) == 0 ? 0.0 : lib.ReadNumberResource(c.Int32(0), c.Int(1) != 0)); return true;
    case pnNewGUID: c.SetStr(NewGUID(c)); return true;
    case pnTempObject: {
      TABLLibContext* context = ContextOf(c);
      p->SetPtrResult(qrv::AsPointer(context ? context->CreateTempObj(c.Str(0).c_str(), c.Int(1) != 0) : 0));
      return true;
    }
    case pnBinaryResource: NewBinaryResource(c); return true;
    case pnTypeName: c.SetStr(TypeName(c)); return true;
    case pnTypeByName: p->SetIntResult(lib.GetModuleObjType(SessionOf(c).Get(), c.Str(0), c.Str(1))); return true;
    case pnClassOfKey: c.SetStr(qrv::GetStrCLSIDOfRef(lib.Project(), c.Int32(0))); return true;
    case pnWebPicture: c.SetStr(WebPicture(c)); return true;
    case pnAllocArea: AllocArea(c); return true;
    case pnMemoryUsed: p->SetIntResult(c.Int(0) != 0 ? qrv::StaticMemoryUsage.load() : WorkingSet()); return true;
    case pnTakeLock: TakeLock(c); return true;
    case pnReleaseLock: lib.ReleaseLock(c.Str(0)); return true;
    case pnClearLocks: lib.ClearLocks(); return true;
    case pnServerMessage:
      if (TComPtr<qrv::IClientSession> session = SessionOf(c)) session->SetServerMessage(c.Str(0));
      return true;
    case pnTypesChanged: lib.TypeListChanged(); return true;
    case pnRestored: {
      TComPtr<qrv::IClientSession> session = SessionOf(c);
      p->SetIntResult(session && session->IsRestored() ? 1 : 0);
      return true;
    }
  }
  return false;
}

}  // namespace abllib
