/*
 * Keeps running totals of what is held: a successful TryAdd is undone by one Remove, and a
 * successful Take by the release of its ticket.
 */
#include "RequestLimits.h"

namespace corvweb {

bool TPeerCounts::TryAdd(const std::string& peer, Integer perPeer, Integer total) {
  if (total > 0 && FTotal >= total) return false;
  Integer& count = FCounts[peer];
  // The lookup above inserts a zero for a new peer, so a refusal at cap 0 must erase it again.
  if (count >= perPeer) {
    if (count == 0) FCounts.erase(peer);
    return false;
  }
  ++count;
  ++FTotal;
  return true;
}

void TPeerCounts::Remove(const std::string& peer) {
  auto found = FCounts.find(peer);
  if (found == FCounts.end()) return;
  --FTotal;
  if (--found->second <= 0) FCounts.erase(found);
}

Integer TPeerCounts::Count(const std::string& peer) const {
  auto found = FCounts.find(peer);
  return found == FCounts.end() ? 0 : found->second;
}

void TPeerCounts::Clear() {
  FCounts.clear();
  FTotal = 0;
}

TByteBudget::TTicket& TByteBudget::TTicket::operator=(TTicket&& other) noexcept {
  if (this == &other) return *this;
  Release();
  FUsed = other.FUsed;
  FBytes = other.FBytes;
  other.FUsed = nullptr;
  other.FBytes = 0;
  return *this;
}

void TByteBudget::TTicket::Release() {
  if (FUsed) FUsed->fetch_sub(FBytes);
  FUsed = nullptr;
  FBytes = 0;
}

bool TByteBudget::Take(Int64 bytes, TTicket& ticket) {
  ticket.Release();
  if (bytes <= 0) return true;
  Int64 used = FUsed.load();
  // A failed exchange reloads used and the limit is tested afresh: with limit 100 and 60 used, of
  // two racing takes of 30 one reaches 90 and the other, seeing 120, fails.
  do {
    if (used + bytes > FLimit) return false;
  } while (!FUsed.compare_exchange_weak(used, used + bytes));
  ticket.FUsed = &FUsed;
  ticket.FBytes = bytes;
  return true;
}

std::string PeerAddress(const std::string& peer) { return peer.substr(0, peer.rfind(':')); }

}  // namespace corvweb
