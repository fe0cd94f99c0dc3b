// The reference books module ("books", module 17): flat books of coded
// names that the business modules read and extend through IBookManager and
// IHandBook. Eleven books are the module's own, numbered 5000..5013: the
// three books of personal names (each name with its forms in four cases),
// the kinds of documents, the texts of accounting entries and six parts of
// an address. Any number of further books share the table Books, told
// apart by their number. The module also declines personal names (uDeclension), answers the
// web grid and the object-name requests of other modules (sBookCommands)
// and carries book records over when another database is merged in
// (iBooksMerge), and gives scripts its functions and one type per book
// (sBookScript.cpp).
//
// Data managers and ownership:
//  - the form books are TBookTable components of the module, opened on
//    first use (the module opens nothing when it starts);
//  - a generic book (TBookDataMan) is made on first use and belongs to the
//    list of books and to the handbook objects over it: when the module lets
//    its books go (action 2) it releases them, and a handbook object that
//    still holds one gets 0 or empty texts instead of freed memory.
//
// Locks:
//  1. FListLock guards the list of books. It is never held together with a
//     book's lock, and never while a book is opened.
//  2. Each book's own lock guards its records (mBookData.h). Two books are
//     locked together only by the data layer's grid, which reads the
//     abbreviation book of an address book's column under the address
//     book's read lock.
//  3. Other modules (registry, data server, object links, personnel, user
//     rights) are called with no book locked.
#pragma once
#include "ParamServicesX.h"
#include "ProjectModule.h"
#include "mBookData.h"
#include "uDeclension.h"

#include <array>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace qrv {
class TBookContext;
class TBookImage;
class TBookManager;
class TColumnWrapper;
class TPrjQueryManager;
class TRecordManager;
class TXMLNodes;
}  // namespace qrv

namespace books {

class THandBook;

using plat::TComPtr;
using plat::WordBool;

// Numbers (object types) of the books of the form.
constexpr Integer otStreets = 5000;
constexpr Integer otCities = 5001;
constexpr Integer otFirstNames = 5003;
constexpr Integer otSurnames = 5004;
constexpr Integer otCountries = 5005;
constexpr Integer otRegions = 5006;
constexpr Integer otDistricts = 5007;
constexpr Integer otPatronymics = 5008;
constexpr Integer otCommunity = 5010;
constexpr Integer otDocumentTypes = 5011;
constexpr Integer otTransactionDesc = 5013;
// The numbers a book of the form may have.
constexpr Integer FormBookFirst = 5000;
constexpr Integer FormBookLast = 5499;
// The generic book every unknown name resolves to.
constexpr Integer otGenericBook = 2210;
extern const char* const GenericBookName;
// The book whose keys the address books keep in their column InfoType.
extern const char* const AbbreviationsBookName;
// The registry node that binds book names to numbers.
extern const char* const BookBindingsPath;

// The books of surnames, first names and patronymics.
bool IsNameBook(Integer bookID);
// The code column's text of the name books and the generic books: at least
// four digits («0007»), a null code as it is.
void SetBookCodeText(qrv::TDataField* code);

class TpmBooks : public qrv::TElementImpl<TpmBooks, qrv::TProjectModule, qrv::IBookManager> {
 public:
  explicit TpmBooks(plat::TComponent* owner = nullptr);
  ~TpmBooks() override;

  static AnsiString StrGUID() { return "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}"; }
  static AnsiString WebIdent() { return "books"; }
  Integer Version() override { return 268770220; }

  // ---- IBookManager
  WordBool GetHandBook(const AnsiString& name, TComPtr<qrv::IHandBook>& book) override;
  AnsiString GetBookName(Integer bookID) override;
  Integer GetBookID(const AnsiString& name) override;

  // The book of that name, made on first use; never empty: an unknown name
  // is logged and gives the generic book.
  TBookRef GetBookByName(const AnsiString& name);
  // The opened book of that number; false when the number is no book.
  bool GetBookByID(Integer bookID, TBookRef& book);
  // The form book of that number, nil for any other.
  TBookTable* FormBook(Integer bookID) const;
  // Asks the session's client to pick (or edit) a record of the book; true
  // with id set to the chosen key, false with id 0 when the user cancels.
  WordBool EditHandbook(Integer bookID, WordBool getSelected, Integer& id, qrv::IClientSession* session);
  qrv::TBookContext* GetBookContext(qrv::IClientSession* session);
  // The declension of a full name into a case: stored forms of the name
  // books first, computed ones where none is stored, each part capitalised.
  AnsiString DeclineFullName(const AnsiString& fullName, TNameCase nameCase, const AnsiString& gender);

  qrv::TClientContextClass GetContextClass() override;
  qrv::TMergingHelperClass GetMergingClass() override;
  qrv::TPrjQueryManager* qmMain() const { return FqmMain; }

 private:
  struct TBookEntry {
    Integer ID = 0;
    AnsiString Name;
    TBookRef Data;
  };
  using TBookEntries = std::map<AnsiString, TBookEntry>;  // by NameKey of the name

  // ---- the form's books (mBookForm.cpp)
  void CreateFormBooks();
  // Before a form book opens: its configured name sizes, its table.
  void PrepareFormBook(TBookTable* book);
  void BeforeFormBookOpen(TBookTable* book);

  // ---- the list of books (mBooks.cpp)
  void CheckAction(Integer action);
  void LoadBookList();
  void ReleaseBooks();
  void CheckBooksTable(qrv::TQueryManager* query);
  // Under FListLock (written): a generic book over the table Books.
  TBookRef BuildGenericBook(Integer bookID, const AnsiString& name, qrv::IDataServer* server);
  qrv::TQueryManager* GenericQueryManager(const AnsiString& bookName, qrv::IDataServer* server);
  TBookEntry* FindEntry(const AnsiString& name);
  TBookEntry* FindEntry(Integer bookID);
  void AddEntry(Integer bookID, const AnsiString& name);

  // ---- script names and calls (sBookScript.cpp)
  void AssignScriptEvents();
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void MapBookTypes(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent);
  void ScriptFunction(qrv::IProcessor* p, Integer index, Integer paramCount);
  // The handbook object of the book a script names; one of a listed book is
  // kept for the text it was named by while the list stands.
  TComPtr<THandBook> ScriptBook(const AnsiString& name);
  void ScriptBookCall(qrv::IProcessor* p, Integer index, THandBook* book);
  void ScriptMember(qrv::IProcessor* p, Integer index, Integer objType);
  void ScriptMemberAssignment(qrv::IProcessor* p, Integer index, Integer objType);
  void ScriptCodeAssignment(qrv::IProcessor* p);
  void SetupDeclinations(qrv::IClientSession* session);

  // ---- commands and object events (sBookCommands.cpp)
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetDialogParams(qrv::IXMLRequest* request);
  void GetTableLayout(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void PackBookColumns(qrv::IClientSession* session, Integer bookID, qrv::TXMLNodes* columns);
  AnsiString ObjectName(qrv::TObjectValueInfo& info);
  bool ObjectValues(qrv::TObjectValueInfo& info, qrv::IAnsiStrings* values);
  plat::NativeInt ObjectByName(Integer objType, const AnsiString& text, qrv::IXMLNodes* values);
  void AssignImageManager(qrv::TBookImage* image, Integer objType);
  // A grid command that changes a book, checked before the book is locked:
  // the session's rights, the name column, the references of a record.
  void CheckGridChange(qrv::TClientContext* context, TBookTable* book, qrv::TXMLNodes* tree, Integer key);
  void CheckDelete(qrv::IClientSession* session, Integer bookID, Integer key);
  AnsiString ParentKeys(qrv::TClientContext* context, Integer objType, const AnsiString& indexFields);

  qrv::TPrjQueryManager* FqmMain = nullptr;
  qrv::TBookManager* FbmMain = nullptr;
  qrv::TColumnWrapper* FcgDefault = nullptr;
  qrv::TRecordManager* FrmMain = nullptr;
  std::vector<TBookTable*> FFormBooks;  // components, in the form's order

  // Sizes of the name columns (name and the four cases) read for the name
  // books before they open, applied when they do; 0 keeps a size.
  using TNameSizes = std::array<Integer, 5>;
  std::mutex FSizesLock;
  std::map<TBookTable*, TNameSizes> FNameSizes;

  mutable std::shared_mutex FListLock;
  TBookEntries FBooks;
  std::map<Integer, TBookEntry*> FBookIDs;  // filled once the list is keyed
  bool FKeyed = false;
  // Generic books let go by action 2: session images and callers that were
  // handed the data manager itself may still name them, so they stay
  // (closed) while the module lives.
  std::vector<TBookRef> FReleased;
  // Handbook objects of listed books by the exact text scripts named them
  // with, so that a script's call finds its book without folding the name
  // or making an object. Guarded by FListLock and emptied with the list.
  std::unordered_map<AnsiString, TComPtr<THandBook>> FScriptBooks;
};

}  // namespace books
