// The base of every module (classes named Tpm...): a project element that
// owns the module's data managers and query managers, turns each interface
// call into an optional event with a neutral default, opens its data when
// the configuration starts it and closes it when the configuration stops,
// finds the modules it uses by their interface identifiers and holds one
// client context for each session.
//
// One instance serves every session of a configuration on many request
// threads; the base takes a lock only to make a session's context once.
#pragma once
#include "ClientContext.h"
#include "MergingHelper.h"
#include "ParamValue.h"
#include "ProjectElement.h"
#include "ScriptNames.h"
#include "ServerX.h"
#include "UText.h"

#include <functional>
#include <mutex>

namespace qrv {

class TDataManager;
class TQueryManager;
class TProjectModule;
class TABLParamHandler;

enum class TModuleOption { moAutoOpen };
using TModuleOptions = plat::TSet<TModuleOption, 8>;

struct TObjectValueInfo {
  Integer ObjType = 0;
  NativeInt ObjID = 0;
  Integer Flags = 0;
  Integer UsedDate = 0;
};

// Action codes the framework passes to OnCheckAction (data is always 0).
constexpr Integer maInitItf = 1;    // the project manager was just set
constexpr Integer maDoneItf = 2;    // before the module finalizes
constexpr Integer maDataOpened = 5; // data opened (or the point where it would be)
constexpr Integer maDataClosing = 6;

// Module numbers that own a session context slot.
constexpr Integer MinModuleID = 1;
constexpr Integer MaxModuleID = 76;

using TCheckActionEvent = std::function<void(TProjectModule* sender, Integer action, Integer data)>;
using THandleRequestEvent = std::function<bool(TProjectModule* sender, IClientSession* session, IXMLRequest* request)>;
using TGetObjectNameEvent =
    std::function<AnsiString(TProjectModule* sender, IClientSession* session, TObjectValueInfo& info)>;
using TSetObjectNameEvent = std::function<NativeInt(TProjectModule* sender, IClientSession* session, Integer objType,
                                                    NativeInt objID, const AnsiString& text, IXMLNodes* values)>;
using TGetObjectTextEvent =
    std::function<bool(TProjectModule* sender, IClientSession* session, TObjectValueInfo& info, TText& text)>;
using TSetObjectTextEvent = std::function<NativeInt(TProjectModule* sender, IClientSession* session, Integer objType,
                                                    NativeInt objID, const TText& text, IXMLNodes* values)>;
using TGetObjectValuesEvent = std::function<bool(TProjectModule* sender, IClientSession* session,
                                                 TObjectValueInfo& info, IAnsiStrings* values)>;
using TLastObjectValueEvent = std::function<NativeInt(TProjectModule* sender, Integer objType, NativeInt objID)>;
using TGetObjectParentEvent =
    std::function<NativeInt(TProjectModule* sender, Integer objType, NativeInt objID, Integer level)>;
using TObjectOptionsEvent = std::function<Integer(TProjectModule* sender, Integer objType)>;
using TGetObjParamInfoEvent =
    std::function<bool(TProjectModule* sender, IClientSession* session, TParamObjectInfo& info)>;
using TGetModuleInfoEvent = std::function<NativeInt(TProjectModule* sender, Integer flag)>;
using TValidateObjectEvent = std::function<bool(TProjectModule* sender, IClientSession* session, Integer objType,
                                                NativeInt oldKey, NativeInt newKey, IXMLNodes* info)>;
using TGetDialogParamsEvent =
    std::function<bool(TProjectModule* sender, IClientSession* session, Integer objType, IXMLRequest* request)>;
using TCreateObjectEvent = std::function<NativeInt(TProjectModule* sender, IClientSession* session, Integer objType,
                                                   const AnsiString& objectName, NativeInt groupID)>;
using TDeleteObjectEvent =
    std::function<AnsiString(TProjectModule* sender, IClientSession* session, Integer objType, NativeInt objID)>;
using TCheckPingInfoEvent = std::function<bool(TProjectModule* sender, Pointer context, TText* info)>;
using TGetBaseObjTypeEvent = std::function<Word(TProjectModule* sender, Word objType)>;
using TFindDataManEvent = std::function<TDataManager*(TProjectModule* sender, TText& tableName)>;

class TProjectModule : public plat::TInterfaced<TProjectElement, IProjectModule, IImplementator> {
 public:
  explicit TProjectModule(plat::TComponent* owner = nullptr);
  ~TProjectModule() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Modules alive in the process.
  static Integer LiveCount();

  // ---- IProjectElement
  Integer Version() override { return TProjectElement::Version(); }
  WordBool HandleRequest(IClientSession* session, IXMLRequest* request) override;
  AnsiString GetModuleIdent() override { return ElementClass().WebIdent(); }
  NativeInt GetModuleInfo(Integer flag) override;
  WordBool GetStateInfo(IXMLNodes* info) override;
  TComPtr<IProjectManager> Get_Project() override { return FProject; }

  // ---- IProjectModule
  void InitItf(IProjectManager* project) override;
  void DoneItf() override;
  WordBool CheckAction(Integer action, Integer data) override;
  void ReopenData() override;
  AnsiString GetObjectName(IClientSession* session, Integer objType, Int64 objID, Integer flags,
                           Integer usedDate) override;
  NativeInt SetObjectName(IClientSession* session, Integer objType, Int64 objID, const AnsiString& name,
                          IXMLNodes* values) override;
  WordBool GetObjectText(IClientSession* session, Integer objType, Int64 objID, TText* text, Integer flags,
                         Integer usedDate) override;
  NativeInt SetObjectText(IClientSession* session, Integer objType, Int64 objID, TText* text,
                          IXMLNodes* values) override;
  WordBool GetObjectValues(IClientSession* session, Integer objType, IAnsiStrings* values, Int64 objID,
                           Integer usedDate) override;
  NativeInt LastObjectValue(Integer objType, Int64 objID) override;
  NativeInt GetObjectParent(Integer objType, Int64 objID, Integer level) override;
  Integer GetObjectOptions(Integer objType) override;
  Integer GetObjParamInfo(IClientSession* session, Integer objType, const AnsiString& paramName,
                          AnsiString& moduleIdent, Int64 objID, TText* text) override;
  WordBool GetObjParamList(IClientSession* session, Integer objType, IAnsiStrings* list) override;
  AnsiString GetObjParamText(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName,
                             Integer flags, Integer usedDate) override;
  void SetObjParamText(IClientSession*, Integer, Int64, const AnsiString&, const AnsiString&) override {}
  Int64 GetObjParamRef(IClientSession* session, Integer objType, Int64 objID, const AnsiString& paramName,
                       Integer usedDate) override;
  void SetObjParamRef(IClientSession*, Integer, Int64, const AnsiString&, Int64) override {}
  NativeInt CreateObjectInstance(IClientSession* session, Integer objType, const AnsiString& objectName,
                                 Int64 groupID) override;
  AnsiString DeleteObjectInstance(IClientSession* session, Integer objType, Int64 objID) override;
  WordBool GetParamExchanger(TComPtr<IParamExchanger>& exchanger) override;
  WordBool ValidateObject(IClientSession* session, Integer objType, Int64 oldKey, Int64 newKey,
                          IXMLNodes* info) override;
  void SaveClientContext(Pointer context, IXMLNodes* info) override;
  void FreeClientContext(Pointer context) override;
  double GetObjParamValue(IClientSession*, Integer, Int64, const char*) override { return 0.0; }
  WordBool CheckPingInfo(Pointer context, TText* info) override;
  Word GetBaseObjType(Word objType) override;
  // Merging: each operation goes to the module's helper for the manager
  // (MergingHelper.cpp).
  Integer ProcessMerging(IMergingManager* manager, Integer action, IXMLNodes* info) override;
  Integer CollateObject(IMergingManager* manager, Word objType, Integer objRef, WordBool& linkAdded) override;
  Integer CollateParent(IMergingManager* manager, Word objType, Integer oldPar, Integer newPar) override;
  WordBool FindMergeText(IMergingManager* manager, Word objType, Integer objRef, TText* text) override;
  Integer MergeParentOf(IMergingManager* manager, Word objType, Integer objRef) override;
  Integer GetMergeFlags(IMergingManager* manager, Word objType) override;
  WordBool FillMergeList(IMergingManager* manager, Word objType, IAnsiStrings* list) override;
  Integer LastMergeCode(IMergingManager* manager, Word objType, Integer objRef) override;
  WordBool PackageUpdate(IClientSession*, IXMLNodes*) override { return 0; }
  WordBool GetDataManager(const UnicodeString& name, plat::TObject*& dataMan) override;

  // ---- IImplementator
  Word Get_ModuleID() override { return FModuleID; }
  void MapConstant(IRelation* consts) override;
  void MapIdentifiers(IClientSession* session, IRelation* types, IRelation* members, IParamMapper* params) override;
  void GetResult(IProcessor* processor, Integer index, Word objType, Word paramCount) override;
  void SetResult(IProcessor* processor, Integer index, Word objType, Word paramCount) override;

  // ---- virtual hooks
  virtual void Initialize();
  virtual void Finalize();
  virtual TClientContextClass GetContextClass() { return ClientContextClassOf<TClientContext>(); }
  // The class of this module's merging helper.
  virtual TMergingHelperClass GetMergingClass() { return &NewMergingHelper<TMergingHelper>; }
  // The helper the manager keeps for this module, made and stored on first use.
  TMergingHelper* GetMergingHelper(IMergingManager* manager);

  // ---- binding other modules: false, never an exception, when not found
  bool CheckInterface(const TGUID& iid, void** obj);
  template <class I>
  bool CheckInterface(TComPtr<I>& obj) {
    return CheckInterface(I::IID, obj.PPV());
  }
  bool CheckModule(const TGUID& iid, TComPtr<IProjectModule>& module);
  bool GetWebModule(const char* ident, TComPtr<IProjectModule>& module);
  bool CheckQueryMan(Integer serverID, TQueryManager*& queryMan);

  // The module's script parameter handler, made on first use.
  TABLParamHandler* Mapper();

  // The session's context for this module, made on first use. Raises when
  // ModuleID has no session slot.
  TClientContext* GetContext(IClientSession* session);
  // Sends a request to the client of the context's session and answers the
  // value "Result" of its answer; empty when the client gives none.
  AnsiString ClientRequest(TClientContext* context, const AnsiString& token, const AnsiString& params);
  void ResetData(bool active);
  // One line to the process log at level 3, from the web identifier (or the
  // class identifier when it has none).
  void WriteLog(const AnsiString& info, Integer flags);

  // ---- properties
  Word ModuleID() const { return FModuleID; }
  void SetModuleID(Word value) { FModuleID = value; }
  const TModuleOptions& Options() const { return FOptions; }
  void SetOptions(const TModuleOptions& value) { FOptions = value; }
  bool ServiceMode() const { return false; }
  IProjectManager* Project() const { return FProject.Get(); }

  // Sends the scripts' member reads and writes to two handlers of the
  // derived module, the member number cut from the index by mask; without a
  // processor nothing runs.
  template <class TModule>
  void RouteScriptMembers(TModule* self, void (TModule::*read)(IProcessor*, Integer, Integer, Integer),
                          void (TModule::*write)(IProcessor*, Integer, Integer, Integer), Integer mask) {
    const auto route = [self, mask](void (TModule::*handler)(IProcessor*, Integer, Integer, Integer)) {
      return [self, mask, handler](plat::TObject*, IProcessor* p, Integer index, Word objType, Word count) {
        if (p) (self->*handler)(p, index & mask, objType, count);
      };
    };
    OnGetResult = route(read);
    OnSetResult = route(write);
  }

  TCheckActionEvent OnCheckAction;
  THandleRequestEvent OnHandleRequest;
  TMapConstantEvent OnMapConstant;
  TMapIdentifiersEvent OnMapIdentifiers;
  TProcessorResultEvent OnGetResult;
  TProcessorResultEvent OnSetResult;
  TGetObjectValuesEvent OnGetObjectValues;
  TGetObjectNameEvent OnGetObjectName;
  TLastObjectValueEvent OnLastObjectValue;
  TGetObjectParentEvent OnGetObjectParent;
  TSetObjectNameEvent OnSetObjectName;
  TObjectOptionsEvent OnObjectOptions;
  TGetObjParamInfoEvent OnGetObjParamInfo;
  TGetModuleInfoEvent OnGetModuleInfo;
  TValidateObjectEvent OnValidateObject;
  TGetDialogParamsEvent OnGetDialogParams;
  TCreateObjectEvent OnCreateObject;
  TDeleteObjectEvent OnDeleteObject;
  TSetObjectTextEvent OnSetObjectText;
  TGetObjectTextEvent OnGetObjectText;
  TCheckPingInfoEvent OnCheckPingInfo;
  TGetBaseObjTypeEvent OnGetBaseObjType;
  TFindDataManEvent OnFindDataMan;

 protected:
  // The owned components of type T, in component order.
  template <class T>
  std::vector<T*> ComponentsOf() const {
    std::vector<T*> result;
    for (Integer i = 0; i < ComponentCount(); ++i)
      if (auto* c = dynamic_cast<T*>(Components(i))) result.push_back(c);
    return result;
  }
  // The data managers that have a query manager.
  std::vector<TDataManager*> ConnectedDataManagers() const;

 private:
  NativeInt NameAsReference(const char* rest) const;
  AnsiString LogSource() const;

  TComPtr<IProjectManager> FProject;
  TModuleOptions FOptions{TModuleOption::moAutoOpen};
  Word FModuleID = 0;
  std::mutex FContextLock;  // makes a session's context once
  std::once_flag FMapperOnce;
  TABLParamHandler* FMapper = nullptr;  // owned as a component
  AnsiString FLogSource;
};

// The data managers of a module in a "DataManagers" child of info.
void GetModuleDataManStateInfo(plat::TComponent* module, IXMLNodes* info);
void CreateDataManStateInfo(IXMLNodes* node, TDataManager* dataMan);

}  // namespace qrv
