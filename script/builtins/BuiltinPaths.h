// Where the server files a script names may lie, and how such a name
// becomes a file name of this machine. Every built-in that reads, writes,
// copies, removes or walks a server file takes the name through
// ServerPath, so one rule holds for all of them:
// 1. "\" and "/" both separate. "X:" opens a name on a drive: the key X of
//    the server's settings section [Drives] names the folder it stands for;
//    a drive without such a key is refused.
// 2. A relative name is taken from the session's current folder (kept by
//    its context; the configuration's folder until a script changes it),
//    never from the process's.
// 3. ".." and the links of every part that exists are resolved; the result
//    lies inside a folder of the setting ScriptFileRoots (";" between them;
//    the configuration's folder when not set; a relative one taken from
//    that folder, and dropped when there is none) or inside the session's
//    temporary folder. A part that does not exist yet is no link (a
//    dangling link would lead outside once written through).
// Anything else is a script error naming the path, raised before any file
// is touched; the callers use the resolved name, never the script's.
// Removing and renaming act on the named entry itself: only its folder is
// resolved, so a link is removed or moved, never what it points to.
// What stays open: the check and the use are two steps. Scripts cannot make
// links, but they can rename folders, so another session (or process) may
// put a folder holding an existing link in the place of a checked one
// between them, and the use then follows that link.
#pragma once
#include "SysTypes.h"

#include <functional>
#include <vector>

namespace plat {
class TMemoryStream;
}

namespace qrv::abl {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;

class TBuiltinContext;
struct TBuiltinCall;

// Settings of the configuration ("Settings"), else of the server ([Corvane]).
constexpr const char* ScriptFileRootsSetting = "ScriptFileRoots";
constexpr const char* ScriptFileLimitSetting = "ScriptFileLimitMb";
// Files read whole into memory stay below this many MiB unless the setting
// says otherwise: one script must not exhaust the server's memory.
constexpr Integer DefaultScriptFileLimitMb = 256;
// Section of the server's settings file mapping drive letters to folders.
constexpr const char* DrivesSection = "Drives";

// What resolving a name needs to know of a session.
struct TScriptFilePlaces {
  AnsiString CurrentDir;           // the base of relative names
  std::vector<AnsiString> Roots;   // folders a resolved name may lie in
  // The folder a drive letter stands for; empty: not mapped.
  std::function<AnsiString(char drive)> DriveFolder;
};

// The absolute, resolved name of a server file, "/" between its parts;
// raises the script error described above. allowRoot false also refuses a
// root folder itself (removing a folder must never take a whole root).
AnsiString ResolveScriptPath(const AnsiString& name, const TScriptFilePlaces& places, bool allowRoot = true);

// The places of the context's session: its current folder, the roots of
// its configuration with its temporary folder, the server's drives. No
// context or no session: no roots, every name is refused.
TScriptFilePlaces ScriptFilePlaces(TBuiltinContext* context);
AnsiString ServerPath(TBuiltinContext* context, const AnsiString& name, bool allowRoot = true);

// The name of an entry to remove or rename: its folder resolved as above,
// its last part kept as written (a link stays the link); "", "." and ".."
// as the last part and a root itself are refused.
AnsiString ResolveScriptEntry(const AnsiString& name, const TScriptFilePlaces& places);
AnsiString ServerEntry(TBuiltinContext* context, const AnsiString& name);

// The program a script starts on the server. This only translates drive
// names: a name on a drive ("X:\\...", in quotes or not) lies where that
// drive's folder is and passes the same checks as every server file; it
// comes back in quotes, ready to head a command line. Any other name is left
// as it is, for the search path of programs. It is no sandbox: whether
// scripts may start programs at all is the configuration's setting, and a
// program once started can reach whatever the server's account can.
AnsiString ServerProgramPath(TBuiltinContext* context, const AnsiString& path);
// The arguments of such a program: each whole argument that is a full name
// on a drive ("X:\\...") is mapped and checked the same way, and quoted where
// it needs it; the text comes back unchanged when there is none.
AnsiString ServerProgramParams(TBuiltinContext* context, const AnsiString& params);

// Whether argument placeArg of the call names the client's machine.
bool ClientPlace(TBuiltinCall& call, Integer placeArg);

// A setting of script work (file bounds, waits): the configuration's, else
// the server's; empty without a session.
AnsiString ScriptSetting(TBuiltinContext* context, const char* name);
// Such a setting as a count above 0; fallback for anything else.
Integer PositiveScriptSetting(TBuiltinContext* context, const char* name, Integer fallback);
// ScriptFileLimitMb (a value below 1 or no number: the default).
Integer ScriptFileLimitMb(TBuiltinContext* context);
// The same bound in bytes.
Int64 ScriptFileLimitBytes(TBuiltinContext* context);

// Raises the script error of a file over ScriptFileLimitMb when the server
// file at path (name as the script gave it) is larger; a missing file passes.
void CheckServerFileSize(TBuiltinContext* context, const AnsiString& path, const AnsiString& name);

// A whole file into stream, from the client's machine when client, else
// from the server through ServerPath; a file over ScriptFileLimitMb is a
// script error and nothing is loaded. A missing server file loads nothing.
// The client's machine without a session is a script error too.
// cutMb from 1 up to that bound asks for the file's first cutMb megabytes
// only: the client is told so, and whatever arrives beyond them is cut off
// without an error. Any other cutMb leaves the bound as it is.
void LoadScriptFile(TBuiltinContext* context, const AnsiString& name, bool client, plat::TMemoryStream& stream,
                    Integer cutMb = 0);
// The whole stream into a file, on the client's machine when client, else
// on the server through ServerPath; as above without a session.
void SaveScriptFile(TBuiltinContext* context, const AnsiString& name, bool client, plat::TMemoryStream& stream);

// name=value as one parameter of a comma-text parameter string: quoted,
// inner quotes doubled, so a value with a blank, comma or quote stays whole.
AnsiString QuotedParam(const AnsiString& name, const AnsiString& value);

}  // namespace qrv::abl
