// The settings registry modules of a configuration, one per kind, each
// bound by its interface identifier through the project manager:
//   TpmConfigRegistry  IConfigRegistry: the configuration's settings, the
//                      same for every user, in the configuration database
//                      (server 1); also IConfigUpdater, which carries
//                      registry entries in configuration trees.
//   TpmSystemRegistry  ISystemRegistry: in the data database (server 0).
//   TpmRemoteRegistry  IRemoteRegistry: local settings, one SQLite file per
//                      key under the folder LocalRegistryFolder names.
// They hold no lock while they call out; the database transaction of each
// write is the only lock (see RegStore.h). The local registry's file list
// has a mutex of its own, held only while a file is looked up or opened.
#pragma once
#include "CfgQueryManager.h"
#include "ConfigUpdaterX.h"
#include "ProjectModule.h"
#include "RegObjects.h"

#include <map>
#include <mutex>

namespace qrv {
class TQueryManager;
}

namespace qrvreg {

using plat::operator""_guid;

inline constexpr plat::TGUID CLSID_ConfigRegistry = "{DC6FC921-5CB0-11D4-B978-F8414360A54D}"_guid;
inline constexpr plat::TGUID CLSID_SystemRegistry = "{A30758F1-CB2D-4343-8EBC-DAEE65B1787E}"_guid;
inline constexpr plat::TGUID CLSID_RemoteRegistry = "{03C54A11-2D4E-415F-82E0-CB10664097E5}"_guid;

// The folder of the local registry's files.
AnsiString LocalRegistryFolder();
// The file of a key: its name with every character that is no letter,
// digit, "-" or "_" written as "%XX" (so no name leaves the folder and two
// names never share a file), in upper case, and ".sqlite".
AnsiString LocalRegistryFileName(const AnsiString& keyName);

// The four operations every registry kind answers the same way.
template <class Derived, class Kind, class... More>
class TRegistryModule : public qrv::TElementImpl<Derived, qrv::TProjectModule, Kind, More...>, public TRegTargets {
  using Base = qrv::TElementImpl<Derived, qrv::TProjectModule, Kind, More...>;

 public:
  using Base::Base;
  Integer Version() override { return 1; }

  TComPtr<IRegistryKey> OpenKey(const AnsiString& userName) override {
    return NewRegistryKey(static_cast<Kind*>(this), this, userName);
  }
  // No client of this server can pick an entry: always cancelled.
  WordBool SelectEntry(qrv::IClientSession*, const AnsiString&, AnsiString&, Integer) override { return 0; }
  WordBool CheckEntry(qrv::IClientSession*, const AnsiString& entryName, Integer dataType) override {
    return CheckRegistryEntry(this, entryName, dataType) ? -1 : 0;
  }
  WordBool GetRegObjInfo(Integer id, qrv::TRegistryObjectInfo& info) override {
    return RegistryObjectInfo(this, id, info) ? -1 : 0;
  }
};

// A registry in one database of the configuration.
class TDatabaseStore : public TRegStore {
 public:
  explicit TDatabaseStore(qrv::TQueryManager* queryMan) : FQueryMan(queryMan) {}

 protected:
  qrv::IQueryManager* Connection() override;

 private:
  qrv::TQueryManager* FQueryMan = nullptr;  // a component of the module
};

class TpmConfigRegistry : public TRegistryModule<TpmConfigRegistry, qrv::IConfigRegistry, qrv::IConfigUpdater> {
 public:
  explicit TpmConfigRegistry(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_ConfigRegistry); }
  static AnsiString WebIdent() { return "cfgregistry"; }

  TRegKeyTarget KeyTarget(const AnsiString& keyName) override { return {FStore, keyName}; }

  // Entries travel as nodes under the tree's child named by the web
  // identifier: one node per part of the node path, then one for the entry
  // with the value "DataType" and the value's bytes as its data. An
  // entry is named by "node path\entry name".
  WordBool ExportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, Integer objID,
                              qrv::TText* path) override;
  Integer ImportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, const AnsiString& path) override;
  WordBool ImportConfigNodes(qrv::IClientSession* session, qrv::IXMLNodes* nodes) override;

 private:
  Integer ImportEntry(qrv::IXMLNodes* entry, const AnsiString& path, const AnsiString& author);
  Integer ImportBranch(qrv::IXMLNodes* node, const AnsiString& path, const AnsiString& author);

  std::shared_ptr<TRegStore> FStore;
};

class TpmSystemRegistry : public TRegistryModule<TpmSystemRegistry, qrv::ISystemRegistry> {
 public:
  explicit TpmSystemRegistry(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_SystemRegistry); }
  static AnsiString WebIdent() { return "sysregistry"; }

  TRegKeyTarget KeyTarget(const AnsiString& keyName) override { return {FStore, keyName}; }

 private:
  std::shared_ptr<TRegStore> FStore;
};

class TpmRemoteRegistry : public TRegistryModule<TpmRemoteRegistry, qrv::IRemoteRegistry> {
 public:
  explicit TpmRemoteRegistry(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_RemoteRegistry); }
  static AnsiString WebIdent() { return "localregistry"; }

  // Each key has a file of its own, opened on first use and kept.
  TRegKeyTarget KeyTarget(const AnsiString& keyName) override;

 private:
  std::mutex FFilesLock;
  std::map<AnsiString, std::shared_ptr<TRegStore>> FFiles;  // by file name
};

}  // namespace qrvreg
