// A fresh folder for one test, removed with everything in it afterwards, and
// an environment variable set for the length of a test.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qrvtest {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrv-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern + "/";
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder with a final "/" (plain ASCII, so the same in every code page).
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + name; }
  std::string operator/(const std::string& name) const { return File(name); }

 private:
  std::string FPath;
};

class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Unset for the scope.
  TScopedEnv(const char* name, std::nullptr_t) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    ::unsetenv(name);
  }
  ~TScopedEnv() {
    if (FOld) ::setenv(FName.c_str(), FOld->c_str(), 1);
    else ::unsetenv(FName.c_str());
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

}  // namespace qrvtest
