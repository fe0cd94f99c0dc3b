#include "XMLTreeText.h"
#include "CodePage.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

}  // namespace

TEscapeForms::TEscapeForms(unsigned set, bool utf8)
    : Forms(MakeForms(set, utf8)), Plain(set == 0 && !utf8), HighBits(utf8 ? plat::words::HighBits : 0) {
#if defined(__SSE2__)
  char signs[4] = {};
  size_t count = 0;
  for (char c : {'&', '<', '>', '"'})
    if (Escapes(set, c)) signs[count++] = c;
  for (size_t i = 0; i < 4; ++i) Signs[i] = _mm_set1_epi8(signs[count == 0 ? 0 : i % count]);
  ControlLimit = _mm_set1_epi8(static_cast<char>((set & esControls) ? 0x1F : 0));
#endif
}

namespace {

// A JSON escape: the short forms of the usual controls, a backslash before
// the quote and the backslash, "\u00XX" for any other control.
TByteForm WebEscapeOf(int c) {
  switch (c) {
    case '\t': return FormOf("\\t");
    case '\n': return FormOf("\\n");
    case '\r': return FormOf("\\r");
    case '"': return FormOf("\\\"");
    case '\\': return FormOf("\\\\");
    default: break;
  }
  static const char Hex[] = "0123456789ABCDEF";
  const char form[] = {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 0xF]};
  return FormOf(std::string_view(form, sizeof form));
}

}  // namespace

TEscapeForms TEscapeForms::Web(bool utf8) {
  // The plain set gives every byte its own or UTF-8 form; then the bytes a
  // JSON body escapes.
  TEscapeForms forms(0, utf8);
  forms.Plain = false;
  for (int c = 0; c < 0x20; ++c) forms.Forms[static_cast<size_t>(c)] = WebEscapeOf(c);
  forms.Forms['"'] = WebEscapeOf('"');
  forms.Forms['\\'] = WebEscapeOf('\\');
#if defined(__SSE2__)
  forms.Signs[0] = forms.Signs[2] = _mm_set1_epi8('"');
  forms.Signs[1] = forms.Signs[3] = _mm_set1_epi8('\\');
  forms.ControlLimit = _mm_set1_epi8(0x1F);
#endif
  return forms;
}

namespace {

// Forms for every combination of the four sets, without and with UTF-8.
struct TFormTables {
  std::array<TEscapeForms, 32> Tables{};
  TFormTables() {
    for (unsigned i = 0; i < 32; ++i) Tables[i] = TEscapeForms(i & 0xF, i >= 16);
  }
};

}  // namespace

const TEscapeForms& EscapeFormsFor(unsigned set, bool utf8) {
  static const TFormTables tables;
  return tables.Tables[(set & 0xF) | (utf8 ? 16 : 0)];
}

const TEscapeForms& WebEscapeFormsFor(bool utf8) {
  static const TEscapeForms plain = TEscapeForms::Web(false);
  static const TEscapeForms converting = TEscapeForms::Web(true);
  return utf8 ? converting : plain;
}

void PutEscaped(TTextOut& out, std::string_view s, const TEscapeForms& forms) {
  if (forms.Plain) return out.Put(s);
  // Slices whose every byte may take the longest form still fit a block.
  constexpr size_t Slice = (TTextOut::BlockSize - EscapeChunk) / MaxFormLength;
  while (!s.empty()) {
    size_t n = std::min(s.size(), Slice);
    char* to = out.Room(EscapedRoom(n));
    out.Commit(escaping::PutForms(s.data(), n, to, forms));
    s.remove_prefix(n);
  }
}

AnsiString FromUtf8IfValid(std::string_view s) {
  AnsiString text(s);
  return IsUtf8String(text) ? plat::Utf8ToAnsi(text) : text;
}

}  // namespace qrv
