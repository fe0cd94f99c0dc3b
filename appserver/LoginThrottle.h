// Failed logins, counted per user (configuration and user name) and per
// peer address, so that guessing passwords costs the guesser time and the
// server little: after a few failures a further try must wait, the wait
// doubling with each failure, and after more the name or the address is
// refused for a while. A refused try is answered like a wrong password and
// never reaches the password check.
//
// What stays true:
// 1. A try is refused only for failures: a success forgets the user's
//    count (not the address's: a guesser's own account must not wash its
//    address clean), and a count whose last failure lies a lock period back
//    is forgotten by itself.
// 2. Refused tries do not count, so a guesser cannot keep a name locked
//    longer than its failures earned.
// 3. The tables stay bounded: at most MaxLoginEntries names and addresses
//    each; past it the oldest count goes first.
#pragma once
#include "SysTypes.h"

#include <map>
#include <mutex>

namespace corvsrv {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;

struct TLoginLimits {
  Integer FreeFailures = 0;  // failures before any wait
  Integer LockFailures = 0;  // failures after which the whole lock period applies
  Int64 FirstDelayMs = 0;    // the first wait, doubled with every further failure
  Int64 LockMs = 0;          // the longest wait, and how long a count is kept
};

// A user mistypes a few times ([Server] LoginFreeFailures, LoginLockFailures,
// LoginDelayMs, LoginLockMinutes of CorvWeb.ini); an address, a whole office
// behind one, PeerFailureFactor times as often.
inline constexpr TLoginLimits UserLoginLimits{3, 10, 1000, 15 * 60 * 1000};
inline constexpr Integer PeerFailureFactor = 3;
inline constexpr size_t MaxLoginEntries = 10000;

// The limits of an address for the limits of a user.
TLoginLimits PeerLimitsOf(const TLoginLimits& user);

class TLoginThrottle {
 public:
  explicit TLoginThrottle(TLoginLimits user = UserLoginLimits, TLoginLimits peer = PeerLimitsOf(UserLoginLimits))
      : FUserLimits(user), FPeerLimits(peer) {}
  // The limits from now on; the counts stay.
  void SetLimits(const TLoginLimits& user, const TLoginLimits& peer);

  // Whether a login of user from peer may be checked at nowMs (a steady
  // millisecond count); false: refuse it without checking the password.
  bool MayTry(const AnsiString& user, const AnsiString& peer, Int64 nowMs);
  void Failed(const AnsiString& user, const AnsiString& peer, Int64 nowMs);
  void Succeeded(const AnsiString& user);
  // Forgets every count (the server's end).
  void Clear();
  size_t EntryCount();

 private:
  struct TEntry {
    Integer Failures = 0;
    Int64 LastMs = 0;
  };
  using TTable = std::map<AnsiString, TEntry>;
  static bool Waits(TTable& table, const AnsiString& key, const TLoginLimits& limits, Int64 nowMs);
  static void Count(TTable& table, const AnsiString& key, const TLoginLimits& limits, Int64 nowMs);

  std::mutex FLock;
  TLoginLimits FUserLimits;
  TLoginLimits FPeerLimits;
  TTable FUsers;
  TTable FPeers;
};

// The server's one throttle.
TLoginThrottle& LoginThrottle();
// The limits of a user from the server's settings.
TLoginLimits ConfiguredLoginLimits();
// The key of a user of a configuration, the same for any case of the names.
AnsiString LoginUserKey(const AnsiString& configName, const AnsiString& userName);
// The address part of a client address "host:port".
AnsiString LoginPeerKey(const AnsiString& clientAddress);

}  // namespace corvsrv
