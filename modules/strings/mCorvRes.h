// The image store: numbered image lists whose pictures modules attach to
// their objects in replies to web clients. The library's built-in lists
// are merged in memory with the configuration's own table ImageRes when the
// first image is asked for; a configuration row replaces the built-in
// picture at its place. Changes of the configuration's pictures need the
// administrator's or the configuration right, and only whole BMP files are
// taken.
#pragma once
#include "ProjectModule.h"
#include "StringsX.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace qrv {
class TDataManager;
class TDataField;
class TQueryManager;
}  // namespace qrv

namespace strings {

using plat::AnsiString;
using plat::IInterface;
using plat::Integer;

class TpmCorvRes : public qrv::TElementImpl<TpmCorvRes, qrv::TProjectModule, qrv::IResources> {
 public:
  explicit TpmCorvRes(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{93CD11A2-F295-11D4-A5F3-0000E8D9CBDB}"; }
  static AnsiString WebIdent() { return "resources"; }
  Integer Version() override { return 268770220; }

  // ---- IResources
  AnsiString GetImageFile(Integer handle, Integer index, IInterface* stream) override;
  // No one on the server picks images: never a pick.
  plat::WordBool SelectImageIndex(Integer&) override { return 0; }

 private:
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetImage(qrv::IXMLRequest* request);
  void DeleteImage(qrv::IClientSession* session, Integer handle, Integer index);
  void InsertImage(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void LoadImage(qrv::IXMLRequest* request);

  // Opens the table and merges the built-in images, once.
  void CheckLoaded();
  void MergeBuiltIn();
  void NumberOwnImages(Integer handle);
  void CloseData();
  // The caller holds a lock of the table.
  void* FindImage(Integer handle, Integer index) const;
  // The rows of a handle: an empty index first, then by index and key.
  std::vector<void*> RowsOf(Integer handle) const;
  bool HasIndex(const void* rec) const;
  Integer IndexOf(const void* rec) const;
  AnsiString BitmapOf(Integer handle, Integer index);

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TDataManager* FssImageRes = nullptr;
  qrv::TDataField* FssImageResID = nullptr;
  qrv::TDataField* FssImageResHandleID = nullptr;
  qrv::TDataField* FssImageResListIndex = nullptr;
  qrv::TDataField* FssImageResBitmap = nullptr;
  std::mutex FLoadLock;
  std::atomic<bool> FLoaded{false};
};

}  // namespace strings
