// Parameters of the parameters module: the parameter list that other modules
// and scripts ask for (32 columns, gathered from a set and, on request, its
// ancestors or descendants), value lists, parameter properties and the
// "Item" nodes that describe parameters to dialogs and grids.
#include "mParams.h"

#include "uConfigTables.h"

#include "ConfigX.h"
#include "DataList.h"
#include "DataMan.h"
#include "IdentNames.h"
#include "ParamObjects.h"
#include "ParamValue.h"
#include "RegistryInf.h"
#include "XMLTree.h"

#include "ComStream.h"
#include "Streams.h"

#include <set>

namespace config {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace param_list {

// Attribute bits of a parameter ("Атрибуты").
constexpr Integer paConfigString = 1 << 1;   // its values are configuration strings
// FillParamList ORs this bit into each row it writes, whatever the table holds, so its presence in
// a list says nothing about the stored parameter.
constexpr Integer paAlwaysSet = 1 << 5;      // set on every row of a list
// GetParamColumns ANDs this bit and the next one directly with the options ploForList and
// ploForTable, so the values on both sides have to stay equal.
constexpr Integer paForList = 1 << 8;
constexpr Integer paForTable = 1 << 9;
// Derived from the level while a list is filled. A parameter stored with 256 on level 1 gets 256 |
// 32 | 8192 = 8480 in its list row.
constexpr Integer paNested = 1 << 13;        // set on rows of a level above 0
const char* const HandlerSetupName = "ОбработчикНабораПараметров";
const char* const FlagNamesSetupName = "СписокЗначенийПривязки";

// These two live in Name and ShortName of a TParamRecord instead of Values; ReadParam and
// WriteParam both branch on this test, so a new text column has to be added here and in both of
// them.
bool IsTextField(Integer field) { return field == pfName || field == pfShortName; }

// Copies the whole row out, so the result stays usable after the lock is gone. The caller must
// hold a lock of dm for the length of the call, because rec points into the table.
TParamRecord ReadParam(TDataManager* dm, const void* rec) {
  TParamRecord param;
  for (Integer i = 0; i < ParamFieldCount; ++i) {
    qrv::TDataField* field = dm->GetField(i);
    const size_t at = static_cast<size_t>(i);
    param.Nulls[at] = field->IsNull(rec);
    // A null reads as 0 here and Nulls keeps the difference, so callers can use a value without
    // testing for null first.
    if (!IsTextField(i)) param.Values[at] = param.Nulls[at] ? 0 : field->GetAsInteger(rec);
  }
  param.Name = dm->GetField(pfName)->GetAsString(rec);
  param.ShortName = dm->GetField(pfShortName)->GetAsString(rec);
  return param;
}

// Starts at 1 and so leaves column 0, the ID, as the record has it: a new record already carries
// its key and a stored one must not change it. Nulls are cleared instead of written as 0, which
// keeps a read followed by a write lossless.
void WriteParam(TDataManager* dm, void* rec, const TParamRecord& param) {
  for (Integer i = 1; i < ParamFieldCount; ++i) {
    qrv::TDataField* field = dm->GetField(i);
    if (IsTextField(i)) continue;
    if (param.IsNull(i))
      field->Clear(rec);
    else
      field->SetAsInteger(rec, param[i]);
  }
  dm->GetField(pfName)->SetAsString(rec, param.Name);
  dm->GetField(pfShortName)->SetAsString(rec, param.ShortName);
}

// A positive filter asks for all of its bits, a negative one rejects a parameter that has even one
// of them, and 0 lets everything through. With flags 2, filter 6 fails (2 & 6 is 2, not 6) and -6
// fails too; with flags 8, -6 passes.
bool PassesFilter(const TParamRecord& param, Integer filter) {
  if (filter > 0) return (param[pfFlags] & filter) == filter;
  if (filter < 0) return (param[pfFlags] & -filter) == 0;
  return true;
}

// A row of a list before it is written: the parameter and its parent in
// the list's levels.
struct TListRow {
  TParamRecord Param;
  // Stays 0 for a parameter on level 0 and for one whose level has no parent recorded before it.
  Integer ParentID = 0;
};

// Column sizes of the text columns of a parameter list (0: integer).
Integer ColumnSize(Integer column) {
  // CLSIDRef, EditMask and FieldName are integer references in the table but resolved texts in the
  // list, hence their sizes here. 38 is the length of a GUID in braces, the same length that
  // ParseCLSID demands.
  switch (column) {
    case pfName: return 128;
    case pfShortName: return 32;
    case pfCLSIDRef: return 38;
    case pfEditMask: return 64;
    case pfFieldName: return 32;
    default: return 0;
  }
}

// Indexed by the pf constants, so the order here has to follow them. The names serve twice: as
// sector names of the list and as value names of the "Item" nodes.
const char* const ListColumnNames[ParamFieldCount] = {
    "ID",        "Name",        "ShortName",     "DataType",  "CLSID",      "EditStyle",  "Level",
    "InitialValue", "Options",  "Width",         "MapID",     "Flags",      "OnEdit",     "OnChange",
    "OnGetText", "OnDropDown",  "ParentID",      "Alignment", "MultiCheckSet", "EditMask", "TextStyle",
    "TextColor", "NameStyle",   "NameColor",     "NameAjust", "OrderNo",    "OnCloseUpList", "ObjNameFlag",
    "OnInitialize", "FieldName", "FieldType",    "FieldSize"};

// FillParamList writes these columns with the sign turned: a stored 57 appears in the list as -57,
// and 0 stays 0.
bool IsProgramField(Integer field) {
  return field == pfOnEdit || field == pfOnChange || field == pfOnGetText || field == pfOnDropDown ||
         field == pfOnCloseUpList || field == pfOnInitialize;
}

// The length is tested first, so only a text of 32 digits, 4 hyphens and 2 braces gets parsed.
// Other texts are expected here, since ModuleText returns a plain name for configuration strings.
bool ParseCLSID(const AnsiString& text, plat::TGUID& guid) {
  guid = plat::TGUID{};
  return text.size() == 38 && plat::TryStringToGUID(text, guid);
}

}  // namespace param_list

// ---- rows of the table

bool TpmParams::FindParam(Integer paramID, TParamRecord& param) {
  // Taken before the search, because rec is valid only while the table cannot change; the row is
  // copied out before the lock ends. On false, param is left as the caller passed it.
  TDataReadHold hold(FssParamSet);
  void* rec = nullptr;
  if (paramID == 0 || !FssParamSet->FindInt32KeyBuffer(paramID, rec)) return false;
  param = param_list::ReadParam(FssParamSet, rec);
  return true;
}

// Returns copies in the order of the table's scope. FillParamList depends on that order, as it
// derives parents from the sequence of levels.
std::vector<TParamRecord> TpmParams::ParamsOfSet(Integer setID) {
  std::vector<TParamRecord> params;
  TDataReadHold hold(FssParamSet);
  Integer first = 0;
  Integer last = -1;
  if (!FssParamSet->Active() || !FssParamSet->GetInt32Scope(setID, first, last)) return params;
  for (Integer i = first; i <= last; ++i) params.push_back(param_list::ReadParam(FssParamSet, FssParamSet->GetRecord(i)));
  return params;
}

// Changes param as well as the table: a new parameter gets its key written back, and a changed
// data type gets its module reference recomputed.
void TpmParams::StoreParam(TParamRecord& param, bool isNew, bool dataTypeChanged, qrv::TClientContext* context) {
  if (dataTypeChanged) {
    // The module that owns the new type, asked before any lock is taken.
    param.Values[pfCLSIDRef] = OwnerModuleRef(param.DataType());
    param.Nulls[pfCLSIDRef] = false;
  }
  TDataWriteHold hold(FssParamSet);
  void* rec = nullptr;
  if (isNew) {
    rec = FssParamSet->CreateRecord(context);
    // The key exists as soon as the record is created, so the caller learns it through param.
    param.Values[pfID] = FssParamSet->GetField(pfID)->GetAsInteger(rec);
  } else if (!FssParamSet->FindInt32KeyBuffer(param[pfID], rec)) {
    // The parameter was deleted in the meantime: nothing is stored and no error is raised.
    return;
  }
  param_list::WriteParam(FssParamSet, rec, param);
  try {
    if (isNew)
      FssParamSet->InsertRecord(rec, context);
    else
      FssParamSet->ModifyRecord(rec, -1, context);
  } catch (...) {
    // A record that never got into the table still belongs to this method, while a modified one
    // belongs to the table and must not be disposed of.
    if (isNew) FssParamSet->DisposeRecord(rec);
    throw;
  }
}

void TpmParams::DeleteParam(Integer paramID, qrv::TClientContext* context) {
  TDataWriteHold hold(FssParamSet);
  void* rec = nullptr;
  // Searched under the same write lock that covers the delete, so rec cannot go stale in between;
  // a missing key is ignored.
  if (FssParamSet->FindInt32KeyBuffer(paramID, rec)) FssParamSet->DeleteRecord(rec, -1, context);
}

// ---- texts of references

AnsiString TpmParams::StringText(Integer id, Integer width) {
  // No reference, no string store and an unknown identifier all give an empty text, so callers
  // need only one test.
  if (id == 0) return AnsiString();
  TComPtr<qrv::IConfigResource> strings = ConfigStrings();
  if (!strings) return AnsiString();
  AnsiString text = width == 32 ? strings->GetStr032(id) : strings->GetStr064(id);
  // The store's answer for an unknown identifier.
  return !text.empty() && text[0] == '#' ? AnsiString() : text;
}

// What the reference means depends on the data type: a string key for ptConfigString, otherwise a
// module reference that the configurator turns into a GUID text.
AnsiString TpmParams::ModuleText(const TParamRecord& param) {
  const Integer ref = param[pfCLSIDRef];
  if (param.DataType() == ptConfigString) {
    // The key is looked up as a negative number whichever sign was stored: 57 and -57 both ask for
    // -57. Without a text the parameter's own name stands in.
    const AnsiString text = ref == 0 ? AnsiString() : StringText(ref > 0 ? -ref : ref, 64);
    return text.empty() ? param.Name : text;
  }
  TComPtr<qrv::IConfigurator> configurator = Configurator();
  if (ref == 0 || !configurator) return AnsiString();
  plat::TGUID clsid{};
  configurator->GetCLSIDOfRef(clsid, ref);
  // A GUID that is still all zeros after the call counts as unresolved and is not shown as a text.
  return clsid == plat::TGUID{} ? AnsiString() : plat::GUIDToString(clsid);
}

// ---- the parameter list

qrv::TDataList* NewColumnList(const AnsiString& name, const std::vector<TListColumn>& columns) {
  auto* list = plat::Construct<qrv::TDataList>(name);
  Integer offset = 0;
  for (const TListColumn& column : columns) {
    // Memo wins over Size, and a column with neither is an integer.
    const qrv::TSectorDataType type = column.Memo ? qrv::sdtMemo : column.Size ? qrv::sdtChar : qrv::sdtInt;
    // A text keeps its closing zero; a memo's size is the longest text it
    // takes.
    const plat::Word size = column.Memo   ? MaxMemoLength
                            : column.Size ? static_cast<plat::Word>(column.Size + 1)
                                          : qrv::DefaultSectorSize(type);
    qrv::TSector* sector = list->AddSector(column.Name, static_cast<plat::Word>(offset), size, type);
    // Each sector is followed by one byte beyond its size. A text column of 32 takes 33 with its
    // closing zero, so the next sector starts 34 further on.
    offset += sector->Size() + 1;
  }
  // Opened only after the last sector is added, since the sectors define the record layout.
  list->Open();
  return list;
}

qrv::TDataList* TpmParams::NewParamList() {
  std::vector<TListColumn> columns;
  // One sector per parameter field in the same order, which is why a pf constant can be passed
  // straight to Get_Sector.
  for (Integer i = 0; i < ParamFieldCount; ++i) columns.push_back({param_list::ListColumnNames[i], param_list::ColumnSize(i)});
  return NewColumnList("ParamList", columns);
}

// Works in three steps: gather copies of the rows, write them to the list, then let the set's
// handler program change the finished list. The gathered rows are copies, so no parameter table is
// locked by this method while the list is written or the handler runs.
void TpmParams::FillParamList(qrv::IClientSession* session, Integer setID, qrv::IRelation* list, Integer options,
                              Integer filter, bool runHandler) {
  using param_list::TListRow;
  std::vector<TListRow> rows;
  std::set<Integer> visited;
  // Ancestors are walked with the ancestor bit only and descendants with the
  // descendant bit only, so the two walks never enter each other.
  std::function<void(Integer, Integer)> gather = [&](Integer set, Integer walk) {
    // Adds a set's rows at most once and ends the walk if the tree's parent links form a loop.
    if (!visited.insert(set).second) return;
    // Both walks run before the set's own parameters are added. For set 3 under 2 under 1, with a
    // child 4 and both bits given, the rows come from 1, 2, 4 and then 3.
    if (walk & qrv::ploAncestors) {
      TParamSetNode node;
      TParamSetNode parent;
      if (FindSet(set, node) && FindSet(node.ParentID, parent)) gather(parent.ID, qrv::ploAncestors);
    }
    // A settings set is left out together with everything below it, unless it is the set that was
    // asked for.
    if (walk & qrv::ploDescendants)
      for (const TParamSetNode& child : ChildSets(set))
        if (!plat::AnsiSameText(child.Name, SettingsSetName)) gather(child.ID, qrv::ploDescendants);
    // Starts afresh for each set, so a parameter never gets a parent from another set.
    std::vector<Integer> levels;
    for (TParamRecord& param : ParamsOfSet(set)) {
      TListRow row;
      const Integer level = param[pfDeep];
      // The nearest earlier parameter one level up is the parent; the list
      // of keys by level only grows, so a key stays until a parameter of its
      // level replaces it.
      if (level > 0 && static_cast<size_t>(level) <= levels.size())
        row.ParentID = levels[static_cast<size_t>(level - 1)];
      // Keys 10, 11, 12, 13 on levels 0, 1, 2, 1 get the parents 0, 10, 11, 10. Levels skipped on
      // the way are filled with 0: after level 0, a parameter on level 2 has no parent, yet a
      // later one on level 1 still finds 10. A negative level takes no part.
      if (level >= 0) {
        if (levels.size() < static_cast<size_t>(level) + 1) levels.resize(static_cast<size_t>(level) + 1, 0);
        levels[static_cast<size_t>(level)] = param[pfID];
      }
      // Tested only after the key went into levels, so a filtered parameter still counts as
      // parent. ParentID can therefore name a parameter that is not in the list.
      if (!param_list::PassesFilter(param, filter)) continue;
      // The move empties param, so it has to come after the last use of its key and flags.
      row.Param = std::move(param);
      rows.push_back(std::move(row));
    }
  };
  gather(setID, options & (qrv::ploAncestors | qrv::ploDescendants));
  for (const TListRow& row : rows) {
    const TParamRecord& p = row.Param;
    list->Append();
    auto set = [&](Integer column, Integer value) { list->Get_Sector(column)->Set_AsInteger(value); };
    auto text = [&](Integer column, const AnsiString& value) { list->Get_Sector(column)->Set_AsString(value); };
    // Writes every integer column as stored; the lines below then overwrite the derived ones, such
    // as the attributes and the parent, and so must stay after this loop.
    for (Integer column = 0; column < ParamFieldCount; ++column)
      if (!param_list::ColumnSize(column)) set(column, param_list::IsProgramField(column) ? -p[column] : p[column]);
    text(pfName, p.Name);
    text(pfShortName, p.ShortName.empty() ? qrv::CheckABLName(p.Name) : p.ShortName);
    set(pfDataType, p.DataType());
    text(pfCLSIDRef, ModuleText(p));
    set(pfInvisible, p[pfInvisible] | param_list::paAlwaysSet | (p[pfDeep] > 0 ? param_list::paNested : 0));
    set(pfParentID, row.ParentID);
    text(pfEditMask, StringText(p[pfEditMask], 64));
    const AnsiString shortName = p.ShortName.empty() ? qrv::CheckABLName(p.Name) : p.ShortName;
    // A stored reference wins; otherwise the name is derived from the short name, which may itself
    // come from the full name.
    text(pfFieldName, p[pfFieldName] != 0 ? StringText(p[pfFieldName], 32)
                      : shortName.empty()  ? AnsiString()
                                           : qrv::CheckFieldName(shortName));
    list->Post();
  }
  // Without a session there is nobody to run the handler for, and the list stays as filled above.
  if (!runHandler || !session) return;
  // GetSetupValue searches the ancestors too, so a handler set on a parent applies to all sets
  // below it that have none of their own.
  const Integer handler = GetSetupValue(setID, param_list::HandlerSetupName);
  TComPtr<qrv::IABLMachine> machine;
  if (handler == 0 || !CheckInterface(machine) || !machine) return;
  plat::TVariant result;
  // The program receives the list as a bare address. It may use it only during the call, because
  // GetParamColumns frees its list on return.
  const plat::Int64 listRef = static_cast<plat::Int64>(reinterpret_cast<plat::NativeInt>(list));
  plat::TVariant args = plat::VarArrayOf({plat::TVariant(listRef), plat::TVariant(setID)});
  machine->ExecProgram(result, session, handler, args);
}

WordBool TpmParams::GetParamList(qrv::IClientSession* session, Integer setID, TComPtr<qrv::IRelation>& list,
                                 Integer options, Integer filter) {
  qrv::TDataList* made = NewParamList();
  // Set before the first reference is taken; from here on the list belongs to its references, and
  // nothing in this method frees it.
  made->SetInterfaced(true);
  list = TComPtr<qrv::IRelation>(static_cast<qrv::IRelation*>(made));
  FillParamList(session, setID, list.Get(), options, filter, true);
  return plat::WordTrue;
}

// ---- value lists

std::vector<TValueRow> TpmParams::ValueRows(Integer paramID) {
  // Filled under the lock and sorted after it, with the keys copied out so that no record pointer
  // leaves the block.
  std::vector<TValueRow> stored;
  {
    TDataReadHold hold(FssParamValues);
    Integer first = 0;
    Integer last = -1;
    if (FssParamValues->Active() && FssParamValues->GetInt32Scope(paramID, first, last))
      for (Integer i = first; i <= last; ++i) {
        void* rec = FssParamValues->GetRecord(i);
        stored.push_back({Field(FssParamValues, "ID")->GetAsInteger(rec),
                          Field(FssParamValues, "StrVal")->GetAsInteger(rec)});
      }
  }
  // Keys of the configuration database decrease as rows are made: the rows
  // with keys above 0 come first in ascending order, then the others from
  // the highest key down, which is the order of creation.
  std::vector<TValueRow> ordered;
  // Walks from the highest key down. Stored keys -103, -102, -101, 5, 7 come out as 5, 7, -101,
  // -102, -103: positive keys go to the front one by one, the rest to the end.
  for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
    if (it->ID < 1)
      ordered.push_back(*it);
    else
      ordered.insert(ordered.begin(), *it);
  }
  return ordered;
}

// Gives exactly one text per row, empty if need be, because a text's position is the value it
// stands for and a skipped row would shift all later ones.
std::vector<AnsiString> TpmParams::ParamValueTexts(Integer paramID) {
  std::vector<AnsiString> texts;
  const std::vector<TValueRow> rows = ValueRows(paramID);
  if (rows.empty()) return texts;
  TComPtr<qrv::IConfigResource> config = ConfigStrings();
  TComPtr<qrv::IStringManager> data = DataStrings();
  for (const TValueRow& row : rows) {
    // Keys below -100 belong to the configuration's strings, all others, -100 included, to the
    // data strings.
    qrv::IStringManager* store = row.StrVal < -100 ? static_cast<qrv::IStringManager*>(config.Get()) : data.Get();
    texts.push_back(row.StrVal == 0 || !store ? AnsiString() : store->GetStr064(row.StrVal));
  }
  return texts;
}

AnsiString TpmParams::GetParamValuesText(Integer paramID) {
  AnsiString text;
  const std::vector<AnsiString> values = ParamValueTexts(paramID);
  // The separator goes between values only: "A" and "B" give "A\r\nB", and an empty value keeps
  // its empty line.
  for (size_t i = 0; i < values.size(); ++i) text += (i ? "\r\n" : "") + values[i];
  return text;
}

TComPtr<qrv::IAnsiStrings> TpmParams::GetParamValueList(Integer paramID) {
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  TParamRecord param;
  const bool bits = FindParam(paramID, param) && param.DataType() == ptListSet;
  Integer i = 0;
  for (const AnsiString& value : ParamValueTexts(paramID)) {
    // The values of a list set can be combined, so they are numbered 1, 2, 4 and so on; other
    // types count 0, 1, 2. The 1 is widened to 64 bits before the shift so that long lists do not
    // overflow an Integer.
    list->AddObjRef(value, bits ? (plat::Int64{1} << i) : i);
    ++i;
  }
  return list;
}

// Replaces the whole value list. Without a string store it returns before anything is touched, and
// the old values remain.
void TpmParams::SetParamValues(Integer paramID, const std::vector<AnsiString>& lines, qrv::TClientContext* context) {
  TComPtr<qrv::IConfigResource> strings = ConfigStrings();
  if (!strings) return;
  std::vector<Integer> ids;
  // Done before the table lock, so the string store is not called while the values are locked. An
  // empty line becomes 0, which ParamValueTexts reads back as an empty text.
  for (const AnsiString& line : lines) ids.push_back(line.empty() ? 0 : strings->AddStr064(line));
  TDataWriteHold hold(FssParamValues);
  Integer first = 0;
  Integer last = -1;
  // Collected first: every delete shifts the positions behind it.
  std::vector<void*> old;
  if (FssParamValues->GetInt32Scope(paramID, first, last))
    for (Integer i = first; i <= last; ++i) old.push_back(FssParamValues->GetRecord(i));
  for (void* rec : old) FssParamValues->DeleteRecord(rec, -1, context);
  // Inserted in the order of the lines: ValueRows restores the order of creation, and that order
  // gives each value its number.
  for (Integer id : ids) {
    void* rec = FssParamValues->CreateRecord(context);
    Field(FssParamValues, "ParamSetID")->SetAsInteger(rec, paramID);
    Field(FssParamValues, "StrVal")->SetAsInteger(rec, id);
    try {
      FssParamValues->InsertRecord(rec, context);
    } catch (...) {
      FssParamValues->DisposeRecord(rec);
      throw;
    }
  }
}

// One name per line of a stored text. The reference to it is a setup value, so a set without its
// own list uses that of its nearest ancestor.
std::vector<AnsiString> TpmParams::FlagNames(Integer setID) {
  std::vector<AnsiString> names;
  const Integer blob = GetSetupValue(setID, param_list::FlagNamesSetupName);
  TComPtr<qrv::IConfigResource> strings = ConfigStrings();
  if (blob == 0 || !strings) return names;
  plat::TMemoryStream memory;
  {
    // The inner block releases the adapter before memory is read below.
    TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&memory));
    strings->LoadBinaryVal(blob, stream.Get());
  }
  const AnsiString text(static_cast<const char*>(memory.Memory()), static_cast<size_t>(memory.Size()));
  qrv::TAnsiStrings lines;
  lines.SetTextStr(text);
  for (Integer i = 0; i < lines.Count(); ++i) names.push_back(lines.Get(i));
  return names;
}

// info only points to context and pickList and copies neither, so both have to outlive it.
void TpmParams::DescribeParamValue(const TParamRecord& param, qrv::TSessionContext* context, plat::NativeInt ref,
                                   qrv::TAnsiStrings* pickList, qrv::TParamObjectInfo& info) {
  info = qrv::TParamObjectInfo{};
  info.Context = context;
  info.DataType = param.DataType();
  info.Ident = ModuleText(param);
  info.ServerID = (param[pfInvisible] & param_list::paConfigString) ? 1 : 0;
  info.ObjRef = ref;
  if (!pickList) return;
  pickList->Clear();
  // A null key means there are no stored values to look up; the pick list is then handed on empty.
  if (!param.IsNull(pfID)) {
    for (const AnsiString& value : ParamValueTexts(param[pfID])) {
      // The count before the add is the index of the new entry: the third value gets 4 in a list
      // set and 2 otherwise.
      const Integer i = pickList->Count();
      pickList->AddObjectValue(value, info.DataType == ptListSet ? plat::NativeInt{1} << i : i);
    }
  }
  info.PickList = pickList;
}

// ---- properties and columns

void TpmParams::GetParamProperty(plat::TVariant& value, Integer paramID, Integer fieldIndex) {
  // Cleared first, so a field index out of range or an unknown parameter yields an empty variant
  // and no error.
  value = plat::TVariant();
  TParamRecord param;
  if (fieldIndex < 0 || fieldIndex >= ParamFieldCount || !FindParam(paramID, param)) return;
  switch (fieldIndex) {
    case pfDataType:
      value = param.DataType();
      return;
    case pfCLSIDRef:
      value = ModuleText(param);
      return;
    case pfFieldName:
      value = param[pfFieldName] != 0 ? StringText(param[pfFieldName], 32) : qrv::CheckFieldName(param.ShortName);
      return;
    case pfName:
      value = param.Name;
      return;
    case pfShortName:
      value = param.ShortName;
      return;
    default:
      // A null field leaves the variant empty, which lets the caller tell it from a stored 0.
      if (!param.IsNull(fieldIndex)) value = param[fieldIndex];
  }
}

// Goes through the same list as GetParamList, handler included, so a handler's changes show up in
// the nodes as well.
void TpmParams::GetParamColumns(qrv::IClientSession* session, Integer setID, qrv::IXMLNodes* items, Integer options,
                                Integer filter) {
  if (!items) return;
  qrv::TDataList* list = NewParamList();
  // Frees the list on every way out, exceptions included.
  std::unique_ptr<qrv::TDataList, void (*)(qrv::TDataList*)> holder(list, [](qrv::TDataList* l) { plat::Free(l); });
  FillParamList(session, setID, list, options, filter, true);
  qrv::TXMLNodes* node = items->Get_Handle();
  // Without this option the new items are added to those already there, so several sets can be
  // collected under one node.
  if (options & qrv::ploClearItems) node->ClearNodes();
  const Integer selected = options & (qrv::ploForList | qrv::ploForTable);
  for (Integer r = 0; r < list->Count(); ++r) {
    list->SetRecordIndex(r);
    auto column = [&](Integer c) { return list->Get_Sector(c); };
    const Integer attributes = column(pfInvisible)->Get_AsInteger();
    const Integer marks = attributes & (param_list::paForList | param_list::paForTable);
    // Drops a parameter only if the caller selects a kind and the parameter is marked solely for
    // the other one. With ploForList given, a parameter marked for tables goes, while one with
    // both marks or none stays.
    if (selected && marks && !(marks & selected)) continue;
    qrv::TXMLNodes* item = node->CreateNode("Item");
    const Integer dataType = column(pfDataType)->Get_AsInteger();
    AnsiString clsidText;
    // The column order matters: CLSID comes before EditStyle, whose default depends on the
    // clsidText found there.
    for (Integer c = 0; c < ParamFieldCount; ++c) {
      const AnsiString name = param_list::ListColumnNames[c];
      if (c == pfID || c == pfDataType) {
        // Written even when 0, unlike the other integer columns, which are left out of the item
        // when they are 0.
        item->SetValue(name, std::to_string(column(c)->Get_AsInteger()));
      } else if (c == pfCLSIDRef) {
        const AnsiString text = column(c)->Get_AsString();
        plat::TGUID guid{};
        // A GUID is given as the name of its module; a text that is no GUID, such as a
        // configuration string's name, is passed on unchanged.
        if (param_list::ParseCLSID(text, guid)) {
          clsidText = text;
          item->SetValue("Module", qrv::GetModuleIdentByStrCLSID(text));
        } else {
          item->SetValue("CLSID", text);
        }
      } else if (c == pfEditStyle) {
        Integer style = column(c)->Get_AsInteger();
        // Only a parameter with a module GUID and a real data type gets a default style; a style
        // stored with the parameter always wins.
        if (style == 0 && !clsidText.empty() && dataType != -1)
          style = qrv::EditStylesToInt(qrv::ParamEditStyle(dataType, 0));
        if (style != 0) item->SetValue(name, std::to_string(style));
      } else if (c == pfInvisible) {
        if (attributes & param_list::paConfigString) item->SetIntVal("ServerID", 1);
        item->SetIntVal(name, attributes);
      } else if (param_list::ColumnSize(c)) {
        item->SetValue(name, column(c)->Get_AsString());
      } else if (const Integer v = column(c)->Get_AsInteger(); v != 0) {
        item->SetValue(name, std::to_string(v));
      }
    }
    if (dataType == ptListItem || dataType == ptListSet) {
      qrv::TXMLNodes* values = item->NodeByName("Values", true);
      Integer i = 0;
      // Numbered like GetParamValueList, so a value chosen through the nodes means the same as one
      // chosen through the list.
      for (const AnsiString& value : ParamValueTexts(column(pfID)->Get_AsInteger())) {
        values->AddObjectValue(value, dataType == ptListSet ? (plat::Int64{1} << i) : i);
        ++i;
      }
    }
  }
  node->SetValue("JSONType", "ParamColumns");
  node->SetIsGroup(true);
}

}  // namespace config
