// Converts a linked m68k ELF image, linked with its relocations kept, into an AmigaOS hunk executable.
//
// Usage: elf2hunk IN.elf OUT
//
// Each allocated section becomes one hunk: code for an executable section,
// BSS for one without file contents, data for the rest. AmigaOS loads each
// hunk wherever it finds memory, so every absolute 32-bit reference is
// written as its offset into the hunk it points into and listed in
// HUNK_RELOC32. The linker has already resolved PC-relative references; one
// that leads into another section could not survive the separate loading, so
// it is refused, as is any other kind of relocation.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Block identifiers written as longwords into the output. hunk_code, hunk_data and hunk_bss also
// serve as the type field of a hunk, so write_hunks can emit that field unchanged.
constexpr std::uint32_t hunk_header = 0x3F3;
constexpr std::uint32_t hunk_code = 0x3E9;
constexpr std::uint32_t hunk_data = 0x3EA;
constexpr std::uint32_t hunk_bss = 0x3EB;
constexpr std::uint32_t hunk_reloc32 = 0x3EC;
constexpr std::uint32_t hunk_end = 0x3F2;

// Fields of the ELF32 file header, section headers, symbols and RELA
// relocations, by their byte offsets.
constexpr std::size_t elf_header_size = 52;
constexpr std::size_t elf_class_at = 4;
constexpr std::size_t elf_data_at = 5;
constexpr std::size_t elf_type_at = 16;
constexpr std::size_t elf_machine_at = 18;
constexpr std::size_t elf_entry_at = 24;
constexpr std::size_t elf_section_table_at = 32;
constexpr std::size_t elf_section_entry_size_at = 46;
constexpr std::size_t elf_section_count_at = 48;
constexpr std::size_t section_header_size = 40;
constexpr std::size_t section_type_at = 4;
constexpr std::size_t section_flags_at = 8;
constexpr std::size_t section_address_at = 12;
constexpr std::size_t section_offset_at = 16;
constexpr std::size_t section_size_at = 20;
constexpr std::size_t section_link_at = 24;
constexpr std::size_t section_info_at = 28;
constexpr std::size_t section_entry_size_at = 36;
constexpr std::size_t symbol_size = 16;
constexpr std::size_t symbol_section_at = 14;
constexpr std::size_t rela_size = 12;
constexpr std::size_t rela_info_at = 4;
constexpr unsigned reloc_type_bits = 8;
constexpr std::uint32_t reloc_type_mask = 0xFF;

constexpr unsigned elf_class_32 = 1;
constexpr unsigned elf_data_msb = 2;
constexpr unsigned elf_type_exec = 2;
constexpr unsigned elf_machine_68k = 4;
constexpr std::uint32_t section_nobits = 8;
constexpr std::uint32_t section_rela = 4;
constexpr std::uint32_t section_rel = 9;
constexpr std::uint32_t flag_alloc = 0x2;
constexpr std::uint32_t flag_execinstr = 0x4;
constexpr std::uint16_t section_undefined = 0;
// Section indexes from here up are special markers in a symbol, not positions in the section
// table. section_absolute lies in this range, so relocate_section has to test for it before it
// rejects the range.
constexpr std::uint16_t section_reserved_low = 0xFF00;
constexpr std::uint16_t section_absolute = 0xFFF1;

constexpr std::uint32_t reloc_68k_none = 0;
constexpr std::uint32_t reloc_68k_32 = 1;
constexpr std::uint32_t reloc_68k_pc32 = 4;
constexpr std::uint32_t reloc_68k_pc16 = 5;
constexpr std::uint32_t reloc_68k_pc8 = 6;

constexpr unsigned byte_bits = 8;
constexpr std::size_t read_chunk = 4096;
constexpr std::uint32_t longword = 4;

struct section {
    std::uint32_t type;
    std::uint32_t flags;
    std::uint32_t address;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t link;
    std::uint32_t info;
    std::uint32_t entry_size;
};

// One output hunk, built by make_hunks, patched by relocate_one and serialised by write_hunks.
// bytes is a copy, so patching leaves the input image as it was read.
struct hunk {
    std::size_t section_index;
    std::uint32_t type;
    std::vector<unsigned char> bytes;
    // Byte count before rounding up to longwords. For a BSS hunk bytes stays empty, so this is the
    // only record of its length.
    std::uint32_t size;
    // Offsets of absolute references, each with the hunk it points into.
    std::vector<std::pair<std::size_t, std::uint32_t>> relocations;
};

struct image {
    std::vector<unsigned char> file;
    std::vector<section> sections;
    std::vector<hunk> hunks;
    // For each section, its hunk, or -1.
    std::vector<long> hunk_of_section;
};

// Returns false so that a check can report and give up in one statement, as in return fail(...).
bool fail(char const* what, char const* detail = "")
{
    (void)std::fprintf(stderr, "elf2hunk: %s%s\n", what, detail);
    return false;
}

// ELF fields of the m68k are big-endian, and so is the hunk format.
std::uint32_t be(unsigned char const* p, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = value << byte_bits | p[i];
    return value;
}

std::uint32_t be32(unsigned char const* p)
{
    return be(p, 4);
}

std::uint16_t be16(unsigned char const* p)
{
    return static_cast<std::uint16_t>(be(p, 2));
}

void set_be32(unsigned char* p, std::uint32_t value)
{
    // Runs from the last byte to the first, storing the low byte and then shifting it out. The
    // decrement sits in the condition because an unsigned i could never fall below zero to end the
    // loop.
    for (std::size_t i = longword; i-- > 0; value >>= byte_bits)
        p[i] = static_cast<unsigned char>(value);
}

void put32(std::vector<unsigned char>& out, std::uint32_t value)
{
    out.resize(out.size() + longword);
    // The pointer is taken after the resize, which may have moved the storage.
    set_be32(out.data() + out.size() - longword, value);
}

// Rounds a byte count up to whole longwords, the unit of hunk sizes: 5 bytes give (5 + 3) / 4 = 2,
// and 8 bytes also give 2.
std::uint32_t longwords(std::uint32_t size)
{
    return (size + longword - 1) / longword;
}

// Comparing size with what remains after offset avoids a sum that could wrap. In a 100-byte file,
// offset 96 with size 8 fails because only 4 bytes remain; offset 100 with size 0 passes.
bool within(image const& elf, std::uint64_t offset, std::uint64_t size)
{
    return offset <= elf.file.size() && size <= elf.file.size() - offset;
}

bool read_sections(image& elf)
{
    unsigned char const* h = elf.file.data();
    // The size test comes first, so that neither the signature nor the header fields below are
    // read from a file too short to hold them.
    if (elf.file.size() < elf_header_size || std::memcmp(h, "\177ELF", 4) != 0)
        return fail("not an ELF file");
    if (h[elf_class_at] != elf_class_32 || h[elf_data_at] != elf_data_msb || be16(h + elf_type_at) != elf_type_exec ||
        be16(h + elf_machine_at) != elf_machine_68k)
        return fail("not a linked 32-bit big-endian m68k ELF image");
    std::uint32_t table = be32(h + elf_section_table_at);
    std::uint16_t entry_size = be16(h + elf_section_entry_size_at);
    std::uint16_t count = be16(h + elf_section_count_at);
    // The file states its own stride between headers, which may exceed the 40 bytes used here but
    // not fall short of them. Widening to 64 bits keeps the product of two 16-bit values from
    // overflowing int.
    if (entry_size < section_header_size || !within(elf, table, std::uint64_t{entry_size} * count))
        return fail("section table out of bounds");
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char const* s = h + table + i * entry_size;
        section sec{be32(s + section_type_at), be32(s + section_flags_at), be32(s + section_address_at),
            be32(s + section_offset_at), be32(s + section_size_at), be32(s + section_link_at),
            be32(s + section_info_at), be32(s + section_entry_size_at)};
        // A section without file contents has a size but occupies no bytes in the file, so its
        // range means nothing here. For the others, this check is what lets make_hunks copy the
        // contents without testing again.
        if (sec.type != section_nobits && !within(elf, sec.offset, sec.size))
            return fail("section contents out of bounds");
        elf.sections.push_back(sec);
    }
    return true;
}

// Creates hunks in section table order and records the mapping both ways. It must run after
// read_sections and before any relocation is applied.
bool make_hunks(image& elf)
{
    elf.hunk_of_section.assign(elf.sections.size(), -1);
    for (std::size_t i = 0; i < elf.sections.size(); ++i) {
        section const& sec = elf.sections[i];
        // Skipped sections keep -1 in hunk_of_section: relocations that patch them are ignored,
        // while a loaded section that refers to one is refused.
        if ((sec.flags & flag_alloc) == 0 || sec.size == 0)
            continue;
        hunk h{i, hunk_data, {}, sec.size, {}};
        if (sec.type == section_nobits) {
            h.type = hunk_bss;
        } else {
            h.type = (sec.flags & flag_execinstr) != 0 ? hunk_code : hunk_data;
            h.bytes.assign(elf.file.begin() + sec.offset, elf.file.begin() + sec.offset + sec.size);
        }
        elf.hunk_of_section[i] = static_cast<long>(elf.hunks.size());
        elf.hunks.push_back(std::move(h));
    }
    // AmigaOS starts a program at the beginning of its first hunk and the format has no entry
    // field, hence this check and the next. Refusing an empty list also keeps the last hunk number
    // in write_hunks from wrapping below zero.
    if (elf.hunks.empty() || elf.hunks.front().type != hunk_code)
        return fail("the first allocated section must be code");
    std::uint32_t entry = be32(elf.file.data() + elf_entry_at);
    if (entry != elf.sections[elf.hunks.front().section_index].address)
        return fail("the entry point must be the first byte of the first code section");
    return true;
}

// Writes one absolute reference at where in the patched hunk as an offset
// into the hunk of target_section, and lists it for the loader.
bool relocate_one(image& elf, hunk& patched, std::uint32_t where, std::size_t target_section)
{
    // where is unsigned, so a relocation address below the section start has wrapped to a huge
    // value and is caught here too. Testing for a size under 4 first keeps the subtraction from
    // wrapping.
    if (patched.type == hunk_bss || patched.size < longword || where > patched.size - longword)
        return fail("relocation outside its section");
    unsigned char* at = patched.bytes.data() + where;
    // The longword already holds the linked address, addend included, so only the section's
    // address is taken off. With the target section at 0x2000, a stored 0x2010 becomes 0x10, to
    // which the loader adds the hunk's real position.
    set_be32(at, be32(at) - elf.sections[target_section].address);
    patched.relocations.emplace_back(static_cast<std::size_t>(elf.hunk_of_section[target_section]), where);
    return true;
}

// Applies one relocation section to the hunk made from the section its info field names, finding
// symbols through its link field. Returns false after reporting the first entry that cannot be
// expressed in the hunk format.
bool relocate_section(image& elf, section const& rel)
{
    if (rel.info >= elf.hunk_of_section.size() || elf.hunk_of_section[rel.info] < 0)
        return true; // relocations of a section that is not loaded, such as debug information
    if (rel.type == section_rel)
        return fail("REL relocations are not supported, only RELA");
    if (rel.link >= elf.sections.size())
        return fail("relocations name no symbol table");
    section const& symbols = elf.sections[rel.link];
    hunk& patched = elf.hunks[static_cast<std::size_t>(elf.hunk_of_section[rel.info])];
    // A zero entry size falls back to the standard one, which also guarantees that the loop
    // advances.
    std::size_t entry_size = rel.entry_size != 0 ? rel.entry_size : rela_size;
    for (std::size_t at = 0; at + entry_size <= rel.size; at += entry_size) {
        unsigned char const* r = elf.file.data() + rel.offset + at;
        // In a linked image the entry holds an address, not a section offset: 0x1008 in a section
        // at 0x1000 gives 8.
        std::uint32_t where = be32(r) - elf.sections[rel.info].address;
        std::uint32_t type = be32(r + rela_info_at) & reloc_type_mask;
        // The info word packs the symbol index above an 8-bit type: 0x00000501 means symbol 5,
        // type 1.
        std::size_t symbol = be32(r + rela_info_at) >> reloc_type_bits;
        if (type == reloc_68k_none)
            continue;
        if (!within(elf, symbols.offset + std::uint64_t{symbol} * symbol_size, symbol_size))
            return fail("relocation names a symbol out of bounds");
        std::uint16_t target = be16(elf.file.data() + symbols.offset + symbol * symbol_size + symbol_section_at);
        if (target == section_absolute)
            continue; // a fixed address, such as exec's base at 4
        if (target == section_undefined || target >= section_reserved_low || target >= elf.hunk_of_section.size() ||
            elf.hunk_of_section[target] < 0)
            return fail("relocation against an undefined or unloaded symbol");
        bool relative = type == reloc_68k_pc32 || type == reloc_68k_pc16 || type == reloc_68k_pc8;
        // Within one section the distance survives loading, because the hunk moves as a whole, so
        // such a reference needs neither a patch nor a loader entry.
        if (relative && target != rel.info)
            return fail("PC-relative reference between sections");
        if (!relative && type != reloc_68k_32)
            return fail("unsupported relocation type");
        if (!relative && !relocate_one(elf, patched, where, target))
            return false;
    }
    return true;
}

// Serialises the header and then each hunk in order. It pads and sorts the hunks in place, so all
// relocations must have been applied before.
std::vector<unsigned char> write_hunks(image& elf)
{
    std::vector<unsigned char> out;
    put32(out, hunk_header);
    put32(out, 0); // no resident libraries
    // The hunk count, then the first and last hunk numbers: three hunks give 3, 0, 2.
    put32(out, static_cast<std::uint32_t>(elf.hunks.size()));
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(elf.hunks.size() - 1));
    // These sizes tell the loader how much to allocate, and must agree with the size repeated at
    // each hunk below.
    for (hunk const& h : elf.hunks)
        put32(out, longwords(h.size));
    for (hunk& h : elf.hunks) {
        put32(out, h.type);
        put32(out, longwords(h.size));
        if (h.type != hunk_bss) {
            // Zero padding fills the last longword, so a 5-byte section is written as 8 bytes,
            // matching the count of 2 just emitted.
            h.bytes.resize(std::size_t{longwords(h.size)} * longword, 0);
            out.insert(out.end(), h.bytes.begin(), h.bytes.end());
        }
        if (!h.relocations.empty()) {
            // Pairs sort by target hunk and then by offset, which brings together the entries that
            // share a target, as the grouping below requires.
            std::sort(h.relocations.begin(), h.relocations.end());
            put32(out, hunk_reloc32);
            // Each pass writes one group: count, target hunk, offsets. The pairs (0,4), (0,12),
            // (1,8) come out as 2, 0, 4, 12 and then 1, 1, 8.
            for (std::size_t first = 0; first < h.relocations.size();) {
                std::size_t last = first;
                while (last < h.relocations.size() && h.relocations[last].first == h.relocations[first].first)
                    ++last;
                put32(out, static_cast<std::uint32_t>(last - first));
                put32(out, static_cast<std::uint32_t>(h.relocations[first].first));
                for (std::size_t i = first; i < last; ++i)
                    put32(out, h.relocations[i].second);
                first = last;
            }
            // A count of zero ends the list of groups.
            put32(out, 0);
        }
        put32(out, hunk_end);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: elf2hunk IN.elf OUT\n");
        return 2;
    }
    image elf;
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        fail("cannot open ", argv[1]);
        return 1;
    }
    std::array<unsigned char, read_chunk> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        elf.file.insert(elf.file.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    (void)std::fclose(in);

    // make_hunks relies on the sections being read and checked, and short-circuiting skips it when
    // that failed.
    if (!read_sections(elf) || !make_hunks(elf))
        return 1;
    // Runs once every hunk exists, since a relocation may point into a hunk later than the one it
    // patches.
    for (section const& sec : elf.sections)
        if ((sec.type == section_rela || sec.type == section_rel) && !relocate_section(elf, sec))
            return 1;
    std::vector<unsigned char> out = write_hunks(elf);

    // The output is opened only after the whole conversion has succeeded, so a refused input
    // leaves an existing file untouched.
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        fail("cannot create ", argv[2]);
        return 1;
    }
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Buffered data may fail to reach the disk only at closing, so that result counts as well.
    // fclose stands first so that the file is closed even after a short write, before the partial
    // output is removed.
    if (std::fclose(file) != 0 || !written) {
        (void)std::remove(argv[2]);
        fail("cannot write ", argv[2]);
        return 1;
    }
    return 0;
}
