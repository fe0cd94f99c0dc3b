// Support of the module-library tests: a private folder per test with the
// system folders pointed at it, and a capture of the process log.
#pragma once
#include "Library.h"
#include "SysTypes.h"
#include "TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace modtest {

namespace fs = std::filesystem;

// A fresh folder for the test; QRV_WINDIR, QRV_REGISTRY_DIR and TMPDIR
// point into it while the test runs.
class TTestFolder {
 public:
  const fs::path& Path() const { return FPath; }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  qrvtest::TTempFolder FTemp;
  fs::path FPath{FTemp.Path()};
  qrvtest::TScopedEnv FWinDir{"QRV_WINDIR", FTemp.Path()};
  qrvtest::TScopedEnv FRegistryDir{"QRV_REGISTRY_DIR", FTemp.Path()};
  qrvtest::TScopedEnv FTmpDir{"TMPDIR", FTemp.Path()};
};

// Collects the lines of the process log while it lives.
class TLogCapture {
 public:
  TLogCapture() {
    Instance() = this;
    plat::WriteLogInfoProc = &Write;
  }
  ~TLogCapture() {
    plat::WriteLogInfoProc = nullptr;
    Instance() = nullptr;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(FLock);
    return FLines;
  }
  // One line with all it was written with.
  struct TEntry {
    std::string Sender;
    std::string Text;
    plat::Integer Level = 0;
    plat::Integer Code = 0;
  };
  std::vector<TEntry> Entries() {
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries;
  }
  std::vector<std::string> LinesStartingWith(const std::string& prefix) {
    std::vector<std::string> result;
    for (const std::string& line : Lines())
      if (line.rfind(prefix, 0) == 0) result.push_back(line);
    return result;
  }

 private:
  static TLogCapture*& Instance() {
    static TLogCapture* instance = nullptr;
    return instance;
  }
  static void Write(const plat::AnsiString& sender, const plat::AnsiString& text, plat::Integer level,
                    plat::Integer value) {
    if (TLogCapture* self = Instance()) {
      std::lock_guard<std::mutex> guard(self->FLock);
      self->FLines.push_back(text + " @" + sender);
      self->FEntries.push_back({sender, text, level, value});
    }
  }
  std::mutex FLock;
  std::vector<std::string> FLines;
  std::vector<TEntry> FEntries;
};

}  // namespace modtest
