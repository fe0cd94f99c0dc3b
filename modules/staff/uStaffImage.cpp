/*
 * Puts column values worked out before the request into each grid record as it is written. The
 * record's ID selects its prepared values, and each goes to the column bearing its name.
 */
#include "uStaffImage.h"

#include "PrjUtils.h"
#include "uStaffTexts.h"
#include "XMLTree.h"

namespace staff {

void PutImageValue(qrv::TXMLNodes* data, const qrv::TXMLNodes* fields, const TImageValue& value, bool isJSON) {
  const Integer index = fields->IndexOf(value.Name);
  if (index < 0 || index >= data->Count()) return;
  const Integer date = static_cast<Integer>(value.Object);
  const AnsiString text = !value.IsDate ? value.Text : isJSON ? qrv::DateToISO8601(date) : ShortDate(date);
  // An empty or "0" text leaves the column's present content alone, yet the object below may still
  // be set.
  if (!text.empty() && text != "0") data->Put(index, text);
  if (value.Object != -1) data->PutObjectValue(index, value.Object);
}

void TStaffImage::CheckRecordInfo(qrv::TXMLNodes* recNode, qrv::TXMLNodes* fields, void* buffer, bool isJSON) {
  // The base class goes first, so prepared values land on top of its output.
  TBookImage::CheckRecordInfo(recNode, fields, buffer, isJSON);
  if (FValues.empty() || !recNode || !fields) return;
  qrv::TXMLNodes* data = recNode->NodeByName("Data", false);
  const Integer id = fields->IndexOf("ID");
  if (!data || id < 0 || id >= data->Count()) return;
  const auto found = FValues.find(qrv::AnsiStrToIntDef(data->Strings(id), 0));
  if (found == FValues.end()) return;
  for (const TImageValue& value : found->second) PutImageValue(data, fields, value, isJSON);
}

}  // namespace staff
