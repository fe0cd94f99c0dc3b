// The grid's checks of changes to items.
//
// What asks other modules runs before the table is locked: the user's
// rights, the object-link service's consent to a deletion (checked as the
// request arrives) and to a change of code (checked as the posted record
// is validated, before it is written). Whether a new code is free is asked
// once more under the table's write lock, where the record is inserted, so
// that two sessions posting one new code store one item.
#include "mClassifiers.h"

#include "DataMan.h"
#include "GridRights.h"
#include "LevelImages.h"
#include "ObjLinksX.h"
#include "RecordManager.h"
#include "Relation.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

namespace codebook {

namespace {

constexpr const char* ZeroCodeMessage = "Код классификатора не может быть нулевым";
constexpr const char* TakenCodeMessage = "Классификатор с кодом %s уже существует";
constexpr const char* RelinkMessage = "Ошибка корректировки связанных значений классификатора";
constexpr const char* UsedMessage = "Классификатор используется в других модулях";

qrv::IClientSession* SessionOf(qrv::TDataImage* image) {
  auto* context = dynamic_cast<qrv::TClientContext*>(image->Context());
  return context ? context->Session() : nullptr;
}

TClsLevels* LevelsOf(qrv::TDataImage* image) {
  auto* cls = dynamic_cast<TClsImage*>(image);
  return cls ? cls->Bound().get() : nullptr;
}

bool SameCode(TClsLevels* levels, const void* buffer, const qrv::TStrCode& code) {
  qrv::TStrCode other;
  return buffer && levels->StrCodeOfBuffer(buffer, other) && other == code;
}

// Under the table's read lock: a record other than self (the stored record
// buffer holds the new values of, nil for a new one) with buffer's code.
void* OtherWithCode(TClsLevels* levels, const void* buffer, const void* self) {
  qrv::TStrCode code;
  levels->StrCodeOfBuffer(buffer, code);
  void* found = nullptr;
  const Integer index = levels->GetBufferOf(code, found);
  if (index < 0) return nullptr;
  // Equal codes lie side by side in the table's order.
  for (const Integer i : {index, index - 1, index + 1}) {
    void* record = levels->Table()->GetRecord(i);
    if (record && record != buffer && record != self && SameCode(levels, record, code)) return record;
  }
  return nullptr;
}

[[noreturn]] void RefuseTakenCode(TClsLevels* levels, const void* buffer) {
  throw qrv::EWorkFlowError(plat::Format(TakenCodeMessage, {levels->GetDisplayText(buffer)}));
}

bool Lettered(TClsLevels* levels, const void* buffer) {
  return levels->StrCodeField() && !levels->StrCodeField()->GetAsString(buffer).empty();
}

}  // namespace

void TpmClassifiers::AssignGridEvents() {
  FbmMain->OnAssignImageManager = [this](qrv::TBookImage* image, Integer) {
    CheckClsImage(image);
    image->OnCheckRequest = [this](qrv::TDataImage* sender, qrv::TXMLNodes* tree, Integer flag) {
      if (flag == 1) CheckGridRequest(sender, tree);
    };
  };
  // The record manager's posts need the same rights as the grid's.
  FrmMain->OnCheckRequest = [this](qrv::TClientContext* context, Integer objType, qrv::TDataManager*,
                                   qrv::TXMLNodes* tree) {
    TClsDescription info;
    const Integer needed = qrv::NeededGridRight(tree);
    if (needed != 0 && context && GetDescription(objType, info)) CheckRight(context->Session(), info, needed);
  };
  FbmMain->OnNewImageRecord = [this](qrv::TBookImage* image, void* buffer, qrv::TXMLNodes* request,
                                     qrv::IClientSession*) { NewItem(image, buffer, request); };
  FbmMain->OnValidateImageRecord = [this](qrv::TBookImage* image, void* newBuf, void* oldBuf) {
    ValidateItem(image, newBuf, oldBuf);
  };
  FbmMain->OnCheckRecordNode = [this](qrv::TBookImage* image, qrv::TXMLNodes* recNode, qrv::TXMLNodes*, void* buffer,
                                      bool) {
    TClsLevels* levels = LevelsOf(image);
    if (!levels || !buffer) return;
    recNode->SetBoolVal("Hidden", (GetClsUserInfo(levels->ObjType(), levels->CodeOf(buffer)) & cuiNotActual) != 0);
  };
}

// Rights first; a deletion then needs the consent of the modules that refer
// to the item.
void TpmClassifiers::CheckGridRequest(qrv::TDataImage* image, qrv::TXMLNodes* tree) {
  const Integer needed = qrv::NeededGridRight(tree);
  TClsLevels* levels = LevelsOf(image);
  if (needed == 0 || !levels) return;
  qrv::IClientSession* session = SessionOf(image);
  CheckRight(session, levels->Info(), needed);
  if (needed != qrv::grDelete) return;
  TComPtr<qrv::IObjectLinker> linker;
  if (!CheckInterface(linker) || !linker) return;
  auto key = static_cast<Integer>(tree->GetIntVal("RecordKey"));
  if (key == 0) key = image->GetKeyOfIndex(static_cast<Integer>(tree->GetIntVal("RecordIndex")));
  Integer item = 0;
  {
    qrv::TDataReadHold read(levels->Table());
    void* buffer = nullptr;
    if (levels->GetBufferOfKey(key, buffer, false)) item = levels->GetCodeKey(buffer);
  }
  if (item == 0) return;
  qrv::TXMLNodes info;
  if (linker->CanDeleteObject(session, levels->ObjType(), item, qrv::NodeInterface(&info).Get())) return;
  throw qrv::EWorkFlowError(info.Content().empty() ? AnsiString(UsedMessage) : UsedMessage + (": " + info.Content()));
}

void TpmClassifiers::NewItem(qrv::TBookImage* image, void* buffer, qrv::TXMLNodes* request) {
  TClsLevels* levels = LevelsOf(image);
  auto* tree = dynamic_cast<qrv::TLevelImage*>(image);
  if (!levels || !tree) return;
  tree->InitNewRecord(buffer, request);
  // A lettered item is known by its letters; its code is given on insert.
  if (Lettered(levels, buffer)) levels->CodeField()->SetAsInteger(buffer, 0);
}

// The code of a coded classifier's item must be given and free; a changed
// code re-points the references of other modules before it is written.
void TpmClassifiers::ValidateItem(qrv::TBookImage* image, void* newBuf, void* oldBuf) {
  TClsLevels* levels = LevelsOf(image);
  if (!levels || !levels->AsCode()) return;
  const Integer code = levels->CodeOf(newBuf);
  const bool lettered = Lettered(levels, newBuf);
  if (code == 0 && !lettered) throw qrv::EWorkFlowError(ZeroCodeMessage);
  const Integer old = oldBuf ? levels->CodeOf(oldBuf) : 0;
  const bool changed = !oldBuf || old != code || lettered;
  if (changed) {
    qrv::TDataReadHold read(levels->Table());
    if (OtherWithCode(levels, newBuf, oldBuf)) RefuseTakenCode(levels, newBuf);
  }
  TComPtr<qrv::IObjectLinker> linker;
  if (old == 0 || code == 0 || old == code || !CheckInterface(linker) || !linker) return;
  if (!linker->CanReplaceObject(SessionOf(image), levels->ObjType(), old, code))
    throw qrv::EWorkFlowError(RelinkMessage);
}

void TpmClassifiers::CheckCodeUnique(TClsLevels* levels, void* buffer, Integer status) {
  if (status != qrv::rsInserted || !levels->AsCode()) return;
  if (Lettered(levels, buffer) && levels->CodeOf(buffer) == 0)
    levels->CodeField()->SetAsInteger(buffer, levels->KeyOfBuffer(buffer));
  if (OtherWithCode(levels, buffer, nullptr)) RefuseTakenCode(levels, buffer);
}

}  // namespace codebook
