// The conversions under the XML and JSON readers and the memory stream
// writes under every writer. Texts are the kinds a reader converts one by
// one: short ASCII names, numbers, Cyrillic values with spaces and digits,
// and long ASCII values; throughput is bytes of input per second. The
// stream rows write a 1 MB block in pieces of 4, 100 and 64k bytes into a
// stream that starts empty, so the cost of growing it shows. The heap
// keeps its pages (KeepHeapPages): on these machines the first touch of a
// fresh page costs more than the writes themselves.
#include "CompareRows.h"
#include "CodePage.h"
#include "Streams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::AnsiString;

const bool GHeapKept = (qrvbench::KeepHeapPages(), true);

// Kind 0: names and numbers; 1: Cyrillic values; 2: long ASCII; 3: all mixed.
std::vector<std::string> ReaderTexts(int64_t kind) {
  const std::string staff = plat::AnsiToUtf8("Сотрудник отдела учёта ");
  const std::string dept = plat::AnsiToUtf8("Бухгалтерия & учёт, строка ");
  std::vector<std::string> texts;
  for (int i = 0; i < 4000; ++i) {
    const std::string n = std::to_string(i * 7919 % 100003);
    if (kind == 0 || kind == 3) {
      texts.push_back("Code");
      texts.push_back(n);
    }
    if (kind == 1 || kind == 3) {
      texts.push_back(staff + n);
      texts.push_back(dept + n + plat::AnsiToUtf8(" (итог)"));
    }
    if (kind == 2 || kind == 3) texts.push_back("application/x-generated-document-type-number-" + n + ".part");
  }
  return texts;
}

int64_t TotalBytes(const std::vector<std::string>& texts) {
  int64_t bytes = 0;
  for (const auto& t : texts) bytes += static_cast<int64_t>(t.size());
  return bytes;
}

void BM_Utf8ToAnsiBuffer(benchmark::State& state) {
  const auto texts = ReaderTexts(state.range(0));
  const int64_t bytes = TotalBytes(texts);
  std::vector<char> out(4096);
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(plat::Utf8ToAnsiBuffer(t.data(), t.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The text of an element is converted where it lies, after the reader has
// gathered it: each text is copied into a scratch buffer and converted in
// place there (the copy is timed too, as the reader's gathering would be).
void BM_Utf8ToAnsiInPlace(benchmark::State& state) {
  const auto texts = ReaderTexts(state.range(0));
  const int64_t bytes = TotalBytes(texts);
  std::vector<char> scratch(4096);
  for (auto _ : state) {
    for (const auto& t : texts) {
      std::memcpy(scratch.data(), t.data(), t.size());
      benchmark::DoNotOptimize(plat::Utf8ToAnsiBuffer(scratch.data(), t.size(), scratch.data()));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_MemoryStreamWrites(benchmark::State& state) {
  constexpr int64_t Total = 1 << 20;
  const auto piece = static_cast<plat::Integer>(state.range(0));
  const AnsiString bytes(static_cast<size_t>(piece), 'x');
  for (auto _ : state) {
    plat::TMemoryStream stream;
    for (int64_t done = 0; done < Total; done += piece) stream.WriteBuffer(bytes.data(), piece);
    benchmark::DoNotOptimize(stream.Memory());
  }
  state.SetBytesProcessed(state.iterations() * Total);
}

// With --benchmark_repetitions the minimum is reported too: on a shared
// machine it moves least with the load.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_Utf8ToAnsiBuffer)->DenseRange(0, 3)->ComputeStatistics("min", Least);
BENCHMARK(BM_Utf8ToAnsiInPlace)->DenseRange(0, 3)->ComputeStatistics("min", Least);
BENCHMARK(BM_MemoryStreamWrites)->Arg(4)->Arg(100)->Arg(64 << 10)->ComputeStatistics("min", Least);
