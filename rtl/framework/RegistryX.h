// The settings registries a configuration offers through its modules: the
// configuration, system and local registries, each divided into keys (one
// shared, one per user), each key a tree of nodes with named typed entries.
// Operations stand in slot order. The few operations the framework never
// calls are declared with neutral placeholder signatures until the
// registry module is built.
#pragma once
#include "ComStream.h"
#include "ServerX.h"

namespace qrv {

struct IRegistryKey;
struct IRegistryNode;
struct IRegistryEntry;

struct ICommonRegistry : IInterface {
  static constexpr TGUID IID = "{8CC63040-2AFA-11D4-A496-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  // An empty user name gives the shared key.
  virtual TComPtr<IRegistryKey> OpenKey(const AnsiString& userName) = 0;  // 0
  virtual WordBool SelectEntry(IXMLNodes* info) = 0;                       // 1
  virtual WordBool CheckEntry(IXMLNodes* info) = 0;                        // 2
  virtual WordBool GetRegObjInfo(IXMLNodes* info) = 0;                     // 3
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
  virtual void Delete() = 0;                                            // 10
  virtual WordBool Exists() = 0;                                        // 11
  virtual void DeleteEntry(const AnsiString& name) = 0;                 // 12
  virtual WordBool EntryExists(const AnsiString& name) = 0;             // 13
  virtual TComPtr<IRegistryEntry> EntryByID(Integer id) = 0;            // 14
  // Always an entry object, stored or not.
  virtual TComPtr<IRegistryEntry> EntryByName(const AnsiString& name) = 0;  // 15
  virtual AnsiString NodeNames() = 0;                                   // 16: one per line
  virtual AnsiString EntryNames() = 0;                                  // 17: one per line
  virtual WordBool Properties(IXMLNodes* info) = 0;                     // 18
};

// Data types of an entry.
constexpr Integer rdtInteger = 1;
constexpr Integer rdtFloat = 2;
constexpr Integer rdtString = 3;
constexpr Integer rdtBoolean = 4;
constexpr Integer rdtStream = 6;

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
  // Writes the stored value into the stream.
  virtual void SaveToStream(plat::IStream* stream) = 0;                 // 18
  // Stores the stream's bytes as the value.
  virtual void LoadFromStream(plat::IStream* stream, Integer flags) = 0;  // 19
  virtual Integer GetInfoSize() = 0;                                    // 20
  virtual WordBool Properties(IXMLNodes* info) = 0;                     // 21
  virtual void Refresh() = 0;                                           // 22
};

}  // namespace qrv
