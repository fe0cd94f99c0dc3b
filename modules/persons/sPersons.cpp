#include "sPersons.h"

#include "DocReportsX.h"
#include "ServerX.h"

namespace persons {

TpsPersons::TpsPersons(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(0);
  SetPageID(0);
  OnGetMembers = [this](qrv::TProjectSection*, qrv::IXMLNodes* members) { ListMembers(members); };
}

void TpsPersons::ListMembers(qrv::IXMLNodes* members) {
  if (!members) return;
  plat::TComPtr<qrv::IDocumentManager> documents;
  if (CheckInterface(qrv::IDocumentManager::IID, documents.PPV()) && documents) {
    plat::TComPtr<qrv::IXMLNodes> node = members->CreateItem("Documents");
    documents->GetSectionDocuments(PageID(), node.Get(), nullptr);
    node->Set_IsGroup(plat::WordTrue);
  }
  plat::TComPtr<qrv::IReportManager> reports;
  if (CheckInterface(qrv::IReportManager::IID, reports.PPV()) && reports) {
    plat::TComPtr<qrv::IXMLNodes> node = members->CreateItem("Reports");
    reports->GetGroupReports(Caption(), node.Get());
    node->Set_IsGroup(plat::WordTrue);
  }
}

}  // namespace persons
