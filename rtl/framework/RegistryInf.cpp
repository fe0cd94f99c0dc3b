/*
 * Keeps module registrations in ini-form files and looks them up again. WriteRegistryInfLines
 * either changes the file at once under a folder lock or, while a TRegistryInfUpdate is current on
 * the thread, hands it the lines to keep until Commit. The readers take no lock and open the file
 * anew on each call; when it cannot be read they fall back to the caller's default, an empty list
 * or the identifier they were given. Calls share two pieces of state: the thread's current update
 * and the process-wide target file.
 */
#include "RegistryInf.h"

#include "AnsiStrings.h"
#include "CodePage.h"
#include "Files.h"
#include "IniFiles.h"
#include "SrvUtils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qrv {

const char* const RegSectionClassID = "CLASSID";
const char* const RegSectionWebIdent = "WEBIDENT";
const char* const RegSectionObjGUID = "OBJGUID";
const char* const RegSectionViewObj = "VIEWOBJ";

namespace {

// The innermost update of this thread. Being per thread, a run on one thread never collects lines
// written on another.
thread_local TRegistryInfUpdate* CurrentUpdate = nullptr;
// Set once by a registration tool before it loads any library.
AnsiString RegistryInfTarget;

// The exclusive lock of a folder, held while one writer reads, changes and
// replaces a file of it. Locking the folder rather than the file keeps the
// lock valid across the rename that replaces the file.
class TFolderLock {
 public:
  // Blocks until the present holder lets go. A flock is advisory: it holds off other writers that
  // take it, not the readers.
  explicit TFolderLock(const AnsiString& folder) {
    FHandle = ::open(plat::ToSysPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FHandle < 0) Fail(folder);
    int r;
    while ((r = ::flock(FHandle, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
      // close may overwrite errno, which Fail turns into the message. The descriptor must be
      // closed here because no destructor runs for an object whose constructor throws.
      int error = errno;
      ::close(FHandle);
      errno = error;
      Fail(folder);
    }
  }
  // Closing the descriptor also releases the lock.
  ~TFolderLock() { ::close(FHandle); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  [[noreturn]] static void Fail(const AnsiString& folder) {
    throw plat::Exception("Cannot lock folder " + folder + ": " + plat::SysErrorMessage(errno));
  }
  int FHandle = -1;
};

void WriteLinesNow(const AnsiString& fileName, const std::vector<TRegistryInfLine>& lines) {
  const AnsiString folder = plat::ExtractFileDir(fileName);
  TFolderLock lock(folder.empty() ? AnsiString(".") : folder);
  // Loaded only once the lock is held; an earlier copy would miss lines another writer has just
  // stored, and UpdateFile would then drop them.
  plat::TMemIniFile ini(fileName);
  for (const TRegistryInfLine& line : lines) ini.WriteString(line.Section, line.Key, line.Value);
  ini.UpdateFile();
}

}  // namespace

AnsiString RegistryInfFileName() {
  // A variable that is set but empty counts as not set.
  const char* named = std::getenv("QRV_REGISTRY_INF");
  return named && *named ? AnsiString(named) : RegFileName;
}

// A library named without a folder gives plain "Registry.inf", relative to the current folder.
AnsiString RegistryInfFileOf(const AnsiString& libraryFile) {
  return RegistryInfTarget.empty() ? plat::ExtractFilePath(libraryFile) + "Registry.inf" : RegistryInfTarget;
}

// An empty name brings back the file beside each library.
void SetRegistryInfTarget(const AnsiString& fileName) { RegistryInfTarget = fileName; }

void WriteRegistryInfLines(const AnsiString& fileName, const std::vector<TRegistryInfLine>& lines) {
  if (CurrentUpdate)
    CurrentUpdate->Add(fileName, lines);
  else
    WriteLinesNow(fileName, lines);
}

// Updates nest: the new one becomes current and remembers the one before, which the destructor
// puts back. They must therefore end in reverse order on the thread that made them, as local
// objects do.
TRegistryInfUpdate::TRegistryInfUpdate() : FOuter(CurrentUpdate) { CurrentUpdate = this; }

TRegistryInfUpdate::~TRegistryInfUpdate() { CurrentUpdate = FOuter; }

TRegistryInfUpdate* TRegistryInfUpdate::Current() { return CurrentUpdate; }

// Lines gather per file in the order they came, so for a repeated section and key the later value
// wins. Names are compared as text; two spellings of one path stay two entries.
void TRegistryInfUpdate::Add(const AnsiString& fileName, const std::vector<TRegistryInfLine>& lines) {
  for (TFileLines& file : FFiles)
    if (file.FileName == fileName) {
      file.Lines.insert(file.Lines.end(), lines.begin(), lines.end());
      return;
    }
  FFiles.push_back({fileName, lines});
}

void TRegistryInfUpdate::Commit() {
  std::vector<TFileLines> files;
  // Emptied before writing, so a second Commit writes nothing. Each file is its own change: if one
  // raises, those before it stay written and the rest are dropped. An inner update writes straight
  // to disk, not into the outer one.
  files.swap(FFiles);
  for (const TFileLines& file : files) WriteLinesNow(file.FileName, file.Lines);
}

// ---- Reading

AnsiString ReadRegistryInfValue(const AnsiString& fileName, const AnsiString& section, const AnsiString& ident,
                                const AnsiString& def) {
  try {
    plat::TIniFile ini(fileName);
    return ini.ReadString(section, ident, def);
  } catch (const std::exception&) {
    return def;
  }
}

void ReadRegistryModuleList(const AnsiString& fileName, TAnsiStrings* list) {
  if (!list) return;
  list->Clear();
  try {
    plat::TMemIniFile ini(fileName);
    std::vector<AnsiString> idents;
    ini.ReadSection(RegSectionWebIdent, idents);
    // Turns the pair around: the key Sales with value {X} becomes "{X}=Sales", so GetValue can
    // search by class identifier.
    for (const AnsiString& ident : idents) list->Add(ini.ReadString(RegSectionWebIdent, ident, "") + "=" + ident);
  } catch (const std::exception&) {
    // an unreadable file lists no modules
  }
}

AnsiString GetRegistrySectionAnsiValue(const AnsiString& section, const AnsiString& ident, const AnsiString& def) {
  return ReadRegistryInfValue(RegistryInfFileName(), section, ident, def);
}

UnicodeString GetRegistrySectionValue(const UnicodeString& section, const UnicodeString& ident,
                                      const UnicodeString& def) {
  return plat::AnsiToUnicode(GetRegistrySectionAnsiValue(plat::UnicodeToAnsi(section), plat::UnicodeToAnsi(ident),
                                                         plat::UnicodeToAnsi(def)));
}

void GetRegistryModuleList(TAnsiStrings* list) { ReadRegistryModuleList(RegistryInfFileName(), list); }

AnsiString GetModuleIdentByStrCLSID(const AnsiString& clsid) {
  TAnsiStrings list;
  GetRegistryModuleList(&list);
  AnsiString ident = list.GetValue(clsid);
  return ident.empty() ? clsid : ident;
}

plat::TGUID ClassIDOfInterface(const plat::TGUID& iid) {
  plat::TGUID clsid;
  const AnsiString text = GetRegistrySectionAnsiValue(RegSectionObjGUID, plat::GUIDToString(iid), "");
  // A malformed entry is treated like a missing one.
  return plat::TryParseGUID(text, clsid) ? clsid : iid;
}

plat::TGUID ClassIDOfWebIdent(const AnsiString& webIdent) {
  plat::TGUID clsid;
  const AnsiString text = GetRegistrySectionAnsiValue(RegSectionWebIdent, webIdent, "");
  return plat::TryParseGUID(text, clsid) ? clsid : plat::GUID_NULL;
}

}  // namespace qrv
