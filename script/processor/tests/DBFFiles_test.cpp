// dBase tables: files made by hand in the layouts other programs write, the
// writer's own layout, round trips through files on disk, and damaged files.
#include "uDBFFiles.h"

#include "DateTime.h"
#include "DateUtils.h"
#include "PrintAnsi.h"
#include "TempFolder.h"
#include "Win1251.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace qrv;
using plat::Construct;

namespace {

// In a descriptor Name starts at byte 0, Type lies at 11, Width at 16 and Decimals at 17. A name
// may have ten characters, as "_NullFlags" does: an eleventh would take the last byte before the
// type and leave no zero to end the name.
struct TFieldSpec {
  const char* Name;
  char Type;
  Byte Width;
  Byte Decimals;
};

using TBytes = std::vector<Byte>;

// Stores the low 16 bits of v, low byte first, so 129 becomes 0x81 0x00. Nothing checks the range:
// both at and at + 1 must already exist in b.
void PutWord(TBytes& b, size_t at, Integer v) {
  b[at] = static_cast<Byte>(v);
  b[at + 1] = static_cast<Byte>(v >> 8);
}

// A table the way another program leaves it: records are given as their
// bytes after the flag byte; a record starting with '*' is a deleted one.
TBytes MakeTable(const std::vector<TFieldSpec>& fields, const std::vector<std::string>& records, Byte driver = 0) {
  // Starts at 1 for the flag byte before the fields: widths 5 and 6 make a record of 12 bytes.
  Integer recordLength = 1;
  for (const TFieldSpec& f : fields) recordLength += f.Width;
  TBytes b(32, 0);
  b[0] = 0x03;
  // One byte of the count is set and the rest of it stays zero, so a table made here may have up
  // to 255 records.
  b[4] = static_cast<Byte>(records.size());
  // The header is 32 fixed bytes, 32 for each descriptor and one 0x0D byte: one field gives 65,
  // two give 97 and three give 129. Offsets used by the tests below rest on this sum.
  PutWord(b, 8, 32 * static_cast<Integer>(fields.size()) + 33);
  PutWord(b, 10, recordLength);
  b[29] = driver;
  for (const TFieldSpec& f : fields) {
    // The zeros matter: they end the name that is copied in without its own terminator.
    TBytes d(32, 0);
    std::memcpy(d.data(), f.Name, std::strlen(f.Name));
    d[11] = static_cast<Byte>(f.Type);
    d[16] = f.Width;
    d[17] = f.Decimals;
    b.insert(b.end(), d.begin(), d.end());
  }
  b.push_back(0x0D);
  for (const std::string& r : records) {
    // A leading '*' serves as the record's own flag byte, while other records get a blank put
    // before them. So "*two" and "one" both come out four bytes long.
    std::string rec = r[0] == '*' ? r : " " + r;
    // Short records are filled up with blanks, which lets a test leave out trailing fields. A
    // record that is too long is cut without notice, so the given bytes must match the field
    // widths.
    rec.resize(static_cast<size_t>(recordLength), ' ');
    b.insert(b.end(), rec.begin(), rec.end());
  }
  b.push_back(0x1A);
  return b;
}

// Set receives what is loaded, and Stream serves as the file for both directions. Googletest makes
// a new fixture object for each test, so no columns, records or bytes pass from one test to the
// next.
class DBFFilesTest : public testing::Test {
 protected:
  // Frees the two objects the fixture owns. Source sets belong to the tests that make them and are
  // freed there.
  void TearDown() override {
    plat::Free(Set);
    plat::Free(Stream);
  }

  // Replaces the stream's content and rewinds it before loading. An exception from the loader
  // passes through to the caller, and then First is not reached. After a good load the set stands
  // on its first record, so a test can read fields at once.
  void Load(const TBytes& bytes, Integer flags = 0) {
    Stream->SetSize(0);
    Stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    Stream->SetPosition(0);
    LoadDBFToStaticSet(Set, Stream, flags);
    if (Set->Active()) Set->First();
  }

  // Writes into the emptied shared stream and returns a copy of the bytes. The copy is what lets a
  // test hand the result to Load, which empties the same stream. When the writer throws, Stream
  // still shows what had been written by then.
  TBytes Saved(plat::TDataSet* source, Integer flags = 0) {
    Stream->SetSize(0);
    SaveDataSetToDBF(source, Stream, flags);
    const auto* p = static_cast<const Byte*>(Stream->Memory());
    return TBytes(p, p + Stream->Size());
  }

  std::vector<AnsiString> ColumnNames() const {
    std::vector<AnsiString> names;
    for (plat::TField* f : *Set->Fields()) names.push_back(f->FieldName());
    return names;
  }

  TStaticSet* Set = Construct<TStaticSet>();
  plat::TMemoryStream* Stream = new plat::TMemoryStream();
};

// A source set with the given columns, opened and empty.
TStaticSet* SourceSet(std::initializer_list<std::pair<const char*, plat::TFieldType>> columns, Integer size = 40) {
  // The caller owns the returned set. Nothing here calls Open, so the caller does that before
  // adding rows. The size applies to string columns; the others are defined with 0.
  auto* set = Construct<TStaticSet>();
  for (const auto& [name, type] : columns)
    set->FieldDefs()->Add(name, type, type == plat::ftString ? size : 0);
  return set;
}

// Values go to the fields by position, so their order must follow the column list, and there may
// be no more of them than there are fields.
void AddRow(plat::TDataSet* set, std::initializer_list<TVariant> values) {
  set->Append();
  Integer i = 0;
  for (const TVariant& v : values) set->Fields()->Fields(i++)->SetAsVariant(v);
  set->Post();
}

}  // namespace

TEST_F(DBFFilesTest, NullFlagsFieldIsDroppedWithoutShiftingTheOthers) {
  // The record is "Alpha", then " 42", then one byte for the third field. That byte still counts
  // in the record length of 10 although no column is made for it.
  Load(MakeTable({{"NAME", 'C', 5, 0}, {"CNT", 'N', 3, 0}, {"_NullFlags", '0', 1, 0}},
                 {"Alpha 42\x01"}));
  EXPECT_EQ(ColumnNames(), (std::vector<AnsiString>{"NAME", "CNT"}));
  EXPECT_EQ(Set->FieldByName("NAME")->AsString(), "Alpha");
  EXPECT_EQ(Set->FieldByName("CNT")->AsInteger(), 42);
}

TEST_F(DBFFilesTest, NumbersAndDatesLeaveBadOrZeroValuesUnset) {
  struct TCase {
    const char* Amount;  // N 8.2
    const char* Day;     // D 8
    bool AmountNull;
    double AmountValue;
    bool DayNull;
  };
  // Each amount is exactly eight characters, so that the day starts at the next field. A zero
  // amount counts as unset, just like text or blanks. The refused days are 30 February, month 13
  // and year 0, while 29 February 2024 is a real day. The fourth row also has a blank after its
  // number, which must not spoil it.
  const TCase cases[] = {
      {"   12.50", "20240229", false, 12.5, false},
      {"    0.00", "20240230", true, 0, true},
      {"abc     ", "20241301", true, 0, true},
      {"  -3.25 ", "00000101", false, -3.25, true},
      {"        ", "        ", true, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Amount);
    Load(MakeTable({{"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8, 0}}, {std::string(c.Amount) + c.Day}));
    ASSERT_EQ(Set->RecordCount(), 1);
    plat::TField* amount = Set->FieldByName("AMOUNT");
    plat::TField* day = Set->FieldByName("DAY");
    EXPECT_EQ(amount->IsNull(), c.AmountNull);
    if (!c.AmountNull) {
      EXPECT_DOUBLE_EQ(amount->AsFloat(), c.AmountValue);
    }
    EXPECT_EQ(day->IsNull(), c.DayNull);
  }
  // The loop only asks whether the day is set. Here its value is compared, first as a date and
  // then, with dbfIntDates, as the whole number that DateToIntDate gives for the same day.
  Load(MakeTable({{"DAY", 'D', 8, 0}}, {"20240229"}));
  EXPECT_DOUBLE_EQ(Set->FieldByName("DAY")->AsDateTime(), plat::EncodeDate(2024, 2, 29));
  Load(MakeTable({{"DAY", 'D', 8, 0}}, {"20240229"}), dbfIntDates);
  EXPECT_EQ(Set->FieldByName("DAY")->AsInteger(), DateToIntDate(plat::EncodeDate(2024, 2, 29)));
}

// 'T' fields hold a Julian day number; one outside the years 1 to 9999
// (text read through a damaged descriptor) stays unset instead of ending
// the load half way.
TEST_F(DBFFilesTest, DayNumbersOutsideTheCalendarLeaveTheColumnUnset) {
  struct TCase {
    uint32_t Day;
    bool Null;
  };
  // The two limits are tested from both sides: 1721426 is 1 January of year 1 and 5373484 is 31
  // December 9999. The last value is above the range of a signed 32-bit number, so it would turn
  // negative if it were read as one.
  const TCase cases[] = {{0, true},         {1721425, true}, {1721426, false}, {2460375, false},
                         {5373484, false},  {5373485, true}, {0xA8AAABF0u, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Day);
    // The field is eight bytes: the day number in the first four and zeros in the rest. The memcpy
    // takes the machine's own byte order, which has to be low byte first to match the file.
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &c.Day, 4);
    // The one-letter column after the day shows that the rest of the record is still read when the
    // day is refused.
    Load(MakeTable({{"AT", 'T', 8, 0}, {"N", 'C', 1, 0}}, {bytes + "x"}));
    ASSERT_EQ(Set->RecordCount(), 1);
    EXPECT_EQ(Set->FieldByName("AT")->IsNull(), c.Null);
    EXPECT_EQ(Set->FieldByName("N")->AsString(), "x");
  }
  // The bytes D7 8A 25 00, low byte first, are 0x258AD7 = 2460375, which is 5 March 2024. The
  // length is given explicitly because the text contains zero bytes, and those would end a plain
  // literal. The zero second half adds no time to the date.
  Load(MakeTable({{"AT", 'T', 8, 0}}, {std::string("\xD7\x8A\x25\0\0\0\0\0", 8)}));
  EXPECT_DOUBLE_EQ(Set->FieldByName("AT")->AsDateTime(), plat::EncodeDate(2024, 3, 5));
}

TEST_F(DBFFilesTest, NumericWidthChoosesTheColumnKind) {
  // Four digits reach 9999 and fit 16 bits, nine digits reach 999999999 and fit 32, and twelve
  // digits fit neither, so that column becomes a float. The 'I' field is binary instead: 10 27 00
  // 00 with the low byte first is 0x2710 = 10000.
  Load(MakeTable({{"A", 'N', 4, 0}, {"B", 'N', 9, 0}, {"C", 'N', 12, 0}, {"I", 'I', 4, 0}},
                 {std::string("  17123456789          12") + std::string("\x10\x27\x00\x00", 4)}));
  EXPECT_EQ(Set->FieldByName("A")->DataType(), plat::ftSmallint);
  EXPECT_EQ(Set->FieldByName("B")->DataType(), plat::ftInteger);
  EXPECT_EQ(Set->FieldByName("C")->DataType(), plat::ftFloat);
  EXPECT_EQ(Set->FieldByName("A")->AsInteger(), 17);
  EXPECT_EQ(Set->FieldByName("B")->AsInteger(), 123456789);
  EXPECT_DOUBLE_EQ(Set->FieldByName("C")->AsFloat(), 12);
  EXPECT_EQ(Set->FieldByName("I")->AsInteger(), 10000);
}

TEST_F(DBFFilesTest, LanguageDriverDecidesTheCodePage) {
  // The conversion works in place, so oem holds the CP866 bytes of the name afterwards. Getting
  // those bytes back unchanged is how the cases recognise that nothing was converted.
  AnsiString oem = "Иванов";
  Win1251ToCP866(oem.data());
  struct TCase {
    Byte Driver;
    Integer Flags;
    bool Converted;
  };
  // Without flags the driver byte decides: the first three drivers lead to conversion and 0x57
  // does not. dbfIgnoreDriver turns conversion off for a driver that would ask for it, and
  // dbfFromOem turns it on for one that would not.
  const TCase cases[] = {{0xC9, 0, true},  {0x26, 0, true},     {0x65, 0, true},     {0xC9, dbfIgnoreDriver, false},
                         {0xC9, dbfNoDriver, true},  // driver 0: the text itself is sniffed
                         {0x57, 0, false}, {0x57, dbfFromOem, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Driver);
    SCOPED_TRACE(c.Flags);
    Load(MakeTable({{"NAME", 'C', 10, 0}}, {oem}, c.Driver), c.Flags);
    EXPECT_EQ(Set->FieldByName("NAME")->AsString(), c.Converted ? AnsiString("Иванов") : oem);
  }
  // With driver 0 only values holding CP866 letters А..п are converted: a
  // Windows-1251 word of small letters stays as it is.
  Load(MakeTable({{"NAME", 'C', 10, 0}}, {oem, "ремонт"}, 0));
  EXPECT_EQ(Set->FieldByName("NAME")->AsString(), "Иванов");
  Set->Next();
  EXPECT_EQ(Set->FieldByName("NAME")->AsString(), "ремонт");
}

TEST_F(DBFFilesTest, DeletedAndMissingRecordsAreSkipped) {
  TBytes table = MakeTable({{"N", 'C', 3, 0}}, {"one", "*two", "six"});
  table[4] = 5;  // the header promises two records more than the stream holds
  Load(table);
  // The header promises five records, three are stored and one of these is deleted, so two remain.
  // The end of the data decides, not the promised count.
  ASSERT_EQ(Set->RecordCount(), 2);
  EXPECT_EQ(Set->FieldByName("N")->AsString(), "one");
  Set->Next();
  EXPECT_EQ(Set->FieldByName("N")->AsString(), "six");
}

TEST_F(DBFFilesTest, MapFieldsRenamesColumns) {
  // Each entry reads column=file field. The file's name is matched without regard to case, as
  // "fam" finds FAM, and a field with no entry, such as TAB, keeps its own name. The mapping is
  // set before Load because the columns are made there.
  Set->SetInfo("MapFields", 0, "Фамилия=fam");
  Load(MakeTable({{"FAM", 'C', 8, 0}, {"TAB", 'N', 5, 0}}, {"Petrov  00012"}));
  EXPECT_EQ(ColumnNames(), (std::vector<AnsiString>{"Фамилия", "TAB"}));
  EXPECT_EQ(Set->FieldByName("Фамилия")->AsString(), "Petrov");
}

TEST_F(DBFFilesTest, DamagedFilesAreRefusedAndLeaveTheSetEmpty) {
  const TBytes good = MakeTable({{"NAME", 'C', 5, 0}, {"SUM", 'N', 6, 2}}, {"Alpha  1.00"});
  struct TCase {
    const char* What;
    std::function<void(TBytes&)> Damage;
  };
  // The undamaged file has a header of 97 bytes, a record of 12 and an end byte, 110 in all.
  // Cutting at 60 ends inside the first descriptor. Byte 80 is the width of the second field, and
  // 200 cannot fit a record of 12. A record length of 6 covers the flag and NAME but not SUM. The
  // last case writes "name" over SUM, so the two names differ in case alone.
  const TCase cases[] = {
      {"header cut", [](TBytes& b) { b.resize(20); }},
      {"header length below 33", [](TBytes& b) { PutWord(b, 8, 32); }},
      {"header length past the end", [](TBytes& b) { PutWord(b, 8, 0xFFFF); }},
      {"descriptors cut", [](TBytes& b) { b.resize(60); }},
      {"field wider than the record", [](TBytes& b) { b[32 + 32 + 16] = 200; }},
      {"record length too small", [](TBytes& b) { PutWord(b, 10, 6); }},
      {"two fields of one name", [](TBytes& b) { std::memcpy(b.data() + 64, "name\0", 5); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A good table is loaded first in each round. Without it the checks for an empty set would
    // pass even if a refusal left the former columns and records in place.
    Load(MakeTable({{"OLD", 'C', 3, 0}}, {"abc"}));
    ASSERT_EQ(Set->FieldCount(), 1);
    TBytes bad = good;
    c.Damage(bad);
    try {
      Load(bad);
      ADD_FAILURE() << "accepted";
    } catch (const plat::Exception& e) {
      EXPECT_EQ(e.Message(), DBFFormatError);
    }
    EXPECT_EQ(Set->FieldCount(), 0);
    EXPECT_FALSE(Set->Active());
  }
  // A failure while the records are read leaves nothing half read either.
  Stream->SetSize(0);
  Stream->WriteBuffer(good.data(), static_cast<Integer>(good.size()));
  Stream->SetPosition(0);
  // The callback throws during the load, after the header has been accepted. The same good bytes
  // are used, so the exception is the sole reason for the failure, and it must reach the caller
  // with its own type.
  EXPECT_THROW(LoadDBFToStaticSet(Set, Stream, 0,
                                  [](TStaticSet*, const Byte*, Integer, Integer) { throw plat::EAbort("stop"); }),
               plat::EAbort);
  EXPECT_EQ(Set->FieldCount(), 0);
  EXPECT_FALSE(Set->Active());
}

TEST_F(DBFFilesTest, WriterLayoutOfNewFile) {
  TStaticSet* source = SourceSet({{"Name", plat::ftString}, {"Sum", plat::ftFloat}, {"Flag", plat::ftBoolean}});
  source->Open();
  // The set rebuilds its definitions from its fields when it opens; the
  // precision is the definition's, so it is set on the open set.
  source->FieldDefs()->Find("Sum")->SetPrecision(2);
  source->Append();
  source->FieldByName("Name")->SetAsString("Иванов");
  source->FieldByName("Sum")->SetAsFloat(1234.5);
  source->FieldByName("Flag")->SetAsBoolean(true);
  source->Post();
  const TBytes b = Saved(source);
  plat::Free(source);

  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[4], 1);
  // 32 + 3 * 32 + 1 = 129 bytes of header. The record is 1 + 40 + 18 + 1 = 60 bytes: flag, string,
  // number and boolean.
  EXPECT_EQ(b[8] | b[9] << 8, 129);
  EXPECT_EQ(b[10] | b[11] << 8, 60);
  const struct {
    const char* Name;
    char Type;
    Byte Width, Decimals;
  } expected[] = {{"NAME", 'C', 40, 0}, {"SUM", 'N', 18, 2}, {"FLAG", 'L', 1, 0}};
  for (size_t i = 0; i < 3; ++i) {
    const Byte* d = b.data() + 32 + 32 * i;
    // The string comparison also checks that a zero byte ends the name inside its descriptor.
    EXPECT_STREQ(reinterpret_cast<const char*>(d), expected[i].Name);
    EXPECT_EQ(d[11], expected[i].Type);
    EXPECT_EQ(d[16], expected[i].Width);
    EXPECT_EQ(d[17], expected[i].Decimals);
  }
  EXPECT_EQ(b[128], 0x0D);
  ASSERT_EQ(b.size(), 129u + 60u + 1u);
  const std::string record(b.begin() + 129, b.begin() + 189);
  // The name takes six bytes, one for each Windows-1251 letter, and 34 blanks fill its 40. The
  // number is set to the right: eleven blanks and the seven characters of "1234.50" make 18.
  EXPECT_EQ(record, " " + std::string("Иванов") + std::string(34, ' ') + "           1234.50" + "Y");
  EXPECT_EQ(b.back(), 0x1A);
}

// Names that agree in their first ten characters stay apart in the file,
// and the file reads back with every column.
TEST_F(DBFFilesTest, WriterKeepsColumnNamesApartThatAgreeInTenCharacters) {
  TStaticSet* source = SourceSet({{"Начисление_1", plat::ftInteger},
                                  {"начисление_2", plat::ftInteger},
                                  {"НАЧИСЛЕНИ1", plat::ftInteger},
                                  {"Начисление", plat::ftInteger}});
  source->Open();
  AddRow(source, {1, 2, 3, 4});
  const TBytes b = Saved(source);
  plat::Free(source);
  Load(b);
  // The first name is cut to НАЧИСЛЕНИЕ. The second would be the same once upper-cased, so its
  // last letter gives way to 1. That takes the name the third column has in full, which moves on
  // to 2, and the fourth finds 1 and 2 taken and gets 3.
  EXPECT_EQ(ColumnNames(), (std::vector<AnsiString>{"НАЧИСЛЕНИЕ", "НАЧИСЛЕНИ1", "НАЧИСЛЕНИ2", "НАЧИСЛЕНИ3"}));
  ASSERT_EQ(Set->RecordCount(), 1);
  // The values 1 to 4 show that each column kept its own data while the names were changed.
  for (Integer i = 0; i < 4; ++i) EXPECT_EQ(Set->Fields()->Fields(i)->AsInteger(), i + 1);
}

// 'Ё' written upper-case lies among the DOS letters; with other Windows
// capitals beside it the name is no DOS name, unless the driver says so.
TEST_F(DBFFilesTest, ColumnNamesWithYoComeBackAsWritten) {
  // In Windows-1251 'Ё' is the byte A8, which in CP866 is a small letter within А..п. The other
  // capitals of these names lie above that range, and this is what keeps the names from being
  // converted.
  TStaticSet* source = SourceSet({{"Отчёт", plat::ftInteger}, {"Ёлка", plat::ftInteger}});
  source->Open();
  AddRow(source, {1, 2});
  const TBytes b = Saved(source);
  plat::Free(source);
  Load(b);
  EXPECT_EQ(ColumnNames(), (std::vector<AnsiString>{"ОТЧЁТ", "ЁЛКА"}));

  struct TCase {
    const char* Name;  // CP866 in the file
    Byte Driver;
    const char* Column;
  } const cases[] = {
      {"\x8E\x92\x97\xF0\x92", 0x26, "ОТЧЁТ"},  // DOS by its driver
      {"\x8E\x92\x97", 0, "ОТЧ"},                // DOS by its letters alone
  };
  for (const TCase& c : cases) {
    Load(MakeTable({{c.Name, 'N', 3, 0}}, {"  1"}, c.Driver));
    EXPECT_EQ(ColumnNames(), (std::vector<AnsiString>{c.Column})) << int{c.Driver};
  }
}

TEST_F(DBFFilesTest, WriterDatesAndNulls) {
  TStaticSet* source = SourceSet({{"Day", plat::ftDateTime}, {"Cnt", plat::ftInteger}});
  source->Open();
  AddRow(source, {plat::EncodeDate(2024, 3, 5), 7});
  // Posting a row with no value set leaves both fields null. Such a record must come out as 20
  // blanks, not as a zero date or the number 0.
  source->Append();
  source->Post();
  const TBytes b = Saved(source);
  plat::Free(source);
  const size_t header = 32 * 2 + 33;
  // Two columns give a header of 97 bytes. A record is the flag, 8 characters of date and 11 of
  // integer, 20 in all, so the file has 97 + 40 + 1 = 138 bytes.
  ASSERT_EQ(b.size(), header + 2 * 20 + 1);
  EXPECT_EQ(std::string(b.begin() + header, b.begin() + header + 20), " 20240305          7");
  EXPECT_EQ(std::string(b.begin() + header + 20, b.begin() + header + 40), std::string(20, ' '));
}

TEST_F(DBFFilesTest, RoundTripThroughOemFileOnDisk) {
  qrvtest::TTempFolder folder;
  const AnsiString path = folder.File("people.dbf");
  TStaticSet* source =
      SourceSet({{"Фамилия", plat::ftString}, {"Оклад", plat::ftFloat}, {"Приём", plat::ftDateTime},
                 {"Таб", plat::ftInteger}, {"Штат", plat::ftBoolean}},
                20);
  source->Open();
  source->FieldDefs()->Find("Оклад")->SetPrecision(2);
  AddRow(source, {AnsiString("Ёлкина Анна"), 15300.25, plat::EncodeDate(2023, 12, 31), 12, true});
  AddRow(source, {AnsiString("Петров"), -0.5, plat::EncodeDate(1999, 1, 1), 340, false});
  {
    // The inner block destroys the output stream, and so closes the file, before it is opened for
    // reading.
    plat::TFileStream out(path, plat::fmCreate);
    SaveDataSetToDBF(source, &out, dbfToOem);
  }
  plat::TFileStream in(path, plat::fmOpenRead);
  LoadDBFToStaticSet(Set, &in, dbfFromOem);
  ASSERT_EQ(Set->RecordCount(), 2);
  Set->First();
  source->First();
  for (; !source->Eof(); source->Next(), Set->Next()) {
    // Names in the file are upper-cased and cut to ten characters.
    EXPECT_EQ(Set->Fields()->Fields(0)->FieldName(), "ФАМИЛИЯ");
    // Columns are matched by position, since the names in the file differ in case from those of
    // the source.
    EXPECT_EQ(Set->Fields()->Fields(0)->AsString(), source->FieldByName("Фамилия")->AsString());
    EXPECT_DOUBLE_EQ(Set->Fields()->Fields(1)->AsFloat(), source->FieldByName("Оклад")->AsFloat());
    EXPECT_DOUBLE_EQ(Set->Fields()->Fields(2)->AsDateTime(), source->FieldByName("Приём")->AsDateTime());
    EXPECT_EQ(Set->Fields()->Fields(3)->AsInteger(), source->FieldByName("Таб")->AsInteger());
    // A boolean comes back as a text column holding "Y" or "N", so it is compared as text.
    EXPECT_EQ(Set->Fields()->Fields(4)->AsString(), source->FieldByName("Штат")->AsBoolean() ? "Y" : "N");
  }
  plat::Free(source);
}

TEST_F(DBFFilesTest, TemplateKeepsItsFieldsAndReplacesRecords) {
  const TBytes table = MakeTable({{"NAME", 'C', 6, 0}, {"ID", 'I', 4, 0}}, {"old1  \x01\x00\x00\x00", "old2"});
  Stream->WriteBuffer(table.data(), static_cast<Integer>(table.size()));
  Stream->SetPosition(0);
  // "name" finds the template's NAME whatever the case. "Other" has no field in the template and
  // is not written, and ID has no column in the source and is filled with blanks.
  TStaticSet* source = SourceSet({{"name", plat::ftString}, {"Other", plat::ftInteger}});
  source->Open();
  AddRow(source, {AnsiString("new"), 5});
  SaveDataSetToDBF(source, Stream, dbfTemplate);
  plat::Free(source);
  const auto* p = static_cast<const Byte*>(Stream->Memory());
  const TBytes b(p, p + Stream->Size());
  ASSERT_EQ(b.size(), 97u + 11u + 1u);
  // The comparison starts at byte 8 because the record count lies before it and goes from 2 to 1.
  // It ends at 97, the end of the header.
  EXPECT_TRUE(std::equal(b.begin() + 8, b.begin() + 97, table.begin() + 8));  // lengths and descriptors kept
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(std::string(b.begin() + 97, b.begin() + 108), " new       ");
  EXPECT_EQ(b.back(), 0x1A);

  // A stream too short for a header gets only the end-of-file byte.
  Stream->SetSize(0);
  SaveDataSetToDBF(Set, Stream, dbfTemplate);
  EXPECT_EQ(Stream->Size(), 1);
}

TEST_F(DBFFilesTest, WriterRefusesStringsTheFormatCannotHold) {
  TStaticSet* source = SourceSet({{"Note", plat::ftString}}, 300);
  source->Open();
  // A field's width is one byte in its descriptor, so 300 cannot be stored. The set has no rows:
  // the column alone is enough for the refusal.
  EXPECT_THROW(Saved(source), plat::Exception);
  plat::Free(source);

  // Each column fits, the record of 270 * 250 + 1 bytes does not: its
  // length would wrap in the header's two bytes.
  TStaticSet* wide = Construct<TStaticSet>();
  // 270 * 250 + 1 = 67501, which two bytes would keep as 1965. Every reader would then take the
  // records at wrong offsets.
  for (Integer i = 0; i < 270; ++i) wide->FieldDefs()->Add("C" + std::to_string(i), plat::ftString, 250);
  wide->Open();
  try {
    Saved(wide);
    ADD_FAILURE() << "a record over 65535 bytes was written";
  } catch (const plat::Exception& e) {
    EXPECT_NE(e.Message().find("65535"), AnsiString::npos) << e.Message();
  }
  EXPECT_EQ(Stream->Size(), 0) << "nothing of the file is written";
  plat::Free(wide);
}

// A number whose text is longer than its field keeps fewer decimals,
// rounded; one whose whole part does not fit is refused, never cut into
// another number.
TEST_F(DBFFilesTest, NumbersTooWideLoseDecimalsOrAreRefused) {
  struct TCase {
    Byte Width;
    Byte Decimals;
    double Value;
    const char* Text;  // nullptr: refused
  };
  // 123.456 with two decimals is "123.46", six characters, so one decimal is dropped and it is
  // rounded to "123.5". 99999.4 loses both decimals and fits, but 99999.6 would round to 100000,
  // which is six digits. The sign takes a place as well, so -12345 does not fit in five.
  const TCase cases[] = {
      {5, 2, 12.5, "12.50"},       {5, 2, 123.456, "123.5"}, {5, 2, 99999.4, "99999"},
      {5, 2, 99999.6, nullptr},    {5, 2, -12345.0, nullptr}, {5, 0, -1234.4, "-1234"},
      {8, 3, 0.0004, "   0.000"},  {3, 1, 1e300, nullptr},
  };
  for (const TCase& c : cases) {
    const TBytes table = MakeTable({{"AMT", 'N', c.Width, c.Decimals}}, {"old"});
    Stream->SetSize(0);
    Stream->WriteBuffer(table.data(), static_cast<Integer>(table.size()));
    Stream->SetPosition(0);
    TStaticSet* source = SourceSet({{"AMT", plat::ftFloat}});
    source->Open();
    // With a good row first, the refusal comes at the second row. The template must still be whole
    // then, so the first row may not have been written into it before the second was checked.
    if (!c.Text) AddRow(source, {1.0});  // a record that fits, before the refused one
    AddRow(source, {c.Value});
    const size_t header = 32 + 33;
    if (c.Text) {
      SaveDataSetToDBF(source, Stream, dbfTemplate);
      const auto* p = static_cast<const char*>(Stream->Memory());
      EXPECT_EQ(std::string(p + header + 1, c.Width), c.Text) << c.Value;
    } else {
      EXPECT_THROW(SaveDataSetToDBF(source, Stream, dbfTemplate), plat::Exception) << c.Value;
      const auto* p = static_cast<const Byte*>(Stream->Memory());
      EXPECT_EQ(TBytes(p, p + Stream->Size()), table) << "the template is left as it was: " << c.Value;
    }
    plat::Free(source);
  }
  // A new file's float column (18 wide, 15 decimals without a precision).
  TStaticSet* source = SourceSet({{"Sum", plat::ftFloat}});
  source->Open();
  AddRow(source, {1234.5678});
  const TBytes b = Saved(source);
  // 15 decimals would need 20 characters for this number, so two are given up: "1234." and 13
  // decimals fill the 18. The added 1e20 has 21 digits before the point and cannot be saved by
  // dropping decimals.
  EXPECT_EQ(std::string(b.begin() + 65 + 1, b.begin() + 65 + 19), "1234.5678000000000");
  AddRow(source, {1e20});
  EXPECT_THROW(Saved(source), plat::Exception);
  plat::Free(source);
}

// Random damage to a table the writer made: every load either succeeds or
// is refused with an exception, and never reads outside its buffers (the
// sanitizer builds run this too).
TEST_F(DBFFilesTest, RandomlyDamagedTablesNeverCrash) {
  TStaticSet* source = SourceSet({{"Name", plat::ftString}, {"Sum", plat::ftFloat}, {"Day", plat::ftDateTime}}, 12);
  source->Open();
  AddRow(source, {AnsiString("Alpha"), 1.5, plat::EncodeDate(2024, 1, 31)});
  AddRow(source, {AnsiString("Бета"), -2.0, plat::EncodeDate(2020, 2, 29)});
  const TBytes good = Saved(source);
  plat::Free(source);
  // The seed is fixed, so a round that fails does so again on the next run.
  std::mt19937 random(20240229);
  for (Integer round = 0; round < 3000; ++round) {
    TBytes bad = good;
    const Integer edits = 1 + static_cast<Integer>(random() % 4);
    for (Integer k = 0; k < edits; ++k) {
      // Mostly the header and descriptors, where the lengths and widths live.
      const size_t at = random() % 4 ? random() % 130 : random() % bad.size();
      // Three in four edits fall in the first 130 bytes, which are the 129 bytes of header and the
      // flag of the first record. The written byte may equal the old one, so a round can leave the
      // table undamaged.
      if (at < bad.size()) bad[at] = static_cast<Byte>(random());
    }
    // About a third of the rounds also cut the file to a random length, from nothing at all up to
    // its full size.
    if (random() % 3 == 0) bad.resize(random() % (bad.size() + 1));
    try {
      // The flags are random too, from 0 to 63, so damage meets different combinations of options.
      // A plat::Exception is an accepted outcome; an exception of another type fails the test.
      Load(bad, static_cast<Integer>(random() % 0x40));
    } catch (const plat::Exception&) {
    }
  }
}
