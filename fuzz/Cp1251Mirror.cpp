// Copies source files into a mirror folder with the text of every narrow
// string and character literal turned from UTF-8 into Windows-1251, the
// bytes g++ makes of them with -fexec-charset=CP1251. Clang has no such
// option: compiled from the mirror, the fuzz programs see the literals the
// system sees everywhere else (its Russian words, names and texts), instead
// of UTF-8 bytes no comparison with Windows-1251 text ever matches. Clang
// takes the bytes that are no UTF-8 as they are.
//
// Comments and the literals whose encoding the language fixes (u8, u, U
// and L prefixes) stay as they were. A file is written only when its mirror
// differs, so an unchanged source is not compiled again.
//
// qrv_cp1251_mirror <source root> <mirror root> <list file>: the list holds
// one path below both roots a line. A literal character the code page lacks
// stops the copy with an error, as it stops g++.
#include "CodePage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Transcodes one source text; false, with the line in error and why, when
// a narrow literal holds a character without a Windows-1251 byte or bytes
// that are no UTF-8 (g++ refuses both).
class TLiteralTranscoder {
 public:
  explicit TLiteralTranscoder(std::string_view text) : FText(text) { FOut.reserve(text.size()); }

  bool Run(std::string& out, size_t& badLine, const char*& why) {
    while (FPos < FText.size() && FBadLine == 0) Step();
    badLine = FBadLine;
    why = FWhy;
    out = std::move(FOut);
    return FBadLine == 0;
  }

 private:
  void Step() {
    const char c = FText[FPos];
    if (c == '/' && Next(1) == '/') return CopyUntil("\n");
    if (c == '/' && Next(1) == '*') return CopyUntil("*/");
    if (c == '"' || c == '\'') return Literal(c, true);
    if (c >= '0' && c <= '9') return Number();
    if (IsIdentChar(c)) return Word();
    Copy(1);
  }

  char Next(size_t offset) const { return FPos + offset < FText.size() ? FText[FPos + offset] : '\0'; }

  void Copy(size_t count) {
    count = std::min(count, FText.size() - FPos);
    FOut.append(FText.substr(FPos, count));
    FPos += count;
  }

  void CopyUntil(std::string_view end) {
    const size_t found = FText.find(end, FPos + 2);
    Copy(found == std::string_view::npos ? FText.size() - FPos : found + end.size() - FPos);
  }

  // A number may hold digit separators ('), which open no literal.
  void Number() {
    size_t end = FPos;
    while (end < FText.size() && (IsIdentChar(FText[end]) || FText[end] == '.' || FText[end] == '\'' ||
                                  ((FText[end] == '+' || FText[end] == '-') &&
                                   (FText[end - 1] == 'e' || FText[end - 1] == 'E' || FText[end - 1] == 'p' ||
                                    FText[end - 1] == 'P'))))
      ++end;
    Copy(end - FPos);
  }

  // A word right before a quote may be the literal's prefix.
  void Word() {
    size_t end = FPos;
    while (end < FText.size() && IsIdentChar(FText[end])) ++end;
    const std::string_view word = FText.substr(FPos, end - FPos);
    const char quote = end < FText.size() ? FText[end] : '\0';
    Copy(word.size());
    if (quote != '"' && quote != '\'') return;
    const bool raw = !word.empty() && word.back() == 'R';
    const std::string_view encoding = raw ? word.substr(0, word.size() - 1) : word;
    const bool narrow = encoding.empty();
    const bool prefix = narrow || encoding == "u8" || encoding == "u" || encoding == "U" || encoding == "L";
    if (!prefix) return;  // an identifier before a quote, as in a user-defined literal's use
    if (raw && quote == '"') return RawString(narrow);
    Literal(quote, narrow);
  }

  // An ordinary literal up to its closing quote (or the line's end).
  void Literal(char quote, bool narrow) {
    Copy(1);
    while (FPos < FText.size() && FBadLine == 0) {
      const char c = FText[FPos];
      if (c == quote || c == '\n') return Copy(c == quote ? 1 : 0);
      if (c == '\\') {
        Copy(2);
        continue;
      }
      Char(narrow);
    }
  }

  // R"delimiter( ... )delimiter"
  void RawString(bool narrow) {
    const size_t open = FText.find('(', FPos);
    if (open == std::string_view::npos) return Copy(1);
    const std::string close = ")" + std::string(FText.substr(FPos + 1, open - FPos - 1)) + "\"";
    const size_t end = FText.find(close, open);
    const size_t contentEnd = end == std::string_view::npos ? FText.size() : end;
    Copy(open + 1 - FPos);
    while (FPos < contentEnd && FBadLine == 0) Char(narrow);
    if (end != std::string_view::npos) Copy(close.size());
  }

  void Char(bool narrow) {
    const auto byte = static_cast<unsigned char>(FText[FPos]);
    if (!narrow || byte < 0x80) return Copy(1);
    char32_t cp = 0;
    const int length = plat::DecodeUtf8(FText.data() + FPos, FText.data() + FText.size(), cp);
    plat::Byte converted = 0;
    if (length == 0 || !plat::TryUnicodeToCp1251(cp, converted)) {
      FBadLine = LineAt(FPos);
      FWhy = length == 0 ? "a literal holds bytes that are not UTF-8" : "a literal holds a character Windows-1251 lacks";
      return;
    }
    FOut.push_back(static_cast<char>(converted));
    FPos += static_cast<size_t>(length);
  }

  size_t LineAt(size_t pos) const {
    size_t line = 1;
    for (size_t i = 0; i < pos; ++i) line += FText[i] == '\n' ? 1 : 0;
    return line;
  }

  std::string_view FText;
  std::string FOut;
  size_t FPos = 0;
  size_t FBadLine = 0;
  const char* FWhy = "";
};

bool ReadFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool MirrorFile(const fs::path& source, const fs::path& target) {
  std::string text, mirrored, old;
  if (!ReadFile(source, text)) {
    std::fprintf(stderr, "%s: cannot be read\n", source.c_str());
    return false;
  }
  size_t badLine = 0;
  const char* why = "";
  if (!TLiteralTranscoder(text).Run(mirrored, badLine, why)) {
    std::fprintf(stderr, "%s:%zu: %s\n", source.c_str(), badLine, why);
    return false;
  }
  if (ReadFile(target, old) && old == mirrored) return true;
  std::error_code failed;
  fs::create_directories(target.parent_path(), failed);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(mirrored.data(), static_cast<std::streamsize>(mirrored.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "%s: cannot be written\n", target.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <source root> <mirror root> <list file>\n", argv[0]);
    return 2;
  }
  const fs::path sourceRoot = argv[1], mirrorRoot = argv[2];
  std::ifstream list(argv[3]);
  if (!list) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[3]);
    return 2;
  }
  bool ok = true;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) ok = MirrorFile(sourceRoot / line, mirrorRoot / line) && ok;
  return ok ? 0 : 1;
}
