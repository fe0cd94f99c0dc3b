// The web commands of the persons directory as the client sends them: the
// grid layout and dialog, a person's subdivision, the search by number and
// name, moves, option bits, the archive switches with the context menu, and
// the refusals of sessions that may not reach a person.
#include "PersonsFixture.h"
#include "ScriptFakes.h"

#include "ComStream.h"
#include "DocReportsX.h"
#include "sPersons.h"
#include "Tables.h"
#include "XMLRequest.h"

#include <functional>
#include <thread>

namespace {

using namespace personstest;

// Base of the command tests. Ask sends a command straight to the module's HandleRequest and Reply
// picks the answer out of the same request. OptionsOf, SetOptions and Grid look behind the
// commands, at the stored row and the session's grid, so a test can compare what was answered with
// what was kept.
class PersonsCommandsTest : public PersonsFixture {
 protected:
  // A command with its parameters; the request, answered.
  TRequestPtr Ask(qrv::IClientSession* session, const char* token,
                  std::initializer_list<std::pair<const char*, AnsiString>> params = {}) {
    // The request starts with an empty parameter string and gets its values one by one. A value
    // such as the ID list "5,7,5" can therefore hold commas, which separate parameters in the
    // strings other tests give to Run.
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("persons", token, ""));
    for (const auto& [name, value] : params) request->Set_Param(name, value);
    // True means the command was recognised, not that it answered: several commands return true
    // and write no Result. A refusal leaves this call as an exception, so tests that expect one
    // wrap Ask in Refusal and compare the text.
    EXPECT_TRUE(OpenPersons()->HandleRequest(session, request.get())) << token;
    return request;
  }
  // The reply of a request; nil when the command wrote none.
  static qrv::TXMLNodes* Reply(const TRequestPtr& request) { return request->NodeByName("Result", false); }
  // Takes the options from the module's row instead of a command's reply, so that a check after
  // SetOptions sees what was stored.
  Integer OptionsOf(Integer id) {
    persons::TPersonRow row;
    EXPECT_TRUE(OpenPersons()->ReadPerson(id, row));
    return row.Options;
  }
  // Writes the option bits past the commands, with no test of rights or of the lock. This is how a
  // test locks a person and unlocks it again. The person must exist: a failed ASSERT here ends
  // this helper, while the calling test runs on.
  void SetOptions(Integer id, Integer value) {
    qrv::TDataManager* dm = OpenPersons()->Persons();
    // The read hold is taken before the write hold and, as both are locals, the write hold is let
    // go first. The record pointer found below is used while both are held.
    qrv::TDataReadHold read(dm);
    qrv::TDataWriteHold write(dm);
    void* rec = nullptr;
    ASSERT_TRUE(dm->FindInt32KeyBuffer(id, rec));
    dm->FindField("Options")->SetAsInteger(rec, value);
    // The field is first changed in the record's buffer; ModifyRecord comes last so that it is
    // handed the new value.
    dm->ModifyRecord(rec);
  }
  // The session's persons grid of the section.
  qrv::TCursorImage* Grid(qrv::IClientSession* session, Integer section) {
    // Stays null when CheckImage finds no image, and the cast at the end also gives null for an
    // image that is no cursor. A caller that isn't sure of the grid has to test the result.
    qrv::TBookImage* image = nullptr;
    EXPECT_TRUE(OpenPersons()->BookManager()->CheckImage(
        dynamic_cast<qrv::TBookContext*>(OpenPersons()->GetContext(session)), persons::otPerson, section, image));
    return dynamic_cast<qrv::TCursorImage*>(image);
  }
  // A user of the subdivisions of codes with the rights on persons.
  TComPtr<TOrgSession> Clerk(std::set<Integer> codes, Integer rights = -1) {
    // Rights of -1 have all bits set and 0 has none. The codes decide which persons are in reach:
    // in these tests code 100 goes with subdivision 1 and code 200 with subdivision 2, so
    // Clerk({100}) doesn't reach a person added to 2.
    TComPtr<TOrgSession> clerk(plat::Construct<TOrgSession>());
    clerk->DefaultRights = rights;
    clerk->Project = Project.Get();
    clerk->UserName = "clerk";
    clerk->Codes = std::move(codes);
    // The fixture's list holds its own reference. Without it a call such as Clerk({100}).Get()
    // inside a table of cases would leave a dangling pointer once the returned smart pointer is
    // destroyed.
    Sessions.push_back(TComPtr<TSession>(clerk.Get()));
    return clerk;
  }
};

TEST_F(PersonsCommandsTest, LayoutDialogAndSubdivision) {
  const Integer petrov = AddPerson("Петров Иван", 2, 42);
  // The selection dialog's five columns, the list's seven begin with them.
  const AnsiString DialogColumns =
      "{\"ObjType\":\"2040\",\"Rights\":\"-1\",\"Columns\":[{\"JSONType\":\"ParamColumns\"},"
       "{\"ID\":\"1\",\"FieldName\":\"TabNum\",\"Name\":\"Таб. №\",\"Options\":\"1024\",\"Width\":\"50\"},"
       "{\"ID\":\"2\",\"FieldName\":\"FIO\",\"Name\":\"Фамилия, имя, отчество\",\"Options\":\"1024\",\"Width\":\"170\"},"
       "{\"ID\":\"3\",\"FieldName\":\"SurName\",\"Name\":\"Фамилия\",\"ShortName\":\"Фамилия\",\"Options\":\"19456\","
       "\"EditStyle\":\"16\",\"Level\":\"1\",\"Width\":\"80\",\"Module\":\"books\",\"DataType\":\"42\"},"
       "{\"ID\":\"4\",\"FieldName\":\"FirstName\",\"Name\":\"Имя\",\"ShortName\":\"Имя\",\"Options\":\"19456\","
       "\"EditStyle\":\"16\",\"Level\":\"1\",\"Width\":\"80\",\"Module\":\"books\",\"DataType\":\"42\"},"
       "{\"ID\":\"5\",\"FieldName\":\"Patronymic\",\"Name\":\"Отчество\",\"ShortName\":\"Отчество\",\"Options\":\"19456\","
       "\"EditStyle\":\"16\",\"Level\":\"1\",\"Width\":\"80\",\"Module\":\"books\",\"DataType\":\"42\"}";
  // An ObjType of 0 brings the columns along; a client that already names 2040 gets the short
  // reply without them, even for section 101. The count of -1 tells a missing Columns node from an
  // empty one.
  const struct {
    const char* SectionID;
    const char* ObjType;
    Integer Columns;  // -1: no column node
    AnsiString Reply;
  } layouts[] = {
      {"100", "0", 5, DialogColumns + "]}"},
      {"101", "0", 7,
       DialogColumns +
           ",{\"ID\":\"6\",\"FieldName\":\"BirthDate\",\"Name\":\"Дата рождения\",\"Options\":\"1024\","
           "\"EditStyle\":\"2\",\"Width\":\"80\"},"
           "{\"ID\":\"7\",\"FieldName\":\"Sex\",\"Name\":\"Пол\",\"Options\":\"1024\",\"EditStyle\":\"1\","
           "\"Width\":\"30\",\"Values\":{\"item0\":\"М\",\"item1\":\"Ж\"}}]}"},
      {"101", "2040", -1, "{\"ObjType\":\"2040\",\"Rights\":\"-1\"}"}};
  for (const auto& l : layouts) {
    TRequestPtr request = Ask(Admin.Get(), "GetTableLayout", {{"SectionID", l.SectionID}, {"ObjType", l.ObjType}});
    qrv::TXMLNodes* reply = Reply(request);
    ASSERT_TRUE(reply) << l.SectionID;
    qrv::TXMLNodes* columns = reply->NodeByName("Columns", false);
    // The count takes in the column nodes but not the JSONType entry that leads the array in the
    // JSON text: five columns make an array of six entries.
    EXPECT_EQ(columns ? columns->NodeCount() : -1, l.Columns) << l.SectionID << "/" << l.ObjType;
    EXPECT_EQ(reply->GetIntVal("ObjType"), 2040);
    EXPECT_EQ(reply->GetIntVal("Rights"), -1) << "the administrator";
    EXPECT_FALSE(reply->GetBoolVal("Archive"));
    // Compares the text as a whole, so the order of the names counts too. It also shows that a
    // false Archive is left out of the reply, where GetBoolVal alone would read a missing value
    // and a false one alike.
    EXPECT_EQ(reply->GetJSONString(0), l.Reply) << l.SectionID << "/" << l.ObjType;
  }
  TRequestPtr dialog = Ask(Admin.Get(), "GetDialogParams", {{"ObjRef", std::to_string(petrov)}});
  EXPECT_EQ(Reply(dialog)->GetValue("Title"), "Сотрудники организации");
  EXPECT_EQ(Reply(dialog)->GetValue("CLSID"), "{7FAC2B20-109D-4406-A757-61674277B71F}");
  EXPECT_EQ(Reply(dialog)->GetValue("DlgType"), "complex");
  EXPECT_EQ(Reply(dialog)->GetIntVal("NodeID"), 2);
  const AnsiString Dialog =
      "{\"Title\":\"Сотрудники организации\",\"CLSID\":\"{7FAC2B20-109D-4406-A757-61674277B71F}\",\"DlgType\":\"complex\"";
  // NodeID is the person's subdivision. With no person (0) or an unknown one (999) the dialog is
  // still described, just without NodeID.
  const struct {
    AnsiString ObjRef;
    AnsiString Reply;
  } dialogs[] = {{std::to_string(petrov), Dialog + ",\"NodeID\":\"2\"}"}, {"0", Dialog + "}"}, {"999", Dialog + "}"}};
  for (const auto& d : dialogs)
    EXPECT_EQ(Reply(Ask(Admin.Get(), "GetDialogParams", {{"ObjRef", d.ObjRef}}))->GetJSONString(0), d.Reply) << d.ObjRef;
  EXPECT_EQ(Reply(Ask(Admin.Get(), "GetPersonGroup", {{"ID", std::to_string(petrov)}}))->GetIntVal("GroupID"), 2);
  EXPECT_EQ(Reply(Ask(Admin.Get(), "GetPersonGroup", {{"ID", "999"}}))->GetIntVal("GroupID"), 0);

  // The search by number and by name.
  EXPECT_EQ(Reply(Ask(Admin.Get(), "SearchPerson", {{"Number", "42"}}))->GetIntVal("ID"), petrov);
  // An unknown number still gets a reply, with ID 0. That differs from the search by an empty
  // surname below, which gets no reply at all.
  EXPECT_EQ(Reply(Ask(Admin.Get(), "SearchPerson", {{"Number", "43"}}))->GetIntVal("ID"), 0);
  TRequestPtr byName = Ask(Admin.Get(), "SearchPerson", {{"Text", "Петров"}});
  // The search by name answers with a list in which each hit's object value is the person's ID,
  // unlike the search by number, which gives a single ID.
  ASSERT_EQ(Reply(byName)->Count(), 1);
  EXPECT_EQ(Reply(byName)->GetObjectValue(0), petrov);
  EXPECT_EQ(Reply(Ask(Admin.Get(), "SearchPerson", {{"Text", ""}})), nullptr) << "no surname, no list";

  // A session outside the person's subdivision reads nothing of it.
  TComPtr<TOrgSession> clerk = Clerk({100});
  EXPECT_EQ(Reply(Ask(clerk.Get(), "GetPersonGroup", {{"ID", std::to_string(petrov)}}))->GetIntVal("GroupID"), 0);
  EXPECT_EQ(Reply(Ask(clerk.Get(), "SearchPerson", {{"Number", "42"}}))->GetIntVal("ID"), 0);
  // The list is there but empty: the search ran and left out the person beyond the session's
  // reach. A null reply would mean that no search was made.
  EXPECT_EQ(Reply(Ask(clerk.Get(), "SearchPerson", {{"Text", "Петров"}}))->Count(), 0);

  // The grid's selection from the posted tree's text.
  for (const auto& [posted, selected] : {std::pair{AnsiString(std::to_string(petrov) + ",x"), 1}, {"", 0}}) {
    // The client posts the selection as the text of a tree, here written in the raw stream form
    // that the command reads. Of "ID,x" one entry counts, as "x" is no number.
    qrv::TXMLNodes tree;
    tree.SetContent(posted);
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    TRequestPtr request = Run(OpenPersons(), Admin.Get(), "ChangeSelection", "SectionID=3",
                              AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
    qrv::TCursorImage* cursor = Grid(Admin.Get(), 3);
    ASSERT_TRUE(cursor);
    // Both passes use the same grid of section 3. The 0 after the empty post therefore also shows
    // that a selection replaces the earlier one and isn't added to it.
    EXPECT_EQ(cursor->Selection()->Count(), selected) << posted;
  }

  // Unknown commands are left to the framework.
  TRequestPtr unknown(qrv::TXMLRequest::CreateWithParams("persons", "NoSuchCommand", ""));
  EXPECT_FALSE(OpenPersons()->HandleRequest(Admin.Get(), unknown.get()));
}

// A person whose subdivision nobody can name is still the session's to
// read: without the subdivisions module the commands answer for it, with
// no subdivision.
TEST_F(PersonsCommandsTest, APersonWithoutAKnownSubdivisionIsRead) {
  const Integer petrov = AddPerson("Петров Иван", 2, 42);
  const AnsiString p = std::to_string(petrov);
  // The address is stored while the subdivisions module is still bound, so that the part under
  // test is the reading alone, after the interface has been taken away.
  Ask(Admin.Get(), "SetAddress", {{"GroupID", p}, {"Type", "0"}, {"ID", "55"}});
  Project->Interfaces.erase(qrv::IDepartments::IID);
  // Keeps two outcomes apart: "none" when the command wrote no reply, and "{}" when it wrote one
  // whose values were all left out.
  auto json = [](const TRequestPtr& request) {
    return Reply(request) ? Reply(request)->GetJSONString(0) : AnsiString("none");
  };
  EXPECT_EQ(json(Ask(Admin.Get(), "SearchPerson", {{"Number", "42"}})), "{\"ID\":\"" + p + "\"}");
  EXPECT_EQ(json(Ask(Admin.Get(), "GetPersonAddr", {{"GroupID", p}, {"Index", "0"}})), "{\"ID\":\"55\"}");
  EXPECT_EQ(json(Ask(Admin.Get(), "GetPersonGroup", {{"ID", p}})), "{}") << "no subdivision: 0, not written";
}

// The subdivisions module as the tree's server: it answers its own tree
// command, recording the request it was handed.
class TpmTree : public qrv::TElementImpl<TpmTree, qrv::TProjectModule> {
 public:
  // The handler notes the token and the two parameters before it answers, so a case can check both
  // what the persons module passed on and what came back. The answer goes into the very request it
  // was handed, which is why the tree turns up in the reply of the persons command.
  explicit TpmTree(plat::TComponent* owner = nullptr) : TElementImpl(owner) {
    OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::IXMLRequest* request) {
      Asked.push_back(request->Get_Token() + " Current=" + request->Get_Param("Current") +
                      " ObjType=" + request->Get_Param("ObjType"));
      // The true makes the Nodes node when it isn't there yet; Reply passes false to the same
      // method because it must only look.
      request->CreateResult()->Get_Handle()->NodeByName("Nodes", true)->SetValue("Node", "Бухгалтерия");
      return true;
    };
  }
  static AnsiString StrGUID() { return "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E07}"; }
  static AnsiString WebIdent() { return "treetest"; }
  std::vector<AnsiString> Asked;
};

// Lets the persons module get from the subdivisions interface to the module that serves the tree:
// a query for IProjectModule is passed on to Tree. With Tree null it answers just as TDepartments
// does.
class TTreeDepartments : public TDepartments {
 public:
  // Not owned. It has to be cleared before the module it points to is freed, as the end of the
  // test does.
  TpmTree* Tree = nullptr;
  plat::HRESULT QueryInterface(const plat::TGUID& iid, void** obj) override {
    if (Tree && iid == qrv::IProjectModule::IID) return static_cast<qrv::IProjectModule*>(Tree)->QueryInterface(iid, obj);
    return TDepartments::QueryInterface(iid, obj);
  }
};

// The subdivision tree is the subdivisions module's, opened at the
// person's subdivision unless the client names one; nothing without it.
TEST_F(PersonsCommandsTest, TheTreeOfSubdivisionsComesFromItsModule) {
  const Integer petrov = AddPerson("Петров Иван", 2);
  const AnsiString p = std::to_string(petrov);
  auto tree = [&](qrv::IClientSession* session, const AnsiString& params) {
    TRequestPtr request = Run(OpenPersons(), session, "GetGroupTree", params);
    return Reply(request) ? Reply(request)->GetJSONString(0) : AnsiString("none");
  };
  EXPECT_EQ(tree(Admin.Get(), "ObjRef=" + p), "none") << "a subdivisions module that serves no tree";
  auto* module = plat::Construct<TpmTree>();
  TComPtr<TTreeDepartments> departs(plat::Construct<TTreeDepartments>());
  departs->Tree = module;
  Project->Interfaces[qrv::IDepartments::IID] = departs.Get();
  // Without Current the person's subdivision, 2, is filled in; a Current of 1 sent by the client
  // wins over it; without a person it stays empty. The type handed on is 2790 in each case, even
  // where the client sent ObjType=5.
  const struct {
    qrv::IClientSession* Session;
    AnsiString Params;
    AnsiString Asked;
    AnsiString Reply;
  } cases[] = {
      {Admin.Get(), "ObjRef=" + p, "GetGroupTree Current=2 ObjType=2790",
       "{\"ObjRef\":\"" + p + "\",\"Nodes\":{\"Node\":\"Бухгалтерия\"}}"},
      {Admin.Get(), "ObjRef=" + p + ",Current=1", "GetGroupTree Current=1 ObjType=2790",
       "{\"ObjRef\":\"" + p + "\",\"Nodes\":{\"Node\":\"Бухгалтерия\"}}"},
      {Admin.Get(), "ObjType=5", "GetGroupTree Current= ObjType=2790", "{\"Nodes\":{\"Node\":\"Бухгалтерия\"}}"},
      // A person out of the session's reach opens the tree nowhere in particular.
      {Clerk({100}).Get(), "ObjRef=" + p, "GetGroupTree Current= ObjType=2790",
       "{\"ObjRef\":\"" + p + "\",\"Nodes\":{\"Node\":\"Бухгалтерия\"}}"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the comparison below also proves that the tree module was asked
    // exactly once.
    module->Asked.clear();
    EXPECT_EQ(tree(c.Session, c.Params), c.Reply) << c.Params;
    EXPECT_EQ(module->Asked, std::vector<AnsiString>{c.Asked}) << c.Params;
  }
  // Taken down from the outside in: first the interface is unbound, then the pointer to the module
  // is cleared, and only then is the module freed, when nothing leads to it any more.
  Project->Interfaces.erase(qrv::IDepartments::IID);
  departs->Tree = nullptr;
  plat::Free(module);
}

TEST_F(PersonsCommandsTest, OptionBitsAndMoves) {
  const Integer a = AddPerson("Первый Иван", 1), b = AddPerson("Второй Иван", 1), c = AddPerson("Третий Иван", 1),
                d = AddPerson("Четвертый Иван", 1);
  // Value is a mask of bits to flip, not the new options. 6 with 4 gives 2, because bit 4 was set
  // and goes off; 1 with 4 gives 5; 2 with 6 gives 4, one bit going off and the other on; 1 with 6
  // gives 7.
  const struct {
    Integer Person;
    Integer Before;
    const char* Value;
    Integer After;
  } options[] = {{a, 6, "4", 2}, {b, 1, "4", 5}, {c, 2, "6", 4}, {d, 1, "6", 7}};
  for (const auto& o : options) {
    SetOptions(o.Person, o.Before);
    TRequestPtr request = Ask(Admin.Get(), "SetOptions", {{"ID", std::to_string(o.Person)}, {"Value", o.Value}});
    EXPECT_TRUE(Reply(request) && Reply(request)->GetBoolVal("Result"));
    EXPECT_EQ(OptionsOf(o.Person), o.After) << o.Before << " with " << o.Value;
  }
  EXPECT_EQ(Reply(Ask(Admin.Get(), "SetOptions", {{"ID", ""}, {"Value", "1"}})), nullptr) << "no IDs, no reply";
  // A list of blanks counts as an empty one: no move and no reply.
  EXPECT_EQ(Reply(Ask(Admin.Get(), "MoveObjects", {{"ID", " "}, {"GroupID", "2"}})), nullptr);

  // A move takes the new subdivision's letter and keeps the digits.
  const Integer e = AddPerson("Пятый Иван", 1, Tab(1, 7));
  // The first person is named twice on purpose. A repeated ID must neither fail the move nor
  // change the number a second time.
  const AnsiString both = std::to_string(e) + "," + std::to_string(a) + "," + std::to_string(e);
  TRequestPtr moved = Ask(Admin.Get(), "MoveObjects", {{"ID", both}, {"GroupID", "2"}});
  EXPECT_TRUE(Reply(moved)->GetBoolVal("Result"));
  // The person had number 7 with the letter of subdivision 1, "А 00007". Just the letter follows
  // the move.
  EXPECT_EQ(Personal()->GetTabNumber(e), "Б 00007");
  EXPECT_EQ(Personal()->GetPersonDepartment(e, plat::WordTrue), 2);

  // Refusals: a locked person for every change but its options, a person
  // out of the session's reach, a list too long.
  SetOptions(c, persons::poLocked);
  // Reaches subdivision 2 alone, where the first and the fifth person now are after the move
  // above; the second, third and fourth are still in 1. The next two sessions reach both
  // subdivisions and differ in rights: none for the reader, the right to add for the adder, which
  // isn't enough for a move.
  TComPtr<TOrgSession> clerk = Clerk({200});
  TComPtr<TOrgSession> reader = Clerk({100, 200}, 0);
  TComPtr<TOrgSession> adder = Clerk({100, 200}, persons::prAdd);
  // A list of 100 000 numbers, of which a handful are persons of this test. The refusal expected
  // for it speaks of the length and not of rights or missing persons.
  AnsiString many;
  for (Integer i = 1; i <= 100000; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
  // An empty refusal means that the command went through. The list with the fifth and the second
  // person is refused as a whole on account of the second, although the clerk may change the fifth
  // alone, as the row after it shows.
  const struct {
    qrv::IClientSession* Session;
    const char* Command;
    AnsiString IDs;
    const char* Refusal;
  } refusals[] = {{Admin.Get(), "MoveObjects", std::to_string(c), persons::SNameLocked},
                  {Admin.Get(), "SetOptions", std::to_string(c), ""},
                  {clerk.Get(), "MoveObjects", std::to_string(b), persons::SNoPersonRights},
                  {clerk.Get(), "SetOptions", std::to_string(e) + "," + std::to_string(b), persons::SNoPersonRights},
                  {clerk.Get(), "SetOptions", std::to_string(e), ""},
                  {reader.Get(), "SetOptions", std::to_string(b), persons::SNoPersonRights},
                  {adder.Get(), "MoveObjects", std::to_string(b), persons::SNoPersonRights},
                  {Admin.Get(), "SetOptions", many, persons::STooManyPersons}};
  for (const auto& r : refusals) {
    // The second person is in none of the lists that pass, so its options must come out of each
    // row as they went in.
    const Integer before = OptionsOf(b);
    // Each command is sent the parameters of both: SetOptions uses Value and MoveObjects uses
    // GroupID. This lets one table serve the two.
    EXPECT_EQ(Refusal([&] { Ask(r.Session, r.Command, {{"ID", r.IDs}, {"Value", "2"}, {"GroupID", "2"}}); }),
              r.Refusal)
        << r.Command << " " << r.IDs.substr(0, 20);
    EXPECT_EQ(OptionsOf(b), before) << "nothing changed before a refusal";
  }
  EXPECT_EQ(Personal()->GetPersonDepartment(c, plat::WordTrue), 1);
  // The one row that passes for this person flips bit 2, so the archive bit joins the lock and the
  // lock itself stays.
  EXPECT_EQ(OptionsOf(c), persons::poLocked | persons::poArchived) << "a locked person's options may change";

  // A clerk's grid edit of a person out of reach is refused before it is stored.
  qrv::TXMLNodes post;
  post.SetValue("Command", "PostRecord");
  post.SetValue("RecordKey", std::to_string(b));
  // The posted record names a person of subdivision 1, which is outside this clerk's codes, and
  // carries no field values; the key is enough for the refusal.
  EXPECT_EQ(Refusal([&] { BookRequest(OpenPersons(), clerk.Get(), "ObjType=2040,SectionID=1,GroupID=1", post); }),
            persons::SNoPersonRights);
}

TEST_F(PersonsCommandsTest, AddressSlots) {
  const Integer petrov = AddPerson("Петров Иван", 2);
  const AnsiString p = std::to_string(petrov);
  // Puts a reply into a short text: "55" is address 55, "55+" the same with Checked set, "0+" no
  // address but Checked, and "none" no reply.
  auto slot = [&](qrv::IClientSession* session, const char* index) {
    TRequestPtr request = Ask(session, "GetPersonAddr", {{"GroupID", p}, {"Index", index}});
    qrv::TXMLNodes* reply = Reply(request);
    return reply ? std::to_string(reply->GetIntVal("ID")) + (reply->GetBoolVal("Checked") ? "+" : "")
                 : std::string("none");
  };
  // Slots: 0 registration, 1 actual, 2 place of birth.
  EXPECT_EQ(slot(Admin.Get(), "2"), "0+") << "no addresses: the actual one is the registration one";
  // The same slot number is called Type when an address is set and Index when it is read or
  // deleted.
  Ask(Admin.Get(), "SetAddress", {{"GroupID", p}, {"Type", "0"}, {"ID", "55"}});
  Ask(Admin.Get(), "SetAddress", {{"GroupID", p}, {"Type", "2"}, {"ID", "66"}});
  // Checked tells whether slots 0 and 1 hold the same address, whichever slot is asked for. At the
  // start both are 0, hence "0+"; now slot 0 is 55 and slot 1 is still empty, so the plus is gone
  // from the answers for slots 0 and 2.
  EXPECT_EQ(slot(Admin.Get(), "0"), "55");
  EXPECT_EQ(slot(Admin.Get(), "2"), "66");
  Ask(Admin.Get(), "PersonAddrMain", {{"GroupID", p}, {"Checked", "1"}});
  // With Checked=1 slot 1 takes over the address of slot 0, so 55 is in both and the plus returns.
  EXPECT_EQ(slot(Admin.Get(), "1"), "55+");
  EXPECT_EQ(Reply(Ask(Admin.Get(), "GetPersonAddr", {{"GroupID", p}, {"Index", "1"}}))->GetJSONString(0),
            "{\"ID\":\"55\",\"Checked\":\"1\"}");
  Ask(Admin.Get(), "PersonAddrDelete", {{"GroupID", p}, {"Index", "2"}});
  // Slot 2 is empty again, but slots 0 and 1 still agree on 55, so the answer is a 0 with the
  // plus.
  EXPECT_EQ(slot(Admin.Get(), "2"), "0+");

  // An ObjRef that is no number is read as 0 and an empty Type as "0". The zero ID isn't written
  // to the JSON text, while GetIntVal still reads it as 0. The parts of the address are filled in
  // when JSON is 1; otherwise Values is there but empty.
  const struct {
    const char* ObjRef;
    const char* Type;
    Integer ID;
    const char* Caption;
    const char* TypeOut;
    const char* JSON;
    const char* Reply;
  } infos[] = {{"55", "2", 55, "адрес 55", "2", "1",
                "{\"ID\":\"55\",\"Caption\":\"адрес 55\",\"Module\":\"persons\",\"Type\":\"2\","
                "\"Values\":{\"House\":\"55\",\"JSON\":\"1\"}}"},
               {"x", "", 0, "адрес 0", "0", "0",
                "{\"Caption\":\"адрес 0\",\"Module\":\"persons\",\"Type\":\"0\",\"Values\":{}}"}};
  for (const auto& i : infos) {
    TRequestPtr request =
        Ask(Admin.Get(), "GetAddressInfo", {{"ObjRef", i.ObjRef}, {"Type", i.Type}, {"JSON", i.JSON}});
    qrv::TXMLNodes* reply = Reply(request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetIntVal("ID"), i.ID);
    EXPECT_EQ(reply->GetValue("Caption"), i.Caption);
    EXPECT_TRUE(reply->NodeByName("Values", false));
    EXPECT_EQ(reply->GetValue("Module"), "persons");
    EXPECT_EQ(reply->GetValue("Type"), i.TypeOut);
    EXPECT_EQ(reply->GetJSONString(0), i.Reply) << i.ObjRef;
  }

  // Out of reach: nothing read, every change refused; a locked person is not changed.
  TComPtr<TOrgSession> clerk = Clerk({100});
  EXPECT_EQ(slot(clerk.Get(), "0"), "none");
  // One set of parameters serves all three commands, each of which takes what it needs from Type,
  // Index, ID and GroupID. The refusal must be the same for setting, copying and deleting.
  for (const char* command : {"SetAddress", "PersonAddrMain", "PersonAddrDelete"})
    EXPECT_EQ(Refusal([&] { Ask(clerk.Get(), command, {{"GroupID", p}, {"Type", "1"}, {"Index", "1"}, {"ID", "7"}}); }),
              persons::SNoPersonRights)
        << command;
  SetOptions(petrov, persons::poLocked);
  EXPECT_EQ(Refusal([&] { Ask(Admin.Get(), "SetAddress", {{"GroupID", p}, {"Type", "0"}, {"ID", "7"}}); }),
            persons::SNameLocked);
  // Read again at the end to show that neither the refused commands of the clerk nor the one on
  // the locked person left a trace.
  EXPECT_EQ(slot(Admin.Get(), "0"), "55+");
}

TEST_F(PersonsCommandsTest, HistoryOfADatedColumn) {
  qrv::fakes::TParam grade;
  grade.ID = 40;
  grade.FieldName = "Grade";
  grade.FieldType = 0;
  grade.ShortName = "Разряд";
  // The option bit 0x4000 is what makes a parameter periodic, so that its values are kept by date.
  // The field name makes it a column of the persons table as well.
  grade.Options = 0x4000;
  // Must come before the directory is first opened, since the catalogue of members is built from
  // the parameter sets at that time.
  Settings->Sets[1].push_back(grade);
  const Integer petrov = AddPerson("Петров Иван", 2);
  const AnsiString p = std::to_string(petrov);
  // Posts the rows as dated items and gives back the text of the refusal, empty when they were
  // stored. It builds the request itself because Ask has no way to send a body.
  auto post = [&](qrv::IClientSession* session, const char* shortName,
                  std::initializer_list<std::pair<Integer, Integer>> rows) {
    qrv::TXMLNodes tree;
    for (const auto& [date, value] : rows) {
      qrv::TXMLNodes* item = tree.CreateNode("item");
      item->SetAsDate("UsedDate", date);
      item->SetIntVal("ObjRef", value);
    }
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    // Taken with its explicit size, as the raw stream may hold zero bytes at which a plain C
    // string would end.
    const AnsiString content(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
    return Refusal([&] {
      TRequestPtr request(qrv::TXMLRequest::CreateWithParams("persons", "SetParamHistory", ""));
      request->Set_Param("ShortName", shortName);
      request->Set_Param("ID", p);
      request->Data()->WriteBuffer(content.data(), static_cast<Integer>(content.size()));
      OpenPersons()->HandleRequest(session, request.get());
    });
  };
  // Writes the history as "date:value;" for each item in the order of the reply, and "none" when
  // there is no list of items, as for an unknown name or a person out of reach.
  auto history = [&](qrv::IClientSession* session, const char* shortName) {
    TRequestPtr request = Ask(session, "GetParamHistory", {{"ShortName", shortName}, {"ID", p}});
    qrv::TXMLNodes* items = Reply(request) ? Reply(request)->NodeByName("Items", false) : nullptr;
    if (!items) return std::string("none");
    std::string text;
    for (Integer i = 0; i < items->NodeCount(); ++i)
      text += std::to_string(items->GetNode(i)->GetAsDate("UsedDate")) + ":" +
              std::to_string(items->GetNode(i)->GetIntVal("ObjRef")) + ";";
    return text;
  };
  EXPECT_EQ(post(Admin.Get(), "Разряд", {{45000, 3}, {45100, 4}}), "");
  EXPECT_EQ(history(Admin.Get(), "Разряд"), "45000:3;45100:4;");
  // Dates are whole days counted from 30 December 1899: 45000 is 15 March 2023 and 45100, a
  // hundred days later, 23 June 2023.
  EXPECT_EQ(Reply(Ask(Admin.Get(), "GetParamHistory", {{"ShortName", "Разряд"}, {"ID", p}, {"JSON", "1"}}))->GetJSONString(0),
            "{\"Items\":{\"items\":[{\"ObjRef\":\"3\",\"Text\":\"3\",\"EditVal\":\"3\",\"UsedDate\":\"2023-03-15\"},"
            "{\"ObjRef\":\"4\",\"Text\":\"4\",\"EditVal\":\"4\",\"UsedDate\":\"2023-06-23\"}]}}");
  // A value holds from its date until the next one. Day 45050 lies between 45000 and 45100, so the
  // value is 3, the one of the earlier date.
  EXPECT_EQ(OpenPersons()->GetValueByName("Разряд", 0, petrov, 45050), 3);
  EXPECT_EQ(history(Admin.Get(), "НетТакого"), "none");

  TComPtr<TOrgSession> clerk = Clerk({100});
  EXPECT_EQ(post(clerk.Get(), "Разряд", {{45200, 9}}), persons::SNoPersonRights);
  EXPECT_EQ(history(clerk.Get(), "Разряд"), "none");
  EXPECT_EQ(post(Admin.Get(), "Разряд", {{45200, 5}}), "");
  EXPECT_EQ(history(Admin.Get(), "Разряд"), "45200:5;") << "the posted items replace the history";
}

TEST_F(PersonsCommandsTest, IncrementalSearch) {
  // The search dialog comes from this machine, so it has to be bound before the first
  // GetSearchParams.
  TComPtr<TSearchMachine> machine(plat::Construct<TSearchMachine>());
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  // The table keeps its records by subdivision, not in the order they are added here. The three
  // persons of subdivision 1 come first, so Петрова is the third record and Петров, though added
  // before her, the fourth.
  AddPerson("Иванов Пётр", 1);
  AddPerson("Сидоров Олег", 1);
  const Integer petrov = AddPerson("Петров Иван", 2);
  const Integer petrova = AddPerson("Петрова Анна", 1);
  TComPtr<TOrgSession> clerk = Clerk({200});
  for (qrv::IClientSession* session : {static_cast<qrv::IClientSession*>(Admin.Get()),
                                       static_cast<qrv::IClientSession*>(clerk.Get())}) {
    TRequestPtr params = Ask(session, "GetSearchParams");
    EXPECT_EQ(Reply(params)->GetValue("FIO"), "Ф. И. О. сотрудника") << "set up once";
    EXPECT_EQ(Reply(params)->GetJSONString(0), "{\"FIO\":\"Ф. И. О. сотрудника\"}") << "the dialog as it writes itself";
    // Dialogs are kept by session and path, so the administrator and the clerk each have their own
    // search text.
    TSearchDialog* dialog = machine->Dialogs[{session, "Persons\\SearchParams"}].Get();
    ASSERT_EQ(dialog->Items.size(), 1u);
    EXPECT_EQ(dialog->Tag, 2040);
    // Stands in for the user's typing. The lower case is deliberate: the search must find "Петров"
    // and "Петрова" regardless of case.
    dialog->Items[0]->Value = "петр";
  }
  // Index is both the place to go on from and the place of the hit, counted from 1. Index 0 starts
  // a new search; going on from 3 looks at the fourth record next.
  auto step = [&](qrv::IClientSession* session, const char* index) {
    TRequestPtr request = Ask(session, "InitSearch", {{"Index", index}});
    qrv::TXMLNodes* reply = Reply(request);
    return reply ? reply->GetValue("Index") + "=" + reply->GetValue("ObjRef") : AnsiString("none");
  };
  const std::string p = std::to_string(petrov), pa = std::to_string(petrova);
  // The steps build on each other, because the session's context remembers whether a search is
  // running. After StopSearch an Index of 3 finds nothing, although the same step found a person
  // before; a step with Index 0 has to start the search anew.
  const struct {
    qrv::IClientSession* Session;
    const char* Command;
    const char* Index;
    std::string Answer;
  } steps[] = {{Admin.Get(), "InitSearch", "0", "3=" + pa},  // in the table's order; "Пётр" is no match
               {Admin.Get(), "InitSearch", "3", "4=" + p},
               {Admin.Get(), "InitSearch", "4", "none"},  // past the end
               {Admin.Get(), "InitSearch", "-1", "none"},
               {Admin.Get(), "StopSearch", "", "none"},
               {Admin.Get(), "InitSearch", "3", "none"},  // a stopped search does not resume
               {Admin.Get(), "InitSearch", "0", "3=" + pa},
               {clerk.Get(), "InitSearch", "0", "4=" + p}};  // out of reach: skipped
  for (const auto& s : steps) {
    // Compared as a string object, since two C strings compared with == would be compared by
    // address.
    if (AnsiString(s.Command) == "StopSearch") {
      Ask(s.Session, "StopSearch");
      continue;
    }
    EXPECT_EQ(step(s.Session, s.Index), s.Answer) << s.Index;
  }
  // Starts the administrator's search again, so that there is one to stop below. The clerk's is
  // still running from the last step of the table.
  TRequestPtr hit = Ask(Admin.Get(), "InitSearch", {{"Index", "0"}});
  EXPECT_TRUE(Reply(hit)->GetBoolVal("Result"));
  EXPECT_EQ(Reply(hit)->GetValue("Name"), "Петрова Анна (Дирекция)");
  // The administrator's search, begun, is stopped by the administrator;
  // the clerk's goes on.
  ASSERT_TRUE(OpenPersons()->GetContext(Admin.Get())->Searching);
  Ask(Admin.Get(), "StopSearch");
  EXPECT_FALSE(OpenPersons()->GetContext(Admin.Get())->Searching);
  EXPECT_EQ(step(Admin.Get(), "3"), "none");
  EXPECT_TRUE(OpenPersons()->GetContext(clerk.Get())->Searching);
  // The state of a search belongs to the session's context, so the clerk goes on from record 3 to
  // record 4 as if nothing had been stopped.
  EXPECT_EQ(step(clerk.Get(), "3"), "4=" + p);
}

// A session whose access test, at a chosen record, has a second thread of
// the same session stop the search; the records tested after it are counted.
class TStoppingSession : public TOrgSession {
 public:
  std::function<void()> Stop;
  // The count below starts at 1, so a value of 0 is never met and such a session doesn't stop its
  // search.
  Integer StopAt = 0;
  // Atomic because the second thread works with this same session while the search is under way.
  std::atomic<Integer> Tested{0};
  WordBool CheckOrgAccess(Integer value, Integer flags) override {
    // The join makes the outcome certain: the stop is complete before this access test returns, so
    // the search must notice it at the very next record. It also means that StopSearch may not
    // wait for anything the searching thread holds, or both threads would wait for ever.
    if (++Tested == StopAt && Stop) std::thread(Stop).join();
    return TOrgSession::CheckOrgAccess(value, flags);
  }
};

// The one hit is record 261. The stop comes while record 258 is tested, so three records are left
// and the last of them would have matched.
TEST_F(PersonsCommandsTest, ASearchIsStoppedFromAnotherThread) {
  TComPtr<TSearchMachine> machine(plat::Construct<TSearchMachine>());
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  for (Integer i = 0; i < 260; ++i) AddPerson("Иванов Иван", 1);
  AddPerson("Петров Иван", 1);
  TComPtr<TStoppingSession> session(plat::Construct<TStoppingSession>());
  session->Project = Project.Get();
  session->UserName = "searcher";
  Sessions.push_back(TComPtr<TSession>(session.Get()));
  Ask(session.Get(), "GetSearchParams");
  machine->Dialogs[{session.Get(), "Persons\\SearchParams"}]->Items[0]->Value = "Петров";
  session->StopAt = 258;  // past the first chunk of records read
  session->Stop = [&] { Ask(session.Get(), "StopSearch"); };
  // Runs on this thread until the session's access test starts the second one; StopSearch arrives
  // in the middle of this call.
  TRequestPtr request = Ask(session.Get(), "InitSearch", {{"Index", "0"}});
  EXPECT_EQ(Reply(request), nullptr) << "stopped before the hit";
  EXPECT_EQ(session->Tested, 258) << "no record looked at after the stop";
  // A stopped search is over, not paused: the context no longer says that one is running.
  EXPECT_FALSE(OpenPersons()->GetContext(session.Get())->Searching);
}

// The same over 100 000 persons, most of them in a subdivision the session
// may not reach: the stop comes hundreds of chunks into the table, and no
// record is looked at after it (the one hit lies beyond).
TEST_F(PersonsCommandsTest, ASearchOverALargeTableIsStoppedFromAnotherThread) {
  TComPtr<TSearchMachine> machine(plat::Construct<TSearchMachine>());
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  OpenPersons();
  // Written in one statement straight into the table, read when the
  // module opens next. The table keeps its records by subdivision: the
  // 99 000 out of reach come first, the last of the others is the one hit.
  System->ExecQuickQuery(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
      "insert into Persons (ID, GroupID, SurName, FirstName, Patronymic, Sex, BirthDate, TabNum, Options) "
      "select i, case when i % 100 = 0 then 300 else 100 end, case when i = 100000 then " +
      std::to_string(NameKey("Фамилии", "Петров")) + " else 1 end, 1, 1, 'М', 0, 0, 0 from n");
  // The rows were written behind the module's back, so it has to be opened again to read them.
  RestartPersons();
  // Every hundredth row has 300 as its subdivision, which makes 1 000 in reach and 99 000 out of
  // reach. Row 100 000 is one of the thousand and alone has the surname searched for.
  ASSERT_EQ(OpenPersons()->Persons()->RecordCount(), 100000);
  TComPtr<TStoppingSession> session(plat::Construct<TStoppingSession>());
  session->Project = Project.Get();
  session->UserName = "searcher";
  session->Codes = {300};
  Sessions.push_back(TComPtr<TSession>(session.Get()));
  Ask(session.Get(), "GetSearchParams");
  machine->Dialogs[{session.Get(), "Persons\\SearchParams"}]->Items[0]->Value = "Петров";
  session->StopAt = 99001;  // the first record in reach
  session->Stop = [&] { Ask(session.Get(), "StopSearch"); };
  EXPECT_EQ(Reply(Ask(session.Get(), "InitSearch", {{"Index", "0"}})), nullptr) << "stopped before the hit";
  // Records out of reach are tested and counted too, so the count runs through all 99 000 of them
  // and stops at the first one the session may see.
  EXPECT_EQ(session->Tested, 99001) << "no record looked at after the stop";
  // Started again, the search runs to the hit at the end.
  session->Stop = nullptr;
  // The count goes on from 99 001 and so can't meet StopAt a second time; clearing Stop rules out
  // a second thread in any case.
  TRequestPtr again = Ask(session.Get(), "InitSearch", {{"Index", "0"}});
  ASSERT_TRUE(Reply(again));
  // The hit is the last record in the table's order, so its place equals the number of records.
  EXPECT_EQ(Reply(again)->GetIntVal("Index"), 100000);
}

TEST_F(PersonsCommandsTest, ArchiveSwitchesAndTheContextMenu) {
  persons::TpmPersons* module = OpenPersons();
  // Opens the user's settings afresh for each look, so it reports what was written and not what
  // the context remembers. A missing path and a stored false both come out as false.
  auto stored = [&](const char* entry) {
    qrv::TRegistryHelper helper(Project.Get());
    return helper.OpenUserPath(Admin.Get(), persons::PersonsSettingsPath) && helper.ReadBoolean(entry);
  };
  // This switch belongs to the persons list. The context menu further down changes the one of the
  // dialog, kept under another entry, so the two can differ.
  Ask(Admin.Get(), "SetShowArchive", {{"Value", "1"}});
  EXPECT_TRUE(module->GetContext(Admin.Get())->ShowArchiveList);
  EXPECT_TRUE(stored("Архив личных карточек (список)"));
  EXPECT_TRUE(Reply(Ask(Admin.Get(), "GetTableLayout", {{"ObjType", "2040"}}))->GetBoolVal("Archive"));

  // The menu exists for type 2040 alone here. For 2041 both commands are recognised, as Ask
  // checks, but write no reply.
  EXPECT_EQ(Reply(Ask(Admin.Get(), "GetBookContextMenu", {{"ObjType", "2041"}})), nullptr);
  EXPECT_EQ(Reply(Ask(Admin.Get(), "BookContextMenuHandler", {{"ObjType", "2041"}})), nullptr);
  // The first pass finds the item unchecked and switches it on; the second finds it checked and
  // switches it off again. One loop thus covers both directions of the handler.
  for (const bool checked : {false, true}) {
    TRequestPtr menu = Ask(Admin.Get(), "GetBookContextMenu", {{"ObjType", "2040"}});
    qrv::TXMLNodes* item = Reply(menu)->NodeByName("Items\\Item", false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetValue("Caption"), "Показывать Архив личных карточек");
    EXPECT_EQ(item->GetValue("Image"), "0");
    EXPECT_TRUE(item->GetBoolVal("Enabled"));
    EXPECT_EQ(item->GetBoolVal("Checked"), checked);
    EXPECT_EQ(Reply(menu)->GetJSONString(0),
              "{\"Items\":{\"Item\":{\"Caption\":\"Показывать Архив личных карточек\",\"Image\":\"0\",\"Enabled\":\"1\"" +
                  AnsiString(checked ? ",\"Checked\":\"1\"" : "") + "}}}");
    // Comes after the look at the menu, because choosing the item flips the very setting that the
    // menu shows as its check mark.
    TRequestPtr action = Ask(Admin.Get(), "BookContextMenuHandler", {{"ObjType", "2040"}});
    EXPECT_TRUE(Reply(action)->GetBoolVal("NeedRefresh"));
    // The stored value is the opposite of what the menu showed: true after the first pass, false
    // after the second.
    EXPECT_EQ(stored("Архив личных карточек (диалог)"), !checked);
  }
}

// The photograph through the real string store: stored, replaced under its
// key, served with the type its bytes show, deleted; refused past the size
// setting, for a locked person and for a session that may not reach it.
TEST_F(PersonsCommandsTest, Photographs) {
  {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(persons::PersonsSettingsPath, qrv::ISystemRegistry::IID));
    // A limit of 64 bytes keeps the samples tiny and lets both sides of it be tried: 64 bytes are
    // stored and 65 are refused.
    helper.WriteInteger("MaxPhotoSize", 64);
  }
  const Integer petrov = AddPerson("Петров Иван", 2);
  const AnsiString p = std::to_string(petrov);
  auto post = [&](qrv::IClientSession* session, const AnsiString& bytes) {
    return Refusal([&] {
      TRequestPtr request(qrv::TXMLRequest::CreateWithParams("persons", "SetPersonPhoto", ""));
      request->Set_Param("ID", p);
      // With no bytes the body is left empty, and that is how a client asks for the photograph to
      // be deleted.
      if (!bytes.empty()) request->Data()->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
      OpenPersons()->HandleRequest(session, request.get());
    });
  };
  // Joins the content type and the bytes, so one comparison covers both. "none" stands for a
  // missing reply as well as for a reply without data.
  auto served = [&](qrv::IClientSession* session) {
    TRequestPtr request = Ask(session, "GetPersonPhoto", {{"ID", p}});
    qrv::TXMLNodes* reply = Reply(request);
    if (!reply || !reply->DataOrNull()) return AnsiString("none");
    plat::TMemoryStream* data = reply->DataOrNull();
    return reply->GetValue("DataContentType") + " " +
           AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
  };
  // The person's own value is a key into the string store and not the picture; 0 means that there
  // is no photograph.
  auto key = [&] { return OpenPersons()->GetPersonValue(NameID("Фото"), 0, petrov, 0); };
  EXPECT_EQ(served(Admin.Get()), "none");

  // A hex escape in C++ runs on for as long as hex digits follow, so the characters after these
  // escapes must not be hex digits. The space and the letter P see to that.
  const AnsiString jpeg = "\xFF\xD8\xFF\xE0 jpeg", png = "\x89PNG\r\n\x1A\n png";
  // The type is judged by the bytes alone, as the client sends none. A web page is served as plain
  // binary data and so never under a type a browser would run, and two bytes are too few to pass
  // for a JPEG.
  const struct {
    AnsiString Posted;
    const char* Type;
  } photos[] = {{jpeg, "image/jpeg"},
                {png, "image/png"},
                {"GIF89a gif", "image/gif"},
                {"BM bitmap", "image/bmp"},
                {"<html><script>alert(1)</script></html>", "application/octet-stream"},
                {"\xFF\xD8", "application/octet-stream"}};
  // Set in the first pass and kept. The later passes compare with it, and the end of the test uses
  // it to look for the deleted bytes.
  Integer first = 0;
  for (const auto& photo : photos) {
    EXPECT_EQ(post(Admin.Get(), photo.Posted), "");
    EXPECT_EQ(served(Admin.Get()), photo.Type + (" " + photo.Posted)) << "stored as posted";
    if (first == 0) first = key();
    EXPECT_NE(key(), 0);
    EXPECT_EQ(key(), first) << "a replaced photograph keeps its key";
  }

  // The two differ in what they lack: the clerk has the rights but not the subdivision, the reader
  // has the subdivision but no rights. The reader may therefore see the photograph but not change
  // it.
  TComPtr<TOrgSession> clerk = Clerk({100});
  TComPtr<TOrgSession> reader = Clerk({200}, 0);
  const AnsiString before = served(Admin.Get());
  EXPECT_EQ(post(Admin.Get(), AnsiString(65, 'x')), persons::SPhotoTooLarge);
  EXPECT_EQ(post(clerk.Get(), jpeg), persons::SNoPersonRights);
  EXPECT_EQ(post(clerk.Get(), ""), persons::SNoPersonRights);
  EXPECT_EQ(post(reader.Get(), jpeg), persons::SNoPersonRights);
  EXPECT_EQ(served(clerk.Get()), "none") << "out of reach";
  EXPECT_EQ(served(reader.Get()), before) << "reading needs no rights";
  // The lock stops deleting as well as replacing, even for the administrator.
  SetOptions(petrov, persons::poLocked);
  EXPECT_EQ(post(Admin.Get(), ""), persons::SNameLocked);
  EXPECT_EQ(served(Admin.Get()), before) << "nothing changed by a refusal";
  // Unlocked again, or the posts that follow would be refused.
  SetOptions(petrov, 0);

  // No content deletes the stored bytes and the key; a new one is drawn next time.
  EXPECT_EQ(post(Admin.Get(), AnsiString(64, 'x')), "") << "the limit itself passes";
  EXPECT_EQ(post(Admin.Get(), ""), "");
  EXPECT_EQ(key(), 0);
  EXPECT_EQ(served(Admin.Get()), "none");
  plat::TMemoryStream gone;
  {
    TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&gone));
    // Asks the store itself with the old key. The person's value is already 0, so the module can
    // no longer show whether the bytes were deleted or just left behind.
    Bind<qrv::IStringManager>()->LoadBinaryVal(first, stream.Get());
  }
  EXPECT_EQ(gone.Size(), 0) << "the stored bytes are gone";
  EXPECT_EQ(post(Admin.Get(), png), "");
  EXPECT_NE(key(), 0);
  EXPECT_EQ(served(Admin.Get()), "image/png " + png);
}

// The documents and reports modules as the persons' page asks them.
class TDocuments : public plat::TInterfaced<plat::TInterfacedObject, qrv::IDocumentManager> {
 public:
  // Writes down what it was asked with, so that the page's JSON shows the arguments: the section
  // number and whether a session was handed over.
  void GetSectionDocuments(Integer sectionID, qrv::IXMLNodes* nodes, qrv::IClientSession* session) override {
    TComPtr<qrv::IXMLNodes> item = nodes->CreateItem("Document");
    item->Set_IntVal("Section", sectionID);
    // The expected "1" records that the page asks for its documents without passing its session.
    item->Set_BoolVal("NoSession", plat::ToWordBool(session == nullptr));
  }
  WordBool SectionHasDocuments(Integer) override { return -1; }
};

class TReports : public plat::TInterfaced<plat::TInterfacedObject, qrv::IReportManager> {
 public:
  // The group name is written back as it came, which shows in the reply that the page asks for
  // reports by its caption.
  WordBool GetGroupReports(const AnsiString& groupName, qrv::IXMLNodes* nodes) override {
    nodes->CreateItem("Report")->Set_Value("Group", groupName);
    return -1;
  }
};

TEST_F(PersonsCommandsTest, ThePageListsDocumentsAndReportsOfTheBoundModules) {
  TComPtr<TDocuments> documents(plat::Construct<TDocuments>());
  TComPtr<TReports> reports(plat::Construct<TReports>());
  const struct {
    bool Documents, Reports;
    const char* Members;
  } cases[] = {
      {true, true,
       "{\"Documents\":[{\"Section\":\"7\",\"NoSession\":\"1\"}],\"Reports\":[{\"Group\":\"Кадры\"}]}"},
      {false, true, "{\"Reports\":[{\"Group\":\"Кадры\"}]}"},
      {true, false, "{\"Documents\":[{\"Section\":\"7\",\"NoSession\":\"1\"}]}"},
      {false, false, "{}"},
  };
  for (const auto& c : cases) {
    // Both interfaces are removed first, so that no case depends on what the one before it had
    // bound.
    Project->Interfaces.erase(qrv::IDocumentManager::IID);
    Project->Interfaces.erase(qrv::IReportManager::IID);
    if (c.Documents) Project->Interfaces[qrv::IDocumentManager::IID] = documents.Get();
    if (c.Reports) Project->Interfaces[qrv::IReportManager::IID] = reports.Get();
    // A component made without an owner is freed by its maker.
    auto* page = plat::Construct<persons::TpsPersons>();
    page->InitItf(Admin.Get());
    // The page's number becomes the section of the documents and its caption the group of the
    // reports; both are set before the members are asked for.
    page->Set_PageID(7);
    page->Set_Caption("Кадры");
    qrv::TXMLNodes members("Members");
    page->GetMembers(qrv::NodeInterface(&members).Get());
    EXPECT_EQ(members.GetJSONString(0), c.Members) << c.Documents << c.Reports;
    // The page lets go of its interfaces before it is freed.
    page->DoneItf();
    plat::Free(page);
  }
}

// The person card as the configuration lays it out: a parameter block of
// its own set, the personnel-records table, a section of another module
// started by its program, and a group whose pages are a parameter block of
// its own set and one that falls back to the group's.
class PersonCardTest : public PersonsCommandsTest {
 protected:
  static constexpr const char* TestSection = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}";
  static constexpr const char* ParamBlock = "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}";
  // The base is set up first, as the project and the settings come from it, and the machine is
  // bound before the module opens. The nodes of the card are written after that, so the blocks
  // have to be read from the tree as it is when they are asked for.
  void SetUp() override {
    PersonsCommandsTest::SetUp();
    Machine = TComPtr<TSearchMachine>(plat::Construct<TSearchMachine>());
    Project->Interfaces[qrv::IABLMachine::IID] = Machine.Get();
    OpenPersons();
    // The last three arguments are the block's place, its handling program and its start program.
    // The first two return in the reply as tag and ProgID; the third runs when the blocks are
    // listed.
    Card("Семья", "{8790A231-377B-4927-B744-9443F386989C}", 2, 5, 0);
    Card("Страница", TestSection, 3, 31, 30);
    Card("Прочее\\Адреса", "не GUID", 4, 0, 0);
    Card("Прочее\\Документы", nullptr, 5, 41, 0);
    Settings->Paths["Кадровый учет\\Встроенные объекты\\Прочее\\Адреса"] = 7;
    Settings->Paths["Кадровый учет\\Встроенные объекты\\Прочее"] = 8;
    Person = AddPerson("Петров Иван", 2);
  }
  // A null class leaves the entry out altogether, which isn't the same as "не GUID", a class that
  // can't be read. Both kinds of page end up as parameter blocks.
  void Card(const AnsiString& path, const char* clsid, Integer index, Integer handler, Integer start) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(AnsiString(BuiltInObjects) + "\\" + path, qrv::IConfigRegistry::IID));
    if (clsid) helper.WriteString("CLSID", clsid);
    helper.WriteInteger("Индекс", index);
    helper.WriteInteger("Обработка", handler);
    helper.WriteInteger("Инициализация", start);
  }
  // A tab change of the person by the session: the reply as JSON, "none"
  // without one.
  AnsiString Tab(qrv::IClientSession* session, std::initializer_list<std::pair<const char*, AnsiString>> params) {
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("persons", "PersonTabChange", ""));
    request->Set_Param("ID", std::to_string(Person));
    request->Set_Param("SectionID", "3");
    // The caller's parameters come after the defaults, so a test may replace the person or the
    // section, as the last check of the tab test does with ID.
    for (const auto& [name, value] : params) request->Set_Param(name, value);
    EXPECT_TRUE(OpenPersons()->HandleRequest(session, request.get()));
    qrv::TXMLNodes* reply = Reply(request);
    return reply ? reply->GetJSONString(0) : AnsiString("none");
  }
  // The pointer stays the machine's. It is null when the administrator has no dialog under that
  // path.
  TSearchDialog* Dialog(const char* path) { return Machine->Dialogs[{Admin.Get(), path}].Get(); }
  TComPtr<TSearchMachine> Machine;
  Integer Person = 0;
};

TEST_F(PersonCardTest, BlocksAsConfigured) {
  TRequestPtr request = Ask(Admin.Get(), "GetPersonBlocks");
  // A parameter block's Path ends in the number of its set, as in prm. Адреса has set 7 of its
  // own, while Документы has none and takes 8 from the group Прочее. The class written for Семья
  // is swapped for the one of the module that shows the table, so the client never sees the
  // configured one.
  EXPECT_EQ(Reply(request)->GetJSONString(0),
            "{\"Items\":["
            "{\"Caption\":\"Общие\",\"prm\":\"1\",\"Path\":\"PersonParams\\\\1\","
            "\"CLSID\":\"{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}\"},"
            "{\"Caption\":\"Семья\",\"Module\":\"cadres\",\"Token\":\"HandleTable\","
            "\"CLSID\":\"{295EA015-4573-4AD9-922A-A14CE0FD9C78}\",\"ProgID\":\"5\",\"tag\":\"2\"},"
            "{\"Caption\":\"Страница\",\"Section\":\"Раздел\",\"HasSession\":\"1\","
            "\"CLSID\":\"{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}\",\"ProgID\":\"31\",\"tag\":\"3\"},"
            "{\"Caption\":\"Прочее\",\"Pages\":["
            "{\"Caption\":\"Адреса\",\"prm\":\"7\",\"Path\":\"PersonParams\\\\7\","
            "\"CLSID\":\"{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}\",\"tag\":\"4\"},"
            "{\"Caption\":\"Документы\",\"prm\":\"8\",\"Path\":\"PersonParams\\\\8\","
            "\"CLSID\":\"{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}\",\"ProgID\":\"41\",\"tag\":\"5\"}]}]}")
      << "a page without a set of its own uses its block's; zeros are not written";
  EXPECT_EQ(Machine->Calls, std::vector<std::string>{"30(handle,Конфигурация\\Кадровый учет\\Встроенные объекты\\Страница)"})
      << "only the start program of the section, with the node's path";
}

// A configuration that lays out no card: an empty list of blocks.
TEST_F(PersonsCommandsTest, ACardWithoutBlocks) {
  // Drops the general block that the fixture otherwise lays out. The test is built on the
  // commands' fixture and not on the card's, whose set-up would add blocks.
  GeneralLeaf = false;
  TComPtr<TSearchMachine> machine(plat::Construct<TSearchMachine>());
  Project->Interfaces[qrv::IABLMachine::IID] = machine.Get();
  EXPECT_EQ(Reply(Ask(Admin.Get(), "GetPersonBlocks"))->GetJSONString(0), "{\"Items\":[]}");
}

TEST_F(PersonCardTest, TabChanges) {
  // The card's person becomes the current one of the client's grid.
  const Integer other = AddPerson("Петрова Анна", 2);
  qrv::TXMLNodes refresh;
  refresh.SetValue("Command", "Refresh");
  // Fills the grid of section 3 with the persons of subdivision 2. Both persons are there, so the
  // current record can be put on one and be seen to move to the other.
  BookRequest(OpenPersons(), Admin.Get(), "ObjType=2040,SectionID=3,GroupID=2", refresh);
  Ask(Admin.Get(), "SetCurrentPerson", {{"SectionID", "3"}, {"ID", std::to_string(other)}});
  // The grid deliberately starts on the other person; otherwise the later check that a tab change
  // moves it would prove nothing.
  ASSERT_EQ(Grid(Admin.Get(), 3)->CurrentKey(), other);
  const std::pair<const char*, AnsiString> block[] = {{"CLSID", ParamBlock}, {"Path", "PersonParams\\1"}, {"prm", "1"}};
  auto general = [&](const char* json) {
    return Tab(Admin.Get(), {block[0], block[1], block[2], {"ProgID", "0"}, {"tag", "0"}, {"JSON", json}});
  };
  EXPECT_EQ(general("0"), "{\"Grade\":\"Разряд\"}") << "the whole dialog the first time";
  TSearchDialog* dialog = Dialog("PersonParams\\1");
  ASSERT_TRUE(dialog);
  // The dialog was filled from parameter set 1, the number in prm. The list must not grow with
  // further requests for the same tab.
  EXPECT_EQ(dialog->Loaded, std::vector<Integer>{1});
  EXPECT_EQ(dialog->Nodes.GetIntVal("GroupID"), Person);
  EXPECT_EQ(dialog->Nodes.GetValue("CLSIDRef"), persons::TpmPersons::StrGUID());
  EXPECT_EQ(dialog->Title, "");
  EXPECT_TRUE(dialog->Exchanger) << "values are the person's";
  EXPECT_EQ(Grid(Admin.Get(), 3)->CurrentKey(), Person);
  EXPECT_EQ(general("0"), "{\"Props\":{\"Values\":\"1\"}}") << "an XML client that has the dialog gets its values";
  EXPECT_EQ(general("1"), "{\"Grade\":\"Разряд\"}") << "a JSON client always gets it whole";
  EXPECT_EQ(dialog->Loaded.size(), 1u) << "filled once";

  EXPECT_EQ(Tab(Admin.Get(), {{"CLSID", TestSection}, {"ProgID", "31"}, {"tag", "3"}}), "{\"Section\":\"Раздел\",\"HasSession\":\"1\"}");
  // The handling program 31 gets the person's ID; the start program 30 isn't run again on a tab
  // change.
  EXPECT_EQ(Machine->Calls, std::vector<std::string>{"31(handle," + std::to_string(Person) + ")"});
  // Cleared so that in the loop below an empty list means that no program was run.
  Machine->Calls.clear();

  // Forged descriptions run nothing and open no dialog; a person out of
  // reach shows nothing.
  TComPtr<TOrgSession> clerk = Clerk({100});
  // A tab is shown when its whole description matches a configured block, so each of the
  // administrator's rows breaks at least one part: program, class, path or set. The clerk's row is
  // a correct description and fails on the person alone.
  const struct {
    qrv::IClientSession* Session;
    const char* CLSID;
    const char* ProgID;
    const char* Tag;
    const char* Path;
    const char* Prm;
  } forged[] = {
      {Admin.Get(), TestSection, "99", "3", "", ""},                         // another program
      {Admin.Get(), "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E01}", "31", "3", "", ""},  // another class
      {Admin.Get(), "{8790A231-377B-4927-B744-9443F386989C}", "5", "2", "", ""},   // the node's class, not the reported one
      {Admin.Get(), ParamBlock, "0", "0", "PersonParams\\99", "99"},         // a set no block has
      {Admin.Get(), ParamBlock, "0", "0", "PersonParams\\1", "7"},
      {Admin.Get(), ParamBlock, "7", "0", "PersonParams\\1", "1"},
      {Admin.Get(), "", "0", "0", "", ""},
      {clerk.Get(), TestSection, "31", "3", "", ""},
  };
  // Counted after the general tab has opened its dialog, so any growth in the loop comes from a
  // forged request.
  const size_t dialogs = Machine->Dialogs.size();
  for (const auto& f : forged) {
    EXPECT_EQ(Tab(f.Session, {{"CLSID", f.CLSID}, {"ProgID", f.ProgID}, {"tag", f.Tag}, {"Path", f.Path}, {"prm", f.Prm}}),
              "none")
        << f.CLSID << " " << f.ProgID << " " << f.Path;
    EXPECT_TRUE(Machine->Calls.empty()) << f.CLSID;
    EXPECT_EQ(Machine->Dialogs.size(), dialogs) << f.Path;
  }
  // A tab nobody configured still moves the grid to the person.
  EXPECT_EQ(Tab(Admin.Get(), {{"ID", std::to_string(other)}, {"CLSID", ""}}), "none");
  EXPECT_EQ(Grid(Admin.Get(), 3)->CurrentKey(), other);
}

}  // namespace
