// Changes of a subdivision record that the grid, the scripts and the merge
// share: one column changed and stored, a typed name, and a code part with
// its checks and the modules linked to the code told afterwards.
#include "mDepartments.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "ObjLinksX.h"

namespace departs {

const char* TpmDepartments::CodeRefusal(const TCodeParts& parts, Integer id) const {
  if (parts[0] <= 0) return "Значение кода структурного подразделения не может быть нулевым";
  if (CodeTaken(parts, id)) return "Код структурного подразделения уже задействован";
  return nullptr;
}

bool TpmDepartments::ChangeDepartment(Integer id, const std::function<void(void*)>& change) {
  qrv::TDataReadHold read(FssDepartments);
  qrv::TDataWriteHold write(FssDepartments);
  void* buffer = FTree->ByID(id);
  if (!buffer) return false;
  change(buffer);
  FssDepartments->ModifyRecord(buffer);
  return true;
}

// The text is stored first: the value store is another module.
void TpmDepartments::SetNameText(Integer id, const AnsiString& text) {
  const Integer ref = SetOrgClsName(text);
  ChangeDepartment(id, [&](void* buffer) {
    FName->SetAsInteger(buffer, ref);
    if (ref < 0)
      FRefTitle->SetAsInteger(buffer, -ref);
    else
      FRefTitle->Clear(buffer);
  });
}

// A subdivision without a name takes its full name as its name as well.
void TpmDepartments::SetFullName(Integer id, const AnsiString& text) {
  const Integer ref = SetOrgClsName(text);
  ChangeDepartment(id, [&](void* buffer) {
    FFullName->SetAsString(buffer, text);
    if (FName->GetAsInteger(buffer) != 0) return;
    FName->SetAsInteger(buffer, ref);
    if (ref < 0) FRefTitle->SetAsInteger(buffer, -ref);
  });
}

void TpmDepartments::ChangeCodePart(qrv::IClientSession* session, Integer id, Integer part, Integer value) {
  if (part < 0 || part >= static_cast<Integer>(FCodeFields.size())) return;
  Integer oldCode = 0, newCode = 0;
  {
    qrv::TDataReadHold read(FssDepartments);
    qrv::TDataWriteHold write(FssDepartments);
    void* buffer = FTree->ByID(id);
    if (!buffer) return;
    TCodeParts parts = CodeParts(buffer);
    if (parts[static_cast<size_t>(part)] == value) return;
    parts[static_cast<size_t>(part)] = value;
    if (const char* refusal = CodeRefusal(parts, id)) throw qrv::EWorkFlowError(refusal);
    oldCode = FTree->CodeOf(buffer);
    FCodeFields[static_cast<size_t>(part)]->SetAsInteger(buffer, value);
    FssDepartments->ModifyRecord(buffer);
    newCode = FTree->CodeOf(buffer);
  }
  CarryCodeChange(session, oldCode, newCode);
}

// The modules that keep the code follow it to its new value.
void TpmDepartments::CarryCodeChange(qrv::IClientSession* session, Integer oldCode, Integer newCode) {
  if (oldCode == 0 || newCode == 0 || oldCode == newCode) return;
  TComPtr<qrv::IObjectLinker> linker;
  if (!CheckInterface(linker) || !linker) return;
  if (!linker->CanReplaceObject(session, qrv::otDepartmentCode, oldCode, newCode))
    throw qrv::EWorkFlowError("Ошибка корректировки связанных значений классификатора");
}

}  // namespace departs
