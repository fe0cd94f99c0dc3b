// The declarations: every global procedure and object type with its number,
// parent, options and default member; how the compiler binds them (members
// found on parents, default members, read-only names, argument
// conversions); and what the compiled calls carry.
#include "BuiltinDeclarations.h"

#include "ABLErrors.h"
#include "BuiltinTestKit.h"
#include "BuiltinWords.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qrv::abl::test {
namespace {

// Checks the table of global procedures against its number range: 1000 to 1155 is 156 numbers,
// less 1018 and the seven from 1092 to 1098, which leaves 148.
TEST(BuiltinDeclarations, GlobalProceduresAreNumberedWithTheirGaps) {
  std::set<Integer> numbers;
  Integer assignable = 0;
  for (const TBuiltinGlobal& g : BuiltinGlobals()) {
    // The insertion fails on a number already present, so two procedures sharing one are reported
    // with that number.
    EXPECT_TRUE(numbers.insert(g.Decl.Number).second) << g.Decl.Number;
    // Compares addresses: the lookup must give the table's own entry, not an equal one.
    EXPECT_EQ(FindBuiltinGlobal(g.Decl.Number), &g);
    assignable += g.Decl.ReadOnly ? 0 : 1;
  }
  EXPECT_EQ(numbers.size(), 148u);
  for (Integer n = 1000; n <= 1155; ++n) {
    const bool gap = n == 1018 || (n >= 1092 && n <= 1098);
    // Works both ways: a number missing outside the gaps fails, and so does a procedure placed
    // inside one.
    EXPECT_EQ(numbers.count(n) == 0, gap) << n;
  }
  EXPECT_EQ(assignable, 12);
  // The lookup is tried inside a gap and one step beyond each end of the range.
  EXPECT_EQ(FindBuiltinGlobal(1018), nullptr);
  EXPECT_EQ(FindBuiltinGlobal(999), nullptr);
  EXPECT_EQ(FindBuiltinGlobal(1156), nullptr);
}

// Compares the type table row by row with what the identifier mapping and the binder report. A new
// type needs a row here at the same position as in BuiltinTypes().
TEST(BuiltinDeclarations, ObjectTypesWithParentsOptionsAndDefaultMembers) {
  struct Row {
    Integer Number;
    const char* Name;
    // Parent is -1 for a type without one, and DefProp is 0 for a type without a default member.
    // DefProp holds the type's own entry: 1440 has 0 although its parent 1190 has 1191.
    Integer Options, Parent, DefProp;
  };
  const Row rows[] = {
      {1170, "Поле", 1, -1, 0},          {1171, "Колонка", 0, -1, 0},
      {1166, "СобытияПолей", 0, -1, 0},  {1010, "Данные", 1, -1, 0},
      {1130, "Выборка", 1, 1010, 0},     {1140, "Процедура", 1, 1010, 0},
      {1150, "Таблица", 1, 1010, 0},     {1360, "УпакованныеДанные", 1, 1010, 0},
      {1160, "СтатическиеДанные", 1, 1010, 0}, {1165, "СобытияДанных", 0, -1, 0},
      {1180, "Буфер", 1, -1, 0},         {1190, "Список", 1, -1, 1191},
      {1440, "СтруктурныйСписок", 1, 1190, 0}, {1477, "ПроизвольныеУзлы", 5, 1440, 0},
      {1200, "Реестр", 1, -1, 1201},     {1210, "УзелРеестра", 1, -1, 1211},
      {1220, "ЗначениеРеестра", 1, -1, 0}, {1230, "СписокПараметров", 1, -1, 1234},
      {1280, "ДиалогПараметров", 1, 1230, 0}, {1240, "ДиалоговыйПараметр", 1, -1, 0},
      {1260, "ДиалоговаяКнопка", 1, -1, 0}, {1250, "ПараметрЗапроса", 1, -1, 0},
      {1270, "СписокОбъектов", 1, -1, 1272}, {1290, "ФайлИнициализации", 1, -1, 0},
      {1300, "Подключение", 0, -1, 0},   {1430, "Транзакция", 0, -1, 0},
      {1310, "ОбщиеФункции", 0, -1, 0},  {1320, "МенеджерПрограмм", 0, -1, 0},
      {1330, "Хранилище", 0, -1, 0},     {1340, "Сектор", 0, -1, 0},
      {1350, "Отношение", 0, -1, 1374},  {1370, "СинтаксическийАнализатор", 0, -1, 0},
      {1380, "Процесс", 0, -1, 0},       {1390, "Модуль", 0, -1, 0},
      {1410, "АдаптерПоля", 0, -1, 0},   {1400, "АдаптерДанных", 0, -1, 0},
      {1420, "МодальныйДиалог", 0, -1, 0}, {1450, "Процессор", 0, -1, 0},
      {1460, "ПараметрПроцессора", 0, -1, 0}, {1480, "ФункцияПрограммы", 0, -1, 0},
      {1490, "МенеджерЗапросов", 1, -1, 0}, {1491, "ПараллельныйЗапрос", 1, -1, 0},
      {1478, "КонтейнерДанных", 1, -1, 0},
  };
  // The order the script is told is the order of this table.
  std::vector<Integer> mapped;
  // The first callback receives the scopes, whose numbers are collected in order. The second
  // receives the identifiers and has to free the parameter list it is given, even when it has no
  // use for it.
  MapScriptIdentifiers([&](const AnsiString&, Integer index, Integer, Integer) { mapped.push_back(index); },
                       [](const AnsiString&, Integer, Integer, bool, TAnsiStrings* params, const TCheckSessionProc&) {
                         plat::Free(params);
                       });
  ASSERT_EQ(BuiltinTypes().size(), std::size(rows));
  // One more than the rows, because the global scope is reported as number 0 ahead of the types.
  ASSERT_EQ(mapped.size(), std::size(rows) + 1);
  EXPECT_EQ(mapped[0], 0) << "the global scope first";
  TLibSession session;
  const TBuiltinBinder& binder = session.Host.Binder();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const TBuiltinType& t = BuiltinTypes()[i];
    EXPECT_EQ(t.Number, r.Number);
    // Number and options travel in one integer, the options above the low 16 bits. For 1477 with
    // options 5 that is 5 * 65536 + 1477 = 329157.
    EXPECT_EQ(mapped[i + 1], r.Number | r.Options << 16) << r.Name;
    TObjTypeInfo info;
    ASSERT_TRUE(binder.GetTypeInfo(r.Number, info)) << r.Name;
    EXPECT_ANSI_EQ(info.Ident, r.Name);
    EXPECT_EQ(info.InhObj, r.Parent) << r.Name;
    // The binder gives the options still shifted but without the type number.
    EXPECT_EQ(info.Options, r.Options << 16) << r.Name;
    Integer byName = 0;
    EXPECT_TRUE(binder.BindObjType(r.Name, byName));
    EXPECT_EQ(byName, r.Number);
    EXPECT_EQ(t.DefProp, r.DefProp) << r.Name;
    if (r.DefProp == 0) continue;
    // The default member is one of the type's own.
    bool own = false;
    // Searches the type's own members and not those of its parents, so a default member that is
    // merely inherited would fail.
    for (const TBuiltinMember& m : t.Members) own = own || m.Number == r.DefProp;
    EXPECT_TRUE(own) << r.Name;
    EXPECT_FALSE(info.DefPropName.empty()) << r.Name;
  }
}

// A call to an inherited member carries the derived type together with the member's number. A
// number used again further down would make that pair ambiguous, so each type is compared with all
// its ancestors.
TEST(BuiltinDeclarations, DerivedTypesNeverReuseAnAncestorsMemberNumbers) {
  for (const TBuiltinType& t : BuiltinTypes()) {
    std::set<Integer> own;
    for (const TBuiltinMember& m : t.Members) own.insert(m.Number);
    // The walk ends when the lookup finds no type, as it does for the parent number -1.
    for (const TBuiltinType* up = FindBuiltinType(t.Parent); up; up = FindBuiltinType(up->Parent))
      for (const TBuiltinMember& m : up->Members) EXPECT_EQ(own.count(m.Number), 0u) << t.Name << " " << m.Number;
  }
}

// A type may leave its calls to another type through GetNext and SetNext. Both chains are followed
// to their ends, and if a handler is found on either, the type the call started from must be a
// value object or have a check.
TEST(BuiltinDeclarations, HandlersNeverTouchAnUncheckedObject) {
  for (const TBuiltinType& t : BuiltinTypes()) {
    bool reachesHandler = false;
    for (const TBuiltinType* x = &t; x; x = x->GetNext ? FindBuiltinType(x->GetNext) : nullptr)
      reachesHandler = reachesHandler || x->Get;
    for (const TBuiltinType* x = &t; x; x = x->SetNext ? FindBuiltinType(x->SetNext) : nullptr)
      reachesHandler = reachesHandler || x->Set;
    if (reachesHandler) EXPECT_TRUE(t.ValueObject || t.Check) << t.Name;
    // The walks above stop quietly at an unknown number, so a link to a type that does not exist
    // has to be caught separately.
    if (t.GetNext) EXPECT_NE(FindBuiltinType(t.GetNext), nullptr) << t.Name;
    if (t.SetNext) EXPECT_NE(FindBuiltinType(t.SetNext), nullptr) << t.Name;
  }
}

// Collects the parameter names each procedure reports, then looks at one procedure without names
// of its own and one with them.
TEST(BuiltinDeclarations, UnnamedParametersAreNamedByThePrefixWord) {
  std::map<AnsiString, std::vector<AnsiString>> names;
  MapScriptIdentifiers([](const AnsiString&, Integer, Integer, Integer) {},
                       [&](const AnsiString& ident, Integer, Integer, bool, TAnsiStrings* params,
                           const TCheckSessionProc&) {
                         // The names are copied out first, because the list is freed in the next
                         // step.
                         for (Integer i = 0; i < params->Count(); ++i) names[ident].push_back(params->Get(i));
                         plat::Free(params);
                       });
  // Parameters without a name get the prefix and their position counted from 1.
  EXPECT_EQ(names["СпециальныйНомер"], (std::vector<AnsiString>{"Арг1", "Арг2", "Арг3"}));
  EXPECT_EQ(names["СоздатьСписок"], (std::vector<AnsiString>{"[Текст]", "[Разделитель]", "[Значения ...]"}));
}

// The calls a compiled program makes: member number, object type and the
// value types of the arguments as they reach the dispatcher.
TEST(BuiltinDeclarations, CompiledCallsCarryNumberTypeAndConvertedArguments) {
  struct Row {
    const char* Name;
    const char* Text;
    bool Get;
    Integer Index, ObjType, ParamCount;
    // Types after conversion, not as written: in the first row 1, 2.5 and 'x' all arrive as vtObj,
    // because the third declared type covers every argument from there on.
    std::vector<TValueType> Types;
  };
  const Row rows[] = {
      {"the last declared type applies to every further argument",
       "переменные с: Список; начало с := СоздатьСписок('a', ';', 1, 2.5, 'x'); конец", true, 1011, 0, 5,
       {vtChars, vtChars, vtObj, vtObj, vtObj}},
      {"a member found on the parent keeps the derived type",
       "переменные в: Выборка; начало в.Следующий; конец", true, 1014, 1130, 0, {}},
      {"a list with arguments reads its default member",
       "переменные с: Список; т: строка; начало т := с(0); конец", true, 1191, 1190, 1, {vtInt}},
      {"an assignable global procedure compiles into a set call",
       "начало ТекстИндикатора := 'идёт'; конец", false, 1103, 0, 0, {}},
      {"a global procedure giving an object goes out as object type 0",
       "переменные б: Буфер; начало б := ОбщийБуферОбмена; конец", true, 1136, 0, 0, {}},
  };
  for (const Row& r : rows) {
    // A session for each row, so that Calls() holds what this one program makes.
    TLibSession session;
    session.Compile(r.Text);
    const std::vector<TSeenCall> calls = session.Calls();
    // Fatal, since the checks below read the first element.
    ASSERT_EQ(calls.size(), 1u) << r.Name;
    EXPECT_EQ(calls[0].Get, r.Get) << r.Name;
    EXPECT_EQ(calls[0].Index, r.Index) << r.Name;
    EXPECT_EQ(calls[0].ObjType, r.ObjType) << r.Name;
    // An assigned value is not counted as a parameter: the set call for ТекстИндикатора arrives
    // with 0.
    EXPECT_EQ(calls[0].ParamCount, r.ParamCount) << r.Name;
    EXPECT_EQ(calls[0].ParamTypes, r.Types) << r.Name;
  }
}

// Three programs that must not compile: an index on a type without a default member, an assignment
// to a read-only procedure and a member that the type lacks.
TEST(BuiltinDeclarations, NamesTheCompilerRefuses) {
  struct Row {
    const char* Text;
    const char* Message;
  } rows[] = {
      {"переменные б: Буфер; т: строка; начало т := б(0); конец", "Объект \"Буфер\" не имеет свойства по умолчанию"},
      {"начало ТекущийРаздел := 'x'; конец", "Невозможно присвоить значение левой части выражения"},
      {"переменные с: Список; начало с.Размер; конец", "Неизвестный идентификатор \"Размер\""},
  };
  for (const Row& r : rows) {
    TLibSession session;
    try {
      session.Compile(r.Text);
      // Reached when the text compiles after all; without it such a row would pass unnoticed.
      ADD_FAILURE() << r.Text;
    } catch (const EABLCompileError& e) {
      EXPECT_ANSI_EQ(e.Message(), r.Message);
    }
  }
}

}  // namespace
}  // namespace qrv::abl::test
