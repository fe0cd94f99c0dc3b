// Installation settings outside any configuration: the current user's
// registry key first, then corvane.ini in the Windows folder.
#include "CodePage.h"
#include "IniFiles.h"
#include "ModuleLoader.h"
#include "ModuleTestSupport.h"
#include "Registry.h"

namespace {

using plat::AnsiToUnicode;
using plat::UnicodeToAnsi;

// Each test gets its own Folder, so settings written by one test are not there for the next.
class CorvaneSettingsTest : public ::testing::Test {
 protected:
  // The second argument of OpenKey lets it create the missing key. A failed assertion leaves only
  // this helper; the calling test runs on.
  void SetRegistry(const plat::AnsiString& section, const plat::AnsiString& name, const plat::AnsiString& value) {
    plat::TRegistry registry;
    registry.SetRootKey(plat::HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey("Software\\Corvane\\Settings\\" + section, true));
    registry.WriteString(name, value);
  }
  // The file goes into the folder that QRV_WINDIR names, where the lookup searches for
  // corvane.ini.
  void SetIni(const plat::AnsiString& section, const plat::AnsiString& name, const plat::AnsiString& value) {
    plat::TIniFile(Folder.File("corvane.ini")).WriteString(section, name, value);
  }
  // Converts the arguments to Unicode and the answer back, so tests can compare plain AnsiString
  // text, Cyrillic included.
  plat::AnsiString Value(const plat::AnsiString& section, const plat::AnsiString& name, const plat::AnsiString& def) {
    return UnicodeToAnsi(qrv::CorvaneIniFileValue(AnsiToUnicode(section), AnsiToUnicode(name), AnsiToUnicode(def)));
  }

  modtest::TTestFolder Folder;
};

TEST_F(CorvaneSettingsTest, RegistryValueWinsOverTheIniFile) {
  SetRegistry("Server", "Path", "C:\\Реестр");
  SetIni("Server", "Path", "from ini");
  EXPECT_EQ(Value("Server", "Path", "def"), "C:\\Реестр");
}

TEST_F(CorvaneSettingsTest, EmptyOrMissingRegistryValueFallsThroughToTheIniFileThenTheDefault) {
  // The value exists in the registry but is empty, which counts as not set.
  SetRegistry("Server", "Empty", "");
  SetIni("Server", "Empty", "from ini");
  EXPECT_EQ(Value("Server", "Empty", "def"), "from ini");
  EXPECT_EQ(Value("Server", "Nowhere", "def"), "def");
  // With neither source holding the section, even an empty default comes back unchanged.
  EXPECT_EQ(Value("NoSection", "Path", ""), "");
}

}  // namespace
