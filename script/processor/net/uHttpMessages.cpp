/*
 * Builds outgoing HTTP messages, cuts received bytes into messages, and moves both over a socket.
 * TSocketStream sends the blocks a THTTPEdit offers and feeds what it receives to its THTTPQueue,
 * where the tail packet takes bytes until its message is complete while the reader works on the
 * head. On both sides Peek offers a pointer into the owner's buffer without advancing, and Commit
 * moves the offset, so offered bytes must be used before they are committed. A packet that is
 * complete and fully committed is reset and kept for reuse.
 */
#include "uHttpMessages.h"

#include "Com.h"
#include "Collation.h"
#include "FormatText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace ablnet {

THTTPQueue::Error::~Error() = default;
TSocketStream::Error::~Error() = default;

namespace {

constexpr const char* ContentLengthName = "Content-Length";
constexpr plat::Integer ReceiveBlock = 8192;


// "Content-Length" as a count: blanks before the digits allowed; absent,
// negative or not a number is -1.
plat::Int64 LengthOf(const THeaderLines& lines) {
  const plat::Integer index = FindHeader(lines, ContentLengthName, 1);
  if (index < 0) return -1;
  const AnsiString& line = lines[static_cast<size_t>(index)];
  size_t at = line.find(':') + 1;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size()) return -1;
  plat::Int64 value = 0;
  for (; at < line.size(); ++at) {
    // The bound is tested before the multiplication, so value * 10 plus a digit cannot overflow.
    if (line[at] < '0' || line[at] > '9' || value > (INT64_MAX - 9) / 10) return -1;
    value = value * 10 + (line[at] - '0');
  }
  return value;
}

// Lines split at CR LF (or a lone LF).
THeaderLines SplitLines(const char* text, size_t size) {
  // The blank line that closes a header is kept as an empty last entry: "A:1", CR LF, CR LF gives
  // "A:1" and "". JoinLines relies on it to write the closing blank line again.
  THeaderLines lines;
  size_t start = 0;
  while (start < size) {
    const char* lf = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
    const size_t end = lf ? static_cast<size_t>(lf - text) : size;
    size_t cut = end;
    if (cut > start && text[cut - 1] == '\r') --cut;
    lines.emplace_back(text + start, cut - start);
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const THeaderLines& lines) {
  std::string text;
  for (const AnsiString& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// The end of the header (after CR LF CR LF) in text, npos when it is not
// there; a zero byte ends the search.
size_t HeaderEnd(const std::string& text, size_t from) {
  const size_t stop = std::min(text.size(), std::strlen(text.c_str()));
  for (size_t at = from; at + 4 <= stop; ++at)
    if (std::memcmp(text.data() + at, "\r\n\r\n", 4) == 0) return at + 4;
  return std::string::npos;
}

// Offers bytes of a block from offset: the rest, or size when smaller.
const char* Offer(const char* data, plat::Int64 length, plat::Int64 offset, plat::Integer& size) {
  // A size of zero or less means no limit of the caller's own. With length 10 and offset 4, size 3
  // offers 3 bytes and size 0 offers 6.
  const plat::Int64 rest = length - offset;
  const plat::Int64 offered = size > 0 && size < rest ? size : std::min<plat::Int64>(rest, INT32_MAX);
  size = static_cast<plat::Integer>(offered);
  return data + offset;
}

void SetLine(THeaderLines& lines, const AnsiString& name, const AnsiString& line, size_t from) {
  const plat::Integer index = FindHeader(lines, name, from);
  if (index >= 0)
    lines[static_cast<size_t>(index)] = line;
  else
    lines.push_back(line);
}

}  // namespace

AnsiString UrlDecode(const AnsiString& text) {
  if (text.find('%') == AnsiString::npos) return text;
  AnsiString result;
  result.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      result += text[at];
      continue;
    }
    if (at + 2 >= text.size()) {  // a "%" too near the end stays with what follows
      result.append(text, at, AnsiString::npos);
      break;
    }
    const int high = plat::HexValue(text[at + 1]);
    const int low = plat::HexValue(text[at + 2]);
    if (high >= 0 && low >= 0) result += static_cast<char>(high * 16 + low);
    at += 2;
  }
  return result;
}

// The explicit length 3 keeps the NUL in the set; taken as a plain C string, the literal would end
// before it.
bool IsHeaderSafe(const AnsiString& text) { return text.find_first_of(AnsiString("\r\n\0", 3)) == AnsiString::npos; }

// A line without the separator is compared whole, because substr then gets npos as its length.
// That is how a bare parameter "x" is found under the name "x".
plat::Integer FindHeader(const THeaderLines& lines, const AnsiString& name, size_t from, char separator) {
  for (size_t i = from; i < lines.size(); ++i)
    if (plat::AnsiSameText(std::string_view(lines[i]).substr(0, lines[i].find(separator)), name))
      return static_cast<plat::Integer>(i);
  return -1;
}

// ---- THTTPEdit ----

void THTTPEdit::Add(const AnsiString& s1, const AnsiString& s2, const AnsiString& s3) {
  FS = s1.empty() || s2.empty() || s3.empty() ? AnsiString() : s1 + " " + s2 + " " + s3;
}

void THTTPEdit::Add(const AnsiString& name, const AnsiString& value) {
  if (!name.empty() && !value.empty()) SetLine(FHeaderAsList, name, name + ":" + value, 0);
}

void THTTPEdit::Write(const void* buffer, plat::Integer size) {
  if (size > 0) FContent.append(static_cast<const char*>(buffer), static_cast<size_t>(size));
}

// Runs its body once, at the first Peek or Commit with a start line. The start line, headers and
// content must be complete by then, as the header text and its length line are not rebuilt.
void THTTPEdit::Serialize() {
  if (!FHeader.empty() || FS.empty()) return;
  FHeaderAsList.insert(FHeaderAsList.begin(), FS);
  // Replaces a length the caller has set, so the header states the real content size. The start
  // line now sits at index 0, hence the search from 1.
  SetLine(FHeaderAsList, ContentLengthName,
          AnsiString(ContentLengthName) + ":" + plat::IntToStr(static_cast<plat::Int64>(FContent.size())), 1);
  // Must come last: joined with CR LF, the empty entry becomes the blank line that ends the
  // header.
  FHeaderAsList.emplace_back();
  FHeader = JoinLines(FHeaderAsList);
}

// Header and content share one run of offsets, but a block never spans both. With a 40 byte
// header, offset 39 offers one byte and offset 40 starts the content.
const char* THTTPEdit::Peek(plat::Integer& size) {
  Serialize();
  const plat::Int64 header = static_cast<plat::Int64>(FHeader.size());
  const plat::Int64 body = static_cast<plat::Int64>(FContent.size());
  if (FS.empty() || FOffset < 0 || FOffset >= header + body) {
    size = 0;
    return nullptr;
  }
  if (FOffset < header) return Offer(FHeader.data(), header, FOffset, size);
  return Offer(FContent.data(), body, FOffset - header, size);
}

plat::Integer THTTPEdit::Commit(plat::Integer size) {
  Serialize();
  if (FS.empty() || size < 1) return 0;
  const plat::Int64 total = static_cast<plat::Int64>(FHeader.size() + FContent.size());
  // The sum is made in 64 bits and capped at the total, so committing too much just ends the
  // message.
  FOffset = static_cast<plat::Integer>(std::min<plat::Int64>(total, plat::Int64(FOffset) + size));
  return static_cast<plat::Integer>(total - FOffset);
}

// ---- THTTPQueue::THTTPPacket ----

plat::Integer THTTPQueue::THTTPPacket::Write(const char* buffer, plat::Integer size) {
  if (size < 1) return 0;
  // Both lengths are -1 only until the header's end has been found; WriteHeader then sets them
  // together.
  if (FHeaderLength < 0 && FContentLength < 0) return WriteHeader(buffer, size);
  return WriteBody(buffer, size);
}

// Answers how many bytes of this buffer belong to the message. With 30 bytes held, 50 arriving and
// the header ending at 60, 30 are header and 20 are extra; a length of 15 takes 15 of those, so
// the answer is 45 and the last 5 start the next message.
plat::Integer THTTPQueue::THTTPPacket::WriteHeader(const char* buffer, plat::Integer size) {
  const size_t old = FHeader.size();
  FHeader.append(buffer, static_cast<size_t>(size));
  // The end may straddle the pieces: look again from three bytes back.
  const size_t end = HeaderEnd(FHeader, old < 3 ? 0 : old - 3);
  // An unfinished header is measured by all bytes held, a finished one by its end alone, so body
  // bytes arriving in the same piece do not count against the limit.
  const plat::Integer limit = FQueue->MaxHeader();
  if (end == std::string::npos ? FHeader.size() > static_cast<size_t>(limit) : end > static_cast<size_t>(limit))
    throw Error("Заголовок сообщения длиннее " + plat::IntToStr(limit) + " байт.");
  if (end == std::string::npos) return size;

  FHeaderLength = static_cast<plat::Integer>(end);
  FHeaderAsList = SplitLines(FHeader.data(), end);
  const plat::Int64 announced = LengthOf(FHeaderAsList);
  FToClose = announced < 0 && FQueue->BodyToClose();
  FContentLength = std::max<plat::Int64>(announced, 0);
  plat::Integer taken = static_cast<plat::Integer>(end - old);
  // AcceptContent is asked only when a body is due. Without a body, or when it is refused, the
  // message is complete with its header.
  if ((FContentLength < 1 && !FToClose) || !FQueue->AcceptContent(this)) {
    FToClose = false;
    Complete();
  } else {
    // An announced length is checked here, before any body byte is stored. A body that runs to the
    // close has length 0 so far and is checked as it grows.
    CheckBody(FContentLength);
    FLoadState = THTTPPacketLoadState::lsH;
    const size_t extra = FHeader.size() - end;
    if (extra > 0) taken += WriteBody(FHeader.data() + end, static_cast<plat::Integer>(extra));
    // If the extra bytes already completed the body, Complete has called Loaded; this call reports
    // a header whose body is still to come.
    if (FLoadState == THTTPPacketLoadState::lsH) FQueue->Loaded(this);
  }
  // Clear only after WriteBody, which reads the extra bytes from this buffer. EnsureHeaderBytes
  // rebuilds the text from the lines when it is needed.
  FHeader.clear();
  return taken;
}

plat::Integer THTTPQueue::THTTPPacket::WriteBody(const char* buffer, plat::Integer size) {
  if (FLoadState == THTTPPacketLoadState::lsA) return 0;
  // Counts the body bytes received so far, including those dropped after reading. With length 100,
  // FShift 60 and 10 in the buffer, 30 are still due.
  const plat::Int64 held = FShift + static_cast<plat::Int64>(FContent.size());
  const plat::Int64 due = FToClose ? size : FContentLength - held;
  if (due <= 0) return 0;
  const plat::Integer taken = static_cast<plat::Integer>(std::min<plat::Int64>(due, size));
  if (FToClose) {
    // Checked before the append, so a body over the limit raises without growing the buffer.
    CheckBody(held + taken);
    FContentLength = held + taken;
  }
  FContent.append(buffer, static_cast<size_t>(taken));
  if (!FToClose && held + taken == FContentLength) Complete();
  return taken;
}

void THTTPQueue::THTTPPacket::CheckBody(plat::Int64 size) const {
  if (size > FQueue->MaxBody())
    throw Error("Тело сообщения длиннее " + plat::IntToStr(FQueue->MaxBody()) + " байт.");
}

void THTTPQueue::THTTPPacket::Complete() {
  // Set before the call, so that Loaded sees a complete message.
  FLoadState = THTTPPacketLoadState::lsA;
  FQueue->Loaded(this);
}

void THTTPQueue::THTTPPacket::Finish() {
  if (FToClose && FLoadState == THTTPPacketLoadState::lsH) {
    FToClose = false;
    Complete();
  }
}

// Brings back the state of a new packet, apart from its queue, so AddPacket can hand it out again.
void THTTPQueue::THTTPPacket::Reset() {
  FHeaderLength = -1;
  FContentLength = -1;
  FHeader.clear();
  FContent.clear();
  FHeaderAsList.clear();
  FOffset = FShift = 0;
  FLoadState = THTTPPacketLoadState::lsN;
  FPacketState = 0;
  FToClose = FParsed = false;
  FCmdText.clear();
  FHttpText.clear();
  FUrlText.clear();
  FParText.clear();
  FParAsList.clear();
}

void THTTPQueue::THTTPPacket::EnsureHeaderBytes() {
  // The rebuilt text can be longer than what was received, as a lone LF comes back as CR LF.
  // Reading offsets are therefore counted against FHeader.size(), not FHeaderLength.
  if (FHeader.empty() && FHeaderLength >= 0) FHeader = JoinLines(FHeaderAsList);
}

const char* THTTPQueue::THTTPPacket::Peek(plat::Integer& size) {
  // A header still arriving is not offered: its lines are not known yet.
  if (FHeaderLength < 0) {
    size = 0;
    return nullptr;
  }
  EnsureHeaderBytes();
  const plat::Int64 header = static_cast<plat::Int64>(FHeader.size());
  if (FOffset < header) return Offer(FHeader.data(), header, FOffset, size);
  // FOffset counts from the start of the message, while FContent lacks its first FShift bytes.
  // With header 50, FShift 100 and offset 170, reading goes on at index 20.
  const plat::Int64 at = FOffset - header - FShift;
  const plat::Int64 held = static_cast<plat::Int64>(FContent.size());
  if (at < held) return Offer(FContent.data(), held, at, size);
  size = 0;
  return nullptr;
}

plat::Int64 THTTPQueue::THTTPPacket::Commit(plat::Integer size) {
  EnsureHeaderBytes();
  const plat::Int64 header = static_cast<plat::Int64>(FHeader.size());
  const plat::Int64 held = static_cast<plat::Int64>(FContent.size());
  if (size > 0) {
    FOffset = std::min(FOffset + size, header + FShift + held);
    // Every held body byte has been read: later bytes reuse the buffer.
    if (held > 0 && FOffset == header + FShift + held) {
      // FShift grows by what is dropped, so FOffset stays valid: after 100 bytes are read and
      // cleared, the next one to arrive is at index 0 again.
      FShift += held;
      FContent.clear();
    }
  }
  const plat::Int64 length = FContentLength < 0 ? 0 : FContentLength;
  // For a body that runs to the close the length is only what has arrived so far, so 0 does not by
  // itself mean that the message has ended.
  return header + length - FOffset;
}

// The stored name keeps its spelling; a bare piece met earlier ("?x&X=2")
// has no '=' yet, so the value is appended rather than replaced in place.
static void SetParValue(AnsiString& entry, size_t nameSize, const AnsiString& value) {
  entry.resize(nameSize);
  entry += '=';
  entry += value;
}

void THTTPQueue::THTTPPacket::ParseStartLine() {
  // Without lines nothing is marked as parsed, so a call made before the header has arrived does
  // not fix empty results.
  if (FParsed || FHeaderAsList.empty()) return;
  FParsed = true;
  const AnsiString& line = FHeaderAsList.front();
  const size_t first = line.find(' ');
  if (first == AnsiString::npos) {
    FCmdText = UrlDecode(line);
    return;
  }
  // The line is cut first and the parts decoded afterwards, so an encoded blank or "?" does not
  // split it. "GET /a?x=1 HTTP/1.0" gives "GET", "/a", "x=1" and "HTTP/1.0".
  FCmdText = UrlDecode(line.substr(0, first));
  const size_t second = line.find(' ', first + 1);
  AnsiString url = line.substr(first + 1, second == AnsiString::npos ? AnsiString::npos : second - first - 1);
  if (second != AnsiString::npos) FHttpText = UrlDecode(line.substr(second + 1));
  const size_t question = url.find('?');
  if (question != AnsiString::npos) {
    FParText = url.substr(question + 1);
    url.resize(question);
  }
  FUrlText = UrlDecode(url);
  size_t start = 0;
  // The <= lets a trailing "&" yield one last empty piece: "a=1&" gives "a=1" and "".
  while (!FParText.empty() && start <= FParText.size()) {
    size_t end = FParText.find('&', start);
    if (end == AnsiString::npos) end = FParText.size();
    const AnsiString piece = FParText.substr(start, end - start);
    const size_t eq = piece.find('=');
    // Pieces with no "=", no name or no value are stored decoded as they stand, without a search
    // for an earlier entry of that name.
    if (eq != AnsiString::npos && eq > 0 && eq + 1 < piece.size()) {
      // A later piece of a known name changes the value, not the name.
      const AnsiString name = UrlDecode(piece.substr(0, eq));
      const AnsiString value = UrlDecode(piece.substr(eq + 1));
      const plat::Integer index = FindHeader(FParAsList, name, 0, '=');
      if (index < 0)
        FParAsList.push_back(name + "=" + value);
      else
        SetParValue(FParAsList[static_cast<size_t>(index)], name.size(), value);
    } else {
      FParAsList.push_back(UrlDecode(piece));
    }
    start = end + 1;
  }
}

AnsiString THTTPQueue::THTTPPacket::Cmd() {
  ParseStartLine();
  return FCmdText;
}

AnsiString THTTPQueue::THTTPPacket::Http() {
  ParseStartLine();
  return FHttpText;
}

AnsiString THTTPQueue::THTTPPacket::Url() {
  ParseStartLine();
  return FUrlText;
}

AnsiString THTTPQueue::THTTPPacket::Par(THeaderLines* list) {
  ParseStartLine();
  if (list) *list = FParAsList;
  return FParText;
}

// ---- THTTPQueue ----

THTTPQueue::THTTPPacket* THTTPQueue::AddPacket() {
  T2Object* cached = FCache.Head();
  // Packets enter the cache only after Reset, so a reused one starts out like a new one.
  if (cached) return static_cast<THTTPPacket*>(FQueue.Steal(cached, FCache));
  auto* packet = new THTTPPacket(this);
  FQueue.Add(packet);
  return packet;
}

void THTTPQueue::Write(const void* buffer, plat::Integer size) {
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    auto* tail = static_cast<THTTPPacket*>(FQueue.Tail());
    if (!tail) tail = AddPacket();
    const plat::Integer taken = tail->Write(bytes, size);
    if (taken > 0) {
      bytes += taken;
      size -= taken;
    } else {
      // A tail that takes nothing is complete, so the remaining bytes go to a fresh packet on the
      // next turn.
      AddPacket();
    }
  }
}

const char* THTTPQueue::Peek(plat::Integer& size) {
  THTTPPacket* head = Peek();
  if (!head) {
    size = 0;
    return nullptr;
  }
  return head->Peek(size);
}

void THTTPQueue::Commit(plat::Integer size) {
  THTTPPacket* head = Peek();
  if (size < 1 || !head) return;
  plat::Integer offered = size;
  // A commit must fit the block Peek offers now, otherwise it is ignored whole. With 20 header
  // bytes left, Commit(30) does nothing, even if body bytes are held.
  if (!head->Peek(offered) || offered < size) return;
  // The load state is needed too, because the count also reaches 0 while a body that runs to the
  // close is still arriving.
  if (head->Commit(size) == 0 && head->LoadState() == THTTPPacketLoadState::lsA) {
    head->Reset();
    FCache.Steal(head, FQueue);
  }
}

void THTTPQueue::Finish() {
  // Only the tail can be unfinished, as a new packet is added once the tail takes no more.
  if (auto* tail = static_cast<THTTPPacket*>(FQueue.Tail())) tail->Finish();
}

// ---- TSocketStream ----

void TSocketStream::Throw(const AnsiString& errText, plat::Integer errCode, const AnsiString& stack) {
  throw Error(ErrorText(errText, errCode, stack));
}

TSocketStream::TSocketStream(NativeUInt socket) : FSocket(std::make_unique<TIPv4Socket>(socket, true)) {}

// False means the socket reported an error; a timeout raises instead. A hang-up counts as ready,
// so the read that follows finds the end. An interrupted poll starts again with the full timeout.
bool TSocketStream::Wait(short events) {
  pollfd pfd{static_cast<int>(FSocket->Socket()), events, 0};
  int rc = 0;
  do {
    rc = ::poll(&pfd, 1, FReadTimeout < 0 ? -1 : FReadTimeout);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) Throw("Select", plat::ErrnoToWSAError(errno));
  if (rc == 0) Throw("Select", plat::WSAETIMEDOUT);
  return (pfd.revents & (POLLERR | POLLNVAL)) == 0;
}

void TSocketStream::Write(const void* buffer, plat::Cardinal size) {
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const plat::Integer piece = static_cast<plat::Integer>(std::min<plat::Cardinal>(size, INT32_MAX));
    const plat::Integer sent = FSocket->Write(bytes, piece);
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<plat::Cardinal>(sent);
    } else if (sent < 0 && plat::WSAGetLastError() == plat::WSAEWOULDBLOCK) {
      // The answer is not used: a socket error is left for the next send to report.
      Wait(POLLOUT);
    } else {
      Throw("Send", sent < 0 ? plat::WSAGetLastError() : plat::WSAECONNRESET);
    }
  }
}

void TSocketStream::Write(THTTPEdit& edit) {
  for (;;) {
    plat::Integer size = 0;
    const char* bytes = edit.Peek(size);
    if (!bytes || size < 1) return;
    try {
      Write(bytes, static_cast<plat::Cardinal>(size));
    } catch (...) {
      // A block whose sending failed is committed as well, since part of it may already have left.
      // Writing the same edit again would go on behind it.
      edit.Commit(size);
      throw;
    }
    edit.Commit(size);
  }
}

// Takes what has already arrived, at most one block, without waiting. An answer of 0 covers both a
// quiet and a closed connection; WaitAndReceive tells them apart by polling first.
plat::Integer TSocketStream::ReceiveAvailable() {
  if (FClosed) return 0;
  int ready = 0;
  if (::ioctl(static_cast<int>(FSocket->Socket()), FIONREAD, &ready) != 0)
    Throw("ioctlsocket", plat::ErrnoToWSAError(errno));
  if (ready < 1) return 0;
  // Asking for no more than the socket reports as ready keeps the reads below from blocking.
  const plat::Integer wanted = std::min(ready, ReceiveBlock);
  char block[ReceiveBlock];
  plat::Integer taken = 0;
  while (taken < wanted) {
    const plat::Integer got = FSocket->Read(block, wanted - taken);
    if (got < 1) Throw("Сокет закрыт.", 0);
    FQueue.Write(block, got);
    taken += got;
  }
  return taken;
}

// Returns only when new bytes have reached the queue; an error, a timeout or the close raises.
void TSocketStream::WaitAndReceive() {
  if (!FClosed) {
    if (!Wait(POLLIN)) Throw("Select", plat::SocketPendingError(FSocket->Socket()));
    if (ReceiveAvailable() > 0) return;
    // Readable with nothing to read: the peer has closed. A body that runs
    // to the close is complete now; anything else was cut.
    FClosed = true;
    // Must run before the throw: Peek catches the error and looks whether the head message became
    // complete through this call.
    FQueue.Finish();
  }
  Throw("Сокет закрыт.", 0);
}

bool TSocketStream::Closed() {
  if (FClosed) return true;
  pollfd pfd{static_cast<int>(FSocket->Socket()), POLLIN, 0};
  if (::poll(&pfd, 1, 0) != 1) return false;
  char byte = 0;
  // MSG_PEEK leaves the byte for a later read. An answer of 0 is an orderly close, while a read
  // that would block or was interrupted says nothing about the peer.
  const ssize_t got = ::recv(static_cast<int>(FSocket->Socket()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  FClosed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  return FClosed;
}

THTTPQueue::THTTPPacket* TSocketStream::Peek() {
  ReceiveAvailable();
  while (!FQueue.Peek()) WaitAndReceive();
  while (FQueue.Peek()->LoadState() != THTTPQueue::THTTPPacketLoadState::lsA) {
    try {
      WaitAndReceive();
    } catch (const Error&) {
      // The close raises even when it has just completed the body, so the error is dropped in that
      // case. Errors of THTTPQueue, such as a body over the limit, are of another type and pass
      // through.
      if (FQueue.Peek()->LoadState() != THTTPQueue::THTTPPacketLoadState::lsA) throw;
    }
  }
  return FQueue.Peek();
}

const char* TSocketStream::Peek(plat::Integer& size) {
  ReceiveAvailable();
  // The queue sets size to 0 when it has nothing to offer, so the caller's limit is kept and
  // restored before each new try.
  const plat::Integer asked = size;
  const char* bytes = FQueue.Peek(size);
  while (!bytes || size < 1) {
    WaitAndReceive();
    size = asked;
    bytes = FQueue.Peek(size);
  }
  return bytes;
}

}  // namespace ablnet
