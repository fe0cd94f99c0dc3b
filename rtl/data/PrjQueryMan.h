// The query manager of modules whose tables are kept in step between
// clients. It turns synchronisation on for the data managers that use it
// and keeps a list of client entries; each entry names a data manager and
// the fields a client needs, and packs one record into a fixed binary image
// (key sectors, then the required sectors) or applies a received image.
//
// Image layout, little-endian: ID1 (2 bytes, the manager's ClientID), ID2
// (2, the entry's ClientID), KeySize (2), BufSize (2), status (4), then
// BufSize bytes of raw sector values. Only fixed-width sectors can travel:
// a text kept outside the record has no room in the image. A received
// image must announce exactly the receiver's own sizes and carry all its
// bytes, or it is refused whole.
#pragma once
#include "QueryMan.h"

#include "Com.h"

#include <memory>
#include <vector>

namespace plat {
class TMemoryStream;
}

namespace qrv {

class TDataManager;
class TSector;
class TPrjQueryManager;

// Bytes in front of the record data: ID1, ID2, KeySize, BufSize, status.
constexpr Integer ClientImageHeaderSize = 12;

class TClientListItem : public plat::TCollectionItem {
 public:
  explicit TClientListItem(plat::TCollection* collection = nullptr);
  ~TClientListItem() override;

  TDataManager* DataManager() const { return FDataManager; }
  // Moves the synchronisation option from the previous manager to value.
  void SetDataManager(TDataManager* value);
  Integer ClientID() const { return FClientID; }
  void SetClientID(Integer value) { FClientID = value; }
  const AnsiString& RequiredFields() const { return FRequiredFields; }
  void SetRequiredFields(const AnsiString& value) { FRequiredFields = value; }
  void Assign(plat::TPersistent* source) override;
  AnsiString DisplayName() const override;

  // Prepares the image; false without a data manager or its relation.
  bool InitStreamData();
  bool DoneStreamData();
  // The image of one record as a stream over the entry's own buffer (not a
  // copy: the next pack overwrites it); nil when it cannot be prepared.
  plat::TComPtr<plat::IStream> PackDataStream(Integer status, const void* recBuf);
  // Applies a received image; raises EReadError when its sizes are not the
  // receiver's or it is shorter than it announces.
  void ReceiveData(plat::IStream* stream);

  // The manager's forgetting of a data manager that goes away.
  void ForgetDataManager() { FDataManager = nullptr; }
  Integer KeySize() const { return FKeySize; }
  Integer BufSize() const { return FBufSize; }

 private:
  TPrjQueryManager* Manager() const;
  bool AddSectors(const AnsiString& names);

  TDataManager* FDataManager = nullptr;
  Integer FClientID = 0;
  AnsiString FRequiredFields;
  std::unique_ptr<plat::TMemoryStream> FStream;
  std::vector<TSector*> FSectors;
  Integer FKeySize = 0;
  Integer FBufSize = 0;
};

class TClientListCollection : public plat::TCollection {
 public:
  explicit TClientListCollection(TQueryManager* queryManager);
  TQueryManager* QueryManager() const { return FQueryManager; }
  TClientListItem* Item(Integer index) const { return static_cast<TClientListItem*>(Items(index)); }

 private:
  TQueryManager* FQueryManager = nullptr;
};

class TPrjQueryManager : public TQueryManager {
 public:
  explicit TPrjQueryManager(plat::TComponent* owner = nullptr);
  ~TPrjQueryManager() override;

  TClientListCollection* ClientList() const { return FClientList.get(); }
  void SetClientList(plat::TCollection* value) { FClientList->Assign(value); }
  Integer ClientID() const { return FClientID; }
  void SetClientID(Integer value) { FClientID = value; }
  bool Locked() const { return FLocked; }
  void SetLocked(bool value) { FLocked = value; }

  TClientListItem* FindClient(Integer clientID) const;
  bool SynchActive() override;
  void SetModule(const AnsiString& value) override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  std::unique_ptr<TClientListCollection> FClientList;
  Integer FClientID = 0;
  bool FLocked = true;
};

}  // namespace qrv
