// The scripts' network library at its bottom: error texts, address parsing,
// connections to a loopback listener of the test's own (refused, made,
// non-blocking), the local host's addresses and the locked values.
#include "LoopbackListener.h"
#include "net/uNetLocks.h"
#include "net/uNetSockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nettest {
namespace {

using ablnet::TIPv4EventSocket;
using ablnet::TIPv4RemoteSocketFactory;
using ablnet::TIPv4Socket;
using ablnet::TIPv4SocketFactory;
using plat::AnsiString;

// The count takes in the entries "." and ".." and the descriptor of the directory being read, so
// it is good for comparing two counts but not as a number by itself.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// A port nothing listens on.
int ClosedPort() {
  // The listener is opened so that a port is chosen and stored in port, then closed at once, which
  // leaves a number that refuses connections.
  int port = 0;
  ::close(testnet::OpenLoopbackListener(1, port));
  return port;
}

AnsiString Dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// A resolver that counts its calls and knows two names: "two.test" with two
// addresses and "vm.test" with one; any other name is unknown.
int ResolverCalls = 0;
// For an unknown name the list stays empty and error is set; for a known one error is left as it
// came. The order of the two addresses matters, because the tests expect the first one to be
// taken.
std::vector<in_addr> CountingResolve(const AnsiString& host, plat::Integer& error) {
  ++ResolverCalls;
  std::vector<in_addr> result;
  auto add = [&result](const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    result.push_back(address);
  };
  if (host == "two.test") {
    add("10.1.2.3");
    add("192.168.7.9");
  } else if (host == "vm.test") {
    add("10.9.8.7");
  } else {
    error = plat::WSAHOST_NOT_FOUND;
  }
  return result;
}

// Puts the counting resolver in place for one test.
class TResolverSwap {
 public:
  // The resolver is shared by the whole process. The old one is kept and put back by the
  // destructor, also when a test leaves early, and the counter starts from 0 so that lookups of
  // earlier tests do not show.
  TResolverSwap() : FOld(ablnet::SetResolver(&CountingResolve)) { ResolverCalls = 0; }
  ~TResolverSwap() { ablnet::SetResolver(FOld); }

 private:
  ablnet::TResolver FOld = nullptr;
};

// The text for a call that raised nothing differs from the expected messages, so a missing error
// fails the comparison. An exception of another type is not caught and fails the test by itself.
template <class E, class F>
AnsiString MessageOf(F&& call) {
  try {
    call();
  } catch (const E& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// The expected text is put together from the platform's own message for the code, so it holds
// whatever the system's wording. The cast to unsigned makes a negative code print as its bits: -1
// becomes ffffffff.
AnsiString CodeLine(plat::Integer code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(code));
  return "Код ошибки: " + std::to_string(code) + " (" + hex + ", " + plat::SocketErrorMessage(code) + ")";
}

TEST(NetErrorText, JoinsStackMessageAndCodeLine) {
  struct TCase {
    const char* Text;
    plat::Integer Code;
    const char* Stack;
    AnsiString Expected;
  };
  // The parts come in the order stack, message, code line, with a line break between those
  // present. An empty part leaves no blank line behind, and code 0 means that there is no code
  // line.
  const TCase cases[] = {
      {"Сообщение", 0, "", "Сообщение"},
      {"Сообщение", 0, "стек", "стек\r\nСообщение"},
      {"Сообщение", plat::WSAECONNREFUSED, "", "Сообщение\r\n" + CodeLine(plat::WSAECONNREFUSED)},
      {"", plat::WSAETIMEDOUT, "стек", "стек\r\n" + CodeLine(plat::WSAETIMEDOUT)},
      {"", -1, "", CodeLine(-1)},
      {"", 0, "", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Expected, ablnet::ErrorText(c.Text, c.Code, c.Stack)) << c.Text;
  EXPECT_NE(AnsiString::npos, CodeLine(-1).find("(ffffffff, "));
  EXPECT_EQ("стек\r\nтекст", MessageOf<TIPv4SocketFactory::Error>([] { TIPv4SocketFactory::Throw("текст", 0, "стек"); }));
}

TEST(NetSockets, TheInvalidHandleIsRefused) {
  EXPECT_EQ("Неверный аргумент.", MessageOf<TIPv4Socket::Error>([] { TIPv4Socket s(plat::INVALID_SOCKET, true); }));
  // The event socket raises the same error type as the plain one, so one catch serves both.
  EXPECT_EQ("Неверный аргумент.", MessageOf<TIPv4Socket::Error>([] {
              TIPv4EventSocket s(plat::INVALID_SOCKET, ablnet::FD_READ, true);
            }));
}

TEST(NetSocketFactory, ParsesAddressTexts) {
  TResolverSwap swap;
  struct TCase {
    const char* Text;
    const char* Shown;
    unsigned Port;
  };
  // The port is read as a decimal number, so the zero in "080" does not make it octal, and it is
  // then cut to 16 bits: 70000 - 65536 = 4464. Without a port it is 0.
  const TCase cases[] = {
      {"127.0.0.1", "127.0.0.1:0", 0},
      {"127.0.0.1:080", "127.0.0.1:80", 80},
      {"127.0.0.1:70000", "127.0.0.1:4464", 4464},
      {"10.0.0.1:65535", "10.0.0.1:65535", 65535},
      {"vm.test:8080", "vm.test:8080", 8080},
  };
  for (const TCase& c : cases) {
    TIPv4RemoteSocketFactory factory(c.Text);
    EXPECT_EQ(c.Shown, factory.InetAddr()) << c.Text;
    // The address structure keeps the port in network byte order, hence the conversion before
    // comparing.
    EXPECT_EQ(c.Port, ntohs(factory.SockAddr().sin_port)) << c.Text;
    EXPECT_EQ(AF_INET, factory.SockAddr().sin_family) << c.Text;
  }
  // Only the name was looked up; its first address was taken.
  EXPECT_EQ(1, ResolverCalls);
  // These factories look names up again, so they must come after the check of the counter.
  EXPECT_EQ("10.9.8.7", Dotted(TIPv4RemoteSocketFactory("vm.test:1").SockAddr().sin_addr));
  EXPECT_EQ("10.1.2.3", Dotted(TIPv4RemoteSocketFactory("two.test", 5).SockAddr().sin_addr));
  EXPECT_EQ("10.0.0.2:81", TIPv4RemoteSocketFactory("10.0.0.2", "081").InetAddr());
}

TEST(NetSocketFactory, RefusesBadAddressTexts) {
  TResolverSwap swap;
  using Error = TIPv4SocketFactory::Error;
  // The three ways to give an address, as one text, as host and port texts and as host and number,
  // must report an empty host with the same text.
  EXPECT_EQ("Ошибка при разборе адреса: :80", MessageOf<Error>([] { TIPv4RemoteSocketFactory f(":80"); }));
  EXPECT_EQ("Ошибка при разборе адреса: :80", MessageOf<Error>([] { TIPv4RemoteSocketFactory f("", "80"); }));
  EXPECT_EQ("Ошибка при разборе адреса: :7", MessageOf<Error>([] { TIPv4RemoteSocketFactory f("", 7); }));
  // A port that is not a number carries the conversion's own message.
  for (const char* text : {"127.0.0.1:", "127.0.0.1:8o", "127.0.0.1: 80x"}) {
    AnsiString conversion;
    // The expected message is taken from the conversion itself, run on what follows the colon, so
    // the test does not repeat its wording. The ASSERT below makes sure that the text really is
    // refused.
    try {
      plat::StrToInt(AnsiString(text).substr(AnsiString(text).find(':') + 1));
    } catch (const plat::EConvertError& e) {
      conversion = e.Message();
    }
    ASSERT_FALSE(conversion.empty()) << text;
    EXPECT_EQ(conversion, MessageOf<Error>([text] { TIPv4RemoteSocketFactory f(text); })) << text;
  }
  EXPECT_EQ("Ошибка при определении адреса для nowhere.test:80\r\n" + CodeLine(plat::WSAHOST_NOT_FOUND),
            MessageOf<Error>([] { TIPv4RemoteSocketFactory f("nowhere.test:80"); }));
}

TEST(NetSocketFactory, SystemResolverFindsLocalhost) {
  // No resolver swap here: this one goes through the system's own lookup and needs a machine on
  // which localhost is 127.0.0.1.
  EXPECT_EQ("127.0.0.1", Dotted(TIPv4RemoteSocketFactory("localhost:1").SockAddr().sin_addr));
}

TEST(NetSocketFactory, RefusedConnectionLeavesNoHandle) {
  const int port = ClosedPort();
  TIPv4RemoteSocketFactory factory("127.0.0.1", static_cast<plat::Word>(port));
  // Counted after the port was found and the factory built, so the difference at the end can come
  // only from the two failed connections.
  const int before = OpenDescriptors();
  const AnsiString expected = "Ошибка при установке соединения.\r\n" + CodeLine(plat::WSAECONNREFUSED);
  EXPECT_EQ(expected, MessageOf<TIPv4SocketFactory::Error>([&] { factory.Socket(); }));
  // Should the connection be made after all, the delete frees the socket, and the comparison still
  // fails because nothing was raised.
  EXPECT_EQ(expected, MessageOf<TIPv4SocketFactory::Error>([&] { delete factory.CreateSocket(); }));
  EXPECT_EQ(before, OpenDescriptors());
}

TEST(NetSockets, ConnectedSocketExchangesBytes) {
  int port = 0;
  const int listener = testnet::OpenLoopbackListener(4, port);
  TIPv4RemoteSocketFactory factory("127.0.0.1:" + std::to_string(port));
  // The connection is made before accept is called, because the system completes it in the
  // listener's queue. That is why one thread can play both ends.
  std::unique_ptr<TIPv4Socket> socket(factory.CreateSocket());
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ("127.0.0.1:" + std::to_string(port), socket->PeerName());
  EXPECT_NE("", socket->HostName());

  EXPECT_EQ(5, socket->Write("hello", 5));
  char buffer[16] = {};
  EXPECT_EQ(5, ::recv(peer, buffer, sizeof buffer, 0));
  EXPECT_EQ(3, ::send(peer, "abc", 3, 0));
  EXPECT_EQ(3, socket->Read(buffer, sizeof buffer));
  EXPECT_EQ("abc", std::string(buffer, 3));
  ::close(peer);
  // The peer is closed and its bytes have been read, so the answer is 0, the end of the stream,
  // and not an error.
  EXPECT_EQ(0, socket->Read(buffer, sizeof buffer));

  socket->Close();
  // A second Close must do no harm. From here on the object has no handle: the names answer with
  // fixed texts, and reading and writing give -1.
  socket->Close();
  EXPECT_EQ(plat::INVALID_SOCKET, socket->Socket());
  EXPECT_EQ("unknown", socket->PeerName());
  EXPECT_EQ("?", socket->HostName());
  EXPECT_EQ(-1, socket->Read(buffer, sizeof buffer));
  EXPECT_EQ(-1, socket->Write("x", 1));
  ::close(listener);
}

TEST(NetSockets, ShutdownWakesABlockedReader) {
  int port = 0;
  const int listener = testnet::OpenLoopbackListener(4, port);
  TIPv4RemoteSocketFactory factory("127.0.0.1", static_cast<plat::Word>(port));
  std::unique_ptr<TIPv4Socket> socket(factory.CreateSocket());
  const int peer = ::accept(listener, nullptr, nullptr);
  // Declared after the socket, so the future goes first when the test ends. Its destructor waits
  // for the thread, which therefore does not use a socket already freed.
  auto reader = std::async(std::launch::async, [&socket] {
    char buffer[8];
    return socket->Read(buffer, sizeof buffer);
  });
  // Gives the reader time to be blocked in Read, which is the case meant here. The wait below is
  // bounded, so a reader that is not woken shows as a failed assertion.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  socket->Shutdown();
  ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(0, reader.get());
  ::close(peer);
  ::close(listener);
}

TEST(NetSockets, EventSocketConnectsAndReportsEvents) {
  int port = 0;
  const int listener = testnet::OpenLoopbackListener(4, port);
  TIPv4RemoteSocketFactory factory("127.0.0.1", static_cast<plat::Word>(port));
  const plat::Integer wanted = ablnet::FD_CONNECT | ablnet::FD_READ | ablnet::FD_CLOSE;
  std::unique_ptr<TIPv4EventSocket> socket(factory.CreateSocket(wanted));
  EXPECT_EQ(wanted, socket->State());
  // Masked, since other wanted events may be reported together with the one expected.
  EXPECT_EQ(ablnet::FD_CONNECT, socket->WaitEvents(5000) & ablnet::FD_CONNECT);
  EXPECT_EQ(0, socket->PendingError());

  // Bits none of which are wanted change nothing.
  EXPECT_EQ(0, socket->DelState(ablnet::FD_WRITE));
  EXPECT_EQ(wanted, socket->State());
  // The answer holds the bits really taken away: FD_WRITE was not wanted, so only FD_CONNECT comes
  // back. CheckState below likewise answers with FD_READ alone.
  EXPECT_EQ(ablnet::FD_CONNECT, socket->DelState(ablnet::FD_CONNECT | ablnet::FD_WRITE));
  EXPECT_EQ(ablnet::FD_READ, socket->CheckState(ablnet::FD_READ | ablnet::FD_CONNECT));
  EXPECT_EQ(0, socket->WaitEvents(20));  // nothing to read yet

  const int peer = ::accept(listener, nullptr, nullptr);
  ::send(peer, "x", 1, 0);
  EXPECT_EQ(ablnet::FD_READ, socket->WaitEvents(5000) & ablnet::FD_READ);
  char c = 0;
  EXPECT_EQ(1, socket->Read(&c, 1));
  // Non-blocking: an empty socket answers at once.
  EXPECT_EQ(-1, socket->Read(&c, 1));
  // The code must be read right after the failed Read, before another socket call can replace it.
  EXPECT_EQ(plat::WSAEWOULDBLOCK, plat::WSAGetLastError());
  // A connected socket with room in its send buffer is writable at once, so the event comes
  // without the peer doing anything.
  socket->SetState(ablnet::FD_WRITE);
  EXPECT_EQ(ablnet::FD_WRITE, socket->WaitEvents(5000) & ablnet::FD_WRITE);
  ::close(peer);
  ::close(listener);
}

TEST(NetSockets, EventSocketSeesARefusal) {
  TIPv4RemoteSocketFactory factory("127.0.0.1", static_cast<plat::Word>(ClosedPort()));
  // Unlike the blocking socket, creating this one raises nothing on a refusal. The refusal shows
  // later, as an event and in PendingError.
  std::unique_ptr<TIPv4EventSocket> socket(factory.CreateSocket(ablnet::FD_CONNECT | ablnet::FD_CLOSE));
  EXPECT_NE(0, socket->WaitEvents(5000));
  EXPECT_EQ(plat::WSAECONNREFUSED, socket->PendingError());
}

TEST(NetSocketFactory, EnumAddrListsTheLocalAddresses) {
  EXPECT_EQ("Неверный аргумент.", MessageOf<TIPv4SocketFactory::Error>([] { TIPv4SocketFactory::EnumAddr(nullptr); }));
  TResolverSwap swap;
  char name[256] = {};
  ::gethostname(name, sizeof name);
  // The entry already in the list shows that EnumAddr appends and does not clear.
  std::vector<AnsiString> list{"kept"};
  // On a machine of that name the counting resolver would know the local host, and the error
  // expected next would not come.
  if (std::string(name) == "two.test") GTEST_SKIP();
  // The local name is unknown to the counting resolver: the interfaces error.
  EXPECT_EQ("Ошибка получения информации о сетевых интерфейсах.\r\n" + CodeLine(plat::WSAHOST_NOT_FOUND),
            MessageOf<TIPv4SocketFactory::Error>([&] { TIPv4SocketFactory::EnumAddr(&list); }));
  // Answers with the two known addresses whatever the machine is called. The swap object still
  // holds the resolver from before the test and puts that one back.
  ablnet::SetResolver([](const AnsiString&, plat::Integer& error) { return CountingResolve("two.test", error); });
  TIPv4SocketFactory::EnumAddr(&list);
  EXPECT_EQ((std::vector<AnsiString>{"kept", "10.1.2.3", "192.168.7.9"}), list);
}

TEST(NetLocks, LockedValueIsReachedUnderItsLock) {
  ablnet::TLockedValue<std::vector<int>> value;
  value.Initialize([](std::vector<int>& v) { v.assign(3, 7); });
  EXPECT_EQ(21, value.Locked([](std::vector<int>& v) { return v[0] + v[1] + v[2]; }));
  // Re-entrant for the holder.
  EXPECT_EQ(3u, value.Locked([&value](std::vector<int>&) {
    return value.Locked([](std::vector<int>& v) { return v.size(); });
  }));
  // A raising callback leaves the lock free for another thread.
  EXPECT_THROW(value.Locked([](std::vector<int>&) -> int { throw std::runtime_error("x"); }), std::runtime_error);
  // Asked from another thread on purpose: this one could enter again even if the lock had been
  // left held.
  auto other = std::async(std::launch::async, [&value] {
    return value.Locked([](std::vector<int>& v) { return v.size(); });
  });
  ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(3u, other.get());

  // Many threads changing the value lose nothing.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&value] {
      for (int i = 0; i < 1000; ++i) value.Locked([](std::vector<int>& v) { ++v[0]; });
    });
  for (std::thread& thread : threads) thread.join();
  // Four threads add 1 a thousand times to an element that began as 7: 7 + 4 * 1000 = 4007. A
  // lower number would mean that two threads changed it at the same time.
  EXPECT_EQ(4007, value.Locked([](std::vector<int>& v) { return v[0]; }));
  value.Finalize([](std::vector<int>& v) { v.clear(); });
}

TEST(NetLocks, LockRecordLeavesWhenTheCallbackRaises) {
  ablnet::TTRYLock2 lock;
  lock.Initialize();
  int calls = 0;
  EXPECT_THROW(lock.Locked([&calls](ablnet::TTRYLock2&) {
    ++calls;
    throw std::runtime_error("x");
  }),
               std::runtime_error);
  // As with the locked value, only another thread can tell that the lock was really left, since
  // the holder could enter it again.
  auto other = std::async(std::launch::async, [&lock] {
    lock.Enter();
    lock.Leave();
  });
  ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(5)));
  // Shows that the error came out of the callback, which ran once, and not from taking the lock.
  EXPECT_EQ(1, calls);
  lock.Finalize();
}

}  // namespace
}  // namespace nettest
