// Parameter values whose texts and numbers live in the value stores: the
// parameter-object toolbox and the field kinds over the real Strings
// library, reached through a session the way modules reach it.
#include "StoreFixture.h"

#include "FieldKinds.h"
#include "ParamObjects.h"
#include "StringsX.h"

namespace {

using namespace storetest;
using namespace qrv;

// Sends texts and numbers through the value stores and back, first with the parameter-object
// functions, then with the field classes, and expects the same value to return. What passes
// between the two halves is an integer reference, which has meaning only together with the data
// type and store number it was made with. SetUp binds the string manager and builds a session
// context, since the stores are reached through that context.
class ParamStoreTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Session = NewSession("ivanov");
    Context = std::make_unique<TSessionContext>(Session.Get());
    Sys = Bind<IStringManager>();
    ASSERT_TRUE(Sys);
  }
  // Context was built on the bare session pointer, so it goes before the session. All three go
  // before the base fixture stops the modules and releases the project.
  void TearDown() override {
    Sys.Reset();
    Context.reset();
    Session.Reset();
    TStoreFixture::TearDown();
  }
  // The description borrows the context, which the fixture owns, and its ObjRef starts at 0; a
  // test fills that in before reading a value back.
  TParamObjectInfo Value(Integer dataType, Integer serverID = 0) {
    TParamObjectInfo info;
    info.Context = Context.get();
    info.DataType = dataType;
    info.ServerID = serverID;
    return info;
  }

  TComPtr<TSession> Session;
  std::unique_ptr<TSessionContext> Context;
  TComPtr<IStringManager> Sys;
};

TEST_F(ParamStoreTest, StoredTypesShowAndParseThroughTheStore) {
  struct Case {
    Integer Type;
    const char* Text;
    const char* Shown;
  };
  // Numbers are written with a decimal comma. Quantities are the one type here whose text changes
  // on the way: "1,5" is shown with three decimals as "1,500".
  const Case cases[] = {
      {pdtMoney, "123,45", "123,45"}, {pdtFloat, "2,5", "2,5"},        {pdtQuantity, "1,5", "1,500"},
      {7, "Восемь", "Восемь"},        {8, "Шестнадцать", "Шестнадцать"}, {9, "Тридцать два", "Тридцать два"},
      {10, "Шестьдесят четыре", "Шестьдесят четыре"}, {11, "Сто двадцать восемь", "Сто двадцать восемь"},
      {12, "Двести пятьдесят шесть", "Двести пятьдесят шесть"},
  };
  for (Integer serverID : {0, 1}) {
    for (const Case& c : cases) {
      TParamObjectInfo info = Value(c.Type, serverID);
      // The new reference is only returned, not written into the description, so it has to be put
      // into ObjRef before the text can be read.
      const NativeInt ref = SetParamObjectText(info, c.Text, nullptr);
      EXPECT_NE(ref, 0) << c.Type;
      EXPECT_EQ(info.ObjRef, 0) << "the description stays as it was";
      info.ObjRef = ref;
      EXPECT_ANSI_EQ(GetParamObjectText(info, onfEditText, 0), c.Shown) << c.Type << " in store " << serverID;
      EXPECT_EQ(SetParamObjectText(info, c.Text, nullptr), ref) << "the store finds the value again";
    }
  }
  // Data type 10 is read with GetStr064. Asking the manager bound in SetUp for the same number
  // must not give this text, which shows that store 1 keeps its own values.
  TParamObjectInfo own = Value(10, 1);
  own.ObjRef = SetParamObjectText(own, "своё", nullptr);
  EXPECT_NE(Sys->GetStr064(static_cast<Integer>(own.ObjRef)), AnsiString("своё"))
      << "the value went to the configuration's store";
  // Empty text is not stored: it gets reference 0, and 0 reads back as empty text.
  TParamObjectInfo empty = Value(pdtFloat);
  EXPECT_EQ(SetParamObjectText(empty, "", nullptr), 0);
  EXPECT_ANSI_EQ(GetParamObjectText(empty, onfEditText, 0), "");
}

TEST_F(ParamStoreTest, StoredValueConversionsAreInverse) {
  // 12.5 has an exact binary form, so the comparison is not blurred by rounding. The string types
  // 7, 10 and 12 keep the number as text and must parse it back.
  for (Integer type : {pdtMoney, pdtFloat, pdtQuantity, 7, 10, 12}) {
    const Integer id = SetParamAsFloat(Sys.Get(), type, 12.5);
    EXPECT_DOUBLE_EQ(GetParamAsFloat(Sys.Get(), id, type), 12.5) << type;
    EXPECT_EQ(GetParamAsInteger(Sys.Get(), SetParamAsInteger(Sys.Get(), type, 42), type), 42) << type;
  }
  // Rounding half up would give 13 here; rounding to even gives 12.
  EXPECT_EQ(GetParamAsInteger(Sys.Get(), SetParamAsFloat(Sys.Get(), pdtFloat, 12.5), pdtFloat), 12)
      << "halves go to the even neighbour";
  EXPECT_ANSI_EQ(GetParamAsString(Sys.Get(), SetParamAsString(Sys.Get(), 9, "abc"), 9), "abc");
  EXPECT_ANSI_EQ(Sys->GetStr256(SetParamAsFloat(Sys.Get(), pdtString256, 2.5)), "2,5");
}

TEST_F(ParamStoreTest, FieldKindsOverTheStore) {
  plat::TOwned<TRefStringField> text(plat::Construct<TRefStringField>(nullptr));
  plat::TOwned<TRefFloatField> number(plat::Construct<TRefFloatField>(nullptr));
  plat::TOwned<TParamObjectField> value(plat::Construct<TParamObjectField>(nullptr));
  // The fields get the project before the first conversion; the session context is passed with
  // each call instead.
  for (TIntValueField* field : std::initializer_list<TIntValueField*>{text.get(), number.get(), value.get()})
    field->SetProject(Project.Get());
  for (TIntStrValueType type : {isvt008, isvt016, isvt032, isvt064, isvt128, isvt256}) {
    // The value type selects the store for both directions, so an ID has to be read back under the
    // type it was made with.
    text->SetValueType(type);
    const Integer id = text->IDFromString("Кадры", Context.get());
    EXPECT_NE(id, 0) << type;
    EXPECT_ANSI_EQ(text->StringFromID(id, Context.get(), -1, 0), "Кадры") << type;
  }
  // The field still has the last type of the loop, isvt256; only the store changes, to the
  // configuration's own.
  text->SetServerID(1);
  const Integer own = text->IDFromString("своё", Context.get());
  EXPECT_ANSI_EQ(text->StringFromID(own, Context.get(), -1, 0), "своё");

  const Integer id = number->IDFromString("3,25", Context.get());
  EXPECT_ANSI_EQ(number->StringFromID(id, Context.get(), -1, 0), "3,25");

  for (Integer type : {pdtMoney, pdtFloat, pdtQuantity, pdtCompact1}) {
    value->SetParamObjType(type);
    const Integer ref = value->IDFromFloat(1234.5, Context.get());
    EXPECT_DOUBLE_EQ(value->FloatFromID(ref, Context.get(), -1, 0), 1234.5) << type;
  }
  value->SetParamObjType(pdtMoney);
  // With a null context the number itself comes back in place of a reference, 5 for 5.
  EXPECT_EQ(value->IDFromFloat(5, nullptr), 5) << "no context: no store";
}

}  // namespace
