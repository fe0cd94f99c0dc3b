// Postal addresses as other modules keep them: an address is one record of
// the address module, referred to by its key under the object type below.
// Persons and organisations create, read, write, copy and delete their
// addresses through this interface and never touch the address table.
//
// Operations stand in slot order; callers in other libraries rely on it.
// An address that does not exist gives an empty text, never an error.
#pragma once
#include "ProjectX.h"

namespace qrv {

// Object type of an address reference.
constexpr Integer otAddress = 2060;

struct IAddress : IInterface {
  static constexpr TGUID IID = "{2533D101-C18D-11D5-900D-000021E6A31F}"_guid;
  using Parent = IInterface;
  // The one-line text of the address.
  virtual AnsiString GetAddressText(Integer addrID) = 0;                                          // 0
  // A new empty address; its key.
  virtual Integer CreateAddress() = 0;                                                            // 1
  virtual void DeleteAddress(Integer addrID) = 0;                                                 // 2
  // The text of one value by its field name ("Street", "House" ...).
  virtual AnsiString GetAddressValue(Integer addrID, const AnsiString& ident) = 0;                // 3
  // Writes the text of one value; an address that does not exist (0
  // included) is created first. Answers the key to keep.
  virtual Integer SetAddressValue(Integer addrID, const AnsiString& ident, const AnsiString& value) = 0;  // 4
  // newID below 1: a new copy, its key into newID (0 when addrID names
  // none); else fills the empty values of address newID from addrID.
  virtual void CopyAddress(Integer addrID, Integer& newID) = 0;                                   // 5
  // One "Item" child per value (field name, value, abbreviation, and the
  // book, code and key of a book value); values becomes a group node.
  virtual void GetAddressValues(Integer addrID, IXMLNodes* values, WordBool isJSON) = 0;          // 6
};

}  // namespace qrv
