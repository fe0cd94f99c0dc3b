// The hierarchical books module ("hierarchy", module 25): any number of
// configured trees of coded, named, dated records in the one table
// Hierarchy. A book is a node under "Конфигурация\Справочники\Иерархические"
// whose "Номер" (1..199) gives its object type 6500 + number; it is built
// on first use, shared by all sessions, and may carry parameter fields
// whose values live in a table of its own ("Book" + object type).
//
// The module shows a book as a tree in the web grid (uHierImage,
// sHierCommands.cpp), names, lists and finds its records for other modules,
// and gives scripts the global "Иерархия" and one type per book
// (sHierScript.cpp).
//
// Locks:
//  1. FLock guards the 199 book slots; building a book (its statements,
//     the structure check of its parameter table, its loading) happens under
//     it, so two sessions never build one book twice. No other module is
//     called under a book's own lock.
//  2. Each book's own lock guards its records (uHierBook.h).
//  3. A dropped book lives on while an image or a caller still holds it;
//     its last holder, on any thread, frees it. A book joins the module's
//     components, is built and leaves them only under FOwnerLock, which the
//     books share so that it outlives the module; nothing that may free a
//     book runs under it.
#pragma once
#include "ProjectModule.h"
#include "uHierBook.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace qrv {
class TBookContext;
class TBookImage;
class TBookManager;
class TColumnWrapper;
class TPrjQueryManager;
class TXMLNodes;
class TRegistryHelper;
}  // namespace qrv

namespace books {

class THierImage;

constexpr Integer HierarchyModuleID = 25;
extern const char* const HierBooksPath;

class TpmHierarchy : public qrv::TElementImpl<TpmHierarchy, qrv::TProjectModule> {
 public:
  explicit TpmHierarchy(plat::TComponent* owner = nullptr);
  ~TpmHierarchy() override;
  void BeforeDestruction() override;

  static AnsiString StrGUID() { return "{793EEA43-64C4-411F-BE1F-5C10AACB0EA0}"; }
  static AnsiString WebIdent() { return "hierarchy"; }
  Integer Version() override { return 268770220; }

  // The book of objType, built on first use; false outside 6501..6699.
  bool CheckHierBook(Integer objType, THierBookRef& book);
  // The first registry node whose "Номер" + 6500 is objType; its name.
  bool FindBookNode(Integer objType, AnsiString& nodeName);
  // Each node under HierBooksPath in registry order, until visit answers
  // false.
  void ForEachBookNode(const std::function<bool(const AnsiString& name, qrv::TRegistryHelper& node)>& visit);
  // The object type of a record of any book; 0 when unknown.
  Integer GetRecordObjType(plat::NativeInt id);
  // Drops every book (objType 0) or one; true when objType names a book slot.
  bool ReleaseBooks(Integer objType = 0);

  qrv::TClientContextClass GetContextClass() override;
  qrv::TBookContext* GetBookContext(qrv::IClientSession* session);
  qrv::TPrjQueryManager* qmMain() const { return FqmMain; }

 private:
  static constexpr Integer SlotCount = otHierLast - otHierFirst + 1;

  // ---- building (mHierarchy.cpp)
  void CheckHierarchyTable();
  THierBookRef NewBook();
  THierBookRef BuildBook(Integer objType);
  void AddBaseFields(THierBook* book);
  void SetUpParamTable(THierBook* book);
  // The type of a record or a book, resolving 6500 through the database.
  Integer ResolveType(Integer objType, plat::NativeInt id);

  // ---- object events (mHierarchy.cpp)
  void AssignObjectEvents();
  bool ObjectText(qrv::TObjectValueInfo& info, AnsiString& text);
  bool ObjectValues(qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values);
  plat::NativeInt ObjectByText(Integer objType, const AnsiString& text, qrv::IXMLNodes* values);
  bool DialogParams(qrv::IClientSession* session, Integer objType, qrv::IXMLRequest* request);

  // ---- web commands and the grid (sHierCommands.cpp)
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The session's image of the request's book, bound to the current book.
  THierImage* SessionImage(qrv::IClientSession* session, Integer objType, Integer sectionID);
  void GetTableLayout(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void ChangeGroup(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetTools(qrv::IXMLRequest* request);
  void CheckRights(qrv::IClientSession* session, Integer objType, Integer needed);
  void CheckGridChange(qrv::TBookImage* image, qrv::TXMLNodes* tree);

  // ---- script names (sHierScript.cpp)
  void AssignScriptEvents();
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void ScriptResult(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);
  void ScriptAssignment(qrv::IProcessor* p, Integer index, Integer objType);
  void BookSearch(qrv::IProcessor* p, Integer index, Integer objType, Integer paramCount);

  qrv::TPrjQueryManager* FqmMain = nullptr;
  qrv::TBookManager* FbmMain = nullptr;
  qrv::TColumnWrapper* FcgDefault = nullptr;
  std::mutex FLock;
  std::array<THierBookRef, SlotCount> FBooks;
  std::shared_ptr<std::mutex> FOwnerLock = std::make_shared<std::mutex>();
};

}  // namespace books
