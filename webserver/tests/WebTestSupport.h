// Support of the web server tests: the real CorvWebSrv started as a child
// process on 127.0.0.1 with a port the system picks (read from its output),
// a folder with its CorvWeb.ini, a SQLite configuration and a static root,
// and a small raw-socket HTTP client whose every wait is bounded.
#pragma once
#include "AppServerSupport.h"
#include "CodePage.h"
#include "HttpParser.h"
#include "TempFolder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's run time has it; g++ ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <chrono>
#include <map>
#include <thread>

extern char** environ;

namespace webtest {

using plat::AnsiString;

// Every wait of a test ends by itself; generous for a loaded machine under
// the sanitizers, never part of what is checked.
constexpr int WaitMs = 60000;

inline AnsiString ProgramFile() { return qrv::AppPath() + "CorvWebSrv"; }

// The server folder of the application server tests, with the web server's
// keys added: loopback, a port of the system's choice, a static root.
class TWebFolder : public srvtest::TServerFolder {
 public:
  explicit TWebFolder(const std::string& extra = std::string()) {
    std::filesystem::create_directories(File("root/sub"));
    std::ofstream(File("root/index.html")) << "<html>start</html>";
    std::ofstream(File("root/sub/data.json")) << "{\"a\":1}";
    std::ofstream(File("secret.txt")) << "outside the root";
    std::ofstream ini(File("CorvWeb.ini"), std::ios::trunc);
    // The extra keys come first: the first of two equal keys is the one read.
    ini << "[Server]\r\n" << extra << "IP=127.0.0.1\r\nPort=0\r\nConfigs=" << File("configs") << "\r\nRoot="
        << File("root") << "\r\nWorkers=4\r\n[Debug]\r\nLogPath=" << File("logs") << "\r\n";
  }
  qrvtest::TScopedEnv IniEnv{"QRV_WEB_INI", File("CorvWeb.ini")};

  // Gives a key of [Server] another value (its line is replaced).
  void SetServerKey(const std::string& key, const std::string& value) {
    std::ifstream in(File("CorvWeb.ini"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) throw std::runtime_error("no key " + key);
    text.replace(at + 1, text.find("\r\n", at) - at - 1, key + "=" + value);
    std::ofstream(File("CorvWeb.ini"), std::ios::trunc) << text;
  }
  // The server logs of the folder's log folder, one after another.
  std::string LogText() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(File("logs"))) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
};

// The program as a child process; stopped with SIGTERM at the end.
class TWebProcess {
 public:
  TWebProcess(std::vector<std::string> args = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = ProgramFile();
    std::vector<char*> argv{program.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FOut = out[0];
    if (rc != 0) throw std::runtime_error("posix_spawn");
    const std::string marker = "listening on port ";
    if (ReadUntil(marker + "*\n")) {
      const size_t at = FOutput.find(marker);
      FPort = static_cast<plat::Word>(std::stoi(FOutput.substr(at + marker.size())));
    }
  }
  ~TWebProcess() {
    if (FPid > 0) Stop();
    ::close(FOut);
  }
  plat::Word Port() const { return FPort; }
  const std::string& Output() const { return FOutput; }
  // The descriptors the program holds, and a lower limit for the ones it
  // opens from now on.
  int OpenDescriptors() const {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(FPid) + "/fd"),
                                          std::filesystem::directory_iterator()));
  }
  bool LimitDescriptors(rlim_t limit) {
    const rlimit value{limit, limit};
    return ::prlimit(FPid, RLIMIT_NOFILE, &value, nullptr) == 0;
  }

  // SIGTERM, then the exit code (-1 when it had to be killed).
  int Stop() {
    ::kill(FPid, SIGTERM);
    return Wait();
  }
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    int status = 0;
    while (::waitpid(FPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &status, 0);
        FPid = 0;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FPid = 0;
    ReadUntil("\x01");  // the rest of the output, up to the end
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Reads output until it holds pattern (a "*" in it matches digits) or
  // the pipe ends.
  bool ReadUntil(const std::string& pattern) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    const std::string head = pattern.substr(0, pattern.find('*'));
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t at = FOutput.find(head);
      if (at != std::string::npos && FOutput.find('\n', at) != std::string::npos) return true;
      pollfd p{FOut, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(FOut, buffer, sizeof buffer);
      if (got <= 0) return false;
      FOutput.append(buffer, static_cast<size_t>(got));
    }
    return false;
  }

  pid_t FPid = 0;
  int FOut = -1;
  plat::Word FPort = 0;
  std::string FOutput;
};

struct TRawReply {
  int Status = 0;
  std::string Head;
  std::string Body;
  std::string Header(const std::string& name) const {
    corvweb::THttpHead parsed;
    std::string fake = "GET / HTTP/1.1" + Head.substr(Head.find('\n')) + "\r\n";
    if (corvweb::ParseHttpHead(fake, INT64_MAX, parsed) != corvweb::THttpParse::Complete) return std::string();
    return std::string(parsed.Header(name));
  }
  // The session key the reply's cookie sets; empty when it sets none.
  std::string SessionKey() const {
    const std::string set = Header("Set-Cookie");
    const size_t start = set.find("QrvSessID=");
    return start == std::string::npos ? std::string() : set.substr(start + 10, set.find(';') - start - 10);
  }
};

// One client connection to the server (at an IPv4 address in host order,
// loopback unless given).
class TRawConn {
 public:
  explicit TRawConn(plat::Word port, uint32_t address = INADDR_LOOPBACK) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    Connected = ::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~TRawConn() { ::close(FFd); }
  TRawConn(const TRawConn&) = delete;
  TRawConn& operator=(const TRawConn&) = delete;

  bool Send(const std::string& bytes) {
    return ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The next reply; Status 0 when none came within waitMs or the server
  // closed first.
  TRawReply Read(int waitMs = WaitMs) {
    TRawReply reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      const size_t end = FBuffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        reply.Head = FBuffer.substr(0, end + 2);
        const std::string length = reply.Header("Content-Length");
        const size_t size = length.empty() ? 0 : std::stoul(length);
        if (FBuffer.size() >= end + 4 + size) {
          reply.Status = std::stoi(reply.Head.substr(reply.Head.find(' ') + 1));
          reply.Body = FBuffer.substr(end + 4, size);
          FBuffer.erase(0, end + 4 + size);
          return reply;
        }
      }
      if (!Fill(deadline)) return TRawReply();
    }
  }
  // Whether the server closed the connection within waitMs.
  bool ClosedByServer(int waitMs = WaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{FFd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(FFd, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
      FBuffer.append(buffer, static_cast<size_t>(got));
    }
    return false;
  }
  bool Connected = false;

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{FFd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t got = ::recv(FFd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      FBuffer.append(buffer, static_cast<size_t>(got));
      return true;
    }
    return false;
  }
  int FFd = -1;
  std::string FBuffer;
};

// The bytes the process holds on its heap now (the sanitizer's own count
// under AddressSanitizer, which keeps freed blocks aside for a while).
inline long long LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// Polls until check holds (true) or the wait of a test ends (false).
template <class F>
bool WaitUntil(F&& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A request text: method, target, extra header lines, body.
inline std::string Request(const std::string& method, const std::string& target, const std::string& headers = "",
                           const std::string& body = "", const std::string& version = "HTTP/1.1") {
  std::string text = method + " " + target + " " + version + "\r\nHost: 127.0.0.1\r\n" + headers;
  if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

// A part of the busy answer (UTF-8, as browsers get it).
inline std::string BusyPart() { return plat::AnsiToUtf8("предыдущий запрос"); }

// Starts on slow a request of the session that waits for a partner from
// another session, and answers true once it runs: a probe of the same
// session is then refused as busy. Should a probe have run first and the
// waiting request been refused, it is sent again.
inline bool StartWaitingRequest(TRawConn& slow, TRawConn& probe, const std::string& cookieHeader) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!slow.Send(Request("GET", "/srvprobe~Meet?Count=2&Wait=" + std::to_string(WaitMs), cookieHeader))) return false;
    for (int i = 0; i < 200; ++i) {
      if (!probe.Send(Request("GET", "/srvprobe~Count", cookieHeader))) return false;
      if (probe.Read().Body.find(BusyPart()) != std::string::npos) return true;
      if (slow.Read(20).Status != 0) break;  // refused itself: again
    }
  }
  return false;
}

// The content of a raw reply tree (smart client replies).
inline qrv::TXMLNodes* ParseRaw(const std::string& body, qrv::TXMLNodes& into) {
  plat::TStringStream stream(body);
  into.LoadRawStream(&stream);
  return &into;
}

}  // namespace webtest
