// The registry of live objects: owned objects of several runs and of the
// session, lent nodes, streams and components that leave it when they die,
// held interface references, and what a script's free comes to for each.
#include "ABLObjectRegistry.h"

#include "ABLErrors.h"
#include "Com.h"
#include "Objects.h"
#include "Streams.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qrv::abl {
namespace {

// Notes the order objects are freed in; a negative number refuses to go
// (its BeforeDestruction raises, so Free does not delete it).
class TOrderedObject : public plat::TObject {
 public:
  TOrderedObject(std::vector<int>& freed, int number) : FFreed(freed), FNumber(number) {}
  void BeforeDestruction() override {
    FFreed.push_back(FNumber);
    if (FNumber < 0) throw std::runtime_error("cannot go");
  }

 private:
  std::vector<int>& FFreed;
  int FNumber;
};

// Two runs: only their addresses count.
int RunA = 0, RunB = 0;

TEST(ObjectRegistry, RunsFreeTheirOwnObjectsOldestFirst) {
  std::vector<int> freed;
  TABLObjectRegistry registry;
  std::vector<TOrderedObject*> objects;
  for (int i = 0; i < 1000; ++i) {
    objects.push_back(new TOrderedObject(freed, i));
    registry.Add(objects.back(), i % 2 ? &RunB : &RunA);
  }
  registry.Add(objects[4], &RunA);
  registry.Add(nullptr, &RunA);
  EXPECT_EQ(registry.Count(), 1000) << "nil and an object already there add nothing";
  // Most of run A's objects are taken out (their lists squeeze the holes
  // out on the way); one moves to run B and comes last there.
  for (int i = 0; i < 1000; i += 2)
    if (i % 10 != 4) {
      EXPECT_TRUE(registry.Remove(objects[static_cast<size_t>(i)]));
      delete objects[static_cast<size_t>(i)];
    }
  registry.Add(objects[14], &RunB);
  registry.CheckInvariants();
  plat::TObject stranger;
  EXPECT_FALSE(registry.Remove(&stranger));
  EXPECT_FALSE(registry.Remove(nullptr));
  registry.FreeRun(&RunA);
  ASSERT_EQ(freed.size(), 99u);
  for (size_t i = 0; i < freed.size(); ++i) EXPECT_EQ(freed[i], static_cast<int>(i < 1 ? 4 : i * 10 + 14));
  EXPECT_FALSE(registry.Contains(objects[24]));
  EXPECT_TRUE(registry.Contains(objects[14])) << "it belongs to the other run now";
  EXPECT_EQ(registry.Count(), 501);
  freed.clear();
  registry.FreeRun(&RunB);
  ASSERT_EQ(freed.size(), 501u);
  EXPECT_EQ(freed.front(), 1);
  EXPECT_EQ(freed.back(), 14);
  EXPECT_EQ(registry.Count(), 0);
  registry.CheckInvariants();
}

TEST(ObjectRegistry, AFailingDestructorKeepsNoOtherAlive) {
  std::vector<int> freed;
  TABLObjectRegistry registry;
  auto* refusing = new TOrderedObject(freed, -1);
  registry.Add(new TOrderedObject(freed, 1), &RunA);
  registry.Add(refusing, &RunA);
  registry.Add(new TOrderedObject(freed, 2), &RunA);
  EXPECT_THROW(registry.FreeRun(&RunA), std::runtime_error);
  EXPECT_EQ(freed, (std::vector<int>{1, -1, 2}));
  EXPECT_EQ(registry.Count(), 0);
  delete refusing;
}

TEST(ObjectRegistry, DisownedObjectsOutliveTheirRunAndGoWithTheRegistry) {
  std::vector<int> freed;
  auto* kept = new TOrderedObject(freed, 1);
  {
    TABLObjectRegistry registry;
    registry.Add(kept, &RunA);
    registry.Add(new TOrderedObject(freed, 2), &RunA);
    EXPECT_TRUE(registry.Disown(kept));
    EXPECT_FALSE(registry.Disown(&freed)) << "no object there";
    registry.FreeRun(&RunA);
    EXPECT_EQ(freed, (std::vector<int>{2}));
    EXPECT_TRUE(registry.Contains(kept));
    TLiveObject object;
    ASSERT_TRUE(registry.Find(kept, object));
    EXPECT_EQ(object.Tenure, otSession);
    registry.Add(kept, &RunB);
    ASSERT_TRUE(registry.Find(kept, object));
    EXPECT_EQ(object.Tenure, otRun) << "registered again, a run owns it again";
    EXPECT_TRUE(registry.Disown(kept));
    registry.CheckInvariants();
  }
  EXPECT_EQ(freed, (std::vector<int>{2, 1}));
}

TEST(ObjectRegistry, LentObjectsLeaveWhenTheyDieAndAreNeverFreedHere) {
  auto* tree = new TXMLNodes("tree");
  TXMLNodes* child = tree->CreateNode("child");
  TXMLNodes* grandchild = child->CreateNode("grandchild");
  auto* stream = new plat::TMemoryStream();
  auto* component = new plat::TComponent(nullptr);
  TABLObjectRegistry first;
  auto second = std::make_unique<TABLObjectRegistry>();
  for (plat::TObject* obj : std::initializer_list<plat::TObject*>{tree, child, grandchild, stream, component})
    first.Lend(obj);
  second->Lend(grandchild);
  second->Lend(child);
  EXPECT_EQ(first.CountOf(otLent), 5);
  EXPECT_EQ(first.Release(child), rrForeign);
  EXPECT_EQ(first.Release(&first), rrUnknown);
  first.FreeRun(nullptr);
  EXPECT_TRUE(first.Contains(child)) << "no run frees what is lent";

  tree->DeleteNode(0);  // the child and its child go
  EXPECT_FALSE(first.Contains(child));
  EXPECT_FALSE(first.Contains(grandchild));
  EXPECT_FALSE(second->Contains(grandchild)) << "every registry it was lent to hears of it";
  EXPECT_TRUE(first.Contains(tree));
  plat::Free(stream);
  plat::Free(component);
  EXPECT_FALSE(first.Contains(stream));
  EXPECT_FALSE(first.Contains(component));

  // A registry that ends first is not told afterwards. A node deep in a
  // tree freed whole is heard of like the tree itself.
  TXMLNodes* late = tree->CreateNode("late");
  second->Lend(late);
  second.reset();
  first.Lend(late->CreateNode("deep")->CreateNode("deeper"));
  plat::Free(tree);
  EXPECT_EQ(first.Count(), 0);

  plat::TObject plain;
  EXPECT_THROW(first.Lend(&plain), EABLError) << "an object that cannot report its end is never lent";
}

// Borrowed by runs, an object stays while any of them is on; lent for good
// meanwhile, it outlasts them all; one live otherwise is not touched. The
// tree goes after the registry: an owner left behind in the table of lent
// objects would be told of a registry that is no more.
TEST(ObjectRegistry, ObjectsLentForRunsLeaveWithTheLastOfThem) {
  auto* tree = new TXMLNodes("tree");
  TXMLNodes* node = tree->CreateNode("node");
  TXMLNodes* kept = tree->CreateNode("kept");
  {
    TABLObjectRegistry registry;
    const std::uint64_t lend = registry.LendForRun(node);
    EXPECT_NE(lend, 0u);
    EXPECT_EQ(registry.LendForRun(node), lend) << "a nested run borrows it too";
    registry.EndRunLend(node, lend);
    EXPECT_TRUE(registry.Contains(node)) << "the other run still needs it";
    registry.EndRunLend(node, lend);
    EXPECT_FALSE(registry.Contains(node));
    registry.EndRunLend(node, lend);

    const std::uint64_t keptLend = registry.LendForRun(kept);
    EXPECT_NE(keptLend, 0u);
    registry.Lend(kept);
    registry.EndRunLend(kept, keptLend);
    EXPECT_TRUE(registry.Contains(kept)) << "lent for good meanwhile";
    EXPECT_EQ(registry.LendForRun(kept), 0u);

    auto* owned = new TXMLNodes("owned");
    registry.Add(owned, &RunA);
    EXPECT_EQ(registry.LendForRun(owned), 0u);
    TLiveObject object;
    ASSERT_TRUE(registry.Find(owned, object));
    EXPECT_EQ(object.Tenure, otRun) << "a run's own object stays the run's";

    // One that dies while borrowed leaves at once, and is forgotten by the
    // table of lent objects when given back.
    TXMLNodes* dying = tree->CreateNode("dying");
    const std::uint64_t dyingLend = registry.LendForRun(dying);
    EXPECT_NE(dyingLend, 0u);
    tree->DeleteNode(tree->IndexOfNode(dying));
    EXPECT_FALSE(registry.Contains(dying));
    registry.EndRunLend(dying, dyingLend);
    registry.FreeRun(&RunA);

    // Lent to a run and given back: nothing of it stays in the table.
    TXMLNodes* returned = tree->CreateNode("returned");
    registry.EndRunLend(returned, registry.LendForRun(returned));
    EXPECT_FALSE(registry.Contains(returned));
    registry.CheckInvariants();
  }
  plat::Free(tree);
}

// An object that tells the registry of its end from its destructor; two of
// them made in turn in one place stand for a new object at a dead one's
// address.
class TReportingObject : public plat::TObject, public plat::TLendable {
 public:
  ~TReportingObject() override { ReportLentEnd(static_cast<const plat::TObject*>(this)); }
};

// A run that ends late gives back only its own lend: not that of a new
// object another run borrowed at the same address meanwhile.
TEST(ObjectRegistry, ALateRunEndLeavesALaterLendAtTheSameAddress) {
  TABLObjectRegistry registry;
  alignas(TReportingObject) unsigned char place[sizeof(TReportingObject)];
  auto* first = new (place) TReportingObject;
  const void* key = static_cast<const plat::TObject*>(first);
  const std::uint64_t firstLend = registry.LendForRun(first);
  ASSERT_NE(firstLend, 0u);
  first->~TReportingObject();
  EXPECT_FALSE(registry.Contains(key));

  auto* second = new (place) TReportingObject;
  ASSERT_EQ(static_cast<const void*>(static_cast<const plat::TObject*>(second)), key);
  const std::uint64_t secondLend = registry.LendForRun(second);
  ASSERT_NE(secondLend, 0u);
  EXPECT_NE(secondLend, firstLend);
  registry.EndRunLend(key, firstLend);
  EXPECT_TRUE(registry.Contains(key)) << "the first run's end does not take the second run's object";
  registry.EndRunLend(key, secondLend);
  EXPECT_FALSE(registry.Contains(key));
  registry.CheckInvariants();
  second->~TReportingObject();
}

// Two runs on two threads borrow and give back the same object, while a
// third thread lends it for good at some point: the object's end reaches the
// registry whenever it is still listed, and a lend for good is never taken
// back by a run's end.
TEST(ObjectRegistry, RunLendsOnTwoThreadsKeepTheObjectListedWhileBorrowed) {
  constexpr int Rounds = 2000;
  auto* tree = new TXMLNodes("tree");
  {
    TABLObjectRegistry registry;
    for (int pass = 0; pass < 20; ++pass) {
      TXMLNodes* node = tree->CreateNode("node");
      std::atomic<bool> keptForGood{false};
      auto borrow = [&] {
        for (int i = 0; i < Rounds; ++i) {
          const std::uint64_t lend = registry.LendForRun(node);
          // Not lent for the run only when lent for good meanwhile.
          if (lend == 0) EXPECT_TRUE(keptForGood.load());
          else EXPECT_TRUE(registry.Contains(node)) << "a borrowed object stays listed";
          registry.EndRunLend(node, lend);
        }
      };
      std::thread one(borrow), two(borrow);
      std::thread forGood([&] {
        std::this_thread::yield();
        keptForGood = true;
        registry.Lend(node);
      });
      one.join();
      two.join();
      forGood.join();
      EXPECT_TRUE(registry.Contains(node)) << "lent for good, it outlasts every run";
      tree->DeleteNode(tree->IndexOfNode(node));
      EXPECT_FALSE(registry.Contains(node)) << "its end reached the registry";
    }
    registry.CheckInvariants();
  }
  plat::Free(tree);
}

TEST(ObjectRegistry, ComponentsLentFromSeveralThreadsAtOnceAreAllWatched) {
  // A fresh registry each round: the first lends race to make its watcher.
  for (int round = 0; round < 50; ++round) {
    TABLObjectRegistry registry;
    constexpr int kThreads = 4;
    std::vector<plat::TComponent*> components;
    for (int i = 0; i < kThreads; ++i) components.push_back(new plat::TComponent(nullptr));
    std::atomic<int> ready{0};
    std::vector<std::thread> lenders;
    for (int i = 0; i < kThreads; ++i)
      lenders.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        registry.Lend(components[i]);
      });
    for (std::thread& t : lenders) t.join();
    for (plat::TComponent* component : components) {
      ASSERT_TRUE(registry.Contains(component));
      delete component;
      EXPECT_FALSE(registry.Contains(component)) << "a lent component that goes leaves the registry";
    }
  }
}

// Components lent on some threads die on others: each end notice takes the
// component off the registry's watch list while other threads add to it.
// A plain build shows a broken list only by chance (a lost or doubled
// entry, a crash); the race itself is caught reliably only under
// ThreadSanitizer.
TEST(ObjectRegistry, ComponentsDyingWhileOthersAreLentLeaveTheWatchListWhole) {
  TABLObjectRegistry registry;
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        auto* kept = new plat::TComponent(nullptr);
        auto* brief = new plat::TComponent(nullptr);
        registry.Lend(kept);
        registry.Lend(brief);
        delete brief;
        EXPECT_TRUE(registry.Contains(kept)) << "another component's end leaves a live one watched";
        delete kept;
      }
    });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(0, registry.Count()) << "every end reached the registry";
  registry.CheckInvariants();
}

TEST(ObjectRegistry, HandingOverAnOwnedObjectMakesItLent) {
  TABLObjectRegistry registry;
  auto* node = new TXMLNodes("handed");
  registry.Add(node, &RunA);
  registry.Lend(node);
  registry.FreeRun(&RunA);
  ASSERT_TRUE(registry.Contains(node));
  EXPECT_EQ(registry.Release(node), rrForeign);
  registry.Add(node, &RunA);
  TLiveObject object;
  ASSERT_TRUE(registry.Find(node, object));
  EXPECT_EQ(object.Tenure, otLent) << "no run takes over another owner's object";
  EXPECT_TRUE(registry.Remove(node));
  delete node;
  registry.CheckInvariants();
}

class TCountedThing : public plat::TInterfaced<plat::TInterfacedObject, plat::IInterface> {};

TEST(ObjectRegistry, HeldReferencesLastUntilTheRunEndsOrTheScriptLetsGo) {
  plat::TComPtr<plat::IInterface> intf(plat::Construct<TCountedThing>());
  auto* thing = static_cast<TCountedThing*>(intf.Get());
  TABLObjectRegistry registry;
  registry.Hold(intf.Get(), &RunA);
  registry.Hold(intf.Get(), &RunA);
  EXPECT_EQ(thing->RefCount(), 2) << "one reference for the script, however often it is handed out";
  registry.FreeRun(&RunA);
  EXPECT_EQ(thing->RefCount(), 1);
  registry.Hold(intf.Get(), &RunB);
  EXPECT_EQ(registry.Release(intf.Get()), rrFreed);
  EXPECT_EQ(thing->RefCount(), 1);
  EXPECT_FALSE(registry.Contains(intf.Get()));
}

bool IsNode(const TLiveObject& object) { return dynamic_cast<TXMLNodes*>(object.Obj) != nullptr; }
bool IsStream(const TLiveObject& object) { return dynamic_cast<plat::TStream*>(object.Obj) != nullptr; }

TEST(ObjectRegistry, ChecksAnObjectsClassAndTheScriptsFrees) {
  TABLObjectRegistry registry;
  auto* node = new TXMLNodes("n");
  registry.Add(node, &RunA);
  TLiveObject object;
  EXPECT_TRUE(registry.Checked(node, &IsNode, object));
  EXPECT_EQ(object.Obj, node);
  EXPECT_TRUE(registry.Checked(node, &IsNode, object)) << "answered from the entry the second time";
  EXPECT_FALSE(registry.Checked(node, &IsStream, object));
  EXPECT_FALSE(registry.Checked(node, nullptr, object));
  EXPECT_FALSE(registry.Checked(&object, &IsNode, object));
  EXPECT_EQ(registry.Release(node), rrFreed);
  EXPECT_EQ(registry.Release(node), rrUnknown) << "a second free of the same address";
  EXPECT_FALSE(registry.Checked(node, &IsNode, object));
}

}  // namespace
}  // namespace qrv::abl
