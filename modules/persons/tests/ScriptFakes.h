// The script machine as the persons directory uses it: parameter dialogs
// kept per session and name, and the programs it was asked to run.
#pragma once
#include "ConfigX.h"
#include "FakeParamProperty.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"
#include "XMLRequest.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace personstest {

using plat::AnsiString;
using plat::Integer;
using plat::TComPtr;
using plat::WordBool;

// A parameter dialog's item and the dialog as the script machine keeps it
// per session and name.
using TSearchItem = qrvtest::TFakeParamProperty;

class TSearchDialog : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamDialog> {
 public:
  std::vector<TComPtr<TSearchItem>> Items;
  plat::NativeInt Tag = 0;
  qrv::TXMLNodes Nodes{"Dialog"};
  std::vector<Integer> Loaded;  // the parameter sets it was filled from
  // Starts as a word, so that a title set to the empty string differs from one that was not set at
  // all.
  AnsiString Title = "unset";
  TComPtr<qrv::IParamExchanger> Exchanger;
  // Each call adds one more item, even for a set already loaded, and Clear leaves the items in
  // place. WriteDialog then writes it as Grade with the value "Разряд".
  void LoadParamMap(Integer map, Integer, Integer) override {
    Loaded.push_back(map);
    TComPtr<qrv::IParamProperty> item;
    AddParam(item, AnsiString(), 0, 0, 0);
    item->SetName("Разряд");
    item->SetShortName("Grade");
  }
  void AddParam(TComPtr<qrv::IParamProperty>& param, const AnsiString&, Integer, Integer, Integer) override {
    // Items and param refer to the same object, so names set through param show up in the stored
    // item.
    Items.push_back(TComPtr<TSearchItem>(plat::Construct<TSearchItem>()));
    param = TComPtr<qrv::IParamProperty>(Items.back().Get());
  }
  void AssignNodes(qrv::IXMLNodes*) override {}
  void WriteDialog(qrv::IXMLNodes* reply) override {
    for (const TComPtr<TSearchItem>& item : Items) reply->Set_Value(item->ShortName, item->Name);
  }
  AnsiString GetTitle() override { return AnsiString(); }
  void SetTitle(const AnsiString& text) override { Title = text; }
  Integer GetCount() override { return static_cast<Integer>(Items.size()); }
  void Clear() override {}
  plat::NativeInt GetTag() override { return Tag; }
  void SetTag(plat::NativeInt value) override { Tag = value; }
  // The index must lie in 0 to GetCount() - 1; it is not checked here.
  void GetItem(TComPtr<qrv::IParamProperty>& param, Integer index) override {
    param = TComPtr<qrv::IParamProperty>(Items[static_cast<size_t>(index)].Get());
  }
  // The number is the address of Nodes, good only while this dialog lives.
  plat::Int64 GetNodes() override { return static_cast<plat::Int64>(reinterpret_cast<plat::NativeInt>(&Nodes)); }
  TComPtr<qrv::IXMLNodes> GetXMLNodes() override { return qrv::NodeInterface(&Nodes); }
  TComPtr<qrv::IParamExchanger> GetExchanger() override { return Exchanger; }
  void SetExchanger(const TComPtr<qrv::IParamExchanger>& exchanger) override { Exchanger = exchanger; }
  void ExportValues(qrv::IXMLNodes* target) override { target->Set_IntVal("Values", static_cast<Integer>(Items.size())); }
};

class TSearchMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  // The key holds the bare session pointer, which does not keep the session alive.
  std::map<std::pair<qrv::IClientSession*, AnsiString>, TComPtr<TSearchDialog>> Dialogs;
  // The programs run: "program(first,second)".
  std::vector<std::string> Calls;
  // Params must hold two elements. A first one that is not a string is written as "handle" or "0",
  // as its number may differ between runs: program 7 gives "7(abc,x)" or "7(handle,x)".
  void ExecProgram(plat::TVariant&, qrv::IClientSession*, Integer program, plat::TVariant& params) override {
    const plat::TVariant first = plat::VarArrayGet(params, {0});
    const bool text = first.VarType() == plat::varString;
    Calls.push_back(std::to_string(program) + "(" + (text ? first.AsString() : first.AsInt64() ? "handle" : "0") + "," +
                    plat::VarArrayGet(params, {1}).AsString() + ")");
  }
  WordBool GetParamDialog(qrv::IClientSession* session, const AnsiString& name,
                          TComPtr<qrv::IParamDialog>& dialog) override {
    // The lookup inserts an empty pointer for a new key, which the next line fills.
    TComPtr<TSearchDialog>& kept = Dialogs[{session, name}];
    if (!kept) kept = TComPtr<TSearchDialog>(plat::Construct<TSearchDialog>());
    dialog = TComPtr<qrv::IParamDialog>(kept.Get());
    return -1;
  }
};

}  // namespace personstest
