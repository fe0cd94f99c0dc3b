#include "uNetSockets.h"

#include "FormatText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>

namespace ablnet {

TIPv4Socket::Error::~Error() = default;
TIPv4SocketFactory::Error::~Error() = default;

namespace {

constexpr const char* BadArgument = "Неверный аргумент.";
constexpr const char* ParseFailed = "Ошибка при разборе адреса: ";
constexpr size_t MaxHostName = 64 * 1024;

std::atomic<Integer> FTraceLevel{0};
std::atomic<TResolver> FResolver{&SystemResolve};

int Fd(NativeUInt socket) { return static_cast<int>(socket); }

Integer LastError(int err) { return plat::ErrnoToWSAError(err); }

void SetOption(NativeUInt socket, int level, int name) {
  const int on = 1;
  ::setsockopt(Fd(socket), level, name, &on, sizeof on);  // failures do not matter
}

// The peer's address, false (with the failure traced) when there is none.
bool PeerAddress(NativeUInt socket, sockaddr_in& address) {
  socklen_t len = sizeof address;
  if (::getpeername(Fd(socket), reinterpret_cast<sockaddr*>(&address), &len) == 0) return true;
  Trace(ErrorText("GetPeerName", LastError(errno), AnsiString()));
  return false;
}

AnsiString Dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

NativeUInt OpenStreamSocket() {
  const NativeUInt socket = plat::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == plat::INVALID_SOCKET)
    TIPv4SocketFactory::Throw("Ошибка при открытии сокета.", plat::WSAGetLastError());
  return socket;
}

}  // namespace

AnsiString ErrorText(const AnsiString& errText, Integer errCode, const AnsiString& stack) {
  AnsiString text;
  auto addLine = [&text](const AnsiString& line) {
    if (!text.empty()) text += "\r\n";
    text += line;
  };
  if (!stack.empty()) addLine(stack);
  if (!errText.empty()) addLine(errText);
  if (errCode != 0) {
    char line[64];
    std::snprintf(line, sizeof line, "Код ошибки: %d (%08x, ", static_cast<int>(errCode),
                  static_cast<unsigned>(errCode));
    addLine(line + plat::SocketErrorMessage(errCode) + ")");
  }
  return text;
}

Integer TraceLevel() { return FTraceLevel.load(); }
void SetTraceLevel(Integer level) { FTraceLevel.store(level); }

void Trace(const AnsiString& text) {
  if (FTraceLevel.load() <= 0) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d.%03d ", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms.count()));
  std::cerr << stamp << text << '\n';
}

std::vector<in_addr> SystemResolve(const AnsiString& host, Integer& error) {
  std::vector<in_addr> result;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    error = rc == EAI_AGAIN ? plat::WSATRY_AGAIN : plat::WSAHOST_NOT_FOUND;
    return result;
  }
  for (addrinfo* item = list; item; item = item->ai_next)
    if (item->ai_family == AF_INET && item->ai_addr)
      result.push_back(reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr);
  ::freeaddrinfo(list);
  if (result.empty()) error = plat::WSANO_DATA;
  return result;
}

TResolver SetResolver(TResolver resolver) { return FResolver.exchange(resolver ? resolver : &SystemResolve); }

// ---- TIPv4Socket ----

void TIPv4Socket::Throw(const AnsiString& errText, Integer errCode, const AnsiString& stack) {
  throw Error(ErrorText(errText, errCode, stack));
}

TIPv4Socket::TIPv4Socket(NativeUInt socket, bool nodelay) { Adopt(socket, nodelay); }

void TIPv4Socket::Adopt(NativeUInt socket, bool nodelay) {
  if (socket == plat::INVALID_SOCKET) Throw(BadArgument, 0);
  FSocket = socket;
  if (nodelay) SetOption(socket, IPPROTO_TCP, TCP_NODELAY);
  SetOption(socket, SOL_SOCKET, SO_KEEPALIVE);
}

TIPv4Socket::~TIPv4Socket() { Close(); }

void TIPv4Socket::Close() {
  if (FSocket == plat::INVALID_SOCKET) return;
  plat::closesocket(FSocket);
  FSocket = plat::INVALID_SOCKET;
}

Integer TIPv4Socket::Read(void* buffer, Integer size) {
  if (FSocket == plat::INVALID_SOCKET || size < 0) {
    plat::WSASetLastError(plat::WSAENOTSOCK);
    return -1;
  }
  for (;;) {
    const ssize_t n = ::recv(Fd(FSocket), buffer, static_cast<size_t>(size), 0);
    if (n >= 0) return static_cast<Integer>(n);
    if (errno == EINTR) continue;
    plat::WSASetLastError(LastError(errno));
    return -1;
  }
}

Integer TIPv4Socket::Write(const void* buffer, Integer size) {
  if (FSocket == plat::INVALID_SOCKET || size < 0) {
    plat::WSASetLastError(plat::WSAENOTSOCK);
    return -1;
  }
  for (;;) {
    const ssize_t n = ::send(Fd(FSocket), buffer, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<Integer>(n);
    if (errno == EINTR) continue;
    plat::WSASetLastError(LastError(errno));
    return -1;
  }
}

void TIPv4Socket::Shutdown() {
  if (FSocket != plat::INVALID_SOCKET) ::shutdown(Fd(FSocket), SHUT_RDWR);
}

AnsiString TIPv4Socket::PeerName() const {
  sockaddr_in address{};
  if (FSocket == plat::INVALID_SOCKET || !PeerAddress(FSocket, address)) return "unknown";
  return Dotted(address.sin_addr) + ":" + plat::IntToStr(ntohs(address.sin_port));
}

AnsiString TIPv4Socket::HostName() const {
  sockaddr_in address{};
  if (FSocket == plat::INVALID_SOCKET || !PeerAddress(FSocket, address)) return "?";
  address.sin_port = 0;
  char name[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name,
                    nullptr, 0, NI_NAMEREQD) != 0)
    return "?";
  return name;
}

// ---- TIPv4EventSocket ----

TIPv4EventSocket::TIPv4EventSocket(NativeUInt socket, Integer bitset, bool nodelay) {
  if (socket != plat::INVALID_SOCKET) {
    const int flags = ::fcntl(Fd(socket), F_GETFL, 0);
    if (flags < 0 || ::fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) != 0) {
      const Integer code = LastError(errno);
      plat::closesocket(socket);
      Throw("WSAEventSelect", code);
    }
  }
  Adopt(socket, nodelay);
  FState = bitset;
}

void TIPv4EventSocket::SetState(Integer state) { FState |= state; }

Integer TIPv4EventSocket::DelState(Integer state) {
  const Integer before = FState & state;
  FState &= ~state;
  return before;
}

Integer TIPv4EventSocket::WaitEvents(Integer timeoutMs) const {
  pollfd pfd{Fd(FSocket), 0, 0};
  if (FState & FD_READ) pfd.events |= POLLIN;
  if (FState & (FD_WRITE | FD_CONNECT)) pfd.events |= POLLOUT;
  int rc = 0;
  do {
    rc = ::poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    plat::WSASetLastError(LastError(errno));
    return -1;
  }
  Integer ready = 0;
  if (pfd.revents & POLLIN) ready |= FD_READ;
  if (pfd.revents & POLLOUT) ready |= FState & (FD_WRITE | FD_CONNECT);
  if (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
    ready |= (FState & FD_CLOSE) ? FD_CLOSE : FD_READ;
  return ready & (FState | FD_READ);
}

Integer TIPv4EventSocket::PendingError() const { return plat::SocketPendingError(FSocket); }

// ---- TIPv4SocketFactory ----

void TIPv4SocketFactory::Throw(const AnsiString& errText, Integer errCode, const AnsiString& stack) {
  throw Error(ErrorText(errText, errCode, stack));
}

TIPv4SocketFactory::TIPv4SocketFactory(const AnsiString& hostPort) {
  const size_t colon = hostPort.find(':');
  const AnsiString host = hostPort.substr(0, colon);
  Word port = 0;
  if (colon != AnsiString::npos) {
    try {
      port = static_cast<Word>(plat::StrToInt(hostPort.substr(colon + 1)));
    } catch (const plat::EConvertError& e) {
      Throw(e.Message(), 0);
    }
  }
  Setup(host, port, AF_INET, hostPort);
}

TIPv4SocketFactory::TIPv4SocketFactory(const AnsiString& host, const AnsiString& port, Word af) {
  Word number = 0;
  try {
    number = static_cast<Word>(plat::StrToInt(port));
  } catch (const plat::EConvertError& e) {
    Throw(e.Message(), 0);
  }
  Setup(host, number, af, host + ":" + port);
}

TIPv4SocketFactory::TIPv4SocketFactory(const AnsiString& host, Word port, Word af) {
  Setup(host, port, af, host + ":" + plat::IntToStr(port));
}

TIPv4SocketFactory::~TIPv4SocketFactory() = default;

void TIPv4SocketFactory::Setup(const AnsiString& host, Word port, Word af, const AnsiString& shown) {
  if (host.empty()) Throw(ParseFailed + shown, 0);
  Init(FSockAddr, host, port, af);
  FHostPort = host + ":" + plat::IntToStr(port);
}

void TIPv4SocketFactory::Init(sockaddr_in& sockAddr, const AnsiString& host, Word port, Word af) {
  sockAddr = sockaddr_in{};
  sockAddr.sin_family = af;
  sockAddr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &sockAddr.sin_addr) == 1) return;
  Integer error = 0;
  const std::vector<in_addr> found = FResolver.load()(host, error);
  if (found.empty())
    Throw("Ошибка при определении адреса для " + host + ":" + plat::IntToStr(port), error);
  sockAddr.sin_addr = found.front();
}

void TIPv4SocketFactory::EnumAddr(std::vector<AnsiString>* list) {
  if (!list) Throw(BadArgument, 0);
  // The buffer doubles while the name does not fit in it.
  std::unique_ptr<char[]> name;
  for (size_t size = 32;; size *= 2) {
    name.reset(new (std::nothrow) char[size]);
    if (!name) Throw("Недостаточно памяти", 0);
    const int rc = ::gethostname(name.get(), size);
    const int err = errno;
    if (rc == 0 && ::memchr(name.get(), 0, size)) break;
    if ((rc != 0 && err != ENAMETOOLONG) || size >= MaxHostName)
      Throw("Ошибка получения имени хоста.", rc != 0 ? LastError(err) : plat::WSAEFAULT);
  }
  Integer error = 0;
  const std::vector<in_addr> found = FResolver.load()(name.get(), error);
  if (found.empty()) Throw("Ошибка получения информации о сетевых интерфейсах.", error);
  for (const in_addr& address : found) list->push_back(Dotted(address));
}

// ---- TIPv4RemoteSocketFactory ----

NativeUInt TIPv4RemoteSocketFactory::Socket() {
  const NativeUInt socket = OpenStreamSocket();
  if (plat::connect(socket, reinterpret_cast<const sockaddr*>(&SockAddr()), sizeof(sockaddr_in),
                    FConnectTimeout) != 0) {
    const Integer code = plat::WSAGetLastError();
    plat::closesocket(socket);
    Throw("Ошибка при установке соединения.", code);
  }
  return socket;
}

TIPv4Socket* TIPv4RemoteSocketFactory::CreateSocket() {
  const NativeUInt socket = Socket();
  return new TIPv4Socket(socket, true);
}

TIPv4EventSocket* TIPv4RemoteSocketFactory::CreateSocket(Integer bitset) {
  auto eventSocket = std::make_unique<TIPv4EventSocket>(OpenStreamSocket(), bitset, true);
  if (::connect(Fd(eventSocket->Socket()), reinterpret_cast<const sockaddr*>(&SockAddr()),
                sizeof(sockaddr_in)) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    const Integer code = LastError(errno);
    eventSocket.reset();
    Throw("WSAConnect", code);
  }
  return eventSocket.release();
}

}  // namespace ablnet
