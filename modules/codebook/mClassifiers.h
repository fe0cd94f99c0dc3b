// The classifiers module ("codebook", module 18): levelled code lists whose
// codes split into levels by a mask (budget codes, personnel categories,
// positions, kinds of funds, organisation types, and any number defined in
// the registries). Each classifier is one SQL table, in the configuration
// database or in the data database, opened on first use. Other modules name,
// list, select, type in and climb items through the object events and
// IClassification; items carry dated parameters in the shared store of the
// parameters module and per-item flags in ClsUserInfo.
//
// Parts of the module: mClassifiers (the frame, lookups, IClassification),
// mClsInfo (the descriptions from the built-in list and the registries),
// mClsTables (making and opening a classifier's table), mClsParams (dated
// values and user flags), sClsObjects (object events, record manager and
// images for other modules and the grid), sClsCommands (the web commands),
// sClsConfig (the definitions in the registry and the built-in object
// pages), sClsHistory (the history of dated parameters), sClsGrid (the grid's
// checks of changes), iCodeBookMerge (merging another database in),
// sClsScript (the names scripts see, the module procedures and the window),
// sClsClassScript (a classifier as a whole in scripts) and sClsItemScript
// (the members of an item in scripts).
//
// Data and locks, outermost first:
//  1. FInfoLock guards the descriptions (FInfo). Readers copy what they need
//     (a levels reference, a short name) and let go; it is never held while
//     a table is locked or another module is called. A rebuild prepares the
//     new descriptions and tables apart and swaps them in under the write
//     lock.
//  2. A classifier's table (its data manager) is opened under its own write
//     lock, looked at again once the lock is held; its records are read
//     under its read lock. Tables come before ssClsUserInfo when both are
//     held (the grid's filter asks an item's flags while it reads a table).
//  3. FTablesLock serialises making and freeing levels objects: their tables
//     register with the module's query managers, whose lists of listeners
//     are not thread-safe.
// Another module is called with no table locked, except by the data layer's
// grid and field texts: a dated parameter's text asks the parameters module
// while the grid reads the table (that module never calls back here).
#pragma once
#include "CodeBookX.h"
#include "ProjectModule.h"
#include "ScriptNames.h"
#include "uClsCfgInfo.h"
#include "uClsContext.h"
#include "uClsLevels.h"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

namespace qrv {
struct IProcessor;
class TBookManager;
class TDataField;
class TDataManager;
class TPrjDataManager;
class TPrjQueryManager;
class TQueryManager;
class TRecordManager;
class TRegistryHelper;
class TTransporter;
class TXMLNodes;
}  // namespace qrv

namespace codebook {

using plat::NativeInt;
using plat::TComPtr;
using plat::WordBool;

constexpr Integer CodeBookModuleID = 18;
inline constexpr const char* CodeBookCLSID = "{CE060203-147F-11D5-98B1-000021E6A31F}";
inline constexpr const char* CodeBookSectionCLSID = "{37912C20-59B2-415F-8F59-DE7F85AABB00}";
// The registry folder of the classifiers and the root of their parameter sets.
inline constexpr const char* ClassifiersPath = "Конфигурация\\Классификаторы";
inline constexpr const char* ClsParamSetRoot = "Классификаторы\\";
// Bit of an item's user flags: the item is not actual (hidden).
constexpr Integer cuiNotActual = 1;

// The rows of "Инициализация" of a classifier, read (and checked whole)
// before its table is locked: the texts of each row, column by column.
struct TInitialRows {
  std::vector<AnsiString> Columns;
  Integer CodeColumn = -1;
  Integer NameColumn = -1;
  std::vector<std::vector<AnsiString>> Rows;
};

class TpmClassifiers : public qrv::TElementImpl<TpmClassifiers, qrv::TProjectModule, qrv::IClassification> {
 public:
  explicit TpmClassifiers(plat::TComponent* owner = nullptr);
  ~TpmClassifiers() override;
  void BeforeDestruction() override;

  static AnsiString StrGUID() { return CodeBookCLSID; }
  static AnsiString WebIdent() { return "codebook"; }
  Integer Version() override { return 268770220; }
  qrv::TClientContextClass GetContextClass() override;
  qrv::TMergingHelperClass GetMergingClass() override;

  // ---- IClassification
  NativeInt GetLastObjectValue(Integer objID, Integer objType) override;
  Integer GetObjTypeByName(const AnsiString& shortName) override;

  // ---- classifiers
  // The levels object of a classifier, its table opened on first use; false
  // for an object type that is no classifier or has no table. A failed
  // opening raises.
  bool GetClassifier(Integer objType, TClsLevelsRef& levels);
  // The text of an item of a kind; the caller holds the table's read lock.
  AnsiString GetClsItemText(const void* buffer, TClsLevels* levels, Integer kind) {
    return levels->ItemText(buffer, kind);
  }
  AnsiString GetClsShortName(Integer objType);
  // A copy of a classifier's description; false when there is none.
  bool GetDescription(Integer objType, TClsDescription& info) const;
  std::vector<TClsDescription> GetDescriptions() const;
  // Builds the descriptions and tables anew; callers that hold the old
  // levels objects keep them until they let go.
  void ResetClassifiers();
  void ClearClassifiers();
  // Makes a new levels object for one classifier, so that its table is read
  // again at the next lookup; false for an unknown type.
  bool RenewClassifier(Integer objType);
  TClassifiersContext* GetContext(qrv::IClientSession* session);
  // Asks the session's client to pick an item; value is the chosen one, or
  // 0 with false when the user declines.
  bool SelectClsValue(Integer& value, Integer objType, qrv::IClientSession* session);
  // The table of a classifier by its table name, opened; nil when none.
  qrv::TDataManager* FindClsDataMan(const AnsiString& tableName);
  // Binds a session's image to the classifier's current levels object.
  void CheckClsImage(qrv::TBookImage* image);
  // A levels object with its table (closed) for a description, not listed
  // among the descriptions; nil when the table cannot be made (logged).
  TClsLevelsRef CreateClsTable(const TClsDescription& info);
  // Opens the table of a levels object once, under its write lock; a
  // failed opening raises and leaves it closed.
  void EnsureOpen(TClsLevels* levels);

  // ---- dated parameters and user flags (mClsParams.cpp)
  Integer GetClsParamOnDate(TClsLevels* levels, Integer index, Integer key, Integer usedDate);
  void SetClsParamOnDate(TClsLevels* levels, Integer index, Integer key, Integer usedDate, Integer value);
  Integer GetClsUserInfo(Integer objType, Integer code);
  // The codes of a classifier whose hidden bit is set, read at once.
  std::unordered_set<Integer> HiddenCodes(Integer objType);
  void SetClsUserInfo(Integer objType, Integer code, Integer value);
  // Sets or clears one bit of a code's settings, leaving the other bits as
  // they are at that moment.
  void UpdateClsUserInfo(Integer objType, Integer code, Integer bit, bool set);

  // ---- web commands (sClsCommands.cpp)
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The rights the grid of a classifier reports to the session's user:
  // nothing on a read-only classifier for one who is no superuser, nothing
  // on a configuration table for one who may not edit the configuration.
  Integer GridRights(qrv::IClientSession* session, const TClsDescription& info);
  // Raises the refusal unless the user has the rights bit on the classifier;
  // a configuration that keeps no rights lets everything through.
  void CheckRight(qrv::IClientSession* session, const TClsDescription& info, Integer right);

  qrv::TQueryManager* qmMain() const { return FqmMain; }
  qrv::TPrjQueryManager* qmData() const { return FqmData; }
  qrv::TDataManager* ClsUserInfo() const { return FssClsUserInfo; }
  qrv::TBookManager* BookManager() const { return FbmMain; }
  qrv::TRecordManager* RecordManager() const { return FrmMain; }

 private:
  // ---- the frame (mClassifiers.cpp)
  void CreateUserInfo();
  void CheckAction(Integer action);
  // A raw pointer of a levels object goes to a caller that keeps no
  // reference: the object is kept while the module lives.
  void HandOut(const TClsLevelsRef& levels);
  TClsLevelsRef FindLevels(Integer objType) const;

  // ---- the descriptions (mClsInfo.cpp)
  void BuildDescriptions(TClsCfgInfo& info);
  void ReadRegistry(TClsCfgInfo& info, const plat::TGUID& registry, Integer flag);
  void ReadClassifier(TClsCfgInfo& info, qrv::TRegistryHelper& helper, const AnsiString& name, Integer flag);

  // ---- the tables (mClsTables.cpp)
  TInitialRows ReadInitialRows(const AnsiString& shortName);
  void AddTableFields(TClsLevels* levels, TClsTable* table);
  void OpenClassifier(TClsLevels* levels, const TInitialRows& initial);
  void CopyFromConfiguration(TClsLevels* levels);
  void OverlayConfigurationRows(TClsLevels* levels);
  void LoadInitialRows(TClsLevels* levels, const TInitialRows& initial);
  void ChangeClassifierRecord(TClsLevels* levels, void* buffer, Integer status, qrv::TSessionContext* context);
  void AssignFieldTexts(TClsLevels* levels, TClsTable* table);

  // ---- web commands (sClsCommands.cpp)
  void GroupTree(qrv::IXMLRequest* request);
  void ListChildren(TClsLevels* levels, Integer key, qrv::TXMLNodes* parent, const std::vector<Integer>& path,
                    size_t step);
  void HandleTable(qrv::IClientSession* session, qrv::IXMLRequest* request);
  qrv::TBookImage* SessionImage(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void TableLayout(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void Tools(qrv::IXMLRequest* request);
  void RestoreClsCode(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The record of data row id, which overrode configuration row cfgID, takes
  // that row's values and negated ID again, and the data row leaves the data
  // database. The configuration row is read before the table is locked; false
  // when it or the record is gone (nothing is changed then).
  bool RestoreConfigRow(TClsLevels* levels, Integer id, Integer cfgID);
  void ChangeStatus(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ReopenClassifier(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ConfigItems(qrv::IXMLRequest* request);

  // ---- the registry definitions and built-in object pages (sClsConfig.cpp)
  void ChangeConfigItems(qrv::IClientSession* session, qrv::IXMLRequest* request);
  bool ChangeConfigItem(qrv::TXMLNodes* item);
  void ClsParams(qrv::IClientSession* session, qrv::IXMLRequest* request);

  // ---- the history of dated parameters (sClsHistory.cpp)
  void GetParamHistory(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetParamHistory(qrv::IClientSession* session, qrv::IXMLRequest* request);

  // ---- the grid's checks (sClsGrid.cpp)
  void AssignGridEvents();
  void CheckGridRequest(qrv::TDataImage* image, qrv::TXMLNodes* tree);
  void ValidateItem(qrv::TBookImage* image, void* newBuf, void* oldBuf);
  void NewItem(qrv::TBookImage* image, void* buffer, qrv::TXMLNodes* request);
  // Under the table's write lock: refuses a grid write whose code another
  // item has.
  void CheckCodeUnique(TClsLevels* levels, void* buffer, Integer status);

  // ---- objects for other modules (sClsObjects.cpp)
  void AssignObjectEvents();
  AnsiString ObjectName(qrv::TObjectValueInfo& info);
  bool ObjectValues(qrv::IClientSession* session, qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values);
  NativeInt ObjectParent(Integer objType, NativeInt objID, Integer level);
  NativeInt LastValue(Integer objType, NativeInt objID);
  Integer ObjectOptions(Integer objType);
  NativeInt ObjectByName(qrv::IClientSession* session, Integer objType, const AnsiString& text, qrv::IXMLNodes* values);
  NativeInt CodeOfText(TClsLevels* levels, const AnsiString& text, bool strict);
  NativeInt MatchNames(qrv::IClientSession* session, TClsLevels* levels, const AnsiString& text, qrv::IXMLNodes* values);
  NativeInt CreateKeyItem(qrv::IClientSession* session, TClsLevels* levels, const AnsiString& text);
  bool DialogParams(qrv::IClientSession* session, Integer objType, qrv::IXMLRequest* request);

  // ---- script names, procedures and the window (sClsScript.cpp)
  void AssignScriptEvents();
  void MapScriptConstants(const qrv::TAddConstProc& addConst);
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void MapOwnType(TClsLevels* levels, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                  const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void ScriptGet(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);
  void ScriptSet(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);
  void ModuleProcedure(qrv::IProcessor* p, Integer index, Integer paramCount);
  void SelectItem(qrv::IProcessor* p);
  void CheckItemByName(qrv::IProcessor* p);
  void FindByParams(qrv::IProcessor* p, bool toList, Integer paramCount);
  void KeyItemByText(qrv::IProcessor* p);
  void WindowMember(qrv::IProcessor* p, Integer index, bool assign);
  // Find-or-create under the table's write lock: the item of the letter
  // code (letter case ignored; a new one gets its negated ID as code), else
  // of code (0: a new one takes the next free top-level code), named name.
  struct TAdded {
    Integer ID = 0;
    Integer Code = 0;
    bool Created = false;
  };
  TAdded AddItem(TClsLevels* levels, qrv::TSessionContext* context, Integer code, const AnsiString& letters,
                 const AnsiString& name);

  // Finds the code's settings row under the settings' write lock and stores
  // what change makes of its value (0 when there is none); 0 drops the row.
  void ChangeClsUserInfo(Integer objType, Integer code, const std::function<Integer(Integer)>& change);

  // ---- a classifier as a whole (sClsClassScript.cpp)
  void ClassGet(qrv::IProcessor* p, Integer index, TClsLevels* levels, Integer paramCount);
  void ClassSet(qrv::IProcessor* p, Integer index, TClsLevels* levels);
  void SetItemName(qrv::IProcessor* p, TClsLevels* levels);
  void SetItemParam(qrv::IProcessor* p, TClsLevels* levels);
  void DeleteItem(TClsLevels* levels, Integer key);
  Integer AddByText(qrv::IProcessor* p, TClsLevels* levels);
  Integer KeyOfText(TClsLevels* levels, const AnsiString& text);
  void ListByCode(qrv::IProcessor* p, TClsLevels* levels);
  AnsiString CodeText(TClsLevels* levels, Integer key, bool formatted);
  Integer NextCode(TClsLevels* levels, Integer parent);

  // ---- an item (sClsItemScript.cpp)
  void ItemGet(qrv::IProcessor* p, Integer index, TClsLevels* levels, Integer paramCount);
  void ItemSet(qrv::IProcessor* p, Integer index, TClsLevels* levels, Integer paramCount);
  void ItemListByLevel(qrv::IProcessor* p, TClsLevels* levels, Integer key, Integer paramCount);
  void ItemFilter(qrv::IProcessor* p, TClsLevels* levels, bool reset, Integer paramCount);
  Integer ItemExtreme(qrv::IClientSession* session, TClsLevels* levels, Integer key, bool check);
  Integer ItemParent(TClsLevels* levels, Integer key);
  void ItemFieldGet(qrv::IProcessor* p, TClsLevels* levels, Integer key, Integer n, Integer paramCount);
  void ItemFieldSet(qrv::IProcessor* p, TClsLevels* levels, Integer key, Integer n, Integer paramCount);
  // Under the table's write lock: finds the item again, lets change set its
  // fields and writes it (a configuration row is taken over as a data row).
  void ChangeItem(TClsLevels* levels, Integer key, qrv::TSessionContext* context,
                  const std::function<void(void* row)>& change);
  // The values of a classifier's walk that the session may see, each once,
  // appended to list.
  void AppendVisible(qrv::IClientSession* session, TClsLevels* levels, Integer key, Integer options,
                     std::vector<Integer>& values);

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TPrjQueryManager* FqmData = nullptr;
  qrv::TDataManager* FssClsUserInfo = nullptr;
  qrv::TDataField* FUserObjType = nullptr;
  qrv::TDataField* FUserCode = nullptr;
  qrv::TDataField* FUserOptions = nullptr;
  qrv::TBookManager* FbmMain = nullptr;
  qrv::TRecordManager* FrmMain = nullptr;

  mutable std::shared_mutex FInfoLock;
  TClsCfgInfo FInfo;
  std::mutex FTablesLock;
  std::vector<TClsLevelsRef> FHandedOut;  // under FTablesLock
};

}  // namespace codebook
