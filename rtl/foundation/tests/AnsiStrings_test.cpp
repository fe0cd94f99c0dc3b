#include "AnsiStrings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "PrintAnsi.h"
#include "Streams.h"
#include "XMLTree.h"

using namespace qrv;

namespace {

std::vector<std::string> Items(const TAnsiStrings& list) {
  std::vector<std::string> r;
  for (Integer i = 0; i < list.Count(); ++i) r.push_back(list.Get(i));
  return r;
}

// The expected items of a case table row: the row keeps the literals only,
// and the list to compare is made when the row is checked.
std::vector<std::string> Texts(std::initializer_list<const char*> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// Counts change notices.
class TCountingStrings : public TAnsiStrings {
 public:
  using TAnsiStrings::TAnsiStrings;
  void Changed() override { ++Changes; }
  int Changes = 0;
};

// Tells when it is freed.
class TTracked : public plat::TObject {
 public:
  explicit TTracked(int& freed) : FFreed(freed) {}
  ~TTracked() override { ++FFreed; }

 private:
  int& FFreed;
};

}  // namespace

TEST(AnsiStringsTest, SortedAddKeepsOrderWithoutDuplicates) {
  TAnsiStrings list(true);
  EXPECT_EQ(0, list.Add("b"));
  EXPECT_EQ(0, list.Add("a"));
  EXPECT_EQ(1, list.Add("B"));
  EXPECT_EQ(Texts({"a", "b"}), Items(list));
  list.SetCaseSensitive(true);
  EXPECT_EQ(2, list.Add("B"));  // "b" < "B": lower case first
  Integer index = -1;
  EXPECT_TRUE(list.Find("B", index));
  EXPECT_EQ(2, index);
  EXPECT_FALSE(list.Find(AnsiString("ab"), index));
  EXPECT_EQ(1, index);
  EXPECT_EQ(1, list.IndexOf("b"));
  EXPECT_EQ(-1, list.IndexOf("c"));
  list.Insert(0, "ж");  // the index is ignored in a sorted list
  EXPECT_EQ(3, list.IndexOf("ж"));
}

TEST(AnsiStringsTest, PutIntoSortedListKeepsOrder) {
  TAnsiStrings list(true);
  list.Add("a");
  list.Add("c");
  list.Put(0, "d");
  EXPECT_EQ(Texts({"c", "d"}), Items(list));
}

TEST(AnsiStringsTest, SortingKeepsDuplicates) {
  TAnsiStrings list;
  for (const char* s : {"b", "a", "b"}) list.Add(s);
  list.SetSorted(true);
  EXPECT_EQ(Texts({"a", "b", "b"}), Items(list));
  // Switching the case rule of a sorted list sorts it again: equal names
  // without regard to case take their case-sensitive order.
  TAnsiStrings cased;
  for (const char* s : {"B", "b", "a", "B"}) cased.Add(s);
  cased.SetSorted(true);
  ASSERT_EQ(Texts({"a", "B", "B", "b"}), Items(cased)) << "ties as the sort left them";
  cased.SetCaseSensitive(true);
  EXPECT_EQ(Texts({"a", "b", "B", "B"}), Items(cased));
  TAnsiStrings mixed;
  for (const char* s : {"я", "Ё", "z", "10", "2", "е", "A", "-"}) mixed.Add(s);
  mixed.Sort();
  EXPECT_EQ(Texts({"-", "10", "2", "A", "z", "е", "Ё", "я"}), Items(mixed));
  mixed.CustomSort([](TAnsiStrings* l, Integer a, Integer b, void*) {
    return static_cast<Integer>(l->Get(b).size()) - static_cast<Integer>(l->Get(a).size());
  });
  EXPECT_EQ("10", mixed.Get(0));
}

TEST(AnsiStringsTest, IndexesOutOfRangeDoNothing) {
  TAnsiStrings list;
  for (const char* s : {"a", "b", "c"}) list.Add(s);
  list.Insert(5, "x");
  EXPECT_EQ(3, list.Count());
  list.Insert(3, "x");
  EXPECT_EQ("x", list.Get(3));
  EXPECT_EQ("", list.Get(10));
  EXPECT_EQ(nullptr, list.GetObject(-1));
  list.Delete(-1);
  list.Delete(4);
  list.Put(9, "q");
  list.PutObjectValue(9, 5);
  list.Exchange(0, 9);
  EXPECT_EQ(0, list.ChangeObjectValue(9, 1));
  EXPECT_EQ(Texts({"a", "b", "c", "x"}), Items(list));
  list.Exchange(0, 3);
  list.Move(3, 1);
  EXPECT_EQ(Texts({"x", "a", "b", "c"}), Items(list));
}

TEST(AnsiStringsTest, NamesAndValues) {
  TAnsiStrings list;
  list.Add("A=1");
  list.Add("ab=2");
  list.Add("a");
  list.Add("x=y=z");
  EXPECT_EQ("1", list.GetValue("a"));
  EXPECT_EQ("2", list.Values("AB"));
  EXPECT_EQ(-1, list.IndexOfName(""));
  EXPECT_EQ("x", list.GetName(3));
  EXPECT_EQ("", list.GetName(2));
  EXPECT_EQ("y=z", list.GetValueFromIndex(3));
  EXPECT_EQ("", list.GetValueFromIndex(-1));
  EXPECT_EQ(-1, list.IndexOfName("x=y"));
  EXPECT_STREQ("2", list.GetStrVal("ab"));
  EXPECT_EQ(nullptr, list.GetStrVal("none"));

  TAnsiStrings kv;
  kv.Add("k=1");
  kv.SetValue("k", "");
  EXPECT_EQ(0, kv.Count());
  kv.SetValue("k", "2");
  EXPECT_EQ("k=2", kv.Get(0));
  kv.SetValue("K", "3");  // the item takes the name as given
  EXPECT_EQ("K=3", kv.Get(0));
  kv.SetStrVal(std::string(300, 'n').c_str(), "v");
  EXPECT_EQ(255u + 2, kv.Get(1).size());
  kv.SetStrVal("k", nullptr);
  EXPECT_EQ(1, kv.Count());
  kv.SetValueFromIndex(0, "w");
  EXPECT_EQ(std::string(255, 'n') + "=w", kv.Get(0));
  kv.SetValueFromIndex(-1, "new");
  EXPECT_EQ("=new", kv.Get(1));
  kv.SetValueFromIndex(0, "");
  EXPECT_EQ(1, kv.Count());
}

TEST(AnsiStringsTest, CommaTextOut) {
  TAnsiStrings list;
  for (const char* s : {"a", "b c", "d\"e", "", "f"}) list.Add(s);
  EXPECT_EQ("a,\"b c\",\"d\"\"e\",,f", list.GetCommaText());
  list.SetStrictDelimiter(true);
  EXPECT_EQ("a,b c,\"d\"\"e\",,f", list.GetCommaText());
  TAnsiStrings one;
  one.Add("");
  EXPECT_EQ("\"\"", one.GetCommaText());
  TAnsiStrings none;
  EXPECT_EQ("", none.GetCommaText());
  TAnsiStrings comma;
  comma.Add("x,y");
  comma.Add("ё ж");
  EXPECT_ANSI_EQ("\"x,y\",\"ё ж\"", comma.GetCommaText());
}

TEST(AnsiStringsTest, CommaTextIn) {
  struct Case {
    const char* Text;
    bool Strict;
    std::initializer_list<const char*> Items;
  } static const cases[] = {
      {"a, b ,\"c,d\",e,", false, {"a", "b", "c,d", "e", ""}},
      {"a, b ,\"c,d\",e,", true, {"a", " b ", "c,d", "e", ""}},
      {"a b", false, {"a", "b"}},
      {"\"x\"\"y\"", false, {"x\"y"}},
      {"\"open", false, {"open"}},
      {"", false, {}},
      {"  a", false, {"a"}},
      {",", false, {"", ""}},
  };
  for (const auto& c : cases) {
    TAnsiStrings list;
    list.SetStrictDelimiter(c.Strict);
    list.SetCommaText(c.Text);
    EXPECT_EQ(Texts(c.Items), Items(list)) << c.Text << (c.Strict ? " strict" : "");
  }
  // A NUL byte from outside stays inside its item and the split ends.
  for (bool strict : {false, true}) {
    TAnsiStrings list;
    list.SetStrictDelimiter(strict);
    list.SetCommaText(AnsiString("a\0b,\0", 5));
    EXPECT_EQ((std::vector<std::string>{std::string("a\0b", 3), std::string(1, '\0')}), Items(list));
  }
  // Both ways give the list back.
  TAnsiStrings out;
  for (const char* s : {"a", "b c", "d\"e", "", "f"}) out.Add(s);
  TAnsiStrings back;
  back.SetCommaText(out.GetCommaText());
  EXPECT_EQ(Items(out), Items(back));
}

TEST(AnsiStringsTest, TextSplitsAtEveryLineBreak) {
  struct Case {
    const char* Text;
    std::initializer_list<const char*> Items;
  } static const cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"", {}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    TAnsiStrings list;
    list.SetTextStr(c.Text);
    EXPECT_EQ(Texts(c.Items), Items(list)) << AnsiToUtf8Print(c.Text);
  }
  TAnsiStrings ab;
  ab.Add("a");
  ab.Add("b");
  EXPECT_EQ("a\r\nb\r\n", ab.GetTextStr());
  TAnsiStrings sorted(true);
  sorted.SetTextStr("b\na\nb");
  EXPECT_EQ(Texts({"a", "b"}), Items(sorted));
}

TEST(AnsiStringsTest, OneChangeNoticePerUpdate) {
  TCountingStrings list;
  list.Add("x");
  EXPECT_EQ(1, list.Changes);
  list.BeginUpdate();
  list.BeginUpdate();
  for (const char* s : {"a", "b", "c"}) list.Add(s);
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(1, list.Changes);
  list.EndUpdate();
  EXPECT_EQ(2, list.Changes);
  list.EndUpdate();  // unbalanced: nothing
  EXPECT_EQ(2, list.Changes);
  list.PutObjectValue(0, 1);
  list.SetCapacity(100);
  list.ChangeObjectValue(0, 1);
  EXPECT_EQ(2, list.Changes);
  list.SetCommaText("a,b");
  EXPECT_EQ(3, list.Changes);
  list.Clear();
  EXPECT_EQ(4, list.Changes);
  list.Clear();  // an empty list signals nothing
  EXPECT_EQ(4, list.Changes);
}

TEST(AnsiStringsTest, OwnedObjectsAreFreed) {
  int freed = 0;
  {
    TAnsiStrings list(false, true);
    list.AddObject("a", new TTracked(freed));
    list.AddObject("b", new TTracked(freed));
    list.AddObject("c", new TTracked(freed));
    auto* kept = new TTracked(freed);
    list.Delete(0);
    EXPECT_EQ(1, freed);
    plat::TObject* replaced = list.GetObject(0);
    list.PutObject(0, kept);  // a replaced object is not freed
    EXPECT_EQ(1, freed);
    delete replaced;
    EXPECT_EQ(2, freed);
    list.Move(1, 0);  // the moved object stays alive
    EXPECT_EQ(2, freed);
    EXPECT_EQ("c", list.Get(0));
    EXPECT_EQ(kept, list.GetObject(1));
    EXPECT_EQ(1, list.IndexOfObject(kept));
  }
  EXPECT_EQ(4, freed);
  {
    TAnsiStrings sorted(true, true);
    auto* first = new TTracked(freed);
    sorted.AddObject("a", first);
    auto* dup = new TTracked(freed);
    EXPECT_EQ(0, sorted.AddObject("A", dup));  // not stored: still the caller's
    EXPECT_EQ(first, sorted.GetObject(0));
    delete dup;
  }
  EXPECT_EQ(6, freed);
}

TEST(AnsiStringsTest, ObjectSlotAsCounter) {
  TAnsiStrings list;
  list.AddObjectValue("n", 40);
  EXPECT_EQ(42, list.ChangeObjectValue(0, 2));
  EXPECT_EQ(42, list.GetObjectValue(0));
  EXPECT_EQ(0, list.IndexOfObjectValue(42));
}

TEST(AnsiStringsTest, AssignCapacityAndInstances) {
  Integer before = TAnsiStrings::InstanceCount();
  {
    TAnsiStrings a;
    a.AddObjectValue("x", 7);
    a.Add("y");
    EXPECT_EQ(before + 1, TAnsiStrings::InstanceCount());
    TAnsiStrings b(true);
    b.Add("old");
    b.Assign(&a);
    EXPECT_EQ(Texts({"x", "y"}), Items(b));
    EXPECT_EQ(7, b.GetObjectValue(0));
    plat::TPersistent other;
    b.Assign(&other);
    EXPECT_EQ(0, b.Count());
  }
  EXPECT_EQ(before, TAnsiStrings::InstanceCount());
  TAnsiStrings c;
  for (int i = 0; i < 5; ++i) c.Add("i");
  EXPECT_EQ(8, c.Capacity());  // 4, then 4 more
  for (int i = 0; i < 5; ++i) c.Add("i");
  EXPECT_EQ(12, c.Capacity());  // 8 or less: 4 more
  for (int i = 0; i < 3; ++i) c.Add("i");
  EXPECT_EQ(28, c.Capacity());  // 9 to 64: 16 more
  c.SetCapacity(3);  // below Count: refused
  EXPECT_EQ(28, c.Capacity());
}

TEST(AnsiStringsTest, StreamsAndFiles) {
  TAnsiStrings list;
  list.Add("один");
  list.Add("two");
  plat::TMemoryStream stream;
  list.SaveToStream(&stream);
  EXPECT_EQ(11, stream.Size());
  stream.Seek(0, plat::soFromBeginning);
  TAnsiStrings back;
  back.LoadFromStream(&stream);
  EXPECT_EQ(Items(list), Items(back));
  back.LoadFromStream(&stream);  // nothing left to read
  EXPECT_EQ(0, back.Count());
  std::string path = (std::filesystem::temp_directory_path() / "qrv_ansistrings_test.txt").string();
  list.SaveToFile(path);
  TAnsiStrings fromFile;
  fromFile.LoadFromFile(path);
  EXPECT_EQ(Items(list), Items(fromFile));
  std::remove(path.c_str());
  EXPECT_THROW(fromFile.LoadFromFile(path), plat::Exception);
}

TEST(AnsiStringsTest, InterfaceOverTheList) {
  TAnsiStrings list;
  plat::TComPtr<IAnsiStrings> itf(new TAnsiStringsAdapter(&list));
  EXPECT_EQ(0, itf->Add("b"));
  EXPECT_EQ(1, itf->AddObjRef("a", 5));
  itf->Insert(0, "c");
  EXPECT_EQ(2, itf->IndexOfObjRef(5));
  EXPECT_EQ("c,b,a", itf->Get_CommaText());
  itf->Sort();
  EXPECT_EQ("a\r\nb\r\nc\r\n", itf->Get_Text());
  itf->Set_Item(0, "z");
  EXPECT_EQ(5, itf->Get_ObjRef(0));
  EXPECT_EQ(3, itf->Get_Count());
  itf->Delete(0);
  EXPECT_EQ("b", list.Get(0));
  list.PutObjectValue(0, 9);
  plat::TComPtr<IAnsiStrings> own(new TAnsiStringsAdapter());
  own->Set_Text("x\ny");
  EXPECT_EQ(2, own->Get_Count());
  list.AssignToItf(own.Get());
  EXPECT_EQ("b,c", own->Get_CommaText());
  EXPECT_EQ(9, own->Get_ObjRef(0));
  plat::TComPtr<plat::IInterface> base(own);
  plat::TComPtr<IAnsiStrings> again(base);
  EXPECT_TRUE(again);
}

// A reader hands in a node's items at once: they keep their order and
// objects, a sorted list still drops duplicates, each added item is one
// change notice as with Add, and the list keeps copies, not the reader's
// buffer.
TEST(AnsiStringsTest, AddItemsTakesTheStringsOver) {
  const std::string longText(40, 'q');  // past the item's own short buffer
  for (bool sorted : {false, true}) {
    TCountingStrings list(sorted);
    list.Add("m");
    std::string texts = "z=1" + longText + "ma";
    const std::vector<TItemSpan> items{{0, 3, 7}, {3, longText.size(), 8}, {3 + longText.size(), 1, 9}, {4 + longText.size(), 1, 10}};
    list.AddItems(texts, items);
    texts.assign(texts.size(), '#');  // the reader reuses its buffer
    if (sorted) {
      EXPECT_EQ(Items(list), std::vector<std::string>({"a", "m", longText, "z=1"}));
      EXPECT_EQ(list.GetObjectValue(0), 10);
      EXPECT_EQ(list.GetObjectValue(1), 0) << "the duplicate's object is not stored";
      EXPECT_EQ(list.Changes, 4);
    } else {
      EXPECT_EQ(Items(list), std::vector<std::string>({"m", "z=1", longText, "m", "a"}));
      EXPECT_EQ(list.GetObjectValue(2), 8);
      EXPECT_EQ(list.Changes, 5);
      EXPECT_GE(list.Capacity(), 5);
    }
    list.AddItems(texts, {});  // nothing to add
    EXPECT_EQ(list.Count(), sorted ? 4 : 5);
  }
}

// An item's text kept inside the item, on the heap or as a view of memory
// its list keeps: copies own their text, moves leave the source empty, and
// every form ends with a zero byte for ItemChars.
TEST(AnsiStringsTest, ItemTextCopiesMovesAndViews) {
  for (size_t n : {size_t(0), size_t(1), TItemText::ShortMax, TItemText::ShortMax + 1, size_t(300)}) {
    SCOPED_TRACE(n);
    std::string source(n, 'k');
    if (n > 0) source[n / 2] = 'Ж';
    std::string kept = source;  // a zero byte follows the text
    TItemText view = TItemText::Borrowed(kept.c_str(), n);
    EXPECT_EQ(view.IsBorrowed(), n > TItemText::ShortMax) << "short texts are copied in";
    TItemText copy(view);
    TItemText assigned;
    assigned = view;
    kept.assign(n, 'z');  // only the view sees the memory it points into
    EXPECT_FALSE(copy.IsBorrowed());
    for (const TItemText* t : {&copy, &assigned}) {
      EXPECT_EQ(t->View(), source);
      EXPECT_EQ(t->c_str()[n], '\0');
    }
    EXPECT_EQ(view.View(), n > TItemText::ShortMax ? kept : source);
    TItemText moved(std::move(copy));
    EXPECT_EQ(moved.View(), source);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the source is left empty
    EXPECT_STREQ(copy.c_str(), "");
    moved = std::move(assigned);
    EXPECT_EQ(moved.View(), source);
    moved = std::string_view("again");
    EXPECT_EQ(moved.View(), "again");
  }
  // Node texts this short are copied in one fixed-size move of the room a
  // string keeps inside itself: the room must be there in every string.
  EXPECT_EQ(plat::AnsiString().capacity(), TItemText::ShortMax);
}

// A batch of items given as spans of one text (how readers hand in a
// node's items) reads exactly as the same items added one by one, in a
// plain and in a sorted list; each item signals a change, and none does
// when the caller turns signals off.
TEST(AnsiStringsTest, ItemsAddedFromSpansMatchItemsAddedOneByOne) {
  const std::string longName = "Name=" + std::string(30, 'b') + "Ё";
  const std::string texts = "short" + std::string(40, 'a') + longName + "x=1" + "Short";
  const std::vector<TItemSpan> spans{
      {0, 5, 1}, {5, 40, 2}, {45, longName.size(), 3}, {45 + longName.size(), 3, 4}, {0, 0, 5}, {48 + longName.size(), 5, 6}};
  for (bool sorted : {false, true})
  for (bool signal : {true, false}) {
    SCOPED_TRACE(testing::Message() << (sorted ? "sorted" : "plain") << (signal ? "" : ", no signal"));
    TCountingStrings batch(sorted);
    TAnsiStrings single(sorted);
    batch.AddItems(texts, spans, signal);
    for (const TItemSpan& s : spans) single.AddObjectValue(texts.substr(s.Offset, s.Size), s.Value);
    EXPECT_EQ(Items(batch), Items(single));
    EXPECT_EQ(batch.Changes, signal ? single.Count() : 0);
    for (Integer i = 0; i < batch.Count(); ++i) {
      EXPECT_EQ(batch.GetObjectValue(i), single.GetObjectValue(i));
      EXPECT_EQ(std::strlen(batch.ItemChars(i)), batch.ItemView(i).size());
    }
    EXPECT_EQ(batch.GetValue("Name"), single.GetValue("Name"));
    EXPECT_STREQ(batch.GetStrVal("x"), "1");
    EXPECT_EQ(batch.CommaText(), single.CommaText());
    EXPECT_EQ(batch.Text(), single.Text());
    // The silence lasts for the batch only.
    batch.Add("Later");
    EXPECT_EQ(batch.Changes, (signal ? single.Count() : 0) + 1);
  }
}

// Items whose texts share the list's block go through every change a list
// allows and must read as the same changes made to a list of ordinary
// items; copies taken out (Get, an item copied, Assign) outlive the list's
// block.
TEST(AnsiStringsTest, SharedItemTextsSurviveChangesAndOutliveTheirList) {
  std::string texts;
  std::vector<TItemSpan> spans;
  for (int i = 0; i < 8; ++i) {
    std::string item = "Key" + std::to_string(i) + "=значение, которое длиннее короткого " + std::to_string(7 - i);
    spans.push_back({texts.size(), item.size(), i});
    texts += item;
  }
  auto list = std::make_unique<TAnsiStrings>();
  TAnsiStrings reference;
  list->AddItems(texts, spans);
  for (const TItemSpan& s : spans) reference.AddObjectValue(texts.substr(s.Offset, s.Size), s.Value);
  TAnsiStrItem held = list->Items()[1];
  AnsiString got = list->Get(2);

  using TChange = void (*)(TAnsiStrings&);
  const std::pair<const char*, TChange> changes[] = {
      {"Move", [](TAnsiStrings& l) { l.Move(0, 5); }},
      {"Exchange", [](TAnsiStrings& l) { l.Exchange(1, 6); }},
      {"Put", [](TAnsiStrings& l) { l.Put(3, "Put=a text put in place of a shared one"); }},
      {"SetValue", [](TAnsiStrings& l) { l.SetValue("Key4", "new"); }},
      {"Delete", [](TAnsiStrings& l) { l.Delete(2); }},
      {"Insert", [](TAnsiStrings& l) { l.Insert(1, "Inserted=between shared texts"); }},
      {"CustomSort", [](TAnsiStrings& l) {
         l.CustomSort([](TAnsiStrings* s, Integer a, Integer b, void*) { return s->ItemView(b).compare(s->ItemView(a)); });
       }},
      {"Sort", [](TAnsiStrings& l) { l.Sort(); }},
      {"Sorted", [](TAnsiStrings& l) {
         l.SetSorted(true);
         l.Add("Key7=значение, которое длиннее короткого 0");  // a duplicate: dropped
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change(*list);
    change(reference);
    ASSERT_EQ(Items(*list), Items(reference));
    for (Integer i = 0; i < list->Count(); ++i) EXPECT_EQ(list->GetObjectValue(i), reference.GetObjectValue(i));
  }

  TAnsiStrings plain;
  plain.Assign(list.get());
  EXPECT_EQ(Items(plain), Items(reference));
  list.reset();
  EXPECT_EQ(held.FString.View(), texts.substr(spans[1].Offset, spans[1].Size));
  EXPECT_EQ(held.FObject, 1);
  EXPECT_EQ(got, texts.substr(spans[2].Offset, spans[2].Size));
  EXPECT_EQ(Items(plain), Items(reference));

  // A list that shares texts takes a plain list's items and new batches
  // after it was cleared.
  TAnsiStrings again;
  again.AddItems(texts, spans);
  again.Assign(&plain);
  EXPECT_EQ(Items(again), Items(reference));
  again.Clear();
  again.AddItems(texts, std::span<const TItemSpan>(spans).subspan(6));
  EXPECT_EQ(Items(again), std::vector<std::string>({texts.substr(spans[6].Offset, spans[6].Size),
                                                    texts.substr(spans[7].Offset, spans[7].Size)}));
}

// A batch taken into a list that must grow shares one place with the items;
// every later move of the items (growth, room set smaller, a second batch,
// inserts and deletes) must leave the batch's texts readable where the items
// point, in a plain list (heap) and in a node of a tree (arena) alike. Each
// step runs on the list and on a reference that takes the same items one by
// one; the address sanitizer catches a text read after its place went back.
TEST(AnsiStringsTest, BatchTextsSharingTheItemPlaceSurviveEveryMove) {
  std::string texts;
  std::vector<TItemSpan> spans;
  for (int i = 0; i < 9; ++i) {
    std::string item = i % 3 == 2 ? "K" + std::to_string(i) : "Key" + std::to_string(i) + "=текст длиннее короткого " + std::to_string(i);
    spans.push_back({texts.size(), item.size(), 100 + i});
    texts += item;
  }
  // How a step hands in a batch: AddItems for the list under test, one
  // AddObjectValue per item for the reference.
  using TBatch = std::function<void(TAnsiStrings&, std::span<const TItemSpan>)>;
  using TStep = void (*)(TAnsiStrings&, std::span<const TItemSpan>, const TBatch&);
  const std::pair<const char*, TStep> steps[] = {
      {"batch into an empty list", [](TAnsiStrings& l, std::span<const TItemSpan> s, const TBatch& add) { add(l, s.first(4)); }},
      {"batch that makes the list grow",
       [](TAnsiStrings& l, std::span<const TItemSpan> s, const TBatch& add) { add(l, s.subspan(4)); }},
      {"single items past the room",
       [](TAnsiStrings& l, std::span<const TItemSpan>, const TBatch&) {
         for (int i = 0; i < 5; ++i) l.AddObjectValue("Added" + std::to_string(i) + "=один за другим, длинный текст", i);
       }},
      {"room set to the count", [](TAnsiStrings& l, std::span<const TItemSpan>, const TBatch&) { l.SetCapacity(l.Count()); }},
      {"insert at the front", [](TAnsiStrings& l, std::span<const TItemSpan>, const TBatch&) { l.Insert(0, "First"); }},
      {"deletes",
       [](TAnsiStrings& l, std::span<const TItemSpan>, const TBatch&) {
         l.Delete(3);
         l.Delete(l.Count() - 1);
         l.Delete(0);
       }},
      {"batch into a list with room",
       [](TAnsiStrings& l, std::span<const TItemSpan> s, const TBatch& add) {
         l.SetCapacity(l.Count() + 3);
         add(l, s.subspan(1, 3));
       }},
      {"batches one after another into a list with room",
       [](TAnsiStrings& l, std::span<const TItemSpan> s, const TBatch& add) {
         l.SetCapacity(l.Count() + 8);
         add(l, s.first(3));
         add(l, s.subspan(5, 3));
       }},
      {"cleared, then a batch",
       [](TAnsiStrings& l, std::span<const TItemSpan> s, const TBatch& add) {
         l.Clear();
         add(l, s);
       }},
      {"emptied one by one, then a batch",
       [](TAnsiStrings& l, std::span<const TItemSpan> s, const TBatch& add) {
         while (l.Count() > 0) l.Delete(0);
         add(l, s.first(2));
         l.Move(0, 1);
       }},
      {"cleared, then an empty batch and texts of length zero",
       [](TAnsiStrings& l, std::span<const TItemSpan> s, const TBatch& add) {
         l.Clear();
         add(l, s.first(0));
         const size_t end = s.back().Offset + s.back().Size;
         const TItemSpan empty[] = {{0, 0, 1}, {end - 1, 0, 2}, {end, 0, 3}};
         add(l, empty);
         add(l, s.first(0));
       }},
      {"full list, then batches larger than a step of growth",
       [](TAnsiStrings& l, std::span<const TItemSpan> s, const TBatch& add) {
         l.SetCapacity(l.Count());
         add(l, s);
         add(l, s);
         l.Insert(1, "Between");
       }},
  };
  TXMLNodes tree("Tree");
  tree.CreateNode("Earlier")->Add("Item=puts the tree's arena to use");
  TAnsiStrings plain;
  for (TAnsiStrings* list : {&plain, static_cast<TAnsiStrings*>(tree.CreateNode("Node"))}) {
    SCOPED_TRACE(list == &plain ? "plain list" : "node of a tree");
    TAnsiStrings reference;
    const TBatch oneByOne = [&](TAnsiStrings& l, std::span<const TItemSpan> s) {
      for (const TItemSpan& item : s) l.AddObjectValue(texts.substr(item.Offset, item.Size), item.Value);
    };
    for (const auto& [name, step] : steps) {
      SCOPED_TRACE(name);
      // The batch's source is gone before the list is read.
      auto source = std::make_unique<std::string>(texts);
      step(*list, spans, [&](TAnsiStrings& l, std::span<const TItemSpan> s) { l.AddItems(*source, s); });
      source.reset();
      step(reference, spans, oneByOne);
      ASSERT_EQ(Items(*list), Items(reference));
      for (Integer i = 0; i < list->Count(); ++i) {
        EXPECT_EQ(list->GetObjectValue(i), reference.GetObjectValue(i));
        EXPECT_EQ(std::strlen(list->ItemChars(i)), list->ItemView(i).size());
      }
    }
  }
}

// A batch may take its texts from the list itself: a short item's own bytes
// or a long text the list keeps for a batch. Items added must read as that
// text held before the add, however the list grows or reorders on the way,
// in a plain and a sorted list; the address sanitizer catches a text read
// from a place the list gave back.
TEST(AnsiStringsTest, BatchTakesItsTextsFromTheListItself) {
  const std::string longText = "Long=" + std::string(40, 'l') + "Ж";
  const std::string otherLong = "Zong=" + std::string(30, 'z');
  // A short text whose pieces (below) include ones that sort before it: in
  // the sorted list they are inserted, moving it and growing the list, while
  // later pieces are still to be read from it.
  const std::string shortText = "B=abc";
  const std::string batchTexts = longText + shortText + otherLong;
  const std::vector<TItemSpan> batch{{0, longText.size(), 1},
                                     {longText.size(), shortText.size(), 2},
                                     {longText.size() + shortText.size(), otherLong.size(), 3}};
  for (const std::string& source : {shortText, longText}) {
    for (bool sorted : {false, true}) {
      SCOPED_TRACE(testing::Message() << source << (sorted ? ", sorted" : ", plain"));
      TAnsiStrings list;
      list.AddItems(batchTexts, batch);
      list.SetSorted(sorted);  // the long texts stay where the batch put them
      list.SetCapacity(list.Count());  // the next batch must move the items
      TAnsiStrings reference(sorted);
      for (Integer i = 0; i < list.Count(); ++i) reference.AddObjectValue(list.Get(i), list.GetObjectValue(i));
      // Pieces of the item's text, long and short, that sort apart.
      std::vector<TItemSpan> spans;
      for (size_t at = 0; at < source.size(); at += 2)
        spans.push_back({at, std::min<size_t>(source.size() - at, at % 3 == 0 ? 20 : 1), 10 + static_cast<NativeInt>(at)});
      list.AddItems(list.ItemView(list.IndexOf(source)), spans);
      for (const TItemSpan& s : spans) reference.AddObjectValue(source.substr(s.Offset, s.Size), s.Value);
      EXPECT_EQ(Items(list), Items(reference));
      for (Integer i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetObjectValue(i), reference.GetObjectValue(i));
    }
  }
}

// Batches handed to one list one after another, each with a long text:
// the list grows in steps as it does for single adds, not to the exact
// size of each batch (which moved every item and text again each time).
TEST(AnsiStringsTest, RepeatedBatchesGrowTheListInSteps) {
  const std::string longText = "Key=" + std::string(30, 'v');
  TXMLNodes tree("Tree");
  TAnsiStrings plain;
  for (TAnsiStrings* list : {&plain, static_cast<TAnsiStrings*>(tree.CreateNode("Node"))}) {
    SCOPED_TRACE(list == &plain ? "plain list" : "node of a tree");
    TAnsiStrings reference;
    Integer moves = 0;
    for (int i = 0; i < 3000; ++i) {
      const std::string texts = std::to_string(i) + longText;
      const TItemSpan items[] = {{0, texts.size(), i}, {0, 2, -i}};
      const Integer capacity = list->Capacity();
      list->AddItems(texts, items);
      if (list->Capacity() != capacity) ++moves;
      reference.AddObjectValue(texts, i);
      reference.AddObjectValue(texts.substr(0, 2), -i);
    }
    EXPECT_LT(moves, 60);
    ASSERT_EQ(Items(*list), Items(reference));
    for (Integer i = 0; i < list->Count(); ++i) EXPECT_EQ(list->GetObjectValue(i), reference.GetObjectValue(i));
  }
}
