/*
 * Exercises the registry store through its file: values are written by one TRegistry object and
 * read back by another, so what is checked has gone through storage and not just memory. The
 * fixture points the registry at a temporary folder before each test, which keeps the tests apart
 * from each other and from the user's own data. Key and value names are compared without regard to
 * case, and a key has to be open before values are read or written. The last test adds a second
 * process and several threads writing to the same key.
 */
#include "Registry.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace plat;

// Every test gets a registry folder of its own.
class RegistryTest : public testing::Test {
 protected:
  // Must stay declared before FRegistryDir, which takes its path. Members are destroyed in
  // reverse, so the variable is restored before the folder object goes.
  qrvtest::TTempFolder FTemp;
  qrvtest::TScopedEnv FRegistryDir{"QRV_REGISTRY_DIR", FTemp.Path()};
};

TEST_F(RegistryTest, TypedValuesRoundTripThroughTheFile) {
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  const RawByteString binary("\x00\x01\xFF\r\n=[]%", 9);
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Qrv\\Настройки", true));
    reg.WriteString("Имя", "Значение = [x]\r\n%20");
    reg.WriteExpandString("Path", "%TEMP%\\x");
    reg.WriteInteger("Count", -123456);
    reg.WriteBool("Flag", true);
    reg.WriteBinaryData("Data", binary.data(), static_cast<Integer>(binary.size()));
    // Stores a value that exists with length 0, which the size check below tells apart from a
    // missing one at -1.
    reg.WriteBinaryData("Empty", nullptr, 0);
  }
  TRegistry reg;  // a new object reads only what reached the file
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Opens the same key without the leading backslash and in another case, Cyrillic letters
  // included.
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\qrv\\НАСТРОЙКИ"));
  EXPECT_EQ(reg.ReadString("имя"), "Значение = [x]\r\n%20");
  EXPECT_EQ(reg.ReadString("PATH"), "%TEMP%\\x");
  EXPECT_EQ(reg.ReadInteger("count"), -123456);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  EXPECT_EQ(reg.ReadBinary("Data"), binary);
  char buf[16] = {};
  EXPECT_EQ(reg.ReadBinaryData("Data", buf, sizeof buf), 9);
  EXPECT_EQ(RawByteString(buf, 9), binary);
  EXPECT_EQ(reg.ReadBinaryData("Empty", nullptr, 0), 0);

  struct Case { const char* name; TRegDataType type; Integer size; };
  // Sizes of text count characters, not UTF-8 bytes: the first value has 19 characters, eight of
  // them Cyrillic, plus the terminating zero, which gives 20.
  const Case cases[] = {
      {"Имя", TRegDataType::rdString, 20},  // text counts its terminating zero
      {"Path", TRegDataType::rdExpandString, 9},
      {"Count", TRegDataType::rdInteger, 4},
      {"Data", TRegDataType::rdBinary, 9},
      {"Empty", TRegDataType::rdBinary, 0},
      {"Missing", TRegDataType::rdUnknown, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reg.GetDataType(c.name), c.type);
    EXPECT_EQ(reg.GetDataSize(c.name), c.size);
  }
  // The names keep the case they were written with.
  auto names = reg.GetValueNames();
  EXPECT_EQ(names.size(), 6u);
  EXPECT_NE(std::find(names.begin(), names.end(), AnsiString("Имя")), names.end());
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\qrv\\НАСТРОЙКИ");  // as the caller spelled it
}

TEST_F(RegistryTest, ReadingWrongOrMissingValues) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Soft", true));
  reg.WriteString("Text", "abc");
  reg.WriteBinaryData("Bin", "12345", 5);
  EXPECT_EQ(reg.ReadString("Missing"), "");
  // A missing integer raises, while a missing string or binary value reads as empty.
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Bin"), ERegistryException);
  // One byte too short for the five stored. The read raises instead of returning a part.
  char small[4];
  EXPECT_THROW(reg.ReadBinaryData("Bin", small, sizeof small), ERegistryException);
  EXPECT_EQ(reg.ReadBinary("Missing"), "");

  TRegistry ro;
  ASSERT_TRUE(ro.OpenKeyReadOnly("Soft"));
  EXPECT_THROW(ro.WriteString("Text", "x"), ERegistryException);
  EXPECT_EQ(ro.ReadString("Text"), "abc");
}

TEST_F(RegistryTest, KeysCreateOpenListAndDelete) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("A\\B", false));
  // Creates the missing parents A and B as well, which the OpenKey call with false above did not
  // do.
  EXPECT_TRUE(reg.CreateKey("A\\B\\C"));
  EXPECT_TRUE(reg.KeyExists("a\\b"));
  EXPECT_TRUE(reg.KeyExists("\\A\\B\\C\\"));
  ASSERT_TRUE(reg.OpenKey("A", false));
  EXPECT_TRUE(reg.OpenKey("B", false));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "A\\B");
  EXPECT_TRUE(reg.HasSubKeys());
  reg.WriteInteger("X", 1);
  ASSERT_TRUE(reg.CreateKey("D"));
  // Lists just the direct subkeys of A\B, so the value X does not appear.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<AnsiString>{"C", "D"}));

  // The leading backslash makes the path start at the root, although A\B is the open key. The
  // subkeys C and D go with it, and a second delete reports false.
  EXPECT_TRUE(reg.DeleteKey("\\A\\B"));
  EXPECT_FALSE(reg.DeleteKey("\\A\\B"));
  EXPECT_FALSE(reg.KeyExists("\\A\\B\\C"));
  EXPECT_TRUE(reg.KeyExists("\\A"));
  // The open key is gone: writing to it is an error, reading finds nothing.
  EXPECT_THROW(reg.WriteInteger("X", 2), ERegistryException);
  EXPECT_FALSE(reg.ValueExists("X"));

  // Root keys are separate stores.
  TRegistry other;
  other.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(other.KeyExists("\\A"));
}

TEST_F(RegistryTest, DeleteValueOnlyTouchesThatValue) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", true));
  reg.WriteInteger("One", 1);
  reg.WriteInteger("Two", 2);
  EXPECT_TRUE(reg.DeleteValue("ONE"));
  // The first call already removed the value, so there is nothing left to delete, whatever the
  // case.
  EXPECT_FALSE(reg.DeleteValue("one"));
  EXPECT_FALSE(reg.ValueExists("One"));
  EXPECT_EQ(reg.ReadInteger("Two"), 2);
}

// Concurrent writers each re-read the file under the lock, so no write of
// another thread or process is overwritten by a stale copy.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4, kWrites = 20;
  // The other process is forked before any thread starts, so it inherits no held lock.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it never returns into the test runner and does not tear
  // down the fixture that the parent still uses. Its result reaches the parent as the exit status.
  if (child == 0) {
    TRegistry reg;
    reg.OpenKey("Shared", true);
    for (int i = 0; i < kWrites; ++i) reg.WriteString("P_" + std::to_string(i), "v");
    ::_exit(0);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread has its own object, so the stored file is all that the writers share.
      TRegistry reg;
      reg.OpenKey("Shared", true);
      for (int i = 0; i < kWrites; ++i) reg.WriteInteger("T" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  for (auto& th : threads) th.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Shared", false));
  // The T and P_ names do not collide, so 4 * 20 from the threads plus 20 from the child gives
  // 100. A smaller count means a lost write.
  EXPECT_EQ(reg.GetValueNames().size(), size_t(kThreads * kWrites + kWrites));
  EXPECT_EQ(reg.ReadInteger("T3_19"), 19);
  EXPECT_EQ(reg.ReadString("p_7"), "v");
}

}  // namespace
