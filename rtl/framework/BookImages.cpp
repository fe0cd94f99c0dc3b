/*
 * Serves grid requests from images cached in a table sorted by object type and section.
 * HandleImageRequest has CheckImage look the image up; on a miss CreateImage builds it,
 * InstallHandlers wires it to the manager's events, and AddImage stores it in the context. The
 * context owns the stored images and frees them when it is destroyed. The handlers capture the
 * manager by pointer, so it must stay alive while its images are in use.
 */
#include "BookImages.h"

#include "DataMan.h"
#include "DataManRequests.h"
#include "Sectors.h"
#include "XMLRequest.h"

#include <array>

namespace qrv {

namespace {

TSector* ImageSector(TRelation* images) { return images->SectorByName("Image"); }

}  // namespace

// ---- TBookContext -------------------------------------------------------------

TBookContext::TBookContext(plat::TComponent* owner, IClientSession* session)
    : TClientContext(owner, session), FImages(plat::Construct<TMultiAccessRelation>("BookImages")) {
  FImages->AddSector("ObjType", 0, 4, sdtInt);
  FImages->AddSector("SectionID", 5, 4, sdtInt);
  FImages->AddSector("Image", 10, 8, sdtPointer);
  FImages->Open();
  // FindImage relies on this order: its search values must come in the same sequence as these
  // sectors.
  FImages->SetOrder("ObjType;SectionID");
}

TBookContext::~TBookContext() {
  // The table holds bare pointers, so the images are freed here by hand. Each pointer is cleared
  // before its image goes, and the table is freed last because the loop reads from it.
  TSector* sector = ImageSector(FImages);
  for (Integer i = 0; i < FImages->Count(); ++i) {
    void* rec = FImages->Records(i);
    auto* image = static_cast<TBookImage*>(sector->GetBufPointer(rec));
    sector->SetBufPointer(rec, nullptr);
    plat::Free(image);
  }
  plat::Free(FImages);
}

TBookImage* TBookContext::FindImage(Integer objType, Integer sectionID) const {
  const std::array<Integer, 2> values{objType, sectionID};
  void* rec = nullptr;
  // A negative result or a null record both count as a miss.
  if (FImages->FindInt32OrderedBuffer(std::span<const Integer>(values), rec) < 0 || !rec) return nullptr;
  return static_cast<TBookImage*>(ImageSector(FImages)->GetBufPointer(rec));
}

// Passes ownership of image to the context. Duplicates are not looked for here: the caller
// searches first, under the write lock, as CheckImage does.
void TBookContext::AddImage(Integer objType, Integer sectionID, TBookImage* image) {
  void* rec = FImages->InitRecord(true);
  FImages->SectorByName("ObjType")->SetBufInteger(rec, objType);
  FImages->SectorByName("SectionID")->SetBufInteger(rec, sectionID);
  ImageSector(FImages)->SetBufPointer(rec, image);
  FImages->CheckIn(rec, -1);
}

// ---- TBookManager ---------------------------------------------------------------

bool TBookManager::CheckImage(TBookContext* context, Integer objType, Integer sectionID, TBookImage*& image) {
  image = nullptr;
  if (!context) return false;
  TMultiAccessRelation* images = context->Images();
  images->BeginRead();
  try {
    image = context->FindImage(objType, sectionID);
    if (!image) {
      // The read lock is still held here, so writing nests inside reading; the two handlers below
      // release them in reverse order before the exception goes on.
      images->BeginWrite();
      try {
        // Another request of the session may have made it meanwhile.
        image = context->FindImage(objType, sectionID);
        if (!image) {
          image = CreateImage(context, objType, sectionID);
          context->AddImage(objType, sectionID, image);
        }
      } catch (...) {
        images->EndWrite();
        throw;
      }
      images->EndWrite();
    }
  } catch (...) {
    images->EndRead();
    throw;
  }
  images->EndRead();
  return image != nullptr;
}

TBookImage* TBookManager::CreateImage(TBookContext* context, Integer objType, Integer sectionID) {
  TBookImage* image = FBookImageClass ? FBookImageClass() : plat::Construct<TBookImage>(nullptr);
  try {
    image->SetContext(context);
    image->SetObjType(objType);
    image->SetSectionID(sectionID);
    image->SetKeyFieldName("ID");
    // The default goes in first so that the event can replace it for this objType. The title field
    // is chosen after both, since it depends on which manager the image ended up with.
    if (FDefaultManager) image->SetDataMan(FDefaultManager);
    if (OnAssignImageManager) OnAssignImageManager(image, objType);
    if (image->TitleFieldName().empty() && image->DataMan() && image->DataMan()->FindField("Name"))
      image->SetTitleFieldName("Name");
    InstallHandlers(image);
  } catch (...) {
    plat::Free(image);
    throw;
  }
  return image;
}

void TBookManager::InstallHandlers(TBookImage* image) {
  auto session = [](TDataImage* sender) {
    return sender->Context() ? sender->Context()->Session() : nullptr;
  };
  // Tag holds the group of the last rebuild, so a differing GroupID drops the old records before
  // they are read.
  image->OnGetRecords = [](TDataImage* sender, TImageRequestToken) {
    auto* book = dynamic_cast<TBookImage*>(sender);
    if (book && book->GroupID() != book->Tag()) book->ResetRecords(0);
  };
  // Whether an event is set is tested once, when the image is made. An event first assigned later
  // does not reach existing images, while replacing one already set does, because the lambda calls
  // the member through this.
  if (OnResetDataImage)
    image->OnResetImage = [this, session](TDataImage* sender, plat::TList* buffers, TSessionContext*, bool& asKey,
                                          Integer) {
      auto* book = dynamic_cast<TBookImage*>(sender);
      if (!book) return;
      asKey = false;
      OnResetDataImage(book, buffers, session(sender));
      // Recorded after the event returns: if it throws, Tag keeps the old group and the next read
      // resets again.
      book->SetTag(book->GroupID());
    };
  if (OnNewImageRecord)
    image->OnNewRecord = [this, session](TDataImage* sender, void* buffer, TXMLNodes* request, TSessionContext*) {
      if (auto* book = dynamic_cast<TBookImage*>(sender)) OnNewImageRecord(book, buffer, request, session(sender));
    };
  if (OnDeleteImageRecord)
    image->OnDeleteRecord = [this](TDataImage* sender, void* buffer) {
      if (auto* book = dynamic_cast<TBookImage*>(sender)) OnDeleteImageRecord(book, buffer);
    };
  if (OnChangeImageRecord)
    image->OnChangeRecord = [this](TDataImage* sender, void* newBuf, void* oldBuf) {
      if (auto* book = dynamic_cast<TBookImage*>(sender)) OnChangeImageRecord(book, newBuf, oldBuf);
    };
  if (OnValidateImageRecord)
    image->OnValidateRecord = [this](TDataImage* sender, void* newBuf, void* oldBuf) {
      if (auto* book = dynamic_cast<TBookImage*>(sender)) OnValidateImageRecord(book, newBuf, oldBuf);
    };
  if (OnCheckRecordNode)
    image->OnCheckRecNode = [this](TDataImage* sender, TXMLNodes* recNode, TXMLNodes* fields, void* buffer,
                                   bool isJSON) {
      if (auto* book = dynamic_cast<TBookImage*>(sender)) OnCheckRecordNode(book, recNode, fields, buffer, isJSON);
    };
}

bool TBookManager::HandleImageRequest(TBookContext* context, IXMLRequest* request) {
  if (!request) return false;
  TBookImage* image = nullptr;
  if (!CheckImage(context, request->Get_IntPrm("ObjType"), request->Get_IntPrm("SectionID"), image)) return false;
  TXMLNodes* root = request->Get_Handle();
  if (!root || !root->HasData()) return false;
  // Must precede HandleRequest, whose reading of records compares this group with Tag.
  // OnCheckImageRequest runs in between and sees the new group.
  image->SetGroupID(request->Get_IntPrm("GroupID"));
  if (OnCheckImageRequest) OnCheckImageRequest(image, request);
  return HandleRawTreeRequest(request, [image](TXMLNodes* tree) { return image->HandleRequest(tree); });
}

}  // namespace qrv
