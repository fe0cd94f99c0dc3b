// Organisations, banks and accounts entered more than once: the search that
// fills the session's list of duplicates, the commands that change the
// list, and the join that moves every reference of a record to the one
// that survives and deletes the record.
//
// A pair is joined all or nothing. The object-link service goes first,
// since other modules' references are the part this module cannot undo;
// when it refuses, the pair is left as it was and its row stays. This
// module's own changes for a pair then run in one transaction under the
// write locks of both tables. Other modules (links, addresses, the client)
// are called with no table lock held.
//
// Joining deletes records and re-points references across modules, so
// besides the configuration's list of users allowed to join it needs the
// administrator, the configuration right or the delete right on the type.
#include "mOrgs.h"

#include "ConfigX.h"
#include "DataMan.h"
#include "DataManRequests.h"
#include "DataReadHolds.h"
#include "Files.h"
#include "ImageStaticSet.h"
#include "ObjLinksX.h"
#include "PrjQueryMan.h"
#include "ProjectX.h"
#include "SrvUtils.h"
#include "Streams.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "uOrgDuplicates.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace orgs {

const char* const SJoinIncomplete = "Объединение выполнено не полностью: ссылки на объект не заменены";

namespace {

constexpr Integer MaxRightsFileSize = 1 << 20;
constexpr const char* RightsFile = "connection.config";
constexpr Integer AuditJoin = 3;

using TRequestHolder = std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)>;

void SendToClient(qrv::IClientSession* session, const char* token,
                  std::initializer_list<std::pair<const char*, Integer>> params) {
  TRequestHolder request(qrv::TXMLRequest::CreateWithParams(TpmOrganizations::WebIdent(), token, ""),
                         [](qrv::TXMLRequest* r) { plat::Free(r); });
  for (const auto& [name, value] : params) request->Set_Param(name, std::to_string(value));
  request->HandleClientRequest(session);
}

// The rights file as a node tree; false when it cannot be read whole, is
// too large or is damaged.
bool LoadRightsFile(const AnsiString& fileName, qrv::TXMLNodes& tree) {
  try {
    plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    if (stream.Size() > MaxRightsFileSize) return false;
    tree.LoadRawStream(&stream);
    return true;
  } catch (...) {
    return false;
  }
}

// Whether the child of node named config lists the user.
bool Listed(qrv::TXMLNodes* node, const AnsiString& config, const AnsiString& user) {
  if (!node) return false;
  for (Integer i = 0; i < node->NodeCount(); ++i) {
    qrv::TXMLNodes* child = node->GetNode(i);
    if (child && child->Name() == config) return child->IndexOf(user) >= 0;
  }
  return false;
}

// A list's controls and events stay off while a command rebuilds or changes
// it, however the command ends.
class TQuietList {
 public:
  explicit TQuietList(qrv::TImageStaticSet* set) : FSet(set) {
    FSet->CheckBrowseMode();
    FSet->DisableControls();
    Events(false);
  }
  ~TQuietList() {
    Events(true);
    FSet->EnableControls();
  }
  TQuietList(const TQuietList&) = delete;
  TQuietList& operator=(const TQuietList&) = delete;

 private:
  void Events(bool on) {
    using namespace qrv;
    const auto kinds = {evCalcFields, evDataChanged, evDataScrolled, evBeforeOperation, evAfterOperation};
    on ? FSet->EnableEvents(kinds) : FSet->DisableEvents(kinds);
  }
  qrv::TImageStaticSet* FSet;
};

// The sectors of a duplicates list a command reads and writes.
struct TListColumns {
  explicit TListColumns(qrv::TImageStaticSet* set, Integer objType)
      : ID(Sector(set, "ID")),
        TempID(Sector(set, "TempID")),
        Flags(Sector(set, "Flags")),
        Key(Sector(set, objType == otAccount ? "AccID" : "OrgID")),
        BankID(objType == otAccount ? Sector(set, "BankID") : nullptr),
        None(Sector(set, "None")) {}
  static qrv::TSector* Sector(qrv::TImageStaticSet* set, const char* name) {
    return set->FieldSector(set->FieldByName(name));
  }
  qrv::TSector* ID;
  qrv::TSector* TempID;
  qrv::TSector* Flags;
  qrv::TSector* Key;
  qrv::TSector* BankID;
  qrv::TSector* None;
};

void AppendRows(qrv::TImageStaticSet* set, Integer objType, const std::vector<const TDupGroup*>& groups) {
  TQuietList quiet(set);
  plat::TField* temp = set->FieldByName("TempID");
  plat::TField* flags = set->FieldByName("Flags");
  plat::TField* key = set->FieldByName(objType == otAccount ? "AccID" : "OrgID");
  plat::TField* bank = objType == otAccount ? set->FieldByName("BankID") : nullptr;
  plat::TField* none = set->FieldByName("None");
  auto append = [&](Integer tempID, Integer level, Integer record, Integer bankID) {
    set->Append();
    temp->SetAsInteger(tempID);
    flags->SetAsInteger(level);
    key->SetAsInteger(record);
    if (bank) bank->SetAsInteger(bankID);
    none->SetAsBoolean(true);
    set->Post();
  };
  for (const TDupGroup* group : groups) {
    append(group->TempID, 0, group->Representative, group->BankID);
    for (const TDupMember& member : group->Members) append(group->TempID, 1, member.ID, member.BankID);
  }
  // The client first sees one collapsed line per group.
  qrv::TStaticList* list = set->DataList();
  qrv::TSector* level = TListColumns::Sector(set, "Flags");
  for (Integer i = 0; i < list->Count(); ++i) {
    void* rec = list->Items(i);
    const Integer flag = level->GetBufInteger(rec);
    const plat::Word state = flag == 0 ? qrv::rsGroupHeader | qrv::rsCollapsed : qrv::rsHidden;
    list->SetRecordLevel(rec, static_cast<plat::Word>(flag));
    list->SetRecordStatus(rec, static_cast<plat::Word>(list->GetRecordStatus(rec) | state));
  }
}

void ShowRows(qrv::TImageStaticSet* set) {
  set->SetKeyFieldNames("TempID;Flags");
  set->Refresh();
  set->First();
}

// One row of a list as the join reads it.
struct TJoinRow {
  void* Rec = nullptr;
  Integer TempID = 0;
  Integer Flags = 0;
  Integer Key = 0;
  bool None = false;
};

// The rows by group, the head row first, the members in list order.
std::vector<TJoinRow> JoinRows(qrv::TImageStaticSet* set, const TListColumns& columns) {
  std::vector<TJoinRow> rows;
  qrv::TStaticList* list = set->DataList();
  for (Integer i = 0; i < list->Count(); ++i) {
    void* rec = list->Items(i);
    rows.push_back({rec, columns.TempID->GetBufInteger(rec), columns.Flags->GetBufInteger(rec),
                    columns.Key->GetBufInteger(rec), columns.None->GetBufBoolean(rec)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TJoinRow& a, const TJoinRow& b) {
    return a.TempID != b.TempID ? a.TempID < b.TempID : a.Flags < b.Flags;
  });
  return rows;
}

// The replacements a join will make: rows taking part in groups that do.
Integer JoinTotal(const std::vector<TJoinRow>& rows) {
  Integer total = 0;
  for (size_t head = 0; head < rows.size(); ++head) {
    if (rows[head].Flags != 0 || rows[head].None) continue;
    for (size_t i = head + 1; i < rows.size() && rows[i].TempID == rows[head].TempID; ++i)
      if (!rows[i].None && rows[i].Key != rows[head].Key) ++total;
  }
  return total;
}

// Runs its action once: by Run, or on leaving the scope when an exception
// passes, where a second failure must not hide the first.
class TJoinEnd {
 public:
  explicit TJoinEnd(std::function<void()> action) : FAction(std::move(action)) {}
  ~TJoinEnd() {
    if (!FAction) return;
    try {
      FAction();
    } catch (...) {
    }
  }
  void Run() {
    auto action = std::move(FAction);
    FAction = nullptr;
    action();
  }
  TJoinEnd(const TJoinEnd&) = delete;
  TJoinEnd& operator=(const TJoinEnd&) = delete;

 private:
  std::function<void()> FAction;
};

// A change the table did not take fails the pair, so its transaction is
// rolled back rather than stored as a success.
void Stored(bool taken) {
  if (!taken) throw plat::EDatabaseError("The record was not stored");
}

void RemoveRows(qrv::TImageStaticSet* set, const std::unordered_set<void*>& marked) {
  if (marked.empty()) return;
  TQuietList quiet(set);
  qrv::TStaticList* list = set->DataList();
  for (Integer i = list->Count() - 1; i >= 0; --i) {
    void* rec = list->Items(i);
    if (!marked.count(rec)) continue;
    list->UnplaceRecord(i);
    set->CheckBuffers(rec);
    list->DoneRecord(rec);
  }
}

}  // namespace

// ---- rights

void TpmOrganizations::CheckJoinRights(qrv::IClientSession* session, Integer objType, bool searchWithoutName) {
  if (!FBlockJoin || !session || session->GetConfigEnabled() || session->IsSuperUser()) return;
  TComPtr<qrv::IConfigurator> configurator;
  if (!CheckInterface(configurator) || !configurator) return;
  const AnsiString configFile = configurator->GetParamValue("ConfigFileName", -1);
  if (configFile.empty()) return;
  const AnsiString rightsFile = plat::ExtractFilePath(configFile) + RightsFile;
  if (!plat::FileExists(rightsFile)) return;
  qrv::TXMLNodes rights;
  if (!LoadRightsFile(rightsFile, rights)) throw qrv::EWorkFlowError(SNoRights);
  const AnsiString config = plat::ExtractFileName(configFile);
  const AnsiString user = session->GetUserName();
  bool allowed = Listed(rights.NodeByName("JoinRights"), config, user);
  if (allowed && objType == otOrganization && searchWithoutName)
    allowed = !Listed(rights.NodeByName("JoinBlockRights"), config, user);
  if (!allowed) throw qrv::EWorkFlowError(SNoRights);
}

void TpmOrganizations::CheckDeleteJoined(qrv::IClientSession* session, Integer objType) {
  if (!session || session->GetConfigEnabled()) return;
  if (!MayDo(session, objType == otAccount ? otAccount : otOrganization, orDelete))
    throw qrv::EWorkFlowError(SNoRights);
}

// ---- the search

void TpmOrganizations::FindDuplicatesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  CheckJoinRights(session, objType, request->Get_BoolPrm("name") == 0);
  TOrgContext* context = GetContext(session);
  auto fill = [&](qrv::TImageStaticSet* set, const std::vector<const TDupGroup*>& groups) {
    TOrgContext::TFoundGroups& found = context->Found(objType);
    found.ObjType = objType;
    found.Members.clear();
    for (const TDupGroup* group : groups)
      for (const TDupMember& member : group->Members) found.Members[group->TempID].insert(member.ID);
    AppendRows(set, objType, groups);
    ShowRows(set);
  };
  if (objType == otAccount) {
    context->CheckAccRecycle();
    const auto groups =
        AccountDuplicates(request->Get_BoolPrm("onlyorg") != 0, request->Get_BoolPrm("only20") != 0);
    fill(context->AccRecycle(), groups.Repeated());
  } else {
    const bool banks = objType == otBank;
    auto chosen = [&](const char* name, bool applies) { return applies && request->Get_BoolPrm(name) != 0; };
    const std::array<bool, 4> criteria{chosen("inn", !banks), chosen("kpp", !banks), chosen("name", true),
                                       chosen("bik", banks)};
    context->CheckOrgRecycle();
    const auto groups = OrganizationDuplicates(banks, criteria);
    fill(context->OrgRecycle(), groups.Repeated());
  }
  SendToClient(session, "FindDuplicates", {{"ObjType", objType}});
}

TDuplicateGroups<TOrgDupKey> TpmOrganizations::OrganizationDuplicates(bool banks, const std::array<bool, 4>& criteria) {
  TDuplicateGroups<TOrgDupKey> groups(true);
  if (std::none_of(criteria.begin(), criteria.end(), [](bool chosen) { return chosen; })) return groups;
  static constexpr TOrgField Fields[] = {ofINN, ofKPP, ofName, ofBIK};
  qrv::TDataReadHold hold(FssOrganizations);
  for (Integer i = 0; i < FssOrganizations->RecordCount(); ++i) {
    const void* rec = FssOrganizations->GetRecord(i);
    if ((OrgField(ofIsBank)->GetAsInteger(rec) != 0) != banks) continue;
    TOrgDupKey key;
    bool filled = false;
    for (size_t c = 0; c < key.size(); ++c) {
      if (!criteria[c]) continue;
      key[c] = NormalizeDuplicateKey(OrgField(Fields[c])->GetAsString(rec));
      filled = filled || !key[c].empty();
    }
    if (filled)
      groups.Add(key, {OrgField(ofID)->GetAsInteger(rec), 0, OrgField(ofExternalKey)->GetAsInteger(rec)});
  }
  return groups;
}

TDuplicateGroups<TAccDupKey> TpmOrganizations::AccountDuplicates(bool onlyOrg, bool only20) {
  TDuplicateGroups<TAccDupKey> groups(false);
  qrv::TDataReadHold hold(FssAccounts);
  for (Integer i = 0; i < FssAccounts->RecordCount(); ++i) {
    const void* rec = FssAccounts->GetRecord(i);
    const AnsiString name = AccField(acName)->GetAsString(rec);
    const Integer facial = AccField(acFacialAcc)->GetAsInteger(rec);
    const bool named = only20 ? name.size() >= 20 : !name.empty();
    if (!named && !(name.empty() && facial != 0)) continue;
    const Integer bank = AccField(acBankID)->GetAsInteger(rec);
    const Integer org = onlyOrg ? AccField(acOrgID)->GetAsInteger(rec) : 0;
    groups.Add({name, facial, bank, org},
               {AccField(acID)->GetAsInteger(rec), bank, AccField(acExternalKey)->GetAsInteger(rec)});
  }
  return groups;
}

// ---- the list's commands

void TpmOrganizations::HandleJoinedCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  CheckJoinRights(session, objType, false);
  qrv::TImageStaticSet* image = GetContext(session)->GetImage(objType);
  if (!image || !image->Active()) return;
  qrv::HandleRawTreeRequest(request, [image](qrv::TXMLNodes* tree) { return image->HandleRequest(tree); });
}

void TpmOrganizations::JoinChangeOrgCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  qrv::TImageStaticSet* image = GetContext(session)->GetImage(objType);
  if (!image || !image->Active()) return;
  const Integer id = request->Get_IntPrm("ID");
  const TListColumns columns(image, objType);
  qrv::TStaticList* list = image->DataList();
  for (Integer i = 0; i < list->Count(); ++i) {
    const void* row = list->Items(i);
    if (columns.ID->GetBufInteger(row) != id) continue;
    const qrv::TConstValue key[] = {columns.TempID->GetBufInteger(row), Integer{0}};
    void* head = nullptr;
    TQuietList quiet(image);
    if (image->FindKeyBuffer(qrv::TConstValues(key, 2), head) && head)
      columns.Key->SetBufInteger(head, columns.Key->GetBufInteger(row));
    return;
  }
}

void TpmOrganizations::CheckAllCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  qrv::TImageStaticSet* image = GetContext(session)->GetImage(objType);
  if (!image || !image->Active()) return;
  const bool checked = request->Get_BoolPrm("Checked") != 0;
  const TListColumns columns(image, objType);
  TQuietList quiet(image);
  qrv::TStaticList* list = image->DataList();
  for (Integer i = 0; i < list->Count(); ++i) {
    void* rec = list->Items(i);
    if (!checked)
      columns.None->SetBufBoolean(rec, 0);
    else if (columns.Flags->GetBufInteger(rec) == 0)
      columns.None->SetBufBoolean(rec, -1);
  }
}

// ---- the join

// The list's rows are the client's to post to; only what the search found
// decides which records may be joined.
bool TOrgContext::TFoundGroups::Together(Integer objType, Integer group, Integer a, Integer b) const {
  if (objType != ObjType) return false;
  const auto it = Members.find(group);
  return it != Members.end() && it->second.count(a) && it->second.count(b);
}

void TpmOrganizations::SendStepProgress(qrv::IClientSession* session, Integer objType, Integer step, Integer total) {
  SendToClient(session, "StepProgress", {{"ObjType", objType}, {"Value", step}, {"MaxNumber", total}});
}

void TpmOrganizations::JoinDuplicatesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  CheckJoinRights(session, objType, false);
  CheckDeleteJoined(session, objType);
  if (session) session->AuditEvent(AuditJoin, objType, 0, 0, session->GetSessionID().c_str(), "Объединение");
  TOrgContext* context = GetContext(session);
  qrv::TImageStaticSet* image = context->GetImage(objType);
  if (!image || !image->Active() || image->DataList()->Count() == 0) return;
  const TOrgContext::TFoundGroups& found = context->Found(objType);
  const std::vector<TJoinRow> rows = JoinRows(image, TListColumns(image, objType));
  const Integer total = JoinTotal(rows);
  Integer done = 0;
  bool refused = false;
  std::unordered_set<void*> marked;
  // However the loop ends, rows of joined records leave the list and the
  // client's progress closes.
  TJoinEnd end([&] {
    RemoveRows(image, marked);
    ShowRows(image);
    SendStepProgress(session, objType, 0, total);
  });
  for (size_t head = 0; head < rows.size(); ++head) {
    if (rows[head].Flags != 0 || rows[head].None) continue;
    const Integer survivor = rows[head].Key;
    bool complete = true;
    const TJoinRow* survivorRow = nullptr;
    for (size_t i = head; i < rows.size() && rows[i].TempID == rows[head].TempID; ++i) {
      const TJoinRow& row = rows[i];
      if (row.None) {
        complete = false;
      } else if (row.Key == survivor) {
        survivorRow = &row;
      } else if (!found.Together(objType, row.TempID, row.Key, survivor) ||
                 !JoinPair(session, objType, row.Key, survivor)) {
        refused = true;
        complete = false;
      } else {
        SendStepProgress(session, objType, ++done, total);
        marked.insert(row.Rec);
      }
    }
    if (complete && survivorRow) {
      marked.insert(survivorRow->Rec);
      marked.insert(rows[head].Rec);
    }
  }
  end.Run();
  if (refused) throw qrv::EWorkFlowError(SJoinIncomplete);
}

// A record another session joined meanwhile counts as joined; a survivor
// that is gone takes nothing. A setting naming the joined record (the main
// organisation, the main settlement account) moves to the survivor before
// the joined record can go, so it never names a deleted record; it moves
// back when the pair fails. The parameters and the address go over after
// the pair is stored: the address module's copy cannot be undone with the
// pair, and the joined record's parameter rows stay readable.
bool TpmOrganizations::JoinPair(qrv::IClientSession* session, Integer objType, Integer oldID, Integer newID) {
  std::lock_guard<std::mutex> guard(FJoinLock);
  const bool accounts = objType == otAccount;
  qrv::TDataField* key = accounts ? AccField(acID) : OrgField(ofID);
  if (FieldIntegerByID(oldID, key) != oldID) return true;
  if (FieldIntegerByID(newID, key) != newID) return false;
  if (!LinkReplaced(session, accounts ? otAccount : otOrganization, oldID, newID)) return false;
  if (accounts) {
    auto move = [this](Integer from, Integer to) { return MoveSetupValue(SetupSettlementAccount, from, to); };
    return WithSettingMoved(move, oldID, newID, [&] { return RepointAccount(oldID, newID); });
  }
  Integer address = 0;
  if (!WithSettingMoved([this](Integer from, Integer to) { return MoveMainOrganization(from, to); }, oldID, newID,
                        [&] { return RepointOrganization(oldID, newID, address); }))
    return false;
  CreateParamCopy(otOrganization, oldID, newID, session);
  MergeAddress(address, newID);
  return true;
}

bool TpmOrganizations::WithSettingMoved(const std::function<bool(Integer, Integer)>& move, Integer oldID,
                                        Integer newID, const std::function<bool()>& change) {
  const bool moved = move(oldID, newID);
  bool done = false;
  try {
    done = change();
  } catch (...) {
    try {
      if (moved) move(newID, oldID);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  if (!done && moved) move(newID, oldID);
  return done;
}

bool TpmOrganizations::MoveSetupValue(const char* name, Integer oldID, Integer newID) {
  TComPtr<qrv::ICorvaneSetup> setup;
  if (!CheckInterface(setup) || !setup || setup->GetSetupParamValue(name) != oldID) return false;
  setup->SetSetupParam(nullptr, name, newID);
  return true;
}

bool TpmOrganizations::LinkReplaced(qrv::IClientSession* session, Integer objType, Integer oldID, Integer newID) {
  TComPtr<qrv::IObjectLinker> linker;
  return CheckInterface(linker) && linker && linker->CanReplaceObject(session, objType, oldID, newID) != 0;
}

bool TpmOrganizations::MoveMainOrganization(Integer oldID, Integer newID) {
  const bool stored = MoveSetupValue(SetupMainOrg, oldID, newID);
  if (!stored && FMainOrgID.load() != oldID) return false;
  FMainOrgID.store(newID);
  return true;
}

bool TpmOrganizations::ReplaceOrganization(Integer oldID, Integer newID, qrv::IClientSession* session) {
  return oldID == newID || JoinPair(session, otOrganization, oldID, newID);
}

bool TpmOrganizations::ReplaceBankAccount(Integer oldID, Integer newID, qrv::IClientSession* session) {
  return oldID == newID || JoinPair(session, otAccount, oldID, newID);
}

// The survivor is looked for again under the write locks: another session
// may have deleted it since the pair began.
bool TpmOrganizations::RepointAccount(Integer oldID, Integer newID) {
  bool survived = false;
  InPairTransaction({FssAccounts}, [&] {
    void* rec = nullptr;
    survived = FssAccounts->FindInt32KeyBuffer(newID, rec);
    if (!survived) return;
    if (FssAccounts->FindInt32KeyBuffer(oldID, rec)) Stored(FssAccounts->DeleteRecord(rec));
    RepointField(FssAccounts, AccField(acAccountID), oldID, newID);
  });
  return survived;
}

// The joined record's values that go over are read before the tables are
// locked; false when the survivor is gone, with nothing changed. address
// is the joined record's address, for MergeAddress once the pair is stored.
bool TpmOrganizations::RepointOrganization(Integer oldID, Integer newID, Integer& address) {
  AnsiString inn, kpp;
  Integer parent = 0;
  {
    qrv::TDataReadHold hold(FssOrganizations);
    const void* joined = FssOrganizations->FindByID(oldID);
    if (!joined) return true;
    inn = OrgField(ofINN)->GetAsString(joined);
    kpp = OrgField(ofKPP)->GetAsString(joined);
    parent = OrgField(ofParentID)->GetAsInteger(joined);
    address = std::max<Integer>(OrgField(ofAddress)->GetAsInteger(joined), 0);
  }
  bool survived = false;
  InPairTransaction({FssOrganizations, FssAccounts}, [&] {
    void* survivor = nullptr;
    survived = FssOrganizations->FindInt32KeyBuffer(newID, survivor);
    if (!survived) return;
    RepointField(FssAccounts, AccField(acOrgID), oldID, newID);
    RepointField(FssAccounts, AccField(acBankID), oldID, newID);
    // A survivor managed by the joined record cannot manage itself: it
    // takes the joined record's manager instead.
    RepointField(FssOrganizations, OrgField(ofParentID), oldID, newID, survivor);
    if (OrgField(ofParentID)->GetAsInteger(survivor) == oldID)
      OrgField(ofParentID)->SetAsInteger(survivor, parent == newID ? 0 : parent);
    if (OrgField(ofINN)->GetAsString(survivor).empty()) OrgField(ofINN)->SetAsString(survivor, inn);
    if (OrgField(ofKPP)->GetAsString(survivor).empty()) OrgField(ofKPP)->SetAsString(survivor, kpp);
    Stored(FssOrganizations->ModifyRecord(survivor));
    void* joined = nullptr;
    if (FssOrganizations->FindInt32KeyBuffer(oldID, joined)) Stored(FssOrganizations->DeleteRecord(joined));
  });
  return survived;
}

// With no table lock held: the joined record's address merged into the
// survivor's, or copied as its address when it has none.
void TpmOrganizations::MergeAddress(Integer oldAddress, Integer newID) {
  if (oldAddress <= 0) return;
  const Integer held = std::max<Integer>(FieldIntegerByID(newID, OrgField(ofAddress)), 0);
  Integer address = held;
  CreateAddressCopy(oldAddress, address);
  if (address > 0 && address != held) SetFieldIntegerByID(newID, OrgField(ofAddress), address);
}

// Under the table's write lock: every record whose field holds oldID takes
// newID through the modify path, which files it anew in the table's order.
void TpmOrganizations::RepointField(qrv::TDataManager* table, qrv::TDataField* field, Integer oldID, Integer newID,
                                    const void* skipped) {
  std::vector<void*> found;
  for (Integer i = 0; i < table->RecordCount(); ++i) {
    void* rec = table->GetRecord(i);
    if (rec != skipped && field->GetAsInteger(rec) == oldID) found.push_back(rec);
  }
  for (void* rec : found) {
    field->SetAsInteger(rec, newID);
    Stored(table->ModifyRecord(rec));
  }
}

// On a failure the statements are rolled back and the tables read again,
// so they hold what is stored.
void TpmOrganizations::InPairTransaction(const std::vector<qrv::TDataManager*>& tables,
                                         const std::function<void()>& change) {
  qrv::TDataManager::BeginWriteData(tables);
  FqmMain->StartTransaction();
  try {
    change();
    FqmMain->Commit();
  } catch (...) {
    try {
      FqmMain->RollBack();
    } catch (...) {
      // The first failure is the one to report.
    }
    // Each table is read again even when the rollback or another table's
    // reading failed: memory must not keep what the database dropped.
    for (qrv::TDataManager* table : tables) try {
        table->Reopen();
      } catch (...) {
      }
    qrv::TDataManager::EndWriteData(tables);
    throw;
  }
  qrv::TDataManager::EndWriteData(tables);
}

}  // namespace orgs
