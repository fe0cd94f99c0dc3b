// The hierarchical books over PostgreSQL (DBGate_PG in the throwaway
// cluster): the table made by the module, records created, renamed, moved
// and deleted, the book of a record found by a bound query, and the rows
// read back by a module started anew. The books are nodes of a registry held
// in memory.
#include "CfgQueryManager.h"
#include "FakeClientSession.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "FakeRegistry.h"
#include "PGTestCluster.h"
#include "PrintAnsi.h"
#include "TempFolder.h"
#include "UText.h"
#include "mHierarchy.h"

#include <gtest/gtest.h>

namespace hierarchypg {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

// The module sees a real query manager through a fake data server and project. No session is
// needed, since the test calls the books directly and sends no requests.
class HierarchyPG : public testing::Test {
 protected:
  void SetUp() override {
    Manager.reset(dbgate::LoadQueryManager("PG"));
    for (const auto& [name, value] : pgtest::Params("hierarchy-" + Folder.Path())) Manager->SetDBParams(name, value);
    Manager->SetConnected(plat::WordTrue);
    Server = TComPtr<qrvtest::TFakeDataServer>(plat::Construct<qrvtest::TFakeDataServer>());
    Server->Servers[0] = Manager.get();
    Registry = TComPtr<qrvtest::TFakeRegistry>(plat::Construct<qrvtest::TFakeRegistry>(qrv::IConfigRegistry::IID));
    // The book is a registry node of its own; this one, numbered 3, is asked for below as type
    // 6503.
    Registry->Value("", AnsiString(books::HierBooksPath) + "\\Отделы", "Номер") = {qrv::rdtInteger, "3"};
    Project = TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    Project->Interfaces[qrv::IDataServer::IID] = TComPtr<plat::IInterface>(Server.Get());
    Project->Interfaces[qrv::IConfigRegistry::IID] = TComPtr<plat::IInterface>(Registry.Get());
  }
  void TearDown() override {
    // The module goes first, as it was initialized with the project.
    Stop();
    Project.Reset();
  }
  void Start() {
    Hier = plat::Construct<books::TpmHierarchy>();
    Project->Modules.push_back({qrv::ElementClassID(books::TpmHierarchy::StrGUID()),
                                TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(Hier))});
    static_cast<qrv::IProjectModule*>(Hier)->InitItf(Project.Get());
  }
  // DoneItf runs on a live module, and the project's list drops its reference before Free destroys
  // the object. The null check lets TearDown call this after a test has stopped the module itself.
  void Stop() {
    if (!Hier) return;
    static_cast<qrv::IProjectModule*>(Hier)->DoneItf();
    Project->Modules.clear();
    plat::Free(Hier);
    Hier = nullptr;
  }
  // A failed check is recorded but does not stop the test.
  books::THierBookRef Book() {
    books::THierBookRef book;
    EXPECT_TRUE(Hier->CheckHierBook(6503, book));
    return book;
  }
  // Goes to the table directly, so it shows what was written and not what the book holds in
  // memory. No row gives an empty text.
  AnsiString Scalar(const AnsiString& sql) {
    dbgate::TQueryPtr query = Manager->OpenSelect(sql);
    return query->Eof() ? AnsiString() : query->Fields()->Fields(0)->AsString();
  }

  // Destruction runs upwards from the last member, so the manager outlives the fake server that
  // points to it.
  qrvtest::TTempFolder Folder;
  dbgate::TCfgQueryManagerPtr Manager;
  TComPtr<qrvtest::TFakeDataServer> Server;
  TComPtr<qrvtest::TFakeRegistry> Registry;
  TComPtr<qrvtest::TFakeProjectManager> Project;
  books::TpmHierarchy* Hier = nullptr;
};

TEST_F(HierarchyPG, RecordsWrittenMovedAndReadBack) {
  Start();
  EXPECT_TRUE(Manager->ObjectExists("Hierarchy", dbgate::otTable));
  EXPECT_TRUE(Manager->ObjectExists("ix_Hierarchy_ObjType", dbgate::otIndex));
  Integer top = 0, child = 0, other = 0;
  {
    books::THierBookRef book = Book();
    // A parent of 0 puts the record at the top level. The apostrophe and the two hyphens would end
    // a literal or start a comment if the name were pasted into the SQL as it is.
    top = book->CreateChild(0, "01", "O'Brien -- отдел");
    child = book->CreateChild(top, "0101", "Сектор");
    other = book->CreateChild(0, "02", "Склад");
    book->MoveRecord(child, other);
    EXPECT_EQ(std::to_string(other), Scalar("select GroupID from Hierarchy where ID = " + std::to_string(child)));
    // The book is found from the record's key alone, and an unknown key gives 0.
    EXPECT_EQ(6503, Hier->GetRecordObjType(child));
    EXPECT_EQ(0, Hier->GetRecordObjType(999999));
    // The child now lies under other, so this move would close a ring. The parent checked after
    // the restart shows that the refusal left the child in place.
    EXPECT_ANY_THROW(book->MoveRecord(other, child)) << "under its own child";
    // The hold spans both the search and the deletion, and being declared after book it is
    // released before it.
    qrv::TDataWriteHold hold(book.get());
    // Since the child was moved away, top has no records under it and one row goes, leaving two of
    // three.
    book->DeleteRecord(book->FindRecord(top));
  }
  Stop();
  Start();
  // This reference ends with the test body, before TearDown stops the module.
  books::THierBookRef book = Book();
  EXPECT_EQ(2, book->RecordCount());
  EXPECT_EQ(other, book->GetGroupID(child));
  AnsiString text;
  // With 2 as its second argument the text is the code followed by the name in brackets.
  EXPECT_TRUE(book->GetBookName(child, 2, text));
  EXPECT_EQ("0101 (Сектор)", text);
  EXPECT_EQ("6503,6503", Scalar("select string_agg(ObjType::text, ',' order by ID) from Hierarchy"));
}

}  // namespace hierarchypg
