/*
 * Keeps a tree of named keys and typed values for each root key in a text file and serves the
 * registry calls from it. Reads go through a process-wide cache of parsed trees, which is checked
 * against the file's stat data on each call. Changes bypass that cache: they lock, parse the file
 * afresh, edit the private tree and replace the file, and later reads notice the new stat data. A
 * TRegistry object holds only a root, a current path and flags, so each call finds its key again
 * by path. Value calls act on the current path, so OpenKey comes first unless the root itself is
 * meant.
 */
#include "Registry.h"

#include "CodePage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace plat {

QRV_DEFINE_EXCEPTION(ERegistryException);

namespace {

// Names compare without regard to case (Windows-1251 upper case).
AnsiString FoldName(const AnsiString& name) { return AnsiUpperCase(name); }

// Name keeps the spelling last written, while the map key that leads here is the folded form. How
// Data is read depends wholly on Type.
struct RegValue {
  AnsiString Name;
  TRegDataType Type = TRegDataType::rdUnknown;
  RawByteString Data;  // text bytes, 4 little-endian bytes for integers, raw bytes for binary
};

// A key owns its subkeys, so erasing one map entry frees the whole branch below it. The maps are
// ordered by folded name, which also fixes the order of the file's lines and of the name lists.
struct RegKey {
  AnsiString Name;
  std::map<AnsiString, RegValue> Values;               // by folded name
  std::map<AnsiString, std::unique_ptr<RegKey>> Keys;  // by folded name
};

// Empty parts are dropped, so leading, trailing and doubled separators do no harm: "\A\\B\" gives
// "A", "B". An empty path gives no parts, which the callers take as the root.
std::vector<AnsiString> SplitPath(const AnsiString& path) {
  std::vector<AnsiString> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == AnsiString::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Returns null as soon as one part is missing. The pointer lives only as long as the tree it
// points into.
const RegKey* FindKey(const RegKey& root, const AnsiString& path) {
  const RegKey* key = &root;
  for (const auto& part : SplitPath(path)) {
    auto it = key->Keys.find(FoldName(part));
    if (it == key->Keys.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

RegKey* FindKey(RegKey& root, const AnsiString& path) {
  // Casting const away is sound here because the caller passed in a non-const tree.
  return const_cast<RegKey*>(FindKey(static_cast<const RegKey&>(root), path));
}

// Creates the missing parts and walks through the existing ones. A key that already exists keeps
// its first spelling, even when the path names it in other letter case.
RegKey& CreatePath(RegKey& root, const AnsiString& path) {
  RegKey* key = &root;
  for (const auto& part : SplitPath(path)) {
    auto& slot = key->Keys[FoldName(part)];
    if (!slot) {
      slot = std::make_unique<RegKey>();
      slot->Name = part;
    }
    key = slot.get();
  }
  return *key;
}

// ---- file form: one "[path]" line per key, then "T:name=data" per value ----

bool NeedsEscape(unsigned char b) {
  // These bytes would break the line format: control bytes could end a line, "=" separates name
  // from data, brackets frame key lines, and "%" starts an escape. Escaping bytes from 0x7F up
  // keeps the file plain ASCII. The backslash stays as it is, so key paths remain readable.
  return b < 0x20 || b >= 0x7F || b == '%' || b == '=' || b == '[' || b == ']';
}

void Escape(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  // The unsigned type matters: with a signed char, bytes from 0x80 up would give a negative index
  // into hex. Example: "a=b" becomes "a%3Db".
  for (unsigned char b : text) {
    if (NeedsEscape(b)) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes Escape. A "%" without two hex digits after it is kept as plain text instead of being
// rejected.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// These letters are part of the file format and must stay in step with TypeOfMark, or stored
// values come back with another type.
char TypeMark(TRegDataType type) {
  switch (type) {
    case TRegDataType::rdString: return 'S';
    case TRegDataType::rdExpandString: return 'E';
    case TRegDataType::rdInteger: return 'D';
    case TRegDataType::rdBinary: return 'B';
    default: return 'U';
  }
}

TRegDataType TypeOfMark(char mark) {
  switch (mark) {
    case 'S': return TRegDataType::rdString;
    case 'E': return TRegDataType::rdExpandString;
    case 'D': return TRegDataType::rdInteger;
    case 'B': return TRegDataType::rdBinary;
    default: return TRegDataType::rdUnknown;
  }
}

// Writes a key's own values before its subkeys, because a value line belongs to the last key line
// above it. The root is written as "[]".
void WriteKey(std::string& out, const RegKey& key, const std::string& path) {
  out += '[';
  Escape(out, path);
  out += "]\n";
  for (const auto& [folded, value] : key.Values) {
    out += TypeMark(value.Type);
    out += ':';
    Escape(out, value.Name);
    out += '=';
    Escape(out, value.Data);
    out += '\n';
  }
  for (const auto& [folded, child] : key.Keys)
    WriteKey(out, *child, path.empty() ? child->Name : path + "\\" + child->Name);
}

std::string Serialize(const RegKey& root) {
  std::string out = "QRVREG 1\n";
  WriteKey(out, root, "");
  return out;
}

// Lines that fit neither form are skipped, including the "QRVREG 1" heading, whose second
// character is not ":". Values ahead of the first key line go to the root, and of two values with
// the same folded name the later one wins.
void Parse(const std::string& text, RegKey& root) {
  RegKey* current = &root;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      current = &CreatePath(root, Unescape(std::string_view(line).substr(1, line.size() - 2)));
      continue;
    }
    // The first "=" is the separator, since Escape turns any "=" inside a name or data into "%3D".
    // "D:Count=%05%00%00%00" thus gives type D, name "Count" and four data bytes.
    size_t eq = line.find('=');
    if (line.size() < 2 || line[1] != ':' || eq == std::string::npos) continue;
    RegValue value;
    value.Type = TypeOfMark(line[0]);
    value.Name = Unescape(std::string_view(line).substr(2, eq - 2));
    value.Data = Unescape(std::string_view(line).substr(eq + 1));
    current->Values[FoldName(value.Name)] = std::move(value);
  }
}

// ---- storage of one root key ----

AnsiString RootFileName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    // Any other handle still gets a file of its own, named by its hex digits: 0x80000004 gives
    // "HKEY_80000004".
    default: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "HKEY_%08X", static_cast<unsigned>(root));
      return buf;
    }
  }
}

AnsiString RootFilePath(HKEY root) { return TRegistry::StorageDir() + "/" + RootFileName(root) + ".reg"; }

std::string ReadWholeFile(const AnsiString& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Readers share a parsed copy per file, refreshed when the file was replaced.
struct CachedTree {
  ino_t Inode = 0;
  int64_t MTime = 0;
  off_t Size = -1;
  std::shared_ptr<const RegKey> Tree;
};

// Guards Cache and its entries. The trees themselves are const once shared, so readers use them
// without the lock.
std::mutex CacheLock;
std::map<AnsiString, CachedTree> Cache;

// Returns a shared tree that the caller must hold while using pointers into it, because a refresh
// on another thread can drop the cache's own reference.
std::shared_ptr<const RegKey> LoadTree(HKEY root) {
  AnsiString path = RootFilePath(root);
  struct stat st {};
  // The stat comes before the read. If the file is replaced in between, newer content is stored
  // under the older stamp, and the next call simply loads again.
  bool exists = ::stat(path.c_str(), &st) == 0;
  std::lock_guard<std::mutex> guard(CacheLock);
  CachedTree& entry = Cache[path];
  // Seconds and nanoseconds merge into one number, so two writes within the same second can still
  // differ. A missing file gets time 0 and size -1, which no real file has, and is cached as an
  // empty tree.
  int64_t mtime = exists ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
  off_t size = exists ? st.st_size : -1;
  if (entry.Tree && entry.Inode == (exists ? st.st_ino : 0) && entry.MTime == mtime && entry.Size == size)
    return entry.Tree;
  auto tree = std::make_shared<RegKey>();
  if (exists) Parse(ReadWholeFile(path), *tree);
  entry = CachedTree{exists ? st.st_ino : 0, mtime, size, tree};
  return tree;
}

// Holds an exclusive lock for the object's lifetime. flock belongs to the open file description,
// and each object opens its own, so threads of one process exclude each other just as processes
// do.
class FileLock {
 public:
  explicit FileLock(const AnsiString& path) {
    FHandle = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0640);
    if (FHandle < 0) throw ERegistryException("Cannot open registry lock " + path);
    // A signal can interrupt the wait, which is then resumed. On other errors the handle is closed
    // by hand, because the destructor does not run when a constructor throws.
    while (::flock(FHandle, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(FHandle);
        throw ERegistryException("Cannot lock registry " + path);
      }
    }
  }
  ~FileLock() {
    ::flock(FHandle, LOCK_UN);
    ::close(FHandle);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int FHandle = -1;
};

// Readers take no lock, so they must see either the old file or the complete new one; the rename
// provides that. The temp file sits beside the target to stay on the same file system, and process
// and thread ids keep its name apart from other writers'.
void WriteFileAtomically(const AnsiString& path, const std::string& content) {
  std::ostringstream tmpName;
  tmpName << path << ".tmp." << ::getpid() << "." << std::this_thread::get_id();
  AnsiString tmp = tmpName.str();
  // Users' settings: their group may read them, nobody else.
  int fd = ::open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0640);
  if (fd < 0) throw ERegistryException("Cannot write registry file " + path);
  size_t done = 0;
  while (done < content.size()) {
    // write may take only part of the data, so the loop goes on from the bytes already done. After
    // a failure the temp file is removed and the old registry file stays untouched.
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      throw ERegistryException("Cannot write registry file " + path);
    }
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw ERegistryException("Cannot replace registry file " + path);
  }
}

// Applies a change to the freshest content of the root's file; the change
// answers whether it altered anything, and only then is the file rewritten.
bool Mutate(HKEY root, const std::function<bool(RegKey&)>& change) {
  AnsiString dir = TRegistry::StorageDir();
  // The error code is not examined here; if the folder could not be made, opening the lock file in
  // it fails and raises.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  AnsiString path = RootFilePath(root);
  // The lock is a separate file because the rename puts a new file in place of the data file, and
  // a lock on the old one would no longer keep out writers that open the new one. It must be taken
  // before the read, or another writer's change could be lost.
  FileLock lock(path + ".lock");
  RegKey tree;
  Parse(ReadWholeFile(path), tree);
  if (!change(tree)) return false;
  WriteFileAtomically(path, Serialize(tree));
  return true;
}

std::vector<AnsiString> NamesOf(const auto& map) {
  std::vector<AnsiString> names;
  names.reserve(map.size());
  for (const auto& [folded, item] : map) {
    // Key maps hold pointers and value maps hold the objects themselves; this picks the matching
    // access at compile time. Names come back in their stored spelling.
    if constexpr (requires { item->Name; }) names.push_back(item->Name);
    else names.push_back(item.Name);
  }
  return names;
}

// Lowest byte first whatever the machine's byte order: 258 gives 02 01 00 00 and -1 gives FF FF FF
// FF.
RawByteString IntegerBytes(Integer value) {
  auto u = static_cast<uint32_t>(value);
  RawByteString data(4, '\0');
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return data;
}

// Counterpart of IntegerBytes. Missing high bytes count as zero and bytes after the fourth are
// ignored.
Integer BytesInteger(const RawByteString& data) {
  uint32_t u = 0;
  for (int i = 0; i < 4 && i < static_cast<int>(data.size()); ++i)
    u |= uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
  return static_cast<Integer>(u);
}

}  // namespace

TRegistry::~TRegistry() = default;

AnsiString TRegistry::StorageDir() {
  // The environment is read on each call, and an empty setting counts as unset. If the program's
  // own path cannot be read, the current directory takes its place.
  if (const char* env = std::getenv("QRV_REGISTRY_DIR"); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::current_path() : exe.parent_path()).string() + "/Registry";
}

void TRegistry::SetRootKey(HKEY value) {
  FRootKey = value;
  // The current path belongs to the old root and would point to an unrelated key under the new
  // one.
  CloseKey();
}

// Turns a key argument into a clean path below the root. With "A\B" current, "C" gives "A\B\C",
// "\C" gives "C", an empty key gives "A\B" again and "\" gives the root as empty text.
AnsiString TRegistry::ResolvePath(const AnsiString& key) const {
  bool absolute = !key.empty() && key[0] == '\\';
  AnsiString joined = absolute || FCurrentPath.empty() ? key : FCurrentPath + "\\" + key;
  AnsiString normal;
  for (const auto& part : SplitPath(joined)) normal += (normal.empty() ? "" : "\\") + part;
  return normal;
}

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate) {
  AnsiString path = ResolvePath(key);
  bool exists = FindKey(*LoadTree(FRootKey), path) != nullptr;
  if (!exists && !canCreate) return false;
  // CreateKey resolves its argument again, so the leading backslash is needed to keep the current
  // path from being put in front a second time.
  if (!exists) CreateKey(path.empty() ? path : "\\" + path);
  // State changes only after the key is known to exist, so a failed open leaves the previous key
  // current.
  FCurrentPath = path;
  FOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const AnsiString& key) {
  // OpenKey clears the read-only flag, so it has to be set afterwards.
  if (!OpenKey(key, false)) return false;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  // With an empty path, later value calls address the root key itself.
  FCurrentPath.clear();
  FOpen = false;
  FReadOnly = false;
}

bool TRegistry::CreateKey(const AnsiString& key) {
  AnsiString path = ResolvePath(key);
  Mutate(FRootKey, [&](RegKey& tree) {
    // Checked before CreatePath, which would make the answer always true. An existing key then
    // causes no rewrite of the file.
    bool had = FindKey(tree, path) != nullptr;
    CreatePath(tree, path);
    return !had;
  });
  return true;
}

bool TRegistry::DeleteKey(const AnsiString& key) {
  AnsiString path = ResolvePath(key);
  auto parts = SplitPath(path);
  if (parts.empty()) return false;  // the root itself is never deleted
  // Cuts off the last part but leaves the separator: "A\B" gives "A\", which SplitPath reads as
  // "A". For a single part the parent is the root.
  AnsiString parentPath = path.substr(0, path.size() - parts.back().size());
  return Mutate(FRootKey, [&](RegKey& tree) {
    RegKey* parent = FindKey(tree, parentPath);
    // Erasing the entry removes the key with all its values and subkeys. A missing parent or key
    // answers false and leaves the file alone.
    return parent && parent->Keys.erase(FoldName(parts.back())) > 0;
  });
}

bool TRegistry::KeyExists(const AnsiString& key) const {
  return FindKey(*LoadTree(FRootKey), ResolvePath(key)) != nullptr;
}

bool TRegistry::HasSubKeys() const {
  const RegKey* key = FindKey(*LoadTree(FRootKey), FCurrentPath);
  return key && !key->Keys.empty();
}

std::vector<AnsiString> TRegistry::GetKeyNames() const {
  auto tree = LoadTree(FRootKey);
  const RegKey* key = FindKey(*tree, FCurrentPath);
  return key ? NamesOf(key->Keys) : std::vector<AnsiString>{};
}

std::vector<AnsiString> TRegistry::GetValueNames() const {
  auto tree = LoadTree(FRootKey);
  const RegKey* key = FindKey(*tree, FCurrentPath);
  return key ? NamesOf(key->Values) : std::vector<AnsiString>{};
}

namespace {

// A copy of one value of the current key, or none.
std::optional<RegValue> LookupValue(HKEY root, const AnsiString& path, const AnsiString& name) {
  // Holding the tree here keeps the key pointer valid during the lookup. The value is returned as
  // a copy, so it outlives the tree.
  auto tree = LoadTree(root);
  const RegKey* key = FindKey(*tree, path);
  if (!key) return std::nullopt;
  auto it = key->Values.find(FoldName(name));
  if (it == key->Values.end()) return std::nullopt;
  return it->second;
}

Integer DataSizeOf(const RegValue& value) {
  bool text = value.Type == TRegDataType::rdString || value.Type == TRegDataType::rdExpandString;
  return static_cast<Integer>(value.Data.size()) + (text ? 1 : 0);  // texts count their terminating zero
}

[[noreturn]] void InvalidType(const AnsiString& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

}  // namespace

bool TRegistry::ValueExists(const AnsiString& name) const {
  return LookupValue(FRootKey, FCurrentPath, name).has_value();
}

bool TRegistry::DeleteValue(const AnsiString& name) {
  CheckWritable(name);
  return Mutate(FRootKey, [&](RegKey& tree) {
    RegKey* key = FindKey(tree, FCurrentPath);
    return key && key->Values.erase(FoldName(name)) > 0;
  });
}

// info is reset first, so for a missing value it reads as unknown type and size 0. Text "abc"
// reports size 4.
bool TRegistry::GetDataInfo(const AnsiString& name, TRegDataInfo& info) const {
  auto value = LookupValue(FRootKey, FCurrentPath, name);
  info = TRegDataInfo{};
  if (!value) return false;
  info.RegData = value->Type;
  info.DataSize = DataSizeOf(*value);
  return true;
}

Integer TRegistry::GetDataSize(const AnsiString& name) const {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const AnsiString& name) const {
  TRegDataInfo info;
  GetDataInfo(name, info);
  return info.RegData;
}

// Value writers call this first, so a read-only key is refused before the file is locked or read.
void TRegistry::CheckWritable(const AnsiString& name) const {
  if (FReadOnly) throw ERegistryException("Failed to set data for '" + name + "'");
}

namespace {

// Adds or overwrites a value and takes over the spelling and type of the latest write. The key
// must already exist, since only OpenKey and CreateKey make keys.
void StoreValue(HKEY root, const AnsiString& path, const AnsiString& name, TRegDataType type,
                RawByteString data) {
  bool found = true;
  Mutate(root, [&](RegKey& tree) {
    RegKey* key = FindKey(tree, path);
    if (!key) {
      // The exception waits until Mutate has returned; answering false leaves the file as it was.
      found = false;
      return false;
    }
    RegValue& value = key->Values[FoldName(name)];
    value.Name = name;
    value.Type = type;
    value.Data = std::move(data);
    return true;
  });
  if (!found) throw ERegistryException("Failed to set data for '" + name + "'");
}

}  // namespace

AnsiString TRegistry::ReadString(const AnsiString& name) const {
  auto value = LookupValue(FRootKey, FCurrentPath, name);
  if (!value) return {};
  // Both text types are accepted, and an expandable text is returned as stored, without expansion.
  if (value->Type != TRegDataType::rdString && value->Type != TRegDataType::rdExpandString) InvalidType(name);
  return value->Data;
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  CheckWritable(name);
  StoreValue(FRootKey, FCurrentPath, name, TRegDataType::rdString, value);
}

void TRegistry::WriteExpandString(const AnsiString& name, const AnsiString& value) {
  CheckWritable(name);
  StoreValue(FRootKey, FCurrentPath, name, TRegDataType::rdExpandString, value);
}

Integer TRegistry::ReadInteger(const AnsiString& name) const {
  auto value = LookupValue(FRootKey, FCurrentPath, name);
  // InvalidType does not return, so the value is present and of the right type on the next line.
  if (!value || value->Type != TRegDataType::rdInteger) InvalidType(name);
  return BytesInteger(value->Data);
}

void TRegistry::WriteInteger(const AnsiString& name, Integer value) {
  CheckWritable(name);
  StoreValue(FRootKey, FCurrentPath, name, TRegDataType::rdInteger, IntegerBytes(value));
}

bool TRegistry::ReadBool(const AnsiString& name) const { return ReadInteger(name) != 0; }

void TRegistry::WriteBool(const AnsiString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

Integer TRegistry::ReadBinaryData(const AnsiString& name, void* buffer, Integer bufSize) const {
  auto value = LookupValue(FRootKey, FCurrentPath, name);
  if (!value || value->Type != TRegDataType::rdBinary) InvalidType(name);
  auto size = static_cast<Integer>(value->Data.size());
  // The size is checked before copying, so a buffer that is too small is left untouched. A null
  // buffer is accepted only for an empty value.
  if (size > bufSize || (size > 0 && !buffer)) InvalidType(name);
  if (size > 0) std::memcpy(buffer, value->Data.data(), static_cast<size_t>(size));
  return size;
}

void TRegistry::WriteBinaryData(const AnsiString& name, const void* buffer, Integer bufSize) {
  CheckWritable(name);
  if (bufSize < 0 || (bufSize > 0 && !buffer)) throw ERegistryException("Failed to set data for '" + name + "'");
  StoreValue(FRootKey, FCurrentPath, name, TRegDataType::rdBinary,
             RawByteString(static_cast<const char*>(buffer), static_cast<size_t>(bufSize)));
}

// Unlike ReadBinaryData, a missing value is not an error here, so the caller cannot tell it from
// an empty one; ValueExists can.
RawByteString TRegistry::ReadBinary(const AnsiString& name) const {
  auto value = LookupValue(FRootKey, FCurrentPath, name);
  if (!value) return {};
  if (value->Type != TRegDataType::rdBinary) InvalidType(name);
  return value->Data;
}

}  // namespace plat
