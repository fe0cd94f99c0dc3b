// Lists of object references as scripts use them: the list made of the
// arguments, positions and their errors, identity (never content) deciding
// what is the same reference, the list's text for the editor's hints, and
// a query parameter read and assigned through its members.
#include "BuiltinModalDialogs.h"
#include "BuiltinObjectLists.h"

#include "BuiltinTestKit.h"
#include "MemberCallsKit.h"
#include "Params.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

namespace qrv::abl::test {
namespace {

// Every Run compiles a program of its own around the given body and executes it on a new
// processor, so the rows of a table share the session but no processor. A body is plain script
// text and gets its answer out through Итог, either directly or by calling Имена.
class ObjectListsTest : public ::testing::Test {
 protected:
  // Lists "а", "б", "в" hold one text each, "г" holds "а" again under
  // another object; "о" and "р" are object lists; "Имена" gives the texts
  // of what "о" holds, in order.
  AnsiString Run(const AnsiString& body) {
    // The body runs after the four lists are made, while о and р are still unassigned, so a body
    // must create them itself unless it tests a missing list. Имена clears Итог and reuses н and
    // с: a body that calls it last loses whatever it put into Итог before, which is why the row
    // with two Добавить calls expects "ва" without the numbers.
    Session.Compile(
        "Итог: строка;\r\nпеременные а, б, в, г, с: Список; о, р: СписокОбъектов; н: целое;\r\n"
        "функция Имена: строка; начало Итог := ''; н := 0; пока н < о.Количество делать начало с := о.Пункт(н);"
        " Итог := Итог + с.Стр(0); н := н + 1; конец; конец;\r\n"
        "начало\r\nа := СоздатьСписок('а'); б := СоздатьСписок('б'); в := СоздатьСписок('в'); г := СоздатьСписок('а');\r\n" +
        body + "\r\nконец");
    TProcessor processor;
    AnsiString result;
    Session.Run(processor, [&](TProcessor& p) { result = p.MainStrResult(); });
    return result;
  }
  // Only plat::Exception is turned into text; any other exception leaves the helper and fails the
  // test. The marker returned after a normal run is what callers compare against.
  AnsiString ErrorOf(const AnsiString& body) {
    try {
      Run(body);
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return "<no error>";
  }

  TLibSession Session;
};

// Since а and г hold equal text, grouping them still leaves "аа", while а, б, а, в, б shrinks to
// "абв", keeping first occurrences. ПроверитьЭлементы keeps the order and repeats of о: а, б, в, а
// checked against в, а gives "ава". Вставить accepts the position equal to the count, so after б
// goes in at 1, position 3 appends г. Удалить ignores positions 5 and -1.
TEST_F(ObjectListsTest, MembersWorkOnReferencesByIdentity) {
  struct Row {
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"о := СоздатьСписокОбъектов(а, б, а, в, б); о.ГруппироватьЭлементы; Имена;", "абв"},
      {"о := СоздатьСписокОбъектов(а, г); о.ГруппироватьЭлементы; Имена;", "аа"},
      {"о := СоздатьСписокОбъектов(а, б); р := СоздатьСписокОбъектов; о.ПроверитьЭлементы(р); Имена;", ""},
      {"о := СоздатьСписокОбъектов(а, б, в, а); р := СоздатьСписокОбъектов(в, а); о.ПроверитьЭлементы(р); Имена;",
       "ава"},
      {"о := СоздатьСписокОбъектов(а, б); о.ОбъединитьЭлементы(о); Имена;", "аб"},
      {"о := СоздатьСписокОбъектов(а); р := СоздатьСписокОбъектов(б, а, в, б); о.ОбъединитьЭлементы(р); Имена;",
       "абв"},
      {"о := СоздатьСписокОбъектов(а, б); Итог := ЦелоеВСтроку(о.ИндексОбъекта(б)) + ЦелоеВСтроку(о.ИндексОбъекта(в));",
       "1-1"},
      {"о := СоздатьСписокОбъектов; если о.ПоследнийПункт = нуль тогда Итог := 'пусто';", "пусто"},
      {"о := СоздатьСписокОбъектов(а, б); с := о.ПоследнийПункт; Итог := с.Стр(0);", "б"},
      {"о := СоздатьСписокОбъектов; Итог := ЦелоеВСтроку(о.Добавить(в)) + ЦелоеВСтроку(о.Добавить(а)); Имена;", "ва"},
      {"о := СоздатьСписокОбъектов(а, в); о.Вставить(1, б); о.Вставить(3, г); Имена;", "абва"},
      {"о := СоздатьСписокОбъектов(а, б, в); о.Удалить(1); о.Удалить(5); о.Удалить(-1); Имена;", "ав"},
      {"о := СоздатьСписокОбъектов(а, б); о.Пункт(0) := в; о.Очистить; о.Добавить(б); Имена;", "б"},
      {"о := СоздатьСписокОбъектов(а, б); о.Пункт(1) := в; Имена;", "ав"},
  };
  for (const Row& r : rows) EXPECT_ANSI_EQ(Run(r.Body), r.Expected) << r.Body;
}

// Inserting into a list of one may use position 1 at most, so 2 fails. 4294967296 cut to 32 bits
// would be 0 and 4294967297 would be 1, both valid there, so a narrowed position would show up as
// "<no error>". The closing "-10" is index -1 followed by count 0.
TEST_F(ObjectListsTest, PositionsOutsideTheListAreScriptErrors) {
  for (const char* body : {"о := СоздатьСписокОбъектов; с := о.Пункт(0);", "о := СоздатьСписокОбъектов(а); о.Пункт(1) := б;",
                           "о := СоздатьСписокОбъектов(а); о.Вставить(2, б);",
                           // Positions past 32 bits do not wrap around to one inside the list.
                           "о := СоздатьСписокОбъектов(а); с := о.Пункт(4294967296);",
                           "о := СоздатьСписокОбъектов(а); о.Пункт(4294967296) := б;",
                           "о := СоздатьСписокОбъектов(а); о.Вставить(4294967297, б);"})
    EXPECT_NE(ErrorOf(body), "<no error>") << body;
  // A missing list does nothing and finds nothing.
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(о.ИндексОбъекта(а)) + ЦелоеВСтроку(о.Количество); о.Очистить;"), "-10");
}

TEST_F(ObjectListsTest, SortedByTheReferencesValue) {
  TMemberCalls calls;
  Session.Host.Context().Bind(calls.P);
  auto& list = *plat::Construct<TItems>();
  calls.P.RegisterObject(&list);
  // The references are bare numbers that point at no object, so the sort has to compare the
  // pointer values themselves and must not follow them.
  for (NativeInt ref : {30, 10, 20}) list.Add(reinterpret_cast<void*>(ref));
  calls.Get(&list, 1278, {}, 1270);
  EXPECT_EQ(reinterpret_cast<NativeInt>(list.Items(0)), 10);
  EXPECT_EQ(reinterpret_cast<NativeInt>(list.Items(2)), 30);
  // With 10 first and 30 last, a count of 3 shows that the sort dropped nothing.
  EXPECT_ANSI_EQ(calls.GetText(&list, 1270, {}, 1270), "Count: 3");
}

TEST_F(ObjectListsTest, AQueryParameterThroughItsMembers) {
  TMemberCalls calls;
  Session.Host.Context().Bind(calls.P);
  auto& param = *plat::Construct<plat::TParam>();
  calls.P.RegisterObject(&param);
  param.SetName("код");
  constexpr Word QueryParam = 1250;
  // Assign takes the new value from the processor's result of the matching kind, so each Set call
  // must come right before its Assign.
  calls.P.SetIntResult(41);
  calls.Assign(&param, 1251, {}, QueryParam);
  EXPECT_EQ(calls.GetInt(&param, 1251, {}, QueryParam), 41);
  // The members are views of one value: the 41 stored as an integer reads back here as text, and
  // the text assigned next replaces it.
  EXPECT_ANSI_EQ(calls.GetText(&param, 1253, {}, QueryParam), "41");
  calls.P.SetStrReg(rgRes, "текст");
  calls.Assign(&param, 1253, {}, QueryParam);
  EXPECT_ANSI_EQ(param.AsString(), "текст");
  calls.P.SetFltResult(2.5);
  calls.Assign(&param, 1252, {}, QueryParam);
  calls.Get(&param, 1252, {}, QueryParam);
  EXPECT_DOUBLE_EQ(calls.P.FltResult(), 2.5);
  calls.P.SetStrReg(rgRes, "номер");
  calls.Assign(&param, 1255, {}, QueryParam);
  EXPECT_ANSI_EQ(calls.GetText(&param, 1255, {}, QueryParam), "номер");
}

}  // namespace
}  // namespace qrv::abl::test
