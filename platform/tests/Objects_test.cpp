/*
 * Checks the object model by building small object trees and comparing what they report with
 * literal expectations: copying between objects, component ownership and notices, class
 * descriptors, lists, collections and sets. Helper subclasses make hidden behaviour visible: some
 * append a line to a shared log on each virtual call, others count destructions or updates. The
 * log tests clear the log after setup, perform one action and compare the whole log, so both the
 * order and the absence of calls are checked. Children made with new belong to the owner given to
 * their constructor, and a test frees by hand just those that were detached or refused.
 */
#include "Objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace plat;

// ---------------------------------------------------------------------------
// TPersistent

class TPoint : public TPersistent {
 public:
  // Copies X when the source is a TPoint and otherwise passes on to the base, which raises
  // EConvertError naming both classes. A null source also takes the base path, since dynamic_cast
  // of null gives null.
  void Assign(TPersistent* source) override {
    if (auto* p = dynamic_cast<TPoint*>(source)) {
      X = p->X;
      return;
    }
    TPersistent::Assign(source);
  }
  Integer X = 0;
};

// Has no Assign of its own, so a call on it goes straight to the base refusal.
class TShape : public TPersistent {};

TEST(Persistent, AssignCopiesKnownSourcesAndRefusesOthers) {
  TPoint a, b;
  b.X = 5;
  a.Assign(&b);
  EXPECT_EQ(a.X, 5);

  TShape shape;
  try {
    a.Assign(&shape);
    // Reached only when Assign returns normally. The try block is used instead of EXPECT_THROW
    // because the message text is checked too.
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TShape to a TPoint");
  }
  try {
    // With no source there is no class name to report, so the message says nil.
    shape.Assign(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a nil to a TShape");
  }
}

// ---------------------------------------------------------------------------
// TComponent

// Records what it hears, and its destruction, into a shared log.
class TLogged : public TComponent {
 public:
  // The base constructor inserts the component into its owner before the body sets the name. The
  // log must outlive the component, because the destructor still writes to it.
  TLogged(TComponent* owner, const char* name, std::vector<std::string>* log) : TComponent(owner), FLog(log) {
    SetName(name);
  }
  // Name() is still usable here because the TComponent part is destroyed after this body. The
  // expected logs show owned children freed before this line is written.
  ~TLogged() override { FLog->push_back("free " + Name()); }
  void BeforeDestruction() override {
    // The suffix tells whether csDestroying was already set on entry. A component freed directly
    // logs without it, while one freed through its owner was marked beforehand and logs " again".
    FLog->push_back("destroying " + Name() + (ComponentState().Contains(csDestroying) ? " again" : ""));
    TComponent::BeforeDestruction();
  }
  TComponent* Watched = nullptr;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    FLog->push_back(Name() + (operation == opInsert ? " +" : " -") + component->Name());
    // Drops the pointer while the removed component still exists, so Watched is not left dangling
    // after the free.
    if (operation == opRemove && component == Watched) Watched = nullptr;
    TComponent::Notification(component, operation);
  }

 private:
  std::vector<std::string>* FLog = nullptr;
};

using TLog = std::vector<std::string>;

TEST(Component, OwnerKeepsChildrenInOrderAndFindsThemByName) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Alpha");
  b->SetName("Beta");
  ASSERT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(0), a);
  EXPECT_EQ(owner.Components(1), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(owner.FindComponent("bEtA"), b);
  EXPECT_EQ(owner.FindComponent("Gamma"), nullptr);
  // An empty search name gives null rather than raising, like an unknown name.
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  EXPECT_EQ(b->Owner(), &owner);

  b->SetComponentIndex(-3);  // clamped to the first place
  EXPECT_EQ(owner.Components(0), b);
  b->SetComponentIndex(99);  // clamped to the last place
  EXPECT_EQ(owner.Components(1), b);

  try {
    // Reading by position is strict where SetComponentIndex clamps: with two children the valid
    // positions are 0 and 1, so 2 raises.
    owner.Components(2);
    ADD_FAILURE() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
}

TEST(Component, NamesAreIdentifiersUniqueAmongSiblings) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Query1");
  try {
    // The comparison with siblings ignores case, so QUERY1 clashes with Query1. The refusal comes
    // before the name is stored, which is why b is still unnamed afterwards.
    b->SetName("QUERY1");
    ADD_FAILURE() << "no exception";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named QUERY1 already exists");
  }
  EXPECT_EQ(b->Name(), "");
  // One case for each broken rule: a leading digit, a space, a hyphen and a letter outside the
  // Latin alphabet.
  for (const char* bad : {"1abc", "a b", "a-b", "Я"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(b->SetName(bad), EComponentError);
  }
  a->SetName("QUERY1");  // its own name in another case
  EXPECT_EQ(a->Name(), "QUERY1");
  // A leading underscore and a later digit are both accepted.
  b->SetName("_x2");
  b->SetName("");  // unnamed components never clash
  TComponent other;
  other.SetName("Query1");  // no owner: no siblings to clash with
  // A component moving to an owner where its name is taken is refused.
  auto* stranger = new TComponent(nullptr);
  stranger->SetName("query1");
  EXPECT_THROW(owner.InsertComponent(stranger), EComponentError);
  // The refused insertion left no owner behind, so the test still has to free this component
  // itself.
  EXPECT_EQ(stranger->Owner(), nullptr);
  Free(stranger);
}

TEST(Component, EveryComponentOfTheOwnerHearsInsertsAndRemovals) {
  TLog log;
  auto* owner = new TLogged(nullptr, "Owner", &log);
  auto* a = new TLogged(owner, "A", &log);
  new TLogged(owner, "B", &log);
  // Drops the notices from building the tree, so the next comparison covers the insertion of C
  // alone.
  log.clear();
  // Named after insertion, so the notices carry an empty name; the new
  // component itself is still being built and hears it as a TComponent.
  auto* c = new TLogged(owner, "C", &log);
  EXPECT_EQ(log, (TLog{"Owner +", "B +", "A +"})) << "the owner first, then its children from the last";
  log.clear();

  Free(a);  // a child freed alone leaves its owner
  // A is still in the owner's list while the removal is announced, so it hears its own notice. The
  // children are told from the last place: C at 2, B at 1, A at 0. The free line comes after all
  // notices, so the listeners see a live object.
  EXPECT_EQ(log, (TLog{"destroying A", "Owner -A", "C -A", "B -A", "A -A", "free A"}));
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->FindComponent("A"), nullptr);
  log.clear();

  // Removal detaches without freeing, so c passes to the test and needs its own Free.
  owner->RemoveComponent(c);
  EXPECT_EQ(c->Owner(), nullptr);
  EXPECT_EQ(owner->ComponentCount(), 1);
  Free(c);
  log.clear();

  Free(owner);
  // B is the one child left. No removal notices appear, in contrast to freeing a child alone: when
  // the whole tree goes down, its members are not told about each other.
  EXPECT_EQ(log, (TLog{"destroying Owner", "destroying B again", "free B", "free Owner"}));
}

TEST(Component, OwnerFreesChildrenLastFirstAndMarksThemDestroying) {
  TLog log;
  auto* owner = new TLogged(nullptr, "Owner", &log);
  auto* a = new TLogged(owner, "A", &log);
  new TLogged(a, "A1", &log);
  new TLogged(owner, "B", &log);
  log.clear();
  Free(owner);
  // The mark reaches grandchildren, since A1 also logs " again". Each branch is finished before
  // the next one starts: B goes first as the last child, then A begins, frees A1 and only then is
  // freed itself.
  EXPECT_EQ(log, (TLog{"destroying Owner", "destroying B again", "free B", "destroying A again", "destroying A1 again", "free A1",
                       "free A", "free Owner"}));
}

TEST(Component, FreeNotificationTellsComponentsOfOtherOwners) {
  TLog log;
  TComponent ownerX, ownerY;
  auto* source = new TLogged(&ownerX, "Source", &log);
  auto* link = new TLogged(&ownerY, "Link", &log);
  link->Watched = source;
  // The two components have different owners, so without this request Link would hear nothing
  // about Source and Watched would keep its old address.
  link->FreeNotification(source);
  EXPECT_TRUE(source->ComponentState().Contains(csFreeNotification));
  log.clear();
  Free(source);
  EXPECT_EQ(link->Watched, nullptr);
  // Link is told before Source hears its own removal. The owner is a plain TComponent and writes
  // nothing to the log.
  EXPECT_EQ(log, (TLog{"destroying Source", "Link -Source", "Source -Source", "free Source"}));

  // The request is mutual: the listener going first leaves nothing dangling.
  auto* source2 = new TLogged(&ownerX, "Source2", &log);
  link->FreeNotification(source2);
  Free(link);
  log.clear();
  Free(source2);
  EXPECT_EQ(log, (TLog{"destroying Source2", "Source2 -Source2", "free Source2"}));

  // Removed requests are not kept.
  auto* s3 = new TLogged(&ownerX, "S3", &log);
  auto* l3 = new TLogged(&ownerY, "L3", &log);
  l3->FreeNotification(s3);
  l3->RemoveFreeNotification(s3);
  log.clear();
  Free(s3);
  EXPECT_EQ(log, (TLog{"destroying S3", "S3 -S3", "free S3"}));
}

TEST(Component, DesigningPassesToInsertedChildren) {
  TComponent owner;
  owner.SetDesigning(true);
  // The flag was set on the owner before this insertion, and the child picks it up on joining.
  auto* child = new TComponent(&owner);
  EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
  owner.SetLoading(true);
  EXPECT_TRUE(owner.ComponentState().Contains(csLoading));
  // Loaded ends the state that SetLoading began, so csLoading is gone afterwards.
  owner.Loaded();
  EXPECT_FALSE(owner.ComponentState().Contains(csLoading));
}

// ---------------------------------------------------------------------------
// Class descriptors

class TWidget : public TComponent {
 public:
  using TComponent::TComponent;
};

const TClassInfo kComponentInfo("TComponent", nullptr, &CreateInstanceOf<TComponent>);
// The second argument links to the parent descriptor, which is what InheritsFrom answers from. The
// third is the function Create uses to build the object.
const TClassInfo kWidgetInfo("TWidget", &kComponentInfo, &CreateInstanceOf<TWidget>);
// Without a creating function the descriptor can still describe a class, but Create raises
// EInvalidOperation.
const TClassInfo kAbstractInfo("TAbstractThing", nullptr, nullptr);

TEST(ClassInfo, RegisteredClassesAreFoundAndMadeByName) {
  RegisterClass(kWidgetInfo);
  RegisterClass(kWidgetInfo);  // again: nothing happens
  EXPECT_EQ(GetClass("twidget"), &kWidgetInfo);
  // Both lookups ignore case. They differ on a miss: GetClass returns null, while FindClass raises
  // with the name that was asked for.
  EXPECT_EQ(&FindClass("TWIDGET"), &kWidgetInfo);
  EXPECT_EQ(GetClass("TNothing"), nullptr);
  try {
    FindClass("TNothing");
    ADD_FAILURE() << "no exception";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TNothing not found");
  }
  // Same name but another descriptor, so it is a conflict and not the harmless repeat above. Its
  // address would also stop being valid at the end of this test.
  const TClassInfo impostor("TWidget", nullptr, nullptr);
  EXPECT_THROW(RegisterClass(impostor), EFilerError);

  EXPECT_TRUE(kWidgetInfo.InheritsFrom(&kComponentInfo));
  EXPECT_FALSE(kComponentInfo.InheritsFrom(&kWidgetInfo));
  TComponent owner;
  // Passing the owner makes the new widget its first child, so it is found at position 0 below.
  TObject* made = FindClass("TWidget").Create(&owner);
  EXPECT_EQ(made->ClassName(), "TWidget");
  EXPECT_EQ(owner.Components(0), made);
  EXPECT_THROW(kAbstractInfo.Create(), EInvalidOperation);

  // The registration is shared by the whole process, so leaving it in place would carry over into
  // later tests.
  UnRegisterClass(kWidgetInfo);
  EXPECT_EQ(GetClass("TWidget"), nullptr);
}

// ---------------------------------------------------------------------------
// TList and TObjectList

int gSlots[8];
void* Slot(int i) { return &gSlots[i]; }

TEST(List, EditsKeepOrder) {
  TList list;
  for (int i = 0; i < 4; ++i) list.Add(Slot(i));
  list.Insert(0, Slot(4));      // 4 0 1 2 3
  list.Delete(2);               // 4 0 2 3
  // Remove returns the position the item had, or -1 when it is absent. The list is now 4 0 2.
  EXPECT_EQ(list.Remove(Slot(3)), 3);
  EXPECT_EQ(list.Remove(Slot(3)), -1);
  list.Exchange(0, 2);          // 2 0 4
  list.Move(0, 2);              // 0 4 2
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0), Slot(0));
  EXPECT_EQ(list.Items(1), Slot(4));
  EXPECT_EQ(list.Last(), Slot(2));
  EXPECT_EQ(list.IndexOf(Slot(4)), 1);
  // Orders by address, so slots sort by number: 0 4 2 becomes 0 2 4. Subtracting the pointers is
  // defined because all of them point into the same array.
  list.Sort([](void* a, void* b) { return static_cast<Integer>(static_cast<int*>(a) - static_cast<int*>(b)); });
  EXPECT_EQ(list.First(), Slot(0));
  EXPECT_EQ(list.Items(1), Slot(2));
  // Growing from 3 to 5 fills the new places with null, and Pack then removes the nulls, which
  // brings the count back to 3.
  list.SetCount(5);
  EXPECT_EQ(list.Items(4), nullptr);
  list.Pack();
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Extract(Slot(2)), Slot(2));
  EXPECT_EQ(list.Count(), 2);
}

TEST(List, BadIndexesRaiseWithTheIndex) {
  TList list;
  list.Add(Slot(0));
  struct TCase {
    const char* Name;
    void (*Op)(TList&);
    const char* Message;
  };
  const TCase cases[] = {
      {"Items -1", [](TList& l) { l.Items(-1); }, "List index out of bounds (-1)"},
      {"Items Count", [](TList& l) { l.Items(1); }, "List index out of bounds (1)"},
      {"Insert past end", [](TList& l) { l.Insert(2, nullptr); }, "List index out of bounds (2)"},
      {"Delete", [](TList& l) { l.Delete(5); }, "List index out of bounds (5)"},
      {"Exchange", [](TList& l) { l.Exchange(0, 1); }, "List index out of bounds (1)"},
      {"Move", [](TList& l) { l.Move(0, 3); }, "List index out of bounds (3)"},
      {"SetItems", [](TList& l) { l.SetItems(-2, nullptr); }, "List index out of bounds (-2)"},
      {"SetCount", [](TList& l) { l.SetCount(-1); }, "List count out of bounds (-1)"},
      {"First of empty", [](TList& l) { l.Clear(); l.First(); }, "List index out of bounds (0)"},
  };
  // All cases share one list holding a single item, so their order matters: the last one clears
  // the list and would change the results of those after it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Op(list);
      ADD_FAILURE() << "no exception";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

class TCounted : public TObject {
 public:
  explicit TCounted(int* freed) : FFreed(freed) {}
  // The counter is written during destruction, so it has to be declared before the objects that
  // point to it.
  ~TCounted() override { ++*FFreed; }

 private:
  int* FFreed = nullptr;
};

TEST(ObjectList, FreesWhatItDeletesWhenItOwns) {
  int freed = 0;
  {
    TObjectList list;
    for (int i = 0; i < 4; ++i) list.Add(new TCounted(&freed));
    // Extract gives the object back without freeing it, so the count stays 0 and the test must
    // delete it later.
    TObject* kept = list.Extract(list.Items(0));
    EXPECT_EQ(freed, 0);
    list.Delete(0);
    EXPECT_EQ(freed, 1);
    list.SetItems(0, new TCounted(&freed));  // the replaced object goes
    EXPECT_EQ(freed, 2);
    delete kept;
    EXPECT_EQ(freed, 3);
  }
  // Five objects were made in all. One was deleted by the list, one replaced and one deleted by
  // hand, which makes 3; the two still in the list bring it to 5.
  EXPECT_EQ(freed, 5) << "the list frees the rest";

  freed = 0;
  TCounted item(&freed);
  {
    // The item lives on the stack, so an owning list would delete memory that did not come from
    // new.
    TObjectList list(false);
    list.Add(&item);
    list.Remove(&item);
    // Added once more so that the list is also destroyed while holding an item, not just emptied
    // by Remove.
    list.Add(&item);
  }
  EXPECT_EQ(freed, 0);
}

// ---------------------------------------------------------------------------
// TCollection

class TColumn : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  // Copies the caption but not the identifier, which belongs to the item's place in its own
  // collection.
  void Assign(TPersistent* source) override {
    if (auto* c = dynamic_cast<TColumn*>(source)) {
      Caption = c->Caption;
      return;
    }
    TCollectionItem::Assign(source);
  }
  AnsiString Caption;
};

class TColumns : public TCollection {
 public:
  // The collection creates its items through this function, so they are TColumn objects. The
  // static_cast in Items relies on that.
  explicit TColumns(TPersistent* owner = nullptr) : TCollection(&NewCollectionItem<TColumn>, owner) {}
  TColumn* Items(Integer i) const { return static_cast<TColumn*>(TCollection::Items(i)); }
  std::vector<std::string> Log;
  Integer Updates = 0;

 protected:
  void Update(TCollectionItem*) override { ++Updates; }
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    // Indexed by the action's numeric value, so the order of the names has to match the order of
    // the enumeration.
    static const char* kNames[] = {"added", "extracting", "deleting"};
    Log.push_back(std::string(kNames[action]) + " " + std::to_string(item->ID()));
  }
};

// Lists identifiers by position, so one comparison shows both the order and which items are
// present.
std::vector<Integer> Ids(const TColumns& c) {
  std::vector<Integer> r;
  for (Integer i = 0; i < c.Count(); ++i) r.push_back(c.Items(i)->ID());
  return r;
}

TEST(Collection, ItemsKeepTheirIdsWhileIndexesMove) {
  TShape owner;
  TColumns cols(&owner);
  for (int i = 0; i < 4; ++i) cols.Add();
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{0, 1, 2, 3}));
  EXPECT_EQ(cols.Owner(), &owner);
  EXPECT_EQ(cols.Items(2)->Collection(), &cols);

  // The item leaves place 0 and the ones after it close up before it lands at 2: 0 1 2 3 becomes 1
  // 2 0 3.
  cols.Items(0)->SetIndex(2);
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{1, 2, 0, 3}));
  EXPECT_EQ(cols.FindItemID(0)->Index(), 2);
  cols.Items(3)->SetIndex(0);
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{3, 1, 2, 0}));
  // Out of range is an error here, unlike the clamping of component indexes, and the order stays
  // as it was.
  EXPECT_THROW(cols.Items(0)->SetIndex(4), EListError);
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{3, 1, 2, 0}));

  // The new identifier is 4, the next unused one, although the item is placed at position 1.
  TCollectionItem* inserted = cols.Insert(1);
  EXPECT_EQ(inserted->ID(), 4);
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{3, 4, 1, 2, 0}));
  EXPECT_THROW(cols.Insert(9), EListError);
  EXPECT_EQ(cols.Count(), 5) << "a refused insert leaves no item behind";
}

TEST(Collection, DeletingAndFreeingItemsTellTheCollection) {
  TColumns cols;
  cols.Add();
  cols.Add();
  TCollectionItem* third = cols.Add();
  cols.Log.clear();
  cols.Delete(0);
  // Deleting through the collection gives two notices, while freeing the item itself, as below,
  // gives just the extracting one.
  EXPECT_EQ(cols.Log, (std::vector<std::string>{"deleting 0", "extracting 0"}));
  cols.Log.clear();
  Free(third);  // freed alone, it leaves the collection
  EXPECT_EQ(cols.Log, (std::vector<std::string>{"extracting 2"}));
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{1}));

  // A moved item changes collections.
  TColumns other;
  cols.Items(0)->SetCollection(&other);
  EXPECT_EQ(cols.Count(), 0);
  EXPECT_EQ(other.Items(0)->ID(), 0) << "a new identifier in the new collection";
}

TEST(Collection, AssignCopiesItemsInOneUpdate) {
  TColumns source;
  static_cast<TColumn*>(source.Add())->Caption = "Name";
  static_cast<TColumn*>(source.Add())->Caption = "Sum";
  TColumns target;
  // This item must disappear: Assign replaces the contents, so the count becomes 2 and not 3.
  target.Add();
  target.Updates = 0;
  target.Assign(&source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.Items(1)->Caption, "Sum");
  // Dropping the old item and adding two new ones is reported as a single change, and the nesting
  // count returns to 0.
  EXPECT_EQ(target.Updates, 1);
  EXPECT_EQ(target.UpdateCount(), 0);
  TShape shape;
  EXPECT_THROW(target.Assign(&shape), EConvertError);
}

// ---------------------------------------------------------------------------
// TSet

enum TColor { clRed, clGreen, clBlue, clBlack };
using TColors = TSet<TColor>;

// Evaluated by the compiler, so these sets must stay usable in constant expressions.
static_assert(TColors{clRed, clBlue}.Contains(clBlue));
static_assert((TColors{clRed, clGreen} * TColors{clGreen, clBlue}) == TColors{clGreen});

TEST(Set, OperatorsAndMembership) {
  const TColors a{clRed, clGreen};
  const TColors b{clGreen, clBlue};
  struct TCase {
    const char* Name;
    TColors Result;
    TColors Expected;
  };
  const TCase cases[] = {
      {"union", a + b, TColors{clRed, clGreen, clBlue}},
      {"difference", a - b, TColors{clRed}},
      {"intersection", a * b, TColors{clGreen}},
      {"plus element", a + clBlack, TColors{clRed, clGreen, clBlack}},
      {"minus element", a - clRed, TColors{clGreen}},
      {"disjoint", TColors{clRed} * TColors{clBlue}, TColors{}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(c.Result == c.Expected);
  }
  TColors s;
  EXPECT_TRUE(s.Empty());
  // Include returns the set itself, so calls can be chained.
  s.Include(clBlack).Include(clRed);
  s -= clRed;
  EXPECT_TRUE(s.Contains(clBlack));
  EXPECT_FALSE(s.Contains(clRed));
  EXPECT_EQ(s.Count(), 1u);
  // The operator tests for a subset: green is within red and green, but b also holds blue and so
  // is not within a.
  EXPECT_TRUE(TColors{clGreen} <= a);
  EXPECT_FALSE(b <= a);

  enum TBig { bFirst = 0, bLast = 200 };
  // The second argument sets the capacity. Value 200 needs the larger set, because the default one
  // already refuses 64 below.
  TSet<TBig, 256> big{bLast};
  EXPECT_TRUE(big.Contains(bLast));
  EXPECT_FALSE(big.Contains(bFirst));
  EXPECT_THROW(TColors().Include(static_cast<TColor>(64)), EInvalidArgument);
}

}  // namespace
