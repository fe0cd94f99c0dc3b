// The module's web commands and its answers to other modules: dialog and
// grid descriptions (golden JSON), pages and keys of the grid, changes
// through the grid with their rights and delete checks, object names, value
// lists, typed-in names and the selection dialog.
#include "BooksFixture.h"

#include "ObjLinksX.h"
#include "PersonalX.h"
#include "PrjUtils.h"
#include "XMLTree.h"

#include <set>

namespace {

using namespace bookstest;

// An object-link service that refuses to let some keys go, with a reason.
class TRefusingLinker : public plat::TInterfaced<plat::TInterfacedObject, qrv::IObjectLinker> {
 public:
  // A pair found here makes CanDeleteObject refuse. Any other record may go, so an empty set lets
  // every deletion through.
  std::set<std::pair<Integer, plat::NativeInt>> Used;  // (book, key)
  AnsiString Reason;
  // The questions in the order they came, as "book:key". Each one is noted before the answer is
  // decided, so permitted deletions are listed too.
  std::vector<AnsiString> Asked;
  WordBool CanDeleteObject(qrv::IClientSession*, Integer objType, plat::NativeInt key, qrv::IXMLNodes* info) override {
    Asked.push_back(std::to_string(objType) + ":" + std::to_string(key));
    // Only a refusal writes to info. For a permitted record the node stays as the caller passed
    // it.
    if (!Used.count({objType, key})) return plat::WordTrue;
    info->Set_Content(Reason);
    return plat::WordFalse;
  }
  WordBool CanReplaceObject(qrv::IClientSession*, Integer, plat::NativeInt, plat::NativeInt) override {
    return plat::WordTrue;
  }
};

// The personnel module as the books see it: name records some person uses.
class TPersonnel : public plat::TInterfaced<plat::TInterfacedObject, qrv::IPersonal> {
 public:
  // The book comes first in the pair, while NameRecordUnused takes the key first, so the lookup
  // there swaps its arguments.
  std::set<std::pair<Integer, Integer>> Used;  // (book, key)
  AnsiString GetPersonName(Integer, Integer, Integer) override { return AnsiString(); }
  WordBool GetPersonInfo(Integer, Integer, Integer&, AnsiString&, WordBool&) override { return 0; }
  AnsiString GetTabNumber(Integer) override { return AnsiString(); }
  void FindPersons(const AnsiString&, TComPtr<qrv::IAnsiStrings>&, Integer, qrv::IClientSession*) override {}
  Integer FindByTabNumber(Integer, Integer) override { return 0; }
  void ResetPerson(Integer) override {}
  Integer GetPersonDepartment(Integer, WordBool) override { return 0; }
  void GetPersonText(Integer, qrv::TText*, Integer, Integer) override {}
  void SetPersonDepartment(Integer, Integer) override {}
  void SetAccessionDate(Integer, Integer) override {}
  // The answer is the reverse of the set: a pair listed in Used gives false, and with an empty set
  // every name record counts as unused.
  WordBool NameRecordUnused(Integer key, Integer bookID) override {
    return plat::ToWordBool(!Used.count({bookID, key}));
  }
};

class BookCommandsTest : public TBooksFixture {
 protected:
  void SetUp() override {
    TBooksFixture::SetUp();
    // The module and the Plain and Admin sessions have to exist before the tests run commands.
    // Clerk is added here as a third user whose rights a test can narrow.
    StartWithSessions();
    Clerk = NewSession("sidorov");
    // -1 has every bit set, so the clerk starts with all rights. Tests later assign smaller masks
    // to see which operations stop working.
    Clerk->DefaultRights = -1;
  }
  // The JSON of a command's result.
  AnsiString Json(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params) {
    TRequestPtr request = Run(Books, session, token, params);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetJSONString(0) : AnsiString("<none>");
  }
  // A grid command over a book's image for the session.
  std::unique_ptr<qrv::TXMLNodes> Table(qrv::IClientSession* session, Integer bookID, const qrv::TXMLNodes& tree) {
    // ObjType carries the book's number, and the tree holds the grid command itself, such as
    // GetRecords or a post.
    return Grid(session, "HandleTable", "ObjType=" + std::to_string(bookID), tree);
  }

  TComPtr<TSession> Clerk;
};

TEST_F(BookCommandsTest, DialogAndLayoutDescriptions) {
  // The four case columns end both surname layouts below. The text also closes the column array
  // and the outer object, so it has to come last in the expected string.
  const AnsiString nameColumns =
      R"({"ID":"2","FieldName":"Genitive","Name":"Родительный","Options":"1024","Width":"180"},)"
      R"({"ID":"3","FieldName":"Dative","Name":"Дательный","Options":"1024","Width":"180"},)"
      R"({"ID":"4","FieldName":"Accusative","Name":"Винительный","Options":"1024","Width":"180"},)"
      R"({"ID":"5","FieldName":"Ablative","Name":"Творительный","Options":"1024","Width":"180"}]})";
  struct TCase {
    // Only "admin" selects the superuser's session; any other word runs the command as Plain.
    const char* Who;
    const char* Token;
    const char* Params;
    AnsiString Json;
  };
  // The answers are compared as whole strings, so the order of attributes counts as well as their
  // values. With JSON=1 the dialog description stops after the title; without it the class, token,
  // key field and parameters follow. No book has the number 77, and it still gets the general
  // title and a plain code and name layout.
  const TCase cases[] = {
      {"plain", "GetDialogParams", "ObjType=5004,JSON=1", R"({"DlgType":"grid","Title":"Фамилии"})"},
      {"plain", "GetDialogParams", "ObjType=5004",
       R"({"DlgType":"grid","Title":"Фамилии","CLSID":"{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}",)"
       R"("Token":"HandleTable","KeyField":"ID","Params":{"ObjType":"5004"}})"},
      {"plain", "GetDialogParams", "ObjType=77,JSON=1", R"({"DlgType":"grid","Title":"Справочник"})"},
      // The name is read-only (edit style 64) for a user who is no superuser.
      {"plain", "GetTableLayout", "ObjType=5004",
       R"({"Columns":[{"JSONType":"ParamColumns"},)"
       R"({"ID":"1","FieldName":"Name","Name":"Наименование","Options":"1024","EditStyle":"64","Width":"200"},)" +
           nameColumns},
      {"admin", "GetTableLayout", "ObjType=5004",
       R"({"Rights":"-1","Columns":[{"JSONType":"ParamColumns"},)"
       R"({"ID":"1","FieldName":"Name","Name":"Наименование","Options":"1024","Width":"200"},)" +
           nameColumns},
      // The abbreviation column names its book's number and this module.
      {"plain", "GetTableLayout", "ObjType=5000",
       R"({"Columns":[{"JSONType":"ParamColumns"},)"
       R"({"ID":"1","FieldName":"Name","Name":"Наименование","Options":"1024","Width":"200"},)"
       R"({"ID":"2","FieldName":"InfoType","Name":"Тип","Options":"1024","EditStyle":"17","Width":"150",)"
       R"("Module":"books","DataType":"2211"}]})"},
      {"plain", "GetTableLayout", "ObjType=77",
       R"({"Columns":[{"JSONType":"ParamColumns"},)"
       R"({"ID":"1","FieldName":"Code","Name":"Код","Options":"1024","Width":"60"},)"
       R"({"ID":"2","FieldName":"Name","Name":"Наименование","Options":"1024","Width":"200"}]})"},
      {"plain", "GetGroupTree", "ObjType=5004", "{}"},
      {"plain", "NoSuchCommand", "", "<none>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(AnsiString(c.Token) + " " + c.Params);
    EXPECT_EQ(c.Json, Json(AnsiString(c.Who) == "admin" ? Admin.Get() : Plain.Get(), c.Token, c.Params));
  }
}

// The values of a grid answer's records, "|" between values and "/"
// between records.
AnsiString Page(qrv::TXMLNodes* answer) {
  // A null answer or one without a record set leaves records null, the loop is skipped and the
  // result is an empty string.
  qrv::TXMLNodes* records = answer ? answer->NodeByName("RecordSet\\Records", false) : nullptr;
  AnsiString out;
  for (Integer r = 0; records && r < records->NodeCount(); ++r) {
    qrv::TXMLNodes* data = records->GetNode(r)->NodeByName("Data", false);
    AnsiString line;
    // The separator goes before each value except the first, so an empty last value still shows. A
    // street without an abbreviation ends in "|", as in "1|Ленина|".
    for (Integer i = 0; data && i < data->Count(); ++i) line += (i ? "|" : "") + data->Strings(i);
    out += (r ? "/" : "") + line;
  }
  return out;
}

TEST_F(BookCommandsTest, GridPagesAndKeysInTheOrderAsked) {
  TComPtr<qrv::IHandBook> streets = Book("Улицы");
  std::vector<Integer> places;
  // The number in angle brackets becomes the code and is cut from the name: "Ленина <1>" is stored
  // as the name "Ленина" with code 1.
  for (const char* name : {"Садовая <3>", "Ленина <1>", "Мира <2>"})
    places.push_back(streets->SetCodeName(name, nullptr));
  // First counts from zero, so 1 skips "Садовая" and Count 2 takes the other two. The streets come
  // in the order they were added: by code, the page would have held "Мира" and "Садовая".
  auto page = Table(Plain.Get(), 5000, *Command("GetRecords", {{"First", "1"}, {"Count", "2"}}));
  ASSERT_TRUE(page);
  // RecordCount is the size of the whole book, not of the page: three, though two records are
  // sent.
  EXPECT_EQ(3, page->GetIntVal("RecordCount"));
  EXPECT_EQ(std::to_string(places[1]) + "|1|Ленина|/" + std::to_string(places[2]) + "|2|Мира|", Page(page.get()))
      << "key, code, name and abbreviation of the second and third streets";
  TComPtr<qrv::IHandBook> surnames = Book("Фамилии");
  std::vector<Integer> keys;
  // "борисов" is in lower case on purpose. A comparison of raw bytes would put it after "Яковлев",
  // while the book's order places it between "Алексеев" and "Петров".
  for (const char* name : {"Петров", "Алексеев", "Яковлев", "борисов"})
    keys.push_back(surnames->SetCodeName(name, nullptr));
  auto key = [&](size_t i) { return std::to_string(keys[i]); };
  struct TCase {
    const char* IndexFields;
    AnsiString Keys;
  };
  // A leading minus reverses the order, so "-Name" gives the keys of "Name" backwards: Яковлев,
  // Петров, борисов, Алексеев. An empty or unknown field name is no error and leaves the order in
  // which the records were added.
  for (const TCase& c : {TCase{"-Name", key(2) + "," + key(0) + "," + key(3) + "," + key(1)},
                         TCase{"Name", key(1) + "," + key(3) + "," + key(0) + "," + key(2)},
                         TCase{"", key(0) + "," + key(1) + "," + key(2) + "," + key(3)},
                         TCase{"NoField", key(0) + "," + key(1) + "," + key(2) + "," + key(3)}}) {
    SCOPED_TRACE(c.IndexFields);
    auto answer =
        Grid(Plain.Get(), "HandleRecords", "ObjType=5004", *Command("GetKeys", {{"IndexFields", c.IndexFields}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(c.Keys, answer->GetValue("Keys"));
  }
  // Only the name was given to SetCodeName, so the genitive has to be worked out from "Петров"
  // when the field is read.
  auto genitive = Grid(Plain.Get(), "HandleRecords", "ObjType=5004",
                       *Command("GetFieldText", {{"FieldName", "Genitive"}, {"Key", key(0)}}));
  EXPECT_EQ("Петрова", genitive->GetValue("Text")) << "the case columns show computed forms";
}

// The key the grid hands out for a new record.
Integer NewKey(qrv::TXMLNodes* answer) {
  // The key is the first value of the first record, so a page "17|4|Мира|" would give 17. An
  // answer without records makes an empty page and gives 0, which the caller's check for a
  // positive key catches.
  const AnsiString page = Page(answer);
  return qrv::AnsiStrToIntDef(page.substr(0, page.find('|')), 0);
}

TEST_F(BookCommandsTest, GridChangesNeedTheirRightsAndPersonalNamesASuperuser) {
  const AnsiString noRights = "Недостаточно прав для выполнения операции!";
  Book("Улицы")->GetCodeName(0);
  EXPECT_EQ(noRights, Refusal([&] { Table(Plain.Get(), 5000, *Command("CreateRecord")); }));
  // CreateRecord only hands out a key. The row appears in the table with the post that follows,
  // which sends this key back as ID.
  const Integer key = NewKey(Table(Clerk.Get(), 5000, *Command("CreateRecord")).get());
  ASSERT_GT(key, 0);
  // For a new record the flag is true and the key argument 0, with the key among the values. For a
  // change the flag is false and the key names the record. The same post is sent twice below, so
  // only the session differs between refusal and success.
  auto post = Post({{"ID", std::to_string(key)}, {"Code", "4"}, {"Name", "Садовая"}}, true, 0);
  EXPECT_EQ(noRights, Refusal([&] { Table(Plain.Get(), 5000, *post); }));
  EXPECT_EQ("", Rows("Streets")) << "nothing written";
  EXPECT_EQ("", Refusal([&] { Table(Clerk.Get(), 5000, *post); }));
  EXPECT_EQ("Садовая/4", Rows("Streets"));
  // With the mask 3 the change goes through and the deletion is refused.
  Clerk->DefaultRights = 1 | 2;
  auto change = Post({{"Name", "Садовая-2"}}, false, key);
  EXPECT_EQ("", Refusal([&] { Table(Clerk.Get(), 5000, *change); }));
  EXPECT_EQ("Садовая-2/4", Rows("Streets"));
  EXPECT_EQ(noRights, Refusal([&] {
              Table(Clerk.Get(), 5000, *Command("DeleteRecord", {{"RecordKey", std::to_string(key)}}));
            }));
  // With the mask 5 the very post that was accepted a moment ago is refused, so changing a record
  // depends on bit 2.
  Clerk->DefaultRights = 1 | 4;
  EXPECT_EQ(noRights, Refusal([&] { Table(Clerk.Get(), 5000, *change); }));

  // The surnames' name column: only a superuser changes it.
  Clerk->DefaultRights = -1;
  const Integer ivanov = Book("Фамилии")->SetCodeName("Иванов", nullptr);
  EXPECT_EQ(noRights, Refusal([&] { Table(Clerk.Get(), 5004, *Post({{"Name", "Петров"}}, false, ivanov)); }));
  EXPECT_EQ(noRights, Refusal([&] {
              Grid(Clerk.Get(), "HandleRecords", "ObjType=5004", *Post({{"Name", "Петров"}}, false, ivanov));
            }))
      << "the record manager's posts too";
  // The post names the Name column but with the value it already has, so it isn't a change of name
  // and passes. The genitive given by hand is stored in place of the computed form.
  EXPECT_EQ("", Refusal([&] {
              Table(Clerk.Get(), 5004, *Post({{"Name", "Иванов"}, {"Genitive", "Иванофф"}}, false, ivanov));
            }));
  EXPECT_EQ("Иванофф", Data("select Genitive from Surnames"));
  // Adding a surname sets its name too, so it falls under the same rule as renaming one.
  EXPECT_EQ(noRights, Refusal([&] { Table(Clerk.Get(), 5004, *Post({{"Name", "Сидоров"}}, true, 0)); }));
  // The two leading spaces and the trailing one go, and each of the two inner spaces becomes a
  // no-break space of its own, so they aren't merged into one.
  EXPECT_EQ("", Refusal([&] { Table(Admin.Get(), 5004, *Post({{"Name", "  Петров  Водкин "}}, false, ivanov)); }));
  EXPECT_EQ("Петров\xA0\xA0Водкин/", Rows("Surnames")) << "trimmed, its spaces made no-break";

  // A configuration that keeps no rights checks none.
  Project->Interfaces[qrv::IUserConfig::IID] =
      TComPtr<plat::IInterface>(plat::Construct<plat::TInterfaced<plat::TInterfacedObject>>());
  // Plain was refused on this book at the start of the test. The row already holds "Садовая-2", so
  // the missing refusal is what shows that no rights were checked.
  EXPECT_EQ("", Refusal([&] { Table(Plain.Get(), 5000, *change); }));
  EXPECT_EQ("Садовая-2/4", Rows("Streets"));
}

TEST_F(BookCommandsTest, DeletionsAskWhoStillUsesTheRecord) {
  TComPtr<TRefusingLinker> linker(plat::Construct<TRefusingLinker>());
  TComPtr<TPersonnel> personnel(plat::Construct<TPersonnel>());
  // Both services are put in after the module has started, before the first deletion asks for
  // them.
  Project->Interfaces[qrv::IObjectLinker::IID] = TComPtr<plat::IInterface>(linker.Get());
  Project->Interfaces[qrv::IPersonal::IID] = TComPtr<plat::IInterface>(personnel.Get());
  const AnsiString referenced =
      "Невозможно удалить объект, так как он используется в документах или справочнике организаций";
  TComPtr<qrv::IHandBook> streets = Book("Улицы");
  const Integer sadovaya = streets->SetCodeName("Садовая", nullptr);
  const Integer lenina = streets->SetCodeName("Ленина", nullptr);
  linker->Used = {{5000, sadovaya}};
  linker->Reason = "Документ №5";
  // The lambda gives the text of the refusal, so an empty string means the record was deleted.
  // Commands to HandleTable name the record in RecordKey, those to HandleRecords in Key.
  auto remove = [&](Integer bookID, Integer key) {
    return Refusal([&] { Table(Clerk.Get(), bookID, *Command("DeleteRecord", {{"RecordKey", std::to_string(key)}})); });
  };
  EXPECT_EQ(referenced + ": Документ №5", remove(5000, sadovaya));
  // Without a reason the colon and space after the message go too.
  linker->Reason.clear();
  EXPECT_EQ(referenced, remove(5000, sadovaya));
  EXPECT_EQ("", remove(5000, lenina));
  EXPECT_EQ("Садовая/", Rows("Streets"));
  // The linker is asked with the book's number as the object type.
  EXPECT_EQ("5000:" + std::to_string(sadovaya), linker->Asked.front());

  TComPtr<qrv::IHandBook> surnames = Book("Фамилии");
  const Integer ivanov = surnames->SetCodeName("Иванов", nullptr);
  const Integer petrov = surnames->SetCodeName("Петров", nullptr);
  // The linker still lists only a street, so it lets this surname go and the personnel module's
  // answer decides.
  personnel->Used = {{5004, ivanov}};
  const AnsiString used = "Запись используется в справочнике сотрудников";
  EXPECT_EQ(used, remove(5004, ivanov));
  EXPECT_EQ(
      used, Refusal([&] {
        Grid(Clerk.Get(), "HandleRecords", "ObjType=5004", *Command("DeleteRecord", {{"Key", std::to_string(ivanov)}}));
      }));
  linker->Used = {{5004, petrov}};
  EXPECT_EQ(referenced, remove(5004, petrov)) << "the object links are asked first";
  // With the linker's set empty and only "Иванов" known to the personnel module, nothing holds
  // "Петров" any longer.
  linker->Used.clear();
  EXPECT_EQ(
      "", Refusal([&] {
        Grid(Clerk.Get(), "HandleRecords", "ObjType=5004", *Command("DeleteRecord", {{"Key", std::to_string(petrov)}}));
      }));
  EXPECT_EQ("Иванов/", Rows("Surnames"));
}

TEST_F(BookCommandsTest, NamesValuesAndTypedTextsForOtherModules) {
  qrv::IProjectModule* module = Books;
  TComPtr<qrv::IHandBook> streets = Book("Улицы");
  // The code 7 and the two names starting with "ул" are chosen for the checks below: code against
  // name, and one match against several.
  const Integer street = streets->SetCodeName("улица <7>", nullptr);
  const Integer ulus = streets->SetCodeName("улус", nullptr);
  streets->SetCodeName("Мира", nullptr);
  // The fourth argument selects what is returned: 4 asks for the code, 0 for the name.
  EXPECT_EQ("7", module->GetObjectName(nullptr, 5000, street, 4, 0)) << "the code, not its four-digit text";
  EXPECT_EQ("улица", module->GetObjectName(nullptr, 5000, street, 0, 0));
  EXPECT_EQ("%999", module->GetObjectName(nullptr, 5000, 999, 0, 0)) << "no record: the key's reference text";
  EXPECT_EQ("%5", module->GetObjectName(nullptr, 77, 5, 0, 0)) << "no book";

  qrv::TAnsiStrings list;
  // The adapter lets the module fill the local list through an interface. The list is declared
  // first, so it outlives the adapter that points to it.
  TComPtr<qrv::IAnsiStrings> items(plat::Construct<qrv::TAnsiStringsAdapter>(&list));
  EXPECT_TRUE(module->GetObjectValues(nullptr, 5000, items.Get(), 0, 0));
  EXPECT_EQ("Мира,улица,улус", list.CommaText()) << "sorted";
  // Each string carries its record's key as object value, and the key moves with the string when
  // the list is sorted. Index 1 is "улица".
  EXPECT_EQ(street, list.GetObjectValue(1));
  EXPECT_FALSE(module->GetObjectValues(nullptr, 77, items.Get(), 0, 0));

  qrv::TXMLNodes values;
  // "ул" fits both "улица" and "улус", so no key can be chosen: the answer is -1 and the
  // candidates are left in the node.
  EXPECT_EQ(-1, module->SetObjectName(nullptr, 5000, 0, "ул", qrv::NodeInterface(&values).Get()));
  EXPECT_EQ(2, values.Count()) << "both candidates stay for the client";
  values.Clear();
  // A fragment from the middle of a name is enough. "лиц" occurs only in "улица", so its key is
  // returned and no candidates remain in the node.
  EXPECT_EQ(street, module->SetObjectName(nullptr, 5000, 0, "лиц", qrv::NodeInterface(&values).Get()));
  EXPECT_EQ(0, values.Count());
  // A full name matches without regard to letter case, and no node is needed when there is a
  // single answer.
  EXPECT_EQ(ulus, module->SetObjectName(nullptr, 5000, 0, "УЛУС", nullptr));
  const Integer added =
      static_cast<Integer>(module->SetObjectName(nullptr, 5000, 0, "Новая", qrv::NodeInterface(&values).Get()));
  EXPECT_EQ(added, streets->IDFromName("Новая")) << "nothing matched: the name is added";
  // Empty text neither matches nor adds a record.
  EXPECT_EQ(-1, module->SetObjectName(nullptr, 5000, 0, "", nullptr));
  // This is the reference text that GetObjectName gives for a missing record, read back: the
  // number after the percent sign is the key.
  EXPECT_EQ(12, module->SetObjectName(nullptr, 5000, 0, "%12", nullptr));
  values.Clear();
  const Integer surname =
      static_cast<Integer>(module->SetObjectName(nullptr, 5004, 0, "Ив", qrv::NodeInterface(&values).Get()));
  EXPECT_EQ("Ив", Book("Фамилии")->GetCodeName(surname)) << "a name book takes the text as a name";
  EXPECT_EQ(0, values.Count());
}

TEST_F(BookCommandsTest, TheSelectionDialogIsTheClients) {
  const Integer street = Book("Улицы")->SetCodeName("Мира", nullptr);
  AnsiString asked;
  // The handler captures this by reference, so assigning it later changes what the client replies
  // without installing a new handler.
  AnsiString answer = "1";
  Plain->OnClientRequest = [&](qrv::IXMLRequest* request) {
    asked = request->Get_Module() + "~" + request->Get_Token() + "?" + request->Get_Param("ObjType") + "," +
            request->Get_Param("Module") + "," + request->Get_Param("ObjRef");
    TComPtr<qrv::IXMLNodes> result = request->ItemByName("Result", -1);
    result->Set_Value("Result", answer);
    // The key is sent even when the result is "0", so the cancelled case also shows that the
    // module goes by the result and ignores the key.
    result->Set_Value("ObjRef", std::to_string(street));
    return true;
  };
  // The variable works both ways: 3 goes to the client as the current choice in ObjRef, and the
  // key the user picked comes back in it.
  Integer id = 3;
  EXPECT_TRUE(Books->EditHandbook(5000, plat::WordTrue, id, Plain.Get()));
  EXPECT_EQ(street, id);
  EXPECT_EQ("Client~SelectObject?5000,books,3", asked);
  answer = "0";
  EXPECT_FALSE(Books->EditHandbook(5000, plat::WordFalse, id, Plain.Get()));
  EXPECT_EQ(0, id) << "cancelled";
  // Without a handler the session has nobody to ask. That counts as a cancelled dialog, and the
  // old choice of 4 is cleared as well.
  Plain->OnClientRequest = nullptr;
  id = 4;
  EXPECT_FALSE(Books->EditHandbook(5000, plat::WordTrue, id, Plain.Get()));
  EXPECT_EQ(0, id) << "no client to ask";
}

}  // namespace
