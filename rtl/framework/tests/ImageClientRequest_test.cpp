/*
 * Drives one grid request through HandleImageClientRequest against a data manager holding three
 * keyed records. A node tree is written raw into the request's data, the image answers it, and the
 * answer is read back from the data of the request's Result node. Without posted data or without
 * an image the handler returns false.
 */
#include "DataFields.h"
#include "DataImage.h"
#include "DataMan.h"
#include "PrintAnsi.h"
#include "Sectors.h"
#include "Streams.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using plat::Integer;

// The request is a plat object, so the smart pointer must release it through plat::Free instead of
// delete.
struct TFreeRequest {
  void operator()(plat::TObject* obj) const { plat::Free(obj); }
};

// A grid request posted as a raw node tree goes through the image, and the
// answered tree comes back as the raw data of the request's result.
TEST(ImageClientRequest, RawTreeInRawTreeOut) {
  plat::TOwned<qrv::TDataManager> dm{plat::Construct<qrv::TDataManager>()};
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName("ID");
  field->SetFieldType(plat::ftInteger);
  dm->SetKeyFieldNames("ID");
  dm->Open();
  for (Integer i = 1; i <= 3; ++i) {
    void* rec = dm->Relation()->InitRecord(true);
    dm->Relation()->SectorByName("ID")->SetBufInteger(rec, i);
    dm->Relation()->Add(rec);
  }
  plat::TOwned<qrv::TDataImage> image{plat::Construct<qrv::TDataImage>()};
  image->SetDataMan(dm.get());

  std::unique_ptr<qrv::TXMLRequest, TFreeRequest> request(qrv::TXMLRequest::CreateWithParams("books", "grid", "JSON=1"));
  EXPECT_FALSE(qrv::HandleImageClientRequest(image.get(), request.get()));  // nothing posted
  EXPECT_FALSE(qrv::HandleImageClientRequest(nullptr, request.get()));

  qrv::TXMLNodes posted;
  posted.SetValue("Command", "GetKeys");
  posted.SaveRawStream(request->GetData());
  ASSERT_TRUE(qrv::HandleImageClientRequest(image.get(), request.get()));
  qrv::TXMLNodes* result = request->NodeByName("Result", false);
  ASSERT_NE(result, nullptr);
  qrv::TXMLNodes answer;
  // Reading goes on from the stream's current position, hence the rewind before loading.
  result->GetData()->SetPosition(0);
  answer.LoadRawStream(result->GetData());
  EXPECT_ANSI_EQ(answer.GetValue("Keys"), "1,2,3");
  // JSON came in the request's parameter string, not in the posted tree.
  EXPECT_EQ(answer.GetIntVal("JSON"), 1);
}

}  // namespace
