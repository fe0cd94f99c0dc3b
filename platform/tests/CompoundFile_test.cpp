// The compound-file engine: round trips, version 4 input, hostile input.
#include "CompoundFile.h"
#include "Streams.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace plat;
using namespace plat::cfb;
namespace fs = std::filesystem;

namespace {

// Makes test data whose sectors differ. Without the shifted term the bytes would repeat every 256,
// and all 512-byte sectors would look alike. With it, byte 512 is one more than byte 0, so swapped
// or repeated sectors show up. The seed tells streams apart.
std::vector<Byte> Pattern(size_t size, Byte seed) {
  std::vector<Byte> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = Byte(i * 31 + seed + (i >> 9));
  return v;
}

std::vector<Byte> ReadFileBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class CompoundFileTest : public testing::Test {
 protected:
  void SetUp() override { FPath = (FDir / "test.stg").string(); }

  // A tree with streams of the sizes that sit on the format's edges and a
  // storage nested two deep.
  void WriteSample() {
    std::shared_ptr<TDocFile> doc;
    ASSERT_EQ(TDocFile::Create(FPath, false, doc), 0);
    Byte seed = 0;
    // The seed goes up with the sizes, so size 4095 gets 2, 4096 gets 3 and 100000 gets 4. Other
    // tests repeat these numbers, so reordering FSizes breaks them.
    for (size_t size : FSizes) AddChild(doc->Root(), u"S" + Num(size), etStream).Data = Pattern(size, seed++);
    TNode& sub = AddChild(doc->Root(), u"Sub", etStorage);
    AddChild(sub, u"Inner", etStream).Data = Pattern(5000, 7);
    TNode& deep = AddChild(sub, u"Deeper", etStorage);
    AddChild(deep, u"Leaf", etStream).Data = Pattern(10, 9);
    // The nodes were filled directly, so the document has to be told that there is something to
    // write.
    doc->MarkDirty();
    ASSERT_EQ(doc->Flush(), 0);
  }

  // Widens the characters one by one, which is enough for decimal digits.
  static std::u16string Num(size_t n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  }

  // Opening a file does not promise that stream contents are in memory, so they are loaded before
  // Data is looked at. The reference belongs to the node and is good only while the document
  // lives.
  static const std::vector<Byte>& Data(TDocFile& doc, TNode* node) {
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(doc.LoadData(*node), 0);
    return node->Data;
  }

  // Has to stay above FDir, whose initialiser asks it for the path.
  qrvtest::TTempFolder FTemp;
  fs::path FDir{FTemp.Path()};
  std::string FPath;
  // Streams below 4096 bytes go to the mini stream and larger ones to regular sectors, so 4095 and
  // 4096 fall on either side of the limit. 0 is a stream without any data, and 100000 needs a long
  // chain.
  std::vector<size_t> FSizes{0, 1, 4095, 4096, 100000};
};

TEST_F(CompoundFileTest, NestedStoragesAndEdgeSizedStreamsRoundTrip) {
  WriteSample();
  std::shared_ptr<TDocFile> doc;
  ASSERT_EQ(TDocFile::Open(FPath, false, false, doc), 0);
  Byte seed = 0;
  for (size_t size : FSizes)
    EXPECT_EQ(Data(*doc, FindChild(doc->Root(), u"S" + Num(size))), Pattern(size, seed++)) << size;
  TNode* sub = FindChild(doc->Root(), u"sub");  // names compare without case
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->IsStorage());
  EXPECT_EQ(Data(*doc, FindChild(*sub, u"Inner")), Pattern(5000, 7));
  TNode* deep = FindChild(*sub, u"Deeper");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(Data(*doc, FindChild(*deep, u"Leaf")), Pattern(10, 9));
}

TEST_F(CompoundFileTest, RewriteInPlaceKeepsUntouchedElements) {
  WriteSample();
  {
    std::shared_ptr<TDocFile> doc;
    ASSERT_EQ(TDocFile::Open(FPath, true, true, doc), 0);
    RemoveChild(doc->Root(), FindChild(doc->Root(), u"S1"));
    TNode* big = FindChild(doc->Root(), u"S100000");
    // Loaded before the resize, so that the 3000 bytes kept are the real start of the stream.
    ASSERT_EQ(doc->LoadData(*big), 0);
    big->Data.resize(3000);  // moves from regular sectors into the mini stream
    RenameChild(doc->Root(), *big, u"Shrunk");
    doc->MarkDirty();
  }  // written when the last reference goes
  std::shared_ptr<TDocFile> doc;
  ASSERT_EQ(TDocFile::Open(FPath, false, false, doc), 0);
  EXPECT_EQ(FindChild(doc->Root(), u"S1"), nullptr);
  EXPECT_EQ(FindChild(doc->Root(), u"S100000"), nullptr);
  // The expected contents are the first 3000 bytes of the original, made with seed 4, not a fresh
  // pattern of 3000 bytes.
  auto expected = Pattern(100000, 4);
  expected.resize(3000);
  EXPECT_EQ(Data(*doc, FindChild(doc->Root(), u"Shrunk")), expected);
  // The rewriting session never loaded this stream, so its contents had to be carried over from
  // the old file.
  EXPECT_EQ(Data(*doc, FindChild(doc->Root(), u"S4096")), Pattern(4096, 3));
}

TEST_F(CompoundFileTest, ManyEntriesAndFatBeyondTheHeaderTable) {
  {
    std::shared_ptr<TDocFile> doc;
    ASSERT_EQ(TDocFile::Create(FPath, false, doc), 0);
    // Sizes run from 0 to 299, so all of these are small enough for the mini stream, and the
    // directory needs many sectors.
    for (int i = 0; i < 300; ++i) AddChild(doc->Root(), u"E" + Num(i), etStream).Data = Pattern(i, Byte(i));
    // 8 MB need more FAT sectors than the header lists: DIFAT sectors follow.
    AddChild(doc->Root(), u"Huge", etStream).Data = Pattern(8u << 20, 1);
    doc->MarkDirty();
  }
  std::shared_ptr<TDocFile> doc;
  ASSERT_EQ(TDocFile::Open(FPath, false, false, doc), 0);
  ASSERT_EQ(doc->Root().Children.size(), 301u);
  for (int i = 0; i < 300; i += 37) EXPECT_EQ(Data(*doc, FindChild(doc->Root(), u"E" + Num(i))), Pattern(i, Byte(i)));
  // With 512-byte sectors 8 MB take 16384 sectors. A FAT sector holds 128 entries, so 128 FAT
  // sectors are needed and the header has room for 109.
  EXPECT_EQ(Data(*doc, FindChild(doc->Root(), u"Huge")), Pattern(8u << 20, 1));
}

TEST_F(CompoundFileTest, LocksAndOpenErrors) {
  WriteSample();
  std::shared_ptr<TDocFile> a, b, c;
  EXPECT_EQ(TDocFile::Open((FDir / "missing.stg").string(), false, false, b), STG_E_FILENOTFOUND);
  EXPECT_EQ(TDocFile::Create(FPath, false, b), STG_E_FILEALREADYEXISTS);
  ASSERT_EQ(TDocFile::Open(FPath, false, false, a), 0);
  ASSERT_EQ(TDocFile::Open(FPath, false, false, c), 0);  // readers share
  EXPECT_EQ(TDocFile::Open(FPath, true, true, b), STG_E_SHAREVIOLATION);
  // Both readers have to let go before a writer is admitted, and the writer then keeps new readers
  // out.
  a.reset();
  c.reset();
  ASSERT_EQ(TDocFile::Open(FPath, true, true, a), 0);
  EXPECT_EQ(TDocFile::Open(FPath, false, false, b), STG_E_SHAREVIOLATION);
}

// A version 4 file (4096-byte sectors) laid out by hand: FAT in sector 0,
// directory in 1, a 5000-byte stream in 2-3, the mini stream in 4, the mini
// FAT in 5.
std::vector<Byte> BuildVersion4() {
  const size_t ss = 4096;
  // The header fills one whole sector and is followed by sectors 0 to 5, seven in all.
  std::vector<Byte> f(ss * 7, 0);
  const Byte sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(sig, sig + 8, f.begin());
  StoreLE16(&f[24], 0x3E);
  StoreLE16(&f[26], 4);
  StoreLE16(&f[28], 0xFFFE);
  // Sector sizes are stored as powers of two: 12 gives 4096 bytes, and the 6 below gives mini
  // sectors of 64.
  StoreLE16(&f[30], 12);
  StoreLE16(&f[32], 6);
  StoreLE32(&f[40], 1);
  StoreLE32(&f[44], 1);
  StoreLE32(&f[48], 1);
  StoreLE32(&f[56], 4096);
  StoreLE32(&f[60], 5);
  StoreLE32(&f[64], 1);
  StoreLE32(&f[68], EndOfChain);
  // The header has 109 slots for FAT sector numbers. Only the first is used and names sector 0.
  for (int i = 0; i < 109; ++i) StoreLE32(&f[76 + 4 * i], i == 0 ? 0 : FreeSect);
  // Sector 0 starts after the header, hence the + 1. The pointers stay valid because the vector is
  // never resized in here.
  auto sector = [&](int id) { return &f[(id + 1) * ss]; };
  // Each entry gives the sector that follows its own in a chain. Sector 2 leads to 3, where the
  // big stream ends; the directory, mini stream and mini FAT are one sector each; entry 0 marks
  // the FAT itself.
  Cardinal fat[] = {FatSect, EndOfChain, 3, EndOfChain, EndOfChain, EndOfChain};
  for (size_t i = 0; i < ss / 4; ++i) StoreLE32(sector(0) + 4 * i, i < 6 ? fat[i] : FreeSect);
  // Writes one 128-byte directory entry. The left link is always empty, so siblings are chained
  // through the right link alone: the root leads to entry 1, and that to entry 2.
  auto entry = [&](int i, const char* name, Byte type, Cardinal child, Cardinal right, Cardinal start, UInt64 size) {
    Byte* p = sector(1) + 128 * i;
    size_t n = strlen(name);
    for (size_t k = 0; k < n; ++k) StoreLE16(p + 2 * k, Word(name[k]));
    // The length is in bytes and counts the terminator, so "Big" gives (3 + 1) * 2 = 8.
    StoreLE16(p + 64, Word((n + 1) * 2));
    p[66] = type;
    p[67] = 1;
    StoreLE32(p + 68, NoStream);
    StoreLE32(p + 72, right);
    StoreLE32(p + 76, child);
    StoreLE32(p + 116, start);
    StoreLE64(p + 120, size);
  };
  // For the root, start and size describe the mini stream: sector 4, with 128 bytes or two mini
  // sectors.
  entry(0, "Root Entry", etRoot, 1, NoStream, 4, 128);
  entry(1, "Big", etStream, NoStream, 2, 2, 5000);
  // At 100 bytes this stream lies in the mini stream, so its start of 0 counts mini sectors and
  // not sectors.
  entry(2, "Small", etStream, NoStream, NoStream, 0, 100);
  // A sector holds 4096 / 128 = 32 entries. In the unused ones the links must be set, since a zero
  // would point to entry 0.
  for (int i = 3; i < 32; ++i) {
    StoreLE32(sector(1) + 128 * i + 68, NoStream);
    StoreLE32(sector(1) + 128 * i + 72, NoStream);
    StoreLE32(sector(1) + 128 * i + 76, NoStream);
  }
  auto big = Pattern(5000, 5);
  std::copy(big.begin(), big.end(), sector(2));
  auto small = Pattern(100, 6);
  std::copy(small.begin(), small.end(), sector(4));
  // The 100 bytes take two mini sectors, so mini sector 0 leads to 1 and the chain ends there.
  StoreLE32(sector(5), 1);
  StoreLE32(sector(5) + 4, EndOfChain);
  for (size_t i = 2; i < ss / 4; ++i) StoreLE32(sector(5) + 4 * i, FreeSect);
  return f;
}

TEST_F(CompoundFileTest, ReadsVersion4) {
  auto image = BuildVersion4();
  std::shared_ptr<TDocFile> doc;
  ASSERT_EQ(TDocFile::OpenMemory(image.data(), image.size(), doc), 0);
  EXPECT_EQ(Data(*doc, FindChild(doc->Root(), u"Big")), Pattern(5000, 5));
  EXPECT_EQ(Data(*doc, FindChild(doc->Root(), u"Small")), Pattern(100, 6));
}

// Each case spoils one field of the hand-made file; the open or the read of
// the streams must fail with the code given, never crash or hang.
struct TCorruption {
  const char* Name;
  // Changes the image in place. It gets a fresh image for each case, so damage does not add up.
  std::function<void(std::vector<Byte>&)> Spoil;
  HRESULT Expected;
};

// Opens an image and loads every node, returning the first failure. Reading matters as much as
// opening, because a broken stream chain may not show until its data is followed. The nodes belong
// to the document, which stays alive for the whole walk.
HRESULT OpenAndReadAll(const std::vector<Byte>& image) {
  std::shared_ptr<TDocFile> doc;
  HRESULT hr = TDocFile::OpenMemory(image.data(), image.size(), doc);
  if (hr != 0) return hr;
  std::vector<TNode*> work{&doc->Root()};
  while (!work.empty()) {
    TNode* n = work.back();
    work.pop_back();
    if ((hr = doc->LoadData(*n)) != 0) return hr;
    for (auto& c : n->Children) work.push_back(c.get());
  }
  return 0;
}

TEST(CompoundFileCorruption, HostileFilesAreRejected) {
  const size_t ss = 4096;
  auto at = [](std::vector<Byte>& f, size_t off, Cardinal v) { StoreLE32(&f[off], v); };
  // The directory is sector 1, which starts two sectors into the file.
  auto dirEntry = [&](int i) { return 2 * ss + 128 * size_t(i); };
  // The offsets follow the layout built above: ss is the start of the FAT, so ss + 8 is entry 2,
  // and 6 * ss is the start of the mini FAT. A size of 9000 is too much for the big stream because
  // its two sectors hold 8192 bytes. The first two cases expect another code since those files are
  // not recognised as compound files at all.
  std::vector<TCorruption> cases = {
      {"not a compound file", [](auto& f) { f[0] = 'X'; }, STG_E_FILEALREADYEXISTS},
      {"short file", [](auto& f) { f.resize(100); }, STG_E_FILEALREADYEXISTS},
      {"bad byte order", [](auto& f) { f[28] = 0; }, STG_E_DOCFILECORRUPT},
      {"bad sector shift", [](auto& f) { f[30] = 30; }, STG_E_DOCFILECORRUPT},
      {"FAT sector count beyond the file", [&](auto& f) { at(f, 44, 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT},
      {"FAT sector id beyond the file", [&](auto& f) { at(f, 76, 999); }, STG_E_DOCFILECORRUPT},
      {"directory start beyond the file", [&](auto& f) { at(f, 48, 0xFFFFFFF0); }, STG_E_DOCFILECORRUPT},
      {"directory chain loops", [&](auto& f) { at(f, ss + 4, 1); }, STG_E_DOCFILECORRUPT},
      {"stream chain loops", [&](auto& f) { at(f, ss + 8, 2); }, STG_E_DOCFILECORRUPT},
      {"stream size beyond its chain", [&](auto& f) { at(f, dirEntry(1) + 120, 9000); }, STG_E_DOCFILECORRUPT},
      {"huge stream size", [&](auto& f) { StoreLE64(&f[dirEntry(1) + 120], 1ull << 60); }, STG_E_DOCFILECORRUPT},
      {"stream size near 2^64", [&](auto& f) { StoreLE64(&f[dirEntry(1) + 120], ~0ull - 100); }, STG_E_DOCFILECORRUPT},
      {"mini stream size near 2^64", [&](auto& f) { StoreLE64(&f[dirEntry(0) + 120], ~0ull); }, STG_E_DOCFILECORRUPT},
      {"mini chain beyond the mini stream", [&](auto& f) { at(f, dirEntry(2) + 116, 50); }, STG_E_DOCFILECORRUPT},
      {"mini FAT loops", [&](auto& f) { at(f, 6 * ss, 0); }, STG_E_DOCFILECORRUPT},
      {"child link out of range", [&](auto& f) { at(f, dirEntry(0) + 76, 5000); }, STG_E_DOCFILECORRUPT},
      {"sibling links back to the root", [&](auto& f) { at(f, dirEntry(2) + 72, 0); }, STG_E_DOCFILECORRUPT},
      {"sibling links to itself", [&](auto& f) { at(f, dirEntry(1) + 72, 1); }, STG_E_DOCFILECORRUPT},
      {"link to an unused entry", [&](auto& f) { at(f, dirEntry(2) + 72, 3); }, STG_E_DOCFILECORRUPT},
      {"root of the wrong type", [&](auto& f) { f[dirEntry(0) + 66] = etStorage; }, STG_E_DOCFILECORRUPT},
      {"name length odd", [&](auto& f) { f[dirEntry(1) + 64] = 7; }, STG_E_DOCFILECORRUPT},
      {"name length too long", [&](auto& f) { f[dirEntry(1) + 64] = 66; }, STG_E_DOCFILECORRUPT},
      {"duplicate names", [&](auto& f) { StoreLE16(&f[dirEntry(2)], 'B'); StoreLE16(&f[dirEntry(2) + 2], 'I');
                                          // Renames "Small" to "BIG", with a length of (3 + 1) * 2
                                          // = 8 bytes. It clashes with "Big" because names compare
                                          // without case.
                                          StoreLE16(&f[dirEntry(2) + 4], 'G'); StoreLE16(&f[dirEntry(2) + 6], 0);
                                          f[dirEntry(2) + 64] = 8; }, STG_E_DOCFILECORRUPT},
      {"file cut after the directory", [&](auto& f) { f.resize(3 * ss); }, STG_E_DOCFILECORRUPT},
  };
  for (auto& c : cases) {
    auto image = BuildVersion4();
    c.Spoil(image);
    EXPECT_EQ(OpenAndReadAll(image), c.Expected) << c.Name;
  }
}

// Debian's libgsf-bin reads what we write, when it is installed.
TEST_F(CompoundFileTest, ReadableByAnIndependentReader) {
  if (!fs::exists("/usr/bin/gsf")) GTEST_SKIP() << "gsf is not installed";
  WriteSample();
  std::string list;
  // Error output is merged into the listing, so the failure messages below can show what the tool
  // complained about.
  FILE* p = popen(("/usr/bin/gsf list " + FPath + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  while (fgets(buf, sizeof buf, p)) list += buf;
  // pclose waits for the command and gives its exit status, so it comes after all the output has
  // been read.
  EXPECT_EQ(pclose(p), 0) << list;
  for (const char* name : {"S0", "S4095", "S100000", "Sub/", "Sub/Inner", "Sub/Deeper/Leaf"})
    EXPECT_NE(list.find(name), std::string::npos) << name << " in:\n" << list;
  std::string out = (FDir / "cat.bin").string();
  // The contents go through a file, since they are binary and may hold zero bytes that reading by
  // lines would cut off.
  ASSERT_EQ(std::system(("/usr/bin/gsf cat " + FPath + " Sub/Inner > " + out).c_str()), 0);
  EXPECT_EQ(ReadFileBytes(out), Pattern(5000, 7));
  ASSERT_EQ(std::system(("/usr/bin/gsf cat " + FPath + " S100000 > " + out).c_str()), 0);
  EXPECT_EQ(ReadFileBytes(out), Pattern(100000, 4));
}

}  // namespace
