// A small program the native-program tests start. The first argument picks
// what it does:
//   exit N            ends with code N
//   print             one line on standard output, one on standard errors
//   args A...         prints each later argument as "[A]" on its own line
//   fds               prints the numbers of its open descriptors
//   cwd               prints its current folder
//   sleep MS [FILE]   writes its pid and a line end to FILE, then sleeps MS
//                     milliseconds
//   flood N           writes N bytes of "x"
//   spawn MS [FILE]   starts a copy of itself that sleeps MS milliseconds
//                     with the same output (its pid to FILE), and ends at
//                     once
//   hold MS           prints a line, then sleeps MS milliseconds
//   stubborn MS       ignores SIGTERM and sleeps MS milliseconds
#include <dirent.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int ListDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 2;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (std::atoi(entry->d_name) != own) std::printf("%s\n", entry->d_name);
  }
  closedir(dir);
  return 0;
}

int Sleep(int argc, char** argv) {
  if (argc > 3) {
    FILE* file = std::fopen(argv[3], "w");
    if (!file) return 2;
    std::fprintf(file, "%d\n", static_cast<int>(getpid()));
    std::fclose(file);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "print") {
    std::printf("first line\n");
    std::fflush(stdout);
    std::fprintf(stderr, "second line\n");
    return 0;
  }
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (mode == "fds") return ListDescriptors();
  if (mode == "cwd") {
    char folder[4096] = {};
    if (!getcwd(folder, sizeof folder)) return 2;
    std::printf("%s\n", folder);
    return 0;
  }
  if (mode == "sleep" && argc > 2) return Sleep(argc, argv);
  if (mode == "flood" && argc > 2) {
    const std::string block(4096, 'x');
    for (long long left = std::atoll(argv[2]); left > 0; left -= static_cast<long long>(block.size()))
      std::fwrite(block.data(), 1, left < 4096 ? static_cast<size_t>(left) : block.size(), stdout);
    return 0;
  }
  if (mode == "spawn" && argc > 2) {
    if (fork() == 0) execl(argv[0], argv[0], "sleep", argv[2], argc > 3 ? argv[3] : nullptr, static_cast<char*>(nullptr));
    return 0;
  }
  if (mode == "hold" && argc > 2) {
    std::printf("held\n");
    std::fflush(stdout);
    return Sleep(2, argv);
  }
  if (mode == "stubborn" && argc > 2) {
    std::signal(SIGTERM, SIG_IGN);
    return Sleep(2, argv);
  }
  return 100;
}
