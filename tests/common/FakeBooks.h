// The bookkeeping module's chart of accounts and transaction lists for
// tests, until the module exists: a transaction list is an in-memory table
// (a data list whose records are the transactions, reached directly as the
// real list does with direct access on), and the chart answers the flags
// set for an account and analytic and the lists registered under a script
// object's value.
#pragma once
#include "BooksX.h"
#include "DataList.h"

#include <map>
#include <set>
#include <utility>

namespace qrvtest {

using plat::Integer;
using plat::NativeInt;
using plat::Pointer;
using plat::TComPtr;
using plat::WordBool;

// Columns of the fake's transactions; 4 and 5 hold the accounts of the two
// sides, as the report engine expects.
constexpr Integer ftcID = 0, ftcDate = 1, ftcAmount = 2, ftcKey = 3, ftcAccount1 = 4, ftcAccount2 = 5,
                  ftcAnalytic = 6, ftcDocument = 7, ftcKey2 = 8, ftcDetail = 9, ftcCount = 10;

struct TFakeTrans {
  Integer ID = 0;
  Integer Date = 0;
  double Amount = 0;
  Integer Key = 0;
  Integer Account1 = 0;
  Integer Account2 = 0;
  Integer Analytic = 0;
  Integer Document = 0;
  Integer Key2 = 0;
  Integer Detail = 0;
};

class TFakeTransactionList : public plat::TInterfaced<plat::TInterfacedObject, qrv::ITransactionList> {
 public:
  TFakeTransactionList() : FTable(plat::Construct<qrv::TDataList>("Transactions")) {
    using qrv::NewSector;
    FTable->AddSectors({NewSector("ID", qrv::sdtInt), NewSector("Date", qrv::sdtInt),
                        NewSector("Amount", qrv::sdtFloat), NewSector("Key", qrv::sdtInt),
                        NewSector("Account1", qrv::sdtInt), NewSector("Account2", qrv::sdtInt),
                        NewSector("Analytic", qrv::sdtInt), NewSector("Document", qrv::sdtInt),
                        NewSector("Key2", qrv::sdtInt), NewSector("Detail", qrv::sdtInt)});
    FTable->Open();
  }
  ~TFakeTransactionList() override { plat::Free(FTable); }

  // The accounts each side's condition accepts; an empty side accepts any
  // non-zero account.
  std::set<Integer> Side1, Side2;
  bool DirectAccess = false;

  void Add(const TFakeTrans& t) {
    void* rec = FTable->InitRecord(plat::WordTrue);
    const Integer values[] = {t.ID, t.Date, 0, t.Key, t.Account1, t.Account2, t.Analytic, t.Document, t.Key2, t.Detail};
    for (Integer c = 0; c < ftcCount; ++c)
      if (c != ftcAmount) FTable->GetSector(c)->SetBufInteger(rec, values[c]);
    FTable->GetSector(ftcAmount)->SetBufFloat(rec, t.Amount);
    FTable->Add(rec);
  }
  qrv::TDataList* Table() const { return FTable; }

  Integer GetTransDate(Pointer trans) override { return Int(trans, ftcDate); }
  Integer GetAccount1(Pointer trans) override { return Int(trans, ftcAccount1); }
  Integer GetAccount2(Pointer trans) override { return Int(trans, ftcAccount2); }
  Integer GetTransID(Pointer trans) override { return Int(trans, ftcID); }
  double GetAmount(Pointer trans, Integer column) override { return FTable->GetSector(column)->GetBufFloat(trans); }
  Integer GetCount() override { return FTable->Count(); }
  void SetDirectAccess(WordBool value) override { DirectAccess = value != 0; }
  // Only direct access is offered: a reference is the record.
  Pointer GetTrans(Integer index) override { return DirectAccess ? FTable->Records(index) : nullptr; }
  WordBool GetRelation(TComPtr<qrv::IRelation>& relation) override {
    relation = static_cast<qrv::IRelation*>(FTable);
    return plat::WordTrue;
  }
  WordBool CheckSide(Pointer trans, Integer side) override {
    const Integer account = Int(trans, side == 1 ? ftcAccount1 : ftcAccount2);
    const std::set<Integer>& accepted = side == 1 ? Side1 : Side2;
    return plat::ToWordBool(accepted.empty() ? account != 0 : accepted.count(account) != 0);
  }

 private:
  Integer Int(Pointer trans, Integer column) const { return FTable->GetSector(column)->GetBufInteger(trans); }

  qrv::TDataList* FTable = nullptr;
};

class TFakeAccountPlan : public plat::TInterfaced<plat::TInterfacedObject, qrv::IAccountPlan> {
 public:
  // Flags per (account, analytic); absent pairs are unknown to the chart.
  std::map<std::pair<Integer, Integer>, Integer> Params;
  // The lists scripts hold, by the value of the script object.
  std::map<NativeInt, TComPtr<qrv::ITransactionList>> Lists;

  WordBool GetAccountParams(Integer account, Integer analytic, Integer& params) override {
    auto found = Params.find({account, analytic});
    if (found == Params.end()) return plat::WordFalse;
    params = found->second;
    return plat::WordTrue;
  }
  WordBool GetTransactionList(NativeInt object, TComPtr<qrv::ITransactionList>& list) override {
    auto found = Lists.find(object);
    if (found == Lists.end()) return plat::WordFalse;
    list = found->second;
    return plat::WordTrue;
  }
};

}  // namespace qrvtest
