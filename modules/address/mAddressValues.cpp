// The values of addresses: their texts, abbreviations and codes, the
// one-line text, writes by field name, copies, shared addresses and
// packages. Every read takes what it needs under the table's read lock and
// turns keys into names after it (rule 1 of mAddress.h).
#include "mAddress.h"

#include "DateUtils.h"
#include "FieldKinds.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"
#include "uKladr.h"

#include <limits>

namespace address {

namespace {

// Turns stored address values into text and text into stored values. A read copies raw values out
// under the read lock, then asks the books, the string store and the classifier once the lock is
// gone. A write by text goes the other way: TextChange prepares a TChange first, then WriteAddress
// takes the write lock and either modifies the row found or inserts a new one, with Apply filling
// it in. Copies and shared addresses move plain keys and texts, so they can run wholly under one
// write lock.
bool IsTextField(const qrv::TDataField* field) { return field->FieldType() == plat::ftString; }

// A text cut to the width its column keeps: the database would refuse a
// longer one, or keep more than the cached row holds.
AnsiString Fitted(const qrv::TDataField* field, const AnsiString& text) {
  // A field size of 0 or less means no limit; the clamp keeps a negative one from becoming a huge
  // size_t. With the size 4 of CodeNo, "77012" is cut to "7701".
  const auto width = static_cast<size_t>(std::max<Integer>(field->FieldSize(), 0));
  return IsTextField(field) && width > 0 && text.size() > width ? text.substr(0, width) : text;
}

// The name (before "=") or the abbreviation (after it) of a list entry;
// empty outside the list.
AnsiString ListPart(qrv::TListField* field, Integer index, bool name) {
  // The range test matters because the index is a stored number that may lie outside the list.
  // Index 1 is "Строение=стр.", giving "Строение" or "стр.".
  if (!field->HasPickList() || index < 0 || index >= field->PickList()->Count()) return AnsiString();
  return name ? field->PickList()->Names(index) : field->PickList()->GetValueFromIndex(index);
}

// Copies the values of the fields after the key from one row into another;
// with onlyEmpty only into the target's empty (null) values.
void CopyValues(const std::array<qrv::TDataField*, afCount>& fields, const void* source, void* target,
                bool onlyEmpty) {
  // Starts after the key, so the target keeps its own ID.
  for (Integer i = afID + 1; i < afCount; ++i) {
    qrv::TDataField* field = fields[static_cast<size_t>(i)];
    // An empty source value never clears the target, whichever way onlyEmpty is set.
    if (field->IsNull(source) || (onlyEmpty && !field->IsNull(target))) continue;
    // Book entries, stored strings, dates and the building kind are copied as their numbers. No
    // name is looked up, so this may run under the write lock.
    if (IsTextField(field))
      field->SetAsString(target, field->GetAsString(source));
    else
      field->SetAsInteger(target, field->GetAsInteger(source));
  }
}

// The one-line text as its steps add to it.
class TAddressLine {
 public:
  TAddressLine() { FText.reserve(TypicalLength); }
  // A value goes after the separator, unless the text is empty or ends
  // with a comma.
  void Value(const AnsiString& value, const char* separator, const char* prefix, const char* suffix) {
    if (value.empty()) return;
    // The prefix is still added after a trailing comma; only the separator is dropped. "Россия"
    // followed by "Тверская" with ", " gives "Россия, Тверская".
    if (!FText.empty() && FText.back() != ',') FText += separator;
    Append(prefix, value, suffix);
  }
  // An abbreviation: a place with a name but none of its own takes the
  // step's default.
  void Abbreviation(const AnsiString& abbreviation, bool named, const char* fallback, const char* separator,
                    const char* prefix, const char* suffix) {
    // An empty fallback means that a missing abbreviation adds nothing, not even the separator.
    // For a city the fallback is "г".
    const AnsiString text = abbreviation.empty() && named ? AnsiString(fallback) : abbreviation;
    if (text.empty()) return;
    if (!FText.empty()) FText += separator;
    Append(prefix, text, suffix);
  }
  // House "5" with the prefix "д." adds ", д.5", or just "д.5" when it comes first.
  void Number(const AnsiString& value, const AnsiString& prefix) {
    if (value.empty()) return;
    if (!FText.empty()) FText += ", ";
    Append(prefix.c_str(), value, "");
  }
  AnsiString& Text() { return FText; }

 private:
  // A starting capacity that saves regrowing the string, not a limit on the text.
  static constexpr size_t TypicalLength = 96;
  void Append(const char* prefix, const AnsiString& value, const char* suffix) {
    FText += prefix;
    FText += value;
    FText += suffix;
  }
  AnsiString FText;
};

// What the one-line text needs of a row.
struct TTextRow {
  std::array<Integer, afCount> Keys{};  // the places' keys at their field numbers
  AnsiString House, BulkNo, FlatNo, OfficeNo;
  Integer BulkType = 0;
};

// Lists what AddressText reads under the lock. The order has no effect on the text, since the keys
// are stored by field number. Each field named here must be a book field, because AddressText
// casts it to one unchecked.
constexpr TAddressField Places[] = {afCountry, afRegion, afDistrict, afCommunity, afCity, afStreet};

}  // namespace

// ---- writing under the lock

template <class F>
Integer TpmAddress::InsertAddress(F change) {
  // The caller holds the write lock. Until InsertRecord succeeds the record belongs to this
  // method, which disposes of it both on a refusal, answered with 0, and on an exception.
  void* rec = FssAddress->CreateRecord();
  try {
    // The values go in before the insertion, so that the index sees the places and IsShared when
    // the row enters the relation.
    change(rec);
    if (!FssAddress->InsertRecord(rec)) {
      FssAddress->DisposeRecord(rec);
      return 0;
    }
  } catch (...) {
    FssAddress->DisposeRecord(rec);
    throw;
  }
  return KeyOf(rec);
}

// Changes a listed row in place under the caller's write lock. A copy taken beforehand is moved
// back if the change or the database write throws, and the exception goes on to the caller.
template <class F>
void TpmAddress::ModifyAddress(void* rec, F change) {
  qrv::TRelation* relation = FssAddress->Relation();
  void* before = relation->CopyRecord(rec, true);
  try {
    change(rec);
    FssAddress->ModifyRecord(rec);
  } catch (...) {
    // The row keeps what the database still holds; the index filed it
    // under the values that failed.
    relation->MoveRecord(before, rec, true);
    relation->DoneRecord(before);
    FssAddress->ForgetIndex();
    throw;
  }
  // The copy is released on this path as well as in the handler, as it belongs to this method.
  relation->DoneRecord(before);
}

// Looks the row up under the same lock that covers the write, so it cannot vanish in between. For
// 0 or a deleted key the answer is the new row's key, or 0 when the insertion is refused, so
// callers have to use the result and not the key they passed.
template <class F>
Integer TpmAddress::WriteAddress(Integer addrID, F change) {
  qrv::TDataWriteHold hold(FssAddress);
  void* rec = FssAddress->FindAddress(addrID);
  if (!rec) return InsertAddress(change);
  ModifyAddress(rec, change);
  return addrID;
}

// Call this with no lock held, as IDFromString may turn to another module. For Street the result
// is a key, for House the text cut to its width.
TpmAddress::TChange TpmAddress::TextChange(qrv::TDataField* field, const AnsiString& text) {
  TChange change;
  change.Field = field;
  // The kind is still ckKeep here, so an unknown name or the key leads to a change that does
  // nothing.
  if (!field) return change;
  // PackageUpdate gets here with empty texts and clears the field. CheckValue returns earlier on
  // an empty text, so there it means no change.
  if (text.empty()) {
    change.Kind = TChange::ckClear;
    return change;
  }
  if (auto* values = dynamic_cast<qrv::TIntValueField*>(field)) {
    // -1 keeps the stored value.
    const Integer id = values->IDFromString(text, nullptr);
    if (id != -1) {
      change.Kind = TChange::ckInteger;
      change.Int = id;
    }
    return change;
  }
  // Fields that are neither keyed nor strings, such as the date, also pass as text. Fitted leaves
  // them whole, and their own SetText takes the text when the change is applied.
  change.Kind = TChange::ckText;
  change.Text = Fitted(field, text);
  return change;
}

void TpmAddress::Apply(const TChange& change, void* rec) {
  switch (change.Kind) {
    // Field may be nil for this kind, so it must not be touched.
    case TChange::ckKeep: break;
    case TChange::ckClear: change.Field->Clear(rec); break;
    case TChange::ckInteger: change.Field->SetAsInteger(rec, change.Int); break;
    case TChange::ckText: change.Field->SetText(rec, nullptr, change.Text); break;
  }
}

Integer TpmAddress::InsertChanges(const std::vector<TChange>& changes) {
  qrv::TDataWriteHold hold(FssAddress);
  return InsertAddress([&](void* rec) {
    // Applied in order: of two changes to one field, the later one stays.
    for (const TChange& change : changes) Apply(change, rec);
  });
}

bool TpmAddress::ChangeExisting(Integer addrID, const TChange& change) {
  qrv::TDataWriteHold hold(FssAddress);
  void* rec = FssAddress->FindAddress(addrID);
  if (!rec) return false;
  // A change of kind ckKeep still passes through ModifyRecord, and the answer is true, because it
  // tells that the address exists.
  ModifyAddress(rec, [&](void* target) { Apply(change, target); });
  return true;
}

// ---- IAddress

Integer TpmAddress::CreateAddress() {
  qrv::TDataWriteHold hold(FssAddress);
  // The row is inserted with no value set by this module; 0 is answered if the table refuses it.
  return InsertAddress([](void*) {});
}

void TpmAddress::DeleteAddress(Integer addrID) {
  qrv::TDataWriteHold hold(FssAddress);
  // A key without a row is passed over silently.
  if (void* rec = FssAddress->FindAddress(addrID)) FssAddress->DeleteRecord(rec);
}

// Works in two ways. With newID below 1 it makes a full copy and returns its key in newID. With an
// existing newID it fills only that address's empty values. A source that does not exist sets
// newID to 0 in both cases.
void TpmAddress::CopyAddress(Integer addrID, Integer& newID) {
  if (addrID < 1) {
    newID = 0;
    return;
  }
  qrv::TDataWriteHold hold(FssAddress);
  void* source = FssAddress->FindAddress(addrID);
  if (!source) {
    newID = 0;
    return;
  }
  // The source pointer stays usable through the insertion because the write lock is held from the
  // lookup on.
  if (newID < 1) {
    newID = InsertAddress([&](void* rec) { CopyValues(FFields, source, rec, false); });
    return;
  }
  void* target = FssAddress->FindAddress(newID);
  // Copying a row onto itself is skipped, and a target that does not exist leaves newID as it was.
  // If the target has House "5" and no street, and the source has House "7" and street key 12, the
  // target ends with "5" and 12.
  if (target && target != source)
    ModifyAddress(target, [&](void* rec) { CopyValues(FFields, source, rec, true); });
}

void TpmAddress::GetAddressValues(Integer addrID, qrv::IXMLNodes* values, WordBool isJSON) {
  if (!values) return;
  values->Set_IsGroup(plat::WordTrue);
  // Starts out as nulls, so an address that does not exist needs no special case when the row is
  // read below.
  std::array<TValue, afCount> row;
  bool exists = false;
  {
    qrv::TDataReadHold hold(FssAddress);
    void* rec = FssAddress->FindAddress(addrID);
    exists = rec != nullptr;
    // The whole row is copied under one lock, so the values belong together even if a write
    // follows at once.
    for (Integer i = 0; exists && i < afCount; ++i) row[static_cast<size_t>(i)] = ValueOf(Field(i), rec);
  }
  TComPtr<IKladr> kladr;
  AnsiString classifier;
  // Stays empty unless the classifier interface was obtained. The street branch below relies on
  // this: a long enough code there means that kladr is set.
  if (UsingKladrSystem() && CheckInterface(kladr) && kladr) classifier = row[afClassificator].Text;
  for (Integer i = afID + 1; i < afCount; ++i) {
    qrv::TDataField* field = Field(i);
    const TValue& value = row[static_cast<size_t>(i)];
    TComPtr<qrv::IXMLNodes> item = values->CreateItem("Item");
    item->Set_Value("FieldName", field->FieldName());
    // Only a code longer than ObjectCodeLength lets the classifier name the street; otherwise the
    // book entry does, as for the other places.
    if (i == afStreet && classifier.size() > ObjectCodeLength) {
      item->Set_Value("Value", kladr->GetKladrStreetName(classifier, plat::WordFalse));
      item->Set_Value("ShortName", kladr->GetKladrStreetName(classifier, plat::WordTrue));
    } else if (exists) {
      item->Set_Value("Value", ValueText(field, value, isJSON != 0));
      item->Set_Value("ShortName", ShortNameOf(field, value));
    }
    if (auto* book = dynamic_cast<qrv::THandBookField*>(field)) {
      item->Set_IntVal("DataType", book->HandBookID());
      // For an address that does not exist, the items still carry field names and the places' book
      // numbers, but no values.
      if (!exists) continue;
      item->Set_Value("Code", CodeOf(book, value));
      // This is the key as stored in the row, while the lookups of names and codes use the decoded
      // one.
      item->Set_IntVal("ID", value.Int);
    }
  }
}

// ---- reading

TpmAddress::TValue TpmAddress::ValueOf(qrv::TDataField* field, const void* rec) const {
  TValue value;
  value.Null = field->IsNull(rec);
  if (IsTextField(field))
    value.Text = field->GetAsString(rec);
  else
    value.Int = field->GetAsInteger(rec);
  return value;
}

bool TpmAddress::ReadValue(Integer addrID, qrv::TDataField* field, TValue& value) {
  qrv::TDataReadHold hold(FssAddress);
  void* rec = FssAddress->FindAddress(addrID);
  if (!rec) return false;
  // Without a field the call only tells whether the address exists. The value is a copy, so it can
  // be used after the lock is gone.
  if (field) value = ValueOf(field, rec);
  return true;
}

bool TpmAddress::AddressExists(Integer addrID) {
  TValue unused;
  return ReadValue(addrID, nullptr, unused);
}

AnsiString TpmAddress::ValueText(qrv::TDataField* field, const TValue& value, bool isJSON) {
  if (auto* list = dynamic_cast<qrv::TListField*>(field)) {
    const AnsiString name = ListPart(list, value.Int, true);
    // A number outside the list is shown as itself: 1 gives "Строение", while 9 gives "9".
    return name.empty() ? qrv::IntToAnsiStr(value.Int) : name;
  }
  // A key of 0 names no book entry and no stored string.
  if (auto* keyed = dynamic_cast<qrv::TIntValueField*>(field))
    return value.Int == 0 ? AnsiString() : keyed->StringFromID(value.Int, nullptr, -1, 0);
  if (dynamic_cast<qrv::TIntDateField*>(field)) {
    if (value.Int == 0) return AnsiString();
    return isJSON ? qrv::DateToISO8601(value.Int) : qrv::IntDateToText(value.Int);
  }
  if (IsTextField(field)) return value.Text;
  // The remaining numeric fields tell empty from zero: null gives an empty text, 0 gives "0".
  return value.Null ? AnsiString() : qrv::IntToAnsiStr(value.Int);
}

AnsiString TpmAddress::ShortNameOf(qrv::TDataField* field, const TValue& value) {
  if (auto* list = dynamic_cast<qrv::TListField*>(field)) return ListPart(list, value.Int, false);
  auto* book = dynamic_cast<qrv::THandBookField*>(field);
  if (!book || value.Int == 0) return AnsiString();
  // Held in a local pointer so that the book stays alive while AbbreviationOf works with the bare
  // one.
  TComPtr<qrv::IHandBook> places = book->HandBook();
  return places ? AbbreviationOf(places.Get(), book->DecodeKey(value.Int)) : AnsiString();
}

// The entry's information value names its abbreviation.
AnsiString TpmAddress::AbbreviationOf(qrv::IHandBook* places, Integer id) {
  const Integer info = places->GetIDInfo(id);
  if (info == 0) return AnsiString();
  TComPtr<qrv::IHandBook> abbreviations = Abbreviations();
  return abbreviations ? abbreviations->GetCodeName(info) : AnsiString();
}

AnsiString TpmAddress::CodeOf(qrv::TDataField* field, const TValue& value) {
  auto* book = dynamic_cast<qrv::THandBookField*>(field);
  TComPtr<qrv::IHandBook> places = book ? book->HandBook() : TComPtr<qrv::IHandBook>();
  return places ? qrv::IntToAnsiStr(places->CodeFromID(book->DecodeKey(value.Int))) : AnsiString();
}

AnsiString TpmAddress::PropValue(Integer addrID, const AnsiString& ident, bool isJSON) {
  qrv::TDataField* field = FieldOf(ident, false);
  TValue value;
  // An unknown name ends here before any lock is taken. ReadValue has let its lock go by the time
  // ValueText asks for names.
  return field && ReadValue(addrID, field, value) ? ValueText(field, value, isJSON) : AnsiString();
}

AnsiString TpmAddress::GetShortName(Integer addrID, const AnsiString& ident) {
  qrv::TDataField* field = FieldOf(ident, false);
  TValue value;
  return field && ReadValue(addrID, field, value) ? ShortNameOf(field, value) : AnsiString();
}

AnsiString TpmAddress::GetCode(Integer addrID, const AnsiString& ident) {
  auto* book = dynamic_cast<qrv::THandBookField*>(FieldOf(ident, false));
  TValue value;
  return book && ReadValue(addrID, book, value) ? CodeOf(book, value) : AnsiString();
}

// Copies the keys and numbers under the read lock, then looks up the names, then joins the parts
// from country down to office. With a region "обл", a city without an abbreviation and a street
// "ул", the result looks like "Россия, Тверская обл, г. Тверь, ул. Советская, д.5, кв.12".
AnsiString TpmAddress::AddressText(Integer addrID) {
  TTextRow row;
  {
    qrv::TDataReadHold hold(FssAddress);
    void* rec = FssAddress->FindAddress(addrID);
    if (!rec) return AnsiString();
    for (TAddressField place : Places) row.Keys[place] = Field(place)->GetAsInteger(rec);
    row.House = Field(afHouse)->GetAsString(rec);
    row.BulkNo = Field(afBulkNo)->GetAsString(rec);
    row.FlatNo = Field(afFlatNo)->GetAsString(rec);
    row.OfficeNo = Field(afOfficeNo)->GetAsString(rec);
    row.BulkType = Field(afBulkType)->GetAsInteger(rec);
  }
  // Each place's book is asked once for its name and abbreviation.
  struct TPlace {
    AnsiString Name;
    AnsiString Abbreviation;
  };
  auto place = [&](TAddressField field, bool abbreviated) {
    TPlace text;
    auto* book = static_cast<qrv::THandBookField*>(Field(field));
    // A key of 0 skips the book altogether and leaves both texts empty, so that the steps below
    // add nothing.
    TComPtr<qrv::IHandBook> entries = row.Keys[field] == 0 ? TComPtr<qrv::IHandBook>() : book->HandBook();
    if (!entries) return text;
    const Integer id = book->DecodeKey(row.Keys[field]);
    text.Name = entries->GetCodeName(id);
    if (abbreviated) text.Abbreviation = AbbreviationOf(entries.Get(), id);
    return text;
  };
  // Fetched ahead because each of these is used in two steps, the name and the abbreviation.
  // Country and district need the name alone.
  const TPlace region = place(afRegion, true), city = place(afCity, true), community = place(afCommunity, true),
               street = place(afStreet, true);
  TAddressLine line;
  line.Value(place(afCountry, false).Name, "", "", "");
  line.Value(region.Name, ", ", "", "");
  line.Abbreviation(region.Abbreviation, !region.Name.empty(), "", "", " ", "");
  line.Value(place(afDistrict, false).Name, ", ", "", " р-н");
  // The abbreviation brings the comma and the dot, the name only a space: ", г." and then "
  // Тверь".
  line.Abbreviation(city.Abbreviation, !city.Name.empty(), "г", ", ", "", ".");
  line.Value(city.Name, "", " ", "");
  line.Abbreviation(community.Abbreviation, !community.Name.empty(), "", ", ", "", ".");
  line.Value(community.Name, "", " ", "");
  line.Abbreviation(street.Abbreviation, !street.Name.empty(), "", ", ", "", ".");
  line.Value(street.Name, "", " ", "");
  line.Number(row.House, "д.");
  // The building kind supplies the prefix: kind 1 with number "2" adds ", стр.2". A kind outside
  // the list leaves the bare number.
  line.Number(row.BulkNo, ListPart(static_cast<qrv::TListField*>(Field(afBulkType)), row.BulkType, false));
  line.Number(row.FlatNo, "кв.");
  line.Number(row.OfficeNo, "офис ");
  // Text returns a reference to a member, so without the move the string would be copied.
  return std::move(line.Text());
}

// ---- writing

Integer TpmAddress::CheckValue(Integer addrID, const AnsiString& ident, const AnsiString& value) {
  // Leaves before any write, so an empty text does not create an address either.
  if (value.empty()) return addrID;
  // Prepared before WriteAddress takes the lock, since a new book entry or stored string may be
  // added here.
  const TChange change = TextChange(FieldOf(ident, true), value);
  return WriteAddress(addrID, [&](void* rec) { Apply(change, rec); });
}

Integer TpmAddress::CheckValue(Integer addrID, const AnsiString& ident, Integer value) {
  TChange change;
  change.Field = FieldOf(ident, true);
  if (change.Field) {
    // Only -1 clears; 0 is stored as a number. The value is taken as the stored key, with no book
    // consulted.
    change.Kind = value == -1 ? TChange::ckClear : TChange::ckInteger;
    change.Int = value;
  }
  return WriteAddress(addrID, [&](void* rec) { Apply(change, rec); });
}

void TpmAddress::SetValue(Integer addrID, Integer propNo, const AnsiString& value) {
  // Address 0 is refused because CheckValue would create a new one, and this method has no way to
  // return its key.
  if (addrID != 0) CheckValue(addrID, PropTab(propNo), value);
}

void TpmAddress::SetShortName(Integer addrID, const AnsiString& ident, const AnsiString& value) {
  auto* book = dynamic_cast<qrv::THandBookField*>(FieldOf(ident, false));
  TValue stored;
  if (!book || !ReadValue(addrID, book, stored)) return;
  TComPtr<qrv::IHandBook> abbreviations = Abbreviations();
  TComPtr<qrv::IHandBook> places = book->HandBook();
  // Both books are checked before the next step, so that no abbreviation is added without a place
  // to refer to it.
  if (!abbreviations || !places) return;
  // The reverse of AbbreviationOf: the abbreviation's key becomes the information value of the
  // place's entry. No lock is held, because ReadValue has already copied the key out.
  places->SetIDInfo(book->DecodeKey(stored.Int), abbreviations->SetCodeName(value, nullptr));
}

void TpmAddress::SetCode(Integer addrID, const AnsiString& ident, const AnsiString& value) {
  auto* book = dynamic_cast<qrv::THandBookField*>(FieldOf(ident, false));
  TValue stored;
  if (!book || !ReadValue(addrID, book, stored)) return;
  TComPtr<qrv::IBookManager> books;
  TComPtr<qrv::IHandBook> places = book->HandBook();
  if (!CheckInterface(books) || !books || !places) return;
  // A text that is not a number sets the code to 0.
  places->SetIDCode(book->DecodeKey(stored.Int), qrv::AnsiStrToIntDef(value, 0));
}

Integer TpmAddress::GetSharedAddress(Integer country, Integer region, Integer district, Integer city,
                                     Integer community, Integer street) {
  const TSharedKey key{country, region, district, city, community, street};
  // Must match the order of key above, position by position, or references would be written into
  // the wrong columns.
  static constexpr TAddressField KeyFields[] = {afCountry, afRegion, afDistrict, afCity, afCommunity, afStreet};
  qrv::TDataWriteHold hold(FssAddress);
  if (void* rec = FssAddress->FindShared(key)) return KeyOf(rec);
  return InsertAddress([&](void* rec) {
    // A zero reference is left null, and the index reads null as 0. An address made for country 3
    // with the rest 0 is therefore found by the same call next time.
    for (size_t i = 0; i < key.size(); ++i)
      if (key[i] != 0) Field(KeyFields[i])->SetAsInteger(rec, key[i]);
    // Set before the row is inserted; otherwise the index would not file it as shared and the next
    // call would make another one.
    Field(afIsShared)->SetAsInteger(rec, 1);
  });
}

WordBool TpmAddress::PackageUpdate(qrv::IClientSession*, qrv::IXMLNodes* package) {
  qrv::TXMLNodes* root = qrv::NodeOf(package);
  qrv::TXMLNodes* rows = root ? root->NodeByName("address", false) : nullptr;
  if (!rows) return plat::WordFalse;
  // Each row takes its own write lock. If one throws, the rows before it stay written.
  for (Integer i = 0; i < rows->GetNodeCount(); ++i) {
    qrv::TXMLNodes* row = rows->GetNode(i);
    const plat::Int64 given = row->GetIntVal("Key");
    // A missing, negative or too large key becomes 0 and so leads to a new address.
    const Integer key = given > 0 && given <= std::numeric_limits<Integer>::max() ? static_cast<Integer>(given) : 0;
    // Texts become keys (book entries, stored strings) before the lock.
    std::vector<TChange> changes;
    // "Key" is no column of the table and "ID" is refused for writing, so neither becomes a
    // change; other unknown names are skipped too.
    for (Integer j = 0; j < row->Count(); ++j)
      if (qrv::TDataField* field = FieldOf(row->Names(j), true))
        changes.push_back(TextChange(field, row->GetValueFromIndex(j)));
    // The row's changes go in as one modification, so a failure puts back all of them.
    const Integer written = WriteAddress(key, [&](void* rec) {
      for (const TChange& change : changes) Apply(change, rec);
    });
    // Covers both a new row and a key whose address is gone: if -5 was given and address 41 was
    // created, the package now says 41.
    if (written != given) row->SetIntVal("Key", written);
  }
  return plat::WordTrue;
}

// ---- value lists

void TpmAddress::ListOfValues(const AnsiString& ident, qrv::TAnsiStrings* list) {
  if (!list) return;
  // Cleared first, so a name that is not a place gives an empty list instead of the caller's old
  // lines.
  list->Clear();
  if (auto* book = dynamic_cast<qrv::THandBookField*>(FieldOf(ident, false))) book->ListOfValues(list, nullptr, nullptr);
}

// The field name is ignored, since a single book holds the abbreviations of the places of
// different kinds.
void TpmAddress::ListOfShortNames(const AnsiString&, qrv::TAnsiStrings* list) {
  if (!list) return;
  list->Clear();
  TComPtr<qrv::IHandBook> abbreviations = Abbreviations();
  if (!abbreviations) return;
  // The book fills an interface, so the caller's list is wrapped and receives the lines directly.
  TComPtr<qrv::IAnsiStrings> items(plat::Construct<qrv::TAnsiStringsAdapter>(list));
  abbreviations->MatchList(items.Get(), AnsiString(), plat::WordFalse);
}

}  // namespace address
