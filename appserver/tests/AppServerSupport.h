// Support of the application server tests: the real CorvSrv.so loaded by
// file, a private folder per test holding CorvWeb.ini, the configurations
// and the run logs, a SQLite configuration described there, and request
// streams written and replies read as the web server will.
#pragma once
#include "SessionRequest.h"
#include "ComStream.h"
#include "DBTypes.h"
#include "DateTime.h"
#include "Files.h"
#include "ModuleLoader.h"
#include "ModuleTestSupport.h"
#include "PasswordHash.h"
#include "PrintAnsi.h"
#include "RtlPackage.h"
#include "SQLiteQueryManager.h"
#include "SrvUtils.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace srvtest {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

inline const AnsiString AdminPassword = "Верный-пароль 7";
inline const AnsiString ClerkPassword = "clerk-Secret-42";

using TParamList = std::vector<std::pair<AnsiString, AnsiString>>;

// The hash a configuration stores for a test password. Deriving one costs
// the full iteration count and every configuration of every test stores
// the same two passwords, so each is hashed once per program; logins still
// check against the stored hash in full.
inline AnsiString StoredHash(const AnsiString& password) {
  static std::mutex lock;
  static std::map<AnsiString, AnsiString> hashes;
  std::lock_guard guard(lock);
  auto [at, added] = hashes.try_emplace(password);
  if (added) at->second = corvsrv::MakePasswordHash(password, corvsrv::MinHashIterations);
  return at->second;
}

struct TReply {
  AnsiString ContentType;
  AnsiString Body;
  // The raw reply tree (desktop client replies), read once.
  std::shared_ptr<qrv::TXMLNodes> Parsed;
  qrv::TXMLNodes& Tree() const { return *Parsed; }
  AnsiString Root() const { return Tree().Name(); }
  AnsiString Value(const char* name) const { return Tree().GetValue(name); }
  AnsiString Content() const { return Tree().Content(); }
};

// One request as the web server writes it.
struct TRequestSpec {
  AnsiString Module;
  AnsiString Token;
  TParamList Params;
  AnsiString Body;
  AnsiString ContentType;
  bool Smart = true;
  AnsiString ClientAddress = "127.0.0.1:50000";
};

inline TReply Send(qrv::ICorvaneSession* session, const TRequestSpec& spec) {
  plat::TStringStream written(
      qrv::SessionRequestStream({spec.Module, spec.Token, spec.Params, spec.ContentType, spec.Body, spec.Smart,
                                 spec.ClientAddress}));
  written.SetPosition(0);
  TComPtr<plat::IStream> in(plat::Construct<plat::TStreamAdapter>(&written, plat::soReference));
  plat::TStringStream answer;
  TComPtr<plat::IStream> out(plat::Construct<plat::TStreamAdapter>(&answer, plat::soReference));
  TReply reply;
  EXPECT_TRUE(session->ProcessRequest(in.Get(), out.Get(), reply.ContentType));
  reply.Body = answer.DataString();
  reply.Parsed.reset(plat::Construct<qrv::TXMLNodes>(), [](qrv::TXMLNodes* nodes) { plat::Free(nodes); });
  if (spec.Smart) {
    plat::TStringStream stream(reply.Body);
    reply.Parsed->LoadRawStream(&stream);
  }
  return reply;
}

// A posted login tree in the raw form, as the desktop client sends it.
inline AnsiString LoginBody(const AnsiString& config, const AnsiString& user, const AnsiString& password) {
  qrv::TXMLNodes login("Login");
  login.SetValue("ConfigName", config);
  login.SetValue("UserName", user);
  login.SetValue("Password", password);
  login.SetValue("ComputerName", "WS-01");
  plat::TStringStream raw;
  login.SaveRawStream(&raw);
  return raw.DataString();
}

using TFinalizeProjects = void (*)();

// The library, loaded once per process as the web server loads it.
inline AnsiString CorvSrvFile() { return qrv::AppPath() + "CorvSrv.so"; }

inline TComPtr<qrv::ICorvaneSession> NewCorvaneSession() {
  TComPtr<qrv::ICorvaneSession> session;
  EXPECT_TRUE(plat::SUCCEEDED(
      qrv::CoCreateObjectFromFile(qrv::CLSID_CorvaneSession, qrv::ICorvaneSession::IID, CorvSrvFile(), session.PPV())));
  return session;
}

inline TFinalizeProjects FinalizeProjectsProc() {
  return reinterpret_cast<TFinalizeProjects>(
      plat::GetProcAddress(plat::LoadLibrary(CorvSrvFile()), "FinalizeProjects"));
}

// A folder with CorvWeb.ini, the configuration "main" on two SQLite files
// (connection 1 holds the persons table of the test module) and its users.
class TServerFolder {
 public:
  TServerFolder() {
    FOldConf = qrv::AppServConf;
    qrv::AppServConf = Folder.File("CorvWeb.ini");
    std::ofstream ini(qrv::AppServConf);
    ini << "[Server]\r\nConfigs=" << Folder.File("configs") << "\r\nRoot=" << Folder.File("root")
        << "\r\n[Debug]\r\nLogPath=" << Folder.File("logs") << "\r\n";
    std::filesystem::create_directories(Folder.File("configs"));
    auto cfg = qrvtest::CreateSQLiteQueryManager(Folder.File("cfg.sqlite"), 0);
    cfg->Connection()->Exec("create table Persons (ID integer primary key, Name varchar(40))");
    cfg->Connection()->Exec("insert into Persons values (1, 'Иванов')");
    WriteConfig("main", "SQLite");
  }
  ~TServerFolder() { qrv::AppServConf = FOldConf; }

  void WriteConfig(const AnsiString& name, const AnsiString& driver, const AnsiString& peers = AnsiString()) {
    std::ofstream xml(Folder.File("configs/" + name + ".xml"), std::ios::binary);
    xml << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
        << "<Config Name=\"" << name << "\">"
        << "<SysParams DriverName=\"" << driver << "\" Configuration=\"" << name
        << "\" Version=\"" << name << "\" GUID=\"{0D5E4C3B-2A19-4F08-9E7D-6C5B4A392817}\"/>"
        << "<Connections><Conn0 DataBase=\"" << Folder.File("data.sqlite") << "\"/>"
        << "<Conn1 DataBase=\"" << Folder.File("cfg.sqlite") << "\"/></Connections>"
        << "<Users><User1 Name=\"admin\" IsAdmin=\"1\" ConfigEnabled=\"1\" PasswordHash=\""
        << StoredHash(AdminPassword) << "\"/>"
        << "<User2 Name=\"clerk\" OrgTypeCls=\"12\" PasswordHash=\""
        << StoredHash(ClerkPassword) << "\"/></Users>"
        << "<Servers>" << peers << "</Servers></Config>";
  }
  std::string File(const std::string& name) const { return Folder.File(name); }

 private:
  modtest::TTestFolder Folder;
  AnsiString FOldConf;
};

// Runs qrvconfig with a settings file and standard input; its exit code.
inline int RunConfigTool(const std::string& ini, const std::string& args, const std::string& input = std::string()) {
  const std::string command = "'" + qrv::AppPath() + "qrvconfig' --ini '" + ini + "' " + args + " >/dev/null 2>&1";
  FILE* pipe = ::popen(command.c_str(), "w");
  if (!pipe) return -1;
  std::fwrite(input.data(), 1, input.size(), pipe);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline const char* const BadLoginText = "Неверное имя пользователя или пароль";
inline const char* const NotLoggedInText = "Сеанс не подключён к конфигурации: выполните вход";

class AppServerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loading the library installs its run log as the process's log writer.
    ASSERT_TRUE(NewCorvaneSession());
    Finalize = FinalizeProjectsProc();
    ASSERT_NE(Finalize, nullptr);
  }
  void TearDown() override { Finalize(); }

  TReply Enter(qrv::ICorvaneSession* session, const AnsiString& user, const AnsiString& password,
               const AnsiString& config = "main") {
    return Send(session, {"project", "enter", {}, LoginBody(config, user, password), "rawxml"});
  }
  TReply Call(qrv::ICorvaneSession* session, const AnsiString& module, const AnsiString& token,
              TParamList params = {}) {
    return Send(session, {module, token, std::move(params)});
  }

  // Every record of today's run log as "sender|text".
  std::vector<std::string> RunLog() {
    std::vector<std::string> lines;
    const AnsiString file = Server.File("logs/" + plat::FormatDateTime("yyyymmdd", plat::Date()) + ".trs");
    if (!plat::FileExists(file)) return lines;
    std::unique_ptr<qrv::TTransporter, void (*)(plat::TObject*)> log(plat::Construct<qrv::TTransporter>(),
                                                                     &plat::Free);
    // The server may be writing: the read waits for the record in hand.
    plat::TFileStream day(file, plat::fmOpenRead | plat::fmShareDenyWrite, 0666, 5000);
    auto copy = std::make_unique<plat::TMemoryStream>();
    copy->LoadFromStream(&day);
    log->OpenStream(copy.release());
    for (log->First(); !log->Eof(); log->Next())
      lines.push_back(log->FieldByName("Sender")->AsString() + "|" + log->FieldByName("Text")->AsString());
    return lines;
  }
  std::vector<std::string> RunLogWith(const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : RunLog())
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }

  static inline TFinalizeProjects Finalize = nullptr;
  TServerFolder Server;
};

}  // namespace srvtest
