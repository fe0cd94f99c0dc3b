// The objects a settings registry hands out: keys, nodes and entries.
//
// 1. They hold names, never rows: a node is a path under a key, an entry a
//    name in a node, and every operation asks the store again. So a node
//    object exists for any path and an entry object for any name; reads of
//    what is not stored give the neutral values, and the first write stores
//    the node path and the entry.
// 2. Nodes are shared by all users; entries belong to the key's user (the
//    store's user column, which a local registry keeps empty because each
//    of its keys has a database of its own).
// 3. A key keeps its registry module alive, so the store it uses lives as
//    long as the key.
#pragma once
#include "RegStore.h"

#include <memory>

namespace qrvreg {

using plat::TComPtr;
using plat::WordBool;
using qrv::ICommonRegistry;
using qrv::IRegistryEntry;
using qrv::IRegistryKey;
using qrv::IRegistryNode;

// Where the entries of a key live.
struct TRegKeyTarget {
  std::shared_ptr<TRegStore> Store;
  AnsiString ColumnUser;  // the UserName the key's entries carry
};

// What a registry module tells its keys.
class TRegTargets {
 public:
  virtual ~TRegTargets() = default;
  // Raises when the registry cannot reach its storage.
  virtual TRegKeyTarget KeyTarget(const AnsiString& keyName) = 0;
};

class TRegKey : public plat::TInterfaced<plat::TInterfacedObject, IRegistryKey> {
 public:
  TRegKey(ICommonRegistry* owner, TRegTargets* targets, const AnsiString& user);

  TRegStore& Store() const { return *FTarget.Store; }
  const AnsiString& ColumnUser() const { return FTarget.ColumnUser; }
  const AnsiString& User() const { return FUser; }

  TComPtr<IRegistryNode> Get_Node(const AnsiString& path) override;
  TComPtr<ICommonRegistry> Get_Owner() override { return FOwner; }
  AnsiString Get_UserName() override { return FUser; }
  void Set_UserName(const AnsiString& value) override;
  TComPtr<IRegistryNode> NodeByID(Integer id) override;
  AnsiString NodeNames() override;

 private:
  TComPtr<ICommonRegistry> FOwner;
  TRegTargets* FTargets = nullptr;  // the owner's
  AnsiString FUser;
  TRegKeyTarget FTarget;
};

class TRegNode : public plat::TInterfaced<plat::TInterfacedObject, IRegistryNode> {
 public:
  TRegNode(TRegKey* key, const AnsiString& path);

  TRegKey& Key() const { return *FKey; }
  const AnsiString& Path() const { return FPath; }

  Integer Get_ID() override;
  AnsiString Get_Path() override { return FPath; }
  void Set_Path(const AnsiString& value) override;
  AnsiString Get_Name() override;
  void Set_Name(const AnsiString& value) override;
  AnsiString Get_UserName() override { return FKey->User(); }
  TComPtr<IRegistryKey> Get_Owner() override { return TComPtr<IRegistryKey>(FKey.Get()); }
  TComPtr<IRegistryNode> Get_Parent() override;
  Integer Get_OrderNo() override;
  void Set_OrderNo(Integer value) override;
  void Delete(WordBool forAllUsers) override;
  WordBool Exists() override;
  void DeleteEntry(const AnsiString& name) override;
  WordBool EntryExists(const AnsiString& name) override;
  TComPtr<IRegistryEntry> EntryByID(Integer id) override;
  TComPtr<IRegistryEntry> EntryByName(const AnsiString& name) override;
  AnsiString NodeNames() override;
  AnsiString EntryNames() override;
  WordBool Properties(AnsiString& creator, AnsiString& updater, plat::TDateTime& createTime,
                      plat::TDateTime& updateTime) override;

 private:
  bool Stored(TRegNodeRow& row);

  TComPtr<TRegKey> FKey;
  AnsiString FPath;  // parts joined by single "\"
};

class TRegEntry : public plat::TInterfaced<plat::TInterfacedObject, IRegistryEntry> {
 public:
  TRegEntry(TRegNode* node, const AnsiString& name);

  Integer Get_ID() override;
  TComPtr<IRegistryNode> Get_Parent() override { return TComPtr<IRegistryNode>(FNode.Get()); }
  AnsiString Get_Name() override { return FName; }
  void Set_Name(const AnsiString& value) override;
  Integer Get_DataType() override;
  void Set_DataType(Integer value) override;
  Integer Get_AsInteger() override;
  void Set_AsInteger(Integer value) override;
  double Get_AsFloat() override;
  void Set_AsFloat(double value) override;
  AnsiString Get_AsString() override;
  void Set_AsString(const AnsiString& value) override;
  WordBool Get_AsBoolean() override;
  void Set_AsBoolean(WordBool value) override;
  WordBool Get_Compressed() override;
  void Set_Compressed(WordBool value) override;
  void Delete() override;
  WordBool Exists() override;
  void SaveToStream(plat::IStream* stream) override;
  void LoadFromStream(plat::IStream* stream, Integer flags) override;
  Integer GetInfoSize(WordBool real) override;
  WordBool Properties(AnsiString& creator, AnsiString& updater, plat::TDateTime& createTime,
                      plat::TDateTime& updateTime) override;
  void Refresh() override {}

 private:
  bool Stored(TRegEntryRow& row);
  // The stored data type and value (unpacked); 0 and empty when not stored.
  Integer Value(AnsiString& value);
  // A typed write: kind and the value's bytes in that kind.
  void WriteTyped(Integer kind, const AnsiString& bytes);
  void Write(const TEntryChange& change);
  TRegStore& Store() const { return FNode->Key().Store(); }

  TComPtr<TRegNode> FNode;
  AnsiString FName;
};

// ---- what every registry module answers as ICommonRegistry

TComPtr<IRegistryKey> NewRegistryKey(ICommonRegistry* owner, TRegTargets* targets, const AnsiString& userName);
// Whether the shared key stores "node path\entry name" (of dataType's
// kind unless dataType is 0).
bool CheckRegistryEntry(TRegTargets* targets, const AnsiString& entryName, Integer dataType);
// What is left of a stream from its position, refused past the largest
// value the registry keeps.
AnsiString ReadRegStreamRest(plat::IStream* stream);
// A node or entry of the shared key by identifier.
bool RegistryObjectInfo(TRegTargets* targets, Integer id, qrv::TRegistryObjectInfo& info);

}  // namespace qrvreg
