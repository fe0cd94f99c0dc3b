// Blob pages: the page arithmetic of the blob manager, walks over damaged
// chains, and blob fields of a static set kept in pages through TDataStream.
#include "BlobMan.h"

#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qrv;
using plat::Construct;
using plat::TOwned;

namespace {

// The letters repeat every 26 bytes while a page holds 32, so neighbouring full pages differ and a
// swapped or shifted page shows up in a comparison.
std::string Bytes(Integer count, char first = 'a') {
  std::string s(static_cast<size_t>(count), '\0');
  for (Integer i = 0; i < count; ++i) s[static_cast<size_t>(i)] = static_cast<char>(first + i % 26);
  return s;
}

// Works on a blob manager alone, without a dataset around it. Page size 0 is asked for and 32
// comes out, the size behind the numbers in these tests.
class BlobManagerTest : public testing::Test {
 protected:
  // A blob of count bytes from its first page; answers the first page ID.
  Integer NewBlob(Integer count) {
    Integer first = Man->CreatePage();
    TPagePos pos{first, 0};
    std::string data = Bytes(count);
    EXPECT_EQ(count, Man->Write(data.data(), pos, count));
    return first;
  }
  // The Size of each page along the chain.
  std::vector<Integer> Sizes(Integer first) {
    std::vector<Integer> sizes;
    // FindPage makes the page the current record, from which Size and Next are then read. The walk
    // ends at an ID that names no page, so it must not be given a chain that leads back into
    // itself.
    for (Integer id = first; Man->FindPage(id); id = Man->FieldByName("Next")->AsInteger())
      sizes.push_back(Man->FieldByName("Size")->AsInteger());
    return sizes;
  }
  std::string ReadAll(Integer first) {
    std::string out(static_cast<size_t>(Man->GetLogicalSize(first)), '\0');
    TPagePos pos{first, 0};
    // Cut to what Read really delivered, so a short read fails the comparison instead of passing
    // with trailing zeros.
    out.resize(static_cast<size_t>(Man->Read(out.data(), pos, static_cast<Integer>(out.size()))));
    return out;
  }
  // Makes page id name next as its following page.
  void Link(Integer id, Integer next) {
    ASSERT_TRUE(Man->FindPage(id));
    Man->Edit();
    Man->FieldByName("Next")->SetAsInteger(next);
    Man->Post();
  }

  TOwned<TBlobManager> Man{TBlobManager::CreateWithPageSize(nullptr, 0, false)};
};

TEST_F(BlobManagerTest, SmallPageSizesBecomeThirtyTwo) {
  EXPECT_EQ(32, Man->PageSize());
  EXPECT_TRUE(Man->Active());
  EXPECT_TRUE(Man->CachedUpdates());
  Integer first = NewBlob(100);
  // 100 bytes fill three pages of 32 and leave 4 for the last.
  EXPECT_EQ((std::vector<Integer>{32, 32, 32, 4}), Sizes(first));
  EXPECT_EQ(100, Man->GetLogicalSize(first));
  EXPECT_EQ(Bytes(100), ReadAll(first));
  TOwned<TBlobManager> big(TBlobManager::CreateWithPageSize(nullptr, 64, false));
  EXPECT_EQ(64, big->PageSize());
}

TEST_F(BlobManagerTest, WriteEndsTheBlobAtItsLastByte) {
  Integer first = NewBlob(100);
  TPagePos pos;
  ASSERT_TRUE(Man->SetLogicalPos(first, pos, 40));
  // Position 40 is 32 + 8, so it lies at offset 8 of the second page.
  EXPECT_EQ(8, pos.Offset);
  std::string ten(10, '#');
  EXPECT_EQ(10, Man->Write(ten.data(), pos, 10));
  // Ten bytes from offset 8 end the second page at 18, and the blob at 32 + 18 = 50. The two pages
  // behind it are freed, which leaves 2 of 4 records.
  EXPECT_EQ((std::vector<Integer>{32, 18}), Sizes(first));
  EXPECT_EQ(50, Man->GetLogicalSize(first));
  EXPECT_EQ(Bytes(100).substr(0, 40) + ten, ReadAll(first));
  EXPECT_EQ(2, Man->RecordCount());
}

TEST_F(BlobManagerTest, PositionsOutsideTheChain) {
  Integer first = NewBlob(70);
  Integer other = NewBlob(5);
  EXPECT_EQ(70, Man->GetLogicalPos(first, TPagePos{other, 3}));  // not in the chain: its size
  TPagePos pos;
  ASSERT_TRUE(Man->SetLogicalPos(first, pos, 64));  // the end of a page stays on it
  // 64 is both the end of the second page and the start of the third; offset 32 shows that the
  // second was chosen.
  EXPECT_EQ(32, pos.Offset);
  EXPECT_EQ(64, Man->GetLogicalPos(first, pos));
  char c = 0;
  EXPECT_EQ(1, Man->Read(&c, pos, 1));  // the next read moves on
  EXPECT_EQ(Bytes(70)[64], c);
  // One past the end of 70 bytes fails and clears the position. With ID 0, reads and writes move
  // no bytes, and the logical position comes out as the blob's size.
  EXPECT_FALSE(Man->SetLogicalPos(first, pos, 71));
  EXPECT_EQ(0, pos.ID);
  EXPECT_EQ(0, Man->Read(&c, pos, 1));
  EXPECT_EQ(0, Man->Write(&c, pos, 1));
  EXPECT_EQ(70, Man->GetLogicalPos(first, pos));
  EXPECT_FALSE(Man->SetLogicalPos(0, pos, 0));
}

TEST_F(BlobManagerTest, StreamsLoadIntoNewChainsAndSaveWhole) {
  Integer first = NewBlob(40);
  plat::TMemoryStream source;
  std::string data = Bytes(75, 'A');
  source.WriteBuffer(data.data(), 75);
  Integer loaded = Man->LoadPage(first, &source);
  EXPECT_NE(first, loaded);
  // Loading replaces the chain: the old pages go and the caller must store the new ID.
  EXPECT_FALSE(Man->FindPage(first));
  EXPECT_EQ(data, ReadAll(loaded));
  plat::TMemoryStream saved;
  EXPECT_EQ(75, Man->SavePage(loaded, &saved));
  EXPECT_EQ(data, std::string(static_cast<const char*>(saved.Memory()), 75));
  plat::TMemoryStream empty;
  // An empty stream frees the old chain too but makes no new one, so the answer is 0 and no record
  // remains.
  EXPECT_EQ(0, Man->LoadPage(loaded, &empty));
  EXPECT_EQ(0, Man->LoadPage(0, nullptr));
  EXPECT_EQ(0, Man->RecordCount());
  EXPECT_EQ(0, Man->SavePage(loaded, &saved));
}

TEST_F(BlobManagerTest, DamagedChainsEndEveryWalk) {
  Integer first = NewBlob(10);
  Link(first, first);  // names itself
  plat::TMemoryStream saved;
  // The page is saved once, although its Next leads to itself.
  EXPECT_EQ(10, Man->SavePage(first, &saved));
  Integer second = NewBlob(64);
  // Relies on NewBlob leaving the manager on the page written last, here the second of two.
  Integer tail = Man->FieldByName("ID")->AsInteger();
  Link(tail, second);  // the last page leads back to the first
  // On a ring only an upper bound is checked, not an exact size: 64 * 3 = 192 bytes for a blob of
  // 64.
  EXPECT_LE(Man->GetLogicalSize(second), 64 * 3);
  std::string out(1000, '\0');
  TPagePos pos{second, 0};
  EXPECT_LE(Man->Read(out.data(), pos, 1000), 64 * 3);
  TPagePos end;
  // The results of these two calls do not matter; the test is that they return at all.
  Man->SetLogicalPos(second, end, 1000);
  Man->GetLogicalPos(second, TPagePos{-5, 0});
  Man->ClearPage(second);
  EXPECT_FALSE(Man->FindPage(second));
}

TEST_F(BlobManagerTest, PageIDsContinueAfterSaveAndReload) {
  NewBlob(40);
  plat::TMemoryStream stream;
  Man->SaveToStream(&stream);
  TOwned<TBlobManager> copy(TBlobManager::CreateWithPageSize(nullptr, 0, false));
  stream.SetPosition(0);
  copy->LoadFromStream(&stream);
  EXPECT_EQ(2, copy->RecordCount());
  // 40 bytes took two pages, so the next ID is 3. A manager that began counting anew after loading
  // would hand out an ID already in use.
  EXPECT_EQ(3, copy->CreatePage());
}

// ---- blob fields of a set kept in pages --------------------------------------------------------

class PagedBlobTest : public testing::Test {
 protected:
  // The option is set before the tests open the set. CachedDeletesFreeTheirPagesWhenApplied calls
  // this again by hand for each new set it makes.
  void SetUp() override {
    Set->FieldDefs()->Add("ID", plat::ftInteger);
    Set->FieldDefs()->Add("Note", plat::ftMemo);
    Set->SetOptions(Set->Options() + sdoUseBlobManager);
  }
  void Add(Integer id, const std::string& note) {
    Set->Append();
    Set->FieldByName("ID")->SetAsInteger(id);
    Set->FieldByName("Note")->SetAsString(note);
    Set->Post();
  }
  plat::TField* Note() { return Set->FieldByName("Note"); }
  // GetData on a paged blob field yields the stored page ID, not the text; a null field gives 0.
  Integer PageOf() {
    Integer id = 0;
    return Note()->GetData(&id) ? id : 0;
  }

  TOwned<TStaticSet> Set{Construct<TStaticSet>()};
};

TEST_F(PagedBlobTest, BlobFieldsHoldTheFirstPageOfTheirChain) {
  Set->Open();
  EXPECT_EQ(sdtInt, SectorOf(Note())->DataType());
  Add(1, Bytes(100));
  Add(2, "");
  ASSERT_NE(nullptr, Set->BlobManager());
  Set->First();
  EXPECT_EQ(Bytes(100), Note()->AsString());
  EXPECT_EQ(100, Set->BlobManager()->GetLogicalSize(PageOf()));
  EXPECT_FALSE(Set->BlobManager()->UpdatesPending());  // applied with the post
  Set->Next();
  // An empty note is stored as null, and a stream over it is still created, with length 0.
  EXPECT_TRUE(Note()->IsNull());
  EXPECT_TRUE(Note()->AsString().empty());
  std::unique_ptr<plat::TStream> s(Set->CreateBlobStream(Note(), plat::bmRead));
  EXPECT_EQ(0, s->Seek(0, plat::soFromEnd));
}

TEST_F(PagedBlobTest, StreamSeeksReadsAndTruncates) {
  Set->Open();
  Add(1, Bytes(80));
  Set->Edit();
  {
    std::unique_ptr<plat::TStream> s(Set->CreateBlobStream(Note(), plat::bmReadWrite));
    EXPECT_EQ(80, s->Seek(0, plat::soFromEnd));
    EXPECT_EQ(35, s->Seek(35, plat::soFromBeginning));
    // From 35 back by 5 is 30. Reading one byte moves to 31, "XY" fills 31 and 32, and the write
    // cuts the 80 bytes down to 33.
    EXPECT_EQ(30, s->Seek(-5, plat::soFromCurrent));
    char c = 0;
    s->ReadBuffer(&c, 1);
    EXPECT_EQ(Bytes(80)[30], c);
    s->WriteBuffer("XY", 2);
    EXPECT_EQ(33, s->Size());
    s->SetSize(0);
    EXPECT_EQ(0, s->Size());
  }
  Set->Post();
  EXPECT_TRUE(Note()->AsString().empty());
  EXPECT_NE(0, PageOf());  // the field keeps its ID
}

TEST_F(PagedBlobTest, CancelBringsTheFormerBlobBack) {
  Set->SetCachedUpdates(true);
  Set->Open();
  Add(1, Bytes(50));
  Integer former = PageOf();
  Set->Edit();
  Note()->SetAsString("new text");
  EXPECT_ANSI_EQ("new text", Note()->AsString());
  EXPECT_TRUE(Set->BlobManager()->FindPage(former));  // kept for the cancel
  Set->Cancel();
  EXPECT_EQ(former, PageOf());
  EXPECT_EQ(Bytes(50), Note()->AsString());
  // The 50 bytes take two pages, 32 + 18, so the page of "new text" was freed by the cancel.
  EXPECT_EQ(2, Set->BlobManager()->RecordCount());
}

TEST_F(PagedBlobTest, RewritingWithoutCacheFreesTheOldChainAndDeleteFreesAll) {
  Set->Open();
  Add(1, Bytes(70));
  Integer former = PageOf();
  Set->Edit();
  Note()->SetAsString("short");
  Set->Post();
  EXPECT_FALSE(Set->BlobManager()->FindPage(former));
  // The three pages of the 70 bytes are gone and "short" needs one.
  EXPECT_EQ(1, Set->BlobManager()->RecordCount());
  Set->Delete();
  EXPECT_EQ(0, Set->BlobManager()->RecordCount());
}

// Under cached updates a delete is only noted: the record's pages stay
// while it may be cancelled, and go when it is applied. A record inserted
// since the last apply cannot come back, so its pages go at once.
TEST_F(PagedBlobTest, CachedDeletesFreeTheirPagesWhenApplied) {
  for (bool leaveDeleted : {false, true}) {
    SCOPED_TRACE(leaveDeleted ? "deleted records stay listed" : "deleted records leave the list");
    Set.reset(Construct<TStaticSet>());
    // The framework runs SetUp once per test, so the set just created has to be given its fields
    // and options here.
    SetUp();
    if (leaveDeleted) Set->SetOptions(Set->Options() + sdoLeaveDeletedRecords);
    Set->SetCachedUpdates(true);
    Set->Open();
    Add(1, Bytes(100));
    Add(2, "two");
    // Makes both records applied ones. Without it, deleting the first would count as deleting a
    // new record, and its pages would go at once.
    Set->ApplyUpdates();
    TBlobManager* pages = Set->BlobManager();
    const Integer kept = pages->RecordCount();
    // Four pages for 100 bytes and one for "two"; more than 2 proves that the first note spans
    // several.
    ASSERT_GT(kept, 2);

    Set->First();
    Set->Delete();
    EXPECT_EQ(kept, pages->RecordCount()) << "nothing freed while the delete may be cancelled";
    Set->CancelUpdates();
    Set->First();
    ASSERT_EQ(1, Set->FieldByName("ID")->AsInteger());
    EXPECT_EQ(Bytes(100), Note()->AsString());

    Add(3, Bytes(90));
    // Record 3 adds three pages for its 90 bytes. The comparison with kept below shows that there
    // was something to free.
    const Integer withThird = pages->RecordCount();
    Set->Last();
    ASSERT_EQ(3, Set->FieldByName("ID")->AsInteger());
    Set->Delete();
    EXPECT_EQ(kept, pages->RecordCount()) << "a new record's pages go with it";
    EXPECT_LT(kept, withThird);

    Set->First();
    Set->Delete();
    Set->ApplyUpdates();
    EXPECT_EQ(1, pages->RecordCount()) << "only the page of \"two\" is left";
    EXPECT_FALSE(pages->UpdatesPending());
    Set->First();
    EXPECT_ANSI_EQ("two", Note()->AsString());
  }
}

TEST_F(PagedBlobTest, SavedSetCarriesItsPages) {
  Set->Open();
  Add(1, Bytes(90));
  Add(2, "two");
  plat::TMemoryStream stream;
  Set->SaveToStream(&stream);
  TOwned<TStaticSet> copy(Construct<TStaticSet>());
  // The receiving set gets the same fields and options and is opened before the load.
  copy->FieldDefs()->Add("ID", plat::ftInteger);
  copy->FieldDefs()->Add("Note", plat::ftMemo);
  copy->SetOptions(Set->Options());
  copy->Open();
  stream.SetPosition(0);
  copy->LoadFromStream(&stream);
  ASSERT_NE(nullptr, copy->BlobManager());
  copy->First();
  EXPECT_EQ(Bytes(90), copy->FieldByName("Note")->AsString());
  copy->Next();
  EXPECT_ANSI_EQ("two", copy->FieldByName("Note")->AsString());
  EXPECT_EQ(Set->BlobManager()->RecordCount(), copy->BlobManager()->RecordCount());
  // New pages do not reuse the IDs of loaded ones.
  copy->Edit();
  copy->FieldByName("Note")->SetAsString("again");
  copy->Post();
  // Reads the first record again after the second was rewritten: its text would be damaged if the
  // new page had taken one of the loaded IDs.
  EXPECT_EQ(Bytes(90), (copy->First(), copy->FieldByName("Note")->AsString()));
}

}  // namespace
