#include "MergingHelper.h"

#include "FieldKinds.h"
#include "ProjectModule.h"
#include "Relation.h"
#include "Sectors.h"
#include "ServerX.h"
#include "StrUtils.h"

#include <cctype>
#include <cstring>

namespace qrv {

TMergingHelper::TMergingHelper(IMergingManager* manager, TProjectModule* module)
    : FQueryMan(plat::Construct<TQueryManager>(nullptr)), FManager(manager) {
  Integer serverID = FManager && module ? FManager->GetMergeServerID(module->ElementClass().StrGUID().c_str()) : 0;
  FQueryMan->SetServerID(serverID);
  TComPtr<IDataServer> dataServer;
  if (!module || !module->CheckInterface(dataServer)) return;
  TComPtr<IQueryManager> queryManager;
  dataServer->GetQueryManager(queryManager, serverID);
  if (queryManager) FQueryMan->SetQueryManager(queryManager.Get());
}

TMergingHelper::~TMergingHelper() = default;

AnsiString TMergingHelper::State() const {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FState;
}

void TMergingHelper::GetState(IXMLNodes* info) {
  if (!info) return;
  info->Set_Value("Count", std::to_string(FCount.load()));
  info->Set_Value("Index", std::to_string(FIndex.load()));
  info->Set_Value("State", State());
}

void TMergingHelper::AddInLog(const AnsiString& value) {
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    FState = value;
  }
  if (FManager) FManager->SetStateMessage(value.c_str());
}

namespace {

bool WordChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || std::isalnum(byte) || c == '_';
}

// word stands alone somewhere in text (any case).
bool HasWord(const AnsiString& text, const char* word) {
  const size_t length = std::strlen(word);
  for (size_t i = 0; i + length <= text.size(); ++i)
    if (plat::AnsiSameText(text.substr(i, length), word) && (i == 0 || !WordChar(text[i - 1])) &&
        (i + length == text.size() || !WordChar(text[i + length])))
      return true;
  return false;
}

}  // namespace

AnsiString TMergingHelper::SourceStatement(const AnsiString& configured, const AnsiString& fallback, bool* refused) {
  const AnsiString sql = TrimAnsiStr(configured);
  const bool select = sql.size() > 7 && plat::AnsiSameText(sql.substr(0, 6), "select") &&
                      std::isspace(static_cast<unsigned char>(sql[6]));
  const bool plain = select && sql.find_first_of(";{}") == AnsiString::npos && !HasWord(sql, "into");
  if (refused) *refused = !sql.empty() && !plain;
  return plain ? sql : fallback;
}

void TMergingHelper::FillObjList(IAnsiStrings* list, TRelation* relation, TSector* keySector, TSector* nameSector) {
  if (!list || !relation || !keySector || !nameSector) return;
  for (Integer i = 0; i < relation->Count(); ++i) {
    void* record = relation->Records(i);
    list->AddObjRef(nameSector->GetBufString(record), keySector->GetBufInteger(record));
  }
}

// Keys of parameter objects and project types name objects of the other
// database: the manager turns them into the keys those objects have here.
// Any other integer is copied as it is.
Integer TMergingHelper::MergedKey(TDataField* field, Integer value) const {
  if (!FManager) return value;
  if (auto* param = dynamic_cast<TParamObjectField*>(field))
    return FManager->CollateParamObjectKey(value, param->ParamObjType() & 0xFFFF, param->Identifier().c_str());
  if (auto* typed = dynamic_cast<TPrjTypeField*>(field))
    return FManager->CollatePrjTypeKey(value, static_cast<Integer>(typed->Tag() & 0xFFFF), typed->GUID());
  return value;
}

void TMergingHelper::MergeFields(TRelation* relation, TDataField* field, const void* buffer, void* destBuffer,
                                 Integer index, TDataField* skipField) {
  TDataManager* dataMan = field ? field->DataMan() : nullptr;
  if (!relation || !dataMan || !buffer || !destBuffer) return;
  for (Integer i = field->Index() + index; i >= 0 && i < dataMan->FieldCount(); ++i) {
    TDataField* f = dataMan->GetField(i);
    if (f == skipField || f->FieldKind() != 0) continue;
    TSector* source = relation->FindSector(f->FieldName());
    if (!source || source->BufIsNull(buffer)) continue;
    switch (f->FieldType()) {
      case plat::ftString:
      case plat::ftMemo: f->SetAsAnsiStr(destBuffer, source->GetBufString(buffer)); break;
      case plat::ftSmallint: f->SetAsInteger(destBuffer, source->GetBufInteger(buffer)); break;
      case plat::ftInteger: f->SetAsInteger(destBuffer, MergedKey(f, source->GetBufInteger(buffer))); break;
      case plat::ftFloat: f->SetAsFloat(destBuffer, source->GetBufFloat(buffer)); break;
      case plat::ftLargeint: f->SetAsInt64(destBuffer, source->GetBufInt64(buffer)); break;
      default: break;
    }
  }
}

}  // namespace qrv

// ---- the module's merge operations ---------------------------------------------------

namespace qrv {

TMergingHelper* TProjectModule::GetMergingHelper(IMergingManager* manager) {
  if (!manager) throw plat::Exception("Не задан менеджер объединения");
  auto* helper = static_cast<TMergingHelper*>(manager->GetMergingHelper(ModuleID()));
  if (helper) return helper;
  helper = GetMergingClass()(manager, this);
  if (!manager->SetMergingHelper(ModuleID(), helper, this)) {
    // Out of the manager's range: the helper would have no owner.
    plat::Free(helper);
    throw plat::Exception(plat::Format("Модуль %d не может участвовать в объединении", {Integer(ModuleID())}));
  }
  return helper;
}

Integer TProjectModule::ProcessMerging(IMergingManager* manager, Integer action, IXMLNodes* info) {
  if (!manager) return 0;
  if (action == maMergeRelease) {
    auto* helper = static_cast<TMergingHelper*>(manager->GetMergingHelper(ModuleID()));
    manager->SetMergingHelper(ModuleID(), nullptr, nullptr);
    plat::Free(helper);
    return 0;
  }
  if (action < maMergeStart || action > maMergeProgress) return 0;
  TMergingHelper* helper = GetMergingHelper(manager);
  switch (action) {
    case maMergeStart:
      if (helper->Start()) helper->Execute(info);
      break;
    case maMergeStop: helper->Terminate(); break;
    default: helper->GetState(info); break;
  }
  return helper->Status();
}

// Without a manager there is no merge to answer for: every question gets 0.

Integer TProjectModule::CollateObject(IMergingManager* manager, Word objType, Integer objRef, WordBool& linkAdded) {
  if (!manager) return 0;
  return GetMergingHelper(manager)->Collate(objType, objRef, linkAdded);
}

Integer TProjectModule::CollateParent(IMergingManager* manager, Word objType, Integer oldPar, Integer newPar) {
  if (!manager) return 0;
  return GetMergingHelper(manager)->Details(objType, oldPar, newPar);
}

WordBool TProjectModule::FindMergeText(IMergingManager* manager, Word objType, Integer objRef, TText* text) {
  if (!manager || !text) return 0;
  return GetMergingHelper(manager)->GetText(objType, objRef, *text) ? -1 : 0;
}

Integer TProjectModule::MergeParentOf(IMergingManager* manager, Word objType, Integer objRef) {
  if (!manager) return 0;
  return GetMergingHelper(manager)->GroupOf(objType, objRef);
}

Integer TProjectModule::GetMergeFlags(IMergingManager* manager, Word objType) {
  if (!manager) return 0;
  return GetMergingHelper(manager)->Options(objType);
}

WordBool TProjectModule::FillMergeList(IMergingManager* manager, Word objType, IAnsiStrings* list) {
  if (!manager) return 0;
  return GetMergingHelper(manager)->ObjList(objType, list) ? -1 : 0;
}

Integer TProjectModule::LastMergeCode(IMergingManager* manager, Word objType, Integer objRef) {
  if (!manager) return 0;
  return GetMergingHelper(manager)->LastCls(objType, objRef);
}

}  // namespace qrv
