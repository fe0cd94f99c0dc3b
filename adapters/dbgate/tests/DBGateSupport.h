// Support of the database service tests: the real application server
// (CorvSrv.so in-process) opening configurations described here on SQLite
// through the real DBGate library, and a loopback HTTP peer that records
// the requests it receives.
#pragma once
#include "LoopbackListener.h"
#include "AppServerSupport.h"
#include "CodePage.h"
#include "Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

namespace gatetest {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using srvtest::AdminPassword;
using srvtest::ClerkPassword;

inline const char* const SuperUserOnly = "Команда доступна только суперпользователю";

// Users of the described configurations: a super-user who may configure,
// a plain clerk and any further user nodes.
inline std::string GateUsers(const std::string& adminExtra = "", const std::string& clerkExtra = "",
                             const std::string& more = "") {
  return "<Users>" + more + "<User1 Name=\"admin\" IsAdmin=\"1\" SuperUser=\"1\" ConfigEnabled=\"1\" PasswordHash=\"" +
         srvtest::StoredHash(AdminPassword) + "\" " + adminExtra +
         "/><User2 Name=\"clerk\" PasswordHash=\"" +
         srvtest::StoredHash(ClerkPassword) + "\" " + clerkExtra + "/></Users>";
}

// Writes configs/<name>.xml: system parameters, connection children, users.
inline void WriteGateConfig(const srvtest::TServerFolder& server, const std::string& name,
                            const std::string& sysParams, const std::string& connections,
                            const std::string& users = GateUsers()) {
  std::ofstream xml(server.File("configs/" + name + ".xml"), std::ios::binary);
  xml << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Config Name=\"" << name << "\"><SysParams "
      << sysParams << " Configuration=\"" << name << "\" Version=\"" << name
      << "\" GUID=\"{6A1F0E2D-3C4B-4A59-8E7D-1F2E3D4C5B6A}\"/><Connections>" << connections << "</Connections>"
      << users << "</Config>";
}

// A loopback HTTP peer: one thread accepts connections and records each
// request head; every reply is an empty 200. While Hold is set the peer
// keeps its first request unanswered, until Release.
class TNoticePeer {
 public:
  TNoticePeer() {
    FListen = testnet::OpenLoopbackListener(16, FPort);
    FThread = std::thread([this] { Run(); });
  }
  ~TNoticePeer() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FStop = true;
      FHold = false;
    }
    FChanged.notify_all();
    FThread.join();
    ::close(FListen);
  }
  int Port() const { return FPort; }
  void Hold() {
    std::lock_guard<std::mutex> guard(FLock);
    FHold = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FHold = false;
    }
    FChanged.notify_all();
  }
  // Waits until count requests arrived (bounded); the requests so far.
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(FLock);
    FChanged.wait_for(guard, std::chrono::seconds(60), [&] { return FRequests.size() >= count; });
    return FRequests;
  }

 private:
  void Run() {
    while (!Stopping()) {
      pollfd p{FListen, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Serve(fd);
      ::close(fd);
    }
  }
  void Serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && !Stopping()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<size_t>(got));
    }
    {
      std::unique_lock<std::mutex> guard(FLock);
      FRequests.push_back(head);
      FChanged.notify_all();
      FChanged.wait(guard, [this] { return !FHold || FStop; });
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  bool Stopping() {
    std::lock_guard<std::mutex> guard(FLock);
    return FStop;
  }

  int FListen = -1;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FRequests;
  bool FStop = false;
  bool FHold = false;
};

class GateTest : public srvtest::AppServerTest {
 protected:
  TComPtr<qrv::IClientSession> LoggedIn(const AnsiString& config, const AnsiString& user,
                                        const AnsiString& password, TComPtr<qrv::ICorvaneSession>& session) {
    session = srvtest::NewCorvaneSession();
    srvtest::TReply reply = Enter(session.Get(), user, password, config);
    EXPECT_EQ("Result", reply.Root()) << reply.Content();
    return TComPtr<plat::IInterface>(session.Get()).As<qrv::IClientSession>();
  }
  TComPtr<qrv::IDataServer> DataServer(qrv::IClientSession* client) {
    TComPtr<qrv::IDataServer> server;
    EXPECT_TRUE(client && client->CheckInterface(qrv::IDataServer::IID, server.PPV()));
    return server;
  }
  std::string Db(const std::string& name) const { return Server.File(name); }
};

}  // namespace gatetest
