// Entry of every test executable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The tests find modules through the registration file of the test build,
// which lists the test modules beside the system's (the build writes it
// beside the test programs); so do the servers they start, which inherit
// the setting. A test that wants the run command's file unsets it.
void NameTheTestRegistry() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  std::string folder(path, static_cast<size_t>(n));
  folder.resize(folder.rfind('/') + 1);
  ::setenv("QRV_REGISTRY_INF", (folder + "TestRegistry.inf").c_str(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  NameTheTestRegistry();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
