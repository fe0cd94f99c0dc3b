// The module's web commands ("books"), the events of its book and record
// managers that serve the grid, and its answers to the object-name requests
// of other modules.
//
// Changes made through the grid are checked before the book is locked: the
// session's rights on the book (when the configuration keeps rights), the
// name column of the name books, which only superusers may change, and, for
// a deletion, the other modules' references to the record. Those checks ask
// other modules, which must not be asked while a book is locked.
#include "mBooks.h"

#include "uBookGrid.h"
#include "uHandBook.h"

#include "BookImages.h"
#include "FieldKinds.h"
#include "ObjLinksX.h"
#include "PersonalX.h"
#include "PrjDataMan.h"
#include "RecordManager.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"

#include <algorithm>

namespace books {

namespace {

constexpr const char* ReferencedMessage =
    "Невозможно удалить объект, так как он используется в документах или справочнике организаций";
constexpr const char* UsedByPersonsMessage = "Запись используется в справочнике сотрудников";
// Grid widths are the fields' display widths in characters times this.
constexpr Integer ColumnWidthScale = 5;
constexpr Integer CodeColumnWidth = 60;
constexpr Integer NameColumnWidth = 200;

// The posted value of a field in a grid post, and whether it is there.
bool PostedValue(qrv::TXMLNodes* tree, const AnsiString& fieldName, AnsiString& value) {
  qrv::TXMLNodes* names = tree->NodeByName("RecordSet\\Attributes", false);
  qrv::TXMLNodes* records = tree->NodeByName("RecordSet\\Records", false);
  qrv::TXMLNodes* data = records && records->NodeCount() > 0 ? records->GetNode(0)->NodeByName("Data", false) : nullptr;
  if (!names || !data) return false;
  for (Integer i = 0; i < names->Count() && i < data->Count(); ++i)
    if (plat::AnsiSameText(names->Strings(i), fieldName)) {
      value = data->Strings(i);
      return true;
    }
  return false;
}

void AddColumn(qrv::TColumnWrapper* wrapper, const char* fieldName, const char* caption, Integer width) {
  qrv::TTableColumn* column = wrapper->Columns()->AddColumn();
  column->SetFieldName(fieldName);
  column->SetCaption(caption);
  column->SetWidth(width);
  column->SetOptions(qrv::TTableColumnOptions{qrv::TTableColumnOption::tcoSortable});
}

}  // namespace

void TpmBooks::AssignCommandEvents() {
  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  FbmMain->OnAssignImageManager = [this](qrv::TBookImage* image, Integer objType) {
    AssignImageManager(image, objType);
  };
  FcgDefault = plat::Construct<qrv::TColumnWrapper>(this);
  FcgDefault->SetName("cgDefault");
  AddColumn(FcgDefault, "Code", "Код", CodeColumnWidth);
  AddColumn(FcgDefault, "Name", "Наименование", NameColumnWidth);
  FrmMain = plat::Construct<qrv::TRecordManager>(this);
  FrmMain->SetName("rmMain");
  FrmMain->SetGetAllFields(false);
  // The record manager serves the name books; any other number gives the
  // patronymics.
  FrmMain->OnGetDataMan = [this](qrv::TClientContext*, Integer objType) -> qrv::TDataManager* {
    TBookTable* book = FormBook(objType == otFirstNames || objType == otSurnames ? objType : otPatronymics);
    return book->EnsureOpen() ? book : nullptr;
  };
  FrmMain->OnGetParentKeys = [this](qrv::TClientContext* context, Integer objType, Integer, AnsiString& keys,
                                    const AnsiString& indexFields) {
    keys = ParentKeys(context, objType, indexFields);
    return true;
  };
  FrmMain->OnCheckRequest = [this](qrv::TClientContext* context, Integer, qrv::TDataManager* dataMan,
                                   qrv::TXMLNodes* tree) {
    const bool json = tree->GetIntVal("JSON") != 0;
    const auto recordKey = static_cast<Integer>(tree->GetIntVal("RecordKey"));
    const Integer key = json && recordKey != 0 ? recordKey : static_cast<Integer>(tree->GetIntVal("Key"));
    CheckGridChange(context, static_cast<TBookTable*>(dataMan), tree, key);
  };
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  OnGetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
    return ObjectName(info);
  };
  OnGetObjectValues = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return ObjectValues(info, values); };
  OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt,
                           const AnsiString& text,
                           qrv::IXMLNodes* values) { return ObjectByName(objType, text, values); };
}

// ---- commands

bool TpmBooks::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString token = request->Get_Token();
  if (SameText(token, "GetDialogParams")) {
    GetDialogParams(request);
  } else if (SameText(token, "HandleTable")) {
    FbmMain->HandleImageRequest(GetBookContext(session), request);
  } else if (SameText(token, "GetTableLayout")) {
    GetTableLayout(session, request);
  } else if (SameText(token, "GetGroupTree")) {
    ResultOf(request)->SetBoolVal("Result", false);
  } else if (SameText(token, "HandleRecords")) {
    FrmMain->HandleRequest(GetBookContext(session), request);
  } else {
    return false;
  }
  return true;
}

void TpmBooks::GetDialogParams(qrv::IXMLRequest* request) {
  const Integer bookID = request->Get_IntPrm("ObjType");
  qrv::TXMLNodes* result = ResultOf(request);
  result->SetValue("DlgType", "grid");
  result->SetValue("Title", GetBookName(bookID));
  if (request->Get_IsJSON()) return;
  result->SetValue("CLSID", StrGUID());
  result->SetValue("Token", "HandleTable");
  result->SetValue("KeyField", "ID");
  result->NodeByName("Params", true)->SetValue("ObjType", qrv::IntToAnsiStr(bookID));
}

void TpmBooks::GetTableLayout(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer bookID = request->Get_IntPrm("ObjType");
  qrv::TXMLNodes* result = ResultOf(request);
  result->SetIntVal("Rights", GetBookContext(session)->GetObjectRights(bookID));
  PackBookColumns(session, bookID, result->NodeByName("Columns", true));
}

void TpmBooks::PackBookColumns(qrv::IClientSession* session, Integer bookID, qrv::TXMLNodes* columns) {
  TComPtr<qrv::IXMLNodes> items = qrv::NodeInterface(columns);
  for (qrv::TColumnWrapper* wrapper : ComponentsOf<qrv::TColumnWrapper>())
    if (wrapper->Tag() == bookID) return wrapper->PackColumns(items.Get());
  TBookRef book;
  if (!GetBookByID(bookID, book)) return FcgDefault->PackColumns(items.Get());
  plat::TOwned<qrv::TColumnWrapper> wrapper(plat::Construct<qrv::TColumnWrapper>(nullptr));
  const bool nameBook = IsNameBook(static_cast<Integer>(book->Tag()));
  for (Integer i = 0; i < book->FieldCount(); ++i) {
    qrv::TDataField* field = book->GetField(i);
    if (field->Hidden()) continue;
    qrv::TTableColumn* column = wrapper->Columns()->AddColumn();
    column->SetFieldName(field->FieldName());
    column->SetCaption(field->DisplayLabel());
    column->SetWidth(field->DisplayWidth() * ColumnWidthScale);
    column->SetAlignment(field->Alignment());
    column->SetOptions(qrv::TTableColumnOptions{qrv::TTableColumnOption::tcoSortable});
    qrv::TParamEditStyles styles;
    if (auto* handbook = dynamic_cast<qrv::THandBookField*>(field)) {
      column->SetDataType(GetBookID(handbook->BookName()));
      column->SetIdentifier(WebIdent());
      styles.Include(qrv::TParamEditStyle::pesPickList);
      styles.Include(qrv::TParamEditStyle::pesEllipsis);
    }
    if (nameBook && i == fpName && !(session && session->IsSuperUser()))
      styles.Include(qrv::TParamEditStyle::pesReadOnly);
    column->SetEditStyle(styles);
  }
  wrapper->PackColumns(items.Get());
}

// ---- the grid

void TpmBooks::AssignImageManager(qrv::TBookImage* image, Integer objType) {
  TBookRef book;
  if (!GetBookByID(objType, book)) return;
  image->SetDataMan(book.get());
  // The image keeps its book: a generic book the module lets go stays
  // (closed) while a session's image still names it.
  image->OnCheckRequest = [this, book](qrv::TDataImage* sender, qrv::TXMLNodes* tree, Integer flag) {
    if (flag != 1) return;
    auto key = static_cast<Integer>(tree->GetIntVal("RecordKey"));
    if (key == 0) key = sender->GetKeyOfIndex(static_cast<Integer>(tree->GetIntVal("RecordIndex")));
    CheckGridChange(static_cast<qrv::TClientContext*>(sender->Context()), book.get(), tree, key);
  };
}

void TpmBooks::CheckGridChange(qrv::TClientContext* context, TBookTable* book, qrv::TXMLNodes* tree, Integer key) {
  const Integer needed = qrv::NeededGridRight(tree);
  if (needed == 0 || !context || !book) return;
  qrv::IClientSession* session = context->Session();
  const auto bookID = static_cast<Integer>(book->Tag());
  TComPtr<qrv::IUserConfig> rights;
  if (CheckInterface(rights) && rights) qrv::CheckGridRight(context->GetObjectRights(bookID), needed);
  AnsiString posted;
  if (needed != qrv::grDelete && IsNameBook(bookID) && !(session && session->IsSuperUser()) &&
      PostedValue(tree, book->GetField(fpName)->FieldName(), posted)) {
    const AnsiString name = posted.empty() ? posted : JoinNameWords(qrv::TrimAnsiStr(posted));
    AnsiString stored;
    if (needed == qrv::grChange && key > 0) {
      TBookUse use(book);
      void* rec = use.Open() ? book->FindByKey(key) : nullptr;
      if (rec) stored = book->TextAt(rec, fpName);
    }
    if (name != stored) throw qrv::EWorkFlowError(qrv::SNoGridRights);
  }
  if (needed == qrv::grDelete && key > 0) CheckDelete(session, bookID, key);
}

void TpmBooks::CheckDelete(qrv::IClientSession* session, Integer bookID, Integer key) {
  AnsiString message;
  TComPtr<qrv::IObjectLinker> linker;
  if (CheckInterface(linker) && linker) {
    qrv::TXMLNodes info;
    if (!linker->CanDeleteObject(session, bookID, key, qrv::NodeInterface(&info).Get())) {
      message = ReferencedMessage;
      if (!info.Content().empty()) message += ": " + info.Content();
    }
  }
  TComPtr<qrv::IPersonal> personal;
  if (message.empty() && IsNameBook(bookID) && CheckInterface(personal) && personal &&
      !personal->NameRecordUnused(key, bookID))
    message = UsedByPersonsMessage;
  if (!message.empty()) throw qrv::EWorkFlowError(message);
}

// Keys of a name book's records, in the order of a field's display text
// ("-" before its name: descending), else in the book's order.
AnsiString TpmBooks::ParentKeys(qrv::TClientContext* context, Integer objType, const AnsiString& indexFields) {
  TBookTable* book = static_cast<TBookTable*>(FrmMain->OnGetDataMan(context, objType));
  if (!book) return AnsiString();
  const bool down = !indexFields.empty() && indexFields[0] == '-';
  qrv::TDataField* field = book->FindField(down ? indexFields.substr(1) : indexFields);
  std::vector<std::pair<AnsiString, Integer>> rows;
  {
    TBookUse use(book);
    if (!use.Open()) return AnsiString();
    rows.reserve(static_cast<size_t>(book->RecordCount()));
    for (Integer i = 0; i < book->RecordCount(); ++i) {
      void* rec = book->GetRecord(i);
      rows.emplace_back(field ? field->GetDisplayText(rec, context) : AnsiString(), book->KeyOf(rec));
    }
  }
  if (field)
    std::stable_sort(rows.begin(), rows.end(), [down](const auto& a, const auto& b) {
      const Integer c = plat::AnsiCompareText(a.first, b.first);
      return down ? c > 0 : c < 0;
    });
  AnsiString keys;
  for (const auto& row : rows) qrv::ConjunctStrings(keys, qrv::IntToAnsiStr(row.second), ",");
  return keys;
}

// ---- object names for other modules

AnsiString TpmBooks::ObjectName(qrv::TObjectValueInfo& info) {
  TBookRef book;
  if (info.ObjID <= 0 || info.ObjID > std::numeric_limits<Integer>::max() || !GetBookByID(info.ObjType, book))
    return AnsiString();
  TBookUse use(book.get());
  void* rec = use.Open() ? book->FindByKey(static_cast<Integer>(info.ObjID)) : nullptr;
  if (!rec) return AnsiString();
  return info.Flags == qrv::onfCode ? qrv::IntToAnsiStr(book->IntAt(rec, fpCode)) : book->TextAt(rec, fpName);
}

bool TpmBooks::ObjectValues(qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values) {
  TBookRef book;
  if (!GetBookByID(info.ObjType, book)) return false;
  if (!values) return true;
  {
    TBookUse use(book.get());
    if (use.Open())
      for (Integer i = 0; i < book->RecordCount(); ++i) {
        void* rec = book->GetRecord(i);
        values->AddObjRef(book->TextAt(rec, fpName), book->KeyOf(rec));
      }
  }
  values->Sort();
  return true;
}

// A text a user typed for a book value: a single match of the book's names
// (name books excepted) is taken; several stay in the values for the client
// to choose from; none finds or adds the text as a name.
plat::NativeInt TpmBooks::ObjectByName(Integer objType, const AnsiString& text, qrv::IXMLNodes* values) {
  TComPtr<qrv::IHandBook> book;
  GetHandBook(GetBookName(objType), book);
  plat::NativeInt result = -1;
  bool listed = false;
  TComPtr<qrv::IAnsiStrings> list;
  if (!IsNameBook(book->HandBookID()) && values && values->Get_Tag() == 0 && values->GetParamList(list) && list) {
    book->MatchList(list.Get(), text, plat::WordFalse);
    listed = list->Get_Count() > 0;
    if (list->Get_Count() == 1) {
      result = list->Get_ObjRef(0);
      list->Clear();
    }
  }
  if (result == -1 && !listed) {
    result = book->SetCodeName(text, nullptr);
    if (result == 0) result = -1;
  }
  return result;
}

}  // namespace books
