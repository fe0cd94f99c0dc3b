// TReviseAccumulator: one of a report program's accumulators, a static set
// whose rows sum an amount (column 3) per combination of three values
// (columns 0 to 2: a result row, a result column and a third value). Rows
// already there (from earlier selections or the program itself) take part;
// a hash of the three values finds a row in constant time however many
// there are, so feeding an accumulator costs the same per step as the
// grouping itself. Rows others take out or put in between (a script called
// back) are noticed by the list's change count, and the hash is read again.
#pragma once
#include "StaticSet.h"

#include <cstdint>
#include <unordered_map>

namespace ablrunner {

using plat::Int64;

class TReviseAccumulator {
 public:
  // Raises when the set has fewer than four columns.
  explicit TReviseAccumulator(qrv::TStaticSet* set);

  // Adds amount to the row of the three values, made when there is none.
  void Add(void* row, plat::Integer column, Int64 third, double amount);

 private:
  struct TKey {
    Int64 Row = 0, Column = 0, Third = 0;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& k) const;
  };
  TKey KeyOf(const void* rec) const;
  void Rebuild();

  qrv::TStaticList* FList = nullptr;
  qrv::TSector* FSectors[4] = {};
  std::unordered_map<TKey, void*, TKeyHash> FRows;
  plat::UInt64 FSeen = 0;  // the list's change count the hash was made for
};

// A value read as a 64-bit number whatever the sector keeps (pointers by
// their address).
Int64 SectorInt64(qrv::TSector* sector, const void* rec);

// Folds value into hash h, starting from HashSeed: whole numbers that differ
// in a few low bits still spread over the whole table.
constexpr std::uint64_t HashSeed = 0x9E3779B97F4A7C15ull;
std::uint64_t HashStep(std::uint64_t h, Int64 value);

// sum + amount rounded as money is.
constexpr plat::Integer MoneyDecimals = 2;
double AddMoney(double sum, double amount);

}  // namespace ablrunner
