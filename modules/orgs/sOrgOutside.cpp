// A script fills one of its tables from the outside organisation database:
// all rows of the organisations', banks' or accounts' table, or those a
// condition written with the script names of the columns selects.
//
// The outside database is never written. The condition is refused unless
// it reads as one plain condition the same way on every adapter: outside
// quoted literals no ";", no comment, no bracket, backtick, "$" or
// backslash quoting, and no word of a statement that writes, runs code or
// steers a transaction (an adapter that runs batches needs no ";" to start
// a second statement); inside a literal no backslash before a quote, which
// some servers take as an escaped quote. The select also runs in a
// transaction that is always rolled back, for a function with side effects
// called by the condition. The condition's words are replaced as whole
// words and never inside a quoted literal, so that a value such as
// 'ИННОВАЦИЯ' reaches the database as written.
#include "sOrgOutside.h"

#include "mOrgs.h"
#include "sOrgScript.h"

#include "PrjQueryMan.h"
#include "StaticSet.h"

#include <array>
#include <utility>

namespace orgs {

namespace outside {

namespace {

// The columns shared by the organisations' and the banks' tables, up to
// the one the closing date takes its name from.
constexpr const char* CommonHead =
    "КлючВTresca=ID\nПолноеНаименование=NAME\nИНН=INN\nКПП=INN20\nНаименование=SHORTNAME\nГород=CITY\n"
    "Страна=COUNTRY\nТелефон=PHONE\nАдрес=ADDRESS\nРайон=REGIONCLS\nОКАТО=OKATO\nДополнениеОКАТО=ADDOKATO\n"
    "ППП=KVSR\n";
constexpr const char* CommonTail = "Распорядитель=GENERALORG_REF\nКлючВБД=FUID\nОКПО=OKPO\nОКТМО=OKTMO\n";
constexpr const char* AccountColumns =
    "КлючВTresca=ID\nОрганизация=org_ref\nБанк=bank_ref\nНаименование=acc\nТипСчета=acc_cls\nЗакрыт=closed\n"
    "ОСБ=bankdepnumber\nЛС=facialcode\nОписание=acomment\nРаспорядитель=service_acc_ref\n"
    "ОбслуживающаяОрганизация=service_org_ref\n";

using TWord = std::pair<const char*, const char*>;
constexpr std::array<TWord, 5> OrgWords{{{"наименование", "name"},
                                         {"инн", "inn"},
                                         {"кпп", "inn20"},
                                         {"бик", "mfo"},
                                         {"корсчет", "cor"}}};
constexpr std::array<TWord, 2> AccountWords{{{"наименование", "acc"}, {"организация", "org_ref"}}};
constexpr std::array<TWord, 2> KeyWords{{{"ключвTresca", "id"}, {"ключвбд", "id"}}};

// "with" stays allowed: it can only lead a select here, as every statement
// that writes is refused by its own word.
constexpr std::array<const char*, 20> StatementWords{
    "insert", "update", "delete", "merge",   "exec", "execute", "commit",  "rollback", "begin", "create",
    "drop",   "alter",  "truncate", "grant", "revoke", "declare", "set", "into",     "call",  "savepoint"};

constexpr const char* SBadCondition = "Условие отбора должно быть одним условием запроса: ";

using script::IsWordChar;

bool AccountTable(Integer objType) { return objType != otOrganization && objType != otBank; }

AnsiString Column(const AnsiString& word, Integer objType) {
  const auto find = [&word](const auto& words) -> const char* {
    for (const TWord& w : words)
      if (plat::AnsiSameText(word, w.first)) return w.second;
    return nullptr;
  };
  const char* column = AccountTable(objType) ? find(AccountWords) : find(OrgWords);
  if (!column) column = find(KeyWords);
  return column ? AnsiString(column) : word;
}

[[noreturn]] void RefuseCondition(const AnsiString& why) { throw plat::Exception(AnsiString(SBadCondition) + why); }

void CheckWord(const AnsiString& word) {
  for (const char* statement : StatementWords)
    if (plat::AnsiSameText(word, statement)) RefuseCondition("\"" + word + "\"");
}

// The end of the literal opened at from (the quote's position): the
// closing quote, a doubled quote standing for one.
size_t LiteralEnd(const AnsiString& text, size_t from) {
  const char quote = text[from];
  for (size_t i = from + 1; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == quote) RefuseCondition("\\ перед кавычкой");
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i;
  }
  RefuseCondition("кавычка не закрыта");
}

}  // namespace

TOutsideQuery OutsideQuery(Integer objType) {
  if (objType == otOrganization)
    return {"select * from Orgs", AnsiString(CommonHead) + "ДатаЗакрытия=CloseDate\n" + CommonTail};
  if (objType == otBank)
    return {"select * from Banks",
            AnsiString(CommonHead) + "ДатаЗакрытия=DATEClose\n" + CommonTail + "БИК=MFO\nКорСчет=COR\nБанкЗакрыт=CLOSED\n"};
  return {"select * from Accounts", AccountColumns};
}

AnsiString OutsideCondition(const AnsiString& filter, Integer objType) {
  AnsiString result;
  result.reserve(filter.size());
  size_t i = 0;
  while (i < filter.size()) {
    const char c = filter[i];
    if (c == '\'' || c == '"') {
      const size_t end = LiteralEnd(filter, i);
      result.append(filter, i, end + 1 - i);
      i = end + 1;
    } else if (IsWordChar(c)) {
      size_t end = i;
      while (end < filter.size() && IsWordChar(filter[end])) ++end;
      const AnsiString word = filter.substr(i, end - i);
      CheckWord(word);
      result += Column(word, objType);
      i = end;
    } else {
      const char next = i + 1 < filter.size() ? filter[i + 1] : '\0';
      if (c == ';' || c == '[' || c == ']' || c == '`' || c == '$' || c == '\\')
        RefuseCondition(AnsiString("\"") + c + "\"");
      if ((c == '-' && next == '-') || (c == '/' && next == '*')) RefuseCondition("комментарий");
      result += c;
      ++i;
    }
  }
  return result;
}

AnsiString TemplateLiteral(const AnsiString& text) {
  AnsiString result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '@' || c == '~' || c == '$' || c == '[' || c == ']') result += '\\';
    result += c;
  }
  return result;
}

}  // namespace outside

namespace {

// Lets go of the outside database whatever way the load ends: the rows
// stay, the connection does not, so that a later post, refresh or reopening
// of the script's table never reaches the outside database.
struct TOutsideDetach {
  qrv::TStaticSet* Table = nullptr;
  ~TOutsideDetach() {
    Table->SetQueryManager(nullptr);
    Table->SetSQL(qrv::swPumpData, 0, AnsiString());
  }
};

}  // namespace

// The script's table reads through a query manager of this call alone:
// a table registers itself with the manager it is given, and the module's
// shared one is in use by other sessions at the same time. The select runs
// inside a transaction that is always rolled back. A null table reads as
// no rows.
bool TpmOrganizations::LoadOutsideTable(qrv::IProcessor* p) {
  if (!FUseTrescaTables || !FqmAudit->QueryManager()) return false;
  auto* table = qrv::ObjectParamAs<qrv::TStaticSet>(p, 0);
  if (!table) return false;
  const Integer objType = script::IntArg(p, 1);
  const AnsiString filter = qrv::StrParamText(p, 2);
  outside::TOutsideQuery query = outside::OutsideQuery(objType);
  if (!filter.empty()) query.Select += " where " + outside::OutsideCondition(filter, objType);
  plat::TOwned<qrv::TQueryManager> outsideDb(plat::Construct<qrv::TQueryManager>());
  outsideDb->SetServerID(FqmAudit->ServerID());
  outsideDb->SetQueryManager(FqmAudit->QueryManager());
  table->Close();
  const TOutsideDetach detach{table};
  table->SetQueryManager(outsideDb.get());
  table->SetInfo("MapFields", 0, query.Mapping);
  table->SetSQL(qrv::swPumpData, 0, outside::TemplateLiteral(query.Select));
  outsideDb->StartTransaction();
  try {
    table->Open();
  } catch (...) {
    // The open's own error is the one the script sees.
    try {
      outsideDb->RollBack();
    } catch (...) {
    }
    throw;
  }
  outsideDb->RollBack();
  return table->RecordCount() > 0;
}

}  // namespace orgs
