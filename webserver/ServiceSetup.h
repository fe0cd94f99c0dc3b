// The service side of the program: a systemd unit that runs it at boot,
// written and removed by the commands INSTALL and UNINSTALL.
#pragma once
#include "SysTypes.h"

namespace corvweb {

using plat::AnsiString;

inline constexpr const char* DefaultUnitFolder = "/etc/systemd/system";
inline constexpr const char* ServiceUnitName = "corvwebsrv.service";

struct TServiceSetup {
  AnsiString ProgramFile;  // absolute path of the program
  AnsiString UnitFolder = DefaultUnitFolder;
  AnsiString User;         // the account the service runs as
  AnsiString DisplayName = "Corvane Web Service";
};

// The unit text; raises when the user name or the program path could
// change the unit's meaning (line breaks, characters outside a user name).
AnsiString ServiceUnitText(const TServiceSetup& setup);
// Writes the unit (mode 0644); raises with the reason when it cannot.
AnsiString InstallService(const TServiceSetup& setup);
// Removes the unit; false when there was none.
bool UninstallService(const TServiceSetup& setup);

}  // namespace corvweb
