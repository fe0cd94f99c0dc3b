// The named constants: the fixed list in its order and with its values and
// kinds, the active section's constant in its place followed by the
// section's own, and the constants as programs see them.
#include "BuiltinConstants.h"

#include "BuiltinTestKit.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <set>

namespace qrv::abl::test {
namespace {

// Gathers what MapScriptConstants reports through its callback into rows, in call order, so the
// tests can check position, value and kind without a compiler. The section test records the order
// itself, because it must also see when the module is asked for its own constants. The last two
// tests then compile and run small programs, which shows that the same names resolve to the same
// values in scripts.
struct TAdded {
  AnsiString Name, Value;
  TLexemeKind Kind;
};

std::vector<TAdded> Added(TBuiltinContext* context, IRelation* constants = nullptr) {
  std::vector<TAdded> added;
  MapScriptConstants(
      context, [&](const AnsiString& n, const AnsiString& v, TLexemeKind k) { added.push_back({n, v, k}); },
      constants);
  return added;
}

TEST(BuiltinConstants, WithoutASessionExactlyTheFixedList) {
  plat::TOwned<TMemoryContext> noSession(plat::Construct<TMemoryContext>(nullptr));
  TLibSession withoutSection;
  // No context, a memory context built on null and a session with no active section set must all
  // give the same list.
  for (TBuiltinContext* context : {static_cast<TBuiltinContext*>(nullptr), static_cast<TBuiltinContext*>(noSession.get()),
                                   static_cast<TBuiltinContext*>(&withoutSection.Host.Context())}) {
    const std::vector<TAdded> added = Added(context);
    ASSERT_EQ(added.size(), BuiltinConstantsHead().size() + BuiltinConstantsTail().size());
    // The sum above follows the two lists when they grow; this literal does not, so adding or
    // removing a constant means changing it too.
    EXPECT_EQ(added.size(), 192u);
    EXPECT_ANSI_EQ(added.front().Name, "Тип_Целое");
    EXPECT_ANSI_EQ(added.back().Name, "Размещение_КлиентСервер");
  }
  std::set<AnsiString> names;
  // insert gives false in second for a name already in the set, so a repeated constant is reported
  // by name.
  for (const TAdded& a : Added(nullptr)) EXPECT_TRUE(names.insert(a.Name).second) << a.Name;
}

TEST(BuiltinConstants, ValuesAndKinds) {
  struct Row {
    const char* Name;
    const char* Value;
    TLexemeKind Kind;
  } rows[] = {
      {"Параметр_Строка", "10", lkNumber},        {"Параметр_Строка064", "10", lkNumber},
      {"Файл_создать", "65280", lkNumber},        {"ВК", "\r\n", lkString},
      {"Запрос_Выборка", "PumpData", lkString},   {"Сообщение_Предупреждение", "0", lkNumber},
      {"Сообщение_Ошибка", "1", lkNumber},        {"Цвет_Белый", "16777215", lkNumber},
      {"КЛН_Группировка", "32768", lkNumber},     {"ВыравниваниеТекста_Правое", "2", lkNumber},
      {"АтрибутФайла_Отключен", "4096", lkNumber}, {"ТипДанныхРеестра_Картинка", "8", lkNumber},
  };
  const std::vector<TAdded> added = Added(nullptr);
  for (const Row& r : rows) {
    const auto it = std::find_if(added.begin(), added.end(), [&](const TAdded& a) { return a.Name == r.Name; });
    // Stops the test before the end iterator is dereferenced below.
    ASSERT_NE(it, added.end()) << r.Name;
    EXPECT_ANSI_EQ(it->Value, r.Value);
    EXPECT_EQ(it->Kind, r.Kind) << r.Name;
  }
}

TEST(BuiltinConstants, TheActiveSectionGivesItsConstantInItsPlaceThenItsOwn) {
  TModulePtr module = NewModule(17);
  std::vector<AnsiString> order;
  // Marks the moment the module is called. Its constant goes through addConst into the parser's
  // list, not through the callback, so order gets "own" but no entry for МояКонстанта.
  module->OnMapConstant = [&](plat::TObject*, const TAddConstProc& addConst) {
    order.push_back("own");
    addConst("МояКонстанта", "5", 1);
  };
  TLibSession session;
  // The caption "Учёт кадров (2)" must come out as the identifier Учёт_кадров_2, and the module's
  // number 17 as the constant's value.
  session.Host.Session().ActiveSection =
      TComPtr<IProjectSection>(plat::Construct<TFakeSection>("Учёт кадров (2)", module.get()));
  TParser parser("", false);
  MapScriptConstants(&session.Host.Context(),
                     [&](const AnsiString& n, const AnsiString& v, TLexemeKind) { order.push_back(n + "=" + v); },
                     parser.ConstList());
  const auto at = std::find(order.begin(), order.end(), "Секция_Учёт_кадров_2=17");
  ASSERT_NE(at, order.end());
  EXPECT_ANSI_EQ(*(at - 1), "АтрибутПроцессора_РасширенноеСравнениеСтрок=2");
  EXPECT_ANSI_EQ(*(at + 1), "own");
  EXPECT_ANSI_EQ(*(at + 2), "ТипЦелогоПоля_Автоинкремент=1");
  EXPECT_EQ(parser.ConstList()->Count(), 1) << "the section writes its own into the list being filled";

  // A program compiled for the session sees both.
  session.Compile("Итог: целое; начало Итог := Секция_Учёт_кадров_2 * 1000 + МояКонстанта; конец");
  TProcessor processor;
  // 17 * 1000 + 5 = 17005, so a wrong value in either constant changes the result.
  session.Run(processor, [](TProcessor& p) { EXPECT_EQ(p.MainIntResult(), 17005); });
  // The section was given a bare pointer to the module, so the session drops it while the module
  // is still alive.
  session.Host.Session().ActiveSection = nullptr;
}

TEST(BuiltinConstants, ProgramsUseThemAsLiterals) {
  TLibSession session;
  session.Compile("Итог: строка; начало Итог := Запрос_Выборка + ВК + ЦелоеВСтроку(Файл_создать + Параметр_Строка); конец");
  TProcessor processor;
  // 65280 + 10 = 65290 is added as numbers before the conversion, while the two string constants
  // are joined as text.
  session.Run(processor, [](TProcessor& p) { EXPECT_ANSI_EQ(p.MainStrResult(), "PumpData\r\n65290"); });
}

}  // namespace
}  // namespace qrv::abl::test
