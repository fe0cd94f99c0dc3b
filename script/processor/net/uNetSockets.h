// The bottom of the scripts' network library: IPv4 stream sockets, a
// factory per server (the address parsed and resolved once, every socket
// connected to it), and the error texts every layer above raises.
//
// Event sockets are non-blocking and keep a set of wanted events; on this
// platform poll() stands in for an event object, so WaitEvents answers which
// of the wanted events are ready.
#pragma once
#include "SysTypes.h"
#include "SysUtils.h"
#include "Sockets.h"

#include <netinet/in.h>
#include <vector>

namespace ablnet {

using plat::AnsiString;
using plat::Exception;
using plat::Integer;
using plat::NativeUInt;
using plat::Word;

// Error text: the stack (when given), the message (when given) and, for a
// non-zero code, a line with the code in decimal and hex and its system
// message; lines separated by CR LF.
AnsiString ErrorText(const AnsiString& errText, Integer errCode, const AnsiString& stack);

// Trace: silent at level 0 (the level nobody raises); above it every line
// goes to the debugging output with the local time in front.
Integer TraceLevel();
void SetTraceLevel(Integer level);
void Trace(const AnsiString& text);

// The name service the factories ask: every IPv4 address of a host, in
// network order; an empty list with error set to a WinSock code on failure.
// Tests swap it to see which names are asked and to give names the addresses
// they need; SetResolver answers the one it replaces.
using TResolver = std::vector<in_addr> (*)(const AnsiString& host, Integer& error);
std::vector<in_addr> SystemResolve(const AnsiString& host, Integer& error);
TResolver SetResolver(TResolver resolver);

// Network event bits an event socket can wait for (the WinSock values).
inline constexpr Integer FD_READ = 0x01;
inline constexpr Integer FD_WRITE = 0x02;
inline constexpr Integer FD_CONNECT = 0x10;
inline constexpr Integer FD_CLOSE = 0x20;

class TIPv4Socket {
 public:
  QRV_DECLARE_EXCEPTION(Error, Exception);
  [[noreturn]] static void Throw(const AnsiString& errText, Integer errCode,
                                 const AnsiString& stack = AnsiString());

  // Takes over an open socket; the invalid handle raises Error.
  TIPv4Socket(NativeUInt socket, bool nodelay);
  TIPv4Socket(const TIPv4Socket&) = delete;
  TIPv4Socket& operator=(const TIPv4Socket&) = delete;
  virtual ~TIPv4Socket();

  NativeUInt Socket() const { return FSocket; }
  void Close();
  // One receive or send: the byte count, 0 when the peer closed (reads),
  // -1 on error (the thread's socket error says which). Never raises.
  Integer Read(void* buffer, Integer size);
  Integer Write(const void* buffer, Integer size);
  // Ends both directions without closing the handle, so a thread blocked on
  // the socket wakes while its owner still closes it once.
  void Shutdown();

  // "address:port" of the peer, "unknown" when there is none.
  AnsiString PeerName() const;
  // The peer's name by reverse lookup, "?" when there is none.
  AnsiString HostName() const;

 protected:
  // For sockets that set up more before taking the handle over.
  TIPv4Socket() = default;
  void Adopt(NativeUInt socket, bool nodelay);

  NativeUInt FSocket = plat::INVALID_SOCKET;
};

class TIPv4EventSocket : public TIPv4Socket {
 public:
  // Puts the socket into non-blocking mode wanting the events of bitset; on
  // failure the socket is closed before Error leaves.
  TIPv4EventSocket(NativeUInt socket, Integer bitset, bool nodelay);

  Integer State() const { return FState; }
  void SetState(Integer state);
  // Drops the bits; answers those of them that were wanted before.
  Integer DelState(Integer state);
  Integer CheckState(Integer state) const { return FState & state; }
  // Waits up to timeoutMs (negative: no limit) for a wanted event; answers
  // the ready bits (0 on time-out), -1 on failure. A peer's close or a
  // socket error is reported as FD_CLOSE when it is wanted, else as FD_READ.
  Integer WaitEvents(Integer timeoutMs) const;
  // The error a non-blocking connect ended with (0: connected).
  Integer PendingError() const;

 private:
  Integer FState = 0;
};

class TIPv4SocketFactory {
 public:
  QRV_DECLARE_EXCEPTION(Error, Exception);
  [[noreturn]] static void Throw(const AnsiString& errText, Integer errCode,
                                 const AnsiString& stack = AnsiString());

  // "host:port" (port 0 without ":"; always IPv4), host and port apart, or
  // a numeric port.
  explicit TIPv4SocketFactory(const AnsiString& hostPort);
  TIPv4SocketFactory(const AnsiString& host, const AnsiString& port, Word af = AF_INET);
  TIPv4SocketFactory(const AnsiString& host, Word port, Word af = AF_INET);
  virtual ~TIPv4SocketFactory();

  // Fills the address: a dotted address as it is, another name through the
  // resolver (its first address).
  static void Init(sockaddr_in& sockAddr, const AnsiString& host, Word port, Word af = AF_INET);
  // Appends every IPv4 address of the local host as dotted text.
  static void EnumAddr(std::vector<AnsiString>* list);

  const AnsiString& InetAddr() const { return FHostPort; }
  const sockaddr_in& SockAddr() const { return FSockAddr; }

  virtual NativeUInt Socket() = 0;
  virtual TIPv4Socket* CreateSocket() = 0;
  virtual TIPv4EventSocket* CreateSocket(Integer bitset) = 0;

 private:
  void Setup(const AnsiString& host, Word port, Word af, const AnsiString& shown);

  AnsiString FHostPort;
  sockaddr_in FSockAddr{};
};

class TIPv4RemoteSocketFactory : public TIPv4SocketFactory {
 public:
  using TIPv4SocketFactory::TIPv4SocketFactory;

  // How long a blocking connect may take (ms; 0 or less: the platform's).
  Integer ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(Integer value) { FConnectTimeout = value; }

  // A connected handle the caller owns.
  NativeUInt Socket() override;
  TIPv4Socket* CreateSocket() override;
  // A non-blocking socket whose connect may still be under way (FD_CONNECT
  // or FD_WRITE tells when it ends).
  TIPv4EventSocket* CreateSocket(Integer bitset) override;

 private:
  Integer FConnectTimeout = 0;
};

}  // namespace ablnet
