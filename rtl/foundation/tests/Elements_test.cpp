#include "Elements.h"

#include <gtest/gtest.h>

#include <vector>

#include "PrintAnsi.h"
#include "SysUtils.h"

using namespace qrv;

namespace {

// A descendant with its own class reference, as the data fields have.
class TColumnElement : public TElement {
 public:
  using TElement::TElement;
  static const plat::TClassInfo& ClassInfo() {
    static const plat::TClassInfo info("TColumnElement", &TElement::ClassInfo(),
                                       &plat::CreateInstanceOf<TColumnElement>);
    return info;
  }
  const plat::TClassInfo& ClassType() const override { return ClassInfo(); }
  void Assign(plat::TPersistent* source) override {
    if (auto* other = dynamic_cast<TColumnElement*>(source)) Width = other->Width;
    else TElement::Assign(source);
  }
  Integer Width = 0;
};

// A collection whose notifications are recorded.
struct TWatched {
  explicit TWatched(TComponent* parent, TElementClass cls = &TElement::ClassInfo()) : Collection(parent, cls) {
    Collection.SetOnChange([this](TElementCollection* c, TElement* e) {
      EXPECT_EQ(&Collection, c);
      Notices.push_back(e);
    });
  }
  TElementCollection Collection;
  std::vector<TElement*> Notices;
};

}  // namespace

TEST(ElementsTest, IdentifiersAreNeverReused) {
  TComponent parent;
  TWatched w(&parent);
  TElement* first = w.Collection.Add();
  EXPECT_EQ(0, first->ID());
  EXPECT_EQ(0, first->GetIndex());
  EXPECT_EQ(&w.Collection, first->Collection());
  plat::Free(first);
  EXPECT_EQ(0, w.Collection.Count());
  TElement* second = w.Collection.Add();
  EXPECT_EQ(1, second->ID());
  EXPECT_EQ(second, w.Collection.FindElementID(1));
  EXPECT_EQ(nullptr, w.Collection.FindElementID(0));
}

TEST(ElementsTest, OneNotificationForAnUpdate) {
  TComponent parent;
  TWatched w(&parent);
  w.Collection.BeginUpdate();
  for (int i = 0; i < 3; ++i) w.Collection.Add();
  EXPECT_TRUE(w.Notices.empty());
  w.Collection.EndUpdate();
  EXPECT_EQ((std::vector<TElement*>{nullptr}), w.Notices);

  // Moving announces all elements; moving to the same place says nothing.
  w.Notices.clear();
  TElement* last = w.Collection.GetElement(2);
  last->SetIndex(2);
  EXPECT_TRUE(w.Notices.empty());
  last->SetIndex(0);
  EXPECT_EQ(0, last->GetIndex());
  EXPECT_EQ((std::vector<TElement*>{nullptr}), w.Notices);
  EXPECT_THROW(last->SetIndex(3), plat::EListError);
  EXPECT_EQ(0, last->GetIndex());

  w.Notices.clear();
  last->SetDisplayName(u"ignored");
  EXPECT_EQ((std::vector<TElement*>{last}), w.Notices);
}

TEST(ElementsTest, WrongClassRaisesAndChangesNothing) {
  TComponent parent;
  TWatched w(&parent, &TColumnElement::ClassInfo());
  auto* column = static_cast<TColumnElement*>(w.Collection.Add());
  EXPECT_EQ(&TColumnElement::ClassInfo(), &column->ClassType());
  TElement plain;
  EXPECT_THROW(plain.SetCollection(&w.Collection), plat::EListError);
  EXPECT_EQ(nullptr, plain.Collection());
  EXPECT_EQ(1, w.Collection.Count());
  EXPECT_EQ(-1, plain.GetIndex());
  EXPECT_THROW(w.Collection.GetElement(1), plat::EListError);
}

TEST(ElementsTest, FindsNamesAndBuildsNamePaths) {
  TComponent form;
  TComponent* grid = new TComponent(&form);
  grid->SetName("Grid1");
  TElementCollection columns(grid, &TElement::ClassInfo());
  TElement* nameless = columns.Add();
  TElement* field = columns.Add();
  field->SetName("Field1");
  EXPECT_EQ(nullptr, columns.FindElement(""));
  EXPECT_EQ(field, columns.FindElement("FIELD1"));
  EXPECT_EQ(nullptr, columns.FindElement("Field2"));
  EXPECT_EQ(nameless, columns.GetElement(0));

  EXPECT_ANSI_EQ("TElementCollection", columns.GetNamePath());
  EXPECT_ANSI_EQ("", field->GetPropName());
  columns.SetPropName("Columns");
  EXPECT_ANSI_EQ("Grid1.Columns", columns.GetNamePath());
  EXPECT_ANSI_EQ("Column", field->GetPropName());
  EXPECT_ANSI_EQ("Field1", field->GetNamePath());
  EXPECT_EQ(u"Field1", columns.GetElementAttr(7, 1));
  TElement loose;
  EXPECT_ANSI_EQ("Element", loose.GetPropName());
  EXPECT_EQ(grid, field->GetParentComponent());
  EXPECT_EQ(nullptr, loose.GetParentComponent());
}

TEST(ElementsTest, StreamedElementsFindTheFirstCollectionOfTheirParent) {
  TComponent parent, stranger;
  TElementCollection first(&parent, nullptr), second(&parent, nullptr);
  TElement element;
  element.SetParentComponent(&parent);
  EXPECT_EQ(&first, element.Collection());
  element.SetParentComponent(&stranger);
  EXPECT_EQ(nullptr, element.Collection());
  EXPECT_EQ(0, first.Count());
}

TEST(ElementsTest, DestructionSendsNoNotifications) {
  auto* form = new TComponent;
  auto* grid = new TComponent(form);
  auto* w = new TWatched(grid);
  w->Collection.Add();
  w->Collection.Add();
  w->Notices.clear();
  // The owner of the collection's parent is being destroyed: elements go
  // silently.
  form->Destroying();
  plat::Free(w->Collection.GetElement(0));
  EXPECT_TRUE(w->Notices.empty());
  std::vector<TElement*> late;
  w->Collection.SetOnChange([&](TElementCollection*, TElement* e) { late.push_back(e); });
  delete w;
  EXPECT_TRUE(late.empty());
  plat::Free(form);
}

TEST(ElementsTest, AssignCopiesElementsAndRenamesFollowTheParent) {
  TComponent parent;
  TElementCollection source(&parent, &TColumnElement::ClassInfo());
  static_cast<TColumnElement*>(source.Add())->Width = 10;
  static_cast<TColumnElement*>(source.Add())->Width = 20;
  TWatched copy(&parent, &TColumnElement::ClassInfo());
  copy.Collection.Assign(&source);
  ASSERT_EQ(2, copy.Collection.Count());
  EXPECT_EQ(20, static_cast<TColumnElement*>(copy.Collection.GetElement(1))->Width);
  EXPECT_EQ((std::vector<TElement*>{nullptr}), copy.Notices);

  // Design-time renames of elements carrying the parent's name.
  TComponent form;
  TComponent* grid = new TComponent(&form);
  grid->SetName("Grid1");
  TElementCollection cols(grid, nullptr);
  auto add = [&](const char* name) {
    auto* e = new TElement(&form);
    e->SetName(name);
    e->SetCollection(&cols);
    return e;
  };
  TElement* a = add("Grid1Name");
  TElement* b = add("Grid1Sum");
  TElement* taken = add("Table1Sum");
  TElement* other = add("Total");
  cols.RenameElements("Grid1", "Table1");  // not designing: nothing
  EXPECT_ANSI_EQ("Grid1Name", a->Name());
  grid->SetDesigning(true);
  cols.RenameElements("GRID1", "Table1");
  EXPECT_ANSI_EQ("Table1Name", a->Name());
  EXPECT_ANSI_EQ("Grid1Sum", b->Name());  // the new name is taken: left as it was
  EXPECT_ANSI_EQ("Table1Sum", taken->Name());
  EXPECT_ANSI_EQ("Total", other->Name());
}

TEST(ElementsTest, ElementClassIsKnownByName) {
  Elements::Register();
  const plat::TClassInfo* info = plat::GetClass("TElement");
  ASSERT_NE(nullptr, info);
  plat::TObject* made = info->Create(nullptr);
  EXPECT_NE(nullptr, dynamic_cast<TElement*>(made));
  plat::Free(made);
}
