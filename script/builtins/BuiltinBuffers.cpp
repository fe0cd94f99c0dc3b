#include "BuiltinBuffers.h"

#include "Base64.h"
#include "BuiltinDispatch.h"
#include "BuiltinPaths.h"
#include "ClientContext.h"
#include "CodePage.h"
#include "DBTypes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

namespace qrv::abl {

namespace {

constexpr Integer gpNewBuffer = 1005;
constexpr Integer gpSharedBuffer = 1136;

enum TBufferMember : Integer {
  bmPosition = 1181,
  bmSize = 1182,
  bmRead = 1183,
  bmWrite = 1184,
  bmSaveFile = 1185,
  bmLoadFile = 1186,
  bmInt = 1187,
  bmFloat = 1188,
  bmString = 1190,
  bmFlag = 1191,
  bmChar = 1192,
  bmFind = 1193,
  bmLoadBuffer = 1194,
  bmSaveBuffer = 1195,
  bmBase64 = 1196,
};

constexpr Integer pmOpenBuffer = 1361;

constexpr Integer IntBytes = 4;
constexpr Integer FloatBytes = 8;

[[noreturn]] void RaiseBadSize(Int64 value) {
  throw EWorkFlowError("Недопустимый размер буфера: " + std::to_string(value));
}

[[noreturn]] void RaiseBadPosition(Int64 value) {
  throw EWorkFlowError("Недопустимая позиция в буфере: " + std::to_string(value));
}

Int64 Remaining(plat::TStream& stream) { return stream.Size() - stream.Position(); }

// A size or position a script sets, checked against the bound first.
Int64 Bounded(TBuiltinCall& call, Int64 value, void (*raise)(Int64)) {
  if (value < 0 || value > ScriptFileLimitBytes(call.Context)) raise(value);
  return value;
}

// Bound memory buffers keep a Modified flag; other streams have none.
void SetBufferModified(plat::TStream& stream, bool value) {
  if (auto* bound = dynamic_cast<TClientStream*>(&stream)) bound->SetModified(value);
}

// The bytes of the whole stream: a memory stream's own, any other read into
// scratch. A stream past limit bytes is a script error.
std::string_view WholeBytes(plat::TStream& stream, std::string& scratch, Int64 limit) {
  if (auto* memory = dynamic_cast<plat::TMemoryStream*>(&stream))
    return {static_cast<const char*>(memory->Memory()), static_cast<size_t>(memory->Size())};
  const Int64 size = stream.Size();
  if (size > limit) RaiseBadSize(size);
  const Int64 kept = stream.Position();
  scratch.assign(static_cast<size_t>(size), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(scratch.data(), static_cast<Integer>(size));
  stream.SetPosition(kept);
  return scratch;
}

// The offset of the first occurrence of pattern in data, -1 when there is
// none or the pattern is empty.
Int64 FindBytes(std::string_view data, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > data.size()) return -1;
  // glibc's memmem runs the two-way search, linear whatever the bytes, only
  // for patterns past 256 bytes; shorter ones go through a shift table whose
  // worst case grows with the pattern's length times the data's, which that
  // cap of 256 bounds.
  const void* found = ::memmem(data.data(), data.size(), pattern.data(), pattern.size());
  return found ? static_cast<const char*>(found) - data.data() : -1;
}

// ---- values

// The bytes of the next text: its 4-byte length when it finds them, then
// the text when the length is positive and the bytes are there.
AnsiString ReadLengthText(plat::TStream& stream) {
  if (Remaining(stream) < IntBytes) return AnsiString();
  const Integer length = stream.ReadInt32();
  if (length <= 0 || length > Remaining(stream)) return AnsiString();
  AnsiString text(static_cast<size_t>(length), '\0');
  stream.ReadBuffer(text.data(), length);
  return text;
}

// The whole size read from the position: a read past the end when the
// position is not 0, as the stream reports it, before anything is read.
AnsiString ReadSizedText(TBuiltinCall& call, plat::TStream& stream) {
  const Int64 size = stream.Size();
  if (size > ScriptFileLimitBytes(call.Context)) RaiseBadSize(size);
  if (Remaining(stream) < size) throw plat::EReadError("Stream read error");
  AnsiString text(static_cast<size_t>(size), '\0');
  stream.ReadBuffer(text.data(), static_cast<Integer>(size));
  return text;
}

void WriteText(plat::TStream& stream, std::string_view text) {
  stream.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
}

// The text argument as its bytes (a text ends at its first zero byte).
std::string_view TextArg(TBuiltinCall& call, Integer index) {
  const TText* text = call.Processor.GetStrParam(index);
  const char* chars = text->AsAnsiChar();
  return chars ? std::string_view(chars, static_cast<size_t>(text->Length())) : std::string_view();
}

// Reads one value at the position; a watch puts the position back.
void GetValue(TBuiltinCall& call, plat::TStream& stream) {
  TProcessor& p = call.Processor;
  const Int64 start = stream.Position();
  switch (call.Index) {
    case bmInt: p.SetIntResult(Remaining(stream) < IntBytes ? 0 : stream.ReadInt32()); break;
    case bmFloat: p.SetFltResult(Remaining(stream) < FloatBytes ? 0.0 : stream.ReadDouble()); break;
    case bmFlag: p.SetIntResult(Remaining(stream) < 1 ? 0 : stream.ReadByte() != 0 ? 1 : 0); break;
    default:
      call.SetTextResult(call.IntParam(0) != 0 ? ReadSizedText(call, stream) : ReadLengthText(stream));
      break;
  }
  if (call.Watching()) stream.SetPosition(start);
}

void SetValue(TBuiltinCall& call, plat::TStream& stream) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case bmInt: stream.WriteInt32(static_cast<Integer>(static_cast<plat::Cardinal>(p.IntResult()))); break;
    case bmFloat: stream.WriteDouble(p.FltResult()); break;
    case bmFlag: stream.WriteByte(p.IntResult() != 0 ? 1 : 0); break;
    default: {
      const AnsiString text = call.AssignedText();
      if (call.IntParam(0) == 0) stream.WriteInt32(static_cast<Integer>(text.size()));
      WriteText(stream, text);
      break;
    }
  }
  SetBufferModified(stream, true);
}

// ---- bytes

void ReadBytes(TBuiltinCall& call, plat::TStream& stream) {
  if (call.Watching()) return call.Processor.DisableWatch();
  const Int64 count = std::min(call.IntParam(0), Remaining(stream));
  if (count <= 0) return call.SetTextResult(AnsiString());
  if (count > ScriptFileLimitBytes(call.Context)) RaiseBadSize(count);
  AnsiString text(static_cast<size_t>(count), '\0');
  stream.ReadBuffer(text.data(), static_cast<Integer>(count));
  call.SetTextResult(text);
}

void WriteBytes(TBuiltinCall& call, plat::TStream& stream) {
  if (call.Watching()) return call.Processor.DisableWatch();
  Int64 written = 0;
  for (Integer i = 0; i < call.ParamCount; ++i) {
    const std::string_view text = TextArg(call, i);
    WriteText(stream, text);
    written += static_cast<Int64>(text.size());
  }
  if (written != 0) SetBufferModified(stream, true);
  call.Processor.SetIntResult(written);
}

// One byte at a position of the argument; the position of the buffer stays.
void GetChar(TBuiltinCall& call, plat::TStream& stream) {
  const Int64 at = call.IntParam(0);
  if (at < 0 || at >= stream.Size()) return call.Processor.ClearResult();
  const Int64 kept = stream.Position();
  stream.SetPosition(at);
  const char c = static_cast<char>(stream.ReadByte());
  stream.SetPosition(kept);
  call.SetTextResult(AnsiString(1, c));
}

void SetChar(TBuiltinCall& call, plat::TStream& stream) {
  const Int64 at = call.IntParam(0);
  if (at < 0 || at > stream.Size()) return;
  const AnsiString text = call.AssignedText();
  const Int64 kept = stream.Position();
  stream.SetPosition(at);
  stream.WriteByte(text.empty() ? 0 : static_cast<plat::Byte>(text[0]));
  stream.SetPosition(kept);
  SetBufferModified(stream, true);
}

void Find(TBuiltinCall& call, plat::TStream& stream) {
  auto* other = static_cast<plat::TStream*>(CheckedParam(call, 0, &IsBufferObject));
  if (!other || other->Size() == 0) return call.Processor.SetIntResult(-1);
  const Int64 limit = ScriptFileLimitBytes(call.Context);
  std::string ownScratch;
  std::string otherScratch;
  const std::string_view data = WholeBytes(stream, ownScratch, limit);
  const std::string_view pattern = other == &stream ? data : WholeBytes(*other, otherScratch, limit);
  call.Processor.SetIntResult(FindBytes(data, pattern));
}

// Copies count bytes of source into target at the target's position (0:
// the whole source from its first byte); a buffer copied into itself is
// read from a copy.
void CopyBytes(plat::TStream& target, plat::TStream& source, Int64 count) {
  if (count < 0) return;
  if (&target != &source) {
    target.CopyFrom(&source, count);
    return;
  }
  plat::TMemoryStream copy;
  copy.CopyFrom(&source, count);
  copy.SetPosition(0);
  target.CopyFrom(&copy, copy.Size());
}

void ExchangeBytes(TBuiltinCall& call, plat::TStream& stream) {
  if (call.Watching()) return call.Processor.DisableWatch();
  auto* other = static_cast<plat::TStream*>(CheckedParam(call, 0, &IsBufferObject));
  if (!other) return;
  // Only the buffer written to changes; the one read from keeps its state.
  plat::TStream& target = call.Index == bmLoadBuffer ? stream : *other;
  plat::TStream& source = call.Index == bmLoadBuffer ? *other : stream;
  CopyBytes(target, source, call.IntParam(1));
  SetBufferModified(target, true);
}

// ---- files

void SaveFile(TBuiltinCall& call, plat::TStream& stream) {
  if (call.ParamCount < 1) return;
  if (call.Watching()) return call.Processor.DisableWatch();
  std::string scratch;
  plat::TMemoryStream copy;
  WriteText(copy, WholeBytes(stream, scratch, ScriptFileLimitBytes(call.Context)));
  SaveScriptFile(call.Context, call.TextParam(0), ClientPlace(call, 1), copy);
  SetBufferModified(stream, false);
}

void LoadFile(TBuiltinCall& call, plat::TStream& stream) {
  if (call.ParamCount < 1) return;
  if (call.Watching()) return call.Processor.DisableWatch();
  plat::TMemoryStream loaded;
  LoadScriptFile(call.Context, call.TextParam(0), ClientPlace(call, 1), loaded,
                 static_cast<Integer>(std::clamp<Int64>(call.IntParam(2), 0, std::numeric_limits<Integer>::max())));
  stream.SetPosition(0);
  stream.SetSize(0);
  stream.CopyFrom(&loaded, 0);
  stream.SetPosition(0);
  SetBufferModified(stream, true);
}

// ---- Base64

void GetBase64(TBuiltinCall& call, plat::TStream& stream) {
  std::string scratch;
  const std::string_view bytes = WholeBytes(stream, scratch, ScriptFileLimitBytes(call.Context));
  AnsiString text = plat::EncodeBase64(bytes.data(), bytes.size());
  if (call.IntParam(0) != 0) std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  call.SetTextResult(text);
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// Line breaks and blanks may come anywhere; padding only at the end, and
// no group may be left with a single character.
bool IsWellFormedBase64(std::string_view text) {
  size_t count = 0;
  size_t padding = 0;
  for (const char c : text) {
    if (IsLineBreak(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding != 0 || !IsBase64Char(c)) return false;
    ++count;
  }
  if (padding > 2 || count % 4 == 1) return false;
  return padding == 0 || (count + padding) % 4 == 0;
}

void SetBase64(TBuiltinCall& call, plat::TStream& stream) {
  const AnsiString text = call.AssignedText();
  if (text.empty()) return;
  if (!IsWellFormedBase64(text)) throw EWorkFlowError("Текст не является записью Base64");
  const plat::RawByteString bytes = plat::DecodeBase64(text);
  WriteText(stream, bytes);
  SetBufferModified(stream, true);
}

// ---- making buffers

// A memory buffer, bound to name (a resolved server name, or a client's
// name with its context) unless the mode only reads; loaded at once unless
// the mode creates. A load that fails leaves no changed buffer behind to
// overwrite the file when freed.
plat::TStream* NewMemoryBuffer(TBuiltinCall& call, const AnsiString& name, Integer mode, bool client) {
  const AnsiString bound = mode == csmRead || name.empty() ? AnsiString() : client ? name : ServerPath(call.Context, name);
  plat::TOwned<TClientStream> buffer(
      plat::Construct<TClientStream>(plat::AnsiToUnicode(bound), csmCreate, client ? call.Context : nullptr));
  buffer->SetModified(false);
  if (mode != csmCreate && !name.empty()) LoadScriptFile(call.Context, name, client, *buffer);
  buffer->SetModified(!bound.empty() && mode == csmCreate);
  return buffer.release();
}

void NewBuffer(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  if (call.ParamCount == 0) return ReturnOwned(call, plat::Construct<TClientStream>(plat::UnicodeString(), csmRead, nullptr));
  const AnsiString name = call.TextParam(0);
  const auto mode = static_cast<Integer>(call.ParamCount >= 2 ? call.IntParam(1) : csmCreate);
  const bool client = ClientPlace(call, 2);
  if (name.empty() || client || mode == csmCreate) return ReturnOwned(call, NewMemoryBuffer(call, name, mode, client));
  ReturnOwned(call, plat::Construct<plat::TFileStream>(ServerPath(call.Context, name), static_cast<plat::Word>(mode)));
}

void GetMember(TBuiltinCall& call, plat::TStream& stream) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case bmPosition: p.SetIntResult(stream.Position()); break;
    case bmSize: p.SetIntResult(stream.Size()); break;
    case bmRead: ReadBytes(call, stream); break;
    case bmWrite: WriteBytes(call, stream); break;
    case bmSaveFile: SaveFile(call, stream); break;
    case bmLoadFile: LoadFile(call, stream); break;
    case bmChar: GetChar(call, stream); break;
    case bmFind: Find(call, stream); break;
    case bmLoadBuffer: case bmSaveBuffer: ExchangeBytes(call, stream); break;
    case bmBase64: GetBase64(call, stream); break;
    default: GetValue(call, stream); break;
  }
}

// ---- packed data reading a buffer

// Owned by a run: the script may hand it over. A lent buffer belongs to
// another owner, and one the session keeps must outlive the run whose
// packed data would take it.
bool ScriptOwns(TBuiltinCall& call, plat::TStream* stream) {
  TLiveObject entry;
  return call.Processor.Objects().Find(stream, entry) && entry.Tenure == otRun;
}

void OpenBuffer(TBuiltinCall& call, TTransporter& reader) {
  auto* buffer = static_cast<plat::TStream*>(CheckedParam(call, 0, &IsBufferObject));
  if (!buffer) return;
  if (call.Watching()) return call.Processor.DisableWatch();
  reader.Close();
  if (call.IntParam(1) == 0 && ScriptOwns(call, buffer)) {
    call.Processor.UnregisterObject(buffer);
    reader.OpenStream(buffer);
    return;
  }
  // Kept by the script: freeing the buffer first closes the packed data.
  reader.OpenBorrowed(buffer);
}

}  // namespace

bool BuffersGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpNewBuffer: NewBuffer(call); return true;
    // The stream the session's programs share belongs to the session.
    case gpSharedBuffer: ReturnLent(call, call.Context ? call.Context->GetSharedStream() : nullptr); return true;
    default: return false;
  }
}

bool BufferGet(TBuiltinCall& call) {
  if (call.Index < bmPosition || call.Index > bmBase64 || call.Index == bmFloat + 1) return false;
  auto* stream = call.As<plat::TStream>();
  if (!stream) {
    call.Processor.ClearResult();
    return true;
  }
  GetMember(call, *stream);
  return true;
}

bool BufferSet(TBuiltinCall& call) {
  switch (call.Index) {
    case bmPosition: case bmSize: case bmInt: case bmFloat: case bmString: case bmFlag: case bmChar: case bmBase64:
      break;
    default: return false;
  }
  auto* stream = call.As<plat::TStream>();
  if (!stream) return true;
  switch (call.Index) {
    case bmPosition: stream->SetPosition(Bounded(call, call.Processor.IntResult(), &RaiseBadPosition)); break;
    case bmSize:
      stream->SetSize(Bounded(call, call.Processor.IntResult(), &RaiseBadSize));
      SetBufferModified(*stream, true);
      break;
    case bmChar: SetChar(call, *stream); break;
    case bmBase64: SetBase64(call, *stream); break;
    default: SetValue(call, *stream); break;
  }
  return true;
}

bool IsBufferObject(const TLiveObject& object) { return dynamic_cast<plat::TStream*>(object.Obj) != nullptr; }

bool PackedGet(TBuiltinCall& call) {
  if (call.Index != pmOpenBuffer) return false;
  if (auto* reader = call.As<TTransporter>()) OpenBuffer(call, *reader);
  return true;
}

bool IsPackedObject(const TLiveObject& object) { return dynamic_cast<TTransporter*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
