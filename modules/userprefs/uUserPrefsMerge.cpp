#include "uUserPrefsMerge.h"

#include "DataMan.h"
#include "QueryMan.h"

namespace userprefs {

namespace {

using plat::operator""_guid;

// The two value stores; the manager keeps the pairs of the system store's
// texts, which every module's records share.
const plat::TGUID CLSID_SystemStrings = "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}"_guid;
const plat::TGUID CLSID_ConfigStrings = "{BC02D803-7224-41B7-8B59-8327CF5A09D1}"_guid;

}  // namespace

qrv::TMergingHelperClass TpmLocalSet::GetMergingClass() { return &qrv::NewMergingHelper<TUserPrefsMerge>; }

TUserPrefsMerge::TUserPrefsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmLocalSet*>(module)) {}

TUserPrefsMerge::~TUserPrefsMerge() = default;

void TUserPrefsMerge::LoadSource() {
  if (FLoaded) return;
  FLoaded = true;
  qrv::TDataSetPtr accounts(QueryMan()->OpenQuery("select * from UserAccounts order by ID"));
  for (; accounts && !accounts->Eof(); accounts->Next())
    FUserAccounts[accounts->FieldByName("ID")->AsInteger()] = {
        accounts->FieldByName("UserName")->AsInteger(), accounts->FieldByName("SysUser")->AsInteger(),
        accounts->FieldByName("DBUser")->AsInteger(), accounts->FieldByName("Computer")->AsInteger()};
  qrv::TDataSetPtr rights(QueryMan()->OpenQuery("select * from UserValues order by UserID"));
  for (; rights && !rights->Eof(); rights->Next())
    FUserValues.emplace(rights->FieldByName("UserID")->AsInteger(),
                        std::make_pair(rights->FieldByName("ObjType")->AsInteger(),
                                       rights->FieldByName("Rights")->AsInteger()));
}

Integer TUserPrefsMerge::Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) {
  if (IsAccountType(objType)) return CollateAccount(objRef);
  if (IsNameType(objType)) return CollateText(qrv::vkStr064, objRef);
  return TMergingHelper::Collate(objType, objRef, linkAdded);
}

// The configuration's accounts keep their texts in the configuration store,
// whose module is asked directly: the manager keeps one pair list per value
// kind, and it belongs to the system store.
Integer TUserPrefsMerge::CollateText(Integer valueKind, Integer id) {
  if (id == 0 || !Manager()) return 0;
  if (!FModule->ConfigScope()) return Manager()->CollatePrjTypeKey(id, valueKind, CLSID_SystemStrings);
  TComPtr<qrv::IProjectModule> store;
  if (!FModule->CheckModule(CLSID_ConfigStrings, store) || !store) return 0;
  WordBool linkAdded = 0;
  return store->CollateObject(Manager(), static_cast<plat::Word>(valueKind), id, linkAdded);
}

// The texts are translated before the accounts table is locked: they are
// answered by another module.
Integer TUserPrefsMerge::CollateAccount(Integer account) {
  LoadSource();
  auto source = FUserAccounts.find(account);
  if (source == FUserAccounts.end()) return 0;
  const TAccountKey& texts = source->second;
  const TAccountKey key{CollateText(qrv::vkStr064, texts[0]), CollateText(qrv::vkStr032, texts[1]),
                        CollateText(qrv::vkStr032, texts[2]), CollateText(qrv::vkStr032, texts[3])};
  bool created = false;
  const Integer merged = FModule->AccountOf(key, created);
  if (created) FModule->AddStoredRights(key[0], SourceRights(texts[0]));
  return merged;
}

std::vector<std::pair<Integer, Integer>> TUserPrefsMerge::SourceRights(Integer userNameID) {
  std::vector<std::pair<Integer, Integer>> rows;
  auto [first, last] = FUserValues.equal_range(userNameID);
  for (auto it = first; it != last; ++it) rows.push_back(it->second);
  return rows;
}

}  // namespace userprefs
