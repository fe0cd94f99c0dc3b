// Test support: a site of this system on the test cluster, set up as its
// administrator would: a role that logs in with a password and owns a
// database, a configuration description written by qrvconfig, and
// CorvWebSrv processes, each with its own settings file, reached by a small
// browser-like client.
#pragma once
#include "PGTestCluster.h"
#include "PasswordHash.h"
#include "SrvSettings.h"
#include "WebTestSupport.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace pgsite {

using plat::AnsiString;
using webtest::TRawConn;
using webtest::TRawReply;

// Passwords of the site's role (as the outside world spells it: UTF-8)
// and of its users in the configuration.
inline std::string RolePassword() { return plat::AnsiToUtf8("Пароль \"роли\" & <x> 7"); }
inline const std::string UserPassword = "user-Secret-19";

// What a run of a program printed (both streams) and its exit code.
struct TRun {
  int Code = -1;
  std::string Output;
};

// The environment variable QRV_DB_PASSWORD for the length of a scope: set
// to a value, or removed.
class TPasswordVariable {
 public:
  explicit TPasswordVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(Name)) FOld = old;
    if (value)
      ::setenv(Name, value->c_str(), 1);
    else
      ::unsetenv(Name);
  }
  ~TPasswordVariable() {
    if (FOld)
      ::setenv(Name, FOld->c_str(), 1);
    else
      ::unsetenv(Name);
  }
  TPasswordVariable(const TPasswordVariable&) = delete;
  TPasswordVariable& operator=(const TPasswordVariable&) = delete;

 private:
  static constexpr const char* Name = "QRV_DB_PASSWORD";
  std::optional<std::string> FOld;
};

inline std::string ReadWhole(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A port nobody listens on now, for a settings file that must name its
// server's address before the server starts.
inline plat::Word FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
  ::close(fd);
  return bound ? ntohs(addr.sin_port) : 0;
}

// One value of a flat JSON reply, "" when it has none.
inline std::string JsonValue(const std::string& body, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const size_t start = body.find(key);
  if (start == std::string::npos) return std::string();
  std::string value;
  for (size_t i = start + key.size(); i < body.size() && body[i] != '"'; ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) ++i;
    value += body[i];
  }
  return value;
}

// The first column of the first row of a query on the site's database.
inline std::string QueryValue(const std::string& connInfo, const std::string& sql) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(connInfo.c_str()), &PQfinish);
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return "error: " + std::string(PQerrorMessage(conn.get()));
  return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : std::string();
}

class TSite {
 public:
  // A fresh database of key owned by a role of its own.
  explicit TSite(const std::string& key)
      : Database(pgtest::Database(key)), Role(pgtest::PasswordRole(key, RolePassword())), ConnInfo(pgtest::ConnInfo(key)) {
    std::filesystem::create_directories(Folder.File("root"));
    std::ofstream(Folder.File("root/index.html")) << "<html>site</html>";
    WriteIni("a", 0);
  }

  // The settings file of server name: its address, the shared
  // configurations folder, its own logs, and the aliases of the site's
  // servers.
  void WriteIni(const std::string& name, plat::Word port, const std::string& servers = std::string()) {
    std::ofstream ini(Ini(name), std::ios::trunc | std::ios::binary);
    ini << "[Server]\r\nIP=127.0.0.1\r\nPort=" << port << "\r\nConfigs=" << Folder.File("configs")
        << "\r\nRoot=" << Folder.File("root") << "\r\nWorkers=4\r\nLogging=1\r\n[Debug]\r\nLogPath="
        << Folder.File("logs-" + name) << "\r\n";
    if (!servers.empty()) ini << "[Servers]\r\n" << servers;
  }
  std::string Ini(const std::string& name = "a") const { return Folder.File("CorvWeb-" + name + ".ini"); }

  // qrvconfig with the first settings file, input on its standard input and
  // QRV_DB_PASSWORD as given. Its output goes to a folder of its own, so
  // that the site's folder holds only what the tool wrote there.
  TRun Tool(const std::string& args, const std::string& input = std::string(),
            const std::optional<std::string>& password = std::nullopt) const {
    TPasswordVariable variable(password);
    const std::string out = Output.File("tool.txt");
    const std::string command = "'" + qrv::AppPath() + "qrvconfig' --ini '" + Ini() + "' " + args + " >'" + out +
                                "' 2>&1";
    TRun run;
    FILE* pipe = ::popen(command.c_str(), "w");
    if (!pipe) return run;
    std::fwrite(input.data(), 1, input.size(), pipe);
    const int status = ::pclose(pipe);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = ReadWhole(out);
    return run;
  }

  // The options of "create" that reach the site's database as its role.
  std::string PGOptions() const {
    const pgtest::TClusterInfo* cluster = pgtest::Cluster();
    return "--driver PG --server " + cluster->Host + " --port " + cluster->Port + " --database " + Database +
           " --user " + Role;
  }

  // The configuration "site" on the database, its password from the
  // environment, with two users.
  void CreateConfig() {
    const TRun run = Tool("create site " + PGOptions(), "", RolePassword());
    ASSERT_EQ(0, run.Code) << run.Output;
    EditDescription([](qrv::TXMLNodes* config) {
      qrv::TXMLNodes* users = config->NodeByName("Users", true);
      const AnsiString hash = corvsrv::MakePasswordHash(UserPassword, corvsrv::MinHashIterations);
      for (const char* name : {"anna", "boris"}) {
        qrv::TXMLNodes* user = users->NodeByName("User" + std::to_string(users->GetNodeCount() + 1), true);
        user->SetValue("Name", name);
        user->SetValue("IsAdmin", "1");
        user->SetValue("ConfigEnabled", "1");
        user->SetValue("PasswordHash", hash);
      }
    });
  }

  // Changes the description of "site" as an administrator would by hand.
  void EditDescription(const std::function<void(qrv::TXMLNodes*)>& edit) {
    const AnsiString saved = qrv::AppServConf;
    qrv::AppServConf = Ini();
    corvsrv::TNodesPtr config = corvsrv::LoadConfigDescription("site");
    ASSERT_TRUE(config);
    edit(config.get());
    corvsrv::SaveConfigDescription(config.get(), corvsrv::ConfigFileName("site"));
    qrv::AppServConf = saved;
  }
  std::string DescriptionFile() const { return Folder.File("configs/site.xml"); }

  // The site's files, by path under its folder, that hold text in either
  // code page, as it is or written into XML.
  std::vector<std::string> FilesHolding(const std::string& utf8) const {
    const std::string ansi = plat::Utf8ToAnsi(utf8);
    const std::string forms[] = {utf8, ansi, XmlEscaped(utf8), XmlEscaped(ansi)};
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder.Path())) {
      if (!entry.is_regular_file()) continue;
      const std::string content = ReadWhole(entry.path().string());
      for (const std::string& form : forms)
        if (content.find(form) != std::string::npos) {
          found.push_back(entry.path().string().substr(Folder.Path().size()));
          break;
        }
    }
    return found;
  }

  const std::string Database;
  const std::string Role;
  const std::string ConnInfo;
  qrvtest::TTempFolder Folder;

 private:
  qrvtest::TTempFolder Output;
};

// CorvWebSrv on a settings file of the site.
inline std::unique_ptr<webtest::TWebProcess> StartServer(const TSite& site, const std::string& name) {
  qrvtest::TScopedEnv ini("QRV_WEB_INI", site.Ini(name));
  return std::make_unique<webtest::TWebProcess>();
}

// A browser's session on one server: requests on one connection, the
// session's cookie taken from every reply that sets one.
class TBrowser {
 public:
  explicit TBrowser(plat::Word port) : FConn(port) {}

  TRawReply Get(const std::string& target) { return Send("GET", target, std::string()); }
  TRawReply PostJson(const std::string& target, const std::string& json) { return Send("POST", target, json); }

  // Whether the login as user with the users' password was let in.
  bool Login(const std::string& user) {
    const TRawReply reply = PostJson("/project~enter", "{\"ConfigName\":\"site\",\"UserName\":\"" + user +
                                                            "\",\"Password\":\"" + UserPassword + "\"}");
    return reply.Body.find("\"ConfigName\":\"site\"") != std::string::npos;
  }

 private:
  TRawReply Send(const std::string& method, const std::string& target, const std::string& json) {
    std::string headers = FCookie.empty() ? std::string() : "Cookie: QrvSessID=" + FCookie + "\r\n";
    if (method == "POST") headers += "Content-Type: application/json\r\n";
    if (!FConn.Send(webtest::Request(method, target, headers, json))) return TRawReply();
    TRawReply reply = FConn.Read();
    const std::string set = reply.Header("Set-Cookie");
    const size_t start = set.find("QrvSessID=");
    if (start != std::string::npos) FCookie = set.substr(start + 10, set.find(';') - start - 10);
    return reply;
  }

  TRawConn FConn;
  std::string FCookie;
};

}  // namespace pgsite
