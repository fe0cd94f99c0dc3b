// HTTP/1.0 messages of the scripts' network library: the two-way list, URL
// decoding, outgoing messages byte for byte, the queue cutting received
// bytes into messages (pieces, several in one read, the length header's
// spellings, the limits), reading back through the cache, the start line's
// parts, and the socket stream against a loopback peer of the test's own.
#include "LoopbackListener.h"
#include "net/uHttpMessages.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace httptest {
namespace {

using ablnet::THTTPEdit;
using ablnet::THTTPQueue;
using ablnet::TSocketStream;
using plat::AnsiString;
using TState = THTTPQueue::THTTPPacketLoadState;
using TPacket = THTTPQueue::THTTPPacket;

int Freed = 0;
struct TCounted : ablnet::T2Object {
  ~TCounted() override { ++Freed; }
};

TEST(NetList, LinksAndOwnsItsElements) {
  Freed = 0;
  {
    ablnet::T2List list;
    ablnet::T2List other;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(nullptr, list.Head());
    auto* a = new TCounted;
    auto* b = new TCounted;
    auto* c = new TCounted;
    list.Add(a).Add(b);
    other.Add(b);  // already linked: stays where it is
    EXPECT_EQ(2, list.Count());
    EXPECT_EQ(0, other.Count());
    ablnet::T2List::Before(b, c);
    EXPECT_EQ(a, list.Head());
    EXPECT_EQ(c, a->Right());
    EXPECT_EQ(b, list.Tail());
    list.Remove(const_cast<ablnet::T2Object*>(list.Entry()));
    EXPECT_EQ(3, list.Count());
    EXPECT_EQ(c, other.Steal(c, list));
    EXPECT_EQ(2, list.Count());
    EXPECT_EQ(1, other.Count());
    ablnet::T2List::After(nullptr, a);
    EXPECT_EQ(2, list.Count());
  }
  EXPECT_EQ(3, Freed);
}

TEST(HttpMessages, UrlDecodeAndHeaderSafety) {
  const char* const cases[][2] = {
      {"%41", "A"},      {"a%zzb", "ab"},   {"ab%4", "ab%4"}, {"a%", "a%"},
      {"a+b", "a+b"},    {"%C6%e6", "Жж"}, {"plain", "plain"}, {"%%41", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], ablnet::UrlDecode(c[0])) << c[0];
  EXPECT_TRUE(ablnet::IsHeaderSafe("text: with all else"));
  for (const AnsiString bad : {AnsiString("a\rb"), AnsiString("a\nb"), AnsiString("a\0b", 3)})
    EXPECT_FALSE(ablnet::IsHeaderSafe(bad));
}

// Everything an edit offers, taken in pieces of at most piece bytes.
std::string Drain(THTTPEdit& edit, plat::Integer piece) {
  std::string sent;
  for (;;) {
    plat::Integer size = piece;
    const char* bytes = edit.Peek(size);
    if (!bytes) return sent;
    sent.append(bytes, static_cast<size_t>(size));
    edit.Commit(size);
  }
}

TEST(HttpMessages, EditSendsHeaderAndBody) {
  THTTPEdit edit("POST", "/путь?a=1", "HTTP/1.0");
  edit.Add("Host", "h");
  edit.Add("Content-Length", "99");  // replaced in its place by the real size
  edit.Add("X-Empty", "");
  edit.Add("HOST", "g");
  edit.Write("abc", 3);
  const std::string expected = "POST /путь?a=1 HTTP/1.0\r\nHOST:g\r\nContent-Length:3\r\n\r\nabc";
  EXPECT_EQ(expected, Drain(edit, 0));
  EXPECT_EQ(nullptr, [&edit] { plat::Integer size = 0; return edit.Peek(size); }());
  edit.Seek(0);
  EXPECT_EQ(expected, Drain(edit, 5));

  THTTPEdit get("GET", "/", "HTTP/1.0");
  EXPECT_EQ("GET / HTTP/1.0\r\nContent-Length:0\r\n\r\n", Drain(get, 0));
  get.Seek(0);
  EXPECT_EQ(32, get.Commit(4));
  EXPECT_EQ(0, get.Commit(1000));

  THTTPEdit empty("GET", "", "HTTP/1.0");
  empty.Write("abc", 3);
  plat::Integer size = 10;
  EXPECT_EQ(nullptr, empty.Peek(size));
  EXPECT_EQ(0, size);
  EXPECT_EQ(0, empty.Commit(5));
}

std::string Body(TPacket* packet) {
  std::string body;
  plat::Integer size = 0;
  packet->Peek(size);
  packet->Commit(size);  // the header
  for (;;) {
    size = 0;
    const char* bytes = packet->Peek(size);
    if (!bytes) return body;
    body.append(bytes, static_cast<size_t>(size));
    packet->Commit(size);
  }
}

// The head message through the queue, as far as it has arrived.
std::string TakeMessage(THTTPQueue& queue) {
  std::string all;
  TPacket* head = queue.Peek();
  while (head && queue.Peek() == head) {
    plat::Integer size = 0;
    const char* bytes = queue.Peek(size);
    if (!bytes) break;
    all.append(bytes, static_cast<size_t>(size));
    queue.Commit(size);
  }
  return all;
}

std::string Offered(THTTPQueue& queue, plat::Integer size) {
  const char* bytes = queue.Peek(size);
  return bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

void Feed(THTTPQueue& queue, const std::string& bytes) { queue.Write(bytes.data(), static_cast<plat::Integer>(bytes.size())); }

TEST(HttpQueue, HeaderInPiecesIsParsedWithItsEnd) {
  THTTPQueue queue;
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
  auto* packet = new TPacket(&queue);
  std::unique_ptr<TPacket> owner(packet);
  const size_t cuts[] = {0, 5, 17, 36, 37, 38, 39, 40};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
    const plat::Integer piece = static_cast<plat::Integer>(cuts[i + 1] - cuts[i]);
    EXPECT_EQ(piece, packet->Write(reply.data() + cuts[i], piece)) << i;
    EXPECT_EQ(cuts[i + 1] < 38 ? TState::lsN : cuts[i + 1] < 40 ? TState::lsH : TState::lsA, packet->LoadState()) << i;
  }
  EXPECT_EQ(0, packet->Write("x", 1));
  EXPECT_EQ(38, packet->HeaderLength());
  EXPECT_EQ(2, packet->ContentLength());
}

TEST(HttpQueue, CutsMessagesByTheirLength) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* FirstBody;
    const char* SecondStart;
  };
  const TCase cases[] = {
      {"two in one read", "HTTP/1.0 200 OK\r\nContent-Length:5\r\n\r\nhelloHTTP/1.0 404 No\r\n\r\n", "hello", "HTTP/1.0 404 No"},
      {"small letters", "HTTP/1.0 200 OK\r\ncontent-length:3\r\n\r\nabcNEXT\r\n\r\n", "abc", "NEXT"},
      {"blanks after colon", "HTTP/1.0 200 OK\r\nCONTENT-LENGTH:   3\r\n\r\nabcNEXT\r\n\r\n", "abc", "NEXT"},
      {"no length", "HTTP/1.0 200 OK\r\n\r\nNEXT\r\n\r\n", "", "NEXT"},
      {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -3\r\n\r\nNEXT\r\n\r\n", "", "NEXT"},
      {"not a number", "HTTP/1.0 200 OK\r\nContent-Length: 3x\r\n\r\nNEXT\r\n\r\n", "", "NEXT"},
      {"zero byte hides the end", std::string("A\r\nB:\0\r\n\r\nC\r\n\r\n", 14), nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    THTTPQueue queue;
    Feed(queue, c.Bytes);
    TPacket* first = queue.Peek();
    if (!c.FirstBody) {
      EXPECT_EQ(TState::lsN, first->LoadState()) << c.Name;
      EXPECT_EQ(1, queue.Packets().Count()) << c.Name;
      continue;
    }
    ASSERT_EQ(2, queue.Packets().Count()) << c.Name;
    EXPECT_EQ(TState::lsA, first->LoadState()) << c.Name;
    EXPECT_EQ(c.FirstBody, Body(first)) << c.Name;
    auto* second = static_cast<TPacket*>(first->Right());
    EXPECT_EQ(TState::lsA, second->LoadState()) << c.Name;
    EXPECT_EQ(c.SecondStart, second->AsList().front()) << c.Name;
  }
}

TEST(HttpQueue, ReadsBackThroughTheCache) {
  THTTPQueue queue;
  Feed(queue, "HTTP/1.0 200 OK\nContent-Length:6\r\n\r\nab");
  TPacket* packet = queue.Peek();
  EXPECT_EQ(TState::lsH, packet->LoadState());
  // The header comes back in CR LF lines.
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Length:6\r\n\r\n";
  EXPECT_EQ(header, Offered(queue, 0));
  queue.Commit(static_cast<plat::Integer>(header.size()));
  EXPECT_EQ("ab", Offered(queue, 0));
  queue.Commit(2);
  EXPECT_EQ(0u, packet->AsStream().size());  // read bytes are dropped as the body streams on
  Feed(queue, "cdef");
  EXPECT_EQ("cde", Offered(queue, 3));
  queue.Commit(5);  // more than offered: nothing happens
  EXPECT_EQ(packet, queue.Peek());
  queue.Commit(4);
  EXPECT_EQ(nullptr, queue.Peek());
  EXPECT_EQ(1, queue.Cache().Count());
  // The next message reuses the emptied packet.
  Feed(queue, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(packet, queue.Peek());
  EXPECT_EQ(0, queue.Cache().Count());
  EXPECT_EQ(0, packet->State());
  EXPECT_EQ("GET", packet->Cmd());
}

TEST(HttpQueue, BoundsWhatAPeerSends) {
  using Error = THTTPQueue::Error;
  THTTPQueue header;
  header.SetMaxHeader(64);
  Feed(header, "HTTP/1.0 200 OK\r\n");
  EXPECT_THROW(Feed(header, "X-Pad: " + std::string(60, 'a')), Error);

  THTTPQueue announced;
  announced.SetMaxBody(10);
  EXPECT_THROW(Feed(announced, "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n"), Error);

  THTTPQueue toClose;
  toClose.SetMaxBody(10);
  toClose.SetBodyToClose(true);
  Feed(toClose, "HTTP/1.0 200 OK\r\n\r\n0123456789");
  EXPECT_EQ(TState::lsH, toClose.Peek()->LoadState());
  EXPECT_THROW(Feed(toClose, "x"), Error);
}

TEST(HttpQueue, BodyRunsToTheCloseWhenAsked) {
  THTTPQueue queue;
  queue.SetBodyToClose(true);
  Feed(queue, "HTTP/1.0 200 OK\r\nServer: old\r\n\r\nfirst ");
  Feed(queue, "second");
  TPacket* packet = queue.Peek();
  EXPECT_EQ(TState::lsH, packet->LoadState());
  queue.Finish();
  EXPECT_EQ(TState::lsA, packet->LoadState());
  EXPECT_EQ("first second", Body(packet));
  // A stated length still ends the body there.
  THTTPQueue stated;
  stated.SetBodyToClose(true);
  Feed(stated, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nokNEXT\r\n\r\n");
  EXPECT_EQ(2, stated.Packets().Count());
}

TEST(HttpQueue, StartLineParts) {
  struct TCase {
    const char* Line;
    const char* Cmd;
    const char* Url;
    const char* Http;
    const char* Par;
    std::vector<AnsiString> Params;
  };
  const TCase cases[] = {
      {"GET /a%41?x=1&&y=%4&=z&last=&X=2 HTTP/1.0", "GET", "/aA", "HTTP/1.0", "x=1&&y=%4&=z&last=&X=2",
       {"x=2", "", "y=%4", "=z", "last="}},
      {"GET /a?x&y=1&X=2&Y=&LAST=5 HTTP/1.0", "GET", "/a", "HTTP/1.0", "x&y=1&X=2&Y=&LAST=5",
       {"x=2", "y=1", "Y=", "LAST=5"}},
      {"HTTP/1.0 404 Not Found", "HTTP/1.0", "404", "Not Found", "", {}},
      {"GET /%D0%B0th?", "GET", "/\xD0\xB0th", "", "", {}},
      {"SINGLE", "SINGLE", "", "", "", {}},
  };
  for (const TCase& c : cases) {
    THTTPQueue queue;
    Feed(queue, std::string(c.Line) + "\r\n\r\n");
    TPacket* packet = queue.Peek();
    std::vector<AnsiString> params{"old"};
    EXPECT_EQ(c.Par, packet->Par(&params)) << c.Line;
    EXPECT_EQ(c.Cmd, packet->Cmd()) << c.Line;
    EXPECT_EQ(c.Url, packet->Url()) << c.Line;
    EXPECT_EQ(c.Http, packet->Http()) << c.Line;
    EXPECT_EQ(c.Params, params) << c.Line;
  }
}

// A peer on a loopback connection: accepts one client and plays a script.
class SocketStreamTest : public testing::Test {
 protected:
  void SetUp() override { FListener = testnet::OpenLoopbackListener(4, FPort); }
  void TearDown() override {
    if (FPeerThread.joinable()) FPeerThread.join();
    ::close(FListener);
  }
  std::unique_ptr<TSocketStream> Connect() {
    ablnet::TIPv4RemoteSocketFactory factory("127.0.0.1", static_cast<plat::Word>(FPort));
    return std::make_unique<TSocketStream>(factory.Socket());
  }
  // Runs play(peer socket) on its own thread; the peer is closed after it.
  template <class F>
  void Peer(F play) {
    FPeerThread = std::thread([this, play] {
      const int peer = ::accept(FListener, nullptr, nullptr);
      play(peer);
      ::close(peer);
    });
  }
  static void Send(int peer, const std::string& bytes) { ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

  int FListener = -1;
  int FPort = 0;
  std::thread FPeerThread;
};

TEST_F(SocketStreamTest, SendsARequestAndWaitsForTheReply) {
  std::string received;
  Peer([&received](int peer) {
    char buffer[256];
    while (received.find("abc") == std::string::npos) {
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
    Send(peer, "HTTP/1.0 200 OK\r\nContent-");
    Pause();
    Send(peer, "Length: 4\r\n\r\nbo");
    Pause();
    Send(peer, "dyHTTP/1.0 204 None\r\n\r\n");
  });
  auto stream = Connect();
  THTTPEdit edit("POST", "/x", "HTTP/1.0");
  edit.Write("abc", 3);
  stream->Write(edit);
  TPacket* reply = stream->Peek();
  EXPECT_EQ("200", reply->Url());
  EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", TakeMessage(stream->HTTPQueue()));
  TPacket* second = stream->Peek();
  EXPECT_EQ("None", second->Http());
  EXPECT_EQ("HTTP/1.0 204 None\r\n\r\n", TakeMessage(stream->HTTPQueue()));
  FPeerThread.join();
  EXPECT_EQ("POST /x HTTP/1.0\r\nContent-Length:3\r\n\r\nabc", received);
}

TEST_F(SocketStreamTest, ShortBodyThenCloseFails) {
  Peer([](int peer) { Send(peer, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort"); });
  auto stream = Connect();
  try {
    stream->Peek();
    FAIL() << "a cut reply was taken";
  } catch (const TSocketStream::Error& e) {
    EXPECT_EQ("Сокет закрыт.", e.Message());
  }
}

TEST_F(SocketStreamTest, BodyToTheCloseEndsWithTheConnection) {
  Peer([](int peer) {
    Send(peer, "HTTP/1.0 200 OK\r\n\r\npart one, ");
    Pause();
    Send(peer, "part two");
  });
  auto stream = Connect();
  stream->HTTPQueue().SetBodyToClose(true);
  EXPECT_EQ("part one, part two", Body(stream->Peek()));
}

TEST_F(SocketStreamTest, SilentPeerTimesOut) {
  Peer([](int peer) {
    char c;
    ::recv(peer, &c, 1, 0);  // until the client goes
  });
  auto stream = Connect();
  stream->SetReadTimeout(50);
  try {
    stream->Peek();
    FAIL() << "waited without end";
  } catch (const TSocketStream::Error& e) {
    EXPECT_EQ("Select\r\n" + ablnet::ErrorText("", plat::WSAETIMEDOUT, ""), e.Message());
  }
  stream.reset();
}

TEST_F(SocketStreamTest, OversizedReplyIsRefused) {
  Peer([](int peer) { Send(peer, "HTTP/1.0 200 OK\r\nX: " + std::string(70 * 1024, 'a')); });
  auto stream = Connect();
  EXPECT_THROW(stream->Peek(), THTTPQueue::Error);
}

}  // namespace
}  // namespace httptest
