// The contract every adapter library keeps, run against a library given by
// name and the connection parameters of a fresh database in a temporary
// folder. Each test program that includes this suite instantiates it with
// the setups of its adapters (TAdapterSetup).
#pragma once
#include "Bounded.h"
#include "CodePage.h"
#include "DBGateLib.h"
#include "DateTime.h"
#include "Files.h"
#include "PrintAnsi.h"
#include "Streams.h"
#include "TempFolder.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <thread>

namespace dbgate::testing {
namespace {

using plat::TDataSet;
using plat::TFieldType;
using plat::TParam;
using TParamList = std::vector<std::pair<AnsiString, AnsiString>>;

// Params is called again for each adapter a test makes, with that test's one folder, so it must
// name the same database every time: tests open a second adapter and expect to find there the
// tables and keys of the first. Name and Library are bare pointers and must outlive the test run,
// as string literals do.
struct TAdapterSetup {
  const char* Name = "";
  const char* Library = "";
  // The connection parameters of a new database kept in folder.
  std::function<TParamList(const std::string& folder)> Params;
};

// GoogleTest finds this by argument-dependent lookup and prints a setup by its name instead of
// dumping its bytes, so it has to stay in the namespace of TAdapterSetup.
void PrintTo(const TAdapterSetup& setup, std::ostream* os) { *os << setup.Name; }

// One object of this fixture serves one test: SetUp loads the library and makes Handle, the
// helpers work on Handle unless given another adapter, and TearDown destroys what NewAdapter made.
// The helpers and members are public because the steps of GeneratorSteps reach them through an
// AdapterContract reference, which protected access would refuse inside a derived test class.
class AdapterContract : public ::testing::TestWithParam<TAdapterSetup> {
 protected:
  void SetUp() override {
    // A failed load leaves SetUp here, so NewAdapter never calls into a library that is not there.
    // GoogleTest then skips the test body but still runs TearDown, which finds FAdapters empty and
    // does nothing.
    ASSERT_TRUE(Lib.Load(GetParam().Library)) << plat::GetLastLoaderError();
    Handle = NewAdapter();
  }
  void TearDown() override {
    // Covers the adapters made by NewAdapter. A test that calls Lib.CreateConnection itself has to
    // destroy that handle itself. Queries are locals of the test body, so they are gone before
    // their adapters are.
    for (NativeInt h : FAdapters) {
      Lib.SetConnActive(h, plat::WordFalse);
      Lib.DestroyConnection(h);
    }
  }

  // A new active adapter on the test's database; extra parameters go first.
  NativeInt NewAdapter(const TParamList& extra = {}) {
    NativeInt h = Lib.CreateConnection();
    for (const auto& [name, value] : extra) Lib.SetConnDBParam(h, name, value);
    // The setup's parameters are sent after the extra ones, so a name present in both lists is set
    // to the setup's value last. Activation waits until the adapter has them all.
    for (const auto& [name, value] : GetParam().Params(Folder.Path())) Lib.SetConnDBParam(h, name, value);
    Lib.SetConnActive(h, plat::WordTrue);
    FAdapters.push_back(h);
    return h;
  }

 public:

  // Zero stands for the test's own Handle, here and in the other helpers. The query is held by the
  // returned TQuery, and tests end it, along with its pool lock or open transaction, by letting
  // that object leave its scope.
  TQuery Query(const AnsiString& sql, NativeInt h = 0) {
    h = h ? h : Handle;
    TQuery q(Lib.CreateConnQuery(h));
    Lib.SetConnQuerySQL(h, q.get(), sql);
    return q;
  }
  // Each call adds one more parameter, even under a name already used, so keep the pointer to set
  // a value again. For positional markers the name is empty and the order of the calls decides
  // which marker gets which value.
  TParam* Param(TDataSet* q, const AnsiString& name, NativeInt h = 0) {
    TParam* p = Lib.CreateConnQueryParam(h ? h : Handle, q);
    p->SetName(name);
    return p;
  }
  void Exec(const AnsiString& sql, NativeInt h = 0) {
    // The query lives just for this call, so it holds no lock on the adapter once the statement
    // has run.
    TQuery q = Query(sql, h);
    Lib.ExecuteConnQuery(h ? h : Handle, q.get());
  }
  // The first column of the first row as text ("<null>" when null, "<none>"
  // without rows).
  AnsiString Scalar(const AnsiString& sql) {
    // Reads through Handle, never another adapter, so after writes made by a second adapter it
    // shows what really reached the shared database.
    TQuery q = Query(sql);
    q->Open();
    if (q->IsEmpty()) return "<none>";
    plat::TField* f = q->Fields()->Fields(0);
    return f->IsNull() ? AnsiString("<null>") : f->AsString();
  }
  AnsiString FieldType(TFieldType type, Integer size) { return Lib.GetConnFieldType(Handle, type, size); }
  // The result is the last of the delta keys drawn: with 101 given last, a delta of 3 takes 102 to
  // 104 and returns 104.
  NativeInt Key(const AnsiString& name, Integer delta = 1, NativeInt h = 0) {
    return Lib.GenerateConnKey(h ? h : Handle, name, delta);
  }
  bool Prepare(const AnsiString& name) {
    // Two answers come back: the call's own success, checked here, and whether the generator was
    // newly created, which is returned. WordBool is compared with zero because its true value need
    // not be 1.
    WordBool created = plat::WordFalse;
    EXPECT_TRUE(Lib.PrepareConnGenerator(Handle, name, created));
    return created != 0;
  }
  // A snapshot parsed from the state text at the moment of the call; ask again after queries are
  // made or freed.
  std::vector<TStateEntry> Pool() { return ParseStateInfo(Lib.GetConnStateInfo(Handle)); }

  qrvtest::TTempFolder Folder;
  TDBGateLib Lib;
  NativeInt Handle = 0;

 private:
  std::vector<NativeInt> FAdapters;
};

// ------------------------------------------------------------------ library

TEST_P(AdapterContract, LoadsWithEveryExportAndNoOpRegistration) {
  EXPECT_EQ(0, Lib.DllRegisterServer());
  EXPECT_EQ(0, Lib.DllUnregisterServer());
  // This catches names that do not resolve; names exported beyond the list are caught by
  // ExportsTheInterfaceAndNothingElse.
  for (const char* name : DBGateExportNames) EXPECT_NE(nullptr, plat::GetProcAddress(Lib.Module, name)) << name;
}

// The names a library defines for others to link or resolve: the defined
// global and weak entries of its dynamic symbol table, read from its file.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  // Every read of the file goes through this check, so a wrong offset raises instead of reading
  // past the buffer. The size is compared with what is left after offset, as offset + size could
  // wrap around: in a file of 100 bytes, offset 90 and size 20 fail because 20 is more than 10.
  auto at = [&file](size_t offset, size_t size) {
    if (offset > file.size() || size > file.size() - offset) throw std::runtime_error("truncated ELF file");
    return file.data() + offset;
  };
  Elf64_Ehdr header{};
  // Headers are copied out rather than read through a cast pointer, since an offset in the byte
  // buffer need not be aligned for the structure. The structures are the 64-bit ones, so a 32-bit
  // library cannot be read this way.
  std::memcpy(&header, at(0, sizeof header), sizeof header);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr table{};
    std::memcpy(&table, at(header.e_shoff + i * sizeof table, sizeof table), sizeof table);
    if (table.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr strings{};
    // For a symbol table, sh_link is the index of the section that holds its names, so the string
    // table is found from it and not by a section name.
    std::memcpy(&strings, at(header.e_shoff + table.sh_link * sizeof strings, sizeof strings), sizeof strings);
    // Entry 0 of an ELF symbol table is a reserved undefined symbol, so counting starts at 1.
    for (size_t k = 1; k < table.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym{};
      std::memcpy(&sym, at(table.sh_offset + k * sizeof sym, sizeof sym), sizeof sym);
      const int binding = ELF64_ST_BIND(sym.st_info);
      // Undefined entries are what the library imports from others, and local ones cannot be
      // linked to; neither belongs to its exports.
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      const char* name = at(strings.sh_offset + sym.st_name, 1);
      // The length is bounded by the end of the file, so a name without its closing zero cannot
      // run past the buffer.
      names.insert(std::string(name, strnlen(name, file.data() + file.size() - name)));
    }
  }
  return names;
}

// The exports' types are checked where the library defines them (each
// definition must match its declaration from the one list); here the
// library's file must export exactly the list and the two registration
// entries, as the linker's export list written from it says.
TEST_P(AdapterContract, ExportsTheInterfaceAndNothingElse) {
  Dl_info info{};
  // The path is taken from the address of a function already loaded, so the symbols are read from
  // the very file the loader chose, even when the setup gives a bare library name.
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(Lib.CreateConnection), &info));
  std::set<std::string> expected(std::begin(DBGateExportNames), std::end(DBGateExportNames));
  expected.insert({"DllRegisterServer", "DllUnregisterServer"});
  // Comparing whole sets fails both for a missing export and for an extra one, such as a helper
  // that was left visible.
  EXPECT_EQ(expected, DefinedDynamicSymbols(info.dli_fname));
}


TEST_P(AdapterContract, RefusesAHandleItDidNotGive) {
  EXPECT_THROW(Lib.GetConnActive(Handle + 8), plat::EInvalidPointer);
  EXPECT_THROW(Lib.GetConnActive(0), plat::EInvalidPointer);
  // Made without NewAdapter on purpose: TearDown would otherwise destroy this handle once more,
  // which is just what must raise.
  NativeInt gone = Lib.CreateConnection();
  EXPECT_TRUE(Lib.DestroyConnection(gone));
  EXPECT_THROW(Lib.DestroyConnection(gone), plat::EInvalidPointer);
}

// ------------------------------------------------------------------ generators

TEST_P(AdapterContract, GeneratorSteps) {
  // The steps share one database and build on each other, so their order is part of the test.
  // Persons starts at 100: the first key is 101, a delta of 3 takes 102 to 104, a delta of 0
  // returns 0 and leaves 104, and the same name in capitals gives 105. After a reset to 500 comes
  // 501, while Orgs begins at 101 again. The reset's expected -1 is a true WordBool widened to an
  // integer.
  struct TStep {
    const char* What;
    std::function<NativeInt(AdapterContract&)> Run;
    NativeInt Expected;
  } steps[] = {
      {"first prepare creates", [](AdapterContract& t) { return NativeInt(t.Prepare("Persons")); }, 1},
      {"second prepare finds", [](AdapterContract& t) { return NativeInt(t.Prepare("Persons")); }, 0},
      {"first key", [](AdapterContract& t) { return t.Key("Persons"); }, 101},
      {"delta 3 gives the third", [](AdapterContract& t) { return t.Key("Persons", 3); }, 104},
      {"delta 0 draws nothing", [](AdapterContract& t) { return t.Key("Persons", 0); }, 0},
      {"name in any case", [](AdapterContract& t) { return t.Key("PERSONS"); }, 105},
      {"reset", [](AdapterContract& t) { return NativeInt(t.Lib.ResetConnSequence(t.Handle, "Persons", 500)); }, -1},
      {"key after reset", [](AdapterContract& t) { return t.Key("Persons"); }, 501},
      {"another generator starts alone", [](AdapterContract& t) { return t.Prepare("Orgs") ? t.Key("Orgs") : 0; }, 101},
  };
  for (auto& step : steps) EXPECT_EQ(step.Expected, step.Run(*this)) << step.What;
}

TEST_P(AdapterContract, KeysOfManyThreadsAreUnique) {
  Prepare("Shared");
  constexpr int kThreads = 8, kKeys = 500;
  // The outer vector gets its full size before any thread starts, and each thread appends to its
  // own list alone, so the collecting needs no lock. The lists are read after the joins.
  std::vector<std::vector<NativeInt>> keys(kThreads);
  qrvtest::RunBounded("keys of 8 threads", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kKeys; ++i) keys[t].push_back(Key("Shared"));
      });
    for (auto& th : threads) th.join();
  });
  std::set<NativeInt> all;
  for (auto& list : keys) all.insert(list.begin(), list.end());
  // Eight threads with 500 keys each give 4000 distinct values. With 101 as the lowest and 4100 as
  // the highest, these three checks together also prove that no key was skipped.
  EXPECT_EQ(size_t{kThreads * kKeys}, all.size());
  EXPECT_EQ(101, *all.begin());
  EXPECT_EQ(100 + kThreads * kKeys, *all.rbegin());
}

TEST_P(AdapterContract, KeyIsNeverGivenAgainAfterRollback) {
  Prepare("Docs");
  Exec("create table DOCS (ID integer)");
  NativeInt inside = 0;
  {
    TQuery q = Query("insert into DOCS (ID) values (:ID)");
    ASSERT_TRUE(Lib.BeginConnTransaction(Handle, q.get()));
    // Drawn inside the transaction that is about to be rolled back, so the rollback must undo the
    // row but not the step of the generator.
    inside = Key("Docs");
    Param(q.get(), "ID")->SetAsInteger(static_cast<Integer>(inside));
    Lib.ExecuteConnQuery(Handle, q.get());
    Lib.EndConnTransaction(Handle, q.get(), plat::WordFalse);
  }
  EXPECT_EQ("0", Scalar("select count(*) from DOCS"));
  // Greater is enough, not the next number: gaps are allowed, repeats are not.
  EXPECT_GT(Key("Docs"), inside);
  // A new adapter on the same database goes on from there too.
  NativeInt other = NewAdapter();
  // The check above already drew a key past inside. With inside at 101 that key was at least 102,
  // so the new adapter has to give 103 or more.
  EXPECT_GT(Key("Docs", 1, other), inside + 1);
}

// ------------------------------------------------------------------ structure

struct TTypeCase {
  TFieldType Type;
  Integer Size;
  TFieldType Back;  // what the column reads back as
  Integer BackSize;
};

TEST_P(AdapterContract, EveryColumnTypeReadsBackItsCodeAndSize) {
  // The last four cases read back as something else: ftAutoInc as ftInteger, ftGraphic as ftBlob,
  // ftFmtMemo as ftMemo, and a string of size 0 as ftInteger. The others must come back unchanged,
  // size included.
  const TTypeCase cases[] = {
      {plat::ftString, 40, plat::ftString, 40},     {plat::ftString, 1, plat::ftString, 1},
      {plat::ftSmallint, 0, plat::ftSmallint, 0},   {plat::ftInteger, 0, plat::ftInteger, 0},
      {plat::ftWord, 0, plat::ftWord, 0},           {plat::ftBoolean, 0, plat::ftBoolean, 0},
      {plat::ftFloat, 0, plat::ftFloat, 0},         {plat::ftCurrency, 0, plat::ftCurrency, 0},
      {plat::ftDate, 0, plat::ftDate, 0},           {plat::ftTime, 0, plat::ftTime, 0},
      {plat::ftDateTime, 0, plat::ftDateTime, 0},   {plat::ftBlob, 0, plat::ftBlob, 0},
      {plat::ftMemo, 0, plat::ftMemo, 0},           {plat::ftLargeint, 0, plat::ftLargeint, 0},
      {plat::ftAutoInc, 0, plat::ftInteger, 0},     {plat::ftGraphic, 0, plat::ftBlob, 0},
      {plat::ftFmtMemo, 0, plat::ftMemo, 0},        {plat::ftString, 0, plat::ftInteger, 0},
  };
  AnsiString ddl = "create table PROBE (";
  for (size_t i = 0; i < std::size(cases); ++i)
    ddl += (i ? ", C" : "C") + std::to_string(i) + " " + FieldType(cases[i].Type, cases[i].Size);
  Exec(ddl + ")");
  // C3 is the ftInteger case at index 3, so a case added before it must leave a column there that
  // compares with 0. The table has no rows, which means the types can come from the declarations
  // and not from stored values.
  TQuery q = Query("select * from PROBE where C3 = 0");
  q->Open();
  EXPECT_TRUE(q->IsEmpty());
  // Stops the test on a wrong count, because the loop below uses the case index as the column
  // index.
  ASSERT_EQ(static_cast<Integer>(std::size(cases)), q->FieldDefs()->Count());
  for (size_t i = 0; i < std::size(cases); ++i) {
    plat::TFieldDef* def = q->FieldDefs()->Items(static_cast<Integer>(i));
    EXPECT_EQ(cases[i].Back, def->DataType()) << "column " << i << " " << FieldType(cases[i].Type, cases[i].Size);
    EXPECT_EQ(cases[i].BackSize, def->Size()) << "column " << i;
  }
}

// ------------------------------------------------------------------ values

struct TValueCase {
  const char* Name;
  TFieldType Type;
  Integer Size;
  // Called for the first row alone. In the second row the parameter has its type but no value,
  // which makes the null case.
  std::function<void(TParam*)> Set;
  std::function<void(plat::TField*)> Check;
};

// Starting at 1 gives 255 characters without a zero byte, exactly the size of the VSTR column;
// starting at 0 gives all 256 for the memo. The counter is an int because a char could never reach
// 256.
AnsiString AllBytes(int from) {
  AnsiString s;
  for (int c = from; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

TEST_P(AdapterContract, ValuesOfEveryTypeAndNullRoundTrip) {
  const plat::TDateTime moment = plat::EncodeDateTime(2024, 2, 29, 23, 59, 58, 987);
  // The length is given because the data holds zero bytes, at which a plain literal would end. The
  // z after \x00 is no hex digit, so the escape stops before it.
  const AnsiString blob("\x00\x01\xFF\x00zz", 6);
  // The values sit at the edges of their types: the lowest smallint and integer, the highest word,
  // a large integer past 32 bits. The float -1234.0625 has an exact binary form and is compared
  // exactly, while 12.34 has none and is compared within a few units of the last place. The
  // lambdas capture moment and blob by reference, so both must live as long as this array.
  const TValueCase cases[] = {
      {"VSTR", plat::ftString, 255, [](TParam* p) { p->SetAsString(AllBytes(1)); },
       [](plat::TField* f) { EXPECT_ANSI_EQ(AllBytes(1), f->AsString()); }},
      {"VQUOTE", plat::ftString, 20, [](TParam* p) { p->SetAsString("O'Neil"); },
       [](plat::TField* f) { EXPECT_ANSI_EQ("O'Neil", f->AsString()); }},
      {"VRUS", plat::ftString, 20, [](TParam* p) { p->SetAsString("Ёжик в тумане"); },
       [](plat::TField* f) { EXPECT_ANSI_EQ("Ёжик в тумане", f->AsString()); }},
      {"VMEMO", plat::ftMemo, 0, [](TParam* p) { p->SetAsMemo(AllBytes(0)); },
       [](plat::TField* f) { EXPECT_ANSI_EQ(AllBytes(0), f->AsString()); }},
      {"VBLOB", plat::ftBlob, 0, [&](TParam* p) { p->SetBlobData(blob.data(), 6); },
       [&](plat::TField* f) { EXPECT_EQ(blob, f->AsString()); }},
      {"VSMALL", plat::ftSmallint, 0, [](TParam* p) { p->SetAsSmallInt(-32768); },
       [](plat::TField* f) { EXPECT_EQ(-32768, f->AsInteger()); }},
      {"VINT", plat::ftInteger, 0, [](TParam* p) { p->SetAsInteger(-2147483647 - 1); },
       [](plat::TField* f) { EXPECT_EQ(-2147483647 - 1, f->AsInteger()); }},
      {"VWORD", plat::ftWord, 0, [](TParam* p) { p->SetAsWord(65535); },
       [](plat::TField* f) { EXPECT_EQ(65535, f->AsInteger()); }},
      {"VBIG", plat::ftLargeint, 0, [](TParam* p) { p->SetAsLargeInt(int64_t{1} << 40); },
       [](plat::TField* f) { EXPECT_EQ(int64_t{1} << 40, f->AsLargeInt()); }},
      {"VBOOL", plat::ftBoolean, 0, [](TParam* p) { p->SetAsBoolean(true); },
       [](plat::TField* f) { EXPECT_TRUE(f->AsBoolean()); }},
      {"VFLOAT", plat::ftFloat, 0, [](TParam* p) { p->SetAsFloat(-1234.0625); },
       [](plat::TField* f) { EXPECT_EQ(-1234.0625, f->AsFloat()); }},
      {"VMONEY", plat::ftCurrency, 0, [](TParam* p) { p->SetAsFloat(12.34); },
       [](plat::TField* f) { EXPECT_DOUBLE_EQ(12.34, f->AsFloat()); }},
      {"VDATE", plat::ftDate, 0, [](TParam* p) { p->SetAsDate(plat::EncodeDate(1899, 12, 29)); },
       [](plat::TField* f) { EXPECT_EQ(plat::EncodeDate(1899, 12, 29), f->AsDateTime()); }},
      {"VTIME", plat::ftTime, 0, [](TParam* p) { p->SetAsTime(plat::EncodeTime(7, 8, 9, 10)); },
       [](plat::TField* f) {
         plat::Word h, m, s, ms;
         // A time is a fraction of a day, so it is compared by its decoded parts instead of as a
         // floating-point number.
         plat::DecodeTime(f->AsDateTime(), h, m, s, ms);
         EXPECT_EQ((std::vector<int>{7, 8, 9, 10}), (std::vector<int>{h, m, s, ms}));
       }},
      {"VSTAMP", plat::ftDateTime, 0, [&](TParam* p) { p->SetAsDateTime(moment); },
       [&](plat::TField* f) { EXPECT_EQ(plat::DateTimeToStr(moment), plat::DateTimeToStr(f->AsDateTime()));
         plat::Word y, mo, d, h, mi, s, ms;
         plat::DecodeDateTime(f->AsDateTime(), y, mo, d, h, mi, s, ms);
         // The milliseconds get a check of their own, so the test does not depend on the text form
         // above showing them.
         EXPECT_EQ(987, ms); }},
  };
  AnsiString ddl = "create table VALS (ID integer";
  AnsiString names = "ID", markers = ":ID";
  // Column list, markers and definitions grow in the same loop, so a new case needs no other
  // change than its line in the array.
  for (const auto& c : cases) {
    ddl += AnsiString(", ") + c.Name + " " + FieldType(c.Type, c.Size);
    names += AnsiString(", ") + c.Name;
    markers += AnsiString(", :") + c.Name;
  }
  Exec(ddl + ")");
  for (int id : {1, 2}) {
    TQuery q = Query("insert into VALS (" + names + ") values (" + markers + ")");
    Param(q.get(), "ID")->SetAsInteger(id);
    for (const auto& c : cases) {
      TParam* p = Param(q.get(), c.Name);
      // The type is set before the value and for both rows, so the null of row 2 is bound from a
      // parameter that knows its type.
      p->SetDataType(c.Type);
      if (id == 1) c.Set(p);
    }
    Lib.ExecuteConnQuery(Handle, q.get());
  }
  TQuery q = Query("select * from VALS order by ID");
  q->Open();
  ASSERT_EQ(2, q->RecordCount());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TField* f = q->FieldByName(c.Name);
    ASSERT_FALSE(f->IsNull());
    c.Check(f);
  }
  q->Next();
  for (const auto& c : cases) EXPECT_TRUE(q->FieldByName(c.Name)->IsNull()) << c.Name;
}

TEST_P(AdapterContract, BlobDataThroughTheInterface) {
  Exec("create table BLOBS (ID integer, DATA " + FieldType(plat::ftBlob, 0) + ")");
  const char bytes[] = {'\0', 'a', '\0', '\xFF'};
  TQuery q = Query("insert into BLOBS (ID, DATA) values (:ID, :DATA)");
  Param(q.get(), "ID")->SetAsInteger(1);
  TParam* data = Param(q.get(), "DATA");
  // The parameter and the data both cross the interface as addresses in integers, with the length
  // beside them, so the zero bytes within the data count as data.
  Lib.SetQueryParamBlobData(Handle, reinterpret_cast<NativeInt>(data), reinterpret_cast<NativeInt>(bytes), 4);
  Lib.ExecuteConnQuery(Handle, q.get());
  // A null address with length 0 makes the parameter null. The statement has already run, so the
  // stored row keeps its four bytes, as the last check shows.
  Lib.SetQueryParamBlobData(Handle, reinterpret_cast<NativeInt>(data), 0, 0);
  EXPECT_TRUE(data->IsNull());
  EXPECT_EQ(AnsiString(bytes, 4), Scalar("select DATA from BLOBS"));
}

// ------------------------------------------------------------------ markers

TEST_P(AdapterContract, ParameterMarkers) {
  ASSERT_EQ(optNamedParams, Lib.GetConnOptions(Handle) & optNamedParams);
  // With A = 4 and B = 2, ":A * 10 + :B" gives 42 and ":b * 10 + :a" gives 24: values go by name
  // in any letter case, not by order. One X of 5 fills three markers and gives 15. Markers inside
  // quoted text, after a doubled quote, or in either kind of comment stay text and take no value.
  struct TCase {
    const char* SQL;
    TParamList Params;  // name (empty for a positional one) and integer value
    const char* Expected;
  } cases[] = {
      {"select :A * 10 + :B", {{"A", "4"}, {"B", "2"}}, "42"},
      {"select :b * 10 + :a", {{"A", "4"}, {"B", "2"}}, "24"},
      {"select ? * 10 + ?", {{"", "4"}, {"", "2"}}, "42"},
      {"select :X + :X + :x", {{"X", "5"}}, "15"},
      {"select ':A' || :A", {{"A", "7"}}, ":A7"},
      {"select '?' || ?", {{"", "7"}}, "?7"},
      {"select 'it''s :A' || :A", {{"A", "1"}}, "it's :A1"},
      {"select /* :A */ :A -- :A\n", {{"A", "3"}}, "3"},
  };
  for (const auto& c : cases) {
    TQuery q = Query(c.SQL);
    for (const auto& [name, value] : c.Params) Param(q.get(), name)->SetAsInteger(std::stoi(value));
    q->Open();
    EXPECT_EQ(c.Expected, q->Fields()->Fields(0)->AsString()) << c.SQL;
  }
}

TEST_P(AdapterContract, QuoteInAParameterIsData) {
  Exec("create table NAMES (NAME " + FieldType(plat::ftString, 30) + ")");
  // The second name would close the quoted value and drop the table if it were pasted into the
  // statement. The final count of 2 shows that both texts were stored as they are and that the
  // table still exists.
  for (const char* name : {"O'Neil", "x'); drop table NAMES; --"}) {
    TQuery q = Query("insert into NAMES (NAME) values (:NAME)");
    Param(q.get(), "NAME")->SetAsString(name);
    Lib.ExecuteConnQuery(Handle, q.get());
  }
  TQuery q = Query("select NAME from NAMES where NAME = :NAME");
  Param(q.get(), "NAME")->SetAsString("O'Neil");
  q->Open();
  EXPECT_EQ(1, q->RecordCount());
  EXPECT_EQ("2", Scalar("select count(*) from NAMES"));
}

TEST_P(AdapterContract, MarkerWithoutParameterFails) {
  TQuery q = Query("select :Missing");
  // Making the query must succeed; the error comes when it is opened, and the dataset must then be
  // left closed.
  EXPECT_THROW(q->Open(), plat::EDatabaseError);
  EXPECT_FALSE(q->Active());
}

TEST_P(AdapterContract, QueryParametersThroughTheInterface) {
  TQuery q = Query("select :A");
  EXPECT_EQ("select :A", Lib.GetConnQuerySQL(Handle, q.get()));
  TParam* a = Param(q.get(), "A");
  Param(q.get(), "B");
  // B has no marker in the statement, so a count of 2 shows that parameters are counted as they
  // were added. Positions start at 0, which makes 2 the first one out of range.
  EXPECT_EQ(2, Lib.GetConnQueryParamCount(Handle, q.get()));
  EXPECT_EQ(a, Lib.GetConnQueryParameter(Handle, q.get(), 0));
  EXPECT_THROW(Lib.GetConnQueryParameter(Handle, q.get(), 2), plat::EListError);
  Lib.ResetConnQueryParams(Handle, q.get());
  EXPECT_EQ(0, Lib.GetConnQueryParamCount(Handle, q.get()));
}

// ------------------------------------------------------------------ transactions

TEST_P(AdapterContract, TransactionBrackets) {
  Exec("create table T (ID integer)");
  // Nested begins make one transaction. An inner rollback already drops the row, so the outer
  // commit after it must answer false. An end without a begin answers true, and the row, written
  // outside any transaction, stays.
  struct TCase {
    const char* What;
    std::vector<int> Steps;  // 1 begin, 2 commit, 3 rollback
    std::vector<bool> Results;
    const char* Rows;
  } cases[] = {
      {"commit keeps", {1, 2}, {true, true}, "1"},
      {"rollback drops", {1, 3}, {true, true}, "0"},
      {"nested commits keep", {1, 1, 2, 2}, {true, true, true, true}, "1"},
      {"inner rollback drops all", {1, 1, 3, 2}, {true, true, true, false}, "0"},
      {"end without begin", {2}, {true}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Exec("delete from T");
    TQuery q = Query("insert into T (ID) values (1)");
    std::vector<bool> results;
    bool inserted = false;
    for (int step : c.Steps) {
      if (step == 1) {
        results.push_back(Lib.BeginConnTransaction(Handle, q.get()) != 0);
      } else {
        // The insert runs once, just before the first ending step, so it falls inside all the
        // begins: 1, 1, 2, 2 becomes begin, begin, insert, commit, commit.
        if (!inserted) Lib.ExecuteConnQuery(Handle, q.get());
        inserted = true;
        results.push_back(Lib.EndConnTransaction(Handle, q.get(), step == 2 ? plat::WordTrue : plat::WordFalse) != 0);
      }
    }
    EXPECT_EQ(c.Results, results);
    EXPECT_EQ(c.Rows, Scalar("select count(*) from T"));
  }
}

TEST_P(AdapterContract, QueryFreedInsideATransactionRollsItBack) {
  Exec("create table T (ID integer)");
  {
    TQuery q = Query("insert into T (ID) values (1)");
    Lib.BeginConnTransaction(Handle, q.get());
    Lib.ExecuteConnQuery(Handle, q.get());
  }
  // The query left its scope with the transaction still open and never ended, so a count of 0
  // means that freeing it rolled the insert back.
  EXPECT_EQ("0", Scalar("select count(*) from T"));
  // Another thread can write at once: nothing was left holding the database.
  qrvtest::RunBounded("write after release", [&] { Exec("insert into T (ID) values (2)"); });
  EXPECT_EQ("1", Scalar("select count(*) from T"));
}

// ------------------------------------------------------------------ pool

TEST_P(AdapterContract, OneThreadHoldsOneEntryForAllItsQueries) {
  const auto me = plat::GetCurrentThreadId();
  {
    TQuery a = Query("select 1");
    TQuery b = Query("select 2");
    a->Open();
    b->Open();
    auto pool = Pool();
    ASSERT_EQ(1u, pool.size());
    EXPECT_EQ(me, pool[0].Thread);
    // Each query adds a lock to the entry of its thread, so two queries on one thread give one
    // entry with two locks. After both are freed the entry stays in the pool with its thread and
    // locks back at 0, ready for reuse.
    EXPECT_EQ(2, pool[0].Locks);
  }
  auto pool = Pool();
  ASSERT_EQ(1u, pool.size());
  EXPECT_EQ(0u, pool[0].Thread);
  EXPECT_EQ(0, pool[0].Locks);
  EXPECT_EQ(0, pool[0].Pings);
}

TEST_P(AdapterContract, TwoThreadsHoldTwoEntries) {
  // The two events keep both queries alive while the pool is looked at: held says that the second
  // query exists, and done lets its thread free it. Without done, the second entry could be
  // released before Pool is called. Neither query is opened, so the lock must be taken when the
  // query is made.
  plat::TSyncEvent held, done;
  TQuery mine = Query("select 1");
  qrvtest::RunBounded("second thread", [&] {
    std::thread other([&] {
      TQuery theirs = Query("select 2");
      held.SetEvent();
      done.WaitFor(20000);
    });
    held.WaitFor(20000);
    auto pool = Pool();
    EXPECT_EQ(2u, pool.size());
    for (const auto& e : pool) EXPECT_EQ(1, e.Locks);
    EXPECT_NE(pool[0].Thread, pool[1].Thread);
    done.SetEvent();
    other.join();
  });
}

TEST_P(AdapterContract, StateInfoText) {
  NativeInt fresh = Lib.CreateConnection();
  AnsiString info = Lib.GetConnStateInfo(fresh);
  Lib.DestroyConnection(fresh);
  // Position 0 means that the text begins with this. An adapter that was never activated must
  // already show one entry, marked inactive.
  EXPECT_EQ(0u, info.find("Adapter:T"));
  EXPECT_NE(AnsiString::npos, info.find("\r\nActive=NO,Thread=0,Pings=0,Locks=0")) << info;
  EXPECT_NE(AnsiString::npos, Lib.GetConnStateInfo(Handle).find("\r\nActive=YES,Thread=0,Pings=0,Locks=0"));
}

// Reading the server's version connects: it names a version, and
// parameters that reach no database raise there instead.
TEST_P(AdapterContract, ReadingTheServerVersionConnects) {
  const AnsiString version = Lib.GetConnDBParam(Handle, ServerVersionParam);
  EXPECT_NE(AnsiString::npos, version.find_first_of("0123456789")) << version;
  NativeInt unreachable = Lib.CreateConnection();
  for (const auto& [name, value] : GetParam().Params(Folder.Path())) Lib.SetConnDBParam(unreachable, name, value);
  // Set after the setup's own parameters so that it replaces their database. The folder named
  // missing does not exist in the fresh temporary folder, so no database file can be created there
  // either.
  Lib.SetConnDBParam(unreachable, "DataBase", Folder.File("missing/none.db"));
  EXPECT_THROW(
      {
        Lib.SetConnActive(unreachable, plat::WordTrue);
        Lib.GetConnDBParam(unreachable, ServerVersionParam);
      },
      plat::EDatabaseError);
  Lib.DestroyConnection(unreachable);
}

TEST_P(AdapterContract, InactiveAdapterKeepsItsState) {
  EXPECT_TRUE(Lib.GetConnActive(Handle));
  Lib.SetConnActive(Handle, plat::WordFalse);
  EXPECT_FALSE(Lib.GetConnActive(Handle));
  // The state can still be asked while the adapter is inactive, and its entries must be inactive
  // too. Activating it again has to work without giving the parameters anew, as the select shows.
  for (const auto& e : Pool()) EXPECT_FALSE(e.Active);
  Lib.SetConnActive(Handle, plat::WordTrue);
  EXPECT_EQ("1", Scalar("select 1"));
}

// ------------------------------------------------------------------ objects

TEST_P(AdapterContract, ObjectExistence) {
  Exec("create table Persons (ID integer, Name " + FieldType(plat::ftString, 20) + ")");
  Exec("create index IX_PERSONS_NAME on Persons (Name)");
  // Columns are named as table.column, so PersonsName without a dot is no column, and neither is
  // one of an unknown table. Type 7 is expected to answer false instead of raising.
  struct TCase {
    const char* Ident;
    Integer Type;
    bool Exists;
  } cases[] = {
      {"Persons", otTable, true},        {"PERSONS", otTable, true},       {"persons", otTable, true},
      {"Nobody", otTable, false},        {"IX_PERSONS_NAME", otIndex, true}, {"ix_persons_name", otIndex, true},
      {"Persons", otIndex, false},       {"persons.name", otColumn, true}, {"PERSONS.ID", otColumn, true},
      {"Persons.Age", otColumn, false},  {"Nobody.ID", otColumn, false},   {"PersonsName", otColumn, false},
      {"Persons", 7, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Exists, Lib.ConnObjectExist(Handle, c.Ident, c.Type) != 0) << c.Ident << " " << c.Type;
}

TEST_P(AdapterContract, TableList) {
  // Whatever the adapter keeps its generators in must not appear among the user's tables, so one
  // is made before the list is read.
  Prepare("Gen");
  // The names are deliberately out of alphabetical order, so a list sorted by name would fail the
  // comparison below.
  for (const char* t : {"Zeta", "Alpha", "Mid"}) Exec(AnsiString("create table ") + t + " (ID integer)");
  plat::TComPtr<TFakeStrings> list(plat::Construct<TFakeStrings>());
  EXPECT_TRUE(Lib.GetConnObjectList(Handle, "", otTable, list.Get()));
  // In the order of creation; the letter case is the server's (names
  // unquoted in DDL fold to one case on some servers).
  std::vector<AnsiString> names;
  for (auto& [name, ref] : list->Items) names.push_back(plat::AnsiUpperCase(name));
  EXPECT_EQ((std::vector<AnsiString>{"ZETA", "ALPHA", "MID"}), names);
  // Emptied so that the index list is not judged by the tables left from the first call.
  list->Items.clear();
  EXPECT_TRUE(Lib.GetConnObjectList(Handle, "", otIndex, list.Get()));
  EXPECT_TRUE(list->Items.empty());
  EXPECT_FALSE(Lib.GetConnObjectList(Handle, "", otTable, nullptr));
}

TEST_P(AdapterContract, DropObjects) {
  Exec("create table t (ID integer, f integer, g integer)");
  Exec("create index ix_t_g on t (g)");
  // Column f is the one without an index; g has ix_t_g, which is dropped by its own name further
  // down.
  EXPECT_TRUE(Lib.DropConnObject(Handle, "t.f", otColumn));
  EXPECT_FALSE(Lib.ConnObjectExist(Handle, "t.f", otColumn));
  EXPECT_TRUE(Lib.ConnObjectExist(Handle, "t.ID", otColumn));
  EXPECT_FALSE(Lib.DropConnObject(Handle, "tf", otColumn));
  EXPECT_FALSE(Lib.DropConnObject(Handle, "t", 9));
  EXPECT_TRUE(Lib.DropConnObject(Handle, "ix_t_g", otIndex));
  EXPECT_FALSE(Lib.ConnObjectExist(Handle, "ix_t_g", otIndex));
  // A name that holds more than an identifier must raise before anything is dropped. That t can
  // still be dropped afterwards shows it survived both attempts.
  EXPECT_THROW(Lib.DropConnObject(Handle, "t; drop table x", otTable), plat::EDatabaseError);
  EXPECT_THROW(Lib.DropConnObject(Handle, "t.f f", otColumn), plat::EDatabaseError);
  EXPECT_TRUE(Lib.DropConnObject(Handle, "t", otTable));
  EXPECT_FALSE(Lib.ConnObjectExist(Handle, "t", otTable));
}

TEST_P(AdapterContract, FixedAnswers) {
  EXPECT_EQ(0, Lib.GetConnUserCount(Handle));
  plat::TVariant params;
  EXPECT_FALSE(Lib.ExecConnStorProc(Handle, "proc", params));
  // rfind gives the last occurrence, so 0 means that the text begins with "drop " and does not
  // contain it a second time.
  EXPECT_EQ(0u, Lib.GetConnDropField(Handle, "F").rfind("drop "));
}

// ------------------------------------------------------------------ SQL log

struct TLogHeader {
  // The order of the four 32-bit numbers at the start of a log file. First is the position of the
  // first record and End the position after the last, equal to the file's size.
  Integer Count = 0, Fields = 0, First = 0, End = 0;
};

TLogHeader ReadLogHeader(const AnsiString& file) {
  plat::TFileStream stream(file, plat::fmOpenRead);
  TLogHeader h;
  // Each read moves the stream on by four bytes, so these lines must keep the order of the fields
  // in the file.
  h.Count = stream.ReadInt32();
  h.Fields = stream.ReadInt32();
  h.First = stream.ReadInt32();
  h.End = stream.ReadInt32();
  return h;
}

// The .trs files of the log folder.
std::vector<AnsiString> LogFiles(const AnsiString& dir) {
  std::vector<AnsiString> files;
  plat::TSearchRec rec;
  if (plat::FindFirst(dir + "/*.trs", plat::faAnyFile, rec) == 0) {
    // FindFirst has already filled rec with the first match, hence the loop that tests at its end.
    // The names come without their folder, so callers put dir in front again.
    do files.push_back(rec.Name);
    while (plat::FindNext(rec) == 0);
    plat::FindClose(rec);
  }
  // A folder gives its files in no fixed order; sorting makes the result the same on every run.
  std::sort(files.begin(), files.end());
  return files;
}

AnsiString Today(const AnsiString& alias) {
  // For the alias Cfg this gives Cfg-yyyy-mm-dd.trs with the current day filled in.
  return alias + plat::FormatDateTime("-yyyy-mm-dd", plat::Now()) + ".trs";
}

TEST_P(AdapterContract, SQLLogModes) {
  // Each case runs a create, an insert and an opened select. Full logging therefore records 3
  // statements and logging of executed ones 2. The mode is given in both letter cases, and the
  // alias audit turns the log off even with FULL.
  struct TCase {
    const char* What;
    TParamList Params;
    Integer Records;  // -1: no file
  } cases[] = {
      {"NO logs nothing", {{"SQLLog", "NO"}}, -1},
      {"FULL logs opened statements too", {{"SQLLog", "full"}}, 3},
      {"any other value logs executed ones", {{"SQLLog", "yes"}}, 2},
      {"executed ones by default", {}, 2},
      {"the log keeper logs nothing", {{"SQLLog", "FULL"}, {"ALIAS NAME", "audit"}}, -1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // A folder for each case keeps the files of earlier cases out of the count. The database
    // itself is shared by the cases, hence "if not exists" below.
    AnsiString dir = Folder.Path() + "log" + std::to_string(n++);
    TParamList params = {{"ALIAS NAME", "Cfg"}, {"SQLLogDir", dir}};
    // Appended after the defaults, so the alias of the audit case replaces Cfg.
    params.insert(params.end(), c.Params.begin(), c.Params.end());
    NativeInt h = NewAdapter(params);
    Exec("create table if not exists L (ID integer)", h);
    Exec("insert into L (ID) values (1)", h);
    TQuery q = Query("select * from L", h);
    q->Open();
    auto files = LogFiles(dir);
    if (c.Records < 0) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(Today("Cfg"), files[0]);
    EXPECT_EQ(c.Records, ReadLogHeader(dir + "/" + files[0]).Count);
  }
}

TEST_P(AdapterContract, LogIdentifierTakesTheSuffixOnce) {
  // An alias of 45 characters is cut to 38 so that the two of "#2" still fit, which makes 40 in
  // all. Cfg#3 already ends with its suffix and must not become Cfg#3#3.
  const AnsiString longAlias(45, 'A');
  struct TCase {
    AnsiString Alias, Suffix, File;
  } cases[] = {
      {"Cfg", "#1", "Cfg#1"},
      {longAlias, "#2", AnsiString(38, 'A') + "#2"},
      {"Cfg#3", "#3", "Cfg#3"},
  };
  int n = 0;
  for (const auto& c : cases) {
    AnsiString dir = Folder.Path() + "ident" + std::to_string(n++);
    NativeInt h = NewAdapter({{"ALIAS NAME", c.Alias}, {"Identifier", c.Suffix}, {"SQLLogDir", dir}});
    Lib.SetConnActive(h, plat::WordTrue);  // a second activation adds nothing
    Exec("create table if not exists L (ID integer)", h);
    auto files = LogFiles(dir);
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(Today(c.File), files[0]);
  }
}

TEST_P(AdapterContract, LogRecordsHoldTheStatementWithItsValues) {
  AnsiString dir = Folder.Path() + "values";
  NativeInt h = NewAdapter({{"ALIAS NAME", "Cfg"}, {"SQLLogDir", dir}});
  Exec("create table U (NAME " + FieldType(plat::ftString, 20) + ", PASSWORD " + FieldType(plat::ftString, 20) + ")",
       h);
  TQuery q = Query("insert into U (NAME, PASSWORD) values (:NAME, :PASSWORD)", h);
  // The query's tag comes back as the user number of its log record, 7 in the check below.
  q->SetTag(7);
  Param(q.get(), "NAME", h)->SetAsString("O'Neil");
  Param(q.get(), "PASSWORD", h)->SetAsString("hunter2");
  Lib.ExecuteConnQuery(h, q.get());
  WordBool created = plat::WordFalse;
  Lib.PrepareConnGenerator(h, "Docs", created);
  Lib.GenerateConnKey(h, "Docs", 2);
  TQuery bad = Query("insert into Nowhere values (1)", h);
  EXPECT_THROW(Lib.ExecuteConnQuery(h, bad.get()), plat::EDatabaseError);

  AnsiString file = dir + "/" + Today("Cfg");
  ASSERT_TRUE(plat::FileExists(file));
  TLogHeader head = ReadLogHeader(file);
  EXPECT_EQ(5, head.Count);  // create, insert, a key, the failing insert and its error
  // The end position in the header must match the real file size, so that the next record is
  // appended right after the last one.
  EXPECT_EQ(plat::FileSize(file), head.End);
  plat::TFileStream stream(file, plat::fmOpenRead);
  stream.SetPosition(head.First);
  std::vector<std::tuple<Integer, Integer, AnsiString>> records;
  for (Integer i = 0; i < head.Count; ++i) {
    // Each record starts with the byte 255, followed by the time as a double, an unsigned number,
    // three integers and the text. Stopping on another byte keeps a misread length from turning
    // the rest into nonsense.
    ASSERT_EQ(255, stream.ReadByte());
    // Milliseconds since 0001-01-01 plus a day: a moment of this test.
    plat::TDateTime when = plat::TimeStampToDateTime(plat::MSecsToTimeStamp(stream.ReadDouble()));
    EXPECT_NEAR(plat::Now(), when, 1.0 / 24);
    EXPECT_NE(0u, stream.ReadUInt32());
    // The initializers run from left to right, so user, flags and length are read in the order in
    // which they stand in the file.
    Integer user = stream.ReadInt32(), flags = stream.ReadInt32(), length = stream.ReadInt32();
    AnsiString text(static_cast<size_t>(length), '\0');
    stream.ReadBuffer(text.data(), length);
    records.emplace_back(user, flags, text);
  }
  // Values appear in the text in place of their markers, the quote in O'Neil not doubled, and the
  // value of PASSWORD masked. Flags tell the kinds apart: 1 for an executed statement, 3 for a
  // key, -1 for an error. A delta of 2 on a new generator takes 101 and 102, so 102 is logged. The
  // failing insert has its own record before that of its error.
  EXPECT_EQ(std::make_tuple(7, 1, AnsiString("insert into U (NAME, PASSWORD) values ('O'Neil', '***')")), records[1]);
  EXPECT_EQ(std::make_tuple(0, 3, AnsiString("GenerateKey (Docs): 102")), records[2]);
  EXPECT_EQ(1, std::get<1>(records[3]));
  EXPECT_EQ(-1, std::get<1>(records[4]));
}

// ------------------------------------------------------------------ log table

TEST_P(AdapterContract, LogTableInAnotherAdapter) {
  NativeInt keeper = NewAdapter({{"ALIAS NAME", "Audit"}});
  NativeInt h = NewAdapter({{"ALIAS NAME", "Cfg"}});
  auto lib = reinterpret_cast<NativeInt>(Lib.Module);
  // A missing library or a missing keeper handle is refused with false, not with an exception, and
  // the later assignment must still succeed.
  EXPECT_FALSE(Lib.AssignLogConnection(h, 0, keeper, "Main"));
  EXPECT_FALSE(Lib.AssignLogConnection(h, lib, 0, "Main"));
  ASSERT_TRUE(Lib.AssignLogConnection(h, lib, keeper, "Main's"));
  NativeInt again = NewAdapter({{"ALIAS NAME", "Cfg2"}});
  // Two adapters assigned under the same configuration name must share one row in SQLLogCfg, as
  // the count of 1 below shows. The quote in the name checks that it is stored as data.
  ASSERT_TRUE(Lib.AssignLogConnection(again, lib, keeper, "Main's"));
  Exec("create table L (ID integer)", h);
  Exec("insert into L (ID) values (1)", again);
  EXPECT_EQ("1", Scalar("select count(*) from SQLLogCfg"));
  EXPECT_EQ("Main's", Scalar("select CfgName from SQLLogCfg"));
  // Both adapters log into the one table of the keeper, so the order of ID is the order in which
  // the statements ran, whichever adapter ran them.
  TQuery q = Query("select CfgID, Flags, Query from SQLLogDB order by ID");
  q->Open();
  ASSERT_EQ(2, q->RecordCount());
  EXPECT_EQ("create table L (ID integer)", q->FieldByName("Query")->AsString());
  q->Next();
  EXPECT_EQ("insert into L (ID) values (1)", q->FieldByName("Query")->AsString());
  EXPECT_EQ(1, q->FieldByName("Flags")->AsInteger());
}

TEST_P(AdapterContract, AdapterKeepingItsOwnLogDoesNotLogItsLogRows) {
  NativeInt h = NewAdapter({{"ALIAS NAME", "Self"}});
  // The adapter is its own keeper here, so writing a log row is itself a statement on a logged
  // adapter. If that were logged too, each row would call for another; one create must leave
  // exactly one row.
  ASSERT_TRUE(Lib.AssignLogConnection(h, reinterpret_cast<NativeInt>(Lib.Module), h, "Self"));
  Exec("create table L (ID integer)", h);
  EXPECT_EQ("1", Scalar("select count(*) from SQLLogDB"));
}

}  // namespace
}  // namespace dbgate::testing
