// Fuzz entry of the message queue the scripts' HTTP requests read replies
// with: the input is cut into pieces of sizes the input itself picks and
// written into a queue with small limits; every message is read back as far
// as it arrived. Nothing may crash, hang or hold more than the limits allow;
// a message past a limit is refused with the queue's error.
#include "uHttpMessages.h"
#include "../FuzzOptions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr plat::Integer FuzzMaxHeader = 4096;
constexpr plat::Int64 FuzzMaxBody = 65536;

// Reads back what the head messages offer; complete ones leave for the cache.
void Drain(ablnet::THTTPQueue& queue) {
  plat::Integer size = 0;
  const char* bytes = queue.Peek(size);
  while (bytes && size > 0) {
    ablnet::THTTPQueue::THTTPPacket* head = queue.Peek();
    if (head->AsStream().size() > static_cast<size_t>(FuzzMaxBody)) std::abort();
    (void)head->Cmd();
    (void)head->Url();
    (void)head->Par(nullptr);
    queue.Commit(size);
    // Committing offered bytes must move on: another head or other bytes.
    plat::Integer next = 0;
    const char* after = queue.Peek(next);
    if (after && queue.Peek() == head && after == bytes) std::abort();
    bytes = after;
    size = next;
  }
}

}  // namespace

QRV_FUZZ_DEFAULT_FLAGS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ablnet::THTTPQueue queue;
  queue.SetMaxHeader(FuzzMaxHeader);
  queue.SetMaxBody(FuzzMaxBody);
  queue.SetBodyToClose((data[0] & 1) != 0);
  size_t at = 1;
  try {
    while (at < size) {
      // One byte picks the next piece's length (1 to 256).
      const size_t piece = std::min<size_t>(size - at, static_cast<size_t>(data[at - 1]) + 1);
      queue.Write(data + at, static_cast<plat::Integer>(piece));
      at += piece;
      if (data[at - 1] & 0x80) Drain(queue);
    }
    queue.Finish();
    Drain(queue);
  } catch (const ablnet::THTTPQueue::Error&) {
    // Past a limit: refused, as a reply of a hostile server must be.
  }
  return 0;
}
