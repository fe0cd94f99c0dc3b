/*
 * Checks reading and writing of ini files, mostly by comparing the exact bytes left on disk.
 * TIniFile puts each change into the file at once, while TMemIniFile holds changes back until
 * UpdateFile. Sections and keys are found without regard to case, and lines that a write does not
 * concern keep their text, though their ends become CR LF. The last tests let two threads, and
 * then two processes, write to one file and count the keys that survive.
 */
#include "IniFiles.h"
#include "Files.h"
#include "Streams.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace plat;
using qrvtest::TTempFolder;
using Strings = std::vector<AnsiString>;

class IniFileTest : public ::testing::Test {
 protected:
  TTempFolder Dir;
  // Members are set up in the order they are declared, so Dir must stay above Name, which is built
  // from it.
  AnsiString Name = Dir / "settings.ini";

  void Put(const AnsiString& text) {
    TStringStream data(text);
    TFileStream f(Name, fmCreate);
    f.CopyFrom(&data, 0);
  }
  // Reads the raw bytes and not through an ini class, so that line ends, blanks and comments can
  // be compared exactly.
  AnsiString Get() {
    TMemoryStream m;
    m.LoadFromFile(Name);
    return AnsiString(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  }
};

// LF line ends, comments, a line the profile rules do not know, blanks.
constexpr const char* Sample =
    "; header comment\n"
    "[Server]\n"
    "Port = 80\n"
    "  Host=localhost  \n"
    "junk line without equals\n"
    "\n"
    "; about the next section\n"
    "[Debug]\n"
    "Level=3\n";

TEST_F(IniFileTest, ReplacingAValueKeepsEveryOtherLine) {
  Put(Sample);
  TIniFile ini(Name);
  // The lookup ignores case, but the line keeps the file's own spelling and the blanks around the
  // equals sign; just the value is replaced.
  ini.WriteString("server", "PORT", "8080");
  EXPECT_EQ(Get(),
            "; header comment\r\n[Server]\r\nPort = 8080\r\n  Host=localhost  \r\njunk line without equals\r\n"
            "\r\n; about the next section\r\n[Debug]\r\nLevel=3\r\n");
}

TEST_F(IniFileTest, NewKeysGoAfterTheLastKeyAndNewSectionsAtTheEnd) {
  Put(Sample);
  TIniFile ini(Name);
  // The new key goes after Host, the last real key, and so before the junk line. Placed at the end
  // of the section, it would come after the blank line and the comment about the next section.
  ini.WriteString("Server", "Timeout", "30");
  ini.WriteInteger("Mail", "Port", 25);
  EXPECT_EQ(Get(),
            "; header comment\r\n[Server]\r\nPort = 80\r\n  Host=localhost  \r\nTimeout=30\r\njunk line without equals\r\n"
            "\r\n; about the next section\r\n[Debug]\r\nLevel=3\r\n\r\n[Mail]\r\nPort=25\r\n");
}

TEST_F(IniFileTest, FileAndSectionAreCreatedOnWrite) {
  TIniFile ini(Dir / "new.ini");
  EXPECT_EQ(ini.ReadString("A", "x", "none"), "none");
  ini.WriteBool("A", "x", true);
  EXPECT_TRUE(FileExists(Dir / "new.ini"));
  EXPECT_TRUE(ini.ReadBool("a", "X", false));
  // A missing file is created on write, but a missing folder is not, and the write throws.
  TIniFile missingFolder(Dir / "no/such.ini");
  EXPECT_THROW(missingFolder.WriteString("A", "x", "1"), EIniFileException);
}

TEST_F(IniFileTest, LookupsIgnoreCaseAndFirstMatchWins) {
  Put("[Main]\nKey=first\nkey=second\n[MAIN]\nOther=1\n[Настройки]\nПуть=C:\\Temp\n");
  TIniFile ini(Name);
  EXPECT_EQ(ini.ReadString("main", "KEY", ""), "first");
  EXPECT_EQ(ini.ReadString("Main", "Other", "missing"), "missing");  // only the first [Main] counts
  EXPECT_EQ(ini.ReadString("НАСТРОЙКИ", "путь", ""), "C:\\Temp");
  EXPECT_TRUE(ini.SectionExists("настройки"));
  EXPECT_TRUE(ini.ValueExists("MAIN", "KEY"));
  EXPECT_FALSE(ini.ValueExists("Main", "none"));
}

TEST_F(IniFileTest, BlanksAndOnePairOfQuotesAreRemovedOnRead) {
  // One pair of matching quotes is removed, so a doubled pair leaves one behind and a lone quote
  // stays. Key e is present with a blank value and reads as empty text, not as the default.
  Put("[S]\n a = \"quoted text\" \nb='single'\nc=\"\"twice\"\"\nd=\"unbalanced\ne=  \n;f=comment\n");
  TIniFile ini(Name);
  struct Case {
    const char *key, *value;
  } cases[] = {{"a", "quoted text"}, {"b", "single"}, {"c", "\"twice\""}, {"d", "\"unbalanced"}, {"e", ""}};
  for (const Case& c : cases) EXPECT_EQ(ini.ReadString("S", c.key, "def"), c.value) << c.key;
  EXPECT_EQ(ini.ReadString("S", ";f", "def"), "def");
  EXPECT_EQ(ini.ReadString("S", "f", "def"), "def");
}

TEST_F(IniFileTest, NumbersAreDecimalWithTheDefaultOnFailure) {
  // The rules are stricter than those of StrToInt, which takes $10 as 16: here hexadecimal forms
  // give the default. So do trailing letters, an empty value and a number too large for an
  // Integer.
  Put("[N]\na=12\nb= -3 \nc=$10\nd=0x10\ne=12abc\nf=99999999999\ng=\nh=+7\n");
  TIniFile ini(Name);
  struct Case {
    const char* key;
    Integer value;
  } cases[] = {{"a", 12}, {"b", -3}, {"c", -1}, {"d", -1}, {"e", -1}, {"f", -1}, {"g", -1}, {"h", 7}, {"none", -1}};
  for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("N", c.key, -1), c.value) << c.key;
  EXPECT_FALSE(ini.ReadBool("N", "g", false));
  // A boolean is read as a number, and a value other than zero, here 12, is true. Text that is not
  // a number gives the default, as key c shows.
  EXPECT_TRUE(ini.ReadBool("N", "a", false));
  EXPECT_TRUE(ini.ReadBool("N", "c", true));
}

TEST_F(IniFileTest, ListsErasingAndDeleting) {
  Put(Sample);
  TIniFile ini(Name);
  Strings list;
  ini.ReadSections(list);
  EXPECT_EQ(list, (Strings{"Server", "Debug"}));
  ini.ReadSection("SERVER", list);
  EXPECT_EQ(list, (Strings{"Port", "Host"}));
  ini.ReadSectionValues("Server", list);
  // Values are listed in a tidy form, without the blanks the file has around the equals sign.
  EXPECT_EQ(list, (Strings{"Port=80", "Host=localhost"}));
  ini.DeleteKey("server", "port");
  ini.EraseSection("DEBUG");
  // The comment above [Debug] remains, because by position it belongs to the section before it.
  EXPECT_EQ(Get(), "; header comment\r\n[Server]\r\n  Host=localhost  \r\njunk line without equals\r\n\r\n"
                   "; about the next section\r\n");
  // The list still holds the entries of the last call, so this also shows that it is emptied when
  // the section is not found.
  ini.ReadSection("Debug", list);
  EXPECT_TRUE(list.empty());

  TIniFile absent(Dir / "absent.ini");
  absent.DeleteKey("A", "b");
  absent.EraseSection("A");
  EXPECT_FALSE(FileExists(Dir / "absent.ini"));  // nothing to delete: no file made
}

TEST_F(IniFileTest, EntriesThatWouldBreakTheFileAreRefused) {
  TIniFile ini(Name);
  // The line breaks would turn one value into a new section with a key of its own. The other rows
  // would likewise read back differently: a bracket ends the section name early, an equals sign
  // ends the key, and a semicolon makes the line a comment.
  EXPECT_THROW(ini.WriteString("S", "k", "v\r\n[Evil]\r\nx=1"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S]", "k", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "a=b", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", ";k", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("", "k", "v"), EIniFileException);
  // The check comes before the file is touched, so a refused write does not leave an empty file
  // behind.
  EXPECT_FALSE(FileExists(Name));
}

TEST_F(IniFileTest, RewritingKeepsPermissionsAndTheByteOrderMark) {
  Put("\xEF\xBB\xBF[S]\r\nk=1\r\n");
  ::chmod(Name.c_str(), 0640);
  TIniFile ini(Name);
  // The three mark bytes stand right before the bracket and must be skipped, or the first section
  // would not be found.
  EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  ini.WriteString("S", "k", "2");
  EXPECT_EQ(Get(), "\xEF\xBB\xBF[S]\r\nk=2\r\n");
  struct stat st;
  ASSERT_EQ(::stat(Name.c_str(), &st), 0);
  // The mask strips the file type bits from the mode and leaves the permissions. They would be
  // lost if the file were replaced by a new one without copying them.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniFileTest, MemIniFileWritesOnlyOnUpdate) {
  Put(Sample);
  TMemIniFile mem(Name);
  mem.WriteString("Debug", "Level", "5");
  mem.WriteString("New", "a", "b");
  mem.DeleteKey("Server", "Host");
  EXPECT_EQ(mem.ReadString("debug", "level", ""), "5");
  // Reads through the object already see the changes, but the file must still be as it was, down
  // to its LF line ends.
  EXPECT_EQ(Get(), Sample);
  mem.UpdateFile();
  TIniFile ini(Name);
  EXPECT_EQ(ini.ReadString("Debug", "Level", ""), "5");
  EXPECT_EQ(ini.ReadString("New", "a", ""), "b");
  EXPECT_EQ(ini.ReadString("Server", "Host", "gone"), "gone");
  EXPECT_NE(Get().find("junk line without equals\r\n"), AnsiString::npos);
}

void WriteKeys(const AnsiString& fileName, const AnsiString& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    // Each write has to read the whole file, change it and store it again. Without a lock around
    // all three steps, two writers could start from the same content and the later one would drop
    // the other's key.
    TIniFile ini(fileName);  // a fresh object each time, as separate callers would
    ini.WriteInteger("Keys", prefix + std::to_string(i), i);
  }
}

void ExpectAllKeys(const AnsiString& fileName, std::initializer_list<const char*> prefixes, int count) {
  TIniFile ini(fileName);
  Strings keys;
  ini.ReadSection("Keys", keys);
  // The count finds lost and doubled keys; the loop below then checks each value.
  EXPECT_EQ(keys.size(), prefixes.size() * count);
  for (const char* prefix : prefixes)
    for (int i = 0; i < count; ++i) EXPECT_EQ(ini.ReadInteger("Keys", prefix + std::to_string(i), -1), i);
}

TEST_F(IniFileTest, ConcurrentThreadsWritingOtherKeysLoseNothing) {
  Put("[Keys]\n");
  std::thread a(WriteKeys, Name, "a", 100), b(WriteKeys, Name, "b", 100);
  a.join();
  b.join();
  ExpectAllKeys(Name, {"a", "b"}, 100);
}

TEST_F(IniFileTest, ConcurrentProcessesWritingOtherKeysLoseNothing) {
  // The file is not made beforehand, so the two processes also compete to create it. Locks within
  // one process would not be enough here.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit code. An exception must not leave this block, or the
    // child would go on running the test program as a second copy, and for the same reason it ends
    // without normal cleanup.
    int code = 0;
    try {
      WriteKeys(Name, "child", 100);
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  WriteKeys(Name, "parent", 100);
  int status = 0;
  // The child must have finished before the keys are counted.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ExpectAllKeys(Name, {"child", "parent"}, 100);
}

}  // namespace
