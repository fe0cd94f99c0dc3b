#include "TCPTools.h"

#include "Base64.h"
#include "CodePage.h"
#include "Files.h"
#include "NtlmMsgs.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace qrv {

using plat::Int64;

std::atomic<TTCPLogInfoProc> TCPLogInfoProc{nullptr};
std::atomic<Integer> TCPLogFlags{0};

const char* const SServerUnavailable = "Сервер недоступен";
const char* const STimeoutExpired = "Превышен интервал ожидания";
const char* const SReadTerminated = "Процесс получения данных прерван.";
const char* const SNoServerAddress = "Не задан адрес сервера";
const char* const SBadChunkSize = "Неверный размер блока данных в ответе сервера";
const char* const SReplyCutOff = "Соединение закрыто до конца ответа сервера";
const char* const SBadContentLength = "Неверная длина данных в ответе сервера";
const char* const SHeaderTooLong = "Слишком длинный заголовок ответа сервера";

namespace {

const char* const SAuthRequired = "Требуется авторизация";
const char* const SProxyAuthFailed =
    "Не верно указаны имя пользователя или пароль, проверьте настройки прокси-сервера";

// --- small text helpers --------------------------------------------------------

bool StartsNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (plat::AnsiUpperChar(line[i]) != prefix[i]) return false;
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string_view RestFrom(std::string_view line, size_t pos) {
  return pos < line.size() ? Trimmed(line.substr(pos)) : std::string_view();
}

// A decimal number, -1 when the text is not one (a sign, a blank inside,
// more digits than 64 bits hold).
Int64 DecimalOrMinus(std::string_view text) {
  if (text.empty() || text.size() > 18) return -1;
  Int64 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}


// "Ошибка: %x (%s)" of a WinSock code.
AnsiString SocketFailure(Integer code) {
  char text[512];
  std::snprintf(text, sizeof text, "Ошибка: %x (%s)", static_cast<unsigned>(code),
                plat::SocketErrorMessage(code).c_str());
  return text;
}

// After connect and send: a failure stores the system's text of the error,
// except for "would block", which leaves the message as it was.
void CheckSocketResult(int rc, TTCPResult& res) {
  if (rc != plat::SOCKET_ERROR) return;
  const Integer code = plat::WSAGetLastError();
  if (code != plat::WSAEWOULDBLOCK) res.SetErrorMessage(plat::SocketErrorMessage(code));
}

// --- request lines and credentials ------------------------------------------------

using TLines = std::vector<AnsiString>;

// Lines as a string list splits text: at LF, a CR before it dropped, no
// empty item behind a final line break.
TLines SplitLines(const AnsiString& text) {
  TLines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == AnsiString::npos ? text.size() : lf;
    size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text, start, cut - start);
    if (lf == AnsiString::npos) break;
    start = lf + 1;
  }
  return lines;
}

AnsiString JoinLines(const TLines& lines) {
  AnsiString text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

struct TCredentials {
  AnsiString User;
  AnsiString Password;
};

// Takes the lines that begin with key out of the request (they must never
// reach the wire or the log); the last one gives user and password from
// the Base64 text behind its first colon.
TCredentials TakeCredentials(TLines& lines, std::string_view key) {
  TCredentials result;
  AnsiString value;
  bool found = false;
  std::erase_if(lines, [&](const AnsiString& line) {
    if (line.compare(0, key.size(), key) != 0) return false;
    size_t colon = line.find(':');
    value = colon == AnsiString::npos ? AnsiString() : line.substr(colon + 1);
    found = colon != AnsiString::npos;
    return true;
  });
  if (!found) return result;
  const AnsiString decoded = plat::DecodeBase64(value);
  size_t colon = decoded.find(':');
  if (colon == AnsiString::npos) return result;
  result.User = decoded.substr(0, colon);
  result.Password = decoded.substr(colon + 1);
  return result;
}

AnsiString StreamBytes(plat::TStream* stream) {
  AnsiString bytes;
  const Int64 size = stream ? stream->Size() : 0;
  if (size <= 0) return bytes;
  bytes.resize(static_cast<size_t>(size));
  stream->Seek(0, plat::soFromBeginning);
  stream->ReadBuffer(bytes.data(), static_cast<Integer>(size));
  return bytes;
}

// --- one request: up to three exchanges ------------------------------------------------

class TRequestRun {
 public:
  TRequestRun(SOCKET socket, TTCPResult& res, Integer timeOut) : FSocket(socket), FRes(res), FTimeOut(timeOut) {}

  void Run(TLines& lines) {
    FRes.SetReusable(false);
    FRes.SetRequestSent(false);
    FServer = TakeCredentials(lines, "ntlm-auth");
    FProxy = TakeCredentials(lines, "ntlm-proxy");
    FBody = StreamBytes(FRes.Stream());
    FRes.SetStatus(0);
    FRes.SetErrorMessage(SServerUnavailable);
    for (int exchange = 0; exchange < 3; ++exchange) {
      FReader.Reset();
      if (!Send(JoinLines(lines))) break;
      if (exchange > 0) FRes.Clear();
      while (ReadBatch()) {}
      if (FRes.Terminated()) {
        FRes.SetErrorMessage(SReadTerminated);
        break;
      }
      if (!NextAuthStep(exchange, lines)) {
        FRes.SetReusable(FReader.EndedCleanly() && !FRes.Terminated());
        break;
      }
    }
  }

 private:
  // The head and the body go out together; the body is sent again with
  // every exchange, since a server answers a challenge before it reads it.
  bool Send(const AnsiString& head) {
    AnsiString data = head;
    data += FBody;
    const int rc = plat::send(FSocket, data.data(), static_cast<int>(data.size()));
    CheckSocketResult(rc, FRes);
    if (rc == plat::SOCKET_ERROR) return false;
    FRes.SetRequestSent(true);
    return true;
  }

  // Waits for data in slices so that Terminated stops the wait soon.
  bool WaitReadable() {
    TCPLog(tlSelect, "WinSock.Select", "", FSocket, 0, &FRes);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(std::max<Integer>(FTimeOut, 0));
    for (;;) {
      if (FRes.Terminated()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const Integer slice = static_cast<Integer>(std::clamp<int64_t>(left, 0, 200));
      bool readable = false, inError = false;
      const int rc = plat::SelectRead(FSocket, slice, readable, inError);
      if (rc == plat::SOCKET_ERROR) {
        FRes.SetErrorMessage(SocketFailure(plat::WSAGetLastError()));
        return false;
      }
      if (rc == 0) {
        if (left > slice) continue;
        FRes.SetErrorMessage(STimeoutExpired);
        return false;
      }
      if (inError) {
        FRes.SetErrorMessage(SocketFailure(plat::SocketPendingError(FSocket)));
        return false;
      }
      return true;
    }
  }

  // One batch: what the socket has ready. True when more should be read.
  // Every recv is told not to wait: the wait before it carries the time-out,
  // and a recv that blocked would outlast it.
  bool ReadBatch() {
    TCPLog(tlRead, "StartRead", "", FSocket, 0, &FRes);
    std::this_thread::yield();
    if (!WaitReadable()) return false;
    Integer total = 0;
    bool ended = false;
    while (!ended && !FRes.Terminated()) {
      plat::Cardinal available = 0;
      if (plat::BytesAvailable(FSocket, available) != 0) {
        FRes.SetErrorMessage(SocketFailure(plat::WSAGetLastError()));
        ended = true;
        break;
      }
      if (available == 0 && total > 0) break;  // the next batch waits for more
      // A readable socket with nothing queued: the peer closed or reset the
      // connection, and only a recv tells which.
      if (available > 0) TCPLog(tlReadBuffer, "ReadBuffer", "", FSocket, static_cast<Integer>(available), &FRes);
      const size_t want = std::max<size_t>(available, 1);
      if (FBuffer.size() < want) FBuffer.resize(want);
      const int got = plat::recv(FSocket, FBuffer.data(), static_cast<int>(want), MSG_DONTWAIT);
      if (got <= 0) {
        ended = ReceiveFailed(got);
        break;
      }
      if (FRes.Status() == 0) {
        FRes.Clear();
        FRes.SetStatus(1);
      }
      total += got;
      if (FReader.Take(FBuffer.data(), static_cast<size_t>(got))) break;
    }
    TCPLog(tlRead, "EndRead", "", FSocket, total, &FRes);
    return !ended && !FReader.Complete() && !FRes.Terminated();
  }

  // A recv without data: the peer's close ends the reply (or cuts it off),
  // a reset is an error; "would block" was a wake-up without data. True when
  // the reading is over.
  bool ReceiveFailed(int got) {
    if (got == 0) {
      FReader.TakeClose();
      return true;
    }
    const Integer code = plat::WSAGetLastError();
    if (code == plat::WSAEWOULDBLOCK) return false;
    FRes.SetErrorMessage(SocketFailure(code));
    return true;
  }

  // A challenge answered: the type-1 message first, the type-3 message
  // after the server's type-2 challenge. False when the request is over.
  bool NextAuthStep(int exchange, TLines& lines) {
    const bool server = FReader.ServerChallenge;
    if (!server && !FReader.ProxyChallenge) return false;
    const AnsiString prefix = server ? "Authorization: NTLM " : "Proxy-Authorization: Negotiate ";
    const TCredentials& cred = server ? FServer : FProxy;
    plat::TComPtr<INTLM> ntlm(plat::Construct<TNTLM>());
    bool more = false;
    if (exchange == 0) {
      lines.insert(lines.begin() + std::min<size_t>(1, lines.size()), prefix + ntlm->GetMessage1("", ""));
      more = true;
    } else if (exchange == 1 && !FReader.Challenge.empty() && lines.size() > 1) {
      const TNTLM_Message2 challenge = ntlm->GetMessage2(FReader.Challenge);
      lines[1] = prefix + ntlm->GetMessage3("", plat::GetComputerName(), cred.User, cred.Password, challenge.Nonce);
      more = true;
    }
    if (server) FRes.Clear();
    return more;
  }

  SOCKET FSocket;
  TTCPResult& FRes;
  Integer FTimeOut = 0;
  TTCPReplyReader FReader{FRes};
  TCredentials FServer;
  TCredentials FProxy;
  AnsiString FBody;
  AnsiString FBuffer;
};

}  // namespace

// --- TTCPReplyReader -------------------------------------------------------------------

void TTCPReplyReader::Reset() {
  FParsePos = 0;
  FContentLength = -1;
  FChunked = false;
  FChunkDue = 0;
  FChunkSize.clear();
  FSkipLF = false;
  FInTrailer = false;
  FTrailerLine = 0;
  FTrailerSize = 0;
  FHeadersDone = false;
  FStatusSeen = false;
  FComplete = false;
  FBoundedEnd = false;
  FSurplus = false;
  ServerChallenge = ProxyChallenge = false;
  Challenge.clear();
}

bool TTCPReplyReader::Take(const char* Data, size_t Size) {
  if (!FHeadersDone) {
    // The header stream never holds more than the cap: what is beyond it is
    // either body (when the head ended within the cap) or an error.
    plat::TMemoryStream* header = FRes.Header();
    const size_t part = std::min(Size, MaxReplyHead - static_cast<size_t>(header->Size()));
    header->Seek(0, plat::soFromEnd);
    header->WriteBuffer(Data, static_cast<Integer>(part));
    ParseHeader();
    Data += part;
    Size -= part;
    if (!FHeadersDone && Size > 0) FailWith(SHeaderTooLong);
  }
  if (FHeadersDone && Size > 0) {
    if (FComplete)
      FSurplus = true;
    else
      TakeBody(Data, Size);
  }
  return FComplete;
}

void TTCPReplyReader::ParseHeader() {
  plat::TMemoryStream* header = FRes.Header();
  const char* base = static_cast<const char*>(header->Memory());
  const Int64 size = header->Size();
  while (!FHeadersDone && !FComplete) {
    const void* lf = std::memchr(base + FParsePos, '\n', static_cast<size_t>(size - FParsePos));
    if (!lf) break;
    const Int64 end = static_cast<const char*>(lf) - base;
    AnsiString line(base + FParsePos, static_cast<size_t>(end - FParsePos));
    std::erase(line, '\r');
    FParsePos = end + 1;
    HandleLine(line);
  }
  if (!FHeadersDone || FComplete) return;
  // The bytes behind the empty line start the body; the header block ends
  // with that line.
  if (size > FParsePos) {
    const AnsiString start(base + FParsePos, static_cast<size_t>(size - FParsePos));
    header->SetSize(FParsePos);
    TakeBody(start.data(), start.size());
  } else {
    CheckLength();
  }
}

void TTCPReplyReader::HandleLine(std::string_view Line) {
  if (Line.empty()) {
    // Stray line breaks before the status line (the end of a previous reply
    // on a kept-alive socket) do not end the headers.
    if (FStatusSeen) FHeadersDone = true;
    return;
  }
  if (StartsNoCase(Line, "CONTENT-LENGTH:")) {
    // The first length counts; one that is no number cannot bound the body.
    if (FContentLength < 0) FContentLength = DecimalOrMinus(RestFrom(Line, 15));
    if (FContentLength < 0) FailWith(SBadContentLength);
  } else if (StartsNoCase(Line, "CONTENT-TYPE:")) {
    FRes.SetContType(AnsiString(RestFrom(Line, 13)));
  } else if (StartsNoCase(Line, "TRANSFER-ENCODING:")) {
    FChunked = plat::AnsiUpperCase(RestFrom(Line, 18)) == "CHUNKED";
  } else if (StartsNoCase(Line, "WWW-AUTHENTICATE: NTLM")) {
    ServerChallenge = true;
    Challenge = RestFrom(Line, 23);
  } else if (StartsNoCase(Line, "PROXY-AUTHENTICATE: NEGOTIATE")) {
    ProxyChallenge = true;
    Challenge = RestFrom(Line, 30);
  } else if (StartsNoCase(Line, "HTTP/")) {
    FStatusSeen = true;
    HandleStatus(Line);
  }
}

void TTCPReplyReader::HandleStatus(std::string_view Line) {
  const AnsiString code(Line.size() > 9 ? Line.substr(9, 3) : std::string_view());
  if (code == "200") {
    FRes.SetErrorMessage("");
    return;
  }
  AnsiString text;
  if (code == "401")
    text = SAuthRequired;
  else if (code == "407")
    text = SProxyAuthFailed;
  else
    text = plat::AnsiUpperCase(RestFrom(Line, 12));
  FRes.SetErrorMessage("HTTP Error (" + code + ") " + text);
}

void TTCPReplyReader::TakeBody(const char* Data, size_t Size) {
  if (FChunked)
    DecodeChunks(Data, Size);
  else
    AppendBody(Data, Size);
  if (FRes.Handle() && FRes.LoadMsg())
    plat::SendMessage(FRes.Handle(), FRes.LoadMsg(), static_cast<plat::WPARAM>(Size), 0);
  CheckLength();
}

void TTCPReplyReader::AppendBody(const char* Data, size_t Size) {
  plat::TStream* body = FRes.Stream();
  const Int64 had = body->Seek(0, plat::soFromEnd);
  if (FContentLength >= 0) {
    const size_t due = static_cast<size_t>(std::clamp<Int64>(FContentLength - had, 0, Int64(Size)));
    FSurplus = FSurplus || due < Size;
    Size = due;
  }
  if (Size > 0) body->WriteBuffer(Data, static_cast<Integer>(Size));
}

void TTCPReplyReader::CheckLength() {
  if (!FChunked && FContentLength >= 0 && FRes.Stream()->Size() >= FContentLength) FComplete = FBoundedEnd = true;
}

void TTCPReplyReader::DecodeChunks(const char* Data, size_t Size) {
  size_t i = 0;
  while (i < Size && !FComplete) {
    if (FSkipLF) {  // the LF of a size line's CR LF, also when it comes with the next read
      FSkipLF = false;
      if (Data[i] == '\n') ++i;
      continue;
    }
    if (FChunkDue > 0) {
      const size_t take = static_cast<size_t>(std::min<Int64>(FChunkDue, Int64(Size - i)));
      plat::TStream* body = FRes.Stream();
      body->Seek(0, plat::soFromEnd);
      body->WriteBuffer(Data + i, static_cast<Integer>(take));
      FChunkDue -= static_cast<Int64>(take);
      i += take;
      continue;
    }
    const char c = Data[i++];
    if (FInTrailer) {
      TakeTrailer(c);
    } else if (c == '\r' || c == '\n') {
      // The line break behind a chunk's data comes with an empty size text.
      if (FChunkSize.empty()) continue;
      FSkipLF = c == '\r';
      EndSizeLine();
    } else if (FChunkSize.size() < MaxSizeLine) {
      FChunkSize += c;
    } else {
      FailWith(SBadChunkSize);
    }
  }
  if (FComplete && i < Size) FSurplus = true;
}

// The size is the hexadecimal number before an extension (";...") or a
// blank; anything else is a broken reply, not a silent end.
void TTCPReplyReader::EndSizeLine() {
  const size_t stop = FChunkSize.find_first_of("; \t");
  const std::string_view digits = std::string_view(FChunkSize).substr(0, stop);
  Int64 value = 0;
  bool valid = !digits.empty() && digits.size() <= 15;
  for (size_t i = 0; valid && i < digits.size(); ++i) {
    const int d = HexDigitValue(digits[i]);
    valid = d >= 0;
    value = value * 16 + d;
  }
  FChunkSize.clear();
  if (!valid)
    FailWith(SBadChunkSize);
  else if (value == 0)
    FInTrailer = true;  // the last chunk; its trailer lines follow
  else
    FChunkDue = value;
}

// Trailer lines are read up to the empty line and dropped: one left unread
// would be taken for the head of the next reply on a kept-alive socket.
void TTCPReplyReader::TakeTrailer(char c) {
  if (c == '\n') {
    if (FTrailerLine == 0) FComplete = FBoundedEnd = true;
    FTrailerLine = 0;
  } else if (c != '\r') {
    ++FTrailerLine;
    if (++FTrailerSize > MaxReplyHead) FailWith(SHeaderTooLong);
  }
}

void TTCPReplyReader::TakeClose() {
  if (FComplete) return;
  if (FHeadersDone && !FChunked && FContentLength < 0) {
    FComplete = true;  // neither a length nor chunks: the close is the end
    return;
  }
  // Nothing at all keeps "no server"; part of a reply is no reply.
  if (FRes.Header()->Size() > 0) FailWith(SReplyCutOff);
}

void TTCPReplyReader::FailWith(const char* Message) {
  FRes.SetErrorMessage(Message);
  FComplete = true;
}

// --- TTCPResult ----------------------------------------------------------------------

TTCPResult::TTCPResult(plat::TStream* Stream)
    : FHeader(new plat::TMemoryStream), FStream(Stream), FFreeStream(Stream == nullptr) {
  if (!FStream) FStream = new plat::TMemoryStream;
}

TTCPResult::~TTCPResult() {
  plat::Free(FHeader);
  if (FFreeStream) plat::Free(FStream);
}

void TTCPResult::Clear() {
  FHeader->Clear();
  FStream->SetSize(0);
  FStream->Seek(0, plat::soFromBeginning);
  FTerminated.store(false);
}

AnsiString TTCPResult::HeaderText() const {
  return AnsiString(static_cast<const char*>(FHeader->Memory()), static_cast<size_t>(FHeader->Size()));
}

// --- logging and sockets ------------------------------------------------------------

void TCPLog(Integer Bit, const AnsiString& Sender, const AnsiString& Text, SOCKET Socket, Integer Value,
            TTCPResult* TCPRes, Integer Action) {
  TTCPLogInfoProc proc = TCPLogInfoProc.load();
  if (!proc || (TCPLogFlags.load() & Bit) == 0) return;
  proc(Sender, Text, Socket, Action ? Action : Bit, Value, TCPRes);
}

SOCKET CreateClientSocket() {
  SOCKET s = plat::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != plat::INVALID_SOCKET) TCPLog(tlSocket, "CreateSocket", "", s, 0);
  return s;
}

void CloseClientSocket(SOCKET Socket) {
  if (Socket == plat::INVALID_SOCKET) return;
  TCPLog(tlSocket, "DeleteSocket", "", Socket, 0);
  plat::closesocket(Socket);
}

bool OpenClientSocket(SOCKET& Socket, const AnsiString& Address, Word Port, TTCPResult* TCPRes) {
  Socket = CreateClientSocket();
  if (Socket == plat::INVALID_SOCKET) {
    if (TCPRes) TCPRes->SetErrorMessage(plat::SocketErrorMessage(plat::WSAGetLastError()));
    return false;
  }
  return ConnectClientSocket(Socket, Address, Port, TCPRes);
}

bool ConnectClientSocket(SOCKET Socket, const AnsiString& Address, Word Port, TTCPResult* TCPRes) {
  if (!TCPRes) return false;
  if (Address.empty()) {
    TCPRes->SetErrorMessage(SNoServerAddress);
    return false;
  }
  if (Socket == plat::INVALID_SOCKET) {
    TCPRes->SetErrorMessage(plat::SocketErrorMessage(plat::WSAENOTSOCK));
    return false;
  }
  TCPLog(tlConnect, "StartConnect", Address, Socket, Port, TCPRes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  bool ok = plat::ResolveIPv4(Address, address.sin_addr);
  if (!ok) {
    address.sin_addr.s_addr = plat::inet_addr(Address.c_str());
    if (address.sin_addr.s_addr == INADDR_NONE)
      TCPRes->SetErrorMessage(plat::SocketErrorMessage(plat::WSAHOST_NOT_FOUND));
    else
      ok = true;
  }
  Integer lastError = 0;
  for (int attempt = 1; ok && attempt <= 3; ++attempt) {
    TCPRes->SetErrorMessage("");
    if (attempt > 1) {
      std::this_thread::yield();
      plat::RenewSocket(Socket);  // a failed connect leaves the socket unusable
    }
    TCPLog(tlConnectAttempt, "WinSock.Connect", "", Socket, attempt, TCPRes);
    const int rc = plat::connect(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (rc == 0) break;
    lastError = plat::WSAGetLastError();
    CheckSocketResult(rc, *TCPRes);
    if (attempt == 3) ok = false;
  }
  if (!ok && TCPRes->ErrorMessage().empty()) TCPRes->SetErrorMessage(plat::SocketErrorMessage(lastError));
  TCPLog(tlConnect, "EndConnect", ok ? "Success" : "Fail", Socket, 0, TCPRes);
  return ok;
}

void ExecuteTCPRequest(SOCKET Socket, const AnsiString& Request, TTCPResult* TCPRes, Integer TimeOut) {
  TLines lines = SplitLines(Request);
  if (TCPLogInfoProc.load()) {
    TLines shown = lines;  // the log never sees credentials
    TakeCredentials(shown, "ntlm-auth");
    TakeCredentials(shown, "ntlm-proxy");
    TCPLog(tlRequest, "StartRequest", JoinLines(shown), Socket, 0, TCPRes);
  }
  if (Request.empty() || !TCPRes || Socket == plat::INVALID_SOCKET) {
    TCPLog(tlRequest, "EndRequest", TCPRes ? TCPRes->ErrorMessage() : AnsiString(), Socket, 0, TCPRes);
    return;
  }
  TRequestRun(Socket, *TCPRes, TimeOut).Run(lines);
  NotifyRequestEnd(TCPRes);
  TCPLog(tlRequest, "EndRequest", TCPRes->Header()->Size() > 0 ? TCPRes->HeaderText() : TCPRes->ErrorMessage(),
         Socket, 0, TCPRes);
}

void NotifyRequestEnd(TTCPResult* TCPRes) {
  if (TCPRes && TCPRes->Handle() && TCPRes->ExitMsg())
    plat::SendMessage(TCPRes->Handle(), TCPRes->ExitMsg(), reinterpret_cast<plat::WPARAM>(TCPRes),
                      TCPRes->ErrorMessage().empty() ? 0 : 1);
}

AnsiString CheckURLParams(const AnsiString& Text) {
  AnsiString out;
  out.reserve(Text.size());
  for (char c : Text) {
    switch (c) {
      case '\n': out += "%0a"; break;
      case '\r': out += "%0d"; break;
      case ' ': out += "%20"; break;
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '+': out += "%2b"; break;
      case '/': out += "%2f"; break;
      case '?': out += "%3f"; break;
      default: out += c;
    }
  }
  return out;
}

AnsiString EncodeURLValue(const AnsiString& text) {
  static const char* const digits = "0123456789ABCDEF";
  AnsiString result;
  result.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      result += ch;
    } else {
      result += '%';
      result += digits[c >> 4];
      result += digits[c & 15];
    }
  }
  return result;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace qrv
