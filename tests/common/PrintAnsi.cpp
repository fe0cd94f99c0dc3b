/*
 * Turns single-byte text into quoted, escaped UTF-8 and uses it to show both sides when two texts
 * differ.
 */
#include "PrintAnsi.h"

#include "CodePage.h"

#include <cstdio>

std::string AnsiToUtf8Print(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    // Unsigned, since a letter above 0x7F would be negative as a signed char and would be taken
    // for a control character below.
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else if (c == '"' || c == '\\') (r += '\\') += c;
    else if (b < 0x20 || b == 0x7F || b == 0x98) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      r += buf;
    } else {
      r += plat::AnsiToUtf8(std::string_view(&c, 1));
    }
  }
  return r + "\"";
}

testing::AssertionResult AnsiStrEq(const char* expectedExpr, const char* actualExpr,
                                   std::string_view expected, std::string_view actual) {
  // The raw bytes are compared; the conversion serves the message only.
  if (expected == actual) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "Expected equality of these values:\n  " << expectedExpr
                                     << "\n    Which is: " << AnsiToUtf8Print(expected) << "\n  "
                                     << actualExpr << "\n    Which is: " << AnsiToUtf8Print(actual);
}
