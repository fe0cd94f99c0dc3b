// Kin of persons: the calculated age and full name of a kin record, its
// display name, the kin grid's image of one person, the full name typed
// into the grid split into the three name keys, and the per-session lists
// of a person's kin and renderings.
#include "mCadres.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "PersonalX.h"
#include "PrjDataMan.h"
#include "StaffX.h"

namespace persons {

using qrv::TDataManager;
using qrv::TDataReadHold;

void TpmCadres::AssignKinEvents() {
  FssKin->OnCalcFields = [this](TDataManager*, void* buffer, qrv::TSessionContext* context) {
    CalcKinFields(buffer, context);
  };
  // Sessions compare the counter to know that their kin lists are stale:
  // a change here, or one another server reports.
  FssKin->OnChangeRecord = [this](TDataManager*, void*, Integer, qrv::TSessionContext*) { ++FKinChanges; };
  FssKin->OnSynchRecord = [this](TDataManager*, void*, Integer, qrv::TSessionContext*) { ++FKinChanges; };
  FbmMain->OnResetDataImage = [this](qrv::TBookImage* image, plat::TList* buffers, qrv::IClientSession*) {
    ResetKinImage(image, buffers);
  };
  FbmMain->OnNewImageRecord = [this](qrv::TBookImage* image, void* buffer, qrv::TXMLNodes*, qrv::IClientSession*) {
    if (image->DataMan() == FssKin) FKinPersonID->SetAsInteger(buffer, image->GroupID());
  };
  // The grid's posted copy, before any lock: the reference books that turn
  // the typed names into keys are other modules.
  FbmMain->OnValidateImageRecord = [this](qrv::TBookImage* image, void* work, void*) {
    if (image->DataMan() == FssKin) SplitKinName(work, image->Context());
  };
}

void TpmCadres::CalcKinFields(void* buffer, qrv::TSessionContext* context) {
  qrv::IClientSession* session = context ? context->Session() : nullptr;
  if (session && !FKinBirthDate->IsNull(buffer)) {
    Integer age = 0;
    LongTimeBetween(FKinBirthDate->GetAsInteger(buffer), session->GetUsedDate(), age);
    FKinAge->SetAsInteger(buffer, age);
  }
  FKinFIO->SetAsString(buffer, JoinFullName(FKinSurName->GetDisplayText(buffer, context),
                                            FKinFirstName->GetDisplayText(buffer, context),
                                            FKinPatronymic->GetDisplayText(buffer, context)));
}

void TpmCadres::SplitKinName(void* work, qrv::TSessionContext* context) {
  if (!FKinFIO->GetModified(work)) return;
  const TFullName name = SplitFullName(FKinFIO->GetAsString(work));
  FKinSurName->SetText(work, context, name.SurName);
  FKinFirstName->SetText(work, context, name.FirstName);
  FKinPatronymic->SetText(work, context, name.Patronymic);
}

void TpmCadres::ResetKinImage(qrv::TBookImage* image, plat::TList* buffers) {
  TDataManager* dm = image->DataMan();
  if (!dm || !buffers) return;
  TDataReadHold hold(dm);
  Integer first = 0, last = -1;
  if (!dm->GetInt32Scope(image->GroupID(), first, last)) return;
  for (Integer i = first; i <= last; ++i) buffers->Add(dm->GetRecord(i));
}

std::vector<Integer> TpmCadres::KinOfPerson(Integer personID) {
  std::vector<Integer> result;
  TDataReadHold hold(FssKin);
  Integer first = 0, last = -1;
  if (!FssKin->GetInt32Scope(personID, first, last)) return result;
  for (Integer i = first; i <= last; ++i) result.push_back(FKinID->GetAsInteger(FssKin->GetRecord(i)));
  return result;
}

AnsiString TpmCadres::GetKinName(Integer kinID, Integer usedDate) {
  Integer keys[3] = {0, 0, 0};
  Integer personID = 0;
  {
    TDataReadHold hold(FssKin);
    void* rec = nullptr;
    if (!FssKin->FindInt32KeyBuffer(kinID, rec) || !rec) return AnsiString();
    keys[0] = FKinSurName->GetAsInteger(rec);
    keys[1] = FKinFirstName->GetAsInteger(rec);
    keys[2] = FKinPatronymic->GetAsInteger(rec);
    personID = FKinPersonID->GetAsInteger(rec);
  }
  // Texts and the person's name come from other modules, after the lock.
  qrv::THandBookField* fields[3] = {FKinSurName, FKinFirstName, FKinPatronymic};
  AnsiString texts[3];
  for (Integer i = 0; i < 3; ++i)
    if (keys[i] != 0) texts[i] = fields[i]->StringFromID(keys[i], nullptr, -1, usedDate);
  AnsiString name = JoinFullName(texts[0], texts[1], texts[2]);
  TComPtr<qrv::IPersonal> personal;
  if ((usedDate != 0 || name.empty()) && CheckInterface(personal) && personal) {
    if (name.empty()) name = "Ребенок";
    name += " (" + personal->GetPersonName(personID, 1, usedDate) + ")";
  }
  return name;
}

// ---- the lists of a session

TCadresContext::TCadresContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TBookContext(owner, session), FModule(dynamic_cast<TpmCadres*>(owner)) {}

TCadresContext::~TCadresContext() = default;

Integer TCadresContext::ItemOf(qrv::TBlockItems& list, Integer index) {
  list.BeginRead();
  const Integer item = index >= 0 && index < list.Count() ? static_cast<Integer>(list.GetRef(index)) : 0;
  list.EndRead();
  return item;
}

void TCadresContext::CheckKinList(Integer personID) {
  if (!FModule) return;
  const Integer changes = FModule->KinChanges();
  FKinList.BeginRead();
  const bool current = FKinPersID == personID && FKinChanges == changes;
  FKinList.EndRead();
  if (current) return;
  // Read before the list is locked: the kin table has a lock of its own.
  const std::vector<Integer> kin = FModule->KinOfPerson(personID);
  FKinList.BeginWrite();
  FKinList.Clear();
  for (const Integer id : kin) FKinList.Add(reinterpret_cast<void*>(static_cast<plat::NativeInt>(id)));
  FKinPersID = personID;
  FKinChanges = changes;
  FKinList.EndWrite();
}

void TCadresContext::CheckRndList(Integer personID) {
  FRndList.BeginRead();
  const bool current = FRndPersID == personID;
  FRndList.EndRead();
  if (current) return;
  // The staff module fills a list of its own, outside this list's lock.
  qrv::TItems renderings;
  TComPtr<qrv::IStaff> staff;
  if (CheckInterface(staff) && staff) {
    TComPtr<qrv::IList> adapter(plat::Construct<qrv::TListAdapter>(&renderings));
    staff->GetPersonRenderings(personID, adapter.Get(), 0, 0);
  }
  FRndList.BeginWrite();
  FRndList.Clear();
  for (Integer i = 0; i < renderings.Count(); ++i) FRndList.Add(renderings.Items(i));
  FRndPersID = personID;
  FRndList.EndWrite();
}

Integer TCadresContext::CountOf(qrv::TBlockItems& list) {
  list.BeginRead();
  const Integer count = list.Count();
  list.EndRead();
  return count;
}

Integer TCadresContext::GetKinCount(Integer personID) {
  CheckKinList(personID);
  return CountOf(FKinList);
}

Integer TCadresContext::GetIndexKin(Integer personID, Integer index) {
  CheckKinList(personID);
  return ItemOf(FKinList, index);
}

Integer TCadresContext::GetRndCount(Integer personID) {
  CheckRndList(personID);
  return CountOf(FRndList);
}

Integer TCadresContext::GetIndexRnd(Integer personID, Integer index) {
  CheckRndList(personID);
  return ItemOf(FRndList, index);
}

}  // namespace persons
