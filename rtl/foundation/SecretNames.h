// Names of parameters whose values are secrets (passwords, keys): the
// database adapters keep their values out of the logs, and a script that
// asks a connection for such a parameter gets an empty text.
// Header only: the database adapters use it without the run-time library.
#pragma once
#include <string_view>

namespace qrv {

// Whether name contains "pass", "pwd" or "secret" in any letter case.
inline bool IsSecretName(std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::string_view word : {"pass", "pwd", "secret"}) {
    for (size_t at = 0; at + word.size() <= name.size(); ++at) {
      size_t i = 0;
      while (i < word.size() && lower(name[at + i]) == word[i]) ++i;
      if (i == word.size()) return true;
    }
  }
  return false;
}

}  // namespace qrv
