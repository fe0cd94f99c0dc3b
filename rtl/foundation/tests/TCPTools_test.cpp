#include "TCPTools.h"

#include "Base64.h"
#include "NtlmMsgs.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace qrv;
using qrvtest::TRecordedRequest;
using qrvtest::TScriptedReply;
using qrvtest::TScriptedServer;

AnsiString BodyOf(TTCPResult& res) {
  auto* body = static_cast<plat::TMemoryStream*>(res.Stream());
  return AnsiString(static_cast<const char*>(body->Memory()), static_cast<size_t>(body->Size()));
}

// Feeds a reply to a reader in the given pieces; the result keeps what came.
struct TFedReply {
  TTCPResult Res;
  TTCPReplyReader Reader{Res};
  bool Complete = false;
  explicit TFedReply(const std::vector<std::string>& pieces) {
    for (const auto& piece : pieces)
      if (!Complete) Complete = Reader.Take(piece.data(), piece.size());
  }
};

const std::string Chunked =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n"
    "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n";

TEST(TCPReply, ChunkedBodyWhereverTheReadsSplitIt) {
  for (size_t split = 1; split < Chunked.size(); ++split) {
    TFedReply reply({Chunked.substr(0, split), Chunked.substr(split)});
    EXPECT_TRUE(reply.Complete) << "split at " << split;
    EXPECT_EQ(BodyOf(reply.Res), "Wikipedia") << "split at " << split;
    EXPECT_EQ(reply.Res.ErrorMessage(), "") << "split at " << split;
    EXPECT_EQ(reply.Res.ContType(), "text/plain");
  }
  std::vector<std::string> bytes;
  for (char c : Chunked) bytes.emplace_back(1, c);
  TFedReply byByte(bytes);
  EXPECT_TRUE(byByte.Complete);
  EXPECT_EQ(BodyOf(byByte.Res), "Wikipedia");
  // The header block keeps the head up to its empty line, nothing of the body.
  const AnsiString head = byByte.Res.HeaderText();
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  EXPECT_EQ(head.find("Wiki"), AnsiString::npos);
}

TEST(TCPReply, ChunkedReplyEndsWithTheEmptyLineBehindItsTrailer) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n";
  EXPECT_FALSE(TFedReply({head + "0\r\n"}).Complete);
  EXPECT_FALSE(TFedReply({head + "0\r\nX-Sum: 1\r\n"}).Complete);
  EXPECT_TRUE(TFedReply({head + "0\r\n", "X-Sum: 1\r", "\n\r", "\n"}).Complete);
  TFedReply endless({head + "0\r\n", std::string(MaxReplyHead, 'x'), "x"});
  EXPECT_TRUE(endless.Complete);
  EXPECT_EQ(endless.Res.ErrorMessage(), SHeaderTooLong);
}

TEST(TCPReply, ChunkSizeLines) {
  struct TCase {
    const char* Chunks;
    const char* Body;
    bool Error;
  };
  const TCase cases[] = {
      {"4;name=value\r\nWiki\r\n0\r\n\r\n", "Wiki", false},  // extension
      {"4 \r\nWiki\r\n0\r\n\r\n", "Wiki", false},            // blank behind the size
      {"1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", "abcdefghijklmnopqrstuvwxyz", false},
      {"4\nWiki\n0\n\n", "Wiki", false},                     // bare line feeds
      {"zz\r\nWiki\r\n0\r\n\r\n", "", true},                 // not a number: an error, not an end
      {"4\r\nWiki\r\n;x\r\n", "Wiki", true},                 // extension without a size
      {"4\r\nWiki\r\n0\r\nX-Sum: 1\r\nX-More: 2\r\n\r\n", "Wiki", false},  // trailer lines
      {"4\nWiki\n0\nX-Sum: 1\n\n", "Wiki", false},
  };
  for (const auto& c : cases) {
    TFedReply reply({std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n") + c.Chunks});
    EXPECT_TRUE(reply.Complete) << c.Chunks;
    EXPECT_EQ(BodyOf(reply.Res), c.Body) << c.Chunks;
    EXPECT_EQ(reply.Res.ErrorMessage(), c.Error ? SBadChunkSize : "") << c.Chunks;
  }
}

TEST(TCPReply, ContentLengthEndsTheReply) {
  TFedReply five({"HTTP/1.0 200 OK\r\nContent-Length:  5 \r\n\r\nab", "cde", "surplus"});
  EXPECT_TRUE(five.Complete);
  EXPECT_EQ(BodyOf(five.Res), "abcde");
  TFedReply zero({"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n", "X-Other: 1\r\n\r\n"});
  EXPECT_TRUE(zero.Complete);
  EXPECT_EQ(zero.Res.HeaderText(), "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nX-Other: 1\r\n\r\n");
  // Without a length the reply lasts until the connection ends.
  TFedReply open({"HTTP/1.0 200 OK\r\n\r\nsome", " more"});
  EXPECT_FALSE(open.Complete);
  EXPECT_EQ(BodyOf(open.Res), "some more");
  // Line breaks left over from an earlier reply do not end the head.
  TFedReply stray({"\r\n", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  EXPECT_TRUE(stray.Complete);
  EXPECT_EQ(BodyOf(stray.Res), "ok");
}

TEST(TCPReply, ContentLengthValues) {
  struct TCase {
    const char* Lines;
    const char* Body;
    const char* Error;
  };
  const TCase cases[] = {
      {"Content-Length: 3\r\n", "abc", ""},
      {"content-length:3\r\n", "abc", ""},
      {"Content-Length: 2\r\nContent-Length: 4\r\n", "ab", ""},  // the first one wins
      {"Content-Length: -5\r\n", "", SBadContentLength},
      {"Content-Length: 3x\r\n", "", SBadContentLength},
      {"Content-Length:\r\n", "", SBadContentLength},
      {"Content-Length: 99999999999999999999\r\n", "", SBadContentLength},
  };
  for (const auto& c : cases) {
    TFedReply reply({std::string("HTTP/1.1 200 OK\r\n") + c.Lines + "\r\nabcdef"});
    EXPECT_TRUE(reply.Complete) << c.Lines;
    EXPECT_EQ(BodyOf(reply.Res), c.Body) << c.Lines;
    EXPECT_EQ(reply.Res.ErrorMessage(), c.Error) << c.Lines;
  }
}

TEST(TCPReply, HeadIsCappedAtMaxReplyHead) {
  const std::string status = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Pad: ";
  auto headOf = [&](size_t size) { return status + std::string(size - status.size() - 4, 'p') + "\r\n\r\n"; };
  for (size_t size : {MaxReplyHead - 1, MaxReplyHead, MaxReplyHead + 1}) {
    const std::string head = headOf(size);
    ASSERT_EQ(head.size(), size);
    TFedReply whole({head + "ok"});
    TFedReply inTwo({head.substr(0, size - 3), head.substr(size - 3) + "ok"});
    for (TFedReply* reply : {&whole, &inTwo}) {
      EXPECT_TRUE(reply->Complete) << size;
      EXPECT_EQ(reply->Res.ErrorMessage(), size <= MaxReplyHead ? "" : SHeaderTooLong) << size;
      EXPECT_EQ(BodyOf(reply->Res), size <= MaxReplyHead ? "ok" : "") << size;
      EXPECT_LE(reply->Res.Header()->Size(), static_cast<plat::Int64>(MaxReplyHead)) << size;
    }
  }
  // A head line that never ends is refused once it passes the cap.
  TFedReply endless({"HTTP/1.1 200 OK\r\nX-Long: ", std::string(MaxReplyHead, 'x'), std::string(1 << 20, 'x')});
  EXPECT_TRUE(endless.Complete);
  EXPECT_EQ(endless.Res.ErrorMessage(), SHeaderTooLong);
}

TEST(TCPReply, StatusLinesOtherThan200AreErrors) {
  const std::pair<const char*, AnsiString> cases[] = {
      {"HTTP/1.1 200 OK", ""},
      {"HTTP/1.1 404 Not Found", "HTTP Error (404) NOT FOUND"},
      {"HTTP/1.1 201 Created", "HTTP Error (201) CREATED"},
      {"HTTP/1.1 401 Unauthorized", "HTTP Error (401) Требуется авторизация"},
      {"HTTP/1.1 407 Proxy Authentication Required",
       "HTTP Error (407) Не верно указаны имя пользователя или пароль, проверьте настройки прокси-сервера"},
  };
  for (const auto& [line, message] : cases) {
    TTCPResult res;
    res.SetErrorMessage(SServerUnavailable);
    TTCPReplyReader reader(res);
    const std::string reply = std::string(line) + "\r\nContent-Length: 0\r\n\r\n";
    reader.Take(reply.data(), reply.size());
    EXPECT_EQ(res.ErrorMessage(), message) << line;
  }
}

TEST(TCPReply, ChallengesAreRecognised) {
  TFedReply server({"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM TlRMTVNTUAAC\r\n\r\n"});
  EXPECT_TRUE(server.Reader.ServerChallenge);
  EXPECT_EQ(server.Reader.Challenge, "TlRMTVNTUAAC");
  TFedReply proxy({"HTTP/1.1 407 x\r\nProxy-Authenticate: Negotiate abc=\r\n\r\n"});
  EXPECT_TRUE(proxy.Reader.ProxyChallenge);
  EXPECT_FALSE(proxy.Reader.ServerChallenge);
  EXPECT_EQ(proxy.Reader.Challenge, "abc=");
}

TEST(TCPReply, ClearEmptiesBothStreamsAndResetsTerminated) {
  TFedReply reply({"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"});
  reply.Res.SetStatus(1);
  reply.Res.SetTerminated(true);
  reply.Res.Clear();
  EXPECT_EQ(reply.Res.Header()->Size(), 0);
  EXPECT_EQ(reply.Res.Stream()->Size(), 0);
  EXPECT_EQ(reply.Res.Stream()->Position(), 0);
  EXPECT_FALSE(reply.Res.Terminated());
  EXPECT_EQ(reply.Res.ErrorMessage(), "HTTP Error (404) NOT FOUND") << "the outcome stays";
  EXPECT_EQ(reply.Res.Status(), 1);
}

// --- over a socket -----------------------------------------------------------

const AnsiString Get = "GET /server~enter HTTP/1.0\r\nHost: localhost\r\n\r\n";

// Connects to the test server, runs the request, closes.
void RunRequest(Word port, const AnsiString& request, TTCPResult& res, Integer timeOut = 10) {
  SOCKET s = plat::INVALID_SOCKET;
  ASSERT_TRUE(OpenClientSocket(s, "127.0.0.1", port, &res)) << res.ErrorMessage();
  ExecuteTCPRequest(s, request, &res, timeOut);
  CloseClientSocket(s);
}

TEST(TCPRequest, LengthReplyInPiecesEndsWithoutWaitingForClose) {
  TScriptedServer server([](const TRecordedRequest&, int) {
    TScriptedReply reply{{"HTTP/1.1 2", "00 OK\r\nContent-Len", "gth: 5\r\n\r\nhe", "llo"}};
    reply.Silent = true;  // a client that waited for the close would time out
    return reply;
  });
  TTCPResult res;
  RunRequest(server.Port, Get, res, 10);
  EXPECT_EQ(res.ErrorMessage(), "");
  EXPECT_EQ(BodyOf(res), "hello");
  EXPECT_EQ(res.Status(), 1);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Text, Get);
}

TEST(TCPRequest, CloseDelimitedAndChunkedBodies) {
  TScriptedServer server([](const TRecordedRequest&, int) {
    return TScriptedReply{{"HTTP/1.0 200 OK\r\n\r\nfirst ", "second"}, true};
  });
  TTCPResult res;
  RunRequest(server.Port, Get, res);
  EXPECT_EQ(res.ErrorMessage(), "");
  EXPECT_EQ(BodyOf(res), "first second");

  TScriptedServer chunked([](const TRecordedRequest&, int) {
    return TScriptedReply{{Chunked.substr(0, 70), Chunked.substr(70, 9), Chunked.substr(79)}};
  });
  TTCPResult res2;
  RunRequest(chunked.Port, Get, res2);
  EXPECT_EQ(res2.ErrorMessage(), "");
  EXPECT_EQ(BodyOf(res2), "Wikipedia");
}

TEST(TCPRequest, SilenceKeepsThePartialBody) {
  TScriptedServer server([](const TRecordedRequest&, int) {
    TScriptedReply reply{{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"}};
    reply.Silent = true;
    return reply;
  });
  TTCPResult res;
  RunRequest(server.Port, Get, res, 1);
  EXPECT_EQ(res.ErrorMessage(), "Превышен интервал ожидания");
  EXPECT_EQ(BodyOf(res), "abc");
}

// Only a reply with neither a length nor chunks may end with the
// connection; any other early end, a reset or a length that is no number
// is an error, whatever part of the body came.
TEST(TCPRequest, CutOffRepliesAreErrors) {
  const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct TCase {
    const char* Name;
    std::vector<std::string> Pieces;
    bool Reset;
    AnsiString Error;  // "reset": the system's text of a reset
  };
  const AnsiString reset = "reset";
  const TCase cases[] = {
      {"no length, closed", {"HTTP/1.0 200 OK\r\n\r\nab", "c"}, false, ""},
      {"no length, reset", {"HTTP/1.0 200 OK\r\n\r\nab", "c"}, true, reset},
      {"inside a length body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", "c"}, false, SReplyCutOff},
      {"inside a length body, reset", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, true, reset},
      {"inside a chunk", {chunkedHead + "4\r\nWi", "k"}, false, SReplyCutOff},
      {"before the zero-size chunk", {chunkedHead, "4\r\nWiki\r\n"}, false, SReplyCutOff},
      {"inside the header block", {"HTTP/1.1 200 OK\r\n", "Content-Le"}, false, SReplyCutOff},
      {"negative length", {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"}, false, SBadContentLength},
  };
  for (const auto& c : cases) {
    TScriptedServer server([&](const TRecordedRequest&, int) {
      TScriptedReply reply{c.Pieces, true};
      reply.Reset = c.Reset;
      return reply;
    });
    TTCPResult res;
    RunRequest(server.Port, Get, res);
    if (c.Error == reset)
      EXPECT_EQ(res.ErrorMessage().rfind("Ошибка: 2746 (", 0), 0u) << c.Name << ": " << res.ErrorMessage();
    else
      EXPECT_EQ(res.ErrorMessage(), c.Error) << c.Name;
  }
}

TEST(TCPRequest, NotFoundAndNoReply) {
  TScriptedServer server([](const TRecordedRequest&, int) {
    return TScriptedReply{{"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"}};
  });
  TTCPResult res;
  RunRequest(server.Port, Get, res);
  EXPECT_EQ(res.ErrorMessage(), "HTTP Error (404) NOT FOUND");
  EXPECT_EQ(BodyOf(res), "no!");

  TScriptedServer mute([](const TRecordedRequest&, int) { return TScriptedReply{{}, true}; });
  TTCPResult none;
  RunRequest(mute.Port, Get, none);
  EXPECT_EQ(none.ErrorMessage(), "Сервер недоступен");
  EXPECT_EQ(none.Status(), 0);
}

// Second line of a request (behind the request line).
std::string SecondLine(const std::string& request) {
  size_t a = request.find("\r\n") + 2;
  return request.substr(a, request.find("\r\n", a) - a);
}

// The type-2 challenge a server sends, with a fixed nonce.
constexpr Byte ServerNonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
std::string Type2() {
  std::string raw("NTLMSSP\0\x02\0\0\0\0\0\0\0\x28\0\0\0\x05\x82\0\0", 24);
  raw.append(reinterpret_cast<const char*>(ServerNonce), 8);
  raw.append(8, '\0');
  return plat::EncodeString(raw);
}

std::vector<AnsiString> LoggedRequests;
void LogRequests(const AnsiString& sender, const AnsiString& text, SOCKET, Integer, Integer, TTCPResult*) {
  if (sender == "StartRequest") LoggedRequests.push_back(text);
}

TEST(TCPRequest, NtlmExchangeResendsTheBodyAndKeepsCredentialsOffTheWire) {
  TScriptedServer server([](const TRecordedRequest&, int index) -> TScriptedReply {
    if (index == 0) return {{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n"}};
    if (index == 1)
      return {{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " + Type2() + "\r\nContent-Length: 0\r\n\r\n"}};
    return TScriptedServer::Ok("welcome");
  });
  const AnsiString credentials = plat::EncodeString("Иванов:Пароль");
  const AnsiString request = "POST /m~c HTTP/1.0\r\nHost: h\r\nntlm-auth: " + credentials +
                             "\r\nContent-length: 7\r\n\r\n";
  LoggedRequests.clear();
  TCPLogInfoProc = LogRequests;
  TCPLogFlags = tlRequest;
  plat::TStringStream body("payload");
  TTCPResult res(&body);
  RunRequest(server.Port, request, res);
  TCPLogInfoProc = nullptr;

  EXPECT_EQ(res.ErrorMessage(), "");
  EXPECT_EQ(BodyOf(res), "welcome");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Connection, 0) << "all three on one socket";
    EXPECT_EQ(r.Text.substr(r.Text.size() - 7), "payload") << "the body goes with every exchange";
    EXPECT_EQ(r.Text.find("ntlm-auth"), std::string::npos);
    EXPECT_EQ(r.Text.find(credentials), std::string::npos);
  }
  EXPECT_EQ(SecondLine(requests[0].Text), "Host: h");
  EXPECT_EQ(SecondLine(requests[1].Text), "Authorization: NTLM " + plat::TComPtr<INTLM>(plat::Construct<TNTLM>())->GetMessage1("", ""));
  const std::string type3 = SecondLine(requests[2].Text);
  ASSERT_EQ(type3.rfind("Authorization: NTLM ", 0), 0u);
  const RawByteString msg = plat::DecodeBase64(type3.substr(20));
  ASSERT_GE(msg.size(), 64u);
  auto field = [&](size_t at) {
    const auto* p = reinterpret_cast<const Byte*>(msg.data());
    return msg.substr(plat::LoadLE16(p + at + 4), plat::LoadLE16(p + at));
  };
  EXPECT_EQ(field(36), NtlmUnicode("Иванов"));
  plat::TComPtr<IEncryption> enc(plat::Construct<TEncryption>());
  EXPECT_EQ(field(20), NtlmNTResponse(*enc, "Пароль", ServerNonce));
  ASSERT_EQ(LoggedRequests.size(), 1u);
  EXPECT_EQ(LoggedRequests[0].find("ntlm-auth"), AnsiString::npos);
}

TEST(TCPRequest, ProxyNegotiateUsesItsOwnLineAndCredentials) {
  TScriptedServer server([](const TRecordedRequest&, int index) -> TScriptedReply {
    if (index == 0) return {{"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n"}};
    if (index == 1) return {{"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Negotiate " + Type2() + "\r\nContent-Length: 0\r\n\r\n"}};
    return TScriptedServer::Ok("through");
  });
  TTCPResult res;
  RunRequest(server.Port, "GET /x HTTP/1.0\r\nntlm-proxy: " + plat::EncodeString("proxyuser:pw") + "\r\n\r\n", res);
  EXPECT_EQ(res.ErrorMessage(), "");
  EXPECT_EQ(BodyOf(res), "through");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(SecondLine(requests[2].Text).rfind("Proxy-Authorization: Negotiate ", 0), 0u);
  const RawByteString msg = plat::DecodeBase64(SecondLine(requests[2].Text).substr(31));
  EXPECT_NE(msg.find(NtlmUnicode("proxyuser")), std::string::npos);
}

TEST(TCPRequest, RefusedThirdExchangeEndsWithAuthorisationRequired) {
  TScriptedServer server([](const TRecordedRequest&, int) -> TScriptedReply {
    return {{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " + Type2() + "\r\nContent-Length: 0\r\n\r\n"}};
  });
  TTCPResult res;
  RunRequest(server.Port, Get, res);
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(res.ErrorMessage(), "HTTP Error (401) Требуется авторизация");
  EXPECT_EQ(res.Header()->Size(), 0);
}

TEST(TCPRequest, TerminatedFromAnotherThreadStopsTheWait) {
  TScriptedServer server([](const TRecordedRequest&, int) {
    TScriptedReply reply;
    reply.Silent = true;
    return reply;
  });
  TTCPResult res;
  auto stopper = std::async(std::launch::async, [&] {
    qrvtest::TScriptedServer* s = &server;
    for (int i = 0; i < 2000 && s->Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    res.SetTerminated(true);
  });
  RunRequest(server.Port, Get, res, 15);
  stopper.get();
  EXPECT_EQ(res.ErrorMessage(), "Процесс получения данных прерван.");
}

TEST(TCPRequest, WindowIsToldOfEachPartAndOfTheEnd) {
  TScriptedServer server([](const TRecordedRequest&, int) {
    return TScriptedReply{{"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nab", "cd", "ef"}};
  });
  plat::WPARAM loaded = 0, exitParam = 0;
  plat::LPARAM failed = -1;
  plat::HWND wnd = plat::AllocateHWnd([&](plat::TMessage& m) {
    if (m.Msg == plat::WM_USER + 1) loaded += m.WParam;
    if (m.Msg == plat::WM_USER + 2) {
      exitParam = m.WParam;
      failed = m.LParam;
    }
  });
  TTCPResult res;
  res.SetHandle(wnd);
  res.SetLoadMsg(plat::WM_USER + 1);
  res.SetExitMsg(plat::WM_USER + 2);
  RunRequest(server.Port, Get, res);
  plat::DeallocateHWnd(wnd);
  EXPECT_EQ(loaded, 6u);
  EXPECT_EQ(exitParam, reinterpret_cast<plat::WPARAM>(&res));
  EXPECT_EQ(failed, 0);
}

std::vector<Integer> ConnectAttempts;
void LogConnects(const AnsiString& sender, const AnsiString&, SOCKET, Integer, Integer value, TTCPResult*) {
  if (sender == "WinSock.Connect") ConnectAttempts.push_back(value);
}

TEST(TCPConnect, FailuresAlwaysLeaveAMessage) {
  Word closedPort;
  {
    TScriptedServer probe([](const TRecordedRequest&, int) { return TScriptedReply{}; });
    closedPort = probe.Port;
  }
  ConnectAttempts.clear();
  TCPLogInfoProc = LogConnects;
  TCPLogFlags = tlConnectAttempt;
  TTCPResult res;
  SOCKET s = plat::INVALID_SOCKET;
  EXPECT_FALSE(OpenClientSocket(s, "127.0.0.1", closedPort, &res));
  TCPLogInfoProc = nullptr;
  CloseClientSocket(s);
  EXPECT_EQ(ConnectAttempts, (std::vector<Integer>{1, 2, 3}));
  EXPECT_EQ(res.ErrorMessage(), plat::SocketErrorMessage(plat::WSAECONNREFUSED));

  TTCPResult noAddress;
  EXPECT_FALSE(OpenClientSocket(s, "", 80, &noAddress));
  CloseClientSocket(s);
  EXPECT_EQ(noAddress.ErrorMessage(), "Не задан адрес сервера");
  TTCPResult badName;
  EXPECT_FALSE(OpenClientSocket(s, "no-such-host.invalid", 80, &badName));
  CloseClientSocket(s);
  EXPECT_FALSE(badName.ErrorMessage().empty());
}

TEST(TCPTools, CheckURLParamsEscapesSyntaxOnly) {
  EXPECT_EQ(CheckURLParams("a b&c/d?e"), "a%20b%26c%2fd%3fe");
  EXPECT_EQ(CheckURLParams("1+1%\r\n"), "1%2b1%25%0d%0a");
  EXPECT_EQ(CheckURLParams("Имя=x"), "Имя=x");
}

// Values keep only the unreserved bytes; everything else, the bytes of
// Cyrillic letters and line breaks among them, goes as "%XX".
TEST(TCPTools, EncodeURLValueEscapesEveryReservedByte) {
  struct TCase {
    const char* Text;
    const char* Encoded;
  };
  const TCase cases[] = {
      {"", ""},
      {"Az09-._~", "Az09-._~"},
      {"a&b=c#d", "a%26b%3Dc%23d"},
      {"a b+c/d?e%", "a%20b%2Bc%2Fd%3Fe%25"},
      {"\r\n\t", "%0D%0A%09"},
      {"Жя", "%C6%FF"},
  };
  for (const TCase& c : cases) EXPECT_EQ(EncodeURLValue(c.Text), c.Encoded) << c.Encoded;
  EXPECT_EQ(EncodeURLValue(AnsiString("a\0b", 3)), "a%00b") << "a zero byte inside";
}

}  // namespace
