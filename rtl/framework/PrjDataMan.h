// The data manager of a module whose table administrators extend: it binds
// the table to a parameter set of the configuration, runs the script
// programs the set attaches to its events, and hands single fields to the
// script processor. While a program runs, the record it works on is reached
// through two small adapters (one for the table, one per field) that exist
// only for that call.
//
// TColumnWrapper keeps the descriptions of a web grid's columns and packs
// them into the reply for the browser.
#pragma once
#include "ABLX.h"
#include "DataMan.h"
#include "ParamValue.h"
#include "ParamsX.h"
#include "SectorsX.h"
#include "SrvUtils.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace qrv {

class TPrjDataManager;

// One field of one record buffer, as a script program sees it.
struct IFieldHandler : IInterface {
  static constexpr TGUID IID = "{AE7F51A4-F5E3-4550-A90C-6382EC848055}"_guid;
  using Parent = IInterface;
  virtual Integer Get_AsInteger() = 0;                 // 0
  virtual void Set_AsInteger(Integer value) = 0;       // 1
  virtual double Get_AsFloat() = 0;                    // 2
  virtual void Set_AsFloat(double value) = 0;          // 3
  virtual AnsiString Get_Text() = 0;                   // 4
  virtual void Set_Text(const AnsiString& value) = 0;  // 5
  virtual WordBool Get_AsBoolean() = 0;                // 6
  virtual void Set_AsBoolean(WordBool value) = 0;      // 7
  virtual AnsiString Get_FieldName() = 0;              // 8
  virtual WordBool Get_Modified() = 0;                 // 9
};

// The fields of one record buffer of a data manager.
struct IDataSetHandler : IInterface {
  static constexpr TGUID IID = "{8BA80078-2893-4C71-BAB3-0E5AADE22616}"_guid;
  using Parent = IInterface;
  virtual Integer Get_FieldCount() = 0;                                                               // 0
  virtual TComPtr<IFieldHandler> Get_Field(Integer index) = 0;                                        // 1
  virtual TComPtr<IFieldHandler> FieldByName(const AnsiString& name, WordBool raiseIfMissing) = 0;   // 2
  virtual TComPtr<IRelation> Get_Relation() = 0;                                                      // 3
};

// The adapters count references but never free themselves: their owner
// keeps them exactly as long as the call that uses them.
class TFieldAdapter : public plat::TInterfaced<TSimpleObject, IFieldHandler> {
 public:
  TFieldAdapter(TSessionContext* context, TDataField* field, void* buffer)
      : FContext(context), FField(field), FBuffer(buffer) {}
  TDataField* Field() const { return FField; }

  Integer Get_AsInteger() override { return FField->GetAsInteger(FBuffer); }
  void Set_AsInteger(Integer value) override { FField->SetAsInteger(FBuffer, value); }
  double Get_AsFloat() override { return FField->GetAsFloat(FBuffer); }
  void Set_AsFloat(double value) override { FField->SetAsFloat(FBuffer, value); }
  AnsiString Get_Text() override { return FField->GetDisplayText(FBuffer, FContext); }
  void Set_Text(const AnsiString& value) override { FField->SetText(FBuffer, FContext, value); }
  WordBool Get_AsBoolean() override { return FField->GetAsBoolean(FBuffer) ? -1 : 0; }
  void Set_AsBoolean(WordBool value) override { FField->SetAsBoolean(FBuffer, value != 0); }
  AnsiString Get_FieldName() override { return FField->FieldName(); }
  WordBool Get_Modified() override { return FField->GetModified(FBuffer) ? -1 : 0; }

 private:
  TSessionContext* FContext = nullptr;
  TDataField* FField = nullptr;
  void* FBuffer = nullptr;
};

class TDataSetAdapter : public plat::TInterfaced<TSimpleObject, IDataSetHandler> {
 public:
  TDataSetAdapter(TSessionContext* context, TDataManager* dataMan, void* buffer);
  ~TDataSetAdapter() override;

  Integer Get_FieldCount() override { return FDataMan->FieldCount(); }
  TComPtr<IFieldHandler> Get_Field(Integer index) override;
  // Matches the display label (not the field name), letter case ignored.
  TComPtr<IFieldHandler> FieldByName(const AnsiString& name, WordBool raiseIfMissing) override;
  TComPtr<IRelation> Get_Relation() override;

 private:
  TSessionContext* FContext = nullptr;
  TDataManager* FDataMan = nullptr;
  void* FBuffer = nullptr;
  std::vector<std::unique_ptr<TFieldAdapter>> FFields;
};

class TPrjQueryManager;

// ---- a module's tables ---------------------------------------------------------------

// What every table of a module is told: its component name, its table, the
// key "ID", its order, its query manager, its options and the identifier
// that places it in the lock order.
void SetUpModuleTable(TDataManager* dataMan, TQueryManager* queryMan, const AnsiString& name, const AnsiString& table,
                      const AnsiString& order, const AnsiString& identifier, TDataManagerOptions options);
// A new table of the module, owned by owner, set up as above with the
// data manager's own default options.
TDataManager* NewModuleTable(plat::TComponent* owner, TQueryManager* queryMan, const AnsiString& name,
                             const AnsiString& table, const AnsiString& order, const AnsiString& identifier);
// The statements of a table keyed by ID whose other columns are all stored:
// delete, insert, modify and pump by the column list, each column on its
// own line, and a refresh section when one is given.
AnsiString KeyedTableScript(const AnsiString& table, std::initializer_list<const char*> columns,
                            const AnsiString& refresh = AnsiString());
// The table as a client of its project query manager, with the fields
// another server needs of a changed record.
void AddQueryClient(TPrjQueryManager* queryMan, TDataManager* dataMan, Integer clientID,
                    const AnsiString& requiredFields);
// A field of kind T joined to the table's fields, which own it.
template <class T>
T* AddDataField(TDataManager* dataMan, const AnsiString& name, Integer size = 0) {
  auto* field = plat::Construct<T>(nullptr);
  field->SetFieldName(name);
  if (size > 0) field->SetFieldSize(size);
  field->SetDataFields(dataMan->DataFields());
  return field;
}

// AddDataField with a display label (none: the field's own).
template <class T>
T* AddLabelledField(TDataManager* dataMan, const AnsiString& name, const char* label = nullptr, Integer size = 0) {
  T* field = AddDataField<T>(dataMan, name, size);
  if (label) field->SetDisplayLabel(label);
  return field;
}

enum class TCheckParamOption { cpoAddParentParams, cpoAddChildParams, cpoIgnoreHiddenParams };
using TCheckParamOptions = plat::TSet<TCheckParamOption, 8>;

using TCheckParamFieldEvent = std::function<void(TPrjDataManager* sender, TDataField* field)>;

class TPrjDataManager : public TDataManager {
 public:
  explicit TPrjDataManager(plat::TComponent* owner = nullptr);
  ~TPrjDataManager() override;

  const AnsiString& ParamSetPath() const { return FParamSetPath; }
  void SetParamSetPath(const AnsiString& value) { FParamSetPath = value; }
  Integer ParamSetID() const { return FParamSetID; }
  void SetParamSetID(Integer value) { FParamSetID = value; }
  const TCheckParamOptions& CheckParamOptions() const { return FCheckParamOptions; }
  void SetCheckParamOptions(const TCheckParamOptions& value) { FCheckParamOptions = value; }
  Integer CalculateProgID() const { return FCalculateProgID; }
  Integer ModifyProgID() const { return FModifyProgID; }
  Integer CheckingProgID() const { return FCheckingProgID; }
  TCheckParamFieldEvent OnCheckParamField;

  // Binds the parameter set once: nothing while ParamSetID is set.
  void ResetParamSettings();
  bool IsParamField(TDataField* field) const;
  Integer ParamFieldCount() const { return FParamFields ? static_cast<Integer>(FParamFields->size()) : 0; }
  // Field index of buffer to or from the processor's result; the field's
  // Tag gives the kind (1 integer, 2 float, 3 text, else a reference). A
  // parameter-object field trades the identifier of its value.
  void GetResult(IProcessor* processor, Integer index, void* buffer, TSessionContext* context);
  void SetResult(IProcessor* processor, Integer index, void* buffer, TSessionContext* context);

  void RecordChanged(void* recBuf, Integer status, TSessionContext* context) override;
  void CreateSectors() override;

 protected:
  bool CanCalcFields() const override;
  void CalculateRecord(void* recBuf, TSessionContext* context) override;
  bool CheckProject(TComPtr<IProjectManager>& project) const;
  bool CheckInterface(const TGUID& iid, void** obj) const;
  void CheckParamField(TDataField* field);
  // Runs program progID on the record through the session's script machine.
  void CheckABLProgram(Integer progID, Integer param, void* buffer, TSessionContext* context);

 private:
  AnsiString FParamSetPath;
  Integer FParamSetID = 0;
  TCheckParamOptions FCheckParamOptions{TCheckParamOption::cpoAddParentParams};
  Integer FCalculateProgID = 0;
  Integer FModifyProgID = 0;
  Integer FCheckingProgID = 0;
  std::unique_ptr<std::vector<TDataField*>> FParamFields;
};

// ---- grid columns ------------------------------------------------------------------

enum class TTableColumnOption {
  tcoSortable, tcoFilterable, tcoCanGroup, tcoNotEditable, tcoReference, tcoMarked, tcoFixed, tcoHidden, tcoHistory
};
using TTableColumnOptions = plat::TSet<TTableColumnOption, 16>;
// The bits of the options as the grid reads them.
Integer TableColumnOptionBits(const TTableColumnOptions& options);

class TTableColumn : public TElement {
 public:
  explicit TTableColumn(plat::TComponent* owner = nullptr) : TElement(owner) {}
  ~TTableColumn() override;
  static const plat::TClassInfo& ClassInfo();
  const plat::TClassInfo& ClassType() const override { return ClassInfo(); }

  const AnsiString& FieldName() const { return FFieldName; }
  void SetFieldName(const AnsiString& value) { FFieldName = value; }
  const AnsiString& Caption() const { return FCaption; }
  void SetCaption(const AnsiString& value) { FCaption = value; }
  const TParamEditStyles& EditStyle() const { return FEditStyle; }
  void SetEditStyle(const TParamEditStyles& value) { FEditStyle = value; }
  const TParamMultiStates& MultiCheckSet() const { return FMultiCheckSet; }
  void SetMultiCheckSet(const TParamMultiStates& value) { FMultiCheckSet = value; }
  Integer Level() const { return FLevel; }
  void SetLevel(Integer value) { FLevel = value; }
  Integer Width() const { return FWidth; }
  void SetWidth(Integer value) { FWidth = value; }
  const TTableColumnOptions& Options() const { return FOptions; }
  void SetOptions(const TTableColumnOptions& value) { FOptions = value; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  const AnsiString& Identifier() const { return FIdentifier; }
  void SetIdentifier(const AnsiString& value) { FIdentifier = value; }
  // -1: not given.
  Integer DataType() const { return FDataType; }
  void SetDataType(Integer value) { FDataType = value; }
  const AnsiString& ShortName() const { return FShortName; }
  void SetShortName(const AnsiString& value) { FShortName = value; }
  // Created on first read; owned; each line may carry a number.
  TAnsiStrings* PickList();
  bool HasPickList() const { return FPickList && FPickList->Count() > 0; }
  // Nil empties the list.
  void SetPickList(const TAnsiStrings* value);

 private:
  AnsiString FFieldName;
  AnsiString FCaption;
  TParamEditStyles FEditStyle;
  TParamMultiStates FMultiCheckSet;
  Integer FLevel = 0;
  Integer FWidth = 0;
  TTableColumnOptions FOptions;
  TAlignment FAlignment = taLeftJustify;
  AnsiString FIdentifier;
  Integer FDataType = -1;
  AnsiString FShortName;
  std::unique_ptr<TAnsiStrings> FPickList;
};

class TTableColumns : public TElementCollection {
 public:
  explicit TTableColumns(plat::TComponent* parent) : TElementCollection(parent, &TTableColumn::ClassInfo()) {}
  TTableColumn* GetColumn(Integer index) const { return static_cast<TTableColumn*>(GetElement(index)); }
  TTableColumn* AddColumn() { return static_cast<TTableColumn*>(Add()); }
};

class TColumnWrapper : public TProjectComponent {
 public:
  explicit TColumnWrapper(plat::TComponent* owner = nullptr);
  ~TColumnWrapper() override;

  TTableColumns* Columns() const { return FColumns.get(); }
  void SetName(const AnsiString& value) override;

  // The first column of that field name, letter case ignored; nil when none.
  TTableColumn* FindColumn(const AnsiString& fieldName) const;
  void PackColumn(TTableColumn* column, IXMLNodes* clmn) const;
  void PackColumns(IXMLNodes* items) const;

 private:
  std::unique_ptr<TTableColumns> FColumns;
};

}  // namespace qrv
