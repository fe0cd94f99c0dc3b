// Reading and writing the settings of a configuration: TRegistryHelper finds
// a registry through the project manager, keeps one current node and reads
// and writes its entries with neutral defaults; it never raises on a missing
// registry, node or entry. The free routines store a data manager's whole
// tables as packed data inside one registry entry and raise "Реестр не
// доступен" when there is no registry.
#pragma once
#include "AnsiStrings.h"
#include "RegistryX.h"

namespace qrv {

class TDataManager;
class TTransporter;

// Which registry keeps per-user settings: 0 selects the system registry, 1
// the configuration's registry, anything else the local registry.
extern const char* const UserSettingsPath;   // "Конфигурация\Установки\Параметры"
extern const char* const UserSettingsEntry;  // "Реестр пользовательских настроек"

class TRegistryHelper : public plat::TObject {
 public:
  explicit TRegistryHelper(IInterface* project = nullptr) : FProject(project) {}

  // The shared key's node for path in the registry regGUID names; false,
  // the current node kept, when there is none.
  bool OpenPath(const AnsiString& path, const TGUID& regGUID);
  // The node for path among the settings of the session's user.
  bool OpenUserPath(IClientSession* session, const AnsiString& path);
  void ClosePath() { FCurrentNode.Reset(); }
  // The current path in another registry.
  bool SwitchToRegistry(const TGUID& guid);

  IRegistryNode* CurrentNode() const { return FCurrentNode.Get(); }
  Integer CountOfEntries();
  AnsiString NameOfEntry(Integer index);
  bool EntryExists(const AnsiString& name);
  // The current node's entry of that name; nil without one.
  TComPtr<IRegistryEntry> Entry(const AnsiString& name);
  AnsiString NodeNames();
  TComPtr<IRegistryNode> NodeByName(const AnsiString& name);

  AnsiString ReadString(const AnsiString& name);
  Integer ReadInteger(const AnsiString& name);
  bool ReadBoolean(const AnsiString& name);
  double ReadFloat(const AnsiString& name);
  bool ReadStrings(const AnsiString& name, TAnsiStrings* list);
  // Appends the stored bytes at the stream's position; true even when
  // nothing was stored.
  bool ReadStream(const AnsiString& name, plat::TStream* stream);
  void WriteString(const AnsiString& name, const AnsiString& value);
  void WriteInteger(const AnsiString& name, Integer value);
  void WriteBoolean(const AnsiString& name, bool value);
  void WriteFloat(const AnsiString& name, double value);
  void WriteStrings(const AnsiString& name, TAnsiStrings* list);
  // Stores the stream from its position to its end.
  void WriteStream(const AnsiString& name, plat::TStream* stream);

 private:
  TComPtr<IInterface> FProject;
  TComPtr<IRegistryNode> FCurrentNode;
};

// The key of userName (empty: shared) in the configuration or the system
// registry; raises "Реестр не доступен" without one.
TComPtr<IRegistryKey> OpenRegistryKey(IInterface* project, const AnsiString& userName, bool configRegistry);
// A packed-data reader over the entry's bytes, open; closed without a
// project. The caller frees it.
TTransporter* CreateTransporterFromReg(IInterface* project, const AnsiString& userName, const AnsiString& path,
                                       const AnsiString& entryName, bool configRegistry);
// Replaces the data manager's records by those stored in the entry. The
// stored copy is read through first: one that cannot be read leaves the
// table as it was and raises.
void LoadDataFromReg(IInterface* project, TDataManager* dataMan, const AnsiString& userName, const AnsiString& path,
                     const AnsiString& entryName, bool configRegistry);
// Stores the data manager's records as packed data in the entry.
void SaveDataToReg(IInterface* project, TDataManager* dataMan, const AnsiString& userName, const AnsiString& path,
                   const AnsiString& entryName, bool configRegistry);

}  // namespace qrv
