// What both modules of the persons library share: the personal-data key
// and the scrambler built from it, lengths of service, and the splitting
// and joining of full names.
//
// The key. Person keys may be kept scrambled in the database under a key
// that never lives there: each module reads it once, when it is bound, from
// a key file or from a key service that the server setting "PrivateKeys"
// names. Rules the reader keeps:
//  1. The key and its digest stay in the memory of the module that read
//     them; neither is ever logged, shown or stored. Log lines name the
//     source, the catalogue, the module and the key's length only.
//  2. A key file is taken only when it is a regular file (symbolic links
//     are not followed) owned by the server's own user, readable by nobody
//     else and at most MaxKeySource bytes; anything else gives no key and
//     one error line naming the path and the reason.
//  3. The key service is reached in the clear only on a loopback address;
//     any other host only over TLS with its certificate chain and name
//     checked. Connecting and reading are each bounded by KeyServiceTimeout
//     and the reply by MaxKeySource; past either there is no key.
//
// TIdMix is a keyed, reversible mapping of 32-bit values with no state but
// the key's digest, so one scrambler serves any number of threads at once.
#pragma once
#include "ProjectX.h"

#include <array>
#include <cstdint>

namespace qrv {
struct IProcessor;
class TSessionContext;
}

namespace persons {

using plat::AnsiString;
using plat::Byte;
using plat::Cardinal;
using plat::Integer;

// A key source (a key file or the key service's whole reply) larger than
// this is refused: a key catalogue of a few modules takes a few hundred
// bytes.
constexpr size_t MaxKeySource = 64 * 1024;
// Connecting to the key service and reading its reply, each (milliseconds).
constexpr Integer KeyServiceTimeout = 5000;
// The access code the key service expects when the setting names none.
inline constexpr const char* DefaultKeyServiceCode = "37019536";
// Where a key catalogue keeps its module keys.
inline constexpr const char* PersonalKeysNode = "PersonalKeys";

// Code parts of a subdivision code, the first one included.
constexpr size_t MaxCodeParts = 8;

// A subdivision code with its further code parts.
struct TCodeParts {
  std::array<Integer, MaxCodeParts> Values{};
  Integer Count = 0;  // parts in use, the first one included
  Integer Code() const { return Count > 0 ? Values[0] : 0; }
};

// Whether the session may reach a person of the subdivision code: every
// list, search and command of persons asks this one question. No session
// (a call from inside the server) reaches everyone.
inline bool CanReach(qrv::IClientSession* session, Integer code) {
  return !session || session->CheckOrgAccess(code, 1) != 0;
}

// A module's context of the session a call comes from (a session, or a
// script's processor); none for a call from inside the server.
template <class TModule>
auto ContextOf(TModule* module, qrv::IClientSession* session) -> decltype(module->GetContext(session)) {
  return session ? module->GetContext(session) : nullptr;
}
template <class TModule, class TProcessor>
auto ScriptContext(TModule* module, TProcessor* p) -> decltype(module->GetContext(nullptr)) {
  const auto session = p->GetSession();
  return ContextOf(module, session.Get());
}

using TMd5Value = std::array<Byte, 16>;

// The MD5 digest (RFC 1321) of a text's bytes.
TMd5Value Md5Digest(const AnsiString& text);

class TIdMix {
 public:
  // The digest of key gives the sixteen round keys; an empty key is the
  // callers' to refuse.
  explicit TIdMix(const AnsiString& key);
  // The round keys are wiped.
  ~TIdMix();
  TIdMix(const TIdMix&) = delete;
  TIdMix& operator=(const TIdMix&) = delete;

  Cardinal Encrypt(Cardinal value) const;
  Cardinal Decrypt(Cardinal value) const;
  // One round with one round key: exchange of bit (key mod 16) with bit
  // (16 + key div 16), rotation left by (key mod 32), mix of the low byte.
  static Cardinal EncryptRound(Cardinal value, Byte key);
  static Cardinal DecryptRound(Cardinal value, Byte key);
  // Person identifiers keep their 32 bits; only the sign changes meaning.
  Integer EncryptID(Integer id) const { return static_cast<Integer>(Encrypt(static_cast<Cardinal>(id))); }
  Integer DecryptID(Integer id) const { return static_cast<Integer>(Decrypt(static_cast<Cardinal>(id))); }

 private:
  TMd5Value FValue{};
};

// The key of ident (a module's web identifier) in catalogue, from where the
// server setting "PrivateKeys" points: "cert~host[:port]?query" for the key
// service, "file~path" or a bare path for a key file (a relative path is
// taken from the folder of the server's settings file). Empty when there is
// none; every failure is logged, never raised.
AnsiString ReadCipherKey(qrv::IProjectManager* project, const AnsiString& catalogue, const AnsiString& ident);

// Where a setting "cert~host[:port]?query" points; a port that is missing
// or no port number is 80. False without a host or a query.
struct TKeyServiceAddress {
  AnsiString Host;
  plat::Word Port = 80;
  AnsiString Query;
};
bool ParseKeyService(const AnsiString& setting, TKeyServiceAddress& address);

// The request line the key service expects for a query and access code.
AnsiString BuildKeyRequest(const AnsiString& query, const AnsiString& code);

// ---- lengths of service

// A length of service packed in 32 bits, each month counted as 30 days:
// byte 0 the years, 1 the months (0 to 11), 2 the days (0 to 29), 3 the
// flags (1: its text began with "-"). 0 is the empty length.
struct TServiceLength {
  Byte Years = 0;
  Byte Months = 0;
  Byte Days = 0;
  Byte Flags = 0;

  static TServiceLength Of(Integer packed);
  Integer Packed() const;
};

// Adds the calendar difference from date1 to date2 (integer dates, the
// end date not yet reached) to lt; nothing when date1 is not before date2
// or a date lies outside the calendar.
void LongTimeBetween(Integer date1, Integer date2, Integer& lt);
// "5 л. 3 м. 10 д."; "(нет)" for an empty length.
AnsiString LongTimeToText(Integer lt);
// The inverse of LongTimeToText, tolerant of spacing and of bare numbers.
Integer TextToLongTime(const AnsiString& text);
double LongTimeToYears(Integer years, Integer months, Integer days);
AnsiString YearsText(Integer count);
AnsiString MonthsText(Integer count);
AnsiString DaysText(Integer count);

// ---- names

struct TFullName {
  AnsiString SurName;
  AnsiString FirstName;
  AnsiString Patronymic;
  Integer Count = 0;  // 0 no surname, 1 a surname only, 2 with a first name, 3 all three
};
// The first three runs of name characters of a text; the rest is ignored.
TFullName SplitFullName(const AnsiString& text);
// The non-empty parts joined by single blanks (any three texts).
AnsiString JoinFullName(const AnsiString& surName, const AnsiString& firstName, const AnsiString& patronymic);
// The sex a patronymic tells: "М" when it ends in "ИЧ" in any case, else
// "Ж"; empty for no patronymic.
AnsiString SexOfPatronymic(const AnsiString& patronymic);

// Calls that change data or open a dialog never run for a debugger's
// watch: true (and the watch told) when p is evaluating one.
bool WatchedCall(qrv::IProcessor* p);

// The client's object picker for the object in p's first argument; a
// confirmed choice goes back into that argument.
bool PickScriptObject(qrv::IProcessor* p, qrv::TSessionContext* context, Integer dataType, const AnsiString& owner);

}  // namespace persons
