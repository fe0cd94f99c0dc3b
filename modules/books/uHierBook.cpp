#include "uHierBook.h"

#include "AnsiStrings.h"
#include "CodePage.h"
#include "FormatText.h"
#include "Relation.h"
#include "ScriptArgs.h"
#include "SrvUtils.h"
#include "UText.h"
#include "ValueTexts.h"
#include "ListedRelation.h"

#include <algorithm>

namespace books {

using qrv::AsKey;
using qrv::AsPointer;

const char* const BadParentMessage = "Недопустимая родительская запись";

namespace {

// Script members of a record.
enum : Integer {
  rmCode = 6501, rmName, rmParent, rmFromDate, rmTillDate, rmVersion,
  rmAsString, rmAsInteger, rmAsFloat, rmAsObject, rmClass, rmCreate
};

}  // namespace

qrv::TRelation* THierBook::CreateRelation() {
  return plat::Construct<qrv::TListedRelation<THierBook>>(Identifier(), this);
}

void THierBook::RecordListed(void* rec, bool added) {
  const Integer key = IntOf(rec, hfID);
  if (added) {
    FByKey[key] = rec;
    return;
  }
  auto it = FByKey.find(key);
  if (it != FByKey.end() && it->second == rec) FByKey.erase(it);
}

void THierBook::SetMask(const AnsiString& value) {
  FMask = value;
  std::replace(FMask.begin(), FMask.end(), '0', 'a');
}

// The map answers for the records the relation reported; the data layer's
// own key search covers any it listed without a word.
void* THierBook::FindRecord(Integer id) {
  if (id == 0 || !Active()) return nullptr;
  auto it = FByKey.find(id);
  if (it != FByKey.end() && IntOf(it->second, hfID) == id) return it->second;
  void* rec = nullptr;
  return FindInt32KeyBuffer(id, rec) ? rec : nullptr;
}

// The records loaded by the opening entered the relation unreported.
void THierBook::DoAfterOperation(qrv::TDataOperation operation) {
  if (operation == qrv::doOpen) {
    FByKey.clear();
    for (Integer i = 0; i < RecordCount(); ++i) FByKey[IntOf(GetRecord(i), hfID)] = GetRecord(i);
  }
  TPrjDataManager::DoAfterOperation(operation);
}

AnsiString THierBook::BookName(const void* rec, Integer flags) {
  switch (flags) {
    case 1:
    case 3:
    case 4: return TextOf(rec, hfCode);
    case 2: return TextOf(rec, hfCode) + " (" + TextOf(rec, hfName) + ")";
    default: return TextOf(rec, hfName);
  }
}

bool THierBook::GetBookName(Integer id, Integer flags, AnsiString& text) {
  qrv::TDataReadHold hold(this);
  const void* rec = FindRecord(id);
  if (!rec) return false;
  text = BookName(rec, flags);
  return true;
}

Integer THierBook::GetGroupID(Integer id) {
  qrv::TDataReadHold hold(this);
  const void* rec = FindRecord(id);
  return rec ? IntOf(rec, hfGroupID) : 0;
}

void THierBook::InitNewRecord(void* buffer, Integer groupID) {
  qrv::TDataReadHold hold(this);
  if (const void* parent = FindRecord(groupID)) GetField(hfCode)->SetAsString(buffer, TextOf(parent, hfCode));
}

bool THierBook::MatchList(qrv::IAnsiStrings* list, const AnsiString& text) {
  if (!list) return false;
  qrv::TDataReadHold hold(this);
  for (Integer i = 0; i < RecordCount(); ++i) {
    const void* rec = GetRecord(i);
    if (plat::AnsiUpperCase(TextOf(rec, hfCode) + TextOf(rec, hfName)).find(text) != AnsiString::npos)
      list->AddObjRef(BookName(rec, 2), IntOf(rec, hfID));
  }
  return list->Get_Count() > 0;
}

bool THierBook::ChildRange(Integer groupID, Integer& first, Integer& last) {
  return Active() && GetInt32Scope(groupID, first, last) && first <= last;
}

bool THierBook::ValidParent(Integer id, Integer groupID) {
  if (groupID == 0) return true;
  // A chain longer than the book is a loop already in the table.
  Integer steps = RecordCount();
  for (Integer ancestor = groupID; ancestor != 0 && steps-- >= 0;) {
    if (ancestor == id) return false;
    const void* rec = FindRecord(ancestor);
    if (!rec) return ancestor != groupID;
    ancestor = IntOf(rec, hfGroupID);
    if (ancestor == 0) return true;
  }
  return false;
}

template <class F>
bool THierBook::ChangeRecord(Integer id, F change) {
  qrv::TDataWriteHold hold(this);
  void* rec = FindRecord(id);
  if (!rec) return false;
  change(rec);
  ModifyRecord(rec);
  return true;
}

bool THierBook::MoveRecord(Integer id, Integer groupID) {
  {
    qrv::TDataReadHold hold(this);
    if (!FindRecord(id)) return false;
    if (!ValidParent(id, groupID)) throw qrv::EWorkFlowError(BadParentMessage);
  }
  return ChangeRecord(id, [&](void* rec) { GetField(hfGroupID)->SetAsInteger(rec, groupID); });
}

Integer THierBook::CreateChild(Integer groupID, const AnsiString& code, const AnsiString& name) {
  qrv::TDataWriteHold hold(this);
  if (!ValidParent(0, groupID)) throw qrv::EWorkFlowError(BadParentMessage);
  void* rec = CreateRecord();
  try {
    GetField(hfCode)->SetAsString(rec, code);
    GetField(hfName)->SetAsString(rec, name);
    GetField(hfGroupID)->SetAsInteger(rec, groupID);
    if (!InsertRecord(rec)) throw qrv::EWorkFlowError("Запись не добавлена");
  } catch (...) {
    DisposeRecord(rec);
    throw;
  }
  return IntOf(rec, hfID);
}

// ---- script members

void THierBook::GetResult(qrv::IProcessor* p, Integer index, Integer id) {
  if (index == rmCreate) {
    if (p->GetWatching()) {
      p->DisableWatch();
      return;
    }
    p->SetPtrResult(AsPointer(CreateChild(id, qrv::StrParamText(p, 0), qrv::StrParamText(p, 1))));
    return;
  }
  if (index == rmClass) {
    p->SetPtrResult(AsPointer(ObjType()));
    return;
  }
  if (id == 0) return;
  qrv::TDataReadHold hold(this);
  ReadMember(p, index, FindRecord(id));
}

void THierBook::ReadMember(qrv::IProcessor* p, Integer index, const void* rec) {
  auto text = [&](Integer field) { p->GetStrResult()->Assign(rec ? TextOf(rec, field) : AnsiString()); };
  auto pointer = [&](Integer field) { p->SetPtrResult(AsPointer(rec ? IntOf(rec, field) : 0)); };
  qrv::TDataField* labelled = nullptr;
  if (index >= rmAsString && index <= rmAsObject && rec) labelled = qrv::FindDisplayLabelField(this, qrv::StrParamText(p, 0));
  switch (index) {
    case rmCode: text(hfCode); break;
    case rmName: text(hfName); break;
    case rmParent: pointer(hfGroupID); break;
    case rmFromDate: pointer(hfFromDate); break;
    case rmTillDate: pointer(hfTillDate); break;
    case rmVersion: p->SetIntResult(rec ? IntOf(rec, hfVersion) : 0); break;
    case rmAsString: p->GetStrResult()->Assign(labelled ? labelled->GetText(rec, nullptr) : AnsiString()); break;
    case rmAsInteger: p->SetIntResult(labelled ? labelled->GetAsInteger(rec) : 0); break;
    case rmAsFloat: p->SetFltResult(labelled ? labelled->GetAsFloat(rec) : 0.0); break;
    case rmAsObject: p->SetPtrResult(AsPointer(labelled ? labelled->GetAsInteger(rec) : 0)); break;
    default: break;
  }
}

void THierBook::SetResult(qrv::IProcessor* p, Integer index, Integer id) {
  if (id == 0 || index == rmClass || index == rmCreate) return;
  if (index == rmParent) {
    MoveRecord(id, AsKey(p->GetPtrResult()));
    return;
  }
  qrv::TDataField* field = nullptr;
  switch (index) {
    case rmCode: field = GetField(hfCode); break;
    case rmName: field = GetField(hfName); break;
    case rmFromDate: field = GetField(hfFromDate); break;
    case rmTillDate: field = GetField(hfTillDate); break;
    case rmVersion: field = GetField(hfVersion); break;
    case rmAsString:
    case rmAsInteger:
    case rmAsFloat:
    case rmAsObject: field = qrv::FindDisplayLabelField(this, qrv::StrParamText(p, 0)); break;
    default: return;
  }
  if (!field) return;
  // A label that reaches the parent moves the record as "Родитель" does.
  if (field == GetField(hfGroupID)) {
    MoveRecord(id, index == rmAsString ? plat::StrToIntDef(p->GetStrResult()->AsAnsiString(), 0)
                   : index == rmAsObject ? AsKey(p->GetPtrResult())
                                         : static_cast<Integer>(p->GetIntResult()));
    return;
  }
  ChangeRecord(id, [&](void* rec) {
    switch (index) {
      case rmCode:
      case rmName: field->SetAsString(rec, p->GetStrResult()->AsAnsiString()); break;
      case rmAsString: field->SetText(rec, nullptr, p->GetStrResult()->AsAnsiString()); break;
      case rmVersion:
      case rmAsInteger: field->SetAsInteger(rec, static_cast<Integer>(p->GetIntResult())); break;
      case rmAsFloat: field->SetAsFloat(rec, p->GetFltResult()); break;
      default: field->SetAsInteger(rec, AsKey(p->GetPtrResult())); break;
    }
  });
}

}  // namespace books
