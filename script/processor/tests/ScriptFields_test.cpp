// The fields of scripts' in-memory tables on a real static set: money and
// quantities as accounting text, references to a module's objects shown by
// their texts, and the attribute texts every field carries.
#include "RunnerFixture.h"
#include "StaticSet.h"
#include "uScriptFields.h"

#include <algorithm>

namespace {

using namespace runnertest;
using ablrunner::TABLObj32Field;
using ablrunner::TABLObj64Field;
using ablrunner::TABLObjectRef;
using ablrunner::TMoneyField;
using ablrunner::TQuantityField;

// The same text keys the module in the project's list and is each reference field's identifier, so
// a field can find the module by its class.
constexpr const char* NamesModuleClass = "{5B1E7A30-6C2D-4E8F-9A01-2B3C4D5E6F70}";
constexpr Integer PersonType = 2001;

// A module whose objects 1..3 are "Полное N" in full and "N" to edit; a
// text names the object whose either form it is.
class TNamesModule : public qrv::TProjectModule {
 public:
  TNamesModule() {
    OnGetObjectName = [](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) -> AnsiString {
      // An id outside 1..3 yields an empty text; the ordering test relies on this for object 10.
      if (info.ObjID < 1 || info.ObjID > 3) return AnsiString();
      const AnsiString number = std::to_string(info.ObjID);
      return info.Flags == qrv::onfEditText ? number : "Полное " + number;
    };
    OnSetObjectName = [](TProjectModule*, qrv::IClientSession*, Integer, NativeInt, const AnsiString& text,
                         qrv::IXMLNodes*) -> NativeInt {
      // Both forms are tried for each id, so "2" and "Полное 2" both give 2. Any other text falls
      // through to -1, which the fields take as "no such object".
      for (NativeInt id = 1; id <= 3; ++id)
        if (text == std::to_string(id) || text == "Полное " + std::to_string(id)) return id;
      return -1;
    };
  }
};

// Each test gets an open set with one appended row, and writes and reads its fields directly
// through the pointers kept here.
class ScriptFieldsTest : public TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    // This comes after the base SetUp because the project and the runner used below belong to the
    // session it prepares.
    Project->Modules.push_back(
        {plat::StringToGUID(NamesModuleClass), TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(Names.get()))});
    Money = Add<TMoneyField>("Сумма");
    Quantity = Add<TQuantityField>("Количество");
    Ref32 = Add<TABLObj32Field>("Лицо");
    Ref64 = Add<TABLObj64Field>("Лицо64");
    // The two reference classes differ in type, so both are cast to their common base to share one
    // braced list and one setup.
    for (TABLObjectRef* ref : {static_cast<TABLObjectRef*>(Ref32), static_cast<TABLObjectRef*>(Ref64)}) {
      ref->SetContext(Runner.Get());
      ref->SetParamObjType(PersonType);
      ref->SetIdentifier(NamesModuleClass);
    }
    // The fields are added before the set opens, and the row is appended last so that the tests
    // have a current record to write into.
    Set->Open();
    Set->Append();
  }
  // The module is the fixture's own: the configuration lets go of it first.
  void TearDown() override {
    auto& modules = Project->Modules;
    // Entries are matched by class, so modules bound by anything else stay in the list for the
    // base TearDown.
    modules.erase(std::remove_if(modules.begin(), modules.end(),
                                 [](const auto& bound) { return bound.ClassID == plat::StringToGUID(NamesModuleClass); }),
                  modules.end());
    TSessionFixture::TearDown();
  }
  template <class F>
  F* Add(const char* name) {
    auto* field = plat::Construct<F>(Set.get());
    field->SetFieldName(name);
    field->SetDataSet(Set.get());
    return field;
  }

  // Members are destroyed in reverse order: declared ahead of Set, the module outlives the set
  // whose reference fields use it.
  plat::TOwned<TNamesModule> Names{plat::Construct<TNamesModule>()};
  plat::TOwned<qrv::TStaticSet> Set{plat::Construct<qrv::TStaticSet>()};
  TMoneyField* Money = nullptr;
  TQuantityField* Quantity = nullptr;
  TABLObj32Field* Ref32 = nullptr;
  TABLObj64Field* Ref64 = nullptr;
};

TEST_F(ScriptFieldsTest, MoneyKeepsHundredthsAndShowsAccountingText) {
  const struct {
    const char* Text;
    bool Exact;
    // Stored counts hundredths. "1 234,567" is 123456.7 of them, rounded to 123457 unless the
    // field is exact. A point also serves as the decimal mark, and a sum is worked out: 100+20,5
    // gives 120.5, stored as 12050.
    double Stored;
  } writes[] = {{"1 234,567", false, 123457}, {"1 234,567", true, 123456.7}, {"12.50", false, 1250},
                {"", false, 0}, {"100+20,5", false, 12050}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.Text);
    // All rows share one field, so the mode is set anew before each write; otherwise the previous
    // row's mode would carry over.
    Money->SetExactValue(w.Exact);
    Money->SetAsString(w.Text);
    EXPECT_DOUBLE_EQ(w.Stored, Money->AsFloat());
    EXPECT_FALSE(Money->IsNull()) << "an empty text stores 0";
  }
  const struct {
    // These are hundredths too: 99.6 shows as "1,00" when not exact, and 123456.7 keeps its third
    // decimal when exact. Zero shows as nothing, and the display text groups thousands where the
    // edit text does not.
    double Stored;
    bool Exact;
    const char* Edit;
    const char* Display;
  } reads[] = {{0, false, "", ""},           {-5, false, "-0,05", "-0,05"},    {99.6, false, "1,00", "1,00"},
               {123456, false, "1234,56", "1 234,56"}, {123456.7, true, "1234,567", "1 234,567"}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.Stored);
    Money->SetExactValue(r.Exact);
    Money->SetAsFloat(r.Stored);
    EXPECT_EQ(r.Edit, Money->AsString());
    EXPECT_EQ(r.Display, Money->DisplayText());
  }
}

TEST_F(ScriptFieldsTest, QuantityKeepsTenThousandthsWithThreeDecimals) {
  Quantity->SetAsString("2,5");
  // The unit is a ten-thousandth: 2,5 * 10000 = 25000, shown with three decimals whatever was
  // typed.
  EXPECT_DOUBLE_EQ(25000, Quantity->AsFloat());
  EXPECT_EQ("2,500", Quantity->AsString());
  EXPECT_EQ("2,500", Quantity->DisplayText());
  Quantity->SetExactValue(true);
  Quantity->SetAsString("1,23456");
  // In exact mode the fifth decimal survives as a fraction of the unit: 1,23456 * 10000 = 12345.6.
  EXPECT_DOUBLE_EQ(12345.6, Quantity->AsFloat());
  Quantity->Clear();
  EXPECT_EQ("", Quantity->DisplayText()) << "an empty field shows nothing";
  for (char c : {'1', ',', '+', ' ', '|'}) EXPECT_TRUE(ablrunner::IsAmountChar(c)) << c;
  // The point is refused here although the money field's SetAsString reads "12.50": this check of
  // single characters is narrower than that parsing.
  for (char c : {'.', ';', 'a', '\0'}) EXPECT_FALSE(ablrunner::IsAmountChar(c)) << c;
}

TEST_F(ScriptFieldsTest, ObjectFieldsShowAndTakeTheObjectsTexts) {
  for (plat::TField* field : {static_cast<plat::TField*>(Ref32), static_cast<plat::TField*>(Ref64)}) {
    SCOPED_TRACE(field->FieldName());
    field->SetAsString("Полное 2");
    EXPECT_EQ(2, field->AsInteger());
    EXPECT_EQ("Полное 2", field->DisplayText()) << "the grid shows the full name";
    EXPECT_EQ("2", field->Text()) << "the editor the edit text";
    // The module answers -1 for this text, and the field must not store that as a reference.
    field->SetAsString("нет такого");
    EXPECT_EQ(2, field->AsInteger()) << "an unknown text keeps the value";
    field->SetAsString("3");
    EXPECT_EQ(3, field->AsInteger());
    // Here an empty text clears the field to null, unlike the money field, which stores 0.
    field->SetAsString("");
    EXPECT_TRUE(field->IsNull());
    EXPECT_EQ("", field->DisplayText());
  }
  // Without this flag the display text of object 1 would be "Полное 1".
  Ref32->SetObjNameFlag(qrv::onfEditText);
  Ref32->SetAsInteger(1);
  EXPECT_EQ("1", Ref32->DisplayText()) << "a name flag of its own rules both texts";
  qrv::TParamObjectInfo info;
  Ref32->SetServerID(1);
  // The info gathers the context, type and identifier given in SetUp with the current value and
  // server number, so those are set first.
  Ref32->CheckParamObjectInfo(info);
  EXPECT_EQ(Runner.Get(), info.Context);
  EXPECT_EQ(PersonType, info.DataType);
  EXPECT_EQ(1, info.ObjRef);
  EXPECT_EQ(1, info.ServerID);
  EXPECT_EQ(NamesModuleClass, info.Ident);
  EXPECT_FALSE(info.IsNull);
  EXPECT_FALSE(Ref32->HasValues());
  Ref32->PickList()->Add("один");
  EXPECT_TRUE(Ref32->HasValues());
}

TEST_F(ScriptFieldsTest, ObjectValuesOrderByTextNumberOrFloat) {
  // Object 10 has no text: by text it comes before "Полное 3", by number
  // after it.
  const struct {
    qrv::TSortParamType Sort;
    // Reads is the sort type the field reports back, which may differ from the one set: sptNatural
    // reads back as sptString.
    qrv::TSortParamType Reads;
    Int64 A, B;
    Integer Order;
  } cases[] = {{qrv::sptString, qrv::sptString, 10, 3, -1},  {qrv::sptNatural, qrv::sptString, 10, 3, -1},
               {qrv::sptString, qrv::sptString, 1, 3, -1},   {qrv::sptInteger, qrv::sptInteger, 10, 3, 1},
               {qrv::sptInteger, qrv::sptInteger, Int64{1} << 40, 3, 1}, {qrv::sptFloat, qrv::sptFloat, 1, 3, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Sort) + ": " + std::to_string(c.A) + " to " + std::to_string(c.B));
    Ref64->SetSortParamType(c.Sort);
    EXPECT_EQ(c.Reads, Ref64->SortParamType());
    const Integer order = Ref64->CompareValues(c.A, c.B);
    // The comparison promises a sign rather than a fixed magnitude, so the result is reduced to
    // -1, 0 or 1 first.
    EXPECT_EQ(c.Order, order < 0 ? -1 : order > 0 ? 1 : 0);
  }
}

TEST_F(ScriptFieldsTest, FieldsAreFoundByNameInAnyCase) {
  qrv::TText name;
  name.Assign("сумма");
  // The last argument chooses what a name not found does: true raises, false returns null.
  EXPECT_EQ(Money, ablrunner::FindFieldByText(Set.get(), &name, true));
  name.Assign("Нет");
  EXPECT_EQ(nullptr, ablrunner::FindFieldByText(Set.get(), &name, false));
  try {
    ablrunner::FindFieldByText(Set.get(), &name, true);
    // ADD_FAILURE records the failure without throwing, so the handler below does not swallow it.
    ADD_FAILURE() << "an unknown name raises";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Поле с именем \"Нет\" не найдено", e.what());
  }
  try {
    // A null name raises even with false, since that flag covers just names that are not found.
    ablrunner::FindFieldByText(Set.get(), nullptr, false);
    ADD_FAILURE() << "a missing name raises";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Попытка найти поле с пустым именем", e.what());
  }
}

TEST_F(ScriptFieldsTest, EveryFieldCarriesItsAttributeTexts) {
  using ablrunner::TFieldText;
  plat::TField* field = Money;
  EXPECT_EQ("", ablrunner::GetFieldParameter(field, "Формат"));
  ablrunner::SetFieldParameter(field, "Формат", "0.00");
  ablrunner::SetFieldParameter(field, "Ширина", "10");
  EXPECT_EQ("0.00", ablrunner::GetFieldParameter(field, "Формат"));
  ablrunner::SetFieldParameter(field, "Формат", "");
  // Nine is the length of "Ширина=10" at one char per letter; cutting there leaves out whatever
  // follows the line, such as a line break.
  EXPECT_EQ("Ширина=10", ablrunner::GetFieldText(field, TFieldText::Params).substr(0, 9))
      << "an empty value removes its line";
  EXPECT_EQ("", ablrunner::GetFieldParameter(field, "Формат"));

  EXPECT_FALSE(ablrunner::GetFieldFixed(field));
  ablrunner::SetFieldFixed(field, true);
  EXPECT_TRUE(ablrunner::GetFieldFixed(field));
  // The fixed mark is kept as a text, and GetFieldFixed must tell "h" from the mark that
  // SetFieldFixed writes.
  ablrunner::SetFieldText(field, TFieldText::Fixed, "h");
  EXPECT_FALSE(ablrunner::GetFieldFixed(field)) << "a periodic mark is not fixed";
  ablrunner::SetFieldText(field, TFieldText::Info, "Итог");
  EXPECT_EQ("Итог", ablrunner::GetFieldText(field, TFieldText::Info));
  EXPECT_EQ("", ablrunner::GetFieldText(Quantity, TFieldText::Info)) << "each field its own";
  EXPECT_EQ("", ablrunner::GetFieldParameter(nullptr, "Формат"));
  // There is nothing to compare: the line checks that setting the mark on a null field returns
  // quietly.
  ablrunner::SetFieldFixed(nullptr, true);

  EXPECT_FALSE(ablrunner::GetFieldAsBoolean(nullptr));
  ablrunner::SetFieldAsBoolean(Quantity, true);
  // True is stored as a raw 1, which in this field is one ten-thousandth, not a quantity of 1.
  EXPECT_DOUBLE_EQ(1, Quantity->AsFloat());
  EXPECT_TRUE(ablrunner::GetFieldAsBoolean(Quantity));
  ablrunner::SetFieldAsBoolean(Ref32, false);
  EXPECT_FALSE(ablrunner::GetFieldAsBoolean(Ref32));
}

}  // namespace
