// Stream sockets under the WinSock names the system's code is written
// against. POSIX sockets underneath: sends never raise SIGPIPE, a send
// returns only when every byte went out, connects have a time-out, and the
// last error of a thread is a WinSock code (errno mapped), so messages and
// checks keep their meaning.
//
// Callers qualify the calls (plat::connect): the POSIX functions of the same
// names stay visible beside them.
#pragma once
#include "SysTypes.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace plat {

using SOCKET = NativeUInt;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;

// WinSock error codes.
inline constexpr Integer WSAEINTR = 10004;
inline constexpr Integer WSAEBADF = 10009;
inline constexpr Integer WSAEACCES = 10013;
inline constexpr Integer WSAEFAULT = 10014;
inline constexpr Integer WSAEINVAL = 10022;
inline constexpr Integer WSAEMFILE = 10024;
inline constexpr Integer WSAEWOULDBLOCK = 10035;
inline constexpr Integer WSAEINPROGRESS = 10036;
inline constexpr Integer WSAEALREADY = 10037;
inline constexpr Integer WSAENOTSOCK = 10038;
inline constexpr Integer WSAEDESTADDRREQ = 10039;
inline constexpr Integer WSAEMSGSIZE = 10040;
inline constexpr Integer WSAEPROTOTYPE = 10041;
inline constexpr Integer WSAENOPROTOOPT = 10042;
inline constexpr Integer WSAEPROTONOSUPPORT = 10043;
inline constexpr Integer WSAEOPNOTSUPP = 10045;
inline constexpr Integer WSAEAFNOSUPPORT = 10047;
inline constexpr Integer WSAEADDRINUSE = 10048;
inline constexpr Integer WSAEADDRNOTAVAIL = 10049;
inline constexpr Integer WSAENETDOWN = 10050;
inline constexpr Integer WSAENETUNREACH = 10051;
inline constexpr Integer WSAENETRESET = 10052;
inline constexpr Integer WSAECONNABORTED = 10053;
inline constexpr Integer WSAECONNRESET = 10054;
inline constexpr Integer WSAENOBUFS = 10055;
inline constexpr Integer WSAEISCONN = 10056;
inline constexpr Integer WSAENOTCONN = 10057;
inline constexpr Integer WSAESHUTDOWN = 10058;
inline constexpr Integer WSAETIMEDOUT = 10060;
inline constexpr Integer WSAECONNREFUSED = 10061;
inline constexpr Integer WSAEHOSTDOWN = 10064;
inline constexpr Integer WSAEHOSTUNREACH = 10065;
inline constexpr Integer WSAHOST_NOT_FOUND = 11001;
inline constexpr Integer WSATRY_AGAIN = 11002;
inline constexpr Integer WSANO_RECOVERY = 11003;
inline constexpr Integer WSANO_DATA = 11004;

// How long a connect waits when no time-out is given (milliseconds).
inline constexpr Integer DefaultConnectTimeout = 20000;

// Nothing to start on this platform; kept so start-up code reads the same.
Integer WSAStartup();
Integer WSACleanup();

// The calling thread's last socket error, a WinSock code.
Integer WSAGetLastError();
void WSASetLastError(Integer code);
// errno value -> WinSock code (unknown values come back unchanged).
Integer ErrnoToWSAError(int err);
// The message text of a WinSock code (Windows-1251).
AnsiString SocketErrorMessage(Integer code);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
// Puts a fresh unconnected socket of the same kind behind the same handle,
// so a failed or timed-out connect can be tried again.
int RenewSocket(SOCKET s);
// Connects within timeoutMs (0 or less: DefaultConnectTimeout); the socket
// stays blocking. A time-out is WSAETIMEDOUT.
int connect(SOCKET s, const sockaddr* name, socklen_t namelen, Integer timeoutMs = 0);
// Sends all len bytes or fails: a short send is never a success.
int send(SOCKET s, const void* buf, int len, int flags = 0);
int recv(SOCKET s, void* buf, int len, int flags = 0);
int bind(SOCKET s, const sockaddr* name, socklen_t namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr = nullptr, socklen_t* addrlen = nullptr);
int shutdown(SOCKET s, int how);
int setsockopt(SOCKET s, int level, int optname, const void* optval, socklen_t optlen);
int getsockname(SOCKET s, sockaddr* name, socklen_t* namelen);

// The readiness of one socket, the select() of the system's code: waits up
// to timeoutMs (negative: no limit) until the socket is readable or in
// error. Answers 1 when ready, 0 on time-out, SOCKET_ERROR on failure.
int SelectRead(SOCKET s, Integer timeoutMs, bool& readable, bool& inError);
// ioctlsocket(FIONREAD): bytes that a recv would return at once.
int BytesAvailable(SOCKET s, Cardinal& count);
// getsockopt(SO_ERROR) as a WinSock code; 0 when none is pending.
Integer SocketPendingError(SOCKET s);

// Host name or dotted address -> the first IPv4 address (network order),
// the lookup gethostbyname did; false when it cannot be resolved.
bool ResolveIPv4(const AnsiString& host, in_addr& address);
// Dotted IPv4 text -> address in network order; INADDR_NONE when not one.
uint32_t inet_addr(const char* text);
// The local port a socket is bound to, in host order; 0 on failure.
Word SocketLocalPort(SOCKET s);

}  // namespace plat
