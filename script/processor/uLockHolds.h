// Scope holds of the read/write locks that their users take themselves
// (multi-access relations, block string lists, a plain TMREWSync): the
// lock is given back on every way out of the scope.
#pragma once

namespace ablrunner {

template <class T>
class TReadHold {
 public:
  explicit TReadHold(T& lock) : FLock(lock) { FLock.BeginRead(); }
  ~TReadHold() { FLock.EndRead(); }
  TReadHold(const TReadHold&) = delete;
  TReadHold& operator=(const TReadHold&) = delete;

 private:
  T& FLock;
};

template <class T>
class TWriteHold {
 public:
  explicit TWriteHold(T& lock) : FLock(lock) { FLock.BeginWrite(); }
  ~TWriteHold() { FLock.EndWrite(); }
  TWriteHold(const TWriteHold&) = delete;
  TWriteHold& operator=(const TWriteHold&) = delete;

 private:
  T& FLock;
};

}  // namespace ablrunner
