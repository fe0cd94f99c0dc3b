// The appointment column of the person list, answered by the staff module:
// its values in the list and in a person's dialog, and lists computing it
// while the staff module, holding its own lists, asks for person names and
// writers wait on both.
#include "PersonsFixture.h"

#include "ParamExchanger.h"
#include "Tables.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace personstest;

class PersonsStaffTest : public PersonsFixture {
 protected:
  void SetUp() override {
    PersonsFixture::SetUp();
    qrv::fakes::TParam post;
    post.ID = 50;
    post.FieldName = "MainPost";
    post.FieldType = 0;
    post.ShortName = persons::MainPostName;
    Settings->Sets[1].push_back(post);
  }
  // A refresh of the session's list of subdivision 1; the list image.
  qrv::TBookImage* Refresh(qrv::IClientSession* session) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", "Refresh");
    EXPECT_TRUE(BookRequest(OpenPersons(), session, "ObjType=2040,SectionID=1,GroupID=1", tree));
    qrv::TBookImage* image = nullptr;
    Persons->BookManager()->CheckImage(dynamic_cast<qrv::TBookContext*>(Persons->GetContext(session)),
                                       persons::otPerson, 1, image);
    return image;
  }
  // The appointment column of the listed persons, calculated as the grid
  // calculates records: under the read lock of the table. -1 for null.
  std::map<Integer, Integer> Posts(qrv::TBookImage* image) {
    std::map<Integer, Integer> posts;
    qrv::TDataManager* dm = Persons->Persons();
    qrv::TDataField* column = dm->FindField("MainPost");
    qrv::TDataReadHold read(dm);
    for (Integer i = 0; image && i < image->Records()->Count(); ++i) {
      void* rec = nullptr;
      if (!image->CheckSourceBuffer(image->Records()->Records(i), rec)) continue;
      dm->ResetCalcRecord(rec, image->Context());
      if (!dm->CheckCalcRecord(image->Context(), rec, true)) continue;
      posts[dm->FindField("ID")->GetAsInteger(rec)] = column->IsNull(rec) ? -1 : column->GetAsInteger(rec);
    }
    return posts;
  }
};

TEST_F(PersonsStaffTest, TheAppointmentColumnAsksTheStaffModule) {
  const Integer first = AddPerson("Петров Иван", 1);
  const Integer second = AddPerson("Сидоров Пётр", 1);
  AddPerson("Чужой Иван", 2);
  ASSERT_TRUE(OpenPersons()->Persons()->FindField("MainPost"));
  Admin->SetUsedDate(45000);
  EXPECT_EQ(Posts(Refresh(Admin.Get())), (std::map<Integer, Integer>{{first, first * 10 + 1}, {second, second * 10 + 1}}))
      << "the posts on the working date";

  TComPtr<qrv::IParamExchanger> exchanger;
  ASSERT_TRUE(Persons->GetParamExchanger(exchanger));
  qrv::TXMLNodes dialog("Dialog");
  dialog.SetIntVal("GroupID", second);
  qrv::TXMLNodes* item = dialog.CreateNode("Items")->CreateNode("Item");
  item->SetValue("ShortName", persons::MainPostName);
  Admin->SetUsedDate(0);
  exchanger->GetPropNodeValues(Admin.Get(), qrv::NodeInterface(item).Get());
  EXPECT_EQ(item->GetIntVal("ObjRef"), second * 10) << "the dialog's date";

  Project->Interfaces.erase(qrv::IStaff::IID);
  Project->OnClassOf = nullptr;
  const Integer third = AddPerson("Новиков Олег", 1);
  EXPECT_EQ(Posts(Refresh(Admin.Get()))[third], -1) << "without the staff module the column stays empty";
}

// The staff module holds its lists while it asks for names; a writer waits
// on its lists and another on Persons. Were the staff module asked under
// the lock of Persons, these threads would wait for each other for ever:
// a run that does not end in time is stopped as a deadlock.
TEST_F(PersonsStaffTest, ListsComputingPostsDoNotDeadlockWithTheStaffModule) {
  std::vector<Integer> ids;
  for (Integer i = 0; i < 20; ++i) ids.push_back(AddPerson(("Сотрудник" + std::to_string(i) + " Иван").c_str(), 1));
  persons::TpmPersons* module = OpenPersons();
  std::vector<TComPtr<TSession>> clerks;
  for (const char* name : {"first", "second"}) clerks.push_back(NewSession(name));

  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> guard(doneLock);
    if (!doneSignal.wait_for(guard, std::chrono::seconds(120), [&] { return done; })) {
      std::fprintf(stderr, "persons and staff lists deadlocked\n");
      std::abort();
    }
  });
  std::atomic<bool> stop{false};
  std::atomic<Integer> wrong{0};
  std::vector<std::thread> helpers;
  helpers.emplace_back([&] {  // the staff module reading names while it holds its lists
    for (size_t i = 0; !stop; ++i) {
      Staff->Lists.BeginRead();
      if (module->GetPersonName(ids[i % ids.size()], 0, 0).empty()) ++wrong;
      Staff->Lists.EndRead();
    }
  });
  helpers.emplace_back([&] {  // a writer of the staff lists
    while (!stop) {
      if (Staff->Lists.BeginWrite()) std::this_thread::yield();
      Staff->Lists.EndWrite();
    }
  });
  helpers.emplace_back([&] {  // a writer of Persons
    qrv::TDataManager* dm = module->Persons();
    while (!stop) {
      qrv::TDataReadHold read(dm);
      qrv::TDataWriteHold write(dm);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> lists;
  for (TComPtr<TSession>& clerk : clerks)
    lists.emplace_back([&, session = clerk.Get()] {
      for (Integer round = 0; round < 15; ++round)
        if (Posts(Refresh(session)).size() != ids.size()) ++wrong;
    });
  for (std::thread& list : lists) list.join();
  stop = true;
  for (std::thread& helper : helpers) helper.join();
  {
    std::lock_guard<std::mutex> guard(doneLock);
    done = true;
  }
  doneSignal.notify_one();
  watchdog.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
