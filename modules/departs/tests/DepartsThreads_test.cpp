// The subdivisions service under many sessions at once: one name created
// below one parent by several sessions makes one subdivision, and lists
// and lookups stay sound while another session moves codes about.
#include "DepartsFixture.h"

#include "SrvUtils.h"

#include <atomic>
#include <thread>

namespace {

using namespace departstest;

class DepartsThreadsTest : public DepartsFixture {};

// Eight threads ask for the same name below subdivision 2. Finding the name and adding it must act
// as one step, or two threads could both miss it and both insert.
TEST_F(DepartsThreadsTest, SessionsCreatingOneNameBelowOneParentGetOneSubdivision) {
  Load({{.ID = 1, .Code = Code(1), .Name = "Главная"}, {.ID = 2, .Code = Code(1, 1), .Name = "Бухгалтерия"}});
  const Integer name = StoredName("Касса");
  std::vector<Integer> made(8, 0);
  std::vector<std::thread> threads;
  // The vector has its full size before the first thread starts and each thread writes only its
  // own element, so no lock is needed. The index is captured by value because the loop goes on
  // changing it.
  for (size_t i = 0; i < made.size(); ++i)
    threads.emplace_back([&, i] { made[i] = Departs->CreateDepartment("Касса", 2); });
  for (std::thread& thread : threads) thread.join();
  for (const Integer id : made) EXPECT_EQ(id, made[0]);
  // Eight failures would return eight equal zeros and pass the loop above.
  EXPECT_NE(made[0], 0);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Departaments where Name = " + std::to_string(name)), "1");
}

TEST_F(DepartsThreadsTest, ListsStaySoundWhileCodesMove) {
  std::vector<TRow> rows = {{.ID = 1, .Code = Code(1), .Name = "Главная"}};
  // Twenty pairs, 10 and 11 up to 200 and 201, give the 40 descendants of subdivision 1 that the
  // readers count.
  for (Integer n = 1; n <= 20; ++n) {
    rows.push_back({.ID = 10 * n, .Code = Code(1, n), .Name = "Отдел"});
    rows.push_back({.ID = 10 * n + 1, .Code = Code(1, n, 1), .Name = "Группа"});
  }
  Load(rows);
  std::atomic<bool> done{false};
  std::atomic<Integer> faults{0};
  // The mover swings subdivision 10 between two free codes.
  std::thread mover([&] {
    // Both codes lie outside the loaded 1.01 to 1.20, so no move is refused as taken. The last
    // round, i = 39, is odd and leaves subdivision 10 at 1.50.
    for (Integer i = 0; i < 40; ++i) Departs->SetDepartmentParam(10, "Code", i % 2 ? Code(1, 50) : Code(1, 60), 0);
    done = true;
  });
  std::vector<std::thread> readers;
  for (Integer r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      TComPtr<qrv::IList> list(plat::Construct<qrv::TListAdapter>());
      while (!done) {
        Departs->GetDepartmentList(Admin.Get(), 1, list.Get(), qrv::dlfDescendants);
        if (list->Get_Count() != 40) ++faults;
        if (Departs->FindDepartment(Code(1, 5, 1), nullptr) != 51) ++faults;
        // The path is not compared, since it depends on whether subdivision 10 has already left
        // 1.01.
        Departs->GetDepartmentText(11, qrv::dtfPath, 0);
      }
    });
  mover.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(Departs->FindDepartment(Code(1, 50), nullptr), 10);
  EXPECT_EQ(Departs->GetDepartmentProperty(11, qrv::dpkParent), 1) << "its old parent's code moved away";
}

}  // namespace
