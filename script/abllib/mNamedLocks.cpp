// Named locks of the configuration's programs. Looking a name up and
// taking it happen under one lock, so of two sessions asking for the same
// free name at the same moment exactly one gets it.
#include "SrvUtils.h"
#include "DateTime.h"
#include "mABLLib.h"

namespace abllib {

const char* const LockUserClass = "{E1628ED2-BFA2-11D4-A58B-0000E8D9CBDB}";

bool TpmABLLib::TakeLock(const AnsiString& name, Integer user, Integer& holder, const void* session) {
  // A longer name would not fit the lock's column and two names cut to the
  // same start would share one lock.
  if (name.size() > LockNameSize)
    throw qrv::EWorkFlowError("Имя блокировки длиннее " + std::to_string(LockNameSize) + " символов");
  std::lock_guard<std::mutex> guard(FLocksLock);
  auto [it, taken] = FLocks.try_emplace(name);
  if (taken) it->second = TNamedLock{name, plat::Now(), user, session};
  holder = it->second.User;
  return taken;
}

void TpmABLLib::ReleaseLock(const AnsiString& name) {
  std::lock_guard<std::mutex> guard(FLocksLock);
  FLocks.erase(name);
}

void TpmABLLib::ClearLocks() {
  std::lock_guard<std::mutex> guard(FLocksLock);
  FLocks.clear();
}

void TpmABLLib::ReleaseSessionLocks(const void* session) {
  if (!session) return;
  std::lock_guard<std::mutex> guard(FLocksLock);
  std::erase_if(FLocks, [session](const auto& entry) { return entry.second.Session == session; });
}

// A session that ends gives up the locks it still holds, so a program that
// stopped half-way leaves no name taken for ever.
void TpmABLLib::FreeClientContext(plat::Pointer context) {
  ReleaseSessionLocks(context);
  TProjectModule::FreeClientContext(context);
}

std::vector<TNamedLock> TpmABLLib::Locks() {
  std::lock_guard<std::mutex> guard(FLocksLock);
  std::vector<TNamedLock> locks;
  locks.reserve(FLocks.size());
  for (const auto& entry : FLocks) locks.push_back(entry.second);
  return locks;
}

}  // namespace abllib
