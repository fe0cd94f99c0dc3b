#include "BuiltinNodes.h"

#include "BuiltinDispatch.h"
#include "BuiltinFiles.h"
#include "BuiltinLists.h"
#include "BuiltinBuffers.h"
#include "BuiltinPaths.h"
#include "BuiltinStatic.h"
#include "Collation.h"
#include "PrjUtils.h"
#include "StaticSet.h"
#include "TreeNodeList.h"
#include "WebIdent.h"
#include "XMLTree.h"
#include "XMLTreeAncestry.h"

#include <algorithm>
#include <vector>

namespace qrv::abl {

namespace {

constexpr Integer gpNewTree = 1138;
constexpr Integer gpSessionParams = 1152;

enum TNodeMember : Integer {
  nmDisplay = 1440, nmName, nmNode, nmTag, nmNodes, nmNodeCount, nmLoad, nmSave, nmLoadFile, nmSaveFile,
  nmCreateNode, nmDeleteNode, nmClearNodes, nmIndexOfNode, nmSorted, nmXMLText, nmNameFromList, nmParent,
  nmContent, nmValue, nmNodeByValues, nmFlags, nmData, nmIndexOfName, nmRoot, nmSortNodes, nmLevel, nmFillTable,
  nmPath, nmShowData, nmJSONText, nmHandleRequest, nmAsInteger, nmAsString, nmAsObject, nmAsFloat,
  // The free names type shows itself by its own number as a tree does.
  nmFreeNodesDisplay = 1477,
};

// Bits of a node of "ПроизвольныеУзлы": names not found make children, and
// the children so made are marked.
constexpr Integer FreeNodesCreate = 0x10000;
constexpr Integer FreeNodeMade = 0x20000;
constexpr const char* InitNodeValue = "@InitNode";

// ---- formats

enum TNodeFormat : Integer { nfCBT, nfXML, nfTXT, nfTRS, nfHTM, nfRaw, nfJSON };

struct TFormatName {
  const char* Ext;
  TNodeFormat Format;
};
constexpr TFormatName FormatNames[] = {
    {".xml", nfXML},  {".htm", nfHTM},  {".html", nfHTM}, {".txt", nfTXT},    {".trs", nfTRS},
    {".raw", nfRaw},  {".json", nfJSON}, {".cfg", nfRaw}, {".config", nfRaw}, {".drx", nfRaw},
};

TNodeFormat FormatOfExt(const AnsiString& ext) {
  for (const TFormatName& f : FormatNames)
    if (plat::AnsiSameText(ext, f.Ext)) return f.Format;
  return nfCBT;
}

// Layout bits of the XML writer, kept in the high word of its margin.
constexpr Integer lfNoBreaks = 1, lfCR = 2, lfLF = 4, lfTabs = 8;

struct TFormat {
  TNodeFormat Code = nfCBT;
  Integer Layout = 0;
};

// "name-options": the options are the writer's layout letters, upper case.
TFormat FormatOfArg(const AnsiString& arg) {
  const size_t dash = arg.find('-');
  const AnsiString name = arg.substr(0, dash);
  const AnsiString options = dash == AnsiString::npos ? AnsiString() : arg.substr(dash + 1);
  TFormat format;
  format.Code = name.empty() ? nfCBT : FormatOfExt("." + name);
  if (options == "N") {
    format.Layout = lfNoBreaks;
  } else {
    if (options.find('R') != AnsiString::npos) format.Layout |= lfCR;
    if (options.find('L') != AnsiString::npos) format.Layout |= lfLF;
    if (options.find('9') != AnsiString::npos) format.Layout |= lfTabs;
  }
  return format;
}

void WriteText(TStream& stream, const AnsiString& text) {
  if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
}

// ---- depth: freeing and writing a tree descend once per level, so no member
// lets a script grow one deeper than the readers may read. A reader still
// adds up to MaxNodeDepth levels below the node it fills, which itself may
// be no deeper than that.

void CheckMadeDepth(const TXMLNodes& under, Integer levelsBelow) { CheckNodeDepth(under.GetLevel() + levelsBelow); }

Integer LevelsOfPath(const AnsiString& path) { return static_cast<Integer>(std::count(path.begin(), path.end(), '\\')) + 1; }

Integer SubtreeHeight(TXMLNodes& top) {
  Integer height = 0;
  std::vector<std::pair<TXMLNodes*, Integer>> pending{{&top, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    height = std::max(height, depth);
    for (Integer i = 0; i < node->GetNodeCount(); ++i) pending.emplace_back(node->GetNode(i), depth + 1);
  }
  return height;
}

void LoadNodes(TXMLNodes& node, TStream& stream, TNodeFormat code) {
  switch (code) {
    case nfXML: node.LoadXMLNodes(&stream, false); break;
    case nfHTM: node.LoadXMLNodes(&stream, true); break;
    case nfTRS: LoadTRSTree(node, &stream); break;
    case nfRaw: node.LoadRawStream(&stream); break;
    case nfJSON: node.LoadJSONNodes(&stream, 0); break;
    default: node.LoadCBTNodes(&stream); break;
  }
}

// Loading "json" puts an outermost object into a new child, but the members
// of a text without its braces into the reading node itself: so the tree is
// saved as its members, and loads back as the same node. The JSON form has
// no place for the node's own name or content ("content" reads back as an
// attribute).
AnsiString JSONMembers(const TXMLNodes& node) {
  AnsiString text = node.GetJSONString(0);
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  return text;
}

void SaveNodes(TXMLNodes& node, TStream& stream, const TFormat& format, bool utf8) {
  AnsiString text;
  switch (format.Code) {
    case nfXML:
    case nfHTM:
      node.SaveXMLNodes(text, utf8, format.Layout << 16, format.Code == nfHTM);
      return WriteText(stream, text);
    case nfTXT: node.SaveTXTNodes(text, 0); return WriteText(stream, text);
    case nfTRS: return SaveTRSTree(node, &stream);
    case nfRaw: return node.SaveRawStream(&stream);
    case nfJSON: return WriteText(stream, JSONMembers(node));
    default: return node.SaveCBTNodes(&stream);
  }
}

plat::TStream* BufferParam(TBuiltinCall& call, Integer index) {
  return static_cast<plat::TStream*>(CheckedParam(call, index, &IsBufferObject));
}

// The buffer may be the data stream of a node of this very tree, which
// loading frees or clears and saving reads while it grows: both go through
// a copy of their own. A buffer is read whole, whatever the script did with
// it last.
void LoadFromBuffer(TXMLNodes& node, TStream& buffer, TNodeFormat code) {
  CheckMadeDepth(node, 0);
  plat::TMemoryStream copy;
  copy.CopyFrom(&buffer, 0);
  copy.SetPosition(0);
  LoadNodes(node, copy, code);
}

void SaveToBuffer(TXMLNodes& node, TStream& buffer, const TFormat& format, bool utf8) {
  plat::TMemoryStream saved;
  SaveNodes(node, saved, format, utf8);
  buffer.CopyFrom(&saved, 0);
}

void LoadFromFile(TBuiltinCall& call, TXMLNodes& node) {
  CheckMadeDepth(node, 0);
  const AnsiString name = call.TextParam(0);
  plat::TMemoryStream stream;
  LoadScriptFile(call.Context, name, ClientPlace(call, 1), stream);
  LoadNodes(node, stream, FormatOfExt(ScriptFileExt(name)));
}

void SaveToFile(TBuiltinCall& call, TXMLNodes& node) {
  const AnsiString name = call.TextParam(0);
  plat::TMemoryStream stream;
  SaveNodes(node, stream, TFormat{FormatOfExt(ScriptFileExt(name)), 0}, false);
  SaveScriptFile(call.Context, name, ClientPlace(call, 1), stream);
}

void LoadFromText(TXMLNodes& node, const AnsiString& text, bool json, Integer options) {
  CheckMadeDepth(node, 0);
  plat::TStringStream stream{text};
  if (json) node.LoadJSONNodes(&stream, options);
  else node.LoadXMLNodes(&stream, false);
}

// ---- walks (no recursion: a tree may be as deep as a script made it)

template <class Visit>
void WalkSubtree(TXMLNodes& top, Visit visit) {
  std::vector<TXMLNodes*> pending{&top};
  while (!pending.empty()) {
    TXMLNodes* node = pending.back();
    pending.pop_back();
    visit(*node);
    for (Integer i = node->GetNodeCount() - 1; i >= 0; --i) pending.push_back(node->GetNode(i));
  }
}

AnsiString ContentOfSubtree(TXMLNodes& top) {
  AnsiString text;
  bool first = true;
  WalkSubtree(top, [&](TXMLNodes& node) {
    if (!first) text += "\r\n";
    first = false;
    text += node.Content();
  });
  return text;
}

TXMLNodes* ParentAt(TXMLNodes& node, Int64 level) {
  TXMLNodes* parent = node.Parent();
  for (Int64 i = 0; parent && i < level; ++i) parent = parent->Parent();
  return parent;
}

// ---- handing nodes out

// A node the script already holds keeps its footing; any other belongs to
// its tree and is lent.
void Expose(TBuiltinCall& call, TXMLNodes* node) {
  TLiveObject live;
  if (node && !call.Processor.Objects().Find(node, live)) call.Processor.Objects().Lend(node);
}

void ReturnNode(TBuiltinCall& call, TXMLNodes* node) {
  Expose(call, node);
  call.Processor.SetPtrResult(node);
}

// The object an assignment gives: nil, or live and of the class check takes.
plat::TObject* AssignedObject(TBuiltinCall& call, TBuiltinCheck check) {
  const Pointer obj = call.Processor.PtrResult();
  if (!obj) return nullptr;
  TLiveObject live;
  if (!call.Processor.Objects().Checked(obj, check, live)) RaiseBadObject();
  return live.Obj;
}

TXMLNodes* NodeParam(TBuiltinCall& call, Integer index) {
  return static_cast<TXMLNodes*>(CheckedParam(call, index, &IsNodeObject));
}

void NewTree(TBuiltinCall& call) {
  if (call.Watching()) return call.Processor.DisableWatch();
  ReturnOwned(call, plat::Construct<TTreeNodeList>(AnsiString(call.TextParam(0))));
}

// ---- "Родитель" assigned

[[noreturn]] void RaiseBadParent(const AnsiString& why) { throw EWorkFlowError("Родитель узла не изменён: " + why); }

void SetParent(TBuiltinCall& call, TXMLNodes& node) {
  auto* parent = static_cast<TXMLNodes*>(AssignedObject(call, &IsNodeObject));
  const bool owned = call.Live.Tenure == otRun || call.Live.Tenure == otSession;
  if (!node.Parent() && !owned) RaiseBadParent("корень чужого дерева");
  if (IsNodeInSubtree(parent, &node)) RaiseBadParent("узел нельзя подчинить ему самому или его потомку");
  if (parent) CheckMadeDepth(*parent, 1 + SubtreeHeight(node));
  node.SetParent(parent);
  TABLObjectRegistry& objects = call.Processor.Objects();
  if (parent) {
    // Its new tree frees it now.
    if (owned) objects.Lend(&node);
  } else if (!owned) {
    // A node out of every tree would have no owner left: the run takes it.
    objects.Remove(&node);
    call.Processor.RegisterObject(&node);
  }
}

// ---- requests

// The module of the session's own commands.
constexpr const char* SessionCommandsModule = "project";

bool HandleModuleRequest(TBuiltinCall& call, TXMLRequest& request) {
  IClientSession* session = call.Session();
  if (!session) return false;
  TGUID clsid;
  const AnsiString module = request.Get_Module();
  TComPtr<IProjectModule> target;
  if (WebIdentClassID(module.c_str(), clsid)) {
    const TComPtr<IProjectManager> project = session->GetSessionProject();
    TComPtr<plat::IInterface> found;
    if (project && project->CheckInterface(clsid, found.PPV()) && found)
      found->QueryInterface(IProjectModule::IID, target.PPV());
  }
  TBuiltinContext::TNestedLevel level(call.Context);
  if (target) return target->HandleRequest(session, &request) != 0;
  // The session's own commands (logging in and out among them) are the
  // session's, never a script's, whoever would serve them.
  if (plat::AnsiSameText(module, SessionCommandsModule)) return false;
  TComPtr<IProjectElement> element;
  session->QueryInterface(IProjectElement::IID, element.PPV());
  return element && element->HandleRequest(session, &request) != 0;
}

void HandleRequest(TBuiltinCall& call, TXMLNodes& node) {
  TProcessor& p = call.Processor;
  if (call.Watching()) return p.DisableWatch();
  auto* request = dynamic_cast<TXMLRequest*>(&node);
  if (!request || !call.Context) return p.SetBoolRes(false);
  if (p.GetIntParam(0)) return p.SetBoolRes(call.Context->HandleClientRequest(*request) != nullptr);
  p.SetBoolRes(HandleModuleRequest(call, *request));
}

// The user picks a node of the tree on the client.
void ShowData(TBuiltinCall& call, TXMLNodes& node) {
  TProcessor& p = call.Processor;
  if (call.Watching()) return p.DisableWatch();
  if (!call.Context) return p.SetBoolRes(false);
  const plat::TOwned<TXMLRequest> request(plat::Construct<TXMLRequest>());
  request->Set_Module("programs");
  request->Set_Token("ExecuteXMLTree");
  node.SaveRawStream(request->GetData());
  TXMLNodes* reply = call.Context->HandleClientRequest(*request);
  if (!reply) return p.SetBoolRes(false);
  TXMLNodes* chosen = node.NodeByName(reply->GetValue("Path"), false);
  Expose(call, chosen);
  p.SetPtrParam(0, chosen);
  p.SetBoolRes(true);
}

// ---- members

void GetNodeMember(TBuiltinCall& call, TXMLNodes& node) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case nmDisplay:
    case nmFreeNodesDisplay: call.SetTextResult(node.GetPath()); break;
    case nmName: call.SetTextResult(p.GetIntParam(0) ? node.GetPath() : node.Name()); break;
    case nmNode: {
      const bool create = p.GetIntParam(1) != 0;
      if (create && call.Watching()) return p.DisableWatch();
      const AnsiString path = call.TextParam(0);
      if (create) CheckMadeDepth(node, LevelsOfPath(path));
      ReturnNode(call, node.NodeByName(path, create));
      break;
    }
    case nmTag: p.SetIntResult(node.Tag()); break;
    case nmNodes: {
      const Integer at = call.PositionParam(0);
      ReturnNode(call, at >= 0 && at < node.GetNodeCount() ? node.GetNode(at) : nullptr);
      break;
    }
    case nmNodeCount: p.SetIntResult(node.GetNodeCount()); break;
    case nmLoad:
      if (plat::TStream* stream = BufferParam(call, 0)) LoadFromBuffer(node, *stream, FormatOfArg(call.TextParam(1)).Code);
      break;
    case nmSave:
      if (plat::TStream* stream = BufferParam(call, 0)) SaveToBuffer(node, *stream, FormatOfArg(call.TextParam(1)), p.GetIntParam(2) != 0);
      break;
    case nmLoadFile: LoadFromFile(call, node); break;
    case nmSaveFile: SaveToFile(call, node); break;
    case nmCreateNode:
      if (call.Watching()) return p.DisableWatch();
      CheckMadeDepth(node, 1);
      ReturnNode(call, node.CreateNode(call.TextParam(0)));
      break;
    case nmDeleteNode: {
      const Integer at = call.PositionParam(0);
      if (at >= 0 && at < node.GetNodeCount()) node.DeleteNode(at);
      break;
    }
    case nmClearNodes: node.ClearNodes(); break;
    case nmIndexOfNode: p.SetIntResult(node.IndexOfNode(NodeParam(call, 0))); break;
    case nmSorted: p.SetBoolRes(node.SortedNodes()); break;
    case nmXMLText: {
      AnsiString text;
      bool utf8 = p.GetIntParam(0) != 0;
      node.SaveXMLNodes(text, utf8, 0, false);
      call.SetTextResult(text);
      break;
    }
    case nmNameFromList: p.SetBoolRes(node.NameFromList()); break;
    case nmParent: ReturnNode(call, ParentAt(node, p.GetIntParam(0))); break;
    case nmContent: call.SetTextResult(p.GetIntParam(0) ? ContentOfSubtree(node) : node.Content()); break;
    case nmValue: p.SetFltResult(node.Value()); break;
    case nmNodeByValues: {
      auto* names = static_cast<TAnsiStrings*>(CheckedParam(call, 0, &IsListObject));
      auto* values = static_cast<TAnsiStrings*>(CheckedParam(call, 1, &IsListObject));
      CheckMadeDepth(node, 2);  // a new node and its fields
      ReturnNode(call, node.NodeByValues(names, values, call.TextParam(2)));
      break;
    }
    case nmFlags: p.SetIntResult(node.Flags()); break;
    case nmData: ReturnLent(call, node.GetData()); break;
    case nmIndexOfName: p.SetIntResult(node.IndexOfNodeName(call.TextParam(0))); break;
    case nmRoot: ReturnNode(call, node.GetRoot()); break;
    case nmLevel: p.SetIntResult(node.GetLevel()); break;
    case nmSortNodes: SortTreeNodes(node, call.TextParam(0)); break;
    // Every child gets its row; the field names stay as the script wrote them.
    case nmFillTable:
      ViewTreeAsTable(node, static_cast<TStaticSet*>(CheckedParam(call, 0, &IsStaticObject)), call.TextParam(1), true,
                      false);
      break;
    case nmPath: call.SetTextResult(node.GetPath(NodeParam(call, 0))); break;
    case nmShowData: ShowData(call, node); break;
    case nmJSONText: call.SetTextResult(node.GetJSONString(1)); break;
    case nmHandleRequest: HandleRequest(call, node); break;
    case nmAsInteger: p.SetIntResult(node.GetIntVal(call.TextParam(0))); break;
    case nmAsString: call.SetTextResult(node.GetValue(call.TextParam(0))); break;
    case nmAsObject: {
      // A number is an object only while it names a live one.
      const auto value = reinterpret_cast<Pointer>(static_cast<NativeInt>(node.GetIntVal(call.TextParam(0))));
      TLiveObject live;
      p.SetPtrResult(p.Objects().Find(value, live) ? value : nullptr);
      break;
    }
    default: p.SetFltResult(AnyStrToFloat(node.GetValue(call.TextParam(0)))); break;
  }
}

bool IsNodeGetMember(Integer index) {
  if (index == nmFreeNodesDisplay) return true;
  return index >= nmDisplay && index <= nmAsFloat;
}

void SetFlags(TXMLNodes& node, Integer flags, bool all) {
  if (!all) return node.SetFlags(flags);
  WalkSubtree(node, [flags](TXMLNodes& each) { each.SetFlags(flags); });
}

void SetNodeMember(TBuiltinCall& call, TXMLNodes& node) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case nmName: node.SetName(call.AssignedText()); break;
    case nmTag: node.SetTag(static_cast<NativeInt>(p.IntResult())); break;
    case nmSorted: node.SetSortedNodes(p.IntResult() != 0); break;
    case nmXMLText: LoadFromText(node, call.AssignedText(), false, 0); break;
    case nmNameFromList: node.SetNameFromList(p.IntResult() != 0); break;
    case nmParent: SetParent(call, node); break;
    case nmContent: node.SetContent(call.AssignedText()); break;
    case nmValue: node.SetValue(p.FltResult()); break;
    case nmFlags: SetFlags(node, static_cast<Integer>(p.IntResult()), p.GetIntParam(0) != 0); break;
    case nmData: node.SetData(static_cast<plat::TStream*>(AssignedObject(call, &IsBufferObject))); break;
    case nmJSONText: LoadFromText(node, call.AssignedText(), true, p.GetIntParam(0) == 1 ? 1 : 0); break;
    case nmAsInteger: node.SetIntVal(call.TextParam(0), p.IntResult()); break;
    case nmAsString: node.SetValue(call.TextParam(0), call.AssignedText()); break;
    case nmAsObject:
      node.SetIntVal(call.TextParam(0), static_cast<Int64>(reinterpret_cast<NativeInt>(p.PtrResult())));
      break;
    default: node.SetValue(call.TextParam(0), FloatToAnsiStr(p.FltResult())); break;
  }
}

bool IsNodeSetMember(Integer index) {
  switch (index) {
    case nmName: case nmTag: case nmSorted: case nmXMLText: case nmNameFromList: case nmParent: case nmContent:
    case nmValue: case nmFlags: case nmData: case nmJSONText: case nmAsInteger: case nmAsString: case nmAsObject:
    case nmAsFloat: return true;
    default: return false;
  }
}

}  // namespace

bool NodesGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gpNewTree: NewTree(call); return true;
    // The session's parameter tree belongs to the session.
    case gpSessionParams: ReturnLent(call, call.Context ? call.Context->SessionParams() : nullptr); return true;
    default: return false;
  }
}

bool NodeGet(TBuiltinCall& call) {
  if (!IsNodeGetMember(call.Index)) return false;
  auto* node = call.As<TXMLNodes>();
  if (!node) {
    call.Processor.ClearResult();
    return true;
  }
  GetNodeMember(call, *node);
  return true;
}

bool NodeSet(TBuiltinCall& call) {
  if (!IsNodeSetMember(call.Index)) return false;
  if (auto* node = call.As<TXMLNodes>()) SetNodeMember(call, *node);
  return true;
}

bool FreeNodeGet(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  const TAnsiStrings* names = p.Code() ? p.StringRes() : nullptr;
  if (!names || call.Index < 0 || call.Index >= names->Count()) return false;
  auto* node = call.As<TXMLNodes>();
  if (!node) {
    p.ClearResult();
    return true;
  }
  const AnsiString name = names->Get(call.Index);
  TXMLNodes* child = node->NodeByName(name, false);
  if (!child && node->HasFlag(FreeNodesCreate)) {
    if (call.Watching()) {
      p.DisableWatch();
      return true;
    }
    CheckMadeDepth(*node, 1);
    child = node->CreateNode(name);
    child->IncludeFlag(FreeNodeMade);
    const Int64 progID = node->GetIntVal(InitNodeValue);
    if (progID && call.Context) {
      // Lent first: should the program free the child (or its parent), the
      // registry hears of it and the script gets nil, not a freed node.
      Expose(call, child);
      TBuiltinContext::TNestedLevel level(call.Context);
      call.Context->ExecNodeProgram(p, static_cast<Integer>(progID), *child);
      TLiveObject live;
      if (!p.Objects().Find(child, live)) child = nullptr;
    }
  }
  ReturnNode(call, child);
  return true;
}

bool IsNodeObject(const TLiveObject& object) { return dynamic_cast<TXMLNodes*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
