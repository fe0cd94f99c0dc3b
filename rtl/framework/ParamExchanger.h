// Administrator-defined parameters of a module's records, and the object
// through which a module serves the parameter dialogs.
//
// ResetParamFields turns the parameters of a parameter set into fields of a
// data manager and extends the manager's SQL so those columns are read and
// written with the records. Field names come from the administrator, so:
//  1. A name reaches SQL text only when it is a plain column name (the data
//     layer's identifier check, and no "." since it names a column of the
//     manager's own table); any other parameter gets no field and is logged.
//  2. Values never reach SQL text: each column is written through the
//     manager's bound parameter marker ("name = ~name").
//  3. A second run over the same set adds no field twice; it refreshes an
//     existing one only when the parameter asks for it.
// The caller runs it while no request uses the data manager.
//
// TParamExchanger is the base of a module's exchanger; every operation
// answers the neutral value until a module overrides it.
#pragma once
#include "DataMan.h"
#include "ParamServicesX.h"

#include <array>
#include <functional>

namespace qrv {

// Options of the parameter-set query, handed to the parameter service as they are.
constexpr Integer cpoAddParentParams = 1;
constexpr Integer cpoAddChildParams = 2;
constexpr Integer cpoIgnoreHiddenParams = 4;

// Parameter options read from the set (low 16 bits).
constexpr Integer ppoConfigResource = 0x0002;  // strings of the configuration's own store
constexpr Integer ppoCalculated = 0x0004;      // a calculated field, never written by SQL
constexpr Integer ppoHidden = 0x0100;          // with ppoShown clear: no field
constexpr Integer ppoShown = 0x0200;
constexpr Integer ppoRefresh = 0x1000;         // an existing field is set up again
constexpr Integer ppoHistory = 0x4000;         // a dated parameter

// One parameter of a set, as fields are made of it.
struct TParamRow {
  Integer ID = 0;
  AnsiString ShortName;
  Integer DataType = 0;
  AnsiString CLSID;
  Integer Options = 0;  // the low 16 bits of the set's options
  Integer Width = 0;
  AnsiString EditMask;
  Integer ObjNameFlag = -1;
  AnsiString FieldName;  // trimmed
  Integer FieldType = 0;
  Integer FieldSize = 0;

  // Whether the parameter gets a field: not one only for the list.
  bool Selected() const { return (Options & (ppoHidden | ppoShown)) == 0 || (Options & ppoShown) != 0; }
};

// Reads the records of a parameter-set relation by column number; a
// column the relation lacks reads 0 or empty.
class TParamRows {
 public:
  explicit TParamRows(IRelation* relation);
  ~TParamRows();
  Integer Count() const;
  TParamRow Row(Integer index) const;

 private:
  Integer Int(Pointer rec, Integer column) const;
  AnsiString Str(Pointer rec, Integer column) const;
  IRelation* FRelation = nullptr;
  std::array<TComPtr<ISector>, pscColumnCount> FSectors;
};

// Called for every field ResetParamFields creates.
using TCheckParamFieldProc = std::function<void(TDataField* field)>;

void ResetParamFields(IInterface* project, TDataManager* dataMan, const AnsiString& paramSetPath,
                      const TCheckParamFieldProc& onField, Integer options);
void ResetParamFields(IInterface* project, TDataManager* dataMan, Integer paramSetID,
                      const TCheckParamFieldProc& onField, Integer options);
// A field made for a dated parameter.
bool IsHistoryField(TDataField* field);
// A parameter's field name that may stand in SQL text as a column.
bool IsParamColumnName(const AnsiString& name);

class TParamExchanger : public plat::TInterfaced<plat::TInterfacedObject, IParamExchanger> {
 public:
  WordBool CheckDefaultValue(IParamProperty* prop, Integer& value) override { return 0; }
  Integer GetCheckState(IParamProperty* prop) override { return -1; }
  Integer GetPropNodeValues(IClientSession* session, IXMLNodes* node) override { return 0; }
  WordBool SetPropNodeValues(IClientSession* session, IXMLNodes* node, Integer flags) override { return 0; }
  // Get: the module's history of the node's parameter replaces items; else
  // the items go to the module. False, items untouched, when it declines.
  WordBool CheckPropHistory(IXMLNodes* node, IXMLNodes* items, WordBool get) override;
  Integer GetGroupObjType(IXMLNodes* node) override { return -1; }
  // The history as a relation of ID, UsedDate and ObjRef.
  virtual WordBool CheckHistory(IXMLNodes* node, IRelation* history, WordBool get) { return 0; }
  // The dialog node above a property node (its grandparent), or nil.
  TComPtr<IXMLNodes> GetNodeDialog(IXMLNodes* node);
  // The value a dialog posts for an item: a check box (an item whose
  // "EditStyle" has the module's check-box bit) gives its state as 1 or 0,
  // any other item its "ObjRef".
  static Integer PostedValue(IXMLNodes* node, plat::Int64 checkBoxStyle);
};

}  // namespace qrv
