// The declarations of the module's object types: the types in the order
// the compiler receives them and the members of each value type. Types
// whose members are served elsewhere are declared without members here.
#include "sObjTypes.h"

#include <iterator>

namespace abllib {

namespace {

using qrv::otObjectList;
using qrv::stFloat;
using qrv::stInteger;
using qrv::stString;

// Each row gives the number, the name, the result type, whether it can be assigned, and the
// parameters. The numbers must match TDateMember, because DateMember switches on them. The four
// writable rows are exactly those SetDateMember handles; marking another one writable without a
// branch there would make its assignment store the old date.
constexpr TMemberDecl DateMembers[] = {
    {2401, "Год", stInteger, true, {}},
    {2402, "Месяц", stInteger, true, {}},
    {2403, "День", stInteger, true, {}},
    {2404, "Текст", stString, true, {}},
    {2405, "Название", stString, false, {}},
    {2406, "Кратко", stString, false, {}},
    {2407, "НачалоГода", otDate, false, {}},
    {2408, "КонецГода", otDate, false, {}},
    {2409, "НачалоМесяца", otDate, false, {}},
    {2410, "КонецМесяца", otDate, false, {}},
    {2411, "Квартал", stInteger, false, {}},
    {2412, "НачалоКвартала", otDate, false, {}},
    {2413, "КонецКвартала", otDate, false, {}},
    {2414, "ДеньНедели", stInteger, false, {}},
    {2415, "ДатаГода", otDateOfYear, false, {}},
    {2416, "Принадлежит", stInteger, false, {{"ПериодГода", otRangeOfYear}}},
    {2417, "Период", otCalcRange, false, {{"[Расчет]", stInteger}, {"[Смещение]", stInteger}}},
    {2418, "Диапазон", otMonthRange, false, {}},
    {2419, "МесяцВКвартале", stInteger, false, {}},
    {2420, "Неделя", otWeek, false, {}},
    {2421, "Прописью", stString, false, {{"[Падеж]", stInteger}}},
};
// 2631 and 2635 are answered by the same branch, but only 2635 can be assigned, which adds or
// removes the month given as its argument. 2632 and 2633 return a changed set and leave the
// original alone.
constexpr TMemberDecl MonthRangeMembers[] = {
    {2631, "Месяц", stInteger, false, {{"НомерМесяца", stInteger}}},
    {2632, "УстановитьМесяц", otMonthRange, false, {{"НомерМесяца", stInteger}}},
    {2633, "СброситьМесяц", otMonthRange, false, {{"НомерМесяца", stInteger}}},
    {2634, "Название", stString, false, {}},
    {2635, "Включает", stInteger, true, {{"НомерМесяца", stInteger}}},
    {2636, "Год", stInteger, true, {}},
    {2637, "ПервыйМесяц", otMonth, false, {}},
    {2638, "ПоследнийМесяц", otMonth, false, {}},
};
// Only the year and the number are writable, the two halves of the stored value. The rest is
// derived from them, so a change of either shows in all the dates.
constexpr TMemberDecl MonthMembers[] = {
    {2651, "Название", stString, false, {{"ВРодительномПадеже", stInteger}}},
    {2652, "Год", stInteger, true, {}},
    {2653, "НачальнаяДата", otDate, false, {}},
    {2654, "КонечнаяДата", otDate, false, {}},
    {2655, "ЧислоДней", stInteger, false, {}},
    {2656, "Номер", stInteger, true, {}},
    {2657, "Следующий", otMonth, false, {}},
    {2658, "Предыдущий", otMonth, false, {}},
    {2659, "Квартал", stInteger, false, {}},
    {2660, "НачалоГода", otDate, false, {}},
    {2661, "КонецГода", otDate, false, {}},
    {2662, "ЧислоНедель", stInteger, false, {}},
    {2663, "НачальныйДеньНедели", otDate, false, {{"Неделя", stInteger}}},
    {2664, "КонечныйДеньНедели", otDate, false, {{"Неделя", stInteger}}},
};
// The order of rows need not follow the numbers: the day is 2593 and the month 2592. What counts
// is that each number agrees with TYearDateMember.
constexpr TMemberDecl DateOfYearMembers[] = {
    {2593, "День", stInteger, true, {}},
    {2592, "Месяц", stInteger, true, {}},
    {2594, "Текст", stString, true, {}},
};
// 2593 and 2594 repeat numbers of the table above, where they are the day and the text. This works
// because YearDateMember is told the object type along with the member.
constexpr TMemberDecl RangeOfYearMembers[] = {
    {2593, "НачальнаяДата", otDateOfYear, true, {}},
    {2594, "КонечнаяДата", otDateOfYear, true, {}},
    {2595, "Текст", stString, true, {}},
};
// 2702 is a float, so its handler uses the float result and reads the assigned value as a float
// too. 2707 is the one row here whose result is a real object, a list registered with the
// processor; the other object results are plain numbers.
constexpr TMemberDecl MonthDaysMembers[] = {
    {2701, "День", stInteger, true, {{"Число", stInteger}}},
    {2702, "Количество", stFloat, true, {}},
    {2703, "КоличествоВДиапазоне", stInteger, false, {{"НачальноеЧисло", stInteger}, {"КонечноеЧисло", stInteger}}},
    {2704, "Название", stString, false, {}},
    {2705, "Редактировать", otMonthDays, false, {{"Год", stInteger}, {"Месяц", stInteger}}},
    {2706, "Диапазон", otMonthDays, false, {{"НачальноеЧисло", stInteger}, {"КонечноеЧисло", stInteger}}},
    {2707, "СписокПериодов", otObjectList, false, {{"Год", stInteger}, {"Месяц", stInteger}}},
};
// Both ends are writable and the name is derived from them. 2706 and 2707 also appear in
// MonthDaysMembers, so a lookup by number alone, without the type, would be ambiguous.
constexpr TMemberDecl DateRangeMembers[] = {
    {2706, "НачальнаяДата", otDate, true, {}},
    {2707, "КонечнаяДата", otDate, true, {}},
    {2708, "Название", stString, false, {}},
};
// The rows are grouped by meaning, so the numbers jump, but between them they use each of 2151 to
// 2178 once. A new row needs a number not yet taken in this table, as the handler receives nothing
// else to tell members of the type apart. The parameter of 2158 and 2159 is passed on whole, with
// its brackets and "= 0" as part of the name.
constexpr TMemberDecl CalcRangeMembers[] = {
    {2151, "Год", stInteger, true, {}},
    {2152, "Месяц", stInteger, true, {}},
    {2169, "День", stInteger, true, {}},
    {2153, "Расчет", stInteger, true, {}},
    {2162, "Смещение", stInteger, true, {}},
    {2170, "Дата", otDate, true, {}},
    {2155, "ПолныйГод", otCalcRange, false, {}},
    {2154, "ПолныйМесяц", otCalcRange, false, {}},
    {2171, "ПолныйДень", otCalcRange, false, {}},
    {2164, "ПолныйРасчет", otCalcRange, false, {}},
    {2156, "НачальныйПериод", otCalcRange, false, {}},
    {2157, "КонечныйПериод", otCalcRange, false, {}},
    {2158, "Следующий", otCalcRange, false, {{"[ЧислоРаз = 0]", stInteger}}},
    {2159, "Предыдущий", otCalcRange, false, {{"[ЧислоРаз = 0]", stInteger}}},
    {2160, "НачальнаяДата", otDate, false, {}},
    {2161, "КонечнаяДата", otDate, false, {}},
    {2163, "Название", stString, false, {}},
    {2172, "ПолноеНазвание", stString, false, {}},
    {2165, "НижняяГраница", stInteger, false, {}},
    {2166, "ВерхняяГраница", stInteger, false, {}},
    {2167, "ГодОплаты", stInteger, false, {}},
    {2168, "МесяцОплаты", stInteger, false, {}},
    {2173, "НачальныйПериодМесяца", otCalcRange, false, {}},
    {2174, "КонечныйПериодМесяца", otCalcRange, false, {}},
    {2175, "МесяцГода", otMonth, false, {}},
    {2176, "ПериодПоСмещению", otCalcRange, true, {}},
    {2177, "ИмеетСмещение", stInteger, false, {}},
    {2178, "МесяцРасчета", otMonth, false, {}},
};
// 2414 and 2415 are writable and take a parameter, so an assignment to them comes with a period
// argument besides the assigned date. All five numbers also occur in DateMembers with other
// meanings.
constexpr TMemberDecl DayRangeMembers[] = {
    {2411, "ПервыйДень", stInteger, true, {}},
    {2412, "ПоследнийДень", stInteger, true, {}},
    {2413, "Текст", stString, true, {}},
    {2414, "НачальнаяДата", otDate, true, {{"Период", otCalcRange}}},
    {2415, "КонечнаяДата", otDate, true, {{"Период", otCalcRange}}},
};
// Bracketed parameter names are handed to the compiler as they stand; nothing in this code strips
// the brackets.
constexpr TMemberDecl AcadTimeMembers[] = {
    {2126, "Часы", stFloat, true, {{"[ТочноеЗначение]", stInteger}}},
    {2127, "Минуты", stInteger, true, {}},
    {2128, "Текст", stString, true, {{"[ТочноеЗначение]", stInteger}}},
    {2129, "Объем", stInteger, true, {}},
    {2130, "Значение", stInteger, true, {}},
};
// Overlaps AcadTimeMembers with shifted meanings: 2127 is hours here and minutes there, 2128
// minutes here and text there. Rows must not be copied from one table to the other without
// renumbering.
constexpr TMemberDecl DurationMembers[] = {
    {2127, "Часы", stInteger, true, {}},
    {2128, "Минуты", stInteger, true, {}},
    {2129, "Секунды", stInteger, true, {}},
    {2130, "МиллиСекунды", stInteger, true, {}},
    {2131, "Текст", stString, true, {}},
    {2132, "Время", stFloat, true, {}},
};
// The flag and the bit field can be assigned, with their position given by the parameters. The
// rows 2622 to 2624 are declared as results of the attribute type itself, so a script can chain
// them in one expression.
constexpr TMemberDecl AttributeMembers[] = {
    {2621, "Флаг", stInteger, true, {{"Индекс", stInteger}}},
    {2622, "УстановитьФлаг", otAttribute, false, {{"Индекс", stInteger}, {"Значение", stInteger}}},
    {2623, "СдвинутьВлево", otAttribute, false, {{"ЧислоПозиций", stInteger}}},
    {2624, "СдвинутьВправо", otAttribute, false, {{"ЧислоПозиций", stInteger}}},
    {2625, "Значение", stInteger, true, {{"Позиция", stInteger}, {"ЧислоБит", stInteger}}},
    {2626, "Максимум", stInteger, false, {{"ЧислоБит", stInteger}}},
};

// The handles on services. Their members with no behaviour of their own
// (the indicator's texts, the timer) are declared so scripts keep compiling.
constexpr TMemberDecl IndicatorMembers[] = {
    {2301, "Старт", 0, false, {{"Количество", stInteger}, {"Заголовок", stString}, {"Номер", stInteger}}},
    {2302, "Передвинуть", 0, false, {{"Шаг", stInteger}, {"Номер", stInteger}}},
    {2303, "Стоп", 0, false, {{"Номер", stInteger}}},
    {2304, "Заголовок", stString, true, {}},
    {2305, "Метка", stString, true, {{"Номер", stInteger}}},
};
// A result type of 0 declares no type for the member. It does not rule out assignment: 2762 has 0
// and is still writable.
constexpr TMemberDecl TimerMembers[] = {
    {2761, "Интервал", stInteger, true, {}},
    {2762, "Работает", 0, true, {}},
    {2763, "Программа", otProgram, true, {}},
    {2764, "ЧислоМиллисекунд", stInteger, false, {}},
    {2765, "УдалитьОбъект", 0, false, {}},
};
constexpr TMemberDecl MemoryAreaMembers[] = {{24051, "Освободить", 0, false, {}}};
// 2656 is also the number of a month's number in MonthMembers; the owning type keeps the two
// apart.
constexpr TMemberDecl TempObjectMembers[] = {{2656, "Наименование", stString, false, {}}};
constexpr TMemberDecl FolderDialogMembers[] = {{2798, "Каталог", stString, true, {}}};
// The first row returns the section type again, so its members can be called directly on the
// result.
constexpr TMemberDecl ProjectSectionMembers[] = {
    {24046, "ПараллельнаяСекция", otProjectSection, false, {{"РабочееМесто", stString}}},
    {24047, "Заголовок", stString, false, {}},
};
constexpr TMemberDecl TypeClassMembers[] = {{2064, "Модуль", stString, false, {}}};
// The module name is 2074 here but 2064 in TypeClassMembers: rows with the same name in different
// types do not share a number.
constexpr TMemberDecl VarTypeMembers[] = {
    {2073, "Идентификатор", stString, false, {}},
    {2074, "Модуль", stString, false, {}},
};
constexpr TMemberDecl BinaryResourceMembers[] = {
    {2065, "ЗагрузитьИзБуфера", 0, false, {{"Буфер", otBuffer}}},
    {2066, "СохранитьВБуфера", 0, false, {{"Буфер", otBuffer}}},
    {2067, "Удалить", 0, false, {}},
};
// The two notepad types have no table of their own and name otText as their parent in Types.
constexpr TMemberDecl TextMembers[] = {{2230, "Текст", stString, false, {}}};
// The first three rows take a parameter type as an integer, the last a string. The numbers have a
// gap between 2774 and 2778.
constexpr TMemberDecl ResourceParamMembers[] = {
    {2773, "КакЦелое", stInteger, false, {{"ТипПараметра", stInteger}}},
    {2774, "КакДробное", stFloat, false, {{"ТипПараметра", stInteger}}},
    {2778, "КакСтрока", stString, false, {{"ТипПараметра", stInteger}}},
    {2779, "КакСправочник", stString, false, {{"Справочник", stString}}},
};

// The row count is deduced from the array, so adding a row to a table needs no other change here.
// Only the address of the table is kept, which is why the tables have to be namespace constants. A
// parent of -1 is the default for a type declared without one.
template <size_t N>
constexpr TTypeDecl Type(Integer number, const char* name, const TMemberDecl (&members)[N], Integer parent = -1,
                         Integer option = 0) {
  // The values are given by position, so they must follow the field order of TTypeDecl.
  return {number, name, parent, option, members, N};
}
// A null table goes with a count of 0, so the member loop in MapObjectTypes never touches the
// pointer.
constexpr TTypeDecl Bare(Integer number, const char* name, Integer parent = -1, Integer option = 0) {
  return {number, name, parent, option, nullptr, 0};
}

// Option word 1 marks the types the compiler keeps apart (the indicator,
// the timer and the abstract text).
constexpr TTypeDecl Types[] = {
    Type(otIndicator, "Индикатор", IndicatorMembers, -1, 1),
    Type(otDate, "Дата", DateMembers),
    Type(otAttribute, "Атрибут", AttributeMembers),
    Type(otMonthRange, "ДиапазонМесяцев", MonthRangeMembers),
    Type(otMonth, "Месяц", MonthMembers),
    Bare(otQuarter, "Квартал"),
    Bare(otWeek, "Неделя"),
    Type(otMonthDays, "ДниМесяца", MonthDaysMembers),
    Type(otDateRange, "КалендарныйПериод", DateRangeMembers),
    Type(otCalcRange, "ПериодРасчета", CalcRangeMembers),
    Type(otDayRange, "ПериодДней", DayRangeMembers),
    Type(otTimer, "Таймер", TimerMembers, -1, 1),
    Type(otFolderDialog, "ДиалогВыбораКаталога", FolderDialogMembers),
    Type(otResourceParam, "РесурсныйПараметр", ResourceParamMembers),
    Bare(otHexNumber, "ШестнадцатеричноеЧисло"),
    Type(otProjectSection, "СекцияПроекта", ProjectSectionMembers),
    Type(otText, "Текст", TextMembers, -1, 1),
    Bare(otNotepad, "Блокнот", otText),
    Bare(otConfigNotepad, "БлокнотКонфигурации", otText),
    Type(otDateOfYear, "ДатаГода", DateOfYearMembers),
    Type(otRangeOfYear, "ПериодГода", RangeOfYearMembers),
    Type(otTempObject, "ВременныйОбъект", TempObjectMembers),
    Type(otAcadTime, "АкадемическоеВремя", AcadTimeMembers),
    Type(otDuration, "Продолжительность", DurationMembers),
    Type(otTypeClass, "КлассОбъекта", TypeClassMembers),
    Type(otVarType, "ТипПеременной", VarTypeMembers),
    Type(otBinaryResource, "БинарныйРесурс", BinaryResourceMembers),
    Type(otMemoryArea, "ОбластьПамяти", MemoryAreaMembers),
    Bare(otObjectNumber, "НомерОбъекта"),
};

// Turns the parameter rows of a member into the list mapIdent expects. A member without parameters
// gives a null pointer, not an empty list.
qrv::TAnsiStrings* MemberParams(const TMemberDecl& member, const qrv::TParamsProc& params,
                                const qrv::TMapPRMProc& prm) {
  Integer t[std::size(member.Params)] = {};
  size_t count = 0;
  // The first entry without a name ends the list, so parameters must fill the array from the
  // front; one placed after a gap would be dropped. Each is mapped through prm in declared order
  // before the list is built.
  for (; count < std::size(member.Params) && member.Params[count].Name; ++count)
    t[count] = prm(member.Params[count].Name, member.Params[count].Type);
  // The list is passed in braces, whose length is fixed when compiling, so each count needs its
  // own case. If Params is ever made longer than three, a case has to be added here, or a member
  // with more parameters would be declared with none.
  switch (count) {
    case 1: return params({t[0]});
    case 2: return params({t[0], t[1]});
    case 3: return params({t[0], t[1], t[2]});
  }
  return nullptr;
}

}  // namespace

// Points at a constant table that lives as long as the program, so the caller must not free it;
// count is overwritten whatever it held.
const TTypeDecl* ObjectTypes(size_t& count) {
  count = std::size(Types);
  return Types;
}

// Each type is announced before its members, and types go out in table order. That order matters
// for parents: otText stands before the two notepad types that refer to it, and a new child type
// should likewise follow its parent.
void MapObjectTypes(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                    const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
  for (const TTypeDecl& type : Types) {
    // The option goes into the high 16 bits and the type number into the low ones, so option 1
    // adds 0x10000 to the number. This needs type numbers below 65536, or they would run into the
    // option.
    mapType(type.Name, static_cast<Integer>(static_cast<plat::Cardinal>(type.Option) << 16 | static_cast<plat::Cardinal>(type.Number)),
            type.Parent);
    for (size_t i = 0; i < type.MemberCount; ++i) {
      const TMemberDecl& member = type.Members[i];
      // The tables say whether a member can be written, while mapIdent is given the opposite,
      // hence the negation. Object types and simple types share the Result field and are passed on
      // alike.
      mapIdent(member.Name, member.Number, member.Result, !member.Writable, MemberParams(member, params, prm), nullptr);
    }
  }
}

}  // namespace abllib
