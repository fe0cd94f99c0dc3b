// The configuration service of one configuration for tests, in memory:
// parameters by (server, name), the table of class references, and class
// identifiers by (identifier, kind) with the service's fallback to an
// identifier that spells a GUID itself.
#pragma once
#include "ProjectX.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <map>
#include <string>
#include <utility>

namespace qrvtest {

using plat::AnsiString;
using plat::Integer;
using plat::TGUID;
using plat::WordBool;

class TFakeConfigurator : public plat::TInterfaced<plat::TInterfacedObject, qrv::IConfigurator> {
 public:
  std::map<std::pair<Integer, AnsiString>, AnsiString> Params;
  std::map<Integer, TGUID> Refs;  // the configuration's table of class references
  std::map<std::pair<AnsiString, Integer>, TGUID> Idents;
  std::map<TGUID, AnsiString> ModuleNames;
  Integer IdentCalls = 0;

  plat::WordBool StartConfig(qrv::IXMLRequest*, qrv::IClientSession*) override { return -1; }
  AnsiString GetParamValue(const AnsiString& name, Integer serverID) override {
    auto it = Params.find({serverID, name});
    return it == Params.end() ? AnsiString() : it->second;
  }
  void GetCLSIDOfRef(TGUID& clsid, Integer ref) override {
    auto it = Refs.find(ref);
    clsid = it == Refs.end() ? TGUID{} : it->second;
  }
  Integer FindRefOfCLSID(const TGUID& clsid) override {
    if (clsid == TGUID{}) return 0;
    for (const auto& [ref, kept] : Refs)
      if (kept == clsid) return ref;
    return 0;
  }
  Integer GetRefOfCLSID(const TGUID& clsid) override {
    if (clsid == TGUID{}) return 0;
    if (const Integer known = FindRefOfCLSID(clsid); known != 0) return known;
    const Integer ref = Refs.empty() ? 1 : Refs.rbegin()->first + 1;
    Refs[ref] = clsid;
    return ref;
  }
  void GetCLSIDOfIdent(TGUID& clsid, const AnsiString& ident, Integer kind) override {
    ++IdentCalls;
    auto it = Idents.find({ident, kind});
    if (it != Idents.end()) {
      clsid = it->second;
      return;
    }
    if (!plat::TryStringToGUID(ident, clsid)) clsid = TGUID{};
  }
  void Reserved5() override { }
  AnsiString GetModuleNameOfCLSID(const TGUID& clsid) override {
    auto it = ModuleNames.find(clsid);
    return it == ModuleNames.end() ? AnsiString() : it->second;
  }
  void ExecuteUpdates(qrv::IClientSession*) override { }
};

// A configurator that lists every class it holds a reference for as a
// module of the configuration (the interface list of kind 1).
class TModuleListConfigurator : public TFakeConfigurator {
 public:
  WordBool GetInterfaceList(qrv::IXMLNodes* nodes, Integer kind) override {
    qrv::TXMLNodes* target = qrv::NodeOf(nodes);
    if (!target || kind != 1) return 0;
    for (const auto& [ref, clsid] : Refs)
      target->CreateNode("Intf" + std::to_string(ref))->SetValue("CLSIDRef", std::to_string(ref));
    return -1;
  }
};

}  // namespace qrvtest
