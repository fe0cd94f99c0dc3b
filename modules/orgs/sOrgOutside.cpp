// A script fills one of its tables from the outside organisation database:
// all rows of the organisations', banks' or accounts' table, or those a
// condition written with the script names of the columns selects.
//
// The outside database is never written: the condition must stay one
// condition of one select (no statement separator, no comment, no open
// literal), and the select runs in a transaction that is rolled back, so
// that even a function with side effects inside it leaves nothing behind.
// The condition's words are replaced as whole words and never inside a
// quoted literal, so that a value such as 'ИННОВАЦИЯ' reaches the database
// as written.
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

constexpr const char* SBadCondition = "Условие отбора должно быть одним условием запроса: ";

bool IsWordChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b >= 0xC0 ||
         b == 0xA8 || b == 0xB8;
}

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

// The end of the literal opened at from (the quote's position): the
// closing quote, a doubled quote standing for one.
size_t LiteralEnd(const AnsiString& text, size_t from) {
  const char quote = text[from];
  for (size_t i = from + 1; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i;
  }
  throw plat::Exception(AnsiString(SBadCondition) + "кавычка не закрыта");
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
      result += Column(filter.substr(i, end - i), objType);
      i = end;
    } else {
      const char next = i + 1 < filter.size() ? filter[i + 1] : '\0';
      if (c == ';') throw plat::Exception(AnsiString(SBadCondition) + "\";\"");
      if ((c == '-' && next == '-') || (c == '/' && next == '*'))
        throw plat::Exception(AnsiString(SBadCondition) + "комментарий");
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

// The script's table takes the outside database's connection, the column
// names of the type and the select only while it is opened, inside a
// transaction that is then rolled back. A null table reads as no rows.
bool TpmOrganizations::LoadOutsideTable(qrv::IProcessor* p) {
  if (!FUseTrescaTables || !FqmAudit->QueryManager()) return false;
  auto* table = qrv::ObjectParamAs<qrv::TStaticSet>(p, 0);
  if (!table) return false;
  const Integer objType = script::IntArg(p, 1);
  const AnsiString filter = qrv::StrParamText(p, 2);
  outside::TOutsideQuery query = outside::OutsideQuery(objType);
  if (!filter.empty()) query.Select += " where " + outside::OutsideCondition(filter, objType);
  table->Close();
  table->SetQueryManager(FqmAudit);
  table->SetInfo("MapFields", 0, query.Mapping);
  table->SetSQL(qrv::swPumpData, 0, outside::TemplateLiteral(query.Select));
  // The rows stay, the connection does not: a later post, refresh or
  // reopening of the script's table never reaches the outside database
  // outside this transaction.
  const auto detach = [table] {
    table->SetQueryManager(nullptr);
    table->SetSQL(qrv::swPumpData, 0, AnsiString());
  };
  FqmAudit->StartTransaction();
  try {
    table->Open();
  } catch (...) {
    FqmAudit->RollBack();
    detach();
    throw;
  }
  FqmAudit->RollBack();
  detach();
  return table->RecordCount() > 0;
}

}  // namespace orgs
