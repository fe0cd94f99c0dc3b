// Record reads and searches of the data layer: ordering a relation, binary
// searches on an integer and a text key, reading sectors of every record,
// a data list's FindKey and its stream form, and the packed dataset read
// back through TTransporter. Relations hold 1k and 64k records of Code
// (int), Name (char 24) and Sum (float), so cost against size shows.
#include "DBTypes.h"
#include "DataList.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

using plat::Integer;
using qrv::NewSector;
using qrv::TDataList;
using qrv::TRelation;

// A scattered, duplicate-free key of record i (n stays below the modulus).
Integer KeyOf(int64_t i) { return static_cast<Integer>(i * 7919 % 1000003); }

void NameOf(Integer key, char (&name)[24]) { std::snprintf(name, sizeof name, "Запись %07d", key); }

// Frees the list it owns; the records go with it.
struct TListHolder {
  TDataList* List = plat::Construct<TDataList>("Bench");
  TListHolder() = default;
  TListHolder(const TListHolder&) = delete;
  TListHolder& operator=(const TListHolder&) = delete;
  ~TListHolder() { plat::Free(List); }
  TDataList* operator->() const { return List; }
};

// n records in insertion (unsorted) order.
void Fill(TDataList* list, int64_t n) {
  list->AddSectors({NewSector("Code", qrv::sdtInt), NewSector("Name", qrv::sdtChar, 24),
                    NewSector("Sum", qrv::sdtFloat)});
  list->Open();
  qrv::TSector* code = list->SectorByName("Code");
  qrv::TSector* name = list->SectorByName("Name");
  qrv::TSector* sum = list->SectorByName("Sum");
  char text[24] = {};
  for (int64_t i = 0; i < n; ++i) {
    void* rec = list->InitRecord(true);
    const Integer key = KeyOf(i);
    NameOf(key, text);
    code->SetBufInteger(rec, key);
    name->SetBufString(rec, text);
    sum->SetBufFloat(rec, key * 0.25);
    list->Add(rec);
  }
}

std::vector<Integer> Keys(int64_t n) {
  std::vector<Integer> keys;
  for (int64_t i = 0; i < n; ++i) keys.push_back(KeyOf((i * 31 + 7) % n));
  return keys;
}

// Sorting the whole relation on a new order (and dropping it again).
void BM_RelationSetOrder(benchmark::State& state) {
  TListHolder list;
  Fill(list.List, state.range(0));
  for (auto _ : state) {
    list->SetOrder("Code");
    state.PauseTiming();
    list->SetOrder("");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Binary search on the integer order sector.
void BM_RelationFindInt32(benchmark::State& state) {
  TListHolder list;
  Fill(list.List, state.range(0));
  list->SetOrder("Code");
  const auto keys = Keys(state.range(0));
  size_t next = 0;
  void* buffer = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list->FindInt32OrderedBuffer(keys[next], buffer));
    if (++next == keys.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Binary search on the text order sector, exact and case-blind.
void BM_RelationFindText(benchmark::State& state) {
  TListHolder list;
  Fill(list.List, state.range(0));
  list->SetOrder("Name");
  std::vector<std::vector<char>> names;
  for (Integer key : Keys(state.range(0))) {
    char text[24] = {};
    NameOf(key, text);
    names.emplace_back(text, text + sizeof text);
  }
  const bool exact = state.range(1) != 0;
  size_t next = 0;
  void* buffer = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list->FindAnsiCharsBuffer(names[next].data(), buffer, exact));
    if (++next == names.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Reading every sector of every record through the sector accessors.
void BM_RelationReadSectors(benchmark::State& state) {
  TListHolder list;
  Fill(list.List, state.range(0));
  qrv::TSector* code = list->SectorByName("Code");
  qrv::TSector* name = list->SectorByName("Name");
  qrv::TSector* sum = list->SectorByName("Sum");
  char text[256] = {};
  if (name->Size() > sizeof text) return state.SkipWithError("Name sector larger than the read buffer");
  for (auto _ : state) {
    int64_t total = 0;
    for (Integer i = 0; i < list->Count(); ++i) {
      void* rec = list->Records(i);
      total += code->GetBufInteger(rec);
      list->ReadBufSector(rec, text, name->Offset(), name->Size());
      total += text[0];
      total += static_cast<int64_t>(sum->GetBufFloat(rec));
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// FindKey on a data list: the binary search plus making the record current.
void BM_DataListFindKey(benchmark::State& state) {
  TListHolder list;
  Fill(list.List, state.range(0));
  list->SetOrder("Code");
  const auto keys = Keys(state.range(0));
  size_t next = 0;
  for (auto _ : state) {
    const qrv::TConstValue key[] = {keys[next]};
    benchmark::DoNotOptimize(list->FindKey(qrv::TConstValues(key)));
    if (++next == keys.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Reading a data list back from its stream form.
void BM_DataListLoadData(benchmark::State& state) {
  TListHolder source;
  Fill(source.List, state.range(0));
  plat::TMemoryStream stream;
  source->SaveData(&stream, true);
  TListHolder list;
  Fill(list.List, 0);
  for (auto _ : state) {
    stream.SetPosition(0);
    list->LoadData(&stream, true);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * stream.Size());
}

// Opening a packed dataset and reading every field of every record as text,
// as a consumer of a remote reply does.
void BM_PackedRead(benchmark::State& state) {
  TListHolder source;
  Fill(source.List, state.range(0));
  plat::TMemoryStream stream;
  qrv::PackData(source.List, &stream);
  auto* reader = plat::Construct<qrv::TTransporter>();
  reader->SetFreeStreamAfterClose(false);
  int64_t records = 0;
  for (auto _ : state) {
    stream.SetPosition(0);  // the reader starts at the stream's position
    reader->SetStream(&stream);  // closing lets go of the stream
    reader->Open();
    size_t bytes = 0;
    for (records = 0; !reader->Eof(); reader->Next(), ++records)
      for (plat::TField* field : *reader->Fields()) bytes += field->AsString().size();
    reader->Close();
    benchmark::DoNotOptimize(bytes);
  }
  if (records != state.range(0)) state.SkipWithError("the packed stream did not read back whole");
  plat::Free(reader);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * stream.Size());
}

}  // namespace

BENCHMARK(BM_RelationSetOrder)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_RelationFindInt32)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_RelationFindText)->ArgsProduct({{1 << 10, 1 << 16}, {1, 0}});
BENCHMARK(BM_RelationReadSectors)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_DataListFindKey)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_DataListLoadData)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_PackedRead)->Arg(1 << 10)->Arg(1 << 16);
