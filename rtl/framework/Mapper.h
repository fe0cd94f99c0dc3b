// Answers questions about the script parameters of a module's objects
// without running a script: which module declares parameter P of object
// type T (or of one of T's ancestor types), what kind of value it has, and
// its value or text for one object. The declaring module is asked for the
// value through its script call interface with a stand-alone call frame.
//
// It looks in the owning module first, then in the extension modules that
// the configuration registry lists for it, and keeps every answer (found or
// not) per object type and name until the handler goes.
//
// Locking: the cache and the module list are read under the shared lock;
// filling them takes the exclusive lock. Upgrading from shared to exclusive
// is not atomic (another thread may fill the same entry in between), so
// after every upgrade the cache is looked at again before anything is
// added.
#pragma once
#include "MREWSync.h"
#include "ParamValue.h"
#include "PrjDataMan.h"
#include "ScriptNames.h"

#include <functional>
#include <map>
#include <memory>

namespace qrv {

class TDataList;
class TProjectModule;

// The fixed module that describes text results and the one that describes
// the data types 5000..5999.
inline constexpr const char* TextResultModule = "{42B8EC11-7E3A-11D4-B5EF-0001029B5254}";
inline constexpr const char* FixedTypesModule = "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}";
// The generic member that serves parameters no module declares by name.
inline constexpr const char* GenericParamMember = "Параметр";

// What the cache keeps about one (object type, name) pair.
struct TParamRecord {
  Integer FixType = 0;  // the type asked for
  Integer ObjType = 0;  // the type whose member was found
  AnsiString Ident;
  Integer Index = 0;    // the member's number (low 16 bits)
  Integer ResType = 0;  // 1 integer, 2 float, 3 text, 0/4 reference, 5+ object type
  AnsiString CLSID;     // the module that describes the values
  bool IsPRM = false;   // served by the generic member
  bool Found = false;   // DataType and CLSID are final
  Integer DataType = 0;
  AnsiString Module;    // the declaring module; empty when none
  Integer Count = 0;    // the member's parameter marker
};

class TABLParamHandler : public TProjectComponent {
 public:
  explicit TABLParamHandler(plat::TComponent* owner = nullptr);
  ~TABLParamHandler() override;

  void BeginRead() { FLocker.BeginRead(); }
  void EndRead() { FLocker.EndRead(); }
  bool BeginWrite() { return FLocker.BeginWrite(); }
  void EndWrite() { FLocker.EndWrite(); }

  bool CheckInterface(const TGUID& iid, void** obj);
  bool CheckImplementator(const char* module, TComPtr<IImplementator>& impl);
  void CheckLinkedModules();
  // Defines the columns of the tables a module's MapIdentifiers fills.
  static void InitImplRelations(TDataList* types, TDataList* members);

  bool CheckParams(IClientSession* session, Integer objType, const char* ident, TParamRecord*& rec);
  bool CheckParamInfo(IClientSession* session, Integer objType, NativeInt objID, const char* paramName,
                      TParamRecord*& rec, TParamObjectInfo& info);
  bool CheckResult(IProcessor* processor, const char* paramName, Integer objType, Integer usedDate,
                   TParamRecord*& rec);
  Integer TemporaryObject(IClientSession* session, const char* text);

  NativeInt GetObjectParamRef(IClientSession* session, Integer objType, NativeInt objID, const char* paramName,
                              Integer usedDate);
  bool GetObjectParamText(IClientSession* session, Integer objType, NativeInt objID, const char* paramName,
                          Integer flags, Integer usedDate, TText& text);
  bool GetObjectParamInfo(IClientSession* session, Integer objType, NativeInt objID, const char* paramName,
                          AnsiString& moduleIdent, Integer& paramType);
  bool GetObjectParamList(IClientSession* session, Integer objType, IAnsiStrings* list);

  // The modules searched, once built (for tests and diagnostics).
  const TAnsiStrings* Modules() const { return FModules.get(); }

 private:
  struct TKeyLess {
    bool operator()(const std::pair<Integer, AnsiString>& a, const std::pair<Integer, AnsiString>& b) const;
  };
  using TCache = std::map<std::pair<Integer, AnsiString>, std::unique_ptr<TParamRecord>, TKeyLess>;
  struct TSearch;

  TProjectModule* OwnerModule() const;
  TParamRecord* FindRecord(Integer objType, const AnsiString& ident);
  std::unique_ptr<TParamRecord> MakeRecord(IClientSession* session, Integer objType, const AnsiString& ident);
  bool SearchModules(IClientSession* session, Integer objType, const AnsiString& name, TSearch& search);
  void FillFromMember(IClientSession* session, TParamRecord& rec, const TSearch& search);
  void ResolveInfo(IClientSession* session, Integer objType, NativeInt objID, const char* paramName,
                   const TParamRecord& rec, TParamObjectInfo& info);
  bool KindOfDataType(const char* column, const AnsiString& value, TParamObjectInfo& info);
  AnsiString FloatText(const TParamRecord& rec, Integer dataType, double value, bool& zeroDate) const;

  std::unique_ptr<TAnsiStrings> FModules;
  std::unique_ptr<TCache> FParams;
  plat::TMREWSync FLocker;
};

}  // namespace qrv
