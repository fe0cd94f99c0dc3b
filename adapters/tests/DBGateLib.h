// Test support: an adapter library loaded by name the way the query manager
// loads it, with its functions resolved, and small helpers around queries,
// parameters and string lists.
#pragma once
#include "DBGateApi.h"
#include "Com.h"
#include "Library.h"
#include "AnsiStrings.h"

#include <memory>
#include <utility>
#include <vector>

namespace dbgate::testing {

// Binds an adapter library's exported functions to typed fields and gives tests the pieces to call
// them with. Load has to succeed before a function field is used, since the fields start as null.
// TQuery then owns a data set through plat::Free, TFakeStrings is the list passed in to receive
// texts and references, and ParseStateInfo turns the pool text back into entries a test can
// compare.
struct TDBGateLib {
  plat::HMODULE Module = nullptr;
#define DBGATE_FUNCTION_FIELD(name, optional, result, params) T##name name = nullptr;
  DBGATE_FUNCTIONS(DBGATE_FUNCTION_FIELD)
#undef DBGATE_FUNCTION_FIELD
  TDllRegisterServer DllRegisterServer = nullptr;
  TDllRegisterServer DllUnregisterServer = nullptr;

  // Loads the library beside the test program; false with nothing bound
  // when it or any function is missing.
  bool Load(const AnsiString& name) {
    Module = plat::LoadLibrary(name);
    if (!Module) return false;
    bool all = true;
    auto bind = [&](auto& fn, const char* symbol) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(plat::GetProcAddress(Module, symbol));
      all = all && fn != nullptr;
    };
// Expands over the same list as the fields, with #name as the symbol, so a function added to
// DBGATE_FUNCTIONS gets both its field and its lookup. The optional flag is not looked at: a
// missing optional function makes Load return false too.
#define DBGATE_BIND(name, optional, result, params) bind(name, #name);
    DBGATE_FUNCTIONS(DBGATE_BIND)
#undef DBGATE_BIND
    bind(DllRegisterServer, "DllRegisterServer");
    bind(DllUnregisterServer, "DllUnregisterServer");
    return all;
  }
};

struct TQueryFree {
  void operator()(plat::TDataSet* query) const { plat::Free(query); }
};
using TQuery = std::unique_ptr<plat::TDataSet, TQueryFree>;

// A string list to hand to GetConnObjectList.
class TFakeStrings : public plat::TInterfaced<plat::TInterfacedObject, qrv::IAnsiStrings> {
 public:
  std::vector<std::pair<AnsiString, plat::Int64>> Items;

  Integer Add(const AnsiString& s) override { return AddObjRef(s, 0); }
  Integer AddObjRef(const AnsiString& s, plat::Int64 ref) override {
    Items.emplace_back(s, ref);
    return static_cast<Integer>(Items.size()) - 1;
  }
  void Insert(Integer index, const AnsiString& s) override { InsertObjRef(index, s, 0); }
  // Index runs from 0 to the item count; at the count itself the pair goes to the end.
  void InsertObjRef(Integer index, const AnsiString& s, plat::Int64 ref) override {
    Items.insert(Items.begin() + index, {s, ref});
  }
  Integer IndexOf(const AnsiString& s) override {
    for (size_t i = 0; i < Items.size(); ++i)
      if (Items[i].first == s) return static_cast<Integer>(i);
    return -1;
  }
  Integer IndexOfObjRef(plat::Int64 ref) override {
    for (size_t i = 0; i < Items.size(); ++i)
      if (Items[i].second == ref) return static_cast<Integer>(i);
    return -1;
  }
  void Clear() override { Items.clear(); }
  void Delete(Integer index) override { Items.erase(Items.begin() + index); }
  // A negative index turns into a huge size_t, so at() throws for it just as for one past the end.
  AnsiString Get_Item(Integer index) override { return Items.at(static_cast<size_t>(index)).first; }
  void Set_Item(Integer index, const AnsiString& s) override { Items.at(static_cast<size_t>(index)).first = s; }
  plat::Int64 Get_ObjRef(Integer index) override { return Items.at(static_cast<size_t>(index)).second; }
  void Set_ObjRef(Integer index, plat::Int64 ref) override { Items.at(static_cast<size_t>(index)).second = ref; }
  Integer Get_Count() override { return static_cast<Integer>(Items.size()); }
  AnsiString Get_Text() override { return {}; }
  void Set_Text(const AnsiString&) override {}
  AnsiString Get_CommaText() override { return {}; }
  void Set_CommaText(const AnsiString&) override {}
  void Sort() override {}
};

// One pool entry as GetConnStateInfo reports it.
struct TStateEntry {
  bool Active = false;
  plat::Cardinal Thread = 0;
  Integer Pings = 0;
  Integer Locks = 0;
};

// For "Adapter:X\r\nActive=YES,Thread=7,Pings=0,Locks=1" the search skips the adapter line and pos
// += 2 lands on the A of Active. The scan fills four values, which gives one active entry of
// thread 7 with one lock. Text without an entry gives an empty list.
inline std::vector<TStateEntry> ParseStateInfo(const AnsiString& info) {
  std::vector<TStateEntry> entries;
  size_t pos = 0;
  while ((pos = info.find("\r\nActive=", pos)) != AnsiString::npos) {
    pos += 2;
    TStateEntry e;
    unsigned thread = 0;
    // Room for the three letters the format admits and the closing zero.
    char active[4] = {};
    if (std::sscanf(info.c_str() + pos, "Active=%3[A-Z],Thread=%u,Pings=%d,Locks=%d", active, &thread, &e.Pings,
                    &e.Locks) == 4) {
      e.Active = std::string(active) == "YES";
      e.Thread = thread;
      entries.push_back(e);
    }
  }
  return entries;
}

}  // namespace dbgate::testing
