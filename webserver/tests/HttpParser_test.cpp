// The request head reader: whole, partial and refused heads, the caps at
// their edges, and the target, parameter and cookie helpers.
#include "HttpParser.h"
#include "WebServer.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvweb {
namespace {

// Small enough for the table to place a Content-Length exactly at the limit (1000) and one above
// it (1001).
constexpr Int64 TestMaxBody = 1000;

// Each row gives the expected state and the status left in the head, which stays 0 unless the head
// is refused. A length over the limit is a valid number and gets 413, while twenty digits do not
// fit 64 bits and count as malformed, so they get 400. Repeated lengths pass only when they agree,
// whatever the case of the header's name.
TEST(HttpParser, HeadsAreReadOrRefusedAsTheTableSays) {
  struct Case {
    const char* Name;
    std::string Input;
    THttpParse State;
    Integer Status;
  } cases[] = {
      {"plain GET", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", THttpParse::Complete, 0},
      {"no Host", "GET /a HTTP/1.0\r\n\r\n", THttpParse::Complete, 0},
      {"bare LF", "GET /a HTTP/1.1\nHost: x\n\n", THttpParse::Complete, 0},
      {"blank line first", "\r\nGET /a HTTP/1.1\r\n\r\n", THttpParse::Complete, 0},
      {"unfinished", "GET /a HTTP/1.1\r\nHost: x\r\n", THttpParse::Incomplete, 0},
      {"empty", "", THttpParse::Incomplete, 0},
      {"one word", "GET\r\n\r\n", THttpParse::Failed, 400},
      {"no version", "GET /a\r\n\r\n", THttpParse::Failed, 400},
      {"not HTTP", "GET /a FTP/1.0\r\n\r\n", THttpParse::Failed, 400},
      {"header without colon", "GET /a HTTP/1.1\r\nBroken\r\n\r\n", THttpParse::Failed, 400},
      {"length", "POST /a HTTP/1.1\r\nContent-Length: 12\r\n\r\n", THttpParse::Complete, 0},
      {"length at the limit", "POST /a HTTP/1.1\r\nContent-Length: 1000\r\n\r\n", THttpParse::Complete, 0},
      {"length over the limit", "POST /a HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", THttpParse::Failed, 413},
      {"huge length", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", THttpParse::Failed, 400},
      {"negative length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", THttpParse::Failed, 400},
      {"length with sign", "POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\n", THttpParse::Failed, 400},
      {"two equal lengths", "POST /a HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n",
       THttpParse::Complete, 0},
      {"two lengths differ", "POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
       THttpParse::Failed, 400},
      {"chunked", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", THttpParse::Failed, 501},
  };
  for (const Case& c : cases) {
    // A new head for each row, so that a status left by one refusal cannot show up in the next
    // check.
    THttpHead head;
    EXPECT_EQ(c.State, ParseHttpHead(c.Input, TestMaxBody, head)) << c.Name;
    EXPECT_EQ(c.Status, head.Status) << c.Name;
  }
}

// The method ends at the first blank and the version starts after the last one, so blanks in
// between stay part of the target.
TEST(HttpParser, TheRequestLineIsReadLeniently) {
  THttpHead head;
  const std::string text = "POST /dbgate~select?a=1 with blanks HTTP/1.0\r\ncontent-LENGTH: 3\r\nX:  y \r\n\r\nabc";
  ASSERT_EQ(THttpParse::Complete, ParseHttpHead(text, TestMaxBody, head));
  EXPECT_EQ("POST", head.Method);
  EXPECT_EQ("/dbgate~select?a=1 with blanks", head.Target);
  EXPECT_EQ("HTTP/1.0", head.Version);
  EXPECT_TRUE(head.Http10);
  EXPECT_EQ(3, head.ContentLength);
  // HeadSize counts everything up to and including the blank line, so it is also the offset of the
  // body, here the three bytes "abc".
  EXPECT_EQ(text.size() - 3, head.HeadSize);
  // Header names match in any case, blanks around the value are trimmed, and an absent header
  // gives an empty string.
  EXPECT_EQ("y", head.Header("x"));
  EXPECT_EQ("", head.Header("Cookie"));
}

// Without a Connection header, 1.1 keeps the connection and 1.0 closes it; the other two rows show
// the header overriding each default.
TEST(HttpParser, KeepAliveFollowsTheVersionAndTheConnectionHeader) {
  struct Case {
    const char* Head;
    bool KeepAlive;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    THttpHead head;
    ASSERT_EQ(THttpParse::Complete, ParseHttpHead(c.Head, TestMaxBody, head)) << c.Head;
    EXPECT_EQ(c.KeepAlive, head.KeepAlive()) << c.Head;
  }
}

TEST(HttpParser, TheHeadCapHoldsAtItsEdgeWhetherOrNotTheEndArrived) {
  const std::string start = "GET / HTTP/1.1\r\nX: ";
  for (size_t size : {MaxHeadSize - 1, MaxHeadSize, MaxHeadSize + 1}) {
    // The filler takes what is left after the start and the four closing bytes, so the whole head
    // has exactly the wanted size.
    const std::string whole = start + std::string(size - start.size() - 4, 'x') + "\r\n\r\n";
    ASSERT_EQ(size, whole.size());
    THttpHead head;
    EXPECT_EQ(size <= MaxHeadSize ? THttpParse::Complete : THttpParse::Failed,
              ParseHttpHead(whole, TestMaxBody, head)) << size;
    // Unfinished: refused as soon as more than the cap has come.
    const std::string partial = whole.substr(0, size - 4);
    EXPECT_EQ(partial.size() > MaxHeadSize ? THttpParse::Failed : THttpParse::Incomplete,
              ParseHttpHead(partial, TestMaxBody, head)) << size;
  }
  std::string many = "GET / HTTP/1.1\r\n";
  // The <= adds one header more than MaxHeaderCount, the smallest number that must be refused.
  for (size_t i = 0; i <= MaxHeaderCount; ++i) many += "A: b\r\n";
  THttpHead head;
  EXPECT_EQ(THttpParse::Failed, ParseHttpHead(many + "\r\n", TestMaxBody, head));
  EXPECT_EQ(431, head.Status);
}

// The last prefix lacks only the final LF, so even there the reader must wait for more instead of
// accepting or refusing the head.
TEST(HttpParser, EveryPrefixOfAHeadIsIncompleteUntilItsEnd) {
  const std::string text = "GET /project~ping?LicGUID=%7BX%7D HTTP/1.1\r\nHost: h\r\nCookie: a=1; QrvSessID=K\r\n\r\n";
  for (size_t cut = 0; cut < text.size(); ++cut) {
    THttpHead head;
    EXPECT_EQ(THttpParse::Incomplete, ParseHttpHead(text.substr(0, cut), TestMaxBody, head)) << cut;
  }
  THttpHead head;
  ASSERT_EQ(THttpParse::Complete, ParseHttpHead(text, TestMaxBody, head));
  EXPECT_EQ("K", HttpCookieValue(head.Header("cookie"), "QrvSessID"));
  // The cookie's name must match in full: "QrvSess" is only the beginning of "QrvSessID" and finds
  // nothing.
  EXPECT_EQ("", HttpCookieValue(head.Header("cookie"), "QrvSess"));
}

TEST(HttpParser, TargetsSplitIntoPathAndDecodedParameters) {
  // One target holds the odd cases together: a name asked for in another case, '+' for a blank, a
  // parameter without '=', an empty piece between two '&', and "%zz", which is no valid escape and
  // stays as written. The empty piece adds no parameter, which leaves four.
  const THttpTarget target = SplitHttpTarget("/prj~cmd?LicGUID=%7Babc%7D&name=a+b&flag&&x=%zz");
  EXPECT_EQ("prj~cmd", target.Path);
  EXPECT_EQ("{abc}", target.Param("licguid"));
  EXPECT_EQ("a b", target.Param("name"));
  EXPECT_EQ("", target.Param("flag"));
  EXPECT_EQ("%zz", target.Param("x"));
  EXPECT_EQ(4u, target.Params.size());
  // In the absolute form the scheme, host and port are dropped, and %20 is decoded in the path
  // too.
  EXPECT_EQ("a/b c", SplitHttpTarget("http://host:80/a/b%20c").Path);
  EXPECT_EQ("", SplitHttpTarget("/").Path);
}

// out.txt lies beside the root, so each way of reaching it must fail: "..", backslashes and a link
// inside the root that points out. A link whose target stays inside is served.
TEST(StaticFiles, PathsThatLeaveTheRootResolveToNothing) {
  qrvtest::TTempFolder folder;
  std::filesystem::create_directories(folder.File("root/sub"));
  std::ofstream(folder.File("root/sub/a.txt")) << "a";
  std::ofstream(folder.File("out.txt")) << "out";
  std::filesystem::create_symlink(folder.File("out.txt"), folder.File("root/link.txt"));
  std::filesystem::create_symlink(folder.File("root/sub/a.txt"), folder.File("root/inner.txt"));
  const std::string root = folder.File("root");
  // "sub/../sub/a.txt" would end inside the root and is still expected to be refused, so the rule
  // concerns the ".." itself and not just where the path ends. A folder counts as not found.
  struct Case {
    const char* Path;
    bool Found;
  } cases[] = {
      {"sub/a.txt", true}, {"inner.txt", true},     {"sub", false},          {"missing", false},
      {"../out.txt", false}, {"sub/../sub/a.txt", false}, {"link.txt", false}, {"sub\\..\\..\\out.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Found, !ResolveStaticFile(root, c.Path).empty()) << c.Path;
  // The extension is matched in any case, and a name without one falls back to the general binary
  // type.
  EXPECT_STREQ("text/html; charset=utf-8", StaticContentType("x/INDEX.HTML"));
  EXPECT_STREQ("application/octet-stream", StaticContentType("noext"));
}

// 32 hexadecimal digits carry 128 bits. The digits are upper case, and two keys made in a row must
// differ.
TEST(SessionKeys, AreThirtyTwoHexDigitsAndDiffer) {
  const AnsiString a = NewSessionKey();
  EXPECT_EQ(32u, a.size());
  EXPECT_EQ(AnsiString::npos, a.find_first_not_of("0123456789ABCDEF"));
  EXPECT_NE(a, NewSessionKey());
}

}  // namespace
}  // namespace corvweb
