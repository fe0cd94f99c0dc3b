// Loading of shared libraries by file, and the process-wide log hook.
// Libraries are never unloaded: a module's classes and hooks may live on in
// objects that outlast any caller, so FreeLibrary leaves them in place and
// loading a file again gives the same handle.
#pragma once
#include "SysUtils.h"

#include <atomic>

namespace plat {

using HMODULE = void*;
using HINSTANCE = HMODULE;
using FARPROC = void*;

// Loads the library (its name may use "\" and may lack the ".so"; a bare
// name is looked for beside the program first). Answers nil on failure,
// with the reason in GetLastLoaderError.
HMODULE LoadLibrary(const AnsiString& fileName);
// The handle of a library already loaded, else nil.
HMODULE GetModuleHandle(const AnsiString& fileName);
// Nil for a missing symbol or a handle that LoadLibrary did not give.
FARPROC GetProcAddress(HMODULE module, const char* procName);
bool FreeLibrary(HMODULE module);
// The file of a loaded library; nil stands for the program itself.
AnsiString GetModuleFileName(HMODULE module);
// The file of the program or library holding the address; empty if none.
AnsiString ModuleFileOfAddress(const void* address);
// The reason of this thread's last failed load or lookup.
AnsiString GetLastLoaderError();

// The log writer the host installs; nothing is logged while it is unset.
using TWriteLogInfoProc = void (*)(const AnsiString& sender, const AnsiString& text, Integer level, Integer value);
extern std::atomic<TWriteLogInfoProc> WriteLogInfoProc;

void WriteLogInfo(const AnsiString& sender, const AnsiString& text, Integer level = 0, Integer value = 0);

}  // namespace plat
