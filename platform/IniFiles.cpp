/*
 * Reads and edits settings text made of section headers, "key=value" lines and comments, keeping
 * untouched lines as they were apart from their line ends. The text is held as a list of lines
 * that each lookup scans again, so there is no index to keep in step with an edit. One file class
 * loads the file for each read and does each change as a locked read, edit and replace; the other
 * loads once, works in memory and reaches the disk only when told to update. Writers exclude each
 * other with a lock on the file itself, and since a new version arrives by rename, readers take no
 * lock.
 */
#include "IniFiles.h"
#include "CodePage.h"
#include "Files.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

// ---------------------------------------------------------------- line rules

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Strips blanks and tabs only. The result is a view into the argument, so it lives no longer than
// the text behind it.
std::string_view Trim(std::string_view s) {
  size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Compares byte by byte after lowering each byte, so names of different length never match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AnsiLowerChar(a[i]) != AnsiLowerChar(b[i])) return false;
  return true;
}

bool IsHeader(std::string_view line) {
  std::string_view t = Trim(line);
  return !t.empty() && t[0] == '[';
}

// The name inside "[...]"; a header without "]" runs to the end of the line.
std::string_view HeaderName(std::string_view line) {
  std::string_view t = Trim(line).substr(1);
  return Trim(t.substr(0, t.find(']')));
}

// A key line holds "=" and is neither a comment nor a header.
bool SplitKeyLine(std::string_view line, std::string_view& key, size_t& equals) {
  std::string_view t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  // The position counts in the untrimmed line, which is what RawValue and WriteValue index into.
  // The first "=" splits, so "a=b=c" is key "a" with value "b=c".
  equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  key = Trim(line.substr(0, equals));
  return true;
}

std::string_view RawValue(std::string_view line, size_t equals) { return Trim(line.substr(equals + 1)); }

// Takes off one matching pair of quotes: "'a b'" gives "a b". A lone quote character is shorter
// than two and stays as it is.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
    return value.substr(1, value.size() - 2);
  return value;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names and values that would split or change the meaning of a line are
// refused rather than written into the file.
void CheckEntry(std::string_view section, std::string_view key, std::string_view value) {
  std::string_view k = Trim(key);
  // A key "a=b" would read back as key "a", and a section "x]y" as "x". A value may hold "=",
  // because a line is split at its first one.
  bool bad = Trim(section).empty() || section.find(']') != std::string_view::npos || HasLineBreak(section) ||
             k.empty() || k[0] == ';' || k[0] == '[' || key.find('=') != std::string_view::npos ||
             HasLineBreak(key) || HasLineBreak(value);
  if (bad) throw EIniFileException("Invalid settings entry [" + AnsiString(section) + "] " + AnsiString(key));
}

}  // namespace

// ---------------------------------------------------------------- TIniContent

void TIniContent::Parse(std::string_view text) {
  FLines.clear();
  FBom.clear();
  // The mark is kept apart from the lines, since in front of a first "[" it would hide that header
  // from IsHeader. Text puts it back.
  if (text.starts_with(Utf8Bom)) {
    FBom = Utf8Bom;
    text.remove_prefix(Utf8Bom.size());
  }
  while (!text.empty()) {
    // "a\r\nb" and "a\r\nb\r\n" both give the lines "a" and "b": a final line end adds no empty
    // line.
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    if (line.ends_with('\r')) line.remove_suffix(1);
    FLines.emplace_back(line);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  }
}

// Each line is ended with CR LF, the last one too, so a file with bare LF ends changes to CR LF
// when it is next written.
AnsiString TIniContent::Text() const {
  AnsiString text = FBom;
  for (const AnsiString& line : FLines) text.append(line).append("\r\n");
  return text;
}

// Finds the first header of that name; a later section with the same name is not merged in. The
// range is half open: the header's index up to the next header or the end of the lines.
bool TIniContent::FindSection(std::string_view section, TRange& range) const {
  std::string_view name = Trim(section);
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (!IsHeader(FLines[i]) || !SameName(HeaderName(FLines[i]), name)) continue;
    range.Header = i;
    range.End = i + 1;
    while (range.End < FLines.size() && !IsHeader(FLines[range.End])) ++range.End;
    return true;
  }
  return false;
}

// The first of several equal keys wins. The line returned has passed SplitKeyLine, so callers may
// rely on its "=".
size_t TIniContent::FindKey(const TRange& range, std::string_view key) const {
  std::string_view name = Trim(key), found;
  size_t equals = 0;
  for (size_t i = range.Header + 1; i < range.End; ++i)
    if (SplitKeyLine(FLines[i], found, equals) && SameName(found, name)) return i;
  return AnsiString::npos;
}

bool TIniContent::HasSection(std::string_view section) const {
  TRange range;
  return FindSection(section, range);
}

// On false the output is left untouched, and the callers then return their default.
bool TIniContent::ReadValue(std::string_view section, std::string_view key, AnsiString& value) const {
  TRange range;
  if (!FindSection(section, range)) return false;
  size_t i = FindKey(range, key);
  if (i == AnsiString::npos) return false;
  value = Unquote(RawValue(FLines[i], FLines[i].find('=')));
  return true;
}

// Answers whether the lines changed, which decides whether ModifyFile rewrites the file.
bool TIniContent::WriteValue(std::string_view section, std::string_view key, std::string_view value) {
  CheckEntry(section, key, value);
  AnsiString newLine = AnsiString(Trim(key)) + "=" + AnsiString(value);
  TRange range;
  if (!FindSection(section, range)) {
    // A blank line sets the new section off from what precedes it, unless the content is empty or
    // already ends in one.
    if (!FLines.empty() && !Trim(FLines.back()).empty()) FLines.emplace_back();
    FLines.push_back("[" + AnsiString(Trim(section)) + "]");
    FLines.push_back(std::move(newLine));
    return true;
  }
  size_t i = FindKey(range, key);
  if (i != AnsiString::npos) {
    // Keep the line up to where its old value began, blanks included.
    AnsiString& line = FLines[i];
    // For "Port = 80" and the value "90" the old value starts at index 7, giving "Port = 90". With
    // nothing but blanks after "=", the whole line is kept and the value is appended.
    size_t start = line.find_first_not_of(" \t", line.find('=') + 1);
    AnsiString replaced = line.substr(0, start == AnsiString::npos ? line.size() : start) + AnsiString(value);
    if (replaced == line) return false;
    line = std::move(replaced);
    return true;
  }
  // A new key goes after the section's last key line, so comments that
  // introduce the next section stay with it.
  size_t at = range.Header + 1;
  // With the header at 0, a key at 1, a blank at 2 and a comment at 3, the new line goes in at 2.
  // A section without keys takes it right below its header.
  std::string_view found;
  size_t equals = 0;
  for (size_t j = range.Header + 1; j < range.End; ++j)
    if (SplitKeyLine(FLines[j], found, equals)) at = j + 1;
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(at), std::move(newLine));
  return true;
}

bool TIniContent::DeleteKey(std::string_view section, std::string_view key) {
  TRange range;
  if (!FindSection(section, range)) return false;
  size_t i = FindKey(range, key);
  if (i == AnsiString::npos) return false;
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

// Removes everything up to the next header, including comments at the section's tail.
bool TIniContent::EraseSection(std::string_view section) {
  TRange range;
  if (!FindSection(section, range)) return false;
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(range.Header),
               FLines.begin() + static_cast<std::ptrdiff_t>(range.End));
  return true;
}

// Names differing only in case are listed once, in the spelling met first.
void TIniContent::SectionNames(std::vector<AnsiString>& names) const {
  names.clear();
  for (const AnsiString& line : FLines) {
    if (!IsHeader(line)) continue;
    std::string_view name = HeaderName(line);
    bool seen = false;
    for (const AnsiString& n : names) seen = seen || SameName(n, name);
    if (!seen) names.emplace_back(name);
  }
}

void TIniContent::KeyNames(std::string_view section, std::vector<AnsiString>& names) const {
  names.clear();
  TRange range;
  if (!FindSection(section, range)) return;
  std::string_view key;
  size_t equals = 0;
  for (size_t i = range.Header + 1; i < range.End; ++i)
    if (SplitKeyLine(FLines[i], key, equals)) names.emplace_back(key);
}

// Values come out trimmed but with their quotes, unlike those from ReadValue.
void TIniContent::KeyValues(std::string_view section, std::vector<AnsiString>& items) const {
  items.clear();
  TRange range;
  if (!FindSection(section, range)) return;
  std::string_view key;
  size_t equals = 0;
  for (size_t i = range.Header + 1; i < range.End; ++i)
    if (SplitKeyLine(FLines[i], key, equals)) items.push_back(AnsiString(key) + "=" + AnsiString(RawValue(FLines[i], equals)));
}

// ---------------------------------------------------------------- file access

namespace {

[[noreturn]] void RaiseWriteError(const AnsiString& fileName, int error) {
  throw EIniFileException("Unable to write to \"" + fileName + "\". " + SysErrorMessage(error));
}

bool ReadAll(int fd, AnsiString& text) {
  text.clear();
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// write may take only part of the text, so the loop goes on with the rest.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A file that can't be opened or read gives empty content, so lookups fall to their defaults. No
// lock is needed: an open descriptor stays on the version it opened even if a writer renames a new
// one into place.
TIniContent ReadContent(const AnsiString& fileName) {
  TIniContent content;
  int fd = ::open(ToSysPath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  AnsiString text;
  if (ReadAll(fd, text)) content.Parse(text);
  ::close(fd);
  return content;
}

// Writes the text beside the file and renames it over the file, keeping the
// file's permissions; a crash leaves either the old or the new file whole.
void ReplaceFile(const AnsiString& fileName, const UTF8String& sysPath, std::string_view text, mode_t mode) {
  // The temporary file lies in the same directory because rename can't cross file systems.
  UTF8String temp = sysPath + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) RaiseWriteError(fileName, errno);
  // mkstemp creates the file for its owner alone, so the old mode has to be set before the rename.
  bool ok = WriteAll(fd, text) && ::fchmod(fd, mode) == 0;
  // Saved here because close and unlink may overwrite errno.
  int error = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), sysPath.c_str()) == 0) return;
  error = ok ? errno : error;
  ::unlink(temp.c_str());
  RaiseWriteError(fileName, error);
}

// Opens the file and takes its exclusive lock. The lock must sit on the file
// the path names now: a writer that waited may hold the lock of a file that
// an earlier writer has meanwhile replaced, so it opens again. Answers -1
// when the file is missing and may not be created.
int LockCurrentFile(const AnsiString& fileName, const UTF8String& sysPath, bool create, struct stat& st) {
  for (;;) {
    int fd = ::open(sysPath.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0 && errno == ENOENT && !create) return -1;
    if (fd < 0) RaiseWriteError(fileName, errno);
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat current;
    // The lock counts only if device and inode of the descriptor match those the path has now. If
    // not, the descriptor is closed and the loop opens the path again; only a failed flock raises
    // here.
    if (r == 0 && ::fstat(fd, &st) == 0 && ::stat(sysPath.c_str(), &current) == 0 &&
        current.st_ino == st.st_ino && current.st_dev == st.st_dev)
      return fd;
    int error = errno;
    ::close(fd);
    if (r != 0) RaiseWriteError(fileName, error);
  }
}

// Read-modify-write of the file under its lock; change answers whether it
// altered the content.
template <class F>
void ModifyFile(const AnsiString& fileName, bool create, F change) {
  UTF8String sysPath = ToSysPath(fileName);
  struct stat st;
  int fd = LockCurrentFile(fileName, sysPath, create, st);
  if (fd < 0) return;
  try {
    AnsiString text;
    if (!ReadAll(fd, text)) RaiseWriteError(fileName, errno);
    TIniContent content;
    content.Parse(text);
    // The mask drops the file type bits and leaves the permissions. When nothing changed, the file
    // is not touched.
    if (change(content)) ReplaceFile(fileName, sysPath, content.Text(), st.st_mode & 07777);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// from_chars takes a minus but no plus, hence the strip. The number must fill the whole text and
// fit: "80x" and an overflowing value both fail.
bool ParseDecimal(std::string_view text, Integer& value) {
  text = Trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// ---------------------------------------------------------------- TCustomIniFile

Integer TCustomIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident, Integer def) {
  Integer value = 0;
  return ParseDecimal(ReadString(section, ident, ""), value) ? value : def;
}

void TCustomIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, Integer value) {
  WriteString(section, ident, std::to_string(value));
}

// Any nonzero number is true. Text such as "yes" is no number and gives the default.
bool TCustomIniFile::ReadBool(const AnsiString& section, const AnsiString& ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const AnsiString& section, const AnsiString& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

// Works through the virtual-style listing alone, so it holds for whatever sections ReadSections
// reports.
bool TCustomIniFile::SectionExists(const AnsiString& section) {
  std::vector<AnsiString> sections;
  ReadSections(sections);
  for (const AnsiString& s : sections)
    if (SameName(s, Trim(section))) return true;
  return false;
}

bool TCustomIniFile::ValueExists(const AnsiString& section, const AnsiString& ident) {
  std::vector<AnsiString> idents;
  ReadSection(section, idents);
  for (const AnsiString& s : idents)
    if (SameName(s, Trim(ident))) return true;
  return false;
}

// ---------------------------------------------------------------- TIniFile

TIniContent TIniFile::Load() const { return ReadContent(FileName()); }

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) {
  AnsiString value;
  return Load().ReadValue(section, ident, value) ? value : def;
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) {
  CheckEntry(section, ident, value);  // before the file is created
  ModifyFile(FileName(), true, [&](TIniContent& c) { return c.WriteValue(section, ident, value); });
}

void TIniFile::ReadSection(const AnsiString& section, std::vector<AnsiString>& idents) {
  Load().KeyNames(section, idents);
}

void TIniFile::ReadSections(std::vector<AnsiString>& sections) { Load().SectionNames(sections); }

void TIniFile::ReadSectionValues(const AnsiString& section, std::vector<AnsiString>& items) {
  Load().KeyValues(section, items);
}

// With create false, a missing file is left missing, as there is nothing to erase.
void TIniFile::EraseSection(const AnsiString& section) {
  ModifyFile(FileName(), false, [&](TIniContent& c) { return c.EraseSection(section); });
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
  ModifyFile(FileName(), false, [&](TIniContent& c) { return c.DeleteKey(section, ident); });
}

bool TIniFile::SectionExists(const AnsiString& section) { return Load().HasSection(section); }

// ---------------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(AnsiString fileName) : TCustomIniFile(std::move(fileName)) {
  FContent = ReadContent(FileName());
}

AnsiString TMemIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) {
  AnsiString value;
  return FContent.ReadValue(section, ident, value) ? value : def;
}

// Changes memory only; the file keeps its old content until UpdateFile.
void TMemIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) {
  FContent.WriteValue(section, ident, value);
}

void TMemIniFile::ReadSection(const AnsiString& section, std::vector<AnsiString>& idents) {
  FContent.KeyNames(section, idents);
}

void TMemIniFile::ReadSections(std::vector<AnsiString>& sections) { FContent.SectionNames(sections); }

void TMemIniFile::ReadSectionValues(const AnsiString& section, std::vector<AnsiString>& items) {
  FContent.KeyValues(section, items);
}

void TMemIniFile::EraseSection(const AnsiString& section) { FContent.EraseSection(section); }

void TMemIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) { FContent.DeleteKey(section, ident); }

// The content just read from disk is dropped for a copy of the one in memory, so memory wins over
// changes made to the file since it was loaded. Going through ModifyFile still gives the lock, the
// kept permissions and the replacement by rename.
void TMemIniFile::UpdateFile() {
  ModifyFile(FileName(), true, [&](TIniContent& c) {
    c = FContent;
    return true;
  });
}

}  // namespace plat
