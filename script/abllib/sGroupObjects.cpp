// What scripts and other modules ask about objects of a group type: the
// membership function and the member list are answered here, everything
// else by the module that owns the group's parent type.
#include "AnsiStrings.h"
#include "DataMan.h"
#include "ScriptNames.h"
#include "mGroups.h"

namespace abllib {

// Installs the handlers through which group types take part in scripts and object look-ups. The
// mapping handler announces a type for each group row, with the group's parent type beside it.
// Later calls carry the group's type number; FindGroupModule turns it into the owning module and
// parent type, and the call goes on to that module with the parent type in its place. Membership
// and the member list are read from the groups' own data instead, under a read hold where the rows
// are walked here.
void TpmGroups::AssignScriptEvents() {
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    // Type 0 stands for the module itself; OnGetResult answers calls that carry it without looking
    // for a group.
    mapType("", 0, -1);
    mapIdent("ЗначениеПринадлежитГруппеОбъектов", InGroupFunction, qrv::stInteger, true,
             params({prm("Значение", qrv::stObject), prm("ГруппаОбъектов", qrv::stInteger)}), nullptr);
    qrv::TDataReadHold read(FssObjectGroups);
    for (Integer i = 0; i < FssObjectGroups->RecordCount(); ++i) {
      const void* row = FssObjectGroups->GetRecord(i);
      // Stored number 3 is announced as GroupTypeBase + 3, while the parent type goes out
      // unshifted.
      mapType(FObjTypeName->GetAsString(row), FObjTypeNo->GetAsInteger(row) + GroupTypeBase,
              FParentType->GetAsInteger(row));
    }
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word count) {
    if (!p) return;
    if (objType == 0) {
      // The script passes the value first and the group second, ValueInGroup takes them the other
      // way round, hence 1 before 0.
      p->SetBoolRes(plat::ToWordBool(ValueInGroup(p->GetIntParam(1),
                                                  static_cast<Integer>(p->GetIntParam(0)))));
      return;
    }
    const TObjectGroup group = FindGroupModule(objType);
    TComPtr<qrv::IImplementator> names;
    if (group.ID == -1 ||
        plat::FAILED(group.Module->QueryInterface(qrv::IImplementator::IID, names.PPV())) || !names) {
      // Clearing gives the script an empty result when no group matches or the module has no
      // script interface.
      p->ClearResult();
      return;
    }
    names->GetResult(p, index, static_cast<plat::Word>(group.ParentType), count);
  };
}

// An unknown group type gives a different answer in each handler: an empty name, -1 for a text
// that was not set, 0 for no parent, false for no list.
void TpmGroups::AssignObjectEvents() {
  OnGetObjectName = [this](TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info) {
    const TObjectGroup group = FindGroupModule(info.ObjType);
    if (group.ID == -1) return AnsiString();
    return group.Module->GetObjectName(session, group.ParentType, info.ObjID, info.Flags, info.UsedDate);
  };
  OnSetObjectName = [this](TProjectModule*, qrv::IClientSession* session, Integer objType, plat::NativeInt objID,
                           const AnsiString& text, qrv::IXMLNodes* values) -> plat::NativeInt {
    const TObjectGroup group = FindGroupModule(objType);
    if (group.ID == -1) return -1;
    return group.Module->SetObjectName(session, group.ParentType, objID, text, values);
  };
  OnGetObjectParent = [this](TProjectModule*, Integer objType, plat::NativeInt objID,
                             Integer level) -> plat::NativeInt {
    const TObjectGroup group = FindGroupModule(objType);
    if (group.ID == -1) return 0;
    return group.Module->GetObjectParent(group.ParentType, objID, level);
  };
  OnGetObjectValues = [this](TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) {
    const TObjectGroup group = FindGroupModule(info.ObjType);
    if (group.ID == -1) return false;
    // first and last are record positions, so the hold must cover both the scope look-up and the
    // loop.
    qrv::TDataReadHold read(FssObjGroupValues);
    Integer first = 0, last = -1;
    // A known group without members is still answered with true and an empty list; false is kept
    // for an unknown group.
    if (!FssObjGroupValues->GetInt32Scope(group.ID, first, last)) return true;
    // Both bounds belong to the scope: 4 and 6 give three members.
    for (Integer i = first; i <= last; ++i) {
      const Integer value = FObjValue->GetAsInteger(FssObjGroupValues->GetRecord(i));
      // Member rows keep just the object's number, so the name is asked of the owning module at
      // each listing.
      const AnsiString name = group.Module->GetObjectName(session, group.ParentType, value, -1, 0);
      if (values) values->AddObjRef(name, value);
    }
    return true;
  };
}

}  // namespace abllib
