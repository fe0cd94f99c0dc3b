/*
 * Gives a tree node its outward interfaces, so that code outside can read, change, load and save
 * it without knowing its class. A query on the node goes to a table built on first use, and the
 * table asks the node back before it answers itself, so a subclass can put its own interface
 * first. Nearly all table methods then forward to the same node, turning WordBool into bool and
 * node pointers into interfaces on the way. The reference count lives in the node's extras, which
 * must exist before any counting starts.
 */
#include "XMLTreeItf.h"

#include "AnsiStrings.h"
#include "IMDTools.h"
#include "PrjUtils.h"
#include "UText.h"

namespace qrv {

namespace {

using plat::ToWordBool;

}  // namespace

// ------------------------------------------------------------ the node side

void TXMLNodeViewsDeleter::operator()(TXMLNodeViews* views) const { plat::Free(views); }

// The early return serves every call after the first. Callers get the reference that Install
// answers, not the table just constructed, since another thread's table may be the one in place.
TXMLNodeViews* TXMLNodes::Views() {
  auto& views = Extras().Views;
  if (TXMLNodeViews* made = views.get()) return made;
  // Two first requests may meet here: the table installed first serves both.
  TXMLNodeViews& installed = views.Install(std::unique_ptr<TXMLNodeViews, TXMLNodeViewsDeleter>(new TXMLNodeViews(this)));
  NoteHeld(true);
  return &installed;
}

// Makes the table if needed. The answer may still come from the node, because ObjQueryInterface
// tries the node's GetInterface first.
HRESULT TXMLNodes::QueryInterface(const TGUID& iid, void** obj) { return Views()->QueryInterface(iid, obj); }

// The record-set and script views come from the interface table for every
// node class; IUnknown and IXMLNodes stay with a subclass that has its own.
bool TXMLNodes::GetInterface(const TGUID& iid, void** obj) {
  // The table is asked through GetInterface on purpose: ObjQueryInterface starts with this very
  // method, so going through it from here would recurse without end.
  if (iid == ISector::IID || iid == IRelation::IID || iid == IABLCastType::IID)
    return Views()->GetInterface(iid, obj);
  return TAnsiStrings::GetInterface(iid, obj);
}

void TXMLNodes::GetVal(const AnsiString& Ident, TText& Res) const { Res.Assign(GetValue(Ident)); }

// Answers true even for a name the node does not hold; a null Text just skips the fetch.
bool TXMLNodes::GetParamText(const AnsiString& ParamName, TText* Text) const {
  if (Text) GetVal(ParamName, *Text);
  return true;
}

// Copies through the raw form in memory: into this node when GetFrom is set, otherwise out to
// Nodes. A null Nodes resets this node in either direction.
void TXMLNodes::AssignXNodes(IXMLNodes* Nodes, bool GetFrom) {
  if (!Nodes) return Reset();
  TMemoryStream buffer;
  // Declared after the buffer, so the adapter pointing at it is released first.
  TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&buffer));
  if (GetFrom) {
    Nodes->SaveNodes(stream.Get());
    // Saving leaves the position behind the last byte written, so the load needs a rewind. The
    // other branch has none because TXMLNodeViews::LoadNodes rewinds for itself.
    buffer.SetPosition(0);
    LoadRawStream(&buffer);
  } else {
    SaveRawStream(&buffer);
    Nodes->LoadNodes(stream.Get());
  }
}

// ------------------------------------------------------------ TXMLNodeRefs

TXMLNodeRefs::TXMLNodeRefs(TXMLNodes* node) : FNode(node) {
  if (node) node->Extras();
}

// Reads FExtras with no check, relying on the constructor having made it; a table built on a null
// node must never be counted.
Integer TXMLNodeRefs::ObjAddRef() { return ++FNode->FExtras->RefCount; }

Integer TXMLNodeRefs::ObjRelease() { return --FNode->FExtras->RefCount; }

HRESULT TXMLNodeRefs::ObjQueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return plat::E_POINTER;
  *obj = nullptr;
  // For ISector the node's GetInterface leads straight back to this table; for an interface the
  // node does not answer, the second call decides. On failure the caller is left with null.
  return FNode->GetInterface(iid, obj) || GetInterface(iid, obj) ? plat::S_OK : plat::E_NOINTERFACE;
}

// ------------------------------------------------------------ IXMLNodes

AnsiString TXMLNodeViews::GetNodeValue(const AnsiString& ident, const AnsiString& name) {
  return FNode->GetNodeValue(ident, name);
}

void TXMLNodeViews::SetNodeValue(const AnsiString& ident, const AnsiString& name, const AnsiString& value) {
  FNode->SetNodeValue(ident, name, value);
}

TComPtr<IXMLNodes> TXMLNodeViews::ItemByName(const AnsiString& ident, WordBool createIfNotExists) {
  // Any nonzero WordBool counts as true. When no node comes back, the result is a null interface.
  return NodeIntf<IXMLNodes>(FNode->NodeByName(ident, createIfNotExists != 0));
}

TComPtr<IXMLNodes> TXMLNodeViews::CreateItem(const AnsiString& name) {
  return NodeIntf<IXMLNodes>(FNode->CreateNode(name));
}

Integer TXMLNodeViews::Get_ItemCount() { return FNode->GetNodeCount(); }

TComPtr<IXMLNodes> TXMLNodeViews::Get_Item(Integer index) { return NodeIntf<IXMLNodes>(FNode->GetNode(index)); }

AnsiString TXMLNodeViews::Get_Value(const AnsiString& name) { return FNode->GetValue(name); }

void TXMLNodeViews::Set_Value(const AnsiString& name, const AnsiString& value) { FNode->SetValue(name, value); }

AnsiString TXMLNodeViews::Get_Content() { return FNode->Content(); }

void TXMLNodeViews::Set_Content(const AnsiString& value) { FNode->SetContent(value); }

WordBool TXMLNodeViews::GetParamList(TComPtr<IAnsiStrings>& list) {
  list = TComPtr<IAnsiStrings>(plat::Construct<TAnsiStringsAdapter>(FNode));
  // True as a WordBool is -1, all bits set; callers should test against zero, not compare with 1.
  return -1;
}

TXMLNodes* TXMLNodeViews::GetNodeHandle(const AnsiString& ident, WordBool createIfNotExists, Integer index) {
  return FNode->GetNodeHandle(ident, createIfNotExists != 0, index);
}

Integer TXMLNodeViews::Get_Level() { return FNode->GetLevel(); }

// The tag is narrowed to Integer here, while _IntVal passes it on as Int64.
Integer TXMLNodeViews::Get_Tag() { return static_cast<Integer>(FNode->Tag()); }

void TXMLNodeViews::Set_Tag(Integer value) { FNode->SetTag(value); }

TComPtr<IXMLNodes> TXMLNodeViews::Get_Parent() { return NodeIntf<IXMLNodes>(FNode->Parent()); }

void TXMLNodeViews::Set_Parent(IXMLNodes* parent) {
  // A null parent is ignored, so this call cannot detach a node.
  if (TXMLNodes* node = NodeOf(parent)) FNode->SetParent(node);
}

void TXMLNodeViews::Reset() { FNode->Reset(); }

WordBool TXMLNodeViews::GetStream(TComPtr<plat::IStream>& stream, WordBool createIfNotExists) {
  stream.Reset();
  // Checked with DataOrNull so that merely asking creates no data; the caller then gets 0 and a
  // stream already set to null.
  if (!createIfNotExists && !FNode->DataOrNull()) return 0;
  stream = TComPtr<plat::IStream>(plat::Construct<plat::TStreamAdapter>(FNode->GetData()));
  return -1;
}

void TXMLNodeViews::LoadNodes(plat::IStream* stream) {
  if (!stream) return;
  TAxStream in(stream);
  // Loading starts at the beginning, wherever the caller left the stream.
  in.SetPosition(0);
  FNode->LoadRawStream(&in);
}

// The stream ends up holding exactly the raw form, whatever it held before.
void TXMLNodeViews::SaveNodes(plat::IStream* stream) {
  if (!stream) return;
  TAxStream out(stream);
  // Without the cut, saving 40 bytes over an old 100 would leave 60 stale bytes at the end.
  out.SetSize(0);
  // Resizing an IStream does not move its seek pointer, so it is set back separately.
  out.SetPosition(0);
  FNode->SaveRawStream(&out);
}

AnsiString TXMLNodeViews::Get_Name() { return FNode->Name(); }

void TXMLNodeViews::Set_Name(const AnsiString& value) { FNode->SetName(value); }

Int64 TXMLNodeViews::Get_IntVal(const AnsiString& ident) { return FNode->GetIntVal(ident); }

void TXMLNodeViews::Set_IntVal(const AnsiString& ident, Int64 value) { FNode->SetIntVal(ident, value); }

WordBool TXMLNodeViews::Get_IsGroup() { return ToWordBool(FNode->IsGroup()); }

void TXMLNodeViews::Set_IsGroup(WordBool value) { FNode->SetIsGroup(value != 0); }

AnsiString TXMLNodeViews::GetNodePath(IXMLNodes* fromNode) { return FNode->GetPath(NodeOf(fromNode)); }

TComPtr<IXMLNodes> TXMLNodeViews::Get_Root() { return NodeIntf<IXMLNodes>(FNode->GetRoot()); }

WordBool TXMLNodeViews::Get_BoolVal(const AnsiString& ident) { return ToWordBool(FNode->GetBoolVal(ident)); }

void TXMLNodeViews::Set_BoolVal(const AnsiString& ident, WordBool value) { FNode->SetBoolVal(ident, value != 0); }

Integer TXMLNodeViews::ShiftLevel(Integer delta) { return FNode->ShiftLevel(delta); }

double TXMLNodeViews::Get_FloatVal() { return FNode->Value(); }

// This is the one-argument SetValue, the number that _FltVal reads from a typed node, not a named
// value as in Set_Value.
void TXMLNodeViews::Set_FloatVal(double value) { FNode->SetValue(value); }

Integer TXMLNodeViews::Get_AsDate(const AnsiString& ident) { return FNode->GetAsDate(ident); }

void TXMLNodeViews::Set_AsDate(const AnsiString& ident, Integer value) { FNode->SetAsDate(ident, value); }

void TXMLNodeViews::SortNodes(const AnsiString& order) { FNode->SortNodes(order); }

const char* TXMLNodeViews::Get_StrVal(const AnsiString& ident) { return FNode->GetStrVal(ident.c_str()); }

void TXMLNodeViews::Set_StrVal(const AnsiString& ident, const char* value) {
  FNode->SetStrVal(ident.c_str(), value);
}

// ------------------------------------------------------------ IABLCastType

void TXMLNodeViews::_StrVal(TText* text) {
  if (!text) return;
  // A typed node keeps its forms apart: text under "Text", the float in Value and the integer in
  // Tag. Any other node has just its content, which the three casts read or convert.
  if (FNode->HasFlag(xfTyped))
    text->Assign(FNode->GetValue("Text"));
  else
    text->Assign(FNode->Content());
}

double TXMLNodeViews::_FltVal() {
  // The 0 is the default for content that does not convert, so a caller cannot tell it from a real
  // zero.
  return FNode->HasFlag(xfTyped) ? FNode->Value() : AnsiStrToFloatDef(FNode->Content(), 0);
}

Int64 TXMLNodeViews::_IntVal() {
  return FNode->HasFlag(xfTyped) ? FNode->Tag() : AnsiStrToIntDef(FNode->Content(), 0);
}

WordBool TXMLNodeViews::_IsText() { return ToWordBool(FNode->HasFlag(xfText)); }

}  // namespace qrv
