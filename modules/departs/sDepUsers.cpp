// The users of subdivisions from the web client: "GetDepUsers" lists the
// users of a set of subdivisions with how far each is linked to them,
// "LinkUserToDep" links a user to subdivisions (or their whole subtrees)
// or unlinks it. Linking grants access, so only the administrator or a
// user with the configuration right may do it.
#include "mDepartments.h"

#include "DataMan.h"
#include "StrUtils.h"
#include "StringsX.h"
#include "XMLRequest.h"

#include <algorithm>
#include <unordered_set>

namespace departs {

namespace {

// Link states of a user over the listed subdivisions.
constexpr Integer lsNone = 0;
constexpr Integer lsAll = 1;
constexpr Integer lsSome = 12;
// The audit record of a link change: its kind and the object type of users.
constexpr Integer aeUserLinked = 7;

}  // namespace

std::vector<Integer> ParseIDList(const AnsiString& text) {
  std::vector<Integer> ids;
  if (!qrv::DistinctIDsFromCommaText(text, ids, MaxListedIDs)) throw qrv::EWorkFlowError(LongIDListMessage);
  return ids;
}

void TpmDepartments::DepUsersCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const std::vector<Integer> ids = ParseIDList(request->Get_Param("ID"));
  TComPtr<qrv::IStringManager> strings;
  if (!CheckInterface(strings) || !strings) return;
  std::vector<std::pair<Integer, AnsiString>> users;  // name identifier, name when known
  std::unordered_set<Integer> listed;
  auto add = [&](Integer userID, const AnsiString& name) {
    if (userID != 0 && listed.insert(userID).second) users.emplace_back(userID, name);
  };
  {
    qrv::TDataReadHold read(FssDepUsers);
    for (const Integer id : ids) {
      Integer first = 0, last = -1;
      if (FssDepUsers->GetInt32Scope(id, first, last))
        for (Integer i = first; i <= last; ++i) add(FUserID->GetAsInteger(FssDepUsers->GetRecord(i)), AnsiString());
    }
  }
  AddConfigurationUsers(session, strings.Get(), add);
  std::vector<Integer> states(users.size(), lsNone);
  {
    qrv::TDataReadHold read(FssDepUsers);
    for (size_t u = 0; u < users.size(); ++u) {
      size_t linked = 0;
      for (const Integer id : ids) {
        const Integer pair[] = {id, users[u].first};
        void* row = nullptr;
        if (FssDepUsers->FindInt32OrderBuffer(std::span<const Integer>(pair), row)) ++linked;
      }
      states[u] = linked == 0 ? lsNone : linked == ids.size() ? lsAll : lsSome;
    }
  }
  qrv::TXMLNodes* list = request->CreateResult()->Get_Handle()->NodeByName("Users", true);
  for (size_t u = 0; u < users.size(); ++u) {
    qrv::TXMLNodes* item = list->CreateNode("item");
    item->SetValue("Name", users[u].second.empty() ? strings->GetStr064(users[u].first) : users[u].second);
    item->SetIntVal("ID", users[u].first);
    item->SetIntVal("State", states[u]);
  }
}

// The configuration's users whose organisation code lies in the session's
// range, by the identifier of their name (stored when new).
void TpmDepartments::AddConfigurationUsers(qrv::IClientSession* session, qrv::IStringManager* strings,
                                           const std::function<void(Integer, const AnsiString&)>& add) {
  TComPtr<qrv::IConfigurator> configurator;
  TComPtr<qrv::IAnsiStrings> names;
  if (!CheckInterface(configurator) || !configurator || !configurator->GetUserList(names) || !names) return;
  const Integer org = session ? session->GetOrgTypeCls() : 0;
  const Integer last = org >= 1 ? LastDepartmentValue(org) : 0;
  for (Integer i = 0; i < names->Get_Count(); ++i) {
    const auto code = static_cast<Integer>(names->Get_ObjRef(i));
    if (org >= 1 && (code < org || code > last)) continue;
    const AnsiString name = names->Get_Item(i);
    add(strings->AddStr064(name), name);
  }
}

void TpmDepartments::LinkUserCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled())) throw qrv::EWorkFlowError(NoRightsMessage);
  const Integer userID = request->Get_IntPrm("User");
  const bool link = request->Get_BoolPrm("Checked") != 0;
  const bool subtrees = request->Get_BoolPrm("All") != 0;
  const AnsiString text = request->Get_Param("ID");
  const std::vector<Integer> ids = ParseIDList(text);
  std::vector<Integer> targets;
  {
    qrv::TDataReadHold read(FssDepartments);
    const TDepCheck every = [](const void*) { return true; };
    for (const Integer id : ids) {
      // An unknown subdivision links nothing; it never stands for the top.
      const void* buffer = FTree->ByID(id);
      if (!buffer) continue;
      if (subtrees)
        FTree->Walk(buffer, qrv::dlfSelf | qrv::dlfDescendants, every, targets);
      else
        targets.push_back(id);
    }
  }
  for (const Integer id : targets) LinkUserToDepartment(id, userID, link);
  session->AuditEvent(aeUserLinked, otUser, userID, static_cast<Integer>(ids.size()), text.c_str(),
                      "Установка прав на подразделение");
  request->CreateResult()->Set_BoolVal("Result", plat::WordTrue);
}

}  // namespace departs
