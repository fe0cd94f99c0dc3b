// Raw memory blocks that programs of a session allocate. The session keeps
// every block it was given, so a value handed back is checked against them
// before it is used or freed, and whatever is still held goes with the
// session.
#include "SrvUtils.h"
#include "mABLLib.h"

#include <new>

namespace abllib {

plat::Pointer TABLLibContext::AllocMemoryArea(plat::Int64 size, plat::Int64 limit) {
  if (size < 1 || size > limit)
    throw qrv::EWorkFlowError("Недопустимый размер области памяти: " + std::to_string(size) + " (допустимо от 1 до " +
                              std::to_string(limit) + ")");
  std::unique_ptr<plat::Byte[]> block(new (std::nothrow) plat::Byte[static_cast<size_t>(size)]());
  if (!block) return nullptr;
  plat::Pointer area = block.get();
  std::lock_guard<std::mutex> guard(FAreasLock);
  FAreas.emplace(area, std::move(block));
  return area;
}

bool TABLLibContext::HasMemoryArea(plat::Pointer area) {
  std::lock_guard<std::mutex> guard(FAreasLock);
  return area && FAreas.count(area) != 0;
}

void TABLLibContext::FreeMemoryArea(plat::Pointer area) {
  if (!area) return;
  std::lock_guard<std::mutex> guard(FAreasLock);
  if (FAreas.erase(area) == 0) throw qrv::EWorkFlowError("Область памяти не выделена этим сеансом");
}

}  // namespace abllib
