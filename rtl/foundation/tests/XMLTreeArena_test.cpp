// Where the nodes of a tree live: slots of the tree's arena, which must stay
// right when nodes change trees, die alone, die on another thread, or all
// die at once; and the live counts kept per thread.
#include "XMLTreeTestSupport.h"

#include "CodePage.h"
#include "XMLTreeItf.h"
#include "XMLTreeJson.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace qrv::test {
namespace {

using plat::AnsiString;
using plat::Integer;
using Names = std::vector<AnsiString>;

using TreeArena = NodeTreeTest;

// Counts the ends of lent objects reported to a script host.
std::atomic<int> GLentEnds{0};
void CountLentEnd(const void*) { ++GLentEnds; }
int LentEnds() {
  static const bool added = plat::AddLentObjectHook(&CountLentEnd);
  EXPECT_TRUE(added);
  return GLentEnds.load();
}

// A small subtree whose every part can be checked after its tree is gone.
TXMLNodes* AddBranch(TXMLNodes& parent, const AnsiString& name) {
  TXMLNodes* branch = parent.CreateNode(name);
  branch->Add("Code=" + name);
  branch->SetContent("Текст узла " + name + " длиннее короткой строки");
  for (const char* leaf : {"x", "y", "z"}) branch->CreateNode(leaf)->Add(AnsiString("Leaf=") + leaf);
  return branch;
}

void ExpectBranch(const TXMLNodes& branch, const AnsiString& name) {
  EXPECT_EQ(branch.Name(), name);
  EXPECT_EQ(branch.GetValue("Code"), name);
  EXPECT_EQ(branch.Content(), "Текст узла " + name + " длиннее короткой строки");
  ASSERT_EQ(ChildNames(branch), NamesOf({"x", "y", "z"}));
  EXPECT_EQ(branch.GetNode(2)->GetValue("Leaf"), "z");
}

TEST_F(TreeArena, MovedNodesOutliveTheTreeTheyWereMadeIn) {
  auto first = std::make_unique<TXMLNodes>("First");
  for (int i = 0; i < 50; ++i) AddBranch(*first, "Filler" + std::to_string(i));
  TXMLNodes* moved = AddBranch(*first, "Moved");
  TXMLNodes* kept = AddBranch(*first, "Kept");

  TXMLNodes second("Second");
  second.InsertNode(moved);
  kept->SetParent(nullptr);  // a root of its own, still in the first arena
  first.reset();
  EXPECT_EQ(TXMLNodes::LiveCount(), 1 + 4 + 4);

  ExpectBranch(*second.GetNode(0), "Moved");
  ExpectBranch(*kept, "Kept");
  // Both keep growing: the moved node from its new tree, the loose one
  // from an arena of its own.
  AddBranch(*moved, "Later");
  AddBranch(*kept, "Later");
  ExpectBranch(*moved->NodeByName("Later"), "Later");
  ExpectBranch(*kept->NodeByName("Later"), "Later");
  delete kept;
  second.ClearNodes();
}

TEST_F(TreeArena, ANodeFreedAloneLeavesTheRestAndItsSlotIsTakenAgain) {
  TXMLNodes root("Root");
  std::vector<TXMLNodes*> branches;
  for (const char* name : {"a", "b", "c"}) branches.push_back(AddBranch(root, name));
  TXMLNodes* gone = branches[1];
  TXMLNodes* lastLeaf = gone->GetNode(2);
  root.DeleteNode(1);
  EXPECT_EQ(TXMLNodes::LiveCount(), 1 + 4 + 4);
  EXPECT_EQ(ChildNames(root), NamesOf({"a", "c"}));
  ExpectBranch(*root.GetNode(0), "a");
  ExpectBranch(*root.GetNode(1), "c");
  // The slots freed are handed out again, the last freed first.
  TXMLNodes* next = root.CreateNode("d");
  EXPECT_TRUE(next == gone || next == lastLeaf) << "a freed slot is reused";
}

TEST_F(TreeArena, AMillionNodeTreeIsFreedWhole) {
  constexpr Integer Rows = 250000;
  auto root = std::make_unique<TXMLNodes>("Rows");
  for (Integer i = 0; i < Rows; ++i) {
    TXMLNodes* row = root->CreateNode("Row");
    row->CreateNode("Code")->SetContent(std::to_string(i));
    row->CreateNode("Name");
    row->CreateNode("Sum");
  }
  EXPECT_EQ(TXMLNodes::LiveCount(), 1 + 4 * Rows);
  EXPECT_EQ(root->GetNode(Rows - 1)->GetNode(0)->Content(), std::to_string(Rows - 1));
  root.reset();
  EXPECT_EQ(TXMLNodes::LiveCount(), 0);
}

TEST_F(TreeArena, NodesFreedOnAnotherThreadWhileTheirArenaKeepsGiving) {
  TXMLNodes source("Source");
  TXMLNodes carried("Carried");
  for (int i = 0; i < 2000; ++i) carried.InsertNode(source.CreateNode("n" + std::to_string(i)));
  // The other thread frees the moved nodes (their slots go back to the
  // source's arena) while this thread keeps making nodes from that arena.
  std::thread other([&] { carried.ClearNodes(); });
  for (int i = 0; i < 2000; ++i) source.CreateNode("m")->SetContent(std::to_string(i));
  other.join();
  for (int i = 0; i < 2000; ++i) AddBranch(source, "after");
  EXPECT_EQ(TXMLNodes::LiveCount(), 2 + 2000 + 2000 * 4);
  EXPECT_EQ(source.GetNode(1999)->Content(), "1999");
  ExpectBranch(*source.LastNode(), "after");
}

TEST_F(TreeArena, ThreadsAddUnderTheirOwnParentsOfOneTree) {
  TXMLNodes shared("Shared");
  std::vector<TXMLNodes*> parents;
  for (int t = 0; t < 4; ++t) parents.push_back(shared.CreateNode("p" + std::to_string(t)));
  std::vector<std::thread> threads;
  for (TXMLNodes* parent : parents)
    threads.emplace_back([parent] {
      for (int i = 0; i < 3000; ++i) parent->CreateNode("c")->SetContent(std::to_string(i));
      for (int i = 0; i < 1000; ++i) parent->DeleteNode(0);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(TXMLNodes::LiveCount(), 1 + 4 + 4 * 2000);
  for (TXMLNodes* parent : parents) EXPECT_EQ(parent->LastNode()->Content(), "2999");
}

// A subclass larger than a node: its own instances come from the heap, the
// plain nodes its tree makes from the arena, and both are freed right.
class TWideNodes : public TXMLNodes {
 public:
  using TXMLNodes::TXMLNodes;
  char Extra[512] = {};
};

TEST_F(TreeArena, NodesOfAnySizeMixInOneTree) {
  auto root = std::make_unique<TWideNodes>("Wide");
  auto* wide = new TWideNodes("Inner", root.get());
  wide->Extra[511] = 'w';
  AddBranch(*wide, "plain");
  auto* stacked = new TWideNodes("Deeper", wide->NodeByName("plain"));
  EXPECT_EQ(stacked->GetPath(), "Wide\\Inner\\plain\\Deeper");
  EXPECT_EQ(TXMLNodes::LiveCount(), 1 + 1 + 4 + 1);
  root.reset();
}

TEST(NodeArenaSlots, OwnerLetsGoBeforeItsLastSlot) {
  auto* arena = new TNodeArena(40);
  std::vector<void*> slots;
  for (int i = 0; i < 100; ++i) slots.push_back(TNodeArena::AllocateSlot(40, arena));
  void* large = TNodeArena::AllocateSlot(200, arena);  // too big: from the heap
  // Eight, then sixteen, thirty-two and sixty-four slots a block.
  EXPECT_EQ(arena->BlockCount(), 4);
  TNodeArena::FreeSlot(slots[10]);
  EXPECT_EQ(TNodeArena::AllocateSlot(40, arena), slots[10]);
  arena->Release();
  // Still usable memory after the owner went: every slot is written, then
  // freed; the last free takes the blocks (ASan sees any slip).
  for (void* s : slots) std::memset(s, 0x5A, 40);
  for (void* s : slots) TNodeArena::FreeSlot(s);
  std::memset(large, 0x5A, 200);
  TNodeArena::FreeSlot(large);
  TNodeArena::FreeSlot(nullptr);
}

// A node whose item list and child list are large enough to live in list
// places of the arena (and, once grown further, on the heap).
TXMLNodes* AddListNode(TXMLNodes& parent, const AnsiString& name, int items, int children) {
  TXMLNodes* node = parent.CreateNode(name);
  for (int i = 0; i < items; ++i) node->AddObjectValue("Item" + std::to_string(i) + "=значение " + name, i);
  for (int i = 0; i < children; ++i) node->CreateNode("c" + std::to_string(i));
  return node;
}

void ExpectListNode(const TXMLNodes& node, const AnsiString& name, int items, int children) {
  ASSERT_EQ(node.Count(), items);
  ASSERT_EQ(node.GetNodeCount(), children);
  for (int i = 0; i < items; i += 7) {
    EXPECT_EQ(node.Get(i), "Item" + std::to_string(i) + "=значение " + name);
    EXPECT_EQ(node.GetObjectValue(i), i);
  }
  EXPECT_EQ(node.GetNode(children - 1)->Name(), "c" + std::to_string(children - 1));
}

TEST_F(TreeArena, ListsMoveWithTheirNodesAndGrowInTheNewTree) {
  auto first = std::make_unique<TXMLNodes>("First");
  for (int i = 0; i < 30; ++i) AddListNode(*first, "filler", 12, 6);
  TXMLNodes* moved = AddListNode(*first, "moved", 20, 40);
  TXMLNodes second("Second");
  AddListNode(second, "resident", 3, 3);
  second.InsertNode(moved);
  first.reset();
  ExpectListNode(*moved, "moved", 20, 40);
  // Growing past the largest place and past the first size, in the tree
  // the node is in now; the old places go back to the first tree's arena.
  for (int i = 20; i < 200; ++i) moved->AddObjectValue("Item" + std::to_string(i) + "=значение moved", i);
  for (int i = 40; i < 400; ++i) moved->CreateNode("c" + std::to_string(i));
  ExpectListNode(*moved, "moved", 200, 400);
  moved->Clear();
  moved->ClearNodes();
  AddListNode(*moved, "again", 20, 40);
  ExpectListNode(*moved->LastNode(), "again", 20, 40);
}

// A child list keeps its first entries in its own place and moves them to
// a block of their own once they outgrow it; a raw reader sizes the place
// for the children that follow. Lists of every size around those limits,
// made node by node and read back, keep their order through edits and,
// once sorted, through growing. The lists belong to children, so their
// places come from the tree's arena.
TEST_F(TreeArena, ChildListsOfEverySizeKeepTheirOrderThroughEdits) {
  constexpr Integer most = TXMLNodeList::MostInline;
  for (Integer count : {1, 2, 3, 5, most - 1, most, most + 1, 300}) {
    SCOPED_TRACE(count);
    TXMLNodes madeRoot("Made");
    TXMLNodes* made = madeRoot.CreateNode("P");
    Names expected;
    for (Integer i = 0; i < count; ++i) {
      expected.push_back("c" + std::to_string(i));
      made->CreateNode(expected.back());
    }
    plat::TMemoryStream raw;
    made->SaveRawStream(&raw);
    raw.SetPosition(0);
    TXMLNodes readRoot("Read");
    TXMLNodes* read = readRoot.CreateNode("Q");
    read->LoadRawStream(&raw);
    for (TXMLNodes* tree : {made, read}) {
      ASSERT_NE(tree->SlotArena(), nullptr);
      ASSERT_EQ(ChildNames(*tree), expected);
      Names edited = expected;
      tree->CreateNode("first")->SetIndexInParent(0);
      edited.insert(edited.begin(), "first");
      tree->CreateNode("last");
      edited.push_back("last");
      tree->DeleteNode(1);
      edited.erase(edited.begin() + 1);
      EXPECT_EQ(ChildNames(*tree), edited);
      tree->SetSortedNodes(true);
      std::sort(edited.begin(), edited.end());
      EXPECT_EQ(ChildNames(*tree), edited);
      // Children added to the sorted list take their places by name
      // through every growth step that follows.
      for (Integer i = 0; i <= most; ++i) {
        edited.push_back("b" + std::to_string(i));
        tree->CreateNode(edited.back());
      }
      std::sort(edited.begin(), edited.end());
      EXPECT_EQ(ChildNames(*tree), edited);
    }
  }
}

// A list made sorted keeps that mark from its first child on: through
// every growth step, renames, moves and deletes, in an arena or on the heap,
// and after its node moves into another tree and grows there. Children
// come in falling order, so a list that lost the mark would show it at once.
TEST_F(TreeArena, ListsMadeSortedStaySortedThroughEveryChange) {
  constexpr Integer most = TXMLNodeList::MostInline;
  for (Integer count : {1, 2, 3, most - 1, most, most + 1, 300}) {
    for (bool inArena : {true, false}) {
      SCOPED_TRACE(std::to_string(count) + (inArena ? " in an arena" : " on the heap"));
      auto root = std::make_unique<TXMLNodes>("Root");
      auto heapNode = std::make_unique<TXMLNodes>("P");
      TXMLNodes* node = inArena ? root->CreateNode("P") : heapNode.get();
      ASSERT_EQ(node->SlotArena() != nullptr, inArena);
      node->SetSortedNodes(true);
      Names expected;
      for (Integer i = count; i > 0; --i) {
        expected.push_back("c" + std::to_string(1000 + i));
        node->CreateNode(expected.back());
      }
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(ChildNames(*node), expected);
      // The last child takes the first name, the first child is asked to
      // go last, and one is deleted: the order stays by name.
      node->LastNode()->SetName("a");
      expected.back() = "a";
      std::sort(expected.begin(), expected.end());
      node->GetNode(0)->SetIndexInParent(node->GetNodeCount() - 1);
      node->DeleteNode(node->GetNodeCount() / 2);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2));
      ASSERT_EQ(ChildNames(*node), expected);
      // An arena's list moves with its node into another tree, and the
      // tree it was made in is gone before it grows.
      TXMLNodes other("Other");
      if (inArena) {
        other.InsertNode(node);
        root.reset();
      }
      for (Integer i = 0; i <= most; ++i) {
        expected.push_back("b" + std::to_string(most - i));
        node->CreateNode(expected.back());
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ChildNames(*node), expected);
    }
  }
}

// A list whose few entries still sit in its own place moves with its node
// into another tree; once the first tree is gone, the entries outgrow that
// place and keep their order.
TEST_F(TreeArena, AListWithItsEntriesInItsOwnPlaceGrowsAfterItsTreeIsGone) {
  auto first = std::make_unique<TXMLNodes>("First");
  TXMLNodes* moved = first->CreateNode("moved");
  ASSERT_NE(moved->SlotArena(), nullptr);
  Names expected = NamesOf({"c0", "c1"});
  for (const AnsiString& name : expected) moved->CreateNode(name);
  TXMLNodes second("Second");
  second.InsertNode(moved);
  first.reset();
  for (int i = 2; i < 102; ++i) {
    expected.push_back("c" + std::to_string(i));
    moved->CreateNode(expected.back());
  }
  EXPECT_EQ(ChildNames(*moved), expected);
}

// Items a reader hands over keep their long texts in one block per node,
// taken from the tree's arena: the texts must move with their node into
// another tree, outlive the tree they were read in, take changes, and be
// freed on another thread; copies taken out outlive them all.
TEST_F(TreeArena, ItemTextsReadIntoATreeMoveWithTheirNodes) {
  const AnsiString longText = "значение длиннее короткой строки";
  // One node's texts need more room than the arena's largest place.
  const AnsiString hugeText(3000, 'h');
  AnsiString json = "{";
  for (int i = 0; i < 40; ++i) {
    json += "\"n" + std::to_string(i) + "\":{\"Code\":\"" + std::to_string(i) + "\",\"Name\":\"" + longText + " " +
            std::to_string(i) + "\",\"Empty\":\"\"" + (i == 8 ? ",\"Huge\":\"" + hugeText + "\"" : "") + "}";
    json += i < 39 ? "," : "}";
  }
  auto first = std::make_unique<TXMLNodes>();
  first->LoadString(json, "JSON");
  TXMLNodes* top = first->GetNode(0);  // the object read
  ASSERT_TRUE(top && top->GetNodeCount() == 40);
  TXMLNodes* moved = top->GetNode(7);
  TXMLNodes* loose = top->GetNode(8);
  const std::vector<AnsiString> movedItems = ItemsOf(*moved);
  ASSERT_EQ(moved->GetValue("Name"), longText + " 7");
  TAnsiStrItem held = top->GetNode(9)->Items()[1];

  TXMLNodes second("Second");
  second.InsertNode(moved);
  loose->SetParent(nullptr);
  first.reset();
  EXPECT_EQ(ItemsOf(*moved), movedItems);
  EXPECT_EQ(loose->GetValue("Name"), longText + " 8");
  EXPECT_EQ(loose->GetValue("Huge"), hugeText);
  EXPECT_EQ(held.FString.View(), "Name=" + longText + " 9");

  // Changes after reading, in the new tree.
  moved->SetValue("Name", longText + " changed");
  moved->Move(0, 2);
  moved->Add("Added=" + longText);
  moved->Sort();
  EXPECT_EQ(ItemsOf(*moved), std::vector<AnsiString>({"Added=" + longText, "Code=7", "Empty=",
                                                      "Name=" + longText + " changed"}));
  second.LoadString(json, "JSON");  // the second tree is read over
  EXPECT_EQ(second.GetNode(0)->GetNode(39)->GetValue("Name"), longText + " 39");
  std::thread other([&] { delete loose; });
  other.join();
  second.Reset();
}

TEST_F(TreeArena, ListsFreedOnAnotherThreadWhileTheTreeKeepsPlacingLists) {
  TXMLNodes source("Source");
  TXMLNodes carried("Carried");
  for (int i = 0; i < 300; ++i) carried.InsertNode(AddListNode(source, "carried", 10, 5));
  std::thread other([&] { carried.ClearNodes(); });
  for (int i = 0; i < 300; ++i) AddListNode(source, "kept", 10, 5);
  other.join();
  for (int i = 0; i < 300; ++i) AddListNode(source, "after", 10, 5);
  EXPECT_EQ(source.GetNodeCount(), 600);
  ExpectListNode(*source.GetNode(299), "kept", 10, 5);
  ExpectListNode(*source.LastNode(), "after", 10, 5);
}

// Members added one by one to a node of a tree's arena take room two at a
// time up to four (most nodes have one or two), then as any list does; a
// node on the heap (a root) keeps the general steps. The members stay whole
// and in order through every move.
TEST_F(TreeArena, NodeMembersAddedOneByOneTakeSmallRoomFirst) {
  TXMLNodes root("Root");
  TXMLNodes* child = root.CreateNode("Child");
  ASSERT_NE(child->SlotArena(), nullptr);
  ASSERT_EQ(root.SlotArena(), nullptr);
  struct TStep {
    Integer Count;
    Integer InArena;
    Integer OnHeap;
  };
  for (const TStep& step : {TStep{1, 2, 4}, TStep{2, 2, 4}, TStep{3, 4, 4}, TStep{4, 4, 4}, TStep{5, 8, 8}}) {
    SCOPED_TRACE(step.Count);
    for (TXMLNodes* node : {child, &root}) node->Add("m" + std::to_string(step.Count) + "=значение " + std::to_string(step.Count));
    EXPECT_EQ(child->Capacity(), step.InArena);
    EXPECT_EQ(root.Capacity(), step.OnHeap);
    for (TXMLNodes* node : {child, &root}) {
      ASSERT_EQ(node->Count(), step.Count);
      for (Integer i = 1; i <= step.Count; ++i) EXPECT_EQ(node->GetValue("m" + std::to_string(i)), "значение " + std::to_string(i));
    }
  }
}

TEST(NodeArenaSlots, ListPlacesAreReusedBySizeAndLargeListsGoToTheHeap) {
  {
    // An item list is a header and whole items: in a fresh arena, lists of
    // one, two and three items lie one right after the other, with no room
    // left between them.
    auto* fresh = new TNodeArena(40);
    constexpr size_t item = sizeof(TAnsiStrItem);
    std::vector<char*> lists;
    for (size_t n = 1; n <= 3; ++n) lists.push_back(static_cast<char*>(TNodeArena::AllocatePlace(n * item, fresh)));
    for (size_t n = 1; n < 3; ++n)
      EXPECT_EQ(lists[n], lists[n - 1] + n * item + TNodeArena::HeaderSize) << n << " items take a place of their size";
    for (char* p : lists) TNodeArena::FreeSlot(p);
    fresh->Release();
  }
  auto* arena = new TNodeArena(40);
  void* small = TNodeArena::AllocatePlace(40, arena);
  // Above the fine steps places double, so these two sizes share one.
  void* middle = TNodeArena::AllocatePlace(TNodeArena::FineLimit + 100, arena);
  // A node's few items with their long texts, a little over 256 bytes.
  void* fine = TNodeArena::AllocatePlace(270, arena);
  void* largest = TNodeArena::AllocatePlace(TNodeArena::LargestPlace - TNodeArena::HeaderSize, arena);
  void* node = TNodeArena::AllocateSlot(40, arena);
  Integer blocks = arena->BlockCount();
  void* huge = TNodeArena::AllocatePlace(TNodeArena::LargestPlace, arena);  // one byte too many
  EXPECT_EQ(arena->BlockCount(), blocks) << "a list larger than every place takes no arena memory";
  TNodeArena::FreeSlot(middle);
  TNodeArena::FreeSlot(small);
  TNodeArena::FreeSlot(fine);
  EXPECT_EQ(TNodeArena::AllocatePlace(TNodeArena::FineLimit + 10, arena), middle) << "a freed place serves a list of its size";
  EXPECT_EQ(TNodeArena::AllocatePlace(36, arena), small);
  void* larger = TNodeArena::AllocatePlace(470, arena);
  EXPECT_NE(larger, fine) << "a list just over 256 bytes takes a place sized in fine steps, not one of 512";
  EXPECT_EQ(TNodeArena::AllocatePlace(260, arena), fine);
  for (void* p : {small, middle, fine, larger, largest, huge, node}) TNodeArena::FreeSlot(p);
  arena->Release();
}

// Places of every size, carved between node slots of an odd size, keep
// what they hold at the strictest fundamental alignment: a list holds
// items, pointers and side blocks, and any of them may be a type aligned to
// 16 bytes. Each place is filled to its last byte, so a place shorter than
// asked for shows under the address checker.
TEST(NodeArenaSlots, EveryPlaceAndSlotKeepsTheStrictestAlignment) {
  struct alignas(alignof(std::max_align_t)) TWide {
    long double Value;
  };
  auto* arena = new TNodeArena(24);
  std::vector<void*> taken;
  for (size_t size = 0; size <= TNodeArena::LargestPlace; size += size < TNodeArena::FineLimit ? 1 : 97) {
    SCOPED_TRACE(size);
    void* node = TNodeArena::AllocateSlot(24, arena);
    void* place = TNodeArena::AllocatePlace(size, arena);
    for (void* p : {node, place}) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
      taken.push_back(p);
    }
    if (size >= sizeof(TWide)) {
      ::new (place) TWide{static_cast<long double>(size)};
      std::memset(static_cast<char*>(place) + sizeof(TWide), 0x5a, size - sizeof(TWide));
    }
  }
  for (void* p : taken) TNodeArena::FreeSlot(p);
  arena->Release();
}

// Once its owner lets go, an arena hands out nothing more: what is asked of
// it then comes from the heap, so the arena still goes with its last slot
// (a place taken from it after the owner went would outlive it).
TEST(NodeArenaSlots, AnArenaWhoseOwnerWentGivesNothingMore) {
  // The address sanitizer is the check here: had the arena handed out the
  // place and slot, freeing its last old slot would free their memory under
  // the writes below.
  auto* arena = new TNodeArena(40);
  void* last = TNodeArena::AllocateSlot(40, arena);
  arena->Release();
  void* place = TNodeArena::AllocatePlace(100, arena);
  void* slot = TNodeArena::AllocateSlot(40, arena);
  TNodeArena::FreeSlot(last);  // the arena is gone now
  std::memset(place, 0x5A, 100);
  std::memset(slot, 0x5A, 40);
  TNodeArena::FreeSlot(place);
  TNodeArena::FreeSlot(slot);
}

TEST_F(TreeArena, LiveCountsSumOverThreadsThatCameAndWent) {
  // Each thread makes nodes and frees some; the rest it leaves behind, to
  // be freed here after it is gone.
  std::vector<std::unique_ptr<TXMLNodes>> kept(8);
  std::vector<std::thread> threads;
  for (auto& tree : kept)
    threads.emplace_back([&tree] {
      tree = std::make_unique<TXMLNodes>("Kept");
      for (int i = 0; i < 500; ++i) tree->CreateNode("n");
      for (int i = 0; i < 200; ++i) tree->DeleteNode(0);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(TXMLNodes::LiveCount(), 8 * 301);
  kept.clear();
  EXPECT_EQ(TXMLNodes::LiveCount(), 0);
  // A node made here and freed on another thread counts once either way.
  auto* node = new TXMLNodes("Crossing");
  EXPECT_EQ(TXMLNodes::LiveCount(), 1);
  std::thread([node] { delete node; }).join();
}

// Only the thread that made an arena takes from it; what another thread
// asks for comes from the heap and is freed right wherever it goes.
TEST(NodeArenaSlots, OtherThreadsGetTheirSlotsFromTheHeap) {
  auto* arena = new TNodeArena(40);
  void* own = TNodeArena::AllocateSlot(40, arena);
  EXPECT_EQ(arena->BlockCount(), 1);
  std::vector<void*> foreign;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) foreign.push_back(TNodeArena::AllocateSlot(40, arena));
    foreign.push_back(TNodeArena::AllocatePlace(100, arena));
  }).join();
  EXPECT_EQ(arena->BlockCount(), 1) << "the other thread took nothing from the arena";
  for (void* s : foreign) std::memset(s, 0x5A, 40);
  arena->Release();
  TNodeArena::FreeSlot(own);  // the arena goes here; the heap slots are untouched
  for (void* s : foreign) std::memset(s, 0x5A, 40);
  for (void* s : foreign) TNodeArena::FreeSlot(s);
}

// Frees counted by an open batch (nested or not) are settled exactly once:
// the arena they belong to goes when its last slot is freed, here on
// another thread in the middle of the batch, and not before; frees that
// switch between arenas settle each. (The address sanitizer sees an arena
// freed twice or too early, the leak checker one never freed.)
TEST(NodeArenaSlots, BatchedFreesAreSettledOnce) {
  const Integer arenas = TNodeArena::LiveCount();
  auto* first = new TNodeArena(40);
  auto* second = new TNodeArena(40);
  std::vector<void*> a, b;
  for (int i = 0; i < 20; ++i) {
    a.push_back(TNodeArena::AllocateSlot(40, first));
    b.push_back(TNodeArena::AllocateSlot(40, second));
  }
  void* outlasting = a.back();
  a.pop_back();
  first->Release();
  second->Release();
  {
    TNodeArena::TFreeBatch batch;
    {
      TNodeArena::TFreeBatch inner;
      for (size_t i = 0; i + 1 < a.size(); ++i) TNodeArena::FreeSlot(a[i]);
    }
    std::thread([outlasting] { TNodeArena::FreeSlot(outlasting); }).join();
    EXPECT_EQ(TNodeArena::LiveCount(), arenas + 2) << "frees counted in the batch hold the first arena";
    TNodeArena::FreeSlot(a.back());
    for (size_t i = 0; i < b.size(); ++i) {
      TNodeArena::FreeSlot(b[i]);
      if (i % 2 == 0) TNodeArena::FreeSlot(TNodeArena::AllocateSlot(40, nullptr));
    }
    EXPECT_EQ(TNodeArena::LiveCount(), arenas + 1) << "a free into another arena settles the first";
  }
  EXPECT_EQ(TNodeArena::LiveCount(), arenas) << "the outermost batch settles the rest";
}

// What few nodes carry (content, tag, value, data stream, interface table,
// lent mark) sits in a place of their tree's arena. A tree freed in one
// step must still free what those places hold elsewhere (the leak checker
// sees a miss) and report each lent node's end once; a node taken out of
// the tree first keeps all of it, its mark too.
TEST_F(TreeArena, ContentTagValueAndDataGoWithTheTreeOrStayWithAMovedNode) {
  const Integer arenas = TNodeArena::LiveCount();
  constexpr int Lent = 20;  // every tenth node, the moved one among them
  for (bool moveOne : {false, true}) {
    SCOPED_TRACE(moveOne ? "one node moved out" : "freed whole");
    const int ends = LentEnds();
    auto tree = std::make_unique<TXMLNodes>("Tree");
    for (int i = 0; i < 200; ++i) {
      TXMLNodes* node = tree->CreateNode("n" + std::to_string(i));
      node->SetContent(i % 2 ? "short" : "a content longer than a short one " + std::to_string(i));
      node->SetTag(i);
      node->SetValue(i + 0.5);
      if (i % 3 == 0) node->GetData()->WriteBuffer("data", 4);
      if (i % 5 == 0) {
        void* itf = nullptr;
        ASSERT_EQ(node->QueryInterface(plat::IInterface::IID, &itf), plat::S_OK);
        static_cast<plat::IInterface*>(itf)->_Release();
      }
      if (i % 10 == 0) node->MarkLent();
    }
    TXMLNodes other("Other");
    if (moveOne) other.InsertNode(tree->GetNode(30));
    tree.reset();
    EXPECT_EQ(LentEnds(), ends + Lent - (moveOne ? 1 : 0));
    if (moveOne) {
      const TXMLNodes& moved = *other.GetNode(0);
      EXPECT_TRUE(moved.IsLent());
      EXPECT_EQ(moved.Content(), "a content longer than a short one 30");
      EXPECT_EQ(moved.Tag(), 30);
      EXPECT_EQ(moved.Value(), 30.5);
      ASSERT_TRUE(moved.HasData());
      EXPECT_EQ(moved.DataOrNull()->Size(), 4);
    }
    other.ClearNodes();
    EXPECT_EQ(LentEnds(), ends + Lent);
    EXPECT_EQ(TNodeArena::LiveCount(), arenas);
  }
}

// A root keeps the arena it made beside its own rarely set fields: setting
// them before or after the arena is made, dropping the tree in one step,
// making a new arena for new children and moving into another tree must
// neither lose a field nor an arena (the leak checker and the count of
// arenas alive see one kept or lost).
TEST_F(TreeArena, ARootKeepsItsArenaBesideItsRarelySetFields) {
  const Integer arenas = TNodeArena::LiveCount();
  const AnsiString content = "содержимое корня длиннее короткой строки";
  for (bool fieldsFirst : {true, false}) {
    SCOPED_TRACE(fieldsFirst ? "fields before the arena" : "fields after the arena");
    auto root = std::make_unique<TXMLNodes>("Root");
    auto setFields = [&] {
      root->SetContent(content);
      root->SetTag(41);
      root->SetValue(-0.0);
    };
    if (fieldsFirst) setFields();
    AddBranch(*root, "First");
    if (!fieldsFirst) setFields();
    EXPECT_EQ(TNodeArena::LiveCount(), arenas + 1);
    root->ClearNodes();  // the whole arena at once
    EXPECT_EQ(TNodeArena::LiveCount(), arenas);
    ExpectBranch(*AddBranch(*root, "Second"), "Second");
    TXMLNodes other("Other");
    other.InsertNode(root.get());
    AddBranch(*root, "Third");  // still from the arena the root made
    EXPECT_EQ(TNodeArena::LiveCount(), arenas + 1);
    for (const char* name : {"Second", "Third"}) ExpectBranch(*root->NodeByName(name), name);
    EXPECT_EQ(root->Content(), content);
    EXPECT_EQ(root->Tag(), 41);
    EXPECT_TRUE(std::signbit(root->Value()));
    other.RemoveNode(root.get());
    root.reset();
    EXPECT_EQ(TNodeArena::LiveCount(), arenas);
  }
}

// A script host marks a shared node lent from one session while another
// takes its first interface and a third counts a view of its own: all of
// them may make the node's side block at once. One block stays (a lost one
// leaks, or takes the mark or a count with it).
TEST_F(TreeArena, FirstUsesOfTheSideBlockRaceOnOneNode) {
  const int before = LentEnds();
  constexpr int Rounds = 300;
  for (int round = 0; round < Rounds; ++round) {
    TXMLNodes tree("Tree");
    TXMLNodes* node = tree.CreateNode("shared");
    std::latch start(3);
    void* asked = nullptr;
    TXMLNodeViews* own = nullptr;
    std::thread marker([&] {
      start.arrive_and_wait();
      node->MarkLent();
    });
    std::thread asker([&] {
      start.arrive_and_wait();
      node->QueryInterface(plat::IInterface::IID, &asked);
    });
    std::thread counter([&] {
      start.arrive_and_wait();
      own = plat::Construct<TXMLNodeViews>(node);
      own->_AddRef();
    });
    for (std::thread* t : {&marker, &asker, &counter}) t->join();
    ASSERT_TRUE(node->IsLent()) << "round " << round;
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(node->RefCount(), 2) << "round " << round;
    static_cast<plat::IInterface*>(asked)->_Release();
    own->_Release();
    plat::Free(own);
  }
  EXPECT_EQ(LentEnds(), before + Rounds);
}

// Two sessions take the first interface of the same nodes at once while the
// thread that made the tree marks them lent. One interface table must serve
// both (a second one is lost, or freed under the caller that holds it), and
// the mark that the node holds memory outside its arena must not be lost
// either: the lent nodes are reported once each when the tree goes.
TEST_F(TreeArena, FirstInterfaceRequestsRaceOnOneNode) {
  const int before = LentEnds();
  constexpr int Rounds = 60;
  constexpr int Nodes = 50;
  for (int round = 0; round < Rounds; ++round) {
    TXMLNodes tree("Tree");
    std::vector<TXMLNodes*> nodes;
    for (int i = 0; i < Nodes; ++i) {
      nodes.push_back(tree.CreateNode("shared"));
      nodes.back()->SetTag(i + 1);  // the side block is there: only the table is raced for
    }
    std::latch start(3);
    std::vector<void*> asked[2] = {std::vector<void*>(Nodes), std::vector<void*>(Nodes)};
    std::vector<std::thread> askers;
    for (auto& got : asked)
      askers.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < Nodes; ++i) nodes[static_cast<size_t>(i)]->QueryInterface(IXMLNodes::IID, &got[static_cast<size_t>(i)]);
      });
    start.arrive_and_wait();
    for (TXMLNodes* node : nodes) node->MarkLent();
    for (std::thread& t : askers) t.join();
    for (int i = 0; i < Nodes; ++i) {
      const auto at = static_cast<size_t>(i);
      ASSERT_NE(asked[0][at], nullptr);
      ASSERT_EQ(asked[0][at], asked[1][at]) << "round " << round << ", node " << i;
      EXPECT_EQ(nodes[at]->RefCount(), 2) << "round " << round << ", node " << i;
      for (auto& got : asked) static_cast<IXMLNodes*>(got[at])->_Release();
    }
  }
  EXPECT_EQ(LentEnds(), before + Rounds * Nodes);
}

// Nodes holding memory outside the arena are listed for the drop. Nodes
// that come and go leave stale entries, which are weeded out so the list
// stays near the number of such nodes alive; the ones alive at the end are
// still finished by the drop (their lent marks reported once each).
TEST_F(TreeArena, HeldListStaysBoundedWhileHeldNodesComeAndGo) {
  const int before = LentEnds();
  auto tree = std::make_unique<TXMLNodes>("Tree");
  constexpr int Kept = 100;
  for (int i = 0; i < Kept; ++i) tree->CreateNode("kept")->MarkLent();
  TNodeArena* arena = tree->GetNode(0)->SlotArena();
  ASSERT_NE(arena, nullptr);
  for (int i = 0; i < 50000; ++i) {
    TXMLNodes* passing = tree->CreateNode("passing");
    passing->SetContent("a content longer than a short text " + std::to_string(i));
    tree->DeleteNode(tree->GetNodeCount() - 1);
  }
  EXPECT_LE(arena->Held().size(), 4096u);
  EXPECT_TRUE(arena->Pure());
  tree.reset();
  EXPECT_EQ(LentEnds(), before + Kept);
}

TEST_F(TreeArena, TreesFreedWholeWithNodesOfSeveralArenas) {
  const Integer arenas = TNodeArena::LiveCount();
  auto first = std::make_unique<TXMLNodes>("First");
  auto second = std::make_unique<TXMLNodes>("Second");
  std::vector<TXMLNodes*> moved;
  for (int i = 0; i < 300; ++i) moved.push_back(AddBranch(*first, "m" + std::to_string(i)));
  // The second tree's children alternate between its own nodes and nodes
  // made in the first tree, whose root then dies with nodes still out.
  for (int i = 0; i < 300; ++i) {
    AddBranch(*second, "own" + std::to_string(i));
    second->InsertNode(moved[static_cast<size_t>(i)]);
  }
  first.reset();
  EXPECT_EQ(TXMLNodes::LiveCount(), 1 + 600 * 4);
  ExpectBranch(*second->GetNode(599), "m299");
  // A subtree freed while its tree lives gives its slots back for reuse.
  second->DeleteNode(0);
  ExpectBranch(*second->CreateNode("again")->Parent()->GetNode(0), "m0");
  second.reset();
  EXPECT_EQ(TXMLNodes::LiveCount(), 0);
  EXPECT_EQ(TNodeArena::LiveCount(), arenas);
}

// Readers fill a tree of plain nodes straight into its arena; under a
// subclass they make every node through the tree's own calls. Both trees
// must come out the same, byte for byte, in every form, and both must free
// whole (the fixture counts the nodes).
class TMadeOneByOne : public TXMLNodes {
 public:
  using TXMLNodes::TXMLNodes;
};

void ReadXmlDocument(TXMLNodes& tree) {
  plat::TStringStream in(plat::AnsiToUtf8(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Книга Код=\"1\" Описание=\"атрибут длиннее короткой строки\">"
      "<Глава N=\"1\">Текст главы, который длиннее короткой строки</Глава><!-- заметка -->"
      "<x a=\"1\" b=\"&lt;2&gt;\"/><![CDATA[сырой <текст>]]><Глава N=\"2\"><Абзац/><Абзац k=\"v\">мало</Абзац>"
      "<item>1</item><item>2</item></Глава></Книга>"));
  tree.LoadXMLNodes(&in);
}

void ReadJsonDocument(TXMLNodes& tree) {
  plat::TStringStream in(plat::AnsiToUtf8(
      "{\"Книга\":{\"Код\":1,\"Описание\":\"текст длиннее короткой строки\",\"Главы\":[{\"N\":\"1\",\"Абзацы\":["
      "{\"k\":\"v\"},{}]},{\"N\":2}],\"item\":[\"a\",\"b\"],\"флаг\":true,\"пусто\":null,\"список\":[1,2,3]}}"));
  tree.LoadJSONNodes(&in, 0);
}

void ReadRawDocument(TXMLNodes& tree) {
  TXMLNodes source("Источник с длинным именем узла");
  source.SetTag(-7);
  source.SetValue(2.5);
  source.Add("Код=1");
  source.AddObjectValue("Описание=текст длиннее короткой строки", 42);
  source.GetData()->WriteBuffer("data", 4);
  for (int i = 0; i < 40; ++i) {
    TXMLNodes* child = source.CreateNode(i % 2 ? "c" : "ребёнок с длинным именем");
    child->SetContent(i % 3 ? "коротко" : "содержимое длиннее короткой строки");
    child->Add("n=" + std::to_string(i));
    child->CreateNode("leaf")->SetValue(i);
  }
  plat::TStringStream bytes;
  source.SaveRawStream(&bytes);
  bytes.SetPosition(0);
  tree.LoadRawStream(&bytes);
}

AnsiString AllForms(TXMLNodes& tree) {
  plat::TStringStream raw;
  tree.SaveRawStream(&raw);
  AnsiString xml;
  bool utf8 = false;
  tree.SaveXMLNodes(xml, utf8, 2, false);
  return raw.DataString() + "\n--\n" + tree.GetJSONString(0) + "\n--\n" + xml;
}

TEST_F(TreeArena, TreesReadIntoTheirArenaMatchTreesMadeNodeByNode) {
  struct TCase {
    const char* Form;
    void (*Read)(TXMLNodes&);
  };
  static constexpr TCase Cases[] = {
      {"XML", ReadXmlDocument},
      {"JSON", ReadJsonDocument},
      {"raw", ReadRawDocument},
  };
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Form);
    auto plain = std::make_unique<TXMLNodes>("Дерево");
    c.Read(*plain);
    const Integer plainNodes = TXMLNodes::LiveCount();
    auto made = std::make_unique<TMadeOneByOne>("Дерево");
    c.Read(*made);
    EXPECT_EQ(TXMLNodes::LiveCount(), 2 * plainNodes) << "both trees count their nodes alike";
    const AnsiString expected = AllForms(*made);
    const AnsiString got = AllForms(*plain);
    EXPECT_GT(plainNodes, 5);
    EXPECT_EQ(FirstDifference(got, expected), AnsiString::npos);
    // Read again over what they hold, then freed whole.
    c.Read(*plain);
    c.Read(*made);
    EXPECT_EQ(FirstDifference(AllForms(*plain), AllForms(*made)), AnsiString::npos);
    plain.reset();
    made.reset();
    EXPECT_EQ(TXMLNodes::LiveCount(), 0);
  }
}

}  // namespace
}  // namespace qrv::test
