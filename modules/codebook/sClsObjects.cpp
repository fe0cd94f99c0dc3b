// Classifier items as objects of other modules: texts, value lists, parents,
// ranges and typed names through the object events, tables and levels for
// the record manager, and the binding of the sessions' grid images. Items
// are read under their table's read lock; what goes to another module's
// objects (value lists, request nodes) is written after the lock is let go.
#include "mClassifiers.h"

#include "BookImages.h"
#include "DataMan.h"
#include "LevelImages.h"
#include "PrjDataMan.h"
#include "PrjUtils.h"
#include "RecordManager.h"
#include "StrUtils.h"

#include <limits>
#include <unordered_set>

namespace codebook {

namespace {

constexpr const char* AddQuestion = "Вы действительно хотите добавить новый классификатор: ";
// Object options of the three kinds of classifiers.
constexpr Integer KeyOptions = 769;
constexpr Integer LetteredOptions = 897;
constexpr Integer CodedOptions = 901;
// Lookup options of the value lists: every item, or the leaves only.
constexpr Integer AllItems = qrv::liSelf | qrv::liDescendants;
constexpr Integer LeafItems = AllItems | qrv::liLeaves;
// Rights bit of the session's user on an object type that lets a typed name
// become a new item.
constexpr Integer AddRight = 1;

// An object value other modules hand in as an item's key; false when it
// cannot be one.
bool ItemKey(NativeInt objID, Integer& key) {
  if (objID < std::numeric_limits<Integer>::min() || objID > std::numeric_limits<Integer>::max()) return false;
  key = static_cast<Integer>(objID);
  return true;
}

struct TListed {
  AnsiString Text;
  Integer Value = 0;
};

}  // namespace

void TpmClassifiers::AssignObjectEvents() {
  OnGetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
    return ObjectName(info);
  };
  OnGetObjectValues = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) { return ObjectValues(session, info, values); };
  OnGetObjectParent = [this](qrv::TProjectModule*, Integer objType, NativeInt objID, Integer level) {
    return ObjectParent(objType, objID, level);
  };
  OnLastObjectValue = [this](qrv::TProjectModule*, Integer objType, NativeInt objID) {
    return LastValue(objType, objID);
  };
  OnObjectOptions = [this](qrv::TProjectModule*, Integer objType) { return ObjectOptions(objType); };
  OnSetObjectName = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType, NativeInt,
                           const AnsiString& text, qrv::IXMLNodes* values) {
    return ObjectByName(session, objType, text, values);
  };
  OnGetDialogParams = [this](qrv::TProjectModule*, qrv::IClientSession* session, Integer objType,
                             qrv::IXMLRequest* request) { return DialogParams(session, objType, request); };
  FrmMain->OnGetDataMan = [this](qrv::TClientContext*, Integer objType) -> qrv::TDataManager* {
    TClsLevelsRef levels;
    if (!GetClassifier(objType, levels)) return nullptr;
    HandOut(levels);
    return levels->Table();
  };
  FrmMain->OnGetLevels = [this](qrv::TClientContext*, Integer objType) -> qrv::TLevelView* {
    TClsLevelsRef levels;
    if (!GetClassifier(objType, levels)) return nullptr;
    HandOut(levels);
    return levels.get();
  };
  // A session's image follows the classifier's current levels object.
  FbmMain->OnCheckImageRequest = [this](qrv::TBookImage* image, qrv::IXMLRequest*) { CheckClsImage(image); };
  FbmMain->OnResetDataImage = [](qrv::TBookImage* image, plat::TList*, qrv::IClientSession*) {
    if (auto* levels = dynamic_cast<qrv::TLevelImage*>(image)) levels->ResetLevelRecords();
  };
}

// ---- texts and lists

AnsiString TpmClassifiers::ObjectName(qrv::TObjectValueInfo& info) {
  Integer key = 0;
  if (info.ObjID == 0 || !ItemKey(info.ObjID, key)) return AnsiString();
  if (info.ObjType == qrv::otClassifier) return GetClsShortName(key);
  TClsLevelsRef levels;
  if (!GetClassifier(info.ObjType, levels)) return AnsiString();
  qrv::TDataReadHold read(levels->Table());
  void* buffer = nullptr;
  if (levels->GetBufferOfKey(key, buffer, levels->AsCode())) return levels->ItemText(buffer, info.Flags);
  return levels->AsCode() ? levels->UnknownCodeText(key, info.Flags) : AnsiString();
}

bool TpmClassifiers::ObjectValues(qrv::IClientSession* session, qrv::TObjectValueInfo& info,
                                  qrv::IAnsiStrings* values) {
  if (!values) return false;
  std::vector<TListed> listed;
  if (info.ObjType == qrv::otClassifier) {
    std::shared_lock<std::shared_mutex> read(FInfoLock);
    for (const TClsCfgRow& row : FInfo.Rows())
      if (!row.Info.Has(coHidden)) listed.push_back({row.Info.ShortName, row.Info.ObjType});
  } else {
    TClsLevelsRef levels;
    if (!GetClassifier(info.ObjType, levels)) return false;
    TClassifiersContext* context = session ? GetContext(session) : nullptr;
    if (context && !context->IsFiltered(info.ObjType)) context = nullptr;
    std::unordered_set<Integer> taken;
    for (Integer i = 0; i < values->Get_Count(); ++i) taken.insert(static_cast<Integer>(values->Get_ObjRef(i)));
    qrv::TDataReadHold read(levels->Table());
    const auto visit = [&](plat::Pointer buffer, plat::TObject*) {
      const Integer code = levels->CodeOf(buffer);
      if ((GetClsUserInfo(info.ObjType, code) & cuiNotActual) != 0) return true;
      if (context && !context->CheckFilterCode(info.ObjType, code)) return true;
      const Integer value = levels->GetCodeKey(buffer);
      if (taken.insert(value).second) listed.push_back({levels->ItemText(buffer, tkDescribed), value});
      return true;
    };
    levels->LookupItems(0, visit, nullptr, levels->Info().Has(coAggregated) ? AllItems : LeafItems,
                        levels->AsCode());
  }
  for (const TListed& item : listed) values->AddObjRef(item.Text, item.Value);
  return true;
}

NativeInt TpmClassifiers::ObjectParent(Integer objType, NativeInt objID, Integer level) {
  Integer key = 0;
  TClsLevelsRef levels;
  if (objID == 0 || !ItemKey(objID, key) || !GetClassifier(objType, levels)) return 0;
  qrv::TDataReadHold read(levels->Table());
  void* buffer = nullptr;
  if (!levels->GetBufferOfKey(key, buffer, levels->AsCode())) return 0;
  qrv::TStrCode code, parent;
  levels->StrCodeOfBuffer(buffer, code);
  // -1 asks for the parent; any other level for the ancestor on that level
  // (the item itself when it is not deeper).
  for (Integer depth = levels->TrueLevelOf(code); depth >= 0 && (level == -1 || level < depth);
       depth = levels->TrueLevelOf(code)) {
    levels->TrueParentOf(code, parent);
    code = parent;
    if (level == -1) break;
  }
  return levels->StrCodeToKey(code, levels->AsCode(), 0);
}

NativeInt TpmClassifiers::LastValue(Integer objType, NativeInt objID) {
  Integer key = 0;
  TClsLevelsRef levels;
  if (!ItemKey(objID, key) || !GetClassifier(objType, levels)) return objID;
  qrv::TDataReadHold read(levels->Table());
  return levels->LastCodeOfKey(key, levels->AsCode(), 0);
}

Integer TpmClassifiers::ObjectOptions(Integer objType) {
  const TClsLevelsRef levels = FindLevels(objType);
  if (!levels) return 0;
  if (levels->IsKeyCls()) return KeyOptions;
  return levels->Info().Lettered() ? LetteredOptions : CodedOptions;
}

// ---- typed names

// The code a text names: a letter code of an item (letter case ignored), or
// the text as a decimal number; strict keeps a number only when an item has
// that code. -1 when none. The caller holds the table's read lock.
NativeInt TpmClassifiers::CodeOfText(TClsLevels* levels, const AnsiString& text, bool strict) {
  qrv::TDataManager* table = levels->Table();
  if (strict) {
    const Integer code = qrv::AnsiStrToIntDef(text, -1);
    void* buffer = nullptr;
    return code != -1 && levels->GetBufferOfKey(code, buffer, true) ? code : -1;
  }
  if (qrv::TDataField* letters = levels->StrCodeField())
    for (Integer i = 0; i < table->RecordCount(); ++i) {
      void* buffer = table->GetRecord(i);
      if (plat::AnsiSameText(letters->GetAsString(buffer), text)) return levels->CodeOf(buffer);
    }
  return qrv::AnsiStrToIntDef(text, -1);
}

NativeInt TpmClassifiers::ObjectByName(qrv::IClientSession* session, Integer objType, const AnsiString& text,
                                       qrv::IXMLNodes* values) {
  TClsLevelsRef levels;
  if (text.empty() || !GetClassifier(objType, levels)) return -1;
  if (!session) {
    qrv::TDataReadHold read(levels->Table());
    return CodeOfText(levels.get(), text, false);
  }
  if (!values) return CreateKeyItem(session, levels.get(), text);
  {
    qrv::TDataReadHold read(levels->Table());
    const NativeInt code = CodeOfText(levels.get(), text, levels->Info().Has(coDescribed));
    if (code != -1 && levels->AsCode()) return code;
    if (code != -1) {
      const Integer key = levels->KeyOfCode(static_cast<Integer>(code));
      return key != 0 ? key : -1;
    }
  }
  return MatchNames(session, levels.get(), text, values);
}

// An item named by the text (letter case ignored) that the session's
// filters let through; else the items whose names hold the text, offered in
// the node's parameter list, or the question whether to add a new one.
NativeInt TpmClassifiers::MatchNames(qrv::IClientSession* session, TClsLevels* levels, const AnsiString& text,
                                     qrv::IXMLNodes* values) {
  TClassifiersContext* context = GetContext(session);
  const Integer objType = levels->ObjType();
  const AnsiString pattern = qrv::UpperAnsiStr(text);
  std::vector<TListed> matches;
  {
    qrv::TDataReadHold read(levels->Table());
    qrv::TDataManager* table = levels->Table();
    qrv::TDataField* name = levels->NameField();
    for (Integer i = 0; i < table->RecordCount(); ++i) {
      void* buffer = table->GetRecord(i);
      const AnsiString itemName = name->GetAsString(buffer);
      if (!plat::AnsiSameText(itemName, text)) continue;
      if (!context || context->CheckFilterCode(objType, levels->CodeOf(buffer))) return levels->GetCodeKey(buffer);
      break;
    }
    for (Integer i = 0; i < table->RecordCount(); ++i) {
      void* buffer = table->GetRecord(i);
      const AnsiString itemName = name->GetAsString(buffer);
      if (qrv::UpperAnsiStr(itemName).find(pattern) == AnsiString::npos) continue;
      if (context && !context->CheckFilterCode(objType, levels->CodeOf(buffer))) continue;
      matches.push_back({itemName, levels->GetCodeKey(buffer)});
    }
  }
  TComPtr<qrv::IAnsiStrings> list;
  if (values->Get_Tag() != 0 || !values->GetParamList(list) || !list) return -1;
  if (matches.empty()) {
    values->Set_Content(AnsiString(AddQuestion) + "\"" + text + "\"?");
    return -1;
  }
  if (matches.size() > 1 && levels->Info().Has(coCorrespondences)) {
    for (const TListed& match : matches) list->Add(match.Text + "=" + qrv::IntToAnsiStr(match.Value));
    return -1;
  }
  list->Clear();
  return matches.front().Value;
}

// A typed name of a key classifier becomes a new item, when the session's
// user may add items of the type; a read-only classifier takes new items
// from superusers only.
NativeInt TpmClassifiers::CreateKeyItem(qrv::IClientSession* session, TClsLevels* levels, const AnsiString& text) {
  if (!levels->IsKeyCls()) return -1;
  TClassifiersContext* context = GetContext(session);
  if (!context || (context->GetObjectRights(levels->ObjType()) & AddRight) == 0) return -1;
  if (levels->Info().Has(coReadOnly) && !session->IsSuperUser()) return -1;
  qrv::TPrjDataManager* table = levels->Table();
  qrv::TDataReadHold read(table);
  qrv::TDataWriteHold write(table);
  void* row = table->CreateRecord(context);
  try {
    levels->NameField()->SetText(row, context, text);
    table->InsertRecord(row, context);
  } catch (...) {
    table->DisposeRecord(row);
    throw;
  }
  return levels->KeyOfBuffer(row);
}

// ---- the selection dialog

bool TpmClassifiers::DialogParams(qrv::IClientSession* session, Integer objType, qrv::IXMLRequest* request) {
  TClsLevelsRef levels;
  if (!request || !GetClassifier(objType, levels)) return false;
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  const AnsiString& title = levels->Info().Title;
  const size_t cut = title.find_last_of("\\:");
  result->Set_Value("CLSID", CodeBookSectionCLSID);
  result->Set_Value("Title", cut == AnsiString::npos ? title : title.substr(cut + 1));
  result->Set_Value("DlgType", "tree");
  const Integer objRef = request->Get_IntPrm("ObjRef");
  Integer id = objRef;
  if (levels->AsCode()) {
    qrv::TDataReadHold read(levels->Table());
    id = levels->KeyOfCode(objRef);
  }
  result->Set_Value("FieldName", levels->AsCode() ? "Code" : "ID");
  result->Set_Value("ID", qrv::IntToAnsiStr(id));
  TClassifiersContext* context = session ? GetContext(session) : nullptr;
  result->Set_Value("Rights", qrv::IntToAnsiStr(context ? context->GetObjectRights(objType) : 0));
  return true;
}

}  // namespace codebook
