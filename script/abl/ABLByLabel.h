// A table by label number over a span of labels, from the lowest. One
// compile numbers its labels one after another, so the labels a body or a
// whole program names lie close together: a slot a label then costs less
// than sorting them and searching for one at every look-up.
#pragma once
#include "ABLCompiler.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qrv::abl {

template <class T>
struct TByLabel {
  // Fewer labels are put in order for less than a table is cleared and read.
  static constexpr size_t FewLabels = 16;

  std::vector<T> Slots;  // label Low + k at k
  Integer Low = 0;
  bool InUse = false;

  // Spans low to high (nothing when high is below low), every slot cleared.
  void Span(Integer low, Integer high) {
    InUse = true;
    Slots.assign(low <= high ? static_cast<size_t>(static_cast<Int64>(high) - low) + 1 : 0, T());
    Low = low;
  }

  // Spans low to high as above only when labels labels are enough and lie
  // close enough for a table to pay; whether it does. Otherwise the table
  // stays unused, for the caller to sort instead.
  bool SpanIfDense(Integer low, Integer high, size_t labels) {
    InUse = labels >= FewLabels && low <= high &&
            static_cast<std::uint64_t>(static_cast<Int64>(high) - low) < 4 * static_cast<std::uint64_t>(labels);
    if (InUse) Span(low, high);
    return InUse;
  }

  // The slot of a label within the span.
  T& operator[](Integer label) { return Slots[static_cast<size_t>(static_cast<Int64>(label) - Low)]; }

  // The slot of any label, or nullptr for one outside the span.
  const T* Find(Integer label) const {
    const Int64 k = static_cast<Int64>(label) - Low;
    return k >= 0 && static_cast<size_t>(k) < Slots.size() ? &Slots[static_cast<size_t>(k)] : nullptr;
  }
  T* Find(Integer label) { return const_cast<T*>(std::as_const(*this).Find(label)); }

  Integer LabelAt(size_t k) const { return static_cast<Integer>(Low + static_cast<Int64>(k)); }
};

}  // namespace qrv::abl
