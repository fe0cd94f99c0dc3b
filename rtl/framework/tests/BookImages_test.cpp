/*
 * Checks how a book manager hands out images: one per context, object type and section, created on
 * first request and owned by the context. The fixture builds six staff records, a manager and a
 * context, and its Route sends requests to the manager's HandleImageRequest. Tests either call
 * CheckImage through the Image helper or send a command and look at the answer. The Rebuilds
 * counter shows how often the records of a group were collected again.
 */
#include "BookImages.h"

#include "GridFixture.h"

#include <thread>

namespace {

using namespace gridtest;
using plat::Integer;

class BookImagesTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    // Ids 1 to 3 go to department G3 and 4 to 6 to G5, so group 3 has keys 1,2,3 and group 5 has
    // 4,5,6.
    for (Integer id = 1; id <= 6; ++id) AddStaff(id, id <= 3 ? "G3" : "G5", ("N" + std::to_string(id)).c_str(), id);
    Dm = NewStaff();
    Context = std::make_unique<TBookContext>(nullptr, Session.Get());
    // Context.get() runs on each request, not when the lambda is made, so a replaced or reset
    // context is seen.
    Route = [this](IXMLRequest* request) { return Books->HandleImageRequest(Context.get(), request); };
  }
  // A failed check is recorded without ending the test, so the caller may go on with a null image.
  TBookImage* Image(Integer objType, Integer sectionID) {
    TBookImage* image = nullptr;
    EXPECT_TRUE(Books->CheckImage(Context.get(), objType, sectionID, image));
    return image;
  }
  // Records of the request's group: Dept "G" + GroupID.
  void ServeGroups() {
    // The list receives the record pointers that Dm returns, so Dm has to outlive the images
    // filled here. GroupID 3 becomes "G3" and selects the first three records.
    Books->OnResetDataImage = [this](TBookImage* image, plat::TList* buffers, IClientSession* session) {
      EXPECT_EQ(session, Session.Get());
      ++Rebuilds;
      const AnsiString dept = "G" + std::to_string(image->GroupID());
      for (Integer i = 0; i < Dm->RecordCount(); ++i)
        if (Dm->FindField("Dept")->GetAsString(Dm->GetRecord(i)) == dept) buffers->Add(Dm->GetRecord(i));
    };
  }

  // Members are destroyed in reverse order: the context with its images goes first, then the
  // manager, and last the data these images point to.
  plat::TOwned<TDataManager> Dm;
  plat::TOwned<TBookManager> Books{plat::Construct<TBookManager>()};
  std::unique_ptr<TBookContext> Context;
  Integer Rebuilds = 0;
};

TEST_F(BookImagesTest, OneImagePerObjectTypeAndSection) {
  Books->SetDefaultManager(Dm.get());
  TBookImage* first = Image(3, 1);
  EXPECT_EQ(Image(3, 1), first);
  TBookImage* other = Image(3, 2);
  EXPECT_NE(other, first);
  EXPECT_NE(Image(4, 1), first);
  // The three are (3,1), (3,2) and (4,1); the repeated request for (3,1) added nothing.
  EXPECT_EQ(Context->ImageCount(), 3);
  EXPECT_EQ(first->ObjType(), 3);
  EXPECT_EQ(other->SectionID(), 2);
  EXPECT_ANSI_EQ(first->KeyFieldName(), "ID");
  EXPECT_EQ(first->Context(), Context.get());
  EXPECT_FALSE(Books->CheckImage(nullptr, 3, 1, first));
}

TEST_F(BookImagesTest, DataManagerAndTitleOfNewImages) {
  TBookImage* bare = Image(1, 0);
  EXPECT_EQ(bare->DataMan(), nullptr);
  EXPECT_ANSI_EQ(bare->TitleFieldName(), "");

  Books->SetDefaultManager(Dm.get());
  EXPECT_ANSI_EQ(Image(2, 0)->TitleFieldName(), "Name") << "a manager with a Name field names the title";
  // The handler names a title for type 3 only and sets no manager, so the default one must still
  // be in place afterwards.
  Books->OnAssignImageManager = [](TBookImage* image, Integer objType) {
    if (objType == 3) image->SetTitleFieldName("Dept");
  };
  EXPECT_ANSI_EQ(Image(3, 0)->TitleFieldName(), "Dept");
  EXPECT_EQ(Image(3, 0)->DataMan(), Dm.get());
}

TEST_F(BookImagesTest, AFailingAssignmentAddsNoImageAndReleasesTheLocks) {
  Books->OnAssignImageManager = [](TBookImage*, Integer objType) {
    if (objType == 9) throw plat::EInvalidOperation("no manager");
  };
  TBookImage* image = nullptr;
  EXPECT_THROW(Books->CheckImage(Context.get(), 9, 0, image), plat::EInvalidOperation);
  EXPECT_EQ(Context->ImageCount(), 0);
  EXPECT_NE(Image(8, 0), nullptr) << "the table is not left locked";
}

TEST_F(BookImagesTest, AGroupChangeRebuildsTheRecordsOnce) {
  Books->SetDefaultManager(Dm.get());
  ServeGroups();
  auto ask = [&](const char* group) {
    return Ask(Command("GetKeys"), (AnsiString("ObjType=3,SectionID=1,GroupID=") + group).c_str());
  };
  EXPECT_ANSI_EQ(ask("3")->GetValue("Keys"), "1,2,3");
  EXPECT_EQ(Rebuilds, 1);
  EXPECT_ANSI_EQ(ask("5")->GetValue("Keys"), "4,5,6");
  EXPECT_EQ(Rebuilds, 2);
  EXPECT_ANSI_EQ(ask("5")->GetValue("Keys"), "4,5,6");
  EXPECT_EQ(Rebuilds, 2) << "the same group again keeps the records";
  // The image's tag holds the group of the last request.
  EXPECT_EQ(Image(3, 1)->Tag(), 5);
}

TEST_F(BookImagesTest, EventsReachTheModuleAndRequestsWithoutDataGetNoAnswer) {
  Books->SetDefaultManager(Dm.get());
  ServeGroups();
  Integer checked = 0, nodes = 0;
  Books->OnCheckImageRequest = [&](TBookImage* image, IXMLRequest* request) {
    // The image already carries the request's group when this event runs.
    EXPECT_EQ(image->GroupID(), 3);
    EXPECT_EQ(request->Get_IntPrm("ObjType"), 3);
    ++checked;
  };
  Books->OnCheckRecordNode = [&](TBookImage*, TXMLNodes* recNode, TXMLNodes*, void*, bool) {
    recNode->SetValue("Seen", "1");
    ++nodes;
  };
  auto answer = Ask(Command("GetRecords"), "ObjType=3,GroupID=3");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetIntVal("RecordCount"), 3);
  EXPECT_ANSI_EQ(Records(answer.get())->GetNode(0)->GetValue("Seen"), "1");
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(nodes, 3);

  // Sent straight to the manager to see its return value. Without a command the handler is not
  // called either, so checked stays at 1.
  std::unique_ptr<TXMLRequest, TFreeObject> empty(TXMLRequest::CreateWithParams("grid", "Grid", "ObjType=3"));
  EXPECT_FALSE(Books->HandleImageRequest(Context.get(), empty.get()));
  EXPECT_EQ(empty->NodeByName("Result", false), nullptr);
  EXPECT_EQ(checked, 1);
}

TEST_F(BookImagesTest, RequestsThatMissTogetherMakeOneImage) {
  Books->SetDefaultManager(Dm.get());
  // Sized before the threads start, so each thread writes its own element and none of them moves.
  // The joins below must finish before the results are read.
  std::vector<TBookImage*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { Books->CheckImage(Context.get(), 7, 7, seen[i]); });
  for (auto& thread : threads) thread.join();
  for (TBookImage* image : seen) EXPECT_EQ(image, seen[0]);
  EXPECT_EQ(Context->ImageCount(), 1);
}

TEST_F(BookImagesTest, DestroyingTheContextFreesItsImages) {
  Books->SetDefaultManager(Dm.get());
  // Counted after SetUp, so only the two images made below change the number.
  const Integer before = TProjectComponent::InstanceCount();
  Image(1, 1);
  Image(2, 1);
  EXPECT_EQ(TProjectComponent::InstanceCount(), before + 2);
  Context.reset();
  EXPECT_EQ(TProjectComponent::InstanceCount(), before);
}

}  // namespace
