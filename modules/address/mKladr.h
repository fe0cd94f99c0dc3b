// The address classifier module ("kladr", module 20): lookups in the
// published KLADR classifier, loaded by others into the tables kldObjects,
// kldStreets and kldHouses of the connection named "КЛАДР" (of the main
// database when the configuration names no such connection). It checks the
// tables' structure, answers the address module through IKladr, runs the
// client's selection of one level of an address and serves that
// selection's grid and the classifier's script names.
//
// Rules the module keeps:
//  1. Nothing is written to the classifier's connection but the structure
//     check: the session images carry only their select.
//  2. Every value reaches SQL bound. A code, and a parent code that is not
//     empty, must be digits, or the answer is empty and no statement runs;
//     the LIKE patterns are made of those digits and the module's own
//     wildcards (uKladr.h), and each pattern's fixed digits also bound the
//     code from both sides, so that the code index serves it.
//  3. No lock of the module is held while the client is asked. Lookups of
//     all sessions share qmMain; each session's selection and grid use the
//     session's own images and query managers (TKladrContext), used by one
//     request of the session at a time.
#pragma once
#include "ClientContext.h"
#include "ProjectModule.h"
#include "uKladr.h"

#include <atomic>
#include <map>

namespace qrv {
class TColumnWrapper;
class TImageStaticSet;
class TPrjQueryManager;
class TQueryManager;
}  // namespace qrv

namespace address {

constexpr Integer KladrModuleID = 20;
// The connection that holds the classifier, and the tables.
extern const char* const KladrServerName;
extern const char* const KladrObjectsTable;
extern const char* const KladrStreetsTable;
extern const char* const KladrHousesTable;
// The value of a selection's list that carries the chosen code.
extern const char* const ClsCodeName;

class TpmKLADR;

// The state of one session in the classifier module: one grid image per
// table with its own query manager, and the filter text the three share.
class TKladrContext : public qrv::TClientContext {
 public:
  // owner: the classifier module, which gives the images their connection.
  explicit TKladrContext(plat::TComponent* owner = nullptr, qrv::IClientSession* session = nullptr);
  ~TKladrContext() override;

  // The image of house groups (level 1), streets (5000) or objects.
  qrv::TImageStaticSet* GetImage(Integer level) const;
  const AnsiString& Filter() const { return FFilter; }
  void SetFilter(const AnsiString& value);
  // Fills the image of a level with the rows under parentCode, ordered by
  // name; its values are bound through the image's own statement.
  void LoadImage(Integer level, const AnsiString& parentCode);

 private:
  struct TImage {
    plat::TOwned<qrv::TPrjQueryManager> Query;
    plat::TOwned<qrv::TImageStaticSet> Set;
    std::map<AnsiString, AnsiString> Values;  // bound by name while the statement is made
  };
  void InitImage(TImage& image, TpmKLADR* module);
  TImage& ImageOf(Integer level);
  const TImage& ImageOf(Integer level) const;
  bool Passes(plat::TDataSet* dataSet) const;

  AnsiString FFilter;
  AnsiString FUpperFilter;
  TImage FKladrImg;
  TImage FStreetImg;
  TImage FHouseImg;
};

class TpmKLADR : public qrv::TElementImpl<TpmKLADR, qrv::TProjectModule, IKladr> {
 public:
  explicit TpmKLADR(plat::TComponent* owner = nullptr);
  ~TpmKLADR() override;

  static AnsiString StrGUID() { return "{4F8ED962-D20C-11D5-900D-000021E6A31F}"; }
  static AnsiString WebIdent() { return "kladr"; }
  Integer Version() override { return 268770220; }

  // ---- IKladr
  AnsiString SelectKladrObject(Integer level, const AnsiString& parentCode, const AnsiString& clsCode,
                               qrv::IClientSession* session) override;
  AnsiString SelectKladrStreet(const AnsiString& parentCode, const AnsiString& clsCode,
                               qrv::IClientSession* session) override;
  AnsiString GetKladrName(const AnsiString& code, WordBool isShort) override;
  AnsiString GetKladrPostIndex(const AnsiString& code) override;
  AnsiString GetKladrTaxOffice(const AnsiString& code) override;
  AnsiString GetKladrOKATO(const AnsiString& code) override;
  AnsiString GetKladrStreetName(const AnsiString& code, WordBool isShort) override;
  AnsiString GetKladrStreetPostIndex(const AnsiString& code) override { return GetKladrPostIndex(code); }
  AnsiString GetKladrStreetTaxOffice(const AnsiString& code) override { return GetKladrTaxOffice(code); }
  WordBool CheckKladrObject(Integer level, const AnsiString& code, AnsiString& name, AnsiString& socr) override;
  AnsiString FindKladrCode(Integer level, const AnsiString& parentCode, const AnsiString& name,
                           const AnsiString& socr) override;
  WordBool KladrBaseExists() override;

  // The client's selection of one level below parentCode: values' "КодКЛС"
  // marks the current element and receives the chosen one, with the row's
  // values under their labels; true when the user confirmed a choice.
  // Raises "Не выбран регион!" for a level below the regions without a
  // parent code.
  bool ShowKladrDialog(Integer level, const AnsiString& parentCode, qrv::IClientSession* session,
                       qrv::TAnsiStrings* values);
  // A column of the row of a code: house groups for 19 characters, streets
  // for 17, objects otherwise.
  AnsiString GetKladrField(const AnsiString& code, const char* column);
  // What the last check of the base found.
  bool KladrBaseKnown() const { return FKladrBaseExists.load(); }
  // A query manager on the classifier's connection, for a session's image;
  // nil without the data server. The caller owns it.
  qrv::TPrjQueryManager* CreateKladrQueryManager();
  // The structure of the three tables as the structure check reads it.
  static void WriteKladrStructure(plat::TStream* stream);

  qrv::TPrjQueryManager* qmMain() const { return FqmMain; }
  qrv::TColumnWrapper* cgKLADR() const { return FcgKLADR; }
  TKladrContext* GetKladrContext(qrv::IClientSession* session);
  qrv::TClientContextClass GetContextClass() override;

 private:
  void Attach();
  Integer KladrServerIndex(TComPtr<qrv::IDataServer>& server);

  // ---- commands and script names (sKladrCommands.cpp)
  void AssignCommandEvents();
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetTableLayout(qrv::IXMLRequest* request);
  void HandleTable(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void SetImageFilter(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void MapScriptNames(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                      const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);
  void ScriptResult(qrv::IProcessor* p, Integer index, plat::Word paramCount);

  qrv::TPrjQueryManager* FqmMain = nullptr;
  qrv::TColumnWrapper* FcgKLADR = nullptr;
  std::atomic<bool> FKladrBaseExists{false};
};

}  // namespace address
