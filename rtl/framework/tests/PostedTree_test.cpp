// The tree a client posts, read from a real request the way modules read
// it: nothing posted (no request, no stream, an empty one) gives false, a
// posted tree loads whole however the stream was left, and the stream is
// rewound for whoever reads it next.
#include "PostedTree.h"

#include "PrintAnsi.h"
#include "Streams.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using qrv::TXMLNodes;
using qrv::TXMLRequest;

struct TFreePosted {
  void operator()(plat::TObject* obj) const { plat::Free(obj); }
};
using TPostedRequestPtr = std::unique_ptr<TXMLRequest, TFreePosted>;

// The content, read in its own format, stored in the raw form the server
// hands modules; the tree posted, as JSON.
AnsiString PostTree(TXMLRequest& request, const AnsiString& content, const char* format) {
  TXMLNodes tree;
  tree.LoadString(content, format);
  plat::TMemoryStream raw;
  tree.SaveRawStream(&raw);
  request.Data()->WriteBuffer(raw.Memory(), static_cast<plat::Integer>(raw.Size()));
  return tree.GetJSONString(0);
}

TEST(PostedTree, LoadsWhatWasPostedAndRewindsForTheNextReader) {
  const struct {
    const char* Name;
    const char* Params;
    const char* Format;  // nullptr: nothing posted, "": an empty stream
    AnsiString Content;
    bool AtEnd;  // a reader before left the stream at its end
  } cases[] = {
      {"no stream", "", nullptr, "", false},
      {"empty stream", "", "", "", false},
      {"xml", "", "XML", "<Data><Name>Ivanov</Name><Days>12</Days><Day>1</Day><Day>2</Day></Data>", false},
      {"json", "JSON=1", "JSON", R"({"Ranges":[{"From":"1900-04-10"},{"From":"1900-10-27"}],"Kind":4})", false},
      {"left at its end", "", "XML", "<Data><Days>3</Days></Data>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPostedRequestPtr request(TXMLRequest::CreateWithParams("m", "t", c.Params));
    if (!c.Format) {
      TXMLNodes tree;
      EXPECT_FALSE(qrv::HasPostedData(request.get()));
      EXPECT_FALSE(qrv::LoadPostedTree(request.get(), tree));
      continue;
    }
    plat::TMemoryStream* data = request->Data();
    const AnsiString posted = *c.Format ? PostTree(*request, c.Content, c.Format) : AnsiString();
    ASSERT_EQ(posted.empty(), c.Content.empty());
    const auto size = data->Size();
    if (c.AtEnd) data->SetPosition(size);
    EXPECT_EQ(qrv::HasPostedData(request.get()), !posted.empty());
    // Two readers in turn: the second gets the same whole tree.
    for (int reader = 0; reader < 2; ++reader) {
      TXMLNodes tree;
      EXPECT_EQ(qrv::LoadPostedTree(request.get(), tree), !posted.empty()) << reader;
      if (!posted.empty()) EXPECT_EQ(tree.GetJSONString(0), posted) << reader;
      EXPECT_EQ(data->Position(), 0) << reader;
      EXPECT_EQ(data->Size(), size) << reader;
    }
  }
  TXMLNodes tree;
  EXPECT_FALSE(qrv::HasPostedData(nullptr));
  EXPECT_FALSE(qrv::LoadPostedTree(nullptr, tree)) << "no request";
  EXPECT_EQ(tree.Count(), 0);
}

}  // namespace
