// Every module library in the program folder exports its four entry points
// and nothing else: a class whose type information leaks out of a module
// (no out-of-line key function in its own library) or any other symbol
// would bind across libraries in ways nobody chose. The dynamic symbol
// tables are read straight from the ELF files.
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The names of the symbols a 64-bit ELF file defines in its dynamic symbol
// table; empty when the file is no such library.
std::set<std::string> DefinedDynamicSymbols(const fs::path& file) {
  // One read of the whole file: the sanitized libraries are tens of
  // megabytes, too many to take a byte at a time.
  std::ifstream in(file, std::ios::binary);
  std::error_code error;
  const auto size = fs::file_size(file, error);
  std::vector<char> data(error ? 0 : static_cast<size_t>(size));
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) data.clear();
  std::set<std::string> names;
  Elf64_Ehdr header{};
  if (data.size() < sizeof header) return names;
  std::memcpy(&header, data.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  const auto section = [&](size_t index) {
    Elf64_Shdr s{};
    const size_t at = header.e_shoff + index * sizeof s;
    if (index < header.e_shnum && at + sizeof s <= data.size()) std::memcpy(&s, data.data() + at, sizeof s);
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_offset + symbols.sh_size > data.size()) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    for (size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol{};
      std::memcpy(&symbol, data.data() + at, sizeof symbol);
      const unsigned bind = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || bind == STB_LOCAL) continue;
      if (strings.sh_offset + symbol.st_name >= data.size()) continue;
      names.insert(data.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

TEST(ModuleExports, EveryModuleLibraryExportsItsFourEntryPointsAlone) {
  const std::set<std::string> entryPoints = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                             "DllUnregisterServer"};
  std::set<std::string> modules;
  for (const fs::directory_entry& entry : fs::directory_iterator(ProgramFolder())) {
    if (entry.path().extension() != ".so") continue;
    const std::set<std::string> symbols = DefinedDynamicSymbols(entry.path());
    if (!symbols.count("DllGetClassObject")) continue;  // not a module library
    const std::string name = entry.path().stem().string();
    // The application server carries the class-factory entries too but is
    // loaded by file as the server itself, with exports of its own.
    if (name == "CorvSrv") continue;
    modules.insert(name);
    std::vector<std::string> extra;
    std::set_difference(symbols.begin(), symbols.end(), entryPoints.begin(), entryPoints.end(),
                        std::back_inserter(extra));
    std::string list;
    for (const std::string& symbol : extra) list += "\n  " + symbol;
    EXPECT_TRUE(extra.empty()) << name << " exports more than its entry points:" << list;
    EXPECT_EQ(symbols.size() - extra.size(), entryPoints.size()) << name << " lacks an entry point";
  }
  // The libraries this test is built after are among those looked at.
  for (const char* name : {"TestMod", "TwinA", "TwinB"}) EXPECT_TRUE(modules.count(name)) << name;
}

}  // namespace
