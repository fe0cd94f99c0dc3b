// Structured storage through IStorage/IStream: round trips, element rules,
// modes and sharing.
#include "Storage.h"
#include "CodePage.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Element openings need exclusive sharing: the "Shared" case in NamesModesAndErrors, which asks
// for STGM_SHARE_DENY_NONE, is answered with STG_E_INVALIDFLAG.
constexpr DWORD RW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD RO = STGM_READ | STGM_SHARE_EXCLUSIVE;

// The term i * 7 repeats every 256 bytes, so i >> 10 is added to make each 1024-byte block differ
// from the one before it, and a misplaced block shows up. With seed 1, byte 0 is 1 and byte 1024
// is 7168 + 1 + 1, which is 2 modulo 256.
std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + seed + (i >> 10));
  return s;
}

class StorageTest : public testing::Test {
 protected:
  // Only the path is built here; no file exists until a test calls Create.
  void SetUp() override {
    FPath = Utf8ToUnicode((FDir / "data.stg").string());
  }

  // The function returns void because the ASSERT macros need that. A failed assertion leaves only
  // this helper, and the calling test goes on. The stream is let go on return, so the same element
  // can be opened again.
  static void WriteStream(IStorage* stg, const char16_t* name, const std::string& data) {
    TComPtr<IStream> s;
    ASSERT_EQ(stg->CreateStream(name, RW | STGM_CREATE, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
    // Written in uneven pieces to cross sector edges at odd places.
    size_t pos = 0;
    // The pieces are 1, 4, 13, 40, 121 and so on, the last one cut to what is left. For 4095
    // bytes, seven pieces cover 1636, the eighth would be 3280 and is cut to 2459. Empty data
    // skips the loop and leaves a stream of size zero.
    for (Cardinal piece = 1; pos < data.size(); piece = piece * 3 + 1) {
      Cardinal n = static_cast<Cardinal>(std::min<size_t>(piece, data.size() - pos));
      Cardinal written = 0;
      ASSERT_EQ(s->Write(data.data() + pos, n, &written), S_OK);
      ASSERT_EQ(written, n);
      pos += n;
    }
  }

  static std::string ReadStream(IStorage* stg, const char16_t* name) {
    TComPtr<IStream> s;
    HRESULT hr = stg->OpenStream(name, nullptr, RO, 0, s.ReleaseAndGetAddressOf());
    EXPECT_EQ(hr, S_OK);
    // The marker text makes the caller's comparison fail with a readable value instead of calling
    // through a pointer that was not filled.
    if (FAILED(hr)) return "<missing>";
    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.pwcsName, name);
    // Ten bytes more than the reported size are asked for, so a stream that holds more than Stat
    // says would be noticed. Reading across the end still answers S_OK, and the count in read
    // gives the real length.
    std::string data(static_cast<size_t>(st.cbSize) + 10, '\0');
    Cardinal read = 0;
    EXPECT_EQ(s->Read(data.data(), static_cast<Cardinal>(data.size()), &read), S_OK);
    data.resize(read);
    return data;
  }

  // The storage stays open for as long as the caller keeps the result. A call that drops the
  // result leaves a closed, empty storage file behind.
  TComPtr<IStorage> Create() {
    TComPtr<IStorage> stg;
    EXPECT_EQ(StgCreateDocfile(FPath.c_str(), RW | STGM_CREATE, 0, stg.ReleaseAndGetAddressOf()), S_OK);
    return stg;
  }

  HRESULT Open(DWORD mode, TComPtr<IStorage>& stg) {
    return StgOpenStorage(FPath.c_str(), nullptr, mode, nullptr, 0, stg.ReleaseAndGetAddressOf());
  }

  // FTemp must stay declared before FDir, because members are initialised in declaration order and
  // FDir takes its path from FTemp.
  qrvtest::TTempFolder FTemp;
  fs::path FDir{FTemp.Path()};
  UnicodeString FPath;
};

TEST_F(StorageTest, NestedStoragesAndStreamsRoundTrip) {
  // In the compound file format, streams shorter than 4096 bytes go to the mini stream and longer
  // ones to ordinary sectors, so 4095 and 4096 fall on either side of that limit.
  const std::vector<size_t> sizes{0, 1, 4095, 4096, 100000};
  {
    auto root = Create();
    // Declared after root, these are released before it when the block ends.
    TComPtr<IStorage> sub, deep;
    ASSERT_EQ(root->CreateStorage(u"Данные", RW, 0, 0, sub.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(sub->CreateStorage(u"Deep", RW, 0, 0, deep.ReleaseAndGetAddressOf()), S_OK);
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::u16string name = u"S" + Utf8ToUnicode(std::to_string(sizes[i]));
      WriteStream(root.Get(), name.c_str(), Pattern(sizes[i], int(i)));
      // The seed is shifted by 50 so that streams of the same name in root and in Deep hold
      // different bytes, and a mix-up between the two storages cannot pass.
      WriteStream(deep.Get(), name.c_str(), Pattern(sizes[i], int(i) + 50));
    }
    WriteStream(sub.Get(), u"Inner", "inner text");
  }  // everything is written when the root goes
  TComPtr<IStorage> root, sub, deep;
  ASSERT_EQ(Open(RO, root), S_OK);
  // The name is given in lower case although the storage was created with a capital letter: lookup
  // ignores case, for Cyrillic letters too.
  ASSERT_EQ(root->OpenStorage(u"данные", nullptr, RO, nullptr, 0, sub.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(sub->OpenStorage(u"Deep", nullptr, RO, nullptr, 0, deep.ReleaseAndGetAddressOf()), S_OK);
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::u16string name = u"S" + Utf8ToUnicode(std::to_string(sizes[i]));
    EXPECT_EQ(ReadStream(root.Get(), name.c_str()), Pattern(sizes[i], int(i))) << sizes[i];
    EXPECT_EQ(ReadStream(deep.Get(), name.c_str()), Pattern(sizes[i], int(i) + 50)) << sizes[i];
  }
  EXPECT_EQ(ReadStream(sub.Get(), u"Inner"), "inner text");

  TComPtr<IEnumSTATSTG> items;
  ASSERT_EQ(root->EnumElements(0, nullptr, 0, items.ReleaseAndGetAddressOf()), S_OK);
  std::vector<std::pair<std::u16string, DWORD>> seen;
  STATSTG st;
  while (items->Next(1, &st, nullptr) == S_OK) seen.emplace_back(st.pwcsName, st.type);
  // Five streams and one storage. Only direct children are listed, so Deep and Inner are not among
  // them.
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::make_pair(std::u16string(u"Данные"), STGTY_STORAGE)), 1);
}

TEST_F(StorageTest, OpenElementsAreExclusive) {
  auto root = Create();
  TComPtr<IStream> a, b;
  ASSERT_EQ(root->CreateStream(u"A", RW, 0, 0, a.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(root->OpenStream(u"A", nullptr, RW, 0, b.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED);
  // STGM_CREATE would replace the element, but not while it is open. Without that flag, as two
  // lines below, the existing name is reported first.
  EXPECT_EQ(root->CreateStream(u"A", RW | STGM_CREATE, 0, 0, b.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->DestroyElement(u"A"), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->CreateStream(u"A", RW, 0, 0, b.ReleaseAndGetAddressOf()), STG_E_FILEALREADYEXISTS);
  a.Reset();
  EXPECT_EQ(root->OpenStream(u"A", nullptr, RW, 0, b.ReleaseAndGetAddressOf()), S_OK);
  b.Reset();
  TComPtr<IStorage> sub;
  TComPtr<IStream> inner;
  ASSERT_EQ(root->CreateStorage(u"Sub", RW, 0, 0, sub.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(sub->CreateStream(u"X", RW, 0, 0, inner.ReleaseAndGetAddressOf()), S_OK);
  // The inner stream keeps Sub in use even after the caller has let go of Sub itself.
  sub.Reset();
  EXPECT_EQ(root->DestroyElement(u"Sub"), STG_E_ACCESSDENIED);  // a stream inside is open
  inner.Reset();
  EXPECT_EQ(root->DestroyElement(u"Sub"), S_OK);
  EXPECT_EQ(root->OpenStorage(u"Sub", nullptr, RW, nullptr, 0, sub.ReleaseAndGetAddressOf()), STG_E_FILENOTFOUND);
}

TEST_F(StorageTest, NamesModesAndErrors) {
  auto root = Create();
  TComPtr<IStream> s;
  TComPtr<IStorage> sub;
  struct TCase {
    const char16_t* Name;
    DWORD Mode;
    HRESULT Expected;
  };
  // The long name has 34 characters, more than the 31 that a directory entry can hold. The last
  // row shows that an element cannot be created with read-only access.
  for (const TCase& c : {TCase{u"", RW, STG_E_INVALIDNAME}, TCase{u"a/b", RW, STG_E_INVALIDNAME},
                         TCase{u"a\\b", RW, STG_E_INVALIDNAME}, TCase{u"a:b", RW, STG_E_INVALIDNAME},
                         TCase{u"a!b", RW, STG_E_INVALIDNAME},
                         TCase{u"0123456789012345678901234567890123", RW, STG_E_INVALIDNAME},
                         TCase{u"Shared", STGM_READWRITE | STGM_SHARE_DENY_NONE, STG_E_INVALIDFLAG},
                         TCase{u"ReadOnly", RO, STG_E_ACCESSDENIED}})
    EXPECT_EQ(root->CreateStream(c.Name, c.Mode, 0, 0, s.ReleaseAndGetAddressOf()), c.Expected)
        << UnicodeToUtf8(c.Name);
  EXPECT_EQ(root->OpenStream(u"Missing", nullptr, RO, 0, s.ReleaseAndGetAddressOf()), STG_E_FILENOTFOUND);
  EXPECT_EQ(root->CreateStream(nullptr, RW, 0, 0, s.ReleaseAndGetAddressOf()), STG_E_INVALIDPOINTER);
  WriteStream(root.Get(), u"Old", "x");
  // A stream asked for as a storage is reported as not found, just like a missing name.
  EXPECT_EQ(root->OpenStorage(u"Old", nullptr, RW, nullptr, 0, sub.ReleaseAndGetAddressOf()), STG_E_FILENOTFOUND);
  WriteStream(root.Get(), u"Other", "y");
  // A rename never replaces another element. The refused attempt leaves "Old" in place, which the
  // next rename relies on.
  EXPECT_EQ(root->RenameElement(u"Old", u"Other"), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->RenameElement(u"Old", u"New"), S_OK);
  EXPECT_EQ(root->RenameElement(u"Old", u"New2"), STG_E_FILENOTFOUND);
  EXPECT_EQ(ReadStream(root.Get(), u"New"), "x");
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);

  // A read-only opening refuses every change.
  root.Reset();
  ASSERT_EQ(Open(STGM_READ | STGM_SHARE_DENY_WRITE, root), S_OK);
  EXPECT_EQ(root->OpenStream(u"New", nullptr, RW, 0, s.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->CreateStorage(u"Sub", STGM_CREATE | RO, 0, 0, sub.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->DestroyElement(u"New"), STG_E_ACCESSDENIED);
  ASSERT_EQ(root->OpenStream(u"New", nullptr, RO, 0, s.ReleaseAndGetAddressOf()), S_OK);
  Cardinal written = 0;
  EXPECT_EQ(s->Write("z", 1, &written), STG_E_ACCESSDENIED);
}

TEST_F(StorageTest, FileOpeningAndSharing) {
  TComPtr<IStorage> a, b;
  EXPECT_EQ(Open(RO, a), STG_E_FILENOTFOUND);
  std::u16string badDir = Utf8ToUnicode((FDir / "no" / "x.stg").string());
  EXPECT_EQ(StgOpenStorage(badDir.c_str(), nullptr, RO, nullptr, 0, a.ReleaseAndGetAddressOf()), STG_E_PATHNOTFOUND);
  // The returned storage is dropped at the end of this statement, so the file exists and is closed
  // for the checks that follow.
  Create();
  EXPECT_EQ(StgCreateDocfile(FPath.c_str(), RW, 0, a.ReleaseAndGetAddressOf()), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(StgIsStorageFile(FPath.c_str()), S_OK);
  const DWORD reader = STGM_READ | STGM_SHARE_DENY_WRITE;
  ASSERT_EQ(Open(reader, a), S_OK);
  EXPECT_EQ(Open(reader, b), S_OK);  // readers share the file
  EXPECT_EQ(Open(RW, b), STG_E_SHAREVIOLATION);
  a.Reset();
  b.Reset();
  ASSERT_EQ(Open(RW, a), S_OK);
  EXPECT_EQ(Open(reader, b), STG_E_SHAREVIOLATION);
  a.Reset();
  // A file of another kind.
  std::string other = (FDir / "plain.txt").string();
  // 600 bytes are more than the 512-byte header, so the file is refused for its contents and not
  // for being too short. The temporary ofstream closes the file at the end of the statement.
  std::ofstream(other) << std::string(600, 'x');
  std::u16string otherName = Utf8ToUnicode(other);
  // S_FALSE counts as success for SUCCEEDED, so a caller has to compare with S_OK.
  EXPECT_EQ(StgIsStorageFile(otherName.c_str()), S_FALSE);
  EXPECT_EQ(StgOpenStorage(otherName.c_str(), nullptr, RO, nullptr, 0, a.ReleaseAndGetAddressOf()),
            STG_E_FILEALREADYEXISTS);
}

TEST_F(StorageTest, DamagedStreamIsReportedWhenOpened) {
  {
    auto root = Create();
    WriteStream(root.Get(), u"Big", Pattern(10000, 1));
  }
  // Point the stream's first sector far outside the file: the directory
  // entry of "Big" is the second one of the first directory sector.
  std::fstream f(UnicodeToUtf8(FPath), std::ios::in | std::ios::out | std::ios::binary);
  Byte header[512];
  f.read(reinterpret_cast<char*>(header), 512);
  // Offset 48 of a compound file header holds the number of the first directory sector.
  Cardinal dirSector = LoadLE32(header + 48);
  // Sector n starts at 512 + n * 512, after the header. Entries take 128 bytes, so 128 skips the
  // root entry, and 116 is the place of the starting sector within an entry. For directory sector
  // 1 this gives 1268. The seek is also needed to switch the fstream from reading to writing.
  f.seekp(std::streamoff(512 + dirSector * 512 + 128 + 116));
  Byte bad[4];
  // Sector 0x00FFFFFF would start 8 GiB into the file, while the stream has only 10000 bytes.
  StoreLE32(bad, 0x00FFFFFF);
  f.write(reinterpret_cast<char*>(bad), 4);
  f.close();
  TComPtr<IStorage> root;
  // The root still opens, since the damage concerns one stream and is found only when that stream
  // is opened.
  ASSERT_EQ(Open(RO, root), S_OK);
  TComPtr<IStream> s;
  EXPECT_EQ(root->OpenStream(u"Big", nullptr, RO, 0, s.ReleaseAndGetAddressOf()), STG_E_DOCFILECORRUPT);
}

TEST_F(StorageTest, StreamSeekSizeAndStat) {
  auto root = Create();
  TComPtr<IStream> s;
  ASSERT_EQ(root->CreateStream(u"S", RW, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
  UInt64 pos = 0;
  // Seeking past the end is allowed. The two bytes written at 10 make the size 12, so one before
  // the end is 11, and going back 20 from there would be negative and is refused.
  EXPECT_EQ(s->Seek(10, STREAM_SEEK_SET, &pos), S_OK);
  Cardinal n = 0;
  EXPECT_EQ(s->Write("ab", 2, &n), S_OK);  // writing past the end fills with zeros
  EXPECT_EQ(s->Seek(-1, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(s->Seek(-20, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->SetSize(5), S_OK);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize, 5u);
  EXPECT_TRUE(st.pwcsName.empty());
  EXPECT_EQ(st.type, STGTY_STREAM);
  // The buffer starts with ones, so the zeros found later must have come from the stream.
  char buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // The seek is needed because the position was 11 before the stream was cut to 5 bytes.
  EXPECT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, 5), std::string(5, '\0'));
  const TGUID cls = "{12345678-1234-1234-1234-123456789ABC}"_guid;
  ASSERT_EQ(root->SetClass(cls), S_OK);
  ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.clsid, cls);
  EXPECT_EQ(st.type, STGTY_STORAGE);
}

}  // namespace
