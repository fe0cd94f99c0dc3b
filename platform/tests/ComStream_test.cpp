/*
 * Tests TStreamAdapter, which lets a TStream be used through IStream. The fixture puts an adapter
 * over a memory stream, so a test can act through the interface and then look at the stream
 * directly for its size and position. Put, Get and SeekTo check the result code of each call, and
 * they share the stream's one position, so their order matters. The later tests replace the memory
 * stream with one that fails, to see exceptions and short writes turned into result codes, and to
 * see who frees the stream.
 */
#include "ComStream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace plat;

class TStreamAdapterTest : public ::testing::Test {
 protected:
  TStreamAdapterTest() : Adapter(new TStreamAdapter(&Memory)) {}

  // Writes text through the adapter and checks all of it went.
  void Put(const char* text) {
    // The ASSERT macros return from the function they stand in, so a failure here ends Put but not
    // the test that called it.
    Cardinal written = 0;
    ASSERT_EQ(Adapter->Write(text, static_cast<Cardinal>(std::strlen(text)), &written), S_OK);
    ASSERT_EQ(written, std::strlen(text));
  }
  std::string Get(Cardinal count) {
    std::string buf(count, '\0');
    // Starts at a wrong value, so a Read that leaves the count unset gives a string of the wrong
    // length.
    Cardinal got = 99;
    EXPECT_EQ(Adapter->Read(buf.data(), count, &got), S_OK);
    buf.resize(got);
    return buf;
  }
  UInt64 SeekTo(Int64 move, DWORD origin) {
    // EXPECT and not ASSERT is used here because ASSERT needs a function returning void. After a
    // failed seek the result is 0.
    UInt64 pos = 0;
    EXPECT_EQ(Adapter->Seek(move, origin, &pos), S_OK);
    return pos;
  }

  // Declared before Adapter, so it is built first and destroyed last. The adapter keeps a pointer
  // to it and must not outlive it.
  TMemoryStream Memory;
  TComPtr<IStream> Adapter;
};

TEST_F(TStreamAdapterTest, ReadsWritesAndSeeksTheUnderlyingStream) {
  Put("hello world");
  EXPECT_EQ(Memory.Size(), 11);
  EXPECT_EQ(SeekTo(0, STREAM_SEEK_SET), 0u);
  EXPECT_EQ(Get(5), "hello");
  EXPECT_EQ(Memory.Position(), 5);
  EXPECT_EQ(Get(100), " world") << "a short read is no failure";
  EXPECT_EQ(Get(4), "");

  struct TCase {
    Int64 Move;
    DWORD Origin;
    UInt64 Expected;
  };
  // The rows run in order and build on each other. With 11 bytes in the stream: 3, then 3 + 2 = 5,
  // then 5 - 5 = 0, then 11 - 3 = 8 and 11 + 4 = 15.
  const TCase seeks[] = {
      {3, STREAM_SEEK_SET, 3}, {2, STREAM_SEEK_CUR, 5}, {-5, STREAM_SEEK_CUR, 0},
      {-3, STREAM_SEEK_END, 8}, {4, STREAM_SEEK_END, 15},  // past the end is allowed
  };
  for (const TCase& c : seeks) {
    SCOPED_TRACE(c.Move);
    EXPECT_EQ(SeekTo(c.Move, c.Origin), c.Expected);
  }
  SeekTo(8, STREAM_SEEK_SET);
  EXPECT_EQ(Get(3), "rld");
  EXPECT_EQ(Adapter->Seek(0, STREAM_SEEK_SET, nullptr), S_OK) << "the new position is optional";
}

TEST_F(TStreamAdapterTest, RefusedRequestsLeaveTheStreamAlone) {
  Put("abcdef");
  SeekTo(2, STREAM_SEEK_SET);
  UInt64 pos = 77;
  // From position 2 a move of -3 would land at -1.
  EXPECT_EQ(Adapter->Seek(-3, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Adapter->Seek(0, 3, &pos), STG_E_INVALIDFUNCTION);
  // The end is at 6, so adding the largest Int64 would overflow. The adapter has to refuse this
  // before the sum wraps to a negative position.
  EXPECT_EQ(Adapter->Seek(std::numeric_limits<Int64>::max(), STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(pos, 77u);
  EXPECT_EQ(Memory.Position(), 2);

  // Unlike the position of a refused Seek, the count of a refused Read is written: it goes from 5
  // to 0.
  Cardinal n = 5;
  EXPECT_EQ(Adapter->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Adapter->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(Adapter->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
  EXPECT_EQ(Adapter->LockRegion(0, 1, LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Adapter->UnlockRegion(0, 1, LOCK_WRITE), STG_E_INVALIDFUNCTION);
  // Starts as a valid pointer, so the check below proves that the refused Clone clears it.
  IStream* clone = Adapter.Get();
  EXPECT_EQ(Adapter->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(Memory.Size(), 6);
}

TEST_F(TStreamAdapterTest, SizeStatAndCopy) {
  Put("0123456789");
  EXPECT_EQ(Adapter->SetSize(4), S_OK);
  EXPECT_EQ(Memory.Size(), 4);
  STATSTG st;
  // A leftover name from an earlier use. STATFLAG_NONAME asks for no name, and the field has to
  // come back empty and not stale.
  st.pwcsName = u"old";
  ASSERT_EQ(Adapter->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize, 4u);
  EXPECT_TRUE(st.pwcsName.empty());

  TComPtr<IStream> target = CreateMemoryIStream();
  // The stream now holds "0123". Copying from position 1 takes "12" first, and the request for
  // 1000 bytes then finds only "3", which makes the "123" read back below.
  SeekTo(1, STREAM_SEEK_SET);
  UInt64 read = 0, written = 0;
  EXPECT_EQ(Adapter->CopyTo(target.Get(), 2, &read, &written), S_OK);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(Adapter->CopyTo(target.Get(), 1000, &read, &written), S_OK) << "copies what remains";
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(Adapter->CopyTo(nullptr, 1, &read, nullptr), STG_E_INVALIDPOINTER);

  // The copies left the target's position behind the last byte written, so without this rewind the
  // read would get nothing.
  target->Seek(0, STREAM_SEEK_SET, nullptr);
  char buf[8] = {};
  Cardinal got = 0;
  target->Read(buf, sizeof buf, &got);
  EXPECT_EQ(std::string(buf, got), "123");
}

TEST_F(TStreamAdapterTest, AnswersItsInterfaceChain) {
  TComPtr<ISequentialStream> seq(Adapter);
  ASSERT_TRUE(seq);
  EXPECT_EQ(static_cast<ISequentialStream*>(Adapter.Get()), seq.Get());
  EXPECT_TRUE(Supports(Adapter.Get(), IInterface::IID));
  EXPECT_FALSE(Supports(Adapter.Get(), IDispatch::IID));
}

// Streams that fail in the ways the adapter must turn into result codes.
class TBrokenStream : public TStream {
 public:
  explicit TBrokenStream(bool* freed = nullptr) : FFreed(freed) {}
  ~TBrokenStream() override {
    if (FFreed) *FFreed = true;
  }
  Integer Read(void*, Integer) override { throw EReadError("disk gone"); }
  // Takes at most 2 bytes of a request, so writing 4 is a short write that raises no exception.
  Integer Write(const void*, Integer count) override { return count > 2 ? 2 : count; }  // the medium fills
  Int64 Seek(Int64, Word) override { return 0; }
  // Fixed size: SetSize is ignored.

 private:
  bool* FFreed = nullptr;
};

TEST(StreamAdapter, StreamFailuresBecomeResultCodes) {
  TBrokenStream broken;
  // Declared after the stream, so the adapter goes first and never points to a destroyed stream.
  TComPtr<IStream> s(new TStreamAdapter(&broken));
  char buf[4];
  Cardinal n = 9;
  // The EReadError must not leave the interface call. It comes back as a code, and the count is
  // cleared from 9 to 0.
  EXPECT_EQ(s->Read(buf, 4, &n), STG_E_READFAULT);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s->Write("abcd", 4, &n), STG_E_MEDIUMFULL);
  // The failed write still reports the 2 bytes that did go out, so the caller knows how far it
  // came.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(s->SetSize(10), STG_E_MEDIUMFULL);
  EXPECT_THROW(OleCheck(s->Read(buf, 4, nullptr)), EOleSysError);
}

TEST(StreamAdapter, OwnedStreamsGoWithTheLastReference) {
  bool freed = false;
  // With soOwned the adapter deletes the stream in its own destructor, so the stream has to come
  // from new.
  TComPtr<IStream> owned(new TStreamAdapter(new TBrokenStream(&freed), soOwned));
  TComPtr<IStream> second = owned;
  owned.Reset();
  EXPECT_FALSE(freed);
  second.Reset();
  EXPECT_TRUE(freed);

  freed = false;
  // This stream lives on the stack, so the adapter must not delete it. Its destructor sets the
  // flag at the end of the test, which is why the flag is declared before it.
  TBrokenStream kept(&freed);
  TComPtr<IStream> ref(new TStreamAdapter(&kept, soReference));
  ref.Reset();
  EXPECT_FALSE(freed);
}

}  // namespace
