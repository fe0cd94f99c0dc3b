/*
 * Failed logins slow down further tries through two tables, one keyed by user and one by peer
 * address, both behind one lock. A caller asks MayTry first, checks the password when it may, and
 * reports the outcome through Failed or Succeeded; the times it passes must come from one clock.
 * Waits works out the delay from the count and the time of the last failure, while Count raises
 * the count and keeps the table within its bound.
 */
#include "LoginThrottle.h"

#include "CodePage.h"
#include "FormatText.h"
#include "SrvSettings.h"

#include <algorithm>

namespace corvsrv {

bool TLoginThrottle::Waits(TTable& table, const AnsiString& key, const TLoginLimits& limits, Int64 nowMs) {
  auto found = table.find(key);
  if (found == table.end()) return false;
  const TEntry& entry = found->second;
  if (nowMs - entry.LastMs >= limits.LockMs) {
    table.erase(found);
    return false;
  }
  if (entry.Failures < limits.FreeFailures) return false;
  // With the default user limits 3 failures give a wait of 1000 ms, 4 give 2000, 9 give 64000 and
  // 10 the whole 900000. An address, with limits 9 and 30, reaches that cap at 19 failures, where
  // 1000 << 10 exceeds it.
  Int64 wait = limits.LockMs;
  const Integer doublings = entry.Failures - limits.FreeFailures;
  if (entry.Failures < limits.LockFailures && doublings < 30)
    wait = std::min(limits.LockMs, limits.FirstDelayMs << doublings);
  return nowMs - entry.LastMs < wait;
}

void TLoginThrottle::Count(TTable& table, const AnsiString& key, const TLoginLimits& limits, Int64 nowMs) {
  auto found = table.find(key);
  if (found != table.end() && nowMs - found->second.LastMs >= limits.LockMs) found->second.Failures = 0;
  if (found == table.end() && table.size() >= MaxLoginEntries) {
    // Full: counts that ran out go first, else the oldest one.
    for (auto it = table.begin(); it != table.end();)
      it = nowMs - it->second.LastMs >= limits.LockMs ? table.erase(it) : std::next(it);
    if (table.size() >= MaxLoginEntries)
      table.erase(std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
        return a.second.LastMs < b.second.LastMs;
      }));
  }
  TEntry& entry = table[key];
  ++entry.Failures;
  entry.LastMs = nowMs;
}

TLoginLimits PeerLimitsOf(const TLoginLimits& user) {
  TLoginLimits peer = user;
  peer.FreeFailures *= PeerFailureFactor;
  peer.LockFailures *= PeerFailureFactor;
  return peer;
}

void TLoginThrottle::SetLimits(const TLoginLimits& user, const TLoginLimits& peer) {
  std::lock_guard<std::mutex> guard(FLock);
  FUserLimits = user;
  FPeerLimits = peer;
}

bool TLoginThrottle::MayTry(const AnsiString& user, const AnsiString& peer, Int64 nowMs) {
  std::lock_guard<std::mutex> guard(FLock);
  // Both tables are asked before the answers are combined, so a short circuit cannot leave a
  // run-out entry in the second.
  const bool userWaits = Waits(FUsers, user, FUserLimits, nowMs);
  const bool peerWaits = Waits(FPeers, peer, FPeerLimits, nowMs);
  return !userWaits && !peerWaits;
}

void TLoginThrottle::Failed(const AnsiString& user, const AnsiString& peer, Int64 nowMs) {
  std::lock_guard<std::mutex> guard(FLock);
  Count(FUsers, user, FUserLimits, nowMs);
  Count(FPeers, peer, FPeerLimits, nowMs);
}

void TLoginThrottle::Succeeded(const AnsiString& user) {
  std::lock_guard<std::mutex> guard(FLock);
  FUsers.erase(user);
}

void TLoginThrottle::Clear() {
  std::lock_guard<std::mutex> guard(FLock);
  FUsers.clear();
  FPeers.clear();
}

size_t TLoginThrottle::EntryCount() {
  std::lock_guard<std::mutex> guard(FLock);
  return FUsers.size() + FPeers.size();
}

TLoginThrottle& LoginThrottle() {
  static TLoginThrottle throttle;
  return throttle;
}

TLoginLimits ConfiguredLoginLimits() {
  const auto value = [](const char* key, Int64 def) {
    // A missing, unreadable, zero or negative setting falls back to the default.
    const Int64 read = plat::StrToInt64Def(ServerSettingsValue("Server", key, AnsiString()), def);
    return read > 0 ? read : def;
  };
  TLoginLimits limits;
  limits.FreeFailures = static_cast<Integer>(value("LoginFreeFailures", UserLoginLimits.FreeFailures));
  limits.LockFailures = static_cast<Integer>(value("LoginLockFailures", UserLoginLimits.LockFailures));
  limits.FirstDelayMs = value("LoginDelayMs", UserLoginLimits.FirstDelayMs);
  limits.LockMs = value("LoginLockMinutes", UserLoginLimits.LockMs / 60000) * 60000;
  return limits;
}

AnsiString LoginUserKey(const AnsiString& configName, const AnsiString& userName) {
  // The line break keeps the parts apart: AB with C and A with BC give different keys.
  return plat::AnsiUpperCase(configName) + "\n" + plat::AnsiUpperCase(userName);
}

AnsiString LoginPeerKey(const AnsiString& clientAddress) {
  // Cut at the last colon, so [::1]:5000 gives [::1]; without a colon rfind answers npos and the
  // whole text stays.
  return clientAddress.substr(0, clientAddress.rfind(':'));
}

}  // namespace corvsrv
