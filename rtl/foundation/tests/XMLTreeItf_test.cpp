// The node tree seen through its interfaces and its string entry points.
#include "XMLTreeItf.h"
#include "XMLTreeTestSupport.h"

#include "PrjObjects.h"
#include "UText.h"

namespace qrv::test {
namespace {

using plat::AnsiString;
using plat::TComPtr;
using Names = std::vector<AnsiString>;

using NodeInterfaces = NodeTreeTest;

AnsiString RawOf(const TXMLNodes& node) {
  plat::TStringStream out;
  node.SaveRawStream(&out);
  return out.DataString();
}

// A node with something in every field the raw form carries.
void Fill(TXMLNodes& node) {
  node.SetName("Doc");
  node.SetValue("a", "1");
  node.AddObjectValue("bare", 77);
  node.SetContent("text");
  node.SetTag(-3);
  node.SetValue(2.5);
  node.GetData()->WriteBuffer("xyz", 3);
  TXMLNodes* child = node.CreateNode("Child");
  child->SetValue("k", "v");
  child->CreateNode("Leaf")->SetContent("leaf");
}

TEST_F(NodeInterfaces, QueryInterfaceGrantsTheFiveInterfaces) {
  struct Case {
    const char* What;
    plat::TGUID Iid;
    bool Granted;
  };
  const Case cases[] = {
      {"IUnknown", plat::IInterface::IID, true},   {"IXMLNodes", IXMLNodes::IID, true},
      {"ISector", ISector::IID, true},             {"IRelation", IRelation::IID, true},
      {"IABLCastType", IABLCastType::IID, true},   {"IXMLRequest", IXMLRequest::IID, false},
      {"IStream", plat::IStream::IID, false},      {"IAnsiStrings", IAnsiStrings::IID, false},
  };
  TXMLNodes node("n");
  void* unknown = nullptr;
  ASSERT_EQ(node.QueryInterface(plat::IInterface::IID, &unknown), plat::S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    void* obj = reinterpret_cast<void*>(1);
    plat::HRESULT hr = node.QueryInterface(c.Iid, &obj);
    if (!c.Granted) {
      EXPECT_EQ(hr, plat::E_NOINTERFACE);
      EXPECT_EQ(obj, nullptr);
      continue;
    }
    ASSERT_EQ(hr, plat::S_OK);
    auto* itf = static_cast<plat::IInterface*>(obj);
    void* again = nullptr;
    // Every interface leads to every other one and to one identity.
    EXPECT_EQ(itf->QueryInterface(plat::IInterface::IID, &again), plat::S_OK);
    EXPECT_EQ(again, unknown);
    static_cast<plat::IInterface*>(again)->_Release();
    EXPECT_EQ(itf->QueryInterface(IRelation::IID, &again), plat::S_OK);
    static_cast<plat::IInterface*>(again)->_Release();
    itf->_Release();
  }
  static_cast<plat::IInterface*>(unknown)->_Release();
  EXPECT_EQ(node.QueryInterface(IXMLNodes::IID, nullptr), plat::E_POINTER);
  EXPECT_EQ(node.RefCount(), 0);
}

TEST_F(NodeInterfaces, ReferencesAreCountedOnTheNodeAndFreeNothing) {
  TXMLNodes root("root");
  TXMLNodes* child = root.CreateNode("child");
  {
    TComPtr<IXMLNodes> nodes = NodeIntf<IXMLNodes>(child);
    TComPtr<ISector> sector(nodes);
    EXPECT_EQ(child->RefCount(), 2);
    EXPECT_EQ(nodes->_AddRef(), 3);
    EXPECT_EQ(nodes->_Release(), 2);
    EXPECT_EQ(nodes->Get_Handle(), child);
  }
  EXPECT_EQ(child->RefCount(), 0);
  EXPECT_EQ(root.GetNode(0), child) << "the last release leaves the node alive";
  EXPECT_EQ(NodeIntf<IXMLNodes>(nullptr), nullptr);
  EXPECT_EQ(NodeOf(nullptr), nullptr);
}

TEST_F(NodeInterfaces, TreeOperationsThroughIXMLNodes) {
  TXMLNodes root("root");
  TComPtr<IXMLNodes> nodes = NodeIntf<IXMLNodes>(&root);
  EXPECT_EQ(nodes->ItemByName("A\\B", 0), nullptr);
  TComPtr<IXMLNodes> b = nodes->ItemByName("A\\B", -1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetNodePath(nullptr), "root\\A\\B");
  EXPECT_EQ(b->GetNodePath(nodes.Get()), "A\\B");
  EXPECT_EQ(b->Get_Level(), 2);
  EXPECT_EQ(b->Get_Root()->Get_Handle(), &root);
  EXPECT_EQ(nodes->Get_Parent(), nullptr) << "a root has no parent";
  EXPECT_EQ(nodes->Get_ItemCount(), 1);
  EXPECT_EQ(nodes->Get_Item(0)->Get_Name(), "A");
  EXPECT_EQ(nodes->Get_Item(1), nullptr);
  EXPECT_EQ(nodes->GetNodeHandle("A", 0, 0), b->Get_Handle());

  nodes->SetNodeValue("A\\B", "x", "1");
  EXPECT_EQ(b->Get_Value("x"), "1");
  b->Set_Value("x", "");
  EXPECT_EQ(b->Get_Handle()->Count(), 0) << "an empty value removes the item";
  b->Set_Content("c");
  EXPECT_EQ(nodes->GetNodeValue("A\\B", ""), "c");

  b->Set_Tag(-2);
  EXPECT_EQ(b->Get_Handle()->Tag(), -2) << "sign-extended";
  b->Get_Handle()->SetTag(NativeInt(0x100000005));
  EXPECT_EQ(b->Get_Tag(), 5) << "the low 32 bits";
  b->Set_IsGroup(-1);
  EXPECT_EQ(b->Get_IsGroup(), -1);
  EXPECT_TRUE(b->Get_Handle()->IsGroup());
  b->Set_BoolVal("f", -1);
  EXPECT_EQ(b->Get_BoolVal("f"), -1);
  b->Set_BoolVal("f", 0);
  EXPECT_EQ(b->Get_BoolVal("f"), 0);
  b->Set_IntVal("n", 5000000000LL);
  EXPECT_EQ(b->Get_IntVal("n"), 5000000000LL);
  b->Set_FloatVal(1.25);
  EXPECT_EQ(b->Get_FloatVal(), 1.25);
  b->Set_AsDate("d", 45000);
  EXPECT_EQ(b->Get_AsDate("d"), 45000);
  b->Set_StrVal("s", "value");
  ASSERT_NE(b->Get_StrVal("s"), nullptr);
  EXPECT_STREQ(b->Get_StrVal("s"), "value");
  EXPECT_EQ(b->Get_StrVal("none"), nullptr);
  b->Set_Name("Renamed");
  EXPECT_EQ(nodes->GetNodeValue("A\\Renamed", ""), "c");
}

TEST_F(NodeInterfaces, ParentsShiftsSortingAndReset) {
  TXMLNodes root("root");
  TComPtr<IXMLNodes> nodes = NodeIntf<IXMLNodes>(&root);
  TComPtr<IXMLNodes> a = nodes->CreateItem("a");
  TComPtr<IXMLNodes> b = nodes->CreateItem("b");
  a->Set_IntVal("n", 2);
  b->Set_IntVal("n", 1);
  nodes->SortNodes("%n");
  EXPECT_EQ(ChildNames(root), NamesOf({"b", "a"}));
  a->Set_Parent(nullptr);
  EXPECT_EQ(a->Get_Parent()->Get_Handle(), &root) << "a nil parent changes nothing";
  a->Set_Parent(b.Get());
  EXPECT_EQ(a->GetNodePath(nullptr), "root\\b\\a");
  EXPECT_EQ(a->ShiftLevel(-1), -1);
  EXPECT_EQ(a->Get_Parent()->Get_Handle(), &root);
  root.SetContent("kept");
  root.SetValue("item", "x");
  a.Reset();  // references must not outlive their nodes
  b.Reset();
  nodes->Reset();
  EXPECT_EQ(root.GetNodeCount(), 0);
  EXPECT_EQ(root.Count(), 0);
  EXPECT_EQ(root.Content(), "kept");
}

TEST_F(NodeInterfaces, ParamListWorksOnTheItems) {
  TXMLNodes node;
  node.SetValue("a", "1");
  TComPtr<IAnsiStrings> list;
  EXPECT_EQ(NodeIntf<IXMLNodes>(&node)->GetParamList(list), -1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Get_Count(), 1);
  list->Add("b=2");
  EXPECT_EQ(node.GetValue("b"), "2");
}

TEST_F(NodeInterfaces, DataStreamThroughGetStream) {
  TXMLNodes node;
  TComPtr<IXMLNodes> nodes = NodeIntf<IXMLNodes>(&node);
  TComPtr<plat::IStream> stream;
  EXPECT_EQ(nodes->GetStream(stream, 0), 0);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(node.DataOrNull(), nullptr) << "asking without creating makes nothing";
  EXPECT_EQ(nodes->GetStream(stream, -1), -1);
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(node.DataOrNull(), nullptr);
  EXPECT_EQ(node.DataOrNull()->Size(), 0);
  plat::Cardinal written = 0;
  ASSERT_EQ(stream->Write("abc", 3, &written), plat::S_OK);
  stream.Reset();  // the adapter does not own the node's stream
  EXPECT_EQ(node.DataOrNull()->Size(), 3);
  EXPECT_EQ(nodes->GetStream(stream, 0), -1) << "an empty stream that exists is handed out";
}

TEST_F(NodeInterfaces, SaveAndLoadNodesThroughComStreams) {
  TXMLNodes source;
  Fill(source);
  source.CreateNode("Gone")->IncludeFlag(xfTransient);
  plat::TMemoryStream memory;
  memory.WriteBuffer("stale bytes that are longer than nothing at all ...........", 59);
  TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&memory));
  NodeIntf<IXMLNodes>(&source)->SaveNodes(stream.Get());
  TXMLNodes expected;
  Fill(expected);
  EXPECT_EQ(AnsiString(static_cast<const char*>(memory.Memory()), static_cast<size_t>(memory.Size())),
            RawOf(expected))
      << "the stream holds exactly the raw form, transient children left out";

  TXMLNodes target("old");
  target.CreateNode("old child");
  memory.SetPosition(memory.Size());  // read from the beginning whatever the position
  NodeIntf<IXMLNodes>(&target)->LoadNodes(stream.Get());
  EXPECT_EQ(RawOf(target), RawOf(expected));

  NodeIntf<IXMLNodes>(&target)->LoadNodes(nullptr);
  NodeIntf<IXMLNodes>(&target)->SaveNodes(nullptr);
  EXPECT_EQ(RawOf(target), RawOf(expected)) << "nil streams do nothing";
}

TEST_F(NodeInterfaces, AssignXNodesCopiesBothWays) {
  TXMLNodes source;
  Fill(source);
  source.CreateNode("Gone")->IncludeFlag(xfTransient);
  TXMLNodes expected;
  Fill(expected);

  TXMLNodes copy("copy");
  copy.CreateNode("old");
  copy.AssignXNodes(NodeIntf<IXMLNodes>(&source).Get(), true);
  EXPECT_EQ(RawOf(copy), RawOf(expected));

  TXMLNodes other("other");
  source.AssignXNodes(NodeIntf<IXMLNodes>(&other).Get(), false);
  EXPECT_EQ(RawOf(other), RawOf(expected));

  // Into a node of a tree: the parent's entry follows the new name.
  TXMLNodes parent;
  parent.SetSortedNodes(true);
  TXMLNodes* slot = parent.CreateNode("zzz");
  parent.CreateNode("M");
  slot->AssignXNodes(NodeIntf<IXMLNodes>(&source).Get(), true);
  EXPECT_EQ(ChildNames(parent), NamesOf({"Doc", "M"}));
  EXPECT_EQ(parent.NodeByName("Doc"), slot);

  copy.AssignXNodes(nullptr, true);
  EXPECT_EQ(copy.GetNodeCount(), 0) << "nil resets";
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.Content(), "text") << "a reset keeps the content";
}

TEST_F(NodeInterfaces, ScriptValueTable) {
  struct Case {
    const char* Content;
    Integer Flags;
    const char* Str;
    double Flt;
    Int64 Int;
    WordBool IsText;
  };
  // Typed nodes carry the text in "Text", the number in the value and the
  // integer in the tag (-7, 2.5 and "typed" below).
  const Case cases[] = {
      {"42", 0, "42", 42, 42, 0},
      {"-3", xfText, "-3", -3, -3, -1},
      {"abc", xfText, "abc", 0, 0, -1},
      {"5000000000", 0, "5000000000", 5e9, 0, 0},  // beyond 32 bits: the integer reader gives 0
      {"ignored", xfTyped, "typed", 2.5, -7, 0},
      {"", xfTyped | xfText, "typed", 2.5, -7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Content);
    TXMLNodes node;
    node.SetContent(c.Content);
    node.SetFlags(c.Flags);
    node.SetValue("Text", "typed");
    node.SetValue(2.5);
    node.SetTag(-7);
    TComPtr<IABLCastType> cast = NodeIntf<IABLCastType>(&node);
    TText text;
    cast->_StrVal(&text);
    EXPECT_EQ(text.AsAnsiString(), c.Str);
    EXPECT_EQ(cast->_FltVal(), c.Flt);
    EXPECT_EQ(cast->_IntVal(), c.Int);
    EXPECT_EQ(cast->_IsText(), c.IsText);
    cast->_StrVal(nullptr);  // no text: nothing to do
  }
}

enum class Form { Xml, Html, Cbt, Json };

AnsiString SaveDirect(TXMLNodes& tree, Form form) {
  if (form == Form::Json) return tree.GetJSONString(0);
  if (form == Form::Cbt) {
    plat::TStringStream out;
    tree.SaveCBTNodes(&out);
    return out.DataString();
  }
  AnsiString text;
  bool utf8 = false;
  tree.SaveXMLNodes(text, utf8, 0, form == Form::Html);
  return text;
}

void LoadDirect(TXMLNodes& tree, const AnsiString& text, Form form) {
  plat::TStringStream in(text);
  if (form == Form::Json) return tree.LoadJSONNodes(&in, 0);
  if (form == Form::Cbt) return tree.LoadCBTNodes(&in);
  tree.LoadXMLNodes(&in, form == Form::Html);
}

TEST_F(NodeInterfaces, StringEntryPointsPickTheFormByName) {
  struct Case {
    const char* Format;
    Form Expected;
  };
  const Case cases[] = {
      {"", Form::Xml},     {"xml", Form::Xml},  {"anything", Form::Xml}, {"HTML", Form::Html},
      {"html", Form::Html}, {"cbt", Form::Cbt}, {"CBT", Form::Cbt},      {"json", Form::Json},
      {"Json", Form::Json},
  };
  // Marking mode keeps mixed content in place: the HTML form differs from
  // plain XML for this tree.
  TXMLNodes tree("Doc");
  tree.SetValue("a", "1");
  tree.SetContent("before");
  tree.CreateNode("Item")->SetValue("k", "v");
  ASSERT_NE(SaveDirect(tree, Form::Html), SaveDirect(tree, Form::Xml));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format);
    AnsiString text = tree.SaveString(c.Format);
    EXPECT_EQ(text, SaveDirect(tree, c.Expected));
    TXMLNodes viaName("x"), direct("x");
    viaName.LoadString(text, c.Format);
    LoadDirect(direct, text, c.Expected);
    EXPECT_EQ(RawOf(viaName), RawOf(direct));
    EXPECT_GT(viaName.GetNodeCount() + viaName.Count(), 0) << text;
  }
}

TEST_F(NodeInterfaces, ItemsIntoTextBuffers) {
  TXMLNodes node;
  node.SetValue("a", "Ёлка");
  TText text;
  text.Assign("old");
  EXPECT_TRUE(node.GetParamText("A", &text));
  EXPECT_EQ(text.AsAnsiString(), "Ёлка");
  EXPECT_TRUE(node.GetParamText("missing", &text));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_TRUE(node.GetParamText("a", nullptr));
  node.GetVal("a", text);
  EXPECT_EQ(text.AsAnsiString(), "Ёлка");
}

TEST_F(NodeInterfaces, LiveNodesShowInTheInstanceReport) {
  TXMLNodes root;
  root.CreateNode("a");
  root.CreateNode("b");
  EXPECT_NE(GetClassInstanceEnumInfo().find("TXMLNodes=3"), AnsiString::npos) << GetClassInstanceEnumInfo();
}

}  // namespace
}  // namespace qrv::test
