// Query parameters: the SQL marker parser, native data and blob values.
#include "Params.h"
#include "DataSet.h"
#include "DateTime.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

TEST(Params, ParseSQLReplacesMarkersOutsideQuotes) {
  struct TCase {
    AnsiString Sql;
    AnsiString Expected;
    std::vector<AnsiString> Order;
  };
  // Markers inside either kind of quote stay as text, also when the quote is never closed. A
  // doubled colon becomes one plain colon, a quoted marker may contain spaces, and a colon without
  // a name after it is left alone.
  std::vector<TCase> cases = {
      {"select * from T where ID = :ID and Name = :Name", "select * from T where ID = ? and Name = ?", {"ID", "Name"}},
      {"update T set A=:A where B=:A", "update T set A=? where B=?", {"A", "A"}},
      {"select ':Not' from T where X = \":NotEither\"", "select ':Not' from T where X = \":NotEither\"", {}},
      {"select x::int, 'it''s :no' from T where Y=:Y", "select x:int, 'it''s :no' from T where Y=?", {"Y"}},
      {"where A = :\"Full Name\" and B = :Б_2", "where A = ? and B = ?", {"Full Name", "Б_2"}},
      {"select 1 : 2", "select 1 : 2", {}},
      {"select ':unterminated", "select ':unterminated", {}},
  };
  for (auto& c : cases) {
    TParams params;
    std::vector<AnsiString> order;
    EXPECT_EQ(params.ParseSQL(c.Sql, true, &order), c.Expected) << c.Sql;
    EXPECT_EQ(order, c.Order) << c.Sql;
    // The order holds one entry per marker, but the parameters hold each name once. For A=:A where
    // B=:A the order is A, A and the count is 1.
    std::vector<AnsiString> distinct;
    for (auto& n : c.Order)
      if (std::find(distinct.begin(), distinct.end(), n) == distinct.end()) distinct.push_back(n);
    ASSERT_EQ(params.Count(), static_cast<Integer>(distinct.size())) << c.Sql;
    for (size_t i = 0; i < distinct.size(); ++i) EXPECT_EQ(params[static_cast<Integer>(i)]->Name(), distinct[i]);
  }
  TParams none;
  // With false the text is parsed but no parameters are created.
  none.ParseSQL("select :A", false);
  EXPECT_EQ(none.Count(), 0);
}

TEST(Params, LookupByNameAndValues) {
  TParams params;
  params.CreateParam(ftInteger, "ID", ptInput);
  params.CreateParam(ftString, "Name", ptInput);
  EXPECT_EQ(params.ParamByName("id"), params[0]);
  EXPECT_EQ(params.FindParam("missing"), nullptr);
  EXPECT_THROW(params.ParamByName("missing"), EDatabaseError);
  // The names are separated by semicolons and matched to the array by position, so ID gets 5 and
  // Name gets "five".
  params.SetParamValues("ID;Name", VarArrayOf({5, "five"}));
  EXPECT_EQ(params[0]->AsInteger(), 5);
  EXPECT_EQ(params[1]->AsString(), "five");
  EXPECT_TRUE(params[1]->Bound());
  TParams copy;
  copy.CreateParam(ftInteger, "ID", ptInput);
  // Values are matched by name, and the source's extra Name is passed over. The copy still has one
  // parameter against two, so it is not equal.
  copy.AssignValues(params);
  EXPECT_EQ(copy[0]->AsInteger(), 5);
  EXPECT_FALSE(copy.IsEqual(params));
}

// Native data is what the adapters bind: the same layouts as fields.
TEST(Params, NativeDataOfEachType) {
  TParam p;
  auto native = [&p] {
    // The filler byte makes any byte that GetData fails to write show up in the comparison.
    std::string buf(static_cast<size_t>(p.GetDataSize()), '\x55');
    p.GetData(buf.data());
    return buf;
  };
  p.SetAsInteger(-2);
  // Little-endian two's complement. The length is given explicitly here and below so that zero
  // bytes would count.
  EXPECT_EQ(native(), std::string("\xFE\xFF\xFF\xFF", 4));
  p.SetAsSmallInt(258);
  // 258 is 0x0102, and the low byte comes first.
  EXPECT_EQ(native(), std::string("\x02\x01", 2));
  p.SetAsBoolean(true);
  // True is a 16-bit value with all bits set, not 1.
  EXPECT_EQ(native(), std::string("\xFF\xFF", 2));
  p.SetAsString("abc");
  // Four bytes for three letters, because the size includes the terminating zero.
  EXPECT_EQ(native(), std::string("abc\0", 4));
  p.SetAsDate(EncodeDate(2024, 3, 1));
  std::string date = native();
  EXPECT_EQ(static_cast<Integer>(LoadLE32(reinterpret_cast<const Byte*>(date.data()))),
            static_cast<Integer>(EncodeDate(2024, 3, 1)) + DateDelta);
  p.SetAsTime(EncodeTime(1, 0, 0, 5));
  std::string time = native();
  // Milliseconds since midnight: 1 hour is 3600000, plus 5.
  EXPECT_EQ(LoadLE32(reinterpret_cast<const Byte*>(time.data())), 3600005u);
  p.SetAsDateTime(EncodeDateTime(2000, 1, 2, 0, 0, 1, 0));
  std::string dt = native();
  double ms = std::bit_cast<double>(LoadLE64(reinterpret_cast<const Byte*>(dt.data())));
  // A date with time is a double counting milliseconds: whole days times 86400000, plus 1000 for
  // the one second.
  EXPECT_DOUBLE_EQ(ms, (EncodeDate(2000, 1, 2) + DateDelta) * 86400000.0 + 1000);
  // and back
  TParam q;
  q.SetDataType(ftDateTime);
  q.SetData(dt.data());
  EXPECT_DOUBLE_EQ(q.AsDateTime(), EncodeDateTime(2000, 1, 2, 0, 0, 1, 0));
  // A null pointer makes the value null, whereas an empty blob does not.
  q.SetData(nullptr);
  EXPECT_TRUE(q.IsNull());
}

TEST(Params, BlobData) {
  TParam p;
  const char bytes[] = {'a', '\0', 'b'};
  // The length is passed in, so the zero byte in the middle does not cut the data short.
  p.SetBlobData(bytes, 3);
  EXPECT_EQ(p.DataType(), ftBlob);
  EXPECT_EQ(p.GetDataSize(), 3);
  EXPECT_EQ(p.AsBlob(), std::string(bytes, 3));
  TParam memo;
  memo.SetDataType(ftMemo);
  // A blob type chosen beforehand is kept; the untyped parameter above became ftBlob.
  memo.SetBlobData("text", 4);
  EXPECT_EQ(memo.DataType(), ftMemo);
  memo.SetBlobData(nullptr, 0);
  EXPECT_EQ(memo.AsMemo(), "");
  EXPECT_FALSE(memo.IsNull());
}

}  // namespace
