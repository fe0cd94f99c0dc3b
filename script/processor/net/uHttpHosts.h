// Which servers the scripts' parallel requests may reach, and the limits of
// their exchanges: read from the server's settings by whoever makes the
// sender, so the network library itself needs no settings source.
#pragma once
#include "uHttpMessages.h"

#include <vector>

namespace ablnet {

struct TSpraySettings {
  // Allowed "host" or "host:port" entries separated by commas, semicolons
  // or blanks; empty: every host but the reserved addresses.
  AnsiString Hosts;
  plat::Integer ConnectTimeout = 30 * 1000;  // ms
  plat::Integer ReadTimeout = 300 * 1000;    // ms, each wait for the peer
  plat::Int64 MaxBody = THTTPQueue::DefaultMaxBody;
};

class THostTable {
 public:
  explicit THostTable(const AnsiString& list = AnsiString());

  bool Empty() const { return FEntries.empty(); }
  // Whether a connection to host:port that would reach address (dotted
  // text) may be made. A list allows its entries alone, matched on the
  // host as written or on the address; without one every address is
  // allowed but the reserved ones.
  bool Allows(const AnsiString& host, Word port, const AnsiString& address) const;
  // Link-local, multicast and unspecified addresses (IPv4, IPv6 and IPv4
  // mapped into IPv6): where nothing a script should ask answers, or where
  // a cloud host's metadata service does. Texts that are no address: false.
  static bool IsReserved(const AnsiString& address);

 private:
  struct TEntry {
    AnsiString Host;
    plat::Integer Port = -1;  // any
  };
  bool Matches(const TEntry& entry, const AnsiString& host, Word port) const;

  std::vector<TEntry> FEntries;
};

}  // namespace ablnet
