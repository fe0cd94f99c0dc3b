// The history of one dated parameter of an item, read and replaced whole by
// the client: rows of (date, value) in the parameters module's shared
// store, kept under the item's code (its key in a key classifier), negated
// for a classifier of the configuration database.
//
// A posted history is read and checked whole before the store is asked to
// replace anything: damaged content changes nothing.
#include "GridRights.h"
#include "mClassifiers.h"

#include "DataList.h"
#include "DataMan.h"
#include "FieldKinds.h"
#include "ParamObjects.h"
#include "ParamsX.h"
#include "Sectors.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "ValueTexts.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"

namespace codebook {

namespace {

constexpr const char* DamagedMessage = "Неверные данные истории параметра";
// More rows than any parameter's history has; a longer post is refused.
constexpr Integer MaxHistoryRows = 10000;
// Day numbers run to the last day of the year 9999.
constexpr Integer MaxDate = 2958465;

// The parameter and the item a history request names.
struct THistoryTarget {
  TClsLevelsRef Levels;
  qrv::TParamObjectField* Field = nullptr;
  Integer Owner = 0;
};

// A relation of history rows (ID, UsedDate, ObjRef) the store fills or reads.
TComPtr<qrv::IRelation> NewHistory() {
  auto* history = plat::Construct<qrv::TDataList>("History");
  history->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("UsedDate", qrv::sdtInt),
                       qrv::NewSector("ObjRef", qrv::sdtInt)});
  history->Open();
  history->SetInterfaced(true);
  return TComPtr<qrv::IRelation>(static_cast<qrv::IRelation*>(history));
}

// A posted number: empty reads as 0; false for anything else that is not
// one.
bool PostedInteger(const AnsiString& text, Integer& value) {
  value = 0;
  return text.empty() || plat::TryStrToInt(text, value);
}

struct TPostedRow {
  Integer UsedDate = 0;
  Integer ObjRef = 0;
};

// The rows of a posted history, checked whole; raises on damaged content.
std::vector<TPostedRow> PostedRows(qrv::TXMLNodes& tree) {
  if (tree.NodeCount() > MaxHistoryRows) throw qrv::EWorkFlowError(DamagedMessage);
  std::vector<TPostedRow> rows;
  rows.reserve(static_cast<size_t>(tree.NodeCount()));
  for (Integer i = 0; i < tree.NodeCount(); ++i) {
    qrv::TXMLNodes* node = tree.GetNode(i);
    TPostedRow row;
    const AnsiString date = node->GetValue("UsedDate");
    Integer number = 0;
    if (!date.empty() && !plat::TryStrToInt(date, number)) number = node->GetAsDate("UsedDate");
    row.UsedDate = date.empty() ? 0 : number;
    if (row.UsedDate < 0 || row.UsedDate > MaxDate || (row.UsedDate == 0 && !date.empty() && date != "0"))
      throw qrv::EWorkFlowError(DamagedMessage);
    if (!PostedInteger(node->GetValue("ObjRef"), row.ObjRef)) throw qrv::EWorkFlowError(DamagedMessage);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

namespace {

bool FindHistoryTarget(TpmClassifiers& module, qrv::IXMLRequest* request, THistoryTarget& target) {
  if (!module.GetClassifier(request->Get_IntPrm("ObjType"), target.Levels)) return false;
  TClsLevels* levels = target.Levels.get();
  target.Field = dynamic_cast<qrv::TParamObjectField*>(
      qrv::FindDisplayLabelField(levels->Table(), request->Get_Param("ShortName")));
  if (!target.Field) return false;
  qrv::TDataReadHold read(levels->Table());
  void* buffer = nullptr;
  if (!levels->GetBufferOfKey(request->Get_IntPrm("ID"), buffer, false)) return false;
  target.Owner = levels->GetCodeKey(buffer);
  if (levels->InConfig()) target.Owner = -target.Owner;
  return true;
}

}  // namespace

void TpmClassifiers::GetParamHistory(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  THistoryTarget target;
  TComPtr<qrv::ISharedParams> shared;
  if (!FindHistoryTarget(*this, request, target) || !CheckInterface(shared) || !shared) return;
  TComPtr<qrv::IRelation> history = NewHistory();
  shared->ExchangeHistory(target.Levels->ObjType(), target.Owner, target.Field->Index(), history.Get(),
                          plat::WordTrue);
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  qrv::TXMLNodes* root = result->Get_Handle();
  qrv::TXMLNodes* items = root->NodeByName("Items", true);
  qrv::TParamObjectInfo info;
  {
    qrv::TDataReadHold read(target.Levels->Table());
    void* buffer = nullptr;
    if (target.Levels->GetBufferOfKey(request->Get_IntPrm("ID"), buffer, false))
      target.Field->CheckParamObjectInfo(buffer, GetContext(session), info);
  }
  info.Context = GetContext(session);
  for (history->First(); !history->Eof(); history->Next()) {
    qrv::TXMLNodes* item = items->CreateNode("item");
    info.ObjRef = history->Get_Sector(2)->Get_AsInteger();
    item->SetIntVal("ObjRef", info.ObjRef);
    item->SetValue("Text", qrv::GetParamObjectText(info, true));
    item->SetValue("EditVal", qrv::GetParamObjectText(info, false));
    item->SetAsDate("UsedDate", history->Get_Sector(1)->Get_AsInteger());
  }
  if (target.Field->HasPickList()) {
    qrv::TXMLNodes* values = root->NodeByName("Values", true);
    qrv::TAnsiStrings* list = target.Field->PickList();
    for (Integer i = 0; i < list->Count(); ++i) values->SetValue(list->GetName(i), list->GetValueFromIndex(i));
  }
  root->SetAsDate("UsedDate", session ? session->GetUsedDate() : 0);
}

void TpmClassifiers::SetParamHistory(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<plat::IStream> content;
  if (!request->GetStream(content, plat::WordFalse) || !content) return;
  THistoryTarget target;
  TComPtr<qrv::ISharedParams> shared;
  if (!FindHistoryTarget(*this, request, target) || !CheckInterface(shared) || !shared) return;
  CheckRight(session, target.Levels->Info(), qrv::grChange);
  qrv::TXMLNodes tree;
  content->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  // Content the tree's reader stops short of is damaged.
  plat::UInt64 read = 0, size = 0;
  try {
    qrv::NodeInterface(&tree)->LoadNodes(content.Get());
    content->Seek(0, plat::STREAM_SEEK_CUR, &read);
    content->Seek(0, plat::STREAM_SEEK_END, &size);
  } catch (const plat::Exception&) {
    throw qrv::EWorkFlowError(DamagedMessage);
  }
  if (read != size) throw qrv::EWorkFlowError(DamagedMessage);
  const std::vector<TPostedRow> rows = PostedRows(tree);
  TComPtr<qrv::IRelation> history = NewHistory();
  Integer id = 0;
  for (const TPostedRow& row : rows) {
    history->Append();
    history->Get_Sector(0)->Set_AsInteger(++id);
    history->Get_Sector(1)->Set_AsInteger(row.UsedDate);
    history->Get_Sector(2)->Set_AsInteger(row.ObjRef);
    history->Post();
  }
  shared->ExchangeHistory(target.Levels->ObjType(), target.Owner, target.Field->Index(), history.Get(),
                          plat::WordFalse);
}

}  // namespace codebook
