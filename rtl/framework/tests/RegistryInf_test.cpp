/*
 * Checks that registry lines of section, key and value are written to an ini file and read back.
 * Writes go to the file at once unless an update object is alive, which collects them until
 * Commit. The tests cover replacing values, dropped updates, concurrent writers, a missing folder
 * and the module list, each in a temporary folder of its own.
 */
#include "RegistryInf.h"

#include "AnsiStrings.h"
#include "IniFiles.h"
#include "PrintAnsi.h"
#include "TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qrv::TRegistryInfLine;

class RegistryInfTest : public ::testing::Test {
 protected:
  plat::AnsiString Read(const char* section, const plat::AnsiString& key) {
    return qrv::ReadRegistryInfValue(File, section, key, "<none>");
  }

  // Temp must be declared first, because Dir and File are built from its path.
  qrvtest::TTempFolder Temp;
  fs::path Dir{Temp.Path()};
  std::string File{(Dir / "Registry.inf").string()};
};

TEST_F(RegistryInfTest, WritesLinesIntoANewFileAndReplacesValuesInPlace) {
  qrv::WriteRegistryInfLines(File, {{"CLASSID", "{A}", "One.so"}, {"WEBIDENT", "one", "{A}"}});
  // An empty value keeps the key with nothing behind it, so reading {A} gives "" and not the
  // default.
  qrv::WriteRegistryInfLines(File, {{"CLASSID", "{B}", "Two.so"}, {"CLASSID", "{A}", ""}});
  EXPECT_EQ(Read("CLASSID", "{A}"), "");
  EXPECT_EQ(Read("CLASSID", "{B}"), "Two.so");
  EXPECT_EQ(Read("WEBIDENT", "one"), "{A}");
  std::ifstream in(File);
  std::string first;
  std::getline(in, first);
  // getline removes only the line feed, so the carriage return left over shows that lines end in
  // both.
  EXPECT_EQ(first, "[CLASSID]\r");  // the {A} line kept its place
  std::getline(in, first);
  EXPECT_EQ(first, "{A}=\r");
}

TEST_F(RegistryInfTest, AnUpdateWritesOnlyWhenCommitted) {
  {
    qrv::TRegistryInfUpdate update;
    EXPECT_EQ(qrv::TRegistryInfUpdate::Current(), &update);
    qrv::WriteRegistryInfLines(File, {{"CLASSID", "{A}", "One.so"}});
    EXPECT_FALSE(fs::exists(File));  // collected, not written
  }
  EXPECT_EQ(qrv::TRegistryInfUpdate::Current(), nullptr);
  EXPECT_FALSE(fs::exists(File));  // dropped without a commit

  // This one collects two separate writes, and a single Commit stores them both.
  qrv::TRegistryInfUpdate update;
  qrv::WriteRegistryInfLines(File, {{"CLASSID", "{A}", "One.so"}});
  qrv::WriteRegistryInfLines(File, {{"WEBIDENT", "one", "{A}"}});
  update.Commit();
  EXPECT_EQ(Read("CLASSID", "{A}"), "One.so");
  EXPECT_EQ(Read("WEBIDENT", "one"), "{A}");
}

TEST_F(RegistryInfTest, ConcurrentWritersLoseNoLine) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Keys never repeat: thread 2 in round 4 writes {2-4} and w2_4. With 6 threads and 15
        // rounds each section must end with 90 keys, and a writer overwriting another's lines
        // would leave fewer.
        const std::string key = "{" + std::to_string(t) + "-" + std::to_string(r) + "}";
        qrv::WriteRegistryInfLines(File, {{"CLASSID", key, "Lib" + std::to_string(t) + ".so"},
                                          {"WEBIDENT", "w" + std::to_string(t) + "_" + std::to_string(r), key}});
      }
    });
  for (std::thread& thread : threads) thread.join();
  plat::TMemIniFile ini(File);
  std::vector<plat::AnsiString> keys;
  ini.ReadSection("CLASSID", keys);
  EXPECT_EQ(keys.size(), static_cast<size_t>(kThreads * kRounds));
  ini.ReadSection("WEBIDENT", keys);
  EXPECT_EQ(keys.size(), static_cast<size_t>(kThreads * kRounds));
}

TEST_F(RegistryInfTest, AFolderThatCannotBeLockedRaises) {
  EXPECT_THROW(qrv::WriteRegistryInfLines((Dir / "missing" / "Registry.inf").string(), {{"CLASSID", "{A}", "x"}}),
               plat::Exception);
}

TEST_F(RegistryInfTest, ReadersGiveDefaultsAndTheModuleListInFileOrder) {
  EXPECT_EQ(Read("CLASSID", "{A}"), "<none>");  // no file yet
  qrv::WriteRegistryInfLines(File, {{"WEBIDENT", "books", "{B}"},
                                    {"WEBIDENT", "acc", "{A}"},
                                    {"CLASSID", "{A}", "Acc.so"}});
  EXPECT_EQ(Read("CLASSID", "{a}"), "Acc.so");  // keys compare without case
  EXPECT_EQ(Read("NOSECTION", "{A}"), "<none>");
  qrv::TAnsiStrings list;
  // The reader must empty the list before filling it, and also when the file does not exist.
  list.Add("stale");
  qrv::ReadRegistryModuleList(File, &list);
  ASSERT_EQ(list.Count(), 2);
  // Entries turn WEBIDENT lines round, from books={B} to {B}=books, and keep file order instead of
  // sorting. The CLASSID line adds nothing.
  EXPECT_EQ(list[0], "{B}=books");
  EXPECT_EQ(list[1], "{A}=acc");
  qrv::ReadRegistryModuleList((Dir / "none.inf").string(), &list);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
