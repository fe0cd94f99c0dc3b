// Every module library in the program folder exports its four entry points
// and nothing else, and the application server its five: a class whose type
// information leaks out of a library (no out-of-line key function in its
// own library) or any other symbol would bind across libraries in ways
// nobody chose. The dynamic symbol tables are read straight from the ELF
// files.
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

// The symbols of a library beyond the allowed ones, one per line.
std::string Extra(const std::set<std::string>& symbols, const std::set<std::string>& allowed) {
  std::vector<std::string> extra;
  std::set_difference(symbols.begin(), symbols.end(), allowed.begin(), allowed.end(), std::back_inserter(extra));
  std::string list;
  for (const std::string& symbol : extra) list += "\n  " + symbol;
  return list;
}

const std::set<std::string> EntryPoints = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                           "DllUnregisterServer"};

TEST(ModuleExports, EveryModuleLibraryExportsItsFourEntryPointsAlone) {
  std::set<std::string> modules;
  for (const fs::directory_entry& entry : fs::directory_iterator(ProgramFolder())) {
    if (entry.path().extension() != ".so") continue;
    const std::set<std::string> symbols = DefinedDynamicSymbols(entry.path());
    if (!symbols.count("DllGetClassObject")) continue;  // not a module library
    const std::string name = entry.path().stem().string();
    if (name == "CorvSrv") continue;  // the application server: below
    modules.insert(name);
    EXPECT_EQ("", Extra(symbols, EntryPoints)) << name << " exports more than its entry points";
    for (const std::string& entryPoint : EntryPoints) EXPECT_TRUE(symbols.count(entryPoint)) << name << " " << entryPoint;
  }
  // The libraries this test is built after are among those looked at.
  for (const char* name : {"TestMod", "TwinA", "TwinB"}) EXPECT_TRUE(modules.count(name)) << name;
}

// The application server library is loaded by file as the server itself:
// beside the four entry points it exports FinalizeProjects, and nothing of
// its own classes or of the platform and run-time code compiled into it
// that could bind in place of those libraries' own.
TEST(ModuleExports, TheApplicationServerExportsItsFiveEntriesAlone) {
  std::set<std::string> allowed = EntryPoints;
  allowed.insert("FinalizeProjects");
  const std::set<std::string> symbols = DefinedDynamicSymbols(ProgramFolder() / "CorvSrv.so");
  ASSERT_FALSE(symbols.empty()) << "no CorvSrv.so beside the test";
  EXPECT_EQ("", Extra(symbols, allowed)) << "CorvSrv.so exports more than its entries";
  for (const std::string& entry : allowed) EXPECT_TRUE(symbols.count(entry)) << entry;
}

}  // namespace
