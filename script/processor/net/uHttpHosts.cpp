/*
 * Decides whether a connection to a host, port and address may be made. The constructor cuts the
 * list text into entries once, and Allows compares a request against them, by the host as written
 * and by the address reached. Only a table without entries falls back to the reserved address
 * check, which reads the address as IPv4 first and then as IPv6.
 */
#include "uHttpHosts.h"

#include "Collation.h"
#include "FormatText.h"

#include <arpa/inet.h>

#include <cstring>

namespace ablnet {

namespace {

bool IsSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsReservedIPv4(std::uint32_t host) {
  return (host & 0xFFFF0000u) == 0xA9FE0000u   // 169.254.0.0/16
         || (host & 0xF0000000u) == 0xE0000000u  // 224.0.0.0/4
         || host == 0;
}

}  // namespace

THostTable::THostTable(const AnsiString& list) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsSeparator(list[i])) ++i;
    size_t end = i;
    while (end < list.size() && !IsSeparator(list[end])) ++end;
    if (end == i) break;
    const AnsiString item = list.substr(i, end - i);
    i = end;
    TEntry entry;
    const size_t colon = item.rfind(':');
    // One colon splits a port off; more belong to an IPv6 address.
    if (colon != AnsiString::npos && item.find(':') == colon) {
      entry.Host = item.substr(0, colon);
      // A port text that is no number gives -2, so the check below drops the item instead of
      // storing it with -1, which matches any port.
      entry.Port = plat::StrToIntDef(item.substr(colon + 1), -2);
      if (entry.Port < 0 || entry.Port > 0xFFFF) continue;  // an entry nobody can match
    } else {
      entry.Host = item;
    }
    if (!entry.Host.empty()) FEntries.push_back(std::move(entry));
  }
}

bool THostTable::Matches(const TEntry& entry, const AnsiString& host, Word port) const {
  return plat::AnsiSameText(entry.Host, host) && (entry.Port < 0 || entry.Port == port);
}

bool THostTable::Allows(const AnsiString& host, Word port, const AnsiString& address) const {
  if (FEntries.empty()) return !IsReserved(address);
  for (const TEntry& entry : FEntries)
    if (Matches(entry, host, port) || Matches(entry, address, port)) return true;
  return false;
}

bool THostTable::IsReserved(const AnsiString& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return IsReservedIPv4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  const unsigned char* b = v6.s6_addr;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(b, mapped, sizeof mapped) == 0)
    return IsReservedIPv4(static_cast<std::uint32_t>(b[12]) << 24 | static_cast<std::uint32_t>(b[13]) << 16 |
                          static_cast<std::uint32_t>(b[14]) << 8 | b[15]);
  static const unsigned char unspecified[16] = {};
  // The mask keeps the top two bits of the second byte, so fe80 to febf match.
  return (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)  // fe80::/10
         || b[0] == 0xFF                           // ff00::/8
         || std::memcmp(b, unspecified, sizeof unspecified) == 0;
}

}  // namespace ablnet
