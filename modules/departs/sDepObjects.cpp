// The object protocol of subdivisions (2773 by code, 2774 an organisation's
// subdivision by code, 2790 by identifier): their texts, the value lists of
// pickers, parents, last values, the table lookup, a typed text turned back
// into a subdivision, and the check when another module changes or removes
// an object a subdivision refers to.
#include "mDepartments.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "LevelView.h"
#include "StrUtils.h"
#include "StringsX.h"
#include "UText.h"
#include "XMLTree.h"

#include <algorithm>

namespace departs {

namespace {

// The width of the value store's table that holds the INN texts.
constexpr Integer INNTextWidth = 32;

}  // namespace

// Binds the module's object events to the methods below. The handlers capture this, and they
// narrow the platform's wide keys to the 32-bit integers that codes and identifiers use here.
void TpmDepartments::AssignObjectEvents() {
  OnGetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info) {
    return ObjectName(session, info);
  };
  OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType, plat::NativeInt,
                           const AnsiString& text, qrv::IXMLNodes* values) {
    return ObjectFromText(session, objType, text, values);
  };
  OnGetObjectValues = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) {
    ObjectValues(session, info.ObjType, values);
    return true;
  };
  OnLastObjectValue = [this](qrv::TProjectModule*, Integer objType, plat::NativeInt objID) -> plat::NativeInt {
    // A code stands for a whole range, so its last value closes that range. For other object types
    // the value is its own last value and comes back unchanged.
    return objType == qrv::otDepartmentCode ? LastDepartmentValue(static_cast<Integer>(objID)) : objID;
  };
  OnGetObjectParent = [this](qrv::TProjectModule*, Integer objType, plat::NativeInt objID, Integer level) {
    return static_cast<plat::NativeInt>(ObjectParent(objType, static_cast<Integer>(objID), level));
  };
  // False from this handler refuses the change of the other object; the reason travels in info.
  OnValidateObject = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType,
                            plat::NativeInt oldKey, plat::NativeInt newKey, qrv::IXMLNodes* info) {
    return ValidateChange(session, objType, static_cast<Integer>(oldKey), static_cast<Integer>(newKey), info);
  };
  OnFindDataMan = [this](qrv::TProjectModule*, qrv::TText& tableName) -> qrv::TDataManager* {
    return plat::AnsiSameText(tableName.AsAnsiString(), FssDepartments->TableName()) ? FssDepartments : nullptr;
  };
}

// ---- texts

AnsiString TpmDepartments::ObjectName(qrv::IClientSession*, const qrv::TObjectValueInfo& info) {
  const auto key = static_cast<Integer>(info.ObjID);
  const Integer date = info.UsedDate;
  if (info.ObjType == qrv::otDepartmentCode) {
    if (key == 0) return AnsiString();
    // Prepared before the switch because several forms fall back to the formatted code when there
    // is no name. The full name form does not: it may come back empty.
    const AnsiString formatted = FlvDepartments->GetCodeDecimalText(key, true);
    switch (info.Flags) {
      case qrv::onfFullName: return GetCodeNameText(key, true, true, date);
      case qrv::onfShortName: {
        const AnsiString shortName = GetDepartmentString(NearestID(key), qrv::dskShortName);
        // The order is short name, then, if names are typed as text, the dated name, then the
        // formatted code. With typing by name off, an empty short name leads straight to the code.
        if (!shortName.empty() || !FEditTextAsName) return shortName.empty() ? formatted : shortName;
        const AnsiString name = GetCodeNameText(key, true, false, date);
        return name.empty() ? formatted : name;
      }
      case qrv::onfObjPrompt: {
        const AnsiString name = GetCodeNameText(key, true, true, date);
        return name.empty() ? formatted : plat::Format("%s (%s)", {name, formatted});
      }
      case qrv::onfEditText:
        // The editable text has to be something ObjectFromText can take back: a name when names
        // are typed as text, otherwise the code in its unformatted variant. The date is passed as
        // 0 here, not taken from the request.
        return FEditTextAsName ? GetCodeNameText(key, false, false, 0) : FlvDepartments->GetCodeDecimalText(key, false);
      case qrv::onfCode: return formatted;
      default: {
        const AnsiString name = GetCodeNameText(key, true, false, date);
        return name.empty() ? formatted : name;
      }
    }
  }
  if (info.ObjType != qrv::otDepartment) return AnsiString();
  switch (info.Flags) {
    case qrv::onfFullName: return GetPathText(key, false, true, true, date);
    case qrv::onfShortName: {
      // An identifier names one record, so the short name is read directly and not through the
      // nearest code. Where it is empty the path text takes its place, with no fallback to the
      // code.
      const AnsiString shortName = GetDepartmentString(key, qrv::dskShortName);
      return shortName.empty() ? GetPathText(key, false, false, false, date) : shortName;
    }
    case qrv::onfObjPrompt: return GetPathText(key, true, true, true, date);
    case qrv::onfCode: return GetDepartmentString(key, qrv::dskCode);
    default: return GetPathText(key, false, false, false, date);
  }
}

// ---- value lists

// The subdivisions of the session's organisation a picker offers, each as
// its name with the parent's name and its code or identifier.
void TpmDepartments::ObjectValues(qrv::IClientSession* session, Integer objType, qrv::IAnsiStrings* values) {
  if (!values ||
      (objType != qrv::otDepartmentCode && objType != qrv::otOrgDepartmentCode && objType != qrv::otDepartment))
    return;
  const TDepUser user = SessionUser(session);
  const Integer org = session ? session->GetOrgTypeCls() : 0;
  std::vector<std::pair<TDepText, Integer>> found;
  {
    qrv::TDataReadHold read(FssDepartments);
    qrv::TDataReadHold users(FssDepUsers);
    // An administrator's links are not collected; the administrator flag in user is what Reaches
    // has to go by then.
    const TDepLinks links = user.Admin ? TDepLinks{} : CollectLinks(user.UserID);
    const void* root = org >= 1 ? NearestOfCode(org) : nullptr;
    // An organisation whose code leads to no subdivision gets an empty list. Without this return
    // the null root would make the walk start from the whole tree, as it does for a session with
    // no organisation.
    if (org >= 1 && !root) return;
    const TDepCheck check = [&](const void* buffer) {
      const Integer id = FTree->IDOf(buffer);
      if (!Reaches(user, ListedID(links.Linked, id), ListedID(links.Mine, id))) return false;
      if (objType == qrv::otDepartment) return (FOptions->GetAsInteger(buffer) & dopHidden) == 0;
      const TCodeParts parts = CodeParts(buffer);
      // A code picker returns the code alone, which cannot tell apart records that differ in
      // further parts, so only those with zeros there are offered: 1200, 0, 0 passes and 1200, 3,
      // 0 does not.
      if (std::any_of(parts.begin() + 1, parts.end(), [](Integer part) { return part != 0; })) return false;
      if (FName->GetAsInteger(buffer) >= 1) return true;
      // A subdivision without an organisation of its own is offered for the plain code type if it
      // has a short name or is marked for choice. The type for an organisation's subdivisions
      // leaves it out.
      return objType == qrv::otDepartmentCode &&
             (!FShortName->GetAsString(buffer).empty() || (FOptions->GetAsInteger(buffer) & dopInChoice));
    };
    std::vector<Integer> ids;
    FTree->Walk(root, qrv::dlfDescendants | (org != 0 ? qrv::dlfSelf : 0), check, ids);
    found.reserve(ids.size());
    for (const Integer id : ids) {
      const void* buffer = FTree->ByID(id);
      found.emplace_back(CollectText(buffer, qrv::dtfParent, 0),
                         objType == qrv::otDepartment ? id : FTree->CodeOf(buffer));
    }
  }
  // Names are resolved and added after the block has released both locks, because resolving may
  // ask other modules.
  for (const auto& [text, value] : found) values->AddObjRef(ResolveText(text), value);
}

// ---- navigation

Integer TpmDepartments::ObjectParent(Integer objType, Integer key, Integer level) {
  if (objType == qrv::otDepartment) return GetDepartmentProperty(key, qrv::dpkParent);
  if (objType != qrv::otDepartmentCode) return 0;
  Integer code = FlvDepartments->ParentOfCode(key);
  if (level < 0) return code;
  // The climb starts at the key itself, so a code already at or above the wanted level is returned
  // as it is. If each parent is one level up, a code of level 3 asked for level 1 climbs twice.
  // The test for a positive code ends the loop at the top.
  for (code = key; code > 0 && FlvDepartments->LevelOfCode(code) > level;) code = FlvDepartments->ParentOfCode(code);
  return code;
}

// ---- a typed text as a subdivision

// Undecided is -1. The INN, the short name (when names are typed as text),
// then the names the session's user may reach: one match decides, several
// are offered back in values.
plat::NativeInt TpmDepartments::ObjectFromText(qrv::IClientSession* session, Integer objType, const AnsiString& text,
                                               qrv::IXMLNodes* values) {
  if (text.empty() || (objType != qrv::otDepartmentCode && objType != qrv::otDepartment)) return -1;
  const bool byCode = objType == qrv::otDepartmentCode;
  // Chooses which key the caller's object type expects. It reads the record, so it runs inside
  // FirstKey, under that method's lock.
  auto keyOf = [&](const void* buffer) { return byCode ? FTree->CodeOf(buffer) : FTree->IDOf(buffer); };
  TComPtr<qrv::IStringManager> strings;
  if (FINNField && CheckInterface(strings) && strings) {
    const Integer inn = strings->FindStrChars(text.c_str(), INNTextWidth, plat::WordFalse);
    // Zero means the string store does not hold the text, so no record can carry it as its INN.
    // Without this test the search would match the records whose INN reference is 0.
    if (inn != 0)
      if (const Integer key = FirstKey(keyOf, [&](const void* b) { return FINNField->GetAsInteger(b) == inn; }))
        return key;
  }
  if (FEditTextAsName)
    if (const Integer key = FirstKey(keyOf, [&](const void* b) { return FShortName->GetAsString(b) == text; }))
      return key;
  // The name search needs a list to offer its candidates in. Without one, or with a nonzero tag on
  // it, the text stays undecided even if it would match a name or read as a number.
  if (!values || values->Get_Tag() != 0) return -1;
  qrv::TXMLNodes* list = values->Get_Handle();
  const std::vector<std::pair<Integer, AnsiString>> candidates = NamesLike(session, text, byCode);
  for (const auto& [key, name] : candidates) list->AddObjectValue(name, key);
  if (candidates.size() == 1) return candidates.front().first;
  if (candidates.size() > 1) {
    // Equal names are told apart by their codes, so each line gets its code in front, in the form
    // "[code] name". This is done for several matches; a single one is returned at once with its
    // line left plain.
    if (byCode)
      for (Integer i = 0; i < list->Count(); ++i)
        list->Put(i, "[" + FlvDepartments->GetCodeDecimalText(static_cast<Integer>(list->GetObjectValue(i)), true) +
                         "] " + list->Strings(i));
    return -1;
  }
  if (!byCode) return -1;
  Integer number = 0;
  // As a last resort the text is read as a code, limited to as many characters as a code has
  // digits. With six digits, "120300 Archive" is cut to "120300" and gives 120300. The number is
  // returned without looking for a subdivision that has it.
  const AnsiString digits = text.substr(0, static_cast<size_t>(CodeDigits()));
  return plat::TryStrToInt(digits, number) ? number : -1;
}

// Scans in table order and stops at the first match. Both functions run under the read lock, and 0
// means no match, so callers treat a key of 0 as not found.
Integer TpmDepartments::FirstKey(const std::function<Integer(const void*)>& keyOf,
                                 const std::function<bool(const void*)>& match) {
  qrv::TDataReadHold read(FssDepartments);
  for (Integer i = 0; i < FssDepartments->RecordCount(); ++i) {
    const void* buffer = FssDepartments->GetRecord(i);
    if (match(buffer)) return keyOf(buffer);
  }
  return 0;
}

// The visible subdivisions the user may reach whose name is the text (in
// order), begins with it (before all others) or holds it elsewhere.
std::vector<std::pair<Integer, AnsiString>> TpmDepartments::NamesLike(qrv::IClientSession* session,
                                                                      const AnsiString& text, bool byCode) {
  const TDepUser user = SessionUser(session);
  std::vector<std::pair<Integer, TNamePiece>> named;
  {
    // The locks are taken in the order departments, users, names, in line with the other methods
    // here. Keep that order when adding one: two threads taking them in opposite orders could wait
    // for each other.
    qrv::TDataReadHold read(FssDepartments);
    qrv::TDataReadHold users(FssDepUsers);
    qrv::TDataReadHold names(FssDepNames);
    // An empty link table restricts nobody, so the check of each record is skipped.
    const bool nobodyLinked = FssDepUsers->IsEmpty();
    for (Integer i = 0; i < FssDepartments->RecordCount(); ++i) {
      const void* buffer = FssDepartments->GetRecord(i);
      if ((FOptions->GetAsInteger(buffer) & dopHidden) ||
          !(nobodyLinked || UserReaches(user, FTree->IDOf(buffer))))
        continue;
      named.emplace_back(byCode ? FTree->CodeOf(buffer) : FTree->IDOf(buffer), NamePiece(buffer, false, 0));
    }
  }
  const AnsiString upper = qrv::UpperAnsiStr(text);
  std::vector<std::pair<Integer, AnsiString>> matches;
  for (const auto& [key, piece] : named) {
    AnsiString name = PieceText(piece);
    const size_t at = qrv::UpperAnsiStr(name).find(upper);
    // Equality has to be tested first, because an equal name also starts at position 0 and would
    // be moved to the front. Searching "Sales" among "Sales", "Sales East", "Sales West" and "Old
    // Sales" gives "Sales West", "Sales East", "Sales", "Old Sales": each name that begins with
    // the text goes before the earlier ones.
    if (qrv::IsEqualStrings(name, text))
      matches.emplace_back(key, std::move(name));
    else if (at == 0)
      matches.insert(matches.begin(), {key, std::move(name)});
    else if (at != AnsiString::npos)
      matches.emplace_back(key, std::move(name));
  }
  return matches;
}

// ---- changes of other objects

// Subdivisions follow an organisation or a parameter value to its new key;
// a removed one that a subdivision still names is refused, with the
// subdivision (and the column) in info.
bool TpmDepartments::ValidateChange(qrv::IClientSession* session, Integer objType, Integer oldKey, Integer newKey,
                                    qrv::IXMLNodes* info) {
  std::vector<qrv::TDataField*> fields;
  if (objType == otOrganization) fields.push_back(FName);
  for (qrv::TDataField* field : FParamFields) {
    auto* param = dynamic_cast<qrv::TParamObjectField*>(field);
    // Columns that do not refer to objects fail the cast and are left out, as are those that refer
    // to another type.
    if (param && param->ParamObjType() == objType) fields.push_back(field);
  }
  // With no column that can hold the object there is nothing to search. An old key of 0 means no
  // object, and looking for it would match columns holding 0.
  if (fields.empty() || oldKey == 0) return true;
  TNamePiece refused;
  qrv::TDataField* refusedField = nullptr;
  {
    qrv::TDataReadHold read(FssDepartments);
    qrv::TDataWriteHold write(FssDepartments);
    qrv::TDataReadHold names(FssDepNames);
    const Integer date = session ? session->GetUsedDate() : 0;
    for (Integer i = 0; i < FssDepartments->RecordCount() && !refusedField; ++i) {
      void* buffer = FssDepartments->GetRecord(i);
      bool changed = false;
      for (qrv::TDataField* field : fields) {
        if (field->IsNull(buffer) || field->GetAsInteger(buffer) != oldKey) continue;
        // The new key is the same for the whole loop, so one call either moves references or
        // refuses. A refusal comes at the first match, before any record has been changed.
        if (newKey == 0) {
          refused = NamePiece(buffer, false, date);
          refusedField = field;
          break;
        }
        field->SetAsInteger(buffer, newKey);
        changed = true;
      }
      // Written once after all its columns are checked, so a record that names the old key in two
      // columns is still modified a single time.
      if (changed) FssDepartments->ModifyRecord(buffer);
    }
  }
  if (!refusedField) return true;
  // The name piece was taken under the locks; its text is resolved here, after they are released.
  // The caller may pass no info, and then the refusal is told by the result alone.
  const AnsiString name = PieceText(refused);
  const AnsiString message =
      refusedField == FName ? plat::Format("Организация привязана к учреждению %s", {name})
                            : plat::Format("Используется в учреждении %s, в поле %s", {name, refusedField->DisplayLabel()});
  if (info) info->Set_Content(message);
  return false;
}

}  // namespace departs
