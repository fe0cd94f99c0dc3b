/*
 * Finds system folders and names, creates, removes and walks folder trees, and reads and writes
 * INI settings, using POSIX calls and the platform layer. The work is done on single-byte paths;
 * the UTF-16 forms convert at the edge. Walking and removal both take a complete listing of a
 * folder and recurse only into entries that are real folders, which keeps them off symbolic links.
 * Platform exceptions from settings files end here as a default value, an empty list or false.
 */
#include "WinUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "AnsiStrings.h"
#include "CodePage.h"
#include "Collation.h"
#include "Files.h"
#include "IniFiles.h"
#include "PrjUtils.h"
#include "UText.h"

namespace qrv {

namespace {

constexpr size_t MaxFolderChars = 127;
constexpr size_t MaxNameChars = 63;

AnsiString Limited(AnsiString text, size_t max) {
  // Too long a text comes back empty, not cut, as a shortened path could name a different folder.
  if (text.size() > max) text.clear();  // the system call fails on a short buffer
  return text;
}

AnsiString FolderWithDelimiter(const AnsiString& folder) {
  // Tested first because CheckDir would turn an empty path into the root. The limit below counts
  // the added delimiter: 127 characters without one become 128 and give an empty result.
  if (folder.empty()) return folder;
  return Limited(CheckDir(folder), MaxFolderChars);
}

AnsiString EnvFolder(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value && *value ? plat::FromSysPath(value) : AnsiString();
}

AnsiString HomeFolder() {
  AnsiString home = EnvFolder("HOME");
  return home.empty() ? home : plat::ExcludeTrailingPathDelimiter(home);
}

AnsiString UnderHome(const char* xdgName, const char* relative) {
  AnsiString xdg = EnvFolder(xdgName);
  // The variable holds the complete folder, so relative is not added to it. With XDG_CONFIG_HOME
  // unset and HOME=/home/u/, the answer for ".config" is /home/u/.config; without either variable
  // it is empty.
  if (!xdg.empty()) return plat::ExcludeTrailingPathDelimiter(xdg);
  AnsiString home = HomeFolder();
  return home.empty() ? home : home + plat::PathDelim + relative;
}

// What lstat says of a path, without following a final link.
enum class TEntryKind { Missing, Inaccessible, Folder, File, LinkToFolder, OtherLink };

TEntryKind EntryKind(const AnsiString& path) {
  // The final delimiter has to go: for "link/" lstat would follow the link and describe its
  // target.
  plat::UTF8String sys = plat::ToSysPath(plat::ExcludeTrailingPathDelimiter(path));
  struct stat st {};
  if (::lstat(sys.c_str(), &st) != 0) {
    int e = errno;
    // These errors mean that no such entry can be there. Others, such as EACCES, leave it open:
    // AnsiPathExists then answers true, and DeleteAnsiFolder reports failure.
    bool missing = e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG || e == ELOOP || e == EINVAL;
    return missing ? TEntryKind::Missing : TEntryKind::Inaccessible;
  }
  // File stands for whatever is neither a link nor a folder, devices and sockets included.
  if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode) ? TEntryKind::Folder : TEntryKind::File;
  struct stat target {};
  // stat follows the link. It fails on a broken one, which therefore counts as OtherLink.
  bool toFolder = ::stat(sys.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  return toFolder ? TEntryKind::LinkToFolder : TEntryKind::OtherLink;
}

// The entries of a folder matching mask, in name order ("." and ".." left
// out), as the search records give them.
struct TEntry {
  AnsiString Name;
  Integer Attr = 0;
};

// The search is finished and closed before the caller sees an entry, so removing files or running
// a callback cannot disturb a search in progress on this folder.
std::vector<TEntry> ListFolder(const AnsiString& folder, const AnsiString& mask) {
  std::vector<TEntry> entries;
  plat::TSearchRec rec;
  for (Integer rc = plat::FindFirst(folder + mask, plat::faAnyFile, rec); rc == 0; rc = plat::FindNext(rec)) {
    if (rec.Name != "." && rec.Name != "..") entries.push_back({rec.Name, rec.Attr});
  }
  plat::FindClose(rec);
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& a, const TEntry& b) { return plat::AnsiCompareText(a.Name, b.Name) < 0; });
  return entries;
}

// An entry can carry both attributes when it is a link to a folder. The second test keeps the
// recursion inside the tree.
bool IsFolderEntry(const TEntry& e) { return (e.Attr & plat::faDirectory) && !(e.Attr & plat::faSymLink); }

// Removes what a folder holds and then the folder; links are unlinked.
bool RemoveTree(const AnsiString& path) {
  AnsiString folder = CheckDir(path);
  for (const TEntry& e : ListFolder(folder, "*")) {
    if (IsFolderEntry(e)) {
      // The result is not needed: a subfolder that stays makes the removal of this folder fail
      // below.
      RemoveTree(folder + e.Name);
    } else if ((e.Attr & plat::faSymLink) || !(e.Attr & plat::faReadOnly)) {
      plat::DeleteFile(folder + e.Name);  // a file that cannot go is passed over
    }
  }
  // Fails while something is left inside, so one read-only file passed over makes the answer false
  // at this level and at the levels above it.
  return plat::RemoveDir(path);
}

using TExistsTest = bool (*)(const AnsiString& path);

// Climbs until a folder exists and creates the missing ones on the way back. For a/b/c with just a
// present, the call for c asks for b, b finds a, then b is made and after it c.
bool EnsureFolder(const AnsiString& path, TExistsTest exists) {
  if (path.empty()) return false;
  if (exists(path)) return true;
  AnsiString bare = plat::ExcludeTrailingPathDelimiter(path);
  AnsiString parent = plat::ExtractFileDir(bare);
  // An empty parent (a single relative name) or a parent equal to the path itself (the root) ends
  // the climb; without these tests the recursion would fail or not stop.
  if (parent.empty() || parent == bare || EnsureFolder(parent, exists))
    return plat::CreateDir(bare) || exists(bare);  // another process may have made it meanwhile
  return false;
}

void WalkFolder(const AnsiString& folder, const AnsiString& mask, const TProcessFileProc& proc, Integer flags) {
  if (flags & pfSubFolders) {
    // Lists with "*" and not with the mask, which applies to reported entries alone: with "*.txt"
    // the walk still enters a subfolder called docs.
    for (const TEntry& e : ListFolder(folder, "*"))
      if (IsFolderEntry(e) && !(e.Attr & plat::faTemporary)) WalkFolder(folder + e.Name + plat::PathDelim, mask, proc, flags);
  }
  bool wantFolders = flags & pfFolders;
  for (const TEntry& e : ListFolder(folder, mask)) {
    if (e.Attr & plat::faTemporary) continue;
    bool isFolder = e.Attr & plat::faDirectory;
    // Drops links that show as folders. A link without the folder attribute goes on and is
    // reported like a file.
    if (isFolder && (e.Attr & plat::faSymLink)) continue;  // not part of the tree
    // Either files or folders are reported, never both in one walk. The plain joining of folder
    // and name relies on folder ending in a delimiter, which ProcessFiles and the recursive call
    // see to.
    if (isFolder == wantFolders) proc(plat::AnsiToUnicode(folder + e.Name));
  }
}

// The profile functions look for a bare file name in the Windows folder.
AnsiString IniFileName(const AnsiString& fileName) {
  // "app.ini" is looked up in the Windows folder, while "./app.ini" has a folder part and stays as
  // given. An empty name is passed on unchanged.
  if (fileName.empty() || !plat::ExtractFilePath(fileName).empty()) return fileName;
  return CheckDir(plat::GetWindowsDirectory()) + fileName;
}

AnsiString ReadIni(const AnsiString& fileName, const AnsiString& section, const AnsiString& key,
                   const AnsiString& def) {
  try {
    plat::TIniFile ini(IniFileName(fileName));
    return ini.ReadString(section, key, def);
  } catch (const plat::Exception&) {
    // A file that cannot be read gives the same answer as a missing key.
    return def;
  }
}

using TSectionReader = void (plat::TIniFile::*)(const AnsiString& section, std::vector<AnsiString>& items);

bool ReadIniList(const AnsiString& fileName, const AnsiString& section, TAnsiStrings* list, TSectionReader read) {
  if (!list) return false;
  // Cleared before the file is opened, so the caller's old items are gone even when reading fails.
  list->Clear();
  std::vector<AnsiString> items;
  try {
    plat::TIniFile ini(IniFileName(fileName));
    (ini.*read)(section, items);
  } catch (const plat::Exception&) {
    return true;  // an unreadable file reads as an empty section
  }
  // The items were collected beforehand, so an exception while reading cannot leave the list
  // between BeginUpdate and EndUpdate.
  list->BeginUpdate();
  for (const AnsiString& item : items) list->Add(item);
  list->EndUpdate();
  return true;
}

AnsiString FromBuffer(const char* text) { return text ? AnsiString(text) : AnsiString(); }

}  // namespace

AnsiString GetSysPath() { return FolderWithDelimiter(plat::GetSystemDirectory()); }
AnsiString GetWinPath() { return FolderWithDelimiter(plat::GetWindowsDirectory()); }
AnsiString GetTmpPath() { return FolderWithDelimiter(plat::GetTempPath()); }
AnsiString GetUserName() { return Limited(plat::GetUserName(), MaxNameChars); }
AnsiString GetComputerName() { return Limited(plat::GetComputerName(), MaxNameChars); }

AnsiString GetFolderPath(Integer folder) {
  // Platform folders go out without the 127-character limit that GetWinPath and GetSysPath apply.
  switch (folder) {
    case CSIDL_DESKTOP: return UnderHome("XDG_DESKTOP_DIR", "Desktop");
    case CSIDL_PERSONAL: return UnderHome("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_APPDATA: return UnderHome("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA: return UnderHome("XDG_DATA_HOME", ".local/share");
    case CSIDL_COMMON_APPDATA: return plat::GetWindowsDirectory() + plat::PathDelim + "ProgramData";
    case CSIDL_WINDOWS: return plat::GetWindowsDirectory();
    case CSIDL_SYSTEM: return plat::GetSystemDirectory();
    case CSIDL_PROGRAM_FILES: return plat::ExcludeTrailingPathDelimiter(plat::GetProgramDir());
    case CSIDL_PROFILE: return HomeFolder();
    default: return AnsiString();
  }
}

AnsiString CheckDir(const AnsiString& path) {
  // Callers for whom an empty path means "none" must test for it before calling, as
  // FolderWithDelimiter does.
  if (path.empty()) return AnsiString(1, plat::PathDelim);
  if (plat::IsPathDelimiter(path.back())) return path;
  return path + plat::PathDelim;
}

bool AnsiFileExists(const AnsiString& fileName) { return plat::FileExists(fileName); }

bool AnsiFileExists(const char* fileName) { return fileName && plat::FileExists(fileName); }

bool AnsiPathExists(const AnsiString& path) {
  if (path.empty()) return false;
  // A plain file, a broken link and a link to a file all answer false.
  switch (EntryKind(path)) {
    case TEntryKind::Folder:
    case TEntryKind::LinkToFolder:
    case TEntryKind::Inaccessible: return true;
    default: return false;
  }
}

bool CheckAnsiPathExists(const AnsiString& path) { return EnsureFolder(path, AnsiPathExists); }

bool CheckPathExists(const UnicodeString& path) {
  // The same climb as in CheckAnsiPathExists, but with the platform's own test in place of
  // EntryKind.
  return EnsureFolder(plat::UnicodeToAnsi(path), [](const AnsiString& p) { return plat::DirectoryExists(p); });
}

bool DeleteAnsiFolder(const AnsiString& path) {
  if (path.empty()) return true;
  // True means that no folder is left at the path. A missing entry, a plain file or a link to
  // something other than a folder therefore answers true and is not touched.
  switch (EntryKind(path)) {
    case TEntryKind::Folder: return RemoveTree(path);
    // Without its final delimiter the path names the link itself, so the target folder and its
    // contents stay.
    case TEntryKind::LinkToFolder: return plat::DeleteFile(plat::ExcludeTrailingPathDelimiter(path));
    case TEntryKind::Inaccessible: return false;
    default: return true;
  }
}

void ProcessFiles(const UnicodeString& folder, const UnicodeString& mask, const TProcessFileProc& proc,
                  Integer flags) {
  // Calling an empty std::function would throw, so there is no walk without a callback.
  if (!proc) return;
  AnsiString m = mask.empty() ? AnsiString("*.*") : plat::UnicodeToAnsi(mask);
  // CheckDir makes an empty folder the root, so the walk then starts there.
  WalkFolder(CheckDir(plat::UnicodeToAnsi(folder)), m, proc, flags);
}

TDateTime GetFileDateTime(const AnsiString& fileName, Integer kind) {
  plat::TFileTimes times;
  // The existence test comes first so that a folder gives 0, although it has times of its own.
  if (!plat::FileExists(fileName) || !plat::GetFileTimes(fileName, times)) return 0;
  if (kind == 1) return times.Creation;
  if (kind == 2) return times.LastAccess;
  return times.LastWrite;
}

Int64 GetSizeOfFile(const AnsiString& fileName) {
  // -1 brings an absent file, a folder and a failed size query to the same answer.
  Int64 size = plat::FileExists(fileName) ? plat::FileSize(fileName) : -1;
  return size < 0 ? Int64{0xFFFFFFFF} : size;
}

AnsiString GetIniFileValue(const AnsiString& fileName, const AnsiString& section, const AnsiString& key,
                           const AnsiString& def) {
  AnsiString value = ReadIni(fileName, section, key, def);
  // Cuts a long value instead of emptying it as Limited does; def is cut too when it is the
  // answer.
  if (value.size() > 2047) value.resize(2047);
  return value;
}

bool GetIniFileValue(const char* fileName, const char* section, const char* key, const char* def, TText& text) {
  text.Clear();
  AnsiString value = GetIniFileValue(FromBuffer(fileName), FromBuffer(section), FromBuffer(key), FromBuffer(def));
  // False says that the result is empty, not that the key is missing: a missing key with a
  // non-empty def answers true.
  if (value.empty()) return false;
  text.Assign(value);
  return true;
}

bool SetIniFileValue(const AnsiString& fileName, const AnsiString& section, const AnsiString& key,
                     const AnsiString& value) {
  try {
    plat::TIniFile ini(IniFileName(fileName));
    ini.WriteString(section, key, value);
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

NativeInt GetIniFileIntVal(const char* fileName, const char* section, const char* key, const char* def) {
  // Read with an empty default so that a key present without a value falls back to def as well.
  // With no such key and def "$10" the answer is 16.
  AnsiString value = ReadIni(FromBuffer(fileName), FromBuffer(section), FromBuffer(key), AnsiString());
  if (value.size() > 255) value.resize(255);
  if (value.empty()) value = FromBuffer(def);
  return AnsiStrToNativeInt(value);
}

bool GetIniFileSection(const AnsiString& fileName, const AnsiString& section, TAnsiStrings* list) {
  return ReadIniList(fileName, section, list, &plat::TIniFile::ReadSection);
}

bool GetIniFileValues(const AnsiString& fileName, const AnsiString& section, TAnsiStrings* list) {
  return ReadIniList(fileName, section, list, &plat::TIniFile::ReadSectionValues);
}

namespace WinUtils {

// The qrv:: prefix is needed in these twins: inside WinUtils the bare name would find the twin
// itself, which would then call itself without end.
UnicodeString GetSysPath() { return plat::AnsiToUnicode(qrv::GetSysPath()); }
UnicodeString GetWinPath() { return plat::AnsiToUnicode(qrv::GetWinPath()); }
UnicodeString GetTmpPath() { return plat::AnsiToUnicode(qrv::GetTmpPath()); }
UnicodeString GetUserName() { return plat::AnsiToUnicode(qrv::GetUserName()); }
UnicodeString GetComputerName() { return plat::AnsiToUnicode(qrv::GetComputerName()); }
UnicodeString GetFolderPath(Integer folder) { return plat::AnsiToUnicode(qrv::GetFolderPath(folder)); }
bool DeleteFolder(const UnicodeString& path) { return DeleteAnsiFolder(plat::UnicodeToAnsi(path)); }
TDateTime GetFileDateTime(const UnicodeString& fileName, Integer kind) {
  return qrv::GetFileDateTime(plat::UnicodeToAnsi(fileName), kind);
}

}  // namespace WinUtils

}  // namespace qrv
