// "GetGroupTree": one level of the subdivision tree for the client's lazy
// tree, expanded down to a subdivision the client wants to see. The tree is
// keyed by identifier or by code; a subdivision that does not qualify for
// the request (hidden, outside the session's code range, not the user's,
// of other types, out of its period) is passed through: its qualifying
// children stand in its place.
//
// Everything is gathered under the table locks as keys and name references;
// the names are turned into texts and the reply is written after them.
#include "mDepartments.h"

#include "DataMan.h"
#include "LevelView.h"
#include "XMLRequest.h"

#include <algorithm>
#include <limits>

namespace departs {

namespace {

// Bounds of a period whose start or end is not set.
constexpr Integer OpenPeriodStart = -2147483647;
constexpr Integer OpenPeriodEnd = 2147483647;
constexpr const char* TreeOrder = "%OrderNo;%Code;Text";

}  // namespace

TTreeQuery TpmDepartments::TreeQuery(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TTreeQuery query;
  query.ByID = request->Get_IntPrm("ObjType") == qrv::otDepartment;
  query.Types = request->Get_IntPrm("Info");
  query.Periods = FUseHistory;
  const Integer usedDate = query.Periods ? request->Get_IntPrm("UsedDate") : 0;
  query.Date = usedDate != 0 ? usedDate : (session ? session->GetUsedDate() : 0);
  query.User = SessionUser(session);
  query.AllUsers = query.User.Admin || request->Get_BoolPrm("AllUsers");
  const Integer org = session ? session->GetOrgTypeCls() : 0;
  query.OrgFirst = org >= 1 ? org : std::numeric_limits<Integer>::min();
  query.OrgLast = org >= 1 ? LastDepartmentValue(org) : std::numeric_limits<Integer>::max();
  return query;
}

// The caller holds the read locks of ssDepartments and ssDepUsers.
bool TpmDepartments::Qualifies(const TTreeQuery& query, const TDepLinks& links, const void* buffer) const {
  if (query.ByID && (FOptions->GetAsInteger(buffer) & dopHidden)) return false;
  const Integer code = FTree->CodeOf(buffer);
  if (code < query.OrgFirst || code > query.OrgLast) return false;
  if (!query.AllUsers) {
    const Integer id = FTree->IDOf(buffer);
    if (!Reaches(query.User, ListedID(links.Linked, id), ListedID(links.Mine, id))) return false;
  }
  if (query.Types != 0) {
    const Integer types = FTree->Inherited(buffer, FDepTypes);
    if (types != 0 && (types & query.Types) == 0) return false;
  }
  if (!query.ByID) {
    const TCodeParts parts = CodeParts(buffer);
    if (std::any_of(parts.begin() + 1, parts.end(), [](Integer part) { return part != 0; })) return false;
  }
  if (query.Periods && query.Date >= 1) {
    auto unset = [](Integer value) { return value == 0; };
    const Integer from = FTree->Inherited(buffer, FFromDate, unset);
    const Integer till = FTree->Inherited(buffer, FTillDate, unset);
    if (query.Date < (from != 0 ? from : OpenPeriodStart) || query.Date > (till != 0 ? till : OpenPeriodEnd))
      return false;
  }
  return true;
}

// The keys from GroupID (left out) down to Current. A parent that does not
// qualify is passed over, as the tree passes it, unless it is GroupID
// itself; a walk that reaches the top without meeting GroupID gives no path.
std::vector<Integer> TpmDepartments::TreePath(const TTreeQuery& query, const TDepLinks& links, Integer current,
                                              Integer groupID) const {
  std::vector<Integer> path;
  const void* buffer = current != 0 ? FTree->ByKey(current, !query.ByID) : nullptr;
  if (!buffer) return path;
  Integer key = current;
  while (key != groupID) {
    path.push_back(key);
    do buffer = FTree->Parent(buffer);
    while (buffer && TreeKey(query, buffer) != groupID && !Qualifies(query, links, buffer));
    if (!buffer && groupID != 0) return {};
    key = buffer ? TreeKey(query, buffer) : 0;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

Integer TpmDepartments::TreeKey(const TTreeQuery& query, const void* buffer) const {
  return query.ByID ? FTree->IDOf(buffer) : FTree->CodeOf(buffer);
}

// The items below key (0 or an unknown key: the top). The caller holds the
// read locks of the three tables.
std::vector<TTreeItem> TpmDepartments::TreeLevel(const TTreeQuery& query, const TDepLinks& links, Integer key) {
  std::vector<Integer> ids;
  const TDepCheck check = [&](const void* buffer) { return Qualifies(query, links, buffer); };
  FTree->Walk(key != 0 ? FTree->ByKey(key, !query.ByID) : nullptr, 0, check, ids);
  std::vector<TTreeItem> items;
  items.reserve(ids.size());
  for (const Integer id : ids) {
    const void* buffer = FTree->ByID(id);
    TTreeItem item;
    item.Key = TreeKey(query, buffer);
    item.Code = FTree->CodeOf(buffer);
    item.OrderNo = FKeyNo->GetAsInteger(buffer);
    item.Name = NamePiece(buffer, false, query.Date);
    Integer first = 0, last = -1;
    if (FTree->Descendants(buffer, first, last))
      for (Integer i = first; i <= last && item.Leaf; ++i)
        item.Leaf = !Qualifies(query, links, FssDepartments->GetRecord(i));
    items.push_back(std::move(item));
  }
  return items;
}

void TpmDepartments::GroupTreeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const TTreeQuery query = TreeQuery(session, request);
  const Integer groupID = request->Get_IntPrm("GroupID");
  Integer current = request->Get_IntPrm("Current");
  if (current == 0) current = request->Get_IntPrm("ObjRef");
  std::vector<std::vector<TTreeItem>> levels;
  {
    qrv::TDataReadHold read(FssDepartments);
    qrv::TDataReadHold users(FssDepUsers);
    qrv::TDataReadHold names(FssDepNames);
    TDepLinks links;
    if (!query.AllUsers) links = CollectLinks(query.User.UserID);
    levels.push_back(TreeLevel(query, links, groupID));
    for (const Integer key : TreePath(query, links, current, groupID)) {
      std::vector<TTreeItem>& level = levels.back();
      auto item = std::find_if(level.begin(), level.end(), [key](const TTreeItem& i) { return i.Key == key; });
      if (item == level.end()) break;
      item->Expanded = static_cast<Integer>(levels.size());
      levels.push_back(TreeLevel(query, links, key));
    }
  }
  qrv::TXMLNodes* result = request->CreateResult()->Get_Handle();
  if (current != 0) result->SetIntVal("Current", current);
  WriteTreeLevel(levels, 0, result->NodeByName("Tree", true));
}

void TpmDepartments::WriteTreeLevel(const std::vector<std::vector<TTreeItem>>& levels, size_t index,
                                    qrv::TXMLNodes* node) {
  for (const TTreeItem& item : levels[index]) {
    qrv::TXMLNodes* child = node->CreateNode("item");
    child->SetValue("id", std::to_string(item.Key));
    child->SetValue("text", PieceText(item.Name));
    child->SetValue("leaf", item.Leaf ? "true" : "false");
    child->SetIntVal("OrderNo", item.OrderNo);
    child->SetIntVal("Code", item.Code);
    if (item.Expanded > 0) {
      child->SetValue("expanded", "true");
      WriteTreeLevel(levels, static_cast<size_t>(item.Expanded), child);
    }
  }
  node->SortNodes(TreeOrder);
}

}  // namespace departs
