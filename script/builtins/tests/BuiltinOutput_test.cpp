// The global procedures that talk to the user, with the client played by a
// script of replies: each request's module, token and parameters (zero
// integers absent), the reply's result and what is written back, the
// results without a reply, the procedures a debugger's watch refuses or
// skips, the list chooser's lists taken back from the request, a chosen
// file's contents kept in the session's temporary folder under its bare
// name, names kept whole in comma-text parameters, and the output window.
#include "BuiltinOutput.h"

#include "BuiltinTestKit.h"
#include "FakeProjectManager.h"
#include "Files.h"
#include "StringsX.h"
#include "GlobalCalls.h"
#include "PrintAnsi.h"
#include "TempFolder.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qrv::abl::test::dialog_procs {
namespace {

enum : Integer {
  Message = 1007, StepProgress = 1010, ShowDataSet = 1019, NewList = 1011, Dialog = 1025, Execute = 1028, EditText = 1041,
  ShowOutPut = 1043, HideOutPut = 1044, OutPutText = 1045, ClearOutPut = 1046, SaveOutPut = 1047,
  SelectFile = 1051, OutPutEnabled = 1063, Calculator = 1073, InputText = 1076, NewParamDialog = 1102,
  ProgressText = 1103, SystemMessage = 1107, SelectFromList = 1130, SelectImageIndex = 1101, NewModalDialog = 1126,
};

// A request as "Module/Token Name=Value|Name=Value".
AnsiString Seen(const qrvtest::TScriptedClient::TRequest& r) {
  AnsiString text = r.Module + "/" + r.Token;
  for (size_t i = 0; i < r.Params.size(); ++i)
    text += (i == 0 ? " " : "|") + r.Params[i].first + "=" + r.Params[i].second;
  return text;
}

class OutputProcsTest : public ::testing::Test {
 protected:
  OutputProcsTest() { Session.Host.Context().Bind(P); }

  TLibOptions Options() {
    TLibOptions options;
    options.FilesDir = Folder.Path();
    return options;
  }
  TCallOutcome Call(Integer number, const std::vector<TCallArg>& args) { return CallGlobal(P, number, args); }
  qrvtest::TScriptedClient& Client() { return Session.Host.Client(); }
  std::vector<AnsiString> Requests() {
    std::vector<AnsiString> seen;
    for (const auto& r : Client().Requests()) seen.push_back(Seen(r));
    return seen;
  }

  qrvtest::TTempFolder Folder;
  TLibSession Session{Options()};
  TProcessor P;
};

TEST_F(OutputProcsTest, ClientRequestsRepliesAndWriteBacks) {
  struct TCase {
    const char* Reply;  // the client's script line, "" for no answer
    Integer Number;
    std::vector<TCallArg> Args;
    const char* Request;
    Int64 Result;
    Integer Written = -1;  // the argument written back, -1 for none
    const char* WrittenText = "";
  } const cases[] = {
      {"Client/MessageBox: Result=6", Message, {}, "Client/MessageBox Message=Сообщение|DlgType=2|Buttons=1", 6},
      {"", Message, {"Привет", 0, 0}, "Client/MessageBox Message=Привет", 1},
      {"Client/MessageBox: Result=7", Message, {"Да?", 3, 4}, "Client/MessageBox Message=Да?|DlgType=3|Buttons=4", 7},
      {"programs/InputText: Result=1, Text=новый", EditText, {"Заголовок", "старый", 100},
       "programs/InputText Caption=Заголовок|Text=старый|Length=100|MultiLines=1", 1, 1, "новый"},
      {"programs/InputText: Result=0, Text=новый", EditText, {"З", "старый", 0},
       "programs/InputText Caption=З|Text=старый|MultiLines=1", 0, 1, "старый"},
      {"", EditText, {"З", "старый", 5}, "programs/InputText Caption=З|Text=старый|Length=5|MultiLines=1", 0, 1,
       "старый"},
      {"programs/InputText: Result=1, \"Text=a, b\"", InputText, {"З", "Имя", "a"},
       "programs/InputText Caption=З|Title=Имя|Text=a", 1, 2, "a, b"},
      {"", InputText, {"З", "Имя", "a"}, "programs/InputText Caption=З|Title=Имя|Text=a", 0, 2, "a"},
      {"programs/SelectFile: Result=1, FileName=c:\\y.txt, Index=2", SelectFile, {"c:\\x.txt", "*.txt", 0},
       "programs/SelectFile FileName=c:\\x.txt|Filter=*.txt", 1, 0, "c:\\y.txt"},
      {"programs/SelectFile: Result=1, FileName=b.txt, Index=3", SelectFile, {"a.txt", "*.*", 0, 0},
       "programs/SelectFile FileName=a.txt|Filter=*.*|Type=1", 1, 0, "b.txt"},
      {"programs/SelectFile: Result=2, FileName=b.txt", SelectFile, {"a.txt", "*.*", 2},
       "programs/SelectFile FileName=a.txt|Filter=*.*|Type=2", 2, 0, "a.txt"},
      {"", SelectFile, {"a.txt", "*.*"}, "programs/SelectFile FileName=a.txt|Filter=*.*|Type=1", 0, 0, "a.txt"},
      {"programs/RunNativeProgram: Result=3", Execute, {"prog.exe", "a; rm x", 1},
       "programs/RunNativeProgram FileName=prog.exe|Params=a; rm x|Options=1", 3},
      {"", Execute, {"prog.exe", "", 0}, "programs/RunNativeProgram FileName=prog.exe", 0},
  };
  for (const TCase& c : cases) {
    TLibSession session{Options()};
    TProcessor p;
    session.Host.Context().Bind(p);
    AnsiString error;
    ASSERT_TRUE(session.Host.Client().Load(c.Reply, error)) << error;
    const TCallOutcome out = CallGlobal(p, c.Number, c.Args);
    const auto& requests = session.Host.Client().Requests();
    ASSERT_EQ(requests.size(), 1u) << c.Request;
    EXPECT_ANSI_EQ(Seen(requests[0]), c.Request);
    EXPECT_EQ(out.Int, c.Result) << c.Request;
    if (c.Written >= 0) EXPECT_ANSI_EQ(out.ParamTexts[static_cast<size_t>(c.Written)], c.WrittenText) << c.Request;
  }
}

// While a debugger evaluates a watch, the dialogs refuse (the watch is not
// shown) or skip; none of them asks the client.
TEST_F(OutputProcsTest, WatchesRefuseOrSkipDialogs) {
  const Pointer list = Call(NewList, {"a"}).Ptr;
  struct TCase {
    Integer Number;
    std::vector<TCallArg> Args;
    bool Refused;
  } const cases[] = {
      {Message, {"m"}, true},          {InputText, {"a", "b", "c"}, true}, {SelectFromList, {list, list}, true},
      {Execute, {"p", "", 0}, true},   {NewParamDialog, {}, true},         {SystemMessage, {1, 2, 3}, true},
      {NewModalDialog, {"Раздел"}, true}, {SelectImageIndex, {3}, true},
      {ShowDataSet, {Pointer{nullptr}, "Т", 0, 2}, true},
      {EditText, {"a", "b", 1}, false}, {SelectFile, {"a", "b"}, false},
  };
  P.Watching = true;
  for (const TCase& c : cases) {
    P.WatchDisabled = false;
    P.SetIntResult(42);
    Call(c.Number, c.Args);
    EXPECT_EQ(P.WatchDisabled, c.Refused) << c.Number;
    EXPECT_EQ(P.IntResult(), 42) << c.Number;
  }
  P.Watching = false;
  EXPECT_TRUE(Client().Requests().empty());
}

TEST_F(OutputProcsTest, ListChooserTakesTheListsBackFromTheRequest) {
  const Pointer source = Call(NewList, {"a\r\nc d\r\nb"}).Ptr;
  const Pointer chosen = Call(NewList, {""}).Ptr;
  EXPECT_EQ(Call(SelectFromList, {source, Pointer{nullptr}, "Выбор"}).Int, 0);
  EXPECT_EQ(Call(SelectFromList, {Pointer{nullptr}, chosen}).Int, 0);
  EXPECT_TRUE(Client().Requests().empty()) << "a missing list asks nothing";

  AnsiString sentSource, sentChosen;
  Session.Host.Session().OnClientRequest = [&](IXMLRequest* request) {
    sentSource = request->Get_Param("SourList");
    sentChosen = request->Get_Param("DestList");
    request->Set_Param("SourList", "b");
    request->Set_Param("DestList", "a,\"c d\"");
    request->ItemByName("Result", -1)->Set_Value("Result", "1");
    return true;
  };
  EXPECT_EQ(Call(SelectFromList, {source, chosen, "Выбор", "Все", "Выбранные"}).Int, 1);
  EXPECT_ANSI_EQ(sentSource, "a,\"c d\",b");
  EXPECT_ANSI_EQ(sentChosen, "");
  auto* sourceList = static_cast<TAnsiStrings*>(source);
  auto* chosenList = static_cast<TAnsiStrings*>(chosen);
  ASSERT_EQ(chosenList->Count(), 2);
  EXPECT_ANSI_EQ(chosenList->Get(1), "c d");
  ASSERT_EQ(sourceList->Count(), 1);
  EXPECT_ANSI_EQ(sourceList->Get(0), "b");

  Session.Host.Session().OnClientRequest = [&](IXMLRequest* request) {
    request->Set_Param("DestList", "x");
    request->ItemByName("Result", -1)->Set_Value("Result", "0");
    return true;
  };
  EXPECT_EQ(Call(SelectFromList, {source, chosen}).Int, 0);
  EXPECT_EQ(chosenList->Count(), 2) << "only a choice takes the lists back";
}

// The file's contents land in the session's temporary folder under the
// last part of the client's name; a name that is no plain file name is a
// script error and nothing is written.
TEST_F(OutputProcsTest, ChosenFileIsKeptInTheSessionFolder) {
  AnsiString replyName;
  Session.Host.Session().OnClientRequest = [&](IXMLRequest* request) {
    TXMLNodes* result = request->ItemByName("Result", -1)->Get_Handle();
    result->SetValue("Result", "1");
    result->SetValue("FileName", replyName);
    result->SetValue("Index", "4");
    result->GetData()->Write("hello", 5);
    return true;
  };
  struct TCase {
    const char* Name;
    const char* Stored;  // nullptr: refused
  } const cases[] = {
      {"C:\\Users\\me\\отчёт.txt", "отчёт.txt"},
      {"../../etc/passwd", "passwd"},
      {"plain.bin", "plain.bin"},
      {"..", nullptr},
      {"C:\\dir\\..", nullptr},
      {"dir/", nullptr},
      {"", nullptr},
      {"C:x", "x"},
      {"D:\\a\\E:y", "y"},
      {nullptr, nullptr},  // a name one byte past the longest
  };
  const std::string longest(255, 'n');
  const std::string overlong = "C:\\" + longest + "n";
  for (const TCase& c : cases) {
    replyName = c.Name ? c.Name : overlong.c_str();
    if (!c.Stored) {
      EXPECT_THROW(Call(SelectFile, {"x", "*.*", 1, 0}), EWorkFlowError) << replyName;
      continue;
    }
    const TCallOutcome out = Call(SelectFile, {"x", "*.*", 1, 0});
    EXPECT_EQ(out.Int, 1);
    EXPECT_ANSI_EQ(out.ParamTexts[0], Folder.File(c.Stored));
    EXPECT_EQ(out.ParamInts[3], 4);
    std::ifstream file(plat::ToSysPath(Folder.File(c.Stored)), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "hello") << c.Name;
  }
  replyName = ("C:\\" + longest).c_str();
  EXPECT_ANSI_EQ(Call(SelectFile, {"x", "*.*", 1, 0}).ParamTexts[0], Folder.File(longest));
  EXPECT_FALSE(std::filesystem::exists(Folder.File("../passwd")));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 6u);
}

// A session that keeps no temporary folder has nowhere to put the file:
// the error says so rather than blaming the name.
TEST_F(OutputProcsTest, ChosenFileWithoutATemporaryFolder) {
  Session.Host.Session().TempDir = "";
  Session.Host.Session().OnClientRequest = [](IXMLRequest* request) {
    TXMLNodes* result = request->ItemByName("Result", -1)->Get_Handle();
    result->SetValue("Result", "1");
    result->SetValue("FileName", "plain.bin");
    result->GetData()->Write("hello", 5);
    return true;
  };
  try {
    Call(SelectFile, {"x", "*.*", 1, 0});
    ADD_FAILURE() << "stored without a folder";
  } catch (const EWorkFlowError& e) {
    EXPECT_ANSI_EQ(e.Message(), "Нет временного каталога сеанса для файла, полученного от клиента: \"plain.bin\"");
  }
}

TEST_F(OutputProcsTest, OutputWindowAndItsFlag) {
  Call(OutPutText, {"a", "b", "c"});
  Call(OutPutText, {});
  Call(ShowOutPut, {});
  Call(ClearOutPut, {});
  Call(HideOutPut, {});
  Call(Calculator, {});
  Call(SaveOutPut, {"мой файл, \"копия\".txt"});
  const std::vector<AnsiString> output = Session.Host.Context().Output;
  ASSERT_EQ(output.size(), 2u);
  EXPECT_ANSI_EQ(output[0], "abc");
  EXPECT_ANSI_EQ(output[1], "");
  const std::vector<AnsiString> expected = {
      "programs/ShowOutPut", "programs/ClearOutPut", "programs/HideOutPut", "programs/ShowCalculator",
      "programs/SaveOutPut FileName=мой файл, \"копия\".txt"};
  EXPECT_EQ(Requests(), expected);

  EXPECT_EQ(Call(OutPutEnabled, {}).Int, 0);
  P.SetIntResult(0);
  CallGlobal(P, OutPutEnabled, {}, false);
  EXPECT_EQ(Call(OutPutEnabled, {}).Int, 1);
  P.SetIntResult(5);
  CallGlobal(P, OutPutEnabled, {}, false);
  EXPECT_EQ(Call(OutPutEnabled, {}).Int, 0);
  AssignGlobalText(P, ProgressText, "шаг");
  EXPECT_ANSI_EQ(Call(ProgressText, {}).Text, "");
  EXPECT_EQ(Call(StepProgress, {1}).Int, 0);
}

// The joined output is bounded like any text a procedure builds: the
// running total is checked before each argument is added.
TEST_F(OutputProcsTest, OutputTextIsBounded) {
  P.SetMaxTextSize(6);
  Call(OutPutText, {"abc", "def"});
  EXPECT_THROW(Call(OutPutText, {"abc", "def", "g"}), EABLError);
  EXPECT_THROW(Call(OutPutText, {"abcdefg"}), EABLError);
  const std::vector<AnsiString> output = Session.Host.Context().Output;
  ASSERT_EQ(output.size(), 1u);
  EXPECT_ANSI_EQ(output[0], "abcdef");
}

TEST_F(OutputProcsTest, SessionDialogIsOneAndNewDialogsAreOwnedByTheRun) {
  const Pointer first = Call(Dialog, {}).Ptr;
  EXPECT_EQ(Call(Dialog, {}).Ptr, first);
  EXPECT_EQ(first, Session.Host.Context().GetParamNodes(""));
  const Integer owned = P.Objects().Count();
  const Pointer a = Call(NewParamDialog, {}).Ptr;
  const Pointer b = Call(NewParamDialog, {}).Ptr;
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a, first);
  EXPECT_EQ(P.Objects().Count(), owned + 2);
  const AnsiString path = static_cast<TXMLNodes*>(a)->GetValue("Path");
  EXPECT_EQ(path.rfind("ParamDialogs\\{", 0), 0u) << path;
  EXPECT_EQ(path.size(), std::string("ParamDialogs\\").size() + 38);
}

// The configuration's image list: a pick moves the index on by ten.
class TPickingImages : public plat::TInterfaced<plat::TInterfacedObject, IResources> {
 public:
  explicit TPickingImages(bool picks) : FPicks(picks) {}
  AnsiString GetImageFile(Integer, Integer, plat::IInterface*) override { return {}; }
  WordBool SelectImageIndex(Integer& index) override {
    if (!FPicks) return 0;
    index += 10;
    return -1;
  }

 private:
  bool FPicks = false;
};

TEST_F(OutputProcsTest, AnImageIndexComesBackOnlyWithAPick) {
  auto& project = *static_cast<qrvtest::TFakeProjectManager*>(Session.Host.Session().Project.Get());
  const struct {
    const char* What;
    int Images;  // -1 none in the configuration, 0 a list that never picks, 1 one that does
    Int64 Result;
    Int64 Index;
  } cases[] = {
      {"no image list", -1, 0, 3},
      {"the list answers no", 0, 0, 3},
      {"a pick", 1, 1, 13},
  };
  for (const auto& c : cases) {
    project.Interfaces.erase(IResources::IID);
    if (c.Images >= 0)
      project.Interfaces[IResources::IID] =
          TComPtr<plat::IInterface>(static_cast<IResources*>(plat::Construct<TPickingImages>(c.Images == 1)));
    const TCallOutcome outcome = Call(SelectImageIndex, {3});
    EXPECT_EQ(outcome.Int, c.Result) << c.What;
    EXPECT_EQ(outcome.ParamInts[0], c.Index) << c.What;
  }
  project.Interfaces.erase(IResources::IID);
}

// A host that makes no modal dialogs gives no object.
TEST_F(OutputProcsTest, NoModalDialogWhereTheHostMakesNone) {
  P.SetPtrResult(&P);
  EXPECT_EQ(Call(NewModalDialog, {"{6E0F5A10-1C2B-4D3E-8F40-00000000DEAD}"}).Ptr, nullptr);
}

// Without a host that shows tables the answer is 0; the selection list,
// given as a number, is checked like any object.
TEST_F(OutputProcsTest, ShowDataSetChecksItsSelectionList) {
  const Pointer list = Call(NewList, {"a"}).Ptr;
  EXPECT_EQ(Call(ShowDataSet, {Pointer{nullptr}, "Т", 0, 2}).Int, 0);
  EXPECT_THROW(Call(ShowDataSet, {Pointer{nullptr}, "Т", 777, 2}), EABLError);
  EXPECT_THROW(Call(ShowDataSet, {Pointer{nullptr}, "Т", static_cast<Int64>(reinterpret_cast<NativeInt>(list)), 2}),
               EABLError)
      << "a text list is no list of numbers";
  EXPECT_THROW(Call(ShowDataSet, {list, "Т", 0, 2}), EABLError) << "a text list is no table";
}

// With no program named there is nothing to run: the client is not asked.
TEST_F(OutputProcsTest, ExecuteWithoutArgumentsAsksNothing) {
  EXPECT_EQ(Call(Execute, {}).Int, 0);
  EXPECT_TRUE(Client().Requests().empty());
}

}  // namespace
}  // namespace qrv::abl::test::dialog_procs
