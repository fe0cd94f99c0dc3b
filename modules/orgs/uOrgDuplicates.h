// Records entered more than once: the comparable form of a key text, and
// the gathering of records into groups of equal keys. Groups come out in
// the order of their keys, each with the members in the order they came;
// a group's number is the order in which its first record came, so the
// numbers of groups left out leave gaps.
//
// Each group names a representative, the record the others are to be
// joined into: at first the record that opened the group, then a record
// that carries an outside key, since such a record is known elsewhere and
// should survive.
#pragma once
#include "SysUtils.h"

#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace orgs {

using plat::AnsiString;
using plat::Integer;

// Upper case, and only digits, Latin letters and the Cyrillic letters А-я
// kept: spaces, quotes, punctuation and Ё/ё are dropped.
AnsiString NormalizeDuplicateKey(const AnsiString& text);

struct TDupMember {
  Integer ID = 0;
  Integer BankID = 0;
  Integer ExternalKey = 0;
};

struct TDupGroup {
  Integer TempID = 0;
  Integer Representative = 0;
  Integer BankID = 0;
  // The outside key of the representative.
  Integer RepresentativeKey = 0;
  std::vector<TDupMember> Members;
};

// Groups by an ordered key. With keepPositive a record with a negative
// outside key does not take over a group represented by one with a positive
// key: positive keys come from the main outside system.
template <class TKey>
class TDuplicateGroups {
 public:
  explicit TDuplicateGroups(bool keepPositive) : FKeepPositive(keepPositive) {}

  void Add(const TKey& key, const TDupMember& member) {
    auto [it, made] = FIndex.try_emplace(key, FGroups.size());
    if (made) {
      TDupGroup group;
      group.TempID = static_cast<Integer>(FGroups.size()) + 1;
      group.Representative = member.ID;
      group.BankID = member.BankID;
      group.RepresentativeKey = member.ExternalKey;
      FGroups.push_back(std::move(group));
    }
    TDupGroup& group = FGroups[it->second];
    if (member.ExternalKey != 0 && group.Representative != member.ID &&
        !(FKeepPositive && member.ExternalKey < 0 && group.RepresentativeKey > 0)) {
      group.Representative = member.ID;
      group.RepresentativeKey = member.ExternalKey;
    }
    group.Members.push_back(member);
  }

  // The groups of more than one record, in key order.
  std::vector<const TDupGroup*> Repeated() const {
    std::vector<const TDupGroup*> result;
    for (const auto& entry : FIndex)
      if (FGroups[entry.second].Members.size() > 1) result.push_back(&FGroups[entry.second]);
    return result;
  }

 private:
  bool FKeepPositive = false;
  std::map<TKey, size_t> FIndex;
  std::vector<TDupGroup> FGroups;
};

// Organisations or banks: the normal forms of INN, KPP, name and BIK, the
// criteria not chosen left empty.
using TOrgDupKey = std::array<AnsiString, 4>;
// Accounts: the number as stored, the facial account, the bank and the
// organisation (0 when accounts of different organisations may meet).
using TAccDupKey = std::tuple<AnsiString, Integer, Integer, Integer>;

}  // namespace orgs
