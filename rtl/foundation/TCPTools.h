// The system's small HTTP/1.0 client over stream sockets. The caller writes
// the whole request head; ExecuteTCPRequest sends it with the body held in
// the result's stream, reads the reply into header block and body (chunked
// bodies decoded), and answers a server's NTLM challenge or a proxy's
// Negotiate challenge on the same socket. Nothing is raised: every
// outcome is the result's ErrorMessage (empty means success).
//
// Credentials come in request lines "ntlm-auth: <Base64 of user:password>"
// (server) and "ntlm-proxy: ..." (proxy); they are taken out of the request
// before anything is sent or logged.
#pragma once
#include "Messages.h"
#include "Sockets.h"
#include "Streams.h"

#include <atomic>
#include <string_view>

namespace qrv {

using plat::AnsiString;
using plat::Integer;
using plat::SOCKET;
using plat::Word;

// The result of one request.
class TTCPResult {
 public:
  // Uses stream as the body stream without owning it; without one it makes
  // and owns a memory stream.
  explicit TTCPResult(plat::TStream* Stream = nullptr);
  ~TTCPResult();
  TTCPResult(const TTCPResult&) = delete;
  TTCPResult& operator=(const TTCPResult&) = delete;

  // Empties both streams and resets Terminated; keeps the error message and
  // the status.
  void Clear();

  plat::TStream* Stream() const { return FStream; }
  plat::TMemoryStream* Header() const { return FHeader; }
  bool FreeStream() const { return FFreeStream; }
  const AnsiString& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(const AnsiString& value) { FErrorMessage = value; }
  plat::HWND Handle() const { return FHandle; }
  void SetHandle(plat::HWND value) { FHandle = value; }
  plat::UINT LoadMsg() const { return FLoadMsg; }
  void SetLoadMsg(plat::UINT value) { FLoadMsg = value; }
  plat::UINT ExitMsg() const { return FExitMsg; }
  void SetExitMsg(plat::UINT value) { FExitMsg = value; }
  const AnsiString& ContType() const { return FContType; }
  void SetContType(const AnsiString& value) { FContType = value; }
  Integer Status() const { return FStatus; }
  void SetStatus(Integer value) { FStatus = value; }
  // Set by ExecuteTCPRequest: true when the last reply ended exactly where
  // its length or its chunks said, nothing behind it and nothing broken, so
  // the connection can carry another request.
  bool Reusable() const { return FReusable; }
  void SetReusable(bool value) { FReusable = value; }
  // Set by ExecuteTCPRequest: true once the whole request went out on the
  // socket, so the server may have acted on it.
  bool RequestSent() const { return FRequestSent; }
  void SetRequestSent(bool value) { FRequestSent = value; }
  // Set from another thread to stop the reading.
  bool Terminated() const { return FTerminated.load(); }
  void SetTerminated(bool value) { FTerminated.store(value); }

  // The header block as text.
  AnsiString HeaderText() const;

 private:
  plat::TMemoryStream* FHeader = nullptr;
  plat::TStream* FStream = nullptr;
  bool FFreeStream = false;
  AnsiString FErrorMessage;
  std::atomic<bool> FTerminated{false};
  plat::HWND FHandle = 0;
  plat::UINT FLoadMsg = 0;
  plat::UINT FExitMsg = 0;
  AnsiString FContType;
  Integer FStatus = 0;
  bool FReusable = false;
  bool FRequestSent = false;
};

// The longest reply head (status line, header lines and the empty line that
// ends them) the client takes. The servers it talks to send a few hundred
// bytes; past the cap the reply is refused with SHeaderTooLong before more
// memory goes to it.
inline constexpr size_t MaxReplyHead = 64 * 1024;

// The reply of one exchange as it arrives: header lines are parsed as they
// complete (a line split across reads is parsed whole), the bytes behind the
// empty line go to the body, appended or decoded from chunks; all state
// carries over between reads. A chunked reply ends with the empty line
// behind the last chunk's trailer lines, which are read and dropped. Bytes
// beyond a Content-Length and behind that line are not part of the reply.
class TTCPReplyReader {
 public:
  explicit TTCPReplyReader(TTCPResult& Res) : FRes(Res) {}
  void Reset();
  // Takes received bytes; true when the reply is complete.
  bool Take(const char* Data, size_t Size);
  // The peer closed the connection: that ends a reply with neither a length
  // nor chunks; any other unfinished reply becomes SReplyCutOff (a reply
  // with no byte at all keeps the message it had).
  void TakeClose();
  bool Complete() const { return FComplete; }
  // Complete by its length or its chunks (not by a close or an error), with
  // no byte beyond its end in the same read.
  bool EndedCleanly() const { return FBoundedEnd && !FSurplus; }

  bool ServerChallenge = false;  // "WWW-Authenticate: NTLM" seen
  bool ProxyChallenge = false;   // "Proxy-Authenticate: Negotiate" seen
  AnsiString Challenge;          // the Base64 text behind it

 private:
  void ParseHeader();
  void HandleLine(std::string_view Line);
  void HandleStatus(std::string_view Line);
  void TakeBody(const char* Data, size_t Size);
  void AppendBody(const char* Data, size_t Size);
  void CheckLength();
  void DecodeChunks(const char* Data, size_t Size);
  void EndSizeLine();
  void TakeTrailer(char c);
  // Ends the reading with an error: the rest of the reply cannot be trusted.
  void FailWith(const char* Message);

  static constexpr size_t MaxSizeLine = 256;

  TTCPResult& FRes;
  plat::Int64 FParsePos = 0;
  plat::Int64 FContentLength = -1;
  bool FChunked = false;
  plat::Int64 FChunkDue = 0;
  AnsiString FChunkSize;
  bool FSkipLF = false;
  bool FInTrailer = false;       // behind the last chunk, up to the empty line
  size_t FTrailerLine = 0;       // characters of the trailer line so far
  size_t FTrailerSize = 0;
  bool FHeadersDone = false;
  bool FStatusSeen = false;
  bool FComplete = false;
  bool FBoundedEnd = false;
  bool FSurplus = false;
};

// The logging hook and the mask of events it receives.
using TTCPLogInfoProc = void (*)(const AnsiString& Sender, const AnsiString& Text, SOCKET Socket, Integer Action,
                                 Integer Value, TTCPResult* TCPRes);
extern std::atomic<TTCPLogInfoProc> TCPLogInfoProc;
extern std::atomic<Integer> TCPLogFlags;

inline constexpr Integer tlConnect = 0x01;
inline constexpr Integer tlConnectAttempt = 0x02;
inline constexpr Integer tlSelect = 0x04;
inline constexpr Integer tlRead = 0x10;
inline constexpr Integer tlRequest = 0x20;
inline constexpr Integer tlReadBuffer = 0x40;
inline constexpr Integer tlPool = 0x80;
inline constexpr Integer tlSocket = 0x100;
// Action reported with the pool's timer-thread events.
inline constexpr Integer tlTimerAction = 256;

// Reports an event when the hook is set and its bit is on; Action is the
// bit unless given.
void TCPLog(Integer Bit, const AnsiString& Sender, const AnsiString& Text, SOCKET Socket, Integer Value,
            TTCPResult* TCPRes = nullptr, Integer Action = 0);

// The messages the client leaves in ErrorMessage.
extern const char* const SServerUnavailable;    // no status line arrived
extern const char* const STimeoutExpired;       // silence beyond the time-out
extern const char* const SReadTerminated;       // Terminated was set
extern const char* const SNoServerAddress;      // no address to connect to
extern const char* const SBadChunkSize;         // a chunk-size line that is not hexadecimal
extern const char* const SReplyCutOff;          // the connection ended inside a reply
extern const char* const SBadContentLength;     // a Content-Length that is not a decimal number
extern const char* const SHeaderTooLong;        // the reply head is longer than MaxReplyHead

SOCKET CreateClientSocket();
void CloseClientSocket(SOCKET Socket);
// Creates a socket into Socket and connects it; false when it cannot be
// created (TCPRes then holds the reason) or connected.
bool OpenClientSocket(SOCKET& Socket, const AnsiString& Address, Word Port, TTCPResult* TCPRes);
// Up to 3 attempts; every failure leaves its reason in TCPRes.
bool ConnectClientSocket(SOCKET Socket, const AnsiString& Address, Word Port, TTCPResult* TCPRes);
// Sends Request, followed by the body stream, on a connected socket and
// fills TCPRes with the reply; TimeOut bounds every wait for reply data, in
// seconds. The socket is left open.
void ExecuteTCPRequest(SOCKET Socket, const AnsiString& Request, TTCPResult* TCPRes, Integer TimeOut);
// Sends ExitMsg to the result's window (first parameter the result, second
// 1 when ErrorMessage is set) when both are set.
void NotifyRequestEnd(TTCPResult* TCPRes);
// Escapes line breaks, blanks and the characters of URL syntax.
AnsiString CheckURLParams(const AnsiString& Text);
// A parameter value as it travels in a request line: every byte but
// letters, digits and "-._~" as "%XX", so any text arrives intact.
AnsiString EncodeURLValue(const AnsiString& text);
// 0..15 for a hex digit of either letter case, else -1.
int HexDigitValue(char c);

}  // namespace qrv
