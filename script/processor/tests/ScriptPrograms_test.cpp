// A script's "Выполнить" with the server bit, through a session's own
// context: the program starts from an argument vector (a shell word in the
// parameters is one more literal argument), its exit code is the result
// when the script waits, and a configuration that forbids programs makes
// the call a script error with nothing started.
#include "ABLErrors.h"
#include "GlobalCalls.h"
#include "ModuleTestSupport.h"
#include "PrintAnsi.h"
#include "Processor.h"
#include "RunnerFixture.h"
#include "TempFolder.h"
#include "uNativePrograms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace runnertest {
namespace {

namespace fs = std::filesystem;
using modtest::TLogCapture;

constexpr Integer ExecuteProc = 1028;
// Wait for the end; with the capture, the output becomes one log line.
constexpr Int64 OnServerWaiting = 9;
constexpr Int64 OnServerCapturing = 11;

AnsiString Probe() { return (fs::read_symlink("/proc/self/exe").parent_path() / "qrv_native_probe").string(); }

class ScriptProgramsTest : public TSessionFixture {
 protected:
  Int64 Execute(const AnsiString& program, const AnsiString& params, Int64 options) {
    qrv::abl::TProcessor p;
    Runner->Bind(p);
    p.SetIntResult(-1);
    return qrv::abl::test::CallGlobal(p, ExecuteProc, {program.c_str(), params.c_str(), options}).Int;
  }
};

TEST_F(ScriptProgramsTest, ParametersReachTheProgramAsLiteralArguments) {
  qrvtest::TTempFolder folder;
  const std::string victim = folder / "x";
  std::ofstream(victim) << "keep";
  EXPECT_EQ(Execute(Probe(), "args a; rm " + victim, OnServerWaiting), 0);
  EXPECT_TRUE(fs::exists(victim)) << "no shell ran rm";
  EXPECT_EQ(Execute(Probe(), "exit 7", OnServerWaiting), 7);

  TLogCapture log;
  EXPECT_EQ(Execute(Probe(), "args a; rm " + victim, OnServerCapturing), 0);
  AnsiString captured;
  for (const TLogCapture::TEntry& entry : log.Entries())
    if (entry.Sender == ablrunner::NativeOutputSender) captured += entry.Text;
  EXPECT_ANSI_EQ(captured, "[a;]\n[rm]\n[" + victim + "]\n");
  EXPECT_TRUE(fs::exists(victim));
}

TEST_F(ScriptProgramsTest, AForbiddingConfigurationMakesItAScriptError) {
  Project->Settings[ablrunner::AllowNativeProgramsSetting] = "0";
  Runner = TContextUse();
  Session->FreeContexts();
  StopModule();
  StartModule();
  Runner = Context(Session.Get());
  qrvtest::TTempFolder folder;
  const std::string pidFile = folder / "pid";
  try {
    Execute(Probe(), "sleep 0 " + pidFile, OnServerWaiting);
    ADD_FAILURE() << "no error";
  } catch (const qrv::abl::EABLError& e) {
    EXPECT_ANSI_EQ(e.Message(), ablrunner::NativeProgramsForbidden);
  }
  EXPECT_FALSE(fs::exists(pidFile));
}

}  // namespace
}  // namespace runnertest
