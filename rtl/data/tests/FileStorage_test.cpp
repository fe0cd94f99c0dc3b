// Static sets kept in a compound file: element names, attaching and
// detaching, the load and save brackets, write-through after posts, further
// named streams and read-only storages.
#include "FileStorage.h"

#include "PrintAnsi.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qrv;
using plat::Construct;
using plat::TOwned;

namespace {

class FileStorageTest : public testing::Test {
 protected:
  // The set comes back closed, with its fields defined, so each test decides whether it or the
  // storage opens it.
  TOwned<TStaticSet> NewSet(const char* name) {
    TOwned<TStaticSet> set(Construct<TStaticSet>());
    set->SetName(name);
    set->FieldDefs()->Add("ID", plat::ftInteger);
    set->FieldDefs()->Add("Name", plat::ftString, 10);
    return set;
  }
  static void Add(TStaticSet* set, Integer id) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(id);
    set->FieldByName("Name")->SetAsString("N" + std::to_string(id));
    set->Post();
  }
  // Reads the file through a TStorage of its own, opened read-only, so it sees what was really
  // written. The names are sorted so that the checks do not depend on their order in the file.
  std::vector<AnsiString> Elements() {
    TStorage storage(File, true);
    std::vector<AnsiString> names = storage.SectionNames();
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters: File is made from Folder, and Storage, declared last, is
  // destroyed first, while the folder still exists.
  qrvtest::TTempFolder Folder;
  AnsiString File = Folder.File("sets.stg");
  TOwned<TFileStorage> Storage{Construct<TFileStorage>()};
};

TEST_F(FileStorageTest, SetsAreKeptUnderTheirNames) {
  auto orders = NewSet("Orders");
  auto lines = NewSet("Lines");
  orders->Open();
  lines->Open();
  Add(orders.get(), 1);
  Add(lines.get(), 2);
  orders->SetFileStorage(Storage.get());  // no file name yet: nothing happens
  lines->SetFileStorage(Storage.get());
  EXPECT_EQ(2u, Storage->StaticSets().size());
  EXPECT_TRUE(Storage->IsModified());
  Storage->SetFileName(File);
  Storage->SaveData();
  EXPECT_FALSE(Storage->IsModified());
  EXPECT_EQ((std::vector<AnsiString>{"Lines", "Orders"}), Elements());
  // A set's file name takes the place of its name as the element name. The next save writes
  // "Archive" and leaves the former element "Orders" in the file.
  orders->SetFileName("Archive");
  Storage->SaveData();
  EXPECT_EQ((std::vector<AnsiString>{"Archive", "Lines", "Orders"}), Elements());
  // Another set of the same name reads what was kept.
  lines->SetFileStorage(nullptr);
  auto again = NewSet("Lines");
  // With a file name set, attaching a closed set opens it and loads its element at once.
  again->SetFileStorage(Storage.get());
  EXPECT_TRUE(again->Active());
  EXPECT_EQ(1, again->RecordCount());
  EXPECT_EQ(2, again->FieldByName("ID")->AsInteger());
  again->SetFileStorage(nullptr);  // the storage opened it: detaching closes it
  EXPECT_FALSE(again->Active());
}

TEST_F(FileStorageTest, SaveDataClosesOnlyWhatLoadDataOpened) {
  Storage->SetFileName(File);
  {
    // Puts an element "Seed" into the file, then detaches the set before it goes out of scope.
    auto seed = NewSet("Seed");
    seed->Open();
    Add(seed.get(), 5);
    seed->SetFileStorage(Storage.get());
    Storage->SaveData();
    seed->SetFileStorage(nullptr);
  }
  auto open = NewSet("Open");
  open->Open();
  auto seed = NewSet("Seed");
  // Without a file name the sets can be attached while seed stays closed, which leaves the opening
  // to LoadData.
  Storage->SetFileName("");
  open->SetFileStorage(Storage.get());
  seed->SetFileStorage(Storage.get());
  EXPECT_FALSE(seed->Active());  // no file name: attaching does not open
  Storage->SetFileName(File);
  Storage->LoadData();
  EXPECT_TRUE(seed->Active());
  EXPECT_EQ(5, seed->FieldByName("ID")->AsInteger());
  Storage->SaveData();
  EXPECT_FALSE(seed->Active());
  EXPECT_TRUE(open->Active());
}

TEST_F(FileStorageTest, ForcedUpdatesWriteEveryPost) {
  Storage->SetFileName(File);
  auto set = NewSet("Live");
  set->SetOptions(set->Options() + sdoForceUpdates);
  set->SetFileStorage(Storage.get());
  Add(set.get(), 7);
  // The post alone has written the set; SaveData is not called in this test.
  EXPECT_FALSE(set->IsModified());
  auto reader = NewSet("Live");
  TOwned<TFileStorage> other(Construct<TFileStorage>());
  // A second storage on the same file shows that the record reached the file and not just the
  // first storage's memory.
  other->SetFileName(File);
  other->SetReadOnly(true);
  reader->SetFileStorage(other.get());
  EXPECT_EQ(1, reader->RecordCount());
}

TEST_F(FileStorageTest, OpenBracketsNest) {
  Storage->SetFileName(File);
  Storage->Open();
  Storage->Open();
  Storage->Close();
  // Two opens and one close leave the level at 1, so the file stays open; the next close brings it
  // to 0 and lets it go.
  EXPECT_NE(nullptr, Storage->Storage());
  Storage->Close();
  EXPECT_EQ(nullptr, Storage->Storage());
  Storage->Close();  // one too many: nothing
  EXPECT_EQ(0, Storage->StateLevel());
  Storage->SetFileName("");
  // Without a file name there is nothing to open, but the bracket may still be opened and closed.
  Storage->Open();
  EXPECT_EQ(nullptr, Storage->Storage());
  Storage->Close();
}

TEST_F(FileStorageTest, NamedStreamsGoThroughTheHandlers) {
  Storage->SetFileName(File);
  TOwned<TAnsiStrings> names(Construct<TAnsiStrings>());
  names->Add("Settings");
  // An empty name is skipped but keeps its place: the handlers get indexes 0 and 2, so the values
  // written are 0 and 20.
  names->Add("");
  names->Add("Notes");
  Storage->SetStreams(names.get());
  std::vector<Integer> seen;
  Storage->OnSaveData = [&](TFileStorage*, TAxStream* s, Integer index) {
    seen.push_back(index);
    s->WriteInt32(index * 10);
  };
  Storage->SaveStreams();
  EXPECT_EQ((std::vector<Integer>{0, 2}), seen);
  std::vector<Integer> read;
  Storage->OnLoadData = [&](TFileStorage*, TAxStream* s, Integer) { read.push_back(s->ReadInt32()); };
  Storage->LoadStreams();
  EXPECT_EQ((std::vector<Integer>{0, 20}), read);
  Storage->SetStreams(nullptr);
  EXPECT_EQ(0, Storage->Streams()->Count());
}

TEST_F(FileStorageTest, ReadOnlyStorageNeverClaimsASave) {
  Storage->SetReadOnly(true);
  Storage->SetFileName(File);  // no such file yet
  auto set = NewSet("Data");
  set->Open();
  Add(set.get(), 1);
  // Caught by hand because the message is checked too, which EXPECT_THROW cannot do.
  try {
    Storage->SaveStaticSet(set.get(), "Data");
    FAIL() << "saved into a missing file";
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ("Файл не существует", AnsiString(e.Message()));
  }
  {
    TStorage create(File, false);  // the file exists now, without the element
  }
  // The file is there now, but the storage is still read-only, so the save has to fail again.
  EXPECT_THROW(Storage->SaveStaticSet(set.get(), "Data"), plat::Exception);
  // A failed save must leave the set marked as modified, or its changes would pass for saved.
  EXPECT_TRUE(set->IsModified());
  Storage->LoadStaticSet(set.get(), "Data");  // no element: nothing read
  EXPECT_EQ(1, set->RecordCount());
}

}  // namespace
