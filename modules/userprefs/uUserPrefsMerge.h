// The accounts' share in merging another database into the configuration:
// an account or a user name of the other database becomes the one of this
// database with the same texts. The texts are read from the other
// database's value store and put into this store anew, so an account never
// keeps the other database's text identifiers (which name other texts
// here). A new account takes the rights rows its user name had there.
//
// The other database's two tables are read once, on first use, through the
// helper's query manager; the manager calls Collate under its key lock.
#pragma once
#include "mLocalSet.h"

#include <map>
#include <memory>

namespace userprefs {

class TUserPrefsMerge : public qrv::TMergingHelper {
 public:
  TUserPrefsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module);
  ~TUserPrefsMerge() override;

  // Accounts (2420, 2430) and user names (2425, 2429) of the other database
  // as this database's; other types keep their keys.
  Integer Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) override;

 private:
  void LoadSource();
  Integer CollateAccount(Integer account);
  // The identifier here of a text of the other database's store.
  Integer CollateText(Integer valueKind, Integer id);
  // The other database's rights rows of a user name: object key, stored value.
  std::vector<std::pair<Integer, Integer>> SourceRights(Integer userNameID);

  TpmLocalSet* FModule = nullptr;
  bool FLoaded = false;
  std::map<Integer, TAccountKey> FUserAccounts;  // ID -> the other database's text identifiers
  std::multimap<Integer, std::pair<Integer, Integer>> FUserValues;  // UserID -> (ObjType, Rights)
};

}  // namespace userprefs
