// The engine behind structured-storage files: reads a compound file (sector
// sizes 512 and 4096) into a tree of storages and streams and writes the tree
// back as a file of 512-byte sectors. Everything read from a file is checked
// (sector ids, chains, sizes, directory links) because such files come from
// outside; a bad file gives STG_E_DOCFILECORRUPT, never a crash or a loop.
#pragma once
#include "StorageCodes.h"
#include <array>
#include <memory>
#include <vector>

namespace plat::cfb {



constexpr Cardinal MaxRegSect = 0xFFFFFFFA;
constexpr Cardinal DifSect = 0xFFFFFFFC;
constexpr Cardinal FatSect = 0xFFFFFFFD;
constexpr Cardinal EndOfChain = 0xFFFFFFFE;
constexpr Cardinal FreeSect = 0xFFFFFFFF;
constexpr Cardinal NoStream = 0xFFFFFFFF;
constexpr Cardinal MiniStreamCutoff = 4096;
constexpr size_t MaxNameLength = 31;  // characters, without the terminator

enum : Byte { etUnknown = 0, etStorage = 1, etStream = 2, etRoot = 5 };

// One element: the root, a storage or a stream.
struct TNode {
  std::u16string Name;
  Byte Type = etUnknown;
  std::array<Byte, 16> Clsid{};
  Cardinal StateBits = 0;
  UInt64 CTime = 0;
  UInt64 MTime = 0;
  // A stream's bytes are read from the file when first needed.
  bool Loaded = true;
  Cardinal Start = EndOfChain;
  UInt64 Size = 0;
  std::vector<Byte> Data;
  std::vector<std::shared_ptr<TNode>> Children;  // kept in the file's name order
  TNode* Parent = nullptr;
  Integer OpenCount = 0;  // open handles: a second exclusive opening is refused

  bool IsStorage() const { return Type == etStorage || Type == etRoot; }
};

// Order of names in a storage: shorter first, then by upper-cased code units.
int CompareNames(const std::u16string& a, const std::u16string& b);
// 1..31 characters, none of "/", "\", ":", "!".
bool ValidElementName(const std::u16string& name);

// Children of a storage, kept in name order (names compare without case).
TNode* FindChild(TNode& storage, const std::u16string& name);
TNode& AddChild(TNode& storage, const std::u16string& name, Byte type);
void RemoveChild(TNode& storage, const TNode* child);
void RenameChild(TNode& storage, TNode& child, const std::u16string& newName);

class TDocFile {
 public:
  TDocFile() = default;
  TDocFile(const TDocFile&) = delete;
  TDocFile& operator=(const TDocFile&) = delete;
  ~TDocFile();  // writes pending changes, unlocks and closes

  // Opens an existing file; lockExclusive asks flock for an exclusive lock,
  // else a shared one. Errors are STG_E_* codes.
  static HRESULT Open(const std::string& path, bool writable, bool lockExclusive,
                      std::shared_ptr<TDocFile>& out);
  // Creates (or truncates when replace is set) a file with an empty root.
  static HRESULT Create(const std::string& path, bool replace, std::shared_ptr<TDocFile>& out);
  // Parses bytes held in memory (read-only): the fuzz target's entry.
  static HRESULT OpenMemory(const Byte* data, size_t size, std::shared_ptr<TDocFile>& out);

  TNode& Root() { return *FRoot; }
  bool Writable() const { return FWritable; }
  void MarkDirty() { FDirty = true; }
  bool Dirty() const { return FDirty; }

  // Reads a stream's bytes from the file, checking its chain.
  HRESULT LoadData(TNode& node);
  // Writes the whole tree back into the file (same file, same lock).
  HRESULT Flush();

 private:
  int FFd = -1;
  const Byte* FMemory = nullptr;  // OpenMemory's bytes (not owned)
  UInt64 FFileSize = 0;
  bool FWritable = false;
  bool FDirty = false;
  Cardinal FSectorShift = 9;
  Cardinal FSectorCount = 0;  // sectors present in the file
  std::vector<Cardinal> FFat;
  std::vector<Cardinal> FMiniFat;
  std::vector<Byte> FMiniStream;
  bool FMiniStreamLoaded = false;
  std::shared_ptr<TNode> FRoot;

  size_t SectorSize() const { return size_t(1) << FSectorShift; }
  HRESULT Parse();
  HRESULT ReadAt(UInt64 offset, Byte* dst, size_t count) const;
  HRESULT ReadChain(Cardinal start, UInt64 size, std::vector<Byte>& out) const;
  HRESULT ReadFat(const Byte* header);
  HRESULT ReadDirectory(Cardinal firstSector);
  HRESULT LoadMiniStream();
  HRESULT LoadAll(TNode& node);
  HRESULT WriteImage(const std::vector<Byte>& image);
};

}  // namespace plat::cfb
