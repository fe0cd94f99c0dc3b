/*
 * Reads the settings, runs the web server with a timer thread beside it and appends its log lines
 * to a daily file. StartWebServer turns the [Server] values into one TWebSettings, creates the
 * server from it, hooks the log in, activates the server and only then starts the timer.
 * StopWebServer goes the other way: it ends the timer thread first, then deactivates the server.
 * FTimerLock guards the stop flag shared with that thread, and FLogLock keeps log lines apart. Log
 * text is redacted first and cut to size afterwards.
 */
#include "WebService.h"

#include "DateTime.h"
#include "Files.h"
#include "IniFiles.h"
#include "RtlPackage.h"
#include "SrvUtils.h"
#include "SysUtils.h"
#include "WebLogText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace corvweb {

namespace {

// The minute timer of the system: idle clients are looked at once a minute.
constexpr Integer ServiceTimerMs = 60000;

// Reads a leading number, so "30s" gives 30; empty text, text without a number and a number too
// large for int all give def.
Integer ServiceIntValue(const AnsiString& text, Integer def) {
  try {
    return text.empty() ? def : std::stoi(text);
  } catch (const std::exception&) {
    return def;
  }
}

// Only text is lowered, so part must be given in lower case. Only A to Z are changed; bytes of
// other letters stay as they are.
bool ServiceContainsNoCase(const AnsiString& text, const char* part) {
  AnsiString lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find(part) != AnsiString::npos;
}

}  // namespace

// A variable that is set but empty counts as not set.
AnsiString WebIniFileName() {
  if (const char* own = std::getenv("QRV_WEB_INI"); own && *own) return own;
  return qrv::AppPath() + "CorvWeb.ini";
}

namespace {

// A login line keeps only the parameters that name the configuration and
// the user; whatever else it carried is said to be there, never shown.
AnsiString LoginLogText(const AnsiString& text) {
  const size_t cut = text.find('?');
  if (cut == AnsiString::npos) return text + " ***";
  // The target ends at the first space, or at the end of the text when there is none; what
  // follows, such as the HTTP version, is dropped.
  const size_t end = std::min(text.find(' ', cut), text.size());
  AnsiString out = text.substr(0, cut);
  char separator = '?';
  for (size_t pos = cut + 1; pos < end;) {
    const size_t amp = std::min(text.find('&', pos), end);
    const std::string_view pair(text.data() + pos, amp - pos);
    // A pair without '=' is judged by its whole text, because substr with npos takes everything.
    if (IsShownLoginParam(pair.substr(0, pair.find('=')))) {
      out += separator;
      out.append(pair);
      separator = '&';
    }
    // After the last pair amp equals end, so this step moves pos past end and the loop stops.
    pos = amp + 1;
  }
  return out + " ***";
}

}  // namespace

AnsiString RedactLogText(const AnsiString& text) {
  // A login carries the password in its body; nothing of it is kept.
  if (ServiceContainsNoCase(text, "<login")) {
    const size_t cut = text.find('?');
    return (cut == AnsiString::npos ? text : text.substr(0, cut)) + " ***";
  }
  if (ServiceContainsNoCase(text, "project~enter")) return LoginLogText(text);
  AnsiString out = text;
  AnsiString lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Positions are found in lower and used in out, which works only while both have the same
  // length. In "password=abc&x=1" the name is found at 0, start moves from 8 to 9, end stops at
  // 12, and the result is "password=***&x=1".
  for (size_t pos = lower.find("password"); pos != AnsiString::npos; pos = lower.find("password", pos + 1)) {
    size_t start = pos + 8;
    while (start < out.size() && (out[start] == '"' || out[start] == ' ' || out[start] == ':' || out[start] == '='))
      ++start;
    size_t end = start;
    while (end < out.size() && out[end] != '&' && out[end] != ' ' && out[end] != '"' && out[end] != ',' &&
           out[end] != '\r' && out[end] != '\n')
      ++end;
    // An empty value, as in "password=&x=1", is left alone; otherwise "***" would be inserted
    // where nothing stood.
    if (end == start) continue;
    out.replace(start, end - start, "***");
    // The same change in lower keeps its offsets equal to those in out for the next search.
    lower.replace(start, end - start, "***");
  }
  return out;
}

TCorvWebSrvc::TCorvWebSrvc(AnsiString iniFile) : FIniFile(std::move(iniFile)) {
  // A missing file means defaults; one that is there but cannot be read
  // must not silently become defaults.
  if (plat::DirectoryExists(FIniFile) || (plat::FileExists(FIniFile) && !std::ifstream(FIniFile)))
    throw plat::Exception("Файл настроек недоступен: " + FIniFile);
  // The application server reads the same file.
  qrv::AppServConf = FIniFile;
  // The order must match the Log... bits in the header: FullResponseLog at index 1 sets 1 << 1,
  // which is LogFullResponse. Only the value "1" turns a flag on.
  const char* flags[] = {"ParseRequestLog", "FullResponseLog", "NotScrollCursur", "SaveLogAsText"};
  for (Integer bit = 0; bit < 4; ++bit)
    if (GetWebIniValue("Debug", flags[bit], "0") == "1") FOptions |= 1 << bit;
  FMaxLogInfoSize = ServiceIntValue(GetWebIniValue("Debug", "MaxLogInfoSize", ""), DefaultMaxLogInfoSize);
  AnsiString logs = GetWebIniValue("Debug", "LogPath", "");
  if (logs.empty()) logs = plat::ExtractFilePath(FIniFile) + "logs";
  // LogFileName joins folder and name directly, so the delimiter must be there.
  FLogFolder = plat::IncludeTrailingPathDelimiter(logs);
}

// The timer thread uses this object and must be joined before the members go; destroying a
// joinable std::thread ends the program.
TCorvWebSrvc::~TCorvWebSrvc() { StopWebServer(); }

AnsiString TCorvWebSrvc::GetWebIniValue(const AnsiString& section, const AnsiString& key, const AnsiString& def) const {
  return plat::TIniFile(FIniFile).ReadString(section, key, def);
}

void TCorvWebSrvc::SetWebIniValue(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
  plat::TIniFile(FIniFile).WriteString(section, key, value);
}

Integer TCorvWebSrvc::IniPort() const { return ServiceIntValue(GetWebIniValue("Server", "Port", ""), 0); }
AnsiString TCorvWebSrvc::IniRoot() const { return GetWebIniValue("Server", "Root", ""); }
AnsiString TCorvWebSrvc::IniClient() const { return GetWebIniValue("Server", "Client", "Сервер приложений"); }
bool TCorvWebSrvc::AutoConnect() const { return GetWebIniValue("Server", "Auto", "0") == "1"; }

// Values below 1 become 1. The running server is not touched here: StartWebServer reads "Pings"
// back into PingMinutes at the next start.
void TCorvWebSrvc::SetPingLimit(Integer value) {
  FPingLimit = std::max(1, value);
  SetWebIniValue("Server", "Pings", std::to_string(FPingLimit));
}

void TCorvWebSrvc::ReadLimits(TWebSettings& settings) const {
  // A missing or unreadable value gives def, and anything below 1 is raised to 1.
  const auto value = [this](const char* key, Integer def) {
    return std::max(1, ServiceIntValue(GetWebIniValue("Server", key, ""), def));
  };
  settings.MaxLoginBody = Int64(value("MaxLoginBodyKB", Integer(DefaultMaxLoginBody / 1024))) * 1024;
  // Widened to Int64 before multiplying: 4096 MB makes 4294967296 bytes, more than 32 bits hold.
  settings.MaxBuffered = Int64(value("MaxBufferedMB", Integer(DefaultMaxBuffered / (1024 * 1024)))) * 1024 * 1024;
  settings.MaxConnPerPeer = value("MaxConnPerPeer", DefaultMaxConnPerPeer);
  settings.MaxStrangers = value("MaxStrangers", DefaultMaxStrangers);
  settings.MaxStrangersPerPeer = value("MaxStrangersPerPeer", DefaultMaxStrangersPerPeer);
  settings.MaxParked = value("MaxParked", DefaultMaxParked);
}

// The port and folder are checked before FServer is replaced, so a refused setting leaves the
// former server object in place. A second start needs StopWebServer first, because assigning to a
// joinable FTimer ends the program.
void TCorvWebSrvc::StartWebServer() {
  TWebSettings settings;
  const Integer port = IniPort();
  // Checked before the cast to Word, which would turn 65536 into 0.
  if (port < 0 || port > 65535) throw plat::Exception("Неверный порт: " + std::to_string(port));
  settings.Port = static_cast<Word>(port);
  settings.IP = GetWebIniValue("Server", "IP", "");
  settings.Root = IniRoot();
  if (!settings.Root.empty() && !plat::DirectoryExists(settings.Root))
    throw plat::Exception("Папка сервера не найдена: " + settings.Root);
  settings.LibraryFile = qrv::AppPath() + "CorvSrv.so";
  settings.MaxBody = ServiceIntValue(GetWebIniValue("Server", "MaxBodyMB", ""), 64) * Int64(1024 * 1024);
  FPingLimit = std::max(1, ServiceIntValue(GetWebIniValue("Server", "Pings", ""), 30));
  settings.PingMinutes = FPingLimit;
  settings.Workers = std::clamp(ServiceIntValue(GetWebIniValue("Server", "Workers", ""), 16), 1, 256);
  settings.ReadTimeoutMs = std::max(1, ServiceIntValue(GetWebIniValue("Server", "ReadTimeout", ""), 30)) * 1000;
  settings.IdleTimeoutMs = std::max(1, ServiceIntValue(GetWebIniValue("Server", "IdleTimeout", ""), 120)) * 1000;
  ReadLimits(settings);
  // Logging is on unless the value is exactly "0", the reverse of the flags that need a "1".
  FLogging = GetWebIniValue("Server", "Logging", "1") != "0";
  FServer = std::make_unique<TWebServer>(settings);
  if (FLogging)
    FServer->OnLog = [this](plat::Int64 socket, Integer kind, const TWebClient* client, const AnsiString& text) {
      WriteLogFile(socket, kind, client, text);
    };
  // Written before Activate, so an attempt that fails there still leaves its line.
  if (FLogging) WriteLogFile(-1, 0, nullptr, "Start as Service");
  FServer->Activate();
  {
    std::lock_guard<std::mutex> guard(FTimerLock);
    // An earlier StopWebServer left this true; without the reset TimerMain would return at once.
    FTimerStop = false;
  }
  FTimer = std::thread([this] { TimerMain(); });
}

// The timer is joined before Deactivate, so no tick can run while the server is being stopped.
// Without a server the result is true.
bool TCorvWebSrvc::StopWebServer() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between TimerMain's test of
    // the flag and its sleep.
    std::lock_guard<std::mutex> guard(FTimerLock);
    FTimerStop = true;
  }
  FTimerWake.notify_all();
  if (FTimer.joinable()) FTimer.join();
  if (FServer) FServer->Deactivate();
  return !FServer || !FServer->Active();
}

// StopWebServer keeps FServer, so this still reaches the bridge after a stop; before the first
// start it does nothing.
void TCorvWebSrvc::CallFinalizeProjects() {
  if (FServer) FServer->Bridge().FinalizeProjects();
}

void TCorvWebSrvc::TimerMain() {
  std::unique_lock<std::mutex> guard(FTimerLock);
  // wait_for gives false when the minute passes without a stop, which runs a tick, and true once
  // FTimerStop is set, which ends the loop.
  while (!FTimerWake.wait_for(guard, std::chrono::milliseconds(ServiceTimerMs), [this] { return FTimerStop; })) {
    // The lock is free during the tick, so StopWebServer can set the flag meanwhile; the next
    // wait_for tests it before sleeping.
    guard.unlock();
    TimerTick(TWebServer::NowMs());
    guard.lock();
  }
}

void TCorvWebSrvc::TimerTick(plat::Int64 nowMs) {
  if (FServer) FServer->DropIdleClients(nowMs);
}

AnsiString TCorvWebSrvc::LogFileName() const {
  return FLogFolder + "CorvWeb" + plat::FormatDateTime("yyyymmdd", plat::Now()) + ".log";
}

void TCorvWebSrvc::WriteLogFile(plat::Int64 socket, Integer kind, const TWebClient* client, const AnsiString& text) {
  // Busy refusals are many and say nothing new: they stay out of the file.
  if (kind == 21) return;
  // Redaction sees the whole text: after a cut, a login marker beyond the size limit would go
  // unnoticed.
  AnsiString info = RedactLogText(text);
  if (static_cast<Integer>(info.size()) > FMaxLogInfoSize) info.resize(static_cast<size_t>(FMaxLogInfoSize));
  AnsiString line = plat::FormatDateTime("hh:nn:ss", plat::Now()) + "\t" + std::to_string(socket) + "\t" +
                    std::to_string(plat::GetCurrentThreadId()) + "\t" + std::to_string(kind) + "\t" +
                    (client ? client->LogTag() : AnsiString()) + "\t" + info + "\r\n";
  std::lock_guard<std::mutex> guard(FLogLock);
  plat::ForceDirectories(FLogFolder);
  // Opened anew for each line, so the name follows the date and the log changes files at midnight.
  // The fchmod below sets the mode again because the umask may have narrowed it at creation.
  const int fd = ::open(LogFileName().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return;
  // Other processes of the same folder append under the same lock.
  ::fchmod(fd, 0640);
  ::flock(fd, LOCK_EX);
  [[maybe_unused]] ssize_t ignored = ::write(fd, line.data(), line.size());
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

}  // namespace corvweb
