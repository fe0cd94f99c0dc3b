// The module frame: its two tables and their columns, the kin grid's
// columns, the key and the scrambler set up when the module is bound and
// wiped when it is released, and its state.
#include "mCadres.h"

#include "CfgRegistry.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "RegistryX.h"

#include <openssl/crypto.h>

namespace persons {

using qrv::TDataField;
using qrv::TDataManager;

const char* const SKeyMissing = "Ключ персональных данных не найден, изменение данных сотрудников невозможно";
const char* const SValuesNotReread =
    "Данные сотрудников не перечитаны после сбоя, обращение к ним невозможно до повторного чтения";

namespace {

template <class T>
T* AddField(TDataManager* dm, const char* name, const char* label, Integer size = 0) {
  T* field = qrv::AddDataField<T>(dm, name, size);
  field->SetDisplayLabel(label);
  return field;
}

void LogCadres(const AnsiString& text) { plat::WriteLogInfo("cadres", text, 3, 0); }

}  // namespace

TpmCadres::TpmCadres(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(CadresModuleID);
  FqmMain = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(0);
  FqmMain->SetClientID(CadresModuleID);
  CreateKin();
  CreateParamValues();
  qrv::AddQueryClient(FqmMain, FssKin, 1, "PersonID");
  qrv::AddQueryClient(FqmMain, FssPersonParamValues, 2, "PersonID;GroupKey;NameID;UsedDate");
  CreateKinColumns();
  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  FbmMain->SetDefaultManager(FssKin);
  AssignKinEvents();
  AssignCommandEvents();
  AssignScriptEvents();
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maInitItf)
      Start();
    else if (action == qrv::maDoneItf)
      Stop();
  };
}

TpmCadres::~TpmCadres() { Stop(); }

TCadresContext* TpmCadres::GetContext(qrv::IClientSession* session) {
  return static_cast<TCadresContext*>(TProjectModule::GetContext(session));
}

// ---- tables

void TpmCadres::CreateKin() {
  using qrv::DmoBit;
  FssKin = plat::Construct<qrv::TPrjDataManager>(this);
  // Identifiers in the lock order of the library's tables.
  qrv::SetUpModuleTable(FssKin, FqmMain, "ssKin", "Kin", "PersonID", "Persons.2 Kin",
          DmoBit(qrv::dmoSynchronization) | DmoBit(qrv::dmoCheckStructure) | DmoBit(qrv::dmoUseVarCharFields) |
              DmoBit(qrv::dmoUseCalcFields));
  FssKin->SetParamSetPath(KinParamSet);
  FKinID = AddField<qrv::TAutoIncDataField>(FssKin, "ID", "Ключ");
  FKinPersonID = AddField<qrv::TIntegerDataField>(FssKin, "PersonID", "Сотрудник");
  FKinSurName = AddField<qrv::THandBookField>(FssKin, "SurName", "Фамилия");
  FKinSurName->SetBookName("Фамилии");
  FKinFirstName = AddField<qrv::THandBookField>(FssKin, "FirstName", "Имя");
  FKinFirstName->SetBookName("Имена");
  FKinPatronymic = AddField<qrv::THandBookField>(FssKin, "Patronymic", "Отчество");
  FKinPatronymic->SetBookName("Отчества");
  for (qrv::THandBookField* name : {FKinSurName, FKinFirstName, FKinPatronymic}) name->SetDisplayWidth(20);
  FKinBirthDate = AddField<qrv::TIntDateField>(FssKin, "BirthDate", "ДатаРождения");
  FKinBirthDate->SetDisplayWidth(12);
  // Ages are objects of the module's own length-of-service type.
  FKinAge = AddField<qrv::TPrjTypeField>(FssKin, "Age", "Возраст");
  FKinAge->SetCalculated(true);
  FKinAge->SetTag(otServiceLength);
  FKinAge->SetStrGUID(StrGUID());
  FKinAge->SetAlignment(qrv::taCenter);
  // The full name is worked out from the three name keys for each session
  // (their texts come from the reference books), so it is kept beside the
  // record rather than in it, and never in the table.
  FKinFIO = AddField<qrv::TStringDataField>(FssKin, "FIO", "ФИО", 64);
  FKinFIO->SetCalculated(true);
  FssKin->Script()->SetScriptText(
      "[DeleteData]\r\n{delete from Kin where ID = ~ID}\r\n"
      "[InsertData]\r\n{insert into Kin\r\n  (ID, PersonID, SurName, FirstName, Patronymic, BirthDate)\r\n  values\r\n"
      "  (~ID, ~PersonID, ~SurName, ~FirstName, ~Patronymic, ~BirthDate)}\r\n"
      "[ModifyData]\r\n{update Kin set\r\n  PersonID = ~PersonID,\r\n  SurName = ~SurName,\r\n"
      "  FirstName = ~FirstName,\r\n  Patronymic = ~Patronymic,\r\n  BirthDate = ~BirthDate\r\nwhere\r\n"
      "  ID = ~ID}\r\n"
      "[PumpData]\r\n{select * from Kin}\r\n"
      "[RefreshData]\r\n{select * from Kin where ID = ~ID}\r\n");
}

void TpmCadres::CreateParamValues() {
  using qrv::DmoBit;
  FssPersonParamValues = plat::Construct<TDataManager>(this);
  qrv::SetUpModuleTable(FssPersonParamValues, FqmMain, "ssPersonParamValues", "PersonParamValues",
          "PersonID;GroupKey;NameID;UsedDate", "Persons.3 PersonParamValues",
          DmoBit(qrv::dmoSynchronization) | DmoBit(qrv::dmoCheckStructure) | DmoBit(qrv::dmoUseVarCharFields));
  TDataManager* dm = FssPersonParamValues;
  FValID = AddField<qrv::TAutoIncDataField>(dm, "ID", "ID");
  FValGroupKey = AddField<qrv::TIntegerDataField>(dm, "GroupKey", "GroupKey");
  FValPersonID = AddField<qrv::TIntegerDataField>(dm, "PersonID", "PersonID");
  FValNameID = AddField<qrv::TRefStringField>(dm, "NameID", "NameID");
  FValNameID->SetValueType(qrv::isvt032);
  FValNameID->SetDisplayWidth(20);
  FValIntValue = AddField<qrv::TIntegerDataField>(dm, "IntValue", "IntValue");
  FValUsedDate = AddField<qrv::TIntegerDataField>(dm, "UsedDate", "UsedDate");
  dm->Script()->SetScriptText(
      "[DeleteData]\r\n{delete from PersonParamValues where ID = ~ID}\r\n"
      "[InsertData]\r\n{insert into PersonParamValues\r\n  (ID, GroupKey, PersonID, NameID, IntValue, UsedDate)\r\n"
      "  values\r\n  (~ID, ~GroupKey, ~PersonID, ~NameID, ~IntValue, ~UsedDate)}\r\n"
      "[ModifyData]\r\n{update PersonParamValues set\r\n  GroupKey = ~GroupKey,\r\n  PersonID = ~PersonID,\r\n"
      "  NameID = ~NameID,\r\n  IntValue = ~IntValue,\r\n  UsedDate = ~UsedDate\r\nwhere\r\n  ID = ~ID}\r\n"
      "[PumpData]\r\n{select ID, GroupKey, PersonID, NameID, IntValue, UsedDate from PersonParamValues}\r\n"
      "[RefreshData]\r\n{select IntValue from PersonParamValues\r\nwhere ID = ~ID}\r\n");
}

void TpmCadres::CreateKinColumns() {
  FcgKin = plat::Construct<qrv::TColumnWrapper>(this);
  FcgKin->SetName("cgKin");
  struct TColumn {
    const char* Field;
    const char* Caption;
    Integer Width;
    Integer Level;
  };
  static constexpr TColumn columns[] = {{"FIO", "Ф. И. О.", 120, 0},         {"SurName", "Фамилия", 79, 1},
                                        {"FirstName", "Имя", 79, 1},         {"Patronymic", "Отчество", 76, 1},
                                        {"BirthDate", "Дата рождения", 73, 0}, {"Age", "Возраст", 71, 0}};
  for (const TColumn& c : columns) {
    qrv::TTableColumn* column = FcgKin->Columns()->AddColumn();
    column->SetFieldName(c.Field);
    column->SetCaption(c.Caption);
    column->SetWidth(c.Width);
    column->SetLevel(c.Level);
  }
  qrv::TTableColumn* birth = FcgKin->FindColumn("BirthDate");
  birth->SetEditStyle({qrv::TParamEditStyle::pesPickList, qrv::TParamEditStyle::pesCalendar});
  birth->SetAlignment(qrv::taCenter);
}

// ---- binding and release

void TpmCadres::Start() {
  FssKin->ResetParamSettings();
  FFirstNameID = FValNameID->IDFromString(AccessionName, nullptr);
  FFinalNameID = FValNameID->IDFromString(DismissalName, nullptr);
  for (size_t i = 0; i < AddressNames.size(); ++i) FAddressIDs[i] = FValNameID->IDFromString(AddressNames[i], nullptr);
  SetMix(nullptr);
  FKeyMissing = false;
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(CadresSettingsPath, qrv::ISystemRegistry::IID)) return;
  AnsiString catalogue = helper.ReadString("Каталог ключей");
  if (catalogue.empty()) catalogue = "default";
  const bool scrambled = helper.ReadBoolean("Шифрование данных");
  helper.ClosePath();
  AnsiString key = ReadCipherKey(Project(), catalogue, WebIdent());
  std::shared_ptr<const TIdMix> mix;
  if (scrambled && !key.empty()) mix = std::make_shared<const TIdMix>(key);
  {
    std::lock_guard<std::mutex> guard(FMixLock);
    FMixCipherKey.swap(key);
  }
  OPENSSL_cleanse(key.data(), key.size());
  SetMix(mix);
  if (scrambled && !mix) {
    FKeyMissing = true;
    LogCadres("Personal data are scrambled but no personal-data key was found (catalogue \"" + catalogue +
              "\"): person values read empty and cannot be changed");
  }
}

// The key and the round keys leave no trace in freed memory.
void TpmCadres::Stop() {
  SetMix(nullptr);
  std::lock_guard<std::mutex> guard(FMixLock);
  if (!FMixCipherKey.empty()) OPENSSL_cleanse(FMixCipherKey.data(), FMixCipherKey.size());
  FMixCipherKey.clear();
  FMixCipherKey.shrink_to_fit();
}

std::shared_ptr<const TIdMix> TpmCadres::Mix() const {
  std::lock_guard<std::mutex> guard(FMixLock);
  return FIdMix;
}

void TpmCadres::SetMix(std::shared_ptr<const TIdMix> mix) {
  std::lock_guard<std::mutex> guard(FMixLock);
  FIdMix.swap(mix);
}

AnsiString TpmCadres::CipherKey() const {
  std::lock_guard<std::mutex> guard(FMixLock);
  return FMixCipherKey;
}

bool TpmCadres::Scrambling() const { return Mix() != nullptr; }

WordBool TpmCadres::GetStateInfo(qrv::IXMLNodes* info) {
  if (info) {
    info->Set_BoolVal("Cipher", plat::ToWordBool(Scrambling()));
    if (KeyMissing()) info->Set_BoolVal("CipherKeyMissing", plat::WordTrue);
    if (NotReread()) info->Set_BoolVal("NotReread", plat::WordTrue);
  }
  return TProjectModule::GetStateInfo(info);
}

// The values table goes last, and the refusal is lifted under its write
// lock together with the scrambler taken from the stored switch: a key pass
// failing meanwhile waits for the lock, so its refusal is never wiped, and
// rows rolled back after a rewrite are read with the scrambler they are
// stored under.
void TpmCadres::ReopenData() {
  try {
    for (TDataManager* dataMan : ConnectedDataManagers()) {
      if (dataMan == FssPersonParamValues) continue;
      qrv::TDataWriteHold hold(dataMan);
      dataMan->Reopen();
    }
    // The stored switch is read before the lock: no other module is called
    // under it.
    bool on = false;
    const bool settings = SwitchSetting(on);
    AnsiString key = CipherKey();
    const bool keyMissing = settings && on && key.empty();
    std::shared_ptr<const TIdMix> mix;
    if (settings && on && !keyMissing) mix = std::make_shared<const TIdMix>(key);
    OPENSSL_cleanse(key.data(), key.size());
    qrv::TDataWriteHold hold(FssPersonParamValues);
    FssPersonParamValues->Reopen();
    SetMix(mix);
    FKeyMissing = keyMissing;
    FNotReread = false;
  } catch (...) {
    FNotReread = true;
    LogCadres("The person values could not be read again: they are refused until a re-read succeeds");
    throw;
  }
}

}  // namespace persons
