#include "RtlPackage.h"

#include "Files.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Set in the copy of this program that the test below starts: the folder
// (as the system names it, UTF-8) where that copy found the run-time library.
const char* const ExpectedFolderVariable = "QRV_EXPECTED_APP_FOLDER";

TEST(RtlPackage, AppPathIsTheLibraryFolderInSingleByteText) {
  if (const char* expected = std::getenv(ExpectedFolderVariable)) {
    EXPECT_EQ(qrv::AppPath(), plat::FromSysPath(expected));
    EXPECT_EQ(qrv::AppFileName(), plat::FromSysPath(expected) + "libQrvRTL.so");
    return;
  }
  const plat::AnsiString path = qrv::AppPath();
  EXPECT_EQ(path.back(), '/');
  EXPECT_EQ(plat::ExtractFileName(qrv::AppFileName()), "libQrvRTL.so");
  EXPECT_EQ(plat::ExtractFilePath(qrv::AppFileName()), path);
  EXPECT_TRUE(plat::FileExists(qrv::AppFileName()));
}

// An install folder with Cyrillic letters: a copy of this program runs from
// it and finds the libraries there (they are looked for beside the program),
// so the run-time library's folder is that folder.
TEST(RtlPackage, AppPathInACyrillicFolder) {
  if (std::getenv(ExpectedFolderVariable)) GTEST_SKIP() << "the copy checks only its own folder";
  qrvtest::TTempFolder temp;
  const fs::path folder = fs::path(temp.Path()) / std::string(plat::ToSysPath("Установка Кварц"));
  fs::create_directory(folder);
  const fs::path bin = fs::path(plat::ToSysPath(plat::GetProgramDir()));
  const fs::path program = folder / "rtl_foundation_test";
  fs::copy_file(bin / "rtl_foundation_test", program);
  for (const char* library : {"libQrvRTL.so", "libQrvPlatform.so"}) fs::create_symlink(bin / library, folder / library);
  const std::string command = std::string(ExpectedFolderVariable) + "='" + folder.string() + "/' '" +
                              program.string() +
                              "' --gtest_filter=RtlPackage.AppPathIsTheLibraryFolderInSingleByteText"
                              " >'" + temp.Path() + "out.txt' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << plat::FromSysPath(temp.Path()) << "out.txt";
  if (WEXITSTATUS(status) != 0) std::system(("cat '" + temp.Path() + "out.txt'").c_str());
}

}  // namespace
