// How a server file name of a script becomes a file name here: relative
// names from the session's own folder, drives through the server's
// settings, and everything that would lead out of the roots refused
// before a file is touched.
#include "BuiltinPaths.h"

#include "PrintAnsi.h"
#include "ScriptFilesKit.h"
#include "SrvUtils.h"

#include <gtest/gtest.h>

namespace qrv::abl::test {
namespace {

class PathsTest : public ScriptFilesTest {
 protected:
  // The resolved name as the tests spell it: canonical, "/" between parts.
  std::string Canonical(const std::string& name) const {
    return std::filesystem::weakly_canonical(Folder / name).string();
  }
  AnsiString Resolve(const AnsiString& name, bool allowRoot = true) {
    return ServerPath(&Session.Host.Context(), name, allowRoot);
  }
  // The script error's text, empty when the name resolves.
  AnsiString Refusal(const AnsiString& name, bool allowRoot = true) {
    try {
      Resolve(name, allowRoot);
    } catch (const EWorkFlowError& e) {
      return e.Message();
    }
    return AnsiString();
  }
};

TEST_F(PathsTest, NamesInsideTheRootsResolve) {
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
  for (const Row& r : rows) EXPECT_EQ(Resolve(r.Name), Canonical(r.Expected)) << r.Name;
  EXPECT_EQ(Resolve(AnsiString(tmp)), tmp) << "the session's temporary folder is a root";
  EXPECT_EQ(Resolve(Folder / "cfg"), Canonical("cfg")) << "a root itself, where the caller allows it";
}

TEST_F(PathsTest, HostileNamesAreRefusedWithTheirName) {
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
    EXPECT_NE(text.find("\"" + r.Name + "\""), AnsiString::npos) << r.Why << ": " << text;
  }
  EXPECT_NE(Refusal("C:\\Windows").find("Диск"), AnsiString::npos);
  EXPECT_NE(Refusal(Folder / "cfg", false), "") << "removing a root is never allowed";
  EXPECT_NE(Refusal(Folder / "tmp/", false), "");
  EXPECT_EQ(Refusal(Folder / "tmp/x", false), "");
  ExpectSentinel();
}

TEST_F(PathsTest, CurrentFolderAndRootsComeFromTheSession) {
  TMemoryContext& context = Session.Host.Context();
  context.SetCurrentDir(Folder / "cfg/sub");
  EXPECT_EQ(Resolve("x.txt"), Canonical("cfg/sub/x.txt")) << "the session's folder, not the process's";
  EXPECT_EQ(Resolve("..\\a.txt"), Canonical("cfg/a.txt"));
  EXPECT_NE(Refusal("..\\..\\outside\\x"), "");

  Project().Settings[ScriptFileRootsSetting] = " sub ; " + (Folder / "cfg2") + " ;";
  EXPECT_EQ(Resolve(Folder / "cfg2/x.txt"), Canonical("cfg2/x.txt")) << "an absolute root";
  EXPECT_EQ(Resolve("x.txt"), Canonical("cfg/sub/x.txt")) << "a root relative to the configuration's folder";
  EXPECT_NE(Refusal(Folder / "cfg/a.txt"), "") << "the configuration's folder is a root only by default";
  EXPECT_EQ(Resolve(Folder / "tmp/a.txt"), Canonical("tmp/a.txt")) << "the temporary folder always is";

  TScriptFilePlaces none = ScriptFilePlaces(nullptr);
  EXPECT_TRUE(none.Roots.empty());
  EXPECT_THROW(ResolveScriptPath(Folder / "tmp/a.txt", none), EWorkFlowError) << "no session, no files";
}

TEST_F(PathsTest, SettingsReadTheConfigurationFirstThenTheServer) {
  TMemoryContext* context = &Session.Host.Context();
  EXPECT_EQ(ScriptFileLimitMb(context), DefaultScriptFileLimitMb);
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
  Put("cfg/cap.txt", std::string(Mb, 'a'));
  Put("cfg/over.txt", std::string(Mb + 1, 'a'));
  plat::TMemoryStream stream;
  LoadScriptFile(context, "cap.txt", false, stream);
  EXPECT_EQ(stream.Size(), static_cast<Int64>(Mb));
  EXPECT_THROW(LoadScriptFile(context, "over.txt", false, stream), EWorkFlowError);
  LoadScriptFile(context, "missing.txt", false, stream);
  EXPECT_EQ(stream.Size(), 0) << "a missing file loads nothing";
  EXPECT_THROW(LoadScriptFile(context, "out\\secret.txt", false, stream), EWorkFlowError);

  std::string clientFile = "abc";
  std::vector<AnsiString> sizes;
  Session.Host.Session().OnClientRequest = [&](IXMLRequest* request) {
    TXMLNodes* node = request->Get_Handle();
    sizes.push_back(request->Get_Param("Size"));
    if (request->Get_Token() == "PutFileStream") {
      plat::TMemoryStream* data = node->Data();
      clientFile.assign(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
    } else {
      node->NodeByName("Result", true)->Data()->Write(clientFile.data(), static_cast<Integer>(clientFile.size()));
    }
    return true;
  };
  LoadScriptFile(context, "C:\\on\\client.txt", true, stream);
  EXPECT_EQ(stream.Size(), 3) << "client names are the client's: no drive mapping";
  EXPECT_EQ(sizes.back(), "1");
  clientFile.assign(Mb + 1, 'b');
  EXPECT_THROW(LoadScriptFile(context, "C:\\big.txt", true, stream), EWorkFlowError);
  stream.Clear();
  stream.Write("xyz", 3);
  SaveScriptFile(context, "C:\\back.txt", true, stream);
  EXPECT_EQ(clientFile, "xyz");
  SaveScriptFile(context, "saved.txt", false, stream);
  EXPECT_EQ(Read("cfg/saved.txt"), "xyz");
  EXPECT_THROW(SaveScriptFile(context, "dangle", false, stream), EWorkFlowError);
  EXPECT_THROW(LoadScriptFile(nullptr, Folder / "cfg/cap.txt", true, stream), EWorkFlowError)
      << "without a session no client to ask, and no server file either";
  EXPECT_FALSE(Exists("outside/new.txt"));
  ExpectSentinel();
}

}  // namespace
}  // namespace qrv::abl::test
