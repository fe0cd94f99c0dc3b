// Object links: whether an object of some module may be deleted, or
// replaced by another one, while other modules may hold references to it.
// The modules registered for the object's type in ABLObjUpdates are asked
// in turn (the first refusal decides); when all agree, the configuration's
// update program named in the configuration registry has the last word.
// Scripts collect old/new key pairs per session and check them in one go.
//
// Rules the module keeps:
//  1. The validating modules are asked after the table's read lock is
//     released: their list is copied out first, since a module asked may
//     come back into this one.
//  2. Changing ABLObjTypes or ABLObjUpdates through the editor needs the
//     administrator's or the configuration right: the rows decide who is
//     asked before an object goes.
//  3. The pairs of a script batch belong to the session's context and are
//     used by that session's requests only.
#pragma once
#include "uConfigNames.h"
#include "ObjLinksX.h"
#include "ProjectModule.h"

#include <atomic>
#include <utility>
#include <vector>

namespace qrv {
class TDataManager;
class TQueryManager;
class TRecordManager;
}  // namespace qrv

namespace config {

class TpmObjLinks;

// A session's batch of old/new keys collected by a script.
class TObjLinksContext : public qrv::TClientContext {
 public:
  explicit TObjLinksContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);

  void PrepareABLObjUpdate(Integer objType);
  void AddABLObjValues(NativeInt oldKey, NativeInt newKey);
  // Every pair in the order added may be replaced; an empty batch may.
  bool CheckABLObjUpdate();

 private:
  TpmObjLinks* FModule = nullptr;
  Integer FObjType = 0;
  std::vector<std::pair<NativeInt, NativeInt>> FValues;
};

class TpmObjLinks : public qrv::TElementImpl<TpmObjLinks, qrv::TProjectModule, qrv::IObjectLinker> {
 public:
  explicit TpmObjLinks(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{F5CE88EB-35D9-4059-AEC1-11B53CBCF047}"; }
  static AnsiString WebIdent() { return "objlinks"; }
  Integer Version() override { return 268770227; }
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<TObjLinksContext>(); }
  TObjLinksContext* GetContext(qrv::IClientSession* session);

  // ---- IObjectLinker
  WordBool CanDeleteObject(qrv::IClientSession* session, Integer objType, NativeInt key, qrv::IXMLNodes* info) override;
  WordBool CanReplaceObject(qrv::IClientSession* session, Integer objType, NativeInt oldKey,
                            NativeInt newKey) override;

  // The configuration's update program's answer; true when there is none.
  bool RunUpdateProgram(qrv::IClientSession* session, Integer objType, NativeInt oldKey, NativeInt newKey);

 private:
  // The modules registered for the type, in class identifier order, each
  // asked until one refuses.
  bool ValidateByModules(qrv::IClientSession* session, Integer objType, NativeInt oldKey, NativeInt newKey,
                         qrv::IXMLNodes* info);
  void ReadUpdateProgram();
  // Commands, field texts and script names (sObjLinks.cpp).
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetObjTypeItems(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetObjUpdateItems(qrv::IXMLRequest* request);
  void AssignFieldTexts();
  void AssignScriptEvents();
  void ScriptResult(qrv::IProcessor* processor, Integer index, Integer paramCount);
  void CanDeleteFromScript(qrv::IProcessor* processor, Integer paramCount);
  void ShowLinksDialog(qrv::IProcessor* processor);

  qrv::TQueryManager* FqmConf = nullptr;
  qrv::TDataManager* FssABLObjUpdates = nullptr;
  qrv::TDataManager* FssABLObjTypes = nullptr;
  qrv::TRecordManager* FrmMain = nullptr;
  std::atomic<Integer> FUpdateProgID{0};
};

}  // namespace config
