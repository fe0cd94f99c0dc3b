// The values of dialog items. An item holds its value as the text shown
// ("Value"), the text edited ("EditVal") and the object meant ("ObjRef");
// these routines convert between them through the parameter-object
// toolbox, let the module behind a dialog fill an item, and keep values in
// the user's settings: per-item entries under the dialog's title (suffixes
// "_text", "_check", "_ref", "_edit", "_sels"), four-line entries under a
// path a script picks, and a values stream for named samples. Password
// items are never written to any of these.
#pragma once
#include "ParamValue.h"
#include "XMLTree.h"

namespace qrv {
class TRegistryHelper;
class TSessionContext;
struct IParamExchanger;
}  // namespace qrv

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using plat::NativeInt;
using qrv::TSessionContext;
using qrv::TXMLNodes;

// Data types given to items that name none, and the yes/no type.
constexpr Integer dtDerivedDate = 4;
constexpr Integer dtYesNo = 13;
constexpr Integer dtDerivedChoice = 15;
constexpr Integer dtDerivedFlags = 16;

// Fills info from the item, deriving a data type from "EditStyle" when the
// item has none; true when the item named a data type of its own.
bool ReadParamObjectInfo(TSessionContext* context, qrv::TParamObjectInfo& info, TXMLNodes* item, bool nullWhenEmpty);
AnsiString GetParamItemText(TSessionContext* context, TXMLNodes* item, bool editForm);
// The item's "ObjRef" afterwards; -1 without an item.
NativeInt SetParamItemText(TSessionContext* context, TXMLNodes* item, const AnsiString& text, bool useObjectTexts);
void RefreshParamFromExchanger(TSessionContext* context, qrv::IParamExchanger* exchanger, TXMLNodes* item);
AnsiString GetParamSelectionText(TSessionContext* context, TXMLNodes* item);

// Opens path among the settings of the context's session user.
bool OpenParamSettings(TSessionContext* context, const AnsiString& path, qrv::TRegistryHelper& settings);
void LoadParamValues(TSessionContext* context, TXMLNodes* dialog, const AnsiString& path);
void SaveParamValues(TSessionContext* context, TXMLNodes* dialog, const AnsiString& path);
// One item's value, mark, reference and selection under the item's name
// in open settings; a password item reads and writes nothing.
void LoadParamValue(qrv::TRegistryHelper& settings, TXMLNodes* item);
void SaveParamValue(qrv::TRegistryHelper& settings, TXMLNodes* item);
// Applies the stored per-item entries once; true when one existed.
bool RestoreParamItem(qrv::TRegistryHelper& settings, TXMLNodes* item);
// Writes the per-item entries RestoreParamItem reads; a password item or
// one without a short name writes nothing.
void StoreParamItem(qrv::TRegistryHelper& settings, TXMLNodes* item);
bool WriteParamValuesStream(TSessionContext* context, TXMLNodes* dialog, plat::TStream* stream);
bool ReadParamValuesStream(TSessionContext* context, TXMLNodes* dialog, plat::TStream* stream);

}  // namespace ablrunner
