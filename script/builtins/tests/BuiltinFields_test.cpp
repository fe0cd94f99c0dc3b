// Fields of a script's table through the dispatcher, as compiled calls
// reach them: each field class saved into a buffer and loaded back, the
// field whose native form holds an address refused, the value members at
// their edges, the column record with its format shown in the display
// text, and fields and records that die with their table.
#include "BuiltinFields.h"

#include "MemberCallsKit.h"
#include "PrintAnsi.h"
#include "ScriptFilesKit.h"
#include "StaticFields.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qrv::abl::test {
namespace {

using ablrunner::TCPUFieldInfo;
using ablrunner::TCPUStaticSet;

constexpr Word ColumnType = 1171;
constexpr Word EventsType = 1166;

// A field whose native data would be an address.
class TAddressField : public plat::TField {
 public:
  explicit TAddressField(plat::TComponent* owner = nullptr) : TField(owner) { SetDataType(plat::ftInterface); }
  Integer DataSize() const override { return 8; }
};

class FieldsTest : public ScriptFilesTest, public TMemberCalls {
 public:
  FieldsTest() { Session.Host.Context().Bind(P); }
  ~FieldsTest() override { P.Objects().FreeRun(&P); }

  template <class F>
  F* Add(const char* name, Integer size = 0) {
    auto* field = plat::Construct<F>(Set.get());
    field->SetFieldName(name);
    if (size > 0) field->SetSize(size);
    field->SetDataSet(Set.get());
    return field;
  }
  // The field as a data object lends it to scripts.
  plat::TField* Lent(plat::TField* field) {
    P.Objects().Lend(field);
    return field;
  }
  plat::TStream* NewBuffer() {
    auto* buffer = plat::Construct<TClientStream>(plat::UnicodeString(), csmRead, nullptr);
    P.RegisterObject(buffer);
    return buffer;
  }
  void NewRecord() {
    if (Set->State() != plat::dsBrowse) Set->Post();
    Set->Append();
  }

  plat::TOwned<TCPUStaticSet> Set{plat::Construct<TCPUStaticSet>()};
};

// Each field class through "СохранитьВБуфер" into a buffer and back into
// a new record through "ЗагрузитьИзБуфера": the value comes back whole.
TEST_F(FieldsTest, EveryFieldClassRoundTripsThroughABuffer) {
  struct Row {
    const char* Class;
    std::function<plat::TField*(FieldsTest&)> Make;
    std::function<void(plat::TField&)> Put;
    Int64 Bytes;  // what the save writes
  } rows[] = {
      {"string", [](FieldsTest& t) { return t.Add<ablrunner::TABLStringField>("f", 10); },
       [](plat::TField& f) { f.SetAsString("абв"); }, 11},
      {"natural-order string", [](FieldsTest& t) { return t.Add<ablrunner::TStringNumberField>("f", 8); },
       [](plat::TField& f) { f.SetAsString("a10"); }, 9},
      {"auto-increment", [](FieldsTest& t) { return t.Add<TGenInt32Field>("f"); },
       [](plat::TField& f) { f.SetAsInteger(77); }, 4},
      {"16-bit", [](FieldsTest& t) { return t.Add<TInt16Field>("f"); }, [](plat::TField& f) { f.SetAsInteger(40000); },
       2},
      {"32-bit", [](FieldsTest& t) { return t.Add<ablrunner::TABLInt32Field>("f"); },
       [](plat::TField& f) { f.SetAsInteger(-7); }, 4},
      {"64-bit", [](FieldsTest& t) { return t.Add<ablrunner::TABLInt64Field>("f"); },
       [](plat::TField& f) { f.SetAsLargeInt(Int64{1} << 40); }, 8},
      {"float", [](FieldsTest& t) { return t.Add<ablrunner::TABLFloatField>("f"); },
       [](plat::TField& f) { f.SetAsFloat(2.5); }, 8},
      {"money", [](FieldsTest& t) { return t.Add<ablrunner::TMoneyField>("f"); },
       [](plat::TField& f) { f.SetAsFloat(12.34); }, 8},
      {"quantity", [](FieldsTest& t) { return t.Add<ablrunner::TQuantityField>("f"); },
       [](plat::TField& f) { f.SetAsFloat(1.5); }, 8},
      {"date and time", [](FieldsTest& t) { return t.Add<plat::TDateTimeField>("f"); },
       [](plat::TField& f) { f.SetAsDateTime(45000.25); }, 8},
      {"time", [](FieldsTest& t) { return t.Add<plat::TTimeField>("f"); }, [](plat::TField& f) { f.SetAsDateTime(0.5); },
       4},
      {"logical", [](FieldsTest& t) { return t.Add<TLogicalField>("f"); }, [](plat::TField& f) { f.SetAsBoolean(true); },
       2},
      {"object, 32 bits", [](FieldsTest& t) { return t.Add<ablrunner::TABLObj32Field>("f"); },
       [](plat::TField& f) { f.SetAsInteger(123456); }, 4},
      {"object, 64 bits", [](FieldsTest& t) { return t.Add<ablrunner::TABLObj64Field>("f"); },
       [](plat::TField& f) { f.SetAsLargeInt(Int64{5} << 33); }, 8},
      {"memo", [](FieldsTest& t) { return t.Add<plat::TMemoField>("f"); },
       [](plat::TField& f) { f.SetAsString(AnsiString(300, 'm') + "конец"); }, 305},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Class);
    Set.reset(plat::Construct<TCPUStaticSet>());
    plat::TField* field = Lent(r.Make(*this));
    Set->Open();
    Set->Append();
    r.Put(*field);
    const AnsiString written = field->AsString();
    plat::TStream* buffer = NewBuffer();
    // Saving writes at the position, after what is there; a blob is
    // loaded from the whole buffer, so its buffer holds the blob alone.
    if (!field->IsBlob()) buffer->WriteByte('>');
    const Int64 before = buffer->Size();
    Get(field, 1183, {ObjArg(buffer)});
    EXPECT_EQ(buffer->Size() - before, r.Bytes);
    NewRecord();
    Get(field, 1182, {ObjArg(nullptr)});  // no buffer: nothing happens
    buffer->SetPosition(before);
    Get(field, 1182, {ObjArg(buffer)});
    Set->Post();
    EXPECT_ANSI_EQ(field->AsString(), written);
    Set->First();
    EXPECT_ANSI_EQ(field->AsString(), written) << "the first record kept its own value";
  }
}

TEST_F(FieldsTest, LoadingRefusesAddressesAndShortBuffers) {
  const plat::TOwned<TAddressField> address(plat::Construct<TAddressField>());
  Lent(address.get());
  plat::TStream* buffer = NewBuffer();
  buffer->WriteInt64(0x1234);
  buffer->SetPosition(0);
  try {
    Get(address.get(), 1182, {ObjArg(buffer)});
    ADD_FAILURE() << "an address field took raw bytes";
  } catch (const plat::Exception& e) {
    EXPECT_NE(e.Message().find("буфер"), AnsiString::npos);
  }
  EXPECT_EQ(buffer->Position(), 0) << "nothing was read";

  plat::TField* number = Lent(Add<ablrunner::TABLInt64Field>("n"));
  Set->Open();
  Set->Append();
  number->SetAsLargeInt(9);
  buffer->SetPosition(4);  // 4 bytes left, the field needs 8
  EXPECT_THROW(Get(number, 1182, {ObjArg(buffer)}), plat::Exception);
  EXPECT_EQ(number->AsLargeInt(), 9);
}

// Saving a field whose native form holds an address would hand the
// address to the script: refused, nothing written.
TEST_F(FieldsTest, SavingRefusesAddresses) {
  plat::TField* address = Lent(Add<TAddressField>("Address"));
  Set->Open();
  Set->Append();
  plat::TStream* buffer = NewBuffer();
  try {
    Get(address, 1183, {ObjArg(buffer)});
    ADD_FAILURE() << "an address field gave its raw bytes";
  } catch (const plat::Exception& e) {
    EXPECT_NE(e.Message().find("буфер"), AnsiString::npos);
  }
  EXPECT_EQ(buffer->Size(), 0);
}

// A column record made again for a new field of the same name shows its
// format in that field's display text at once.
TEST_F(FieldsTest, AReattachedColumnShowsItsFormat) {
  plat::TField* first = Lent(Add<ablrunner::TABLInt32Field>("Amount"));
  Get(first, 1198);
  auto* column = static_cast<TCPUFieldInfo*>(P.PtrResult());
  P.StrResult()->Assign("<%>");
  Assign(column, 1174, {}, ColumnType);
  plat::Free(first);
  plat::TField* second = Lent(Add<ablrunner::TABLInt32Field>("Amount"));
  Get(second, 1198);
  EXPECT_EQ(P.PtrResult(), column) << "the record of that name";
  Set->Open();
  Set->Append();
  second->SetAsInteger(5);
  EXPECT_ANSI_EQ(second->DisplayText(), "<5>");
}

// Raw bytes into a text field: its last byte stays the terminator.
TEST_F(FieldsTest, ATextFieldKeepsItsEnd) {
  plat::TField* text = Lent(Add<ablrunner::TABLStringField>("Text", 4));
  Set->Open();
  Set->Append();
  plat::TStream* buffer = NewBuffer();
  buffer->WriteBuffer("abcdefgh", 8);
  buffer->SetPosition(0);
  Get(text, 1182, {ObjArg(buffer)});
  EXPECT_EQ(buffer->Position(), 5);
  EXPECT_ANSI_EQ(text->AsString(), "abcd");
  Set->Post();
  EXPECT_ANSI_EQ(text->DisplayText(), "abcd");
}

TEST_F(FieldsTest, ValueMembersAtTheirEdges) {
  plat::TField* amount = Lent(Add<ablrunner::TABLFloatField>("Сумма"));
  plat::TField* big = Lent(Add<ablrunner::TABLInt64Field>("Big"));
  plat::TField* small = Lent(Add<ablrunner::TABLInt32Field>("Small"));
  plat::TField* money = Lent(Add<ablrunner::TMoneyField>("Money"));
  plat::TField* quantity = Lent(Add<ablrunner::TQuantityField>("Qty"));
  plat::TField* flag = Lent(Add<TLogicalField>("Flag"));
  plat::TField* text = Lent(Add<ablrunner::TABLStringField>("Text", 10));
  Set->Open();
  Set->Append();

  amount->SetAsFloat(2);
  P.SetFltResult(5);
  Assign(amount, 1173, {IntArg(1)});
  EXPECT_DOUBLE_EQ(amount->AsFloat(), 7) << "КакДробное(1) := 5 adds";
  P.SetFltResult(5);
  Assign(amount, 1173, {IntArg(0)});
  EXPECT_DOUBLE_EQ(amount->AsFloat(), 5);

  P.SetIntResult(Int64{3} << 40);
  Assign(big, 1172);
  EXPECT_EQ(GetInt(big, 1172), Int64{3} << 40) << "a large integer keeps its 64 bits";
  P.SetIntResult(Int64{3} << 40 | 5);
  Assign(small, 1172);
  EXPECT_EQ(GetInt(small, 1172), 5);

  EXPECT_EQ(GetInt(money, 1192), 0);
  EXPECT_EQ(GetInt(quantity, 1192), 17);
  Get(small, 1192);
  EXPECT_EQ(P.ResultType(), vtVoid) << "other fields clear the result";

  P.SetIntResult(1);
  Assign(flag, 1174);
  P.SetIntResult(1);
  Assign(text, 1174);
  EXPECT_EQ(GetInt(flag, 1174), 1);
  EXPECT_ANSI_EQ(text->AsString(), "1");
  EXPECT_EQ(GetInt(amount, 1174), 1) << "a number other than 0";

  EXPECT_EQ(GetInt(text, 1176), 0);
  Get(text, 1177);
  EXPECT_EQ(GetInt(text, 1176), 1);
  Get(text, 1178, {ObjArg(amount)});
  EXPECT_ANSI_EQ(text->AsString(), "5");

  P.SetIntResult(2);
  Assign(text, 1191);
  EXPECT_EQ(GetInt(text, 1191), 2);
  EXPECT_EQ(GetInt(amount, 1200), 15);
  EXPECT_EQ(GetInt(text, 1200), 0);
  EXPECT_EQ(GetInt(big, 1201), 1);
  EXPECT_ANSI_EQ(GetText(amount, 1170), "Сумма") << "the debugger's hint";
  P.Objects().Lend(Set.get());
  Get(amount, 1175);
  EXPECT_EQ(P.PtrResult(), Set.get());

  P.StrResult()->Assign("1");
  Assign(text, 1194, {StrArg("Ключ")});
  EXPECT_ANSI_EQ(GetText(text, 1194, {StrArg("ключ")}), "1");

  // No field: "Пустое" is 1, the others clear, assignments do nothing.
  EXPECT_EQ(GetInt(nullptr, 1176), 1);
  Get(nullptr, 1171);
  EXPECT_EQ(P.ResultType(), vtVoid);
  P.SetIntResult(4);
  Assign(nullptr, 1172);
}

// "КакЦелое" keeps 64 bits whatever the field holds: an amount or a text
// past 2^31 is never cut to its low 32 bits.
TEST_F(FieldsTest, IntegersOfEveryFieldPast32Bits) {
  plat::TField* real = Lent(Add<ablrunner::TABLFloatField>("Real"));
  plat::TField* money = Lent(Add<ablrunner::TMoneyField>("Money"));
  plat::TField* bcd = Lent(Add<plat::TBCDField>("Bcd"));
  plat::TField* text = Lent(Add<ablrunner::TABLStringField>("Text", 24));
  plat::TField* small = Lent(Add<ablrunner::TABLInt32Field>("Small"));
  plat::TField* big = Lent(Add<ablrunner::TABLInt64Field>("Big"));
  Set->Open();
  Set->Append();
  struct Row {
    const char* What;
    plat::TField* Field;
    std::function<void(plat::TField&)> Put;
    Int64 Expected;  // 0 with Refused
    bool Refused;
  } rows[] = {
      {"float 3e9", real, [](plat::TField& f) { f.SetAsFloat(3e9); }, 3000000000, false},
      {"float -5e9 rounded", real, [](plat::TField& f) { f.SetAsFloat(-5e9 - 0.6); }, -5000000001, false},
      {"float past 64 bits", real, [](plat::TField& f) { f.SetAsFloat(1e300); }, 0, true},
      {"money 3e9", money, [](plat::TField& f) { f.SetAsFloat(3e9); }, 3000000000, false},
      {"fixed point 3e9", bcd, [](plat::TField& f) { f.SetAsFloat(3e9); }, 3000000000, false},
      {"text 3000000000", text, [](plat::TField& f) { f.SetAsString("3000000000"); }, 3000000000, false},
      {"text -9000000000", text, [](plat::TField& f) { f.SetAsString("-9000000000"); }, -9000000000, false},
      {"text that is no number", text, [](plat::TField& f) { f.SetAsString("abc"); }, 0, false},
      {"32-bit -7", small, [](plat::TField& f) { f.SetAsInteger(-7); }, -7, false},
      {"64-bit 2^40", big, [](plat::TField& f) { f.SetAsLargeInt(Int64{1} << 40); }, Int64{1} << 40, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    r.Put(*r.Field);
    if (r.Refused) {
      EXPECT_THROW(Get(r.Field, 1172), plat::Exception);
    } else {
      EXPECT_EQ(GetInt(r.Field, 1172), r.Expected);
    }
  }
  // Assigned, the same values come back whole.
  for (plat::TField* field : {real, money, text, big}) {
    P.SetIntResult(-9000000000);
    Assign(field, 1172);
    EXPECT_EQ(GetInt(field, 1172), -9000000000) << field->FieldName();
  }
}

TEST_F(FieldsTest, WatchesSkipTheMembersThatChange) {
  plat::TField* text = Lent(Add<ablrunner::TABLStringField>("Text", 10));
  plat::TField* other = Lent(Add<ablrunner::TABLStringField>("Other", 10));
  Set->Open();
  Set->Append();
  text->SetAsString("a");
  other->SetAsString("b");
  plat::TStream* buffer = NewBuffer();
  P.Watching = true;
  Get(text, 1177);
  Get(text, 1178, {ObjArg(other)});
  Get(text, 1183, {ObjArg(buffer)});
  P.Watching = false;
  EXPECT_FALSE(P.WatchDisabled) << "skipped, not refused";
  EXPECT_ANSI_EQ(text->AsString(), "a");
  EXPECT_EQ(buffer->Size(), 0);
}

TEST_F(FieldsTest, ColumnsAndTheirFormatInTheDisplayText) {
  plat::TField* amount = Lent(Add<ablrunner::TABLInt32Field>("Amount"));
  plat::TField* name = Lent(Add<ablrunner::TABLStringField>("Name", 20));
  Set->Open();
  Set->Append();
  amount->SetAsInteger(12);
  name->SetAsString("x");

  Get(amount, 1198, {IntArg(1)});
  EXPECT_EQ(P.PtrResult(), nullptr) << "checking only: no record yet";
  Get(amount, 1198);
  auto* column = static_cast<TCPUFieldInfo*>(P.PtrResult());
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(GetInt(column, 1177, {}, ColumnType), 0xC00);
  Get(amount, 1198, {IntArg(1)});
  EXPECT_EQ(P.PtrResult(), column) << "the same record once made";

  struct Row {
    const char* Format;
    const char* Shown;
  } rows[] = {
      {"Итого: % руб.", "Итого: 12 руб."},
      {"%d%s%n %", "12d%s%n %"},  // only the first mark, as text
      {"без отметки", "без отметки"},
      {"%%", "12%"},
      {"", "12"},
  };
  for (const Row& r : rows) {
    P.StrResult()->Assign(r.Format);
    Assign(column, 1174, {}, ColumnType);
    EXPECT_ANSI_EQ(amount->DisplayText(), r.Shown) << r.Format;
    EXPECT_ANSI_EQ(GetText(column, 1174, {}, ColumnType), r.Format);
  }
  EXPECT_FALSE(amount->OnGetText) << "an empty format removes the handler";
  P.StrResult()->Assign("[%]");
  Assign(column, 1174, {}, ColumnType);
  amount->Clear();
  EXPECT_ANSI_EQ(amount->DisplayText(), "") << "a null field shows nothing";
  EXPECT_ANSI_EQ(name->DisplayText(), "x") << "another field keeps its text";

  for (const Integer member : {1172, 1175, 1176, 1177}) {
    P.SetIntResult(member * 3);
    Assign(column, member, {}, ColumnType);
    EXPECT_EQ(GetInt(column, member, {}, ColumnType), member * 3) << member;
  }
  Get(column, 1173, {}, ColumnType);
  EXPECT_EQ(P.PtrResult(), column);
  P.SetIntResult(9);
  Assign(column, 1167, {}, EventsType);
  EXPECT_EQ(GetInt(column, 1167, {}, EventsType), 9);
  EXPECT_EQ(column->Events[0], 9);

  // A field of another data set has no column.
  plat::TOwned<TStaticSet> plain(plat::Construct<TStaticSet>());
  auto* foreign = plat::Construct<ablrunner::TABLInt32Field>(plain.get());
  foreign->SetFieldName("F");
  foreign->SetDataSet(plain.get());
  Lent(foreign);
  Get(foreign, 1198);
  EXPECT_EQ(P.PtrResult(), nullptr);
}

// A field and a column record die with their table; a variable still
// holding one gets the script error, never the freed memory.
TEST_F(FieldsTest, FieldsAndColumnsDieWithTheirTable) {
  plat::TField* field = Lent(Add<ablrunner::TABLInt32Field>("Amount"));
  Get(field, 1198);
  void* column = P.PtrResult();
  ASSERT_NE(column, nullptr);
  P.StrResult()->Assign("<%>");
  Assign(column, 1174, {}, ColumnType);
  Set.reset();
  EXPECT_THROW(Get(field, 1171), plat::Exception);
  EXPECT_THROW(Get(column, 1174, {}, ColumnType), plat::Exception);
  EXPECT_FALSE(P.Objects().Contains(field));
  EXPECT_FALSE(P.Objects().Contains(column));
}

// A record made through a field forgets the field when it dies first.
TEST_F(FieldsTest, AColumnOutlivesItsField) {
  plat::TField* field = Lent(Add<ablrunner::TABLInt32Field>("Amount"));
  Get(field, 1198);
  auto* column = static_cast<TCPUFieldInfo*>(P.PtrResult());
  plat::Free(field);
  EXPECT_EQ(column->Field, nullptr);
  P.StrResult()->Assign("<%>");
  Assign(column, 1174, {}, ColumnType);
  EXPECT_ANSI_EQ(column->Format, "<%>");
}


// Members that keep what is assigned read it back; a field moves to the
// data object assigned to "Данные", never to an object of another kind.
TEST_F(FieldsTest, AssignedMembersReadBack) {
  plat::TField* field = Lent(Add<ablrunner::TABLFloatField>("Amount"));
  struct Row {
    Integer Member;
    Int64 Value;
    Int64 Back;
  } numbers[] = {
      {1184, 77, 77},  // binding
      {1186, 12, 12},  // width
      {1187, 0, 0},    // visible
      {1191, 2, 2},    // alignment
      {1197, 1, 1},    // calculated
      {1200, 4, 4},    // precision of a float field
      {1181, 9, 9},    // size
  };
  for (const Row& r : numbers) {
    P.SetIntResult(r.Value);
    Assign(field, r.Member);
    EXPECT_EQ(GetInt(field, r.Member), r.Back) << r.Member;
  }
  EXPECT_FALSE(field->Visible());
  EXPECT_TRUE(field->Calculated());
  for (const Integer member : {1179, 1185, 1189}) {
    P.StrResult()->Assign("Итого" + std::to_string(member));
    Assign(field, member);
    EXPECT_ANSI_EQ(GetText(field, member), "Итого" + std::to_string(member)) << member;
  }
  EXPECT_ANSI_EQ(field->FieldName(), "Итого1179");

  plat::TOwned<TCPUStaticSet> other(plat::Construct<TCPUStaticSet>());
  P.Objects().Lend(other.get());
  P.SetPtrResult(other.get());
  Assign(field, 1175);
  EXPECT_EQ(field->DataSet(), other.get());
  EXPECT_EQ(Set->FieldCount(), 0);
  plat::TStream* buffer = NewBuffer();
  P.SetPtrResult(buffer);
  EXPECT_THROW(Assign(field, 1175), plat::Exception) << "a buffer is no data object";
  EXPECT_EQ(field->DataSet(), other.get());
}

// The layout of an open table's records is fixed: a field may change its
// kind or size only while the table is closed, and a size only within what
// packed data keeps (16 bits).
TEST_F(FieldsTest, KindAndSizeChangeOnlyWithinTheRecordLayout) {
  plat::TField* text = Lent(Add<ablrunner::TABLStringField>("Text", 10));
  plat::TField* number = Lent(Add<ablrunner::TABLInt32Field>("Number"));
  struct Row {
    const char* What;
    bool Open;
    Integer Member;
    Int64 Value;
    bool Refused;
  } rows[] = {
      {"calculated on a closed table", false, 1197, 1, false},
      {"data again on a closed table", false, 1197, 0, false},
      {"calculated on an open table", true, 1197, 1, true},
      {"the same kind on an open table", true, 1197, 0, false},
      {"size 0xFFFF on a closed table", false, 1181, 0xFFFF, false},
      {"size 0 on a closed table", false, 1181, 0, false},
      {"size 0x10000 on a closed table", false, 1181, 0x10000, true},
      {"negative size on a closed table", false, 1181, -1, true},
      {"size past 2^32 whose low bits are small", false, 1181, (Int64{1} << 32) + 5, true},
      {"size 0x10000 on an open table", true, 1181, 0x10000, true},
      {"negative size on an open table", true, 1181, -1, true},
      {"size 20 on an open table", true, 1181, 20, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    if (r.Open) Set->Open();
    const plat::TFieldKind kind = text->FieldKind();
    const Integer size = text->Size();
    P.SetIntResult(r.Value);
    bool refused = false;
    try {
      Assign(text, r.Member);
    } catch (const plat::Exception&) {
      refused = true;
    }
    EXPECT_EQ(refused, r.Refused);
    if (r.Refused) {
      EXPECT_EQ(text->FieldKind(), kind);
      EXPECT_EQ(text->Size(), size);
    }
    if (r.Open) {
      // The record is still read and written within its place.
      Set->Append();
      text->SetAsString("abcdefghij");
      number->SetAsInteger(7);
      Set->Post();
      EXPECT_ANSI_EQ(text->AsString(), "abcdefghij");
      EXPECT_EQ(number->AsInteger(), 7);
      Set->Close();
    }
    text->SetFieldKind(plat::fkData);
    text->SetSize(10);
  }
}

// Object fields report their object type, text mode and module; other
// fields clear those results and ignore assignments to them.
TEST_F(FieldsTest, ObjectFieldsDescribeTheirObjects) {
  auto* object = static_cast<ablrunner::TABLObj32Field*>(Lent(Add<ablrunner::TABLObj32Field>("Obj")));
  plat::TField* number = Lent(Add<ablrunner::TABLInt32Field>("Number"));
  P.SetIntResult(5);
  Assign(object, 1192);
  P.SetIntResult(3);
  Assign(object, 1193);
  EXPECT_EQ(object->ParamObjType(), 5);
  EXPECT_EQ(GetInt(object, 1193), 3);
  for (const Integer member : {1192, 1193}) {
    P.SetIntResult(5);
    Assign(number, member);
    Get(number, member);
    EXPECT_EQ(P.ResultType(), vtVoid) << member;
  }
  P.StrResult()->Assign("{00000000-0000-0000-0000-000000000001}");
  Assign(number, 1190);
  EXPECT_ANSI_EQ(GetText(number, 1190), "");
}

}  // namespace
}  // namespace qrv::abl::test
