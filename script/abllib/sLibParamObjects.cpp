// Utility procedures on objects of any module's type: names, parameters,
// lists, editing, creating and deleting. The call is packed as a parameter
// value of the type (the owning module's class in the first argument, the
// type number in the second) and handed to the framework's routines, which
// find the owning module; a module that cannot be reached gives their
// neutral answers.
#include "ParamObjects.h"
#include "PrjObjects.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "sLibCall.h"

#include <memory>

namespace abllib {

namespace {

using qrv::TParamObjectInfo;

enum : Integer {
  pnObjectName = 135,
  pnParamRef = 153,
  pnParamText = 154,
  pnParamList = 155,
  pnLastValue = 156,
  pnOptions = 158,
  pnValueList = 164,
  pnEditObject = 165,
  pnObjectOfText = 166,
  pnParamInfo = 167,
  pnParent = 170,
  pnCreateObject = 172,
  pnObjectExists = 173,
  pnDeleteObject = 174,
};

constexpr Integer NoObjRef = -1;

// The value the call is about; refArg names the argument holding the
// object's reference, NoObjRef for none.
TParamObjectInfo ObjectInfo(const TCall& c, Integer refArg) {
  TParamObjectInfo info;
  info.Context = ContextOf(c);
  info.SetGUIDInfo(c.Str(0));
  info.DataType = c.Int32(1);
  info.ObjRef = refArg == NoObjRef ? 0 : c.Int(refArg);
  return info;
}

// Asks the client to pick one of several candidates; the reference of the
// one picked, current when the client picked outside the list, 0 when it
// declined or gave no answer.
plat::NativeInt PickCandidate(const TCall& c, qrv::TXMLNodes& candidates, plat::NativeInt current) {
  qrv::TAnsiStrings names;
  for (Integer i = 0; i < candidates.Count(); ++i) names.Add(candidates.Strings(i));
  TClientRequest request = NewClientRequest("programs", "SelectListIndex");
  request->Set_Param("Caption", c.Str(2));
  request->Set_Param("Items", names.GetCommaText());
  request->Set_IntPrm("Index", 0);
  qrv::TXMLNodes* reply = AskClient(c, *request);
  if (!reply || !reply->GetBoolVal("Result")) return 0;
  const plat::Int64 index = reply->GetIntVal("Index");
  return index >= 0 && index < candidates.Count() ? candidates.GetObjectValue(static_cast<Integer>(index)) : current;
}

plat::NativeInt ObjectOfText(const TCall& c) {
  TParamObjectInfo info = ObjectInfo(c, 3);
  if (c.Int(4) == 0) return qrv::SetParamObjectText(info, c.Str(2), nullptr);
  // The owning module lists the candidates as items of this node.
  TClientRequest candidates(plat::Construct<qrv::TXMLRequest>());
  const plat::NativeInt found = qrv::SetParamObjectText(info, c.Str(2), candidates.get());
  return candidates->Count() > 1 ? PickCandidate(c, *candidates, found) : found;
}

Integer EditObject(const TCall& c) {
  TParamObjectInfo info = ObjectInfo(c, 2);
  if (!qrv::EditParamObject(info, ListArg<plat::TList>(c, 3), c.P->GetStopFlag())) return 0;
  c.P->SetIntParam(2, info.ObjRef);
  return 1;
}

// The variables receive the class and type number of the parameter's own type.
void ParamInfo(const TCall& c) {
  TParamObjectInfo info = ObjectInfo(c, NoObjRef);
  if (!qrv::CheckObjectParamInfo(info, c.Str(2))) return;
  c.P->GetStrParam(3)->Assign(info.Ident);
  c.P->SetIntParam(4, info.DataType);
}

}  // namespace

bool RunParamObjectProc(const TCall& c, Integer number) {
  qrv::IProcessor* p = c.P;
  switch (number) {
    case pnObjectName: {
      TParamObjectInfo info = ObjectInfo(c, 2);
      c.SetStr(qrv::GetParamObjectText(info, c.Int32(3), c.ObjArg(4)));
      return true;
    }
    case pnParamRef: {
      TParamObjectInfo info = ObjectInfo(c, 2);
      p->SetPtrResult(qrv::AsPointer(static_cast<Integer>(qrv::GetObjectParamRef(info, c.Str(3), c.ObjArg(4)))));
      return true;
    }
    case pnParamText: {
      TParamObjectInfo info = ObjectInfo(c, 2);
      c.SetStr(qrv::GetObjectParamText(info, c.Str(3), c.Int32(4), c.ObjArg(5)));
      return true;
    }
    case pnParamList:
      if (auto* list = ListArg<qrv::TAnsiStrings>(c, 2)) {
        TParamObjectInfo info = ObjectInfo(c, NoObjRef);
        qrv::GetObjectParamList(info, list);
      }
      return true;
    case pnLastValue: {
      TParamObjectInfo info = ObjectInfo(c, 2);
      p->SetIntResult(qrv::GetParamObjectLastValue(info));
      return true;
    }
    case pnOptions: {
      TParamObjectInfo info = ObjectInfo(c, NoObjRef);
      p->SetIntResult(qrv::GetParamObjectOptions(info));
      return true;
    }
    case pnValueList:
      if (auto* list = ListArg<qrv::TAnsiStrings>(c, 2)) {
        TParamObjectInfo info = ObjectInfo(c, 3);
        qrv::GetParamObjectValues(info, list);
      }
      return true;
    case pnEditObject: p->SetIntResult(EditObject(c)); return true;
    case pnObjectOfText: p->SetIntResult(ObjectOfText(c)); return true;
    case pnParamInfo: ParamInfo(c); return true;
    case pnParent: {
      TParamObjectInfo info = ObjectInfo(c, 2);
      p->SetIntResult(qrv::GetParamObjectParent(info, c.Int32(3)));
      return true;
    }
    case pnCreateObject: {
      TParamObjectInfo info = ObjectInfo(c, NoObjRef);
      p->SetPtrResult(qrv::AsPointer(static_cast<Integer>(qrv::CreateParamObjectInstance(info))));
      return true;
    }
    case pnObjectExists: p->SetIntResult(0); return true;
    case pnDeleteObject: {
      TParamObjectInfo info = ObjectInfo(c, 2);
      p->SetIntResult(qrv::DeleteParamObjectInstance(info) ? 1 : 0);
      return true;
    }
  }
  return false;
}

// Both framework routines keep nothing; the assignment is passed on so a
// store that learns to keep values needs no change here.
bool AssignParamObjectProc(const TCall& c, Integer number) {
  if (number != pnParamRef && number != pnParamText) return false;
  TParamObjectInfo info = ObjectInfo(c, 2);
  if (number == pnParamRef)
    qrv::SetObjectParamRef(info, c.Str(3), qrv::AsKey(c.P->GetPtrResult()), 0);
  else
    qrv::SetObjectParamText(info, c.Str(3), c.P->GetStrResult()->AsAnsiString(), 0);
  return true;
}

}  // namespace abllib
