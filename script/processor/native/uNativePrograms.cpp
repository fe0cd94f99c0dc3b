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
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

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

Cardinal ExitCode(int status) {
  if (WIFEXITED(status)) return static_cast<Cardinal>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return static_cast<Cardinal>(128 + WTERMSIG(status));
  return 0;
}

// The child's status once it has ended; false while it runs (or when it
// is not ours to wait for).
bool Reaped(pid_t pid, int& status) {
  pid_t r = 0;
  do r = ::waitpid(pid, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r < 0) status = 0;
  return r != 0;
}

// Asks the child's process group to end, kills it after the grace time.
int EndChild(pid_t pid) {
  int status = 0;
  ::kill(-pid, SIGTERM);
  const TClock::time_point killAt = TClock::now() + std::chrono::milliseconds(NativeKillGraceMs);
  TBackoff pause;
  while (TClock::now() < killAt) {
    if (Reaped(pid, status)) return status;
    pause.Pause();
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int WaitChild(pid_t pid, TWaitBound& bound) {
  int status = 0;
  while (!Reaped(pid, status)) {
    if (bound.Over()) return EndChild(pid);
    bound.Pause();
  }
  return status;
}

// Children started without a wait end as zombies unless someone reaps them.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    plat::WriteLogInfo(NativeOutputSender, "No thread to reap process " + std::to_string(pid), 1);
  }
}

// ---- the captured output

class TOutputReader {
 public:
  explicit TOutputReader(int fd) : FFd(fd), FThread([this] { Run(); }) {}
  ~TOutputReader() {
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
    if (!text.empty()) plat::WriteLogInfo(NativeOutputSender, plat::Utf8ToAnsi(text), 5, FFd);
    FDone = true;
  }

  int FFd = -1;
  std::atomic<bool> FAbandoned{false};
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

// ---- starting the child

class TSpawnActions {
 public:
  TSpawnActions() { ::posix_spawn_file_actions_init(&FActions); }
  ~TSpawnActions() { ::posix_spawn_file_actions_destroy(&FActions); }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions{};
};

class TSpawnAttributes {
 public:
  TSpawnAttributes() {
    ::posix_spawnattr_init(&FAttr);
    // A group of its own, so that ending a stopped program reaches what it
    // started; signals back to their defaults and none blocked, whatever
    // the server's threads do with them.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    ::posix_spawnattr_setpgroup(&FAttr, 0);
    ::posix_spawnattr_setsigmask(&FAttr, &none);
    ::posix_spawnattr_setsigdefault(&FAttr, &defaults);
    ::posix_spawnattr_setflags(&FAttr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~TSpawnAttributes() { ::posix_spawnattr_destroy(&FAttr); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &FAttr; }

 private:
  posix_spawnattr_t FAttr{};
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

// The child's pid, -1 when it could not start. outFd -1 sends its output to
// /dev/null; an empty folder keeps the server's current one.
pid_t SpawnChild(const std::vector<AnsiString>& args, int outFd, const AnsiString& folder) {
  TSpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) ::posix_spawn_file_actions_adddup2(actions.Get(), outFd, 1);
  else ::posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.Get(), outFd >= 0 ? outFd : 1, 2);
  ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3);
  const plat::UTF8String sysFolder = plat::ToSysPath(folder);
  if (!folder.empty()) ::posix_spawn_file_actions_addchdir_np(actions.Get(), sysFolder.c_str());
  TSpawnAttributes attributes;
  TArgVector argv(args, !folder.empty());
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argv.Program(), actions.Get(), attributes.Get(), argv.Get(), environ);
  return error == 0 ? pid : -1;
}

Cardinal RunAndWait(const std::vector<AnsiString>& args, const AnsiString& folder, const TNativeRunOptions& options) {
  const pid_t pid = SpawnChild(args, -1, folder);
  if (pid < 0) return 0;
  TWaitBound bound(options);
  return ExitCode(WaitChild(pid, bound));
}

Cardinal RunAndCapture(const std::vector<AnsiString>& args, const TNativeRunOptions& options) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) throw plat::Exception(plat::SysErrorMessage(errno));
  std::unique_ptr<TOutputReader> reader;
  try {
    reader = std::make_unique<TOutputReader>(fds[0]);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  const pid_t pid = SpawnChild(args, fds[1], AnsiString());
  ::close(fds[1]);
  if (pid < 0) return 0;
  TWaitBound bound(options);
  const int status = WaitChild(pid, bound);
  // What the program started may still hold the pipe: the wait for its end
  // is bounded like the program's own.
  while (!reader->Done()) {
    if (bound.Over()) {
      ::kill(-pid, SIGKILL);
      reader->Abandon();
      break;
    }
    bound.Pause();
  }
  reader.reset();
  return ExitCode(status);
}

}  // namespace

TNativeRunOptions ReadNativeRunOptions(qrv::IProjectManager* project) {
  TNativeRunOptions options;
  if (!project) return options;
  const AnsiString allow = qrv::TrimAnsiStr(project->GetSetting(AllowNativeProgramsSetting, plat::WordFalse));
  options.Allowed = !(allow == "0" || plat::AnsiSameText(allow, "false"));
  const AnsiString timeout = qrv::TrimAnsiStr(project->GetServerSetting(NativeProgramTimeoutSetting, plat::WordFalse));
  char* end = nullptr;
  const long long seconds = std::strtoll(timeout.c_str(), &end, 10);
  if (!timeout.empty() && end && *end == '\0' && seconds > 0)
    options.TimeoutSeconds = static_cast<Integer>(std::min<long long>(seconds, 0x7FFFFFFF));
  return options;
}

std::vector<AnsiString> SplitCommandLine(const AnsiString& commandLine) {
  std::vector<AnsiString> args;
  size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    AnsiString arg;
    i = args.empty() ? TakeProgramName(commandLine, i, arg) : TakeArgument(commandLine, i, arg);
    args.push_back(std::move(arg));
  }
  return args;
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
