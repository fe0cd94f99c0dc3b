// A settings registry for tests, in memory: one registry of a given kind
// (configuration, system or local), keys by user name, nodes by path and
// typed entries. Nodes and entries are made for any path or name without
// looking them up; the first typed write stores an entry, as the real
// registries do. Tests may store raw bytes to play a damaged entry.
#pragma once
#include "ComStream.h"
#include "RegistryX.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace qrvtest {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::TGUID;
using plat::WordBool;

class TFakeRegistry;

namespace fake_registry {

// Type is 0 until a typed write, LoadFromStream or Set_DataType gives the entry one; Get_DataType
// also answers 0 when nothing is stored, so 0 alone does not tell the two cases apart.
struct TValue {
  Integer Type = 0;
  std::string Data;  // text of typed values, the bytes of a stream
};
// user -> path -> entry name -> value
using TStore = std::map<AnsiString, std::map<AnsiString, std::map<AnsiString, TValue>>>;

class TKey;

// An entry keeps the user, path and name it was made with and looks its value up again on each
// call. Two objects for the same entry therefore see each other's writes and deletions at once.
class TEntry : public plat::TInterfaced<plat::TInterfacedObject, qrv::IRegistryEntry> {
 public:
  TEntry(TStore* store, TComPtr<qrv::IRegistryNode> node, AnsiString user, AnsiString path, AnsiString name)
      : FStore(store), FNode(std::move(node)), FUser(std::move(user)), FPath(std::move(path)), FName(std::move(name)) {}

  Integer Get_ID() override { return 0; }
  TComPtr<qrv::IRegistryNode> Get_Parent() override { return FNode; }
  AnsiString Get_Name() override { return FName; }
  void Set_Name(const AnsiString&) override {}
  Integer Get_DataType() override { return Stored() ? Stored()->Type : 0; }
  // Creates the entry with empty data if it was not stored yet, so Exists is true afterwards.
  void Set_DataType(Integer value) override { Store().Type = value; }
  // Typed values are kept as text and converted on reading: a stored "2.75" gives 2, text without
  // leading digits gives 0. The bytes of a stream are not parsed and count as 0.
  Integer Get_AsInteger() override {
    const TValue* v = Stored();
    return v && v->Type != qrv::rdtStream ? static_cast<Integer>(std::strtol(v->Data.c_str(), nullptr, 10)) : 0;
  }
  void Set_AsInteger(Integer value) override { Put(qrv::rdtInteger, std::to_string(value)); }
  double Get_AsFloat() override {
    const TValue* v = Stored();
    return v && v->Type != qrv::rdtStream ? std::strtod(v->Data.c_str(), nullptr) : 0.0;
  }
  void Set_AsFloat(double value) override {
    char text[64];
    // Seventeen significant digits bring any double back unchanged through strtod: 0.1 is stored
    // as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    Put(qrv::rdtFloat, text);
  }
  // The type is not looked at here, so a stream entry gives its raw bytes.
  AnsiString Get_AsString() override {
    const TValue* v = Stored();
    return v ? AnsiString(v->Data) : AnsiString();
  }
  void Set_AsString(const AnsiString& value) override { Put(qrv::rdtString, value); }
  // Works on text entries too, through the integer: "2" is true, "yes" is false.
  WordBool Get_AsBoolean() override { return Get_AsInteger() != 0 ? -1 : 0; }
  void Set_AsBoolean(WordBool value) override { Put(qrv::rdtBoolean, value ? "1" : "0"); }
  WordBool Get_Compressed() override { return 0; }
  void Set_Compressed(WordBool) override {}
  // Only the entry goes; its path stays in the store, so the node still exists with no entries in
  // it.
  void Delete() override { (*FStore)[FUser][FPath].erase(FName); }
  WordBool Exists() override { return Stored() ? -1 : 0; }
  void SaveToStream(plat::IStream* stream) override {
    const TValue* v = Stored();
    if (v && !v->Data.empty()) stream->Write(v->Data.data(), static_cast<plat::Cardinal>(v->Data.size()), nullptr);
  }
  // Reads from the stream's current position to its end, in chunks. The bytes replace the old data
  // whole, and only an entry without a type becomes a stream: one given a type beforehand keeps
  // it.
  void LoadFromStream(plat::IStream* stream, Integer) override {
    std::string bytes;
    char chunk[4096];
    plat::Cardinal got = 0;
    while (plat::SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) bytes.append(chunk, got);
    TValue& v = Store();
    if (v.Type == 0) v.Type = qrv::rdtStream;
    v.Data = std::move(bytes);
  }
  Integer GetInfoSize(WordBool) override { return Stored() ? static_cast<Integer>(Stored()->Data.size()) : 0; }
  WordBool Properties(AnsiString&, AnsiString&, plat::TDateTime&, plat::TDateTime&) override { return 0; }
  void Refresh() override {}

 private:
  // Looks the value up level by level with find, because operator[] would create the entry and
  // make Exists true merely by asking. Null means not stored.
  const TValue* Stored() const {
    auto u = FStore->find(FUser);
    if (u == FStore->end()) return nullptr;
    auto p = u->second.find(FPath);
    if (p == u->second.end()) return nullptr;
    auto e = p->second.find(FName);
    return e == p->second.end() ? nullptr : &e->second;
  }
  // The writing counterpart of Stored: creates the user, the path and the entry where they are
  // missing.
  TValue& Store() { return (*FStore)[FUser][FPath][FName]; }
  // The last typed write decides both type and text, so an integer written over a string turns the
  // entry into an integer.
  void Put(Integer type, std::string data) {
    TValue& v = Store();
    v.Type = type;
    v.Data = std::move(data);
  }

  // Points into the registry that owns the store. FNode holds the node, the node its key and the
  // key the registry, so the store outlives an entry kept on its own.
  TStore* FStore = nullptr;
  TComPtr<qrv::IRegistryNode> FNode;
  AnsiString FUser, FPath, FName;
};

// A node is a user and a path, nothing more; making one stores nothing. Paths are flat keys of the
// store, with the backslash as separator.
class TNode : public plat::TInterfaced<plat::TInterfacedObject, qrv::IRegistryNode> {
 public:
  TNode(TStore* store, TComPtr<qrv::IRegistryKey> key, AnsiString user, AnsiString path)
      : FStore(store), FKey(std::move(key)), FUser(std::move(user)), FPath(std::move(path)) {}

  Integer Get_ID() override { return 0; }
  AnsiString Get_Path() override { return FPath; }
  // Points this object at another path; stored entries are not moved, and entry objects made
  // before keep the old path.
  void Set_Path(const AnsiString& value) override { FPath = value; }
  // The part after the last backslash: "A\B\C" gives "C", and a path without one is its own name.
  AnsiString Get_Name() override {
    const size_t slash = FPath.rfind('\\');
    return slash == AnsiString::npos ? FPath : FPath.substr(slash + 1);
  }
  void Set_Name(const AnsiString&) override {}
  AnsiString Get_UserName() override { return FUser; }
  TComPtr<qrv::IRegistryKey> Get_Owner() override { return FKey; }
  TComPtr<qrv::IRegistryNode> Get_Parent() override { return nullptr; }
  Integer Get_OrderNo() override { return 0; }
  void Set_OrderNo(Integer) override {}
  void Delete(WordBool) override { (*FStore)[FUser].erase(FPath); }
  // True once something was stored under exactly this path.
  WordBool Exists() override { return (*FStore)[FUser].count(FPath) ? -1 : 0; }
  void DeleteEntry(const AnsiString& name) override { (*FStore)[FUser][FPath].erase(name); }
  // The path is looked up with find so that asking for an entry does not bring its node into
  // being.
  WordBool EntryExists(const AnsiString& name) override {
    auto& user = (*FStore)[FUser];
    auto p = user.find(FPath);
    return p != user.end() && p->second.count(name) ? -1 : 0;
  }
  TComPtr<qrv::IRegistryEntry> EntryByID(Integer) override { return nullptr; }
  TComPtr<qrv::IRegistryEntry> EntryByName(const AnsiString& name) override {
    return TComPtr<qrv::IRegistryEntry>(plat::Construct<TEntry>(FStore, TComPtr<qrv::IRegistryNode>(this), FUser, FPath, name));
  }
  // Lists the direct children of this path, one per line. With "A", "A\B" and "A\B\C" stored, node
  // "A" has the prefix "A\" and gives only "B": "A" is not longer than the prefix, and "A\B\C" has
  // another backslash after it.
  AnsiString NodeNames() override {
    AnsiString text;
    // The root has no prefix, so the paths without a backslash are its children.
    const AnsiString prefix = FPath.empty() ? AnsiString() : FPath + "\\";
    for (auto& [path, entries] : (*FStore)[FUser])
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
          path.find('\\', prefix.size()) == AnsiString::npos)
        text += path.substr(prefix.size()) + "\r\n";
    return text;
  }
  AnsiString EntryNames() override {
    AnsiString text;
    for (auto& [name, value] : (*FStore)[FUser][FPath]) text += name + "\r\n";
    return text;
  }
  WordBool Properties(AnsiString&, AnsiString&, plat::TDateTime&, plat::TDateTime&) override { return 0; }

 private:
  TStore* FStore = nullptr;
  TComPtr<qrv::IRegistryKey> FKey;
  AnsiString FUser, FPath;
};

class TKey : public plat::TInterfaced<plat::TInterfacedObject, qrv::IRegistryKey> {
 public:
  TKey(TStore* store, TComPtr<qrv::ICommonRegistry> owner, AnsiString user)
      : FStore(store), FOwner(std::move(owner)), FUser(std::move(user)) {}
  TComPtr<qrv::IRegistryNode> Get_Node(const AnsiString& path) override {
    return TComPtr<qrv::IRegistryNode>(plat::Construct<TNode>(FStore, TComPtr<qrv::IRegistryKey>(this), FUser, path));
  }
  TComPtr<qrv::ICommonRegistry> Get_Owner() override { return FOwner; }
  AnsiString Get_UserName() override { return FUser; }
  // Affects the nodes opened from now on; those already given out keep the user name they copied.
  void Set_UserName(const AnsiString& value) override { FUser = value; }
  TComPtr<qrv::IRegistryNode> NodeByID(Integer) override { return nullptr; }
  AnsiString NodeNames() override { return Get_Node(AnsiString())->NodeNames(); }

 private:
  TStore* FStore = nullptr;
  TComPtr<qrv::ICommonRegistry> FOwner;
  AnsiString FUser;
};

}  // namespace fake_registry

// One registry of the kind kind (IConfigRegistry::IID, ISystemRegistry::IID
// or IRemoteRegistry::IID).
class TFakeRegistry : public plat::TInterfaced<plat::TInterfacedObject, qrv::ICommonRegistry> {
 public:
  explicit TFakeRegistry(const TGUID& kind) : FKind(kind) {}

  // Answers the kind chosen at construction with the common interface, so one class can play each
  // of the registries. The caller receives a reference of its own, hence the _AddRef; other
  // identifiers go to the base class.
  plat::HRESULT ObjQueryInterface(const TGUID& iid, void** obj) override {
    if (iid == FKind) {
      *obj = static_cast<qrv::ICommonRegistry*>(this);
      _AddRef();
      return plat::S_OK;
    }
    return TInterfaced::ObjQueryInterface(iid, obj);
  }

  // Each call makes a new key over the same store, so values written through one key are seen
  // through the next. The key holds a reference to this registry, which keeps the store alive.
  TComPtr<qrv::IRegistryKey> OpenKey(const AnsiString& userName) override {
    ++OpenKeyCalls;
    return TComPtr<qrv::IRegistryKey>(
        plat::Construct<fake_registry::TKey>(&FStore, TComPtr<qrv::ICommonRegistry>(this), userName));
  }
  WordBool SelectEntry(qrv::IClientSession*, const AnsiString&, AnsiString&, Integer) override { return 0; }
  WordBool CheckEntry(qrv::IClientSession*, const AnsiString&, Integer) override { return 0; }
  WordBool GetRegObjInfo(Integer, qrv::TRegistryObjectInfo&) override { return 0; }

  // Direct access for the tests.
  bool Has(const AnsiString& user, const AnsiString& path, const AnsiString& entry) const {
    auto u = FStore.find(user);
    if (u == FStore.end()) return false;
    auto p = u->second.find(path);
    return p != u->second.end() && p->second.count(entry) > 0;
  }
  // Creates the entry with type 0 if it is missing, so use Has to ask without side effects.
  // Writing Type and Data through the reference skips the conversions of the typed setters.
  fake_registry::TValue& Value(const AnsiString& user, const AnsiString& path, const AnsiString& entry) {
    return FStore[user][path][entry];
  }
  Integer OpenKeyCalls = 0;

 private:
  TGUID FKind{};
  fake_registry::TStore FStore;
};

}  // namespace qrvtest
