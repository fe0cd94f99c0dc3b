// Small helpers of the staff module's web commands and grids: the reply
// node, dates as the client and the server's users read them, personnel
// numbers without their prefix, and the text values of list items.
#pragma once
#include "DateTime.h"
#include "DateUtils.h"
#include "FieldKinds.h"
#include "PayDays.h"
#include "ServerX.h"
#include "XMLTree.h"

namespace staff {

inline qrv::TXMLNodes* ResultNode(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

// ISO text of a day number; empty below 1.
inline plat::AnsiString ISODate(plat::Integer date) {
  return date < 1 ? plat::AnsiString() : qrv::DateToISO8601(date);
}

// A day number in the server's short date format.
inline plat::AnsiString ShortDate(plat::Integer date) {
  return plat::DateToStr(static_cast<plat::TDateTime>(date));
}

// The number part of a personnel number, five digits; empty for none.
inline plat::AnsiString TabNumText(plat::Integer value) {
  qrv::TTabNumber tab;
  tab.SetNumber(qrv::TTabNumber{value}.Number());
  return tab.StrValue("", 5);
}

// A personnel number's text read without prefix letters.
inline qrv::TTabNumber TabNumOf(const plat::AnsiString& text) {
  qrv::TTabNumber tab;
  tab.SetStrValue(text, "");
  return tab;
}

// List items carry texts only: numbers always, texts unless empty or "0".
inline void PutItemInt(qrv::TXMLNodes* item, const char* name, plat::Integer value) {
  item->SetValue(name, std::to_string(value));
}
inline void PutItemText(qrv::TXMLNodes* item, const char* name, const plat::AnsiString& text) {
  if (!text.empty() && text != "0") item->SetValue(name, text);
}

// The text of a reference column's key (flags 5: the short form).
inline plat::AnsiString ReferenceText(qrv::TDataField* field, plat::Integer key, qrv::TSessionContext* context) {
  auto* reference = dynamic_cast<qrv::TIntValueField*>(field);
  return reference ? reference->StringFromID(key, context, 5, 0) : plat::AnsiString();
}

}  // namespace staff
