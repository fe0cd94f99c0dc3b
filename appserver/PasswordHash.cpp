/*
 * Passwords become self-describing hash texts and are checked against them by deriving the key
 * again. MakePasswordHash draws a salt, runs DeriveHashKey and writes scheme, iterations, salt and
 * key as text; CheckPasswordHash parses that text, derives with the iterations and salt found in
 * it and compares. DeriveHashKey drives THmacSha256, whose two prepared states serve all its
 * iterations. A text that does not parse still costs one derivation, through CheckAgainstNoHash.
 */
#include "PasswordHash.h"

#include "SysUtils.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <charconv>
#include <vector>

namespace corvsrv {

namespace {

const char* const HashScheme = "pbkdf2-sha256";

AnsiString HashHexOf(const unsigned char* bytes, size_t count) {
  static const char Digits[] = "0123456789abcdef";
  AnsiString text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += Digits[bytes[i] >> 4];
    text += Digits[bytes[i] & 0x0F];
  }
  return text;
}

int HashHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HashBytesOfHex(std::string_view text, std::vector<unsigned char>& bytes) {
  // Empty text counts as malformed, so a stored hash without a salt is refused. After a false
  // answer bytes may hold a part of the result.
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HashHexDigit(text[i]), low = HashHexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

// PBKDF2 with HMAC-SHA256 over the plain SHA-256 state: the keyed inner
// and outer states are made once and copied by value for each of the many
// iterations. The library's own PBKDF2 allocates and frees a digest context
// per iteration, which the sanitized test builds pay for many times over.
constexpr size_t Sha256Block = 64;

// The plain digest state is what keeps the iterations free of allocations;
// the library marks its functions as old, not as going away.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

class THmacSha256 {
 public:
  // HMAC wants a key of one block: up to 64 bytes it is copied and padded with zeros, a longer one
  // is replaced by its 32-byte SHA-256 digest, padded the same way.
  explicit THmacSha256(const AnsiString& key) {
    unsigned char pad[Sha256Block] = {};
    if (key.size() > Sha256Block)
      SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), pad);
    else
      std::memcpy(pad, key.data(), key.size());
    Start(FInner, pad, 0x36);
    Start(FOuter, pad, 0x5c);
    OPENSSL_cleanse(pad, sizeof pad);
  }
  ~THmacSha256() {
    OPENSSL_cleanse(&FInner, sizeof FInner);
    OPENSSL_cleanse(&FOuter, sizeof FOuter);
  }
  THmacSha256(const THmacSha256&) = delete;
  THmacSha256& operator=(const THmacSha256&) = delete;

  // mac = HMAC(key, first || second); mac may be first.
  void Mac(const unsigned char* first, size_t firstSize, const unsigned char* second, size_t secondSize,
           unsigned char* mac) const {
    // The prepared state is copied, so the object stays unchanged and the next call starts from
    // the same point. The input first is absorbed in full before SHA256_Final writes mac, which is
    // why the two may be one buffer.
    SHA256_CTX ctx = FInner;
    SHA256_Update(&ctx, first, firstSize);
    if (secondSize > 0) SHA256_Update(&ctx, second, secondSize);
    SHA256_Final(mac, &ctx);
    ctx = FOuter;
    SHA256_Update(&ctx, mac, SHA256_DIGEST_LENGTH);
    SHA256_Final(mac, &ctx);
    OPENSSL_cleanse(&ctx, sizeof ctx);
  }

 private:
  SHA256_CTX FInner{};
  SHA256_CTX FOuter{};

  // Absorbs the padded key as one full block, so its compression is done here once and not again
  // in each Mac call.
  static void Start(SHA256_CTX& ctx, const unsigned char* key, unsigned char fill) {
    unsigned char block[Sha256Block];
    for (size_t i = 0; i < Sha256Block; ++i) block[i] = static_cast<unsigned char>(key[i] ^ fill);
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, block, sizeof block);
    OPENSSL_cleanse(block, sizeof block);
  }
};
#pragma GCC diagnostic pop

}  // namespace

void DeriveHashKey(const AnsiString& password, const unsigned char* salt, size_t saltSize, Integer iterations,
                   unsigned char* key, size_t keySize) {
  if (iterations < 1) throw plat::Exception("PBKDF2 failed");
  const THmacSha256 hmac(password);
  unsigned char u[SHA256_DIGEST_LENGTH], sum[SHA256_DIGEST_LENGTH];
  // Each round yields 32 bytes and is numbered from 1, as PBKDF2 demands: a keySize of 32 takes
  // one round, 40 takes two and uses 8 bytes of the second. The number goes in big-endian; another
  // order would give keys that match no stored hash.
  for (uint32_t block = 1; keySize > 0; ++block) {
    const unsigned char index[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                    static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    hmac.Mac(salt, saltSize, index, sizeof index, u);
    std::memcpy(sum, u, sizeof sum);
    // Starts at 1 because the Mac over salt and index was already the first iteration.
    for (Integer i = 1; i < iterations; ++i) {
      hmac.Mac(u, sizeof u, nullptr, 0, u);
      for (size_t b = 0; b < sizeof sum; ++b) sum[b] ^= u[b];
    }
    const size_t take = std::min(keySize, sizeof sum);
    std::memcpy(key, sum, take);
    key += take;
    keySize -= take;
  }
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(sum, sizeof sum);
}

namespace {

struct TParsedHash {
  Integer Iterations = 0;
  std::vector<unsigned char> Salt;
  std::vector<unsigned char> Key;
};

bool ParseStoredHash(std::string_view text, TParsedHash& hash) {
  const size_t first = text.find('$');
  if (first == std::string_view::npos || text.substr(0, first) != HashScheme) return false;
  const size_t second = text.find('$', first + 1);
  const size_t third = second == std::string_view::npos ? second : text.find('$', second + 1);
  if (third == std::string_view::npos) return false;
  std::string_view count = text.substr(first + 1, second - first - 1);
  auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), hash.Iterations);
  // from_chars stops at the first character that is no digit, so the end test refuses 120000x; a
  // number too large for Integer comes back as an error.
  if (error != std::errc() || end != count.data() + count.size()) return false;
  if (hash.Iterations < MinHashIterations || hash.Iterations > MaxHashIterations) return false;
  if (!HashBytesOfHex(text.substr(second + 1, third - second - 1), hash.Salt)) return false;
  // A further $ fails here as a non-hex digit. CheckPasswordHash relies on the size test: it
  // compares HashKeyBytes bytes without looking at the vector's length.
  return HashBytesOfHex(text.substr(third + 1), hash.Key) && hash.Key.size() == HashKeyBytes;
}

}  // namespace

void SystemRandomBytes(unsigned char* buffer, Integer count) {
  Integer got = 0;
  while (got < count) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from what it has.
    ssize_t n = getrandom(buffer + got, static_cast<size_t>(count - got), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw plat::Exception("The system gives no random bytes");
    }
    got += static_cast<Integer>(n);
  }
}

AnsiString MakePasswordHash(const AnsiString& password, Integer iterations) {
  // The same limits as in ParseStoredHash, so a hash made here can be read back.
  if (iterations < MinHashIterations || iterations > MaxHashIterations)
    throw plat::Exception("Password hash iterations out of range");
  unsigned char salt[HashSaltBytes];
  unsigned char key[HashKeyBytes];
  SystemRandomBytes(salt, HashSaltBytes);
  DeriveHashKey(password, salt, sizeof salt, iterations, key, sizeof key);
  AnsiString result = AnsiString(HashScheme) + "$" + std::to_string(iterations) + "$" + HashHexOf(salt, sizeof salt) +
                      "$" + HashHexOf(key, sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  return result;
}

bool CheckPasswordHash(const AnsiString& password, const AnsiString& storedHash) {
  TParsedHash hash;
  if (!ParseStoredHash(storedHash, hash)) return CheckAgainstNoHash(password);
  unsigned char key[HashKeyBytes];
  // The iterations come from the stored text, so hashes made with another count still check after
  // DefaultHashIterations changes.
  DeriveHashKey(password, hash.Salt.data(), hash.Salt.size(), hash.Iterations, key, sizeof key);
  const bool same = CRYPTO_memcmp(key, hash.Key.data(), sizeof key) == 0;
  OPENSSL_cleanse(key, sizeof key);
  return same;
}

bool CheckAgainstNoHash(const AnsiString& password) {
  static const unsigned char NoSalt[HashSaltBytes] = {};
  unsigned char key[HashKeyBytes];
  // The key is thrown away; the derivation runs for its time, which is that of a hash made with
  // DefaultHashIterations.
  DeriveHashKey(password, NoSalt, sizeof NoSalt, DefaultHashIterations, key, sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  return false;
}

}  // namespace corvsrv
