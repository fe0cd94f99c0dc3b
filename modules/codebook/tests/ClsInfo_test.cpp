// The descriptions of the classifiers: the built-in rows, classifiers of the
// configuration and system registries, their switches, numbers, ratios and
// names, and what the module refuses from the registry.
#include "CodeBookFixture.h"

#include "CodeBookX.h"
#include "PrjDataMan.h"
#include "sCodeBookSection.h"

namespace {

using namespace codebooktest;
using codebook::TClsDescription;

// No test starts from a running module: registry entries are written first and Start then reads
// them.
class ClsInfoTest : public TCodeBookFixture {
 protected:
  // An unknown type is recorded as a failure but the test goes on with a blank description. Use
  // Known for types that may be missing.
  TClsDescription Info(Integer objType) {
    TClsDescription info;
    EXPECT_TRUE(Module->GetDescription(objType, info)) << objType;
    return info;
  }
  bool Known(Integer objType) {
    TClsDescription info;
    return Module->GetDescription(objType, info);
  }
  // Keeps the messages of the module that begin with "Classifier" (rfind at position 0 is a prefix
  // test), so that other messages do not disturb the count of refusals.
  static std::vector<std::string> CodeBookLines(modtest::TLogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& entry : log.Entries())
      if (entry.Sender == "codebook" && entry.Text.rfind("Classifier", 0) == 0) lines.push_back(entry.Text);
    return lines;
  }
};

TEST_F(ClsInfoTest, TheTwelveBuiltInRowsInObjectTypeOrder) {
  // The rows are compared by position, so they must stay sorted by ObjType, the order in which
  // GetDescriptions returns them.
  struct Row {
    Integer ObjType;
    const char* ShortName;
    const char* Title;
    const char* Mask;
    const char* Table;
    Integer Options;
  } const rows[] = {
      {2315, "ТипОрганизации", "Прочие классификаторы\\Типы организаций", "00.00.00", "OrgClassTypes", 3},
      {2450, "КЭСР", "Бюджетная классификация\\Экономическая классификация расходов", "0.0.00.0.0", "KESR", 0},
      {2460, "КФСР", "Бюджетная классификация\\Функциональная классификация расходов", "00.00", "KFSR", 0},
      {2461, "КВСР", "Бюджетная классификация\\Ведомственные статьи расходов", "000", "KVSR", 0},
      {2462, "КЦСР", "Бюджетная классификация\\Целевые статьи расходов", "0000", "KCSR", 0},
      {2463, "ИсточникФинансирования", "Бюджетная классификация\\Источники финансирования", "000",
       "SourceOfFinancing", 0},
      {2464, "КатегорияДолжностей", "Персонал и кадры\\Категории государственных должностей", "00.00.00",
       "AppointmentCategories", 0},
      {2465, "КатегорияПерсонала", "Персонал и кадры\\Категории персонала", "00.00", "PersonCategories", 0},
      {2466, "ДвижениеФондов", "Хозяйственный учет\\Движение фондов", "000", "MovementOfFunds", 0},
      {2467, "ТипСредств", "Прочие классификаторы\\Типы денежных средств", "0.0.00", "MediaTypes", 3},
      {2500, "КВР", "Бюджетная классификация\\Виды расходов", "000", "KVR", 0},
      {2799, "Должности", "Персонал и кадры\\Должности сотрудников", "00.00.00.000", "Positions", 0x50A},
  };
  Start();
  const std::vector<TClsDescription> all = Module->GetDescriptions();
  // Stops the test on a different count, because the loop below uses the same index for both
  // lists.
  ASSERT_EQ(all.size(), std::size(rows));
  for (size_t i = 0; i < all.size(); ++i) {
    const TClsDescription& d = all[i];
    SCOPED_TRACE(rows[i].ShortName);
    EXPECT_EQ(d.ObjType, rows[i].ObjType);
    EXPECT_EQ(d.ShortName, rows[i].ShortName);
    EXPECT_EQ(d.Title, rows[i].Title);
    EXPECT_EQ(d.Mask, rows[i].Mask);
    EXPECT_EQ(d.TableName, rows[i].Table);
    EXPECT_EQ(d.Options, rows[i].Options);
    EXPECT_EQ(d.Ratio, 1.0);
    EXPECT_EQ(d.OnGetCodeText + d.OnSetCodeText + d.Version + d.HelpContext, 0);
    EXPECT_TRUE(d.UsedLetters.empty());
    EXPECT_TRUE(Levels(d.ObjType)) << "every built-in classifier has a table";
  }
}

TEST_F(ClsInfoTest, RegistryClassifiersAndTheirSwitches) {
  // The number is added to 23000, which makes this object type 23005. No table is named, so the
  // table's name is the short name in Latin letters, LitsevoySchet.
  Classifier("ЛицевойСчет", [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Номер", 5);
    h.WriteString("Маска", "00.000");
    h.WriteString("Наименование", "Прочие классификаторы\\Лицевые счета");
    h.WriteString("Используемые буквы", "АБВ");
    h.WriteFloat("Коэффициент", 0);
    h.WriteInteger("Текст кода", 12);
    h.WriteInteger("Версия", 3);
  });
  // A built-in short name edits that row; the system registry adds "Данные".
  Classifier("Должности", [](qrv::TRegistryHelper& h) {
    // The row exists already with a type of its own, 2799. This number is ignored and makes no
    // type 23009.
    h.WriteInteger("Номер", 9);
    h.WriteBoolean("Ключ", false);
    h.WriteBoolean("Расшифровка", true);
    h.WriteFloat("Коэффициент", 0);
  }, qrv::ISystemRegistry::IID);
  Classifier("КВР", [](qrv::TRegistryHelper& h) {
    h.WriteFloat("Коэффициент", 100);
    h.WriteBoolean("Полное наименование", true);
  });
  // Names its own table, which is then taken as written instead of being formed from the short
  // name.
  Classifier("Фонды", [](qrv::TRegistryHelper& h) {
    h.WriteInteger("Номер", 7);
    h.WriteBoolean("Данные", false);
    h.WriteBoolean("Скрытый", true);
    h.WriteString("Таблица", "Funds_2024");
  }, qrv::ISystemRegistry::IID);
  Start();

  const TClsDescription account = Info(23005);
  EXPECT_EQ(account.ShortName, "ЛицевойСчет");
  EXPECT_EQ(account.Mask, "00.000");
  EXPECT_EQ(account.Title, "Прочие классификаторы\\Лицевые счета");
  EXPECT_EQ(account.TableName, "LitsevoySchet");
  EXPECT_EQ(account.UsedLetters, "АБВ");
  EXPECT_EQ(account.Ratio, 1.0) << "no ratio of its own reads as 1";
  EXPECT_EQ(account.OnGetCodeText, 12);
  EXPECT_EQ(account.Version, 3);
  EXPECT_EQ(account.Options, 0) << "the configuration registry's classifiers live in the configuration database";
  // The entry was written with capitals; the lookup by name ignores case, for Cyrillic letters
  // too.
  EXPECT_EQ(Module->GetObjTypeByName("лицевойсчет"), 23005);

  EXPECT_FALSE(Known(23009)) << "its number is not used";
  const TClsDescription positions = Info(otPositions);
  // Worked out: 0x50A without 0x500 leaves 0xA, and decoding adds 0x1, giving 0xB. The remaining
  // bits come from the built-in row.
  EXPECT_EQ(positions.Options, 0x50A - 0x500 + 0x1) << "key and list bits cleared, decoding set";
  EXPECT_EQ(positions.TableName, "Positions");
  EXPECT_EQ(positions.Ratio, 1.0) << "a ratio of 0 keeps the row's";
  EXPECT_EQ(Info(2500).Ratio, 100.0);
  // The built-in row has no options, so this is the bit of the full name alone.
  EXPECT_EQ(Info(2500).Options, 0x10000);

  const TClsDescription funds = Info(23007);
  // What is left is the bit of "Скрытый"; an explicit "Данные" of false wins over the default of
  // the registry it stands in.
  EXPECT_EQ(funds.Options, 0x4) << "the system registry's data bit cleared again";
  EXPECT_EQ(funds.TableName, "Funds_2024");
  EXPECT_EQ(Module->GetClsShortName(23007), "Фонды");
  EXPECT_EQ(Module->GetObjTypeByName("Нет такого"), 0);
}

TEST_F(ClsInfoTest, ColumnsFollowTheLettersAndTheFullNameOption) {
  Classifier("КВР", [](qrv::TRegistryHelper& h) { h.WriteBoolean("Полное наименование", true); });
  Classifier("КФСР", [](qrv::TRegistryHelper& h) { h.WriteString("Используемые буквы", "АБ"); });
  Start();
  // One classifier with neither column, one with the full name only and one with letters only, so
  // each option is shown not to bring in the other's column.
  struct Case {
    Integer ObjType;
    bool FullName;
    bool Letters;
  } const cases[] = {{otKESR, false, false}, {2500, true, false}, {otKFSR, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ObjType);
    TClsLevelsRef levels = Levels(c.ObjType);
    qrv::TPrjDataManager* table = levels->Table();
    EXPECT_EQ(table->FindField("FULLNAME") != nullptr, c.FullName);
    EXPECT_EQ(table->FindField("StrCode") != nullptr, c.Letters);
    // The columns must also reach the SQL texts, or values would be held in memory and not
    // written. The full name is checked in the insert and the letters in the update.
    const AnsiString insert = table->GetSQL(qrv::swInsertData, 0), modify = table->GetSQL(qrv::swModifyData, 0);
    EXPECT_EQ(insert.find("FullName") != AnsiString::npos, c.FullName) << insert;
    EXPECT_EQ(modify.find("StrCode") != AnsiString::npos, c.Letters) << modify;
    // Asks the database itself for the table's columns, since the table in memory may hold fields
    // that are not stored, those with "$" in their names.
    const AnsiString columns = Scalar(Db(c.ObjType), "select group_concat(name, ',') from pragma_table_info('" +
                                                        levels->Info().TableName + "')");
    EXPECT_EQ(columns.find("StrCode") != AnsiString::npos, c.Letters) << columns;
    EXPECT_EQ(columns.find("$") == AnsiString::npos, true) << "kept in memory only: " << columns;
  }
}

TEST_F(ClsInfoTest, HostileRegistryEntriesAreRefusedAndLogged) {
  // Numbers from 1 to 9767 are accepted: 23000 + 9767 is 32767, the largest signed 16-bit value.
  // These four lie just outside the range or far from it.
  struct Number {
    const char* Name;
    Integer Value;
  } const numbers[] = {{"Нулевой", 0}, {"Отрицательный", -3}, {"Большой", 9768}, {"Огромный", 70000}};
  for (const Number& n : numbers) Classifier(n.Name, [&](qrv::TRegistryHelper& h) { h.WriteInteger("Номер", n.Value); });
  // Both entries claim type 32767. One of them keeps it and the other is left out entirely, not
  // moved to another number.
  Classifier("Первый", [](qrv::TRegistryHelper& h) { h.WriteInteger("Номер", 9767); });
  Classifier("Второй", [](qrv::TRegistryHelper& h) { h.WriteInteger("Номер", 9767); });
  // None is a plain Latin identifier: one carries SQL, one a space and one Cyrillic letters.
  const char* const tables[] = {"x'; drop table KESR; --", "two words", "Таблица"};
  // The entry's name is formed before the lambda raises the number, so Т100 gets number 100. The
  // three types are 23100 to 23102.
  Integer number = 100;
  for (const char* table : tables)
    Classifier("Т" + std::to_string(number), [&](qrv::TRegistryHelper& h) {
      h.WriteInteger("Номер", number++);
      h.WriteString("Таблица", table);
    });
  for (const char* name : {"С пробелом", "С'кавычкой;"})
    Classifier(name, [](qrv::TRegistryHelper& h) { h.WriteInteger("Номер", 50); });
  // A mask of 1048576 characters. Each of them is a proper mask character, so it can only be
  // refused for its length.
  const AnsiString huge(1 << 20, '0');
  Classifier("КЦСР", [&](qrv::TRegistryHelper& h) { h.WriteString("Маска", huge); });
  // Must be in place before Start, because the registry is read and the refusals are logged there.
  modtest::TLogCapture log;
  Start();

  // The four refused numbers added to 23000: 0, -3, 9768 and 70000.
  for (Integer n : {23000, 23000 - 3, 32768, 93000}) EXPECT_FALSE(Known(n)) << n;
  EXPECT_EQ(Info(32767).ShortName, "Первый");
  EXPECT_EQ(Module->GetObjTypeByName("Второй"), 0) << "its number belongs to another";
  for (Integer n = 23100; n < 23103; ++n) {
    // A bad table name costs the classifier its table, not its description, while a bad number or
    // short name drops the entry altogether.
    EXPECT_TRUE(Known(n)) << "the row stays";
    TClsLevelsRef none;
    EXPECT_FALSE(Module->GetClassifier(n, none)) << "without a table";
  }
  EXPECT_EQ(Module->GetObjTypeByName("С пробелом") + Module->GetObjTypeByName("С'кавычкой;"), 0);
  EXPECT_EQ(Info(2462).Mask, "0000") << "the built-in mask stays";
  EXPECT_TRUE(Levels(2462));
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from sqlite_schema where name = 'KESR'"), "0");
  // 4 numbers, 1 duplicate, 3 tables, 2 names and 1 mask make 11 lines.
  EXPECT_EQ(CodeBookLines(log).size(), std::size(numbers) + 1 + std::size(tables) + 2 + 1) << "one line each";
}

TEST_F(ClsInfoTest, WithoutParameterSetsNoClassifierHasATable) {
  // An object that answers no parameter interface stands in the project.
  Project->Interfaces[qrv::IParamSettings::IID] = TComPtr<plat::IInterface>(Server.Get());
  Start();
  // Descriptions do not depend on parameter sets, so the twelve built-in rows are still there.
  EXPECT_EQ(Module->GetDescriptions().size(), 12u);
  TClsLevelsRef levels;
  EXPECT_FALSE(Module->GetClassifier(otKESR, levels));
  EXPECT_EQ(Name(otKESR, 120000), "");
  // Without a table there is nothing to look the value up in, and it comes back as it was given;
  // the name above is empty instead.
  EXPECT_EQ(Module->GetLastObjectValue(120000, otKESR), 120000);
}

TEST_F(ClsInfoTest, ClassifiersAreBuiltAnewAndFreedWithTheirLastHolder) {
  Start();
  TClsLevelsRef before = Levels(otKESR);
  // Written after the start, so the module learns of it only through ResetClassifiers. Number 1
  // becomes type 23001.
  Classifier("Новый", [](qrv::TRegistryHelper& h) { h.WriteInteger("Номер", 1); });
  Module->ResetClassifiers();
  EXPECT_EQ(Module->GetObjTypeByName("Новый"), 23001);
  TClsLevelsRef after = Levels(otKESR);
  EXPECT_NE(before, after);
  EXPECT_TRUE(before->Table()->Active()) << "a holder of the former object still reads it";
  // Watches the object without holding it. Once before is released it must be gone, which shows
  // that the module kept no reference to the replaced one.
  std::weak_ptr<codebook::TClsLevels> gone = before;
  before.reset();
  EXPECT_TRUE(gone.expired());
  Itf()->DoneItf();
  TClsLevelsRef none;
  EXPECT_FALSE(Module->GetClassifier(otKESR, none)) << "unbound: no classifiers";
  // The caller's reference outlives the module's binding, and its table stays open.
  EXPECT_TRUE(after->Table()->Active());
}

TEST_F(ClsInfoTest, TheSectionRefreshesItsClassifier) {
  plat::TOwned<codebook::TpsCodeBook> section(plat::Construct<codebook::TpsCodeBook>());
  qrv::IProjectSection* itf = section.get();
  // Both calls write into this one tree, so the second must replace ObjType and not add another.
  qrv::TXMLNodes params("Params");
  TComPtr<qrv::IXMLNodes> node = qrv::NodeInterface(&params);
  EXPECT_TRUE(itf->GetRefreshParams(node.Get()));
  // A section without a type yet still answers with success and gives 0.
  EXPECT_EQ(params.GetIntVal("ObjType"), 0);
  section->SetClsType(otMediaTypes);
  EXPECT_TRUE(itf->GetRefreshParams(node.Get()));
  EXPECT_EQ(params.GetIntVal("ObjType"), otMediaTypes);
  EXPECT_EQ(codebook::TpsCodeBook::StrGUID(), codebook::CodeBookSectionCLSID);
}

}  // namespace
