// COM streams: the IStream interface and TStreamAdapter, which shows one of
// the platform's streams (TStream) as an IStream.
#pragma once
#include "Com.h"
#include "StorageCodes.h"
#include "Streams.h"
// <fcntl.h> names one of its flock() kinds LOCK_WRITE, a macro that would
// turn the lock kind below into another number wherever both are seen, as
// in a unity batch. Including it here and dropping the macro keeps it away
// for good: its include guard stops any later include from defining it again.
#include <fcntl.h>
#undef LOCK_WRITE

namespace plat {

// Seek origins of IStream::Seek.
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// Lock kinds of LockRegion.
constexpr DWORD LOCK_WRITE = 1;
constexpr DWORD LOCK_EXCLUSIVE = 2;
constexpr DWORD LOCK_ONLYONCE = 4;

// What Stat tells of a stream or storage. Times count 100-nanosecond steps
// since 1601-01-01 (0: unknown).
struct STATSTG {
  UnicodeString pwcsName;  // empty when asked with STATFLAG_NONAME or unnamed
  DWORD type = 0;          // STGTY_*
  UInt64 cbSize = 0;
  UInt64 mtime = 0;
  UInt64 ctime = 0;
  UInt64 atime = 0;
  DWORD grfMode = 0;
  DWORD grfLocksSupported = 0;
  TGUID clsid;
  DWORD grfStateBits = 0;
  DWORD reserved = 0;
};

struct ISequentialStream : IInterface {
  static constexpr TGUID IID = "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"_guid;
  using Parent = IInterface;
  // Reads up to cb bytes; fewer at the end is no failure.
  virtual HRESULT Read(void* pv, Cardinal cb, Cardinal* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) = 0;
};

struct IStream : ISequentialStream {
  static constexpr TGUID IID = "{0000000C-0000-0000-C000-000000000046}"_guid;
  using Parent = ISequentialStream;
  virtual HRESULT Seek(Int64 dlibMove, DWORD dwOrigin, UInt64* plibNewPosition) = 0;
  virtual HRESULT SetSize(UInt64 libNewSize) = 0;
  virtual HRESULT CopyTo(IStream* stm, UInt64 cb, UInt64* pcbRead, UInt64* pcbWritten) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(UInt64 libOffset, UInt64 cb, DWORD dwLockType) = 0;
  virtual HRESULT UnlockRegion(UInt64 libOffset, UInt64 cb, DWORD dwLockType) = 0;
  virtual HRESULT Stat(STATSTG* statstg, DWORD grfStatFlag) = 0;
  virtual HRESULT Clone(IStream** stm) = 0;
};

enum TStreamOwnership { soReference, soOwned };

// An IStream over a TStream. With soOwned the adapter frees the stream when
// its last reference goes. Errors of the stream become result codes: nothing
// is raised through the interface.
class TStreamAdapter : public TInterfaced<TInterfacedObject, IStream> {
 public:
  explicit TStreamAdapter(TStream* stream, TStreamOwnership ownership = soReference);
  ~TStreamAdapter() override;

  HRESULT Read(void* pv, Cardinal cb, Cardinal* pcbRead) override;
  HRESULT Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) override;
  // A position before the beginning or an unknown origin:
  // STG_E_INVALIDFUNCTION, position unchanged.
  HRESULT Seek(Int64 dlibMove, DWORD dwOrigin, UInt64* plibNewPosition) override;
  // STG_E_MEDIUMFULL when the stream keeps another size.
  HRESULT SetSize(UInt64 libNewSize) override;
  HRESULT CopyTo(IStream* stm, UInt64 cb, UInt64* pcbRead, UInt64* pcbWritten) override;
  // Direct mode: every write is final, so there is nothing to commit or undo.
  HRESULT Commit(DWORD grfCommitFlags) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  // Region locks are not offered: STG_E_INVALIDFUNCTION.
  HRESULT LockRegion(UInt64 libOffset, UInt64 cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(UInt64 libOffset, UInt64 cb, DWORD dwLockType) override;
  HRESULT Stat(STATSTG* statstg, DWORD grfStatFlag) override;
  // E_NOTIMPL: a second position over one TStream is not offered.
  HRESULT Clone(IStream** stm) override;

  TStream* Stream() const { return FStream; }
  TStreamOwnership StreamOwnership() const { return FOwnership; }
  void SetStreamOwnership(TStreamOwnership value) { FOwnership = value; }

 private:
  TStream* FStream = nullptr;
  TStreamOwnership FOwnership = soReference;
};

// An IStream over a new memory stream that goes with the last reference.
TComPtr<IStream> CreateMemoryIStream();

}  // namespace plat
