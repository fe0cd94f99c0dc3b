// The subdivisions in the web grid: level images over the level view, the
// rights of a post or a delete, the code of a new record, a typed name
// turned into a name reference, the code checks of an edit, and the other
// modules asked (through the object linker) before a code changes meaning
// or a subdivision goes.
#include "mDepartments.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "LevelImages.h"
#include "LevelView.h"
#include "ObjLinksX.h"
#include "XMLRequest.h"

namespace departs {

namespace {

qrv::IClientSession* SessionOf(qrv::TBookImage* image) {
  return image && image->Context() ? image->Context()->Session() : nullptr;
}

qrv::TLevelImage* LevelImageOf(qrv::TBookImage* image) { return dynamic_cast<qrv::TLevelImage*>(image); }

}  // namespace

void TpmDepartments::AssignGridEvents() {
  FbmMain->OnAssignImageManager = [this](qrv::TBookImage* image, Integer) {
    if (qrv::TLevelImage* levels = LevelImageOf(image)) levels->SetLevels(FlvDepartments);
    // Checked on the very tree a grid command runs from, before it reads
    // or writes anything.
    image->OnCheckRequest = [this, image](qrv::TDataImage*, qrv::TXMLNodes* tree, Integer phase) {
      if (phase == 1 && tree) CheckGridRights(image, tree);
    };
  };
  FbmMain->OnResetDataImage = [](qrv::TBookImage* image, plat::TList*, qrv::IClientSession*) {
    if (qrv::TLevelImage* levels = LevelImageOf(image)) levels->ResetLevelRecords();
  };
  FbmMain->OnNewImageRecord = [](qrv::TBookImage* image, void* buffer, qrv::TXMLNodes* request, qrv::IClientSession*) {
    if (qrv::TLevelImage* levels = LevelImageOf(image)) levels->InitNewRecord(buffer, request);
  };
  FbmMain->OnValidateImageRecord = [this](qrv::TBookImage* image, void* work, void* shared) {
    ValidateGridRecord(image, work, shared);
  };
  FbmMain->OnChangeImageRecord = [this](qrv::TBookImage* image, void* work, void* before) {
    ChangeGridRecord(image, work, before);
  };
  FbmMain->OnDeleteImageRecord = [this](qrv::TBookImage* image, void* buffer) { DeleteGridRecord(image, buffer); };
}

// A name typed into the calculated name column becomes the record's name
// reference. Done while the grid holds no lock: the value store is asked.
void TpmDepartments::TakeTypedName(void* work) {
  if (!FTitle->GetModified(work) || FName->GetModified(work)) return;
  const AnsiString title = FTitle->GetAsString(work);
  if (title.empty()) throw qrv::EWorkFlowError("Наименование не может быть пустым");
  const Integer ref = SetOrgClsName(title);
  FName->SetAsInteger(work, ref);
  if (ref < 0) FRefTitle->SetAsInteger(work, -ref);
}

// The grid's own check of a posted record, before it is stored. A changed
// code must be above 0 and not another subdivision's.
void TpmDepartments::ValidateGridRecord(qrv::TBookImage*, void* work, void* shared) {
  TakeTypedName(work);
  qrv::TDataReadHold read(FssDepartments);
  const TCodeParts parts = CodeParts(work);
  // A new record has no values yet; its code is always checked.
  if (!FID->IsNull(shared) && parts == CodeParts(shared)) return;
  if (const char* refusal = CodeRefusal(parts, FTree->IDOf(work))) throw qrv::EWorkFlowError(refusal);
}

// Called once the record is stored, with the private copies of its old and
// new values.
void TpmDepartments::ChangeGridRecord(qrv::TBookImage* image, void* work, void* before) {
  CarryCodeChange(SessionOf(image), FCode->GetAsInteger(before), FCode->GetAsInteger(work));
}

// Asked with the record under the grid's read lock: the linker decides
// whether other modules still hold the code or the identifier.
void TpmDepartments::DeleteGridRecord(qrv::TBookImage* image, void* buffer) {
  TComPtr<qrv::IObjectLinker> linker;
  if (!CheckInterface(linker) || !linker) return;
  qrv::IClientSession* session = SessionOf(image);
  const Integer code = FCode->GetAsInteger(buffer);
  qrv::TXMLNodes reply;
  TComPtr<qrv::IXMLNodes> info = qrv::NodeInterface(&reply);
  AnsiString message;
  if (code != 0 && !linker->CanDeleteObject(session, qrv::otDepartmentCode, code, info.Get()))
    message = "Код структурного подразделения используется в других модулях";
  else if (!linker->CanDeleteObject(session, qrv::otDepartment, FTree->IDOf(buffer), info.Get()))
    message = "Подразделение используется в других модулях";
  if (message.empty()) return;
  if (!reply.Content().empty()) message += ": " + reply.Content();
  throw qrv::EWorkFlowError(message);
}

}  // namespace departs
