// Per-session images of a module's reference books for the client grid.
// Each session keeps, in its book context, one image per object type and
// section; the book manager placed on a module finds or makes the image of
// the current session and answers the grid's requests against it, handing
// the image's events on to the module through its own events.
//
// An image remembers in its Tag the group its records were built for; a
// request for another group makes the next read of records rebuild them.
//
// Locking: the image table of a context carries its own reader/writer lock.
// Finding an image needs only reading; on a miss the table is taken for
// writing and searched once more before anything is made, so two requests that miss at once still
// end with one image. The images' own data are the data image's business.
#pragma once
#include "ClientContext.h"
#include "DataImage.h"
#include "MultiAccess.h"

#include <functional>

namespace qrv {

class TBookImage : public TDataImage {
 public:
  explicit TBookImage(plat::TComponent* owner = nullptr) : TDataImage(owner) {}
  Integer GroupID() const { return FGroupID; }
  void SetGroupID(Integer value) { FGroupID = value; }
  Integer SectionID() const { return FSectionID; }
  void SetSectionID(Integer value) { FSectionID = value; }

 private:
  Integer FGroupID = 0;
  Integer FSectionID = 0;
};

// What a book manager names as the class of its images.
using TBookImageClass = TBookImage* (*)();
template <class T>
TBookImage* NewBookImage() {
  return plat::Construct<T>(nullptr);
}

class TBookContext : public TClientContext {
 public:
  explicit TBookContext(plat::TComponent* owner = nullptr, IClientSession* session = nullptr);
  ~TBookContext() override;
  TMultiAccessRelation* Images() const { return FImages; }
  Integer ImageCount() const { return FImages->Count(); }

  // The image of (objType, sectionID); nil when there is none. The caller
  // holds the table's lock.
  TBookImage* FindImage(Integer objType, Integer sectionID) const;
  void AddImage(Integer objType, Integer sectionID, TBookImage* image);

 private:
  TMultiAccessRelation* FImages = nullptr;
};

using TAssignImageManagerEvent = std::function<void(TBookImage* Image, Integer ObjType)>;
using TResetDataImageEvent = std::function<void(TBookImage* Image, plat::TList* Buffers, IClientSession* Session)>;
using TNewImageRecordEvent =
    std::function<void(TBookImage* Image, void* Buffer, TXMLNodes* Request, IClientSession* Session)>;
using TCheckImageRequestEvent = std::function<void(TBookImage* Image, IXMLRequest* Request)>;
using TDeleteImageRecordEvent = std::function<void(TBookImage* Image, void* Buffer)>;
using TChangeImageRecordEvent = std::function<void(TBookImage* Image, void* NewBuf, void* OldBuf)>;
using TValidateImageRecordEvent = std::function<void(TBookImage* Image, void* NewBuf, void* OldBuf)>;
using TCheckRecordNodeEvent =
    std::function<void(TBookImage* Image, TXMLNodes* RecNode, TXMLNodes* Fields, void* Buffer, bool IsJSON)>;

class TBookManager : public TProjectComponent {
 public:
  explicit TBookManager(plat::TComponent* owner = nullptr) : TProjectComponent(owner) {}

  TDataManager* DefaultManager() const { return FDefaultManager; }
  void SetDefaultManager(TDataManager* value) { FDefaultManager = value; }
  TBookImageClass BookImageClass() const { return FBookImageClass; }
  void SetBookImageClass(TBookImageClass value) { FBookImageClass = value; }

  TAssignImageManagerEvent OnAssignImageManager;
  TResetDataImageEvent OnResetDataImage;
  TNewImageRecordEvent OnNewImageRecord;
  TCheckImageRequestEvent OnCheckImageRequest;
  TDeleteImageRecordEvent OnDeleteImageRecord;
  TChangeImageRecordEvent OnChangeImageRecord;
  TValidateImageRecordEvent OnValidateImageRecord;
  TCheckRecordNodeEvent OnCheckRecordNode;

  // The context's image of (objType, sectionID), made when missing; true
  // when image is set.
  bool CheckImage(TBookContext* context, Integer objType, Integer sectionID, TBookImage*& image);
  // Answers a grid request against the image its ObjType and SectionID name.
  bool HandleImageRequest(TBookContext* context, IXMLRequest* request);

 private:
  TBookImage* CreateImage(TBookContext* context, Integer objType, Integer sectionID);
  void InstallHandlers(TBookImage* image);

  TDataManager* FDefaultManager = nullptr;
  TBookImageClass FBookImageClass = nullptr;
};

}  // namespace qrv
