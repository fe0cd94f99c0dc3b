#include "IMDTools.h"
#include "CodePage.h"
#include "Files.h"
#include "RtlPackage.h"

#include <filesystem>
#include <memory>

namespace qrv {

using namespace plat;

namespace {

// Access modes of the file and of the elements inside it.
constexpr DWORD FileReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD FileReadOnly = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD ElementReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD ElementReadOnly = STGM_READ | STGM_SHARE_EXCLUSIVE;

}  // namespace

// ---------------------------------------------------------------- TAxStream

void TAxStream::SetSize(Int64 newSize) {
  if (FStream) OleCheck(FStream->SetSize(static_cast<UInt64>(newSize)));
}

Integer TAxStream::Read(void* buffer, Integer count) {
  if (!FStream || count <= 0) return 0;
  Cardinal read = 0;
  OleCheck(FStream->Read(buffer, static_cast<Cardinal>(count), &read));
  return static_cast<Integer>(read);
}

Integer TAxStream::Write(const void* buffer, Integer count) {
  if (!FStream || count <= 0) return 0;
  Cardinal written = 0;
  OleCheck(FStream->Write(buffer, static_cast<Cardinal>(count), &written));
  return static_cast<Integer>(written);
}

Int64 TAxStream::Seek(Int64 offset, Word origin) {
  if (!FStream) return 0;
  UInt64 pos = 0;
  OleCheck(FStream->Seek(offset, origin, &pos));
  return static_cast<Int64>(pos);
}

bool TAxStream::CheckEnd(Integer length) { return Size() < Position() + length; }

Integer TAxStream::ReadInteger() {
  if (CheckEnd(4)) return 0;
  return ReadInt32();
}

void TAxStream::WriteInteger(Integer value) { WriteInt32(value); }

bool TAxStream::ReadBoolean() {
  if (CheckEnd(1)) return false;
  return ReadByte() != 0;
}

void TAxStream::WriteBoolean(bool value) { WriteByte(value ? 1 : 0); }

AnsiString TAxStream::ReadAnsiStr() {
  if (CheckEnd(4)) return {};
  Integer length = ReadInt32();
  if (length < 1 || CheckEnd(length)) return {};
  AnsiString value(static_cast<size_t>(length), '\0');
  ReadBuffer(value.data(), length);
  return value;
}

void TAxStream::WriteAnsiStr(const AnsiString& value) {
  WriteInt32(static_cast<Integer>(value.size()));
  if (!value.empty()) WriteBuffer(value.data(), static_cast<Integer>(value.size()));
}

WideString TAxStream::ReadString() { return AnsiToUnicode(ReadAnsiStr()); }

void TAxStream::WriteString(const WideString& value) { WriteAnsiStr(UnicodeToAnsi(value)); }

void TAxStream::LoadFromFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  CopyFrom(&file, 0);
}

void TAxStream::SaveToFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmCreate);
  Seek(0, soFromBeginning);
  file.CopyFrom(this, 0);
}

// ---------------------------------------------------------------- TAutoStream

static TComPtr<IStream> NewMemoryStream() {
  TComPtr<IStream> stream = CreateMemoryIStream();
  if (!stream) throw Exception("Ошибка создания потока данных");
  return stream;
}

// The temporary holds its reference until the base has taken its own.
TAutoStream::TAutoStream() : TAxStream(NewMemoryStream().Get()) {}

// ---------------------------------------------------------------- TStorage

static HRESULT OpenFile(const AnsiString& fileName, bool readOnly, TComPtr<IStorage>& stg) {
  WideString name = AnsiToUnicode(fileName);
  return StgOpenStorage(name.c_str(), nullptr, readOnly ? FileReadOnly : FileReadWrite, nullptr, 0,
                        stg.ReleaseAndGetAddressOf());
}

TStorage::TStorage(const AnsiString& fileName, bool readOnly) : FReadOnly(readOnly) {
  AnsiString path = ExtractFilePath(fileName).empty() ? AppPath() + fileName : fileName;
  HRESULT hr = OpenFile(path, readOnly, FStorage);
  if (hr == STG_E_FILENOTFOUND) {
    if (readOnly) return;
    WideString name = AnsiToUnicode(path);
    OleCheck(StgCreateDocfile(name.c_str(), FileReadWrite | STGM_CREATE, 0, FStorage.ReleaseAndGetAddressOf()));
    return;
  }
  if (hr == STG_E_SHAREVIOLATION && readOnly) {
    // Another process writes the file: read what it holds now, from a copy.
    // Copied without a lock of ours, since the holder's lock would refuse it.
    AnsiString copy = GetTempPath() + ExtractFileName(path);
    std::error_code error;
    std::filesystem::copy_file(ToSysPath(path), ToSysPath(copy), std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) throw EOleSysError(OleErrorMessage(hr), hr);
    hr = OpenFile(copy, readOnly, FStorage);
  }
  OleCheck(hr);
}

void TStorage::CheckStorage() const {
  if (!FStorage) throw Exception("Файл не существует");
}

TAxStream* TStorage::OpenStream(const AnsiString& name, bool autoCreate) {
  CheckStorage();
  WideString wide = AnsiToUnicode(name);
  TComPtr<IStream> stream;
  HRESULT hr = FStorage->OpenStream(wide.c_str(), nullptr, FReadOnly ? ElementReadOnly : ElementReadWrite, 0,
                                    stream.ReleaseAndGetAddressOf());
  if (hr == STG_E_FILENOTFOUND) {
    if (!autoCreate || FReadOnly) return nullptr;
    hr = FStorage->CreateStream(wide.c_str(), ElementReadWrite | STGM_CREATE, 0, 0, stream.ReleaseAndGetAddressOf());
  }
  OleCheck(hr);
  return new TAxStream(stream.Get(), wide);
}

TStorage* TStorage::OpenStorage(const AnsiString& name, bool autoCreate) {
  CheckStorage();
  WideString wide = AnsiToUnicode(name);
  DWORD mode = FReadOnly ? ElementReadOnly : ElementReadWrite;
  TComPtr<IStorage> stg;
  HRESULT hr = FStorage->OpenStorage(wide.c_str(), nullptr, mode, nullptr, 0, stg.ReleaseAndGetAddressOf());
  if (hr == STG_E_FILENOTFOUND) {
    if (!autoCreate) return nullptr;
    hr = FStorage->CreateStorage(wide.c_str(), mode | STGM_CREATE, 0, 0, stg.ReleaseAndGetAddressOf());
  }
  OleCheck(hr);
  return new TStorage(stg.Get(), FReadOnly);
}

std::vector<AnsiString> TStorage::SectionNames() const {
  std::vector<AnsiString> names;
  if (!FStorage) return names;
  TComPtr<IEnumSTATSTG> items;
  OleCheck(FStorage->EnumElements(0, nullptr, 0, items.ReleaseAndGetAddressOf()));
  STATSTG st;
  while (items->Next(1, &st, nullptr) == S_OK) names.push_back(UnicodeToAnsi(st.pwcsName));
  return names;
}

}  // namespace qrv
