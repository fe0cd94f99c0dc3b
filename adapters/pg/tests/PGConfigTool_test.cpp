// qrvconfig against the test cluster: a description on PostgreSQL whose
// password comes from the environment or standard input, the check that
// connects each connection, and what it says when it cannot.
#include "PGSiteSupport.h"

namespace {

using namespace pgsite;

// Runs qrvconfig in a site folder of its own for each test and judges it by exit code, output and
// the files it leaves. The create command writes configs/site.xml, and check then logs in with
// what that description holds. Tool takes the command line, then the text for standard input, then
// the password for the environment. A password may end up in the description, but never in the
// output.
std::string DescriptionOf(const TSite& site) { return ReadWhole(site.DescriptionFile()); }

// When stat fails, every permission bit is reported as set. The masks in the test then find
// forbidden bits, so a missing file fails the check instead of passing it.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 07777;
}

TEST(PGConfigTool, CreateWritesADescriptionThatCheckConnects) {
  TSite site("config-tool-create");
  const TRun created = site.Tool("create site " + site.PGOptions(), "", RolePassword());
  ASSERT_EQ(0, created.Code) << created.Output;

  const std::string description = DescriptionOf(site);
  EXPECT_NE(std::string::npos, description.find("DriverName=\"PG\"")) << description;
  for (const char* conn : {"<Conn0 ", "<Conn1 "}) {
    const size_t at = description.find(conn);
    ASSERT_NE(std::string::npos, at) << description;
    // Cuts the text down to this one element, so that an attribute of the other connection cannot
    // satisfy the checks.
    const std::string line = description.substr(at, description.find("/>", at) - at);
    EXPECT_NE(std::string::npos, line.find("DataBase=\"" + site.Database + "\"")) << "both in one database: " << line;
    EXPECT_NE(std::string::npos, line.find("UserName=\"" + site.Role + "\"")) << line;
    EXPECT_NE(std::string::npos, line.find("Port=\"" + pgtest::Cluster()->Port + "\"")) << line;
  }
  // The mask 0137 holds the owner's execute bit, the group's write and execute bits and everything
  // for others, so 0640 is the widest mode that passes. For the folder, 0027 lets through at most
  // 0750.
  EXPECT_EQ(0u, ModeOf(site.DescriptionFile()) & 0137) << "readable by owner and group only";
  EXPECT_EQ(0u, ModeOf(site.Folder.File("configs")) & 0027) << "the folder the tool made is closed to others";

  const TRun checked = site.Tool("check site");
  EXPECT_EQ(0, checked.Code) << checked.Output;
  for (const char* conn : {"Conn0: PostgreSQL ", "Conn1: PostgreSQL "})
    EXPECT_NE(std::string::npos, checked.Output.find(conn)) << checked.Output;

  // The password, with quotes, "&", "<" and Cyrillic letters, went through
  // the description's escaping and code page: the check could log in.
  EXPECT_EQ(std::vector<std::string>{"configs/site.xml"}, site.FilesHolding(RolePassword()));
  for (const TRun& run : {created, checked})
    EXPECT_EQ(std::string::npos, run.Output.find(RolePassword())) << run.Output;
}

TEST(PGConfigTool, AWrongPasswordIsAClearErrorAndExitOne) {
  TSite site("config-tool-wrong");
  const std::string wrong = "not-the-password";
  // The password comes on standard input this time. Creating succeeds even with a wrong one,
  // because only check connects.
  const TRun created = site.Tool("create site " + site.PGOptions(), wrong + "\n");
  ASSERT_EQ(0, created.Code) << created.Output;
  const TRun checked = site.Tool("check site");
  EXPECT_EQ(1, checked.Code) << checked.Output;
  EXPECT_NE(std::string::npos, checked.Output.find("Conn0: ")) << checked.Output;
  EXPECT_NE(std::string::npos, checked.Output.find("password authentication failed for user \"" + site.Role + "\""))
      << checked.Output;
  EXPECT_EQ(std::string::npos, checked.Output.find(wrong)) << checked.Output;
  EXPECT_EQ(std::vector<std::string>{"configs/site.xml"}, site.FilesHolding(wrong));

  // A configuration that does not exist gives the same exit code as a failed login.
  EXPECT_EQ(1, site.Tool("check nothere").Code);
}

TEST(PGConfigTool, ASecondDatabaseForTheDataAndOptionsItRefuses) {
  TSite site("config-tool-options");
  const std::string data = pgtest::Database("config-tool-options-data");
  const TRun created =
      site.Tool("create site " + site.PGOptions() + " --data-database " + data + " --sslmode disable", "",
                RolePassword());
  ASSERT_EQ(0, created.Code) << created.Output;
  const std::string description = DescriptionOf(site);
  const size_t conn0At = description.find("<Conn0 ");
  // Takes the text from Conn0 up to Conn1, which relies on the description listing them in that
  // order. The data database belongs to Conn0.
  const std::string conn0 = description.substr(conn0At, description.find("<Conn1 ") - conn0At);
  EXPECT_NE(std::string::npos, conn0.find("DataBase=\"" + data + "\"")) << conn0;
  EXPECT_NE(std::string::npos, conn0.find("SSLMode=\"disable\"")) << conn0;
  const TRun checked = site.Tool("check site");
  EXPECT_EQ(0, checked.Code) << checked.Output;
  EXPECT_NE(std::string::npos, checked.Output.find(data)) << checked.Output;

  struct TCase {
    const char* Args;
    int Code;
  };
  // Exit code 1 means the options were understood but their values or combination were refused,
  // such as port 70000, which is above 65535. Code 2 means the command line itself was not
  // accepted: an option without its value, or the password given as an option.
  const TCase cases[] = {
      {"create other --driver PG --server h --user u", 1},  // no database
      {"create other --driver PG --server h --database d --user u --port 70000", 1},
      {"create other --driver PG --server h --database d --user u --sslmode maybe", 1},
      {"create other --driver PG --server h --database d --user u /tmp/folder", 1},  // a folder is for SQLite
      {"create other --server h", 1},                                               // server options on SQLite
      {"create other --driver Oracle", 1},
      {"create other --driver PG --server", 2},    // an option without its value
      {"create other --password secret", 2},       // never on the command line
  };
  // The password is supplied in every case, so none of them can fail merely for lack of one.
  for (const TCase& c : cases) EXPECT_EQ(c.Code, site.Tool(c.Args, "", RolePassword()).Code) << c.Args;
  // A refused create must not leave a description behind.
  EXPECT_FALSE(std::filesystem::exists(site.Folder.File("configs/other.xml")));
  // The two bytes are "ö" in UTF-8. The password has to be refused rather than stored with the
  // letter replaced, which would only show up later as a failed login.
  EXPECT_EQ(1, site.Tool("create other " + site.PGOptions(), "", std::string("x\xC3\xB6")).Code)
      << "a password the description's code page cannot hold";
}

}  // namespace
