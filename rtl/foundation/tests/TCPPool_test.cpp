#include "TCPPool.h"

#include "PrintAnsi.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace qrv;
using qrvtest::TRecordedRequest;
using qrvtest::TScriptedReply;
using qrvtest::TScriptedServer;

// Polls until pred holds; false after a generous limit.
template <class P>
bool Eventually(P pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A client object; housekeeping ticks only when a test drives them.
struct TClient {
  TNetAutoObject* Object = plat::Construct<TNetAutoObject>();
  TClient(Word port, Integer keepConnTime) {
    Object->TimerInterval = 3600 * 1000;
    Object->SetKeepConnTime(keepConnTime);
    if (port) Object->SetHost("127.0.0.1:" + std::to_string(port));
  }
  ~TClient() { plat::Free(Object); }
  TNetAutoObject* operator->() { return Object; }
};

TScriptedServer::THandler Echo() {
  return [](const TRecordedRequest& r, int) { return TScriptedServer::Ok("reply" + std::to_string(r.Connection)); };
}

TEST(NetRequestHead, ByteExactHeads) {
  TClient client(0, 0);
  client->SetAddress("localhost");
  client->SetPort(8080);
  EXPECT_EQ(client->GetCommandRequest("server~enter", nullptr, ""),
            "GET /server~enter HTTP/1.0\r\nHost: localhost:8080\r\n\r\n");
  plat::TStringStream body("twelve bytes");
  EXPECT_EQ(client->GetCommandRequest("m~c", &body, "rawxml"),
            "POST /m~c HTTP/1.0\r\nHost: localhost:8080\r\nContent-type: rawxml\r\nContent-length: 12\r\n\r\n");
  client->SetKeepConnTime(30);
  client->SetContType("text");
  EXPECT_EQ(client->GetCommandRequest("m~c", &body, ""),
            "POST /m~c HTTP/1.0\r\nHost: localhost:8080\r\nConnection: keep-alive\r\nContent-type: text\r\n"
            "Content-length: 12\r\n\r\n");
  plat::TStringStream empty;
  EXPECT_EQ(client->GetCommandRequest("m~c", &empty, "rawxml"),
            "GET /m~c HTTP/1.0\r\nHost: localhost:8080\r\nConnection: keep-alive\r\n\r\n");
}

TEST(NetRequestHead, LineBreaksCannotSplitTheHead) {
  TClient client(0, 0);
  client->SetAddress("localhost");
  client->SetPort(80);
  plat::TStringStream body("x");
  EXPECT_EQ(client->GetCommandRequest("m~c HTTP/1.0\r\nX-Injected: 1", nullptr, ""), "");
  EXPECT_EQ(client->GetCommandRequest("m~c", &body, "rawxml\r\nX-Injected: 1"), "");
  EXPECT_EQ(client->GetCommandRequest("m~c\n", nullptr, ""), "");
  EXPECT_FALSE(client->ReceiveStream("bad\r\ncommand", &body, ""));
}

TEST(NetAutoObject, NoAddressIsReported) {
  TClient client(0, 30);
  plat::TStringStream stream("request");
  EXPECT_FALSE(client->ReceiveStream("m~c", &stream, ""));
  EXPECT_EQ(stream.DataString(), "Не задан адрес сервера");
  EXPECT_FALSE(client->ReceiveStream("m~c", nullptr, ""));
}

TEST(NetPool, OneThreadReusesItsSocket) {
  TScriptedServer server(Echo());
  TClient client(server.Port, 30);
  EXPECT_EQ(client->ReceiveString("a~b"), "reply0");
  EXPECT_EQ(client->ReceiveString("a~b", "body"), "reply0");
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(client->PoolCount(), 1);
  EXPECT_TRUE(client->TimerRunning());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].Text.find("Connection: keep-alive\r\n"), std::string::npos);
  EXPECT_EQ(requests[1].Text.substr(requests[1].Text.size() - 4), "body");
}

TEST(NetPool, WithoutKeepAliveEveryRequestHasItsSocket) {
  TScriptedServer server(Echo());
  TClient client(server.Port, 0);
  EXPECT_EQ(client->ReceiveString("a~b"), "reply0");
  EXPECT_EQ(client->ReceiveString("a~b"), "reply1");
  EXPECT_EQ(client->PoolCount(), 0);
  EXPECT_FALSE(client->TimerRunning());
  EXPECT_EQ(server.Requests()[0].Text.find("keep-alive"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return server.ClosedByClient() == 2; }));
}

TEST(NetPool, TwoThreadsAtOnceGetTwoSockets) {
  // The server answers only when both requests are in, so both threads are
  // inside a request at the same time.
  TScriptedServer* self = nullptr;
  TScriptedServer server([&](const TRecordedRequest& r, int) {
    Eventually([&] { return self->Requests().size() >= 2; });
    return TScriptedServer::Ok("ok");
  });
  self = &server;
  TClient client(server.Port, 30);
  AnsiString first, second;
  std::thread other([&] { second = client->ReceiveString("a~b"); });
  first = client->ReceiveString("a~b");
  other.join();
  EXPECT_EQ(first, "ok");
  EXPECT_EQ(second, "ok");
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(client->PoolCount(), 2);
}

TEST(NetPool, NestedUseOfAThreadGetsItsOwnSocket) {
  TScriptedServer server(Echo());
  TClient client(server.Port, 30);
  TTCPResult outer, inner;
  SOCKET a = client->GetPoolSocket(&outer);
  SOCKET b = client->GetPoolSocket(&inner);
  EXPECT_NE(a, b);
  EXPECT_EQ(client->PoolCount(), 2);
  client->ReleaseSocket(b);
  client->ReleaseSocket(a);
  TTCPResult again;
  SOCKET c = client->GetPoolSocket(&again);
  EXPECT_TRUE(c == a || c == b);
  client->ReleaseSocket(c);
}

TEST(NetPool, IdleSocketsAgeOutTickByTick) {
  TScriptedServer server(Echo());
  TClient client(server.Port, 2);
  EXPECT_EQ(client->ReceiveString("a~b"), "reply0");
  client->FlushSockets();
  client->FlushSockets();
  EXPECT_EQ(client->PoolCount(), 1) << "idle for exactly KeepConnTime ticks";
  client->FlushSockets();
  EXPECT_EQ(client->PoolCount(), 0);
  EXPECT_FALSE(client->TimerRunning()) << "an empty pool stops its timer";
  EXPECT_TRUE(Eventually([&] { return server.ClosedByClient() == 1; }));
  // The next request connects anew and starts a timer again.
  EXPECT_EQ(client->ReceiveString("a~b"), "reply1");
  EXPECT_TRUE(client->TimerRunning());
}

TEST(NetPool, TimerThreadClosesIdleSocketsAndEnds) {
  TScriptedServer server(Echo());
  TClient client(server.Port, 1);
  client->TimerInterval = 20;
  EXPECT_EQ(client->ReceiveString("a~b"), "reply0");
  EXPECT_TRUE(Eventually([&] { return client->PoolCount() == 0 && !client->TimerRunning(); }));
  EXPECT_TRUE(Eventually([&] { return server.ClosedByClient() == 1; }));
}

// A kept-alive socket the server closed while it lay in the pool is seen
// before anything goes out on it: the request, a POST too, goes once, on a
// fresh socket.
TEST(NetPool, SocketClosedWhileIdleIsReplacedBeforeTheRequestGoes) {
  TScriptedServer server([](const TRecordedRequest& r, int) {
    return TScriptedServer::Ok("reply" + std::to_string(r.Connection), true);  // closes after each reply
  });
  TClient client(server.Port, 30);
  EXPECT_EQ(client->ReceiveString("a~b"), "reply0");
  TTCPResult probe;
  const SOCKET pooled = client->GetPoolSocket(&probe);
  EXPECT_TRUE(Eventually([&] {
    bool readable = false, inError = false;
    plat::SelectRead(pooled, 0, readable, inError);
    return readable || inError;
  })) << "the server's close reaches the pooled socket";
  client->ReleaseSocket(pooled);
  EXPECT_EQ(client->ReceiveString("a~b", "body"), "reply1");
  EXPECT_EQ(server.Connections(), 2);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u) << "the POST went once";
  EXPECT_EQ(requests[1].Text.substr(requests[1].Text.size() - 4), "body");
}

// When no reply byte came on a reused socket, the request goes once more on
// a fresh socket only when acting on it twice does no harm (GET): a POST
// that reached the server is never sent again, and its failure, a time-out
// included, is the answer. The server counts what reached it.
TEST(NetPool, OnlyIdempotentRequestsAreSentAgainAfterNoReply) {
  struct TCase {
    const char* Name;
    bool Post;
    bool Silent;  // the server neither answers nor closes (else it closes unanswered)
    const char* Error;  // nil: sent again and answered on the fresh socket
  } cases[] = {
      {"GET closed unanswered", false, false, nullptr},
      {"GET without a reply in time", false, true, nullptr},
      {"POST closed unanswered", true, false, SServerUnavailable},
      {"POST without a reply in time", true, true, STimeoutExpired},
  };
  for (const TCase& c : cases) {
    TScriptedServer server([&](const TRecordedRequest& r, int index) -> TScriptedReply {
      if (r.Connection == 0 && index == 1) {
        TScriptedReply none;
        none.Close = !c.Silent;
        none.Silent = c.Silent;
        return none;
      }
      return TScriptedServer::Ok("answer" + std::to_string(r.Connection));
    });
    TClient client(server.Port, 30);
    ASSERT_EQ(client->ReceiveString("a~b"), "answer0") << c.Name;
    plat::TStringStream stream(c.Post ? "body" : "");
    const AnsiString head = client->GetCommandRequest("c~d", c.Post ? &stream : nullptr, "");
    TTCPResult res(&stream);
    const bool ok = client->ExecutePooled(res, head, 1);
    size_t reached = 0;
    for (const TRecordedRequest& r : server.Requests()) reached += r.Text.find("/c~d ") != std::string::npos;
    if (c.Error) {
      EXPECT_FALSE(ok) << c.Name;
      EXPECT_ANSI_EQ(c.Error, res.ErrorMessage()) << c.Name;
      EXPECT_EQ(1u, reached) << c.Name << ": sent once";
      EXPECT_EQ(1, server.Connections()) << c.Name;
    } else {
      EXPECT_TRUE(ok) << c.Name << ": " << res.ErrorMessage();
      EXPECT_EQ("answer1", stream.DataString()) << c.Name;
      EXPECT_EQ(2u, reached) << c.Name << ": once on each socket";
    }
    EXPECT_EQ(ok ? 1 : 0, client->PoolCount()) << c.Name << ": a failed socket is gone, a good one kept";
  }
}

TEST(NetPool, LateTrailerLinesStayWithTheirReply) {
  TScriptedServer server([](const TRecordedRequest&, int index) -> TScriptedReply {
    if (index == 0)
      return {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n",
               "Content-Length: 0\r\n\r\n"}};
    return TScriptedServer::Ok("second");
  });
  TClient client(server.Port, 30);
  const AnsiString head = client->GetCommandRequest("a~b", nullptr, "");
  for (const char* body : {"Wiki", "second"}) {
    plat::TStringStream stream;
    TTCPResult res(&stream);
    EXPECT_TRUE(client->ExecutePooled(res, head, 10)) << body << ": " << res.ErrorMessage();
    EXPECT_EQ(stream.DataString(), body);
    EXPECT_EQ(res.HeaderText().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << res.HeaderText();
  }
  EXPECT_EQ(server.Connections(), 1);
}

// A failed request closes its own socket and nothing else: a socket busy
// with another request meanwhile stays open and usable, also when the pool
// is emptied, and its user closes it on release.
TEST(NetPool, FailedRequestDropsOnlyItsOwnSocket) {
  TScriptedServer server([](const TRecordedRequest& r, int) -> TScriptedReply {
    if (r.Text.find(" /missing ") != std::string::npos) return {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}};
    return TScriptedServer::Ok("fine" + std::to_string(r.Connection));
  });
  TClient client(server.Port, 30);
  const AnsiString head = client->GetCommandRequest("a~b", nullptr, "");
  TTCPResult busyRes;
  const SOCKET busy = client->GetPoolSocket(&busyRes);  // connection 0, in use meanwhile
  plat::TStringStream stream("body");
  EXPECT_FALSE(client->ReceiveStream("missing", &stream, ""));
  EXPECT_EQ(stream.DataString(), "HTTP Error (404) NOT FOUND");
  EXPECT_EQ(client->PoolCount(), 1) << "the failed request's socket is gone, the busy one stays";
  EXPECT_TRUE(Eventually([&] { return server.ClosedByClient() == 1; }));
  ExecuteTCPRequest(busy, head, &busyRes, 10);
  EXPECT_EQ(busyRes.ErrorMessage(), "");
  client->ReleaseSocket(busy);
  EXPECT_EQ(client->ReceiveString("a~b"), "fine0") << "the busy socket went back to the pool";

  TTCPResult again;
  ASSERT_EQ(client->GetPoolSocket(&again), busy);
  client->ResetSockets();
  EXPECT_EQ(client->PoolCount(), 0);
  ExecuteTCPRequest(busy, head, &again, 10);
  EXPECT_EQ(again.ErrorMessage(), "") << "emptying the pool leaves a busy socket open";
  client->ReleaseSocket(busy);
  EXPECT_TRUE(Eventually([&] { return server.ClosedByClient() == 2; })) << "its user closed it";
  EXPECT_EQ(client->ReceiveString("a~b"), "fine2");
}

// Seven threads share one client object: six fetch a 1 MB file whose bytes
// name the request, one asks for a missing page over and over. Every good
// request must get its own body whole. A hang is caught by a deadline
// (threads still reading cannot be abandoned, so the run ends there).
TEST(NetPool, MissingPageBesideSixLargeFetches) {
  const std::string filler(1 << 20, '.');
  TScriptedServer server([&](const TRecordedRequest& r, int) -> TScriptedReply {
    const size_t start = r.Text.find(' ') + 2, end = r.Text.find(' ', start);
    const std::string path = r.Text.substr(start, end - start);
    if (path == "missing") return {{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}};
    return TScriptedServer::Ok(path + filler.substr(path.size()));
  });
  TClient client(server.Port, 30);
  constexpr int Fetchers = 6, Rounds = 4;
  std::atomic<int> finished{0}, good{0};
  std::atomic<bool> fetching{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < Fetchers; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < Rounds; ++round) {
        const std::string path = "file~" + std::to_string(t) + "-" + std::to_string(round);
        plat::TStringStream stream;
        const bool ok = client->ReceiveStream(path, &stream, "");
        if (ok && stream.DataString() == path + filler.substr(path.size())) ++good;
        EXPECT_TRUE(ok) << path << ": " << stream.DataString().substr(0, 100);
      }
      ++finished;
    });
  threads.emplace_back([&] {
    for (int missing = 0; fetching.load() || missing < 3; ++missing) {
      plat::TStringStream stream;
      EXPECT_FALSE(client->ReceiveStream("missing", &stream, ""));
      EXPECT_EQ(stream.DataString(), "HTTP Error (404) NOT FOUND");
    }
    ++finished;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (finished.load() < Fetchers + 1) {
    if (finished.load() >= Fetchers) fetching = false;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "MissingPageBesideSixLargeFetches: requests still running after 120 s\n");
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), Fetchers * Rounds);
}

// A socket goes back to the pool only after a clean exchange: otherwise the
// rest of the old reply would be read as the answer to the next request.
TEST(NetPool, UncleanExchangeDoesNotReturnItsSocket) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Pieces;
    bool Late;  // the server answers only after the client gave up
    bool Stop;  // the request is stopped from another thread
  };
  const std::string late = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate";
  const TCase cases[] = {
      {"time-out", {late}, true, false},
      {"stopped", {late}, true, true},
      {"broken chunks", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", late}, false, false},
      {"ended by the close", {"HTTP/1.0 200 OK\r\n\r\nfirst"}, false, false},
  };
  for (const auto& c : cases) {
    // A late reply waits for the first exchange to end, so it lands on the
    // old connection just when a wrongly pooled socket would be used again
    // (the bound only keeps a broken client from holding the test).
    std::promise<void> givenUp;
    std::shared_future<void> firstEnded = givenUp.get_future().share();
    TScriptedServer server([&](const TRecordedRequest& r, int index) -> TScriptedReply {
      if (r.Connection > 0 || index > 0) return TScriptedServer::Ok("fresh" + std::to_string(r.Connection));
      if (c.Late) firstEnded.wait_for(std::chrono::seconds(15));
      return {c.Pieces};
    });
    TClient client(server.Port, 30);
    const AnsiString head = client->GetCommandRequest("a~b", nullptr, "");
    TTCPResult first;
    std::thread stopper([&] {
      if (!c.Stop) return;
      Eventually([&] { return !server.Requests().empty(); });
      first.SetTerminated(true);
    });
    client->ExecutePooled(first, head, 1);
    givenUp.set_value();
    stopper.join();
    EXPECT_EQ(client->PoolCount(), 0) << c.Name;
    plat::TStringStream stream;
    TTCPResult second(&stream);
    EXPECT_TRUE(client->ExecutePooled(second, head, 10)) << c.Name << ": " << second.ErrorMessage();
    EXPECT_EQ(stream.DataString(), "fresh1") << c.Name;
  }
}

TEST(NetPool, ConnectionFailureLeavesTheStream) {
  Word closedPort;
  {
    TScriptedServer probe(Echo());
    closedPort = probe.Port;
  }
  TClient client(closedPort, 30);
  plat::TStringStream stream("body");
  EXPECT_FALSE(client->ReceiveStream("a~b", &stream, ""));
  EXPECT_EQ(stream.DataString(), "body");
}

TEST(NetAutoObject, SetHostKeepsOrDropsThePool) {
  TScriptedServer server(Echo());
  TClient client(server.Port, 30);
  const AnsiString host = "127.0.0.1:" + std::to_string(server.Port);
  EXPECT_EQ(client->GetHost(), host);
  EXPECT_EQ(client->ReceiveString("a~b"), "reply0");
  client->SetHost(host);
  EXPECT_EQ(client->PoolCount(), 1);
  client->SetHost("example.invalid:81");
  EXPECT_EQ(client->PoolCount(), 0);
  EXPECT_EQ(client->Address(), "example.invalid");
  EXPECT_EQ(client->Port(), 81);
  client->SetHost("other:port");
  EXPECT_EQ(client->Port(), 80);
  client->SetHost("");
  EXPECT_EQ(client->GetHost(), "");
  EXPECT_FALSE(client->IsLocal());
}

TEST(TCPThreadTest, PooledThreadFillsTheCallersResult) {
  TScriptedServer server(Echo());
  TClient client(server.Port, 30);
  TTCPResult res;
  const AnsiString head = client->GetCommandRequest("a~b", nullptr, "");
  TTCPThread* thread = TTCPThread::CreateWithPool(client.Object, head, &res);
  auto handle = thread->Handle();
  thread->Start();
  ASSERT_EQ(handle->WaitFor(15000), plat::wrSignaled);
  EXPECT_TRUE(res.Terminated()) << "the thread tells its end through the result";
  EXPECT_EQ(res.ErrorMessage(), "");
  EXPECT_EQ(static_cast<plat::TMemoryStream*>(res.Stream())->Size(), 6);
  EXPECT_EQ(client->PoolCount(), 1);
}

TEST(TCPThreadTest, SendThreadPostsItsBodyAndTellsTheWindow) {
  TScriptedServer server(Echo());
  plat::LPARAM failed = -1;
  bool told = false;
  plat::HWND wnd = plat::AllocateHWnd([&](plat::TMessage& m) {
    if (m.Msg == plat::WM_USER + 7) {
      told = true;
      failed = m.LParam;
    }
  });
  plat::TStringStream body("payload");
  TTCPThread::CreateToSend("127.0.0.1", std::to_string(server.Port), "POST /a~b HTTP/1.0\r\nContent-length: 7\r\n\r\n",
                           &body, wnd, plat::WM_USER + 7);
  // The notification is sent to this thread's window: it is answered while
  // this thread waits in its queue.
  EXPECT_TRUE(Eventually([&] {
    plat::WaitMessage(50);
    return told;
  }));
  plat::DeallocateHWnd(wnd);
  ASSERT_TRUE(told);
  EXPECT_EQ(failed, 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Text.substr(server.Requests()[0].Text.size() - 7), "payload");
}

TEST(LocalServer, ProgramThatEndsWithoutAPortIsNotWaitedFor) {
  TNetAutoObject* client = plat::Construct<TNetAutoObject>(u"/bin/true");
  EXPECT_FALSE(client->IsLocal());
  EXPECT_EQ(client->Port(), 0);
  plat::Free(client);
  TNetAutoObject* missing = plat::Construct<TNetAutoObject>(u"/no/such/program");
  EXPECT_FALSE(missing->IsLocal());
  plat::Free(missing);
}

TEST(LocalServer, StartedServerReportsItsPortToTheWaitingThread) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "needs python3 to play the started server";
  TScriptedServer server(Echo());
  // The program posts WM_USER + 1 with the port to the thread named by its
  // argument, through that thread's queue socket.
  char path[] = "/tmp/qrv_localserverXXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string script =
      "#!/usr/bin/python3\n"
      "import socket, struct, sys\n"
      "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
      "s.sendto(struct.pack('<IIQq', 0x47534D51, 0x401, " + std::to_string(server.Port) + ", 0),"
      " b'\\0qrv.msgq.' + sys.argv[1].encode())\n";
  ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::fchmod(fd, 0700);
  ::close(fd);
  plat::UnicodeString program;
  for (char c : std::string(path)) program += static_cast<char16_t>(c);
  TNetAutoObject* client = plat::Construct<TNetAutoObject>(program);
  EXPECT_TRUE(client->IsLocal());
  EXPECT_EQ(client->Address(), "localhost");
  EXPECT_EQ(client->Port(), server.Port);
  plat::Free(client);  // sends "exit" to the server it started
  ::unlink(path);
  EXPECT_TRUE(Eventually([&] { return server.Requests().size() == 2; }));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Text.rfind("GET /server~enter HTTP/1.0\r\n", 0), 0u);
  EXPECT_EQ(requests[1].Text.rfind("GET /exit HTTP/1.0\r\n", 0), 0u);
}

}  // namespace
