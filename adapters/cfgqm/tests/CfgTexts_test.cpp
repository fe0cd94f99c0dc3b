// Text rules of the configuration query manager: names that may reach a
// file or DDL, path tags, version codes, secret parameters and placeholders.
#include "CfgTexts.h"

#include "AnsiStrings.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

namespace {

using dbgate::AnsiString;

// Separators and dots are refused, so a name cannot lead to another folder, and so are Cyrillic
// letters and the empty name.
TEST(CfgTexts, DriverNamesAreLettersDigitsAndUnderscore) {
  struct Case {
    const char* Name;
    bool Valid;
  } cases[] = {{"SQLite", true}, {"MSDAC", true}, {"PG_2", true}, {"", false},
               {"../x", false},  {"a/b", false},  {"a.b", false}, {"a b", false}, {"Драйвер", false}};
  for (const Case& c : cases) EXPECT_EQ(dbgate::IsValidDriverName(c.Name), c.Valid) << c.Name;
}

// The limit is 63 characters: 63 pass and 64 do not. CheckDDLIdentifier returns an accepted name
// unchanged, so it can be used inside an expression, and throws for the others.
TEST(CfgTexts, DDLIdentifiersAreCheckedAndLimited) {
  struct Case {
    AnsiString Name;
    bool Valid;
  } cases[] = {{"Persons", true},         {"pk_T1", true},           {"", false},
               {"a;drop table x", false}, {"name--", false},         {"\"q\"", false},
               {AnsiString(63, 'a'), true}, {AnsiString(64, 'a'), false}, {"Имя", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(dbgate::IsDDLIdentifier(c.Name), c.Valid) << c.Name;
    if (c.Valid)
      EXPECT_EQ(dbgate::CheckDDLIdentifier(c.Name), c.Name);
    else
      EXPECT_THROW(dbgate::CheckDDLIdentifier(c.Name), plat::EDatabaseError) << c.Name;
  }
}

// A tag expands without the folder's trailing separator, and its case does not matter. Unknown
// tags stay as they are. A lone ">" is dropped, an unclosed "<" loses the text after it, and a
// second "<" starts anew, so "a<b<TARGETDIR>" loses the "b".
TEST(CfgTexts, PathTagsExpand) {
  struct Case {
    const char* App;
    const char* Value;
    const char* Expected;
  } cases[] = {
      {"D:\\Srv\\App\\", "<TARGETDIR>\\data", "D:\\Srv\\App\\data"},
      {"D:\\Srv\\App\\", "<PARENTDIR>", "D:\\Srv"},
      {"/srv/app/", "<targetdir>/db.sqlite", "/srv/app/db.sqlite"},
      {"/srv/app/", "<ParentDir>/shared", "/srv/shared"},
      {"/srv/app/", "<X>", "<X>"},
      {"/srv/app/", "a>b", "ab"},
      {"/srv/app/", "a<b<TARGETDIR>", "a/srv/app"},
      {"/srv/app/", "left<open", "left"},
      {"/srv/app/", "plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(dbgate::ExpandPathTags(c.Value, c.App), c.Expected) << c.Value;
}

// The first of nine digits selects a letter, 1 to 4 giving N, C, A and T and 5 none; the other
// eight form two groups. A tenth digit is ignored, and short codes are padded, 42 giving
// 0000-0042.
TEST(CfgTexts, VersionCodes) {
  struct Case {
    plat::Integer Code;
    const char* Text;
  } cases[] = {{123456789, "[2345-N6789]"}, {0, "[0000-0000]"},        {1234567890, "[2345-N6789]"},
               {512345678, "[1234-5678]"},  {223456789, "[2345-C6789]"}, {323456789, "[2345-A6789]"},
               {423456789, "[2345-T6789]"}, {42, "[0000-0042]"}};
  for (const Case& c : cases) EXPECT_EQ(dbgate::VersionCodeText(c.Code), c.Text) << c.Code;
}

TEST(CfgTexts, SecretParametersAreMasked) {
  qrv::TAnsiStrings params;
  params.SetText("Password=top\r\nDataBase=/srv/db\r\nUserPassword=x\r\nDbPwd=y\r\nUser=sa");
  // Every masked value becomes the same three stars, so its length does not show. User keeps its
  // value although UserPassword is masked.
  EXPECT_EQ(dbgate::MaskedParamsText(params),
            "Password=***\r\nDataBase=/srv/db\r\nUserPassword=***\r\nDbPwd=***\r\nUser=sa");
}

TEST(CfgTexts, PlaceholdersGetParameterNames) {
  const std::vector<AnsiString> names = {"A", "B"};
  // Past the last name it returns an empty string, which makes the placeholder take its index, as
  // in :param2. Question marks in quotes, brackets and comments are skipped without being counted,
  // and an unclosed quote reaches to the end.
  auto nameAt = [&](plat::Integer i) { return i < 2 ? names[static_cast<size_t>(i)] : AnsiString(); };
  struct Case {
    const char* Sql;
    const char* Expected;
  } cases[] = {
      {"update T set X = ?, Y = ? where ID = ?", "update T set X = :A, Y = :B where ID = :param2"},
      {"select '?', \"?\" from T where A = ?", "select '?', \"?\" from T where A = :A"},
      {"select 'it''s ?' , ? -- why?\n, ?", "select 'it''s ?' , :A -- why?\n, :B"},
      {"/* ? */ ? [col?] ?", "/* ? */ :A [col?] :B"},
      {"no markers", "no markers"},
      {"'open ?", "'open ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(dbgate::NamePlaceholders(c.Sql, nameAt), c.Expected) << c.Sql;
}

}  // namespace
