/*
 * Wraps the dynamic loader: opening turns a name into a path, calls dlopen and records the handle
 * in a process-wide set under a mutex. Later calls check handles against that set. Failures to
 * open or look up leave their reason in a per-thread string, which a later success does not clear.
 */
#include "Library.h"
#include "Files.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <unordered_set>

namespace plat {

std::atomic<TWriteLogInfoProc> WriteLogInfoProc{nullptr};

void WriteLogInfo(const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
  // Loaded once into a local, so a hook cleared meanwhile by another thread cannot lead to a null
  // call.
  if (TWriteLogInfoProc proc = WriteLogInfoProc.load(std::memory_order_acquire)) proc(sender, text, level, value);
}

namespace {

thread_local AnsiString LastLoaderError;

// Handles given out, so a stray value is refused instead of reaching the
// dynamic loader.
struct TKnownHandles {
  std::mutex Lock;
  std::unordered_set<HMODULE> Handles;

  HMODULE Add(HMODULE h) {
    if (h) {
      std::lock_guard guard(Lock);
      Handles.insert(h);
    }
    return h;
  }
  bool Has(HMODULE h) {
    std::lock_guard guard(Lock);
    return Handles.count(h) != 0;
  }
};

TKnownHandles& KnownHandles() {
  static TKnownHandles* handles = new TKnownHandles;  // never destroyed: libraries outlive it
  return *handles;
}

void SetLoaderError(const AnsiString& text) { LastLoaderError = text; }

void SetLoaderErrorFromSystem(const AnsiString& fallback) {
  // dlerror gives a pending message once and returns null when there is none, hence the fallback.
  const char* error = ::dlerror();
  SetLoaderError(error ? FromSysPath(error) : fallback);
}

// The name the loader gets: "\" turned into "/", ".so" added to a name
// without extension, a bare name found beside the program when it is there.
UTF8String LoaderName(const AnsiString& fileName) {
  AnsiString name = NormalizePath(fileName);
  // "codec" becomes "codec.so"; without a slash it is tried in the program directory, then passed
  // bare to the loader's own search.
  if (ExtractFileExt(name).empty()) name += ".so";
  if (name.find('/') != AnsiString::npos) return ToSysPath(ExpandFileName(name));
  AnsiString beside = GetProgramDir() + name;
  return ToSysPath(FileExists(beside) ? beside : name);
}

HMODULE Open(const AnsiString& fileName, int extraFlags) {
  if (fileName.empty()) {
    SetLoaderError("Empty library name");
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here rather than at their first call.
  HMODULE h = ::dlopen(LoaderName(fileName).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE | extraFlags);
  if (!h) SetLoaderErrorFromSystem("Cannot load library \"" + fileName + "\"");
  return KnownHandles().Add(h);
}

}  // namespace

HMODULE LoadLibrary(const AnsiString& fileName) { return Open(fileName, 0); }

// RTLD_NOLOAD loads nothing new; a handle found this way also joins the known set, so
// GetProcAddress accepts it.
HMODULE GetModuleHandle(const AnsiString& fileName) { return Open(fileName, RTLD_NOLOAD); }

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (!module || !procName || !KnownHandles().Has(module)) {
    SetLoaderError("Invalid module handle");
    return nullptr;
  }
  ::dlerror();
  // The dlerror call just above drops any older message, so the text read after a failure belongs
  // to this lookup.
  FARPROC proc = ::dlsym(module, procName);
  if (!proc) SetLoaderErrorFromSystem("Symbol not found: " + AnsiString(procName));
  return proc;
}

// Only tells whether the handle is known; it stays in the set and remains usable.
bool FreeLibrary(HMODULE module) { return module && KnownHandles().Has(module); }

AnsiString GetModuleFileName(HMODULE module) {
  if (!module) return GetProgramFileName();
  struct link_map* map = nullptr;
  if (!KnownHandles().Has(module) || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return AnsiString();
  return map->l_name && *map->l_name ? FromSysPath(map->l_name) : GetProgramFileName();
}

AnsiString ModuleFileOfAddress(const void* address) {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (!address || !::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return AnsiString();
  // The program itself has no name in the loader's list.
  if (!map || !map->l_name || !*map->l_name) return GetProgramFileName();
  return FromSysPath(map->l_name);
}

AnsiString GetLastLoaderError() { return LastLoaderError; }

}  // namespace plat
