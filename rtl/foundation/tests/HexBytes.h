// Byte strings written as hexadecimal text in the tests of the codecs.
#pragma once
#include "SysTypes.h"

#include <string>

namespace qrv::test {

// "0a1b..." as the bytes 0x0a 0x1b ...; a trailing odd digit is ignored.
inline plat::RawByteString FromHex(const char* hex) {
  plat::RawByteString out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return out;
}

}  // namespace qrv::test
