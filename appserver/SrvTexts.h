// Texts the application server answers with on its own, chosen once here so
// every path that refuses a request says it the same way.
#pragma once
#include "SysTypes.h"

namespace corvsrv {

using plat::AnsiString;

// A wrong user name or password: one text for both, so a caller cannot learn
// which of the two was wrong.
extern const char* const MsgBadLogin;
// A module request of a session that has not logged in.
extern const char* const MsgNotLoggedIn;
// A web identifier no module library bears.
extern const char* const MsgUnknownModule;
// A configuration without a description file, or a name that is no
// configuration name at all.
extern const char* const MsgUnknownConfig;
// A command of module "project" the server does not know.
extern const char* const MsgUnknownCommand;
// The database service or the configuration module refused to open.
extern const char* const MsgConfigNotOpened;
// A configuration notice from a server the configuration does not list.
extern const char* const MsgPeerNotListed;
// An answer for a request thread that does not wait for one.
extern const char* const MsgUnknownRequestThread;
// The server is stopping.
extern const char* const MsgStopping;

}  // namespace corvsrv
