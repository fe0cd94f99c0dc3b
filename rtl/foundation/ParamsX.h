// Interfaces of the parameters module as other modules bind it: parameter
// sets (a tree of named nodes, each holding parameters, setup values
// inherited down the tree and value lists) and shared dated values (named
// integers attached to any object, each valid from a date on).
//
// Operations stand in slot order; callers in other libraries rely on it.
// Truth values are 16-bit (-1 true, 0 false).
#pragma once
#include "AnsiStrings.h"
#include "ProjectX.h"
#include "SectorsX.h"
#include "Variant.h"

namespace qrv {

// Option bits of a parameter list.
constexpr Integer ploAncestors = 1;    // the parameters of every ancestor set first
constexpr Integer ploDescendants = 2;  // then those of every descendant set (settings sets left out)
constexpr Integer ploClearItems = 8;   // GetParamColumns: empty the items first
constexpr Integer ploForList = 256;    // GetParamColumns: attribute bits 8 and 9 select items
constexpr Integer ploForTable = 512;

struct IParamSettings : IInterface {
  static constexpr TGUID IID = "{B8FF8C22-2DB1-4BF4-BFD8-AC3717878D67}"_guid;
  using Parent = IInterface;
  // The key of the set at a "\"-separated path; 0 when absent (and not made).
  virtual Integer FindParamSet(const AnsiString& path, WordBool create) = 0;  // 0
  // A new relation with the set's parameters (32 columns).
  virtual WordBool GetParamList(IClientSession* session, Integer setID, TComPtr<IRelation>& list, Integer options,
                                Integer filter) = 0;                          // 1
  virtual Integer GetSetupValue(Integer setID, const AnsiString& name) = 0;  // 2
  virtual void SetSetupValue(Integer setID, const AnsiString& name, Integer value) = 0;  // 3
  // The values of a parameter's list joined by CR LF.
  virtual AnsiString GetParamValuesText(Integer paramID) = 0;                // 4
  virtual TComPtr<IAnsiStrings> GetParamValueList(Integer paramID) = 0;      // 5
  virtual void GetParamColumns(IClientSession* session, Integer setID, IXMLNodes* items, Integer options,
                               Integer filter) = 0;                          // 6
  virtual void GetChildSets(Integer setID, IAnsiStrings* list) = 0;          // 7
  // Unassigned when the parameter or the field does not exist.
  virtual void GetParamProperty(plat::TVariant& value, Integer paramID, Integer fieldIndex) = 0;  // 8
  virtual AnsiString GetParamSetName(Integer setID, WordBool full) = 0;      // 9
};

// Values of objects below 0 (configuration objects) are kept in the
// configuration database, the others in the data database.
struct ISharedParams : IInterface {
  static constexpr TGUID IID = "{2375103F-7EBF-4B6D-BDB5-F1E74B3D8564}"_guid;
  using Parent = IInterface;
  virtual Integer GetSharedValue(Integer groupKey, Integer objID, Integer nameID, Integer date) = 0;  // 0
  virtual Integer GetSharedValueByName(Integer groupKey, Integer objID, const AnsiString& name,
                                       Integer date) = 0;                                             // 1
  virtual void SetSharedValue(Integer groupKey, Integer objID, Integer nameID, Integer value,
                              Integer date) = 0;                                                      // 2
  virtual void SetSharedValueByName(Integer groupKey, Integer objID, const AnsiString& name, Integer value,
                                    Integer date) = 0;                                                // 3
  virtual void DeleteSharedValues(Integer groupKey, Integer objID) = 0;                               // 4
  // History rows: column 0 the row key, 1 the date (0 for none), 2 the value.
  virtual void ExchangeHistory(Integer groupKey, Integer objID, Integer nameID, IRelation* history,
                               WordBool get) = 0;                                                     // 5
  virtual void ExchangeHistoryByName(Integer groupKey, Integer objID, const AnsiString& name,
                                     IRelation* history, WordBool get) = 0;                           // 6
};

}  // namespace qrv
