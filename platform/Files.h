// Paths, files, folders and system information. Paths are single-byte
// (Windows-1251) texts that may use "\" as well as "/"; they become UTF-8
// with "/" only when they reach the operating system (ToSysPath), and names
// coming back are turned into single-byte text (FromSysPath).
#pragma once
#include "SysUtils.h"

#include <memory>
#include <vector>

namespace plat {

constexpr char PathDelim = '/';
constexpr char ExtensionSeparator = '.';

inline bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

// "\" turned into "/".
AnsiString NormalizePath(const AnsiString& path);
// The name the operating system gets: delimiters normalised, UTF-8.
UTF8String ToSysPath(const AnsiString& path);
// A name from the operating system as single-byte text.
AnsiString FromSysPath(std::string_view sysPath);
// The text of an errno value.
AnsiString SysErrorMessage(int error);

AnsiString IncludeTrailingPathDelimiter(const AnsiString& path);
// Drops one final delimiter; the root "/" stays.
AnsiString ExcludeTrailingPathDelimiter(const AnsiString& path);
// Everything up to and including the last delimiter.
AnsiString ExtractFilePath(const AnsiString& fileName);
// The folder without its final delimiter (the root keeps it).
AnsiString ExtractFileDir(const AnsiString& fileName);
AnsiString ExtractFileName(const AnsiString& fileName);
// The extension with its dot, or empty.
AnsiString ExtractFileExt(const AnsiString& fileName);
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension);
// An absolute path with "/" and without "." and ".." components.
AnsiString ExpandFileName(const AnsiString& fileName);

bool FileExists(const AnsiString& fileName);      // anything but a folder
bool DirectoryExists(const AnsiString& dirName);
bool CreateDir(const AnsiString& dirName);
// Creates the folder with all its missing parents; true when it exists after.
bool ForceDirectories(const AnsiString& dirName);
// As ForceDirectories, but each folder it makes is open to its owner alone
// (mode 0700): for a server's folders under the shared temporary folder.
bool ForcePrivateDirectories(const AnsiString& dirName);
bool DeleteFile(const AnsiString& fileName);
bool RemoveDir(const AnsiString& dirName);
// Fails when the new name exists already: a rename never replaces a file.
bool RenameFile(const AnsiString& oldName, const AnsiString& newName);
AnsiString GetCurrentDir();
// The last write time as a local date-time; false when the file is missing.
bool FileAge(const AnsiString& fileName, TDateTime& age);
// Size in bytes, -1 when the file is missing.
Int64 FileSize(const AnsiString& fileName);

struct TFileTimes {
  TDateTime Creation = 0;     // birth time where the file system keeps one, else the last change
  TDateTime LastAccess = 0;
  TDateTime LastWrite = 0;
};
bool GetFileTimes(const AnsiString& fileName, TFileTimes& times);
// Seconds since 1970 (UTC) as a local date-time.
TDateTime UnixTimeToLocalDateTime(Int64 seconds, Integer nanoseconds = 0);

// File attributes of the search records.
constexpr Integer faReadOnly = 0x01;
constexpr Integer faHidden = 0x02;      // names beginning with "."
constexpr Integer faSysFile = 0x04;     // devices, pipes, sockets
constexpr Integer faVolumeID = 0x08;
constexpr Integer faDirectory = 0x10;
constexpr Integer faArchive = 0x20;
constexpr Integer faNormal = 0x80;
constexpr Integer faTemporary = 0x100;
constexpr Integer faSymLink = 0x400;
constexpr Integer faAnyFile = 0x1FF;

// Answers of FindFirst/FindNext besides 0.
constexpr Integer ERROR_FILE_NOT_FOUND = 2;
constexpr Integer ERROR_PATH_NOT_FOUND = 3;
constexpr Integer ERROR_NO_MORE_FILES = 18;

// Windows file masks: "*" any run, "?" one character, letters compared
// without case; a final ".*" also matches names without an extension and a
// final "." matches exactly those.
bool MatchesFileMask(const AnsiString& name, const AnsiString& mask);

struct TFindState;
struct TFindStateDeleter {
  void operator()(TFindState* state) const;
};

struct TSearchRec {
  TDateTime TimeStamp = 0;  // last write, local time
  Int64 Size = 0;
  Integer Attr = 0;
  AnsiString Name;
  Integer ExcludeAttr = 0;
  std::unique_ptr<TFindState, TFindStateDeleter> FindHandle;
};

// Lists the entries of a folder matching the mask part of path ("dir\*.txt").
// Entries carrying hidden, system, volume or folder attributes that attr
// does not ask for are left out. Answers 0 with the first entry in rec, else
// an error code.
Integer FindFirst(const AnsiString& path, Integer attr, TSearchRec& rec);
Integer FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// System folders, without a final delimiter; the overrides QRV_WINDIR and
// QRV_SYSDIR win, else the folder of the program.
AnsiString GetWindowsDirectory();
AnsiString GetSystemDirectory();
// The temporary folder (TMPDIR, else /tmp) with a final delimiter.
AnsiString GetTempPath();
// The file of the running program.
AnsiString GetProgramFileName();
// The words the process was started with, as single-byte text; the first
// is the program's file (GetProgramFileName) whatever word started it.
std::vector<AnsiString> ProcessArguments();
// The folder of the running program, with a final delimiter.
AnsiString GetProgramDir();
AnsiString GetUserName();
// The host name up to its first dot.
AnsiString GetComputerName();
// Milliseconds of a monotonic clock; wraps after 49.7 days.
Cardinal GetTickCount();
UInt64 GetTickCount64();
Cardinal GetCurrentProcessId();

}  // namespace plat
