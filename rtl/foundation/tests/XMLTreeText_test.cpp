// The text helpers of the node tree's forms: the block-buffered output and
// escaping with UTF-8 conversion.
#include "XMLTreeText.h"
#include "Base64.h"
#include "CodePage.h"
#include "XMLTreeJson.h"
#include "XMLTreeTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qrv::test {
namespace {

using plat::AnsiString;

AnsiString Escaped(std::string_view s, unsigned set, bool utf8) {
  AnsiString text;
  TTextOut out(text);
  PutEscaped(out, s, set, utf8);
  out.Flush();
  return text;
}

// Each special byte, the sets that escape it and what it becomes then.
// Every other byte is written as it is, converted to UTF-8 when asked.
struct TByteCase {
  char Byte;
  unsigned Sets;  // the sets that escape it
  const char* Escape;
};
const TByteCase ByteCases[] = {
    {'&', esAmpersand, "&amp;"},       {'<', esAngles, "&lt;"},         {'>', esAngles, "&gt;"},
    {'"', esQuote, "&quot;"},          {'\0', esControls, "&#0;"},      {'\x01', esControls, "&#1;"},
    {'\x1F', esControls, "&#31;"},     {'\t', 0, nullptr},              {'\n', 0, nullptr},
    {'\r', 0, nullptr},                {'\'', 0, nullptr},              {'a', 0, nullptr},
    {'\xC6' /* Ж */, 0, nullptr},      {'\xB9' /* № */, 0, nullptr},   {'\x98', 0, nullptr},
    {'\xFF' /* я */, 0, nullptr},
};

// Every set, with and without UTF-8, each byte alone and between runs of
// plain bytes that put it at every place of a word and in the short tail.
TEST(TextOut, EveryBytePlacedAnywhereInEverySet) {
  for (const TByteCase& c : ByteCases) {
    for (unsigned set = 0; set < 16; ++set) {
      for (bool utf8 : {false, true}) {
        const AnsiString alone(1, c.Byte);
        const AnsiString form = (c.Sets & set) ? AnsiString(c.Escape) : utf8 ? plat::AnsiToUtf8(alone) : alone;
        for (size_t before : {0, 1, 3, 7, 8, 9, 15}) {
          for (size_t after : {0, 1, 4, 7, 8, 13}) {
            const AnsiString head(before, 'h');
            const AnsiString tail(after, 't');
            ASSERT_EQ(Escaped(head + alone + tail, set, utf8), head + form + tail)
                << "byte " << static_cast<int>(static_cast<unsigned char>(c.Byte)) << " set " << set << " utf8 "
                << utf8 << " at " << before << "+" << after;
          }
        }
      }
    }
  }
}

// A text longer than the block goes out in slices: whatever the slice and
// block edges cut, the result is the forms of its bytes one after another.
TEST(TextOut, LongTextsCrossEveryEdgeUnchanged) {
  AnsiString unit;
  for (int b = 0; b < 256; ++b) unit += static_cast<char>(b);
  for (size_t lead : {0, 1, 5, 8}) {
    const AnsiString text = AnsiString(lead, 'x') + [&] {
      AnsiString s;
      while (s.size() < 3 * TTextOut::BlockSize) s += unit;
      return s;
    }();
    for (unsigned set : {0u, esName, esValue, esContent}) {
      for (bool utf8 : {false, true}) {
        AnsiString forms[256];
        for (int b = 0; b < 256; ++b) forms[b] = Escaped(AnsiString(1, static_cast<char>(b)), set, utf8);
        AnsiString expected;
        for (char c : text) expected += forms[static_cast<unsigned char>(c)];
        EXPECT_EQ(FirstDifference(Escaped(text, set, utf8), expected), AnsiString::npos)
            << "lead " << lead << " set " << set << " utf8 " << utf8;
      }
    }
  }
}

// Pieces of every size, runs longer than a block and single bytes land in
// order, after what the string already held.
TEST(TextOut, PiecesRunsAndBytesKeepTheirOrderAcrossBlocks) {
  AnsiString text = "old";
  AnsiString expected = "old";
  {
    TTextOut out(text);
    EXPECT_FALSE(out.Empty());
    const size_t sizes[] = {0, 1, 7, 100, TTextOut::BlockSize - 3, TTextOut::BlockSize, 2 * TTextOut::BlockSize + 5};
    for (size_t size : sizes) {
      const AnsiString piece(size, static_cast<char>('a' + size % 26));
      out.Put(piece);
      out.Put('|');
      out.PutRun(' ', size);
      expected += piece + "|" + AnsiString(size, ' ');
    }
  }
  EXPECT_EQ(text, expected) << "the destructor hands over what is left";
  AnsiString fresh;
  TTextOut empty(fresh);
  EXPECT_TRUE(empty.Empty());
  empty.Put('x');
  EXPECT_FALSE(empty.Empty()) << "a byte still in the block counts";
}

TEST(TextOut, AnExceptionLeavesWhatWasWritten) {
  AnsiString text;
  try {
    TTextOut out(text);
    out.Put("written");
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(text, "written");
}

AnsiString EscapedBy(std::string_view s, const TEscapeForms& forms) {
  AnsiString text;
  TTextOut out(text);
  PutEscaped(out, s, forms);
  out.Flush();
  return text;
}

// Texts are taken many bytes at a time and the stretch between the first
// and the last byte that changes goes byte by byte: two changing bytes at
// every pair of places in texts up to past two such steps must give the
// forms of all bytes in order, plain bytes between them included, in the
// XML sets and in JSON string bodies.
TEST(TextOut, ChangingBytesAtEveryPairOfPlaces) {
  struct TPair {
    char First;
    char Second;
  };
  const TPair pairs[] = {{'&', '<'}, {'\xC6', '"'}, {'\x01', '\xFF'}, {'\n', '>'}, {'\\', '\x1F'}};
  std::vector<const TEscapeForms*> sets;
  for (bool utf8 : {false, true}) {
    for (unsigned set : {0u, esName, esValue, esContent, esMarkup}) sets.push_back(&EscapeFormsFor(set, utf8));
    sets.push_back(&WebEscapeFormsFor(utf8));
  }
  for (size_t s = 0; s < sets.size(); ++s) {
    const TEscapeForms& forms = *sets[s];
    AnsiString single[256];
    for (int b = 0; b < 256; ++b) single[b] = EscapedBy(AnsiString(1, static_cast<char>(b)), forms);
    // One writer, flushed after each text, and the texts kept between
    // cases: the cases are many, and a fresh block and fresh strings for
    // each cost more than the escaping they check.
    AnsiString written, text, expected;
    TTextOut out(written);
    for (const TPair& pair : pairs) {
      for (size_t length = 1; length <= 40; ++length) {
        for (size_t i = 0; i < length; ++i) {
          for (size_t j = i; j < length; ++j) {
            text.assign(length, 'p');
            text[i] = pair.First;
            text[j] = pair.Second;
            expected.clear();
            for (char c : text) expected += single[static_cast<unsigned char>(c)];
            written.clear();
            PutEscaped(out, text, forms);
            out.Flush();
            ASSERT_EQ(written, expected) << "forms " << s << " length " << length << " at " << i << "," << j;
          }
        }
      }
    }
  }
}

// The JSON writer puts its pieces into the same output: a document of many
// members that fills several blocks, appended to text the string already
// holds, must come out whole and in order, written once and again.
TEST(TextOut, JsonDocumentsAcrossBlocks) {
  TXMLNodes node;
  AnsiString expected = "{";
  for (int i = 0; expected.size() < 3 * TTextOut::BlockSize; ++i) {
    const AnsiString name = "m" + std::to_string(i);
    const AnsiString value = AnsiString(static_cast<size_t>(i % 37), 'v') + "\t" + std::to_string(i);
    node.Add(name + "=" + value);
    if (i > 0) expected += ',';
    expected += "\"" + name + "\":\"" + AnsiString(static_cast<size_t>(i % 37), 'v') + "\\t" + std::to_string(i) + "\"";
  }
  expected += "}";
  EXPECT_EQ(FirstDifference(node.GetJSONString(0), expected), AnsiString::npos);
  AnsiString held(TTextOut::BlockSize - 1, 'h');
  const AnsiString before = held;
  node.AppendJSONString(held, 0);
  node.AppendJSONString(held, 0);
  EXPECT_EQ(FirstDifference(held, before + expected + expected), AnsiString::npos);
}

// Data written as base64 may be longer than a block of the output: it goes
// in pieces, without the encoder's line breaks, and reads back the same.
TEST(TextOut, JsonDataLongerThanABlock) {
  for (size_t size : {size_t{1}, TTextOut::BlockSize / 4 * 3, 3 * TTextOut::BlockSize + 7}) {
    TXMLNodes node;
    AnsiString bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 7 + i / 256);
    node.GetData()->WriteBuffer(bytes.data(), static_cast<plat::Integer>(bytes.size()));
    AnsiString base64 = plat::EncodeBase64(bytes.data(), bytes.size());
    std::erase_if(base64, [](char c) { return c == '\r' || c == '\n'; });
    const AnsiString json = node.GetJSONString(0);
    EXPECT_EQ(FirstDifference(json, "{\"RCDATA\":\"" + base64 + "\"}"), AnsiString::npos) << size;
    TXMLNodes back;
    plat::TStringStream in(json);
    back.LoadJSONNodes(&in, joIntoNode);
    ASSERT_TRUE(back.HasData()) << size;
    const AnsiString read(static_cast<const char*>(back.GetData()->Memory()), static_cast<size_t>(back.GetData()->Size()));
    EXPECT_TRUE(read == bytes) << size;
  }
}

}  // namespace
}  // namespace qrv::test
