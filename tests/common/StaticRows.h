// In-memory tables for tests and benchmarks that feed the grouping engine:
// a set made with its columns and opened, and rows appended by column number.
#pragma once
#include "StaticSet.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace qrvtest {

// An open set of TSet with these columns (texts 40 wide), ordered by order
// when it is given; the caller owns it.
template <class TSet = qrv::TStaticSet>
TSet* OpenStaticSet(const std::vector<std::pair<plat::AnsiString, plat::TFieldType>>& columns,
                    const plat::AnsiString& order = plat::AnsiString()) {
  auto* set = plat::Construct<TSet>();
  for (const auto& [name, type] : columns) set->FieldDefs()->Add(name, type, type == plat::ftString ? 40 : 0);
  if (!order.empty()) set->SetIndexFieldNames(order);
  set->Open();
  return set;
}

// Appends a row of column values; answers the row's identifier.
inline plat::Int64 AppendStaticRow(qrv::TStaticSet* set,
                                   std::initializer_list<std::pair<plat::Integer, plat::TVariant>> values) {
  set->Append();
  for (const auto& [column, value] : values) set->Fields()->Fields(column)->SetAsVariant(value);
  set->Post();
  return set->DataList()->GetRecordID(set->DataBuffer());
}

}  // namespace qrvtest
