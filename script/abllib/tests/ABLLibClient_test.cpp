// The utility procedures that ask the user's client (played from a script
// of replies) and those that work on objects of another module's type (a
// module of people and departments on the real module base).
#include "CalcRange.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "ParamFixture.h"
#include "ParamProcessor.h"
#include "ScriptArgs.h"
#include "ScriptedClient.h"
#include "Streams.h"
#include "UText.h"
#include "mABLLib.h"
#include "uClientFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

namespace ablclienttest {

using abllib::AnsiString;
using abllib::Integer;
using plat::NativeInt;
using plat::TComPtr;
using qrvtest::TScriptedClient;

AnsiString ParamOf(const TScriptedClient::TRequest& request, const AnsiString& name) {
  for (const auto& [key, value] : request.Params)
    if (key == name) return value;
  return "<none>";
}

Integer D(Integer y, Integer m, Integer d) {
  return static_cast<Integer>(plat::EncodeDate(static_cast<plat::Word>(y), static_cast<plat::Word>(m), static_cast<plat::Word>(d)));
}

class ABLLibClientTest : public paramtest::ParamFixture {
 protected:
  void SetUp() override {
    ParamFixture::SetUp();
    Client.AttachTo(*Session);
    Frame = TComPtr<qrv::TParamProcessor>(plat::Construct<qrv::TParamProcessor>(Session.Get()));
  }
  void TearDown() override {
    Session->FreeContexts();
    ParamFixture::TearDown();
  }
  void Call(Integer number, Integer count) {
    Lib->GetResult(Frame.Get(), 12 << 16 | number, 0, static_cast<plat::Word>(count));
  }
  void Assign(Integer number, Integer count) {
    Lib->SetResult(Frame.Get(), 12 << 16 | number, 0, static_cast<plat::Word>(count));
  }
  void Str(Integer i, const AnsiString& text) { Frame->GetStrParam(i)->Assign(text); }
  AnsiString StrParam(Integer i) { return Frame->GetStrParam(i)->AsAnsiString(); }
  AnsiString Text() { return Frame->GetStrResult()->AsAnsiString(); }
  const TScriptedClient::TRequest& Last() { return Client.Requests().back(); }

  plat::TOwned<abllib::TpmABLLib> Lib{plat::Construct<abllib::TpmABLLib>()};
  TScriptedClient Client;
  TComPtr<qrv::TParamProcessor> Frame;
};

TEST_F(ABLLibClientTest, FolderChosenCancelledOrUnanswered) {
  Client.AddReply("ABLLib", "SelectFolder", {{"Result", "0"}, {"Path", "/отмена"}});
  Client.AddReply("ABLLib", "SelectFolder", {{"Result", "1"}, {"Path", "/home/отчеты"}});
  Frame->CheckParamCount(1);
  const struct {
    const char* Given;
    Integer Result;
    const char* Folder;
  } steps[] = {{"/tmp", 0, "/tmp"}, {"/tmp", 1, "/home/отчеты"}, {"/var", 0, "/var"}};  // cancelled, chosen, no answer
  for (const auto& step : steps) {
    Str(0, step.Given);
    Call(109, 1);
    EXPECT_EQ(step.Result, Frame->GetIntResult()) << step.Given;
    EXPECT_ANSI_EQ(step.Folder, StrParam(0));
  }
  ASSERT_EQ(3u, Client.Requests().size());
  EXPECT_ANSI_EQ("/tmp", ParamOf(Client.Requests()[1], "Path"));
  EXPECT_ANSI_EQ("ABLLib", Last().Module);
}

TEST_F(ABLLibClientTest, DatesDefaultToTheWorkingMonth) {
  Session->SetUsedDate(D(2019, 5, 17));
  Client.AddReply("ABLLib", "SelectDates", {{"StartDate", "2020-02-03"}, {"EndDate", "2020-02-29"}});
  Frame->CheckParamCount(2);
  Call(119, 2);
  EXPECT_EQ(1, Frame->GetIntResult());
  EXPECT_ANSI_EQ("2019-05-01", ParamOf(Last(), "StartDate"));
  EXPECT_ANSI_EQ("2019-05-31", ParamOf(Last(), "EndDate"));
  EXPECT_EQ(D(2020, 2, 3), Frame->GetFltParam(0));
  EXPECT_EQ(D(2020, 2, 29), Frame->GetFltParam(1));
  // Dates given are offered as they are; no answer leaves them.
  Frame->SetFltParam(0, D(2021, 7, 2));
  Call(119, 2);
  EXPECT_EQ(0, Frame->GetIntResult());
  EXPECT_ANSI_EQ("2021-07-02", ParamOf(Last(), "StartDate"));
  EXPECT_ANSI_EQ("2020-02-29", ParamOf(Last(), "EndDate"));
  EXPECT_EQ(D(2021, 7, 2), Frame->GetFltParam(0));

  Client.AddReply("ABLLib", "SelectDate", {{"UsedDate", "2022-12-31"}});
  Frame->SetFltParam(0, 0);
  Str(1, "Дата приказа");
  Call(125, 2);
  EXPECT_EQ(1, Frame->GetIntResult());
  EXPECT_ANSI_EQ("2019-05-17", ParamOf(Last(), "UsedDate"));
  EXPECT_ANSI_EQ("Дата приказа", ParamOf(Last(), "Caption"));
  EXPECT_EQ(D(2022, 12, 31), Frame->GetFltParam(0));
  Call(125, 2);
  EXPECT_EQ(0, Frame->GetIntResult());
  EXPECT_EQ(D(2022, 12, 31), Frame->GetFltParam(0));
}

// A date far past the calendar is offered as its last day; one far before
// it goes as no date, as every date before 1900 does; no number at all
// counts as no date given.
TEST_F(ABLLibClientTest, DatesOutOfTheCalendarAreBounded) {
  Session->SetUsedDate(D(2019, 5, 17));
  Frame->CheckParamCount(2);
  Frame->SetFltParam(0, 1e300);
  Frame->SetFltParam(1, -1e300);
  Call(119, 2);
  EXPECT_ANSI_EQ("9999-12-31", ParamOf(Last(), "StartDate"));
  EXPECT_ANSI_EQ("<none>", ParamOf(Last(), "EndDate"));
  Frame->SetFltParam(0, std::nan(""));
  Frame->SetFltParam(1, std::numeric_limits<double>::infinity());
  Call(119, 2);
  EXPECT_ANSI_EQ("2019-05-01", ParamOf(Last(), "StartDate"));
  EXPECT_ANSI_EQ("9999-12-31", ParamOf(Last(), "EndDate"));
  Frame->SetFltParam(0, -1e300);
  Call(125, 1);
  EXPECT_ANSI_EQ("<none>", ParamOf(Last(), "UsedDate"));
}

// A frame whose run can be told to stop, as the script machine's.
class TStoppableFrame : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  bool* GetStopFlag() override { return &Stopped; }
  bool Stopped = false;
};

// A run told to stop before a dialog sends nothing and leaves its
// variables; every kind of request takes that path.
TEST_F(ABLLibClientTest, AStoppedRunAsksTheClientNothing) {
  TComPtr<TStoppableFrame> stoppable(plat::Construct<TStoppableFrame>(Session.Get()));
  Frame = stoppable;
  stoppable->Stopped = true;
  Client.AddReply("ABLLib", "SelectFolder", {{"Result", "1"}, {"Path", "/выбрана"}});
  Client.AddReply("Client", "SelectObject", {{"Result", "1"}, {"ObjRef", "448"}});
  Client.AddReply("ABLLib", "GetClipboardText", {{"Result", "скопировано"}});
  Frame->CheckParamCount(1);
  Str(0, "/tmp");
  Call(109, 1);
  EXPECT_EQ(0, Frame->GetIntResult());
  EXPECT_ANSI_EQ("/tmp", StrParam(0));
  Frame->SetPtrParam(0, qrv::AsPointer(7));
  Call(115, 1);
  EXPECT_EQ(0, Frame->GetIntResult());
  EXPECT_EQ(7, qrv::AsKey(Frame->GetPtrParam(0)));
  Frame->SetIntParam(0, 0);
  Call(179, 1);
  EXPECT_ANSI_EQ("", Text());
  Call(178, 1);
  EXPECT_TRUE(Client.Requests().empty());

  stoppable->Stopped = false;
  Str(0, "/tmp");
  Call(109, 1);
  EXPECT_EQ(1, Frame->GetIntResult());
  EXPECT_ANSI_EQ("/выбрана", StrParam(0));
  Frame->SetPtrParam(0, qrv::AsPointer(7));
  Call(115, 1);
  EXPECT_EQ(448, qrv::AsKey(Frame->GetPtrParam(0)));
  EXPECT_EQ(2u, Client.Requests().size());
}

TEST_F(ABLLibClientTest, CalculationPeriodOfTheWorkingDate) {
  Session->SetUsedDate(D(2019, 5, 17));
  const qrv::TCalcRangeConfig& layout = Lib->CalcRange();
  const Integer expected = qrv::CreateRange(layout, 2019, 5, 17, 1, layout.SourceDisp).Range;
  Client.AddReply("ABLLib", "SelectRange", {{"Range", "12345"}});
  Frame->CheckParamCount(1);
  Frame->SetPtrParam(0, nullptr);
  Call(132, 1);
  EXPECT_EQ(1, Frame->GetIntResult());
  EXPECT_ANSI_EQ(std::to_string(expected), ParamOf(Last(), "Range"));
  EXPECT_ANSI_EQ("4", ParamOf(Last(), "Mode"));
  EXPECT_EQ(12345, qrv::AsKey(Frame->GetPtrParam(0)));
  Call(132, 1);
  EXPECT_EQ(0, Frame->GetIntResult()) << "no answer";
  EXPECT_ANSI_EQ("12345", ParamOf(Last(), "Range")) << "a period given is offered";
  EXPECT_EQ(12345, qrv::AsKey(Frame->GetPtrParam(0)));
}

TEST_F(ABLLibClientTest, MonthRangeThroughTheValueDialog) {
  Client.AddReply("Client", "SelectObject", {{"Result", "0"}});
  Client.AddReply("Client", "SelectObject", {{"Result", "1"}, {"ObjRef", "448"}});
  Frame->CheckParamCount(1);
  Frame->SetPtrParam(0, qrv::AsPointer(7));
  Call(115, 1);
  EXPECT_EQ(0, Frame->GetIntResult());
  EXPECT_EQ(7, qrv::AsKey(Frame->GetPtrParam(0)));
  EXPECT_ANSI_EQ("2630", ParamOf(Last(), "ObjType"));
  EXPECT_ANSI_EQ("7", ParamOf(Last(), "ObjRef"));
  Call(115, 1);
  EXPECT_EQ(1, Frame->GetIntResult());
  EXPECT_EQ(448, qrv::AsKey(Frame->GetPtrParam(0)));
}

TEST_F(ABLLibClientTest, ClipboardBeepAndAvailability) {
  Client.AddReply("ABLLib", "GetClipboardText", {{"Result", "скопировано"}});
  Frame->CheckParamCount(1);
  Frame->SetIntParam(0, 1);
  Call(179, 1);
  EXPECT_ANSI_EQ("скопировано", Text());
  EXPECT_ANSI_EQ("1", ParamOf(Last(), "Files"));
  Frame->SetIntParam(0, 0);
  Call(179, 1);
  EXPECT_ANSI_EQ("", Text()) << "asked again, no answer";
  EXPECT_ANSI_EQ("0", ParamOf(Last(), "Files"));

  Frame->GetStrResult()->Assign("в буфер, с запятой");
  Assign(179, 0);
  EXPECT_ANSI_EQ("SetClipboardText", Last().Token);
  EXPECT_ANSI_EQ("в буфер, с запятой", ParamOf(Last(), "Text"));

  Client.AddReply("ABLLib", "ClipboardAvailable", {{"Result", "0"}});
  Client.AddReply("ABLLib", "ClipboardAvailable", {{"Result", "1"}});
  Client.AddReply("ABLLib", "ClipboardAvailable", {{"Result", ""}});
  for (Integer expected : {0, 1, 0, 0}) {
    Call(184, 1);
    EXPECT_EQ(expected, Frame->GetIntResult());
  }
  EXPECT_TRUE(Last().Params.empty()) << "nothing is sent with it";

  Frame->SetIntParam(0, 2);
  Call(178, 1);
  EXPECT_ANSI_EQ("MessageBeep", Last().Token);
  EXPECT_TRUE(Last().Params.empty());
}

TEST_F(ABLLibClientTest, ABalloonTextStaysOneParameter) {
  const AnsiString text = "Готово: \"a,b\",ProgID=99\r\nвторая строка";
  Frame->CheckParamCount(5);
  Str(0, text);
  Str(1, "Заголовок, с запятой");
  Frame->SetIntParam(2, 2);
  Frame->SetPtrParam(3, qrv::AsPointer(7));
  Frame->SetIntParam(4, 3000);
  Call(182, 5);
  ASSERT_EQ(1u, Client.Requests().size());
  const auto& request = Last();
  EXPECT_ANSI_EQ("BalloonMessage", request.Token);
  ASSERT_EQ(5u, request.Params.size());
  EXPECT_ANSI_EQ(text, ParamOf(request, "Text"));
  EXPECT_ANSI_EQ("Заголовок, с запятой", ParamOf(request, "Title"));
  EXPECT_ANSI_EQ("2", ParamOf(request, "Type"));
  EXPECT_ANSI_EQ("7", ParamOf(request, "ProgID"));
  EXPECT_ANSI_EQ("3000", ParamOf(request, "Delay"));
}

// Files sent with a command: inside the allowed folders only.
class ABLLibShellTest : public ABLLibClientTest {
 protected:
  void SetUp() override {
    ABLLibClientTest::SetUp();
    Root = std::filesystem::temp_directory_path() / ("abllib-shell-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Root);
    for (const char* folder : {"config/sub", "outside", "session", "other"}) std::filesystem::create_directories(Root / folder);
    Write("config/report.txt", "отчет");
    Write("config/sub/deep.txt", "вложенный");
    Write("outside/secret.txt", "секрет");
    Write("session/temp.txt", "временный");
    Write("other/list.txt", "список");
    std::filesystem::create_symlink(Root / "outside/secret.txt", Root / "config/link.txt");
    std::filesystem::create_directory_symlink(Root / "outside", Root / "config/outward");
    std::filesystem::create_directory_symlink(Root / "config/sub", Root / "config/inward");
    Project->ProjectDir = plat::AnsiToUnicode(Path("config"));
    Session->TempDir = Path("session") + "/";
    Session->OnClientRequest = [this](qrv::IXMLRequest* request) {
      qrv::TXMLNodes* node = request->Get_Handle();
      plat::TMemoryStream* data = node->DataOrNull();
      Sent.push_back({request->Get_Param("FileName"),
                      data ? AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()))
                           : AnsiString()});
      return true;
    };
  }
  void TearDown() override {
    std::filesystem::remove_all(Root);
    ABLLibClientTest::TearDown();
  }
  AnsiString Path(const char* relative) { return plat::FromSysPath((Root / relative).string()); }
  void Write(const char* relative, const char* text) { std::ofstream(Root / relative) << plat::AnsiToUtf8(text); }
  // The bytes that went with the command for that file.
  AnsiString Shipped(const AnsiString& fileName, Integer place = 1) {
    Frame->CheckParamCount(3);
    Str(0, fileName);
    Str(1, "open");
    Frame->SetIntParam(2, place);
    Call(141, 3);
    EXPECT_ANSI_EQ(fileName, Sent.back().first);
    return Sent.back().second;
  }
  std::filesystem::path Root;
  std::vector<std::pair<AnsiString, AnsiString>> Sent;
};

TEST_F(ABLLibShellTest, OnlyFilesOfAllowedFoldersTravel) {
  struct {
    AnsiString File;
    const char* Shipped;
  } const cases[] = {
      {Path("config/report.txt"), "отчет"},
      {Path("session/temp.txt"), "временный"},            // the session's temporary folder
      {Path("config/../outside/secret.txt"), ""},          // climbs out
      {Path("config/link.txt"), ""},                       // a link pointing out
      {Path("outside/secret.txt"), ""},
      {Path("config/missing.txt"), ""},
      {Path("config"), ""},                                // a folder is no file
      {"report.txt", "отчет"},                             // relative: from the configuration's folder
      {"sub/deep.txt", "вложенный"},
      {"../outside/secret.txt", ""},
      {Path("config/inward/deep.txt"), "вложенный"},       // a linked folder staying inside
      {Path("config/outward/secret.txt"), ""},             // a linked folder leading out
      {"outward/secret.txt", ""},
  };
  for (const auto& c : cases) EXPECT_ANSI_EQ(plat::AnsiToUtf8(c.Shipped), Shipped(c.File)) << AnsiToUtf8Print(c.File);
  EXPECT_ANSI_EQ("", Shipped(Path("config/report.txt"), 0)) << "without the flag only the name goes";
  // A file past the bound stays behind (a sparse file, so nothing is written).
  std::filesystem::resize_file(Root / "config/report.txt", abllib::MaxClientFileSize + 1);
  EXPECT_ANSI_EQ("", Shipped(Path("config/report.txt")));
  std::filesystem::resize_file(Root / "config/report.txt", 3);
  EXPECT_ANSI_EQ(AnsiString(plat::AnsiToUtf8("отчет")).substr(0, 3), Shipped("report.txt"));

  // Folders named by the setting replace the configuration's own; a
  // relative one counts from the configuration's folder.
  Project->Settings["ClientFileRoots"] = " ../other ; " + Path("outside/none");
  EXPECT_ANSI_EQ(plat::AnsiToUtf8("список"), Shipped(Path("other/list.txt")));
  EXPECT_ANSI_EQ("", Shipped(Path("config/report.txt")));
  EXPECT_ANSI_EQ(plat::AnsiToUtf8("временный"), Shipped(Path("session/temp.txt")));
}

// ---- objects of another module's type

class ABLLibParamObjectsTest : public ABLLibClientTest {
 protected:
  // The first two arguments name the module and the type.
  void Type(Integer count, Integer type = paramtest::otPerson, const AnsiString& module = paramtest::TpmPeople::StrGUID()) {
    Frame->CheckParamCount(count);
    Str(0, module);
    Frame->SetIntParam(1, type);
  }
  static constexpr const char* Missing = "{00000000-0000-0000-0000-0000000000AB}";
};

TEST_F(ABLLibParamObjectsTest, NamesParametersAndTheirTexts) {
  Type(5);
  Frame->SetIntParam(2, 2);
  Frame->SetIntParam(3, 1);
  Frame->SetPtrParam(4, qrv::AsPointer(45000));
  Call(135, 5);
  EXPECT_ANSI_EQ("Петров", Text());
  EXPECT_EQ(1, People->LastFlags);
  EXPECT_EQ(45000, People->LastUsedDate);
  Call(135, 4);
  EXPECT_EQ(0, People->LastUsedDate) << "no date passed";

  Str(3, "Отдел");
  Call(153, 4);
  EXPECT_EQ(10, qrv::AsKey(Frame->GetPtrResult()));
  // Assignments are handed on and change nothing.
  Frame->SetPtrResult(qrv::AsPointer(20));
  Assign(153, 4);
  Call(153, 4);
  EXPECT_EQ(10, qrv::AsKey(Frame->GetPtrResult()));

  Type(6);
  Frame->SetIntParam(2, 2);
  Str(3, "Имя");
  Frame->SetIntParam(4, 2);
  Frame->SetPtrParam(5, qrv::AsPointer(44000));
  Call(154, 6);
  EXPECT_ANSI_EQ("300:2:Имя:2:44000", Text());

  Type(6);
  Str(2, "Отдел");
  Str(3, "прежний");
  Frame->SetIntParam(4, -5);
  Call(167, 6);
  EXPECT_ANSI_EQ(paramtest::TpmPeople::StrGUID(), StrParam(3));
  EXPECT_EQ(paramtest::otDepartment, Frame->GetIntParam(4));
  Type(6, paramtest::otPerson, Missing);
  Str(2, "Отдел");
  Str(3, "прежний");
  Frame->SetIntParam(4, -5);
  Call(167, 6);
  EXPECT_ANSI_EQ("прежний", StrParam(3)) << "no module to ask";
  EXPECT_EQ(-5, Frame->GetIntParam(4));
}

TEST_F(ABLLibParamObjectsTest, ListsLastAndParentValues) {
  qrv::TAnsiStrings params, values;
  Type(3);
  Frame->SetPtrParam(2, &params);
  Call(155, 3);
  ASSERT_EQ(2, params.Count());
  EXPECT_ANSI_EQ("Отдел", params[0]);
  Type(4, paramtest::otDepartment);
  Frame->SetPtrParam(2, &values);
  Call(164, 4);
  ASSERT_EQ(2, values.Count());
  EXPECT_ANSI_EQ("Кадры", values[1]);
  EXPECT_EQ(20, values.GetObjectValue(1));

  const AnsiString people = paramtest::TpmPeople::StrGUID();
  struct {
    AnsiString Module;
    Integer Number;
    Integer Ref;
    Integer Level;
    NativeInt Result;
  } const rows[] = {
      {people, 156, 2, 0, 102}, {Missing, 156, 2, 0, 2}, {people, 170, 2, 1, 2},
      {Missing, 170, 2, 1, 0},  {people, 173, 2, 0, 0},  {Missing, 173, 2, 0, 0},
  };
  for (const auto& row : rows) {
    Type(4, paramtest::otPerson, row.Module);
    Frame->SetIntParam(2, row.Ref);
    Frame->SetIntParam(3, row.Level);
    Call(row.Number, 4);
    EXPECT_EQ(row.Result, Frame->GetIntResult()) << row.Number << " " << AnsiToUtf8Print(row.Module);
  }
}

TEST_F(ABLLibParamObjectsTest, OptionsOfInstalledAndMissingModules) {
  People->Options = 37;
  Type(2);
  Call(158, 2);
  EXPECT_EQ(37, Frame->GetIntResult());
  for (const auto& [type, options] : std::map<Integer, Integer>{{1, 6}, {4, 6}, {5, 70}, {15, 3}, {300, 2}}) {
    Type(2, type, Missing);
    Call(158, 2);
    EXPECT_EQ(options, Frame->GetIntResult()) << type;
  }
}

TEST_F(ABLLibParamObjectsTest, ObjectsByTextWithOneOrSeveralCandidates) {
  // A name matching several people offers them; one match decides.
  People->OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, Integer, NativeInt,
                                   const AnsiString& text, qrv::IXMLNodes* values) -> NativeInt {
    if (!values) return text == "Петров" ? 2 : -1;
    qrv::TXMLNodes* list = values->Get_Handle();
    for (const auto& [id, name] : People->People)
      if (name.find(text) != AnsiString::npos) list->AddObjectValue(name, id);
    return list->Count() == 1 ? list->GetObjectValue(0) : -1;
  };
  const auto find = [&](const char* text, Integer showList) {
    Type(5);
    Str(2, text);
    Frame->SetIntParam(3, 0);
    Frame->SetIntParam(4, showList);
    Call(166, 5);
    return Frame->GetIntResult();
  };
  EXPECT_EQ(2, find("Петров", 0));
  EXPECT_EQ(3, find("Сид", 1));
  EXPECT_TRUE(Client.Requests().empty()) << "one candidate needs no question";

  Client.AddReply("programs", "SelectListIndex", {{"Result", "1"}, {"Index", "1"}});
  Client.AddReply("programs", "SelectListIndex", {{"Result", "1"}, {"Index", "9"}});
  Client.AddReply("programs", "SelectListIndex", {{"Result", "0"}, {"Index", "0"}});
  EXPECT_EQ(2, find("ов", 1)) << "the second of Иванов, Петров, Сидоров";
  EXPECT_ANSI_EQ("programs", Last().Module);
  EXPECT_ANSI_EQ("Иванов,Петров,Сидоров", ParamOf(Last(), "Items"));
  EXPECT_EQ(-1, find("ов", 1)) << "an index outside the list keeps the module's answer";
  EXPECT_EQ(0, find("ов", 1)) << "declined";
  EXPECT_EQ(0, find("ов", 1)) << "no answer";
}

TEST_F(ABLLibParamObjectsTest, EditCreateAndDelete) {
  Client.AddReply("Client", "SelectObject", {{"Result", "0"}});
  Client.AddReply("Client", "SelectObject", {{"Result", "1"}, {"ObjRef", "3"}});
  Type(4);
  Frame->SetIntParam(2, 2);
  Call(165, 3);
  EXPECT_EQ(0, Frame->GetIntResult());
  EXPECT_EQ(2, Frame->GetIntParam(2)) << "cancelled";
  Call(165, 3);
  EXPECT_EQ(1, Frame->GetIntResult());
  EXPECT_EQ(3, Frame->GetIntParam(2));

  Type(2);
  Call(172, 2);
  EXPECT_EQ(77, qrv::AsKey(Frame->GetPtrResult()));
  Type(2, paramtest::otPerson, Missing);
  Call(172, 2);
  EXPECT_EQ(0, qrv::AsKey(Frame->GetPtrResult()));

  for (const auto& [module, ref, result] : {std::tuple<AnsiString, Integer, Integer>{paramtest::TpmPeople::StrGUID(), 1, 1},
                                            {paramtest::TpmPeople::StrGUID(), 2, 0}, {Missing, 1, 0}}) {
    Type(3, paramtest::otPerson, module);
    Frame->SetIntParam(2, ref);
    Call(174, 3);
    EXPECT_EQ(result, Frame->GetIntResult()) << ref;
  }
}

}  // namespace ablclienttest
