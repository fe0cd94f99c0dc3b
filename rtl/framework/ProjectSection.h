// The base of every section (page) of a module: a project element made once
// per client session, given its session by InitItf, handed the page's
// requests and ended by DoneItf. Each interface call becomes an optional
// event; without a handler the section answers a neutral value.
#pragma once
#include "ProjectElement.h"
#include "ProjectX.h"

#include <functional>

namespace qrv {

class TProjectSection;

using TSectionHandleRequestEvent = std::function<void(TProjectSection* sender, IXMLRequest* request)>;
using TSectionCheckActionEvent = std::function<void(TProjectSection* sender, Integer action, Integer data)>;
using TGetMembersEvent = std::function<void(TProjectSection* sender, IXMLNodes* members)>;
using TGetABLObjectEvent = std::function<NativeInt(TProjectSection* sender)>;
using TGetRefreshParamsEvent = std::function<bool(TProjectSection* sender, IXMLNodes* params)>;
using TSetDialogParamsEvent = std::function<void(TProjectSection* sender, IXMLNodes* params)>;

// Action codes the base passes to OnCheckAction.
constexpr Integer SectionActionInit = 1;  // after InitItf set the session
constexpr Integer SectionActionDone = 2;  // before DoneItf clears it

class TProjectSection : public plat::TInterfaced<TProjectElement, IProjectSection> {
 public:
  explicit TProjectSection(plat::TComponent* owner = nullptr);
  ~TProjectSection() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // ---- IProjectSection
  void InitItf(IClientSession* session) override;
  void DoneItf() override;
  WordBool CheckAction(Integer action, Integer data) override;
  WordBool HandleRequest(IXMLRequest* request) override;
  AnsiString Get_Caption() override { return FCaption; }
  void Set_Caption(const AnsiString& value) override { FCaption = value; }
  Integer Get_PageID() override { return FPageID; }
  void Set_PageID(Integer value) override { FPageID = value; }
  void GetMembers(IXMLNodes* members) override;
  TComPtr<IClientSession> Get_Session() override { return FSession; }
  // The handler's object, else the section itself as a number.
  NativeInt Get_ABLHandle() override;
  WordBool GetRefreshParams(IXMLNodes* params) override;
  void SetDialogParams(IXMLNodes* params) override;

  // An interface of the session's configuration; false without a session.
  bool CheckInterface(const TGUID& iid, void** obj);
  // The members of a menu page that lists what other modules keep for it:
  // the documents module's documents of the page and the reports module's
  // reports of its caption, each as a group and only where it is bound.
  void ListDocumentsAndReports(IXMLNodes* members);
  // One line to the process log, from the class's web identifier (or its
  // class identifier when it has none), at level 3.
  void WriteLog(const AnsiString& info, Integer flags);

  // ---- properties
  const AnsiString& Caption() const { return FCaption; }
  void SetCaption(const AnsiString& value) { FCaption = value; }
  Integer ModuleID() const { return FModuleID; }
  void SetModuleID(Integer value) { FModuleID = value; }
  Integer PageID() const { return FPageID; }
  void SetPageID(Integer value) { FPageID = value; }
  IClientSession* Session() const { return FSession.Get(); }

  TSectionHandleRequestEvent OnHandleRequest;
  TSectionCheckActionEvent OnCheckAction;
  TGetMembersEvent OnGetMembers;
  TGetABLObjectEvent OnGetABLObject;
  TGetRefreshParamsEvent OnGetRefreshParams;
  TSetDialogParamsEvent OnSetDialogParams;

  // Sections alive in the process.
  static Integer LiveCount();

 private:
  Integer FModuleID = 0;
  Integer FPageID = 0;
  TComPtr<IClientSession> FSession;
  AnsiString FCaption;
};

}  // namespace qrv
