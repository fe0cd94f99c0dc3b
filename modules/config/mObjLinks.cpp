/*
 * Decides whether an object may be deleted or replaced by another. The modules registered for its
 * type in ABLObjUpdates are asked one after another, and if none refuses, the configured program
 * has the last word; a new key of 0 stands for deletion. A session can check many replacements at
 * once through TObjLinksContext, which is prepared for one type, filled with key pairs and then
 * checked. Both tables are also served through the record manager, where posting and deleting call
 * for the configuration right.
 */
#include "mObjLinks.h"
#include "mConfig.h"

#include "CfgRegistry.h"
#include "Collation.h"
#include "DataMan.h"
#include "ModuleLoader.h"
#include "QueryMan.h"
#include "RecordManager.h"
#include "RegistryX.h"
#include "StrUtils.h"
#include "uConfigTables.h"

#include <algorithm>

namespace config {

using qrv::TDataReadHold;

namespace {

// A GUID text in its full 38-character form.
bool ParseModuleGUID(const AnsiString& text, plat::TGUID& guid) {
  // The form is tested first because the CLSID column is 64 wide and can hold text that is no
  // GUID.
  return qrv::IsValidStrGUID(text) && plat::TryStringToGUID(text, guid);
}

// Any value but 0 lets the change go ahead; a program that set nothing
// does not.
bool ProgramAllows(const plat::TVariant& result) {
  if (plat::VarIsClear(result) || plat::VarIsNull(result)) return false;
  // Numbers are compared as doubles, so 0.5 and -1 allow the change and only zero refuses it.
  if (plat::VarIsNumeric(result)) return result.AsDouble() != 0.0;
  return !plat::VarSameValue(result, plat::TVariant(0));
}

}  // namespace

// ---- the session's batch

TObjLinksContext::TObjLinksContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TClientContext(owner, session), FModule(dynamic_cast<TpmObjLinks*>(owner)) {}

// Has to come before the pairs are added: it sets the type they are checked under and drops those
// of an earlier batch.
void TObjLinksContext::PrepareABLObjUpdate(Integer objType) {
  FObjType = objType;
  FValues.clear();
}

void TObjLinksContext::AddABLObjValues(NativeInt oldKey, NativeInt newKey) { FValues.emplace_back(oldKey, newKey); }

// Stops at the first pair refused. If the owner was not a TpmObjLinks there is nobody to ask, so
// only an empty batch passes.
bool TObjLinksContext::CheckABLObjUpdate() {
  if (!FModule) return FValues.empty();
  for (const auto& [oldKey, newKey] : FValues)
    if (!FModule->CanReplaceObject(Session(), FObjType, oldKey, newKey)) return false;
  return true;
}

// ---- the module

TpmObjLinks::TpmObjLinks(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(66);
  FqmConf = plat::Construct<qrv::TQueryManager>(this);
  FqmConf->SetName("qmConf");
  FqmConf->SetServerID(1);
  FssABLObjUpdates = NewTable(this, FqmConf, "ABLObjUpdates",
                              {{"ID", plat::ftAutoInc, 0}, {"ObjType", plat::ftInteger, 0}, {"CLSID", plat::ftString, 64}},
                              "ObjType;CLSID", TableScript("ABLObjUpdates", {"ID", "ObjType", "CLSID"}));
  FssABLObjTypes = NewTable(this, FqmConf, "ABLObjTypes", {{"ID", plat::ftAutoInc, 0}, {"ObjType", plat::ftInteger, 0}},
                            "ObjType", TableScript("ABLObjTypes", {"ID", "ObjType"}));
  FrmMain = plat::Construct<qrv::TRecordManager>(this);
  FrmMain->SetName("rmMain");
  FrmMain->SetGetAllFields(false);
  // The numbers 1 and 2 select a table here and have nothing to do with the object types stored in
  // the tables. Any other number gets no table.
  FrmMain->OnGetDataMan = [this](qrv::TClientContext*, Integer objType) -> qrv::TDataManager* {
    switch (objType) {
      case 1: return FssABLObjTypes;
      case 2: return FssABLObjUpdates;
    }
    return nullptr;
  };
  // Only these two commands are checked, so a further command that writes would have to be added
  // here. Without a context the right is checked for a null session.
  FrmMain->OnCheckRequest = [](qrv::TClientContext* context, Integer, qrv::TDataManager*, qrv::TXMLNodes* tree) {
    const AnsiString command = tree->GetValue("Command");
    if (plat::AnsiSameText(command, "PostRecord") || plat::AnsiSameText(command, "DeleteRecord"))
      CheckConfigRight(context ? context->Session() : nullptr);
  };
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf) ReadUpdateProgram();
  };
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  AssignFieldTexts();
  AssignScriptEvents();
}

TObjLinksContext* TpmObjLinks::GetContext(qrv::IClientSession* session) {
  // The cast is unchecked, so this module's contexts must be created as TObjLinksContext.
  return static_cast<TObjLinksContext*>(TProjectModule::GetContext(session));
}

// Read once: a changed setting counts from the next start of the module.
void TpmObjLinks::ReadUpdateProgram() {
  // If the path cannot be opened, FUpdateProgID keeps its value; 0 means that no program is asked.
  qrv::TRegistryHelper helper(Project());
  if (helper.OpenPath("Конфигурация\\Программы\\Служебные", qrv::IConfigRegistry::IID))
    FUpdateProgID = helper.ReadInteger("Замена и удаление объектов");
}

// With no program set or no machine to run it, the change goes ahead, since the callers get here
// only after the modules have agreed. The program receives type, old key and new key in that
// order.
bool TpmObjLinks::RunUpdateProgram(qrv::IClientSession* session, Integer objType, NativeInt oldKey,
                                   NativeInt newKey) {
  const Integer progID = FUpdateProgID.load();
  if (progID == 0) return true;
  TComPtr<qrv::IABLMachine> machine;
  if (!CheckInterface(machine) || !machine) return true;
  plat::TVariant params =
      plat::VarArrayOf({plat::TVariant(objType), plat::TVariant(static_cast<plat::Int64>(oldKey)),
                        plat::TVariant(static_cast<plat::Int64>(newKey))});
  plat::TVariant result;
  machine->ExecProgram(result, session, progID, params);
  return ProgramAllows(result);
}

bool TpmObjLinks::ValidateByModules(qrv::IClientSession* session, Integer objType, NativeInt oldKey,
                                    NativeInt newKey, qrv::IXMLNodes* info) {
  std::vector<AnsiString> modules;
  {
    // The module texts are copied under the hold and the modules asked after it ends, so the table
    // is not held while other modules' code runs.
    TDataReadHold hold(FssABLObjUpdates);
    for (Integer i = 0; i < FssABLObjUpdates->RecordCount(); ++i) {
      void* rec = FssABLObjUpdates->GetRecord(i);
      if (Field(FssABLObjUpdates, "ObjType")->GetAsInteger(rec) == objType)
        modules.push_back(Field(FssABLObjUpdates, "CLSID")->GetAsString(rec));
    }
  }
  // Sorting makes the order of asking independent of the row order, so when several modules would
  // refuse, the same one answers first.
  std::sort(modules.begin(), modules.end(), [](const AnsiString& a, const AnsiString& b) {
    return qrv::CompareAnsiChars(a.c_str(), b.c_str()) < 0;
  });
  for (const AnsiString& text : modules) {
    plat::TGUID clsid{};
    TComPtr<qrv::IProjectModule> module;
    // A module the configuration does not have is not asked.
    if (!ParseModuleGUID(text, clsid) || !CheckModule(clsid, module)) continue;
    // The first refusal ends the round, and later modules are not asked.
    if (!module->ValidateObject(session, objType, oldKey, newKey, info)) return false;
  }
  return true;
}

WordBool TpmObjLinks::CanDeleteObject(qrv::IClientSession* session, Integer objType, NativeInt key,
                                      qrv::IXMLNodes* info) {
  const AnsiString named = info ? info->Get_Value("Module") : AnsiString();
  if (!named.empty()) {
    // The caller names the one module that decides.
    plat::TGUID clsid{};
    TComPtr<qrv::IProjectModule> module;
    // A named module that cannot be found refuses the deletion, whereas ValidateByModules skips
    // such a module. On this path the update program is not run either.
    if (!ParseModuleGUID(named, clsid) || !CheckModule(clsid, module)) return plat::WordFalse;
    return plat::ToWordBool(module->ValidateObject(session, objType, key, 0, info) != 0);
  }
  return plat::ToWordBool(ValidateByModules(session, objType, key, 0, info) &&
                          RunUpdateProgram(session, objType, key, 0));
}

WordBool TpmObjLinks::CanReplaceObject(qrv::IClientSession* session, Integer objType, NativeInt oldKey,
                                       NativeInt newKey) {
  // The order matters: the program runs only when no module has refused. No info node is passed,
  // so ValidateObject has to cope with null.
  return plat::ToWordBool(ValidateByModules(session, objType, oldKey, newKey, nullptr) &&
                          RunUpdateProgram(session, objType, oldKey, newKey));
}

}  // namespace config
