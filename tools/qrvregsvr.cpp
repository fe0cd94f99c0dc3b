// qrvregsvr [-u] [--file NAME] library...
// Registers module libraries: loads each one and calls its DllRegisterServer
// (DllUnregisterServer with -u), which writes (or blanks) the library's lines
// of Registry.inf beside it, or of the file NAME when given (the test build
// keeps its test modules in a file of its own). Answers 0 when every library
// succeeded.
#include "Library.h"
#include "ModuleExports.h"
#include "RegistryInf.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void PrintLog(const plat::AnsiString& sender, const plat::AnsiString& text, plat::Integer level, plat::Integer value) {
  std::fprintf(stderr, "qrvregsvr: %s: %s\n", sender.c_str(), text.c_str());
}

bool Process(const char* fileName, bool doRegister) {
  plat::HMODULE module = plat::LoadLibrary(fileName);
  if (!module) {
    std::fprintf(stderr, "qrvregsvr: cannot load %s: %s\n", fileName, plat::GetLastLoaderError().c_str());
    return false;
  }
  const char* exportName = doRegister ? qrv::ExportDllRegisterServer : qrv::ExportDllUnregisterServer;
  auto call = reinterpret_cast<TDllRegisterServer>(plat::GetProcAddress(module, exportName));
  if (!call) {
    std::fprintf(stderr, "qrvregsvr: %s has no %s\n", fileName, exportName);
    return false;
  }
  plat::HRESULT hr = call();
  if (plat::FAILED(hr)) {
    std::fprintf(stderr, "qrvregsvr: %s of %s failed (0x%08X)\n", exportName, fileName, static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  plat::WriteLogInfoProc = &PrintLog;
  bool doRegister = true;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0)
      doRegister = false;
    else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
      qrv::SetRegistryInfTarget(argv[++i]);
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: qrvregsvr [-u] [--file NAME] library...\n");
    return 2;
  }
  bool ok = true;
  for (const char* file : files) ok = Process(file, doRegister) && ok;
  return ok ? 0 : 1;
}
