// TText: a value type for building, searching and editing Windows-1251 text
// without allocating on the heap for each operation. A text fills a buffer
// handed in by its caller (usually a TText4k on the stack) and moves to a
// block of its own only once it no longer fits there: the first move takes
// exactly what is needed, every later growth doubles the request. No operation raises: one
// that cannot act answers 0, -1 or nullptr and leaves the text unchanged.
#pragma once
#include "FormatText.h"
#include "SysTypes.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::Byte;
using plat::Int64;
using plat::Integer;
using plat::SmallInt;
using plat::TVarRec;
using plat::TVarRecs;
using plat::UnicodeString;

struct TText;
using PText = TText*;

// Any caller buffer seen as a text.
struct TAnyText {
  char* Ptr = nullptr;
  Integer Size = 0;
  static TAnyText Create(char* ptr, Integer size) { return TAnyText{ptr, size}; }
};

// A stack buffer: up to 4096 characters without allocation.
struct TText4k {
  char Buffer[4097] = {};
};

struct TText {
  enum TTextAlign { alLeft, alRight, alMiddle };
  enum TTextTrim { ttLeft, ttRight, ttAll };

  struct TLocal {
    SmallInt Nothing = 0;  // always 0
    SmallInt State = 0;    // a tag for the text's user
    Integer Size = 0;      // capacity of the current buffer, terminator included
    Integer Length = 0;
    char* Ptr = nullptr;   // the caller's buffer or the owned block
  };

  // Argument list for printf-style formatting: at most 127 arguments.
  struct VAList {
    static constexpr Integer MaxArgs = 127;
    Integer Offset = 0;  // arguments in use
    TVarRec Args[MaxArgs] = {};
    void VAStart() { Offset = 0; }
    bool Add(const TVarRec& value);
    TVarRecs VAEnd() const { return TVarRecs(Args, static_cast<size_t>(Offset)); }
  };

  std::vector<char> Text;  // the owned block; empty until first needed
  TLocal Local;

  TText() = default;
  TText(char* ptr, Integer size) { Init(ptr, size); }
  explicit TText(TText4k& buffer) { Init(buffer.Buffer, sizeof buffer.Buffer); }
  explicit TText(const TAnyText& any) { Init(any.Ptr, any.Size); }
  // A copy owns its characters; both texts stay usable.
  TText(const TText& other) { Assign(other); }
  TText& operator=(const TText& other);
  TText(TText&& other) noexcept;
  TText& operator=(TText&& other) noexcept;

  // ---- Buffer and state ----
  void Init(char* ptr, Integer size);
  template <size_t N>
  void Init(char (&a)[N]) { Init(a, static_cast<Integer>(N)); }
  void SetEmpty();
  void Clear() { SetEmpty(); }
  bool IsEmpty() const { return Local.Length == 0; }
  bool HasData() const { return Local.Length > 0; }
  Integer Length() const { return Local.Length; }
  Integer Size() const { return Local.Size; }
  const char* AsAnsiChar() const { return IsEmpty() ? nullptr : Local.Ptr; }
  explicit operator const char*() const { return AsAnsiChar(); }
  AnsiString AsAnsiString() const { return IsEmpty() ? AnsiString() : AnsiString(Local.Ptr); }
  UnicodeString AsString() const;
  PText AsPtr() { return this; }
  SmallInt GetState() const { return Local.State; }
  void SetState(SmallInt value) { Local.State = value; }
  char* Offset(Integer index) const;
  Integer PtrOffset(const char* value) const;
  char GetChar(Integer index) const;
  void SetChar(Integer index, char c);

  // ---- Assigning (empties first) ----
  void Assign(const char* value);
  void Assign(const AnsiString& value) { Assign(value.c_str()); }
  void Assign(const TText& value);
  void Assign(const char16_t* value);
  void Assign(const UnicodeString& value) { Assign(value.c_str()); }
  void Assign(Integer value);
  void Assign(Int64 value);
  void Assign(double value);
  void AssignFloat(double value, char decSep);

  // ---- Appending ----
  // "%s" appends the value as it is; another format formats it.
  void Add(const char* value, const char* format = "%s");
  void Add(const AnsiString& value, const char* format = "%s") { Add(value.c_str(), format); }
  void Add(const TText& value) { Append(value.Local.Ptr, static_cast<size_t>(value.Local.Length)); }
  void Add(const char16_t* value, const char* format = "%s");
  void Add(const UnicodeString& value, const char* format = "%s") { Add(value.c_str(), format); }
  // "%d" writes the value in base `radix` (2-36, else 10).
  void Add(Integer value, const char* format, Integer radix = 10);
  void Add(Int64 value, const char* format, Integer radix = 10);
  void Add(double value, const char* format);
  void Add(char value, const char* format);
  void Add(char16_t value, const char* format);
  // printf-style formatting of an argument list (127 at most).
  void Add(const char* format, std::initializer_list<TVarRec> values) { AddFormat(format, values.begin(), values.size()); }
  void Add(const char* format, TVarRecs values) { AddFormat(format, values.data(), values.size()); }
  void Add(const char16_t* format, std::initializer_list<TVarRec> values);
  // Each argument in its default form.
  void Add(std::initializer_list<TVarRec> values) { AddDefaults(values.begin(), values.size()); }
  // Binary: `count` bytes as they are, then two zero bytes.
  void Add(const Byte* value, Integer count);
  Integer Read(const void* buffer, Integer count);
  void AddByte(Byte b) { Append(reinterpret_cast<const char*>(&b), 1); }
  void AddCR() { Append("\r\n", 2); }
  void AddURL(const char* s);
  void Conjunct(const char* value, const char* separator);
  void Conjunct(std::initializer_list<TVarRec> values, const char* separator);
  void Wrap(const char* s1, const char* s2);
  void Width(const char* value, Integer width, char chr, TTextAlign align);
  void Width(const UnicodeString& value, Integer width, char chr, TTextAlign align);
  void Width(Integer value, Integer width, char chr, TTextAlign align);
  void Width(Int64 value, Integer width, char chr, TTextAlign align);
  // Zero-terminated, text and UTF-16 forms take a 0-based offset; the
  // string forms a 1-based index. Answer the characters appended.
  Integer Copy(const char* value, Integer offset, Integer count);
  Integer Copy(const TText& value, Integer offset, Integer count);
  Integer Copy(const AnsiString& value, Integer index, Integer count);
  Integer Copy(const char16_t* value, Integer offset, Integer count);
  void Hex(const void* buffer, Integer length);

  // ---- Searching and comparing ----
  const char* Find(const char* value, const char* start = nullptr) const;
  const char* Find(const AnsiString& value, const char* start = nullptr) const { return Find(value.c_str(), start); }
  const char* Find(const TText& value, const char* start = nullptr) const { return Find(value.AsAnsiChar(), start); }
  const char* Find(char value, const char* start = nullptr) const;
  const char* Find(const char16_t* value, const char* start = nullptr) const;
  Integer Pos(const char* value, Integer start = 0) const;
  Integer Pos(const AnsiString& value, Integer start = 0) const { return Pos(value.c_str(), start); }
  Integer Pos(char value, Integer start = 0) const;
  const char* Scan(const char* chars, const char* start = nullptr) const;
  Integer Compare(const char* value, bool caseIgnore = false) const;
  Integer Compare(const AnsiString& value, bool caseIgnore = false) const { return Compare(value.c_str(), caseIgnore); }
  Integer Compare(const TText& value, bool caseIgnore = false) const { return Compare(value.AsAnsiChar(), caseIgnore); }
  Integer Compare(const char16_t* value, bool caseIgnore = false) const;
  bool Equal(const char* value) const { return Compare(value, true) == 0; }
  Integer StringIndex(std::initializer_list<const char*> a) const;
  // A UTF-16 string against a single-byte one: length difference first.
  static Integer Compare(std::u16string_view wide, const char* value, bool caseIgnore);

  // ---- Editing ----
  Integer Insert(Integer start, const char* value, Integer offset, Integer count);
  Integer Insert(Integer start, const TText& value, Integer offset, Integer count);
  Integer Insert(Integer start, const AnsiString& value, Integer index, Integer count);
  Integer Delete(Integer offset, Integer count);
  Integer Delete(const char* start, Integer count);
  void Replace(const char* what, const char* value, bool all);
  void Replace(const AnsiString& what, const AnsiString& value, bool all) { Replace(what.c_str(), value.c_str(), all); }
  void Replace(const TText& what, const TText& value, bool all);
  void Replace(const char16_t* what, const char16_t* value, bool all);
  void Replace(char what, char value);
  void Trim(char chr, TTextTrim textTrim);
  void ClipFrom(char b);
  void ClipTill(char b);
  void Upper();
  void Lower();
  AnsiString Obfuscate(plat::ShortInt seed) const;
  void DeObfuscate(const AnsiString& value, plat::ShortInt seed);

  // ---- Conversion helpers ----
  // Into `buffer` (capacity `size` bytes, terminator included) when it fits,
  // else into a new[] block of exactly the needed size that the caller
  // frees with delete[]. "?" stands for characters without a single byte.
  static char* WideCharToAnsiChar(const char16_t* wide, char* buffer, Integer size);
  static char WideCharToAnsiChar(char16_t wide);
  // `size` is in bytes (size / 2 units).
  static char16_t* AnsiCharToWideChar(const char* ansi, char16_t* buffer, Integer size);

  // Appends raw bytes, growing as needed; the source may lie in the text.
  void Append(const char* p, size_t n);

 private:
  void WillNeedSize(Integer n);
  void WillNeedCount(Integer n) { WillNeedSize(n + 1); }
  char* Tail() const { return Local.Ptr ? Local.Ptr + Local.Length : nullptr; }
  char* Ptr() const { return IsEmpty() ? nullptr : Local.Ptr; }
  bool Inside(const char* p) const { return p && Local.Ptr && p >= Local.Ptr && p < Local.Ptr + Local.Size; }
  void Terminate() { if (Local.Ptr) Local.Ptr[Local.Length] = 0; }
  void DoFormat(const char* format, TVarRecs args);
  void AddFormat(const char* format, const TVarRec* args, size_t count);
  void AddDefaults(const TVarRec* args, size_t count);
  void AddDefault(const TVarRec& a);
  void AddRadix(plat::UInt64 magnitude, bool negative, Integer radix);
  void Fill(char c, Integer n);
  Integer InsertBytes(Integer start, const char* value, Integer valueLength, Integer offset, Integer count);
};

// UTF-16 to single-byte text with a 4097-byte inline buffer and a heap
// fallback; call Free when done.
struct TToAnsiText {
  char Text[4097] = {};
  char* Ptr = nullptr;
  TToAnsiText() = default;
  explicit TToAnsiText(const char16_t* wide) { Create(wide); }
  explicit TToAnsiText(const UnicodeString& wide) { Create(wide.c_str()); }
  TToAnsiText(const TToAnsiText&) = delete;
  TToAnsiText& operator=(const TToAnsiText&) = delete;
  ~TToAnsiText() { Free(); }
  void Create(const char16_t* wide);
  void Free();
  const char* c_str() const { return Ptr; }
  AnsiString AsAnsiString() const { return Ptr ? AnsiString(Ptr) : AnsiString(); }
};

// Single-byte text to UTF-16 with an inline buffer of 4097 units.
struct TToWideText {
  char16_t Text[4097] = {};
  char16_t* Ptr = nullptr;
  TToWideText() = default;
  explicit TToWideText(const char* ansi) { Create(ansi); }
  explicit TToWideText(const AnsiString& ansi) { Create(ansi.c_str()); }
  TToWideText(const TToWideText&) = delete;
  TToWideText& operator=(const TToWideText&) = delete;
  ~TToWideText() { Free(); }
  void Create(const char* ansi);
  void Free();
  const char16_t* c_str() const { return Ptr; }
  UnicodeString AsString() const { return Ptr ? UnicodeString(Ptr) : UnicodeString(); }
};

}  // namespace qrv
