/*
 * Keeps a section's session between InitItf and DoneItf and passes interface calls on to the
 * handlers set on the object. CheckInterface asks that session for other modules' managers, and
 * ListDocumentsAndReports works through it, so both yield nothing while no session is held.
 * Construction and destruction move one atomic count shared by the whole process, which is
 * registered under the class name.
 */
#include "ProjectSection.h"

#include "DocReportsX.h"
#include "Library.h"
#include "PrjObjects.h"

#include <atomic>

namespace qrv {

namespace {

// Sections of different sessions come and go on different threads.
std::atomic<Integer> SectionCount{0};

// The constant is there for its initializer, which registers the counter while the program loads.
const Integer SectionCounterIndex = RegisterClassInstanceEnum("TProjectSection", &TProjectSection::LiveCount);

}  // namespace

Integer TProjectSection::LiveCount() { return SectionCount.load(); }

TProjectSection::TProjectSection(plat::TComponent* owner) : TInterfaced(owner) { ++SectionCount; }

TProjectSection::~TProjectSection() { --SectionCount; }

// The log lines name the final class, which is known only once it is built.
void TProjectSection::AfterConstruction() {
  TInterfaced::AfterConstruction();
  WriteLog("Create Section", 0);
}

void TProjectSection::BeforeDestruction() {
  // Logged before the base class's turn, the mirror of AfterConstruction, while the whole object
  // still exists.
  WriteLog("Destroy Section", 0);
  TInterfaced::BeforeDestruction();
}

void TProjectSection::InitItf(IClientSession* session) {
  FSession = session;
  CheckAction(SectionActionInit, 0);
}

void TProjectSection::DoneItf() {
  CheckAction(SectionActionDone, 0);
  FSession.Reset();
}

WordBool TProjectSection::CheckAction(Integer action, Integer data) {
  if (OnCheckAction) OnCheckAction(this, action, data);
  // A handler returns nothing and so cannot refuse an action: the answer is -1, WordBool's true,
  // with or without one.
  return -1;
}

WordBool TProjectSection::HandleRequest(IXMLRequest* request) {
  if (!OnHandleRequest) return 0;
  OnHandleRequest(this, request);
  return -1;
}

void TProjectSection::GetMembers(IXMLNodes* members) {
  if (OnGetMembers) OnGetMembers(this, members);
}

NativeInt TProjectSection::Get_ABLHandle() {
  return OnGetABLObject ? OnGetABLObject(this) : reinterpret_cast<NativeInt>(this);
}

WordBool TProjectSection::GetRefreshParams(IXMLNodes* params) {
  return OnGetRefreshParams && OnGetRefreshParams(this, params) ? -1 : 0;
}

void TProjectSection::SetDialogParams(IXMLNodes* params) {
  if (OnSetDialogParams) OnSetDialogParams(this, params);
}

void TProjectSection::ListDocumentsAndReports(IXMLNodes* members) {
  if (!members) return;
  TComPtr<IDocumentManager> documents;
  // The pointer is tested as well as the result, so a success that hands back null adds no group.
  if (CheckInterface(IDocumentManager::IID, documents.PPV()) && documents) {
    TComPtr<IXMLNodes> node = members->CreateItem("Documents");
    documents->GetSectionDocuments(PageID(), node.Get(), nullptr);
    node->Set_IsGroup(plat::WordTrue);
  }
  TComPtr<IReportManager> reports;
  if (CheckInterface(IReportManager::IID, reports.PPV()) && reports) {
    TComPtr<IXMLNodes> node = members->CreateItem("Reports");
    reports->GetGroupReports(Caption(), node.Get());
    node->Set_IsGroup(plat::WordTrue);
  }
}

bool TProjectSection::CheckInterface(const TGUID& iid, void** obj) {
  // Cleared first, so that an early false leaves the caller with null and not an old pointer.
  if (obj) *obj = nullptr;
  if (!FSession || !obj) return false;
  return FSession->CheckInterface(iid, obj) != 0;
}

void TProjectSection::WriteLog(const AnsiString& info, Integer flags) {
  if (!plat::WriteLogInfoProc.load()) return;
  const TProjectElementClass& cls = ElementClass();
  AnsiString source = cls.WebIdent();
  if (source.empty()) source = cls.StrGUID();
  plat::WriteLogInfo(source, info, 3, flags);
}

}  // namespace qrv
