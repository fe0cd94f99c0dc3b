// What a stranger may make the web server hold: connections and requests
// of clients that have not logged in, counted per peer address and in
// total, and the bytes of request bodies buffered at any one time.
//
// What stays true:
// 1. A count never goes below zero and a peer at zero is forgotten, so the
//    table holds only peers that hold something now.
// 2. A budget ticket gives its bytes back exactly once, when it goes (on
//    whichever thread drops it); an empty ticket holds nothing.
// 3. Nothing here blocks: a caller past a limit is told so and refuses the
//    request or the connection itself.
#pragma once
#include "SysTypes.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace corvweb {

using plat::Int64;
using plat::Integer;

// Counts per peer address with a cap per peer and, optionally, in total.
// Used by the loop thread only: no lock.
class TPeerCounts {
 public:
  // Adds one for peer unless that would pass perPeer or (when total > 0)
  // total; answers whether it was added.
  bool TryAdd(const std::string& peer, Integer perPeer, Integer total = 0);
  void Remove(const std::string& peer);
  Integer Count(const std::string& peer) const;
  Integer Total() const { return FTotal; }
  void Clear();

 private:
  std::map<std::string, Integer> FCounts;
  Integer FTotal = 0;
};

// The bytes of request bodies the server holds, from the moment a request
// head announced its length until the request's work is done.
class TByteBudget {
 public:
  class TTicket {
   public:
    TTicket() = default;
    TTicket(TTicket&& other) noexcept { *this = std::move(other); }
    TTicket& operator=(TTicket&& other) noexcept;
    ~TTicket() { Release(); }
    TTicket(const TTicket&) = delete;
    TTicket& operator=(const TTicket&) = delete;
    Int64 Bytes() const { return FBytes; }
    void Release();

   private:
    friend class TByteBudget;
    std::atomic<Int64>* FUsed = nullptr;
    Int64 FBytes = 0;
  };

  explicit TByteBudget(Int64 limit = 0) : FLimit(limit) {}
  void SetLimit(Int64 limit) { FLimit = limit; }
  Int64 Limit() const { return FLimit; }
  // bytes taken from the budget into ticket; false (ticket left empty)
  // when they do not fit. Zero bytes always fit.
  bool Take(Int64 bytes, TTicket& ticket);
  Int64 Used() const { return FUsed.load(); }

 private:
  Int64 FLimit = 0;
  std::atomic<Int64> FUsed{0};
};

// The address part of "a.b.c.d:port".
std::string PeerAddress(const std::string& peer);

}  // namespace corvweb
