// The members of the script types "Подразделение" (the object value is a
// subdivision's identifier) and "КСП" (a level code: its members read the
// subdivision of that code or of the nearest existing code above it, and
// assign the subdivision of exactly that code). Reads take the read lock
// of ssDepartments, assignments its write lock; names are stored and
// linked modules asked outside the locks.
#include "mDepartments.h"

#include "CompPrj.h"
#include "DataManRequests.h"
#include "FieldKinds.h"
#include "LevelView.h"
#include "ParamsX.h"
#include "PrjObjects.h"
#include "ScriptArgs.h"
#include "SrvUtils.h"

namespace departs {

using qrv::AsKey;
using qrv::AsPointer;
using qrv::StrParamText;

namespace {

// A null string result reads as empty text, so assigning nothing to a text member stores an empty
// string instead of failing.
AnsiString AssignedText(qrv::IProcessor* p) { return p->GetStrResult() ? p->GetStrResult()->AsAnsiString() : AnsiString(); }
Integer AssignedInt(qrv::IProcessor* p) { return static_cast<Integer>(p->GetIntResult()); }
bool Flag(qrv::IProcessor* p, Integer index) { return p->GetIntParam(index) != 0; }
// Whether a script assigned the empty value of the column's kind.
bool AssignedNothing(qrv::IProcessor* p, qrv::TDataField* field) {
  // The column's script type decides which result slot of the processor holds the value. Zero
  // counts as nothing for numbers, so a script cannot store an explicit 0 in a numeric parameter
  // column: WriteParamField clears the column instead. Types outside the three named cases are
  // judged by the pointer result.
  switch (qrv::DataFieldScriptType(field)) {
    case qrv::stInteger: return p->GetIntResult() == 0;
    case qrv::stFloat: return p->GetFltResult() == 0.0;
    case qrv::stString: return AssignedText(p).empty();
    default: return p->GetPtrResult() == nullptr;
  }
}

}  // namespace

// Runs the reader on the record of the identifier while the read lock is held and hands back its
// result. The reader must return a plain value or a copy, not the buffer or a pointer into it,
// since the lock is released on return. The buffer can be null, which is why the level and code
// part readers test it first.
template <class F>
auto TpmDepartments::WithRecord(Integer id, F read) {
  qrv::TDataReadHold hold(FssDepartments);
  return read(FTree->ByID(id));
}

// One lock covers both the search by code and the reading of the identifier. The caller gets a
// number, not a record, so the subdivision may be gone by the time a later call looks it up again
// under its own lock.
Integer TpmDepartments::NearestID(Integer code) {
  qrv::TDataReadHold hold(FssDepartments);
  return FTree->IDOf(NearestOfCode(code));
}

// ---- "Подразделение"

void TpmDepartments::DepartmentResult(qrv::IProcessor* p, Integer index, Integer id) {
  switch (index) {
    case smShortName:
      qrv::SetTextResult(p, GetPathText(id, Flag(p, 0), Flag(p, 1), false, AsKey(p->GetPtrParam(2))));
      return;
    case smFullName:
      // The first two flags work the other way round from the short name: there a nonzero argument
      // switches the option on, here it switches it off. With both arguments 0 the short form
      // passes false, false and the full form true, true.
      qrv::SetTextResult(p, GetPathText(id, !Flag(p, 0), !Flag(p, 1), true, AsKey(p->GetPtrParam(2))));
      return;
    case smParent:
      p->SetPtrResult(AsPointer(WithRecord(id, [&](const void* b) { return FTree->IDOf(FTree->Parent(b)); })));
      return;
    case smChildren: {
      // The list belongs to the script, which frees it.
      auto* items = plat::Construct<qrv::TItems>();
      TComPtr<qrv::IList> list(plat::Construct<qrv::TListAdapter>(items));
      TComPtr<qrv::IClientSession> session = p->GetSession();
      GetDepartmentList(session.Get(), id, list.Get(), static_cast<Integer>(p->GetIntParam(0)));
      p->RegisterObject(items);
      p->SetPtrResult(items);
      return;
    }
    case smLevel: p->SetIntResult(WithRecord(id, [&](const void* b) { return b ? FTree->Level(b) : 0; })); return;
    case smCode: {
      const bool own = Flag(p, 0);
      // With a zero argument the walk climbs past records whose name reference is below 1, that
      // is, those named by a stored text and not by an organisation. A record with reference -8
      // under a parent with reference 57 thus yields the parent's code. The buffer is null when no
      // ancestor qualifies.
      p->SetPtrResult(AsPointer(WithRecord(id, [&](const void* b) {
        if (!own)
          while (b && FName->GetAsInteger(b) < 1) b = FTree->Parent(b);
        return FTree->CodeOf(b);
      })));
      return;
    }
    case smDismissed:
      // The masked bit is turned into 1 or 0, so scripts see a plain truth value and not the
      // number of the bit.
      p->SetIntResult(WithRecord(id, [&](const void* b) { return FTree->Inherited(b, FOptions) & dopDismissed; }) ? 1 : 0);
      return;
    case smParam:
      p->SetPtrResult(AsPointer(GetDepartmentParam(id, StrParamText(p, 0), AsKey(p->GetPtrParam(1)))));
      return;
    case smImage: p->SetIntResult(GetDepartmentProperty(id, qrv::dpkImage)); return;
    case smOptions: p->SetIntResult(GetDepartmentProperty(id, qrv::dpkOptions)); return;
    case smAccess: p->SetIntResult(UserLinked(id, AsKey(p->GetPtrParam(0))) ? 1 : 0); return;
    case smParamHistory: ExchangeParamHistory(p, id); return;
    // The count includes part 0, the code itself, so valid arguments of the code part member run
    // from 0 to this count less one.
    case smCodeCount: p->SetIntResult(static_cast<Integer>(FCodeFields.size())); return;
    case smCodePart: p->SetIntResult(CodePart(id, static_cast<Integer>(p->GetIntParam(0)))); return;
    case smShortCode: qrv::SetTextResult(p, GetDepartmentString(id, qrv::dskShortName)); return;
    case smCodeText: qrv::SetTextResult(p, GetDepartmentString(id, qrv::dskCode)); return;
    case smFromDate: p->SetPtrResult(qrv::GetLockFieldAsPointerByKey(id, FFromDate)); return;
    case smTillDate: p->SetPtrResult(qrv::GetLockFieldAsPointerByKey(id, FTillDate)); return;
    default: ReadParamField(p, index, id); return;
  }
}

// Whether the user reaches the subdivision by its own links (an explicit
// link, or none at all while implicit rights are on).
bool TpmDepartments::UserLinked(Integer id, Integer userID) {
  // The user is built with a false administrator flag, so the answer rests on the links even when
  // the identifier is an administrator's. UserReaches reads the link table and relies on the
  // caller holding this lock.
  qrv::TDataReadHold read(FssDepUsers);
  return UserReaches(TDepUser{false, userID}, id);
}

void TpmDepartments::ExchangeParamHistory(qrv::IProcessor* p, Integer id) {
  TComPtr<qrv::ISharedParams> shared;
  if (!CheckInterface(shared) || !shared) return;
  // The last argument is inverted: a script that passes 0 here sends true to the parameter
  // service, a nonzero value sends false.
  shared->ExchangeHistoryByName(qrv::otDepartmentCode, id, StrParamText(p, 0),
                                static_cast<qrv::IRelation*>(p->GetPtrParam(1)), plat::ToWordBool(!Flag(p, 2)));
}

Integer TpmDepartments::CodePart(Integer id, Integer part) {
  // The range is checked before the array is indexed. With three code fields, parts 0 to 2 are
  // read and part 3 gives 0. A missing subdivision also gives 0, so the result alone does not tell
  // these cases from a part that is really 0.
  if (part < 0 || part >= static_cast<Integer>(FCodeFields.size())) return 0;
  return WithRecord(id, [&](const void* b) { return b ? CodeParts(b)[static_cast<size_t>(part)] : 0; });
}

void TpmDepartments::AssignDepartment(qrv::IProcessor* p, Integer index, Integer id) {
  TComPtr<qrv::IClientSession> session = p->GetSession();
  // Members that can be read but have no case here, such as the level or the parent, fall through
  // to WriteParamField, which ignores an index that belongs to no parameter column.
  switch (index) {
    case smShortName: SetNameText(id, AssignedText(p)); return;
    case smFullName: SetFullName(id, AssignedText(p)); return;
    // The code is part 0, so this takes the same path as the code part member with argument 0. The
    // difference is the slot: the code arrives as a pointer result, a part as an integer.
    case smCode: ChangeCodePart(session.Get(), id, 0, AsKey(p->GetPtrResult())); return;
    case smParam: SetDepartmentParam(id, StrParamText(p, 0), AsKey(p->GetPtrResult()), AsKey(p->GetPtrParam(1))); return;
    case smImage: ChangeDepartment(id, [&](void* b) { FImage->SetAsInteger(b, AssignedInt(p)); }); return;
    case smOptions: ChangeDepartment(id, [&](void* b) { FOptions->SetAsInteger(b, AssignedInt(p)); }); return;
    case smAccess: LinkUserToDepartment(id, AsKey(p->GetPtrParam(0)), AssignedInt(p) != 0); return;
    case smCodePart: {
      const auto part = static_cast<Integer>(p->GetIntParam(0));
      // A part outside the code fields is dropped without an error, matching the 0 that CodePart
      // returns for it.
      if (part >= 0 && part < static_cast<Integer>(FCodeFields.size()))
        ChangeCodePart(session.Get(), id, part, AssignedInt(p));
      return;
    }
    case smShortCode: ChangeDepartment(id, [&](void* b) { FShortName->SetAsString(b, AssignedText(p)); }); return;
    case smFromDate: qrv::SetLockFieldAsPointerByKey(id, FFromDate, p->GetPtrResult(), false); return;
    case smTillDate: qrv::SetLockFieldAsPointerByKey(id, FTillDate, p->GetPtrResult(), false); return;
    default: WriteParamField(p, index, id); return;
  }
}

// ---- "КСП"

void TpmDepartments::CodeResult(qrv::IProcessor* p, Integer index, Integer code, Integer paramCount) {
  // The subdivision a code stands for: its own or the nearest one above.
  const Integer id = NearestID(code);
  // Keep id and code apart in the cases below. Those that describe a subdivision use id, which may
  // belong to a code higher up; those that compute on the code, such as its value, last code,
  // text, parent and the range test, use the code as given, whether or not a subdivision has it.
  switch (index) {
    case cmName:
      // The text is collected under the read lock and resolved after WithRecord has released it,
      // because resolving may ask other modules. A zero first argument adds the parents' names, a
      // nonzero second one asks for full names.
      qrv::SetTextResult(p, ResolveText(WithRecord(id, [&](const void* b) {
                   return CollectText(b, (Flag(p, 0) ? 0 : qrv::dtfParent) | (Flag(p, 1) ? qrv::dtfFull : 0),
                                      AsKey(p->GetPtrParam(2)));
                 })));
      return;
    case cmValue: p->SetIntResult(code); return;
    case cmOrganization: {
      // A name reference below 1 stands for a stored text, not an organisation, so the own value
      // is cut off at 0: -8 becomes 0, 57 stays 57. Without the flag GetDepartmentName decides.
      const Integer own = GetDepartmentProperty(id, qrv::dpkName);
      p->SetPtrResult(AsPointer(Flag(p, 0) ? std::max(own, 0) : GetDepartmentName(id)));
      return;
    }
    case cmDepartment: p->SetPtrResult(AsPointer(DepartmentOfParts(p, code, paramCount))); return;
    case cmLastCode: p->SetIntResult(LastDepartmentValue(code)); return;
    case cmBelongs: {
      bool belongs = false;
      // Each argument opens a range that ends at its last department value. If the last value of
      // 1200 is 1299, code 1250 belongs to it and 1300 does not. The first hit ends the loop, and
      // a call without arguments gives 0.
      for (Integer i = 0; i < paramCount && !belongs; ++i) {
        const Integer top = AsKey(p->GetPtrParam(i));
        belongs = top <= code && code <= LastDepartmentValue(top);
      }
      p->SetIntResult(belongs ? 1 : 0);
      return;
    }
    case cmKeyNo: p->SetIntResult(GetDepartmentProperty(id, qrv::dpkKeyNo)); return;
    case cmTypes: p->SetIntResult(GetBufferProperty(id, qrv::dpkTypes)); return;
    case cmShortCode: qrv::SetTextResult(p, GetDepartmentString(id, qrv::dskShortName)); return;
    case cmImage: p->SetIntResult(GetDepartmentProperty(id, qrv::dpkImage)); return;
    case cmOptions: p->SetIntResult(GetDepartmentProperty(id, qrv::dpkOptions)); return;
    case cmCodeText: qrv::SetTextResult(p, FlvDepartments->GetCodeDecimalText(code, Flag(p, 0))); return;
    case cmParent: p->SetPtrResult(AsPointer(FlvDepartments->ParentOfCode(code))); return;
    case cmParam:
      p->SetPtrResult(AsPointer(GetDepartmentParam(id, StrParamText(p, 0), AsKey(p->GetPtrParam(1)))));
      return;
    default: ReadParamField(p, index, id); return;
  }
}

// Without arguments every code part is compared, the further ones 0; with
// n arguments the first n parts: the code itself, then argument i for
// part i.
Integer TpmDepartments::DepartmentOfParts(qrv::IProcessor* p, Integer code, Integer paramCount) {
  TCodeParts parts{};
  parts[0] = code;
  const auto count = static_cast<Integer>(FCodeFields.size());
  // Argument 0 is counted but not read, since its place is taken by the code. With three arguments
  // and five code fields, parts 1 and 2 come from arguments 1 and 2, and three parts are compared.
  // The second bound keeps surplus arguments from being written as parts.
  for (Integer i = 1; i < paramCount && i < count; ++i) parts[static_cast<size_t>(i)] = static_cast<Integer>(p->GetIntParam(i));
  const Integer compared = paramCount == 0 ? count : std::min(paramCount, count);
  qrv::TDataReadHold read(FssDepartments);
  Integer first = 0, last = -1;
  // Several subdivisions can share a code and differ in the further parts, so the scope narrows
  // the table to that code and the loop compares the rest. The first match in table order wins;
  // with fewer parts compared, more records can match.
  if (!FssDepartments->GetInt32Scope(code, first, last)) return 0;
  for (Integer i = first; i <= last; ++i) {
    const void* buffer = FssDepartments->GetRecord(i);
    const TCodeParts own = CodeParts(buffer);
    if (std::equal(parts.begin(), parts.begin() + compared, own.begin())) return FTree->IDOf(buffer);
  }
  return 0;
}

void TpmDepartments::AssignCode(qrv::IProcessor* p, Integer index, Integer code) {
  // Unlike a read, an assignment does not climb to a code above: where no subdivision is found the
  // value is dropped without an error, so an ancestor is not changed by mistake.
  const Integer id = FindDepartment(code, nullptr);
  if (id == 0) return;
  switch (index) {
    case cmName:
      if (Flag(p, 1))
        ChangeDepartment(id, [&](void* b) { FFullName->SetAsString(b, AssignedText(p)); });
      else
        SetNameText(id, AssignedText(p));
      return;
    case cmOrganization: ChangeDepartment(id, [&](void* b) { FName->SetAsInteger(b, AsKey(p->GetPtrResult())); }); return;
    case cmKeyNo: ChangeDepartment(id, [&](void* b) { FKeyNo->SetAsInteger(b, AssignedInt(p)); }); return;
    case cmTypes: ChangeDepartment(id, [&](void* b) { FDepTypes->SetAsInteger(b, AssignedInt(p)); }); return;
    case cmShortCode: ChangeDepartment(id, [&](void* b) { FShortName->SetAsString(b, AssignedText(p)); }); return;
    case cmParam: SetDepartmentParam(id, StrParamText(p, 0), AsKey(p->GetPtrResult()), AsKey(p->GetPtrParam(1))); return;
    case cmImage: ChangeDepartment(id, [&](void* b) { FImage->SetAsInteger(b, AssignedInt(p)); }); return;
    case cmOptions: ChangeDepartment(id, [&](void* b) { FOptions->SetAsInteger(b, AssignedInt(p)); }); return;
    default: WriteParamField(p, index, id); return;
  }
}

// ---- parameter columns, numbered by their index

qrv::TDataField* TpmDepartments::ParamFieldOf(Integer index) const {
  // Parameter columns share the index space with the fixed members, so the default cases above
  // pass their index here. The search compares the column's own index, not its position in the
  // list, and a null result makes both callers do nothing.
  if (index < 0 || index >= qrv::otDepartmentCode) return nullptr;
  for (qrv::TDataField* field : FParamFields)
    if (field->Index() == index) return field;
  return nullptr;
}

// The value of the subdivision or, where it has none, of its nearest
// ancestor that has one.
void TpmDepartments::ReadParamField(qrv::IProcessor* p, Integer index, Integer id) {
  qrv::TDataField* field = ParamFieldOf(index);
  if (!field) return;
  qrv::TDataReadHold read(FssDepartments);
  // The climb starts at the record itself and stops at the first one whose column is filled. If
  // only the grandparent holds 5, the grandchild reads 5. When nobody on the path has a value, the
  // result is still set, from a null buffer.
  void* buffer = FTree->ByID(id);
  while (buffer && field->IsNull(buffer)) buffer = FTree->Parent(buffer);
  qrv::DataManGetResult(p, field, buffer);
}

void TpmDepartments::WriteParamField(qrv::IProcessor* p, Integer index, Integer id) {
  qrv::TDataField* field = ParamFieldOf(index);
  if (!field) return;
  ChangeDepartment(id, [&](void* b) {
    // Clearing instead of storing an empty value is what brings inheritance back. Assigning 0 to
    // an integer column under a parent that holds 5 makes the next read return 5, because
    // ReadParamField skips null columns.
    if (AssignedNothing(p, field))
      field->Clear(b);
    else
      qrv::DataManSetResult(p, field, b);
  });
}

}  // namespace departs
