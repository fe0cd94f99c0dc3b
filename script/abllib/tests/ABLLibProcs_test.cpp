// The declarations of the utility procedures as the script compiler
// receives them, and the frame in which calls and assignments run.
#include "DataList.h"
#include "DateTime.h"
#include "CalcRange.h"
#include "FakeClientSession.h"
#include "ParamProcessor.h"
#include "PrintAnsi.h"
#include "ScriptArgs.h"
#include "UText.h"
#include "NameMaps.h"
#include "mABLLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <mutex>
#include <thread>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using abllib::AnsiString;
using abllib::Integer;
using plat::TComPtr;

// Every global as "number name result ro|rw: parameter type, ...".
const char* const ExpectedGlobals[] = {
    "101 Минимум 2 ro: Значение1 2, Значение2 2",
    "102 Максимум 2 ro: Значение1 2, Значение2 2",
    "103 Увеличить 0 ro: Значение 2, [Разница = 1] 2",
    "104 Уменьшить 0 ro: Значение 2, [Разница = 1] 2",
    "105 Формат 3 rw: Формат 3, Значения, ... 0",
    "106 ДеньгиВСтроку 3 ro: Сумма 2, [Разделитель] 3",
    "107 ТекущееВремя 2 ro: ",
    "108 ДополнитьСимволом 3 ro: Символ 3, Начало 3, Длина 1",
    "109 ВыбратьПапку 1 ro: Папка 3",
    "110 ПолучитьИнформацию 3 rw: Индекс 1",
    "111 СохранитьИнформацию 1 ro: Значение 3, Индекс 1",
    "112 КоличествоДнейВМесяце 1 ro: Год 1, Месяц 1",
    "113 Индикатор 2300 ro: ",
    "114 ТипЗначения 3 ro: Переменная 0",
    "115 ВыбратьДиапазонМесяцев 1 ro: Диапазон 2630",
    "116 КодУдовлетворяетУсловию 1 rw: Условие 3, Код 1",
    "117 ЗначениеБита 1 rw: Значение 1, НомерБита 1",
    "118 ОкруглитьСумму 2 ro: Сумма 2, [Порядок] 1, [Отсечь] 1",
    "119 ВыбратьДаты 1 ro: НачальнаяДата 2, КонечнаяДата 2",
    "120 ВзятьЧастьЧисла 1 ro: Число 1, Позиция 1, Количество 1",
    "121 ЗначениеВПределах 1 ro: Значение 2, Минимум 2, Максимум 2",
    "122 Обнулить 0 ro: Значения ... 2",
    "123 ЗаполнитьСписокМесяцев 0 ro: Список 1190",
    "124 ЧислоПрописью 3 ro: Значение 2, Признак 1",
    "125 ВыбратьДату 1 ro: Дата 2, Заголовок 3",
    "126 ДатаВРасширеннуюДату 2 ro: Дата 2",
    "126 ДатаВРасширеннуюДата 2 ro: Дата 2",
    "127 РасширеннаяДатаВДату 2 ro: Дата 2",
    "128 СоздатьТаймер 2760 ro: Программа 2001, Интервал 1",
    "129 ПравильноеИмяИдентификатора 3 ro: Текст 3, УбратьПробелы 1",
    "130 РусскиеБуквыВЛатинские 3 ro: Текст 3",
    "131 ПР 2150 ro: Год 1, Месяц 1, День 1, Расчет 1, Смещение 1",
    "132 ВыбратьПериодРасчета 1 ro: Период 2150",
    "133 ДвойноеЗначение 2 ro: Значение1 1, Значение2 1",
    "134 СтрокаВЦелоеПоУмолчанию 1 ro: Значение 3, ПоУмолчанию 1",
    "135 НаименованиеОбъекта 3 ro: КлассМодуля 3, ИндексТипа 1, КодОбъекта 1, Отображение 1, [Дата] 2400",
    "136 ГраницаСмещения 1 ro: ",
    "137 НастроитьКонстантыСистемы 0 ro: ",
    "138 ОднаИзСуммНеРавнаНулю 1 ro: Значения ... 2",
    "139 ВсеСуммыНеРавныНулю 1 ro: Значения ... 2",
    "140 СоздатьДниМесяца 2700 ro: НачальныйДень 1, КонечныйДень 1",
    "141 ВыполнитьКомандуСреды 0 ro: Параметры 3, [Команда] 3, [Размещение] 1",
    "142 ДатаОт 2400 ro: Год 1, Месяц 1, День 1",
    "143 СсылкаНаСтроку 1 ro: Значение 3, Размер 1, [ИзКонфигурации] 1",
    "144 СтрокаПоСсылке 3 ro: Ссылка 1, Размер 1, [ИзКонфигурации] 1",
    "146 ЛюбаяСтрокаВЦелое 1 ro: Значение 3",
    "146 ЛюбоеЦелоеВСтроку 1 ro: Значение 3",
    "147 ОбъединитьСтроки 0 ro: Источник 3, Значение 3, [Разделитель] 3, [ИсключаяПовторения] 1",
    "148 КоличествоВСтроку 3 ro: Количество 2, Разрядность 1, [ТочноеЗначение] 1",
    "149 СтрокаВКоличество 2 ro: Значение 3, [ТочноеЗначение] 1",
    "150 ПрочитатьКоличество 2 ro: Значение 2, [ТочноеЗначение] 1",
    "151 ЗаписатьКоличество 2 ro: Количество 2, [ТочноеЗначение] 1",
    "152 БитоваяМаска 1 ro: Номера ... 1",
    "153 ЗначениеПараметраОбъекта 2772 rw: КлассМодуля 3, ИндексТипа 1, КодОбъекта 1, Параметр 3, [Дата] 2400",
    "154 ТекстПараметраОбъекта 3 rw: КлассМодуля 3, ИндексТипа 1, КодОбъекта 1, Параметр 3, [ТипОтображения] 1, [Дата] 2400",
    "155 СписокПараметровОбъектов 0 ro: КлассМодуля 3, ИндексТипа 1, Список 1190",
    "156 ВерхнееЗначениеОбъекта 1 ro: КлассМодуля 3, ИндексТипа 1, КодОбъекта 1",
    "157 ИзвлечьИмяПоля 3 ro: Источник 3, Позиция 1",
    "158 ПараметрыОбъекта 1 ro: КлассМодуля 3, ИндексТипа 1",
    "159 ПроверитьДвойноеЗначение 0 ro: ДвойноеЗначение 2, Значение1 1, Значение2 1",
    "160 СсылкаНаДробное 1 ro: Значение 2, [ИзКонфигурации] 1",
    "161 ДробноеПоСсылке 2 ro: Ссылка 1, [ИзКонфигурации] 1",
    "162 СоздатьИдентификаторКласса 3 ro: [Версия = 4] 1",
    "163 СоздатьВременныйОбъект 2655 ro: Наименование 3, [УчетРегистра] 1",
    "164 СписокЗначенийОбъекта 3 ro: КлассМодуля 3, ИндексТипа 1, Список 1190, КодОбъекта 1",
    "165 РедактироватьОбъект 1 ro: КлассМодуля 3, ИндексТипа 1, КодОбъекта 1, СписокЗначений 1270",
    "166 УстановитьЗначениеОбъекта 1 ro: КлассМодуля 3, ИндексТипа 1, Текст 3, КодОбъекта 1, ПоказатьСписок 1",
    "167 ОписаниеПараметраОбъекта 0 ro: КлассМодуля 3, ИндексТипа 1, Параметр 3, КлассМодуляПараметра 3, ИндексТипаПараметра 1, [Объект] 4",
    "168 СоздатьБинарныйРесурс 2064 ro: [Буфер] 1180",
    "169 ТекстПоУмолчанию 3 ro: Текст 3, [ПоУмолчанию] 3",
    "170 РодительскоеЗначениеОбъекта 1 ro: КлассМодуля 3, ИндексТипа 1, КодОбъекта 1, Уровень 1",
    "171 НаименованиеТипаОбъекта 3 ro: КлассМодуля 3, ИндексТипа 1",
    "172 СоздатьЭкземплярОбъекта 4 ro: КлассМодуля 3, ИндексТипа 1",
    "173 ЭкземплярОбъектаСуществует 1 ro: КлассМодуля 3, ИндексТипа 1, КодОбъекта 1",
    "174 УдалитьЭкземплярОбъекта 1 ro: КлассМодуля 3, ИндексТипа 1, КодОбъекта 1",
    "175 ДатаВЧислоМСек 2 ro: Дата 2",
    "176 ТипОбъектаПоИмени 1 ro: Идентификатор 3, Модуль 3",
    "177 УстановитьРазрядностьПериода 0 ro: БазаГода 1, РазмерМесяца 1, РазмерДня 1, РазмерРасчета 1, РазмерСмещения 1",
    "178 СистемныйЗвук 0 ro: [Тип] 1",
    "179 ТекстБуфераОбмена 3 rw: [ДляФайлов] 1",
    "180 УпаковатьДробноеЗначение 2772 ro: Значение 2, Размер = 20 1, Всего = 32 1",
    "181 ИдентификаторКлассаПоКлючу 3 ro: Ключ 1",
    "182 ВсплывающееСообщение 0 ro: Текст 3, Заголовок 3, Тип 1, Обработчик 2001, Задержка 1",
    "183 ВЕБКартинкаДля 3 ro: НаборКартинок 1, ИндексКартинки 1",
    "184 БуферОбменаДоступен 1 rw: [ДляФайлов] 1",
    "185 ВыделитьОбластьПамяти 24050 ro: Размер 1",
    "186 РазмерИспользуемойПамяти 1 ro: [ЗанятоВДанных] 1",
    "187 ВремяВФорматеISO 3 ro: Время 2",
    "189 ВремяИзСтрокиISO 2 ro: Текст 3",
    "190 ПолучитьБлокировку 1 ro: Имя 3, [Владелец] 4",
    "191 ОтпуститьБлокировку 0 ro: Имя 3",
    "192 ОчиститьБлокировки 0 ro: ",
    "193 ЧислоМиллиСекунд 1 ro: ",
    "194 СтрокаПередСимволом 3 ro: Текст 3, Символ 3",
    "195 СтрокаПослеСимвола 3 ro: Текст 3, Символ 3",
    "196 ВремяОт 2 ro: Часы 1, Минуты 1, Секунды 1, МСек 1",
    "197 СообщениеСервера 0 ro: Текст 3",
    "198 ОбновитьКЭШКлассов 0 ro: ",
    "199 СессияВосстановлена 1 ro: ",
    "200 Склонение 3 ro: Строка 3, Падеж 1, Признак 1",
    "201 ПроверитьРегулярноеВыражение 1 ro: Текст 3, Шаблон 3",
};

// Compares the declarations the module maps with ExpectedGlobals as whole texts, so a changed
// name, result type, access mark, parameter or default in either place fails here. Changing a
// declaration means changing its row in the table too.
TEST(ABLLibDeclarations, EveryGlobalAsTheCompilerSeesIt) {
  abllibtest::TNameMaps maps;
  plat::TOwned<abllib::TpmABLLib> module(plat::Construct<abllib::TpmABLLib>());
  maps.Map(module.get());
  qrv::TDataList* members = maps.Members.get();

  std::vector<AnsiString> mapped;
  for (Integer i = 0; i < members->Count(); ++i) {
    members->SetRecordIndex(i);
    // Sector 0 is zero for a global. Other members have no row in ExpectedGlobals and would upset
    // the size comparison below.
    if (members->Get_Sector(0)->Get_AsInteger() != 0) continue;  // members of object types
    const AnsiString ident = members->Get_Sector(1)->Get_AsString();
    // The upper 16 bits of the stored number carry the module's 12 and the lower ones the global's
    // own number: 101 is stored as 12 * 65536 + 101 = 786533, the same form Call and Assign build.
    EXPECT_EQ(12, members->Get_Sector(2)->Get_AsInteger() >> 16) << AnsiToUtf8Print(ident) << ": stored under the module's number";
    mapped.push_back(maps.MemberText(i));
  }
  std::vector<AnsiString> expected(std::begin(ExpectedGlobals), std::end(ExpectedGlobals));
  // The table runs from 101 to 201 without 145 and 188, which makes 99 numbers; 126 and 146 each
  // appear under two names, which makes 101 rows. A row lost or added by accident stops the test
  // here.
  ASSERT_EQ(101u, expected.size());
  // Both lists are sorted by their text, so the order in which the module maps its globals does
  // not matter, and two names sharing one number remain two entries.
  std::sort(mapped.begin(), mapped.end());
  std::sort(expected.begin(), expected.end());
  // A difference in size is reported without ending the test, so the loop below still shows which
  // entries differ. The loop is bounded by the shorter list for that reason.
  EXPECT_EQ(expected.size(), mapped.size());
  for (size_t i = 0; i < std::min(expected.size(), mapped.size()); ++i)
    EXPECT_ANSI_EQ(expected[i], mapped[i]);
  // Counted apart from the table, so adding or removing an assignable global needs this number
  // changed as well. The eight are 105, 110, 116, 117, 153, 154, 179 and 184.
  const auto rw = std::count_if(mapped.begin(), mapped.end(), [](const AnsiString& s) { return s.find(" rw:") != AnsiString::npos; });
  EXPECT_EQ(8, rw) << "the assignable globals";
  // The trailing space makes the prefix match the whole number, and rfind with position 0 looks at
  // the start of the text only, so a 145 further along would not count.
  for (const char* missing : {"145 ", "188 "})
    EXPECT_TRUE(std::none_of(mapped.begin(), mapped.end(), [&](const AnsiString& s) { return s.rfind(missing, 0) == 0; }));
}

// A frame with typed arguments and a watch flag, over the stand-alone frame.
class TTestFrame : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  // Type codes by parameter position, parallel to the values the base frame holds. Setting a value
  // does not set its type, so a test has to fill both.
  std::vector<Integer> Types;
  bool Watching = false;
  // Counts the calls instead of switching Watching off, so a test can tell one request from none
  // or several. It accumulates until a test sets it back to 0.
  Integer WatchDisabled = 0;
  Integer GetParamType(Integer index) override {
    // An index outside Types answers 0, the code for no type; that is also what a parameter gets
    // when a test sets the count but leaves Types empty.
    return index >= 0 && index < static_cast<Integer>(Types.size()) ? Types[static_cast<size_t>(index)] : 0;
  }
  // True is -1 here because a WordBool has all its bits set when true.
  plat::WordBool GetWatching() override { return Watching ? -1 : 0; }
  void DisableWatch() override { ++WatchDisabled; }
};

// Each test gets its own session, module and frame. Arguments go into Frame first, then Call or
// Assign runs the global by number, and results are read back from Frame, where they stay until
// something overwrites them.
class ABLLibCallTest : public testing::Test {
 protected:
  // The session has to exist before the frame, which is constructed over it.
  void SetUp() override {
    Session = plat::Construct<qrvtest::TFakeClientSession>();
    Module.reset(plat::Construct<abllib::TpmABLLib>());
    Frame = plat::Construct<TTestFrame>(Session.Get());
  }
  // Members are destroyed in reverse order, so Session outlives Module. Freeing the contexts here
  // lets them go while the module that made them still exists; without it they would be left to
  // the session after the module is gone.
  void TearDown() override { Session->FreeContexts(); }
  // Calls global number with the frame's arguments; count defaults to all of them.
  void Call(Integer number, Integer count = -1) {
    // The 0 after the number selects the globals rather than an object type. A count smaller than
    // the frame's own leaves the further values in the frame, which lets a test show that a
    // procedure ignores arguments it was not passed.
    Module->GetResult(Frame.Get(), 12 * 65536 + number, 0, static_cast<plat::Word>(count < 0 ? Frame->ParamCount() : count));
  }
  // The value being assigned is taken from the frame's result, so a test sets that result before
  // calling this.
  void Assign(Integer number) {
    Module->SetResult(Frame.Get(), 12 * 65536 + number, 0, static_cast<plat::Word>(Frame->ParamCount()));
  }
  void Args(std::initializer_list<Integer> types) {
    // Sets the count and the types but writes no values; those are set afterwards, by position.
    Frame->CheckParamCount(static_cast<Integer>(types.size()));
    Frame->Types = types;
  }

  // Arguments from texts by kinds: 'i' integer, 'f' float, 's' text.
  void TypedArgs(const char* kinds, const char* const* values) {
    // The length of kinds decides how many values are read, so null entries at the end of a row's
    // array are not touched.
    const size_t count = std::strlen(kinds);
    Frame->CheckParamCount(static_cast<Integer>(count));
    Frame->Types.clear();
    for (size_t i = 0; i < count; ++i) {
      const Integer at = static_cast<Integer>(i);
      // Each kind sets the type code and the value together: 1 with an integer, 2 with a float, 3
      // with a text. A letter without a case of its own is treated as text.
      switch (kinds[i]) {
        case 'i': Frame->Types.push_back(1); Frame->SetIntParam(at, std::strtoll(values[i], nullptr, 10)); break;
        case 'f': Frame->Types.push_back(2); Frame->SetFltParam(at, std::strtod(values[i], nullptr)); break;
        // For 'o' the text is the type code itself and no value is stored: "2400" gives an
        // argument of type 2400. That is enough for a procedure that looks only at the type.
        case 'o': Frame->Types.push_back(static_cast<Integer>(std::strtol(values[i], nullptr, 10))); break;
        default: Frame->Types.push_back(3); Frame->GetStrParam(at)->Assign(values[i]); break;
      }
    }
  }
  // The result as text by its kind: 'i' integer, 'p' object value, 's' text.
  AnsiString ResultText(char kind) {
    // Integer, object and text results are read from separate places in the frame, so the kind has
    // to match what the procedure returns. A float has no case here and must be compared by the
    // caller.
    switch (kind) {
      case 'i': return std::to_string(Frame->GetIntResult());
      // The object result is printed as a signed number, so a 32-bit mask with its top bit set
      // shows as negative.
      case 'p': return std::to_string(reinterpret_cast<plat::NativeInt>(Frame->GetPtrResult()));
      default: return Frame->GetStrResult()->AsAnsiString();
    }
  }

  // The order of these three members matters: destruction runs from Frame through Module to
  // Session, so the frame goes while its session is still held.
  TComPtr<qrvtest::TFakeClientSession> Session;
  plat::TOwned<abllib::TpmABLLib> Module;  // modules are not counted
  TComPtr<TTestFrame> Frame;
};

TEST_F(ABLLibCallTest, MinimumAndMaximum) {
  struct {
    double A, B, Min, Max;
  } rows[] = {{1.5, 2.5, 1.5, 2.5}, {3, -4, -4, 3}, {0, 0, 0, 0}, {-1e300, 1e300, -1e300, 1e300}};
  for (const auto& row : rows) {
    Args({2, 2});
    Frame->SetFltParam(0, row.A);
    Frame->SetFltParam(1, row.B);
    Call(101);
    EXPECT_DOUBLE_EQ(row.Min, Frame->GetFltResult());
    // Runs on the arguments set for 101, so it also relies on that call leaving them as they were.
    Call(102);
    EXPECT_DOUBLE_EQ(row.Max, Frame->GetFltResult());
  }
}

TEST_F(ABLLibCallTest, NumbersWithoutAProcedureClearTheResult) {
  // The two gaps inside the numbering, the number just below the first global, the one just above
  // the last, and zero.
  for (Integer number : {145, 188, 100, 202, 0}) {
    // Both results are filled beforehand, so a call that left them alone would show as 77 and
    // "old".
    Frame->SetIntResult(77);
    Frame->GetStrResult()->Assign("old");
    Call(number);
    EXPECT_EQ(0, Frame->GetIntResult()) << number;
    EXPECT_TRUE(Frame->GetStrResult()->IsEmpty()) << number;
  }
  Frame->SetIntResult(77);
  // Number 101 is a real global, but type 9999 makes it a member of an unknown type, and the
  // result is still cleared.
  Module->GetResult(Frame.Get(), 12 * 65536 + 101, 9999, 0);  // no type of this module
  EXPECT_EQ(0, Frame->GetIntResult());
}

TEST_F(ABLLibCallTest, WritingBackIntoArgumentsAndArgumentsPastTheCount) {
  Args({2, 2});
  Frame->SetFltParam(0, 10);
  Frame->SetFltParam(1, 5);
  Call(103);
  // 103 returns nothing; its sum, 10 + 5, is written into the first argument, and the next call
  // goes on from that 15.
  EXPECT_DOUBLE_EQ(15, Frame->GetFltParam(0));
  // The frame still holds 5 in the second place. The expected 14 is 15 - 1, where using the held
  // value would give 10.
  Call(104, 1);  // the difference not passed: 1, whatever the frame holds there
  EXPECT_DOUBLE_EQ(14, Frame->GetFltParam(0));
  Args({2, 2, 2});
  for (Integer i = 0; i < 3; ++i) Frame->SetFltParam(i, i + 1.5);
  Call(122, 2);
  EXPECT_DOUBLE_EQ(0, Frame->GetFltParam(0));
  EXPECT_DOUBLE_EQ(0, Frame->GetFltParam(1));
  EXPECT_DOUBLE_EQ(3.5, Frame->GetFltParam(2)) << "only the arguments passed are set";
  Args({2, 2});
  Frame->SetFltParam(0, 4);
  Frame->SetFltParam(1, -7);
  // The three possible readings give different answers: 0 when the missing value counts as zero,
  // -7 if the frame's value were used, 4 if the one argument were returned alone.
  Call(101, 1);  // the second value reads as 0
  EXPECT_DOUBLE_EQ(0, Frame->GetFltResult());
}

// While the frame is watching, procedures that open dialogs or create things must ask for watching
// to be disabled instead of running. Without this, evaluating a watched expression would bring up
// windows or leave new objects behind.
TEST_F(ABLLibCallTest, WatchModeLeavesDialogsAndMakersAlone) {
  Frame->Watching = true;
  Args({2});
  // This value stands in the variable that the date dialogs would write to, and the check after
  // the loop shows that it survived.
  Frame->SetFltParam(0, 45000);
  for (Integer number : {109, 115, 119, 125, 132, 162, 165, 168, 172, 185}) {
    // Reset for every number, so the 1 expected below means exactly one request from this call.
    Frame->WatchDisabled = 0;
    Call(number);
    EXPECT_EQ(1, Frame->WatchDisabled) << number;
  }
  EXPECT_DOUBLE_EQ(45000, Frame->GetFltParam(0));
  Frame->WatchDisabled = 0;
  Call(111);
  EXPECT_EQ(0, Frame->WatchDisabled) << "storing information does nothing at all";
  Args({2, 2});
  Frame->SetFltParam(0, 2);
  Frame->SetFltParam(1, 3);
  Call(101);
  EXPECT_DOUBLE_EQ(2, Frame->GetFltResult()) << "other procedures run as usual";
  EXPECT_EQ(0, Frame->WatchDisabled);
}

TEST_F(ABLLibCallTest, AssignmentsReachTheirSetters) {
  // "Формат": the assigned list goes back into the variables after the pattern.
  Args({3, 1, 2, 3, 4});
  // The quotes keep the comma inside "2,5" from splitting the item, and that comma is then read as
  // the decimal sign. Five items meet four variables, so the last one is dropped.
  Frame->GetStrResult()->Assign("12,\"2,5\",\"текст с пробелами\",42,лишнее");
  Assign(105);
  EXPECT_EQ(12, Frame->GetIntParam(1));
  EXPECT_DOUBLE_EQ(2.5, Frame->GetFltParam(2));
  EXPECT_ANSI_EQ("текст с пробелами", Frame->GetStrParam(3)->AsAnsiString());
  // The fourth variable has type 4, an object, so the text 42 is stored as the pointer value 42.
  EXPECT_EQ(reinterpret_cast<plat::Pointer>(42), Frame->GetPtrParam(4));

  // "ЗначениеБита": sets or clears one bit of the variable, the number clamped.
  struct {
    Integer Value, Bit, Assigned, Result;
  } bits[] = {{0, 3, 1, 8}, {15, 0, 0, 14}, {0, 40, 1, Integer(0x80000000u)}, {1, -5, 0, 0}, {8, 3, 7, 8}};
  // Bit 3 of 0 gives 8, and clearing bit 0 of 15 gives 14. Bit 40 is clamped to 31 and sets the
  // sign bit; bit -5 is clamped to 0 and clears the 1. Assigning 7 counts as setting, so 8 stays
  // 8.
  for (const auto& row : bits) {
    Args({1, 1});
    Frame->SetIntParam(0, row.Value);
    Frame->SetIntParam(1, row.Bit);
    Frame->SetIntResult(row.Assigned);
    Assign(117);
    // The result is narrowed to Integer so that a value with bit 31 set compares equal whether or
    // not the frame keeps it in a wider number.
    EXPECT_EQ(row.Result, static_cast<Integer>(Frame->GetIntParam(0))) << row.Value << " bit " << row.Bit;
    // Reads the bit back with the same unclamped number, so reading and assigning must clamp
    // alike. The answer is 0 or 1 even when 7 was assigned.
    Call(117);
    EXPECT_EQ(row.Assigned != 0 ? 1 : 0, Frame->GetIntResult());
  }

  // Assigning to a read-only or effect-free global changes nothing.
  Args({1});
  Frame->SetIntParam(0, 5);
  Frame->SetIntResult(9);
  // 110, 116 and 184 are declared assignable yet have no effect on the argument here, while 101 is
  // declared read-only.
  for (Integer number : {110, 116, 184, 101}) Assign(number);
  EXPECT_EQ(5, Frame->GetIntParam(0));
}

TEST_F(ABLLibCallTest, AssignmentWithoutASessionDoesNothing) {
  TComPtr<TTestFrame> bare(plat::Construct<TTestFrame>(nullptr));
  bare->CheckParamCount(2);
  bare->Types = {1, 1};
  // Bit 2 assigned 1 would turn the variable into 4, so the 0 expected below shows that nothing
  // was written.
  bare->SetIntParam(1, 2);
  bare->SetIntResult(1);
  Module->SetResult(bare.Get(), 12 * 65536 + 117, 0, 2);
  EXPECT_EQ(0, bare->GetIntParam(0));
}

TEST_F(ABLLibCallTest, DeclensionAndThePeriodLayout) {
  Args({3, 1, 1});
  Frame->GetStrParam(0)->Assign("главный бухгалтер");
  // Case number 2 is expected to give the dative, and both words of the phrase have to change.
  Frame->SetIntParam(1, 2);
  Call(200);
  EXPECT_ANSI_EQ("главному бухгалтеру", Frame->GetStrResult()->AsAnsiString());

  Args({1, 1, 1, 1, 1});
  // Four bits for the offset hold 16 values, and the boundary that 136 reports is half of them, 8.
  Frame->SetIntParam(4, 4);
  Call(177);
  Call(136);
  EXPECT_EQ(8, Frame->GetIntResult());
  // Three bits reach only 7, too few for twelve months.
  Frame->SetIntParam(1, 3);
  EXPECT_THROW(Call(177), qrv::EWorkFlowError) << "a month of three bits is refused";
  // The boundary is still 8, so a refused layout leaves the earlier one in force.
  Call(136);
  EXPECT_EQ(8, Frame->GetIntResult());
}

// One call per row: the arguments by kind, the result as text ('f' results
// compared as numbers).
struct TCallRow {
  Integer Number;
  const char* Kinds;
  // Entries a row does not give are null; the length of Kinds tells how many are used.
  const char* Args[4];
  // 'f' is compared as a number with a tolerance, and the other kinds go through ResultText.
  char Result;
  const char* Expected;
};

// Some rows need working out. 120 counts digits from the right starting at 1: from 123456,
// position 2 and three digits give 345. 152 clamps bit 40 to 31, so bits 0, 3 and 31 make 1 + 8 -
// 2147483648 = -2147483639. 151 multiplies by 10000, so 1.5 becomes 15000, and 148 shows that as
// "1,500" with three places. 108 puts whole copies in front until the length is reached: "ab"
// before "7" for length 4 goes through "ab7" to "abab7".
const TCallRow CallRows[] = {
    {118, "fi", {"2.345", "2"}, 'f', "2.35"},
    {118, "fii", {"2.349", "2", "1"}, 'f', "2.34"},
    {118, "f", {"-2.5"}, 'f', "-2"},
    {118, "fi", {"1234.5", "-1"}, 'f', "1235"},
    {106, "f", {"12345"}, 's', "123,45"},
    {106, "fs", {"12345", "."}, 's', "123.45"},
    {106, "f", {"-5"}, 's', "-0,05"},
    {106, "fs", {"0", ","}, 's', "0.00"},
    {106, "f", {"99999.6"}, 's', "1000,00"},
    {105, "si", {"%\\%", "5"}, 's', "5%"},
    {105, "si", {"%-%", "1"}, 's', "1-0"},
    {105, "sfs", {"%d: % и %", "2.5", "текст"}, 's', "2,5d: текст и 0"},
    {105, "s", {"\\\\ и \\"}, 's', "\\ и "},
    {105, "s", {""}, 's', ""},
    {120, "iii", {"123456", "2", "3"}, 'i', "345"},
    {120, "iii", {"-123456", "2", "3"}, 'i', "-345"},
    {120, "iii", {"2147483647", "1", "12"}, 'i', "2147483647"},
    {120, "iii", {"2147483647", "11", "2"}, 'i', "0"},
    {120, "iii", {"2147483647", "25", "30"}, 'i', "0"},
    {116, "si", {"Минимум=1\nМаксимум=10\nИсключить=5", "3"}, 'i', "1"},
    {116, "si", {"Минимум=1\nМаксимум=10\nИсключить=5", "5"}, 'i', "0"},
    {116, "si", {"Минимум=1\nМаксимум=10\nИсключить=5", "11"}, 'i', "0"},
    {116, "si", {"Минимум=1\nМаксимум=10\nИсключить=5\nВключить=11,12", "11"}, 'i', "1"},
    {116, "si", {"Включить=5\nИсключить=5", "5"}, 'i', "0"},
    {116, "si", {"Максимум=x", "-2147483648"}, 'i', "0"},
    {152, "iii", {"0", "3", "40"}, 'i', "-2147483639"},
    {152, "", {}, 'i', "0"},
    {108, "ssi", {"0", "7", "3"}, 's', "007"},
    {108, "ssi", {"ab", "7", "4"}, 's', "abab7"},
    {108, "ssi", {"", "7", "1000000"}, 's', "7"},
    {108, "ssi", {"x", "длинный", "2"}, 's', "длинный"},
    {194, "ss", {"a.b,c", ",."}, 's', "a"},
    {194, "ss", {"abc", "x"}, 's', "abc"},
    {194, "ss", {".abc", "."}, 's', ""},
    {195, "ss", {"a.b,c", ",."}, 's', "b,c"},
    {195, "ss", {"abc", "x"}, 's', ""},
    {195, "ss", {"abc", ""}, 's', ""},
    {114, "i", {"1"}, 's', "целое"},
    {114, "f", {"1"}, 's', "дробное"},
    {114, "s", {"1"}, 's', "строка"},
    {114, "", {}, 's', "БезТипа"},
    {114, "o", {"4"}, 's', "объект"},
    {114, "o", {"2400"}, 's', "объект"},  // any module's object
    {114, "o", {"5"}, 's', "БезТипа"},    // an outside object
    {146, "s", {"тел. 12-34"}, 'i', "1234"},
    {146, "s", {"-7"}, 'i', "-7"},
    {146, "s", {"нет цифр"}, 'i', "0"},
    {134, "si", {"12x", "9"}, 'i', "9"},
    {134, "si", {"15", "9"}, 'i', "15"},
    {169, "ss", {"", "иначе"}, 's', "иначе"},
    {169, "ss", {"текст", "иначе"}, 's', "текст"},
    {121, "fff", {"5", "1", "10"}, 'i', "1"},
    {121, "fff", {"10.5", "1", "10"}, 'i', "0"},
    {138, "ff", {"0", "0"}, 'i', "0"},
    {138, "fs", {"0", "x"}, 'i', "1"},
    {138, "", {}, 'i', "0"},
    {139, "ff", {"1", "0"}, 'i', "0"},
    {139, "fi", {"1", "2"}, 'i', "1"},
    {139, "", {}, 'i', "1"},
    {151, "f", {"1.5"}, 'f', "15000"},
    {151, "f", {"0.00004"}, 'f', "0"},
    {151, "fi", {"0.00004", "1"}, 'f', "0.4"},
    {150, "f", {"15000.4"}, 'f', "1.5"},
    {150, "fi", {"15000.4", "1"}, 'f', "1.50004"},
    {148, "fi", {"15000", "3"}, 's', "1,500"},
    {148, "fi", {"0", "2"}, 's', ""},
    {148, "fi", {"15000", "2"}, 's', "1,50"},
    {148, "fi", {"19990", "2"}, 's', "2,00"},
    {148, "fi", {"-12345", "0"}, 's', "-1"},
    {148, "fii", {"15000", "2", "1"}, 's', "1,500"},
    {149, "s", {"1,5"}, 'f', "15000"},
    {129, "si", {"мой код-1", "1"}, 's', "МойКод1"},
    {129, "si", {"мой код-1", "0"}, 's', "мой_код1"},
    {201, "ss", {"abc123", "\\d+$"}, 'i', "1"},
    {201, "ss", {"abc", "\\d"}, 'i', "0"},
    {201, "ss", {"Ёлка", "^Ё"}, 'i', "1"},
    {124, "fi", {"21", "2"}, 's', "Двадцать один"},
    {124, "fi", {"21", "4"}, 's', "Двадцать одна"},
    {124, "fi", {"21.5", "1"}, 's', "Двадцать один рубль 50 копеек"},
    {124, "fi", {"21", "5"}, 's', "Двадцать один рубль"},
    {180, "f", {"1.5"}, 'p', "524288001"},               // 1 in the low 20 bits, 500 thousandths above
    {180, "fii", {"1.5", "24", "32"}, 'p', "838860801"},  // 50 hundredths in the high 8 bits
    {130, "s", {"Сумма налога"}, 's', "Summanaloga"},
};

TEST_F(ABLLibCallTest, NumbersAndTexts) {
  for (const TCallRow& row : CallRows) {
    TypedArgs(row.Kinds, row.Args);
    // Several rows expect an empty text. Starting from "old" shows that the procedure wrote it and
    // did not merely leave the result alone.
    Frame->GetStrResult()->Assign("old");
    Call(row.Number);
    // Rows without arguments have a null first entry, which must not reach the print helper.
    const AnsiString what = std::to_string(row.Number) + " " + AnsiToUtf8Print(row.Args[0] ? row.Args[0] : "");
    if (row.Result == 'f')
      EXPECT_NEAR(std::strtod(row.Expected, nullptr), Frame->GetFltResult(), 1e-9) << what;
    else
      EXPECT_ANSI_EQ(row.Expected, ResultText(row.Result)) << what;
  }
}

TEST_F(ABLLibCallTest, ProceduresThatWriteIntoVariables) {
  // Joining texts: nothing for an empty value or, when asked, a repeat.
  struct {
    const char* Source;
    const char* Value;
    const char* Separator;
    const char* Unique;
    const char* Result;
  } joins[] = {{"a", "b", ", ", "0", "a, b"}, {"", "b", ", ", "0", ", b"}, {"a, b", "b", ";", "1", "a, b"},
               {"a", "", ";", "0", "a"},      {"a", "b", "", "1", "ab"}};
  // An empty source still gets the separator in front, giving ", b". In the third row "b" is
  // recognised as a repeat in "a, b" although the separator passed is ";", so the search does not
  // depend on that separator.
  for (const auto& row : joins) {
    const char* const args[] = {row.Source, row.Value, row.Separator, row.Unique};
    TypedArgs("sssi", args);
    Call(147);
    // 147 returns nothing; the joined text is written back into the first argument.
    EXPECT_ANSI_EQ(row.Result, Frame->GetStrParam(0)->AsAnsiString()) << row.Source << "+" << row.Value;
  }

  // Field names one by one, the position moved past each ";".
  const char* const fields[] = {" Код ; Имя;;Дата", "0"};
  TypedArgs("si", fields);
  std::vector<AnsiString> names;
  // Five calls for four fields: the last one starts past the end and returns an empty name.
  for (Integer i = 0; i < 5; ++i) {
    Call(157);
    names.push_back(Frame->GetStrResult()->AsAnsiString());
  }
  EXPECT_EQ((std::vector<AnsiString>{"Код", "Имя", "", "Дата", ""}), names);
  // One past the 16 characters, counted from 1, and the extra call has not moved it further.
  EXPECT_EQ(17, Frame->GetIntParam(1));

  // Pairs packed into a float read back; one number alone reads as itself twice.
  struct {
    const char* A;
    const char* B;
    Integer First, Second;
  } pairs[] = {{"5", "7", 5, 7}, {"5", "0", 5, 5}, {"-3", "1", -3, 1}, {"0", "0", 0, 0}, {"2147483647", "0", 2147483647, 2147483647}};
  // Each pair is packed by 133 and taken apart by 159, so the packed form itself is left open
  // except where the second number is 0.
  for (const auto& row : pairs) {
    const char* const packArgs[] = {row.A, row.B};
    TypedArgs("ii", packArgs);
    Call(133);
    const double packed = Frame->GetFltResult();
    // With a zero second number the packed value is simply the first one, so 5 and 0 pack to 5.0
    // and unpack to 5 and 5.
    if (std::strcmp(row.B, "0") == 0) EXPECT_DOUBLE_EQ(std::strtod(row.A, nullptr), packed);
    // The packed value has to be saved before this, because the arguments are now replaced: one
    // float, then the two variables that 159 fills.
    Args({2, 1, 1});
    Frame->SetFltParam(0, packed);
    Call(159);
    EXPECT_EQ(row.First, Frame->GetIntParam(1)) << row.A << "," << row.B;
    EXPECT_EQ(row.Second, Frame->GetIntParam(2)) << row.A << "," << row.B;
  }
}

TEST_F(ABLLibCallTest, TextsBeyondTheLimitAreErrors) {
  // A length of 300000000 with a non-empty fill text would mean building hundreds of megabytes;
  // the error has to come before that.
  const char* const pad[] = {"ab", "", "300000000"};
  TypedArgs("ssi", pad);
  EXPECT_THROW(Call(108), qrv::EWorkFlowError) << "refused before anything is built";
}

TEST_F(ABLLibCallTest, RegularExpressionsThatCannotRunAreErrors) {
  // The group is left open, so the pattern cannot be compiled.
  const char* const bad[] = {"abc", "(a"};
  TypedArgs("ss", bad);
  EXPECT_THROW(Call(201), qrv::EWorkFlowError);
  // With the "!" added below, "$" cannot match after the letters. The nested repeats can divide 40
  // letters in about 2^39 ways, and a backtracking search would try them before giving up.
  const AnsiString text(40, 'a');
  const char* const runaway[] = {nullptr, "(a+)+$"};
  TypedArgs("ss", runaway);
  // The text is built at run time, so it is put in after TypedArgs has set the count and the
  // types.
  Frame->GetStrParam(0)->Assign(text + "!");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(Call(201), qrv::EWorkFlowError) << "the search stops at its limit";
  // Makes the limit a matter of time as well: an error that arrives only after a long search fails
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(ABLLibCallTest, DatesTimesAndPeriods) {
  struct {
    Integer Number;
    const char* Kinds;
    const char* Args[4];
    double Expected;
  } rows[] = {
      {126, "f", {"45322"}, 20240131},  // 31 January 2024
      {126, "f", {"0"}, 0},
      {127, "f", {"20240131"}, 45322},
      {127, "f", {"20240231"}, plat::EncodeDate(2024, 2, 29)},
      {127, "f", {"20241300"}, plat::EncodeDate(2024, 12, 1)},
      {127, "f", {"0"}, 0},
      {127, "f", {"-20240131"}, 0},
      {196, "iiii", {"1", "59", "59", "1500"}, plat::EncodeTime(2, 0, 0, 500)},
      {196, "iiii", {"0", "0", "0", "86399999"}, plat::EncodeTime(23, 59, 59, 999)},
      {175, "f", {"2.5"}, 693596.5 * 86400000.0},  // 1 January 1900 is day 693596 from 1 January 1
  };
  // In 127 a day or month out of range is moved to the nearest valid one: 20240231 becomes 29
  // February, and 20241300 becomes 1 December. In 196 milliseconds may pass 999 and carry over:
  // 1:59:59 with 1500 gives 2:00:00.500.
  for (const auto& row : rows) {
    TypedArgs(row.Kinds, row.Args);
    Call(row.Number);
    // The tolerance is far below a millisecond for values counted in days. For 175, whose result
    // is near 6e13, doubles lie further apart than that, so the result has to match exactly.
    EXPECT_NEAR(row.Expected, Frame->GetFltResult(), 1e-9) << row.Number << " " << row.Args[0];
  }
  // Unlike months and days, a year out of range is not moved to a valid one but refused.
  for (const char* bad : {"100000101", "101"}) {  // years 10000 and 0
    const char* const args[] = {bad};
    TypedArgs("f", args);
    EXPECT_THROW(Call(127), qrv::EWorkFlowError) << bad;
  }
  // 1000 milliseconds carry 23:59:59 over to 24:00:00, which no longer fits in one day.
  const char* const late[] = {"23", "59", "59", "1000"};
  TypedArgs("iiii", late);
  EXPECT_THROW(Call(196), qrv::EWorkFlowError) << "midnight is no time of day";

  struct {
    Integer Number;
    const char* Kinds;
    const char* Args[3];
    char Result;
    const char* Expected;
  } texts[] = {
      {112, "ii", {"2024", "2"}, 'i', "29"},
      {112, "ii", {"2023", "13"}, 'i', "31"},
      {112, "ii", {"2023", "-1"}, 'i', "31"},
      {140, "ii", {"3", "5"}, 'p', "28"},
      {140, "ii", {"5", "3"}, 'p', "0"},
      {140, "ii", {"33", "34"}, 'p', "3"},             // day numbers wrap at 32
      {140, "ii", {"0", "1"}, 'p', "-2147483647"},     // day 0 is the top bit
      {140, "ii", {"1", "40"}, 'p', "-1"},
      {140, "ii", {"-2147483647", "2147483647"}, 'p', "-1"},
      {142, "iii", {"2024", "2", "30"}, 'p', "45351"},
      {187, "f", {"0"}, 's', ""},
      {187, "f", {"45322.5"}, 's', "2024-01-31T12:00:00.0000 +0300"},
  };
  // 140 sets one bit per day, day 1 being the lowest: days 3 to 5 give 4 + 8 + 16 = 28. Days 33
  // and 34 fall on the bits of 1 and 2 and give 3. Days 0 and 1 give the top bit and the lowest,
  // -2147483647. In 142, 30 February becomes the 29th, 45351.
  for (const auto& row : texts) {
    TypedArgs(row.Kinds, row.Args);
    Call(row.Number);
    EXPECT_ANSI_EQ(row.Expected, ResultText(row.Result)) << row.Number << " " << row.Args[0];
  }
  // The same text that 187 produced for 45322.5, so writing and reading a time must agree.
  const char* const iso[] = {"2024-01-31T12:00:00.0000 +0300"};
  TypedArgs("s", iso);
  Call(189);
  EXPECT_DOUBLE_EQ(45322.5, Frame->GetFltResult());

  Args({});
  Call(107);
  // Taken after the call, so the two readings differ only by the time between them; two seconds
  // are allowed.
  const double now = plat::Now();
  EXPECT_NEAR(now - std::floor(now), Frame->GetFltResult(), 2.0 / 86400) << "the time of day, no date";
}

TEST_F(ABLLibCallTest, PeriodsFromTheirParts) {
  // The fields are read with the module's own layout, not with fixed bit positions, so the test
  // holds for whatever sizes the module starts with.
  const qrv::TCalcRangeConfig& layout = Module->CalcRange();
  const char* const parts[] = {"2024", "3", "15", "2", "-1"};
  TypedArgs("iiiii", parts);
  Call(131);
  qrv::TCalcRange range{qrv::AsKey(Frame->GetPtrResult())};
  EXPECT_EQ(2024, range.Year(layout));
  EXPECT_EQ(3, range.Month(layout));
  EXPECT_EQ(15, range.Day(layout));
  EXPECT_EQ(2, range.Number(layout));
  // For the offset -1 the stored field is SourceDisp - 1, which keeps negative offsets
  // representable in an unsigned field.
  EXPECT_EQ(layout.SourceDisp - 1, range.Source(layout)) << "the offset is kept from the middle of its range";
  // Uses only the year and month from the same array; the day left out must read as 0.
  TypedArgs("ii", parts);
  Call(131);
  range = qrv::TCalcRange{qrv::AsKey(Frame->GetPtrResult())};
  EXPECT_EQ(3, range.Month(layout));
  EXPECT_EQ(0, range.Day(layout));
  // A mark in the result: with a count of 0 procedure 131 returns without writing, and the 77
  // stays.
  Frame->SetPtrResult(qrv::AsPointer(77));
  Call(131, 0);
  EXPECT_EQ(77, qrv::AsKey(Frame->GetPtrResult())) << "no parts, no result";
}

TEST_F(ABLLibCallTest, NamedLocksOfSessions) {
  // A frame of a second session of the same configuration.
  TComPtr<qrvtest::TFakeClientSession> other(plat::Construct<qrvtest::TFakeClientSession>());
  TComPtr<TTestFrame> otherFrame(plat::Construct<TTestFrame>(other.Get()));
  // Calls the module directly because Call is tied to the fixture's frame, and this test needs two
  // sessions.
  const auto take = [&](TTestFrame* frame, const char* name) {
    frame->CheckParamCount(2);
    frame->Types = {3, 4};
    frame->GetStrParam(0)->Assign(name);
    // The holder argument starts at -1, so the 0 expected after the call shows that it was
    // written, whether the lock was taken or refused.
    frame->SetPtrParam(1, qrv::AsPointer(-1));
    Module->GetResult(frame, 12 * 65536 + 190, 0, 2);
    EXPECT_EQ(qrv::AsPointer(0), frame->GetPtrParam(1)) << "the holder, a session without a user account";
    return frame->GetIntResult();
  };
  EXPECT_EQ(1, take(Frame.Get(), "склад"));
  // Taking a lock is not counted per session: a second request by the holder is refused like
  // anyone else's, so one release is enough to free the name.
  EXPECT_EQ(0, take(Frame.Get(), "склад")) << "held already, by this very session";
  EXPECT_EQ(0, take(otherFrame.Get(), "склад"));
  EXPECT_EQ(1, take(Frame.Get(), "касса"));
  EXPECT_EQ(1, take(otherFrame.Get(), "банк"));

  // Released by anyone; a free name released does nothing.
  Args({3});
  Frame->GetStrParam(0)->Assign("банк");
  // The lock on this name was taken by the other session and is released through this one. The
  // second call finds the name free.
  Call(191);
  Call(191);
  EXPECT_EQ(1, take(Frame.Get(), "банк"));
  EXPECT_EQ(1, take(otherFrame.Get(), "отчет"));

  // A session that ends gives up its locks, and only its own.
  Session->FreeContexts();
  std::vector<AnsiString> left;
  for (const abllib::TNamedLock& lock : Module->Locks()) left.push_back(lock.Name);
  EXPECT_EQ(std::vector<AnsiString>{"отчет"}, left);

  Args({});
  // Clears the locks of all sessions: the only one left belongs to the other session, and the call
  // comes from this one.
  Call(192);
  EXPECT_TRUE(Module->Locks().empty());
  EXPECT_EQ(1, take(otherFrame.Get(), "отчет"));
  // The second session is local to the test and TearDown does not reach it, so its contexts are
  // freed here while the module still exists.
  other->FreeContexts();
  EXPECT_TRUE(Module->Locks().empty());
}

TEST_F(ABLLibCallTest, ThreadsTakingOneFreeNameGetItOnce) {
  // Many rounds are needed because a race between the check and the taking shows up only now and
  // then.
  constexpr Integer Threads = 8, Rounds = 10000;
  std::barrier sync(Threads, []() noexcept {});
  // One counter per round, where 1 means exactly one thread got the lock. No winner, two winners
  // or a false holder all give another value.
  std::vector<Integer> winners(Rounds, 0);
  std::vector<std::thread> threads;
  std::mutex count;
  for (Integer t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (Integer round = 0; round < Rounds; ++round) {
        Integer holder = 0;
        // The threads pass 1 to 8 as their holder numbers, which keeps them apart from the 0 that
        // holder starts with.
        if (Module->TakeLock("общий", t + 1, holder)) {
          std::lock_guard<std::mutex> guard(count);
          ++winners[static_cast<size_t>(round)];
        } else if (holder == t + 1) {
          std::lock_guard<std::mutex> guard(count);
          // Adding 100 keeps the round from counting as good even if another thread won it
          // properly.
          winners[static_cast<size_t>(round)] += 100;  // told it holds a lock it never got
        }
        // The first wait lets every thread finish its attempt before the name is released;
        // otherwise a late thread could take it in the same round and count as a second winner.
        sync.arrive_and_wait();
        if (t == 0) Module->ReleaseLock("общий");
        // The second wait holds all threads until the release is done, so the next round starts
        // with a free name.
        sync.arrive_and_wait();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Rounds, std::count(winners.begin(), winners.end(), 1));
}

// A session whose server sets a small limit for memory areas.
class TSmallAreaSession : public qrvtest::TFakeClientSession {
 public:
  AnsiString GetServerSetting(const AnsiString& section, const AnsiString& name, const AnsiString& def) override {
    // Answers only this one setting and passes the caller's default back for the rest, so other
    // settings behave as if the server had none.
    return section == "Corvane" && name == "ScriptMemoryAreaMax" ? AnsiString("4096") : def;
  }
};

TEST_F(ABLLibCallTest, MemoryAreasBelongToTheirSession) {
  Args({1});
  // Zero, a negative size, and one byte over 256 megabytes, the limit when the server sets none.
  for (Integer size : {0, -1, 256 * 1024 * 1024 + 1}) {
    Frame->SetIntParam(0, size);
    EXPECT_THROW(Call(185), qrv::EWorkFlowError) << size;
  }
  Frame->SetIntParam(0, 100);
  Call(185);
  plat::Pointer area = Frame->GetPtrResult();
  ASSERT_NE(nullptr, area);
  const auto* bytes = static_cast<const plat::Byte*>(area);
  EXPECT_TRUE(std::all_of(bytes, bytes + 100, [](plat::Byte b) { return b == 0; })) << "zero-filled";
  // The context belongs to the pair of module and session and keeps track of the areas handed out,
  // which is how it tells its own blocks from other addresses.
  abllib::TABLLibContext* context = Module->GetContext(Session.Get());
  ASSERT_NE(nullptr, context);
  EXPECT_TRUE(context->HasMemoryArea(area));
  context->FreeMemoryArea(area);
  EXPECT_FALSE(context->HasMemoryArea(area));
  EXPECT_THROW(context->FreeMemoryArea(area), qrv::EWorkFlowError) << "freed already: never freed twice";
  // A null pointer is accepted and does nothing, unlike an address the context does not know.
  context->FreeMemoryArea(nullptr);
  // The address of a local variable is valid memory but was not handed out by the context, so it
  // must be refused rather than passed to the allocator.
  int local = 0;
  EXPECT_THROW(context->FreeMemoryArea(&local), qrv::EWorkFlowError) << "no block of the session";

  // Blocks still held go with the session (the leak checker would see them).
  Call(185);
  Call(185);
  EXPECT_NE(Frame->GetPtrResult(), area);

  TComPtr<TSmallAreaSession> small(plat::Construct<TSmallAreaSession>());
  TComPtr<TTestFrame> frame(plat::Construct<TTestFrame>(small.Get()));
  frame->CheckParamCount(1);
  // One byte over the server's limit is refused, while exactly 4096 is allowed below, so the limit
  // itself is included.
  frame->SetIntParam(0, 4097);
  EXPECT_THROW(Module->GetResult(frame.Get(), 12 * 65536 + 185, 0, 1), qrv::EWorkFlowError);
  frame->SetIntParam(0, 4096);
  Module->GetResult(frame.Get(), 12 * 65536 + 185, 0, 1);
  EXPECT_NE(nullptr, frame->GetPtrResult());
  // This session is not the fixture's, so its block has to be given up here.
  small->FreeContexts();
}

TEST_F(ABLLibCallTest, IdentifiersAndSessionServices) {
  // An empty list stands for a call without the argument, which must fall back to the declared
  // default of 4. A list with one number passes that version.
  const auto guid = [&](std::initializer_list<Integer> version) {
    Args({1});
    if (version.size() != 0) Frame->SetIntParam(0, *version.begin());
    Call(162, static_cast<Integer>(version.size()));
    const AnsiString text = Frame->GetStrResult()->AsAnsiString();
    // 36 characters of digits and hyphens and the two braces.
    EXPECT_EQ(38u, text.size()) << text;
    EXPECT_EQ(text, plat::AnsiUpperCase(text));
    return plat::StringToGUID(text);
  };
  for (auto version : {std::initializer_list<Integer>{}, std::initializer_list<Integer>{4}}) {
    const plat::TGUID a = guid(version), b = guid(version);
    // The top four bits of the third field hold the version.
    EXPECT_EQ(4, a.D3 >> 12);
    EXPECT_NE(a, b);
  }
  // Version 1: the time runs in the high fields first, so later ones sort after.
  const auto stamp = [](const plat::TGUID& g) {
    // Puts the 60-bit time together in its order of weight: the low 12 bits of D3, then D2, then
    // D1. The version bits of D3 are masked out, since they are not part of the time.
    return (uint64_t{g.D3 & 0x0FFFu} << 48) | (uint64_t{g.D2} << 32) | g.D1;
  };
  plat::TGUID previous = guid({1});
  EXPECT_EQ(1, previous.D3 >> 12);
  // The two top bits of this byte mark the standard layout and must be 10.
  EXPECT_EQ(0x80, previous.D4[0] & 0xC0);
  for (Integer i = 0; i < 100; ++i) {
    const plat::TGUID next = guid({1});
    // Strictly greater, so identifiers made faster than the clock advances must still get
    // different, rising times.
    EXPECT_GT(stamp(next), stamp(previous));
    previous = next;
  }

  Args({});
  Call(113);
  EXPECT_EQ(static_cast<plat::Pointer>(Module->GetContext(Session.Get())), Frame->GetPtrResult()) << "the indicator";
  // Set to a non-zero value first, so the 0 expected below has to come from the call.
  Frame->SetIntResult(5);
  Call(199);
  EXPECT_EQ(0, Frame->GetIntResult()) << "not a restored session";
  Args({3, 1});
  Frame->GetStrParam(0)->Assign("Итоги");
  Call(163);
  const auto first = qrv::AsKey(Frame->GetPtrResult());
  EXPECT_NE(0, first);
  Frame->GetStrParam(0)->Assign("итоги");
  // With a count of 1 the case argument is not passed, and a name that differs only in its first
  // letter finds the object made before.
  Call(163, 1);
  EXPECT_EQ(first, qrv::AsKey(Frame->GetPtrResult())) << "without case sensitivity the same object";
  Frame->SetIntParam(1, 1);
  Call(163);
  EXPECT_NE(first, qrv::AsKey(Frame->GetPtrResult())) << "with it another one";
  Args({1});
  Frame->SetIntParam(0, 0);
  Call(186);
  // A lower bound only, as the real figure varies from run to run; more than a megabyte shows that
  // a size in bytes came back.
  EXPECT_GT(Frame->GetIntResult(), 1024 * 1024) << "the working set of this process";
}

}  // namespace
