// The classifiers through the script call path: the declarations the
// compiler reads, the module procedures, the window, a classifier as a
// whole and the members of its items, read, called and assigned through
// the module's script interface with a stand-alone call frame.
#include "CodeBookFixture.h"

#include "ScriptFrame.h"
#include "ScriptNameTables.h"
#include "sCodeBookSection.h"
#include "uClsRowsView.h"

#include "DataList.h"

#include "PrjObjects.h"
#include "UText.h"

#include <atomic>
#include <map>
#include <thread>

namespace clsscripttest {

using namespace codebooktest;
using bookstest::ResultText;
using bookstest::TArg;
using bookstest::TTypedFrame;
using bookstest::TWatchFrame;
using qrv::AsKey;
using qrv::AsPointer;

// The numbers follow from the ones given to DataClassifier in SetUp: 8 belongs to 23008 and 13 to
// 23013. Change them together.
constexpr Integer otEstimates = 23008;  // lettered, data database
constexpr Integer otPlans = 23013;      // data database over the configuration's rows
constexpr Integer March = 45366;        // 15.03.2024
constexpr Integer July = 45474;         // 01.07.2024

// The module's number fills the part above the low 16 bits and the member's index the part below,
// so an index has to stay under 65536. Subtracting Member(0) gives the bare index back, as
// MemberLines does.
constexpr Integer Member(Integer index) { return codebook::CodeBookModuleID * 65536 + index; }

// Sets up one classifier of each kind the tests need: KESR with its codes in the configuration,
// Positions addressed by ID, Estimates with letters in its codes, and Plans, whose rows come from
// both databases. The helpers wrap one member call each: build a frame for Clerk, pass the object
// and the arguments, and hand back the frame or its result as text.
class TClsScriptFixture : public TCodeBookFixture {
 protected:
  void SetUp() override {
    TCodeBookFixture::SetUp();
    DataClassifier("Сметы", 8, "Estimates", "00.00",
                   [](qrv::TRegistryHelper& h) { h.WriteString("Используемые буквы", "АБ"); });
    DataClassifier("Планы", 13, "Plans", "000", [](qrv::TRegistryHelper& h) {
      h.WriteBoolean("Конфигурация", true);
      h.WriteBoolean("Полное наименование", true);
    });
    // The third argument comes back as the result type of the script member: 1 for Rate and
    // Ceiling, 3 for Note. Calc gets no member at all, which the declarations test relies on.
    AddParameter("КЭСР", 801, "Rate", 1, 0x4000);
    AddParameter("КЭСР", 802, "Ceiling", 1);
    AddParameter("КЭСР", 803, "Note", 3);
    AddParameter("КЭСР", 804, "Calc", 1, 0x4);
    // Code 200 is in both databases. The data row with ID 10 hides the configuration row with ID
    // 2, while code 100 has a configuration row alone; the tests of naming and deleting start from
    // this pair.
    CreateTable(Config.get(), "Plans", "(1, 100, 'Первый'), (2, 200, 'Второй')");
    Config->ExecQuickQuery("alter table Plans add FULLNAME varchar(255)");
    CreateTable(System.get(), "Plans", "(10, 200, 'Второй свой')");
    System->ExecQuickQuery("alter table Plans add FULLNAME varchar(255)");
    Start();
    Fill(otKESR, {{1, 100000, "Расходы", "Ceiling=7"}, {2, 110000, "Оплата труда", "Note='Фонд'"},
                  {3, 111000, "Заработная плата", "Ceiling=7"}, {4, 111010, "Премии"}, {5, 111020, "Надбавки"},
                  {6, 120000, "Приобретение"}, {7, 200000, "Поступления"}});
    Fill(otPositions, {{1, 10000000, "Бухгалтер"}, {2, 10100000, "Главный бухгалтер"}, {3, 20000000, "Кассир"}});
    // Asked for before the insert below, which needs the Estimates table to exist; for this
    // classifier SetUp makes no CreateTable call of its own.
    Levels(otEstimates);
    // A lettered item stores its negated ID as CODE and its text in StrCode: ID 2 gives -2 and
    // 'А1'. The rows go in by plain SQL, so the classifier has to be renewed before the module
    // sees them.
    System->ExecQuickQuery("insert into Estimates (ID, CODE, NAME, StrCode) values "
                           "(1, 100, 'Первая', null), (2, -2, 'Литерная', 'А1')");
    ASSERT_TRUE(Module->RenewClassifier(otEstimates));
    Clerk = NewAdmin("clerk");
  }

  TComPtr<qrv::IImplementator> Names() { return bookstest::ScriptNamesOf(Itf()); }
  // The session's relation of a classifier, as a script asks for it.
  codebook::TClsRowsView* RelationOf(TSession* session, Integer cls) {
    // The classifier's number travels as the frame's object, in a pointer. The frame ends with
    // this function, and the pointer returned owns nothing: the relation stays with the session,
    // which gives the same one when asked again.
    TComPtr<qrv::IProcessor> frame = bookstest::MakeFrame(session, AsPointer(cls), {});
    Names()->GetResult(frame.Get(), Member(2074), 2068, 0);
    // The frame gives an untyped pointer, so it is taken as a TObject first; the dynamic cast then
    // yields null if the result is some other object. Callers test for that.
    return dynamic_cast<codebook::TClsRowsView*>(static_cast<plat::TObject*>(frame->GetPtrResult()));
  }
  // The frame type is a parameter so that a test can run the same call under TWatchFrame, the
  // frame of a debugger's watch.
  template <class F = TTypedFrame>
  TComPtr<qrv::IProcessor> Get(Integer objType, Integer obj, Integer index, std::initializer_list<TArg> args = {}) {
    return bookstest::GetMember<F>(Itf(), Clerk.Get(), Member(index), objType, AsPointer(obj), args);
  }
  // An object result reads as "#" and its key, such as "#111000", and a result that holds nothing
  // reads as an empty text. Tests that need the bare key cut the first character off.
  AnsiString Text(Integer objType, Integer obj, Integer index, std::initializer_list<TArg> args = {}) {
    return ResultText(Get(objType, obj, index, args).Get());
  }
  // Assigns a value that set puts into the frame's result.
  void Set(Integer objType, Integer obj, Integer index, const std::function<void(qrv::IProcessor*)>& set,
           std::initializer_list<TArg> args = {}) {
    // The value to assign travels in the frame's result slot, where set puts it; args hold what
    // stands in the brackets of the member, such as a code or a date.
    bookstest::SetMember(Itf(), Clerk.Get(), Member(index), objType, AsPointer(obj), set, args);
  }
  static std::function<void(qrv::IProcessor*)> Int(plat::NativeInt value) { return bookstest::IntValue(value); }
  static std::function<void(qrv::IProcessor*)> Str(const AnsiString& value) { return bookstest::StrValue(value); }
  static AnsiString ListText(const qrv::TItems& list) {
    AnsiString text;
    for (Integer i = 0; i < list.Count(); ++i) text += (i ? " " : "") + std::to_string(list.GetRef(i));
    return text;
  }

  TComPtr<TSession> Clerk;
};

// ---- declarations

class ClsScriptNamesTest : public TClsScriptFixture {
 protected:
  // "type name index ro|rw result" of every member, in mapping order.
  static std::vector<AnsiString> MemberLines(const configtest::TScriptNameTables& tables) {
    // The tables are read through a cursor: SetRecordIndex picks the record and the sectors then
    // answer for it. Sectors 0 to 4 hold the type, the name, the full member number, the read-only
    // flag and the result type.
    std::vector<AnsiString> lines;
    for (Integer i = 0; i < tables.Members->Count(); ++i) {
      tables.Members->SetRecordIndex(i);
      lines.push_back(tables.Members->Get_Sector(0)->Get_AsString() + " " + tables.Members->Get_Sector(1)->Get_AsString() +
                      " " + std::to_string(tables.Members->Get_Sector(2)->Get_AsInteger() - Member(0)) + " " +
                      (tables.Members->Get_Sector(3)->Get_AsBoolean() ? "ro" : "rw") + " " +
                      tables.Members->Get_Sector(4)->Get_AsString());
    }
    return lines;
  }
  // The space is compared along with the type, so that "0" picks the lines of type 0 and no type
  // that merely begins with the same digits. The prefix is cut off the lines returned.
  static std::vector<AnsiString> Of(const std::vector<AnsiString>& lines, const AnsiString& type) {
    std::vector<AnsiString> of;
    for (const AnsiString& line : lines)
      if (line.compare(0, type.size() + 1, type + " ") == 0) of.push_back(line.substr(type.size() + 1));
    return of;
  }
};

TEST_F(ClsScriptNamesTest, ConstantsOnePerClassifier) {
  std::map<AnsiString, AnsiString> constants;
  Module->OnMapConstant(Module, [&](const AnsiString& name, const AnsiString& value, Integer type) {
    EXPECT_EQ(type, 1) << name;
    // emplace reports false for a name already held, so two classifiers that map to one constant
    // fail here and do not overwrite each other unnoticed.
    EXPECT_TRUE(constants.emplace(name, value).second) << name;
  });
  EXPECT_EQ(constants.size(), Module->GetDescriptions().size());
  EXPECT_EQ(constants.at("Классификатор_КЭСР"), "2450");
  EXPECT_EQ(constants.at("Классификатор_Должности"), "2799");
  EXPECT_EQ(constants.at("Классификатор_Сметы"), "23008");
}

TEST_F(ClsScriptNamesTest, TypesAndMembersAsCompiled) {
  TComPtr<configtest::TParamNames> params(plat::Construct<configtest::TParamNames>());
  configtest::TScriptNameTables tables;
  // One call fills the types, the members and the parameter names together; the checks below read
  // the three results.
  Names()->MapIdentifiers(nullptr, tables.Types.get(), tables.Members.get(), params.Get());

  // name -> "number/inherited/info"
  std::map<AnsiString, AnsiString> types;
  for (Integer i = 0; i < tables.Types->Count(); ++i) {
    tables.Types->SetRecordIndex(i);
    types[tables.Types->Get_Sector(0)->Get_AsString()] = std::to_string(tables.Types->Get_Sector(1)->Get_AsInteger()) +
                                                         "/" + std::to_string(tables.Types->Get_Sector(2)->Get_AsInteger()) +
                                                         "/" + std::to_string(tables.Types->Get_Sector(4)->Get_AsInteger());
  }
  // The type without a name has number 0 and carries the module's procedures, which are looked up
  // below as the lines of "0". An inherited number of -1 means that the type has no base.
  EXPECT_EQ(types.at(""), "0/-1/0");
  EXPECT_EQ(types.at("Классификатор"), "2280/-1/2");
  EXPECT_EQ(types.at("КлючевойКлассификатор"), "2281/-1/0");
  EXPECT_EQ(types.at("КЭСР"), "2450/2280/0");
  EXPECT_EQ(types.at("Должности"), "2799/2281/0");
  EXPECT_EQ(types.at("Сметы"), "23008/2280/0");
  EXPECT_EQ(types.at("ОкноКлассификатора"), "2037/-1/1");
  EXPECT_EQ(types.at("КлассКлассификаторов"), "2068/-1/0");
  // The five beyond the classifiers are the nameless type, the two base item types, the window and
  // the classifier as a whole.
  EXPECT_EQ(types.size(), Module->GetDescriptions().size() + 5);

  const std::vector<AnsiString> lines = MemberLines(tables);
  EXPECT_EQ(Of(lines, "0"), (std::vector<AnsiString>{
                                "ВыбратьКлассификатор 101 ro 1", "ОбновитьКлассификаторы 102 ro 0",
                                "ПроверитьКлассификатор 103 ro 4", "НайтиКлассификаторПоПараметру 104 ro 4",
                                "ПодтверждениеНовогоКлассификатора 105 rw 1",
                                "СписокКлассификаторовПоПараметрам 106 ro 1", "КлючевойКлассификаторПоТексту 107 ro 2281"}));
  EXPECT_EQ(AnsiString("ПодтверждениеНовогоКлассификатора").size(), 33u) << "held whole, one byte a letter";
  const std::vector<AnsiString> item = {
      "Код 1 ro 3",           "Наименование 2 rw 3",      "СписокПоУровню 3 ro 0",
      "ВерхнееЗначение 4 ro 1", "Принадлежит 5 ro 1",      "РодительскийКлассификатор 6 ro 2280",
      "КрайнееЗначение 7 ro 1", "Существует 8 ro 1",       "Уровень 9 ro 1",
      "УстановитьФильтр 10 ro 0", "ИмяТаблицы 11 ro 3",    "ДобавитьФильтр 12 ro 0",
      "Маска 13 ro 3",         "Скрытый 14 rw 1",          "ЧислоДочерних 15 ro 1"};
  EXPECT_EQ(Of(lines, "2280"), item);
  // A key item differs from a coded one in three places, so its list is made from the other. The
  // later entry is erased first: removing number 11 before number 13 would shift the flag to 12
  // and take out the wrong line.
  std::vector<AnsiString> keyed = item;
  keyed[0] = "Код 1 rw 3";
  keyed.erase(keyed.begin() + 13);
  keyed.erase(keyed.begin() + 11);
  EXPECT_EQ(Of(lines, "2281"), keyed) << "a key item: its code assignable, no filters to add, no hidden flag";

  // Fields after the name with a label: the dated one takes its date, the
  // calculated one is left out; then the five level boundaries.
  EXPECT_EQ(Of(lines, "2450"), (std::vector<AnsiString>{"Rate 105 rw 1", "Ceiling 106 rw 1", "Note 107 rw 3",
                                                        "Х_0_00_0_0 200 ro 2450", "Х_Х_00_0_0 201 ro 2450",
                                                        "Х_Х_ХХ_0_0 202 ro 2450", "Х_Х_ХХ_Х_0 203 ro 2450",
                                                        "Х_Х_ХХ_Х_Х 204 ro 2450"}));
  // Level members are numbered from 200 in the order of the mask's parts, so two parts give 200
  // and 201.
  EXPECT_EQ(Of(lines, "2460"), (std::vector<AnsiString>{"ХХ_00 200 ro 2460", "ХХ_ХХ 201 ro 2460"}));
  EXPECT_TRUE(Of(lines, "2500").empty()) << "a mask without a dot has no levels";
  EXPECT_EQ(Of(lines, "23013"), (std::vector<AnsiString>{"ПолноеНаименование 103 rw 3"}));
  EXPECT_EQ(Of(lines, "2037"), (std::vector<AnsiString>{"Тип 2038 rw 1", "ТекущееЗначение 2039 ro 1",
                                                        "Обновить 2040 ro 0"}));
  EXPECT_EQ(Of(lines, "2068"),
            (std::vector<AnsiString>{"Фильтрация 2069 rw 1", "НазваниеПоКоду 2070 rw 3", "КодСкрыт 2071 rw 1",
                                     "СписокПоКоду 2072 ro 0", "Заголовок 2073 ro 3", "Отношение 2074 ro 1350",
                                     "Таблица 2075 ro 3", "КодРодителя 2076 ro 1", "УдалитьКод 2077 ro 0",
                                     "Обновить 2078 ro 0", "ТекстКода 2079 ro 3", "ТекстКодаРодителя 2080 ro 3",
                                     "Маска 2081 ro 3", "Добавить 2082 ro 1", "КлючПоКоду 2083 ro 1",
                                     "Существует 2084 ro 1", "ПараметрПоКоду 2085 rw 0", "Параметры 2086 ro 1",
                                     "СледующийКод 2087 rw 1"}));
  // The parameter names come in the order of the members, procedures first, so their text must
  // open the whole. Member 105 takes no arguments and adds nothing between the parameters of 104
  // and those of 106.
  const AnsiString procedures =
      "Классификатор:4 Тип:1 ОбновитьМетаДанные:1 Классификатор:4 Тип:1 Наименование:3 Тип:1 Параметры:3 "
      "Значения...:0 Тип:1 Список:1270 Параметры:3 Значения...:0 Тип:1 Текст:3 [Форматированный]:1 ";
  EXPECT_EQ(params->Text.substr(0, procedures.size()), procedures);
  EXPECT_NE(params->Text.find("[Дата]:2400 "), AnsiString::npos) << "the dated field's date";
}



// ---- module procedures

class ClsScriptProceduresTest : public TClsScriptFixture {};

TEST_F(ClsScriptProceduresTest, SelectionConfirmedCancelledAndWatched) {
  // Plays the client's side of the dialog and picks 111010. With no handler set, as further down,
  // the request counts as cancelled.
  Clerk->OnClientRequest = [](qrv::IXMLRequest* request) {
    EXPECT_EQ(request->Get_Param("ObjType"), "2450");
    return bookstest::AnswerChosen(request, 111010);
  };
  TComPtr<qrv::IProcessor> frame = Get(0, 0, 101, {{.Ptr = AsPointer(111000)}, {.Int = otKESR}});
  EXPECT_EQ(ResultText(frame.Get()), "1");
  // The first argument is passed both ways: it brings the current value and takes the chosen one,
  // while the result only tells whether a choice was made.
  EXPECT_EQ(AsKey(frame->GetPtrParam(0)), 111010);
  Clerk->OnClientRequest = nullptr;
  frame = Get(0, 0, 101, {{.Ptr = AsPointer(111000)}, {.Int = otKESR}});
  EXPECT_EQ(ResultText(frame.Get()), "0") << "cancelled";
  EXPECT_EQ(AsKey(frame->GetPtrParam(0)), 111000) << "the argument keeps its value";
  // The cancelled call sent its request too, hence two. The same count after the watched calls
  // proves that those sent none.
  EXPECT_EQ(Clerk->ClientTokens.size(), 2u);

  // Under a debugger's watch neither the dialog nor a change happens.
  struct TWatched {
    Integer Index;
    std::initializer_list<TArg> Args;
  } const watches[] = {
      {101, {{.Ptr = AsPointer(111000)}, {.Int = otKESR}}},
      {103, {{.Ptr = AsPointer(130000)}, {.Int = otKESR}, {"Под часами"}}},
      {106, {{.Int = otKESR}, {.Int = 0}, {"Ceiling"}, {.Int = 7}}},
  };
  // Disabled counts the refusals of a watch frame. One for each call means that the member stopped
  // at the check, before it asked the client or wrote a row.
  for (const TWatched& w : watches) {
    TComPtr<qrv::IProcessor> watched = Get<TWatchFrame>(0, 0, w.Index, w.Args);
    EXPECT_EQ(static_cast<TWatchFrame*>(watched.Get())->Disabled, 1) << w.Index;
  }
  TComPtr<qrv::IProcessor> watched = Get<TWatchFrame>(2068, otKESR, 2082, {{"140000"}, {"Под часами"}});
  EXPECT_EQ(static_cast<TWatchFrame*>(watched.Get())->Disabled, 1);
  EXPECT_EQ(Clerk->ClientTokens.size(), 2u);
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR where NAME = 'Под часами'"), "0");
}

TEST_F(ClsScriptProceduresTest, CheckFindsOrCreatesByName) {
  // A number at the head of the name, or a name that is all digits, wins without a look at the
  // table: 123 and 555 have no rows. Otherwise the code decides, and a blank name, a zero code or
  // an unknown classifier ends in 0 with nothing created.
  struct TCase {
    const char* What;
    Integer Type;
    Integer Code;
    const char* Name;
    Integer Result;
  } const cases[] = {
      {"a number in brackets, never looked up", otKESR, 0, "(123) Разное", 123},
      {"the whole name a number", otKESR, 0, "555", 555},
      {"an existing code", otKESR, 111000, "Другое имя", 111000},
      {"no name", otKESR, 130000, "   ", 0},
      {"no code", otKESR, 0, "Разное", 0},
      {"no classifier", 4242, 130000, "Разное", 0},
      {"brackets without digits", otKESR, 0, "() Разное", 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(AsKey(Get(0, 0, 103, {{.Ptr = AsPointer(c.Code)}, {.Int = c.Type}, {c.Name}})->GetPtrResult()), c.Result)
        << c.What;
  // IDs 1 to 7 are taken by SetUp, so a result above 7 cannot be the ID of a row that was there
  // before. The repeated call below must find the item by its code, whatever name it is given.
  const Integer id = AsKey(Get(0, 0, 103, {{.Ptr = AsPointer(130000)}, {.Int = otKESR}, {"  Новая статья "}})->GetPtrResult());
  EXPECT_GT(id, 7);
  EXPECT_EQ(Scalar(Config.get(), "select NAME from KESR where CODE = 130000"), "  Новая статья ") << "not trimmed";
  EXPECT_EQ(AsKey(Get(0, 0, 103, {{.Ptr = AsPointer(130000)}, {.Int = otKESR}, {"Снова"}})->GetPtrResult()), 130000)
      << "found the second time";
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR where CODE = 130000"), "1");
}

TEST_F(ClsScriptProceduresTest, SearchesByLabelledParameters) {
  // The argument lists live as long as this named array, because it is initialised from them
  // directly. Copied into a vector, they would point at arrays already gone. The float case rests
  // on currency being held in ten-thousandths: 0.0007 is stored as 7 and so equals the Ceiling.
  // Labels are trimmed and an unknown one takes no value, so with " Nope ; Ceiling;Note " the 7
  // goes to Ceiling.
  struct TCase {
    const char* What;
    std::initializer_list<TArg> Args;
    const char* Result;
  } const cases[] = {
      {"the first match in table order", {{.Int = otKESR}, {"Ceiling"}, {.Int = 7}}, "#100000"},
      {"two fields", {{.Int = otKESR}, {" Nope ; Ceiling;Note "}, {.Int = 7}, {""}}, "#100000"},
      {"a float as a currency amount", {{.Int = otKESR}, {"Ceiling"}, {.Flt = 0.0007, .IsFlt = true}}, "#100000"},
      {"a text", {{.Int = otKESR}, {"Note"}, {"Фонд"}}, "#110000"},
      {"no match", {{.Int = otKESR}, {"Ceiling"}, {.Int = 8}}, ""},
      {"no label names a field", {{.Int = otKESR}, {"Нет;Такого"}, {.Int = 7}}, "unset"},
      {"no classifier", {{.Int = 4242}, {"Ceiling"}, {.Int = 7}}, ""},
      {"more values than fields", {{.Int = otKESR}, {"Ceiling"}, {.Int = 7}, {.Int = 1}, {"x"}}, "#100000"},
      {"a key classifier gives the ID", {{.Int = otPositions}, {"Наименование"}, {"Кассир"}}, "#3"},
  };
  for (const TCase& c : cases) {
    // The frame is made by hand because its result has to be preset. "unset" surviving the call
    // shows that the member left the result alone, which an empty text could not tell from an
    // empty answer.
    TComPtr<qrv::IProcessor> frame = bookstest::MakeFrame(Clerk.Get(), nullptr, c.Args);
    frame->GetStrResult()->Assign(AnsiString("unset"));
    Names()->GetResult(frame.Get(), Member(104), 0, static_cast<plat::Word>(c.Args.size()));
    EXPECT_EQ(ResultText(frame.Get()), c.Result) << c.What;
  }

  qrv::TItems list;
  // Starts with an entry that matches nothing, so the check of the list shows that procedure 106
  // empties it before filling it. The member itself returns the number of items found.
  list.Add(AsPointer(99));
  EXPECT_EQ(Text(0, 0, 106, {{.Int = otKESR}, {.Ptr = &list}, {"Ceiling"}, {.Int = 7}}), "2");
  EXPECT_EQ(ListText(list), "100000 111000") << "emptied first";
  EXPECT_EQ(Text(0, 0, 106, {{.Int = otPositions}, {.Ptr = &list}, {"Наименование"}, {"Кассир"}}), "1");
  EXPECT_EQ(ListText(list), "20000000") << "codes, in a key classifier too";
  EXPECT_EQ(Text(0, 0, 106, {{.Int = otKESR}, {.Ptr = &list}, {"Ceiling"}, {.Int = 8}}), "0");
  EXPECT_EQ(ListText(list), "");

  // A long list of labels, none of them a field.
  AnsiString labels;
  // The thousand labels arrive as a single text argument; none of them names a field, so the call
  // has to end without setting any result, and the result type stays 0.
  for (Integer i = 0; i < 1000; ++i) labels += "Нет" + std::to_string(i) + ";";
  TComPtr<qrv::IProcessor> frame = bookstest::MakeFrame(Clerk.Get(), nullptr, {{.Int = otKESR}, {labels.c_str()}, {.Int = 7}});
  Names()->GetResult(frame.Get(), Member(104), 0, 3);
  EXPECT_EQ(frame->GetResultType(), 0);
}

TEST_F(ClsScriptProceduresTest, ConfirmationIsASessionSetting) {
  EXPECT_EQ(Text(0, 0, 105), "0");
  // The setting is kept as a session value, read here under its own name as well, so the member
  // and the session must agree on both the key and the text "1".
  Set(0, 0, 105, Int(1));
  EXPECT_EQ(Text(0, 0, 105), "1");
  EXPECT_EQ(Clerk->GetSessionValue("ConfirmNewClassifier"), "1");
  Set(0, 0, 105, Int(0));
  EXPECT_EQ(Text(0, 0, 105), "0");
}

TEST_F(ClsScriptProceduresTest, KeyItemByTextFindsOrAddsATopLevelItem) {
  EXPECT_EQ(Text(0, 0, 107, {{.Int = otPositions}, {"Кассир"}}), "#3");
  EXPECT_EQ(Text(0, 0, 107, {{.Int = otKESR}, {"Премии"}}), "") << "a coded classifier";
  // Codes 10000000 and 20000000 are taken at the top level, so the new item gets 30000000. The
  // result is "#" and the ID; substr(1) leaves the ID for the query.
  const AnsiString added = Text(0, 0, 107, {{.Int = otPositions}, {"Водитель"}});
  ASSERT_FALSE(added.empty());
  EXPECT_EQ(Scalar(System.get(), "select CODE from Positions where ID = " + added.substr(1)), "30000000")
      << "the next free top-level code";
  EXPECT_EQ(Text(0, 0, 107, {{.Int = otPositions}, {"Водитель"}}), added);
  EXPECT_EQ(Text(0, 0, 102, {{.Int = 1}}), "") << "refreshing does nothing";
}

// ---- the window

TEST_F(ClsScriptProceduresTest, WindowTypeAndRefresh) {
  // Here the frame's object is a real window and not a number cast to a pointer. Each call gets a
  // frame of its own, so no result of an earlier call can pass for the answer of the next.
  plat::TOwned<codebook::TpsCodeBook> window(plat::Construct<codebook::TpsCodeBook>());
  TComPtr<qrv::IProcessor> frame = bookstest::MakeFrame(Clerk.Get(), window.get(), {});
  frame->SetIntResult(otKESR);
  Names()->SetResult(frame.Get(), Member(2038), 2037, 0);
  EXPECT_EQ(window->ClsType(), otKESR);
  frame = bookstest::MakeFrame(Clerk.Get(), window.get(), {});
  Names()->GetResult(frame.Get(), Member(2038), 2037, 0);
  EXPECT_EQ(ResultText(frame.Get()), "2450");
  frame = bookstest::MakeFrame(Clerk.Get(), window.get(), {});
  Names()->GetResult(frame.Get(), Member(2039), 2037, 0);
  EXPECT_EQ(ResultText(frame.Get()), "0");
  frame = bookstest::MakeFrame(Clerk.Get(), window.get(), {});
  Names()->GetResult(frame.Get(), Member(2040), 2037, 0);
  EXPECT_EQ(ResultText(frame.Get()), "");
  // A null object must leave the result empty and not be followed.
  frame = bookstest::MakeFrame(Clerk.Get(), nullptr, {});
  Names()->GetResult(frame.Get(), Member(2038), 2037, 0);
  EXPECT_EQ(ResultText(frame.Get()), "") << "no window";
}
// ---- a classifier as a whole

class ClsScriptClassTest : public TClsScriptFixture {};

TEST_F(ClsScriptClassTest, ReadsAndCalls) {
  // Some results follow a rule worth knowing. Member 2083 turns a code's text into a key:
  // 99999999999 does not fit an Integer and "1e5" is not plain digits, so both give 0, and "а1"
  // finds 'А1' in spite of the case. Member 2087 gives the next free code under a parent: after
  // 111010 and 111020 comes 111030, and for a missing parent, such as 555555, it counts at the top
  // level, 200000 + 100000. Classifier 4242 does not exist and answers with nothing.
  struct TCase {
    Integer Cls;
    Integer Index;
    std::initializer_list<TArg> Args;
    const char* Result;
  } const cases[] = {
      {otKESR, 2069, {}, "0"},
      {otKESR, 2070, {{.Int = 111010}, {.Int = 0}}, "Премии"},
      {otKESR, 2070, {{.Int = 999999}, {.Int = 0}}, "999999"},
      {otPositions, 2070, {{.Int = 2}, {.Int = 1}}, "Главный бухгалтер"},
      {otPlans, 2070, {{.Int = 200}, {.Int = 0}}, "Второй свой"},
      {otKESR, 2071, {{.Int = 111010}}, "0"},
      {otKESR, 2073, {}, "Экономическая классификация расходов"},
      {otKESR, 2075, {}, "KESR"},
      {otKESR, 2076, {{.Int = 111010}}, "111000"},
      {otKESR, 2076, {{.Int = 100000}}, "0"},
      {otPositions, 2076, {{.Int = 2}}, "1"},
      {otKESR, 2079, {{.Int = 111010}, {.Int = 0}, {.Int = 0}}, "111010"},
      {otKESR, 2079, {{.Int = 111010}, {.Int = 0}, {.Int = 1}}, "1.1.10.1.0"},
      {otKESR, 2079, {{.Int = 0}, {.Int = 1}, {.Int = 1}}, ""},
      {otKESR, 2079, {{.Int = 999999}, {.Int = 0}, {.Int = 1}}, ""},
      {otKESR, 2080, {{.Int = 111010}, {.Int = 1}, {.Int = 1}}, "1.1.10.0.0"},
      {otKESR, 2080, {{.Int = 111010}, {.Int = 1}, {.Int = 0}}, "111000"},
      {otKESR, 2080, {{.Int = 111010}, {.Int = 0}, {.Int = 0}}, ""},
      {otPositions, 2080, {{.Int = 2}, {.Int = 0}, {.Int = 1}}, "01.00.00.000"},
      {otKESR, 2080, {{.Int = 100000}, {.Int = 1}, {.Int = 0}}, ""},
      {otKESR, 2081, {}, "0.0.00.0.0"},
      {otKESR, 2083, {{"111010"}}, "111010"},
      {otKESR, 2083, {{"99999999999"}}, "0"},
      {otKESR, 2083, {{"1e5"}}, "0"},
      {otKESR, 2083, {{""}}, "0"},
      {otEstimates, 2083, {{"а1"}}, "-2"},
      {otPositions, 2083, {{"10100000"}}, "2"},
      {otPositions, 2083, {{"10200000"}}, "0"},
      {otKESR, 2084, {{.Int = 111010}}, "1"},
      {otKESR, 2084, {{.Int = 111030}}, "0"},
      {otPositions, 2084, {{.Int = 3}}, "1"},
      {otKESR, 2085, {{.Int = 100000}, {"Ceiling"}}, "7"},
      {otKESR, 2085, {{.Int = 110000}, {"Note"}}, "Фонд"},
      {otKESR, 2085, {{.Int = 999999}, {"Note"}}, ""},
      {otKESR, 2085, {{.Int = 100000}, {"Нет"}}, ""},
      {otPositions, 2086, {}, "1290"},
      {otKESR, 2087, {{.Int = 0}}, "300000"},
      {otKESR, 2087, {{.Int = 111000}}, "111030"},
      {otKESR, 2087, {{.Int = 555555}}, "300000"},
      {4242, 2075, {}, ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Text(2068, c.Cls, c.Index, c.Args), c.Result) << c.Cls << " " << c.Index;
  }
  // Asking for the next code three times must not leave an item behind in the table held in
  // memory.
  EXPECT_EQ(Records(Levels(otKESR).get()).find("300000"), AnsiString::npos) << "the next code stores nothing";
}

// The classifier's relation as a session's scripts get it: the table's
// records as they are at each bracket, a cursor of the session's own, and no
// way to change the shared table past the module.
class ClsScriptRelationTest : public TClsScriptFixture {
 protected:
  qrv::IRelation* Relation(TSession* session, Integer cls = otKESR) {
    codebook::TClsRowsView* view = RelationOf(session, cls);
    EXPECT_TRUE(view);
    return view;
  }
  // The brackets are another interface of the same object, so this is a cast across and takes no
  // new reference.
  static qrv::IMultiAccessRelation* Brackets(qrv::IRelation* relation) {
    return dynamic_cast<qrv::IMultiAccessRelation*>(relation);
  }
  // "code:name" of every record from the cursor's start, as a script walks.
  static AnsiString Walk(qrv::IRelation* relation) {
    // The walk opens and closes a bracket of its own and may also run inside one that the caller
    // holds, as the test of changes inside a bracket does.
    qrv::IMultiAccessRelation* brackets = Brackets(relation);
    brackets->BeginWrite();
    AnsiString text;
    // The sectors are looked up after the bracket opens, when the relation has taken up the
    // current table. They answer for the record under the cursor, so one lookup serves the whole
    // loop.
    TComPtr<qrv::ISector> code = relation->SearchSector("CODE", plat::WordTrue);
    TComPtr<qrv::ISector> name = relation->SearchSector("NAME", plat::WordTrue);
    for (relation->First(); !relation->Eof(); relation->Next())
      text += (text.empty() ? "" : " ") + std::to_string(code->Get_AsInteger()) + ":" + name->Get_AsString();
    brackets->EndWrite();
    return text;
  }
};

TEST_F(ClsScriptRelationTest, FollowsTheTableAndRefusesChanges) {
  qrv::IRelation* relation = Relation(Clerk.Get());
  ASSERT_TRUE(relation);
  EXPECT_EQ(Relation(Clerk.Get()), relation) << "one per session and classifier";
  EXPECT_EQ(Walk(relation), "100000:Расходы 110000:Оплата труда 111000:Заработная плата 111010:Премии "
                            "111020:Надбавки 120000:Приобретение 200000:Поступления");

  // Changes made through the module show at the next bracket.
  Get(2068, otKESR, 2082, {{"130000"}, {"Прочие"}});
  Set(2068, otKESR, 2070, Str("Премия"), {{.Int = 111010}, {.Int = 0}});
  EXPECT_EQ(Walk(relation), "100000:Расходы 110000:Оплата труда 111000:Заработная плата 111010:Премия "
                            "111020:Надбавки 120000:Приобретение 130000:Прочие 200000:Поступления");

  // Nothing of the table changes through the relation; a buffer of the
  // script's own takes values.
  qrv::IMultiAccessRelation* brackets = Brackets(relation);
  // The bracket stays open over all the checks below, because first points into the table's own
  // record and must not be used outside it.
  brackets->BeginWrite();
  TComPtr<qrv::ISector> name = relation->SearchSector("NAME", plat::WordTrue);
  plat::Pointer first = relation->Get_Record(0);
  EXPECT_THROW(name->Set_BufString(first, "Чужое"), qrv::EWorkFlowError);
  EXPECT_THROW(name->BufClear(first), qrv::EWorkFlowError);
  // Numbers too: they take a shorter way into the slot than texts.
  TComPtr<qrv::ISector> code = relation->SearchSector("CODE", plat::WordTrue);
  EXPECT_THROW(code->Set_BufInteger(first, 1), qrv::EWorkFlowError);
  EXPECT_THROW(code->Set_BufFloat(first, 1), qrv::EWorkFlowError);
  EXPECT_EQ(code->Get_BufInteger(first), 100000);
  // The same refusal on the relation itself: no record can be added, edited, removed, checked out
  // or given another status, and the table's record cannot be released or made the working buffer.
  EXPECT_THROW(relation->Append(), qrv::EWorkFlowError);
  EXPECT_THROW(relation->Edit(), qrv::EWorkFlowError);
  EXPECT_THROW(relation->Delete(), qrv::EWorkFlowError);
  EXPECT_THROW(relation->CheckOut(first, 0, plat::WordFalse), qrv::EWorkFlowError);
  EXPECT_THROW(relation->Set_RecordStatus(first, 0), qrv::EWorkFlowError);
  EXPECT_THROW(relation->DoneRecord(first), qrv::EWorkFlowError);
  EXPECT_THROW(relation->Set_TempBuffer(first), qrv::EWorkFlowError);
  // A buffer from InitRecord belongs to the script, so both kinds of write succeed on it and
  // DoneRecord releases it. What stays refused is CheckIn, which would carry it into the shared
  // table.
  plat::Pointer own = relation->InitRecord(plat::WordTrue);
  name->Set_BufString(own, "Своё");
  EXPECT_EQ(name->Get_BufString(own), "Своё");
  code->Set_BufInteger(own, 7);
  EXPECT_EQ(code->Get_BufInteger(own), 7);
  EXPECT_THROW(relation->CheckIn(own, -1), qrv::EWorkFlowError);
  relation->DoneRecord(own);
  // Seven filled rows and the added 130000. The refused calls and the script's own buffer have
  // added none.
  EXPECT_EQ(relation->Get_Count(), 8);
  brackets->EndWrite();
  EXPECT_EQ(Text(2068, otKESR, 2070, {{.Int = 100000}, {.Int = 0}}), "Расходы");
  EXPECT_EQ(Scalar(Config.get(), "select group_concat(NAME, '|') from KESR where CODE in (100000, 111010)"),
            "Расходы|Премия");
}

// A script holding a bracket open changes the classifier itself: the next
// member, inside the same bracket, sees the change and no freed record.
TEST_F(ClsScriptRelationTest, ChangesInsideAnOpenBracketAreFollowed) {
  // Plans is used here because its data rows can be deleted; deleting a code of KESR would change
  // nothing and so test nothing.
  qrv::IRelation* relation = Relation(Clerk.Get(), otPlans);
  ASSERT_TRUE(relation);
  Get(2068, otPlans, 2082, {{"300"}, {"Третий"}});
  ASSERT_EQ(Walk(relation), "100:Первый 200:Второй свой 300:Третий");

  Brackets(relation)->BeginWrite();
  // Puts the cursor on 300, the record that the next call deletes. It is the case in which a
  // cursor left as it was would point at a freed record.
  relation->Last();
  Get(2068, otPlans, 2077, {{.Int = 300}});
  EXPECT_EQ(Walk(relation), "100:Первый 200:Второй свой");
  Get(2068, otPlans, 2082, {{"400"}, {"Четвёртый"}});
  EXPECT_EQ(Walk(relation), "100:Первый 200:Второй свой 400:Четвёртый");
  Brackets(relation)->EndWrite();
}

// Another session walks its own cursor; a renewed classifier is followed
// and its former table goes once no bracket holds it.
TEST_F(ClsScriptRelationTest, SessionsAndRenewals) {
  qrv::IRelation* mine = Relation(Clerk.Get());
  TComPtr<TSession> other = NewAdmin("other");
  qrv::IRelation* theirs = Relation(other.Get());
  ASSERT_TRUE(mine && theirs);
  EXPECT_NE(mine, theirs);
  // Keeps one relation open on its last record while the other session walks from the first to the
  // end. Seven records put the last one at index 6, and the prefix compared is 14 bytes long:
  // "100000:" and seven letters of one byte each.
  Brackets(mine)->BeginWrite();
  mine->Last();
  EXPECT_EQ(Walk(theirs).substr(0, 14), "100000:Расходы");
  EXPECT_EQ(mine->Get_RecordIndex(), 6) << "the other session's walk moved no cursor of this one";
  Brackets(mine)->EndWrite();

  // A weak reference watches the table without keeping it alive, so its expiry tells whether
  // anyone else still does. The row is then changed by plain SQL, which the module notices only on
  // the refresh that follows.
  std::weak_ptr<codebook::TClsLevels> former = Levels(otKESR);
  Config->ExecQuickQuery("update KESR set NAME = 'Снаружи' where CODE = 200000");
  Get(2068, otKESR, 2078, {{.Int = 1}});
  EXPECT_EQ(Walk(mine).substr(Walk(mine).rfind(' ') + 1), "200000:Снаружи") << "the renewed table";
  // Only mine was walked after the renewal. That the table is gone all the same shows that the
  // other session's relation, outside its bracket, was not holding it either.
  EXPECT_TRUE(former.expired()) << "the former table went with the bracket";
}

TEST_F(ClsScriptClassTest, Lists) {
  qrv::TItems list;
  list.Add(AsPointer(5));
  EXPECT_EQ(Text(2068, otKESR, 2072, {{.Int = 110000}, {.Ptr = &list}, {.Int = 3}}), "");
  EXPECT_EQ(ListText(list), "5 110000 111000 111010 111020") << "held entries stay as they are";
  list.Clear();
  // 0x23 is mode 3 with the bit 0x20 added. The script's call drops that bit, so the list equals
  // the one for mode 3.
  Get(2068, otKESR, 2072, {{.Int = 110000}, {.Ptr = &list}, {.Int = 0x23}});
  EXPECT_EQ(ListText(list), "110000 111000 111010 111020") << "the index bit is no script's choice";
  Set(2068, otKESR, 2071, Int(1), {{.Int = 111010}});
  list.Clear();
  // Mode 6 lists the leaves alone, so 110000 and 111000 are missing. Code 111010 was hidden just
  // above and still appears.
  Get(2068, otKESR, 2072, {{.Int = 110000}, {.Ptr = &list}, {.Int = 6}});
  EXPECT_EQ(ListText(list), "111010 111020") << "hidden codes are not left out here";
  list.Clear();
  Get(2068, otPositions, 2072, {{.Int = 1}, {.Ptr = &list}, {.Int = 3}});
  EXPECT_EQ(ListText(list), "1 2") << "IDs of a key classifier";
}

TEST_F(ClsScriptClassTest, Assignments) {
  Set(2068, otKESR, 2070, Str("Премии и награды"), {{.Int = 111010}, {.Int = 0}});
  EXPECT_EQ(Scalar(Config.get(), "select NAME from KESR where CODE = 111010"), "Премии и награды");
  // Naming a missing code creates its item, while assigning a parameter to a missing code, further
  // down, writes nothing. Code 0 is the exception for names: it never becomes an item.
  Set(2068, otKESR, 2070, Str("Новая"), {{.Int = 111030}, {.Int = 0}});
  EXPECT_EQ(Scalar(Config.get(), "select NAME from KESR where CODE = 111030"), "Новая") << "a missing item is made";
  EXPECT_EQ(Text(2068, otKESR, 2070, {{.Int = 111030}, {.Int = 0}}), "Новая");
  Set(2068, otKESR, 2070, Str("Нет"), {{.Int = 0}, {.Int = 0}});
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR where CODE = 0"), "0");

  // A configuration row named in the data database becomes a data row.
  Set(2068, otPlans, 2070, Str("Первый полный"), {{.Int = 100}, {.Int = 1}});
  // The full name was given to a code that had a configuration row alone. The value must land in a
  // new row of the data database, with the configuration's table left untouched.
  EXPECT_EQ(Scalar(System.get(), "select FULLNAME from Plans where CODE = 100"), "Первый полный");
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from Plans where FULLNAME is not null"), "0");
  EXPECT_EQ(Text(2068, otPlans, 2070, {{.Int = 100}, {.Int = 1}}), "Первый полный");

  // The flag is set through the classifier and read through both the classifier and the item,
  // since the two members are views of one setting.
  Set(2068, otKESR, 2071, Int(1), {{.Int = 111010}});
  EXPECT_EQ(Text(2068, otKESR, 2071, {{.Int = 111010}}), "1");
  EXPECT_EQ(Text(otKESR, 111010, 14), "1") << "the item sees its flag";
  Set(2068, otKESR, 2071, Int(0), {{.Int = 111010}});
  EXPECT_EQ(Text(2068, otKESR, 2071, {{.Int = 111010}}), "0");

  Set(2068, otKESR, 2085, Int(12), {{.Int = 111010}, {"Ceiling"}});
  Set(2068, otKESR, 2085, Str("Заметка"), {{.Int = 111010}, {"Note"}});
  EXPECT_EQ(Scalar(Config.get(), "select Ceiling || ' ' || Note from KESR where CODE = 111010"), "12 Заметка");
  Set(2068, otKESR, 2085, Int(13), {{.Int = 999999}, {"Ceiling"}});
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR where Ceiling = 13"), "0");
  // Assigning to the filter member or to the next code is accepted and has no effect: the filter
  // still reads 0, and the table holds the seven rows of SetUp and the 111030 made above.
  Set(2068, otKESR, 2069, Int(1));
  EXPECT_EQ(Text(2068, otKESR, 2069), "0");
  Set(2068, otKESR, 2087, Int(1), {{.Int = 0}});
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR"), "8");
}

TEST_F(ClsScriptClassTest, AddByCodeText) {
  // The codes here are either refused with 0 or already present. A found item answers in its
  // classifier's own terms: its code in KESR, its ID for the lettered 'А1' and for a key
  // classifier.
  struct TCase {
    Integer Cls;
    const char* Code;
    const char* Result;
  } const cases[] = {
      {otKESR, "111010", "111010"},   {otKESR, "0", "0"},          {otKESR, "", "0"},
      {otKESR, "99999999999", "0"},   {otKESR, "1e5", "0"},        {otKESR, "12А", "0"},
      {otEstimates, "А1", "2"},       {otPositions, "10100000", "2"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Text(2068, c.Cls, 2082, {{c.Code}, {"Имя"}}), c.Result) << c.Cls << " " << c.Code;
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR"), "7") << "nothing added";

  EXPECT_EQ(Text(2068, otKESR, 2082, {{"130000"}, {"Новая"}}), "130000");
  EXPECT_EQ(Scalar(Config.get(), "select NAME from KESR where CODE = 130000"), "Новая");
  const AnsiString lettered = Text(2068, otEstimates, 2082, {{"Б2"}, {"Литерная вторая"}});
  // A digit and not a minus sign must remain when the first character is cut off for the queries
  // below, so the sign is asserted first.
  ASSERT_LT(std::stoi(lettered), 0) << "a lettered code gives its negated ID";
  EXPECT_EQ(Scalar(System.get(), "select CODE || ' ' || StrCode from Estimates where ID = " + lettered.substr(1)),
            lettered + " Б2");
  // Adding gave the negated ID and finding gives the ID itself: if the new row has ID 3, the first
  // call returns -3 and this one 3. The lower-case letter matches as well.
  EXPECT_EQ(Text(2068, otEstimates, 2082, {{"б2"}, {"Ещё"}}), lettered.substr(1)) << "found again: its ID";
  const AnsiString key = Text(2068, otPositions, 2082, {{"30000000"}, {"Водитель"}});
  EXPECT_EQ(Scalar(System.get(), "select CODE from Positions where ID = " + key), "30000000");
  // A name of 1,048,576 letters against a column of 255. The name in memory and the one in the
  // table must be cut alike, or a refresh would change what scripts read.
  std::string huge(1 << 20, 'Я');
  EXPECT_EQ(Text(2068, otKESR, 2082, {{"140000"}, {huge.c_str()}}), "140000");
  EXPECT_EQ(Text(2068, otKESR, 2070, {{.Int = 140000}, {.Int = 0}}), huge.substr(0, 255)) << "cut to the column";
  EXPECT_EQ(Scalar(Config.get(), "select length(NAME) from KESR where CODE = 140000"), "255");
}

TEST_F(ClsScriptClassTest, DeleteAndRefresh) {
  // A data row that overrides a configuration row gives way to it again.
  Set(2068, otPlans, 2070, Str("Первый свой"), {{.Int = 100}, {.Int = 0}});
  // Two data rows now: the one SetUp gave to code 200 and the one that naming code 100 has just
  // made.
  ASSERT_EQ(Scalar(System.get(), "select count(*) from Plans"), "2");
  Get(2068, otPlans, 2077, {{.Int = 100}});
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Plans where CODE = 100"), "0");
  EXPECT_EQ(Text(2068, otPlans, 2070, {{.Int = 100}, {.Int = 0}}), "Первый") << "the configuration row again";
  // Records prints ID, code and name. A row that comes from the configuration shows its ID
  // negated, so "-1:100" is the configuration's row and "10:200" a data row.
  EXPECT_EQ(Records(Levels(otPlans).get()), "-1:100:Первый 10:200:Второй свой");
  Get(2068, otPlans, 2077, {{.Int = 100}});
  EXPECT_EQ(Records(Levels(otPlans).get()), "-1:100:Первый 10:200:Второй свой") << "a configuration row stays";
  // With the data row gone, the configuration's row for code 200 comes back, under -2.
  Get(2068, otPlans, 2077, {{.Int = 200}});
  EXPECT_EQ(Records(Levels(otPlans).get()), "-1:100:Первый -2:200:Второй");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Plans"), "0");

  Get(2068, otKESR, 2077, {{.Int = 111010}});
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR where CODE = 111010"), "1")
      << "a configuration table is not changed";
  Get(2068, otPositions, 2077, {{.Int = 3}});
  EXPECT_EQ(Text(2068, otPositions, 2084, {{.Int = 3}}), "0");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Positions where ID = 3"), "0");

  // The change goes past the module. Refreshing with 0 must leave the old name in place, and with
  // 1 the table is read again, so the two calls are told apart by the name they leave.
  Config->ExecQuickQuery("update KESR set NAME = 'Снаружи' where CODE = 111010");
  Get(2068, otKESR, 2078, {{.Int = 0}});
  EXPECT_EQ(Text(2068, otKESR, 2070, {{.Int = 111010}, {.Int = 0}}), "Премии");
  Get(2068, otKESR, 2078, {{.Int = 1}});
  EXPECT_EQ(Text(2068, otKESR, 2070, {{.Int = 111010}, {.Int = 0}}), "Снаружи") << "read again";
}

// Renewing a classifier and asking for its relation in a loop leaves no
// former table behind.
TEST_F(ClsScriptClassTest, RelationAfterRenewalKeepsNoFormerTable) {
  std::vector<std::weak_ptr<codebook::TClsLevels>> former;
  // Each pass renews the table, asks for the relation as a script would and notes the table of
  // that moment by a weak reference, which keeps nothing alive.
  for (Integer pass = 0; pass < 4; ++pass) {
    Get(2068, otKESR, 2078, {{.Int = 1}});
    Get(2068, otKESR, 2074);
    former.push_back(Levels(otKESR));
  }
  // Without one more renewal the last table noted would still be the current one and could not
  // have expired.
  Get(2068, otKESR, 2078, {{.Int = 1}});
  for (const auto& levels : former) EXPECT_TRUE(levels.expired());
  EXPECT_EQ(Text(2068, otKESR, 2070, {{.Int = 111010}, {.Int = 0}}), "Премии");
}

// The configuration row is read before anything is deleted: a failed read
// leaves the data row, a row that is gone lets the data row go on its own.
TEST_F(ClsScriptClassTest, DeleteWithoutTheConfigurationRow) {
  const AnsiString both = "-1:100:Первый 10:200:Второй свой";
  ASSERT_EQ(Records(Levels(otPlans).get()), both);
  // Renaming the table makes the read of the configuration row fail, so the deletion has to break
  // off before it touches the data row.
  Config->ExecQuickQuery("alter table Plans rename to PlansAway");
  EXPECT_ANY_THROW(Get(2068, otPlans, 2077, {{.Int = 200}}));
  EXPECT_EQ(Records(Levels(otPlans).get()), both) << "nothing deleted when the read fails";
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Plans where CODE = 200"), "1");
  Config->ExecQuickQuery("alter table PlansAway rename to Plans");
  // The table is readable again but holds nothing for code 200. The deletion then goes through
  // with no row to put back, and the code disappears altogether.
  Config->ExecQuickQuery("delete from Plans where ID = 2");
  Get(2068, otPlans, 2077, {{.Int = 200}});
  EXPECT_EQ(Records(Levels(otPlans).get()), "-1:100:Первый");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Plans"), "0");
}

// ---- items

class ClsScriptItemTest : public TClsScriptFixture {
 protected:
  // A field's member number is 100 plus its index in the table, such as 105 for Rate. It is looked
  // up by name so that the tests don't depend on the order of the columns; the level members start
  // at 200.
  Integer Field(const char* name) { return 100 + Levels(otKESR)->Table()->FindField(name)->Index(); }
};

TEST_F(ClsScriptItemTest, ReadsAndCalls) {
  // Done before the cases, as one of them expects the flag of 111020 to read 1 and another expects
  // the hidden code still to count among the three below 110000.
  Set(2068, otKESR, 2071, Int(1), {{.Int = 111020}});
  // The parent is the nearest ancestor that has a row: 112310 would belong under 112300 and
  // 112000, neither of which exists, so it gets 110000. Levels count from 0, which makes 111010,
  // written 1.1.10.1.0, level 3. The upper value of 110000 is 119999, the last code that shares
  // its first two digits. Member 5 takes several candidates and answers 1 if one of them is the
  // item or an ancestor.
  struct TCase {
    Integer Cls;
    Integer Item;
    Integer Index;
    std::initializer_list<TArg> Args;
    const char* Result;
  } const cases[] = {
      {otKESR, 111010, 1, {}, "111010"},
      {otKESR, 111010, 1, {{.Int = 0}}, "111010"},
      {otKESR, 111010, 1, {{.Int = 1}}, "1.1.10.1.0"},
      {otPositions, 2, 1, {{.Int = 1}}, "01.01.00.000"},
      {otKESR, 111010, 2, {}, "Премии"},
      {otKESR, 111030, 2, {}, ""},
      {otKESR, 110000, 4, {}, "119999"},
      {otKESR, 111010, 5, {}, "0"},
      {otKESR, 111010, 5, {{.Ptr = AsPointer(120000)}, {.Ptr = AsPointer(110000)}}, "1"},
      {otKESR, 111010, 5, {{.Ptr = AsPointer(120000)}, {.Ptr = AsPointer(200000)}}, "0"},
      {otKESR, 111010, 5, {{.Ptr = AsPointer(111010)}}, "1"},
      {otKESR, 111010, 6, {}, "#111000"},
      {otKESR, 112000, 6, {}, "#110000"},
      {otKESR, 112310, 6, {}, "#110000"},
      {otKESR, 100000, 6, {}, ""},
      {otPositions, 2, 6, {}, "#1"},
      {otKESR, 0, 7, {}, "0"},
      {otKESR, 110000, 7, {}, "111010"},
      {otKESR, 111010, 7, {}, "111010"},
      {otKESR, 200000, 7, {{.Int = 1}}, "200000"},
      {otKESR, 111010, 8, {}, "1"},
      {otKESR, 111030, 8, {}, "0"},
      {otKESR, 111010, 9, {}, "3"},
      {otKESR, 111000, 9, {{.Int = 1}}, "2"},
      {otKESR, 111010, 11, {}, "KESR"},
      {otKESR, 111010, 13, {}, "0.0.00.0.0"},
      {otKESR, 111010, 14, {}, "0"},
      {otKESR, 111020, 14, {}, "1"},
      {otKESR, 110000, 15, {}, "3"},
      {otKESR, 111010, 200, {}, "#100000"},
      {otKESR, 111010, 202, {}, "#111000"},
      {otKESR, 111010, 204, {}, "#111010"},
      {otKESR, 111010, 208, {}, "#111010"},
      {otKESR, 111010, 209, {}, ""},
      {4242, 111010, 2, {}, ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Text(c.Cls, c.Item, c.Index, c.Args), c.Result) << c.Cls << " " << c.Item << " " << c.Index;
  // The text of the error matters and not just that there is one, so it is caught by hand; the
  // line after the call fails the test if nothing is thrown. The argument 1 asks for the check.
  try {
    Get(otKESR, 111030, 7, {{.Int = 1}});
    ADD_FAILURE() << "a missing item under the check";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message(), "Код \"111030\" задан не верно");
  }
}

TEST_F(ClsScriptItemTest, ListsAndFilters) {
  Set(otKESR, 111020, 14, Int(1));
  qrv::TItems list;
  // The list already holds 111010, which is also a leaf under 100000. It must not appear twice, so
  // only 120000 is appended, and 111020 is missing because it was hidden above.
  list.Add(AsPointer(111010));
  Get(otKESR, 100000, 3, {{.Ptr = &list}});
  EXPECT_EQ(ListText(list), "111010 120000") << "leaves, appended once, the hidden one left out";
  list.Clear();
  Get(otKESR, 110000, 3, {{.Ptr = &list}, {.Int = 3}});
  EXPECT_EQ(ListText(list), "110000 111000 111010");
  list.Clear();
  Get(otKESR, 110000, 3, {{.Ptr = &list}, {.Int = 0x23}});
  EXPECT_EQ(ListText(list), "110000 111000 111010") << "the index bit is no script's choice";
  EXPECT_EQ(Text(otKESR, 100000, 7), "111010") << "no filter yet";

  // Member 10 replaces the filter and member 12 adds to it. With 110000 the list is 111010, adding
  // 200000 gives both, and setting 120000 drops the two earlier ones. The item addressed is 0, so
  // the list covers the whole classifier.
  Get(otKESR, 0, 10, {{.Ptr = AsPointer(110000)}});
  list.Clear();
  Get(otKESR, 0, 3, {{.Ptr = &list}});
  EXPECT_EQ(ListText(list), "111010") << "the filter restricts later lists";
  Get(otKESR, 0, 12, {{.Ptr = AsPointer(200000)}});
  list.Clear();
  Get(otKESR, 0, 3, {{.Ptr = &list}});
  EXPECT_EQ(ListText(list), "111010 200000") << "a filter added";
  Get(otKESR, 0, 10, {{.Ptr = AsPointer(120000)}});
  list.Clear();
  Get(otKESR, 0, 3, {{.Ptr = &list}});
  EXPECT_EQ(ListText(list), "120000") << "set anew";
  EXPECT_EQ(Text(otKESR, 100000, 7), "120000") << "the first leaf the filter lets through";
  Set(otKESR, 111020, 14, Int(0));
  EXPECT_EQ(Text(otKESR, 111020, 14), "0");
}

TEST_F(ClsScriptItemTest, OwnFieldsDatedInheritedAndPlain) {
  const Integer rate = Field("Rate");
  const Integer ceiling = Field("Ceiling");
  const Integer note = Field("Note");
  // The one dated value sits on 110000. Code 111010 has to climb two steps to find it in July, and
  // on the day before it starts the answer is 0.
  Set(otKESR, 110000, rate, Int(15), {{.Int = March}});
  EXPECT_EQ(Text(otKESR, 111010, rate, {{.Int = July}}), "15") << "dated, from the grandparent";
  EXPECT_EQ(Text(otKESR, 111010, rate, {{.Int = March - 1}}), "0") << "nothing on that date";
  EXPECT_EQ(Text(otKESR, 111000, ceiling), "7");
  EXPECT_EQ(Text(otKESR, 111010, ceiling), "7") << "inherited from the nearest ancestor that has one";
  // The parent 100000 has the value 7 here, whereas 200000 stands at the top with none of its own
  // and no ancestor to ask, so it reads 0.
  EXPECT_EQ(Text(otKESR, 120000, ceiling), "7");
  EXPECT_EQ(Text(otKESR, 200000, ceiling), "0");
  EXPECT_EQ(Text(otKESR, 111010, note), "Фонд");
  EXPECT_EQ(Text(otKESR, 111030, note), "") << "no item";
  EXPECT_EQ(Text(otKESR, 111010, 160), "") << "no such field";
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR where Rate is not null"), "0") << "the store, not the row";

  // The same field without a date goes to the row. The check just above had found no Rate in any
  // row, so the 3 read next can only come from this call.
  Set(otKESR, 111010, rate, Int(3));
  EXPECT_EQ(Scalar(Config.get(), "select Rate from KESR where CODE = 111010"), "3") << "without a date: the row";
  Set(otKESR, 111010, ceiling, Int(9));
  Set(otKESR, 111010, note, Str("Своя"));
  EXPECT_EQ(Scalar(Config.get(), "select Ceiling || ' ' || Note from KESR where CODE = 111010"), "9 Своя");
  EXPECT_EQ(Text(otKESR, 111010, ceiling), "9");
  Set(otKESR, 111030, ceiling, Int(9));
  // The one row counted is 111010, which got its 9 a few lines above; the assignment to the
  // missing 111030 added no other.
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR where Ceiling = 9"), "1") << "no item, nothing written";
}

TEST_F(ClsScriptItemTest, NamesAndCodesAssigned) {
  Set(otKESR, 111010, 2, Str("Премии новые"));
  EXPECT_EQ(Scalar(Config.get(), "select NAME from KESR where CODE = 111010"), "Премии новые");
  Set(otKESR, 111010, 1, Str("111090"));
  EXPECT_EQ(Text(otKESR, 111010, 8), "1") << "a coded classifier keeps its codes";

  // The cases build on each other. The first text loses its separators and leading zero to become
  // 10200000. The second is too large and leaves that value standing, so it would prove nothing if
  // it came first. Texts without digits set the code to 0.
  struct TCase {
    const char* Text;
    const char* Code;
  } const codes[] = {
      {"01-02-00-000", "10200000"}, {"99999999999", "10200000"}, {"abc", "0"}, {"", "0"}};
  for (const TCase& c : codes) {
    Set(otPositions, 3, 1, Str(c.Text));
    EXPECT_EQ(Scalar(System.get(), "select CODE from Positions where ID = 3"), c.Code) << c.Text;
  }
  // A configuration row named becomes a data row with its configuration key.
  Set(otPlans, 100, 2, Str("Первый свой"));
  EXPECT_EQ(Scalar(System.get(), "select NAME from Plans where CODE = 100"), "Первый свой");
  EXPECT_EQ(Text(2068, otPlans, 2070, {{.Int = 100}, {.Int = 0}}), "Первый свой");
}

// ---- sessions at once

class ClsScriptThreadsTest : public TClsScriptFixture {};

// Eight sessions add the same codes and rename items while others page the
// grid, read names and walk their relation: every code ends up as one item.
TEST_F(ClsScriptThreadsTest, SessionsAddAndAssignWhileOthersPageAndRead) {
  constexpr Integer Writers = 8;
  constexpr Integer Codes = 40;
  // One session for each writer, then one for the thread that pages the grid and one for the
  // thread that reads names.
  std::vector<TComPtr<TSession>> sessions;
  for (Integer i = 0; i < Writers + 2; ++i) sessions.push_back(NewAdmin("s" + std::to_string(i)));
  Bind<qrv::ISharedParams>();
  // The fixture's own helpers speak for Clerk, so calls from the threads go through this one,
  // which takes the session as an argument and makes a frame for each call.
  const auto call = [&](TSession* session, Integer objType, Integer obj, Integer index,
                        std::initializer_list<TArg> args) {
    TComPtr<qrv::IProcessor> frame = bookstest::MakeFrame(session, AsPointer(obj), args);
    Names()->GetResult(frame.Get(), Member(index), static_cast<plat::Word>(objType),
                       static_cast<plat::Word>(args.size()));
    return ResultText(frame.Get());
  };
  // The threads count their faults, and the test compares the sum after they have ended. running
  // holds the number of writers still at work and ends the loops of the others.
  std::atomic<Integer> faults{0};
  std::atomic<Integer> running{Writers};
  std::vector<std::thread> threads;
  for (Integer w = 0; w < Writers; ++w)
    threads.emplace_back([&, w] {
      TSession* session = sessions[static_cast<size_t>(w)].Get();
      for (Integer i = 0; i < Codes; ++i) {
        // Every writer visits all 40 codes but starts 5 further on than the one before it: writer
        // 1 begins at 1006 and ends with 1005. The ranges overlap, so the same code is added by
        // several sessions, and each must be told that code whether it made the item or found it.
        const Integer code = 1001 + (i + w * 5) % Codes;
        if (call(session, 2068, otEstimates, 2082, {{std::to_string(code).c_str()}, {"Статья"}}) !=
            std::to_string(code))
          ++faults;
        TComPtr<qrv::IProcessor> frame = bookstest::MakeFrame(session, AsPointer(code), {});
        frame->GetStrResult()->Assign("Статья " + std::to_string(w));
        Names()->SetResult(frame.Get(), Member(2), static_cast<plat::Word>(otEstimates), 0);
      }
      --running;
    });
  threads.emplace_back([&] {
    for (Integer first = 0; running > 0; first = (first + 10) % 40)
      if (!Grid(sessions[Writers].Get(), otEstimates, 1, *Records(first, 10))) ++faults;
  });
  threads.emplace_back([&] {
    while (running > 0)
      for (Integer code = 1001; code <= 1000 + Codes; ++code) {
        // An item not added yet reads as an empty name. Once it is there, the name may be that of
        // any writer, but it has to begin with the common word.
        const AnsiString name = call(sessions[Writers + 1].Get(), otEstimates, code, 2, {});
        if (!name.empty() && name.rfind("Статья", 0) != 0) ++faults;
      }
  });
  // Two requests of one more session walk the session's relation of the
  // classifier, which follows the table while it grows.
  TComPtr<TSession> walker = NewAdmin("walker");
  for (Integer r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      // Both threads get the same relation, because they ask through one session, so their
      // brackets have to keep the two walks of its single cursor apart.
      codebook::TClsRowsView* relation = RelationOf(walker.Get(), otEstimates);
      if (!relation) return void(++faults);
      while (running > 0) {
        relation->BeginWrite();
        TComPtr<qrv::ISector> code = relation->SearchSector("CODE", plat::WordTrue);
        // Starts below the lettered code -2, which sorts first. The comparison in the loop is
        // strict, so a code met twice counts as a fault as much as one out of order.
        Integer last = -1000, count = 0;
        for (relation->First(); !relation->Eof(); relation->Next(), ++count) {
          if (code->Get_AsInteger() <= last) ++faults;
          last = code->Get_AsInteger();
        }
        // SetUp leaves 2 items and the writers add at most 40, so a walk that sees a whole table
        // counts between 2 and 42.
        if (count < 2 || count > 42) ++faults;
        relation->EndWrite();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Estimates where CODE between 1001 and 1040"), "40");
  // The two items of SetUp and the forty new codes. Equal numbers in the database and in memory
  // mean that no code was added twice.
  EXPECT_EQ(Scalar(System.get(), "select count(distinct CODE) from Estimates"), "42");
  const TClsLevelsRef levels = Levels(otEstimates);
  qrv::TDataReadHold read(levels->Table());
  EXPECT_EQ(levels->Table()->RecordCount(), 42);
}

// Requests of two sessions walk their relations of a classifier, one of
// them asking for its relation again on every pass as a script in a loop
// does, while the classifier is renewed and grows: every walk sees one whole
// table in order, and the last former table goes once the walks are done.
TEST_F(ClsScriptThreadsTest, RelationsFollowRenewalsWhileSessionsWalk) {
  // An item is added on every third of the 24 renewals, which makes exactly 8. The codes run from
  // 300000 to 370000, clear of the seven that are there already.
  constexpr Integer Adds = 8;
  constexpr Integer Renewals = 24;
  constexpr Integer Before = 7;
  TComPtr<TSession> other = NewAdmin("other");
  const auto relationOf = [&](TSession* session) { return RelationOf(session, otKESR); };
  std::atomic<Integer> faults{0};
  std::atomic<bool> running{true};
  // The count of records one walk saw; 0 for a walk out of order.
  const auto walk = [&](codebook::TClsRowsView* relation, bool reading) {
    // One walk for both kinds of bracket, so the threads can mix them on the same relation.
    if (reading)
      relation->BeginRead();
    else
      relation->BeginWrite();
    TComPtr<qrv::ISector> code = relation->SearchSector("CODE", plat::WordTrue);
    Integer last = -1, count = 0;
    for (relation->First(); !relation->Eof(); relation->Next(), ++count) {
      // The count falls so far that the records still to come cannot bring it back up to Before,
      // and the range check of the caller reports the walk.
      if (code->Get_AsInteger() <= last) count = -1000;
      last = code->Get_AsInteger();
    }
    if (reading)
      relation->EndRead();
    else
      relation->EndWrite();
    return count;
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (Integer i = 0; i < Renewals; ++i) {
      if (i % 3 == 0 && i / 3 < Adds) {
        const AnsiString code = std::to_string(300000 + 10000 * (i / 3));
        TComPtr<qrv::IProcessor> frame =
            bookstest::MakeFrame(Clerk.Get(), AsPointer(otKESR), {{code.c_str()}, {"Новая"}});
        Names()->GetResult(frame.Get(), Member(2082), 2068, 2);
        if (ResultText(frame.Get()) != code) ++faults;
      }
      if (!Module->RenewClassifier(otKESR)) ++faults;
    }
    // Ends the walkers' loops; they run for as long as the classifier is being renewed.
    running = false;
  });
  // Asked for once and shared by the next two threads, one walking in read brackets and the other
  // in write brackets. The thread after them asks for its relation again on each pass.
  codebook::TClsRowsView* mine = relationOf(Clerk.Get());
  for (Integer r = 0; r < 2; ++r)
    threads.emplace_back([&, r] {
      while (running) {
        const Integer count = walk(mine, r == 0);
        if (count < Before || count > Before + Adds) ++faults;
      }
    });
  threads.emplace_back([&] {
    while (running) {
      codebook::TClsRowsView* theirs = relationOf(other.Get());
      // The other session must get a relation of its own even while renewals go on; sharing the
      // cursor of this one would upset both walks.
      if (!theirs || theirs == mine) return void(++faults);
      const Integer count = walk(theirs, false);
      if (count < Before || count > Before + Adds) ++faults;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, 0);
  // Taken after the threads have ended, so the renewal below is the last one. Both relations then
  // walk the new table, all 15 items of it, before the former one is checked.
  std::weak_ptr<codebook::TClsLevels> former = Levels(otKESR);
  ASSERT_TRUE(Module->RenewClassifier(otKESR));
  EXPECT_EQ(walk(mine, false), Before + Adds);
  EXPECT_EQ(walk(relationOf(other.Get()), true), Before + Adds);
  EXPECT_TRUE(former.expired()) << "no walk keeps a former table";
}

// A script hides and shows a code (through the classifier and through the
// item) while another setting of the same code is switched beside it:
// neither writer undoes the other's bit.
TEST_F(ClsScriptThreadsTest, HidingACodeKeepsItsOtherSettings) {
  // An odd number, so the last round, number 600, switches both settings on and the final checks
  // know what to expect.
  constexpr Integer Rounds = 601;
  constexpr Integer Other = 2;
  constexpr Integer Code = 111010;
  // Reads the stored settings afresh and picks out one bit, so each thread can look at its own
  // setting while the other is changing.
  const auto bit = [&](Integer mask) { return (Module->GetClsUserInfo(otKESR, Code) & mask) != 0; };
  std::atomic<Integer> faults{0};
  std::thread script([&] {
    for (Integer i = 0; i < Rounds; ++i) {
      const bool hide = i % 2 == 0;
      // Two rounds go through the classifier and the next two through the item, so each way both
      // hides and shows the code.
      if ((i / 2) % 2 == 0)
        Set(2068, otKESR, 2071, Int(hide ? 1 : 0), {{.Int = Code}});
      else
        Set(otKESR, Code, 14, Int(hide ? 1 : 0));
      // Each thread alone writes its bit, so a different value here means that the other thread
      // wrote back settings it had read earlier.
      if (bit(codebook::cuiNotActual) != hide) ++faults;
    }
  });
  std::thread other([&] {
    for (Integer i = 0; i < Rounds; ++i) {
      const bool set = i % 2 == 0;
      Module->UpdateClsUserInfo(otKESR, Code, Other, set);
      if (bit(Other) != set) ++faults;
    }
  });
  script.join();
  other.join();
  EXPECT_EQ(faults, 0);
  // Compared as a whole: both bits have to be there and no other may have appeared.
  EXPECT_EQ(Module->GetClsUserInfo(otKESR, Code), codebook::cuiNotActual | Other);
  EXPECT_EQ(Text(otKESR, Code, 14), "1");
}

}  // namespace clsscripttest
