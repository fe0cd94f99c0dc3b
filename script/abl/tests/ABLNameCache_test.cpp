// The compiler's cache of what it found for a name: an entry per spelling,
// byte for byte; entries and their values survive the table's growth; a
// clear forgets them all, also the values of slots a later name reuses; a
// look that makes no entry sees just the entries made.
#include "ABLNameCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrv::abl {
namespace {

struct TProbe {
  int Value = 0;
  std::string Note;
};

// Finds every name in turn; a name made now gets the next number (and a
// note), a name met before must show the number it got then.
void FindAll(TNameCache<TProbe>& cache, const std::vector<std::string>& names, int& next, const char* what) {
  std::vector<int> seen(names.size(), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    // A look that makes nothing sees the entry Find answers, or none when
    // Find is about to make it.
    TProbe* const peeked = cache.Peek(names[i]);
    const auto [entry, made] = cache.Find(names[i]);
    size_t first = 0;
    while (names[first] != names[i]) ++first;
    ASSERT_EQ(made, first == i) << what << ": " << names[i];
    EXPECT_EQ(made ? nullptr : entry, peeked) << what << ": " << names[i];
    if (made) {
      EXPECT_EQ(0, entry->Value) << what << ": a made entry is fresh, " << names[i];
      EXPECT_TRUE(entry->Note.empty()) << what << ": a made entry is fresh, " << names[i];
      entry->Value = ++next;
      entry->Note = names[i];
    }
    seen[i] = entry->Value;
    EXPECT_EQ(names[i], entry->Note) << what;
    EXPECT_EQ(seen[first], seen[i]) << what << ": " << names[i];
  }
}

TEST(AblNameCache, AnEntryPerSpellingThroughGrowthAndClears) {
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("v" + std::to_string(i % 150) + (i % 2 ? "" : "x"));
  for (int i = 0; i < 300; ++i) many.push_back(many[static_cast<size_t>(i * 7 % 300)]);
  const struct Case {
    const char* Name;
    std::vector<std::string> Names;
  } cases[] = {
      {"letter case apart", {"abc", "ABC", "Abc", "abc", "ABC"}},
      {"Russian letters, case apart", {"\xE0\xE1", "\xC0\xC1", "\xE0\xE1", "\xB8", "\xA8", "\xE5"}},
      {"the empty name and prefixes", {"", "a", "ab", "", "a", "abc", "ab"}},
      {"a zero byte inside", {std::string("a\0b", 3), std::string("a\0c", 3), "a", std::string("a\0b", 3)}},
      {"many names, the table grows", many},
      {"one-byte names apart from longer ones",
       {"a", "A", "ab", std::string(1, '\0'), "\xFF", "a", "\xFF", "b", std::string(1, '\0'), "A"}},
  };
  TNameCache<TProbe> cache;
  EXPECT_EQ(nullptr, cache.Peek("ab")) << "a table that has no slots yet";
  EXPECT_EQ(nullptr, cache.Peek("a")) << "a table that has no slots yet";
  int next = 0;
  for (const Case& k : cases) {
    cache.Clear();
    // Twice over: the second pass finds every entry the first made.
    std::vector<std::string> twice = k.Names;
    twice.insert(twice.end(), k.Names.begin(), k.Names.end());
    FindAll(cache, twice, next, k.Name);
  }
  // After a clear the names of the last scope are made afresh, and so are
  // those of the first, whose slots the others have used.
  for (const Case& k : {cases[4], cases[0], cases[5], cases[5]}) {
    cache.Clear();
    EXPECT_EQ(0u, cache.Count());
    FindAll(cache, k.Names, next, k.Name);
  }
}

}  // namespace
}  // namespace qrv::abl
