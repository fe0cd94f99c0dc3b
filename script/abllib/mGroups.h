// Object groups ("groups", module 61): a group picks some objects of one
// type that another module owns. "ObjectGroups" keeps one row per group and
// "ObjGroupValues" one row per member. To scripts, group n is the type
// 7000 + n, derived from the owner's type; every question
// about such an object except membership and the member list goes to the
// module that owns the parent type, with the parent type put in place of
// the group's.
//
// Rules the module keeps:
//  1. Every read of the two tables is made under the table's read lock,
//     released on every path, also when the owning module raises.
//  2. The web grid writes the tables; only the administrator or a user with
//     the configuration right may. A group's number lies in 1..58535, so
//     that its type still fits 16 bits, and is unique; its parent type is
//     no group type. The same is checked again when a call is handed on, so
//     a stored loop of groups is never followed.
//  3. Member rows of a deleted group stay in their table; rows naming no
//     group are never reached.
#pragma once
#include "ProjectModule.h"

namespace qrv {
class TDataField;
class TDataManager;
class TQueryManager;
class TRecordManager;
}  // namespace qrv

namespace abllib {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;

constexpr Integer GroupsModuleID = 61;
// A group numbered n is the script object type GroupTypeBase + n.
constexpr Integer GroupTypeBase = 7000;
constexpr Integer MaxGroupNumber = 65535 - GroupTypeBase;
// The global function telling whether a value belongs to a group.
constexpr Integer InGroupFunction = 101;

// A group's row as the module reads it.
struct TObjectGroup {
  Integer ID = -1;          // -1: no such group
  Integer ParentType = 0;
  TComPtr<qrv::IProjectModule> Module;  // the owner of the parent type
};

class TpmGroups : public qrv::TElementImpl<TpmGroups, qrv::TProjectModule> {
 public:
  explicit TpmGroups(plat::TComponent* owner = nullptr);

  static AnsiString StrGUID() { return "{081A1BDA-88A0-4407-BAF1-03F8F436490D}"; }
  static AnsiString WebIdent() { return "groups"; }
  Integer Version() override { return 268770220; }

  // The group of a script object type with the module that owns its parent
  // type; ID -1 when the type is no group, its parent is a group type, or
  // the owner cannot be bound.
  TObjectGroup FindGroupModule(Integer objType);
  // True when the group of that script type lists the value.
  bool ValueInGroup(plat::Int64 groupType, Integer value);

 private:
  void CreateTables();
  void CheckTables();
  void AssignScriptEvents();
  void AssignObjectEvents();
  void AssignFieldTexts();
  void CheckGroupRow(const void* row);
  bool HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetGroupParentTypes(qrv::IClientSession* session, qrv::IXMLRequest* request);
  void GetGroupObjValues(qrv::IClientSession* session, qrv::IXMLRequest* request);
  bool DelegateRequest(qrv::IClientSession* session, qrv::IXMLRequest* request);
  // The class identifier text of the module a group row names; empty
  // without the configurator.
  AnsiString GroupModuleClass(const void* row);
  // The group row of a key; nil for none. The caller holds the read lock
  // when it needs one.
  void* GroupRowByID(Integer id);
  void* GroupRowByNumber(Integer number);
  bool IsGroupType(Integer objType);

  qrv::TQueryManager* FqmMain = nullptr;
  qrv::TDataManager* FssObjectGroups = nullptr;
  qrv::TDataManager* FssObjGroupValues = nullptr;
  qrv::TRecordManager* FrmMain = nullptr;
  qrv::TDataField* FGroupID = nullptr;
  qrv::TDataField* FObjTypeNo = nullptr;
  qrv::TDataField* FParentType = nullptr;
  qrv::TDataField* FObjTypeName = nullptr;
  qrv::TDataField* FCLSID = nullptr;
  qrv::TDataField* FModule = nullptr;
  qrv::TDataField* FValueGroupID = nullptr;
  qrv::TDataField* FObjValue = nullptr;
};

}  // namespace abllib
