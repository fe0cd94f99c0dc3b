// The script utility module ("ABLLib", module 12): one instance per
// configuration adds the utility procedures to every script's name space,
// keeps the configuration's calculation-period layout that every module
// packing periods copies, each session's temporary objects (names a session
// registers and refers to by number), the scripts' memo texts, texts kept in
// the string stores and a copy of the configuration's work-place tree.
//
// Rules the module keeps:
//  1. The period layout is an immutable snapshot behind an atomic pointer. A
//     change builds and checks a new snapshot and publishes it; old ones are
//     kept until the module ends, so a caller copying the layout never sees
//     half of one change and half of another.
//  2. A layout is published only when it makes sense (see LayoutMakesSense);
//     anything else keeps the layout in force: one read from the registry is
//     logged, one set by a script is refused with an error.
//  3. The work-place tree is shared the same way: a reload swaps in a new
//     copy, and a node found in an old one stays valid while it is held.
//  4. Other modules reach this one only through IABLMapper and the script
//     machine's calls; it reaches the machine only through IProcessor.
#pragma once
#include "ABLX.h"
#include "CalcRange.h"
#include "ProjectModule.h"
#include "StringsX.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace qrv {
class TDataList;
class TQueryManager;
class TXMLNodes;
}

namespace abllib {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::Word;
using plat::WordBool;

constexpr Integer ABLLibModuleID = 12;

// Where the configuration keeps its period layout in the system registry.
extern const char* const CalcRangePath;

// True when every part of the layout can hold its values: months up to 12,
// days up to 31, at least one bit for the number and the source, four bits
// or more for the year, and a base year of 1..9999.
bool LayoutMakesSense(const qrv::TCalcRangeConfig& config);

// Raises message unless the session is the administrator's or holds the
// configuration right: settings every user shares change only so.
void CheckConfigurationRight(qrv::IClientSession* session, const char* message);

// One script object type as a module of the configuration declared it, or
// as the script machine knows it (then without module and class).
struct TScriptTypeRow {
  AnsiString Ident;
  Integer Index = 0;     // the type number
  Integer InhObj = -1;   // the type it inherits from
  Integer ModuleID = 0;  // the declaring module's number; 0 for the machine's rows
  Integer Info = 0;      // the declaring module's mark; 0 for ordinary types
  AnsiString CLSID;      // the declaring module's class in braces; empty for the machine's rows
};

// A relation of the types list's columns ("Ident", "Index", "InhObj",
// "ModuleID", "Info", "CLSID") holding rows, open, owned by the caller.
qrv::TDataList* TypesListRelation(const std::vector<TScriptTypeRow>& rows);
// Row i of a relation that a module's name mapping filled; a column the
// relation lacks keeps the row's default.
TScriptTypeRow TypeRowAt(qrv::TDataList* types, Integer i);

// The script language's words of the plain value types 0 to 5: no type,
// integer, float, string, object and outside object.
extern const char* const ValueTypeWords[6];

// A named lock that programs of every session of the configuration share:
// taken by the first to ask, released by anyone, kept only in memory.
struct TNamedLock {
  AnsiString Name;
  double DateTime = 0;           // when it was taken
  Integer User = 0;              // the user account (of the user-settings module) that took it
  const void* Session = nullptr; // the session's context that took it; its end releases the lock
};

// The class and object type the lock's user refers to.
extern const char* const LockUserClass;
constexpr Integer LockUserObjType = 2420;
constexpr size_t LockNameSize = 255;

// A session's part of the module: its temporary objects and the memory
// areas its programs hold. Areas still held are freed with the context.
class TABLLibContext : public qrv::TClientContext {
 public:
  using TClientContext::TClientContext;

  // The number of the temporary object of that name, made on first use;
  // 0 for no name. Without case sensitivity a name matches one that
  // differs from it only in the case of its letters.
  Integer CreateTempObj(const char* objectName, bool caseSensitive);
  // The name of temporary object id; empty when the session has none.
  AnsiString TempObjName(Integer id);

  // A new zero-filled block of size bytes (1..limit, else EWorkFlowError);
  // nil when the system has no memory for it.
  plat::Pointer AllocMemoryArea(plat::Int64 size, plat::Int64 limit);
  // True for a block this session holds.
  bool HasMemoryArea(plat::Pointer area);
  // Frees a block of this session; nil does nothing. A value that is no
  // block of the session is refused with EWorkFlowError, never freed.
  void FreeMemoryArea(plat::Pointer area);

 private:
  std::mutex FTempLock;
  std::vector<AnsiString> FTempNames;          // object id - 1 -> name
  std::map<AnsiString, Integer> FTempExact;    // name -> id
  std::map<AnsiString, Integer> FTempFolded;   // upper-case name -> first id
  std::mutex FAreasLock;
  std::map<plat::Pointer, std::unique_ptr<plat::Byte[]>> FAreas;
};

// The largest memory area a program may ask for unless the server's
// "ScriptMemoryAreaMax" setting says otherwise.
constexpr plat::Int64 DefaultMemoryAreaMax = plat::Int64{256} << 20;

// A loaded copy of the configuration's work-place tree: work places are the
// root's children (negative "ID"), their sections below them (positive).
// A reload makes a new copy; a node stays valid while its copy is held.
struct TWorkPlaceTree {
  TWorkPlaceTree();
  ~TWorkPlaceTree();
  plat::TOwned<qrv::TXMLNodes> Root;
  Integer Changes = 0;  // the configurator's change counter when loaded
};
using TWorkPlaceTreeRef = std::shared_ptr<const TWorkPlaceTree>;

// A node found in the tree, with the copy that keeps it alive.
struct TWorkPlaceNode {
  TWorkPlaceTreeRef Tree;
  qrv::TXMLNodes* Node = nullptr;
  explicit operator bool() const { return Node != nullptr; }
};

class TpmABLLib : public qrv::TElementImpl<TpmABLLib, qrv::TProjectModule, qrv::IABLMapper> {
 public:
  explicit TpmABLLib(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{42B8EC11-7E3A-11D4-B5EF-0001029B5254}"; }
  static AnsiString WebIdent() { return "ABLLib"; }
  Integer Version() override { return 268770220; }

  WordBool GetStateInfo(qrv::IXMLNodes* info) override;
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<TABLLibContext>(); }
  TABLLibContext* GetContext(qrv::IClientSession* session);

  // ---- IABLMapper
  WordBool GetObjTypeModule(Integer objType, plat::TGUID& clsid) override;
  AnsiString GetObjTypeName(Integer objType) override;
  void GetModuleObjTypeName(AnsiString& name, qrv::IClientSession* session, Integer objType,
                            const AnsiString& moduleCLSID) override;
  Integer GetModuleObjType(qrv::IClientSession* session, const AnsiString& typeName,
                           const AnsiString& moduleCLSID) override;
  Integer TemporaryObject(qrv::IClientSession* session, const char* text) override;
  void TempObjectName(qrv::IClientSession* session, Integer id, qrv::TText* text) override;
  WordBool GetTypeList(TComPtr<qrv::IRelation>& list) override;
  void TypeListChanged() override;
  const plat::Byte* GetCalcRangeConfig() override { return FLayout.load(std::memory_order_acquire)->Bytes.data(); }

  // Memo texts of scripts, kept in the data database's "StrMemo": the text
  // of a row (empty for none), and the row a text is written to. A
  // non-empty text updates row id, or makes a new row when there is none,
  // and answers the row's number; an empty text deletes the row and
  // answers 0.
  AnsiString ReadMemo(Integer id);
  Integer WriteMemo(Integer id, const AnsiString& text);

  // Object numbers: a value is either the number itself (positive) or the
  // negated number of an "ObjectNumbers" row holding a text that is no
  // plain number (a leading zero, a sign, letters). AddObjectNumber gives
  // the value of a text, storing it when needed (EWorkFlowError for a text
  // longer than the column); ObjectNumberText gives the text back.
  Integer AddObjectNumber(const AnsiString& text);
  AnsiString ObjectNumberText(Integer value);

  // Multi-line texts kept as binary entries of a string store: the system
  // store (storeIID of IStringManager) or the configuration's
  // (IConfigResource). Without the store reading gives an empty text and
  // writing gives id back. Writing replaces entry id by a new entry and
  // answers its number (0 for a text without lines); an id that is not a
  // binary entry of that store is refused with EWorkFlowError, so no
  // other value of the store can be deleted through a memo.
  AnsiString ReadStoredText(Integer id, const plat::TGUID& storeIID, bool slashed);
  Integer WriteStoredText(const AnsiString& text, const plat::TGUID& storeIID, Integer id, bool slashed);
  // Texts of a width class and numbers in the configuration's store or the
  // system store; 0 or an empty text without the store.
  Integer StoreTextResource(const char* text, Integer kind, bool configuration);
  Integer StoreNumberResource(double value, bool configuration);
  void ReadTextResource(Integer id, Integer kind, qrv::TText* text, bool configuration);
  double ReadNumberResource(Integer id, bool configuration);

  // The work-place tree, reloaded when the configurator's change counter
  // moved; nil without a configurator.
  TWorkPlaceTreeRef RefreshWorkPlaces();
  // The first node, depth first, whose "ID" is id.
  TWorkPlaceNode FindWorkPlaceNode(Integer id);
  // The node's "Name"; unless shortName, a section's work place is put in
  // front as "(work place) ". Empty for no node.
  AnsiString WorkPlaceNodeName(Integer id, bool shortName);
  // The tag of the section of the named work place that bears the name of
  // node id; id itself when there is none.
  Integer FindSameSection(Integer id, const AnsiString& workPlaceName);
  bool WorkPlaceNodeHasChildren(Integer id);

  // Named locks. TakeLock takes a free name for user and answers true;
  // a name already taken answers false. Either way holder receives the
  // user holding the lock. Names are compared exactly; one longer than
  // LockNameSize is refused with EWorkFlowError. ReleaseLock removes a lock
  // whoever holds it (nothing for a free name); ClearLocks removes all;
  // ReleaseSessionLocks those a session took (when it ends).
  bool TakeLock(const AnsiString& name, Integer user, Integer& holder, const void* session = nullptr);
  void ReleaseLock(const AnsiString& name);
  void ClearLocks();
  void ReleaseSessionLocks(const void* session);
  void FreeClientContext(plat::Pointer context) override;
  std::vector<TNamedLock> Locks();

  // The configuration's script types, gathered from every module the
  // configurator lists and from the script machine on first use, ordered by
  // number, mark and module. Empty while the configuration has no
  // configurator (each lookup then tries again). The list is kept in
  // TypesCachePath() and read from there while that file is newer than the
  // module registry and every module library it names. When the file cannot
  // be written the lookup that built the list raises; the list stays in use.
  std::vector<TScriptTypeRow> ScriptTypes();
  // The class identifier the types list gives for a type, as declared
  // (GetObjTypeModule answers the module that serves it); false for none.
  bool GetTypeCLSID(Integer objType, plat::TGUID& clsid);
  // The cache file in the configuration's folder; empty without a folder.
  AnsiString TypesCachePath();

  // The layout in force.
  const qrv::TCalcRangeConfig& CalcRange() const { return FLayout.load(std::memory_order_acquire)->Config; }
  // Applies new part sizes (0 or less keeps a size) and base year; false,
  // the layout unchanged, when the result makes no sense.
  bool SetCalcRange(Integer baseYear, Integer monthBits, Integer dayBits, Integer numberBits, Integer sourceBits);

  // Requests of the client's editors of script values (mLibRequests.cpp);
  // false for a token the framework answers.
  bool HandleLibRequest(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // Another database merged in translates periods, memo texts and object
  // numbers through this module's helper (iABLLibMerge.cpp).
  qrv::TMergingHelperClass GetMergingClass() override;

 private:
  struct TLayout {
    qrv::TCalcRangeConfig Config;
    std::array<plat::Byte, qrv::TCalcRangeConfig::StoredSize> Bytes{};
  };
  void Publish(const qrv::TCalcRangeConfig& config);
  void ReadRegistryLayout();
  void CheckMemoTable();
  void DropWorkPlaces();
  TComPtr<qrv::IStringManager> BindStore(const plat::TGUID& storeIID);
  bool MemoExists(Integer id);
  Integer LastRowID(const char* table);
  // The script types list (mTypeList.cpp).
  using TScriptTypesRef = std::shared_ptr<const std::vector<TScriptTypeRow>>;
  TScriptTypesRef EnsureTypesLoaded();
  std::vector<TScriptTypeRow> LoadTypes(std::exception_ptr& writeError);
  bool GatherTypes(std::vector<TScriptTypeRow>& rows);
  bool ReadTypesCache(const AnsiString& path, std::vector<TScriptTypeRow>& rows);
  void WriteTypesCache(const AnsiString& path, const std::vector<TScriptTypeRow>& rows);
  bool GetImplementator(const AnsiString& clsid, TComPtr<qrv::IImplementator>& names);
  // Script names and calls (sLibProcs.cpp).
  void AssignScriptEvents();
  // Texts, lists and dialogs of the module's object values (mObjectValues.cpp).
  void AssignObjectValueEvents();
  void GetGroupTree(qrv::IXMLRequest* request);
  void GetABLObjectList(qrv::IXMLRequest* request);
  AnsiString ObjectValueText(qrv::IClientSession* session, const qrv::TObjectValueInfo& info);
  plat::NativeInt ObjectValueOfText(qrv::IClientSession* session, Integer objType, plat::NativeInt objID,
                                    const AnsiString& text);
  bool ObjectValueList(qrv::IClientSession* session, const qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values);
  Integer TypeIndexOfText(const AnsiString& text, Integer current);
  // The fixed constants and those of the configuration's group (sLibConsts.cpp).
  void MapScriptConstants(const qrv::TAddConstProc& add);

  std::mutex FLocksLock;                         // guards FLocks
  std::map<AnsiString, TNamedLock> FLocks;
  // The types list is an immutable snapshot: readers copy the pointer under
  // FTypesLock and read without it. One thread builds while others wait;
  // the builder itself, asked again while a module it binds starts, gets
  // an empty list instead of waiting for itself.
  std::mutex FTypesLock;                         // guards the four below
  std::condition_variable FTypesBuilt;
  TScriptTypesRef FTypes;
  std::thread::id FTypesBuilder;                 // nobody while no build runs
  uint64_t FTypesGeneration = 0;                 // counts changes of the list
  std::shared_mutex FWPLock;                     // guards FWPNodes (the pointer, not the tree)
  TWorkPlaceTreeRef FWPNodes;
  qrv::TQueryManager* FqmMain = nullptr;         // the data database
  qrv::TQueryManager* FqmConf = nullptr;         // the configuration database
  std::mutex FMemoLock;                           // one writer of memo and number rows at a time
  std::mutex FLayoutsLock;                        // guards FLayouts
  std::vector<std::unique_ptr<TLayout>> FLayouts; // every layout published, kept to the end
  std::atomic<const TLayout*> FLayout{nullptr};
};

}  // namespace abllib
