/*
 * Decides which files of the server may be handed to a client and reads them. ClientFileRoots
 * turns the setting's text into a list of resolved folders, and a caller passes that list on to
 * ReadClientFile, which opens the file once and judges its type, size and place on the open
 * descriptor before reading. No state is kept between calls.
 */
#include "uClientFiles.h"

#include "Files.h"
#include "StrUtils.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace abllib {

namespace fs = std::filesystem;

const char* const ClientFileRootsSetting = "ClientFileRoots";

namespace {

// The resolved path of an existing folder; empty otherwise.
fs::path ResolvedFolder(const fs::path& folder) {
  // The error_code forms make a missing or unreadable folder an empty result instead of an
  // exception.
  std::error_code ec;
  fs::path resolved = fs::canonical(folder, ec);
  return !ec && fs::is_directory(resolved, ec) ? resolved : fs::path();
}

// An empty first answer counts as not set, so the second GetSetting call then supplies the text.
AnsiString RootsText(qrv::IProjectManager* project) {
  if (!project) return {};
  const AnsiString own = project->GetSetting(ClientFileRootsSetting, plat::WordFalse);
  return own.empty() ? project->GetSetting(ClientFileRootsSetting, plat::WordTrue) : own;
}

// Compares whole path components, so root /srv/data holds /srv/data/a.txt but not
// /srv/database/a.txt. Both sides must already be resolved. An empty root would match every file,
// which is why ClientFileRoots drops folders that did not resolve.
bool Inside(const fs::path& file, const std::vector<fs::path>& roots) {
  return !file.empty() && std::any_of(roots.begin(), roots.end(), [&file](const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end();
  });
}

// A file opened for reading, closed with this object. Opening does not
// wait on a pipe; the real path is the kernel's view of the open file.
class TOpenFile {
 public:
  explicit TOpenFile(const fs::path& name) : FFd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~TOpenFile() {
    if (FFd >= 0) ::close(FFd);
  }
  // A copy would close the same descriptor twice.
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  bool Valid() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  fs::path RealPath() const {
    std::error_code ec;
    // This needs /proc; if the link cannot be read, the empty path returned is one that Inside
    // refuses.
    fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(FFd), ec);
    return ec ? fs::path() : real;
  }
  // Fills bytes whole; false when the file ended early or a read failed.
  bool ReadAll(std::string& bytes) const {
    // read may deliver less than asked, so the loop goes on from what has arrived; an interrupted
    // call is repeated. An empty buffer succeeds at once.
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t got = ::read(FFd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int FFd = -1;
};

}  // namespace

fs::path ConfigFolder(qrv::IProjectManager* project) {
  return project ? fs::path(plat::ToSysPath(plat::UnicodeToAnsi(project->GetProjectDir()))) : fs::path();
}

std::vector<fs::path> ClientFileRoots(qrv::IProjectManager* project, qrv::IClientSession* session) {
  const fs::path base = ConfigFolder(project);
  std::vector<fs::path> folders;
  const AnsiString text = RootsText(project);
  for (size_t start = 0; start <= text.size();) {
    // With base /cfg, "docs;;/srv/x" gives /cfg/docs and /srv/x; the empty piece between the
    // separators is skipped.
    size_t end = text.find(';', start);
    if (end == AnsiString::npos) end = text.size();
    const AnsiString name = qrv::TrimAnsiStr(text.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    const fs::path folder(plat::ToSysPath(name));
    folders.push_back(folder.is_absolute() || base.empty() ? folder : base / folder);
  }
  // Tested before the temporary folder is added, which would otherwise suppress this default.
  // Names that turn out not to exist still count as named, so they do not bring the default back.
  if (folders.empty() && !base.empty()) folders.push_back(base);
  if (session && !session->GetTempDir().empty()) folders.emplace_back(plat::ToSysPath(session->GetTempDir()));
  std::vector<fs::path> roots;
  for (const fs::path& folder : folders)
    if (fs::path resolved = ResolvedFolder(folder); !resolved.empty()) roots.push_back(std::move(resolved));
  return roots;
}

bool ReadClientFile(const AnsiString& fileName, const fs::path& base, const std::vector<fs::path>& roots,
                    std::string& bytes) {
  if (fileName.empty()) return false;
  fs::path name(plat::ToSysPath(fileName));
  if (name.is_relative()) {
    // Without a base the name would be looked up from the process's current folder.
    if (base.empty()) return false;
    name = base / name;
  }
  TOpenFile file(name);
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The size is limited before the buffer is allocated; a file of exactly MaxClientFileSize still
  // passes.
  if (info.st_size > MaxClientFileSize || !Inside(file.RealPath(), roots)) return false;
  // Read into a local string so that a file cut short meanwhile leaves the caller's bytes as they
  // were.
  std::string read(static_cast<size_t>(info.st_size), '\0');
  if (!file.ReadAll(read)) return false;
  bytes = std::move(read);
  return true;
}

}  // namespace abllib
