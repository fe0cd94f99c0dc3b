// The number generators as other modules bind them: named sequences of
// whole numbers drawn for a date, with optional restarts by month, quarter,
// year or past a maximum. Operations stand in slot order; callers in other
// libraries rely on it. Truth values are 16-bit (-1 true, 0 false).
#pragma once
#include "AnsiStrings.h"
#include "ProjectX.h"

namespace qrv {

struct ISequencer : IInterface {
  static constexpr TGUID IID = "{6DB830D6-1C79-4F5B-946E-41A3E0BA1E9F}"_guid;
  using Parent = IInterface;
  // The number the next draw returns when no restart intervenes; 0 for an
  // empty name.
  virtual Integer GetCurrentNumber(const AnsiString& name) = 0;                       // 0
  virtual void SetCurrentNumber(const AnsiString& name, Integer value) = 0;           // 1
  // Draws the next number for the day number usedDate.
  virtual Integer GenerateNumber(const AnsiString& name, Integer usedDate) = 0;       // 2
  // The restart rule; signed when extInfo is true.
  virtual Integer GetFrequency(const AnsiString& name, WordBool extInfo) = 0;         // 3
  virtual void SetFrequency(const AnsiString& name, Integer value) = 0;               // 4
  virtual void DeleteSequence(const AnsiString& name) = 0;                            // 5
  // Every stored name; true when there is at least one.
  virtual WordBool GetItemList(TComPtr<IAnsiStrings>& list) = 0;                      // 6
  // Takes back the last number drawn; false for any other number.
  virtual WordBool ReleaseNumber(const AnsiString& name, Integer number) = 0;         // 7
  virtual void SetupSequence(const AnsiString& name, IClientSession* session) = 0;    // 8
  virtual Integer GetMaxNumber(const AnsiString& name) = 0;                           // 9
  virtual void SetMaxNumber(const AnsiString& name, Integer value) = 0;               // 10
};

}  // namespace qrv
