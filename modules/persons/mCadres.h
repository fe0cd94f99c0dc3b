// The personnel records of persons ("cadres"): their kin, and their dated
// integer parameters (addresses, work ranges, anything the configuration
// adds) in one table whose person key may be kept scrambled under the
// personal-data key. Other modules reach the parameters through
// IPersonParams; each session keeps its lists of a person's kin and
// renderings for scripts.
//
// Data managers, in their lock order (their Identifier order; the persons
// directory of this library takes "Persons.1 Persons" before both):
//   ssKin                Kin                kin by person
//   ssPersonParamValues  PersonParamValues  (person, group, name, date) -> value
//
// Rules the module keeps:
//  1. No call into another module while a table lock is held: names of
//     persons, the persons directory's reset, address deletes, renderings
//     and reference-book texts are asked for before or after the locks.
//     The exception belongs to the framework's grid, which calculates kin
//     records (names, age) under the kin table's lock.
//  2. Every change of PersonParamValues runs under its write lock as one
//     transaction, and a change that reads what it replaces (a replace, a
//     history, a person's work ranges) reads it under the same lock, so two
//     sessions never lose each other's change.
//  3. The scrambler (FIdMix) changes only under the write lock of
//     PersonParamValues, so whoever holds a lock of the table sees the
//     scrambler its rows are stored under. Person identifiers are scrambled
//     only under that lock.
//  4. Scrambling switched on without a key marks the key missing: person
//     reads find nothing and writes raise SKeyMissing, so no plain key is
//     ever mixed into a scrambled table.
#pragma once
#include "BookImages.h"
#include "DataFields.h"
#include "PersonParamsX.h"
#include "ProjectModule.h"
#include "ScriptNames.h"
#include "uDateList.h"
#include "uPersUtils.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qrv {
class TDataManager;
class TPrjDataManager;
class TPrjQueryManager;
class TPrjTypeField;
class TRefStringField;
class THandBookField;
class TColumnWrapper;
class TBookManager;
}  // namespace qrv

namespace persons {

using plat::TComPtr;
using plat::WordBool;

constexpr Integer CadresModuleID = 56;
constexpr Integer otKin = 2070;
constexpr Integer otServiceLength = 2080;
inline constexpr const char* CadresSettingsPath = "Конфигурация\\Кадровый учет";
inline constexpr const char* KinParamSet = "Кадровый учет\\Родственники и иждивенцы";
inline constexpr const char* AccessionName = "ДатаПриема";
inline constexpr const char* DismissalName = "ДатаУвольнения";
// The parameter names of the four addresses, by address index.
inline constexpr std::array<const char*, 4> AddressNames = {"АдресПоПрописке", "ФактическийАдрес", "МестоРождения",
                                                            "SaveActualAddress"};
extern const char* const SKeyMissing;
extern const char* const SValuesNotReread;

class TpmCadres;
class TpmPersons;

// A dated parameter row of a person copied from another database.
struct TMergedValue {
  Integer GroupKey = 0;
  Integer NameID = 0;
  Integer UsedDate = 0;
  Integer Value = 0;
};

// Kin copied from another database: name keys of this database's books.
struct TMergedKin {
  Integer PersonID = 0;
  std::array<Integer, 3> Names{};
  Integer BirthDate = 0;  // 0: none
  AnsiString FIO;
};
struct TRangeParam;
struct TPostedRange;
extern const char* const SBadWorkRanges;

// One session's lists of a person's kin and renderings, which scripts walk
// by index. The kin list follows the module's change counter; the rendering
// list is refreshed only when another person is asked for.
class TCadresContext : public qrv::TBookContext {
 public:
  explicit TCadresContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);
  ~TCadresContext() override;

  Integer GetKinCount(Integer personID);
  // 0 outside the list.
  Integer GetIndexKin(Integer personID, Integer index);
  Integer GetRndCount(Integer personID);
  Integer GetIndexRnd(Integer personID, Integer index);

 private:
  void CheckKinList(Integer personID);
  void CheckRndList(Integer personID);
  static Integer ItemOf(qrv::TBlockItems& list, Integer index);
  static Integer CountOf(qrv::TBlockItems& list);

  TpmCadres* FModule = nullptr;
  qrv::TBlockItems FKinList;
  qrv::TBlockItems FRndList;
  // Guarded by the lists' own locks.
  Integer FKinPersID = 0;
  Integer FRndPersID = 0;
  Integer FKinChanges = 0;
};

class TpmCadres : public qrv::TElementImpl<TpmCadres, qrv::TProjectModule, qrv::IPersonParams> {
 public:
  explicit TpmCadres(plat::TComponent* owner = nullptr);
  ~TpmCadres() override;

  static AnsiString StrGUID() { return "{5D737E2B-4E1D-4EEE-ABC5-C6268857051F}"; }
  static AnsiString WebIdent() { return "cadres"; }
  Integer Version() override { return 268770221; }
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<TCadresContext>(); }
  WordBool GetStateInfo(qrv::IXMLNodes* info) override;
  // A failed re-read leaves the rows in memory unknown: values are refused
  // until a re-read goes through.
  void ReopenData() override;
  TCadresContext* GetContext(qrv::IClientSession* session);

  // ---- IPersonParams (mCadService.cpp)
  WordBool GetPersonParam(Integer nameID, Integer groupKey, Integer personID, Integer date, Integer& value) override;
  void SetPersonParam(Integer nameID, Integer groupKey, Integer personID, Integer usedDate, Integer value,
                      WordBool remove) override;
  void CopyPersonParams(Integer personID, Integer sourceID) override;
  void DeletePersonParams(Integer personID) override;
  void CheckHistory(Integer nameID, Integer personID, Integer groupKey, qrv::IRelation* history,
                    WordBool get) override;
  Integer GetWorkRangeDate(Integer personID, Integer date, Integer index) override;
  void SetWorkRangeDate(Integer personID, Integer usedDate, Integer kind, Integer value) override;
  WordBool GetAddressIsMain(Integer personID) override;
  Integer GetPersonAddress(Integer addrIndex, Integer personID) override;
  void SetAddressIsMain(Integer personID, WordBool value) override;
  void SetPersonAddress(Integer addrIndex, Integer personID, Integer value) override;
  void DeleteAddress(Integer addrIndex, Integer personID) override;
  void EncryptParamValues() override;
  void DecryptParamValues() override;

  // ---- parameters by name and work ranges (mCadService.cpp)
  Integer GetParamValue(const AnsiString& paramName, Integer personID);
  // 0 deletes the value.
  void SetParamValue(const AnsiString& paramName, Integer personID, Integer value);
  // The person's packed work ranges.
  void LoadWorkRanges(Integer personID, TDateList& list);
  // Replaces the person's work-range rows by the ranges of list, as they are.
  void SaveWorkRanges(Integer personID, const TDateList& list);
  void DeleteParamRange(Integer nameID, Integer groupKey, Integer personID, Integer fromDate, Integer tillDate);
  bool IsAddressParam(Integer nameID) const;

  // ---- the key (mCadService.cpp)
  // The scrambled form of a person identifier while scrambling is on; the
  // caller holds a lock of PersonParamValues.
  Integer EncryptPersonID(Integer personID) const;
  Integer DecryptPersonID(Integer personID) const;
  bool Scrambling() const;
  bool KeyMissing() const { return FKeyMissing.load(); }
  // Whether the rows in memory may differ from the stored ones, after a
  // rolled-back change that could not be read again.
  bool NotReread() const { return FNotReread.load(); }
  // Person values are neither read nor written without the key or while
  // the rows were not read again.
  bool ValuesBarred() const { return KeyMissing() || NotReread(); }
  // The key read at start (empty when none); for the persons' own use of
  // the key, never for display.
  AnsiString CipherKey() const;

  // ---- merging another database in (iPersonsMerge.cpp)
  qrv::TMergingHelperClass GetMergingClass() override;
  // Adds the rows to the person's parameters in one transaction.
  void InsertMergedValues(Integer personID, const std::vector<TMergedValue>& rows);
  // The new kin's ID.
  Integer InsertMergedKin(const TMergedKin& kin);

  // ---- kin (mCadKin.cpp)
  // The kin's display name; with a date, or without a name ("Ребенок"),
  // followed by its person's name in brackets.
  AnsiString GetKinName(Integer kinID, Integer usedDate);
  // The kin of a person, in index order.
  std::vector<Integer> KinOfPerson(Integer personID);
  Integer KinChanges() const { return FKinChanges.load(); }

  qrv::TPrjDataManager* Kin() const { return FssKin; }
  qrv::TDataManager* ParamValues() const { return FssPersonParamValues; }
  qrv::TColumnWrapper* KinColumns() const { return FcgKin; }
  qrv::TBookManager* BookManager() const { return FbmMain; }
  qrv::TRefStringField* NameIDField() const { return FValNameID; }

 private:
  // Script names and the object protocol (sCadScript.cpp).
  void AssignScriptEvents();
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void ScriptResult(qrv::IProcessor* p, Integer index, Integer objType);
  void ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType);
  void FunctionResult(qrv::IProcessor* p, Integer index);
  void PersonsByParam(qrv::IProcessor* p);
  void ModuleResult(qrv::IProcessor* p, Integer index);
  void PersonMember(qrv::IProcessor* p, Integer index);
  bool SelectKin(qrv::IProcessor* p, TCadresContext* context);
  Integer AddKin(Integer person, const AnsiString& fullName, TCadresContext* context);
  void KinResult(qrv::IProcessor* p, Integer index);
  void AssignKin(qrv::IProcessor* p, Integer index);
  bool KinValues(Integer kinID, Integer objType, qrv::IAnsiStrings* values);
  void LengthMember(qrv::IProcessor* p, Integer index, bool assign);
  // Web commands (sCadCommands.cpp).
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  bool Directory(TpmPersons*& directory);
  bool PersonVisible(qrv::IClientSession* session, Integer personID);
  void CheckPersonChange(qrv::IClientSession* session, Integer personID);
  void DialogParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void TableLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void HandleTableCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void PersonChildrenCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  std::vector<TRangeParam> RangeParams(qrv::IClientSession* session);
  AnsiString RangeValueText(qrv::IClientSession* session, const TRangeParam& param, Integer value);
  void WorkRangesLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void WorkRangesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetWorkRangesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void StoreWorkRanges(Integer person, const std::vector<TRangeParam>& params, const std::vector<TPostedRange>& posted);
  // Frame (mCadres.cpp).
  void CreateKin();
  void CreateParamValues();
  void CreateKinColumns();
  void Start();
  void Stop();
  // Kin (mCadKin.cpp).
  void AssignKinEvents();
  void CalcKinFields(void* buffer, qrv::TSessionContext* context);
  void ResetKinImage(qrv::TBookImage* image, plat::TList* buffers);
  void SplitKinName(void* work, qrv::TSessionContext* context);
  // The service (mCadService.cpp).
  // Runs change under the write lock of PersonParamValues as one
  // transaction; nested calls join the outermost one.
  void ChangeParamValues(const std::function<void()>& change);
  // Raises SKeyMissing when the key is missing, SValuesNotReread while
  // the rows were not read again.
  void CheckKey() const;
  Integer FindValue(Integer stored, Integer groupKey, Integer nameID, Integer date, bool& found);
  // The new row's key.
  Integer InsertValue(Integer stored, Integer groupKey, Integer nameID, Integer usedDate, Integer value);
  void CollectRanges(Integer stored, TDateList& list);
  void StoreRanges(Integer stored, const TDateList& list);
  void ResetPerson(Integer personID);
  bool SwitchSetting(bool& on);
  void SwitchKeys(const std::shared_ptr<const TIdMix>& mix, bool encrypt);
  std::shared_ptr<const TIdMix> Mix() const;
  void SetMix(std::shared_ptr<const TIdMix> mix);

  qrv::TPrjQueryManager* FqmMain = nullptr;
  qrv::TPrjDataManager* FssKin = nullptr;
  qrv::TDataManager* FssPersonParamValues = nullptr;
  qrv::TColumnWrapper* FcgKin = nullptr;
  qrv::TBookManager* FbmMain = nullptr;

  // Columns of Kin.
  qrv::TDataField* FKinID = nullptr;
  qrv::TDataField* FKinPersonID = nullptr;
  qrv::THandBookField* FKinSurName = nullptr;
  qrv::THandBookField* FKinFirstName = nullptr;
  qrv::THandBookField* FKinPatronymic = nullptr;
  qrv::TDataField* FKinBirthDate = nullptr;
  qrv::TPrjTypeField* FKinAge = nullptr;
  qrv::TDataField* FKinFIO = nullptr;
  // Columns of PersonParamValues.
  qrv::TDataField* FValID = nullptr;
  qrv::TDataField* FValGroupKey = nullptr;
  qrv::TDataField* FValPersonID = nullptr;
  qrv::TRefStringField* FValNameID = nullptr;
  qrv::TDataField* FValIntValue = nullptr;
  qrv::TDataField* FValUsedDate = nullptr;

  // The scrambler and its key; FIdMix changes under the table's write lock.
  mutable std::mutex FMixLock;
  std::shared_ptr<const TIdMix> FIdMix;
  AnsiString FMixCipherKey;
  std::atomic<bool> FKeyMissing{false};
  std::atomic<bool> FNotReread{false};
  // Name identifiers, set when the module is bound.
  Integer FFirstNameID = 0;
  Integer FFinalNameID = 0;
  std::array<Integer, AddressNames.size()> FAddressIDs{};
  std::atomic<Integer> FKinChanges{0};
  // Depth of ChangeParamValues; changed under the table's write lock.
  Integer FChangeDepth = 0;
};

}  // namespace persons
