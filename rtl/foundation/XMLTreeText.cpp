#include "XMLTreeText.h"
#include "CodePage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace qrv {

using plat::AnsiString;

// ------------------------------------------------------------- text output

TTextOut::~TTextOut() {
  try {
    Flush();
  } catch (...) {
    // Only an exception already on its way gets here without a Flush of the
    // writer's own; the string keeps what it had.
  }
}

void TTextOut::Flush() {
  FText.append(FBlock.get(), static_cast<size_t>(FAt - FBlock.get()));
  FAt = FBlock.get();
}

void TTextOut::PutLong(std::string_view s) {
  Flush();
  if (s.size() >= BlockSize) return static_cast<void>(FText.append(s));
  std::memcpy(FAt, s.data(), s.size());
  FAt += s.size();
}

void TTextOut::PutRun(char c, size_t n) {
  while (n > 0) {
    if (FAt == End()) Flush();
    size_t k = std::min(n, Free());
    std::memset(FAt, c, k);
    FAt += k;
    n -= k;
  }
}

// ---------------------------------------------------------------- escaping

namespace {

// What one input byte becomes: up to 7 bytes, then their count. Forms are
// stored 8 bytes at a time whatever their length, so the output always has
// 8 bytes of room past the last form.
struct TByteForm {
  char Bytes[7] = {};
  plat::Byte Length = 0;
};
static_assert(sizeof(TByteForm) == 8);
using TByteForms = std::array<TByteForm, 256>;

// The longest form is "&quot;".
constexpr size_t MaxFormLength = 6;

bool Escapes(unsigned set, int c) {
  return ((set & esAmpersand) && c == '&') || ((set & esAngles) && (c == '<' || c == '>')) ||
         ((set & esQuote) && c == '"') || ((set & esControls) && c < 0x20 && c != '\t' && c != '\n' && c != '\r');
}

TByteForm FormOf(std::string_view bytes) {
  TByteForm form;
  std::memcpy(form.Bytes, bytes.data(), bytes.size());
  form.Length = static_cast<plat::Byte>(bytes.size());
  return form;
}

TByteForms MakeForms(unsigned set, bool utf8) {
  TByteForms forms;
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    if (Escapes(set, c)) {
      forms[c] = FormOf("&" + CharToAmpersand(ch) + ";");
    } else if (utf8 && c >= 0x80) {
      const plat::TUtf8Form& utf = plat::Cp1251Utf8[c];
      forms[c] = FormOf(std::string_view(utf.Bytes, utf.Length));
    } else {
      forms[c] = FormOf(std::string_view(&ch, 1));
    }
  }
  return forms;
}

// Forms for every combination of the four sets, without and with UTF-8.
struct TFormTables {
  std::array<TByteForms, 32> Tables;
  TFormTables() {
    for (unsigned i = 0; i < 32; ++i) Tables[i] = MakeForms(i & 0xF, i >= 16);
  }
};

const TByteForms& FormsFor(unsigned set, bool utf8) {
  static const TFormTables tables;
  return tables.Tables[(set & 0xF) | (utf8 ? 16 : 0)];
}

constexpr plat::UInt64 Ones = 0x0101010101010101ULL;
constexpr plat::UInt64 Highs = 0x8080808080808080ULL;

// A high bit in every byte of the word where a byte equals c (exact for the
// lowest such byte; a byte above it may be flagged too).
constexpr plat::UInt64 BytesEqual(plat::UInt64 w, char c) {
  plat::UInt64 v = w ^ (Ones * static_cast<plat::Byte>(c));
  return (v - Ones) & ~v & Highs;
}

// Whether any of the 8 bytes may need a form other than itself: a control,
// one of the four escaped signs, or a high byte when converting. A false
// yes only sends the word the long way.
constexpr bool MayChange(plat::UInt64 w, plat::UInt64 highs) {
  plat::UInt64 controls = (w - Ones * 0x20) & ~w & Highs;
  return ((w & highs) | controls | BytesEqual(w, '&') | BytesEqual(w, '<') | BytesEqual(w, '>') |
          BytesEqual(w, '"')) != 0;
}

// The last n (below 8) bytes of a text as one little-endian word, padded with a byte
// that never changes; loaded without a call and without reading past them.
inline plat::UInt64 TailWord(const char* p, size_t n) {
  plat::UInt64 w = 0;
  if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    // The two halves overlap on equal bytes, so or-ing them is exact.
    w = head | (static_cast<plat::UInt64>(tail) << ((n - 4) * 8));
  } else if (n > 0) {
    w = static_cast<plat::Byte>(p[0]) | (static_cast<plat::UInt64>(static_cast<plat::Byte>(p[n / 2])) << (n / 2 * 8)) |
        (static_cast<plat::UInt64>(static_cast<plat::Byte>(p[n - 1])) << ((n - 1) * 8));
  }
  return n == 0 ? Ones * 'a' : w | ((Ones * 'a') << (n * 8));
}

inline char* PutForm(char* to, const TByteForm& form) {
  std::memcpy(to, &form, sizeof form);
  return to + form.Length;
}

// Writes the forms of n bytes at `to` (room for MaxFormLength * n + 8
// bytes); answers the end. Words without a byte to change go as they are.
char* PutForms(const char* in, size_t n, char* to, const TByteForms& forms, plat::UInt64 highs) {
  const char* end = in + n;
  for (; end - in >= 8; in += 8) {
    plat::UInt64 w;
    std::memcpy(&w, in, 8);
    if (!MayChange(w, highs)) {
      std::memcpy(to, in, 8);
      to += 8;
      continue;
    }
    for (int k = 0; k < 8; ++k) to = PutForm(to, forms[static_cast<plat::Byte>(in[k])]);
  }
  size_t rest = static_cast<size_t>(end - in);
  if (rest == 0) return to;
  if constexpr (std::endian::native == std::endian::little) {
    plat::UInt64 w = TailWord(in, rest);
    if (!MayChange(w, highs)) {
      std::memcpy(to, &w, 8);
      return to + rest;
    }
  }
  for (; in < end; ++in) to = PutForm(to, forms[static_cast<plat::Byte>(*in)]);
  return to;
}

}  // namespace

void PutEscaped(TTextOut& out, std::string_view s, unsigned set, bool utf8) {
  if ((set & 0xF) == 0 && !utf8) return out.Put(s);
  const TByteForms& forms = FormsFor(set, utf8);
  const plat::UInt64 highs = utf8 ? Highs : 0;
  // Slices whose every byte may take the longest form still fit a block.
  constexpr size_t Slice = (TTextOut::BlockSize - 8) / MaxFormLength;
  while (!s.empty()) {
    size_t n = std::min(s.size(), Slice);
    char* to = out.Room(n * MaxFormLength + 8);
    out.Commit(PutForms(s.data(), n, to, forms, highs));
    s.remove_prefix(n);
  }
}

AnsiString FromUtf8IfValid(std::string_view s) {
  AnsiString text(s);
  return IsUtf8String(text) ? plat::Utf8ToAnsi(text) : text;
}

}  // namespace qrv
