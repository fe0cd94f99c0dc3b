// Interfaces of the node tree that carries requests, replies and settings
// between modules (IXMLNodes and the request tree IXMLRequest), and of the
// SQL access of a configuration: the data server that hands out one query
// manager per database connection, the query manager, its query objects and
// statement updaters. Operations stand in slot order; callers in other
// libraries rely on it, so an operation is only ever added at the end.
#pragma once
#include "ComStream.h"
#include "ProjectX.h"

namespace plat {
class TDataSet;
class TParam;
class TVariant;
}  // namespace plat

namespace qrv {

class TXMLNodes;

// A node of a node tree seen from another module. References are borrowed
// views: counting them never frees a node, the tree's owner does.
struct IXMLNodes : IInterface {
  static constexpr TGUID IID = "{9EE48F38-1A19-40A0-BB48-BC6EB7AD38DC}"_guid;
  using Parent = IInterface;
  virtual AnsiString GetNodeValue(const AnsiString& ident, const AnsiString& name) = 0;                       // 0
  virtual void SetNodeValue(const AnsiString& ident, const AnsiString& name, const AnsiString& value) = 0;   // 1
  virtual TComPtr<IXMLNodes> ItemByName(const AnsiString& ident, WordBool createIfNotExists) = 0;            // 2
  virtual TComPtr<IXMLNodes> CreateItem(const AnsiString& name) = 0;                                         // 3
  virtual Integer Get_ItemCount() = 0;                                                                       // 4
  virtual TComPtr<IXMLNodes> Get_Item(Integer index) = 0;                                                    // 5
  virtual AnsiString Get_Value(const AnsiString& name) = 0;                                                  // 6
  virtual void Set_Value(const AnsiString& name, const AnsiString& value) = 0;                               // 7
  virtual AnsiString Get_Content() = 0;                                                                      // 8
  virtual void Set_Content(const AnsiString& value) = 0;                                                     // 9
  virtual WordBool GetParamList(TComPtr<IAnsiStrings>& list) = 0;                                            // 10
  virtual TXMLNodes* GetNodeHandle(const AnsiString& ident, WordBool createIfNotExists, Integer index) = 0;  // 11
  virtual Integer Get_Level() = 0;                                                                           // 12
  virtual Integer Get_Tag() = 0;                                                                             // 13
  virtual void Set_Tag(Integer value) = 0;                                                                   // 14
  virtual TXMLNodes* Get_Handle() = 0;                                                                       // 15
  virtual TComPtr<IXMLNodes> Get_Parent() = 0;                                                               // 16
  virtual void Set_Parent(IXMLNodes* parent) = 0;                                                            // 17
  virtual void Reset() = 0;                                                                                  // 18
  virtual WordBool GetStream(TComPtr<plat::IStream>& stream, WordBool createIfNotExists) = 0;                // 19
  virtual void LoadNodes(plat::IStream* stream) = 0;                                                         // 20
  virtual void SaveNodes(plat::IStream* stream) = 0;                                                         // 21
  virtual AnsiString Get_Name() = 0;                                                                         // 22
  virtual void Set_Name(const AnsiString& value) = 0;                                                        // 23
  virtual Int64 Get_IntVal(const AnsiString& ident) = 0;                                                     // 24
  virtual void Set_IntVal(const AnsiString& ident, Int64 value) = 0;                                         // 25
  virtual WordBool Get_IsGroup() = 0;                                                                        // 26
  virtual void Set_IsGroup(WordBool value) = 0;                                                              // 27
  virtual AnsiString GetNodePath(IXMLNodes* fromNode) = 0;                                                   // 28
  virtual TComPtr<IXMLNodes> Get_Root() = 0;                                                                 // 29
  virtual WordBool Get_BoolVal(const AnsiString& ident) = 0;                                                 // 30
  virtual void Set_BoolVal(const AnsiString& ident, WordBool value) = 0;                                     // 31
  virtual Integer ShiftLevel(Integer delta) = 0;                                                             // 32
  virtual double Get_FloatVal() = 0;                                                                         // 33
  virtual void Set_FloatVal(double value) = 0;                                                               // 34
  virtual Integer Get_AsDate(const AnsiString& ident) = 0;                                                   // 35
  virtual void Set_AsDate(const AnsiString& ident, Integer value) = 0;                                       // 36
  virtual void SortNodes(const AnsiString& order) = 0;                                                       // 37
  // Points into the node's own copy of item ident's value, good until that
  // item changes; nil when there is no such item.
  virtual const char* Get_StrVal(const AnsiString& ident) = 0;                                               // 38
  virtual void Set_StrVal(const AnsiString& ident, const char* value) = 0;                                   // 39
};

// The request tree of a module request: target module and command on the
// root, parameters in child "Params", the answer in "Result" or "Error".
struct IXMLRequest : IXMLNodes {
  static constexpr TGUID IID = "{74D8E267-F818-4408-84F7-1BE8BE3A20E5}"_guid;
  using Parent = IXMLNodes;
  virtual AnsiString Get_Module() = 0;                                                 // 1
  virtual void Set_Module(const AnsiString& value) = 0;                                // 2
  virtual AnsiString Get_Token() = 0;                                                  // 3
  virtual void Set_Token(const AnsiString& value) = 0;                                 // 4
  virtual AnsiString Get_Param(const AnsiString& ident) = 0;                           // 5
  virtual void Set_Param(const AnsiString& ident, const AnsiString& value) = 0;        // 6
  virtual Integer Get_IntPrm(const AnsiString& ident) = 0;                             // 7
  virtual void Set_IntPrm(const AnsiString& ident, Integer value) = 0;                 // 8
  virtual AnsiString Get_ParamString() = 0;                                            // 9
  virtual void Set_ParamString(const AnsiString& value) = 0;                           // 10
  virtual AnsiString Get_ErrorMsg() = 0;                                               // 11
  virtual void Set_ErrorMsg(const AnsiString& value) = 0;                              // 12
  virtual void CheckError(plat::HRESULT errorCode) = 0;                                // 13
  virtual void WriteResult(const AnsiString& value) = 0;                               // 14
  virtual AnsiString Get_ErrVal(const AnsiString& name) = 0;                           // 15
  virtual void Set_ErrVal(const AnsiString& name, const AnsiString& value) = 0;        // 16
  virtual TComPtr<IXMLNodes> CreateResult() = 0;                                       // 17
  virtual WordBool Get_IsJSON() = 0;                                                   // 18
  virtual WordBool Get_BoolPrm(const AnsiString& ident) = 0;                           // 19
  virtual void Set_BoolPrm(const AnsiString& ident, WordBool value) = 0;               // 20
  virtual void WriteError(const AnsiString& errorMsg, const AnsiString& exceptClass) = 0;  // 21
};

struct IQueryObject;
struct ISQLUpdater;

// SQL access over one database connection of a configuration.
struct IQueryManager : IInterface {
  static constexpr TGUID IID = "{6C0B95C5-12C2-486B-85B5-F5708B75BA03}"_guid;
  using Parent = IInterface;
  virtual Integer GenerateKey(const AnsiString& ident, Integer delta) = 0;                                    // 0
  virtual WordBool ObjectExists(const AnsiString& objectName, Integer objectType) = 0;                        // 1
  virtual WordBool GetObjectList(const AnsiString& objectName, Integer objectType, IAnsiStrings* list) = 0;   // 2
  virtual WordBool DeleteObject(const AnsiString& objectName, Integer objectType) = 0;                        // 3
  virtual WordBool CreateUpdater(TComPtr<ISQLUpdater>& updater) = 0;                                          // 4
  virtual WordBool CreateQueryObject(TComPtr<IQueryObject>& query) = 0;                                       // 5
  virtual void CheckStructure(plat::IStream* info) = 0;                                                       // 6
  virtual WordBool ExecStoredProc(const AnsiString& procName, plat::TVariant& params) = 0;                    // 7
  virtual WordBool GetConnected() = 0;                                                                        // 8
  virtual void SetConnected(WordBool value) = 0;                                                              // 9
  virtual AnsiString GetDBParams(const AnsiString& ident) = 0;                                                // 10
  virtual void SetDBParams(const AnsiString& ident, const AnsiString& value) = 0;                             // 11
  virtual void DisableMonitor() = 0;                                                                          // 12
  virtual void EnableMonitor() = 0;                                                                           // 13
  virtual Integer GetMaxUserCount() = 0;                                                                      // 14
  virtual void SetMaxUserCount(Integer value) = 0;                                                            // 15
  virtual void ReserveKeys(const AnsiString& ident, Integer delta) = 0;                                       // 16
  virtual Integer GetUserCount() = 0;                                                                         // 17
  virtual WordBool RenameField(const AnsiString& tableName, const AnsiString& oldName,
                               const AnsiString& newName) = 0;                                                // 18
  virtual WordBool ResetSequence(const AnsiString& ident, Integer value) = 0;                                 // 19
  virtual void CreateIndex(const AnsiString& indexName, const AnsiString& tableName, const AnsiString& fields) = 0;  // 20
  virtual void Synchronize(const char* module, const char* bookName, Integer key, Integer status,
                           WordBool order) = 0;                                                               // 21
  virtual WordBool SynchActive() = 0;                                                                         // 22
  // Bit 0: named parameters; bit 1: the current value of a generator can be read.
  virtual Integer GetOptions() = 0;                                                                           // 23
};

// One query of a query manager.
struct IQueryObject : IInterface {
  static constexpr TGUID IID = "{28755591-FBE2-48F1-878D-5F80248295D0}"_guid;
  using Parent = IInterface;
  virtual void ResetParams() = 0;                                                                             // 0
  virtual void CheckParamData(const AnsiString& paramName, Integer dataType, Integer dataSize, const void* data) = 0;  // 1
  // With getForUse the caller owns (and frees) the returned dataset.
  virtual plat::TDataSet* OpenQuery(const AnsiString& sql, WordBool getForUse) = 0;                          // 2
  virtual WordBool ExecQuery(const AnsiString& sql) = 0;                                                      // 3
};

// One statement with parameters, executed per record, with update brackets.
struct ISQLUpdater : IInterface {
  static constexpr TGUID IID = "{40347428-FBC8-4DC6-BC57-0F9AD65D06FF}"_guid;
  using Parent = IInterface;
  virtual AnsiString GetSQL() = 0;                                                     // 0
  virtual void SetSQL(const AnsiString& sql) = 0;                                      // 1
  virtual plat::TParam* AddParam(const AnsiString& name, Integer dataType) = 0;        // 2
  virtual void SetParamData(plat::TParam* param, const void* data) = 0;                // 3
  virtual void SetParamBlob(plat::TParam* param, const void* data, Integer size) = 0;  // 4
  virtual void Execute() = 0;                                                          // 5
  virtual void BeginUpdates() = 0;                                                     // 6
  virtual void EndUpdates(WordBool commit) = 0;                                        // 7
};

// The data server of a configuration: its database connections by number.
struct IDataServer : IInterface {
  static constexpr TGUID IID = "{1F7994F2-B311-11D4-A56E-0000E8D9CBDB}"_guid;
  using Parent = IInterface;
  virtual WordBool OpenConnections(IXMLRequest* request, IClientSession* session) = 0;                  // 0
  virtual void GetQueryManager(TComPtr<IQueryManager>& queryMan, Integer serverID) = 0;                 // 1
  virtual AnsiString GetServerParam(Integer serverID, const AnsiString& name) = 0;                      // 2
  virtual void SetServerParam(Integer serverID, const AnsiString& name, const AnsiString& value) = 0;   // 3
  virtual Integer IndexOfServer(const AnsiString& name) = 0;                                            // 4
  virtual Integer GetVersionValue(Integer serverID, Integer key) = 0;                                   // 5
  virtual Integer AddServer(const AnsiString& dataBase, IAnsiStrings* params) = 0;                      // 6
  virtual Integer GetServerCount() = 0;                                                                 // 7
  virtual AnsiString GetServerName(Integer serverID) = 0;                                               // 8
  virtual WordBool HasServers() = 0;                                                                    // 9
  virtual AnsiString GetMainHost() = 0;                                                                 // 10
};

// The session object a web server keeps per web client (one per session
// key). A request stream holds one node tree in the raw form: values
// "Module", "Token", "ContentType", "Smart" ("1" for the desktop client)
// and "ClientAddress", the URL parameters in its child "Params" (one
// name=value line each) and the posted content as its data. The reply is
// the raw tree of the answer for the desktop client, else its JSON (or XML
// when "XML=1" was asked) in UTF-8; contentType names it ("rawxml", "text").
struct ICorvaneSession : IInterface {
  static constexpr TGUID IID = "{5B0C7E21-3F4A-4D8B-A6E1-9C2D0F7B3A41}"_guid;
  using Parent = IInterface;
  // False only when the request stream cannot be read; every error of the
  // request itself is answered in the reply.
  virtual WordBool ProcessRequest(plat::IStream* request, plat::IStream* reply, AnsiString& contentType) = 0;  // 0
  // The identifier of the client session behind the object; empty before
  // the first request.
  virtual AnsiString GetSessionID() = 0;                                                 // 1
  // Binds the object to the live session of that identifier; false (the
  // next request then opens a new session) when there is none.
  virtual WordBool SetSessionID(const AnsiString& sessionID) = 0;                        // 2
  virtual WordBool GetSessionParams(IXMLNodes* nodes) = 0;                               // 3
};

// The class of the session object in the application server library.
inline constexpr TGUID CLSID_CorvaneSession = "{5B0C7E21-3F4A-4D8B-A6E1-9C2D0F7B3A40}"_guid;
// The database service and the configuration module a configuration opens
// with, in that order.
inline constexpr TGUID CLSID_DataServer = "{B03F1D31-B556-11D4-A571-0000E8D9CBDB}"_guid;
inline constexpr TGUID CLSID_Configurator = "{9828E558-A9D4-4AF8-8FFA-C0007704DDCD}"_guid;

}  // namespace qrv
