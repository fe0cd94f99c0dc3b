/*
 * Checks the helpers that bind a module's query managers to servers, widen string fields from
 * stored settings and redirect a module's data to another connection. The helpers look up their
 * services by interface identifier in the project, so each test registers just those it wants, and
 * a missing service is a case of its own. Servers 1 and 2 have separate SQLite databases, so
 * comparing pointers tells which one was chosen. Redirects are observed through a global log hook,
 * which the test using it sets and clears itself.
 */
#include "ModuleData.h"

#include <gtest/gtest.h>

#include "CfgRegistry.h"
#include "DataFields.h"
#include "DataMan.h"
#include "FakeConfigurator.h"
#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "FakeRegistry.h"
#include "Library.h"
#include "PrintAnsi.h"
#include "QueryMan.h"
#include "SQLiteQueryManager.h"

using namespace qrv;
using qrvtest::TFakeDataServer;
using qrvtest::TFakeProjectManager;
using qrvtest::TFakeRegistry;

namespace {


class ModuleDataHelpersTest : public testing::Test {
 protected:
  void SetUp() override {
    Project = TComPtr<TFakeProjectManager>(plat::Construct<TFakeProjectManager>());
    Server = TComPtr<TFakeDataServer>(plat::Construct<TFakeDataServer>());
    Main = qrvtest::CreateSQLiteQueryManager(Folder.File("main.sqlite"), 0);
    Other = qrvtest::CreateSQLiteQueryManager(Folder.File("other.sqlite"), 0);
    Server->Servers[1] = Main.Get();
    Server->Servers[2] = Other.Get();
  }
  // Declared first and so destroyed last, after the fixture's references to the databases whose
  // files lie in it.
  qrvtest::TTempFolder Folder;
  TComPtr<TFakeProjectManager> Project;
  TComPtr<TFakeDataServer> Server;
  TComPtr<qrvtest::TSQLiteQueryManager> Main, Other;
};

TEST_F(ModuleDataHelpersTest, QueryManagersAreBoundToTheirServers) {
  plat::TOwned<plat::TComponent> owner(plat::Construct<plat::TComponent>());
  // ResetQueryManagers gets only the owner, so it finds both query managers among the owner's
  // components.
  auto* first = plat::Construct<TQueryManager>(owner.get());
  first->SetServerID(1);
  auto* second = plat::Construct<TQueryManager>(owner.get());
  second->SetServerID(2);

  ResetQueryManagers(Project.Get(), owner.get(), "{GUID}", "books");
  EXPECT_EQ(nullptr, first->QueryManager()) << "a configuration without a data server binds nothing";

  Project->Interfaces[IDataServer::IID] = Server.Get();
  // A null project changes nothing either, even though the data server is now registered.
  ResetQueryManagers(nullptr, owner.get(), "{GUID}", "books");
  EXPECT_EQ(nullptr, first->QueryManager());
  ResetQueryManagers(Project.Get(), owner.get(), "{GUID}", "books");
  EXPECT_EQ(Main.Get(), first->QueryManager());
  EXPECT_EQ(Other.Get(), second->QueryManager());
  EXPECT_EQ("", first->Module()) << "the main connection needs no module name";
  EXPECT_EQ("books", second->Module());
}

TEST_F(ModuleDataHelpersTest, WidenedFieldSizesComeFromTheChosenRegistry) {
  TComPtr<TFakeRegistry> config(plat::Construct<TFakeRegistry>(IConfigRegistry::IID));
  Project->Interfaces[IConfigRegistry::IID] = static_cast<ICommonRegistry*>(config.Get());
  plat::TOwned<TDataManager> dm(plat::Construct<TDataManager>());
  dm->SetTableName("Persons");
  auto* field = static_cast<TDataField*>(dm->DataFields()->Add());
  field->SetFieldName("Name");
  field->SetFieldType(plat::ftString);
  field->SetFieldSize(40);
  // The key path ends with the table name and the value is named after the field, so "Persons" and
  // "Name" must match what is set above.
  const AnsiString path = "Метаданные\\Таблицы\\Размеры полей\\Persons";
  struct Case {
    const char* Stored;  // nullptr: nothing stored
    bool Expected;
    Integer Size;
  };
  // All rows work on the same field. A missing, zero or negative size leaves 40; the row with 120
  // comes last because the field stays widened after it.
  for (Case c : {Case{nullptr, false, 40}, Case{"0", false, 40}, Case{"-5", false, 40}, Case{"120", true, 120}}) {
    SCOPED_TRACE(c.Stored ? c.Stored : "none");
    if (c.Stored) config->Value("", path, "Name") = {rdtInteger, c.Stored};
    EXPECT_EQ(c.Expected, CheckDataFieldSize(Project.Get(), field, true));
    EXPECT_EQ(c.Size, field->FieldSize());
  }
  // The last argument chooses the registry. With false the configuration's registry, which holds
  // 120, is not used.
  EXPECT_FALSE(CheckDataFieldSize(Project.Get(), field, false)) << "no system registry";
  EXPECT_FALSE(CheckDataFieldSize(Project.Get(), nullptr, true));
}

// The log hook is a plain function pointer and cannot capture, so the lines are kept in a static
// list.
std::vector<std::string>& RedirectLog() {
  static std::vector<std::string> lines;
  return lines;
}
// Joins the four arguments with colons, so a redirect can be compared as one text such as
// "RedirectDB:archive:2:2".
void CaptureRedirect(const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
  RedirectLog().push_back(sender + ":" + text + ":" + std::to_string(level) + ":" + std::to_string(value));
}

TEST_F(ModuleDataHelpersTest, ModuleDataIsRedirectedToTheConnectionTheConfigurationNames) {
  TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  // The lookup has two steps: server 1 and the module's identifier give a connection name here,
  // and the data server's "Name" parameters turn that name into a number. "{GUID}" leads to
  // "archive" and so to 2; "{LOST}" names a connection no server has.
  configurator->Params[{1, "{GUID}"}] = "archive";
  configurator->Params[{1, "{LOST}"}] = "nowhere";
  Server->Params[1]["Name"] = "main";
  Server->Params[2]["Name"] = "archive";
  struct Case {
    bool Configurator, DataServer;
    const char* Ident;
    Integer Expected;
  };
  // Only the row with both services and a known connection moves to 2. If either service is
  // missing, the name is unknown or nothing is configured, the number passed in comes back.
  const Case cases[] = {
      {false, true, "{GUID}", 1},  {true, false, "{GUID}", 1}, {true, true, "{GUID}", 2},
      {true, true, "{LOST}", 1},   {true, true, "{NONE}", 1},
  };
  plat::WriteLogInfoProc = &CaptureRedirect;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Ident) + (c.Configurator ? " configurator" : "") + (c.DataServer ? " server" : ""));
    // Removes the services of the previous row, which would otherwise still be found.
    Project->Interfaces.clear();
    if (c.Configurator) Project->Interfaces[IConfigurator::IID] = configurator.Get();
    if (c.DataServer) Project->Interfaces[IDataServer::IID] = Server.Get();
    RedirectLog().clear();
    EXPECT_EQ(c.Expected, CheckGUIDServerID(Project.Get(), 1, c.Ident));
    // A redirect is logged exactly once, and staying on the same server logs nothing.
    EXPECT_EQ(RedirectLog(), c.Expected == 2 ? std::vector<std::string>{"RedirectDB:archive:2:2"}
                                             : std::vector<std::string>{});
  }
  // The hook is global, so it is taken away before other tests run.
  plat::WriteLogInfoProc = nullptr;
  // Without a project the number is returned as given.
  EXPECT_EQ(7, CheckGUIDServerID(nullptr, 7, "{GUID}"));
}

TEST_F(ModuleDataHelpersTest, RedirectedQueryManagersSitOnTheOtherServer) {
  TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  configurator->Params[{1, "{GUID}"}] = "archive";
  Server->Params[2]["Name"] = "archive";
  Project->Interfaces[IConfigurator::IID] = configurator.Get();
  Project->Interfaces[IDataServer::IID] = Server.Get();
  plat::TOwned<plat::TComponent> owner(plat::Construct<plat::TComponent>());
  auto* queryMan = plat::Construct<TQueryManager>(owner.get());
  queryMan->SetServerID(1);

  ResetQueryManagers(Project.Get(), owner.get(), "{GUID}", "books");
  EXPECT_EQ(Other.Get(), queryMan->QueryManager());
  // The redirect changes the number stored in the query manager, not just its connection: it was 1
  // before the call. Since it no longer sits on the main server, the module name is filled in as
  // well.
  EXPECT_EQ(2, queryMan->ServerID());
  EXPECT_EQ("books", queryMan->Module());
}

}  // namespace
