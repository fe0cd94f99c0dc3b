// Root classes of the run-time package: an object root and a component root
// that count live instances, an ordered list of pointer-sized values, a
// string list carrying a read/write lock of its own, a memory stream stored
// in a binary registry value, named text blocks, and the package-wide
// registry of instances that the server's state report reads.
#pragma once
#include "AnsiStrings.h"
#include "MREWSync.h"
#include "Registry.h"
#include "Streams.h"

#include <memory>

namespace qrv {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::UnicodeString;
using plat::NativeInt;
using plat::TComponent;

class TProjectObject : public plat::TObject {
 public:
  TProjectObject();
  ~TProjectObject() override;
  static Integer InstanceCount();
};

class TProjectComponent : public TComponent {
 public:
  explicit TProjectComponent(TComponent* owner = nullptr);
  ~TProjectComponent() override;
  static Integer InstanceCount();
};

// Pointer-sized values kept in ascending order (compared as signed 64-bit)
// as long as every item comes in through Post.
class TItems : public plat::TList {
 public:
  TItems();
  ~TItems() override;
  static Integer InstanceCount();

  // The index of an equal item met by the binary search, or -1.
  Integer Find(NativeInt value) const;
  Integer Find(const void* item) const { return Find(reinterpret_cast<NativeInt>(item)); }
  // Inserts at the ordered place (before an equal item) and answers the index.
  Integer Post(NativeInt value);
  Integer Post(const void* item) { return Post(reinterpret_cast<NativeInt>(item)); }
  void Sort();
  // 0 / nothing for an index outside the list.
  NativeInt GetRef(Integer index) const;
  void SetRef(Integer index, NativeInt value);

 private:
  bool Search(NativeInt value, Integer& index) const;
};

// A string list guarded by a read/write lock that callers take around their
// reads and writes; no list operation takes it by itself.
// A read/write lock that callers take themselves around their own reads and
// writes of the object that carries it.
class TCallerLocked {
 public:
  void BeginRead() { FLocker->BeginRead(); }
  void EndRead() { FLocker->EndRead(); }
  // False when another writer changed the data while this thread waited.
  bool BeginWrite() { return FLocker->BeginWrite(); }
  void EndWrite() { FLocker->EndWrite(); }

 private:
  std::unique_ptr<plat::TMREWSync> FLocker = std::make_unique<plat::TMREWSync>();
};

class TBlockStrings : public TAnsiStrings, public TCallerLocked {
 public:
  explicit TBlockStrings(bool sorted = false, bool ownsObject = false);
  ~TBlockStrings() override;
};

enum TRegStreamMode { rmLoadKey, rmSaveKey };

// A memory stream loaded from one binary value of the registry's open key
// (rmLoadKey) or written to it when it goes away (rmSaveKey). Freed through
// Free it saves before destruction and a failed save raises; a stack object
// or a plain delete saves in the destructor, where a failure can only be
// logged. The data is written once either way.
class TRegistryStream : public plat::TMemoryStream {
 public:
  TRegistryStream(plat::TRegistry* registry, const UnicodeString& name, TRegStreamMode mode);
  ~TRegistryStream() override;
  void BeforeDestruction() override;

  UnicodeString ReadString();
  void WriteString(const UnicodeString& value);
  Integer ReadInteger();
  void WriteInteger(Integer value);
  bool ReadBoolean();
  void WriteBoolean(bool value);
  bool CheckEnd(Int64 length);

 private:
  void Save();

  plat::TRegistry* FRegistry = nullptr;  // not owned; nil once saved
  UnicodeString FName;
  TRegStreamMode FMode = rmLoadKey;
};

// Named parts of text, each a list of lines, found by name without regard
// to case.
class TTextResource : public TProjectComponent {
 public:
  explicit TTextResource(TComponent* owner = nullptr);
  ~TTextResource() override;

  void Clear();
  TAnsiStrings* TextRes() const { return FTextRes.get(); }
  // Replaces the parts by copies of the list's entries (an entry's object,
  // when a TAnsiStrings, gives the lines); the first of equal names wins.
  void SetTextRes(const TAnsiStrings* value);
  TAnsiStrings* AddText(const AnsiString& name, const AnsiString& text);
  TAnsiStrings* FindPart(const AnsiString& name) const;
  // Raise plat::Exception when there is no such part.
  TAnsiStrings* GetPart(const AnsiString& name) const;
  TAnsiStrings* GetItem(Integer index) const;
  Integer Count() const { return FTextRes->Count(); }

 private:
  std::unique_ptr<TAnsiStrings> FTextRes = std::make_unique<TAnsiStrings>(true, false);
};

// The instance registry: class names with a reader of their live count.
using TInstanceCountFunc = Integer (*)();
Integer RegisterClassInstanceEnum(const AnsiString& className, TInstanceCountFunc counter);
// "TAnsiStrings=5,TXMLNodes=3": the registered counters that are not 0, in
// registration order.
AnsiString GetClassInstanceEnumInfo();

}  // namespace qrv
