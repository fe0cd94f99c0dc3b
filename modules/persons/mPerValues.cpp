// Binding the module (settings, services, name IDs, value flags, the key
// mixing of name keys) and the person values by name ID or by name: a
// column of Persons or a dated parameter of the personnel records module,
// with the value flags of the parameter applied.
#include "mPersons.h"

#include "CfgRegistry.h"
#include "DataMan.h"
#include "PrjDataMan.h"
#include "PrjUtils.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "ParamExchanger.h"
#include "ParamsX.h"
#include "RegistryX.h"
#include "StringsX.h"

#include <openssl/crypto.h>

namespace persons {

using qrv::TDataField;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The value an unset parameter reads with these flags.
Integer DefaultOf(Integer flags) { return (flags & 1) ? 0 : -1; }

// Flag parameters (bit 1) read 1 for their default and the default for any
// other value.
Integer AdjustValue(Integer value, Integer flags) {
  // With flags 3 the default is 0, so 0 becomes 1, and 1 or 7 becomes 0; with flags 2 the default
  // is -1, so -1 becomes 1 and other values become -1. Applied twice, it gives back the default or
  // 1, which lets the getter and the setter share it.
  if ((flags & 2) == 0) return value;
  const Integer def = DefaultOf(flags);
  return value == def ? 1 : def;
}

}  // namespace

// ---- binding and release

void TpmPersons::Bind() {
  // What an earlier binding left is dropped before the settings are read, so a rebind that finds
  // no key does not go on with the old one.
  FPersonParams.Reset();
  CheckInterface(FPersonParams);
  SetNameMixing(false);
  SetMix(nullptr);
  FKeyMix.reset();
  FKeyMissing = false;
  ReadTabNumberChars();
  ReadSettings();
  FAccessionNameID = ParamNameID("ДатаПриема");
  FFireDateNameID = ParamNameID("ДатаУвольнения");
  FPhotoNameID = ParamNameID("Фото");
  FDocKindnameID = ParamNameID("ВидДокумента");
  FDocSeriesNameID = ParamNameID("СерияДокумента");
  FDocNumberNameID = ParamNameID("НомерДокумента");
  FBirthDateNameID = ParamNameID(BirthDateName);
  // The IDs of the name columns come from their display labels, such as "Фамилия", not from the
  // field names.
  for (size_t i = 0; i < FNames.size(); ++i) FNameIDs[i] = ParamNameID(FNames[i]->DisplayLabel());
  BuildCatalogue();
  DescribeNameColumns();
}

// The client edits the name columns through the reference-book module.
void TpmPersons::DescribeNameColumns() {
  for (qrv::TColumnWrapper* set : {FcgPersons, FcgDialog})
    for (qrv::THandBookField* name : FNames)
      if (qrv::TTableColumn* column = set->FindColumn(name->FieldName())) {
        column->SetShortName(name->DisplayLabel());
        column->SetIdentifier("books");
        column->SetDataType(name->HandBookID());
      }
}

// Takes the same steps as the start of Bind. A caller that already took a pointer through Mix()
// keeps that mix alive until it lets go, as the pointer is shared.
void TpmPersons::Release() {
  FPersonParams.Reset();
  SetNameMixing(false);
  SetMix(nullptr);
  FKeyMix.reset();
}

// The letters start empty at every binding, so a rebind never doubles them.
void TpmPersons::ReadTabNumberChars() {
  FTabNumberChars.clear();
  TComPtr<qrv::IDepartments> departs;
  TComPtr<qrv::IAnsiStrings> types;
  if (!CheckInterface(departs) || !departs || !departs->GetDepartmentTypes(types) || !types) return;
  // Entry 0 is passed over and an empty name adds nothing; the other types add their first
  // character in list order.
  for (Integer i = 1; i < types->Get_Count(); ++i) {
    const AnsiString name = types->Get_Item(i);
    if (!name.empty()) FTabNumberChars += name[0];
  }
}

void TpmPersons::ReadSettings() {
  qrv::TRegistryHelper helper(Project());
  // If the path does not open, the settings keep the values they had, and no key is read, so names
  // pass unmixed.
  if (!helper.OpenPath(PersonsSettingsPath, qrv::ISystemRegistry::IID)) return;
  FCheckUniqueNumbers = helper.ReadBoolean("Уникальность табельных номеров");
  FCheckDuplicates = helper.ReadBoolean("Проверка уникальности ФИО и ДР");
  FCheckDeptRights = helper.ReadBoolean("Проверка прав на подразделение");
  FAlwaysFullPersonName = helper.ReadBoolean("Показывать ФИО полностью");
  FKeepBirthDateInParams = helper.ReadBoolean("Дата рождения в параметрах");
  const Integer maskSize = helper.ReadInteger("Размер маски табельного номера");
  // Sizes 1 to 7 are accepted; 0, 8 or a missing entry falls back to 5.
  FTabNumberMaskSize = maskSize >= 1 && maskSize <= 7 ? maskSize : 5;
  const Integer photoSize = helper.EntryExists("MaxPhotoSize") ? helper.ReadInteger("MaxPhotoSize") : 0;
  // A missing, zero or negative size gives the default limit, so 0 does not mean unlimited.
  FMaxPhotoSize = photoSize > 0 ? photoSize : DefaultMaxPhotoSize;
  AnsiString catalogue = helper.ReadString("Каталог ключей");
  if (catalogue.empty()) catalogue = "default";
  const bool scrambled = helper.ReadBoolean("Шифрование данных");
  helper.ClosePath();
  FSwitchState = scrambled;
  // The key is read whether or not scrambling is on: scripts mix values
  // with it, and the switch needs it.
  AnsiString key = ReadCipherKey(Project(), catalogue, WebIdent());
  if (!key.empty()) {
    FKeyMix = std::make_shared<const TIdMix>(key);
    // The text of the key is overwritten as soon as the mix is built, so this string does not
    // leave it in released memory.
    OPENSSL_cleanse(key.data(), key.size());
    // The key procedures stay for the life of the binding; they mix only
    // while a scrambler is active.
    SetNameMixing(true);
  }
  if (!scrambled) return;
  if (!FKeyMix) {
    // The binding goes on without a mix. The flag is cleared by the next Bind and tells this state
    // from scrambling that is simply off.
    FKeyMissing = true;
    LogPersons("Personal data are scrambled but no personal-data key was found (catalogue \"" + catalogue +
               "\"): names read empty and cannot be changed");
    return;
  }
  // Mixing takes effect from this step. With scrambling off the method has returned above: FKeyMix
  // holds the key, but no active mix is set and the key procedures pass keys unchanged.
  SetMix(FKeyMix);
}

void TpmPersons::SetNameMixing(bool on) {
  for (qrv::THandBookField* field : FNames) {
    if (on)
      field->SetMixProcs([this](Integer key) { return DecodeNameKey(key); },
                         [this](Integer key) { return EncodeNameKey(key); });
    else
      field->SetMixProcs(nullptr, nullptr);
  }
}

// The local shared pointer keeps the mix alive for the whole call, even if another thread replaces
// it meanwhile. Without a mix the key is stored as it is.
Integer TpmPersons::EncodeNameKey(Integer key) const {
  const std::shared_ptr<const TIdMix> mix = Mix();
  return mix ? mix->EncryptID(key) : key;
}

// Has to undo EncodeNameKey under the same mix; otherwise a stored key would lead to another entry
// of the name book.
Integer TpmPersons::DecodeNameKey(Integer key) const {
  const std::shared_ptr<const TIdMix> mix = Mix();
  return mix ? mix->DecryptID(key) : key;
}

// The field changes first, so the setting applies at once even if the registry path cannot be
// opened; in that case it is not stored. The name must be the exact text ReadSettings reads.
void TpmPersons::StoreSwitch(const char* name, std::atomic<bool>& field, bool value) {
  field = value;
  qrv::TRegistryHelper helper(Project());
  if (helper.OpenPath(PersonsSettingsPath, qrv::ISystemRegistry::IID)) helper.WriteBoolean(name, value);
}

void TpmPersons::SetCheckUniqueNumbers(bool value) {
  StoreSwitch("Уникальность табельных номеров", FCheckUniqueNumbers, value);
}
void TpmPersons::SetCheckDuplicates(bool value) {
  StoreSwitch("Проверка уникальности ФИО и ДР", FCheckDuplicates, value);
}
void TpmPersons::SetCheckDeptRights(bool value) {
  StoreSwitch("Проверка прав на подразделение", FCheckDeptRights, value);
}

// ---- values

Integer TpmPersons::ParamNameID(const AnsiString& name) {
  TComPtr<qrv::IStringManager> strings;
  // Without the string manager the ID is 0, which SetPersonValue takes as no parameter and writes
  // nothing.
  if (!CheckInterface(strings) || !strings) return 0;
  return strings->AddStr032(qrv::TrimAnsiStr(name));
}

Integer TpmPersons::GetParamFlags(Integer groupKey, Integer nameID) const {
  return FCatalogue.Flags(groupKey, nameID);
}

Integer TpmPersons::GetPersonValue(Integer nameID, Integer groupKey, Integer id, Integer date, bool* isNull) {
  const Integer flags = GetParamFlags(groupKey, nameID);
  Integer value = DefaultOf(flags);
  const bool found = FPersonParams && FPersonParams->GetPersonParam(nameID, groupKey, id, date, value);
  // A value found for a periodic parameter is returned as stored; other cases pass through
  // AdjustValue. Without the personnel records module, flags 3 start from the default 0 and read
  // 1.
  if (!((flags & PeriodicFlag) && found)) value = AdjustValue(value, flags);
  // Null is reported only where the default is -1. With bit 0 set, an absent value counts as a
  // value, and isNull is false.
  if (isNull) *isNull = (flags & 1) == 0 && !found;
  return value;
}

void TpmPersons::SetPersonValue(Integer nameID, Integer groupKey, Integer id, Integer date, Integer value,
                                const bool* isNull) {
  if (nameID == 0 || !FPersonParams) return;
  const Integer flags = GetParamFlags(groupKey, nameID);
  bool remove = false;
  if (isNull) {
    // The comparison works as an exclusive or, and the value itself is passed on unadjusted. With
    // flags 1 a value of 0 is removed; with flags 3 a value of 0 is kept, while 1 with *isNull
    // false is removed.
    remove = ((value == 0 && (flags & 1)) || *isNull) != ((flags & 2) != 0);
  } else {
    value = AdjustValue(value, flags);
    // A value equal to the default is removed instead of stored. With flags 3 a 1 is adjusted to 0
    // and removed, and a 0 is adjusted to 1 and written.
    remove = value == DefaultOf(flags);
  }
  FPersonParams->SetPersonParam(nameID, groupKey, id, date, value, plat::ToWordBool(remove));
}

// False means only that no column has this label. A person not found or a record that cannot be
// calculated gives true with a freshly reset column value.
bool TpmPersons::ReadColumn(Integer id, const AnsiString& label, qrv::TSessionContext* context,
                            TColumnValue& column) {
  TDataField* field = FieldByLabel(label);
  if (!field) return false;
  column = TColumnValue{};
  // The appointment is fetched before the read lock below, because CalcFields takes it from the
  // kept answers and does not ask the staff module.
  if (field->Origin() == MainPostName && context && context->Session())
    FetchAppointments({id}, context->Session()->GetUsedDate());
  TDataReadHold read(FssPersons);
  void* rec = nullptr;
  if (!FssPersons->FindInt32KeyBuffer(id, rec)) return true;
  // The reset makes the record calculate again for this context; values left by a session with
  // another working date would otherwise be read.
  FssPersons->ResetCalcRecord(rec, context);
  if (!FssPersons->CheckCalcRecord(context, rec, true)) return true;
  column.IsNull = field->IsNull(rec);
  if (column.IsNull) return true;
  column.Value = field->GetAsInteger(rec);
  column.Display = field->GetDisplayText(rec, context);
  column.Text = field->GetText(rec, context);
  return true;
}

// Compares display labels, not field names: "ДатаРождения" finds the column BirthDate. The first
// match wins, and no match gives null.
TDataField* TpmPersons::FieldByLabel(const AnsiString& label) const {
  for (Integer i = 0; i < FssPersons->FieldCount(); ++i) {
    TDataField* field = FssPersons->GetField(i);
    if (field->DisplayLabel() == label) return field;
  }
  return nullptr;
}

Integer TpmPersons::GetValueByName(const AnsiString& name, Integer groupKey, Integer id, Integer date,
                                   bool* isNull) {
  // A column answers only an undated question without isNull. CalcFields passes isNull, so its
  // questions go to the person values and do not return to the record being calculated.
  TDataField* field = date == 0 && !isNull ? FieldByLabel(name) : nullptr;
  if (!field || field->Calculated()) return GetPersonValue(ParamNameID(name), groupKey, id, date, isNull);
  TDataReadHold read(FssPersons);
  void* rec = nullptr;
  return FssPersons->FindInt32KeyBuffer(id, rec) && rec ? field->GetAsInteger(rec) : 0;
}

void TpmPersons::SetValueByName(qrv::IClientSession*, const AnsiString& name, Integer groupKey, Integer id,
                                Integer date, Integer value, const bool* isNull) {
  TDataField* field = date == 0 ? FieldByLabel(name) : nullptr;
  // With birth dates kept as parameters the column is bypassed, and the value goes to
  // SetPersonValue below.
  if (field == FBirthDate && FKeepBirthDateInParams) field = nullptr;
  if (!field || field->Calculated() || isNull) {
    SetPersonValue(ParamNameID(name), groupKey, id, date, value, isNull);
    // The stored record may still carry the old calculated value. ResetPerson takes the read lock
    // itself, so it is called on this path, which holds none.
    if (field) ResetPerson(id);
    return;
  }
  TDataReadHold read(FssPersons);
  TDataWriteHold write(FssPersons);
  void* rec = nullptr;
  if (!FssPersons->FindInt32KeyBuffer(id, rec) || !rec) return;
  // Here -1 stands for no value and empties the column, whereas 0 is stored as 0.
  if (value == -1)
    field->Clear(rec);
  else
    field->SetAsInteger(rec, value);
  FssPersons->ModifyRecord(rec);
  // The calculated columns, such as the full name, depend on what was just stored and have to be
  // worked out again.
  FssPersons->ResetCalcRecord(rec, nullptr);
}

// Reads the date from the place the setting names. As a parameter it may come back as -1 when
// unset, so callers should treat values below 1 as no date.
Integer TpmPersons::GetBirthDate(const void* record) {
  if (FKeepBirthDateInParams) return GetPersonValue(FBirthDateNameID, 0, FID->GetAsInteger(record), 0);
  return FBirthDate->GetAsInteger(record);
}

void TpmPersons::CheckHistory(const AnsiString& paramName, Integer personID, Integer groupKey,
                              qrv::IRelation* history, bool get) {
  const Integer nameID = ParamNameID(paramName);
  // Without the personnel records module or a relation to work on, the call does nothing.
  if (FPersonParams && history) FPersonParams->CheckHistory(nameID, personID, groupKey, history, plat::ToWordBool(get));
}

}  // namespace persons
