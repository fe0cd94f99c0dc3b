// The JSON form of the node tree.
#include "XMLTreeJson.h"
#include "XMLTreeTestSupport.h"

#include "CodePage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace qrv::test {
namespace {

using plat::AnsiString;
using Names = std::vector<AnsiString>;

using JsonForm = NodeTreeTest;

void LoadJson(TXMLNodes& node, const AnsiString& text, Integer options = 0) {
  plat::TStringStream in(text);
  node.LoadJSONNodes(&in, options);
}

TEST_F(JsonForm, ReaderOptions) {
  struct Case {
    const char* Label;
    const char* Json;
    Integer Options;
    std::initializer_list<const char*> Items;
    std::initializer_list<const char*> Children;
  };
  static const Case cases[] = {
      {"option 0 wraps the object", "{\"a\":\"1\"}", 0, {}, {"item"}},
      {"option 1 reads into the node", "{\"a\":\"1\"}", joIntoNode, {"a=1"}, {}},
      {"byte order mark, option 0", "\xEF\xBB\xBF{\"a\":\"1\"}", 0, {"a=1"}, {}},
      {"null member", "{\"a\":null,\"b\":\"\",\"c\":\"null\"}", joIntoNode, {"a=", "b=", "c=null"}, {}},
      {"numbers and literals", "{\"n\":-12.5,\"t\":true}", joIntoNode, {"n=-12.5", "t=true"}, {}},
      {"empty name with option 2", "{\"b\":\"\"}", joIntoNode | joPickList, {"b"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TXMLNodes node("n");
    LoadJson(node, c.Json, c.Options);
    EXPECT_EQ(ItemsOf(node), NamesOf(c.Items));
    EXPECT_EQ(ChildNames(node), NamesOf(c.Children));
  }
}

TEST_F(JsonForm, ArraysAndTheirElements) {
  TXMLNodes node;
  LoadJson(node, "{\"list\":[null,\"\",\"x\",{\"k\":\"v\"},[1]],\"none\":[],\"pick\":[{\"id\":5,\"text\":\"Five\"},"
                 "{\"id\":9000000000}]}",
           joIntoNode | joPickList);
  TXMLNodes* list = node.NodeByName("list");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsGroup());
  EXPECT_EQ(ItemsOf(*list), NamesOf({"", "", "x"}));
  EXPECT_EQ(ChildNames(*list), NamesOf({"item", "items"}));
  TXMLNodes* none = node.NodeByName("none");
  EXPECT_TRUE(none->IsGroup());
  EXPECT_EQ(none->Count(), 0) << "an empty array is an empty group";
  TXMLNodes* pick = node.NodeByName("pick");
  EXPECT_EQ(ItemsOf(*pick), NamesOf({"Five"}));
  EXPECT_EQ(pick->GetObjectValue(0), 5);
  EXPECT_EQ(pick->GetNodeCount(), 0) << "an object of only an id is dropped";
  EXPECT_EQ(node.GetJSONString(0).substr(0, 9), "{\"list\":[");
}

TEST_F(JsonForm, Escapes) {
  struct Case {
    const char* Json;
    const char* Value;
  };
  static const Case cases[] = {
      {"{\"v\":\"\\u0410\\u0451\"}", "Аё"},
      {"{\"v\":\"a\\b\\f\\n\\r\\t\\\\\\/\\\"\"}", "a\b\f\n\r\t\\/\""},
      {"{\"v\":\"\\u0000x\"}", "x"},
      {"{\"v\":\"\\u12\",\"w\":\"2\"}", "\\u12"},  // the malformed escape keeps the quote
      {"{\"v\":\"\\uZZZZ\"}", "\\uZZZZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Json);
    TXMLNodes node;
    LoadJson(node, c.Json, joIntoNode);
    EXPECT_EQ(node.GetValue("v"), c.Value);
  }
  TXMLNodes node;
  LoadJson(node, "{\"v\":\"\\u12\",\"w\":\"2\"}", joIntoNode);
  EXPECT_EQ(node.GetValue("w"), "2");
}

TEST_F(JsonForm, WriterTable) {
  TXMLNodes node("n");
  node.Add("Name=Иван \"И\"\\");
  node.Add("Num=42");
  node.Add("Flag=TRUE");
  node.Add("ok=true");
  node.Add("bare");
  node.AddObjectValue("picked", 7);
  node.SetContent("c\x01");
  node.CreateNode("item")->Add("a=1");
  node.CreateNode("Item")->Add("b=2");
  TXMLNodes* group = node.CreateNode("Group");
  group->SetIsGroup(true);
  group->Add("x");
  group->Add("");
  group->Add("k=v");
  node.CreateNode("item");
  EXPECT_EQ(node.GetJSONString(0),
            "{\"Name\":\"Иван \\\"И\\\"\\\\\",\"Num\":\"42\",\"Flag\":\"TRUE\",\"ok\":true,\"item4\":\"bare\","
            "\"item5\":{\"id\":\"7\",\"text\":\"picked\"},\"content\":\"c\\u0001\",\"Item\":{\"b\":\"2\"},"
            "\"Group\":[\"x\",\"\",{\"k\":\"v\"}],\"items\":[{\"a\":\"1\"},{}]}");
  EXPECT_EQ(node.NodeByName("Group")->GetJSONString(joCamelCase | joLayout),
            "[\r\n    \"x\",\r\n    \"\",\r\n    {\"k\":\"v\"}]");
  TXMLNodes small("s");
  small.Add("UserName=5");
  small.Add("ID=007");
  EXPECT_EQ(small.GetJSONString(joCamelCase | joLayout), "{\r\n  \"userName\":5,\r\n  \"id\":\"007\"\r\n}");
  TXMLNodes empty;
  EXPECT_EQ(empty.GetJSONString(0), "{}");
  empty.SetIsGroup(true);
  EXPECT_EQ(empty.GetJSONString(0), "[]");
}

TEST_F(JsonForm, CamelCaseTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"UserName", "userName"}, {"ID", "id"}, {"MyID", "myId"}, {"XMLData", "xmldata"}, {"already", "already"},
      {"Имя", "Имя"},           {"", ""}};
  for (auto [in, out] : cases) {
    AnsiString s = in;
    CheckCamelCase(s);
    EXPECT_EQ(s, out) << in;
  }
}

TEST_F(JsonForm, Utf8TreesWriteOneEncoding) {
  TXMLNodes node;
  LoadJson(node, "\xEF\xBB\xBF{\"\xD0\x98\":\"\xD0\xAF\",\"\xD0\x9A\":{\"v\":\"\\u0416\"}}");
  EXPECT_TRUE(node.HasFlag(xfUTF8));
  EXPECT_EQ(node.GetValue("И"), "Я");
  ASSERT_NE(node.NodeByName("К"), nullptr);
  EXPECT_EQ(node.NodeByName("К")->GetValue("v"), "Ж");
  node.SetContent("Ц");
  EXPECT_EQ(node.GetJSONString(0),
            "{\"\xD0\x98\":\"\xD0\xAF\",\"content\":\"\xD0\xA6\",\"\xD0\x9A\":{\"v\":\"\xD0\x96\"}}");
}

TEST_F(JsonForm, DataMembers) {
  TXMLNodes node;
  LoadJson(node, "{\"RCDATA\":\"aGk=\",\"rcdata\":\"IQ==\"}", joIntoNode);
  ASSERT_TRUE(node.HasData());
  EXPECT_EQ(node.GetData()->Size(), 3);
  EXPECT_EQ(node.GetJSONString(0), "{\"RCDATA\":\"aGkh\"}");

  TXMLNodes inner("T");
  inner.Add("k=v");
  TXMLNodes holder;
  holder.IncludeFlag(xfRawData);
  inner.SaveRawStream(holder.GetData());
  const AnsiString json = holder.GetJSONString(0);
  EXPECT_EQ(json, "{\"jsonData\":{\"k\":\"v\"}}");
  TXMLNodes back;
  LoadJson(back, json, joIntoNode);
  EXPECT_TRUE(back.HasFlag(xfRawData));
  EXPECT_EQ(back.GetJSONString(0), json);
}

TEST_F(JsonForm, RoundTripOfEveryKindOfContent) {
  TXMLNodes tree;
  tree.Add("text=Привет, \"мир\" \\ / {}[]:,");
  tree.Add("controls=\t\r\n\x01\x1F");
  tree.Add("high=\x98\xFF\xA0");
  tree.Add("int=-2147483648");
  tree.Add("flag=false");
  tree.Add("empty=");
  tree.SetContent("content");
  tree.GetData()->WriteBuffer("\0\1\2", 3);
  TXMLNodes* rows = tree.CreateNode("Rows");
  rows->SetIsGroup(true);
  rows->Add("one");
  rows->CreateNode("item")->Add("a=b");
  rows->CreateNode("items")->SetIsGroup(true);
  tree.NodeByName("Deep\\Er\\Est", true)->Add("x=y");
  for (Integer options : {0, joLayout}) {
    SCOPED_TRACE(options);
    const AnsiString json = tree.GetJSONString(options);
    TXMLNodes back;
    LoadJson(back, json, joIntoNode);
    EXPECT_EQ(back.GetJSONString(options), json);
    for (const char* name : {"text", "controls", "high", "int", "flag"})
      EXPECT_EQ(back.GetValue(name), tree.GetValue(name)) << name;
    EXPECT_EQ(back.GetValue("content"), "content");
    EXPECT_EQ(back.GetNodeValue("Deep\\Er\\Est", "x"), "y");
    EXPECT_EQ(back.GetData()->Size(), 3);
  }
}

TEST_F(JsonForm, DeepInputIsRefusedAndBrokenInputEndsCleanly) {
  for (const AnsiString& deep : {AnsiString(100000, '['), AnsiString(100000, '{')}) {
    TXMLNodes node;
    EXPECT_THROW(LoadJson(node, deep, joIntoNode), plat::EReadError);
    EXPECT_EQ(node.GetNodeCount(), 0);
  }
  const AnsiString broken[] = {"{\"a\":\"unterminated", "}}]]", "{\"a\"::,,}", "\"\\"};
  for (const AnsiString& input : broken) {
    TXMLNodes node;
    LoadJson(node, input, joIntoNode);
    EXPECT_EQ(node.GetNodeCount(), 0) << input;
  }
}

// A read leaves the stream just after the bytes it took: after the object
// that closed the reading node, or, when it raises, after the bracket one
// level too deep. A memory stream is read in place, a file through a copy
// of its bytes; both must end in the same place.
TEST_F(JsonForm, StreamIsLeftAfterTheBytesRead) {
  const AnsiString deep(static_cast<size_t>(MaxNodeDepth) + 10, '[');
  struct TCase {
    AnsiString Text;
    Int64 After = 0;
    bool Raises = false;
  };
  const TCase cases[] = {
      {"{\"a\":\"1\"}{\"b\":\"2\"}", 9, false},
      {deep + "tail", static_cast<Int64>(MaxNodeDepth) + 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 20));
    TSameBytesStreams streams(c.Text, "xmltree_json_position.json");
    for (plat::TStream* in : streams.Both()) {
      TXMLNodes node;
      if (c.Raises) {
        EXPECT_THROW(node.LoadJSONNodes(in, joIntoNode), plat::EReadError);
      } else {
        node.LoadJSONNodes(in, joIntoNode);
        EXPECT_EQ(node.GetValue("a"), "1");
      }
      EXPECT_EQ(in->Position(), c.After);
    }
  }
}

}  // namespace
}  // namespace qrv::test

namespace qrv::test {
namespace {

// The string body of one byte as the writer must give it.
AnsiString ReferenceWebChar(unsigned char u) {
  static const char Hex[] = "0123456789ABCDEF";
  if (u == '\t') return "\\t";
  if (u == '\n') return "\\n";
  if (u == '\r') return "\\r";
  if (u < 0x20) return AnsiString("\\u00") + Hex[u >> 4] + Hex[u & 0xF];
  if (u == '"' || u == '\\') return AnsiString("\\") + static_cast<char>(u);
  return AnsiString(1, static_cast<char>(u));
}

// Reader and writer both take plain runs in one step: an escape at every
// position of runs of every length around the 8-byte steps must land where
// it belongs, in names, quoted and bare values.
TEST_F(JsonForm, RunsAroundEscapesAtEveryPosition) {
  for (int b = 0; b < 256; ++b) {
    const AnsiString s = "ab" + AnsiString(1, static_cast<char>(b)) + "cdefghij";
    EXPECT_EQ(CheckWebChars(s), "ab" + ReferenceWebChar(static_cast<unsigned char>(b)) + "cdefghij") << b;
  }
  for (size_t before = 0; before <= 17; ++before) {
    for (size_t after : {0, 1, 8, 9}) {
      const AnsiString head(before, 'h');
      const AnsiString tail(after, 't');
      const AnsiString json = "{\"n" + head + "\\\"" + tail + "\":\"" + head + "\\n\\u0416" + tail + "\",\"bare" + tail +
                              "\":" + head + "1" + tail + ",\"u\":\"" + head + "\xD0\xAF" + tail + "\"}";
      TXMLNodes node;
      LoadJson(node, json, joIntoNode);
      SCOPED_TRACE(json);
      const AnsiString first = "n" + head + "\"" + tail + "=" + head + "\nЖ" + tail;
      EXPECT_EQ(ItemsOf(node), Names({first, "bare" + tail + "=" + head + "1" + tail, "u=" + head + "\xD0\xAF" + tail}));
      EXPECT_EQ(node.GetJSONString(0), "{\"n" + head + "\\\"" + tail + "\":\"" + head + "\\n" + "Ж" + tail +
                                           "\",\"bare" + tail + "\":\"" + head + "1" + tail + "\",\"u\":\"" + head +
                                           "\xD0\xAF" + tail + "\"}");
      TXMLNodes utf8;
      LoadJson(utf8, "\xEF\xBB\xBF" + json, 0);
      EXPECT_EQ(ItemsOf(utf8), Names({first, "bare" + tail + "=" + head + "1" + tail, "u=" + head + "Я" + tail}));
    }
  }
}

// UTF-8 text is converted piece by piece through a fixed buffer: texts
// shorter than it, as long and longer, with a Cyrillic letter on either
// side of every piece's edge, must come out whole in both writers.
TEST_F(JsonForm, LongUtf8TextsOnEveryPieceEdge) {
  for (size_t ascii : {0, 1, 255, 256, 257, 300, 511, 512, 700}) {
    const AnsiString text = AnsiString(ascii, 'a') + "Ёж" + AnsiString(ascii % 7, 'b') + AnsiString(ascii, 'ю');
    SCOPED_TRACE(ascii);
    TXMLNodes node;
    LoadJson(node, "\xEF\xBB\xBF{}");
    node.Add("v=" + text);
    EXPECT_TRUE(node.HasFlag(xfUTF8));
    EXPECT_EQ(node.GetJSONString(0), "{\"v\":\"" + plat::AnsiToUtf8(text) + "\"}");
    node.SetName("N");
    AnsiString xml;
    bool inUTF8 = true;
    node.SaveXMLNodes(xml, inUTF8, 0, false);
    EXPECT_NE(xml.find("v=\"" + plat::AnsiToUtf8(text) + "\""), AnsiString::npos);
  }
}

}  // namespace
}  // namespace qrv::test

namespace qrv::test {
namespace {

// A string body built byte by byte, the slow way the writer must agree with;
// in a UTF-8 document the whole body is converted (every escape is ASCII).
AnsiString ReferenceBody(const AnsiString& s, bool utf8) {
  AnsiString body;
  for (char c : s) body += ReferenceWebChar(static_cast<unsigned char>(c));
  return utf8 ? plat::AnsiToUtf8(body) : body;
}

// A node of the given encoding with no items yet.
void MakeEmpty(TXMLNodes& node, bool utf8) {
  if (utf8) LoadJson(node, "\xEF\xBB\xBF{}");
  ASSERT_EQ(node.HasFlag(xfUTF8), utf8);
}

// Every byte inside a machine word and alone, in names and values, in both
// encodings: the writer's table of forms must give each byte its escape or
// its UTF-8 form, and the reader must give the byte back.
TEST_F(JsonForm, EveryByteInBothEncodings) {
  for (bool utf8 : {false, true}) {
    for (int b = 1; b < 256; ++b) {
      SCOPED_TRACE(testing::Message() << "utf8 " << utf8 << ", byte " << b);
      const AnsiString byte(1, static_cast<char>(b));
      const AnsiString value = "ab" + byte + "cdefghij";
      const AnsiString name = b == '=' ? AnsiString("n") : "n" + byte;
      TXMLNodes node;
      MakeEmpty(node, utf8);
      node.Add(name + "=" + value);
      node.Add("w=" + byte);
      const AnsiString json = node.GetJSONString(0);
      EXPECT_EQ(json, "{\"" + ReferenceBody(name, utf8) + "\":\"" + ReferenceBody(value, utf8) + "\",\"w\":\"" +
                          ReferenceBody(byte, utf8) + "\"}");
      TXMLNodes back;
      LoadJson(back, (utf8 ? "\xEF\xBB\xBF" : "") + json, joIntoNode);
      EXPECT_EQ(ItemsOf(back), ItemsOf(node));
    }
  }
}

// Members up to a size are written with one room check and longer ones piece
// by piece, and a folded name always goes the long way: around those sizes,
// with a letter that grows in UTF-8 and an escape at the very end, every way
// must give the same text, and appending must keep what the buffer held.
TEST_F(JsonForm, MembersAroundTheSizesTheWriterSwitchesAt) {
  for (bool utf8 : {false, true}) {
    TXMLNodes node;
    MakeEmpty(node, utf8);
    AnsiString expected = "{";
    for (size_t size : {250, 254, 255, 256, 257, 1022, 1023, 1024, 1025, 3000}) {
      const AnsiString name = "n" + std::to_string(size);
      const AnsiString value = AnsiString(size - name.size() - 2, 'x') + "ж\"";
      node.Add(name + "=" + value);
      if (expected.size() > 1) expected += ',';
      expected += "\"" + name + "\":\"" + ReferenceBody(value, utf8) + "\"";
    }
    expected += "}";
    SCOPED_TRACE(utf8);
    EXPECT_EQ(node.GetJSONString(0), expected);
    EXPECT_EQ(node.GetJSONString(joCamelCase), expected);
    AnsiString buffer = "held";
    node.AppendJSONString(buffer, 0);
    node.AppendJSONString(buffer, 0);
    EXPECT_EQ(buffer, "held" + expected + expected);
  }
}

// A token read in several pieces (a quote closed and opened again, an
// escape, "\u0000" that stands for nothing) is converted as a whole, so a
// UTF-8 letter split between pieces stays one letter; a token read in one
// piece after a token of several pieces takes nothing from it.
TEST_F(JsonForm, PiecesOfOneTokenAreReadTogether) {
  struct Case {
    const char* Label;
    const char* Json;
    std::initializer_list<const char*> Plain;  // items read without a byte order mark
    std::initializer_list<const char*> Utf8;   // items read after one
  };
  static const Case cases[] = {
      {"quote closed and opened", "{\"v\":\"\xD0\"\"\x98\"}", {"v=\xD0\x98"}, {"v=И"}},
      {"nothing between", "{\"v\":\"\xD0\\u0000\x98\"}", {"v=\xD0\x98"}, {"v=И"}},
      {"escaped second byte", "{\"v\":\"\xD0\\\x98\"}", {"v=\xD0\x98"}, {"v=И"}},
      {"split name", "{\"\xD0\"\"\x98\":\"1\"}", {"\xD0\x98=1"}, {"И=1"}},
      {"bare after quoted", "{\"v\":\"a\"bc}", {"v=abc"}, {"v=abc"}},
      {"escape first", "{\"v\":\"\\n\xD0\x98\"}", {"v=\n\xD0\x98"}, {"v=\nИ"}},
      {"pieces, then one piece",
       "{\"a\":\"x\\ty\",\"c\":\"\\u0416\",\"b\":\"z\",\"d\":7,\"e\":{\"f\":\"g\\\"\"},\"h\":\"i\"}",
       {"a=x\ty", "c=Ж", "b=z", "d=7", "h=i"},
       {"a=x\ty", "c=Ж", "b=z", "d=7", "h=i"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TXMLNodes plain;
    LoadJson(plain, c.Json, joIntoNode);
    EXPECT_EQ(ItemsOf(plain), NamesOf(c.Plain));
    TXMLNodes utf8;
    LoadJson(utf8, "\xEF\xBB\xBF" + AnsiString(c.Json));
    EXPECT_EQ(ItemsOf(utf8), NamesOf(c.Utf8));
  }
  TXMLNodes node;
  LoadJson(node, "{\"e\":{\"f\":\"g\\\"\"},\"k\":{\"f\":\"m\"}}", joIntoNode);
  EXPECT_EQ(ItemsOf(*node.NodeByName("e")), NamesOf({"f=g\""}));
  EXPECT_EQ(ItemsOf(*node.NodeByName("k")), NamesOf({"f=m"}));
}


// Items are put together in the reader's item buffer and kept by the node
// inside the item when short, in the node's text block when longer. Around
// the edge and at sizes that grow the buffer, with a letter that takes two
// bytes in UTF-8 at the very end, a member, a name alone and a name with no
// value must read the same with and without a byte order mark.
TEST_F(JsonForm, ItemsAroundTheSizesTheReaderBuildsThemAt) {
  std::vector<size_t> sizes = {1, 600, 3000};
  for (size_t size = 11; size <= 17; ++size) sizes.push_back(size);
  for (size_t size = 250; size <= 258; ++size) sizes.push_back(size);
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const AnsiString text = AnsiString(size - 1, 'x') + "ж";
    const AnsiString json = plat::AnsiToUtf8("{\"n\":\"" + text + "\",\"a\":[\"" + text + "\"],\"" + text + "\":null}");
    for (bool utf8 : {false, true}) {
      const AnsiString read = utf8 ? text : plat::AnsiToUtf8(text);
      TXMLNodes node;
      if (utf8) {
        LoadJson(node, "\xEF\xBB\xBF" + json);
      } else {
        LoadJson(node, json, joIntoNode);
      }
      EXPECT_EQ(ItemsOf(node), Names({"n=" + read, read + "="})) << utf8;
      ASSERT_NE(node.NodeByName("a"), nullptr);
      EXPECT_EQ(ItemsOf(*node.NodeByName("a")), Names({read})) << utf8;
    }
  }
}


// Blanks between tokens are skipped a word of spaces at a time: runs of every
// length up to past two words, mixed with line breaks and tabs, and a run
// that ends the input, must read as the same document without them.
TEST_F(JsonForm, BlankRunsOfEveryLengthBetweenTokens) {
  const AnsiString compact = "{\"a\":\"x y\",\"b\":[1,2],\"c\":{\"d\":true}}";
  TXMLNodes expected;
  LoadJson(expected, compact, joIntoNode);
  for (size_t length = 1; length <= 20; ++length) {
    for (const char* mix : {" ", "\n ", " \t", "\r\n  "}) {
      AnsiString blanks;
      while (blanks.size() < length) blanks += mix;
      blanks.resize(length);
      SCOPED_TRACE(testing::Message() << length << " '" << blanks << "'");
      // After every mark and every closing quote.
      AnsiString spaced;
      bool quoted = false;
      for (char c : compact) {
        spaced += c;
        if (c == '"') quoted = !quoted;
        if (!quoted && !std::isalnum(static_cast<unsigned char>(c))) spaced += blanks;
      }
      TXMLNodes node;
      LoadJson(node, blanks + spaced + blanks, joIntoNode);
      EXPECT_EQ(ItemsOf(node), ItemsOf(expected));
      EXPECT_EQ(ChildNames(node), ChildNames(expected));
      ASSERT_NE(node.NodeByName("c"), nullptr);
      EXPECT_EQ(ItemsOf(*node.NodeByName("c")), NamesOf({"d=true"}));
      EXPECT_EQ(ItemsOf(*node.NodeByName("b")), ItemsOf(*expected.NodeByName("b")));
    }
  }
}

// In a UTF-8 document a name or value known to be all ASCII is taken as
// it is and any other is converted. A letter at every place of tokens of
// every length around the word steps, quoted and bare, close to the end of
// the input and far from it, and letters made by escapes in otherwise ASCII
// tokens must all come out converted.
TEST_F(JsonForm, Utf8TokensWithALetterAnywhere) {
  for (size_t length = 1; length <= 19; ++length)
    for (size_t at = 0; at <= length; ++at) {
      AnsiString token(length, 'q');
      if (at < length) token[at] = 'ж';
      const AnsiString utf8 = plat::AnsiToUtf8(token);
      for (const char* tail : {"}", "}                  "})
        for (bool quoted : {true, false}) {
          SCOPED_TRACE(testing::Message() << length << " at " << at << (quoted ? " quoted" : " bare"));
          const AnsiString value = quoted ? "\"" + utf8 + "\"" : utf8;
          TXMLNodes node;
          LoadJson(node, "\xEF\xBB\xBF{\"" + utf8 + "\":" + value + tail);
          EXPECT_EQ(ItemsOf(node), Names({token + "=" + token}));
        }
    }
  TXMLNodes node;
  LoadJson(node, "\xEF\xBB\xBF{\"ab\\u0436\":\"x\\u0436y\",\"c\":\"\\u0416\",\"d\\u0436\"}");
  EXPECT_EQ(ItemsOf(node), NamesOf({"abж=xжy", "c=Ж", "dж"}));
}

// Wherever a member's quoted value ends against the reader's steps of
// several bytes and its pieces of room, and whatever it holds (letters,
// characters of three or four bytes, bytes that begin no character or only
// part of one, the other quote kind, escapes that send it the general way),
// it reads as the whole value converted on its own; so
// does a value whose closing quote is the last byte of the input.
TEST_F(JsonForm, ValuesConvertedAsTheirQuoteIsFound) {
  for (const TQuotedCase& c : QuotedValueCases({
      {"'", "'"},
      {"a:b,c}d]{e[ =", "a:b,c}d]{e[ ="},
      {"\\\"", "\""},
      {"\xD0\xB6\\\\\xD0", "\xD0\xB6\\\xD0"},
  })) {
    for (bool utf8 : {false, true}) {
      const AnsiString head = (utf8 ? "\xEF\xBB\xBF{" : "{") + AnsiString("\"v\":\"") + c.Raw + "\"";
      const AnsiString value = "v=" + (utf8 ? plat::Utf8ToAnsi(c.Read) : c.Read);
      SCOPED_TRACE(testing::Message() << c.Trace << ", utf8 " << utf8);
      TXMLNodes whole;
      LoadJson(whole, head + ",\"w\":\"x\"}", joIntoNode);
      EXPECT_EQ(ItemsOf(whole), Names({value, "w=x"}));
      TXMLNodes part;
      LoadJson(part, head, joIntoNode);
      EXPECT_EQ(ItemsOf(part), Names({value}));
    }
  }
}

}  // namespace
}  // namespace qrv::test

namespace qrv::test {
namespace {

// The usual member ("name": "value" or "name": bare, then a comma or the
// closing bracket) is read and committed in one go. Every neighbour of that
// shape must read as it always has: the ones it must leave to the general
// path (no name, no value, "null", data members, escapes, a second piece, a
// sign other than a colon, no separator, a cut) and the members around them.
TEST_F(JsonForm, MembersReadInOneGoAndTheShapesBesideThem) {
  struct Case {
    const char* Label;
    const char* Json;
    std::initializer_list<const char*> Items;
  };
  static const Case cases[] = {
      {"quoted values", R"({"a":"b","c":"d"})", {"a=b", "c=d"}},
      {"bare values", R"({"n":12,"t":true,"f":-1.5e3,"z":0,"m":-})", {"n=12", "t=true", "f=-1.5e3", "z=0", "m=-"}},
      {"null only when bare and whole", R"({"a":null,"b":"null","c":nullx,"d":nul})", {"a=", "b=null", "c=nullx", "d=nul"}},
      {"empty value", R"({"a":"","b":"c"})", {"a=", "b=c"}},
      {"empty name", R"({"":"v","b":"c"})", {"b=c"}},
      {"data members beside names with r", R"({"RCDATA":"QUJD","Region":"x","rcdata":"RA==","r":"1"})",
       {"Region=x", "r=1"}},
      {"escapes", R"({"a\"b":"c","d":"e\\f","g":"h"})", {"a\"b=c", "d=e\\f", "g=h"}},
      {"a second piece after a quoted value", R"({"a":"b"c,"d":"e"})", {"a=bc", "d=e"}},
      {"a second piece after a bare value", R"({"a":b"c","d":"e"})", {"a=bc", "d=e"}},
      {"two values", R"({"a":"b":"c","d":"e"})", {"a=bc", "d=e"}},
      {"equals sign", R"({"a"="b","c":"d","e":"f"="g"})", {"a=b", "c=d", "e=fg"}},
      {"no separator before the next name", R"({"a":"b" "c":"d"})", {"a=bcd"}},
      {"blanks of every kind", "{ \"a\" \t:\r\n \"b\" \n, \"c\" : 1 \r\n}", {"a=b", "c=1"}},
      {"a bare value over a line break", "{\"a\":\\n1,\"b\":\"c\"}", {"a=\n1", "b=c"}},
      {"empty pieces and commas", R"({"" "a":"b", , "c":"d",,"e":"f",})", {"a=b", "c=d", "e=f"}},
      {"a name alone", R"({"a","b":"c"})", {"a", "b=c"}},
      {"a square bracket ends the object", "{\"a\":\"b\"\t,\n\"c\":\"d\"\r\n]\"e\":\"f\"}", {"a=b", "c=d"}},
      {"the object ends early", R"({"a":"b"}, "c":"d"})", {"a=b"}},
      {"cut after the value", R"({"a":"b"   )", {"a=b"}},
      {"cut inside the value", R"({"a":"b)", {"a=b"}},
      {"cut after the colon", R"({"a":)", {"a="}},
      {"cut after a name", R"({"a":"b" , "c" )", {"a=b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TXMLNodes node("n");
    LoadJson(node, c.Json, joIntoNode);
    EXPECT_EQ(ItemsOf(node), NamesOf(c.Items));
    EXPECT_EQ(node.HasData(), std::string_view(c.Json).find("RCDATA") != std::string_view::npos);
  }
  TXMLNodes node;
  LoadJson(node, "{\"RCDATA\":\"QUJD\",\"rcdata\":\"RA==\"}", joIntoNode);
  EXPECT_EQ(node.GetJSONString(0), "{\"RCDATA\":\"QUJDRA==\"}");
}

// In a pick list an element {"id": n, "text": s} leaves the entry holding
// its id and text for what follows it, so a member right after it is read
// the general way; members after that are usual again.
TEST_F(JsonForm, MembersAfterAPickListElement) {
  struct Case {
    const char* Label;
    const char* Json;
    Integer Options;
    std::initializer_list<const char*> Items;
    std::initializer_list<NativeInt> Values;
  };
  static const Case cases[] = {
      {"id alone, then members", R"({"l":[{"id":5},"a":"b","c":"d"]})", joPickList, {"a=b", "c=d"}, {0, 0}},
      {"id alone, a member, a bare element", R"({"l":[{"id":5},"a":"b","x"]})", joPickList, {"a=b", "x"}, {0, 0}},
      {"the same without a comma", R"({"l":[{"id":5} "a":"b","x"]})", joPickList, {"a=b", "x"}, {0, 0}},
      {"id and text, then members", R"({"l":[{"id":5,"text":"T"} "a":"b","c":"d"]})", joPickList,
       {"Ta=b", "c=d"}, {0, 0}},
      {"id and text, then an element", R"({"l":[{"id":5,"text":"T"},"x",{"a":"b"}]})", joPickList,
       {"T", "x"}, {5, 0}},
      {"without the option", R"({"l":[{"id":5},"a":"b","c":"d"]})", 0, {"a=b", "c=d"}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TXMLNodes node;
    LoadJson(node, c.Json, joIntoNode | c.Options);
    const TXMLNodes* list = node.NodeByName("l");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ItemsOf(*list), NamesOf(c.Items));
    std::vector<NativeInt> values;
    for (Integer i = 0; i < list->Count(); ++i) values.push_back(list->GetObjectValue(i));
    EXPECT_EQ(values, std::vector<NativeInt>(c.Values));
  }
}

// Quoted pieces and runs of blanks are measured sixteen bytes at a time
// where the input has that many left, and in words or bytes near its end.
// A quote, a backslash or a UTF-8 letter at every place of pieces up to
// past two such steps, and blank runs of every length up to that, close to
// the end of the input and far from it, must read the same.
TEST_F(JsonForm, PiecesAndBlanksAroundSixteenByteSteps) {
  struct Sign {
    const char* Written;  // as it stands between quotes
    AnsiString Read;      // as the item holds it in a UTF-8 tree
  };
  const Sign signs[] = {{"\\\"", "\""}, {"\\\\", "\\"}, {"\xD0\xB6", "ж"}, {"x", "x"}};
  for (size_t length = 1; length <= 40; ++length)
    for (size_t at = 0; at < length; ++at)
      for (const Sign& sign : signs)
        for (const char* tail : {"}", "}                                        "}) {
          AnsiString written(length, 'q');
          AnsiString read = written;
          written.replace(at, 1, sign.Written);
          read.replace(at, 1, sign.Read);
          SCOPED_TRACE(testing::Message() << length << " at " << at << " " << sign.Written << " tail " << std::strlen(tail));
          TXMLNodes node;
          LoadJson(node, "\xEF\xBB\xBF{\"" + written + "\":\"" + written + "\",\"k\":1" + tail);
          EXPECT_EQ(ItemsOf(node), Names({read + "=" + read, "k=1"}));
        }
  for (size_t length = 1; length <= 40; ++length)
    for (const char* mix : {" ", "\r\n    ", "\t \n"})
      for (bool nearEnd : {true, false}) {
        AnsiString blanks;
        while (blanks.size() < length) blanks += mix;
        blanks.resize(length);
        SCOPED_TRACE(testing::Message() << length << " '" << blanks << "' " << nearEnd);
        const AnsiString json = "{" + blanks + "\"a\"" + blanks + ":" + blanks + "\"b\"" + blanks + "," + blanks +
                                "\"c\"" + blanks + ":" + blanks + "7" + blanks + "}" + (nearEnd ? "" : AnsiString(40, ' '));
        TXMLNodes node;
        LoadJson(node, json, joIntoNode);
        EXPECT_EQ(ItemsOf(node), NamesOf({"a=b", "c=7"}));
        TXMLNodes cut;
        LoadJson(cut, json.substr(0, json.size() - (nearEnd ? 1 : 41)), joIntoNode);
        EXPECT_EQ(ItemsOf(cut), NamesOf({"a=b", "c=7"}));
      }
}

}  // namespace
}  // namespace qrv::test
