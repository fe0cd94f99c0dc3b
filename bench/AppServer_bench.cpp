// The cost of the application server's dispatch path as the web server will
// pay it: a request stream written, handed to the session object of the real
// CorvSrv.so, run and answered into a reply stream. Two requests: the
// session's own "project~ping" and a trivial module command ("Count" of the
// probe module, which bumps a counter in the session's context), each for a
// desktop client (raw trees) and a browser (JSON); and a run of a stored
// trivial program ("programs~ExecABLProgram") once its code is stored, to
// set beside the ping. The configuration is a SQLite one in a temporary
// folder, logged in to once before measuring; the program comes with an
// update the bench user installs then.
#include "ComStream.h"
#include "IniFiles.h"
#include "Library.h"
#include "ModuleLoader.h"
#include "PasswordHash.h"
#include "RtlPackage.h"
#include "ServerX.h"
#include "SessionRequest.h"
#include "SrvUtils.h"
#include "XMLTree.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

using plat::AnsiString;
using plat::TComPtr;

const char* const BenchPassword = "bench-password";

// A folder with CorvWeb.ini and the configuration "bench"; removed at exit.
class TBenchServer {
 public:
  TBenchServer() {
    char pattern[] = "/tmp/qrv-srvbench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    FFolder = pattern;
    qrv::AppServConf = FFolder + "/CorvWeb.ini";
    std::ofstream(qrv::AppServConf) << "[Server]\r\nConfigs=" << FFolder << "/configs\r\n[Debug]\r\nLogPath="
                                    << FFolder << "/logs\r\n";
    std::filesystem::create_directories(FFolder + "/configs");
    std::ofstream(FFolder + "/configs/bench.xml")
        << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Config><SysParams DriverName=\"SQLite\" "
           "Configuration=\"bench\"/><Connections><Conn0 DataBase=\""
        << FFolder << "/data.sqlite\"/></Connections><Users><User1 Name=\"bench\" IsAdmin=\"1\" PasswordHash=\""
        << corvsrv::MakePasswordHash(BenchPassword, corvsrv::MinHashIterations) << "\"/></Users></Config>";
    // Only warnings and errors reach the run log while measuring.
    qrv::SystemLogLevel = 3;
  }
  ~TBenchServer() {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

 private:
  std::string FFolder;
};

AnsiString RequestStream(const char* module, const char* token, bool smart, const AnsiString& body = AnsiString()) {
  qrv::TXMLNodes input;
  input.SetValue("Module", module);
  input.SetValue("Token", token);
  input.SetValue("ContentType", smart ? "rawxml" : "");
  input.SetValue("Smart", smart ? "1" : "0");
  input.SetValue("ClientAddress", "127.0.0.1:50000");
  if (!body.empty()) input.GetData()->WriteBuffer(body.data(), static_cast<plat::Integer>(body.size()));
  plat::TStringStream stream;
  input.SaveRawStream(&stream);
  return stream.DataString();
}

AnsiString Process(qrv::ICorvaneSession* session, const AnsiString& request) {
  plat::TStringStream in(request), out;
  TComPtr<plat::IStream> inItf(plat::Construct<plat::TStreamAdapter>(&in, plat::soReference));
  TComPtr<plat::IStream> outItf(plat::Construct<plat::TStreamAdapter>(&out, plat::soReference));
  AnsiString contentType;
  session->ProcessRequest(inItf.Get(), outItf.Get(), contentType);
  return out.DataString();
}

// The session object of a logged-in session, made on first use.
TComPtr<qrv::ICorvaneSession> LoggedInSession;

qrv::ICorvaneSession* BenchSession() {
  static TBenchServer server;
  if (LoggedInSession) return LoggedInSession.Get();
  qrv::CoCreateObjectFromFile(qrv::CLSID_CorvaneSession, qrv::ICorvaneSession::IID, qrv::AppPath() + "CorvSrv.so",
                              LoggedInSession.PPV());
  if (!LoggedInSession) throw std::runtime_error("CorvSrv.so did not load");
  qrv::TXMLNodes login("Login");
  login.SetValue("ConfigName", "bench");
  login.SetValue("UserName", "bench");
  login.SetValue("Password", BenchPassword);
  plat::TStringStream raw;
  login.SaveRawStream(&raw);
  Process(LoggedInSession.Get(), RequestStream("project", "enter", true, raw.DataString()));
  qrv::TXMLNodes update("update");
  update.NodeByName("programs", true)->NodeByName("Пустая", true)->SetContent("П(Ч: целое): целое; начало П := Ч; конец");
  plat::TStringStream tree;
  update.SaveRawStream(&tree);
  Process(LoggedInSession.Get(), RequestStream("programs", "ProcessUpdates", true, tree.DataString()));
  return LoggedInSession.Get();
}

void BM_Dispatch(benchmark::State& state, const char* module, const char* token, bool smart) {
  qrv::ICorvaneSession* session = BenchSession();
  const AnsiString request = RequestStream(module, token, smart);
  const AnsiString first = Process(session, request);
  if (first.find("Error") != AnsiString::npos) state.SkipWithError("the request fails");
  for (auto _ : state) benchmark::DoNotOptimize(Process(session, request));
}

// The stored program with its parameter, as the web client asks for it.
void BM_Program(benchmark::State& state, bool smart) {
  qrv::ICorvaneSession* session = BenchSession();
  const AnsiString request = qrv::SessionRequestStream(
      {"programs", "ExecABLProgram", {{"Name", "Пустая"}, {"Params", "21"}}, smart ? "rawxml" : "", "", smart,
       "127.0.0.1:50000"});
  const AnsiString first = Process(session, request);
  if (first.find("21") == AnsiString::npos) state.SkipWithError("the program does not run");
  for (auto _ : state) benchmark::DoNotOptimize(Process(session, request));
}

BENCHMARK_CAPTURE(BM_Dispatch, PingRaw, "project", "ping", true);
BENCHMARK_CAPTURE(BM_Program, ProgramRaw, true);
BENCHMARK_CAPTURE(BM_Program, ProgramJSON, false);
BENCHMARK_CAPTURE(BM_Dispatch, PingJSON, "project", "ping", false);
BENCHMARK_CAPTURE(BM_Dispatch, ModuleCommandRaw, "srvprobe", "Count", true);
BENCHMARK_CAPTURE(BM_Dispatch, ModuleCommandJSON, "srvprobe", "Count", false);

}  // namespace

// The program ends the way the web server does: configurations are closed
// through FinalizeProjects before anything of the process goes.
int main(int argc, char** argv) {
  // The probe module is a test module: it is found through the test
  // build's registration file.
  ::setenv("QRV_REGISTRY_INF", (qrv::AppPath() + "TestRegistry.inf").c_str(), 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LoggedInSession.Reset();
  using TFinalizeProjects = void (*)();
  if (auto finalize = reinterpret_cast<TFinalizeProjects>(
          plat::GetProcAddress(plat::LoadLibrary(qrv::AppPath() + "CorvSrv.so"), "FinalizeProjects")))
    finalize();
  return 0;
}
