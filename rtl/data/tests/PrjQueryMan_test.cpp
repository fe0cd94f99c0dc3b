/*
 * Checks how the client entries of a query manager pack a record of a data manager into a byte
 * image and take such an image back. An entry first gets its data manager and its required fields;
 * packing then writes a header, the key sector and the required sectors to a stream, which the
 * helpers copy into a byte vector. Those bytes, whole or altered, go back through ReceiveData,
 * which refuses sizes that differ from its own. Linking an entry to a data manager also switches
 * the synchronisation option, so the tests watch that option as the link moves.
 */
#include "PrjQueryMan.h"

#include "ComStream.h"
#include "DataManFixture.h"
#include "Streams.h"

#include <cstring>

namespace {

using namespace qrvtest;
using plat::Byte;

bool Synchronized(TDataManager* dm) { return dm->HasOption(dmoSynchronization); }

// The bytes an IStream holds from position 0.
std::vector<Byte> BytesOf(plat::IStream* stream) {
  // Takes at most 256 bytes; a longer image would come back cut without an error, so keep the test
  // records below that.
  std::vector<Byte> bytes(256);
  plat::Cardinal got = 0;
  stream->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  stream->Read(bytes.data(), static_cast<plat::Cardinal>(bytes.size()), &got);
  bytes.resize(got);
  return bytes;
}

// soReference leaves the holder with the caller, so it must outlive the returned adapter, and each
// call replaces the bytes an earlier adapter would read.
plat::TComPtr<plat::IStream> StreamOf(const std::vector<Byte>& bytes, plat::TMemoryStream* holder) {
  holder->Clear();
  holder->Write(bytes.data(), static_cast<Integer>(bytes.size()));
  return plat::TComPtr<plat::IStream>(plat::Construct<plat::TStreamAdapter>(holder, plat::soReference));
}

class PrjQueryManTest : public DataManFixture {
 protected:
  void SetUp() override {
    DataManFixture::SetUp();
    Dm->Open();
    // Two different bytes, so a swapped byte order shows: stored low byte first, the image begins
    // 02 01.
    Manager->SetClientID(0x0102);
    Item = static_cast<TClientListItem*>(Manager->ClientList()->Add());
    Item->SetClientID(7);
  }
  TOwned<TPrjQueryManager> Manager{plat::Construct<TPrjQueryManager>()};
  TClientListItem* Item = nullptr;
};

TEST_F(PrjQueryManTest, EntriesMoveTheSynchronisationOptionAndNameThemselves) {
  EXPECT_TRUE(Manager->Locked());
  EXPECT_EQ(Manager->FindClient(7), Item);
  EXPECT_EQ(Manager->FindClient(8), nullptr);
  EXPECT_EQ(Item->PackDataStream(0, nullptr).Get(), nullptr) << "no data manager, no image";
  Item->ReceiveData(nullptr);

  TOwned<TDataManager> other{plat::Construct<TDataManager>()};
  Dm->SetName("dmOrders");
  Item->SetDataManager(Dm.get());
  EXPECT_TRUE(Synchronized(Dm.get()));
  Item->SetClientID(3);
  EXPECT_ANSI_EQ(Item->DisplayName(), "dmOrders [3]");
  Item->SetDataManager(other.get());
  EXPECT_FALSE(Synchronized(Dm.get()));
  EXPECT_TRUE(Synchronized(other.get()));
  other.reset();
  EXPECT_EQ(Item->DataManager(), nullptr) << "a data manager that goes away is forgotten";
}

TEST_F(PrjQueryManTest, SettingTheModuleSynchronisesTheOwnersDataManagers) {
  TOwned<plat::TComponent> owner{plat::Construct<plat::TComponent>(nullptr)};
  auto* qm = plat::Construct<TPrjQueryManager>(owner.get());
  auto* mine = plat::Construct<TDataManager>(owner.get());
  // Same owner but no query manager set: ownership alone must not switch the option on.
  auto* foreign = plat::Construct<TDataManager>(owner.get());
  mine->SetQueryManager(qm);
  qm->SetModule("");
  EXPECT_FALSE(Synchronized(mine)) << "an empty module touches nothing";
  qm->SetModule("Books");
  EXPECT_TRUE(Synchronized(mine));
  EXPECT_FALSE(Synchronized(foreign));
}

TEST_F(PrjQueryManTest, PackWritesHeaderStatusKeyAndRequiredSectors) {
  Item->SetDataManager(Dm.get());
  Item->SetRequiredFields("Salary");
  auto first = Item->PackDataStream(5, Find(2));
  ASSERT_TRUE(first);
  std::vector<Byte> image = BytesOf(first.Get());
  const Integer keySize = Sector("ID")->Size();
  const Integer bufSize = keySize + Sector("Salary")->Size();
  ASSERT_EQ(static_cast<Integer>(image.size()), ClientImageHeaderSize + bufSize);
  EXPECT_EQ(image[0] | image[1] << 8, 0x0102);
  EXPECT_EQ(image[2] | image[3] << 8, 7);
  EXPECT_EQ(image[4] | image[5] << 8, keySize);
  EXPECT_EQ(image[6] | image[7] << 8, bufSize);
  EXPECT_EQ(image[8], 5);
  Integer id = 0;
  std::memcpy(&id, &image[12], sizeof id);
  EXPECT_EQ(id, 2);
  double salary = 0;
  // The required sector starts right after the key, at 12 + keySize; memcpy reads it whatever
  // alignment that offset has.
  std::memcpy(&salary, &image[12 + keySize], sizeof salary);
  EXPECT_DOUBLE_EQ(salary, 200);

  auto second = Item->PackDataStream(8, Find(3));
  // The first adapter is read again on purpose: packing record 3 overwrote the bytes it shows, so
  // an image must be used up before the same entry packs the next.
  std::vector<Byte> again = BytesOf(first.Get());
  std::memcpy(&id, &again[12], sizeof id);
  EXPECT_EQ(id, 3) << "both adapters show the one image";
  EXPECT_EQ(again[8], 8);
}

TEST_F(PrjQueryManTest, ReceivedImagesMustMatchTheReceiversSizes) {
  Item->SetDataManager(Dm.get());
  Item->SetRequiredFields("Salary");
  const std::vector<Byte> good = BytesOf(Item->PackDataStream(4, Find(1)).Get());
  plat::TMemoryStream holder;
  EXPECT_NO_THROW(Item->ReceiveData(StreamOf(good, &holder).Get()));

  struct Case {
    const char* Name;
    std::vector<Byte> Bytes;
  };
  std::vector<Byte> larger = good, keyShift = good;
  // Only the announced size changes while the payload keeps its length, so the header and the
  // bytes no longer agree.
  larger[6] = static_cast<Byte>(larger[6] + 100);
  keyShift[4] = static_cast<Byte>(keyShift[4] + 1);
  for (const Case& c : {Case{"shorter than announced", std::vector<Byte>(good.begin(), good.end() - 3)},
                        Case{"header cut", std::vector<Byte>(good.begin(), good.begin() + 10)},
                        Case{"larger buffer announced", larger}, Case{"other key size", keyShift}})
    EXPECT_THROW(Item->ReceiveData(StreamOf(c.Bytes, &holder).Get()), plat::EReadError) << c.Name;
}

// Texts kept outside the record (variable-length strings, memos) have no
// fixed slot in the image.
TEST_F(PrjQueryManTest, LongTextsCannotTravelInAnImage) {
  ASSERT_TRUE(IsLongType(Sector("Name")->DataType()));
  Item->SetDataManager(Dm.get());
  Item->SetRequiredFields("Salary;Name");
  EXPECT_THROW(Item->PackDataStream(0, Find(1)), plat::EDatabaseError);
}

}  // namespace
