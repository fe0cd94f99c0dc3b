/*
 * Checks the typed read and write helpers, the in-memory and view streams, and file streams on
 * disk. Reads and writes share one position per stream, so the tests write, move the position back
 * and read again, comparing with literal bytes, a second stream or a plain string model. The file
 * tests work on a name inside a temporary folder and often keep two streams on one file, where the
 * open mode of each decides whether the other may open. Their inner blocks close a file before the
 * next step opens it.
 */
#include "Streams.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

namespace {

using namespace plat;
using qrvtest::TTempFolder;

// Taking ints allows values above 0x7F without narrowing errors, and zero bytes are kept, which a
// plain string literal would end at.
AnsiString Bytes(std::initializer_list<int> values) {
  AnsiString s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(StreamHelpers, WriteLittleEndianBytesAndReadThemBack) {
  TStringStream s;
  s.WriteByte(0xAB);
  s.WriteInt16(-2);
  s.WriteUInt16(0x1234);
  s.WriteInt32(0x01020304);
  s.WriteInt32(-1);
  s.WriteInt64(0x0102030405060708LL);
  s.WriteDouble(1.0);
  // -2 is 0xFFFE in 16 bits, hence FE FF. The double 1.0 is 0x3FF0000000000000, so its bytes end
  // in F0 3F.
  EXPECT_EQ(s.DataString(), Bytes({0xAB, 0xFE, 0xFF, 0x34, 0x12, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF,
                                   8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  s.SetPosition(0);
  EXPECT_EQ(s.ReadByte(), 0xAB);
  EXPECT_EQ(s.ReadInt16(), -2);
  EXPECT_EQ(s.ReadUInt16(), 0x1234);
  EXPECT_EQ(s.ReadInt32(), 0x01020304);
  EXPECT_EQ(s.ReadInt32(), -1);
  EXPECT_EQ(s.ReadInt64(), 0x0102030405060708LL);
  EXPECT_EQ(s.ReadDouble(), 1.0);
  // Together the reads must consume exactly the 29 bytes written.
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(StreamHelpers, ExtremeValuesSurviveTheRoundTrip) {
  TMemoryStream s;
  const Int64 ints[] = {0, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max()};
  const Double doubles[] = {-0.0, 1e-310, std::numeric_limits<Double>::infinity(), -123.456};
  for (Int64 v : ints) s.WriteInt64(v);
  for (Double v : doubles) s.WriteDouble(v);
  s.SetPosition(0);
  for (Int64 v : ints) EXPECT_EQ(s.ReadInt64(), v);
  for (Double v : doubles) {
    Double r = s.ReadDouble();
    // The bits are compared because -0.0 equals 0.0 as a number, and a lost sign would go unseen.
    EXPECT_EQ(std::bit_cast<UInt64>(r), std::bit_cast<UInt64>(v));
  }
}

TEST(StreamHelpers, ShortReadsRaiseAndPlainReadsAnswerWhatIsLeft) {
  TStringStream s(Bytes({1, 2, 3}));
  try {
    s.ReadInt32();
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  // An explicit position makes the next checks independent of how far the failed read moved.
  s.SetPosition(1);
  char buffer[8] = {};
  EXPECT_EQ(s.Read(buffer, 8), 2);
  EXPECT_EQ(buffer[1], 3);
  EXPECT_EQ(s.Read(buffer, 8), 0);
  s.SetPosition(10);  // past the end reads nothing
  EXPECT_EQ(s.Read(buffer, 1), 0);
  EXPECT_THROW(s.ReadByte(), EReadError);
}

TEST(MemoryStream, SeekOriginsAndWritesPastTheEnd) {
  TMemoryStream s;
  s.WriteInt32(7);
  // The size is 4, so this lands on 3, and two back on 1. Later, two past the end is 6, and the
  // byte written there makes the size 7 with a gap at 4 and 5.
  EXPECT_EQ(s.Seek(-1, soFromEnd), 3);
  EXPECT_EQ(s.Seek(-2, soFromCurrent), 1);
  EXPECT_EQ(s.Seek(-5, soFromCurrent), 0);  // never before the start
  s.Seek(2, soFromEnd);
  s.WriteByte(9);  // the gap reads as zeros
  EXPECT_EQ(s.Size(), 7);
  EXPECT_EQ(AnsiString(static_cast<const char*>(s.Memory()), 7), Bytes({7, 0, 0, 0, 0, 0, 9}));
  s.SetSize(2);
  // Cutting the stream pulls the position back from 7 to the new end.
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Size(), 2);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

// A view reads the bytes it was given, where they lie, as a memory stream
// of them would, and changes none of them: a write is refused.
TEST(ViewStream, ReadsAndSeeksAsAMemoryStreamOfItsBytesAndWritesNothing) {
  const AnsiString bytes = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  // The view does not own the bytes, so the string must outlive it and stay unchanged while the
  // view is used.
  TViewStream view(bytes);
  TStringStream copy(bytes);
  EXPECT_EQ(view.Size(), 8);
  EXPECT_EQ(view.ReadUInt16(), copy.ReadUInt16());
  // After the first two bytes are read, the seeks land on 5, 7, 0 (clamped from -1), 5 and 12. The
  // last is past the end, where both streams read nothing.
  const std::pair<Int64, Word> seeks[] = {{-3, soFromEnd}, {-1, soFromCurrent}, {-9, soFromCurrent},
                                          {5, soFromBeginning}, {4, soFromEnd}};
  for (const auto& [offset, origin] : seeks) {
    EXPECT_EQ(view.Seek(offset, origin), copy.Seek(offset, origin)) << offset << " from " << origin;
    // Both buffers are zeroed so that the parts a short read leaves untouched compare equal.
    char a[4] = {}, b[4] = {};
    EXPECT_EQ(view.Read(a, 4), copy.Read(b, 4)) << offset << " from " << origin;
    EXPECT_EQ(std::string_view(a, 4), std::string_view(b, 4));
  }
  EXPECT_THROW(view.Seek(0, 7), EStreamError);
  view.SetPosition(0);
  EXPECT_EQ(view.Write("x", 1), 0);
  EXPECT_THROW(view.WriteByte(9), EWriteError);
  // The refused writes did not move the position, so the first byte is read.
  EXPECT_EQ(view.ReadByte(), 1);
  EXPECT_EQ(bytes, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(MemoryStream, ManySmallWritesKeepEveryByte) {
  TMemoryStream s;
  for (Integer i = 0; i < 100000; ++i) s.WriteInt32(i);
  s.SetPosition(0);
  for (Integer i = 0; i < 100000; ++i) ASSERT_EQ(s.ReadInt32(), i);
}

// Writes inside the bytes, across the end, exactly at it and past it (a
// gap), each checked against a plain model of the block: what was there
// before a write and is not covered by it stays, new room holds only what
// was written, and the gap reads as zeros. The block grows many times over
// (each write longer than what was there), with room reserved or not.
TEST(MemoryStream, WritesOverwriteAppendAndGrowKeepingEarlierBytes) {
  struct Step {
    Int64 At;
    Integer Count;
  };
  // The size goes 5, 5, 12, 13, 23, 23, 62, 270, 705, 2009. The steps at 20, 70 and 2000 start
  // past the end and leave gaps; the one at 12 starts exactly at the end.
  const Step steps[] = {{0, 5}, {2, 2}, {3, 9}, {12, 1}, {20, 3}, {0, 1}, {22, 40}, {70, 200}, {5, 700}, {2000, 9}};
  for (Int64 capacity : {0, 16, 4096}) {
    SCOPED_TRACE(capacity);
    TMemoryStream s;
    // Reserved room must not count as size, since the model starts out empty.
    s.SetCapacity(capacity);
    AnsiString model;
    char next = 'a';
    for (const Step& step : steps) {
      AnsiString piece;
      for (Integer i = 0; i < step.Count; ++i, next = next == 'z' ? 'a' : static_cast<char>(next + 1)) piece += next;
      s.SetPosition(step.At);
      s.WriteBuffer(piece.data(), step.Count);
      // The model is stretched first, because replace throws for a start past the end and the
      // subtraction below would wrap around.
      if (static_cast<size_t>(step.At) > model.size()) model.resize(static_cast<size_t>(step.At), '\0');
      // Only bytes that exist are replaced and the rest is appended. For the step at 3 with nine
      // bytes on a size of 5, two are replaced and the size becomes 12.
      model.replace(static_cast<size_t>(step.At), std::min(model.size() - static_cast<size_t>(step.At), piece.size()), piece);
      EXPECT_EQ(s.Position(), step.At + step.Count);
      ASSERT_EQ(AnsiString(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), model) << step.At;
    }
  }
}

TEST(Stream, CopyFromPartWholeAndTooMuch) {
  TStringStream source("0123456789");
  TStringStream target;
  source.SetPosition(3);
  EXPECT_EQ(target.CopyFrom(&source, 4), 4);
  EXPECT_EQ(target.DataString(), "3456");
  EXPECT_EQ(target.CopyFrom(&source, 0), 10);  // 0: the whole source from its start
  EXPECT_EQ(target.DataString(), "34560123456789");
  // Two bytes are left and three are asked for. Unlike Read, CopyFrom with a count raises instead
  // of copying less.
  source.SetPosition(8);
  EXPECT_THROW(target.CopyFrom(&source, 3), EReadError);
  EXPECT_THROW(target.CopyFrom(nullptr, 0), EInvalidPointer);
}

TEST(StringStream, ReadStringStopsAtTheEnd) {
  TStringStream s("abcdef");
  s.SetPosition(4);
  EXPECT_EQ(s.ReadString(10), "ef");
  EXPECT_EQ(s.ReadString(10), "");
  s.SetPosition(0);
  s.WriteString("XY");
  EXPECT_EQ(s.DataString(), "XYcdef");
}

class FileStreamTest : public ::testing::Test {
 protected:
  TTempFolder Dir;
  // Name is built from Dir and so must stay declared after it. No file is created by this.
  AnsiString Name = Dir / "data.bin";
};

TEST_F(FileStreamTest, WritesReadsAndLoadsThroughMemoryStream) {
  TMemoryStream big;
  for (Integer i = 0; i < 50000; ++i) big.WriteInt32(i * 7);  // larger than one copy chunk
  big.SaveToFile(Name);
  {
    TFileStream f(Name, fmOpenReadWrite);
    EXPECT_EQ(f.Size(), 200000);
    f.Seek(-4, soFromEnd);
    EXPECT_EQ(f.ReadInt32(), 49999 * 7);
    // The cut keeps the first two integers, 0 and 7, and brings the position back from 200000 to
    // the new end.
    f.SetSize(8);
    EXPECT_EQ(f.Position(), 8);
  }
  TMemoryStream loaded;
  // Loading leaves the position at the start, so the reads below need no seek.
  loaded.LoadFromFile(Name);
  EXPECT_EQ(loaded.Size(), 8);
  EXPECT_EQ(loaded.ReadInt32(), 0);
  EXPECT_EQ(loaded.ReadInt32(), 7);
}

TEST_F(FileStreamTest, OpenAndCreateErrorsNameTheFileAndTheReason) {
  try {
    TFileStream f(Name, fmOpenRead);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + Name + "\". No such file or directory");
  }
  AnsiString inMissingFolder = Dir / "missing/%s.bin";  // no format directive in a name
  try {
    TFileStream f(inMissingFolder, fmCreate);
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + inMissingFolder + "\". No such file or directory");
  }
}

TEST_F(FileStreamTest, ReadOnlyStreamRefusesWrites) {
  { TFileStream f(Name, fmCreate); }
  TFileStream f(Name, fmOpenRead);
  EXPECT_THROW(f.WriteInt32(1), EWriteError);
}

TEST_F(FileStreamTest, SharingModesDecideWhetherASecondOpeningSucceeds) {
  {
    TFileStream f(Name, fmCreate);
    f.WriteInt32(42);
  }
  // A second opening succeeds only if each side's sharing mode admits the access of the other. In
  // the fourth row the first stream shares everything, but the second demands exclusive use while
  // the first is open.
  struct Case {
    Word first, second;
    bool secondOpens;
  } cases[] = {
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareExclusive, false},
      {fmOpenRead, fmOpenRead, false},  // no sharing mode: exclusive
  };
  for (const Case& c : cases) {
    // Both streams are closed before the next row, so the rows do not affect each other.
    TFileStream first(Name, c.first);
    bool opened = true;
    try {
      TFileStream second(Name, c.second);
    } catch (const EFOpenError&) {
      opened = false;
    }
    EXPECT_EQ(opened, c.secondOpens) << std::hex << c.first << " then " << c.second;
  }
}

TEST_F(FileStreamTest, CreatingOverAFileInUseLeavesItsContents) {
  {
    TFileStream f(Name, fmCreate);
    f.WriteInt32(42);
  }
  TFileStream reader(Name, fmOpenRead | fmShareDenyWrite);
  // The refusal has to come before the file is truncated, otherwise the reader would find size 0.
  EXPECT_THROW(TFileStream(Name, fmCreate), EFCreateError);
  EXPECT_EQ(reader.Size(), 4);
  EXPECT_EQ(reader.ReadInt32(), 42);
}

TEST_F(FileStreamTest, AnOpeningGivenTimeWaitsForTheHolderToLetGo) {
  {
    TFileStream f(Name, fmCreate);
    f.WriteInt32(42);
  }
  // Held by pointer so that the task below can close it from another thread.
  auto reader = std::make_unique<TFileStream>(Name, fmOpenRead | fmShareDenyWrite);
  const auto started = std::chrono::steady_clock::now();
  try {
    // The last argument is how long to keep trying, in milliseconds.
    TFileStream writer(Name, fmOpenReadWrite, 0666, 50);
    FAIL() << "opened while the reader holds the file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + Name + "\". The file is in use by another process");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50)) << "waited its time";

  auto release = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader.reset();
  });
  // The limit is far above the 100 ms after which the reader closes, so a slow machine does not
  // make the opening fail.
  TFileStream writer(Name, fmOpenReadWrite, 0666, 10000);
  // Waiting for the task here also passes on any exception it raised.
  release.get();
  writer.Seek(0, soFromEnd);
  writer.WriteInt32(7);
  EXPECT_EQ(writer.Size(), 8);
}

TEST_F(FileStreamTest, SingleByteNamesBecomeUtf8OnDisk) {
  AnsiString name = Dir / "файл.txt";
  { TFileStream f(name, fmCreate); }
  // The plain ifstream takes the name as raw bytes, without the conversion done by TFileStream, so
  // it finds the file only if the name on disk is UTF-8.
  EXPECT_TRUE(std::ifstream(Dir.Path() + "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt").good());
}

}  // namespace
