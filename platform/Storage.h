// Structured storage: compound files as trees of named storages and streams
// behind IStorage and IStream. Elements are opened exclusively (a second
// opening of an open element fails with STG_E_ACCESSDENIED); writes go to
// the file in place when the storage is committed or its root is released.
// Files are shared between openers through flock: readers share, a writer
// is alone (STG_E_SHAREVIOLATION otherwise). Transacted mode is taken as
// direct mode.
#pragma once
#include "ComStream.h"

namespace plat {

struct IEnumSTATSTG : IInterface {
  static constexpr TGUID IID = "{0000000D-0000-0000-C000-000000000046}"_guid;
  using Parent = IInterface;
  // Copies up to celt entries; S_FALSE when fewer remained.
  virtual HRESULT Next(Cardinal celt, STATSTG* rgelt, Cardinal* pceltFetched) = 0;
  virtual HRESULT Skip(Cardinal celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumSTATSTG** ppenum) = 0;
};

// A list of element names to leave out (nil-terminated), as the platform
// passes it.
using SNB = const WideChar* const*;

struct IStorage : IInterface {
  static constexpr TGUID IID = "{0000000B-0000-0000-C000-000000000046}"_guid;
  using Parent = IInterface;
  virtual HRESULT CreateStream(const WideChar* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                               IStream** ppstm) = 0;
  virtual HRESULT OpenStream(const WideChar* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                             IStream** ppstm) = 0;
  virtual HRESULT CreateStorage(const WideChar* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                IStorage** ppstg) = 0;
  virtual HRESULT OpenStorage(const WideChar* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                              DWORD reserved, IStorage** ppstg) = 0;
  virtual HRESULT CopyTo(DWORD ciidExclude, const TGUID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) = 0;
  virtual HRESULT MoveElementTo(const WideChar* pwcsName, IStorage* pstgDest, const WideChar* pwcsNewName,
                                DWORD grfFlags) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) = 0;
  virtual HRESULT DestroyElement(const WideChar* pwcsName) = 0;
  virtual HRESULT RenameElement(const WideChar* pwcsOldName, const WideChar* pwcsNewName) = 0;
  virtual HRESULT SetElementTimes(const WideChar* pwcsName, const UInt64* pctime, const UInt64* patime,
                                  const UInt64* pmtime) = 0;
  virtual HRESULT SetClass(const TGUID& clsid) = 0;
  virtual HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};

// Creates a compound file (STGM_CREATE replaces an existing one, else
// STG_E_FILEALREADYEXISTS); the mode must ask for writing.
HRESULT StgCreateDocfile(const WideChar* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
// Opens a compound file. A missing file gives STG_E_FILENOTFOUND, a file
// of another kind STG_E_FILEALREADYEXISTS, a damaged one
// STG_E_DOCFILECORRUPT, one held by another opener STG_E_SHAREVIOLATION.
HRESULT StgOpenStorage(const WideChar* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen);
// S_OK for a compound file, S_FALSE for another file, STG_E_FILENOTFOUND.
HRESULT StgIsStorageFile(const WideChar* pwcsName);

}  // namespace plat
