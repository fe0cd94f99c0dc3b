// Registry.inf: the settings file beside the module libraries that lets the
// application server find a module without any system registry. Sections:
//   CLASSID   class identifier -> file name of the module library
//   WEBIDENT  web identifier -> class identifier
//   OBJGUID   interface identifier -> class identifier of its module
//   VIEWOBJ   web identifier -> class identifier (modules with report views)
// Class and interface identifiers are written in the upper-case brace form.
#pragma once
#include "Com.h"

#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::UnicodeString;

class TAnsiStrings;

extern const char* const RegSectionClassID;   // "CLASSID"
extern const char* const RegSectionWebIdent;  // "WEBIDENT"
extern const char* const RegSectionObjGUID;   // "OBJGUID"
extern const char* const RegSectionViewObj;   // "VIEWOBJ"

// The file module lookups read: the one in the application folder
// (RegFileName), or the one the environment variable QRV_REGISTRY_INF names.
// The run command's server reads the former, which lists the system's
// modules alone; the test build registers its test modules beside those in a
// file of its own and names it there.
AnsiString RegistryInfFileName();

// ---- Writing ---------------------------------------------------------------

// Where a registration of the library writes: the file set by
// SetRegistryInfTarget, else the Registry.inf beside the library.
AnsiString RegistryInfFileOf(const AnsiString& libraryFile);
void SetRegistryInfTarget(const AnsiString& fileName);

struct TRegistryInfLine {
  AnsiString Section;
  AnsiString Key;
  AnsiString Value;
};

// Writes the lines into the file as one change: the file is read, changed
// and replaced (temporary file and rename) while the folder's lock is held,
// so concurrent registrations never lose or half-write each other's lines.
// Inside a TRegistryInfUpdate of this thread the lines are only collected.
// Raises plat::Exception when the file cannot be written.
void WriteRegistryInfLines(const AnsiString& fileName, const std::vector<TRegistryInfLine>& lines);

// One registration run of a library: every line written on this thread while
// it lives is collected, and Commit writes them all at once. Lines not
// committed (a factory raised) are dropped, leaving the file as it was.
class TRegistryInfUpdate {
 public:
  TRegistryInfUpdate();
  ~TRegistryInfUpdate();
  TRegistryInfUpdate(const TRegistryInfUpdate&) = delete;
  TRegistryInfUpdate& operator=(const TRegistryInfUpdate&) = delete;

  void Add(const AnsiString& fileName, const std::vector<TRegistryInfLine>& lines);
  void Commit();
  // The run of the calling thread, or nil.
  static TRegistryInfUpdate* Current();

 private:
  struct TFileLines {
    AnsiString FileName;
    std::vector<TRegistryInfLine> Lines;
  };
  std::vector<TFileLines> FFiles;
  TRegistryInfUpdate* FOuter = nullptr;
};

// ---- Reading (the file in the application folder) ------------------------

// The value of ident in section, else def. A missing file, section or key
// gives def; nothing raises.
UnicodeString GetRegistrySectionValue(const UnicodeString& section, const UnicodeString& ident,
                                      const UnicodeString& def);
AnsiString GetRegistrySectionAnsiValue(const AnsiString& section, const AnsiString& ident, const AnsiString& def);
// Fills list with one line per WEBIDENT key, in file order: "CLSID=webident".
void GetRegistryModuleList(TAnsiStrings* list);
// The web identifier of a class identifier text, else the text itself.
AnsiString GetModuleIdentByStrCLSID(const AnsiString& clsid);
// The class that implements an interface (OBJGUID); an interface not listed
// there is taken for a class identifier itself.
plat::TGUID ClassIDOfInterface(const plat::TGUID& iid);
// The class bearing a web identifier (WEBIDENT); the null GUID when none.
plat::TGUID ClassIDOfWebIdent(const AnsiString& webIdent);

// The same readers over any file in the Registry.inf form.
AnsiString ReadRegistryInfValue(const AnsiString& fileName, const AnsiString& section, const AnsiString& ident,
                                const AnsiString& def);
void ReadRegistryModuleList(const AnsiString& fileName, TAnsiStrings* list);

}  // namespace qrv
