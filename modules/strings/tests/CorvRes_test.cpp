// The image store as a configuration uses it: the module of the Strings
// library loaded through Registry.inf, its table ImageRes on SQLite.
#include "StoreFixture.h"
#include "StringsX.h"
#include "uImageRes.h"

#include "ComStream.h"
#include "Streams.h"

namespace {

using namespace storetest;
using strings::MakeBitmap;


// Runs image commands against the real module, bound through IResources, and compares its replies
// with the rows of ImageRes in the configuration database. SetUp makes an administrator and a
// plain user first, then Start binds the module; the helpers read images as the plain user and
// insert them as the administrator. Restart binds a new module over the same databases, which is
// how a test tells what was stored from what was merely held in memory. Replies come back in the
// request's Result node, whose data stream holds the bitmap bytes.
class CorvResTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Admin = NewSession("admin");
    Admin->Admin = true;
    User = NewSession("user");
    Start();
  }
  // Module is let go before the base fixture stops the modules and releases the project, so the
  // test keeps no reference to a module already shut down.
  void TearDown() override {
    Module.Reset();
    TStoreFixture::TearDown();
  }
  // ASSERT_TRUE leaves only this function and needs it to return void. When it fails during SetUp,
  // googletest skips the test body.
  void Start() {
    TComPtr<qrv::IResources> resources = Bind<qrv::IResources>();
    ASSERT_TRUE(resources);
    ASSERT_TRUE(plat::SUCCEEDED(resources->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
  }
  // The test's reference goes first, then StopModules shuts the modules down and empties the
  // project's list, so that Start binds a fresh one. The database connections stay open
  // throughout, so stored rows outlive the restart.
  void Restart() {
    Module.Reset();
    StopModules();
    Start();
  }
  TRequestPtr Command(TSession* session, const AnsiString& token, const AnsiString& params,
                      const AnsiString& content = AnsiString()) {
    return Run(Module.Get(), session, token, params, content);
  }
  // A null node and a node without data both give an empty string. The length is passed explicitly
  // because bitmap bytes contain zeros, at which a plain C string would end.
  static AnsiString Data(qrv::TXMLNodes* node) {
    plat::TMemoryStream* data = node ? node->DataOrNull() : nullptr;
    return data ? AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()))
                : AnsiString();
  }
  static qrv::TXMLNodes* Result(const TRequestPtr& request) { return request->NodeByName("Result", false); }
  bool Found(Integer handle, Integer index) {
    TRequestPtr r = Command(User.Get(), "FindImage", "Handle=" + std::to_string(handle) + ",Index=" +
                                                         std::to_string(index));
    return Result(r)->GetValue("Result") == "1";
  }
  AnsiString Image(Integer handle, Integer index) {
    return Data(Result(Command(User.Get(), "LoadImage",
                               "Handle=" + std::to_string(handle) + ",Index=" + std::to_string(index))));
  }
  // The bitmap travels as the request's content, not among the parameters, and the administrator
  // session is used because a plain user is refused.
  void Insert(Integer handle, Integer index, const AnsiString& bitmap) {
    Command(Admin.Get(), "InsertImage", "Handle=" + std::to_string(handle) + ",Index=" + std::to_string(index),
            bitmap);
  }
  AnsiString ConfigScalar(const AnsiString& sql) { return Scalar(Config.get(), sql); }

  TComPtr<TSession> Admin;
  TComPtr<TSession> User;
  TComPtr<qrv::IProjectModule> Module;
};

TEST_F(CorvResTest, CountsTheBuiltInImagesOfAHandle) {
  for (auto [handle, count] : {std::pair{161601, 168}, {252501, 6}, {12, 0}}) {
    // The odd capitals are deliberate input: the command must be found whatever the case of its
    // token. Handle 12 has no images and must answer 0 rather than fail.
    TRequestPtr r = Command(User.Get(), "counTimage", "Handle=" + std::to_string(handle));
    EXPECT_EQ(count, qrv::NodeInterface(Result(r))->Get_IntVal("Result")) << handle;
  }
}

TEST_F(CorvResTest, GetImageRepliesWithAPathOrWithTheBitmap) {
  // A path comes back only for JSON=1 without BMP=1; the two parameter sets in the loop below,
  // BMP=1 added or JSON left out, bring the bitmap itself.
  TRequestPtr path = Command(User.Get(), "GetImage", "Handle=161601,Index=5,JSON=1");
  EXPECT_EQ("res/161601/5.png", Result(path)->GetValue("Image"));
  EXPECT_EQ("", Data(Result(path)));
  // The module names the file with a backslash. TProject records that name as given, then turns it
  // into the "/" path checked above, and only if the stream it received was not empty.
  EXPECT_EQ(std::vector<AnsiString>{"161601\\5.png"}, Project->ResourceNames);

  for (const char* params : {"Handle=161601,Index=5,JSON=1,BMP=1", "Handle=161601,Index=5"}) {
    SCOPED_TRACE(params);
    TRequestPtr bmp = Command(User.Get(), "GetImage", params);
    // A 16 by 16 image of 32 bits takes 54 bytes of heads and 16 * 16 * 4 = 1024 of pixels, 1078
    // together. The 25 by 25 images below come to 54 + 2500 = 2554.
    EXPECT_EQ(1078u, Data(Result(bmp)).size());
    EXPECT_EQ("BM", Data(Result(bmp)).substr(0, 2));
    EXPECT_EQ("", Result(bmp)->GetValue("Image"));
  }

  // Index -1 asks for the whole list: one child of Images for each picture, each with its own
  // data.
  TRequestPtr list = Command(User.Get(), "GetImage", "Handle=252501,Index=-1,BMP=1,JSON=1");
  qrv::TXMLNodes* images = Result(list)->NodeByName("Images", false);
  ASSERT_TRUE(images);
  ASSERT_EQ(6, images->GetNodeCount());
  for (Integer i = 0; i < 6; ++i) EXPECT_EQ(2554u, Data(images->GetNode(i)).size());

  // An index past the end is no error: the Result node is still there, with an empty path.
  TRequestPtr missing = Command(User.Get(), "GetImage", "Handle=161601,Index=500,JSON=1");
  EXPECT_EQ("", Result(missing)->GetValue("Image"));
}

TEST_F(CorvResTest, FindsAndLoadsImagesByHandleAndIndex) {
  EXPECT_TRUE(Found(161601, 0));
  EXPECT_TRUE(Found(161601, 167));
  EXPECT_FALSE(Found(161601, 168));
  // The whole-list meaning that -1 has for GetImage does not apply here: FindImage treats it as an
  // index that does not exist.
  EXPECT_FALSE(Found(161601, -1));
  EXPECT_FALSE(Found(-1, 3));
  EXPECT_EQ(822u, Image(161601, 26).size());
  EXPECT_EQ("", Image(161601, 168));
  TComPtr<qrv::IResources> resources = Bind<qrv::IResources>();
  plat::TOwned<plat::TMemoryStream> memory(plat::Construct<plat::TMemoryStream>());
  // soReference leaves the memory stream with its owner above, so releasing the adapter does not
  // free it and its size can still be read. Given a stream, GetImageFile writes the bitmap there
  // and returns no path; given null, it returns the path.
  TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(memory.get(), plat::soReference));
  EXPECT_EQ("", resources->GetImageFile(252501, 2, stream.Get()));
  EXPECT_EQ(2554, memory->Size());
  EXPECT_EQ("res/252501/2.png", resources->GetImageFile(252501, 2, nullptr));
}

// The server has no one to pick an image: the index a script offers stays.
TEST_F(CorvResTest, NoImageIsEverPickedOnTheServer) {
  Integer index = 5;
  EXPECT_EQ(0, Bind<qrv::IResources>()->SelectImageIndex(index));
  EXPECT_EQ(5, index);
}

TEST_F(CorvResTest, AConfigurationImageReplacesTheBuiltInOneAtItsPlace) {
  // A 24-bit picture differs in size from the built-in 32-bit one at this index, so the two cannot
  // be mistaken for each other.
  const AnsiString own = MakeBitmap(16, 16, 24, 99);
  Insert(161601, 5, own);
  EXPECT_EQ(own, Image(161601, 5));
  EXPECT_EQ("1", ConfigScalar("select count(*) from ImageRes where HandleID = 161601 and ListIndex = 5"));
  Restart();
  EXPECT_EQ(own, Image(161601, 5)) << "loaded from the configuration, not the library";
  // Deleting removes both the row and the loaded image. The built-in one was replaced in memory,
  // so index 5 stays empty until Restart loads the set again.
  Command(Admin.Get(), "DeleteImage", "Handle=161601,Index=5");
  EXPECT_FALSE(Found(161601, 5)) << "the built-in image comes back only with a new load";
  EXPECT_EQ("0", ConfigScalar("select count(*) from ImageRes"));
  Restart();
  EXPECT_EQ(1078u, Image(161601, 5).size());
}

TEST_F(CorvResTest, OwnImagesStayNumberedWithoutGapsAfterTheBuiltInOnes) {
  const AnsiString first = MakeBitmap(16, 16, 32, 1000);
  const AnsiString second = MakeBitmap(16, 16, 32, 2000);
  Insert(161601, 170, first);
  Insert(161601, 175, second);
  // Built-in images take 0 to 167. The first picture must still stand at 170 for this delete to
  // find it; closing the gaps then moves the second from 175 to 168.
  Command(Admin.Get(), "DeleteImage", "Handle=161601,Index=170");
  EXPECT_EQ(second, Image(161601, 168));
  EXPECT_FALSE(Found(161601, 175));
  // group_concat lists the index of each remaining row, so "168" shows both that one row is left
  // and that its stored index was changed along with the loaded one.
  EXPECT_EQ("168", ConfigScalar("select group_concat(ListIndex) from ImageRes"));
}

TEST_F(CorvResTest, RowsWithoutAnIndexFollowTheHighestIndexOfTheirList) {
  Insert(252501, 9, MakeBitmap(25, 25, 32, 5));  // makes the table
  // The rows are changed behind the module's back, so the restart is needed for it to see them.
  // The handle has six built-in images, 0 to 5, and the row without an index therefore loads as 6,
  // not as its former 9.
  Config->ExecQuickQuery("update ImageRes set ListIndex = null");
  Restart();
  EXPECT_TRUE(Found(252501, 6));
  EXPECT_FALSE(Found(252501, 9));
}

TEST_F(CorvResTest, ChangesNeedARightAndAWholeBitmap) {
  const AnsiString bitmap = MakeBitmap(16, 16, 32, 7);
  struct Case {
    const char* Name;
    TSession* Session;
    const char* Token;
    AnsiString Content;
  };
  const Case refused[] = {
      {"plain user inserts", User.Get(), "InsertImage", bitmap},
      {"plain user deletes", User.Get(), "DeleteImage", ""},
      {"no session", nullptr, "DeleteImage", ""},
      {"not a bitmap", Admin.Get(), "InsertImage", AnsiString("GIF89a") + AnsiString(100, 'x')},
      {"a cut bitmap", Admin.Get(), "InsertImage", bitmap.substr(0, 500)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(Command(c.Session, c.Token, "Handle=161601,Index=3", c.Content), plat::Exception);
    EXPECT_EQ(1078u, Image(161601, 3).size());
  }
  // The size check in the loop cannot tell the offered bitmap from the built-in image, as both
  // have 1078 bytes; the row count shows that no refused insert was stored.
  EXPECT_EQ("0", ConfigScalar("select count(*) from ImageRes"));
  Command(Admin.Get(), "InsertImage", "Handle=161601,Index=3");
  EXPECT_EQ(1078u, Image(161601, 3).size()) << "no content: nothing to store";
  // Admin stays false for this session, so the insert passes on the configuration right alone.
  User->ConfigRight = true;
  Command(User.Get(), "InsertImage", "Handle=161601,Index=3", bitmap);
  EXPECT_EQ(bitmap, Image(161601, 3)) << "the configuration right suffices";
}

}  // namespace
