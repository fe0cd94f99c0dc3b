// The sorted string list (insertion in collation order, binary search) and
// TText formatting into a stack buffer that outgrows into its own block.
// Sizes are 1k and 64k strings or formatted pieces, so cost against size
// shows; items are strings or pieces per second.
#include "AnsiStrings.h"
#include "UText.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using plat::AnsiString;
using qrv::TAnsiStrings;
using qrv::TText;

// Keys in a scattered order, mixing Cyrillic and Latin so the collation
// does its real work.
std::vector<AnsiString> MakeKeys(int64_t n) {
  std::vector<AnsiString> keys;
  keys.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    int64_t k = i * 7919 % 1000003;
    keys.push_back((k % 2 ? "Счёт_" : "Account_") + std::to_string(k));
  }
  return keys;
}

// Filling a sorted list from empty: each Add finds its place and inserts.
void BM_SortedAdd(benchmark::State& state) {
  const auto keys = MakeKeys(state.range(0));
  for (auto _ : state) {
    TAnsiStrings list(true);
    for (const auto& k : keys) list.Add(k);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Binary search of a sorted list for keys that are all present.
void BM_SortedFind(benchmark::State& state) {
  const auto keys = MakeKeys(state.range(0));
  TAnsiStrings list(true);
  for (const auto& k : keys) list.Add(k);
  size_t next = 0;
  for (auto _ : state) {
    plat::Integer index = 0;
    benchmark::DoNotOptimize(list.Find(keys[next], index));
    benchmark::DoNotOptimize(index);
    if (++next == keys.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Building a line of n "name=value;" pieces through the printf-style
// formatter with an argument list.
void BM_TextFormat(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    qrv::TText4k buffer;
    TText text(buffer);
    for (int64_t i = 0; i < n; ++i)
      text.Add("%s=%d;", {"Поле", static_cast<plat::Integer>(i)});
    benchmark::DoNotOptimize(text.AsAnsiChar());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Appending integers and fixed-width columns, the report-line path.
void BM_TextNumbers(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    qrv::TText4k buffer;
    TText text(buffer);
    for (int64_t i = 0; i < n; ++i) {
      text.Add(static_cast<plat::Integer>(i), "%d");
      text.Width(static_cast<plat::Integer>(i * 31), 12, ' ', TText::alRight);
    }
    benchmark::DoNotOptimize(text.AsAnsiChar());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_SortedAdd)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_SortedFind)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_TextFormat)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_TextNumbers)->Arg(1 << 10)->Arg(1 << 16);
