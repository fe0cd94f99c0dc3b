// qrvregsvr over a copy of the binaries in a private folder: the test
// library's lines of Registry.inf are written, and blanked with -u.
#include "IniFiles.h"
#include "ModuleTestSupport.h"
#include "RtlPackage.h"
#include "TestModX.h"

#include <map>

namespace {

using modtest::fs::path;
using plat::GUIDToString;
using namespace testmod;

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name with a blank: there are no short names to fall back on,
    // the path must work as it is.
    Dir = Folder.Path() / "Qrv Bin";
    modtest::fs::create_directory(Dir);
    const path bin = qrv::AppPath();
    for (const char* file : {"libQrvPlatform.so", "libQrvRTL.so", "qrvregsvr", "TestMod.so"})
      modtest::fs::copy_file(bin / file, Dir / file);
  }

  int RunRegsvr(const std::string& options) {
    const std::string command =
        "\"" + (Dir / "qrvregsvr").string() + "\" " + options + " \"" + (Dir / "TestMod.so").string() + "\"";
    return std::system(command.c_str());
  }

  // Section -> key -> value of the Registry.inf beside the copied library.
  std::map<std::string, std::map<std::string, std::string>> ReadRegistry() {
    std::map<std::string, std::map<std::string, std::string>> result;
    plat::TMemIniFile ini((Dir / "Registry.inf").string());
    std::vector<plat::AnsiString> sections, keys;
    ini.ReadSections(sections);
    for (const auto& section : sections) {
      ini.ReadSection(section, keys);
      for (const auto& key : keys) result[section][key] = ini.ReadString(section, key, "?");
    }
    return result;
  }

  modtest::TTestFolder Folder;
  path Dir;
};

TEST_F(RegistrationTest, WritesTheLinesOfModulesAndSectionsAndBlanksThemOnUnregistration) {
  ASSERT_EQ(RunRegsvr(""), 0);
  const std::string module = GUIDToString(CLSID_TestModule);
  const std::string section = GUIDToString(CLSID_TestSection);
  const std::string failing = GUIDToString(CLSID_FailingModule);
  using TLines = std::map<std::string, std::map<std::string, std::string>>;
  const TLines expected = {
      {"CLASSID", {{module, "TestMod.so"}, {section, "TestMod.so"}, {failing, "TestMod.so"}}},
      {"WEBIDENT", {{"testmod", module}, {"testfail", failing}}},
      // Only the module's own interfaces: the section's ITestSection and the
      // framework's interfaces never appear.
      {"OBJGUID", {{GUIDToString(ITestModule::IID), module}, {GUIDToString(IReportInfo::IID), module}}},
      {"VIEWOBJ", {{"testmod", module}}},
  };
  EXPECT_EQ(ReadRegistry(), expected);

  ASSERT_EQ(RunRegsvr("-u"), 0);
  TLines blanked = expected;
  for (auto& [name, keys] : blanked)
    for (auto& [key, value] : keys) value.clear();
  EXPECT_EQ(ReadRegistry(), blanked);
}

TEST_F(RegistrationTest, RegisteringAgainKeepsOtherLibrariesLines) {
  {
    plat::TMemIniFile ini((Dir / "Registry.inf").string());
    ini.WriteString("CLASSID", "{11111111-2222-3333-4444-555555555555}", "Other.so");
    ini.UpdateFile();
  }
  ASSERT_EQ(RunRegsvr(""), 0);
  ASSERT_EQ(RunRegsvr(""), 0);
  auto lines = ReadRegistry();
  EXPECT_EQ(lines["CLASSID"]["{11111111-2222-3333-4444-555555555555}"], "Other.so");
  EXPECT_EQ(lines["CLASSID"].size(), 4u);
}

TEST_F(RegistrationTest, FailsWithoutTouchingTheFileWhenItCannotBeWritten) {
  ASSERT_EQ(RunRegsvr(""), 0);
  const auto before = ReadRegistry();
  // A folder that refuses new files: the rewrite through a temporary file
  // fails and the file stays whole.
  modtest::fs::permissions(Dir, modtest::fs::perms::owner_read | modtest::fs::perms::owner_exec);
  if (::access(Dir.c_str(), W_OK) == 0) {
    modtest::fs::permissions(Dir, modtest::fs::perms::owner_all);
    GTEST_SKIP() << "running with rights that ignore folder permissions";
  }
  EXPECT_NE(RunRegsvr("-u"), 0);
  modtest::fs::permissions(Dir, modtest::fs::perms::owner_all);
  EXPECT_EQ(ReadRegistry(), before);
}

TEST_F(RegistrationTest, RefusesFilesThatAreNoModuleLibraries) {
  EXPECT_NE(std::system(("\"" + (Dir / "qrvregsvr").string() + "\" \"" + (Dir / "libQrvPlatform.so").string() +
                         "\" 2>/dev/null")
                            .c_str()),
            0);
  EXPECT_NE(std::system(("\"" + (Dir / "qrvregsvr").string() + "\" \"" + (Dir / "Missing.so").string() +
                         "\" 2>/dev/null")
                            .c_str()),
            0);
  EXPECT_FALSE(modtest::fs::exists(Dir / "Registry.inf"));
}

}  // namespace
