// A stand-in for the personal-data key service on a free loopback port: it
// takes one request per connection, remembers it and answers as its script
// says (a key tree, an error status, nothing for a while, too many bytes,
// bytes that are no tree), in the clear or over TLS with a certificate made
// for the test. Key files and key trees the tests write come from here too.
#pragma once
#include "LoopbackListener.h"
#include "PrintAnsi.h"
#include "Streams.h"
#include "XMLTree.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keytest {

using plat::AnsiString;

// A key tree in its raw form: catalogue -> (ident -> key).
inline std::string KeyTree(const std::vector<std::tuple<const char*, const char*, AnsiString>>& keys) {
  qrv::TXMLNodes tree;
  for (const auto& [catalogue, ident, key] : keys)
    tree.NodeByName(AnsiString("PersonalKeys\\") + catalogue, true)->SetValue(ident, key);
  plat::TMemoryStream stream;
  tree.SaveRawStream(&stream);
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

// A self-signed certificate for the names given (DNS names, or IP
// addresses written "IP:..."), its key kept in memory only.
class TTestCertificate {
 public:
  explicit TTestCertificate(const std::string& altNames) {
    FKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    FCert = X509_new();
    X509_set_version(FCert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(FCert), 1);
    X509_gmtime_adj(X509_getm_notBefore(FCert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(FCert), 3600);
    X509_set_pubkey(FCert, FKey);
    X509_NAME* name = X509_get_subject_name(FCert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("key service"), -1,
                               -1, 0);
    X509_set_issuer_name(FCert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, FCert, FCert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, altNames},
                                     std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
      X509_add_ext(FCert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(FCert, FKey, EVP_sha256());
  }
  ~TTestCertificate() {
    X509_free(FCert);
    EVP_PKEY_free(FKey);
  }
  // The certificate alone, as the client's trusted certificate.
  void SavePem(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "w");
    PEM_write_X509(file, FCert);
    std::fclose(file);
  }
  X509* Cert() const { return FCert; }
  EVP_PKEY* Key() const { return FKey; }

 private:
  EVP_PKEY* FKey = nullptr;
  X509* FCert = nullptr;
};

// What the service does with a request.
struct TReply {
  std::string Bytes;      // sent as they are
  int DelayMs = 0;        // before anything is sent
  int DripMs = 0;         // between bytes, when not 0
};

inline TReply GoodReply(const std::string& body) {
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
}

class TKeyServiceStub {
 public:
  // Without a certificate the stub speaks in the clear.
  explicit TKeyServiceStub(TReply reply, const TTestCertificate* cert = nullptr) : FReply(std::move(reply)) {
    FListener = testnet::OpenLoopbackListener(8, FPort);
    if (cert) {
      FContext = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(FContext, cert->Cert());
      SSL_CTX_use_PrivateKey(FContext, cert->Key());
    }
    FThread = std::thread([this] { Serve(); });
  }
  ~TKeyServiceStub() {
    FStop = true;
    ::shutdown(FListener, SHUT_RDWR);
    FThread.join();
    ::close(FListener);
    if (FContext) SSL_CTX_free(FContext);
  }
  int Port() const { return FPort; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
  }

 private:
  void Serve() {
    while (!FStop) {
      const int fd = ::accept(FListener, nullptr, nullptr);
      if (fd < 0) return;
      timeval wait{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      SSL* ssl = nullptr;
      if (FContext) {
        ssl = SSL_new(FContext);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(fd);
          continue;
        }
      }
      std::string request;
      char c = 0;
      while (request.size() < 4096 && request.find("\r\n\r\n") == std::string::npos) {
        const int got = ssl ? SSL_read(ssl, &c, 1) : static_cast<int>(::recv(fd, &c, 1, 0));
        if (got <= 0) break;
        request += c;
      }
      {
        std::lock_guard<std::mutex> guard(FLock);
        FRequests.push_back(request);
      }
      Answer(fd, ssl);
      if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      ::close(fd);
    }
  }
  void Answer(int fd, SSL* ssl) {
    for (int waited = 0; waited < FReply.DelayMs && !FStop; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t step = FReply.DripMs > 0 ? 1 : FReply.Bytes.size();
    for (size_t at = 0; at < FReply.Bytes.size() && !FStop; at += step) {
      const size_t n = std::min(step, FReply.Bytes.size() - at);
      const int sent = ssl ? SSL_write(ssl, FReply.Bytes.data() + at, static_cast<int>(n))
                           : static_cast<int>(::send(fd, FReply.Bytes.data() + at, n, MSG_NOSIGNAL));
      if (sent <= 0) return;
      if (FReply.DripMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(FReply.DripMs));
    }
  }

  TReply FReply;
  int FListener = -1;
  int FPort = 0;
  SSL_CTX* FContext = nullptr;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<std::string> FRequests;
  std::thread FThread;
};

}  // namespace keytest
