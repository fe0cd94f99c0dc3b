// The module frame: the table Address with its fields and statements, the
// index of shared rows, the session context and the module's life in a
// configuration.
#include "mAddress.h"

#include "FieldKinds.h"
#include "ListedRelation.h"
#include "ModuleData.h"
#include "PrjQueryMan.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "uKladr.h"

#include <limits>

namespace address {

// Describes the Address table once, in Columns, and builds both its field objects and its SQL
// script from that description. The table's relation reports rows as they come and go, and
// TAddressTable passes this on to an index by key and by shared places. When the index has been
// dropped, the next lookup builds it again. The module's constructor makes the query manager, then
// the table that uses it, then the event handlers. The initialising action reads column widths and
// probes the classifier; the closing one releases the cached abbreviations book.
const char* const AbbreviationsBookName = "Сокращения адреса";

namespace {

// How a column is kept and shown.
enum TColumnKind { ckKey, ckBook, ckText, ckPhone, ckMail, ckFlag, ckList, ckDate, ckPlain };

// A Size or Width of 0 leaves the field's own default in place, because CreateTable passes on
// positive numbers only. Book is read for ckBook alone.
struct TColumn {
  const char* Name;
  const char* Label;
  TColumnKind Kind;
  Integer Size;      // text columns
  Integer TypeCode;  // the script type of the value (the book's tag for places)
  const char* Book;  // places
  Integer Width;
};

// A row's position is its TAddressField number: CreateTable stores the field of row i in
// FFields[i]. House stands at position 7, which is afHouse. A column inserted here needs its
// enumerator at the same place, or reads and writes by number reach the wrong column.
constexpr TColumn Columns[afCount] = {
    {"ID", "", ckKey, 0, 0, nullptr, 0},
    {"Country", "Страна", ckBook, 0, 5005, "Страны", 20},
    {"Region", "Регион", ckBook, 0, 5006, "Регионы", 20},
    {"District", "Район", ckBook, 0, 5007, "Районы", 20},
    {"Community", "НаселенныйПункт", ckBook, 0, 5010, "Населенные пункты", 20},
    {"City", "Город", ckBook, 0, 5001, "Города", 20},
    {"Street", "Улица", ckBook, 0, 5000, "Улицы", 20},
    {"House", "Дом", ckText, 8, 3, nullptr, 0},
    {"BulkNo", "Корпус", ckText, 16, 3, nullptr, 0},
    {"FlatNo", "Квартира", ckText, 16, 3, nullptr, 0},
    {"Classificator", "Классификация", ckText, 19, 3, nullptr, 0},
    {"PostIndex", "Индекс", ckText, 8, 3, nullptr, 0},
    {"CodeNo", "КодНО", ckText, 4, 3, nullptr, 0},
    {"Phone", "Телефон", ckPhone, 0, 3, nullptr, 20},
    {"EMail", "ЭлАдрес", ckMail, 0, 3, nullptr, 20},
    {"IsShared", "IsShared", ckFlag, 0, 1, nullptr, 0},
    {"BulkType", "", ckList, 0, 0, nullptr, 0},
    {"OKATD", "ОКАТО", ckText, 11, 3, nullptr, 0},
    {"RegDate", "ДатаРегистрации", ckDate, 0, 2400, nullptr, 12},
    {"OfficeNo", "Офис", ckPlain, 16, 3, nullptr, 0},
};

// The kinds of building, each with its abbreviation after "=".
constexpr const char* BuildingKinds[] = {"Корпус=корп.", "Строение=стр.", "Офис=оф.", "Кабинет=каб."};

// The columns whose widths an administrator may set, in the order they are
// read.
constexpr TAddressField SizedColumns[] = {afHouse, afFlatNo, afBulkNo};

// Makes the bare field object with what its kind needs; CreateTable adds the name, label and sizes
// and attaches it to the table.
qrv::TDataField* NewField(const TColumn& column) {
  switch (column.Kind) {
    case ckKey: return plat::Construct<qrv::TAutoIncDataField>(nullptr);
    case ckBook: {
      auto* field = plat::Construct<qrv::THandBookField>(nullptr);
      field->SetBookName(column.Book);
      return field;
    }
    case ckText: return plat::Construct<qrv::TStringDataField>(nullptr);
    case ckPhone:
    case ckMail: {
      auto* field = plat::Construct<qrv::TRefStringField>(nullptr);
      field->SetValueType(column.Kind == ckPhone ? qrv::isvt016 : qrv::isvt064);
      return field;
    }
    case ckFlag: return plat::Construct<qrv::TWordBoolField>(nullptr);
    case ckList: {
      auto* field = plat::Construct<qrv::TListField>(nullptr);
      // The stored BulkType is the position in this list, so 1 means "Строение=стр.". Reordering
      // BuildingKinds would change the meaning of stored rows; new kinds belong at the end.
      for (const char* kind : BuildingKinds) field->PickList()->Add(kind);
      return field;
    }
    case ckDate: return plat::Construct<qrv::TIntDateField>(nullptr);
    case ckPlain: {
      auto* field = plat::Construct<qrv::TDataField>(nullptr);
      field->SetFieldType(plat::ftString);
      return field;
    }
  }
  // Reached only by a kind without a case above. CreateTable uses the result untested, so a new
  // TColumnKind needs its own case.
  return nullptr;
}

// The statements of the table over its columns, the key first.
AnsiString AddressScript() {
  // The four lists grow side by side. After ID and Country they hold "ID, Country", "~ID,
  // ~Country", "  Country = ~Country" and "Country".
  AnsiString names, values, sets, refresh;
  for (const TColumn& column : Columns) {
    const AnsiString name = column.Name;
    qrv::ConjunctStrings(names, name, ", ");
    qrv::ConjunctStrings(values, "~" + name, ", ");
    // The key goes into the insert lists but not into the update or refresh lists, where it serves
    // in the where clause.
    if (column.Kind == ckKey) continue;
    qrv::ConjunctStrings(sets, "  " + name + " = ~" + name, ",\r\n");
    qrv::ConjunctStrings(refresh, name, ", ");
  }
  return "[PumpData]\r\n{select * from Address}\r\n"
         "[DeleteData]\r\n{delete from Address where ID = ~ID}\r\n"
         "[InsertData]\r\n{insert into Address\r\n  (" +
         names + ")\r\n  values\r\n  (" + values +
         ")}\r\n"
         "[ModifyData]\r\n{update Address set\r\n" +
         sets +
         "\r\nwhere\r\n  ID = ~ID}\r\n"
         "[RefreshData]\r\n{select " +
         refresh + " from Address where ID = ~ID}\r\n";
}

}  // namespace

// ---- the index

size_t TAddressIndex::THash::operator()(const TSharedKey& key) const {
  // The values are mixed in order, so the same numbers at other places generally hash differently.
  // The cast to uint32_t keeps a negative value from spreading its sign into the upper half, and
  // the unsigned product may wrap.
  uint64_t hash = 14695981039346656037ull;
  for (const Integer value : key) {
    hash ^= static_cast<uint32_t>(value);
    hash *= 1099511628211ull;
  }
  // Folds the upper bits into the lower ones, which matter most once the hash is reduced to a
  // bucket or to a narrower size_t.
  return static_cast<size_t>(hash ^ (hash >> 29));
}

// The row pointers go together with the flag, so none outlives its row here. Until Rebuild runs,
// Added and Removed do nothing. No lock is taken; the caller answers for that.
void TAddressIndex::Invalidate() {
  FValid = false;
  FRows.clear();
  FSharedRows.clear();
  FFiled.clear();
}

void TAddressIndex::Rebuild(qrv::TRelation* relation, qrv::TSector* key, const std::array<qrv::TSector*, 6>& places,
                            qrv::TSector* shared) {
  Invalidate();
  FKey = key;
  FPlaces = places;
  FShared = shared;
  // Must be set before the loop, since Added ignores rows while the index is not valid.
  FValid = true;
  // Without a relation the index is valid and empty.
  const Integer count = relation ? relation->Count() : 0;
  FRows.reserve(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i) Added(relation->Records(i));
}

// The order is the one EnsureIndex passes in, with City before Community, unlike the field
// numbers. GetSharedAddress builds its key in the same order; otherwise the two would not meet.
TSharedKey TAddressIndex::PlacesOf(const void* rec) const {
  TSharedKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = FPlaces[i]->GetBufInteger(rec);
  return key;
}

void TAddressIndex::Added(void* rec) {
  if (!FValid) return;
  FRows[FKey->GetBufInteger(rec)] = rec;
  // The test is for null, not for zero: a row holding 0 in IsShared is still filed as shared.
  if (FShared->BufIsNull(rec)) return;
  const TSharedKey key = PlacesOf(rec);
  FSharedRows[key].push_back(rec);
  // Keeps the places as they were at filing, so that Removed can find the right list after the
  // row's buffer has changed.
  FFiled[rec] = key;
}

// A row's key never changes; its references may have changed in place
// since it was filed, so it is found by its address.
void TAddressIndex::Removed(void* rec) {
  if (!FValid) return;
  auto row = FRows.find(FKey->GetBufInteger(rec));
  // The key may by now lead to another buffer holding the same ID; that entry stays.
  if (row != FRows.end() && row->second == rec) FRows.erase(row);
  auto it = FFiled.find(rec);
  if (it == FFiled.end()) return;
  auto rows = FSharedRows.find(it->second);
  if (rows != FSharedRows.end()) {
    std::erase(rows->second, rec);
    if (rows->second.empty()) FSharedRows.erase(rows);
  }
  FFiled.erase(it);
}

void* TAddressIndex::ByKey(Integer key) const {
  auto it = FRows.find(key);
  return it == FRows.end() ? nullptr : it->second;
}

void* TAddressIndex::Shared(const TSharedKey& key) const {
  auto it = FSharedRows.find(key);
  if (it == FSharedRows.end()) return nullptr;
  void* best = nullptr;
  Integer bestKey = 0;
  for (void* rec : it->second) {
    const Integer id = FKey->GetBufInteger(rec);
    // The first row is taken whatever its key. With keys 12, 40 and 7 the choice goes from 12 to
    // 40 and stays there.
    if (!best || id > bestKey) {
      best = rec;
      bestKey = id;
    }
  }
  return best;
}

// ---- the address table

TAddressTable::TAddressTable(plat::TComponent* owner) : TDataManager(owner) {
  // A row another server changed is read into its place: its references
  // may have changed without leaving the relation.
  OnSynchRecord = [this](qrv::TDataManager*, void*, Integer status, qrv::TSessionContext*) {
    if (status == qrv::rsModified) ForgetIndex();
  };
}

// The relation is given the table so that it can report rows to RecordListed. With a relation that
// does not report, the index would pass for valid while missing rows.
qrv::TRelation* TAddressTable::CreateRelation() { return plat::Construct<qrv::TListedRelation<TAddressTable>>(Identifier(), this); }

void TAddressTable::RecordListed(void* rec, bool added) {
  if (added)
    FIndex.Added(rec);
  else
    FIndex.Removed(rec);
}

// Also called from ModifyAddress while its caller holds the write lock, so the hold has to nest.
void TAddressTable::ForgetIndex() {
  qrv::TDataWriteHold hold(this);
  FIndex.Invalidate();
}

bool TAddressTable::EnsureIndex() {
  if (FIndex.Valid()) return true;
  qrv::TDataWriteHold hold(this);
  if (!Active()) return false;
  // Asked again under the write lock, because another session may have built the index while this
  // one waited.
  if (!FIndex.Valid()) {
    auto sector = [this](Integer field) { return GetField(field)->Sector(); };
    FIndex.Rebuild(Relation(), sector(afID),
                   {sector(afCountry), sector(afRegion), sector(afDistrict), sector(afCity), sector(afCommunity),
                    sector(afStreet)},
                   sector(afIsShared));
  }
  return true;
}

void* TAddressTable::FindAddress(Integer key) {
  // Key 0 is answered without building the index, which is how a write to address 0 becomes an
  // insertion.
  return key != 0 && Active() && EnsureIndex() ? FIndex.ByKey(key) : nullptr;
}

void* TAddressTable::FindShared(const TSharedKey& key) { return Active() && EnsureIndex() ? FIndex.Shared(key) : nullptr; }

// ---- the session context

TAddrContext::TAddrContext(plat::TComponent* owner, qrv::IClientSession* session)
    : TClientContext(owner, session), FValues(std::make_unique<qrv::TXMLNodes>()) {}

// Defined here because the header only declares TXMLNodes, and deleting it through the unique_ptr
// needs the full type.
TAddrContext::~TAddrContext() = default;

// ---- the module

TpmAddress::TpmAddress(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(AddressModuleID);
  FqmMain = plat::Construct<qrv::TPrjQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetClientID(AddressModuleID);
  // Comes after the query manager, which CreateTable hands to the table, and before the client
  // entry, which needs the table.
  CreateTable();
  auto* client = static_cast<qrv::TClientListItem*>(FqmMain->ClientList()->Add());
  client->SetDataManager(FssAddress);
  client->SetClientID(1);
  OnCheckAction = [this](qrv::TProjectModule*, Integer action, Integer) { CheckAction(action); };
  OnGetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
    // Checked before narrowing: with a 32-bit Integer, 4294967301 would otherwise turn into
    // address 5.
    if (info.ObjID <= 0 || info.ObjID > std::numeric_limits<Integer>::max()) return AnsiString();
    const auto addrID = static_cast<Integer>(info.ObjID);
    AnsiString text = AddressText(addrID);
    // An address that exists is never nameless.
    if (text.empty() && AddressExists(addrID)) text = " ";
    return text;
  };
  AssignCommandEvents();
}

TpmAddress::~TpmAddress() = default;

qrv::TClientContextClass TpmAddress::GetContextClass() { return qrv::ClientContextClassOf<TAddrContext>(); }

void TpmAddress::CreateTable() {
  FssAddress = plat::Construct<TAddressTable>(this);
  FssAddress->SetName("ssAddress");
  FssAddress->SetTableName("Address");
  FssAddress->SetKeyFieldNames("ID");
  FssAddress->SetIndexFieldNames("ID");
  FssAddress->SetIdentifier("42.1 Address");
  FssAddress->SetQueryManager(FqmMain);
  FssAddress->SetOptions(qrv::DmoBit(qrv::dmoSynchronization) | qrv::DmoBit(qrv::dmoCheckStructure) |
                         qrv::DmoBit(qrv::dmoUseVarCharFields));
  for (Integer i = 0; i < afCount; ++i) {
    const TColumn& column = Columns[i];
    qrv::TDataField* field = NewField(column);
    field->SetFieldName(column.Name);
    field->SetDisplayLabel(column.Label);
    field->SetTag(column.TypeCode);
    // House gets 8 here; Phone, with Size 0, is left alone.
    if (column.Size > 0) field->SetFieldSize(column.Size);
    if (column.Width > 0) field->SetDisplayWidth(column.Width);
    field->SetHidden(column.Kind == ckKey || column.Kind == ckList);
    field->SetDataFields(FssAddress->DataFields());
    FFields[static_cast<size_t>(i)] = field;
  }
  FssAddress->Script()->SetScriptText(AddressScript());
}

void TpmAddress::CheckAction(Integer action) {
  switch (action) {
    case qrv::maInitItf:
      // The widths are read here, before the table opens: the settings come
      // from another module, which is never asked while the table is locked
      // (a reopening runs under its write lock).
      for (TAddressField column : SizedColumns) qrv::CheckDataFieldSize(Project(), Field(column), false);
      BindKladr();
      break;
    case qrv::maDoneItf: DropAbbreviations(); break;
    default: break;
  }
}

void TpmAddress::BindKladr() {
  TComPtr<IKladr> kladr;
  // The interface is held for this call alone, and the answer is kept as a flag that sessions read
  // without a lock. A missing interface or classifier base gives false, and each initialisation
  // sets the flag anew.
  FUsingKladrSystem.store(CheckInterface(kladr) && kladr && kladr->KladrBaseExists());
}

AnsiString TpmAddress::PropTab(Integer propNo) const {
  // 7 gives "House"; -1 and 20, the value of afCount, give an empty name.
  return propNo >= 0 && propNo < afCount ? Field(propNo)->FieldName() : AnsiString();
}

qrv::TDataField* TpmAddress::FieldOf(const AnsiString& ident, bool forWriting) const {
  if (ident.empty()) return nullptr;
  qrv::TDataField* field = FssAddress->FindField(ident);
  // A nil field makes a change of kind ckKeep, so naming the key in a write leaves it untouched.
  return forWriting && field == Field(afID) ? nullptr : field;
}

TComPtr<qrv::IHandBook> TpmAddress::Abbreviations() {
  {
    std::lock_guard<std::mutex> guard(FAbbrLock);
    if (FAbbreviations) return FAbbreviations;
  }
  TComPtr<qrv::IBookManager> books;
  TComPtr<qrv::IHandBook> book;
  // The books module is asked with FAbbrLock released. A failure is not remembered, so the next
  // call tries again.
  if (!CheckInterface(books) || !books || !books->GetHandBook(AbbreviationsBookName, book) || !book) return book;
  std::lock_guard<std::mutex> guard(FAbbrLock);
  // Two sessions may have fetched the book at once; the first one stored is kept and both return
  // it.
  if (!FAbbreviations) FAbbreviations = book;
  return FAbbreviations;
}

// The book is let go with the module, so that the reference books module
// can go when the configuration does.
void TpmAddress::DropAbbreviations() {
  // Declared before the guard and so destroyed after it: the book is released once the lock is
  // free.
  TComPtr<qrv::IHandBook> old;
  std::lock_guard<std::mutex> guard(FAbbrLock);
  std::swap(old, FAbbreviations);
}

}  // namespace address
