// The names the persons directory gives scripts, asked through the
// stand-alone call frame as the script machine asks them: what is
// declared, the functions, the module object, the members of a person read
// and assigned (configured ones and built-in objects too), tab numbers,
// subdivision codes and subdivisions, and the calls a watch must not run.
#include "PersonsFixture.h"
#include "ScriptCalls.h"

#include "PayDays.h"
#include "PrjObjects.h"
#include "ScriptConstants.h"

namespace {

using namespace personstest;
using namespace scripttest;
using qrv::fakes::TParam;

constexpr Integer ScriptModuleID = 6;
constexpr Integer NoDate = 0;

class PersonsScriptTest : public PersonsFixture {
 protected:
  void SetUp() override {
    PersonsFixture::SetUp();
    Clerk = NewSession("clerk");
  }
  void TearDown() override {
    Names.Reset();
    PersonsFixture::TearDown();
  }
  qrv::IImplementator* Implementator() {
    if (!Names) {
      EXPECT_TRUE(plat::SUCCEEDED(static_cast<qrv::IProjectModule*>(OpenPersons())->QueryInterface(
          qrv::IImplementator::IID, Names.PPV())));
    }
    return Names.Get();
  }
  template <class Frame = qrv::TParamProcessor>
  TComPtr<Frame> Call(Integer objType, Integer object, Integer member, std::initializer_list<TScriptArg> args = {}) {
    TComPtr<Frame> frame(plat::Construct<Frame>(Clerk.Get()));
    Fill(frame.Get(), object, args);
    Implementator()->GetResult(frame.Get(), ScriptModuleID * 65536 + member, static_cast<plat::Word>(objType),
                               static_cast<plat::Word>(args.size()));
    return frame;
  }
  static void Fill(qrv::TParamProcessor* frame, Integer object, std::initializer_list<TScriptArg> args) {
    FillFrame(frame, object, args);
  }
  // A member read, its result as text: a text, "#key" of an object, a
  // float or the integer.
  AnsiString Read(Integer objType, Integer object, Integer member, std::initializer_list<TScriptArg> args = {}) {
    return Result(Call(objType, object, member, args).Get());
  }
  static AnsiString Result(qrv::TParamProcessor* frame) { return FrameResult(frame); }
  // An assignment: a number goes as integer, float and object, a text as text.
  void Write(Integer objType, Integer object, Integer member, TScriptArg value, std::initializer_list<TScriptArg> args = {}) {
    TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(Clerk.Get()));
    Fill(frame.Get(), object, args);
    SetFrameValue(frame.Get(), value);
    Implementator()->SetResult(frame.Get(), ScriptModuleID * 65536 + member, static_cast<plat::Word>(objType),
                               static_cast<plat::Word>(args.size()));
  }
  static TParam Row(Integer id, const char* shortName, Integer dataType, Integer options = 0) {
    TParam param;
    param.ID = id;
    param.ShortName = shortName;
    param.DataType = dataType;
    param.Options = options;
    return param;
  }
  AnsiString Stored(Integer id, const char* column) {
    return Scalar(System.get(), AnsiString("select ") + column + " from Persons where ID = " + std::to_string(id));
  }
  Integer MemberIndex(const char* name) {
    const persons::TPersonMember* member = OpenPersons()->Catalogue().FindMember(name);
    EXPECT_TRUE(member) << name;
    return member ? member->Index : 0;
  }

  TComPtr<qrv::IImplementator> Names;
  TComPtr<TSession> Clerk;
};

TEST_F(PersonsScriptTest, ConstantsTypesAndMembersAreDeclared) {
  Settings->Sets[1] = {Row(11, "Разряд", 5), Row(12, "Категория", 15, 0x4000)};
  ObjectNode("Семья\\Дети", 3);
  Settings->Paths["Кадровый учет\\Встроенные объекты\\Семья"] = 2;
  Settings->Sets[2] = {Row(21, "Школа", 7, 0x4000)};
  std::map<AnsiString, AnsiString> constants;
  for (const qrvtest::TScriptConstant& constant : qrvtest::MappedConstants(Implementator()))
    constants[constant.Name] = constant.Value + "/" + std::to_string(constant.Type) + "/" +
                               std::to_string(constant.ModuleID);
  EXPECT_EQ(constants, (std::map<AnsiString, AnsiString>{{"Сотрудник_Заблокирован", "1/1/6"},
                                                         {"Сотрудник_ВАрхиве", "2/1/6"}}));

  const TDeclared declared = Declared(Implementator());
  const Integer family = OpenPersons()->Catalogue().Types().at(0).Index;
  EXPECT_LT(family, 24042) << "built-in types stay below the module's own number";
  EXPECT_EQ(declared.Types, (std::vector<AnsiString>{"=0/-1", "МодульСотрудников=24042/-1", "Сотрудник=2040/-1",
                                                     "Сотрудник_Администрация=2041/2040",
                                                     "Сотрудник_Бухгалтерия=2042/2040",
                                                     "Семья=" + std::to_string(family) + "/-1", "КСП=2773/-1",
                                                     "ТабельныйНомер=2031/-1", "Подразделение=2790/-1",
                                                     "ДиалогЗвонков=2739/-1", "СписокСотрудников=2130/-1"}));

  EXPECT_EQ(declared.Globals, (std::vector<Integer>{106, 101, 102, 105, 103, 104, 107, 108, 109, 110}));
  const std::pair<AnsiString, AnsiString> expected[] = {
      {"0:Анкеты", "106|ro|24042"},
      {"0:СоздатьСотрудника", "103|ro|2040"},
      {"24042:УникальностьТабельныхНомеров", "24044|rw|1"},
      {"24042:Подключение", "24046|ro|1300"},
      {"24042:ВключитьШифрование", "24052|ro|1"},
      {"2040:КСП", "2060|rw|2773"},
      {"2040:ИмяКратко", "2071|ro|3"},
      {"2040:Отдел", "2078|rw|2790"},
      {"2040:ГенерироватьТабНомер", "2080|ro|0"},
      {"2040:ДатаПриема", "2066|rw|2400"},
      {"2040:ДатаУвольнения", "2067|rw|2400"},
      {"2040:Разряд", std::to_string(MemberIndex("Разряд")) + "|rw|1"},
      {"2040:Категория", std::to_string(MemberIndex("Категория")) + "|rw|1"},
      {"2040:Дети", std::to_string(MemberIndex("Дети")) + "|ro|" + std::to_string(family)},
      {std::to_string(family) + ":Школа", std::to_string(family + 1) + "|rw|3"},
      {"2773:СписокСотрудников", "2774|ro|1270"},
      {"2773:Численность", "2775|ro|1"},
      {"2031:Текст", "2034|rw|3"},
      {"2790:СоздатьСотрудника", "2791|ro|2040"},
      {"2739:Сотрудник", "2744|rw|2040"},
      {"2739:Выполнить", "2740|ro|0"},
      {"2739:Состояние", "2747|rw|1"},
  };
  for (const auto& [name, row] : expected) EXPECT_EQ(declared.Members.count(name) ? declared.Members.at(name) : "", row) << name;
  EXPECT_FALSE(declared.Members.count("2041:КСП")) << "subtypes inherit the members";
}

TEST_F(PersonsScriptTest, MembersOfAPersonRead) {
  const Integer dismissal = 45000;
  const Integer id = AddPerson("Иванов Иван Иванович", 1, Tab(1, 7), 30000);
  const Integer fired = AddPerson("Петров Пётр", 2, Tab(2, 3));
  Params->SetWorkRangeDate(fired, 0, qrv::wrAccession, 44000);
  Params->SetWorkRangeDate(fired, 0, qrv::wrDismissal, dismissal);
  const Integer spaced = AddPerson("Сидоров Анна\xA0Мария", 2);
  PutValue("Фото", id, 0, 77);
  const struct {
    Integer Person;
    Integer Member;
    std::initializer_list<TScriptArg> Args;
    AnsiString Expected;
  } cases[] = {
      {id, 2060, {}, "#100"},
      {id, 2061, {}, "Иванов"},
      {id, 2063, {NoDate}, "Иванович"},
      {spaced, 2062, {}, "Анна Мария"},
      {id, 2065, {}, "#30000"},
      {id, 2068, {}, "77"},
      {fired, 2068, {}, "0"},
      {id, 2069, {}, "А 00007"},
      {id, 2070, {}, "Иванов Иван Иванович"},
      {id, 2071, {}, "Иванов И. И."},
      {id, 2077, {}, "И.И. Иванов"},
      {fired, 2072, {dismissal}, "0"},
      {fired, 2072, {dismissal + 1}, "1"},
      {fired, 2072, {dismissal - 1}, "0"},
      {id, 2072, {dismissal + 1}, "0"},
      {id, 2073, {}, "Дирекция"},
      {id, 2074, {}, "#" + std::to_string(Tab(1, 7))},
      {id, 2078, {}, "#1"},
      {id, 2075, {"Фото", 0}, "#77"},
      {id, 2066, {}, "0"},
      {fired, 2066, {44500}, "#44000"},
      {fired, 2067, {44500}, "#" + std::to_string(dismissal)},
      {999, 2061, {}, "0"},
      {id, 2099, {}, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(2040, c.Person, c.Member, c.Args), c.Expected)
        << c.Person << ":" << c.Member << ":" << (c.Args.size() ? c.Args.begin()->Number : 0);
  // A subtype reads as the person.
  EXPECT_EQ(Read(2042, fired, 2061), "Петров");
}

TEST_F(PersonsScriptTest, MembersOfAPersonAssigned) {
  Settings->Sets[1] = {Row(11, "Разряд", 5), Row(12, "Категория", 15), Row(13, "Оценка", 2),
                       Row(14, "Примечание", 7)};
  const Integer id = AddPerson("Иванов Иван", 1);
  const Integer grade = MemberIndex("Разряд"), kind = MemberIndex("Категория"), mark = MemberIndex("Оценка"),
                note = MemberIndex("Примечание");
  Write(2040, id, 2061, "Смирнов");
  Write(2040, id, 2062, "Олег", {45000});
  Write(2040, id, 2064, "М");
  Write(2040, id, 2069, "Б 12");
  Write(2040, id, 2079, 2);
  Write(2040, id, 2060, 300);
  Write(2040, id, 2075, 5, {"Фото", 0, 44000});
  EXPECT_EQ(Read(2040, id, 2070), "Смирнов Олег") << "a dated name also changes the current one";
  EXPECT_EQ(Read(2040, id, 2062, {45000}), "Олег");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from PersonParamValues where PersonID = " + std::to_string(id) +
                                     " and UsedDate = 45000"),
            "1")
      << "and is kept as the name of its date";
  EXPECT_EQ(Read(2040, id, 2064), "М");
  EXPECT_EQ(Stored(id, "TabNum"), std::to_string(Tab(2, 12)));
  EXPECT_EQ(Stored(id, "Options"), "2");
  EXPECT_EQ(Stored(id, "GroupID"), "300");
  EXPECT_EQ(Read(2040, id, 2068, {44000}), "5");

  // 0 is stored as "no value" unless the parameter is a pick list.
  const struct {
    Integer Member;
    TScriptArg Value;
    const char* Stored;
    const char* Read;
  } values[] = {{grade, 0, "", "0"}, {grade, 4, "4", "4"},  {kind, 0, "0", "0"},
                {kind, -1, nullptr, "-1"}, {note, "текст", nullptr, "текст"}, {mark, 3, nullptr, "3.000000"}};
  for (const auto& v : values) {
    Write(2040, id, v.Member, v.Value);
    EXPECT_EQ(Read(2040, id, v.Member), v.Read) << v.Member;
    if (v.Stored) {
      EXPECT_EQ(Scalar(System.get(), "select coalesce(max(IntValue), '') from PersonParamValues where PersonID = " +
                                         std::to_string(id) + " and NameID = " +
                                         std::to_string(OpenPersons()->Catalogue().FindIndex(v.Member)->NameID)),
                v.Stored)
          << v.Member;
    }
  }
  // An absent person changes nothing.
  Write(2040, 999, 2064, "Ж");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Persons where Sex = 'Ж'"), "0");
}

TEST_F(PersonsScriptTest, BuiltInObjectsOfAPerson) {
  ObjectNode("Семья\\Дети", 3);
  Settings->Paths["Кадровый учет\\Встроенные объекты\\Семья"] = 2;
  Settings->Sets[2] = {Row(21, "Школа", 7), Row(22, "Класс", 5)};
  const Integer id = AddPerson("Иванов Иван", 1);
  const Integer family = OpenPersons()->Catalogue().Types().at(0).Index;
  const AnsiString object = Read(2040, id, MemberIndex("Дети"));
  ASSERT_EQ(object.substr(0, 1), "#");
  const Integer objectID = std::stoi(object.substr(1));
  EXPECT_EQ(Read(2040, id, MemberIndex("Дети")), object) << "one object per person and group";
  const Integer school = OpenPersons()->Catalogue().Props().at(0).Index;
  Write(family, objectID, school, "Лицей");
  Write(family, objectID, school + 1, 9);
  EXPECT_EQ(Read(family, objectID, school), "Лицей");
  EXPECT_EQ(Read(family, objectID, school + 1), "9");
  EXPECT_EQ(Read(family, objectID + 100, school), "0") << "an unknown object";
}

TEST_F(PersonsScriptTest, TabNumbersCodesAndSubdivisions) {
  OpenPersons();
  const Integer tab = Tab(2, 45);
  EXPECT_EQ(Read(2031, tab, 2032), "Б");
  EXPECT_EQ(Read(2031, tab, 2033), "45");
  EXPECT_EQ(Read(2031, tab, 2034), "00045") << "the text has no letters to name the prefix";
  EXPECT_EQ(Read(0, 0, 107, {"Б", 45}), "#" + std::to_string(tab));

  const Integer a = AddPerson("Иванов Иван", 1), b = AddPerson("Петров Пётр", 2), c = AddPerson("Сидоров", 1);
  EXPECT_EQ(Read(2773, 100, 2775), "2");
  EXPECT_EQ(Read(2773, 500, 2775), "0");
  TComPtr<qrv::TParamProcessor> list = Call(2773, 100, 2774);
  plat::TOwned<qrv::TItems> items(static_cast<qrv::TItems*>(list->GetPtrResult()));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(qrv::AsKey(items->Items(0)), a);
  EXPECT_EQ(qrv::AsKey(items->Items(1)), c);

  // A person made in a subdivision takes its code; one made by the
  // function goes to the new persons' subdivision, the sex told by the
  // patronymic.
  const AnsiString made = Read(2790, 2, 2791, {Tab(2, 9), "Кузнецов Илья"});
  EXPECT_EQ(Stored(std::stoi(made.substr(1)), "GroupID"), "200");
  const AnsiString created = Read(0, 0, 103, {0, "Орлов Олег Петрович"});
  const Integer newID = std::stoi(created.substr(1));
  EXPECT_EQ(Stored(newID, "GroupID"), std::to_string(Departs->Deps[4].Code[0]));
  EXPECT_EQ(Stored(newID, "Sex"), "М");
  EXPECT_EQ(Read(0, 0, 102, {Tab(2, 9)}), made);
  EXPECT_EQ(Read(0, 0, 102, {Tab(2, 9), "Кузнецов Илья"}), made);
  EXPECT_EQ(Read(0, 0, 102, {Tab(2, 9), "Кузнецов Иван"}), "0");
  EXPECT_EQ(Read(0, 0, 105, {"Петров"}), "#" + std::to_string(b));
  EXPECT_EQ(Read(0, 0, 105, {"Белов"}), "0");
  const AnsiString found = Read(0, 0, 105, {"Белов", 1});
  ASSERT_EQ(found.substr(0, 1), "#");
  EXPECT_EQ(Personal()->GetPersonName(std::stoi(found.substr(1)), 0, 0), "Белов");

  TComPtr<qrv::TParamProcessor> split = Call(0, 0, 104, {"Орлов Олег Петрович", "", "", ""});
  EXPECT_EQ(split->GetStrParam(3)->AsAnsiString(), "Петрович");
  // Without a list nothing happens; the module object is itself.
  EXPECT_EQ(Read(0, 0, 110), "0");
  EXPECT_EQ(Read(0, 0, 106), "#" + std::to_string(qrv::AsKey(static_cast<qrv::IProjectModule*>(OpenPersons()))));
}

TEST_F(PersonsScriptTest, NewTabNumbersAndOptionFlags) {
  const Integer none = AddPerson("Иванов Иван", 2);
  const Integer held = AddPerson("Петров Пётр", 2, Tab(2, 50));
  Sequencer->Next = 7;
  Read(2040, none, 2080);
  EXPECT_EQ(Stored(none, "TabNum"), std::to_string(Tab(2, 7))) << "the prefix of the subdivision's type";
  Read(2040, held, 2080);
  EXPECT_EQ(Stored(held, "TabNum"), std::to_string(Tab(2, 50)));
  Read(2040, held, 2080, {1});
  EXPECT_EQ(Stored(held, "TabNum"), std::to_string(Tab(2, 8)));

  EXPECT_EQ(Read(24042, 0, 24044), "0");
  Write(24042, 0, 24044, 1);
  EXPECT_EQ(Read(24042, 0, 24044), "1");
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath(persons::PersonsSettingsPath, qrv::ISystemRegistry::IID));
  EXPECT_TRUE(helper.ReadBoolean("Уникальность табельных номеров"));
  EXPECT_EQ(Read(24042, 0, 24050, {5}), "5") << "no key: the value as it is";
}

// Both modules of the library declare the person type with the same member
// numbers; a call names its module, and each answers its own member.
TEST_F(PersonsScriptTest, BothModulesAnswerTheirOwnMembersOfAPerson) {
  const Integer id = AddPerson("Иванов Иван", 1);
  TComPtr<qrv::IImplementator> cadres;
  ASSERT_TRUE(plat::SUCCEEDED(Open()->QueryInterface(qrv::IImplementator::IID, cadres.PPV())));
  EXPECT_EQ(cadres->Get_ModuleID(), 56);
  EXPECT_EQ(Implementator()->Get_ModuleID(), 6);
  EXPECT_EQ(Declared(Implementator()).Members.at("2040:КСП"), "2060|rw|2773");
  EXPECT_EQ(Declared(cadres.Get()).Members.at("2040:ЧислоИждивенцев"), "2060|ro|1");
  TComPtr<qrv::TParamProcessor> frame = Call(2040, id, 2060);
  EXPECT_EQ(Result(frame.Get()), "#100");
  TComPtr<qrv::TParamProcessor> kin(plat::Construct<qrv::TParamProcessor>(Clerk.Get()));
  Fill(kin.Get(), id, {});
  cadres->GetResult(kin.Get(), 56 * 65536 + 2060, 2040, 0);
  EXPECT_EQ(Result(kin.Get()), "0") << "the person has no kin";
}

TEST_F(PersonsScriptTest, CallsWithEffectsAreNotRunForAWatch) {
  const Integer id = AddPerson("Иванов Иван", 1);
  const struct {
    Integer ObjType;
    Integer Object;
    Integer Member;
    std::initializer_list<TScriptArg> Args;
  } calls[] = {{0, 0, 101, {id}},          {0, 0, 103, {0, "Новиков"}},  {2773, 100, 2774, {}},
               {2790, 1, 2791, {0, "Новиков"}}, {24042, 0, 24052, {}}};
  for (const auto& c : calls) {
    TComPtr<TWatchFrame> frame = Call<TWatchFrame>(c.ObjType, c.Object, c.Member, c.Args);
    EXPECT_TRUE(frame->Disabled) << c.Member;
    EXPECT_EQ(Result(frame.Get()), "0") << c.Member;
  }
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Persons"), "1");
  // A read without effects is answered for a watch.
  TComPtr<TWatchFrame> read = Call<TWatchFrame>(2040, id, 2061);
  EXPECT_FALSE(read->Disabled);
  EXPECT_EQ(Result(read.Get()), "Иванов");
}

}  // namespace
