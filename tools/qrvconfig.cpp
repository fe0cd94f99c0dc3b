// qrvconfig [--ini CorvWeb.ini] create <configuration> [<folder of the databases>]
// qrvconfig [--ini CorvWeb.ini] create <configuration> --driver PG --server HOST [--port N]
//           --database NAME [--data-database NAME] --user NAME [--sslmode MODE]
// qrvconfig [--ini CorvWeb.ini] check <configuration>
// qrvconfig [--ini CorvWeb.ini] passwd <configuration> <user> [--admin]
//
// Sets up a configuration without editing its description by hand. "create"
// writes the description of a new configuration: on SQLite its data and
// configuration databases are two files (in the configurations folder
// unless another folder is given); on PostgreSQL both connections reach the
// database --database, or the data goes to --data-database. The database
// password is taken from the environment variable QRV_DB_PASSWORD, else
// from the terminal without echo or the first line of standard input; it is
// stored in the description, which is written readable by its owner and
// group only, for the adapter reads it from there. "check" connects every
// connection of a description and prints the server each one reached, or
// why it could not. "passwd" sets a user's password, adding the user when
// the configuration has none of that name (--admin: an administrator who
// may change the configuration); it is read like the database password but
// twice on a terminal, and only its salted hash is stored. Answers 0 on
// success, 1 on failure, 2 for a wrong command line.
#include "CfgQueryManager.h"
#include "CodePage.h"
#include "Collation.h"
#include "Com.h"
#include "Files.h"
#include "PasswordHash.h"
#include "SrvSettings.h"
#include "SrvUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using plat::AnsiString;

// Where a database password comes from when it is not typed.
const char* const PasswordVariable = "QRV_DB_PASSWORD";

int ConfigToolFail(const AnsiString& message) {
  std::cerr << "qrvconfig: " << plat::AnsiToUtf8(message) << "\n";
  return 1;
}

int ConfigToolUsage() {
  std::cerr << "usage: qrvconfig [--ini CorvWeb.ini] create <configuration> [<database folder>]\n"
               "       qrvconfig [--ini CorvWeb.ini] create <configuration> --driver PG --server HOST [--port N]\n"
               "                 --database NAME [--data-database NAME] --user NAME [--sslmode MODE]\n"
               "       qrvconfig [--ini CorvWeb.ini] check <configuration>\n"
               "       qrvconfig [--ini CorvWeb.ini] passwd <configuration> <user> [--admin]\n"
               "The database password comes from " << PasswordVariable << " or standard input.\n";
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

void Wipe(std::string& text) { std::fill(text.begin(), text.end(), '\0'); }

// The stored form of a typed secret (UTF-8, or bytes that are no UTF-8
// taken as they are); false when it holds a character the description's
// code page cannot keep, which the conversion turns into "?".
bool SecretOfUtf8(std::string& typed, AnsiString& secret) {
  secret = plat::Utf8ToAnsi(typed);
  const bool kept = std::count(secret.begin(), secret.end(), '?') == std::count(typed.begin(), typed.end(), '?');
  Wipe(typed);
  return kept;
}

bool ReadNewPassword(AnsiString& password) {
  std::string first, second;
  if (!ReadSecretLine("Password: ", first)) return false;
  const bool confirmed = !::isatty(STDIN_FILENO) || (ReadSecretLine("Again: ", second) && second == first);
  Wipe(second);
  return confirmed && SecretOfUtf8(first, password);
}

// The database password: the environment's, else one line typed or piped
// (none at all is an empty password).
bool ReadDatabasePassword(AnsiString& password) {
  std::string typed;
  if (const char* given = std::getenv(PasswordVariable))
    typed = given;
  else
    ReadSecretLine("Database password: ", typed);
  return SecretOfUtf8(typed, password);
}

AnsiString NewConfigGUID() {
  plat::TGUID guid;
  plat::CreateGUID(guid);
  return plat::GUIDToString(guid);
}

// The description may carry a database password: the file is made, or
// kept, readable by its owner and group only before anything is written.
void SaveDescription(qrv::TXMLNodes* config, const AnsiString& fileName) {
  const std::string path = plat::ToSysPath(fileName);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
  struct stat info {};
  const bool ready = fd >= 0 && ::fstat(fd, &info) == 0 && ::fchmod(fd, info.st_mode & 0640) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!ready) throw plat::Exception("Не удалось записать " + fileName + ": " + std::strerror(error));
  corvsrv::SaveConfigDescription(config, fileName);
}

// The configurations folder, made (closed to others) when missing.
void MakeConfigsFolder() {
  const AnsiString folder = corvsrv::ConfigsFolder();
  if (plat::DirectoryExists(folder)) return;
  plat::ForceDirectories(folder);
  ::chmod(plat::ToSysPath(folder).c_str(), 0750);
}

// The options of "create" after the configuration name: "--name value"
// pairs, and at most one plain argument.
struct TCreateArgs {
  std::map<std::string, AnsiString> Options;
  AnsiString Folder;
  bool Valid = true;
  AnsiString Option(const char* name) const {
    auto at = Options.find(name);
    return at == Options.end() ? AnsiString() : at->second;
  }
};

TCreateArgs ParseCreateArgs(const std::vector<AnsiString>& args, size_t from) {
  static const char* const known[] = {"--driver", "--server",   "--port",         "--database",
                                      "--user",   "--sslmode",  "--data-database"};
  TCreateArgs parsed;
  for (size_t i = from; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0) {
      parsed.Valid = parsed.Valid && parsed.Folder.empty();
      parsed.Folder = args[i];
      continue;
    }
    bool isKnown = false;
    for (const char* name : known) isKnown = isKnown || args[i] == name;
    if (!isKnown || i + 1 >= args.size() || parsed.Options.count(args[i])) return TCreateArgs{{}, {}, false};
    parsed.Options[args[i]] = args[i + 1];
    ++i;
  }
  return parsed;
}

// A new description with its system values and empty lists; the caller
// adds the connections.
qrv::TXMLNodes* NewDescription(qrv::TXMLNodes& config, const AnsiString& name, const AnsiString& driver) {
  config.SetValue("Name", name);
  qrv::TXMLNodes* sys = config.NodeByName("SysParams", true);
  sys->SetValue("DriverName", driver);
  sys->SetValue("Configuration", name);
  sys->SetValue("Version", name);
  sys->SetValue("GUID", NewConfigGUID());
  qrv::TXMLNodes* connections = config.NodeByName("Connections", true);
  config.NodeByName("Users", true);
  config.NodeByName("Servers", true);
  return connections;
}

void AddSQLiteConnections(qrv::TXMLNodes* connections, const AnsiString& name, AnsiString folder) {
  if (folder.empty()) folder = corvsrv::ConfigsFolder();
  folder = plat::IncludeTrailingPathDelimiter(folder);
  connections->NodeByName("Conn0", true)->SetValue("DataBase", folder + name + "-data.sqlite");
  connections->NodeByName("Conn1", true)->SetValue("DataBase", folder + name + "-config.sqlite");
}

bool IsSSLMode(const AnsiString& mode) {
  for (const char* known : {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"})
    if (mode == known) return true;
  return false;
}

// Why the PostgreSQL options cannot make a description; empty when they can.
AnsiString PGOptionsError(const TCreateArgs& args) {
  for (const char* required : {"--server", "--database", "--user"})
    if (args.Option(required).empty()) return AnsiString("Не задан параметр ") + required;
  if (!args.Folder.empty()) return "Папка баз данных задаётся только для SQLite";
  const AnsiString port = args.Option("--port");
  const plat::Integer number = plat::StrToIntDef(port, 0);
  if (!port.empty() && (number < 1 || number > 65535 || plat::IntToStr(number) != port))
    return "Неверный номер порта: " + port;
  const AnsiString mode = args.Option("--sslmode");
  if (!mode.empty() && !IsSSLMode(mode)) return "Неверный режим SSL: " + mode;
  return {};
}

// Connection 1 holds the configuration, connection 0 the data.
void AddPGConnections(qrv::TXMLNodes* connections, const TCreateArgs& args, const AnsiString& password) {
  for (const char* conn : {"Conn0", "Conn1"}) {
    qrv::TXMLNodes* node = connections->NodeByName(conn, true);
    node->SetValue("Server", args.Option("--server"));
    if (!args.Option("--port").empty()) node->SetValue("Port", args.Option("--port"));
    const AnsiString data = args.Option("--data-database");
    node->SetValue("DataBase", conn == std::string("Conn0") && !data.empty() ? data : args.Option("--database"));
    node->SetValue("UserName", args.Option("--user"));
    if (!password.empty()) node->SetValue("Password", password);
    if (!args.Option("--sslmode").empty()) node->SetValue("SSLMode", args.Option("--sslmode"));
  }
}

int CreateConfig(const AnsiString& name, const TCreateArgs& args) {
  if (!args.Valid) return ConfigToolUsage();
  if (!corvsrv::IsConfigName(name)) return ConfigToolFail("Недопустимое имя конфигурации: " + name);
  const AnsiString fileName = corvsrv::ConfigFileName(name);
  if (plat::FileExists(fileName)) return ConfigToolFail("Конфигурация уже есть: " + fileName);
  const AnsiString driver = args.Option("--driver").empty() ? AnsiString("SQLite") : args.Option("--driver");
  const bool pg = plat::AnsiSameText(driver, "PG");
  if (!pg && !plat::AnsiSameText(driver, "SQLite")) return ConfigToolFail("Неизвестный драйвер: " + driver);
  if (!pg && args.Options.size() > (args.Options.count("--driver") ? 1u : 0u))
    return ConfigToolFail("Параметры сервера задаются только для PG");
  if (pg && !PGOptionsError(args).empty()) return ConfigToolFail(PGOptionsError(args));
  AnsiString password;
  if (pg && !ReadDatabasePassword(password)) return ConfigToolFail("Пароль содержит символы вне кодировки cp1251");
  qrv::TXMLNodes config("Config");
  qrv::TXMLNodes* connections = NewDescription(config, name, pg ? "PG" : "SQLite");
  if (pg)
    AddPGConnections(connections, args, password);
  else
    AddSQLiteConnections(connections, name, args.Folder);
  std::fill(password.begin(), password.end(), '\0');
  MakeConfigsFolder();
  SaveDescription(&config, fileName);
  std::cout << plat::AnsiToUtf8(fileName) << "\n";
  return 0;
}

// One connection as the server opens it: its own driver or the
// configuration's, and its values as the adapter's parameters.
AnsiString CheckConnection(qrv::TXMLNodes* node, const AnsiString& driver) {
  const AnsiString own = node->GetValue("DRIVER NAME");
  dbgate::TCfgQueryManagerPtr manager(dbgate::LoadQueryManager(own.empty() ? driver : own));
  for (plat::Integer k = 0; k < node->Count(); ++k) manager->SetDBParams(node->Names(k), node->ValueFromIndex(k));
  manager->SetConnected(plat::WordTrue);
  const AnsiString version = manager->GetDBParams(dbgate::ServerVersionParam);
  AnsiString where = node->GetValue("DataBase");
  const AnsiString server = node->GetValue("Server"), port = node->GetValue("Port");
  if (!server.empty()) where += " (" + server + (port.empty() ? AnsiString() : ":" + port) + ")";
  return (version.empty() ? AnsiString("подключено") : version) + ", " + where;
}

int CheckConfig(const AnsiString& name) {
  corvsrv::TNodesPtr config = corvsrv::LoadConfigDescription(name);
  if (!config) return ConfigToolFail("Конфигурация не найдена: " + name);
  const AnsiString driver = config->GetNodeValue("SysParams", "DriverName");
  qrv::TXMLNodes* connections = config->NodeByName("Connections", false);
  if (!connections || connections->GetNodeCount() == 0) return ConfigToolFail("В описании нет подключений: " + name);
  bool allReached = true;
  for (plat::Integer i = 0; i < connections->GetNodeCount(); ++i) {
    qrv::TXMLNodes* node = connections->GetNode(i);
    const std::string label = plat::AnsiToUtf8(node->Name()) + ": ";
    if (plat::AnsiSameText(node->GetValue("RESERVED"), "YES")) {
      std::cout << label << plat::AnsiToUtf8("резервное, не проверяется") << "\n";
      continue;
    }
    try {
      const AnsiString reached = CheckConnection(node, driver);
      std::cout << label << plat::AnsiToUtf8(reached) << std::endl;
    } catch (const std::exception& e) {
      std::cerr << label << plat::AnsiToUtf8(e.what()) << std::endl;
      allReached = false;
    }
  }
  return allReached ? 0 : 1;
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
  SaveDescription(config.get(), corvsrv::ConfigFileName(name));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is UTF-8; names and values are kept in the code page
  // of the descriptions.
  std::vector<AnsiString> args;
  for (int i = 1; i < argc; ++i) args.push_back(plat::Utf8ToAnsi(argv[i]));
  if (args.size() >= 2 && args[0] == "--ini") {
    qrv::AppServConf = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  try {
    if (args.size() >= 2 && args[0] == "create") return CreateConfig(args[1], ParseCreateArgs(args, 2));
    if (args.size() == 2 && args[0] == "check") return CheckConfig(args[1]);
    if (args.size() >= 3 && args.size() <= 4 && args[0] == "passwd" && (args.size() == 3 || args[3] == "--admin"))
      return SetPassword(args[1], args[2], args.size() == 4);
  } catch (const std::exception& e) {
    return ConfigToolFail(e.what());
  }
  return ConfigToolUsage();
}
