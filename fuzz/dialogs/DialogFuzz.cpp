// Fuzz entry of the dialog texts scripts and clients hand to the server: a
// layout text, a readable multiple-value text and a compact selection, each
// applied to a small dialog, after which the SQL condition of every item is
// built. Nothing may crash or allocate by a number the text states, and the
// condition may hold nothing but the column, integers and the operators it
// is built from.
#include "uParamDialog.h"
#include "uParamLayout.h"
#include "uParamMultiValues.h"
#include "../FuzzOptions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace dialogfuzz {

using qrv::TXMLNodes;

void Build(TXMLNodes& dialog) {
  const char* names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    TXMLNodes* item = ablrunner::AddParamItemNode(&dialog);
    item->SetValue("ShortName", names[i]);
    item->SetIntVal("Level", i);
    item->SetBoolVal("Accumulating", i == 1);
  }
  ablrunner::GetParamItem(&dialog, 2)->IncludeFlag(ablrunner::pfProgramSet);
  dialog.SetBoolVal("RestorePropIndex", true);
}

// What is left of a condition once its words are taken out must be
// integers, blanks, parentheses and commas.
void CheckCondition(std::string_view text) {
  static constexpr std::string_view Words[] = {"between", "null", "not", "and", "ID", "in", "is", "or", "<=", ">="};
  size_t at = 0;
  while (at < text.size()) {
    size_t step = 0;
    for (std::string_view word : Words)
      if (text.substr(at, word.size()) == word) step = word.size();
    if (step == 0 && std::string_view("0123456789-(), ").find(text[at]) == std::string_view::npos) std::abort();
    at += step ? step : 1;
  }
}

// The input is split at its first two zero bytes into the three texts.
std::string_view Part(std::string_view& rest) {
  const size_t end = rest.find('\0');
  std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

}  // namespace dialogfuzz

QRV_FUZZ_DEFAULT_FLAGS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dialogfuzz;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string layout(Part(rest)), readable(Part(rest)), selection(rest);
  TXMLNodes dialog("Dialog");
  Build(dialog);
  ablrunner::SetParamDialogLayout(nullptr, &dialog, layout);
  ablrunner::ParseMultiValuesText(nullptr, ablrunner::GetParamItem(&dialog, 0), readable);
  ablrunner::SetParamSelection(ablrunner::GetParamItem(&dialog, 1), selection);
  for (int i = 0; i < ablrunner::GetParamItemCount(&dialog); ++i) {
    TXMLNodes* item = ablrunner::GetParamItem(&dialog, i);
    ablrunner::UpdateParamSelection(item);
    CheckCondition(ablrunner::BuildMultiValuesCondition(nullptr, item, "ID"));
  }
  (void)ablrunner::GetParamDialogLayout(nullptr, &dialog);
  return 0;
}
