// Utility procedures that reach beyond one program run: named locks,
// stores of texts and numbers, memory areas, identifiers and session
// services.
#include "sLibCall.h"

namespace abllib {

namespace {

enum : Integer {
  pnTypesChanged = 198,
};

}  // namespace

bool RunServiceProc(const TCall& c, Integer number) {
  switch (number) {
    case pnTypesChanged: c.Lib.TypeListChanged(); return true;
  }
  return false;
}

}  // namespace abllib
