// The directory of persons ("persons"): one record per person (the three
// name keys, sex, birth date, tab number, subdivision code, lock and
// archive bits); every other value of a person is a dated parameter kept by
// the personnel records module and reached through IPersonParams. The
// module gives the table and its grid columns, person values by name, name
// texts and tab numbers, the search of persons and IPersonal to other
// modules.
//
// Data managers, in the lock order of the library (their Identifier):
//   ssPersons            Persons            "Persons.1 Persons"
//   (cadres) ssKin, ssPersonParamValues     "Persons.2 ...", "Persons.3 ..."
//
// Rules the module keeps:
//  1. The only calls made while a lock of Persons is held go to the
//     personnel records module of this library (person values) and to the
//     reference books of names, which never call back. Subdivisions,
//     organisations and the number generator are asked before the lock is
//     taken or after it is released.
//  2. Name keys are stored mixed while personal data are scrambled; each
//     key is encoded exactly once on its way in, by the name field's key
//     procedures (a text set through the field, a created person). With
//     scrambling on and no key, name texts read empty and writes of names
//     and new persons are refused.
//  3. A new tab number and the insert of its person are serialised by
//     FTabLock, so two sessions never take one lowest free number.
//  4. Settings, name IDs, the value flags and the key mixing change only
//     when the module is bound or released, before and after it serves
//     requests; the three switches scripts set are atomic.
#pragma once
#include "Collation.h"
#include "BookImages.h"
#include "DataFields.h"
#include "PersonParamsX.h"
#include "PersonalX.h"
#include "PostedTree.h"
#include "ProjectModule.h"
#include "ScriptNames.h"
#include "uPerCatalogue.h"
#include "uPersUtils.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace qrv {
class TDataManager;
class TPrjQueryManager;
class THandBookField;
class TColumnWrapper;
class TBookManager;
class TAnsiStrings;
class TRegistryHelper;
struct IHandBook;
struct TParamObjectInfo;
struct IParamDialog;
}  // namespace qrv

namespace persons {

using plat::TComPtr;
using plat::WordBool;

constexpr Integer PersonsModuleID = 6;
constexpr Integer otTabNumber = 2031;
constexpr Integer otPerson = 2040;
using qrv::otDate;
// The name books by their numbers.
constexpr Integer hbFirstNames = 5003;
constexpr Integer hbSurnames = 5004;
constexpr Integer hbPatronymics = 5008;

inline constexpr const char* PersonsSettingsPath = "Конфигурация\\Кадровый учет";
inline constexpr const char* PersonsParamSet = "Кадровый учет\\Общий список";
// The built-in objects of a person's card: their configuration node and the
// parameter sets of its levels.
inline constexpr const char* BuiltInObjectsNode = "Конфигурация\\Кадровый учет\\Встроенные объекты";
inline constexpr const char* BuiltInObjectsSets = "Кадровый учет\\Встроенные объекты";
inline constexpr const char* NewPersonsDepartment = "Новые сотрудники";
inline constexpr const char* BirthDateName = "ДатаРождения";
inline constexpr const char* DocKindsBook = "Виды документов";
// The parameter column answered by the staff module.
inline constexpr const char* MainPostName = "ОсновнаяДолжность";
// Appointments kept for calculated records; past this all are dropped.
constexpr size_t MaxKeptAppointments = 1 << 20;

// A sequence that keeps answering taken numbers is asked at most this
// often for one new tab number; then the number is 0.
constexpr Integer MaxSequenceDraws = 1000;
// The number part of a tab number.
constexpr Integer MaxTabNumber = 0xFFFFFF;
// Periodic parameters carry this bit in their value flags.
constexpr Integer PeriodicFlag = 0x40000000;
// Levels of the built-in objects tree walked below its root.
constexpr size_t MaxObjectsDepth = 16;
// Persons of subdivision types 1..19 travel as 2041..2059, all of base
// type 2040.
constexpr Integer PersonTypeCount = 20;
inline bool IsPersonType(Integer objType) {
  return static_cast<plat::Word>(static_cast<plat::Word>(objType) - static_cast<plat::Word>(otPerson)) <
         PersonTypeCount;
}
// Bits of Options.
constexpr Integer poLocked = 1;
constexpr Integer poArchived = 2;

extern const char* const SNameLocked;
extern const char* const SNameIncomplete;
extern const char* const SDuplicatesBirth;
extern const char* const SDuplicatesNames;
extern const char* const SPersonInUse;
extern const char* const SNoDepartment;
extern const char* const SKeyMissing;
extern const char* const SNoPersonRights;
extern const char* const STooManyPersons;

// Rights bits on persons.
constexpr Integer prAdd = 1;
constexpr Integer prChange = 2;
constexpr Integer prDelete = 4;
// Persons one command may name.
constexpr size_t MaxCommandIDs = 10000;
// A photograph posted by a client is refused past the setting
// "MaxPhotoSize" (bytes), by default this many.
constexpr plat::Int64 DefaultMaxPhotoSize = 10 << 20;
extern const char* const SPhotoTooLarge;

// What a person's record holds, copied under the read lock so that texts
// that ask other modules are made after it.
struct TPersonRow {
  Integer ID = 0;
  TCodeParts Group;
  std::array<Integer, 3> Names{};  // stored name keys: surname, first name, patronymic
  Integer TabNum = 0;
  Integer BirthDate = 0;
  Integer Options = 0;
  // The scrambler the names were stored under when the row was copied.
  std::shared_ptr<const TIdMix> Mix;
};

// A person copied from another database: name keys of this database's
// books, plain; the subdivision code already translated.
struct TMergedPerson {
  Integer TabNum = 0;
  std::array<Integer, 3> Names{};
  Integer BirthDate = 0;  // 0: none
  AnsiString Sex;
  Integer Options = 0;
  Integer GroupID = 0;
};

// A column of a person's calculated record with its texts.
struct TColumnValue {
  bool IsNull = true;
  Integer Value = 0;
  AnsiString Display;  // the text shown
  AnsiString Text;     // the text edited
};

// A person value a parameter column gives.
struct TParamWrite {
  AnsiString Name;
  Integer Date = 0;
  Integer Value = 0;
  bool IsNull = false;
};

// A person a list image shows.
struct TListedPerson {
  void* Record = nullptr;
  Integer ID = 0;
};

class TPersonImage;
struct TCatalogueWalk;
struct TScriptMapping;
struct TScriptParam;
struct TCardTab;

// A session's state in the module.
class TPersonsContext : public qrv::TBookContext {
 public:
  explicit TPersonsContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);

  std::atomic<bool> Searching{false};
  std::atomic<bool> ShowArchiveList{false};
  std::atomic<bool> ShowArchiveDialog{false};
  std::atomic<bool> ImageForList{true};
};

class TpmPersons : public qrv::TElementImpl<TpmPersons, qrv::TProjectModule, qrv::IPersonal> {
 public:
  explicit TpmPersons(plat::TComponent* owner = nullptr);
  ~TpmPersons() override;

  static AnsiString StrGUID() { return "{8B3130A0-5E48-11D4-91A4-000021670179}"; }
  static AnsiString WebIdent() { return "persons"; }
  Integer Version() override { return 268770220; }
  WordBool GetStateInfo(qrv::IXMLNodes* info) override;
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<TPersonsContext>(); }
  WordBool GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) override;
  TPersonsContext* GetContext(qrv::IClientSession* session);

  // ---- IPersonal (mPerService.cpp)
  AnsiString GetPersonName(Integer id, Integer flags, Integer date) override;
  WordBool GetPersonInfo(Integer id, Integer date, Integer& tabNum, AnsiString& name, WordBool& dismissed) override;
  AnsiString GetTabNumber(Integer id) override;
  void FindPersons(const AnsiString& fullName, TComPtr<qrv::IAnsiStrings>& list, Integer prefix,
                   qrv::IClientSession* session) override;
  Integer FindByTabNumber(Integer number, Integer prefix) override;
  void ResetPerson(Integer id) override;
  Integer GetPersonDepartment(Integer id, WordBool asDepartmentID) override;
  void GetPersonText(Integer id, qrv::TText* text, Integer flags, Integer date) override;
  WordBool NameRecordUnused(Integer key, Integer bookID) override;
  void SetPersonDepartment(Integer id, Integer departmentID) override;
  void SetAccessionDate(Integer id, Integer date) override;

  // ---- person values (mPerValues.cpp)
  Integer ParamNameID(const AnsiString& name);
  Integer GetParamFlags(Integer groupKey, Integer nameID) const;
  Integer GetPersonValue(Integer nameID, Integer groupKey, Integer id, Integer date, bool* isNull = nullptr);
  // isNull: nullptr when the caller gives no null flag.
  void SetPersonValue(Integer nameID, Integer groupKey, Integer id, Integer date, Integer value,
                      const bool* isNull = nullptr);
  Integer GetValueByName(const AnsiString& name, Integer groupKey, Integer id, Integer date, bool* isNull = nullptr);
  void SetValueByName(qrv::IClientSession* session, const AnsiString& name, Integer groupKey, Integer id,
                      Integer date, Integer value, const bool* isNull = nullptr);
  Integer GetBirthDate(const void* record);
  // The column labelled label in the person's record calculated for the
  // context; false when no column has that label. A missing person reads
  // as a null column.
  bool ReadColumn(Integer id, const AnsiString& label, qrv::TSessionContext* context, TColumnValue& column);
  // The history of a parameter of a person to or from a relation.
  void CheckHistory(const AnsiString& paramName, Integer personID, Integer groupKey, qrv::IRelation* history,
                    bool get);

  // ---- names and tab numbers (mPerNames.cpp)
  // The record's snapshot; false for no person. Takes the read lock.
  bool ReadPerson(Integer id, TPersonRow& row);
  // Whether the person exists and the session may reach it.
  bool PersonInReach(qrv::IClientSession* session, Integer id);
  // Raises unless the session may change the person: rights on persons,
  // the person within reach and not locked.
  void CheckPersonChange(qrv::IClientSession* session, Integer id);
  // The texts of the three names on a date (0: the stored names).
  std::array<AnsiString, 3> NameTexts(const TPersonRow& row, Integer date);
  // The formatted name; asks other modules, so never under a lock.
  AnsiString PersonNameText(const TPersonRow& row, Integer flags, Integer date);
  // The same with the subdivision's text already known (put behind the
  // name with pnfDepartment).
  AnsiString PersonNameText(const TPersonRow& row, Integer flags, Integer date, const AnsiString& department);
  AnsiString DepartmentText(const TCodeParts& group);
  AnsiString TabNumberText(Integer tabNum) const;
  Integer ParseTabNumber(const AnsiString& text) const;
  // A new tab number with the prefix. A caller that inserts the person
  // holds TabLock() from here until the insert.
  Integer NextTabNumber(Integer prefix);
  std::mutex& TabLock() { return FTabLock; }
  // Adds the matches with their IDs as objects.
  void SearchPersons(const AnsiString& surName, const AnsiString& firstName, const AnsiString& patronymic,
                     qrv::TAnsiStrings* list, Integer prefix, qrv::IClientSession* session);
  Integer FindOrCreatePerson(const AnsiString& text, Integer prefix, Integer options, qrv::TSessionContext* context);
  Integer EncodeNameKey(Integer key) const;
  Integer DecodeNameKey(Integer key) const;
  bool Scrambling() const { return Mix() != nullptr; }
  // The active scrambler of name keys; none while scrambling is off.
  std::shared_ptr<const TIdMix> Mix() const;
  bool KeyMissing() const { return FKeyMissing; }

  // ---- objects (mPerObjects.cpp)
  // A new person of the name with a new tab number; 0 when none was made.
  Integer CreatePerson(Integer objType, const AnsiString& objectName);
  AnsiString ObjectName(qrv::TObjectValueInfo& info);
  // The persons the session may see, named with tab number and subdivision;
  // false for a type that is not a person's.
  bool ObjectValues(qrv::IClientSession* session, Integer objType, qrv::IAnsiStrings* values);
  // The data type, class and pick list of a person member named info.Ident.
  bool ObjParamInfo(qrv::IClientSession* session, qrv::TParamObjectInfo& info);
  // The reference book of a member (ObjType 2040 for the person's own).
  bool CheckHandBook(Integer objType, Integer index, TComPtr<qrv::IHandBook>& handBook);
  // One stable ID per built-in object of a person, made on first use.
  Integer ObjInfoID(Integer personID, Integer groupKey);
  const TPersonCatalogue& Catalogue() const { return FCatalogue; }
  // The series and number masks of a document kind; both empty without one.
  void SetDocumentFormats(Integer docKindID, AnsiString& seriesMask, AnsiString& numberMask);

  // The persons' appointments on the date from the staff module, kept for
  // their calculated records; asks another module, so never under a lock.
  void FetchAppointments(const std::vector<Integer>& ids, Integer date);

  // ---- merging another database in (iPersonsMerge.cpp)
  qrv::TMergingHelperClass GetMergingClass() override;
  // Stores the person, its names encoded under the active scrambler; the
  // new ID.
  Integer InsertMergedPerson(const TMergedPerson& person);
  // The scrambler the key makes, whether or not scrambling is on; none
  // without a key. Set only while the module is bound.
  std::shared_ptr<const TIdMix> KeyMix() const { return FKeyMix; }

  // ---- settings and switches
  const AnsiString& TabNumberChars() const { return FTabNumberChars; }
  Integer TabNumberMaskSize() const { return FTabNumberMaskSize; }
  bool CheckUniqueNumbers() const { return FCheckUniqueNumbers; }
  bool CheckDuplicates() const { return FCheckDuplicates; }
  bool CheckDeptRights() const { return FCheckDeptRights; }
  // Set by scripts: stored at once in the system registry.
  void SetCheckUniqueNumbers(bool value);
  void SetCheckDuplicates(bool value);
  void SetCheckDeptRights(bool value);
  bool AlwaysFullPersonName() const { return FAlwaysFullPersonName; }
  bool KeepBirthDateInParams() const { return FKeepBirthDateInParams; }

  qrv::TDataManager* Persons() const { return FssPersons; }
  qrv::TColumnWrapper* PersonColumns() const { return FcgPersons; }
  qrv::TColumnWrapper* DialogColumns() const { return FcgDialog; }
  qrv::TBookManager* BookManager() const { return FbmMain; }
  qrv::THandBookField* NameField(Integer part) const { return FNames[static_cast<size_t>(part)]; }

 private:
  // Frame (mPersons.cpp).
  void CreatePersons();
  void CreateColumns();
  void BeforeOpen();
  void AddGroupParts();
  void RebuildStatements();
  void SetUpParamField(qrv::TDataField* field);
  void SetParamText(qrv::TDataField* sender, void* buffer, qrv::TSessionContext* context, const AnsiString& text);
  void AssignFieldEvents();
  void AssignObjectProtocol();
  // The grid (mPerGrid.cpp).
  void AssignGridEvents();
  void ValidateRecord(qrv::TBookImage* image, void* work);
  void CheckDuplicateNames(qrv::IClientSession* session, const void* work);
  void NewRecord(qrv::TBookImage* image, void* buffer);
  void CheckDeletion(qrv::IClientSession* session, Integer id);
  // The persons the image lists for the session, in the table's order.
  // The image's filter asks the subdivisions module, so it is made before
  // a request reaches the image, with no lock held.
  void PrepareFilter(TPersonImage* image);
  std::vector<TListedPerson> ListedPersons(qrv::TBookImage* image, qrv::IClientSession* session);
  void ResetListImage(qrv::TBookImage* image, plat::TList* buffers, qrv::IClientSession* session);
  void PrefetchPosts(TPersonImage* image, bool refresh);
  void EncodePostedKeys(qrv::TXMLNodes* request);
  void CalcFields(void* buffer, qrv::TSessionContext* context);
  bool CachedAppointment(Integer id, Integer date, Integer& post);
  void ChangeRecord(void* buffer, Integer status, qrv::TSessionContext* context);
  std::vector<TParamWrite> ChangedParamColumns(void* buffer, qrv::TSessionContext* context);
  void WriteParams(qrv::TSessionContext* context, Integer id, const std::vector<TParamWrite>& writes);
  void WriteParamColumns(void* buffer, qrv::TSessionContext* context);
  // Keeps the parameter columns of a new person's posted copy for its insert.
  void KeepNewParams(void* work, qrv::TSessionContext* context);
  // Binding and release (mPerValues.cpp).
  void Bind();
  void Release();
  void ReadSettings();
  void ReadTabNumberChars();
  void SetNameMixing(bool on);
  void StoreSwitch(const char* name, std::atomic<bool>& field, bool value);
  void DescribeNameColumns();
  // Web commands (sPerCommands.cpp).
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  Integer PersonRights(qrv::IClientSession* session);
  void CheckRights(qrv::IClientSession* session, Integer needed);
  void CheckPersonAccess(qrv::IClientSession* session, Integer id, bool allowLocked);
  void CheckGridRights(TPersonImage* image, qrv::TXMLNodes* tree);
  std::vector<Integer> CommandIDs(qrv::IXMLRequest* request);
  Integer VisibleDepartment(qrv::IClientSession* session, Integer id);
  void TableLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void HandleTableCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void CurrentPersonCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ChangeSelectionCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void DialogParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void PersonGroupCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SearchPersonCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void MoveObjectsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetOptionsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void StopSearchCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ShowArchiveCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ContextMenuCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ContextMenuActionCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  Integer AddressPerson(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void PersonAddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void AddressIsMainCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void DeleteAddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetAddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void AddressInfoCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  AnsiString HistoryParamName(const AnsiString& shortName, qrv::TDataField*& field);
  TComPtr<qrv::IParamDialog> SearchDialog(qrv::IClientSession* session);
  void SearchParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void InitSearchCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetParamHistoryCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetParamHistoryCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GroupTreeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The person card (sPerCard.cpp).
  std::vector<TCardTab> CardTabs();
  TComPtr<qrv::IProjectSection> CardSection(qrv::IClientSession* session, const AnsiString& clsid);
  void RunCardProgram(qrv::IClientSession* session, Integer program, plat::TVariant first, plat::TVariant second);
  void DescribeCardTab(qrv::IClientSession* session, const TCardTab& tab, qrv::TXMLNodes* node);
  void ShowParamTab(qrv::IClientSession* session, const TCardTab& tab, Integer id, qrv::IXMLRequest* request);
  void PersonBlocksCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void PersonTabCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetPhotoCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetPhotoCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The catalogue (mPerCatalogue.cpp).
  void BuildCatalogue();
  void WalkObjects(TCatalogueWalk& walk, std::vector<AnsiString>& levels);
  void AddLeaf(TCatalogueWalk& walk, qrv::TRegistryHelper& leaf, const std::vector<AnsiString>& levels);
  void AddObjectProps(TCatalogueWalk& walk, const TObjectType& type);
  void AddPersonParams(TCatalogueWalk& walk, Integer setID);
  qrv::TDataField* FieldByLabel(const AnsiString& label) const;
  // Script names (sPerScript.cpp) and members (sPerMembers.cpp).
  void AssignScriptEvents();
  void MapScriptNames(const TScriptMapping& m);
  void MapGlobalNames(const TScriptMapping& m);
  void MapPersonType(const TScriptMapping& m);
  void MapPersonSubtypes(const TScriptMapping& m);
  void MapObjectTypes(const TScriptMapping& m);
  void MapOtherTypes(const TScriptMapping& m);
  void ScriptResult(qrv::IProcessor* p, Integer index, Integer objType, Integer count);
  void ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType, Integer count);
  void FunctionResult(qrv::IProcessor* p, Integer index, Integer count);
  void ModuleResult(qrv::IProcessor* p, Integer index);
  void AssignModule(qrv::IProcessor* p, Integer index);
  void TabNumberMember(qrv::IProcessor* p, Integer index, bool assign);
  void CodeResult(qrv::IProcessor* p, Integer index);
  void DepartmentResult(qrv::IProcessor* p, Integer index);
  bool SelectPerson(qrv::IProcessor* p);
  Integer PersonByTabNumber(Integer tabNum, const AnsiString& fullName);
  Integer StoredNameKey(size_t part, const AnsiString& text);
  Integer ScriptCreatePerson(qrv::IProcessor* p);
  // A person named by a script's arguments (tab number, full name) made in
  // the subdivision of group.
  Integer ScriptNewPerson(qrv::IProcessor* p, const TCodeParts& group);
  // The code of "Новые сотрудники" under the root, made when missing; no
  // code without the subdivisions module.
  TCodeParts NewPersonsGroup();
  Integer NewPersonsDepartmentID();
  // The first part of a subdivision's code alone; none for no subdivision.
  TCodeParts MainCode(Integer departmentID);
  plat::Pointer SessionCursor(qrv::IProcessor* p);
  void ListSelected(qrv::IProcessor* p);
  void PersonResult(qrv::IProcessor* p, Integer index, Integer count);
  bool DismissedBefore(qrv::IProcessor* p, Integer id, Integer count);
  AnsiString PersonDepartmentName(Integer id);
  void GenerateTabNumber(Integer id, bool replace);
  void ConfiguredResult(qrv::IProcessor* p, Integer index, Integer id, Integer count);
  void FieldResult(qrv::IProcessor* p, qrv::TDataField* field, Integer kind, Integer id);
  void ReadParam(qrv::IProcessor* p, const TScriptParam& param, Integer id, Integer date);
  AnsiString ParamText(const TScriptParam& param, Integer id, Integer value);
  void AssignPerson(qrv::IProcessor* p, Integer index, Integer count);
  void MovePerson(Integer id, Integer code);
  void AssignName(qrv::IProcessor* p, size_t part, Integer id, Integer date);
  void AssignConfigured(qrv::IProcessor* p, Integer index, Integer id, Integer count);
  void AssignField(qrv::IProcessor* p, qrv::TDataField* field, Integer kind, Integer id);
  void WriteParam(qrv::IProcessor* p, const TScriptParam& param, Integer id, Integer date);
  Integer ParamValueOfText(const TScriptParam& param, const AnsiString& text);
  void ObjectMember(qrv::IProcessor* p, Integer objType, Integer index, bool assign);
  bool ObjInfoOwner(Integer objectID, Integer& person, Integer& groupKey);
  // Typed names, code changes and scrambling (sPerTyped.cpp).
  void AssignTypedNameEvents();
  Integer PersonFromText(qrv::IClientSession* session, Integer objType, const AnsiString& text,
                         qrv::IXMLNodes* values);
  Integer NewPersonFromText(qrv::IClientSession* session, Integer kind, const AnsiString& text, Integer department);
  void OfferNewPerson(qrv::IClientSession* session, qrv::TXMLNodes* parent, const AnsiString& text);
  void FollowCode(qrv::IClientSession* session, Integer oldCode, Integer newCode);
  Integer ConvertKey(Integer value);
  bool SwitchScrambling(qrv::IProcessor* p);
  static Integer AsArgDate(qrv::IProcessor* p);
  void SwitchNameKeys(const std::shared_ptr<const TIdMix>& mix, bool encrypt);
  void DropMix();
  void ReloadPersonParams();
  // Before a name is written: takes the stored switch when another server
  // of the configuration changed it.
  void FollowStoredSwitch();
  // A writer's share of the scrambling switch, from before its keys are
  // encoded until they are stored. Taken once per thread: a script run
  // inside a grid post writes its names under the post's share.
  class TSwitchShare {
   public:
    explicit TSwitchShare(TpmPersons& module);
    ~TSwitchShare();
    TSwitchShare(const TSwitchShare&) = delete;
    TSwitchShare& operator=(const TSwitchShare&) = delete;
    // Whether the running thread holds a share of module's switch.
    static bool Held(const TpmPersons& module);

   private:
    std::shared_lock<std::shared_mutex> FLock;
    const TpmPersons* FPrevious = nullptr;
  };
  void RewriteNameKeys(const std::shared_ptr<const TIdMix>& mix, bool encrypt);
  void SetMix(std::shared_ptr<const TIdMix> mix);
  // Records (mPerNames.cpp).
  TPersonRow RowOf(const void* record);
  // The text of a name part: the dated name on the date when there is one,
  // else the stored key's.
  AnsiString NameText(size_t part, Integer key, Integer id, Integer date, const TIdMix* mix);
  TCodeParts GroupOf(const void* record) const;
  void SetGroup(void* record, const TCodeParts& group);
  TCodeParts DepartmentCode(Integer departmentID);
  bool TabNumberTaken(Integer tabNum, const void* except = nullptr);
  // The lowest number of the prefix no record but except has.
  Integer LowestFreeTabNumber(Integer prefix, const void* except);
  void KeepTabNumberFree(void* record);
  // Inserts a person of the subdivision with the tab number and the name
  // texts; the new ID.
  Integer InsertPerson(const TCodeParts& group, Integer tabNum, const std::array<AnsiString, 3>& names,
                       qrv::TSessionContext* context, const AnsiString& sex = AnsiString());

  qrv::TPrjQueryManager* FqmMain = nullptr;
  qrv::TDataManager* FssPersons = nullptr;
  qrv::TBookManager* FbmMain = nullptr;
  qrv::TColumnWrapper* FcgPersons = nullptr;
  qrv::TColumnWrapper* FcgDialog = nullptr;

  // Columns of Persons.
  qrv::TDataField* FID = nullptr;
  qrv::TDataField* FGroupID = nullptr;
  std::array<qrv::THandBookField*, 3> FNames{};
  qrv::TDataField* FSex = nullptr;
  qrv::TDataField* FBirthDate = nullptr;
  qrv::TDataField* FTabNum = nullptr;
  qrv::TDataField* FFIO = nullptr;
  qrv::TDataField* FOptions = nullptr;
  qrv::TDataField* FDocNumberMask = nullptr;
  qrv::TDataField* FDocSeriesMask = nullptr;
  std::vector<qrv::TDataField*> FGroupParts;  // GroupID1, GroupID2, ...

  // Settings (binding).
  AnsiString FTabNumberChars;
  std::atomic<bool> FCheckUniqueNumbers{false};
  std::atomic<bool> FCheckDuplicates{false};
  std::atomic<bool> FCheckDeptRights{false};
  bool FAlwaysFullPersonName = false;
  bool FKeepBirthDateInParams = false;
  Integer FTabNumberMaskSize = 5;
  plat::Int64 FMaxPhotoSize = DefaultMaxPhotoSize;
  Integer FAccessionNameID = 0;
  Integer FFireDateNameID = 0;
  Integer FPhotoNameID = 0;
  Integer FDocKindnameID = 0;
  Integer FDocSeriesNameID = 0;
  Integer FDocNumberNameID = 0;
  Integer FBirthDateNameID = 0;
  std::array<Integer, 3> FNameIDs{};  // of the name labels, for dated names
  TComPtr<qrv::IPersonParams> FPersonParams;
  // The active scrambler (FMixLock, a leaf lock; it changes only under the
  // Persons write lock) and the one the key makes, kept while the module is
  // bound whether or not scrambling is on.
  mutable std::mutex FMixLock;
  std::shared_ptr<const TIdMix> FIdMix;
  std::shared_ptr<const TIdMix> FKeyMix;
  // Held exclusively by the scrambling switch, shared by every encoding of
  // a name key on its way to the table; taken before the Persons locks.
  std::shared_mutex FSwitchLock;
  // The stored switch the active scrambler follows.
  std::atomic<bool> FSwitchState{false};
  bool FKeyMissing = false;
  TPersonCatalogue FCatalogue;
  // (person, group key) -> the built-in object's ID. A leaf lock.
  std::mutex FObjInfoLock;
  std::map<std::pair<Integer, Integer>, Integer> FObjInfo;

  std::mutex FTabLock;
  // Whether the table has the appointment column (set when it opens).
  std::atomic<bool> FHasMainPost{false};
  // (person, date) -> appointment. A leaf lock: nothing is called under it.
  std::mutex FAppointLock;
  std::map<std::pair<Integer, Integer>, Integer> FAppointments;
};

// A line of the module's log.
void LogPersons(const AnsiString& text);

// The reply node of a command, made on first use.
qrv::TXMLNodes* ResultNode(qrv::IXMLRequest* request);
using qrv::HasPostedData;
using qrv::LoadPostedTree;

// Runs the handler of the request's command word (in any case) from a
// module's table of command words; false for a word the table lacks, which
// the framework then answers.
template <class TModule, size_t N>
bool RunModuleCommand(TModule* module,
                      const std::pair<const char*, void (TModule::*)(qrv::IClientSession*, qrv::IXMLRequest*)> (&table)[N],
                      qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!request) return false;
  const AnsiString token = request->Get_Token();
  for (const auto& [name, handler] : table)
    if (plat::AnsiSameText(token, name)) {
      module->GetContext(session);
      (module->*handler)(session, request);
      return true;
    }
  return false;
}


// A document's series or number text shown through the picture of its
// kind; the plain text when there is no picture or it does not apply.
AnsiString FormatDocText(const AnsiString& picture, const AnsiString& text);

// The initials of a name part: "А." ("Анна-Мария" gives "А.-М."); empty
// for an empty part.
AnsiString Initials(const AnsiString& part);

}  // namespace persons
