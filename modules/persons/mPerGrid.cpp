// The person grid: checks of an edited record (lock, full name, sex from
// the patronymic, persons of the same name), a new record's subdivision and
// tab number, the usage check of a deletion and the list image of a
// subdivision.
#include "mPersons.h"

#include "DataMan.h"
#include "DateUtils.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "ObjLinksX.h"
#include "XMLTree.h"
#include "XMLRequest.h"
#include "uPersonImage.h"

#include <algorithm>

namespace persons {

using qrv::TDataReadHold;

namespace {

qrv::IClientSession* SessionOf(qrv::TBookImage* image) {
  return image && image->Context() ? image->Context()->Session() : nullptr;
}

// A person of the same name found by the duplicate search.
struct TDuplicate {
  Integer BirthDate = 0;
  AnsiString Text;
};

// The order of subdivision codes over the parts they have: a code is
// before the longer codes it begins.
bool CodeLess(const TCodeParts& a, const TCodeParts& b) {
  const auto aEnd = a.Values.begin() + a.Count;
  const auto bEnd = b.Values.begin() + b.Count;
  return std::lexicographical_compare(a.Values.begin(), aEnd, b.Values.begin(), bEnd);
}

}  // namespace

void TpmPersons::AssignGridEvents() {
  FbmMain->OnAssignImageManager = [this](qrv::TBookImage* image, Integer) {
    image->SetTitleFieldName("FIO");
    auto* persons = dynamic_cast<TPersonImage*>(image);
    if (!persons) return;
    persons->OnBeforeCommand = [this, persons](qrv::TXMLNodes* request) {
      const AnsiString command = request->GetValue("Command");
      CheckGridRights(persons, request);
      if (plat::AnsiSameText(command, "PostRecord")) EncodePostedKeys(request);
      PrepareFilter(persons);
      PrefetchPosts(persons, command == "Refresh");
    };
    persons->OnBeforeReset = [this, persons] { PrepareFilter(persons); };
    // Picked keys are encoded before the command runs and typed names while
    // it validates: the whole post shares the switch, so a switch waits for
    // it and the record is stored under the scrambler it was encoded with.
    persons->OnRunPost = [this](const std::function<void()>& run) {
      TSwitchShare share(*this);
      run();
    };
  };
  // The grid's posted copy, before any lock: the checks ask the reference
  // books, the subdivisions and the personnel records.
  FbmMain->OnValidateImageRecord = [this](qrv::TBookImage* image, void* work, void* shared) {
    ValidateRecord(image, work);
    if (FID->IsNull(shared)) KeepNewParams(work, image ? image->Context() : nullptr);
  };
  // Parameter columns hold no data of the table: the posted copy carries
  // what was typed into them, written once the record itself is stored.
  FbmMain->OnChangeImageRecord = [this](qrv::TBookImage* image, void* work, void*) {
    WriteParamColumns(work, image ? image->Context() : nullptr);
  };
  FbmMain->OnNewImageRecord = [this](qrv::TBookImage* image, void* buffer, qrv::TXMLNodes*, qrv::IClientSession*) {
    NewRecord(image, buffer);
  };
  FbmMain->OnDeleteImageRecord = [this](qrv::TBookImage* image, void* buffer) {
    CheckDeletion(SessionOf(image), FID->GetAsInteger(buffer));
  };
  FbmMain->OnResetDataImage = [this](qrv::TBookImage* image, plat::TList* buffers, qrv::IClientSession* session) {
    ResetListImage(image, buffers, session);
  };
}

// A name the client picked from its book arrives as the book's key, which
// the grid stores as it is (before any text sent with it); while keys are
// mixed it is mixed here, on its way in. Typed names are mixed by the name
// fields themselves.
void TpmPersons::EncodePostedKeys(qrv::TXMLNodes* request) {
  if (!Scrambling()) return;
  qrv::TXMLNodes* names = request->NodeByName("RecordSet\\Attributes", false);
  qrv::TXMLNodes* records = request->NodeByName("RecordSet\\Records", false);
  if (!names || !records) return;
  for (Integer r = 0; r < records->NodeCount(); ++r) {
    qrv::TXMLNodes* data = records->GetNode(r)->NodeByName("Data", false);
    for (Integer i = 0; data && i < names->Count() && i < data->Count(); ++i) {
      const plat::NativeInt key = data->GetObjectValue(i);
      if (key == 0) continue;
      for (qrv::THandBookField* name : FNames)
        if (plat::AnsiSameText(names->Strings(i), name->FieldName()))
          data->PutObjectValue(i, name->EncodeKey(static_cast<Integer>(key)));
    }
  }
}

void TpmPersons::ValidateRecord(qrv::TBookImage* image, void* work) {
  if (FOptions->GetAsInteger(work) & poLocked) throw qrv::EWorkFlowError(SNameLocked);
  qrv::TSessionContext* context = image ? image->Context() : nullptr;
  if (FFIO->GetModified(work)) {
    const TFullName name = SplitFullName(FFIO->GetAsString(work));
    if (name.Count == 0) throw qrv::EWorkFlowError(SNameIncomplete);
    const AnsiString parts[3] = {name.SurName, name.FirstName, name.Patronymic};
    for (size_t i = 0; i < FNames.size(); ++i) FNames[i]->SetText(work, context, parts[i]);
  }
  if (FNames[2]->GetModified(work) && FSex->IsNull(work) && !FNames[2]->IsNull(work)) {
    const AnsiString sex = SexOfPatronymic(FNames[2]->GetDisplayText(work, nullptr));
    if (!sex.empty()) FSex->SetAsString(work, sex);
  }
  bool namesChanged = false;
  for (qrv::THandBookField* name : FNames) namesChanged = namesChanged || name->GetModified(work);
  if (FCheckDuplicates && namesChanged) CheckDuplicateNames(SessionOf(image), work);
}

// Other persons with the same three name keys in subdivisions the session
// may see; when the record has a birth date only those born that day count.
void TpmPersons::CheckDuplicateNames(qrv::IClientSession* session, const void* work) {
  const Integer id = FID->GetAsInteger(work);
  std::array<Integer, 3> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = FNames[i]->GetAsInteger(work);
  std::vector<TPersonRow> rows;
  {
    TDataReadHold read(FssPersons);
    for (Integer r = 0; r < FssPersons->RecordCount(); ++r) {
      const void* rec = FssPersons->GetRecord(r);
      if (FID->GetAsInteger(rec) == id) continue;
      bool same = true;
      for (size_t i = 0; i < keys.size() && same; ++i) same = FNames[i]->GetAsInteger(rec) == keys[i];
      if (same) rows.push_back(RowOf(rec));
    }
  }
  const Integer birthDate = FBirthDate->GetAsInteger(work);
  std::vector<TDuplicate> found;
  for (const TPersonRow& row : rows) {
    if (!CanReach(session, row.Group.Code())) continue;
    if (birthDate != 0 && row.BirthDate != birthDate) continue;
    found.push_back({row.BirthDate, PersonNameText(row, qrv::pnfTabNumber | qrv::pnfDepartment, 0)});
  }
  if (found.empty()) return;
  std::stable_sort(found.begin(), found.end(),
                   [](const TDuplicate& a, const TDuplicate& b) { return a.BirthDate < b.BirthDate; });
  AnsiString message = birthDate != 0 ? SDuplicatesBirth : SDuplicatesNames;
  for (const TDuplicate& duplicate : found) message += "\r\n" + duplicate.Text;
  throw qrv::EWorkFlowError(message);
}

void TpmPersons::NewRecord(qrv::TBookImage* image, void* buffer) {
  TComPtr<qrv::IDepartments> departs;
  if (!image || !CheckInterface(departs) || !departs) return;
  SetGroup(buffer, DepartmentCode(image->GroupID()));
  FTabNum->SetAsInteger(buffer, NextTabNumber(departs->ParentOfType(image->GroupID(), false)));
}

void TpmPersons::CheckDeletion(qrv::IClientSession* session, Integer id) {
  TComPtr<qrv::IObjectLinker> linker;
  if (!CheckInterface(linker) || !linker) return;
  qrv::TXMLNodes reply;
  reply.SetIntVal("First", otPerson);
  reply.SetIntVal("Last", otPerson + 19);
  TComPtr<qrv::IXMLNodes> info = qrv::NodeInterface(&reply);
  if (linker->CanDeleteObject(session, otPerson, id, info.Get())) return;
  AnsiString message = SPersonInUse;
  if (!reply.Content().empty()) message += ": " + reply.Content();
  throw qrv::EWorkFlowError(message);
}

void TpmPersons::PrepareFilter(TPersonImage* image) {
  TComPtr<qrv::IDepartments> departs;
  TListFilter filter;
  filter.GroupID = image->GroupID();
  if (!CheckInterface(departs) || !departs) return image->SetFilter(filter);
  filter.ByTicks = image->Deps().has_value();
  if (filter.ByTicks) {
    filter.Ticked.reserve(image->Deps()->size());
    for (const Integer id : *image->Deps()) filter.Ticked.push_back(DepartmentCode(id));
    std::sort(filter.Ticked.begin(), filter.Ticked.end(), CodeLess);
  } else {
    filter.Low = DepartmentCode(image->GroupID());
    filter.High = departs->LastDepartmentValue(filter.Low.Code());
  }
  filter.Ready = true;
  image->SetFilter(std::move(filter));
}

// The persons of the image's subdivision and those below it whom the
// session may see; archived persons only where the session shows them.
// Subdivisions the client ticked replace the subtree by their own persons,
// and persons it marked leave out all others. Runs under the table's read
// lock when the framework rebuilds the list: only the filter made before
// is read, the session is asked after the table.
std::vector<TListedPerson> TpmPersons::ListedPersons(qrv::TBookImage* image, qrv::IClientSession* session) {
  std::vector<TListedPerson> result;
  const auto* persons = dynamic_cast<const TPersonImage*>(image);
  if (!persons || !persons->Filter().Ready || persons->Filter().GroupID != image->GroupID()) return result;
  const TListFilter& filter = persons->Filter();
  auto* context = dynamic_cast<TPersonsContext*>(image->Context());
  const bool archived = context && (context->ImageForList ? context->ShowArchiveList.load()
                                                          : context->ShowArchiveDialog.load());
  auto listed = [&](const void* rec) {
    if (!filter.ByTicks) {
      const Integer code = FGroupID->GetAsInteger(rec);
      return code >= filter.Low.Code() && code <= filter.High;
    }
    const TCodeParts group = GroupOf(rec);
    for (Integer count = 1; count <= group.Count; ++count) {
      TCodeParts prefix = group;
      prefix.Count = count;
      if (std::binary_search(filter.Ticked.begin(), filter.Ticked.end(), prefix, CodeLess)) return true;
    }
    return false;
  };
  std::vector<std::pair<TListedPerson, Integer>> candidates;
  {
    TDataReadHold read(FssPersons);
    for (Integer r = 0; r < FssPersons->RecordCount(); ++r) {
      void* rec = FssPersons->GetRecord(r);
      if ((FOptions->GetAsInteger(rec) & poArchived) && !archived) continue;
      const Integer id = FID->GetAsInteger(rec);
      if (!listed(rec) || !persons->Selected(id)) continue;
      candidates.push_back({{rec, id}, FGroupID->GetAsInteger(rec)});
    }
  }
  for (const auto& [person, code] : candidates)
    if (CanReach(session, code)) result.push_back(person);
  return result;
}

void TpmPersons::ResetListImage(qrv::TBookImage* image, plat::TList* buffers, qrv::IClientSession* session) {
  if (!buffers) return;
  for (const TListedPerson& person : ListedPersons(image, session)) buffers->Add(person.Record);
}

// The list's records are rebuilt and calculated under the lock of Persons,
// where the staff module must not be asked: the posts of the persons the
// list will show are fetched before, when a request reaches the image
// (all of them on a refresh, else those not known yet).
void TpmPersons::PrefetchPosts(TPersonImage* image, bool refresh) {
  if (!FHasMainPost) return;
  qrv::IClientSession* session = SessionOf(image);
  const Integer date = session ? session->GetUsedDate() : 0;
  std::vector<Integer> ids;
  Integer post = 0;
  for (const TListedPerson& person : ListedPersons(image, session))
    if (refresh || !CachedAppointment(person.ID, date, post)) ids.push_back(person.ID);
  FetchAppointments(ids, date);
}

}  // namespace persons
