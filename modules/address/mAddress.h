// The address module ("address", module 42): every postal address of a
// configuration is one record of the table Address. Its place parts
// (country, region, district, settlement, city, street) are keys of the
// address books of the reference books module; house, building, flat and
// office numbers, the classifier code, postal index, tax office and OKATO
// codes are texts; telephone and e-mail are keys of the string store.
// Other modules reach addresses through IAddress; the module prints the
// one-line text, reads and writes values by field name, copies and shares
// addresses and imports them from update packages. The classifier module
// of the same library (mKladr.h) serves the lookups by KLADR code.
//
// The web commands and script names (sAddressCommands.cpp, sAddressScript.cpp)
// write through the same operations as IAddress. A command that writes
// needs its rights; a client dialog is waited for with no lock held. The
// merging helper (iAddressMerge.h) copies addresses of another database.
//
// Data manager: ssAddress (table Address), keyed and ordered by ID.
//
// Rules the module keeps:
//  1. No call into another module while ssAddress is locked. Keys, numbers
//     and texts are read under the read lock and turned into names after
//     it: book names and abbreviations (reference books), telephone and
//     e-mail (string store) and classifier names (IKladr). A value given as
//     text becomes its key (adding a book entry or a stored string) before
//     the write lock is taken.
//  2. A write finds its record under the write lock; a record deleted
//     meanwhile makes a new one where the operation creates addresses.
//  3. A write that fails puts the record's earlier values back.
//  4. Rows are found by key, and shared addresses by their places, through
//     a hash index kept in step with the rows as they enter and leave the
//     relation (TAddressIndex). A shared address is looked up and created
//     under one write lock: sessions asking at once for one shared address
//     get one record.
//  5. The key ID is never written through a value name.
#pragma once
#include "AddressX.h"
#include "ClientContext.h"
#include "DataMan.h"
#include "MergingHelper.h"
#include "ParamServicesX.h"
#include "ProjectModule.h"
#include "ScriptNames.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qrv {
class TPrjQueryManager;
class TXMLNodes;
}  // namespace qrv

namespace address {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;

constexpr Integer AddressModuleID = 42;
// The script object type of an address; its reference is the address key.
constexpr Integer otAddress = 2060;
// The reference book whose entries are the abbreviations of the places.
extern const char* const AbbreviationsBookName;

// Field numbers of the table Address, which are also the property numbers
// of an address's values.
enum TAddressField : Integer {
  afID, afCountry, afRegion, afDistrict, afCommunity, afCity, afStreet, afHouse, afBulkNo, afFlatNo,
  afClassificator, afPostIndex, afCodeNo, afPhone, afEMail, afIsShared, afBulkType, afOKATD, afRegDate, afOfficeNo,
  afCount
};

// The six place references of a shared address, in the order Country,
// Region, District, City, Community, Street; a null reference counts as 0.
using TSharedKey = std::array<Integer, 6>;

// The rows of the address table by key, and the shared rows (IsShared not
// null) by their six references. Valid only while told of every row that
// enters or leaves the relation; the owner drops it when rows change in
// place (a failed write put back, a change from another server) and it is
// built again on its next use. Lookups run under the table's read lock,
// changes under its write lock.
class TAddressIndex {
 public:
  void Invalidate();
  bool Valid() const { return FValid; }
  void Rebuild(qrv::TRelation* relation, qrv::TSector* key, const std::array<qrv::TSector*, 6>& places,
               qrv::TSector* shared);
  void Added(void* rec);
  void Removed(void* rec);
  // The row of a key; nil when none.
  void* ByKey(Integer key) const;
  // The row of the highest key among the shared rows of these references;
  // nil when none.
  void* Shared(const TSharedKey& key) const;

 private:
  struct THash {
    size_t operator()(const TSharedKey& key) const;
  };
  TSharedKey PlacesOf(const void* rec) const;

  bool FValid = false;
  qrv::TSector* FKey = nullptr;
  std::array<qrv::TSector*, 6> FPlaces{};
  qrv::TSector* FShared = nullptr;
  std::unordered_map<Integer, void*> FRows;
  std::unordered_map<TSharedKey, std::vector<void*>, THash> FSharedRows;
  std::unordered_map<const void*, TSharedKey> FFiled;  // the references each shared row was filed under
};

// The address table: its relation tells it of every row that enters or
// leaves, so that its index follows.
class TAddressTable : public qrv::TDataManager {
 public:
  explicit TAddressTable(plat::TComponent* owner = nullptr);

  // Under the read (or write) lock: the row of a key, nil when none. An
  // index that is not valid is built under the write lock, taken inside
  // the read lock as the data layer allows.
  void* FindAddress(Integer key);
  // Under the write lock: the shared row of these references, nil when none.
  void* FindShared(const TSharedKey& key);
  // Drops the index; takes the write lock.
  void ForgetIndex();
  void RecordListed(void* rec, bool added);
  void RelationReset() { FIndex.Invalidate(); }

 protected:
  qrv::TRelation* CreateRelation() override;

 private:
  bool EnsureIndex();

  TAddressIndex FIndex;
};

// The state of one session in the address module: the classifier code of
// the last choice made for an address without a record yet, and the values
// of the last classifier selection (filled by the classifier module).
class TAddrContext : public qrv::TClientContext {
 public:
  explicit TAddrContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);
  ~TAddrContext() override;

  const AnsiString& KLADRCode() const { return FKLADRCode; }
  void SetKLADRCode(const AnsiString& value) { FKLADRCode = value; }
  qrv::TXMLNodes* Values() const { return FValues.get(); }

 private:
  AnsiString FKLADRCode;
  std::unique_ptr<qrv::TXMLNodes> FValues;
};

class TpmAddress : public qrv::TElementImpl<TpmAddress, qrv::TProjectModule, qrv::IAddress> {
 public:
  explicit TpmAddress(plat::TComponent* owner = nullptr);
  ~TpmAddress() override;

  static AnsiString StrGUID() { return "{507C5DA0-EBEA-11D5-900D-000021E6A31F}"; }
  static AnsiString WebIdent() { return "address"; }
  Integer Version() override { return 268770220; }

  // ---- IAddress
  AnsiString GetAddressText(Integer addrID) override { return AddressText(addrID); }
  Integer CreateAddress() override;
  void DeleteAddress(Integer addrID) override;
  AnsiString GetAddressValue(Integer addrID, const AnsiString& ident) override {
    return PropValue(addrID, ident, false);
  }
  Integer SetAddressValue(Integer addrID, const AnsiString& ident, const AnsiString& value) override {
    return CheckValue(addrID, ident, value);
  }
  void CopyAddress(Integer addrID, Integer& newID) override;
  void GetAddressValues(Integer addrID, qrv::IXMLNodes* values, WordBool isJSON) override;

  // ---- reading
  // The one-line text; empty for an address with nothing set or none.
  AnsiString AddressText(Integer addrID);
  // The text of a value by field name: the name of a book entry, a stored
  // string, a list entry's name, a date (ISO 8601 when isJSON); empty when
  // the address or the field does not exist.
  AnsiString PropValue(Integer addrID, const AnsiString& ident, bool isJSON);
  // The field name of a property number; empty outside the fields.
  AnsiString PropTab(Integer propNo) const;
  AnsiString GetValue(Integer addrID, Integer propNo) { return PropValue(addrID, PropTab(propNo), false); }
  // The abbreviation of a place ("ул") or of the building kind ("корп.").
  AnsiString GetShortName(Integer addrID, const AnsiString& ident);
  // The code of a place's book entry, as decimal text.
  AnsiString GetCode(Integer addrID, const AnsiString& ident);
  bool AddressExists(Integer addrID);

  // ---- writing
  // The text of a value; an empty text changes nothing. An address that
  // does not exist (0 included) is created. Answers the address's key.
  Integer CheckValue(Integer addrID, const AnsiString& ident, const AnsiString& value);
  // The stored number of a value; -1 clears it.
  Integer CheckValue(Integer addrID, const AnsiString& ident, Integer value);
  void SetValue(Integer addrID, Integer propNo, const AnsiString& value);
  // A new abbreviation of a place's book entry, for every address that
  // refers to the entry; a new text is added to the abbreviations.
  void SetShortName(Integer addrID, const AnsiString& ident, const AnsiString& value);
  // A new code of a place's book entry.
  void SetCode(Integer addrID, const AnsiString& ident, const AnsiString& value);
  // The shared address of these references, created when there is none.
  Integer GetSharedAddress(Integer country, Integer region, Integer district, Integer city, Integer community,
                           Integer street);

  // ---- value lists
  // The entries of a place's book, each with its key as the line's object.
  void ListOfValues(const AnsiString& ident, qrv::TAnsiStrings* list);
  // Every abbreviation, each with its key as the line's object.
  void ListOfShortNames(const AnsiString& ident, qrv::TAnsiStrings* list);

  // Kept for the classifier's script names; they change nothing.
  AnsiString CheckPersonsAddress(Integer) { return AnsiString(); }
  AnsiString Synchronize(Integer) { return AnsiString(); }

  // Rows of the node "address" of a package: a row's "Key" names its
  // address (a new one gets its key written back), its other values are
  // texts of fields by name.
  WordBool PackageUpdate(qrv::IClientSession* session, qrv::IXMLNodes* package) override;

  // A value to be written, made ready before the write lock.
  struct TChange {
    enum TKind { ckKeep, ckClear, ckInteger, ckText };
    qrv::TDataField* Field = nullptr;
    TKind Kind = ckKeep;
    Integer Int = 0;
    AnsiString Text;
  };
  // A new address holding the changes; its key.
  Integer InsertChanges(const std::vector<TChange>& changes);
  // The change of an address that exists; false (nothing written) when it
  // does not.
  bool ChangeExisting(Integer addrID, const TChange& change);
  // A text made ready to be written; book entries and stored strings are
  // found or added here.
  TChange TextChange(qrv::TDataField* field, const AnsiString& text);

  qrv::TMergingHelperClass GetMergingClass() override;

  bool UsingKladrSystem() const { return FUsingKladrSystem.load(); }
  TAddressTable* ssAddress() const { return FssAddress; }
  qrv::TDataField* Field(Integer index) const { return FFields[static_cast<size_t>(index)]; }
  qrv::TClientContextClass GetContextClass() override;

 private:
  // The raw value of one field of one record.
  struct TValue {
    bool Null = true;
    Integer Int = 0;
    AnsiString Text;
  };
  void CreateTable();
  void CheckAction(Integer action);
  void BindKladr();

  // The field of a name; nil when none, and for writing also for the key.
  qrv::TDataField* FieldOf(const AnsiString& ident, bool forWriting) const;
  // Under the read lock: the record's value of a field; false when the
  // record does not exist.
  bool ReadValue(Integer addrID, qrv::TDataField* field, TValue& value);
  TValue ValueOf(qrv::TDataField* field, const void* rec) const;
  // Texts of a value read before; they may ask other modules.
  AnsiString ValueText(qrv::TDataField* field, const TValue& value, bool isJSON);
  AnsiString ShortNameOf(qrv::TDataField* field, const TValue& value);
  AnsiString AbbreviationOf(qrv::IHandBook* places, Integer id);
  AnsiString CodeOf(qrv::TDataField* field, const TValue& value);
  TComPtr<qrv::IHandBook> Abbreviations();
  void DropAbbreviations();

  static void Apply(const TChange& change, void* rec);
  // Under the write lock: the record of addrID changed by change, or a new
  // record made by change when there is none; its key.
  template <class F>
  Integer WriteAddress(Integer addrID, F change);
  template <class F>
  Integer InsertAddress(F change);
  template <class F>
  void ModifyAddress(void* rec, F change);
  Integer KeyOf(const void* rec) const { return FFields[afID]->GetAsInteger(rec); }

  // ---- web commands (sAddressCommands.cpp)
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetParamProperty(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // Raises the refusal unless the session may write this field of the
  // address (0: a new one), or, for an abbreviation or a code, the field's
  // book entry.
  void CheckWriteRights(qrv::IClientSession* session, Integer addrID, qrv::TDataField* field, bool bookEntry);
  void GetParamValues(qrv::IXMLRequest* request);
  void GetAddressInfo(qrv::IXMLRequest* request);
  bool EditKladrObject(qrv::IClientSession* session, qrv::IXMLRequest* request);

  // ---- script names (sAddressScript.cpp)
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void FunctionResult(qrv::IProcessor* p, Integer index, plat::Word paramCount);
  void MemberResult(qrv::IProcessor* p, Integer index, Integer addrID);
  void MemberAssignment(qrv::IProcessor* p, Integer index, Integer addrID);
  // The client's address dialog for "РедактироватьАдрес": 1 when confirmed.
  Integer EditAddress(qrv::IProcessor* p, plat::Word paramCount);

  qrv::TPrjQueryManager* FqmMain = nullptr;
  TAddressTable* FssAddress = nullptr;
  std::array<qrv::TDataField*, afCount> FFields{};
  std::atomic<bool> FUsingKladrSystem{false};
  std::mutex FAbbrLock;
  TComPtr<qrv::IHandBook> FAbbreviations;
};

}  // namespace address
