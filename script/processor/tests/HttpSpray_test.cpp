// Parallel HTTP requests against stub servers on loopback addresses: jobs
// and their requests, replies and logs written back into the tree, the
// limits per host and per address, failures and mandatory requests, waits,
// stops and collection, HTTP/1.0 servers that close, time and size limits,
// the table of allowed hosts, and many addresses with many jobs at once.
#include "AnsiStrings.h"
#include "StubHttpServer.h"
#include "XMLTree.h"
#include "net/uHttpSpray.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace spraytest {
namespace {

using ablnet::THostTable;
using ablnet::THTTPSpray;
using ablnet::TSpraySettings;
using plat::AnsiString;
using plat::Integer;
using qrv::TXMLNodes;
using testnet::StubHttpServer;
using testnet::TStubReply;

constexpr plat::Cardinal Forever = 0xFFFFFFFF;

// The request tree a script hands over.
struct TTree {
  std::unique_ptr<TXMLNodes> Root = std::make_unique<TXMLNodes>("Задача");
  TXMLNodes* Servers = nullptr;

  explicit TTree(const char* hostLimit = nullptr, const char* portLimit = nullptr) {
    Servers = Root->CreateNode("Сервера");
    if (hostLimit) Servers->SetValue("НаОдномУзле", hostLimit);
    if (portLimit) Servers->SetValue("НаОдномПорту", portLimit);
  }
  TXMLNodes* Server(const std::string& address, const char* name = "Сервер") {
    TXMLNodes* server = Servers->CreateNode(name);
    server->SetValue("Адрес", address);
    return server;
  }
};

TXMLNodes* Request(TXMLNodes* server, const std::string& url, const std::string& data = std::string()) {
  TXMLNodes* node = server->CreateNode("Запрос");
  node->SetContent(url);
  if (!data.empty()) node->GetData()->Write(data.data(), static_cast<Integer>(data.size()));
  return node;
}

std::string DataOf(TXMLNodes* node) {
  plat::TMemoryStream* data = node->DataOrNull();
  return data ? std::string(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()))
              : std::string();
}

// The log lines of a request node; none without a log node.
std::vector<std::string> LogOf(TXMLNodes* node) {
  std::vector<std::string> lines;
  TXMLNodes* log = node->NodeByName("Лог");
  if (!log) return lines;
  qrv::TAnsiStrings list;
  list.SetCommaText(log->Content());
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

std::string LastLog(TXMLNodes* node) {
  const std::vector<std::string> lines = LogOf(node);
  return lines.empty() ? std::string() : lines.back();
}

// Waits without limit until the run is collected; answers the total.
Integer WaitAll(THTTPSpray& spray) {
  for (;;) {
    const Integer got = spray.Wait(Forever);
    if (got < 0 || !spray.Active()) return got;
  }
}

std::vector<std::string> Paths(const StubHttpServer& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.Requests()) paths.push_back(request.Path);
  return paths;
}

TEST(HttpSpray, TreesWithoutJobsStartNothing) {
  StubHttpServer server;
  THTTPSpray spray;
  EXPECT_EQ(0, spray.Start(nullptr));
  TXMLNodes bare("Задача");
  EXPECT_EQ(0, spray.Start(&bare));
  EXPECT_EQ(nullptr, bare.NodeByName("Сервера"));  // looked for, never made
  TTree tree;
  Request(tree.Server("127.0.0.1"), "/no-port");
  Request(tree.Server(":" + std::to_string(server.Port())), "/no-host");
  Request(tree.Server(server.HostPort(), "Другой"), "/other-name");
  tree.Server(server.HostPort());  // a job without requests still counts
  tree.Server(server.HostPort(), "СЕРВЕР");  // names compare without case
  EXPECT_EQ(2, spray.Start(tree.Root.get()));
  EXPECT_EQ(2, WaitAll(spray));
  EXPECT_TRUE(server.Requests().empty());
  TTree empty;
  EXPECT_EQ(0, spray.Start(empty.Root.get()));
  EXPECT_FALSE(spray.Active());
  for (auto call : {&THTTPSpray::Quit, &THTTPSpray::Kill}) EXPECT_EQ(-1, (spray.*call)());
  EXPECT_EQ(-1, spray.Wait(0));
}

TEST(HttpSpray, RepliesAndLogsAreWrittenBackIntoTheNodes) {
  StubHttpServer server;
  server.On("/echo", TStubReply{.Echo = true});
  server.On("/empty", TStubReply{.Body = ""});
  server.On("/short", TStubReply{.Body = "xy"});
  TTree tree;
  TXMLNodes* job = tree.Server(server.HostPort());
  TXMLNodes* get = Request(job, "/get?a=1");
  TXMLNodes* post = Request(job, "/echo", "payload");
  TXMLNodes* shorter = Request(job, "/short", "a much longer request body");
  TXMLNodes* emptied = Request(job, "/empty", "sent");
  TXMLNodes* oops = Request(job, "/empty");
  TXMLNodes* quiet = Request(job, "/quiet");
  quiet->SetValue("Лог", "0");
  TXMLNodes* headers = Request(job, "/headers")->CreateNode("Заголовок");
  headers->CreateNode("X-One")->SetContent("1");
  headers->CreateNode("X-Two")->SetContent("2");
  headers->CreateNode("x-one")->SetContent("3");

  THTTPSpray spray;
  ASSERT_EQ(1, spray.Start(tree.Root.get()));
  EXPECT_EQ(-1, spray.Start(tree.Root.get()));
  EXPECT_EQ(1, WaitAll(spray));
  EXPECT_EQ(-1, spray.Wait(0));

  EXPECT_EQ("ok", DataOf(get));
  EXPECT_EQ("payload", DataOf(post));
  EXPECT_EQ("xy", DataOf(shorter));
  EXPECT_EQ("", DataOf(emptied));
  EXPECT_EQ("", DataOf(oops));
  EXPECT_EQ("ok", DataOf(quiet));
  const std::vector<std::string> full = {"Отправляем запрос на сервер", "Запрос отправлен - читаем ответ",
                                         "Ответ получен", "Данные с сервера записаны в узел"};
  EXPECT_EQ(full, LogOf(get));
  EXPECT_EQ("Данные с сервера отсутствуют", LastLog(emptied));
  EXPECT_EQ("!!! Упс !!!", LastLog(oops));
  EXPECT_EQ(nullptr, quiet->NodeByName("Лог"));

  const auto seen = server.Requests();
  ASSERT_EQ(7u, seen.size());
  EXPECT_EQ("GET /get?a=1 HTTP/1.0\r\nContent-Length:0\r\n", seen[0].Head);
  EXPECT_EQ("POST /echo HTTP/1.0\r\nContent-Length:7\r\n", seen[1].Head);
  EXPECT_EQ("payload", seen[1].Body);
  EXPECT_EQ("GET /headers HTTP/1.0\r\nx-one:3\r\nX-Two:2\r\nContent-Length:0\r\n", seen[6].Head);
  EXPECT_EQ(1, server.Connections());  // one connection carries the whole job
}

TEST(HttpSpray, AFailedRequestSkipsTheRestButMandatoryOnes) {
  StubHttpServer server;
  TTree tree;
  TXMLNodes* job = tree.Server(server.HostPort());
  Request(job, "/first");
  TXMLNodes* failing = Request(job, "");
  TXMLNodes* mandatory = Request(job, "/third");
  TXMLNodes* optional = Request(job, "/fourth");
  optional->SetValue("Обязательно", "0");
  TXMLNodes* injected = Request(tree.Server(server.HostPort()), "/x HTTP/1.0\r\nX-Evil: 1\r\n\r\nGET /y");
  TXMLNodes* badHeader = Request(tree.Server(server.HostPort()), "/h");
  badHeader->CreateNode("Заголовок")->CreateNode("X-Evil")->SetContent("a\r\nX-Other: b");

  THTTPSpray spray;
  ASSERT_EQ(3, spray.Start(tree.Root.get()));
  EXPECT_EQ(3, WaitAll(spray));
  EXPECT_EQ((std::vector<std::string>{"/first", "/third"}), Paths(server));
  EXPECT_EQ(0u, LastLog(failing).rfind("!!! Exception: ", 0));
  EXPECT_EQ("ok", DataOf(mandatory));
  EXPECT_EQ(nullptr, optional->NodeByName("Лог"));
  for (TXMLNodes* node : {injected, badHeader}) EXPECT_EQ(0u, LastLog(node).rfind("!!! Exception: ", 0));
}

TEST(HttpSpray, JobsOfOneAddressShareItsConnections) {
  StubHttpServer server;
  server.SetDefault(TStubReply{.EchoPath = true});
  {
    TTree tree;  // one connection: the newest job first
    Request(tree.Server(server.HostPort()), "/older");
    Request(tree.Server(server.HostPort()), "/newer");
    THTTPSpray spray;
    ASSERT_EQ(2, spray.Start(tree.Root.get()));
    EXPECT_EQ(2, WaitAll(spray));
    EXPECT_EQ((std::vector<std::string>{"/newer", "/older"}), Paths(server));
    EXPECT_EQ(1, server.Connections());
  }
  TTree tree(nullptr, "3");
  for (int i = 0; i < 3; ++i) Request(tree.Server(server.HostPort()), "/p" + std::to_string(i));
  THTTPSpray spray;
  ASSERT_EQ(3, spray.Start(tree.Root.get()));
  EXPECT_EQ(3, WaitAll(spray));
  EXPECT_EQ(4, server.Connections());  // three more, one per worker
}

TEST(HttpSpray, TheHostLimitCapsJobsOfOneHost) {
  testnet::TStubGauge gauge;
  std::vector<std::unique_ptr<StubHttpServer>> servers;
  TTree tree("2", "1");
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<StubHttpServer>());
    servers.back()->SetGauge(&gauge);
    servers.back()->SetDefault(TStubReply{.DelayMs = 60});
    for (int j = 0; j < 2; ++j) Request(tree.Server(servers.back()->HostPort()), "/slow");
  }
  THTTPSpray spray;
  ASSERT_EQ(6, spray.Start(tree.Root.get()));
  EXPECT_EQ(6, WaitAll(spray));
  EXPECT_EQ(2, gauge.Max.load());
}

TEST(HttpSpray, ServersThatCloseAreReconnected) {
  struct TCase {
    const char* Name;
    TStubReply Reply;
  };
  const TCase cases[] = {
      {"HTTP/1.0 with a length", TStubReply{.EchoPath = true, .Http10 = true}},
      {"HTTP/1.0 to the close", TStubReply{.EchoPath = true, .Http10 = true, .NoLength = true}},
      {"connection: close", TStubReply{.EchoPath = true, .Close = true}},
  };
  for (const TCase& c : cases) {
    StubHttpServer server;
    server.SetDefault(c.Reply);
    TTree tree;
    TXMLNodes* job = tree.Server(server.HostPort());
    std::vector<TXMLNodes*> requests;
    for (int i = 0; i < 3; ++i) requests.push_back(Request(job, "/r" + std::to_string(i)));
    THTTPSpray spray;
    ASSERT_EQ(1, spray.Start(tree.Root.get())) << c.Name;
    EXPECT_EQ(1, WaitAll(spray)) << c.Name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ("/r" + std::to_string(i), DataOf(requests[i])) << c.Name;
    EXPECT_EQ(3, server.Connections()) << c.Name;
  }
}

TEST(HttpSpray, TimeAndSizeLimitsFailTheRequestOnly) {
  StubHttpServer server;
  server.On("/silent", TStubReply{.Silent = true});
  server.On("/huge", TStubReply{.Filler = 5000});
  TSpraySettings settings;
  settings.ReadTimeout = 200;
  settings.MaxBody = 1000;
  TTree tree;
  TXMLNodes* job = tree.Server(server.HostPort());
  TXMLNodes* silent = Request(job, "/silent");
  TXMLNodes* huge = Request(job, "/huge");
  TXMLNodes* after = Request(job, "/after");
  THTTPSpray spray(settings);
  ASSERT_EQ(1, spray.Start(tree.Root.get()));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(1, WaitAll(spray));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(0u, LastLog(silent).rfind("!!! TSocketStream.Error: Select", 0)) << LastLog(silent);
  EXPECT_NE(std::string::npos, LastLog(silent).find("10060"));
  EXPECT_EQ(0u, LastLog(huge).rfind("!!! Exception: ", 0)) << LastLog(huge);
  EXPECT_EQ("", DataOf(huge));
  EXPECT_EQ("ok", DataOf(after));  // on a new connection
  EXPECT_EQ(3, server.Connections());
}

TEST(HttpSpray, WaitCountsAndTheNextRunStartsFromZero) {
  StubHttpServer server;
  server.On("/slow", TStubReply{.Body = "first", .DelayMs = 300});
  TTree tree;
  TXMLNodes* node = Request(tree.Server(server.HostPort()), "/slow");
  THTTPSpray spray;
  ASSERT_EQ(1, spray.Start(tree.Root.get()));
  EXPECT_EQ(0, spray.Wait(0));
  EXPECT_EQ(1, WaitAll(spray));
  EXPECT_EQ("first", DataOf(node));
  // Again: the node now holds the reply, which goes out as a POST.
  server.On("/slow", TStubReply{.Echo = true});
  Request(tree.Server(server.HostPort()), "/slow");
  ASSERT_EQ(2, spray.Start(tree.Root.get()));
  EXPECT_EQ(2, WaitAll(spray));
  const auto seen = server.Requests();
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(1u, std::count_if(seen.begin() + 1, seen.end(), [](const auto& r) {
              return r.Method == "POST" && r.Body == "first";
            }));
}

TEST(HttpSpray, QuitLeavesPendingJobsAndKillEndsBlockedOnes) {
  StubHttpServer server;
  server.SetDefault(TStubReply{.EchoPath = true, .DelayMs = 100});
  TTree tree;
  for (int i = 0; i < 6; ++i) Request(tree.Server(server.HostPort()), "/j" + std::to_string(i));
  THTTPSpray spray;
  ASSERT_EQ(6, spray.Start(tree.Root.get()));
  while (server.Requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The job under way ends; the one its worker takes next counts as
  // finished without running; the rest are neither run nor counted.
  const Integer finished = spray.Quit();
  EXPECT_EQ(3, finished);
  EXPECT_EQ(2u, server.Requests().size());
  EXPECT_EQ(-1, spray.Quit());

  server.On("/silent", TStubReply{.Silent = true});
  TTree silent;
  TXMLNodes* node = Request(silent.Server(server.HostPort()), "/silent");
  ASSERT_EQ(1, spray.Start(silent.Root.get()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_EQ(1, spray.Kill());
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(2));
  EXPECT_EQ(0u, LastLog(node).rfind("!!! ", 0)) << LastLog(node);
}

TEST(HttpSpray, FreeingDuringARunJoinsEverything) {
  StubHttpServer server;
  server.SetDefault(TStubReply{.Silent = true});
  TTree tree("4", "2");
  for (int i = 0; i < 4; ++i) Request(tree.Server(server.HostPort()), "/s");
  const auto started = std::chrono::steady_clock::now();
  {
    THTTPSpray spray;
    ASSERT_EQ(4, spray.Start(tree.Root.get()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // Freed without a wait: nothing went into the tree.
  EXPECT_EQ(nullptr, tree.Servers->GetNode(0)->GetNode(0)->NodeByName("Лог"));
  for (int i = 0; i < 100 && server.OpenConnections() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(0, server.OpenConnections());
}

TEST(HttpSpray, NodesTakenOutDuringARunGetNothing) {
  StubHttpServer server;
  server.SetDefault(TStubReply{.EchoPath = true, .DelayMs = 50});
  TTree tree;
  Request(tree.Server(server.HostPort()), "/gone");
  TXMLNodes* kept = tree.Server(server.HostPort());
  Request(kept, "/also-gone");
  TXMLNodes* stays = Request(kept, "/stays");
  THTTPSpray spray;
  ASSERT_EQ(2, spray.Start(tree.Root.get()));
  tree.Servers->DeleteNode(0);  // frees the job's node and its request
  kept->DeleteNode(0);
  EXPECT_EQ(2, WaitAll(spray));
  EXPECT_EQ("/stays", DataOf(stays));
  EXPECT_EQ(3u, server.Requests().size());  // copies of the requests were sent
}

TEST(HttpSpray, AStopCheckEndsAWaitWithoutLimit) {
  StubHttpServer server;
  server.SetDefault(TStubReply{.Silent = true});
  TTree tree;
  Request(tree.Server(server.HostPort()), "/s");
  THTTPSpray spray;
  std::atomic<bool> stopped{false};
  spray.SetStopCheck([&stopped] { return stopped.load(); });
  ASSERT_EQ(1, spray.Start(tree.Root.get()));
  std::thread stopper([&stopped] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stopped = true;
  });
  EXPECT_EQ(0, spray.Wait(Forever));
  stopper.join();
  EXPECT_EQ(1, spray.Kill());
}

TEST(HttpSprayHosts, ReservedAddressesAndListedHosts) {
  const char* reserved[] = {"169.254.169.254", "fe80::1", "224.0.0.1", "0.0.0.0", "::",
                            "::ffff:169.254.169.254", "ff02::1", "239.255.255.250"};
  for (const char* address : reserved) EXPECT_TRUE(THostTable::IsReserved(address)) << address;
  const char* allowed[] = {"127.0.0.1", "10.0.0.1", "192.168.1.1", "::1", "::ffff:10.0.0.1", "8.8.8.8", "host"};
  for (const char* address : allowed) EXPECT_FALSE(THostTable::IsReserved(address)) << address;

  const THostTable open;
  EXPECT_TRUE(open.Allows("localhost", 80, "127.0.0.1"));
  EXPECT_FALSE(open.Allows("metadata", 80, "169.254.169.254"));
  const THostTable listed("api.example; 10.0.0.7:8080, Other.Example");
  EXPECT_TRUE(listed.Allows("API.example", 1, "10.1.1.1"));
  EXPECT_TRUE(listed.Allows("x", 8080, "10.0.0.7"));
  EXPECT_FALSE(listed.Allows("x", 8081, "10.0.0.7"));
  EXPECT_TRUE(listed.Allows("other.example", 80, "169.254.169.254"));  // listed by whoever runs the server
  EXPECT_FALSE(listed.Allows("127.0.0.1", 80, "127.0.0.1"));
}

std::vector<in_addr> ResolveToMetadata(const AnsiString&, Integer&) {
  in_addr address{};
  ::inet_pton(AF_INET, "169.254.169.254", &address);
  return {address};
}

TEST(HttpSprayHosts, ARefusedServerFailsStartAndLeavesTheObjectIdle) {
  StubHttpServer server;
  const ablnet::TResolver saved = ablnet::SetResolver(&ResolveToMetadata);
  struct TRestore {
    ablnet::TResolver Saved;
    ~TRestore() { ablnet::SetResolver(Saved); }
  } restore{saved};
  const std::string port = std::to_string(server.Port());
  struct TCase {
    std::string Address;
    TSpraySettings Settings;
    const char* Message;
  };
  TSpraySettings listed;
  listed.Hosts = "10.0.0.1";
  const TCase cases[] = {
      {"169.254.169.254:80", {}, "169.254.169.254:80"},
      {"0.0.0.0:" + port, {}, "0.0.0.0:"},
      {"metadata.internal:80", {}, "metadata.internal:80"},
      {server.HostPort(), listed, "127.0.0.1:"},
  };
  for (const TCase& c : cases) {
    TTree tree;
    Request(tree.Server(server.HostPort()), "/fine");  // made before the refused one
    Request(tree.Server(c.Address), "/refused");
    THTTPSpray spray(c.Settings);
    try {
      spray.Start(tree.Root.get());
      ADD_FAILURE() << c.Address;
    } catch (const THTTPSpray::Error& e) {
      EXPECT_NE(std::string::npos, e.Message().find(c.Message)) << e.Message();
    }
    EXPECT_FALSE(spray.Active());
    EXPECT_EQ(-1, spray.Wait(0));
  }
  EXPECT_TRUE(server.Requests().empty());
  // A connection that cannot be made fails Start with the socket's message,
  // and the object runs the next tree as if nothing had happened.
  TTree tree;
  Request(tree.Server(server.HostPort()), "/fine");
  Request(tree.Server("127.0.0.1:1"), "/closed");
  THTTPSpray spray;
  EXPECT_THROW(spray.Start(tree.Root.get()), ablnet::TIPv4SocketFactory::Error);
  TTree badPort;
  Request(badPort.Server("127.0.0.1:http"), "/x");
  EXPECT_THROW(spray.Start(badPort.Root.get()), ablnet::TIPv4SocketFactory::Error);
  TTree next;
  Request(next.Server(server.HostPort()), "/fine");
  ASSERT_EQ(1, spray.Start(next.Root.get()));
  EXPECT_EQ(1, WaitAll(spray));
  EXPECT_EQ(1u, server.Requests().size());
}

// Many addresses, many jobs, several connections each: what the thread
// checker runs.
TEST(HttpSprayThreads, TwentyAddressesWithTenJobsEach) {
  constexpr int Addresses = 20, Jobs = 10;
  std::vector<std::unique_ptr<StubHttpServer>> servers;
  TTree tree("3", "2");
  std::vector<TXMLNodes*> nodes;
  for (int a = 0; a < Addresses; ++a) {
    const std::string address = "127.0.0." + std::to_string(a + 1);
    servers.push_back(std::make_unique<StubHttpServer>(address.c_str()));
    servers.back()->SetDefault(TStubReply{.EchoPath = true});
    for (int j = 0; j < Jobs; ++j) {
      TXMLNodes* job = tree.Server(servers.back()->HostPort());
      for (int r = 0; r < 2; ++r) nodes.push_back(Request(job, "/" + std::to_string(a) + "/" + std::to_string(j * 2 + r)));
    }
  }
  THTTPSpray spray;
  ASSERT_EQ(Addresses * Jobs, spray.Start(tree.Root.get()));
  Integer last = 0;
  while (spray.Active()) {
    const Integer got = spray.Wait(20);
    if (got > 0) {
      EXPECT_GE(got, last);
      last = got;
    }
  }
  EXPECT_EQ(Addresses * Jobs, last);
  for (TXMLNodes* node : nodes) EXPECT_EQ(AnsiString(node->Content()), DataOf(node));
  for (const auto& server : servers) EXPECT_EQ(2, server->Connections());
}

}  // namespace
}  // namespace spraytest
