// The reference books over PostgreSQL (DBGate_PG in the throwaway cluster):
// the tables made by the module, records added, changed and deleted, the
// one key generator of the generic books, and the records read back by a
// module started anew. The books are bound in a registry held in memory.
#include "CfgQueryManager.h"
#include "FakeClientSession.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "FakeRegistry.h"
#include "PGTestCluster.h"
#include "PrintAnsi.h"
#include "TempFolder.h"
#include "XMLRequest.h"
#include "mBooks.h"

#include <gtest/gtest.h>

namespace {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

// IsAdmin answers -1, the true of a WordBool, so the grid request and the rename below run as an
// administrator's.
class TAdminSession : public qrvtest::TFakeClientSession {
 public:
  plat::WordBool IsAdmin() override { return -1; }
};

// Manager reaches the module as server 0 of the fake data server, and the project hands out that
// server and the registry by interface ID. Start and Stop make and drop the module alone, so a
// test can restart it over the same tables and bindings.
class BooksPG : public testing::Test {
 protected:
  void SetUp() override {
    Manager.reset(dbgate::LoadQueryManager("PG"));
    // The parameters go in before SetConnected, which opens the connection with them.
    for (const auto& [name, value] : pgtest::Params("books-" + Folder.Path())) Manager->SetDBParams(name, value);
    Manager->SetConnected(plat::WordTrue);
    Server = TComPtr<qrvtest::TFakeDataServer>(plat::Construct<qrvtest::TFakeDataServer>());
    Server->Servers[0] = Manager.get();
    Registry = TComPtr<qrvtest::TFakeRegistry>(plat::Construct<qrvtest::TFakeRegistry>(qrv::IConfigRegistry::IID));
    // A binding is an integer kept as text under the book's name, and must stand in the registry
    // before Start.
    for (const auto& [name, bookID] : {std::pair{"Номера домов", 2300}, {"Виды работ", 2301}})
      Registry->Value("", books::BookBindingsPath, name) = {qrv::rdtInteger, std::to_string(bookID)};
    Project = TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    Project->Interfaces[qrv::IDataServer::IID] = TComPtr<plat::IInterface>(Server.Get());
    Project->Interfaces[qrv::IConfigRegistry::IID] = TComPtr<plat::IInterface>(Registry.Get());
    Session = TComPtr<TAdminSession>(plat::Construct<TAdminSession>());
    Session->Project = Project.Get();
  }
  void TearDown() override {
    // Stop frees the contexts too, but returns early when no module runs.
    Session->FreeContexts();
    Stop();
    Session.Reset();
    Project.Reset();
  }
  void Start() {
    Books = plat::Construct<books::TpmBooks>();
    // The list holds a counted reference to the module, while Books stays the pointer that Stop
    // frees.
    Project->Modules.push_back({qrv::ElementClassID(books::TpmBooks::StrGUID()),
                                TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(Books))});
    static_cast<qrv::IProjectModule*>(Books)->InitItf(Project.Get());
  }
  // The order matters: the contexts go while the module still lives, and the list lets go of its
  // reference before Free, or it would release a dead object. A second call finds Books null and
  // does nothing.
  void Stop() {
    if (!Books) return;
    Session->FreeContexts();
    static_cast<qrv::IProjectModule*>(Books)->DoneItf();
    Project->Modules.clear();
    plat::Free(Books);
    Books = nullptr;
  }
  // The reference returned must be gone before Stop frees the module.
  TComPtr<qrv::IHandBook> Book(const AnsiString& name) {
    TComPtr<qrv::IHandBook> book;
    Books->GetHandBook(name, book);
    return book;
  }
  // Reads the table past the module's own records. No row gives an empty text, just as an empty
  // field does.
  AnsiString Scalar(const AnsiString& sql) {
    dbgate::TQueryPtr query = Manager->OpenSelect(sql);
    return query->Eof() ? AnsiString() : query->Fields()->Fields(0)->AsString();
  }
  // Deletes a record through the grid, as a user does.
  void DeleteThroughGrid(Integer bookID, Integer key) {
    // The command travels as a raw stream in the request's data, while ObjType in the parameters
    // names the book. A failed ASSERT_TRUE leaves this helper, not the test that called it.
    qrv::TXMLNodes tree;
    tree.SetValue("Command", "DeleteRecord");
    tree.SetIntVal("RecordKey", key);
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    plat::TOwned<qrv::TXMLRequest> request(
        qrv::TXMLRequest::CreateWithParams("books", "HandleTable", "ObjType=" + std::to_string(bookID)));
    request->Data()->WriteBuffer(raw.Memory(), static_cast<Integer>(raw.Size()));
    ASSERT_TRUE(Books->HandleRequest(Session.Get(), request.get()));
  }

  // Members are destroyed from the last to the first, so Server, which was given the manager's
  // bare pointer, goes before Manager.
  qrvtest::TTempFolder Folder;
  dbgate::TCfgQueryManagerPtr Manager;
  TComPtr<qrvtest::TFakeDataServer> Server;
  TComPtr<qrvtest::TFakeRegistry> Registry;
  TComPtr<qrvtest::TFakeProjectManager> Project;
  TComPtr<TAdminSession> Session;
  books::TpmBooks* Books = nullptr;
};

TEST_F(BooksPG, TablesRecordsAndKeysOverPostgreSQL) {
  Start();
  // Both keys outlive the block, to be looked up again after the restart.
  Integer ivanov = 0, next = 0;
  {
    EXPECT_TRUE(Manager->ObjectExists("Books", dbgate::otTable));
    EXPECT_TRUE(Manager->ObjectExists("ix_Books_ObjType", dbgate::otIndex));
    TComPtr<qrv::IHandBook> surnames = Book("Фамилии");
    ivanov = surnames->SetCodeName("Иванов <7>", nullptr);
    const Integer petrov = surnames->SetCodeName("Петров Водкин", nullptr);
    // The number in angle brackets is the code, and the name is matched without regard to case:
    // the row of "Иванов" with code 7 keeps its key and becomes "иванов" with code 8.
    EXPECT_EQ(ivanov, surnames->SetCodeName("иванов <8>", Session.Get())) << "renamed and recoded";
    EXPECT_EQ("иванов/8", Scalar("select Name || '/' || Code from Surnames where ID = " + std::to_string(ivanov)));
    // The blank inside a surname is stored as a no-break space, byte A0.
    EXPECT_EQ("Петров\xA0Водкин", Scalar("select Name from Surnames where ID = " + std::to_string(petrov)));

    const Integer house = Book("Номера домов")->SetCodeName("12а", nullptr);
    const Integer work = Book("Виды работ")->SetCodeName("Покраска <3>", nullptr);
    next = Book("Номера домов")->SetCodeName("14", nullptr);
    // With house at key k, work gets k + 1 and next k + 2, though work belongs to another book.
    EXPECT_EQ(house + 1, work) << "the generic books draw from one generator";
    EXPECT_EQ(work + 1, next);
    EXPECT_EQ("2300,2301,2300", Scalar("select string_agg(ObjType::text, ',' order by ID) from Books"));

    // 5004 addresses the surnames: of two rows one is left, and of the three generic records two.
    DeleteThroughGrid(5004, petrov);
    DeleteThroughGrid(2301, work);
    EXPECT_EQ("1", Scalar("select count(*) from Surnames"));
    EXPECT_EQ("2", Scalar("select count(*) from Books"));
  }
  // The test's module is not counted: its handbooks go before it does.
  Stop();
  // The new module has no records in memory from the first, so the answers below come from the
  // tables.
  Start();
  EXPECT_EQ(ivanov, Book("ФАМИЛИИ")->IDFromName("Иванов"));
  EXPECT_EQ(8, Book("Фамилии")->CodeFromID(ivanov));
  EXPECT_EQ(next, Book("Номера домов")->IDFromName("14"));
  // The record with code 3 was deleted, and a lookup that finds nothing gives 0.
  EXPECT_EQ(0, Book("Виды работ")->IDFromCode(3));
  // The generator must go on above the keys already stored, whichever book they belong to.
  EXPECT_GT(Book("Виды работ")->SetCodeName("Побелка", nullptr), next);
}

}  // namespace
