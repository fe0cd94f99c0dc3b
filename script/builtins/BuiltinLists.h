// Lists of texts with an integer value per item ("Список"): the script's
// string list, also the base of node objects, which read their attributes
// through these members. Besides plain sequences, scripts keep name=value
// pairs in lists and, through "Индекс", use them as dictionaries keyed by
// text; the lists they make themselves keep an index of their texts so
// that a lookup costs the same whatever the list's length.
#pragma once
#include "AnsiStrings.h"
#include "BuiltinDeclarations.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace qrv::abl {

// Global procedures: "СоздатьСписок".
bool ListsGet(TBuiltinCall& call);
// Members of "Список" (1190).
bool ListGet(TBuiltinCall& call);
bool ListSet(TBuiltinCall& call);
// A string list (nodes are ones).
bool IsListObject(const TLiveObject& object);

// The list "СоздатьСписок" makes. Its lookups find what IndexOf finds (the
// first item whose text equals without regard to case) through a hash of
// the texts, built on the first lookup of a list past a few items. Every
// change of the list's texts, from whatever code, passes Changed and makes
// the hash stale (rebuilt on the next lookup); appends through
// AppendIndexed keep it current, so a list filled and read as a map never
// rebuilds it. Lookups may run on several threads at once (a rebuild is
// made by one of them under a lock); changes, as for any list, need the
// list to themselves.
class TScriptStrings : public TAnsiStrings {
 public:
  Integer IndexOfText(std::string_view text);
  Integer AppendIndexed(const AnsiString& text, NativeInt value);

 protected:
  void Changed() override;

 private:
  // Shorter lists are searched item by item: a hash would cost more.
  static constexpr Integer IndexedFrom = 32;
  bool IndexCurrent() const { return FIndexedAt == FChanges; }
  void Rebuild();
  static std::string Folded(std::string_view text);

  std::unordered_map<std::string, Integer> FIndex;  // folded text to its first item
  plat::Int64 FChanges = 0;
  plat::Int64 FIndexedAt = -1;  // FChanges when FIndex was last right
  std::mutex FIndexLock;        // one rebuild at a time
};

}  // namespace qrv::abl
