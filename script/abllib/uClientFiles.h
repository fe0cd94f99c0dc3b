// Which files of the server may travel to a user's client with a request:
// only those lying inside folders the configuration allows, so a value a
// script passes along cannot ship the server's own files.
#pragma once
#include "ServerX.h"

#include <filesystem>
#include <string>
#include <vector>

namespace abllib {

using plat::AnsiString;

// The setting naming the allowed folders, ";" between them.
extern const char* const ClientFileRootsSetting;

// The largest file that goes with a request; a bigger one stays behind
// rather than being held whole in memory.
constexpr plat::Int64 MaxClientFileSize = plat::Int64{256} << 20;

// The configuration's folder, against which relative names count; empty
// without a configuration.
std::filesystem::path ConfigFolder(qrv::IProjectManager* project);

// The allowed folders, resolved (links followed) and existing: those of the
// configuration's setting, else of the server's; a relative folder counts
// from the configuration's folder, which is the only one when neither names
// any. The session's temporary folder is always allowed.
std::vector<std::filesystem::path> ClientFileRoots(qrv::IProjectManager* project, qrv::IClientSession* session);

// Reads fileName into bytes when it is an existing file of at most
// MaxClientFileSize bytes lying inside one of roots; a relative name counts
// from base. The file is opened once and its real place checked on the open
// file itself, so ".." or a link leading out of the roots, or one swapped in
// after the check, is refused. False, bytes untouched, when refused.
bool ReadClientFile(const AnsiString& fileName, const std::filesystem::path& base,
                    const std::vector<std::filesystem::path>& roots, std::string& bytes);

}  // namespace abllib
