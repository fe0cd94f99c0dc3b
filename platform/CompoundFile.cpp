/*
 * Reads a compound file into a tree of storages and streams and writes the tree back as a whole
 * new image. Opening locks the file, then Parse loads the FAT, the directory and the mini FAT in
 * that order, since the later ones are chains in the first. Stream contents are fetched only when
 * LoadData asks for them. Flush first loads whatever is still on disk, lays everything out again
 * in memory and overwrites the file from its start. The child lists stay sorted by CompareNames,
 * on which lookups, insertion and the written sibling trees all rely.
 */
#include "CompoundFile.h"
#include "Invariants.h"
#include "Streams.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::cfb {

namespace {

constexpr HRESULT Ok = 0;
// Only negative codes are failures, so a positive success code passes.
inline bool Failed(HRESULT hr) { return hr < 0; }

constexpr Byte Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t HeaderSize = 512;
constexpr size_t DirEntrySize = 128;
constexpr Cardinal MiniSectorSize = 64;
// The sector numbers fill the header from byte 76 to its end: (512 - 76) / 4 = 109.
constexpr size_t HeaderDifatCount = 109;
// Written files use this size even when the file was opened with 4096-byte sectors.
constexpr Cardinal WriteSectorSize = 512;

// Maps one UTF-16 unit by fixed ranges, independent of the locale, so the order of names is the
// same on each machine. 0xF7 is the division sign and has no upper case; units outside the ranges
// compare as they are.
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 32;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

}  // namespace

// Length decides before any letter does, so "Z" sorts before "AA". Names that differ only in the
// case of mapped letters count as equal.
int CompareNames(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpperUnit(a[i]);
    char16_t y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool ValidElementName(const std::u16string& name) {
  if (name.empty() || name.size() > MaxNameLength) return false;
  return name.find_first_of(u"/\\:!") == std::u16string::npos;
}

// A binary search: it gives the first child not less than the name, and is right only while
// Children is sorted.
static auto ChildPosition(TNode& storage, const std::u16string& name) {
  return std::lower_bound(storage.Children.begin(), storage.Children.end(), name,
                          [](const std::shared_ptr<TNode>& c, const std::u16string& n) {
                            return CompareNames(c->Name, n) < 0;
                          });
}

TNode* FindChild(TNode& storage, const std::u16string& name) {
  auto it = ChildPosition(storage, name);
  return it != storage.Children.end() && CompareNames((*it)->Name, name) == 0 ? it->get() : nullptr;
}

// Does not look for an equal name, so callers must use FindChild first. The node lives on the heap
// under a shared pointer, so the returned reference survives later growth of the child list.
TNode& AddChild(TNode& storage, const std::u16string& name, Byte type) {
  auto node = std::make_shared<TNode>();
  node->Name = name;
  node->Type = type;
  node->Parent = &storage;
  return **storage.Children.insert(ChildPosition(storage, name), std::move(node));
}

void RemoveChild(TNode& storage, const TNode* child) {
  auto& c = storage.Children;
  c.erase(std::remove_if(c.begin(), c.end(), [&](const auto& p) { return p.get() == child; }), c.end());
}

void RenameChild(TNode& storage, TNode& child, const std::u16string& newName) {
  auto& c = storage.Children;
  auto it = std::find_if(c.begin(), c.end(), [&](const auto& p) { return p.get() == &child; });
  if (it == c.end()) return;
  // Holds the node alive while it is out of the list. It must leave before its name changes, or
  // the binary search for the new place would run over an unsorted list.
  std::shared_ptr<TNode> keep = *it;
  c.erase(it);
  keep->Name = newName;
  c.insert(ChildPosition(storage, newName), std::move(keep));
}

// ---------------------------------------------------------------- opening

static HRESULT ErrnoToStg(int err) {
  switch (err) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: return STG_E_ACCESSDENIED;
    case EMFILE: case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOSPC: return STG_E_MEDIUMFULL;
    case EWOULDBLOCK: return STG_E_SHAREVIOLATION;
    default: return STG_E_UNKNOWN;
  }
}

// Opens and locks; on failure closes and reports the STG code.
static HRESULT OpenLocked(const std::string& path, int flags, bool exclusive, int& fd) {
  fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    // errno is saved at once because the stat call below may overwrite it.
    int err = errno;
    // A missing folder is told apart from a missing file.
    size_t slash = path.rfind('/');
    struct stat dir {};
    if (err == ENOENT && slash != std::string::npos && slash > 0 &&
        ::stat(path.substr(0, slash).c_str(), &dir) != 0)
      return STG_E_PATHNOTFOUND;
    return ErrnoToStg(err);
  }
  struct stat st {};
  // Folders, pipes and devices are refused, since the code depends on a fixed size and on reads at
  // any offset.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return STG_E_ACCESSDENIED;
  }
  // LOCK_NB makes a conflicting lock fail at once as a sharing violation instead of waiting for
  // the other holder.
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    fd = -1;
    return err == EWOULDBLOCK ? STG_E_SHAREVIOLATION : ErrnoToStg(err);
  }
  return Ok;
}

// A writable open takes the exclusive lock even if the caller did not ask for it. The descriptor
// goes straight into the document, so when parsing fails the destructor closes it. The out pointer
// is set only on success.
HRESULT TDocFile::Open(const std::string& path, bool writable, bool lockExclusive,
                       std::shared_ptr<TDocFile>& out) {
  auto doc = std::make_shared<TDocFile>();
  HRESULT hr = OpenLocked(path, writable ? O_RDWR : O_RDONLY, lockExclusive || writable, doc->FFd);
  if (Failed(hr)) return hr;
  doc->FWritable = writable;
  struct stat st {};
  ::fstat(doc->FFd, &st);
  // Measured after the lock is held, so another writer that respects the lock cannot change the
  // size in between.
  doc->FFileSize = UInt64(st.st_size);
  hr = doc->Parse();
  if (Failed(hr)) return hr;
  out = std::move(doc);
  return Ok;
}

HRESULT TDocFile::Create(const std::string& path, bool replace, std::shared_ptr<TDocFile>& out) {
  auto doc = std::make_shared<TDocFile>();
  // There is no O_TRUNC: it would empty an existing file before the lock is known to be ours.
  // Flush cuts the old contents off later.
  int flags = O_RDWR | O_CREAT | (replace ? 0 : O_EXCL);
  HRESULT hr = OpenLocked(path, flags, true, doc->FFd);
  if (Failed(hr)) return hr;
  doc->FWritable = true;
  doc->FRoot = std::make_shared<TNode>();
  doc->FRoot->Name = u"Root Entry";
  doc->FRoot->Type = etRoot;
  // A new document has no mini stream on disk, so there is nothing to fetch.
  doc->FMiniStreamLoaded = true;
  hr = doc->Flush();  // the file is a valid empty compound file from now on
  if (Failed(hr)) return hr;
  out = std::move(doc);
  return Ok;
}

// The bytes are not copied. They must outlive the document, because streams are read from them on
// demand long after this returns.
HRESULT TDocFile::OpenMemory(const Byte* data, size_t size, std::shared_ptr<TDocFile>& out) {
  auto doc = std::make_shared<TDocFile>();
  doc->FMemory = data;
  doc->FFileSize = size;
  HRESULT hr = doc->Parse();
  if (Failed(hr)) return hr;
  out = std::move(doc);
  return Ok;
}

TDocFile::~TDocFile() {
  // Unsaved changes are written while the lock is still held. A destructor cannot report the
  // result, so callers who need it call Flush themselves.
  if (FDirty && FWritable) Flush();
  if (FFd >= 0) {
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
  }
}

// ---------------------------------------------------------------- reading

// Bytes past the end of the file read as zeros: some writers cut the last
// sector short.
HRESULT TDocFile::ReadAt(UInt64 offset, Byte* dst, size_t count) const {
  std::memset(dst, 0, count);
  // This test also keeps the subtraction below from wrapping.
  if (offset >= FFileSize) return Ok;
  size_t avail = size_t(std::min<UInt64>(count, FFileSize - offset));
  if (FMemory) {
    std::memcpy(dst, FMemory + offset, avail);
    return Ok;
  }
  size_t done = 0;
  while (done < avail) {
    ssize_t n = ::pread(FFd, dst + done, avail - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes inside the known size means the file has shrunk since it was measured, which is
    // an error and not an end.
    if (n <= 0) return STG_E_READFAULT;
    done += size_t(n);
  }
  return Ok;
}

// Follows a chain of the FAT (limit = sectors in the file) and checks that it
// holds at least size bytes. A chain longer than the table has a cycle.
// The size comes from the file: it is checked against what the sectors can
// hold before any rounding, since a size near 2^64 would wrap to a small
// sector count and then ask for an impossible buffer.
static HRESULT WalkChain(Cardinal start, UInt64 size, size_t unit, const std::vector<Cardinal>& fat,
                         size_t limit, std::vector<Cardinal>& chain) {
  chain.clear();
  if (size > UInt64(limit) * unit) return STG_E_DOCFILECORRUPT;
  // Rounds up: 1000 bytes in units of 512 need 2 sectors. A size of 0 needs none, and then the
  // start sector is not even looked at.
  UInt64 need = (size + unit - 1) / unit;
  Cardinal id = start;
  while (chain.size() < need) {
    // Checked before the table is indexed. The end and free markers are too large to pass as well,
    // so a chain that stops early is reported here.
    if (id >= limit || id >= fat.size()) return STG_E_DOCFILECORRUPT;
    chain.push_back(id);
    id = fat[id];
  }
  // A sector met twice is a cycle, even when the size ends the walk first.
  std::vector<Cardinal> sorted(chain);
  // Sorting a copy brings repeats side by side and leaves the chain itself in reading order.
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return STG_E_DOCFILECORRUPT;
  return Ok;
}

HRESULT TDocFile::ReadChain(Cardinal start, UInt64 size, std::vector<Byte>& out) const {
  std::vector<Cardinal> chain;
  HRESULT hr = WalkChain(start, size, SectorSize(), FFat, FSectorCount, chain);
  if (Failed(hr)) return hr;
  out.resize(size_t(size));
  size_t ss = SectorSize();
  for (size_t i = 0; i < chain.size(); ++i) {
    // The last sector may be used in part: for 1000 bytes in 512-byte sectors the second read
    // takes 488.
    size_t n = std::min<size_t>(ss, size_t(size) - i * ss);
    // Sector 0 follows the header, which takes up one whole sector, hence the + 1: it starts at
    // byte 512 or, with large sectors, at 4096.
    hr = ReadAt(UInt64(chain[i] + 1) << FSectorShift, out.data() + i * ss, n);
    if (Failed(hr)) return hr;
  }
  return Ok;
}

// Reads a chain whose length is not stored (directory, mini FAT): the chain
// ends at EndOfChain and may not pass more sectors than the file has.
static HRESULT ChainLength(Cardinal start, const std::vector<Cardinal>& fat, size_t limit, size_t& length) {
  length = 0;
  for (Cardinal id = start; id != EndOfChain; id = fat[id]) {
    // The length test is what ends a cycle. All tests come before the loop step reads fat[id].
    if (id >= limit || id >= fat.size() || length >= limit) return STG_E_DOCFILECORRUPT;
    ++length;
  }
  return Ok;
}

// Collects the numbers of the FAT's own sectors, first from the header and then from the DIFAT
// chain, and reads those sectors into one table. With 300 FAT sectors of 512 bytes, 109 numbers
// come from the header, 127 from the first DIFAT sector and 64 from the second.
HRESULT TDocFile::ReadFat(const Byte* header) {
  Cardinal fatCount = LoadLE32(header + 44);
  Cardinal difatStart = LoadLE32(header + 68);
  Cardinal difatCount = LoadLE32(header + 72);
  // Bounds both counts by the file before anything is sized from them, so the table cannot grow
  // much beyond the file itself.
  if (fatCount > FSectorCount || difatCount > FSectorCount) return STG_E_DOCFILECORRUPT;
  std::vector<Cardinal> fatSectors;
  for (size_t i = 0; i < HeaderDifatCount && fatSectors.size() < fatCount; ++i)
    fatSectors.push_back(LoadLE32(header + 76 + 4 * i));
  // The last slot of a DIFAT sector is the link to the next one, which leaves 127 numbers in a
  // 512-byte sector.
  size_t perDifat = SectorSize() / 4 - 1;
  std::vector<Byte> sector(SectorSize());
  Cardinal id = difatStart;
  for (Cardinal n = 0; fatSectors.size() < fatCount; ++n) {
    if (n >= difatCount || id >= FSectorCount) return STG_E_DOCFILECORRUPT;
    HRESULT hr = ReadAt(UInt64(id + 1) << FSectorShift, sector.data(), sector.size());
    if (Failed(hr)) return hr;
    for (size_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(LoadLE32(sector.data() + 4 * i));
    id = LoadLE32(sector.data() + 4 * perDifat);
  }
  FFat.clear();
  FFat.reserve(fatSectors.size() * (SectorSize() / 4));
  for (Cardinal fs : fatSectors) {
    if (fs >= FSectorCount) return STG_E_DOCFILECORRUPT;
    HRESULT hr = ReadAt(UInt64(fs + 1) << FSectorShift, sector.data(), sector.size());
    if (Failed(hr)) return hr;
    for (size_t i = 0; i < SectorSize() / 4; ++i) FFat.push_back(LoadLE32(sector.data() + 4 * i));
  }
  return Ok;
}

namespace {

// A view into the directory buffer without a copy; the buffer must outlive it.
struct TRawEntry {
  const Byte* P = nullptr;
  Word NameLen() const { return LoadLE16(P + 64); }
  Byte Type() const { return P[66]; }
  Cardinal Left() const { return LoadLE32(P + 68); }
  Cardinal Right() const { return LoadLE32(P + 72); }
  Cardinal Child() const { return LoadLE32(P + 76); }
};

// Fills a node from its raw entry; the name must be terminated in its field.
HRESULT FillNode(const TRawEntry& e, bool version3, TNode& node) {
  Word len = e.NameLen();
  if (len < 2 || len > 64 || len % 2 != 0) return STG_E_DOCFILECORRUPT;
  node.Name.clear();
  // The length counts bytes including the terminator: "Root Entry" is stored with 22, and the loop
  // takes 10 units and leaves out the last.
  for (Word i = 0; i + 2 < len; i += 2) node.Name.push_back(char16_t(LoadLE16(e.P + i)));
  node.Type = e.Type();
  std::memcpy(node.Clsid.data(), e.P + 80, 16);
  node.StateBits = LoadLE32(e.P + 96);
  node.CTime = LoadLE64(e.P + 100);
  node.MTime = LoadLE64(e.P + 108);
  node.Start = LoadLE32(e.P + 116);
  // Version 3 files may hold garbage in the high half of the size.
  node.Size = version3 ? LoadLE32(e.P + 120) : LoadLE64(e.P + 120);
  // Only streams with content have something to fetch later.
  node.Loaded = node.Type != etStream || node.Size == 0;
  return Ok;
}

}  // namespace

HRESULT TDocFile::ReadDirectory(Cardinal firstSector) {
  size_t sectors = 0;
  HRESULT hr = ChainLength(firstSector, FFat, FSectorCount, sectors);
  if (Failed(hr)) return hr;
  std::vector<Byte> dir;
  hr = ReadChain(firstSector, UInt64(sectors) << FSectorShift, dir);
  if (Failed(hr)) return hr;
  size_t count = dir.size() / DirEntrySize;
  if (count == 0) return STG_E_DOCFILECORRUPT;
  auto entry = [&](size_t i) { return TRawEntry{dir.data() + i * DirEntrySize}; };
  bool v3 = FSectorShift == 9;
  FRoot = std::make_shared<TNode>();
  if (entry(0).Type() != etRoot) return STG_E_DOCFILECORRUPT;
  if (Failed(hr = FillNode(entry(0), v3, *FRoot))) return hr;
  FRoot->Loaded = true;
  std::vector<bool> visited(count, false);
  visited[0] = true;
  // A work list instead of recursion, so deeply nested storages cannot exhaust the call stack. The
  // raw pointers stay valid because the parents' child lists own the nodes.
  std::vector<std::pair<TNode*, Cardinal>> storages{{FRoot.get(), entry(0).Child()}};
  std::vector<Cardinal> siblings;
  while (!storages.empty()) {
    // The pair is copied, since pop_back destroys the original.
    auto [storage, child] = storages.back();
    storages.pop_back();
    siblings.clear();
    if (child != NoStream) siblings.push_back(child);
    // Every entry is visited once, so a loop among the links ends here.
    while (!siblings.empty()) {
      Cardinal i = siblings.back();
      siblings.pop_back();
      if (i >= count || visited[i]) return STG_E_DOCFILECORRUPT;
      visited[i] = true;
      TRawEntry e = entry(i);
      if (e.Type() != etStorage && e.Type() != etStream) return STG_E_DOCFILECORRUPT;
      auto node = std::make_shared<TNode>();
      if (Failed(hr = FillNode(e, v3, *node))) return hr;
      node->Parent = storage;
      storage->Children.push_back(node);
      if (e.Left() != NoStream) siblings.push_back(e.Left());
      if (e.Right() != NoStream) siblings.push_back(e.Right());
      if (e.Type() == etStorage) storages.emplace_back(node.get(), e.Child());
    }
    auto less = [](const auto& a, const auto& b) { return CompareNames(a->Name, b->Name) < 0; };
    // The links in the file only tell which entries belong together. Sorting sets up the order
    // ChildPosition needs, whatever shape the stored tree had.
    std::sort(storage->Children.begin(), storage->Children.end(), less);
    // Equal names are neighbours after the sort. They are refused because FindChild could reach
    // only one of them.
    for (size_t k = 1; k < storage->Children.size(); ++k)
      if (CompareNames(storage->Children[k - 1]->Name, storage->Children[k]->Name) == 0)
        return STG_E_DOCFILECORRUPT;
  }
  return Ok;
}

HRESULT TDocFile::Parse() {
  Byte header[HeaderSize];
  if (FFileSize < HeaderSize) return STG_E_FILEALREADYEXISTS;  // not a compound file
  HRESULT hr = ReadAt(0, header, HeaderSize);
  if (Failed(hr)) return hr;
  if (std::memcmp(header, Signature, sizeof Signature) != 0) return STG_E_FILEALREADYEXISTS;
  Word major = LoadLE16(header + 26);
  FSectorShift = LoadLE16(header + 30);
  if (LoadLE16(header + 28) != 0xFFFE || LoadLE16(header + 32) != 6) return STG_E_DOCFILECORRUPT;
  // Must come before the first use of SectorSize, which would otherwise rest on an unchecked
  // shift.
  if (!((major == 3 && FSectorShift == 9) || (major == 4 && FSectorShift == 12)))
    return STG_E_DOCFILECORRUPT;
  if (LoadLE32(header + 56) != MiniStreamCutoff) return STG_E_DOCFILECORRUPT;
  // Rounding up counts a last sector that was cut short, and the header is then taken off: 2000
  // bytes with 512-byte sectors make 4, so 3 sectors remain.
  UInt64 sectors = (FFileSize + SectorSize() - 1) / SectorSize();
  FSectorCount = Cardinal(std::min<UInt64>(sectors ? sectors - 1 : 0, MaxRegSect));
  if (Failed(hr = ReadFat(header))) return hr;
  if (Failed(hr = ReadDirectory(LoadLE32(header + 48)))) return hr;
  // The mini FAT: its length is its chain's, bounded by the file.
  Cardinal miniFatStart = LoadLE32(header + 60);
  size_t miniFatSectors = 0;
  if (miniFatStart != EndOfChain &&
      Failed(hr = ChainLength(miniFatStart, FFat, FSectorCount, miniFatSectors)))
    return hr;
  std::vector<Byte> raw;
  if (miniFatSectors && Failed(hr = ReadChain(miniFatStart, UInt64(miniFatSectors) << FSectorShift, raw)))
    return hr;
  FMiniFat.resize(raw.size() / 4);
  for (size_t i = 0; i < FMiniFat.size(); ++i) FMiniFat[i] = LoadLE32(raw.data() + 4 * i);
  return Ok;
}

HRESULT TDocFile::LoadMiniStream() {
  if (FMiniStreamLoaded) return Ok;
  // The root entry's start and size describe the mini stream, which holds the contents of all
  // small streams.
  HRESULT hr = ReadChain(FRoot->Start, FRoot->Size, FMiniStream);
  if (Failed(hr)) return hr;
  FMiniStreamLoaded = true;
  return Ok;
}

// Fills Data once. Loaded is set only at the end, so a failed read is tried again on the next
// call.
HRESULT TDocFile::LoadData(TNode& node) {
  if (node.Loaded) return Ok;
  HRESULT hr;
  if (node.Size < MiniStreamCutoff) {
    if (Failed(hr = LoadMiniStream())) return hr;
    std::vector<Cardinal> chain;
    // Same walk as for full sectors, but through the mini FAT and bounded by the whole 64-byte
    // pieces the mini stream has. A stream of 150 bytes takes 3 pieces, with 22 bytes from the
    // last.
    hr = WalkChain(node.Start, node.Size, MiniSectorSize, FMiniFat, FMiniStream.size() / MiniSectorSize, chain);
    if (Failed(hr)) return hr;
    node.Data.resize(size_t(node.Size));
    for (size_t i = 0; i < chain.size(); ++i) {
      size_t n = std::min<size_t>(MiniSectorSize, node.Data.size() - i * MiniSectorSize);
      std::memcpy(node.Data.data() + i * MiniSectorSize, FMiniStream.data() + size_t(chain[i]) * MiniSectorSize, n);
    }
  } else if (Failed(hr = ReadChain(node.Start, node.Size, node.Data))) {
    return hr;
  }
  node.Loaded = true;
  return Ok;
}

HRESULT TDocFile::LoadAll(TNode& node) {
  std::vector<TNode*> work{&node};
  while (!work.empty()) {
    TNode* n = work.back();
    work.pop_back();
    HRESULT hr = LoadData(*n);
    if (Failed(hr)) return hr;
    for (auto& c : n->Children) work.push_back(c.get());
  }
  return Ok;
}

// ---------------------------------------------------------------- writing

namespace {

struct TLayoutEntry {
  TNode* Node = nullptr;
  Cardinal Left = NoStream, Right = NoStream, Child = NoStream;
  Byte Color = 1;  // 0 red, 1 black
  Cardinal Start = EndOfChain;
};

// Sibling tree of one storage's children (indexes first..first+n-1, in name
// order): a balanced tree whose deepest level is red and the rest black,
// which keeps the red-black rules the format asks for.
Cardinal BuildSiblingTree(std::vector<TLayoutEntry>& entries, Cardinal first, Cardinal lo, Cardinal hi,
                          int depth, int maxDepth) {
  if (lo >= hi) return NoStream;
  Cardinal mid = lo + (hi - lo) / 2;
  // The reference holds through the recursion because the vector does not grow here.
  TLayoutEntry& e = entries[first + mid];
  // A lone child has maxDepth 0 and stays black, as the root of a tree must. With 3 children the
  // middle one is black and the outer two are red.
  e.Color = depth == maxDepth && maxDepth > 0 ? 0 : 1;
  e.Left = BuildSiblingTree(entries, first, lo, mid, depth + 1, maxDepth);
  e.Right = BuildSiblingTree(entries, first, mid + 1, hi, depth + 1, maxDepth);
  return first + mid;
}

// Gives the level of the deepest node, counting from 0: 1 gives 0, 3 gives 1, 4 gives 2. No nodes
// give -1, which is not used because the tree builder returns at once.
int TreeDepth(size_t n) {
  int d = -1;
  while (n) { ++d; n /= 2; }
  return d;
}

// Numbers the entries breadth first, so the children of one storage form an unbroken run, as
// BuildSiblingTree expects. For a root with storage A and stream B, and X inside A, the order is
// root 0, A 1, B 2, X 3; the root's Child is 2, with A to its left.
std::vector<TLayoutEntry> LayoutDirectory(TNode& root) {
  std::vector<TLayoutEntry> entries{{&root}};
  std::deque<Cardinal> storages{0};
  while (!storages.empty()) {
    Cardinal s = storages.front();
    storages.pop_front();
    // The node pointer is copied out because the push_back below may move the entries.
    TNode* node = entries[s].Node;
    Cardinal first = Cardinal(entries.size());
    for (auto& c : node->Children) {
      entries.push_back({c.get()});
      if (c->IsStorage()) storages.push_back(Cardinal(entries.size() - 1));
    }
    Cardinal n = Cardinal(node->Children.size());
    entries[s].Child = BuildSiblingTree(entries, first, 0, n, 0, TreeDepth(n));
  }
  return entries;
}

// Expects 128 zeroed bytes, which supply the name's terminator and the unused fields. A name may
// have at most 31 units, or it would run into the length at byte 64.
void WriteDirEntry(Byte* p, const TLayoutEntry& e) {
  const TNode& n = *e.Node;
  for (size_t i = 0; i < n.Name.size(); ++i) StoreLE16(p + 2 * i, Word(n.Name[i]));
  StoreLE16(p + 64, Word((n.Name.size() + 1) * 2));
  p[66] = n.Type;
  p[67] = e.Color;
  StoreLE32(p + 68, e.Left);
  StoreLE32(p + 72, e.Right);
  StoreLE32(p + 76, e.Child);
  std::memcpy(p + 80, n.Clsid.data(), 16);
  StoreLE32(p + 96, n.StateBits);
  StoreLE64(p + 100, n.Type == etStream ? 0 : n.CTime);
  StoreLE64(p + 108, n.Type == etStream ? 0 : n.MTime);
  StoreLE32(p + 116, e.Start);
  // A storage has no data of its own, but the root keeps its size, which is that of the mini
  // stream.
  StoreLE64(p + 120, n.Type == etStorage ? 0 : n.Size);
}

// Zero would be a valid link to entry 0, the root, so unused slots need the explicit marker.
void WriteEmptyDirEntry(Byte* p) {
  StoreLE32(p + 68, NoStream);
  StoreLE32(p + 72, NoStream);
  StoreLE32(p + 76, NoStream);
}

Cardinal SectorsFor(UInt64 bytes) { return Cardinal((bytes + WriteSectorSize - 1) / WriteSectorSize); }

// Sector map of the file being written: consecutive runs of sectors. While
// chains are placed it keeps:
//  1. Sectors below Next are taken, the rest are free; Next never passes
//     the sectors the image holds nor the entries of the map.
//  2. A taken sector links to the next sector of its run or ends its chain.
//  3. Every map entry from Next on is free.
// The FAT and DIFAT sectors are marked after the last chain, past Next.
struct TImageWriter {
  std::vector<Byte> Image;
  std::vector<Cardinal> Fat;
  Cardinal Next = 0;

  void CheckInvariants() const {
    // The header is not a sector, so it is left out of the count.
    const size_t sectors = (Image.size() - HeaderSize) / WriteSectorSize;
    QRV_INVARIANT(Next <= sectors && Next <= Fat.size(), "TImageWriter 1");
    for (Cardinal i = 0; i < Next; ++i) QRV_INVARIANT(Fat[i] == i + 1 || Fat[i] == EndOfChain, "TImageWriter 2");
    for (size_t i = Next; i < Fat.size(); ++i) QRV_INVARIANT(Fat[i] == FreeSect, "TImageWriter 3");
  }

  Byte* Sector(Cardinal id) { return Image.data() + HeaderSize + size_t(id) * WriteSectorSize; }
  // Places bytes into a fresh chain; returns its first sector.
  Cardinal Place(const Byte* data, size_t size) {
    if (size == 0) return EndOfChain;
    Cardinal first = Next;
    Cardinal n = SectorsFor(size);
    std::memcpy(Sector(first), data, size);
    for (Cardinal i = 0; i < n; ++i) Fat[first + i] = i + 1 < n ? first + i + 1 : EndOfChain;
    Next += n;
    QRV_CHECK_INVARIANTS();
    return first;
  }
};

}  // namespace

HRESULT TDocFile::Flush() {
  if (!FWritable) return STG_E_ACCESSDENIED;
  // Everything must be in memory before the write, because the image overwrites the sectors that
  // unloaded streams still point to.
  HRESULT hr = LoadAll(*FRoot);
  if (Failed(hr)) return hr;
  std::vector<TLayoutEntry> entries = LayoutDirectory(*FRoot);
  // Small streams go into the mini stream, in directory order.
  std::vector<Byte> mini;
  std::vector<Cardinal> miniFat;
  UInt64 regularSectors = 0;
  for (auto& e : entries) {
    TNode& n = *e.Node;
    if (n.Type != etStream) continue;
    // Data is what counts from here on; the size read at opening may be out of date.
    n.Size = n.Data.size();
    if (n.Size >= MiniStreamCutoff) { regularSectors += SectorsFor(n.Size); continue; }
    if (n.Size == 0) continue;
    Cardinal first = Cardinal(miniFat.size());
    Cardinal count = Cardinal((n.Size + MiniSectorSize - 1) / MiniSectorSize);
    for (Cardinal i = 0; i < count; ++i) miniFat.push_back(i + 1 < count ? first + i + 1 : EndOfChain);
    e.Start = first;
    mini.insert(mini.end(), n.Data.begin(), n.Data.end());
    // Pads to a full piece so the next stream starts exactly at its mini FAT index. A first stream
    // of 150 bytes gets links 1, 2 and end, and the mini stream grows to 192 bytes.
    mini.resize(size_t(miniFat.size()) * MiniSectorSize, 0);
  }
  UInt64 dataSectors = regularSectors + SectorsFor(mini.size()) + SectorsFor(miniFat.size() * 4) +
                       SectorsFor(entries.size() * DirEntrySize);
  Cardinal fatSectors = 0, difatSectors = 0;
  // The FAT must also describe its own sectors and those of the DIFAT, so the counts are repeated
  // until they settle. With 128 data sectors the first pass asks for 1 FAT sector, the second for
  // 2 because the total is now 129, and the third confirms 2.
  for (;;) {
    UInt64 total = dataSectors + fatSectors + difatSectors;
    Cardinal needFat = Cardinal((total + 127) / 128);
    Cardinal needDifat = needFat > HeaderDifatCount ? Cardinal((needFat - HeaderDifatCount + 126) / 127) : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  UInt64 totalSectors = dataSectors + fatSectors + difatSectors;
  // Sector numbers from this limit on are not regular ones, so a larger file could not be
  // addressed. Tested before the image is allocated.
  if (totalSectors >= MaxRegSect) return STG_E_DOCFILETOOLARGE;

  TImageWriter w;
  w.Image.assign(HeaderSize + size_t(totalSectors) * WriteSectorSize, 0);
  w.Fat.assign(size_t(fatSectors) * 128, FreeSect);
  for (auto& e : entries)
    if (e.Node->Type == etStream && e.Node->Size >= MiniStreamCutoff)
      e.Start = w.Place(e.Node->Data.data(), e.Node->Data.size());
  entries[0].Start = w.Place(mini.data(), mini.size());
  // Set before the directory is serialized below, which copies this size and the start sectors
  // into the entries.
  entries[0].Node->Size = mini.size();
  std::vector<Byte> raw(miniFat.size() * 4);
  for (size_t i = 0; i < miniFat.size(); ++i) StoreLE32(raw.data() + 4 * i, miniFat[i]);
  Cardinal miniFatStart = w.Place(raw.data(), raw.size());
  // Rounded up to whole sectors of 4 entries: 5 entries take 2 sectors, and the 3 spare slots are
  // written as empty.
  raw.assign(size_t(SectorsFor(entries.size() * DirEntrySize)) * WriteSectorSize, 0);
  for (size_t i = 0; i < raw.size() / DirEntrySize; ++i) {
    Byte* p = raw.data() + i * DirEntrySize;
    i < entries.size() ? WriteDirEntry(p, entries[i]) : WriteEmptyDirEntry(p);
  }
  Cardinal dirStart = w.Place(raw.data(), raw.size());
  Cardinal fatStart = w.Next;
  // These sectors belong to no chain and carry their own marks. Next stays where it is, since
  // nothing more is placed.
  for (Cardinal i = 0; i < fatSectors; ++i) w.Fat[fatStart + i] = FatSect;
  Cardinal difatStart = fatStart + fatSectors;
  for (Cardinal i = 0; i < difatSectors; ++i) w.Fat[difatStart + i] = DifSect;
  // The table is copied out only now, after its own sectors and the DIFAT's are marked; earlier
  // they would be stored as free.
  for (Cardinal i = 0; i < fatSectors; ++i)
    for (Cardinal k = 0; k < 128; ++k) StoreLE32(w.Sector(fatStart + i) + 4 * k, w.Fat[size_t(i) * 128 + k]);

  Byte* h = w.Image.data();
  std::memcpy(h, Signature, sizeof Signature);
  StoreLE16(h + 24, 0x3E);
  StoreLE16(h + 26, 3);
  StoreLE16(h + 28, 0xFFFE);
  StoreLE16(h + 30, 9);
  StoreLE16(h + 32, 6);
  StoreLE32(h + 44, fatSectors);
  StoreLE32(h + 48, dirStart);
  StoreLE32(h + 56, MiniStreamCutoff);
  StoreLE32(h + 60, miniFat.empty() ? EndOfChain : miniFatStart);
  StoreLE32(h + 64, SectorsFor(miniFat.size() * 4));
  StoreLE32(h + 68, difatSectors ? difatStart : EndOfChain);
  StoreLE32(h + 72, difatSectors);
  for (size_t i = 0; i < HeaderDifatCount; ++i)
    StoreLE32(h + 76 + 4 * i, i < fatSectors ? fatStart + Cardinal(i) : FreeSect);
  // Numbers that do not fit in the header continue here. With 300 FAT sectors there are 2 DIFAT
  // sectors: the second starts at index 236, uses 64 slots and fills the other 63 with the free
  // marker.
  for (Cardinal d = 0; d < difatSectors; ++d) {
    Byte* p = w.Sector(difatStart + d);
    for (Cardinal k = 0; k < 127; ++k) {
      size_t fatIndex = HeaderDifatCount + size_t(d) * 127 + k;
      StoreLE32(p + 4 * k, fatIndex < fatSectors ? fatStart + Cardinal(fatIndex) : FreeSect);
    }
    StoreLE32(p + 508, d + 1 < difatSectors ? difatStart + d + 1 : EndOfChain);
  }
  if (Failed(hr = WriteImage(w.Image))) return hr;
  // Reached only after the whole image is written, so a failed attempt does not clear the mark.
  FDirty = false;
  return Ok;
}

HRESULT TDocFile::WriteImage(const std::vector<Byte>& image) {
  size_t done = 0;
  while (done < image.size()) {
    ssize_t n = ::pwrite(FFd, image.data() + done, image.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    done += size_t(n);
  }
  // The new image may be shorter than the old file, whose tail would otherwise remain and be
  // counted as sectors at the next opening.
  if (::ftruncate(FFd, off_t(image.size())) != 0) return STG_E_WRITEFAULT;
  FFileSize = image.size();
  return Ok;
}

}  // namespace plat::cfb
