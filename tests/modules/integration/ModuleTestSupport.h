// Support of the module-library tests: a private folder per test with the
// system folders pointed at it, and a capture of the process log.
#pragma once
#include "Library.h"
#include "SysTypes.h"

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
  TTestFolder() {
    std::string pattern = (fs::temp_directory_path() / "qrv-mod-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    for (const char* name : {"QRV_WINDIR", "QRV_REGISTRY_DIR", "TMPDIR"}) {
      const char* old = std::getenv(name);
      FSaved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      ::setenv(name, FPath.c_str(), 1);
    }
  }
  ~TTestFolder() {
    for (const auto& [name, value] : FSaved)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    std::error_code error;
    fs::remove_all(FPath, error);
  }
  const fs::path& Path() const { return FPath; }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  fs::path FPath;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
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
    }
  }
  std::mutex FLock;
  std::vector<std::string> FLines;
};

}  // namespace modtest
