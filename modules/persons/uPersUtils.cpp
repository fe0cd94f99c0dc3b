#include "uPersUtils.h"

#include "DateUtils.h"
#include "Files.h"
#include "Library.h"
#include "ParamObjects.h"
#include "ScriptArgs.h"
#include "PrjUtils.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "TCPTools.h"
#include "XMLTree.h"
#include "uKeyService.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace persons {

// ---- the scrambler

TMd5Value Md5Digest(const AnsiString& text) {
  TMd5Value digest{};
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != digest.size())
    throw plat::Exception("MD5 недоступен");
  return digest;
}

TIdMix::TIdMix(const AnsiString& key) : FValue(Md5Digest(key)) {}

TIdMix::~TIdMix() { OPENSSL_cleanse(FValue.data(), FValue.size()); }

namespace {

// Exchanges bit a (low half) and bit b (high half) of value, both taken
// from one round key.
Cardinal SwapBits(Cardinal value, Byte key) {
  const unsigned a = key & 15u;
  const unsigned b = 16u + (key >> 4);
  if (((value >> a) ^ (value >> b)) & 1u) value ^= (1u << a) | (1u << b);
  return value;
}

Cardinal RotateLeft(Cardinal value, unsigned r) { return r == 0 ? value : (value << r) | (value >> (32 - r)); }
Cardinal RotateRight(Cardinal value, unsigned r) { return r == 0 ? value : (value >> r) | (value << (32 - r)); }

}  // namespace

Cardinal TIdMix::EncryptRound(Cardinal value, Byte key) { return RotateLeft(SwapBits(value, key), key & 31u) ^ key; }

Cardinal TIdMix::DecryptRound(Cardinal value, Byte key) { return SwapBits(RotateRight(value ^ key, key & 31u), key); }

Cardinal TIdMix::Encrypt(Cardinal value) const {
  for (const Byte k : FValue) value = EncryptRound(value, k);
  return value;
}

Cardinal TIdMix::Decrypt(Cardinal value) const {
  for (auto it = FValue.rbegin(); it != FValue.rend(); ++it) value = DecryptRound(value, *it);
  return value;
}

// ---- reading the key

namespace {

constexpr const char* KeyLogSender = "ReadCipherKey";

void LogKeyError(const AnsiString& text) { plat::WriteLogInfo(KeyLogSender, text, 3, 0); }

// The key of ident in the catalogue of a key tree in its raw form. The raw
// reader makes the best of broken bytes, so a tree is taken only when it
// is written back exactly as it came.
AnsiString KeyOfTree(plat::TMemoryStream& stream, const AnsiString& catalogue, const AnsiString& ident) {
  qrv::TXMLNodes tree;
  stream.SetPosition(0);
  tree.LoadRawStream(&stream);
  plat::TMemoryStream again;
  tree.SaveRawStream(&again);
  const bool whole = again.Size() == stream.Size() &&
                     std::memcmp(again.Memory(), stream.Memory(), static_cast<size_t>(stream.Size())) == 0;
  if (again.Size() > 0) OPENSSL_cleanse(again.Memory(), static_cast<size_t>(again.Size()));
  if (!whole) throw plat::Exception("not a key tree");
  const qrv::TXMLNodes* node = tree.NodeByName(AnsiString(PersonalKeysNode) + "\\" + catalogue, false);
  return node ? node->GetValue(ident) : AnsiString();
}

// Reads the file into stream when it may hold a key; otherwise the reason.
bool LoadKeyFile(const AnsiString& path, plat::TMemoryStream& stream, AnsiString& reason) {
  const int fd = ::open(plat::ToSysPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = errno == ELOOP ? AnsiString("a symbolic link") : plat::SysErrorMessage(errno);
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok)
    reason = plat::SysErrorMessage(errno);
  else if (!S_ISREG(info.st_mode))
    reason = "not a regular file";
  else if (info.st_uid != ::geteuid())
    reason = "not owned by the server's user";
  else if ((info.st_mode & 077) != 0)
    reason = "readable or writable by others than its owner";
  else if (static_cast<plat::Int64>(info.st_size) > static_cast<plat::Int64>(MaxKeySource))
    reason = "larger than " + qrv::IntToAnsiStr(static_cast<plat::Int64>(MaxKeySource)) + " bytes";
  ok = ok && reason.empty();
  if (ok) {
    // Read to the end, never past the cap: the file may grow meanwhile.
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        reason = plat::SysErrorMessage(errno);
        ok = false;
        break;
      }
      if (got == 0) break;
      if (static_cast<size_t>(stream.Size()) + static_cast<size_t>(got) > MaxKeySource) {
        reason = "larger than " + qrv::IntToAnsiStr(static_cast<plat::Int64>(MaxKeySource)) + " bytes";
        ok = false;
        break;
      }
      stream.WriteBuffer(buffer, static_cast<Integer>(got));
    }
  }
  ::close(fd);
  return ok;
}

AnsiString TextAfter(const AnsiString& text, char c) {
  const size_t at = text.find(c);
  return at == AnsiString::npos ? AnsiString() : text.substr(at + 1);
}

AnsiString TextBefore(const AnsiString& text, char c) { return text.substr(0, text.find(c)); }

AnsiString ReadKeyFile(const AnsiString& setting, const AnsiString& catalogue, const AnsiString& ident) {
  AnsiString path = TextAfter(setting, '~');
  if (path.empty()) path = setting;
  if (!plat::IsPathDelimiter(path[0])) path = plat::ExtractFilePath(qrv::AppServConf) + path;
  plat::TMemoryStream stream;
  AnsiString reason;
  if (!LoadKeyFile(path, stream, reason)) {
    LogKeyError("Key file " + path + " refused: " + reason);
    return AnsiString();
  }
  AnsiString key;
  try {
    key = KeyOfTree(stream, catalogue, ident);
  } catch (const std::exception&) {
    LogKeyError("Key file " + path + " refused: not a key tree");
    return AnsiString();
  }
  // The file held the key: nothing of it stays in freed memory.
  if (stream.Size() > 0) OPENSSL_cleanse(stream.Memory(), static_cast<size_t>(stream.Size()));
  plat::WriteLogInfo(AnsiString(KeyLogSender) + ":file", catalogue + "." + ident, 3,
                     static_cast<Integer>(key.size()));
  return key;
}

bool IsTrue(const AnsiString& value) {
  const AnsiString v = plat::AnsiUpperCase(qrv::TrimAnsiStr(value));
  return v == "1" || v == "YES" || v == "TRUE" || v == "ON";
}

bool IsAccessCode(const AnsiString& code) {
  if (code.size() != 8) return false;
  for (const char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

AnsiString ReadKeyService(qrv::IProjectManager* project, const AnsiString& setting, const AnsiString& catalogue,
                          const AnsiString& ident) {
  TKeyServiceAddress address;
  if (!ParseKeyService(setting, address)) {
    LogKeyError("Key service refused: no address or no query");
    return AnsiString();
  }
  const AnsiString& host = address.Host;
  const Integer port = address.Port;
  AnsiString code = project->GetServerSetting("PrivateKeysCode", plat::WordTrue);
  if (code.empty()) code = DefaultKeyServiceCode;
  if (!IsAccessCode(code)) {
    LogKeyError("Key service refused: the setting PrivateKeysCode is not eight digits");
    return AnsiString();
  }
  TKeyServiceOptions options;
  options.TLS = IsTrue(project->GetServerSetting("PrivateKeysTLS", plat::WordTrue));
  options.CAFile = project->GetServerSetting("PrivateKeysCA", plat::WordTrue);
  options.TimeoutMs = KeyServiceTimeout;
  options.MaxReply = MaxKeySource;
  plat::TMemoryStream body;
  AnsiString error;
  AnsiString request = BuildKeyRequest(address.Query, code);
  const bool fetched = FetchKeyReply(host, static_cast<plat::Word>(port), request, options, body, error);
  OPENSSL_cleanse(request.data(), request.size());
  if (!fetched) {
    LogKeyError("Key service " + host + ":" + qrv::IntToAnsiStr(port) + " refused: " + error);
    return AnsiString();
  }
  AnsiString key;
  try {
    key = KeyOfTree(body, catalogue, ident);
  } catch (const std::exception&) {
    LogKeyError("Key service " + host + ":" + qrv::IntToAnsiStr(port) + " refused: its reply is not a key tree");
    return AnsiString();
  }
  // The reply held the key: nothing of it stays in freed memory.
  if (body.Size() > 0) OPENSSL_cleanse(body.Memory(), static_cast<size_t>(body.Size()));
  plat::WriteLogInfo(AnsiString(KeyLogSender) + ":cert", catalogue + "." + ident, 3,
                     static_cast<Integer>(key.size()));
  return key;
}

}  // namespace

bool ParseKeyService(const AnsiString& setting, TKeyServiceAddress& address) {
  const AnsiString rest = TextAfter(setting, '~');
  const AnsiString target = TextBefore(rest, '?');
  address.Query = TextAfter(rest, '?');
  address.Host = TextBefore(target, ':');
  const Integer port = qrv::AnsiStrToIntDef(TextAfter(target, ':'), 80);
  address.Port = static_cast<plat::Word>(port >= 1 && port <= 65535 ? port : 80);
  return !address.Host.empty() && !address.Query.empty();
}

AnsiString BuildKeyRequest(const AnsiString& query, const AnsiString& code) {
  return "GET /rtlRead?" + qrv::CheckURLParams(query) + ":" + code + "&65535:1&1 HTTP/1.1\r\n\r\n";
}

AnsiString ReadCipherKey(qrv::IProjectManager* project, const AnsiString& catalogue, const AnsiString& ident) {
  if (!project) return AnsiString();
  const AnsiString setting = project->GetServerSetting("PrivateKeys", plat::WordTrue);
  if (setting.empty()) return AnsiString();
  if (qrv::IsEqualStrings(TextBefore(setting, '~'), "cert")) return ReadKeyService(project, setting, catalogue, ident);
  return ReadKeyFile(setting, catalogue, ident);
}

// ---- lengths of service

TServiceLength TServiceLength::Of(Integer packed) {
  const auto v = static_cast<Cardinal>(packed);
  return {static_cast<Byte>(v), static_cast<Byte>(v >> 8), static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 24)};
}

Integer TServiceLength::Packed() const {
  return static_cast<Integer>(Cardinal(Years) | Cardinal(Months) << 8 | Cardinal(Days) << 16 | Cardinal(Flags) << 24);
}

namespace {

// Carries a part out of its range into the next larger one: whole units of
// base go up, a part below 0 borrows from above.
void Carry(Integer& part, Integer& next, Integer base) {
  if (part >= base) {
    next += part / base;
    part %= base;
  } else {
    while (part < 0) {
      --next;
      part += base;
    }
  }
}

}  // namespace

void LongTimeBetween(Integer date1, Integer date2, Integer& lt) {
  if (date1 >= date2) return;
  qrv::TDateTimeParts from, till;
  if (!qrv::SplitDateTime(date1, from) || !qrv::SplitDateTime(date2, till)) return;
  TServiceLength length = TServiceLength::Of(lt);
  Integer years = till.Year - from.Year;
  Integer months = till.Month - from.Month + length.Months;
  Integer days = till.Day - from.Day + length.Days;
  if (years != 0 || months != 0 || days != 0) {
    Carry(days, months, 30);
    Carry(months, years, 12);
  }
  length.Years = static_cast<Byte>(length.Years + years);
  length.Months = static_cast<Byte>(months);
  length.Days = static_cast<Byte>(days);
  lt = length.Packed();
}

AnsiString YearsText(Integer count) {
  if (count == 0) return AnsiString();
  const Integer last = count % 10;
  const bool few = last >= 1 && last <= 4 && !(count >= 11 && count <= 14);
  return qrv::IntToAnsiStr(count) + (few ? " г." : " л.");
}

AnsiString MonthsText(Integer count) { return count == 0 ? AnsiString() : qrv::IntToAnsiStr(count) + " м."; }

AnsiString DaysText(Integer count) { return count == 0 ? AnsiString() : qrv::IntToAnsiStr(count) + " д."; }

AnsiString LongTimeToText(Integer lt) {
  const TServiceLength length = TServiceLength::Of(lt);
  const AnsiString text = JoinFullName(YearsText(length.Years), MonthsText(length.Months), DaysText(length.Days));
  return text.empty() ? AnsiString("(нет)") : text;
}

namespace {

// The parse of a length's text: numbers wait as digits, then as a pending
// number until a unit letter or the next number decides their part.
class TLengthParser {
 public:
  Integer Parse(const AnsiString& text) {
    if (text.empty()) return 0;
    const bool negative = text[0] == '-';
    for (size_t i = negative ? 1 : 0; i < text.size(); ++i) Take(text[i]);
    // The last number is placed whether it ends the text or a blank follows it.
    if (FPending.empty()) FPending = FDigits;
    Place();
    TServiceLength length;
    length.Years = FSet[0] ? FParts[0] : 0;
    length.Months = FSet[1] ? FParts[1] : 0;
    length.Days = FSet[2] ? FParts[2] : 0;
    length.Flags = negative ? 1 : 0;
    return length.Packed();
  }

 private:
  static Integer UnitOf(char c) {
    switch (c) {
      case 'Г': case 'г': case 'Л': case 'л': return 0;
      case 'М': case 'м': return 1;
      case 'Д': case 'д': return 2;
      default: return -1;
    }
  }
  // The low eight bits of a decimal number of any length.
  static Byte Number(const AnsiString& digits) {
    unsigned value = 0;
    for (const char c : digits) value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFu;
    return static_cast<Byte>(value);
  }
  void Take(char c) {
    if (c >= '0' && c <= '9') {
      if (!FPending.empty()) Place();
      FDigits += c;
      return;
    }
    const Integer unit = UnitOf(c);
    if (unit >= 0) {
      Unit(unit);
    } else if (FPending.empty()) {
      FPending = FDigits;
      FDigits.clear();
    }
  }
  // A bare number goes to the first part still unset.
  void Place() {
    if (FPending.empty()) return;
    for (Integer i = 0; i < 3; ++i)
      if (!FSet[i]) {
        FLast = i;
        break;
      }
    if (FLast >= 0) {
      FParts[FLast] = Number(FPending);
      FSet[FLast] = true;
    }
    FPending.clear();
  }
  // A unit letter takes the number before it, or moves the bare number
  // placed last into its own part.
  void Unit(Integer part) {
    if (FPending.empty()) {
      FPending = FDigits;
      FDigits.clear();
    }
    if (!FPending.empty()) {
      FParts[part] = Number(FPending);
      FSet[part] = true;
      FPending.clear();
    } else if (FLast >= 0) {
      if (FLast != part) {
        FParts[part] = FParts[FLast];
        FSet[part] = true;
        FSet[FLast] = false;
      }
      FLast = -1;
    }
  }

  AnsiString FDigits;
  AnsiString FPending;
  Byte FParts[3] = {0, 0, 0};
  bool FSet[3] = {false, false, false};
  Integer FLast = -1;
};

}  // namespace

Integer TextToLongTime(const AnsiString& text) { return TLengthParser().Parse(text); }

double LongTimeToYears(Integer years, Integer months, Integer days) {
  return years + months / 12.0 + days / 365.0;
}

// ---- names

namespace {

bool IsNameChar(unsigned char c) {
  return c == '"' || c == '\'' || c == '-' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c >= 0xC0 || c == 0xA8 || c == 0xB8 || c == 0xA0;
}

}  // namespace

TFullName SplitFullName(const AnsiString& text) {
  TFullName name;
  AnsiString* parts[3] = {&name.SurName, &name.FirstName, &name.Patronymic};
  size_t i = 0;
  while (i < text.size() && name.Count < 3) {
    while (i < text.size() && !IsNameChar(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && IsNameChar(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) *parts[name.Count++] = text.substr(start, i - start);
  }
  return name;
}

AnsiString JoinFullName(const AnsiString& surName, const AnsiString& firstName, const AnsiString& patronymic) {
  AnsiString text;
  qrv::ConjunctStrings(text, surName, " ");
  qrv::ConjunctStrings(text, firstName, " ");
  qrv::ConjunctStrings(text, patronymic, " ");
  return text;
}

AnsiString SexOfPatronymic(const AnsiString& patronymic) {
  if (patronymic.empty()) return AnsiString();
  const AnsiString upper = plat::AnsiUpperCase(patronymic);
  return upper.size() >= 2 && upper.compare(upper.size() - 2, 2, "ИЧ") == 0 ? "М" : "Ж";
}

bool WatchedCall(qrv::IProcessor* p) {
  if (!p->GetWatching()) return false;
  p->DisableWatch();
  return true;
}

bool PickScriptObject(qrv::IProcessor* p, qrv::TSessionContext* context, Integer dataType, const AnsiString& owner) {
  qrv::TParamObjectInfo info;
  info.Context = context;
  info.DataType = dataType;
  info.ObjRef = qrv::AsKey(p->GetPtrParam(0));
  info.SetGUIDInfo(owner);
  if (!qrv::EditParamObject(info, nullptr)) return false;
  p->SetPtrParam(0, qrv::AsPointer(static_cast<Integer>(info.ObjRef)));
  return true;
}

}  // namespace persons
