/*
 * Copies persons, their kin and their dated parameters from a source database into this one,
 * storing them through insert methods of the two modules. TPersonsMerge::Execute walks the sorted
 * person rows, lets CopyPerson translate, store and pair one person, then has the manager collate
 * that person's details. TCadresMerge::Details copies parameters or kin for a given pair of
 * persons, and its Collate copies a single kin record on request. Both helpers load their source
 * rows on first need, so later lookups run in memory. References are translated first, the row is
 * inserted next, and the key pair is set from the new ID.
 */
#include "iPersonsMerge.h"

#include "AddressX.h"
#include "DataMan.h"
#include "DepartsX.h"
#include "FieldKinds.h"
#include "PrjQueryMan.h"
#include "StringsX.h"
#include "UText.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <algorithm>

namespace persons {

namespace {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;

using plat::operator""_guid;

// The modules whose keys the merge translates.
constexpr plat::TGUID BooksGUID = "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}"_guid;
constexpr plat::TGUID StringsGUID = "{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}"_guid;
constexpr plat::TGUID DepartmentsGUID = "{55682830-87CC-41E5-95AA-B4EC38177C48}"_guid;
const plat::TGUID PersonsGUID = plat::StringToGUID(TpmPersons::StrGUID());
const plat::TGUID CadresGUID = plat::StringToGUID(TpmCadres::StrGUID());
constexpr const char* AddressCLSID = "{507C5DA0-EBEA-11D5-900D-000021E6A31F}";
// Where the merge parameters carry the source's scrambling switch.
constexpr const char* SourceSwitchPath = "Regs\\Конфигурация\\Кадровый учет\\Шифрование";
constexpr const char* DefaultPersonsSQL = "select * from Persons";
constexpr const char* SNoSourceKey = "Ключ персональных данных не найден, сотрудники не перенесены";
// The name books in the order of the name parts.
constexpr std::array<Integer, 3> NameBooks = {hbSurnames, hbFirstNames, hbPatronymics};

// Columns read from the source, in the order of their indexes below.
const std::vector<const char*> PersonColumns = {"ID",      "TabNum", "SurName", "FirstName", "Patronymic",
                                                "BirthDate", "Options", "GroupID"};
// These values index TSourceRow::Values, so they must keep the order of the column list above. The
// three name columns must also stay adjacent and in the order of NameBooks, because the code
// reaches them as pcSurName + i.
enum { pcID, pcTabNum, pcSurName, pcFirstName, pcPatronymic, pcBirthDate, pcOptions, pcGroupID };
const std::vector<const char*> KinColumns = {"ID", "PersonID", "SurName", "FirstName", "Patronymic", "BirthDate"};
enum { kcID, kcPerson, kcSurName, kcFirstName, kcPatronymic, kcBirthDate };
const std::vector<const char*> ValueColumns = {"PersonID", "GroupKey", "NameID", "IntValue", "UsedDate"};
enum { vcPerson, vcGroupKey, vcNameID, vcIntValue, vcUsedDate };

// The rows a statement reads from the source: the integer columns by name
// and the text column textColumn (may be null). A failing statement is
// logged and reads no rows.
std::vector<TSourceRow> ReadRows(qrv::TQueryManager* source, const AnsiString& sql,
                                 const std::vector<const char*>& columns, const char* textColumn) {
  std::vector<TSourceRow> rows;
  qrv::TDataSetPtr set;
  try {
    set.reset(source->OpenQuery(sql));
  } catch (const std::exception& e) {
    LogPersons("Merge: \"" + sql + "\" failed: " + e.what());
    return rows;
  }
  if (!set) return rows;
  // One slot per wanted column, filled by name without regard to case; the first matching field
  // wins. A column the source lacks keeps a null slot, so it reads 0 and the indexes of the other
  // columns don't shift.
  std::vector<plat::TField*> fields(columns.size(), nullptr);
  plat::TField* text = nullptr;
  for (Integer c = 0; c < set->Fields()->Count(); ++c) {
    plat::TField* field = set->Fields()->Fields(c);
    for (size_t i = 0; i < columns.size(); ++i)
      if (!fields[i] && plat::AnsiSameText(field->FieldName(), columns[i])) fields[i] = field;
    if (textColumn && !text && plat::AnsiSameText(field->FieldName(), textColumn)) text = field;
  }
  for (; !set->Eof(); set->Next()) {
    TSourceRow row;
    row.Values.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
      if (fields[i] && !fields[i]->IsNull()) row.Values[i] = fields[i]->AsInteger();
    if (text && !text->IsNull()) row.Text = text->AsString();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether the source keeps its personal data scrambled, from its settings
// the manager copied into the merge parameters.
bool SourceEncoded(qrv::IMergingManager* manager) {
  TComPtr<qrv::IXMLNodes> params;
  // Without merge parameters the source counts as plain, and its keys are used undecoded.
  if (!manager || !manager->GetParams(params) || !params) return false;
  qrv::TXMLNodes* node = params->Get_Handle()->NodeByName(SourceSwitchPath);
  return node && node->Tag() == 1;
}

// A name key of the source translated through its book; 0 stays 0.
Integer MapNameKey(qrv::IMergingManager* manager, Integer key, Integer bookID) {
  return key == 0 ? 0 : manager->CollatePrjTypeKey(key, bookID, BooksGUID);
}

}  // namespace

// ---- the modules' side

qrv::TMergingHelperClass TpmPersons::GetMergingClass() { return &qrv::NewMergingHelper<TPersonsMerge>; }

qrv::TMergingHelperClass TpmCadres::GetMergingClass() { return &qrv::NewMergingHelper<TCadresMerge>; }

// Expects keys already translated to this database, but still plain: EncodeNameKey puts the names
// into the form in use here. Names, birth date or sex that are 0 or empty are not set, so those
// fields stay as CreateRecord left them.
Integer TpmPersons::InsertMergedPerson(const TMergedPerson& person) {
  if (KeyMissing()) throw qrv::EWorkFlowError(SKeyMissing);
  TSwitchShare share(*this);
  void* rec = FssPersons->CreateRecord();
  try {
    TCodeParts group;
    group.Values[0] = person.GroupID;
    group.Count = 1;
    SetGroup(rec, group);
    FTabNum->SetAsInteger(rec, person.TabNum);
    for (size_t i = 0; i < person.Names.size(); ++i)
      if (person.Names[i] != 0) FNames[i]->SetAsInteger(rec, EncodeNameKey(person.Names[i]));
    if (person.BirthDate != 0) FBirthDate->SetAsInteger(rec, person.BirthDate);
    if (!person.Sex.empty()) FSex->SetAsString(rec, person.Sex);
    FOptions->SetAsInteger(rec, person.Options);
    // The ID is read while the record still belongs to this method. A refused insert is turned
    // into an exception so that it takes the same path as a thrown one, through the disposal
    // below.
    const Integer id = FID->GetAsInteger(rec);
    if (!FssPersons->InsertRecordWithLock(rec)) throw qrv::EWorkFlowError("Persons: the record was not stored");
    return id;
  } catch (...) {
    FssPersons->DisposeRecord(rec);
    throw;
  }
}

// The person key is encrypted inside the change, under the table's write lock, so the rows match
// the scrambler in force when they are written. If one row fails, ChangeParamValues undoes the
// batch and ResetPerson is not reached. An empty list returns before a lock is taken.
void TpmCadres::InsertMergedValues(Integer personID, const std::vector<TMergedValue>& rows) {
  if (rows.empty()) return;
  CheckKey();
  ChangeParamValues([&] {
    const Integer stored = EncryptPersonID(personID);
    for (const TMergedValue& row : rows) InsertValue(stored, row.GroupKey, row.NameID, row.UsedDate, row.Value);
  });
  ResetPerson(personID);
}

// Kin names are stored as the plain keys they arrive as, unlike those of InsertMergedPerson, which
// pass through EncodeNameKey.
Integer TpmCadres::InsertMergedKin(const TMergedKin& kin) {
  void* rec = FssKin->CreateRecord();
  try {
    FKinPersonID->SetAsInteger(rec, kin.PersonID);
    qrv::THandBookField* fields[3] = {FKinSurName, FKinFirstName, FKinPatronymic};
    for (size_t i = 0; i < kin.Names.size(); ++i)
      if (kin.Names[i] != 0) fields[i]->SetAsInteger(rec, kin.Names[i]);
    if (kin.BirthDate != 0) FKinBirthDate->SetAsInteger(rec, kin.BirthDate);
    if (FKinFIO && !kin.FIO.empty()) FKinFIO->SetAsString(rec, kin.FIO);
    const Integer id = FKinID->GetAsInteger(rec);
    if (!FssKin->InsertRecordWithLock(rec)) throw plat::Exception("Kin: the record was not stored");
    return id;
  } catch (...) {
    FssKin->DisposeRecord(rec);
    throw;
  }
}

// ---- persons

TPersonsMerge::TPersonsMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmPersons*>(module)), FEncoded(SourceEncoded(manager)) {
  // Stays null for a plain source too, so a null scrambler means a missing key only together with
  // FEncoded.
  if (FEncoded) FSourceMix = FModule->KeyMix();
}

TPersonsMerge::~TPersonsMerge() = default;

bool TPersonsMerge::Load() {
  if (FLoaded) return FUsable;
  // Set before the work starts, so a failed attempt is not repeated: later calls return FUsable,
  // which is still false, and the missing key is logged once.
  FLoaded = true;
  if (FEncoded && !FSourceMix) {
    AddInLog(SNoSourceKey);
    return false;
  }
  if (!QueryMan() || !QueryMan()->QueryManager()) return false;
  AnsiString configured;
  TComPtr<qrv::IXMLNodes> params;
  if (Manager() && Manager()->GetParams(params) && params)
    configured = params->Get_Handle()->GetNodeValue("Merging\\modules\\persons", "SQL");
  bool refused = false;
  const AnsiString sql = SourceStatement(configured, DefaultPersonsSQL, &refused);
  if (refused)
    LogPersons("Merge: the persons statement \"" + qrv::TrimAnsiStr(configured) + "\" is not one select; the whole table is read");
  FPersons = ReadRows(QueryMan(), sql, PersonColumns, "Sex");
  // FindPerson searches by halves and needs this order, which a configured statement need not
  // deliver. The stable sort keeps rows of equal ID as they were read, so the search lands on the
  // first of them.
  std::stable_sort(FPersons.begin(), FPersons.end(),
                   [](const TSourceRow& a, const TSourceRow& b) { return a[pcID] < b[pcID]; });
  FUsable = true;
  return true;
}

const TSourceRow* TPersonsMerge::FindPerson(Integer id) const {
  auto it = std::lower_bound(FPersons.begin(), FPersons.end(), id,
                             [](const TSourceRow& row, Integer key) { return row[pcID] < key; });
  return it != FPersons.end() && (*it)[pcID] == id ? &*it : nullptr;
}

// Key 0 means that the name part is absent and must pass undecoded, or it would come out as the
// key of some name.
Integer TPersonsMerge::PlainKey(Integer key) const {
  return FEncoded && FSourceMix && key != 0 ? FSourceMix->DecryptID(key) : key;
}

Integer TPersonsMerge::MapName(Integer key, Integer bookID) {
  return MapNameKey(Manager(), PlainKey(key), bookID);
}

// Every key is translated first; the directory is locked only to insert.
Integer TPersonsMerge::CopyPerson(const TSourceRow& row, WordBool& linkAdded) {
  TMergedPerson person;
  person.TabNum = row[pcTabNum];
  // With i = 0, 1, 2 this reads columns 2, 3 and 4, the surname, first name and patronymic, each
  // against the book at the same position in NameBooks.
  for (size_t i = 0; i < NameBooks.size(); ++i) person.Names[i] = MapName(row[pcSurName + i], NameBooks[i]);
  person.BirthDate = row[pcBirthDate];
  person.Sex = row.Text;
  person.Options = row[pcOptions];
  person.GroupID = Manager()->CollatePrjTypeKey(row[pcGroupID], qrv::otDepartmentCode, DepartmentsGUID);
  const Integer id = FModule->InsertMergedPerson(person);
  // The pair needs the new ID, so it can only follow the insert. From here on HasKeyPair makes
  // Execute pass over this source person.
  linkAdded = Manager()->SetKeyPairByName(otPerson, row[pcID], id, TpmPersons::StrGUID().c_str());
  return id;
}

void TPersonsMerge::Execute(qrv::IXMLNodes* info) {
  TMergingHelper::Execute(info);
  AddInLog("Перенос справочника сотрудников");
  if (!Load()) return;
  Progress(static_cast<Integer>(FPersons.size()), 0);
  const AnsiString self = TpmPersons::StrGUID();
  for (const TSourceRow& row : FPersons) {
    if (Stop()) break;
    // The pair is checked row by row and not once ahead of the loop, because Collate can copy a
    // person on demand while the run is under way.
    if (Manager()->CheckOrgCls(row[pcGroupID], plat::WordTrue) && !Manager()->HasKeyPair(otPerson, row[pcID])) {
      WordBool added = 0;
      const Integer id = CopyPerson(row, added);
      // Details come after CopyPerson because parameters and kin are stored under the new ID.
      Manager()->CollateDetailsByName(otPerson, row[pcID], id, self.c_str());
    }
    // Skipped rows are counted as well, so the progress can reach the total announced above.
    Step();
  }
}

Integer TPersonsMerge::Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) {
  if (!IsPersonType(objType)) return objRef;
  if (!Load()) return 0;
  const TSourceRow* row = FindPerson(objRef);
  if (!row || !Manager()->CheckOrgCls((*row)[pcGroupID], plat::WordTrue)) return 0;
  return CopyPerson(*row, linkAdded);
}

// Takes the texts from the manager by the source's own decoded keys, without translating them. A
// part with no key or no text is left out together with its space: surname and patronymic alone
// give two words with one space between.
AnsiString TPersonsMerge::NameText(const TSourceRow& row) {
  AnsiString result;
  for (size_t i = 0; i < NameBooks.size(); ++i) {
    const Integer key = PlainKey(row[pcSurName + i]);
    if (key == 0) continue;
    qrv::TText4k storage;
    qrv::TText text(storage);
    if (!Manager()->FindMergeText(NameBooks[i], BooksGUID, key, &text)) continue;
    if (!result.empty()) result += ' ';
    result += text.AsAnsiString();
  }
  return result;
}

bool TPersonsMerge::GetText(plat::Word objType, Integer objRef, qrv::TText& text) {
  if (objType != otPerson || !Load()) return false;
  const TSourceRow* row = FindPerson(objRef);
  if (!row) return false;
  text.Assign(NameText(*row));
  return true;
}

bool TPersonsMerge::ObjList(plat::Word objType, qrv::IAnsiStrings* list) {
  if (objType != otPerson || !list) return false;
  // The result can be ignored: after a failed load FPersons is empty, and the caller gets a
  // cleared list.
  Load();
  list->Clear();
  for (const TSourceRow& row : FPersons) list->AddObjRef(NameText(row), row[pcID]);
  return true;
}

// ---- personnel records

TCadresMerge::TCadresMerge(qrv::IMergingManager* manager, qrv::TProjectModule* module)
    : TMergingHelper(manager, module), FModule(static_cast<TpmCadres*>(module)), FEncoded(SourceEncoded(manager)) {
  // The key is the persons directory's: one scrambler for the library.
  TComPtr<qrv::IPersonal> personal;
  // The cast yields null when the interface is served by some other class. A scrambled source then
  // has no scrambler here and CopyParams copies nothing, and FindHandle goes on without the
  // catalogue.
  if (FModule->CheckInterface(personal) && personal) FPersons = dynamic_cast<TpmPersons*>(personal.Get());
  if (FEncoded && FPersons) FSourceMix = FPersons->KeyMix();
  // Parameters holding name keys go through the name books' tables.
  TComPtr<qrv::IStringManager> strings;
  if (!Manager() || !FModule->CheckInterface(strings) || !strings) return;
  // The handles are filed under name IDs of this database, so HandleOf must be asked with a
  // translated name ID. Entries placed here are found before FindHandle is tried.
  const std::pair<const char*, Integer> names[] = {{"Фамилия", hbSurnames}, {"Имя", hbFirstNames},
                                                   {"Отчество", hbPatronymics}};
  for (const auto& [name, book] : names)
    FHandles[strings->AddStr032(name)] = Manager()->GetCollateRelation(book, BooksGUID);
}

TCadresMerge::~TCadresMerge() = default;

void TCadresMerge::Load() {
  if (FLoaded) return;
  FLoaded = true;
  if (!QueryMan() || !QueryMan()->QueryManager()) return;
  // A source without a table has nothing of it to merge.
  if (QueryMan()->ObjectExists("Kin", 0))
    for (TSourceRow& row : ReadRows(QueryMan(), "select * from Kin", KinColumns, "FIO"))
      FKin.emplace(row[kcPerson], std::move(row));
  // The pointers stay valid because multimap nodes do not move and FKin is not changed after this
  // loop.
  for (const auto& [person, row] : FKin) FKinByID[row[kcID]] = &row;
  // Rows of equal key keep their order of insertion in the multimap, so a person's values are
  // copied in the order of their source IDs.
  if (QueryMan()->ObjectExists("PersonParamValues", 0))
    for (TSourceRow& row : ReadRows(QueryMan(), "select * from PersonParamValues order by ID", ValueColumns, nullptr))
      FParamValues.emplace(row[vcPerson], std::move(row));
}

// An exception ends the copying for this one person or kin set: it is logged, 0 is returned, and
// the merge can go on with the next person.
Integer TCadresMerge::Details(plat::Word objType, Integer oldPar, Integer newPar) {
  try {
    if (IsPersonType(objType)) return CopyParams(oldPar, newPar);
    if (objType == otKin) return CopyKin(oldPar, newPar);
  } catch (const std::exception& e) {
    AddInLog(AnsiString("Данные сотрудника не перенесены: ") + e.what());
  }
  return 0;
}

Integer TCadresMerge::CopyParams(Integer oldPar, Integer newPar) {
  if (FEncoded && !FSourceMix) return 0;
  Load();
  // The source's rows carry the person key in its stored form, so a plain ID has to be encrypted
  // before it can match a scrambled source.
  const Integer stored = FEncoded ? FSourceMix->EncryptID(oldPar) : oldPar;
  auto [first, last] = FParamValues.equal_range(stored);
  std::vector<TMergedValue> rows;
  for (auto it = first; it != last; ++it) {
    const TSourceRow& row = it->second;
    TMergedValue value;
    value.GroupKey = row[vcGroupKey];
    value.NameID = Manager()->CollatePrjTypeKey(row[vcNameID], qrv::vkStr032, StringsGUID);
    value.UsedDate = row[vcUsedDate];
    // The lookup uses the name ID just translated, so that step must come first. A null handle
    // means the value is no reference, and it is copied unchanged.
    plat::Pointer handle = HandleOf(value.NameID);
    value.Value = handle ? Manager()->CollateRelationKey(row[vcIntValue], handle) : row[vcIntValue];
    rows.push_back(value);
  }
  FModule->InsertMergedValues(newPar, rows);
  return static_cast<Integer>(rows.size());
}

// The count includes kin that were already paired and therefore not copied again.
Integer TCadresMerge::CopyKin(Integer oldPar, Integer newPar) {
  Load();
  auto [first, last] = FKin.equal_range(oldPar);
  Integer count = 0;
  for (auto it = first; it != last; ++it, ++count)
    if (!Manager()->HasKeyPair(otKin, it->second[kcID])) CopyKinRow(it->second, newPar);
  return count;
}

Integer TCadresMerge::CopyKinRow(const TSourceRow& row, Integer person) {
  TMergedKin kin;
  kin.PersonID = person;
  // The keys go to the books undecoded, without the PlainKey step of TPersonsMerge, since kin
  // names are not scrambled in this table.
  for (size_t i = 0; i < NameBooks.size(); ++i) kin.Names[i] = MapNameKey(Manager(), row[kcSurName + i], NameBooks[i]);
  kin.BirthDate = row[kcBirthDate];
  kin.FIO = row.Text;
  const Integer id = FModule->InsertMergedKin(kin);
  Manager()->SetKeyPair(otKin, row[kcID], id, CadresGUID);
  return id;
}

Integer TCadresMerge::Collate(plat::Word objType, Integer objRef, WordBool& linkAdded) {
  if (objType != otKin) return objRef;
  Load();
  auto found = FKinByID.find(objRef);
  if (found == FKinByID.end()) return 0;
  const TSourceRow& row = *found->second;
  // The person is translated before the pair is checked, so a kin pair that comes into being
  // during that translation is found and the record is not inserted twice.
  const Integer person = Manager()->CollatePrjTypeKey(row[kcPerson], otPerson, PersonsGUID);
  if (Manager()->HasKeyPair(otKin, objRef))
    return Manager()->CollateParamObjectKey(objRef, otKin, TpmCadres::StrGUID().c_str());
  const Integer id = CopyKinRow(row, person);
  linkAdded = plat::WordTrue;
  return id;
}

// A null result is cached too, so a parameter without a table is looked up once and not again for
// each of its values.
plat::Pointer TCadresMerge::HandleOf(Integer nameID) {
  auto cached = FHandles.find(nameID);
  if (cached == FHandles.end()) cached = FHandles.emplace(nameID, FindHandle(nameID)).first;
  return cached->second;
}

// From the type of the parameter's values: a built-in object's property or
// a person's member, else an address by its name.
plat::Pointer TCadresMerge::FindHandle(Integer nameID) {
  Integer objType = 0;
  AnsiString clsid;
  if (FPersons && FPersons->Catalogue().ValueType(nameID, objType, clsid))
    return Manager()->GetCollateRelationByName(objType, clsid.c_str());
  if (FModule->IsAddressParam(nameID)) return Manager()->GetCollateRelationByName(qrv::otAddress, AddressCLSID);
  return nullptr;
}

}  // namespace persons
