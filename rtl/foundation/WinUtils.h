// System folders and names, file tests, folder creation, removal and walks,
// file times and sizes, and keys of settings files in the INI form.
//
// The single-byte (Windows-1251) routines live in qrv; their UTF-16 twins of
// the folder and name routines live in qrv::WinUtils. Where the Windows
// routines end a folder in "\", these end it in the platform's delimiter;
// a path given with either delimiter is accepted.
//
// Walks and removals never follow symbolic links: a link found in a tree is
// removed (or passed over), never entered.
#pragma once
#include "SysTypes.h"

#include <functional>

namespace qrv {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::NativeInt;
using plat::TDateTime;
using plat::UnicodeString;

struct TText;
class TAnsiStrings;

// ---- System folders and names (empty when the system gives none) -------
// Folders end in a delimiter; at most 127 characters from the system.
AnsiString GetSysPath();
AnsiString GetWinPath();
AnsiString GetTmpPath();
// At most 63 characters.
AnsiString GetUserName();
AnsiString GetComputerName();
// The special folder with that Windows folder number (CSIDL_...), without a
// final delimiter; empty for an unknown number. Below, the numbers known.
AnsiString GetFolderPath(Integer folder);

constexpr Integer CSIDL_DESKTOP = 0x0000;
constexpr Integer CSIDL_PERSONAL = 0x0005;
constexpr Integer CSIDL_APPDATA = 0x001A;
constexpr Integer CSIDL_LOCAL_APPDATA = 0x001C;
constexpr Integer CSIDL_COMMON_APPDATA = 0x0023;
constexpr Integer CSIDL_WINDOWS = 0x0024;
constexpr Integer CSIDL_SYSTEM = 0x0025;
constexpr Integer CSIDL_PROGRAM_FILES = 0x0026;
constexpr Integer CSIDL_PROFILE = 0x0028;

// ---- Paths and files -------------------------------------------------------
// The path with a final delimiter added when missing; the root for an empty
// path.
AnsiString CheckDir(const AnsiString& path);
// Anything but a folder; links followed. An absent buffer is no file.
bool AnsiFileExists(const AnsiString& fileName);
bool AnsiFileExists(const char* fileName);
// A folder, or a link to one; a path the system refuses to look at (no
// access) counts as existing.
bool AnsiPathExists(const AnsiString& path);
// Creates the folder along with any missing parents; true if the folder is
// there afterwards, new or not.
bool CheckAnsiPathExists(const AnsiString& path);
bool CheckPathExists(const UnicodeString& path);
// Removes the folder with everything in it; true when it is gone (also when
// it did not exist). Read-only files stay (and the answer is false); links
// are removed, not entered. A link given as path is removed itself.
bool DeleteAnsiFolder(const AnsiString& path);

// Flags of ProcessFiles.
constexpr Integer pfSubFolders = 1;  // walk subfolders first
constexpr Integer pfFolders = 2;     // report folders instead of files
using TProcessFileProc = std::function<void(const UnicodeString& fileName)>;
// Calls proc with the full path of every entry of folder matching mask
// ("*.*" when empty); see the flags. Entries come in name order; linked
// folders are neither walked nor reported.
void ProcessFiles(const UnicodeString& folder, const UnicodeString& mask, const TProcessFileProc& proc,
                  Integer flags);

// A time of the file as a local date-time: kind 1 creation, 2 last access,
// else last write; 0 when the file cannot be read.
TDateTime GetFileDateTime(const AnsiString& fileName, Integer kind);
// The size in bytes; 4294967295 when the file cannot be opened.
Int64 GetSizeOfFile(const AnsiString& fileName);

// ---- Settings files (INI form) ----------------------------------------------
// A file name without a folder is taken from the Windows folder, as the
// profile functions do. No routine raises.
// The value, or def when the key is missing; at most 2047 characters.
AnsiString GetIniFileValue(const AnsiString& fileName, const AnsiString& section, const AnsiString& key,
                           const AnsiString& def);
// Clears text; puts the value (or def) into it and answers true when that
// is not empty.
bool GetIniFileValue(const char* fileName, const char* section, const char* key, const char* def, TText& text);
bool SetIniFileValue(const AnsiString& fileName, const AnsiString& section, const AnsiString& key,
                     const AnsiString& value);
// The value (at most 255 characters) as a 64-bit integer, decimal or "$" hex,
// 0 when no number; the default text read the same way when the value is
// empty.
NativeInt GetIniFileIntVal(const char* fileName, const char* section, const char* key, const char* def);
// Fill list with the section's key names, resp. its lines as name=value
// (values as written), in file order; false when no list is given.
bool GetIniFileSection(const AnsiString& fileName, const AnsiString& section, TAnsiStrings* list);
bool GetIniFileValues(const AnsiString& fileName, const AnsiString& section, TAnsiStrings* list);

namespace WinUtils {

// UTF-16 twins of the folder and name routines.
UnicodeString GetSysPath();
UnicodeString GetWinPath();
UnicodeString GetTmpPath();
UnicodeString GetUserName();
UnicodeString GetComputerName();
UnicodeString GetFolderPath(Integer folder);
bool DeleteFolder(const UnicodeString& path);
TDateTime GetFileDateTime(const UnicodeString& fileName, Integer kind);

}  // namespace WinUtils

}  // namespace qrv
