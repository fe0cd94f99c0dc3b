// The service module of the web server: it reads CorvWeb.ini, starts and
// stops the server, runs the minute timer that drops idle clients, writes
// the day's server log and, at the end, lets the application server free
// its configurations. The headless program and (later) the desktop program
// both run the server through it.
#pragma once
#include "WebServer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvweb {

// The settings file the program runs with: $QRV_WEB_INI when set (tests and
// side-by-side installs), else CorvWeb.ini beside the program.
AnsiString WebIniFileName();

// [Debug] log flags.
inline constexpr Integer LogParseRequest = 1 << 0;   // ParseRequestLog
inline constexpr Integer LogFullResponse = 1 << 1;   // FullResponseLog
inline constexpr Integer LogNotScroll = 1 << 2;      // NotScrollCursur
inline constexpr Integer LogSaveAsText = 1 << 3;     // SaveLogAsText
inline constexpr Integer DefaultMaxLogInfoSize = 4096;

// Texts that must not reach a log: a login body and any "password" value
// are replaced by "***", and a login line keeps only the configuration and
// user names of its parameters.
AnsiString RedactLogText(const AnsiString& text);

class TCorvWebSrvc {
 public:
  // Reads the settings; raises when the settings file exists but cannot be
  // read.
  explicit TCorvWebSrvc(AnsiString iniFile);
  ~TCorvWebSrvc();

  AnsiString GetWebIniValue(const AnsiString& section, const AnsiString& key, const AnsiString& def) const;
  void SetWebIniValue(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  Integer IniPort() const;
  AnsiString IniRoot() const;
  AnsiString IniClient() const;
  bool AutoConnect() const;
  Integer PingLimit() const { return FPingLimit; }
  void SetPingLimit(Integer value);
  Integer MaxLogInfoSize() const { return FMaxLogInfoSize; }
  Integer Options() const { return FOptions; }

  // Starts the server; raises with a clear reason when it cannot (no root
  // folder, port taken).
  void StartWebServer();
  // Stops the timer and the server; true when it is no longer active.
  bool StopWebServer();
  // FinalizeProjects of the application server when it was loaded.
  void CallFinalizeProjects();
  TWebServer* Server() { return FServer.get(); }

  // Appends a line to the day's server log (socket -1 = none).
  void WriteLogFile(plat::Int64 socket, Integer kind, const TWebClient* client, const AnsiString& text);
  AnsiString LogFileName() const;

  // One turn of the minute timer at nowMs.
  void TimerTick(plat::Int64 nowMs);

 private:
  void TimerMain();
  // The limits of what clients may make the server hold ([Server]).
  void ReadLimits(TWebSettings& settings) const;

  AnsiString FIniFile;
  AnsiString FLogFolder;
  Integer FOptions = 0;
  Integer FMaxLogInfoSize = DefaultMaxLogInfoSize;
  Integer FPingLimit = 30;
  bool FLogging = true;
  std::unique_ptr<TWebServer> FServer;
  std::mutex FLogLock;
  std::mutex FTimerLock;
  std::condition_variable FTimerWake;
  bool FTimerStop = false;
  std::thread FTimer;
};

}  // namespace corvweb
