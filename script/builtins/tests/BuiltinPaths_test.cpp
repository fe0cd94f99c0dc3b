// How a server file name of a script becomes a file name here: relative
// names from the session's own folder, drives through the server's
// settings, and everything that would lead out of the roots refused
// before a file is touched.
#include "BuiltinPaths.h"
#include "uNativePrograms.h"

#include "PrintAnsi.h"
#include "ScriptFilesKit.h"
#include "SrvUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace qrv::abl::test {
namespace {

// Tests how script file names are resolved, refused, loaded and saved, against a real folder tree
// and session from the base fixture. Resolve calls ServerPath, and Refusal turns its script error
// into text, so a test can compare success and failure in one line. Expected names go through
// Canonical, which makes both sides follow links alike. Later tests call the layer of
// ScriptFilePlaces and ResolveScriptEntry directly, then LoadScriptFile and SaveScriptFile on top.
// Settings, drives and folders are put in place before the call that reads them.
class PathsTest : public ScriptFilesTest {
 protected:
  // The resolved name as the tests spell it: canonical, "/" between parts.
  std::string Canonical(const std::string& name) const {
    // weakly_canonical follows links in the part that exists and only tidies the rest, so a file
    // not yet created, such as cfg/new/deeper/x.txt, still has an expected name.
    return std::filesystem::weakly_canonical(Folder / name).string();
  }
  AnsiString Resolve(const AnsiString& name, bool allowRoot = true) {
    return ServerPath(&Session.Host.Context(), name, allowRoot);
  }
  // The script error's text, empty when the name resolves.
  AnsiString Refusal(const AnsiString& name, bool allowRoot = true) {
    try {
      // Only EWorkFlowError counts as a refusal; another exception escapes and fails the test.
      // Since empty text means success, the tests depend on a refusal carrying a message.
      Resolve(name, allowRoot);
    } catch (const EWorkFlowError& e) {
      return e.Message();
    }
    return AnsiString();
  }
};

TEST_F(PathsTest, NamesInsideTheRootsResolve) {
  // The key is "Drives/" and the letter, the value is the folder standing for the drive's root:
  // D:\x.txt becomes cfg/d/x.txt. The rows also use a small "d" and mixed separators, which must
  // reach the same folder.
  Project().SettingsValues["Drives/D"] = Folder / "cfg/d";
  const std::string tmp = Canonical("tmp/t.txt");
  struct Row {
    const char* Name;
    std::string Expected;  // under the test's folder
  } rows[] = {
      {"a.txt", "cfg/a.txt"},
      {"sub\\b.txt", "cfg/sub/b.txt"},
      {"sub/b.txt", "cfg/sub/b.txt"},
      {"sub\\..\\a.txt", "cfg/a.txt"},
      {".\\sub\\.\\c.txt", "cfg/sub/c.txt"},
      {"new\\deeper\\x.txt", "cfg/new/deeper/x.txt"},
      {"inner\\x.txt", "cfg/sub/x.txt"},  // a link that stays inside: its target
      {"D:\\x.txt", "cfg/d/x.txt"},
      {"d:/y\\x.txt", "cfg/d/y/x.txt"},
      {"D:", "cfg/d"},
      {"sub", "cfg/sub"},
  };
  // Each row is compared after links are followed, so "inner\x.txt" must come out under cfg/sub
  // and not under the link's own name.
  for (const Row& r : rows) EXPECT_EQ(Resolve(r.Name), Canonical(r.Expected)) << r.Name;
  EXPECT_EQ(Resolve(AnsiString(tmp)), tmp) << "the session's temporary folder is a root";
  EXPECT_EQ(Resolve(Folder / "cfg"), Canonical("cfg")) << "a root itself, where the caller allows it";
}

TEST_F(PathsTest, ProgramsOnADriveStartFromTheDrivesFolder) {
  Project().SettingsValues["Drives/D"] = Folder / "cfg/d";
  const std::filesystem::path program = Folder / "cfg/d/my tools/exit7.sh";
  std::filesystem::create_directories(program.parent_path());
  {
    // The inner block closes the stream before the script is started: its text must be on disk,
    // and Linux refuses to execute a file still open for writing.
    std::ofstream out(program);
    out << "#!/bin/sh\nexit 7\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const AnsiString quoted = '"' + Canonical("cfg/d/my tools/exit7.sh") + '"';
  auto mapped = [this](const AnsiString& name) { return ServerProgramPath(&Session.Host.Context(), name); };
  EXPECT_EQ(mapped("D:\\my tools\\exit7.sh"), quoted);
  EXPECT_EQ(mapped("\"d:/my tools/exit7.sh\""), quoted) << "quoted for its blank, as a command line wants it";
  // The exit code 7 is the script's own, so getting it back shows that the quoted name with a
  // blank reached the right file.
  EXPECT_EQ(ablrunner::RunNativeProgram(mapped("D:\\my tools\\exit7.sh"), "", ablrunner::npWait), 7u)
      << "the mapped name starts the program";
  EXPECT_EQ(mapped("ls"), "ls") << "a bare name is left to the search path";
  EXPECT_EQ(mapped("/bin/true"), "/bin/true");
  // No setting maps C. On D the two steps up lead from cfg/d past cfg to the test's folder, so
  // "outside" lies beyond the root.
  for (const char* refused : {"C:\\tools\\x.exe", "D:\\..\\..\\outside\\x.sh"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(mapped(refused), EWorkFlowError) << "an unmapped drive or a way out of the roots";
  }
}

TEST_F(PathsTest, ProgramArgumentsOnADriveAreMappedLikeTheProgram) {
  Project().SettingsValues["Drives/D"] = Folder / "cfg/d";
  std::filesystem::create_directories(Folder / "cfg/d/in box");
  std::ofstream(Folder / "cfg/d/in box/data.txt") << "x";
  const std::filesystem::path program = Folder / "cfg/d/has.sh";
  // The script answers 3 only if its first argument is an existing file and its second is -v,
  // otherwise 4. A name split at the blank in "in box" would therefore give 4.
  std::ofstream(program) << "#!/bin/sh\n[ -f \"$1\" ] && [ \"$2\" = \"-v\" ] && exit 3\nexit 4\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  auto params = [this](const AnsiString& text) { return ServerProgramParams(&Session.Host.Context(), text); };
  const AnsiString data = Canonical("cfg/d/in box/data.txt");
  // Only the argument with the drive is rewritten; its quotes stay, because the mapped name still
  // holds a blank.
  EXPECT_EQ(params("\"D:\\in box\\data.txt\" -v"), '"' + data + "\" -v");
  // The double blanks must survive, and "x:y" must not be taken for a drive although it starts
  // with a letter and a colon.
  EXPECT_EQ(params("-v  \"a b\"  x:y"), "-v  \"a b\"  x:y") << "no drive: the text as written";
  EXPECT_EQ(ablrunner::RunNativeProgram(ServerProgramPath(&Session.Host.Context(), "D:\\has.sh"),
                                        params("\"D:\\in box\\data.txt\" -v"), ablrunner::npWait),
            3u)
      << "the program finds the mapped file";
  // In the second text the bad name follows a harmless switch: one refused argument refuses the
  // whole text.
  for (const char* refused : {"C:\\Windows\\x.ini", "-v D:\\..\\..\\outside\\x"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(params(refused), EWorkFlowError) << "an unmapped drive or a way out of the roots";
  }
}

TEST_F(PathsTest, HostileNamesAreRefusedWithTheirName) {
  // The cfg2 row guards against comparing names as plain text: "cfg2/x.txt" begins with "cfg", yet
  // it is no part of that folder, so roots must be matched by whole parts.
  struct Row {
    AnsiString Name;
    const char* Why;
  } rows[] = {
      {"..\\..\\etc\\passwd", "up and out"},
      {"..\\outside\\secret.txt", "up into a neighbour"},
      {"sub\\..\\..\\outside\\secret.txt", "down, then up past the root"},
      {"/etc/passwd", "absolute"},
      {AnsiString(Folder / "outside/secret.txt"), "absolute beside the root"},
      {AnsiString(Folder / "cfg2/x.txt"), "a sibling whose name starts like the root's"},
      {"C:\\Windows", "a drive the server does not map"},
      {"out\\secret.txt", "a link out of the root"},
      {"out", "the link itself"},
      {"new\\..\\out\\secret.txt", "a link reached after a missing part"},
      {"dangle", "a dangling link"},
      {"loop\\x", "a link loop"},
      {"", "empty"},
      {"\\\\host\\share\\x", "a network share"},
  };
  for (const Row& r : rows) {
    const AnsiString text = Refusal(r.Name);
    EXPECT_FALSE(text.empty()) << r.Why;
    // The message quotes the name as the script wrote it, backslashes included and before any
    // mapping. For the empty name this looks for a bare pair of quotes.
    EXPECT_NE(text.find("\"" + r.Name + "\""), AnsiString::npos) << r.Why << ": " << text;
  }
  EXPECT_NE(Refusal("C:\\Windows").find("Диск"), AnsiString::npos);
  EXPECT_NE(Refusal(Folder / "cfg", false), "") << "removing a root is never allowed";
  // The separator at the end must not hide that the name is the root itself.
  EXPECT_NE(Refusal(Folder / "tmp/", false), "");
  EXPECT_EQ(Refusal(Folder / "tmp/x", false), "");
  ExpectSentinel();
}

TEST_F(PathsTest, CurrentFolderAndRootsComeFromTheSession) {
  TMemoryContext& context = Session.Host.Context();
  context.SetCurrentDir(Folder / "cfg/sub");
  EXPECT_EQ(Resolve("x.txt"), Canonical("cfg/sub/x.txt")) << "the session's folder, not the process's";
  // One step up from cfg/sub stays within the root cfg; the two steps in the next check leave it.
  EXPECT_EQ(Resolve("..\\a.txt"), Canonical("cfg/a.txt"));
  EXPECT_NE(Refusal("..\\..\\outside\\x"), "");

  // Blanks around the entries are dropped and so is the empty entry after the last semicolon.
  // Taken as a relative name, that empty entry would make cfg itself a root, which the refusal of
  // cfg/a.txt below rules out.
  Project().Settings[ScriptFileRootsSetting] = " sub ; " + (Folder / "cfg2") + " ;";
  EXPECT_EQ(Resolve(Folder / "cfg2/x.txt"), Canonical("cfg2/x.txt")) << "an absolute root";
  EXPECT_EQ(Resolve("x.txt"), Canonical("cfg/sub/x.txt")) << "a root relative to the configuration's folder";
  EXPECT_NE(Refusal(Folder / "cfg/a.txt"), "") << "the configuration's folder is a root only by default";
  EXPECT_EQ(Resolve(Folder / "tmp/a.txt"), Canonical("tmp/a.txt")) << "the temporary folder always is";

  // Without a context the list of roots is empty, and a name can then lie in none of them.
  TScriptFilePlaces none = ScriptFilePlaces(nullptr);
  EXPECT_TRUE(none.Roots.empty());
  EXPECT_THROW(ResolveScriptPath(Folder / "tmp/a.txt", none), EWorkFlowError) << "no session, no files";
}

TEST_F(PathsTest, SettingsReadTheConfigurationFirstThenTheServer) {
  TMemoryContext* context = &Session.Host.Context();
  EXPECT_EQ(ScriptFileLimitMb(context), DefaultScriptFileLimitMb);
  // Zero, a negative number and a word all fall back to the default, so a bad setting neither
  // lifts the bound nor blocks every file.
  for (const char* bad : {"0", "-5", "many"}) {
    Project().Settings[ScriptFileLimitSetting] = bad;
    EXPECT_EQ(ScriptFileLimitMb(context), DefaultScriptFileLimitMb) << bad;
  }
  Project().Settings[ScriptFileLimitSetting] = " 3 ";
  EXPECT_EQ(ScriptFileLimitMb(context), 3);
  EXPECT_EQ(ScriptFileLimitMb(nullptr), DefaultScriptFileLimitMb);
}

// Files read whole stop at the bound on both sides; the client is told
// the bound and checked all the same.
TEST_F(PathsTest, WholeFilesAreBoundedOnTheServerAndFromTheClient) {
  TMemoryContext* context = &Session.Host.Context();
  Project().Settings[ScriptFileLimitSetting] = "1";
  constexpr size_t Mb = 1024 * 1024;
  // The bound is inclusive: 1048576 bytes load, 1048577 are refused.
  Put("cfg/cap.txt", std::string(Mb, 'a'));
  Put("cfg/over.txt", std::string(Mb + 1, 'a'));
  plat::TMemoryStream stream;
  LoadScriptFile(context, "cap.txt", false, stream);
  EXPECT_EQ(stream.Size(), static_cast<Int64>(Mb));
  EXPECT_THROW(LoadScriptFile(context, "over.txt", false, stream), EWorkFlowError);
  LoadScriptFile(context, "missing.txt", false, stream);
  // The stream has been through the earlier loads, so size 0 also shows that nothing of them is
  // left in it.
  EXPECT_EQ(stream.Size(), 0) << "a missing file loads nothing";
  EXPECT_THROW(LoadScriptFile(context, "out\\secret.txt", false, stream), EWorkFlowError);

  // ClientFiles plays the client's disk: loads read from it and saves write into it.
  ClientFiles["C:\\on\\client.txt"] = "abc";
  PlayClientFiles();
  LoadScriptFile(context, "C:\\on\\client.txt", true, stream);
  EXPECT_EQ(stream.Size(), 3) << "client names are the client's: no drive mapping";
  // The request carries the bound in megabytes, as set above.
  EXPECT_NE(Requests.back().find("Size=1"), AnsiString::npos) << Requests.back();
  ClientFiles["C:\\big.txt"].assign(Mb + 1, 'b');
  EXPECT_THROW(LoadScriptFile(context, "C:\\big.txt", true, stream), EWorkFlowError);
  stream.Clear();
  stream.Write("xyz", 3);
  SaveScriptFile(context, "C:\\back.txt", true, stream);
  EXPECT_EQ(ClientFiles["C:\\back.txt"], "xyz");
  SaveScriptFile(context, "saved.txt", false, stream);
  EXPECT_EQ(Read("cfg/saved.txt"), "xyz");
  EXPECT_THROW(SaveScriptFile(context, "dangle", false, stream), EWorkFlowError);
  EXPECT_THROW(LoadScriptFile(nullptr, Folder / "cfg/cap.txt", true, stream), EWorkFlowError)
      << "without a session no client to ask, and no server file either";
  // Opening a dangling link for writing would create its target, so the refusal has to come before
  // the open.
  EXPECT_FALSE(Exists("outside/new.txt"));
  ExpectSentinel();
}

// With no configuration folder nothing stands for it: no default root,
// no relative roots taken from "/", no base for relative names. Only the
// session's own temporary folder is left.
TEST_F(PathsTest, WithoutAConfigurationFolderOnlyTheTemporaryFolderIsLeft) {
  struct Row {
    const char* What;
    bool KeepProject;
    std::string Roots;  // ScriptFileRoots
  } rows[] = {
      {"no project", false, ""},
      {"a project without a folder", true, ""},
      {"a project without a folder, relative and absolute roots", true, "sub;etc;" + (Folder / "cfg2")},
  };
  for (const Row& r : rows) {
    Project().ProjectDir = plat::UnicodeString();
    Project().Settings[ScriptFileRootsSetting] = r.Roots;
    // This local pointer holds a reference, so the project outlives the null assignment below and
    // can be put back for the next row.
    const TComPtr<IProjectManager> project = Session.Host.Session().Project;
    if (!r.KeepProject) Session.Host.Session().Project = nullptr;
    // "/etc" and "/sub/x" are what the relative roots "etc" and "sub" would let in if they were
    // taken from "/".
    for (const AnsiString& name : {AnsiString("a.txt"), AnsiString("/etc/passwd"), AnsiString("/sub/x"),
                                   AnsiString("/etc"), AnsiString(Folder / "cfg/a.txt"), AnsiString("/")})
      EXPECT_NE(Refusal(name), "") << r.What << ": " << name;
    EXPECT_EQ(Refusal(Folder / "tmp/a.txt"), "") << r.What;
    if (!r.Roots.empty()) {
      EXPECT_EQ(Refusal(Folder / "cfg2/x.txt"), "") << r.What << ": an absolute root stays";
    }
    Session.Host.Session().Project = project;
  }
}

// A root inside another is still a root: removing or moving it is refused
// whichever root is looked at first.
TEST_F(PathsTest, NestedRootsAreRootsThemselves) {
  std::filesystem::create_directories(Folder / "cfg/t");
  Session.Host.Session().TempDir = Folder / "cfg/t/";
  Project().Settings[ScriptFileRootsSetting] = (Folder / "cfg") + ";" + (Folder / "cfg/sub");
  // The places are returned as a value, so the temporary folder and the roots must be set before
  // this call.
  const TScriptFilePlaces places = ScriptFilePlaces(&Session.Host.Context());
  // The last two names are other spellings of t: the comparison with the roots has to use the
  // resolved name, not the written one.
  for (const char* name : {"sub", "t", "t\\", "sub/../t"}) {
    EXPECT_NE(Refusal(name, false), "") << name;
    EXPECT_THROW(ResolveScriptEntry(name, places), EWorkFlowError) << name;
  }
  EXPECT_EQ(Refusal("sub/x", false), "");
  EXPECT_EQ(ResolveScriptEntry("t/x", places), Canonical("cfg/t") + "/x");
}

// Removing and renaming name the entry: a link is itself, wherever it points.
TEST_F(PathsTest, EntriesKeepTheirLastPartUnresolved) {
  const TScriptFilePlaces places = ScriptFilePlaces(&Session.Host.Context());
  // The expected name joins the last part by hand, because Canonical on the whole name would
  // follow the link and give cfg/sub.
  EXPECT_EQ(ResolveScriptEntry("inner", places), Canonical("cfg") + "/inner");
  // The link leads outside, but the entry itself lies in cfg, so it may be named here although
  // Resolve refuses it.
  EXPECT_EQ(ResolveScriptEntry("out", places), Canonical("cfg") + "/out");
  EXPECT_EQ(ResolveScriptEntry("sub\\x.txt\\", places), Canonical("cfg/sub") + "/x.txt");
  EXPECT_EQ(ResolveScriptEntry("inner/x.txt", places), Canonical("cfg/sub") + "/x.txt") << "folders are resolved";
  // These names fail for two reasons: some have no last part that names an entry, such as "." or
  // "sub\..", and others have a folder that leads outside or cannot be resolved, such as "out" or
  // "loop".
  for (const char* name : {"", ".", "sub\\.", "sub\\..", "..", "out\\secret.txt", "loop\\x", "/", "..\\outside"})
    EXPECT_THROW(ResolveScriptEntry(name, places), EWorkFlowError) << name;
}

// The bound holds for what is read, not for what the name showed before:
// a pipe has no size, yet what comes through it is counted.
TEST_F(PathsTest, TheBoundCountsWhatIsRead) {
  Project().Settings[ScriptFileLimitSetting] = "1";
  const std::string pipe = Folder / "cfg/pipe";
  // This is checked before the thread starts: leaving the test with a thread not joined would end
  // the whole process.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for writing waits until a reader opens it, so writing on the test's own thread
  // would block before the load began. One byte over 1 MB is sent.
  std::thread writer([&pipe] { std::ofstream(pipe, std::ios::binary) << std::string(1024 * 1024 + 1, 'p'); });
  plat::TMemoryStream stream;
  EXPECT_THROW(LoadScriptFile(&Session.Host.Context(), "pipe", false, stream), EWorkFlowError);
  writer.join();
  // A refused load leaves no partial content behind, even though bytes were read before the bound
  // was passed.
  EXPECT_EQ(stream.Size(), 0);
}

// The client's machine needs a session to reach it: without one a load
// or a save is an error, never an empty file or a save that went nowhere.
TEST_F(PathsTest, ClientFilesWithoutASessionAreErrors) {
  // A context without a session is a different case from no context at all; the last check covers
  // the null pointer.
  TMemoryContext noSession(nullptr);
  plat::TMemoryStream stream;
  stream.Write("xyz", 3);
  EXPECT_THROW(SaveScriptFile(&noSession, "C:\\x.txt", true, stream), EWorkFlowError);
  EXPECT_THROW(LoadScriptFile(&noSession, "C:\\x.txt", true, stream), EWorkFlowError);
  EXPECT_THROW(SaveScriptFile(nullptr, "C:\\x.txt", true, stream), EWorkFlowError);
}

}  // namespace
}  // namespace qrv::abl::test
