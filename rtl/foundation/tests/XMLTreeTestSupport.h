// Shared pieces of the node tree tests: every test runs in a fixture that
// checks no node outlives it.
#pragma once
#include "Streams.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace qrv::test {

class NodeTreeTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(TXMLNodes::LiveCount(), 0) << "nodes leaked or freed twice"; }
};

// The item texts of a node, in order.
inline std::vector<plat::AnsiString> ItemsOf(const TXMLNodes& node) {
  std::vector<plat::AnsiString> items;
  for (plat::Integer i = 0; i < node.Count(); ++i) items.push_back(node.Get(i));
  return items;
}

// Item or child names written as literals in a case table: the table keeps
// only pointers (no text is built while the table is set up) and the list
// to compare is made when its case is checked.
inline std::vector<plat::AnsiString> NamesOf(std::initializer_list<const char*> texts) {
  return std::vector<plat::AnsiString>(texts.begin(), texts.end());
}

// A piece of a quoted value as written and as it reads once its escapes or
// references are resolved.
struct TQuotedPiece {
  const char* Raw;
  const char* Read;
};

// A quoted value's text as written and as read, and what names the case.
struct TQuotedCase {
  plat::AnsiString Raw;
  plat::AnsiString Read;
  plat::AnsiString Trace;
};

// The pieces every form reads alike (letters, characters of three and four
// bytes, bytes that begin no character or only part of one), the form's own
// pieces, and a run of letters longer than the room a reader asks for at a
// time, each behind ASCII runs that put the piece's end at every byte of a
// reader's step and around the edges of its pieces of room.
inline std::vector<TQuotedCase> QuotedValueCases(std::initializer_list<TQuotedPiece> pieces) {
  plat::AnsiString letters;
  for (int i = 0; i < 200; ++i) letters += "\xD1\x8E";
  std::vector<TQuotedPiece> all = {
      {"", ""},
      {"\xD0\xB6", "\xD0\xB6"},
      {"\xD0\x96\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9", "\xD0\x96\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9"},
      {"\xE2\x84\x96", "\xE2\x84\x96"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xD0", "\xD0"},
      {"\xFF\xFE\x80", "\xFF\xFE\x80"},
      {"\xE2\x80", "\xE2\x80"},
  };
  all.insert(all.end(), pieces.begin(), pieces.end());
  all.push_back({letters.c_str(), letters.c_str()});
  std::vector<size_t> leads;
  for (size_t n = 0; n <= 33; ++n) leads.push_back(n);
  for (size_t n = 250; n <= 262; ++n) leads.push_back(n);
  for (size_t n = 506; n <= 514; ++n) leads.push_back(n);
  std::vector<TQuotedCase> cases;
  for (size_t p = 0; p < all.size(); ++p)
    for (size_t lead : leads) {
      const plat::AnsiString before(lead, 'a'), after(lead % 3, 'z');
      cases.push_back({before + all[p].Raw + after, before + all[p].Read + after,
                       ("lead " + std::to_string(lead) + ", piece " + std::to_string(p)).c_str()});
    }
  return cases;
}

// The names of a node's children, in order.
inline std::vector<plat::AnsiString> ChildNames(const TXMLNodes& node) {
  std::vector<plat::AnsiString> names;
  for (plat::Integer i = 0; i < node.GetNodeCount(); ++i) names.push_back(node.GetNode(i)->Name());
  return names;
}

inline plat::AnsiString Bytes(std::initializer_list<int> bytes) {
  plat::AnsiString s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Where two long texts part (npos when they are equal), so a failure names
// an offset instead of printing megabytes.
inline size_t FirstDifference(const plat::AnsiString& a, const plat::AnsiString& b) {
  auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return pa == a.end() && pb == b.end() ? plat::AnsiString::npos : static_cast<size_t>(pa - a.begin());
}

// The same bytes in memory (read in place) and in a file (read through a
// buffer): a reader must leave both streams at the same place. The file is
// removed with the object.
class TSameBytesStreams {
 public:
  TSameBytesStreams(const plat::AnsiString& bytes, const plat::AnsiString& fileName)
      : FPath(WriteFile(::testing::TempDir() + fileName, bytes)), FMemory(bytes), FFile(FPath, plat::fmOpenRead) {}
  ~TSameBytesStreams() { std::remove(FPath.c_str()); }
  TSameBytesStreams(const TSameBytesStreams&) = delete;
  TSameBytesStreams& operator=(const TSameBytesStreams&) = delete;

  std::array<plat::TStream*, 2> Both() { return {&FMemory, &FFile}; }

 private:
  static plat::AnsiString WriteFile(const plat::AnsiString& path, const plat::AnsiString& bytes) {
    plat::TFileStream file(path, plat::fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<plat::Integer>(bytes.size()));
    return path;
  }

  plat::AnsiString FPath{};
  plat::TStringStream FMemory;
  plat::TFileStream FFile;
};

}  // namespace qrv::test
