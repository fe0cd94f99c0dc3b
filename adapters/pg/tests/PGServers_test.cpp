// The real CorvWebSrv on a configuration that qrvconfig wrote for the test
// cluster: settings kept across a restart, and two servers on one database
// that share the settings registry and hear of each other's book changes.
#include "PGSiteSupport.h"

#include <latch>
#include <thread>

namespace {

using namespace pgsite;

// The grid state a browser keeps in the settings registry.
std::string GridTarget(const char* command, int section) {
  return std::string("/config~") + command + "?SectionID=" + std::to_string(section) + "&ObjType=2210";
}

// "" when stored, else what the server answered.
std::string SaveGridState(TBrowser& browser, int section, const std::string& state) {
  const TRawReply reply = browser.PostJson(GridTarget("SaveGridState", section), "{\"State\":\"" + state + "\"}");
  const bool stored = reply.Status == 200 && reply.Body.find("\"error\"") == std::string::npos;
  return stored ? std::string() : std::to_string(reply.Status) + " " + reply.Body;
}

std::string LoadGridState(TBrowser& browser, int section) {
  return JsonValue(browser.Get(GridTarget("LoadGridState", section)).Body, "State");
}

// The name of a grid state's registry entry, as the database holds it.
std::string EntryName(int section) { return plat::AnsiToUtf8("Стр" + std::to_string(section) + "-Тип2210"); }

std::string Result(const TRawReply& reply) { return JsonValue(reply.Body, "content"); }

// Waits until what(...) answers expected, and answers the last value.
std::string Await(const std::function<std::string()>& what, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(webtest::WaitMs);
  std::string value = what();
  while (value != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    value = what();
  }
  return value;
}

// The database password in the files the servers wrote (their logs) is a
// leak; only the description may hold it.
void ExpectPasswordOnlyInTheDescription(const TSite& site) {
  size_t logs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site.Folder.Path()))
    logs += entry.is_regular_file() && entry.path().parent_path().filename().string().rfind("logs-", 0) == 0;
  EXPECT_LT(0u, logs) << "the servers wrote their logs into the site";
  EXPECT_EQ(std::vector<std::string>{"configs/site.xml"}, site.FilesHolding(RolePassword()));
}

TEST(PGServers, SettingsOutliveARestartAndTheStructureCheckMadeTheTables) {
  TSite site("servers-restart");
  site.CreateConfig();
  for (int run = 0; run < 2; ++run) {
    std::unique_ptr<webtest::TWebProcess> server = StartServer(site, "a");
    ASSERT_NE(0, server->Port()) << server->Output();
    TBrowser browser(server->Port());
    ASSERT_TRUE(browser.Login("anna"));
    if (run == 0) ASSERT_EQ("", SaveGridState(browser, 31, "widths=10;20"));
    EXPECT_EQ("widths=10;20", LoadGridState(browser, 31)) << "run " << run;
    EXPECT_EQ(0, server->Stop()) << server->Output();
  }
  for (const char* table : {"regnodes", "regentries"})
    EXPECT_EQ("1", QueryValue(site.ConnInfo, std::string("select count(*) from pg_tables where schemaname = "
                                                         "'public' and tablename = '") + table + "'"))
        << table;
  EXPECT_EQ("1", QueryValue(site.ConnInfo, "select count(*) from regentries where name = '" + EntryName(31) + "'"));
  EXPECT_EQ(site.Role, QueryValue(site.ConnInfo, "select tableowner from pg_tables where tablename = 'regnodes'"))
      << "made by the server as the configuration's role";
  ExpectPasswordOnlyInTheDescription(site);
}

class PGTwoServers : public testing::Test {
 protected:
  // Two servers, each naming both as "srv-a" and "srv-b"; the description
  // has books synchronised, anna working on one and boris on the other,
  // and notices taken from loopback only.
  void SetUp() override {
    Site.CreateConfig();
    Site.EditDescription([](qrv::TXMLNodes* config) {
      config->NodeByName("SysParams", false)->SetValue("SynchBooks", "YES");
      qrv::TXMLNodes* users = config->NodeByName("Users", false);
      users->GetNode(0)->SetValue("Server", "srv-a");
      users->GetNode(1)->SetValue("Server", "srv-b");
      config->NodeByName("Servers", true)->NodeByName("Server1", true)->SetValue("Address", "127.0.0.1");
    });
    // A port chosen ahead may be taken before the server binds it: then
    // both are chosen again.
    for (int attempt = 0; attempt < 5 && !(A && A->Port() && B && B->Port()); ++attempt) {
      A.reset();
      B.reset();
      const plat::Word portA = FreePort(), portB = FreePort();
      const std::string servers = "srv-a=127.0.0.1:" + std::to_string(portA) + "\r\nsrv-b=127.0.0.1:" +
                                  std::to_string(portB) + "\r\n";
      Site.WriteIni("a", portA, servers);
      Site.WriteIni("b", portB, servers);
      A = StartServer(Site, "a");
      B = StartServer(Site, "b");
    }
    ASSERT_TRUE(A && A->Port() && B && B->Port()) << (A ? A->Output() : "") << (B ? B->Output() : "");
    // The first login opens the configuration and its tables; the second
    // server comes once they are there.
    OnA = std::make_unique<TBrowser>(A->Port());
    ASSERT_TRUE(OnA->Login("anna"));
    OnB = std::make_unique<TBrowser>(B->Port());
    ASSERT_TRUE(OnB->Login("anna"));
  }
  void TearDown() override {
    OnA.reset();
    OnB.reset();
    for (auto* server : {&A, &B})
      if (*server) EXPECT_EQ(0, (*server)->Stop()) << (*server)->Output();
    ExpectPasswordOnlyInTheDescription(Site);
  }

  TSite Site{"servers-two"};
  std::unique_ptr<webtest::TWebProcess> A, B;
  std::unique_ptr<TBrowser> OnA, OnB;
};

TEST_F(PGTwoServers, AKeyWrittenFromBothAtOnceIsStoredOnce) {
  // Each round a new entry; the first also makes the registry's nodes.
  for (int round = 0; round < 6; ++round) {
    const int section = 100 + round;
    std::latch start(2);
    std::string savedA, savedB;
    std::thread fromA([&] {
      start.arrive_and_wait();
      savedA = SaveGridState(*OnA, section, "from-a");
    });
    std::thread fromB([&] {
      start.arrive_and_wait();
      savedB = SaveGridState(*OnB, section, "from-b");
    });
    fromA.join();
    fromB.join();
    EXPECT_EQ("", savedA) << "round " << round;
    EXPECT_EQ("", savedB) << "round " << round;
    EXPECT_EQ("1", QueryValue(Site.ConnInfo, "select count(*) from regentries where name = '" + EntryName(section) +
                                                 "' and lower(username) = 'anna'"))
        << "round " << round;
    const std::string state = LoadGridState(*OnA, section);
    EXPECT_TRUE(state == "from-a" || state == "from-b") << state;
    EXPECT_EQ(state, LoadGridState(*OnB, section));
  }
  EXPECT_EQ("0", QueryValue(Site.ConnInfo, "select count(*) from (select 1 from regnodes group by parentid, "
                                           "lower(name) having count(*) > 1) twice"));
}

TEST_F(PGTwoServers, WritesOnOneAreReadOnTheOtherAndBookChangesReachIt) {
  ASSERT_EQ("", SaveGridState(*OnA, 41, "written-on-a"));
  EXPECT_EQ("written-on-a", LoadGridState(*OnB, 41));
  ASSERT_EQ("", SaveGridState(*OnB, 41, "changed-on-b"));
  EXPECT_EQ("changed-on-b", LoadGridState(*OnA, 41));

  // Both hold the book in memory once they have read it; a change made
  // through one reaches the other's copy only by the notice it is sent.
  EXPECT_EQ("stored", Result(OnA->Get("/srvprobe~BookPut?ID=7&Name=first")));
  EXPECT_EQ("first", Result(OnB->Get("/srvprobe~BookGet?ID=7")));
  EXPECT_EQ("stored", Result(OnA->Get("/srvprobe~BookPut?ID=7&Name=second")));
  EXPECT_EQ("second", Await([&] { return Result(OnB->Get("/srvprobe~BookGet?ID=7")); }, "second"));
  EXPECT_EQ("stored", Result(OnB->Get("/srvprobe~BookPut?ID=7&Name=third")));
  EXPECT_EQ("third", Await([&] { return Result(OnA->Get("/srvprobe~BookGet?ID=7")); }, "third"));
  EXPECT_EQ("third", Result(OnB->Get("/srvprobe~BookGet?ID=7")));
}

}  // namespace
