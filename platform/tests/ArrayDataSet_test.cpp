// The in-memory dataset with every field kind: native layouts of the stored
// values, text conversions and their events, blobs, direct filling.
#include "ArrayDataSet.h"
#include "DateTime.h"

#include <gtest/gtest.h>

#include <memory>

using namespace plat;

namespace {

// Deleter that passes the dataset to Free, the counterpart of Construct, so a unique_ptr releases
// it even when a failed ASSERT leaves the test early.
struct TFree {
  void operator()(TDataSet* ds) const { Free(ds); }
};

// Builds an open dataset without rows, one column per definition. The definitions must be added
// before Open, which makes the default fields from them. Their order gives the field numbers,
// counted from 1: F is added seventh, so its FieldNo is 7.
std::unique_ptr<TArrayDataSet, TFree> AllTypes() {
  std::unique_ptr<TArrayDataSet, TFree> ds(Construct<TArrayDataSet>());
  TFieldDefs* d = ds->FieldDefs();
  d->Add("S", ftString, 5);
  d->Add("I", ftInteger);
  d->Add("SI", ftSmallint);
  d->Add("W", ftWord);
  d->Add("L", ftLargeint);
  d->Add("B", ftBoolean);
  d->Add("F", ftFloat);
  d->Add("C", ftCurrency);
  d->Add("D", ftDate);
  d->Add("T", ftTime);
  d->Add("DT", ftDateTime);
  d->Add("M", ftMemo);
  d->Add("BL", ftBlob);
  d->Add("WS", ftWideString, 4);
  d->Add("G", ftGuid);
  d->Add("VB", ftVarBytes, 4);
  ds->Open();
  return ds;
}

// Returns the raw stored bytes of one column in the current record. RecNo counts from 1 and
// RowData from 0, hence the minus one. Callers post first, as the bytes are read from the row
// store. A null comes back as the marker text, which keeps it apart from an empty value.
std::string Stored(TArrayDataSet* ds, const char* field) {
  Integer index = ds->FieldDefs()->IndexOf(field);
  const auto& v = ds->RowData(ds->RecNo() - 1, index);
  return v ? *v : "<null>";
}

TEST(ArrayDataSetFields, DefaultFieldsFollowTheDefinitions) {
  auto ds = AllTypes();
  EXPECT_EQ(ds->FieldCount(), 16);
  EXPECT_NE(dynamic_cast<TStringField*>(ds->FieldByName("S")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(ds->FieldByName("M")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(ds->FieldByName("D")), nullptr);
  EXPECT_EQ(ds->FieldByName("G")->Size(), 38);
  // DataSize counts bytes with the terminator: 5 characters plus one make 6 for S, and 4 plus one
  // at two bytes each make 10 for WS.
  EXPECT_EQ(ds->FieldByName("S")->DataSize(), 6);
  EXPECT_EQ(ds->FieldByName("WS")->DataSize(), 10);
  EXPECT_TRUE(ds->FieldByName("BL")->IsBlob());
  EXPECT_EQ(ds->FieldByName("F")->FieldNo(), 7);
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the cursor
}

TEST(ArrayDataSetFields, ValuesAreStoredInTheirNativeLayouts) {
  auto ds = AllTypes();
  ds->Append();
  ds->FieldByName("S")->SetAsString("abcdefgh");  // cut to the size
  ds->FieldByName("I")->SetAsInteger(-2);
  ds->FieldByName("SI")->SetAsInteger(-3);
  ds->FieldByName("W")->SetAsInteger(65535);
  // Eight different bytes make the stored byte order visible: the lowest, 08, has to come first.
  ds->FieldByName("L")->SetAsLargeInt(0x0102030405060708);
  ds->FieldByName("B")->SetAsBoolean(true);
  ds->FieldByName("F")->SetAsFloat(1.5);
  ds->FieldByName("D")->SetAsDateTime(EncodeDate(2024, 2, 29));
  ds->FieldByName("T")->SetAsDateTime(EncodeTime(0, 0, 2, 500));
  ds->FieldByName("DT")->SetAsDateTime(EncodeDateTime(1, 1, 1, 12, 0, 0, 0));
  ds->FieldByName("VB")->SetAsString("xyz");
  ds->Post();
  // The length is given explicitly because the stored value includes its terminator; built from
  // the bare literal, the expected string would stop after 5 bytes.
  EXPECT_EQ(Stored(ds.get(), "S"), std::string("abcde\0", 6));
  EXPECT_EQ(Stored(ds.get(), "I"), std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(Stored(ds.get(), "SI"), std::string("\xFD\xFF", 2));
  EXPECT_EQ(Stored(ds.get(), "W"), std::string("\xFF\xFF", 2));
  EXPECT_EQ(Stored(ds.get(), "L"), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  // True is stored as a 16-bit value with all bits set, not as 1.
  EXPECT_EQ(Stored(ds.get(), "B"), std::string("\xFF\xFF", 2));
  Byte days[4];
  // The expected bytes are the day number shifted by DateDelta, written as a 32-bit little-endian
  // integer. The cast loses nothing, as a date without a time has no fraction.
  StoreLE32(days, static_cast<Cardinal>(EncodeDate(2024, 2, 29)) + DateDelta);
  EXPECT_EQ(Stored(ds.get(), "D"), std::string(reinterpret_cast<char*>(days), 4));
  EXPECT_EQ(Stored(ds.get(), "T"), std::string("\xC4\x09\x00\x00", 4));  // 2500 ms
  // A date with time is stored as an 8-byte double that counts milliseconds, unlike the 4-byte
  // integers of the date and time columns.
  std::string dt = Stored(ds.get(), "DT");
  // 0001-01-01 12:00 is one day (the "plus one") and half a day in milliseconds.
  EXPECT_DOUBLE_EQ(std::bit_cast<double>(LoadLE64(reinterpret_cast<const Byte*>(dt.data()))), 86400000.0 * 1.5);
  // The value starts with its length as two bytes, 3 here, followed by the data and zero padding
  // up to the declared size of 4, so 2 + 4 = 6 bytes.
  EXPECT_EQ(Stored(ds.get(), "VB"), std::string("\x03\x00xyz\0", 6));
  EXPECT_EQ(Stored(ds.get(), "C"), "<null>");
  // and they read back
  EXPECT_EQ(ds->FieldByName("S")->AsString(), "abcde");
  EXPECT_EQ(ds->FieldByName("W")->AsInteger(), 65535);
  EXPECT_EQ(ds->FieldByName("L")->AsLargeInt(), 0x0102030405060708);
  EXPECT_DOUBLE_EQ(ds->FieldByName("D")->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(ds->FieldByName("DT")->AsDateTime(), EncodeDateTime(1, 1, 1, 12, 0, 0, 0));
  EXPECT_EQ(ds->FieldByName("VB")->AsString(), "xyz");
}

TEST(ArrayDataSetFields, TextConversionsAndRanges) {
  auto ds = AllTypes();
  ds->Append();
  struct TCase {
    const char* Field;
    const char* Text;
    const char* Back;
  };
  for (const TCase& c : {TCase{"I", "42", "42"}, TCase{"F", "2,5", "2,5"}, TCase{"B", "True", "True"},
                         TCase{"B", "n", "False"}, TCase{"D", "01.02.2024", "01.02.2024"},
                         TCase{"T", "10:20:30", "10:20:30"}, TCase{"DT", "31.12.1999 23:59:58", "31.12.1999 23:59:58"},
                         TCase{"WS", "Ёжик!", "Ёжик"}, TCase{"I", "", ""}}) {
    ds->FieldByName(c.Field)->SetText(c.Text);
    EXPECT_EQ(ds->FieldByName(c.Field)->Text(), c.Back) << c.Field << " " << c.Text;
  }
  EXPECT_TRUE(ds->FieldByName("I")->IsNull());
  // Text that cannot be read raises EConvertError, while a number outside the field's range raises
  // EDatabaseError: 40000 is above the Smallint limit of 32767, and -1 is below the Word minimum
  // of 0.
  EXPECT_THROW(ds->FieldByName("I")->SetAsString("12x"), EConvertError);
  EXPECT_THROW(ds->FieldByName("SI")->SetAsInteger(40000), EDatabaseError);
  EXPECT_THROW(ds->FieldByName("W")->SetAsInteger(-1), EDatabaseError);
  EXPECT_THROW(ds->FieldByName("D")->SetAsString("31.02.2024"), EConvertError);
  EXPECT_THROW(ds->FieldByName("B")->SetAsString("maybe"), EConvertError);
  EXPECT_THROW(ds->FieldByName("D")->AsInteger(), EDatabaseError);  // no such access for dates
  // A fractional variant is rounded, not truncated, on its way into an integer field: 7.6 becomes
  // 8.
  ds->FieldByName("I")->SetAsVariant(TVariant(7.6));
  EXPECT_EQ(ds->FieldByName("I")->AsInteger(), 8);
  ds->FieldByName("I")->SetAsVariant(TVariant::Null());
  EXPECT_TRUE(ds->FieldByName("I")->AsVariant().IsNull());
}

TEST(ArrayDataSetFields, TextEventsReplaceTheConversion) {
  auto ds = AllTypes();
  TField* f = ds->FieldByName("I");
  // The flag tells display text from edit text, so one handler serves both DisplayText and Text.
  // It reads the value through AsString, which must not come back to this event, or the handler
  // would call itself without end.
  f->OnGetText = [](TField* s, AnsiString& text, bool display) {
    text = display ? "#" + s->AsString() : s->AsString();
  };
  // Stores the length of the text instead of its number. "four" is no number, so a stored 4 shows
  // that the handler replaced the default conversion.
  f->OnSetText = [](TField* s, const AnsiString& text) { s->SetAsInteger(static_cast<Integer>(text.size())); };
  ds->Append();
  f->SetText("four");
  EXPECT_EQ(f->AsInteger(), 4);
  EXPECT_EQ(f->DisplayText(), "#4");
  EXPECT_EQ(f->Text(), "4");
  // Set only after the 4 is stored, because SetText above ends in SetAsInteger and would be
  // rejected too. The validator runs before the new value is kept, which is why the 4 survives the
  // exception.
  f->OnValidate = [](TField* s) { throw EDatabaseError("rejected"); };
  EXPECT_THROW(f->SetAsInteger(9), EDatabaseError);
  EXPECT_EQ(f->AsInteger(), 4);  // the rejected value was not stored
}

TEST(ArrayDataSetFields, BlobsGoThroughStreams) {
  auto ds = AllTypes();
  ds->Append();
  // The explicit length keeps the zero byte and what follows it; a blob must not be cut there like
  // a C string.
  std::string bytes("a\0b\xFF", 4);
  ds->FieldByName("BL")->SetAsString(bytes);
  ds->FieldByName("M")->SetAsString("memo text");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("BL")->AsString(), bytes);
  EXPECT_EQ(static_cast<TBlobField*>(ds->FieldByName("M"))->BlobSize(), 9);
  // After Post the dataset is no longer being edited, so a stream opened for writing is refused
  // until Edit is called.
  EXPECT_THROW(std::unique_ptr<TStream>(ds->CreateBlobStream(ds->FieldByName("M"), bmWrite)), EDatabaseError);
  ds->Edit();
  {
    // The inner block destroys the stream before the dataset is asked for its state and the edit
    // is cancelled. Moving to the end makes the write append; without it the "!" would replace the
    // first letter.
    std::unique_ptr<TStream> s(ds->CreateBlobStream(ds->FieldByName("M"), bmReadWrite));
    s->Seek(0, soFromEnd);
    s->WriteBuffer("!", 1);
  }
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("M")->AsString(), "memo text");
  ds->Edit();
  TStringStream source("loaded");
  static_cast<TBlobField*>(ds->FieldByName("M"))->LoadFromStream(&source);
  ds->Post();
  TStringStream target;
  static_cast<TBlobField*>(ds->FieldByName("M"))->SaveToStream(&target);
  EXPECT_EQ(target.DataString(), "loaded");
}

TEST(ArrayDataSet, FilledDirectlyAndReadOnly) {
  std::unique_ptr<TArrayDataSet, TFree> ds(Construct<TArrayDataSet>());
  ds->FieldDefs()->Add("ID", ftInteger);
  // AppendRow returns the index of the new row, from 0, so the value 1 lands in row 0. The value
  // is passed as the raw 4 bytes of an Integer, and the dataset need not be open.
  for (Integer i = 1; i <= 3; ++i) ds->SetRowData(ds->AppendRow(), 0, &i, 4);
  EXPECT_THROW(ds->SetRowData(7, 0, nullptr, 0), EListError);
  ds->SetReadOnly(true);
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  EXPECT_THROW(ds->Append(), EDatabaseError);
  ds->SetRecNo(3);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(ds->RecNo(), 3);
  Integer four = 4;
  // Read-only stops Edit and Append but not direct filling, even while the dataset is open. Last
  // then reaches the row just added.
  ds->SetRowData(ds->AppendRow(), 0, &four, 4);
  ds->Last();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  ds->EmptyDataSet();
  EXPECT_TRUE(ds->IsEmpty());
  ds->Close();
  ds->Open();  // rows live on in the closed dataset
  EXPECT_TRUE(ds->IsEmpty());
}

TEST(ArrayDataSet, FieldsMadeInCodeDefineTheColumns) {
  std::unique_ptr<TArrayDataSet, TFree> ds(Construct<TArrayDataSet>());
  auto* name = new TStringField(ds.get());
  name->SetFieldName("Name");
  name->SetSize(10);
  name->SetRequired(true);
  // The field is attached once its name and size are set and before Open, since the link cannot be
  // changed while the dataset is open.
  name->SetDataSet(ds.get());
  ds->Open();
  // With no definitions given, Open derives them from the attached fields. The check is an ASSERT
  // because the next line reads item 0.
  ASSERT_EQ(ds->FieldDefs()->Count(), 1);
  EXPECT_EQ(ds->FieldDefs()->Items(0)->Size(), 10);
  ds->Append();
  // The failed Post leaves the new record in place, so setting the missing value and posting again
  // succeeds.
  EXPECT_THROW(ds->Post(), EDatabaseError);  // required
  name->SetAsString("x");
  ds->Post();
  EXPECT_THROW(name->SetDataSet(nullptr), EDatabaseError);  // not while open
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 1);  // fields made in code stay
}

// Rows appended whole: every value kind reads back through the fields, a
// null stays apart from an empty value, a value larger than a block of the
// row store keeps its bytes, and such a row can still be set, edited and
// streamed like a row filled value by value.
TEST(ArrayDataSet, RowsAppendedWholeReadEditAndStreamLikeOthers) {
  std::unique_ptr<TArrayDataSet, TFree> ds(Construct<TArrayDataSet>());
  ds->FieldDefs()->Add("ID", ftInteger);
  ds->FieldDefs()->Add("NAME", ftString, 20);
  ds->FieldDefs()->Add("NOTE", ftMemo);
  ds->FieldDefs()->Add("SUM", ftFloat);
  const std::string big(200000, 'x');  // beyond one block of the row store
  const std::string name = "Иванов";
  for (Integer id = 1; id <= 3; ++id) {
    double sum = id * 1.5;
    // One pointer and size per column, in definition order. A null pointer means null whatever the
    // size says, while a valid pointer with size 0 is an empty value. The string's size includes
    // its terminator; the memo's does not.
    TArrayDataSet::TRowValue row[4] = {
        {&id, 4},
        {name.c_str(), static_cast<Integer>(name.size() + 1)},
        {id == 2 ? big.data() : "", id == 2 ? static_cast<Integer>(big.size()) : 0},
        {id == 3 ? nullptr : &sum, 8}};
    EXPECT_EQ(ds->AppendRow(row), id - 1);
  }
  EXPECT_EQ(ds->RowData(0, 2), std::optional<std::string>(""));  // empty, not null
  EXPECT_FALSE(ds->RowData(2, 3).has_value());
  // A column that does not exist reads as no value here, whereas SetRowData raises for a bad row.
  EXPECT_FALSE(ds->RowData(0, 9).has_value());
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), name);
  EXPECT_EQ(ds->FieldByName("SUM")->AsFloat(), 1.5);
  ds->Next();
  EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), big);
  ds->Next();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds->FieldByName("SUM")->IsNull());
  EXPECT_FALSE(ds->FieldByName("NOTE")->IsNull());

  ds->Edit();  // an edited row keeps the values it did not change
  ds->FieldByName("SUM")->SetAsFloat(7);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("SUM")->AsFloat(), 7.0);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), name);
  Integer ten = 10;
  // Writes to the first row while the cursor stands on the third; First then has to show the new
  // value, and the other columns and the big memo in the next row must be unchanged.
  ds->SetRowData(0, 0, &ten, 4);  // set in place after the row was appended whole
  ds->First();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 10);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), name);
  EXPECT_EQ(ds->RowData(1, 2), std::optional<std::string>(big));

  // Read by index the cursor stays where it is; an edited row deleted
  // takes its values along (a leak or a double free shows under ASan).
  ds->Last();
  // The view gives a pointer and a size, so the bytes are copied by length, and this is done
  // before the rows change again.
  const TArrayDataSet::TCellView note = ds->RowValue(1, 2);
  EXPECT_EQ(std::string(note.Data, note.Size), big);
  EXPECT_EQ(ds->RowValue(2, 3).Size, sizeof(double));
  // A column or row outside the range, including row -1, reads as null instead of raising.
  EXPECT_TRUE(ds->RowValue(0, 9).Null);
  EXPECT_TRUE(ds->RowValue(3, 0).Null);
  EXPECT_TRUE(ds->RowValue(-1, 0).Null);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  // The cursor is on the last row, so after the deletion it falls back to the second one, whose
  // note is the big text.
  ds->Delete();
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), big);

  ds->EmptyDataSet();
  EXPECT_TRUE(ds->IsEmpty());
  Integer one = 1;
  // Gives one value for a table of four columns.
  TArrayDataSet::TRowValue again[1] = {{&one, 4}};
  ds->AppendRow(again);
  ds->Resync();
  ds->First();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());  // values the row did not give are null
}

}  // namespace
