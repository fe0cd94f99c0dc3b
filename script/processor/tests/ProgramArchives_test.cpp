// The version archive client against a loopback stand-in: the request line
// of every operation, how server texts split, the identity the archive
// sees, and the neutral results of an archive that fails.
#include "ArchiveStub.h"
#include "AnsiStrings.h"
#include "Files.h"
#include "TempFolder.h"
#include "WinUtils.h"
#include "PrjObjects.h"
#include "TCPTools.h"
#include "uProgramArchives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>
#include <memory>

namespace archivetest {
namespace {

using ablrunner::TProgramArchives;
using plat::AnsiString;

// Pairs plat::Construct with plat::Free; held in a unique_ptr, a client is also freed when a
// failed ASSERT leaves the test early.
struct TFree {
  void operator()(TProgramArchives* archives) const { plat::Free(archives); }
};
using TArchivesPtr = std::unique_ptr<TProgramArchives, TFree>;

// Only the server and the session key vary between tests. The configuration path, user and version
// given here reappear in the request line the first test expects, so change them together.
TArchivesPtr Client(const AnsiString& server, const AnsiString& session = "ключ сеанса") {
  return TArchivesPtr(plat::Construct<TProgramArchives>(session, server, "srv/config.db", "Иванов И.", 1234));
}

// A port nothing listens on.
int ClosedPort() {
  int port = 0;
  // The listener serves only to obtain a port number, which is returned after the close.
  const int listener = testnet::OpenLoopbackListener(1, port);
  ::close(listener);
  return port;
}

// The test framework builds a new fixture for each test, so every test starts with its own stub,
// with no answers set and no requests counted.
class ProgramArchivesTest : public testing::Test {
 protected:
  AnsiString Address() const { return "127.0.0.1:" + std::to_string(Stub.Port()); }
  testnet::TArchiveStub Stub;
};

TEST_F(ProgramArchivesTest, EveryOperationSendsItsRequestLine) {
  // Set before the client is made, because the client asks Primary once, at creation, and keeps
  // the result.
  Stub.Answer("Primary", "1");
  TArchivesPtr archives = Client(Address() + "#Отдел 1");
  EXPECT_TRUE(archives->Primary());
  EXPECT_EQ(Address() + "#Отдел 1", archives->Server());
  // The part every operation shares, between the command and its own parameters. The values are
  // encoded one by one, so the slash in the configuration path becomes %2F.
  const std::string head = "?LicGUID=" + archives->LicGUID() + "&folder=" + qrv::EncodeURLValue("Отдел 1") +
                           "&config=srv%2Fconfig.db&user=" + qrv::EncodeURLValue("Иванов И.") +
                           "&version=1234";
  // Holds the characters that would break a request line if sent raw: & and = separate parameters,
  // # starts a fragment and CR LF ends the line. The space must become %20, not a plus, and Ж is
  // the single Windows-1251 byte C6.
  const AnsiString name = "A&B =#\r\nЖ";
  const std::string encoded = "A%26B%20%3D%23%0D%0A%C6";
  qrv::TAnsiStrings users;
  // Call is stored and run later, so the loop can count the stub's requests around it; Own is what
  // follows the shared head.
  struct TCase {
    const char* Command;
    std::function<void()> Call;
    std::string Own;
  };
  const TCase cases[] = {
      {"CanLoadProgram", [&] { archives->CanLoadProgram(name); }, "&ProgName=" + encoded},
      {"CanModifyProgram", [&] { archives->CanModifyProgram(name); }, "&ProgName=" + encoded},
      {"CanSaveProgram", [&] { archives->CanSaveProgram(name); }, "&ProgName=" + encoded},
      {"HasVersions", [&] { archives->HasVersions(name); }, "&ProgName=" + encoded},
      {"CurrentLocking", [&] { archives->CurrentLocking(name, true); }, "&ProgName=" + encoded + "&OfCurrentUser=1"},
      {"CurrentLocking", [&] { archives->CurrentLocking("п", false); }, "&ProgName=%EF&OfCurrentUser=0"},
      {"GetLockInfo", [&] { ablrunner::TVersionLockInfo info; archives->GetLockInfo(name, info); },
       "&ProgName=" + encoded},
      {"GetLockUsers", [&] { archives->GetLockUsers(&users); }, ""},
      {"GetProgUsers", [&] { archives->GetProgUsers(&users); }, ""},
      {"GetVersions", [&] { plat::Free(archives->GetVersions(name)); }, "&ProgName=" + encoded},
      {"LoadProgram", [&] { archives->LoadProgram(name, 3); }, "&ProgName=" + encoded + "&Item=3"},
      {"LockProgram", [&] { archives->LockProgram(name, true); }, "&ProgName=" + encoded + "&Lock=1"},
      {"LockProgram", [&] { archives->LockProgram(name, false); }, "&ProgName=" + encoded + "&Lock=0"},
      {"RenameProgram", [&] { archives->RenameProgram("a&b", "c d"); }, "&OldName=a%26b&NewName=c%20d"},
      {"SaveProgram", [&] { archives->SaveProgram(name, "текст", "Правка #2", true); },
       "&ProgName=" + encoded + "&Info=" + qrv::EncodeURLValue("Правка #2") + "&DoCheck=1"},
  };
  for (const TCase& c : cases) {
    // Counted afresh for each case, since the log already holds the Primary request from creation
    // and those of earlier cases.
    const size_t before = Stub.Requests().size();
    c.Call();
    const auto requests = Stub.Requests();
    // Stops here on a wrong count: without a new request, back() would be an earlier call's line.
    ASSERT_EQ(before + 1, requests.size()) << c.Command;
    EXPECT_EQ(std::string("archives~") + c.Command + head + c.Own, requests.back().Line);
  }
  // Relies on SaveProgram being the last case; a case added after it would make back() a different
  // request.
  EXPECT_EQ("текст", Stub.Requests().back().Body) << "the text travels as the body";
  EXPECT_EQ(1u, Stub.Lines("Primary").size()) << "asked once, at creation";
}

TEST_F(ProgramArchivesTest, RepliesBecomeResults) {
  Stub.Answer("CanLoadProgram", "1");
  Stub.Answer("CanModifyProgram", "0");
  Stub.Answer("HasVersions", "1 ");
  Stub.Answer("GetLockInfo", "User=Петров,Primary=1");
  Stub.Answer("GetLockUsers", "Петров\r\nСидоров");
  Stub.Answer("LoadProgram", "начало\r\nконец");
  TArchivesPtr archives = Client(Address());
  EXPECT_FALSE(archives->Primary()) << "an empty answer";
  EXPECT_TRUE(archives->CanLoadProgram("п"));
  EXPECT_FALSE(archives->CanModifyProgram("п"));
  EXPECT_FALSE(archives->HasVersions("п")) << "only exactly 1";
  ablrunner::TVersionLockInfo info;
  // The fields below mean something only if the reply was read, so a failure ends the test.
  ASSERT_TRUE(archives->GetLockInfo("п", info));
  EXPECT_EQ("Петров", info.User);
  EXPECT_TRUE(info.Primary);
  qrv::TAnsiStrings users;
  archives->GetLockUsers(&users);
  ASSERT_EQ(2, users.Count());
  EXPECT_EQ("Сидоров", users.Get(1));
  // The line break stays inside a program text, while the same CR LF separates the names in the
  // user list above.
  EXPECT_EQ("начало\r\nконец", archives->LoadProgram("п", 1));
}

TEST_F(ProgramArchivesTest, ServerTextsSplitIntoHostPortAndFolder) {
  const int closed = ClosedPort();
  struct TCase {
    std::string Text;
    std::string Host;
    const char* Folder;
  };
  // The first # ends the host part, so "a#b" stays whole as the folder. A port that is missing,
  // not a number or above 65535, such as 99999, gives 80.
  const TCase cases[] = {
      {"127.0.0.1:" + std::to_string(closed) + "#Склад", "127.0.0.1:" + std::to_string(closed), "Склад"},
      {"127.0.0.1:" + std::to_string(closed) + "#a#b", "127.0.0.1:" + std::to_string(closed), "a#b"},
      {"127.0.0.1", "127.0.0.1:80", ""},
      {"127.0.0.1:порт#x", "127.0.0.1:80", "x"},
      {"127.0.0.1:99999", "127.0.0.1:80", ""},
  };
  for (const TCase& c : cases) {
    TArchivesPtr archives = Client(c.Text);
    EXPECT_EQ(c.Host + "#" + c.Folder, archives->Server()) << c.Text;
    EXPECT_EQ(c.Folder, archives->Folder()) << c.Text;
  }
}

TEST_F(ProgramArchivesTest, TheArchiveSeesAStableDigestNotTheSessionKey) {
  TArchivesPtr first = Client(Address(), "секрет-1");
  TArchivesPtr again = Client(Address(), "секрет-1");
  TArchivesPtr other = Client(Address(), "секрет-2");
  EXPECT_EQ(first->LicGUID(), again->LicGUID());
  EXPECT_NE(first->LicGUID(), other->LicGUID());
  EXPECT_EQ(64u, first->LicGUID().size());
  // No operation is called here, so these are the requests the three clients sent while being
  // created.
  for (const auto& request : Stub.Requests()) {
    // Looks for the part both keys share, in its encoded form and then raw, since an encoded key
    // would escape a raw search.
    EXPECT_EQ(std::string::npos, request.Line.find(qrv::EncodeURLValue("секрет"))) << request.Line;
    EXPECT_EQ(std::string::npos, request.Line.find("секрет")) << request.Line;
  }
}

TEST_F(ProgramArchivesTest, AFailingArchiveGivesNeutralResults) {
  // Two ways to fail: a port without a listener, and no server text at all.
  for (const std::string& server : {"127.0.0.1:" + std::to_string(ClosedPort()), std::string()}) {
    TArchivesPtr archives = Client(server);
    EXPECT_FALSE(archives->Primary());
    EXPECT_FALSE(archives->CanLoadProgram("п"));
    EXPECT_FALSE(archives->CanModifyProgram("п"));
    EXPECT_FALSE(archives->CurrentLocking("п", true));
    ablrunner::TVersionLockInfo info;
    EXPECT_FALSE(archives->GetLockInfo("п", info));
    EXPECT_EQ("", archives->LoadProgram("п", 1));
    qrv::TAnsiStrings users;
    // An old entry, so that the zero count below proves the list is emptied on failure and not
    // just left alone.
    users.Add("было");
    archives->GetProgUsers(&users);
    EXPECT_EQ(0, users.Count());
    // The caller owns the returned stream. A failure gives an empty stream, not null, so its size
    // can be read without a check.
    std::unique_ptr<plat::TMemoryStream, void (*)(plat::TMemoryStream*)> versions(
        archives->GetVersions("п"), [](plat::TMemoryStream* s) { plat::Free(s); });
    EXPECT_EQ(0, versions->Size());
    EXPECT_EQ("", archives->CompareString(""));
  }
  // A body above the limit reads as none.
  Stub.Answer("LoadProgram", std::string(static_cast<size_t>(ablrunner::MaxArchiveReply) + 1, 'x'));
  // The stub answers this time, so the empty text comes from the reply being one byte over the
  // limit, not from a failed connection.
  EXPECT_EQ("", Client(Address())->LoadProgram("п", 1));
}

TEST_F(ProgramArchivesTest, TheCompareToolComesFromTheSettingsFileOrTheArchiveAndNothingIsWritten) {
  qrvtest::TTempFolder folder;
  const AnsiString settings = folder.File("Corvane.ini");
  TArchivesPtr archives = Client(Address());
  Stub.Answer("GetDiffTools", "не набор данных");
  EXPECT_EQ("", archives->CompareString(settings)) << "an unreadable reply names no tool";
  // One request shows that the archive was asked because the settings file gave no value.
  EXPECT_EQ(1u, Stub.Lines("GetDiffTools").size());
  EXPECT_FALSE(std::filesystem::exists(settings.c_str())) << "the settings file is not written";

  qrv::SetIniFileValue(settings, "Tools", "CompareString", "diff.exe %1 %2");
  // The same client now finds the value in the file and returns it with its placeholders unfilled;
  // the request count below stays at one.
  EXPECT_EQ("diff.exe %1 %2", archives->CompareString(settings));
  EXPECT_EQ(1u, Stub.Lines("GetDiffTools").size()) << "a set value asks nothing";
  // Counts the folder's entries: the one file is the settings file this test wrote itself.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.Path()),
                             std::filesystem::directory_iterator()));
}

}  // namespace
}  // namespace archivetest
