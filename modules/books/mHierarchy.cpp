#include "mHierarchy.h"

#include "AnsiStrings.h"
#include "BookImages.h"
#include "CfgRegistry.h"
#include "CodePage.h"
#include "DataManScript.h"
#include "FieldKinds.h"
#include "Library.h"
#include "PrjQueryMan.h"
#include "PrjUtils.h"
#include "QueryMan.h"
#include "UText.h"
#include "XMLRequest.h"
#include "uHierImage.h"

namespace books {

const char* const HierBooksPath = "Конфигурация\\Справочники\\Иерархические";

namespace {

constexpr const char* HierarchyTable = "Hierarchy";
constexpr const char* ParamSetRoot = "Иерархические справочники\\";
// The class of the codebook module's section that renders the selection
// dialog of a book.
constexpr const char* CodeBookSectionClass = "{37912C20-59B2-415F-8F59-DE7F85AABB00}";

constexpr const char* PumpAll = "select * from Hierarchy where ObjType = %d";
constexpr const char* PumpWithParams = "select * from Hierarchy, %s where (Hierarchy.ObjType = %d) and (%s.ID = Hierarchy.ID)";
constexpr const char* InsertRow =
    "insert into Hierarchy\r\n  (ID, ObjType, Code, Name, GroupID, FromDate, TillDate, Version)\r\n  values\r\n"
    "  (~ID, %d, ~Code, ~Name, ~GroupID, ~FromDate, ~TillDate, ~Version)";
constexpr const char* ModifyRow =
    "update Hierarchy set\r\n  Code = ~Code,\r\n  Name = ~Name,\r\n  GroupID = ~GroupID,\r\n  FromDate = ~FromDate,\r\n"
    "  TillDate = ~TillDate,\r\n  Version = ~Version\r\nwhere\r\n  ID = ~ID";
constexpr const char* DeleteRow = "delete from Hierarchy where ID = ~ID";

struct TBaseField {
  const char* Name;
  plat::Byte Type;
  Integer Size;
  const char* Label;
};
// The columns of table Hierarchy; the books take all but the last.
constexpr TBaseField BaseFields[] = {
    {"ID", plat::ftAutoInc, 0, "Ключ"},         {"Code", plat::ftString, 64, "Код"},
    {"GroupID", plat::ftInteger, 0, "Родитель"}, {"Name", plat::ftString, 255, "Наименование"},
    {"FromDate", plat::ftInteger, 0, "ДатаОт"},  {"TillDate", plat::ftInteger, 0, "ДатаДо"},
    {"Version", plat::ftInteger, 0, "Версия"},   {"ObjType", plat::ftInteger, 0, "Класс"},
};

AnsiString Filled(const char* statement, const AnsiString& table, Integer objType) {
  AnsiString text = qrv::ReplaceAnsiText(statement, "%s", table);
  return qrv::ReplaceAnsiText(text, "%d", qrv::IntToAnsiStr(objType));
}

// Column names formatted into the parameter table's statements: ASCII
// letters, digits and "_", not starting with a digit.
bool IsColumnName(const AnsiString& name) {
  if (name.empty() || name.size() > 63 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

AnsiString ParamTableName(Integer objType) { return "Book" + qrv::IntToAnsiStr(objType); }

}  // namespace

TpmHierarchy::TpmHierarchy(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(HierarchyModuleID);
  FqmMain = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetClientID(0);
  OnCheckAction = [this](qrv::TProjectModule*, Integer action, Integer) {
    if (action == qrv::maDataOpened) CheckHierarchyTable();
    if (action == qrv::maDoneItf) ReleaseBooks();
  };
  AssignObjectEvents();
  AssignCommandEvents();
  AssignScriptEvents();
}

TpmHierarchy::~TpmHierarchy() = default;

// A book still held by an image or a caller outlives the module: it leaves
// the module's components, so that only its last holder frees it.
void TpmHierarchy::BeforeDestruction() {
  ReleaseBooks();
  {
    std::lock_guard<std::mutex> owned(*FOwnerLock);
    for (THierBook* book : ComponentsOf<THierBook>()) RemoveComponent(book);
  }
  TElementImpl::BeforeDestruction();
}

qrv::TClientContextClass TpmHierarchy::GetContextClass() { return qrv::ClientContextClassOf<qrv::TBookContext>(); }

qrv::TBookContext* TpmHierarchy::GetBookContext(qrv::IClientSession* session) {
  return static_cast<qrv::TBookContext*>(GetContext(session));
}

void TpmHierarchy::CheckHierarchyTable() {
  std::vector<qrv::TStructureField> columns;
  for (const TBaseField& f : BaseFields) columns.push_back({f.Name, f.Type, f.Size});
  qrv::TIndices indices(nullptr);
  indices.Add("ix_Hierarchy_ObjType", "ObjType");
  plat::TMemoryStream info;
  qrv::WriteStructure(&info, HierarchyTable, columns, &indices);
  info.SetPosition(0);
  FqmMain->CheckStructure(&info);
}

// ---- the books

bool TpmHierarchy::CheckHierBook(Integer objType, THierBookRef& book) {
  book.reset();
  if (!IsHierBookType(objType)) return false;
  std::lock_guard<std::mutex> guard(FLock);
  THierBookRef& slot = FBooks[static_cast<size_t>(objType - otHierFirst)];
  // A failure leaves the slot empty; the next use tries again.
  if (!slot) slot = BuildBook(objType);
  book = slot;
  return true;
}

bool TpmHierarchy::ReleaseBooks(Integer objType) {
  if (objType != 0 && !IsHierBookType(objType)) return false;
  // The books go once the lock is let go (and no image holds them).
  std::array<THierBookRef, SlotCount> dropped;
  std::lock_guard<std::mutex> guard(FLock);
  if (objType == 0)
    dropped.swap(FBooks);
  else
    dropped[0].swap(FBooks[static_cast<size_t>(objType - otHierFirst)]);
  return true;
}

void TpmHierarchy::ForEachBookNode(const std::function<bool(const AnsiString& name, qrv::TRegistryHelper& node)>& visit) {
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(HierBooksPath, qrv::IConfigRegistry::IID)) return;
  qrv::TAnsiStrings names;
  names.SetText(helper.NodeNames());
  for (Integer i = 0; i < names.Count(); ++i) {
    qrv::TRegistryHelper node(Project());
    if (node.OpenPath(AnsiString(HierBooksPath) + "\\" + names.Strings(i), qrv::IConfigRegistry::IID) &&
        !visit(names.Strings(i), node))
      return;
  }
}

bool TpmHierarchy::FindBookNode(Integer objType, AnsiString& nodeName) {
  bool found = false;
  ForEachBookNode([&](const AnsiString& name, qrv::TRegistryHelper& node) {
    const Integer number = node.ReadInteger("Номер");
    found = number != 0 && number + otHierRecord == objType;
    if (found) nodeName = name;
    return !found;
  });
  return found;
}

void TpmHierarchy::AddBaseFields(THierBook* book) {
  for (Integer i = hfID; i < hfParams; ++i) {
    const TBaseField& f = BaseFields[i];
    qrv::TDataField* field = nullptr;
    if (i == hfFromDate || i == hfTillDate)
      field = qrv::AddDataField<qrv::TIntDateField>(book, f.Name);
    else if (i == hfID)
      field = qrv::AddDataField<qrv::TAutoIncDataField>(book, f.Name);
    else if (f.Type == plat::ftString)
      field = qrv::AddDataField<qrv::TStringDataField>(book, f.Name, f.Size);
    else
      field = qrv::AddDataField<qrv::TIntegerDataField>(book, f.Name);
    field->SetDisplayLabel(f.Label);
  }
}

// Owned by the module, which binds its parameter set; freed by its last
// holder, on any thread, under the lock of the module's components.
THierBookRef TpmHierarchy::NewBook() {
  THierBook* created = nullptr;
  {
    std::lock_guard<std::mutex> owned(*FOwnerLock);
    created = plat::Construct<THierBook>(this);
  }
  return THierBookRef(created, [lock = FOwnerLock](THierBook* b) {
    std::lock_guard<std::mutex> owned(*lock);
    plat::Free(b);
  });
}

THierBookRef TpmHierarchy::BuildBook(Integer objType) {
  THierBookRef book = NewBook();
  // A book being freed tells every component of the module, this one too,
  // while its fields are added. The lock goes before the book on a
  // failure, as freeing the book takes it again.
  std::lock_guard<std::mutex> owned(*FOwnerLock);
  book->SetOptions(qrv::DmoBit(qrv::dmoUseVarCharFields));
  AddBaseFields(book.get());
  book->SetTag(objType);
  book->SetKeyFieldNames("ID");
  book->SetIndexFieldNames("GroupID;Code");
  book->SetQueryManager(FqmMain);
  book->SetSQL(qrv::swInsertData, 0, Filled(InsertRow, AnsiString(), objType));
  book->SetSQL(qrv::swModifyData, 0, ModifyRow);
  book->SetSQL(qrv::swDeleteData, 0, DeleteRow);
  AnsiString nodeName;
  if (FindBookNode(objType, nodeName)) {
    qrv::TRegistryHelper node(Project());
    node.OpenPath(AnsiString(HierBooksPath) + "\\" + nodeName, qrv::IConfigRegistry::IID);
    const AnsiString title = node.ReadString("Наименование");
    book->SetTitle(title.empty() ? nodeName : title);
    book->SetMask(node.ReadString("Маска"));
    book->SetParamSetPath(ParamSetRoot + nodeName);
    // The statements the parameter set adds while it is read name the
    // parameter table; SetUpParamTable writes the book's own in their place.
    book->SetTableName(ParamTableName(objType));
    book->ResetParamSettings();
    SetUpParamTable(book.get());
  }
  book->SetTableName(HierarchyTable);
  book->Open();
  return book;
}

// The parameter fields of the data kind become columns of the book's own
// table, written in the same transaction as the book's row.
void TpmHierarchy::SetUpParamTable(THierBook* book) {
  const Integer objType = book->ObjType();
  const AnsiString table = ParamTableName(objType);
  std::vector<qrv::TStructureField> columns{{"ID", plat::ftInteger, 0}};
  AnsiString names = "ID", values = "~ID";
  for (Integer i = hfParams; i < book->FieldCount(); ++i) {
    qrv::TDataField* field = book->GetField(i);
    if (field->FieldKind() != plat::fkData) continue;
    if (!IsColumnName(field->FieldName())) {
      plat::WriteLogInfo(WebIdent(), "Parameter field \"" + field->FieldName() + "\" of " + table + " is left out", 1);
      continue;
    }
    columns.push_back({field->FieldName(), field->FieldType(), field->FieldSize()});
    names += ", " + field->FieldName();
    values += ", ~" + field->FieldName();
  }
  if (columns.size() == 1) {
    book->SetSQL(qrv::swPumpData, 0, Filled(PumpAll, AnsiString(), objType));
    book->SetSQL(qrv::swInsertData, 1, AnsiString());
    book->SetSQL(qrv::swModifyData, 1, AnsiString());
    return;
  }
  plat::TMemoryStream info;
  qrv::WriteStructure(&info, table, columns, nullptr);
  info.SetPosition(0);
  FqmMain->CheckStructure(&info);
  const AnsiString insert = "insert into " + table + " (" + names + ") values (" + values + ")";
  const AnsiString drop = "delete from " + table + " where ID = ~ID";
  book->SetSQL(qrv::swInsertData, 1, insert);
  book->SetSQL(qrv::swModifyData, 1, drop);
  book->SetSQL(qrv::swModifyData, 2, insert);
  book->SetSQL(qrv::swDeleteData, 1, drop);
  book->SetSQL(qrv::swPumpData, 0, Filled(PumpWithParams, table, objType));
}

Integer TpmHierarchy::GetRecordObjType(plat::NativeInt id) {
  if (id == 0 || id > std::numeric_limits<Integer>::max() || id < std::numeric_limits<Integer>::min()) return 0;
  qrv::TQueryObject query(FqmMain);
  query.BindInteger("ID", static_cast<Integer>(id));
  qrv::TDataSetPtr rows(query.OpenQuery("select ObjType from Hierarchy where ID = " + FqmMain->ParamInQuery("ID"), true));
  if (!rows || rows->Eof() || rows->Fields()->Count() == 0) return 0;
  return rows->Fields()->Fields(0)->AsInteger();
}

Integer TpmHierarchy::ResolveType(Integer objType, plat::NativeInt id) {
  return objType == otHierRecord ? GetRecordObjType(id) : objType;
}

// ---- object events

void TpmHierarchy::AssignObjectEvents() {
  OnGetObjectText = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info, qrv::TText& text) {
    AnsiString result;
    if (!ObjectText(info, result)) return false;
    text.Assign(result);
    return true;
  };
  OnGetObjectValues = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return ObjectValues(info, values); };
  OnGetObjectParent = [this](qrv::TProjectModule*, Integer objType, plat::NativeInt objID, Integer) -> plat::NativeInt {
    THierBookRef book;
    return CheckHierBook(objType, book) ? book->GetGroupID(static_cast<Integer>(objID)) : 0;
  };
  OnSetObjectText = [this](qrv::TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt,
                           const qrv::TText& text,
                           qrv::IXMLNodes* values) { return ObjectByText(objType, text.AsAnsiString(), values); };
  OnGetDialogParams = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType,
                             qrv::IXMLRequest* request) { return DialogParams(session, objType, request); };
}

bool TpmHierarchy::ObjectText(qrv::TObjectValueInfo& info, AnsiString& text) {
  THierBookRef book;
  if (info.ObjType == otHierBookClass) {
    if (info.ObjID > otHierLast || !CheckHierBook(static_cast<Integer>(info.ObjID), book)) return false;
    text = book->Title();
    return true;
  }
  info.ObjType = ResolveType(info.ObjType, info.ObjID);
  return CheckHierBook(info.ObjType, book) && book->GetBookName(static_cast<Integer>(info.ObjID), info.Flags, text);
}

bool TpmHierarchy::ObjectValues(qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values) {
  if (info.ObjType == otHierBookClass) return false;
  info.ObjType = ResolveType(info.ObjType, info.ObjID);
  THierBookRef book;
  if (!CheckHierBook(info.ObjType, book)) return false;
  if (!values) return true;
  qrv::TDataReadHold hold(book.get());
  for (Integer i = 0; i < book->RecordCount(); ++i) {
    const void* rec = book->GetRecord(i);
    values->AddObjRef(book->BookName(rec, 5), book->IntOf(rec, hfID));
  }
  return true;
}

plat::NativeInt TpmHierarchy::ObjectByText(Integer objType, const AnsiString& text, qrv::IXMLNodes* values) {
  THierBookRef book;
  if (!CheckHierBook(objType, book)) return -1;
  TComPtr<qrv::IAnsiStrings> list;
  if (!values || values->Get_Tag() != 0 || !values->GetParamList(list) || !list) return -1;
  if (!book->MatchList(list.Get(), plat::AnsiUpperCase(text))) return -1;
  if (list->Get_Count() != 1) return 0;
  const plat::NativeInt id = list->Get_ObjRef(0);
  list->Clear();
  return id;
}

bool TpmHierarchy::DialogParams(qrv::IClientSession* session, Integer objType, qrv::IXMLRequest* request) {
  const plat::NativeInt objRef = request->Get_IntPrm("ObjRef");
  objType = ResolveType(objType, objRef);
  THierBookRef book;
  if (!CheckHierBook(objType, book)) return false;
  qrv::TXMLNodes* result = request->CreateResult()->Get_Handle();
  const AnsiString& title = book->Title();
  const size_t cut = title.find_last_of("\\:");
  result->SetValue("CLSID", CodeBookSectionClass);
  result->SetValue("Title", cut == AnsiString::npos ? title : title.substr(cut + 1));
  result->SetValue("DlgType", "tree");
  result->SetValue("Module", WebIdent());
  result->SetValue("FieldName", "ID");
  result->SetIntVal("ID", objRef);
  result->SetValue("Rights", qrv::IntToAnsiStr(GetBookContext(session)->GetObjectRights(objType)));
  result->SetIntVal("ObjType", objType);
  return true;
}

}  // namespace books
