// CorvWebSrv: the web server without a window. Without arguments it serves
// in the foreground until SIGTERM or SIGINT; INSTALL and UNINSTALL write and
// remove its systemd unit (SILENT keeps them quiet); a number as the first
// argument is the id of a waiting thread of the program that started it,
// which is told the listening port.
#include "CodePage.h"
#include "HeapPages.h"
#include "Messages.h"
#include "ServiceSetup.h"
#include "WebService.h"

#include <pwd.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

struct TMainOptions {
  bool Install = false;
  bool Uninstall = false;
  bool Silent = false;
  plat::DWORD StartThreadID = 0;
  corvweb::TServiceSetup Setup;
};

bool MainIsNumber(const std::string& text) {
  return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

plat::AnsiString MainProgramFile() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? plat::AnsiString(path, static_cast<size_t>(n)) : plat::AnsiString();
}

plat::AnsiString MainUserName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "nobody";
}

bool MainParse(int argc, char** argv, TMainOptions& options) {
  options.Setup.ProgramFile = MainProgramFile();
  options.Setup.User = MainUserName();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (corvweb::HttpSameText(arg, "INSTALL")) options.Install = true;
    else if (corvweb::HttpSameText(arg, "UNINSTALL")) options.Uninstall = true;
    else if (corvweb::HttpSameText(arg, "SILENT")) options.Silent = true;
    else if (arg.rfind("--unit-dir=", 0) == 0) options.Setup.UnitFolder = arg.substr(11);
    else if (arg.rfind("--user=", 0) == 0) options.Setup.User = arg.substr(7);
    else if (i == 1 && MainIsNumber(arg)) options.StartThreadID = static_cast<plat::DWORD>(std::stoull(arg));
    else {
      std::cerr << "CorvWebSrv: unknown argument " << arg << "\n"
                << "usage: CorvWebSrv [thread-id] | INSTALL [--unit-dir=DIR] [--user=NAME] [SILENT]"
                   " | UNINSTALL [--unit-dir=DIR] [SILENT]\n";
      return false;
    }
  }
  return true;
}

int MainService(const TMainOptions& options) {
  try {
    if (options.Install) {
      const plat::AnsiString file = corvweb::InstallService(options.Setup);
      if (!options.Silent) std::cout << "CorvWebSrv: service unit written to " << file << std::endl;
    } else if (corvweb::UninstallService(options.Setup)) {
      if (!options.Silent) std::cout << "CorvWebSrv: service unit removed" << std::endl;
    } else if (!options.Silent) {
      std::cout << "CorvWebSrv: no service unit to remove" << std::endl;
    }
    return 0;
  } catch (const std::exception& e) {
    if (!options.Silent) std::cerr << "CorvWebSrv: " << plat::AnsiToUtf8(e.what()) << std::endl;
    return 3;
  }
}

int MainServe(const TMainOptions& options) {
  // Before any thread starts, so every arena works under it.
  plat::KeepFreedHeapPages();
  // The signals are taken by sigwait below; every thread started from here
  // on inherits the mask, so none of them is interrupted by a stop.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::unique_ptr<corvweb::TCorvWebSrvc> service;
  try {
    service = std::make_unique<corvweb::TCorvWebSrvc>(corvweb::WebIniFileName());
    service->StartWebServer();
  } catch (const std::exception& e) {
    std::cerr << "CorvWebSrv: cannot start: " << plat::AnsiToUtf8(e.what()) << std::endl;
    return 2;
  }
  corvweb::TWebServer* server = service->Server();
  // The enter/exit count reaching 0 stops the program like a signal.
  server->OnTerminate = [] { ::kill(::getpid(), SIGUSR1); };
  // Armed before the port is made known by either way (the line below, the
  // message to the starter): a client that learns it from the line and sends
  // its enter at once would otherwise be refused as a stranger.
  if (options.StartThreadID != 0) server->ArmEnterCount();
  std::cout << "CorvWebSrv: listening on port " << server->Port() << std::endl;
  if (options.StartThreadID != 0)
    plat::PostThreadMessage(options.StartThreadID, plat::WM_USER + 1, server->Port(), 0);
  int signal = 0;
  sigwait(&stops, &signal);
  std::cout << "CorvWebSrv: stopping" << std::endl;
  service->StopWebServer();
  service->CallFinalizeProjects();
  service.reset();
  std::cout << "CorvWebSrv: stopped" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Everything the server writes (logs, run logs, databases, settings,
  // configuration descriptions with password hashes, registry files) is for
  // its own user and group alone, whatever umask it was started with.
  ::umask(::umask(0) | 027);
  TMainOptions options;
  if (!MainParse(argc, argv, options)) return 1;
  if (options.Install || options.Uninstall) return MainService(options);
  return MainServe(options);
}
