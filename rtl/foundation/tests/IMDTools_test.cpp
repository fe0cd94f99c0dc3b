// COM streams as streams, and compound files through TStorage.
#include "IMDTools.h"
#include "Files.h"
#include "RtlPackage.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace qrv;
using plat::EOleSysError;
using plat::Exception;
namespace fs = std::filesystem;

namespace {

// Reads from the start wherever the position was, and leaves the stream at its end.
std::string Bytes(TAxStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.Seek(0, plat::soFromBeginning);
  s.ReadBuffer(out.data(), static_cast<Integer>(out.size()));
  return out;
}

// The rewind matters: writing leaves the position at the end, where the next read would find
// nothing.
std::unique_ptr<TAutoStream> StreamOf(const std::string& bytes) {
  auto s = std::make_unique<TAutoStream>();
  s->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  s->Seek(0, plat::soFromBeginning);
  return s;
}

TEST(AxStream, StringsAreLengthPrefixed) {
  TAutoStream s;
  s.WriteAnsiStr("abc");
  // The literal is split because a hex escape takes all hex digits that follow, so the letters abc
  // would join the last zero byte. The length 7 is given since the text contains zeros: four bytes
  // for the length 3, lowest byte first, then three letters.
  EXPECT_EQ(Bytes(s), std::string("\x03\x00\x00\x00" "abc", 7));
  TAutoStream e;
  e.WriteAnsiStr("");
  EXPECT_EQ(Bytes(e), std::string(4, '\0'));
}

TEST(AxStream, TypedValuesRoundTrip) {
  TAutoStream s;
  s.WriteInteger(-123456);
  s.WriteBoolean(true);
  s.WriteBoolean(false);
  s.WriteAnsiStr("Привет");
  s.WriteString(u"Ёлка");
  s.Seek(0, plat::soFromBeginning);
  EXPECT_EQ(s.ReadInteger(), -123456);
  EXPECT_TRUE(s.ReadBoolean());
  EXPECT_FALSE(s.ReadBoolean());
  EXPECT_EQ(s.ReadAnsiStr(), "Привет");
  EXPECT_EQ(s.ReadString(), u"Ёлка");
  EXPECT_TRUE(s.CheckEnd(1));
}

// Reads at the end of a stream answer the empty value; what they consume is
// part of the format.
TEST(AxStream, ReadsAtTheEnd) {
  // Position tells how far the read got: 0 when the four bytes of a value or length are not all
  // there, 4 when a length was read but no text followed, as with length 5 and only two bytes
  // left.
  struct TCase {
    const char* Name;
    std::string Bytes;
    // The lambdas below capture nothing, which lets them convert to this plain function pointer.
    bool (*Read)(TAxStream&);
    Int64 Position;
  };
  std::vector<TCase> cases = {
      {"integer with 3 bytes left", std::string("\x01\x02\x03", 3), [](TAxStream& s) { return s.ReadInteger() == 0; }, 0},
      {"boolean at the end", "", [](TAxStream& s) { return !s.ReadBoolean(); }, 0},
      {"string without its length", std::string("\x05\x00", 2), [](TAxStream& s) { return s.ReadAnsiStr().empty(); }, 0},
      {"string longer than the rest", std::string("\x05\x00\x00\x00" "ab", 6),
       [](TAxStream& s) { return s.ReadAnsiStr().empty(); }, 4},
      {"string of negative length", std::string("\xFF\xFF\xFF\xFF" "ab", 6),
       [](TAxStream& s) { return s.ReadAnsiStr().empty(); }, 4},
      {"string of length 0", std::string("\x00\x00\x00\x00" "ab", 6), [](TAxStream& s) { return s.ReadAnsiStr().empty(); }, 4},
  };
  for (auto& c : cases) {
    auto s = StreamOf(c.Bytes);
    EXPECT_TRUE(c.Read(*s)) << c.Name;
    EXPECT_EQ(s->Position(), c.Position) << c.Name;
  }
}

TEST(AxStream, WithoutAStreamNothingHappens) {
  TAxStream s(nullptr);
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write(buf, 4), 0);
  EXPECT_EQ(s.Seek(10, plat::soFromBeginning), 0);
  s.SetSize(10);
}

class StorageFiles : public testing::Test {
 protected:
  AnsiString Path(const char* name) const { return (FDir / name).string(); }
  qrvtest::TTempFolder FTemp;
  // Initialised from FTemp, so it must stay declared after it: members are built in declaration
  // order.
  fs::path FDir{FTemp.Path()};
};

TEST_F(StorageFiles, StreamFilesRoundTrip) {
  TAutoStream s;
  s.WriteAnsiStr("file body");
  s.SaveToFile(Path("a.bin"));
  TAutoStream t;
  // Four bytes go in first, so the loaded data starts at offset 4 and the integer survives.
  t.WriteInteger(7);
  t.LoadFromFile(Path("a.bin"));  // at the current position
  t.Seek(0, plat::soFromBeginning);
  EXPECT_EQ(t.ReadInteger(), 7);
  EXPECT_EQ(t.ReadAnsiStr(), "file body");
}

// Any list with Add takes the section names.
struct TNameList {
  std::vector<AnsiString> Names;
  void Add(const AnsiString& s) { Names.push_back(s); }
};

TEST_F(StorageFiles, MissingReadOnlyFileHasNoStorage) {
  TStorage stg(Path("missing.stg"), true);
  EXPECT_EQ(stg.Stg(), nullptr);
  EXPECT_FALSE(fs::exists(FDir / "missing.stg"));
  // The create flag is true in both calls, yet a read-only storage without a file refuses with an
  // exception instead of creating anything. The delete covers a call that returns an object after
  // all.
  for (auto open : {std::function<void()>([&] { delete stg.OpenStream("A", true); }),
                    std::function<void()>([&] { delete stg.OpenStorage("A", true); })}) {
    try {
      open();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Файл не существует");
    }
  }
  TNameList names;
  stg.GetSectionList(&names);
  EXPECT_TRUE(names.Names.empty());
}

TEST_F(StorageFiles, ElementsAreCreatedOpenedAndExclusive) {
  {
    // The inner scope closes the substorage, the stream and then the storage, in reverse order of
    // declaration, before the file is opened again read-only.
    TStorage stg(Path("data.stg"), false);
    ASSERT_NE(stg.Stg(), nullptr);
    EXPECT_EQ(stg.OpenStream("Missing", false), nullptr);
    std::unique_ptr<TAxStream> a(stg.OpenStream("Данные", true));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Name(), u"Данные");
    a->WriteAnsiStr("stored");
    try {
      // The first handle, a, is still alive here, and that is what makes the second opening fail.
      std::unique_ptr<TAxStream> again(stg.OpenStream("Данные", true));
      ADD_FAILURE() << "second opening allowed";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), plat::STG_E_ACCESSDENIED);
    }
    std::unique_ptr<TStorage> sub(stg.OpenStorage("Sub", true));
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->ReadOnly());
    delete sub->OpenStream("Inner", true);
  }
  TStorage ro(Path("data.stg"), true);
  TNameList names;
  ro.GetSectionList(&names);
  // The comparison includes the order: Sub comes first although it was created after the stream.
  EXPECT_EQ(names.Names, (std::vector<AnsiString>{"Sub", "Данные"}));
  // The name is given in lower case, so the lookup ignores case for Cyrillic letters too.
  std::unique_ptr<TAxStream> a(ro.OpenStream("данные", false));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ReadAnsiStr(), "stored");
  EXPECT_EQ(ro.OpenStream("New", true), nullptr);  // never created read-only
  // An absent substorage throws in a read-only storage, whereas OpenStream above answers null.
  EXPECT_THROW(delete ro.OpenStorage("New", true), EOleSysError);
  std::unique_ptr<TStorage> sub(ro.OpenStorage("Sub", false));
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->ReadOnly());
}

TEST_F(StorageFiles, HeldFileIsReadFromACopyButNotWritten) {
  {
    TStorage stg(Path("held.stg"), false);
    // The temporary pointer dies at the end of the statement, so the stream is closed before its
    // storage.
    std::unique_ptr<TAxStream>(stg.OpenStream("S", true))->WriteAnsiStr("v1");
  }
  fs::create_directory(FDir / "tmp");
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv; from then on oldTmp only tells
  // whether the variable was set.
  std::string savedTmp = oldTmp ? oldTmp : "";
  // Must come before the reader is opened, since its copy is expected in this folder.
  setenv("TMPDIR", (FDir / "tmp").c_str(), 1);
  {
    TStorage writer(Path("held.stg"), false);
    try {
      TStorage second(Path("held.stg"), false);
      ADD_FAILURE() << "a second writer was let in";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), plat::STG_E_SHAREVIOLATION);
    }
    TStorage reader(Path("held.stg"), true);
    std::unique_ptr<TAxStream> s(reader.OpenStream("S", false));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ReadAnsiStr(), "v1");
    // Checked while the reader is alive: the copy keeps the file's own name.
    EXPECT_TRUE(fs::exists(FDir / "tmp" / "held.stg"));
  }
  // Stands after the inner block, so both storages close while TMPDIR still names the test folder.
  // A variable that was not set before is removed, not left empty.
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(StorageFiles, NameWithoutFolderLivesInTheProgramFolder) {
  // The process id keeps parallel runs from sharing one file in the program folder.
  AnsiString name = "qrv_imd_" + std::to_string(getpid()) + ".stg";
  { TStorage stg(name, false); }
  fs::path expected = fs::path(AppPath()) / name;
  EXPECT_TRUE(fs::exists(expected)) << expected;
  fs::remove(expected);
}

}  // namespace
