/*
 * Checks how user questions are answered for a session and how a client stream loads and writes
 * back files. The user test puts a settings module into the fake session and follows one answer
 * into the next call. The stream tests share a fixture whose request handler acts as the client:
 * it serves files from a map and records the size parameter, while the session logs request
 * tokens. A stream must be ended before its write-back is checked, and without a context the same
 * class works on local files.
 */
#include "ClientContext.h"

#include <gtest/gtest.h>

#include "FakeClientSession.h"
#include "CodePage.h"
#include "Files.h"
#include "PrintAnsi.h"
#include "SQLiteQueryManager.h"
#include "XMLRequest.h"

using namespace qrv;
using qrvtest::TFakeClientSession;

namespace {

// The per-user settings module: account 10 for every session, user-name
// reference 20 in column 4, rights 7 on object type 3.
class TUserConfig : public plat::TInterfaced<plat::TInterfacedObject, IUserConfig> {
 public:
  AnsiString GetAccountInfo(Integer) override { return {}; }
  Integer GetUserAccount(IClientSession*) override { return 10; }
  AnsiString GetAccountName(Integer) override { return {}; }
  AnsiString GetAccountText(Integer, Integer) override { return {}; }
  Integer GetAccountValue(Integer account, Integer field) override { return account == 10 && field == 4 ? 20 : 0; }
  Integer GetObjectRights(IClientSession*, Integer userNameID, Integer objType, Integer) override {
    return userNameID == 20 && objType == 3 ? 7 : 0;
  }
  WordBool EnumAccounts(IAccountCallback*) override { return 0; }
};

TEST(ClientContextTest, UserQuestionsChainThroughThePerUserModule) {
  TComPtr<TFakeClientSession> session(plat::Construct<TFakeClientSession>());
  // With no settings module in the session the three questions answer 0 instead of raising.
  TClientContext context(nullptr, session.Get());
  EXPECT_EQ(0, context.GetUserAccount()) << "no per-user settings module";
  EXPECT_EQ(0, context.GetUserNameID());
  EXPECT_EQ(0, context.GetObjectRights(3));

  TComPtr<TUserConfig> config(plat::Construct<TUserConfig>());
  // The answers now chain: the session gives account 10, column 4 of account 10 gives user-name
  // reference 20, and 20 with object type 3 gives rights 7. Object type 4 matches nothing in the
  // module and gives 0.
  session->Interfaces[IUserConfig::IID] = config.Get();
  EXPECT_EQ(10, context.GetUserAccount());
  EXPECT_EQ(20, context.GetUserNameID());
  EXPECT_EQ(7, context.GetObjectRights(3));
  EXPECT_EQ(0, context.GetObjectRights(4));
  // The config pointer is declared after the session and so is released first; emptying the map
  // beforehand leaves the session no entry for it.
  session->Interfaces.clear();
}

// A client that keeps files by name, and records each request it gets.
class ClientStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    Session = TComPtr<TFakeClientSession>(plat::Construct<TFakeClientSession>());
    Context = std::make_unique<TSessionContext>(Session.Get());
    // An upload carries its bytes in the request node's own data, while a download is answered in
    // a "Result" child. Returning false tells the caller that the client does not have the file.
    Session->OnClientRequest = [this](IXMLRequest* request) {
      TXMLNodes* node = request->Get_Handle();
      const AnsiString name = request->Get_Param("FileName");
      Sizes.push_back(request->Get_Param("Size"));
      if (request->Get_Token() == "PutFileStream") {
        plat::TMemoryStream* data = node->Data();
        Files[name].assign(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
        return true;
      }
      auto it = Files.find(name);
      if (it == Files.end()) return false;
      node->NodeByName("Result", true)->Data()->Write(it->second.data(), static_cast<Integer>(it->second.size()));
      return true;
    };
  }
  static AnsiString Content(plat::TMemoryStream& stream) {
    return AnsiString(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  }
  // Appends at the end. A loaded stream starts at position 0, so writing without the move would
  // overwrite the "a" of "abc".
  static void Write(TClientStream* stream, const char* text) {
    stream->SetPosition(stream->Size());
    stream->Write(text, static_cast<Integer>(strlen(text)));
  }

  TComPtr<TFakeClientSession> Session;
  std::unique_ptr<TSessionContext> Context;
  std::map<AnsiString, std::string> Files;
  std::vector<AnsiString> Sizes;
};

TEST_F(ClientStreamTest, OpenModesDecideLoadingAndWritingBack) {
  struct Case {
    const char* What;
    Integer Mode;
    bool SetModified;
    std::vector<AnsiString> Requests;
    const char* Loaded;
    const char* After;
  };
  // Mode 1 loads at once and uploads after SetModified, so "abc" becomes "abc+". csmCreate skips
  // the download and uploads even without SetModified, leaving just "+". csmRead ignores the flag.
  const Case cases[] = {
      {"read only, even when modified", csmRead, true, {"GetFileStream"}, "abc", "abc"},
      {"create: never read, written once", csmCreate, false, {"PutFileStream"}, "", "+"},
      {"read and bind, unmodified", 1, false, {"GetFileStream"}, "abc", "abc"},
      {"read and bind, modified", 1, true, {"GetFileStream", "PutFileStream"}, "abc", "abc+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Restored for each case, because the create and modify cases leave other contents behind.
    Files["отчет.xls"] = "abc";
    Session->ClientTokens.clear();
    auto* stream = plat::Construct<TClientStream>(u"отчет.xls", c.Mode, Context.get());
    EXPECT_EQ(c.Loaded, Content(*stream));
    EXPECT_EQ(0, stream->Position());
    Write(stream, "+");
    if (c.SetModified) stream->SetModified(true);
    // Ending the stream completes the write-back, so requests and file contents are compared after
    // this.
    plat::Free(stream);
    EXPECT_EQ(c.Requests, Session->ClientTokens);
    EXPECT_EQ(c.After, Files["отчет.xls"]);
  }
}

// An empty name causes no request in the three modes, even for a stream marked as modified.
TEST_F(ClientStreamTest, EmptyNameBindsNothingAndSizeLimitTravels) {
  for (Integer mode : {csmRead, csmCreate, 1}) {
    auto* stream = plat::Construct<TClientStream>(u"", mode, Context.get());
    stream->SetModified(true);
    plat::Free(stream);
  }
  EXPECT_TRUE(Session->ClientTokens.empty());

  TClientStream stream(u"", csmRead, nullptr);
  Files["a"] = "xyz";
  // A limit of 5 travels as the text "5" and a limit of 0 as an empty parameter. The loop above
  // sent no requests, so Sizes holds exactly these two entries.
  stream.LoadFromClientFile(u"a", Context.get(), 5);
  stream.LoadFromClientFile(u"a", Context.get(), 0);
  EXPECT_EQ((std::vector<AnsiString>{"5", ""}), Sizes);
  EXPECT_EQ("xyz", Content(stream));
  // The stream still holds "xyz" here, so the empty result shows that a failed load drops the old
  // contents.
  stream.LoadFromClientFile(u"missing", Context.get(), 0);
  EXPECT_EQ("", Content(stream)) << "a client without the file leaves the stream empty";
}

TEST_F(ClientStreamTest, WithoutContextTheStreamWorksOnALocalFile) {
  qrvtest::TTempFolder folder;
  const std::string file = folder.File("local.bin");
  const UnicodeString name = plat::AnsiToUnicode(file);
  {
    auto* stream = plat::Construct<TClientStream>(name, csmCreate, nullptr);
    Write(stream, "local");
    plat::Free(stream);
  }
  {
    // The inner scope ends this stream, and so writes "local+", before the next one opens the same
    // file.
    TClientStream scoped(name, 1, nullptr);
    Write(&scoped, "+");
    scoped.SetModified(true);
  }
  TClientStream read(name, csmRead, nullptr);
  EXPECT_EQ("local+", Content(read)) << "a stream ending with its scope writes back too";
  // A local file that does not exist gives an empty stream, not an exception.
  TClientStream missing(plat::AnsiToUnicode(folder.File("none.bin")), csmRead, nullptr);
  EXPECT_EQ(0, missing.Size());
  EXPECT_TRUE(Session->ClientTokens.empty());
}

}  // namespace
