#include "support/elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fova_test {
namespace {

template <typename T>
T read_at(const std::vector<char> &image, size_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) {
    throw std::runtime_error("elf: truncated file");
  }
  T value;
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

}  // namespace

std::set<std::string> exported_symbols(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("elf: cannot open " + path);
  const std::vector<char> image{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};

  const auto header = read_at<Elf64_Ehdr>(image, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("elf: not a 64-bit ELF file: " + path);
  }

  std::vector<Elf64_Shdr> sections;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    sections.push_back(
        read_at<Elf64_Shdr>(image, header.e_shoff + i * size_t{header.e_shentsize}));
  }

  std::set<std::string> names;
  for (const Elf64_Shdr &section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    if (section.sh_link >= sections.size()) throw std::runtime_error("elf: bad dynsym link");
    const Elf64_Shdr &strings = sections[section.sh_link];
    const size_t count = section.sh_size / sizeof(Elf64_Sym);
    for (size_t i = 0; i < count; ++i) {
      const auto sym = read_at<Elf64_Sym>(image, section.sh_offset + i * sizeof(Elf64_Sym));
      const unsigned bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
          ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT || sym.st_name == 0) {
        continue;
      }
      const size_t at = strings.sh_offset + sym.st_name;
      if (at >= image.size()) throw std::runtime_error("elf: bad symbol name");
      names.emplace(image.data() + at, strnlen(image.data() + at, image.size() - at));
    }
  }
  return names;
}

}  // namespace fova_test
