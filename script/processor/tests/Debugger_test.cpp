// The editor's client against a loopback stand-in editor: request lines
// and bodies, the status it sends only on change, ports of addresses, the
// answers of questions, and what a debugger without an address or with an
// editor that stops answering does.
#include "StubEditor.h"
#include "TCPTools.h"
#include "uDebugger.h"

#include <gtest/gtest.h>

#include <memory>

namespace debuggertest {
namespace {

using ablrunner::TABLDebugger;
using plat::AnsiString;

using TDebuggerPtr = plat::TOwned<TABLDebugger>;

TDebuggerPtr Debugger(const AnsiString& address) { return TDebuggerPtr(plat::Construct<TABLDebugger>(address)); }

class DebuggerClientTest : public testing::Test {
 protected:
  testnet::TStubEditor Editor;
  TDebuggerPtr Client = Debugger(Editor.Address());
};

TEST_F(DebuggerClientTest, StatusIsSentOnlyWhenItChanges) {
  Client->ResetStatus(0);
  Client->ResetStatus(2);
  Client->ResetStatus(2);
  Client->ResetStatus(1);
  EXPECT_EQ((std::vector<std::string>{"Status=2", "Status=1"}), Editor.Queries("ResetStatus"));
  EXPECT_EQ(1, Client->Status());
}

TEST_F(DebuggerClientTest, QueriesEncodeTextsAndBodiesCarryTheRest) {
  plat::TMemoryStream text;
  text.WriteBuffer("abc", 3);
  Client->OpenProgram(7, "A & B", &text, false);
  Client->OpenProgram(7, "Программа", &text, true);
  Client->ResetCaption("Конфигурация 1", "/d/debug", "/d/asm");
  Client->CheckProgramInList(3, 45000.25, "Заголовок", "Иванов & Ко");
  Client->SetVersionParams("Server=h:1,CfgFile=a b,Version=2");
  Client->ShowCompileError("ошибка", 5, 10, 12);
  ASSERT_TRUE(Editor.WaitFor("ShowCompileError", 1));
  const std::vector<testnet::TStubEditor::TRequest> opens = Editor.Of("OpenProgram");
  ASSERT_EQ(2u, opens.size());
  EXPECT_EQ("ProgID=7&Title=A%20%26%20B&Reload=0", opens[0].Query);
  EXPECT_EQ("abc", opens[0].Body);
  EXPECT_EQ("ProgID=7&Title=" + qrv::EncodeURLValue("Программа") + "&Reload=1", opens[1].Query);
  EXPECT_EQ("Title=" + qrv::EncodeURLValue("Конфигурация 1") + "&Path=%2Fd%2Fdebug&ASMDir=%2Fd%2Fasm",
            Editor.Queries("ResetCaption").at(0));
  const auto check = Editor.Of("CheckProgramInList");
  ASSERT_EQ(1u, check.size());
  EXPECT_EQ("ProgID=3&Time=45000.25&User=" + qrv::EncodeURLValue("Иванов & Ко"), check[0].Query);
  EXPECT_EQ("Заголовок", check[0].Body);
  EXPECT_EQ("Value=Server%3Dh%3A1%2CCfgFile%3Da%20b%2CVersion%3D2", Editor.Queries("SetVersionParams").at(0));
  EXPECT_EQ("ProgID=5&StartPos=10&EndPos=12", Editor.Of("ShowCompileError").at(0).Query);
  EXPECT_EQ("ошибка", Editor.Of("ShowCompileError").at(0).Body);
}

TEST_F(DebuggerClientTest, NotificationsArriveInTheOrderMade) {
  for (plat::Integer line = 1; line <= 20; ++line) Client->ScrollToLine(4, line);
  ASSERT_TRUE(Editor.WaitFor("ScrollToLine", 20));
  const std::vector<std::string> queries = Editor.Queries("ScrollToLine");
  for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ("ProgID=4&LineNo=" + std::to_string(i + 1), queries[i]);
}

TEST_F(DebuggerClientTest, QuestionsReadTheirAnswers) {
  struct TCase {
    const char* Wait;
    plat::Integer Status;
  };
  for (const TCase& c : {TCase{"4", 4}, TCase{"x", -1}, TCase{"", -1}, TCase{"-1", -1}}) {
    Editor.ReleaseWait(c.Wait);
    EXPECT_EQ(c.Status, Client->WaitStatus()) << c.Wait;
  }
  Editor.Answer("ProgramIsOpen", "1");
  Editor.Answer("IsProgramModified", "0");
  Editor.Answer("SelectProgram", "12");
  Editor.Answer("EnterProgramTitle", "Title=Новая программа\r\nUserProg=1");
  Editor.Answer("GetTextBefore", "F(a, ");
  Editor.Answer("SaveProgram", "текст");
  EXPECT_TRUE(Client->ProgramIsOpen(3));
  EXPECT_FALSE(Client->IsProgramModified(3));
  plat::TMemoryStream list;
  list.WriteBuffer("LIST", 4);
  EXPECT_EQ(12, Client->SelectProgram(&list));
  EXPECT_EQ("LIST", Editor.Of("SelectProgram").at(0).Body);
  bool userProg = false;
  EXPECT_EQ("Новая программа", Client->EnterProgramTitle(userProg));
  EXPECT_TRUE(userProg);
  EXPECT_EQ("F(a, ", Client->GetTextBefore(3));
  EXPECT_EQ("ProgID=3", Editor.Queries("GetTextBefore").at(0));
  plat::TMemoryStream saved;
  EXPECT_TRUE(Client->SaveProgram(3, &saved));
  EXPECT_EQ(5, saved.Size());  // "текст", one byte a letter
}

TEST(DebuggerClient, PortsOfAddresses) {
  struct TCase {
    const char* Address;
    plat::Integer Port;
  };
  for (const TCase& c : {TCase{"host", 80}, TCase{"host:", 80}, TCase{"host:7070", 7070}, TCase{"host:x", 80}}) {
    TDebuggerPtr client = Debugger(c.Address);
    EXPECT_EQ("host", client->Address()) << c.Address;
    EXPECT_EQ(c.Port, client->Port()) << c.Address;
  }
}

TEST(DebuggerClient, WithoutAnAddressNothingIsSentAndQuestionsFail) {
  TDebuggerPtr client = Debugger(AnsiString());
  EXPECT_FALSE(client->ProgramIsOpen(1));
  EXPECT_EQ(-1, client->WaitStatus());
  plat::TMemoryStream stream;
  EXPECT_FALSE(client->SaveProgram(1, &stream));
  AnsiString text(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(text.data(), static_cast<plat::Integer>(text.size()));
  EXPECT_EQ("Не задан адрес сервера", text);
  client->ScrollToLine(1, 1);
  client->ShowHelp("x");
  client->ResetStatus(2);
  EXPECT_EQ(0, client->PoolCount());
}

TEST_F(DebuggerClientTest, AnEditorThatStopsAnsweringEndsTheWait) {
  Client->SetRequestTimeOut(1);
  Editor.SetSilent(true);
  Editor.Answer("ProgramIsOpen", "1");
  EXPECT_FALSE(Client->ProgramIsOpen(1));
  EXPECT_EQ(-1, Client->WaitStatus());
}

TEST_F(DebuggerClientTest, FreeingTheDebuggerJoinsItsSenderWithNoticesPending) {
  Editor.SetSilent(true);
  Client->SetRequestTimeOut(1);
  for (plat::Integer i = 0; i < 400; ++i) Client->ScrollToLine(1, i);
  EXPECT_GT(Client->DroppedNotices(), 0);
  Client.reset();
}

}  // namespace
}  // namespace debuggertest
