// Names and tab numbers of persons: the snapshot of a record, name texts
// on a date, the formatted name, the subdivision text, tab number texts and
// new numbers, looking persons up by the beginnings of their names, and
// taking an existing person (or making one) for a text a script hands in.
#include "mPersons.h"

#include "DataMan.h"
#include "PrjUtils.h"
#include "DateUtils.h"
#include "DepartsX.h"
#include "ConfigX.h"
#include "FieldKinds.h"
#include "ParamServicesX.h"
#include "PayDays.h"
#include "SequenceX.h"
#include "SrvUtils.h"
#include "StrUtils.h"

#include <algorithm>

namespace persons {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The further code parts of a code as a list for the subdivisions service.
struct TPartsList {
  // The loop starts at 1 because Values[0] is the leading code, which the callers hand to
  // FindDepartment separately as group.Code().
  explicit TPartsList(const TCodeParts& group) {
    for (Integer i = 1; i < group.Count; ++i) List->Add(group.Values[static_cast<size_t>(i)]);
  }
  TComPtr<qrv::TListAdapter> List{plat::Construct<qrv::TListAdapter>()};
};

// The keys must be in ascending order, or the binary search misses some. SearchPersons sorts each
// list before it scans the table; duplicates do no harm.
bool Contains(const std::vector<Integer>& sorted, Integer key) {
  return std::binary_search(sorted.begin(), sorted.end(), key);
}

}  // namespace

// A double name gives an initial for each half by recursion: "Anna-Maria" becomes "A." plus "-"
// plus Initials("Maria"), so "A.-M.". A dash at the very end adds nothing.
AnsiString Initials(const AnsiString& part) {
  if (part.empty()) return AnsiString();
  AnsiString text = part.substr(0, 1) + ".";
  const size_t dash = part.find('-');
  if (dash != AnsiString::npos && dash + 1 < part.size()) text += "-" + Initials(part.substr(dash + 1));
  return text;
}

// ---- records

TCodeParts TpmPersons::GroupOf(const void* record) const {
  // Count follows the number of part columns, not how many of them are filled, so a record whose
  // last parts were cleared by SetGroup still counts them here.
  TCodeParts group;
  group.Values[0] = FGroupID->GetAsInteger(record);
  group.Count = 1;
  for (qrv::TDataField* part : FGroupParts) group.Values[static_cast<size_t>(group.Count++)] = part->GetAsInteger(record);
  return group;
}

// Columns past the new code's Count are cleared. Otherwise a record moved from a three-part code
// to a two-part one would keep the old third part and belong to a mixed code.
void TpmPersons::SetGroup(void* record, const TCodeParts& group) {
  FGroupID->SetAsInteger(record, group.Code());
  for (size_t i = 0; i < FGroupParts.size(); ++i) {
    const Integer index = static_cast<Integer>(i) + 1;
    if (index < group.Count)
      FGroupParts[i]->SetAsInteger(record, group.Values[i + 1]);
    else
      FGroupParts[i]->Clear(record);
  }
}

// The service returns the leading code as its result and puts the further parts into the list.
// Parts beyond MaxCodeParts are dropped, and without the service the caller gets a default
// TCodeParts.
TCodeParts TpmPersons::DepartmentCode(Integer departmentID) {
  TCodeParts group;
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return group;
  TComPtr<qrv::TListAdapter> parts(plat::Construct<qrv::TListAdapter>());
  group.Values[0] = departs->GetDepartmentInfo(departmentID, parts.Get());
  group.Count = 1;
  for (Integer i = 0; i < parts->Get_Count() && group.Count < static_cast<Integer>(MaxCodeParts); ++i)
    group.Values[static_cast<size_t>(group.Count++)] = static_cast<Integer>(parts->Get_Item(i));
  return group;
}

// The row is a copy, so callers can let go of the table's lock before they ask other services
// about the person. It takes the current scrambler along with the name keys, which NameText needs
// to decode them later.
TPersonRow TpmPersons::RowOf(const void* record) {
  TPersonRow row;
  row.ID = FID->GetAsInteger(record);
  row.Group = GroupOf(record);
  for (size_t i = 0; i < FNames.size(); ++i) row.Names[i] = FNames[i]->GetAsInteger(record);
  row.TabNum = FTabNum->GetAsInteger(record);
  row.BirthDate = GetBirthDate(record);
  row.Options = FOptions->GetAsInteger(record);
  row.Mix = Mix();
  return row;
}

// When the person is not found, row is left as the caller passed it, so the result has to be
// checked before row is used.
bool TpmPersons::ReadPerson(Integer id, TPersonRow& row) {
  TDataReadHold read(FssPersons);
  void* rec = nullptr;
  if (!FssPersons->FindInt32KeyBuffer(id, rec) || !rec) return false;
  row = RowOf(rec);
  return true;
}

// ---- name texts

// The stored key is decoded with the scrambler it was stored under, so a
// switch of scrambling between the copy and this never mixes the two.
AnsiString TpmPersons::NameText(size_t part, Integer key, Integer id, Integer date, const TIdMix* mix) {
  if (KeyMissing()) return AnsiString();
  // Starting as null makes date 0 skip the dated lookup and fall through to the key stored in the
  // record.
  bool isNull = true;
  const Integer dated = date != 0 ? GetPersonValue(FNameIDs[part], 0, id, date, &isNull) : 0;
  if (isNull && key == 0) return AnsiString();
  // A dated value wins over the stored key and is used as it is; the scrambler is applied to the
  // stored key alone. A dated value that is present but 0 gives an empty text and does not fall
  // back to the stored key.
  const Integer plain = !isNull ? dated : mix ? mix->DecryptID(key) : key;
  TComPtr<qrv::IHandBook> book = FNames[part]->HandBook();
  return plain != 0 && book ? book->GetCodeName(plain) : AnsiString();
}

std::array<AnsiString, 3> TpmPersons::NameTexts(const TPersonRow& row, Integer date) {
  std::array<AnsiString, 3> texts;
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = NameText(i, row.Names[i], row.ID, date, row.Mix.get());
  return texts;
}

// The subdivision is looked up only when the flags ask for it, which spares the service calls for
// plain names. Callers that already have the text use the other overload.
AnsiString TpmPersons::PersonNameText(const TPersonRow& row, Integer flags, Integer date) {
  return PersonNameText(row, flags, date, flags & qrv::pnfDepartment ? DepartmentText(row.Group) : AnsiString());
}

AnsiString TpmPersons::PersonNameText(const TPersonRow& row, Integer flags, Integer date,
                                      const AnsiString& department) {
  const std::array<AnsiString, 3> parts = NameTexts(row, date);
  AnsiString text;
  // The first matching flag wins, so initials take precedence if several are set. For Smith, John,
  // Paul the branches give "Smith J. P.", "J.P. Smith", "Smith John" and the full name.
  if (flags & qrv::pnfInitials)
    text = parts[0] + " " + Initials(parts[1]) + " " + Initials(parts[2]);
  else if (flags & qrv::pnfInitialsFirst)
    text = Initials(parts[1]) + Initials(parts[2]) + " " + parts[0];
  else if (flags & qrv::pnfFirstName)
    text = parts[0] + " " + parts[1];
  else
    text = JoinFullName(parts[0], parts[1], parts[2]);
  if ((flags & qrv::pnfTabNumber) && row.TabNum != 0) text = "[" + TabNumberText(row.TabNum) + "] " + text;
  if (flags & qrv::pnfDepartment) text += " (" + department + ")";
  return text;
}

AnsiString TpmPersons::DepartmentText(const TCodeParts& group) {
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return SNoDepartment;
  const TPartsList parts(group);
  const Integer id = departs->FindDepartment(group.Code(), parts.List.Get());
  AnsiString text;
  const Integer organization = id ? departs->GetDepartmentName(id) : 0;
  TComPtr<qrv::IOrganizations> organizations;
  // The organization's name is preferred. The subdivision's own text is used when no organization
  // is linked or its service is absent, but not when the organization's name comes back empty:
  // that ends in SNoDepartment.
  if (organization != 0 && CheckInterface(organizations) && organizations)
    text = organizations->GetOrganizationName(organization);
  else if (id != 0)
    text = departs->GetDepartmentText(id, 0, 0);
  return text.empty() ? AnsiString(SNoDepartment) : text;
}

// ---- tab numbers

AnsiString TpmPersons::TabNumberText(Integer tabNum) const {
  return qrv::TTabNumber{tabNum}.StrValue(FTabNumberChars, FTabNumberMaskSize);
}

Integer TpmPersons::ParseTabNumber(const AnsiString& text) const {
  qrv::TTabNumber number;
  number.SetStrValue(text, FTabNumberChars);
  return number.Value;
}

// The record to leave out is recognised by its address, not its ID, so except must be the very
// buffer held in the table; a working copy of it would not match. KeepTabNumberFree calls this
// under the write lock, so the read hold must be able to nest inside that.
bool TpmPersons::TabNumberTaken(Integer tabNum, const void* except) {
  TDataReadHold read(FssPersons);
  for (Integer i = 0; i < FssPersons->RecordCount(); ++i) {
    const void* rec = FssPersons->GetRecord(i);
    if (rec != except && FTabNum->GetAsInteger(rec) == tabNum) return true;
  }
  return false;
}

Integer TpmPersons::LowestFreeTabNumber(Integer prefix, const void* except) {
  qrv::TTabNumber number;
  number.SetPrefix(prefix);
  std::vector<Integer> taken;
  {
    TDataReadHold read(FssPersons);
    for (Integer i = 0; i < FssPersons->RecordCount(); ++i) {
      const void* rec = FssPersons->GetRecord(i);
      const qrv::TTabNumber stored{FTabNum->GetAsInteger(rec)};
      // Numbers are compared within one prefix only, and records without a number (value 0) are
      // left out.
      if (rec != except && stored.Value > 0 && stored.Prefix() == prefix) taken.push_back(stored.Number());
    }
  }
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  Integer free = 1;
  // Walks the sorted numbers until the first gap: with 1, 2, 4 taken, free goes 1, 2, 3 and the
  // loop stops at 4, giving 3. With none taken the result is 1.
  for (const Integer n : taken) {
    if (n > free) break;
    if (n == free) ++free;
  }
  // When every number up to MaxTabNumber is taken, free has run past the range and the result
  // carries the prefix without a number set.
  if (free <= MaxTabNumber) number.SetNumber(free);
  return number.Value;
}

// A number offered to a new record before it was stored (the grid offers
// one when the record is made) may have gone to another person meanwhile:
// the record then takes the lowest free number of its prefix. Runs under
// the write lock of the insert, so no other insert comes between.
void TpmPersons::KeepTabNumberFree(void* record) {
  const qrv::TTabNumber number{FTabNum->GetAsInteger(record)};
  // No number is a valid state that many persons may share, so it is not checked for duplicates.
  if (number.Value == 0) return;
  if (TabNumberTaken(number.Value, record)) FTabNum->SetAsInteger(record, LowestFreeTabNumber(number.Prefix(), record));
}

Integer TpmPersons::NextTabNumber(Integer prefix) {
  // A prefix outside 0 to 127 is treated as no prefix.
  if (prefix < 0 || prefix > 0x7F) prefix = 0;
  qrv::TTabNumber number;
  number.SetPrefix(prefix);
  // With unique numbers required, the table itself decides and gaps left by others are filled
  // again; the sequence is not used.
  if (FCheckUniqueNumbers) return LowestFreeTabNumber(prefix, nullptr);
  TComPtr<qrv::ISequencer> sequencer;
  if (!CheckInterface(sequencer) || !sequencer) return number.Value;
  AnsiString sequence = "Сотрудники";
  TComPtr<qrv::IDepartments> departs;
  TComPtr<qrv::IAnsiStrings> types;
  // Each subdivision type has its own sequence, named by the type's text at position prefix.
  // Prefix 0, or one past the end of the list, draws from the common sequence.
  if (prefix >= 1 && CheckInterface(departs) && departs && departs->GetDepartmentTypes(types) && types &&
      prefix < types->Get_Count())
    sequence += "_" + types->Get_Item(prefix);
  // The sequence knows nothing of numbers typed by hand, so a drawn number that is already taken
  // is skipped and another drawn. The limit on draws keeps a long run of taken numbers from
  // holding up the caller.
  for (Integer draw = 0; draw < MaxSequenceDraws; ++draw) {
    const Integer next = sequencer->GenerateNumber(sequence, qrv::IntDate());
    if (next < 0 || next > MaxTabNumber) break;
    number.SetNumber(next);
    if (!TabNumberTaken(number.Value)) return number.Value;
  }
  LogPersons("No free tab number from the sequence \"" + sequence + "\": the new number is 0");
  // Removes the last drawn number, which was taken or never accepted; the prefix stays in the
  // returned value.
  number.SetNumber(0);
  return number.Value;
}

// ---- search

void TpmPersons::SearchPersons(const AnsiString& surName, const AnsiString& firstName, const AnsiString& patronymic,
                               qrv::TAnsiStrings* list, Integer prefix, qrv::IClientSession* session) {
  TComPtr<qrv::IDepartments> departs;
  if (surName.empty() || !list || !CheckInterface(departs) || !departs) return;
  // The keys of each given part, taken from the books before the table's lock.
  const std::array<const AnsiString*, 3> texts{&surName, &firstName, &patronymic};
  std::array<std::vector<Integer>, 3> keys;
  std::array<bool, 3> given{};
  for (size_t i = 0; i < texts.size(); ++i) {
    // A part counts only if the one before it does: a surname and a patronymic without a first
    // name search by the surname alone.
    given[i] = !texts[i]->empty() && (i == 0 || given[i - 1]);
    if (!given[i]) continue;
    qrv::TAnsiStrings matches;
    FNames[i]->MatchList(&matches, *texts[i], true);
    for (Integer m = 0; m < matches.Count(); ++m) keys[i].push_back(static_cast<Integer>(matches.GetObjectValue(m)));
    std::sort(keys[i].begin(), keys[i].end());
  }
  std::vector<TPersonRow> rows;
  {
    TDataReadHold read(FssPersons);
    for (Integer r = 0; r < FssPersons->RecordCount(); ++r) {
      const void* rec = FssPersons->GetRecord(r);
      if (prefix != -1 && qrv::TTabNumber{FTabNum->GetAsInteger(rec)}.Prefix() != prefix) continue;
      // A given part for which the book found no keys has an empty list, so it matches nobody; a
      // part not given matches everybody.
      bool match = true;
      for (size_t i = 0; i < keys.size() && match; ++i)
        match = !given[i] || Contains(keys[i], FNames[i]->GetAsInteger(rec));
      if (match) rows.push_back(RowOf(rec));
    }
  }
  // Rights, names and subdivisions are asked for after the table's lock is released, working from
  // the copied rows.
  for (const TPersonRow& row : rows) {
    if (!CanReach(session, row.Group.Code())) continue;
    const std::array<AnsiString, 3> names = NameTexts(row, 0);
    AnsiString text = "[" + TabNumberText(row.TabNum) + "] " + JoinFullName(names[0], names[1], names[2]);
    const TPartsList parts(row.Group);
    const Integer id = departs->FindDepartment(row.Group.Code(), parts.List.Get());
    const AnsiString department = id ? departs->GetDepartmentText(id, 0, 0) : AnsiString();
    if (!department.empty()) text += " (" + department + ")";
    // The person's ID travels as the entry's object value, from which FindOrCreatePerson reads it.
    list->AddObjectValue(text, row.ID);
  }
}

// ---- creation

Integer TpmPersons::InsertPerson(const TCodeParts& group, Integer tabNum, const std::array<AnsiString, 3>& names,
                                 qrv::TSessionContext* context, const AnsiString& sex) {
  if (KeyMissing()) throw qrv::EWorkFlowError(SKeyMissing);
  // Held from encoding the names to storing the record, so scrambling cannot be switched in
  // between and leave keys stored under a different scrambler.
  TSwitchShare share(*this);
  void* rec = FssPersons->CreateRecord(context);
  try {
    SetGroup(rec, group);
    if (tabNum != 0) FTabNum->SetAsInteger(rec, tabNum);
    for (size_t i = 0; i < names.size(); ++i)
      if (!names[i].empty()) FNames[i]->SetText(rec, context, names[i]);
    if (!sex.empty()) FSex->SetAsString(rec, sex);
    const Integer id = FID->GetAsInteger(rec);
    if (!FssPersons->InsertRecordWithLock(rec, context)) throw qrv::EWorkFlowError("Persons: the record was not stored");
    return id;
  } catch (...) {
    // Until the insert succeeds the record belongs to this method. A refused insert throws inside
    // the try block, so it is disposed of here as well.
    FssPersons->DisposeRecord(rec);
    throw;
  }
}

Integer TpmPersons::FindOrCreatePerson(const AnsiString& text, Integer prefix, Integer options,
                                       qrv::TSessionContext* context) {
  TComPtr<qrv::IDepartments> departs;
  if (!CheckInterface(departs) || !departs) return 0;
  Integer result = 0;
  Integer number = 0;
  const TFullName name = SplitFullName(text);
  // A text that is a whole number is taken as a tab number, anything else as a name.
  if (qrv::AnsiStrToInt(qrv::TrimAnsiStr(text).c_str(), number)) {
    result = FindByTabNumber(number, prefix);
  } else {
    qrv::TAnsiStrings found;
    SearchPersons(name.SurName, name.FirstName, name.Patronymic, &found, prefix, nullptr);
    // Several matches are accepted only for a full three-part name, and then the first in table
    // order is taken. "Smith John" matching two persons finds nobody, while "Smith John Paul"
    // matching two gives the first.
    if (found.Count() == 1 || (found.Count() > 1 && name.Count == 3))
      result = static_cast<Integer>(found.GetObjectValue(0));
  }
  // Bit 1 of options allows a person to be made when none was found.
  if (result != 0 || (options & 1) == 0) return result;
  try {
    return InsertPerson(NewPersonsGroup(), 0, {name.SurName, name.FirstName, name.Patronymic}, context);
  } catch (const plat::Exception& e) {
    LogPersons("A person was not created: " + e.Message());
  } catch (const std::exception& e) {
    LogPersons(AnsiString("A person was not created: ") + e.what());
  }
  // Reached only after a failed creation, since success returns from the try block. The caller
  // gets 0 and the reason goes to the log instead of an exception.
  FssPersons->CancelUpdates(false, context);
  return 0;
}

}  // namespace persons
