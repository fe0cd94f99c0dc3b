/*
 * Lets code that speaks IStream work on a TStream. Reads and writes check their pointers, then
 * loop over the stream in pieces its signed counts can hold, while seeks are first turned into
 * absolute positions. CopyTo runs on the adapter's own Read and the target's Write. The methods
 * share the wrapped stream's single position, so each read, write or copy starts where the last
 * call left it.
 */
#include "ComStream.h"

#include <limits>

namespace plat {

namespace {

// TStream counts in Integer; COM in Cardinal. Large requests go in pieces.
constexpr Cardinal kMaxChunk = static_cast<Cardinal>(std::numeric_limits<Integer>::max());

// Returns how many bytes arrived. A request for 0 bytes never touches the stream, and a result of
// 0 or less from it ends the loop.
Cardinal ReadAll(TStream* stream, Byte* p, Cardinal cb) {
  Cardinal done = 0;
  while (done < cb) {
    Integer want = static_cast<Integer>(std::min(cb - done, kMaxChunk));
    Integer got = stream->Read(p + done, want);
    if (got <= 0) break;
    done += static_cast<Cardinal>(got);
    // A short piece is taken as the end of the data, which saves one more call that would return
    // nothing.
    if (got < want) break;
  }
  return done;
}

Cardinal WriteAll(TStream* stream, const Byte* p, Cardinal cb) {
  Cardinal done = 0;
  while (done < cb) {
    Integer want = static_cast<Integer>(std::min(cb - done, kMaxChunk));
    Integer put = stream->Write(p + done, want);
    if (put <= 0) break;
    done += static_cast<Cardinal>(put);
    if (put < want) break;
  }
  return done;
}

}  // namespace

TStreamAdapter::TStreamAdapter(TStream* stream, TStreamOwnership ownership)
    : FStream(stream), FOwnership(ownership) {}

TStreamAdapter::~TStreamAdapter() {
  if (FOwnership == soOwned) Free(FStream);
}

// The count is cleared first, so every failure path reports 0 bytes. Reaching the end early still
// gives S_OK, and callers must look at the count to notice it.
HRESULT TStreamAdapter::Read(void* pv, Cardinal cb, Cardinal* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv || !FStream) return STG_E_INVALIDPOINTER;
  try {
    Cardinal n = ReadAll(FStream, static_cast<Byte*>(pv), cb);
    if (pcbRead) *pcbRead = n;
    return S_OK;
  } catch (const std::exception&) {
    return STG_E_READFAULT;
  }
}

HRESULT TStreamAdapter::Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!pv || !FStream) return STG_E_INVALIDPOINTER;
  try {
    Cardinal n = WriteAll(FStream, static_cast<const Byte*>(pv), cb);
    if (pcbWritten) *pcbWritten = n;
    // Unlike Read, a short count is a failure here, though the count still tells how much went in.
    return n == cb ? S_OK : STG_E_MEDIUMFULL;
  } catch (const std::exception&) {
    return STG_E_WRITEFAULT;
  }
}

HRESULT TStreamAdapter::Seek(Int64 dlibMove, DWORD dwOrigin, UInt64* plibNewPosition) {
  if (!FStream) return STG_E_INVALIDPOINTER;
  try {
    Int64 base = 0;
    if (dwOrigin == STREAM_SEEK_CUR)
      base = FStream->Position();
    else if (dwOrigin == STREAM_SEEK_END)
      base = FStream->Size();
    else if (dwOrigin != STREAM_SEEK_SET)
      return STG_E_INVALIDFUNCTION;
    Int64 target = 0;
    // The sum is checked for overflow as well as sign: from position 10, a move of -11 gives -1
    // and is refused before the stream is touched.
    if (__builtin_add_overflow(base, dlibMove, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    Int64 pos = FStream->Seek(target, soFromBeginning);
    if (plibNewPosition) *plibNewPosition = static_cast<UInt64>(pos);
    return S_OK;
  } catch (const std::exception&) {
    return STG_E_SEEKERROR;
  }
}

HRESULT TStreamAdapter::SetSize(UInt64 libNewSize) {
  if (!FStream) return STG_E_INVALIDPOINTER;
  if (libNewSize > static_cast<UInt64>(std::numeric_limits<Int64>::max())) return STG_E_INVALIDFUNCTION;
  try {
    Int64 size = static_cast<Int64>(libNewSize);
    FStream->SetSize(size);
    // The size is read back because a stream may keep its old size without raising an error.
    return FStream->Size() == size ? S_OK : STG_E_MEDIUMFULL;
  } catch (const std::exception&) {
    return STG_E_MEDIUMFULL;
  }
}

HRESULT TStreamAdapter::CopyTo(IStream* stm, UInt64 cb, UInt64* pcbRead, UInt64* pcbWritten) {
  if (pcbRead) *pcbRead = 0;
  if (pcbWritten) *pcbWritten = 0;
  if (!stm || !FStream) return STG_E_INVALIDPOINTER;
  constexpr Cardinal kBuffer = 64 * 1024;
  std::vector<Byte> buffer(static_cast<size_t>(std::min<UInt64>(cb, kBuffer)));
  UInt64 totalRead = 0, totalWritten = 0;
  HRESULT hr = S_OK;
  // With cb = 150000 and 100000 bytes left, the passes read 65536 and then 34464; the second is
  // short, so the copy ends with S_OK.
  while (totalRead < cb) {
    Cardinal want = static_cast<Cardinal>(std::min<UInt64>(cb - totalRead, kBuffer));
    Cardinal got = 0;
    hr = Read(buffer.data(), want, &got);
    if (FAILED(hr) || got == 0) break;
    totalRead += got;
    Cardinal put = 0;
    hr = stm->Write(buffer.data(), got, &put);
    // Counted before the result is tested, so a partly failed write still shows in the total.
    totalWritten += put;
    if (FAILED(hr)) break;
    if (put < got) {
      hr = STG_E_MEDIUMFULL;
      break;
    }
    if (got < want) break;
  }
  if (pcbRead) *pcbRead = totalRead;
  if (pcbWritten) *pcbWritten = totalWritten;
  return hr;
}

HRESULT TStreamAdapter::LockRegion(UInt64, UInt64, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT TStreamAdapter::UnlockRegion(UInt64, UInt64, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT TStreamAdapter::Stat(STATSTG* statstg, DWORD grfStatFlag) {
  if (!statstg || !FStream) return STG_E_INVALIDPOINTER;
  try {
    *statstg = STATSTG();
    statstg->type = STGTY_STREAM;
    statstg->cbSize = static_cast<UInt64>(FStream->Size());
    return S_OK;
  } catch (const std::exception&) {
    return STG_E_ACCESSDENIED;
  }
}

HRESULT TStreamAdapter::Clone(IStream** stm) {
  // The caller's pointer is cleared, so it holds no stale interface after the refusal.
  if (stm) *stm = nullptr;
  return E_NOTIMPL;
}

TComPtr<IStream> CreateMemoryIStream() { return TComPtr<IStream>(new TStreamAdapter(new TMemoryStream(), soOwned)); }

}  // namespace plat
