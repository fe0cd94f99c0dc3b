/*
 * Gives the program Windows-style file, search and system calls on top of Linux. Names arrive in
 * the program's code page with either slash; ToSysPath turns them into UTF-8 with forward slashes
 * just before a system call, and FromSysPath turns system text back. The path helpers work on text
 * alone, while the file calls answer false, -1, an empty string or an error code on failure. A
 * search keeps its open folder in the TSearchRec: FindFirst opens it, FindNext goes on from there,
 * and FindClose or the next FindFirst on that record releases it.
 */
#include "Files.h"
#include "CodePage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

// ---------------------------------------------------------------- names

AnsiString NormalizePath(const AnsiString& path) {
  AnsiString result = path;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

UTF8String ToSysPath(const AnsiString& path) { return AnsiToUtf8(NormalizePath(path)); }

AnsiString FromSysPath(std::string_view sysPath) { return Utf8ToAnsi(sysPath); }

AnsiString SysErrorMessage(int error) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? AnsiString(text) : AnsiString();
}

namespace {

size_t LastDelimiter(const AnsiString& path) { return path.find_last_of("/\\"); }

bool EndsWithDelimiter(const AnsiString& path) { return !path.empty() && IsPathDelimiter(path.back()); }

}  // namespace

// An empty path gives the delimiter alone, so a caller that means the current folder has to test
// for empty first.
AnsiString IncludeTrailingPathDelimiter(const AnsiString& path) {
  return EndsWithDelimiter(path) ? path : path + PathDelim;
}

AnsiString ExcludeTrailingPathDelimiter(const AnsiString& path) {
  // A path of one character stays whole, so the root "/" does not turn into an empty string.
  if (path.size() <= 1 || !EndsWithDelimiter(path)) return path;
  return path.substr(0, path.size() - 1);
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
  size_t pos = LastDelimiter(fileName);
  return pos == AnsiString::npos ? AnsiString() : fileName.substr(0, pos + 1);
}

AnsiString ExtractFileDir(const AnsiString& fileName) {
  size_t pos = LastDelimiter(fileName);
  if (pos == AnsiString::npos) return AnsiString();
  // The final delimiter is dropped except at the root: "a/b" gives "a", but "/b" gives "/".
  // ForceDirectoriesWithMode relies on this to stop climbing at the root.
  return fileName.substr(0, pos == 0 ? 1 : pos);
}

AnsiString ExtractFileName(const AnsiString& fileName) {
  size_t pos = LastDelimiter(fileName);
  return pos == AnsiString::npos ? fileName : fileName.substr(pos + 1);
}

namespace {

// Position of the extension's dot, or npos.
size_t ExtensionPos(const AnsiString& fileName) {
  size_t dot = fileName.rfind(ExtensionSeparator);
  size_t delim = LastDelimiter(fileName);
  // A dot before the last delimiter belongs to a folder: in "dir.d/file" the dot is at 3 and the
  // delimiter at 5, so there is no extension.
  if (dot == AnsiString::npos || (delim != AnsiString::npos && dot < delim)) return AnsiString::npos;
  return dot;
}

}  // namespace

AnsiString ExtractFileExt(const AnsiString& fileName) {
  size_t dot = ExtensionPos(fileName);
  return dot == AnsiString::npos ? AnsiString() : fileName.substr(dot);
}

// The extension must bring its own dot: "a.txt" with ".bak" gives "a.bak", with "bak" it gives
// "abak". An empty extension strips the old one.
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension) {
  size_t dot = ExtensionPos(fileName);
  return (dot == AnsiString::npos ? fileName : fileName.substr(0, dot)) + extension;
}

AnsiString GetCurrentDir() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? FromSysPath(buffer) : AnsiString();
}

// Resolves the name as text, without asking the file system, so the result need not exist and
// symbolic links are not followed. With "/home/u" as current folder, "x/../y" gives "/home/u/y".
AnsiString ExpandFileName(const AnsiString& fileName) {
  AnsiString path = NormalizePath(fileName);
  if (path.empty() || path[0] != '/') path = IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
  // The parts are views into path, which therefore must not change until the result is put
  // together.
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and is dropped, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  AnsiString result;
  for (std::string_view part : parts) result.append("/").append(part);
  // The root leaves no parts and still needs its slash. Otherwise a final slash is kept if the
  // caller wrote one; the size test keeps an empty name, which stands for the current folder, from
  // gaining the slash added above.
  if (result.empty() || (path.back() == '/' && fileName.size() > 1)) result += '/';
  return result;
}

// ---------------------------------------------------------------- files and folders

namespace {

// Follows symbolic links, so the callers see the target, and a link whose target is gone counts as
// missing.
bool StatPath(const AnsiString& name, struct stat& st) {
  return !name.empty() && ::stat(ToSysPath(name).c_str(), &st) == 0;
}

}  // namespace

bool FileExists(const AnsiString& fileName) {
  struct stat st;
  return StatPath(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& dirName) {
  struct stat st;
  return StatPath(dirName, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const AnsiString& dirName) {
  return !dirName.empty() && ::mkdir(ToSysPath(dirName).c_str(), 0777) == 0;
}

namespace {

// Climbs to the nearest existing folder, then creates downwards on the way back. For "a/b" with
// neither present, it makes "a" first, whose own parent is empty and ends the climb. The mode,
// less the process's umask, applies to folders made here; existing ones keep theirs.
bool ForceDirectoriesWithMode(const AnsiString& dirName, mode_t mode) {
  AnsiString dir = ExcludeTrailingPathDelimiter(dirName);
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  AnsiString parent = ExtractFileDir(dir);
  if (!parent.empty() && parent != dir && !ForceDirectoriesWithMode(parent, mode)) return false;
  // Another thread or process may have made it meanwhile.
  return ::mkdir(ToSysPath(dir).c_str(), mode) == 0 || DirectoryExists(dir);
}

}  // namespace

bool ForceDirectories(const AnsiString& dirName) { return ForceDirectoriesWithMode(dirName, 0777); }

bool ForcePrivateDirectories(const AnsiString& dirName) { return ForceDirectoriesWithMode(dirName, 0700); }

bool DeleteFile(const AnsiString& fileName) {
  return !fileName.empty() && ::unlink(ToSysPath(fileName).c_str()) == 0;
}

bool RemoveDir(const AnsiString& dirName) {
  return !dirName.empty() && ::rmdir(ToSysPath(dirName).c_str()) == 0;
}

bool RenameFile(const AnsiString& oldName, const AnsiString& newName) {
  if (oldName.empty() || newName.empty()) return false;
  UTF8String from = ToSysPath(oldName), to = ToSysPath(newName);
  // The flag makes the kernel refuse an existing target in the same step as the rename, where a
  // plain rename would replace it.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // File systems without the no-replace flag: check, then rename.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  // With lstat a dangling link at the new name also counts as taken.
  return ::lstat(to.c_str(), &st) != 0 && ::rename(from.c_str(), to.c_str()) == 0;
}

TDateTime UnixTimeToLocalDateTime(Int64 seconds, Integer nanoseconds) {
  constexpr double UnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  // The offset is the one in force at that moment, daylight saving included, not today's.
  Int64 offset = ::localtime_r(&t, &local) ? local.tm_gmtoff : 0;
  // Whole days and seconds apart, so the fraction keeps its precision.
  Int64 localSeconds = seconds + offset;
  // Division rounds toward zero, so a negative remainder needs one day less. One second before
  // 1970 in UTC gives -1 / 86400 = 0, corrected to day -1, and inDay becomes 86399.
  Int64 days = localSeconds / 86400 - (localSeconds % 86400 < 0 ? 1 : 0);
  Int64 inDay = localSeconds - days * 86400;
  double fraction = (static_cast<double>(inDay) + nanoseconds / 1e9) / 86400.0;
  double day = static_cast<double>(days) + UnixEpochDays;
  // Before 1899-12-30 the fraction counts away from zero: that is how the
  // system's date-time values are defined (day -1.25 is 6 a.m. of day -1).
  return day >= 0 ? day + fraction : day - fraction;
}

namespace {

TDateTime ToDateTime(const struct timespec& ts) { return UnixTimeToLocalDateTime(ts.tv_sec, static_cast<Integer>(ts.tv_nsec)); }

}  // namespace

bool FileAge(const AnsiString& fileName, TDateTime& age) {
  struct stat st;
  if (!StatPath(fileName, st)) return false;
  age = ToDateTime(st.st_mtim);
  return true;
}

bool GetFileTimes(const AnsiString& fileName, TFileTimes& times) {
  struct statx stx;
  if (fileName.empty() ||
      ::statx(AT_FDCWD, ToSysPath(fileName).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
    return false;
  auto convert = [](const struct statx_timestamp& t) {
    return UnixTimeToLocalDateTime(t.tv_sec, static_cast<Integer>(t.tv_nsec));
  };
  times.LastAccess = convert(stx.stx_atime);
  times.LastWrite = convert(stx.stx_mtime);
  // Some file systems record no creation time; the mask tells whether one was delivered, and the
  // last status change stands in for it otherwise.
  times.Creation = convert((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime);
  return true;
}

Int64 FileSize(const AnsiString& fileName) {
  struct stat st;
  return StatPath(fileName, st) && !S_ISDIR(st.st_mode) ? static_cast<Int64>(st.st_size) : -1;
}

// ---------------------------------------------------------------- masks and search

namespace {

bool SameLetter(char a, char b) { return AnsiLowerChar(a) == AnsiLowerChar(b); }

// Iterative "*"/"?" matching with one backtrack point: linear in practice
// and never recursive, whatever the mask.
bool MatchWildcards(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    // The test for '*' keeps a star in the mask a wildcard even when the name itself holds a star
    // character.
    if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && SameLetter(mask[m], name[n])))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

// Adds the DOS rules for names without a dot: "*.*" also matches "readme", and "read*." matches
// "readme" but not "readme.txt". An empty mask matches nothing.
bool MatchesFileMask(const AnsiString& name, const AnsiString& mask) {
  std::string_view m(mask);
  if (m.empty()) return false;
  if (m.size() >= 2 && m.substr(m.size() - 2) == ".*") {
    if (MatchWildcards(name, m)) return true;
    return name.find('.') == AnsiString::npos && MatchWildcards(name, m.substr(0, m.size() - 2));
  }
  if (m.back() == '.' && m != "." && m != "..")
    return name.find('.') == AnsiString::npos && MatchWildcards(name, m.substr(0, m.size() - 1));
  return MatchWildcards(name, m);
}

// State of one running search; deleting it closes the folder.
struct TFindState {
  DIR* Dir = nullptr;
  AnsiString Folder;  // with a final delimiter, or empty for the current folder
  AnsiString Mask;
  ~TFindState() {
    if (Dir) ::closedir(Dir);
  }
};

void TFindStateDeleter::operator()(TFindState* state) const { delete state; }

namespace {

// Describes the link's target through st, while isLink adds the link flag. Read-only reflects the
// owner's write permission, not whether this process may write. The entries "." and ".." are not
// marked hidden.
Integer EntryAttributes(const AnsiString& name, const struct stat& st, bool isLink) {
  Integer attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= faDirectory;
  else if (!S_ISREG(st.st_mode)) attr |= faSysFile;
  if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= faHidden;
  if (isLink) attr |= faSymLink;
  return attr;
}

// Fills rec with the next entry that matches; false at the end.
bool NextMatch(TSearchRec& rec) {
  TFindState& state = *rec.FindHandle;
  while (struct dirent* entry = ::readdir(state.Dir)) {
    AnsiString name = FromSysPath(entry->d_name);
    if (!MatchesFileMask(name, state.Mask)) continue;
    // Uses the entry's raw bytes rather than the converted name, since a name the code page cannot
    // express would not convert back to the same file.
    UTF8String full = ToSysPath(state.Folder) + entry->d_name;
    struct stat st, lst;
    bool isLink = ::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (::stat(full.c_str(), &st) != 0) {
      if (!isLink) continue;  // gone meanwhile
      // Being neither folder nor regular file, such a link gets faSysFile and so appears only in
      // searches that ask for that attribute.
      st = lst;               // a dangling link shows as itself
    }
    Integer attr = EntryAttributes(name, st, isLink);
    if (attr & rec.ExcludeAttr) continue;
    rec.Name = std::move(name);
    rec.Attr = attr;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<Int64>(st.st_size);
    rec.TimeStamp = ToDateTime(st.st_mtim);
    return true;
  }
  return false;
}

}  // namespace

Integer FindFirst(const AnsiString& path, Integer attr, TSearchRec& rec) {
  FindClose(rec);
  auto state = std::unique_ptr<TFindState, TFindStateDeleter>(new TFindState);
  state->Folder = ExtractFilePath(path);
  state->Mask = ExtractFileName(path);
  state->Dir = ::opendir(state->Folder.empty() ? "." : ToSysPath(state->Folder).c_str());
  if (!state->Dir) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errno;
  // Hidden, system, volume and folder entries must be asked for, while plain files come
  // regardless: faDirectory yields folders as well as files. Read-only entries and links are not
  // filtered by those flags.
  rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  // The handle must be in place before NextMatch, which reads the folder and mask through it.
  rec.FindHandle = std::move(state);
  if (NextMatch(rec)) return 0;
  FindClose(rec);
  return ERROR_FILE_NOT_FOUND;
}

Integer FindNext(TSearchRec& rec) {
  if (!rec.FindHandle) return ERROR_NO_MORE_FILES;
  return NextMatch(rec) ? 0 : ERROR_NO_MORE_FILES;
}

void FindClose(TSearchRec& rec) { rec.FindHandle.reset(); }

// ---------------------------------------------------------------- system information

namespace {

// A variable set to an empty string counts as not set.
AnsiString EnvOr(const char* name, const AnsiString& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? FromSysPath(value) : fallback;
}

}  // namespace

AnsiString GetProgramFileName() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink writes no terminating zero, so the length has to come from its result.
  return n > 0 ? FromSysPath(std::string_view(buffer, static_cast<size_t>(n))) : AnsiString();
}

// The first element is the resolved program path, not the word the program was started with. If
// the command line cannot be opened, it is the only element.
std::vector<AnsiString> ProcessArguments() {
  std::vector<AnsiString> args{GetProgramFileName()};
  const int file = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (file < 0) return args;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(file);
  // A zero byte ends each word; the first word named the program.
  size_t start = text.find('\0');
  while (start != std::string::npos && ++start < text.size()) {
    // An empty argument shows as two zero bytes in a row and is kept as an empty string, so later
    // positions do not shift.
    const size_t end = text.find('\0', start);
    args.push_back(FromSysPath(std::string_view(text).substr(start, end - start)));
    start = end;
  }
  return args;
}

AnsiString GetProgramDir() {
  AnsiString dir = ExtractFilePath(GetProgramFileName());
  return dir.empty() ? IncludeTrailingPathDelimiter(GetCurrentDir()) : dir;
}

AnsiString GetWindowsDirectory() {
  return ExcludeTrailingPathDelimiter(EnvOr("QRV_WINDIR", GetProgramDir()));
}

AnsiString GetSystemDirectory() {
  return ExcludeTrailingPathDelimiter(EnvOr("QRV_SYSDIR", GetProgramDir()));
}

AnsiString GetTempPath() { return IncludeTrailingPathDelimiter(EnvOr("TMPDIR", "/tmp")); }

// Asks for the effective user, and falls back to the environment when the user database has no
// entry.
AnsiString GetUserName() {
  struct passwd pwd, *found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &pwd, buffer, sizeof buffer, &found) == 0 && found)
    return FromSysPath(found->pw_name);
  return EnvOr("USER", AnsiString());
}

AnsiString GetComputerName() {
  char buffer[256] = {};
  // The last byte stays zero, so even a truncated name is terminated.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return AnsiString();
  std::string_view name(buffer);
  return FromSysPath(name.substr(0, name.find('.')));
}

// Milliseconds on a clock that setting the system time does not move; useful for measuring
// intervals, not for telling the date.
UInt64 GetTickCount64() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<UInt64>(ts.tv_sec) * 1000u + static_cast<UInt64>(ts.tv_nsec) / 1000000u;
}

// Drops the high bits: a 32-bit count wraps after about 49.7 days, so compare two readings by
// unsigned subtraction, not by which is larger.
Cardinal GetTickCount() { return static_cast<Cardinal>(GetTickCount64()); }

Cardinal GetCurrentProcessId() { return static_cast<Cardinal>(::getpid()); }

}  // namespace plat
