// The optimiser's pass over a whole body. The compile steps emit a
// procedure's (or the main block's) rows one statement at a time, each
// value through a temporary of its own; once the body is complete, this
// pass follows the values of the temporaries through each straight run of
// code and lets instructions read the variables and constants the
// temporaries were copied from, drops the copies nobody reads any more,
// computes an operation of two places straight into a third, and joins a
// compare with the jump on its outcome. It also tells the link step what a
// procedure does to the variables its callers hand it (ProcEffects).
//
// Invariants:
// 1. Only temporaries change: every write to a variable (parameter, local,
//    outer local, global, and the registers other than AX..DX) stays, in
//    its order, with the value it had; every instruction that can fail
//    still runs, in its order, on the same values. A dropped row wrote
//    only a temporary nobody reads, or Flag where nobody reads it.
// 2. A row is dropped or joined only with a neighbour of the same line
//    with no label between, so the debugger reports the same lines.
// 3. A value is followed only within a straight run: a label, a call out
//    of the program or an instruction the pass does not know ends what it
//    knows. Every row inside a protected block may go to its handler.
// 4. A body that moves the stack addressing (SetOffsetFlag) is left as it
//    is.
#pragma once
#include "ABLCompiler.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace qrv::abl {

// Whether a nested procedure's call gives it the calling frame itself as
// its outer one (the link count in the high half of its second value is
// one), so that what it reads and writes one frame out lands here.
inline bool CallsWithThisFrameOuter(const TCodeRow& call) {
  return static_cast<std::uint32_t>(call.Val2) >> 16 == 1;
}

struct TFlowBody {
  size_t First = 0;         // the body's first code map row
  Integer FirstTemp = 0;    // frame offset of its first temporary slot
  // Whether a call of the program's procedure at an entry label leaves a
  // global (by its variable id) as it was; unset, no call is known to.
  std::function<bool(Integer entry, Integer global)> CallKeepsGlobal;
  // Whether the program's procedure at an entry label, and all it calls,
  // is known to reach no slot outside its own frame but its parameters
  // (no indexed reach past them); unset, none is.
  std::function<bool(Integer entry)> CalleeKnown;
  // Whether a call of a procedure nested in this one is known to read no
  // variable of this frame but those in slots (bit i: offset i); unset,
  // none is.
  std::function<bool(const TCodeRow& call, std::uint64_t& slots)> InnerCallReads;
};

// Rewrites the rows from body.First to the end of code; info holds the
// texts of inline constants (new ones are appended), newLabel makes a
// label where a jump needs one.
void OptimizeFlow(std::vector<TCodeRow>& code, const TFlowBody& body, TAnsiStrings& info,
                  const std::function<Integer()>& newLabel);
// The same in tables the caller holds across bodies: taken (the process's
// spare, or new) when it holds none yet.
void OptimizeFlow(std::vector<TCodeRow>& code, const TFlowBody& body, TAnsiStrings& info,
                  const std::function<Integer()>& newLabel, TFlowTablesHeld& tables);

// Whether the pass's two readings of the rows from body.First to the end
// of code agree: each row's full effect, as its rewriting reads it, and the
// bits of the temporaries it reads and writes, read straight from the row
// for the walks (the pass describes a body either way, so a difference
// would give the walks another body than the one rewritten). For checks.
bool FlowReadingsAgree(const std::vector<TCodeRow>& code, const TFlowBody& body);

// Whether a walk of the rows from body.First to the end of code, described
// as they stand, that looks for rewrites only (as the rounds after the
// first mostly do) rewrites and marks the rows alike where it passes by,
// by their descriptions, the rows that can teach it nothing while it knows
// nothing, and where it reads every row; false also where the walk found
// nothing to rewrite or to mark. info: the texts of the rows' constants.
// For checks.
bool FlowPassingByAgrees(const std::vector<TCodeRow>& code, const TFlowBody& body, TAnsiStrings& info);

// Drops the dead rows from body.First to the end of code (as the pass does
// after its analysis) and answers whether the description the pass carries
// through that, each kept row's account taken over, is the one it would
// make afresh of the rows kept, up to the temporaries' numbering. For checks.
bool FlowCompactionAgrees(std::vector<TCodeRow>& code, const TFlowBody& body);

// Joins the rows from body.First to the end of code (as the pass does after
// its analysis) and answers whether the description the pass carries
// through that, only the rows of each join's step read afresh, is the one
// it would make afresh of the rows joined, up to the temporaries'
// numbering; false where nothing joined. For checks.
bool FlowJoinCompactionAgrees(std::vector<TCodeRow>& code, const TFlowBody& body);

// What dropping the dead rows from body.First to the end of code (as the
// pass does after its analysis) carried through the compaction: the live
// sets of the rows kept (LiveSets), and whether those are the sets a fresh
// analysis of the rows kept finds (Stand; true where none were carried).
// For checks.
struct TFlowCarried {
  bool LiveSets = false;
  bool Stand = true;
};
TFlowCarried FlowCompactionCarriesLiveSets(std::vector<TCodeRow>& code, const TFlowBody& body);

// The effects of the rows from first to the end of code, a procedure body.
TProcEffects ProcEffects(const std::vector<TCodeRow>& code, size_t first);
// The same into fx, which holds no effects yet: a caller that keeps them
// in a table of its own finds them there, without a copy to move in.
void ProcEffects(const std::vector<TCodeRow>& code, size_t first, TProcEffects& fx);

// Whether a machine procedure (object type 0) leaves its parameters and
// every variable of the script as they were: a pure function of its
// arguments, or one with no arguments at all.
bool MachineProcKeepsVariables(Integer index);

// The labels a run of rows places: how many, the lowest and the highest.
struct TFlowLabelSpan {
  size_t Count = 0;
  Integer Low = std::numeric_limits<Integer>::max();
  Integer High = std::numeric_limits<Integer>::min();
  void Add(Integer label) {
    ++Count;
    Low = std::min(Low, label);
    High = std::max(High, label);
  }
};

// The highest of a procedure body's own slots from 1 to limit that some
// way from its entry may read before writing it, 0 when none; limit when
// the body holds what the walk does not follow (a protected block, an
// instruction the flow pass does not model). first: the row behind the
// entry; entry: the body's own label (a call of itself reaches no further
// than a call of a known procedure). The entry then needs to clear only
// the slots up to the answer: every other one is written before anything
// reads it. It works in tables the caller holds across bodies, as the
// pass does.
// labels: those the rows from first on place, where the caller has
// walked them already; else the walk counts them.
Integer FlowHighestSlotReadUnwritten(const std::vector<TCodeRow>& code, size_t first, Integer limit,
                                     const TFlowBody& body, Integer entry, TFlowTablesHeld& tables,
                                     const TFlowLabelSpan* labels = nullptr);

}  // namespace qrv::abl
