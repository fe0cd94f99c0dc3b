// The dated parameters of persons as other modules bind them: values by
// parameter name (a string-store identifier), group key and date, the four
// addresses of a person, the work ranges kept as accession and dismissal
// dates, and the switch that rewrites the stored person keys when personal
// data are scrambled or unscrambled.
//
// Person identifiers always travel plain; the service scrambles them itself
// where the table keeps them scrambled. Operations stand in slot order;
// callers in other libraries rely on it. Truth values are 16-bit (-1 true,
// 0 false).
#pragma once
#include "ProjectX.h"
#include "SectorsX.h"

namespace qrv {

// Address indexes of GetPersonAddress and its kin.
constexpr Integer paRegistration = 0;  // registration address
constexpr Integer paActual = 1;        // actual address
constexpr Integer paBirthPlace = 2;    // place of birth
constexpr Integer paSavedActual = 3;   // the own actual address kept aside while it is the registration one

// Work-range date kinds.
constexpr Integer wrAccession = 0;
constexpr Integer wrDismissal = 1;

struct IPersonParams : IInterface {
  static constexpr TGUID IID = "{8B34CC4E-A155-4F35-B571-0119FA7178F4}"_guid;
  using Parent = IInterface;
  // Date 0 or -1: an undated value; 2147483647: the latest; a value whose
  // high 16 bits are a lower bound and low 16 bits an upper bound: the
  // latest value dated within them. value is kept when nothing is found.
  virtual WordBool GetPersonParam(Integer nameID, Integer groupKey, Integer personID, Integer date,
                                  Integer& value) = 0;                                                 // 0
  // Replaces the value of that date (below 1: every date) or deletes it.
  virtual void SetPersonParam(Integer nameID, Integer groupKey, Integer personID, Integer usedDate, Integer value,
                              WordBool remove) = 0;                                                    // 1
  // The source's values, addresses left out, added to the person's.
  virtual void CopyPersonParams(Integer personID, Integer sourceID) = 0;                               // 2
  virtual void DeletePersonParams(Integer personID) = 0;                                               // 3
  // history: sectors 0 the row key, 1 the date (0 for none), 2 the value;
  // get fills it, otherwise it replaces the stored series.
  virtual void CheckHistory(Integer nameID, Integer personID, Integer groupKey, IRelation* history,
                            WordBool get) = 0;                                                         // 4
  // The accession (index 0) or dismissal (1) of the latest range begun by
  // date (0: the latest range); 0 when none.
  virtual Integer GetWorkRangeDate(Integer personID, Integer date, Integer index) = 0;                 // 5
  virtual void SetWorkRangeDate(Integer personID, Integer usedDate, Integer kind, Integer value) = 0;  // 6
  virtual WordBool GetAddressIsMain(Integer personID) = 0;                                             // 7
  virtual Integer GetPersonAddress(Integer addrIndex, Integer personID) = 0;                           // 8
  virtual void SetAddressIsMain(Integer personID, WordBool value) = 0;                                 // 9
  virtual void SetPersonAddress(Integer addrIndex, Integer personID, Integer value) = 0;               // 10
  virtual void DeleteAddress(Integer addrIndex, Integer personID) = 0;                                 // 11
  // Rewrite the stored person keys; the caller writes the switch itself
  // afterwards.
  virtual void EncryptParamValues() = 0;                                                               // 12
  virtual void DecryptParamValues() = 0;                                                               // 13
};

}  // namespace qrv
