/*
 * Implements the structured storage interfaces over a tree of nodes held in memory by a TDocFile.
 * StgCreateDocfile and StgOpenStorage obtain the document and hand out its root storage, from
 * which substorages and streams are opened; each handle shares ownership of the document and
 * counts itself in its node. Changes go into the nodes and mark the document dirty. They are
 * flushed by Commit on a writable storage or when the root storage object is destroyed, while
 * streams do not flush by themselves. Callers should therefore finish their writes before they
 * release the root.
 */
#include "Storage.h"
#include "CodePage.h"
#include "CompoundFile.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

using cfb::TDocFile;
using cfb::TNode;

namespace {

// Also fits a Cardinal, so CopyTo can narrow its byte count without loss.
constexpr UInt64 MaxStreamSize = 0x7FFFFFFF;

// The low two bits hold the access: 0 reads, 1 writes, 2 does both. The value 3 would pass as
// writable here, so callers refuse it themselves.
bool WriteAccess(DWORD mode) { return (mode & 3) != 0; }

// Replacing single bytes is correct in UTF-8, where a backslash byte never occurs inside a longer
// character. Data\a.doc becomes Data/a.doc.
std::string SysPath(const WideChar* name) {
  std::string path = UnicodeToUtf8(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Checks the name of an element and the mode it is opened with.
HRESULT CheckElement(const WideChar* name, DWORD mode, void* out) {
  if (!out || !name) return STG_E_INVALIDPOINTER;
  if (!cfb::ValidElementName(name)) return STG_E_INVALIDNAME;
  // Elements inside a document can be opened only for exclusive use, which is what the OpenCount
  // checks below rely on.
  if ((mode & 0x70) != STGM_SHARE_EXCLUSIVE || (mode & 3) == 3) return STG_E_INVALIDFLAG;
  return S_OK;
}

// Looks through the whole subtree, because a stream can still be open after the handle of the
// storage around it was released.
bool AnyOpen(const TNode& node) {
  if (node.OpenCount > 0) return true;
  return std::any_of(node.Children.begin(), node.Children.end(), [](const auto& c) { return AnyOpen(*c); });
}

// Turns the plain pointer from a lookup into the shared one its parent holds, so that a handle can
// co-own the node. Gives nullptr if child is not directly under storage; the callers pass a node
// they have just found or added there.
std::shared_ptr<TNode> ChildPtr(TNode& storage, const TNode* child) {
  for (auto& c : storage.Children)
    if (c.get() == child) return c;
  return nullptr;
}

void FillStat(const TNode& node, DWORD mode, DWORD flag, STATSTG& st) {
  st = STATSTG();
  if (!(flag & STATFLAG_NONAME)) st.pwcsName = node.Name;
  st.type = node.IsStorage() ? STGTY_STORAGE : STGTY_STREAM;
  // Once the data is loaded, writes change Data, so its length is the current size; before that,
  // Size answers without loading. Storages report 0.
  st.cbSize = node.Type == cfb::etStream ? (node.Loaded ? node.Data.size() : node.Size) : 0;
  st.mtime = node.MTime;
  st.ctime = node.CTime;
  st.grfMode = mode;
  st.clsid = GUIDFromBytes(node.Clsid.data());
  st.grfStateBits = node.StateBits;
}

// An opened element keeps its file and its node, and marks the node open.
class TElementHandle {
 public:
  // The node must not be null, as it is counted at once. The count goes up here and down in the
  // destructor, which is why copying is forbidden: a copy would lower it without having raised it.
  TElementHandle(std::shared_ptr<TDocFile> doc, std::shared_ptr<TNode> node, DWORD mode)
      : FDoc(std::move(doc)), FNode(std::move(node)), FMode(mode) {
    ++FNode->OpenCount;
  }
  ~TElementHandle() { --FNode->OpenCount; }
  TElementHandle(const TElementHandle&) = delete;
  TElementHandle& operator=(const TElementHandle&) = delete;

 protected:
  std::shared_ptr<TDocFile> FDoc;
  std::shared_ptr<TNode> FNode;
  DWORD FMode = 0;
};

// The bytes belong to the node, while the position belongs to this object. The position may lie
// past the end: Read then gives nothing, and Write first extends the data.
class TDocStream : public TInterfaced<TInterfacedObject, IStream>, private TElementHandle {
 public:
  using TElementHandle::TElementHandle;

  // Reaching the end is no error. With 100 bytes, position 90 and cb 20, it copies 10 and answers
  // S_OK; the next call answers S_OK with 0 bytes. Callers must look at pcbRead to notice the end.
  HRESULT Read(void* pv, Cardinal cb, Cardinal* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    HRESULT hr = FDoc->LoadData(*FNode);
    if (FAILED(hr)) return hr;
    const auto& data = FNode->Data;
    Cardinal n = FPos < data.size() ? static_cast<Cardinal>(std::min<UInt64>(cb, data.size() - FPos)) : 0;
    if (n) std::memcpy(pv, data.data() + FPos, n);
    FPos += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  HRESULT Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!WriteAccess(FMode)) return STG_E_ACCESSDENIED;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // The old content has to be in memory first, since a write may replace only part of it.
    HRESULT hr = FDoc->LoadData(*FNode);
    if (FAILED(hr)) return hr;
    // Tested before anything is resized, so a refused write leaves data and position as they were.
    if (FPos + cb > MaxStreamSize) return STG_E_MEDIUMFULL;
    auto& data = FNode->Data;
    // Grows only when the write passes the end: 10 bytes, position 8 and cb 5 give 13, with bytes
    // 8 and 9 overwritten.
    if (data.size() < FPos + cb) data.resize(static_cast<size_t>(FPos + cb));
    if (cb) std::memcpy(data.data() + FPos, pv, cb);
    FPos += cb;
    FDoc->MarkDirty();
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  // Moving past the end is allowed and does not change the size; a result below 0 is refused and
  // the position stays. With 100 bytes, STREAM_SEEK_END and -20 lead to 80.
  HRESULT Seek(Int64 move, DWORD origin, UInt64* newPos) override {
    Int64 base = 0;
    if (origin == STREAM_SEEK_CUR)
      base = static_cast<Int64>(FPos);
    else if (origin == STREAM_SEEK_END)
      base = static_cast<Int64>(Size());
    else if (origin != STREAM_SEEK_SET)
      return STG_E_INVALIDFUNCTION;
    if (base + move < 0) return STG_E_INVALIDFUNCTION;
    FPos = static_cast<UInt64>(base + move);
    if (newPos) *newPos = FPos;
    return S_OK;
  }

  // Cuts or extends the data but leaves the position alone, even if it now lies past the end.
  HRESULT SetSize(UInt64 size) override {
    if (!WriteAccess(FMode)) return STG_E_ACCESSDENIED;
    if (size > MaxStreamSize) return STG_E_MEDIUMFULL;
    HRESULT hr = FDoc->LoadData(*FNode);
    if (FAILED(hr)) return hr;
    FNode->Data.resize(static_cast<size_t>(size));
    FDoc->MarkDirty();
    return S_OK;
  }

  HRESULT CopyTo(IStream* stm, UInt64 cb, UInt64* pcbRead, UInt64* pcbWritten) override {
    if (!stm) return STG_E_INVALIDPOINTER;
    HRESULT hr = FDoc->LoadData(*FNode);
    if (FAILED(hr)) return hr;
    UInt64 avail = FPos < FNode->Data.size() ? FNode->Data.size() - FPos : 0;
    // Copies no more than is left after the position, so a huge cb simply means the rest of the
    // stream.
    auto n = static_cast<Cardinal>(std::min<UInt64>({cb, avail, MaxStreamSize}));
    Cardinal written = 0;
    hr = stm->Write(FNode->Data.data() + FPos, n, &written);
    FPos += n;
    if (pcbRead) *pcbRead = n;
    if (pcbWritten) *pcbWritten = written;
    return hr;
  }

  // Writes are already in the node, so a stream has nothing of its own to commit; a storage's
  // Commit brings them to the file. Revert does not undo them.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(UInt64, UInt64, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(UInt64, UInt64, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* st, DWORD flag) override {
    if (!st) return STG_E_INVALIDPOINTER;
    FillStat(*FNode, FMode, flag, *st);
    return S_OK;
  }

  HRESULT Clone(IStream** stm) override { return E_NOTIMPL; }

 private:
  UInt64 Size() const { return FNode->Loaded ? FNode->Data.size() : FNode->Size; }
  UInt64 FPos = 0;
};

// Walks over a copy of the entries made by EnumElements, so elements added or removed later do not
// disturb it and do not show up.
class TStatEnum : public TInterfaced<TInterfacedObject, IEnumSTATSTG> {
 public:
  explicit TStatEnum(std::vector<STATSTG> items) : FItems(std::move(items)) {}

  HRESULT Next(Cardinal celt, STATSTG* rgelt, Cardinal* fetched) override {
    if (!rgelt) return STG_E_INVALIDPOINTER;
    Cardinal n = 0;
    for (; n < celt && FIndex < FItems.size(); ++n) rgelt[n] = FItems[FIndex++];
    if (fetched) *fetched = n;
    // S_FALSE means fewer than asked for, not nothing: with 3 entries and celt 2, the first call
    // gives 2 and S_OK, the second 1 and S_FALSE.
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(Cardinal celt) override {
    // FIndex never passes the number of items, so this difference cannot wrap below 0.
    size_t left = FItems.size() - FIndex;
    FIndex += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    FIndex = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    auto* copy = Construct<TStatEnum>(FItems);
    // The copy goes on from the same place but moves independently afterwards.
    copy->FIndex = FIndex;
    *out = copy;
    copy->_AddRef();
    return S_OK;
  }

 private:
  std::vector<STATSTG> FItems;
  size_t FIndex = 0;
};

template <class Obj, class I>
HRESULT HandOut(Obj* obj, I** out) {
  *out = obj;
  // This reference belongs to the caller, who gives it back with Release.
  obj->_AddRef();
  return S_OK;
}

class TDocStorage : public TInterfaced<TInterfacedObject, IStorage>, private TElementHandle {
 public:
  TDocStorage(std::shared_ptr<TDocFile> doc, std::shared_ptr<TNode> node, DWORD mode, bool root)
      : TElementHandle(std::move(doc), std::move(node), mode), FRoot(root) {}
  ~TDocStorage() override {
    // Only the root writes on destruction; a substorage leaves its changes to it. A destructor
    // cannot report a failed Flush, so a caller that needs the result calls Commit first.
    if (FRoot && FDoc->Dirty()) FDoc->Flush();
  }

  HRESULT CreateStream(const WideChar* name, DWORD mode, DWORD, DWORD, IStream** out) override {
    TNode* node = nullptr;
    HRESULT hr = CreateElement(name, mode, cfb::etStream, out, node);
    if (FAILED(hr)) return hr;
    return HandOut(Construct<TDocStream>(FDoc, ChildPtr(*FNode, node), mode), out);
  }

  HRESULT OpenStream(const WideChar* name, void*, DWORD mode, DWORD, IStream** out) override {
    TNode* node = nullptr;
    HRESULT hr = OpenElement(name, mode, out, node);
    if (FAILED(hr)) return hr;
    // An element of the other kind is reported as missing, not as a wrong type.
    if (node->Type != cfb::etStream) return STG_E_FILENOTFOUND;
    // Loaded already at this point, so damaged or unreadable data shows up on opening and no
    // handle is given out.
    if (FAILED(hr = FDoc->LoadData(*node))) return hr;
    return HandOut(Construct<TDocStream>(FDoc, ChildPtr(*FNode, node), mode), out);
  }

  HRESULT CreateStorage(const WideChar* name, DWORD mode, DWORD, DWORD, IStorage** out) override {
    TNode* node = nullptr;
    HRESULT hr = CreateElement(name, mode, cfb::etStorage, out, node);
    if (FAILED(hr)) return hr;
    return HandOut(Construct<TDocStorage>(FDoc, ChildPtr(*FNode, node), mode, false), out);
  }

  HRESULT OpenStorage(const WideChar* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** out) override {
    TNode* node = nullptr;
    HRESULT hr = OpenElement(name, mode, out, node);
    if (FAILED(hr)) return hr;
    if (node->Type != cfb::etStorage) return STG_E_FILENOTFOUND;
    return HandOut(Construct<TDocStorage>(FDoc, ChildPtr(*FNode, node), mode, false), out);
  }

  HRESULT CopyTo(DWORD, const TGUID*, SNB, IStorage*) override { return STG_E_UNIMPLEMENTEDFUNCTION; }
  HRESULT MoveElementTo(const WideChar*, IStorage*, const WideChar*, DWORD) override {
    return STG_E_UNIMPLEMENTEDFUNCTION;
  }

  // Flushes the whole document, not just this storage's subtree, and does so from a substorage as
  // well.
  HRESULT Commit(DWORD) override {
    if (!WriteAccess(FMode) || !FDoc->Dirty()) return S_OK;
    return FDoc->Flush();
  }
  HRESULT Revert() override { return S_OK; }

  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::vector<STATSTG> items(FNode->Children.size());
    for (size_t i = 0; i < items.size(); ++i) FillStat(*FNode->Children[i], 0, STATFLAG_DEFAULT, items[i]);
    return HandOut(Construct<TStatEnum>(std::move(items)), out);
  }

  HRESULT DestroyElement(const WideChar* name) override {
    TNode* node = nullptr;
    HRESULT hr = FindForChange(name, node);
    if (FAILED(hr)) return hr;
    cfb::RemoveChild(*FNode, node);
    FDoc->MarkDirty();
    return S_OK;
  }

  HRESULT RenameElement(const WideChar* oldName, const WideChar* newName) override {
    TNode* node = nullptr;
    HRESULT hr = FindForChange(oldName, node);
    if (FAILED(hr)) return hr;
    if (!newName) return STG_E_INVALIDPOINTER;
    if (!cfb::ValidElementName(newName)) return STG_E_INVALIDNAME;
    TNode* other = cfb::FindChild(*FNode, newName);
    // Finding the element itself under the new name is no clash; only a different one blocks the
    // rename.
    if (other && other != node) return STG_E_ACCESSDENIED;
    cfb::RenameChild(*FNode, *node, newName);
    FDoc->MarkDirty();
    return S_OK;
  }

  // A null name means this storage itself. Times are kept for storages only: for a stream the call
  // succeeds and changes nothing. The access time is not stored.
  HRESULT SetElementTimes(const WideChar* name, const UInt64* ctime, const UInt64*, const UInt64* mtime) override {
    if (!WriteAccess(FMode)) return STG_E_ACCESSDENIED;
    TNode* node = name ? cfb::FindChild(*FNode, name) : FNode.get();
    if (!node) return STG_E_FILENOTFOUND;
    if (node->IsStorage()) {
      if (ctime) node->CTime = *ctime;
      if (mtime) node->MTime = *mtime;
      FDoc->MarkDirty();
    }
    return S_OK;
  }

  HRESULT SetClass(const TGUID& clsid) override {
    if (!WriteAccess(FMode)) return STG_E_ACCESSDENIED;
    GUIDToBytes(clsid, FNode->Clsid.data());
    FDoc->MarkDirty();
    return S_OK;
  }

  HRESULT SetStateBits(DWORD bits, DWORD mask) override {
    if (!WriteAccess(FMode)) return STG_E_ACCESSDENIED;
    // Only bits set in mask change. In binary, old 1100 with bits 0011 and mask 0110 gives 1010.
    FNode->StateBits = (bits & mask) | (FNode->StateBits & ~mask);
    FDoc->MarkDirty();
    return S_OK;
  }

  HRESULT Stat(STATSTG* st, DWORD flag) override {
    if (!st) return STG_E_INVALIDPOINTER;
    FillStat(*FNode, FMode, flag, *st);
    return S_OK;
  }

 private:
  // Leaves in node a plain pointer that the tree owns; the caller builds the handle from it. A
  // child cannot be opened for writing through a read-only storage, and one that already has a
  // handle is refused.
  template <class I>
  HRESULT OpenElement(const WideChar* name, DWORD mode, I** out, TNode*& node) {
    HRESULT hr = CheckElement(name, mode, out);
    if (FAILED(hr)) return hr;
    *out = nullptr;
    if (WriteAccess(mode) && !WriteAccess(FMode)) return STG_E_ACCESSDENIED;
    node = cfb::FindChild(*FNode, name);
    if (!node) return STG_E_FILENOTFOUND;
    if (node->OpenCount > 0) return STG_E_ACCESSDENIED;
    return S_OK;
  }

  // Adds a new node and makes the document dirty at once. An existing element of either kind is
  // replaced only with STGM_CREATE.
  template <class I>
  HRESULT CreateElement(const WideChar* name, DWORD mode, Byte type, I** out, TNode*& node) {
    HRESULT hr = CheckElement(name, mode, out);
    if (FAILED(hr)) return hr;
    *out = nullptr;
    if (!WriteAccess(FMode) || !WriteAccess(mode)) return STG_E_ACCESSDENIED;
    if (TNode* old = cfb::FindChild(*FNode, name)) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      // Checked before the removal, which takes the whole old subtree out of the document while
      // handles could still be using it.
      if (AnyOpen(*old)) return STG_E_ACCESSDENIED;
      cfb::RemoveChild(*FNode, old);
    }
    node = &cfb::AddChild(*FNode, name, type);
    FDoc->MarkDirty();
    return S_OK;
  }

  // Common checks for destroying and renaming. Stricter than OpenElement: an open handle anywhere
  // below the element refuses the change too.
  HRESULT FindForChange(const WideChar* name, TNode*& node) {
    if (!name) return STG_E_INVALIDPOINTER;
    if (!WriteAccess(FMode)) return STG_E_ACCESSDENIED;
    node = cfb::FindChild(*FNode, name);
    if (!node) return STG_E_FILENOTFOUND;
    if (AnyOpen(*node)) return STG_E_ACCESSDENIED;
    return S_OK;
  }

  bool FRoot = false;
};

// The root node is part of the document object, so its shared pointer uses the document's
// reference count instead of owning the node separately.
HRESULT HandOutRoot(std::shared_ptr<TDocFile> doc, DWORD mode, IStorage** out) {
  auto root = std::shared_ptr<TNode>(doc, &doc->Root());  // the node lives as long as its file
  return HandOut(Construct<TDocStorage>(doc, std::move(root), mode, true), out);
}

}  // namespace

HRESULT StgCreateDocfile(const WideChar* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
  if (!WriteAccess(grfMode) || (grfMode & 3) == 3) return STG_E_INVALIDFLAG;
  std::shared_ptr<TDocFile> doc;
  HRESULT hr = TDocFile::Create(SysPath(pwcsName), (grfMode & STGM_CREATE) != 0, doc);
  if (FAILED(hr)) return hr;
  return HandOutRoot(std::move(doc), grfMode, ppstgOpen);
}

HRESULT StgOpenStorage(const WideChar* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
  if ((grfMode & 3) == 3) return STG_E_INVALIDFLAG;
  DWORD share = grfMode & 0x70;
  bool writable = WriteAccess(grfMode);
  // A writer gets exclusive use whatever sharing it asked for. A reader gets it only with
  // STGM_SHARE_EXCLUSIVE or STGM_SHARE_DENY_READ, so several readers with STGM_SHARE_DENY_WRITE do
  // not ask for it.
  bool exclusive = writable || share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ;
  std::shared_ptr<TDocFile> doc;
  HRESULT hr = TDocFile::Open(SysPath(pwcsName), writable, exclusive, doc);
  if (FAILED(hr)) return hr;
  return HandOutRoot(std::move(doc), grfMode, ppstgOpen);
}

// S_FALSE is a success code, so callers must compare with S_OK rather than use FAILED. A file
// shorter than 8 bytes gives S_FALSE, and one that cannot be opened for whatever reason gives
// STG_E_FILENOTFOUND.
HRESULT StgIsStorageFile(const WideChar* pwcsName) {
  if (!pwcsName) return STG_E_INVALIDNAME;
  int fd = ::open(SysPath(pwcsName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return STG_E_FILENOTFOUND;
  Byte sig[8] = {};
  ssize_t n = ::read(fd, sig, sizeof sig);
  ::close(fd);
  static const Byte expected[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return n == 8 && std::memcmp(sig, expected, 8) == 0 ? S_OK : S_FALSE;
}

}  // namespace plat
