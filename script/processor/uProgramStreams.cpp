/*
 * Turns program text and program packages into streams and back, and stored text into lines and
 * back. Reading goes through ReadInt, ReadText and ReadCount, which compare what is asked for with
 * the bytes left before anything is read or allocated, so a cut or forged stream ends in
 * EReadError. The text stream is handled from its start, while a package is read and written at
 * the current position.
 */
#include "uProgramStreams.h"

#include "PrjStreams.h"
#include "SysUtils.h"

namespace ablrunner {

namespace {

// A count is never negative, so -1 in its place cannot be mistaken for one.
constexpr Integer CurrentFormMark = -1;
// The least bytes a line takes (flags and a length) and a package entry
// (the flag and three lengths in the older form).
constexpr plat::Int64 LineBytes = 8;
// 1 + 3 * 4 = 13. An entry in the current form takes at least 17, so for it this is only a first
// bound and ReadText still checks each field.
constexpr plat::Int64 EntryBytes = 13;

plat::Int64 Remaining(plat::TStream* stream) { return stream->Size() - stream->Position(); }

[[noreturn]] void Malformed(const char* what) { throw plat::EReadError(AnsiString("Неверный формат: ") + what); }

Integer ReadInt(plat::TStream* stream, const char* what) {
  if (Remaining(stream) < 4) Malformed(what);
  return stream->ReadInt32();
}

AnsiString ReadText(plat::TStream* stream, const char* what) {
  const Integer length = ReadInt(stream, what);
  // Checked before the string is allocated, so a huge length in a short stream costs no memory.
  if (length < 0 || length > Remaining(stream)) Malformed(what);
  AnsiString text(static_cast<size_t>(length), '\0');
  if (length > 0) stream->ReadBuffer(text.data(), length);
  return text;
}

// A count that the rest of the stream can hold, at least minBytes each.
Integer ReadCount(plat::TStream* stream, plat::Int64 minBytes, const char* what) {
  const Integer count = ReadInt(stream, what);
  // Dividing avoids the overflow a product could have: with 20 bytes left and 8 per line, at most
  // 2 lines pass.
  if (count < 0 || count > Remaining(stream) / minBytes) Malformed(what);
  return count;
}

}  // namespace

TProgramLines ReadProgramLines(plat::TStream* stream) {
  if (!stream) Malformed("нет потока текста программы");
  stream->SetPosition(0);
  const char* what = "текст программы обрезан";
  TProgramLines lines(static_cast<size_t>(ReadCount(stream, LineBytes, what)));
  for (TProgramLine& line : lines) {
    line.Flags = ReadInt(stream, what);
    line.Text = ReadText(stream, what);
  }
  return lines;
}

void WriteProgramLines(plat::TStream* stream, const TProgramLines& lines) {
  stream->SetPosition(0);
  stream->SetSize(0);
  qrv::WriteIntegerToStream(stream, static_cast<Integer>(lines.size()));
  for (const TProgramLine& line : lines) {
    qrv::WriteIntegerToStream(stream, line.Flags);
    qrv::WriteStringToStream(stream, line.Text);
  }
  // Left at the start so that the next reader gets the whole stream.
  stream->SetPosition(0);
}

AnsiString JoinProgramLines(const TProgramLines& lines) {
  AnsiString text;
  for (const TProgramLine& line : lines) {
    text += line.Text;
    text += "\r\n";
  }
  // Cuts only the last break: lines "a" and "" give "a" CR LF, which splits back into "a" alone.
  if (text.size() > 1 && text.ends_with("\r\n")) text.resize(text.size() - 2);
  return text;
}

TProgramLines SplitProgramText(const AnsiString& text) {
  TProgramLines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back({text.substr(start, end - start), 0});
    // CR LF is one break; CR or LF alone is one too.
    if (end < text.size()) {
      // The bound on end + 1 matters for a text whose last character is CR.
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      end += crlf ? 2 : 1;
    }
    start = end;
  }
  return lines;
}

TProgramPackage ReadProgramPackage(plat::TStream* stream) {
  if (!stream) Malformed("нет пакета программ");
  const char* what = "пакет программ обрезан";
  TProgramPackage package;
  Integer count = ReadInt(stream, what);
  package.CurrentForm = count == CurrentFormMark;
  // After the mark the real count follows; without it, the integer already read is the count.
  if (package.CurrentForm) count = ReadInt(stream, what);
  if (count < 0 || count > Remaining(stream) / EntryBytes) Malformed(what);
  package.Entries.resize(static_cast<size_t>(count));
  for (TPackageEntry& entry : package.Entries) {
    if (Remaining(stream) < 1) Malformed(what);
    entry.Main = stream->ReadByte() != 0;
    entry.Title = ReadText(stream, what);
    entry.Text = ReadText(stream, what);
    if (package.CurrentForm) entry.ShortName = ReadText(stream, what);
  }
  return package;
}

// The older form drops ShortName without notice. The stream is neither emptied nor rewound, unlike
// in WriteProgramLines.
void WriteProgramPackage(plat::TStream* stream, const TProgramPackage& package) {
  if (package.CurrentForm) qrv::WriteIntegerToStream(stream, CurrentFormMark);
  qrv::WriteIntegerToStream(stream, static_cast<Integer>(package.Entries.size()));
  for (const TPackageEntry& entry : package.Entries) {
    qrv::WriteBooleanToStream(stream, entry.Main);
    qrv::WriteStringToStream(stream, entry.Title);
    qrv::WriteStringToStream(stream, entry.Text);
    if (package.CurrentForm) qrv::WriteStringToStream(stream, entry.ShortName);
  }
}

}  // namespace ablrunner
