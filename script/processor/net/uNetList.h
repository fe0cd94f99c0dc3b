// An intrusive two-way ring: the message queue keeps its packets in one and
// moves them between its lists without allocating. A list owns what is
// linked into it and frees it with itself.
#pragma once
#include "SysTypes.h"

namespace ablnet {

class T2Object {
 public:
  T2Object() = default;
  T2Object(const T2Object&) = delete;
  T2Object& operator=(const T2Object&) = delete;
  virtual ~T2Object() = default;

  T2Object* Left() const { return FLeft; }
  T2Object* Right() const { return FRight; }
  bool Linked() const { return FLeft || FRight; }

 private:
  friend class T2List;
  T2Object* FLeft = nullptr;
  T2Object* FRight = nullptr;
};

class T2List : public T2Object {
 public:
  T2List() { FEntry.FLeft = FEntry.FRight = &FEntry; }
  ~T2List() override {
    while (T2Object* head = Head()) {
      Remove(head);
      delete head;
    }
  }

  const T2Object* Entry() const { return &FEntry; }
  bool IsEmpty() const { return FEntry.FRight == &FEntry; }
  plat::Integer Count() const {
    plat::Integer count = 0;
    for (const T2Object* item = FEntry.FRight; item != &FEntry; item = item->FRight) ++count;
    return count;
  }
  T2Object* Head() const { return IsEmpty() ? nullptr : FEntry.FRight; }
  T2Object* Tail() const { return IsEmpty() ? nullptr : FEntry.FLeft; }

  // Appends an element that is in no list; anything else is left alone.
  T2List& Add(T2Object* value) {
    if (value && !value->Linked()) Before(&FEntry, value);
    return *this;
  }
  // Unlinks a linked element (never the entry), whichever list holds it.
  T2List& Remove(T2Object* value) {
    if (!value || value == &FEntry || !value->Linked()) return *this;
    value->FLeft->FRight = value->FRight;
    value->FRight->FLeft = value->FLeft;
    value->FLeft = value->FRight = nullptr;
    return *this;
  }
  T2Object* Steal(T2Object* value, T2List& list) {
    if (value) {
      list.Remove(value);
      Add(value);
    }
    return value;
  }

  // Links value right after / right before a linked element.
  static void After(T2Object* before, T2Object* value) {
    if (!before || !value || !before->Linked() || value->Linked()) return;
    value->FLeft = before;
    value->FRight = before->FRight;
    before->FRight->FLeft = value;
    before->FRight = value;
  }
  static void Before(T2Object* after, T2Object* value) {
    if (!after || !value || !after->Linked() || value->Linked()) return;
    After(after->FLeft, value);
  }

 private:
  T2Object FEntry;
};

}  // namespace ablnet
