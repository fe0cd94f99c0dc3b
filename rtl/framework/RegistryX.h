// The settings registries a configuration offers through its modules: the
// configuration, system and local registries, each divided into keys (one
// shared, one per user), each key a tree of nodes with named typed entries.
// Operations stand in slot order; module libraries call through these
// tables, so an operation is only ever added at the end.
#pragma once
#include "ComStream.h"
#include "ServerX.h"

namespace qrv {

struct TText;
struct IRegistryKey;
struct IRegistryNode;
struct IRegistryEntry;

// What GetRegObjInfo tells of a stored node or entry. The caller supplies
// the text buffers and the stream it wants filled and leaves the others nil.
struct TRegistryObjectInfo {
  WordBool IsNode = 0;
  TText* Name = nullptr;
  TText* Path = nullptr;   // a node's own path; the path of an entry's node
  TText* User = nullptr;   // an entry's key user; a node's creator
  TDateTime Time = 0;      // last change of an entry; creation of a node
  plat::IStream* Data = nullptr;  // receives an entry's value
  Integer Parent = 0;      // the parent node's identifier (0: the root)
  Integer DataType = 0;
};

struct ICommonRegistry : IInterface {
  static constexpr TGUID IID = "{8CC63040-2AFA-11D4-A496-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  // An empty user name gives the shared key.
  virtual TComPtr<IRegistryKey> OpenKey(const AnsiString& userName) = 0;  // 0
  // Lets the session's user pick an entry: true with entryName = node
  // path, "\" and entry name; false when the user cancelled.
  virtual WordBool SelectEntry(IClientSession* session, const AnsiString& title, AnsiString& entryName,
                               Integer dataType) = 0;                                      // 1
  // Whether the shared key stores the entry "node path\entry name" (of the
  // data type's low byte, unless dataType is 0).
  virtual WordBool CheckEntry(IClientSession* session, const AnsiString& entryName, Integer dataType) = 0;  // 2
  // True when a node or an entry bears the identifier.
  virtual WordBool GetRegObjInfo(Integer id, TRegistryObjectInfo& info) = 0;                // 3
};

struct IConfigRegistry : ICommonRegistry {
  static constexpr TGUID IID = "{A0848342-1A64-4EC2-A213-E9D4A3B8A839}"_guid;
  using Parent = ICommonRegistry;
};

struct ISystemRegistry : ICommonRegistry {
  static constexpr TGUID IID = "{4DF8D8CD-A0E7-4877-9928-79CAB3313F0A}"_guid;
  using Parent = ICommonRegistry;
};

struct IRemoteRegistry : ICommonRegistry {
  static constexpr TGUID IID = "{011C1C5D-792B-40D7-A3C8-1BFC517F15D8}"_guid;
  using Parent = ICommonRegistry;
};

struct IRegistryKey : IInterface {
  static constexpr TGUID IID = "{E1559668-260D-11D4-B977-A71556EE2503}"_guid;
  using Parent = IInterface;
  // Always a node object; the path is not looked up (empty: the root).
  virtual TComPtr<IRegistryNode> Get_Node(const AnsiString& path) = 0;  // 0
  virtual TComPtr<ICommonRegistry> Get_Owner() = 0;                     // 1
  virtual AnsiString Get_UserName() = 0;                                // 2
  virtual void Set_UserName(const AnsiString& value) = 0;               // 3
  virtual TComPtr<IRegistryNode> NodeByID(Integer id) = 0;              // 4
  virtual AnsiString NodeNames() = 0;                                   // 5
};

struct IRegistryNode : IInterface {
  static constexpr TGUID IID = "{26A903A3-2668-11D4-A491-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual Integer Get_ID() = 0;                                         // 0
  virtual AnsiString Get_Path() = 0;                                    // 1
  virtual void Set_Path(const AnsiString& value) = 0;                   // 2
  virtual AnsiString Get_Name() = 0;                                    // 3
  virtual void Set_Name(const AnsiString& value) = 0;                   // 4
  virtual AnsiString Get_UserName() = 0;                                // 5
  virtual TComPtr<IRegistryKey> Get_Owner() = 0;                        // 6
  virtual TComPtr<IRegistryNode> Get_Parent() = 0;                      // 7
  virtual Integer Get_OrderNo() = 0;                                    // 8
  virtual void Set_OrderNo(Integer value) = 0;                          // 9
  // Removes the key user's entries in the node and below it, and the nodes
  // left empty; with forAllUsers the whole branch with every user's entries.
  virtual void Delete(WordBool forAllUsers) = 0;                        // 10
  virtual WordBool Exists() = 0;                                        // 11
  virtual void DeleteEntry(const AnsiString& name) = 0;                 // 12
  virtual WordBool EntryExists(const AnsiString& name) = 0;             // 13
  virtual TComPtr<IRegistryEntry> EntryByID(Integer id) = 0;            // 14
  // Always an entry object, stored or not.
  virtual TComPtr<IRegistryEntry> EntryByName(const AnsiString& name) = 0;  // 15
  virtual AnsiString NodeNames() = 0;                                   // 16: one per line
  virtual AnsiString EntryNames() = 0;                                  // 17: one per line
  // Who made the node and when; a node keeps no updater. False when the
  // node is not stored.
  virtual WordBool Properties(AnsiString& creator, AnsiString& updater, TDateTime& createTime,
                              TDateTime& updateTime) = 0;               // 18
};

// Data types of an entry. The low byte is the kind of value; 1 to 4 are
// typed values, every other kind (5 and 6 for streams, and whatever kind a
// caller sets) keeps bytes. Bit rdtCompressed marks a value stored
// zlib-compressed.
constexpr Integer rdtInteger = 1;
constexpr Integer rdtFloat = 2;
constexpr Integer rdtString = 3;
constexpr Integer rdtBoolean = 4;
constexpr Integer rdtBinary = 5;
constexpr Integer rdtStream = 6;
constexpr Integer rdtKindMask = 0xFF;
constexpr Integer rdtCompressed = 256;

// An entry not stored reads as 0, 0.0, an empty text or false; the first
// typed write stores it. Typed getters convert between the stored types.
struct IRegistryEntry : IInterface {
  static constexpr TGUID IID = "{26A903A2-2668-11D4-A491-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual Integer Get_ID() = 0;                                         // 0
  virtual TComPtr<IRegistryNode> Get_Parent() = 0;                      // 1
  virtual AnsiString Get_Name() = 0;                                    // 2
  virtual void Set_Name(const AnsiString& value) = 0;                   // 3
  virtual Integer Get_DataType() = 0;                                   // 4
  virtual void Set_DataType(Integer value) = 0;                         // 5
  virtual Integer Get_AsInteger() = 0;                                  // 6
  virtual void Set_AsInteger(Integer value) = 0;                        // 7
  virtual double Get_AsFloat() = 0;                                     // 8
  virtual void Set_AsFloat(double value) = 0;                           // 9
  virtual AnsiString Get_AsString() = 0;                                // 10
  virtual void Set_AsString(const AnsiString& value) = 0;               // 11
  virtual WordBool Get_AsBoolean() = 0;                                 // 12
  virtual void Set_AsBoolean(WordBool value) = 0;                       // 13
  virtual WordBool Get_Compressed() = 0;                                // 14
  virtual void Set_Compressed(WordBool value) = 0;                      // 15
  virtual void Delete() = 0;                                            // 16
  virtual WordBool Exists() = 0;                                        // 17
  // Writes the stored value (uncompressed) into the stream.
  virtual void SaveToStream(plat::IStream* stream) = 0;                 // 18
  // Stores the stream's bytes, from its position on, as the value; flags
  // other than 0 store them compressed. A new entry gets kind 5.
  virtual void LoadFromStream(plat::IStream* stream, Integer flags) = 0;  // 19
  // The value's size; with real false the size stored (compressed or not).
  virtual Integer GetInfoSize(WordBool real) = 0;                       // 20
  // Who made and last changed the entry, and when; false when not stored.
  virtual WordBool Properties(AnsiString& creator, AnsiString& updater, TDateTime& createTime,
                              TDateTime& updateTime) = 0;               // 21
  virtual void Refresh() = 0;                                           // 22
};

}  // namespace qrv
