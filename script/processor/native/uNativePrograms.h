// Programs of the server's operating system started for a script.
//
// A script names a program and its parameters as one Windows command line.
// The line is split into an argument vector by the Windows rules (quotes,
// backslashes before quotes) and the program is started directly from that
// vector: no shell ever sees the text, so "a; rm x" reaches the program as
// one literal argument and nothing else runs.
//
// The child gets nothing of the server but its environment and its current
// folder: standard input is /dev/null, standard output and errors go to the
// capture pipe or to /dev/null, every other descriptor is closed. A wait
// always ends: a stop of the run or the configured time-out ends the child
// (SIGTERM, SIGKILL 5 s later, to the child and its whole process group)
// and the call returns. Children nobody waits for are reaped in the background.
//
// Threads: any; a capturing run drains the pipe on a thread of its own,
// always joined before the call returns.
#pragma once
#include "SysUtils.h"

#include <atomic>
#include <vector>

namespace qrv {
struct IProjectManager;
}

namespace ablrunner {

using plat::AnsiString;
using plat::Cardinal;
using plat::Integer;

// Bits of the flags of RunNativeProgram.
constexpr Integer npWait = 1;     // wait for the end and answer the exit code
constexpr Integer npCapture = 2;  // with npWait: output and errors to the log
constexpr Integer npHidden = 4;   // with npWait: no window (nothing to hide here)

// The configuration setting ("Settings" of its description) that lets its
// scripts start programs on the server: "0" or "false" (any case) forbids,
// anything else allows.
constexpr const char* AllowNativeProgramsSetting = "AllowNativePrograms";
// The server setting ([Corvane]): seconds a waited program may run, 0 or
// missing for no bound.
constexpr const char* NativeProgramTimeoutSetting = "NativeProgramTimeout";
// The sender of the log line with a program's captured output.
constexpr const char* NativeOutputSender = "RunProgram";
// Captured output kept for the log; the rest is dropped behind a marker.
constexpr size_t NativeOutputLimit = size_t{1} << 20;
// How long a child asked to end (SIGTERM) has before it is killed.
constexpr Integer NativeKillGraceMs = 5000;
// How long output already on its way is still read after a stop or time-out.
constexpr Integer NativeDrainMs = 100;
// The answer for a waited program whose end the system cannot tell (someone
// else collected it); a log line says why.
constexpr Cardinal NativeUnknownExit = 0xFFFFFFFF;
// The script error of a configuration that forbids programs.
constexpr const char* NativeProgramsForbidden =
    "Запуск программ на сервере запрещён настройками конфигурации (AllowNativePrograms)";

struct TNativeRunOptions {
  // Off: nothing starts and RunNativeProgram raises NativeProgramsForbidden.
  bool Allowed = true;
  // A waited program running longer is ended; 0 for no bound.
  Integer TimeoutSeconds = 0;
  // Set from another thread (the run is stopped): a waited program is ended
  // and the call returns. Nil: nothing stops the wait but the time-out.
  const std::atomic<bool>* Stop = nullptr;
};

// Both settings of a configuration; the defaults without one.
TNativeRunOptions ReadNativeRunOptions(qrv::IProjectManager* project);

// A positive whole number of the server's settings, blanks around it
// allowed, values past the Integer range cut to its top; 0 when it is
// missing, not a number or not above 0 (and without a project).
Integer PositiveServerSetting(qrv::IProjectManager* project, const char* name);

// The arguments of a Windows command line: blanks and tabs separate them;
// quotes group and are dropped ("" inside quotes is one quote); 2n
// backslashes before a quote give n and the quote counts, 2n+1 give n and a
// literal quote; backslashes elsewhere are literal. The first argument (the
// program) ends at the next quote when it starts with one, else at a blank,
// and knows no escapes.
std::vector<AnsiString> SplitCommandLine(const AnsiString& commandLine);
// The arguments of what follows the program on a command line, each by the
// rules of the later arguments above.
std::vector<AnsiString> SplitArguments(const AnsiString& params);
// arg written so that SplitArguments gives it back whole.
AnsiString QuoteArgument(const AnsiString& arg);

// Starts the program of the command line path + " " + params (either alone
// when the other is empty). Without npWait it answers 0 at once, the program
// running on. With npWait it answers the program's exit code (128 + the
// signal number when a signal ended it, as after a stop or the time-out);
// with npCapture as well, whatever the program wrote to its output and
// errors becomes one log line (NativeOutputSender, level 5) unless it wrote
// nothing. A program that cannot be started answers 0 (and a log line at
// level 1), one whose end is unknown NativeUnknownExit. A capturing run or
// one without npWait starts in the server's current folder, a waited one
// without npCapture in the folder of its program. Raises when options
// forbid programs or the capture pipe cannot be made.
Cardinal RunNativeProgram(const AnsiString& path, const AnsiString& params, Integer flags,
                          const TNativeRunOptions& options = {});

}  // namespace ablrunner
