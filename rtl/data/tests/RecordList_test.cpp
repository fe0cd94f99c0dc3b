#include "RecordList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace qrv;

namespace {

void* Item(Integer n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n + 1)); }

// Each item goes in with a key word of its own, which must travel with it.
UInt64 KeyOf(const void* item) { return reinterpret_cast<uintptr_t>(item) * 0x9E3779B97F4A7C15ull; }

void ExpectSame(const TRecordList& list, const std::vector<void*>& model, const std::string& where) {
  ASSERT_EQ(list.Count(), static_cast<Integer>(model.size())) << where;
  for (Integer i = 0; i < list.Count(); ++i) {
    ASSERT_EQ(list.Get(i), model[static_cast<size_t>(i)]) << where << " at " << i;
    ASSERT_EQ(list.Key(i), KeyOf(list.Get(i))) << where << " key at " << i;
  }
}

enum TPlace { plEnd, plFront, plRandom, plMiddle };

Integer PlaceOf(TPlace place, Integer count, std::mt19937& random) {
  switch (place) {
    case plEnd: return count;
    case plFront: return 0;
    case plMiddle: return count / 2;
    default: return static_cast<Integer>(random() % static_cast<unsigned>(count + 1));
  }
}

// Filled at one kind of place past the sizes where the lone block doubles
// and where whole blocks are added, then emptied the same way, every state
// checked against a flat vector.
TEST(RecordList, InsertsAndDeletesAgreeWithAFlatList) {
  struct TCase {
    TPlace Place;
    Integer Size;
  };
  const TCase cases[] = {{plEnd, 1},       {plFront, 17},   {plRandom, 16},   {plRandom, 1025},
                         {plMiddle, 2049}, {plFront, 3000}, {plRandom, 5000}, {plEnd, 4096},
                         {plRandom, 700}, {plMiddle, 1024}};
  for (const TCase& c : cases) {
    const std::string where = "place " + std::to_string(c.Place) + ", size " + std::to_string(c.Size);
    std::mt19937 random(static_cast<unsigned>(c.Size));
    TRecordList list;
    std::vector<void*> model;
    for (Integer n = 0; n < c.Size; ++n) {
      const Integer at = PlaceOf(c.Place, list.Count(), random);
      list.Insert(at, Item(n), KeyOf(Item(n)));
      model.insert(model.begin() + at, Item(n));
      if (n % 97 == 0) ExpectSame(list, model, where + " filling");
    }
    ExpectSame(list, model, where + " full");
    for (Integer i = 0; i < list.Count(); i += 7) {
      list.Put(i, Item(-i - 2), KeyOf(Item(-i - 2)));
      model[static_cast<size_t>(i)] = Item(-i - 2);
    }
    while (list.Count() > 0) {
      const Integer at = std::min(PlaceOf(c.Place, list.Count(), random), list.Count() - 1);
      list.Delete(at);
      model.erase(model.begin() + at);
      if (list.Count() % 89 == 0) ExpectSame(list, model, where + " emptying");
    }
    ExpectSame(list, model, where + " empty");
    // Emptied item by item, the list keeps one block and fills it again.
    list.Insert(0, Item(1), KeyOf(Item(1)));
    ExpectSame(list, {Item(1)}, where + " refilled");
  }
}

// A block's first item may sit in any slot of its ring, so the slots an
// insert or delete moves may run up to the ring's seam, start from it, cross
// it, or be none or one. Each case turns the ring to one start (an insert at
// the front then a delete at the end moves it back one slot), then inserts
// and deletes at each place, each undone so the start stays put. Small
// blocks try every place; a full-size block the ends, the middle and the
// places next to the seam, which lies turn places in.
TEST(RecordList, EveryPlaceAgreesWhereverTheBlockStarts) {
  struct TCase {
    Integer Count;
    std::vector<Integer> Turns;
  };
  std::vector<Integer> everyTurn(16);
  for (Integer t = 0; t < 16; ++t) everyTurn[static_cast<size_t>(t)] = t;
  const TCase cases[] = {{1, everyTurn},    {2, everyTurn},   {9, everyTurn},
                         {15, everyTurn},   {16, everyTurn},  {1023, {0, 1, 511, 1022, 1023}},
                         {1024, {0, 1, 512, 1023}}};
  for (const TCase& c : cases) {
    for (const Integer turn : c.Turns) {
      const std::string where = "count " + std::to_string(c.Count) + ", turned " + std::to_string(turn);
      TRecordList list;
      std::vector<void*> model;
      Integer next = 0;
      for (; next < c.Count; ++next) {
        list.Insert(next, Item(next), KeyOf(Item(next)));
        model.push_back(Item(next));
      }
      for (Integer t = 0; t < turn; ++t, ++next) {
        list.Insert(0, Item(next), KeyOf(Item(next)));
        model.insert(model.begin(), Item(next));
        list.Delete(list.Count() - 1);
        model.pop_back();
      }
      ExpectSame(list, model, where);
      std::set<Integer> places;
      for (Integer at = 0; at <= c.Count; ++at) {
        const bool nearSeam = at + 2 >= turn && at <= turn + 2;
        const bool nearMiddle = at + 2 >= c.Count / 2 && at <= c.Count / 2 + 2;
        if (c.Count < 100 || at < 3 || at + 3 > c.Count || nearSeam || nearMiddle) places.insert(at);
      }
      void* const extra = Item(-1);
      for (const Integer at : places) {
        list.Insert(at, extra, KeyOf(extra));
        model.insert(model.begin() + at, extra);
        ExpectSame(list, model, where + ", inserted at " + std::to_string(at));
        list.Delete(at);
        model.erase(model.begin() + at);
        ExpectSame(list, model, where + ", insert undone at " + std::to_string(at));
      }
      for (const Integer at : places) {
        if (at == c.Count) continue;
        void* const item = model[static_cast<size_t>(at)];
        list.Delete(at);
        model.erase(model.begin() + at);
        ExpectSame(list, model, where + ", deleted at " + std::to_string(at));
        list.Insert(at, item, KeyOf(item));
        model.insert(model.begin() + at, item);
        ExpectSame(list, model, where + ", delete undone at " + std::to_string(at));
      }
    }
  }
}

// Cleared with whole blocks in use, the list starts again from the smallest
// block and grows anew.
TEST(RecordList, ClearDropsEveryBlock) {
  TRecordList list;
  std::vector<void*> items;
  for (Integer n = 0; n < 2500; ++n) {
    list.Insert(n, Item(n), KeyOf(Item(n)));
    items.push_back(Item(n));
  }
  list.Insert(1200, Item(-5), KeyOf(Item(-5)));
  items.insert(items.begin() + 1200, Item(-5));
  ExpectSame(list, items, "filled");
  list.Clear();
  ExpectSame(list, {}, "cleared");
  items.clear();
  for (Integer n = 0; n < 40; ++n) {
    list.Insert(0, Item(n), KeyOf(Item(n)));
    items.insert(items.begin(), Item(n));
  }
  ExpectSame(list, items, "refilled");
}

// Moves of every length, short (slot by slot) and long (out and back in),
// within a block and across block edges, both ways, each checked against a
// flat vector after a ring's head has turned (a front insert).
TEST(RecordList, MovesAgreeWithAFlatList) {
  struct TCase {
    Integer Size;
    Integer From;
    Integer To;
  };
  const TCase cases[] = {{2, 0, 1},          {2, 1, 0},          {17, 16, 0},        {17, 0, 16},
                         {40, 30, 31},       {40, 31, 15},       {3000, 1020, 1030}, {3000, 1030, 1020},
                         {3000, 2047, 2048}, {3000, 2999, 2983}, {3000, 2999, 2982}, {3000, 5, 2990},
                         {3000, 2990, 5},    {1025, 1024, 1008}, {1025, 1008, 1024}, {3000, 7, 7}};
  for (const TCase& c : cases) {
    const std::string where =
        "size " + std::to_string(c.Size) + ", " + std::to_string(c.From) + " to " + std::to_string(c.To);
    TRecordList list;
    std::vector<void*> model;
    for (Integer n = 0; n < c.Size; ++n) {
      list.Insert(n == 3 ? 0 : list.Count(), Item(n), KeyOf(Item(n)));
      model.insert(n == 3 ? model.begin() : model.end(), Item(n));
    }
    list.Move(c.From, c.To);
    void* moved = model[static_cast<size_t>(c.From)];
    model.erase(model.begin() + c.From);
    model.insert(model.begin() + c.To, moved);
    ExpectSame(list, model, where);
  }
}

}  // namespace
