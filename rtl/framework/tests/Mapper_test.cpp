/*
 * Checks how a module's parameter handler finds a named member of an object type and returns its
 * value, text or type. Two modules declare members through OnMapIdentifiers and compute them by
 * index in OnGetResult. The handler searches the owner module and its extensions, follows the
 * parent types, and keeps what it finds in a TParamRecord, so a repeated question does not walk
 * the declarations again. Fakes stand in for the project, registry, configurator and session; the
 * map counters show how often a search really ran.
 */
#include "Mapper.h"

#include "ConfigX.h"
#include "DataList.h"
#include "DateTime.h"
#include "FakeClientSession.h"
#include "FakeConfigurator.h"
#include "FakeProjectManager.h"
#include "FakeParamSettings.h"
#include "FakeRegistry.h"
#include "FieldKinds.h"
#include "PrintAnsi.h"
#include "ProjectModule.h"
#include "RegistryX.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace qrv;

constexpr Integer Person = 90;    // "Лицо", its own parent
constexpr Integer Employee = 100; // "Сотрудник", a person

// The GUID is the module's identity: the project lists the module under it, and a found record
// names its module by it.
class TpmStaffNames : public TElementImpl<TpmStaffNames, TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString StrGUID() { return "{0A1B2C3D-0000-4000-8000-00000000000A}"; }
};

class TpmExtraNames : public TElementImpl<TpmExtraNames, TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString StrGUID() { return "{0A1B2C3D-0000-4000-8000-00000000000B}"; }
};

// Remembers the texts it turns into temporary objects.
class TFakeABLMapper : public plat::TInterfaced<plat::TInterfacedObject, IABLMapper> {
 public:
  std::vector<AnsiString> Texts;
  WordBool GetObjTypeModule(Integer, TGUID&) override { return 0; }
  AnsiString GetObjTypeName(Integer) override { return {}; }
  void GetModuleObjTypeName(AnsiString&, IClientSession*, Integer, const AnsiString&) override {}
  Integer GetModuleObjType(IClientSession*, const AnsiString&, const AnsiString&) override { return 0; }
  Integer TemporaryObject(IClientSession*, const char* text) override {
    Texts.push_back(text);
    // The text is stored before the number is made, so the first temporary object is 701. Tests
    // tell from that number that a text was turned into an object.
    return 700 + static_cast<Integer>(Texts.size());
  }
  void TempObjectName(qrv::IClientSession*, plat::Integer, qrv::TText*) override {}
  const plat::Byte* GetCalcRangeConfig() override { return nullptr; }
};

// The configuration's table of parameter kinds: ID, Name, ShortName,
// DataType, CLSID.
class TKindsSettings : public qrv::fakes::TNeutralParamSettings {
 public:
  plat::TOwned<TDataList> Kinds{plat::Construct<TDataList>("Kinds")};
  TKindsSettings() {
    // The sector order is fixed by Add, which fills the sectors by position 0 to 4.
    Kinds->AddSectors({NewSector("ID", sdtInt), NewSector("Name", sdtChar, 64), NewSector("ShortName", sdtChar, 32),
                       NewSector("DataType", sdtInt), NewSector("CLSID", sdtChar, 48)});
    Kinds->Open();
    Add(1, "Банковский счет", "Счет", 3001, "{0A1B2C3D-0000-4000-8000-0000000000C1}");
    Add(2, "Тарифный разряд", "Разряд", 3002, "{0A1B2C3D-0000-4000-8000-0000000000C2}");
  }
  void Add(Integer id, const char* name, const char* shortName, Integer dataType, const char* clsid) {
    Kinds->Append();
    Kinds->Get_Sector(0)->Set_AsInteger(id);
    Kinds->Get_Sector(1)->Set_AsString(name);
    Kinds->Get_Sector(2)->Set_AsString(shortName);
    Kinds->Get_Sector(3)->Set_AsInteger(dataType);
    Kinds->Get_Sector(4)->Set_AsString(clsid);
    Kinds->Post();
  }
  Integer FindParamSet(const AnsiString&, WordBool) override { return 0; }
  WordBool GetParamList(IClientSession*, Integer setID, TComPtr<IRelation>& relation, Integer options,
                            Integer) override {
    // The caller's relation is cleared first, so a refused question leaves no earlier table in it.
    // The kinds are given out just for set 0 with options 2; -1 means yes and 0 no.
    relation.Reset();
    if (setID != 0 || options != 2) return 0;
    relation = TComPtr<IRelation>(static_cast<IRelation*>(Kinds.get()));
    return -1;
  }
  Integer GetSetupValue(Integer, const AnsiString&) override { return 0; }
};

class MapperTest : public testing::Test {
 protected:
  void SetUp() override {
    Staff.reset(plat::Construct<TpmStaffNames>());
    Staff->SetModuleID(10);
    Extra.reset(plat::Construct<TpmExtraNames>());
    Extra->SetModuleID(11);
    Staff->OnMapIdentifiers = [this](plat::TObject*, const TMapTypeProc& mapType, const TMapIdentProc& mapIdent,
                                     const TParamsProc& params, const TMapPRMProc& prm) {
      // Counts the walks over the declarations. The counter is atomic because the handler is also
      // questioned from several threads.
      ++StaffMaps;
      // Members belong to the type named by the last mapType before them. Its last argument is the
      // parent type, and a type that is its own parent ends the chain: Employee leads to Person,
      // and Person stops.
      mapType("Лицо", Person, Person);
      // The number after the name is the index that OnGetResult later receives, here 3; the next
      // one is the declared result type.
      mapIdent("Возраст", 3, 1, true, nullptr, nullptr);
      // This is the generic member: it takes a name as a string and serves names that no
      // declaration covers. Employee gets it through its parent Person.
      mapIdent("Параметр", 9, 3, true, params({3}), nullptr);
      mapType("Сотрудник", Employee, Person);
      mapIdent("Оклад", 1, 2, true, nullptr, nullptr);
      mapIdent("Должность", 2, 3, true, nullptr, nullptr);
      // The false flag keeps this one out of the parameter list, as its string argument does with
      // the member at index 7.
      mapIdent("Начислить", 6, 0, false, nullptr, nullptr);
      mapIdent("НаДату", 4, 1, true, params({ParamTypeDate}), nullptr);
      mapIdent("СПарам", 7, 1, true, params({3}), nullptr);
      mapIdent("Принят", 5, 2, true, nullptr, nullptr);
      mapIdent("Отдел", 8, 4, true, nullptr, nullptr);
      mapIdent("Код", 10, ParamTypeDate, true, nullptr, nullptr);
      mapIdent("Вид", 11, 5100, true, nullptr, nullptr);
      mapIdent("Банк", 12, 3001, true, nullptr, nullptr);
    };
    Staff->OnGetResult = [](plat::TObject*, IProcessor* p, Integer index, Word objType, Word paramCount) {
      // The object's number travels as a pointer value, so it is cast back and not dereferenced.
      const NativeInt obj = reinterpret_cast<NativeInt>(p->GetObj());
      switch (index) {
        case 1: p->SetFltResult(1000.5 + obj); break;
        case 2: p->GetStrResult()->Assign("Инженер"); break;
        // Gives 40 for Person but would give 50 for Employee, so a result of 40 proves that the
        // call was made with the type that declares the member.
        case 3: p->SetIntResult(40 + objType - Person); break;
        // Returns its last argument, which makes the date passed by the handler visible in the
        // result.
        case 4: p->SetIntResult(reinterpret_cast<NativeInt>(p->GetPtrParam(paramCount - 1))); break;
        // Object 0 has the zero date; other objects have 45000.5, a day with a time of noon.
        case 5: p->SetFltResult(obj == 0 ? 0.0 : 45000.5); break;
        case 8: p->SetPtrResult(reinterpret_cast<Pointer>(obj * 10)); break;
        case 9: p->GetStrResult()->Assign("PRM:" + p->GetStrParam(0)->AsAnsiString()); break;
      }
    };
    // Overrides the type of one member: "Принят" is declared with 2, like a plain float, but
    // counts as type 19. For other names false leaves the declaration in force.
    Staff->OnGetObjParamInfo = [](TProjectModule*, IClientSession*, TParamObjectInfo& info) {
      if (info.Ident != "Принят") return false;
      info.DataType = 19;
      return true;
    };
    Extra->OnMapIdentifiers = [this](plat::TObject*, const TMapTypeProc& mapType, const TMapIdentProc& mapIdent,
                                     const TParamsProc&, const TMapPRMProc&) {
      ++ExtraMaps;
      // Here Employee is its own parent, so the search inside this module ends there and does not
      // reach Person.
      mapType("Сотрудник", Employee, Employee);
      mapIdent("Стаж", 1, 2, true, nullptr, nullptr);
    };
    // An index has a meaning only together with its module: 1 is "Стаж" here and "Оклад" in the
    // staff module.
    Extra->OnGetResult = [](plat::TObject*, IProcessor* p, Integer index, Word, Word) {
      if (index == 1) p->SetFltResult(12.5);
    };
    for (TProjectModule* m : {static_cast<TProjectModule*>(Staff.get()), static_cast<TProjectModule*>(Extra.get())})
      Project->Modules.push_back({plat::StringToGUID(m->ElementClass().StrGUID()),
                                  TComPtr<plat::IInterface>(static_cast<IProjectModule*>(m))});
    // The staff module lists "Доп" as its extension module.
    Registry->Value("", "Конфигурация\\Модули расширений", "Кадры") = {qrv::rdtString,
                                                                          "Доп\r\nНет такого"};
    // The link to the extension goes by name: the staff GUID gives "Кадры", the registry value
    // under that name lists "Доп", and "Доп" gives the GUID of the second module. The other listed
    // name has no identifier.
    Configurator->ModuleNames[plat::StringToGUID(TpmStaffNames::StrGUID())] = "Кадры";
    Configurator->Idents[{"Доп", 1}] = plat::StringToGUID(TpmExtraNames::StrGUID());
    Project->Interfaces[IConfigRegistry::IID] = TComPtr<plat::IInterface>(static_cast<ICommonRegistry*>(Registry.Get()));
    Project->Interfaces[IConfigurator::IID] = TComPtr<plat::IInterface>(Configurator.Get());
    Project->Interfaces[IABLMapper::IID] = TComPtr<plat::IInterface>(Temporary.Get());
    Staff->InitItf(Project.Get());
    Extra->InitItf(Project.Get());
    // Borrowed from the staff module; it must not be used after that module is gone.
    Handler = Staff->Mapper();
  }
  void TearDown() override {
    Staff->DoneItf();
    Extra->DoneItf();
    // Project is declared first and therefore destroyed last. Its list of module pointers has to
    // be emptied here, while Staff and Extra still exist.
    Project->Modules.clear();
  }
  AnsiString Text(Integer objType, NativeInt objID, const char* name, Integer usedDate = 0) {
    TText text;
    // The preset text separates two outcomes: an empty string means the handler wrote an empty
    // text, "<unchanged>" that it wrote nothing.
    text.Assign("<unchanged>");
    Handler->GetObjectParamText(Session.Get(), objType, objID, name, 0, usedDate, text);
    return text.AsAnsiString();
  }

  TComPtr<qrvtest::TFakeProjectManager> Project{plat::Construct<qrvtest::TFakeProjectManager>()};
  TComPtr<qrvtest::TFakeRegistry> Registry{plat::Construct<qrvtest::TFakeRegistry>(IConfigRegistry::IID)};
  TComPtr<qrvtest::TFakeConfigurator> Configurator{plat::Construct<qrvtest::TFakeConfigurator>()};
  TComPtr<TFakeABLMapper> Temporary{plat::Construct<TFakeABLMapper>()};
  TComPtr<qrvtest::TFakeClientSession> Session{plat::Construct<qrvtest::TFakeClientSession>()};
  plat::TOwned<TpmStaffNames> Staff;
  plat::TOwned<TpmExtraNames> Extra;
  TABLParamHandler* Handler = nullptr;
  std::atomic<Integer> StaffMaps{0};
  std::atomic<Integer> ExtraMaps{0};
};

TEST_F(MapperTest, ModulesAreTheOwnerAndItsExtensions) {
  Handler->CheckLinkedModules();
  ASSERT_NE(Handler->Modules(), nullptr);
  // The registry value lists two extensions, but the one without an identifier is left out, so the
  // owner and "Доп" remain. The owner comes first.
  ASSERT_EQ(Handler->Modules()->Count(), 2);
  EXPECT_EQ(Handler->Modules()->Strings(0), TpmStaffNames::StrGUID());
  EXPECT_EQ(Handler->Modules()->Strings(1), TpmExtraNames::StrGUID());
}

TEST_F(MapperTest, AncestorMemberIsFoundAndTheAnswerCached) {
  // The question is in small letters while the declaration has a capital: names are matched
  // without regard to case, also in the cache, as the next question shows.
  EXPECT_EQ(Staff->GetObjParamRef(Session.Get(), Employee, 7, "возраст", 0), 40);
  EXPECT_EQ(StaffMaps, 1);
  TParamRecord* rec = nullptr;
  ASSERT_TRUE(Handler->CheckParams(Session.Get(), Employee, "Возраст", rec));
  // The record keeps the type that declares the member, not the one asked for. Its DataType is 5
  // although the declaration says 1, so the two numbers must not be compared with each other.
  EXPECT_EQ(rec->ObjType, Person);
  EXPECT_EQ(rec->Index, 3);
  EXPECT_EQ(rec->DataType, 5);
  EXPECT_TRUE(rec->Found);
  EXPECT_EQ(rec->Module, TpmStaffNames::StrGUID());
  EXPECT_EQ(Staff->GetObjParamRef(Session.Get(), Employee, 7, "Возраст", 0), 40);
  EXPECT_EQ(StaffMaps, 1) << "the second question is answered from the cache";
}

TEST_F(MapperTest, ValuesAndTextsByResultKind) {
  EXPECT_EQ(Text(Employee, 7, "Должность"), "Инженер");
  // 1000.5 plus object number 2, written with a decimal comma.
  EXPECT_EQ(Text(Employee, 2, "Оклад"), "1002,5");
  EXPECT_EQ(Text(Employee, 7, "Стаж"), "12,5");  // declared by the extension module
  EXPECT_EQ(ExtraMaps, 1);
  EXPECT_EQ(Text(Employee, 7, "НаДату", 45001), "45001");  // an integer object shows its number
  EXPECT_EQ(Staff->GetObjParamRef(Session.Get(), Employee, 7, "НаДату", 45001), 45001);
  // An object result is passed on as its number, 3 * 10 = 30.
  EXPECT_EQ(Staff->GetObjParamRef(Session.Get(), Employee, 3, "Отдел", 0), 30);
  // As a reference, a text needs a temporary object, the first one being 701. The list below holds
  // one entry, so the text questions above made none.
  EXPECT_EQ(Staff->GetObjParamRef(Session.Get(), Employee, 7, "Должность", 0), 701);
  EXPECT_EQ(Temporary->Texts, std::vector<AnsiString>{"Инженер"});
}

TEST_F(MapperTest, ObjectTextsComeFromTheObjectsOwner) {
  // The module's field labelled "Банк" says its objects are the staff
  // module's type 3001; the module names them.
  auto* bank = plat::Construct<TParamObjectField>(Staff.get());
  bank->SetFieldName("BankRef");
  bank->SetDisplayLabel("Банк");
  bank->SetParamObjType(3001);
  bank->SetIdentifier(TpmStaffNames::StrGUID());
  // The old handler is kept and called for the other indexes; only index 12 is new and returns
  // object 55.
  auto base = Staff->OnGetResult;
  Staff->OnGetResult = [base](plat::TObject* sender, IProcessor* p, Integer index, Word objType, Word count) {
    if (index == 12) return p->SetPtrResult(reinterpret_cast<Pointer>(NativeInt{55}));
    base(sender, p, index, objType, count);
  };
  std::vector<Integer> usedDates;
  Staff->OnGetObjectName = [&](TProjectModule*, IClientSession* session, TObjectValueInfo& info) {
    EXPECT_EQ(session, Session.Get());
    usedDates.push_back(info.UsedDate);
    return AnsiString("Банк №") + std::to_string(info.ObjID) + "/" + std::to_string(info.ObjType);
  };
  Session->Project = Project.Get();
  EXPECT_EQ(Text(Employee, 7, "Банк", 45002), "Банк №55/3001");
  // One entry means that the owner was asked for the name once, and with the date given to Text.
  EXPECT_EQ(usedDates, std::vector<Integer>{45002});
  EXPECT_EQ(Text(Employee, 4, "Отдел"), "") << "a type no module is known for has no text";
  Session->Project.Reset();
}

TEST_F(MapperTest, DateParameterZeroGivesNoObject) {
  // Object 0 yields the date 0.0, which counts as no value: the reference is 0 and no temporary
  // object is made. Object 1 yields 45000.5, whose text becomes object 701.
  EXPECT_EQ(Staff->GetObjParamRef(Session.Get(), Employee, 0, "Принят", 0), 0);
  EXPECT_TRUE(Temporary->Texts.empty());
  EXPECT_EQ(Staff->GetObjParamRef(Session.Get(), Employee, 1, "Принят", 0), 701);
  ASSERT_EQ(Temporary->Texts.size(), 1u);
  EXPECT_EQ(Temporary->Texts[0], plat::DateTimeToStr(45000.5));
  // For the zero date the handler does not touch the caller's text.
  EXPECT_EQ(Text(Employee, 0, "Принят"), "<unchanged>");
}

TEST_F(MapperTest, UndeclaredNameGoesToTheGenericMember) {
  // No module declares "Разряд", so the generic member at index 9 is called with the name as its
  // first argument and puts "PRM:" before it.
  EXPECT_EQ(Text(Employee, 7, "Разряд"), "PRM:Разряд");
  TParamRecord* rec = nullptr;
  ASSERT_TRUE(Handler->CheckParams(Session.Get(), Employee, "Разряд", rec));
  EXPECT_TRUE(rec->IsPRM);
  EXPECT_EQ(rec->Index, 9);
  EXPECT_EQ(rec->Ident, "Разряд");
}

TEST_F(MapperTest, NameNoModuleServesIsCachedWithoutModule) {
  // No module declares type 300, so neither "Оклад" nor the generic member can be reached from it.
  // The failure is cached as a record with an empty module, and asking again leaves the map
  // counter where it was.
  const Integer unknownType = 300;
  EXPECT_EQ(Staff->GetObjParamRef(Session.Get(), unknownType, 7, "Оклад", 0), 0);
  EXPECT_EQ(Text(unknownType, 7, "Оклад"), "<unchanged>");
  const Integer maps = StaffMaps;
  TParamRecord* rec = nullptr;
  ASSERT_TRUE(Handler->CheckParams(Session.Get(), unknownType, "Оклад", rec));
  EXPECT_TRUE(rec->Module.empty());
  EXPECT_EQ(StaffMaps, maps);
  AnsiString module = "x";
  // The module starts as "x" to show that a failed question clears it.
  EXPECT_EQ(Staff->GetObjParamInfo(Session.Get(), unknownType, "Оклад", module, 7, nullptr), -1);
  EXPECT_EQ(module, "");
}

TEST_F(MapperTest, InfoOfTextAndDateParameters) {
  AnsiString module;
  // Text members share one fixed type number and module, whatever object type declares them.
  EXPECT_EQ(Staff->GetObjParamInfo(Session.Get(), Employee, "Должность", module, 7, nullptr), 2655);
  EXPECT_EQ(module, TextResultModule);
  EXPECT_EQ(Staff->GetObjParamInfo(Session.Get(), Employee, "Принят", module, 7, nullptr), 19);
  EXPECT_EQ(Staff->GetObjParamInfo(Session.Get(), Employee, "Отдел", module, 7, nullptr), Employee);
}

TEST_F(MapperTest, UnresolvedTypesAreLookedUpOnce) {
  struct TCase {
    const char* Name;
    Integer Type;
    const char* Module;
  };
  auto check = [&](std::initializer_list<TCase> cases) {
    for (const TCase& c : cases) {
      // A preset value makes sure that an empty module in the answer was really written.
      AnsiString module = "x";
      EXPECT_EQ(Staff->GetObjParamInfo(Session.Get(), Employee, c.Name, module, 7, nullptr), c.Type) << c.Name;
      EXPECT_EQ(module, c.Module) << c.Name;
    }
  };
  // Without parameter settings: a date code and the fixed module's types
  // answer by their number; a kind nothing describes is unknown.
  check({{"Код", 4, ""}, {"Вид", 5100, FixedTypesModule}, {"Банк", -1, ""}});
  TParamRecord* rec = nullptr;
  ASSERT_TRUE(Handler->CheckParams(Session.Get(), Employee, "Банк", rec));
  // Found speaks of the name, not of the type: the member exists, and -1 records that its type
  // stayed unknown.
  EXPECT_TRUE(rec->Found);
  EXPECT_EQ(rec->DataType, -1);
}

TEST_F(MapperTest, KindsTableDescribesParameterTypes) {
  // The settings are added after SetUp and still take effect, because types are looked up when a
  // question comes and not when the modules are initialised.
  TComPtr<TKindsSettings> settings(plat::Construct<TKindsSettings>());
  Project->Interfaces[IParamSettings::IID] = TComPtr<plat::IInterface>(static_cast<IParamSettings*>(settings.Get()));
  AnsiString module;
  // The declared type 3001 matches the DataType of the first kinds row, whose CLSID becomes the
  // module.
  EXPECT_EQ(Staff->GetObjParamInfo(Session.Get(), Employee, "Банк", module, 7, nullptr), 3001);
  EXPECT_EQ(module, "{0A1B2C3D-0000-4000-8000-0000000000C1}");
  TParamRecord* rec = nullptr;
  ASSERT_TRUE(Handler->CheckParams(Session.Get(), Employee, "Банк", rec));
  EXPECT_EQ(rec->CLSID, "{0A1B2C3D-0000-4000-8000-0000000000C1}");
  // A name only the generic member serves is described by its short name.
  EXPECT_EQ(Staff->GetObjParamInfo(Session.Get(), Employee, "разряд", module, 7, nullptr), 3002);
  EXPECT_EQ(module, "{0A1B2C3D-0000-4000-8000-0000000000C2}");
  Project->Interfaces.erase(IParamSettings::IID);
}

TEST_F(MapperTest, FieldsOfTheModuleDescribeTheirParameters) {
  const AnsiString guid = "{0A1B2C3D-0000-4000-8000-0000000000D1}";
  auto* bank = plat::Construct<TParamObjectField>(Staff.get());
  bank->SetFieldName("BankRef");
  // A field is tied to a member by its display label, again without regard to case; the field name
  // plays no part in the expected answers.
  bank->SetDisplayLabel("банк");
  bank->SetParamObjType(3001);
  bank->SetIdentifier("Банки");
  auto* kind = plat::Construct<TPrjTypeField>(Staff.get());
  kind->SetFieldName("KindRef");
  kind->SetDisplayLabel("Вид");
  kind->SetTag(77);  // not the member's type: the field does not answer
  kind->SetStrGUID(guid);
  auto* grade = plat::Construct<TPrjTypeField>(Staff.get());
  grade->SetFieldName("GradeRef");
  grade->SetDisplayLabel("Разряд");
  grade->SetTag(3100);  // the generic member serves the name: any type answers
  grade->SetStrGUID(guid);
  struct TCase {
    const char* Name;
    Integer Type;
    AnsiString Module;
  };
  // "Банк" takes type and module from its field. "Вид" has tag 77 against the declared 5100, so
  // its field is passed over and the fixed module answers. "Разряд" has no declared type to
  // compare with, so the tag 3100 is taken as it is.
  for (const TCase& c : {TCase{"Банк", 3001, "Банки"}, TCase{"Вид", 5100, FixedTypesModule},
                         TCase{"Разряд", 3100, guid}}) {
    AnsiString module = "x";
    EXPECT_EQ(Staff->GetObjParamInfo(Session.Get(), Employee, c.Name, module, 7, nullptr), c.Type) << c.Name;
    EXPECT_EQ(module, c.Module) << c.Name;
  }
}

TEST_F(MapperTest, ListOffersPlainMembersOfTheTypeChain) {
  TAnsiStrings names;
  TComPtr<IAnsiStrings> list(plat::Construct<TAnsiStringsAdapter>(&names));
  ASSERT_TRUE(Handler->GetObjectParamList(Session.Get(), Employee, list.Get()));
  // The names are sorted within each step of the search: first Employee's own, then "Возраст" from
  // Person, then "Стаж" from the extension. Members with a string argument are left out, while
  // "НаДату" stays because its one argument is a date.
  EXPECT_EQ(names.CommaText(), "Банк,Вид,Должность,Код,НаДату,Оклад,Отдел,Принят,Возраст,Стаж");
  EXPECT_FALSE(Handler->GetObjectParamList(Session.Get(), Employee, nullptr));
}

// Nothing is asked beforehand, so the eight threads can meet at the first search. Out of 160
// questions one may walk the declarations; the others have to wait for its record or find it in
// the cache.
TEST_F(MapperTest, ConcurrentQuestionsSearchOnce) {
  std::vector<std::thread> threads;
  std::atomic<Integer> wrong{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k)
        if (Staff->GetObjParamRef(Session.Get(), Employee, 7, "Возраст", 0) != 40) ++wrong;
    });
  // The counters are read after the join, when no thread can change them.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(StaffMaps, 1);
}

}  // namespace
