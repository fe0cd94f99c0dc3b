// COM streams used as ordinary streams, and compound files seen as trees of
// storages and streams with names. TAxStream puts an IStream behind the
// stream interface and reads and writes the package's typed values
// (little-endian, strings behind a 32-bit length); TAutoStream is such a
// stream over new memory; TStorage opens a compound file or a storage in one.
#pragma once
#include "Storage.h"
#include "Streams.h"

#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::IStorage;
using plat::IStream;
using plat::TComPtr;
using plat::TObject;
using plat::TStream;
using plat::WideString;
using plat::Word;

class TAxStream : public TStream {
 public:
  explicit TAxStream(IStream* stream) : FStream(stream) {}
  TAxStream(IStream* stream, const WideString& name) : FStream(stream), FName(name) {}

  IStream* Stream() const { return FStream.Get(); }
  const WideString& Name() const { return FName; }

  // The COM stream's operations; 0 (or nothing) without a stream. A failure
  // code raises EOleSysError; a short read is no failure.
  void SetSize(Int64 newSize) override;
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, Word origin) override;

  // True when fewer than length bytes remain after the position.
  bool CheckEnd(Integer length);
  // Reads at the end give 0, false or "" and consume nothing; a string
  // whose length is below 1 or beyond the end gives "" after its 4 length
  // bytes.
  Integer ReadInteger();
  void WriteInteger(Integer value);
  bool ReadBoolean();
  void WriteBoolean(bool value);
  AnsiString ReadAnsiStr();
  void WriteAnsiStr(const AnsiString& value);
  WideString ReadString();
  void WriteString(const WideString& value);
  // Copies the whole file in at the current position.
  void LoadFromFile(const AnsiString& fileName);
  // Writes the whole COM stream, from its beginning, into the file.
  void SaveToFile(const AnsiString& fileName);

 private:
  TComPtr<IStream> FStream;
  WideString FName;
};

// A TAxStream over a new COM stream in memory, freed with its last reference.
class TAutoStream : public TAxStream {
 public:
  TAutoStream();
};

class TStorage : public TObject {
 public:
  // Opens the compound file, or creates it when it is missing and readOnly
  // is false. A name without a folder is taken from the program's folder. A
  // missing file opened read-only gives an object without a storage, whose
  // OpenStream and OpenStorage raise "Файл не существует". When another
  // process holds the file, a read-only opening reads a copy in the
  // temporary folder; a read-write one raises, since writes to a copy would
  // be lost.
  TStorage(const AnsiString& fileName, bool readOnly);
  // Wraps a storage that is open already.
  TStorage(IStorage* stg, bool readOnly) : FStorage(stg), FReadOnly(readOnly) {}
  static TStorage* CreateStg(IStorage* stg, bool readOnly) { return new TStorage(stg, readOnly); }

  IStorage* Stg() const { return FStorage.Get(); }
  bool ReadOnly() const { return FReadOnly; }

  // The stream element name, as a new object the caller frees; a missing
  // one is created when autoCreate and not read-only, else nil.
  TAxStream* OpenStream(const AnsiString& name, bool autoCreate);
  // The storage element name, as a new object with the same ReadOnly; a
  // missing one is created when autoCreate (which a read-only storage
  // refuses with EOleSysError), else nil.
  TStorage* OpenStorage(const AnsiString& name, bool autoCreate);
  // Names of the elements in the storage's order; none without a file.
  std::vector<AnsiString> SectionNames() const;
  // Adds the names to any list with Add (nothing for nil).
  template <class TList>
  void GetSectionList(TList* list) const {
    if (!list) return;
    for (const AnsiString& name : SectionNames()) list->Add(name);
  }

 private:
  void CheckStorage() const;

  TComPtr<IStorage> FStorage;
  bool FReadOnly = false;
};

}  // namespace qrv
