// Buffers from scripts: the bytes each kind of value leaves in a buffer
// (saved to a file and compared byte by byte), what reads give back at the
// edges, the bounds of sizes and positions, copies between buffers and
// into the same buffer, Base64 both ways, and buffers bound to files of the
// server and of the client.
#include "BuiltinBuffers.h"

#include "BuiltinPaths.h"
#include "DBTypes.h"
#include "MemberCallsKit.h"
#include "PrintAnsi.h"
#include "ScriptFilesKit.h"
#include "StaticFields.h"
#include "uCPUStaticSet.h"
#include "uScriptFields.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace qrv::abl::test {
namespace {

class BuffersTest : public ScriptFilesTest {
 protected:
  // Runs body with buffers "б", "в" and integers "и", "н" declared.
  AnsiString RunB(const AnsiString& body) {
    Session.Compile("Итог: строка;\r\nпеременные б, в: Буфер; и, н: целое;\r\nначало\r\n" + body + "\r\nконец");
    TProcessor processor;
    AnsiString result;
    Session.Run(processor, [&](TProcessor& p) { result = p.MainStrResult(); });
    return result;
  }
  AnsiString ErrorOfB(const AnsiString& body) {
    try {
      RunB(body);
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return AnsiString();
  }
  // The bytes of a file of the configuration's folder in hex, blank between.
  std::string Hex(const std::string& name) const {
    std::string hex;
    for (const char c : Read("cfg/" + name)) {
      char two[4];
      std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
      hex += hex.empty() ? two : std::string(" ") + two;
    }
    return hex;
  }
};

TEST_F(BuffersTest, EveryKindOfValueLeavesItsBytes) {
  struct Row {
    const char* What;
    const char* Body;
    const char* Bytes;
  } rows[] = {
      {"integer", "б.КакЦелое := 70000;", "70 11 01 00"},
      {"integer past 2^31-1: its low 32 bits", "б.КакЦелое := 2147483653;", "05 00 00 80"},
      {"negative integer", "б.КакЦелое := -2;", "FE FF FF FF"},
      {"float", "б.КакДробное := 1.5;", "00 00 00 00 00 00 F8 3F"},
      {"flags: 1 for any non-zero", "б.КакФлаг := 7; б.КакФлаг := 0;", "01 00"},
      {"text with its length", "б.КакСтрока := 'аб';", "02 00 00 00 E0 E1"},
      {"empty text: the length alone", "б.КакСтрока := '';", "00 00 00 00"},
      {"text without length", "б.КакСтрока(1) := 'xy';", "78 79"},
      {"raw bytes of each argument", "б.Записать('ab', '', 'c');", "61 62 63"},
      {"a byte at the size appends, inside replaces, the position stays",
       "б.Записать('ab'); б.Символ(2) := 'z'; б.Символ(0) := 'Q'; б.Символ(9) := 'w'; б.Символ(1) := '';"
       " б.Записать('c');", "51 00 63"},
      {"size cuts and grows with zeros", "б.Записать('abc'); б.Размер := 1; б.Размер := 3;", "61 00 00"},
      {"a buffer copied into itself", "б.Записать('ab'); б.ЗагрузитьИзБуфера(б, 0);", "61 62 61 62"},
      {"a counted copy from the other's position",
       "в := СоздатьБуфер(); в.Записать('xyz'); в.Позиция := 1; б.ЗагрузитьИзБуфера(в, 2);"
       " в.Позиция := 0; в.СохранитьВБуфер(б, 1);", "79 7A 78"},
      {"part of a buffer copied into itself at its end",
       "б.Записать('abc'); б.Позиция := 1; б.СохранитьВБуфер(б, 2);", "61 62 63 62 63"},
      {"Base64 decoded at the position", "б.Записать('x'); б.ТекстBase64 := 'YWJj';", "78 61 62 63"},
  };
  for (const Row& r : rows) {
    EXPECT_ANSI_EQ(ErrorOfB(AnsiString("б := СоздатьБуфер();") + r.Body + " б.СохранитьВФайл('out.bin');"), "")
        << r.What;
    EXPECT_EQ(Hex("out.bin"), r.Bytes) << r.What;
  }
}

TEST_F(BuffersTest, ReadsAtTheEdges) {
  struct Row {
    const char* What;
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"an integer back from the same start",
       "б.КакЦелое := 70000; б.Позиция := 0; Итог := ЦелоеВСтроку(б.КакЦелое) + ' ' + ЦелоеВСтроку(б.Позиция);",
       "70000 4"},
      {"an integer past 2^31-1 comes back signed",
       "б.КакЦелое := 2147483653; б.Позиция := 0; Итог := ЦелоеВСтроку(б.КакЦелое);", "-2147483643"},
      {"too few bytes: 0, the position stays",
       "б.Записать('abc'); б.Позиция := 1; Итог := ЦелоеВСтроку(б.КакЦелое) + ' ' + ЦелоеВСтроку(б.Позиция)"
       " + ' ' + ДробноеВСтроку(б.КакДробное, 1) + ' ' + ЦелоеВСтроку(б.Позиция);",
       "0 1 0 1"},
      {"a flag at the end: 0, the position stays",
       "б.КакФлаг := 1; Итог := ЦелоеВСтроку(б.КакФлаг) + ЦелоеВСтроку(б.Позиция); б.Позиция := 0;"
       " Итог := Итог + ЦелоеВСтроку(б.КакФлаг);",
       "011"},
      {"an empty text back",
       "б.КакСтрока := ''; б.Позиция := 0; Итог := '[' + б.КакСтрока + ']' + ЦелоеВСтроку(б.Позиция);", "[]4"},
      {"a text back", "б.КакСтрока := 'привет'; б.Позиция := 0; Итог := б.КакСтрока + ЦелоеВСтроку(б.Позиция);",
       "привет10"},
      {"a length past the end: empty, the length consumed",
       "б.КакЦелое := 50; б.Записать('ab'); б.Позиция := 0; Итог := '[' + б.КакСтрока + ']' + ЦелоеВСтроку(б.Позиция);",
       "[]4"},
      {"a negative length: empty, the length consumed",
       "б.КакЦелое := -3; б.Записать('ab'); б.Позиция := 0; Итог := '[' + б.КакСтрока + ']' + ЦелоеВСтроку(б.Позиция);",
       "[]4"},
      {"a text without length: the whole size from position 0",
       "б.Записать('abc'); б.Позиция := 0; Итог := б.КакСтрока(1) + ЦелоеВСтроку(б.Позиция);", "abc3"},
      {"Читать(10) with 4 left gives those 4",
       "б.Записать('123456'); б.Позиция := 2; Итог := б.Читать(10) + ЦелоеВСтроку(б.Позиция) + '[' + б.Читать(0) + ']';",
       "34566[]"},
      {"Символ inside, at the size, below 0",
       "б.Записать('ab'); Итог := б.Символ(1) + '[' + б.Символ(2) + б.Символ(-1) + ']' + ЦелоеВСтроку(б.Позиция);",
       "b[]2"},
      {"Записать counts the bytes",
       "Итог := ЦелоеВСтроку(б.Записать('ab', 'cde')) + ЦелоеВСтроку(б.Записать()) + ЦелоеВСтроку(б.Размер);", "505"},
  };
  for (const Row& r : rows) EXPECT_ANSI_EQ(RunB(AnsiString("б := СоздатьБуфер();") + r.Body), r.Expected) << r.What;
}

TEST_F(BuffersTest, FindReportsTheFirstWholeMatch) {
  struct Row {
    const char* What;
    const char* Data;
    const char* Pattern;
    Integer Expected;
  } rows[] = {
      {"a match after a partial one", "AAB", "AB", 1},
      {"all but the last byte match", "ABD ABD", "ABC", -1},
      {"at the start", "ABC", "AB", 0},
      {"at the very end", "xxxxAB", "AB", 4},
      {"the whole buffer", "AB", "AB", 0},
      {"longer than the buffer", "AB", "ABC", -1},
      {"an empty pattern", "AB", "", -1},
  };
  for (const Row& r : rows) {
    const AnsiString body = AnsiString("б := СоздатьБуфер(); в := СоздатьБуфер(); б.Записать('") + r.Data +
                            "'); в.Записать('" + r.Pattern +
                            "'); б.Позиция := 1; Итог := ЦелоеВСтроку(б.Найти(в)) + ' ' + ЦелоеВСтроку(б.Позиция);";
    EXPECT_ANSI_EQ(RunB(body), std::to_string(r.Expected) + " " + (r.Data[0] ? "1" : "0")) << r.What;
  }
  EXPECT_ANSI_EQ(RunB("б := СоздатьБуфер(); б.Записать('ab'); Итог := ЦелоеВСтроку(б.Найти(в));"), "-1");
  // Zero bytes are bytes like any other.
  EXPECT_ANSI_EQ(RunB("б := СоздатьБуфер(); в := СоздатьБуфер(); б.Записать('a'); б.КакФлаг := 0; б.Записать('b');"
                      "в.КакФлаг := 0; в.Записать('b'); Итог := ЦелоеВСтроку(б.Найти(в));"),
                 "1");
}

TEST_F(BuffersTest, SizesAndPositionsPastTheBoundAreRefused) {
  struct Row {
    const char* What;
    const char* Body;
  } rows[] = {
      {"size 2^31: past any bound", "б.Размер := 2147483648;"},
      {"size 2^31-1, the largest a buffer may have: past the default bound", "б.Размер := 2147483647;"},
      {"size past the bound", "б.Размер := 268435457;"},
      {"negative size", "б.Размер := -1;"},
      {"position past the bound", "б.Позиция := 268435457;"},
      {"negative position", "б.Позиция := -1;"},
  };
  for (const Row& r : rows) {
    const AnsiString error = ErrorOfB(AnsiString("б := СоздатьБуфер(); б.Записать('ab');") + r.Body);
    EXPECT_NE(error.find("буфер"), AnsiString::npos) << r.What;
  }
  // Up to the bound itself a position is taken; nothing is written there.
  EXPECT_ANSI_EQ(RunB("б := СоздатьБуфер(); б.Позиция := 268435456; Итог := ЦелоеВСтроку(б.Позиция) + ' ' +"
                      " ЦелоеВСтроку(б.Размер);"),
                 "268435456 0");
  // A bound set past 2 GiB stops at 2^31-1, the most one stream read or
  // write moves: a position there is taken, one byte further is refused.
  Project().Settings[ScriptFileLimitSetting] = "4096";
  EXPECT_ANSI_EQ(RunB("б := СоздатьБуфер(); б.Позиция := 2147483647; Итог := ЦелоеВСтроку(б.Позиция) + ' ' +"
                      " ЦелоеВСтроку(б.Размер);"),
                 "2147483647 0");
  for (const char* body : {"б.Размер := 2147483648;", "б.Позиция := 2147483648;"})
    EXPECT_NE(ErrorOfB(AnsiString("б := СоздатьБуфер();") + body).find("буфер"), AnsiString::npos) << body;
}

TEST_F(BuffersTest, Base64BothWays) {
  // 100 bytes: longer than one line of 76 characters.
  const AnsiString fill = "б := СоздатьБуфер(); от и := 1 до 100 делать б.Записать('x'); б.Позиция := 7;";
  const AnsiString lines = RunB(fill + "Итог := б.ТекстBase64 + '|' + ЦелоеВСтроку(б.Позиция);");
  EXPECT_NE(lines.find("\r\n"), AnsiString::npos);
  EXPECT_EQ(lines.substr(lines.size() - 2), "|7");
  for (const char* flag : {"1", "2", "-1"}) {
    const AnsiString single = RunB(fill + "Итог := б.ТекстBase64(" + flag + ");");
    EXPECT_EQ(single.find('\r'), AnsiString::npos) << flag;
    EXPECT_EQ(single.find('\n'), AnsiString::npos) << flag;
  }
  EXPECT_ANSI_EQ(RunB(fill + "в := СоздатьБуфер(); в.ТекстBase64 := б.ТекстBase64; Итог := ЦелоеВСтроку(в.Размер) +"
                             " ' ' + ЦелоеВСтроку(в.Найти(б));"),
                 "100 0");

  struct Row {
    const char* What;
    const char* Text;
    const char* Error;  // empty: decoded
    const char* Bytes;  // the buffer after the assignment
  } rows[] = {
      {"no padding", "YWJj", "", "78 61 62 63"},
      {"padding", "YWI=", "", "78 61 62"},
      {"padding left out", "YWI", "", "78 61 62"},
      {"line breaks anywhere", "YW\r\nJj", "", "78 61 62 63"},
      {"a character outside the alphabet", "YW*j", "Base64", "78"},
      {"padding in the middle", "YQ==YWJj", "Base64", "78"},
      {"a lone character left over", "YWJjZ", "Base64", "78"},
      {"three padding characters", "YQ===", "Base64", "78"},
      {"an empty text does nothing", "", "", "78"},
  };
  for (const Row& r : rows) {
    const AnsiString error = ErrorOfB(AnsiString("б := СоздатьБуфер(); б.Записать('x'); и := 1;"
                                                 "попытка б.ТекстBase64 := '") +
                                      r.Text + "'; неудача и := 0; конец; б.СохранитьВФайл('b64.bin');"
                                      "если и = 0 тогда ошибка ПоследняяОшибка;");
    EXPECT_NE(error.find(r.Error), AnsiString::npos) << r.What;
    if (!*r.Error) {
      EXPECT_ANSI_EQ(error, "") << r.What;
    }
    EXPECT_EQ(Hex("b64.bin"), r.Bytes) << r.What;
  }
}

TEST_F(BuffersTest, NoBufferReadsNothing) {
  EXPECT_ANSI_EQ(RunB("Итог := '[' + б.Читать(3) + б.КакСтрока + б.Символ(0) + ']' + ЦелоеВСтроку(б.Размер) +"
                      " ЦелоеВСтроку(б.КакЦелое); б.Размер := 10; б.КакЦелое := 3;"),
                 "[]00");
}

TEST_F(BuffersTest, BuffersOnServerFiles) {
  Put("cfg/in.bin", "hello");
  struct Row {
    const char* What;
    const char* Body;
    const char* Result;
    const char* File;  // cfg/in.bin afterwards
  } rows[] = {
      {"only a name: not loaded, written back when freed",
       "б := СоздатьБуфер('in.bin'); Итог := ЦелоеВСтроку(б.Размер); б.Записать('new');", "0", "new"},
      {"reading: a file stream that reads", "б := СоздатьБуфер('in.bin', Файл_чтение); Итог := б.Читать(9);", "hello",
       "hello"},
      {"reading and writing: a file stream on the file",
       "б := СоздатьБуфер('in.bin', Файл_чтение_запись); б.Позиция := 5; б.Записать('!'); Итог := ЦелоеВСтроку(б.Размер);",
       "6", "hello!"},
      {"saved and loaded whole",
       "б := СоздатьБуфер(); б.Записать('abc'); б.СохранитьВФайл('in.bin'); в := СоздатьБуфер(); в.Записать('zzzzz');"
       " в.ЗагрузитьИзФайла('in.bin'); Итог := в.Читать(9) + ЦелоеВСтроку(в.Размер);",
       "abc3", "abc"},
      {"a buffer saved into a bound one changes it: written back",
       "б := СоздатьБуфер('in.bin'); б.СохранитьВФайл('in.bin'); в := СоздатьБуфер(); в.Записать('new');"
       " в.СохранитьВБуфер(б, 0); Итог := 'ok';",
       "ok", "new"},
      {"a bound buffer saved into another is still changed: written back",
       "б := СоздатьБуфер('in.bin'); б.Записать('data'); в := СоздатьБуфер(); б.СохранитьВБуфер(в, 0); Итог := 'ok';",
       "ok", "data"},
      {"Base64 decoded into a bound buffer: written back",
       "б := СоздатьБуфер('in.bin'); б.СохранитьВФайл('in.bin'); б.ТекстBase64 := 'YWJj'; Итог := 'ok';", "ok", "abc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    Put("cfg/in.bin", "hello");
    EXPECT_ANSI_EQ(RunB(r.Body), r.Result) << r.What;
    EXPECT_EQ(Read("cfg/in.bin"), r.File) << r.What;
  }
  Put("cfg/in.bin", "hello");
  EXPECT_NE(ErrorOfB("б := СоздатьБуфер('in.bin', Файл_чтение); б.Записать('!');"), "");
  EXPECT_EQ(Read("cfg/in.bin"), "hello");
  // Names outside the roots are refused before any file is touched.
  for (const char* name : {"../outside/secret.txt", "out/secret.txt"}) {
    for (const char* mode : {"", ", Файл_чтение", ", Файл_чтение_запись"})
      EXPECT_NE(ErrorOfB(AnsiString("б := СоздатьБуфер('") + name + "'" + mode + "); б.Записать('x');"), "") << name;
    EXPECT_NE(ErrorOfB(AnsiString("б := СоздатьБуфер(); б.Записать('x'); б.СохранитьВФайл('") + name + "');"), "");
  }
  ExpectSentinel();
}

// A buffer on a server file larger than the bound: whatever would take the
// whole file into memory is refused, reads of a part go on.
TEST_F(BuffersTest, FileStreamsPastTheBound) {
  Project().Settings[ScriptFileLimitSetting] = "1";
  Put("cfg/big.bin", std::string(1024 * 1024 + 1, 'a'));
  const AnsiString open = "б := СоздатьБуфер('big.bin', Файл_чтение);";
  struct Row {
    const char* What;
    const char* Body;
    const char* Error;  // empty: runs
    const char* Result;
  } rows[] = {
      {"a count past the bound", "Итог := б.Читать(1048577);", "буфер", ""},
      {"a count past 2^32 whose low bits are small", "Итог := б.Читать(4294967298);", "буфер", ""},
      {"a part", "б.Позиция := 1048570; Итог := б.Читать(1048577);", "", "aaaaaaa"},
      {"the whole file as text", "Итог := б.КакСтрока(1);", "буфер", ""},
      {"the whole file saved", "б.СохранитьВФайл('copy.bin');", "буфер", ""},
      {"the whole file in Base64", "Итог := б.ТекстBase64;", "буфер", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    AnsiString result;
    AnsiString error;
    try {
      result = RunB(open + r.Body);
    } catch (const plat::Exception& e) {
      error = e.Message();
    }
    if (*r.Error) {
      EXPECT_NE(error.find(r.Error), AnsiString::npos) << error;
    } else {
      EXPECT_ANSI_EQ(error, "");
    }
    EXPECT_TRUE(result == r.Result) << result.size() << " bytes read";
  }
  EXPECT_FALSE(Exists("cfg/copy.bin"));
  // A text without length wants the whole size from where the position is:
  // from 1 the bytes are not there, and nothing is read.
  Put("cfg/small.bin", "abc");
  EXPECT_ANSI_EQ(RunB("б := СоздатьБуфер('small.bin', Файл_чтение); б.Позиция := 1; и := 0;"
                      "попытка Итог := б.КакСтрока(1); неудача и := 1; конец;"
                      "Итог := ЦелоеВСтроку(и) + ЦелоеВСтроку(б.Позиция);"),
                 "11");
}

// A load may ask for the first megabytes of a file only: it gets them
// without an error, from the server and from the client (which is told);
// a cut above the bound leaves the bound as it is.
TEST_F(BuffersTest, LoadingCutsToTheMegabytesAsked) {
  Project().Settings[ScriptFileLimitSetting] = "2";
  const std::string big = std::string(1024 * 1024, 'a') + std::string(1024 * 1024 + 5, 'b');
  Put("cfg/big.bin", big);
  Session.Host.Session().Smart = true;
  PlayClientFiles();
  ClientFiles["c:\\big.bin"] = big + "c";  // a client that ignores the size asked
  struct Row {
    const char* Args;
    const char* Result;   // empty: the bound's error
    const char* Request;  // what the client is asked for; nil: nothing
  } rows[] = {
      {"'big.bin', 0, 1", "1048576 aaaa", nullptr},
      {"'c:\\big.bin', 1, 1", "1048576 aaaa", "Client/GetFileStream FileName=c:\\big.bin,Size=1"},
      {"'big.bin', 0, 2", "2097152 bbbb", nullptr},
      {"'big.bin'", "", nullptr},
      {"'big.bin', 0, 0", "", nullptr},
      {"'big.bin', 0, 3", "", nullptr},
      {"'big.bin', 0, -1", "", nullptr},
      {"'c:\\big.bin', 1", "", "Client/GetFileStream FileName=c:\\big.bin,Size=2"},
      {"'c:\\big.bin', 1, 3", "", "Client/GetFileStream FileName=c:\\big.bin,Size=2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Args);
    Requests.clear();
    const AnsiString body = AnsiString("б := СоздатьБуфер(); б.ЗагрузитьИзФайла(") + r.Args +
                            "); б.Позиция := б.Размер - 4; Итог := ЦелоеВСтроку(б.Размер) + ' ' + б.Читать(4);";
    if (*r.Result) {
      EXPECT_ANSI_EQ(RunB(body), r.Result);
    } else {
      EXPECT_NE(ErrorOfB(body).find("больше допустимых"), AnsiString::npos);
    }
    if (r.Request) {
      ASSERT_EQ(Requests.size(), 1u);
      EXPECT_ANSI_EQ(Requests[0], r.Request);
    } else {
      EXPECT_TRUE(Requests.empty());
    }
  }
}

TEST_F(BuffersTest, BuffersOnClientFiles) {
  Session.Host.Session().Smart = true;
  PlayClientFiles();
  ClientFiles["c.bin"] = "data";
  EXPECT_ANSI_EQ(RunB("б := СоздатьБуфер('c.bin', Файл_чтение_запись, 1); Итог := б.Читать(9); б.Записать('+');"),
                 "data");
  EXPECT_EQ(ClientFiles["c.bin"], "data+");
  EXPECT_ANSI_EQ(RunB("б := СоздатьБуфер('c.bin', Файл_чтение, 1); Итог := б.Читать(9); б.Записать('-');"), "data+");
  EXPECT_EQ(ClientFiles["c.bin"], "data+");
  EXPECT_ANSI_EQ(RunB("б := СоздатьБуфер(); б.Записать('xy'); б.СохранитьВФайл('d.bin', 1); Итог := 'ok';"), "ok");
  EXPECT_EQ(ClientFiles["d.bin"], "xy");
}

// A debugger's watch reads values and puts the position back; the members
// that change a buffer are refused.
TEST_F(BuffersTest, WatchesLeaveTheBuffer) {
  TProcessor p;
  Session.Host.Context().Bind(p);
  auto* buffer = plat::Construct<TClientStream>(plat::UnicodeString(), csmRead, nullptr);
  p.Objects().Add(buffer, &p);
  buffer->WriteInt32(70000);
  buffer->SetPosition(0);
  p.Watching = true;
  p.Obj = buffer;
  p.GetResult(1187, 1180, 0);
  EXPECT_EQ(p.IntResult(), 70000);
  EXPECT_EQ(buffer->Position(), 0);
  for (const Integer member : {1183, 1184, 1194}) {
    p.WatchDisabled = false;
    p.GetResult(member, 1180, 0);
    EXPECT_TRUE(p.WatchDisabled) << member;
  }
  EXPECT_EQ(buffer->Size(), 4);
  EXPECT_EQ(buffer->Position(), 0);
  p.Objects().Release(buffer);
}


// Packed data opened on a buffer: read without being handed over, the
// buffer stays the script's and closes the packed data when freed first;
// handed over, it leaves the script's objects and goes with the packed data.
class PackedBufferTest : public ScriptFilesTest, public TMemberCalls {
 public:
  static constexpr Word PackedType = 1360;
  static constexpr Integer OpenBuffer = 1361;

  PackedBufferTest() { Session.Host.Context().Bind(P); }
  ~PackedBufferTest() override { P.Objects().FreeRun(&P); }

  // Three records of one integer field, packed into a buffer of the run.
  TClientStream* PackedBuffer() {
    const plat::TOwned<ablrunner::TCPUStaticSet> set(plat::Construct<ablrunner::TCPUStaticSet>());
    auto* field = plat::Construct<ablrunner::TABLInt32Field>(set.get());
    field->SetFieldName("N");
    field->SetDataSet(set.get());
    set->Open();
    for (Integer i = 1; i <= 3; ++i) {
      set->Append();
      field->SetAsInteger(i * 10);
      set->Post();
    }
    auto* buffer = plat::Construct<TClientStream>(plat::UnicodeString(), csmRead, nullptr);
    P.RegisterObject(buffer);
    PackData(set.get(), buffer);
    buffer->SetPosition(0);
    return buffer;
  }
  TTransporter* NewReader() {
    auto* reader = plat::Construct<TTransporter>();
    P.RegisterObject(reader);
    return reader;
  }
  Int64 Sum(TTransporter& reader) {
    Int64 sum = 0;
    for (reader.First(); !reader.Eof(); reader.Next()) sum += reader.FieldByName("N")->AsInteger();
    return sum;
  }
};

TEST_F(PackedBufferTest, ReadWithoutTakingTheBuffer) {
  TTransporter* reader = NewReader();
  TClientStream* buffer = PackedBuffer();
  Get(reader, OpenBuffer, {ObjArg(buffer), IntArg(1)}, PackedType);
  ASSERT_TRUE(reader->Active());
  EXPECT_EQ(Sum(*reader), 60);
  EXPECT_TRUE(P.Objects().Contains(buffer)) << "still the script's";
  EXPECT_EQ(P.Objects().Release(buffer), rrFreed);
  EXPECT_FALSE(reader->Active()) << "the freed buffer closed the packed data";
  EXPECT_EQ(reader->Stream(), nullptr);
}

TEST_F(PackedBufferTest, HandedOverTheBufferGoesWithThePackedData) {
  TTransporter* reader = NewReader();
  TClientStream* buffer = PackedBuffer();
  Get(reader, OpenBuffer, {ObjArg(buffer), IntArg(0)}, PackedType);
  EXPECT_EQ(Sum(*reader), 60);
  EXPECT_FALSE(P.Objects().Contains(buffer)) << "no longer the script's";
  EXPECT_THROW(Get(buffer, 1182, {}, 1180), plat::Exception) << "a variable still holding it";
  // Freed with the packed data when the run ends (the sanitizer sees a leak otherwise).
}

TEST_F(PackedBufferTest, AnotherOwnersBufferIsNeverTaken) {
  TTransporter* reader = NewReader();
  TClientStream* own = PackedBuffer();
  plat::TOwned<plat::TMemoryStream> shared(plat::Construct<plat::TMemoryStream>());
  shared->CopyFrom(own, 0);
  shared->SetPosition(0);
  P.Objects().Lend(shared.get());
  Get(reader, OpenBuffer, {ObjArg(shared.get()), IntArg(0)}, PackedType);
  EXPECT_EQ(Sum(*reader), 60);
  EXPECT_TRUE(P.Objects().Contains(shared.get()));
  shared.reset();
  EXPECT_FALSE(reader->Active()) << "its owner freed it: the packed data closed";
}

// A buffer the session keeps outlives the run whose packed data reads it:
// it is read through a link, never handed over to die with the run.
TEST_F(PackedBufferTest, ASessionBufferIsNeverTaken) {
  TTransporter* reader = NewReader();
  TClientStream* buffer = PackedBuffer();
  ASSERT_TRUE(P.Objects().Disown(buffer));
  Get(reader, OpenBuffer, {ObjArg(buffer), IntArg(0)}, PackedType);
  EXPECT_EQ(Sum(*reader), 60);
  TLiveObject entry;
  ASSERT_TRUE(P.Objects().Find(buffer, entry)) << "still the session's";
  EXPECT_EQ(entry.Tenure, otSession);
  P.Objects().FreeRun(&P);
  EXPECT_TRUE(P.Objects().Contains(buffer)) << "the run ended, the session's buffer lives";
  EXPECT_EQ(buffer->Size() > 0, true);
}

// A buffer and the packed data reading it, freed at the same moment on two
// threads, round after round, each side in turn on the other thread: the
// buffer's side must never reach packed data whose destruction has begun
// (AddressSanitizer and ThreadSanitizer builds see it when it does).
TEST_F(PackedBufferTest, ABufferAndItsReaderFreedOnTwoThreads) {
  TClientStream* packed = PackedBuffer();
  for (Integer round = 0; round < 1000; ++round) {
    auto* reader = plat::Construct<TTransporter>();
    auto* buffer = plat::Construct<plat::TMemoryStream>();
    buffer->CopyFrom(packed, 0);
    buffer->SetPosition(0);
    P.Objects().Lend(reader);
    P.Objects().Lend(buffer);
    Get(reader, OpenBuffer, {ObjArg(buffer), IntArg(1)}, PackedType);
    ASSERT_TRUE(reader->Active());
    // Both leave the script's objects: only the two threads touch them now.
    P.Objects().Remove(reader);
    P.Objects().Remove(buffer);
    std::atomic<bool> go{false};
    plat::TObject* other = round % 2 ? static_cast<plat::TObject*>(reader) : buffer;
    plat::TObject* mine = round % 2 ? static_cast<plat::TObject*>(buffer) : reader;
    std::thread freeOther([&go, other] {
      while (!go.load()) {
      }
      plat::Free(other);
    });
    go.store(true);
    plat::Free(mine);
    freeOther.join();
  }
}

// Handed over after being read as a borrowed buffer, the buffer dies with
// the packed data, once, and its end touches no other packed data.
TEST_F(PackedBufferTest, ABorrowedBufferHandedOverLaterDiesOnce) {
  TTransporter* reader = NewReader();
  TClientStream* buffer = PackedBuffer();
  Get(reader, OpenBuffer, {ObjArg(buffer), IntArg(1)}, PackedType);
  buffer->SetPosition(0);
  Get(reader, OpenBuffer, {ObjArg(buffer), IntArg(0)}, PackedType);
  EXPECT_EQ(Sum(*reader), 60);
  EXPECT_FALSE(P.Objects().Contains(buffer));
  TTransporter* other = NewReader();
  Get(other, OpenBuffer, {ObjArg(PackedBuffer()), IntArg(1)}, PackedType);
  // Closing frees the buffer through the packed data.
  reader->Close();
  EXPECT_EQ(reader->Stream(), nullptr);
  EXPECT_EQ(P.Objects().Release(reader), rrFreed);
  ASSERT_TRUE(other->Active());
  EXPECT_EQ(Sum(*other), 60);
}

// Packed data that moved on from a borrowed buffer and was freed before
// that buffer: the buffer's end must not reach it (AddressSanitizer sees
// it when the packed data stays listed under the buffer it left).
TEST_F(PackedBufferTest, PackedDataFreedBeforeABufferItLeft) {
  TTransporter* reader = NewReader();
  TClientStream* first = PackedBuffer();
  TClientStream* second = PackedBuffer();
  Get(reader, OpenBuffer, {ObjArg(first), IntArg(1)}, PackedType);
  Get(reader, OpenBuffer, {ObjArg(second), IntArg(1)}, PackedType);
  EXPECT_EQ(P.Objects().Release(reader), rrFreed);
  EXPECT_EQ(P.Objects().Release(first), rrFreed);
  EXPECT_EQ(P.Objects().Release(second), rrFreed);
}

TEST_F(PackedBufferTest, OpeningAnotherBufferForgetsTheFirst) {
  TTransporter* reader = NewReader();
  TClientStream* first = PackedBuffer();
  TClientStream* second = PackedBuffer();
  Get(reader, OpenBuffer, {ObjArg(first), IntArg(1)}, PackedType);
  Get(reader, OpenBuffer, {ObjArg(second), IntArg(1)}, PackedType);
  P.Objects().Release(first);
  ASSERT_TRUE(reader->Active()) << "reads the second";
  EXPECT_EQ(Sum(*reader), 60);
  // Freeing the packed data first leaves the buffer as it was.
  P.Objects().Release(reader);
  EXPECT_EQ(second->Size() > 0, true);
  P.Objects().Release(second);
}

TEST_F(PackedBufferTest, BrokenDataHandedOverIsNotLost) {
  TTransporter* reader = NewReader();
  auto* buffer = plat::Construct<TClientStream>(plat::UnicodeString(), csmRead, nullptr);
  P.RegisterObject(buffer);
  // A header that promises records far past the data.
  for (const Integer value : {1, 1, 56, 1 << 30, 0x03545253}) buffer->WriteInt32(value);
  buffer->SetPosition(0);
  EXPECT_THROW(Get(reader, OpenBuffer, {ObjArg(buffer), IntArg(0)}, PackedType), plat::Exception);
  EXPECT_FALSE(reader->Active());
  // No buffer and no packed data: nothing happens.
  Get(reader, OpenBuffer, {ObjArg(nullptr), IntArg(0)}, PackedType);
  Get(nullptr, OpenBuffer, {ObjArg(PackedBuffer()), IntArg(0)}, PackedType);
}

}  // namespace
}  // namespace qrv::abl::test
