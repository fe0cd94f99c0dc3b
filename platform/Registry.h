// A file-backed stand-in for the system registry. Each root key is one file
// under QRV_REGISTRY_DIR (default: a "Registry" folder beside the program).
// Key and value names compare without regard to letter case; key paths use
// "\" as separator, a leading "\" makes a path absolute. Every write re-reads
// the file under an exclusive lock, changes it and replaces it through a temp
// file and rename, so concurrent writers (threads or processes) lose nothing.
#pragma once
#include "Objects.h"

#include <vector>

namespace plat {

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

QRV_DECLARE_EXCEPTION(ERegistryException, Exception);

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = TRegDataType::rdUnknown;
  Integer DataSize = 0;
};

class TRegistry : public TObject {
 public:
  TRegistry() = default;
  ~TRegistry() override;

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY value);
  // Path of the open key below the root, without a leading "\"; empty for the root.
  const AnsiString& CurrentPath() const { return FCurrentPath; }
  bool ReadOnly() const { return FReadOnly; }

  bool OpenKey(const AnsiString& key, bool canCreate);
  bool OpenKeyReadOnly(const AnsiString& key);
  void CloseKey();
  bool CreateKey(const AnsiString& key);
  bool DeleteKey(const AnsiString& key);
  bool KeyExists(const AnsiString& key) const;
  bool HasSubKeys() const;
  std::vector<AnsiString> GetKeyNames() const;
  std::vector<AnsiString> GetValueNames() const;

  bool ValueExists(const AnsiString& name) const;
  bool DeleteValue(const AnsiString& name);
  bool GetDataInfo(const AnsiString& name, TRegDataInfo& info) const;
  Integer GetDataSize(const AnsiString& name) const;  // -1 when absent
  TRegDataType GetDataType(const AnsiString& name) const;

  // Missing value: empty text; a value of another type raises.
  AnsiString ReadString(const AnsiString& name) const;
  void WriteString(const AnsiString& name, const AnsiString& value);
  void WriteExpandString(const AnsiString& name, const AnsiString& value);
  // Missing value or another type raises ERegistryException.
  Integer ReadInteger(const AnsiString& name) const;
  void WriteInteger(const AnsiString& name, Integer value);
  bool ReadBool(const AnsiString& name) const;
  void WriteBool(const AnsiString& name, bool value);
  // Copies the value into buffer and answers its size; raises when the value
  // is missing, not binary, or larger than bufSize.
  Integer ReadBinaryData(const AnsiString& name, void* buffer, Integer bufSize) const;
  void WriteBinaryData(const AnsiString& name, const void* buffer, Integer bufSize);
  // The whole binary value as bytes; empty when missing.
  RawByteString ReadBinary(const AnsiString& name) const;

  // Folder of the registry files (QRV_REGISTRY_DIR or the default).
  static AnsiString StorageDir();

 private:
  AnsiString ResolvePath(const AnsiString& key) const;
  void CheckWritable(const AnsiString& name) const;

  HKEY FRootKey = HKEY_CURRENT_USER;
  AnsiString FCurrentPath;
  bool FOpen = false;
  bool FReadOnly = false;
};

}  // namespace plat
