// The module's object types as scripts reach them: the declarations the
// compiler receives, every member read and assigned through the calling
// frame, and the texts, lists and dialogs of their values.
#include "CalcRange.h"
#include "CompactFloat.h"
#include "ConfigX.h"
#include "DataList.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "FakeClientSession.h"
#include "ParamProcessor.h"
#include "PayDays.h"
#include "PrintAnsi.h"
#include "PrjObjects.h"
#include "PrjUtils.h"
#include "ScriptArgs.h"
#include "StringsX.h"
#include "UText.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "NameMaps.h"
#include "mABLLib.h"
#include "sObjTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <span>
#include <vector>

namespace ablobjtest {

using abllib::AnsiString;
using abllib::Integer;
using plat::NativeInt;
using plat::TComPtr;
using qrv::AsKey;
using qrv::AsPointer;

// Every type as "number name parent option", in the order declared.
const char* const ExpectedTypes[] = {
    "2300 Индикатор -1 1",
    "2400 Дата -1 0",
    "2620 Атрибут -1 0",
    "2630 ДиапазонМесяцев -1 0",
    "2650 Месяц -1 0",
    "2652 Квартал -1 0",
    "2651 Неделя -1 0",
    "2700 ДниМесяца -1 0",
    "2705 КалендарныйПериод -1 0",
    "2150 ПериодРасчета -1 0",
    "2410 ПериодДней -1 0",
    "2760 Таймер -1 1",
    "2797 ДиалогВыбораКаталога -1 0",
    "2772 РесурсныйПараметр -1 0",
    "2787 ШестнадцатеричноеЧисло -1 0",
    "24045 СекцияПроекта -1 0",
    "2220 Текст -1 1",
    "2221 Блокнот 2220 0",
    "2222 БлокнотКонфигурации 2220 0",
    "2591 ДатаГода -1 0",
    "2592 ПериодГода -1 0",
    "2655 ВременныйОбъект -1 0",
    "2125 АкадемическоеВремя -1 0",
    "2126 Продолжительность -1 0",
    "2063 КлассОбъекта -1 0",
    "2072 ТипПеременной -1 0",
    "2064 БинарныйРесурс -1 0",
    "24050 ОбластьПамяти -1 0",
    "24054 НомерОбъекта -1 0",
};
// Every member as "type number name result ro|rw: parameter type, ...".
const char* const ExpectedMembers[] = {
    "2400 2401 Год 1 rw: ",
    "2400 2402 Месяц 1 rw: ",
    "2400 2403 День 1 rw: ",
    "2400 2404 Текст 3 rw: ",
    "2400 2405 Название 3 ro: ",
    "2400 2406 Кратко 3 ro: ",
    "2400 2407 НачалоГода 2400 ro: ",
    "2400 2408 КонецГода 2400 ro: ",
    "2400 2409 НачалоМесяца 2400 ro: ",
    "2400 2410 КонецМесяца 2400 ro: ",
    "2400 2411 Квартал 1 ro: ",
    "2400 2412 НачалоКвартала 2400 ro: ",
    "2400 2413 КонецКвартала 2400 ro: ",
    "2400 2414 ДеньНедели 1 ro: ",
    "2400 2415 ДатаГода 2591 ro: ",
    "2400 2416 Принадлежит 1 ro: ПериодГода 2592",
    "2400 2417 Период 2150 ro: [Расчет] 1, [Смещение] 1",
    "2400 2418 Диапазон 2630 ro: ",
    "2400 2419 МесяцВКвартале 1 ro: ",
    "2400 2420 Неделя 2651 ro: ",
    "2400 2421 Прописью 3 ro: [Падеж] 1",
    "2630 2631 Месяц 1 ro: НомерМесяца 1",
    "2630 2632 УстановитьМесяц 2630 ro: НомерМесяца 1",
    "2630 2633 СброситьМесяц 2630 ro: НомерМесяца 1",
    "2630 2634 Название 3 ro: ",
    "2630 2635 Включает 1 rw: НомерМесяца 1",
    "2630 2636 Год 1 rw: ",
    "2630 2637 ПервыйМесяц 2650 ro: ",
    "2630 2638 ПоследнийМесяц 2650 ro: ",
    "2650 2651 Название 3 ro: ВРодительномПадеже 1",
    "2650 2652 Год 1 rw: ",
    "2650 2653 НачальнаяДата 2400 ro: ",
    "2650 2654 КонечнаяДата 2400 ro: ",
    "2650 2655 ЧислоДней 1 ro: ",
    "2650 2656 Номер 1 rw: ",
    "2650 2657 Следующий 2650 ro: ",
    "2650 2658 Предыдущий 2650 ro: ",
    "2650 2659 Квартал 1 ro: ",
    "2650 2660 НачалоГода 2400 ro: ",
    "2650 2661 КонецГода 2400 ro: ",
    "2650 2662 ЧислоНедель 1 ro: ",
    "2650 2663 НачальныйДеньНедели 2400 ro: Неделя 1",
    "2650 2664 КонечныйДеньНедели 2400 ro: Неделя 1",
    "2591 2593 День 1 rw: ",
    "2591 2592 Месяц 1 rw: ",
    "2591 2594 Текст 3 rw: ",
    "2592 2593 НачальнаяДата 2591 rw: ",
    "2592 2594 КонечнаяДата 2591 rw: ",
    "2592 2595 Текст 3 rw: ",
    "2700 2701 День 1 rw: Число 1",
    "2700 2702 Количество 2 rw: ",
    "2700 2703 КоличествоВДиапазоне 1 ro: НачальноеЧисло 1, КонечноеЧисло 1",
    "2700 2704 Название 3 ro: ",
    "2700 2705 Редактировать 2700 ro: Год 1, Месяц 1",
    "2700 2706 Диапазон 2700 ro: НачальноеЧисло 1, КонечноеЧисло 1",
    "2700 2707 СписокПериодов 1270 ro: Год 1, Месяц 1",
    "2705 2706 НачальнаяДата 2400 rw: ",
    "2705 2707 КонечнаяДата 2400 rw: ",
    "2705 2708 Название 3 ro: ",
    "2150 2151 Год 1 rw: ",
    "2150 2152 Месяц 1 rw: ",
    "2150 2169 День 1 rw: ",
    "2150 2153 Расчет 1 rw: ",
    "2150 2162 Смещение 1 rw: ",
    "2150 2170 Дата 2400 rw: ",
    "2150 2155 ПолныйГод 2150 ro: ",
    "2150 2154 ПолныйМесяц 2150 ro: ",
    "2150 2171 ПолныйДень 2150 ro: ",
    "2150 2164 ПолныйРасчет 2150 ro: ",
    "2150 2156 НачальныйПериод 2150 ro: ",
    "2150 2157 КонечныйПериод 2150 ro: ",
    "2150 2158 Следующий 2150 ro: [ЧислоРаз = 0] 1",
    "2150 2159 Предыдущий 2150 ro: [ЧислоРаз = 0] 1",
    "2150 2160 НачальнаяДата 2400 ro: ",
    "2150 2161 КонечнаяДата 2400 ro: ",
    "2150 2163 Название 3 ro: ",
    "2150 2172 ПолноеНазвание 3 ro: ",
    "2150 2165 НижняяГраница 1 ro: ",
    "2150 2166 ВерхняяГраница 1 ro: ",
    "2150 2167 ГодОплаты 1 ro: ",
    "2150 2168 МесяцОплаты 1 ro: ",
    "2150 2173 НачальныйПериодМесяца 2150 ro: ",
    "2150 2174 КонечныйПериодМесяца 2150 ro: ",
    "2150 2175 МесяцГода 2650 ro: ",
    "2150 2176 ПериодПоСмещению 2150 rw: ",
    "2150 2177 ИмеетСмещение 1 ro: ",
    "2150 2178 МесяцРасчета 2650 ro: ",
    "2410 2411 ПервыйДень 1 rw: ",
    "2410 2412 ПоследнийДень 1 rw: ",
    "2410 2413 Текст 3 rw: ",
    "2410 2414 НачальнаяДата 2400 rw: Период 2150",
    "2410 2415 КонечнаяДата 2400 rw: Период 2150",
    "2125 2126 Часы 2 rw: [ТочноеЗначение] 1",
    "2125 2127 Минуты 1 rw: ",
    "2125 2128 Текст 3 rw: [ТочноеЗначение] 1",
    "2125 2129 Объем 1 rw: ",
    "2125 2130 Значение 1 rw: ",
    "2126 2127 Часы 1 rw: ",
    "2126 2128 Минуты 1 rw: ",
    "2126 2129 Секунды 1 rw: ",
    "2126 2130 МиллиСекунды 1 rw: ",
    "2126 2131 Текст 3 rw: ",
    "2126 2132 Время 2 rw: ",
    "2620 2621 Флаг 1 rw: Индекс 1",
    "2620 2622 УстановитьФлаг 2620 ro: Индекс 1, Значение 1",
    "2620 2623 СдвинутьВлево 2620 ro: ЧислоПозиций 1",
    "2620 2624 СдвинутьВправо 2620 ro: ЧислоПозиций 1",
    "2620 2625 Значение 1 rw: Позиция 1, ЧислоБит 1",
    "2620 2626 Максимум 1 ro: ЧислоБит 1",
    "2300 2301 Старт 0 ro: Количество 1, Заголовок 3, Номер 1",
    "2300 2302 Передвинуть 0 ro: Шаг 1, Номер 1",
    "2300 2303 Стоп 0 ro: Номер 1",
    "2300 2304 Заголовок 3 rw: ",
    "2300 2305 Метка 3 rw: Номер 1",
    "2760 2761 Интервал 1 rw: ",
    "2760 2762 Работает 0 rw: ",
    "2760 2763 Программа 2001 rw: ",
    "2760 2764 ЧислоМиллисекунд 1 ro: ",
    "2760 2765 УдалитьОбъект 0 ro: ",
    "24050 24051 Освободить 0 ro: ",
    "2655 2656 Наименование 3 ro: ",
    "2797 2798 Каталог 3 rw: ",
    "24045 24046 ПараллельнаяСекция 24045 ro: РабочееМесто 3",
    "24045 24047 Заголовок 3 ro: ",
    "2063 2064 Модуль 3 ro: ",
    "2072 2073 Идентификатор 3 ro: ",
    "2072 2074 Модуль 3 ro: ",
    "2064 2065 ЗагрузитьИзБуфера 0 ro: Буфер 1180",
    "2064 2066 СохранитьВБуфера 0 ro: Буфер 1180",
    "2064 2067 Удалить 0 ro: ",
    "2220 2230 Текст 3 ro: ",
    "2772 2773 КакЦелое 1 ro: ТипПараметра 1",
    "2772 2774 КакДробное 2 ro: ТипПараметра 1",
    "2772 2778 КакСтрока 3 ro: ТипПараметра 1",
    "2772 2779 КакСправочник 3 ro: Справочник 3",
};

// Collects the declarations from a module that is not attached to a project and compares them with
// the two tables above. A changed number, name, parameter or read-only mark shows up here, before
// scripts compiled against the old one notice it.
TEST(ABLLibObjectDeclarations, EveryTypeAndMemberAsTheCompilerSeesThem) {
  abllibtest::TNameMaps maps;
  plat::TOwned<abllib::TpmABLLib> module(plat::Construct<abllib::TpmABLLib>());
  maps.Map(module.get());
  qrv::TDataList* types = maps.Types.get();
  qrv::TDataList* members = maps.Members.get();

  // Rebuilds the text form of the table from the record's sectors: 1 is the number, 0 the name, 2
  // the parent type and 4 the option. For example "2221 Блокнот 2220 0" has the parent 2220.
  std::vector<AnsiString> declared;
  for (Integer i = 0; i < types->Count(); ++i) {
    types->SetRecordIndex(i);
    if (types->Get_Sector(1)->Get_AsInteger() == 0) continue;  // the global scope
    declared.push_back(std::to_string(types->Get_Sector(1)->Get_AsInteger()) + " " + types->Get_Sector(0)->Get_AsString() +
                       " " + std::to_string(types->Get_Sector(2)->Get_AsInteger()) + " " +
                       std::to_string(types->Get_Sector(4)->Get_AsInteger()));
  }
  // The sizes are asserted first, since the loop below indexes both arrays with one counter.
  ASSERT_EQ(std::size(ExpectedTypes), declared.size());
  for (size_t i = 0; i < declared.size(); ++i) EXPECT_ANSI_EQ(ExpectedTypes[i], declared[i]) << "in declaration order";

  std::vector<AnsiString> mapped;
  for (Integer i = 0; i < members->Count(); ++i) {
    members->SetRecordIndex(i);
    const Integer type = members->Get_Sector(0)->Get_AsInteger();
    if (type == 0) continue;  // the globals
    // The high word is the module and the low word the member, so 2401 is stored as 12 << 16 |
    // 2401 = 788833. The tests below build member numbers the same way.
    EXPECT_EQ(12, members->Get_Sector(2)->Get_AsInteger() >> 16) << "stored under the module's number";
    mapped.push_back(std::to_string(type) + " " + maps.MemberText(i));
  }
  std::vector<AnsiString> expected(std::begin(ExpectedMembers), std::end(ExpectedMembers));
  // Types are compared in declaration order, but members only as a set: both lists are sorted, so
  // the order of rows in the table does not matter.
  std::sort(mapped.begin(), mapped.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(expected.size(), mapped.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_ANSI_EQ(expected[i], mapped[i]);
}

// A frame that keeps what a member stores back and frees the lists it hands out.
class TObjFrame : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  // Plays the part of the script that owns the lists. The cast back to TItems is needed because
  // they were handed over as untyped pointers, so nothing but lists may be registered with this
  // frame.
  ~TObjFrame() override {
    for (plat::Pointer list : Lists) delete static_cast<qrv::TItems*>(list);
  }
  // The module calls this to store a changed value back into the script's variable. Recording the
  // value and counting the calls lets a test tell "stored the same value" from "did not store".
  void CheckObj(plat::Pointer value) override {
    Stored = AsKey(value);
    ++Checks;
  }
  void RegisterObject(plat::Pointer object) override { Lists.push_back(object); }
  Integer Stored = 0;
  Integer Checks = 0;
  std::vector<plat::Pointer> Lists;
};

// The whole-day number of a date, which is the form a date has as a script value. The parts are
// narrowed to words, so it is meant for real dates only.
Integer D(Integer y, Integer m, Integer d) {
  return static_cast<Integer>(plat::EncodeDate(static_cast<plat::Word>(y), static_cast<plat::Word>(m), static_cast<plat::Word>(d)));
}
// A month value: the year in the high word, the month in the low one, so March 2021 is 2021 << 16
// | 3. The month comes first in the arguments, unlike in D and Period.
Integer MonthOf(Integer month, Integer year) { return year << 16 | month; }

// Drives the members of the types through one calling frame, as a script call would. The module is
// used without a project, so it has the default layout until a test calls SetCalcRange.
class ABLLibObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    Session = plat::Construct<qrvtest::TFakeClientSession>();
    Module.reset(plat::Construct<abllib::TpmABLLib>());
    Frame = plat::Construct<TObjFrame>(Session.Get());
  }
  // Runs while the module still exists. The members then go in reverse order: the frame with its
  // lists, the module, the session.
  void TearDown() override { Session->FreeContexts(); }

  // Sets the number of parameters before filling them, and fills them as integers. Parameters that
  // are texts or objects have to be set on the frame by the test itself.
  void Args(std::initializer_list<NativeInt> args) {
    Frame->CheckParamCount(static_cast<Integer>(args.size()));
    Integer i = 0;
    for (NativeInt arg : args) Frame->SetIntParam(i++, arg);
  }
  // Reads a member of a value. The value goes in as the frame's object, and the answer stays in
  // the result slot that fits the member's type. The slots are not cleared before the call, so an
  // answer the module did not write is the one from before.
  void Read(Integer type, Integer member, Integer value, std::initializer_list<NativeInt> args) {
    Frame->SetObj(AsPointer(value));
    Args(args);
    Module->GetResult(Frame.Get(), 12 << 16 | member, static_cast<plat::Word>(type), static_cast<plat::Word>(args.size()));
  }
  // The four readers below differ only in the slot they take the answer from. A member whose
  // result is one of the object types, such as a date, has to be read with Obj, even though the
  // value is a number.
  NativeInt Int(Integer type, Integer member, Integer value, std::initializer_list<NativeInt> args = {}) {
    Read(type, member, value, args);
    return Frame->GetIntResult();
  }
  double Flt(Integer type, Integer member, Integer value, std::initializer_list<NativeInt> args = {}) {
    Read(type, member, value, args);
    return Frame->GetFltResult();
  }
  Integer Obj(Integer type, Integer member, Integer value, std::initializer_list<NativeInt> args = {}) {
    Read(type, member, value, args);
    return AsKey(Frame->GetPtrResult());
  }
  AnsiString Text(Integer type, Integer member, Integer value, std::initializer_list<NativeInt> args = {}) {
    Read(type, member, value, args);
    return Frame->GetStrResult()->AsAnsiString();
  }
  // Assigns to a member; the answer is the value stored back.
  Integer Assign(Integer type, Integer member, Integer value, std::initializer_list<NativeInt> args = {}) {
    // The caller has already put the assigned value into a result slot, as SetResult takes it from
    // there; this part adds the object and the parameters.
    Frame->SetObj(AsPointer(value));
    Args(args);
    Frame->Stored = ~value;  // seen changed only when stored
    // Tells whether the module stored at all. If it did not, the answer is ~value, so for 5 a test
    // sees -6; a read-only member that gives the old value back has therefore stored it again.
    const Integer checks = Frame->Checks;
    Module->SetResult(Frame.Get(), 12 << 16 | member, static_cast<plat::Word>(type), static_cast<plat::Word>(args.size()));
    if (Frame->Checks != checks) EXPECT_EQ(AsKey(Frame->GetObj()), Frame->Stored) << "the slot and the variable agree";
    return Frame->Stored;
  }
  // The Assign variants differ in the slot that carries the assigned value, which must match the
  // member's type.
  Integer AssignInt(Integer type, Integer member, Integer value, NativeInt assigned, std::initializer_list<NativeInt> args = {}) {
    Frame->SetIntResult(assigned);
    return Assign(type, member, value, args);
  }
  Integer AssignFlt(Integer type, Integer member, Integer value, double assigned, std::initializer_list<NativeInt> args = {}) {
    Frame->SetFltResult(assigned);
    return Assign(type, member, value, args);
  }
  Integer AssignObj(Integer type, Integer member, Integer value, Integer assigned, std::initializer_list<NativeInt> args = {}) {
    Frame->SetPtrResult(AsPointer(assigned));
    return Assign(type, member, value, args);
  }
  Integer AssignText(Integer type, Integer member, Integer value, const char* assigned, std::initializer_list<NativeInt> args = {}) {
    Frame->GetStrResult()->Assign(assigned);
    return Assign(type, member, value, args);
  }

  const qrv::TCalcRangeConfig& Layout() { return Module->CalcRange(); }
  // Packs a period by the layout in force at the moment of the call. After SetCalcRange the same
  // parts give another number, so values made before must not be compared with later ones. Parts
  // left at 0 mean "not given": Period(2021, 3) is the whole month.
  Integer Period(Integer y, Integer m, Integer d = 0, Integer n = 0, Integer s = 0) {
    return qrv::CreateRange(Layout(), y, m, d, n, s).Range;
  }

  TComPtr<qrvtest::TFakeClientSession> Session;
  plat::TOwned<abllib::TpmABLLib> Module;
  TComPtr<TObjFrame> Frame;
};

// Numbers from ExpectedTypes. Member numbers are unique only within their type: 2411 is the
// quarter of a date (2400) but the first day of a range of days (2410), so each call passes both.
constexpr Integer tDate = 2400, tMonthRange = 2630, tMonth = 2650, tDateOfYear = 2591, tRangeOfYear = 2592,
                  tDays = 2700, tDateRange = 2705, tPeriod = 2150, tDayRange = 2410, tAcad = 2125,
                  tDuration = 2126, tAttribute = 2620;

TEST_F(ABLLibObjectTest, DatesReadTheirParts) {
  const Integer march5 = D(2021, 3, 5);  // a Friday
  EXPECT_EQ(2021, Int(tDate, 2401, march5));
  EXPECT_EQ(3, Int(tDate, 2402, march5));
  EXPECT_EQ(5, Int(tDate, 2403, march5));
  EXPECT_ANSI_EQ("05.03.2021", Text(tDate, 2404, march5));
  EXPECT_ANSI_EQ("", Text(tDate, 2404, 0)) << "no date, no text";
  EXPECT_ANSI_EQ("", Text(tDate, 2405, 0));
  EXPECT_ANSI_EQ(qrv::GetDateText(march5), Text(tDate, 2405, march5));
  // Results that are themselves object types, read through the pointer slot. A day of the year
  // packs as month << 8 | day. The set of months, 2418, runs from January to the date's month:
  // March gives 0b111 = 7, December 4095. Weeks start on Monday, and 3 January 2021 still belongs
  // to week 53.
  struct {
    Integer Member;
    Integer Date;
    Integer Expected;
  } const dates[] = {
      {2407, march5, D(2021, 1, 1)},   {2408, march5, D(2021, 12, 31)},  {2409, march5, D(2021, 3, 1)},
      {2410, D(2020, 2, 10), D(2020, 2, 29)}, {2412, D(2021, 8, 20), D(2021, 7, 1)}, {2413, D(2021, 8, 20), D(2021, 9, 30)},
      {2415, march5, 3 << 8 | 5},       {2418, march5, 7},                {2418, D(2021, 12, 1), 4095},
      {2420, D(2021, 1, 3), 53},        {2420, D(2021, 1, 4), 1},         {2420, D(2020, 12, 31), 53},
  };
  for (const auto& row : dates) EXPECT_EQ(row.Expected, Obj(tDate, row.Member, row.Date)) << row.Member;
  // Plain numbers. The month within its quarter restarts at 1, so April gives 1 and March 3.
  // Weekdays run from Monday as 1 to Sunday as 7.
  struct {
    Integer Member;
    Integer Date;
    Integer Expected;
  } const numbers[] = {
      {2411, march5, 1}, {2411, D(2021, 10, 1), 4}, {2419, march5, 3}, {2419, D(2021, 4, 30), 1},
      {2414, D(2021, 3, 7), 7}, {2414, D(2021, 3, 1), 1}, {2414, march5, 5}, {2414, 0, 6},  // day 0 was a Saturday
  };
  for (const auto& row : numbers) EXPECT_EQ(row.Expected, Int(tDate, row.Member, row.Date)) << row.Member;
}

// Both ends belong to the range. When the start is later than the end, the range runs over New
// Year and a date is inside if it follows the start or precedes the end.
TEST_F(ABLLibObjectTest, DatesWithinARangeOfTheYear) {
  // Packs the start into the low word and the end into the high word, each as month << 8 | day.
  // For 1 December to 31 January that is 3073 and 287; the start being greater is what marks the
  // turn of the year.
  const auto range = [](Integer m1, Integer d1, Integer m2, Integer d2) { return (m1 << 8 | d1) | (m2 << 8 | d2) << 16; };
  struct {
    Integer Range;
    Integer Date;
    Integer Within;
  } const rows[] = {
      {range(12, 1, 1, 31), D(2021, 1, 15), 1},  {range(12, 1, 1, 31), D(2021, 12, 10), 1},
      {range(12, 1, 1, 31), D(2021, 2, 1), 0},   {range(12, 1, 1, 31), D(2021, 11, 30), 0},
      {range(3, 10, 5, 20), D(2021, 3, 10), 1},  {range(3, 10, 5, 20), D(2021, 3, 9), 0},
      {range(3, 10, 5, 20), D(2021, 5, 20), 1},  {range(3, 10, 5, 20), D(2021, 5, 21), 0},
      {range(3, 10, 5, 20), D(2021, 4, 1), 1},
  };
  for (const auto& row : rows) {
    Frame->CheckParamCount(1);
    Frame->SetObj(AsPointer(row.Date));
    // The parameter is an object type, so it is set as a pointer and the call is made without
    // Read, which passes integers.
    Frame->SetPtrParam(0, AsPointer(row.Range));
    Module->GetResult(Frame.Get(), 12 << 16 | 2416, tDate, 1);
    EXPECT_EQ(row.Within, Frame->GetIntResult()) << qrv::IntDateToText(row.Date);
  }
}

// A changed part may not produce an impossible date: month and day are pulled into range, so 31
// January with month 2 becomes 28 February, month 13 becomes December and day 0 becomes 1. The
// year is not pulled in; outside 1 to 9999 it raises an error.
TEST_F(ABLLibObjectTest, AssigningPartsOfADateKeepsItADate) {
  struct {
    Integer Member;
    Integer Date;
    NativeInt Assigned;
    Integer Expected;
  } const rows[] = {
      {2402, D(2021, 1, 31), 2, D(2021, 2, 28)},  {2401, D(2020, 2, 29), 2021, D(2021, 2, 28)},
      {2402, D(2021, 1, 31), 13, D(2021, 12, 31)}, {2402, D(2021, 5, 31), -4, D(2021, 1, 31)},
      {2403, D(2021, 2, 10), 31, D(2021, 2, 28)},  {2403, D(2021, 2, 10), 0, D(2021, 2, 1)},
      {2401, D(2021, 5, 5), 9999, D(9999, 5, 5)},  {2405, D(2021, 5, 5), 7, D(2021, 5, 5)},  // read-only: kept
  };
  for (const auto& row : rows) EXPECT_EQ(row.Expected, AssignInt(tDate, row.Member, row.Date, row.Assigned)) << row.Member;
  // The text replaces the whole date, so the old value can be 0.
  EXPECT_EQ(D(2021, 3, 5), AssignText(tDate, 2404, 0, "05.03.2021"));
  for (NativeInt year : {NativeInt{0}, NativeInt{10000}, NativeInt{-1}, NativeInt{INT_MAX}, NativeInt{INT_MIN}})
    EXPECT_THROW(AssignInt(tDate, 2401, D(2021, 1, 1), year), std::exception) << year;
  EXPECT_THROW(Int(tDate, 2401, INT_MAX), std::exception) << "a day number outside the calendar";
}

// The parameter chooses the case of the day only: 0 is nominative, 1 genitive, while month and
// year stay genitive. Years 999 and 3000 lie just outside what is put into words and appear as
// digits. Round years such as 2000, 2100 and 1900 have forms of their own and need their own rows.
TEST_F(ABLLibObjectTest, DatesInWords) {
  struct {
    Integer Date;
    NativeInt Genitive;
    const char* Words;
  } const rows[] = {
      {D(2021, 3, 5), 0, "пятое марта две тысячи двадцать первого года"},
      {D(2021, 3, 5), 1, "пятого марта две тысячи двадцать первого года"},
      {D(2000, 1, 1), 1, "первого января двухтысячного года"},
      {D(1000, 6, 3), 0, "третье июня тысячного года"},
      {D(2100, 5, 31), 0, "тридцать первое мая две тысячи сотого года"},
      {D(1900, 8, 20), 0, "двадцатое августа тысяча девятисотого года"},
      {D(1999, 12, 23), 1, "двадцать третьего декабря тысяча девятьсот девяносто девятого года"},
      {D(2011, 11, 11), 0, "одиннадцатое ноября две тысячи одиннадцатого года"},
      {D(2040, 2, 10), 0, "десятое февраля две тысячи сорокового года"},
      {D(2305, 4, 30), 0, "тридцатое апреля две тысячи триста пятого года"},
      {D(999, 7, 2), 0, "второе июля 999 года"},
      {D(3000, 9, 1), 0, "первое сентября 3000 года"},
  };
  for (const auto& row : rows) EXPECT_ANSI_EQ(row.Words, Text(tDate, 2421, row.Date, {row.Genitive}));
  EXPECT_ANSI_EQ("пятое марта две тысячи двадцать первого года", Text(tDate, 2421, D(2021, 3, 5)))
      << "without the case: nominative";
}

TEST_F(ABLLibObjectTest, SetsOfMonths) {
  // Sets without a year take it from the session's working date; 2019 differs from the years used
  // in the values, so its source can be recognised.
  Session->SetUsedDate(D(2019, 5, 5));
  // Bit 0 is January and bit 11 December; the year starts at bit 15. 7 is the first quarter, and
  // 448 = 64 + 128 + 256 is July to September.
  const Integer quarter1 = 7, withYear = 448 | 2023 << 15;
  EXPECT_EQ(1, Int(tMonthRange, 2631, quarter1, {2}));
  EXPECT_EQ(0, Int(tMonthRange, 2631, quarter1, {4}));
  // April is bit 3, so 7 | 8 = 15. Removing February below takes bit 1 away: 7 - 2 = 5.
  EXPECT_EQ(15, Obj(tMonthRange, 2632, quarter1, {4}));
  EXPECT_EQ(5, Obj(tMonthRange, 2633, quarter1, {2}));
  EXPECT_EQ(2019, Int(tMonthRange, 2636, quarter1)) << "no year: the working date's";
  EXPECT_EQ(2023, Int(tMonthRange, 2636, withYear));
  EXPECT_EQ(MonthOf(7, 2023), Obj(tMonthRange, 2637, withYear));
  EXPECT_EQ(MonthOf(9, 2023), Obj(tMonthRange, 2638, withYear));
  // With a year but no month bit there is no first month, and the answer is 0 and not a month
  // value holding only the year.
  EXPECT_EQ(0, Obj(tMonthRange, 2637, 2023 << 15)) << "no month";
  EXPECT_ANSI_EQ("3-й квартал (2023)", Text(tMonthRange, 2634, withYear));
  // Month numbers outside 1..12 address nothing.
  for (NativeInt month : {NativeInt{0}, NativeInt{13}, NativeInt{-1}, NativeInt{32}, NativeInt{INT_MAX}, NativeInt{INT_MIN}}) {
    // The set is -1, with every bit on, so a month number that was shifted without a check would
    // hit a set bit and read 1.
    EXPECT_EQ(0, Int(tMonthRange, 2631, -1, {month})) << month;
    EXPECT_EQ(quarter1, Obj(tMonthRange, 2632, quarter1, {month})) << month;
    EXPECT_EQ(-1, Obj(tMonthRange, 2633, -1, {month})) << month;
    EXPECT_EQ(quarter1, AssignInt(tMonthRange, 2635, quarter1, 1, {month})) << month;
  }
  // A non-zero value, here 5, sets the flag; the bit for December is 1 << 11 = 2048.
  EXPECT_EQ(quarter1 | 2048, AssignInt(tMonthRange, 2635, quarter1, 5, {12}));
  EXPECT_EQ(3, AssignInt(tMonthRange, 2635, quarter1, 0, {3}));
  // The old year must be removed before the new one is put in; merely joining the bits of 1999 and
  // 2021 would give a third year.
  EXPECT_EQ(quarter1 | 2021 << 15, AssignInt(tMonthRange, 2636, quarter1 | 1999 << 15, 2021));
  // The year keeps 16 bits, 15 to 30. -1 is therefore stored as 65535, and the set stays a
  // non-negative number.
  EXPECT_EQ(quarter1 | 65535 << 15, AssignInt(tMonthRange, 2636, quarter1, -1)) << "bit 31 stays clear";
}

// A month value has the year in its high word; with 0 there the working date's year is used, and
// stepping writes that year into the result. The value 5 therefore steps back to April 2019, not
// to a bare 4.
TEST_F(ABLLibObjectTest, MonthsAndTheirWeeks) {
  Session->SetUsedDate(D(2019, 5, 5));
  const Integer dec2020 = MonthOf(12, 2020);
  EXPECT_EQ(MonthOf(1, 2021), Obj(tMonth, 2657, dec2020));
  EXPECT_EQ(dec2020, Obj(tMonth, 2658, MonthOf(1, 2021)));
  EXPECT_EQ(MonthOf(4, 2019), Obj(tMonth, 2658, 5)) << "no year: the working date's, made explicit";
  EXPECT_EQ(2019, Int(tMonth, 2652, 5));
  EXPECT_EQ(D(2019, 5, 1), Obj(tMonth, 2653, 5));
  EXPECT_EQ(D(2020, 2, 29), Obj(tMonth, 2654, MonthOf(2, 2020)));
  // Without a month there is no first or last day, and the answer is the empty date.
  EXPECT_EQ(0, Obj(tMonth, 2653, 0));
  EXPECT_EQ(0, Obj(tMonth, 2654, 0));
  EXPECT_EQ(29, Int(tMonth, 2655, MonthOf(2, 2020)));
  // Reading and writing differ: a month number of 40 reads as 12, but assigning 40 stores 40.
  EXPECT_EQ(12, Int(tMonth, 2656, 40)) << "read clamped";
  // The quarter is not read from a clamped month: 13 gives 0, not 4.
  EXPECT_EQ(0, Int(tMonth, 2659, 13));
  EXPECT_EQ(4, Int(tMonth, 2659, 11));
  EXPECT_EQ(D(2020, 1, 1), Obj(tMonth, 2660, dec2020));
  EXPECT_EQ(D(2020, 12, 31), Obj(tMonth, 2661, dec2020));
  EXPECT_ANSI_EQ(qrv::GetMonthName(3, true), Text(tMonth, 2651, 3, {1}));
  EXPECT_ANSI_EQ("", Text(tMonth, 2651, 13, {0})) << "no month, no name";
  EXPECT_EQ(MonthOf(3, 2020), AssignInt(tMonth, 2656, dec2020, 3));
  EXPECT_EQ(MonthOf(40, 2020), AssignInt(tMonth, 2656, dec2020, 40)) << "assigned as it is";
  EXPECT_EQ(MonthOf(12, 2024), AssignInt(tMonth, 2652, dec2020, 2024));
  // The step leads to the year 10000, past the calendar, and must raise an error instead of giving
  // a value no date can be made from.
  EXPECT_THROW(Obj(tMonth, 2657, MonthOf(12, 9999)), std::exception);

  // February 2021 starts on a Monday and has 28 days; August 2021 starts on a Sunday.
  const Integer feb = MonthOf(2, 2021), aug = MonthOf(8, 2021);
  EXPECT_EQ(4, Int(tMonth, 2662, feb));
  // 1 August 2021 is a week by itself, as a Sunday; four full weeks reach the 29th, and the 30th
  // and 31st make the sixth.
  EXPECT_EQ(6, Int(tMonth, 2662, aug));
  EXPECT_EQ(5, Int(tMonth, 2662, MonthOf(3, 2021)));
  // A week is cut to its month: week 1 starts on the 1st whatever the weekday, and the last ends
  // with the month. Numbers past the last week give the last day for both ends, and numbers below
  // 1 give 1 August, also at the limits of the integer.
  struct {
    Integer Month;
    NativeInt Week;
    Integer Start, End;
  } const weeks[] = {
      {feb, 1, D(2021, 2, 1), D(2021, 2, 7)},    {feb, 4, D(2021, 2, 22), D(2021, 2, 28)},
      {aug, 1, D(2021, 8, 1), D(2021, 8, 1)},    {aug, 2, D(2021, 8, 2), D(2021, 8, 8)},
      {aug, 6, D(2021, 8, 30), D(2021, 8, 31)},  {aug, 7, D(2021, 8, 31), D(2021, 8, 31)},
      {aug, 0, D(2021, 8, 1), D(2021, 8, 1)},    {aug, INT_MAX, D(2021, 8, 31), D(2021, 8, 31)},
      {aug, INT_MIN, D(2021, 8, 1), D(2021, 8, 1)},
  };
  for (const auto& row : weeks) {
    EXPECT_EQ(row.Start, Obj(tMonth, 2663, row.Month, {row.Week})) << row.Week;
    EXPECT_EQ(row.End, Obj(tMonth, 2664, row.Month, {row.Week})) << row.Week;
  }
}

// A day of the year is month << 8 | day, and a range holds two of them: the start in the low word,
// the end in the high one. Assigning one part must leave the others as they were.
TEST_F(ABLLibObjectTest, DaysOfTheYearAndTheirRanges) {
  EXPECT_EQ(5, Int(tDateOfYear, 2593, 3 << 8 | 5));
  EXPECT_EQ(3, Int(tDateOfYear, 2592, 3 << 8 | 5));
  EXPECT_ANSI_EQ("05.03", Text(tDateOfYear, 2594, 3 << 8 | 5));
  EXPECT_EQ(3 << 8 | 9, AssignInt(tDateOfYear, 2593, 3 << 8 | 5, 9));
  EXPECT_EQ(11 << 8 | 5, AssignInt(tDateOfYear, 2592, 3 << 8 | 5, 11));
  EXPECT_EQ(4 << 8 | 1, AssignText(tDateOfYear, 2594, 0, "01.04"));
  const Integer range = (12 << 8 | 1) | (1 << 8 | 31) << 16;
  EXPECT_EQ(12 << 8 | 1, Obj(tRangeOfYear, 2593, range));
  EXPECT_EQ(1 << 8 | 31, Obj(tRangeOfYear, 2594, range));
  EXPECT_ANSI_EQ("01.12-31.01", Text(tRangeOfYear, 2595, range));
  EXPECT_EQ((11 << 8 | 1) | (1 << 8 | 31) << 16, AssignObj(tRangeOfYear, 2593, range, 11 << 8 | 1));
  // The text replaces both ends, so a range can be built from 0.
  EXPECT_EQ(range, AssignText(tRangeOfYear, 2595, 0, "01.12-31.01"));
}

// One value has two meanings by its sign. From 0 up it is a set, with bit 0 for day 1 and bit 30
// for day 31; below 0 it is a number of days in hundredths, so -250 means 2.5 days.
TEST_F(ABLLibObjectTest, DaysOfAMonthAndTheirPeriods) {
  const Integer days = 0b10111;  // days 1-3 and 5
  EXPECT_EQ(1, Int(tDays, 2701, days, {5}));
  EXPECT_EQ(0, Int(tDays, 2701, days, {4}));
  EXPECT_EQ(0, Int(tDays, 2701, -250, {1})) << "a day count holds no days";
  EXPECT_DOUBLE_EQ(4, Flt(tDays, 2702, days));
  EXPECT_DOUBLE_EQ(2.5, Flt(tDays, 2702, -250));
  // Both ends count: from 2 to 5 the set holds days 2, 3 and 5. Ends in the wrong order give 0 and
  // are not swapped.
  EXPECT_EQ(3, Int(tDays, 2703, days, {2, 5}));
  EXPECT_EQ(0, Int(tDays, 2703, days, {5, 2}));
  EXPECT_EQ(0b10110, Obj(tDays, 2706, days, {2, 5}));
  EXPECT_EQ(days, Obj(tDays, 2705, days, {2021, 3}));
  EXPECT_EQ(days | 1 << 30, AssignInt(tDays, 2701, days, 1, {31}));
  EXPECT_EQ(0b10101, AssignInt(tDays, 2701, days, 0, {2}));
  // 100 is 0b1100100, whose bit 0 is clear; setting day 1 makes it 101.
  EXPECT_EQ(101, AssignInt(tDays, 2701, -100, -1, {1})) << "a count's absolute value read as days";
  // A count replaces the set completely: 1.75 days is stored as -175.
  EXPECT_EQ(-175, AssignFlt(tDays, 2702, days, 1.75));

  // Reads the list of periods as pairs of first and last dates. The module must register the list
  // with the frame before it returns; the frame then frees it, so nothing is deleted here.
  const auto periods = [&](Integer value, NativeInt year, NativeInt month) {
    Read(tDays, 2707, value, {year, month});
    auto* list = static_cast<qrv::TItems*>(Frame->GetPtrResult());
    EXPECT_EQ(list, Frame->Lists.empty() ? nullptr : Frame->Lists.back()) << "the script owns the list";
    std::vector<std::pair<Integer, Integer>> result;
    for (Integer i = 0; list && i < list->Count(); ++i) {
      // Each entry is a packed range stored in the list's reference, not a pointer to an object.
      const qrv::TDateRange range{static_cast<Integer>(list->GetRef(i))};
      result.emplace_back(range.FirstDate(), range.LastDate());
    }
    return result;
  };
  using TRuns = std::vector<std::pair<Integer, Integer>>;
  // Neighbouring days join into one run: 1, 2 and 3 March make one period, and the 5th stands
  // alone because the 4th is missing.
  EXPECT_EQ((TRuns{{D(2021, 3, 1), D(2021, 3, 3)}, {D(2021, 3, 5), D(2021, 3, 5)}}), periods(days, 2021, 3));
  // Bits 28 to 30 are days 29 to 31. February 2021 has none of them, and the run is pulled back to
  // the 28th instead of being dropped.
  EXPECT_EQ((TRuns{{D(2021, 2, 28), D(2021, 2, 28)}}), periods(0x70000000, 2021, 2)) << "days past the month's end";
  EXPECT_EQ((TRuns{{D(2000, 12, 1), D(2000, 12, 1)}}), periods(1, 0, 15)) << "no year: 2000; month pulled into range";
  EXPECT_EQ(TRuns{}, periods(-250, 2021, 3)) << "a day count gives an empty list";
  EXPECT_EQ(TRuns{}, periods(0, 2021, 3));
  EXPECT_THROW(periods(days, 1900, 3), std::exception) << "a range cannot hold dates before 1950";
}

// A period moves with its first date and changes length with its last. 5 to 14 March is ten days,
// so a first date of 1 April gives 1 to 10 April.
TEST_F(ABLLibObjectTest, CalendarPeriods) {
  qrv::TDateRange range;
  range.SetFirstDate(D(2021, 3, 5));
  range.SetLastDate(D(2021, 3, 14));
  EXPECT_EQ(D(2021, 3, 5), Obj(tDateRange, 2706, range.Range));
  EXPECT_EQ(D(2021, 3, 14), Obj(tDateRange, 2707, range.Range));
  EXPECT_ANSI_EQ(range.Text(), Text(tDateRange, 2708, range.Range));
  const qrv::TDateRange moved{AssignObj(tDateRange, 2706, range.Range, D(2021, 4, 1))};
  EXPECT_EQ(D(2021, 4, 1), moved.FirstDate());
  EXPECT_EQ(D(2021, 4, 10), moved.LastDate()) << "the length is kept";
  const qrv::TDateRange longer{AssignObj(tDateRange, 2707, range.Range, D(2021, 3, 31))};
  EXPECT_EQ(D(2021, 3, 31), longer.LastDate());
  // Clearing the last date, or giving one far too early, leaves a period without a last date; one
  // too far ahead raises an error.
  EXPECT_EQ(0, qrv::TDateRange{AssignObj(tDateRange, 2707, range.Range, 0)}.LastDate());
  EXPECT_THROW(AssignObj(tDateRange, 2707, range.Range, INT_MAX), std::exception) << "longer than a range holds";
  EXPECT_EQ(0, qrv::TDateRange{AssignObj(tDateRange, 2707, range.Range, INT_MIN)}.LastDate()) << "before the first date";
}

// Every member of a period under the default layout and under one with
// another base year and ten bits for the number.
TEST_F(ABLLibObjectTest, CalculationPeriodsUnderTwoLayouts) {
  for (const bool custom : {false, true}) {
    SCOPED_TRACE(custom ? "custom layout" : "default layout");
    if (custom) {
      // Base year 2000 and 4, 5, 10 and 6 bits leave 7 for the year and make the displacement 32
      // instead of 64. The layout must be set before Period packs the first value of this pass.
      ASSERT_TRUE(Module->SetCalcRange(2000, 4, 5, 10, 6));
    }
    const qrv::TCalcRangeConfig& c = Layout();
    const Integer disp = c.SourceDisp;
    // A period with all five parts. The stored source is the displacement plus the offset, 65 by
    // default and 33 in the custom layout, and scripts see only the offset, 1.
    const Integer p = Period(2021, 3, 15, 5, disp + 1);
    // Payment falls in the month of the period moved by the offset: March and 1 give April, still
    // in 2021.
    struct {
      Integer Member;
      Integer Expected;
    } const ints[] = {
        {2151, 2021}, {2152, 3}, {2169, 15}, {2153, 5}, {2162, 1}, {2167, 2021}, {2168, 4}, {2177, 1},
    };
    for (const auto& row : ints) EXPECT_EQ(row.Expected, Int(tPeriod, row.Member, p)) << row.Member;
    // The whole year, month, day and number keep the parts down to that level and clear the rest.
    // 2175 gives the month with its year, 2178 the bare number 3. First and last date agree
    // because the period names a day.
    struct {
      Integer Member;
      Integer Expected;
    } const objs[] = {
        {2170, D(2021, 3, 15)},          {2155, Period(2021, 0)},          {2154, Period(2021, 3)},
        {2171, Period(2021, 3, 15)},     {2164, Period(2021, 3, 15, 5)},   {2156, Period(2021, 1)},
        {2157, Period(2021, 12)},        {2160, D(2021, 3, 15)},           {2161, D(2021, 3, 15)},
        {2173, Period(2021, 3)},         {2175, MonthOf(3, 2021)},         {2176, Period(2021, 4)},
        {2178, 3},
    };
    for (const auto& row : objs) EXPECT_EQ(row.Expected, Obj(tPeriod, row.Member, p)) << row.Member;
    // Everything below the month all ones, by the layout in force.
    const qrv::TCalcRange last{Obj(tPeriod, 2174, p)};
    EXPECT_EQ(2021, last.Year(c));
    EXPECT_EQ(3, last.Month(c));
    EXPECT_EQ(qrv::CalcRangeMaxValue(c, qrv::crDay), last.Day(c));
    EXPECT_EQ(qrv::CalcRangeMaxValue(c, qrv::crNumber), last.Number(c));
    EXPECT_EQ(qrv::CalcRangeMaxValue(c, qrv::crSource), last.Source(c));
    EXPECT_ANSI_EQ(qrv::TCalcRange{p}.Text(c, false), Text(tPeriod, 2163, p));
    EXPECT_ANSI_EQ(qrv::TCalcRange{p}.FullText(c), Text(tPeriod, 2172, p));

    // Stepping by months.
    EXPECT_EQ(Period(2021, 4), Obj(tPeriod, 2158, p)) << "one month without the parameter";
    // The parameter counts the repeats after the first step, so 2 makes three steps and March
    // becomes June. In the same way 13 goes back fourteen months, from January 2021 to November
    // 2019.
    EXPECT_EQ(Period(2021, 6), Obj(tPeriod, 2158, p, {2}));
    EXPECT_EQ(Period(2021, 1), Obj(tPeriod, 2158, Period(2020, 12)));
    EXPECT_EQ(Period(2020, 12), Obj(tPeriod, 2159, Period(2021, 1)));
    EXPECT_EQ(Period(2019, 11), Obj(tPeriod, 2159, Period(2021, 1), {13}));
    EXPECT_EQ(p, Obj(tPeriod, 2158, p, {-1})) << "a negative count leaves the period";

    // Bounds of a year-only period and of a whole period.
    const Integer year = Period(2021, 0);
    EXPECT_EQ(year, Int(tPeriod, 2165, year));
    // The upper bound fills every bit below the year, so all periods of 2021, down to the last
    // source value, lie between the two bounds as plain integers.
    EXPECT_EQ(year | ((1 << c.Map[qrv::crYear].Offset) - 1), Int(tPeriod, 2166, year));
    EXPECT_EQ(D(2021, 1, 1), Obj(tPeriod, 2160, year));
    EXPECT_EQ(D(2021, 12, 31), Obj(tPeriod, 2161, year));
    // A period with all its parts stands for itself alone, so both bounds are equal.
    EXPECT_EQ(p, Int(tPeriod, 2165, p));
    EXPECT_EQ(p, Int(tPeriod, 2166, p));
    // An empty period sets no limit: the bounds are 0 and the greatest integer.
    EXPECT_EQ(0, Int(tPeriod, 2165, 0));
    EXPECT_EQ(INT_MAX, Int(tPeriod, 2166, 0));

    // The source as the script sees it.
    const Integer plain = Period(2021, 3, 0, 2);
    EXPECT_EQ(0, Int(tPeriod, 2162, plain));
    EXPECT_EQ(0, Int(tPeriod, 2177, plain));
    // An offset of 0 and no offset at all are different things: the first stores the displacement,
    // 64 or 32, the second stores 0. Without this, 2177 could not tell them apart.
    const Integer withZero = AssignInt(tPeriod, 2162, plain, 0);
    EXPECT_EQ(disp, qrv::TCalcRange{withZero}.Source(c)) << "offset 0 stores the displacement itself";
    EXPECT_EQ(1, Int(tPeriod, 2177, withZero));
    // An offset counts only in a period that has a number, even when the source field is filled.
    EXPECT_EQ(0, Int(tPeriod, 2177, Period(2021, 3, 0, 0, disp))) << "no number";
    // The offset is added to the displacement before storing; here the sum is -5, which the field
    // cannot hold, so 0 is stored.
    EXPECT_EQ(0, qrv::TCalcRange{AssignInt(tPeriod, 2162, plain, -disp - 5)}.Source(c)) << "a negative sum stores 0";
    // Assigning a period stores only its distance in months: from March to May is an offset of 2.
    // The 7th is lost, and reading it back gives the whole month.
    const Integer bySource = AssignObj(tPeriod, 2176, plain, Period(2021, 5, 7));
    EXPECT_EQ(5, Int(tPeriod, 2168, bySource));
    EXPECT_EQ(Period(2021, 5), Obj(tPeriod, 2176, bySource));

    // Assignments.
    EXPECT_EQ(Period(2022, 3, 15, 5, disp + 1), AssignInt(tPeriod, 2151, p, 2022));
    EXPECT_EQ(0, AssignInt(tPeriod, 2151, p, 0)) << "no year clears the period";
    EXPECT_EQ(Period(2021, 7, 15, 5, disp + 1), AssignInt(tPeriod, 2152, p, 7));
    EXPECT_EQ(Period(2021, 3, 2, 5, disp + 1), AssignInt(tPeriod, 2169, p, 2));
    EXPECT_EQ(Period(2021, 3, 15, 9, disp + 1), AssignInt(tPeriod, 2153, p, 9));
    EXPECT_EQ(Period(2021, 4, 30), AssignObj(tPeriod, 2170, p, D(2021, 4, 30))) << "number and source cleared";
    EXPECT_EQ(p, AssignInt(tPeriod, 2163, p, 5)) << "read-only: kept";
  }
  // The loop ends with the custom layout in force, and this line depends on it: ten bits hold up
  // to 1023, the default eight only 255.
  EXPECT_EQ(1000, Int(tPeriod, 2153, qrv::CreateRange(Layout(), 2021, 3, 0, 1000, 0).Range)) << "ten bits for the number";
}

// Long runs of steps give what stepping a month at a time gives, also
// without a year, before the base year and at the last year a layout keeps.
TEST_F(ABLLibObjectTest, LongStepsAgreeWithSingleSteps) {
  for (const bool custom : {false, true}) {
    if (custom) {
      ASSERT_TRUE(Module->SetCalcRange(2000, 4, 5, 10, 6));
    }
    const qrv::TCalcRangeConfig& c = Layout();
    // Half of the field's maximum leaves the top bit of the year clear: 255 / 2 gives 1950 + 127 =
    // 2077, and 127 / 2 gives 2000 + 63 = 2063.
    const Integer lastYear = c.BaseYear + qrv::CalcRangeMaxValue(c, qrv::crYear) / 2;
    // The values 3 and 0 are raw numbers without a year. The others start just after the base
    // year, near the last year, and a few years before it, so that stepping crosses these edges in
    // both directions.
    const Integer starts[] = {Period(2021, 3, 15, 5), Period(2021, 0), 3, 0, Period(c.BaseYear + 1, 1),
                              Period(lastYear, 11), Period(lastYear - 3, 5)};
    for (const Integer start : starts)
      for (Integer count = 0; count < 400; count += 7)
        for (const bool forward : {true, false}) {
          // The reference result is found by single steps. The loop runs count + 1 times because a
          // parameter of 0 already means one step.
          qrv::TCalcRange expected{start};
          for (Integer i = 0; i <= count; ++i) expected = forward ? expected.NextRange(c) : expected.PriorRange(c);
          EXPECT_EQ(expected.Range, Obj(tPeriod, forward ? 2158 : 2159, start, {count}))
              << start << (forward ? " +" : " -") << count + 1;
        }
    for (const Integer start : starts) {
      // Single steps would take far too long here, so the count must be worked out in another way.
      // Only the forward result is checked; the backward call just has to return.
      EXPECT_NE(0, Obj(tPeriod, 2158, start, {INT_MAX})) << "a long run ends";
      Obj(tPeriod, 2159, start, {INT_MAX});
    }
  }
}

// A range of days is first << 8 | last, so 5 to 10 is 1290. It has no month of its own: dates come
// from the period passed as the parameter.
TEST_F(ABLLibObjectTest, DayRangesThroughAPeriod) {
  const Integer days = 5 << 8 | 10, march = Period(2021, 3);
  const auto at = [&](Integer member, Integer value, Integer period) {
    Frame->CheckParamCount(1);
    Frame->SetObj(AsPointer(value));
    Frame->SetPtrParam(0, AsPointer(period));
    Module->GetResult(Frame.Get(), 12 << 16 | member, tDayRange, 1);
    return AsKey(Frame->GetPtrResult());
  };
  EXPECT_EQ(5, Int(tDayRange, 2411, days));
  EXPECT_EQ(10, Int(tDayRange, 2412, days));
  EXPECT_ANSI_EQ("5 - 10", Text(tDayRange, 2413, days));
  EXPECT_ANSI_EQ("", Text(tDayRange, 2413, 0));
  EXPECT_EQ(D(2021, 3, 5), at(2414, days, march));
  EXPECT_EQ(D(2021, 3, 10), at(2415, days, march));
  EXPECT_EQ(5, at(2414, days, 0)) << "without a period the day itself";
  // Written out with try and catch because the message is checked as well as the type of the
  // error.
  try {
    at(2414, days, Period(2021, 0));
    ADD_FAILURE() << "a period without a month has no dates";
  } catch (const plat::Exception& e) {
    EXPECT_NE(AnsiString::npos, AnsiString(e.what()).find("не имеет даты начала месяца")) << e.what();
  }
  // Assigns a date to one end of the range. The module turns it into a day by its distance from
  // the first of the period's month, so 31 March gives 31. With no period the number is taken as
  // the day itself.
  const auto assign = [&](Integer member, Integer value, Integer date, Integer period) {
    Frame->CheckParamCount(1);
    Frame->SetPtrParam(0, AsPointer(period));
    Frame->SetPtrResult(AsPointer(date));
    Frame->SetObj(AsPointer(value));
    Module->SetResult(Frame.Get(), 12 << 16 | member, tDayRange, 1);
    return Frame->Stored;
  };
  EXPECT_EQ(1 << 8 | 10, assign(2414, days, D(2021, 3, 1), march));
  EXPECT_EQ(5 << 8 | 31, assign(2415, days, D(2021, 3, 31), march));
  EXPECT_EQ(5 << 8 | 7, assign(2415, days, 7, 0));
  // The expected value is worked out in 64 bits, as INT_MIN minus a date would overflow a 32-bit
  // integer in the test itself.
  EXPECT_EQ(5 << 8 | static_cast<plat::Byte>(plat::Int64{INT_MIN} - D(2021, 3, 1) + 1), assign(2415, days, INT_MIN, march))
      << "the low byte of the difference";
  EXPECT_EQ(12 << 8 | 20, AssignText(tDayRange, 2413, days, "12-20"));
  EXPECT_EQ(days, AssignText(tDayRange, 2413, days, "12 20")) << "no dash changes nothing";
  EXPECT_EQ(7 << 8 | 10, AssignInt(tDayRange, 2411, days, 7));
  // 259 is 256 + 3, and only the 3 may be stored; the carry must not reach the first day in the
  // next byte.
  EXPECT_EQ(5 << 8 | 3, AssignInt(tDayRange, 2412, days, 259)) << "the low byte";
}

// The low part counts minutes and the top byte gives the length of an hour, with 0 standing for
// 60. 150 is therefore 2 hours and 30 minutes: 2 in whole hours, 2.5 with the exact flag.
TEST_F(ABLLibObjectTest, AcademicTime) {
  const Integer t = 150;  // 60-minute hours
  EXPECT_DOUBLE_EQ(2, Flt(tAcad, 2126, t));
  EXPECT_DOUBLE_EQ(2.5, Flt(tAcad, 2126, t, {1}));
  EXPECT_EQ(30, Int(tAcad, 2127, t));
  EXPECT_ANSI_EQ("2-30", Text(tAcad, 2128, t));
  EXPECT_EQ(60, Int(tAcad, 2129, t));
  EXPECT_EQ(150, Int(tAcad, 2130, t));
  // Hours and minutes are replaced apart from each other: 10 minutes make 2 * 60 + 10 = 130, and 3
  // hours make 3 * 60 + 30 = 210.
  EXPECT_EQ(130, AssignInt(tAcad, 2127, t, 10));
  EXPECT_EQ(210, AssignFlt(tAcad, 2126, t, 3));
  // The comma chooses hours of 100 parts: 1 * 100 + 30 = 130, with 100 in the top byte. The byte
  // also makes the value print with a comma again, where 60-minute hours print with a dash.
  const Integer decimal = AssignText(tAcad, 2128, t, "1,30");
  EXPECT_EQ(100 << 24 | 130, decimal);
  EXPECT_ANSI_EQ("1,30", Text(tAcad, 2128, decimal));
  EXPECT_EQ(100 << 24 | 150, AssignFlt(tAcad, 2126, decimal, 1.5, {1}));
  EXPECT_EQ(150, AssignFlt(tAcad, 2126, t, 1.5, {1}));
  // A new hour length leaves the minutes alone, so the same 150 now reads as hours of 45.
  EXPECT_EQ(45 << 24 | 150, AssignInt(tAcad, 2129, t, 45));
  EXPECT_EQ(150, AssignInt(tAcad, 2129, 45 << 24 | 150, 60)) << "60 is kept as the default";
  EXPECT_EQ(77, AssignInt(tAcad, 2130, t, 77));
  EXPECT_EQ(0, AssignText(tAcad, 2128, t, ""));
  // These values do not fit the minutes. The result is not checked, only that a too large number
  // or text raises no error.
  EXPECT_NO_THROW(AssignFlt(tAcad, 2126, t, 1e300));
  EXPECT_NO_THROW(AssignInt(tAcad, 2127, t, INT_MAX));
  EXPECT_NO_THROW(AssignText(tAcad, 2128, t, "2147483647-2147483647"));
}

// A duration is a number of milliseconds: 3600000 + 2 * 60000 + 3 * 1000 + 4 = 3723004. Assigning
// a part exchanges that part only, so 5 minutes instead of 2 add 180000.
TEST_F(ABLLibObjectTest, Durations) {
  const Integer d = 3723004;  // 01:02:03.004
  EXPECT_ANSI_EQ("01:02:03:004", Text(tDuration, 2131, d));
  EXPECT_EQ(1, Int(tDuration, 2127, d));
  EXPECT_EQ(2, Int(tDuration, 2128, d));
  EXPECT_EQ(3, Int(tDuration, 2129, d));
  EXPECT_EQ(4, Int(tDuration, 2130, d));
  // As a time the duration is a fraction of a day, hence the division by the 86400 seconds of a
  // day.
  EXPECT_NEAR(3723.004 / 86400, Flt(tDuration, 2132, d), 1e-12);
  EXPECT_EQ(3903004, AssignInt(tDuration, 2128, d, 5));
  EXPECT_EQ(7323004, AssignInt(tDuration, 2127, d, 2));
  EXPECT_EQ(3723999, AssignInt(tDuration, 2130, d, 999));
  EXPECT_EQ(3725004, AssignInt(tDuration, 2129, d, 5));
  // The whole day in 1.5 is dropped and the half day kept, which is 12 hours.
  EXPECT_EQ(12 * 3600000, AssignFlt(tDuration, 2132, d, 1.5)) << "the time of day";
  EXPECT_EQ(3723004, AssignText(tDuration, 2131, 0, "01:02:03:004"));
  // Parts that are no numbers count as 0, so only the one minute remains.
  EXPECT_EQ(60000, AssignText(tDuration, 2131, 0, "xx:01:yy:zzz"));
  EXPECT_THROW(Flt(tDuration, 2132, 24 * 3600000), std::exception) << "a day or more is no time of day";
  EXPECT_THROW(AssignFlt(tDuration, 2132, d, std::nan("")), std::exception);
}

// The value is 32 bits without a sign, and 5 has bits 0 and 2 set. Flag numbers and shift
// distances wrap at 32; field positions do not, and a position of 32 or more addresses nothing.
TEST_F(ABLLibObjectTest, AttributeFlagsAndFields) {
  const Integer f = 5;
  EXPECT_EQ(1, Int(tAttribute, 2621, f, {0}));
  EXPECT_EQ(0, Int(tAttribute, 2621, f, {1}));
  EXPECT_EQ(1, Int(tAttribute, 2621, f, {34})) << "bit numbers modulo 32";
  EXPECT_EQ(7, Obj(tAttribute, 2622, f, {1, 1}));
  EXPECT_EQ(4, Obj(tAttribute, 2622, f, {0, 0}));
  // A width of 0 means everything from the position up: 5 >> 1 = 2.
  EXPECT_EQ(2, Int(tAttribute, 2625, f, {1, 0}));
  EXPECT_EQ(15, Int(tAttribute, 2626, f, {4}));
  EXPECT_EQ(20, Obj(tAttribute, 2623, f, {2}));
  // A shift by 33 counts as a shift by 1, giving 10 and not 0.
  EXPECT_EQ(10, Obj(tAttribute, 2623, f, {33}));
  EXPECT_EQ(1, Obj(tAttribute, 2624, f, {2}));
  // Shifting with the sign would fill the value with ones and give -1.
  EXPECT_EQ(1, Obj(tAttribute, 2624, INT_MIN, {31})) << "unsigned";
  // Fields are read from -1, with every bit set, so the answer shows how many bits were taken. At
  // position 30 a width of 5 is cut to the two bits left, which gives 3. The full value must come
  // back as 0xFFFFFFFF and not as -1.
  struct {
    NativeInt Position, Width, Field;
  } const fields[] = {
      {0, 0, 0xFFFFFFFF}, {31, 0, 1}, {30, 5, 3}, {32, 1, 0}, {33, 0, 0}, {-1, 2, 3}, {INT_MAX, 4, 0}, {4, INT_MAX, 0x0FFFFFFF},
  };
  for (const auto& row : fields) EXPECT_EQ(row.Field, Int(tAttribute, 2625, -1, {row.Position, row.Width})) << row.Position;
  // The greatest number of so many bits. 32 and more give all ones, 0 and less give 0; a plain 1
  // << 32 would not be defined.
  struct {
    NativeInt Bits, Maximum;
  } const maxima[] = {{0, 0}, {1, 1}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {33, 0xFFFFFFFF}, {-1, 0}};
  for (const auto& row : maxima) EXPECT_EQ(row.Maximum, Int(tAttribute, 2626, 0, {row.Bits})) << row.Bits;
  EXPECT_EQ(13, AssignInt(tAttribute, 2621, f, 1, {3}));
  EXPECT_EQ(4, AssignInt(tAttribute, 2621, f, 0, {32}));
  // The field starts at bit 2 and has 3 bits, so 7 fills bits 2 to 4, and bit 0 of the old value
  // stays: 0b11101.
  EXPECT_EQ(0b11101, AssignInt(tAttribute, 2625, f, 7, {2, 3}));
  EXPECT_EQ(f, AssignInt(tAttribute, 2625, f, 7, {32, 3})) << "no field past bit 31";
  EXPECT_EQ(f, AssignInt(tAttribute, 2622, f, 7, {1, 1})) << "read-only: kept";
}

// Two cases differ: an unknown member of a known type leaves the result as it was, while the types
// without readers in the list below give 0.
TEST_F(ABLLibObjectTest, MembersOutsideTheModulesTypes) {
  Frame->SetIntResult(77);
  Read(tDate, 2499, D(2021, 1, 1), {});
  EXPECT_EQ(77, Frame->GetIntResult()) << "an unknown member leaves the result";
  EXPECT_EQ(D(2021, 1, 1), AssignInt(tDate, 2499, D(2021, 1, 1), 5)) << "and the value";
  for (Integer type : {2760, 2652, 31999}) {
    // Set again in each pass, since the call before has put 0 there.
    Frame->SetIntResult(77);
    Read(type, 2761, 3, {});
    EXPECT_EQ(0, Frame->GetIntResult()) << type;
  }
  // The assignment above has already raised the counter, so it is cleared before counting.
  Frame->Checks = 0;
  Frame->SetIntResult(1);
  Module->SetResult(Frame.Get(), 12 << 16 | 2761, 2760, 0);
  EXPECT_EQ(0, Frame->Checks) << "a type without setters is not touched";
  // A frame made without a session. The same flag assignment stores a value in other tests; here
  // it must do nothing.
  TComPtr<TObjFrame> bare(plat::Construct<TObjFrame>(nullptr));
  bare->SetObj(AsPointer(5));
  bare->SetIntResult(1);
  bare->CheckParamCount(1);
  bare->SetIntParam(0, 1);
  Module->SetResult(bare.Get(), 12 << 16 | 2621, tAttribute, 1);
  EXPECT_EQ(0, bare->Checks) << "no session context, no assignment";
}

// ---- handles on services

// The script machine's progress operations as the indicator calls them.
class TProgressMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  void ExecProgram(plat::TVariant&, qrv::IClientSession*, Integer, plat::TVariant&) override {}
  // Logs the call as text, adding " stop" only when the flag is set. The expected "init Расчет 10"
  // thus also says that the indicator asks for no stop button or the like.
  void InitProgress(qrv::IClientSession* session, const AnsiString& title, Integer count, plat::WordBool stop) override {
    Calls.push_back("init " + title + " " + std::to_string(count) + (stop ? " stop" : ""));
    Sessions.push_back(session);
  }
  plat::WordBool StepProgress(qrv::IClientSession* session) override {
    Calls.push_back("step");
    Sessions.push_back(session);
    // Answers true, as for a run that goes on.
    return plat::WordTrue;
  }
  void DoneProgress(qrv::IClientSession* session) override {
    Calls.push_back("done");
    Sessions.push_back(session);
  }
  std::vector<AnsiString> Calls;
  std::vector<qrv::IClientSession*> Sessions;
};

constexpr Integer tIndicator = 2300, tTimer = 2760, tMemoryArea = 24050, tTempObject = 2655, tFolderDialog = 2797;

TEST_F(ABLLibObjectTest, TheIndicatorDrivesTheSessionsProgress) {
  // Without the script machine nothing happens.
  Frame->GetStrParam(1)->Assign("Расчет");
  // The session offers no script machine yet, so these three calls must return without an error.
  Read(tIndicator, 2301, 0, {10, 0, 5});
  Read(tIndicator, 2302, 0, {1, 5});
  Read(tIndicator, 2303, 0, {5});

  TComPtr<TProgressMachine> machine(plat::Construct<TProgressMachine>());
  // The indicator finds the machine through the session's interfaces, so publishing it here is
  // what turns the same calls into logged ones.
  Session->Interfaces[qrv::IABLMachine::IID] = static_cast<qrv::IABLMachine*>(machine.Get());
  // The frame is filled by hand because the second parameter, the title, is a text and Read passes
  // integers only.
  Frame->CheckParamCount(3);
  Frame->SetIntParam(0, 10);
  Frame->GetStrParam(1)->Assign("Расчет");
  Frame->SetIntParam(2, 5);
  Frame->SetObj(AsPointer(0));
  Module->GetResult(Frame.Get(), 12 << 16 | 2301, tIndicator, 3);
  Read(tIndicator, 2302, 0, {1, 5});
  Read(tIndicator, 2303, 0, {5});
  Frame->GetStrResult()->Assign("как было");
  Read(tIndicator, 2304, 0, {});
  EXPECT_ANSI_EQ("как было", Frame->GetStrResult()->AsAnsiString()) << "the title has no behaviour";
  // The machine is a local while the session belongs to the fixture, so the entry is removed
  // before the machine goes away.
  Session->Interfaces.erase(qrv::IABLMachine::IID);
  const std::vector<AnsiString> expected = {"init Расчет 10", "step", "done"};
  EXPECT_EQ(expected, machine->Calls);
  for (qrv::IClientSession* session : machine->Sessions) EXPECT_EQ(Session.Get(), session);

  Frame->SetIntResult(77);
  // The 77 placed before the call tells a cleared result from an untouched one.
  Read(tTimer, 2764, 0, {});
  EXPECT_EQ(0, Frame->GetIntResult()) << "the timer clears every result";
}

// A memory area belongs to the session's context, which knows the blocks it handed out. Freeing
// takes the block off that record and clears the script's variable, so a second call finds nothing
// to free.
TEST_F(ABLLibObjectTest, MemoryAreasAreFreedOnce) {
  Frame->CheckParamCount(1);
  Frame->SetIntParam(0, 64);
  // Type 0 is the global scope: member 185 is a procedure that makes the block, with the size as
  // its parameter.
  Module->GetResult(Frame.Get(), 12 << 16 | 185, 0, 1);
  const plat::Pointer area = Frame->GetPtrResult();
  ASSERT_NE(nullptr, area);
  abllib::TABLLibContext* context = Module->GetContext(Session.Get());
  ASSERT_TRUE(context->HasMemoryArea(area));
  Frame->SetObj(area);
  Frame->CheckParamCount(0);
  Module->GetResult(Frame.Get(), 12 << 16 | 24051, tMemoryArea, 0);
  EXPECT_FALSE(context->HasMemoryArea(area));
  EXPECT_EQ(nullptr, Frame->GetObj()) << "the variable is cleared";
  Frame->Checks = 0;
  Module->GetResult(Frame.Get(), 12 << 16 | 24051, tMemoryArea, 0);
  EXPECT_EQ(0, Frame->Checks) << "a cleared variable does nothing";
  // The address of a local is a valid pointer but not a block of this session, so it must raise an
  // error and not be released.
  int local = 0;
  Frame->SetObj(&local);
  EXPECT_THROW(Module->GetResult(Frame.Get(), 12 << 16 | 24051, tMemoryArea, 0), qrv::EWorkFlowError)
      << "no block of the session";
}

// Assigning a folder name turns the text into the number of a temporary object. The first spelling
// is the one kept, and an empty text gives 0 without removing the object.
TEST_F(ABLLibObjectTest, TemporaryObjectsAndFolderNames) {
  const Integer first = AssignText(tFolderDialog, 2798, 0, "C:/Отчеты");
  EXPECT_GT(first, 0);
  EXPECT_EQ(first, AssignText(tFolderDialog, 2798, 0, "c:/ОТЧЕТЫ")) << "one number for both letter cases";
  EXPECT_NE(first, AssignText(tFolderDialog, 2798, 0, "C:/Архив"));
  EXPECT_EQ(0, AssignText(tFolderDialog, 2798, first, ""));
  EXPECT_ANSI_EQ("C:/Отчеты", Text(tFolderDialog, 2798, first));
  // Both types read the same table of the session, so a number made through the dialog has a name
  // as a temporary object too.
  EXPECT_ANSI_EQ("C:/Отчеты", Text(tTempObject, 2656, first));
  EXPECT_ANSI_EQ("", Text(tTempObject, 2656, 999));
}

// Every member of every type with the boundary values as instance and
// arguments: results or script errors, nothing else.
TEST_F(ABLLibObjectTest, BoundaryValuesGiveResultsOrScriptErrors) {
  // Chosen around the edges of the packed fields: months 12 and 13, bits 31 to 33, and both ends
  // of the integer.
  const NativeInt values[] = {-1, 0, 1, 12, 13, 31, 32, 33, INT_MAX, INT_MIN};
  const NativeInt seconds[] = {0, 13, INT_MIN};
  const char* const texts[] = {"", "1,30", "99999999999", "31.12.9999", "-", "1-2", "5 - 10", "01.12-31.01"};
  Integer errors = 0, calls = 0;
  // Counts an exception derived from std::exception as a proper script error. Anything else passes
  // through and fails the test, and so does a crash.
  const auto guarded = [&](const auto& call) {
    ++calls;
    try {
      call();
    } catch (const std::exception&) {
      ++errors;
    }
  };
  size_t typeCount = 0;
  // Goes through the declaration tables themselves, so a new type or member is covered without a
  // change here.
  const abllib::TTypeDecl* types = abllib::ObjectTypes(typeCount);
  for (const abllib::TTypeDecl& type : std::span(types, typeCount))
    for (const abllib::TMemberDecl& member : std::span(type.Members, type.MemberCount))
      for (const NativeInt value : values)
        for (const NativeInt a : values)
          for (const NativeInt b : seconds) {
            const auto v = static_cast<Integer>(value);
            const Integer t = type.Number, m = member.Number;
            // Each member is read once and assigned in all four result forms, also in those that
            // do not fit its type. With 10 values, 10 first and 3 second arguments that makes 1500
            // calls per member.
            guarded([&] { Read(t, m, v, {a, b}); });
            guarded([&] { AssignInt(t, m, v, a, {a, b}); });
            guarded([&] { AssignFlt(t, m, v, static_cast<double>(a) * 1e6, {a}); });
            guarded([&] { AssignObj(t, m, v, static_cast<Integer>(b), {a}); });
            // The mask gives an index from 0 to 7 for negative numbers as well: -1 & 7 is 7,
            // INT_MIN & 7 is 0.
            guarded([&] { AssignText(t, m, v, texts[static_cast<size_t>(a & 7)], {b}); });
          }
  EXPECT_GT(calls, errors) << "most calls give results";
}

// ---- texts, lists, options and dialogs of the values

struct TRequestFree {
  // Requests are released with plat::Free, so unique_ptr must not use its default delete.
  void operator()(qrv::TXMLRequest* request) const { plat::Free(request); }
};

// Adds the conversions between values and texts. They are called on the module directly, without
// the calling frame, with the type's number choosing the conversion.
class ABLLibValueTextTest : public ABLLibObjectTest {
 protected:
  AnsiString TextOf(Integer type, NativeInt value, Integer flags = 0) {
    return Module->GetObjectName(Session.Get(), type, value, flags, 0);
  }
  NativeInt ValueOf(Integer type, NativeInt current, const char* text) {
    return Module->SetObjectName(Session.Get(), type, current, text, nullptr);
  }
  // Returns the pick list as pairs of text and value. A type without a list gives no pairs, which
  // looks the same here as an empty list.
  std::vector<std::pair<AnsiString, NativeInt>> List(Integer type, NativeInt value) {
    TComPtr<qrv::TAnsiStringsAdapter> list(plat::Construct<qrv::TAnsiStringsAdapter>());
    std::vector<std::pair<AnsiString, NativeInt>> entries;
    if (!Module->GetObjectValues(Session.Get(), type, list.Get(), value, 0)) return entries;
    for (Integer i = 0; i < list->Get_Count(); ++i) entries.emplace_back(list->Get_Item(i), static_cast<NativeInt>(list->Get_ObjRef(i)));
    return entries;
  }
};

// The flags choose the form of the text. A value without a name is shown in a fallback form: "Тип
// (2999)" for a class, "%13" for a month, the bare number for a quarter.
TEST_F(ABLLibValueTextTest, ValuesAsText) {
  const qrv::TCalcRangeConfig& c = Layout();
  const Integer period = Period(2021, 3, 15, 5), march5 = D(2021, 3, 5);
  qrv::TDateRange range;
  range.SetFirstDate(march5);
  range.SetLastDate(D(2021, 3, 9));
  // 131075 is 2 << 16 | 3, March of the year 2. The attribute 5 prints as "1,3" because texts
  // number the bits from 1. The extra bit 0x10000 in the day of the year has to be ignored. The
  // set 23 holds four days, which one form gives as "4".
  struct {
    Integer Type;
    NativeInt Value;
    Integer Flags;
    AnsiString Text;
  } const rows[] = {
      {2063, 5, 0, "Целое"},         {2063, 0, 0, "Денежный"},      {2063, 18, 0, "Цвет"},
      {2063, 2400, 0, "Дата"},       {2063, 2999, 0, "Тип (2999)"}, {2072, 3, 0, "строка"},
      {2072, 5, 0, "ВнешнийОбъект"}, {2125, 150, 3, "2-30"},        {2125, 150, 0, qrv::FloatToAnsiStr(2.5)},
      {2126, 3723004, 0, "01:02:03:004"},
      {2150, period, 0, qrv::TCalcRange{period}.Text(c, true)}, {2150, period, 2, qrv::TCalcRange{period}.Text(c, false)},
      {2400, 0, 0, ""},              {2400, march5, 0, "05.03.2021"}, {2400, march5, 2, qrv::GetDateText(march5)},
      {2400, march5, 1, qrv::IntDateToShortText(march5)},
      {2410, 5 << 8 | 10, 0, "5 - 10"}, {2591, 0x10000 | 3 << 8 | 5, 0, "05.03"},
      {2592, (12 << 8 | 1) | (1 << 8 | 31) << 16, 0, "01.12-31.01"},
      {2620, 5, 0, "1,3"},           {2630, 7, 0, "1-й квартал"},
      {2650, 131075, 2, qrv::GetMonthName(3, false) + ", 2г."}, {2650, 3, 2, qrv::GetMonthName(3, false)},
      {2650, 131075, 1, qrv::GetShortMonth(3)}, {2650, 131075, 4, "3"}, {2650, 13, 0, "%13"},
      {2651, 5, 1, "5 нед."},        {2651, 5, 4, "5"},             {2651, 5, 0, "5 неделя"},
      {2652, 4, 1, "IV кв."},        {2652, 2, 0, "II квартал"},    {2652, 4, 4, "4"},
      {2652, 7, 0, "7"},             {2652, -1, 3, "-1"},
      {2700, 23, 0, qrv::TDays{23}.Text(true)}, {2700, 23, 1, qrv::TDays{23}.Text(false)}, {2700, 23, 3, "4"},
      {2705, range.Range, 0, range.Text()}, {2787, 255, 0, "$000000FF"}, {2787, -1, 0, "$FFFFFFFF"},
      {2221, 0, 0, ""},              {24054, 42, 0, "42"},          {9999, 5, 0, "%5"},  // no text: the framework shows the number
  };
  for (const auto& row : rows) EXPECT_ANSI_EQ(row.Text, TextOf(row.Type, row.Value, row.Flags)) << row.Type << " " << row.Value;
}

TEST_F(ABLLibValueTextTest, TextsReadBackAsValues) {
  // Quarter, month and week texts that make no sense fall back on the working date, so 2, 5 and 18
  // in the table come from here.
  Session->SetUsedDate(D(2019, 5, 5));  // the second quarter, week 18
  const Integer thisYear = plat::CurrentYear();
  // A month text keeps the year of the current value. For a set of months 1 to 12 name a month, so
  // "12" gives 2048, while "13" is taken as the set itself. Types that cannot be read from a text
  // give -1; a class whose text is unknown keeps its current value.
  struct {
    Integer Type;
    NativeInt Current;
    AnsiString Text;
    NativeInt Value;
  } const rows[] = {
      {2652, 0, "IV", 4}, {2652, 0, "V", 4}, {2652, 0, "II", 2}, {2652, 0, "3", 3}, {2652, 0, "x", 2},
      {2652, 0, "", 2},   {2652, 0, "5", 2},
      {2630, 0, "2-е полугодие", 4032}, {2630, 0, "3-й квартал", 448}, {2630, 0, "12", 2048}, {2630, 0, "13", 13},
      {2630, 0, "1", 1},
      {2650, MonthOf(1, 2023), "3", MonthOf(3, 2023)}, {2650, MonthOf(1, 2023), "март", MonthOf(3, 2023)},
      {2650, MonthOf(1, 2023), "нет", MonthOf(5, 2023)}, {2650, 0, "13", 5},
      {2651, 0, "7", 7}, {2651, 0, "60", 18},
      {2400, 9, "2021-03-05", D(2021, 3, 5)}, {2400, 9, "05.03.2021", D(2021, 3, 5)}, {2400, 9, "", 0},
      {2125, 0, "1,30", 100 << 24 | 130}, {2126, 0, "01:02:03:004", 3723004},
      {2410, 0, "5-10", 5 << 8 | 10}, {2591, 0, "05.03", 3 << 8 | 5}, {2620, 0, "1,3", 5},
      {2787, 0, "FF", 255}, {2063, 7, "12", 12}, {2063, 7, "нет", 7}, {9999, 7, "1", -1}, {2072, 7, "1", -1},
      {2221, 7, "текст", 7}, {2222, 7, "текст", 7},  // without the string stores the entry stays
      {2700, 0, "2,5", -250},  // a text gives a day count
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.Value, ValueOf(row.Type, row.Current, row.Text.c_str())) << row.Type << " " << AnsiToUtf8Print(row.Text);

  // A period from a date near the present year, or from a comma text over the current value.
  const AnsiString date = "05.03." + std::to_string(thisYear - 19);
  // A date replaces the whole period: the day and number of the old value do not survive.
  EXPECT_EQ(Period(thisYear - 19, 3, 5), ValueOf(2150, Period(2000, 1, 2, 3), date.c_str()));
  // A comma text changes only the parts it names, in the order year, month, day, number; day 7 and
  // number 4 stay from the current value.
  EXPECT_EQ(Period(2021, 5, 7, 4), ValueOf(2150, Period(2020, 3, 7, 4), "2021,Май"));
  EXPECT_EQ(Period(2021, 3, 7, 4), ValueOf(2150, Period(2020, 3, 7, 4), "2021"));
  EXPECT_EQ(Period(2022, 2, 9, 1), ValueOf(2150, Period(2020, 3, 7, 4), "2022,февраль,9,1"));

  // Temporary objects of the session, names compared without case.
  const NativeInt id = ValueOf(2655, 0, "Отчет");
  EXPECT_GT(id, 0);
  // The folder dialog and the temporary object share one set of names, again compared without
  // letter case.
  EXPECT_EQ(id, ValueOf(2797, 0, "ОТЧЕТ"));
  EXPECT_ANSI_EQ("Отчет", TextOf(2655, id));
  EXPECT_ANSI_EQ("%" + std::to_string(id + 1), TextOf(2797, id + 1)) << "no name: the framework shows the number";
}

TEST_F(ABLLibValueTextTest, PickListsOptionsAndLastValues) {
  Session->SetUsedDate(D(2019, 5, 5));
  const auto months = List(2650, 0);
  ASSERT_EQ(12u, months.size());
  EXPECT_ANSI_EQ(qrv::GetMonthName(12, false), months[11].first);
  EXPECT_EQ(12, months[11].second);
  const auto sets = List(2630, 0);
  // The twelve months come first, then the quarters 7, 56, 448 and 3584, the halves 63 and 4032,
  // nine months as 511 and the full year as 4095.
  const NativeInt expectedSets[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 7, 56, 448, 3584, 63, 4032, 511, 4095};
  ASSERT_EQ(std::size(expectedSets), sets.size());
  for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(expectedSets[i], sets[i].second);
  EXPECT_ANSI_EQ("полный год", sets.back().first);
  // The list offers the months of one year, taken from the current value; its day and number do
  // not pass into the entries.
  const auto periods = List(2150, Period(2021, 3, 15, 5));
  ASSERT_EQ(12u, periods.size());
  EXPECT_EQ(Period(2021, 1), periods[0].second) << "the period's year, everything below the month cleared";
  EXPECT_EQ(Period(2021, 12), periods[11].second);
  EXPECT_EQ(Period(2019, 4), List(2150, 0)[3].second) << "no year: the working date's";
  EXPECT_TRUE(List(2400, 0).empty());
  const auto classes = List(2063, 0);
  // Numbers 0 to 18 are built-in classes, listed at their own index. More may follow, so only a
  // lower limit is asserted.
  ASSERT_GE(classes.size(), 19u);
  EXPECT_ANSI_EQ("Денежный", classes[0].first);
  EXPECT_ANSI_EQ("Цвет", classes[18].first);
  EXPECT_EQ(18, classes[18].second);

  struct {
    Integer Type;
    Integer Options;
  } const options[] = {{2063, 7}, {2650, 7}, {2125, 2}, {2126, 2}, {2592, 2}, {2655, 2}, {24054, 2}, {2150, 5},
                       {2400, 4}, {2700, 4}, {2705, 4}, {2591, 6}, {2651, 6}, {2652, 6}, {2630, 0x805}, {2072, 0},
                       {2221, 0}, {9999, 0}};
  for (const auto& row : options) EXPECT_EQ(row.Options, Module->GetObjectOptions(row.Type)) << row.Type;

  const qrv::TCalcRangeConfig& c = Layout();
  // Gives the greatest value a period stands for, for use as an upper limit: parts left empty
  // below the month are filled with ones.
  const qrv::TCalcRange last{static_cast<Integer>(Module->LastObjectValue(2150, Period(2021, 3)))};
  EXPECT_EQ(2021, last.Year(c));
  EXPECT_EQ(3, last.Month(c));
  EXPECT_EQ(qrv::CalcRangeMaxValue(c, qrv::crDay), last.Day(c)) << "every bit below the month set";
  EXPECT_EQ(qrv::CalcRangeMaxValue(c, qrv::crNumber), last.Number(c));
  EXPECT_EQ(qrv::CalcRangeMaxValue(c, qrv::crSource), last.Source(c));
  // With day, number and source all given there is nothing to fill, and the value comes back
  // unchanged; so does a date.
  EXPECT_EQ(Period(2021, 3, 4, 2, 9), Module->LastObjectValue(2150, Period(2021, 3, 4, 2, 9)));
  EXPECT_EQ(D(2021, 3, 5), Module->LastObjectValue(2400, D(2021, 3, 5)));
}

TEST_F(ABLLibValueTextTest, ClientDialogsOfTheTypes) {
  struct {
    Integer Type;
    const char* CLSID;
    const char* Title;
  } const dialogs[] = {
      {2150, "{3748C5C5-C0E9-4D45-8E05-17A046FD5C56}", "Период расчета"},
      {2221, "{4A1F9326-CA89-4D8C-AD64-FC80C3741027}", "Ввод текста"},
      {2400, "{B52AB815-36CC-4921-A1C0-6C3649D9D0E9}", "Выбрать дату"},
      {2630, "{5FEE058E-8083-453F-B31E-FB8DD7ED5174}", "Выбор периода"},
      {2705, "{3D16C8B0-9C78-474C-9D3D-10112A3F96A6}", "Период"},
      {24045, "{5D1A1010-A394-43EC-A84B-AB401C1C2640}", "Рабочие места"},
  };
  // Asks for the dialog of one type and returns both the answer and the values written to the
  // request. The map stays empty when no "Result" node was made.
  const auto ask = [&](Integer type) {
    std::unique_ptr<qrv::TXMLRequest, TRequestFree> request(qrv::TXMLRequest::CreateWithParams("ABLLib", "x", ""));
    const bool has = Module->OnGetDialogParams(Module.get(), Session.Get(), type, request.get());
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    std::map<AnsiString, AnsiString> values;
    if (result)
      for (const char* name : {"CLSID", "Title", "Info", "DlgType"}) values[name] = result->GetValue(name);
    return std::make_pair(has, values);
  };
  for (const auto& row : dialogs) {
    auto [has, values] = ask(row.Type);
    EXPECT_TRUE(has) << row.Type;
    EXPECT_ANSI_EQ(row.CLSID, values["CLSID"]);
    EXPECT_ANSI_EQ(row.Title, values["Title"]);
    EXPECT_ANSI_EQ(row.Type == 24045 ? "tree" : "", values["DlgType"]);
    // Only the period dialog gets this text: base year and then the bits of month, day, number and
    // source. The client needs them to pack a period as the module does.
    EXPECT_ANSI_EQ(row.Type == 2150 ? "1950,4,5,8,7" : "", values["Info"]);
  }
  ASSERT_TRUE(Module->SetCalcRange(2000, 4, 5, 10, 6));
  // The text must follow the layout in force, so it cannot be prepared once and kept.
  EXPECT_ANSI_EQ("2000,4,5,10,6", ask(2150).second["Info"]);
  for (Integer type : {2222, 2650, 9999}) {
    auto [has, values] = ask(type);
    EXPECT_FALSE(has) << type;
    // An untouched request is accepted, and so is a result node without a dialog class.
    EXPECT_TRUE(values.empty() || values["CLSID"].empty()) << type;
  }
}

}  // namespace ablobjtest
