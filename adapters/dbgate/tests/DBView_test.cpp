// The database viewer through the application server: its tree of entries
// with a ParentID loop in it, scripts and their settings, the connection
// list, the generated script, statements run from brace blocks, and what
// a plain user is refused.
#include "DBGateSupport.h"
#include "DBTypes.h"
#include "IdentNames.h"
#include "SQLiteQueryManager.h"

namespace gatetest {
namespace {

class DBViewTest : public GateTest {
 protected:
  void SetUp() override {
    WriteGateConfig(Server, "view", "DriverName=\"SQLite\"",
                    "<Conn0 DataBase=\"" + Db("data.sqlite") + "\"/><Conn1 DataBase=\"" + Db("cfg.sqlite") + "\"/>");
    Admin = srvtest::NewCorvaneSession();
    ASSERT_EQ("Result", Enter(Admin.Get(), "admin", AdminPassword, "view").Root());
  }
  srvtest::TReply View(const AnsiString& token, srvtest::TParamList params, qrv::ICorvaneSession* session = nullptr) {
    return Call(session ? session : Admin.Get(), "dbview", token, std::move(params));
  }
  Integer Insert(Integer parent, const AnsiString& text) {
    srvtest::TReply reply = View("ChangeTreeNodes", {{"Command", "insert"}, {"ParentID", std::to_string(parent)},
                                                     {"Text", text}});
    EXPECT_EQ("Result", reply.Root()) << reply.Content();
    return std::stoi(reply.Value("ID"));
  }
  // "text[leaf,expanded](children) ..." of the items under node.
  static std::string Shape(qrv::TXMLNodes* node) {
    std::string shape;
    for (Integer i = 0; node && i < node->GetNodeCount(); ++i) {
      qrv::TXMLNodes* item = node->GetNode(i);
      shape += (shape.empty() ? "" : " ") + item->GetValue("text") + "[" + item->GetValue("leaf") +
               (item->GetValue("expanded").empty() ? "" : ",open") + "]";
      if (item->GetNodeCount() > 0) shape += "(" + Shape(item) + ")";
    }
    return shape;
  }
  std::string Tree(Integer group, Integer current) {
    srvtest::TReply reply =
        View("GetGroupTree", {{"GroupID", std::to_string(group)}, {"Current", std::to_string(current)}});
    EXPECT_EQ("Result", reply.Root()) << reply.Content();
    EXPECT_EQ(current ? std::to_string(current) : std::string(), reply.Value("Current"));
    qrv::TXMLNodes* tree = reply.Tree().NodeByName("Tree", false);
    EXPECT_NE(nullptr, tree);
    EXPECT_EQ("", tree ? tree->GetValue("expanded") : AnsiString());
    return Shape(tree);
  }
  srvtest::TReply PostScript(Integer id, const AnsiString& script, qrv::ICorvaneSession* session = nullptr) {
    qrv::TXMLNodes posted("Script");
    posted.SetValue("ID", std::to_string(id));
    posted.SetContent(script);
    plat::TStringStream raw;
    posted.SaveRawStream(&raw);
    return srvtest::Send(session ? session : Admin.Get(),
                         {"dbview", "HandleSQLScript", {{"ID", std::to_string(id)}}, raw.DataString(), "rawxml"});
  }

  // An entry over a Persons table of the data database holding names, each
  // with its photo: the name's bytes backwards.
  Integer PersonsEntry(std::initializer_list<const char*> names) {
    Run("{create table Persons (ID integer primary key, Name varchar(20), Photo blob)}");
    Integer id = 0;
    for (const char* name : names) AddPerson(++id, name);
    const Integer entry = Insert(0, "Persons");
    PostScript(entry, "[PumpData]\r\n{select * from Persons order by ID}");
    return entry;
  }
  void AddPerson(Integer id, const char* name) {
    const std::string text = name;
    Run("{insert into Persons values (" + std::to_string(id) + ", '" + name + "', cast('" +
        std::string(text.rbegin(), text.rend()) + "' as blob))}");
  }
  // Runs statements on the data database through a scratch entry.
  void Run(const AnsiString& blocks) {
    const Integer scratch = Insert(1000, "scratch");
    PostScript(scratch, blocks);
    EXPECT_EQ("Result", View("ExecuteSQL", {{"ID", std::to_string(scratch)}}).Root()) << blocks;
  }
  srvtest::TReply Post(const AnsiString& token, srvtest::TParamList params, const AnsiString& body,
                       qrv::ICorvaneSession* session = nullptr) {
    return srvtest::Send(session ? session : Admin.Get(), {"dbview", token, std::move(params), body, "rawxml"});
  }
  // The answered grid tree of a command sent through HandleTable.
  std::unique_ptr<qrv::TXMLNodes> Grid(Integer entry, const char* command, const char* refresh = "") {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", command);
    plat::TStringStream raw;
    tree.SaveRawStream(&raw);
    srvtest::TReply reply =
        Post("HandleTable", {{"ID", std::to_string(entry)}, {"Refresh", refresh}}, raw.DataString());
    EXPECT_EQ("Result", reply.Root()) << reply.Content();
    auto answer = std::make_unique<qrv::TXMLNodes>();
    reply.Tree().GetData()->SetPosition(0);
    answer->LoadRawStream(reply.Tree().GetData());
    return answer;
  }
  // The names of the grid's rows, "," separated.
  AnsiString Names(Integer entry, const char* refresh = "") {
    std::unique_ptr<qrv::TXMLNodes> answer = Grid(entry, "GetRecords", refresh);
    qrv::TXMLNodes* records = answer->NodeByName("RecordSet\\Records", false);
    AnsiString out;
    for (Integer i = 0; records && i < records->NodeCount(); ++i)
      out += (i ? "," : "") + records->GetNode(i)->NodeByName("Data", false)->Strings(1);
    return out;
  }
  AnsiString Data(const srvtest::TReply& reply) {
    plat::TMemoryStream* data = reply.Tree().DataOrNull();
    if (!data) return "";
    plat::TStringStream text;
    data->SetPosition(0);
    text.CopyFrom(data, data->Size());
    return text.DataString();
  }

  TComPtr<qrv::ICorvaneSession> Admin;
};

TEST_F(DBViewTest, TheTreeOpensDownToTheCurrentEntryAndSurvivesALoop) {
  const Integer a = Insert(0, "A");
  const Integer b = Insert(0, "B");
  const Integer a1 = Insert(a, "A1");
  const Integer a1x = Insert(a1, "A1x");
  Insert(b, "B1");
  EXPECT_EQ("A[false] B[false]", Tree(0, 0)) << "the top level only, nothing expanded";
  EXPECT_EQ("A[false,open](A1[false,open](A1x[true])) B[false]", Tree(0, a1x));
  EXPECT_EQ("A1[false,open](A1x[true])", Tree(a, a1x)) << "from a group inside the tree";
  EXPECT_EQ("", Tree(99, a1x)) << "a chain that never reaches the group: the group's level alone";

  // x's parent is y and y's parent is x.
  const Integer x = Insert(a1x + 3, "X");
  const Integer y = Insert(x, "Y");
  ASSERT_EQ(a1x + 3, y);
  EXPECT_EQ("A[false] B[false]", Tree(0, x)) << "the walk stops where it has been";
  EXPECT_EQ("Y[false]", Tree(x, y));
  EXPECT_EQ("Y[false,open](X[false])", Tree(x, x)) << "round the loop once, back to its own group";

  struct Change {
    const char* Command;
    Integer ID;
    const char* Text;
    std::string Answer;
  } changes[] = {
      {"Modify", b, "Б-новое", std::to_string(b)},
      {"Rename", a, "ignored", std::to_string(a)},
      {"delete", a1x, "", "0"},
      {"MODIFY", 12345, "nobody", "12345"},
  };
  for (const Change& c : changes) {
    srvtest::TReply reply = View("ChangeTreeNodes", {{"Command", c.Command}, {"ID", std::to_string(c.ID)},
                                                     {"Text", c.Text}});
    EXPECT_EQ(c.Answer, reply.Value("ID")) << c.Command;
  }
  EXPECT_EQ("A[false,open](A1[true]) Б-новое[false]", Tree(0, a1)) << "renamed, and A1x deleted";
}

// The viewer makes its table on first use; after the server starts again
// it finds the table and goes on with the entries already there.
TEST_F(DBViewTest, TheEntriesOutliveARestart) {
  const Integer before = Insert(0, "Before");
  Admin.Reset();
  Finalize();
  Admin = srvtest::NewCorvaneSession();
  ASSERT_EQ("Result", Enter(Admin.Get(), "admin", AdminPassword, "view").Root());
  EXPECT_EQ(before + 1, Insert(0, "After"));
  EXPECT_EQ("After[true] Before[true]", Tree(0, 0));
}

TEST_F(DBViewTest, ScriptsTheirSettingsAndTheConnections) {
  const Integer id = Insert(0, "Persons list");
  srvtest::TReply stored = PostScript(id, "[PumpData]\r\n{select * from Persons}");
  EXPECT_EQ("[PumpData]\r\n{select * from Persons}", stored.Content());
  EXPECT_EQ("0", stored.Value("IsReq"));
  EXPECT_EQ("Connection No# 0", stored.Value("ConnName"));

  View("SetScriptType", {{"ID", std::to_string(id)}, {"Value", "true"}});
  View("SetConnectionNo", {{"ID", std::to_string(id)}, {"Value", "1"}});
  srvtest::TReply read = View("HandleSQLScript", {{"ID", std::to_string(id)}});
  EXPECT_EQ("1", read.Value("IsReq"));
  EXPECT_EQ("Connection No# 1", read.Value("ConnName"));
  EXPECT_EQ("", View("HandleSQLScript", {{"ID", "777"}}).Content()) << "a missing entry gives nothing";

  srvtest::TReply list = View("GetConnectionList", {});
  ASSERT_EQ(2, list.Tree().Count());
  EXPECT_EQ("Connection No# 0", list.Tree()[0]);
  EXPECT_EQ("Connection No# 1", list.Tree()[1]);

  EXPECT_EQ("[PumpData]\r\n{select * from " + qrv::CheckFieldName("Persons list") + "}",
            View("GenerateSQL", {{"ID", std::to_string(id)}}).Content());
}

TEST_F(DBViewTest, BraceBlocksRunAsStatementsOnTheEntrysConnection) {
  const Integer id = Insert(0, "Setup");
  PostScript(id, "{create table Notes (N integer, S varchar(20))} text between the blocks "
                 "{insert into Notes values (1, '{kept}')}\r\n{insert into Notes values (2, 'two')}");
  srvtest::TReply run = View("ExecuteSQL", {{"ID", std::to_string(id)}});
  EXPECT_EQ("Result", run.Root()) << run.Content();
  auto data = qrvtest::CreateSQLiteQueryManager(Db("data.sqlite"), 0);
  EXPECT_EQ("2", data->Scalar("select count(*) from Notes"));
  EXPECT_EQ("{kept}", data->Scalar("select S from Notes where N = 1")) << "inner braces stay in the statement";

  PostScript(id, "{insert into Notes values (3, 'three')} {insert into Missing values (1)} {delete from Notes}");
  srvtest::TReply failed = View("ExecuteSQL", {{"ID", std::to_string(id)}});
  EXPECT_EQ("Error", failed.Root()) << "a failing statement reaches the client";
  EXPECT_EQ("3", data->Scalar("select count(*) from Notes")) << "and stops the statements after it";
}

TEST_F(DBViewTest, AnEntryOpensAsAGridOfTheSessionThatReloadsOnRefresh) {
  const Integer entry = PersonsEntry({"Ann", "Bob"});
  EXPECT_EQ("Ann,Bob", Names(entry));
  AddPerson(3, "Cid");
  EXPECT_EQ("Ann,Bob", Names(entry)) << "the session keeps its grid";
  EXPECT_EQ("Ann,Bob,Cid", Names(entry, "true"));
  srvtest::TReply idle = View("HandleTable", {{"ID", std::to_string(entry)}});
  EXPECT_EQ("Result", idle.Root()) << "nothing posted, nothing answered";
  EXPECT_EQ("", Data(idle));

  TComPtr<qrv::ICorvaneSession> other = srvtest::NewCorvaneSession();
  ASSERT_EQ("Result", Enter(other.Get(), "admin", AdminPassword, "view").Root());
  EXPECT_EQ("", Data(View("SaveTable", {{"ID", std::to_string(entry)}}, other.Get())))
      << "another session has no grid open";
  EXPECT_EQ("[PumpData]\r\n{select * from Persons}", View("GenerateSQL", {{"ID", std::to_string(entry)}},
                                                            other.Get()).Content());
  EXPECT_EQ("[PumpData]\r\n{select * from Persons}\r\n"
            "[InsertData]\r\n{insert into Persons\r\n  (ID, Name, Photo)\r\n  values\r\n  (~ID, ~Name, ~Photo)}\r\n"
            "[ModifyData]\r\n{update Persons set\r\n  Name = ~Name,\r\n  Photo = ~Photo\r\nwhere\r\n  ID = ~ID}\r\n"
            "[DeleteData]\r\n{delete from Persons where ID = ~ID}\r\n",
            View("GenerateSQL", {{"ID", std::to_string(entry)}}).Content())
      << "the open grid's columns make the statements";

  plat::TStringStream packed(Data(View("SaveTable", {{"ID", std::to_string(entry)}})));
  plat::TOwned<qrv::TTransporter> rows(plat::Construct<qrv::TTransporter>());
  rows->SetStream(&packed);
  rows->Open();
  EXPECT_EQ(3, rows->RecordCount());
  EXPECT_EQ("Ann", rows->FieldByName("Name")->AsString());
  rows->Close();
}

TEST_F(DBViewTest, LongColumnListsOfAGeneratedScriptBreakIntoLines) {
  Run("{create table Wide (ID integer, FirstColumnName integer, SecondColumnName integer, "
      "ThirdColumnName integer, FourthColumnName integer, Count integer, Date integer)}");
  const Integer wide = Insert(0, "Wide");
  PostScript(wide, "[PumpData]\r\n{select * from Wide}\r\n[Extra]\r\n{kept as it is}");
  ASSERT_EQ("", Names(wide));
  EXPECT_EQ("[PumpData]\r\n{select * from Wide}\r\n[Extra]\r\n{kept as it is}\r\n"
            "[InsertData]\r\n{insert into Wide\r\n"
            "  (ID, FirstColumnName, SecondColumnName, ThirdColumnName, FourthColumnName, \r\n  Count, Date)\r\n"
            "  values\r\n"
            "  (~ID, ~FirstColumnName, ~SecondColumnName, ~ThirdColumnName, ~FourthColumnName, ~Count, \r\n  ~Date)}\r\n"
            "[ModifyData]\r\n{update Wide set\r\n  FirstColumnName = ~FirstColumnName,\r\n"
            "  SecondColumnName = ~SecondColumnName,\r\n  ThirdColumnName = ~ThirdColumnName,\r\n"
            "  FourthColumnName = ~FourthColumnName\r\nwhere\r\n  ID = ~ID}\r\n"
            "[DeleteData]\r\n{delete from Wide where ID = ~ID}\r\n",
            View("GenerateSQL", {{"ID", std::to_string(wide)}}).Content())
      << "names break past 68 characters, markers past 80; ID, Count and Date are never updated";
}

TEST_F(DBViewTest, SavedRowsLoadIntoAnotherEntrysGridAsInsertedOnly) {
  const Integer persons = PersonsEntry({"Ann", "Bob"});
  Run("{create table Copies (ID integer primary key, Name varchar(20), Photo blob)}");
  const Integer copies = Insert(0, "Copies");
  PostScript(copies, "[PumpData]\r\n{select * from Copies}");
  ASSERT_EQ("Ann,Bob", Names(persons));
  ASSERT_EQ("", Names(copies));
  const AnsiString packed = Data(View("SaveTable", {{"ID", std::to_string(persons)}}));

  struct Malformed {
    const char* What;
    AnsiString Body;
  } malformed[] = {
      {"not packed data", "these bytes are no dataset at all"},
      {"cut short", packed.substr(0, packed.size() / 2)},
      {"header only", packed.substr(0, 20)},
  };
  for (const Malformed& m : malformed) {
    srvtest::TReply reply = Post("LoadTable", {{"ID", std::to_string(copies)}}, m.Body);
    EXPECT_EQ("Error", reply.Root()) << m.What;
  }
  EXPECT_EQ("", Names(copies)) << "a refused load leaves the grid as it was";
  EXPECT_EQ("Error", Post("LoadTable", {{"ID", "999"}}, packed).Root()) << "no grid open for that entry";

  srvtest::TReply loaded = Post("LoadTable", {{"ID", std::to_string(copies)}}, packed);
  EXPECT_EQ("Result", loaded.Root()) << loaded.Content();
  EXPECT_EQ("Ann,Bob", Names(copies));
  EXPECT_TRUE(Grid(copies, "GetRecords")->GetBoolVal("UpdatesPending")) << "the rows wait as inserted";
  EXPECT_EQ("boB", Data(View("GetFileStream", {{"ID", std::to_string(copies)}, {"Index", "1"},
                                               {"FieldName", "Photo"}})));
  EXPECT_EQ("", Names(copies, "true")) << "nothing reached the table before the updates are applied";
}

TEST_F(DBViewTest, OneFieldOfOneRowIsReadAndReplaced) {
  const Integer entry = PersonsEntry({"Ann", "Bob"});
  ASSERT_EQ("Ann,Bob", Names(entry));
  auto photo = [&](const char* index) {
    return Data(View("GetFileStream", {{"ID", std::to_string(entry)}, {"Index", index}, {"FieldName", "Photo"}}));
  };
  EXPECT_EQ("nnA", photo("0"));
  EXPECT_EQ("boB", photo("1"));
  EXPECT_FALSE(Grid(entry, "GetRecords")->GetBoolVal("UpdatesPending"));
  srvtest::TReply put =
      Post("PutFileStream", {{"ID", std::to_string(entry)}, {"Index", "1"}, {"FieldName", "Photo"}}, "new photo");
  EXPECT_EQ("Result", put.Root()) << put.Content();
  EXPECT_EQ("new photo", photo("1"));
  EXPECT_EQ("nnA", photo("0"));
  EXPECT_EQ("Ann,Bob", Names(entry)) << "the other fields stay";
  EXPECT_TRUE(Grid(entry, "GetRecords")->GetBoolVal("UpdatesPending")) << "the row is marked modified";

  struct Wrong {
    const char* Index;
    const char* Field;
  } wrong[] = {{"7", "Photo"}, {"-1", "Photo"}, {"0", "Missing"}};
  for (const Wrong& w : wrong) {
    srvtest::TReply reply =
        View("GetFileStream", {{"ID", std::to_string(entry)}, {"Index", w.Index}, {"FieldName", w.Field}});
    EXPECT_EQ("Error", reply.Root()) << w.Index << " " << w.Field;
  }
  EXPECT_EQ("Error", View("GetFileStream", {{"ID", "999"}, {"Index", "0"}, {"FieldName", "Photo"}}).Root())
      << "no grid open for that entry";
}

TEST_F(DBViewTest, APlainUserMayLookButNotWriteOrRun) {
  const Integer id = Insert(0, "Entry");
  PostScript(id, "{delete from Anything}");
  TComPtr<qrv::ICorvaneSession> clerk = srvtest::NewCorvaneSession();
  ASSERT_EQ("Result", Enter(clerk.Get(), "clerk", ClerkPassword, "view").Root());
  EXPECT_EQ("Entry[true]", [&] {
    srvtest::TReply reply = View("GetGroupTree", {{"GroupID", "0"}}, clerk.Get());
    return Shape(reply.Tree().NodeByName("Tree", false));
  }());
  struct Refused {
    const char* Token;
    srvtest::TParamList Params;
  } refused[] = {
      {"ExecuteSQL", {{"ID", std::to_string(id)}}},
      {"ChangeTreeNodes", {{"Command", "Delete"}, {"ID", std::to_string(id)}}},
      {"SetScriptType", {{"ID", std::to_string(id)}, {"Value", "true"}}},
      {"SetConnectionNo", {{"ID", std::to_string(id)}, {"Value", "1"}}},
      {"PutFileStream", {{"ID", std::to_string(id)}, {"Index", "0"}, {"FieldName", "Name"}}},
      {"LoadTable", {{"ID", std::to_string(id)}}},
  };
  for (const Refused& r : refused) {
    srvtest::TReply reply = View(r.Token, r.Params, clerk.Get());
    EXPECT_EQ("Error", reply.Root()) << r.Token;
    EXPECT_EQ(SuperUserOnly, reply.Content()) << r.Token;
  }
  // Through HandleTable the grid commands that change rows are writing ones
  // too; a look at the rows stays open to the plain user.
  for (const std::string command : {"PostRecord", "CreateRecord", "DeleteRecord", "CommitUpdates", "GetRecords"}) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", command);
    plat::TStringStream raw;
    tree.SaveRawStream(&raw);
    srvtest::TReply reply = Post("HandleTable", {{"ID", std::to_string(id)}}, raw.DataString(), clerk.Get());
    EXPECT_EQ(command != "GetRecords", reply.Content() == SuperUserOnly) << command << ": " << reply.Content();
  }
  EXPECT_EQ(SuperUserOnly, PostScript(id, "{drop table X}", clerk.Get()).Content());
  EXPECT_EQ("{delete from Anything}", View("HandleSQLScript", {{"ID", std::to_string(id)}}, clerk.Get()).Content());
}

}  // namespace
}  // namespace gatetest
