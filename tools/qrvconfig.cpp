// qrvconfig [--ini CorvWeb.ini] create <configuration> [<folder of the databases>]
// qrvconfig [--ini CorvWeb.ini] passwd <configuration> <user> [--admin]
//
// Sets up a configuration without editing its description by hand. "create"
// writes the description of a new configuration on SQLite (its data and
// configuration databases as two files, in the configurations folder unless
// another folder is given). "passwd" sets a user's password, adding the user
// when the configuration has none of that name (--admin: an administrator
// who may change the configuration). The password is read from the terminal
// without echo, twice, or as the first line of standard input when that is
// no terminal; only its salted hash is stored. Answers 0 on success.
#include "CodePage.h"
#include "Com.h"
#include "Files.h"
#include "PasswordHash.h"
#include "SrvSettings.h"
#include "SrvUtils.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using plat::AnsiString;

int ConfigToolFail(const AnsiString& message) {
  std::cerr << "qrvconfig: " << plat::AnsiToUtf8(message) << "\n";
  return 1;
}

int ConfigToolUsage() {
  std::cerr << "usage: qrvconfig [--ini CorvWeb.ini] create <configuration> [<database folder>]\n"
               "       qrvconfig [--ini CorvWeb.ini] passwd <configuration> <user> [--admin]\n";
  return 2;
}

// One line of the terminal without echo, or of standard input.
bool ReadSecretLine(const char* prompt, std::string& line) {
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return read;
}

bool ReadNewPassword(AnsiString& password) {
  std::string first, second;
  if (!ReadSecretLine("Password: ", first)) return false;
  if (::isatty(STDIN_FILENO) && (!ReadSecretLine("Again: ", second) || second != first)) return false;
  password = plat::Utf8ToAnsi(first);
  std::fill(first.begin(), first.end(), '\0');
  std::fill(second.begin(), second.end(), '\0');
  return true;
}

AnsiString NewConfigGUID() {
  plat::TGUID guid;
  plat::CreateGUID(guid);
  return plat::GUIDToString(guid);
}

int CreateConfig(const AnsiString& name, AnsiString dbFolder) {
  if (!corvsrv::IsConfigName(name)) return ConfigToolFail("Недопустимое имя конфигурации: " + name);
  const AnsiString fileName = corvsrv::ConfigFileName(name);
  if (plat::FileExists(fileName)) return ConfigToolFail("Конфигурация уже есть: " + fileName);
  if (dbFolder.empty()) dbFolder = corvsrv::ConfigsFolder();
  dbFolder = plat::IncludeTrailingPathDelimiter(dbFolder);
  qrv::TXMLNodes config("Config");
  config.SetValue("Name", name);
  qrv::TXMLNodes* sys = config.NodeByName("SysParams", true);
  sys->SetValue("DriverName", "SQLite");
  sys->SetValue("Configuration", name);
  sys->SetValue("Version", name);
  sys->SetValue("GUID", NewConfigGUID());
  qrv::TXMLNodes* connections = config.NodeByName("Connections", true);
  connections->NodeByName("Conn0", true)->SetValue("DataBase", dbFolder + name + "-data.sqlite");
  connections->NodeByName("Conn1", true)->SetValue("DataBase", dbFolder + name + "-config.sqlite");
  config.NodeByName("Users", true);
  config.NodeByName("Servers", true);
  plat::ForceDirectories(corvsrv::ConfigsFolder());
  corvsrv::SaveConfigDescription(&config, fileName);
  std::cout << plat::AnsiToUtf8(fileName) << "\n";
  return 0;
}

int SetPassword(const AnsiString& name, const AnsiString& userName, bool admin) {
  corvsrv::TNodesPtr config = corvsrv::LoadConfigDescription(name);
  if (!config) return ConfigToolFail("Конфигурация не найдена: " + name);
  if (userName.empty()) return ConfigToolUsage();
  AnsiString password;
  if (!ReadNewPassword(password)) return ConfigToolFail("Пароль не введён или не совпал");
  if (password.empty()) return ConfigToolFail("Пустой пароль не допускается");
  qrv::TXMLNodes* user = corvsrv::FindConfigUser(config.get(), userName);
  if (!user) {
    qrv::TXMLNodes* users = config->NodeByName("Users", true);
    user = users->NodeByName("User" + std::to_string(users->GetNodeCount() + 1), true);
    user->SetValue("Name", userName);
  }
  if (admin) {
    user->SetValue("IsAdmin", "1");
    user->SetValue("ConfigEnabled", "1");
  }
  user->SetValue("PasswordHash", corvsrv::MakePasswordHash(password));
  std::fill(password.begin(), password.end(), '\0');
  corvsrv::SaveConfigDescription(config.get(), corvsrv::ConfigFileName(name));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<AnsiString> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--ini") {
    qrv::AppServConf = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  try {
    if (args.size() >= 2 && args.size() <= 3 && args[0] == "create")
      return CreateConfig(args[1], args.size() == 3 ? args[2] : AnsiString());
    if (args.size() >= 3 && args.size() <= 4 && args[0] == "passwd" && (args.size() == 3 || args[3] == "--admin"))
      return SetPassword(args[1], args[2], args.size() == 4);
  } catch (const std::exception& e) {
    return ConfigToolFail(e.what());
  }
  return ConfigToolUsage();
}
