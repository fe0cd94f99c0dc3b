// IDepartments: what other modules ask of the subdivisions. Every slot that
// reads subdivisions holds the read lock of ssDepartments for its run and
// asks other modules (names, users, shared parameters) only outside it.
#include "mDepartments.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "LevelView.h"
#include "ParamsX.h"
#include "UserPrefsX.h"
#include "ValueTexts.h"

#include <algorithm>
#include <bit>

namespace departs {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The list flags the service knows; others are ignored.
constexpr Integer KnownListFlags = qrv::dlfSelf | qrv::dlfDescendants | qrv::dlfLeaves | qrv::dlfReachable;

}  // namespace

// ---- codes

TCodeParts TpmDepartments::CodeParts(const void* buffer) const {
  // Zero-filled, so parts beyond the mask's own count stay 0 and whole arrays can be compared
  // element by element.
  TCodeParts parts{};
  for (size_t i = 0; i < FCodeFields.size() && i < parts.size(); ++i) parts[i] = FCodeFields[i]->GetAsInteger(buffer);
  return parts;
}

// The index starts with the first code part, so the scope of parts[0] holds the records that share
// it, and the loop compares the remaining parts. With two parts, (100, 1) and (100, 2) fall into
// one scope but do not clash. The record with the given id is passed over, so a subdivision does
// not collide with its own code. No lock is taken here: the positions first to last hold good only
// while the caller keeps the table locked.
bool TpmDepartments::CodeTaken(const TCodeParts& parts, Integer id) const {
  const auto count = std::min(FCodeFields.size(), parts.size());
  Integer first = 0, last = -1;
  if (!FssDepartments->GetInt32Scope(parts[0], first, last)) return false;
  for (Integer i = first; i <= last; ++i) {
    const void* buffer = FssDepartments->GetRecord(i);
    const TCodeParts other = CodeParts(buffer);
    if (FTree->IDOf(buffer) != id && std::equal(parts.begin(), parts.begin() + count, other.begin())) return true;
  }
  return false;
}

// The code is copied under the lock and the caller's list is filled after it. The first part is
// the result and the further ones go to the list; an unknown identifier gives 0 and leaves the
// list untouched.
Integer TpmDepartments::GetDepartmentInfo(Integer id, qrv::IList* parts) {
  TCodeParts code{};
  size_t count = 0;
  {
    TDataReadHold read(FssDepartments);
    const void* buffer = FTree->ByID(id);
    if (!buffer) return 0;
    code = CodeParts(buffer);
    count = std::min(FCodeFields.size(), code.size());
  }
  if (parts)
    for (size_t i = 1; i < count; ++i) parts->Add(code[i]);
  return code[0];
}

Integer TpmDepartments::LastDepartmentValue(Integer code) {
  TDataReadHold read(FssDepartments);
  return FTree->LastCode(code);
}

// Parts the list does not supply stay 0: with three code parts and a list of one item the search
// is for (code, item 0, 0). A null list means zeros in all further parts, and items beyond the
// mask's parts are ignored.
Integer TpmDepartments::FindDepartment(Integer code, qrv::IList* parts) {
  TCodeParts values{};
  values[0] = code;
  TDataReadHold read(FssDepartments);
  const auto count = std::min(FCodeFields.size(), values.size());
  // Part k comes from item k - 1; the list is a plain list of the caller's.
  const Integer items = parts && count > 1 ? parts->Get_Count() : 0;
  for (Integer k = 1; k < static_cast<Integer>(count) && k <= items; ++k)
    values[static_cast<size_t>(k)] = static_cast<Integer>(parts->Get_Item(k - 1));
  return FTree->IDOf(FTree->ByCode(std::span<const Integer>(values.data(), count)));
}

Integer TpmDepartments::GetLastCodePart(Integer id, Integer part) {
  TDataReadHold read(FssDepartments);
  // Kept at 0 or above because std::clamp requires a low bound that does not exceed the high one;
  // without groups the plain difference would be -1.
  const Integer high = std::max<Integer>(FlvDepartments->GroupCount() - 1, 0);
  return FlvDepartments->LastCodeOfKey(id, false, std::clamp(part, 0, high));
}

// Levels count from 0, so three groups give 2; a view without groups gives 0, not -1.
Integer TpmDepartments::GetMaxLevel() { return std::max<Integer>(FlvDepartments->GroupCount() - 1, 0); }

// Tries the code itself, then climbs from parent code to parent code until one has a record; null
// when none has. The caller must hold the table's lock for as long as it uses the returned record.
void* TpmDepartments::NearestOfCode(Integer code) const {
  for (Integer candidate = code; candidate > 0;) {
    if (void* buffer = FTree->ByKey(candidate, true)) return buffer;
    const Integer parent = FlvDepartments->ParentOfCode(candidate);
    // A code that is its own parent would keep the loop running for ever.
    if (parent == candidate) break;
    candidate = parent;
  }
  return nullptr;
}

// Counts the digits of the first code part alone: a mask like "0.00;000" gives 3, since counting
// stops at the first ";". Without a ";" the whole mask is counted.
Integer TpmDepartments::CodeDigits() const {
  const AnsiString& mask = FlvDepartments->Mask();
  return static_cast<Integer>(std::count_if(mask.begin(), std::find(mask.begin(), mask.end(), ';'),
                                            [](char c) { return c >= '0' && c <= '9'; }));
}

// ---- names and texts

Integer TpmDepartments::GetDepartmentName(Integer id) {
  TDataReadHold read(FssDepartments);
  // References from 1 up are organisations, negative ones are stored texts and 0 is no name, so
  // this test separates organisations from the rest. GetInheritedValue tests the same column with
  // value < 0, which puts 0 on the other side.
  return FTree->Inherited(FTree->ByID(id), FName, [](Integer value) { return value < 1; });
}

AnsiString TpmDepartments::GetDepartmentText(Integer id, Integer flags, Integer date) {
  return GetPathText(id, flags & qrv::dtfPath, flags & qrv::dtfParent, flags & qrv::dtfFull, date);
}

// Takes a code where GetDepartmentText takes an identifier. The path flag has no effect here, and
// the session is not used.
AnsiString TpmDepartments::GetCodeText(Integer code, Integer flags, Integer date, qrv::IClientSession*) {
  return GetCodeNameText(code, flags & qrv::dtfParent, flags & qrv::dtfFull, date);
}

// A copy: the pick list itself belongs to the module's column, which other
// threads read.
WordBool TpmDepartments::GetDepartmentTypes(TComPtr<qrv::IAnsiStrings>& types) {
  auto* list = plat::Construct<qrv::TAnsiStringsAdapter>();
  types = TComPtr<qrv::IAnsiStrings>(list);
  // Without a pick list the caller still receives a list, an empty one, and a true result.
  if (FDepTypes->HasPickList()) list->List()->Assign(FDepTypes->PickList());
  return plat::WordTrue;
}

// ---- finding or creating by name

Integer TpmDepartments::FindByName(const void* parent, Integer nameRef) const {
  // The bounds start as an empty range. Names are compared by reference, not by text, and the
  // first match in index order wins; 0 means no match. The caller holds the table's lock, because
  // the bounds are record positions.
  Integer first = 0, last = -1;
  if (!FTree->Descendants(parent, first, last)) return 0;
  for (Integer i = first; i <= last; ++i) {
    const void* buffer = FssDepartments->GetRecord(i);
    if (FName->GetAsInteger(buffer) == nameRef) return FTree->IDOf(buffer);
  }
  return 0;
}

// Leaves in code the starting point, the parent's code or the null code for a top subdivision, and
// lets the level view advance it to the next one. On false the content of code must not be used.
bool TpmDepartments::NextChildCode(const void* parent, qrv::TStrCode& code) const {
  if (parent) {
    // A parent without a code of its own has no level to add a child on.
    if (FTree->CodeOf(parent) <= 0 || !FlvDepartments->GetStrCode(parent, code)) return false;
  } else {
    FlvDepartments->NullStrCode(code);
  }
  return FlvDepartments->GetNextCode(code, true);
}

// Choosing the code and storing the record belong under one write hold; otherwise two sessions
// could pick the same next code. The result is 0 when no code can be given.
Integer TpmDepartments::InsertDepartment(const void* parent, Integer nameRef) {
  qrv::TStrCode code;
  return NextChildCode(parent, code) ? StoreDepartment(code, nameRef) : 0;
}

// An empty name gives no subdivision: it would match every one without a
// name.
Integer TpmDepartments::CreateDepartment(const AnsiString& name, Integer parentID) {
  // The text is turned into a reference before any lock on the subdivisions is taken.
  const Integer nameRef = SetOrgClsName(name);
  if (nameRef == 0) return 0;
  // A parent of -1 asks for a new top subdivision. Both name searches are then skipped, so asking
  // twice with the same name makes two records.
  const bool top = parentID == -1;
  TDataReadHold read(FssDepartments);
  if (!top)
    if (const Integer found = FindByName(FTree->ByID(parentID), nameRef)) return found;
  // The write hold is added only after the first search has failed, so a request for a name that
  // already exists under the parent gets by with the read hold.
  TDataWriteHold write(FssDepartments);
  // Another session may have made it while this one waited for the lock.
  const void* parent = top ? nullptr : FTree->ByID(parentID);
  if (!top)
    if (const Integer found = FindByName(parent, nameRef)) return found;
  return InsertDepartment(parent, nameRef);
}

// ---- lists and properties

// The subdivisions that have links and those linked to one user, in
// identifier order, for the access rule over a whole walk. The caller holds
// ssDepUsers' read lock.
TDepLinks TpmDepartments::CollectLinks(Integer userID) const {
  TDepLinks links;
  for (Integer i = 0; i < FssDepUsers->RecordCount(); ++i) {
    const void* link = FssDepUsers->GetRecord(i);
    const Integer id = FUserDepartment->GetAsInteger(link);
    // The table is ordered by subdivision and then user, so rows of one subdivision are adjacent
    // and a look at the last entry is enough to drop repeats. Rows (5, 1), (5, 7), (9, 7) and user
    // 1 give Linked {5, 9} and Mine {5}. Both lists come out ascending, which the binary search in
    // GetDepartmentList needs.
    if (links.Linked.empty() || links.Linked.back() != id) links.Linked.push_back(id);
    if (FUserID->GetAsInteger(link) == userID && (links.Mine.empty() || links.Mine.back() != id))
      links.Mine.push_back(id);
  }
  return links;
}

void TpmDepartments::GetDepartmentList(qrv::IClientSession* session, Integer id, qrv::IList* list, Integer flags) {
  if (!list) return;
  flags &= KnownListFlags;
  const bool reachable = flags & qrv::dlfReachable;
  // The user is determined here, before the holds, because SessionUser asks the user configuration
  // module.
  const TDepUser user = reachable ? SessionUser(session) : TDepUser{};
  std::vector<Integer> ids;
  {
    TDataReadHold read(FssDepartments);
    TDepLinks links;
    if (reachable && !user.Admin) {
      // Taken inside the hold on ssDepartments, in the same order as in the other slots that need
      // both tables.
      TDataReadHold users(FssDepUsers);
      links = CollectLinks(user.UserID);
    }
    auto has = [](const std::vector<Integer>& ids, Integer id) { return std::binary_search(ids.begin(), ids.end(), id); };
    const TDepCheck check = [&](const void* buffer) {
      if (!reachable) return true;
      // In a list of reachable subdivisions the hidden option counts before the user does, so it
      // also applies to an administrator.
      if (FOptions->GetAsInteger(buffer) & dopHidden) return false;
      const Integer id = FTree->IDOf(buffer);
      return Reaches(user, has(links.Linked, id), has(links.Mine, id));
    };
    FTree->Walk(FTree->ByID(id), flags, check, ids);
  }
  // Earlier content of the caller's list is dropped even when nothing was found.
  list->Clear();
  for (const Integer item : ids) list->Add(item);
}

// Null for a kind without a column of its own. Parent and level are such kinds:
// GetDepartmentProperty works them out from the tree before it comes here, while GetBufferProperty
// answers 0 for them.
qrv::TDataField* TpmDepartments::KindField(Integer kind) const {
  switch (kind) {
    case qrv::dpkCode: return FCode;
    case qrv::dpkName:
    case qrv::dpkNameRef: return FName;
    case qrv::dpkImage: return FImage;
    case qrv::dpkOptions: return FOptions;
    case qrv::dpkKeyNo: return FKeyNo;
    case qrv::dpkTypes: return FDepTypes;
  }
  return nullptr;
}

// Gives the record's own value, without looking at ancestors; GetBufferProperty is the inheriting
// counterpart.
Integer TpmDepartments::GetDepartmentProperty(Integer id, Integer kind) {
  TDataReadHold read(FssDepartments);
  const void* buffer = FTree->ByID(id);
  if (!buffer) return 0;
  if (kind == qrv::dpkParent) return FTree->IDOf(FTree->Parent(buffer));
  if (kind == qrv::dpkLevel) return FTree->Level(buffer);
  qrv::TDataField* field = KindField(kind);
  return field ? field->GetAsInteger(buffer) : 0;
}

Integer TpmDepartments::GetBufferProperty(Integer id, Integer kind) {
  TDataReadHold read(FssDepartments);
  qrv::TDataField* field = KindField(kind);
  return field ? GetInheritedValue(FTree->ByID(id), field) : 0;
}

AnsiString TpmDepartments::GetDepartmentString(Integer id, Integer kind) {
  TNamePiece piece;
  {
    TDataReadHold read(FssDepartments);
    const void* buffer = FTree->ByID(id);
    if (!buffer) return AnsiString();
    switch (kind) {
      case qrv::dskCode: return FlvDepartments->GetDisplayText(buffer);
      case qrv::dskShortName: return FShortName->GetAsString(buffer);
      // Falls through on purpose: the name reference is collected as well, and PieceText uses it
      // when the full name is empty.
      case qrv::dskFullName: piece.Text = FFullName->GetAsString(buffer); [[fallthrough]];
      case qrv::dskName: piece.Ref = FName->GetAsInteger(buffer); break;
      default: return AnsiString();
    }
  }
  return PieceText(piece);
}

Integer TpmDepartments::ParentOfType(Integer key, bool byCode) {
  TDataReadHold read(FssDepartments);
  // Unsigned because std::countr_zero takes no signed type. The value is a set of bits and the
  // result is the position of the lowest one: 12, binary 1100, gives 2. An empty set is answered
  // apart, since countr_zero would give 32 for it.
  const auto types = static_cast<plat::Cardinal>(FTree->Inherited(FTree->ByKey(key, byCode), FDepTypes));
  return types == 0 ? 0 : std::countr_zero(types);
}

// ---- users

Integer TpmDepartments::GetSessionUserID(qrv::IClientSession* session) {
  TComPtr<qrv::IUserConfig> config;
  if (!session || !CheckInterface(config) || !config) return 0;
  return config->GetAccountValue(config->GetUserAccount(session), 4);
}

// For an administrator the user identifier is not looked up. A null session is no administrator
// and gets identifier 0. Callers use this before taking locks.
TDepUser TpmDepartments::SessionUser(qrv::IClientSession* session) {
  TDepUser user;
  user.Admin = session && session->IsAdmin();
  if (!user.Admin) user.UserID = GetSessionUserID(session);
  return user;
}

bool TpmDepartments::UserReaches(const TDepUser& user, Integer id) {
  if (user.Admin) return true;
  void* link = nullptr;
  // In the order of the index, subdivision first; the search would miss if the two were swapped.
  const Integer pair[] = {id, user.UserID};
  // A link of this user also proves that the subdivision has links, so the second search, by
  // subdivision alone, runs only when the first one fails.
  const bool userLinked = FssDepUsers->FindInt32OrderBuffer(std::span<const Integer>(pair), link);
  return Reaches(user, userLinked || FssDepUsers->FindInt32OrderBuffer(id, link), userLinked);
}

WordBool TpmDepartments::IsUserOfDepartment(qrv::IClientSession* session, Integer key, WordBool byCode) {
  const TDepUser user = SessionUser(session);
  if (user.Admin) return plat::WordTrue;
  TDataReadHold read(FssDepartments);
  TDataReadHold users(FssDepUsers);
  // Nobody linked to any subdivision: nobody is restricted.
  if (FssDepUsers->IsEmpty()) return plat::WordTrue;
  const Integer id = byCode ? FTree->IDOf(FTree->ByKey(key, true)) : key;
  return plat::ToWordBool(UserReaches(user, id));
}

// False means missing arguments or no links at all for anyone; a user without links of his own
// gets true and no rows. Each row holds the identifier, the code and the last code belonging to
// that code. Rows are gathered under the locks and written to the caller's relation afterwards.
WordBool TpmDepartments::GetUserDepartments(qrv::IClientSession* session, qrv::IRelation* departments) {
  if (!session || !departments) return plat::WordFalse;
  const Integer userID = GetSessionUserID(session);
  std::vector<std::array<Integer, 3>> rows;
  {
    TDataReadHold read(FssDepartments);
    TDataReadHold users(FssDepUsers);
    if (FssDepUsers->IsEmpty()) return plat::WordFalse;
    // A full pass is needed: the index begins with the subdivision, so the rows of one user are
    // scattered.
    for (Integer i = 0; i < FssDepUsers->RecordCount(); ++i) {
      const void* link = FssDepUsers->GetRecord(i);
      if (FUserID->GetAsInteger(link) != userID) continue;
      const Integer id = FUserDepartment->GetAsInteger(link);
      const Integer code = FTree->CodeOf(FTree->ByID(id));
      rows.push_back({id, code, FTree->LastCode(code)});
    }
  }
  for (const auto& row : rows) {
    departments->Append();
    for (Integer column = 0; column < 3; ++column)
      departments->Get_Sector(column)->Set_AsInteger(row[static_cast<size_t>(column)]);
    departments->Post();
  }
  return plat::WordTrue;
}

// Existing rows of the pair are deleted first, whether linking or not. Linking twice therefore
// leaves one row, and unlinking is the deletion alone.
void TpmDepartments::LinkUserToDepartment(Integer id, Integer userID, bool link) {
  TDataReadHold read(FssDepUsers);
  TDataWriteHold write(FssDepUsers);
  const Integer pair[] = {id, userID};
  void* row = nullptr;
  while (FssDepUsers->FindInt32OrderBuffer(std::span<const Integer>(pair), row))
    if (!FssDepUsers->DeleteRecord(row)) break;
  if (!link || id == 0 || userID == 0) return;
  InsertNewRecord(FssDepUsers, [&](void* buffer) {
    FUserDepartment->SetAsInteger(buffer, id);
    FUserID->SetAsInteger(buffer, userID);
  });
}

// ---- dated parameters

qrv::TDataField* TpmDepartments::ParamField(const AnsiString& name) const {
  // The display label is tried first, so a column labelled with the name wins over another whose
  // field name matches. Null sends the callers on to the shared parameters.
  qrv::TDataField* field = qrv::FindDisplayLabelField(FssDepartments, name);
  if (!field) field = FssDepartments->FindField(name);
  // Only stored columns have a value in a record.
  return field && field->FieldKind() == plat::fkData ? field : nullptr;
}

// A stored column answers first, through inheritance and without regard to the date. Other names
// go to the shared parameters, where 0 counts as no answer.
Integer TpmDepartments::DepartmentParam(Integer id, const AnsiString& name, Integer date, bool* inherited) {
  if (inherited) *inherited = false;
  if (qrv::TDataField* field = ParamField(name)) {
    TDataReadHold read(FssDepartments);
    return GetInheritedValue(FTree->ByID(id), field);
  }
  TComPtr<qrv::ISharedParams> shared;
  if (!CheckInterface(shared) || !shared) return 0;
  // The subdivision, its ancestors up to the top, and last the common
  // value of no subdivision, asked in turn until one answers.
  std::vector<Integer> chain{id};
  {
    TDataReadHold read(FssDepartments);
    for (const void* buffer = FTree->Parent(FTree->ByID(id)); buffer; buffer = FTree->Parent(buffer))
      chain.push_back(FTree->IDOf(buffer));
  }
  // For subdivision 12 under 5 under 1 the chain is 12, 5, 1, 0. An id of 0 already is the common
  // value and must not be asked twice.
  if (id != 0) chain.push_back(0);
  for (size_t i = 0; i < chain.size(); ++i) {
    const Integer value = shared->GetSharedValueByName(qrv::otDepartmentCode, chain[i], name, date);
    if (value == 0) continue;
    // Position 0 is the subdivision itself; an answer from any later position came from an
    // ancestor or the common value.
    if (inherited) *inherited = i > 0;
    return value;
  }
  return 0;
}

Integer TpmDepartments::GetDepartmentParam(Integer id, const AnsiString& name, Integer date) {
  return DepartmentParam(id, name, date, nullptr);
}

// A key is never written here, and a code only when it is valid and free.
void TpmDepartments::WriteField(Integer id, qrv::TDataField* field, Integer value) {
  if (field == FID) return;
  const auto codePart = std::find(FCodeFields.begin(), FCodeFields.end(), field);
  TDataReadHold read(FssDepartments);
  TDataWriteHold write(FssDepartments);
  void* buffer = FTree->ByID(id);
  if (!buffer) return;
  if (codePart != FCodeFields.end()) {
    TCodeParts parts = CodeParts(buffer);
    // The whole code is tested with the one part replaced, since a part can be valid alone and
    // still make a code that is taken. A refusal leaves the record unchanged and is not reported.
    parts[static_cast<size_t>(codePart - FCodeFields.begin())] = value;
    if (CodeRefusal(parts, id)) return;
  }
  // Zero is stored as null, so that a column shown through FNotNullText displays the nearest
  // ancestor's value again.
  if (value == 0)
    field->Clear(buffer);
  else
    field->SetAsInteger(buffer, value);
  FssDepartments->ModifyRecord(buffer);
}

// Resolves the name just as DepartmentParam does, so a value is written to the place it is read
// from. A stored column keeps no date, and the date is dropped for it.
void TpmDepartments::SetDepartmentParam(Integer id, const AnsiString& name, Integer value, Integer date) {
  if (qrv::TDataField* field = ParamField(name)) return WriteField(id, field, value);
  TComPtr<qrv::ISharedParams> shared;
  if (CheckInterface(shared) && shared) shared->SetSharedValueByName(qrv::otDepartmentCode, id, name, value, date);
}

}  // namespace departs
