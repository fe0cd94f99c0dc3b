// What scripts see of the merging module: the global function that answers
// the manager, and the manager's members that let a script drive a merge of
// its own (connect, translate keys, record pairs, close) on its own thread.
#include "mMerging.h"

#include "uCollateRelation.h"
#include "uConfigTables.h"

#include "ABLX.h"
#include "DataMan.h"
#include "DateTime.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "XMLTreeItf.h"

#include <map>

namespace config {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;

namespace merging_script {

using qrv::stInteger;
using qrv::stObject;
using qrv::stString;

using qrv::otStringList;
constexpr Integer otConnection = 1300;
constexpr Integer otNodeTree = 1440;
using qrv::DeclarationMark;
// The object options bit of types whose keys are kept unchanged.
constexpr Integer ObjectOptionKeepKeys = 4;

enum TMember : Integer {
  mbManager = 101,
  mbStart = 2438, mbKeyOf = 2439, mbFinish = 2440, mbParams = 2441, mbConnect = 2442, mbAddKey = 2443,
  mbValueList = 2444
};

// Holds a script's own connect or close; a running (or starting) merge is
// left alone: closing would free the helper its thread is running.
class TScriptCall {
 public:
  explicit TScriptCall(TpmMerging* module) : FModule(module) {
    if (!FModule->BeginScriptCall())
      throw plat::Exception(
          "Идет слияние данных: подключение и закрытие слияния из программы недоступны до его окончания");
  }
  ~TScriptCall() { FModule->EndScriptCall(); }
  TScriptCall(const TScriptCall&) = delete;
  TScriptCall& operator=(const TScriptCall&) = delete;

 private:
  TpmMerging* FModule = nullptr;
};

}  // namespace merging_script

bool TpmMerging::BeginScriptCall() {
  std::lock_guard<std::mutex> guard(FLock);
  if (FRunning || FStarting) return false;
  ++FScriptCalls;
  return true;
}

void TpmMerging::EndScriptCall() {
  std::lock_guard<std::mutex> guard(FLock);
  --FScriptCalls;
}

void TpmMerging::MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                                const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  using namespace merging_script;
  mapType("", 0, -1);
  mapIdent("МенеджерСлияния", mbManager, otMergingManager, true, nullptr, nullptr);
  mapType("МенеджерСлияния", DeclarationMark + otMergingManager, -1);
  mapIdent("НачатьСлияние", mbStart, stInteger, true, nullptr, nullptr);
  mapIdent("ОбъектПоКлючу", mbKeyOf, stObject, true,
           params({prm("Ключ", stObject), prm("Тип", stInteger), prm("Модуль", stString)}), nullptr);
  mapIdent("ЗакончитьСлияние", mbFinish, 0, true, nullptr, nullptr);
  mapIdent("Параметры", mbParams, otNodeTree, true, nullptr, nullptr);
  mapIdent("Подключение", mbConnect, otConnection, true, nullptr, nullptr);
  mapIdent("ДобавитьКлючОбъекта", mbAddKey, 0, true,
           params({prm("ТипОбъекта", stInteger), prm("Старый", stInteger), prm("Новый", stInteger),
                   prm("КлассМодуля", stString)}),
           nullptr);
  mapIdent("СписокЗначений", mbValueList, stObject, true,
           params({prm("Список", otStringList), prm("Тип", stInteger), prm("Модуль", stString)}), nullptr);
}

// A connection made by a script counts as a merge from then on.
bool TpmMerging::ScriptConnect() {
  if (!CreateConnection()) return false;
  std::lock_guard<std::mutex> guard(FLock);
  FStatus = msMerging;
  FStartTime = plat::Now();
  FStopTime = 0;
  return true;
}

void TpmMerging::ScriptResult(qrv::IProcessor* processor, Integer index, Integer objType) {
  using namespace merging_script;
  index &= 0xFFFF;  // the high half names the module
  if (objType == 0) {
    if (index == mbManager) processor->SetPtrResult(static_cast<qrv::IMergingManager*>(this));
    return;
  }
  if (objType != otMergingManager) return;
  switch (index) {
    case mbStart: {
      if (processor->GetWatching()) return processor->DisableWatch();
      TScriptCall call(this);
      processor->SetIntResult(ScriptConnect() ? 1 : 0);
      return;
    }
    case mbKeyOf: {
      const Integer key = AsKey(processor->GetPtrParam(0));
      const Integer type = static_cast<Integer>(processor->GetIntParam(1));
      const AnsiString module = StrParamText(processor, 2);
      processor->SetPtrResult(AsPointer(module.empty() ? RecordedKey(type, key) : CollateKeyByName(key, type, module)));
      return;
    }
    case mbFinish: {
      TScriptCall call(this);
      CloseConnection();
      return;
    }
    case mbParams: processor->SetPtrResult(qrv::NodeIntf<qrv::IXMLNodes>(FParams).Get()); return;
    case mbConnect: {
      TScriptCall call(this);
      processor->SetPtrResult(AsPointer(ScriptConnect() ? ServerID() : -1));
      return;
    }
    case mbAddKey:
      SetKeyPairByName(static_cast<Integer>(processor->GetIntParam(0)), static_cast<Integer>(processor->GetIntParam(1)),
                       static_cast<Integer>(processor->GetIntParam(2)), StrParamText(processor, 3).c_str());
      return;
    case mbValueList:
      processor->SetPtrResult(AsPointer(FillValueList(processor) ? 1 : 0));
      return;
    default: return;
  }
}

// The objects of a type the module lists, and, for a type whose keys are
// kept, the old keys of the saved pairs the list lacks, named by the module.
bool TpmMerging::FillValueList(qrv::IProcessor* processor) {
  using namespace merging_script;
  auto* list = static_cast<qrv::IAnsiStrings*>(processor->GetPtrParam(0));
  const Integer type = static_cast<Integer>(processor->GetIntParam(1));
  plat::TGUID clsid{};
  TComPtr<qrv::IProjectModule> module;
  if (!list || ServerID() == -1 || !plat::TryStringToGUID(StrParamText(processor, 2), clsid) || !CheckModule(clsid, module))
    return false;
  const bool answer = module->FillMergeList(this, static_cast<plat::Word>(type), list) != 0;
  if (!FssMergeCorresp->Active() || (module->GetObjectOptions(type) & ObjectOptionKeepKeys) == 0) return answer;
  std::vector<Integer> keys;
  {
    qrv::TDataReadHold hold(FssMergeCorresp);
    Integer first = 0;
    Integer last = -1;
    if (FssMergeCorresp->GetScope(qrv::TDataManager::Values({type}), first, last))
      for (Integer i = first; i <= last; ++i)
        keys.push_back(Field(FssMergeCorresp, "OldKey")->GetAsInteger(FssMergeCorresp->GetRecord(i)));
  }
  TComPtr<qrv::IClientSession> session = processor->GetSession();
  for (Integer key : keys)
    if (list->IndexOfObjRef(key) < 0) list->AddObjRef(module->GetObjectName(session.Get(), type, key, -1, 0), key);
  return answer;
}

}  // namespace config
