// A page of the web grid from a data image: 50 rows of a sorted and
// filtered image over data managers of 10k and 1M records, asked for by
// position (paging) and by key (the rows a client holds the keys of). The
// cost of a page must follow the rows asked for, not the size of the table,
// so the two figures of each request should stay close. Building the image
// (sorting, filtering) happens once per size, outside the timed loop.
#include "DataFields.h"
#include "DataImage.h"
#include "DataMan.h"
#include "Sectors.h"
#include "XMLTree.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using plat::AnsiString;
using plat::Integer;

struct TImageSetup {
  plat::TOwned<qrv::TDataManager> Dm{plat::Construct<qrv::TDataManager>()};
  plat::TOwned<qrv::TDataImage> Image{plat::Construct<qrv::TDataImage>()};

  explicit TImageSetup(int64_t n) {
    Dm->SetKeyFieldNames("ID");
    auto add = [this](const char* name, plat::Byte type, Integer size) {
      auto* field = static_cast<qrv::TDataField*>(Dm->DataFields()->Add());
      field->SetFieldName(name);
      field->SetFieldType(type);
      field->SetFieldSize(size);
    };
    add("ID", plat::ftInteger, 0);
    add("Dept", plat::ftString, 10);
    add("Name", plat::ftString, 24);
    add("Salary", plat::ftFloat, 0);
    Dm->Open();
    qrv::TRelation* relation = Dm->Relation();
    qrv::TSector* id = relation->SectorByName("ID");
    qrv::TSector* dept = relation->SectorByName("Dept");
    qrv::TSector* name = relation->SectorByName("Name");
    qrv::TSector* salary = relation->SectorByName("Salary");
    const char* depts[] = {"Sales", "IT", "HR", "Audit"};
    char text[24] = {};
    for (int64_t i = 0; i < n; ++i) {
      void* rec = relation->InitRecord(true);
      id->SetBufInteger(rec, static_cast<Integer>(i + 1));
      dept->SetBufString(rec, depts[i % 4]);
      std::snprintf(text, sizeof text, "Сотрудник %07lld", static_cast<long long>(i * 7919 % 1000003));
      name->SetBufString(rec, text);
      salary->SetBufFloat(rec, static_cast<double>(i % 1000));
      relation->Add(rec);
      relation->AppendKeyBuf(rec);
    }
    Image->SetDataMan(Dm.get());
    Image->SetIndexFieldNames("Name");
    qrv::TXMLNodes filter;
    filter.SetValue("Command", "ApplyFilter");
    filter.NodeByName("Fields\\Dept", true)->Add("IT");
    Image->HandleRequest(&filter);
  }
};

TImageSetup& SetupOf(int64_t n) {
  static std::map<int64_t, std::unique_ptr<TImageSetup>> setups;
  auto& setup = setups[n];
  if (!setup) setup = std::make_unique<TImageSetup>(n);
  return *setup;
}

void BM_ImagePage(benchmark::State& state) {
  TImageSetup& setup = SetupOf(state.range(0));
  const AnsiString first = std::to_string(setup.Image->VisibleCount() / 2);
  for (auto _ : state) {
    qrv::TXMLNodes request;
    request.SetValue("Command", "GetRecords");
    request.SetValue("First", first);
    request.SetValue("Count", "50");
    setup.Image->HandleRequest(&request);
    benchmark::DoNotOptimize(request.NodeCount());
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_ImagePage)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// 50 keys of visible records spread over the whole image ("IT" holds the
// IDs 2, 6, 10, ...), a different set each round, in an order that is
// neither the image's nor the keys'.
void BM_ImageByKey(benchmark::State& state) {
  TImageSetup& setup = SetupOf(state.range(0));
  const int64_t visible = setup.Image->VisibleCount();
  std::vector<AnsiString> keyLists;
  for (int64_t round = 0; round < 8; ++round) {
    AnsiString keys;
    for (int64_t j = 0; j < 50; ++j) {
      const int64_t at = (j * 7919 + round * 104729) % visible;
      keys += (keys.empty() ? "" : ",") + std::to_string(2 + 4 * at);
    }
    keyLists.push_back(keys);
  }
  size_t round = 0;
  for (auto _ : state) {
    qrv::TXMLNodes request;
    request.SetValue("Command", "GetRecords");
    request.SetValue("Keys", keyLists[round++ % keyLists.size()]);
    setup.Image->HandleRequest(&request);
    benchmark::DoNotOptimize(request.NodeCount());
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_ImageByKey)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
