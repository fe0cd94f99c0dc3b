// The reference books through the script call path: the declarations (the
// functions, the base type and one type per listed book), every global
// function with its dialogs and watch mode, the members of book records
// read and written back to the database, and many scripts adding one value
// at once.
#include "BooksFixture.h"
#include "ScriptFrame.h"
#include "ScriptNameTables.h"

#include "AnsiStrings.h"
#include "ModuleTestSupport.h"
#include "PrintAnsi.h"
#include "RunTogether.h"
#include <iostream>

#include <functional>

namespace bookscripttest {

using namespace bookstest;
using qrv::AsKey;
using qrv::AsPointer;

// The index sits in the low 16 bits under a fixed upper part: Member(104) is 1114112 + 104 =
// 1114216. Declarations masks with 0xFFFF to get 104 back, so indexes must stay below 65536.
constexpr Integer Member(Integer index) { return 17 * 65536 + index; }

// The declarations a module maps, in order: each type as
// "type name number/parent/type information", each member as "owner|name|index|ro|type".
struct TDeclarations {
  // For example "Улицы 5000/2210/0", where 2210 is the number of the base type.
  std::vector<AnsiString> Types;
  // For example "5000|Тип|3|rw|2211": the last part is the number of the member's type, here the
  // abbreviations' book.
  std::vector<AnsiString> Members;
  // The parameter lists of the functions run together as "name:type " in the order they were
  // declared.
  AnsiString Params;
};

class BookScriptTest : public TBooksFixture {
 protected:
  TComPtr<qrv::IImplementator> Names() { return ScriptNamesOf(Books); }
  // Lets the module fill empty name tables and turns each row into one string, so a whole mapping
  // can be compared in one expectation, order included.
  TDeclarations Declarations() {
    TComPtr<configtest::TParamNames> params(plat::Construct<configtest::TParamNames>());
    configtest::TScriptNameTables tables;
    Names()->MapIdentifiers(nullptr, tables.Types.get(), tables.Members.get(), params.Get());
    TDeclarations out;
    out.Params = params->Text;
    for (Integer i = 0; i < tables.Types->Count(); ++i) {
      // Get_Sector reads the current record, so the cursor is moved before the columns are taken.
      tables.Types->SetRecordIndex(i);
      out.Types.push_back(tables.Types->Get_Sector(0)->Get_AsString() + " " +
                          std::to_string(tables.Types->Get_Sector(1)->Get_AsInteger()) + "/" +
                          std::to_string(tables.Types->Get_Sector(2)->Get_AsInteger()) + "/" +
                          std::to_string(tables.Types->Get_Sector(4)->Get_AsInteger()));
    }
    qrv::TDataList* members = tables.Members.get();
    for (Integer i = 0; i < members->Count(); ++i) {
      members->SetRecordIndex(i);
      // The upper bits of the member number are dropped, leaving the index that Get and Set take.
      out.Members.push_back(members->Get_Sector(0)->Get_AsString() + "|" + members->Get_Sector(1)->Get_AsString() +
                            "|" + std::to_string(members->Get_Sector(2)->Get_AsInteger() & 0xFFFF) + "|" +
                            (members->Get_Sector(3)->Get_AsBoolean() ? "ro" : "rw") + "|" +
                            members->Get_Sector(4)->Get_AsString());
    }
    return out;
  }

  // Runs one read through GetResult and returns the frame, not just the answer, because a call may
  // also change its parameters or leave the result untouched. A global function is called with
  // type 0 and a nil object; a member is called with the book's number and the record key cast to
  // a pointer.
  template <class Frame = TTypedFrame>
  TComPtr<qrv::IProcessor> Get(Integer objType, plat::Pointer obj, Integer index, std::initializer_list<TArg> args = {},
                               qrv::IClientSession* session = nullptr) {
    // Without a session of its own the call runs as Plain, the user with no rights, so the tests
    // show what an ordinary script can do.
    TComPtr<qrv::IProcessor> frame = MakeFrame<Frame>(session ? session : Plain.Get(), obj, args);
    Names()->GetResult(frame.Get(), Member(index), static_cast<plat::Word>(objType),
                       static_cast<plat::Word>(args.size()));
    return frame;
  }
  // A global function's answer as text.
  AnsiString Call(Integer index, std::initializer_list<TArg> args) { return ResultText(Get(0, nullptr, index, args).Get()); }
  // Assigns the value put into the frame's result.
  void Set(Integer objType, Integer id, Integer index, const std::function<void(qrv::IProcessor*)>& value,
           std::initializer_list<TArg> args = {}) {
    // The frame's result slot carries the value to be assigned, so it is filled before SetResult
    // is called. The arguments are those of the call on the left of the assignment, such as the
    // book and key of index 107.
    TComPtr<qrv::IProcessor> frame = MakeFrame(Plain.Get(), AsPointer(id), args);
    value(frame.Get());
    Names()->SetResult(frame.Get(), Member(index), static_cast<plat::Word>(objType),
                       static_cast<plat::Word>(args.size()));
  }
  static std::function<void(qrv::IProcessor*)> Text(const AnsiString& v) {
    // The text is captured by value, as the function returned here outlives the parameter.
    return [v](qrv::IProcessor* p) { p->GetStrResult()->Assign(v); };
  }
  static std::function<void(qrv::IProcessor*)> Number(Integer v) {
    return [v](qrv::IProcessor* p) { p->SetIntResult(v); };
  }
  static std::function<void(qrv::IProcessor*)> Object(Integer v) {
    // A member that is an object is assigned as a pointer whose value is the record key, the same
    // way records are passed to Get.
    return [v](qrv::IProcessor* p) { p->SetPtrResult(AsPointer(v)); };
  }
};

// The functions and the base type, whatever the books.
const char* const CommonMembers[] = {
    "0|РедактироватьСправочник|102|ro|0",
    "0|ВыбратьИзСправочника|101|ro|1",
    "0|ТекстПоСправочнику|103|ro|3",
    "0|КлючПоСправочнику|104|ro|1",
    "0|КодПоСправочнику|107|rw|1",
    "0|КлючПоКодуСправочника|108|ro|1",
    "0|КлючПоИмениСокращению|109|ro|1",
    "0|ЗаполнитьСписокПоСправочнику|105|ro|0",
    "0|УстановитьСклоненияИмен|106|ro|0",
    "0|РодительныйПадежДляФИО|200|ro|3",
    "0|ДательныйПадежДляФИО|201|ro|3",
    "0|ВинительныйПадежДляФИО|202|ro|3",
    "0|ТворительныйПадежДляФИО|203|ro|3",
    "2210|Ключ|0|ro|1",
    "2210|Код|1|rw|1",
    "2210|Наименование|2|rw|3",
};

// The common rows come first because the module declares them before the books' own members and
// the comparison is by position.
std::vector<AnsiString> WithCommon(std::initializer_list<const char*> members) {
  std::vector<AnsiString> all(std::begin(CommonMembers), std::end(CommonMembers));
  all.insert(all.end(), members.begin(), members.end());
  return all;
}

std::vector<AnsiString> NameCases(const char* book) {
  std::vector<AnsiString> rows;
  const char* const cases[] = {"Родительный", "Дательный", "Винительный", "Творительный"};
  // The four cases follow the three base members 0 to 2, so they take indexes 3 to 6: for "5003"
  // from "5003|Родительный|3|rw|3" to "5003|Творительный|6|rw|3".
  for (Integer c = 0; c < 4; ++c) rows.push_back(AnsiString(book) + "|" + cases[c] + "|" + std::to_string(3 + c) + "|rw|3");
  return rows;
}

TEST_F(BookScriptTest, DeclarationsOfTheFunctionsAndEveryListedBook) {
  StartWithSessions();
  // A generic book made before the mapping still has no columns to add.
  Book("Виды работ")->SetCodeName("Покраска", nullptr);
  const TDeclarations d = Declarations();
  // Thirteen functions in one string: a new «Справочник» or «ФИО» starts the next function's
  // parameters. The gender is in brackets because it may be left out, as the calls with one
  // argument do below.
  EXPECT_EQ("Справочник:3 Справочник:3 Ключ:1 Справочник:3 Ключ:1 Справочник:3 Значение:3 Справочник:3 Ключ:1 "
            "Справочник:3 Код:1 Справочник:3 Значение:3 Сокращение:3 Справочник:3 Список:1190 ФИО:3 [Пол]:3 "
            "ФИО:3 [Пол]:3 ФИО:3 [Пол]:3 ФИО:3 [Пол]:3 ",
            d.Params);
  // The first row, with no name, holds the global functions. Each book has 2210 as its parent and
  // so gets the key, code and name members from it; blanks in a book name become underscores to
  // make an identifier.
  EXPECT_EQ((std::vector<AnsiString>{" 0/-1/0", "Справочник 2210/-1/1", "Виды_документов 5011/2210/0",
                                     "Виды_работ 2301/2210/0", "Города 5001/2210/0", "Имена 5003/2210/0",
                                     "Населенные_пункты 5010/2210/0", "Номера_домов 2300/2210/0",
                                     "Описание_проводок 5013/2210/0", "Отчества 5008/2210/0", "Районы 5007/2210/0",
                                     "Регионы 5006/2210/0", "Сокращения_адреса 2211/2210/0", "Страны 5005/2210/0",
                                     "Улицы 5000/2210/0", "Фамилии 5004/2210/0"}),
            d.Types);
  // Rows follow the order of the types above. A book with no columns beyond the common ones, such
  // as «Страны», adds no row of its own.
  std::vector<AnsiString> expected = WithCommon({"5011|Формат|3|rw|3", "5001|Тип|3|rw|2211"});
  for (const AnsiString& row : NameCases("5003")) expected.push_back(row);
  expected.push_back("5010|Тип|3|rw|2211");
  for (const AnsiString& row : NameCases("5008")) expected.push_back(row);
  expected.push_back("5006|Тип|3|rw|2211");
  expected.push_back("5000|Тип|3|rw|2211");
  for (const AnsiString& row : NameCases("5004")) expected.push_back(row);
  EXPECT_EQ(expected, d.Members);
}

// Without «Сокращения адреса» in the list the address books' column is a
// plain integer; names that give no identifier, or one given already, get
// no type and a log line each.
TEST_F(BookScriptTest, DeclarationsWithoutTheAbbreviationsAndWithClashingNames) {
  // This name and the next both turn into Виды_работ. The type goes to 2301, and 2302 gets only a
  // log line.
  BindBook("Виды работ", 2301);
  BindBook("Виды_работ", 2302);
  BindBook("***", 2303);
  // Started without BindCommonBooks, which is what leaves the abbreviations out of the list.
  StartBooks();
  // The capture has to exist before the mapping runs, since the log lines are written by it.
  modtest::TLogCapture log;
  const TDeclarations d = Declarations();
  std::vector<AnsiString> types;
  // rfind with position 0 matches only at the start of the row, so this keeps the rows whose type
  // name begins with either word.
  for (const AnsiString& type : d.Types)
    if (type.rfind("Виды", 0) == 0 || type.rfind("Города", 0) == 0) types.push_back(type);
  EXPECT_EQ((std::vector<AnsiString>{"Виды_документов 5011/2210/0", "Виды_работ 2301/2210/0", "Города 5001/2210/0"}),
            types);
  // That is 11 + 1 + 1 + 1 = 14; «***» and the second of the clashing names add nothing.
  EXPECT_EQ(14u, d.Types.size()) << "the form's eleven, one of the two clashing, the base and the globals";
  // The last part is 1, the integer type, where the mapping with the abbreviations' book has 2211.
  EXPECT_NE(d.Members.end(), std::find(d.Members.begin(), d.Members.end(), AnsiString("5000|Тип|3|rw|1")));
  std::vector<AnsiString> logged;
  for (const auto& entry : log.Entries())
    if (entry.Sender == "BookScriptType") logged.push_back(entry.Text);
  EXPECT_EQ((std::vector<AnsiString>{"***", "Виды_работ"}), logged);
}

// A client that answers the selection dialog with a key, or cancels it,
// and notes every request it was sent as "module~token?ObjRef".
struct TClient {
  std::vector<AnsiString> Asked;
  Integer Chosen = 0;  // 0: the user cancels
  // The handler holds a pointer to this object and reads Chosen anew at each request, so a test
  // changes the answer by assigning the field. The object has to live as long as the session may
  // still send requests.
  void Play(TSession* session) {
    session->OnClientRequest = [this](qrv::IXMLRequest* request) {
      Asked.push_back(request->Get_Module() + "~" + request->Get_Token() + "?" + request->Get_Param("ObjRef"));
      TComPtr<qrv::IXMLNodes> result = request->ItemByName("Result", -1);
      result->Set_Value("Result", Chosen ? "1" : "0");
      result->Set_Value("ObjRef", std::to_string(Chosen));
      return true;
    };
  }
};

// Adds a started module with one street and one surname to the helpers above. The declaration
// tests do not use it because they choose their bindings before the start.
class BookScriptCallsTest : public BookScriptTest {
 protected:
  void SetUp() override {
    BookScriptTest::SetUp();
    // The module must be running before Book can be asked for a handbook, so the records come
    // after it.
    StartWithSessions();
    Street = Book("Улицы")->SetCodeName("Мира", nullptr);
    Surname = Book("Фамилии")->SetCodeName("Петров", nullptr);
  }
  Integer Street = 0;
  Integer Surname = 0;
};

TEST_F(BookScriptCallsTest, ReadingFindingAndAddingRecords) {
  struct TCase {
    Integer Index;
    std::initializer_list<TArg> Args;
    const char* Expected;
  };
  const Integer street = Street;
  // The expected texts tell two failures apart: without a book the frame gets no answer at all,
  // while a known book asked for a missing record or code answers "0".
  const TCase cases[] = {
      {103, {{"Фамилии"}, {.Int = Surname}}, "Петров"},
      {103, {{"Фамилии"}, {.Int = 999999}}, ""},
      {103, {{""}, {.Int = Surname}}, ""},  // no book: nothing answered
      {104, {{""}, {"Ленина"}}, ""},
      {107, {{""}, {.Int = street}}, ""},
      {108, {{"Улицы"}, {.Int = 777}}, "0"},
      {107, {{"Улицы"}, {.Int = 999999}}, "0"},
  };
  for (const TCase& c : cases) {
    TComPtr<qrv::IProcessor> p = Get(0, nullptr, c.Index, c.Args);
    EXPECT_EQ(c.Expected, ResultText(p.Get())) << c.Index;
    // Applies to the rows with an empty expected text other than those of 103. A result type of 0
    // shows that the frame was not written to, which the empty text alone would not prove.
    if (*c.Expected == 0 && c.Index != 103) EXPECT_EQ(0, p->GetResultType()) << c.Index << ": left as it was";
  }

  const AnsiString added = Call(104, {{"Улицы"}, {"Ленина"}});
  ASSERT_NE("0", added);
  EXPECT_EQ(added, Call(104, {{"Улицы"}, {"Ленина"}})) << "found the second time";
  EXPECT_EQ("1", Data("select count(*) from Streets where Name = 'Ленина'"));
  // The spelling differs from the stored «Мира» only in case, so the key from SetUp is returned
  // and nothing is added.
  EXPECT_EQ(std::to_string(Street), Call(104, {{"Улицы"}, {"мира"}}));

  // The code, assigned through the book's modify path and read back.
  Set(0, 0, 107, Number(5), {{"Улицы"}, {.Int = Street}});
  // Reads the column first, then the two function calls, so a value held only in the module's
  // memory would not pass.
  EXPECT_EQ("5", Data("select Code from Streets where ID = " + std::to_string(Street)));
  EXPECT_EQ("5", Call(107, {{"Улицы"}, {.Int = Street}}));
  EXPECT_EQ(std::to_string(Street), Call(108, {{"Улицы"}, {.Int = 5}})) << "the code index follows";
  // Neither write may have an effect: the first names a record that does not exist, the second
  // goes to 103, which is declared read-only. The value 6 differs from the stored 5, so a write
  // landing on the street would show.
  Set(0, 0, 107, Number(6), {{"Улицы"}, {.Int = 999999}});
  Set(0, 0, 103, Number(6), {{"Улицы"}, {.Int = Street}});
  EXPECT_EQ("5", Data("select Code from Streets where ID = " + std::to_string(Street))) << "nothing else assigns";

  // A value with its abbreviation, found or added in «Сокращения адреса».
  const AnsiString gagarina = Call(109, {{"Улицы"}, {"Гагарина"}, {"ул."}});
  const Integer abbreviation = Book("Сокращения адреса")->IDFromName("ул.");
  // Zero means the name was not found; going on with it would compare the street's column with a
  // key that does not exist.
  ASSERT_NE(0, abbreviation);
  EXPECT_EQ(std::to_string(abbreviation), Data("select InfoType from Streets where ID = " + gagarina));
  EXPECT_EQ(gagarina, Call(109, {{"Улицы"}, {"Гагарина"}, {"ул."}}));

  // An unknown book name is the generic book.
  const AnsiString generic = Call(104, {{"Нет такой книги"}, {"Что-то"}});
  // The record lands in the shared Books table under 2210, the number of the base type, and can
  // then be read through the name «Справочник».
  EXPECT_EQ("2210", Data("select ObjType from Books where ID = " + generic));
  EXPECT_EQ("Что-то", Call(103, {{"Справочник"}, {.Int = std::stoi(generic)}}));
}

TEST_F(BookScriptCallsTest, FullNamesInTheFourCases) {
  struct TCase {
    Integer Index;
    const char* Name;
    const char* Gender;  // nil: no second argument
    const char* Expected;
  };
  // With the gender missing or empty, «Петров Иван Сергеевич» still gets the masculine forms. With
  // "Ж" the surname «Шмидт» stays as it is while the other two words change.
  const TCase cases[] = {
      {200, "Петров Иван Сергеевич", nullptr, "Петрова Ивана Сергеевича"},
      {201, "Петров Иван Сергеевич", "М", "Петрову Ивану Сергеевичу"},
      {202, "Петров Иван Сергеевич", "", "Петрова Ивана Сергеевича"},
      {203, "Петров Иван Сергеевич", nullptr, "Петровым Иваном Сергеевичем"},
      {200, "Шмидт Анна Петровна", "Ж", "Шмидт Анны Петровны"},
      {203, "Шмидт Анна Петровна", "Ж", "Шмидт Анной Петровной"},
      {200, "", nullptr, ""},
  };
  for (const TCase& c : cases) {
    // A nil gender leaves the argument out altogether, so the function sees an argument count of 1
    // and not an empty second text.
    const AnsiString got = c.Gender ? Call(c.Index, {{c.Name}, {c.Gender}}) : Call(c.Index, {{c.Name}});
    EXPECT_EQ(c.Expected, got) << c.Index << " " << AnsiToUtf8Print(c.Name);
  }
  // A stored form of the name book wins over the computed one.
  Set(5004, Surname, 3, Text("Петровского"));
  // Only the surname has a stored form; the first name and patronymic are still computed and
  // joined to it.
  EXPECT_EQ("Петровского Ивана Сергеевича", Call(200, {{"Петров Иван Сергеевич"}}));
}

TEST_F(BookScriptCallsTest, DialogsListsAndWatches) {
  TClient client;
  client.Play(Plain.Get());
  client.Chosen = Street;
  TComPtr<qrv::IProcessor> p = Get(0, nullptr, 101, {{"Улицы"}, {.Int = 3}});
  EXPECT_EQ("1", ResultText(p.Get()));
  // Parameters count from 0, so 1 is the key passed as the second argument.
  EXPECT_EQ(Street, p->GetIntParam(1)) << "the chosen key written back";
  client.Chosen = 0;
  p = Get(0, nullptr, 101, {{"Улицы"}, {.Int = 3}});
  EXPECT_EQ("0", ResultText(p.Get()));
  EXPECT_EQ(3, p->GetIntParam(1)) << "a cancelled dialog leaves the key";
  p = Get(0, nullptr, 102, {{"Улицы"}});
  // Editing is a procedure: it asks the client but leaves the frame's result alone.
  EXPECT_EQ(0, p->GetResultType());
  EXPECT_EQ((std::vector<AnsiString>{"Client~SelectObject?3", "Client~SelectObject?3", "Client~SelectObject?0"}),
            client.Asked);

  // The name books are opened before the client is asked to edit them.
  client.Asked.clear();
  // A precondition: SetUp adds only a street and a surname, so the patronymics are still closed
  // here. Were they open already, the check after the call would prove nothing.
  ASSERT_FALSE(Books->FormBook(books::otPatronymics)->Active());
  Get(0, nullptr, 106);
  EXPECT_EQ(std::vector<AnsiString>{"books~SetupDeclinations?"}, client.Asked);
  for (Integer bookID : {books::otSurnames, books::otFirstNames, books::otPatronymics})
    EXPECT_TRUE(Books->FormBook(bookID)->Active()) << bookID;

  // The list: emptied, then every name with its key as the object.
  qrv::TAnsiStrings list;
  // An entry that is in no book, there to show that filling empties the list first.
  list.Add("старое");
  Get(0, nullptr, 105, {{"Улицы"}, {.Ptr = &list}});
  // Added after the list was filled. The count stays 1 until the next call, because the list holds
  // a copy of the names and does not follow the book.
  const Integer lenina = Book("Улицы")->SetCodeName("Ленина", nullptr);
  EXPECT_EQ(1, list.Count());
  EXPECT_EQ("Мира", list.Get(0));
  EXPECT_EQ(Street, list.GetObjectValue(0));
  Get(0, nullptr, 105, {{"Улицы"}, {.Ptr = &list}});
  ASSERT_EQ(2, list.Count());
  // Looked up by name, so the test does not depend on the order in which the book gives its
  // records.
  EXPECT_EQ(lenina, list.GetObjectValue(list.IndexOf("Ленина")));

  // A debugger's watch opens no dialog and fills no list.
  client.Asked.clear();
  list.Clear();
  for (Integer index : {101, 102, 105}) {
    // The same arguments serve all three indexes, as a watched call is refused before it acts on
    // them. Each refusal is counted once in the frame's Disabled.
    TComPtr<qrv::IProcessor> watched = Get<TWatchFrame>(0, nullptr, index, {{"Улицы"}, {.Ptr = &list}});
    EXPECT_EQ(1, static_cast<TWatchFrame*>(watched.Get())->Disabled) << index;
  }
  EXPECT_TRUE(client.Asked.empty());
  // The book holds two streets by now, so an empty list can only mean that it was not filled.
  EXPECT_EQ(0, list.Count());
}

TEST_F(BookScriptCallsTest, MembersReadAndWrittenBack) {
  const AnsiString id = std::to_string(Street);
  const Integer abbreviation = Book("Сокращения адреса")->SetCodeName("пр.", nullptr);
  const Integer document = Book("Виды документов")->SetCodeName("Паспорт", nullptr);
  // Each kind of column written and read back from the database.
  Set(5000, Street, 1, Number(42));
  // Index 2 is the common name member, while index 3 depends on the book: an object for 5000,
  // plain text for 5011 and 5004.
  Set(5000, Street, 2, Text("Мира Новая"));
  Set(5000, Street, 3, Object(abbreviation));
  Set(5011, document, 3, Text("№ 00-00"));
  Set(5004, Surname, 3, Text("Петрова"));
  Set(5004, Surname, 2, Text("Петров Водкин"));
  // Read from the table as one joined text, so a write that reached the wrong column would show.
  EXPECT_EQ("42|Мира Новая|" + std::to_string(abbreviation),
            Data("select Code || '|' || Name || '|' || InfoType from Streets where ID = " + id));
  EXPECT_EQ("№ 00-00", Data("select FORMAT from DocumentTypes where ID = " + std::to_string(document)));
  // The genitive was written before the name was changed and stays «Петрова»: a new name does not
  // recompute the stored forms.
  EXPECT_EQ("Петров Водкин|Петрова", Data("select Name || '|' || Genitive from Surnames where ID = " +
                                           std::to_string(Surname)))
      << "a name stored as given";
  EXPECT_EQ(Street, Book("Улицы")->IDFromName("Мира Новая")) << "the name lookup follows";

  struct TRead {
    Integer ObjType;
    Integer Key;
    Integer Index;
    AnsiString Expected;
  };
  // ResultText shows an object as "#" and its key, so "#" tells an object answer from a plain
  // number. The rows with an empty text cover a column with nothing in it and the ways an address
  // can miss.
  const TRead reads[] = {
      {5000, Street, 0, id},
      {5000, Street, 1, "42"},
      {5000, Street, 2, "Мира Новая"},
      {5000, Street, 3, "#" + std::to_string(abbreviation)},
      {5011, document, 3, "№ 00-00"},
      {5004, Surname, 3, "Петрова"},
      {5004, Surname, 4, ""},  // nothing stored: the column, not a computed form
      {5000, Street, 4, ""},   // no such field
      {5000, 999999, 2, ""},   // no such record
      {5002, Street, 2, ""},   // no such book
      {2210, Street, 2, ""},   // not a book of the form
  };
  for (const TRead& r : reads) {
    TComPtr<qrv::IProcessor> p = Get(r.ObjType, AsPointer(r.Key), r.Index);
    EXPECT_EQ(r.Expected, ResultText(p.Get())) << r.ObjType << ":" << r.Key << ":" << r.Index;
  }
  // An empty column is still answered as a string. The type separates it from a read that found
  // nothing to answer.
  EXPECT_EQ(qrv::stString, Get(5004, AsPointer(Surname), 4)->GetResultType());

  // Writes to what is not there, and to the key, change nothing.
  Set(5000, Street, 0, Text("777"));
  // The key is tried both as text and as a number, so neither way of assigning can get through to
  // it.
  Set(5000, Street, 0, Number(777));
  Set(5000, Street, 7, Text("x"));
  Set(5000, 999999, 2, Text("Никуда"));
  Set(5002, Street, 2, Text("Никуда"));
  // Found by its code, not its key: had one of the writes changed the key to 777, the row would
  // still be found and the difference seen.
  EXPECT_EQ(id + "|Мира Новая", Data("select ID || '|' || Name from Streets where Code = 42"));
  EXPECT_EQ("0", Data("select count(*) from Streets where Name = 'Никуда'"));
}

// The books that script calls name are resolved once per spelling and kept
// while the list stands: a list let go and bound again is followed, and a
// name that is no book is not kept (it is logged at every call).
TEST_F(BookScriptCallsTest, ResolvedBookNamesFollowTheList) {
  const Integer number = Book("Номера домов")->SetCodeName("7а", nullptr);
  // The second spelling is resolved on its own and the third call repeats the first, so both a new
  // and a kept name are covered.
  for (const char* name : {"Номера домов", "НОМЕРА ДОМОВ", "Номера домов"})
    EXPECT_EQ("7а", Call(103, {{name}, {.Int = number}})) << AnsiToUtf8Print(name);
  // From here the kept names refer to a list that is gone; the next call has to notice that and
  // answer nothing.
  Unbind();
  EXPECT_EQ("", Call(103, {{"Номера домов"}, {.Int = number}})) << "let go: not the book kept before";
  // Binds the same module object again to the same project, so the bindings in the registry give
  // the list once more.
  static_cast<qrv::IProjectModule*>(Books)->InitItf(Project.Get());
  EXPECT_EQ("7а", Call(103, {{"Номера домов"}, {.Int = number}})) << "the book of the list bound again";
  EXPECT_EQ(std::to_string(number), Call(104, {{"номера домов"}, {"7а"}}));

  // Created only now, so the calls made while the module was unbound are not counted.
  modtest::TLogCapture log;
  for (Integer i = 0; i < 2; ++i) EXPECT_EQ("", Call(103, {{"Нет такой книги"}, {.Int = number}}));
  Integer unknown = 0;
  for (const auto& entry : log.Entries()) unknown += entry.Sender == "InvalidBook" ? 1 : 0;
  // Two calls, two log lines: a single line would mean that the failed name had been kept.
  EXPECT_EQ(2, unknown);
}

TEST_F(BookScriptCallsTest, HostileTextsAreStoredAsData) {
  // Both kinds of quote, a semicolon and comment dashes, 35 characters in all, so it fits the 64
  // of the name column and must come back unchanged.
  const AnsiString quoted = "O'Neil \"--\"; drop table Streets; --";
  const AnsiString key = Call(104, {{"Улицы"}, {quoted.c_str()}});
  EXPECT_EQ(quoted, Data("select Name from Streets where ID = " + key));
  // 1 << 20 is 1048576 characters, far beyond either column it is written to.
  const AnsiString huge(1 << 20, 'Ж');
  const AnsiString hugeKey = Call(104, {{"Улицы"}, {huge.c_str()}});
  EXPECT_EQ("64", Data("select length(Name) from Streets where ID = " + hugeKey))
      << "cut to the column";
  // Only the first 64 characters were stored, yet the full text must find that record again.
  // Without the same cut in the lookup, a second record would be added.
  EXPECT_EQ(hugeKey, Call(104, {{"Улицы"}, {huge.c_str()}}));
  const Integer document = Book("Виды документов")->SetCodeName("Паспорт", nullptr);
  Set(5011, document, 3, Text(huge));
  Set(5000, Street, 2, Text(quoted));
  // The limit belongs to the column: the same text is cut to 32 here and to 64 in the name of a
  // street.
  EXPECT_EQ("32", Data("select length(FORMAT) from DocumentTypes where ID = " + std::to_string(document)));
  EXPECT_EQ(quoted, Data("select Name from Streets where ID = " + std::to_string(Street)));
}

// Scripts of eight sessions add one new value at once: one record, one key.
TEST_F(BookScriptCallsTest, ManySessionsAddOneValue) {
  constexpr Integer Sessions = 8;
  std::vector<TComPtr<TSession>> sessions;
  for (Integer i = 0; i < Sessions; ++i) sessions.push_back(NewSession("user" + std::to_string(i)));
  // Starts with zeros and has its full size before the threads run, so each callback writes one
  // element of its own.
  std::vector<Integer> keys(Sessions, 0);
  testsupport::RunTogether(Sessions, [&](size_t i) {
    // Each callback has its own session and its own frame; what they compete for is the book and
    // its table.
    TComPtr<qrv::IProcessor> p = Get(0, nullptr, 104, {{"Улицы"}, {"Садовая"}}, sessions[i].Get());
    keys[i] = static_cast<Integer>(p->GetIntResult());
  });
  // Zero is the starting value, so this rules out eight calls that all gave no key and would
  // otherwise agree.
  EXPECT_NE(0, keys[0]);
  for (Integer k : keys) EXPECT_EQ(keys[0], k);
  // The count is needed besides the equal keys: a twin record could exist even though all the
  // sessions were given the same key.
  EXPECT_EQ("1", Data("select count(*) from Streets where Name = 'Садовая'"));
}

}  // namespace bookscripttest
