// A person's photograph over the real web server, as a browser posts and
// loads it: the reply carries the type the stored bytes show and tells the
// browser not to guess another, so posted markup comes back as plain
// bytes; a user without rights on persons changes nothing.
#include "ModuleRightsFixture.h"
#include "SQLiteQueryManager.h"

namespace webtest {
namespace {

class PersonsPhotoWebTest : public ModuleRightsTest {
 protected:
  // The directory reads its table when it is loaded: a person written into
  // it is there after a restart, with both users logged in again.
  void AddPersonAndRestart() {
    // The server loads a module with its first request, which makes its table.
    ASSERT_FALSE(Refused(Call(Admin, "/persons~GetTableLayout?ObjType=2040")));
    ASSERT_EQ("0", DataScalar("select count(*) from Persons"));
    Server.reset();
    qrvtest::CreateSQLiteQueryManager(Folder.File("configs/demo-data.sqlite"), 0)
        ->Connection()
        ->Exec("insert into Persons (ID, GroupID, SurName, FirstName, Patronymic, TabNum, Options) "
               "values (1, 0, 0, 0, 0, 1, 0)");
    Server = std::make_unique<TWebProcess>();
    ASSERT_NE(0, Server->Port()) << Server->Output();
    Admin = Login("admin", srvtest::AdminPassword);
    Viewer = Login("viewer", ViewerPassword);
  }
  TRawReply Post(TBrowser& browser, const std::string& type, const std::string& bytes) {
    browser.Conn->Send(Request("POST", "/persons~SetPersonPhoto?ID=1",
                               browser.CookieHeader + "Content-Type: " + type + "\r\n", bytes));
    return browser.Conn->Read();
  }
  TRawReply Photo(TBrowser& browser) {
    browser.Conn->Send(Request("GET", "/persons~GetPersonPhoto?ID=1", browser.CookieHeader));
    return browser.Conn->Read();
  }
};

TEST_F(PersonsPhotoWebTest, APhotographKeepsTheTypeOfItsBytes) {
  AddPersonAndRestart();
  const std::string jpeg = "\xFF\xD8\xFF\xE0 a photograph";
  const std::string page = "<html><script>alert(1)</script></html>";
  const struct {
    std::string Posted;
    const char* PostedAs;
    const char* Served;
  } photos[] = {{jpeg, "image/jpeg", "image/jpeg"}, {page, "text/html", "application/octet-stream"}};
  for (const auto& photo : photos) {
    const TRawReply stored = Post(Admin, photo.PostedAs, photo.Posted);
    EXPECT_FALSE(Refused(stored.Body)) << stored.Body;
    const TRawReply served = Photo(Admin);
    EXPECT_EQ(200, served.Status);
    EXPECT_EQ(photo.Served, served.Header("Content-Type"));
    EXPECT_EQ("nosniff", served.Header("X-Content-Type-Options"));
    EXPECT_EQ(photo.Posted, served.Body) << "the stored bytes unchanged";
  }
  // The plain user has no rights on persons: refused, the photograph stays.
  EXPECT_TRUE(Refused(Post(Viewer, "image/jpeg", jpeg).Body));
  EXPECT_EQ(page, Photo(Admin).Body);
}

}  // namespace
}  // namespace webtest
