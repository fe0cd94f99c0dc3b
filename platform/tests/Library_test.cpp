/*
 * Tests loading shared libraries at run time, finding functions in them and mapping handles or
 * code addresses back to file names, then the log hook. The library tests start from the helper
 * library beside the test program and compare handles and paths, so one file must keep one handle
 * and one spelling of its name. Failures are checked by a null or empty answer and, for some, by
 * the error text kept for the calling thread. The log test swaps a global function pointer and
 * must leave it null again.
 */
#include "Library.h"
#include "Files.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

#include <filesystem>
#include <thread>

namespace {

using namespace plat;

using AnswerProc = int (*)();

AnsiString TestLibPath() { return GetProgramDir() + "QrvTestLib.so"; }

TEST(Library, LoadingOneFileTwiceGivesOneHandle) {
  AnsiString path = TestLibPath();
  HMODULE first = LoadLibrary(path);
  ASSERT_NE(first, nullptr) << GetLastLoaderError();
  // The trailing delimiter is removed first, so the backslash is the only separator before the
  // file name and the lookup has to accept it as a slash.
  AnsiString backslashed = ExcludeTrailingPathDelimiter(GetProgramDir()) + "\\QrvTestLib.so";
  EXPECT_EQ(LoadLibrary(backslashed), first);
  EXPECT_EQ(LoadLibrary("QrvTestLib"), first);  // bare name without extension: found beside the program
  EXPECT_EQ(GetModuleHandle(path), first);

  auto answer = reinterpret_cast<AnswerProc>(GetProcAddress(first, "QrvTestLibAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetModuleFileName(first), path);
  EXPECT_EQ(ModuleFileOfAddress(reinterpret_cast<const void*>(answer)), path);

  EXPECT_TRUE(FreeLibrary(first));  // a no-op: the code stays
  EXPECT_EQ(answer(), 42);
}

// A library in a folder with Cyrillic letters: its name comes back as
// single-byte text, the form of every other path of the system.
TEST(Library, ModuleFileInACyrillicFolder) {
  qrvtest::TTempFolder temp;
  const AnsiString folder = FromSysPath(temp.Path()) + "Установка Кварц/";
  ASSERT_TRUE(ForceDirectories(folder));
  const AnsiString path = folder + "QrvTestLib.so";
  // A real copy is a file of its own, so the names expected below are those of the new folder even
  // when the original is already loaded in this process.
  std::filesystem::copy_file(ToSysPath(TestLibPath()), ToSysPath(path));
  HMODULE module = LoadLibrary(path);
  ASSERT_NE(module, nullptr) << GetLastLoaderError();
  EXPECT_EQ(GetModuleFileName(module), path);
  EXPECT_EQ(ModuleFileOfAddress(GetProcAddress(module, "QrvTestLibAnswer")), path);
}

TEST(Library, FailuresAnswerNilWithTheReasonOfThisThread) {
  EXPECT_EQ(LoadLibrary(GetProgramDir() + "NoSuchLibrary.so"), nullptr);
  AnsiString error = GetLastLoaderError();
  EXPECT_NE(error.find("NoSuchLibrary.so"), AnsiString::npos) << error;
  // Starts as a non-empty text, so the check below passes only if the other thread really stored
  // its own, empty error.
  AnsiString otherThread = "unset";
  std::thread([&] { otherThread = GetLastLoaderError(); }).join();
  EXPECT_EQ(otherThread, "");

  HMODULE lib = LoadLibrary(TestLibPath());
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(GetProcAddress(lib, "NoSuchFunction"), nullptr);
  EXPECT_NE(GetLastLoaderError().find("NoSuchFunction"), AnsiString::npos);
  EXPECT_EQ(GetProcAddress(nullptr, "QrvTestLibAnswer"), nullptr);
  // A valid address that no load returned: the calls must recognise a foreign pointer, as a test
  // for null alone would let it through.
  int notAHandle = 0;
  EXPECT_EQ(GetProcAddress(&notAHandle, "QrvTestLibAnswer"), nullptr);
  EXPECT_EQ(GetModuleFileName(&notAHandle), "");
  EXPECT_EQ(GetModuleHandle(GetProgramDir() + "NoSuchLibrary.so"), nullptr);
  EXPECT_EQ(LoadLibrary(""), nullptr);
}

// Compiled into the test program itself, so its address must map to the program's file, while that
// of LoadLibrary maps to the platform library.
int LocalFunction() { return 1; }

TEST(Library, ModuleFilesOfTheProgramAndThePlatform) {
  EXPECT_EQ(GetModuleFileName(nullptr), GetProgramFileName());
  EXPECT_EQ(ModuleFileOfAddress(reinterpret_cast<const void*>(&LocalFunction)), GetProgramFileName());
  AnsiString platform = ModuleFileOfAddress(reinterpret_cast<const void*>(&LoadLibrary));
  EXPECT_EQ(ExtractFileName(platform), "libQrvPlatform.so");
  EXPECT_EQ(ModuleFileOfAddress(nullptr), "");
}

struct LogRecord {
  AnsiString sender, text;
  Integer level = 0, value = 0;
  int calls = 0;
};
// Global because the hook is a plain function pointer, which cannot carry captured state; the test
// clears it before use.
LogRecord Logged;

void CaptureLog(const AnsiString& sender, const AnsiString& text, Integer level, Integer value) {
  Logged.sender = sender;
  Logged.text = text;
  Logged.level = level;
  Logged.value = value;
  ++Logged.calls;
}

TEST(LogHook, CallsTheInstalledWriterAndNothingWhenUnset) {
  Logged = {};
  WriteLogInfo("Sender", "not logged", 1, 2);
  EXPECT_EQ(Logged.calls, 0);
  WriteLogInfoProc = &CaptureLog;
  WriteLogInfo("Модуль", "Текст", 3, 4);
  // Unset before the last call, so of three log calls just the middle one counts, and later tests
  // find no writer installed.
  WriteLogInfoProc = nullptr;
  WriteLogInfo("Sender", "not logged either");
  EXPECT_EQ(Logged.calls, 1);
  EXPECT_EQ(Logged.sender, "Модуль");
  EXPECT_EQ(Logged.text, "Текст");
  EXPECT_EQ(Logged.level, 3);
  EXPECT_EQ(Logged.value, 4);
}

}  // namespace
