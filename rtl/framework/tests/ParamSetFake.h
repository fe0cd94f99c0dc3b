// Parameter-set service serving sets described by rows of TParam, so the
// code that turns parameters into fields runs over a real relation.
#pragma once
#include "AnsiStrings.h"
#include "DataList.h"
#include "FakeParamSettings.h"
#include "ParamServicesX.h"
#include "ParamValue.h"
#include "PrjUtils.h"

#include <map>
#include <set>
#include <vector>

namespace qrv::fakes {

// One parameter of a set; the columns the fields read.
struct TParam {
  Integer ID = 0;
  const char* FieldName = "";
  Integer FieldType = 1;
  Integer DataType = pdtInteger;
  Integer Options = 0;
  Integer FieldSize = 0;
  const char* ShortName = "";
  const char* CLSID = "";
  Integer Width = 0;
  const char* EditMask = "";
  Integer ObjNameFlag = -1;
  Integer Flags = 0;
  Integer EditStyle = 0;
  Integer InitialValue = 0;
};

// A parameter-set service whose sets are relations of the service's 32
// columns, filled from TParam rows.
class TParamSettingsFake : public qrv::fakes::TNeutralParamSettings {
 public:
  // Maps a path to a set ID, the key into Sets; an unknown path is answered with 0.
  std::map<AnsiString, Integer> Paths;
  std::map<Integer, std::vector<TParam>> Sets;
  // Text and object number of each value; GetParamValuesText uses the texts alone,
  // GetParamValueList both.
  std::map<Integer, std::vector<std::pair<AnsiString, NativeInt>>> ValueLists;
  // Makes GetParamList return 0 before it builds a relation or touches the caller's pointer;
  // AskedOptions is still recorded.
  bool Fails = false;
  // The options of the latest GetParamList call, or -1 while there has been none.
  Integer AskedOptions = -1;
  // (parameter ID, column) -> an integer property of the parameter.
  std::map<std::pair<Integer, Integer>, Integer> Properties;

  Integer FindParamSet(const AnsiString& path, WordBool) override {
    auto it = Paths.find(path);
    return it == Paths.end() ? 0 : it->second;
  }
  WordBool GetParamList(IClientSession*, Integer id, TComPtr<IRelation>& relation, Integer options,
                        Integer) override {
    AskedOptions = options;
    if (Fails) return 0;
    // An ID missing from Sets gets an empty entry here, so the answer is an open relation without
    // rows, not a failure. The previous relation is replaced, so finish with one set before asking
    // for the next.
    Relation.reset(NewRelation(Sets[id]));
    relation = static_cast<IRelation*>(Relation.get());
    return -1;
  }
  void GetParamProperty(plat::TVariant& value, Integer paramID, Integer column) override {
    auto it = Properties.find({paramID, column});
    // With no entry in Properties the caller's value stays as it was.
    if (it != Properties.end()) value = plat::TVariant(it->second);
  }
  AnsiString GetParamValuesText(Integer paramID) override {
    AnsiString text;
    // The break goes before a line once there is text, so "A" and "B" give "A\r\nB" with nothing
    // trailing.
    for (const auto& [line, object] : ValueLists[paramID]) text += (text.empty() ? "" : "\r\n") + line;
    return text;
  }
  TComPtr<IAnsiStrings> GetParamValueList(Integer paramID) override {
    TComPtr<IAnsiStrings> list(plat::Construct<TAnsiStringsAdapter>());
    for (const auto& [text, object] : ValueLists[paramID]) list->AddObjRef(text, object);
    return list;
  }

 private:
  static TDataList* NewRelation(const std::vector<TParam>& params) {
    // Columns laid out as character sectors; whatever the text lambda below writes must be listed
    // here. pscName is listed too, though no row fills it.
    static const std::set<Integer> texts{pscName, pscShortName, pscCLSID, pscEditMask, pscFieldName};
    auto* list = plat::Construct<TDataList>("Params");
    // One sector after another (AddSectors lays out one call's list only).
    Word offset = 0;
    for (Integer c = 0; c < pscColumnCount; ++c) {
      const bool text = texts.count(c) != 0;
      // Sectors are added in column order, so a sector's index equals its psc constant and
      // Get_Sector(column) finds it.
      TSector* sector = list->AddSector("C" + IntToAnsiStr(c), offset, text ? 65 : 4, text ? sdtChar : sdtInt);
      // The next sector starts one byte past the size this one reports.
      offset = static_cast<Word>(offset + sector->Size() + 1);
    }
    list->Open();
    for (const TParam& p : params) {
      list->Append();
      // Both lambdas write to the current row, so they have to run between Append and Post.
      auto set = [&](Integer column, Integer value) { list->Get_Sector(column)->Set_AsInteger(value); };
      auto text = [&](Integer column, const char* value) { list->Get_Sector(column)->Set_AsString(value); };
      set(pscID, p.ID), text(pscFieldName, p.FieldName), set(pscFieldType, p.FieldType);
      set(pscDataType, p.DataType), set(pscOptions, p.Options), set(pscFieldSize, p.FieldSize);
      text(pscShortName, p.ShortName), text(pscCLSID, p.CLSID), set(pscWidth, p.Width);
      text(pscEditMask, p.EditMask), set(pscObjNameFlag, p.ObjNameFlag), set(pscFlags, p.Flags);
      set(pscEditStyle, p.EditStyle), set(pscInitialValue, p.InitialValue);
      list->Post();
    }
    return list;
  }
  // Owns the relation last handed out, which keeps it alive after GetParamList returns.
  plat::TOwned<TDataList> Relation;
};

}  // namespace qrv::fakes
