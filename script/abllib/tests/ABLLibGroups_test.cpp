// The object groups module over SQLite: groups declared as script types,
// membership and member lists answered from its tables, every other question
// handed to the module owning the parent type, the editor's requests and
// field texts, and the checks on writes through the grid.
#include "DataMan.h"
#include "FakeConfigurator.h"
#include "ParamProcessor.h"
#include "ScriptNames.h"
#include "StoreFixture.h"
#include "XMLTree.h"
#include "mABLLib.h"
#include "mGroups.h"

#include <gtest/gtest.h>

namespace ablgroupstest {

using namespace storetest;

const plat::TGUID GroupsClass = plat::StringToGUID(abllib::TpmGroups::StrGUID());
const plat::TGUID LibClass = plat::StringToGUID(abllib::TpmABLLib::StrGUID());
const plat::TGUID BooksClass = plat::StringToGUID("{6E1F4C2A-0B7D-4E55-9A41-7C3D2B1E9F10}");
constexpr Integer otBook = 2701;

// The module owning the books the groups hold: it names book n "Книга n",
// offers books 1 to 3, gives n / 10 as the parent and records what reaches it.
class TBooksModule : public qrv::TProjectModule {
 public:
  Integer RequestType = 0;
  TBooksModule() {
    SetModuleID(40);
    OnMapIdentifiers = [](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc&,
                          const qrv::TParamsProc&, const qrv::TMapPRMProc&) { mapType("Книга", otBook, -1); };
    OnGetObjectName = [](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
      return info.ObjType == otBook ? "Книга " + std::to_string(info.ObjID) : AnsiString();
    };
    OnSetObjectName = [](TProjectModule*, qrv::IClientSession*, Integer objType, plat::NativeInt,
                         const AnsiString& text, qrv::IXMLNodes*) -> plat::NativeInt {
      const AnsiString prefix = "Книга ";
      return objType == otBook && text.rfind(prefix, 0) == 0 ? std::stoi(text.substr(prefix.size())) : -1;
    };
    OnGetObjectParent = [](TProjectModule*, Integer objType, plat::NativeInt objID, Integer) -> plat::NativeInt {
      return objType == otBook ? objID / 10 : 0;
    };
    OnGetObjectValues = [](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info,
                           qrv::IAnsiStrings* values) {
      if (info.ObjType != otBook) return false;
      for (Integer i = 1; i <= 3; ++i) values->AddObjRef("Книга " + std::to_string(i), i);
      return true;
    };
    OnHandleRequest = [this](TProjectModule*, qrv::IClientSession*, qrv::IXMLRequest* request) {
      RequestType = request->Get_IntPrm("ObjType");
      return request->Get_Token() == "Probe";
    };
    OnGetResult = [](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
      p->SetIntResult(index * 100000 + objType);
    };
  }
};

class ABLLibGroupsTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Configurator = TComPtr<qrvtest::TModuleListConfigurator>(plat::Construct<qrvtest::TModuleListConfigurator>());
    Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<plat::IInterface>(Configurator.Get());
    Books = StartLinked<TBooksModule>(BooksClass);
    BooksRef = Configurator->GetRefOfCLSID(BooksClass);
    Configurator->GetRefOfCLSID(LibClass);
    Groups = StartLinked<abllib::TpmGroups>(GroupsClass);
    const AnsiString ref = std::to_string(BooksRef);
    for (const AnsiString& sql :
         {"insert into ObjectGroups values (1, 5, 2701, 'Избранное', " + ref + ")",
          "insert into ObjectGroups values (2, 6, 2701, 'Пустая', " + ref + ")",
          // Stored past the editor's checks: a group of a group is never followed.
          "insert into ObjectGroups values (3, 7, 7005, 'Петля', " + ref + ")",
          AnsiString("insert into ObjGroupValues values (10, 1, 3)"), AnsiString("insert into ObjGroupValues values (11, 1, 1)"),
          AnsiString("insert into ObjGroupValues values (12, 99, 4)")})
      Config->ExecQuickQuery(sql);
    Groups->ReopenData();
    User = NewSession("petrov");
    Admin = NewSession("admin");
    Admin->ConfigRight = true;
  }
  void TearDown() override {
    StopModules();
    Project->Interfaces.erase(qrv::IConfigurator::IID);
    Configurator.Reset();
    TStoreFixture::TearDown();
  }
  qrv::TDataManager* Table(const char16_t* name) {
    plat::TObject* found = nullptr;
    EXPECT_TRUE(Groups->GetDataManager(name, found));
    return static_cast<qrv::TDataManager*>(found);
  }
  // A grid post of a new group row: field names with texts and numbers.
  TRequestPtr PostGroup(TSession* session, std::initializer_list<std::tuple<const char*, AnsiString, Integer>> fields) {
    qrv::TXMLNodes tree;
    tree.SetValue("Command", "PostRecord");
    tree.SetBoolVal("NewRecord", true);
    qrv::TXMLNodes* attributes = tree.NodeByName("RecordSet\\Attributes", true);
    qrv::TXMLNodes* data = tree.NodeByName("RecordSet\\Records\\Record\\Data", true);
    for (const auto& [name, text, number] : fields) {
      attributes->Add(AnsiString(name));
      data->AddObjectValue(text, number);
    }
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    return Run(Groups, session, "HandleRecords", "ObjType=1",
               AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
  }
  std::vector<std::pair<AnsiString, plat::NativeInt>> Entries(qrv::TXMLNodes* list) {
    std::vector<std::pair<AnsiString, plat::NativeInt>> entries;
    for (Integer i = 0; list && i < list->Count(); ++i) entries.emplace_back(list->Strings(i), list->GetObjectValue(i));
    return entries;
  }

  TComPtr<qrvtest::TModuleListConfigurator> Configurator;
  TBooksModule* Books = nullptr;
  Integer BooksRef = 0;
  abllib::TpmGroups* Groups = nullptr;
  TComPtr<TSession> User;
  TComPtr<TSession> Admin;
};

using TEntries = std::vector<std::pair<AnsiString, plat::NativeInt>>;

TEST_F(ABLLibGroupsTest, TheLibraryMakesTheModuleByItsClass) {
  TComPtr<plat::IInterface> made;
  ASSERT_TRUE(pmtest::CreateStartedModule(Project.Get(), GroupsClass, made));
  TComPtr<qrv::IProjectModule> module;
  ASSERT_TRUE(plat::SUCCEEDED(made->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
  EXPECT_ANSI_EQ("groups", module->GetModuleIdent());
  TComPtr<qrv::IImplementator> names;
  ASSERT_TRUE(plat::SUCCEEDED(made->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  EXPECT_EQ(61, names->Get_ModuleID());
  module->DoneItf();
}

TEST_F(ABLLibGroupsTest, GroupsAreScriptTypesAndAnswerMembership) {
  std::vector<std::tuple<AnsiString, Integer, Integer>> types;
  std::vector<std::pair<AnsiString, Integer>> globals;
  std::vector<std::pair<AnsiString, Integer>> params;
  Groups->OnMapIdentifiers(
      Groups, [&](const AnsiString& name, Integer index, Integer parent) { types.emplace_back(name, index, parent); },
      [&](const AnsiString& name, Integer index, Integer resType, bool readOnly, qrv::TAnsiStrings* list,
          const qrv::TCheckSessionProc& check) {
        globals.emplace_back(name, index * 10 + resType);
        EXPECT_TRUE(readOnly);
        EXPECT_FALSE(check) << "no session check";
        delete list;
      },
      [&](std::initializer_list<Integer>) { return new qrv::TAnsiStrings; },
      [&](const AnsiString& name, Integer type) {
        params.emplace_back(name, type);
        return static_cast<Integer>(params.size());
      });
  const std::vector<std::tuple<AnsiString, Integer, Integer>> expectedTypes = {
      {"", 0, -1}, {"Избранное", 7005, 2701}, {"Пустая", 7006, 2701}, {"Петля", 7007, 7005}};
  EXPECT_EQ(expectedTypes, types);
  EXPECT_EQ((std::vector<std::pair<AnsiString, Integer>>{{"ЗначениеПринадлежитГруппеОбъектов", 1011}}), globals);
  EXPECT_EQ((std::vector<std::pair<AnsiString, Integer>>{{"Значение", 4}, {"ГруппаОбъектов", 1}}), params);

  struct {
    plat::NativeInt Value;
    plat::NativeInt Group;
    plat::NativeInt InGroup;
  } const rows[] = {
      {3, 7005, 1}, {1, 7005, 1}, {2, 7005, 0}, {3, 7006, 0}, {4, 7099, 0}, {3, 5, 0},
      {3, 7005 + (plat::NativeInt{1} << 32), 0},  // a number past 32 bits names no group
  };
  for (const auto& row : rows) {
    TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(User.Get()));
    frame->CheckParamCount(2);
    frame->SetIntParam(0, row.Value);
    frame->SetIntParam(1, row.Group);
    frame->SetIntResult(-5);
    Groups->GetResult(frame.Get(), abllib::InGroupFunction, 0, 2);
    EXPECT_EQ(row.InGroup, frame->GetIntResult()) << row.Value << " in " << row.Group;
  }
}

TEST_F(ABLLibGroupsTest, ObjectsOfAGroupAreTheOwnersObjects) {
  EXPECT_ANSI_EQ("Книга 3", Groups->GetObjectName(User.Get(), 7005, 3, 0, 0));
  // No name: the framework shows the number.
  EXPECT_ANSI_EQ("%3", Groups->GetObjectName(User.Get(), 7099, 3, 0, 0)) << "no such group";
  EXPECT_ANSI_EQ("%3", Groups->GetObjectName(User.Get(), 7007, 3, 0, 0)) << "a group of a group is not followed";
  EXPECT_EQ(7, Groups->SetObjectName(User.Get(), 7005, 0, "Книга 7", nullptr));
  EXPECT_EQ(-1, Groups->SetObjectName(User.Get(), 7099, 0, "Книга 7", nullptr));
  EXPECT_EQ(3, Groups->GetObjectParent(7005, 35, 1));
  EXPECT_EQ(0, Groups->GetObjectParent(7099, 35, 1));

  // The members in the order of their rows, named by the owner.
  const auto values = [&](Integer type, bool& done) {
    TComPtr<qrv::TAnsiStringsAdapter> list(plat::Construct<qrv::TAnsiStringsAdapter>());
    done = Groups->GetObjectValues(User.Get(), type, list.Get(), 0, 0) != 0;
    TEntries entries;
    for (Integer i = 0; i < list->Get_Count(); ++i) entries.emplace_back(list->Get_Item(i), list->Get_ObjRef(i));
    return entries;
  };
  bool done = false;
  EXPECT_EQ((TEntries{{"Книга 3", 3}, {"Книга 1", 1}}), values(7005, done));
  EXPECT_TRUE(done);
  EXPECT_TRUE(values(7006, done).empty());
  EXPECT_TRUE(done) << "an empty group is a list all the same";
  values(7099, done);
  EXPECT_FALSE(done);

  // Members of the type are the parent type's own members.
  TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(User.Get()));
  Groups->GetResult(frame.Get(), 12, 7005, 0);
  EXPECT_EQ(12 * 100000 + otBook, frame->GetIntResult());
  frame->SetIntResult(99);
  Groups->GetResult(frame.Get(), 12, 7007, 0);
  EXPECT_EQ(0, frame->GetIntResult()) << "cleared for a group that cannot be followed";
}

TEST_F(ABLLibGroupsTest, RequestsOfTheEditorAndOfGroupTypes) {
  // The framework's own command lists the members through the module.
  TRequestPtr values = Run(Groups, User.Get(), "GetObjectValues", "ObjType=7005");
  EXPECT_EQ((TEntries{{"Книга 3", 3}, {"Книга 1", 1}}), Entries(values->NodeByName("Result\\Items", false)));

  // Other commands go to the owner with the parent type in place.
  TRequestPtr probe = Run(Groups, User.Get(), "Probe", "ObjType=7005");
  EXPECT_EQ(otBook, Books->RequestType);
  EXPECT_EQ(otBook, probe->Get_IntPrm("ObjType"));
  for (const char* params : {"ObjType=0", "ObjType=7099", "ObjType=7007"}) {
    Books->RequestType = -1;
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("groups", "Probe", params));
    EXPECT_FALSE(Groups->HandleRequest(User.Get(), request.get())) << params;
    EXPECT_EQ(-1, Books->RequestType) << params;
  }

  TRequestPtr members = Run(Groups, User.Get(), "GetGroupObjValues", "GroupID=1");
  EXPECT_EQ((TEntries{{"Книга 1", 1}, {"Книга 2", 2}, {"Книга 3", 3}}),
            Entries(members->NodeByName("Result\\Items", false)));
  TRequestPtr none = Run(Groups, User.Get(), "GetGroupObjValues", "GroupID=99");
  EXPECT_EQ(nullptr, none->NodeByName("Result\\Items", false));

  TRequestPtr parents = Run(Groups, User.Get(), "GetGroupParentTypes", "");
  const TEntries classes = Entries(parents->NodeByName("Result\\Items", false));
  ASSERT_FALSE(classes.empty());
  for (const auto& [name, number] : classes) EXPECT_GT(number, 1999) << name;
  EXPECT_NE(classes.end(), std::find(classes.begin(), classes.end(), std::make_pair(AnsiString("Книга"), plat::NativeInt{otBook})));
}

TEST_F(ABLLibGroupsTest, FieldTextsOfTheEditor) {
  qrv::TDataManager* groups = Table(u"ssObjectGroups");
  qrv::TDataField* parent = groups->FieldByName("ParentType");
  void* row = nullptr;
  ASSERT_TRUE(groups->FindInt32KeyBuffer(1, row));
  EXPECT_ANSI_EQ("Книга", parent->GetDisplayText(row, nullptr));
  EXPECT_ANSI_EQ(plat::GUIDToString(BooksClass), groups->FieldByName("Module")->GetDisplayText(row, nullptr))
      << "a module the registration file does not list shows its class";

  void* made = groups->CreateRecord();
  parent->SetAsInteger(made, otBook);
  parent->SetText(made, nullptr, "Нет такого типа");
  EXPECT_EQ(otBook, parent->GetAsInteger(made)) << "an unknown name keeps the number";
  parent->SetText(made, nullptr, "");
  EXPECT_TRUE(parent->IsNull(made));
  parent->SetText(made, nullptr, "Книга");
  EXPECT_EQ(otBook, parent->GetAsInteger(made));
  groups->DisposeRecord(made);

  qrv::TDataManager* members = Table(u"ssObjGroupValues");
  qrv::TClientContext* context = Groups->GetContext(User.Get());
  qrv::TDataField* value = members->FieldByName("ObjValue");
  void* member = nullptr;
  ASSERT_TRUE(members->FindInt32KeyBuffer(10, member));
  EXPECT_ANSI_EQ("Книга 3", value->GetDisplayText(member, context));
  void* orphan = nullptr;
  ASSERT_TRUE(members->FindInt32KeyBuffer(12, orphan));
  EXPECT_ANSI_EQ("", value->GetDisplayText(orphan, context)) << "a member of no group";

  void* fresh = members->CreateRecord();
  members->FieldByName("GroupID")->SetAsInteger(fresh, 1);
  value->SetText(fresh, context, "Книга 2");
  EXPECT_EQ(2, value->GetAsInteger(fresh));
  value->SetText(fresh, context, "Журнал");
  EXPECT_EQ(2, value->GetAsInteger(fresh)) << "a text the owner does not know keeps the value";
  value->SetText(fresh, context, "");
  EXPECT_TRUE(value->IsNull(fresh));
  members->DisposeRecord(fresh);
}

TEST_F(ABLLibGroupsTest, WritesNeedTheRightAndASoundNumberAndParent) {
  const AnsiString ref = std::to_string(BooksRef);
  EXPECT_THROW(PostGroup(User.Get(), {{"ObjTypeNo", "8", 0}, {"ParentType", "Книга", 0}, {"ObjTypeName", "Новая", 0}}),
               plat::Exception)
      << "a plain user";
  struct {
    const char* What;
    const char* Number;
    Integer ParentType;
  } const refused[] = {
      {"number 0", "0", otBook},
      {"past the 16-bit types", "58536", otBook},
      {"a number taken", "5", otBook},
      {"a group as parent", "9", 7005},
      {"its own type as parent", "9", 7009},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.What);
    EXPECT_THROW(PostGroup(Admin.Get(), {{"ObjTypeNo", row.Number, 0}, {"ParentType", "", row.ParentType},
                                         {"ObjTypeName", "Новая", 0}, {"CLSID", ref, 0}}),
                 plat::Exception);
  }
  EXPECT_EQ("3", Scalar(Config.get(), "select count(*) from ObjectGroups"));

  PostGroup(Admin.Get(), {{"ObjTypeNo", "58535", 0}, {"ParentType", "Книга", 0}, {"ObjTypeName", "Последняя", 0},
                          {"CLSID", ref, 0}});
  EXPECT_EQ("2701", Scalar(Config.get(), "select ParentType from ObjectGroups where ObjTypeNo = 58535"));
  EXPECT_ANSI_EQ("Книга 3", Groups->GetObjectName(User.Get(), 65535, 3, 0, 0)) << "the new group answers at once";
}

}  // namespace ablgroupstest
