// The merging module ("merging"): copies the data of another database of the
// same kind into the configuration, one business module at a time. The
// module itself knows no business data: it opens a connection to the other
// database (the source) and hands each listed module's merging helper the
// work, keeping meanwhile, per object type, which source key became which
// key here so references between modules are translated.
//
// A merge started from the web client runs on a thread of its own while the
// client polls its state and log and may ask it to stop. How it is guarded:
//  - FLock guards the status, the texts, the times, the counters, the stop
//    flag, the start and script claims, the running module and the thread
//    object. It is never held while another module is called.
//  - One merge at a time: a web start claims the module (FStarting) before
//    its setup program runs, and a script's own connect or close
//    (FScriptCalls) is refused while the merging thread runs or a start is
//    claimed, so neither re-points nor closes the connection and the
//    helpers of a running merge.
//  - FHelperUse is held by every request that calls the running module's
//    helper from outside the merging thread (state, stop) and by the closing
//    of the helpers, so a helper is never freed under such a call.
//  - FContextLock guards the helper table; FLogLock the log lines.
//  - FRelLock (re-entrant: asking a module for a key may ask back for the key
//    of another type) guards the key relations.
// The thread object is owned by the module: it is joined when the module is
// stopped or freed, and before a new merge starts.
#pragma once
#include "uConfigNames.h"
#include "ProjectModule.h"

#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace plat {
class TDataSet;
}

namespace qrv {
class TDataManager;
class TQueryManager;
class TRelation;
}  // namespace qrv

namespace config {

class TCollateRelation;
class TMergingThread;

// States of the merging module.
constexpr Integer msCreated = 0;
constexpr Integer msIdle = 1;
constexpr Integer msConnecting = 2;
constexpr Integer msMerging = 3;
constexpr Integer msFailed = 4;

// The object type of the merging manager (script object, audit entries).
constexpr Integer otMergingManager = 2437;

class TpmMerging : public qrv::TElementImpl<TpmMerging, qrv::TProjectModule, qrv::IMergingManager> {
 public:
  explicit TpmMerging(plat::TComponent* owner = nullptr);
  ~TpmMerging() override;
  void BeforeDestruction() override;

  static AnsiString StrGUID() { return "{8F0B55C7-CE75-47FD-A218-5D8725261240}"; }
  static AnsiString WebIdent() { return "merging"; }
  Integer Version() override { return 268770220; }

  // ---- IMergingManager
  Integer GetMergeServerID(const char* clsidText) override { return GetServerID(clsidText ? clsidText : ""); }
  plat::Pointer GetMergingHelper(plat::Word moduleID) override;
  WordBool SetMergingHelper(Integer moduleID, plat::Pointer helper, qrv::IProjectModule* module) override;
  Integer CollatePrjTypeKey(Integer value, Integer objType, const plat::TGUID& guid) override {
    return CollateKey(value, objType, guid);
  }
  Integer CollateParamObjectKey(Integer value, Integer paramObjType, const char* ident) override {
    return CollateKeyByName(value, paramObjType, ident ? ident : "");
  }
  void SetStateMessage(const char* text) override { SetStateMsg(text ? text : ""); }

  void SetErrorMessage(const char* text) override { SetErrorMsg(text ? text : ""); }
  Integer CollateRelationKey(Integer oldKey, plat::Pointer relation) override {
    return TranslateKey(oldKey, static_cast<TCollateRelation*>(relation));
  }
  plat::Pointer GetCollateRelation(Integer objType, const plat::TGUID& clsid) override {
    return RelationOf(objType, clsid);
  }
  plat::Pointer GetCollateRelationByName(Integer objType, const char* module) override {
    return RelationByName(objType, module ? module : "");
  }
  plat::Pointer GetCollateRelationByRef(Integer objType, Integer clsidRef) override {
    return RelationByRef(objType, clsidRef);
  }
  Integer CollateDetailsByName(Integer objType, Integer oldKey, Integer newKey, const char* module) override;
  Integer CollateDetails(Integer objType, Integer oldKey, Integer newKey, const plat::TGUID& clsid) override;
  WordBool SetKeyPairByName(Integer objType, Integer oldKey, Integer newKey, const char* module) override;
  WordBool SetKeyPair(Integer objType, Integer oldKey, Integer newKey, const plat::TGUID& clsid) override;
  Integer MergeParentOf(Integer objType, Integer key, const plat::TGUID& clsid) override;
  WordBool FindMergeText(Integer objType, const plat::TGUID& clsid, Integer key, qrv::TText* text) override;
  WordBool HasKeyPair(Integer objType, Integer oldKey) override;
  WordBool GetParams(TComPtr<qrv::IXMLNodes>& params) override;
  WordBool GetSession(TComPtr<qrv::IClientSession>& session) override;
  Integer GetOrgTypeCls() override;
  Integer GetDataBaseID() override;
  void AddOrgCls(Integer code) override;
  WordBool HasOrgCls() override;
  WordBool GetOrgClsRange(Integer& code, Integer& last) override;
  WordBool CheckOrgCls(Integer code, WordBool inRange) override;

  // ---- the same in the module's own terms (uCollateRelation.cpp)
  Integer GetServerID(const AnsiString& moduleIdent);
  Integer CollateKey(Integer key, Integer objType, const plat::TGUID& clsid);
  Integer CollateKeyByName(Integer key, Integer objType, const AnsiString& module);
  Integer TranslateKey(Integer oldKey, TCollateRelation* relation);
  TCollateRelation* RelationOf(Integer objType, const plat::TGUID& clsid);
  TCollateRelation* RelationByName(Integer objType, const AnsiString& module);
  TCollateRelation* RelationByRef(Integer objType, Integer clsidRef);
  // The pair recorded for the type, else 0.
  Integer RecordedKey(Integer objType, Integer oldKey);
  // The parameters tree, its "Regs" node filled from the source first.
  qrv::TXMLNodes* ParamsWithRegs();
  void SetStateMsg(const AnsiString& text);
  void SetErrorMsg(const AnsiString& text);
  void SetTitle(const AnsiString& text);

  // ---- merging (uMergeThread.cpp)
  // Connects to the source named by the first connection node; true when
  // the source server id is above 1.
  bool CreateConnection();
  void CloseConnection();
  // The thread's whole run: every configuration of the list, or the one
  // "Merging" node as it stands.
  void RunMerging();

  // ---- state
  Integer Status() const;
  void SetStatus(Integer value);
  Integer ServerID() const { return FServerID; }
  bool Running() const;
  // True while the merge runs its modules and no stop was asked for.
  bool GoingOn() const;
  // Sets a status of the run unless a stop was asked for; false then, and
  // the stop's status stays.
  bool SetRunStatus(Integer value);
  // Waits for the merging thread (when there is one) and frees it.
  void JoinThread();
  // A script's own connect or close; false while a merge runs or starts.
  bool BeginScriptCall();
  void EndScriptCall();
  // Ends the merge, the connection and the helpers when the module stops.
  void Shutdown();
  std::vector<AnsiString> LogLines(Integer from) const;
  void AddLog(const AnsiString& text);
  qrv::TXMLNodes* Params() const { return FParams; }
  qrv::TDataManager* ssMergeCorresp() const { return FssMergeCorresp; }
  qrv::TDataManager* ssMergeModules() const { return FssMergeModules; }
  // A module found through its web identifier (nil when none).
  TComPtr<qrv::IProjectModule> WebModule(const AnsiString& ident);

 private:
  friend class TMergingThread;
  // ---- commands (mMerging.cpp)
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void WriteMergeInfo(qrv::IXMLRequest* request);
  void StartMerging(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void StopMerging(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetMergeLog(qrv::IXMLRequest* request);
  bool RunSetupProgram(qrv::IClientSession* session);
  void StartMergingThread();
  void WriteAudit(qrv::IClientSession* session, const char* caption);
  // Calls the running module's helper (state or stop) when it has one.
  bool AskRunningHelper(Integer action, qrv::IXMLNodes* info);
  bool HasHelper(qrv::IProjectModule* module) const;
  AnsiString StateTitle(bool running) const;

  // ---- merging (uMergeThread.cpp)
  bool MergeConfiguration();
  void RunModules();
  void ReleaseHelpers();
  void ReadSourceRegistry(qrv::TXMLNodes* regs);
  TComPtr<qrv::IDataServer> DataServer();
  Integer RegisterConnection(qrv::TXMLNodes* node);

  // ---- script names (sMergingScript.cpp)
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void ScriptResult(qrv::IProcessor* processor, Integer index, Integer objType);
  bool ScriptConnect();
  bool FillValueList(qrv::IProcessor* processor);

  // ---- key relations (uCollateRelation.cpp)
  TCollateRelation* FindObjRel(Integer objType, bool& found);
  void AddObjRel(Integer objType, TCollateRelation* relation);
  void FreeObjRels();
  bool KeysTranslated(qrv::IProjectModule* module, Integer objType);
  void OpenCorrespTables();
  void LoadCorrespTable();
  void SaveCorrespTable();
  void SaveRelation(TCollateRelation* relation);

  struct THelperEntry {
    plat::Pointer Helper = nullptr;
    TComPtr<qrv::IProjectModule> Module;
  };

  qrv::TXMLNodes* FParams = nullptr;
  Integer FStatus = msCreated;
  plat::TDateTime FStartTime = 0;
  plat::TDateTime FStopTime = 0;
  TMergingThread* FThread = nullptr;
  bool FRunning = false;  // the thread has not yet finished its run
  bool FStarting = false;  // a web start is running its setup program
  Integer FScriptCalls = 0;  // scripts' own connects and closes under way
  Integer FServerID = 0;
  AnsiString FErrorMsg;
  AnsiString FStateMsg;
  AnsiString FTitle;
  bool FBreak = false;
  TComPtr<qrv::IProjectModule> FCurrent;
  std::array<THelperEntry, qrv::MaxModuleID> FContexts{};
  qrv::TRelation* FObjRels = nullptr;
  Integer FOrgTypeCls = 0;
  Integer FOrgClsCode = 0;
  Integer FOrgClsLast = 0;
  TComPtr<qrv::IClientSession> FSession;
  Integer FIndex = 0;
  Integer FCount = 0;
  Integer FDataBaseID = -1;
  std::vector<AnsiString> FLog;
  Integer FMergeCount = 0;
  Integer FMergeIndex = 0;
  std::vector<Integer> FOrgClsList;

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TDataManager* FssMergeCorresp = nullptr;
  qrv::TDataManager* FssMergeModules = nullptr;

  mutable std::mutex FLock;
  std::mutex FHelperUse;
  mutable std::mutex FContextLock;
  mutable std::shared_mutex FLogLock;
  std::recursive_mutex FRelLock;
};

}  // namespace config
