// The request head reader of the web server under arbitrary bytes: it must
// never read outside the input, a whole head must lie inside it and within
// the cap, and the helpers that take a parsed head apart must cope with
// whatever the reader accepted.
#include "../FuzzOptions.h"
#include "HttpParser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  corvweb::THttpHead head;
  const corvweb::THttpParse state = corvweb::ParseHttpHead(input, corvweb::DefaultMaxBodySize, head);
  if (state == corvweb::THttpParse::Failed && head.Status == 0) std::abort();
  if (state != corvweb::THttpParse::Complete) return 0;
  if (head.HeadSize > input.size() || head.HeadSize > corvweb::MaxHeadSize) std::abort();
  if (head.ContentLength < 0 || head.ContentLength > corvweb::DefaultMaxBodySize) std::abort();
  const corvweb::THttpTarget target = corvweb::SplitHttpTarget(head.Target);
  (void)target.Param("LicGUID");
  (void)corvweb::HttpCookieValue(head.Header("Cookie"), "QrvSessID");
  (void)head.KeepAlive();
  return 0;
}

QRV_FUZZ_DEFAULT_FLAGS
