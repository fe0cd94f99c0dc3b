// Readable test failures for Windows-1251 text: gtest prints std::string
// bytes above 0x7F as escapes, and its own overload for std::string cannot be
// replaced, so single-byte text is compared through these helpers, which show
// both sides as UTF-8.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <string_view>

// The text in double quotes as UTF-8, control characters as \r, \n, \t or
// \xNN, for use in failure messages: << AnsiToUtf8Print(s).
std::string AnsiToUtf8Print(std::string_view s);

// The predicate behind EXPECT_ANSI_EQ: equal bytes, else a message with both
// values as UTF-8.
testing::AssertionResult AnsiStrEq(const char* expectedExpr, const char* actualExpr,
                                   std::string_view expected, std::string_view actual);

#define EXPECT_ANSI_EQ(expected, actual) EXPECT_PRED_FORMAT2(AnsiStrEq, expected, actual)
#define ASSERT_ANSI_EQ(expected, actual) ASSERT_PRED_FORMAT2(AnsiStrEq, expected, actual)
