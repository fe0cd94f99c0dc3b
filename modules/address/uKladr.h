// The published address classifier as the address module reaches it
// (IKladr), and the layout of its codes.
//
// A code is a string of digits, its parts fixed by position:
//   object       13  region 2, district 3, city 3, settlement 3, actuality 2
//   street       17  the first 11 of its object, street 4, actuality 2
//   house group  19  the first 15 of its street, group 4
// A part that does not apply is all zeros; actuality "00" marks the current
// record. Levels are named by the tags of the address books.
//
// Every function here reads only the characters a code has: a code shorter
// or longer than its layout gives a pattern or level of what is there, never
// a read past its end. Codes reach SQL only as bound values, and only when
// they are digits (IsKladrDigits); the LIKE patterns below are made of such
// digits and the wildcards "%" and "_" of this unit.
#pragma once
#include "ServerX.h"

#include <string_view>

namespace address {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;
using plat::operator""_guid;

// Levels (book tags of the address parts; 1 for house groups).
constexpr Integer lvHouse = 1;
constexpr Integer lvStreet = 5000;
constexpr Integer lvCity = 5001;
constexpr Integer lvCountry = 5005;
constexpr Integer lvRegion = 5006;
constexpr Integer lvDistrict = 5007;
constexpr Integer lvCommunity = 5010;

// Code lengths of the three tables.
constexpr size_t ObjectCodeLength = 13;
constexpr size_t StreetCodeLength = 17;
constexpr size_t HouseCodeLength = 19;

struct IKladr : plat::IInterface {
  static constexpr plat::TGUID IID = "{0EEE5CA0-D5EF-11D5-900D-000021E6A31F}"_guid;
  using Parent = plat::IInterface;
  // The code chosen in the client's selection of a level below parentCode,
  // clsCode marking the current one; empty when cancelled.
  virtual AnsiString SelectKladrObject(Integer level, const AnsiString& parentCode, const AnsiString& clsCode,
                                       qrv::IClientSession* session) = 0;                                    // 0
  virtual AnsiString SelectKladrStreet(const AnsiString& parentCode, const AnsiString& clsCode,
                                       qrv::IClientSession* session) = 0;                                    // 1
  // The name, or with isShort the abbreviation, of a code's element.
  virtual AnsiString GetKladrName(const AnsiString& code, WordBool isShort) = 0;                              // 2
  virtual AnsiString GetKladrPostIndex(const AnsiString& code) = 0;                                           // 3
  virtual AnsiString GetKladrTaxOffice(const AnsiString& code) = 0;                                           // 4
  // The OKATO code of the code's object (street and house parts ignored).
  virtual AnsiString GetKladrOKATO(const AnsiString& code) = 0;                                               // 5
  // The street of a street or house code; empty for an object code.
  virtual AnsiString GetKladrStreetName(const AnsiString& code, WordBool isShort) = 0;                        // 6
  virtual AnsiString GetKladrStreetPostIndex(const AnsiString& code) = 0;                                     // 7
  virtual AnsiString GetKladrStreetTaxOffice(const AnsiString& code) = 0;                                     // 8
  // True when name and socr are those of the code's element at level; else
  // they receive the classifier's (when it has the element).
  virtual WordBool CheckKladrObject(Integer level, const AnsiString& code, AnsiString& name, AnsiString& socr) = 0;  // 9
  // The code of the element named so below parentCode at level.
  virtual AnsiString FindKladrCode(Integer level, const AnsiString& parentCode, const AnsiString& name,
                                   const AnsiString& socr) = 0;                                              // 10
  // The classifier's objects table exists and holds rows.
  virtual WordBool KladrBaseExists() = 0;                                                                     // 11
};

// Only digits (an empty code passes).
bool IsKladrDigits(std::string_view code);
// The level a code stands for: 1 for 19 characters, 5000 for 17, else by
// the zeros of its object parts (5006, 5007, 5001 or 5010).
Integer LevelOfKladrCode(std::string_view code);
// The LIKE pattern of the children of a level below parentCode; empty for a
// level without children in the classifier.
AnsiString KladrChildMask(std::string_view parentCode, Integer level);
// The LIKE pattern of the parent object itself, which a list of children
// leaves out; empty where none is left out.
AnsiString KladrParentCode(std::string_view parentCode, Integer level);
// The object code of a level for a check: the code's first digits up to
// the level, zeros to 13 characters; empty for a level without one.
AnsiString KladrLevelCode(std::string_view code, Integer level);
// The code whose element names a level of code (the texts of scripts);
// the code itself for any other level.
AnsiString KladrNameCode(std::string_view code, Integer level);

// A range of codes every code that matches a pattern lies in: the digits
// before the pattern's first wildcard and the next such prefix. Empty
// bounds mean no bound on that side.
struct TCodeRange {
  AnsiString Low;
  AnsiString High;
};
TCodeRange PatternRange(std::string_view pattern);

}  // namespace address
