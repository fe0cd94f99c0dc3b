#include "BuiltinPaths.h"

#include "BuiltinContext.h"
#include "BuiltinDispatch.h"
#include "ClientContext.h"
#include "CodePage.h"
#include "Files.h"
#include "FormatText.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "uNativePrograms.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace qrv::abl {

namespace fs = std::filesystem;

namespace {

constexpr Int64 BytesPerMb = Int64{1024} * 1024;

[[noreturn]] void RaiseOutside(const AnsiString& name) {
  throw EWorkFlowError("Файл вне разрешённых сервером папок: \"" + name + "\"");
}

[[noreturn]] void RaiseUnmappedDrive(const AnsiString& name) {
  throw EWorkFlowError("Диск не подключён на сервере: \"" + name + "\"");
}

[[noreturn]] void RaiseTooLarge(const AnsiString& name, Integer limitMb) {
  throw EWorkFlowError("Файл \"" + name + "\" больше допустимых " + std::to_string(limitMb) + " МБ");
}

bool IsDriveName(const AnsiString& name) {
  const auto c = static_cast<unsigned char>(name.size() >= 2 ? name[0] : 0);
  return name.size() >= 2 && name[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// The name with its drive replaced by the folder the drive stands for.
AnsiString MapDrive(const AnsiString& name, const TScriptFilePlaces& places) {
  const auto letter = static_cast<char>(name[0] & ~0x20);
  const AnsiString folder = places.DriveFolder ? places.DriveFolder(letter) : AnsiString();
  if (folder.empty()) RaiseUnmappedDrive(name);
  return plat::IncludeTrailingPathDelimiter(folder) + name.substr(2);
}

// Resolves "..", "." and the links of the parts that exist. Once the first
// pass has removed every "..", the longest existing head the second pass
// finds is every part that exists, so two passes leave no link unresolved
// among them.
bool Canonical(const fs::path& path, fs::path& result) {
  std::error_code error;
  result = fs::weakly_canonical(path, error);
  if (!error) result = fs::weakly_canonical(result, error);
  return !error;
}

// A part past the existing head that is a link anyway leads nowhere now,
// and a write through it would make its target, wherever it points.
bool HasDanglingLink(const fs::path& path) {
  std::error_code error;
  for (fs::path part = path; !part.empty() && part != part.root_path(); part = part.parent_path()) {
    if (fs::exists(part, error)) return false;
    if (fs::is_symlink(fs::symlink_status(part, error))) return true;
  }
  return false;
}

bool IsInside(const fs::path& path, const fs::path& root) {
  const auto rest = path.lexically_relative(root);
  return !rest.empty() && *rest.begin() != "..";
}

fs::path SysPath(const AnsiString& name) { return fs::path(plat::ToSysPath(name)); }

AnsiString ProjectDir(IClientSession* session) {
  const TComPtr<IProjectManager> project = session ? session->GetSessionProject() : TComPtr<IProjectManager>();
  return project ? plat::UnicodeToAnsi(project->GetProjectDir()) : AnsiString();
}

std::vector<AnsiString> SplitRoots(const AnsiString& text) {
  std::vector<AnsiString> roots;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == AnsiString::npos) end = text.size();
    AnsiString root = TrimAnsiStr(text.substr(start, end - start));
    if (!root.empty()) roots.push_back(std::move(root));
    start = end + 1;
  }
  return roots;
}

// Without a configuration folder there is no default root, and a relative
// root has nothing to be relative to: it is dropped, never taken from "/".
std::vector<AnsiString> ConfiguredRoots(const AnsiString& setting, const AnsiString& projectDir) {
  std::vector<AnsiString> roots;
  for (const AnsiString& root : setting.empty() ? std::vector<AnsiString>{projectDir} : SplitRoots(setting)) {
    if (root.empty()) continue;
    if (root[0] == '/' || root[0] == '\\') roots.push_back(root);
    else if (!projectDir.empty()) roots.push_back(plat::IncludeTrailingPathDelimiter(projectDir) + root);
  }
  return roots;
}

// The script's name as an absolute name of this machine, not yet resolved.
AnsiString AbsoluteName(const AnsiString& name, const TScriptFilePlaces& places) {
  if (name.empty() || name.find('\0') != AnsiString::npos) RaiseOutside(name);
  AnsiString full = plat::NormalizePath(IsDriveName(name) ? MapDrive(name, places) : name);
  if (full[0] != plat::PathDelim && !places.CurrentDir.empty())
    full = plat::IncludeTrailingPathDelimiter(places.CurrentDir) + full;
  if (full[0] != plat::PathDelim) RaiseOutside(name);
  return full;
}

std::vector<fs::path> CanonicalRoots(const TScriptFilePlaces& places) {
  std::vector<fs::path> folders;
  for (const AnsiString& root : places.Roots) {
    fs::path folder;
    if (!root.empty() && Canonical(SysPath(root), folder)) folders.push_back(std::move(folder));
  }
  return folders;
}

// A root may lie inside another (the temporary folder inside the
// configuration's, say): the path is compared with every root before any
// containment counts.
void CheckInsideRoots(const fs::path& path, const TScriptFilePlaces& places, bool allowRoot, const AnsiString& name) {
  const std::vector<fs::path> roots = CanonicalRoots(places);
  bool isRoot = false;
  for (const fs::path& root : roots) isRoot = isRoot || path == root;
  if (isRoot && !allowRoot) RaiseOutside(name);
  if (isRoot) return;
  for (const fs::path& root : roots)
    if (IsInside(path, root)) return;
  RaiseOutside(name);
}

fs::path ResolvedOrRaise(const AnsiString& full, const AnsiString& name) {
  fs::path resolved;
  if (!Canonical(SysPath(full), resolved) || HasDanglingLink(resolved)) RaiseOutside(name);
  return resolved;
}

}  // namespace

AnsiString ResolveScriptPath(const AnsiString& name, const TScriptFilePlaces& places, bool allowRoot) {
  const fs::path resolved = ResolvedOrRaise(AbsoluteName(name, places), name);
  CheckInsideRoots(resolved, places, allowRoot, name);
  return plat::FromSysPath(resolved.native());
}

AnsiString ResolveScriptEntry(const AnsiString& name, const TScriptFilePlaces& places) {
  AnsiString full = AbsoluteName(name, places);
  while (full.size() > 1 && full.back() == plat::PathDelim) full.pop_back();
  const size_t slash = full.rfind(plat::PathDelim);
  const AnsiString last = full.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") RaiseOutside(name);
  const AnsiString parent = slash == 0 ? AnsiString(1, plat::PathDelim) : full.substr(0, slash);
  const fs::path entry = ResolvedOrRaise(parent, name) / SysPath(last);
  CheckInsideRoots(entry, places, false, name);
  return plat::FromSysPath(entry.native());
}

TScriptFilePlaces ScriptFilePlaces(TBuiltinContext* context) {
  TScriptFilePlaces places;
  IClientSession* session = context ? context->Session() : nullptr;
  if (!session) return places;
  const AnsiString projectDir = ProjectDir(session);
  places.CurrentDir = context->CurrentDir().empty() ? projectDir : context->CurrentDir();
  places.Roots = ConfiguredRoots(ScriptSetting(context, ScriptFileRootsSetting), projectDir);
  places.Roots.push_back(session->GetTempDir());
  const TComPtr<IProjectManager> project = session->GetSessionProject();
  if (project)
    places.DriveFolder = [project](char drive) { return project->GetSettingsValue(DrivesSection, AnsiString(1, drive), ""); };
  return places;
}

AnsiString ServerPath(TBuiltinContext* context, const AnsiString& name, bool allowRoot) {
  return ResolveScriptPath(name, ScriptFilePlaces(context), allowRoot);
}

// Maps the drive of a program's name only; confining what the program does
// is not its work (see the header).
AnsiString ServerProgramPath(TBuiltinContext* context, const AnsiString& path) {
  const bool quoted = path.size() >= 2 && path.front() == '"' && path.back() == '"';
  const AnsiString name = quoted ? path.substr(1, path.size() - 2) : path;
  if (!IsDriveName(name)) return path;
  const AnsiString resolved = ServerPath(context, name);
  // A quote inside would end the program's name early on the command line.
  if (resolved.find('"') != AnsiString::npos) RaiseOutside(name);
  return '"' + resolved + '"';
}

AnsiString ServerProgramParams(TBuiltinContext* context, const AnsiString& params) {
  std::vector<AnsiString> args = ablrunner::SplitArguments(params);
  bool mapped = false;
  for (AnsiString& arg : args) {
    // Only a full name ("X:\..."): "s:1" is more likely an option than a
    // name relative to a drive's current folder.
    if (!IsDriveName(arg) || arg.size() < 3 || (arg[2] != '\\' && arg[2] != '/')) continue;
    arg = ServerPath(context, arg);
    mapped = true;
  }
  if (!mapped) return params;
  AnsiString line;
  for (const AnsiString& arg : args) qrv::ConjunctStrings(line, ablrunner::QuoteArgument(arg), " ");
  return line;
}

AnsiString ServerEntry(TBuiltinContext* context, const AnsiString& name) {
  return ResolveScriptEntry(name, ScriptFilePlaces(context));
}

bool ClientPlace(TBuiltinCall& call, Integer placeArg) {
  return call.Context && call.Context->IsClientFileLocation(static_cast<Integer>(call.IntParam(placeArg)));
}

AnsiString ScriptSetting(TBuiltinContext* context, const char* name) {
  IClientSession* session = context ? context->Session() : nullptr;
  const TComPtr<IProjectManager> project = session ? session->GetSessionProject() : TComPtr<IProjectManager>();
  if (!project) return AnsiString();
  AnsiString value = project->GetSetting(name, 0);
  return value.empty() ? project->GetSetting(name, -1) : value;
}

Integer PositiveScriptSetting(TBuiltinContext* context, const char* name, Integer fallback) {
  const Integer value = plat::StrToIntDef(TrimAnsiStr(ScriptSetting(context, name)), 0);
  return value < 1 ? fallback : value;
}

Integer ScriptFileLimitMb(TBuiltinContext* context) {
  return PositiveScriptSetting(context, ScriptFileLimitSetting, DefaultScriptFileLimitMb);
}

// Never past what one read or write of a stream can move at once.
Int64 ScriptFileLimitBytes(TBuiltinContext* context) {
  return std::min<Int64>(ScriptFileLimitMb(context) * BytesPerMb, std::numeric_limits<Integer>::max());
}

namespace {

// The client's machine is reached only through a session.
TBuiltinContext* ClientContext(TBuiltinContext* context, const AnsiString& name) {
  if (!context || !context->Session())
    throw EWorkFlowError("Нет сеанса клиента для файла \"" + name + "\"");
  return context;
}

// Reads from the one opened file, so a file swapped or grown after any
// check of its name cannot slip past the bound.
// cut: bytes past the bound are dropped, not refused.
void LoadServerFile(const AnsiString& path, const AnsiString& name, Integer limitMb, bool cut,
                    plat::TMemoryStream& stream) {
  std::ifstream in(plat::ToSysPath(path), std::ios::binary);
  if (!in.is_open()) return;
  const Int64 limit = limitMb * BytesPerMb;
  std::vector<char> buffer(static_cast<size_t>(64 * 1024));
  Int64 total = 0;
  while (in && total < limit + (cut ? 0 : 1)) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto count = static_cast<Integer>(in.gcount());
    if (count <= 0) break;
    if (total + count > limit) {
      if (!cut) RaiseTooLarge(name, limitMb);
      count = static_cast<Integer>(limit - total);
    }
    total += count;
    stream.Write(buffer.data(), count);
  }
}

}  // namespace

void CheckServerFileSize(TBuiltinContext* context, const AnsiString& path, const AnsiString& name) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(plat::ToSysPath(path), error);
  const Integer limitMb = ScriptFileLimitMb(context);
  if (!error && size > static_cast<std::uintmax_t>(limitMb * BytesPerMb)) RaiseTooLarge(name, limitMb);
}

void LoadScriptFile(TBuiltinContext* context, const AnsiString& name, bool client, plat::TMemoryStream& stream,
                    Integer cutMb) {
  const Integer boundMb = ScriptFileLimitMb(context);
  const bool cut = cutMb >= 1 && cutMb <= boundMb;
  const Integer limitMb = cut ? cutMb : boundMb;
  stream.Clear();
  if (client) {
    // The client is asked to keep to the bound; what it sends is checked all the same.
    const plat::TOwned<TClientStream> received(plat::Construct<TClientStream>(plat::UnicodeString(), csmCreate, nullptr));
    received->LoadFromClientFile(plat::AnsiToUnicode(name), ClientContext(context, name), limitMb);
    const Int64 limit = limitMb * BytesPerMb;
    if (received->Size() > limit && !cut) RaiseTooLarge(name, limitMb);
    received->SetPosition(0);
    stream.CopyFrom(received.get(), std::min<Int64>(received->Size(), limit));
  } else {
    const AnsiString path = ServerPath(context, name);
    try {
      LoadServerFile(path, name, limitMb, cut, stream);
    } catch (...) {
      stream.Clear();
      throw;
    }
  }
  stream.SetPosition(0);
}

void SaveScriptFile(TBuiltinContext* context, const AnsiString& name, bool client, plat::TMemoryStream& stream) {
  if (client) {
    TBuiltinContext* clientContext = ClientContext(context, name);
    const plat::TOwned<TClientStream> sent(plat::Construct<TClientStream>(plat::UnicodeString(), csmCreate, nullptr));
    stream.SetPosition(0);
    sent->CopyFrom(&stream, stream.Size());
    sent->SaveToClientFile(plat::AnsiToUnicode(name), clientContext);
  } else {
    stream.SaveToFile(ServerPath(context, name));
  }
  stream.SetPosition(0);
}

AnsiString QuotedParam(const AnsiString& name, const AnsiString& value) {
  AnsiString text = "\"" + name + "=";
  for (const char c : value) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

}  // namespace qrv::abl
