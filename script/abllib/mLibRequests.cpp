// Requests of the browser's and the desktop client's editors of script
// values: user settings, the work-place tree, object kinds and their
// parameters, the period sources of a month, date ranges, the list of
// script types and memo texts. A token this module does not know is left
// to the framework's own commands.
#include "CfgRegistry.h"
#include "CompPrj.h"
#include "DateUtils.h"
#include "ParamObjects.h"
#include "PayDays.h"
#include "PrjUtils.h"
#include "RegistryInf.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "mABLLib.h"

namespace abllib {

namespace {

using qrv::IClientSession;
using qrv::IXMLNodes;
using qrv::IXMLRequest;
using qrv::TXMLNodes;

// HandleLibRequest switches on the position of the token in this array, so a new token must go to
// the same place here and in TLibCommand.
const char* const LibCommands[] = {"GetUserValue",       "SetUserValue",  "GetGroupTree",   "SelectObject",
                                   "GetObjectParams",    "GetRangeSourceList", "GetDateRange", "SetDateRange",
                                   "GetABLObjectList",   "GetABLObjectInfo",   "TypeListChanged", "GetMemoText",
                                   "SetMemoText"};

// Values count from 0 in the order of LibCommands: GetUserValue is 0, GetABLObjectList is 8 and
// SetMemoText is 12.
enum TLibCommand : Integer {
  lcGetUserValue, lcSetUserValue, lcGetGroupTree, lcSelectObject, lcGetObjectParams, lcGetRangeSourceList,
  lcGetDateRange, lcSetDateRange, lcGetABLObjectList, lcGetABLObjectInfo, lcTypeListChanged, lcGetMemoText,
  lcSetMemoText
};

// The data types of plain values that the types list offers before the
// object types.
constexpr Integer LastDataType = 18;
// Given to GetObjectName as the object type, with the index of the plain data type as the object.
constexpr Integer DataTypeClass = 2063;

TXMLNodes* ResultNode(IXMLRequest* request) { return qrv::NodeOf(request->CreateResult().Get()); }

// ---- user values

enum TUserValueKind { uvString, uvInt, uvFloat, uvBool, uvData };

// A type that is empty or not listed is handled as a string, so reading and writing agree on the
// kind for the same Type parameter.
TUserValueKind UserValueKind(const AnsiString& type) {
  static const char* const kinds[] = {"int", "float", "bool", "data"};
  switch (qrv::AnsiStringIndex(type, kinds)) {
    case 0: return uvInt;
    case 1: return uvFloat;
    case 2: return uvBool;
    case 3: return uvData;
    default: return uvString;
  }
}

// Chooses between the shared place and the user's own for the same Path. Reading and writing both
// come through here, so a value is read back from where it was written. When the result is false,
// both callers stop without touching a value.
bool OpenUserValuePlace(qrv::TRegistryHelper& registry, IClientSession* session, IXMLRequest* request) {
  const AnsiString path = request->Get_Param("Path");
  if (request->Get_BoolPrm("AllUsers")) return registry.OpenPath(path, qrv::IRemoteRegistry::IID);
  return registry.OpenUserPath(session, path);
}

void GetUserValue(qrv::IProjectManager* project, IClientSession* session, IXMLRequest* request) {
  qrv::TRegistryHelper registry(project);
  // The request still counts as handled when the place cannot be opened; it just gets no result
  // node.
  if (!OpenUserValuePlace(registry, session, request)) return;
  const AnsiString name = request->Get_Param("Name");
  TXMLNodes* result = ResultNode(request);
  switch (UserValueKind(request->Get_Param("Type"))) {
    case uvInt: result->SetIntVal("Result", registry.ReadInteger(name)); break;
    case uvFloat: result->SetValue("Result", qrv::FloatToAnsiStr(registry.ReadFloat(name))); break;
    case uvBool: result->SetBoolVal("Result", registry.ReadBoolean(name)); break;
    // Binary data goes into the data of the result node, so there is no "Result" value for this
    // kind.
    case uvData: registry.ReadStream(name, result->GetData()); break;
    case uvString: result->SetValue("Result", registry.ReadString(name)); break;
  }
}

void SetUserValue(qrv::IProjectManager* project, IClientSession* session, IXMLRequest* request) {
  // Tested before the registry is opened, so a refused request changes nothing. A user's own
  // settings need no special right.
  if (request->Get_BoolPrm("AllUsers"))
    CheckConfigurationRight(session, "Недостаточно прав для изменения общих настроек");
  qrv::TRegistryHelper registry(project);
  if (!OpenUserValuePlace(registry, session, request)) return;
  const AnsiString name = request->Get_Param("Name");
  switch (UserValueKind(request->Get_Param("Type"))) {
    case uvInt: registry.WriteInteger(name, request->Get_IntPrm("Value")); break;
    // Text that is not a number is stored as 0 instead of raising an error.
    case uvFloat: registry.WriteFloat(name, qrv::AnsiStrToFloatDef(request->Get_Param("Value"), 0)); break;
    case uvBool: registry.WriteBoolean(name, request->Get_BoolPrm("Value")); break;
    case uvData:
      // A request without attached data writes nothing, so the stored value stays as it was. The
      // position is set to 0 first so that the whole stream is written, wherever it stood.
      if (plat::TMemoryStream* data = request->Get_Handle()->DataOrNull()) {
        data->SetPosition(0);
        registry.WriteStream(name, data);
      }
      break;
    case uvString: registry.WriteString(name, request->Get_Param("Value")); break;
  }
}

// ---- the work-place tree

// A node's own "ID": the "Sections" node between a work place and its
// sections has none (a look-up that climbs to the parents would find the
// work place's).
bool HasWorkPlaceID(const TXMLNodes* node) { return node->Parent() && !node->GetValue("ID").empty(); }

// Searches depth first and returns the first match, or nullptr. The root cannot match because
// HasWorkPlaceID asks for a parent; NodeOfID covers the root instead.
TXMLNodes* FindByID(TXMLNodes* node, Integer id) {
  if (HasWorkPlaceID(node) && node->GetIntVal("ID") == id) return node;
  for (Integer i = 0; i < node->NodeCount(); ++i)
    if (TXMLNodes* found = FindByID(node->GetNode(i), id)) return found;
  return nullptr;
}

// ID 0 stands for the root, as it does in PathToCurrent, which puts 0 into the path for it.
TXMLNodes* NodeOfID(const TWorkPlaceTree& tree, Integer id) {
  return id == 0 ? tree.Root.get() : FindByID(tree.Root.get(), id);
}

// The IDs from group down to the parent of current, or group alone when
// current does not lie below it. Nodes without an ID of their own are
// passed over.
std::vector<Integer> PathToCurrent(const TWorkPlaceTree& tree, Integer group, Integer current) {
  std::vector<Integer> path;
  TXMLNodes* node = current != 0 ? FindByID(tree.Root.get(), current) : nullptr;
  // Starts at the parent, so current itself is not in the path. Take root, work place 10, its
  // "Sections" node and section 12 below that. For current 12 and group 0 the climb skips
  // "Sections", takes 10, then 0 for the root, and gives {0, 10}; for group 10 it gives {10}.
  for (TXMLNodes* up = node ? node->Parent() : nullptr; up; up = up->Parent()) {
    if (up->Parent() && !HasWorkPlaceID(up)) continue;
    const Integer id = up->Parent() ? static_cast<Integer>(up->GetIntVal("ID")) : 0;
    // The climb runs upwards, so inserting at the front leaves the path in order from the top
    // down, as FillTreeLevel follows it.
    path.insert(path.begin(), id);
    if (id == group) return path;
  }
  // Reached when current is 0, is not in the tree, or has no ancestor equal to group. The path is
  // therefore never empty, and its first entry is always group.
  return {group};
}

bool NodeHasChildren(const TWorkPlaceTree& tree, Integer id) {
  const TXMLNodes* node = NodeOfID(tree, id);
  return node && node->NodeCount() > 0;
}

// Lists the children of path[at] and goes deeper just for the child that is next on the path. With
// path {0, 10} the root's children are listed, and item 10 is marked expanded and holds its own
// children; the other items are sent closed.
void FillTreeLevel(const TWorkPlaceTree& tree, TXMLNodes* target, const std::vector<Integer>& path, size_t at) {
  TXMLNodes* node = NodeOfID(tree, path[at]);
  // An ID no longer in the tree, or a node without children, adds no items.
  if (!node || node->NodeCount() == 0) return;
  // Steps over the node that only holds the sections, so the sections appear directly below their
  // work place.
  if (TXMLNodes* sections = node->NodeByName("Sections", false)) node = sections;
  const Integer next = at + 1 < path.size() ? path[at + 1] : 0;
  for (Integer i = 0; i < node->NodeCount(); ++i) {
    TXMLNodes* child = node->GetNode(i);
    const Integer id = static_cast<Integer>(child->GetIntVal("ID"));
    TXMLNodes* item = target->CreateNode("item");
    item->SetIntVal("id", id);
    item->SetValue("text", child->GetValue("Name"));
    // Tells the editor whether the item can be opened; its children are sent with this reply only
    // when the item lies on the path.
    item->SetValue("leaf", NodeHasChildren(tree, id) ? "false" : "true");
    // The size test is needed because next is 0 at the end of the path, and a child whose ID reads
    // as 0 would otherwise match and lead past the last entry.
    if (at + 1 < path.size() && id == next) {
      item->SetValue("expanded", "true");
      FillTreeLevel(tree, item, path, at + 1);
    }
  }
}

// ---- object kinds

qrv::TParamObjectInfo ObjectKind(TpmABLLib& module, IClientSession* session, Integer dataType,
                                 const AnsiString& clsid) {
  // Gathers what the parameter functions need to know about an object: the session's context, the
  // type number and the class identifier.
  qrv::TParamObjectInfo info;
  info.Context = module.GetContext(session);
  info.DataType = dataType;
  info.SetGUIDInfo(clsid);
  return info;
}

// Adds each leading part of a dotted name, so that the text already typed appears in the list with
// its parents. "A.B.C" adds "A", "A.B" and "A.B.C".
void AddParamPrefixes(TXMLNodes* params, const AnsiString& text) {
  AnsiString commas = text;
  // SetCommaText splits at commas, so the dots are replaced first; the prefixes are then joined
  // with dots again.
  for (char& c : commas)
    if (c == '.') c = ',';
  qrv::TAnsiStrings parts;
  parts.SetCommaText(commas);
  AnsiString prefix;
  for (Integer i = 0; i < parts.Count(); ++i) {
    prefix += (i == 0 ? "" : ".") + parts.Strings(i);
    // The list already holds the object's own parameters, and the first part is often one of them,
    // so names present are not added twice.
    if (params->IndexOf(prefix) < 0) params->Add(prefix);
  }
}

void GetObjectParams(TpmABLLib& module, IClientSession* session, IXMLRequest* request) {
  TXMLNodes* params = ResultNode(request)->NodeByName("Params", true);
  const AnsiString webIdent = request->Get_Param("Module");
  qrv::TParamObjectInfo info = ObjectKind(module, session, request->Get_IntPrm("ObjType"),
                                          qrv::GetRegistrySectionAnsiValue("WEBIDENT", webIdent, webIdent));
  // The object's own parameters come first. If they cannot be listed, the text is not looked at.
  if (!qrv::GetObjectParamList(info, params)) return;
  const AnsiString text = request->Get_Param("Text");
  if (text.empty()) return;
  AddParamPrefixes(params, text);
  qrv::TAnsiStrings below;
  // The order counts: CheckObjectParamInfo applies the text to info, and the second list is then
  // taken from that info. For text "A.B" and a parameter "C" below it, "A.B.C" is added.
  if (qrv::CheckObjectParamInfo(info, text) && qrv::GetObjectParamList(info, &below))
    for (Integer i = 0; i < below.Count(); ++i) params->Add(text + "." + below.Strings(i));
}

void SelectObject(TpmABLLib& module, IClientSession* session, IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  qrv::TParamObjectInfo info =
      ObjectKind(module, session, request->Get_BoolPrm("OnlyView") ? -objType : objType, request->Get_Param("CLSID"));
  qrv::EditParamObject(info, nullptr);
}

void GetABLObjectInfo(TpmABLLib& module, IClientSession* session, IXMLRequest* request) {
  qrv::TParamObjectInfo info =
      ObjectKind(module, session, request->Get_IntPrm("ObjType"), request->Get_Param("CLSID"));
  // Must run before the result is filled, because DataType, Module and EditStyle are read from
  // info as this call leaves it. Its return value is not used, so "Result" does not tell whether
  // the text was recognised.
  qrv::CheckObjectParamInfo(info, request->Get_Param("Text"));
  TXMLNodes* result = ResultNode(request);
  result->SetBoolVal("Result", true);
  result->SetIntVal("DataType", info.DataType);
  result->SetValue("Module", qrv::GetModuleIdentByStrCLSID(info.Ident));
  result->SetIntVal("EditStyle", qrv::GetParamObjectStyle(info));
}

// ---- periods and date ranges

void GetRangeSourceList(const qrv::TCalcRangeConfig& config, IXMLRequest* request) {
  qrv::TCalcRange range{request->Get_IntPrm("Range")};
  // A range given by the caller wins; Year and Month are used only when Range is 0.
  if (range.Range == 0)
    range = qrv::CreateRange(config, request->Get_IntPrm("Year"), request->Get_IntPrm("Month"), 0, 0, 0);
  const Integer year = range.Year(config), month = range.Month(config);
  // Source texts are worded for a given month, so a range without a year or month gets no list and
  // no result node.
  if (year == 0 || month == 0) return;
  TXMLNodes* items = ResultNode(request)->NodeByName("Items", true);
  const auto add = [&](Integer from, Integer to) {
    for (Integer source = from; source <= to; ++source)
      items->AddObjectValue(qrv::GetSourceRangeText(config, year, month, source), source);
  };
  const Integer disp = config.SourceDisp;
  // The entries go out in display order: sources 1 to disp, then source 0, then disp + 1 to 2 *
  // disp - 1. If SourceDisp were 12, that would be 1 to 12, the entry for 0, and 13 to 23.
  add(1, disp);
  // The entry for source 0 carries text without a source number, and a caller that needs a
  // definite source leaves it out with NotNull.
  if (!request->Get_BoolPrm("NotNull")) items->Add(qrv::GetSourceRangeText(config, year, month, 0));
  add(disp + 1, 2 * disp - 1);
}

void GetDateRange(IXMLRequest* request) {
  qrv::TDateRange range{request->Get_IntPrm("Value")};
  TXMLNodes* result = ResultNode(request);
  // A bound of 0 is an open end, and its value is left out of the reply instead of being sent as a
  // date.
  if (const Integer first = range.FirstDate()) result->SetValue("StartDate", qrv::DateToAnsiStr(first));
  if (const Integer last = range.LastDate()) result->SetValue("EndDate", qrv::DateToAnsiStr(last));
}

// Empty text gives 0, the same open end that GetDateRange leaves out. JSON requests send ISO 8601
// dates; other requests send text that AnyStrToDate reads and DateToIntDate turns into a whole day
// number.
Integer DateParam(IXMLRequest* request, const char* name) {
  const AnsiString text = request->Get_Param(name);
  if (text.empty()) return 0;
  if (request->Get_IsJSON()) return qrv::ISO8601ToDate(text);
  return qrv::DateToIntDate(qrv::AnyStrToDate(text));
}

// The reverse of GetDateRange: packs two dates into the single number that is stored, and returns
// the display text with it so that the editor needs no second request.
void SetDateRange(IXMLRequest* request) {
  qrv::TDateRange range;
  range.SetFirstDate(DateParam(request, "StartDate"));
  range.SetLastDate(DateParam(request, "EndDate"));
  TXMLNodes* result = ResultNode(request);
  result->SetIntVal("Value", range.Range);
  result->SetValue("Text", range.Text());
}

// ---- memo texts

void SetMemoText(TpmABLLib& module, IXMLRequest* request) {
  TComPtr<plat::IStream> content;
  // With no stream in the request nothing is stored and no ID is returned.
  if (!request->GetStream(content, plat::WordFalse) || !content) return;
  TXMLNodes root;
  // The stream is an XML document around the memo, so it is parsed first and just the content of
  // its root is stored.
  qrv::LoadXMLNodeFromStream(&root, content.Get());
  // The ID in the reply is the one WriteStoredText returns, so the caller must keep that one and
  // not the ID it sent.
  const Integer id =
      module.WriteStoredText(root.Content(), qrv::IStringManager::IID, request->Get_IntPrm("ID"), false);
  ResultNode(request)->SetIntVal("ID", id);
}

}  // namespace

// Raises the caller's message unless the session belongs to an administrator or has configuration
// enabled. A null session is refused too, so callers may pass one without testing it.
void CheckConfigurationRight(IClientSession* session, const char* message) {
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled())) throw plat::Exception(message);
}

void TpmABLLib::GetGroupTree(IXMLRequest* request) {
  const Integer group = request->Get_IntPrm("GroupID");
  Integer current = request->Get_IntPrm("Current");
  // ObjRef names the current node when Current is missing or 0.
  if (current == 0) current = request->Get_IntPrm("ObjRef");
  // One snapshot for the whole walk: a reload meanwhile cannot mix two trees.
  const TWorkPlaceTreeRef tree = RefreshWorkPlaces();
  // Set before the tree is tested, so the caller learns the current node even when there is no
  // tree to send.
  if (current != 0) ResultNode(request)->SetIntVal("Current", current);
  if (!tree) return;
  const std::vector<Integer> path = PathToCurrent(*tree, group, current);
  TXMLNodes* target = request->Get_Handle()->NodeByName("Result\\Tree", true);
  // Starts at path[0], which is group, so the reply holds the level below the requested node and,
  // nested in it, the levels that lead to current.
  FillTreeLevel(*tree, target, path, 0);
}

void TpmABLLib::GetABLObjectList(IXMLRequest* request) {
  TXMLNodes* items = ResultNode(request)->NodeByName("Items", true);
  const bool params = request->Get_BoolPrm("Params");
  // With Params the list offers types for a parameter: plain data types 0 to 18 come first, and
  // script types with a nonzero Info are dropped below.
  if (params)
    for (Integer i = 0; i <= LastDataType; ++i) {
      TXMLNodes* item = items->CreateNode("item");
      item->SetIntVal("Index", i);
      item->SetValue("Name", GetObjectName(nullptr, DataTypeClass, i, 0, 0));
    }
  for (const TScriptTypeRow& row : ScriptTypes()) {
    // Rows with an index below 1 are left out in both modes.
    if (row.Index < 1 || (params && row.Info != 0)) continue;
    TXMLNodes* item = items->CreateNode("item");
    item->SetIntVal("Index", row.Index);
    item->SetValue("Name", row.Ident);
    item->SetIntVal("Info", row.Info);
    item->SetValue("CLSID", row.CLSID);
    // An InhObj of 0 or less is sent as 0, so the client has one value for a type with no base.
    item->SetIntVal("Base", row.InhObj > 0 ? row.InhObj : 0);
  }
  TComPtr<qrv::IConfigurator> configurator;
  // The items are complete except for their Module text by now, so without the configurator the
  // list still goes out, just without those names.
  if (!CheckInterface(configurator) || !configurator) return;
  for (Integer i = 0; i < items->NodeCount(); ++i) {
    TXMLNodes* item = items->GetNode(i);
    plat::TGUID clsid{};
    // The plain data types added above carry no CLSID, so they fail to parse here and are passed
    // over.
    if (!plat::TryStringToGUID(item->GetValue("CLSID"), clsid)) continue;
    qrv::TText text;
    configurator->GetInterfaceText(clsid, &text);
    item->SetValue("Module", text.AsAnsiString());
  }
}

bool TpmABLLib::HandleLibRequest(IClientSession* session, IXMLRequest* request) {
  // A token that is not in LibCommands reaches the default branch, and false tells the caller to
  // look elsewhere. True means that the token was taken, not that a result was written.
  switch (qrv::AnsiStringIndex(request->Get_Token(), LibCommands)) {
    case lcGetUserValue: GetUserValue(Project(), session, request); break;
    case lcSetUserValue: SetUserValue(Project(), session, request); break;
    case lcGetGroupTree: GetGroupTree(request); break;
    case lcSelectObject: SelectObject(*this, session, request); break;
    case lcGetObjectParams: GetObjectParams(*this, session, request); break;
    case lcGetRangeSourceList: GetRangeSourceList(CalcRange(), request); break;
    case lcGetDateRange: GetDateRange(request); break;
    case lcSetDateRange: SetDateRange(request); break;
    case lcGetABLObjectList: GetABLObjectList(request); break;
    case lcGetABLObjectInfo: GetABLObjectInfo(*this, session, request); break;
    // Takes nothing from the request and writes no result; the call is only a notice to the
    // module.
    case lcTypeListChanged: TypeListChanged(); break;
    case lcGetMemoText:
      // Reads with the same interface identifier that SetMemoText writes with, so an ID returned
      // there can be read back here.
      ResultNode(request)->SetContent(ReadStoredText(request->Get_IntPrm("ID"), qrv::IStringManager::IID, false));
      break;
    case lcSetMemoText: SetMemoText(*this, request); break;
    default: return false;
  }
  return true;
}

}  // namespace abllib
