/*
 * Reduces a key text to its comparable form, one single-byte character at a time.
 */
#include "uOrgDuplicates.h"

#include "CodePage.h"

namespace orgs {

AnsiString NormalizeDuplicateKey(const AnsiString& text) {
  AnsiString result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto upper = static_cast<plat::Byte>(plat::AnsiUpperChar(c));
    // Ё and ё lie below 0xC0 in Windows-1251, so they drop out.
    const bool kept = (upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'Z') || upper >= 0xC0;
    if (kept) result += static_cast<char>(upper);
  }
  return result;
}

}  // namespace orgs
