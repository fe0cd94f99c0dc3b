// The XML form of the node tree: the lenient reader and the full writer.
#include "XMLTreeTestSupport.h"

#include "CodePage.h"
#include "StrUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace qrv::test {
namespace {

using plat::AnsiString;
using Names = std::vector<AnsiString>;

using XmlForm = NodeTreeTest;

void LoadXml(TXMLNodes& node, const AnsiString& text, bool marking = false) {
  plat::TStringStream in(text);
  node.LoadXMLNodes(&in, marking);
}

AnsiString SaveXml(TXMLNodes& node, Integer margin = 0, bool marking = false) {
  AnsiString text;
  bool utf8 = false;
  node.SaveXMLNodes(text, utf8, margin, marking);
  return text;
}

TEST_F(XmlForm, DeclarationIntoNamedAndUnnamedNodes) {
  const AnsiString doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Doc a=\"\xD0\xAF\">\xD0\x96</Doc>";
  TXMLNodes named("Root");
  LoadXml(named, doc);
  EXPECT_EQ(ChildNames(named), NamesOf({"?xml", "Doc"}));
  EXPECT_EQ(ItemsOf(*named.GetNode(0)), NamesOf({"version=1.0", "encoding=UTF-8"}));
  TXMLNodes* docNode = named.NodeByName("Doc");
  EXPECT_TRUE(docNode->HasFlag(xfUTF8));
  EXPECT_EQ(docNode->GetValue("a"), "Я");
  EXPECT_EQ(docNode->Content(), "Ж");

  TXMLNodes unnamed;
  LoadXml(unnamed, doc);
  EXPECT_EQ(unnamed.Name(), "?xml");
  EXPECT_EQ(ItemsOf(unnamed), NamesOf({"version=1.0", "encoding=UTF-8"}));
  ASSERT_EQ(ChildNames(unnamed), NamesOf({"Doc"}));
  EXPECT_EQ(unnamed.GetNode(0)->Content(), "Ж") << "one encoding for the whole document";

  // Written back: the declaration without a stray "?" item, then UTF-8.
  EXPECT_EQ(SaveXml(unnamed, 0x10000), doc);
  EXPECT_EQ(SaveXml(named, 0x10000), "<Root><?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doc.substr(38) + "</Root>");
}

TEST_F(XmlForm, TagsAttributesAndText) {
  TXMLNodes node;
  LoadXml(node,
          "<r x=\"a>b\" y=\"&lt;&amp;&#65;&bogus;\" z=plain w\"v\"=2><e/><f k=\"1\"/>  text &gt; more  <g>in</g> tail "
          "</r>");
  EXPECT_EQ(node.Name(), "r");
  // A quote that does not follow "=" opens no value: it is dropped.
  EXPECT_EQ(ItemsOf(node), NamesOf({"x=a>b", "y=<&A&bogus;", "z=plain", "wv=2"}));
  EXPECT_EQ(ChildNames(node), NamesOf({"e", "f", "g"}));
  EXPECT_EQ(node.GetNode(0)->GetNodeCount(), 0);
  EXPECT_EQ(node.GetNode(1)->GetValue("k"), "1");
  EXPECT_EQ(node.Content(), "text > more   tail");
  EXPECT_EQ(node.NodeByName("g")->Content(), "in");
}

TEST_F(XmlForm, HtmlUnclosedTagsAreClosedByTheirAncestor) {
  TXMLNodes node;
  LoadXml(node, "<ul><li>one<li>two<br></ul><p>after</p>");
  EXPECT_EQ(node.Name(), "ul");
  EXPECT_EQ(ChildNames(node), NamesOf({"li", "li", "br"})) << "the closed root ends the reading";
  EXPECT_EQ(node.GetNode(0)->Content(), "one");
  EXPECT_EQ(node.GetNode(1)->Content(), "two");
  EXPECT_TRUE(node.GetNode(1)->HasFlag(xfClosed));
}

TEST_F(XmlForm, EndTagsNeverReachAboveTheReadingNode) {
  TXMLNodes outer("Params");
  TXMLNodes* inner = outer.CreateNode("Inner");
  LoadXml(*inner, "<a><b>x</Params></b></a>");
  EXPECT_EQ(inner->Parent(), &outer);
  EXPECT_FALSE(outer.HasFlag(xfClosed));
  ASSERT_EQ(ChildNames(*inner), NamesOf({"a"}));
  EXPECT_EQ(ChildNames(*inner->GetNode(0)), NamesOf({"b"}));
}

TEST_F(XmlForm, MarkingModeRoundTrip) {
  const AnsiString html = "<p>Hello <b>bold</b> and <i>it</i>&amp;<script src=\"x\"></script> end</p>";
  TXMLNodes node;
  LoadXml(node, html, true);
  EXPECT_EQ(node.Content(), "Hello \x95 and \x95&amp;\x95 end");
  EXPECT_TRUE(node.NodeByName("script")->HasFlag(xfClosed));
  EXPECT_EQ(SaveXml(node, 0x10000, true), "<p>  " + html.substr(3));
}

TEST_F(XmlForm, MarginLayouts) {
  TXMLNodes node("a");
  node.Add("k=v");
  node.CreateNode("b")->SetContent("t");
  node.CreateNode("c");
  const std::pair<Integer, const char*> layouts[] = {
      {0, "<a k=\"v\">\r\n  <b>t</b>\r\n  <c/>\r\n</a>"},
      {1, "  <a k=\"v\">\r\n    <b>t</b>\r\n    <c/>\r\n  </a>"},
      {0x10000, "<a k=\"v\"><b>t</b><c/></a>"},
      {0x40000, "<a k=\"v\">\n  <b>t</b>\n  <c/>\n</a>"},
      {0xC0000, "<a k=\"v\">\n\t<b>t</b>\n\t<c/>\n</a>"},
      {0x60000, "<a k=\"v\">\r\n  <b>t</b>\r\n  <c/>\r\n</a>"},
      {0x20000, "<a k=\"v\">\r  <b>t</b>\r  <c/>\r</a>"},
  };
  for (auto [margin, expected] : layouts) EXPECT_EQ(SaveXml(node, margin), expected) << std::hex << margin;
  node.SetContent("x<y");
  EXPECT_EQ(SaveXml(node, 0x10000), "<a k=\"v\"><b>t</b><c/>  x&lt;y</a>");
}

TEST_F(XmlForm, WriterEscapesValuesAndContentButNotNames) {
  TXMLNodes node("a&b");
  node.Add("at&r=v\"&<>");
  node.AddObjectValue("bare\"item", 5);
  node.SetContent("a&b<c>\"d\x01");
  TXMLNodes back;
  for (int round = 0; round < 3; ++round) LoadXml(back, SaveXml(round == 0 ? node : back));
  EXPECT_EQ(back.Name(), "a&b") << "a name survives any number of round trips";
  EXPECT_EQ(back.GetValue("at&r"), "v\"&<>");
  EXPECT_EQ(back.Content(), "a&b<c>\"d\x01");
}

TEST_F(XmlForm, NamesCannotWriteMarkupOfTheirOwn) {
  TXMLNodes node("x><evil a=\"1\"");
  node.Add("k><b=v");
  const AnsiString text = SaveXml(node, 0x10000);
  EXPECT_EQ(text, "<x&gt;&lt;evil a=&quot;1&quot; k&gt;&lt;b=\"v\"/>");
  TXMLNodes back;
  LoadXml(back, text);
  EXPECT_EQ(back.GetNodeCount(), 0);
}

TEST_F(XmlForm, DeclarationInMarkingModeIsWrittenOnce) {
  const AnsiString page = "<?xml version=\"1.0\"?><html><body>x<b>y</b></body></html>";
  TXMLNodes node;
  LoadXml(node, page, true);
  const AnsiString first = SaveXml(node, 0x10000, true);
  EXPECT_EQ(first, "<?xml version=\"1.0\"?>  <html>  <body>  x<b>y</b></body></html>");
  for (int round = 0; round < 3; ++round) {
    TXMLNodes again;
    LoadXml(again, first, true);
    EXPECT_EQ(SaveXml(again, 0x10000, true), first) << round;
  }
}

TEST_F(XmlForm, OnlyTheDeclarationGoesFirst) {
  const AnsiString doc = "<?xml version=\"1.0\"?><?xml-stylesheet href=\"s\"?><doc/>";
  TXMLNodes node("Root");
  LoadXml(node, doc);
  EXPECT_EQ(ChildNames(node), NamesOf({"?xml", "?xml-stylesheet", "doc"}));
  TXMLNodes back("Root");
  LoadXml(back, SaveXml(node, 0x10000).substr(6));
  EXPECT_EQ(ChildNames(back), NamesOf({"?xml", "?xml-stylesheet", "doc"}));
}

TEST_F(XmlForm, LiftedChildrenTakeTheirMarkers) {
  struct Case {
    const char* Html;
    const char* Written;
  };
  const Case cases[] = {
      {"<p>a<b>x<i>y</p>", "<p>  a<b>x</b><i>y</i></p>"},
      {"<div><ul><li>1<li>2<li>3</div>", "<div>  <ul></ul><li>1</li><li>2</li><li>3</li></div>"},
      // The children of an unclosed element follow it.
      {"<p>a<b>x<i>y<u>z</u> w</b>!</p>", "<p>  a<b>  x<i>y w</i><u>z</u></b>!</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Html);
    TXMLNodes node;
    LoadXml(node, c.Html, true);
    const AnsiString text = SaveXml(node, 0x10000, true);
    EXPECT_EQ(text.find(NodePlaceholder), AnsiString::npos) << text;
    EXPECT_EQ(text, c.Written);
  }
}

TEST_F(XmlForm, ClosingManyOpenElementsMovesEachChildOnce) {
  const Integer count = 4000;
  AnsiString doc = "<a><b>";
  for (Integer i = 0; i < count; ++i) doc += "<c/>";
  doc += "</a>";
  TXMLNodes node;
  const Int64 before = TXMLNodeList::ShiftedEntries();
  LoadXml(node, doc);
  // Moving child by child shifted the old list each time: count * count / 2.
  EXPECT_LT(TXMLNodeList::ShiftedEntries() - before, count);
  ASSERT_EQ(node.GetNodeCount(), count + 1);
  EXPECT_EQ(node.GetNode(0)->Name(), "b");
  EXPECT_EQ(node.LastNode()->Name(), "c");
  EXPECT_EQ(node.LastNode()->Parent(), &node);
}

TEST_F(XmlForm, DataSections) {
  struct Case {
    const char* Label;
    const char* Xml;
    const char* Data;
  };
  static const Case cases[] = {
      {"CDATA keeps brackets", "<a><![CDATA[x[1]]y<![z]]]></a>", "x[1]]y<![z]"},
      {"XDATA nests", "<a><![XDATA[<b><![CDATA[q]]></b>]]></a>", "<b><![CDATA[q]]></b>"},
      {"size marker", "<a><![DSIZE:12]></a>", ""},
      {"unterminated", "<a><![CDATA[abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TXMLNodes node;
    LoadXml(node, c.Xml);
    TMemoryStream* data = node.DataOrNull();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size())), c.Data);
  }
}

TEST_F(XmlForm, DataIsWrittenAsSizeBase64OrTree) {
  TXMLNodes inner("T");
  inner.Add("k=v");
  const std::pair<Integer, const char*> cases[] = {
      {0, "<a><![DSIZE:2]></a>"},
      {xfBase64, "<a><![CDATA[aGk=]]></a>"},
      {xfRawData, "<a><![XDATA[<T k=\"v\"/>]]></a>"},
  };
  for (auto [flags, expected] : cases) {
    TXMLNodes node("a");
    node.SetFlags(flags);
    if (flags == xfRawData)
      inner.SaveRawStream(node.GetData());
    else
      node.GetData()->WriteBuffer("hi", 2);
    EXPECT_EQ(SaveXml(node, 0x10000), expected);
  }
}

TEST_F(XmlForm, CommentsAndDoctypesAreBangNodes) {
  const AnsiString doc = "<!DOCTYPE html><html><!-- a -> b --><body/></html>";
  TXMLNodes node("Doc");
  LoadXml(node, doc);
  ASSERT_EQ(ChildNames(node), NamesOf({"!", "html"}));
  EXPECT_EQ(node.GetNode(0)->Content(), "DOCTYPE html");
  TXMLNodes* html = node.GetNode(1);
  EXPECT_EQ(ChildNames(*html), NamesOf({"!", "body"}));
  EXPECT_EQ(html->GetNode(0)->Content(), "-- a -> b --");
  EXPECT_EQ(SaveXml(*html, 0x10000), "<html><!-- a -> b --><body/></html>");
}

TEST_F(XmlForm, DeepInputIsRefused) {
  AnsiString deep;
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  TXMLNodes node;
  EXPECT_THROW(LoadXml(node, deep), plat::EReadError);
  EXPECT_EQ(node.GetNodeCount(), 0);
  // Elements closed on the way never pile up: only open ones count.
  AnsiString flat;
  for (int i = 0; i < 20000; ++i) flat += "<a><b><!-- c --></b></a>";
  TXMLNodes wide;
  LoadXml(wide, "<r>" + flat + "</r>");
  EXPECT_EQ(wide.GetNodeCount(), 20000);
}

// Texts and indents far longer than the writer's output block: every piece
// lands whole and in order wherever the block and slice edges fall, with
// each character escaped and converted to UTF-8 as in a short text.
TEST_F(XmlForm, LongTextsAndDeepIndentsCrossTheOutputBlock) {
  const AnsiString unit = "Жёлтый & <b> \"q\"\x01 x";
  const AnsiString cyrillic = plat::AnsiToUtf8("Жёлтый ");
  const AnsiString contentForm = cyrillic + "&amp; &lt;b&gt; \"q\"&#1; x";
  const AnsiString valueForm = cyrillic + "&amp; &lt;b&gt; &quot;q&quot;&#1; x";
  AnsiString content, contentOut, valueOut;
  for (int i = 0; i < 3000; ++i) {
    content += unit;
    contentOut += contentForm;
    valueOut += valueForm;
  }
  TXMLNodes node("a");
  node.Add("v=" + content);
  node.SetContent(content);
  AnsiString out;
  bool utf8 = true;
  node.SaveXMLNodes(out, utf8, 0x10000, false);
  EXPECT_EQ(FirstDifference(out, "<a v=\"" + valueOut + "\">" + contentOut + "</a>"), AnsiString::npos);

  // Indents of levels whose run of spaces or tabs is longer than a block.
  TXMLNodes tree("a");
  tree.CreateNode("b");
  struct Case {
    Integer Options;
    char Unit;
    size_t Width;
  };
  for (Case c : {Case{0, ' ', 2}, Case{0xC0000, '\t', 1}}) {
    for (Integer level : {8191, 9000, 20000}) {
      const size_t indent = static_cast<size_t>(level) * c.Width;
      const AnsiString lineBreak = c.Options ? "\n" : "\r\n";
      const AnsiString expected = AnsiString(indent, c.Unit) + "<a>" + lineBreak + AnsiString(indent + c.Width, c.Unit) +
                                  "<b/>" + lineBreak + AnsiString(indent, c.Unit) + "</a>";
      EXPECT_EQ(FirstDifference(SaveXml(tree, c.Options | level), expected), AnsiString::npos)
          << std::hex << c.Options << std::dec << " level " << level;
    }
  }
}

TEST_F(XmlForm, DumpWriterWritesAsIs) {
  TXMLNodes node("a");
  node.Add("k=<v>");
  node.CreateNode("b")->SetContent("x&y");
  node.CreateNode("?pi");
  AnsiString text;
  node.SaveXMLDump(text, 0);
  EXPECT_EQ(text, "<a k=\"<v>\">\r\n  <b>  x&y  </b>\r\n  <?pi?>\r\n</a>");
}

}  // namespace
}  // namespace qrv::test

namespace qrv::test {
namespace {

// The reader copies runs of plain bytes in one step and the writer escapes
// run by run: a reference or a separator at every position of runs of every
// length around the 8-byte steps must still land where it belongs.
TEST_F(XmlForm, RunsAroundReferencesAtEveryPosition) {
  for (size_t before = 0; before <= 17; ++before) {
    for (size_t after : {0, 1, 8, 9}) {
      const AnsiString head(before, 'v');
      const AnsiString tail(after, 'w');
      const AnsiString name = "N" + AnsiString(before, 'n');
      const AnsiString attr = "a" + AnsiString(after, 'b');
      const AnsiString doc = "<" + name + " " + attr + "=\"" + head + "&amp;" + tail + "\" bare=" + head +
                             "><Sub/>" + head + "&lt;" + tail + "&gt;</" + name + ">";
      TXMLNodes root;
      LoadXml(root, doc);
      SCOPED_TRACE(doc);
      ASSERT_EQ(root.Name(), name);
      EXPECT_EQ(ItemsOf(root), Names({attr + "=" + head + "&" + tail, "bare=" + head}));
      EXPECT_EQ(root.Content(), head + "<" + tail + ">");
      EXPECT_EQ(SaveXml(root, 0x10000), "<" + name + " " + attr + "=\"" + head + "&amp;" + tail + "\" bare=\"" + head +
                                            "\">" + "<Sub/>  " + head + "&lt;" + tail + "&gt;</" + name + ">");
    }
  }
}

// UTF-8 runs of Cyrillic between ASCII runs convert in place, with the
// same result wherever the runs split.
TEST_F(XmlForm, Utf8ContentAndValuesConvertAcrossRuns) {
  for (size_t ascii = 0; ascii <= 17; ++ascii) {
    const AnsiString plain(ascii, 'x');
    const AnsiString text = plain + "Жёлтый №" + plain;
    const AnsiString doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Doc v=\"" + plat::AnsiToUtf8(text) + "\">" +
                           plat::AnsiToUtf8(text) + "</Doc>";
    TXMLNodes root("Root");
    LoadXml(root, doc);
    TXMLNodes* node = root.NodeByName("Doc");
    ASSERT_NE(node, nullptr) << ascii;
    EXPECT_EQ(node->GetValue("v"), text) << ascii;
    EXPECT_EQ(node->Content(), text) << ascii;
    AnsiString out;
    bool utf8 = false;
    root.SaveXMLNodes(out, utf8, 0x10000, false);
    EXPECT_EQ(out, "<Root><?xml version=\"1.0\" encoding=\"utf-8\"?><Doc v=\"" + plat::AnsiToUtf8(text) + "\">" +
                       plat::AnsiToUtf8(text) + "</Doc></Root>")
        << ascii;
  }
}

// Pieces of a tag come from bytes that are not next to each other (a
// skipped "/", a blank inside an attribute name, a quoted part after a bare
// one, references) or end at the input's end; each must read as the bytes
// the scanner keeps, and a reference name stops after 12 bytes.
TEST_F(XmlForm, TagPiecesJoinedFromSeparateBytes) {
  struct TCase {
    const char* Doc;
    const char* Name;
    std::initializer_list<const char*> Items;
    const char* Content;
  };
  static const TCase cases[] = {
      {"<a/b x=1>", "ab", {"x=1"}, ""},
      {"<r a b=1 c = \"2\">", "r", {"ab=1", "c=", "2="}, ""},
      {"<r a=x\"y\" k=\"p&amp;q&lt;\">", "r", {"a=xy", "k=p&q<"}, ""},
      {"<r k=\"&amp;\" e=\"\" v=\"&lt", "r", {"k=&", "e=", "v=&lt"}, ""},
      {"<r>&#x0000000041;|&#x00000000041;|&AMP;</r>", "r", {}, "A|&#x00000000041;|&"},
      {"<r>a &amp", "r", {}, "a &amp"},
      {"<r>\r\n  <s/>\r\n  tail  \r\n</r>", "r", {}, "tail"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Doc);
    TXMLNodes node;
    LoadXml(node, c.Doc);
    EXPECT_EQ(node.Name(), c.Name);
    EXPECT_EQ(ItemsOf(node), NamesOf(c.Items));
    EXPECT_EQ(node.Content(), c.Content);
  }
}

// A comment runs to the first ">" after "--" (any ">" before stays in it);
// a declaration of another kind to the first ">".
TEST_F(XmlForm, CommentsEndOnlyAfterTheirDashes) {
  TXMLNodes node;
  LoadXml(node, "<r><!-- a > b -- c --><!DOCTYPE x>t<!-->");
  ASSERT_EQ(ChildNames(node), NamesOf({"!", "!", "!"}));
  EXPECT_EQ(node.GetNode(0)->Content(), "-- a > b -- c --");
  EXPECT_EQ(node.GetNode(1)->Content(), "DOCTYPE x");
  EXPECT_EQ(node.GetNode(2)->Content(), "-->") << "the opening dashes do not close it: it takes the rest";
  EXPECT_EQ(node.Content(), "t");
}

// Names, items and content of a UTF-8 document convert as they are read:
// names and attribute names only when they read as UTF-8, values always,
// content only when it reads as UTF-8 as a whole. The reading node's own
// name converts too when the document turns out to be UTF-8.
TEST_F(XmlForm, Utf8NamesItemsAndContentConvertAsRead) {
  const AnsiString doc = plat::AnsiToUtf8("<?xml version=\"1.0\" encoding=\"utf-8\"?><Имя ключ=\"знач\" k=\"Я\">") +
                         "<b>" + plat::AnsiToUtf8("ЖЖЖ") + " \xFF</b><c>" + plat::AnsiToUtf8("Ж") + " \xFF " +
                         plat::AnsiToUtf8("Ж") + "</c><d>plain  </d>" + plat::AnsiToUtf8("</Имя>");
  TXMLNodes unnamed;
  LoadXml(unnamed, doc);
  TXMLNodes* top = unnamed.GetNode(0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->Name(), "Имя");
  EXPECT_EQ(ItemsOf(*top), NamesOf({"ключ=знач", "k=Я"}));
  EXPECT_EQ(top->NodeByName("b")->Content(), "ЖЖЖ \xFF") << "three sequences settle it";
  EXPECT_EQ(top->NodeByName("c")->Content(), plat::AnsiToUtf8("Ж") + " \xFF " + plat::AnsiToUtf8("Ж"));
  EXPECT_EQ(top->NodeByName("d")->Content(), "plain");

  TXMLNodes named(plat::AnsiToUtf8("Узел"));
  LoadXml(named, doc);
  EXPECT_EQ(named.Name(), "Узел");
  EXPECT_EQ(ChildNames(named), NamesOf({"?xml", "Имя"}));

  TXMLNodes ascii(plat::AnsiToUtf8("Узел"));
  LoadXml(ascii, "<?xml encoding=\"utf-8\"?><a/>");
  EXPECT_EQ(ascii.Name(), "Узел") << "a document of ASCII names converts the reading node's name too";
  TXMLNodes notUtf8(plat::AnsiToUtf8("Узел"));
  LoadXml(notUtf8, "<a>" + plat::AnsiToUtf8("Ж") + "</a>");
  EXPECT_EQ(notUtf8.Name(), plat::AnsiToUtf8("Узел"));
  EXPECT_EQ(notUtf8.GetNode(0)->Content(), plat::AnsiToUtf8("Ж"));
}

// A name with bytes above ASCII is judged and converted once per reader
// and its form reused for later names of the same bytes. Hundreds of such
// names, more than are kept at a time, of every length around the kept
// size, read as UTF-8 or not (a code-page letter, a lead byte before
// ASCII, a lone continuation byte, an overlong form; a four-byte letter
// the code page lacks), each used again later as an element name and as an
// attribute name, in the usual shape and in one with a reference in its
// value, must each read as that name judged and converted on its own.
TEST_F(XmlForm, RepeatedHighByteNamesReadAsEachAlone) {
  const AnsiString bits[] = {plat::AnsiToUtf8("ж"), plat::AnsiToUtf8("Ё"), "\xE0", "\xD0z", "q", "7",
                             "\x80",           "\xC1\xBF",              "\xF0\x9F\x98\x80"};
  const size_t kinds = std::size(bits);
  std::vector<AnsiString> names;
  for (size_t i = 0; names.size() < 300; ++i) {
    AnsiString name = "n";
    for (size_t k = i; name.size() < 1 + i % 21; k = k / kinds + i) name += bits[k % kinds];
    if (plat::AsciiRunLength(name.data(), name.size()) < name.size()) names.push_back(name);
  }
  AnsiString doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>";
  for (size_t pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < names.size(); ++i) {
      const AnsiString& name = names[pass == 0 ? i : names.size() - 1 - i];
      doc += "<" + name + " " + name + "=\"v\" " + name + "=\"&lt;\"/>";
    }
  doc += "</r>";
  TXMLNodes root("Root");
  LoadXml(root, doc);
  TXMLNodes* r = root.NodeByName("r");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->GetNodeCount(), static_cast<Integer>(2 * names.size()));
  for (Integer i = 0; i < r->GetNodeCount(); ++i) {
    const AnsiString& raw = names[i < static_cast<Integer>(names.size()) ? i : 2 * names.size() - 1 - i];
    const AnsiString form = IsUtf8String(raw) ? plat::Utf8ToAnsi(raw) : raw;
    SCOPED_TRACE(testing::Message() << i << ": " << raw);
    EXPECT_EQ(r->GetNode(i)->Name(), form);
    EXPECT_EQ(ItemsOf(*r->GetNode(i)), Names({form + "=v", form + "=<"}));
  }
}

// Names of every kind the reader's name forms meet, each with the form it
// must read as, spelled out: ASCII, Cyrillic letters (Ё included), other
// sequences the code page has or lacks, bytes that are no UTF-8 of any
// kind, and sizes on both sides of the longest name kept for reuse (16
// bytes). Each is an element name and an attribute name, twice, so the
// kept form is read as well as the first.
TEST_F(XmlForm, NameFormsOfEveryKind) {
  const AnsiString u = plat::AnsiToUtf8("Ж");  // two bytes
  struct TCase {
    const char* What;
    AnsiString Raw;
    AnsiString Form;
  } cases[] = {
      {"ASCII", "plain", "plain"},
      {"one letter", u, "Ж"},
      {"letters and ASCII", plat::AnsiToUtf8("Поле_1"), "Поле_1"},
      {"capital and small yo", plat::AnsiToUtf8("Ёлка_ёж"), "Ёлка_ёж"},
      {"letters of the last lead", plat::AnsiToUtf8("Ґґ"), "Ґґ"},
      {"16 bytes of letters", plat::AnsiToUtf8("Документ"), "Документ"},
      {"18 bytes of letters", plat::AnsiToUtf8("Документы"), "Документы"},
      {"16 bytes ending in a letter", "abcdefghijklmn" + u, "abcdefghijklmnЖ"},
      {"17 bytes ending in a letter", "abcdefghijklmno" + u, "abcdefghijklmnoЖ"},
      {"16 bytes, letter first", u + "abcdefghijklmn", "Жabcdefghijklmn"},
      {"three-byte sign", plat::AnsiToUtf8("a—b"), "a—b"},
      {"letter the code page lacks", "a\xD0\x80", "a?"},
      {"lacking letter of the first lead", "\xC2\xAA" + u, "?Ж"},
      {"lead before ASCII", "\xD0z", "\xD0z"},
      {"lead at the end", "ab\xD0", "ab\xD0"},
      {"lead at the end of 16 bytes", "abcdefghijklm" + u + "\xD0", "abcdefghijklmЖ\xD0"},
      {"lead after a letter", u + "\xD0", "Ж\xD0"},
      {"lead before a lead", "a\xD0\xD0", "a\xD0\xD0"},
      {"lone continuation byte", "a\x80" + u, "a\x80" + u},
      {"lead the judgement does not take", "a\xC3\xA9", "a\xC3\xA9"},
      {"overlong form", "a\xC1\xBF", "a\xC1\xBF"},
      {"four-byte letter", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
      {"code-page letter alone", "\xC6", "\xC6"},
      {"code-page letters", "\xC6\xC6", "\xC6\xC6"},
  };
  AnsiString doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>";
  for (const TCase& c : cases)
    for (int twice = 0; twice < 2; ++twice) doc += "<" + c.Raw + " " + c.Raw + "=\"v\"/>";
  doc += "</r>";
  TXMLNodes root("Root");
  LoadXml(root, doc);
  const TXMLNodes* r = root.NodeByName("r");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->GetNodeCount(), static_cast<Integer>(2 * std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i)
    for (size_t twice = 0; twice < 2; ++twice) {
      const TXMLNodes& e = *r->GetNode(static_cast<Integer>(2 * i + twice));
      EXPECT_EQ(e.Name(), cases[i].Form) << cases[i].What;
      EXPECT_EQ(ItemsOf(e), Names({cases[i].Form + "=v"})) << cases[i].What;
    }
}

// Every two bytes above ASCII a name can hold (and such a byte before
// ASCII), alone, after ASCII, before a lead, three times over before a
// stray byte, and at the end of a name of the longest kept size; and every
// three-byte sequence of the leads that start one. Each name must read as
// judged and converted on its own, whatever way the reader takes to it.
TEST_F(XmlForm, EveryHighBytePairInANameReadsAsJudgedAndConverted) {
  std::vector<AnsiString> names;
  for (int x = 0x80; x <= 0xFF; ++x)
    for (int y = 0x7A; y <= 0xFF; y = y == 0x7A ? 0x80 : y + 1) {
      const AnsiString pair{static_cast<char>(x), static_cast<char>(y)};
      for (const AnsiString& name : {pair, "a" + pair, pair + "\xD0", pair + pair + pair + "\x80",
                                     "abcdefghijklmn" + pair})
        names.push_back(name);
    }
  for (const char lead : {'\xC2', '\xD0', '\xE2'})
    for (int y = 0x80; y <= 0xBF; ++y)
      for (int z = 0x80; z <= 0xBF; ++z) names.push_back({lead, static_cast<char>(y), static_cast<char>(z)});
  AnsiString doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>";
  for (const AnsiString& name : names) doc += "<" + name + " " + name + "=\"v\"/>";
  doc += "</r>";
  TXMLNodes root("Root");
  LoadXml(root, doc);
  const TXMLNodes* r = root.NodeByName("r");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->GetNodeCount(), static_cast<Integer>(names.size()));
  size_t wrong = 0;
  for (size_t i = 0; i < names.size() && wrong < 10; ++i) {
    const AnsiString& raw = names[i];
    const AnsiString form = IsUtf8String(raw) ? plat::Utf8ToAnsi(raw) : raw;
    const TXMLNodes& e = *r->GetNode(static_cast<Integer>(i));
    const bool right = e.Name() == form && ItemsOf(e) == Names({form + "=v"});
    EXPECT_TRUE(right) << testing::PrintToString(raw) << " read as " << testing::PrintToString(e.Name());
    wrong += right ? 0 : 1;
  }
}

// The names of a subtree with their nesting: "a(b c(d))".
AnsiString TreeNames(const TXMLNodes& node) {
  AnsiString s = node.Name();
  if (node.GetNodeCount() == 0) return s;
  s += '(';
  for (Integer i = 0; i < node.GetNodeCount(); ++i) s += (i ? " " : "") + TreeNames(*node.GetNode(i));
  return s + ')';
}

// A tree of this class is read through the tree's own calls, node by node.
class TReadOneByOne : public TXMLNodes {
 public:
  using TXMLNodes::TXMLNodes;
};

// Element names of a UTF-8 document convert once each, and only where the
// reading node and every element above the named one end up marked UTF-8:
// wherever the declaration stands, whatever end tags lift open elements.
// A plain tree and one read node by node must agree. "В°" reads as UTF-8
// again once converted, so a second conversion would show.
TEST_F(XmlForm, Utf8ElementNamesConvertOnceWhereTheDocumentIsUtf8) {
  struct TCase {
    const char* Name;
    const char* Reader;    // the reading node's name, UTF-8
    const char* Document;  // converted to UTF-8 whole
    const char* Expected;  // TreeNames of the reading node; "{...}" stays UTF-8
                           // (a declaration always goes first among children)
  } cases[] = {
      {"declared first", "", "<?xml encoding=\"utf-8\"?><Книга><Глава><В°/></Глава></Книга>", "?xml(Книга(Глава(В°)))"},
      {"open elements lifted", "", "<?xml encoding=\"utf-8\"?><Список><Пункт><Ещё><Лист/></Список>",
       "?xml(Список(Пункт Ещё Лист))"},
      {"declared inside the top", "", "<Корень><Раз/><?xml encoding=\"utf-8\"?><Два><В°/></Два></Корень>",
       "Корень(?xml {Раз} Два(В°))"},
      {"declared below the top", "", "<Корень><Раз><?xml encoding=\"utf-8\"?><Два/></Раз><Три/></Корень>",
       "{Корень}({Раз}(?xml {Два}) {Три})"},
      {"declared in a lifted element", "", "<Корень><Раз><?xml encoding=\"utf-8\"?><Два><Три></Корень>",
       "{Корень}(?xml {Раз} {Два} {Три})"},
      {"top declared after a declared child", "",
       "<Корень><Раз><?xml encoding=\"utf-8\"?><Два/></Раз><?xml encoding=\"utf-8\"?><Три/></Корень>",
       "Корень(?xml Раз(?xml Два) Три)"},
      {"top declared after a grandchild, not the child", "",
       "<Корень><Раз><Два><?xml encoding=\"utf-8\"?><Три/></Два></Раз><?xml encoding=\"utf-8\"?></Корень>",
       "Корень(?xml {Раз}({Два}(?xml {Три})))"},
      {"named reading node", "Узел", "<?xml encoding=\"utf-8\"?><Ж><В°/></Ж>", "Узел(?xml Ж(В°))"},
      {"no declaration", "Узел", "<Ж><Я/></Ж>", "{Узел}({Ж}({Я}))"},
  };
  // The expected names with the braced ones in UTF-8.
  auto expected = [](std::string_view text) {
    AnsiString out;
    for (size_t open; (open = text.find('{')) != std::string_view::npos;) {
      const size_t close = text.find('}', open);
      out.append(text.substr(0, open));
      out += plat::AnsiToUtf8(AnsiString(text.substr(open + 1, close - open - 1)));
      text.remove_prefix(close + 1);
    }
    return out.append(text);
  };
  for (const TCase& c : cases) {
    const AnsiString document = plat::AnsiToUtf8(c.Document);
    TXMLNodes plain(plat::AnsiToUtf8(c.Reader));
    LoadXml(plain, document);
    TReadOneByOne oneByOne(plat::AnsiToUtf8(c.Reader));
    LoadXml(oneByOne, document);
    EXPECT_EQ(TreeNames(plain), expected(c.Expected)) << c.Name;
    EXPECT_EQ(TreeNames(oneByOne), expected(c.Expected)) << c.Name;
  }
}

// The stream is left just after the element that closed the reading node,
// so a second read goes on from there, in a read raising as well.
TEST_F(XmlForm, StreamIsLeftAfterTheBytesRead) {
  plat::TStringStream in("<r a=\"1\"><s/></r>tail<x/>");
  TXMLNodes first;
  first.LoadXMLNodes(&in);
  EXPECT_EQ(in.Position(), 17);
  EXPECT_EQ(ChildNames(first), NamesOf({"s"}));
  TXMLNodes second("n");
  second.LoadXMLNodes(&in);
  EXPECT_EQ(in.Position(), 25);
  EXPECT_EQ(second.Content(), "tail");
  EXPECT_EQ(ChildNames(second), NamesOf({"x"}));

  AnsiString deep;
  for (Integer i = 0; i <= MaxNodeDepth + 1; ++i) deep += "<d>";
  plat::TStringStream deepIn(deep + "rest");
  TXMLNodes third;
  EXPECT_THROW(third.LoadXMLNodes(&deepIn), plat::EReadError);
  EXPECT_EQ(deepIn.Position(), static_cast<Int64>(3 * (MaxNodeDepth + 1) + 3)) << "just after the tag too deep";
}

// A stream that is not in memory is read through a copy of its bytes; a
// read raising part way must still leave it where a memory stream is left,
// and the next read goes on from there.
TEST_F(XmlForm, RaisingReadLeavesAFileStreamAfterTheBytesRead) {
  AnsiString deep;
  for (Integer i = 0; i <= MaxNodeDepth + 1; ++i) deep += "<d>";
  const AnsiString path = ::testing::TempDir() + "xmltree_xml_raising.xml";
  {
    plat::TFileStream file(path, plat::fmCreate);
    const AnsiString bytes = deep + "rest";
    file.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  }
  {
    plat::TFileStream file(path, plat::fmOpenRead);
    TXMLNodes node;
    EXPECT_THROW(node.LoadXMLNodes(&file), plat::EReadError);
    EXPECT_EQ(node.GetNodeCount(), 0) << "nothing of the failed read is kept";
    EXPECT_EQ(file.Position(), static_cast<Int64>(3 * (MaxNodeDepth + 1) + 3));
    TXMLNodes rest("n");
    rest.LoadXMLNodes(&file);
    EXPECT_EQ(file.Position(), file.Size());
    EXPECT_EQ(rest.Content(), "rest");
  }
  std::remove(path.c_str());
}


// Attribute items are kept by the element inside the item when short, in
// the element's text block when longer. Around the edge,
// with a letter that takes two bytes in UTF-8 at the very end, values read
// the same as written in a UTF-8 document and as their bytes in another.
TEST_F(XmlForm, AttributesAroundTheSizeKeptInsideTheItem) {
  for (size_t size = 10; size <= 18; ++size) {
    SCOPED_TRACE(size);
    const AnsiString text = AnsiString(size - 1, 'x') + "ж";
    const AnsiString element = plat::AnsiToUtf8("<e n=\"" + text + "\" m=\"" + text + "&amp;\"/>");
    for (bool utf8 : {false, true}) {
      const AnsiString read = utf8 ? text : plat::AnsiToUtf8(text);
      TXMLNodes node("Root");
      LoadXml(node, (utf8 ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>" : "") + element);
      ASSERT_NE(node.NodeByName("e"), nullptr);
      EXPECT_EQ(ItemsOf(*node.NodeByName("e")), Names({"n=" + read, "m=" + read + "&"})) << utf8;
    }
  }
}


// The usual reference names are answered by their exact bytes; every other
// spelling (another case, other names, numbers, near misses) must still read
// as it always did, in values and in content.
TEST_F(XmlForm, ReferencesInEverySpelling) {
  const std::pair<const char*, const char*> cases[] = {
      {"lt", "<"},     {"gt", ">"},     {"amp", "&"},        {"quot", "\""},    {"apos", "'"},
      {"LT", "<"},     {"Gt", ">"},     {"aMp", "&"},        {"QUOT", "\""},    {"APOS", "'"},
      {"nbsp", " "},   {"NBSP", " "},   {"#65", "A"},        {"#x41", "A"},     {"l", "&l;"},
      {"ltx", "&ltx;"}, {"am", "&am;"}, {"quo", "&quo;"},    {"apost", "&apost;"}, {"", "&;"},
  };
  for (const auto& [name, read] : cases) {
    SCOPED_TRACE(name);
    const AnsiString ref = AnsiString("&") + name + ";";
    TXMLNodes node;
    LoadXml(node, "<r v=\"x" + ref + "y\">x" + ref + "y</r>");
    EXPECT_EQ(ItemsOf(node), Names({AnsiString("v=x") + read + "y"}));
    EXPECT_EQ(node.Content(), AnsiString("x") + read + "y");
  }
}


// Tag pieces and text are searched for their ends a word at a time. Runs of every
// length up to past two words, of bytes the search must pass over or look
// at and let go (letters, digits, blanks and signs inside quotes and text,
// "@" just above a lower byte, bytes above ASCII), must end exactly at
// their stop, with every separator between attributes.
TEST_F(XmlForm, TagRunsOfEveryLengthAroundTheWordSize) {
  const auto run = [](size_t size, std::string_view fill) {
    AnsiString s;
    for (size_t i = 0; i < size; ++i) s += fill[i % fill.size()];
    return s;
  };
  for (size_t size = 0; size <= 17; ++size) {
    for (const char* gap : {" ", "\r\n\t ", ",", "  ,"}) {
      const AnsiString name = "N" + run(size, "x1@\xE9-:_.");
      const AnsiString attr = "a" + run(size, "b2@\xC0-");
      const AnsiString quoted = run(size, "v 3@#'\xE9=/>,?\t<");
      const AnsiString bare = "w" + run(size, "4@\xFF.");
      const AnsiString element = "<" + name + gap + attr + "=\"" + quoted + "\"" + gap + "k=" + bare + gap + attr +
                                 "2=\"" + quoted + "&amp;" + quoted + "\"" + gap + "z=\"" + quoted + "\"/>";
      const AnsiString text = run(size, "t 5@#'=\xE9>/\"\t");
      const AnsiString doc = "<r>" + element + "<" + name + ">" + text + "&lt;" + text + "z</" + name + "></r>";
      SCOPED_TRACE(doc);
      TXMLNodes root;
      LoadXml(root, doc);
      ASSERT_EQ(ChildNames(root), Names({name, name}));
      EXPECT_EQ(ItemsOf(*root.GetNode(0)), Names({attr + "=" + quoted, "k=" + bare,
                                                  attr + "2=" + quoted + "&" + quoted, "z=" + quoted}));
      EXPECT_EQ(root.GetNode(0)->GetNodeCount(), 0) << "a tag ending in \"/>\" is complete";
      EXPECT_EQ(root.GetNode(1)->Content(), text + "<" + text + "z");
      EXPECT_TRUE(root.HasFlag(xfClosed));
    }
  }
}

// Runs of every blank, and of all four mixed, shorter and longer than 16
// bytes (a step of a vector search): between elements and attributes,
// around text and at the end of the document. Blanks before and after the
// text of an element go, those inside it stay, and the elements and
// attributes read as without the runs. In marking mode an element's marker
// is content: the blanks after it stay.
TEST_F(XmlForm, BlankRunsOfEveryKindAndLength) {
  for (const char* unit : {" ", "\t", "\n", "\r", "\r\n", "\t\r\n "})
    for (size_t size : {1, 15, 16, 17, 31, 32, 33})
      for (bool marking : {false, true}) {
        AnsiString b;
        while (b.size() < size) b += unit;
        b.resize(size);
        const AnsiString doc = "<r>" + b + "<a x=\"1\"" + b + "y=\"2\"" + b + "/>" + b + "one" + b + "<b" + b + ">" + b +
                               "</b>" + b + "two" + b + "</r>" + b;
        SCOPED_TRACE(testing::Message() << testing::PrintToString(unit) << " x " << size << (marking ? ", marking" : ""));
        TXMLNodes root("Root");
        LoadXml(root, doc, marking);
        ASSERT_EQ(ChildNames(root), Names({"r"}));
        const TXMLNodes& r = *root.GetNode(0);
        ASSERT_EQ(ChildNames(r), Names({"a", "b"}));
        EXPECT_EQ(ItemsOf(*r.GetNode(0)), Names({"x=1", "y=2"}));
        EXPECT_EQ(r.GetNode(1)->Content(), "");
        const AnsiString marker = marking ? AnsiString(1, NodePlaceholder) : AnsiString();
        EXPECT_EQ(r.Content(), marker + (marking ? b : "") + "one" + b + marker + b + "two");
      }
}

// Attributes of the usual shape and of every other shape, one after
// another: each reads as it always did whichever comes first. A blank ends
// a value, never a name: a name left without "=" joins the next one.
TEST_F(XmlForm, AttributeShapesInAnyOrder) {
  struct TCase {
    const char* Doc;
    std::initializer_list<const char*> Items;
  };
  static const TCase cases[] = {
      {"<r a=\"1\" b=\"2\">", {"a=1", "b=2"}},
      {"<r a='1 2' b=\"3\">", {"a='1", "2'b=3"}},
      {"<r b=\"3\" a='1 2'>", {"b=3", "a='1", "2'="}},
      {"<r a=\"1\"b=\"2\">", {"a=1", "b=2"}},
      {"<r a = \"1\" b=\"2\">", {"a=", "1b=2"}},
      {"<r a=\"x&amp;y\" b=\"2\" c=\"&lt;\">", {"a=x&y", "b=2", "c=<"}},
      {"<r =\"1\" b=\"2\" =3>", {"b=2"}},
      {"<r a=\"\" b=\"\"c=\"\">", {"a=", "b=", "c="}},
      {"<r a b=\"2\" c>", {"ab=2", "c="}},
      {"<r a=\"1\" / b=\"2\"/>", {"a=1", "/b=2"}},
      {"<r a=\"1\" \"q\" b=\"2\">", {"a=1", "qb=2"}},
      {"<r a=\"1\"\r\n\tb=\"2\" \t c=3>", {"a=1", "b=2", "c=3"}},
      {"<r a=\"1\" b=\"", {"a=1", "b="}},
      {"<r a=\"1\" b=", {"a=1", "b="}},
      {"<r a=\"1\" b", {"a=1", "b="}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Doc);
    TXMLNodes node;
    LoadXml(node, c.Doc);
    EXPECT_EQ(node.Name(), "r");
    EXPECT_EQ(ItemsOf(node), NamesOf(c.Items));
  }
}

// A document may end anywhere inside a tag: the attributes read so far are
// kept, the one cut short keeps what it has (a name alone, a value up to the
// cut with a reference left as written unless its ";" was read).
TEST_F(XmlForm, TagCutAtEveryByte) {
  struct TAttr {
    AnsiString Name;
    AnsiString Value;  // as written
    bool Quoted = true;
  };
  const std::vector<TAttr> attrs = {
      {"alpha", "v 1 two three"}, {"b", "w2", false}, {"ccc", "x&amp;y&lt"}, {"dd", "0123456789abcdef"}};
  AnsiString doc = "<r";
  for (const TAttr& a : attrs) doc += " " + a.Name + "=" + (a.Quoted ? "\"" + a.Value + "\"" : a.Value);
  doc += ">";
  const auto resolved = [](AnsiString s) {
    for (size_t at = s.find("&amp;"); at != AnsiString::npos; at = s.find("&amp;", at + 1)) s.replace(at, 5, "&");
    return s;
  };
  for (size_t cut = 2; cut <= doc.size(); ++cut) {
    Names expected;
    size_t at = 2;
    for (const TAttr& a : attrs) {
      const size_t name = at + 1;
      const size_t value = name + a.Name.size() + 1 + (a.Quoted ? 1 : 0);
      if (cut <= name) break;
      const size_t taken = std::min(cut, value + a.Value.size()) - std::min(cut, value);
      expected.push_back(a.Name.substr(0, cut - name) + (cut > name + a.Name.size() ? "" : "=") +
                         (cut > name + a.Name.size() ? "=" + resolved(a.Value.substr(0, taken)) : ""));
      at = value + a.Value.size() + (a.Quoted ? 1 : 0);
    }
    const AnsiString text = doc.substr(0, cut);
    SCOPED_TRACE(text);
    plat::TStringStream in(text);
    TXMLNodes node;
    node.LoadXMLNodes(&in);
    EXPECT_EQ(in.Position(), static_cast<Int64>(cut));
    EXPECT_EQ(node.Name(), "r");
    EXPECT_EQ(ItemsOf(node), expected);
  }
}

// Sections, comments, declarations and processing instructions cut at every
// byte: whatever was read is a beginning of what the whole document gives,
// the cut section keeps the bytes up to the cut, and nothing past the end is
// read.
TEST_F(XmlForm, SectionsCutAtEveryByte) {
  struct TCase {
    AnsiString Doc;
    AnsiString Section;  // the bytes of the data section as written, up to its end
  };
  const TCase cases[] = {
      {"<r><![CDATA[ab]]c<x>]]><!-- x -- > y --><?pi k=\"1\" m?><!DOCTYPE d [<!ENTITY e>]>t</r>", "ab]]c<x>]]>"},
      {"<r>t<![XDATA[a<![q]]>b]]><!---->u</r>", "a<![q]]>b]]>"},
  };
  for (const TCase& c : cases) {
    TXMLNodes whole;
    LoadXml(whole, c.Doc);
    ASSERT_NE(whole.DataOrNull(), nullptr);
    for (size_t cut = 0; cut <= c.Doc.size(); ++cut) {
      const AnsiString text = c.Doc.substr(0, cut);
      SCOPED_TRACE(text);
      plat::TStringStream in(text);
      TXMLNodes node;
      node.LoadXMLNodes(&in);
      EXPECT_EQ(in.Position(), static_cast<Int64>(cut));
      ASSERT_LE(node.GetNodeCount(), whole.GetNodeCount());
      for (Integer i = 0; i < node.GetNodeCount(); ++i) {
        const TXMLNodes& part = *node.GetNode(i);
        const TXMLNodes& full = *whole.GetNode(i);
        EXPECT_EQ(full.Name().substr(0, part.Name().size()), part.Name());
        EXPECT_EQ(full.Content().substr(0, part.Content().size()), part.Content());
      }
      if (TMemoryStream* got = node.DataOrNull()) {
        const AnsiString bytes(static_cast<const char*>(got->Memory()), static_cast<size_t>(got->Size()));
        EXPECT_EQ(c.Section.substr(0, bytes.size()), bytes);
      }
    }
  }
}

// An end tag closes the open element of its name in any case (Cyrillic
// letters too); a name that differs only in length never closes it, so the
// text after it still belongs to the element.
TEST_F(XmlForm, EndTagsMatchTheirElementInAnyCaseAndOnlyAtItsLength) {
  struct TCase {
    const char* Doc;
    const char* Root;
    const char* ChildText;
    const char* RootText;
  };
  const TCase cases[] = {
      {"<ul><li>one</LI>two</Ul><p/>", "ul", "one", "two"},
      {"<Дом><кот>one</КОТ>two</дОМ><p/>", "Дом", "one", "two"},
      {"<ul><li>one</l>two</lix>three</ul><p/>", "ul", "onetwothree", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Doc);
    TXMLNodes node;
    LoadXml(node, c.Doc);
    EXPECT_EQ(node.Name(), c.Root);
    ASSERT_EQ(node.GetNodeCount(), 1) << "the closed root ends the reading";
    EXPECT_EQ(node.GetNode(0)->Content(), c.ChildText);
    EXPECT_EQ(node.Content(), c.RootText);
  }
}

}  // namespace
}  // namespace qrv::test

namespace qrv::test {
namespace {

// The usual references are matched a word at a time, also where fewer than
// a word of bytes is left: cut anywhere, a reference reads as a character
// only once its ";" is there, in content and in values; marking mode keeps
// every reference written out, in its usual spelling.
TEST_F(XmlForm, KnownReferencesCutAtEveryByte) {
  const std::pair<AnsiString, char> references[] = {
      {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& [spelled, ch] : references) {
    for (size_t cut = 0; cut <= spelled.size(); ++cut) {
      const AnsiString piece = "&" + spelled.substr(0, cut);
      const AnsiString read = cut == spelled.size() ? AnsiString(1, ch) : piece;
      SCOPED_TRACE(piece);
      TXMLNodes text;
      LoadXml(text, "<r>x" + piece);
      EXPECT_EQ(text.Content(), "x" + read);
      TXMLNodes value;
      LoadXml(value, "<r v=\"x" + piece);
      EXPECT_EQ(ItemsOf(value), Names({"v=x" + read}));
    }
    TXMLNodes marked;
    LoadXml(marked, "<r>x&" + spelled + "y</r>", true);
    EXPECT_EQ(marked.Content(), "x&" + spelled + "y");
  }
  TXMLNodes other;
  LoadXml(other, "<r>&LT;&Amp;</r>", true);
  EXPECT_EQ(other.Content(), "&lt;&amp;") << "another case is written in the usual one";
}

// End tags are compared with their element's name in pieces of the name's
// size: a name of any length up to past two words closes its element when
// every byte is the same, and never when any one byte differs.
TEST_F(XmlForm, EndTagNamesDifferingInAnyOneByte) {
  for (size_t size = 1; size <= 20; ++size) {
    AnsiString name;
    for (size_t i = 0; i < size; ++i) name += static_cast<char>('a' + i % 7);
    for (size_t at = 0; at <= size; ++at) {
      AnsiString end = name;
      if (at < size) end[at] = static_cast<char>('p' + at % 5);  // never the same letter in another case
      const AnsiString doc = "<r><" + name + ">one</" + end + ">two</r>";
      SCOPED_TRACE(doc);
      TXMLNodes root;
      LoadXml(root, doc);
      ASSERT_EQ(root.GetNodeCount(), 1);
      const bool closes = at == size;
      EXPECT_EQ(root.GetNode(0)->Content(), closes ? "one" : "onetwo");
      EXPECT_EQ(root.Content(), closes ? "two" : "");
    }
  }
}

// Names and values of the usual shape are copied as they are when the scan
// that found them met no byte above ASCII. A single letter above ASCII at
// any place of a run of any length, the last byte before the stop included,
// must still make the UTF-8 text convert.
TEST_F(XmlForm, OneHighLetterAnywhereInPlainAttributesConverts) {
  const AnsiString letter = "ж";
  for (size_t size = 1; size <= 18; ++size) {
    for (size_t at = 0; at < size; ++at) {
      AnsiString text(size, 'x');
      text.replace(at, 1, letter);
      const AnsiString doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" +
                             plat::AnsiToUtf8("<e " + text + "=\"" + text + "\" k=\"" + text + "\"/>");
      SCOPED_TRACE(doc);
      TXMLNodes root("Root");
      LoadXml(root, doc);
      ASSERT_NE(root.NodeByName("e"), nullptr);
      EXPECT_EQ(ItemsOf(*root.NodeByName("e")), Names({text + "=" + text, "k=" + text}));
    }
  }
}

// A value is copied, or converted from UTF-8, by the same pass that looks
// for its closing quote, in steps of several bytes and in pieces of room.
// Wherever a value ends against those steps and pieces, and whatever it
// holds (letters, a character of three or four bytes, bytes that begin no
// character or only part of one, the other quote kind, references), it
// reads as the whole value converted on its own; so does a value the
// document ends in (the stream's copy of the document ends there, so a
// sanitizer build sees any read past it).
TEST_F(XmlForm, ValuesConvertedAsTheirQuoteIsFound) {
  for (const TQuotedCase& c : QuotedValueCases({
      {"\xC0\xAF", "\xC0\xAF"},
      {"'", "'"},
      {"it's <b> = /", "it's <b> = /"},
      {"&amp;", "&"},
      {"\xD0\xB6&quot;\xD0", "\xD0\xB6\"\xD0"},
  })) {
    for (bool utf8 : {false, true}) {
      const AnsiString head = (utf8 ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>" : "") + AnsiString("<e v=\"") + c.Raw;
      const AnsiString value = "v=" + (utf8 ? plat::Utf8ToAnsi(c.Read) : c.Read);
      SCOPED_TRACE(testing::Message() << c.Trace << ", utf8 " << utf8);
      TXMLNodes whole("Root");
      LoadXml(whole, head + "\" w=\"x\"/>");
      ASSERT_NE(whole.NodeByName("e"), nullptr);
      EXPECT_EQ(ItemsOf(*whole.NodeByName("e")), Names({value, "w=x"}));
      TXMLNodes part("Root");
      LoadXml(part, head);
      ASSERT_NE(part.NodeByName("e"), nullptr);
      EXPECT_EQ(ItemsOf(*part.NodeByName("e")), Names({value}));
    }
  }
}

// A character before an ASCII run moves the steps off the pieces of room a
// value is taken in, so the step that meets the next character can start
// inside a piece and find it past the piece's end. The letters from there
// on (more of them than one piece holds) must still be converted only up
// to the quote or the end of the document, and only into room asked for.
TEST_F(XmlForm, LettersFoundPastAPieceOfRoomConvertWithinIt) {
  const char* const shifts[] = {"\xD0\xB6", "\xE2\x84\x96", "\xF0\x9F\x98\x80", "\xD0"};
  AnsiString letters;
  for (int i = 0; i < 400; ++i) letters += "\xD1\x8E";
  for (const char* shift : shifts) {
    for (size_t run = 236; run <= 276; ++run) {
      const AnsiString raw = shift + AnsiString(run, 'a') + letters;
      for (bool closed : {true, false}) {
        SCOPED_TRACE(testing::Message() << "shift " << (&shift - shifts) << ", run " << run << ", closed " << closed);
        TXMLNodes root("Root");
        LoadXml(root, "<?xml version=\"1.0\" encoding=\"utf-8\"?><e v=\"" + raw + (closed ? "\"/>" : ""));
        ASSERT_NE(root.NodeByName("e"), nullptr);
        EXPECT_EQ(ItemsOf(*root.NodeByName("e")), Names({"v=" + plat::Utf8ToAnsi(raw)}));
      }
    }
  }
}

// Values and text are searched for their two stops with marks in which
// the lowest of a word is always a stop. Stops right before the bytes that
// can show a stray mark just above a match ("#", "'" and "=" follow the
// quote, the ampersand and "<" in the byte order), at every place of a
// word, must still end the run at the first stop.
TEST_F(XmlForm, StopsFollowedByBytesJustAboveThem) {
  for (size_t lead = 0; lead <= 9; ++lead) {
    for (const char* after : {"#", "'", "=", "'#'", "=='"}) {
      const AnsiString head(lead, 'h');
      const AnsiString doc = "<r v=\"" + head + "&amp;" + after + "\" w=\"" + head + "\"#'>" + head + "&'" + after +
                             "<c/>" + after + "</r>";
      SCOPED_TRACE(doc);
      TXMLNodes node;
      LoadXml(node, doc);
      ASSERT_GE(node.Count(), 2);
      EXPECT_EQ(node.Get(0), "v=" + head + "&" + after);
      EXPECT_EQ(node.Get(1), "w=" + head);
      EXPECT_EQ(ChildNames(node), NamesOf({"c"}));
      EXPECT_EQ(node.Content(), head + "&'" + after + after);
    }
  }
}

// Start tags whose attributes all have the usual shape end in one step at
// ">" or "/>"; any other ending goes on byte by byte and reads as it always
// did. Whether the tag closed itself shows in where the text after it goes.
TEST_F(XmlForm, PlainTagEndings) {
  struct TCase {
    const char* Tag;
    std::initializer_list<const char*> Items;
    bool SelfClosed = false;
  };
  static const TCase cases[] = {
      {"<a x=\"1\">", {"x=1"}},
      {"<a x=\"1\"/>", {"x=1"}, true},
      {"<a x=\"1\" />", {"x=1"}, true},
      {"<a\tx=\"1\"\r\n/>", {"x=1"}, true},
      {"<a,x=\"1\",/>", {"x=1"}, true},
      {"<a x=\"1\" >", {"x=1"}},
      {"<a x=\"1\"/ >", {"x=1", "/="}},
      {"<a x=\"1\"?>", {"x=1"}},
      {"<a x=\"1\" y>", {"x=1", "y="}},
      {"<a x=\"1\"y=\"2\"/>", {"x=1", "y=2"}, true},
      {"<a >", {}},
      {"<a />", {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tag);
    TXMLNodes root;
    LoadXml(root, "<r>" + AnsiString(c.Tag) + "t</r>");
    ASSERT_EQ(ChildNames(root), NamesOf({"a"}));
    EXPECT_EQ(ItemsOf(*root.GetNode(0)), NamesOf(c.Items));
    EXPECT_EQ(root.Content(), c.SelfClosed ? "t" : "");
    EXPECT_EQ(root.GetNode(0)->Content(), c.SelfClosed ? "" : "t");
  }
}


// Text of a UTF-8 document is converted piece by piece as it is read while
// it stays one stretch of text and the usual references, and its first
// sequences settle that it is UTF-8. Anything else between the pieces puts
// the text back as read, so it is joined and judged whole as before (a
// sequence split by a comment joins up; a character made by a numeric
// reference is read as a UTF-8 byte).
TEST_F(XmlForm, TextConvertedAsReadEqualsTextJoinedFirst) {
  auto u = [](const AnsiString& s) { return plat::AnsiToUtf8(s); };
  struct TCase {
    AnsiString Body;
    AnsiString Content;
  };
  const TCase cases[] = {
      {u("Привет, мир"), "Привет, мир"},
      {u("При") + "&lt;" + u("вет") + "&amp;" + u("x ") + "&quot;", "При<вет&x \""},
      {u("При") + "<!--c-->" + u("вет"), "Привет"},
      {u("При") + "\xD0<!--c-->\xB2" + u("ет"), "Привет"},
      {u("При") + "<b/>" + u("вет"), "Привет"},
      {u("При") + "<![CDATA[x]]>" + u("вет"), "Привет"},
      {u("При") + "&#1056;\x90", "ПриА"},
      {u("При") + "&foo;" + u("вет"), "При&foo;вет"},
      {u("Пр") + "<!--c-->\xFF!", u("Пр") + "\xFF!"},
      {u("Пр") + "&lt;\xFF!", u("Пр") + "<\xFF!"},
      {u("При") + "<!--c-->\xFF!", "При\xFF!"},
      {u("Привет") + " \r\n\t ", "Привет"},
      {"&lt;" + u("Привет"), "<Привет"},
      {"abc " + u("Привет"), "abc Привет"},
      {"abc&lt;" + u("Привет"), "abc<Привет"},
      {"abc<!--c-->" + u("Привет"), "abcПривет"},
      {"  abc  ", "abc"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    TXMLNodes node;
    LoadXml(node, "<?xml version=\"1.0\" encoding=\"utf-8\"?><t>" + c.Body + "</t>");
    ASSERT_NE(node.NodeByName("t"), nullptr);
    EXPECT_EQ(node.NodeByName("t")->Content(), c.Content);
  }
}

// The edges of the converted text: cut inside a sequence at the input's
// end, a document that does not declare UTF-8, and marking mode, where
// references stay written out and markers stand between the pieces.
TEST_F(XmlForm, TextConvertedAsReadAtItsEdges) {
  const AnsiString utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  const AnsiString word = plat::AnsiToUtf8("При");
  TXMLNodes cut;
  LoadXml(cut, utf8 + "<t>" + word + "\xD0");
  ASSERT_NE(cut.NodeByName("t"), nullptr);
  EXPECT_EQ(cut.NodeByName("t")->Content(), "При\xD0");

  TXMLNodes plain;
  LoadXml(plain, "<t>" + word + "&lt;" + word + "</t>");
  EXPECT_EQ(plain.Content(), word + "<" + word);

  TXMLNodes marked;
  LoadXml(marked, utf8 + "<t>" + word + "&lt;<b/>" + word + "</t>", true);
  ASSERT_NE(marked.NodeByName("t"), nullptr);
  EXPECT_EQ(marked.NodeByName("t")->Content(), AnsiString("При&lt;") + NodePlaceholder + "При");
}

// Long text of a UTF-8 document, wherever letters of two and three bytes
// fall against the word steps of the search and of the conversion (runs
// before them of every length modulo 16), however far apart its first
// sequences lie, and wherever the
// document ends, reads as the whole text converted at once (or kept, when
// it is not UTF-8); values and text end at a stop right before a letter.
TEST_F(XmlForm, LongTextReadsAsTheWholeTextConverted) {
  auto u = [](const AnsiString& s) { return plat::AnsiToUtf8(s); };
  auto repeat = [](const AnsiString& s, size_t n) {
    AnsiString r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
  };
  // What the reader makes of text read whole: references resolved,
  // trailing blanks trimmed, converted when it reads as UTF-8.
  auto whole = [](AnsiString text, bool utf8) {
    for (const auto& [ref, ch] : {std::pair<AnsiString, char>{"&lt;", '<'}, {"&amp;", '&'}})
      for (size_t at = text.find(ref); at != AnsiString::npos; at = text.find(ref, at + 1)) text.replace(at, ref.size(), 1, ch);
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.pop_back();
    return utf8 && IsUtf8String(text) ? plat::Utf8ToAnsi(text) : text;
  };
  const AnsiString utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  std::vector<AnsiString> bodies;
  for (size_t run = 4086; run <= 4100; ++run) {
    bodies.push_back(AnsiString(run, 'x') + u(repeat("Привет", 900)));
    bodies.push_back(AnsiString(run, 'x') + u(repeat("№", 700)) + "&lt;" + u("Да"));
    bodies.push_back(u("Ж") + AnsiString(run, 'y') + u(repeat("Ёж", 500)));
  }
  bodies.push_back(AnsiString(100, 'a') + u("Ж") + AnsiString(100, 'b') + u("ЖЖ") + "  ");
  bodies.push_back(AnsiString(5000, 'a') + "&amp;" + u("Да"));
  bodies.push_back(u("Пр") + "\xD0 " + u(repeat("ива", 3000)));
  bodies.push_back(u(repeat("При", 2000)) + "\xFF" + u("вет"));
  for (const AnsiString& body : bodies) {
    SCOPED_TRACE(testing::Message() << body.size() << " bytes from " << body.substr(0, 8));
    TXMLNodes node;
    LoadXml(node, utf8 + "<t>" + body + "</t>");
    ASSERT_NE(node.NodeByName("t"), nullptr);
    EXPECT_EQ(node.NodeByName("t")->Content(), whole(body, true));
    TXMLNodes plain;  // not declared UTF-8: kept as read
    LoadXml(plain, "<t>" + body + "</t>");
    EXPECT_EQ(plain.Content(), whole(body, false));
    // The document ends inside the text (with no reference cut short).
    const AnsiString part = body.substr(0, body.size() - 9);
    TXMLNodes cut;
    LoadXml(cut, utf8 + "<t>" + part);
    ASSERT_NE(cut.NodeByName("t"), nullptr);
    EXPECT_EQ(cut.NodeByName("t")->Content(), whole(part, true));
  }
  // A stop right before a letter ends the converted run there, in a value
  // and in text.
  TXMLNodes stops;
  LoadXml(stops, utf8 + "<t v=\"" + u("ж") + "\"" + u("ж") + "=\"1\">" + u("Да") + "<" + u("Б") + "/>" + u("ещё") + "</t>");
  const TXMLNodes* t = stops.NodeByName("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ItemsOf(*t), Names({"v=ж", "ж=1"}));
  EXPECT_EQ(ChildNames(*t), Names({"Б"}));
  EXPECT_EQ(t->Content(), "Даещё");
}

// A text of the usual pieces (runs and the usual references) is written
// straight into the content up to the next tag, in room as long as the
// input there, then cut to what was written. Every text form it meets must
// read as it does piece by piece: ASCII, Cyrillic settled or not, bytes that
// are no UTF-8, references side by side, a reference it does not know,
// letters around the size a string holds without the heap (15 bytes), long
// texts, and texts that end the input. Read one per document, and then all
// as siblings in one document, shortest and longest first.
TEST_F(XmlForm, TextGatheredUpToTheNextTag) {
  auto u = [](const AnsiString& s) { return plat::AnsiToUtf8(s); };
  struct TCase {
    AnsiString Body;
    AnsiString Content;
  };
  const AnsiString longAscii(70000, 'x');
  const std::vector<TCase> cases = {
      {"a&lt;b&amp;c", "a<b&c"},
      {"a&lt;&gt;&amp;&quot;&apos;b", "a<>&\"'b"},
      {"abc&lt;", "abc<"},
      {"abc&lt;  ", "abc<"},
      {u("Жжж") + "&lt;&gt;&amp;" + u("ё"), "Жжж<>&ё"},
      {u("Жжж") + "&lt;&foo;" + u("ё") + "&amp;", "Жжж<&foo;ё&"},
      {u("Жжж") + "&amp;\xFF" + u("ё"), "Жжж&\xFFё"},
      {u("Жжж") + "&amp;\xD0", "Жжж&\xD0"},
      {u("Ж") + "&lt;" + u("Ж"), "Ж<Ж"},
      {u("Ж") + "&lt;\xFF" + u("Ж"), u("Ж") + "<\xFF" + u("Ж")},
      {u("Жжж") + "&lt;" + u("Ж") + "<!--c-->" + u("ё"), "Жжж<Жё"},
      {"ab&lt;" + u("Жжж"), "ab<Жжж"},
      {u("Абвгдеёжзийклмн"), "Абвгдеёжзийклмн"},
      {u("Абвгдеёжзийклмно"), "Абвгдеёжзийклмно"},
      {u("Абвгдеёж") + "&amp;" + u("зийклм"), "Абвгдеёж&зийклм"},
      {u("Абвгдеёж") + "&amp;" + u("зийклмн"), "Абвгдеёж&зийклмн"},
      {u("Абвгдеёжзийклмн ") + "&lt;\r\n ", "Абвгдеёжзийклмн <"},
      {u("Сотрудник 12: начислено") + " &lt;main&gt; for the month", "Сотрудник 12: начислено <main> for the month"},
      {longAscii + "&lt;" + u("Да"), longAscii + "<Да"},
      // Numeric references end the run and are read the general way, even
      // a short spelling of a character of three or four bytes.
      {u("Жжж") + "&lt;&#x20AC;" + u("ё"), "Жжж<\x88ё"},
      {u("Жжж") + "&amp;&#128512;" + u("ё"), "Жжж&?ё"},
      {"abc&lt;&#x20AC;d", "abc<\x88" "d"},
      {"abc&gt;&#x800;&lt;", "abc>?<"},
      // A reference cut short (by the end of the input, in the cut form).
      {u("Жжж") + "&gt;&lt", "Жжж>&lt"},
      {"abc&gt;&am", "abc>&am"},
      // Character data between the pieces is no content; the pieces join.
      {u("Жжж") + "&lt;<![CDATA[a&lt;]]>" + u("ё") + "&gt;", "Жжж<ё>"},
      {"ab&lt;<![CDATA[" + u("Жжж") + "]]>&gt;" + u("ё"), "ab<>ё"},
  };
  const AnsiString utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body.substr(0, 40));
    TXMLNodes node;
    LoadXml(node, utf8 + "<t>" + c.Body + "</t>");
    ASSERT_NE(node.NodeByName("t"), nullptr);
    EXPECT_EQ(node.NodeByName("t")->Content(), c.Content);
    TXMLNodes cut;  // the input ends with the text
    LoadXml(cut, utf8 + "<t>" + c.Body);
    ASSERT_NE(cut.NodeByName("t"), nullptr);
    EXPECT_EQ(cut.NodeByName("t")->Content(), c.Content);
  }
  std::vector<const TCase*> bySize;
  for (const TCase& c : cases) bySize.push_back(&c);
  std::sort(bySize.begin(), bySize.end(), [](const TCase* a, const TCase* b) { return a->Body.size() < b->Body.size(); });
  for (bool shortFirst : {true, false}) {
    SCOPED_TRACE(shortFirst ? "shortest first" : "longest first");
    if (!shortFirst) std::reverse(bySize.begin(), bySize.end());
    AnsiString doc = utf8 + "<r>";
    for (const TCase* c : bySize) doc += "<t>" + c->Body + "</t>";
    TXMLNodes root;
    LoadXml(root, doc + "</r>");
    const TXMLNodes* r = root.NodeByName("r");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->GetNodeCount(), static_cast<Integer>(bySize.size()));
    for (size_t i = 0; i < bySize.size(); ++i)
      EXPECT_EQ(r->GetNode(static_cast<Integer>(i))->Content(), bySize[i]->Content) << i;
  }
}

}  // namespace
}  // namespace qrv::test
