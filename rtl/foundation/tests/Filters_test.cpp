/*
 * Feeds small filter clauses through preparation and validation against one record with the values
 * Sum and Name. The fixture's callbacks let TFilter find a value by identifier, read it, and
 * report the clauses that held; their names collect in ValidNames. Text goes in through AddFilter
 * and is compiled by Prepare, and only then can Validate give a result. The cases also cover
 * parameter substitution, lookups with their error messages, and a clause whose text is replaced.
 */
#include "Filters.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "AnsiStrings.h"
#include "PrintAnsi.h"
#include "SysUtils.h"

using namespace qrv;

namespace {

// A filter over one record of named values; remembers the valid clauses.
class FiltersTest : public testing::Test {
 protected:
  void SetUp() override {
    Record["Sum"] = 150.0;
    Record["Name"] = AnsiString("Петров");
    // The answer points into a map node, which stays put when its value is reassigned, so a linked
    // clause sees later changes to Record. An unknown identifier gives null.
    Filter.SetOnLinkData([this](plat::TObject*, const AnsiString& ident, bool& isChars) -> void* {
      auto it = Record.find(ident);
      if (it == Record.end()) return nullptr;
      isChars = it->second.VarType() == plat::varString;
      return &it->second;
    });
    Filter.SetOnGetDataValue([](plat::TObject*, void* data, bool) {
      return data ? *static_cast<plat::TVariant*>(data) : plat::TVariant();
    });
    Filter.SetOnValidClause([this](plat::TObject*, TClause* clause) { ValidNames.push_back(clause->Name()); });
  }

  std::vector<AnsiString> Validate() {
    // Emptied first, so the result holds the names of one pass; a direct call of Filter.Validate()
    // appends instead.
    ValidNames.clear();
    Filter.Prepare();
    Filter.Validate();
    return ValidNames;
  }

  std::map<AnsiString, plat::TVariant> Record;
  TFilter Filter;
  std::vector<AnsiString> ValidNames;
};

}  // namespace

TEST_F(FiltersTest, ClausesAreValidatedAgainstTheRecord) {
  Filter.AddFilter("Big", "Sum > 100");
  Filter.AddFilter("Petrov", "Name = 'ПЕТРОВ'");
  // Clause texts pass the template routine first: list brackets are escaped.
  Filter.AddFilter("Both", "(Sum > 100)\r\nAND (Name IN \\['Иванов', 'Петров'\\])");
  Filter.AddFilter("Small", "Sum < 100");
  Filter.AddFilter("Empty", "");  // not added
  ASSERT_EQ(4, Filter.Clauses()->Count());
  EXPECT_EQ((std::vector<AnsiString>{"Big", "Petrov", "Both"}), Validate());
  Record["Sum"] = 50.0;
  // ValidNames is not cleared here: the first pass left three names, and with Sum at 50 this one
  // appends Petrov, which ignores Sum, and Small, since 50 < 100.
  Filter.Validate();  // the compiled lists read the values anew
  EXPECT_EQ((std::vector<AnsiString>{"Big", "Petrov", "Both", "Petrov", "Small"}), ValidNames);
}

TEST_F(FiltersTest, ParametersComeFromOnLinkParam) {
  // With Low 100, Top 200 and an empty High, the section in square brackets drops out, and Sum
  // passes as 150 > 100 and 150 < 200. The ~High inside is not asked about, hence three questions
  // for four references.
  Filter.AddFilter("Limit", "(Sum > :Low)[$High AND (Sum < ~High)] AND (Sum < ~Top)");
  std::vector<std::pair<AnsiString, TSQLParamType>> asked;
  Filter.SetOnLinkParam([&](plat::TObject*, const AnsiString& name, TSQLParamType type) -> AnsiString {
    asked.emplace_back(name, type);
    return name == "Low" ? "100" : name == "Top" ? "200" : "";
  });
  EXPECT_EQ((std::vector<AnsiString>{"Limit"}), Validate());
  ASSERT_EQ(3u, asked.size());
  EXPECT_EQ(sptSimple, asked[0].second);
  EXPECT_EQ(sptSection, asked[1].second);
  EXPECT_EQ(sptParam, asked[2].second);
}

TEST_F(FiltersTest, UnlinkedParameterMakesTheClauseInvalid) {
  // No OnLinkParam is set, so Low has no source. The failure stays inside this clause, and Big is
  // still validated.
  Filter.AddFilter("Limit", "Sum > :Low");
  Filter.AddFilter("Big", "Sum > 100");
  EXPECT_EQ((std::vector<AnsiString>{"Big"}), Validate());
  TClause* clause = Filter.ClauseByName("limit");
  EXPECT_ANSI_EQ("Ошибка параметра \"Low\"", clause->Error());
  EXPECT_EQ(nullptr, clause->ExpressionList());
  EXPECT_FALSE(clause->Valid());
  EXPECT_TRUE(Filter.ClauseByName("Big")->Error().empty());
}

TEST_F(FiltersTest, LookupsByNameAndIndex) {
  Filter.AddFilter("First", "1");
  Filter.AddFilter("", "1");
  EXPECT_EQ(Filter.Clauses()->GetIndexClause(0), Filter.ClauseByName("FIRST"));
  EXPECT_ANSI_EQ("First", Filter.Clauses()->GetIndexClause(0)->DisplayName());
  EXPECT_ANSI_EQ("TClause", Filter.Clauses()->GetIndexClause(1)->DisplayName());
  struct Case {
    std::function<void()> Call;
    const char* Message;
  } cases[] = {
      {[&] { Filter.ClauseByName("Missing"); }, "Выражение с именем \"Missing\" не найдено"},
      {[&] { Filter.Clauses()->GetIndexClause(2); }, "Выражение с индексом \"2\" не найдено"},
      {[&] { Filter.Clauses()->GetIndexClause(-1); }, "Выражение с индексом \"-1\" не найдено"},
  };
  for (const auto& c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << c.Message;
    } catch (const plat::Exception& e) {
      EXPECT_ANSI_EQ(c.Message, e.Message());
    }
  }
  Filter.ClearAll();
  EXPECT_EQ(0, Filter.Clauses()->Count());
}

TEST_F(FiltersTest, ClauseTextAndPreparation) {
  Filter.AddFilter("Bad", "Sum > (1");
  TClause* clause = Filter.ClauseByName("Bad");
  EXPECT_FALSE(clause->Valid());  // not prepared: no list
  // The unclosed bracket surfaces here and not in AddFilter, which took the text without
  // complaint.
  EXPECT_THROW(Filter.Prepare(), plat::Exception);

  TAnsiStrings text;
  text.Add("Sum =");
  text.Add("150");
  // The two lines are read as one expression, Sum = 150, which the record satisfies.
  clause->SetExpression(&text);
  clause->Prepare();
  EXPECT_TRUE(clause->Valid());
  clause->SetExpression(nullptr);
  EXPECT_EQ(0, clause->Expression()->Count());
  clause->Prepare();
  EXPECT_FALSE(clause->Valid());  // an empty text is never valid
}
