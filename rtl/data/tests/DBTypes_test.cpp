/*
 * Packs datasets and relations into one flat little-endian block, reads such blocks back through
 * TTransporter, and checks both directions. Expected bytes are put together by hand with TBytes,
 * Header and Packed, so the writer is compared with a layout it had no part in, and the reader
 * also gets blocks that are cut, foreign or spoiled by Patch32. Source rows come from MakeArray or
 * from a relation fixture; Pack runs the writer over them and OpenBytes opens the result. At the
 * end a packed sample is run through the shared dataset protocol suite by way of a factory.
 */
#include "DBTypes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../../platform/tests/DataSetProtocol.h"
#include "ArrayDataSet.h"
#include "CodePage.h"
#include "PrintAnsi.h"
#include "Relation.h"

using namespace qrv;
using plat::Construct;
using plat::EDatabaseError;
using plat::TArrayDataSet;
using plat::TStringStream;
using plat::testing_ds::IDs;

namespace {

using plat::TOwned;

// Packed bytes written by hand, field by field, little-endian.
class TBytes {
 public:
  // Returns the object itself so that calls chain; the wider integer writers below come down to
  // this one.
  TBytes& U8(Byte v) {
    S.push_back(static_cast<char>(v));
    return *this;
  }
  // The low half goes first here and in the wider writers, so the bytes come out little-endian
  // whatever the host's order: U32(128) gives 80 00 00 00.
  TBytes& U16(Word v) { return U8(static_cast<Byte>(v)).U8(static_cast<Byte>(v >> 8)); }
  TBytes& U32(Cardinal v) { return U16(static_cast<Word>(v)).U16(static_cast<Word>(v >> 16)); }
  TBytes& U64(plat::UInt64 v) { return U32(static_cast<Cardinal>(v)).U32(static_cast<Cardinal>(v >> 32)); }
  TBytes& F64(double v) { return U64(std::bit_cast<plat::UInt64>(v)); }
  // Appends the bytes without a length. A view carries its own size, so zeros inside it are kept.
  TBytes& Raw(std::string_view v) {
    S.append(v);
    return *this;
  }
  // The length is a 32-bit count of bytes and no closing zero is stored: Text("Ab") is 02 00 00 00
  // 41 42, six bytes.
  TBytes& Text(std::string_view v) { return U32(static_cast<Cardinal>(v.size())).Raw(v); }
  // A 36-byte definition: length byte, 32 name bytes, code, 16-bit size.
  TBytes& Def(std::string_view name, Byte code, Word size) {
    // The name may have at most 32 bytes: the padding below subtracts its size as an unsigned
    // number, which would wrap round for a longer one.
    U8(static_cast<Byte>(name.size())).Raw(name);
    S.append(32 - name.size(), '\0');
    return U8(code).U16(size);
  }
  std::string S;
};

// Five 32-bit words, 20 bytes: record count at offset 0, field count at 4, start at 8, end at 12,
// signature at 16. Tests that read or patch a header rely on these offsets.
TBytes Header(Integer records, Integer fields, Cardinal start, Cardinal end, Cardinal signature = PackedSignature) {
  TBytes b;
  b.U32(static_cast<Cardinal>(records)).U32(static_cast<Cardinal>(fields)).U32(start).U32(end).U32(signature);
  return b;
}

// A whole block: header with the positions worked out, definitions, info
// and the records' bytes.
std::string Packed(Integer records, const TBytes& defs, const std::string& records_bytes,
                   const std::string& info = std::string()) {
  // The field count follows from the length of the definitions, so defs must hold whole 36-byte
  // entries and nothing else.
  auto fields = static_cast<Integer>(defs.S.size() / 36);
  // The records start right after whatever precedes them: three definitions without info give 20 +
  // 108 = 128.
  auto start = static_cast<Cardinal>(20 + defs.S.size() + info.size());
  // The end is exclusive, one past the last record byte; a block without records has equal start
  // and end.
  auto end = static_cast<Cardinal>(start + records_bytes.size());
  return Header(records, fields, start, end).S + defs.S + info + records_bytes;
}

// Overwrites four bytes in place, low byte first, and leaves the size alone; at + 4 must not pass
// the end of the string.
void Patch32(std::string& bytes, size_t at, Cardinal value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// When the bytes are corrupt the exception leaves from here, and the owner t frees the reader on
// the way out.
TOwned<TTransporter> OpenBytes(const std::string& bytes) {
  TOwned<TTransporter> t(Construct<TTransporter>());
  t->OpenStream(new TStringStream(bytes));
  return t;
}

// ---- datasets to write ------------------------------------------------------

struct TColumn {
  // Only the pointer is held, so the text must stay alive and in place until MakeArray has added
  // the definition.
  const char* Name;
  plat::TFieldType Type;
  Integer Size = 0;
};

// Values as native bytes; none is null.
using TRowValues = std::vector<std::optional<std::string>>;

template <class T>
std::string Native(T value) {
  // Copies the object's bytes as they lie in memory, so T must be trivially copyable.
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}
// Native texts include their closing zero while packed ones do not: Str("Ab") is three bytes, but
// the writer stores a length of 2.
std::string Str(std::string_view text) { return std::string(text) + '\0'; }

// The dataset is returned closed, which lets a test attach fields of its own before it is opened.
TOwned<TArrayDataSet> MakeArray(const std::vector<TColumn>& columns, const std::vector<TRowValues>& rows) {
  TOwned<TArrayDataSet> ds(Construct<TArrayDataSet>());
  for (const TColumn& c : columns) ds->FieldDefs()->Add(c.Name, c.Type, c.Size);
  for (const TRowValues& row : rows) {
    Integer r = ds->AppendRow();
    // An entry without a value is skipped, so its cell stays as AppendRow made it, and the layouts
    // below expect that to be null. A row shorter than the columns leaves the rest null in the
    // same way.
    for (size_t i = 0; i < row.size(); ++i)
      if (row[i]) ds->SetRowData(r, static_cast<Integer>(i), row[i]->data(), static_cast<Integer>(row[i]->size()));
  }
  return ds;
}

std::string Pack(TDataSet* ds, const TCheckNextRecord& check = nullptr, TStream* info = nullptr) {
  TStringStream out;
  // The dataset writer throws on a closed dataset, so it is opened here; one that is already open
  // is used as it stands.
  if (!ds->Active()) ds->Open();
  PackData(ds, &out, check, info);
  return out.DataString();
}

// ---- writer: byte-exact layouts -----------------------------------------------

TEST(PackDataLayout, ThreeFieldsStartAt128WithOneBitmapByteAndNullsTakeNoBytes) {
  auto ds = MakeArray({{"ID", plat::ftInteger}, {"Name", plat::ftString, 10}, {"Amount", plat::ftFloat}},
                      {{Native<Integer>(1), Str("Ab"), Native(2.5)}, {Native<Integer>(2), Str("Xyz"), std::nullopt}});
  TBytes defs;
  defs.Def("ID", 3, 4).Def("Name", 1, 10).Def("Amount", 6, 8);
  TBytes records;
  // The leading byte has one bit per field, the first field in bit 0. 0x07 marks three values; the
  // 0x03 of the next record leaves out Amount, and its eight bytes with it.
  records.U8(0x07).U32(1).Text("Ab").F64(2.5);
  records.U8(0x03).U32(2).Text("Xyz");
  std::string expected = Packed(2, defs, records.S);
  EXPECT_EQ(Pack(ds.get()), expected);
  EXPECT_EQ(expected.substr(8, 4), TBytes().U32(128).S);
}

TEST(PackDataLayout, NineFieldsTakeTwoBitmapBytes) {
  std::vector<TColumn> columns;
  std::vector<std::string> names;
  // The names are complete before any pointer is taken: a growing vector moves its strings, and
  // short ones keep their characters inside themselves, so earlier c_str results would dangle.
  for (int i = 0; i < 9; ++i) names.push_back("F" + std::to_string(i));
  for (auto& n : names) columns.push_back({n.c_str(), plat::ftSmallint});
  TRowValues row(9);
  row[0] = Native<plat::SmallInt>(1);
  row[8] = Native<plat::SmallInt>(9);
  auto ds = MakeArray(columns, {row});
  std::string bytes = Pack(ds.get());
  // The records start at 20 + 9 * 36 = 344. The six bytes there are two of bitmap and two values
  // of two bytes; the seven null fields add nothing.
  ASSERT_EQ(bytes.size(), 20u + 9 * 36 + 6);
  // Field 8 is bit 0 of the second byte.
  EXPECT_EQ(bytes.substr(344), std::string("\x01\x01\x01\x00\x09\x00", 6));
  // Within a definition the code stands at offset 33, after the length byte and the 32 name bytes,
  // and the size follows at 34.
  EXPECT_EQ(bytes[20 + 8 * 36 + 33], 2);
}

TEST(PackDataLayout, LongNamesAreCutTo32Characters) {
  std::string name(40, 'N');
  // The odd letter is the last one that must survive, so a cut one character too early would show.
  name[31] = 'L';
  auto ds = MakeArray({{name.c_str(), plat::ftInteger}}, {});
  std::string bytes = Pack(ds.get());
  // The length byte holds the cut length, not the 40 of the source.
  EXPECT_EQ(static_cast<Byte>(bytes[20]), 32);
  EXPECT_EQ(bytes.substr(21, 32), name.substr(0, 32));
  auto t = OpenBytes(bytes);
  EXPECT_EQ(t->Fields()->Fields(0)->FieldName(), name.substr(0, 32));
}

TEST(PackDataLayout, InfoBlockLiesBetweenDefinitionsAndStartPos) {
  auto ds = MakeArray({{"ID", plat::ftInteger}}, {{Native<Integer>(5)}});
  TStringStream info("0123456789");
  info.SetPosition(7);  // copied whole, from its beginning
  std::string bytes = Pack(ds.get(), nullptr, &info);
  EXPECT_EQ(bytes.substr(8, 4), TBytes().U32(20 + 36 + 10).S);
  EXPECT_EQ(bytes.substr(56, 10), "0123456789");

  auto t = OpenBytes(bytes);
  TStringStream got;
  EXPECT_TRUE(t->GetInfo(&got));
  EXPECT_EQ(got.DataString(), "0123456789");
  // Fetching the info must leave the current record readable.
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 5);
  // Without a stream to copy to, the answer is false even though the block has info.
  EXPECT_FALSE(t->GetInfo(nullptr));

  auto plain = OpenBytes(Pack(ds.get()));
  TStringStream none;
  // Here the definitions end exactly where the records start, at 56, so there is no info and the
  // target stays empty.
  EXPECT_FALSE(plain->GetInfo(&none));
  EXPECT_EQ(none.Size(), 0);
}

TEST(PackDataLayout, EmptyDatasetHasHeaderAndDefinitionsOnly) {
  auto ds = MakeArray({{"ID", plat::ftInteger}}, {});
  std::string bytes = Pack(ds.get());
  TBytes defs;
  defs.Def("ID", 3, 4);
  EXPECT_EQ(bytes, Packed(0, defs, ""));
  auto t = OpenBytes(bytes);
  EXPECT_TRUE(t->IsEmpty());
  // A field read while there is no record answers null and does not throw.
  EXPECT_TRUE(t->FieldByName("ID")->IsNull());
  EXPECT_EQ(t->RecordCount(), 0);
}

TEST(PackDataLayout, PositionsAreAbsoluteInTheHoldingStream) {
  auto ds = MakeArray({{"ID", plat::ftInteger}}, {{Native<Integer>(42)}});
  ds->Open();
  TStringStream out;
  out.WriteString("JUNK");
  PackData(ds.get(), &out);
  EXPECT_EQ(out.Position(), out.Size());
  // The start word is now at 4 + 8 = 12, and its value counts from the beginning of the stream:
  // 64, not 60.
  EXPECT_EQ(out.DataString().substr(12, 4), TBytes().U32(4 + 20 + 36).S);
  // The reader takes the header from the stream's current position, so that must be the header's
  // first byte.
  out.SetPosition(4);
  TOwned<TTransporter> t(Construct<TTransporter>());
  t->SetStream(&out);  // not owned: survives the dataset
  t->Open();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 42);
  t->Close();
  // Closing drops the reader's pointer but does not free the stream, which is still asked for its
  // size on the next line.
  EXPECT_EQ(t->Stream(), nullptr);
  EXPECT_EQ(out.Size(), 4 + 20 + 36 + 5);
}

TEST(PackDataLayout, MissingDatasetOrStreamWritesNothing) {
  TStringStream out;
  // The casts choose between the dataset and the relation overload; a bare nullptr would fit both.
  PackData(static_cast<TDataSet*>(nullptr), &out);
  PackData(static_cast<TRelation*>(nullptr), &out);
  auto ds = MakeArray({{"ID", plat::ftInteger}}, {});
  // This dataset is closed, yet no error comes: without a stream the call ends before that
  // matters.
  PackData(ds.get(), nullptr);
  EXPECT_EQ(out.Size(), 0);
}

TEST(PackDataLayout, ErrorsOutsideRecordsReachTheCallerWithControlsEnabled) {
  auto ds = MakeArray({{"ID", plat::ftInteger}}, {});
  TStringStream out;
  EXPECT_THROW(PackData(ds.get(), &out), EDatabaseError);  // a closed dataset
  // Controls have to be enabled again on the throwing path too, or the dataset would stay silent
  // for its viewers.
  EXPECT_FALSE(ds->ControlsDisabled());
}

// ---- writer and reader: kinds of fields ----------------------------------------

TEST(PackDataKinds, TextsBytesAndBlobsComeBackAsTheReaderPresentsThem) {
  std::u16string wide = u"Привет, wide";
  // The size takes in the closing zero, which c_str guarantees: (12 + 1) * 2 = 26 bytes.
  std::string wideNative(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2);
  // A native ftVarBytes value starts with a 16-bit length, here 3. The explicit counts keep the
  // zero bytes, at which a plain literal would be cut.
  std::string varBytes = std::string("\x03\x00", 2) + std::string("a\0b", 3);
  auto ds = MakeArray({{"W", plat::ftWideString, 50},
                       {"G", plat::ftGuid, 38},
                       {"V", plat::ftVarBytes, 8},
                       {"B", plat::ftBlob},
                       {"M", plat::ftMemo},
                       {"D", plat::ftDate},
                       {"L", plat::ftLargeint}},
                      {{wideNative, Str("{00000000-0000-0000-0000-000000000001}"), varBytes,
                        std::string("\x00\xFF\x01", 3), std::string("memo text"), Native<Integer>(738000),
                        Native<plat::Int64>(1LL << 40)}});
  std::string bytes = Pack(ds.get());
  // Wide strings are stored as code 1 with their size in characters; code
  // 13 goes length-prefixed.
  EXPECT_EQ(bytes[20 + 33], 1);
  EXPECT_EQ(bytes.substr(20 + 34, 2), TBytes().U16(50).S);
  EXPECT_EQ(bytes[20 + 2 * 36 + 33], 13);

  auto t = OpenBytes(bytes);
  struct TCase {
    const char* Name;
    plat::TFieldType Type;
    Integer Size;
  };
  // Types and sizes are those seen after the round trip, not those declared: G was declared with
  // 38 and comes back with 39, V with 8 and comes back as a memo with 10.
  for (const TCase& c : std::vector<TCase>{{"W", plat::ftString, 50},
                                           {"G", plat::ftString, 39},
                                           {"V", plat::ftMemo, 10},
                                           {"B", plat::ftBlob, 0},
                                           {"M", plat::ftMemo, 0},
                                           {"D", plat::ftDate, 0},
                                           {"L", plat::ftLargeint, 0}}) {
    TField* f = t->FieldByName(c.Name);
    EXPECT_EQ(f->DataType(), c.Type) << c.Name;
    EXPECT_EQ(f->Size(), c.Size) << c.Name;
  }
  EXPECT_ANSI_EQ(t->FieldByName("W")->AsString(), plat::UnicodeToAnsi(wide));
  EXPECT_EQ(t->FieldByName("G")->AsString(), "{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(t->FieldByName("V")->AsString(), std::string("a\0b", 3));
  EXPECT_EQ(t->FieldByName("B")->AsString(), std::string("\x00\xFF\x01", 3));
  EXPECT_EQ(t->FieldByName("M")->AsString(), "memo text");
  EXPECT_EQ(t->FieldByName("D")->AsDateTime(), ds->FieldByName("D")->AsDateTime());
  // The value needs more than 32 bits, so a narrowing anywhere on the way would show.
  EXPECT_EQ(t->FieldByName("L")->AsLargeInt(), 1LL << 40);
}

// ---- writer: failing records -------------------------------------------------------

// A text field that fails on the value "bad", as a broken converter would.
class TFailingField : public plat::TStringField {
 public:
  using TStringField::TStringField;

 protected:
  AnsiString GetAsString() const override {
    AnsiString s = TStringField::GetAsString();
    // The field stands second in its fixture, so the error comes in the middle of a record, after
    // ID has had its turn.
    if (s == "bad") throw plat::EConvertError("bad record");
    return s;
  }
};

class PackDataFailures : public testing::Test {
 protected:
  void SetUp() override {
    DS = MakeArray({{"ID", plat::ftInteger}, {"Name", plat::ftString, 10}},
                   {{Native<Integer>(1), Str("a")}, {Native<Integer>(2), Str("bad")}, {Native<Integer>(3), Str("c")}});
    // Fields attached before opening are used in place of default ones, which is how the failing
    // field gets in. They are attached in the order Defs lists them and have the dataset as owner,
    // so it frees them.
    auto* id = Construct<plat::TIntegerField>(DS.get());
    id->SetFieldName("ID");
    id->SetDataSet(DS.get());
    auto* name = Construct<TFailingField>(DS.get());
    name->SetSize(10);
    name->SetFieldName("Name");
    name->SetDataSet(DS.get());
    Defs.Def("ID", 3, 4).Def("Name", 1, 10);
  }
  TOwned<TArrayDataSet> DS;
  TBytes Defs;
  std::vector<std::string> Messages;
  // The writer calls this once per record: an empty message means the record was written, any
  // other is the error's text. A false answer ends the packing.
  TCheckNextRecord Trace(bool stopOnError) {
    return [this, stopOnError](const UnicodeString& message) {
      Messages.push_back(plat::UnicodeToAnsi(message));
      return !(stopOnError && !message.empty());
    };
  }
};

TEST_F(PackDataFailures, FailedRecordIsRolledBackAndTheNextOverwritesIt) {
  std::string bytes = Pack(DS.get(), Trace(false));
  TBytes records;
  // Record 3 follows record 1 directly, and the header counts two records, not the three that were
  // tried.
  records.U8(0x03).U32(1).Text("a").U8(0x03).U32(3).Text("c");
  EXPECT_EQ(bytes, Packed(2, Defs, records.S));
  EXPECT_EQ(Messages, (std::vector<std::string>{"", "bad record", ""}));
  EXPECT_TRUE(DS->Eof());
}

TEST_F(PackDataFailures, CallbackStopsAndTheHeaderDescribesTheRecordsBefore) {
  DS->Open();
  TStringStream out;
  PackData(DS.get(), &out, Trace(true));
  TBytes records;
  records.U8(0x03).U32(1).Text("a");
  std::string expected = Packed(1, Defs, records.S);
  // The failed record's bytes may stay behind EndPos; they are no data.
  EXPECT_EQ(out.DataString().substr(0, expected.size()), expected);
  // The position is left at the end of the valid data, not of the stream, so whatever is written
  // next covers the leftovers.
  EXPECT_EQ(out.Position(), static_cast<plat::Int64>(expected.size()));
  EXPECT_EQ(Messages, (std::vector<std::string>{"", "bad record"}));
  EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 2);  // stopped there
  EXPECT_FALSE(DS->ControlsDisabled());
  auto t = OpenBytes(out.DataString());
  EXPECT_EQ(IDs(t.get()), std::vector<Integer>{1});
}

// ---- relation writer ---------------------------------------------------------------

// A sector whose raw reading fails for the value 13.
class TFailingSector : public TSector {
 public:
  explicit TFailingSector(plat::TCollection* collection = nullptr) : TSector(collection) { FPlainSlot = false; }
  bool GetBufData(const void* recBuf, void* data) override {
    bool has = TSector::GetBufData(recBuf, data);
    // The value is looked at after the base class has filled data, and a call with null data must
    // get through without being read. A plain Exception is thrown, so the writer's skipping of
    // records cannot depend on database errors alone.
    if (data && DataType() == sdtInt && *static_cast<Integer*>(data) == 13) throw plat::Exception("unlucky");
    return has;
  }
};

class TFailingRelation : public TRelation {
 public:
  using TRelation::TRelation;
  // The collection's item maker decides the class of the relation's sectors, so the ordinary list
  // in Make ends up with failing ones.
  plat::TCollection* CreateMainSectors() override {
    return new plat::TCollection(plat::NewCollectionItem<TFailingSector>);
  }
};

class PackRelation : public testing::Test {
 protected:
  template <class R = TRelation>
  void Make() {
    Rel.reset(Construct<R>("R"));
    Rel->AddSectors({NewSector("ID", sdtInt), NewSector("Name", sdtChar, 10), NewSector("Small", sdtInt, 2),
                     NewSector("Flag", sdtBool), NewSector("Note", sdtMemo, 100), NewSector("Data", sdtBlob),
                     NewSector("Big", sdtInt64), NewSector("W", sdtWide, 50)});
    Rel->Open();
  }
  // The record is already listed when it is returned, and tests go on setting values in it.
  // Sectors left untouched stay null.
  void* Add(Integer id) {
    void* rec = Rel->InitRecord(true);
    Rel->SectorByName("ID")->SetBufInteger(rec, id);
    Rel->Add(rec);
    return rec;
  }
  // Inside this fixture the name hides the free Pack, so the relation overload of PackData is
  // tested.
  std::string Pack() {
    TStringStream out;
    PackData(Rel.get(), &out);
    return out.DataString();
  }
  TOwned<TRelation> Rel;
};

TEST_F(PackRelation, DefinitionsFollowTheSectorsAndValuesReadBack) {
  Make();
  void* rec = Add(7);
  Rel->SectorByName("Name")->SetBufString(rec, "Hello");
  Rel->SectorByName("Small")->SetBufInteger(rec, 5);
  Rel->SectorByName("Flag")->SetBufBoolean(rec, -1);
  Rel->SectorByName("Note")->SetBufString(rec, "memo text");
  Rel->SectorByName("Data")->SetBufString(rec, std::string("\x00\x01\x02", 3));
  Rel->SectorByName("Big")->SetBufInt64(rec, 1LL << 40);
  Rel->SectorByName("W")->SetBufWideStr(rec, u"Юникод");
  // Eight sectors fit one bitmap byte, so this record packs into five bytes: 01 and the
  // identifier.
  Add(8);
  std::string bytes = Pack();
  TBytes defs;
  // Some sectors change on the way out: Flag goes as a two-byte integer, Note as text with 99 for
  // its declared 100, and W under code 1, although SectorTypeToFieldType answers 24 for sdtWide.
  defs.Def("ID", 3, 4).Def("Name", 1, 10).Def("Small", 2, 2).Def("Flag", 2, 2).Def("Note", 1, 99).Def("Data", 15, 8)
      .Def("Big", 25, 8).Def("W", 1, 50);
  ASSERT_GE(bytes.size(), 20 + defs.S.size());
  EXPECT_EQ(bytes.substr(20, defs.S.size()), defs.S);
  // The second record holds its identifier only.
  EXPECT_EQ(bytes.substr(bytes.size() - 5), TBytes().U8(0x01).U32(8).S);

  auto t = OpenBytes(bytes);
  EXPECT_EQ(t->RecordCount(), 2);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 7);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Hello");
  EXPECT_EQ(t->FieldByName("Small")->AsInteger(), 5);
  // Flag was set to -1 and is read as an integer, so the test asks only for a non-zero value.
  EXPECT_NE(t->FieldByName("Flag")->AsInteger(), 0);
  EXPECT_EQ(t->FieldByName("Note")->AsString(), "memo text");
  EXPECT_EQ(t->FieldByName("Data")->AsString(), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(t->FieldByName("Big")->AsLargeInt(), 1LL << 40);
  EXPECT_ANSI_EQ(t->FieldByName("W")->AsString(), "Юникод");
  t->Next();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 8);
  EXPECT_TRUE(t->FieldByName("Name")->IsNull());
  EXPECT_TRUE(t->FieldByName("Data")->IsNull());
}

TEST_F(PackRelation, FailingRecordIsSkippedAndInactiveRelationWritesNothing) {
  Make<TFailingRelation>();
  for (Integer id : {12, 13, 14}) Add(id);
  auto t = OpenBytes(Pack());
  EXPECT_EQ(t->RecordCount(), 2);
  EXPECT_EQ(IDs(t.get()), (std::vector<Integer>{12, 14}));
  Rel->Close();
  // A closed relation gives no bytes at all, not even a header, where a closed dataset makes the
  // writer throw.
  EXPECT_TRUE(Pack().empty());
}

// ---- type mappings ---------------------------------------------------------------

TEST(PackTypeMappings, SectorTypesToFieldCodesAndBack) {
  struct TCase {
    TSectorDataType Type;
    Cardinal Size;
    Byte Code;
  };
  // For sdtInt the size picks the code: 1 and 2 bytes give 2, 4 bytes give 3, 8 bytes give 25.
  for (const TCase& c : std::vector<TCase>{{sdtChar, 21, 1}, {sdtInt, 1, 2}, {sdtInt, 2, 2}, {sdtInt, 4, 3},
                                           {sdtInt, 8, 25}, {sdtFloat, 8, 6}, {sdtBool, 2, 2}, {sdtPointer, 8, 25},
                                           {sdtMemo, 8, 1}, {sdtBlob, 8, 15}, {sdtWide, 50, 24}, {sdtInt64, 8, 25}})
    EXPECT_EQ(SectorTypeToFieldType(c.Type, c.Size), c.Code) << int(c.Type) << " " << c.Size;

  struct TBack {
    Byte Code;
    TSectorDataType Type;
  };
  // This is not the inverse of the mapping above: sdtBool goes out as 2 and returns as sdtInt,
  // sdtMemo as 1 and returns as sdtChar, sdtBlob as 15 and returns as sdtChar.
  for (const TBack& c : std::vector<TBack>{{2, sdtInt}, {3, sdtInt}, {4, sdtInt}, {9, sdtInt}, {10, sdtInt},
                                           {14, sdtInt}, {5, sdtBool}, {6, sdtFloat}, {7, sdtFloat}, {11, sdtFloat},
                                           {16, sdtBlob}, {24, sdtWide}, {25, sdtInt64}, {50, sdtPointer},
                                           {1, sdtChar}, {15, sdtChar}, {12, sdtChar}, {35, sdtChar}})
    EXPECT_EQ(FieldTypeToSectorType(static_cast<plat::TFieldType>(c.Code)), c.Type) << int(c.Code);
}

// ---- reader --------------------------------------------------------------------------

TEST(TransporterRead, RepeatedNamesGetTheirIndexAppended) {
  TBytes defs;
  // Names clash without regard to case, and the index is appended until the name is free: "id" at
  // index 3 turns into id3, equal to ID3, and then into id33, while the last one is free at once
  // as ID4.
  defs.Def("ID", 3, 4).Def("ID3", 3, 4).Def("X", 3, 4).Def("id", 3, 4).Def("ID", 3, 4);
  auto t = OpenBytes(Packed(0, defs, ""));
  std::vector<AnsiString> names;
  t->GetFieldNames(names);
  // The fourth clashes with ID and becomes ID3, which is taken too.
  EXPECT_EQ(names, (std::vector<AnsiString>{"ID", "ID3", "X", "id33", "ID4"}));
}

TEST(TransporterRead, CodesMapAndOverlongStringsAreCut) {
  TBytes defs;
  defs.Def("S", 1, 10).Def("N", 3, 4).Def("V", 13, 8).Def("G", 35, 38);
  TBytes rec;
  // S holds twelve letters against a declared size of 10. The reader must still step over all
  // twelve, or N and the values after it would be read from the wrong place.
  rec.U8(0x0F).Text("ABCDEFGHIJKL").U32(77).Text("raw").Text("{guid}");
  auto t = OpenBytes(Packed(1, defs, rec.S));
  EXPECT_EQ(t->FieldByName("S")->AsString(), "ABCDEFGHIJ");
  EXPECT_EQ(t->FieldByName("N")->AsInteger(), 77);
  EXPECT_EQ(t->FieldByName("V")->DataType(), plat::ftMemo);
  EXPECT_EQ(t->FieldByName("V")->AsString(), "raw");
  EXPECT_EQ(t->FieldByName("G")->DataType(), plat::ftString);
  EXPECT_EQ(t->FieldByName("G")->AsString(), "{guid}");
}

TEST(TransporterRead, BlobsAreReadOnDemandAsCopies) {
  TBytes defs;
  defs.Def("B", 15, 0).Def("N", 3, 4);
  TBytes recs;
  recs.U8(0x03).Text("blob one").U32(1);
  recs.U8(0x02).U32(2);
  auto t = OpenBytes(Packed(2, defs, recs.S));
  TField* b = t->FieldByName("B");
  // Making a blob stream has to fetch bytes from elsewhere in the data; the position is put back
  // so that the next record is still read from where it starts.
  plat::Int64 before = t->Stream()->Position();
  std::unique_ptr<TStream> s(t->CreateBlobStream(b, plat::bmReadWrite));
  EXPECT_EQ(t->Stream()->Position(), before);
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(s->Size(), 8);
  s->WriteBuffer("XX", 2);  // a copy: the data stays
  EXPECT_EQ(b->AsString(), "blob one");
  t->Next();
  EXPECT_TRUE(b->IsNull());
  // A null blob gives an empty stream, not a null pointer, so callers may use the result without a
  // test.
  EXPECT_EQ(std::unique_ptr<TStream>(t->CreateBlobStream(b, plat::bmRead))->Size(), 0);
  EXPECT_EQ(t->FieldByName("N")->AsInteger(), 2);
}

class TransporterMoves : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<TRowValues> rows;
    for (Integer id = 1; id <= 4; ++id) rows.push_back({Native(id), Str(std::string(id, 'x'))});
    // The source dataset ends with SetUp; the reader works on its own copy of the packed bytes.
    auto ds = MakeArray({{"ID", plat::ftInteger}, {"Name", plat::ftString, 8}}, rows);
    T = OpenBytes(Pack(ds.get()));
  }
  Integer ID() { return T->FieldByName("ID")->AsInteger(); }
  TOwned<TTransporter> T;
};

TEST_F(TransporterMoves, NextPriorAndLastScanTheRecords) {
  EXPECT_EQ(ID(), 1);
  T->Next();
  T->Prior();  // from the second: the first
  EXPECT_EQ(ID(), 1);
  // Reaching the first record by moving back does not set Bof; only the move that finds nothing
  // before it does.
  EXPECT_FALSE(T->Bof());
  T->Prior();  // again: the beginning
  EXPECT_TRUE(T->Bof());
  EXPECT_EQ(ID(), 1);
  T->Last();
  EXPECT_TRUE(T->Eof());
  EXPECT_EQ(ID(), 4);
  T->Prior();
  EXPECT_EQ(ID(), 3);
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "xxx");
  // The first of these moves reaches record 4, and the second finds nothing more, sets Eof and
  // stays there.
  T->Next();
  T->Next();
  EXPECT_TRUE(T->Eof());
  EXPECT_EQ(ID(), 4);
  EXPECT_EQ(T->RecordCount(), 4);
  // The reader does not number its records, so the answer is 0 wherever it stands.
  EXPECT_EQ(T->RecNo(), 0);
  EXPECT_FALSE(T->CanModify());
  EXPECT_THROW(T->Edit(), EDatabaseError);
  EXPECT_THROW(T->Delete(), EDatabaseError);
  // The refused edit and delete must leave the current record as it was.
  EXPECT_EQ(ID(), 4);
}

TEST_F(TransporterMoves, StopTraceEndsAForwardRead) {
  std::vector<Integer> seen;
  for (; !T->Eof(); T->Next()) {
    seen.push_back(ID());
    // The next move then reports the end without leaving record 2, which finishes the loop.
    if (ID() == 2) T->StopTrace();
  }
  EXPECT_EQ(seen, (std::vector<Integer>{1, 2}));
  EXPECT_EQ(ID(), 2);
  T->Prior();
  EXPECT_EQ(ID(), 1);
  T->Next();
  T->Next();
  EXPECT_EQ(ID(), 3);  // the stop held for one move only
  // A stop leaves the reader past the end: when the current record cannot
  // be fetched again, moving back from there gives the last record.
  T->StopTrace();
  T->Resync();
  EXPECT_EQ(ID(), 4);
}

TEST(TransporterOpen, DataStreamMissing) {
  TOwned<TTransporter> t(Construct<TTransporter>());
  try {
    // Caught by hand because the text is checked as well as the type.
    t->Open();
    FAIL() << "opened without a stream";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Data Stream Missing");
  }
  EXPECT_FALSE(t->Active());
}

TEST(TransporterOpen, ShortOrForeignDataOpensWithoutFieldsOrRecords) {
  std::string foreign = Packed(1, TBytes().Def("ID", 3, 4), TBytes().U8(1).U32(1).S);
  // Offset 16 is the signature. Data with a strange one opens as an empty dataset, while a bad
  // count or position under the right signature is an error.
  Patch32(foreign, 16, 0x12345678);
  for (const std::string& bytes : {std::string("short"), std::string(), foreign}) {
    auto t = OpenBytes(bytes);
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->FieldCount(), 0);
    EXPECT_TRUE(t->IsEmpty());
    EXPECT_EQ(t->RecordCount(), 0);
  }
}

TEST(TransporterOpen, ZeroSignatureReadsAsPackedData) {
  std::string bytes = Packed(1, TBytes().Def("ID", 3, 4), TBytes().U8(1).U32(31).S);
  Patch32(bytes, 16, 0);
  auto t = OpenBytes(bytes);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 31);
}

TEST(TransporterOpen, OpenFileLoadsTheWholeFile) {
  auto ds = MakeArray({{"ID", plat::ftInteger}}, {{Native<Integer>(9)}});
  TStringStream bytes(Pack(ds.get()));
  // The process id keeps test runs going on at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("packed_" + std::to_string(::getpid()) + ".dat");
  bytes.SaveToFile(path.string());
  TOwned<TTransporter> t(Construct<TTransporter>());
  t->OpenFile(path.string());
  // The file is gone before the first value is read, so the reader must have taken in its contents
  // already.
  std::filesystem::remove(path);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 9);
  // OpenFile makes the stream itself, so the reader has to be the one that frees it.
  EXPECT_TRUE(t->FreeStreamAfterClose());
}

// ---- borrowed streams ----------------------------------------------------------

// Whether its opening worked or failed, a reader whose borrowed stream dies
// is closed without its close events and keeps nothing of the stream: using
// it afterwards must not touch freed memory (AddressSanitizer sees it).
TEST(TransporterBorrowed, ADeadStreamLeavesNothingBehind) {
  const std::string good = Packed(1, TBytes().Def("ID", 3, 4), TBytes().U8(1).U32(7).S);
  std::string corrupt = good;
  Patch32(corrupt, 0, 0xFFFFFFFF);
  struct TCase {
    const char* What;
    const std::string* Bytes;
    bool RefuseOpen;
    bool Opens;
  };
  const TCase cases[] = {
      {"open", &good, false, true},
      {"corrupt data", &corrupt, false, false},
      {"refused before opening", &good, true, false},
  };
  for (const TCase& c : cases) {
    TOwned<TTransporter> t(Construct<TTransporter>());
    // The handlers hold this counter by reference and it goes out of scope before t, so t must be
    // closed by the end of the loop body.
    Integer closeEvents = 0;
    t->BeforeClose = [&closeEvents](plat::TDataSet*) { ++closeEvents; };
    t->AfterClose = [&closeEvents](plat::TDataSet*) { ++closeEvents; };
    // The refusal comes after the reader has been given the stream but before any byte is read, a
    // different failure path from corrupt data.
    if (c.RefuseOpen) t->BeforeOpen = [](plat::TDataSet*) { plat::DatabaseError("refused"); };
    auto* stream = Construct<TStringStream>(*c.Bytes);
    if (c.Opens) {
      t->OpenBorrowed(stream);
      EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 7) << c.What;
    } else {
      EXPECT_THROW(t->OpenBorrowed(stream), EDatabaseError) << c.What;
    }
    // The stream dies while the reader may still refer to it, open or not, and the reader has to
    // let go of it by itself.
    plat::Free(stream);
    EXPECT_FALSE(t->Active()) << c.What;
    EXPECT_EQ(t->Stream(), nullptr) << c.What;
    EXPECT_EQ(closeEvents, 0) << c.What;
    TStringStream info;
    EXPECT_FALSE(t->GetInfo(&info)) << c.What;
    t->InitFieldDefs();
    // With the refusal lifted, the next Open can only fail for want of a stream.
    t->BeforeOpen = nullptr;
    EXPECT_THROW(t->Open(), EDatabaseError) << c.What;
    // Closing by hand still fires the events.
    t->Close();
    // The Close before this finds the reader closed and fires nothing, so the 2 expected below are
    // the BeforeClose and AfterClose of this one opening. It also shows that the reader can be
    // used again.
    t->OpenStream(new TStringStream(good));
    t->Close();
    EXPECT_EQ(closeEvents, 2) << c.What;
  }
}

// ---- hostile data ------------------------------------------------------------------

TEST(TransporterHostile, CorruptHeadersAndLengthsAreRejected) {
  TBytes defs;
  defs.Def("S", 1, 10).Def("N", 3, 4);
  TBytes rec;
  rec.U8(0x03).Text("abc").U32(5);
  const std::string good = Packed(1, defs, rec.S);
  // The header and two definitions take 92 bytes. The bitmap byte is there, so the length of S
  // starts at recAt + 1.
  const size_t recAt = 20 + 72;
  struct TCase {
    const char* What;
    // A plain function pointer is enough because the lambdas capture nothing; recAt can be used in
    // them as it is a constant.
    void (*Spoil)(std::string&);
  };
  // Offsets 0, 4, 8 and 12 are record count, field count, start and end; b[20] is the first
  // definition's length byte. A start of 40 falls inside the first definition, and an end two
  // bytes early leaves N with two of its four bytes.
  std::vector<TCase> cases = {
      {"negative record count", [](std::string& b) { Patch32(b, 0, 0xFFFFFFFF); }},
      {"negative field count", [](std::string& b) { Patch32(b, 4, 0x80000000); }},
      {"definitions past the end", [](std::string& b) { Patch32(b, 4, 1000000); }},
      {"start after end", [](std::string& b) { Patch32(b, 8, static_cast<Cardinal>(b.size() + 1)); }},
      {"end past the data", [](std::string& b) { Patch32(b, 12, static_cast<Cardinal>(b.size() + 1)); }},
      {"records inside the definitions", [](std::string& b) { Patch32(b, 8, 40); }},
      {"records without fields",
       [](std::string& b) {
         // The start moves to 20, right behind the header, so that positions and field count agree
         // and only the record without fields is wrong.
         Patch32(b, 4, 0);
         Patch32(b, 8, 20);
       }},
      {"name longer than 32", [](std::string& b) { b[20] = 33; }},
      {"negative length", [](std::string& b) { Patch32(b, recAt + 1, 0xFFFFFFF0); }},
      {"length past the end", [](std::string& b) { Patch32(b, recAt + 1, 100); }},
      {"fixed value past the end", [](std::string& b) { Patch32(b, 12, static_cast<Cardinal>(b.size() - 2)); }},
      {"huge slots", [](std::string& b) {
         // Many definitions claiming the largest size: refused, not allocated.
         TBytes many;
         // There are no records, so the definitions alone must be refused: 300 sizes of 65535 come
         // to about 19.7 million bytes for one record.
         for (int i = 0; i < 300; ++i) many.Def("F" + std::to_string(i), 12, 0xFFFF);
         b = Packed(0, many, "");
       }},
  };
  // The unspoiled block has to read through to its last record, or the errors below would prove
  // nothing.
  ASSERT_NO_THROW(OpenBytes(good)->Last());
  for (const TCase& c : cases) {
    std::string bytes = good;
    c.Spoil(bytes);
    // Some cases fail at opening and others only when a record is read, so the block also moves to
    // both ends.
    EXPECT_THROW(
        {
          auto t = OpenBytes(bytes);
          t->Last();
          t->First();
        },
        EDatabaseError)
        << c.What;
  }
}

TEST(TransporterHostile, RecordRunningPastEndPosFailsWhenReached) {
  TBytes defs;
  defs.Def("N", 3, 4);
  TBytes recs;
  recs.U8(0x01).U32(1).U8(0x01).U32(2);
  std::string bytes = Packed(2, defs, recs.S);
  Patch32(bytes, 12, static_cast<Cardinal>(bytes.size() - 1));  // the second record is cut
  auto t = OpenBytes(bytes);
  // Opening succeeds and the first record is good: a record is checked against the end when it is
  // reached, not in advance.
  EXPECT_EQ(t->FieldByName("N")->AsInteger(), 1);
  EXPECT_THROW(t->Next(), EDatabaseError);
}

}  // namespace

// ---- the dataset protocol ------------------------------------------------------------

namespace plat::testing_ds {
namespace {

// The flags tell the shared suite what this dataset can do; it is read-only and has no bookmarks.
struct TTransporterFactory {
  static constexpr bool CanModify = false;
  static constexpr bool HasBookmarks = false;
  static constexpr bool CalcFields = true;
  // Returns an unopened dataset that the caller must free. The source is only needed until its
  // bytes are packed.
  static TDataSet* Make(const std::vector<TSampleRow>& rows) {
    std::vector<TRowValues> values;
    for (const TSampleRow& r : rows)
      values.push_back({Native(r.ID), Str(r.Name), r.Amount ? std::optional(Native(*r.Amount)) : std::nullopt});
    auto source = MakeArray({{"ID", ftInteger}, {"Name", ftString, 20}, {"Amount", ftFloat}}, values);
    auto* t = Construct<TTransporter>();
    t->SetStream(new TStringStream(Pack(source.get())));
    // SetStream alone leaves the stream with its maker, so without this flag nobody would free it.
    t->SetFreeStreamAfterClose(true);
    return t;
  }
};

}  // namespace
// Placed in the suite's own namespace because the macro refers to it by its bare name.
INSTANTIATE_TYPED_TEST_SUITE_P(Transporter, DataSetProtocol, testing::Types<TTransporterFactory>);
}  // namespace plat::testing_ds
