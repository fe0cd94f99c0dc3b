#include "uClientFiles.h"

#include "Files.h"
#include "StrUtils.h"

#include <algorithm>
#include <system_error>

namespace abllib {

namespace fs = std::filesystem;

const char* const ClientFileRootsSetting = "ClientFileRoots";

namespace {

// The resolved path of an existing folder; empty otherwise.
fs::path ResolvedFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path resolved = fs::canonical(folder, ec);
  return !ec && fs::is_directory(resolved, ec) ? resolved : fs::path();
}

AnsiString RootsText(qrv::IProjectManager* project) {
  if (!project) return {};
  const AnsiString own = project->GetSetting(ClientFileRootsSetting, plat::WordFalse);
  return own.empty() ? project->GetSetting(ClientFileRootsSetting, plat::WordTrue) : own;
}

}  // namespace

std::vector<fs::path> ClientFileRoots(qrv::IProjectManager* project, qrv::IClientSession* session) {
  const fs::path base = project ? fs::path(plat::ToSysPath(plat::UnicodeToAnsi(project->GetProjectDir()))) : fs::path();
  std::vector<fs::path> folders;
  const AnsiString text = RootsText(project);
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(';', start);
    if (end == AnsiString::npos) end = text.size();
    const AnsiString name = qrv::TrimAnsiStr(text.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    const fs::path folder(plat::ToSysPath(name));
    folders.push_back(folder.is_absolute() || base.empty() ? folder : base / folder);
  }
  if (folders.empty() && !base.empty()) folders.push_back(base);
  if (session && !session->GetTempDir().empty()) folders.emplace_back(plat::ToSysPath(session->GetTempDir()));
  std::vector<fs::path> roots;
  for (const fs::path& folder : folders)
    if (fs::path resolved = ResolvedFolder(folder); !resolved.empty()) roots.push_back(std::move(resolved));
  return roots;
}

AnsiString AllowedClientFile(const AnsiString& fileName, const std::vector<fs::path>& roots) {
  if (fileName.empty()) return {};
  std::error_code ec;
  const fs::path file = fs::canonical(fs::path(plat::ToSysPath(fileName)), ec);
  if (ec || !fs::is_regular_file(file, ec)) return {};
  const bool inside = std::any_of(roots.begin(), roots.end(), [&file](const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end();
  });
  return inside ? plat::FromSysPath(file.string()) : AnsiString();
}

}  // namespace abllib
