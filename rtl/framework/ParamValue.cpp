/*
 * Converts edit styles between set and bit form, and chooses the options and the edit style that
 * belong to a data type. Types with a fixed editor are decided here by their code alone; the rest
 * follow the options their module reported.
 */
#include "ParamValue.h"

#include "ModuleLoader.h"

namespace qrv {

Integer EditStylesToInt(const TParamEditStyles& styles) {
  Integer result = 0;
  for (Integer i = 0; i <= static_cast<Integer>(TParamEditStyle::pesPassword); ++i)
    if (styles.Contains(static_cast<TParamEditStyle>(i))) result |= 1 << i;
  return result;
}

TParamEditStyles IntToEditStyles(Integer value) {
  TParamEditStyles styles;
  // Bits above pesPassword (bit 10) name no style and are dropped.
  for (Integer i = 0; i <= static_cast<Integer>(TParamEditStyle::pesPassword); ++i)
    if (value & (1 << i)) styles.Include(static_cast<TParamEditStyle>(i));
  return styles;
}

Integer DefaultParamOptions(Integer dataType) {
  switch (dataType) {
    case pdtCompact1:
    case pdtDate:
      // 6 is ooNoDialog with ooOrderByValue; the 0x46 of integers adds ooUpDown, and the 3 of list
      // items is ooPickList with ooNoDialog.
      return 6;
    case pdtInteger:
      return 0x46;
    case pdtListItem:
      return 3;
    default:
      // The remaining codes from 0 to 18 get ooNoDialog alone; 19, 2400 and negative codes give -1
      // like the object types.
      return dataType >= pdtMoney && dataType <= pdtColor ? 2 : -1;
  }
}

namespace {

// The style an object's options give: a pick list, and the ellipsis unless
// the module offers no dialog.
TParamEditStyles StyleFromOptions(Integer options) {
  TParamEditStyles styles;
  if (options & ooPickList) styles.Include(TParamEditStyle::pesPickList);
  if (options & ooUpDown) styles.Include(TParamEditStyle::pesUpDown);
  if (!(options & ooNoDialog)) styles.Include(TParamEditStyle::pesEllipsis);
  return styles;
}

}  // namespace

TParamEditStyles ParamEditStyle(Integer dataType, Integer moduleOptions) {
  using S = TParamEditStyle;
  switch (dataType) {
    case pdtCompact1:
    case pdtCompact2:
    case pdtCompact3:
    case pdtInteger:
    case pdtFloat:
    case pdtQuantity:
      return {S::pesUpDown};
    case pdtDate:
    case pdtDateObject:
      return {S::pesCalendar};
    case pdtBoolean:
      return {S::pesCheckBox};
    case pdtBookEntry:
      return {S::pesPickList, S::pesEllipsis};
    case pdtListItem:
      return {S::pesPickList};
    case pdtListSet:
      return {S::pesPickList, S::pesCheckList};
    default:
      // Zero has to be caught before StyleFromOptions, which would take the missing ooNoDialog bit
      // for a dialog and add the ellipsis.
      return moduleOptions == 0 ? TParamEditStyles() : StyleFromOptions(moduleOptions);
  }
}

void TParamObjectInfo::SetGUIDInfo(const TGUID& guid) { Ident = plat::GUIDToString(guid); }

bool TParamObjectInfo::GetGUID(TGUID& guid) const {
  // Parsing goes into a local, so guid keeps its old value on failure.
  TGUID parsed;
  if (!IsValidStrGUID(Ident) || !plat::TryStringToGUID(Ident, parsed)) return false;
  guid = parsed;
  return true;
}

}  // namespace qrv
