// The configuration's editors: the record manager that picks a table by
// object type, narrows key lists to one kind or one work place and fills
// new records, and the field texts that show references by name.
#include "ConfigFixture.h"

#include "DataMan.h"

namespace {

using namespace configtest;

const TGUID GuidBank = "{22222222-3333-4444-5555-666666666666}"_guid;

class ConfigRecordsTest : public TConfigFixture {
 protected:
  void SetUp() override {
    TConfigFixture::SetUp();
    const AnsiString ref = std::to_string(Configurator->GetRefOfCLSID(GuidBank));
    const AnsiString config = std::to_string(Configurator->GetRefOfCLSID(qrv::CLSID_Configurator));
    for (const AnsiString& sql : std::initializer_list<AnsiString>{
             "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (7, 'Банк', " + ref + ", 0)",
             "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (8, 'Банк', " + ref + ", 1)",
             "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (9, 'Касса', 0, 0)",
             "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (10, 'Настройка', " + config + ", 1)",
             "insert into WorkPlace (ID, WorkPlaceName, DefaultInterface) values (1, 'Бухгалтер', 12)",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) values "
             "(11, 7, 1, 1, 0, 'Банк', 0)",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) values "
             "(12, 9, 1, 5, 1, 'Касса', 0)",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) values "
             "(13, 8, 1, 2, 0, 'Банк', 1)",
             "insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (1, 101, 1, -1)"})
      Config->ExecQuickQuery(sql);
    Module->ReopenData();
    Admin = PlaceSession("admin");
    Admin->Admin = true;
  }
  // Answers one grid command of the record manager.
  std::unique_ptr<qrv::TXMLNodes> Grid(const AnsiString& command, Integer objType,
                                       std::initializer_list<std::pair<const char*, AnsiString>> values) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", command);
    for (const auto& [name, value] : values) tree.SetValue(name, value);
    TRequestPtr request = Run(Module.Get(), Admin.Get(), "HandleRecords", "ObjType=" + std::to_string(objType),
                              Posted(tree));
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    if (!result || !result->DataOrNull()) return nullptr;
    auto answer = std::make_unique<qrv::TXMLNodes>();
    result->DataOrNull()->SetPosition(0);
    answer->LoadRawStream(result->DataOrNull());
    return answer;
  }
  AnsiString Keys(Integer objType, Integer group) {
    auto answer = Grid("GetKeys", objType, {{"Group", std::to_string(group)}});
    return answer ? answer->GetValue("Keys") : AnsiString("<no answer>");
  }
  AnsiString Text(Integer objType, Integer key, const char* field) {
    auto answer = Grid("GetFieldText", objType, {{"Key", std::to_string(key)}, {"FieldName", field}});
    return answer ? answer->GetValue("Text") : AnsiString("<no answer>");
  }
  // A value of the record CreateRecord proposes.
  AnsiString Proposed(Integer objType, Integer group, const char* field) {
    auto answer = Grid("CreateRecord", objType, {{"Group", std::to_string(group)}});
    qrv::TXMLNodes* data = answer ? answer->NodeByName("RecordSet\\Records\\Record\\Data", false) : nullptr;
    qrv::TXMLNodes* names = answer ? answer->NodeByName("RecordSet\\Attributes", false) : nullptr;
    if (!data) return "<no record>";
    for (Integer i = 0; names && i < names->Count() && i < data->Count(); ++i)
      if (plat::AnsiSameText(names->Strings(i), field)) return data->Strings(i);
    return data->GetValue(field);
  }
  qrv::TDataManager* Table(const char* name) {
    plat::TObject* found = nullptr;
    Module->GetDataManager(plat::AnsiToUnicode(name), found);
    return dynamic_cast<qrv::TDataManager*>(found);
  }

  Integer SystemRows(const AnsiString& where) {
    return std::stoi(Scalar(System.get(), "select count(*) from SystemUpdates where " + where));
  }

  TComPtr<TPlaceSession> Admin;
};

TEST_F(ConfigRecordsTest, KeyListsFollowTheObjectType) {
  struct Case {
    Integer ObjType, Group;
    const char* Keys;
  };
  for (const Case& c : {Case{1390, 0, "8,10"}, Case{1391, 0, "7,9"}, Case{24045, 1, "11,12"}, Case{24053, 1, "13"},
                        Case{24045, 2, ""}})
    EXPECT_EQ(c.Keys, Keys(c.ObjType, c.Group)) << c.ObjType << " in " << c.Group;
  EXPECT_FALSE(Grid("GetKeys", 1234, {})) << "no table for another object type";
}

TEST_F(ConfigRecordsTest, NewRecordsGetTheirKindAndPlace) {
  EXPECT_EQ("1", Proposed(1390, 0, "Kind"));
  EXPECT_EQ("0", Proposed(1391, 0, "Kind"));
  EXPECT_EQ("6", Proposed(24045, 1, "OrderNo")) << "after the last section of the work place";
  EXPECT_EQ("3", Proposed(24053, 1, "OrderNo")) << "after the last module";
  EXPECT_EQ("1", Proposed(24053, 2, "OrderNo")) << "the first of an empty work place";
  EXPECT_EQ("1", Proposed(24053, 2, "IntfType"));
  EXPECT_EQ("2", Proposed(2071, 0, "OrderNo"));
}

TEST_F(ConfigRecordsTest, SectionsAreMarkedAsATreeByTheirLevel) {
  auto answer = Grid("GetRecords", 24045, {{"Keys", "11,12"}});
  ASSERT_TRUE(answer);
  qrv::TXMLNodes* records = answer->NodeByName("RecordSet\\Records", false);
  ASSERT_EQ(2, records->GetNodeCount());
  EXPECT_TRUE(records->GetNode(1)->GetBoolVal("Level"));
  EXPECT_EQ(1, records->GetNode(1)->GetIntVal("RecordLevel"));
  EXPECT_TRUE(records->GetNode(0)->GetBoolVal("Level"));
  EXPECT_EQ(0, records->GetNode(0)->GetIntVal("RecordLevel"));
}

TEST_F(ConfigRecordsTest, ReferencesReadAndTypeAsNames) {
  EXPECT_EQ(plat::GUIDToString(GuidBank), Text(1390, 8, "CLSIDRef"));
  EXPECT_EQ("Касса", Text(24045, 12, "IntfID"));
  EXPECT_EQ("Касса", Text(24047, 1, "DefaultInterface"));

  qrv::TDataManager* interfaces = Table("ssInterfaces");
  qrv::TDataManager* map = Table("ssWorkPlaceMap");
  ASSERT_TRUE(interfaces && map);
  void* rec = interfaces->CreateRecord();
  qrv::TDataField* ref = interfaces->FindField("CLSIDRef");
  ref->SetText(rec, nullptr, plat::GUIDToString(GuidBank));
  EXPECT_EQ(Configurator->GetRefOfCLSID(GuidBank), ref->GetAsInteger(rec));
  ref->SetText(rec, nullptr, "не GUID");
  EXPECT_EQ(0, ref->GetAsInteger(rec));
  interfaces->DisposeRecord(rec);

  rec = map->CreateRecord();
  qrv::TDataField* intf = map->FindField("IntfID");
  struct Case {
    Integer IntfType;
    AnsiString Text;
    Integer ID;
  };
  const Case cases[] = {{0, "Банк", 7}, {1, "Банк", 8}, {0, plat::GUIDToString(GuidBank), 7},
                        {0, "Нет такого", 0}, {0, "", 0}};
  for (const Case& c : cases) {
    map->FindField("IntfType")->SetAsInteger(rec, c.IntfType);
    intf->SetAsInteger(rec, 99);
    intf->SetText(rec, nullptr, c.Text);
    EXPECT_EQ(c.ID, intf->GetAsInteger(rec)) << c.Text << " of kind " << c.IntfType;
  }
  EXPECT_EQ("", map->FindField("Image")->GetText(rec, nullptr));
  map->DisposeRecord(rec);
}

TEST_F(ConfigRecordsTest, ModulesShowTheirWebIdentifierAndFile) {
  EXPECT_EQ("config", Text(1390, 10, "Module"));
  EXPECT_EQ("Config.so", Text(1390, 10, "OriginalFile")) << "as the server's registration file names it";
  EXPECT_EQ("", Text(1391, 7, "Module")) << "sections have no web identifier";
  auto records = Grid("GetRecords", 1390, {{"Keys", "8,10"}});
  ASSERT_TRUE(records);
  EXPECT_EQ(2, records->NodeByName("RecordSet\\Records", false)->GetNodeCount());
}

TEST_F(ConfigRecordsTest, TheLastRunOfAnUpdateIsShownAndGoesWithTheUpdate) {
  Config->ExecQuickQuery("insert into ConfigUpdates (ID, ProgID, OrderNo, VersionNo) values (2, 102, 2, -1)");
  Module->ReopenData();
  TComPtr<TScriptMachine> machine(plat::Construct<TScriptMachine>());
  machine->Answer = [](const plat::TVariant&) { return plat::TVariant(1); };
  UseMachine(machine.Get());
  Configurator->ExecuteUpdates(Admin.Get());
  EXPECT_EQ(2, SystemRows("1 = 1"));
  qrv::TDataManager* updates = Table("ssConfigUpdates");
  ASSERT_TRUE(updates);
  {
    qrv::TDataWriteHold hold(updates);
    void* rec = nullptr;
    ASSERT_TRUE(updates->FindInt32KeyBuffer(1, rec));
    qrv::TSessionContext context(Admin.Get());
    updates->CheckCalcRecord(&context, rec, true);
    EXPECT_EQ(static_cast<Integer>(plat::Date()),
              static_cast<Integer>(updates->FindField("UsedTime")->GetAsDateTime(rec)))
        << "the calculated time of the last run";
    ASSERT_TRUE(updates->FindInt32KeyBuffer(2, rec));
    updates->FindField("VersionNo")->SetAsInteger(rec, 7);
    updates->ModifyRecord(rec);
  }
  EXPECT_EQ(1, SystemRows("ID = 2")) << "a change that leaves the time alone keeps the run";

  TComPtr<TPlaceSession> plain = PlaceSession("user");
  qrv::TXMLNodes remove;
  remove.SetValue("Command", "DeleteRecord");
  remove.SetValue("Key", "1");
  EXPECT_THROW(Run(Module.Get(), plain.Get(), "HandleRecords", "ObjType=2071", Posted(remove)), plat::Exception)
      << "deleting an update changes the configuration";
  EXPECT_EQ(1, SystemRows("ID = 1"));
  auto answer = Grid("DeleteRecord", 2071, {{"Key", "1"}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->GetBoolVal("Result"));
  EXPECT_EQ(0, SystemRows("ID = 1")) << "its runs go with it";
  EXPECT_EQ("0", Scalar(Config.get(), "select count(*) from ConfigUpdates where ID = 1"));
  EXPECT_EQ(1, SystemRows("ID = 2"));
}

TEST_F(ConfigRecordsTest, OnlyTheConfigurationRightStoresRecordsAndPictures) {
  TComPtr<TPlaceSession> plain = PlaceSession("user");
  qrv::TXMLNodes keys;
  keys.SetValue("Command", "GetKeys");
  EXPECT_NO_THROW(Run(Module.Get(), plain.Get(), "HandleRecords", "ObjType=1391", Posted(keys))) << "reading is open";
  qrv::TXMLNodes post;
  post.SetValue("Command", "PostRecord");
  post.SetValue("Key", "7");
  EXPECT_THROW(Run(Module.Get(), plain.Get(), "HandleRecords", "ObjType=1391", Posted(post)), plat::Exception);
  qrv::TXMLNodes picture("Picture");
  picture.Data()->WriteBuffer("BM", 2);
  EXPECT_THROW(Run(Module.Get(), plain.Get(), "SetSectionBitmap", "PageID=11", Posted(picture)), plat::Exception);
  plain->ConfigRight = true;
  Run(Module.Get(), plain.Get(), "SetSectionBitmap", "PageID=11", Posted(picture));
  EXPECT_EQ("1", Scalar(Config.get(), "select count(*) from WorkPlaceMap where length(Image) = 2"));
}

}  // namespace
