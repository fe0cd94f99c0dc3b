// Program texts with their line flags, compile state across using
// programs, the editor's program list and facts, and writes of many
// sessions that must each reach the database of their program's key.
#include "CleanSessionFixture.h"

#include "CfgRegistry.h"
#include "PrjStreams.h"
#include "DBTypes.h"
#include "Registry.h"
#include "RegistryX.h"
#include "SysUtils.h"
#include "TempFolder.h"
#include "uProgramStreams.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace runnertest {
namespace {

using ablrunner::TProgramLine;
using ablrunner::TProgramLines;

// A stream of raw pieces: integers (4 bytes) and byte texts as given.
struct TPiece {
  bool IsInt;
  Integer Value;
  const char* Bytes;
};
// Rewinds after writing, so a reader starts at the first piece. The caller owns the returned
// stream; the tests hand it to a unique_ptr at once. Since strlen measures a byte text, a zero
// byte can only be written through an integer piece.
plat::TMemoryStream* Raw(std::initializer_list<TPiece> pieces) {
  auto* stream = new plat::TMemoryStream;
  for (const TPiece& piece : pieces) {
    if (piece.IsInt) qrv::WriteIntegerToStream(stream, piece.Value);
    else stream->WriteBuffer(piece.Bytes, static_cast<Integer>(std::strlen(piece.Bytes)));
  }
  stream->SetPosition(0);
  return stream;
}
TPiece I(Integer value) { return {true, value, nullptr}; }
TPiece B(const char* bytes) { return {false, 0, bytes}; }

// The returned pointer owns the stream. In Lines(lines).get() the temporary lives until the end of
// the full expression, so the stream outlasts the call it is passed to.
std::unique_ptr<plat::TMemoryStream> Lines(const TProgramLines& lines) {
  auto stream = std::make_unique<plat::TMemoryStream>();
  ablrunner::WriteProgramLines(stream.get(), lines);
  return stream;
}

// The cases show the layout a reader expects: a line count, then for each line its flags, its
// length in bytes and the bytes themselves. Each case breaks one of these, and the reader must
// throw before it trusts a count or length that the remaining bytes cannot satisfy.
TEST(ProgramStreamsTest, MalformedTextStreamsAreRefused) {
  struct TCase {
    const char* Name;
    std::initializer_list<TPiece> Pieces;
  };
  // In the fourth case the count is 5, followed by flags 0, length 1, "a" and flags 0, length 1,
  // "b"; the stream ends where the third line's flags are due. The arrays behind the
  // initializer_list members live as long as cases does, because cases is brace-initialised in
  // place; a TCase copied out of it would not keep them alive.
  const TCase cases[] = {
      {"empty", {}},
      {"shorter than a count", {B("\x01\x02\x03")}},
      {"negative count", {I(-1)}},
      {"five lines, two given", {I(5), I(0), I(1), B("a"), I(0), I(1), B("b")}},
      {"length past the end", {I(1), I(0), I(100), B("abc")}},
      {"negative length", {I(1), I(0), I(-4), B("abcd")}},
      {"flags cut", {I(1), B("\x01")}},
      {"huge count", {I(0x7fffffff), I(0), I(0)}},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<plat::TMemoryStream> stream(Raw(c.Pieces));
    EXPECT_THROW(ablrunner::ReadProgramLines(stream.get()), plat::EReadError) << c.Name;
  }
}

// CR LF goes between lines and not after the last one, while splitting takes a terminator as the
// end of a line and not as the start of another. The two are therefore not exact inverses, which
// is why each case names its read-back separately. Flags have no place in the joined text, so only
// texts are compared.
TEST(ProgramStreamsTest, TextsJoinAndSplitAsStored) {
  struct TCase {
    TProgramLines Lines;
    const char* Stored;
    std::vector<const char*> ReadBack;
  };
  // Traced: "a" and an empty line join to "a\r\n", which splits into "a" alone. Two empty lines
  // join to "\r\n" and come back as one. A single empty line and no lines at all both give an
  // empty text, so they cannot be told apart once stored.
  const TCase cases[] = {
      {{{"", 0}}, "", {}},
      {{{"a", 1}, {"", 0}}, "a\r\n", {"a"}},
      {{{"a", 1}, {"b", 3}}, "a\r\nb", {"a", "b"}},
      {{{"", 0}, {"", 0}}, "\r\n", {""}},
      {{}, "", {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Stored, ablrunner::JoinProgramLines(c.Lines));
    std::vector<AnsiString> back;
    for (const TProgramLine& line : ablrunner::SplitProgramText(c.Stored)) back.push_back(line.Text);
    EXPECT_EQ(std::vector<AnsiString>(c.ReadBack.begin(), c.ReadBack.end()), back) << c.Stored;
  }
  std::vector<AnsiString> split;
  // CR ends "x", LF ends "y", and the first CR LF counts as one terminator that ends "z". The
  // second CR LF ends a line with nothing in it, and "w" is a line although no terminator follows.
  for (const TProgramLine& line : ablrunner::SplitProgramText("x\ry\nz\r\n\r\nw")) split.push_back(line.Text);
  EXPECT_EQ((std::vector<AnsiString>{"x", "y", "z", "", "w"}), split) << "CR, LF and CR LF each end a line";
}

class ProgramTextsTest : public TCleanSessionFixture {
 protected:
  // Rows with keys up to 65000 are found through Config and rows with higher keys through System,
  // so a test has to choose between ConfigScalar and DataScalar by the range of its key.
  AnsiString ConfigScalar(const AnsiString& sql) { return Scalar(Config.get(), sql); }
  AnsiString DataScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }
  // An empty title leaves the stored one alone: the malformed stream test saves without a title
  // and still finds "Цел" afterwards.
  bool Put(Integer id, const TProgramLines& lines, const AnsiString& title = AnsiString()) {
    return Storage()->PutProgramText(Runner.Get(), id, Lines(lines).get(), title);
  }
  // A program that is not there gives one marker line with flags -1, so that a test can tell it
  // from a program that exists with no lines, which gives an empty list.
  TProgramLines Get(Integer id, bool reload = false) {
    plat::TMemoryStream stream;
    AnsiString title;
    if (!Storage()->GetProgramText(Runner.Get(), id, &stream, reload, title)) return {{"absent", -1}};
    return ablrunner::ReadProgramLines(&stream);
  }
  static std::vector<AnsiString> Texts(const TProgramLines& lines) {
    std::vector<AnsiString> texts;
    for (const TProgramLine& line : lines) texts.push_back(line.Text);
    return texts;
  }
  static std::vector<Integer> Flags(const TProgramLines& lines) {
    std::vector<Integer> flags;
    for (const TProgramLine& line : lines) flags.push_back(line.Flags);
    return flags;
  }
  // Sets the state directly in place of a compile, so the tests can raise it on programs with no
  // text and then watch which marks a save takes away.
  void Compiled(std::initializer_list<Integer> ids) {
    for (Integer id : ids) Storage()->SetCompiled(id, true);
  }
};

TEST_F(ProgramTextsTest, TextsRoundTripWithTheirFlagsAndTheEdgeForms) {
  const Integer id = AddProgram("Текст", "");
  ASSERT_TRUE(Put(id, {{"начало", 1}, {"конец", 3}}, "Новое имя"));
  // The queries name no key, so they need this program to be the only row of the table in Config;
  // the count of 0 after the deletion below confirms that it was.
  EXPECT_EQ("начало\r\nконец", ConfigScalar("select ProgText from Programs"));
  EXPECT_EQ("Новое имя", ConfigScalar("select Title from Programs"));
  // The joined text checked above has no room for flags, so the 1 and the 3 must have been stored
  // beside it and matched to the lines again by position.
  EXPECT_EQ((std::vector<Integer>{1, 3}), Flags(Get(id)));
  EXPECT_EQ((std::vector<AnsiString>{"начало", "конец"}), Texts(Get(id, true)));

  // One empty line joins to an empty text, which is stored as null and not as an empty string.
  // Reading it gives no lines, so the line count changes from 1 to 0 over a save and a load.
  ASSERT_TRUE(Put(id, {{"", 0}}));
  EXPECT_EQ("1", ConfigScalar("select ProgText is null from Programs")) << "one empty line stores no text";
  EXPECT_TRUE(Get(id).empty());

  ASSERT_TRUE(Put(id, {{"a", 0}, {"", 0}}));
  EXPECT_EQ("a\r\n", ConfigScalar("select ProgText from Programs"));
  EXPECT_EQ(std::vector<AnsiString>{"a"}, Texts(Get(id))) << "the trailing empty line does not survive";

  // A count of no lines and one more byte keeps the row with no text.
  std::unique_ptr<plat::TMemoryStream> five(Raw({I(0), B("x")}));
  // The stray fifth byte is all that separates "save as empty" from "delete". Both calls return
  // true, so the row itself has to be checked to see which one happened.
  EXPECT_TRUE(Storage()->PutProgramText(Runner.Get(), id, five.get(), AnsiString()));
  EXPECT_TRUE(Storage()->ProgramExists(id));
  EXPECT_EQ("1", ConfigScalar("select ProgText is null from Programs"));

  // A count of no lines alone deletes it.
  std::unique_ptr<plat::TMemoryStream> four(Raw({I(0)}));
  EXPECT_TRUE(Storage()->PutProgramText(Runner.Get(), id, four.get(), AnsiString()));
  EXPECT_FALSE(Storage()->ProgramExists(id));
  EXPECT_EQ("0", ConfigScalar("select count(*) from Programs"));
  // A new stream puts the second request at its first byte again. The same four bytes now return
  // false because no row is left to delete.
  four.reset(Raw({I(0)}));
  EXPECT_FALSE(Storage()->PutProgramText(Runner.Get(), id, four.get(), AnsiString())) << "nothing was there";
  EXPECT_EQ((TProgramLines{{"absent", -1}}), Get(id));

  // A key without a row gets one.
  ASSERT_TRUE(Put(65010, {{"р", 0}}));
  // Key 65010 is above 65000, so the new row is looked up through System, while the row deleted
  // above was in Config.
  EXPECT_EQ("р", DataScalar("select ProgText from Programs where ID = 65010"));
}

// A stream has to be decoded to its end before the title, the text or the row is touched. The case
// with a count of 5 and two good lines shows why: code that stored lines while reading would leave
// "a" and "b" behind before it met the missing third line.
TEST_F(ProgramTextsTest, MalformedStreamsChangeNothing) {
  const Integer id = AddProgram("Цел", "");
  ASSERT_TRUE(Put(id, {{"было", 1}}));
  // The first case has no bytes at all. Only a complete count of zero asks for a deletion, so an
  // empty stream must be refused like the cut ones.
  const std::initializer_list<TPiece> bad[] = {
      {}, {B("ab")}, {I(-1)}, {I(1)}, {I(5), I(0), I(1), B("a"), I(0), I(1), B("b")}, {I(1), I(0), I(9), B("a")}};
  for (const auto& pieces : bad) {
    std::unique_ptr<plat::TMemoryStream> stream(Raw(pieces));
    EXPECT_THROW(Storage()->PutProgramText(Runner.Get(), id, stream.get(), "другое"), plat::EReadError);
    // The refused call may have moved the position, so the second one gets its own stream. Key 3
    // belongs to a temporary program, which must refuse the same input although it takes another
    // way to its lines.
    stream.reset(Raw(pieces));
    EXPECT_THROW(Storage()->PutProgramText(Runner.Get(), 3, stream.get(), ""), plat::EReadError);
  }
  EXPECT_TRUE(Storage()->ProgramExists(id)) << "an empty or cut stream deletes nothing";
  EXPECT_EQ("было", ConfigScalar("select ProgText from Programs"));
  EXPECT_EQ("Цел", ConfigScalar("select Title from Programs"));
  EXPECT_EQ((TProgramLines{{"было", 1}}), Get(id));
}

TEST_F(ProgramTextsTest, TemporaryProgramsKeepTheirLinesInTheSessionOnly) {
  // Recording begins before the first save and covers the whole test, so the empty logs at the end
  // show that saving, flag changes, reading and emptying sent no statement to either database.
  LogStatements(Config.get(), "cfg");
  LogStatements(System.get(), "sys");
  ASSERT_TRUE(Put(4, {{"а", 1}, {"", 0}, {"б", 3}}));
  // Temporary lines are not joined into one text on the way, so empty lines and flags come back
  // exactly as given, unlike those of a stored program.
  EXPECT_EQ((TProgramLines{{"а", 1}, {"", 0}, {"б", 3}}), Get(4)) << "the empty line stays";
  std::vector<Integer> flags{2, 0, 1, 7, 7};
  // The program has three lines: 2, 0 and 1 go to them in order and both sevens are dropped. The
  // list is cleared before reading, so the result cannot be what is left of the input.
  Storage()->SetGutters(Runner.Get(), 4, flags);
  flags.clear();
  Storage()->GetGutters(Runner.Get(), 4, flags);
  EXPECT_EQ((std::vector<Integer>{2, 0, 1}), flags) << "flags past the last line are ignored";
  // A list shorter than the program changes only the lines it reaches: 5 replaces the 2, and the
  // other two lines keep their 0 and 1. A stored program behaves differently, as its short list
  // reads as zeros past its end.
  Storage()->SetGutters(Runner.Get(), 4, {5});
  Storage()->GetGutters(Runner.Get(), 4, flags);
  EXPECT_EQ((std::vector<Integer>{5, 0, 1}), flags);
  AnsiString title;
  plat::TMemoryStream stream;
  EXPECT_TRUE(Storage()->GetProgramText(Runner.Get(), 4, &stream, true, title));
  EXPECT_EQ("Временная программа 4", title);
  std::unique_ptr<plat::TMemoryStream> four(Raw({I(0)}));
  // The same four zero bytes that delete a stored row only empty a temporary program. Get then
  // returns an empty list and not the "absent" marker.
  EXPECT_TRUE(Storage()->PutProgramText(Runner.Get(), 4, four.get(), AnsiString()));
  EXPECT_TRUE(Get(4).empty()) << "no lines, and nothing deleted";
  EXPECT_TRUE(LoggedStatements("cfg").empty());
  EXPECT_TRUE(LoggedStatements("sys").empty());
}

TEST_F(ProgramTextsTest, StoredLineFlagsKeepEveryEntryAndShortRowsReadZero) {
  const Integer id = AddProgram("Флаги", "");
  ASSERT_TRUE(Put(id, {{"1", 0}, {"2", 0}, {"3", 0}}));
  // Five flags are given for three lines. For a stored program the list is kept as a whole and not
  // cut to the text, so all five come back.
  Storage()->SetGutters(Runner.Get(), id, {1, 3, 1, 9, 9});
  std::vector<Integer> flags;
  Storage()->GetGutters(Runner.Get(), id, flags);
  EXPECT_EQ((std::vector<Integer>{1, 3, 1, 9, 9}), flags);
  // The new list replaces the old one completely: of 1, 3, 1, 9, 9 nothing remains, and reading
  // the text fills up the missing flags, so {3} gives 3, 0, 0.
  Storage()->SetGutters(Runner.Get(), id, {3});
  EXPECT_EQ((std::vector<Integer>{3, 0, 0}), Flags(Get(id)));

  // 42 is there to be left standing. A caller that reuses a list must clear it first, or it will
  // take the flags of an earlier program for those of one that has none.
  flags = {42};
  Storage()->GetGutters(Runner.Get(), 65020, flags);
  EXPECT_EQ(std::vector<Integer>{42}, flags) << "a program without flags leaves the list as given";
}

// AddProgLink takes the using program first and the used one second. Saving a must reach b, then c
// through b; as a also uses c, the links form a ring, and following them has to end when it
// returns to a. The pair d and e has no link to the ring and shows that unrelated programs keep
// their state.
TEST_F(ProgramTextsTest, SavingAProgramResetsEveryProgramUsingIt) {
  const Integer a = AddProgram("А", "");
  const Integer b = AddProgram("Б", "");
  const Integer c = AddProgram("В", "");
  const Integer d = AddProgram("Г", "");
  const Integer e = AddProgram("Д", "");
  // c uses b, b uses a; e uses d; a and c use each other.
  Storage()->AddProgLink(b, a);
  Storage()->AddProgLink(c, b);
  Storage()->AddProgLink(e, d);
  Storage()->AddProgLink(a, c);
  Compiled({a, b, c, d, e});
  ASSERT_TRUE(Put(a, {{"начало конец", 0}}));
  EXPECT_FALSE(Storage()->GetCompiled(a));
  EXPECT_FALSE(Storage()->GetCompiled(b)) << "uses it directly";
  EXPECT_FALSE(Storage()->GetCompiled(c)) << "uses it through b";
  EXPECT_TRUE(Storage()->GetCompiled(d));
  EXPECT_TRUE(Storage()->GetCompiled(e));

  Compiled({a, b, c});
  // Mapped depends on compiled: taking the compiled mark from b takes its mapped mark too. Here c,
  // which uses b, keeps its own mark, because SetCompiled does not follow the links as a save
  // does.
  Storage()->SetMapped(b, true);
  EXPECT_TRUE(Storage()->GetMapped(b));
  Storage()->SetCompiled(b, false);
  EXPECT_FALSE(Storage()->GetCompiled(b));
  EXPECT_FALSE(Storage()->GetMapped(b));
  EXPECT_TRUE(Storage()->GetCompiled(c)) << "only saving reaches the users";
  Storage()->RefreshProgram(c);
  EXPECT_FALSE(Storage()->GetCompiled(c));
  // Key 500 has no row. Reading its state gives false and setting it is silently without effect,
  // so callers get no sign that the program is missing.
  EXPECT_FALSE(Storage()->GetCompiled(500));
  Storage()->SetCompiled(500, true);
  EXPECT_FALSE(Storage()->ProgramExists(500)) << "absent rows are not made";
}

// A program stops being reset by one it used once its links are cleared
// (its next compile, its deletion), and only then; a link made twice is
// cleared whole.
TEST_F(ProgramTextsTest, ClearedLinksNoLongerResetTheFormerUser) {
  const Integer used = AddProgram("Нужная", "");
  const Integer kept = AddProgram("Осталась", "");
  const Integer left = AddProgram("Ушла", "");
  Storage()->AddProgLink(kept, used);
  // One ClearProgLinks call has to remove both copies. If one stayed behind, the save of used
  // below would still reset left.
  for (int twice = 0; twice < 2; ++twice) Storage()->AddProgLink(left, used);
  Storage()->AddProgLink(left, kept);
  // Links are cleared on the side of the user: those from left go, while the link from kept to
  // used stays, and so kept is still reset by the save.
  Storage()->ClearProgLinks(left);
  Compiled({used, kept, left});
  ASSERT_TRUE(Put(used, {{"начало конец", 0}}));
  EXPECT_FALSE(Storage()->GetCompiled(kept));
  EXPECT_TRUE(Storage()->GetCompiled(left)) << "its links to both were cleared";

  // The way is now left to kept to used, with no direct link from left to used. The mark of left
  // is not raised again below because it still stands from the check above.
  Storage()->AddProgLink(left, kept);
  Compiled({used, kept});
  ASSERT_TRUE(Put(used, {{"начало конец", 0}}));
  EXPECT_FALSE(Storage()->GetCompiled(left)) << "linked again, through the other";
}

TEST_F(ProgramTextsTest, DeletingAProgramDropsItsCachedCodeAndKeptFailure) {
  const Integer broken = AddProgram("Сломана", "");
  // The text assigns to a name that was never declared, so the compile fails. CanRunProgram
  // reports this as false without throwing, and the failure is kept under the key for
  // CheckCompileFailure to throw later.
  Storage()->SetProgramTextField(Runner.Get(), broken, "ProgText", "начало нет_такого := 1; конец");
  const Integer shared = AddProgram("Общая", "начало конец");
  EXPECT_FALSE(Storage()->CanRunProgram(Runner.Get(), broken));
  EXPECT_THROW(Storage()->CheckCompileFailure(broken), std::exception);
  // Makes sure there is code under this key before the deletion; otherwise the null from
  // GetUsedProgram at the end would prove nothing.
  ASSERT_NE(nullptr, Storage()->CheckUsedProgram(Runner.Get(), shared));

  EXPECT_TRUE(Storage()->DeleteProgram(Runner.Get(), broken));
  EXPECT_TRUE(Storage()->DeleteProgram(Runner.Get(), shared));
  EXPECT_FALSE(Storage()->DeleteProgram(Runner.Get(), shared));
  EXPECT_NO_THROW(Storage()->CheckCompileFailure(broken)) << "the failure went with the program";
  EXPECT_EQ(nullptr, Storage()->GetUsedProgram(shared)) << "so did the cached code";
  EXPECT_EQ("0", ConfigScalar("select count(*) from Programs"));
}

TEST_F(ProgramTextsTest, ProgramListPutsTheSessionsTemporaryProgramsFirst) {
  // Replaces the fixture's context by one of a named session with a user account, because the list
  // is checked for the user of each program.
  Runner = Context(RunnerSession("petrov").Get());
  ASSERT_GT(Runner->UserAccount(), 0);
  const Integer first = AddProgram("Первая", "", false, Runner.Get());
  AddProgram("Вторая", "", false, Runner.Get());
  AddProgram("Своя", "", true, Runner.Get());
  // Key 9 is saved before key 2 on purpose. The expected list has 9 first, so temporary programs
  // are not sorted by key.
  ASSERT_TRUE(Put(9, {{"x", 0}}));
  ASSERT_TRUE(Put(2, {{"y", 0}}));
  ASSERT_TRUE(Put(first, {{"z", 0}}));
  plat::TMemoryStream stream;
  Storage()->PackPrograms(Runner.Get(), &stream);
  stream.SetPosition(0);
  // The list opens with the number of programs: two temporary and three stored ones. Each record
  // then holds key, title, time and user, and must be read in this order, since nothing in the
  // stream marks where a field begins.
  ASSERT_EQ(5, qrv::ReadIntegerFromStream(&stream));
  std::vector<AnsiString> seen;
  const AnsiString author = Runner->AccountName(Runner->UserAccount());
  ASSERT_FALSE(author.empty()) << Runner->UserAccount();
  for (int i = 0; i < 5; ++i) {
    const Integer id = qrv::ReadIntegerFromStream(&stream);
    const AnsiString title = qrv::ReadStringFromStream(&stream);
    const double time = qrv::ReadFloatFromStream(&stream);
    const AnsiString user = qrv::ReadStringFromStream(&stream);
    seen.push_back(std::to_string(id) + " " + title);
    EXPECT_NE(0.0, time) << title;
    // The two temporary programs come first and carry the session's login, while the stored ones
    // carry the name that belongs to the account, so the expected text changes at index 2.
    EXPECT_EQ(i < 2 ? AnsiString("petrov") : author, user) << title;
  }
  // Programs added with false get keys 101 and 102, and the one added with true gets 65001, which
  // is in the range kept through System. The list therefore joins rows of both databases after the
  // temporary ones.
  EXPECT_EQ((std::vector<AnsiString>{"9 Временная программа 9", "2 Временная программа 2", "101 Первая", "102 Вторая",
                                     "65001 Своя"}),
            seen);
  EXPECT_TRUE(qrv::CheckStreamEnd(&stream, 1));
}

TEST_F(ProgramTextsTest, ProgramInfoNamesItsAuthorsAndTimes) {
  Runner = Context(RunnerSession("petrov").Get());
  // A second account makes the last change, so creator and updater differ. With one account, a
  // mix-up of the two fields would pass unnoticed.
  TContextUse editor = Context(RunnerSession("sidorov").Get());
  ASSERT_GT(Runner->UserAccount(), 0);
  ASSERT_GT(editor->UserAccount(), 0);
  const Integer id = AddProgram("Сведения", "", false, Runner.Get());
  Storage()->SetProgramTextField(editor.Get(), id, "ProgText", "начало конец");
  qrv::TAnsiStrings info;
  ASSERT_TRUE(Storage()->GetProgramInfo(id, &info));
  EXPECT_EQ("Сведения", info.Values("Title"));
  EXPECT_EQ(Runner->AccountName(Runner->UserAccount()), info.Values("CreateUser"));
  EXPECT_EQ(editor->AccountName(editor->UserAccount()), info.Values("UpdateUser"));
  EXPECT_NE(info.Values("CreateUser"), info.Values("UpdateUser"));
  EXPECT_FALSE(info.Values("CreateTime").empty());
  EXPECT_FALSE(info.Values("UpdateTime").empty());
  // Three ways to get false: a temporary key, a stored key without a row, and no list to fill. The
  // last uses a program that does exist, so the null pointer alone is the cause.
  EXPECT_FALSE(Storage()->GetProgramInfo(3, &info));
  EXPECT_FALSE(Storage()->GetProgramInfo(999, &info));
  EXPECT_FALSE(Storage()->GetProgramInfo(id, nullptr));
}

// In a line's flags, 1 marks code and 2 a breakpoint. The compile sets the 1 on lines with
// instructions and removes the 2 from lines without: the declaration goes from 2 to 0, the first
// assignment from 2 to 3 and the second from 0 to 1.
TEST_F(ProgramTextsTest, CompilingATemporaryProgramMarksItsCodeLines) {
  ASSERT_TRUE(Put(6, {{"П: целое;", 2}, {"начало", 0}, {"П := 1;", 2}, {"П := 2;", 0}, {"конец", 0}}));
  Storage()->CompileSessionProgram(Runner.Get(), 6);
  std::vector<Integer> flags;
  Storage()->GetGutters(Runner.Get(), 6, flags);
  ASSERT_EQ(5u, flags.size());
  EXPECT_EQ(0, flags[0]) << "a declaration has no code: its breakpoint goes";
  EXPECT_EQ(3, flags[2]) << "code, and the breakpoint stays";
  EXPECT_EQ(1, flags[3]);
  TVariant params;
  // П is declared before the body and gives the program its result, so the second assignment
  // decides the value: 2 and not 1.
  EXPECT_EQ("2", Runner->ExecABLProgram(6, params).AsString());
}

TEST_F(ProgramTextsTest, ListingsNeedTheASMFolder) {
  ASSERT_TRUE(Put(5, {{"начало конец", 0}}));
  // Compiling first shows that the missing listing comes from the missing folder and not from a
  // program without code.
  Storage()->CompileSessionProgram(Runner.Get(), 5);
  plat::TMemoryStream stream;
  EXPECT_FALSE(Storage()->GetABLTrsCode(Runner.Get(), 5, &stream)) << "no ASM folder";
  EXPECT_FALSE(Storage()->GetABLTrsCode(Runner.Get(), 101, &stream));
}

// With the ASM folder switched on in the user's settings, a temporary
// compile leaves the instruction listing and the string resources it names.
class ProgramListingTest : public ProgramTextsTest {
 protected:
  void SetUp() override {
    ProgramTextsTest::SetUp();
    // The setting is read when the store opens, from a registry of the
    // test's own.
    const qrvtest::TTempFolder settings;
    // Declared after settings and therefore destroyed before the folder it points to. Both end
    // with SetUp, so the store has to be opened inside this method while the setting can still be
    // found.
    const qrvtest::TScopedEnv registryDir("QRV_REGISTRY_DIR", settings.Path());
    plat::TRegistry registry;
    registry.SetRootKey(plat::HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey("Software\\Corvane\\Settings\\ABLRunner", true));
    registry.WriteString("ASMDebug", "1");
    ASMDir = plat::IncludeTrailingPathDelimiter(DebugDir) + "ASM";
    ASSERT_TRUE(plat::ForceDirectories(ASMDir));
    // Has to follow the write of ASMDebug: the base SetUp ran before the setting existed and could
    // not have picked it up.
    Storage()->Open(Project.Get());
    ASSERT_FALSE(Storage()->ASMDir().empty());
  }
  void TearDown() override {
    // The fixture is taken down before the folder is removed. The error_code form of remove_all
    // reports failure without throwing, so a folder that cannot be removed does not disturb the
    // teardown.
    ProgramTextsTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(ASMDir.c_str(), ignored);
  }
  // The line of each listing row and the resource texts of its header.
  struct TListing {
    std::vector<Integer> Lines;
    std::vector<AnsiString> Strings;
  };
  // Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a function
  // returning TListing does not allow. After a failure it therefore goes on reading.
  TListing Listing(Integer progID) {
    TListing listing;
    auto* stream = new plat::TMemoryStream;
    EXPECT_TRUE(Storage()->GetABLTrsCode(Runner.Get(), progID, stream));
    stream->SetPosition(0);
    plat::TOwned<qrv::TTransporter> reader(plat::Construct<qrv::TTransporter>());
    reader->OpenStream(stream);
    for (reader->First(); !reader->Eof(); reader->Next()) {
      EXPECT_NE(nullptr, reader->FindField("CodePos"));
      EXPECT_NE(nullptr, reader->FindField("Cmnd"));
      EXPECT_NE(nullptr, reader->FindField("Info"));
      listing.Lines.push_back(reader->FieldByName("LineNo")->AsInteger());
    }
    // The string resources are not rows but part of the transporter's info block: an integer that
    // is 0 here, the number of strings, then the strings.
    plat::TMemoryStream header;
    EXPECT_TRUE(reader->GetInfo(&header));
    header.SetPosition(0);
    EXPECT_EQ(0, qrv::ReadIntegerFromStream(&header));
    const Integer count = qrv::ReadIntegerFromStream(&header);
    for (Integer i = 0; i < count; ++i) listing.Strings.push_back(qrv::ReadStringFromStream(&header));
    return listing;
  }

  // Kept as a member because TearDown removes the folder and one test writes a listing file into
  // it.
  AnsiString ASMDir;
};

TEST_F(ProgramListingTest, ATemporaryCompileKeepsItsListingAndStringResources) {
  ASSERT_TRUE(Put(7, {{"П: строка;", 0}, {"переменные Т: строка = 'готово';", 0}, {"начало", 0}, {"П := Т;", 0},
                      {"конец", 0}}));
  // Filled beforehand so that the check for an empty text proves a successful compile clears an
  // old message.
  AnsiString error = "прежняя ошибка";
  ASSERT_TRUE(Storage()->CompileTemporary(Runner.Get(), 7, &error)) << error;
  EXPECT_EQ("", error);
  const TListing listing = Listing(7);
  ASSERT_FALSE(listing.Lines.empty());
  EXPECT_NE(listing.Lines.end(), std::find(listing.Lines.begin(), listing.Lines.end(), 4))
      << "the assignment (line 4, counted from 1) has instructions";
  // Each resource begins with its own position, such as "0:" for the first, so instructions can
  // name a string by its index.
  for (size_t i = 0; i < listing.Strings.size(); ++i)
    EXPECT_TRUE(listing.Strings[i].starts_with(std::to_string(i) + ":")) << listing.Strings[i];
  // The variable's starting text is one of the resources, under its index.
  const auto known = std::count_if(listing.Strings.begin(), listing.Strings.end(),
                                   [](const AnsiString& entry) { return entry.ends_with(":готово"); });
  EXPECT_EQ(1, known);
  // A stored key without a written file has no listing.
  plat::TMemoryStream none;
  EXPECT_FALSE(Storage()->GetABLTrsCode(Runner.Get(), 101, &none));
}

TEST_F(ProgramListingTest, TheEditorAsksForAListingByKey) {
  Session->Admin = true;
  // The command's reply carries the listing's bytes, nothing when none.
  const auto asked = [&](Integer progID) {
    // result and data point into the request, so the request is held here and the bytes are copied
    // out before it goes. A reply without a result node or without data gives an empty string, the
    // same as a listing of no bytes.
    TRequestPtr request = Run(Module.get(), Session.Get(), "GetABLTrsCode", "ProgID=" + std::to_string(progID));
    const qrv::TXMLNodes* result = request->NodeByName("Result", false);
    plat::TStream* data = result ? result->DataOrNull() : nullptr;
    if (!data) return std::string();
    std::string bytes(static_cast<size_t>(data->Size()), '\0');
    data->SetPosition(0);
    if (!bytes.empty()) data->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return bytes;
  };
  ASSERT_TRUE(Put(7, {{"П: целое;", 0}, {"начало", 0}, {"П := 1;", 0}, {"конец", 0}}));
  ASSERT_TRUE(Storage()->CompileTemporary(Runner.Get(), 7));
  // Fetched from the store directly, to compare with the reply byte for byte; a check for a
  // non-empty reply would miss bytes changed or cut on the way.
  plat::TMemoryStream held;
  ASSERT_TRUE(Storage()->GetABLTrsCode(Runner.Get(), 7, &held));
  const std::string temporary = asked(7);
  EXPECT_FALSE(temporary.empty());
  EXPECT_EQ(std::string(static_cast<const char*>(held.Memory()), static_cast<size_t>(held.Size())), temporary);

  // A stored program's listing is the file its key names.
  const Integer id = AddProgram("Сохраненная", "");
  const std::string written = "листинг\r\n";
  plat::TMemoryStream file;
  file.WriteBuffer(written.data(), static_cast<Integer>(written.size()));
  // The file is written by hand and the program never compiled, so the reply can only come from
  // the file named by the key, such as "101.trs" for key 101.
  file.SaveToFile(plat::IncludeTrailingPathDelimiter(ASMDir) + std::to_string(id) + ".trs");
  EXPECT_EQ(written, asked(id));
  EXPECT_EQ("", asked(id + 1)) << "no file";
  EXPECT_EQ("", asked(-3));
  EXPECT_EQ("", asked(9)) << "a temporary key never compiled";
}

TEST_F(ProgramListingTest, CompiledCodeIsKeptUntilTheTextChanges) {
  ASSERT_TRUE(Put(8, {{"П: целое;", 0}, {"начало", 0}, {"П := 1;", 0}, {"конец", 0}}));
  ASSERT_TRUE(Storage()->CompileTemporary(Runner.Get(), 8));
  // These flags serve as a trace. A compile would rewrite them, for instance turning the 2 on the
  // declaration into 0, so finding four twos afterwards shows that the second call used the code
  // it held.
  Storage()->SetGutters(Runner.Get(), 8, {2, 2, 2, 2});
  AnsiString error = "прежняя ошибка";
  EXPECT_TRUE(Storage()->CompileTemporary(Runner.Get(), 8, &error));
  EXPECT_EQ("", error);
  std::vector<Integer> flags;
  Storage()->GetGutters(Runner.Get(), 8, flags);
  EXPECT_EQ((std::vector<Integer>{2, 2, 2, 2}), flags) << "code already held: nothing compiled again";

  // Saving new text must drop the held code, or the next call would succeed with the old program
  // and never see the broken expression.
  ASSERT_TRUE(Put(8, {{"П: целое;", 0}, {"начало", 0}, {"П := (1 + ;", 0}, {"конец", 0}}));
  Integer start = -1;
  Integer end = -1;
  EXPECT_FALSE(Storage()->CompileTemporary(Runner.Get(), 8, &error, &start, &end));
  EXPECT_FALSE(error.empty());
  // Error positions count from the start of the whole text, so the third line begins after the
  // first two lines and their CR LF pairs.
  const Integer thirdLine = static_cast<Integer>(AnsiString("П: целое;\r\nначало\r\n").size());
  EXPECT_GE(start, thirdLine) << "the error lies on the third line";
  EXPECT_GE(end, start);
  EXPECT_FALSE(Runner->CheckTemporaryProcessor(8)->IsReady()) << "a failed compile leaves no code";
}

TEST_F(ProgramTextsTest, PlaceUpdatesNamesTheProgramInARegistryNode) {
  const Integer id = AddProgram("Отчет по остаткам", "");
  // Only the first of the three calls can leave an entry: key 999 has no program to take a name
  // from, and the last call has no path. The count of 1 at the end covers both.
  Storage()->PlaceUpdates("Конфигурация\\Обновления\\Отчеты", id);
  Storage()->PlaceUpdates("Конфигурация\\Обновления\\Отчеты", 999);
  Storage()->PlaceUpdates("", id);
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Конфигурация\\Обновления\\Отчеты", qrv::IConfigRegistry::IID));
  TComPtr<qrv::IRegistryEntry> entry = helper.CurrentNode()->EntryByName("Отчет по остаткам");
  // Only the low byte of the data type is compared, so whatever the higher bits hold does not
  // affect the check.
  EXPECT_EQ(7, entry->Get_DataType() & 0xFF);
  EXPECT_EQ(id, entry->Get_AsInteger());
  EXPECT_EQ(1, helper.CountOfEntries());
}

TEST_F(ProgramTextsTest, WritesOfManySessionsReachTheDatabaseOfTheirKey) {
  constexpr int Threads = 8;
  constexpr int Rounds = 6;
  std::vector<TContextUse> contexts;
  // Two contexts serve eight threads, four threads each, so calls overlap within a session as well
  // as between sessions. The vector is filled before the threads start and only read afterwards.
  for (int s = 0; s < 2; ++s) contexts.push_back(Context(RunnerSession(s ? "petrov" : "sidorov").Get()));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  // Sized in advance so that each thread writes its own element and needs no lock. Exceptions are
  // kept as text because one that left a thread function would end the whole test program.
  std::vector<std::string> failures(Threads);
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      TABLRunnerContext* context = contexts[static_cast<size_t>(t % 2)].Get();
      // Each thread counts itself in and waits for the rest, so the writes start together;
      // otherwise the first threads could be done before the last ones begin.
      ++ready;
      while (ready.load() < Threads) std::this_thread::yield();
      try {
        for (int r = 0; r < Rounds; ++r) {
          // Alternates the target database per round and shifts it per thread, so both are written
          // at the same moment. Each thread makes three programs of each kind, which gives 8 * 6 /
          // 2 = 24 rows per database.
          const bool user = (t + r) % 2 == 0;
          const Integer id = Storage()->CreateNewProgram(context, user, 0);
          const AnsiString text = "т" + std::to_string(t) + "_" + std::to_string(r);
          // The text, such as "т3_5", is unique to thread and round and goes into title, text and
          // short name alike. A row that mixed two writers would show different values in its
          // columns.
          Storage()->PutProgramText(context, id, Lines({{text, 1}}).get(), text);
          Storage()->SetProgramTextField(context, id, "ShortName", text);
        }
      } catch (const std::exception& error) {
        failures[static_cast<size_t>(t)] = error.what();
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ("", failure);
  const int each = Threads * Rounds / 2;
  EXPECT_EQ(std::to_string(each), ConfigScalar("select count(*) from Programs where ID <= 65000"));
  EXPECT_EQ("0", ConfigScalar("select count(*) from Programs where ID > 65000"));
  EXPECT_EQ(std::to_string(each), DataScalar("select count(*) from Programs where ID > 65000"));
  EXPECT_EQ("0", DataScalar("select count(*) from Programs where ID <= 65000"));
  // Every row holds what its own writer wrote.
  for (dbgate::TCfgQueryManager* database : {Config.get(), System.get()})
    for (dbgate::TQueryPtr rows = database->OpenSelect("select Title, ProgText, ShortName from Programs"); !rows->Eof();
         rows->Next()) {
      const AnsiString title = rows->Fields()->Fields(0)->AsString();
      EXPECT_EQ(title, rows->Fields()->Fields(1)->AsString());
      EXPECT_EQ(title, rows->Fields()->Fields(2)->AsString());
    }
}

}  // namespace
}  // namespace runnertest
