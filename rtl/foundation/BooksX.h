// The bookkeeping module as the report engine binds it: its chart of
// accounts and the transaction lists that report programs hand over as
// sources. Only the operations other modules call so far are declared, by
// their role; the bookkeeping module adds the rest when it is built.
// Truth values are 16-bit (-1 true, 0 false); dates are in the list's own
// integer date form.
#pragma once
#include "ProjectX.h"

namespace qrv {

struct IRelation;
struct ITransactionList;

// Bits 0 and 1 of an account's parameter flags: 2 marks a passive account.
constexpr Integer AccountKindMask = 3;
constexpr Integer AccountPassive = 2;

struct IAccountPlan : IInterface {
  static constexpr TGUID IID = "{80954200-8A4C-11D4-91A4-000021670179}"_guid;
  using Parent = IInterface;
  // The parameter flags of the account's row for the analytic (0: none);
  // false when the chart has no such row.
  virtual WordBool GetAccountParams(Integer account, Integer analytic, Integer& params) = 0;  // 0
  // The transaction list a script object stands for; false for none.
  virtual WordBool GetTransactionList(NativeInt object, TComPtr<ITransactionList>& list) = 0;  // 1
};

// A list of transactions. A transaction is named by a record reference;
// with direct access on, references are the record buffers of the list's
// relation, so its sectors read a transaction's columns in place.
struct ITransactionList : IInterface {
  static constexpr TGUID IID = "{2B96FEF7-6D9F-4310-A006-CDF499079229}"_guid;
  using Parent = IInterface;
  virtual Integer GetTransDate(Pointer trans) = 0;                                // 0
  virtual Integer GetAccount1(Pointer trans) = 0;                                 // 1
  virtual Integer GetAccount2(Pointer trans) = 0;                                 // 2
  virtual Integer GetTransID(Pointer trans) = 0;                                  // 3
  virtual double GetAmount(Pointer trans, Integer column) = 0;                    // 4
  virtual Integer GetCount() = 0;                                                 // 5
  virtual void SetDirectAccess(WordBool value) = 0;                               // 6
  virtual Pointer GetTrans(Integer index) = 0;                                    // 7
  virtual WordBool GetRelation(TComPtr<IRelation>& relation) = 0;                 // 8
  // Whether the transaction meets the list's account conditions of side 1
  // or side 2.
  virtual WordBool CheckSide(Pointer trans, Integer side) = 0;                    // 9
};

}  // namespace qrv
