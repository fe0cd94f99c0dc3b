// Subdivisions edited in the web grid: the session's level image of the
// module's book manager, as the client's grid requests reach it. Codes are
// checked, typed names become name references, and the object linker is
// asked before a code changes or a subdivision goes.
#include "DepartsFixture.h"

namespace {

using namespace departstest;

// Every edit goes in as a grid request and comes back as its error text, empty when the request
// went through. The tests then compare the module's answers with the table itself, so that memory
// and database are both checked. The linker permits everything until a test sets Refused or
// RefuseReplace.
class DepartsGridTest : public DepartsFixture {
 protected:
  // The linker is registered before Load, because Load opens the module.
  void SetUp() override {
    DepartsFixture::SetUp();
    Linker = TComPtr<TLinker>(plat::Construct<TLinker>());
    UseLinker(Linker.Get());
    Load({{.ID = 1, .Code = Code(1), .Name = "Главная"},
          {.ID = 2, .Code = Code(1, 1), .Name = "Бухгалтерия"},
          {.ID = 3, .Code = Code(1, 1, 1), .Name = "Расчётный отдел"},
          {.ID = 4, .Code = Code(2), .Name = "Филиал"}});
  }
  // An existing record is addressed by key, so its row must first be visible in the session's
  // image; a new one has no row to show yet.
  AnsiString Post(bool isNew, Integer key, std::initializer_list<std::pair<const char*, AnsiString>> values) {
    if (!isNew) ShowInGrid(Admin.Get(), key);
    return GridError(Admin.Get(), *PostTree(isNew, key, values));
  }
  AnsiString Delete(Integer key) {
    ShowInGrid(Admin.Get(), key);
    qrv::TXMLNodes tree;
    tree.SetValue("Command", "DeleteRecord");
    tree.SetValue("RecordKey", std::to_string(key));
    return GridError(Admin.Get(), tree);
  }
  // Reads the table past the module. The deletion test counts on empty text for a row that is
  // gone.
  AnsiString Stored(Integer id, const char* column) {
    return Scalar(System.get(), AnsiString("select ") + column + " from Departaments where ID = " + std::to_string(id));
  }
  TComPtr<TLinker> Linker;
};

TEST_F(DepartsGridTest, CodesOfEditedRecordsAreChecked) {
  // The cases run in order over the same data, so a code accepted by one is taken for those after
  // it. Short codes leave the lower levels zero: "1.01" is 101000000, held by record 2, and "2" is
  // 200000000, held by record 4.
  struct Case {
    const char* Name;
    bool IsNew;
    Integer Key;
    const char* Code;
    const char* Error;
  } cases[] = {
      {"zero code", true, 500, "0", "Значение кода структурного подразделения не может быть нулевым"},
      {"taken code", true, 501, "1.01", "Код структурного подразделения уже задействован"},
      {"code moved onto another", false, 3, "2", "Код структурного подразделения уже задействован"},
      {"a free code", true, 502, "1.04", ""},
      {"its own code again", false, 2, "1.01", ""},
  };
  for (const Case& c : cases) {
    std::initializer_list<std::pair<const char*, AnsiString>> values = {{"ID", std::to_string(c.Key)},
                                                                         {"Code", c.Code}};
    EXPECT_EQ(Post(c.IsNew, c.Key, values), c.Error) << c.Name;
  }
  EXPECT_EQ(Departs->FindDepartment(Code(1, 4), nullptr), 502);
  EXPECT_EQ(Stored(3, "Code"), std::to_string(Code(1, 1, 1))) << "a refused change leaves the row";
  EXPECT_EQ(Departs->FindDepartment(Code(1, 1, 1), nullptr), 3);
}

TEST_F(DepartsGridTest, ATypedNameBecomesTheNameReference) {
  EXPECT_EQ(Post(false, 2, {{"Title", ""}}), "Наименование не может быть пустым");
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, 0), "Бухгалтерия");
  EXPECT_EQ(Post(false, 2, {{"Title", "Бухгалтерия и касса"}}), "");
  EXPECT_EQ(Departs->GetDepartmentText(2, 0, 0), "Бухгалтерия и касса");
  EXPECT_EQ(Stored(2, "Name"), std::to_string(StoredName("Бухгалтерия и касса")));
  // Name keeps the negated identifier of the stored text and RefTitle the positive one: for text
  // 12 they would be -12 and 12.
  EXPECT_EQ(Stored(2, "RefTitle"), std::to_string(-StoredName("Бухгалтерия и касса")));
  EXPECT_EQ(Post(true, 600, {{"ID", "600"}, {"Code", "3"}, {"Title", "Новое"}}), "");
  EXPECT_EQ(Departs->GetDepartmentText(600, 0, 0), "Новое");
  // The leading quote would end an SQL literal early if it were not escaped, and the other bytes
  // lie outside ASCII, so a conversion that changes the length would show.
  AnsiString full(255, '\xDF');
  full[0] = '\'';
  EXPECT_EQ(Post(false, 4, {{"FullName", full}}), "");
  // The new module has to read the name from the database, not from memory.
  Restart();
  Open();
  EXPECT_EQ(Departs->GetDepartmentString(4, qrv::dskFullName), full) << "255 bytes as they were typed";
}

TEST_F(DepartsGridTest, ACodeChangeIsCarriedToTheLinker) {
  EXPECT_EQ(Post(false, 3, {{"Code", "1.01.07"}}), "");
  // Type 2773 is keyed by the code as a number, so 1.01.07 arrives as 101070000.
  EXPECT_EQ(Linker->Calls, std::vector<std::string>{"replace 2773 101010000 101070000"});
  EXPECT_EQ(Departs->FindDepartment(Code(1, 1, 7), nullptr), 3) << "sorted to its new place";
  EXPECT_EQ(Departs->GetDepartmentProperty(3, qrv::dpkParent), 2);
  Linker->Calls.clear();
  EXPECT_EQ(Post(false, 3, {{"ShortName", "РО"}}), "");
  EXPECT_TRUE(Linker->Calls.empty()) << "no code change, nothing to carry";
  Linker->RefuseReplace = true;
  EXPECT_EQ(Post(false, 3, {{"Code", "1.01.08"}}), "Ошибка корректировки связанных значений классификатора");
}

// The linker is asked twice for one deletion: under 2773 with the code, then under 2790 with the
// identifier. The third case passes the first question and is refused at the second.
TEST_F(DepartsGridTest, TheLinkerDecidesWhetherASubdivisionMayGo) {
  struct Case {
    std::set<Integer> Refused;
    const char* Reason;
    const char* Error;
  } cases[] = {
      {{2773}, "", "Код структурного подразделения используется в других модулях"},
      {{2773}, "есть приказы", "Код структурного подразделения используется в других модулях: есть приказы"},
      {{2790}, "есть сотрудники", "Подразделение используется в других модулях: есть сотрудники"},
  };
  for (const Case& c : cases) {
    Linker->Refused = c.Refused;
    Linker->Reason = c.Reason;
    EXPECT_EQ(Delete(4), c.Error);
    // The row must survive each refusal, also because the next case deletes the same key.
    EXPECT_EQ(Stored(4, "ID"), "4");
  }
  Linker->Refused.clear();
  // The refused attempts were recorded too and would spoil the exact comparison below.
  Linker->Calls.clear();
  EXPECT_EQ(Delete(4), "");
  EXPECT_EQ(Linker->Calls, (std::vector<std::string>{"delete 2773 200000000", "delete 2790 4"}));
  EXPECT_EQ(Stored(4, "ID"), "");
  Project->Interfaces.erase(qrv::IObjectLinker::IID);
  EXPECT_EQ(Delete(3), "") << "without a linker nothing is asked";
}

}  // namespace
