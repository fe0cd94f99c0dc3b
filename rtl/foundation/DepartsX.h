// The subdivisions service as other modules bind it: the tree of structural
// subdivisions kept by level codes (1.02.03.00.00 sits below 1.02.00.00.00),
// their names on a date, properties inherited down the tree, lists below a
// subdivision and the users who may work with each one. Other modules keep
// a subdivision as one integer, its level code or its identifier (the
// object types below).
//
// Operations stand in slot order; callers in other libraries rely on it.
// Truth values are 16-bit (-1 true, 0 false). A subdivision that does not
// exist gives 0, an empty text or false, never an error.
#pragma once
#include "AnsiStrings.h"
#include "ProjectX.h"
#include "SectorsX.h"

namespace qrv {

// Object types of subdivisions.
constexpr Integer otDepartmentCode = 2773;  // by level code
constexpr Integer otOrgDepartmentCode = 2774;
constexpr Integer otDepartment = 2790;  // by identifier

// Flags of the texts (GetDepartmentText, GetCodeText).
constexpr Integer dtfPath = 1;    // the ancestors' texts first, joined by "\"
constexpr Integer dtfFull = 2;    // the full name
constexpr Integer dtfParent = 4;  // the parent's name in brackets where the subdivision asks for it

// Flags of the lists (GetDepartmentList).
constexpr Integer dlfSelf = 1;         // the subdivision itself first
constexpr Integer dlfDescendants = 2;  // every descendant, not only the children
constexpr Integer dlfLeaves = 4;       // only subdivisions without children
constexpr Integer dlfReachable = 16;   // only visible ones the session's user may reach

// Kinds of GetDepartmentProperty and GetBufferProperty.
constexpr Integer dpkCode = 1;
constexpr Integer dpkName = 2;
constexpr Integer dpkImage = 3;
constexpr Integer dpkNameRef = 4;
constexpr Integer dpkParent = 5;
constexpr Integer dpkLevel = 6;
constexpr Integer dpkOptions = 7;
constexpr Integer dpkKeyNo = 8;
constexpr Integer dpkTypes = 9;
// Kinds of GetDepartmentString.
constexpr Integer dskCode = 1;
constexpr Integer dskShortName = 2;
constexpr Integer dskName = 4;
constexpr Integer dskFullName = 10;

struct IDepartments : IInterface {
  static constexpr TGUID IID = "{05A5AFEA-C068-4522-B3DA-36E2516C4940}"_guid;
  using Parent = IInterface;
  // The code of the subdivision; its further code parts go to parts.
  virtual Integer GetDepartmentInfo(Integer id, IList* parts) = 0;                                   // 0
  // The last code of the subtree below code (0: of the whole code space).
  virtual Integer LastDepartmentValue(Integer code) = 0;                                             // 1
  // The identifier of the code and, with further code parts, the items of parts.
  virtual Integer FindDepartment(Integer code, IList* parts) = 0;                                    // 2
  // The organisation that names the subdivision or its nearest ancestor.
  virtual Integer GetDepartmentName(Integer id) = 0;                                                 // 3
  virtual AnsiString GetDepartmentText(Integer id, Integer flags, Integer date) = 0;                 // 4
  // Finds or creates a subdivision of that name below parentID (-1: a new
  // one at the top); 0 when no code is left for it.
  virtual Integer CreateDepartment(const AnsiString& name, Integer parentID) = 0;                    // 5
  // Line n is the name of subdivision type n.
  virtual WordBool GetDepartmentTypes(TComPtr<IAnsiStrings>& types) = 0;                             // 6
  // The number of code parts beyond the first.
  virtual Integer GetMaxLevel() = 0;                                                                 // 7
  // The identifiers below id (0: the top) chosen by flags, in code order.
  virtual void GetDepartmentList(IClientSession* session, Integer id, IList* list, Integer flags) = 0;  // 8
  virtual Integer GetDepartmentProperty(Integer id, Integer kind) = 0;                               // 9
  virtual AnsiString GetDepartmentString(Integer id, Integer kind) = 0;                              // 10
  // As GetDepartmentProperty, a value missing on the subdivision taken from
  // its nearest ancestor that has one.
  virtual Integer GetBufferProperty(Integer id, Integer kind) = 0;                                   // 11
  virtual WordBool IsUserOfDepartment(IClientSession* session, Integer key, WordBool byCode) = 0;    // 12
  // The lowest type bit of the subdivision's (inherited) types.
  virtual Integer ParentOfType(Integer key, bool byCode) = 0;                                        // 13
  // Rows (identifier, code, last code) of the subdivisions the session's
  // user is linked to; false when no user is linked to any.
  virtual WordBool GetUserDepartments(IClientSession* session, IRelation* departments) = 0;          // 14
  virtual Integer GetDepartmentParam(Integer id, const AnsiString& name, Integer date) = 0;          // 15
  virtual void SetDepartmentParam(Integer id, const AnsiString& name, Integer value, Integer date) = 0;  // 16
  virtual Integer GetLastCodePart(Integer id, Integer part) = 0;                                     // 17
  virtual AnsiString GetCodeText(Integer code, Integer flags, Integer date, IClientSession* session) = 0;  // 18
  virtual WordBool GetUseHistory() = 0;                                                              // 19
  virtual void SetUseHistory(WordBool value) = 0;                                                    // 20
};

}  // namespace qrv
