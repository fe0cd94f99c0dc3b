// Programs of the server started for scripts, through the real spawn with a
// small program of our own: the split of the command line, the flags, the
// captured output, what the child inherits, stops and time-outs, reaping,
// and the configuration's switch.
#include "uNativePrograms.h"

#include "ABLErrors.h"
#include "FakeProjectManager.h"
#include "ModuleTestSupport.h"
#include "PrintAnsi.h"
#include "RunnerFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ablrunner {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;
using modtest::TLogCapture;

// The probe program is built beside the test program.
AnsiString Probe() { return (fs::read_symlink("/proc/self/exe").parent_path() / "qrv_native_probe").string(); }

// A stop flag raised by a thread of its own after delay: the run it is
// given to must end soon after.
class TDelayedStop {
 public:
  // The thread starts inside the initializer list and writes Flag through this, so the object must
  // stay in place and outlive the thread. The sleep cannot be cut short: a join may take up to the
  // whole delay.
  explicit TDelayedStop(int delayMs)
      : FThread([this, delayMs] {
          std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
          Flag = true;
        }) {}
  // Joining here covers a test that returns early from a failed ASSERT. A std::thread destroyed
  // while still joinable would end the whole test program.
  ~TDelayedStop() { Join(); }
  // May be called more than once: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing.
  void Join() {
    if (FThread.joinable()) FThread.join();
  }
  // Declared before FThread because members are built in the order of declaration. The other way
  // round, the thread could run before the flag exists.
  std::atomic<bool> Flag{false};

 private:
  std::thread FThread;
};

// Lines from other senders are left out, so the counts the tests check are not upset by unrelated
// messages logged during a run.
std::vector<TLogCapture::TEntry> OutputLines(TLogCapture& log) {
  std::vector<TLogCapture::TEntry> lines;
  for (const TLogCapture::TEntry& entry : log.Entries())
    if (entry.Sender == NativeOutputSender) lines.push_back(entry);
  return lines;
}

// The single log line of a capturing run of the probe.
AnsiString CapturedText(const AnsiString& params, const TNativeRunOptions& options = {}) {
  TLogCapture log;
  EXPECT_EQ(RunNativeProgram(Probe(), params, npWait | npCapture, options), 0u);
  const std::vector<TLogCapture::TEntry> lines = OutputLines(log);
  // An EXPECT, since ASSERT needs a void function. The code therefore goes on after a failure, and
  // the next line has to cope with an empty list.
  EXPECT_EQ(lines.size(), 1u) << params;
  return lines.empty() ? AnsiString() : AnsiString(lines[0].Text);
}

// Polls every 10 ms. The condition is asked before the clock, so it is tested at least once even
// with a zero limit, and once more after a sleep that ran past the end. The steady clock keeps the
// limit right when the system time is changed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const TClock::time_point end = TClock::now() + limit;
  while (!done()) {
    if (TClock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A file that is missing or cannot be opened reads as empty text, not as an error. ReadPid relies
// on that while the probe has not written yet, and ProcessGone takes it as the process being gone.
AnsiString ReadFile(const std::string& name) {
  std::ifstream in(name);
  return AnsiString(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pid the probe wrote; the line end shows the number is whole.
AnsiString ReadPid(const std::string& name) {
  EXPECT_TRUE(WaitFor([&] { return ReadFile(name).ends_with('\n'); }, std::chrono::seconds(10))) << name;
  AnsiString pid = ReadFile(name);
  // After a time-out the text may still be empty, and pop_back on an empty string is undefined.
  if (!pid.empty()) pid.pop_back();
  return pid;
}

// Gone, or a zombie its parent has not collected yet (the killed probe's
// child belongs to init once the probe has ended).
bool ProcessGone(const std::string& proc) {
  const AnsiString stat = ReadFile(proc + "/stat");
  // The stat line reads like "123 (name) S 1 ...", and the name in brackets may itself hold blanks
  // or brackets. The state letter is therefore looked for behind the last closing bracket: ") Z "
  // is a zombie.
  const size_t close = stat.rfind(')');
  return close == AnsiString::npos || stat.compare(close, 4, ") Z ") == 0;
}

TEST(NativeProgramsTest, CommandLinesSplitByTheWindowsRules) {
  struct TCase {
    const char* Line;
    std::vector<AnsiString> Args;
  };
  // The first word follows other rules than the rest: in it a backslash is plain text even before
  // a quote. In the last case "pro\" ends the name as pro\, and the quote after g opens a part
  // that runs to the end of the line, giving "g x". In later words backslashes count only before a
  // quote: two give one, and an odd one makes the quote literal, so three and a quote become \". A
  // doubled quote inside quotes gives one quote.
  const TCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"prog  a\tb ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"C:\\dir\\prog \\\\server\\share", {"C:\\dir\\prog", "\\\\server\\share"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"a \"\"q\"\" b\"", {"p", "a \"q\" b"}},
      {"p \\\"a\\\"", {"p", "\"a\""}},
      {"p \"dir\\\\\" next", {"p", "dir\\", "next"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p a\\\\b\\", {"p", "a\\\\b\\"}},
      {"p \"\"", {"p", ""}},
      {"p \"open to the end", {"p", "open to the end"}},
      {"p a; rm x", {"p", "a;", "rm", "x"}},
      {"p \"a; rm x\"", {"p", "a; rm x"}},
      {"Прог \"Иван Петров\"", {"Прог", "Иван Петров"}},
      {"\"pro\\\"g\" x", {"pro\\", "g x"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Args) << c.Line;
}

TEST(NativeProgramsTest, QuotedArgumentsSplitBackWhole) {
  const AnsiString args[] = {"plain", "", "a b", "tab\there", "a\"b", "\"", "dir\\", "dir with blank\\",
                             "a\\\"b", "\\\\server\\share", "Иван Петров", "x\\\\"};
  // The words on both sides show that the quoted argument neither falls apart nor swallows its
  // neighbour. The hard ones are the empty argument, which would vanish unquoted, and "dir with
  // blank\", whose last backslash would turn the closing quote into text if it were not doubled.
  for (const AnsiString& arg : args)
    EXPECT_EQ(SplitArguments("first " + QuoteArgument(arg) + " last"), (std::vector<AnsiString>{"first", arg, "last"}))
        << arg << " as " << QuoteArgument(arg);
  EXPECT_EQ(QuoteArgument("C:\\dir\\x.txt"), "C:\\dir\\x.txt") << "nothing to quote: as written";
  EXPECT_EQ(SplitArguments("\"C:\\x\" y"), (std::vector<AnsiString>{"C:\\x", "y"}))
      << "the first argument is no program name here";
}

TEST(NativeProgramsTest, FlagsChooseBetweenWaitingAndStartingOnly) {
  struct TCase {
    Integer Flags;
    const char* Params;
    Cardinal Result;
  };
  // Without npWait the answer is 0 whatever the program ends with, as "exit 7" shows, and
  // npCapture or npHidden do not change that. With npWait it is the program's own exit code.
  const TCase cases[] = {
      {npWait, "exit 7", 7},
      {npWait | npHidden, "exit 9", 9},
      {npWait | npCapture, "exit 3", 3},
      {0, "exit 7", 0},
      {npCapture | npHidden, "exit 7", 0},
      {npWait, "", 100},  // the probe alone: no mode
  };
  for (const TCase& c : cases) EXPECT_EQ(RunNativeProgram(Probe(), c.Params, c.Flags), c.Result) << c.Flags;
  EXPECT_EQ(RunNativeProgram("", Probe() + " exit 4", npWait), 4u) << "the parameters alone are the command";
  // With neither a program nor parameters there is nothing to start; the answer is 0 and no error
  // is raised.
  EXPECT_EQ(RunNativeProgram("", "", npWait), 0u);
}

TEST(NativeProgramsTest, ProgramThatCannotStartAnswersZeroAndIsLogged) {
  TLogCapture log;
  // The answer 0 looks just like a program that ended well, so the log line is what tells the two
  // apart. It has level 1, where captured output is logged with level 5.
  EXPECT_EQ(RunNativeProgram("/nonexistent/program", "x", npWait), 0u);
  const std::vector<TLogCapture::TEntry> lines = OutputLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Level, 1);
  EXPECT_NE(lines[0].Text.find("/nonexistent/program"), AnsiString::npos) << lines[0].Text;
}

TEST(NativeProgramsTest, EndCollectedElsewhereIsNoSuccess) {
  // With SIGCHLD ignored the system collects ended children itself.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  // The setting holds for the whole process, so the old one is put back right after the run,
  // before an assertion can leave the test.
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  TLogCapture log;
  const Cardinal code = RunNativeProgram(Probe(), "exit 0", npWait);
  ::sigaction(SIGCHLD, &previous, nullptr);
  // The probe ended with 0, but its exit code can no longer be fetched. The answer must then be
  // the value for an unknown end, not a 0 that would read as success.
  EXPECT_EQ(code, NativeUnknownExit);
  const std::vector<TLogCapture::TEntry> lines = OutputLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Level, 1);
}

TEST(NativeProgramsTest, CapturedOutputIsOneLogLineOrNone) {
  TLogCapture log;
  EXPECT_EQ(RunNativeProgram(Probe(), "print", npWait | npCapture), 0u);
  std::vector<TLogCapture::TEntry> lines = OutputLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "first line\nsecond line\n") << "output and errors together";
  EXPECT_EQ(lines[0].Level, 5);
  // These three runs go into the same log as the first one. The count below must still be 1: the
  // first run captures but prints nothing, the other two print without npCapture.
  RunNativeProgram(Probe(), "exit 0", npWait | npCapture);
  RunNativeProgram(Probe(), "print", npWait);
  RunNativeProgram(Probe(), "print", npWait | npHidden);
  EXPECT_EQ(OutputLines(log).size(), 1u) << "nothing printed, or nothing captured";
}

TEST(NativeProgramsTest, ArgumentsReachTheProgramLiterallyWithoutAShell) {
  qrvtest::TTempFolder folder;
  const std::string victim = folder / "x";
  std::ofstream(victim) << "keep";
  // Only blanks and double quotes shape the split. The backquotes are ordinary characters, so the
  // blank between them parts "`rm" from the file name, and the star arrives as a star instead of a
  // list of files. The folder's path stands partly unquoted and must hold no blank for the
  // expected lines to fit.
  const AnsiString quoted = "args \"a; rm " + victim + "\" \"$(rm " + victim + ")\" `rm " + victim + "` *";
  EXPECT_ANSI_EQ("[a; rm " + victim + "]\n[$(rm " + victim + ")]\n[`rm]\n[" + victim + "`]\n[*]\n", CapturedText(quoted));
  EXPECT_ANSI_EQ("[a;]\n[rm]\n[" + victim + "]\n", CapturedText("args a; rm " + victim));
  EXPECT_TRUE(fs::exists(victim)) << "no shell ran rm";
  EXPECT_ANSI_EQ("[Иван Петров]\n", CapturedText("args \"Иван Петров\""))
      << "Cyrillic goes out as UTF-8 and comes back";
}

TEST(NativeProgramsTest, ChildInheritsOnlyTheStandardDescriptors) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  // A number below 3 would be one of the standard descriptors, which the child is meant to have,
  // and -1 would mean that the open failed. Either way the test would prove nothing.
  ASSERT_GE(leaked, 3);
  EXPECT_ANSI_EQ("0\n1\n2\n", CapturedText("fds"));
  ::close(leaked);
}

TEST(NativeProgramsTest, WaitedProgramRunsInItsOwnFolderCapturingOneInTheServers) {
  EXPECT_ANSI_EQ(fs::current_path().string() + "\n", CapturedText("cwd"));
  // Without capture the folder shows in what the probe does with a relative
  // name: it writes its pid file there.
  qrvtest::TTempFolder folder;
  // The copy lies in a folder that is neither the current one nor the one the probe was built in,
  // so a pid file found there can only come from the program's own folder being the working one.
  const fs::path copy = fs::path(folder.Path()) / "probe";
  fs::copy_file(Probe(), copy);
  // The wait makes the check below sound: the probe has ended, and so has written its file, when
  // the call returns.
  EXPECT_EQ(RunNativeProgram(copy.string(), "sleep 0 pid.txt", npWait), 0u);
  EXPECT_TRUE(fs::exists(folder / "pid.txt"));
}

TEST(NativeProgramsTest, StopOrTimeOutEndsAWaitedProgram) {
  TDelayedStop stop(200);
  TNativeRunOptions stopped;
  stopped.Stop = &stop.Flag;
  TClock::time_point start = TClock::now();
  // A program ended by a signal answers 128 plus the signal's number: SIGTERM is 15, so 143. The
  // upper bound below shows that the flag is watched during the wait, as the probe would otherwise
  // sleep on.
  EXPECT_EQ(RunNativeProgram(Probe(), "sleep 60000", npWait, stopped), 128u + SIGTERM);
  stop.Join();
  EXPECT_LT(TClock::now() - start, std::chrono::seconds(10));

  TNativeRunOptions bounded;
  bounded.TimeoutSeconds = 1;
  start = TClock::now();
  EXPECT_EQ(RunNativeProgram(Probe(), "sleep 60000", npWait | npCapture, bounded), 128u + SIGTERM);
  // The lower bound shows that the limit of one second did not strike at once; the upper one
  // leaves room for a busy machine.
  EXPECT_GE(TClock::now() - start, std::chrono::milliseconds(900));
  EXPECT_LT(TClock::now() - start, std::chrono::seconds(10));
}

TEST(NativeProgramsTest, ProgramIgnoringTheRequestToEndIsKilled) {
  TDelayedStop stop(200);
  TNativeRunOptions stopped;
  stopped.Stop = &stop.Flag;
  // The probe outlives SIGTERM, so the run must go on to SIGKILL, which no program can ignore. The
  // answer names the signal that really ended it: 128 + 9 = 137.
  EXPECT_EQ(RunNativeProgram(Probe(), "stubborn 60000", npWait, stopped), 128u + SIGKILL);
  stop.Join();
}

TEST(NativeProgramsTest, OutputWrittenBeforeATimeOutIsLogged) {
  TNativeRunOptions bounded;
  bounded.TimeoutSeconds = 1;
  TLogCapture log;
  EXPECT_EQ(RunNativeProgram(Probe(), "hold 60000", npWait | npCapture, bounded), 128u + SIGTERM);
  const std::vector<TLogCapture::TEntry> lines = OutputLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "held\n");
}

TEST(NativeProgramsTest, StopEndsTheWaitForAPipeHeldByWhatTheProgramStarted) {
  // The probe ends at once; its own child keeps the output pipe open.
  qrvtest::TTempFolder folder;
  const std::string pidFile = folder / "pid";
  TDelayedStop stop(300);
  TNativeRunOptions options;
  options.Stop = &stop.Flag;
  const TClock::time_point start = TClock::now();
  // A pipe reports its end when the last writer closes it, and the probe's child is still a
  // writer, so the capture waits on after the probe has ended. The stop breaks that wait, yet the
  // answer stays the probe's own 0 and does not become 143.
  EXPECT_EQ(RunNativeProgram(Probe(), "spawn 60000 " + pidFile, npWait | npCapture, options), 0u);
  stop.Join();
  EXPECT_LT(TClock::now() - start, std::chrono::seconds(10));
  const std::string proc = "/proc/" + ReadPid(pidFile);
  // The stop has to reach the child as well. A zombie counts as gone here, since collecting it is
  // no longer up to this process.
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(proc); }, std::chrono::seconds(10))) << "still running: " << proc;
}

TEST(NativeProgramsTest, ProgramsNobodyWaitsForAreReaped) {
  qrvtest::TTempFolder folder;
  const std::string pidFile = folder / "pid";
  EXPECT_EQ(RunNativeProgram(Probe(), "sleep 100 " + pidFile, 0), 0u);
  const std::string proc = "/proc/" + ReadPid(pidFile);
  // Unlike in the test above, a zombie is a failure here: the program is a child of this process,
  // and its /proc entry stays until the server's code collects it.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(proc); }, std::chrono::seconds(10))) << "a zombie stays in " << proc;
}

TEST(NativeProgramsTest, OutputBeyondTheLimitIsDroppedBehindAMarker) {
  const AnsiString text = CapturedText("flood 3000000");
  // Has to be an ASSERT: substr in the last message throws when the text is shorter than the
  // limit.
  ASSERT_GT(text.size(), NativeOutputLimit);
  EXPECT_LT(text.size(), NativeOutputLimit + 100);
  // The probe prints nothing but x, so the first other character marks where the marker begins:
  // exactly at the limit, with no output lost before it.
  EXPECT_EQ(text.find_first_not_of('x'), NativeOutputLimit);
  EXPECT_NE(text.find("1 МиБ"), AnsiString::npos) << text.substr(NativeOutputLimit);
}

TEST(NativeProgramsTest, ForbiddingConfigurationStartsNothing) {
  qrvtest::TTempFolder folder;
  const std::string pidFile = folder / "pid";
  TNativeRunOptions options;
  options.Allowed = false;
  for (Integer flags : {0, npWait, npWait | npCapture}) {
    try {
      RunNativeProgram(Probe(), "sleep 0 " + pidFile, flags, options);
      ADD_FAILURE() << "no error with flags " << flags;
    } catch (const qrv::abl::EABLError& e) {
      EXPECT_ANSI_EQ(NativeProgramsForbidden, e.Message());
    }
  }
  // A waited start would have written the file before returning; for the
  // start without a wait the error itself shows the check came first.
  EXPECT_FALSE(fs::exists(pidFile));
}

TEST(NativeProgramsTest, OptionsComeFromTheConfigurationAndTheServer) {
  struct TCase {
    const char* Allow;
    const char* Timeout;
    bool Allowed;
    Integer Seconds;
  };
  // "0" and "false" forbid, in any case and with blanks around them; an empty value or another
  // word such as "yes" allows. For the seconds, blanks are cut, a negative number or no number
  // gives 0, and 99999999999 is held at the largest 32-bit value, 2147483647.
  const TCase cases[] = {
      {"", "", true, 0},       {"1", "30", true, 30}, {"0", " 5 ", false, 5}, {"false", "-5", false, 0},
      {"FALSE", "abc", false, 0}, {"yes", "0", true, 0}, {" 0 ", "99999999999", false, 0x7FFFFFFF},
  };
  EXPECT_TRUE(ReadNativeRunOptions(nullptr).Allowed);
  for (const TCase& c : cases) {
    const plat::TComPtr<qrvtest::TFakeProjectManager> project(plat::Construct<qrvtest::TFakeProjectManager>());
    project->Settings[AllowNativeProgramsSetting] = c.Allow;
    project->ServerSettings.emplace()[NativeProgramTimeoutSetting] = c.Timeout;
    const TNativeRunOptions options = ReadNativeRunOptions(project.Get());
    EXPECT_EQ(options.Allowed, c.Allowed) << c.Allow;
    EXPECT_EQ(options.TimeoutSeconds, c.Seconds) << c.Timeout;
    // The stop flag comes from no setting; whoever starts the program adds it, as the tests above
    // do.
    EXPECT_EQ(options.Stop, nullptr);
  }
}

}  // namespace
}  // namespace ablrunner

namespace runnertest {
namespace {

// The configuration's switch and the server's bound reach a session's
// context as the storage read them when it opened.
using NativeProgramSettingsTest = TSessionFixture;

TEST_F(NativeProgramSettingsTest, ReachTheSessionsContextAsTheStorageReadThem) {
  EXPECT_TRUE(Runner->NativeRunOptions().Allowed) << "allowed without the setting";
  EXPECT_EQ(Runner->NativeRunOptions().TimeoutSeconds, 0);
  Project->Settings[ablrunner::AllowNativeProgramsSetting] = "0";
  Project->ServerSettings.emplace()[ablrunner::NativeProgramTimeoutSetting] = "30";
  // The fixture's hold on the context is given up first, then the session's contexts go, then the
  // module is restarted. The new settings are read when it opens, and the context fetched
  // afterwards carries them.
  Runner = TContextUse();
  Session->FreeContexts();
  StopModule();
  StartModule();
  Runner = Context(Session.Get());
  qrv::abl::TBuiltinContext* context = Runner.Get();  // as the built-ins see it
  EXPECT_FALSE(context->NativeRunOptions().Allowed);
  EXPECT_EQ(context->NativeRunOptions().TimeoutSeconds, 30);
}

}  // namespace
}  // namespace runnertest
