// The eleven books the module declares itself: their data managers, fields,
// statements and the events of their columns.
#include "mBooks.h"

#include "CfgRegistry.h"
#include "FieldKinds.h"
#include "PrjQueryMan.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "uHandBook.h"

#include <initializer_list>

namespace books {

namespace {

enum TFormKind {
  fkNames,      // a personal name with its four case forms
  fkDocuments,  // a kind of documents with its number format
  fkPlain,      // a code and a name only
  fkPlaces,     // an address part with the key of its abbreviation
};

struct TFormBook {
  Integer Tag;
  const char* Component;
  const char* Title;
  TFormKind Kind;
  Integer NameSize;
  bool KeyShown;  // the key column is visible
  bool CodeCentred;
  bool CodeHidden;
  const char* CodeField;
  const char* NameField;
  // How the statements spell the code, the name and the format column.
  const char* CodeColumn;
  const char* NameColumn;
  const char* FormatColumn;
  bool PumpFirst;  // the statements begin with the select
};

constexpr TFormBook FormBooks[] = {
    {otSurnames, "ssSurnames", "Фамилии", fkNames, 32, false, true, true, "Code", "Name", "Code", "Name", "", false},
    {otFirstNames, "ssFirstNames", "Имена", fkNames, 16, false, true, true, "Code", "Name", "Code", "Name", "", false},
    {otPatronymics, "ssPatronymics", "Отчества", fkNames, 32, false, true, true, "Code", "Name", "Code", "Name", "",
     false},
    {otDocumentTypes, "ssDocumentTypes", "Виды документов", fkDocuments, 128, false, false, false, "Code", "Name",
     "CODE", "NAME", "FORMAT", false},
    {otTransactionDesc, "ssTransactionDesc", "Описание проводок", fkPlain, 240, true, false, false, "CODE", "Name",
     "CODE", "Name", "", false},
    {otStreets, "ssStreets", "Улицы", fkPlaces, 64, false, true, true, "Code", "Name", "Code", "Name", "", false},
    {otCities, "ssCities", "Города", fkPlaces, 64, false, true, false, "Code", "Name", "Code", "Name", "", false},
    {otRegions, "ssRegions", "Регионы", fkPlaces, 64, false, true, false, "Code", "Name", "Code", "Name", "", false},
    {otCountries, "ssCountries", "Страны", fkPlain, 64, false, true, false, "Code", "Name", "Code", "Name", "", false},
    {otDistricts, "ssDistricts", "Районы", fkPlain, 64, false, true, false, "Code", "Name", "Code", "Name", "", false},
    {otCommunity, "ssCommunity", "Населенные пункты", fkPlaces, 64, true, false, false, "CODE", "NAME", "CODE", "NAME",
     "", true},
};

// Case columns of the name books, in field order after the name.
constexpr const char* CaseFields[NameCaseCount] = {"Genitive", "Dative", "Accusative", "Ablative"};
constexpr const char* CaseLabels[NameCaseCount] = {"Родительный", "Дательный", "Винительный", "Творительный"};
constexpr Integer CaseWidth = 36;
constexpr Integer FormatSize = 32;
// The widest a configuration may make the first names.
constexpr Integer WideFirstNames = 32;
constexpr const char* PersonnelSettingsPath = "Конфигурация\\Кадровый учет";
constexpr const char* FirstNameSizeEntry = "Размер имени";
constexpr const char* FieldSizesPath = "Метаданные\\Таблицы\\Размеры полей\\";
// The table names of the form's books are their component names without
// their "ss"; the data layer keeps table names to this length.
constexpr size_t ComponentPrefix = 2;
constexpr size_t MaxTableName = 64;

template <class T>
T* AddField(TBookTable* book, const char* name, const char* label, Integer width, Integer size = 0) {
  T* field = plat::Construct<T>(nullptr);
  field->SetFieldName(name);
  field->SetDisplayLabel(label);
  field->SetDisplayWidth(width);
  if (size > 0) field->SetFieldSize(size);
  field->SetDataFields(book->DataFields());
  return field;
}

const TFormBook* FormOf(Integer bookID) {
  for (const TFormBook& form : FormBooks)
    if (form.Tag == bookID) return &form;
  return nullptr;
}

TNameKind KindOfBook(Integer bookID) {
  return bookID == otFirstNames ? nkFirstName : bookID == otPatronymics ? nkPatronymic : nkSurname;
}

// The statements of a form book over its columns (ID first), laid out as
// the other modules' scripts are.
AnsiString FormScript(const AnsiString& table, const std::vector<AnsiString>& columns, bool pumpFirst) {
  AnsiString names, values, sets;
  for (const AnsiString& c : columns) {
    qrv::ConjunctStrings(names, c, ", ");
    qrv::ConjunctStrings(values, "~" + c, ", ");
    if (c != "ID") qrv::ConjunctStrings(sets, "  " + c + " = ~" + c, ",\r\n");
  }
  const AnsiString pump = "[PumpData]\r\n{select * from " + table + "}\r\n";
  AnsiString script = pumpFirst ? pump + "\r\n" : AnsiString();
  script += "[DeleteData]\r\n{delete from " + table + " where ID = ~ID}\r\n\r\n";
  script +=
      "[InsertData]\r\n{insert into " + table + "\r\n  (" + names + ")\r\n  values\r\n  (" + values + ")}\r\n\r\n";
  script += "[ModifyData]\r\n{update " + table + " set\r\n" + sets + "\r\nwhere\r\n  ID = ~ID}\r\n\r\n";
  if (!pumpFirst) script += pump + "\r\n";
  return script + "[RefreshData]\r\n{select * from " + table + " where ID = ~ID}\r\n";
}

// The code of the name books and of the generic books: four digits at
// least, a null code as it is.
void CodeText(qrv::TDataField* sender, const void* buffer, qrv::TSessionContext*, AnsiString& text, bool) {
  if (sender->IsNull(buffer)) return;
  text = qrv::ExpanseStr(qrv::IntToAnsiStr(sender->GetAsInteger(buffer)), 4, '0', false, qrv::eaRight);
}

// A personal name typed into the grid: trimmed, its words joined by
// no-break spaces; an empty text changes nothing.
void NameSetText(qrv::TDataField* sender, void* buffer, qrv::TSessionContext*, const AnsiString& text) {
  if (text.empty()) return;
  sender->SetAsString(buffer, JoinNameWords(qrv::TrimAnsiStr(text)));
}

}  // namespace

void SetBookCodeText(qrv::TDataField* field) { field->OnGetText = &CodeText; }

void TpmBooks::CreateFormBooks() {
  for (const TFormBook& form : FormBooks) {
    auto* book = plat::Construct<TBookTable>(this);
    book->SetName(form.Component);
    book->SetTag(form.Tag);
    book->SetTableName(form.Title);
    book->SetKeyFieldNames("ID");
    book->SetQueryManager(FqmMain);
    const bool names = form.Kind == fkNames;
    book->SetOptions(names ? qrv::DmoBit(qrv::dmoSynchronization) | qrv::DmoBit(qrv::dmoUseVarCharFields)
                           : qrv::DmoBit(qrv::dmoUseVarCharFields));
    auto* key = AddField<qrv::TAutoIncDataField>(book, "ID", "Ключ", 0);
    key->SetHidden(!form.KeyShown);
    auto* code = AddField<qrv::TIntegerDataField>(book, form.CodeField, "Код", 10);
    if (form.CodeCentred) code->SetAlignment(qrv::taCenter);
    code->SetHidden(form.CodeHidden);
    auto* name = AddField<qrv::TStringDataField>(book, form.NameField, "Наименование", 40, form.NameSize);
    std::vector<AnsiString> columns{"ID", form.CodeColumn, form.NameColumn};
    if (names) {
      SetBookCodeText(code);
      name->OnSetText = &NameSetText;
      for (Integer c = 0; c < NameCaseCount; ++c) {
        auto* column = AddField<qrv::TStringDataField>(book, CaseFields[c], CaseLabels[c], CaseWidth, form.NameSize);
        const TNameKind kind = KindOfBook(form.Tag);
        const auto nameCase = static_cast<TNameCase>(c);
        // The stored form wins; without one the form is computed from the
        // name and never written back.
        column->OnGetText = [kind, nameCase](qrv::TDataField* sender, const void* buffer, qrv::TSessionContext*,
                                             AnsiString& text, bool) {
          text = sender->IsNull(buffer)
                     ? DeclineName(kind, sender->DataMan()->GetField(fpName)->GetAsString(buffer), nameCase)
                     : sender->GetAsString(buffer);
        };
        columns.emplace_back(CaseFields[c]);
      }
      book->OnPrepareOpen = [this](TBookTable* b) { PrepareFormBook(b); };
    } else if (form.Kind == fkDocuments) {
      AddField<qrv::TStringDataField>(book, "Format", "Формат", 30, FormatSize);
      columns.emplace_back(form.FormatColumn);
    } else if (form.Kind == fkPlaces) {
      auto* info = AddField<qrv::THandBookField>(book, "InfoType", "Тип", 30);
      info->SetBookName(AbbreviationsBookName);
      columns.emplace_back("InfoType");
    }
    book->Script()->SetScriptText(
        FormScript(AnsiString(form.Component).substr(ComponentPrefix), columns, form.PumpFirst));
    book->BeforeOperation = [this](qrv::TDataManager* sender, qrv::TDataOperation operation) {
      if (operation == qrv::doOpen) BeforeFormBookOpen(static_cast<TBookTable*>(sender));
    };
    // A record read straight from the database comes from the component's
    // table, not from the book's display name.
    book->OnCheckTableName = [](qrv::TDataManager* sender, qrv::TText& tableName) {
      tableName.Assign(sender->Name().substr(ComponentPrefix));
    };
    FFormBooks.push_back(book);
  }
  // The three name books travel between clients under these numbers.
  const std::pair<Integer, Integer> clients[] = {{otSurnames, 1}, {otFirstNames, 2}, {otPatronymics, 3}};
  for (const auto& [bookID, clientID] : clients) {
    auto* item = static_cast<qrv::TClientListItem*>(FqmMain->ClientList()->Add());
    item->SetDataManager(FormBook(bookID));
    item->SetClientID(clientID);
  }
}

TBookTable* TpmBooks::FormBook(Integer bookID) const {
  for (TBookTable* book : FFormBooks)
    if (book->Tag() == bookID) return book;
  return nullptr;
}

// Read before the book is locked: the sizes configured for its name
// columns, and for the first names the personnel setting that widens them.
// Only what no one changes while the book is closed is read here: the
// form's own title, field names and sizes.
void TpmBooks::PrepareFormBook(TBookTable* book) {
  const TFormBook* form = FormOf(static_cast<Integer>(book->Tag()));
  if (!form) return;
  TNameSizes sizes{};
  qrv::TRegistryHelper registry(Project());
  if (registry.OpenPath(FieldSizesPath + AnsiString(form->Title), qrv::ISystemRegistry::IID))
    for (size_t i = 0; i < sizes.size(); ++i)
      sizes[i] = std::max<Integer>(registry.ReadInteger(i == 0 ? form->NameField : CaseFields[i - 1]), 0);
  const Integer nameSize = sizes[0] > 0 ? sizes[0] : form->NameSize;
  if (form->Tag == otFirstNames && nameSize < WideFirstNames &&
      registry.OpenPath(PersonnelSettingsPath, qrv::ISystemRegistry::IID) &&
      registry.ReadInteger(FirstNameSizeEntry) == WideFirstNames)
    sizes.fill(WideFirstNames);
  std::lock_guard<std::mutex> guard(FSizesLock);
  FNameSizes[book] = sizes;
}

// Under the book's write lock, before it opens.
void TpmBooks::BeforeFormBookOpen(TBookTable* book) {
  {
    std::lock_guard<std::mutex> guard(FSizesLock);
    auto it = FNameSizes.find(book);
    if (it != FNameSizes.end())
      for (size_t i = 0; i < it->second.size(); ++i)
        if (it->second[i] > 0) book->GetField(fpName + static_cast<Integer>(i))->SetFieldSize(it->second[i]);
  }
  const AnsiString title = book->TableName();
  AnsiString table = book->Name().substr(ComponentPrefix);
  if (table.size() > MaxTableName) table.resize(MaxTableName);
  book->SetTableName(table);
  try {
    book->CheckStructure(nullptr);
  } catch (...) {
    book->SetTableName(title);
    throw;
  }
  book->SetTableName(title);
}

}  // namespace books
