// Who may change what in the configuration modules, tried over the real web
// server as browsers do (ModuleRightsFixture.h). Changing commands answer
// the plain user an error and leave the tables as they were; reading
// commands answer both.
#include "ModuleRightsFixture.h"

namespace webtest {
namespace {

// The administrator first makes one parameter set, the plain user then tries to read and change
// it, and the tables are compared with their earlier state. At the end the administrator makes the
// same kinds of change with success.
TEST_F(ModuleRightsTest, ParameterSetsChangeOnlyWithTheConfigurationRight) {
  // For the administrator CheckPath creates the missing path; the row it leaves gives the ID that
  // the later calls use.
  const std::string made = Call(Admin, "/params~CheckPath?Path=Reports");
  ASSERT_FALSE(Refused(made)) << made;
  const AnsiString reports = ConfigScalar("select ID from ParamMaps where Name = 'Reports'");
  ASSERT_FALSE(reports.empty());
  // Counted after "Reports" was made, so any later difference would come from the plain user's
  // calls.
  const AnsiString sets = ConfigScalar("select count(*) from ParamMaps");

  // Reads answer the plain user.
  EXPECT_NE(std::string::npos, Call(Viewer, "/params~CheckPath?Path=Reports").find(reports)) << "an existing path";
  EXPECT_FALSE(Refused(Call(Viewer, "/params~GetGroupTree?GroupID=0")));
  EXPECT_FALSE(Refused(Call(Viewer, "/params~ResetParams?ID=" + reports)));
  EXPECT_FALSE(Refused(Call(Viewer, "/params~GetParamValues?ID=" + reports)));

  // Changes do not.
  const std::string writes[] = {
      "/params~CheckPath?Path=Reports%5CNew",
      "/params~ChangeTreeNodes?Command=Insert&ParentID=0&Text=Mine",
      "/params~ChangeTreeNodes?Command=Modify&ID=" + reports + "&Text=Renamed",
      "/params~ChangeTreeNodes?Command=Delete&ID=" + reports,
  };
  // In the first target %5C is a backslash, so the path is Reports\New, whose last part does not
  // exist yet. Asking for it would mean creating it, unlike the existing path read above.
  for (const std::string& target : writes) EXPECT_TRUE(Refused(Call(Viewer, target))) << target;
  qrv::TXMLNodes values;
  values.NodeByName("Margin", true)->SetIntVal("ObjRef", 7);
  EXPECT_TRUE(Refused(Call(Viewer, "/params~SetParamValues?ID=" + reports, &values)));
  // The administrator posts this same tree further down and succeeds, which shows that the refusal
  // here comes from the missing right and not from the record.
  qrv::TXMLNodes posted;
  NewRecordTree(posted, {{"Name", "Margin"}, {"ShortName", "Margin"}});
  EXPECT_TRUE(Refused(Call(Viewer, "/params~HandleRecords", &posted)));
  // The database is asked directly, so a command that answered an error but wrote all the same
  // would be caught.
  EXPECT_EQ(sets, ConfigScalar("select count(*) from ParamMaps"));
  EXPECT_EQ("Reports", ConfigScalar("select Name from ParamMaps where ID = " + reports));
  EXPECT_EQ("0", ConfigScalar("select count(*) from ParamSet"));
  EXPECT_EQ("0", ConfigScalar("select count(*) from ParamSetup"));

  // The administrator's changes go through; the plain user cannot undo them.
  EXPECT_FALSE(Refused(Call(Admin, "/params~HandleRecords", &posted)));
  const AnsiString param = ConfigScalar("select ID from ParamSet where ShortName = 'Margin'");
  ASSERT_FALSE(param.empty());
  qrv::TXMLNodes remove;
  remove.SetValue("Command", "DeleteRecord");
  remove.SetValue("Key", param);
  EXPECT_TRUE(Refused(Call(Viewer, "/params~HandleRecords", &remove)));
  EXPECT_EQ("1", ConfigScalar("select count(*) from ParamSet"));
  // The same insert was refused to the plain user above.
  EXPECT_FALSE(Refused(Call(Admin, "/params~ChangeTreeNodes?Command=Insert&ParentID=0&Text=Mine")));
  EXPECT_EQ("1", ConfigScalar("select count(*) from ParamMaps where Name = 'Mine'"));
}

// Reading the state of a merge is open to the plain user, while both commands that change it are
// refused.
TEST_F(ModuleRightsTest, OnlyTheConfigurationRightStartsOrStopsAMerge) {
  for (const char* command : {"StartMerging", "StopMerging"})
    EXPECT_TRUE(Refused(Call(Viewer, std::string("/merging~") + command))) << command;
  EXPECT_FALSE(Refused(Call(Viewer, "/merging~GetMergeInfo")));
  EXPECT_EQ(std::string::npos, Call(Viewer, "/merging~GetMergeLog?Count=0").find("viewer"))
      << "the refused stop left no line in the log";
  // No merge was started in this test, yet the administrator's stop is accepted and leaves its
  // line in the log, which the next check looks for.
  EXPECT_FALSE(Refused(Call(Admin, "/merging~StopMerging")));
  EXPECT_NE(std::string::npos, Call(Admin, "/merging~GetMergeLog?Count=0").find(plat::AnsiToUtf8("прервал")));
}

// Two rights are stored, one for each user, so that the plain user has a row of their own to read
// and there is another user's row to be kept from them.
TEST_F(ModuleRightsTest, APlainUserReadsOnlyTheirOwnRights) {
  ASSERT_FALSE(Refused(Call(Admin, "/userprefs~SetUserRights?UserName=viewer&ObjType=5&ObjRef=0&Value=3")));
  ASSERT_FALSE(Refused(Call(Admin, "/userprefs~SetUserRights?UserName=admin&ObjType=6&ObjRef=0&Value=1")));
  // ObjType=0 does not narrow the answer to one type: the row of type 5 is expected in it.
  const std::string own = Call(Viewer, "/userprefs~GetUserRights?UserName=viewer&ObjType=0");
  EXPECT_FALSE(Refused(own)) << own;
  EXPECT_NE(std::string::npos, own.find("\"ObjType\":\"5\"")) << own;
  EXPECT_NE(std::string::npos, Call(Viewer, "/userprefs~GetUserRights?UserName=VIEWER&ObjType=5").find("\"Result\""))
      << "the same name in capitals";

  // The count is taken before asking for "Stranger", a name not used before, because looking up a
  // name must not add it to the table.
  const AnsiString names = DataScalar("select count(*) from Str064");
  for (const char* name : {"admin", "Stranger"})
    EXPECT_TRUE(Refused(Call(Viewer, std::string("/userprefs~GetUserRights?ObjType=0&UserName=") + name))) << name;
  EXPECT_EQ(names, DataScalar("select count(*) from Str064")) << "a refused name is not stored";
  // The plain user may not change even their own right; the count after it shows that the row of
  // type 5 is still there.
  EXPECT_TRUE(Refused(Call(Viewer, "/userprefs~SetUserRights?UserName=viewer&ObjType=5&ObjRef=0&Value=-1")));
  EXPECT_EQ("1", DataScalar("select count(*) from UserValues where ObjType = 5"));

  // The administrator may ask about another user, which was refused to the plain user above.
  const std::string all = Call(Admin, "/userprefs~GetUserRights?UserName=viewer&ObjType=0");
  EXPECT_NE(std::string::npos, all.find("\"ObjType\":\"5\"")) << all;
}

}  // namespace
}  // namespace webtest
