// The scripts' parallel HTTP requests beside libcurl's multi interface:
// 1,000 GET requests spread over ten stub servers on loopback addresses,
// with the same number of connections per server on both sides, for a few
// connection counts and reply sizes. Both keep every reply body. Wall time
// is what counts (the work is waiting on sockets), so both report real time.
#include "StubHttpServer.h"
#include "XMLTree.h"
#include "uHttpSpray.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Addresses = 10;
constexpr int Requests = 1000;
constexpr int JobSize = 10;  // requests per job of the sender

struct TServers {
  explicit TServers(size_t replySize) {
    for (int i = 0; i < Addresses; ++i) {
      const std::string address = "127.0.0." + std::to_string(i + 1);
      All.push_back(std::make_unique<testnet::StubHttpServer>(address.c_str()));
      All.back()->SetDefault(testnet::TStubReply{.Filler = replySize});
    }
  }
  std::vector<std::unique_ptr<testnet::StubHttpServer>> All;
};

void SprayRequests(benchmark::State& state) {
  const auto connections = std::to_string(state.range(0));
  TServers servers(static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    qrv::TXMLNodes root("Задача");
    qrv::TXMLNodes* list = root.CreateNode("Сервера");
    list->SetValue("НаОдномУзле", connections);
    list->SetValue("НаОдномПорту", connections);
    for (int i = 0; i < Requests / JobSize; ++i) {
      qrv::TXMLNodes* job = list->CreateNode("Сервер");
      job->SetValue("Адрес", servers.All[static_cast<size_t>(i % Addresses)]->HostPort());
      for (int r = 0; r < JobSize; ++r) job->CreateNode("Запрос")->SetContent("/r" + std::to_string(r));
    }
    state.ResumeTiming();
    ablnet::THTTPSpray spray;
    spray.Start(&root);
    while (spray.Active()) spray.Wait(0xFFFFFFFF);
  }
  state.SetItemsProcessed(state.iterations() * Requests);
}

// Each reply is kept, as the sender keeps it for its request node.
size_t Keep(char* bytes, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(bytes, size * count);
  return size * count;
}

void CurlRequests(benchmark::State& state) {
  const long connections = static_cast<long>(state.range(0));
  TServers servers(static_cast<size_t>(state.range(1)));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, connections);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, connections * Addresses);
    std::vector<CURL*> easies;
    std::vector<std::string> bodies(Requests);
    for (int i = 0; i < Requests; ++i) {
      CURL* easy = curl_easy_init();
      const std::string url = "http://" + servers.All[static_cast<size_t>(i % Addresses)]->HostPort() + "/r" +
                              std::to_string(i % JobSize);
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Keep);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[static_cast<size_t>(i)]);
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_multi_add_handle(multi, easy);
      easies.push_back(easy);
    }
    int running = 1;
    while (running > 0) {
      curl_multi_perform(multi, &running);
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (CURL* easy : easies) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(multi);
  }
  curl_global_cleanup();
  state.SetItemsProcessed(state.iterations() * Requests);
}

void Shapes(benchmark::internal::Benchmark* b) {
  for (int connections : {1, 4})
    for (int size : {64, 16 * 1024}) b->Args({connections, size});
  b->ArgNames({"connections", "bytes"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(SprayRequests)->Apply(Shapes);
BENCHMARK(CurlRequests)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
