// Reading the personal-data key: key files with their checks, the key
// service in the clear on loopback and over TLS elsewhere, and the log,
// which names sources and reasons but never holds a byte of a key or of
// the service's access code.
#include "FakeProjectManager.h"
#include "KeyServiceStub.h"
#include "ModuleTestSupport.h"
#include "SrvUtils.h"
#include "TCPTools.h"
#include "uKeyService.h"
#include "uPersUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace keytest;
using persons::ReadCipherKey;
using plat::Integer;

// The keys differ from one another, so a lookup that lands on the wrong catalogue or ident shows
// up as a wrong key and not as a chance match.
constexpr const char* CadresKey = "Ключ-кадров-0001";
constexpr const char* PersonsKey = "persons-key-XYZ";
constexpr const char* OtherKey = "other-catalogue-key";

// The raw bytes serve both as the content of a key file and as the body of a service reply. Only
// "default" has a "persons" entry; "archive" has "cadres" alone, under a different key.
std::string StandardTree() {
  return KeyTree({{"default", "cadres", CadresKey}, {"default", "persons", PersonsKey}, {"archive", "cadres", OtherKey}});
}

// Each test fills Project->Settings through Set, reads through ReadCipherKey and then judges both
// the key returned and the lines caught in Log. GoogleTest builds a new fixture for each test, so
// settings do not carry over between tests, but within one test they stay until they are set
// again.
class CipherKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    Project = plat::TComPtr<qrvtest::TFakeProjectManager>(plat::Construct<qrvtest::TFakeProjectManager>());
    // Relative key paths are taken from the folder of the settings file.
    FSavedConf = qrv::AppServConf;
    // The tests never write this ini file; what matters is its folder, against which
    // keys/relative.key is resolved.
    qrv::AppServConf = Folder.File("CorvWeb.ini");
  }
  // AppServConf outlives the fixture. Without this step later tests in the same program would
  // resolve paths against this test's folder.
  void TearDown() override { qrv::AppServConf = FSavedConf; }

  AnsiString Read(const char* catalogue = "default", const char* ident = "cadres") {
    return ReadCipherKey(Project.Get(), catalogue, ident);
  }
  void Set(const AnsiString& name, const AnsiString& value) { Project->Settings[name] = value; }
  // No line of the log holds a key or the access code.
  void ExpectNoSecretLogged() {
    // The whole captured log is searched, so the call belongs at the end of a test, after both the
    // good reads and the refusals. 37019536 is the code sent when PrivateKeysCode is not set, and
    // 24681357 is the one a test sets itself.
    for (const std::string& line : Log.Lines())
      for (const char* secret : {CadresKey, PersonsKey, OtherKey, "37019536", "24681357"})
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  // Covers the log from its start, which suits tests with a single failing read. Loops over
  // several cases need ErrorsSince, or errors of earlier cases would be counted again.
  std::vector<std::string> Errors() { return Log.LinesStartingWith("Key "); }
  // The error lines written since the log had count lines.
  std::vector<std::string> ErrorsSince(size_t count) {
    const std::vector<std::string> lines = Log.Lines();
    std::vector<std::string> errors;
    for (size_t i = count; i < lines.size(); ++i)
      if (lines[i].rfind("Key ", 0) == 0) errors.push_back(lines[i]);
    return errors;
  }

  modtest::TTestFolder Folder;
  modtest::TLogCapture Log;
  plat::TComPtr<qrvtest::TFakeProjectManager> Project;

 private:
  AnsiString FSavedConf;
};

TEST_F(CipherKeyTest, KeyFiles) {
  const std::string good = Folder.File("cadres.key");
  // Mode 0600 is accepted, as is the read-only 0400 of the relative key below. The 0644 file holds
  // the same good tree, so its mode is the only ground for refusing it.
  WriteFile(good, StandardTree(), 0600);
  // This folder has two uses: it holds the key reached by a relative path, and it is itself named
  // as a key file in the "a folder" case.
  std::filesystem::create_directory(Folder.File("keys"));
  WriteFile(Folder.File("keys/relative.key"), StandardTree(), 0400);
  WriteFile(Folder.File("open.key"), StandardTree(), 0644);
  // 1 << 20 is 1048576 bytes, sixteen times the limit of 65536 named in the expected reason.
  WriteFile(Folder.File("big.key"), std::string(1 << 20, 'x'), 0600);
  // The first 20 bytes come from a real tree, so the damage begins after a proper start and not at
  // the first byte.
  WriteFile(Folder.File("damaged.key"), StandardTree().substr(0, 20) + "\xFF\xFF\xFF\xFF garbage", 0600);
  // The link leads to the good file, so the refusal can only be due to the link itself.
  std::filesystem::create_symlink(good, Folder.File("link.key"));
  // An empty Key has two meanings here. With a Reason the source was refused and one error line
  // says why; with nullptr there was simply nothing to find, as with no setting at all or with a
  // catalogue or module absent from a readable tree.
  const struct {
    const char* Name;
    std::string Setting;
    const char* Catalogue;
    const char* Ident;
    const char* Key;
    const char* Reason;  // of the one error line; nullptr: no error
  } cases[] = {
      {"no setting", "", "default", "cadres", "", nullptr},
      {"file~ and an absolute path", "file~" + good, "default", "cadres", CadresKey, nullptr},
      {"the kind in another case", "FILE~" + good, "default", "cadres", CadresKey, nullptr},
      {"a bare path", good, "default", "persons", PersonsKey, nullptr},
      {"another kind is a file too", "disk~" + good, "archive", "cadres", OtherKey, nullptr},
      {"a path relative to the settings file", "file~keys/relative.key", "default", "cadres", CadresKey, nullptr},
      {"file~ alone names a file \"file~\"", "file~", "default", "cadres", "", "No such file"},
      {"a missing file", "file~" + Folder.File("none.key"), "default", "cadres", "", "No such file"},
      {"mode 0644", "file~" + Folder.File("open.key"), "default", "cadres", "", "readable or writable by others"},
      {"a symbolic link", "file~" + Folder.File("link.key"), "default", "cadres", "", "a symbolic link"},
      {"a file of 1 MiB", "file~" + Folder.File("big.key"), "default", "cadres", "", "larger than 65536 bytes"},
      {"a damaged tree", "file~" + Folder.File("damaged.key"), "default", "cadres", "", "not a key tree"},
      {"a folder", "file~" + Folder.File("keys"), "default", "cadres", "", "not a regular file"},
      {"a missing catalogue", "file~" + good, "nowhere", "cadres", "", nullptr},
      {"a missing module", "file~" + good, "default", "staff", "", nullptr},
  };
  for (const auto& c : cases) {
    // The count is taken before the read, so that ErrorsSince returns the errors of this case
    // alone.
    const size_t before = Log.Lines().size();
    Set("PrivateKeys", c.Setting);
    EXPECT_EQ(ReadCipherKey(Project.Get(), c.Catalogue, c.Ident), c.Key) << c.Name;
    const std::vector<std::string> errors = ErrorsSince(before);
    if (c.Reason) {
      // ASSERT and not EXPECT, because the next line reads errors[0], which does not exist when
      // nothing was logged.
      ASSERT_EQ(errors.size(), 1u) << c.Name;
      EXPECT_NE(errors[0].find(c.Reason), std::string::npos) << c.Name << ": " << errors[0];
    } else {
      EXPECT_TRUE(errors.empty()) << c.Name << ": " << (errors.empty() ? "" : errors[0]);
    }
  }
  ExpectNoSecretLogged();
}

TEST_F(CipherKeyTest, AKeyFileOfAnotherUserIsRefused) {
  // chown to another user needs superuser rights; for anyone else the test is skipped and not
  // failed.
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file away";
  const std::string path = Folder.File("foreign.key");
  // With mode 0600 the permission check has nothing to object to, which leaves the owner as the
  // only reason.
  WriteFile(path, StandardTree(), 0600);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  Set("PrivateKeys", path);
  EXPECT_EQ(Read(), "");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("not owned by the server's user"), std::string::npos);
  EXPECT_NE(Errors()[0].find(path), std::string::npos) << "the path is named";
}

TEST_F(CipherKeyTest, ServiceSettingsAndTheRequestLine) {
  // ParseKeyService only takes the text apart and fills address; no connection is made in this
  // test.
  persons::TKeyServiceAddress address;
  ASSERT_TRUE(persons::ParseKeyService("cert~keys.example?base", address));
  EXPECT_EQ(address.Host, "keys.example");
  EXPECT_EQ(address.Port, 80) << "no port: 80";
  ASSERT_TRUE(persons::ParseKeyService("CERT~10.1.2.3:x?q", address));
  EXPECT_EQ(address.Port, 80) << "no number: 80";
  // The query starts after the first question mark and runs to the end, so a second one belongs to
  // it: "a?b".
  ASSERT_TRUE(persons::ParseKeyService("cert~10.1.2.3:8443?a?b", address));
  EXPECT_EQ(address.Port, 8443);
  EXPECT_EQ(address.Query, "a?b");
  EXPECT_FALSE(persons::ParseKeyService("cert~host:80", address)) << "no query";
  EXPECT_FALSE(persons::ParseKeyService("cert~?q", address)) << "no host";
  // The query is percent-encoded with lowercase hex digits: a space becomes %20 and a slash %2f. A
  // raw space would split the request line, and a raw & would look like the separator that follows
  // the access code.
  EXPECT_EQ(persons::BuildKeyRequest("my base/1?&+%", "37019536"),
            "GET /rtlRead?my%20base%2f1%3f%26%2b%25:37019536&65535:1&1 HTTP/1.1\r\n\r\n");
}

TEST_F(CipherKeyTest, TheServiceInTheClearOnLoopback) {
  // The stub listens as soon as it is built and gives the same reply on each connection, so one
  // stub serves both reads.
  TKeyServiceStub stub(GoodReply(StandardTree()));
  const std::string port = std::to_string(stub.Port());
  Set("PrivateKeys", "cert~127.0.0.1:" + port + "?personnel keys");
  EXPECT_EQ(Read(), CadresKey);
  Set("PrivateKeys", "cert~localhost:" + port + "?personnel keys");
  // Set between the two reads on purpose: the first request must carry the default code and the
  // second this one.
  Set("PrivateKeysCode", "24681357");
  EXPECT_EQ(Read("default", "persons"), PersonsKey);
  // The stub records a request before it answers, so both are in the list by the time the reads
  // have returned.
  const std::vector<std::string> requests = stub.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET /rtlRead?personnel%20keys:37019536&65535:1&1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(requests[1], "GET /rtlRead?personnel%20keys:24681357&65535:1&1 HTTP/1.1\r\n\r\n");
  // Just one line, since the second read asked for "persons" and not for "cadres".
  EXPECT_EQ(Log.LinesStartingWith("default.cadres @ReadCipherKey:cert").size(), 1u);
  EXPECT_TRUE(Errors().empty());
  ExpectNoSecretLogged();
}

TEST_F(CipherKeyTest, ServiceFailuresGiveNoKey) {
  const std::string tree = StandardTree();
  // Each reply breaks one rule: 70000 bytes exceed 65536, and the cut-off reply promises 500 bytes
  // but sends the 5 of "short". The empty Reason of the last case is found in any text, so there
  // only the count of error lines is checked.
  const struct {
    const char* Name;
    TReply Reply;
    const char* Reason;
  } cases[] = {
      {"an error status", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, "HTTP Error (404)"},
      {"a reply over 64 KiB", GoodReply(std::string(70000, 'k')), "larger than 65536 bytes"},
      {"a reply that is no tree", GoodReply("\x01\x02 not a tree at all \xFF\xFE"), "not a key tree"},
      {"a reply cut off", {"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nshort"}, qrv::SReplyCutOff},
      {"no reply at all", {""}, ""},
  };
  for (const auto& c : cases) {
    const size_t before = Log.Lines().size();
    // A stub per case, each on its own port, which is why the setting is written again in every
    // round.
    TKeyServiceStub stub(c.Reply);
    Set("PrivateKeys", "cert~127.0.0.1:" + std::to_string(stub.Port()) + "?keys");
    EXPECT_EQ(Read(), "") << c.Name;
    const std::vector<std::string> errors = ErrorsSince(before);
    ASSERT_EQ(errors.size(), 1u) << c.Name;
    EXPECT_NE(errors[0].find(c.Reason), std::string::npos) << c.Name << ": " << errors[0];
  }
  // A port nobody listens on.
  int port = 0;
  ::close(testnet::OpenLoopbackListener(1, port));
  // The listener was opened only to learn a free port number and is closed again, so the connect
  // finds nobody.
  Set("PrivateKeys", "cert~127.0.0.1:" + std::to_string(port) + "?keys");
  EXPECT_EQ(Read(), "");
  Set("PrivateKeysCode", "1234");
  // This stub would hand out a good tree, so an empty key can only come from the refused code. The
  // empty request list below shows that the code is checked before anything is sent.
  TKeyServiceStub stub(GoodReply(tree));
  Set("PrivateKeys", "cert~127.0.0.1:" + std::to_string(stub.Port()) + "?keys");
  EXPECT_EQ(Read(), "") << "an access code that is not eight digits";
  EXPECT_TRUE(stub.Requests().empty());
  ExpectNoSecretLogged();
}

TEST_F(CipherKeyTest, AnotherHostIsReachedOverTLSOnly) {
  // PrivateKeysTLS is not set and the host is not loopback; these two together are what is
  // refused.
  Set("PrivateKeys", "cert~192.0.2.1:9?keys");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(), "");
  // An attempt to connect could wait for a timeout, so the short time is the evidence that none
  // was made.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "refused before any connect";
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("over TLS only"), std::string::npos) << Errors()[0];
}

TEST_F(CipherKeyTest, TheServiceOverTLS) {
  const TTestCertificate cert("DNS:localhost");
  const std::string trusted = Folder.File("service.pem");
  // Being self-signed, the certificate is its own issuer, so the client can be given the same
  // certificate as its CA file.
  cert.SavePem(trusted);
  TKeyServiceStub stub(GoodReply(StandardTree()), &cert);
  const std::string port = std::to_string(stub.Port());
  Set("PrivateKeysTLS", "1");
  Set("PrivateKeysCA", trusted);
  Set("PrivateKeys", "cert~localhost:" + port + "?keys");
  EXPECT_EQ(Read(), CadresKey);
  ASSERT_EQ(stub.Requests().size(), 1u);
  EXPECT_EQ(stub.Requests()[0], "GET /rtlRead?keys:37019536&65535:1&1 HTTP/1.1\r\n\r\n");

  // A null CA keeps the trusted file, so only the host name is wrong; an empty CA clears the
  // setting while the name is right. Each case thus fails on one ground.
  const struct {
    const char* Name;
    const char* Host;
    const char* CA;
  } refused[] = {
      {"a name the certificate does not carry", "127.0.0.1", nullptr},
      {"a certificate nobody trusts", "localhost", ""},
  };
  for (const auto& c : refused) {
    const size_t before = Log.Lines().size();
    Set("PrivateKeysCA", c.CA ? c.CA : trusted);
    // The same stub serves all cases: after a failed handshake it closes the connection and
    // accepts the next one.
    Set("PrivateKeys", std::string("cert~") + c.Host + ":" + port + "?keys");
    EXPECT_EQ(Read(), "") << c.Name;
    const std::vector<std::string> errors = ErrorsSince(before);
    ASSERT_EQ(errors.size(), 1u) << c.Name;
    EXPECT_NE(errors[0].find("certificate"), std::string::npos) << c.Name << ": " << errors[0];
  }
  // A plain client of a TLS service reads no tree.
  Set("PrivateKeysTLS", "");
  Set("PrivateKeys", "cert~localhost:" + port + "?keys");
  // In the clear the loopback host is allowed, so the request does go out, but the stub takes it
  // for a broken handshake and closes without a reply.
  EXPECT_EQ(Read(), "");
  ExpectNoSecretLogged();
}

TEST_F(CipherKeyTest, ReadingIsBoundedInTime) {
  persons::TKeyServiceOptions options;
  options.TimeoutMs = 300;
  // The first stub stays silent for 2000 ms. The second sends a byte every 50 ms, so no single
  // wait comes near 300 ms and only a limit on the whole exchange can stop it; its header alone
  // would take over 1900 ms.
  const struct {
    const char* Name;
    TReply Reply;
  } cases[] = {
      {"silence", {GoodReply(StandardTree()).Bytes, 2000}},
      {"a reply sent a byte at a time", {GoodReply(StandardTree()).Bytes, 0, 50}},
  };
  for (const auto& c : cases) {
    TKeyServiceStub stub(c.Reply);
    plat::TMemoryStream body;
    AnsiString error;
    const auto started = std::chrono::steady_clock::now();
    // Called directly and not through ReadCipherKey, so that the short timeout can be passed in
    // options.
    EXPECT_FALSE(persons::FetchKeyReply("127.0.0.1", static_cast<plat::Word>(stub.Port()),
                                        persons::BuildKeyRequest("keys", "37019536"), options, body, error))
        << c.Name;
    // 1500 ms leaves slack above the limit of 300 ms and still lies below the time either full
    // reply would need.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500)) << c.Name;
    EXPECT_NE(error.find("no reply within"), std::string::npos) << c.Name << ": " << error;
  }
}

}  // namespace
