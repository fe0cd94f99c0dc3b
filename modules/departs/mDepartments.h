// The directory of structural subdivisions: a tree kept in the level codes
// of its records (1.02.03.00.00 below 1.02.00.00.00). A subdivision is named
// by an organisation of the organisations module or by a stored text, may
// be renamed from a date on, carries types and options, is valid between
// two dates and is open to the users linked to it. Other modules reach it
// through IDepartments.
//
// Data managers, in their lock order (their Identifier order):
//   ssDepartments  Departaments  the subdivisions, in code order
//   ssDepUsers     DepUsers      (subdivision, user name identifier) links
//   ssDepNames     DepNames      names and full names from a date on
// A write lock is only taken inside a read lock of the same table.
//
// Rules the module keeps:
//  1. No call into another module while a table lock is held. Texts are
//     gathered under the locks as literals and name references and turned
//     into text after them (organisation names, stored texts); the user
//     name identifier of a session and the parameters of the parameters
//     service are asked for outside the locks. The exceptions belong to the
//     framework's grid, which reads and checks records under the lock: the
//     calculated name of a record and the delete check of the grid.
//  2. One access rule (Reaches) decides whether a user may reach a
//     subdivision, wherever that is asked; its callers only look up the
//     links it weighs.
//  3. A code of 0 or below, or one another subdivision has, is refused
//     wherever a code is set; a changed code is re-sorted before the next
//     lookup. Walks stay sound on tables loaded with such codes anyway.
//  4. Find-or-create looks again under the write lock, so two sessions that
//     create one name below one parent get one record.
//  5. Settings are read once when the module is bound, before requests,
//     except the history switch, which may change at any time.
//  6. Writing commands check the session's rights before they read the
//     request or touch a table; script names are trusted, as their
//     programs are the configuration's own.
#pragma once
#include "BookImages.h"
#include "DataFields.h"
#include "DepartsX.h"
#include "LevelView.h"
#include "ProjectModule.h"
#include "uDepTree.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qrv {
class TDataManager;
class TDataField;
class TListField;
class TPrjQueryManager;
class TPrjTypeField;
class TRefStringField;
class TColumnWrapper;
class TLevelImage;
class TBookImage;
class TXMLNodes;
struct IStringManager;
}  // namespace qrv

namespace departs {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;

constexpr Integer DepartsModuleID = 37;
constexpr Integer otOrganization = 2310;
constexpr Integer otUser = 2425;
inline constexpr const char* OrganizationsCLSID = "{9AD86284-480E-11D4-A4C7-0000E8D9CBDB}";
inline constexpr const char* DepartsSettingsPath = "Конфигурация\\Подразделения";
inline constexpr const char* DepartsParamSet = "Структурные подразделения";
inline constexpr const char* DefaultCodeMask = "0.00.00.00.00";
// A code string holds at most this many digits, all code parts together,
// and a search by code takes at most this many code parts.
constexpr Integer MaxCodeDigits = 32;
constexpr Integer MaxCodeParts = 8;
// The code parts of one subdivision (Code, Code1, ...).
using TCodeParts = std::array<Integer, MaxCodeParts>;

// Bits of the Options column.
constexpr Integer dopHidden = 1;        // left out of the lists of visible subdivisions
constexpr Integer dopParentName = 2;    // the parent's name in brackets after its own
constexpr Integer dopDismissed = 4;     // the subdivision of dismissed staff
constexpr Integer dopInChoice = 8;      // offered among code values without a name
constexpr Integer dopSkipInName = 16;   // passed over when a child looks for its parent's name

// Rights bits of a session on subdivisions, as the table layout reports them.
constexpr Integer drAdd = 1;
constexpr Integer drChange = 2;
constexpr Integer drDelete = 4;
constexpr Integer drAll = 15;
// The refusal of every writing command.
inline constexpr const char* NoRightsMessage = "Недостаточно прав для изменения подразделений";

// Where the built-in objects (pages) of a subdivision are configured.
inline constexpr const char* BuiltInObjectsPath = "Конфигурация\\Структурные подразделения\\Встроенные объекты";

// A comma list of identifiers from a client is refused beyond this many
// entries: every entry may cost a subtree walk or a write.
constexpr size_t MaxListedIDs = 10000;
inline constexpr const char* LongIDListMessage = "Слишком длинный список подразделений";
// The distinct integers of a comma list, in order; entries that are no
// number are left out. Raises past MaxListedIDs entries.
std::vector<Integer> ParseIDList(const AnsiString& text);

// Numbers of the script names, as mapped and as the machine hands them back.
enum TDepScriptName : Integer {
  // functions
  snCreate = 100, snSelect = 101, snByKeyNo = 102, snByOrganization = 103, snByShortName = 104, snByParam = 105,
  // "РедакторКСП"
  emParamsVisible = 2039,
  // "КСП"
  cmName = 2774, cmValue = 2775, cmOrganization = 2776, cmDepartment = 2777, cmLastCode = 2778, cmBelongs = 2779,
  cmKeyNo = 2780, cmCodeText = 2781, cmTypes = 2782, cmShortCode = 2783, cmParent = 2784, cmParam = 2785,
  cmImage = 2786, cmOptions = 2787,
  // "Подразделение"
  smShortName = 2791, smFullName = 2792, smParent = 2793, smChildren = 2794, smLevel = 2795, smCode = 2796,
  smDismissed = 2797, smParam = 2798, smImage = 2799, smOptions = 2800, smAccess = 2801, smParamHistory = 2802,
  smCodeCount = 2803, smCodePart = 2804, smShortCode = 2805, smFromDate = 2806, smTillDate = 2807, smCodeText = 2808,
};

// Shared parameters' colours of a value that came from an ancestor and of
// one of the subdivision itself.
constexpr plat::Integer InheritedTextColor = static_cast<plat::Integer>(0xFF000011u);
constexpr plat::Integer OwnTextColor = static_cast<plat::Integer>(0xFF000012u);

// One piece of a display text: a literal (a name kept by the subdivision or
// its history) or, when the literal is empty, a name reference.
struct TNamePiece {
  AnsiString Text;
  Integer Ref = 0;
};

// A display text gathered under the table locks and turned into text after
// them, since name references are answered by other modules.
struct TDepText {
  bool Found = false;
  std::vector<TNamePiece> Path;      // the ancestors' texts, the top first
  TNamePiece Own;
  std::vector<Integer> ParentRefs;   // candidates for the bracketed name, nearest first
};

// One item of a tree level, gathered under the table locks.
struct TTreeItem {
  Integer Key = 0;
  Integer Code = 0;
  Integer OrderNo = 0;
  bool Leaf = true;       // nothing below qualifies
  Integer Expanded = 0;   // the level of its children; 0 while closed
  TNamePiece Name;
};

// One row of a name history.
struct THistoryRow {
  Integer UsedDate = 0;
  AnsiString MainName;
  AnsiString FullName;
};

// A configured built-in object (page) of subdivisions.
struct TBuiltInObject {
  AnsiString Name;
  AnsiString CLSID;      // its section class
  AnsiString Path;       // the session's dialog of it
  Integer ProgID = 0;    // the program that handles the page
  Integer StartProg = 0; // the program that starts it
};

// Who asks: what the access rule needs of a session, taken before any lock.
struct TDepUser {
  bool Admin = false;
  Integer UserID = 0;
};

// A tree request: which subdivisions qualify for it. Taken before the
// table locks (the session and the settings are asked for it).
struct TTreeQuery {
  bool ByID = false;       // keyed by identifier, hidden ones left out
  Integer Types = 0;       // a type mask; 0 takes every type
  Integer Date = 0;        // the date of names and periods
  bool Periods = false;    // subdivisions outside their period are left out
  Integer OrgFirst = 0;    // the session's code range
  Integer OrgLast = 0;
  bool AllUsers = false;   // user links are not weighed
  TDepUser User;
};

// The links of the users' table as a walk checks them: the subdivisions
// that have any, and those of one user; each in identifier order.
struct TDepLinks {
  std::vector<Integer> Linked;
  std::vector<Integer> Mine;
};

class TpmDepartments : public qrv::TElementImpl<TpmDepartments, qrv::TProjectModule, qrv::IDepartments> {
 public:
  explicit TpmDepartments(plat::TComponent* owner = nullptr);
  ~TpmDepartments() override;

  static AnsiString StrGUID() { return "{55682830-87CC-41E5-95AA-B4EC38177C48}"; }
  static AnsiString WebIdent() { return "departments"; }
  Integer Version() override { return 268770220; }
  qrv::TClientContextClass GetContextClass() override { return qrv::ClientContextClassOf<qrv::TBookContext>(); }
  WordBool GetParamExchanger(TComPtr<qrv::IParamExchanger>& exchanger) override;
  qrv::TMergingHelperClass GetMergingClass() override;
  qrv::TBookContext* GetContext(qrv::IClientSession* session);

  // ---- IDepartments
  Integer GetDepartmentInfo(Integer id, qrv::IList* parts) override;
  Integer LastDepartmentValue(Integer code) override;
  Integer FindDepartment(Integer code, qrv::IList* parts) override;
  Integer GetDepartmentName(Integer id) override;
  AnsiString GetDepartmentText(Integer id, Integer flags, Integer date) override;
  Integer CreateDepartment(const AnsiString& name, Integer parentID) override;
  WordBool GetDepartmentTypes(TComPtr<qrv::IAnsiStrings>& types) override;
  Integer GetMaxLevel() override;
  void GetDepartmentList(qrv::IClientSession* session, Integer id, qrv::IList* list, Integer flags) override;
  Integer GetDepartmentProperty(Integer id, Integer kind) override;
  AnsiString GetDepartmentString(Integer id, Integer kind) override;
  Integer GetBufferProperty(Integer id, Integer kind) override;
  WordBool IsUserOfDepartment(qrv::IClientSession* session, Integer key, WordBool byCode) override;
  Integer ParentOfType(Integer key, bool byCode) override;
  WordBool GetUserDepartments(qrv::IClientSession* session, qrv::IRelation* departments) override;
  Integer GetDepartmentParam(Integer id, const AnsiString& name, Integer date) override;
  void SetDepartmentParam(Integer id, const AnsiString& name, Integer value, Integer date) override;
  Integer GetLastCodePart(Integer id, Integer part) override;
  AnsiString GetCodeText(Integer code, Integer flags, Integer date, qrv::IClientSession* session) override;
  WordBool GetUseHistory() override;
  void SetUseHistory(WordBool value) override;

  // ---- web commands (sDep*.cpp)
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The session's rights bits on subdivisions (drAdd, drChange, drDelete):
  // every bit for the administrator and where no rights service is bound.
  Integer DepartmentRights(qrv::IClientSession* session);
  // Refuses the command unless the session has every bit of needed.
  void CheckRights(qrv::IClientSession* session, Integer needed);
  // The parameters of the subdivision selection dialog.
  bool GetDialogParams(qrv::IClientSession* session, Integer objType, qrv::IXMLRequest* request);

  // ---- script names (sDepScript.cpp, sDepMembers.cpp)
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void ScriptResult(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);
  void ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);

  // ---- the object protocol (sDepObjects.cpp)
  AnsiString ObjectName(qrv::IClientSession* session, const qrv::TObjectValueInfo& info);
  plat::NativeInt ObjectFromText(qrv::IClientSession* session, Integer objType, const AnsiString& text,
                                                qrv::IXMLNodes* values);
  void ObjectValues(qrv::IClientSession* session, Integer objType, qrv::IAnsiStrings* values);
  Integer ObjectParent(Integer objType, Integer key, Integer level);
  bool ValidateChange(qrv::IClientSession* session, Integer objType, Integer oldKey, Integer newKey,
                      qrv::IXMLNodes* info);

  // ---- changes shared by the grid, the scripts and the merge
  // A new code part of a subdivision: refused with the grid's texts when it
  // is 0 or below or another subdivision's; a changed code is carried to
  // the modules linked to it. Nothing for an unknown subdivision.
  void ChangeCodePart(qrv::IClientSession* session, Integer id, Integer part, Integer value);
  // A typed name as the subdivision's own (its name reference and stored text).
  void SetNameText(Integer id, const AnsiString& text);
  // The columns the parameter set "Структурные подразделения" added.
  const std::vector<qrv::TDataField*>& ParamFields() const { return FParamFields; }
  // The record of a code, or of the nearest existing code above it; the
  // caller holds the read lock of ssDepartments.
  void* NearestOfCode(Integer code) const;
  // The number of digits of the first code part.
  Integer CodeDigits() const;

  // ---- names; these call other modules, so never under a table lock
  // The text of a name reference: an organisation's name (> 0) or a stored
  // text (< 0, negated); empty for 0.
  AnsiString GetOrgClsName(Integer value);
  // The name reference of a typed name: the negated identifier of the text
  // in the value store, added when new.
  Integer SetOrgClsName(const AnsiString& value);
  // The name of a record on a date (history first), for the grid's
  // calculated field: the grid reads under the lock.
  AnsiString GetNameOnDate(const void* buffer, Integer date);
  // The display text of a subdivision by identifier or by code; each takes
  // the locks it needs.
  AnsiString GetPathText(Integer id, bool withPath, bool withParent, bool full, Integer date);
  AnsiString GetCodeNameText(Integer code, bool withParent, bool full, Integer date);

  // ---- under the read lock of ssDepartments
  // A text's pieces (the text flags of IDepartments); takes ssDepNames itself.
  TDepText CollectText(const void* buffer, Integer flags, Integer date);
  Integer GetInheritedValue(const void* buffer, qrv::TDataField* field);
  const TDepTree& Tree() const { return *FTree; }
  // The text of gathered pieces, after the locks.
  AnsiString ResolveText(const TDepText& text);
  AnsiString PieceText(const TNamePiece& piece);

  // ---- users
  // 0 without the user configuration service.
  Integer GetSessionUserID(qrv::IClientSession* session);
  TDepUser SessionUser(qrv::IClientSession* session);
  // The access rule: the administrator, an explicit link, or no link at
  // all while implicit rights are on.
  bool Reaches(const TDepUser& user, bool linked, bool userLinked) const {
    return user.Admin || userLinked || (!linked && FImplicitRights);
  }
  // The rule for one subdivision; the caller holds ssDepUsers' read lock.
  bool UserReaches(const TDepUser& user, Integer id);
  TDepLinks CollectLinks(Integer userID) const;
  void LinkUserToDepartment(Integer id, Integer userID, bool link);

  // ---- parameters; inherited tells whether an ancestor gave the value
  Integer DepartmentParam(Integer id, const AnsiString& name, Integer date, bool* inherited);

  // ---- tables and settings other units use
  qrv::TDataManager* Departments() const { return FssDepartments; }
  qrv::TDataManager* DepUsers() const { return FssDepUsers; }
  qrv::TDataManager* DepNames() const { return FssDepNames; }
  qrv::TLevelView* Levels() const { return FlvDepartments; }
  qrv::TBookManager* BookManager() const { return FbmMain; }
  qrv::TColumnWrapper* DefaultColumns() const { return FcgDefault; }
  bool EditTextAsName() const { return FEditTextAsName; }
  bool SelectFromStaffEditor() const { return FSelectFromStaffEditor; }
  bool ImplicitRights() const { return FImplicitRights; }
  qrv::TDataField* INNField() const { return FINNField; }

 private:
  friend class TDepartsMerge;
  // Frame (mDepartments.cpp).
  void CreateTables();
  void CreateDepartmentFields();
  void ReadSettings();
  void ApplyNameLength(Integer length);
  void BeforeOpen();
  void AfterOpen();
  void CheckCodeParts();
  void RebuildStatements();
  void RestrictToMainDepartment();
  void AddFirstDepartment();
  AnsiString PumpParameter(const AnsiString& ident, qrv::PSQLLookupInfo info);
  void AssignFieldEvents();
  void CalcFields(void* buffer, qrv::TSessionContext* context);
  // Texts (mDepTexts.cpp).
  TNamePiece NamePiece(const void* buffer, bool full, Integer date);
  const void* HistoryRow(Integer id, Integer date);
  // The grid (mDepGrid.cpp).
  void AssignGridEvents();
  void ValidateGridRecord(qrv::TBookImage* image, void* work, void* shared);
  void ChangeGridRecord(qrv::TBookImage* image, void* work, void* before);
  void DeleteGridRecord(qrv::TBookImage* image, void* buffer);
  void TakeTypedName(void* work);
  // The service (mDepService.cpp). The caller of the next four holds the
  // read lock of ssDepartments.
  TCodeParts CodeParts(const void* buffer) const;
  // Whether a record other than id has these code parts.
  bool CodeTaken(const TCodeParts& parts, Integer id) const;
  Integer FindByName(const void* parent, Integer nameRef) const;
  qrv::TDataField* KindField(Integer kind) const;
  // The first free code below parent (nil: at the top); false when no code
  // is left there. The caller holds the read lock.
  bool NextChildCode(const void* parent, qrv::TStrCode& code) const;
  // Under the write lock: a new record below parent (nil: at the top);
  // 0 when no code is left there.
  Integer InsertDepartment(const void* parent, Integer nameRef);
  // Makes a record, fills and stores it; nothing stays behind when either
  // fails. The caller holds the table's write lock.
  static void* InsertNewRecord(qrv::TDataManager* table, const std::function<void(void*)>& fill);
  Integer StoreDepartment(const qrv::TStrCode& code, Integer nameRef);
  qrv::TDataField* ParamField(const AnsiString& name) const;
  void WriteField(Integer id, qrv::TDataField* field, Integer value);
  // Changes (mDepChanges.cpp).
  // The grid's text refusing a code, or nil; the caller holds the read lock.
  const char* CodeRefusal(const TCodeParts& parts, Integer id) const;
  // Changes and stores one record under the write lock; false when unknown.
  bool ChangeDepartment(Integer id, const std::function<void(void*)>& change);
  void SetFullName(Integer id, const AnsiString& text);
  void CarryCodeChange(qrv::IClientSession* session, Integer oldCode, Integer newCode);

  // Web commands (sDepCommands.cpp and the units named there).
  void AssignCommandEvents();
  void GroupTreeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void HandleTableCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void RecordCollapsedCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void TableLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetNameHistoryCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetNameHistoryCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void DepUsersCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void LinkUserCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ParamSectionCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void RecordGroupCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void CodeProbeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void CheckGridRights(qrv::TBookImage* image, qrv::TXMLNodes* tree);
  qrv::TLevelImage* SessionLevelImage(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void AddParamColumns(qrv::IClientSession* session, qrv::IXMLNodes* items);
  // The tree (sDepTree.cpp); the walks run under the read locks.
  TTreeQuery TreeQuery(qrv::IClientSession* session, qrv::IXMLRequest* request);
  bool Qualifies(const TTreeQuery& query, const TDepLinks& links, const void* buffer) const;
  std::vector<Integer> TreePath(const TTreeQuery& query, const TDepLinks& links, Integer current,
                                Integer groupID) const;
  Integer TreeKey(const TTreeQuery& query, const void* buffer) const;
  std::vector<TTreeItem> TreeLevel(const TTreeQuery& query, const TDepLinks& links, Integer key);
  void WriteTreeLevel(const std::vector<std::vector<TTreeItem>>& levels, size_t index, qrv::TXMLNodes* node);
  // Names (sDepNames.cpp).
  std::vector<THistoryRow> ReadPostedHistory(qrv::IXMLRequest* request);
  void ReplaceNameHistory(Integer id, Integer nameRef, Integer textID, const AnsiString& fullName,
                          const std::vector<THistoryRow>& rows);
  // Users (sDepUsers.cpp).
  void AddConfigurationUsers(qrv::IClientSession* session, qrv::IStringManager* strings,
                             const std::function<void(Integer, const AnsiString&)>& add);
  // Built-in objects (sDepSection.cpp).
  bool FindBuiltInObject(const AnsiString& name, TBuiltInObject& object);
  bool FindPostedObject(const qrv::TAnsiStrings& info, TBuiltInObject& object);
  bool ShowParamDialog(qrv::IClientSession* session, const TBuiltInObject& object, Integer id, bool whole,
                       qrv::IXMLNodes* result);
  void RunSection(qrv::IClientSession* session, const TBuiltInObject& object, Integer id, Integer program,
                  qrv::IXMLNodes* result);

  // Script names (sDepScript.cpp, sDepMembers.cpp).
  void AssignScriptEvents();
  void MapParamFields(const qrv::TMapIdentProc& mapIdent);
  void FunctionResult(qrv::IProcessor* p, Integer index);
  // The code of the first subdivision in code order that matches.
  Integer FirstCode(const std::function<bool(const void*)>& match);
  qrv::TDataField* FindParamField(const AnsiString& name) const;
  bool SelectDepartment(qrv::IProcessor* p);
  void DepartmentResult(qrv::IProcessor* p, Integer index, Integer id);
  void AssignDepartment(qrv::IProcessor* p, Integer index, Integer id);
  void CodeResult(qrv::IProcessor* p, Integer index, Integer code, Integer paramCount);
  void AssignCode(qrv::IProcessor* p, Integer index, Integer code);
  template <class F>
  auto WithRecord(Integer id, F read);
  Integer NearestID(Integer code);
  bool UserLinked(Integer id, Integer userID);
  void ExchangeParamHistory(qrv::IProcessor* p, Integer id);
  Integer CodePart(Integer id, Integer part);
  Integer DepartmentOfParts(qrv::IProcessor* p, Integer code, Integer paramCount);
  qrv::TDataField* ParamFieldOf(Integer index) const;
  void ReadParamField(qrv::IProcessor* p, Integer index, Integer id);
  void WriteParamField(qrv::IProcessor* p, Integer index, Integer id);

  // The object protocol (sDepObjects.cpp).
  void AssignObjectEvents();
  Integer FirstKey(const std::function<Integer(const void*)>& keyOf, const std::function<bool(const void*)>& match);
  std::vector<std::pair<Integer, AnsiString>> NamesLike(qrv::IClientSession* session, const AnsiString& text,
                                                        bool byCode);

  qrv::TPrjQueryManager* FqmMain = nullptr;
  qrv::TDataManager* FssDepartments = nullptr;
  qrv::TDataManager* FssDepUsers = nullptr;
  qrv::TDataManager* FssDepNames = nullptr;
  qrv::TLevelView* FlvDepartments = nullptr;
  qrv::TBookManager* FbmMain = nullptr;
  qrv::TColumnWrapper* FcgDefault = nullptr;
  std::unique_ptr<TDepTree> FTree;

  // Columns of Departaments.
  qrv::TDataField* FID = nullptr;
  qrv::TDataField* FCode = nullptr;
  qrv::TPrjTypeField* FName = nullptr;
  qrv::TDataField* FImage = nullptr;
  qrv::TDataField* FKeyNo = nullptr;
  qrv::TListField* FOptions = nullptr;
  qrv::TListField* FDepTypes = nullptr;
  qrv::TDataField* FShortName = nullptr;
  qrv::TDataField* FFullName = nullptr;
  qrv::TDataField* FTitle = nullptr;
  qrv::TRefStringField* FRefTitle = nullptr;
  qrv::TDataField* FFromDate = nullptr;
  qrv::TDataField* FTillDate = nullptr;
  std::vector<qrv::TDataField*> FCodeFields;  // Code, then the further code parts
  std::vector<qrv::TDataField*> FParamFields;  // the columns of the parameter set
  // The text of a column that shows the nearest ancestor's value where the
  // record has none.
  qrv::TDataFieldGetTextEvent FNotNullText;
  // Columns of DepNames and DepUsers.
  qrv::TDataField* FNameDepartment = nullptr;
  qrv::TDataField* FNameUsedDate = nullptr;
  qrv::TDataField* FNameMain = nullptr;
  qrv::TDataField* FNameFull = nullptr;
  qrv::TDataField* FUserID = nullptr;
  qrv::TDataField* FUserDepartment = nullptr;

  // Settings (read at binding; the history switch at any time).
  bool FEditTextAsName = false;
  bool FSelectFromStaffEditor = false;
  qrv::TDataField* FINNField = nullptr;
  std::atomic<bool> FUseHistory{false};
  bool FImplicitRights = true;
  // The subtree the configuration's main subdivision code limits the table
  // to; none while FMainFirst is 0.
  Integer FMainFirst = 0;
  Integer FMainLast = 0;
};

}  // namespace departs
