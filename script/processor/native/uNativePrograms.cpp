#include "uNativePrograms.h"

#include "ABLErrors.h"
#include "CodePage.h"
#include "Collation.h"
#include "Files.h"
#include "Library.h"
#include "ProjectX.h"
#include "StrUtils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace ablrunner {

namespace {

using TClock = std::chrono::steady_clock;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: up to the closing quote when quoted, else to a blank.
size_t TakeProgramName(const AnsiString& line, size_t i, AnsiString& arg) {
  if (line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    const size_t end = close == AnsiString::npos ? line.size() : close;
    arg.assign(line, i + 1, end - i - 1);
    return close == AnsiString::npos ? end : close + 1;
  }
  size_t end = i;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  arg.assign(line, i, end - i);
  return end;
}

// One later argument from i; answers where it ended.
size_t TakeArgument(const AnsiString& line, size_t i, AnsiString& arg) {
  bool quoted = false;
  while (i < line.size() && (quoted || !IsBlank(line[i]))) {
    size_t slashes = 0;
    while (i < line.size() && line[i] == '\\') ++slashes, ++i;
    if (i < line.size() && line[i] == '"') {
      arg.append(slashes / 2, '\\');
      if (slashes % 2 == 1) {
        arg += '"';
      } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        arg += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
    } else {
      arg.append(slashes, '\\');
      if (slashes == 0) arg += line[i++];
    }
  }
  return i;
}

// ---- bounds of a wait

// A short sleep that grows while nothing happens.
class TBackoff {
 public:
  void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(FPauseMs));
    FPauseMs = std::min(FPauseMs * 2, 50);
  }

 private:
  int FPauseMs = 1;
};

class TWaitBound {
 public:
  explicit TWaitBound(const TNativeRunOptions& options)
      : FStop(options.Stop),
        FDeadline(options.TimeoutSeconds > 0 ? TClock::now() + std::chrono::seconds(options.TimeoutSeconds)
                                              : TClock::time_point::max()) {}
  bool Over() const { return (FStop && FStop->load()) || TClock::now() >= FDeadline; }
  void Pause() { FBackoff.Pause(); }

 private:
  const std::atomic<bool>* FStop = nullptr;
  TClock::time_point FDeadline;
  TBackoff FBackoff;
};

// Blocks until the child has ended and collects it.
void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Children started without a wait end as zombies unless someone reaps them.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] { Reap(pid); }).detach();
  } catch (const std::system_error&) {
    plat::WriteLogInfo(NativeOutputSender, "No thread to reap process " + std::to_string(pid), 1);
  }
}

enum class TChildState { Running, Ended, Unknown };

// A started child until it is collected. It is looked at without being
// reaped, so that while its process group is still signalled the group id
// cannot pass to another group.
class TChild {
 public:
  explicit TChild(pid_t pid) : FPid(pid) {}
  ~TChild() {
    if (FState == TChildState::Ended) Reap(FPid);
    else if (FState == TChildState::Running) ReapLater(FPid);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // Waits while the bound allows, then ends the child; its exit code.
  Cardinal Wait(TWaitBound& bound) {
    while (Look() == TChildState::Running) {
      if (bound.Over()) {
        End();
        break;
      }
      bound.Pause();
    }
    if (FState != TChildState::Unknown) return FCode;
    plat::WriteLogInfo(NativeOutputSender,
                       "The end of process " + std::to_string(FPid) + " is unknown: " + plat::SysErrorMessage(FError), 1,
                       FPid);
    return NativeUnknownExit;
  }

  // Ends whatever is left of the child's process group.
  void KillGroup() const {
    if (FState != TChildState::Unknown) ::kill(-FPid, SIGKILL);
  }

 private:
  TChildState Look() {
    siginfo_t info{};
    int r = 0;
    do r = ::waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
      FError = errno;
      FState = TChildState::Unknown;
    } else if (info.si_pid != 0) {
      const Cardinal value = static_cast<Cardinal>(info.si_status);
      FCode = info.si_code == CLD_EXITED ? value : 128 + value;
      FState = TChildState::Ended;
    }
    return FState;
  }

  bool EndsWithin(Integer ms) {
    const TClock::time_point limit = TClock::now() + std::chrono::milliseconds(ms);
    TBackoff pause;
    while (Look() == TChildState::Running) {
      if (TClock::now() >= limit) return false;
      pause.Pause();
    }
    return true;
  }

  // The child itself as well as its group: it may have moved to another.
  void Signal(int signal) const {
    ::kill(-FPid, signal);
    ::kill(FPid, signal);
  }

  // SIGTERM, SIGKILL after the grace time; a child that outlives even that
  // is left to the background reaper.
  void End() {
    Signal(SIGTERM);
    if (EndsWithin(NativeKillGraceMs)) return;
    Signal(SIGKILL);
    if (!EndsWithin(NativeKillGraceMs)) FCode = 128 + SIGKILL;
  }

  pid_t FPid = -1;
  TChildState FState = TChildState::Running;
  Cardinal FCode = 0;
  int FError = 0;
};

// A descriptor closed on every path.
class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  void Close() {
    if (FFd >= 0) ::close(Release());
  }

 private:
  int FFd = -1;
};

// ---- the captured output

class TOutputReader {
 public:
  explicit TOutputReader(int fd) : FFd(fd), FThread([this] { Run(); }) {}
  ~TOutputReader() {
    FAbandoned = true;
    if (FThread.joinable()) FThread.join();
    ::close(FFd);
  }
  TOutputReader(const TOutputReader&) = delete;
  TOutputReader& operator=(const TOutputReader&) = delete;

  bool Done() const { return FDone.load(); }
  // The pipe is left unread from now on (a stopped run whose program left
  // a process holding the pipe).
  void Abandon() { FAbandoned = true; }

 private:
  void Run() {
    AnsiString text;
    bool cut = false;
    char buffer[4096];
    while (!FAbandoned.load()) {
      pollfd p{FFd, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      const ssize_t n = ::read(FFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const size_t room = NativeOutputLimit - std::min(NativeOutputLimit, text.size());
      text.append(buffer, std::min(room, static_cast<size_t>(n)));
      cut = cut || static_cast<size_t>(n) > room;
    }
    if (cut) text += "\n[вывод длиннее 1 МиБ, остаток отброшен]";
    if (!text.empty()) plat::WriteLogInfo(NativeOutputSender, plat::Utf8ToAnsi(text), 5, 0);
    FDone = true;
  }

  int FFd = -1;
  std::atomic<bool> FAbandoned{false};
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

// What the program started may still hold the pipe: the wait for its end is
// bounded like the program's own. Past the bound the rest of the group is
// killed, and output already on its way gets a short while to arrive.
void DrainOutput(TOutputReader& reader, const TChild& child, TWaitBound& bound) {
  while (!reader.Done() && !bound.Over()) bound.Pause();
  if (reader.Done()) return;
  child.KillGroup();
  const TClock::time_point limit = TClock::now() + std::chrono::milliseconds(NativeDrainMs);
  TBackoff pause;
  while (!reader.Done() && TClock::now() < limit) pause.Pause();
  reader.Abandon();
}

// ---- starting the child

// 0 when every call succeeded, else the first failure.
int FirstError(std::initializer_list<int> results) {
  for (const int result : results)
    if (result != 0) return result;
  return 0;
}

// What the child's descriptors and folder become. outFd -1 sends its output
// to /dev/null; an empty folder keeps the server's current one.
class TSpawnActions {
 public:
  TSpawnActions(int outFd, const plat::UTF8String& folder) : FError(::posix_spawn_file_actions_init(&FActions)) {
    if (FError != 0) return;
    FReady = true;
    FError = FirstError({
        ::posix_spawn_file_actions_addopen(&FActions, 0, "/dev/null", O_RDONLY, 0),
        outFd >= 0 ? ::posix_spawn_file_actions_adddup2(&FActions, outFd, 1)
                   : ::posix_spawn_file_actions_addopen(&FActions, 1, "/dev/null", O_WRONLY, 0),
        ::posix_spawn_file_actions_adddup2(&FActions, outFd >= 0 ? outFd : 1, 2),
        ::posix_spawn_file_actions_addclosefrom_np(&FActions, 3),
        folder.empty() ? 0 : ::posix_spawn_file_actions_addchdir_np(&FActions, folder.c_str()),
    });
  }
  ~TSpawnActions() {
    if (FReady) ::posix_spawn_file_actions_destroy(&FActions);
  }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;
  int Error() const { return FError; }
  posix_spawn_file_actions_t* Get() { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions{};
  int FError = 0;
  bool FReady = false;
};

class TSpawnAttributes {
 public:
  TSpawnAttributes() : FError(::posix_spawnattr_init(&FAttr)) {
    if (FError != 0) return;
    FReady = true;
    // A group of its own, so that ending a stopped program reaches what it
    // started; signals back to their defaults and none blocked, whatever
    // the server's threads do with them.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    FError = FirstError({
        ::posix_spawnattr_setpgroup(&FAttr, 0),
        ::posix_spawnattr_setsigmask(&FAttr, &none),
        ::posix_spawnattr_setsigdefault(&FAttr, &defaults),
        ::posix_spawnattr_setflags(&FAttr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
    });
  }
  ~TSpawnAttributes() {
    if (FReady) ::posix_spawnattr_destroy(&FAttr);
  }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
  int Error() const { return FError; }
  posix_spawnattr_t* Get() { return &FAttr; }

 private:
  posix_spawnattr_t FAttr{};
  int FError = 0;
  bool FReady = false;
};

// The argument vector as the system takes it: UTF-8, the program's
// delimiters normalised.
class TArgVector {
  using UTF8String = plat::UTF8String;

 public:
  TArgVector(const std::vector<AnsiString>& args, bool absoluteProgram) {
    for (const AnsiString& arg : args) FTexts.push_back(plat::AnsiToUtf8(arg));
    FTexts[0] = plat::ToSysPath(args[0]);
    // The child changes its folder before it is loaded: a relative path
    // with a folder in it would then name another file.
    std::error_code error;
    if (absoluteProgram && FTexts[0].find('/') != UTF8String::npos)
      FTexts[0] = std::filesystem::absolute(FTexts[0], error).string();
    for (UTF8String& text : FTexts) FPointers.push_back(text.data());
    FPointers.push_back(nullptr);
  }
  const char* Program() const { return FTexts[0].c_str(); }
  char* const* Get() { return FPointers.data(); }

 private:
  std::vector<UTF8String> FTexts;
  std::vector<char*> FPointers;
};

// The child's pid, -1 (and a log line) when it could not start. outFd -1
// sends its output to /dev/null; an empty folder keeps the server's current
// one.
pid_t SpawnChild(const std::vector<AnsiString>& args, int outFd, const AnsiString& folder) {
  TSpawnActions actions(outFd, plat::ToSysPath(folder));
  TSpawnAttributes attributes;
  TArgVector argv(args, !folder.empty());
  pid_t pid = -1;
  int error = FirstError({actions.Error(), attributes.Error()});
  if (error == 0) error = ::posix_spawnp(&pid, argv.Program(), actions.Get(), attributes.Get(), argv.Get(), environ);
  if (error == 0) return pid;
  plat::WriteLogInfo(NativeOutputSender, "Program " + args[0] + " not started: " + plat::SysErrorMessage(error), 1);
  return -1;
}

Cardinal RunAndWait(const std::vector<AnsiString>& args, const AnsiString& folder, const TNativeRunOptions& options) {
  const pid_t pid = SpawnChild(args, -1, folder);
  if (pid < 0) return 0;
  TChild child(pid);
  TWaitBound bound(options);
  return child.Wait(bound);
}

Cardinal RunAndCapture(const std::vector<AnsiString>& args, const TNativeRunOptions& options) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) throw plat::Exception(plat::SysErrorMessage(errno));
  // Declared first, joined last: the write end is closed before, whichever
  // way the run ends, and the reader's end of file comes from it.
  std::unique_ptr<TOutputReader> reader;
  TFd readEnd(fds[0]);
  TFd writeEnd(fds[1]);
  reader = std::make_unique<TOutputReader>(readEnd.Get());
  readEnd.Release();
  const pid_t pid = SpawnChild(args, writeEnd.Get(), AnsiString());
  writeEnd.Close();
  if (pid < 0) return 0;
  TChild child(pid);
  TWaitBound bound(options);
  const Cardinal code = child.Wait(bound);
  DrainOutput(*reader, child, bound);
  return code;
}

}  // namespace

TNativeRunOptions ReadNativeRunOptions(qrv::IProjectManager* project) {
  TNativeRunOptions options;
  if (!project) return options;
  const AnsiString allow = qrv::TrimAnsiStr(project->GetSetting(AllowNativeProgramsSetting, plat::WordFalse));
  options.Allowed = !(allow == "0" || plat::AnsiSameText(allow, "false"));
  options.TimeoutSeconds = PositiveServerSetting(project, NativeProgramTimeoutSetting);
  return options;
}

Integer PositiveServerSetting(qrv::IProjectManager* project, const char* name) {
  if (!project) return 0;
  const AnsiString text = qrv::TrimAnsiStr(project->GetServerSetting(name, plat::WordFalse));
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || !end || *end != '\0' || value <= 0) return 0;
  return static_cast<Integer>(std::min<long long>(value, 0x7FFFFFFF));
}

namespace {

std::vector<AnsiString> SplitLine(const AnsiString& line, bool withProgram) {
  std::vector<AnsiString> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    AnsiString arg;
    i = withProgram && args.empty() ? TakeProgramName(line, i, arg) : TakeArgument(line, i, arg);
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace

std::vector<AnsiString> SplitCommandLine(const AnsiString& commandLine) { return SplitLine(commandLine, true); }

std::vector<AnsiString> SplitArguments(const AnsiString& params) { return SplitLine(params, false); }

AnsiString QuoteArgument(const AnsiString& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == AnsiString::npos) return arg;
  // Backslashes count only before a quote: there (and before the closing
  // quote) each is doubled.
  AnsiString quoted = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    quoted.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    quoted += c;
    slashes = 0;
  }
  quoted.append(slashes * 2, '\\');
  return quoted + '"';
}

Cardinal RunNativeProgram(const AnsiString& path, const AnsiString& params, Integer flags,
                          const TNativeRunOptions& options) {
  if (!options.Allowed) throw qrv::abl::EABLError(NativeProgramsForbidden);
  AnsiString commandLine = path;
  qrv::ConjunctStrings(commandLine, params, " ");
  const std::vector<AnsiString> args = SplitCommandLine(commandLine);
  if (args.empty() || args[0].empty()) return 0;
  if ((flags & npWait) == 0) {
    const pid_t pid = SpawnChild(args, -1, AnsiString());
    if (pid > 0) ReapLater(pid);
    return 0;
  }
  if (flags & npCapture) return RunAndCapture(args, options);
  return RunAndWait(args, plat::ExtractFilePath(plat::NormalizePath(args[0])), options);
}

}  // namespace ablrunner
