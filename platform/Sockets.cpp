/*
 * Carries WinSock-style calls over to POSIX descriptors. Most wrappers check the handle with
 * IsValid, run the system call and turn a failure into SOCKET_ERROR, while Fail or FailCode leaves
 * the mapped code in a per-thread variable for WSAGetLastError. connect and SelectRead share
 * PollFor for their time limits; send, recv and accept restart after a signal. After a failed
 * connect, RenewSocket puts an unused socket under the same handle for the next try. Success does
 * not clear the stored error, so it is meaningful only right after a failure.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

namespace plat {

namespace {

// Thread-local, as errno is, so a failure on one thread cannot replace the code another is about
// to read.
thread_local Integer LastSocketError = 0;

int Fd(SOCKET s) { return static_cast<int>(s); }

// The upper bound keeps out values that Fd would turn into a negative or different descriptor, so
// this test must come before Fd.
bool IsValid(SOCKET s) { return s != INVALID_SOCKET && s <= SOCKET(0x7FFFFFFF); }

// Records errno as the thread's WinSock error and answers SOCKET_ERROR.
int Fail(int err) {
  LastSocketError = ErrnoToWSAError(err);
  return SOCKET_ERROR;
}

// For failures known by their WinSock code rather than by errno, such as a bad handle.
int FailCode(Integer code) {
  LastSocketError = code;
  return SOCKET_ERROR;
}

bool SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

// poll() that resumes after signals with the time that is left.
int PollFor(pollfd& pfd, Integer timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // The end time is fixed once on the steady clock, so neither signals nor a changed system time
  // stretch the wait. With 5000 ms and a signal after 1200 ms, the next round waits about 3800 ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    int rc = ::poll(&pfd, 1, wait);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

struct TErrorText {
  Integer Code;
  const char* Text;
};

// A WinSock code added to the header needs a row here too, or SocketErrorMessage falls back to the
// bare number.
constexpr TErrorText ErrorTexts[] = {
    {WSAEINTR, "Операция прервана."},
    {WSAEBADF, "Неверный дескриптор сокета."},
    {WSAEACCES, "Доступ к сокету запрещён."},
    {WSAEFAULT, "Неверный адрес в аргументе вызова."},
    {WSAEINVAL, "Неверный аргумент."},
    {WSAEMFILE, "Слишком много открытых сокетов."},
    {WSAEWOULDBLOCK, "Операция на неблокирующем сокете не может быть выполнена сразу."},
    {WSAEINPROGRESS, "Операция уже выполняется."},
    {WSAEALREADY, "Операция на неблокирующем сокете уже выполняется."},
    {WSAENOTSOCK, "Операция применена не к сокету."},
    {WSAEDESTADDRREQ, "Не указан адрес назначения."},
    {WSAEMSGSIZE, "Сообщение слишком велико."},
    {WSAEPROTOTYPE, "Протокол не подходит для данного типа сокета."},
    {WSAENOPROTOOPT, "Неизвестный параметр протокола."},
    {WSAEPROTONOSUPPORT, "Протокол не поддерживается."},
    {WSAEOPNOTSUPP, "Операция не поддерживается."},
    {WSAEAFNOSUPPORT, "Семейство адресов не поддерживается."},
    {WSAEADDRINUSE, "Адрес уже используется."},
    {WSAEADDRNOTAVAIL, "Запрошенный адрес недоступен."},
    {WSAENETDOWN, "Сеть не работает."},
    {WSAENETUNREACH, "Сеть недоступна."},
    {WSAENETRESET, "Соединение разорвано из-за сбоя сети."},
    {WSAECONNABORTED, "Соединение прервано на этом компьютере."},
    {WSAECONNRESET, "Соединение разорвано удалённым компьютером."},
    {WSAENOBUFS, "Не хватает места в буферах."},
    {WSAEISCONN, "Сокет уже подключён."},
    {WSAENOTCONN, "Сокет не подключён."},
    {WSAESHUTDOWN, "Сокет уже закрыт для передачи."},
    {WSAETIMEDOUT, "Удалённый компьютер не ответил за отведённое время, соединение не установлено."},
    {WSAECONNREFUSED, "Соединение не установлено: удалённый компьютер отверг запрос на подключение."},
    {WSAEHOSTDOWN, "Удалённый компьютер не работает."},
    {WSAEHOSTUNREACH, "Удалённый компьютер недоступен."},
    {WSAHOST_NOT_FOUND, "Имя узла не найдено."},
    {WSATRY_AGAIN, "Имя узла временно не удаётся найти."},
    {WSANO_RECOVERY, "Неустранимая ошибка при поиске имени узла."},
    {WSANO_DATA, "У имени узла нет адреса нужного типа."},
};

}  // namespace

Integer WSAStartup() { return 0; }
Integer WSACleanup() { return 0; }

Integer WSAGetLastError() { return LastSocketError; }
void WSASetLastError(Integer code) { LastSocketError = code; }

// Related errno values share one code, so the mapping cannot be reversed. An errno without a case
// passes through as it is, and SocketErrorMessage then prints its number: ENOSPC, 28 on Linux,
// ends up as error 28.
Integer ErrnoToWSAError(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same value here
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // With SIGPIPE suppressed in send, writing to a broken connection gives EPIPE; callers see it
    // as a reset.
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return err;
  }
}

AnsiString SocketErrorMessage(Integer code) {
  for (const auto& item : ErrorTexts)
    if (item.Code == code) return item.Text;
  char text[64];
  std::snprintf(text, sizeof text, "Ошибка сети %d.", static_cast<int>(code));
  return text;
}

SOCKET socket(int af, int type, int protocol) {
  int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    Fail(errno);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET s) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  // close() is not retried on EINTR: the descriptor is gone either way.
  return ::close(Fd(s)) == 0 ? 0 : Fail(errno);
}

// Reads family and type from the old socket and creates a new one to match. The handle value stays
// the same, but options, binding and connection of the old socket are gone, so the caller must set
// up again what it needs.
int RenewSocket(SOCKET s) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  if (::getsockopt(Fd(s), SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return Fail(errno);
  len = sizeof type;
  if (::getsockopt(Fd(s), SOL_SOCKET, SO_TYPE, &type, &len) != 0) return Fail(errno);
  int fresh = ::socket(domain, type | SOCK_CLOEXEC, 0);
  if (fresh < 0) return Fail(errno);
  // dup3 closes the old descriptor and reuses its number in one step, so no other thread can take
  // the number in between. Duplication does not carry close-on-exec over, hence the flag again.
  int rc = ::dup3(fresh, Fd(s), O_CLOEXEC);
  int err = errno;
  ::close(fresh);
  return rc < 0 ? Fail(err) : 0;
}

// Starts the connection in non-blocking mode, since a blocking ::connect would not keep to
// timeoutMs, then lets PollFor wait until the socket becomes writable.
int connect(SOCKET s, const sockaddr* name, socklen_t namelen, Integer timeoutMs) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  if (timeoutMs <= 0) timeoutMs = DefaultConnectTimeout;
  const int fd = Fd(s);
  if (!SetNonBlocking(fd, true)) return Fail(errno);
  int rc = ::connect(fd, name, namelen);
  int err = rc == 0 ? 0 : errno;
  // EINTR does not cancel the attempt: it goes on in the background and a repeated ::connect would
  // report EALREADY, so both cases wait with poll.
  if (rc != 0 && (err == EINPROGRESS || err == EINTR)) {
    pollfd pfd{fd, POLLOUT, 0};
    rc = PollFor(pfd, timeoutMs);
    if (rc == 0) {
      err = ETIMEDOUT;
    } else if (rc < 0) {
      err = errno;
    } else {
      // Writable only means that the attempt has ended. SO_ERROR tells how: 0 when connected,
      // otherwise an errno such as ECONNREFUSED.
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
  }
  // Blocking mode is set after success and failure alike, even if the socket was non-blocking
  // before. The outcome is already in err, so a changed errno does not matter here.
  SetNonBlocking(fd, false);
  return err == 0 ? 0 : Fail(err);
}

int send(SOCKET s, const void* buf, int len, int flags) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  if (len < 0 || (len > 0 && !buf)) return FailCode(WSAEFAULT);
  const char* p = static_cast<const char*>(buf);
  int sent = 0;
  // The kernel may take only part of the data. With len 1000 and a first call that takes 600, the
  // next starts at p + 600 with 400 left. If that one fails, the answer is SOCKET_ERROR and the
  // 600 bytes are not reported.
  while (sent < len) {
    ssize_t n = ::send(Fd(s), p + sent, static_cast<size_t>(len - sent), flags | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

// Unlike send, one successful call is enough: the answer may be less than len. On a stream, 0 for
// a non-zero len means the peer has finished sending.
int recv(SOCKET s, void* buf, int len, int flags) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  if (len < 0 || (len > 0 && !buf)) return FailCode(WSAEFAULT);
  for (;;) {
    ssize_t n = ::recv(Fd(s), buf, static_cast<size_t>(len), flags);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return Fail(errno);
  }
}

int bind(SOCKET s, const sockaddr* name, socklen_t namelen) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  return ::bind(Fd(s), name, namelen) == 0 ? 0 : Fail(errno);
}

int listen(SOCKET s, int backlog) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  return ::listen(Fd(s), backlog) == 0 ? 0 : Fail(errno);
}

SOCKET accept(SOCKET s, sockaddr* addr, socklen_t* addrlen) {
  if (!IsValid(s)) {
    FailCode(WSAENOTSOCK);
    return INVALID_SOCKET;
  }
  for (;;) {
    int fd = ::accept4(Fd(s), addr, addrlen, SOCK_CLOEXEC);
    if (fd >= 0) return static_cast<SOCKET>(fd);
    if (errno != EINTR) {
      Fail(errno);
      return INVALID_SOCKET;
    }
  }
}

int shutdown(SOCKET s, int how) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  return ::shutdown(Fd(s), how) == 0 ? 0 : Fail(errno);
}

int setsockopt(SOCKET s, int level, int optname, const void* optval, socklen_t optlen) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  return ::setsockopt(Fd(s), level, optname, optval, optlen) == 0 ? 0 : Fail(errno);
}

int getsockname(SOCKET s, sockaddr* name, socklen_t* namelen) {
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  return ::getsockname(Fd(s), name, namelen) == 0 ? 0 : Fail(errno);
}

// Both flags are cleared first, so they stay false on a time-out or a failure.
int SelectRead(SOCKET s, Integer timeoutMs, bool& readable, bool& inError) {
  readable = inError = false;
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  pollfd pfd{Fd(s), POLLIN | POLLPRI, 0};
  int rc = PollFor(pfd, timeoutMs);
  if (rc < 0) return Fail(errno);
  if (rc == 0) return 0;
  // poll reports a descriptor that is not open through revents, while its return value still
  // counts as success.
  if (pfd.revents & POLLNVAL) return FailCode(WSAENOTSOCK);
  // A peer that closed or reset makes the socket readable (recv gives 0 or
  // the error); only a pending error that is not a hang-up counts as error.
  readable = (pfd.revents & (POLLIN | POLLPRI | POLLHUP)) != 0;
  // POLLERR together with POLLHUP gives readable, and the following recv delivers the error;
  // POLLERR alone gives inError.
  inError = (pfd.revents & POLLERR) != 0 && !readable;
  return 1;
}

int BytesAvailable(SOCKET s, Cardinal& count) {
  count = 0;
  if (!IsValid(s)) return FailCode(WSAENOTSOCK);
  int n = 0;
  if (::ioctl(Fd(s), FIONREAD, &n) != 0) return Fail(errno);
  count = n > 0 ? static_cast<Cardinal>(n) : 0;
  return 0;
}

// Answers the code itself instead of SOCKET_ERROR and leaves the thread's last error alone.
// Reading SO_ERROR also clears it in the socket, so the caller should keep the result.
Integer SocketPendingError(SOCKET s) {
  if (!IsValid(s)) return WSAENOTSOCK;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return ErrnoToWSAError(errno);
  return ErrnoToWSAError(err);
}

bool ResolveIPv4(const AnsiString& host, in_addr& address) {
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0 || !list) {
    // getaddrinfo answers with its own codes, which ErrnoToWSAError does not know. Only EAI_AGAIN
    // is kept apart, as a failure worth another try.
    WSASetLastError(rc == EAI_AGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND);
    return false;
  }
  bool found = false;
  for (addrinfo* item = list; item && !found; item = item->ai_next) {
    if (item->ai_family == AF_INET && item->ai_addr) {
      // Copied out by value, because freeaddrinfo releases the whole list below.
      address = reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr;
      found = true;
    }
  }
  ::freeaddrinfo(list);
  return found;
}

uint32_t inet_addr(const char* text) {
  in_addr address{};
  if (!text || ::inet_pton(AF_INET, text, &address) != 1) return INADDR_NONE;
  return address.s_addr;
}

Word SocketLocalPort(SOCKET s) {
  sockaddr_in address{};
  socklen_t len = sizeof address;
  if (plat::getsockname(s, reinterpret_cast<sockaddr*>(&address), &len) != 0) return 0;
  // The port is stored high byte first, so the bytes 0x1F 0x90 become 8080. A socket not yet bound
  // also gives 0.
  return ntohs(address.sin_port);
}

}  // namespace plat
