#include "mBooks.h"

#include "iBooksMerge.h"
#include "uHandBook.h"

#include "BookImages.h"
#include "CfgRegistry.h"
#include "FieldKinds.h"
#include "ParamObjects.h"
#include "PrjQueryMan.h"
#include "DataManScript.h"
#include "PrjUtils.h"
#include "StrUtils.h"

namespace books {

const char* const GenericBookName = "Справочник";
const char* const AbbreviationsBookName = "Сокращения адреса";
const char* const BookBindingsPath = "Конфигурация\\Справочники\\Привязки";

namespace {

// The log line of a name that is no book: its identifier, level and code.
constexpr const char* InvalidBookLog = "InvalidBook";
constexpr Integer InvalidBookLevel = 3;
constexpr Integer InvalidBookCode = -15;
// The shared table of the generic books.
constexpr const char* BooksTable = "Books";
constexpr Integer BooksNameSize = 255;
constexpr Integer GenericNameWidth = 100;
// Names of generic books whose names are numbers begin so.
constexpr const char* NumbersPrefix = "НОМЕР";

// The generic books' statements; "%d" stands for the book's number, the
// only value formatted into them.
constexpr const char* GenericPump = "select * from Books\r\nwhere ObjType = %d";
constexpr const char* GenericInsert =
    "insert into Books\r\n  (ID, ObjType, Code, Name)\r\n  values\r\n  (~ID, %d, ~Code, ~Name)";
constexpr const char* GenericModify = "update Books set\r\n  Code = ~Code,\r\n  Name = ~Name\r\nwhere\r\n  ID = ~ID";
constexpr const char* GenericDelete = "delete from Books where ID = ~ID";
constexpr const char* GenericRefresh = "select * from Books where ID = ~ID";

AnsiString WithNumber(const char* statement, Integer bookID) {
  return qrv::ReplaceAnsiText(statement, "%d", qrv::IntToAnsiStr(bookID));
}

// A field that shows another book's values keeps the project it found;
// dropping it lets the project, the module and the book go when the
// configuration does (they would hold one another).
void StopFieldBindings(TBookTable* book) {
  for (Integer i = 0; i < book->FieldCount(); ++i)
    if (auto* field = dynamic_cast<qrv::TIntValueField*>(book->GetField(i))) field->SetProject(nullptr);
}

}  // namespace

bool IsNameBook(Integer bookID) { return bookID == otSurnames || bookID == otFirstNames || bookID == otPatronymics; }

TpmBooks::TpmBooks(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(17);
  // Books open when they are first used, never when the module starts.
  SetOptions(qrv::TModuleOptions{});
  FqmMain = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetClientID(0);
  CreateFormBooks();
  OnCheckAction = [this](qrv::TProjectModule*, Integer action, Integer) { CheckAction(action); };
  OnFindDataMan = [this](qrv::TProjectModule*, qrv::TText& tableName) -> qrv::TDataManager* {
    return GetBookByName(tableName.AsAnsiString()).get();
  };
  AssignCommandEvents();
  AssignScriptEvents();
}

TpmBooks::~TpmBooks() = default;

qrv::TClientContextClass TpmBooks::GetContextClass() { return qrv::ClientContextClassOf<qrv::TBookContext>(); }

qrv::TMergingHelperClass TpmBooks::GetMergingClass() { return &qrv::NewMergingHelper<TBooksMerge>; }

qrv::TBookContext* TpmBooks::GetBookContext(qrv::IClientSession* session) {
  return static_cast<qrv::TBookContext*>(GetContext(session));
}

// ---- the module's life in a configuration

void TpmBooks::CheckAction(Integer action) {
  switch (action) {
    case qrv::maInitItf: LoadBookList(); break;
    case qrv::maDataOpened: CheckBooksTable(FqmMain); break;
    case qrv::maDoneItf: ReleaseBooks(); break;
    default: break;
  }
}

void TpmBooks::LoadBookList() {
  // The bindings are read before the list is locked.
  std::vector<std::pair<AnsiString, Integer>> bindings;
  TComPtr<qrv::IConfigRegistry> registry;
  const bool withRegistry = CheckInterface(registry) && registry;
  if (withRegistry) {
    qrv::TRegistryHelper helper(Project());
    if (helper.OpenPath(BookBindingsPath, qrv::IConfigRegistry::IID))
      for (Integer i = 0; i < helper.CountOfEntries(); ++i) {
        const AnsiString name = helper.NameOfEntry(i);
        bindings.emplace_back(name, helper.ReadInteger(name));
      }
  }
  std::unique_lock<std::shared_mutex> write(FListLock);
  if (!FKeyed && withRegistry) {
    // A lookup while the module was let go may have listed the generic book
    // already; it is keyed with the rest, and the bindings still count.
    FKeyed = true;
    for (auto& [key, entry] : FBooks) FBookIDs.emplace(entry.ID, &entry);
    for (const auto& [name, bookID] : bindings) AddEntry(bookID, name);
  }
  for (TBookTable* book : FFormBooks) {
    const auto bookID = static_cast<Integer>(book->Tag());
    if (bookID < FormBookFirst || bookID > FormBookLast) continue;
    TBookEntry* entry = FindEntry(bookID);
    if (!entry) {
      AddEntry(bookID, book->TableName());
      entry = FindEntry(bookID);
    }
    // The form's name may be bound to another number: the book has none.
    if (!entry) continue;
    book->Revive();
    // Form books live with the module; the handle owns nothing.
    entry->Data = TBookRef(book, [](TBookTable*) {});
  }
}

TpmBooks::TBookEntry* TpmBooks::FindEntry(const AnsiString& name) {
  auto it = FBooks.find(NameKey(name));
  return it == FBooks.end() ? nullptr : &it->second;
}

TpmBooks::TBookEntry* TpmBooks::FindEntry(Integer bookID) {
  if (FKeyed) {
    auto it = FBookIDs.find(bookID);
    return it == FBookIDs.end() ? nullptr : it->second;
  }
  for (auto& [key, entry] : FBooks)
    if (entry.ID == bookID) return &entry;
  return nullptr;
}

void TpmBooks::AddEntry(Integer bookID, const AnsiString& name) {
  auto [it, added] = FBooks.emplace(NameKey(name), TBookEntry{bookID, name, nullptr});
  // A name given twice keeps its first number; a number given twice is
  // found under its first name.
  if (added && FKeyed) FBookIDs.emplace(bookID, &it->second);
}

void TpmBooks::ReleaseBooks() {
  TBookEntries entries;
  std::unordered_map<AnsiString, TComPtr<THandBook>> scriptBooks;
  {
    std::unique_lock<std::shared_mutex> write(FListLock);
    entries.swap(FBooks);
    scriptBooks.swap(FScriptBooks);
    FBookIDs.clear();
    FKeyed = false;
  }
  scriptBooks.clear();
  // The books are closed with the list unlocked.
  for (auto& [key, entry] : entries) {
    TBookRef book = std::move(entry.Data);
    if (!book) continue;
    if (book->Owner() == this) {
      qrv::TDataWriteHold hold(book.get());
      book->Close();
      StopFieldBindings(book.get());
      continue;
    }
    book->Release();
    if (auto* query = dynamic_cast<qrv::TPrjQueryManager*>(book->QueryManager()))
      for (Integer i = query->ClientList()->Count() - 1; i >= 0; --i)
        if (query->ClientList()->Item(i)->DataManager() == book.get()) query->ClientList()->Delete(i);
    FReleased.push_back(std::move(book));
  }
}

// The table Books and its index, made or completed on a connection.
void TpmBooks::CheckBooksTable(qrv::TQueryManager* query) {
  const std::vector<qrv::TStructureField> columns{{"ID", plat::ftAutoInc, 0},
                                                  {"ObjType", plat::ftInteger, 0},
                                                  {"Code", plat::ftInteger, 0},
                                                  {"Name", plat::ftString, BooksNameSize}};
  qrv::TIndices indices(nullptr);
  indices.Add("ix_Books_ObjType", "ObjType");
  plat::TMemoryStream info;
  qrv::WriteStructure(&info, BooksTable, columns, &indices);
  info.SetPosition(0);
  query->CheckStructure(&info);
}

// ---- finding books

TBookRef TpmBooks::GetBookByName(const AnsiString& name) {
  AnsiString bookName = name;
  {
    std::shared_lock<std::shared_mutex> read(FListLock);
    auto it = FBooks.find(NameKey(name));
    if (it != FBooks.end() && it->second.Data) return it->second.Data;
    if (it == FBooks.end()) bookName = GenericBookName;
  }
  if (bookName != name) plat::WriteLogInfo(InvalidBookLog, name, InvalidBookLevel, InvalidBookCode);
  // The configuration is asked for its data server before the list is
  // locked: a module being started holds the configuration's module lock
  // and may itself be waiting for this list.
  TComPtr<qrv::IDataServer> server;
  if (!CheckInterface(server)) server.Reset();
  std::unique_lock<std::shared_mutex> write(FListLock);
  TBookEntry* entry = FindEntry(bookName);
  if (!entry) {
    AddEntry(otGenericBook, GenericBookName);
    entry = FindEntry(bookName);
  }
  if (!entry->Data) entry->Data = BuildGenericBook(entry->ID, entry->Name, server.Get());
  return entry->Data;
}

bool TpmBooks::GetBookByID(Integer bookID, TBookRef& book) {
  AnsiString name;
  {
    std::shared_lock<std::shared_mutex> read(FListLock);
    if (!FKeyed) return false;
    auto it = FBookIDs.find(bookID);
    if (it == FBookIDs.end()) return false;
    name = it->second->Name;
    book = it->second->Data;
  }
  if (!book) book = GetBookByName(name);
  return book->EnsureOpen();
}

TBookRef TpmBooks::BuildGenericBook(Integer bookID, const AnsiString& name, qrv::IDataServer* server) {
  TBookRef book(plat::Construct<TBookDataMan>(nullptr), [](TBookTable* b) { plat::Free(b); });
  book->SetTableName(name);
  book->SetTag(bookID);
  book->SetKeyFieldNames("ID");
  book->SetOptions(qrv::DmoBit(qrv::dmoUseVarCharFields));
  book->SetIsNumbers(NameKey(name).rfind(NumbersPrefix, 0) == 0);
  auto* key = plat::Construct<qrv::TAutoIncDataField>(nullptr);
  key->SetFieldName("ID");
  key->SetDisplayLabel("Ключ");
  key->SetHidden(true);
  key->SetDataFields(book->DataFields());
  auto* code = plat::Construct<qrv::TIntegerDataField>(nullptr);
  code->SetFieldName("Code");
  code->SetDisplayLabel("Код");
  code->SetDisplayWidth(10);
  code->SetAlignment(qrv::taCenter);
  SetBookCodeText(code);
  code->SetDataFields(book->DataFields());
  auto* title = plat::Construct<qrv::TStringDataField>(nullptr);
  title->SetFieldName("Name");
  title->SetFieldSize(BooksNameSize);
  title->SetDisplayLabel("Наименование");
  title->SetDisplayWidth(GenericNameWidth);
  title->SetDataFields(book->DataFields());
  qrv::TQueryManager* query = GenericQueryManager(name, server);
  book->SetQueryManager(query);
  if (auto* projectQuery = dynamic_cast<qrv::TPrjQueryManager*>(query)) {
    auto* item = static_cast<qrv::TClientListItem*>(projectQuery->ClientList()->Add());
    item->SetDataManager(book.get());
    item->SetClientID(bookID);
    item->SetRequiredFields(book->IndexFieldNames());
  }
  book->SetSQL(qrv::swPumpData, 0, WithNumber(GenericPump, bookID));
  book->SetSQL(qrv::swInsertData, 0, WithNumber(GenericInsert, bookID));
  book->SetSQL(qrv::swModifyData, 0, GenericModify);
  book->SetSQL(qrv::swDeleteData, 0, GenericDelete);
  book->SetSQL(qrv::swRefreshData, 0, GenericRefresh);
  book->OnCheckTableName = [](qrv::TDataManager*, qrv::TText& tableName) { tableName.Assign(BooksTable); };
  return book;
}

// The main connection's parameter "{module}.<book name>" may name another
// connection that keeps the book.
qrv::TQueryManager* TpmBooks::GenericQueryManager(const AnsiString& bookName, qrv::IDataServer* server) {
  if (!server) return FqmMain;
  const AnsiString connection = server->GetServerParam(FqmMain->ServerID(), StrGUID() + "." + bookName);
  if (connection.empty()) return FqmMain;
  const Integer serverID = server->IndexOfServer(connection);
  if (serverID == -1 || serverID == FqmMain->ServerID()) return FqmMain;
  for (qrv::TQueryManager* query : ComponentsOf<qrv::TQueryManager>())
    if (query->ServerID() == serverID) return query;
  auto* query = plat::Construct<qrv::TPrjQueryManager>(this);
  query->SetServerID(serverID);
  TComPtr<qrv::IQueryManager> other;
  server->GetQueryManager(other, serverID);
  query->SetQueryManager(other.Get());
  CheckBooksTable(query);
  return query;
}

// ---- IBookManager

WordBool TpmBooks::GetHandBook(const AnsiString& name, TComPtr<qrv::IHandBook>& book) {
  book = TComPtr<qrv::IHandBook>(plat::Construct<THandBook>(GetBookByName(name), this));
  return plat::WordTrue;
}

AnsiString TpmBooks::GetBookName(Integer bookID) {
  std::shared_lock<std::shared_mutex> read(FListLock);
  auto it = FKeyed ? FBookIDs.find(bookID) : FBookIDs.end();
  return it == FBookIDs.end() ? AnsiString(GenericBookName) : it->second->Name;
}

Integer TpmBooks::GetBookID(const AnsiString& name) {
  std::shared_lock<std::shared_mutex> read(FListLock);
  auto it = FBooks.find(NameKey(name));
  return it == FBooks.end() ? otGenericBook : it->second.ID;
}

// ---- declension of full names

AnsiString TpmBooks::DeclineFullName(const AnsiString& fullName, TNameCase nameCase, const AnsiString& gender) {
  static constexpr Integer PartBooks[NameKindCount] = {otSurnames, otFirstNames, otPatronymics};
  const auto parts = SplitFullName(fullName);
  AnsiString result;
  for (Integer kind = 0; kind < NameKindCount; ++kind) {
    const AnsiString& part = parts[static_cast<size_t>(kind)];
    if (part.empty()) continue;
    AnsiString form = part;
    if (kind != nkSurname || SurnameDeclined(part, gender)) {
      AnsiString stored;
      if (TBookTable* book = FormBook(PartBooks[kind])) {
        TBookUse use(book);
        void* rec = use.Open() ? book->FindByName(part) : nullptr;
        if (rec) stored = book->TextAt(rec, fpName + 1 + nameCase);
      }
      form = stored.empty() ? DeclineName(static_cast<TNameKind>(kind), part, nameCase) : stored;
    }
    qrv::ConjunctStrings(result, CapitalizeName(form), " ");
  }
  return result;
}

// ---- the selection dialog

WordBool TpmBooks::EditHandbook(Integer bookID, WordBool, Integer& id, qrv::IClientSession* session) {
  qrv::TParamObjectInfo info;
  info.Context = GetBookContext(session);
  info.DataType = bookID;
  info.ObjRef = id;
  info.ServerID = 0;
  info.Ident = StrGUID();
  if (qrv::EditParamObject(info, nullptr)) {
    id = static_cast<Integer>(info.ObjRef);
    return plat::WordTrue;
  }
  id = 0;
  return plat::WordFalse;
}

}  // namespace books
