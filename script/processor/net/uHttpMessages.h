// HTTP/1.0 messages for the scripts' network library: an outgoing message
// handed out piece by piece (THTTPEdit), a queue that cuts received bytes
// into messages which can be read back while their bodies still arrive
// (THTTPQueue), and the connection that sends the one and fills the other
// (TSocketStream).
//
// Everything a peer sends is bounded: a header past MaxHeader or a body past
// MaxBody raises THTTPQueue::Error, and a connection whose reads time out
// raises TSocketStream::Error, so a hostile or stuck server costs neither
// unbounded memory nor a wait without end.
#pragma once
#include "uNetList.h"
#include "uNetSockets.h"

#include <memory>
#include <string>
#include <vector>

namespace ablnet {

// %XX becomes the byte XX; a "%" before two characters that are not hex
// digits is dropped with them; a "%" too near the end stays.
AnsiString UrlDecode(const AnsiString& text);
// True for a text that can go into a request line or header: no CR, LF or
// NUL that would start a line of its own.
bool IsHeaderSafe(const AnsiString& text);

// Header lines kept as "Name:Value" (parameters as "Name=Value"), names
// matched without regard to case.
using THeaderLines = std::vector<AnsiString>;
// The index of the line with that name, -1 when there is none.
plat::Integer FindHeader(const THeaderLines& lines, const AnsiString& name, size_t from = 0,
                         char separator = ':');

class THTTPEdit {
 public:
  THTTPEdit(const AnsiString& s1, const AnsiString& s2, const AnsiString& s3) { Add(s1, s2, s3); }

  // The start line: the three parts with blanks between, empty (nothing to
  // send) when one of them is empty.
  void Add(const AnsiString& s1, const AnsiString& s2, const AnsiString& s3);
  // Sets a header in place of one of the same name, else appends it.
  void Add(const AnsiString& name, const AnsiString& value);
  void Write(const void* buffer, plat::Integer size);

  const AnsiString& StartLine() const { return FS; }
  const THeaderLines& HeaderAsList() const { return FHeaderAsList; }
  std::string& AsStream() { return FContent; }

  // The next bytes to send (at most size when size is positive), nullptr at
  // the end; Commit answers the bytes still to send.
  const char* Peek(plat::Integer& size);
  plat::Integer Commit(plat::Integer size);
  void Seek(plat::Integer offset) { FOffset = offset; }

 private:
  void Serialize();

  AnsiString FS;
  THeaderLines FHeaderAsList;
  std::string FHeader;
  std::string FContent;
  plat::Integer FOffset = 0;
};

class THTTPQueue {
 public:
  QRV_DECLARE_EXCEPTION(Error, Exception);

  enum class THTTPPacketLoadState { lsN, lsH, lsA };
  static constexpr plat::Integer DefaultMaxHeader = 64 * 1024;
  static constexpr plat::Int64 DefaultMaxBody = 64 * 1024 * 1024;

  class THTTPPacket : public T2Object {
   public:
    explicit THTTPPacket(THTTPQueue* queue) : FQueue(queue) {}

    THTTPQueue* Queue() const { return FQueue; }
    THTTPPacketLoadState LoadState() const { return FLoadState; }
    plat::Integer State() const { return FPacketState; }
    void SetState(plat::Integer value) { FPacketState = value; }
    plat::Integer HeaderLength() const { return FHeaderLength; }
    plat::Int64 ContentLength() const { return FContentLength; }
    const THeaderLines& AsList() const { return FHeaderAsList; }
    // Body bytes held and not yet dropped by a commit.
    const std::string& AsStream() const { return FContent; }

    // Takes what belongs to this message; 0 once it is complete.
    virtual plat::Integer Write(const char* buffer, plat::Integer size);
    // Reading back: the header in normalised lines, then the body.
    virtual const char* Peek(plat::Integer& size);
    // Answers the bytes of the message not yet committed.
    virtual plat::Int64 Commit(plat::Integer size);

    AnsiString Cmd();
    AnsiString Http();
    AnsiString Url();
    // The query text after "?"; list (when given) gets its parameters.
    AnsiString Par(THeaderLines* list = nullptr);

   private:
    friend class THTTPQueue;
    plat::Integer WriteHeader(const char* buffer, plat::Integer size);
    plat::Integer WriteBody(const char* buffer, plat::Integer size);
    void CheckBody(plat::Int64 size) const;
    void Complete();
    void Reset();
    void EnsureHeaderBytes();
    void ParseStartLine();
    // The peer closed: a body that runs to the close is complete.
    void Finish();

    THTTPQueue* FQueue = nullptr;
    plat::Integer FHeaderLength = -1;
    plat::Int64 FContentLength = -1;
    std::string FHeader;
    std::string FContent;
    THeaderLines FHeaderAsList;
    plat::Int64 FOffset = 0;
    plat::Int64 FShift = 0;
    THTTPPacketLoadState FLoadState = THTTPPacketLoadState::lsN;
    plat::Integer FPacketState = 0;
    bool FToClose = false;
    bool FParsed = false;
    AnsiString FCmdText, FHttpText, FUrlText, FParText;
    THeaderLines FParAsList;
  };

  THTTPQueue() = default;
  virtual ~THTTPQueue() = default;

  // Limits on what one message may bring.
  plat::Integer MaxHeader() const { return FMaxHeader; }
  void SetMaxHeader(plat::Integer value) { FMaxHeader = value; }
  plat::Int64 MaxBody() const { return FMaxBody; }
  void SetMaxBody(plat::Int64 value) { FMaxBody = value; }
  // Whether a message without "Content-Length" has its body up to the close
  // of the connection (replies of HTTP/1.0 servers) or none.
  bool BodyToClose() const { return FBodyToClose; }
  void SetBodyToClose(bool value) { FBodyToClose = value; }

  virtual void Loaded(THTTPPacket* packet) {}
  virtual bool AcceptContent(THTTPPacket* packet) { return true; }
  virtual void Write(const void* buffer, plat::Integer size);
  // The head message's next bytes.
  virtual const char* Peek(plat::Integer& size);
  virtual THTTPPacket* Peek() const { return static_cast<THTTPPacket*>(FQueue.Head()); }
  virtual void Commit(plat::Integer size);
  // The connection ended: a message reading to the close is complete.
  void Finish();

  const T2List& Packets() const { return FQueue; }
  const T2List& Cache() const { return FCache; }

 private:
  THTTPPacket* AddPacket();

  T2List FQueue;
  T2List FCache;
  plat::Integer FMaxHeader = DefaultMaxHeader;
  plat::Int64 FMaxBody = DefaultMaxBody;
  bool FBodyToClose = false;
};

class TSocketStream {
 public:
  QRV_DECLARE_EXCEPTION(Error, Exception);
  [[noreturn]] static void Throw(const AnsiString& errText, plat::Integer errCode,
                                 const AnsiString& stack = AnsiString());

  explicit TSocketStream(NativeUInt socket);

  TIPv4Socket& IPv4Socket() { return *FSocket; }
  THTTPQueue& HTTPQueue() { return FQueue; }
  // How long one wait for the peer may take (ms; negative: no limit).
  plat::Integer ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(plat::Integer value) { FReadTimeout = value; }

  void Write(const void* buffer, plat::Cardinal size);
  void Write(THTTPEdit& edit);
  // Waits for the first complete message; it stays queued until committed.
  THTTPQueue::THTTPPacket* Peek();
  const char* Peek(plat::Integer& size);
  void Commit(plat::Integer size) { FQueue.Commit(size); }
  // Whether the peer has closed: seen by an earlier read, or now without
  // waiting and without taking any byte.
  bool Closed();

 private:
  plat::Integer ReceiveAvailable();
  void WaitAndReceive();
  bool Wait(short events);

  std::unique_ptr<TIPv4Socket> FSocket;
  THTTPQueue FQueue;
  plat::Integer FReadTimeout = -1;
  bool FClosed = false;
};

}  // namespace ablnet
