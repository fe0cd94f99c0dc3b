// Moving parameter sets between configurations inside configuration files:
// under the child "params" of the file's root, one nested node per name of
// a set's path, the node of the set carrying its parameters as packed data
// ("Data$Type" = "trs"). References that mean nothing in another
// configuration travel as texts: programs as the paths the script processor
// module gives them, module references as class identifiers, strings as
// their texts. Parameters are matched by identifier when read back.
#include "mParams.h"

#include "ABLX.h"
#include "ConfigUpdaterX.h"
#include "DBTypes.h"
#include "DataList.h"
#include "DataMan.h"
#include "PrjUtils.h"
#include "Streams.h"
#include "UText.h"
#include "XMLRequest.h"
#include "XMLTree.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

namespace config {

namespace param_exchange {

// The module that ExchangeServices asks for IConfigUpdater, through which program keys become
// paths and paths become keys again.
const plat::TGUID CLSID_ABLRunner = "{402D8060-D46B-11D4-B979-AEFA9C465309}"_guid;
const char* const ParamsNodeName = "params";
const char* const DataTypeValue = "Data$Type";
const char* const PackedKind = "trs";
// Set when only chosen parameters were written; ReadParamSet then keeps the parameters that the
// data does not mention.
const char* const PartialValue = "HasItems";
const char* const ValuesColumn = "Values";

// How a field of the parameter table travels.
enum TColumnKind { ckInteger, ckText, ckProgram, ckReference, ckString };

// The kind settles the column's width, the text WriteParam makes and the way ReadParamSet turns it
// back. A field not listed here travels as a plain integer, so a new field that holds a key of
// this configuration needs its own case, or the bare key would be carried over.
TColumnKind KindOf(Integer field) {
  switch (field) {
    case pfName:
    case pfShortName: return ckText;
    case pfOnEdit:
    case pfOnChange:
    case pfOnGetText:
    case pfOnDropDown:
    case pfOnCloseUpList:
    case pfOnInitialize: return ckProgram;
    case pfDataType:
    case pfCLSIDRef: return ckReference;
    case pfEditMask:
    case pfFieldName: return ckString;
    default: return ckInteger;
  }
}

Integer ColumnSize(Integer field) {
  switch (KindOf(field)) {
    case ckText: return field == pfName ? 128 : 32;
    case ckProgram:
    case ckReference: return 64;
    case ckString: return 32;
    default: return 0;
  }
}

// The fields that travel, in table order.
std::vector<Integer> ExportedFields() {
  // A field's position in this list is its column in TExportRow, in the export list and in the
  // reader's fields, so all of them must go by the same order. The set's key and the parent are
  // left out: the set is known by the node's path. WriteParam looks for a parameter's key in
  // column 0, which relies on pfID coming first.
  std::vector<Integer> fields;
  for (Integer i = 0; i < ParamFieldCount; ++i)
    if (i != pfParamMapID && i != pfParentID) fields.push_back(i);
  return fields;
}

// One row of a set's packed data: a text per column (integers as decimal
// text), absent for a null column.
using TExportRow = std::vector<std::optional<AnsiString>>;

// The one extra column, after the fields, holds the parameter's value list.
Integer ColumnCount() { return static_cast<Integer>(ExportedFields().size()) + 1; }

qrv::TDataList* NewExportList() {
  std::vector<TListColumn> columns;
  for (Integer field : ExportedFields()) columns.push_back({ParamFieldNames[field], ColumnSize(field)});
  columns.push_back({ValuesColumn, 0, true});
  return NewColumnList("ParamExport", columns);
}

// The rows packed in a node; none when the node has no data of its kind.
std::vector<TExportRow> ReadRows(qrv::TXMLNodes* node) {
  std::vector<TExportRow> rows;
  // An absent or empty stream is the normal state of a node just made by PathNode, and gives no
  // rows.
  plat::TMemoryStream* data = node->DataOrNull();
  if (!data || data->Size() == 0) return rows;
  // The reader works on a copy, so the node keeps its own data; the copy is wound back because
  // copying leaves its position at the end.
  auto* copy = new plat::TMemoryStream();
  copy->CopyFrom(data, 0);
  copy->Seek(0, plat::soFromBeginning);
  plat::TOwned<qrv::TTransporter> reader(plat::Construct<qrv::TTransporter>());
  reader->OpenStream(copy);
  std::vector<plat::TField*> fields;
  // A column that the data lacks gives a null field, and its cells stay absent below. Rows
  // therefore have the full number of columns even when the data was packed with fewer.
  for (Integer field : ExportedFields()) fields.push_back(reader->FindField(ParamFieldNames[field]));
  fields.push_back(reader->FindField(ValuesColumn));
  for (reader->First(); !reader->Eof(); reader->Next()) {
    TExportRow row(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] && !fields[i]->IsNull()) row[i] = fields[i]->AsString();
    rows.push_back(std::move(row));
  }
  return rows;
}

void WriteRows(qrv::TXMLNodes* node, const std::vector<TExportRow>& rows, bool partial) {
  qrv::TDataList* list = NewExportList();
  // Frees the list on every way out, including an exception while packing.
  std::unique_ptr<qrv::TDataList, void (*)(qrv::TDataList*)> holder(list, [](qrv::TDataList* l) { plat::Free(l); });
  for (const TExportRow& row : rows) {
    list->Append();
    for (size_t i = 0; i < row.size(); ++i) {
      // An absent cell is left unset in the new record, so null stays distinct from 0 and from an
      // empty text.
      if (!row[i]) continue;
      TComPtr<qrv::ISector> sector = list->Get_Sector(static_cast<Integer>(i));
      // Rows carry integers as decimal text, so "12" becomes the number 12 again here; a text that
      // is no number is stored as 0.
      if (sector->Get_DataType() == qrv::sdtInt)
        sector->Set_AsInteger(qrv::AnsiStrToIntDef(*row[i], 0));
      else
        sector->Set_AsString(*row[i]);
    }
    list->Post();
  }
  // The node's data is replaced as a whole, so a caller that wants to keep earlier rows must pass
  // them in again, as WriteParam does.
  node->FreeData();
  node->SetValue(DataTypeValue, PackedKind);
  node->SetBoolVal(PartialValue, partial);
  qrv::PackData(list, node->Data());
}

// The node of a path under "params", made when asked.
qrv::TXMLNodes* PathNode(qrv::TXMLNodes* params, const std::vector<AnsiString>& names, bool create) {
  // Without create, the first missing name ends the walk with null. An empty list of names gives
  // the params node itself.
  qrv::TXMLNodes* node = params;
  for (const AnsiString& name : names) {
    if (!node) return nullptr;
    node = node->NodeByName(name, create);
  }
  return node;
}

std::vector<AnsiString> SplitPath(const AnsiString& path) {
  std::vector<AnsiString> names;
  size_t start = 0;
  // The bound includes the size so that a trailing separator yields an empty last name: "A\B"
  // gives "A" and "B", while "A\" moves start to 2, the size, and gives "A" and "". An empty path
  // gives one empty name.
  while (start <= path.size()) {
    const size_t slash = path.find('\\', start);
    names.push_back(path.substr(start, slash == AnsiString::npos ? AnsiString::npos : slash - start));
    if (slash == AnsiString::npos) break;
    start = slash + 1;
  }
  return names;
}

bool IsPackedNode(qrv::TXMLNodes* node) {
  return node->HasData() && plat::AnsiSameText(node->GetValue(DataTypeValue), PackedKind);
}

bool ParseCLSID(const AnsiString& text, plat::TGUID& guid) {
  // Cleared first, so a text of the wrong length leaves a zero identifier. The length is that of a
  // GUID written with braces and hyphens.
  guid = plat::TGUID{};
  return text.size() == 38 && plat::TryStringToGUID(text, guid);
}

bool IsNumber(const AnsiString& text) {
  if (text.empty()) return false;
  // "-12" passes, while "-" alone fails because no digit follows the sign. The size of the number
  // is not checked.
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace param_exchange

// The script processor's program export and the type mapper, either absent.
TpmParams::TExchangeServices TpmParams::ExchangeServices() {
  // Both members start empty and stay so when the service is absent; WriteParam and ReadParamSet
  // test each one before using it.
  TExchangeServices services;
  TComPtr<qrv::IProjectModule> runner;
  if (CheckModule(param_exchange::CLSID_ABLRunner, runner) && runner)
    runner->QueryInterface(qrv::IConfigUpdater::IID, services.Programs.PPV());
  CheckInterface(services.Mapper);
  return services;
}

// ---- writing

void TpmParams::WriteParam(qrv::IClientSession* session, qrv::TXMLNodes* params, const TParamRecord& param,
                           bool partial) {
  using namespace param_exchange;
  // The path of the parameter's own set decides the node, whichever set the export began with.
  // Without a path there is nowhere to write, and the parameter is skipped.
  const std::vector<AnsiString> names = PathNames(param[pfParamMapID], MaxPathAncestors);
  if (names.empty()) return;
  // Texts for the references, found before the node is touched.
  TExportRow row(static_cast<size_t>(ColumnCount()));
  const TExchangeServices services = ExchangeServices();
  qrv::IConfigUpdater* programs = services.Programs.Get();
  qrv::IABLMapper* mapper = services.Mapper.Get();
  const std::vector<Integer> fields = ExportedFields();
  for (size_t column = 0; column < fields.size(); ++column) {
    const Integer field = fields[column];
    // A null field leaves its cell absent, which ReadParamSet passes over.
    if (param.IsNull(field)) continue;
    const Integer value = param[field];
    switch (KindOf(field)) {
      case ckInteger:
        row[column] = std::to_string(value);
        break;
      case ckText:
        row[column] = field == pfName ? param.Name : param.ShortName;
        break;
      case ckString:
        // The widths pair with the string tables used on reading: 64 with AddStr064 for the edit
        // mask, 32 with AddStr032 for the field name.
        row[column] = StringText(value, field == pfEditMask ? 64 : 32);
        break;
      case ckProgram: {
        char buffer[1024] = {};
        qrv::TText path(buffer, sizeof(buffer));
        // The exporter gets the node above "params", so that a program goes into the same file
        // beside the parameters. A zero key, a missing exporter, a refusal or an empty path leaves
        // the decimal key in the cell.
        const bool written = value != 0 && programs &&
                             programs->ExportConfigObject(session, qrv::NodeInterface(params->Parent() ? params->Parent() : params).Get(), value, &path) &&
                             !path.IsEmpty();
        row[column] = written ? path.AsAnsiString() : AnsiString(std::to_string(value));
        break;
      }
      case ckReference:
        if (field == pfCLSIDRef) {
          row[column] = ModuleText(param);
        } else if (value >= ptFirstObjectType && mapper) {
          // Types from ptFirstObjectType up are numbered per configuration, so they travel by
          // name, looked up together with the module's text. Lower types, and those without a
          // name, travel as numbers; ReadParamSet tells the two apart with IsNumber.
          AnsiString typeName;
          mapper->GetModuleObjTypeName(typeName, session, value, ModuleText(param));
          row[column] = typeName.empty() ? AnsiString(std::to_string(value)) : typeName;
        } else {
          row[column] = std::to_string(value);
        }
        break;
    }
  }
  AnsiString values;
  const std::vector<AnsiString> texts = ParamValueTexts(param[pfID]);
  // The separator goes only between lines: "a" and "b" become "a\r\nb", which ReadParamSet splits
  // into the same two lines.
  for (size_t i = 0; i < texts.size(); ++i) values += (i ? "\r\n" : "") + texts[i];
  row.back() = values;
  qrv::TXMLNodes* node = PathNode(params, names, true);
  // A node holds the whole set while parameters arrive one at a time, so the rows already there
  // are read, one is replaced or added, and all are packed again. A repeated export of the same
  // key replaces its row instead of doubling it.
  std::vector<TExportRow> rows = ReadRows(node);
  const AnsiString key = std::to_string(param[pfID]);
  auto same = std::find_if(rows.begin(), rows.end(), [&](const TExportRow& r) { return r[0] && *r[0] == key; });
  if (same == rows.end())
    rows.push_back(std::move(row));
  else
    *same = std::move(row);
  // The flag is rewritten with each parameter, so the last write to a node decides whether it
  // counts as partial.
  WriteRows(node, rows, partial);
}

void TpmParams::WriteParamSet(qrv::IClientSession* session, qrv::TXMLNodes* root, Integer setID,
                              const std::vector<Integer>& keys) {
  // The caller may pass either the file's root or the "params" node itself.
  qrv::TXMLNodes* params = plat::AnsiSameText(root->Name(), param_exchange::ParamsNodeName)
                               ? root
                               : root->NodeByName(param_exchange::ParamsNodeName, true);
  // With keys given, setID plays no part: each parameter goes to the node of its own set, marked
  // partial. Keys that match no parameter are skipped.
  if (!keys.empty()) {
    for (Integer key : keys) {
      TParamRecord param;
      if (FindParam(key, param)) WriteParam(session, params, param, true);
    }
    return;
  }
  std::set<Integer> visited;
  std::function<void(Integer)> writeSet = [&](Integer set) {
    // A set already written is not entered again, so sets that lead back to each other cannot
    // recurse without end: with A under B and B under A, the second visit to A returns at once.
    if (!visited.insert(set).second) return;
    for (const TParamSetNode& child : ChildSets(set)) writeSet(child.ID);
    const std::vector<TParamRecord> own = ParamsOfSet(set);
    for (const TParamRecord& param : own) WriteParam(session, params, param, false);
  };
  writeSet(setID);
}

WordBool TpmParams::ExportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, Integer objID,
                                       qrv::TText* path) {
  if (!nodes) return plat::WordFalse;
  // The set is written before the path is looked at, so a call without a path still fills the
  // nodes although it answers false.
  WriteParamSet(session, nodes->Get_Handle(), objID, {});
  if (!path) return plat::WordFalse;
  TParamSetNode node;
  if (!FindSet(objID, node)) return plat::WordFalse;
  path->Assign(SetPath(objID));
  return plat::WordTrue;
}

// ---- reading

void TpmParams::ReadParamSet(qrv::IClientSession* session, Integer setID, qrv::TXMLNodes* node) {
  using namespace param_exchange;
  const bool partial = node->GetBoolVal(PartialValue);
  // Starts with all parameters of the set and loses each one that a row matches; what remains at
  // the end is missing from the data.
  std::vector<TParamRecord> unmatched = ParamsOfSet(setID);
  const TExchangeServices services = ExchangeServices();
  qrv::IConfigUpdater* programs = services.Programs.Get();
  qrv::IABLMapper* mapper = services.Mapper.Get();
  TComPtr<qrv::IConfigurator> configurator = Configurator();
  TComPtr<qrv::IConfigResource> strings = ConfigStrings();
  // Program paths are resolved from the top of the file, not from the set's node.
  qrv::TXMLNodes* root = node;
  while (root->Parent()) root = root->Parent();
  const std::vector<Integer> fields = ExportedFields();
  for (const TExportRow& row : ReadRows(node)) {
    // Columns are not field numbers, since two fields do not travel, so the position is searched
    // for.
    const size_t shortColumn = static_cast<size_t>(
        std::find(fields.begin(), fields.end(), static_cast<Integer>(pfShortName)) - fields.begin());
    const AnsiString shortName = row[shortColumn].value_or(AnsiString());
    TParamRecord param;
    bool isNew = true;
    // The match ignores case, and a matched parameter is taken out of the list. A second row with
    // the same identifier therefore cannot overwrite the first; it takes another parameter of that
    // identifier, or becomes a new one.
    for (auto it = unmatched.begin(); it != unmatched.end(); ++it)
      if (plat::AnsiSameText(it->ShortName, shortName)) {
        param = *it;
        unmatched.erase(it);
        isNew = false;
        break;
      }
    if (isNew) {
      // A new parameter begins with every field null, so only the set's key and the cells present
      // in the row get values.
      param.Nulls.set();
      param.Values[pfParamMapID] = setID;
      param.Nulls[pfParamMapID] = false;
    }
    // Fetched ahead of the loop because converting the data type needs it, wherever the two
    // columns stand.
    AnsiString moduleText;
    const size_t moduleColumn = static_cast<size_t>(
        std::find(fields.begin(), fields.end(), static_cast<Integer>(pfCLSIDRef)) - fields.begin());
    if (row[moduleColumn]) moduleText = *row[moduleColumn];
    for (size_t column = 0; column < fields.size(); ++column) {
      const Integer field = fields[column];
      // The key in the data belongs to the source configuration and is not taken over. The module
      // reference is settled together with the data type. An absent cell leaves a matched
      // parameter's field as it was.
      if (!row[column] || field == pfID || field == pfCLSIDRef) continue;
      const AnsiString& text = *row[column];
      Integer value = 0;
      switch (KindOf(field)) {
        case ckText:
          (field == pfName ? param.Name : param.ShortName) = text;
          param.Nulls[static_cast<size_t>(field)] = false;
          // Skips the numeric store after the switch: these two texts live in the record's own
          // members.
          continue;
        case ckProgram:
          // Without the script processor a matched parameter keeps its program, and a new one
          // stays null.
          if (!programs) continue;
          value = programs->ImportConfigObject(session, qrv::NodeInterface(root).Get(), text);
          break;
        case ckString:
          value = text.empty() || !strings ? 0 : field == pfEditMask ? strings->AddStr064(text) : strings->AddStr032(text);
          break;
        case ckReference: {
          value = IsNumber(text) ? qrv::AnsiStrToIntDef(text, -1) : -1;
          // For this type the module text names a configuration string rather than a class, so the
          // reference becomes a string key.
          if (value == ptConfigString) {
            if (strings) {
              param.Values[pfCLSIDRef] = strings->FindStrChars(moduleText.c_str(), 64, plat::WordTrue);
              param.Nulls[pfCLSIDRef] = false;
            }
          } else {
            // A type name is mapped back to the number it has here; without a mapper it stays -1.
            // A numeric text such as "7" is used as it is.
            if (!IsNumber(text) && mapper) value = mapper->GetModuleObjType(session, text, moduleText);
            plat::TGUID clsid{};
            // A text that is no class identifier leaves the reference unchanged.
            if (configurator && ParseCLSID(moduleText, clsid)) {
              param.Values[pfCLSIDRef] = configurator->GetRefOfCLSID(clsid);
              param.Nulls[pfCLSIDRef] = false;
            }
          }
          break;
        }
        case ckInteger:
          value = qrv::AnsiStrToIntDef(text, 0);
          break;
      }
      param.Values[static_cast<size_t>(field)] = value;
      param.Nulls[static_cast<size_t>(field)] = false;
    }
    // The module reference was taken from the file: the data type's change
    // must not replace it.
    StoreParam(param, isNew, false, nullptr);
    // Done after the parameter is stored, because the values are filed under its key. An absent
    // cell leaves the existing values alone.
    if (row.back()) {
      std::vector<AnsiString> lines;
      qrv::TAnsiStrings list;
      list.SetTextStr(*row.back());
      for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
      SetParamValues(param[pfID], lines, nullptr);
    }
  }
  // A partial export says nothing about the other parameters, so they stay; a full one describes
  // the whole set, and what it lacks is deleted.
  if (partial) return;
  for (auto it = unmatched.rbegin(); it != unmatched.rend(); ++it) DeleteParam((*it)[pfID], nullptr);
}

Integer TpmParams::ImportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, const AnsiString& path) {
  using namespace param_exchange;
  if (!nodes || path.empty()) return 0;
  // The set is found before the file is searched, so its key is returned even when the nodes hold
  // no data for the path.
  const Integer setID = FindParamSet(path, plat::WordTrue);
  qrv::TXMLNodes* root = nodes->Get_Handle();
  qrv::TXMLNodes* params = plat::AnsiSameText(root->Name(), ParamsNodeName) ? root
                                                                             : root->NodeByName(ParamsNodeName, false);
  qrv::TXMLNodes* node = params ? PathNode(params, SplitPath(path), false) : nullptr;
  if (setID != 0 && node && IsPackedNode(node)) ReadParamSet(session, setID, node);
  return setID;
}

WordBool TpmParams::ImportConfigNodes(qrv::IClientSession* session, qrv::IXMLNodes* nodes) {
  using namespace param_exchange;
  if (!nodes) return plat::WordFalse;
  qrv::TXMLNodes* params = nodes->Get_Handle()->NodeByName(ParamsNodeName, false);
  // A file without parameter sets is not an error.
  if (!params) return plat::WordTrue;
  // Visits the tree from the top, building each node's path on the way, and hands that path to
  // ImportConfigObject, which finds the node again from the root. Nodes without packed data are
  // only steps of a path.
  std::function<void(qrv::TXMLNodes*, const AnsiString&)> walk = [&](qrv::TXMLNodes* node, const AnsiString& path) {
    if (IsPackedNode(node)) ImportConfigObject(session, nodes, path);
    for (Integer i = 0; i < node->GetNodeCount(); ++i) {
      qrv::TXMLNodes* child = node->GetNode(i);
      walk(child, path.empty() ? child->Name() : path + "\\" + child->Name());
    }
  };
  // Starts below "params", whose own name is not part of a set's path.
  for (Integer i = 0; i < params->GetNodeCount(); ++i) walk(params->GetNode(i), params->GetNode(i)->Name());
  return plat::WordTrue;
}

}  // namespace config
