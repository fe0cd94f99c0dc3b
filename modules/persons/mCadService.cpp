// IPersonParams: the dated parameters of persons, their addresses and work
// ranges, and the switch of the stored person keys between plain and
// scrambled. Rows are found by (person, group, name, date); the person is
// scrambled under the table's lock with the scrambler of that moment.
#include "mCadres.h"

#include "AddressX.h"
#include "CfgRegistry.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "PersonalX.h"
#include "PrjQueryMan.h"
#include "RegistryX.h"
#include "SrvUtils.h"
#include "uKeyRewrite.h"

#include <array>
#include <span>

namespace persons {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

constexpr Integer AllDates = 2147483647;

// The bounds of a date argument: the latest value (AllDates), or a packed
// range of two 16-bit day numbers, the lower one 0 for none.
void DateBounds(Integer date, Integer& low, Integer& high) {
  // Tested before unpacking, because as a packed range this value would split into the halves
  // 32767 and 65535 and be taken for two days.
  if (date == AllDates) {
    low = TDateList::NoLowerBound;
    high = TDateList::NoUpperBound;
    return;
  }
  UnpackRange(date, low, high);
}

}  // namespace

// ---- keys and changes

Integer TpmCadres::EncryptPersonID(Integer personID) const {
  // The local shared pointer keeps the scrambler alive even if SetMix replaces it meanwhile. A
  // caller that uses the result to find or write rows must hold the table's lock, or SwitchKeys
  // could rewrite the rows between the two steps.
  const std::shared_ptr<const TIdMix> mix = Mix();
  return mix ? mix->EncryptID(personID) : personID;
}

Integer TpmCadres::DecryptPersonID(Integer personID) const {
  const std::shared_ptr<const TIdMix> mix = Mix();
  return mix ? mix->DecryptID(personID) : personID;
}

// Refuses a change in two states: the key is missing, or a failed key pass left rows that could
// not be read back. Writing in either state would mix rows whose person keys follow different
// rules.
void TpmCadres::CheckKey() const {
  if (KeyMissing()) throw qrv::EWorkFlowError(SKeyMissing);
  if (NotReread()) throw qrv::EWorkFlowError(SValuesNotReread);
}

// Runs a change as one transaction under the write lock. Nested calls join the outer one:
// SetAddressIsMain opens depth 1, the SetPersonAddress inside it raises the depth to 2 and drops
// it back to 1, and the updates are applied once at the end. The depth is read and written under
// the lock, so it belongs to the thread that holds it. Nested use takes the lock again on the same
// thread.
void TpmCadres::ChangeParamValues(const std::function<void()>& change) {
  TDataManager* dm = FssPersonParamValues;
  TDataWriteHold hold(dm);
  // Checked again under the lock: a key pass that failed while this change
  // waited for it leaves rows of unknown keys behind.
  if (FChangeDepth == 0) CheckKey();
  if (FChangeDepth > 0) {
    ++FChangeDepth;
    try {
      change();
    } catch (...) {
      // The depth is restored and the exception passed on, so that the outermost call cancels the
      // whole change, including what earlier nested calls did.
      --FChangeDepth;
      throw;
    }
    --FChangeDepth;
    return;
  }
  // The rows change in memory at once and reach the database together when
  // the change is done; a failure anywhere undoes both.
  if (!dm->Cache()) dm->InitCache();
  dm->SetCachedUpdates(true);
  FChangeDepth = 1;
  try {
    change();
    // Still inside the try: a failure while the rows go to the database must undo the rows in
    // memory as well.
    dm->ApplyUpdates(false);
  } catch (...) {
    FChangeDepth = 0;
    dm->CancelUpdates(false);
    dm->SetCachedUpdates(false);
    throw;
  }
  FChangeDepth = 0;
  dm->SetCachedUpdates(false);
}

// Needs the table's lock and a person key in stored form. Dates 0 and -1 take the record found by
// person, group and name, whatever its date. Otherwise found tells a stored 0 from a missing row,
// as both return 0.
Integer TpmCadres::FindValue(Integer stored, Integer groupKey, Integer nameID, Integer date, bool& found) {
  TDataManager* dm = FssPersonParamValues;
  found = false;
  if (date == 0 || date == -1) {
    const std::array<Integer, 3> key{stored, groupKey, nameID};
    void* rec = nullptr;
    if (!dm->FindInt32OrderBuffer(std::span<const Integer>(key), rec) || !rec) return 0;
    found = true;
    return FValIntValue->GetAsInteger(rec);
  }
  Integer low = 0, high = 0;
  DateBounds(date, low, high);
  Integer first = 0, last = -1;
  if (!dm->GetScope(TDataManager::Values({stored, groupKey, nameID}), first, last)) return 0;
  // Walks back from the end so that the latest fitting date wins. With rows dated 100, 200 and 300
  // and bounds 150 to 250, 300 is passed over and the value of 200 is returned.
  for (Integer i = last; i >= first; --i) {
    void* rec = dm->GetRecord(i);
    const Integer used = FValUsedDate->GetAsInteger(rec);
    if (used >= low && used <= high) {
      found = true;
      return FValIntValue->GetAsInteger(rec);
    }
  }
  return 0;
}

// Expects to run within ChangeParamValues, with the person key already encrypted. The ID is read
// before the insert, while the record is still this method's own, and a failed insert disposes of
// the record.
Integer TpmCadres::InsertValue(Integer stored, Integer groupKey, Integer nameID, Integer usedDate, Integer value) {
  TDataManager* dm = FssPersonParamValues;
  void* rec = dm->CreateRecord();
  const Integer id = FValID->GetAsInteger(rec);
  try {
    FValPersonID->SetAsInteger(rec, stored);
    FValGroupKey->SetAsInteger(rec, groupKey);
    FValNameID->SetAsInteger(rec, nameID);
    FValUsedDate->SetAsInteger(rec, usedDate);
    FValIntValue->SetAsInteger(rec, value);
    dm->InsertRecord(rec);
  } catch (...) {
    dm->DisposeRecord(rec);
    throw;
  }
  return id;
}

void TpmCadres::ResetPerson(Integer personID) {
  TComPtr<qrv::IPersonal> personal;
  if (CheckInterface(personal) && personal) personal->ResetPerson(personID);
}

bool TpmCadres::IsAddressParam(Integer nameID) const {
  // Address slots whose name has no ID hold 0, so without this test a parameter with ID 0 could
  // pass for an address.
  if (nameID == 0) return false;
  for (const Integer id : FAddressIDs)
    if (id == nameID) return true;
  return false;
}

// ---- values

WordBool TpmCadres::GetPersonParam(Integer nameID, Integer groupKey, Integer personID, Integer date, Integer& value) {
  if (nameID == 0) return plat::WordFalse;
  // The first and final work dates are not read as plain rows: they are worked out from the
  // person's ranges, and a date of 0 is reported as not found.
  if (nameID == FFirstNameID || nameID == FFinalNameID) {
    value = GetWorkRangeDate(personID, date, nameID == FFirstNameID ? qrv::wrAccession : qrv::wrDismissal);
    return plat::ToWordBool(value != 0);
  }
  TDataReadHold hold(FssPersonParamValues);
  // Asked under the lock, so the answer still holds when the row is read. The person key is
  // encrypted under the same hold for the same reason.
  if (ValuesBarred()) return plat::WordFalse;
  bool found = false;
  const Integer result = FindValue(EncryptPersonID(personID), groupKey, nameID, date, found);
  // When no row is found the caller's value is left untouched, which lets GetParamValue and
  // GetPersonAddress rely on the 0 they start with.
  if (found) value = result;
  return plat::ToWordBool(found);
}

void TpmCadres::SetPersonParam(Integer nameID, Integer groupKey, Integer personID, Integer usedDate, Integer value,
                               WordBool remove) {
  if (nameID == 0) return;
  if (nameID == FFirstNameID || nameID == FFinalNameID) {
    SetWorkRangeDate(personID, usedDate, nameID == FFirstNameID ? qrv::wrAccession : qrv::wrDismissal, value);
    return;
  }
  CheckKey();
  ChangeParamValues([&] {
    TDataManager* dm = FssPersonParamValues;
    const Integer stored = EncryptPersonID(personID);
    // Below 1 the value has no date: it replaces every dated one too.
    if (usedDate < 1)
      dm->DeleteScope({stored, groupKey, nameID});
    else
      dm->DeleteScope({stored, groupKey, nameID, usedDate});
    if (!remove) InsertValue(stored, groupKey, nameID, usedDate, value);
  });
}

// Adds to the target person without replacing: a row with the same group, name and date stays as
// it is. If the target has a value dated 100 and the source has values dated 100 and 200, only the
// one dated 200 is copied.
void TpmCadres::CopyPersonParams(Integer personID, Integer sourceID) {
  CheckKey();
  struct TRow {
    Integer GroupKey, NameID, UsedDate, Value;
  };
  ChangeParamValues([&] {
    TDataManager* dm = FssPersonParamValues;
    const Integer target = EncryptPersonID(personID);
    // The source rows are gathered before the first insert, because inserting into the same table
    // can shift the record indexes the loop runs over.
    std::vector<TRow> rows;
    Integer first = 0, last = -1;
    if (dm->GetScope(TDataManager::Values({EncryptPersonID(sourceID)}), first, last))
      for (Integer i = first; i <= last; ++i) {
        void* rec = dm->GetRecord(i);
        const Integer nameID = FValNameID->GetAsInteger(rec);
        // Addresses are records of one person each: never shared by a copy.
        if (IsAddressParam(nameID)) continue;
        rows.push_back({FValGroupKey->GetAsInteger(rec), nameID, FValUsedDate->GetAsInteger(rec),
                        FValIntValue->GetAsInteger(rec)});
      }
    for (const TRow& row : rows) {
      void* existing = nullptr;
      if (dm->FindOrderData({target, row.GroupKey, row.NameID, row.UsedDate}, existing) && existing) continue;
      InsertValue(target, row.GroupKey, row.NameID, row.UsedDate, row.Value);
    }
  });
}

void TpmCadres::DeletePersonParams(Integer personID) {
  CheckKey();
  std::vector<Integer> addresses;
  ChangeParamValues([&] {
    TDataManager* dm = FssPersonParamValues;
    const Integer stored = EncryptPersonID(personID);
    Integer first = 0, last = -1;
    if (dm->GetScope(TDataManager::Values({stored}), first, last))
      for (Integer i = first; i <= last; ++i) {
        void* rec = dm->GetRecord(i);
        const Integer value = FValIntValue->GetAsInteger(rec);
        // Values of 0 and -1 mean no address, so just positive ones are kept as record keys.
        if (IsAddressParam(FValNameID->GetAsInteger(rec)) && value > 0) addresses.push_back(value);
      }
    dm->DeleteScope({stored});
  });
  // The person's address records go once their keys are gone from the table.
  TComPtr<qrv::IAddress> address;
  if (addresses.empty() || !CheckInterface(address) || !address) return;
  for (const Integer key : addresses) address->DeleteAddress(key);
}

void TpmCadres::CheckHistory(Integer nameID, Integer personID, Integer groupKey, qrv::IRelation* history,
                             WordBool get) {
  if (!history) return;
  struct TRow {
    Integer ID, UsedDate, Value;
  };
  // Rows pass through this vector in both directions, so the caller's relation is not touched
  // while the table is locked.
  std::vector<TRow> rows;
  if (get) {
    history->Reset();
    {
      TDataReadHold hold(FssPersonParamValues);
      TDataManager* dm = FssPersonParamValues;
      Integer first = 0, last = -1;
      if (!ValuesBarred() &&
          dm->GetScope(TDataManager::Values({EncryptPersonID(personID), groupKey, nameID}), first, last))
        for (Integer i = first; i <= last; ++i) {
          void* rec = dm->GetRecord(i);
          rows.push_back({FValID->GetAsInteger(rec), FValUsedDate->GetAsInteger(rec), FValIntValue->GetAsInteger(rec)});
        }
    }
    const TComPtr<qrv::ISector> id = history->Get_Sector(0), date = history->Get_Sector(1),
                                value = history->Get_Sector(2);
    for (const TRow& row : rows) {
      history->Append();
      id->Set_AsInteger(row.ID);
      if (row.UsedDate > 0) date->Set_AsInteger(row.UsedDate);
      value->Set_AsInteger(row.Value);
      history->Post();
    }
    return;
  }
  // Writing replaces the whole history of this parameter: the old rows are deleted and the entries
  // inserted, so an empty relation clears it. Dates below 1 are stored as 0, meaning undated.
  CheckKey();
  const TComPtr<qrv::ISector> date = history->Get_Sector(1), value = history->Get_Sector(2);
  for (history->First(); !history->Eof(); history->Next()) {
    const Integer used = date->Get_AsInteger();
    rows.push_back({0, used > 0 ? used : 0, value->Get_AsInteger()});
  }
  ChangeParamValues([&] {
    TDataManager* dm = FssPersonParamValues;
    const Integer stored = EncryptPersonID(personID);
    dm->DeleteScope({stored, groupKey, nameID});
    for (TRow& row : rows) row.ID = InsertValue(stored, groupKey, nameID, row.UsedDate, row.Value);
  });
  // The entries learn the keys of the rows that now hold them.
  const TComPtr<qrv::ISector> id = history->Get_Sector(0);
  // The entries are walked in the same order as when they were collected, so row n belongs to
  // entry n.
  size_t n = 0;
  for (history->First(); !history->Eof() && n < rows.size(); history->Next()) id->Set_AsInteger(rows[n++].ID);
}

// ---- parameters by name

Integer TpmCadres::GetParamValue(const AnsiString& paramName, Integer personID) {
  Integer value = 0;
  // Group 0 and date 0 ask for the value regardless of date. A name that yields ID 0 leaves the
  // value at 0.
  GetPersonParam(FValNameID->IDFromString(paramName, nullptr), 0, personID, 0, value);
  return value;
}

void TpmCadres::SetParamValue(const AnsiString& paramName, Integer personID, Integer value) {
  SetPersonParam(FValNameID->IDFromString(paramName, nullptr), 0, personID, 0, value, plat::ToWordBool(value == 0));
}

void TpmCadres::DeleteParamRange(Integer nameID, Integer groupKey, Integer personID, Integer fromDate,
                                 Integer tillDate) {
  CheckKey();
  ChangeParamValues([&] {
    const Integer stored = EncryptPersonID(personID);
    // Both bounds share person, group and name, which keeps the deletion within this one
    // parameter.
    FssPersonParamValues->DeleteRange(TDataManager::Values({stored, groupKey, nameID, fromDate}),
                                      TDataManager::Values({stored, groupKey, nameID, tillDate}));
  });
}

// ---- work ranges

// Under a lock of the table.
void TpmCadres::CollectRanges(Integer stored, TDateList& list) {
  TDataManager* dm = FssPersonParamValues;
  list.Clear();
  for (const bool accession : {true, false}) {
    Integer first = 0, last = -1;
    const Integer nameID = accession ? FFirstNameID : FFinalNameID;
    if (nameID == 0 || !dm->GetScope(TDataManager::Values({stored, 0, nameID}), first, last)) continue;
    for (Integer i = first; i <= last; ++i) {
      // The date of the range is the row's value, not its UsedDate; UsedDate merely links the row
      // to its neighbour, as StoreRanges writes it.
      const Integer date = FValIntValue->GetAsInteger(dm->GetRecord(i));
      if (accession)
        list.AddFirstDate(date);
      else
        list.AddFinalDate(date);
    }
  }
}

// Within ChangeParamValues. Each range is an accession row dated by the end
// of the range before it and a dismissal row dated by its own start.
void TpmCadres::StoreRanges(Integer stored, const TDateList& list) {
  // For the ranges 100 to 200 and 300 with no end, the rows are: accession 100 dated 0, dismissal
  // 200 dated 100, accession 300 dated 200. The open end gets no row. The old rows are deleted
  // first, so the list must hold the person's complete ranges.
  TDataManager* dm = FssPersonParamValues;
  dm->DeleteScope({stored, 0, FFirstNameID});
  dm->DeleteScope({stored, 0, FFinalNameID});
  Integer previousFinal = 0, lastFirst = 0;
  for (const TWorkRange& range : list.Ranges()) {
    if (range.First != 0) {
      InsertValue(stored, 0, FFirstNameID, previousFinal, range.First);
      lastFirst = range.First;
    }
    if (range.Final != 0) {
      InsertValue(stored, 0, FFinalNameID, lastFirst, range.Final);
      previousFinal = range.Final;
    }
  }
}

void TpmCadres::LoadWorkRanges(Integer personID, TDateList& list) {
  list.Clear();
  {
    TDataReadHold hold(FssPersonParamValues);
    // Barred values leave the list empty, which a caller cannot tell from a person without ranges.
    if (ValuesBarred()) return;
    CollectRanges(EncryptPersonID(personID), list);
  }
  list.PackDates();
}

void TpmCadres::SaveWorkRanges(Integer personID, const TDateList& list) {
  CheckKey();
  ChangeParamValues([&] { StoreRanges(EncryptPersonID(personID), list); });
  ResetPerson(personID);
}

Integer TpmCadres::GetWorkRangeDate(Integer personID, Integer date, Integer index) {
  TDateList list;
  LoadWorkRanges(personID, list);
  const Integer until = date == 0 ? AllDates : date;
  // Finds the last range that began by the date, even if it has ended since. With ranges 100 to
  // 200 and 300 with no end, date 250 gives 100 or 200, and date 0 picks the last range, whose
  // missing end reads 0.
  for (Integer i = list.Count() - 1; i >= 0; --i)
    if (list[i].First <= until) return index == qrv::wrAccession ? list[i].First : list[i].Final;
  return 0;
}

void TpmCadres::SetWorkRangeDate(Integer personID, Integer usedDate, Integer kind, Integer value) {
  CheckKey();
  if (value == -1) value = 0;
  // A new date picks its range by itself.
  if (value > 0) usedDate = value;
  if (usedDate == 0) usedDate = AllDates;
  // The ranges are read and written back under one lock: two edits of one
  // person's ranges never lose each other.
  ChangeParamValues([&] {
    const Integer stored = EncryptPersonID(personID);
    TDateList list;
    CollectRanges(stored, list);
    list.PackDates();
    bool changed = false;
    if (kind == qrv::wrAccession || kind == qrv::wrDismissal) {
      const bool accession = kind == qrv::wrAccession;
      // The first range that accepts the date is changed and ends the loop. If none accepts it, a
      // nonzero value is added as a new date, while clearing leaves the rows alone.
      for (Integer i = 0; i < list.Count() && !changed; ++i)
        if (accession ? list.CheckFirstDate(i, usedDate) : list.CheckFinalDate(i, usedDate)) {
          (accession ? list[i].First : list[i].Final) = value;
          changed = true;
        }
      if (!changed && value != 0) {
        if (accession)
          list.AddFirstDate(value);
        else
          list.AddFinalDate(value);
        changed = true;
      }
    }
    if (!changed) return;
    // Packed again because the new value can change how the dates pair up, and StoreRanges writes
    // the ranges in the order of the list.
    list.PackDates();
    StoreRanges(stored, list);
  });
  ResetPerson(personID);
}

// ---- addresses

Integer TpmCadres::GetPersonAddress(Integer addrIndex, Integer personID) {
  if (addrIndex < 0 || addrIndex >= static_cast<Integer>(AddressNames.size())) return 0;
  Integer value = 0;
  GetPersonParam(FAddressIDs[static_cast<size_t>(addrIndex)], 0, personID, 0, value);
  return value == -1 ? 0 : value;
}

void TpmCadres::SetPersonAddress(Integer addrIndex, Integer personID, Integer value) {
  if (addrIndex < 0 || addrIndex >= static_cast<Integer>(AddressNames.size())) return;
  SetPersonParam(FAddressIDs[static_cast<size_t>(addrIndex)], 0, personID, 0, value, plat::ToWordBool(value == 0));
}

// Compares the two record keys, so a person with neither address also counts as having one for
// both, 0 being equal to 0.
WordBool TpmCadres::GetAddressIsMain(Integer personID) {
  return plat::ToWordBool(GetPersonAddress(qrv::paRegistration, personID) == GetPersonAddress(qrv::paActual, personID));
}

void TpmCadres::SetAddressIsMain(Integer personID, WordBool value) {
  CheckKey();
  // One change around the nested calls, so the address set aside and the new actual one are stored
  // together or not at all. With registration 5 and actual 8, switching on keeps 8 aside and makes
  // the actual address 5; switching off brings 8 back.
  ChangeParamValues([&] {
    if (value) {
      SetPersonAddress(qrv::paSavedActual, personID, GetPersonAddress(qrv::paActual, personID));
      SetPersonAddress(qrv::paActual, personID, GetPersonAddress(qrv::paRegistration, personID));
    } else if (GetAddressIsMain(personID)) {
      SetPersonAddress(qrv::paActual, personID, GetPersonAddress(qrv::paSavedActual, personID));
      // If the address kept aside equals the registration one, restoring it would leave the two
      // still shared, so the actual address is cleared instead.
      if (GetAddressIsMain(personID)) SetPersonAddress(qrv::paActual, personID, 0);
    }
  });
}

void TpmCadres::DeleteAddress(Integer addrIndex, Integer personID) {
  CheckKey();
  Integer record = 0;
  ChangeParamValues([&] {
    record = GetPersonAddress(addrIndex, personID);
    if (addrIndex == qrv::paRegistration && GetAddressIsMain(personID)) {
      // The registration record is about to go and the actual address points to it as well, so the
      // actual one first returns to the address kept aside.
      SetPersonAddress(qrv::paActual, personID, GetPersonAddress(qrv::paSavedActual, personID));
    } else if (addrIndex == qrv::paActual && GetAddressIsMain(personID)) {
      // The actual address is the registration record: the record that goes
      // is the person's own one kept aside.
      record = GetPersonAddress(qrv::paSavedActual, personID);
      SetPersonAddress(qrv::paSavedActual, personID, 0);
    }
    SetPersonAddress(addrIndex, personID, 0);
  });
  TComPtr<qrv::IAddress> address;
  // The record is deleted after the change has succeeded; if the change throws, this line is not
  // reached and the stored keys still have their record.
  if (record != 0 && CheckInterface(address) && address) address->DeleteAddress(record);
}

// ---- the scrambling switch

// The stored switch; false when the settings cannot be opened.
bool TpmCadres::SwitchSetting(bool& on) {
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(CadresSettingsPath, qrv::ISystemRegistry::IID)) return false;
  on = helper.ReadBoolean("Шифрование данных");
  helper.ClosePath();
  return true;
}

// Rewrites the person key of every row under the write lock in one
// transaction; on failure the rows are read back as the database kept them
// and the scrambler stays as it was. Rows that could not be read back are
// never rewritten again: their keys are those of neither scrambler.
void TpmCadres::SwitchKeys(const std::shared_ptr<const TIdMix>& mix, bool encrypt) {
  TDataWriteHold hold(FssPersonParamValues);
  // Checked under the lock, so a pass that failed while this one was waiting is noticed before the
  // keys are rewritten a second time.
  CheckKey();
  TKeyRewrite rewrite;
  rewrite.NamedSQL = "update PersonParamValues set PersonID = :PersonID where ID = :ID";
  rewrite.PlainSQL = "update PersonParamValues set PersonID = ? where ID = ?";
  rewrite.Sectors = "PersonID;ID";
  rewrite.Change = [&](void* rec) {
    const Integer id = FValPersonID->GetAsInteger(rec);
    FValPersonID->SetAsInteger(rec, encrypt ? mix->EncryptID(id) : mix->DecryptID(id));
  };
  rewrite.NotReloaded = [this] { FNotReread = true; };
  RewriteKeys(FqmMain, FssPersonParamValues, rewrite);
  // Reached only when the rewrite did not throw, and still under the write lock: a reader that
  // encrypts its key under a hold finds rows and scrambler in step.
  SetMix(encrypt ? mix : nullptr);
}

void TpmCadres::EncryptParamValues() {
  const AnsiString key = CipherKey();
  if (Scrambling() || key.empty()) return;
  bool on = false;
  // The setting must still show the old state, off, when this is called; once it reads on, the
  // rows are taken as already scrambled. DecryptParamValues likewise rewrites the rows only while
  // the setting still reads on.
  if (!SwitchSetting(on) || on) return;
  SwitchKeys(std::make_shared<const TIdMix>(key), true);
}

void TpmCadres::DecryptParamValues() {
  const std::shared_ptr<const TIdMix> mix = Mix();
  if (!mix) return;
  bool on = false;
  if (SwitchSetting(on) && on) {
    SwitchKeys(mix, false);
    return;
  }
  TDataWriteHold hold(FssPersonParamValues);
  SetMix(nullptr);
}

}  // namespace persons
