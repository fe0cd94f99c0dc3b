// A configuration in which parameter values have owners: a module built on
// the real module base with people (object type 300) and departments (301),
// a reference book of posts behind a book manager, and a client session
// reaching both through the project manager.
#pragma once
#include "FakeClientSession.h"
#include "FakeProjectManager.h"
#include "ParamObjects.h"
#include "ParamServicesX.h"
#include "PrintAnsi.h"
#include "PrjUtils.h"
#include "ProjectModule.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace paramtest {

using namespace qrv;
using plat::TComPtr;

// The module is registered in the project under this key, and values that belong to it carry the
// same GUID as text.
constexpr TGUID CLSID_People = "{5E0A7C21-9B3D-4F16-8E2A-1C4D6B8F0A35}"_guid;
constexpr Integer otPerson = 300;
constexpr Integer otDepartment = 301;

// People and departments by ID; a person's department is the parameter
// "Отдел", its name "Имя"; the parent of a person is the boss (one level
// up per level asked).
class TpmPeople : public TElementImpl<TpmPeople, TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  // Only the GUID text is used for lookups here: GetObjParamInfo returns it as the owner of
  // departments, which leads a path back to this same module.
  static AnsiString WebIdent() { return "people"; }
  static AnsiString StrGUID() { return plat::GUIDToString(CLSID_People); }

  std::map<NativeInt, AnsiString> People{{1, "Иванов"}, {2, "Петров"}, {3, "Сидоров"}};
  std::map<NativeInt, AnsiString> Departments{{10, "Бухгалтерия"}, {20, "Кадры"}};
  std::map<NativeInt, NativeInt> DepartmentOf{{1, 20}, {2, 10}, {3, 20}};
  // Person 1 has no entry and therefore no parent.
  std::map<NativeInt, NativeInt> Boss{{2, 1}, {3, 1}};
  // Returned for every object type, so a test can tell the module's answer from the fallback given
  // without a module.
  Integer Options = 5;
  // What the last name call was asked.
  Integer LastFlags = -2, LastUsedDate = -2;
  // Stays or becomes -1 when no answer nodes were passed, so a test uses a tag of its own to
  // recognise its tree.
  NativeInt LastAnswerTag = -1;

  void AfterConstruction() override {
    TElementImpl::AfterConstruction();
    // The handlers capture this, so they are valid only as long as the module itself. An unknown
    // ID gives an empty name.
    OnGetObjectName = [this](TProjectModule*, IClientSession*, TObjectValueInfo& info) {
      LastFlags = info.Flags;
      LastUsedDate = info.UsedDate;
      const auto& names = Table(info.ObjType);
      auto it = names.find(info.ObjID);
      return it == names.end() ? AnsiString() : it->second;
    };
    // A known name returns its ID, "никто" is refused with -1, and other text becomes a new entry.
    // The new ID is the highest plus one: with people 1 to 3, a new name gets 4. The table must
    // not be empty, as rbegin() is dereferenced.
    OnSetObjectName = [this](TProjectModule*, IClientSession*, Integer objType, NativeInt, const AnsiString& text,
                             IXMLNodes* values) -> NativeInt {
      LastAnswerTag = values ? values->Get_Tag() : -1;
      auto& names = Table(objType);
      for (const auto& [id, name] : names)
        if (name == text) return id;
      if (text == "никто") return -1;
      const NativeInt id = names.rbegin()->first + 1;
      names[id] = text;
      return id;
    };
    OnGetObjectValues = [this](TProjectModule*, IClientSession*, TObjectValueInfo& info, IAnsiStrings* values) {
      for (const auto& [id, name] : Table(info.ObjType)) values->AddObjRef(name, id);
      return true;
    };
    // The offset makes the answer differ from the ID asked about: 2 gives 102.
    OnLastObjectValue = [](TProjectModule*, Integer, NativeInt id) { return id + 100; };
    // The level is added to the boss's ID instead of climbing the table: person 3 gives 1 at level
    // 0 and 2 at level 1. A person without a boss gives 0.
    OnGetObjectParent = [this](TProjectModule*, Integer, NativeInt id, Integer level) -> NativeInt {
      auto it = Boss.find(id);
      return it == Boss.end() ? 0 : it->second + level;
    };
    OnObjectOptions = [this](TProjectModule*, Integer) { return Options; };
    // A fixed ID that enters neither table, so a created object has no name here.
    OnCreateObject = [](TProjectModule*, IClientSession*, Integer, const AnsiString&, NativeInt) -> NativeInt {
      return 77;
    };
    // An empty text means consent and other text is the reason for refusing. The tables stay
    // unchanged either way.
    OnDeleteObject = [](TProjectModule*, IClientSession*, Integer, NativeInt id) {
      return id == 1 ? AnsiString() : AnsiString("в работе");
    };
  }

  // Returns the parameter's type, or -1 if it is unknown or the object is not a person.
  // moduleIdent is written only for "Отдел", the parameter that refers to another object; for
  // "Имя" it keeps what the caller had.
  Integer GetObjParamInfo(IClientSession*, Integer objType, const AnsiString& paramName, AnsiString& moduleIdent,
                          Int64, TText*) override {
    if (objType != otPerson) return -1;
    if (paramName == "Отдел") {
      moduleIdent = StrGUID();
      return otDepartment;
    }
    return paramName == "Имя" ? pdtString256 : -1;
  }
  // 0 stands for no reference, which also covers a person without a department.
  Int64 GetObjParamRef(IClientSession*, Integer objType, Int64 objID, const AnsiString& paramName, Integer) override {
    if (objType != otPerson || paramName != "Отдел") return 0;
    auto it = DepartmentOf.find(objID);
    return it == DepartmentOf.end() ? 0 : it->second;
  }
  // Echoes its arguments, so a test sees which object a path ended at: X asked of department 20
  // with flags 0 and date 5 gives "301:20:X:0:5".
  AnsiString GetObjParamText(IClientSession*, Integer objType, Int64 objID, const AnsiString& paramName, Integer flags,
                             Integer usedDate) override {
    return IntToAnsiStr(objType) + ":" + IntToAnsiStr(objID) + ":" + paramName + ":" + IntToAnsiStr(flags) + ":" +
           IntToAnsiStr(usedDate);
  }
  WordBool GetObjParamList(IClientSession*, Integer objType, IAnsiStrings* list) override {
    if (objType != otPerson) return 0;
    list->Add("Отдел");
    list->Add("Имя");
    return -1;
  }

 private:
  // Any type other than the department falls to People, including the negative person type of a
  // view-only request.
  std::map<NativeInt, AnsiString>& Table(Integer objType) { return objType == otDepartment ? Departments : People; }
};

// One reference book, "Должности"; a new name adds an entry.
class THandBookFake : public plat::TInterfaced<plat::TInterfacedObject, IHandBook> {
 public:
  // Tests expect a new post to get 4, so adding an entry here changes their numbers.
  std::map<Integer, AnsiString> Entries{{1, "Бухгалтер"}, {2, "Кассир"}, {3, "Директор"}};
  AnsiString GetCodeName(Integer id) override {
    auto it = Entries.find(id);
    return it == Entries.end() ? AnsiString() : it->second;
  }
  // The session is not used, which is why SetCodeNameWithInfo can pass null. An existing name
  // returns its ID and adds nothing.
  Integer SetCodeName(const AnsiString& name, IClientSession*) override {
    const Integer id = IDFromName(name);
    if (id != 0) return id;
    const Integer added = Entries.rbegin()->first + 1;
    Entries[added] = name;
    return added;
  }
  Integer HandBookID() override { return 42; }
  // The pattern is searched as plain text inside the name; wildcard characters have no meaning
  // here.
  WordBool MatchList(IAnsiStrings* list, const AnsiString& wild, WordBool) override {
    for (const auto& [id, name] : Entries)
      if (name.find(wild) != AnsiString::npos) list->AddObjRef(name, id);
    return -1;
  }
  // 0 means not found, and SetCodeName relies on that, so no entry may have ID 0.
  Integer IDFromName(const AnsiString& name) override {
    for (const auto& [id, entry] : Entries)
      if (entry == name) return id;
    return 0;
  }
  // Codes and information columns are not kept.
  Integer SetCodeNameWithInfo(const AnsiString& value, const AnsiString&) override {
    return SetCodeName(value, nullptr);
  }
  Integer CodeFromID(Integer) override { return 0; }
  Integer IDFromCode(Integer) override { return 0; }
  Integer GetIDInfo(Integer) override { return 0; }
  Integer SetIDInfo(Integer id, Integer) override { return id; }
  Integer SetIDCode(Integer id, Integer) override { return id; }
  Integer GetIntVal(Integer id, Integer index) override { return index == 0 && Entries.count(id) ? id : 0; }
  AnsiString GetStrVal(Integer id, Integer index) override { return index == 2 ? GetCodeName(id) : AnsiString(); }
};

class TBookManagerFake : public plat::TInterfaced<plat::TInterfacedObject, IBookManager> {
 public:
  TComPtr<THandBookFake> Posts{plat::Construct<THandBookFake>()};
  WordBool GetHandBook(const AnsiString& name, TComPtr<IHandBook>& book) override {
    // Cleared first, so a failed lookup leaves the caller with null and not with an earlier book.
    book.Reset();
    if (name != "Должности") return 0;
    book = Posts.Get();
    return -1;
  }
  // 42 must match HandBookID of the fake book, so that name and number lead to the same one.
  AnsiString GetBookName(Integer bookID) override { return bookID == 42 ? "Должности" : "Справочник"; }
  Integer GetBookID(const AnsiString& name) override { return name == "Должности" ? 42 : 2210; }
};

// Holds a module the way modules are kept: freed by whoever made it.
struct TFreeElement {
  void operator()(plat::TObject* object) const { plat::Free(object); }
};

class ParamFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The project holds a counted interface to the module, while the module's lifetime belongs to
    // People.
    Project->Modules.push_back({CLSID_People, TComPtr<IInterface>(static_cast<IProjectModule*>(People.get()))});
    Project->Interfaces[IBookManager::IID] = TComPtr<IInterface>(Books.Get());
    Session->Project = Project.Get();
  }
  void TearDown() override {
    // References are dropped while People still exists: first the session's link to the project,
    // then the project's link to the module.
    Session->Project.Reset();
    Project->Modules.clear();
  }

  // A value owned by the people module, or a self-contained one.
  TParamObjectInfo Value(Integer dataType, NativeInt ref, bool withContext = true) {
    // withContext set to false gives a value with no session, the state in which no module or book
    // can be reached.
    TParamObjectInfo info;
    info.Context = withContext ? &Context : nullptr;
    info.DataType = dataType;
    info.ObjRef = ref;
    // std::abs lets the negative, view-only person type find its module as well.
    if (std::abs(dataType) == otPerson || dataType == otDepartment) info.SetGUIDInfo(CLSID_People);
    // For a book entry the ident is the name of the book and not a GUID.
    if (dataType == pdtBookEntry) info.SetGUIDInfo("Должности");
    return info;
  }

  // Declared first and so destroyed last, after the project and session that may refer to it.
  std::unique_ptr<TpmPeople, TFreeElement> People{plat::Construct<TpmPeople>()};
  TComPtr<TBookManagerFake> Books{plat::Construct<TBookManagerFake>()};
  TComPtr<qrvtest::TFakeProjectManager> Project{plat::Construct<qrvtest::TFakeProjectManager>()};
  TComPtr<qrvtest::TFakeClientSession> Session{plat::Construct<qrvtest::TFakeClientSession>()};
  // Built from Session, which therefore has to be declared before it.
  TSessionContext Context{Session.Get()};
};

}  // namespace paramtest
