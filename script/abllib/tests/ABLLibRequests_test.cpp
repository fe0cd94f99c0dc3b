// What the utility module answers from outside, in a configuration over
// SQLite with the real registry and string store modules: the requests of
// the client's editors of script values (user values, period sources, date
// ranges, the list of script types and memo texts), and the merging
// manager's questions while another database is merged in.
#include "CalcRange.h"
#include "DateUtils.h"
#include "ComStream.h"
#include "FakeConfigurator.h"
#include "MergeDataServer.h"
#include "RegistryInf.h"
#include "PayDays.h"
#include "PrjUtils.h"
#include "StoreFixture.h"
#include "XMLTree.h"
#include "iABLLibMerge.h"
#include "mABLLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace ablreqtest {

using namespace storetest;

// Class id of the module under test: the fixtures start the module with it, and the describing
// configurator below answers for this id alone.
const plat::TGUID ABLLibClass = plat::StringToGUID(abllib::TpmABLLib::StrGUID());

// Describes the utility module, the one module it lists.
class TDescribingConfigurator : public qrvtest::TModuleListConfigurator {
 public:
  // Returns 0 and leaves the text untouched for another class; -1 is the true value of a WordBool.
  // The type list test expects this text in the Module value of an item.
  WordBool GetInterfaceText(const plat::TGUID& clsid, qrv::TText* text) override {
    if (clsid != ABLLibClass) return 0;
    text->Assign("Утилиты скриптов");
    return -1;
  }
};

// Runs the module inside the store fixture with two sessions: User starts without rights, while
// Admin is given the configuration right. Tests send requests through Ask and read the reply with
// Result and ResultValue.
class ABLLibRequestTest : public TStoreFixture {
 protected:
  // The base fixture goes first, since the module is started and the sessions are opened in the
  // environment it sets up.
  void SetUp() override {
    TStoreFixture::SetUp();
    Lib = StartLinked<abllib::TpmABLLib>(ABLLibClass);
    User = NewSession("petrov");
    Admin = NewSession("admin");
    Admin->ConfigRight = true;
  }
  TRequestPtr Ask(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params,
                  const AnsiString& content = AnsiString()) {
    return Run(Lib, session, token, params, content);
  }
  // Gives null when the reply has no Result node, which several tests expect as the answer. The
  // pointer leads into the request's own tree, so keep the request in a variable for as long as
  // the node is used.
  static qrv::TXMLNodes* Result(const TRequestPtr& request) { return request->NodeByName("Result", false); }
  // The marker text keeps a reply without a Result node apart from one whose value is merely
  // empty.
  static AnsiString ResultValue(const TRequestPtr& request, const char* name) {
    qrv::TXMLNodes* result = Result(request);
    return result ? result->GetValue(name) : AnsiString("<no result>");
  }

  abllib::TpmABLLib* Lib = nullptr;
  TComPtr<TSession> User;
  TComPtr<TSession> Admin;
};

// Calls the module's handler directly rather than through Ask, because its boolean answer is what
// is tested: false for a token it does not know.
TEST_F(ABLLibRequestTest, UnknownTokensAreLeftToTheFramework) {
  TRequestPtr request(qrv::TXMLRequest::CreateWithParams("ABLLib", "NoSuchCommand", ""));
  EXPECT_FALSE(Lib->HandleLibRequest(User.Get(), request.get()));
  TRequestPtr known(qrv::TXMLRequest::CreateWithParams("ABLLib", "typelistchanged", ""));
  EXPECT_TRUE(Lib->HandleLibRequest(User.Get(), known.get())) << "tokens are matched without letter case";
}

// Writes each row as Admin and reads it back in both sessions, first as the user's own value and
// then as a shared one. The kind is part of the value's name, so rows of different kinds do not
// overwrite each other.
TEST_F(ABLLibRequestTest, UserValuesOfEachKind) {
  // Read is the text expected back. A null there means the expectation is computed in the loop,
  // because the decimal separator depends on the server.
  struct {
    const char* Type;
    const char* Written;
    const char* Read;
  } const rows[] = {
      {"int", "42", "42"},
      {"INT", "-7", "-7"},
      {"float", "2,5", nullptr},  // the number as text, in the server's own notation
      {"bool", "1", "1"},
      {"", "строка", "строка"},
      {"xyz", "любой тип", "любой тип"},  // an unknown kind is a string
  };
  for (const char* everyone : {"0", "1"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.Type) + " AllUsers=" + everyone);
      const AnsiString where = AnsiString("AllUsers=") + everyone + ",Path=Зарплата\\Настройки,Name=Значение_" +
                               row.Type + ",Type=" + row.Type;
      // The quotes keep a value with a comma in one piece: without them 2,5 would be split at the
      // comma that separates parameters.
      Ask(Admin.Get(), "SetUserValue", where + ",\"Value=" + row.Written + "\"");
      // For the float row, "2,5" goes in and the text FloatToAnsiStr makes of 2.5 must come out,
      // so the test does not fix the separator itself.
      const AnsiString expected = row.Read ? AnsiString(row.Read) : qrv::FloatToAnsiStr(2.5);
      EXPECT_ANSI_EQ(expected, ResultValue(Ask(Admin.Get(), "GetUserValue", where), "Result"));
      // One user's own values are not another's; shared ones are everyone's.
      const AnsiString other = ResultValue(Ask(User.Get(), "GetUserValue", where), "Result");
      // Wrapped in AnsiString to compare the text; two plain char pointers would be compared by
      // address. User never wrote a value here, so in the unshared pass its read must differ from
      // Admin's.
      if (AnsiString(everyone) == "1")
        EXPECT_ANSI_EQ(expected, other);
      else
        EXPECT_NE(expected, other);
    }
  }
}

TEST_F(ABLLibRequestTest, UserValueBytesAndTheRightToShareValues) {
  // The length is given because the second byte is zero: built from a plain C string, the value
  // would end after one byte.
  const AnsiString bytes("\x01\x00\xFFданные", 9);
  // Bytes travel as the request's content, not in a Value parameter. The read below spells the
  // kind in capitals to show that letter case does not matter for it.
  Ask(User.Get(), "SetUserValue", "Path=Окна,Name=Сетка,Type=data", bytes);
  TRequestPtr read = Ask(User.Get(), "GetUserValue", "Path=Окна,Name=Сетка,Type=DATA");
  // An assertion rather than an expectation, since the lines below dereference the stream.
  ASSERT_TRUE(Result(read) && Result(read)->DataOrNull());
  plat::TMemoryStream* data = Result(read)->DataOrNull();
  EXPECT_EQ(bytes, AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size())));

  // A plain user changes only their own settings; reading shared ones is open.
  Ask(Admin.Get(), "SetUserValue", "AllUsers=1,Path=Общие,Name=Порог,Type=int,Value=5");
  // The refusal has to come before anything is stored: the next read must still give 5, not 9.
  EXPECT_THROW(Ask(User.Get(), "SetUserValue", "AllUsers=1,Path=Общие,Name=Порог,Type=int,Value=9"), plat::Exception);
  EXPECT_ANSI_EQ("5", ResultValue(Ask(User.Get(), "GetUserValue", "AllUsers=1,Path=Общие,Name=Порог,Type=int"), "Result"));
  // The Admin flag alone is now added to User, and the same write passes. The Admin session of
  // this fixture was given ConfigRight instead, so either one opens shared values.
  User->Admin = true;
  Ask(User.Get(), "SetUserValue", "AllUsers=1,Path=Общие,Name=Порог,Type=int,Value=9");
  EXPECT_ANSI_EQ("9", ResultValue(Ask(Admin.Get(), "GetUserValue", "AllUsers=1,Path=Общие,Name=Порог,Type=int"), "Result"));

  // No path opens no place: the reply stays empty.
  EXPECT_EQ(nullptr, Result(Ask(User.Get(), "GetUserValue", "Name=Порог,Type=int")));
}

// Each entry pairs a text with a source number. Numbers 1 to 63 are the months before, 64 is the
// month asked for and 65 to 127 are the months after; 0 stands for no period and is listed right
// after 64.
TEST_F(ABLLibRequestTest, PeriodSourcesAroundAMonth) {
  const qrv::TCalcRangeConfig& c = Lib->CalcRange();
  // Returns the entries in reply order. A missing list gives an empty vector, so the checks with a
  // zero year or month hold whether the module sends no list or an empty one.
  const auto list = [&](const AnsiString& params) {
    std::vector<std::pair<AnsiString, plat::NativeInt>> entries;
    TRequestPtr reply = Ask(User.Get(), "GetRangeSourceList", params);
    qrv::TXMLNodes* items = reply->NodeByName("Result\\Items", false);
    for (Integer i = 0; items && i < items->Count(); ++i) entries.emplace_back(items->Strings(i), items->GetObjectValue(i));
    return entries;
  };
  const auto all = list("Year=2021,Month=3");
  // Must stop the test on failure, because fixed positions are read next. Up to position 63 the
  // number is the position plus one; the zero entry at 64 shifts the rest, so from 65 on position
  // and number agree.
  ASSERT_EQ(128u, all.size()) << "63 months before, the month, the entry without period, 63 after";
  EXPECT_EQ(1, all[0].second);
  EXPECT_ANSI_EQ(qrv::GetSourceRangeText(c, 2021, 3, 1), all[0].first);
  EXPECT_EQ(64, all[63].second) << "the month itself";
  EXPECT_ANSI_EQ(qrv::GetSourceRangeText(c, 2021, 3, 64), all[63].first);
  EXPECT_ANSI_EQ("(Без учета периода)", all[64].first);
  EXPECT_EQ(0, all[64].second);
  EXPECT_EQ(65, all[65].second);
  EXPECT_EQ(127, all.back().second);

  const auto notNull = list("Year=2021,Month=3,NotNull=1");
  ASSERT_EQ(127u, notNull.size());
  // With the zero entry left out, position 64 holds number 65, directly after the month itself.
  EXPECT_EQ(65, notNull[64].second);
  // A period given whole says the same as its year and month.
  const Integer period = qrv::CreateRange(c, 2021, 3, 15, 2, 0).Range;
  EXPECT_EQ(all, list("Range=" + std::to_string(period)));
  EXPECT_TRUE(list("Year=0,Month=3").empty());
  EXPECT_TRUE(list("Year=2021,Month=0").empty());
}

// Converts a pair of dates to one packed number and back. The expected number comes from
// TDateRange itself, so the test does not depend on how the two dates are packed.
TEST_F(ABLLibRequestTest, DateRangesBothWays) {
  const Integer march5 = qrv::DateToIntDate(plat::EncodeDate(2021, 3, 5));
  const Integer march9 = qrv::DateToIntDate(plat::EncodeDate(2021, 3, 9));
  qrv::TDateRange range;
  range.SetFirstDate(march5);
  range.SetLastDate(march9);
  const AnsiString value = std::to_string(range.Range);
  // The same dates in both notations: year first with JSON=1, day first without it. Both must give
  // the same number and text.
  for (const char* params : {"StartDate=2021-03-05,EndDate=2021-03-09,JSON=1", "StartDate=05.03.2021,EndDate=09.03.2021"}) {
    SCOPED_TRACE(params);
    TRequestPtr set = Ask(User.Get(), "SetDateRange", params);
    EXPECT_ANSI_EQ(value, ResultValue(set, "Value"));
    EXPECT_ANSI_EQ(range.Text(), ResultValue(set, "Text"));
  }
  // Two empty dates are a valid request: there is a Result, and its value is 0.
  TRequestPtr empty = Ask(User.Get(), "SetDateRange", "StartDate=,EndDate=");
  ASSERT_NE(nullptr, Result(empty));
  EXPECT_EQ(0, Result(empty)->GetIntVal("Value"));

  TRequestPtr get = Ask(User.Get(), "GetDateRange", "Value=" + value);
  EXPECT_ANSI_EQ(qrv::DateToAnsiStr(march5), ResultValue(get, "StartDate"));
  EXPECT_ANSI_EQ(qrv::DateToAnsiStr(march9), ResultValue(get, "EndDate"));
  // The reverse of the empty case above: 0 unpacks to a reply that has a Result but neither date.
  TRequestPtr none = Ask(User.Get(), "GetDateRange", "Value=0");
  ASSERT_NE(nullptr, Result(none));
  EXPECT_TRUE(Result(none)->FindValue("StartDate").empty());
  EXPECT_TRUE(Result(none)->FindValue("EndDate").empty());
}

// Follows one memo through creation, replacement and deletion. Saving over a memo yields an ID to
// use from then on; the old ID reads as empty, so a caller has to keep the ID returned by the last
// save.
TEST_F(ABLLibRequestTest, MemoTextsInTheSystemStringStore) {
  // Sends the text as the raw form of a node tree, in the request's content. ID 0 asks for a new
  // memo. The answer is the memo's new ID, 0 after a deletion, or -1 when the reply has no Result.
  const auto post = [&](Integer id, const AnsiString& text) {
    qrv::TXMLNodes tree;
    tree.SetContent(text);
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    TRequestPtr reply = Ask(User.Get(), "SetMemoText", "ID=" + std::to_string(id),
                            AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
    return static_cast<Integer>(Result(reply) ? Result(reply)->GetIntVal("ID") : -1);
  };
  const auto read = [&](Integer id) {
    TRequestPtr reply = Ask(User.Get(), "GetMemoText", "ID=" + std::to_string(id));
    return Result(reply) ? Result(reply)->Content() : AnsiString("<no result>");
  };
  const Integer first = post(0, "первая строка\r\nвторая строка");
  ASSERT_GT(first, 0);
  EXPECT_ANSI_EQ("первая строка\r\nвторая строка", read(first));
  const Integer second = post(first, "замена");
  ASSERT_GT(second, 0);
  EXPECT_ANSI_EQ("замена", read(second));
  EXPECT_ANSI_EQ("", read(first)) << "the old memo is replaced";
  EXPECT_EQ(0, post(second, "")) << "an empty text deletes the memo";
  EXPECT_ANSI_EQ("", read(second));
  // Without data nothing is written and no ID answered.
  EXPECT_EQ(nullptr, Result(Ask(User.Get(), "SetMemoText", "ID=5")));
}

// The client's editor asks the module to have an object picked: the
// module asks the client in turn for the kind named (the type's number
// without its sign, view only as asked), and answers nothing itself.
TEST_F(ABLLibRequestTest, SelectObjectAsksTheClientToPick) {
  // Collects what the client was asked, one map per request, so that both the number of requests
  // and their parameters can be checked.
  std::vector<std::map<AnsiString, AnsiString>> asked;
  // Plays the client: it records the request, answers Result=1 and returns true. Flags are turned
  // into "1" or "0" so that a whole request compares as one map of texts.
  User->OnClientRequest = [&](qrv::IXMLRequest* request) {
    std::map<AnsiString, AnsiString> seen{{"Token", request->Get_Module() + "/" + request->Get_Token()}};
    for (const char* name : {"ObjType", "Module", "ObjRef", "Selection"}) seen[name] = request->Get_Param(name);
    for (const char* name : {"OnlyView", "MultiSel"}) seen[name] = request->Get_BoolPrm(name) ? "1" : "0";
    asked.push_back(seen);
    request->ItemByName("Result", -1)->Set_Value("Result", "1");
    return true;
  };
  const AnsiString clsid = abllib::TpmABLLib::StrGUID();
  for (const char* onlyView : {"0", "1"}) {
    SCOPED_TRACE(onlyView);
    asked.clear();
    TRequestPtr request = Ask(User.Get(), "SelectObject", "ObjType=2600,OnlyView=" + AnsiString(onlyView) + ",CLSID=" + clsid);
    ASSERT_EQ(1u, asked.size());
    // The class id sent in reaches the client as a module identifier. ObjRef, Selection and
    // MultiSel were not in the request, so these are the values the client sees when the editor
    // leaves them out.
    const std::map<AnsiString, AnsiString> expected{
        {"Token", "Client/SelectObject"}, {"ObjType", "2600"}, {"OnlyView", onlyView},
        {"Module", qrv::GetModuleIdentByStrCLSID(clsid)}, {"ObjRef", "0"}, {"Selection", ""}, {"MultiSel", "0"}};
    EXPECT_EQ(expected, asked[0]);
  }
  // Removes the handler so that the last request runs without a client. It also holds a reference
  // to the local vector, while the session outlives this test body.
  User->OnClientRequest = nullptr;
  Ask(User.Get(), "SelectObject", "ObjType=2600,CLSID=" + clsid);  // no client: nothing waits
}

// The parameters an object kind offers (its members, sorted), and for a
// dotted text its prefixes and what the last step offers in turn.
TEST_F(ABLLibRequestTest, ObjectParamsOfAKindAndBelowADottedText) {
  const AnsiString clsid = abllib::TpmABLLib::StrGUID();
  // Asks for the date kind. The quotes keep the text one parameter whatever it contains, and a
  // reply without a Params list gives an empty vector.
  const auto params = [&](const AnsiString& text) {
    TRequestPtr request = Ask(User.Get(), "GetObjectParams",
                              "Module=" + clsid + ",ObjType=" + std::to_string(qrv::otDate) + ",\"Text=" + text + "\"");
    qrv::TXMLNodes* result = Result(request);
    qrv::TXMLNodes* list = result ? result->NodeByName("Params", false) : nullptr;
    std::vector<AnsiString> names;
    for (Integer i = 0; list && i < list->Count(); ++i) names.push_back(list->Strings(i));
    return names;
  };
  const std::vector<AnsiString> own = params("");
  ASSERT_EQ(20u, own.size());
  EXPECT_EQ("Год", own.front());
  EXPECT_EQ("Текст", own.back());
  EXPECT_NE(own.end(), std::find(own.begin(), own.end(), "НачалоГода"));

  const std::vector<AnsiString> below = params("НачалоГода");
  // Twenty own members plus twenty below the dotted step make 40. The prefix itself is one of the
  // own members and is not added again, so the first nested name stands at position 20.
  EXPECT_EQ(own.size() * 2, below.size()) << "the member is listed once, then what it offers";
  EXPECT_EQ("НачалоГода.Год", below[own.size()]);

  // Here the prefixes are not members, so both are added after the own names: 20 + 2 = 22 entries,
  // with nothing below them.
  std::vector<AnsiString> unknown = own;
  for (const char* prefix : {"Нет", "Нет.Такого"}) unknown.push_back(prefix);
  EXPECT_EQ(unknown, params("Нет.Такого")) << "prefixes of a text nothing lies below";

  TRequestPtr none = Ask(User.Get(), "GetObjectParams", "Module=нет,ObjType=1");
  ASSERT_NE(nullptr, Result(none));
  // The true argument creates a missing node, so the count is 0 whether the module sent an empty
  // list or none.
  EXPECT_EQ(0, Result(none)->NodeByName("Params", true)->Count()) << "a module the configuration lacks";
}

// Adds a configurator to the project, which the type list needs to find modules and their
// descriptions.
class ABLLibTypeListRequestTest : public ABLLibRequestTest {
 protected:
  // The configurator is registered after the module has started, so the module has to find it
  // while serving a request rather than at start.
  void SetUp() override {
    ABLLibRequestTest::SetUp();
    Configurator = TComPtr<TDescribingConfigurator>(plat::Construct<TDescribingConfigurator>());
    Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<plat::IInterface>(Configurator.Get());
    Configurator->GetRefOfCLSID(ABLLibClass);
  }
  // Order matters: the modules stop while the configurator is still registered, then its
  // registration and the fixture's own reference go, and the base fixture cleans up last.
  void TearDown() override {
    StopModules();
    Project->Interfaces.erase(qrv::IConfigurator::IID);
    Configurator.Reset();
    ABLLibRequestTest::TearDown();
  }
  // The items are child nodes of the reply, not copies, so the reply must outlive the returned
  // vector.
  std::vector<qrv::TXMLNodes*> Items(const TRequestPtr& reply) {
    std::vector<qrv::TXMLNodes*> items;
    qrv::TXMLNodes* list = reply->NodeByName("Result\\Items", false);
    for (Integer i = 0; list && i < list->NodeCount(); ++i) items.push_back(list->GetNode(i));
    return items;
  }
  TComPtr<TDescribingConfigurator> Configurator;
};

// Compares the list without and with Params. The plain list holds object types numbered from 1;
// with Params, 19 data types numbered 0 to 18 come first and the types with a nonzero Info
// disappear.
TEST_F(ABLLibTypeListRequestTest, ScriptTypesWithAndWithoutDataTypes) {
  TRequestPtr plain = Ask(User.Get(), "GetABLObjectList", "");
  const auto types = Items(plain);
  ASSERT_FALSE(types.empty());
  for (qrv::TXMLNodes* item : types) EXPECT_GE(item->GetIntVal("Index"), 1) << item->GetValue("Name");
  // The return type is spelled out because the two returns, a node pointer and nullptr, would
  // otherwise deduce different types.
  const auto named = [](const std::vector<qrv::TXMLNodes*>& items, const char* name) -> qrv::TXMLNodes* {
    for (qrv::TXMLNodes* item : items)
      if (item->GetValue("Name") == name) return item;
    return nullptr;
  };
  qrv::TXMLNodes* date = named(types, "Дата");
  ASSERT_NE(nullptr, date);
  EXPECT_EQ(2400, date->GetIntVal("Index"));
  EXPECT_ANSI_EQ(abllib::TpmABLLib::StrGUID(), date->GetValue("CLSID"));
  EXPECT_ANSI_EQ("Утилиты скриптов", date->GetValue("Module")) << "the configurator describes the module";
  EXPECT_EQ(nullptr, named(types, "Денежный")) << "no data types without Params";
  // Counted from the plain list for the size check below. With 50 types of which 5 are marked, the
  // list with Params would have 50 - 5 + 19 = 64 items.
  const auto marked = std::count_if(types.begin(), types.end(), [](qrv::TXMLNodes* i) { return i->GetIntVal("Info") != 0; });

  TRequestPtr withData = Ask(User.Get(), "GetABLObjectList", "Params=1");
  const auto withParams = Items(withData);
  ASSERT_GT(withParams.size(), 19u);
  for (Integer i = 0; i <= 18; ++i) EXPECT_EQ(i, withParams[static_cast<size_t>(i)]->GetIntVal("Index"));
  EXPECT_ANSI_EQ("Денежный", withParams[0]->GetValue("Name"));
  EXPECT_ANSI_EQ("Цвет", withParams[18]->GetValue("Name"));
  for (size_t i = 19; i < withParams.size(); ++i) EXPECT_EQ(0, withParams[i]->GetIntVal("Info"));
  EXPECT_EQ(types.size() - static_cast<size_t>(marked) + 19, withParams.size())
      << "the marked types are left out with Params";

  // Dropping the list reads it anew on the next request.
  Ask(User.Get(), "TypeListChanged", "");
  TRequestPtr again = Ask(User.Get(), "GetABLObjectList", "");
  EXPECT_EQ(types.size(), Items(again).size());
}

// Module here is the module's identifier, not the configurator's description that the list shows.
// For a class nobody knows, the type number is still handed back.
TEST_F(ABLLibTypeListRequestTest, DescriptionOfAnObjectKind) {
  TRequestPtr info = Ask(User.Get(), "GetABLObjectInfo", "CLSID=" + abllib::TpmABLLib::StrGUID() + ",ObjType=2400");
  EXPECT_ANSI_EQ("1", ResultValue(info, "Result"));
  EXPECT_ANSI_EQ("2400", ResultValue(info, "DataType"));
  EXPECT_ANSI_EQ("ABLLib", ResultValue(info, "Module"));
  TRequestPtr unknown = Ask(User.Get(), "GetABLObjectInfo", "CLSID={00000000-0000-0000-0000-0000000000AB},ObjType=5");
  EXPECT_ANSI_EQ("5", ResultValue(unknown, "DataType")) << "an unknown kind keeps its type";
}

}  // namespace ablreqtest

// ---- merging another database in

namespace abllibmergetest {

using namespace storetest;
using qrvtest::mbFinish;
using qrvtest::mbStart;

const plat::TGUID LibClass = plat::StringToGUID(abllib::TpmABLLib::StrGUID());

// A registry integer as the settings store keeps it: four bytes, low first.
AnsiString RegInteger(Integer value) {
  char text[16] = {};
  const auto bits = static_cast<plat::Cardinal>(value);
  std::snprintf(text, sizeof(text), "X'%02X%02X%02X%02X'", bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF,
                bits >> 24);
  return text;
}

// The configuration's merging manager connected, as a script connects it,
// to a second SQLite database: its object numbers, a stored block of the
// string store and (when a test writes one) its period layout in its own
// settings registry.
class ABLLibMergeTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Source.reset(Connect("source.sqlite"));
    // Row 7 holds a plain number, row 8 one with a leading zero, and block 9 starts with a zero
    // byte. The three registry nodes form one path, and node 3 at its end is where SourceLayout
    // puts its entries.
    for (const char* sql : {"create table ObjectNumbers (ID integer primary key, Info varchar(128))",
                            "insert into ObjectNumbers values (7, '12')", "insert into ObjectNumbers values (8, '012')",
                            "create table BinaryVal (ID integer primary key, Info blob)",
                            "insert into BinaryVal values (9, X'00FF4142')",
                            "create table RegNodes (ID integer primary key, ParentID integer, Name varchar(64))",
                            "create table RegEntries (ID integer primary key, NodeID integer, Name varchar(64), "
                            "DataType integer, Info blob)",
                            "insert into RegNodes values (1, 0, 'Конфигурация'), (2, 1, 'Зарплата'), "
                            "(3, 2, 'Разрядность периода')"})
      Source->ExecQuickQuery(sql);
    Sources = qrvtest::TMergeDataServer::Install(Project.Get(), Server.Get());
    Lib = StartLinked<abllib::TpmABLLib>(LibClass);
    Admin = NewSession("admin");
    Admin->Admin = true;
    Admin->ConfigRight = true;
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    // The same manager seen as a project module, the form in which Run takes the target of a
    // request; Log needs it.
    ASSERT_TRUE(plat::SUCCEEDED(Manager->QueryInterface(qrv::IProjectModule::IID, Merging.PPV())));
  }
  // A merge still open is finished first, while the manager is alive. The manager's references go
  // before the base cleanup, and the data server is released after it.
  void TearDown() override {
    if (Connected) qrvtest::MergingScriptCall(Manager.Get(), Admin.Get(), mbFinish);
    Manager.Reset();
    Merging.Reset();
    TStoreFixture::TearDown();
    Sources.Reset();
  }

  // The other database's period layout: entry index (0 year .. 4 source)
  // and value.
  void SourceLayout(const std::vector<std::pair<Integer, Integer>>& entries) {
    const char* const names[] = {"Год", "Месяц", "День", "Расчет", "Смещение"};
    for (const auto& [index, value] : entries)
      Source->ExecQuickQuery(AnsiString("insert into RegEntries (NodeID, Name, DataType, Info) values (3, '") +
                             names[index] + "', 1, " + RegInteger(value) + ")");
  }
  // The database path has to be in the manager's parameters before the start call. Connected is
  // set last, so a failed start leaves it false and TearDown does not finish a merge that never
  // began.
  void ConnectMerge() {
    TComPtr<qrv::IXMLNodes> params;
    ASSERT_TRUE(Manager->GetParams(params) && params);
    params->Get_Handle()->NodeByName("Merging\\Connections\\Src", true)->SetValue("DataBase", Folder.File("source.sqlite"));
    ASSERT_EQ(1, qrvtest::MergingScriptCall(Manager.Get(), Admin.Get(), mbStart)->GetIntResult());
    Connected = true;
  }
  // A source key of the utility module as the manager translates it.
  Integer Collate(Integer type, Integer value) { return Manager->CollatePrjTypeKey(value, type, LibClass); }
  // Asks the module directly, not through the manager. In these tests 2 comes with periods that
  // pass unchanged, 1 with periods that are repacked, and 0 with object numbers and memos.
  Integer Flags(Integer type) { return Lib->GetMergeFlags(Manager.Get(), static_cast<plat::Word>(type)); }
  // Gives null when the module has no helper or one of another class, so tests assert it before
  // reading the source layout.
  abllib::TABLLibMerge* Helper() {
    return dynamic_cast<abllib::TABLLibMerge*>(Lib->GetMergingHelper(Manager.Get()));
  }
  std::vector<AnsiString> Log() {
    TRequestPtr reply = Run(Merging.Get(), Admin.Get(), "GetMergeLog", "Count=0");
    std::vector<AnsiString> lines;
    qrv::TXMLNodes* result = reply->NodeByName("Result", false);
    for (Integer i = 0; result && i < result->Count(); ++i) lines.push_back(result->Strings(i));
    return lines;
  }
  // Finds the lines about the period layout by the name of its registry node, so other messages in
  // the log do not count.
  Integer LayoutLines() {
    const std::vector<AnsiString> log = Log();
    return static_cast<Integer>(std::count_if(log.begin(), log.end(), [](const AnsiString& line) {
      return line.find("Разрядность периода") != AnsiString::npos;
    }));
  }

  dbgate::TCfgQueryManagerPtr Source;
  TComPtr<qrvtest::TMergeDataServer> Sources;
  abllib::TpmABLLib* Lib = nullptr;
  TComPtr<TSession> Admin;
  TComPtr<qrv::IMergingManager> Manager;
  TComPtr<qrv::IProjectModule> Merging;
  // A test that finishes a merge itself must clear this, or TearDown would finish it a second
  // time.
  bool Connected = false;
};

TEST_F(ABLLibMergeTest, EqualLayoutsPassPeriodsAsTheyAre) {
  SourceLayout({{0, 1950}, {3, 8}});  // the defaults spelled out, the rest left out
  ConnectMerge();
  const Integer period = qrv::CreateRange(Lib->CalcRange(), 2020, 11, 3, 2, 5).Range;
  EXPECT_EQ(2, Flags(abllib::CalcPeriodType));
  EXPECT_EQ(period, Collate(abllib::CalcPeriodType, period));
  EXPECT_EQ(0, Flags(abllib::ObjectNumberType)) << "always translated";
  EXPECT_EQ(0, Flags(abllib::MemoTextType));
  EXPECT_EQ(0, LayoutLines());
}

TEST_F(ABLLibMergeTest, AnotherLayoutIsRepackedKeepingEveryPart) {
  // Base year 2000, then the bits for month, day, calculation number and source. Four bits hold up
  // to 15, enough for month 12, and five hold up to 31, enough for any day.
  SourceLayout({{0, 2000}, {1, 4}, {2, 5}, {3, 10}, {4, 6}});
  ConnectMerge();
  ASSERT_NE(nullptr, Helper());
  const qrv::TCalcRangeConfig& source = Helper()->RangeConfig();
  EXPECT_EQ(2000, source.BaseYear);
  EXPECT_EQ(1, Flags(abllib::CalcPeriodType));
  const qrv::TCalcRangeConfig& here = Lib->CalcRange();
  // An ordinary pair, an empty one and the upper edge: 255 is the most the default eight bits of
  // this database hold for the number, and 63 the most that six source bits hold.
  for (const auto& [number, sourceNo] : {std::pair{2, 5}, std::pair{0, 0}, std::pair{255, 63}}) {
    SCOPED_TRACE(std::to_string(number) + "/" + std::to_string(sourceNo));
    const qrv::TCalcRange from = qrv::CreateRange(source, 2020, 11, 3, number, sourceNo);
    const qrv::TCalcRange to{Collate(abllib::CalcPeriodType, from.Range)};
    // The packed values must differ, otherwise the part by part checks below could pass without
    // any repacking.
    EXPECT_NE(from.Range, to.Range);
    EXPECT_EQ(2020, to.Year(here));
    EXPECT_EQ(11, to.Month(here));
    EXPECT_EQ(3, to.Day(here));
    EXPECT_EQ(number, to.Number(here));
    EXPECT_EQ(sourceNo, to.Source(here));
    EXPECT_EQ(to.Range, Collate(abllib::CalcPeriodType, from.Range)) << "the pair is kept";
  }
}

// A layout that cannot hold the values, none at all, or a source without a
// settings registry: periods stay as they are; only the first is logged.
TEST_F(ABLLibMergeTest, AnUnsoundOrMissingSourceLayoutLeavesPeriods) {
  // Lines is how many log lines about the layout each case should add. Three bits reach only 7, so
  // the first layout is refused, while the other two cases are silent.
  struct {
    const char* Name;
    std::vector<std::pair<Integer, Integer>> Layout;
    bool Registry;
    Integer Lines;
  } const cases[] = {
      {"three bits cannot hold December", {{1, 3}}, true, 1},
      {"no layout", {}, true, 0},
      {"no registry", {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous case's merge is closed before its source tables change, so that each case
    // connects afresh.
    if (Connected) qrvtest::MergingScriptCall(Manager.Get(), Admin.Get(), mbFinish);
    Connected = false;
    Source->ExecQuickQuery("delete from RegEntries");
    // This case has to stay last: the table is not created again, and the delete above would fail
    // on a further pass.
    if (!c.Registry) Source->ExecQuickQuery("drop table RegEntries");
    SourceLayout(c.Layout);
    ConnectMerge();
    // Taken after connecting, so the expected line must come from the two calls below, when the
    // layout is first needed. Both calls together may add just one.
    const Integer before = LayoutLines();
    const Integer period = qrv::CreateRange(Lib->CalcRange(), 2020, 11, 3, 2, 5).Range;
    EXPECT_EQ(2, Flags(abllib::CalcPeriodType));
    EXPECT_EQ(period, Collate(abllib::CalcPeriodType, period));
    EXPECT_EQ(c.Lines, LayoutLines() - before) << "one line for the merge";
  }
}

// A positive number stands for itself; a negative one is the negated ID of a row with the number's
// text. So -7 leads to row 7, text '12', and becomes 12.
TEST_F(ABLLibMergeTest, ObjectNumbersAndMemoKeys) {
  ConnectMerge();
  EXPECT_EQ(42, Collate(abllib::ObjectNumberType, 42));
  EXPECT_EQ(12, Collate(abllib::ObjectNumberType, -7)) << "digits become the number itself";
  // Turning '012' into 12 would lose the zero, so the result is again a negated row ID, now of a
  // row in this database.
  const Integer zero = Collate(abllib::ObjectNumberType, -8);
  EXPECT_LT(zero, 0) << "a leading zero keeps a row of its own";
  EXPECT_ANSI_EQ("012", Lib->ObjectNumberText(zero));
  EXPECT_EQ(-99, Collate(abllib::ObjectNumberType, -99)) << "no row in the other database";
  // The one row is '012'. Neither the translated 12 nor the unknown -99 may leave a row behind.
  EXPECT_EQ("1", Scalar(System.get(), "select count(*) from ObjectNumbers"));

  // A memo's block is copied by the string store into this database.
  const Integer memo = Collate(abllib::MemoTextType, 9);
  ASSERT_GT(memo, 0);
  plat::TOwned<plat::TMemoryStream> memory(plat::Construct<plat::TMemoryStream>());
  // soReference leaves the memory stream to its own holder; the adapter does not free it. The
  // holder is declared first, so it is destroyed after the adapter.
  TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(memory.get(), plat::soReference));
  Bind<qrv::IStringManager>()->LoadBinaryVal(memo, stream.Get());
  EXPECT_EQ(AnsiString("\x00\xFF\x41\x42", 4),
            AnsiString(static_cast<const char*>(memory->Memory()), static_cast<size_t>(memory->Size())));
  // Unlike an unknown object number, which stays as it is, a memo without a block becomes 0.
  EXPECT_EQ(0, Collate(abllib::MemoTextType, 10)) << "no block in the other database";
  EXPECT_EQ(77, Collate(2400, 77)) << "other types pass";
}

// Walks up from a full period, losing one part at each step: source, calculation number, day,
// month. A bare year has parent 0, the top.
TEST_F(ABLLibMergeTest, TheGroupOfAPeriodIsOneLevelUp) {
  SourceLayout({{0, 2000}, {3, 10}, {4, 6}});
  ConnectMerge();
  ASSERT_NE(nullptr, Helper());
  // The values are packed with the source's layout, because the manager is asked about keys of the
  // other database before translation.
  const qrv::TCalcRangeConfig& c = Helper()->RangeConfig();
  const auto parent = [&](Integer value) { return Manager->MergeParentOf(abllib::CalcPeriodType, value, LibClass); };
  EXPECT_EQ(qrv::CreateRange(c, 2020, 11, 3, 2, 0).Range, parent(qrv::CreateRange(c, 2020, 11, 3, 2, 5).Range));
  EXPECT_EQ(qrv::CreateRange(c, 2020, 11, 3, 0, 0).Range, parent(qrv::CreateRange(c, 2020, 11, 3, 2, 0).Range));
  EXPECT_EQ(qrv::CreateRange(c, 2020, 11, 0, 0, 0).Range, parent(qrv::CreateRange(c, 2020, 11, 3, 0, 0).Range));
  EXPECT_EQ(qrv::CreateRange(c, 2020, 0, 0, 0, 0).Range, parent(qrv::CreateRange(c, 2020, 11, 0, 0, 0).Range));
  EXPECT_EQ(0, parent(qrv::CreateRange(c, 2020, 0, 0, 0, 0).Range));
}

// Without a data server, or with a source older than its number table, the
// helper has no rows to read: negated numbers stay as they are.
TEST_F(ABLLibMergeTest, ObjectNumbersWithoutTheSourceRows) {
  // Dropped before the merge starts, so the helper meets a source without the table from the
  // beginning.
  Source->ExecQuickQuery("drop table ObjectNumbers");
  ConnectMerge();
  EXPECT_EQ(-7, Collate(abllib::ObjectNumberType, -7));
  qrvtest::MergingScriptCall(Manager.Get(), Admin.Get(), mbFinish);
  Connected = false;

  // The row is back and would turn -7 into 12, as the object number test shows. That -7 still
  // stays below is therefore due to the missing data server.
  Source->ExecQuickQuery("create table ObjectNumbers (ID integer primary key, Info varchar(128))");
  Source->ExecQuickQuery("insert into ObjectNumbers values (7, '12')");
  ConnectMerge();
  // Removed after the merge has started, so that the connection itself is made with the server in
  // place.
  Project->Interfaces.erase(qrv::IDataServer::IID);
  EXPECT_EQ(-7, Collate(abllib::ObjectNumberType, -7));
  // A positive number needs no source row and passes even without the server.
  EXPECT_EQ(42, Collate(abllib::ObjectNumberType, 42));
  // Put back before TearDown, which finishes the merge that is still open. The checks above are
  // expectations, so a failure there does not skip this line.
  Project->Interfaces[qrv::IDataServer::IID] = TComPtr<qrv::IDataServer>(Sources.Get());
}

}  // namespace abllibmergetest
