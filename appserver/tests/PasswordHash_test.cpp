// Stored password hashes: what a check accepts and what it refuses.
#include "PasswordHash.h"
#include "PrintAnsi.h"
#include "SysUtils.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <vector>

namespace {

using corvsrv::AnsiString;

TEST(PasswordHash, ChecksOnlyTheRightPasswordAgainstAWellFormedHash) {
  const AnsiString password = "Пароль с пробелом";
  // The lowest permitted count keeps the test quick; the prefix check below pins it to 100000.
  const AnsiString hash = corvsrv::MakePasswordHash(password, corvsrv::MinHashIterations);
  EXPECT_EQ(0u, hash.rfind("pbkdf2-sha256$100000$", 0)) << hash;
  EXPECT_EQ(AnsiString::npos, hash.find(password));
  EXPECT_NE(hash, corvsrv::MakePasswordHash(password, corvsrv::MinHashIterations)) << "a fresh salt each time";

  const AnsiString key = hash.substr(hash.rfind('$') + 1);
  // Keeps the last '$', so a changed key can be appended directly to make a stored value that
  // differs in nothing else.
  const AnsiString head = hash.substr(0, hash.rfind('$') + 1);
  // The scheme name fills positions 0 to 12 and its '$' is at 13. Searching from 14 therefore
  // finds the '$' after the iteration count, at 20, and the salt's 32 characters start at 21.
  const AnsiString salt = hash.substr(hash.find('$', 14) + 1, 32);
  struct Case {
    const char* Name;
    AnsiString Password;
    AnsiString Stored;
    bool Accepted;
  } cases[] = {
      {"right password", password, hash, true},
      {"wrong password", "Пароль", hash, false},
      {"empty password", "", hash, false},
      {"one bit of the key changed", password, head + (key[0] == '0' ? "1" : "0") + key.substr(1), false},
      {"key cut short", password, head + key.substr(2), false},
      {"too few iterations", password, "pbkdf2-sha256$99999$" + salt + "$" + key, false},
      {"too many iterations", password, "pbkdf2-sha256$20000000$" + salt + "$" + key, false},
      {"other scheme", password, "sha1$100000$" + salt + "$" + key, false},
      {"no hash at all", password, "", false},
      {"a password stored in clear", password, password, false},
      {"not hexadecimal", password, head + "zz" + key.substr(2), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Accepted, corvsrv::CheckPasswordHash(c.Password, c.Stored)) << c.Name;
}

// The derivation gives what the crypto library's own PBKDF2 gives: keys
// longer than one digest, passwords longer than the digest's block (hashed
// first), empty passwords and salts.
TEST(PasswordHash, DerivesTheKeysOfTheLibrarysPBKDF2) {
  // SHA-256 yields 32 bytes a block, so a 33-byte key needs a second block for one byte and a
  // 100-byte key needs four. Passwords of 64 and 65 bytes lie on either side of the digest's block
  // size. The salt of zero bytes must count by its length, not end at the first zero.
  struct Case {
    AnsiString Password;
    AnsiString Salt;
    plat::Integer Iterations;
    size_t KeySize;
  } cases[] = {
      {"passwd", "salt", 1, 64},
      {"Пароль с пробелом", "0123456789abcdef", 1000, 32},
      {"", "", 2, 32},
      {"", "salt", 3, 1},
      {AnsiString(64, 'x'), "salt", 5, 32},
      {AnsiString(65, 'x'), "salt", 5, 33},
      {AnsiString(200, '\xFF'), AnsiString(40, '\0'), 7, 100},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> ours(c.KeySize), library(c.KeySize);
    const auto* salt = reinterpret_cast<const unsigned char*>(c.Salt.data());
    corvsrv::DeriveHashKey(c.Password, salt, c.Salt.size(), c.Iterations, ours.data(), ours.size());
    // The library returns 1 on success; without that its buffer would be no standard to compare
    // with.
    ASSERT_EQ(1, PKCS5_PBKDF2_HMAC(c.Password.data(), static_cast<int>(c.Password.size()), salt,
                                   static_cast<int>(c.Salt.size()), c.Iterations, EVP_sha256(),
                                   static_cast<int>(library.size()), library.data()));
    EXPECT_EQ(library, ours) << c.Password.size() << " bytes of password, " << c.Iterations << " iterations";
  }
  unsigned char key[32];
  // The salt length is 0, so the unset buffer is never read as salt, and the zero iteration count
  // is what must throw.
  EXPECT_THROW(corvsrv::DeriveHashKey("x", key, 0, 0, key, sizeof key), plat::Exception);
}

TEST(PasswordHash, RefusesToMakeCheapHashes) {
  // One below the minimum throws instead of being raised to it without notice.
  EXPECT_THROW(corvsrv::MakePasswordHash("x", corvsrv::MinHashIterations - 1), plat::Exception);
  EXPECT_FALSE(corvsrv::CheckAgainstNoHash("anything"));
}

}  // namespace
