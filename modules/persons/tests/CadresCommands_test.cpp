// A person's work ranges with the parameters kept per range, read and
// written through the commands of the personnel records, with the persons
// directory of the library deciding who may see and change a person.
#include "PersonsFixture.h"

#include "XMLRequest.h"

namespace {

using namespace personstest;

// The settings service, which describes the parameters of a work range.
class TRangeSettings : public qrv::fakes::TParamSettingsFake {
 public:
  static constexpr Integer RangeSet = 55;
  void GetParamColumns(qrv::IClientSession*, Integer set, qrv::IXMLNodes* target, Integer, Integer) override {
    if (set != RangeSet) return;
    qrv::TXMLNodes* item = target->Get_Handle()->CreateNode("Item");
    item->SetValue("ShortName", "Разряд");
    item->SetValue("FieldName", "Grade");
    item->SetIntVal("DataType", 3);
  }
};

class CadresCommandsTest : public PersonsFixture {
 protected:
  void SetUp() override {
    PersonsFixture::SetUp();
    Ranges->Paths = Settings->Paths;
    Ranges->Sets = Settings->Sets;
    Ranges->Paths["Кадровый учет\\Периоды работы"] = TRangeSettings::RangeSet;
    Project->Interfaces[qrv::IParamSettings::IID] = Ranges.Get();
    Cadres = OpenLinked();
    OpenPersons();
    Person = AddPerson("Петров Иван", 2);
    persons::TDateList list;
    list.Append(100, 200);
    list.Append(300, 0);
    Cadres->SaveWorkRanges(Person, list);
    Params->SetPersonParam(NameID("Разряд"), 0, Person, 150, 3, plat::WordFalse);
  }
  // A command of the person; the reply as JSON, "none" without one, or the
  // refusal.
  AnsiString Ask(qrv::IClientSession* session, const char* token, const AnsiString& params,
                 const qrv::TXMLNodes* posted = nullptr) {
    return ErrorOr([&] {
      TRequestPtr request(
          qrv::TXMLRequest::CreateWithParams("cadres", token, "PersonID=" + std::to_string(Person) + params));
      if (posted) {
        plat::TMemoryStream raw;
        posted->SaveRawStream(&raw);
        request->Data()->WriteBuffer(raw.Memory(), static_cast<Integer>(raw.Size()));
      }
      EXPECT_TRUE(Cadres->HandleRequest(session, request.get()));
      qrv::TXMLNodes* result = request->NodeByName("Result", false);
      return result ? result->GetJSONString(0) : AnsiString("none");
    });
  }
  template <class F>
  static AnsiString ErrorOr(F call) {
    try {
      return call();
    } catch (const plat::Exception& e) {
      return "error: " + e.Message();
    }
  }
  // Posted ranges: (First, Final, Grade); an empty text is not sent.
  using TRanges = std::vector<std::array<const char*, 3>>;
  AnsiString Set(qrv::IClientSession* session, const AnsiString& params, const TRanges& ranges) {
    qrv::TXMLNodes tree;
    qrv::TXMLNodes* items = tree.NodeByName("Items", true);
    for (const auto& range : ranges) {
      qrv::TXMLNodes* item = items->CreateNode("Item");
      const char* names[] = {"First", "Final", "Grade"};
      for (size_t i = 0; i < 3; ++i)
        if (*range[i]) item->SetValue(names[i], range[i]);
    }
    return Ask(session, "SetWorkRanges", params, &tree);
  }
  TComPtr<TRangeSettings> Ranges{plat::Construct<TRangeSettings>()};
  persons::TpmCadres* Cadres = nullptr;
  Integer Person = 0;
};

TEST_F(CadresCommandsTest, RangesAndTheirParameters) {
  // The value dated 150 belongs to the first range only.
  EXPECT_EQ(Ask(Admin.Get(), "HandleWorkRanges", ""),
            "{\"Items\":[{\"ID\":\"1\",\"First\":\"100\",\"Final\":\"200\","
            "\"Field\":{\"FieldName\":\"Grade\",\"Value\":\"3\"}},{\"ID\":\"2\",\"First\":\"300\"}]}");
  EXPECT_EQ(Ask(Admin.Get(), "GetWorkRangesLayout", ""),
            "{\"Columns\":[{\"ShortName\":\"Разряд\",\"FieldName\":\"Grade\",\"DataType\":\"3\"}]}");
  // Without the settings service the ranges stay, their parameters go.
  Project->Interfaces.erase(qrv::IParamSettings::IID);
  EXPECT_EQ(Ask(Admin.Get(), "HandleWorkRanges", ""),
            "{\"Items\":[{\"ID\":\"1\",\"First\":\"100\",\"Final\":\"200\"},{\"ID\":\"2\",\"First\":\"300\"}]}");
}

TEST_F(CadresCommandsTest, WritingRanges) {
  EXPECT_EQ(Set(Admin.Get(), "", {{"100", "200", "-1"}, {"300", "", "7"}}), "none");
  // -1 deleted the value within the first range.
  EXPECT_EQ(Ask(Admin.Get(), "HandleWorkRanges", ""),
            "{\"Items\":[{\"ID\":\"1\",\"First\":\"100\",\"Final\":\"200\"},{\"ID\":\"2\",\"First\":\"300\","
            "\"Field\":{\"FieldName\":\"Grade\",\"Value\":\"7\"}}]}");
  // A JSON client sends ISO dates and gets the new state back.
  EXPECT_EQ(Set(Admin.Get(), ",JSON=1", {{"1900-04-10", "1900-07-19", "4"}, {"1900-10-27", "", ""}}),
            "{\"Items\":[{\"ID\":\"1\",\"First\":\"1900-04-10\",\"Final\":\"1900-07-19\","
            "\"Field\":{\"FieldName\":\"Grade\",\"Value\":\"4\"}},{\"ID\":\"2\",\"First\":\"1900-10-27\","
            "\"Field\":{\"FieldName\":\"Grade\"}}]}");

  // A damaged post changes nothing; neither does a session that may not.
  const AnsiString before = StoredRows();
  TComPtr<TOrgSession> clerk(plat::Construct<TOrgSession>());
  clerk->Project = Project.Get();
  clerk->UserName = "clerk";
  clerk->Codes = {100};
  Sessions.push_back(TComPtr<TSession>(clerk.Get()));
  const struct {
    qrv::IClientSession* Session;
    const char* Params;
    TRanges Posted;
    const char* Refusal;
  } refused[] = {
      {Admin.Get(), "", TRanges{{"100", "200", "1"}, {"300", "250", "2"}}, persons::SBadWorkRanges},
      {Admin.Get(), "", TRanges{{"100", "x", "1"}}, persons::SBadWorkRanges},
      {Admin.Get(), ",JSON=1", TRanges{{"1900-04-10", "10.04.1900", "1"}}, persons::SBadWorkRanges},
      {clerk.Get(), "", TRanges{{"100", "200", "1"}}, persons::SNoPersonRights},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Set(r.Session, r.Params, r.Posted), AnsiString("error: ") + r.Refusal) << r.Params;
    EXPECT_EQ(StoredRows(), before);
  }
  EXPECT_EQ(Ask(clerk.Get(), "HandleWorkRanges", ""), "{\"Items\":[]}") << "out of reach: no ranges";
}

// The kin grid of a person: a session that may not change the person
// posts and deletes nothing; reading and new records stay open.
TEST_F(CadresCommandsTest, KinGridChangesNeedThePerson) {
  TComPtr<TOrgSession> clerk(plat::Construct<TOrgSession>());
  clerk->Project = Project.Get();
  clerk->UserName = "clerk";
  clerk->Codes = {100};
  Sessions.push_back(TComPtr<TSession>(clerk.Get()));
  const AnsiString params = "ObjType=2070,SectionID=1,GroupID=" + std::to_string(Person);
  for (const char* command : {"PostRecord", "DeleteRecord", "CreateRecord"}) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", command);
    const AnsiString refusal =
        ErrorOr([&] { GridCommand(Cadres, clerk.Get(), "HandleTable", params, tree); return AnsiString(); });
    EXPECT_EQ(refusal, AnsiString(command) == "CreateRecord" ? "" : "error: " + AnsiString(persons::SNoPersonRights))
        << command;
  }
  qrv::TXMLNodes create;
  create.SetValue("Command", "CreateRecord");
  EXPECT_TRUE(GridCommand(Cadres, Admin.Get(), "HandleTable", params, create));
}

}  // namespace
