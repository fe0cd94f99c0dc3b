/*
 * Checks the folder, file and settings-file helpers against a real directory tree. Each test
 * builds its files and links under Root with Write and Link, calls a helper, and then looks at the
 * disk through the plat functions or at the returned values. Because QRV_WINDIR names a folder
 * under Root, calls that work with the Windows folder stay inside the temporary tree. Several
 * tests also call the UTF-16 variants, converting the path with AnsiToUnicode first.
 */
#include "WinUtils.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AnsiStrings.h"
#include "CodePage.h"
#include "DateTime.h"
#include "Files.h"
#include "PrintAnsi.h"
#include "UText.h"

using namespace qrv;

namespace {

// A fresh temporary folder per test (ending in "/"), removed afterwards;
// QRV_WINDIR points into it while the test runs.
class WinUtilsTest : public testing::Test {
 protected:
  // Missing parent folders are made first, so a test can name a deep path at once. Binary mode
  // keeps "\r\n" exactly as given. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void Write(const AnsiString& relative, const AnsiString& text = "x") {
    AnsiString full = Root + relative;
    ASSERT_TRUE(plat::ForceDirectories(plat::ExtractFileDir(full)));
    std::ofstream(full, std::ios::binary) << text;
  }
  // The target need not exist, which is how the dangling link is made, but the folder that
  // receives the link must already be there.
  void Link(const AnsiString& target, const AnsiString& relative) {
    ASSERT_EQ(0, ::symlink(target.c_str(), (Root + relative).c_str()));
  }

  // The order of these members matters: Root is built from Temp and WinDir from Root, and they are
  // destroyed in reverse, so the variable is released before the folder it names.
  qrvtest::TTempFolder Temp;
  AnsiString Root{Temp.Path()};
  qrvtest::TScopedEnv WinDir{"QRV_WINDIR", Root + "win"};
};

}  // namespace

TEST_F(WinUtilsTest, CheckDirAddsOneDelimiter) {
  struct Case {
    const char* Path;
    // A trailing backslash already counts as a delimiter, so "C:\Temp\" stays as it is, while an
    // empty path becomes "/".
    const char* Expected;
  } cases[] = {{"/tmp/a", "/tmp/a/"}, {"/tmp/a/", "/tmp/a/"}, {"C:\\Temp\\", "C:\\Temp\\"}, {"", "/"}};
  for (const auto& c : cases) EXPECT_ANSI_EQ(c.Expected, CheckDir(c.Path)) << c.Path;
}

TEST_F(WinUtilsTest, SystemFoldersAndNames) {
  AnsiString sys = GetSysPath(), win = GetWinPath(), tmp = GetTmpPath();
  ASSERT_FALSE(sys.empty());
  EXPECT_TRUE(plat::IsPathDelimiter(sys.back()));
  // GetWinPath ends in a delimiter and GetFolderPath does not. The folder itself is never created
  // here, so neither call may depend on its existence.
  EXPECT_ANSI_EQ(Root + "win/", win);
  EXPECT_TRUE(plat::IsPathDelimiter(tmp.back()));
  EXPECT_ANSI_EQ(Root + "win", GetFolderPath(CSIDL_WINDOWS));
  EXPECT_ANSI_EQ(Root + "win/ProgramData", GetFolderPath(CSIDL_COMMON_APPDATA));
  AnsiString profile = GetFolderPath(CSIDL_PROFILE);
  if (!profile.empty()) {
    EXPECT_FALSE(plat::IsPathDelimiter(profile.back()));
  }
  EXPECT_ANSI_EQ("", GetFolderPath(0x7777));
  EXPECT_FALSE(GetUserName().empty());
  EXPECT_LE(GetComputerName().size(), 63u);
  EXPECT_EQ(plat::AnsiToUnicode(win), WinUtils::GetWinPath());
}

TEST_F(WinUtilsTest, ExistenceTestsDoNotFollowFinalLinksForFolders) {
  Write("dir/file.txt");
  Link(Root + "dir", "dirlink");
  Link(Root + "dir/file.txt", "filelink");
  Link(Root + "nowhere", "dangling");
  // A link is judged by what it points to: one to a folder counts as a folder, one to a file as a
  // file, and a dangling one as neither. No row is both.
  struct Case {
    const char* Relative;
    bool File;
    bool Path;
  } cases[] = {{"dir", false, true},      {"dir/file.txt", true, false}, {"dirlink", false, true},
               {"filelink", true, false}, {"dangling", false, false},    {"missing", false, false},
               {"dir/file.txt/x", false, false}};
  for (const auto& c : cases) {
    AnsiString p = Root + c.Relative;
    EXPECT_EQ(c.File, AnsiFileExists(p)) << c.Relative;
    EXPECT_EQ(c.File, AnsiFileExists(p.c_str())) << c.Relative;
    EXPECT_EQ(c.Path, AnsiPathExists(p)) << c.Relative;
  }
  EXPECT_FALSE(AnsiFileExists(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(AnsiPathExists(""));
}

TEST_F(WinUtilsTest, CheckPathExistsCreatesMissingParents) {
  EXPECT_TRUE(CheckAnsiPathExists(Root + "a/b/c"));
  EXPECT_TRUE(plat::DirectoryExists(Root + "a/b/c"));
  // Backslashes separate folders too, and a trailing one adds no further level.
  EXPECT_TRUE(CheckAnsiPathExists(Root + "a\\b\\d\\"));
  EXPECT_TRUE(plat::DirectoryExists(Root + "a/b/d"));
  EXPECT_TRUE(CheckAnsiPathExists(Root + "a"));  // already there
  Write("file");
  // A plain file stands where a parent folder is needed, so the path cannot be made and the result
  // is false.
  EXPECT_FALSE(CheckAnsiPathExists(Root + "file/sub"));
  EXPECT_TRUE(CheckPathExists(plat::AnsiToUnicode(Root + "Папка/вложенная")));
  EXPECT_TRUE(plat::DirectoryExists(Root + "Папка/вложенная"));
}

TEST_F(WinUtilsTest, DeleteFolderRemovesTreeButNotThroughLinks) {
  // A folder that is already absent counts as deleted.
  EXPECT_TRUE(DeleteAnsiFolder(Root + "missing"));
  Write("outside/keep.txt");
  Write("tree/a.txt");
  Write("tree/sub/b.txt");
  Write("tree/sub/deeper/c.txt");
  Write("tree/.hidden");
  // Deleting through this link would take keep.txt with it; only the link itself may go.
  Link(Root + "outside", "tree/sub/linked");
  Link(Root + "outside/keep.txt", "tree/filelink");
  EXPECT_TRUE(DeleteAnsiFolder(Root + "tree"));
  EXPECT_FALSE(plat::DirectoryExists(Root + "tree"));
  EXPECT_TRUE(plat::FileExists(Root + "outside/keep.txt"));

  // A link given as the folder goes, its target stays.
  Link(Root + "outside", "toplink");
  EXPECT_TRUE(WinUtils::DeleteFolder(plat::AnsiToUnicode(Root + "toplink")));
  EXPECT_TRUE(plat::FileExists(Root + "outside/keep.txt"));
  // access follows links, but the target still exists, so -1 here means that the link itself is
  // gone.
  EXPECT_EQ(-1, ::access((Root + "toplink").c_str(), F_OK));
}

TEST_F(WinUtilsTest, DeleteFolderLeavesReadOnlyFiles) {
  Write("tree/locked.txt");
  Write("tree/free.txt");
  Write("tree/sub/more.txt");
  // On POSIX systems removing a file depends on the rights of its folder, not of the file, so mode
  // 0444 alone would not stop unlink; the helper has to respect it by itself. It still goes on
  // with the rest, so free.txt and sub disappear although the result is false.
  ASSERT_EQ(0, ::chmod((Root + "tree/locked.txt").c_str(), 0444));
  EXPECT_FALSE(DeleteAnsiFolder(Root + "tree"));
  EXPECT_TRUE(plat::FileExists(Root + "tree/locked.txt"));
  EXPECT_FALSE(plat::FileExists(Root + "tree/free.txt"));
  EXPECT_FALSE(plat::DirectoryExists(Root + "tree/sub"));
}

TEST_F(WinUtilsTest, ProcessFilesOrderAndFlags) {
  Write("x/b.xml");
  Write("x/c.txt");
  Write("x/sub/a.xml");
  Write("x/sub/inner/d.xml");
  Write("x/zzz/e.xml");
  Write("outside/o.xml");
  Link(Root + "outside", "x/linked");
  // Flag 1 goes down into subfolders and flag 2 reports folders instead of files, so 3 lists every
  // folder below x. Subfolders come before the files beside them, and deeper ones first. An empty
  // mask matches everything. The linked folder is neither entered nor reported, so o.xml never
  // appears.
  struct Case {
    const char* Mask;
    Integer Flags;
    std::initializer_list<const char*> Expected;  // literals only; the list is built per row
  } static const cases[] = {
      {"*.xml", 1, {"x/sub/inner/d.xml", "x/sub/a.xml", "x/zzz/e.xml", "x/b.xml"}},
      {"*.xml", 0, {"x/b.xml"}},
      {"", 0, {"x/b.xml", "x/c.txt"}},
      {"", 3, {"x/sub/inner", "x/sub", "x/zzz"}},
      {"s*", 2, {"x/sub"}},
  };
  for (const auto& c : cases) {
    std::vector<AnsiString> seen;
    ProcessFiles(plat::AnsiToUnicode(Root + "x"), plat::AnsiToUnicode(c.Mask),
                 [&](const UnicodeString& name) { seen.push_back(plat::UnicodeToAnsi(name).substr(Root.size())); },
                 c.Flags);
    EXPECT_EQ(std::vector<AnsiString>(c.Expected.begin(), c.Expected.end()), seen) << c.Mask << " flags " << c.Flags;
  }
  ProcessFiles(plat::AnsiToUnicode(Root + "x"), u"", nullptr, 1);  // no callback: nothing
}

TEST_F(WinUtilsTest, FileTimesAndSizes) {
  Write("f.bin", "12345");
  AnsiString f = Root + "f.bin";
  EXPECT_EQ(5, GetSizeOfFile(f));
  // A missing file gives 4294967295, the largest 32-bit unsigned value, so it cannot be mistaken
  // for an empty file.
  EXPECT_EQ(4294967295, GetSizeOfFile(Root + "missing"));
  EXPECT_EQ(0, GetFileDateTime(Root + "missing", 0));
  TDateTime now = plat::Now();
  // TDateTime counts days, so 1.0 / 24 allows a difference of one hour.
  for (Integer kind : {0, 1, 2}) EXPECT_NEAR(now, GetFileDateTime(f, kind), 1.0 / 24) << kind;
  EXPECT_NEAR(now, WinUtils::GetFileDateTime(plat::AnsiToUnicode(f), 3), 1.0 / 24);
}

TEST_F(WinUtilsTest, SettingsFileValues) {
  AnsiString ini = Root + "set.ini";
  Write("set.ini", "[Main]\r\nHex=$10\r\nDec= 42 \r\nBad=abc\r\nEmpty=\r\nName=Значение\r\n");
  // "$10" is read as hexadecimal, giving 16, and the spaces around 42 are ignored. The default
  // stands in for a missing or empty value only: "abc" gives 0, not 5. A null default counts as 0.
  // Section and key names ignore case.
  struct Case {
    const char* Key;
    const char* Def;
    NativeInt Expected;
  } ints[] = {{"Hex", "0", 16}, {"Dec", "0", 42}, {"Bad", "5", 0}, {"Empty", "7", 7}, {"Missing", "7", 7},
              {"missing", nullptr, 0}, {"HEX", "1", 16}};
  for (const auto& c : ints) EXPECT_EQ(c.Expected, GetIniFileIntVal(ini.c_str(), "main", c.Key, c.Def)) << c.Key;

  EXPECT_ANSI_EQ("Значение", GetIniFileValue(ini, "Main", "name", "d"));
  EXPECT_ANSI_EQ("d", GetIniFileValue(ini, "Main", "Missing", "d"));
  EXPECT_ANSI_EQ("d", GetIniFileValue(Root + "nofile.ini", "Main", "Hex", "d"));

  TText4k buffer;
  TText text(buffer);
  text.Assign("old");
  // With neither a value nor a default the result is false and the old text is cleared; a default
  // that is not empty counts as success.
  EXPECT_FALSE(GetIniFileValue(ini.c_str(), "Main", "Missing", "", text));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_TRUE(GetIniFileValue(ini.c_str(), "Main", "Missing", "def", text));
  EXPECT_ANSI_EQ("def", text.AsAnsiString());
  EXPECT_TRUE(GetIniFileValue(ini.c_str(), "Main", "Dec", nullptr, text));
  EXPECT_ANSI_EQ("42", text.AsAnsiString());

  EXPECT_TRUE(SetIniFileValue(ini, "New", "Key", "v1"));
  EXPECT_ANSI_EQ("v1", GetIniFileValue(ini, "new", "KEY", ""));
  EXPECT_EQ(16, GetIniFileIntVal(ini.c_str(), "Main", "Hex", "0"));  // other lines kept

  // A bare file name lives in the Windows folder.
  ASSERT_TRUE(plat::ForceDirectories(Root + "win"));
  EXPECT_TRUE(SetIniFileValue("bare.ini", "S", "K", "1"));
  EXPECT_TRUE(plat::FileExists(Root + "win/bare.ini"));
  EXPECT_EQ(1, GetIniFileIntVal("bare.ini", "S", "K", "0"));
}

TEST_F(WinUtilsTest, SettingsFileSectionLists) {
  AnsiString ini = Root + "list.ini";
  Write("list.ini", "[A]\r\n; note\r\nOne=1\r\nTwo=\"2\"\r\n[B]\r\nThree=3\r\n");
  TAnsiStrings list;
  // The stale entry shows that the list is replaced, not added to.
  list.Add("stale");
  EXPECT_TRUE(GetIniFileSection(ini, "a", &list));
  // GetIniFileSection gives the key names only and leaves out the comment line, while
  // GetIniFileValues keeps whole lines, quotes included.
  EXPECT_ANSI_EQ("One\r\nTwo\r\n", list.Text());
  EXPECT_TRUE(GetIniFileValues(ini, "A", &list));
  EXPECT_ANSI_EQ("One=1\r\nTwo=\"2\"\r\n", list.Text());
  // A missing section still succeeds and empties the list; only a null list gives false.
  EXPECT_TRUE(GetIniFileValues(ini, "Missing", &list));
  EXPECT_EQ(0, list.Count());
  EXPECT_FALSE(GetIniFileSection(ini, "A", nullptr));
  EXPECT_FALSE(GetIniFileValues(ini, "A", nullptr));
}
