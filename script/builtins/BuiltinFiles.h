// Files and folders for scripts: tests, copies, removals, renames, sizes,
// times and attributes of files, the system folders and the session's
// current folder, walks over a folder, and the pure name functions. Each
// procedure works either on the server, where every name goes through the
// path resolver (BuiltinPaths.h), or on the desktop client's machine,
// through the client or module requests of the script module; a browser
// session's files are always the server's.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures of files and folders, reading and assigning.
bool FilesGet(TBuiltinCall& call);
bool FilesSet(TBuiltinCall& call);

// The name functions, "/" taken like "\": the folder part up to and with
// the last delimiter or ":", the name after it, the extension of the name
// part with its dot.
AnsiString ScriptFilePath(const AnsiString& name);
AnsiString ScriptFileName(const AnsiString& name);
AnsiString ScriptFileExt(const AnsiString& name);

}  // namespace qrv::abl
