// Members of the handles scripts hold on server services: the session's
// progress indicator, memory areas, temporary objects, sections of the
// work-place tree, script types, and entries of the string stores. Every
// service is bound anew on each call and released when the member returns.
// A member whose service cannot be bound does nothing, so its result stays
// as the script machine prepared it (the indicator, for one), except that
// members answering a text answer an empty one, the resource parameters
// clear their result, and freeing a memory area outside a session raises
// an error, as the block could not be found again.
#include "ComStream.h"
#include "ParamObjects.h"
#include "ParamServicesX.h"
#include "StrUtils.h"
#include "StringsX.h"
#include "sObjTypes.h"

namespace abllib {

namespace {

enum TServiceMember : Integer {
  smIndicatorStart = 2301,
  smIndicatorStep = 2302,
  smIndicatorStop = 2303,
  smFreeArea = 24051,
  smTempName = 2656,
  smFolder = 2798,
  smSameSection = 24046,
  smSectionTitle = 24047,
  smTypeModule = 2064,
  smVarIdent = 2073,
  smVarModule = 2074,
  smLoadBuffer = 2065,
  smSaveBuffer = 2066,
  smDeleteEntry = 2067,
  smStoredText = 2230,
  smAsInteger = 2773,
  smAsFloat = 2774,
  smAsString = 2778,
  smAsBookName = 2779,
};

// The progress members act on the calling session whatever the instance.
void IndicatorMember(const TObjCall& c, Integer member) {
  TABLLibContext* context = ContextOf(c);
  TComPtr<qrv::IABLMachine> machine;
  if (!context || !context->CheckInterface(machine) || !machine) return;
  qrv::IClientSession* session = context->Session();
  switch (member) {
    case smIndicatorStart: machine->InitProgress(session, c.Str(1), c.Int32(0), plat::WordFalse); break;
    case smIndicatorStep: machine->StepProgress(session); break;
    case smIndicatorStop: machine->DoneProgress(session); break;
  }
}

// The block is the whole pointer, not its low half.
void FreeAreaMember(const TObjCall& c) {
  const plat::Pointer area = c.P->GetObj();
  if (!area) return;
  TABLLibContext* context = ContextOf(c);
  if (!context) throw qrv::EWorkFlowError("Область памяти не принадлежит сессии");
  context->FreeMemoryArea(area);
  c.Store(0);
}

AnsiString TempName(const TObjCall& c) {
  TABLLibContext* context = ContextOf(c);
  return context ? context->TempObjName(c.Value) : AnsiString();
}

AnsiString TypeModule(const TObjCall& c) {
  plat::TGUID clsid{};
  return c.Value != 0 && c.Lib.GetTypeCLSID(c.Value, clsid) ? qrv::GUIDToAnsiStr(clsid) : AnsiString();
}

void BinaryResourceMember(const TObjCall& c, Integer member) {
  TComPtr<qrv::IStringManager> store;
  if (!c.Lib.CheckInterface(store) || !store) return;
  switch (member) {
    case smLoadBuffer:
      if (plat::TStream* buffer = BufferArg(c, 0)) {
        buffer->SetPosition(0);
        TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(buffer));
        store->SaveBinaryVal(c.Value, adapter.Get());
      }
      break;
    case smSaveBuffer:
      if (plat::TStream* buffer = BufferArg(c, 0)) {
        // Read aside first: a missing entry must leave the buffer alone.
        plat::TMemoryStream bytes;
        TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(&bytes));
        store->LoadBinaryVal(c.Value, adapter.Get());
        if (bytes.Size() == 0) break;
        buffer->SetSize(0);
        buffer->CopyFrom(&bytes, 0);
        buffer->SetPosition(0);
      }
      break;
    case smDeleteEntry: store->DeleteBinaryVal(c.Value); break;
  }
}

// Both kinds of notepad share the member; the type decides the store.
void NotepadMember(const TObjCall& c, Integer objType, Integer member) {
  if (member != smStoredText) return;
  const plat::TGUID& storeIID = objType == otConfigNotepad ? qrv::IConfigResource::IID : qrv::IStringManager::IID;
  c.SetStr(c.Value != 0 && objType != otText ? c.Lib.ReadStoredText(c.Value, storeIID, false) : AnsiString());
}

AnsiString BookName(const TObjCall& c) {
  TComPtr<qrv::IBookManager> books;
  TComPtr<qrv::IHandBook> book;
  if (!c.Lib.CheckInterface(books) || !books || !books->GetHandBook(c.Str(0), book) || !book) return {};
  return book->GetCodeName(c.Value);
}

// Negative values live in the configuration's store, positive ones in the
// system store; 0 holds nothing.
void ResourceParamMember(const TObjCall& c, Integer member) {
  TComPtr<qrv::IStringManager> store;
  if (c.Value == 0 ||
      !c.Lib.CheckInterface(c.Value < 0 ? qrv::IConfigResource::IID : qrv::IStringManager::IID, store.PPV()) || !store)
    return c.P->ClearResult();
  switch (member) {
    case smAsInteger:
      c.P->SetIntResult(c.Count > 0 ? qrv::GetParamAsInteger(store.Get(), c.Value, c.Int32(0)) : c.Value);
      break;
    case smAsFloat: c.P->SetFltResult(qrv::GetParamAsFloat(store.Get(), c.Value, c.Int32(0))); break;
    case smAsString: c.SetStr(qrv::GetParamAsString(store.Get(), c.Value, c.Int32(0))); break;
    case smAsBookName: c.SetStr(BookName(c)); break;
  }
}

}  // namespace

bool ServiceMember(const TObjCall& c, Integer objType, Integer member) {
  switch (objType) {
    case otIndicator: IndicatorMember(c, member); return true;
    case otTimer: c.P->ClearResult(); return true;
    case otMemoryArea:
      if (member == smFreeArea) FreeAreaMember(c);
      return true;
    case otTempObject:
      if (member == smTempName) c.SetStr(TempName(c));
      return true;
    case otFolderDialog:
      if (member == smFolder) c.SetStr(TempName(c));
      return true;
    case otProjectSection:
      if (member == smSameSection) c.SetObjResult(c.Lib.FindSameSection(c.Value, c.Str(0)));
      if (member == smSectionTitle) c.SetStr(c.Lib.WorkPlaceNodeName(c.Value, true));
      return true;
    case otTypeClass:
      if (member == smTypeModule) c.SetStr(TypeModule(c));
      return true;
    case otVarType:
      if (member == smVarModule) c.SetStr(TypeModule(c));
      if (member == smVarIdent) c.SetStr(c.Lib.GetObjectName(c.P->GetSession().Get(), otVarType, c.Value, -1, 0));
      return true;
    case otBinaryResource: BinaryResourceMember(c, member); return true;
    case otText:
    case otNotepad:
    case otConfigNotepad: NotepadMember(c, objType, member); return true;
    case otResourceParam: ResourceParamMember(c, member); return true;
  }
  return false;
}

void SetServiceMember(const TObjCall& c, Integer objType, Integer member) {
  if (objType != otFolderDialog || member != smFolder) return;
  TABLLibContext* context = ContextOf(c);
  c.Store(context ? context->CreateTempObj(c.AssignedText().c_str(), false) : 0);
}

}  // namespace abllib
