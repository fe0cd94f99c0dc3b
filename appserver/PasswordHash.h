// Salted password hashes of configuration users. A stored hash reads
//   pbkdf2-sha256$<iterations>$<salt, hex>$<key, hex>
// (PBKDF2 with HMAC-SHA256 through OpenSSL). Only the hash is ever stored;
// checks compare in constant time, so the time of an answer tells nothing
// about how much of a guess was right.
#pragma once
#include "SysTypes.h"

#include <cstddef>

namespace corvsrv {

using plat::AnsiString;
using plat::Integer;

// Below this a hash is refused as too cheap to guess against.
constexpr Integer MinHashIterations = 100000;
constexpr Integer DefaultHashIterations = 120000;
// Past this a stored hash is refused: a hostile description must not make
// one login spend minutes.
constexpr Integer MaxHashIterations = 10000000;
constexpr Integer HashSaltBytes = 16;
constexpr Integer HashKeyBytes = 32;

// A new hash of password with a fresh random salt; raises when the system
// gives no random bytes or iterations lies outside the limits.
AnsiString MakePasswordHash(const AnsiString& password, Integer iterations = DefaultHashIterations);

// True when storedHash is a well-formed hash (within the limits) of password.
bool CheckPasswordHash(const AnsiString& password, const AnsiString& storedHash);

// Spends the time of one check and answers false: a login of an unknown
// user costs what a wrong password costs.
bool CheckAgainstNoHash(const AnsiString& password);

// PBKDF2-HMAC-SHA256 of password and salt into keySize bytes of key.
void DeriveHashKey(const AnsiString& password, const unsigned char* salt, size_t saltSize, Integer iterations,
                   unsigned char* key, size_t keySize);

// count bytes from the system's random source; raises when it fails.
void SystemRandomBytes(unsigned char* buffer, Integer count);

}  // namespace corvsrv
