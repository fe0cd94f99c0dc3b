#include "uKeyService.h"

#include "PrjUtils.h"
#include "Sockets.h"
#include "TCPTools.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace persons {

using plat::AnsiString;
using plat::Integer;
using plat::SOCKET;

namespace {

using TClock = std::chrono::steady_clock;

// The text of OpenSSL's last error, or the fallback.
AnsiString SSLError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return AnsiString(fallback) + ": " + text;
}

struct TSSLFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One connection to the service: a socket and, with TLS, an OpenSSL session
// over two memory buffers whose contents this class moves to and from the
// socket.
class TKeyChannel {
 public:
  TKeyChannel(const TKeyServiceOptions& options) : FOptions(options) {}
  ~TKeyChannel() {
    FSSL.reset();
    FContext.reset();
    if (FSocket != plat::INVALID_SOCKET) plat::closesocket(FSocket);
  }
  TKeyChannel(const TKeyChannel&) = delete;
  TKeyChannel& operator=(const TKeyChannel&) = delete;

  const AnsiString& Error() const { return FError; }

  bool Connect(const in_addr& address, plat::Word port, const AnsiString& host) {
    FSocket = plat::socket(AF_INET, SOCK_STREAM, 0);
    if (FSocket == plat::INVALID_SOCKET) return Fail(plat::SocketErrorMessage(plat::WSAGetLastError()));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr = address;
    if (plat::connect(FSocket, reinterpret_cast<sockaddr*>(&target), sizeof target, FOptions.TimeoutMs) != 0)
      return Fail(plat::SocketErrorMessage(plat::WSAGetLastError()));
    // The reading's own deadline starts once the connection stands.
    FDeadline = TClock::now() + std::chrono::milliseconds(FOptions.TimeoutMs);
    return !FOptions.TLS || StartTLS(host);
  }

  bool Write(const AnsiString& data) {
    if (!FSSL) return SendRaw(data.data(), data.size());
    const int rc = SSL_write(FSSL.get(), data.data(), static_cast<int>(data.size()));
    if (rc <= 0) return Fail(SSLError("TLS write failed"));
    return Flush();
  }

  // Bytes of the reply into buffer: the count, 0 at the end of the stream,
  // -1 on failure (Error tells why).
  Integer Read(char* buffer, Integer size) {
    if (!FSSL) return ReceiveRaw(buffer, size);
    for (;;) {
      const int rc = SSL_read(FSSL.get(), buffer, size);
      if (rc > 0) return rc;
      const int code = SSL_get_error(FSSL.get(), rc);
      if (code == SSL_ERROR_ZERO_RETURN) return 0;
      if (code != SSL_ERROR_WANT_READ) {
        // A peer that drops the connection without closing TLS ends the
        // stream too; the reply itself tells whether it was complete.
        if (FClosed) return 0;
        Fail(SSLError("TLS read failed"));
        return -1;
      }
      if (!Flush()) return -1;
      const Integer got = Fill();
      if (got < 0) return -1;
    }
  }

 private:
  bool Fail(const AnsiString& reason) {
    FError = reason;
    return false;
  }

  Integer Remaining() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - TClock::now()).count();
    return static_cast<Integer>(std::max<int64_t>(left, 0));
  }

  bool SendRaw(const char* data, size_t size) {
    if (size == 0) return true;
    if (plat::send(FSocket, data, static_cast<int>(size)) == plat::SOCKET_ERROR)
      return Fail(plat::SocketErrorMessage(plat::WSAGetLastError()));
    return true;
  }

  // Waits for data until the deadline; then takes what has come.
  Integer ReceiveRaw(char* buffer, Integer size) {
    bool readable = false, inError = false;
    const int rc = plat::SelectRead(FSocket, Remaining(), readable, inError);
    if (rc == plat::SOCKET_ERROR) {
      Fail(plat::SocketErrorMessage(plat::WSAGetLastError()));
      return -1;
    }
    if (rc == 0) {
      Fail("no reply within " + qrv::IntToAnsiStr(FOptions.TimeoutMs / 1000) + " s");
      return -1;
    }
    const int got = plat::recv(FSocket, buffer, size, MSG_DONTWAIT);
    if (got < 0) {
      const Integer code = plat::WSAGetLastError();
      if (code == plat::WSAEWOULDBLOCK) return ReceiveRaw(buffer, size);
      Fail(plat::SocketErrorMessage(code));
      return -1;
    }
    return got;
  }

  bool StartTLS(const AnsiString& host) {
    FContext.reset(SSL_CTX_new(TLS_client_method()));
    if (!FContext) return Fail(SSLError("TLS unavailable"));
    SSL_CTX_set_min_proto_version(FContext.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(FContext.get(), SSL_VERIFY_PEER, nullptr);
    const bool trusted = FOptions.CAFile.empty()
                             ? SSL_CTX_set_default_verify_paths(FContext.get()) == 1
                             : SSL_CTX_load_verify_locations(FContext.get(), FOptions.CAFile.c_str(), nullptr) == 1;
    if (!trusted) return Fail(SSLError("trusted certificates not loaded"));
    FSSL.reset(SSL_new(FContext.get()));
    if (!FSSL) return Fail(SSLError("TLS unavailable"));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!in || !out) {
      BIO_free(in);
      BIO_free(out);
      return Fail(SSLError("TLS unavailable"));
    }
    // An empty input buffer asks for more rather than ending the stream.
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(FSSL.get(), in, out);
    FIn = in;
    FOut = out;
    in_addr literal{};
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSSL.get()), host.c_str()) != 1)
        return Fail(SSLError("TLS unavailable"));
    } else {
      if (SSL_set_tlsext_host_name(FSSL.get(), host.c_str()) != 1 || SSL_set1_host(FSSL.get(), host.c_str()) != 1)
        return Fail(SSLError("TLS unavailable"));
    }
    for (;;) {
      const int rc = SSL_connect(FSSL.get());
      if (!Flush()) return false;
      if (rc == 1) return true;
      if (SSL_get_error(FSSL.get(), rc) != SSL_ERROR_WANT_READ) {
        const long verify = SSL_get_verify_result(FSSL.get());
        if (verify != X509_V_OK)
          return Fail(AnsiString("certificate refused: ") + X509_verify_cert_error_string(verify));
        return Fail(SSLError("TLS handshake failed"));
      }
      const Integer got = Fill();
      if (got < 0) return false;
      if (got == 0) return Fail("the service closed the connection during the TLS handshake");
    }
  }

  // What OpenSSL wrote goes out on the socket.
  bool Flush() {
    char buffer[4096];
    while (BIO_ctrl_pending(FOut) > 0) {
      const int got = BIO_read(FOut, buffer, sizeof buffer);
      if (got <= 0) break;
      if (!SendRaw(buffer, static_cast<size_t>(got))) return false;
    }
    return true;
  }

  // What the socket has goes to OpenSSL: the count, 0 at the peer's close.
  Integer Fill() {
    if (FClosed) return 0;
    char buffer[4096];
    const Integer got = ReceiveRaw(buffer, sizeof buffer);
    if (got < 0) return -1;
    if (got == 0) {
      FClosed = true;
      BIO_set_mem_eof_return(FIn, 0);
      return 0;
    }
    BIO_write(FIn, buffer, got);
    return got;
  }

  const TKeyServiceOptions& FOptions;
  SOCKET FSocket = plat::INVALID_SOCKET;
  std::unique_ptr<SSL_CTX, TSSLFree> FContext;
  std::unique_ptr<SSL, TSSLFree> FSSL;
  BIO* FIn = nullptr;   // owned by FSSL
  BIO* FOut = nullptr;  // owned by FSSL
  TClock::time_point FDeadline = TClock::now();
  bool FClosed = false;
  AnsiString FError;
};

bool ResolveHost(const AnsiString& host, in_addr& address) {
  if (host.empty()) return false;
  address.s_addr = plat::inet_addr(host.c_str());
  return address.s_addr != INADDR_NONE || plat::ResolveIPv4(host, address);
}

bool IsLoopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

}  // namespace

bool IsLoopbackHost(const AnsiString& host) {
  in_addr address{};
  return ResolveHost(host, address) && IsLoopback(address);
}

bool FetchKeyReply(const AnsiString& host, plat::Word port, const AnsiString& request,
                   const TKeyServiceOptions& options, plat::TMemoryStream& body, AnsiString& error) {
  in_addr address{};
  if (!ResolveHost(host, address)) {
    error = "host " + host + " not found";
    return false;
  }
  if (!options.TLS && !IsLoopback(address)) {
    error = "a host that is not a loopback address is reached over TLS only (setting PrivateKeysTLS)";
    return false;
  }
  TKeyChannel channel(options);
  if (!channel.Connect(address, port, host) || !channel.Write(request)) {
    error = channel.Error();
    return false;
  }
  qrv::TTCPResult result(&body);
  result.SetErrorMessage(qrv::SServerUnavailable);
  qrv::TTCPReplyReader reader(result);
  size_t total = 0;
  char buffer[4096];
  while (!reader.Complete()) {
    const Integer got = channel.Read(buffer, sizeof buffer);
    if (got < 0) {
      error = channel.Error();
      return false;
    }
    if (got == 0) {
      reader.TakeClose();
      break;
    }
    total += static_cast<size_t>(got);
    if (total > options.MaxReply) {
      error = "the reply is larger than " + qrv::IntToAnsiStr(static_cast<plat::Int64>(options.MaxReply)) + " bytes";
      return false;
    }
    reader.Take(buffer, static_cast<size_t>(got));
  }
  if (!result.ErrorMessage().empty()) {
    error = result.ErrorMessage();
    return false;
  }
  if (!reader.Complete()) {
    error = qrv::SReplyCutOff;
    return false;
  }
  return true;
}

}  // namespace persons
