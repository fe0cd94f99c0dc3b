// The name of a subdivision and its history of names from the web client:
// "GetDepNameHistory" reads them, "SetDepNameHistory" writes the name and
// replaces the history. A posted history is read and checked whole before
// anything is written, and the record and the rows change in one database
// transaction, so a damaged or failed post leaves the old ones.
#include "mDepartments.h"

#include "DataMan.h"
#include "DateUtils.h"
#include "FieldKinds.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"
#include "XMLTreeJson.h"

#include <cstring>

namespace departs {

namespace {

// A posted history longer than this is refused: no subdivision is renamed
// that often, and the rows are held in memory while they are written.
constexpr Integer MaxHistoryRows = 10000;
constexpr const char* BadHistoryMessage = "Неверный формат истории наименований";

// The content as a node tree: the raw form the server turns posted trees
// into, or JSON text for a JSON request. The raw form reads anything,
// cutting what is short, so only content that reads back as the same bytes
// is a tree written whole.
bool ReadPostedTree(plat::TMemoryStream* data, bool json, qrv::TXMLNodes& tree) {
  try {
    data->SetPosition(0);
    tree.LoadRawStream(data);
    plat::TMemoryStream written;
    tree.SaveRawStream(&written);
    if (written.Size() == data->Size() &&
        std::memcmp(written.Memory(), data->Memory(), static_cast<size_t>(data->Size())) == 0)
      return true;
    if (!json) return false;
    tree.Reset();
    data->SetPosition(0);
    tree.LoadJSONNodes(data, qrv::joIntoNode);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TpmDepartments::GetNameHistoryCommand(qrv::IClientSession*, qrv::IXMLRequest* request) {
  const Integer id = request->Get_IntPrm("ID");
  Integer nameRef = 0, refTitle = 0;
  AnsiString fullName;
  std::vector<THistoryRow> rows;
  {
    qrv::TDataReadHold read(FssDepartments);
    const void* buffer = FTree->ByID(id);
    if (!buffer) return;
    nameRef = FName->GetAsInteger(buffer);
    refTitle = FRefTitle->GetAsInteger(buffer);
    fullName = FFullName->GetAsString(buffer);
    qrv::TDataReadHold names(FssDepNames);
    Integer first = 0, last = -1;
    if (FssDepNames->GetInt32Scope(id, first, last))
      for (Integer i = first; i <= last; ++i) {
        const void* row = FssDepNames->GetRecord(i);
        rows.push_back({FNameUsedDate->GetAsInteger(row), FNameMain->GetAsString(row), FNameFull->GetAsString(row)});
      }
  }
  qrv::TXMLNodes* result = request->CreateResult()->Get_Handle();
  if (nameRef < 1) {
    result->SetValue("Name", GetOrgClsName(nameRef));
  } else {
    result->SetIntVal("ObjRef", nameRef);
    result->SetValue("Text", GetOrgClsName(nameRef));
    if (refTitle != 0) result->SetValue("Name", GetOrgClsName(-refTitle));
  }
  result->SetValue("Title", fullName);
  if (rows.empty()) return;
  qrv::TXMLNodes* items = result->NodeByName("Items", true);
  for (const THistoryRow& row : rows) {
    qrv::TXMLNodes* item = items->CreateNode("item");
    item->SetAsDate("UsedDate", row.UsedDate);
    item->SetValue("Name", row.MainName);
    item->SetValue("Title", row.FullName);
  }
}

// Every top-level node of the content is one row; a row without a date or
// with a name its column cannot hold makes the whole history damaged.
std::vector<THistoryRow> TpmDepartments::ReadPostedHistory(qrv::IXMLRequest* request) {
  std::vector<THistoryRow> rows;
  qrv::TXMLNodes* root = request->Get_Handle();
  if (!root || !root->HasData() || root->GetData()->Size() == 0) return rows;
  qrv::TXMLNodes tree;
  if (!ReadPostedTree(root->GetData(), request->Get_IsJSON() != 0, tree))
    throw qrv::EWorkFlowError(BadHistoryMessage);
  if (tree.NodeCount() > MaxHistoryRows) throw qrv::EWorkFlowError(BadHistoryMessage);
  // A JSON client writes its dates as ISO 8601 text.
  const bool json = request->Get_IsJSON() != 0;
  auto date = [json](const qrv::TXMLNodes* node) -> Integer {
    if (!json) return static_cast<Integer>(node->GetIntVal("UsedDate"));
    try {
      return qrv::ISO8601ToDate(node->GetValue("UsedDate"));
    } catch (const std::exception&) {
      return 0;
    }
  };
  for (Integer i = 0; i < tree.NodeCount(); ++i) {
    const qrv::TXMLNodes* node = tree.GetNode(i);
    THistoryRow row{date(node), node->GetValue("Name"), node->GetValue("Title")};
    if (row.UsedDate < 1 || static_cast<Integer>(row.MainName.size()) > FNameMain->FieldSize() ||
        static_cast<Integer>(row.FullName.size()) > FNameFull->FieldSize())
      throw qrv::EWorkFlowError(BadHistoryMessage);
    rows.push_back(std::move(row));
  }
  return rows;
}

void TpmDepartments::SetNameHistoryCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  CheckRights(session, drChange);
  const Integer id = request->Get_IntPrm("ID");
  const Integer objRef = request->Get_IntPrm("ObjRef");
  const AnsiString name = request->Get_Param("Name");
  const AnsiString title = request->Get_Param("Title");
  if (static_cast<Integer>(title.size()) > FFullName->FieldSize()) throw qrv::EWorkFlowError(BadHistoryMessage);
  const std::vector<THistoryRow> rows = ReadPostedHistory(request);
  {
    qrv::TDataReadHold read(FssDepartments);
    if (!FTree->ByID(id)) return;
  }
  // The text is stored (another module) before the tables are locked.
  const Integer textRef = SetOrgClsName(name);
  ReplaceNameHistory(id, objRef >= 1 ? objRef : textRef, -textRef, title, rows);
}

void TpmDepartments::ReplaceNameHistory(Integer id, Integer nameRef, Integer textID, const AnsiString& fullName,
                                        const std::vector<THistoryRow>& rows) {
  qrv::TDataReadHold read(FssDepartments);
  qrv::TDataWriteHold write(FssDepartments);
  void* buffer = FTree->ByID(id);
  if (!buffer) return;
  qrv::TDataReadHold readNames(FssDepNames);
  qrv::TDataWriteHold writeNames(FssDepNames);
  // New rows draw their keys before the transaction opens.
  std::vector<void*> fresh;
  auto dispose = [&](size_t from) {
    for (size_t i = from; i < fresh.size(); ++i) FssDepNames->DisposeRecord(fresh[i]);
  };
  try {
    for (const THistoryRow& row : rows) {
      void* record = FssDepNames->CreateRecord();
      fresh.push_back(record);
      FNameDepartment->SetAsInteger(record, id);
      FNameUsedDate->SetAsInteger(record, row.UsedDate);
      FNameMain->SetAsString(record, row.MainName);
      FNameFull->SetAsString(record, row.FullName);
    }
  } catch (...) {
    dispose(0);
    throw;
  }
  void* saved = FssDepartments->Relation()->CopyRecord(buffer, true);
  size_t inserted = 0;
  FqmMain->StartTransaction();
  try {
    FName->SetAsInteger(buffer, nameRef);
    if (textID != 0)
      FRefTitle->SetAsInteger(buffer, textID);
    else
      FRefTitle->Clear(buffer);
    FFullName->SetAsString(buffer, fullName);
    FssDepartments->ModifyRecord(buffer);
    FssDepNames->DeleteScope({id});
    for (; inserted < fresh.size(); ++inserted) FssDepNames->InsertRecord(fresh[inserted]);
    FqmMain->Commit();
  } catch (...) {
    try {
      FqmMain->RollBack();
    } catch (...) {
      // The first failure is the one to report.
    }
    // The tables in memory follow the database back.
    FssDepartments->Relation()->MoveRecord(saved, buffer, true);
    FssDepartments->Relation()->DoneRecord(saved);
    dispose(inserted);
    try {
      FssDepNames->Reopen();
    } catch (...) {
      // The table stays closed and says so at its next use.
    }
    throw;
  }
  FssDepartments->Relation()->DoneRecord(saved);
}

}  // namespace departs
