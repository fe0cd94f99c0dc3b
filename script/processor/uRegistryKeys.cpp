/*
 * Reads and writes named values kept under node paths, over two back ends: a settings registry
 * reached through COM interfaces and the Windows registry. A key hands out nodes and a node hands
 * out entries; each is made on first request by CreateNode or CreateEntry and then owned by a
 * TRegistryCache, so callers only borrow the pointers. A rename goes to the back end first, and
 * the object is then refiled under the name it reports. The Windows classes hold just a path or a
 * name and share their key's single plat::TRegistry, which is opened and closed around each
 * operation on a value.
 */
#include "uRegistryKeys.h"

#include "CodePage.h"
#include "Collation.h"
#include "ComStream.h"
#include "Registry.h"
#include "Streams.h"
#include "SysUtils.h"

#include <algorithm>

namespace ablrunner {

namespace {

// The index is keyed by the upper-case name, so lookups ignore letter case. Every access to FIndex
// by name has to go through here, or the same name would be filed twice.
AnsiString CacheName(const AnsiString& name) { return plat::AnsiUpperCase(name); }

}  // namespace

// ---- the caches

template <class T>
T* TRegistryCache<T>::Find(const AnsiString& name) const {
  const auto it = FIndex.find(CacheName(name));
  return it == FIndex.end() ? nullptr : it->second;
}

template <class T>
T* TRegistryCache<T>::Add(const AnsiString& name, std::unique_ptr<T> object) {
  // Taken before the move, which leaves object empty.
  T* added = object.get();
  FOwned.push_back(std::move(object));
  // An object filed under this name earlier loses its place in the index but stays in FOwned, so
  // pointers to it remain valid until Clear or Free.
  FIndex[CacheName(name)] = added;
  return added;
}

template <class T>
void TRegistryCache<T>::Refile(T* object, const AnsiString& name) {
  // The scan goes by pointer because the old name is no longer known here: the back end has
  // already changed it. It also removes the object if it is filed under several names.
  for (auto it = FIndex.begin(); it != FIndex.end();)
    it = it->second == object ? FIndex.erase(it) : std::next(it);
  // An object filed under the new name before stays owned; it is simply
  // no longer the one handed out for that name.
  FIndex[CacheName(name)] = object;
}

template <class T>
void TRegistryCache<T>::Free(T* object) {
  // The index holds plain pointers, so they must go before the object does; otherwise Find could
  // hand out a destroyed one.
  for (auto it = FIndex.begin(); it != FIndex.end();)
    it = it->second == object ? FIndex.erase(it) : std::next(it);
  // An object this cache does not own is not deleted.
  const auto owned = std::find_if(FOwned.begin(), FOwned.end(), [object](const auto& p) { return p.get() == object; });
  if (owned != FOwned.end()) FOwned.erase(owned);
}

template <class T>
void TRegistryCache<T>::Clear() {
  FIndex.clear();
  FOwned.clear();
}

// ---- TRegistryKey, TRegistryNode, TRegistryEntry

TRegistryKey::TRegistryKey() = default;

// The derived key's own members are already destroyed when this runs, so the destructors of nodes
// and entries must not use the registry they refer to.
TRegistryKey::~TRegistryKey() { FNodes.Clear(); }

TRegistryNode* TRegistryKey::OpenNode(const AnsiString& path) {
  TRegistryNode* node = FNodes.Find(path);
  // The back end may report another path for a cached node than the one it was filed under. Such a
  // node is destroyed together with its entries, and a new one is made for the path asked for.
  if (node && !plat::AnsiSameText(node->GetPath(), path)) {
    FNodes.Free(node);
    node = nullptr;
  }
  if (node) return node;
  std::unique_ptr<TRegistryNode> made = CreateNode(path);
  // When the back end gives no node, nothing is cached, so the next call asks it again.
  return made ? FNodes.Add(path, std::move(made)) : nullptr;
}

TRegistryNode::~TRegistryNode() { FEntries.Clear(); }

TRegistryEntry* TRegistryNode::OpenEntry(const AnsiString& name) {
  TRegistryEntry* entry = FEntries.Find(name);
  // An entry that now reports another name is not returned, but unlike a node in OpenNode it is
  // not destroyed: Add only replaces it in the index and it lives as long as this node.
  if (entry && plat::AnsiSameText(entry->GetName(), name)) return entry;
  std::unique_ptr<TRegistryEntry> made = CreateEntry(name);
  return made ? FEntries.Add(name, std::move(made)) : nullptr;
}

// The child is looked up by its full path in the key's cache, so the key owns it, not this node:
// "B" opened from "A" is the key's node "A\B", the same object a direct OpenNode on the key
// returns.
TRegistryNode* TRegistryNode::OpenNode(const AnsiString& name) { return FOwner->OpenNode(GetPath() + "\\" + name); }

void TRegistryNode::SetPath(const AnsiString& value) {
  DoSetPath(value);
  // Filed under the path the node reports after the change, not under value, so that the check in
  // OpenNode finds the two equal.
  FOwner->FNodes.Refile(this, GetPath());
}

void TRegistryNode::SetName(const AnsiString& value) {
  DoSetName(value);
  // Nodes are indexed by full path, and a new name changes the last part of it.
  FOwner->FNodes.Refile(this, GetPath());
}

void TRegistryEntry::SetName(const AnsiString& value) {
  DoSetName(value);
  // GetName is asked again because a back end may refuse the rename: a Windows entry with no
  // stored value keeps its old name and must stay filed under it.
  FOwner->FEntries.Refile(this, GetName());
}

// ---- the settings registries

namespace {

// Forwards to the interface it holds a reference to and keeps no copy of the value, so each read
// asks the settings registry again. Flags cross the interface as integers: any nonzero one reads
// as true.
class TCorvaneRegistryEntry : public TRegistryEntry {
 public:
  TCorvaneRegistryEntry(TRegistryNode* owner, const plat::TComPtr<qrv::IRegistryEntry>& entry)
      : TRegistryEntry(owner), FEntry(entry) {}
  Integer GetAsInteger() override { return FEntry->Get_AsInteger(); }
  void SetAsInteger(Integer value) override { FEntry->Set_AsInteger(value); }
  double GetAsFloat() override { return FEntry->Get_AsFloat(); }
  void SetAsFloat(double value) override { FEntry->Set_AsFloat(value); }
  AnsiString GetAsString() override { return FEntry->Get_AsString(); }
  void SetAsString(const AnsiString& value) override { FEntry->Set_AsString(value); }
  bool GetAsBoolean() override { return FEntry->Get_AsBoolean() != 0; }
  void SetAsBoolean(bool value) override { FEntry->Set_AsBoolean(value ? plat::WordTrue : plat::WordFalse); }
  Integer GetDataType() override { return FEntry->Get_DataType(); }
  void SetDataType(Integer value) override { FEntry->Set_DataType(value); }
  AnsiString GetName() override { return FEntry->Get_Name(); }
  bool GetCompressed() override { return FEntry->Get_Compressed() != 0; }
  void SetCompressed(bool value) override { FEntry->Set_Compressed(value ? plat::WordTrue : plat::WordFalse); }
  Integer GetKey() override { return FEntry->Get_ID(); }
  void LoadFromStream(plat::TStream* stream, bool compress) override {
    if (!stream) return;
    // The whole stream is loaded, wherever the caller left its position.
    stream->SetPosition(0);
    // The interface takes an IStream, so the stream is wrapped for the length of the call; the
    // smart pointer releases the adapter on return.
    plat::TComPtr<plat::IStream> itf(plat::Construct<plat::TStreamAdapter>(stream));
    FEntry->LoadFromStream(itf.Get(), compress ? 1 : 0);
  }
  void SaveToStream(plat::TStream* stream) override {
    if (!stream) return;
    // Unlike loading, saving does not rewind: the data goes in at the stream's current position.
    plat::TComPtr<plat::IStream> itf(plat::Construct<plat::TStreamAdapter>(stream));
    FEntry->SaveToStream(itf.Get());
  }
  void Delete() override { FEntry->Delete(); }
  void Refresh() override { FEntry->Refresh(); }
  bool Exists() override { return FEntry->Exists() != 0; }
  bool Statistics(AnsiString& creater, AnsiString& updater, TDateTime& createTime, TDateTime& updateTime) override {
    return FEntry->Properties(creater, updater, createTime, updateTime) != 0;
  }
  Integer GetInfoSize(bool real) override { return FEntry->GetInfoSize(real ? plat::WordTrue : plat::WordFalse); }

 protected:
  void DoSetName(const AnsiString& value) override { FEntry->Set_Name(value); }

 private:
  plat::TComPtr<qrv::IRegistryEntry> FEntry;
};

// The node counterpart of the entry above: it forwards to its own interface pointer, and entries
// made from it hold separate references.
class TCorvaneRegistryNode : public TRegistryNode {
 public:
  TCorvaneRegistryNode(TRegistryKey* owner, const plat::TComPtr<qrv::IRegistryNode>& node)
      : TRegistryNode(owner), FNode(node) {}
  AnsiString GetPath() override { return FNode->Get_Path(); }
  AnsiString GetName() override { return FNode->Get_Name(); }
  Integer GetOrderNo() override { return FNode->Get_OrderNo(); }
  void SetOrderNo(Integer value) override { FNode->Set_OrderNo(value); }
  Integer GetKey() override { return FNode->Get_ID(); }
  void Delete(bool forAllUsers) override { FNode->Delete(forAllUsers ? plat::WordTrue : plat::WordFalse); }
  AnsiString NodeNames() override { return FNode->NodeNames(); }
  AnsiString EntryNames() override { return FNode->EntryNames(); }
  bool Exists() override { return FNode->Exists() != 0; }
  bool Statistics(AnsiString& creater, AnsiString& updater, TDateTime& createTime, TDateTime& updateTime) override {
    return FNode->Properties(creater, updater, createTime, updateTime) != 0;
  }

 protected:
  void DoSetPath(const AnsiString& value) override { FNode->Set_Path(value); }
  void DoSetName(const AnsiString& value) override { FNode->Set_Name(value); }
  std::unique_ptr<TRegistryEntry> CreateEntry(const AnsiString& name) override {
    plat::TComPtr<qrv::IRegistryEntry> entry = FNode->EntryByName(name);
    // With no interface the answer is null, which OpenEntry passes on to the caller without
    // caching it.
    return entry ? std::make_unique<TCorvaneRegistryEntry>(this, entry) : nullptr;
  }

 private:
  plat::TComPtr<qrv::IRegistryNode> FNode;
};

}  // namespace

// Without an FKey the whole object is inert: the name is empty, setting it does nothing, no entry
// can be selected and no node is made.
AnsiString TCorvaneRegistryKey::GetUserName() { return FKey ? FKey->Get_UserName() : AnsiString(); }

void TCorvaneRegistryKey::SetUserName(const AnsiString& value) {
  if (FKey) FKey->Set_UserName(value);
}

bool TCorvaneRegistryKey::SelectEntry(qrv::IClientSession* session, const AnsiString& title, AnsiString& entryName,
                                      Integer dataType) {
  // The selection is offered by the registry that owns the key, so both the key and its owner must
  // be there; otherwise the answer is false and entryName is left as it was.
  const plat::TComPtr<qrv::ICommonRegistry> registry = FKey ? FKey->Get_Owner() : nullptr;
  return registry && registry->SelectEntry(session, title, entryName, dataType) != 0;
}

std::unique_ptr<TRegistryNode> TCorvaneRegistryKey::CreateNode(const AnsiString& path) {
  const plat::TComPtr<qrv::IRegistryNode> node = FKey ? FKey->Get_Node(path) : nullptr;
  return node ? std::make_unique<TCorvaneRegistryNode>(this, node) : nullptr;
}

// ---- the server's own registry

namespace {

// Read both ways: GetUserName looks up the name of the current root, SetUserName the root for a
// name.
constexpr std::pair<plat::HKEY, const char*> RootNames[] = {{plat::HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                                                            {plat::HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                                                            {plat::HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                                                            {plat::HKEY_USERS, "HKEY_USERS"},
                                                            {plat::HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}};

// A double is stored as its raw bytes in a binary value, so it is written and read with this same
// size.
constexpr Integer FloatBytes = sizeof(double);

// TRegistry takes a path without a leading backslash as relative to the key currently open. The
// added one ties it to the root: "Software\App" becomes "\Software\App", and an empty path becomes
// the root itself.
AnsiString AbsolutePath(const AnsiString& path) { return !path.empty() && path[0] == '\\' ? path : "\\" + path; }

// Each operation opens the node's key, works on the value and closes it.
class TKeyOpen {
 public:
  TKeyOpen(plat::TRegistry& registry, const AnsiString& path, bool create) : FRegistry(registry) {
    // Only the create form may add a missing key; the read-only form leaves the registry as it was
    // and FOpen false.
    FOpen = create ? registry.OpenKey(AbsolutePath(path), true) : registry.OpenKeyReadOnly(AbsolutePath(path));
  }
  ~TKeyOpen() {
    // The TRegistry is shared by all nodes and entries of the key, so a key left open here would
    // remain its current one for the next operation.
    if (FOpen) FRegistry.CloseKey();
  }
  // False as well when the key could not be opened, so readers need this one test before they
  // touch a value.
  bool Has(const AnsiString& name) const { return FOpen && FRegistry.ValueExists(name); }

 private:
  plat::TRegistry& FRegistry;
  bool FOpen = false;
};

class TWindowsRegistryNode;

// Holds no value, only its name: each operation asks the owner for its path, so after the node's
// path changes the entry works under the new one. Reading a missing value gives 0, false or an
// empty string, while writing creates the key if needed.
class TWindowsRegistryEntry : public TRegistryEntry {
 public:
  TWindowsRegistryEntry(TRegistryNode* owner, plat::TRegistry& registry, const AnsiString& name)
      : TRegistryEntry(owner), FRegistry(registry), FName(name) {}
  Integer GetAsInteger() override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), false);
    return key.Has(FName) ? FRegistry.ReadInteger(FName) : 0;
  }
  void SetAsInteger(Integer value) override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), true);
    FRegistry.WriteInteger(FName, value);
  }
  double GetAsFloat() override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), false);
    // Stays 0 when the key or the value is missing.
    double value = 0;
    if (key.Has(FName)) FRegistry.ReadBinaryData(FName, &value, FloatBytes);
    return value;
  }
  void SetAsFloat(double value) override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), true);
    FRegistry.WriteBinaryData(FName, &value, FloatBytes);
  }
  AnsiString GetAsString() override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), false);
    return key.Has(FName) ? FRegistry.ReadString(FName) : AnsiString();
  }
  void SetAsString(const AnsiString& value) override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), true);
    FRegistry.WriteString(FName, value);
  }
  bool GetAsBoolean() override { return GetAsInteger() != 0; }
  // There is no separate boolean kind: the value is stored as the integer 1 or 0, and GetDataType
  // reports it as an integer.
  void SetAsBoolean(bool value) override { SetAsInteger(value ? 1 : 0); }
  Integer GetDataType() override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), false);
    if (!key.Has(FName)) return 0;
    // Expandable strings are reported as plain strings. A missing value and a kind not listed both
    // give 0.
    switch (FRegistry.GetDataType(FName)) {
      case plat::TRegDataType::rdString:
      case plat::TRegDataType::rdExpandString: return qrv::rdtString;
      case plat::TRegDataType::rdInteger: return qrv::rdtInteger;
      case plat::TRegDataType::rdBinary: return qrv::rdtBinary;
      default: return 0;
    }
  }
  // Ignored: the kind of a value follows from the setter that writes it.
  void SetDataType(Integer) override {}
  AnsiString GetName() override { return FName; }
  bool GetCompressed() override { return false; }
  void SetCompressed(bool) override {}
  Integer GetKey() override { return 0; }
  void LoadFromStream(plat::TStream*, bool) override {}
  void SaveToStream(plat::TStream*) override {}
  void Delete() override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), false);
    // Looked up through the read-only form first, because opening for writing would create a
    // missing key just to delete nothing from it.
    if (key.Has(FName)) {
      const TKeyOpen writable(FRegistry, Owner()->GetPath(), true);
      FRegistry.DeleteValue(FName);
    }
  }
  void Refresh() override {}
  bool Exists() override {
    const TKeyOpen key(FRegistry, Owner()->GetPath(), false);
    return key.Has(FName);
  }
  bool Statistics(AnsiString&, AnsiString&, TDateTime&, TDateTime&) override { return false; }

 protected:
  // Only a stored value is renamed, keeping its kind; otherwise the entry
  // keeps its name.
  void DoSetName(const AnsiString& value) override {
    if (!Exists()) return;
    if (plat::AnsiSameText(value, FName)) {  // value names are not told apart by letter case
      // Both names mean the same stored value, so the copy and delete below would remove the value
      // just written. Only the name held here changes.
      FName = value;
      return;
    }
    // The registry has no rename for values, so the value is written under the new name and the
    // old one is then deleted.
    const TKeyOpen key(FRegistry, Owner()->GetPath(), true);
    switch (FRegistry.GetDataType(FName)) {
      case plat::TRegDataType::rdString: FRegistry.WriteString(value, FRegistry.ReadString(FName)); break;
      // Written back as expandable; WriteString would turn it into a plain string whose variables
      // readers no longer expand.
      case plat::TRegDataType::rdExpandString: FRegistry.WriteExpandString(value, FRegistry.ReadString(FName)); break;
      case plat::TRegDataType::rdInteger: FRegistry.WriteInteger(value, FRegistry.ReadInteger(FName)); break;
      default: {
        // Whatever is neither a string nor an integer is carried over as raw bytes.
        const plat::RawByteString bytes = FRegistry.ReadBinary(FName);
        FRegistry.WriteBinaryData(value, bytes.data(), static_cast<Integer>(bytes.size()));
      }
    }
    // Deleted only after the copy is written: if reading or writing throws, the old value and
    // FName are both unchanged.
    FRegistry.DeleteValue(FName);
    FName = value;
  }

 private:
  plat::TRegistry& FRegistry;
  AnsiString FName;
};

// Only a path: making one does not touch the registry, so OpenNode returns a node for a path that
// is not there too, and Exists tells the difference.
class TWindowsRegistryNode : public TRegistryNode {
 public:
  TWindowsRegistryNode(TRegistryKey* owner, plat::TRegistry& registry, const AnsiString& path)
      : TRegistryNode(owner), FRegistry(registry), FPath(path) {}
  AnsiString GetPath() override { return FPath; }
  AnsiString GetName() override {
    const size_t slash = FPath.rfind('\\');
    // "Software\App" gives "App"; a path without a backslash is its own name.
    return slash == AnsiString::npos ? FPath : FPath.substr(slash + 1);
  }
  Integer GetOrderNo() override { return 0; }
  void SetOrderNo(Integer) override {}
  Integer GetKey() override { return 0; }
  void Delete(bool) override {}
  AnsiString NodeNames() override { return AnsiString(); }
  AnsiString EntryNames() override { return AnsiString(); }
  bool Exists() override { return FRegistry.KeyExists(AbsolutePath(FPath)); }
  bool Statistics(AnsiString&, AnsiString&, TDateTime&, TDateTime&) override { return false; }

 protected:
  // Points this object at another path and leaves the registry's keys as they are. Its entries
  // follow, since they ask for the path on each operation.
  void DoSetPath(const AnsiString& value) override { FPath = value; }
  void DoSetName(const AnsiString& value) override {
    const size_t slash = FPath.rfind('\\');
    // Keeps everything up to and including the last backslash: "A\B" renamed to "C" becomes "A\C".
    // A path of one part is replaced whole.
    FPath = slash == AnsiString::npos ? value : FPath.substr(0, slash + 1) + value;
  }
  std::unique_ptr<TRegistryEntry> CreateEntry(const AnsiString& name) override {
    // Made whether or not the value is stored, so a new value can be written through it.
    return std::make_unique<TWindowsRegistryEntry>(this, FRegistry, name);
  }

 private:
  plat::TRegistry& FRegistry;
  AnsiString FPath;
};

}  // namespace

// Nodes and entries keep a reference to this TRegistry, so it must stay the same object for as
// long as any of them is in use.
TWindowsRegistryKey::TWindowsRegistryKey(bool forCurrentUser) : FRegistry(std::make_unique<plat::TRegistry>()) {
  FRegistry->SetRootKey(forCurrentUser ? plat::HKEY_CURRENT_USER : plat::HKEY_LOCAL_MACHINE);
}

// Defined here because destroying the unique_ptr needs plat::TRegistry as a complete type.
TWindowsRegistryKey::~TWindowsRegistryKey() = default;

// Answers the name of the root key in use, not of a person; empty when the root is not in
// RootNames.
AnsiString TWindowsRegistryKey::GetUserName() {
  for (const auto& [root, name] : RootNames)
    if (root == FRegistry->RootKey()) return name;
  return AnsiString();
}

void TWindowsRegistryKey::SetUserName(const AnsiString& value) {
  for (const auto& [root, name] : RootNames)
    if (plat::AnsiSameText(value, name)) FRegistry->SetRootKey(root);
}

std::unique_ptr<TRegistryNode> TWindowsRegistryKey::CreateNode(const AnsiString& path) {
  return std::make_unique<TWindowsRegistryNode>(this, *FRegistry, path);
}

}  // namespace ablrunner
