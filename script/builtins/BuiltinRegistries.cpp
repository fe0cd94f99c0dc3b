/*
 * Serves script calls on registry keys, nodes, entries and settings files. The global procedures
 * hand out a key of the session or build a new object; from a key the script reaches nodes, and
 * from a node its entries, each of them lent. The member functions first test the member number
 * and return false when it is not theirs, then find the object behind the call and act on it.
 * Changes to nodes and entries pass two gates on the way: a debugger watch is turned away first,
 * then CheckWritable refuses the key with the server's settings.
 */
#include "BuiltinRegistries.h"

#include "BuiltinBuffers.h"
#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinPaths.h"
#include "Collation.h"
#include "DBTypes.h"
#include "FormatText.h"
#include "IniFiles.h"
#include "PrjObjects.h"
#include "Streams.h"
#include "uCPUStaticSet.h"
#include "uRegistryKeys.h"

#include <string_view>
#include <vector>

namespace qrv::abl {

namespace {

using ablrunner::TRegistryEntry;
using ablrunner::TRegistryKey;
using ablrunner::TRegistryNode;

enum TRegistryGlobal : Integer {
  gpRegistry = 1012,
  gpConfigRegistry = 1013,
  gpLocalRegistry = 1014,
  gpDataFromRegistry = 1016,
  gpServerRegistry = 1017,
  gpRegistries = 1060,
  gpNewIniFile = 1071,
};

enum TRegistryMember : Integer { rkNode = 1201, rkUser = 1202, rkSelect = 1203 };

// RegistryNodeGet accepts the whole range rnEntry to rnKey and lets its default case answer with
// the node's key, so a member added in between without a case of its own would return that key.
enum TRegNodeMember : Integer {
  rnEntry = 1211,
  rnDelete = 1212,
  rnNodeList = 1213,
  rnEntryList = 1214,
  rnName = 1215,
  rnPath = 1216,
  rnExists = 1217,
  rnUpdateTime = 1218,
  rnOrder = 1219,
  rnKey = 1220,
};

// The order matters to the range tests: RegistryEntryGet goes up to reRefresh, while
// RegistryEntrySet stops at reCompressed, which leaves reSize, reKey and reRefresh out of
// assignment.
enum TRegEntryMember : Integer {
  reInteger = 1221,
  reFloat = 1222,
  reString = 1223,
  reBoolean = 1224,
  reLoad = 1225,
  reSave = 1226,
  reDataType = 1227,
  reDelete = 1228,
  reName = 1229,
  reExists = 1230,
  reUpdateTime = 1231,
  reCompressed = 1232,
  reSize = 1233,
  reKey = 1234,
  reRefresh = 1235,
};

// The three value members come first because IniFileSet accepts just iniInteger to iniFloat;
// IniFileGet spans the whole range.
enum TIniMember : Integer {
  iniInteger = 1291,
  iniString = 1292,
  iniFloat = 1293,
  iniKeys = 1294,
  iniSectionExists = 1295,
  iniEraseSection = 1296,
  iniKeyExists = 1297,
  iniDeleteKey = 1298,
  iniSections = 1299,
};

constexpr Integer DefaultRegistryNo = 1;
// Valid registry numbers run from 0 to 3, the same four that the procedures for a single registry
// pass to ReturnKey.
constexpr Integer ScriptRegistryCount = 4;
constexpr const char* RegistrySelectTitle = "Раздел реестра";
// The key the server reads its own settings from, in the current user's
// view of the server's registry.
constexpr std::string_view ServerSettingsKey = "Software\\Corvane\\Settings";
constexpr const char* ServerSettingsRoot = "HKEY_CURRENT_USER";

// ---- what scripts may not change

// The non-empty parts of a key path, as the registry itself splits it.
std::vector<std::string_view> PathParts(std::string_view path) {
  // The parts are views into path, so its text must outlive them. Leading, doubled and trailing
  // backslashes leave no part behind: \A\\B and A\B both give A and B.
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t slash = path.find('\\');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    // Without this stop the last part would repeat for ever: npos + 1 wraps to 0, remove_prefix(0)
    // cuts nothing, and the same part is found again.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool UnderServerSettings(std::string_view path) {
  // Compared part by part and without regard to case, not as a text prefix. The settings key has
  // three parts: a path with a fourth below them matches, one with only the first two is too
  // short, and one whose third part merely begins with the same letters differs.
  const std::vector<std::string_view> settings = PathParts(ServerSettingsKey), parts = PathParts(path);
  if (parts.size() < settings.size()) return false;
  for (size_t i = 0; i < settings.size(); ++i)
    if (!plat::AnsiSameText(AnsiString(parts[i]), AnsiString(settings[i]))) return false;
  return true;
}

// The server's settings are read only: a change of a node at path (or one
// that would move a node there) is refused.
void CheckWritable(TRegistryKey* key, const AnsiString& path) {
  // Three things must hold for a refusal: the key is a Windows registry key, it shows the current
  // user's view, and the path is the settings key or lies below it.
  if (!dynamic_cast<ablrunner::TWindowsRegistryKey*>(key)) return;
  if (!plat::AnsiSameText(key->GetUserName(), ServerSettingsRoot) || !UnderServerSettings(path)) return;
  throw EABLError("Настройки сервера в реестре недоступны для изменения из программ");
}

void CheckWritable(TRegistryNode& node) { CheckWritable(node.Owner(), node.GetPath()); }

// Where node would lie under the name.
AnsiString RenamedPath(TRegistryNode& node, const AnsiString& name) {
  // The last part of the path is replaced: A\B renamed to C gives A\C, and a path of one part
  // gives just C. Nothing is renamed here; the result is for CheckWritable.
  const AnsiString path = node.GetPath();
  const size_t slash = path.rfind('\\');
  return slash == AnsiString::npos ? name : path.substr(0, slash + 1) + name;
}

void CheckUserChange(TBuiltinCall& call) {
  if (!MayChangeConfiguration(call.Session()))
    throw EABLError("Недостаточно прав для работы с реестром другого пользователя");
}

// A write refused while the debugger evaluates a watch.
bool RefusedInWatch(TBuiltinCall& call) {
  // True means the caller must leave at once, with nothing changed. Callers therefore ask before
  // they write, create an object or let the user choose.
  if (!call.Watching()) return false;
  call.Processor.DisableWatch();
  return true;
}

double UpdateTime(bool known, plat::TDateTime time) { return known ? static_cast<double>(time) : 0.0; }

template <class T>
double UpdateTimeOf(T& object) {
  AnsiString creater, updater;
  plat::TDateTime created = 0, updated = 0;
  return UpdateTime(object.Statistics(creater, updater, created, updated), updated);
}

// ---- the global procedures

void ReturnKey(TBuiltinCall& call, Integer regNo, bool forCurrentUser) {
  plat::TObject* key = call.Context ? call.Context->GetRegistryKey(regNo, forCurrentUser) : nullptr;
  ReturnLentOrNone(call, key);
}

TRegistryEntry& OpenEntryOf(TBuiltinCall& call, Integer regNo, const AnsiString& nodePath, const AnsiString& name) {
  // A missing context, key, node or entry ends in the same error: dynamic_cast turns nil into nil,
  // and the later steps are skipped once one has failed. An entry object alone is not enough, it
  // must also exist.
  auto* key = dynamic_cast<TRegistryKey*>(call.Context ? call.Context->GetRegistryKey(regNo, false) : nullptr);
  TRegistryNode* node = key ? key->OpenNode(nodePath) : nullptr;
  TRegistryEntry* entry = node ? node->OpenEntry(name) : nullptr;
  if (!entry || !entry->Exists()) throw EABLError("Значение реестра \"" + nodePath + "\\" + name + "\" не найдено");
  return *entry;
}

void DataFromRegistry(TBuiltinCall& call) {
  // The set goes to the run before it is filled, so it has an owner if a later step raises, and a
  // call with fewer than two arguments gets the empty set.
  auto* set = plat::Construct<ablrunner::TCPUStaticSet>();
  ReturnOwned(call, set);
  if (call.ParamCount < 2) return;
  const Integer asked = call.ParamCount >= 3 ? static_cast<Integer>(call.IntParam(2)) : -1;
  // A missing third argument counts as -1, and whatever lies outside 0 to 3 becomes the default: 3
  // stays 3, 4 turns into 1.
  const Integer regNo = asked >= 0 && asked < ScriptRegistryCount ? asked : DefaultRegistryNo;
  TRegistryEntry& entry = OpenEntryOf(call, regNo, call.TextParam(0), call.TextParam(1));
  plat::TOwned<plat::TMemoryStream> data(plat::Construct<plat::TMemoryStream>());
  entry.SaveToStream(data.get());
  data->SetPosition(0);
  plat::TOwned<TTransporter> reader(plat::Construct<TTransporter>());
  reader->OpenStream(data.release());
  set->Assign(reader.get());
}

void NewIniFile(TBuiltinCall& call) {
  const AnsiString path = ServerPath(call.Context, call.TextParam(0));
  // The file is read whole when opened.
  CheckServerFileSize(call.Context, path, call.TextParam(0));
  ReturnOwned(call, plat::Construct<plat::TIniFile>(path));
}

// ---- keys and nodes

void SelectEntry(TBuiltinCall& call, TRegistryKey& key) {
  if (RefusedInWatch(call)) return;
  const AnsiString nodeName = call.TextParam(0), entryName = call.TextParam(1);
  // Node and entry travel as one path and are split again at the last backslash after the choice:
  // A\B\C comes back as node A\B and entry C, a plain C as entry C with an empty node. When
  // nothing is chosen, the script's two arguments stay as they were.
  AnsiString path = nodeName + "\\" + entryName;
  const Integer filter = call.ParamCount >= 3 ? static_cast<Integer>(call.IntParam(2)) : -1;
  const bool chosen = key.SelectEntry(call.Session(), RegistrySelectTitle, path, filter);
  if (chosen) {
    const size_t slash = path.rfind('\\');
    call.SetTextParam(0, slash == AnsiString::npos ? AnsiString() : path.substr(0, slash));
    call.SetTextParam(1, slash == AnsiString::npos ? path : path.substr(slash + 1));
  }
  call.Processor.SetBoolRes(chosen);
}

// The lines of names, each opened by open and lent, replace the list's
// items.
template <class Open>
void FillObjectList(TBuiltinCall& call, const AnsiString& names, Open open) {
  auto* list = static_cast<TItems*>(CheckedParam(call, 0, [](const TLiveObject& o) {
    return dynamic_cast<TItems*>(o.Obj) != nullptr;
  }));
  if (!list) return;
  list->Clear();
  plat::TOwned<TAnsiStrings> lines(plat::Construct<TAnsiStrings>());
  lines->SetText(names);
  for (Integer i = 0; i < lines->Count(); ++i) {
    plat::TObject* obj = open(lines->Strings(i));
    // A name that does not open is skipped, so the list can end up shorter than names.
    if (!obj) continue;
    // Lent before it is added, so the run already knows the object when the script takes it out of
    // the list.
    call.Processor.Objects().Lend(obj);
    list->Add(obj);
  }
}

// A deletion is a member call and so arrives through RegistryNodeGet. The watch and write checks
// that RegistryNodeSet makes for assignments have to be made here again.
void NodeChange(TBuiltinCall& call, TRegistryNode& node) {
  if (RefusedInWatch(call)) return;
  CheckWritable(node);
  if (call.Index != rnDelete) return;
  // Deleting the node of every user reaches past the own view.
  const bool allUsers = call.IntParam(0) != 0;
  if (allUsers) CheckUserChange(call);
  node.Delete(allUsers);
}

// ---- entries

void WriteEntry(TBuiltinCall& call, TRegistryEntry& entry) {
  // RegistryEntrySet has already turned away watches and the server's settings. A member without a
  // case here, such as reExists, accepts the assignment without effect.
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case reInteger: entry.SetAsInteger(static_cast<Integer>(p.IntResult())); break;
    case reFloat: entry.SetAsFloat(p.FltResult()); break;
    case reString: entry.SetAsString(call.AssignedText()); break;
    case reBoolean: entry.SetAsBoolean(p.IntResult() != 0); break;
    case reDataType: entry.SetDataType(static_cast<Integer>(p.IntResult())); break;
    case reName: entry.SetName(call.AssignedText()); break;
    case reCompressed: entry.SetCompressed(p.IntResult() != 0); break;
    default: break;
  }
}

// Answers the members that only read. False leaves the result untouched and means one of the four
// that act, reLoad, reSave, reDelete and reRefresh, which RegistryEntryGet then passes to
// ChangeEntry.
bool ReadEntry(TBuiltinCall& call, TRegistryEntry& entry) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case reInteger: p.SetIntResult(entry.GetAsInteger()); return true;
    case reFloat: p.SetFltResult(entry.GetAsFloat()); return true;
    case reString: call.SetTextResult(entry.GetAsString()); return true;
    case reBoolean: p.SetBoolRes(entry.GetAsBoolean()); return true;
    case reDataType: p.SetIntResult(entry.GetDataType()); return true;
    case reName: call.SetTextResult(entry.GetName()); return true;
    case reExists: p.SetBoolRes(entry.Exists()); return true;
    case reUpdateTime: p.SetFltResult(UpdateTimeOf(entry)); return true;
    case reCompressed: p.SetBoolRes(entry.GetCompressed()); return true;
    case reSize: p.SetIntResult(entry.GetInfoSize(call.IntParam(0) != 0)); return true;
    case reKey: p.SetIntResult(entry.GetKey()); return true;
    default: return false;
  }
}

void ChangeEntry(TBuiltinCall& call, TRegistryEntry& entry) {
  call.Processor.ClearResult();
  if (RefusedInWatch(call)) return;
  // Refreshing and saving come before CheckWritable, so both stay open to a script on the server's
  // settings, while deleting and loading do not.
  if (call.Index == reRefresh) return entry.Refresh();
  auto* buffer = static_cast<plat::TStream*>(CheckedParam(call, 0, &IsBufferObject));
  if (call.Index == reSave) return entry.SaveToStream(buffer);
  CheckWritable(*entry.Owner());
  if (call.Index == reDelete) entry.Delete();
  else if (call.Index == reLoad && buffer) entry.LoadFromStream(buffer, call.IntParam(1) != 0);
}

// ---- settings files

AnsiString Section(const TBuiltinCall& call) { return call.TextParam(0); }
AnsiString Ident(const TBuiltinCall& call) { return call.TextParam(1); }

void NamesIntoList(TBuiltinCall& call, Integer listArg, const std::vector<AnsiString>& names) {
  auto* list = static_cast<TAnsiStrings*>(CheckedParam(call, listArg, &IsListObject));
  if (!list) return;
  list->Clear();
  for (const AnsiString& name : names) list->Add(name);
}

void ReadIni(TBuiltinCall& call, plat::TIniFile& ini) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case iniInteger: {
      // Read as text and converted here, so that a missing key and a text that is no whole number,
      // such as 12a, both give the script's default from argument 2.
      const AnsiString text = ini.ReadString(Section(call), Ident(call), AnsiString());
      p.SetIntResult(plat::StrToInt64Def(text, call.IntParam(2)));
      break;
    }
    case iniString: call.SetTextResult(ini.ReadString(Section(call), Ident(call), call.TextParam(2))); break;
    case iniFloat: {
      const AnsiString text = ini.ReadString(Section(call), Ident(call), AnsiString());
      p.SetFltResult(plat::StrToFloatDef(text, p.GetFltParam(2)));
      break;
    }
    case iniKeys: {
      std::vector<AnsiString> names;
      ini.ReadSection(Section(call), names);
      NamesIntoList(call, 1, names);
      break;
    }
    case iniSectionExists: p.SetBoolRes(ini.SectionExists(Section(call))); break;
    case iniKeyExists: p.SetBoolRes(ini.ValueExists(Section(call), Ident(call))); break;
    case iniSections: {
      std::vector<AnsiString> names;
      ini.ReadSections(names);
      NamesIntoList(call, 0, names);
      break;
    }
    default: break;
  }
}

}  // namespace

bool RegistriesGlobalGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpRegistry: ReturnKey(call, 0, call.IntParam(0) != 0); return true;
    case gpConfigRegistry: ReturnKey(call, 1, call.IntParam(0) != 0); return true;
    // Without an argument this one takes the current user's view; an explicit 0 turns that off.
    case gpLocalRegistry: ReturnKey(call, 2, call.ParamCount == 0 || call.IntParam(0) != 0); return true;
    case gpServerRegistry: ReturnKey(call, 3, call.IntParam(0) != 0); return true;
    case gpRegistries: {
      // Kept as Int64 until the range is tested, so a huge number gives nil instead of being cut
      // down to a valid one.
      const Int64 regNo = call.IntParam(0);
      if (regNo < 0 || regNo >= ScriptRegistryCount) call.Processor.SetPtrResult(nullptr);
      else ReturnKey(call, static_cast<Integer>(regNo), call.IntParam(1) != 0);
      return true;
    }
    case gpDataFromRegistry:
    case gpNewIniFile:
      if (RefusedInWatch(call)) return true;
      if (call.Index == gpNewIniFile) NewIniFile(call);
      else DataFromRegistry(call);
      return true;
    default: return false;
  }
}

bool RegistryGet(TBuiltinCall& call) {
  if (call.Index < rkNode || call.Index > rkSelect) return false;
  auto* key = call.As<TRegistryKey>();
  TProcessor& p = call.Processor;
  // The number was this function's own even though no key stands behind the call, so the answer is
  // an empty result and true, not false.
  if (!key) return p.ClearResult(), true;
  if (call.Index == rkNode) ReturnLentOrNone(call, key->OpenNode(call.TextParam(0)));
  else if (call.Index == rkUser) call.SetTextResult(key->GetUserName());
  else SelectEntry(call, *key);
  return true;
}

bool RegistrySet(TBuiltinCall& call) {
  if (call.Index != rkUser) return false;
  auto* key = call.As<TRegistryKey>();
  if (!key || RefusedInWatch(call)) return true;
  const AnsiString user = call.AssignedText();
  // Tested before the right is: assigning the name the key already has, in whatever case, changes
  // nothing and needs no right.
  if (plat::AnsiSameText(user, key->GetUserName())) return true;
  CheckUserChange(call);
  key->SetUserName(user);
  return true;
}

bool RegistryNodeGet(TBuiltinCall& call) {
  if (call.Index < rnEntry || call.Index > rnKey) return false;
  auto* node = call.As<TRegistryNode>();
  TProcessor& p = call.Processor;
  if (!node) return p.ClearResult(), true;
  switch (call.Index) {
    case rnEntry: ReturnLentOrNone(call, node->OpenEntry(call.TextParam(0))); break;
    case rnDelete: p.ClearResult(); NodeChange(call, *node); break;
    case rnNodeList:
      p.ClearResult();
      FillObjectList(call, node->NodeNames(), [node](const AnsiString& name) { return node->OpenNode(name); });
      break;
    case rnEntryList:
      p.ClearResult();
      FillObjectList(call, node->EntryNames(), [node](const AnsiString& name) { return node->OpenEntry(name); });
      break;
    case rnName: call.SetTextResult(node->GetName()); break;
    case rnPath: call.SetTextResult(node->GetPath()); break;
    case rnExists: p.SetBoolRes(node->Exists()); break;
    case rnUpdateTime: p.SetFltResult(UpdateTimeOf(*node)); break;
    case rnOrder: p.SetIntResult(node->GetOrderNo()); break;
    default: p.SetIntResult(node->GetKey()); break;
  }
  return true;
}

bool RegistryNodeSet(TBuiltinCall& call) {
  if (call.Index != rnName && call.Index != rnPath && call.Index != rnOrder) return false;
  auto* node = call.As<TRegistryNode>();
  if (!node || call.Index == rnPath || RefusedInWatch(call)) return true;
  CheckWritable(*node);
  if (call.Index == rnOrder) return node->SetOrderNo(static_cast<Integer>(call.Processor.IntResult())), true;
  const AnsiString name = call.AssignedText();
  // The second check looks at the place the node would move to. The first one alone would let a
  // node from outside be renamed into the settings key.
  CheckWritable(node->Owner(), RenamedPath(*node, name));
  node->SetName(name);
  return true;
}

bool RegistryEntryGet(TBuiltinCall& call) {
  if (call.Index < reInteger || call.Index > reRefresh) return false;
  auto* entry = call.As<TRegistryEntry>();
  if (!entry) return call.Processor.ClearResult(), true;
  if (!ReadEntry(call, *entry)) ChangeEntry(call, *entry);
  return true;
}

bool RegistryEntrySet(TBuiltinCall& call) {
  if (call.Index < reInteger || call.Index > reCompressed) return false;
  auto* entry = call.As<TRegistryEntry>();
  // reSave lies inside the range but is nothing to assign to; it returns here, before
  // CheckWritable could raise.
  if (!entry || call.Index == reSave || RefusedInWatch(call)) return true;
  CheckWritable(*entry->Owner());
  WriteEntry(call, *entry);
  return true;
}

bool IniFileGet(TBuiltinCall& call) {
  if (call.Index < iniInteger || call.Index > iniSections) return false;
  auto* ini = call.As<plat::TIniFile>();
  if (!ini) return true;
  // These two change the file although they arrive as calls, so they ask about the watch; the
  // members in ReadIni do not need to.
  if (call.Index == iniEraseSection || call.Index == iniDeleteKey) {
    if (RefusedInWatch(call)) return true;
    if (call.Index == iniEraseSection) ini->EraseSection(Section(call));
    else ini->DeleteKey(Section(call), Ident(call));
    return true;
  }
  ReadIni(call, *ini);
  return true;
}

bool IniFileSet(TBuiltinCall& call) {
  if (call.Index < iniInteger || call.Index > iniFloat) return false;
  auto* ini = call.As<plat::TIniFile>();
  if (!ini || RefusedInWatch(call)) return true;
  TProcessor& p = call.Processor;
  // The file holds text, so numbers are turned into it here, and ReadIni turns them back.
  AnsiString value;
  if (call.Index == iniInteger) value = plat::IntToStr(p.IntResult());
  else if (call.Index == iniFloat) value = plat::FloatToStr(p.FltResult());
  else value = call.AssignedText();
  ini->WriteString(Section(call), Ident(call), value);
  return true;
}

bool IsRegistryObject(const TLiveObject& object) { return dynamic_cast<TRegistryKey*>(object.Obj) != nullptr; }
bool IsRegistryNodeObject(const TLiveObject& object) { return dynamic_cast<TRegistryNode*>(object.Obj) != nullptr; }
bool IsRegistryEntryObject(const TLiveObject& object) {
  return dynamic_cast<TRegistryEntry*>(object.Obj) != nullptr;
}
bool IsIniFileObject(const TLiveObject& object) { return dynamic_cast<plat::TIniFile*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
