// The one exchange with the personal-data key service: a request line sent
// over TCP (TLS when asked) and the body of the HTTP reply. Every wait is
// bounded: the connect by the time-out, the whole reading by the same
// time-out again, and the reply's size by a cap. TLS runs over memory
// buffers, so all network reads and writes are this unit's own, under its
// deadline and without a signal on a closed peer.
#pragma once
#include "Streams.h"
#include "SysTypes.h"

namespace persons {

struct TKeyServiceOptions {
  // TLS with the peer's chain and host name checked; without it only a
  // loopback address is reached.
  bool TLS = false;
  // Trusted certificates (PEM); the system's store when empty.
  plat::AnsiString CAFile;
  plat::Integer TimeoutMs = 5000;
  // The most bytes the whole reply (head and body) may take.
  size_t MaxReply = 64 * 1024;
};

// Sends request to host:port and leaves the body of a "200" reply in body;
// false with the reason in error otherwise.
bool FetchKeyReply(const plat::AnsiString& host, plat::Word port, const plat::AnsiString& request,
                   const TKeyServiceOptions& options, plat::TMemoryStream& body, plat::AnsiString& error);

// Whether a dotted IPv4 text or host name resolves to 127.0.0.0/8.
bool IsLoopbackHost(const plat::AnsiString& host);

}  // namespace persons
