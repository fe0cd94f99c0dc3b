// The names the personnel records give scripts, asked through the
// stand-alone call frame: what is declared (kin parameter columns too),
// differences of dates, persons by a parameter value, the module object,
// kin read and assigned, lengths of service, and the object protocol of
// kin and lengths.
#include "CadresFixture.h"
#include "ScriptCalls.h"

#include "PrjObjects.h"

namespace {

using namespace cadrestest;
using personstest::TScriptArg;

// The upper half of the member numbers handed to the implementator: member 101 travels as 56 *
// 65536 + 101 = 3670117.
constexpr Integer CadresID = 56;

// A frame that keeps the object value a member hands back.
class TObjFrame : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  // Write loads this with the object before the call, so a member that never reaches CheckObj
  // leaves that object as the answer.
  plat::Pointer Returned = nullptr;
  void CheckObj(plat::Pointer value) override { Returned = value; }
};

// A length of service is a value packed into one integer, and the tests pass that integer as the
// object of type 2080. The parts are cut to bytes, so arguments have to stay within 0 to 255.
Integer Length(Integer years, Integer months, Integer days, Integer flags = 0) {
  persons::TServiceLength length;
  length.Years = static_cast<plat::Byte>(years);
  length.Months = static_cast<plat::Byte>(months);
  length.Days = static_cast<plat::Byte>(days);
  length.Flags = static_cast<plat::Byte>(flags);
  return length.Packed();
}

class CadresScriptTest : public CadresFixture {
 protected:
  void TearDown() override {
    // Names is a further reference into the linked module, so it is let go before the base class
    // takes the module and its surroundings down.
    Names.Reset();
    CadresFixture::TearDown();
  }
  // Binds the linked module on first use and keeps its interface. The cached pointer does not
  // follow a Restart; a test that restarts has to reset Names itself.
  qrv::IImplementator* Implementator() {
    if (!Names) {
      EXPECT_TRUE(plat::SUCCEEDED(
          static_cast<qrv::IProjectModule*>(OpenLinked())->QueryInterface(qrv::IImplementator::IID, Names.PPV())));
    }
    return Names.Get();
  }
  TComPtr<TObjFrame> Frame(Integer object, std::initializer_list<TScriptArg> args) {
    TComPtr<TObjFrame> frame(plat::Construct<TObjFrame>(Admin.Get()));
    personstest::FillFrame(frame.Get(), object, args);
    return frame;
  }
  TComPtr<TObjFrame> Call(Integer objType, Integer object, Integer member, std::initializer_list<TScriptArg> args = {}) {
    TComPtr<TObjFrame> frame = Frame(object, args);
    // The argument count goes separately from the frame, so both are taken from the same list and
    // cannot disagree.
    Implementator()->GetResult(frame.Get(), CadresID * 65536 + member, static_cast<plat::Word>(objType),
                               static_cast<plat::Word>(args.size()));
    return frame;
  }
  AnsiString Read(Integer objType, Integer object, Integer member, std::initializer_list<TScriptArg> args = {}) {
    return personstest::FrameResult(Call(objType, object, member, args).Get());
  }
  // An assignment; the object value the member hands back (the object
  // itself when it hands none).
  Integer Write(Integer objType, Integer object, Integer member, TScriptArg value) {
    TComPtr<TObjFrame> frame = Frame(object, {});
    personstest::SetFrameValue(frame.Get(), value);
    frame->Returned = qrv::AsPointer(object);
    Implementator()->SetResult(frame.Get(), CadresID * 65536 + member, static_cast<plat::Word>(objType), 0);
    return qrv::AsKey(frame->Returned);
  }

  TComPtr<qrv::IImplementator> Names;
};

TEST_F(CadresScriptTest, NamesAreDeclaredWithTheKinParameterColumns) {
  AddKinParameter("Группа инвалидности", "Disability");
  const personstest::TDeclared declared = personstest::Declared(Implementator());
  EXPECT_EQ(declared.Types, (std::vector<AnsiString>{"=0/-1", "МодульКадров=24046/-1", "Сотрудник=2040/-1",
                                                     "Срок=2080/-1", "Иждивенец=2070/-1"}));
  // The order counts in this comparison: 103 is expected ahead of 102.
  EXPECT_EQ(declared.Globals, (std::vector<Integer>{101, 103, 102}));
  // Table needs the module that the Implementator call above has bound. The parameter was added
  // before that binding, because its column is made while the module is bound.
  qrv::TDataField* disability = Table("ssKin")->FindField("Disability");
  ASSERT_TRUE(disability);
  const std::pair<AnsiString, AnsiString> expected[] = {
      {"0:РазницаДат", "101|ro|2080"},
      {"24046:ПреобразоватьКлючПД", "24051|ro|1"},
      {"2040:ЧислоИждивенцев", "2060|ro|1"},
      {"2040:Исполнение", "2063|ro|2010"},
      {"2040:МестоРождения", "2068|rw|2060"},
      {"2080:ТочноеЗначениеЛет", "2085|ro|2"},
      {"2080:Текст", "2084|rw|3"},
      {"2070:ИмяКратко", "2071|ro|3"},
      {"2070:Возраст", "2076|rw|2080"},
      {"2070:" + disability->Origin(),
       std::to_string(disability->Index()) + "|rw|" + std::to_string(disability->Tag())},
  };
  // A name that was not declared compares as an empty text, so the loop reports it and goes on
  // instead of throwing from at().
  for (const auto& [name, row] : expected)
    EXPECT_EQ(declared.Members.count(name) ? declared.Members.at(name) : "", row) << name;
}

TEST_F(CadresScriptTest, LengthsOfServiceAndDifferencesOfDates) {
  const Integer from = static_cast<Integer>(plat::EncodeDate(2020, 1, 1));
  const Integer till = static_cast<Integer>(plat::EncodeDate(2021, 1, 1));
  // The third argument is added to the difference: one year between the dates plus 2 years 11
  // months gives 3 years 11 months.
  EXPECT_EQ(Read(0, 0, 101, {from, till, Length(2, 11, 0)}), "#" + std::to_string(Length(3, 11, 0)));
  const Integer length = Length(5, 3, 10, 1);
  const struct {
    Integer Member;
    AnsiString Expected;
  } reads[] = {{2081, "5"}, {2082, "3"}, {2083, "10"}, {2086, "1"}};
  for (const auto& r : reads) EXPECT_EQ(Read(2080, length, r.Member), r.Expected) << r.Member;
  EXPECT_EQ(Read(2080, 0, 2084), "(нет)");
  EXPECT_EQ(Read(2080, Length(5, 3, 10), 2084), persons::LongTimeToText(Length(5, 3, 10)));
  EXPECT_NEAR(Call(2080, Length(1, 6, 0), 2085)->GetFltResult(), 1.5, 0.01);
  // Assigning the years keeps the other parts, including flag 1. Assigning the text in the next
  // line replaces the whole value, so the flag is gone there.
  EXPECT_EQ(Write(2080, length, 2081, 7), Length(7, 3, 10, 1));
  EXPECT_EQ(Write(2080, length, 2084, "2 л. 1 м."), Length(2, 1, 0));
  EXPECT_EQ(Write(2080, length, 2085, 9), length) << "the exact years are not assigned";

  qrv::IProjectModule* module = static_cast<qrv::IProjectModule*>(OpenLinked());
  EXPECT_EQ(module->GetObjectOptions(2080), 4);
  EXPECT_EQ(module->GetObjectOptions(2070), 0);
  EXPECT_EQ(module->SetObjectName(Admin.Get(), 2080, 0, "2 л. 1 м.", nullptr), Length(2, 1, 0));
  // A kin record, unlike a length, cannot be made from a text, and the refusal is -1.
  EXPECT_EQ(module->SetObjectName(Admin.Get(), 2070, 0, "2 л.", nullptr), -1);
  EXPECT_EQ(module->GetObjectName(Admin.Get(), 2080, Length(2, 1, 0), 0, 0), persons::LongTimeToText(Length(2, 1, 0)));
}

TEST_F(CadresScriptTest, KinOfAPersonReadAndAssigned) {
  Personal->Names[42] = "Петрова Анна";
  OpenLinked();
  const AnsiString added = Read(2040, 42, 2065, {"Петров Пётр"});
  // Object results read as "#" and the key. The assertion stops the test here, since the number
  // parsed below would otherwise be meaningless.
  ASSERT_EQ(added.substr(0, 1), "#");
  const Integer kin = std::stoi(added.substr(1));
  EXPECT_EQ(Read(2040, 42, 2060), "1");
  // The index counts from zero, so 0 is the one relative just added.
  EXPECT_EQ(Read(2040, 42, 2061, {0}), added);
  EXPECT_EQ(Read(2040, 42, 2061, {5}), "0") << "outside the list";
  EXPECT_EQ(Read(2040, 0, 2065, {"Никто"}), "0") << "no person, no kin";

  const struct {
    const char* Patronymic;
    const char* FirstName;
    const char* ShortName;
    const char* FullName;
  } names[] = {{"", "Пётр", "Петров П.", "Петров Пётр"},
               {"Ильич", "Пётр", "Петров П. И.", "Петров Пётр Ильич"},
               {"Ильич", "", "Петров", "Петров Ильич"}};
  // The rounds reuse one record, so both parts are written anew in each. In the last round the
  // empty first name drops the patronymic's initial from the short name, while the full name still
  // shows the patronymic.
  for (const auto& n : names) {
    Write(2070, kin, 2074, n.Patronymic);
    Write(2070, kin, 2073, n.FirstName);
    EXPECT_EQ(Read(2070, kin, 2071), n.ShortName);
    EXPECT_EQ(Read(2070, kin, 2077), n.FullName);
  }
  EXPECT_EQ(Read(2070, kin, 2072), "Петров");
  EXPECT_EQ(Read(2070, kin, 2078), "#42");
  EXPECT_EQ(Read(2070, kin, 2076), "0") << "no birth date, no age";
  const Integer birth = static_cast<Integer>(plat::EncodeDate(2010, 3, 1));
  Write(2070, kin, 2075, birth);
  // The age is counted up to the session's date: from 1 March 2010 to 15 June 2024 is 14 years, 3
  // months and 14 days.
  Admin->SetUsedDate(static_cast<Integer>(plat::EncodeDate(2024, 6, 15)));
  EXPECT_EQ(Read(2070, kin, 2076), "#" + std::to_string(Length(14, 3, 14)));
  // Asks the database itself, so a birth date held just in memory would fail here.
  EXPECT_EQ(Scalar(System.get(), "select BirthDate from Kin where ID = " + std::to_string(kin)), std::to_string(birth));
  EXPECT_EQ(Read(2070, kin + 1000, 2072), "0") << "no such kin";

  qrv::IProjectModule* module = static_cast<qrv::IProjectModule*>(OpenLinked());
  EXPECT_EQ(module->GetObjectName(Admin.Get(), 2070, kin, 0, 0), OpenLinked()->GetKinName(kin, Admin->GetUsedDate()));
  TComPtr<qrv::TAnsiStringsAdapter> values(plat::Construct<qrv::TAnsiStringsAdapter>());
  EXPECT_TRUE(module->GetObjectValues(Admin.Get(), 2070, values.Get(), kin, 0));
  EXPECT_EQ(values->Get_Count(), 1);
}

TEST_F(CadresScriptTest, PersonsByParameterAndTheKey) {
  UseKey("Ключ");
  Scrambling(true);
  Open();
  // Replaces the library's Params and Module with those of the linked unit, so the values written
  // below and the script call meet in one module.
  OpenLinked();
  const Integer grade = NameID("Разряд");
  for (const auto& [person, value] : {std::pair{5, 3}, {9, 3}, {11, 4}}) Params->SetPersonParam(grade, 0, person, 0, value, 0);
  TComPtr<TObjFrame> frame = Call(0, 0, 103, {"Разряд", 3});
  // The caller owns the returned list, and TOwned frees it.
  plat::TOwned<qrv::TItems> list(static_cast<qrv::TItems*>(frame->GetPtrResult()));
  ASSERT_TRUE(list);
  std::vector<Integer> ids;
  for (Integer i = 0; i < list->Count(); ++i) ids.push_back(qrv::AsKey(list->Items(i)));
  // Sorted because the test does not depend on the order in which persons are found.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<Integer>{5, 9})) << "plain identifiers";
  EXPECT_EQ(Read(24046, 0, 24051, {5}), std::to_string(persons::TIdMix("Ключ").EncryptID(5)));
}

TEST_F(CadresScriptTest, TheKeyMixesEvenWhileScramblingIsOff) {
  // This first read also binds the module without a key, and the identifier comes back unchanged.
  EXPECT_EQ(Read(24046, 0, 24051, {5}), "5") << "no key";
  Restart();
  // Without this the next read would go through the interface of the module bound before the key
  // was set.
  Names.Reset();
  UseKey("Ключ");
  EXPECT_EQ(Read(24046, 0, 24051, {5}), std::to_string(persons::TIdMix("Ключ").EncryptID(5)));
}

}  // namespace
