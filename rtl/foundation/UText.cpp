#include "UText.h"

#include "CodePage.h"
#include "Collation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qrv {

namespace {

Integer Len(const char* s) { return s ? static_cast<Integer>(std::strlen(s)) : 0; }

Integer Sign(Integer v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Formatted output is collected first, so the text grows once by exactly
// what the output needs.
class TCollectSink final : public plat::TFormatSink {
 public:
  void Append(const char* p, size_t n) override {
    if (FOverflow.empty() && FLength + n <= sizeof FBuffer) {
      std::memcpy(FBuffer + FLength, p, n);
      FLength += n;
      return;
    }
    if (FOverflow.empty()) FOverflow.assign(FBuffer, FLength);
    FOverflow.append(p, n);
  }
  std::string_view View() const {
    return FOverflow.empty() ? std::string_view(FBuffer, FLength) : std::string_view(FOverflow);
  }

 private:
  char FBuffer[512];
  size_t FLength = 0;
  std::string FOverflow;
};

// Piece [offset, offset + count) of a value of `length` characters; false
// when the offset lies outside it. A count of 0 or less means to the end.
bool ClipPiece(Integer length, Integer offset, Integer& count) {
  if (length <= 0 || offset < 0 || offset >= length) return false;
  if (count <= 0 || count > length - offset) count = length - offset;
  return true;
}

}  // namespace

// ---- VAList ---------------------------------------------------------------

bool TText::VAList::Add(const TVarRec& value) {
  if (Offset >= MaxArgs) return false;
  Args[Offset++] = value;
  return true;
}

// ---- Construction and buffer ----------------------------------------------

TText& TText::operator=(const TText& other) {
  if (this != &other) Assign(other);
  return *this;
}

TText::TText(TText&& other) noexcept : Text(std::move(other.Text)), Local(other.Local) {
  other.Local = TLocal();
}

TText& TText::operator=(TText&& other) noexcept {
  if (this != &other) {
    Text = std::move(other.Text);
    Local = other.Local;
    other.Local = TLocal();
  }
  return *this;
}

void TText::Init(char* ptr, Integer size) {
  if (ptr && size > 0 && !(static_cast<Integer>(Text.size()) >= size)) {
    Local.Ptr = ptr;
    Local.Size = size;
  } else if (ptr && size > 0) {
    Local.Ptr = Text.data();
    Local.Size = static_cast<Integer>(Text.size());
  }
  Local.Length = 0;
  Terminate();
}

void TText::SetEmpty() {
  Local.Length = 0;
  Terminate();
  Local.State = 2;
}

void TText::WillNeedSize(Integer n) {
  if (Local.Size >= n) return;
  Integer newSize = Text.empty() ? n : 2 * n;
  std::vector<char> grown(static_cast<size_t>(newSize));
  if (Local.Ptr) std::memcpy(grown.data(), Local.Ptr, static_cast<size_t>(Local.Length) + 1);
  Text.swap(grown);
  Local.Ptr = Text.data();
  Local.Size = newSize;
}

void TText::Append(const char* p, size_t n) {
  if (!p || n == 0) return;
  if (Inside(p)) {  // the source lives in this text: it may move while growing
    std::string copy(p, n);
    return Append(copy.data(), n);
  }
  WillNeedCount(Local.Length + static_cast<Integer>(n));
  std::memcpy(Local.Ptr + Local.Length, p, n);
  Local.Length += static_cast<Integer>(n);
  Terminate();
}

void TText::Fill(char c, Integer n) {
  if (n <= 0) return;
  WillNeedCount(Local.Length + n);
  std::memset(Local.Ptr + Local.Length, c, static_cast<size_t>(n));
  Local.Length += n;
  Terminate();
}

UnicodeString TText::AsString() const { return IsEmpty() ? UnicodeString() : plat::AnsiToUnicode(Local.Ptr); }

char* TText::Offset(Integer index) const {
  if (IsEmpty() || index < 0 || index >= Local.Length) return nullptr;
  return Local.Ptr + index;
}

Integer TText::PtrOffset(const char* value) const {
  if (IsEmpty()) return !value || value == Local.Ptr ? 0 : -1;
  if (value && value >= Local.Ptr && value < Local.Ptr + Local.Length) return static_cast<Integer>(value - Local.Ptr);
  return -1;
}

char TText::GetChar(Integer index) const {
  const char* p = Offset(index);
  return p ? *p : 0;
}

void TText::SetChar(Integer index, char c) {
  if (char* p = Offset(index)) *p = c;
}

// ---- Assigning --------------------------------------------------------------

void TText::Assign(const char* value) {
  SetEmpty();
  Add(value);
}

void TText::Assign(const TText& value) {
  if (&value == this) return;
  SetEmpty();
  Add(value);
}

void TText::Assign(const char16_t* value) {
  SetEmpty();
  Add(value);
}

void TText::Assign(Integer value) {
  SetEmpty();
  Add(value, "%d", 10);
}

void TText::Assign(Int64 value) {
  SetEmpty();
  Add(value, "%lld", 10);
}

void TText::Assign(double value) {
  SetEmpty();
  Add(value, "%f");
}

void TText::AssignFloat(double value, char decSep) {
  Assign(value);
  const char* dot = Find('.');
  if (!dot) return;
  Integer sep = PtrOffset(dot);
  Local.Ptr[sep] = decSep;
  Integer end = Local.Length;
  while (end > sep && (Local.Ptr[end - 1] == '0' || Local.Ptr[end - 1] == decSep)) --end;
  Local.Length = end;
  Terminate();
}

// ---- Appending --------------------------------------------------------------

void TText::DoFormat(const char* format, TVarRecs args) {
  TCollectSink sink;
  plat::CFormatTo(sink, format, args);
  std::string_view out = sink.View();
  Append(out.data(), out.size());
}

void TText::AddFormat(const char* format, const TVarRec* args, size_t count) {
  if (!format || !*format) return;
  DoFormat(format, TVarRecs(args, std::min<size_t>(count, VAList::MaxArgs)));
}

void TText::Add(const char16_t* format, std::initializer_list<TVarRec> values) {
  TToAnsiText f(format);
  AddFormat(f.c_str(), values.begin(), values.size());
}

void TText::Add(const char* value, const char* format) {
  if (!value || !*value) return;
  if (!format || std::strcmp(format, "%s") == 0) Append(value, std::strlen(value));
  else DoFormat(format, {{TVarRec(value)}});
}

void TText::Add(const char16_t* value, const char* format) {
  if (!value || !*value) return;
  TToAnsiText a(value);
  Add(a.c_str(), format);
}

void TText::AddRadix(plat::UInt64 magnitude, bool negative, Integer radix) {
  if (radix < 2 || radix > 36) radix = 10;
  char buf[72];
  size_t n = sizeof buf;
  do {
    buf[--n] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<plat::UInt64>(radix)];
    magnitude /= static_cast<plat::UInt64>(radix);
  } while (magnitude > 0);
  if (negative) buf[--n] = '-';
  Append(buf + n, sizeof buf - n);
}

void TText::Add(Integer value, const char* format, Integer radix) {
  if (format && std::strcmp(format, "%d") == 0) {
    if (radix < 2 || radix > 36) radix = 10;
    bool negative = radix == 10 && value < 0;
    plat::Cardinal bits = static_cast<plat::Cardinal>(value);
    return AddRadix(negative ? 0u - bits : bits, negative, radix);
  }
  DoFormat(format, {{TVarRec(value)}});
}

void TText::Add(Int64 value, const char* format, Integer radix) {
  if (format && std::strcmp(format, "%lld") == 0) {
    if (radix < 2 || radix > 36) radix = 10;
    bool negative = radix == 10 && value < 0;
    plat::UInt64 bits = static_cast<plat::UInt64>(value);
    return AddRadix(negative ? 0ull - bits : bits, negative, radix);
  }
  DoFormat(format, {{TVarRec(value)}});
}

void TText::Add(double value, const char* format) { DoFormat(format, {{TVarRec(value)}}); }

void TText::Add(char value, const char* format) { DoFormat(format, {{TVarRec(value)}}); }

void TText::Add(char16_t value, const char* format) { Add(WideCharToAnsiChar(value), format); }

void TText::AddDefault(const TVarRec& a) {
  switch (a.VType) {
    case TVarRec::vtInteger:
    case TVarRec::vtInt64:
    case TVarRec::vtBoolean: return AddRadix(a.VInt < 0 ? 0ull - static_cast<plat::UInt64>(a.VInt) : a.VInt, a.VInt < 0, 10);
    case TVarRec::vtChar: {
      char c = static_cast<char>(a.VInt);
      return Append(&c, 1);
    }
    case TVarRec::vtWideChar: {
      char c = WideCharToAnsiChar(static_cast<char16_t>(a.VInt));
      return Append(&c, 1);
    }
    case TVarRec::vtExtended:
    case TVarRec::vtCurrency: return DoFormat("%f", {{a}});
    case TVarRec::vtString: return Append(a.VString.data(), a.VString.size());
    case TVarRec::vtWideString: {
      AnsiString s = plat::UnicodeToAnsi(a.VWideString);
      return Append(s.data(), s.size());
    }
    case TVarRec::vtPointer:
      return DoFormat("0x%x", {{TVarRec(static_cast<plat::Cardinal>(reinterpret_cast<uintptr_t>(a.VPointer)))}});
    case TVarRec::vtObject: return;
  }
}

void TText::AddDefaults(const TVarRec* args, size_t count) {
  for (size_t i = 0; i < count; ++i) AddDefault(args[i]);
}

void TText::Add(const Byte* value, Integer count) {
  if (!value || count <= 0) return;
  if (Inside(reinterpret_cast<const char*>(value))) {
    std::string copy(reinterpret_cast<const char*>(value), static_cast<size_t>(count));
    return Add(reinterpret_cast<const Byte*>(copy.data()), count);
  }
  WillNeedSize(Local.Length + count + 2);
  std::memcpy(Local.Ptr + Local.Length, value, static_cast<size_t>(count));
  Local.Length += count;
  Local.Ptr[Local.Length] = 0;
  Local.Ptr[Local.Length + 1] = 0;
}

Integer TText::Read(const void* buffer, Integer count) {
  if (count < 1 || !buffer) return 0;
  Add(static_cast<const Byte*>(buffer), count);
  Local.Length = static_cast<Integer>(std::strlen(Local.Ptr));
  return count;
}

void TText::AddURL(const char* s) {
  for (; s && *s; ++s) {
    const char* code = nullptr;
    switch (*s) {
      case '\n': code = "%0a"; break;
      case '\r': code = "%0d"; break;
      case ' ': code = "%20"; break;
      case '%': code = "%25"; break;
      case '&': code = "%26"; break;
      case '+': code = "%2b"; break;
      case '/': code = "%2f"; break;
      case '?': code = "%3f"; break;
      default: break;
    }
    if (code) Append(code, 3);
    else Append(s, 1);
  }
}

void TText::Conjunct(const char* value, const char* separator) {
  if (!value || !*value) return;
  if (HasData()) Add(separator);
  Add(value);
}

void TText::Conjunct(std::initializer_list<TVarRec> values, const char* separator) {
  if (HasData()) Add(separator);
  Add(values);
}

void TText::Wrap(const char* s1, const char* s2) {
  Insert(0, s1, 0, 0);
  Add(s2);
}

void TText::Width(const char* value, Integer width, char chr, TTextAlign align) {
  if (width <= 0) return;
  Integer n = Len(value);
  if (n >= width) return Append(value, static_cast<size_t>(width));
  Integer pad = width - n;
  Integer before = align == alRight ? pad : (align == alMiddle ? pad / 2 : 0);
  Fill(chr, before);
  Append(value, static_cast<size_t>(n));
  Fill(chr, pad - before);
}

void TText::Width(const UnicodeString& value, Integer width, char chr, TTextAlign align) {
  TToAnsiText a(value);
  Width(a.c_str(), width, chr, align);
}

void TText::Width(Integer value, Integer width, char chr, TTextAlign align) {
  Width(std::to_string(value).c_str(), width, chr, align);
}

void TText::Width(Int64 value, Integer width, char chr, TTextAlign align) {
  Width(std::to_string(value).c_str(), width, chr, align);
}

Integer TText::Copy(const char* value, Integer offset, Integer count) {
  if (!ClipPiece(Len(value), offset, count)) return 0;
  Append(value + offset, static_cast<size_t>(count));
  return count;
}

Integer TText::Copy(const TText& value, Integer offset, Integer count) {
  if (!ClipPiece(value.Length(), offset, count)) return 0;
  Append(value.Local.Ptr + offset, static_cast<size_t>(count));
  return count;
}

Integer TText::Copy(const AnsiString& value, Integer index, Integer count) {
  return Copy(value.c_str(), index - 1, count);
}

Integer TText::Copy(const char16_t* value, Integer offset, Integer count) {
  Integer length = value ? static_cast<Integer>(std::char_traits<char16_t>::length(value)) : 0;
  if (!ClipPiece(length, offset, count)) return 0;
  AnsiString a = plat::UnicodeToAnsi(std::u16string_view(value + offset, static_cast<size_t>(count)));
  Append(a.data(), a.size());
  return static_cast<Integer>(a.size());
}

void TText::Hex(const void* buffer, Integer length) {
  Add("          +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +a +b +c +d +e +f\r\n");
  const Byte* bytes = static_cast<const Byte*>(buffer);
  for (Integer line = 0; bytes && line < length; line += 16) {
    Integer n = std::min<Integer>(16, length - line);
    char hex[48] = {};
    char chars[17] = {};
    for (Integer i = 0; i < n; ++i) {
      Byte b = bytes[line + i];
      std::snprintf(hex + 3 * i, 4, i + 1 < n ? "%02X " : "%02X", b);
      chars[i] = b >= 32 && b <= 127 ? static_cast<char>(b) : '.';
    }
    Add("%08X  %-47s  ; %s\r\n", {line, static_cast<const char*>(hex), static_cast<const char*>(chars)});
  }
}

// ---- Searching and comparing ------------------------------------------------

const char* TText::Find(const char* value, const char* start) const {
  if (IsEmpty() || !value || !*value) return nullptr;
  if (start && PtrOffset(start) < 0) return nullptr;
  if (!start) start = Local.Ptr;
  std::string_view hay(start, static_cast<size_t>(Local.Ptr + Local.Length - start));
  size_t at = hay.find(value);
  return at == std::string_view::npos ? nullptr : start + at;
}

const char* TText::Find(char value, const char* start) const {
  char s[2] = {value, 0};
  return value ? Find(s, start) : nullptr;
}

const char* TText::Find(const char16_t* value, const char* start) const {
  TToAnsiText a(value);
  return Find(a.c_str(), start);
}

Integer TText::Pos(const char* value, Integer start) const {
  const char* p = Find(value, Offset(start));
  return p ? PtrOffset(p) : -1;
}

Integer TText::Pos(char value, Integer start) const {
  const char* p = Find(value, Offset(start));
  return p ? PtrOffset(p) : -1;
}

const char* TText::Scan(const char* chars, const char* start) const {
  if (IsEmpty() || !chars || !*chars) return nullptr;
  if (start && PtrOffset(start) < 0) return nullptr;
  for (const char* p = start ? start : Local.Ptr; p < Local.Ptr + Local.Length; ++p)
    if (*p && std::strchr(chars, *p)) return p;
  return nullptr;
}

Integer TText::Compare(const char* value, bool caseIgnore) const {
  if (!value || !*value) return HasData() ? 1 : 0;
  if (IsEmpty()) return -1;
  if (!caseIgnore) return Sign(std::strcmp(Local.Ptr, value));
  return plat::AnsiStrIComp(Local.Ptr, value);
}

Integer TText::Compare(const char16_t* value, bool caseIgnore) const {
  TToAnsiText a(value);
  return Compare(a.c_str(), caseIgnore);
}

Integer TText::StringIndex(std::initializer_list<const char*> a) const {
  Integer i = 0;
  for (const char* s : a) {
    if (plat::AnsiStrIComp(AsAnsiChar(), s) == 0) return i;
    ++i;
  }
  return -1;
}

Integer TText::Compare(std::u16string_view wide, const char* value, bool caseIgnore) {
  Integer vlen = Len(value);
  if (wide.empty() || vlen == 0) return wide.empty() && vlen == 0 ? 0 : (wide.empty() ? -1 : 1);
  if (static_cast<Integer>(wide.size()) != vlen) return static_cast<Integer>(wide.size()) - vlen;
  UnicodeString other = plat::AnsiToUnicode(value);
  if (caseIgnore) return plat::WideCompareText(wide, other);
  Integer r = wide.compare(other);
  return Sign(r);
}

// ---- Editing ----------------------------------------------------------------

Integer TText::InsertBytes(Integer start, const char* value, Integer valueLength, Integer offset, Integer count) {
  if (!ClipPiece(valueLength, offset, count)) return 0;
  if (start < 0 || start > Local.Length) return 0;
  if (Inside(value)) {
    std::string copy(value + offset, static_cast<size_t>(count));
    return InsertBytes(start, copy.data(), count, 0, count);
  }
  WillNeedCount(Local.Length + count);
  std::memmove(Local.Ptr + start + count, Local.Ptr + start, static_cast<size_t>(Local.Length - start));
  std::memcpy(Local.Ptr + start, value + offset, static_cast<size_t>(count));
  Local.Length += count;
  Terminate();
  return count;
}

Integer TText::Insert(Integer start, const char* value, Integer offset, Integer count) {
  return InsertBytes(start, value, Len(value), offset, count);
}

Integer TText::Insert(Integer start, const TText& value, Integer offset, Integer count) {
  return InsertBytes(start, value.Local.Ptr, value.Length(), offset, count);
}

Integer TText::Insert(Integer start, const AnsiString& value, Integer index, Integer count) {
  return InsertBytes(start, value.c_str(), Len(value.c_str()), index - 1, count);
}

Integer TText::Delete(Integer offset, Integer count) {
  if (IsEmpty() || offset < 0 || offset >= Local.Length) return 0;
  Integer rest = Local.Length - offset;
  if (count < 1 || count > rest) count = rest;
  std::memmove(Local.Ptr + offset, Local.Ptr + offset + count, static_cast<size_t>(rest - count));
  Local.Length -= count;
  Terminate();
  return count;
}

Integer TText::Delete(const char* start, Integer count) {
  Integer offset = IsEmpty() ? -1 : PtrOffset(start ? start : Local.Ptr);
  return offset < 0 ? 0 : Delete(offset, count);
}

void TText::Replace(const char* what, const char* value, bool all) {
  Integer wl = Len(what);
  if (IsEmpty() || wl == 0) return;
  std::string whatCopy, valueCopy;
  if (Inside(what)) what = (whatCopy = what).c_str();
  if (Inside(value)) value = (valueCopy = value).c_str();
  Integer vl = Len(value);
  Integer from = 0;
  while (from < Local.Length) {
    std::string_view hay(Local.Ptr + from, static_cast<size_t>(Local.Length - from));
    size_t found = hay.find(std::string_view(what, static_cast<size_t>(wl)));
    if (found == std::string_view::npos) return;
    Integer at = from + static_cast<Integer>(found);
    WillNeedSize(Local.Length - wl + vl + 1);
    std::memmove(Local.Ptr + at + vl, Local.Ptr + at + wl, static_cast<size_t>(Local.Length - at - wl));
    if (vl > 0) std::memcpy(Local.Ptr + at, value, static_cast<size_t>(vl));
    Local.Length += vl - wl;
    Terminate();
    if (!all) return;
    from = at + vl;  // what was put in is not searched again
  }
}

void TText::Replace(const TText& what, const TText& value, bool all) {
  Replace(what.AsAnsiString(), value.AsAnsiString(), all);
}

void TText::Replace(const char16_t* what, const char16_t* value, bool all) {
  TToAnsiText w(what);
  TToAnsiText v(value);
  if (!v.c_str() || !*v.c_str()) all = true;  // removing always removes every occurrence
  Replace(w.c_str(), v.c_str(), all);
}

void TText::Replace(char what, char value) {
  for (Integer i = 0; i < Local.Length; ++i)
    if (Local.Ptr[i] == what) Local.Ptr[i] = value;
}

void TText::Trim(char chr, TTextTrim textTrim) {
  if (IsEmpty() || chr == 0) return;
  if (textTrim != ttLeft) {
    while (Local.Length > 0 && Local.Ptr[Local.Length - 1] == chr) --Local.Length;
    Terminate();
  }
  if (textTrim != ttRight && HasData()) {
    Integer n = 0;
    while (n < Local.Length && Local.Ptr[n] == chr) ++n;
    if (n > 0) Delete(0, n);
  }
}

void TText::ClipFrom(char b) {
  const char* p = Find(b);
  if (!p) return SetEmpty();
  Delete(0, PtrOffset(p) + 1);
}

void TText::ClipTill(char b) {
  const char* p = Find(b);
  if (!p) return;
  Local.Length = PtrOffset(p);
  Terminate();
}

void TText::Upper() { plat::AnsiUpperInPlace(Local.Ptr, static_cast<size_t>(Local.Length)); }

void TText::Lower() { plat::AnsiLowerInPlace(Local.Ptr, static_cast<size_t>(Local.Length)); }

AnsiString TText::Obfuscate(plat::ShortInt seed) const {
  AnsiString r(static_cast<size_t>(Local.Length), '\0');
  Byte k = static_cast<Byte>(seed);
  for (Integer i = 0; i < Local.Length; ++i) {
    Byte e = static_cast<Byte>((static_cast<Byte>(Local.Ptr[i] - 1) ^ k) + 1);
    r[static_cast<size_t>(i)] = static_cast<char>(e);
    k ^= e;
  }
  return r;
}

void TText::DeObfuscate(const AnsiString& value, plat::ShortInt seed) {
  SetEmpty();
  if (value.empty()) return;
  Integer n = static_cast<Integer>(value.size());
  WillNeedCount(n);
  Byte k = static_cast<Byte>(seed);
  for (Integer i = 0; i < n; ++i) {
    Byte e = static_cast<Byte>(value[static_cast<size_t>(i)]);
    Local.Ptr[i] = static_cast<char>((static_cast<Byte>(e - 1) ^ k) + 1);
    k ^= e;
  }
  Local.Length = n;
  Terminate();
}

// ---- Conversion helpers ----------------------------------------------------

char* TText::WideCharToAnsiChar(const char16_t* wide, char* buffer, Integer size) {
  if (!wide) return nullptr;
  AnsiString a = plat::UnicodeToAnsi(wide);
  if (a.empty()) {
    if (!buffer || size <= 0) return nullptr;
    buffer[0] = 0;
    return buffer;
  }
  char* out = buffer && size > static_cast<Integer>(a.size()) ? buffer : new char[a.size() + 1];
  std::memcpy(out, a.c_str(), a.size() + 1);
  return out;
}

char TText::WideCharToAnsiChar(char16_t wide) { return static_cast<char>(plat::UnicodeToCp1251(wide)); }

char16_t* TText::AnsiCharToWideChar(const char* ansi, char16_t* buffer, Integer size) {
  if (!ansi) return nullptr;
  UnicodeString w = plat::AnsiToUnicode(ansi);
  if (w.empty()) {
    if (!buffer || size / 2 <= 0) return nullptr;
    buffer[0] = 0;
    return buffer;
  }
  char16_t* out = buffer && size / 2 > static_cast<Integer>(w.size()) ? buffer : new char16_t[w.size() + 1];
  std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
  return out;
}

void TToAnsiText::Create(const char16_t* wide) {
  Free();
  Ptr = TText::WideCharToAnsiChar(wide, Text, sizeof Text);
}

void TToAnsiText::Free() {
  if (Ptr != Text) delete[] Ptr;
  Ptr = nullptr;
}

void TToWideText::Create(const char* ansi) {
  Free();
  Ptr = TText::AnsiCharToWideChar(ansi, Text, sizeof Text);
}

void TToWideText::Free() {
  if (Ptr != Text) delete[] Ptr;
  Ptr = nullptr;
}

}  // namespace qrv
