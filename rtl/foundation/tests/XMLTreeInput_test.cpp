// The pieces the tree readers share: the items a reader gathers for a node
// and hands over in one step.
#include "XMLTreeInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qrv::test {
namespace {

using plat::AnsiString;

std::vector<std::string> ItemsOf(const TAnsiStrings& list) {
  std::vector<std::string> out;
  for (Integer i = 0; i < list.Count(); ++i) out.emplace_back(list.ItemView(i));
  return out;
}

// One item as a reader makes it: copied in whole, or written into room
// asked for beforehand, of which it may use less (a UTF-8 text shrinks when
// converted). The room not used is filled with junk, which must never show.
struct TPendingStep {
  std::string Text;
  NativeInt Value = 0;
  size_t Spare = 0;  // room asked for beyond the text
  bool InPlace = false;
};

void Gather(TPendingItems& pending, const TPendingStep& step) {
  if (!step.InPlace) return pending.Add(step.Text, step.Value);
  char* room = pending.Room(step.Text.size() + step.Spare);
  std::memset(room, '#', step.Text.size() + step.Spare);
  if (!step.Text.empty()) std::memcpy(room, step.Text.data(), step.Text.size());
  pending.Close(step.Text.size(), step.Value);
}

// Items written in place and items copied in sit side by side in one text;
// the buffer grows in the middle of a node (the items gathered before keep
// their bytes) and is reused for the next node, whose list gets only its own
// items while the lists filled before keep theirs.
TEST(PendingItemsTest, ItemsWrittenInPlaceOrCopiedReachTheNodeAsGathered) {
  const std::string longText(300, 'q');  // past any short item and the first room
  const std::vector<std::vector<TPendingStep>> nodes = {
      {{"a=1", 7, 0, false}, {"name=Отдел", 8, 5, true}, {"", 0, 3, true}, {longText, 9, 40, true}, {"z", 0, 0, false}},
      {{"b=2", 0, 2, true}, {longText + "x", 11, 0, false}, {"c", 12, 0, true}},
      {},  // nothing gathered: the list is left alone
  };
  TPendingItems pending;
  std::vector<TAnsiStrings> lists(nodes.size());
  for (size_t n = 0; n < nodes.size(); ++n) {
    for (const TPendingStep& step : nodes[n]) Gather(pending, step);
    pending.MoveInto(lists[n]);
  }
  for (size_t n = 0; n < nodes.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<std::string> texts;
    for (const TPendingStep& step : nodes[n]) texts.push_back(step.Text);
    EXPECT_EQ(ItemsOf(lists[n]), texts);
    for (size_t i = 0; i < nodes[n].size(); ++i)
      EXPECT_EQ(lists[n].GetObjectValue(static_cast<Integer>(i)), nodes[n][i].Value);
  }
}

}  // namespace
}  // namespace qrv::test
