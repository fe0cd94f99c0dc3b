/*
 * Builds a unit text from the setup and writes or deletes it as one file in the unit folder.
 * InstallService goes through ServiceUnitText first, so a refused name or path raises before the
 * disk is touched. Both commands get the file's path from SetupUnitFile, so they act on the same
 * file.
 */
#include "ServiceSetup.h"

#include "Files.h"
#include "SysUtils.h"

#include <fstream>
#include <sys/stat.h>

namespace corvweb {

namespace {

bool SetupIsUserName(const AnsiString& name) {
  if (name.empty() || name.size() > 32 || name[0] == '-') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

AnsiString SetupUnitFile(const TServiceSetup& setup) {
  return plat::IncludeTrailingPathDelimiter(setup.UnitFolder) + ServiceUnitName;
}

}  // namespace

AnsiString ServiceUnitText(const TServiceSetup& setup) {
  if (!SetupIsUserName(setup.User)) throw plat::Exception("Неверное имя пользователя службы: " + setup.User);
  // The path goes inside a quoted ExecStart, where a quote or backslash would alter the quoting
  // and systemd expands "%" as a specifier.
  if (setup.ProgramFile.empty() || setup.ProgramFile[0] != '/' ||
      setup.ProgramFile.find_first_of("\r\n\"\\%") != AnsiString::npos)
    throw plat::Exception("Неверный путь программы: " + setup.ProgramFile);
  return "[Unit]\nDescription=" + setup.DisplayName +
         "\nAfter=network.target\n\n[Service]\nType=simple\nExecStart=\"" + setup.ProgramFile +
         "\"\nWorkingDirectory=" + plat::ExcludeTrailingPathDelimiter(plat::ExtractFilePath(setup.ProgramFile)) +
         "\nUser=" + setup.User + "\nRestart=on-failure\nKillSignal=SIGTERM\nTimeoutStopSec=30\n\n"
         "[Install]\nWantedBy=multi-user.target\n";
}

AnsiString InstallService(const TServiceSetup& setup) {
  const AnsiString text = ServiceUnitText(setup);
  const AnsiString file = SetupUnitFile(setup);
  if (!plat::DirectoryExists(setup.UnitFolder)) throw plat::Exception("Папка служб не найдена: " + setup.UnitFolder);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings a write error out while it can still be raised; the destructor's own
    // close would swallow it.
    if (!out.flush()) throw plat::Exception("Не удалось записать файл службы: " + file);
  }
  ::chmod(file.c_str(), 0644);
  return file;
}

bool UninstallService(const TServiceSetup& setup) { return plat::DeleteFile(SetupUnitFile(setup)); }

}  // namespace corvweb
