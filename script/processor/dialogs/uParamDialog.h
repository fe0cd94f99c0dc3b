// The parameter dialogs programs, reports and documents show before they
// run are plain node trees: the root carries the dialog's attributes, its
// child "Items" one node per item in display order, "Pages" the pages and
// "History" the undo points of value changes. The routines here are the
// structural ones (items and their identifiers, pages, clearing, collapsing,
// history); every one takes a missing node as nothing to do. Only
// FindParamItem with mustExist raises.
#pragma once
#include "XMLTree.h"

namespace ablrunner {

using plat::AnsiString;
using plat::Integer;
using qrv::TXMLNodes;

// Bits of an item's "Options".
constexpr Integer poNotAvailable = 0x01;
constexpr Integer poMultiple = 0x08;
constexpr Integer poCollapsed = 0x20;
constexpr Integer poHidden = 0x2000;
// Bits of an item's "EditStyle".
constexpr Integer psPickOne = 0x01;
constexpr Integer psDate = 0x02;
constexpr Integer psFlagSet = 0x20;
constexpr Integer psReadOnly = 0x40;
constexpr Integer psPassword = 0x400;
// Bits of a node's Flags: the value is current and stored settings are not
// applied over it; a program set the value and a layout text keeps it.
constexpr Integer pfNotStored = 0x400;
constexpr Integer pfProgramSet = 0x800;
// The same bit on the dialog root (never an item, so the meanings do not
// meet): the user's stored values were applied to the dialog once.
constexpr Integer pfUserValuesRestored = pfNotStored;

TXMLNodes* AddParamItemNode(TXMLNodes* dialog);
Integer NextParamItemID(TXMLNodes* dialog);
TXMLNodes* FindParamItem(TXMLNodes* dialog, const AnsiString& shortName, bool mustExist);
TXMLNodes* FindParamItemByID(TXMLNodes* dialog, Integer id);
Integer GetParamItemCount(TXMLNodes* dialog);
TXMLNodes* GetParamItem(TXMLNodes* dialog, Integer index);
TXMLNodes* GetParamDialogRoot(TXMLNodes* item);
void AddParamPage(TXMLNodes* dialog, const AnsiString& caption);
void DeleteParamPageItems(TXMLNodes* dialog, Integer page);
void ClearParamDialog(TXMLNodes* dialog);
bool GetParamCollapsed(TXMLNodes* item);
void SetParamCollapsed(TXMLNodes* item, bool collapsed);
void MarkParamNotStored(TXMLNodes* item);
// Password items never leave their value in settings, samples or history.
bool IsParamPassword(const TXMLNodes* item);

// Undo history: RecordParamHistory keeps the current items when a point is
// pending ("fix"), MoveParamHistory steps back (negative) or forward, and
// the state has bit 0 when back is possible and bit 1 when forward is.
void RecordParamHistory(TXMLNodes* dialog);
void MoveParamHistory(TXMLNodes* dialog, Integer delta);
Integer GetParamHistoryState(TXMLNodes* dialog);

// Reads a whole decimal integer; false for anything else.
bool ReadParamInt(std::string_view text, plat::Int64& value);

// A script sets an event of an item, a button or the dialog: routine, one
// of its own routines; otherwise a stored program's number. Only a handler
// so set as a routine is ever entered in a script: numbers a parameter map
// or a client put there stay program numbers.
void SetParamEventHandler(TXMLNodes* node, const AnsiString& eventName, plat::Int64 handler, bool routine);
bool IsParamRoutine(const TXMLNodes* node, const AnsiString& eventName, plat::Int64 handler);

}  // namespace ablrunner
