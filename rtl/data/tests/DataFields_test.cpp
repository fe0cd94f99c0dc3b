// Data fields: the data type of each field-type code, which codes are blobs,
// unbound fields and nil buffers, which text event wins in which form, the
// decimal separator of float texts, memo texts, the design-time rename, the
// text cache of sorts and the index items.
#include "DataFields.h"

#include "PrintAnsi.h"
#include "PrjUtils.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qrv;

namespace {

using plat::TOwned;

// CreateWithParams gets no owner here, so the TOwned in each pass is what frees the field. Among
// the listed codes only smallint, integer, boolean and largeint answer fdtInteger, and only
// ftFloat answers fdtFloat; word, auto-increment, currency, date and memo count as strings.
TEST(DataFieldTest, DataTypeFollowsTheFieldTypeCode) {
  struct {
    Byte Code;
    TFieldDataType Type;
  } cases[] = {{plat::ftSmallint, fdtInteger}, {plat::ftInteger, fdtInteger}, {plat::ftBoolean, fdtInteger},
               {plat::ftLargeint, fdtInteger}, {plat::ftFloat, fdtFloat},     {plat::ftWord, fdtString},
               {plat::ftAutoInc, fdtString},   {plat::ftString, fdtString},   {plat::ftCurrency, fdtString},
               {plat::ftDate, fdtString},      {plat::ftMemo, fdtString}};
  for (auto& c : cases) {
    TOwned<TDataField> field(TDataField::CreateWithParams(nullptr, c.Code));
    EXPECT_EQ(field->DataType(), c.Type) << int(c.Code);
  }
  TOwned<TDataField> field(TDataField::CreateWithParams(nullptr, plat::ftFloat));
  field->SetDataType(fdtString);
  EXPECT_EQ(field->DataType(), fdtString);  // a written type stays
}

TEST(DataFieldTest, OnlyBlobAndMemoCodesAreBlobs) {
  // Runs over plain numbers rather than named constants, so a code from 0 to 39 that starts to
  // count as a blob is caught even if the table above does not list it.
  for (Byte code = 0; code < 40; ++code) {
    TOwned<TDataField> field(TDataField::CreateWithParams(nullptr, code));
    EXPECT_EQ(field->IsBlob(), code == plat::ftBlob || code == plat::ftMemo) << int(code);
  }
  TOwned<TDataField> date(TDataField::CreateWithParams(nullptr, plat::ftDate));
  EXPECT_TRUE(date->IsDate());
}

// Gives each test an open relation with one record of five sectors and a string field bound to
// Name. TearDown hands the record back while Rel still exists, since members are destroyed only
// after it. Name is declared after Rel and so goes first, which keeps a bound field from outliving
// the relation its sector belongs to.
class BoundFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    Rel->AddSectors({NewSector("ID", sdtInt), NewSector("Name", sdtChar, 20), NewSector("Sum", sdtFloat),
                     NewSector("Photo", sdtBlob), NewSector("Count", sdtInt)});
    Rel->Open();
    Rec = Rel->InitRecord(plat::WordTrue);
    Bind(Name, "Name");
  }
  void TearDown() override { Rel->DoneRecord(Rec); }
  TOwned<TDataField> Field(Byte code) { return TOwned<TDataField>(TDataField::CreateWithParams(nullptr, code)); }
  void Bind(TOwned<TDataField>& field, const char* sector) { field->SetSector(Rel->SectorByName(sector)); }

  TOwned<TRelation> Rel{plat::Construct<TRelation>()};
  void* Rec = nullptr;
  TOwned<TDataField> Name = Field(plat::ftString);
};

TEST_F(BoundFieldTest, UnboundFieldsAndNilBuffersReadEmptyAndIgnoreWrites) {
  // Without a sector the field has nowhere to store: the 5 is dropped and the read answers 0.
  auto unbound = Field(plat::ftInteger);
  EXPECT_TRUE(unbound->IsNull(Rec));
  unbound->SetAsInteger(Rec, 5);
  EXPECT_EQ(unbound->GetAsInteger(Rec), 0);
  EXPECT_EQ(Name->GetAsInteger(nullptr), 0);
  EXPECT_TRUE(Name->IsNull(nullptr));
  EXPECT_ANSI_EQ("", Name->GetAsString(nullptr));
  Name->SetAsString(nullptr, "x");
  Name->SetAsString(Rec, "Книга");
  EXPECT_ANSI_EQ("Книга", Name->GetAsString(Rec));
  EXPECT_TRUE(Name->GetModified(Rec));
  Name->SetModified(Rec, false);
  EXPECT_FALSE(Name->GetModified(Rec));
  Name->Clear(Rec);
  EXPECT_TRUE(Name->IsNull(Rec));
}

TEST_F(BoundFieldTest, AssignValueCopiesAnotherFieldOfTheRecord) {
  auto id = Field(plat::ftInteger);
  auto count = Field(plat::ftInteger);
  Bind(id, "ID");
  Bind(count, "Count");
  id->SetAsInteger(Rec, 12);
  count->AssignValue(Rec, id.get());
  EXPECT_EQ(count->GetAsInteger(Rec), 12);
  // The temporary field lives until the end of the whole statement, so the raw pointer from get()
  // is valid for the call.
  count->AssignValue(Rec, Field(plat::ftInteger).get());  // an unbound source changes nothing
  EXPECT_EQ(count->GetAsInteger(Rec), 12);
}

TEST_F(BoundFieldTest, FloatTextsTakeTheSeparatorInForce) {
  auto sum = Field(plat::ftFloat);
  Bind(sum, "Sum");
  sum->SetAsFloat(Rec, 2.5);
  TText text;
  // DecimalSeparator is a global, so the old value is put back after the loop; otherwise later
  // tests in the same run would format with the point left by the last pass.
  char saved = DecimalSeparator;
  for (char separator : {',', '.'}) {
    DecimalSeparator = separator;
    sum->GetAsText(Rec, &text, nullptr, false);
    EXPECT_ANSI_EQ(AnsiString("2") + separator + "5", text.AsAnsiString());
  }
  DecimalSeparator = saved;
  sum->Clear(Rec);
  sum->GetAsText(Rec, &text, nullptr, false);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(BoundFieldTest, MemoTextsGoThroughTheBlobAndEmptyClears) {
  auto photo = Field(plat::ftBlob);
  Bind(photo, "Photo");
  // The length is passed because a plain literal would end at the zero byte and store only the
  // letter a.
  photo->SetAsMemoText(Rec, AnsiString("a\0b", 3));
  EXPECT_FALSE(photo->IsNull(Rec));
  EXPECT_EQ(photo->GetAsMemoText(Rec), AnsiString("a\0b", 3));
  photo->SetAsMemoText(Rec, "");
  EXPECT_TRUE(photo->IsNull(Rec));
  EXPECT_ANSI_EQ("", photo->GetAsMemoText(Rec));
}

// Which handler serves each text operation for each set of events.
TEST_F(BoundFieldTest, StringFormsPreferStringEventsAndTextFormsTextEvents) {
  // With both kinds of event set, GetText and SetText go to the string events and the text forms
  // to the text events. With one kind set, it serves both forms: in the second row GetAsText
  // answers str although no text event exists. With none, the record's own text is read and
  // written.
  struct {
    bool Str, Txt;
    const char* Get;  // what GetText / GetDisplayText answer
    const char* GetAs;
    const char* Set;  // who received SetText / SetAsText
    const char* SetAs;
  } cases[] = {
      {true, true, "str", "txt", "str", "txt"},
      {true, false, "str", "str", "str", "str"},
      {false, true, "txt", "txt", "txt", "txt"},
      {false, false, "Книга", "Книга", "field", "field"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Str << c.Txt);
    AnsiString setBy;
    // Name is the same field in every pass, so the handlers of the previous row have to go first.
    Name->OnGetText = nullptr;
    Name->OnSetText = nullptr;
    Name->OnGetAsText = nullptr;
    Name->OnSetAsText = nullptr;
    if (c.Str) {
      Name->OnGetText = [](TDataField*, const void*, TSessionContext*, AnsiString& t, bool) { t = "str"; };
      Name->OnSetText = [&](TDataField*, void*, TSessionContext*, const AnsiString&) { setBy = "str"; };
    }
    if (c.Txt) {
      Name->OnGetAsText = [](TDataField*, const void*, TSessionContext*, TText& t, bool) { t.Assign("txt"); };
      Name->OnSetAsText = [&](TDataField*, void*, TSessionContext*, const TText&) { setBy = "txt"; };
    }
    Name->SetAsString(Rec, "Книга");
    EXPECT_ANSI_EQ(c.Get, Name->GetText(Rec, nullptr));
    EXPECT_ANSI_EQ(c.Get, Name->GetDisplayText(Rec, nullptr));
    TText text;
    Name->GetAsText(Rec, &text, nullptr, true);
    EXPECT_ANSI_EQ(c.GetAs, text.AsAnsiString());

    setBy = "field";
    Name->SetText(Rec, nullptr, "Новая");
    EXPECT_ANSI_EQ(c.Set, setBy);
    setBy = "field";
    text.Assign("Другая");
    Name->SetAsText(Rec, &text, nullptr);
    EXPECT_ANSI_EQ(c.SetAs, setBy);
    if (!c.Str && !c.Txt) EXPECT_ANSI_EQ("Другая", Name->GetAsString(Rec));
  }
  Name->GetAsText(Rec, nullptr, nullptr, false);  // a nil text is ignored
}

TEST_F(BoundFieldTest, FieldsOfACollectionKnowTheirDataManager) {
  TOwned<plat::TComponent> form(plat::Construct<plat::TComponent>());
  int marker = 0;
  // Only the address is compared, so any distinct pointer will do; it must never be used as a real
  // manager.
  auto* dataMan = reinterpret_cast<TDataManager*>(&marker);
  TDataFields fields(form.get(), dataMan);
  TDataField* field = TDataField::CreateWithParams(nullptr, plat::ftInteger);
  // Joining the collection makes the form the owner, so the field is held by a raw pointer and not
  // by TOwned, which would free it a second time.
  field->SetDataFields(&fields);
  EXPECT_EQ(field->Owner(), form.get());  // the form frees it
  EXPECT_EQ(field->DataMan(), dataMan);
  EXPECT_EQ(fields.Fields(0), field);
  field->SetDataFields(nullptr);
  EXPECT_EQ(field->DataMan(), nullptr);
  EXPECT_EQ(fields.Count(), 0);
}

TEST(DataFieldDesignTest, RenamingTheFieldRenamesTheComponent) {
  TOwned<plat::TComponent> form(plat::Construct<plat::TComponent>());
  auto* field = plat::Construct<TDataField>(form.get());
  field->SetName("BooksName2");
  field->SetFieldName("Name");
  EXPECT_ANSI_EQ("BooksName2", field->Name());  // not designing: the name stays
  form->SetDesigning(true);
  // In design mode the old field name at the end of the component name gives way to the new one.
  // BooksName2 with field Name becomes BooksTitle: the prefix stays, the trailing 2 goes.
  field->SetFieldName("Title");
  EXPECT_ANSI_EQ("BooksTitle", field->Name());
  auto* other = plat::Construct<TDataField>(form.get());
  other->SetName("BooksCode");
  other->SetFieldName("Code");
  other->SetFieldName("Title");  // BooksTitle is taken: the element ID is added
  EXPECT_ANSI_EQ("BooksTitle" + std::to_string(other->ID()), other->Name());
}

TEST(FieldCompareCacheTest, KeepsTextsPerRecordAndField) {
  TFieldCompareCache cache;
  int rec1 = 0, rec2 = 0, fld = 0;
  AnsiString text = "unchanged";
  // A miss answers false and leaves the caller's text alone.
  EXPECT_FALSE(cache.GetText(&rec1, &fld, text));
  EXPECT_ANSI_EQ("unchanged", text);
  cache.AddText(&rec2, &fld, "второй");
  cache.AddText(&rec1, &fld, "первый");
  ASSERT_TRUE(cache.GetText(&rec1, &fld, text));
  EXPECT_ANSI_EQ("первый", text);
  ASSERT_TRUE(cache.GetText(&rec2, &fld, text));
  EXPECT_ANSI_EQ("второй", text);
  // Same record, other field pointer: both parts of the key have to match.
  EXPECT_FALSE(cache.GetText(&rec1, &rec2, text));
  cache.Reset();
  EXPECT_FALSE(cache.GetText(&rec1, &fld, text));
}

TEST(IndicesTest, ItemsAssignAndShowTheirNames) {
  TOwned<plat::TComponent> owner(plat::Construct<plat::TComponent>());
  TIndices indices(owner.get());
  EXPECT_EQ(indices.GetOwner(), owner.get());
  TIndexItem* a = indices.Add("BooksName", "Name;Code");
  TIndexItem* b = indices.Add("", "Code");
  EXPECT_ANSI_EQ("BooksName", a->DisplayName());
  // With an empty name the item shows its field list instead.
  EXPECT_ANSI_EQ("Code", b->DisplayName());
  // Takes over name and fields, while b keeps its place as item 1, checked below.
  b->Assign(a);
  EXPECT_ANSI_EQ("BooksName", b->Name());
  EXPECT_ANSI_EQ("Name;Code", b->Fields());
  EXPECT_EQ(indices.GetIndex(1), b);
}

}  // namespace
