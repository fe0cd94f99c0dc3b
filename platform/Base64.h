// Base64 (RFC 4648 alphabet) as the system's streams and node trees carry
// it: encoded text is broken into lines of 76 characters joined by CR LF;
// decoding skips line breaks, blanks and any other character outside the
// alphabet, and takes missing or present "=" padding alike.
#pragma once
#include "Streams.h"

#include <string_view>

namespace plat {

constexpr Integer Base64LineLength = 76;

AnsiString EncodeBase64(const void* data, size_t size);
RawByteString DecodeBase64(std::string_view text);

inline AnsiString EncodeString(std::string_view input) { return EncodeBase64(input.data(), input.size()); }
inline RawByteString DecodeString(std::string_view input) { return DecodeBase64(input); }

// From the input's position to its end, written at the output's position.
void EncodeStream(TStream* input, TStream* output);
void DecodeStream(TStream* input, TStream* output);

}  // namespace plat
