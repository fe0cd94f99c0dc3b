// The module frame: its form (query managers, the user flags table, the
// book and record managers), the life of the descriptions when the module
// is bound and unbound, the lookup of a classifier and IClassification.
#include "mClassifiers.h"

#include "iCodeBookMerge.h"

#include "BookImages.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "ParamObjects.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "RecordManager.h"

namespace codebook {

namespace {

// The names after "~" match the fields that CreateUserInfo adds to the table, so a column must be
// added or renamed in both places.
constexpr const char* UserInfoScript =
    "[PumpData]\r\n{select * from ClsUserInfo}\r\n"
    "[InsertData]\r\n{insert into ClsUserInfo\r\n  (ID, ObjType, Code, Options)\r\n  values\r\n"
    "  (~ID, ~ObjType, ~Code, ~Options)}\r\n"
    "[ModifyData]\r\n{update ClsUserInfo set\r\n  ObjType = ~ObjType,\r\n  Code = ~Code,\r\n  Options = ~Options\r\n"
    "where\r\n  ID = ~ID}\r\n"
    "[DeleteData]\r\n{delete from ClsUserInfo where ID = ~ID}\r\n";

}  // namespace

TpmClassifiers::TpmClassifiers(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(CodeBookModuleID);
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(1);
  FqmData = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmData->SetName("qmData");
  FqmData->SetServerID(0);
  FqmData->SetClientID(CodeBookModuleID);
  // Needs FqmData, which the user flags table is set up with, so it comes after the query
  // managers.
  CreateUserInfo();
  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  // The book manager makes its images of this class, the one CheckClsImage looks for before it
  // binds a classifier.
  FbmMain->SetBookImageClass(&qrv::NewBookImage<TClsImage>);
  FrmMain = plat::Construct<qrv::TRecordManager>(this);
  FrmMain->SetName("rmMain");
  FrmMain->SetGetAllFields(true);
  OnCheckAction = [this](qrv::TProjectModule*, Integer action, Integer) { CheckAction(action); };
  OnFindDataMan = [this](qrv::TProjectModule*, qrv::TText& tableName) {
    return FindClsDataMan(tableName.AsAnsiString());
  };
  AssignObjectEvents();
  AssignGridEvents();
  AssignScriptEvents();
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

TpmClassifiers::~TpmClassifiers() = default;

// The levels objects go before the components: their tables are listeners
// of the query managers.
void TpmClassifiers::BeforeDestruction() {
  // Stops the bindings of the classifiers in use and of those handed out, while the components
  // they listen to still exist.
  ClearClassifiers();
  std::vector<TClsLevelsRef> handedOut;
  {
    std::lock_guard<std::mutex> guard(FTablesLock);
    // Swapped out under the lock so that the objects are let go outside it.
    handedOut.swap(FHandedOut);
  }
  // Cleared explicitly: left to the end of the method, the local vector would keep the objects
  // alive past the inherited BeforeDestruction.
  handedOut.clear();
  TElementImpl::BeforeDestruction();
}

qrv::TMergingHelperClass TpmClassifiers::GetMergingClass() { return &qrv::NewMergingHelper<TCodeBookMerge>; }

qrv::TClientContextClass TpmClassifiers::GetContextClass() {
  return qrv::ClientContextClassOf<TClassifiersContext>();
}

TClassifiersContext* TpmClassifiers::GetContext(qrv::IClientSession* session) {
  // The cast holds because GetContextClass names TClassifiersContext as the module's context
  // class.
  return static_cast<TClassifiersContext*>(TProjectModule::GetContext(session));
}

void TpmClassifiers::CreateUserInfo() {
  FssClsUserInfo = plat::Construct<qrv::TDataManager>(this);
  // After every classifier table in the lock order (mClassifiers.h).
  qrv::SetUpModuleTable(FssClsUserInfo, FqmData, "ssClsUserInfo", "ClsUserInfo", "ObjType;Code", "18.2 ClsUserInfo",
                        FssClsUserInfo->Options());
  qrv::AddDataField<qrv::TAutoIncDataField>(FssClsUserInfo, "ID");
  FUserObjType = qrv::AddDataField<qrv::TSmallIntDataField>(FssClsUserInfo, "ObjType");
  FUserCode = qrv::AddDataField<qrv::TIntegerDataField>(FssClsUserInfo, "Code");
  FUserOptions = qrv::AddDataField<qrv::TIntegerDataField>(FssClsUserInfo, "Options");
  // ID gets no member of its own, unlike the three fields above, which are kept for direct access.
  FssClsUserInfo->Script()->SetScriptText(UserInfoScript);
}

void TpmClassifiers::CheckAction(Integer action) {
  // The descriptions live from maInitItf to maDoneItf; other actions leave them alone.
  if (action == qrv::maInitItf) ResetClassifiers();
  if (action == qrv::maDoneItf) ClearClassifiers();
}

// ---- the descriptions

void TpmClassifiers::ResetClassifiers() {
  // The new list is built completely in a local object and swapped in at the end, so a reader sees
  // either the whole former list or the whole new one, and the write lock is held only for the
  // swap.
  TClsCfgInfo info;
  BuildDescriptions(info);
  // Without IParamSettings no row gets a levels object, and a refused row gets none in any case.
  // Such classifiers can still be described, but GetClassifier answers false for them.
  TComPtr<qrv::IParamSettings> params;
  if (CheckInterface(params) && params)
    for (TClsCfgRow& row : info.Rows())
      if (!row.Refused) row.Levels = CreateClsTable(row.Info);
  {
    std::unique_lock<std::shared_mutex> write(FInfoLock);
    FInfo.Swap(info);
  }
  // The former rows let their levels objects go here, with no lock held.
}

void TpmClassifiers::ClearClassifiers() {
  TClsCfgInfo former;
  {
    std::unique_lock<std::shared_mutex> write(FInfoLock);
    // Swapping with an empty list makes lookups fail from here on, before the bindings are
    // stopped.
    FInfo.Swap(former);
  }
  std::vector<TClsLevelsRef> held;
  {
    std::lock_guard<std::mutex> guard(FTablesLock);
    // Copied, not swapped: tables given out by FindClsDataMan may still be in use, so FHandedOut
    // keeps its references until BeforeDestruction. A classifier renewed since then is found only
    // here, not in the rows.
    held = FHandedOut;
  }
  for (const TClsCfgRow& row : former.Rows())
    if (row.Levels) held.push_back(row.Levels);
  // Called with neither lock held. An object that is both handed out and in a row is stopped
  // twice.
  for (const TClsLevelsRef& levels : held) levels->StopBindings();
  // The references go here, the table lock let go.
}

bool TpmClassifiers::RenewClassifier(Integer objType) {
  TClsDescription info;
  // A classifier that is described but has no levels object is not renewed.
  if (!GetDescription(objType, info) || !FindLevels(objType)) return false;
  // The new table is created outside the lock, so lookups go on meanwhile. The row is therefore
  // searched again below, as the list may have been replaced in between.
  TClsLevelsRef fresh = CreateClsTable(info);
  if (!fresh) return false;
  std::unique_lock<std::shared_mutex> write(FInfoLock);
  TClsCfgRow* row = FInfo.Find(objType);
  if (!row) return false;
  // The former levels object goes once the lock is let go.
  row->Levels.swap(fresh);
  write.unlock();
  return true;
}

TClsLevelsRef TpmClassifiers::FindLevels(Integer objType) const {
  std::shared_lock<std::shared_mutex> read(FInfoLock);
  const TClsCfgRow* row = FInfo.Find(objType);
  // Returns a reference of its own, so the caller keeps the object even if the row is renewed or
  // cleared right after. It is empty for an unknown type and for a row without levels.
  return row ? row->Levels : TClsLevelsRef();
}

bool TpmClassifiers::GetDescription(Integer objType, TClsDescription& info) const {
  std::shared_lock<std::shared_mutex> read(FInfoLock);
  const TClsCfgRow* row = FInfo.Find(objType);
  // For an unknown type info is left as the caller passed it.
  if (row) info = row->Info;
  return row != nullptr;
}

std::vector<TClsDescription> TpmClassifiers::GetDescriptions() const {
  std::shared_lock<std::shared_mutex> read(FInfoLock);
  // A copy that the caller can walk without the lock; it includes classifiers that have no levels
  // object.
  std::vector<TClsDescription> result;
  result.reserve(FInfo.Rows().size());
  for (const TClsCfgRow& row : FInfo.Rows()) result.push_back(row.Info);
  return result;
}

AnsiString TpmClassifiers::GetClsShortName(Integer objType) {
  std::shared_lock<std::shared_mutex> read(FInfoLock);
  const TClsCfgRow* row = FInfo.Find(objType);
  // An unknown type gives an empty name, not an error.
  return row ? row->Info.ShortName : AnsiString();
}

// ---- lookups

bool TpmClassifiers::GetClassifier(Integer objType, TClsLevelsRef& levels) {
  // FindLevels has let go of FInfoLock when it returns, so the opening below, which may take long,
  // does not hold up other lookups. On failure levels is empty.
  levels = FindLevels(objType);
  if (!levels) return false;
  EnsureOpen(levels.get());
  return true;
}

void TpmClassifiers::EnsureOpen(TClsLevels* levels) {
  // The quick way out for a table that is already open, without taking its lock.
  if (levels->Opened()) return;
  // What the opening may need of the registry is read before the table is
  // locked.
  const TInitialRows initial = ReadInitialRows(levels->Info().ShortName);
  qrv::TDataWriteHold write(levels->Table());
  // Asked again because another thread may have opened the table while this one waited for the
  // write lock.
  if (levels->Opened()) return;
  OpenClassifier(levels, initial);
  // Set only after the opening has succeeded: if it throws, the next request tries again.
  levels->SetOpened();
}

void TpmClassifiers::HandOut(const TClsLevelsRef& levels) {
  // FindClsDataMan gives out a bare table pointer, and the reference kept here keeps it valid
  // after the classifier is renewed or cleared. Each levels object is held once, however often its
  // table is asked for.
  std::lock_guard<std::mutex> guard(FTablesLock);
  for (const TClsLevelsRef& held : FHandedOut)
    if (held == levels) return;
  FHandedOut.push_back(levels);
}

qrv::TDataManager* TpmClassifiers::FindClsDataMan(const AnsiString& tableName) {
  Integer objType = 0;
  {
    // The lock is held only to turn the table name into an object type. GetClassifier takes
    // FInfoLock again, and a thread must not lock a shared mutex it already holds.
    std::shared_lock<std::shared_mutex> read(FInfoLock);
    const TClsCfgRow* row = FInfo.FindTable(tableName);
    if (!row) return nullptr;
    objType = row->Info.ObjType;
  }
  TClsLevelsRef levels;
  if (!GetClassifier(objType, levels)) return nullptr;
  HandOut(levels);
  return levels->Table();
}

void TpmClassifiers::CheckClsImage(qrv::TBookImage* image) {
  auto* cls = dynamic_cast<TClsImage*>(image);
  // Images of other classes are left as they are.
  if (!cls) return;
  TClsLevelsRef levels;
  if (!GetClassifier(image->ObjType(), levels)) levels.reset();
  // An image whose type has no usable classifier is bound to an empty reference, which replaces
  // any earlier binding.
  cls->Bind(levels);
}

bool TpmClassifiers::SelectClsValue(Integer& value, Integer objType, qrv::IClientSession* session) {
  qrv::TParamObjectInfo info;
  info.Context = GetContext(session);
  info.DataType = objType;
  // The current value goes into the dialog as its starting object, and the same field brings the
  // choice back.
  info.ObjRef = value;
  info.SetGUIDInfo(CodeBookCLSID);
  if (info.Context && qrv::EditParamObject(info, nullptr)) {
    value = static_cast<Integer>(info.ObjRef);
    return true;
  }
  // Without a context, or when nothing is chosen, the caller's value is overwritten with 0; a
  // caller that wants its former value must keep a copy.
  value = 0;
  return false;
}

// ---- IClassification

NativeInt TpmClassifiers::GetLastObjectValue(Integer objID, Integer objType) {
  // The two arguments change places here: the interface takes the object first, LastObjectValue
  // the type.
  return LastObjectValue(objType, objID);
}

Integer TpmClassifiers::GetObjTypeByName(const AnsiString& shortName) {
  std::shared_lock<std::shared_mutex> read(FInfoLock);
  const TClsCfgRow* row = FInfo.FindShortName(shortName);
  // 0 stands for a short name that no classifier has.
  return row ? row->Info.ObjType : 0;
}

}  // namespace codebook
