// The parameters module ("params"): named, typed parameters that modules
// attach to their records, dialogs and objects, grouped in sets that form a
// tree and are found by a "\"-separated path. A set also carries integer
// setup values that its descendants inherit.
//
// Data managers (all over the configuration database but the last):
//   ssParamMaps    the set tree, ordered ParentID;OrderNo;Name (sibling order);
//   ssParamSet     the parameters, ordered ParamMapID;OrderNo;
//   ssParamSetup   setup values of sets, ordered NameID;ParamMap;
//   ssParamValues  value lists, ordered ParamSetID;ID;
//   ssConfigParams shared dated values of configuration objects (key < 0);
//   ssSharedParams the same for data objects, in the data database.
//
// Rules the module keeps:
//  1. Readers hold a data manager's shared lock, writers its exclusive one;
//     at most one lock is held at a time, so there is no lock order to keep.
//  2. No call into another module (string stores, the configuration module,
//     the script processor) while a lock is held: rows are copied out under
//     the lock and the copies are worked on afterwards.
//  3. Stored data may make a set its own ancestor; every walk up or down the
//     tree remembers the sets it has seen and stops at a repeat. A list that
//     gathers ancestors never gathers descendants and the other way round.
//  4. A set with parameters or child sets is never deleted by a command, so
//     no parameter or set is left without its parent.
#pragma once
#include "uConfigNames.h"
#include "ConfigUpdaterX.h"
#include "ParamsX.h"
#include "ProjectModule.h"
#include "StringsX.h"

#include <array>
#include <bitset>
#include <vector>

namespace qrv {
class TAnsiStrings;
class TDataList;
class TDataManager;
class TQueryManager;
class TRecordManager;
class TSessionContext;
struct TParamObjectInfo;
struct TText;
}  // namespace qrv

namespace config {

// Changing the sets, parameters and setup values changes the configuration:
// it needs the administrator's or the configuration right; reading is open
// to every session.
void CheckParamsRight(qrv::IClientSession* session);

// Fields of the parameter table by index. The same numbers are the columns
// of a parameter list and the values of the script constants "Сектор_...".
enum TParamField : Integer {
  pfID, pfName, pfShortName, pfDataType, pfCLSIDRef, pfEditStyle, pfDeep, pfInitialValue, pfInvisible, pfWidth,
  pfParamMapID, pfFlags, pfOnEdit, pfOnChange, pfOnGetText, pfOnDropDown, pfParentID, pfAlignment, pfMultiCheckSet,
  pfEditMask, pfTextStyle, pfTextColor, pfNameStyle, pfNameColor, pfNameAjust, pfOrderNo, pfOnCloseUpList,
  pfObjNameFlag, pfOnInitialize, pfFieldName, pfFieldType, pfFieldSize, ParamFieldCount
};

// Parameter data types with a meaning of their own here.
constexpr Integer ptCheckState = 13;
constexpr Integer ptConfigString = 14;
constexpr Integer ptListItem = 15;
constexpr Integer ptListSet = 16;
constexpr Integer ptFirstObjectType = 2000;

// Object types of the module.
constexpr Integer otParamSet = 2789;
constexpr Integer otParam = 2783;
constexpr Integer otParamManager = 2800;

// The name of a settings set, the image the group tree shows it with.
extern const char* const SettingsSetName;
constexpr Integer SettingsSetImage = 28;
// The text form of a path names at most this many ancestors.
constexpr Integer MaxPathAncestors = 65;

// One row of the parameter table, copied out under the table's lock.
struct TParamRecord {
  std::array<Integer, ParamFieldCount> Values{};
  std::bitset<ParamFieldCount> Nulls;
  AnsiString Name;
  AnsiString ShortName;

  Integer operator[](Integer field) const { return Values[static_cast<size_t>(field)]; }
  bool IsNull(Integer field) const { return Nulls[static_cast<size_t>(field)]; }
  Integer DataType() const { return IsNull(pfDataType) ? -1 : Values[pfDataType]; }
};

// One node of the set tree.
struct TParamSetNode {
  Integer ID = 0;
  Integer ParentID = 0;
  Integer OrderNo = 0;
  AnsiString Name;
};

// One row of a value list: its key and the identifier of its text.
struct TValueRow {
  Integer ID = 0;
  Integer StrVal = 0;
};

// A session's state in the module: the relation the script function
// "ПроверитьПараметры" hands out, refilled by each call of the session.
class TParamsContext : public qrv::TClientContext {
 public:
  explicit TParamsContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);
  ~TParamsContext() override;
  qrv::TDataList* DefaultParams() const { return FDefaultParams; }

 private:
  qrv::TDataList* FDefaultParams = nullptr;
};

class TpmParams : public qrv::TElementImpl<TpmParams, qrv::TProjectModule, qrv::IConfigUpdater, qrv::ISharedParams,
                                           qrv::IParamSettings> {
 public:
  explicit TpmParams(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{963BA008-3F40-4223-BCC6-B01A3A9A4A38}"; }
  static AnsiString WebIdent() { return "params"; }
  Integer Version() override { return 268770221; }
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<TParamsContext>(); }
  TParamsContext* GetContext(qrv::IClientSession* session);

  // ---- IParamSettings (uParamSets.cpp, uParamList.cpp)
  Integer FindParamSet(const AnsiString& path, WordBool create) override;
  WordBool GetParamList(qrv::IClientSession* session, Integer setID, TComPtr<qrv::IRelation>& list, Integer options,
                        Integer filter) override;
  Integer GetSetupValue(Integer setID, const AnsiString& name) override;
  void SetSetupValue(Integer setID, const AnsiString& name, Integer value) override;
  AnsiString GetParamValuesText(Integer paramID) override;
  TComPtr<qrv::IAnsiStrings> GetParamValueList(Integer paramID) override;
  void GetParamColumns(qrv::IClientSession* session, Integer setID, qrv::IXMLNodes* items, Integer options,
                       Integer filter) override;
  void GetChildSets(Integer setID, qrv::IAnsiStrings* list) override;
  void GetParamProperty(plat::TVariant& value, Integer paramID, Integer fieldIndex) override;
  AnsiString GetParamSetName(Integer setID, WordBool full) override;

  // ---- ISharedParams (uSharedParams.cpp)
  Integer GetSharedValue(Integer groupKey, Integer objID, Integer nameID, Integer date) override;
  Integer GetSharedValueByName(Integer groupKey, Integer objID, const AnsiString& name, Integer date) override;
  void SetSharedValue(Integer groupKey, Integer objID, Integer nameID, Integer value, Integer date) override;
  void SetSharedValueByName(Integer groupKey, Integer objID, const AnsiString& name, Integer value,
                            Integer date) override;
  void DeleteSharedValues(Integer groupKey, Integer objID) override;
  void ExchangeHistory(Integer groupKey, Integer objID, Integer nameID, qrv::IRelation* history,
                       WordBool get) override;
  void ExchangeHistoryByName(Integer groupKey, Integer objID, const AnsiString& name, qrv::IRelation* history,
                             WordBool get) override;
  // The value and the date of the row found (unchanged when none).
  Integer ReadSharedValue(Integer groupKey, Integer objID, Integer nameID, Integer date, Integer& usedDate);
  // The name's identifier in the string store of the object's database.
  Integer SharedNameID(Integer objID, const AnsiString& name);

  // ---- IConfigUpdater (uParamExchange.cpp)
  WordBool ExportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, Integer objID,
                              qrv::TText* path) override;
  Integer ImportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, const AnsiString& path) override;
  WordBool ImportConfigNodes(qrv::IClientSession* session, qrv::IXMLNodes* nodes) override;
  // Writes the set with its descendants, or only the listed parameters.
  void WriteParamSet(qrv::IClientSession* session, qrv::TXMLNodes* root, Integer setID,
                     const std::vector<Integer>& keys);

  // ---- the set tree (uParamSets.cpp)
  bool FindSet(Integer setID, TParamSetNode& node);
  std::vector<TParamSetNode> ChildSets(Integer parentID);
  // The keys of the set's ancestors, parent first.
  std::vector<Integer> Ancestors(Integer setID);
  // The names from the top down to the set; at most maxAncestors above it.
  std::vector<AnsiString> PathNames(Integer setID, Integer maxAncestors);
  AnsiString SetPath(Integer setID);
  // The settings set that applies to the set: its own or its nearest
  // ancestor's; 0 when none.
  Integer SettingsSetOf(Integer setID);
  // With reuse, a child of that name made meanwhile is answered instead.
  Integer InsertSet(Integer parentID, const AnsiString& name, qrv::TClientContext* context, bool reuse = false);
  void RenameSet(Integer setID, const AnsiString& name, qrv::TClientContext* context);
  // Refuses while the set has parameters or child sets.
  void DeleteSet(Integer setID, qrv::TClientContext* context);

  // ---- parameters (uParamList.cpp)
  bool FindParam(Integer paramID, TParamRecord& param);
  std::vector<TParamRecord> ParamsOfSet(Integer setID);
  struct TExchangeServices {
    TComPtr<qrv::IConfigUpdater> Programs;
    TComPtr<qrv::IABLMapper> Mapper;
  };
  TExchangeServices ExchangeServices();
  // Fills list as the options and the filter say; runs the set's handler
  // program when asked and a session is given.
  void FillParamList(qrv::IClientSession* session, Integer setID, qrv::IRelation* list, Integer options,
                     Integer filter, bool runHandler);
  static qrv::TDataList* NewParamList();
  AnsiString ModuleText(const TParamRecord& param);
  AnsiString StringText(Integer id, Integer width);
  // The list's rows in list order, their texts and the objects they carry.
  std::vector<TValueRow> ValueRows(Integer paramID);
  std::vector<AnsiString> ParamValueTexts(Integer paramID);
  void SetParamValues(Integer paramID, const std::vector<AnsiString>& lines, qrv::TClientContext* context);
  // The flag names of a set (inherited), one a line.
  std::vector<AnsiString> FlagNames(Integer setID);
  // Describes a value of the parameter (the reference given) to the
  // framework's object texts and editors; the value list, when the type
  // picks from it, goes into pickList, which must outlive info.
  void DescribeParamValue(const TParamRecord& param, qrv::TSessionContext* context, plat::NativeInt ref,
                          qrv::TAnsiStrings* pickList, qrv::TParamObjectInfo& info);
  // Stores a new or changed parameter; a changed data type takes the
  // owning module's reference anew.
  void StoreParam(TParamRecord& param, bool isNew, bool dataTypeChanged, qrv::TClientContext* context);
  void DeleteParam(Integer paramID, qrv::TClientContext* context);

  // ---- bound services (nil when they cannot be bound)
  TComPtr<qrv::IConfigResource> ConfigStrings();
  TComPtr<qrv::IStringManager> DataStrings();
  TComPtr<qrv::IConfigurator> Configurator();

  qrv::TDataManager* ssParamMaps() const { return FssParamMaps; }
  qrv::TDataManager* ssParamSet() const { return FssParamSet; }

 private:
  // ---- commands (sParamCommands.cpp)
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetGroupTree(qrv::IXMLRequest* request);
  void ChangeTreeNodes(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void CheckPath(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetParamValuesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetParamValuesCommand(qrv::IXMLRequest* request);
  void GetDocInitialScript(qrv::IXMLRequest* request);
  void GetParamModules(qrv::IXMLRequest* request);
  AnsiString BindingFolderNames();
  AnsiString ModuleNames();
  void SaveConfigNodes(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void LoadConfigNodes(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetupRecordManager();

  // ---- grid texts (sParamFields.cpp)
  void AssignParamFieldTexts();
  // Answers a grid request; texts that other modules give are worked out
  // before the table is locked and dropped when the request ends.
  void HandleGridRequest(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void CheckGridRequest(qrv::TClientContext* context, qrv::TXMLNodes* tree);
  void PrepareGridTexts(qrv::TSessionContext* context, const std::vector<Integer>& keys);
  void ResolvePostedTexts(qrv::TClientContext* context, qrv::TXMLNodes* tree);
  void GridRecordStored(qrv::TClientContext* context, Integer key);
  Integer OwnerModuleRef(Integer dataType);
  AnsiString ReferenceText(Integer dataType, Integer ref);
  Integer ReferenceOfText(Integer dataType, const AnsiString& text, bool& resolved);

  // ---- script names (sParamScript.cpp)
  void MapScriptConstants(const qrv::TAddConstProc& addConst);
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void ScriptResult(qrv::IProcessor* processor, Integer index, Integer objType);
  void ScriptSetResult(qrv::IProcessor* processor, Integer index, Integer objType);
  void ScriptParamSet(qrv::IProcessor* processor, Integer index, Integer setID);
  void ScriptParam(qrv::IProcessor* processor, Integer index, Integer paramID);
  void ScriptParamValue(qrv::IProcessor* processor, Integer index, const TParamRecord& param);
  Integer ScriptNameID(qrv::IProcessor* processor, Integer objID);

  // ---- exchange helpers (uParamExchange.cpp)
  void WriteParam(qrv::IClientSession* session, qrv::TXMLNodes* params, const TParamRecord& param, bool partial);
  void ReadParamSet(qrv::IClientSession* session, Integer setID, qrv::TXMLNodes* node);

  // ---- shared values (uSharedParams.cpp)
  qrv::TDataManager* SharedTable(Integer objID);

  // ---- setup values
  Integer SetupNameID(const AnsiString& name);

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TQueryManager* FqmData = nullptr;
  qrv::TDataManager* FssParamMaps = nullptr;
  qrv::TDataManager* FssParamSet = nullptr;
  qrv::TDataManager* FssParamSetup = nullptr;
  qrv::TDataManager* FssParamValues = nullptr;
  qrv::TDataManager* FssConfigParams = nullptr;
  qrv::TDataManager* FssSharedParams = nullptr;
  qrv::TRecordManager* FrmMain = nullptr;
};

// A column of a list made by the module: text columns have a size, integer
// columns size 0; a memo column is a text of any length.
struct TListColumn {
  AnsiString Name;
  Integer Size = 0;
  bool Memo = false;
};
// The size given to a memo column: no limit of its own, so its texts are
// cut only at the sector layer's cap (SectorTextCap).
constexpr plat::Word MaxMemoLength = 65535;
// An open list with the columns laid one after the other.
qrv::TDataList* NewColumnList(const AnsiString& name, const std::vector<TListColumn>& columns);

// The names of the parameter table's fields and their captions, by index.
extern const char* const ParamFieldNames[ParamFieldCount];
extern const char* const ParamFieldCaptions[ParamFieldCount];

}  // namespace config
