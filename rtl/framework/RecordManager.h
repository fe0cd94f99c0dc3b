// A stateless answerer of client grids that show keyed records, flat or as
// a tree. The object type in each request selects which table and which
// code hierarchy to use (asked through events, else the defaults), and one
// grid command is answered from them. The client keeps the tree itself and
// asks for the keys below a node when it opens one.
//
// Key list text of GetKeys: comma-separated items in the manager's order;
// a key alone for a record without listed children, "*" + key for a record
// whose children are not listed, and key followed by "[" + the children's
// list + "]" for each record on the path to the requested one.
//
// Locking: the data manager's own lock only; reads under the read lock,
// stores under the write lock taken inside it. Audit events go out only for
// posts and deletes that happened.
#pragma once
#include "ClientContext.h"
#include "DataMan.h"
#include "LevelView.h"

#include <functional>

namespace qrv {

class TXMLNodes;

using TGetKeyDataManEvent = std::function<TDataManager*(TClientContext* Context, Integer ObjType)>;
using TGetParentKeysEvent = std::function<bool(TClientContext* Context, Integer ObjType, Integer Group,
                                               AnsiString& Keys, const AnsiString& IndexFields)>;
using TGetKeyLevelsEvent = std::function<TLevelView*(TClientContext* Context, Integer ObjType)>;
using TCheckFilterEvent =
    std::function<bool(TClientContext* Context, Integer ObjType, TDataManager* DataMan, void* Buffer)>;
using TGetFilteredEvent = std::function<bool(TClientContext* Context, Integer ObjType)>;
using TNewKeyRecordEvent =
    std::function<void(TClientContext* Context, Integer ObjType, TDataManager* DataMan, void* Buffer)>;
using TKeyCheckRecNodeEvent = std::function<void(TClientContext* Context, Integer ObjType, TDataManager* DataMan,
                                                 void* Buffer, TXMLNodes* RecNode, TXMLNodes* Fields)>;
using TKeyCheckRequestEvent =
    std::function<void(TClientContext* Context, Integer ObjType, TDataManager* DataMan, TXMLNodes* Request)>;
using TKeyChangeRecordEvent = std::function<void(TClientContext* Context, Integer ObjType, TDataManager* DataMan,
                                                 void* NewBuf, void* OldBuf)>;
using TKeyDeleteRecordEvent =
    std::function<void(TClientContext* Context, Integer ObjType, TDataManager* DataMan, void* Buffer)>;
using TRecordChangedEvent = std::function<void(TClientContext* Context, Integer ObjType, TDataManager* DataMan,
                                               Integer RecordKey, Integer Status)>;
using TGetRecordBufferEvent =
    std::function<void*(TClientContext* Context, Integer ObjType, TDataManager* DataMan, Integer RecordKey)>;
using TGetRequestKeysEvent = std::function<bool(TClientContext* Context, Integer ObjType, IXMLRequest* ClientRequest,
                                                TXMLNodes* ImageRequest)>;

class TRecordManager : public TProjectComponent {
 public:
  explicit TRecordManager(plat::TComponent* owner = nullptr) : TProjectComponent(owner) {}

  TDataManager* DefaultDataMan() const { return FDefaultDataMan; }
  void SetDefaultDataMan(TDataManager* value) { FDefaultDataMan = value; }
  TLevelView* DefaultLevels() const { return FDefaultLevels; }
  void SetDefaultLevels(TLevelView* value) { FDefaultLevels = value; }
  bool GetAllFields() const { return FGetAllFields; }
  void SetGetAllFields(bool value) { FGetAllFields = value; }

  TGetKeyDataManEvent OnGetDataMan;
  TGetParentKeysEvent OnGetParentKeys;
  TGetKeyLevelsEvent OnGetLevels;
  TCheckFilterEvent OnCheckFilter;
  TGetFilteredEvent OnGetFiltered;
  TNewKeyRecordEvent OnNewRecord;
  TKeyCheckRecNodeEvent OnCheckRecNode;
  TKeyCheckRequestEvent OnCheckRequest;
  TKeyChangeRecordEvent OnChangeRecord;
  TKeyDeleteRecordEvent OnDeleteRecord;
  TRecordChangedEvent OnRecordChanged;
  TGetRecordBufferEvent OnGetRecordBuffer;
  TGetRequestKeysEvent OnGetRequestKeys;

  // Answers one grid command; no answer without request data, data manager
  // or key field.
  void HandleRequest(TClientContext* context, IXMLRequest* request);
  // Appends the items of key's children to keys; the child expandKey gets
  // expandKeys in brackets after it.
  void GetLevelKeys(TClientContext* context, TLevelView* levels, TDataField* field, Integer key, Integer objType,
                    AnsiString& keys, Integer expandKey, const AnsiString& expandKeys);
  bool CheckRecordBuffer(TClientContext* context, Integer objType, TDataManager* dataMan, Integer key,
                         void*& buffer);
  // The level view's walk callback: adds buffer (a record index) to obj.
  static bool AddLevelBuffer(void* buffer, plat::TObject* obj);

 private:
  bool Filtered(TClientContext* context, Integer objType) const {
    return OnGetFiltered && OnGetFiltered(context, objType);
  }
  bool Passes(TClientContext* context, Integer objType, TDataManager* dataMan, void* buffer) const {
    return !OnCheckFilter || OnCheckFilter(context, objType, dataMan, buffer);
  }
  void AddChildItems(TClientContext* context, TLevelView* levels, TDataField* field, Integer key, bool asCode,
                     Integer objType, AnsiString& keys, Integer expandKey, const AnsiString& expandKeys);

  friend class TRecordCommand;

  TDataManager* FDefaultDataMan = nullptr;
  TLevelView* FDefaultLevels = nullptr;
  bool FGetAllFields = false;
};

}  // namespace qrv
