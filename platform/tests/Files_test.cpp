/*
 * Checks path handling, file mask matching, file and folder operations, directory search and a few
 * system queries. The path and mask tests work on text alone, while those with the fixture create
 * real files in a temporary folder. Both slash and backslash count as delimiters, and names
 * compare without regard to case as on Windows, although the calls run on a POSIX system. Some
 * tests change environment variables, which belong to the whole process, so they put them back or
 * clear them before ending.
 */
#include "Files.h"
#include "Streams.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sys/stat.h>

namespace {

using namespace plat;
using qrvtest::TTempFolder;

TEST(Paths, ExtractFamilyAcceptsBothDelimiters) {
  // The path keeps its last delimiter and the folder drops it, except at the root, where "/" is
  // all there is. An extension starts at the last dot of the file name, so the dot in "/a.b/noext"
  // does not count.
  struct Case {
    const char *name, *path, *dir, *file, *ext;
  } cases[] = {
      {"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
      {"C:\\dir\\sub\\file.tar.gz", "C:\\dir\\sub\\", "C:\\dir\\sub", "file.tar.gz", ".gz"},
      {"dir\\sub/name", "dir\\sub/", "dir\\sub", "name", ""},
      {"/a.b/noext", "/a.b/", "/a.b", "noext", ""},
      {"/file", "/", "/", "file", ""},
      {"plain.ini", "", "", "plain.ini", ".ini"},
      {"folder/", "folder/", "folder", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
}

TEST(Paths, TrailingDelimitersAndExtensions) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  // A backslash already ends the path, so no slash is added after it.
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a\\"), "a");
  // The root stays as it is, for without its slash it would be an empty name.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  // The folder has a dot too; only the part after the last delimiter may change.
  EXPECT_EQ(ChangeFileExt("dir.x\\name.txt", ".ini"), "dir.x\\name.ini");
  EXPECT_EQ(ChangeFileExt("dir.x/name", ".ini"), "dir.x/name.ini");
  EXPECT_EQ(ChangeFileExt("name.txt", ""), "name");
  EXPECT_EQ(NormalizePath("a\\b/c\\"), "a/b/c/");
}

TEST(Paths, ExpandFileNameResolvesDotsAgainstTheCurrentFolder) {
  AnsiString cwd = GetCurrentDir();
  // A relative name is resolved from the current folder, with backslashes turned into slashes: y
  // and the ".." after it cancel out.
  EXPECT_EQ(ExpandFileName("x\\y\\..\\z.txt"), IncludeTrailingPathDelimiter(cwd) + "x/z.txt");
  EXPECT_EQ(ExpandFileName("/a//b/./c/../d"), "/a/b/d");
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
  // Going up from the root stays at the root.
  EXPECT_EQ(ExpandFileName("/../.."), "/");
}

TEST(Masks, WindowsRules) {
  // "*.*" also matches names without a dot, "*." matches just those, and "?" takes exactly one
  // character. Case is ignored for Cyrillic too. The last row has many stars and no c in the name:
  // a matcher that retries every split of the run of letters would take very long to say no.
  struct Case {
    const char *name, *mask;
    bool matches;
  } cases[] = {
      {"a.txt", "*.*", true},      {"noext", "*.*", true},      {"a.TXT", "*.txt", true},
      {"a.txt.bak", "*.txt", false}, {"ab.txt", "?.txt", false}, {"a.txt", "?.txt", true},
      {"report1.xml", "rep*?.x*", true}, {"noext", "*.", true},   {"a.txt", "*.", false},
      {"abc", "a*.*", true},        {"ФАЙЛ.txt", "файл.*", true}, {"Ёлка", "ёл??", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

// Each test gets a fixture object of its own, and with it its own folder, so files from one test
// cannot affect another.
class FilesTest : public ::testing::Test {
 protected:
  TTempFolder Dir;

  void Touch(const AnsiString& name, const AnsiString& content = "") {
    TStringStream data(content);
    TFileStream f(Dir / name, fmCreate);
    // A count of zero copies the whole source from its start, as the five bytes of one.txt show
    // later. The stream closes when the method returns, so the content is on disk for the next
    // check.
    f.CopyFrom(&data, 0);
  }

  // Walks a search to its end and closes it, also when FindFirst found nothing. The names go into
  // a set because a directory gives its entries in no fixed order.
  std::set<AnsiString> Find(const AnsiString& mask, Integer attr) {
    std::set<AnsiString> names;
    TSearchRec rec;
    for (Integer r = FindFirst(Dir / mask, attr, rec); r == 0; r = FindNext(rec)) names.insert(rec.Name);
    FindClose(rec);
    return names;
  }
};

TEST_F(FilesTest, ForceDirectoriesMakesEveryMissingParent) {
  // The path mixes both delimiters and ends in one, and none of its three folders exists yet.
  AnsiString deep = Dir.Path() + "a\\b/c\\";
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(Dir / "a/b/c"));
  EXPECT_TRUE(ForceDirectories(deep));  // existing: still true
  EXPECT_FALSE(ForceDirectories(""));
  Touch("file");
  // A plain file stands where a folder is needed, so the call must fail.
  EXPECT_FALSE(ForceDirectories(Dir / "file/sub"));
}

TEST_F(FilesTest, ExistenceDeletionAndRenaming) {
  Touch("one.txt", "12345");
  CreateDir(Dir / "sub");
  EXPECT_TRUE(FileExists(Dir / "one.txt"));
  EXPECT_FALSE(FileExists(Dir / "sub"));
  EXPECT_TRUE(DirectoryExists(Dir / "sub\\"));
  EXPECT_FALSE(DirectoryExists(Dir / "one.txt"));
  EXPECT_EQ(FileSize(Dir / "one.txt"), 5);
  // A missing file gives -1, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(FileSize(Dir / "none"), -1);

  Touch("two.txt");
  // The system's own rename would replace the target, so the refusal has to come from RenameFile.
  EXPECT_FALSE(RenameFile(Dir / "one.txt", Dir / "two.txt"));  // never over an existing file
  EXPECT_TRUE(RenameFile(Dir / "one.txt", Dir / "three.txt"));
  EXPECT_FALSE(FileExists(Dir / "one.txt"));
  EXPECT_EQ(FileSize(Dir / "three.txt"), 5);

  EXPECT_FALSE(DeleteFile(Dir / "sub"));
  EXPECT_TRUE(DeleteFile(Dir / "three.txt"));
  EXPECT_FALSE(DeleteFile(Dir / "three.txt"));
  EXPECT_TRUE(RemoveDir(Dir / "sub"));
  EXPECT_FALSE(DirectoryExists(Dir / "sub"));
}

TEST_F(FilesTest, FileAgeIsTheLocalWriteTime) {
  Touch("f");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  TDateTime age = 0;
  // With the zone set to UTC local time equals UTC, so the expected value can be computed directly
  // from the Unix clock.
  ASSERT_TRUE(FileAge(Dir / "f", age));
  // Seconds become days, and 25569 is the day number of 1970-01-01.
  double now = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
  EXPECT_NEAR(age, now, 10.0 / 86400);
  EXPECT_FALSE(FileAge(Dir / "missing", age));
  TFileTimes times;
  ASSERT_TRUE(GetFileTimes(Dir / "f", times));
  EXPECT_NEAR(times.Creation, now, 10.0 / 86400);
  ::unsetenv("TZ");
  ::tzset();
}

TEST(FileTimes, UnixTimeOnTheDayScale) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(UnixTimeToLocalDateTime(0), 25569.0);
  EXPECT_EQ(UnixTimeToLocalDateTime(86400 + 43200), 25570.5);
  // Before 1899-12-30 the day counts down and the time of day up.
  EXPECT_EQ(UnixTimeToLocalDateTime(-25569LL * 86400 - 86400 + 21600), -1.25);
  ::setenv("TZ", "MSK-3", 1);
  ::tzset();
  // POSIX writes zones east of Greenwich with a minus, so MSK-3 is three hours ahead: 3/24 is
  // 0.125.
  EXPECT_EQ(UnixTimeToLocalDateTime(0), 25569.125);
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(FilesTest, FindFirstAppliesMasksAndAttributes) {
  Touch("a.txt");
  Touch("B.TXT", "xyz");
  Touch("c.xml");
  Touch("noext");
  Touch(".hidden");
  CreateDir(Dir / "sub.txt");
  using Names = std::set<AnsiString>;
  // Attribute 0 gives plain visible files. Each flag adds a kind of entry to these and does not
  // restrict the search to that kind, so faDirectory still returns the files.
  EXPECT_EQ(Find("*.txt", 0), (Names{"a.txt", "B.TXT"}));
  EXPECT_EQ(Find("*.txt", faDirectory), (Names{"a.txt", "B.TXT", "sub.txt"}));
  EXPECT_EQ(Find("*.*", 0), (Names{"a.txt", "B.TXT", "c.xml", "noext"}));
  EXPECT_EQ(Find("*", faAnyFile), (Names{".", "..", ".hidden", "a.txt", "B.TXT", "c.xml", "noext", "sub.txt"}));
  EXPECT_EQ(Find("?.xml", 0), (Names{"c.xml"}));

  TSearchRec rec;
  // Even a name without wildcards has to go through the case-blind comparison, since the file
  // system itself may not find B.TXT as b.txt.
  ASSERT_EQ(FindFirst(Dir.Path() + "b.txt", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Name, "B.TXT");
  EXPECT_EQ(rec.Size, 3);
  EXPECT_EQ(rec.Attr & faDirectory, 0);
  EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
  // An empty result and a missing folder have different codes, and a FindNext after the failed
  // start reports the end of the list.
  EXPECT_EQ(FindFirst(Dir / "*.none", faAnyFile, rec), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirst(Dir / "missing/*.*", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
}

TEST_F(FilesTest, FindFirstReturnsSingleByteNames) {
  Touch("Отчёт.txt");
  TSearchRec rec;
  // The mask is in capitals and the file is not, so the match needs case folding of Cyrillic
  // letters in the single-byte encoding.
  ASSERT_EQ(FindFirst(Dir.Path() + "ОТЧЁТ.*", 0, rec), 0);
  EXPECT_EQ(rec.Name, "Отчёт.txt");
}

// Sets a variable for the lifetime of the object, or removes it when the value is null, and then
// restores the earlier state.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : FName(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may not stay
    // valid after a change.
    if (const char* old = std::getenv(name)) FOld = old, FHad = true;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvOverride() { FHad ? ::setenv(FName, FOld.c_str(), 1) : ::unsetenv(FName); }

 private:
  // Kept as a pointer and used again in the destructor, so the name must outlive the object; the
  // tests pass literals.
  const char* FName;
  std::string FOld;
  // Tells a variable that was not set from one that was set to empty text.
  bool FHad = false;
};

TEST(SystemInfo, FoldersComeFromTheEnvironmentElseBesideTheProgram) {
  {
    EnvOverride win("QRV_WINDIR", "/srv/qrv/win/");
    EnvOverride sys("QRV_SYSDIR", "/srv/qrv/sys");
    EnvOverride tmp("TMPDIR", "/var/tmp");
    // The two folder queries drop a trailing slash, while the temporary path below gains one.
    EXPECT_EQ(GetWindowsDirectory(), "/srv/qrv/win");
    EXPECT_EQ(GetSystemDirectory(), "/srv/qrv/sys");
    EXPECT_EQ(GetTempPath(), "/var/tmp/");
  }
  EnvOverride win("QRV_WINDIR", nullptr);
  EnvOverride tmp("TMPDIR", nullptr);
  AnsiString program = GetProgramDir();
  // This ties the test to the name of its own executable, which must change here if the program is
  // renamed.
  EXPECT_TRUE(FileExists(program + "QrvPlatform_test"));
  EXPECT_EQ(GetWindowsDirectory(), ExcludeTrailingPathDelimiter(program));
  EXPECT_EQ(GetTempPath(), "/tmp/");
}

TEST(SystemInfo, NamesClockAndProcess) {
  EXPECT_FALSE(GetUserName().empty());
  AnsiString host = GetComputerName();
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(host.find('.'), AnsiString::npos);
  UInt64 first = GetTickCount64();
  EXPECT_GE(GetTickCount64(), first);
  Cardinal ticks = GetTickCount();
  // Unsigned subtraction stays right when the low 32 bits wrap between the calls: from 4294967290
  // to 4 gives 10.
  EXPECT_LT(static_cast<Cardinal>(GetTickCount64()) - ticks, 1000u);  // the low 32 bits of the same clock
  EXPECT_EQ(GetCurrentProcessId(), static_cast<Cardinal>(::getpid()));
}

}  // namespace
