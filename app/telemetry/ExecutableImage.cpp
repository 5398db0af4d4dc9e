/*
 * Finds the running executable's load address and GNU build id in the loader's list of loaded
 * objects. runningExecutableImage passes its result through dl_iterate_phdr to readMainProgram,
 * which gives each note segment to buildIdNote until one yields an id.
 */
#include "telemetry/ExecutableImage.h"

#include <elf.h>
#include <link.h>

#include <cstring>

namespace velmo::telemetry {

namespace {

// Notes are padded to four bytes after the name and after the description.
constexpr std::size_t paddedToFour(std::size_t size) {
    // 5 becomes 8 (5 + 3 = 8), and 8 stays 8 (11 with its low two bits cleared).
    return (size + 3) & ~std::size_t{3};
}

QByteArray buildIdNote(const char* notes, std::size_t size) {
    std::size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        // Copied out because the position in the notes need not be aligned for the header type.
        std::memcpy(&header, notes + offset, sizeof(header));
        const std::size_t name = offset + sizeof(header);
        const std::size_t description = name + paddedToFour(header.n_namesz);
        const std::size_t next = description + paddedToFour(header.n_descsz);
        // A note whose sizes reach past the segment ends the search before its name or description
        // is read.
        if (next > size) {
            break;
        }
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
            std::memcmp(notes + name, "GNU", 4) == 0) {
            return QByteArray(notes + description, static_cast<qsizetype>(header.n_descsz));
        }
        offset = next;
    }
    return {};
}

// The loader lists the main program first.
int readMainProgram(dl_phdr_info* info, std::size_t, void* image) {
    auto* result = static_cast<ExecutableImage*>(image);
    result->loadAddress = info->dlpi_addr;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum && result->buildId.isEmpty(); ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type == PT_NOTE) {
            result->buildId = buildIdNote(reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr),
                                          segment.p_memsz);
        }
    }
    // A nonzero result stops the walk, so no shared library overwrites the executable's values.
    return 1;
}

}  // namespace

ExecutableImage runningExecutableImage() {
    ExecutableImage image;
    ::dl_iterate_phdr(readMainProgram, &image);
    return image;
}

}  // namespace velmo::telemetry
