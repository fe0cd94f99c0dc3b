// Which files of the server may travel to a user's client with a request:
// only those lying inside folders the configuration allows, so a value a
// script passes along cannot ship the server's own files.
#pragma once
#include "ServerX.h"

#include <filesystem>
#include <vector>

namespace abllib {

using plat::AnsiString;

// The setting naming the allowed folders, ";" between them.
extern const char* const ClientFileRootsSetting;

// The allowed folders, resolved (links followed) and existing: those of the
// configuration's setting, else of the server's; a relative folder counts
// from the configuration's folder, which is the only one when neither names
// any. The session's temporary folder is always allowed.
std::vector<std::filesystem::path> ClientFileRoots(qrv::IProjectManager* project, qrv::IClientSession* session);

// The resolved path of fileName when it is an existing file lying inside
// one of roots, to be read instead of the name given; empty otherwise, so
// ".." and links that lead out of the roots are refused.
AnsiString AllowedClientFile(const AnsiString& fileName, const std::vector<std::filesystem::path>& roots);

}  // namespace abllib
