// Files and folders from scripts: every operation on the server inside a
// folder of the test, the same names refused when they lead out of the
// roots (a sentinel outside stays), the requests a desktop client gets,
// where "КопироватьФайл" copies for each kind of session, walks over a
// folder, and the name functions.
#include "BuiltinFiles.h"

#include "BuiltinPaths.h"
#include "PrintAnsi.h"
#include "ScriptFilesKit.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace qrv::abl::test {
namespace {

namespace fs = std::filesystem;

// A test sets up its client with PlayClient before it runs a script, since the requests are
// answered while the script runs. Tests that call neither PlayClient nor Desktop work on the
// session as the base fixture leaves it.
class FilesTest : public ScriptFilesTest {
 protected:
  // Plays the client, answering other requests with the values given for
  // their token (none: no answer).
  void PlayClient(std::map<AnsiString, std::map<AnsiString, AnsiString>> replies) {
    // The table is kept in the fixture because the lambda below reads it through this while
    // scripts run, long after the parameter is gone. A second call replaces all earlier replies.
    Replies = std::move(replies);
    PlayClientFiles([this](IXMLRequest* request, TXMLNodes* node) {
      auto it = Replies.find(request->Get_Token());
      if (it == Replies.end()) return false;
      // A token listed with no values still counts as answered: the loop sets nothing and the
      // lambda returns true. Only a token missing from the table returns false.
      TXMLNodes* result = node->NodeByName("Result", true);
      for (const auto& [key, value] : it->second) result->SetValue(key, value);
      return true;
    });
  }
  // Turns the session into a desktop client's one; with Smart off the tests treat it as a browser
  // session.
  void Desktop() { Session.Host.Session().Smart = true; }

  // Request token, then the name of a result value, then the value itself.
  std::map<AnsiString, std::map<AnsiString, AnsiString>> Replies;
};

// The folder part ends at the last backslash, slash or colon, and the extension starts at the last
// dot after it. So "/srv/a.b/c" has no extension although its folder has a dot, and
// "D:name.tar.gz" splits into "D:" and "name.tar.gz" with ".gz". A name that is only a dot and
// letters is all extension.
TEST_F(FilesTest, NameFunctionsTakeEitherDelimiter) {
  struct Row {
    const char* Name;
    const char* Path;
    const char* File;
    const char* Ext;
  } rows[] = {
      {"C:\\x\\y.txt", "C:\\x\\", "y.txt", ".txt"},
      {"/srv/a.b/c", "/srv/a.b/", "c", ""},
      {"D:name.tar.gz", "D:", "name.tar.gz", ".gz"},
      {"dir\\sub/f", "dir\\sub/", "f", ""},
      {"plain", "", "plain", ""},
      {".hidden", "", ".hidden", ".hidden"},
      {"", "", "", ""},
  };
  for (const Row& r : rows) {
    EXPECT_ANSI_EQ(ScriptFilePath(r.Name), r.Path) << r.Name;
    EXPECT_ANSI_EQ(ScriptFileName(r.Name), r.File) << r.Name;
    EXPECT_ANSI_EQ(ScriptFileExt(r.Name), r.Ext) << r.Name;
  }
  // An empty new folder leaves the drive, so C:\x\y.txt becomes C:\y.txt. A missing delimiter is
  // added after D:\z but not doubled after /srv/. The dot in a.b\c belongs to the folder, so .d is
  // appended instead of replacing anything. The last three calls give "a/", "b" and ".x", joined
  // as a/b.x.
  EXPECT_ANSI_EQ(Run("Итог := ИзменитьПутьФайла('C:\\x\\y.txt', '') + ' ' + ИзменитьПутьФайла('y.txt', 'D:\\z') + ' ' +"
                     " ИзменитьПутьФайла('a/b.c', '/srv/') + ' ' + ИзменитьРасширениеФайла('a.b\\c', '.d') + ' ' +"
                     " ИзменитьРасширениеФайла('a/c.txt', '.csv') + ' ' + ИзвлечьПутьФайла('a/b') + ИзвлечьИмяФайла('a/b')"
                     " + ИзвлечьРасширениеФайла('a/b.x');"),
                 "C:\\y.txt D:\\z\\y.txt /srv/b.c a.b\\c.d a/c.csv a/b.x");
}

// One script runs the operations in sequence, each relying on the files the earlier ones left, so
// moving a statement changes the expected text.
TEST_F(FilesTest, EachOperationOnTheServer) {
  Put("cfg/a.txt", "12345");
  Put("cfg/b.txt", "old");
  // How the expected text comes about: 1000, as only a.txt is a file, not the folder sub or an
  // empty name; 5, as b.txt was overwritten; 5 for the renamed copy; 1011, as x\y is created, p\q
  // is only looked for, and removing x with its subfolder or an absent folder both give 1; 11 for
  // the read-only flag alone and in the whole value; then 128 with the flag cleared, 16 for a
  // folder and 0 for an absent name.
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(ФайлСуществует('a.txt')) + ЦелоеВСтроку(ФайлСуществует('нет.txt'))"
                     " + ЦелоеВСтроку(ФайлСуществует('sub')) + ЦелоеВСтроку(ФайлСуществует('')) + ' ';"
                     "КопироватьФайл('a.txt', 'b.txt'); КопироватьФайл('a.txt', 'sub\\c.txt', 0); КопироватьФайл('', 'x');"
                     "Итог := Итог + ЦелоеВСтроку(РазмерФайла('b.txt')) + ' ';"
                     "ПереименоватьФайл('sub\\c.txt', 'sub\\d.txt', 1); ПереименоватьФайл('a.txt', '');"
                     "УдалитьФайл('b.txt'); УдалитьФайл();"
                     "Итог := Итог + ЦелоеВСтроку(РазмерФайла('sub/d.txt')) + ' ';"
                     "Итог := Итог + ЦелоеВСтроку(ПроверитьКаталог('x\\y')) + ЦелоеВСтроку(ПроверитьКаталог('p\\q', 0))"
                     " + ЦелоеВСтроку(УдалитьКаталог('x')) + ЦелоеВСтроку(УдалитьКаталог('нет')) + ' ';"
                     "АтрибутыФайла('a.txt', АтрибутФайла_ТолькоЧтение) := 1;"
                     "Итог := Итог + ЦелоеВСтроку(АтрибутыФайла('a.txt', АтрибутФайла_ТолькоЧтение)) + ЦелоеВСтроку(АтрибутыФайла('a.txt'));"
                     "АтрибутыФайла('a.txt', АтрибутФайла_ТолькоЧтение) := 0;"
                     "Итог := Итог + ' ' + ЦелоеВСтроку(АтрибутыФайла('a.txt')) + ' ' + ЦелоеВСтроку(АтрибутыФайла('sub'))"
                     " + ЦелоеВСтроку(АтрибутыФайла('нет'));"
                     "если ВремяРаботыСФайлом('a.txt', ВремяФайла_Изменение) > 40000 тогда Итог := Итог + ' время';"),
                 "1000 5 5 1011 11 128 160 время");
  EXPECT_FALSE(Exists("cfg/b.txt"));
  EXPECT_EQ(Read("cfg/sub/d.txt"), "12345");
  EXPECT_FALSE(Exists("cfg/x"));
  // The second argument 0 asks whether the folder exists without creating it, so not even the
  // parent p may appear.
  EXPECT_FALSE(Exists("cfg/p"));
  EXPECT_TRUE(Exists("cfg/a.txt")) << "a rename to an empty name does nothing";
}

TEST_F(FilesTest, FoldersOfTheSession) {
  Put("cfg/sub/f.txt", "f");
  // Taken before the script runs, to show later that the script's current folder belongs to the
  // session and not to the process.
  const AnsiString processDir = plat::GetCurrentDir();
  qrvtest::TScopedEnv sysDir("QRV_SYSDIR", Folder / "outside");
  // After 'sub' becomes current, f.txt is found by its bare name, which gives 1. Setting the
  // absent folder 'нет' raises no error and leaves sub current, so the next part reads "sub".
  EXPECT_ANSI_EQ(Run("Итог := TmpDir + '|' + ТекущийКаталог + '|';"
                     "ТекущийКаталог := 'sub'; Итог := Итог + ЦелоеВСтроку(ФайлСуществует('f.txt')) + '|';"
                     "ТекущийКаталог := 'нет'; Итог := Итог + ИзвлечьИмяФайла(ТекущийКаталог) + '|' + SysDir;"),
                 AnsiString(Folder / "tmp/") + "|" + fs::weakly_canonical(Folder / "cfg").string() + "|1|sub|" +
                     (Folder / "outside/"));
  EXPECT_ANSI_EQ(plat::GetCurrentDir(), processDir) << "the process keeps its folder";
  // Unlike an absent folder, one outside the roots is an error; otherwise later relative names
  // would start from there.
  EXPECT_NE(ErrorOf("ТекущийКаталог := '..\\..\\outside';"), "");
}

TEST_F(FilesTest, HostileNamesAreRefusedByEveryOperation) {
  // The file has to exist so that copying or renaming a.txt can fail only because of the other
  // name.
  Put("cfg/a.txt", "a");
  // The % marks where a hostile name goes, once in each statement. Operations with two names
  // appear twice, so that source and destination are both tried.
  const char* operations[] = {
      "и := ФайлСуществует('%')",     "КопироватьФайл('a.txt', '%')",   "КопироватьФайл('%', 'copy.txt')",
      "УдалитьФайл('%')",             "ПереименоватьФайл('a.txt', '%')", "ПереименоватьФайл('%', 'r.txt')",
      "и := РазмерФайла('%')",        "и := ПроверитьКаталог('%\\new')", "и := УдалитьКаталог('%')",
      "АтрибутыФайла('%', 1) := 1",   "и := АтрибутыФайла('%')",        "ОбработатьФайлы('%', '', 100, 0)",
      "если ВремяРаботыСФайлом('%', 0) > 0 тогда и := 1",
  };
  // The names leave the roots in different ways: by climbing up, by a full path, by a drive
  // letter, and through entries inside the folder.
  const AnsiString hostile[] = {"..\\..\\outside\\secret.txt", AnsiString(Folder / "outside/secret.txt"),
                                "C:\\Windows\\secret.txt", "out\\secret.txt", "loop\\secret.txt"};
  for (const char* operation : operations)
    for (const AnsiString& name : hostile) {
      AnsiString statement = operation;
      // Only the first % is replaced, so an operation with two of them would keep one as plain
      // text.
      statement.replace(statement.find('%'), 1, name);
      // ErrorOf returns an empty text when the script ends without an error, so any text at all
      // counts as a refusal.
      EXPECT_NE(ErrorOf(statement + ";"), "") << statement;
    }
  // An empty name is an error here, whereas copying, renaming and deleting files with an empty
  // name do nothing.
  EXPECT_NE(ErrorOf("и := УдалитьКаталог('');"), "") << "empty";
  EXPECT_NE(ErrorOf("и := УдалитьКаталог('" + (Folder / "cfg") + "');"), "") << "a root itself";
  EXPECT_NE(ErrorOf("и := УдалитьКаталог('" + (Folder / "tmp") + "');"), "") << "the temporary root itself";
  ExpectSentinel();
  EXPECT_TRUE(Exists("outside"));
  EXPECT_TRUE(Exists("cfg/a.txt"));
  // A copy.txt here would mean that a hostile source had been read into the roots.
  EXPECT_FALSE(Exists("cfg/copy.txt"));
}

// Roots are never removed or moved, a root inside another included (here
// the temporary folder inside the configuration's, and a second root
// inside the first).
TEST_F(FilesTest, RootsThemselvesAreNeverRemovedOrMoved) {
  fs::create_directories(Folder / "cfg/t");
  Put("cfg/a.txt", "a");
  // This makes cfg/t a root by itself while it still lies inside cfg, so a check that a name is
  // within some root would let it through.
  Session.Host.Session().TempDir = Folder / "cfg/t/";
  // The setting takes several roots separated by a semicolon; the second one lies within the
  // first.
  Project().Settings[ScriptFileRootsSetting] = (Folder / "cfg") + ";" + (Folder / "cfg/sub");
  const AnsiString cfg = Folder / "cfg";
  // Each root is tried by relative name or by full path, as a folder, as a file, and as source of
  // a rename. Renaming a.txt to 't' tries a root as the destination.
  const AnsiString statements[] = {
      "и := УдалитьКаталог('sub')",           "и := УдалитьКаталог('t')",
      "и := УдалитьКаталог('" + cfg + "')",   "ПереименоватьФайл('" + cfg + "', 'x')",
      "ПереименоватьФайл('t', 'x')",          "ПереименоватьФайл('sub', 'x')",
      "ПереименоватьФайл('a.txt', 't')",      "УдалитьФайл('t')",
      "ПереименоватьФайл('" + cfg + "\\t', 'x')",
  };
  for (const AnsiString& statement : statements) EXPECT_NE(ErrorOf(statement + ";"), "") << statement;
  for (const char* kept : {"cfg/t", "cfg/sub", "cfg/a.txt"}) EXPECT_TRUE(Exists(kept)) << kept;
  EXPECT_FALSE(Exists("cfg/x"));
}

// Removing or renaming a link acts on the link; what it points to stays,
// inside the roots or out of them.
TEST_F(FilesTest, RemovingOrRenamingALinkLeavesItsTarget) {
  Put("cfg/sub/f.txt", "f");
  fs::create_symlink(Folder / "cfg/sub/f.txt", Folder / "cfg/fl");
  // This link is for renaming, and inner, which the script removes, is for deleting.
  fs::create_directory_symlink(Folder / "cfg/sub", Folder / "cfg/inner2");
  // Removing a folder through a link returns 1 like a real removal, and deleting as a file also
  // works on 'out'. Following the links instead would empty cfg/sub or reach the folder outside.
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(УдалитьКаталог('inner')); УдалитьФайл('fl'); УдалитьФайл('out');"
                     "ПереименоватьФайл('inner2', 'moved');"),
                 "1");
  EXPECT_FALSE(IsLink("cfg/inner"));
  EXPECT_FALSE(IsLink("cfg/fl"));
  EXPECT_FALSE(IsLink("cfg/out"));
  EXPECT_FALSE(IsLink("cfg/inner2"));
  // The moved entry has to be a link still; a plain folder here would mean that the contents had
  // been copied or moved.
  EXPECT_TRUE(IsLink("cfg/moved"));
  EXPECT_EQ(Read("cfg/sub/f.txt"), "f");
  EXPECT_TRUE(Exists("outside"));
  ExpectSentinel();
  // Names ending in a dot part are refused for both operations: "sub\.." and "." mean the current
  // folder, a root, and "sub\." means sub under another spelling.
  for (const char* name : {"sub\\..", "sub\\.", "."}) {
    EXPECT_NE(ErrorOf(AnsiString("и := УдалитьКаталог('") + name + "');"), "") << name;
    EXPECT_NE(ErrorOf(AnsiString("ПереименоватьФайл('") + name + "', 'x');"), "") << name;
  }
  EXPECT_TRUE(Exists("cfg/sub/f.txt"));
}

TEST_F(FilesTest, MappedDriveWorks) {
  Put("tmp/t.txt", "t");
  // Drive M stands for cfg/d, so M:\dir\t.txt is cfg/d/dir/t.txt. The script also writes it as
  // m:/dir/t.txt, so neither the letter's case nor the delimiter may matter.
  Project().SettingsValues["Drives/M"] = Folder / "cfg/d";
  EXPECT_ANSI_EQ(Run("КопироватьФайл('" + (Folder / "tmp/t.txt") + "', 'M:\\dir\\t.txt'); ПроверитьКаталог('m:\\dir');"
                     "КопироватьФайл('" + (Folder / "tmp/t.txt") + "', 'm:/dir/t.txt');"
                     "Итог := ЦелоеВСтроку(ФайлСуществует('M:\\dir\\t.txt'));"),
                 "1");
  // A file here would mean that the folder dir had been lost from the mapped path.
  EXPECT_FALSE(Exists("cfg/d/t.txt"));
  EXPECT_EQ(Read("cfg/d/dir/t.txt"), "t");
}

// Routines see each path once: files in name order, a subfolder walked
// before its parent's files, folders only when asked, links never entered.
TEST_F(FilesTest, WalksCallTheRoutineForEachMatch) {
  fs::create_directories(Folder / "cfg/w/s");
  // The files are created out of name order, so the sorted results below cannot come from the
  // order of creation.
  for (const char* name : {"w/b.txt", "w/a.txt", "w/c.log", "w/s/z.txt", "w/s/y.txt"}) Put(std::string("cfg/") + name, "");
  // This link leads back to its own parent; a recursive walk that entered it would meet the same
  // files again and again.
  fs::create_directory_symlink(Folder / "cfg/w", Folder / "cfg/w/s/back");
  // A link out of the roots. It must not show up in the folders-only row either, which expects
  // just "s".
  fs::create_directory_symlink(Folder / "outside", Folder / "cfg/w/out");
  // The routine receives a path and adds its last part to the list с, so the list records the
  // order of the calls.
  const AnsiString routine = "функция Отметить(п: строка); начало с.Добавить(ИзвлечьИмяФайла(п), 0); конец;";
  // In the recursive row y.txt and z.txt of the subfolder come before a.txt and b.txt. An empty
  // mask matches every file. A number in place of the routine, or no routine, calls nothing and
  // raises no error.
  struct Row {
    const char* Call;
    const char* Expected;
  } rows[] = {
      {"ОбработатьФайлы('w', '*.txt', @Отметить, 0)", "a.txt,b.txt"},
      {"ОбработатьФайлы('w', '', @Отметить, 0)", "a.txt,b.txt,c.log"},
      {"ОбработатьФайлы('w', '*.txt', @Отметить, ОбработатьФайл_Рекурсивно)", "y.txt,z.txt,a.txt,b.txt"},
      {"ОбработатьФайлы('w', '*', @Отметить, ОбработатьФайл_ТолькоПапки)", "s"},
      {"ОбработатьФайлы('w', '*.txt', 20, 0)", ""},
      {"ОбработатьФайлы('w', '*.txt')", ""},
  };
  for (const Row& r : rows)
    EXPECT_ANSI_EQ(Run(AnsiString("с := СоздатьСписок(); ") + r.Call + "; Итог := с.ТекстЧерезЗапятую;", routine), r.Expected)
        << r.Call;
  // An error in the routine ends the walk with that error.
  const AnsiString failing = "функция Сбой(п: строка); начало н := 0; н := 5 ЦЕЛ н; конец;";
  // The routine divides 5 by zero at its first call.
  EXPECT_NE(ErrorOf("ОбработатьФайлы('w', '*.txt', @Сбой, 0);", failing), "");
}

TEST_F(FilesTest, DesktopClientRequests) {
  Desktop();
  // The attribute value 33 is 32 + 1, so both reading one flag and clearing it can be checked
  // below.
  PlayClient({{"FileExists", {{"Result", "1"}}},
              {"GetDirectory", {{"Result", "C:\\Work"}}},
              {"CheckPath", {{"Result", "1"}}},
              {"RemoveDir", {{"Result", "0"}}},
              {"GetFileSize", {{"Result", "77"}}},
              {"GetFileTime", {{"Result", "02.01.2024 10:30:00"}}},
              {"GetFileAttributes", {{"Result", "33"}}}});
  // The last argument sends each call to the client. After the existence and the two folders come
  // 1 for the check, 0 for the removal, 77 for the size and 1 for flag 1 of 33, which makes 10771.
  // Clearing that flag first reads the attributes again and then sends 33 - 1 = 32, hence two
  // equal attribute requests in the list.
  const AnsiString result =
      Run("Итог := ЦелоеВСтроку(ФайлСуществует('C:\\a b.txt', 1)) + ТекущийКаталог(1) + TmpDir(1);"
          "ТекущийКаталог(1) := 'C:\\\"q\", r';"
          "Итог := Итог + ЦелоеВСтроку(ПроверитьКаталог('C:\\d', 0, 2)) + ЦелоеВСтроку(УдалитьКаталог('C:\\d', 1))"
          " + ЦелоеВСтроку(РазмерФайла('f', 1)) + ЦелоеВСтроку(АтрибутыФайла('f', 1, 2));"
          "АтрибутыФайла('f', 1, 2) := 0;"
          "если ВремяРаботыСФайлом('f', 1, 2) > 45000 тогда Итог := Итог + ' время';"
          "УдалитьФайл('C:\\x', 1); ПереименоватьФайл('C:\\x', 'C:\\y', 2); КопироватьФайл('C:\\x', 'C:\\y', 1);");
  EXPECT_ANSI_EQ(result, "1C:\\WorkC:\\Work10771 время");
  // Parameters as the client reads them back: a quoted value stays one.
  const std::vector<AnsiString> expected = {
      "programs/FileExists \"FileName=C:\\a b.txt\"",
      "programs/GetDirectory type=Cur",
      "programs/GetDirectory type=Tmp",
      "programs/SetDirectory type=Cur,\"Path=C:\\\"\"q\"\", r\"",
      "programs/CheckPath Path=C:\\d,Create=0",
      "programs/RemoveDir Path=C:\\d",
      "programs/GetFileSize FileName=f",
      "programs/GetFileAttributes FileName=f",
      "programs/GetFileAttributes FileName=f",
      "programs/SetFileAttributes FileName=f,Value=32",
      "programs/GetFileTime FileName=f,Type=1",
      "programs/DeleteFile FileName=C:\\x",
      "programs/RenameFile OldFileName=C:\\x,NewFileName=C:\\y",
      "programs/CopyFile SourFileName=C:\\x,DestFileName=C:\\y",
  };
  // The whole list is compared, so an extra, missing or reordered request fails too.
  EXPECT_EQ(Requests, expected);
}

TEST_F(FilesTest, UnansweredClientGivesNeutralResults) {
  Desktop();
  // With an empty table the lambda returns false for every request it is given.
  PlayClient({});
  EXPECT_ANSI_EQ(Run("Итог := ЦелоеВСтроку(ФайлСуществует('a', 1)) + '[' + ТекущийКаталог(1) + ']'"
                     " + ЦелоеВСтроку(ПроверитьКаталог('d', 1, 2)) + ЦелоеВСтроку(РазмерФайла('f', 1))"
                     " + ЦелоеВСтроку(АтрибутыФайла('f', 0, 2));"
                     "если ВремяРаботыСФайлом('f', 1, 2) = 0 тогда Итог := Итог + ' 0';"),
                 "0[]000 0");
  // One request for each of the six calls: a missing answer is not asked for again.
  EXPECT_EQ(Requests.size(), 6u);
}

// Where "КопироватьФайл" copies, by session kind, the transfer setting and
// the place argument.
TEST_F(FilesTest, CopyPlaceMatrix) {
  struct Row {
    // False stands for a browser session.
    bool Desktop;
    const char* WebFileHandle;  // "" not set
    // In these rows 1 copies on the client, 2 from the server to the client and 3 from the client
    // to the server. A browser session with the setting "0" stays on the server whatever the
    // place, while a desktop one ignores that "0".
    Integer Place;
    const char* Request;        // the client's token, "" none
    bool ServerTarget;          // the copy was made on the server
  } rows[] = {
      {false, "0", 2, "", true},
      {false, "", 2, "PutFileStream", false},
      {false, "1", 3, "GetFileStream", true},
      {false, "1", 1, "CopyFile", false},
      {false, "0", 1, "", true},
      {true, "0", 1, "CopyFile", false},
      {true, "0", 2, "PutFileStream", false},
      {true, "0", 3, "GetFileStream", true},
      {true, "1", 0, "", true},
      {true, "1", 7, "", true},
  };
  // The same name holds "server" here and "client" on the client, so the copy's content tells
  // which side it came from.
  Put("cfg/src.txt", "server");
  for (const Row& r : rows) {
    const std::string what = std::string(r.Desktop ? "desktop" : "browser") + " WebFileHandle=" + r.WebFileHandle +
                             " place " + std::to_string(r.Place);
    Session.Host.Session().Smart = r.Desktop;
    Project().Settings["WebFileHandle"] = r.WebFileHandle;
    // Tokens of the previous row have to go, because the check below looks at the first one.
    Session.Host.Session().ClientTokens.clear();
    ClientFiles.clear();
    ClientFiles["src.txt"] = "client";
    PlayClient({{"CopyFile", {}}});
    // A copy left by an earlier row would pass for one made by this row. Removing an absent file
    // is no error.
    fs::remove(Folder / "cfg/dst.txt");
    Run("КопироватьФайл('src.txt', 'dst.txt', " + std::to_string(r.Place) + ");");
    const std::vector<AnsiString>& tokens = Session.Host.Session().ClientTokens;
    // Only the first request is compared; a transfer may send more.
    EXPECT_EQ(tokens.empty() ? AnsiString() : tokens[0], r.Request) << what;
    EXPECT_EQ(Exists("cfg/dst.txt"), r.ServerTarget) << what;
    if (r.Place == 3 && r.ServerTarget) {
      EXPECT_EQ(Read("cfg/dst.txt"), "client") << what;
    }
    // Place 2 in a browser session with the setting "0" copies on the server, so that row is left
    // out here.
    if (r.Place == 2 && !r.ServerTarget) {
      EXPECT_EQ(ClientFiles["dst.txt"], "server") << what;
    }
  }
}

}  // namespace
}  // namespace qrv::abl::test
