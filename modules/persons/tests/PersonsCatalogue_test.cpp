// The catalogue of person members and built-in objects read from the
// configuration's tree when the persons directory is bound, and what hangs
// on it: member descriptions with pick lists, the reference book of a
// member, value flags, the list of person objects a session may see and
// the IDs of a person's built-in objects.
#include "PersonsFixture.h"

#include "ParamValue.h"

namespace {

using namespace personstest;
using qrv::fakes::TParam;

constexpr const char* SetsRoot = "Кадровый учет\\Встроенные объекты\\";

class PersonsCatalogueTest : public PersonsFixture {
 protected:
  // The parameter set of a tree path (below the root).
  void SetOf(const AnsiString& path, Integer setID, std::vector<TParam> params) {
    Settings->Paths[SetsRoot + path] = setID;
    Settings->Sets[setID] = std::move(params);
  }
  static TParam Row(Integer id, const char* shortName, Integer dataType, const char* clsid = "", Integer options = 0,
                    Integer flags = 0) {
    TParam param;
    param.ID = id;
    param.ShortName = shortName;
    param.DataType = dataType;
    param.CLSID = clsid;
    param.Options = options;
    param.Flags = flags;
    return param;
  }
  const persons::TPersonMember* Member(const char* name) { return OpenPersons()->Catalogue().FindMember(name); }
  const persons::TObjectType* Type(const char* name) {
    for (const persons::TObjectType& type : OpenPersons()->Catalogue().Types())
      if (type.ShortName == name) return &type;
    return nullptr;
  }
};

TEST_F(PersonsCatalogueTest, MembersAndObjectTypesComeFromTheTree) {
  Settings->Sets[1] = {Row(11, "Стаж", 1, "", 0, 1),
                       Row(12, "Пол", 5, "", 0, 2),
                       Row(13, "Образование", 14, "Образования"),
                       Row(14, "Категория", 15),
                       Row(15, "НомерДокумента", 5),
                       Row(16, "ДатаУвольнения", 2400, "", 0x4000),
                       Row(17, "Скрытый", -1)};
  // Another section's leaf is not ours; one without a set gives nothing.
  ObjectNode("Чужой", 0, "{11111111-2222-3333-4444-555555555555}");
  SetOf("Чужой", 3, {Row(31, "Чужое", 1)});
  ObjectNode("Пустой", 0, "");
  // Two leaves on their parent's set: one type, two members.
  ObjectNode("Семья", -1, nullptr, "Родные");
  ObjectNode("Семья\\Супруг", 5);
  ObjectNode("Семья\\Дети", 6, "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}", "ДетиСотрудника");
  SetOf("Семья", 2, {Row(21, "ДатаРождения", 2400, "", 0x4000, 1), Row(22, "Школа", 14, "Школы")});
  // A leaf with its own set and a name that is no identifier.
  ObjectNode("Военный учет", 7);
  SetOf("Военный учет", 4, {Row(41, "Звание", 1)});
  Settings->ValueLists[14] = {{"Первая", 1}, {"Вторая", 2}};
  TComPtr<paramtest::THandBookFake> schools(plat::Construct<paramtest::THandBookFake>());
  Books->Books["Образования"] = schools;

  persons::TpmPersons* module = OpenPersons();
  const persons::TPersonCatalogue& catalogue = module->Catalogue();
  EXPECT_FALSE(Member("Чужое")) << "a leaf of another section";
  EXPECT_FALSE(Member("Скрытый")) << "a row without a data type";

  // Person members: numbered from 2081 in order, a column named by its label.
  std::vector<Integer> indexes;
  for (const persons::TPersonMember& member : catalogue.Members())
    if (member.Index > 2080) indexes.push_back(member.Index);
  std::sort(indexes.begin(), indexes.end());
  for (size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], 2081 + static_cast<Integer>(i));
  const struct {
    const char* Name;
    Integer DataType;
    Integer ABLType;  // -1: not checked
    bool IsField;
    Integer GroupKey;
    bool History;
  } members[] = {{"Стаж", 1, -1, false, 0, false},          {"Пол", 5, 3, true, 0, false},
                 {"Образование", 14, -1, false, 0, false},  {"НомерДокумента", 5, 3, false, 0, false},
                 {"ДатаУвольнения", 2400, -1, false, 0, true}, {"Супруг", 0, -1, false, 5, false},
                 {"ДетиСотрудника", 0, -1, false, 6, false}, {"ВоенныйУчет", 0, -1, false, 7, false}};
  for (const auto& m : members) {
    const persons::TPersonMember* member = Member(m.Name);
    ASSERT_TRUE(member) << m.Name;
    EXPECT_EQ(member->DataType, m.DataType) << m.Name;
    if (m.ABLType >= 0) EXPECT_EQ(member->ABLType, m.ABLType) << m.Name;
    EXPECT_EQ(member->IsField, m.IsField) << m.Name;
    EXPECT_EQ(member->GroupKey, m.GroupKey) << m.Name;
    EXPECT_EQ(member->History, m.History) << m.Name;
    EXPECT_EQ(member->NameID, m.IsField ? 5 : NameID(m.Name)) << m.Name << ": the column's number or a name ID";
  }
  // The hire date is fixed; the configured dismissal date keeps its place.
  const persons::TPersonMember* hired = Member("ДатаПриема");
  ASSERT_TRUE(hired);
  EXPECT_EQ(hired->Index, 2066);
  EXPECT_EQ(hired->NameID, NameID("ДатаПриема"));
  EXPECT_EQ(hired->ABLType, 2400);
  EXPECT_TRUE(hired->History);
  EXPECT_GT(Member("ДатаУвольнения")->Index, 2080);

  // Built-in object types: the level-1 identifier names the type.
  const persons::TObjectType* family = Type("Родные");
  const persons::TObjectType* military = Type("ВоенныйУчет");
  ASSERT_TRUE(family);
  ASSERT_TRUE(military);
  EXPECT_EQ(catalogue.Types().size(), 2u) << "two leaves on one set share a type";
  EXPECT_EQ(std::min(family->Index, military->Index), 24001);
  EXPECT_EQ(family->ParamSetID, 2);
  EXPECT_EQ(Member("Супруг")->ABLType, family->Index);
  EXPECT_EQ(Member("ДетиСотрудника")->ABLType, family->Index);
  std::vector<AnsiString> props;
  for (const persons::TObjectProp& prop : catalogue.Props())
    if (prop.ObjType == family->Index) props.push_back(prop.ShortName + "@" + std::to_string(prop.Index - prop.ObjType));
  EXPECT_EQ(props, (std::vector<AnsiString>{"ДатаРождения@1", "Школа@2"}));
  EXPECT_EQ(catalogue.BookName(family->Index, family->Index + 2), "Школы");
  EXPECT_EQ(catalogue.BookName(persons::otPerson, Member("Образование")->Index), "Образования");

  // Value flags by group key; periodic parameters carry their bit.
  EXPECT_EQ(module->GetParamFlags(0, NameID("Стаж")), 1);
  EXPECT_EQ(module->GetParamFlags(0, NameID("ДатаУвольнения")), persons::PeriodicFlag);
  EXPECT_EQ(module->GetParamFlags(family->Index, NameID("ДатаРождения")), 1 | persons::PeriodicFlag);
  EXPECT_EQ(module->GetParamFlags(0, 5), 0) << "a column's number is no name ID";

  // Descriptions of members, with the value list of a pick list.
  qrv::TAnsiStrings pickList;
  const struct {
    Integer Type;
    const char* Ident;
    bool Found;
    Integer DataType;
    const char* GUIDInfo;
    const char* Picks;
  } infos[] = {{2045, "Категория", true, 15, "", "Первая\r\nВторая\r\n"},
               {2040, "Образование", true, 14, "Образования", ""},
               {2040, "Нет", false, 2040, "Нет", ""},
               {2060, "Категория", false, 2060, "Категория", ""}};
  for (const auto& c : infos) {
    pickList.Clear();
    qrv::TParamObjectInfo info;
    info.DataType = c.Type;
    info.Ident = c.Ident;
    info.PickList = &pickList;
    EXPECT_EQ(module->OnGetObjParamInfo(module, Admin.Get(), info), c.Found) << c.Ident;
    EXPECT_EQ(info.DataType, c.DataType) << c.Ident;
    EXPECT_EQ(info.Ident, c.GUIDInfo) << c.Ident;
    EXPECT_EQ(pickList.Text(), c.Picks) << c.Ident;
  }

  // A member's reference book, when the book manager has it.
  TComPtr<qrv::IHandBook> book;
  EXPECT_TRUE(module->CheckHandBook(persons::otPerson, Member("Образование")->Index, book));
  EXPECT_EQ(book.Get(), static_cast<qrv::IHandBook*>(schools.Get()));
  EXPECT_FALSE(module->CheckHandBook(family->Index, family->Index + 2, book)) << "no such book";
  EXPECT_FALSE(book);
  EXPECT_FALSE(module->CheckHandBook(persons::otPerson, 1, book)) << "no such member";

  // Binding again builds the same catalogue, nothing doubled.
  const size_t count = catalogue.Members().size();
  module->CheckAction(qrv::maInitItf, 0);
  EXPECT_EQ(catalogue.Members().size(), count);
  EXPECT_EQ(catalogue.Types().size(), 2u);
  EXPECT_EQ(module->TabNumberChars(), "АБ");
}

TEST_F(PersonsCatalogueTest, HostileTreesAreBounded) {
  // A leaf 40 levels down is out of reach; one 16 down is read.
  AnsiString deep, shallow;
  for (Integer i = 1; i <= 40; ++i) deep += (i > 1 ? "\\L" : "L") + std::to_string(i);
  for (Integer i = 1; i <= 16; ++i) shallow += (i > 1 ? "\\M" : "M") + std::to_string(i);
  ObjectNode(deep, 0);
  SetOf("L1", 5, {Row(51, "Глубокий", 1)});
  ObjectNode(shallow, 0);
  SetOf("M1", 6, {Row(61, "Неглубокий", 1)});
  // Object types stop at 24041; the leaves past it are left out.
  for (Integer i = 1; i <= 42; ++i) {
    const AnsiString name = "T" + std::to_string(100 + i);
    ObjectNode(name, 100 + i);
    SetOf(name, 100 + i, {Row(1000 + i, "Поле", 1)});
  }
  persons::TpmPersons* module = OpenPersons();
  EXPECT_FALSE(Member("Глубокий"));
  EXPECT_TRUE(Member("Неглубокий"));
  const persons::TPersonCatalogue& catalogue = module->Catalogue();
  ASSERT_EQ(catalogue.Types().size(), 41u);
  EXPECT_EQ(catalogue.Types().back().Index, 24041);
  Integer references = 0;
  for (const persons::TPersonMember& member : catalogue.Members()) references += member.GroupKey > 100 ? 1 : 0;
  EXPECT_EQ(references, 41);
}

TEST_F(PersonsCatalogueTest, PersonObjectsAndTheirBuiltInObjects) {
  const Integer petrov = AddPerson("Петров Иван", 1, Tab(1, 1));
  const Integer petrova = AddPerson("Петрова Анна", 2, Tab(2, 2));
  persons::TpmPersons* module = OpenPersons();
  TComPtr<TOrgSession> clerk(plat::Construct<TOrgSession>());
  clerk->Codes = {200};
  auto list = [&](qrv::IClientSession* session, Integer type, bool& answered) {
    TComPtr<qrv::IAnsiStrings> values(plat::Construct<qrv::TAnsiStringsAdapter>());
    answered = module->GetObjectValues(session, type, values.Get(), 0, 0) != 0;
    AnsiString found;
    for (Integer i = 0; i < values->Get_Count(); ++i)
      found += (found.empty() ? "" : "; ") + values->Get_Item(i) + "=" + std::to_string(values->Get_ObjRef(i));
    return found;
  };
  const std::string p = std::to_string(petrov), pa = std::to_string(petrova);
  const struct {
    qrv::IClientSession* Session;
    Integer Type;
    bool Answered;
    std::string Found;
  } cases[] = {{Admin.Get(), 2040, true,
                "[А 00001] Петров Иван (Дирекция)=" + p + "; [Б 00002] Петрова Анна (ООО Ромашка)=" + pa},
               {clerk.Get(), 2059, true, "[Б 00002] Петрова Анна (ООО Ромашка)=" + pa},
               {Admin.Get(), 2060, false, ""},
               {Admin.Get(), 2039, false, ""}};
  for (const auto& c : cases) {
    bool answered = false;
    EXPECT_EQ(list(c.Session, c.Type, answered), c.Found) << c.Type;
    EXPECT_EQ(answered, c.Answered) << c.Type;
  }

  // One ID per (person, group key), the same every time it is asked.
  const Integer first = module->ObjInfoID(petrov, 5);
  EXPECT_NE(first, 0);
  EXPECT_EQ(module->ObjInfoID(petrov, 5), first);
  const std::set<Integer> ids{first, module->ObjInfoID(petrov, 6), module->ObjInfoID(petrova, 5)};
  EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
