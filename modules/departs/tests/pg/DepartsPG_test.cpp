// The subdivisions module, and the modules it binds, on PostgreSQL through
// DBGate_PG in the throwaway cluster: the table made and read, subdivisions
// inserted and changed, the name history, the users of subdivisions and the
// main subdivision's bounds bound as named parameters.
#include "DepartsFixture.h"
#include "StorePG.h"

namespace {

using namespace departstest;

// The cases use the helpers of DepartsFixture unchanged; TOnPostgres is what puts them on a
// PostgreSQL store.
class DepartsPGTest : public TOnPostgres<DepartsFixture> {};

TEST_F(DepartsPGTest, SubdivisionsAreStoredReadAndChanged) {
  const Integer july = 45474;
  // The codes nest, so 3 lies under 2 and 2 under 1. Only 2 has an image, which 3 would borrow
  // until it gets its own.
  Load({{.ID = 1, .Code = Code(1), .Name = "Главная"},
        {.ID = 2, .Code = Code(1, 1), .Name = "Бухгалтерия", .Image = 7},
        {.ID = 3, .Code = Code(1, 1, 1), .Name = "Расчётный отдел"}});
  // The name and title hold from this day on, so july is the first day they answer and july - 1
  // still gives the record's own name.
  AddHistory(3, july, "Отдел зарплаты", "Отдел заработной платы");
  TComPtr<TSession> clerk = NewSession("clerk");
  AddLink(3, UserID(clerk.Get()));
  Module->ReopenData();

  // Only subdivision 3 has a history row, so the path mixes its dated name with the plain names of
  // its ancestors.
  EXPECT_EQ(Departs->GetDepartmentText(3, qrv::dtfPath, july), "Главная\\Бухгалтерия\\Отдел зарплаты");
  EXPECT_EQ(Departs->GetDepartmentText(3, qrv::dtfFull, july), "Отдел заработной платы");
  EXPECT_EQ(Departs->GetDepartmentText(3, 0, july - 1), "Расчётный отдел");
  EXPECT_TRUE(Departs->IsUserOfDepartment(clerk.Get(), 3, 0));
  EXPECT_FALSE(Departs->IsUserOfDepartment(NewSession("other").Get(), 3, 0)) << "linked to the clerk only";

  // The apostrophes would end an SQL literal early if the name were pasted into the statement.
  const Integer made = Departs->CreateDepartment("Касса 'Центральная'", 2);
  ASSERT_NE(made, 0);
  Departs->SetDepartmentParam(3, "Image", 9, 0);
  // The new code still lies under Code(1, 1), so the parent expected below stays 2.
  Departs->SetDepartmentParam(made, "Code", Code(1, 1, 5), 0);
  // After the restart the answers have to come from what reached the database, not from the
  // module's memory.
  Restart();
  Open();
  EXPECT_EQ(Departs->GetDepartmentText(made, 0, 0), "Касса 'Центральная'");
  EXPECT_EQ(Departs->GetDepartmentInfo(made, nullptr), Code(1, 1, 5));
  EXPECT_EQ(Departs->GetDepartmentParam(3, "Image", 0), 9);
  EXPECT_EQ(Departs->GetDepartmentProperty(made, qrv::dpkParent), 2);
}

// The client's writing commands: the name and its history in one
// transaction, and a user linked to a subtree.
TEST_F(DepartsPGTest, NameHistoryAndUserLinksFromTheClient) {
  const Integer july = 45474;
  Load({{.ID = 1, .Code = Code(1), .Name = "Главная"},
        {.ID = 2, .Code = Code(1, 1), .Name = "Бухгалтерия"},
        {.ID = 3, .Code = Code(1, 1, 1), .Name = "Расчётный отдел"}});
  // This row is in force on july - 1. If the command below kept it, that day would answer the old
  // name instead of the new plain one.
  AddHistory(2, july - 10, "Бухгалтерия-старая");
  Module->ReopenData();
  qrv::TXMLNodes posted;
  // One name carries apostrophes and the other the SQL comment mark, so both must arrive as data.
  for (const auto& [date, name] : {std::pair{july, "Учёт 'главный'"}, std::pair{july + 5, "Учёт -- второй"}}) {
    qrv::TXMLNodes* row = posted.CreateNode("item");
    row->SetIntVal("UsedDate", date);
    row->SetValue("Name", name);
  }
  plat::TMemoryStream raw;
  posted.SaveRawStream(&raw);
  // The history travels as the raw body of the request, with its length given by the stream's size
  // rather than by a terminating zero.
  EXPECT_EQ(Reply(Admin.Get(), "SetDepNameHistory", TParams{{"ID", "2"}, {"Name", "Учёт"}, {"Title", "Отдел учёта"}},
                  AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()))),
            "");
  // With All set, the link covers 2 and its child 3, which makes the two DepUsers rows counted at
  // the end.
  EXPECT_EQ(Reply(Admin.Get(), "LinkUserToDep", TParams{{"User", "77"}, {"Checked", "1"}, {"All", "1"}, {"ID", "2"}}),
            "{\"Result\":\"1\"}");
  Restart();
  Open();
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, july - 1), "Учёт");
  // july + 5 is the first day of the second posted row, so that row already wins over the one
  // dated july.
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, july + 5), "Учёт -- второй");
  EXPECT_EQ(Departs->GetDepartmentText(2, qrv::dtfFull, 0), "Отдел учёта");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from DepNames"), "2") << "the old row replaced";
  EXPECT_EQ(Scalar(System.get(), "select count(*) from DepUsers where UserID = 77"), "2");
}

TEST_F(DepartsPGTest, TheMainSubdivisionsBoundsAreBound) {
  // Code 1010000 lies before the main subdivision's code and is not found, while 1025000 lies
  // within its range and is.
  Server->Params[0]["MAIN DEPARTMENT CODE"] = "1020000";
  Load({{.ID = 1, .Code = 1010000, .Name = "А"}, {.ID = 2, .Code = 1025000, .Name = "Б"}});
  EXPECT_EQ(Departs->FindDepartment(1010000, nullptr), 0);
  EXPECT_EQ(Departs->FindDepartment(1025000, nullptr), 2);
}

}  // namespace
