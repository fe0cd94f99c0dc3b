// Failed logins: the throttle's rule on a clock of the test's own, and the
// real CorvSrv.so refusing a guesser's further tries, even with the right
// password, in the words of a wrong one.
#include "AppServerSupport.h"
#include "IniFiles.h"
#include "LoginThrottle.h"

namespace {

using namespace srvtest;
using corvsrv::TLoginLimits;
using corvsrv::TLoginThrottle;

constexpr TLoginLimits Limits{3, 6, 1000, 60000};

TEST(LoginThrottle, WaitsGrowWithFailuresUntilTheLock) {
  TLoginThrottle throttle(Limits, TLoginLimits{100, 200, 1000, 60000});
  const AnsiString user = "MAIN\nADMIN", peer = "10.0.0.1";
  plat::Int64 now = 1000000;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(throttle.MayTry(user, peer, now)) << "free failure " << i;
    throttle.Failed(user, peer, now);
  }
  struct Step {
    plat::Int64 After;  // milliseconds after the last failure
    bool May;
  } waits[] = {{999, false}, {1000, true}, {1999, false}, {2000, true}, {3999, false}, {4000, true}};
  for (const Step& step : waits) {
    EXPECT_EQ(step.May, throttle.MayTry(user, peer, now + step.After)) << step.After;
    if (step.May) throttle.Failed(user, peer, now += step.After);
  }
  // Six failures: the whole lock period, however often it is tried.
  for (plat::Int64 after : {8000, 30000, 59999}) EXPECT_FALSE(throttle.MayTry(user, peer, now + after)) << after;
  EXPECT_TRUE(throttle.MayTry(user, peer, now + 60000)) << "the count ran out";
  EXPECT_TRUE(throttle.MayTry(user, peer, now + 60001));
  EXPECT_TRUE(throttle.MayTry("MAIN\nCLERK", peer, now)) << "another user from the same address";
}

TEST(LoginThrottle, ASuccessForgetsTheUserButNotTheAddress) {
  TLoginThrottle throttle(Limits, Limits);
  const plat::Int64 now = 5000;
  for (int i = 0; i < 3; ++i) throttle.Failed("A", "10.0.0.2", now);
  EXPECT_FALSE(throttle.MayTry("A", "10.0.0.9", now)) << "the user waits from any address";
  EXPECT_FALSE(throttle.MayTry("B", "10.0.0.2", now)) << "the address waits for any user";
  throttle.Succeeded("A");
  EXPECT_TRUE(throttle.MayTry("A", "10.0.0.9", now));
  EXPECT_FALSE(throttle.MayTry("A", "10.0.0.2", now));
}

TEST(LoginThrottle, TheTablesStayBounded) {
  TLoginThrottle throttle(Limits, Limits);
  for (size_t i = 0; i < corvsrv::MaxLoginEntries + 50; ++i)
    throttle.Failed("user" + std::to_string(i), "peer" + std::to_string(i), plat::Int64(i));
  EXPECT_EQ(2 * corvsrv::MaxLoginEntries, throttle.EntryCount());
  throttle.Clear();
  EXPECT_EQ(0u, throttle.EntryCount());
}

class LoginThrottleTest : public AppServerTest {
 protected:
  // Waits far longer than the test runs: every refusal here is one the
  // failures earned, however slowly the test goes.
  void SetUp() override { plat::TIniFile(qrv::AppServConf).WriteString("Server", "LoginDelayMs", "3600000"); }
  TReply EnterFrom(const AnsiString& address, const AnsiString& user, const AnsiString& password) {
    TComPtr<qrv::ICorvaneSession> session = NewCorvaneSession();
    TRequestSpec enter{"project", "enter", {}, LoginBody("main", user, password), "rawxml"};
    enter.ClientAddress = address;
    return Send(session.Get(), enter);
  }
};

TEST_F(LoginThrottleTest, AGuesserIsRefusedAndToldNothingNew) {
  const plat::Integer free = corvsrv::UserLoginLimits.FreeFailures;
  for (int i = 0; i < free; ++i)
    EXPECT_EQ(BadLoginText, EnterFrom("192.0.2.1:4000", "admin", "guess" + std::to_string(i)).Content());
  EXPECT_EQ(static_cast<size_t>(free), RunLogWith("Login refused:").size()) << "each one checked";
  // The right password now, from there and from anywhere: the same words.
  for (const char* address : {"192.0.2.1:4001", "192.0.2.7:4000"})
    EXPECT_EQ(BadLoginText, EnterFrom(address, "admin", AdminPassword).Content()) << address;
  EXPECT_EQ(2u, RunLogWith("too many failures").size());
  EXPECT_EQ("Result", EnterFrom("192.0.2.7:4000", "clerk", ClerkPassword).Root()) << "another user is not held";

  // An address that tried many names is refused for every name, the right
  // ones included; another address is not.
  for (int i = 0; i < free * corvsrv::PeerFailureFactor; ++i)
    EnterFrom("198.51.100.1:5000", "ghost" + std::to_string(i), "guess");
  EXPECT_EQ(BadLoginText, EnterFrom("198.51.100.1:5001", "clerk", ClerkPassword).Content());
  EXPECT_EQ("Result", EnterFrom("198.51.100.2:5000", "clerk", ClerkPassword).Root());
}

}  // namespace
