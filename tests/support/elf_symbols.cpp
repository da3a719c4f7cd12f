/*
 * Reads a 64-bit ELF file whole into memory and answers questions about its dynamic sections. load
 * copies the bytes and the section headers into an ElfFile; for_each_entry then walks the sections
 * of one type and hands each entry, with the string table its section links to, to a callback. The
 * two public functions differ only in the section type and in what their callback keeps. Malformed
 * offsets and links end in std::runtime_error.
 */
#include "support/elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fova_test {
namespace {

// Copies a T out with memcpy because a file offset need not be aligned for T. Comparing the offset
// with the size first keeps the subtraction from wrapping below zero.
template <typename T>
T read_at(const std::vector<char> &image, size_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) {
    throw std::runtime_error("elf: truncated file");
  }
  T value;
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

struct ElfFile {
  std::vector<char> image;
  std::vector<Elf64_Shdr> sections;

  // The NUL-terminated string at `offset` of the string table `strings`.
  std::string string_at(const Elf64_Shdr &strings, size_t offset) const {
    const size_t at = strings.sh_offset + offset;
    if (at >= image.size()) throw std::runtime_error("elf: bad string offset");
    // strnlen stops at the end of the image, so an unterminated last string is cut there.
    return {image.data() + at, strnlen(image.data() + at, image.size() - at)};
  }
  const Elf64_Shdr &linked(const Elf64_Shdr &section) const {
    if (section.sh_link >= sections.size()) throw std::runtime_error("elf: bad section link");
    return sections[section.sh_link];
  }
};

ElfFile load(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("elf: cannot open " + path);
  ElfFile elf{{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}, {}};

  const auto header = read_at<Elf64_Ehdr>(elf.image, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("elf: not a 64-bit ELF file: " + path);
  }
  for (size_t i = 0; i < header.e_shnum; ++i) {
    // The step between headers is the size the file declares, not sizeof(Elf64_Shdr).
    elf.sections.push_back(
        read_at<Elf64_Shdr>(elf.image, header.e_shoff + i * size_t{header.e_shentsize}));
  }
  return elf;
}

// Calls visit(entry, its string table) for each entry of the sections of
// `type`, until it gives false.
template <typename Entry, typename Visit>
void for_each_entry(const ElfFile &elf, uint32_t type, Visit visit) {
  for (const Elf64_Shdr &section : elf.sections) {
    if (section.sh_type != type) continue;
    const Elf64_Shdr &strings = elf.linked(section);
    for (size_t i = 0; i < section.sh_size / sizeof(Entry); ++i) {
      // A false result ends the current section only; a later section of the same type is still
      // visited.
      if (!visit(read_at<Entry>(elf.image, section.sh_offset + i * sizeof(Entry)), strings)) break;
    }
  }
}

}  // namespace

std::set<std::string> exported_symbols(const std::string &path) {
  const ElfFile elf = load(path);
  std::set<std::string> names;
  for_each_entry<Elf64_Sym>(elf, SHT_DYNSYM, [&](const Elf64_Sym &sym, const Elf64_Shdr &strings) {
    const unsigned bind = ELF64_ST_BIND(sym.st_info);
    // Undefined symbols are the library's imports. A name offset of 0 means that the symbol has no
    // name.
    if (sym.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK) &&
        ELF64_ST_VISIBILITY(sym.st_other) == STV_DEFAULT && sym.st_name != 0) {
      names.insert(elf.string_at(strings, sym.st_name));
    }
    return true;
  });
  return names;
}

std::vector<std::string> search_path_entries(const std::string &path) {
  const ElfFile elf = load(path);
  std::vector<std::string> entries;
  for_each_entry<Elf64_Dyn>(elf, SHT_DYNAMIC,
                            [&](const Elf64_Dyn &entry, const Elf64_Shdr &strings) {
                              if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) {
                                const std::string text = elf.string_at(strings, entry.d_un.d_val);
                                // For "a::b" the pieces are "a", "" and "b". On the last piece end
                                // is npos, and substr cuts the huge length down to what is left.
                                for (size_t start = 0;;) {
                                  const size_t end = text.find(':', start);
                                  entries.push_back(text.substr(start, end - start));
                                  if (end == std::string::npos) break;
                                  start = end + 1;
                                }
                              }
                              // DT_NULL marks the end of the dynamic array; entries after it carry
                              // no meaning.
                              return entry.d_tag != DT_NULL;
                            });
  return entries;
}

}  // namespace fova_test
