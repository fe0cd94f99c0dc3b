// A classifier rebuilt while sessions use it: one session pages the grid of
// a classifier and another module reads its items while the descriptions
// and tables are built anew again and again. Every page answers whole,
// every text is right, and the images follow the new tables.
#include "CodeBookFixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace codebooktest;

constexpr Integer ItemCount = 300;
constexpr Integer PageSize = 20;
constexpr Integer Rebuilds = 100;

class ClsThreadsTest : public TCodeBookFixture {
 protected:
  // One page of the session's grid of KVR (three-digit codes, one level).
  std::unique_ptr<qrv::TXMLNodes> Page(qrv::IClientSession* session, Integer first) {
    return Grid(session, 2500, 1, *Records(first, PageSize));
  }
};

TEST_F(ClsThreadsTest, SessionsPageAndReadWhileTheClassifiersAreRebuilt) {
  Start();
  std::vector<TItem> items;
  std::vector<std::string> names;
  names.reserve(ItemCount);
  for (Integer i = 1; i <= ItemCount; ++i) names.push_back("Статья " + std::to_string(i));
  TClsLevelsRef made = Levels(2500);
  made.reset();
  AnsiString values;
  for (Integer i = 1; i <= ItemCount; ++i)
    values += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i) + ", '" + names[i - 1] + "')";
  Config->ExecQuickQuery("insert into KVR (ID, CODE, NAME) values " + values);
  ASSERT_TRUE(Module->RenewClassifier(2500));
  // What the readers ask is bound before they start.
  Bind<qrv::ISharedParams>();
  TComPtr<TSession> pager = NewSession("pager");

  std::atomic<bool> done{false};
  std::atomic<Integer> faults{0}, pages{0}, reads{0};
  std::thread rebuilder([&] {
    for (Integer i = 0; i < Rebuilds; ++i) Module->ResetClassifiers();
    done = true;
  });
  std::thread paging([&] {
    for (Integer first = 0; !done || pages < 5; first = (first + PageSize) % ItemCount) {
      std::unique_ptr<qrv::TXMLNodes> page = Page(pager.Get(), first);
      qrv::TXMLNodes* records = page ? page->NodeByName("RecordSet\\Records", false) : nullptr;
      if (!page || page->GetIntVal("RecordCount") != ItemCount || !records || records->NodeCount() != PageSize)
        ++faults;
      ++pages;
    }
  });
  std::thread reading([&] {
    for (Integer code = 1; !done || reads < 5; code = code % ItemCount + 1) {
      if (Name(2500, code, codebook::tkName) != names[code - 1]) ++faults;
      if (Itf()->LastObjectValue(2500, code) != code) ++faults;
      TClsLevelsRef levels;
      if (Module->GetClassifier(2500, levels) && Module->GetClsParamOnDate(levels.get(), 2, code, 0) != 0) ++faults;
      ++reads;
    }
  });
  rebuilder.join();
  paging.join();
  reading.join();
  EXPECT_EQ(faults, 0) << pages << " pages, " << reads << " reads";

  // The image was bound to a former table; its next request binds the
  // current one.
  qrv::TBookImage* image = nullptr;
  ASSERT_TRUE(Module->BookManager()->CheckImage(Module->GetContext(pager.Get()), 2500, 1, image));
  ASSERT_TRUE(Page(pager.Get(), 0));
  EXPECT_EQ(dynamic_cast<codebook::TClsImage*>(image)->Bound(), Levels(2500));
}

}  // namespace
