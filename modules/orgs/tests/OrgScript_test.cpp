// Organisations through the script call path: the declarations the
// compiler reads, the global procedures, the members of organisations,
// banks, accounts, groups and the module object, read, called and assigned
// through the module's script interface with a stand-alone call frame, a
// user's text turned into an object, and the outside organisation database
// read into a script table.
#include "OrgsFixture.h"
#include "RunTogether.h"

#include "ScriptFrame.h"
#include "ScriptNameTables.h"
#include "sOrgOutside.h"

#include "PrjObjects.h"
#include "StaticSet.h"
#include "UText.h"
#include "XMLTree.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orgscripttest {

using namespace orgstest;
using bookstest::ResultText;
using bookstest::TArg;
using bookstest::TTypedFrame;
using bookstest::TWatchFrame;
using qrv::AsKey;
using qrv::AsPointer;

// The full number of a script member: the module's number in the upper part and the index in the
// lower 16 bits, so an index has to stay below 65536. Subtracting Member(0) gives the index back,
// which is how MemberLines prints 2311 rather than the full number.
constexpr Integer Member(Integer index) { return orgs::OrgsModuleID * 65536 + index; }

class TOrgScriptFixture : public OrgsFixture {
 protected:
  TComPtr<qrv::IImplementator> Names() { return bookstest::ScriptNamesOf(Itf()); }
  // Runs one member through the module's script interface and returns the frame, not just the
  // result, so that a test can also read what the call wrote into its parameters. The object's key
  // travels as a pointer value. F chooses the kind of frame: TWatchFrame makes the same call as a
  // debugger's watch would.
  template <class F = TTypedFrame>
  TComPtr<qrv::IProcessor> Get(Integer objType, Integer obj, Integer index, std::initializer_list<TArg> args = {}) {
    return bookstest::GetMember<F>(Itf(), Admin.Get(), Member(index), objType, AsPointer(obj), args);
  }
  // The result as text: an object or another pointer value reads as "#" and its number, an integer
  // as its digits, no object as an empty text. "#2" and "2" are therefore different answers, while
  // an empty string and no object look the same.
  AnsiString Text(Integer objType, Integer obj, Integer index, std::initializer_list<TArg> args = {}) {
    return ResultText(Get(objType, obj, index, args).Get());
  }
  // A global procedure's result.
  AnsiString Call(Integer index, std::initializer_list<TArg> args) { return Text(0, 0, index, args); }
  // The set function puts the new value into the frame as its result before the assignment; args
  // are the member's own parameters, such as the name and date of Параметр.
  void Set(Integer objType, Integer obj, Integer index, const std::function<void(qrv::IProcessor*)>& set,
           std::initializer_list<TArg> args = {}) {
    bookstest::SetMember(Itf(), Admin.Get(), Member(index), objType, AsPointer(obj), set, args);
  }
  static std::function<void(qrv::IProcessor*)> Int(plat::NativeInt value) { return bookstest::IntValue(value); }
  // The key is captured by value, so the function may be stored in a case table and called later.
  // Obj(0) assigns no object: the null pointer ends up as 0 in the column.
  static std::function<void(qrv::IProcessor*)> Obj(Integer key) {
    return [key](qrv::IProcessor* p) { p->SetPtrResult(AsPointer(key)); };
  }
  static std::function<void(qrv::IProcessor*)> Str(const AnsiString& value) { return bookstest::StrValue(value); }
  // Joins the keys with spaces in list order, so a comparison such as "99 11 12" checks the order
  // of the items as well as their presence.
  static AnsiString ListText(const qrv::TItems& list) {
    AnsiString text;
    for (Integer i = 0; i < list.Count(); ++i) text += (i ? " " : "") + std::to_string(list.GetRef(i));
    return text;
  }
  AnsiString Count(const AnsiString& where) {
    return Scalar(System.get(), "select count(*) from Organizations where " + where);
  }
};

// ---- declarations

class OrgScriptNamesTest : public TOrgScriptFixture {
 protected:
  // One line for each member of the given type, in the order the module declared them: name,
  // index, "ro" or "rw", result type. "Организации 109 ro 2660" is a read-only member with index
  // 109 that gives an object of type 2660. The type is compared as text, so the globals are asked
  // for as "0".
  static std::vector<AnsiString> MemberLines(const configtest::TScriptNameTables& tables, const AnsiString& type) {
    std::vector<AnsiString> lines;
    for (Integer i = 0; i < tables.Members->Count(); ++i) {
      tables.Members->SetRecordIndex(i);
      if (tables.Members->Get_Sector(0)->Get_AsString() != type) continue;
      lines.push_back(tables.Members->Get_Sector(1)->Get_AsString() + " " +
                      std::to_string(tables.Members->Get_Sector(2)->Get_AsInteger() - Member(0)) + " " +
                      (tables.Members->Get_Sector(3)->Get_AsBoolean() ? "ro" : "rw") + " " +
                      tables.Members->Get_Sector(4)->Get_AsString());
    }
    return lines;
  }
};

TEST_F(OrgScriptNamesTest, TypesMembersAndParametersAsCompiled) {
  const Integer budget = Bind<qrv::IConfigResource>()->AddStr032("Бюджетная");
  const Integer bad = Bind<qrv::IConfigResource>()->AddStr032("Два слова");
  const Integer clash = Bind<qrv::IConfigResource>()->AddStr032("Банк");
  // Three categories with identifiers of different quality: one usable word, one made of two
  // words, one equal to the name of a fixed type. Only the first may become a type. They are
  // written before Start, so the module has them when its names are asked for.
  CategorySet("\\Бюджетные", {{"Номер", 1}, {"Идентификатор", budget}, {"Категория", 10}});
  CategorySet("\\Прочие", {{"Номер", 2}, {"Идентификатор", bad}, {"Категория", 20}});
  CategorySet("\\Банковские", {{"Номер", 3}, {"Идентификатор", clash}, {"Категория", 30}});
  Start();
  TComPtr<configtest::TParamNames> params(plat::Construct<configtest::TParamNames>());
  configtest::TScriptNameTables tables;
  Names()->MapIdentifiers(nullptr, tables.Types.get(), tables.Members.get(), params.Get());

  // The third number is the parent type, -1 for none: "Банк 2330 2310 0" says that a bank is an
  // organisation. The first line has no name and the number 0 and stands for the globals. The
  // comparison covers the order too.
  std::vector<AnsiString> types;  // "name number parent info" in order
  for (Integer i = 0; i < tables.Types->Count(); ++i) {
    tables.Types->SetRecordIndex(i);
    types.push_back(tables.Types->Get_Sector(0)->Get_AsString() + " " +
                    std::to_string(tables.Types->Get_Sector(1)->Get_AsInteger()) + " " +
                    std::to_string(tables.Types->Get_Sector(2)->Get_AsInteger()) + " " +
                    std::to_string(tables.Types->Get_Sector(4)->Get_AsInteger()));
  }
  EXPECT_EQ(types, (std::vector<AnsiString>{" 0 -1 0", "Организация 2310 -1 0", "Учреждение 2778 2310 0",
                                            "Бюджетная 2468 2310 0", "МодульОрганизаций 2660 -1 1",
                                            "БанковскийСчет 2320 -1 0", "Банк 2330 2310 0",
                                            "ГруппаОрганизации 2325 -1 0"}))
      << "a class named with two words or with a fixed type's name has no type";

  EXPECT_EQ(MemberLines(tables, "0"),
            (std::vector<AnsiString>{
                "Организации 109 ro 2660", "ВыбратьОрганизацию 101 ro 1", "ВыбратьСчетВБанке 102 ro 1",
                "НайтиОрганизацию 103 ro 2310", "НайтиБанк 104 ro 2330", "НайтиБанковскийСчет 105 ro 2320",
                "СоздатьОрганизацию 106 ro 2310", "СоздатьБанк 107 ro 2330", "СоздатьБанковскийСчет 108 ro 2320",
                "ОрганизацияПоНаименованию 110 ro 2310", "ОрганизацияПоВнешнемуКлючу 113 ro 2310",
                "БанковскийСчетПоВнешнемуКлючу 114 ro 2320"}));
  EXPECT_EQ(MemberLines(tables, "2310"),
            (std::vector<AnsiString>{
                "Наименование 2311 rw 3", "ИНН 2312 rw 3", "Страна 2323 rw 3", "Регион 2313 rw 3", "Район 2319 rw 3",
                "Город 2314 rw 3", "Улица 2315 rw 3", "Дом 2316 rw 3", "Индекс 2318 rw 3", "Корпус 2320 rw 3",
                "Квартира 2321 rw 3", "Телефон 2322 rw 3", "КПП 2324 rw 3", "ОКПО 2325 rw 3", "ОКОНХ 2326 rw 3",
                "КОПФ 2327 rw 3", "КФС 2328 rw 3", "РегистрационныйНомер 2329 rw 3", "ЯвляетсяБанком 2317 rw 1",
                "КоличествоСчетов 2330 ro 1", "Счет 2331 ro 2320", "ПолноеНазвание 2332 rw 3",
                "СписокПодведомственных 2333 ro 0", "Распорядитель 2334 rw 2310", "СчетПоТипуСредств 2335 ro 2320",
                "ВнешнийКлюч 2336 rw 1", "Тип 2337 rw 2315", "Логотип 2338 rw 1", "Параметр 2340 rw 2772",
                "Адрес 2341 rw 2060", "Группа 2342 rw 2325", "ДатаЗакрытия 2343 rw 2400"}));
  // These types declare no members of their own and take those of their parent 2310;
  // FieldsReadAndAssigned reads index 2311 through 2468 and 2312 through 2778.
  for (const char* inheriting : {"2778", "2468"}) EXPECT_TRUE(MemberLines(tables, inheriting).empty()) << inheriting;
  EXPECT_EQ(MemberLines(tables, "2660"),
            (std::vector<AnsiString>{"НачатьИзменения 2661 ro 0", "ЗакончитьИзменения 2662 ro 0",
                                     "ПереоткрытьДанные 2663 ro 0", "Подключение 2664 ro 1300",
                                     "ГруппаПоТипу 2665 ro 2325", "СоздатьГруппу 2666 ro 2325",
                                     "НайтиГруппу 2667 ro 2325", "ИстинныйКлючСчетаВTresca 2669 ro 1",
                                     "ИстинныйКлючОрганизацииВTresca 2670 ro 1", "ЗакачатьДанныеTresca 2668 ro 1",
                                     "ЗакачатьДанные 2671 ro 1"}));
  const AnsiString facial = std::to_string(Orgs->FacialAccType());
  // Indexes are unique only within a type and may equal a type's number. 2330 is the bank type,
  // the account count of an organisation and, in this list, the mark that an account has dependent
  // ones. A member is therefore named by its type and index together.
  EXPECT_EQ(MemberLines(tables, "2320"),
            (std::vector<AnsiString>{
                "Наименование 2321 rw 3", "Организация 2322 rw 2310", "Банк 2323 rw 2330", "Лицевой 2324 rw 1",
                "Расшифровка 2325 rw 3", "РасчетныйСчет 2326 rw 2320", "ТипСредств 2327 rw 2467",
                "ДатаЗакрытия 2328 rw 2400", "ВнешнийКлюч 2329 rw 1", "ИмеетЗависимыеСчета 2330 ro 1",
                "СписокЗависимыхСчетов 2331 ro 0", "Параметр 2332 rw 2772", "ЛицевойСчет 2333 rw " + facial}));
  EXPECT_EQ(MemberLines(tables, "2330"),
            (std::vector<AnsiString>{"БИК 2344 rw 3", "КорСчет 2345 rw 3", "КоличествоСчетов 2346 ro 1"}));
  EXPECT_EQ(MemberLines(tables, "2325"),
            (std::vector<AnsiString>{"Наименование 2326 rw 3", "РодительскаяГруппа 2327 rw 2325"}));

  // The parameters of the members above, one after another in declaration order: the first two
  // belong to ВыбратьОрганизацию, the next two to ВыбратьСчетВБанке. Square brackets mark a
  // parameter the call may leave out and "=" gives its default; a change in the number or order of
  // members shifts this text.
  EXPECT_EQ(params->Text,
            "Организация:2310 Группа:2325 Счет:2320 Группа:2325 ИНН:3 КПП:3 БИК:3 Счет:3 ИНН:3 Наименование:3 КПП:3 "
            "[ВнешнийКлюч]:1 БИК:3 Наименование:3 Счет:3 Организация:2310 Банк:2330 Наименование:3 ВнешнийКлюч:1 "
            "ВнешнийКлюч:1 Лицевой:1 Индекс:1 Список:1270 ТипСредств:2467 [Дата]:2400 Идентификатор:3 [Дата]:2400 "
            "Сохранить = да:1 Тип:1 Имя:3 Тип:1 Имя:3 Ключ:1 Ключ:1 Таблица:1160 Тип:1 Фильтр:3 Данные:1440 "
            "[СРасшифровкой = нет]:1 Список:1270 Идентификатор:3 ");
}

TEST_F(OrgScriptNamesTest, OptionBitsForEveryType) {
  Start();
  // The answer does not depend on the type: 4242, which the module declares no type for, gets the
  // same bits as the declared ones.
  for (const Integer type : {0, 2310, 2320, 2325, 2330, 2660, 2778, 2468, 4242})
    EXPECT_EQ(Itf()->GetObjectOptions(type), 257) << type;
}

// ---- global procedures

class OrgScriptGlobalsTest : public TOrgScriptFixture {};

TEST_F(OrgScriptGlobalsTest, FindsByTaxNumbersBankCodeAccountNameAndName) {
  // The rows differ in just what a find has to tell apart: two organisations share an INN and
  // differ by KPP, two accounts share a number under different organisations, and one record has a
  // BIK without the bank mark.
  Load({{.ID = 1, .Name = "Альфа", .INN = "7701", .KPP = ""},
        {.ID = 2, .Name = "Альфа филиал", .INN = "7701", .KPP = "001"},
        {.ID = 3, .Name = "Банк", .BIK = "044525", .Bank = true},
        {.ID = 4, .Name = "Не банк", .BIK = "044526"}},
       {{.ID = 10, .Name = "40702810", .OrgID = 1}, {.ID = 11, .Name = "40702810", .OrgID = 2}});
  // Result is in the form Text gives: "#1" for the organisation with key 1, an empty text when
  // nothing is found.
  struct TCase {
    const char* What;
    Integer Index;
    std::initializer_list<TArg> Args;
    const char* Result;
  } const cases[] = {
      {"INN with an empty KPP", 103, {{"7701"}, {""}}, "#1"},
      {"INN and KPP", 103, {{"7701"}, {"001"}}, "#2"},
      {"an unknown KPP", 103, {{"7701"}, {"002"}}, ""},
      {"a bank by BIK", 104, {{"044525"}}, "#3"},
      {"the mark is not looked at", 104, {{"044526"}}, "#4"},
      {"the first account of that number", 105, {{"40702810"}}, "#10"},
      {"no account", 105, {{"1"}}, ""},
      {"a name, letter case ignored", 110, {{"альфа"}}, "#1"},
      {"the module object", 109, {}, "#19"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Call(c.Index, c.Args), c.Result) << c.What;
}

// The finds by name, BIK and account number follow what changes the
// records: assignments, a facial switch emptying the number, creations and
// deletions; an old value names nobody any more.
TEST_F(OrgScriptGlobalsTest, FindsFollowRenamesCreationsAndDeletions) {
  Load({{.ID = 1, .Name = "Альфа", .INN = "7701"}, {.ID = 2, .Name = "Банк", .BIK = "044525", .Bank = true},
        {.ID = 3, .Name = "Бета"}},
       {{.ID = 10, .Name = "40702810", .OrgID = 1}, {.ID = 11, .Name = "40702811", .OrgID = 3}});
  struct TCase {
    Integer Index;
    const char* Text;
    const char* Result;
  };
  auto check = [&](const char* step, std::initializer_list<TCase> cases) {
    for (const TCase& c : cases) EXPECT_EQ(Call(c.Index, {{c.Text}}), c.Result) << step << ": " << c.Index << " " << c.Text;
  };
  // These finds also have a job beyond their answers: the first find builds the index, so the
  // changes that follow have to be carried into indexes that already exist.
  check("loaded", {{110, "АЛЬФА", "#1"}, {104, "044525", "#2"}, {105, "40702810", "#10"}});

  // One change for each way a key can move: a name through the organisation type, a BIK through
  // the bank type, a number assigned to an account, and a number lost through the facial mark.
  Set(2310, 1, 2311, Str("Гамма"));
  Set(2330, 2, 2344, Str("044999"));
  Set(2320, 10, 2321, Str("40702899"));
  Set(2320, 11, 2324, Int(1));  // a facial account loses its number
  check("changed", {{110, "Альфа", ""},
                    {110, "гамма", "#1"},
                    {104, "044525", ""},
                    {104, "044999", "#2"},
                    {105, "40702810", ""},
                    {105, "40702899", "#10"},
                    {105, "40702811", ""}});

  const AnsiString made = Call(106, {{""}, {"Дельта"}, {""}, {.Int = 0}});
  const AnsiString bank = Call(107, {{"045000"}, {"Новый банк"}});
  const AnsiString account = Call(108, {{"40703000"}, {.Ptr = AsPointer(3)}, {.Ptr = nullptr}});
  // Checks the shape before std::stoi below takes the digits after the "#"; an empty result would
  // make that conversion throw.
  ASSERT_EQ(made.substr(0, 1), "#");
  check("created", {{110, "дельта", made.c_str()}, {104, "045000", bank.c_str()}, {105, "40703000", account.c_str()}});

  // Accounts run by organisation: #10 (of organisation 1) comes before the
  // new account (of organisation 3) once it takes the same number.
  Set(2320, 10, 2321, Str("40703000"));
  check("same number", {{105, "40703000", "#10"}});

  // DeleteObject answers with a text, and an empty one means the record was deleted. Once #10 is
  // gone, the number 40703000 has to pass to the other account that holds it, not vanish from the
  // index with the first holder.
  EXPECT_EQ(Orgs->DeleteObject(Admin.Get(), 2320, 10), "");
  EXPECT_EQ(Orgs->DeleteObject(Admin.Get(), 2310, std::stoi(made.substr(1))), "");
  check("deleted",
        {{105, "40702899", ""}, {105, "40703000", account.c_str()}, {110, "Дельта", ""}, {110, "Бета", "#3"}});
}

// The finds by name, tax numbers and account number follow rows another
// server wrote (the index already built when the notice comes) and
// organisations a package re-coded or renamed; an old value names nobody
// any more.
TEST_F(OrgScriptGlobalsTest, FindsFollowOtherServersAndPackages) {
  Load({{.ID = 1, .Name = "Альфа", .INN = "7701", .ExternalKey = 500}, {.ID = 2, .Name = "Бета"}},
       {{.ID = 10, .Name = "407", .OrgID = 1}, {.ID = 11, .Name = "408", .OrgID = 2}});
  // Plays another server: the row is written with plain SQL behind the module's back, and
  // SynchRecord then delivers the notice with its key and status. The SQL has to come first, since
  // the module learns the new values from the row itself.
  auto elsewhere = [&](qrv::TDataManager* table, const AnsiString& sql, Integer id, Integer status) {
    System->ExecQuickQuery(sql);
    EXPECT_TRUE(table->SynchRecord(id, status, false, true)) << sql;
  };
  // Imports a package with a single organisation made of the given values. ExternalKey 500 is the
  // one loaded for record 1, so these packages change that record and add none.
  auto package = [&](std::initializer_list<std::pair<const char*, const char*>> values) {
    qrv::TXMLNodes tree("Package");
    qrv::TXMLNodes* node = tree.NodeByName("organizations", true)->CreateNode("Item");
    for (const auto& [name, value] : values) node->SetValue(name, value);
    EXPECT_TRUE(Itf()->PackageUpdate(Admin.Get(), qrv::NodeInterface(&tree).Get()));
  };
  qrv::TDataManager* orgs = Orgs->Organizations();
  qrv::TDataManager* accounts = Orgs->Accounts();
  // A find by one text, or by INN and KPP (an empty KPP) for 103.
  struct TFind {
    Integer Index;
    const char* Text;
    const char* Result;
  };
  // The steps build on each other, and each is followed by its finds before the next one runs.
  // Organisation 1, for example, goes from "Альфа" to "Гамма" to "Эпсилон", and its INN from 7701
  // to 7702 to 7703, which the rename by package has to leave alone.
  const struct {
    const char* Step;
    std::function<void()> Do;
    std::vector<TFind> Finds;
  } steps[] = {
      {"as loaded", [] {}, {{110, "альфа", "#1"}, {105, "407", "#10"}, {103, "7701", "#1"}}},
      {"renamed elsewhere",
       [&] { elsewhere(orgs, "update Organizations set Name = 'Гамма', INN = '7702' where ID = 1", 1, qrv::rsModified); },
       {{110, "Альфа", ""}, {110, "гамма", "#1"}, {103, "7701", ""}, {103, "7702", "#1"}}},
      {"renumbered elsewhere",
       [&] { elsewhere(accounts, "update Accounts set Name = '409' where ID = 10", 10, qrv::rsModified); },
       {{105, "407", ""}, {105, "409", "#10"}}},
      {"created elsewhere",
       [&] {
         elsewhere(orgs, "insert into Organizations (ID, Name) values (3, 'Дельта')", 3, qrv::rsInserted);
         elsewhere(accounts, "insert into Accounts (ID, Name, OrgID) values (12, '410', 3)", 12, qrv::rsInserted);
       },
       {{110, "Дельта", "#3"}, {105, "410", "#12"}}},
      {"deleted elsewhere",
       [&] {
         elsewhere(accounts, "delete from Accounts where ID = 11", 11, qrv::rsDeleted);
         elsewhere(orgs, "delete from Organizations where ID = 2", 2, qrv::rsDeleted);
       },
       {{105, "408", ""}, {110, "Бета", ""}}},
      // Its name orders the table: a rename moves the record, a new INN
      // alone leaves it in place.
      {"re-coded by a package",
       [&] { package({{"ExternalKey", "500"}, {"INN", "7703"}}); },
       {{103, "7702", ""}, {103, "7703", "#1"}, {110, "гамма", "#1"}}},
      {"renamed by a package",
       [&] { package({{"ExternalKey", "500"}, {"Name", "Эпсилон"}}); },
       {{110, "Гамма", ""}, {110, "ЭПСИЛОН", "#1"}, {103, "7703", "#1"}}},
  };
  for (const auto& step : steps) {
    step.Do();
    for (const TFind& find : step.Finds) {
      // Member 103 takes two arguments, INN and KPP, so it gets an empty KPP along with the text;
      // the other finds take one.
      const AnsiString found =
          find.Index == 103 ? Call(find.Index, {{find.Text}, {""}}) : Call(find.Index, {{find.Text}});
      EXPECT_EQ(found, find.Result) << step.Step << ": " << find.Index << " " << find.Text;
    }
  }
}

// Empty BIKs and account numbers are not indexed; finding by one answers
// the first record in table order without one, and follows changes to and
// from an empty value.
TEST_F(OrgScriptGlobalsTest, EmptyBankCodeAndNumberFindTheFirstRecordWithout) {
  // The first letters of the names fix the table order as records 1, 2, 3. Record 2 is then the
  // first without a BIK, and account 11 the first without a number.
  Load({{.ID = 1, .Name = "А банк", .BIK = "044525", .Bank = true},
        {.ID = 2, .Name = "Б клиент"},
        {.ID = 3, .Name = "В клиент"}},
       {{.ID = 10, .Name = "407", .OrgID = 2}, {.ID = 11, .Name = "", .OrgID = 2}, {.ID = 12, .Name = "", .OrgID = 3}});
  EXPECT_EQ(Call(104, {{""}}), "#2");
  EXPECT_EQ(Call(105, {{""}}), "#11");
  // The BIK is assigned through the bank type although record 2 has no bank mark; the member works
  // on the record, not on the mark. With 2 and 11 filled in, the next ones without a value, 3 and
  // 12, have to answer.
  Set(2330, 2, 2344, Str("045000"));
  Set(2320, 11, 2321, Str("408"));
  EXPECT_EQ(Call(104, {{""}}), "#3") << "a BIK given";
  EXPECT_EQ(Call(105, {{""}}), "#12") << "a number given";
  EXPECT_EQ(Call(105, {{"408"}}), "#11");
  // Record 1 and account 10 stand before the ones that answered last, so emptying their values has
  // to move the answer back to them, and their old values must find nothing.
  Set(2330, 1, 2344, Str(""));
  Set(2320, 10, 2321, Str(""));
  EXPECT_EQ(Call(104, {{""}}), "#1") << "a BIK emptied";
  EXPECT_EQ(Call(105, {{""}}), "#10") << "a number emptied";
  EXPECT_EQ(Call(104, {{"044525"}}), "");
  EXPECT_EQ(Call(105, {{"407"}}), "");
}

// With nothing to find by, an organisation whose name is empty is neither
// answered nor changed.
TEST_F(OrgScriptGlobalsTest, NothingGivenLeavesAnOrganisationWithAnEmptyName) {
  // The two records would show a wrong match in opposite ways. If 106 took the empty name for a
  // find, it would clear the bank mark of record 1; if 107 did, it would set the mark of record 2.
  // Both marks and the count are checked to be unchanged.
  Load({{.ID = 1, .Name = "", .Bank = true}, {.ID = 2, .Name = ""}});
  EXPECT_EQ(Call(106, {{""}, {""}, {""}, {.Int = 0}}), "");
  EXPECT_EQ(Call(107, {{""}, {""}}), "");
  EXPECT_EQ(Column("Organizations", "IsBank", 1), "-1");
  EXPECT_EQ(Column("Organizations", "IsBank", 2), "0");
  EXPECT_EQ(Count("1 = 1"), "2");
}

TEST_F(OrgScriptGlobalsTest, CreatingOrganisations) {
  Load({{.ID = 1, .Name = "Банк по ИНН", .INN = "500", .KPP = "01", .Bank = true},
        {.ID = 2, .Name = "С ключом", .ExternalKey = 77}});
  EXPECT_EQ(Call(106, {{""}, {""}, {""}, {.Int = 0}}), "") << "nothing given";
  // A key that finds nothing is not enough to create an organisation: there must be at least an
  // INN, a name or a KPP beside it, or the caller would get an empty record.
  EXPECT_EQ(Call(106, {{""}, {""}, {""}, {.Int = 12345}}), "") << "an unknown key with nothing else";
  EXPECT_EQ(Count("1 = 1"), "2");

  // The arguments are INN, name, KPP and outside key, with 0 for no key. Without a name the record
  // is called after its own key, so the expected name can be put together only after the call.
  const AnsiString made = Call(106, {{"7702"}, {""}, {""}, {.Int = 0}});
  ASSERT_FALSE(made.empty());
  const AnsiString id = made.substr(1);
  EXPECT_EQ(Column("Organizations", "Name", std::stoi(id)), "Новая организация (" + id + ")");
  EXPECT_EQ(Call(106, {{"7702"}, {""}, {""}, {.Int = 0}}), made) << "found again by INN and the empty KPP";

  EXPECT_EQ(Call(106, {{"500"}, {""}, {"01"}, {.Int = 0}}), "#1");
  EXPECT_EQ(Column("Organizations", "IsBank", 1), "0") << "a bank found so loses its mark";
  EXPECT_EQ(Column("Organizations", "Name", 1), "Банк по ИНН") << "an empty name keeps the old one";

  EXPECT_EQ(Call(106, {{""}, {"Новое имя"}, {""}, {.Int = 77}}), "#2") << "the key finds it";
  EXPECT_EQ(Column("Organizations", "Name", 2), "Новое имя");
  // With a key other than 0 the search goes by that key: the second call makes another
  // organisation even though INN 900 with an empty KPP is already there. The unknown key is not
  // written to the new record, so repeating the call does not find it either.
  const AnsiString first = Call(106, {{"900"}, {"Внешняя"}, {""}, {.Int = 555}});
  EXPECT_EQ(Column("Organizations", "coalesce(ExternalKey, 'null')", std::stoi(first.substr(1))), "null");
  EXPECT_NE(Call(106, {{"900"}, {"Внешняя"}, {""}, {.Int = 555}}), first) << "the key is not stored: a second one";
  EXPECT_EQ(Count("INN = '900'"), "2");

  const AnsiString named = Call(106, {{""}, {"Только имя"}, {""}, {.Int = 0}});
  EXPECT_EQ(Call(106, {{""}, {"ТОЛЬКО ИМЯ"}, {""}, {.Int = 0}}), named) << "by name without tax numbers";
}

TEST_F(OrgScriptGlobalsTest, CreatingBanksAndAccounts) {
  Load({{.ID = 1, .Name = "Сбер", .BIK = "044525"}, {.ID = 2, .Name = "Клиент"}},
       {{.ID = 10, .Name = "407", .OrgID = 2, .BankID = 1}});
  // Without a BIK the name decides, whatever its letter case. The record found is marked as a bank
  // and takes the spelling of the call, so "Сбер" becomes "СБЕР".
  EXPECT_EQ(Call(107, {{""}, {"СБЕР"}}), "#1") << "by name when no BIK";
  EXPECT_EQ(Column("Organizations", "IsBank || '/' || Name", 1), "-1/СБЕР") << "marked, the name as given";
  EXPECT_EQ(Call(107, {{"044525"}, {""}}), "#1");
  EXPECT_EQ(Column("Organizations", "Name", 1), "СБЕР") << "an empty name keeps the old one";
  EXPECT_EQ(Call(107, {{""}, {""}}), "");
  const AnsiString bank = Call(107, {{"049999"}, {""}});
  ASSERT_FALSE(bank.empty());
  EXPECT_EQ(Column("Organizations", "Name || '/' || IsBank || '/' || BIK", std::stoi(bank.substr(1))),
            "Новый банк (" + bank.substr(1) + ")/-1/049999");

  // The organisation is required even when the number exists: 407 is held by account 10, yet
  // without an organisation the call neither finds it nor makes a new one.
  EXPECT_EQ(Call(108, {{"407"}, {.Ptr = nullptr}, {.Ptr = AsPointer(1)}}), "") << "no organisation";
  EXPECT_EQ(Call(108, {{"407"}, {.Ptr = AsPointer(2)}, {.Ptr = nullptr}}), "#10");
  EXPECT_EQ(Column("Accounts", "BankID", 10), "1") << "a null bank leaves it";
  // A given bank replaces the one stored in the account that was found, while a null bank, as in
  // the call before, leaves it.
  EXPECT_EQ(Call(108, {{"407"}, {.Ptr = AsPointer(2)}, {.Ptr = AsPointer(std::stoi(bank.substr(1)))}}), "#10");
  EXPECT_EQ(Column("Accounts", "BankID", 10), bank.substr(1));
  const AnsiString other = Call(108, {{"407"}, {.Ptr = AsPointer(1)}, {.Ptr = nullptr}});
  EXPECT_NE(other, "#10") << "the same number of another organisation";
  const AnsiString empty1 = Call(108, {{""}, {.Ptr = AsPointer(2)}, {.Ptr = nullptr}});
  const AnsiString empty2 = Call(108, {{""}, {.Ptr = AsPointer(2)}, {.Ptr = nullptr}});
  EXPECT_NE(empty1, empty2) << "an empty number is always a new account";
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts where OrgID = 2 and coalesce(Name, '') = ''"), "2");
}

// Creating an account looks for the organisation's own account of that
// number, whatever other organisations hold it and wherever they stand in
// table order, under the number it holds now.
TEST_F(OrgScriptGlobalsTest, CreatingAnAccountFindsTheOrganisationsOwnNumber) {
  // Organisation 2 holds the number 407 second in table order, after organisation 1, and also has
  // an account without a number and one with a letter in it, for the comparison without regard to
  // case.
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}, {.ID = 3, .Name = "Гамма"}},
       {{.ID = 10, .Name = "407", .OrgID = 1},
        {.ID = 11, .Name = "407", .OrgID = 2},
        {.ID = 12, .Name = "408", .OrgID = 2},
        {.ID = 13, .Name = "", .OrgID = 2},
        {.ID = 14, .Name = "40A", .OrgID = 2}});
  auto create = [&](const char* number, Integer org) {
    return Call(108, {{number}, {.Ptr = AsPointer(org)}, {.Ptr = nullptr}});
  };
  auto accounts = [&] { return Scalar(System.get(), "select count(*) from Accounts"); };
  EXPECT_EQ(create("407", 2), "#11") << "another organisation's account comes first";
  EXPECT_EQ(create("40a", 2), "#14") << "letter case ignored";
  EXPECT_EQ(accounts(), "5");

  const AnsiString made = create("407", 3);
  EXPECT_TRUE(made != "#10" && made != "#11" && !made.empty()) << made;
  EXPECT_EQ(create("407", 3), made) << "a new account is found again";

  Set(2320, 12, 2321, Str("409"));
  EXPECT_EQ(create("409", 2), "#12") << "under its new number";
  // Written past the module and then announced, so the organisation's own lookup has to follow a
  // notice from outside just as it follows the assignment above.
  System->ExecQuickQuery("update Accounts set Name = '410' where ID = 11");
  ASSERT_TRUE(Orgs->Accounts()->SynchRecord(11, qrv::rsModified, false, true));
  EXPECT_EQ(create("410", 2), "#11") << "renumbered by another server";
  // Five loaded accounts and the one made for organisation 3. The finds by 409 and 410 must not
  // have added any.
  EXPECT_EQ(accounts(), "6");

  EXPECT_NE(create("408", 2), "#12") << "its old number names it no more";
  EXPECT_NE(create("407", 2), "#11") << "nor the number it had before another server's change";
  const AnsiString empty = create("", 2);
  EXPECT_NE(empty, "#13") << "an empty number is always a new account";
  // Three more than before: 408 and 407 are no longer held by organisation 2, and an empty number
  // finds nothing, so each of the three calls made a new account, and 6 became 9.
  EXPECT_EQ(accounts(), "9");
}

// Organisations with no INN and KPP are found by those empty values as the
// first in table order (ClassType, Name) without them, following changes to
// and from empty values; a bank with a BIK alone has empty tax numbers. Four
// empty bank keys name no organisation, even while some hold none.
TEST_F(OrgScriptGlobalsTest, EmptyTaxNumbersFindTheFirstRecordWithoutAndEmptyBankKeysNone) {
  // None of the records has a class type, so the names alone give the order 4, 2, 1, 3. That order
  // explains the expected keys below.
  Load({{.ID = 1, .Name = "В пустая"},
        {.ID = 2, .Name = "Б с ИНН", .INN = "7701"},
        {.ID = 3, .Name = "Г пустая"},
        {.ID = 4, .Name = "А банк", .BIK = "044525", .Bank = true}});
  auto* table = dynamic_cast<orgs::TOrgTable*>(Orgs->Organizations());
  ASSERT_TRUE(table);
  auto byTaxPair = [&] { return Call(103, {{""}, {""}}); };
  // The record pointer is good only while the table is held for reading, so the hold is taken
  // before the find and lives until the key has been read from the record.
  auto byBank = [&] {
    qrv::TDataReadHold hold(table);
    const void* rec = table->FindByBank({"", "", "", ""});
    return rec ? "#" + std::to_string(table->KeyField()->GetAsInteger(rec)) : AnsiString();
  };
  // Each line assigns one value and names the organisation that then comes first without INN and
  // KPP. Giving 4 an INN leaves 1 as the first, since 2 has one already; a KPP for 1 moves the
  // answer to 3; emptying 2 and then 4 brings it back to 2 and to 4.
  const struct {
    const char* Step;
    Integer ID, Member;
    const char* Value;
    const char* TaxPair;
  } steps[] = {
      {"as loaded", 0, 0, "", "#4"},
      {"an INN given", 4, 2312, "7702", "#1"},
      {"a KPP alone is a key", 1, 2324, "001", "#3"},
      {"an INN emptied", 2, 2312, "", "#2"},
      {"an INN emptied again", 4, 2312, "", "#4"},
      {"a BIK emptied", 4, 2344, "", "#4"},
  };
  for (const auto& step : steps) {
    // An ID of 0 is the step without an assignment. Record 4 is addressed as a bank because the
    // BIK, index 2344, is a member of the bank type; the INN it inherits from the organisation
    // type.
    if (step.ID) Set(step.ID == 4 ? 2330 : 2310, step.ID, step.Member, Str(step.Value));
    EXPECT_EQ(byTaxPair(), step.TaxPair) << step.Step;
    EXPECT_EQ(byBank(), "") << step.Step;
  }
  // The INN that record 4 held for a while must have left the index, and a KPP without an INN has
  // to work as a full key of its own.
  EXPECT_EQ(Call(103, {{"7702"}, {""}}), "");
  EXPECT_EQ(Call(103, {{""}, {"001"}}), "#1");
}

TEST_F(OrgScriptGlobalsTest, SelectionConfirmedCancelledAndWatched) {
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}});
  AnsiString asked;
  // The fake client answers the dialog with object 2 and keeps what it was asked: the type to
  // choose from, the module and the object selected at first. The lambda refers to a local
  // variable, so it is taken out again before the test ends.
  Admin->OnClientRequest = [&asked](qrv::IXMLRequest* request) {
    asked = request->Get_Param("ObjType") + " " + request->Get_Param("Module") + " " + request->Get_Param("ObjRef");
    return bookstest::AnswerChosen(request, 2);
  };
  // The first argument is both input and output: it goes in as organisation 1 and comes back as
  // the chosen 2, which is why the frame is kept here. The result 1 says that something was
  // chosen.
  TComPtr<qrv::IProcessor> frame = Get(0, 0, 101, {{.Ptr = AsPointer(1)}, {.Ptr = nullptr}});
  EXPECT_EQ(ResultText(frame.Get()), "1");
  EXPECT_EQ(AsKey(frame->GetPtrParam(0)), 2);
  EXPECT_EQ(asked, "2310 organizations 1");
  Get(0, 0, 102, {{.Ptr = AsPointer(5)}, {.Ptr = nullptr}});
  EXPECT_EQ(asked, "2320 organizations 5");
  Admin->OnClientRequest = nullptr;
  frame = Get(0, 0, 101, {{.Ptr = AsPointer(1)}, {.Ptr = nullptr}});
  EXPECT_EQ(ResultText(frame.Get()), "0") << "cancelled";
  EXPECT_EQ(AsKey(frame->GetPtrParam(0)), 1) << "the argument keeps its value";

  // Under a debugger's watch no dialog opens and nothing is created.
  const size_t dialogs = Admin->ClientTokens.size();
  struct TWatched {
    Integer Type, Index;
    std::initializer_list<TArg> Args;
  } const watches[] = {
      {0, 101, {{.Ptr = AsPointer(1)}, {.Ptr = nullptr}}},
      {0, 106, {{"7709"}, {"Под часами"}, {""}, {.Int = 0}}},
      {0, 107, {{"049"}, {"Под часами"}}},
      {0, 108, {{"1"}, {.Ptr = AsPointer(1)}, {.Ptr = nullptr}}},
      {2660, 2666, {{"Под часами"}, {.Int = 2310}}},
  };
  // The watch frame has to be told once for each call that the member cannot be evaluated, and the
  // result stays empty. The key 19 is that of the module object and matters just for the last
  // case; the others are globals.
  for (const TWatched& w : watches) {
    TComPtr<qrv::IProcessor> watched = Get<TWatchFrame>(w.Type, 19, w.Index, w.Args);
    EXPECT_EQ(static_cast<TWatchFrame*>(watched.Get())->Disabled, 1) << w.Index;
    EXPECT_EQ(ResultText(watched.Get()), "") << w.Index;
  }
  EXPECT_EQ(Admin->ClientTokens.size(), dialogs);
  EXPECT_EQ(Count("Name = 'Под часами'"), "0");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Accounts"), "0");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from OrganizationGroups"), "0");
}

// ---- members

class OrgScriptMembersTest : public TOrgScriptFixture {};

TEST_F(OrgScriptMembersTest, FieldsReadAndAssigned) {
  Load({{.ID = 1, .Name = "Альфа", .INN = "7701", .KPP = "01", .BIK = "0445", .COR = "301", .ParentID = 2,
         .ExternalKey = 9, .ClassType = 12, .CloseDate = 45000},
        {.ID = 2, .Name = "Главная", .FullName = "Главная организация"},
        {.ID = 3, .Name = "Банк", .Bank = true}});
  // The full name falls back to the short one: record 2 has its own, record 1 answers "Альфа".
  // Bank members can be read from an organisation without the mark, and inherited ones through the
  // bank and class types. The missing record 99 gives empty results instead of an error.
  struct TRead {
    Integer Type, Obj, Index;
    const char* Result;
  } const reads[] = {
      {2310, 1, 2311, "Альфа"}, {2310, 1, 2312, "7701"},  {2310, 1, 2324, "01"},    {2310, 1, 2317, "0"},
      {2310, 1, 2334, "#2"},    {2310, 1, 2336, "9"},     {2310, 1, 2337, "#12"},   {2310, 1, 2343, "#45000"},
      {2310, 2, 2332, "Главная организация"}, {2310, 1, 2332, "Альфа"}, {2330, 1, 2344, "0445"},
      {2330, 1, 2345, "301"},   {2330, 1, 2311, "Альфа"}, {2468, 1, 2311, "Альфа"}, {2778, 1, 2312, "7701"},
      {2310, 99, 2311, ""},     {2310, 99, 2334, ""},     {2310, 1, 2325, ""},     {2330, 3, 2317, "-1"},
  };
  for (const TRead& r : reads) EXPECT_EQ(Text(r.Type, r.Obj, r.Index), r.Result) << r.Type << " " << r.Index;

  // Every line writes to record 1 and is checked in the database column right after its
  // assignment. Some columns are reached through a derived type, such as the KPP through the bank
  // type and the name through the class type 2468.
  struct TWrite {
    Integer Type, Index;
    std::function<void(qrv::IProcessor*)> Value;
    const char* Column;
    const char* Stored;
  } const writes[] = {
      {2310, 2311, Str("Новая"), "Name", "Новая"},
      {2310, 2312, Str("7799"), "INN", "7799"},
      {2310, 2329, Str("РН-1"), "SerialNumber", "РН-1"},
      {2310, 2317, Int(-1), "IsBank", "-1"},
      {2310, 2336, Int(31), "ExternalKey", "31"},
      {2310, 2334, Obj(0), "ParentID", "0"},
      {2310, 2342, Obj(-5), "GroupID", "-5"},
      {2330, 2344, Str("0499"), "BIK", "0499"},
      {2330, 2345, Str("302"), "COR", "302"},
      {2330, 2324, Str("02"), "KPP", "02"},
      {2468, 2311, Str("Через класс"), "Name", "Через класс"},
  };
  for (const TWrite& w : writes) {
    Set(w.Type, 1, w.Index, w.Value);
    EXPECT_EQ(Column("Organizations", w.Column, 1), w.Stored) << w.Type << " " << w.Index;
  }
  Set(2310, 1, 2325, Str("12345678"));
  EXPECT_EQ(Text(2310, 1, 2325), "") << "a code assigned is dropped";
  // Assigning to a key without a record is passed over without an error and must not create one.
  Set(2310, 99, 2311, Str("Нет такой"));
  EXPECT_EQ(Count("Name = 'Нет такой'"), "0");
}

TEST_F(OrgScriptMembersTest, CodesAndParametersOnDates) {
  // Dates are day numbers here; April 15 is 45 days after March 1 and lies between the two dates
  // on which values begin.
  constexpr Integer March1 = 45352, June1 = 45444, April15 = 45397;
  Load({{.ID = 1, .Name = "Альфа"}});
  // A value holds from its date until the next one begins. The working date April 15 therefore
  // reads the value of March 1, and June 1 already reads the one that begins that day.
  Orgs->SetOrgAttribute(Admin.Get(), 1, "ОКПО", March1, Store()->AddStr016("11111111"));
  Orgs->SetOrgAttribute(Admin.Get(), 1, "ОКПО", June1, Store()->AddStr016("22222222"));
  Admin->SetUsedDate(April15);
  EXPECT_EQ(Text(2310, 1, 2325), "11111111") << "the session's working date";
  Admin->SetUsedDate(June1);
  EXPECT_EQ(Text(2310, 1, 2325), "22222222");
  EXPECT_EQ(Text(2310, 1, 2326), "") << "no value";

  Set(2310, 1, 2340, Obj(100), {{"Оклад"}, {.Ptr = AsPointer(March1)}});
  Set(2310, 1, 2340, Obj(200), {{"Оклад"}, {.Ptr = AsPointer(June1)}});
  // Stored without a date while the session works on June 1, yet found for April 15 and for date
  // 0: a missing date makes the value hold from the start and not from the working date.
  Set(2310, 1, 2340, Obj(7), {{"Разряд"}, {.Ptr = nullptr}});
  struct TCase {
    const char* Name;
    Integer Date;
    const char* Result;
  } const cases[] = {{"Оклад", April15, "#100"}, {"Оклад", June1, "#200"}, {"Разряд", April15, "#7"},
                     {"Разряд", 0, "#7"},         {"Нет", April15, ""}};
  for (const TCase& c : cases)
    EXPECT_EQ(Text(2310, 1, 2340, {{c.Name}, {.Ptr = AsPointer(c.Date)}}), c.Result) << c.Name << " " << c.Date;
}

TEST_F(OrgScriptGlobalsTest, QuotedAndHugeTexts) {
  Load({{.ID = 1, .Name = "ООО \"Ромашка\" O'Neil"}});
  EXPECT_EQ(Call(110, {{"ооо \"ромашка\" o'neil"}}), "#1");
  // Quotes and a comment mark have to be stored as plain text. The query below doubles the quote
  // for SQL, so it looks for the same three characters 1'2.
  EXPECT_EQ(Call(106, {{"1'2"}, {"Кавычки ' и \""}, {"--"}, {.Int = 0}}).empty(), false);
  EXPECT_EQ(Count("INN = '1''2' and KPP = '--'"), "1");
  // A text of 1048576 characters. The finds by name, by tax numbers and by group path have to
  // answer that there is no such object and not fail on its length.
  const AnsiString huge(1 << 20, 'z');
  EXPECT_EQ(Call(110, {{huge.c_str()}}), "");
  EXPECT_EQ(Call(103, {{huge.c_str()}, {huge.c_str()}}), "");
  EXPECT_EQ(Text(2660, 19, 2667, {{huge.c_str()}}), "");
}

TEST_F(OrgScriptMembersTest, AccountsOfAnOrganisation) {
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Дочь", .ParentID = 1}, {.ID = 3, .Name = "Сын", .ParentID = 1},
        {.ID = 4, .Name = "Банк", .Bank = true}},
       {{.ID = 10, .Name = "A", .OrgID = 1, .BankID = 4},
        {.ID = 11, .Name = "B", .OrgID = 1, .CloseDate = 45000},
        {.ID = 12, .Name = "C", .OrgID = 4}});
  // The count includes closed accounts: account 11 has a closing date and is still one of the two.
  // Indexes start at 0, so 1 is the second account, and -1 and 2 are outside and give no object.
  EXPECT_EQ(Text(2310, 1, 2330), "2");
  EXPECT_EQ(Text(2330, 4, 2346), "1") << "the bank's own accounts";
  EXPECT_EQ(Text(2310, 1, 2331, {{.Int = 1}}), "#11");
  for (const Integer outside : {-1, 2}) EXPECT_EQ(Text(2310, 1, 2331, {{.Int = outside}}), "") << outside;

  qrv::TItems list;
  // A key that belongs to no loaded record, put in to show what the call does with a list that is
  // not empty. The list of subordinate organisations replaces the contents; the list of dependent
  // accounts further down is added after them.
  list.Add(AsPointer(99));
  Get(2310, 1, 2333, {{.Ptr = &list}});
  EXPECT_EQ(ListText(list), "2 3") << "replaced";
  Get(2310, 1, 2333, {{.Ptr = nullptr}});

  // The link between accounts is set straight in the table, so the data has to be read again
  // before the module can see it.
  System->ExecQuickQuery("update Accounts set AccountID = 10 where ID in (11, 12)");
  Orgs->ReopenData();
  // Two accounts depend on account 10 and the answer is still 1: the member is a yes or no, not a
  // count.
  EXPECT_EQ(Text(2320, 10, 2330), "1");
  EXPECT_EQ(Text(2320, 11, 2330), "0");
  list.Clear();
  list.Add(AsPointer(99));
  Get(2320, 10, 2331, {{.Ptr = &list}});
  EXPECT_EQ(ListText(list), "99 11 12") << "appended";
}

// A session's list of an organisation's accounts follows rows another
// server wrote and the table read again, not only this server's changes.
TEST_F(OrgScriptMembersTest, AccountListsFollowOtherServersAndRereads) {
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 2, .Name = "Бета"}},
       {{.ID = 10, .Name = "A", .OrgID = 1}, {.ID = 11, .Name = "B", .OrgID = 1}});
  auto elsewhere = [&](const AnsiString& sql, Integer id, Integer status) {
    System->ExecQuickQuery(sql);
    EXPECT_TRUE(Orgs->Accounts()->SynchRecord(id, status, false, true));
  };
  // The expected count and last account follow from the rows after each step: 10 and 11 are
  // loaded, 12 comes and then moves to organisation 2, 11 is deleted, and 13 appears through the
  // reread alone, without a notice.
  const struct {
    const char* Step;
    std::function<void()> Do;
    const char* Count;
    const char* Last;
  } steps[] = {
      {"as loaded", [] {}, "2", "#11"},
      {"created elsewhere",
       [&] { elsewhere("insert into Accounts (ID, Name, OrgID) values (12, 'C', 1)", 12, qrv::rsInserted); }, "3",
       "#12"},
      {"moved away elsewhere",
       [&] { elsewhere("update Accounts set OrgID = 2 where ID = 12", 12, qrv::rsModified); }, "2", "#11"},
      {"deleted elsewhere", [&] { elsewhere("delete from Accounts where ID = 11", 11, qrv::rsDeleted); }, "1", "#10"},
      {"read again",
       [&] {
         System->ExecQuickQuery("insert into Accounts (ID, Name, OrgID) values (13, 'D', 1)");
         Orgs->ReopenData();
       },
       "2", "#13"},
  };
  for (const auto& step : steps) {
    step.Do();
    const AnsiString count = Text(2310, 1, 2330);
    EXPECT_EQ(count, step.Count) << step.Step;
    // The last account is asked for by the count just read, less one. A count and a list that did
    // not follow the same change would show here as an empty or a wrong account.
    EXPECT_EQ(Text(2310, 1, 2331, {{.Int = std::stoi(count) - 1}}), step.Last) << step.Step;
  }
}

TEST_F(OrgScriptMembersTest, AccountMembersReadAndAssigned) {
  Load({{.ID = 1, .Name = "Альфа"}, {.ID = 4, .Name = "Банк", .Bank = true}},
       {{.ID = 10, .Name = "40702", .OrgID = 1, .BankID = 4, .Notes = "Основной", .ExternalKey = 7},
        {.ID = 11, .Name = "40703", .OrgID = 1, .Facial = true}});
  struct TRead {
    Integer Index;
    const char* Result;
  } const reads[] = {{2322, "#1"}, {2323, "#4"}, {2324, "0"}, {2325, "Основной"}, {2329, "7"}, {2326, ""}};
  for (const TRead& r : reads) EXPECT_EQ(Text(2320, 10, r.Index), r.Result) << r.Index;
  EXPECT_EQ(Text(2320, 11, 2324), "-1") << "the stored mark, not its 16 bits unsigned";
  // The script's argument asks for the name with its notes, and the module's own name function is
  // given the opposite number: 0 here matches 1 there, and 1 matches 0.
  EXPECT_EQ(Text(2320, 10, 2321, {{.Int = 0}}), Name(Admin.Get(), 2320, 10, 1));
  EXPECT_EQ(Text(2320, 10, 2321, {{.Int = 1}}), Name(Admin.Get(), 2320, 10, 0));

  Set(2320, 10, 2321, Str("40703"));
  Set(2320, 10, 2325, Str("Запасной"));
  Set(2320, 10, 2323, Obj(0));
  EXPECT_EQ(Column("Accounts", "Name || '/' || coalesce(BankID, 0)", 10), "40703/0");
  // Column checks the mark alone, because this assignment also drops the account's number; the
  // notes, read next, have to stay.
  Set(2320, 10, 2324, Int(-1));
  EXPECT_EQ(Column("Accounts", "IsFacial", 10), "-1");
  EXPECT_EQ(Text(2320, 10, 2325), "Запасной");
  Set(2320, 10, 2332, Obj(321), {{"Очередность"}});
  EXPECT_EQ(Text(2320, 10, 2332, {{"Очередность"}}), "#321");
}

// Switching an account to or from a facial one drops its number once; what
// is assigned after the switch stays.
TEST_F(OrgScriptMembersTest, FacialSwitchDropsTheNumberOnlyOnce) {
  Load({{.ID = 1, .Name = "Альфа"}}, {{.ID = 10, .Name = "40702", .OrgID = 1, .Notes = "Основной"}});
  Set(2320, 10, 2324, Int(-1));
  // The coalesce makes the check the same whether the dropped number is stored as null or as an
  // empty text.
  EXPECT_EQ(Column("Accounts", "coalesce(Name, '')", 10), "") << "the switch drops the number";
  Set(2320, 10, 2321, Str("40704"));
  EXPECT_EQ(Column("Accounts", "coalesce(Name, '')", 10), "40704") << "a number given after the switch";
  Set(2320, 10, 2325, Str("Запасной"));
  EXPECT_EQ(Column("Accounts", "coalesce(Name, '')", 10), "40704") << "notes given after the switch";
  EXPECT_EQ(Text(2320, 10, 2325), "Запасной");
  Set(2320, 10, 2324, Int(0));
  EXPECT_EQ(Column("Accounts", "coalesce(Name, '') || '/' || IsFacial", 10), "/0") << "switching back drops it again";
}

TEST_F(OrgScriptMembersTest, AccountByKindOfFundsAndDate) {
  Load({{.ID = 1, .Name = "Альфа"}}, {{.ID = 10, .Name = "A", .OrgID = 1, .CloseDate = 45000},
                                     {.ID = 11, .Name = "B", .OrgID = 1},
                                     {.ID = 12, .Name = "C", .OrgID = 1}});
  System->ExecQuickQuery("update Accounts set MediaType = 5 where ID in (10, 11)");
  System->ExecQuickQuery("update Accounts set MediaType = 6 where ID = 12");
  Orgs->ReopenData();
  // An account counts as closed from its closing date on: on day 44000 account 10 still answers
  // for kind 5, on day 45000 itself it is passed over and 11 answers. Kind 7 has no account and
  // gives no object.
  struct TCase {
    Integer Funds, Date;
    const char* Result;
  } const cases[] = {{5, 44000, "#10"}, {5, 45000, "#11"}, {6, 44000, "#12"}, {7, 44000, ""}};
  for (const TCase& c : cases)
    EXPECT_EQ(Text(2310, 1, 2335, {{.Ptr = AsPointer(c.Funds)}, {.Ptr = AsPointer(c.Date)}}), c.Result)
        << c.Funds << " " << c.Date;
  EXPECT_EQ(Text(2310, 1, 2335, {{.Ptr = AsPointer(5)}, {.Ptr = nullptr}}), "#11") << "today: the first is closed";
}

TEST_F(OrgScriptMembersTest, AddressMembersMakeOneAddress) {
  Load({{.ID = 1, .Name = "Альфа"}});
  // The first address member assigned creates the address and stores its key in the organisation;
  // the ones after it must write to that same address, or the city would be lost when the house
  // number comes.
  Set(2310, 1, 2314, Str("Москва"));
  const AnsiString address = Column("Organizations", "Address", 1);
  ASSERT_NE(address, "0");
  Set(2310, 1, 2316, Str("12"));
  EXPECT_EQ(Column("Organizations", "Address", 1), address) << "the same address again";
  EXPECT_EQ(Text(2310, 1, 2314), "Москва");
  EXPECT_EQ(Text(2310, 1, 2316), "12");
  EXPECT_EQ(Text(2310, 1, 2341), "#" + address);
}

TEST_F(OrgScriptMembersTest, GroupsAndTheModuleObject) {
  // Stored groups have negative keys, while the fixed categories such as 4, "Банки", have positive
  // ones and no row in the table. The group -5 hangs under a fixed category and -6 under -5, which
  // gives paths of up to three names.
  Load({}, {}, {{-5, 4, "Свои банки"}, {-6, -5, "Филиалы"}});
  struct TCase {
    const char* Path;
    const char* Result;
  } const paths[] = {{"банки", "#4"},          {"Банки\\Свои банки", "#-5"}, {"Банки\\\\Свои банки\\Филиалы", "#-6"},
                     {"\\Банки", ""},          {"Нет такой", ""},             {"Банки\\Нет", ""},
                     {"Подведомственные", "#3"}, {"Все организации", "#1"}};
  for (const TCase& c : paths) EXPECT_EQ(Text(2660, 19, 2667, {{c.Path}}), c.Result) << c.Path;

  EXPECT_EQ(Text(2660, 19, 2665, {{.Int = 2330}}), "#4");
  EXPECT_EQ(Text(2660, 19, 2665, {{.Int = 2778}}), "#3");
  const AnsiString made = Text(2660, 19, 2666, {{"Новая"}, {.Int = 2330}});
  // A created group gets a negative key like the loaded ones, and the check makes sure that there
  // is a number after the "#" for std::stoi below.
  ASSERT_EQ(made.substr(0, 2), "#-");
  EXPECT_EQ(Text(2325, std::stoi(made.substr(1)), 2327), "#4");
  EXPECT_EQ(Text(2660, 19, 2667, {{"Банки\\Новая"}}), made);

  EXPECT_EQ(Text(2325, -5, 2326), "Свои банки");
  EXPECT_EQ(Text(2325, 4, 2326), "") << "a fixed category has no row";
  EXPECT_EQ(Text(2325, 4, 2327), "");
  // A fixed category has no row to rename; the assignment passes without an error and changes
  // nothing.
  Set(2325, 4, 2326, Str("Другое"));
  Set(2325, -5, 2326, Str("Мои банки"));
  EXPECT_EQ(Column("OrganizationGroups", "Name", -5), "Мои банки");
  Set(2325, -6, 2327, Obj(4));
  EXPECT_EQ(Column("OrganizationGroups", "ParentID", -6), "4");
  // Two loops are tried on group -5: itself as parent, and its own child -6. The child is first
  // put back under -5, since the assignment above moved it to 4. After each refusal the parent in
  // the database has to be 4 still.
  for (const Integer parent : {-5, -6}) {
    Set(2325, -6, 2327, Obj(-5));
    try {
      Set(2325, -5, 2327, Obj(parent));
      ADD_FAILURE() << parent;
    } catch (const plat::Exception& e) {
      EXPECT_EQ(e.Message(), "Группа не может быть подчинена самой себе");
    }
    EXPECT_EQ(Column("OrganizationGroups", "ParentID", -5), "4");
  }

  TComPtr<qrv::IProcessor> connection = Get(2660, 19, 2664);
  EXPECT_EQ(connection->GetResultType(), qrv::stObject);
  EXPECT_EQ(connection->GetPtrResult(), nullptr) << "the main connection is number 0";
  for (const Integer nothing : {2661, 2662, 2663}) EXPECT_EQ(Text(2660, 19, nothing), "") << nothing;
  EXPECT_EQ(Text(2660, 19, 2671, {{.Ptr = nullptr}}), "0");
}

// The structured list a script hands over is the package the module
// imports; a list without organisations imports nothing.
TEST_F(OrgScriptMembersTest, APackageFromAScriptIsImported) {
  Load({{.ID = 1, .Name = "Старое", .ExternalKey = 500}});
  qrv::TXMLNodes package("Пакет");
  // Asking for the same node name again returns the node made the first time, so both rows end up
  // in one list of organisations.
  qrv::TXMLNodes* row = package.NodeByName("organizations", true)->CreateNode("Item");
  row->SetValue("ExternalKey", "500");
  row->SetValue("Name", "Новое");
  row = package.NodeByName("organizations", true)->CreateNode("Item");
  row->SetValue("Name", "Пришедшая");
  row->SetValue("INN", "5000000001");
  // The answer is 1 although two organisations are handed over: it says that a package was
  // imported. Record 1 is renamed and one record added, which makes the 2 counted at the end.
  EXPECT_EQ(Text(2660, 19, 2671, {{.Ptr = &package}}), "1");
  EXPECT_EQ(Column("Organizations", "Name", 1), "Новое") << "found by its outside key";
  EXPECT_EQ(Count("Name = 'Пришедшая' and INN = '5000000001'"), "1");
  qrv::TXMLNodes empty("Пакет");
  EXPECT_EQ(Text(2660, 19, 2671, {{.Ptr = &empty}}), "0");
  EXPECT_EQ(Count("1 = 1"), "2");
}

TEST_F(OrgScriptMembersTest, TextToObject) {
  Load({{.ID = 1, .Name = "Альфа", .INN = "7701"},
        {.ID = 2, .Name = "Альфа плюс", .INN = "7702"},
        {.ID = 3, .Name = "Бета", .INN = ""},
        {.ID = 4, .Name = "Гамма", .INN = "5501"}},
       {{.ID = 10, .Name = "40702", .OrgID = 1}, {.ID = 11, .Name = "40703", .OrgID = 2}});
  qrv::TXMLNodes values;
  // Answers the key of the object the text stands for, or -1. The list that receives the
  // candidates is optional, and whether it is there changes what counts as a match.
  const auto byText = [&](Integer type, const char* text, bool withValues = true) {
    return Itf()->SetObjectName(Admin.Get(), type, 0, text, withValues ? qrv::NodeInterface(&values).Get() : nullptr);
  };
  // Reads the candidates as "text=key" and empties the list, so that each check sees just what its
  // own call left behind.
  const auto entries = [&]() {
    TComPtr<qrv::IAnsiStrings> list;
    qrv::NodeInterface(&values)->GetParamList(list);
    std::vector<AnsiString> items;
    for (Integer i = 0; i < list->Get_Count(); ++i)
      items.push_back(list->Get_Item(i) + "=" + std::to_string(list->Get_ObjRef(i)));
    list->Clear();
    return items;
  };
  // "Альфа" is also the beginning of "Альфа плюс", yet the full name decides at once and no
  // candidates are offered.
  EXPECT_EQ(byText(2310, "альфа"), 1) << "the exact name wins";
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(byText(2310, "гам"), 4);
  EXPECT_TRUE(entries().empty()) << "one match: taken out";
  EXPECT_EQ(byText(2310, "бет"), 3);
  // The INN is searched too: 770 begins both 7701 and 7702, so nothing is chosen and both
  // organisations are offered with their INN beside the name.
  EXPECT_EQ(byText(2310, "770"), -1);
  EXPECT_EQ(entries(), (std::vector<AnsiString>{"Альфа (7701)=1", "Альфа плюс (7702)=2"}));
  // Without a list an incomplete text finds nothing, even where it fits a single organisation. For
  // accounts, further down, the full number is not enough either.
  EXPECT_EQ(byText(2310, "гам", false), -1);
  values.SetTag(1);
  EXPECT_EQ(byText(2310, "гам"), -1) << "a tagged list takes the exact name only";
  EXPECT_EQ(byText(2310, "Бета"), 3);
  values.SetTag(0);

  EXPECT_EQ(byText(2320, "40702"), 10);
  EXPECT_EQ(byText(2320, "4070"), -1);
  EXPECT_EQ(entries(), (std::vector<AnsiString>{"40702 [Альфа]=10", "40703 [Альфа плюс]=11"}));
  EXPECT_EQ(byText(2320, "40702", false), -1);
  EXPECT_EQ(byText(2325, "Альфа"), -1);
}

// ---- the outside database

// The outside connection with the ends of its transactions written down:
// on SQLite a condition has no way to write, so a commit where a rollback
// belongs would go unseen in the data.
class TEndRecorder : public plat::TInterfaced<plat::TInterfacedObject, qrv::IQueryManager> {
 public:
  explicit TEndRecorder(qrv::IQueryManager* inner) : FInner(inner) {}
  Integer Depth() {
    std::lock_guard<std::mutex> lock(FLock);
    return FDepth;
  }
  // Returns a copy made under the lock, so a test can go through it without holding the lock. True
  // stands for a commit, false for a rollback.
  std::vector<bool> Ends() {
    std::lock_guard<std::mutex> lock(FLock);
    return FEnds;
  }
  // Each end of a transaction still reaches the database, then raises.
  std::atomic<bool> FailEnds{false};
  // Called as a statement is prepared; set before the threads start.
  std::function<void()> OnQuery;

  Integer GenerateKey(const AnsiString& ident, Integer delta) override { return FInner->GenerateKey(ident, delta); }
  plat::WordBool ObjectExists(const AnsiString& name, Integer type) override { return FInner->ObjectExists(name, type); }
  plat::WordBool GetObjectList(const AnsiString& name, Integer type, qrv::IAnsiStrings* list) override {
    return FInner->GetObjectList(name, type, list);
  }
  plat::WordBool DeleteObject(const AnsiString& name, Integer type) override { return FInner->DeleteObject(name, type); }
  // The updater is where transactions begin and end, so the real one is wrapped before it is
  // handed out. When the inner manager has none to give, the answer is false and the caller's
  // pointer stays untouched.
  plat::WordBool CreateUpdater(TComPtr<qrv::ISQLUpdater>& updater) override {
    TComPtr<qrv::ISQLUpdater> inner;
    if (!FInner->CreateUpdater(inner) || !inner) return plat::WordFalse;
    updater = TComPtr<qrv::ISQLUpdater>(new TUpdater(this, inner));
    return plat::WordTrue;
  }
  plat::WordBool CreateQueryObject(TComPtr<qrv::IQueryObject>& query) override {
    // Called on the thread that prepares the statement, before the query exists, so a test can
    // look at the state of things in the middle of a load.
    if (OnQuery) OnQuery();
    return FInner->CreateQueryObject(query);
  }
  void CheckStructure(plat::IStream* info) override { FInner->CheckStructure(info); }
  plat::WordBool ExecStoredProc(const AnsiString& name, plat::TVariant& params) override {
    return FInner->ExecStoredProc(name, params);
  }
  plat::WordBool GetConnected() override { return FInner->GetConnected(); }
  void SetConnected(plat::WordBool value) override { FInner->SetConnected(value); }
  AnsiString GetDBParams(const AnsiString& ident) override { return FInner->GetDBParams(ident); }
  void SetDBParams(const AnsiString& ident, const AnsiString& value) override { FInner->SetDBParams(ident, value); }
  void DisableMonitor() override { FInner->DisableMonitor(); }
  void EnableMonitor() override { FInner->EnableMonitor(); }
  Integer GetMaxUserCount() override { return FInner->GetMaxUserCount(); }
  void SetMaxUserCount(Integer value) override { FInner->SetMaxUserCount(value); }
  void ReserveKeys(const AnsiString& ident, Integer delta) override { FInner->ReserveKeys(ident, delta); }
  Integer GetUserCount() override { return FInner->GetUserCount(); }
  plat::WordBool RenameField(const AnsiString& table, const AnsiString& from, const AnsiString& to) override {
    return FInner->RenameField(table, from, to);
  }
  plat::WordBool ResetSequence(const AnsiString& ident, Integer value) override {
    return FInner->ResetSequence(ident, value);
  }
  void CreateIndex(const AnsiString& name, const AnsiString& table, const AnsiString& fields) override {
    FInner->CreateIndex(name, table, fields);
  }
  void Synchronize(const char* module, const char* book, Integer key, Integer status, plat::WordBool order) override {
    FInner->Synchronize(module, book, key, status, order);
  }
  plat::WordBool SynchActive() override { return FInner->SynchActive(); }
  Integer GetOptions() override { return FInner->GetOptions(); }

 private:
  class TUpdater : public plat::TInterfaced<plat::TInterfacedObject, qrv::ISQLUpdater> {
   public:
    TUpdater(TEndRecorder* owner, TComPtr<qrv::ISQLUpdater> inner) : FOwner(owner), FInner(std::move(inner)) {}
    AnsiString GetSQL() override { return FInner->GetSQL(); }
    void SetSQL(const AnsiString& sql) override { FInner->SetSQL(sql); }
    plat::TParam* AddParam(const AnsiString& name, Integer dataType) override { return FInner->AddParam(name, dataType); }
    void SetParamData(plat::TParam* param, const void* data) override { FInner->SetParamData(param, data); }
    void SetParamBlob(plat::TParam* param, const void* data, Integer size) override {
      FInner->SetParamBlob(param, data, size);
    }
    void Execute() override { FInner->Execute(); }
    void BeginUpdates() override {
      // The real transaction begins first; if that raises, the depth is not counted up and stays
      // in step with the transactions really open.
      FInner->BeginUpdates();
      std::lock_guard<std::mutex> lock(FOwner->FLock);
      ++FOwner->FDepth;
    }
    void EndUpdates(plat::WordBool commit) override {
      // The order carries the tests: the real end comes first, then the depth and the kind of end
      // are written down, and the made-up error is raised last. Depth() is therefore back at 0 and
      // the database is released even when FailEnds is set.
      FInner->EndUpdates(commit);
      std::lock_guard<std::mutex> lock(FOwner->FLock);
      --FOwner->FDepth;
      FOwner->FEnds.push_back(commit != plat::WordFalse);
      if (FOwner->FailEnds) throw plat::EDatabaseError("the end of the transaction failed");
    }

   private:
    // A plain pointer that does not keep the recorder alive, so the recorder has to outlive the
    // updaters it hands out.
    TEndRecorder* FOwner = nullptr;
    TComPtr<qrv::ISQLUpdater> FInner;
  };

  TComPtr<qrv::IQueryManager> FInner;
  // Guards FDepth and FEnds, which the updaters of several sessions change at once.
  std::mutex FLock;
  Integer FDepth = 0;
  std::vector<bool> FEnds;
};

class OrgScriptOutsideTest : public TOrgScriptFixture {
 protected:
  using TOrgScriptFixture::Load;
  void Connect() {
    // Connect of this class hides the inherited one, so the base's is called by its full name; the
    // using line above does the same service for Load.
    Outside.reset(TStoreFixture::Connect("tresca.sqlite"));
    Outside->ExecQuickQuery(
        "create table Orgs (ID integer, NAME varchar(255), INN varchar(20), INN20 varchar(20), SHORTNAME varchar(255), "
        "FUID integer)");
    Outside->ExecQuickQuery(
        "create table Banks (ID integer, NAME varchar(255), SHORTNAME varchar(255), MFO varchar(20), COR varchar(20))");
    Outside->ExecQuickQuery("create table Accounts (ID integer, org_ref integer, acc varchar(40))");
    Outside->ExecQuickQuery("create table DupOrgs (ID integer, JoinedID integer)");
    Outside->ExecQuickQuery("create table DupAccounts (ID integer, JoinedID integer)");
    // The values are chosen to be awkward for the translation of conditions: ИННОВАЦИЯ begins with
    // the script word ИНН, and O'Brien has a quote that has to be doubled.
    Outside->ExecQuickQuery("insert into Orgs values (1, 'ООО Альфа', '7701', '01', 'Альфа', 100), "
                            "(2, 'ИННОВАЦИЯ', '7702', '02', 'ИННОВАЦИЯ', 200), (3, 'O''Brien', '7703', '', 'O''B', 300)");
    Outside->ExecQuickQuery("insert into Banks values (1, 'Банк', 'Банк', '044525', '301')");
    Outside->ExecQuickQuery("insert into Accounts values (1, 1, '40702'), (2, 2, '40703')");
    // Key 1 has one joined row and becomes 10. Key 2 has two, which is no clear answer, so it
    // stands for itself.
    Outside->ExecQuickQuery("insert into DupOrgs values (1, 10), (2, 20), (2, 21)");
    Outside->ExecQuickQuery("insert into DupAccounts values (5, 50)");
    // The data server is given the recorder and not the connection behind it, so the module's
    // outside loads pass through the recorder. The tables above were filled directly and leave no
    // trace in it.
    Recorder = TComPtr<TEndRecorder>(new TEndRecorder(Outside.get()));
    Server->Servers[2] = Recorder.Get();
    Server->Params[2]["Name"] = "TrescaDB";
    Settings(orgs::OrgSettingsPath, [](qrv::TRegistryHelper& h) { h.WriteString("Организации Tresca", "TrescaDB"); });
  }
  void TearDown() override {
    Restart();
    Server->Servers.erase(2);
    TOrgScriptFixture::TearDown();
  }
  // The result of a load and the table's rows as "field=value,...;".
  AnsiString Load(qrv::TStaticSet* table, Integer type, const char* filter, const char* fields) {
    const AnsiString result = Text(2660, 19, 2668, {{.Ptr = table}, {.Int = type}, {filter}});
    AnsiString rows;
    if (!table->Active()) return result + ":closed";
    for (table->First(); !table->Eof(); table->Next()) {
      AnsiString row;
      const AnsiString names = fields;
      for (size_t from = 0; from < names.size();) {
        // The last name has no comma after it; find then gives npos and the length is taken
        // instead. For "a,b" the parts are 0 to 1 and 2 to 3, after which from is 4 and the loop
        // ends.
        const size_t end = std::min(names.find(',', from), names.size());
        row += (row.empty() ? "" : ",") + table->FieldByName(names.substr(from, end - from))->AsString();
        from = end + 1;
      }
      rows += row + ";";
    }
    return result + ":" + rows;
  }
  std::unique_ptr<dbgate::TCfgQueryManager> Outside;
  // Declared after Outside and so destroyed before it: the recorder holds a reference to that
  // connection and has to let go while it still exists.
  TComPtr<TEndRecorder> Recorder;
};

TEST_F(OrgScriptOutsideTest, WithoutTheDatabaseNothingIsRead) {
  // The type is written out so that the call goes to the fixture's Load for records and not to the
  // one of this class, which reads a script table.
  Load(std::vector<TOrg>{{.ID = 1, .Name = "Альфа", .ExternalKey = 10}});
  plat::TOwned<qrv::TStaticSet> table(plat::Construct<qrv::TStaticSet>());
  EXPECT_EQ(Text(2660, 19, 2668, {{.Ptr = table.get()}, {.Int = 2310}, {""}}), "0");
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(Text(2660, 19, 2670, {{.Int = 1}}), "1");
  EXPECT_EQ(Text(2660, 19, 2669, {{.Int = 5}}), "5");
  EXPECT_EQ(Call(113, {{.Int = 10}}), "#1");
}

TEST_F(OrgScriptOutsideTest, ConditionsInScriptWords) {
  // The type decides what a word means: Наименование is the column name for organisations and acc
  // for accounts, and 4242 is treated like accounts. Whole words outside quotes are replaced, so
  // ИННОВАЦИЯ and a quoted ИНН stay. For the same reason a column called deleted passes, and so
  // does the word drop inside a literal.
  struct TCase {
    Integer Type;
    const char* Filter;
    const char* Condition;
  } const cases[] = {
      {2310, "ИНН = '7701'", "inn = '7701'"},
      {2310, "Наименование like 'ИННОВАЦИЯ%' and КПП <> ''", "name like 'ИННОВАЦИЯ%' and inn20 <> ''"},
      {2310, "ИННОВАЦИЯ = 1", "ИННОВАЦИЯ = 1"},
      {2330, "БИК='1' or КорСчет=\"Инн\"", "mfo='1' or cor=\"Инн\""},
      {2320, "Наименование = 'x' and Организация = 2", "acc = 'x' and org_ref = 2"},
      {4242, "наименование = 1 and ИНН = 2", "acc = 1 and ИНН = 2"},
      {2310, "КлючВTresca = 1 or ключвбд = 2", "id = 1 or id = 2"},
      {2320, "КЛЮЧВБД = 2", "id = 2"},
      {2310, "ИНН = 'it''s ИНН; -- x'", "inn = 'it''s ИНН; -- x'"},
      {2310, "ИНН = 'drop [x] `y` $$ \\ z' and deleted = 1", "inn = 'drop [x] `y` $$ \\ z' and deleted = 1"},
      {2310, "ID in (with a as (select 1 x) select x from a)", "ID in (with a as (select 1 x) select x from a)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(orgs::outside::OutsideCondition(c.Filter, c.Type), c.Condition) << c.Filter;
  // Conditions that must raise and not be passed on: a second statement, a comment, a literal left
  // open, a word that writes or controls a transaction, names in brackets, backquotes or dollar
  // signs, and a backslash outside a literal or right before a closing quote. The last matters
  // because databases differ on whether it escapes the quote.
  for (const char* hostile :
       {"1 = 1; delete from Orgs", "ИНН = 1 -- x", "ИНН = 1 /* x */", "ИНН = 'open", "1 = 1 delete from Orgs",
        "1 = 1 DELETE Orgs", "1 = 1 insert into Orgs values (9)", "1 = 1 update Orgs set INN = ''", "1 = 1 merge Orgs",
        "1 = 1 exec sp_x", "1 = 1 execute sp_x", "1 = 1 commit", "1 = 1 rollback", "1 = 1 begin tran",
        "1 = 1 create table x (a int)", "1 = 1 drop table Orgs", "1 = 1 alter table Orgs add x int",
        "1 = 1 truncate table Orgs", "1 = 1 grant all on Orgs to x", "1 = 1 revoke all on Orgs from x",
        "1 = 1 declare @x int", "1 = 1 set nocount on", "ID in (select ID into x from Orgs)", "1 = 1 call p()",
        "[x'] = 1 or ИНН = '1'", "`x'` = 1 or ИНН = '1'", "$$x'$$ = 1 or ИНН = '1'", "ИНН = E'\\'' or 1 = 1 --'",
        "ИНН = 'a\\' or 1 = 1 or ''='", "ИНН = \"a\\\" or 1 = 1", "ИНН = 1 \\ 2"})
    EXPECT_THROW(orgs::outside::OutsideCondition(hostile, 2310), plat::Exception) << hostile;
  // Puts a backslash before each character the query template would read as a mark, the backslash
  // included, and leaves the quotes alone: @x becomes \@x and a single backslash becomes two.
  EXPECT_EQ(orgs::outside::TemplateLiteral("a = '@x ~y $z [w] \\'"), "a = '\\@x \\~y \\$z \\[w\\] \\\\'");
}

TEST_F(OrgScriptOutsideTest, TablesReadIntoAScriptTable) {
  Connect();
  Start();
  ASSERT_TRUE(Orgs->UseTrescaTables());
  plat::TOwned<qrv::TStaticSet> table(plat::Construct<qrv::TStaticSet>());
  // The field КлючВБД holds FUID, here 100, while the same word in a condition stands for the
  // table's ID, as the load with КлючВБД = 2 shows.
  EXPECT_EQ(Load(table.get(), 2310, "ИНН = '7701'", "КлючВTresca,ИНН,КПП,Наименование,ПолноеНаименование,КлючВБД"),
            "1:1,7701,01,Альфа,ООО Альфа,100;");
  EXPECT_EQ(Load(table.get(), 2310, "Наименование = 'ИННОВАЦИЯ'", "КлючВTresca"), "1:2;") << "the literal as written";
  EXPECT_EQ(Load(table.get(), 2310, "NAME = 'O''Brien'", "КлючВTresca"), "1:3;")
      << "no word of the script's names: a column name stays";
  EXPECT_EQ(Load(table.get(), 2310, "КлючВБД = 2", "КлючВTresca"), "1:2;") << "the key word reads the table's ID";
  // The script's table outlives the load, so it must not keep a pointer to the connection it was
  // filled through.
  EXPECT_EQ(table->QueryManager(), nullptr) << "the rows stay, the connection does not";
  table->Close();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 0) << "reopened, the table reads nothing outside";
  EXPECT_EQ(Load(table.get(), 2310, "ИНН = '0'", "КлючВTresca"), "0:");
  EXPECT_EQ(Load(table.get(), 2330, "", "БИК,КорСчет,Наименование"), "1:044525,301,Банк;");
  EXPECT_EQ(Load(table.get(), 2320, "Наименование like '4070%' and Организация = 2", "КлючВTresca,Организация"),
            "1:2,2;");
  EXPECT_EQ(Load(table.get(), 2310, "ИНН = '[@x] $y ~z \\x'", "КлючВTresca"), "0:") << "template marks stay text";
  EXPECT_EQ(Text(2660, 19, 2668, {{.Ptr = nullptr}, {.Int = 2310}, {""}}), "0") << "no table";

  for (const char* hostile : {"1 = 1; delete from Orgs", "1 = 1 -- x", "ИНН = '1'; drop table Orgs",
                              "ИНН = '1' delete from Orgs", "[ID] = 1"})
    EXPECT_THROW(Load(table.get(), 2310, hostile, "ИНН"), plat::Exception) << hostile;
  EXPECT_THROW(Load(table.get(), 2310, "no_such_column = 1", "ИНН"), plat::Exception);
  // Nothing a condition runs is kept: every load, failed or not, ends its
  // transaction with a rollback.
  EXPECT_EQ(Load(table.get(), 2310, "ID in (select 1 from Orgs) or 1 = 1", "ИНН"), "1:7701;7702;7703;");
  EXPECT_EQ(Scalar(Outside.get(), "select count(*) from Orgs"), "3");
  EXPECT_EQ(Recorder->Depth(), 0);
  const std::vector<bool> ends = Recorder->Ends();
  ASSERT_FALSE(ends.empty());
  // The failed loads above count here too: whatever ends a load, its transaction is recorded as a
  // rollback.
  EXPECT_EQ(std::count(ends.begin(), ends.end(), true), 0) << "no load commits";

  const AnsiString big(1 << 20, 'x');
  EXPECT_EQ(Load(table.get(), 2310, ("ИНН = '" + big + "'").c_str(), "ИНН"), "0:");
}

TEST_F(OrgScriptOutsideTest, JoinedKeysThroughTheModuleAndTheGlobals) {
  Connect();
  Load(std::vector<TOrg>{{.ID = 1, .Name = "Присоединенная", .ExternalKey = 10}, {.ID = 2, .Name = "Сама", .ExternalKey = 2}},
       {{.ID = 7, .Name = "Счет", .OrgID = 1, .Facial = true, .ExternalKey = 50},
        {.ID = 8, .Name = "Счет2", .OrgID = 1, .ExternalKey = 50}});
  // Key 3 of the organisations and key 6 of the accounts have no joined row and come back
  // unchanged, like key 2 with its two rows.
  struct TCase {
    Integer Index, Key;
    const char* Result;
  } const cases[] = {{2670, 1, "10"}, {2670, 2, "2"}, {2670, 3, "3"}, {2669, 5, "50"}, {2669, 6, "6"}};
  for (const TCase& c : cases) EXPECT_EQ(Text(2660, 19, c.Index, {{.Int = c.Key}}), c.Result) << c.Index << " " << c.Key;
  EXPECT_EQ(Call(113, {{.Int = 1}}), "#1") << "joined into 10";
  EXPECT_EQ(Call(113, {{.Int = 2}}), "#2") << "two rows: the key itself";
  EXPECT_EQ(Call(113, {{.Int = 3}}), "");
  // Key 5 is joined into 50, which two accounts hold, so the facial mark decides between them. 1
  // and -1 both ask for the facial one although the database stores -1.
  EXPECT_EQ(Call(114, {{.Int = 5}, {.Int = 1}}), "#7");
  EXPECT_EQ(Call(114, {{.Int = 5}, {.Int = 0}}), "#8");
  EXPECT_EQ(Call(114, {{.Int = 50}, {.Int = -1}}), "#7") << "the facial mark compares as a flag";
}

// A rollback that fails neither hides the load's own error nor leaves the
// script's table bound to the outside database.
TEST_F(OrgScriptOutsideTest, FailedRollbackLetsGoOfTheConnection) {
  Connect();
  Start();
  plat::TOwned<qrv::TStaticSet> table(plat::Construct<qrv::TStaticSet>());
  // Set after Start, so that just the loads below meet the failing end of a transaction.
  Recorder->FailEnds = true;
  // The first load fails by its condition and then again at the rollback, and the message must be
  // the first error. The second load succeeds, so the failure of the rollback is the one reported.
  struct TCase {
    const char* Filter;
    const char* Error;
  } const cases[] = {{"no_such_column = 1", "no_such_column"}, {"ИНН = '7701'", "the end of the transaction failed"}};
  for (const TCase& c : cases) {
    AnsiString message;
    try {
      Load(table.get(), 2310, c.Filter, "ИНН");
    } catch (const plat::Exception& e) {
      message = e.Message();
    }
    EXPECT_NE(message.find(c.Error), AnsiString::npos) << c.Filter << ": " << message;
    EXPECT_EQ(table->QueryManager(), nullptr) << c.Filter;
    EXPECT_EQ(Recorder->Depth(), 0) << c.Filter;
  }
}

TEST_F(OrgScriptOutsideTest, SessionsLoadingAndFreeingTablesAtOnce) {
  Connect();
  Start();
  {
    // A table registers itself with the manager it reads through: the
    // module's shared one, used by all sessions, is never lent to it.
    plat::TOwned<qrv::TStaticSet> table(plat::Construct<qrv::TStaticSet>());
    const void* during = nullptr;
    // Notes which manager the table reads through while the statement is being prepared, since the
    // table has let go of it by the time Load returns.
    Recorder->OnQuery = [&] { during = table->QueryManager(); };
    EXPECT_EQ(Load(table.get(), 2310, "ИНН = '7702'", "КлючВTresca"), "1:2;");
    // Taken out before the threads start: the hook is read without a lock and refers to variables
    // of this block.
    Recorder->OnQuery = nullptr;
    EXPECT_NE(during, nullptr);
    EXPECT_NE(during, Orgs->FindComponent("qmAudit"));
  }
  constexpr Integer Threads = 8;
  constexpr Integer Rounds = 40;
  // One slot for each thread, so no lock is needed; a thread stops at its first wrong answer and
  // leaves it here for the check after the run.
  std::vector<AnsiString> failures(Threads);
  testsupport::RunTogether(Threads, [&](size_t t) {
    for (Integer r = 0; r < Rounds && failures[t].empty(); ++r) {
      plat::TOwned<qrv::TStaticSet> table(plat::Construct<qrv::TStaticSet>());
      const AnsiString got = Load(table.get(), 2310, "ИНН = '7702'", "КлючВTresca");
      if (got != "1:2;") failures[t] = got;
    }
  });
  for (const AnsiString& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(Recorder->Depth(), 0);
}

// ---- concurrency

TEST_F(OrgScriptGlobalsTest, ScriptsCreatingOneOrganisationAtOnceMakeOneRecord) {
  Load({});
  constexpr Integer Threads = 8;
  std::vector<AnsiString> results(Threads);
  testsupport::RunTogether(Threads, [&](size_t t) {
    // All threads ask for the same INN and KPP, so the find and the creation have to happen as one
    // step: if two threads both found nothing before either had created, there would be two
    // records.
    results[t] = Call(106, {{"7707"}, {"Общая"}, {"770701"}, {.Int = 0}});
  });
  EXPECT_EQ(Count("INN = '7707'"), "1");
  for (const AnsiString& r : results) EXPECT_EQ(r, results.front());
}

// Sessions find by name, tax numbers and account number while others
// rename organisations and accounts and create new ones; the first finds
// build the indexes while the writers run. Untouched records are always
// found; a record being renamed is found under the name it held throughout
// a find (each writer tells the round it is in before and after a rename);
// what was created is found once all are done.
TEST_F(OrgScriptGlobalsTest, FindsWhileOthersRenameAndCreate) {
  constexpr Integer Writers = 2, Readers = 4, Rounds = 40, Stable = 50;
  std::vector<TOrg> orgs;
  std::vector<TAcc> accounts;
  // The test records below point into these strings. Both loops are needed: a vector that grows
  // may move its short strings, so the pointers are taken only after the vectors are complete.
  std::vector<std::string> names, inns, numbers;
  for (Integer i = 1; i <= Writers + Stable; ++i) {
    names.push_back("Орг " + std::to_string(i));
    inns.push_back("77" + std::to_string(i));
    numbers.push_back("407" + std::to_string(i));
  }
  for (Integer i = 1; i <= Writers + Stable; ++i) {
    orgs.push_back({.ID = i, .Name = names[i - 1].c_str(), .INN = inns[i - 1].c_str()});
    accounts.push_back({.ID = 100 + i, .Name = numbers[i - 1].c_str(), .OrgID = i});
  }
  Load(orgs, accounts);
  // The names alternate between two values by round, so a name that was just dropped comes back
  // one round later and the index has to remove and add the same entries again and again. The last
  // round, 39, leaves the odd name.
  auto renamed = [](size_t writer, Integer round) {
    return "Смена " + std::to_string(writer) + (round % 2 ? " нечет" : " чет");
  };
  struct TRounds {
    std::atomic<Integer> Started{-1}, Done{-1};  // -1: the name loaded
  };
  std::array<TRounds, Writers> orgRounds, accRounds;
  std::atomic<Integer> writing{Writers};
  std::atomic<int> reads{0}, wrong{0}, steady{0};
  // Finds the record by the name its writer last gave it; when no rename
  // started meanwhile, the record held that name all along.
  auto findRenamed = [&](const TRounds& rounds, size_t w, Integer member, const std::string& loaded, Integer id) {
    // Done is read before the find and Started after it. If both show the same round, no rename
    // began in between and the answer must be the writer's record. During a rename Started is one
    // ahead of Done, and the find is not judged.
    const Integer before = rounds.Done.load();
    const std::string name = before < 0 ? loaded : renamed(w, before);
    const AnsiString found = Call(member, {{name.c_str()}});
    if (rounds.Started.load() != before) return;
    ++steady;
    if (found != "#" + std::to_string(id)) ++wrong;
  };
  std::mutex lock;
  std::vector<std::array<AnsiString, 3>> made;  // tag, organisation, account
  testsupport::RunTogether(Writers + Readers, [&](size_t t) {
    if (t < Writers) {
      const Integer own = static_cast<Integer>(t) + 1;
      auto rename = [&](TRounds& rounds, Integer type, Integer id, Integer member, Integer n) {
        // Started has to be raised before the assignment and Done after it; the other way round a
        // reader would judge a find made in the middle of a rename.
        rounds.Started = n;
        Set(type, id, member, Str(renamed(t, n)));
        rounds.Done = n;
      };
      for (Integer n = 0; n < Rounds; ++n) {
        rename(orgRounds[t], 2310, own, 2311, n);
        rename(accRounds[t], 2320, 100 + own, 2321, n);
        const AnsiString tag = std::to_string(t) + "-" + std::to_string(n);
        // Every creation has its own INN and name from the writer and the round. The dash keeps
        // the two numbers apart, so no two tags can be equal.
        const AnsiString org = Call(106, {{("99" + tag).c_str()}, {("Новая " + tag).c_str()}, {""}, {.Int = 0}});
        const AnsiString account =
            Call(108, {{("50" + tag).c_str()}, {.Ptr = AsPointer(own)}, {.Ptr = nullptr}});
        std::lock_guard hold(lock);
        made.push_back({tag, org, account});
      }
      // Tells the readers that one writer fewer is at work; they stop after the pass in which this
      // reaches 0.
      --writing;
      return;
    }
    // The condition is at the end so that each reader makes at least one pass, even when the
    // writers are done before it starts.
    do {
      // Walks over the records no writer renames, keys 3 to 52, and starts each reader at another
      // place. Mistakes are counted and not reported here; the checks follow when the threads are
      // done.
      const Integer i = 1 + Writers + (reads.load() + static_cast<int>(t)) % Stable;
      const AnsiString key = "#" + std::to_string(i);
      if (Call(110, {{names[i - 1].c_str()}}) != key || Call(103, {{inns[i - 1].c_str()}, {""}}) != key ||
          Call(105, {{numbers[i - 1].c_str()}}) != "#" + std::to_string(100 + i))
        ++wrong;
      for (size_t w = 0; w < Writers; ++w) {
        findRenamed(orgRounds[w], w, 110, names[w], static_cast<Integer>(w) + 1);
        findRenamed(accRounds[w], w, 105, numbers[w], static_cast<Integer>(w) + 101);
      }
      ++reads;
    } while (writing.load() > 0);
  });
  EXPECT_GT(reads.load(), 0);
  // Without this the test could pass with every find of a renamed record skipped because a rename
  // was under way.
  EXPECT_GT(steady.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  // Two writers with 40 rounds each leave 80 entries; fewer would mean that a writer did not
  // finish.
  ASSERT_EQ(made.size(), static_cast<size_t>(Writers * Rounds));
  for (size_t w = 0; w < Writers; ++w) {
    EXPECT_EQ(Call(110, {{renamed(w, Rounds - 1).c_str()}}), "#" + std::to_string(w + 1));
    EXPECT_EQ(Call(110, {{names[w].c_str()}}), "") << "the name before the renames";
    EXPECT_EQ(Call(105, {{renamed(w, Rounds - 1).c_str()}}), "#" + std::to_string(101 + w));
  }
  for (const auto& [tag, org, account] : made) {
    EXPECT_EQ(Call(110, {{("Новая " + tag).c_str()}}), org) << tag;
    EXPECT_EQ(Call(105, {{("50" + tag).c_str()}}), account) << tag;
  }
}

}  // namespace orgscripttest
