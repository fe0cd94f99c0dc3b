// The module's web commands ("hierarchy"): the grid of a book as a tree,
// expanding and collapsing rows, the layout of a book's grid, moving a
// record under another parent, the menu of books and the rebuilding of a
// book from the registry and the database.
//
// Changes through the grid need the session's rights on the book (bit 1
// to add, 2 to change, 4 to delete) when the configuration keeps rights; a
// record with children is never deleted, its children would be lost.
#include "mHierarchy.h"

#include "BookImages.h"
#include "CfgRegistry.h"
#include "ParamsX.h"
#include "PrjDataMan.h"
#include "PrjUtils.h"
#include "SrvUtils.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"
#include "uBookGrid.h"
#include "uHierImage.h"

namespace books {

namespace {

constexpr const char* HasChildrenMessage = "Запись содержит подчиненные записи, необходимо сначала удалить их";
constexpr const char* ToolsPath = "MenuBar\\Справочники\\Классификаторы";

// The level decides who receives a column: GetTableLayout sends level 0 to everyone and any other
// level to administrators only. Options and edit style are touched only when their flag is set;
// otherwise the column keeps what AddColumn gave it.
void AddHierColumn(qrv::TColumnWrapper* wrapper, const char* field, const char* caption, Integer width, Integer level,
               bool sortable, bool calendar) {
  qrv::TTableColumn* column = wrapper->Columns()->AddColumn();
  column->SetFieldName(field);
  column->SetCaption(caption);
  column->SetWidth(width);
  column->SetLevel(level);
  if (sortable) column->SetOptions(qrv::TTableColumnOptions{qrv::TTableColumnOption::tcoSortable});
  if (calendar) column->SetEditStyle(qrv::TParamEditStyles{qrv::TParamEditStyle::pesCalendar});
}

}  // namespace

// Must run before the first command: HandleCommand, SessionImage and GetTableLayout use FbmMain
// and FcgDefault without testing them for null.
void TpmHierarchy::AssignCommandEvents() {
  FbmMain = plat::Construct<qrv::TBookManager>(this);
  FbmMain->SetName("bmMain");
  // The handlers below reach the tree by casting an image to THierImage; with another image class
  // here the casts would give null and the handlers would skip their tree work.
  FbmMain->SetBookImageClass(&qrv::NewBookImage<THierImage>);
  FbmMain->OnAssignImageManager = [this](qrv::TBookImage* image, Integer objType) {
    THierBookRef book;
    auto* tree = dynamic_cast<THierImage*>(image);
    if (tree && CheckHierBook(objType, book)) tree->Rebind(book);
    // Set on every assigned image, also when no book was found for its type, so the rights check
    // does not depend on the tree being bound.
    image->OnCheckRequest = [this](qrv::TDataImage* sender, qrv::TXMLNodes* request, Integer flag) {
      if (flag == 1) CheckGridChange(static_cast<qrv::TBookImage*>(sender), request);
    };
  };
  FbmMain->OnNewImageRecord = [](qrv::TBookImage* image, void* buffer, qrv::TXMLNodes* request, qrv::IClientSession*) {
    if (auto* tree = dynamic_cast<THierImage*>(image)) tree->PrepareNewRecord(buffer, request);
  };
  // A book can be released and built anew while a session still shows its grid, so the book now
  // registered is compared with the one the tree holds, and the tree is rebound only if they
  // differ. SessionImage calls this handler with a null request, so it must not start using that
  // argument.
  FbmMain->OnCheckImageRequest = [this](qrv::TBookImage* image, qrv::IXMLRequest*) {
    THierBookRef book;
    auto* tree = dynamic_cast<THierImage*>(image);
    if (tree && CheckHierBook(static_cast<Integer>(image->ObjType()), book) && book != tree->BookRef())
      tree->Rebind(book);
  };
  FcgDefault = plat::Construct<qrv::TColumnWrapper>(this);
  FcgDefault->SetName("cgDefault");
  AddHierColumn(FcgDefault, "Code", "Код", 100, 0, true, false);
  AddHierColumn(FcgDefault, "Name", "Наименование", 300, 0, true, false);
  // The same field as the column above, under another caption and at level 1, so an administrator
  // receives Name twice.
  AddHierColumn(FcgDefault, "Name", "Заголовок", 140, 1, false, false);
  AddHierColumn(FcgDefault, "FromDate", "Начало", 80, 1, false, true);
  AddHierColumn(FcgDefault, "TillDate", "Конец", 80, 1, false, true);
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

// Returns false only for a token it does not know; a known command that finds no book or image
// still counts as handled.
bool TpmHierarchy::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString token = request->Get_Token();
  const Integer objType = request->Get_IntPrm("ObjType");
  if (SameText(token, "HandleTable")) {
    FbmMain->HandleImageRequest(GetBookContext(session), request);
  } else if (SameText(token, "RecordCollapsed")) {
    if (THierImage* image = SessionImage(session, objType, request->Get_IntPrm("SectionID")))
      image->SwitchRecordState(request->Get_IntPrm("RecordIndex"));
  } else if (SameText(token, "GetTableLayout")) {
    GetTableLayout(session, request);
  } else if (SameText(token, "ChangeGroup")) {
    ChangeGroup(session, request);
  } else if (SameText(token, "GetTools")) {
    GetTools(request);
  } else if (SameText(token, "ReopenClassifier")) {
    // The type is tested first, so ReleaseBooks is not called for a number outside the
    // hierarchical books and the answer is then false.
    ResultOf(request)->SetBoolVal("Result", IsHierBookType(objType) && ReleaseBooks(objType));
  } else {
    return false;
  }
  return true;
}

// Gives the session's tree image, or null when the manager has none or it is of another class. The
// rebinding comes before CheckActive, so that activation works on the current book and not on a
// replaced one.
THierImage* TpmHierarchy::SessionImage(qrv::IClientSession* session, Integer objType, Integer sectionID) {
  qrv::TBookImage* image = nullptr;
  if (!FbmMain->CheckImage(GetBookContext(session), objType, sectionID, image)) return nullptr;
  auto* tree = dynamic_cast<THierImage*>(image);
  if (!tree) return nullptr;
  FbmMain->OnCheckImageRequest(tree, nullptr);
  tree->CheckActive();
  return tree;
}

// Without a user configuration nothing is checked. A refusal has to leave as an exception: no
// result is returned, and ChangeGroup moves the record straight after this call.
void TpmHierarchy::CheckRights(qrv::IClientSession* session, Integer objType, Integer needed) {
  TComPtr<qrv::IUserConfig> rights;
  if (CheckInterface(rights) && rights) qrv::CheckGridRight(GetBookContext(session)->GetObjectRights(objType), needed);
}

// Runs before a grid change is applied. A request that needs no right passes at once; otherwise
// the right is checked first, and only a deletion goes on to the test for children.
void TpmHierarchy::CheckGridChange(qrv::TBookImage* image, qrv::TXMLNodes* tree) {
  const Integer needed = qrv::NeededGridRight(tree);
  auto* context = static_cast<qrv::TClientContext*>(image->Context());
  if (needed == 0 || !context) return;
  CheckRights(context->Session(), static_cast<Integer>(image->ObjType()), needed);
  auto* hier = dynamic_cast<THierImage*>(image);
  if (needed != qrv::grDelete || !hier || !hier->Book()) return;
  auto key = static_cast<Integer>(tree->GetIntVal("RecordKey"));
  // The client may name the row by position instead of key: with RecordKey 0 and RecordIndex 5 the
  // key is looked up for row 5.
  if (key == 0) key = image->GetKeyOfIndex(static_cast<Integer>(tree->GetIntVal("RecordIndex")));
  bool parent = false;
  {
    // The hold covers only the lookup and ends with this block, so the book is no longer held when
    // the exception is raised. A key that is not positive counts as having no children.
    qrv::TDataReadHold hold(hier->Book());
    parent = key > 0 && hier->Book()->HasChildren(key);
  }
  if (parent) throw qrv::EWorkFlowError(HasChildrenMessage);
}

void TpmHierarchy::GetTableLayout(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  qrv::TXMLNodes* result = ResultOf(request);
  result->SetIntVal("Rights", GetBookContext(session)->GetObjectRights(objType));
  TComPtr<qrv::IXMLNodes> items = qrv::NodeInterface(result->NodeByName("Columns", true));
  const bool admin = session && session->IsAdmin();
  for (Integer i = 0; i < FcgDefault->Columns()->Count(); ++i) {
    qrv::TTableColumn* column = FcgDefault->Columns()->GetColumn(i);
    // Of the five default columns an ordinary session gets two, Code and Name, and an
    // administrator all five.
    if (admin || column->Level() == 0) FcgDefault->PackColumn(column, items->CreateItem("item").Get());
  }
  THierBookRef book;
  if (CheckHierBook(objType, book)) {
    result->SetValue("Mask", book->Mask());
    TComPtr<qrv::IParamSettings> settings;
    // The columns of the book's parameter set go into the same node, after the default ones. A set
    // identifier of 0 means the book has none.
    if (book->ParamSetID() != 0 && CheckInterface(settings) && settings)
      settings->GetParamColumns(session, book->ParamSetID(), items.Get(), 1, 0);
  }
  items->Set_Value("JSONType", "ParamColumns");
  items->Set_IsGroup(-1);
}

// An unknown book ends the command silently. The right to change is checked before MoveRecord,
// which is given the record's ID and the ID of its new parent.
void TpmHierarchy::ChangeGroup(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  THierBookRef book;
  if (!CheckHierBook(objType, book)) return;
  CheckRights(session, objType, qrv::grChange);
  book->MoveRecord(request->Get_IntPrm("ID"), request->Get_IntPrm("GroupID"));
}

void TpmHierarchy::GetTools(qrv::IXMLRequest* request) {
  qrv::TXMLNodes* menu = nullptr;
  ForEachBookNode([&](const AnsiString&, qrv::TRegistryHelper& node) {
    const AnsiString title = node.ReadString("Наименование");
    const Integer number = node.ReadInteger("Номер");
    // Hidden books, books without a title and those without a positive number get no entry;
    // returning true lets the walk go on to the next book.
    if (node.ReadBoolean("Скрытый") || title.empty() || number <= 0) return true;
    // The menu node is made at the first book that qualifies, so an answer without such books
    // carries no empty menu.
    if (!menu) menu = ResultOf(request)->NodeByName(ToolsPath, true);
    qrv::TXMLNodes* entry = menu->NodeByName(title, true);
    entry->SetValue("Module", "ABLLib");
    entry->SetValue("Token", "SelectObject");
    // The object type is the base plus the book's number, the same sum MapScriptNames uses for its
    // script type: book 7 gives otHierRecord + 7.
    entry->SetValue("Params",
                    "CLSID=" + StrGUID() + ",ObjType=" + qrv::IntToAnsiStr(otHierRecord + number) + ",OnlyView=1");
    return true;
  });
}

}  // namespace books
