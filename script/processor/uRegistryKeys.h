// The one object model scripts see for every registry: a key (one
// registry as one user sees it), its nodes (folders addressed by a "\"
// path) and the entries (named values) of a node.
//
// A key hands out one node object per path, a node one entry object per
// name, both in any letter case; they live as long as the key and the
// caller never frees them. Renaming a node or an entry files it again
// under its new path or name; a path asked for again after the object
// behind it was renamed gets a fresh object.
//
// Keys, nodes and entries are components: scripts get them lent, and a
// lent object must report its end.
//
// Back ends: the settings registries of the configuration (numbers 0 to
// 2), passed through to their key, node and entry interfaces; and the
// server's own registry (number 3), the platform's TRegistry, where reads
// of what is missing give the neutral value and create nothing, writes
// create the path, and it neither lists nor deletes nodes.
#pragma once
#include "RegistryX.h"

#include <map>
#include <memory>
#include <vector>

namespace plat {
class TRegistry;
class TStream;
}  // namespace plat

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using plat::TDateTime;

class TRegistryNode;
class TRegistryEntry;

// Values by upper-case name, with their objects owned beside.
template <class T>
class TRegistryCache {
 public:
  T* Find(const AnsiString& name) const;
  T* Add(const AnsiString& name, std::unique_ptr<T> object);
  // Files object again under name.
  void Refile(T* object, const AnsiString& name);
  void Free(T* object);
  void Clear();

 private:
  std::map<AnsiString, T*> FIndex;
  std::vector<std::unique_ptr<T>> FOwned;
};

class TRegistryKey : public plat::TComponent {
 public:
  TRegistryKey();
  ~TRegistryKey() override;

  TRegistryNode* OpenNode(const AnsiString& path);
  virtual AnsiString GetUserName() = 0;
  virtual void SetUserName(const AnsiString& value) = 0;
  // Lets the user choose a value; true with entryName = node path, "\" and
  // value name.
  virtual bool SelectEntry(qrv::IClientSession* session, const AnsiString& title, AnsiString& entryName,
                           Integer dataType) = 0;

 protected:
  virtual std::unique_ptr<TRegistryNode> CreateNode(const AnsiString& path) = 0;

 private:
  friend class TRegistryNode;
  TRegistryCache<TRegistryNode> FNodes;
};

class TRegistryNode : public plat::TComponent {
 public:
  explicit TRegistryNode(TRegistryKey* owner) : FOwner(owner) {}
  ~TRegistryNode() override;

  TRegistryKey* Owner() const { return FOwner; }
  TRegistryEntry* OpenEntry(const AnsiString& name);
  TRegistryNode* OpenNode(const AnsiString& name);
  void SetPath(const AnsiString& value);
  void SetName(const AnsiString& value);

  virtual AnsiString GetPath() = 0;
  virtual AnsiString GetName() = 0;
  virtual Integer GetOrderNo() = 0;
  virtual void SetOrderNo(Integer value) = 0;
  virtual Integer GetKey() = 0;
  virtual void Delete(bool forAllUsers) = 0;
  virtual AnsiString NodeNames() = 0;
  virtual AnsiString EntryNames() = 0;
  virtual bool Exists() = 0;
  virtual bool Statistics(AnsiString& creater, AnsiString& updater, TDateTime& createTime,
                          TDateTime& updateTime) = 0;

 protected:
  virtual void DoSetPath(const AnsiString& value) = 0;
  virtual void DoSetName(const AnsiString& value) = 0;
  virtual std::unique_ptr<TRegistryEntry> CreateEntry(const AnsiString& name) = 0;

 private:
  friend class TRegistryEntry;
  TRegistryKey* FOwner = nullptr;
  TRegistryCache<TRegistryEntry> FEntries;
};

class TRegistryEntry : public plat::TComponent {
 public:
  explicit TRegistryEntry(TRegistryNode* owner) : FOwner(owner) {}

  TRegistryNode* Owner() const { return FOwner; }
  void SetName(const AnsiString& value);

  virtual Integer GetAsInteger() = 0;
  virtual void SetAsInteger(Integer value) = 0;
  virtual double GetAsFloat() = 0;
  virtual void SetAsFloat(double value) = 0;
  virtual AnsiString GetAsString() = 0;
  virtual void SetAsString(const AnsiString& value) = 0;
  virtual bool GetAsBoolean() = 0;
  virtual void SetAsBoolean(bool value) = 0;
  // The kind of the stored value: the rdt codes of the settings registry
  // (0 when none or unknown).
  virtual Integer GetDataType() = 0;
  virtual void SetDataType(Integer value) = 0;
  virtual AnsiString GetName() = 0;
  virtual bool GetCompressed() = 0;
  virtual void SetCompressed(bool value) = 0;
  virtual Integer GetKey() = 0;
  virtual void LoadFromStream(plat::TStream* stream, bool compress) = 0;
  virtual void SaveToStream(plat::TStream* stream) = 0;
  virtual void Delete() = 0;
  virtual void Refresh() = 0;
  virtual bool Exists() = 0;
  virtual bool Statistics(AnsiString& creater, AnsiString& updater, TDateTime& createTime,
                          TDateTime& updateTime) = 0;
  virtual Integer GetInfoSize(bool real) { return 0; }

 protected:
  virtual void DoSetName(const AnsiString& value) = 0;

 private:
  TRegistryNode* FOwner = nullptr;
};

// ---- over the settings registries

class TCorvaneRegistryKey : public TRegistryKey {
 public:
  explicit TCorvaneRegistryKey(const plat::TComPtr<qrv::IRegistryKey>& key) : FKey(key) {}
  qrv::IRegistryKey* Key() const { return FKey.Get(); }
  AnsiString GetUserName() override;
  void SetUserName(const AnsiString& value) override;
  bool SelectEntry(qrv::IClientSession* session, const AnsiString& title, AnsiString& entryName,
                   Integer dataType) override;

 protected:
  std::unique_ptr<TRegistryNode> CreateNode(const AnsiString& path) override;

 private:
  plat::TComPtr<qrv::IRegistryKey> FKey;
};

// ---- over the server's own registry

class TWindowsRegistryKey : public TRegistryKey {
 public:
  explicit TWindowsRegistryKey(bool forCurrentUser);
  ~TWindowsRegistryKey() override;
  plat::TRegistry& Registry() const { return *FRegistry; }
  // The root key's name; "" for a root without one.
  AnsiString GetUserName() override;
  // One of the five root names (any letter case) moves the key there; any
  // other text changes nothing.
  void SetUserName(const AnsiString& value) override;
  bool SelectEntry(qrv::IClientSession*, const AnsiString&, AnsiString&, Integer) override { return false; }

 protected:
  std::unique_ptr<TRegistryNode> CreateNode(const AnsiString& path) override;

 private:
  std::unique_ptr<plat::TRegistry> FRegistry;
};

}  // namespace ablrunner
