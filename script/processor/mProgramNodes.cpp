// Programs carried in configuration trees, and the compilation of a
// session's temporary programs.
#include "mPrograms.h"

#include "DataMan.h"
#include "QueryMan.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "XMLTree.h"
#include "uProcessors.h"
#include "uRunnerContext.h"
#include "uScript.h"

namespace ablrunner {

using qrv::TDataReadHold;
using qrv::TDataWriteHold;
using qrv::TXMLNodes;

namespace {

constexpr const char* DoneMark = "Done";
constexpr const char* ParamsNode = "Params";

// Ends the transactions a group of writes opened: rolled back unless
// committed.
class TWriteTransaction {
 public:
  explicit TWriteTransaction(std::initializer_list<TQueryManager*> managers) {
    for (TQueryManager* manager : managers) {
      if (!manager) continue;
      manager->StartTransaction();
      if (manager->InTransaction()) FOpen.push_back(manager);
    }
  }
  ~TWriteTransaction() { RollBack(); }
  TWriteTransaction(const TWriteTransaction&) = delete;
  TWriteTransaction& operator=(const TWriteTransaction&) = delete;
  void Commit() {
    std::vector<TQueryManager*> open;
    open.swap(FOpen);
    for (TQueryManager* manager : open) manager->Commit();
  }
  void RollBack() {
    std::vector<TQueryManager*> open;
    open.swap(FOpen);
    for (TQueryManager* manager : open) {
      try {
        manager->RollBack();
      } catch (...) {
        // The connection's own failure already ended the transaction.
      }
    }
  }

 private:
  std::vector<TQueryManager*> FOpen;
};

}  // namespace

AnsiString TProgramStorage::ProgramTextField(Integer progID, const char* field) {
  if (IsTemporaryProgID(progID)) return AnsiString();
  void* rec = nullptr;
  {
    TDataReadHold hold(FssPrograms);
    rec = FindProgram(progID);
  }
  if (!rec) return AnsiString();
  FssPrograms->FetchRecord(rec);
  TDataReadHold hold(FssPrograms);
  rec = FindProgram(progID);
  return rec ? FssPrograms->FieldByName(field)->GetAsString(rec) : AnsiString();
}

bool TProgramStorage::SaveProgramNode(TABLRunnerContext*, TXMLNodes* node, Integer progID,
                                      AnsiString& title) {
  if (!node || IsTemporaryProgID(progID) || !ProgramExists(progID)) return false;
  AnsiString text;
  if (!FetchProgramText(progID, text)) return false;
  AnsiString shortName;
  Integer resType = 0;
  {
    TDataReadHold hold(FssPrograms);
    void* rec = FindProgram(progID);
    if (!rec) return false;
    title = FssPrograms->FieldByName("Title")->GetAsString(rec);
    shortName = FssPrograms->FieldByName("ShortName")->GetAsString(rec);
    resType = FssPrograms->FieldByName("ResType")->GetAsInteger(rec);
  }
  TXMLNodes* child = node->NodeByName(title, true);
  child->SetContent(text);
  child->SetTag(progID);
  child->SetValue("Text$Type", "abl");
  if (!shortName.empty()) {
    child->SetValue("ShortName", shortName);
    child->SetIntVal("ResType", resType);
    plat::TOwned<qrv::TAnsiStrings> params(plat::Construct<qrv::TAnsiStrings>());
    GetProgParams(progID, params.get());
    TXMLNodes* list = child->NodeByName(ParamsNode, true);
    list->Clear();
    for (Integer i = 0; i < params->Count(); ++i)
      list->SetValue(params->Get(i), qrv::IntToAnsiStr(static_cast<Integer>(params->GetObjectValue(i))));
  }
  return true;
}

Integer TProgramStorage::CreateProgram(TABLRunnerContext* context, const AnsiString& title) {
  if (context) context->UserAccount();
  const Integer progID = GenerateProgramKey(false);
  TDataWriteHold hold(FssPrograms);
  void* rec = FssPrograms->CreateRecord(context);
  try {
    FssPrograms->FieldByName("ID")->SetAsInteger(rec, progID);
    FssPrograms->FieldByName("Title")->SetAsString(rec, title);
    PointAt(progID);
    FssPrograms->InsertRecord(rec, context);
  } catch (...) {
    FssPrograms->DisposeRecord(rec);
    throw;
  }
  return progID;
}

void TProgramStorage::StoreProgramNode(TABLRunnerContext* context, Integer progID, TXMLNodes* child) {
  const AnsiString shortName = child->GetValue("ShortName");
  const bool stored = ModifyProgram(context, progID, [&](void* rec) {
    FssPrograms->FieldByName("Title")->SetAsString(rec, child->Name());
    FssPrograms->FieldByName("ProgText")->SetAsString(rec, child->Content());
    ClearCompileState(progID, rec);
    if (shortName.empty()) return;
    FssPrograms->FieldByName("ShortName")->SetAsString(rec, shortName);
    FssPrograms->FieldByName("ResType")->SetAsInteger(rec, static_cast<Integer>(child->GetIntVal("ResType")));
  });
  if (!stored || shortName.empty()) return;
  plat::TOwned<qrv::TAnsiStrings> params(plat::Construct<qrv::TAnsiStrings>());
  if (TXMLNodes* list = child->NodeByName(ParamsNode, false))
    for (Integer i = 0; i < list->Count(); ++i)
      params->AddObjectValue(list->Names(i), qrv::AnsiStrToIntDef(list->ValueFromIndex(i), 0));
  SetProgParams(progID, params.get());
}

Integer TProgramStorage::LoadProgramNode(TABLRunnerContext* context, TXMLNodes* node, const AnsiString& title) {
  Integer progID = FindProgramByTitle(title);
  TXMLNodes* child = node ? node->NodeByName(title, false) : nullptr;
  if (!child || child->GetBoolVal(DoneMark)) return progID;
  child->SetBoolVal(DoneMark, true);
  if (progID == 0) progID = CreateProgram(context, title);
  StoreProgramNode(context, progID, child);
  return progID;
}

void TProgramStorage::LoadProgramNodes(TABLRunnerContext* context, TXMLNodes* programs) {
  if (!programs || programs->NodeCount() == 0) return;
  TWriteTransaction transaction({FqmMain, FqmData});
  try {
    for (Integer i = 0; i < programs->NodeCount(); ++i) LoadProgramNode(context, programs, programs->GetNode(i)->Name());
    transaction.Commit();
  } catch (...) {
    transaction.RollBack();
    // The rows changed in memory are read back as the databases keep
    // them (a row made here goes again).
    TDataWriteHold hold(FssPrograms);
    for (Integer i = 0; i < programs->NodeCount(); ++i) {
      void* rec = nullptr;
      if (!FssPrograms->SearchBuffer("Title", TDataManager::Values({programs->GetNode(i)->Name()}), rec)) continue;
      const Integer progID = RecordProgID(rec);
      PointAt(progID);
      FssPrograms->RefreshRecord(rec);
      FCompileErrors.erase(progID);
    }
    FssProgParams->Reopen();
    FssPrograms->SetQueryManager(FqmMain);
    FssProgParams->SetQueryManager(FqmMain);
    throw;
  }
}

bool TProgramStorage::CompileTemporary(TABLRunnerContext* context, Integer progID, AnsiString* error) {
  if (!context || !IsTemporaryProgID(progID)) return false;
  TTemporaryProcessor* temporary = context->CheckTemporaryProcessor(progID);
  const plat::TOwned<TCorvaneScript> script(CreateScript(context));
  try {
    script->CompileText(temporary->ProgText(), true, progID, false);
  } catch (const std::exception& failure) {
    if (error) *error = script->FailureText(failure);
    return false;
  }
  qrv::abl::TSegmentStream* code = script->Compiler()->Code();
  code->SetID(progID);
  temporary->SetCode(code);
  temporary->SetResType(script->Compiler()->MainResultType());
  return true;
}

}  // namespace ablrunner
