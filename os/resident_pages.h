#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A program that sits in the tray from log-on to shutdown keeps the code its start-up and its
// window ran mapped, though a hidden window runs little of it, and on a small car PC every
// page a process holds makes each of its twenty wake-ups a second dearer. Pages mapped from a
// file, read-only and never written here read back the same from the file: the process can
// let go of them and take each one back when it is next touched, as the system itself does
// under memory pressure (the file's pages stay in the system's cache).

struct File_Pages {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::size_t resident_bytes = 0;

    bool operator==(const File_Pages&) const = default;
};

// The mappings of `smaps` (the text of /proc/<pid>/smaps) that can be let go of: mapped from a
// file (not a device, not one deleted or an anonymous memory file), not writable, with pages
// resident and none of its own (Anonymous 0: no copy written here, such as relocated data
// made read-only after loading). A mapping whose Anonymous line is missing is kept.
std::vector<File_Pages> releasable_file_pages(std::string_view smaps);

// Lets go of this process's releasable file pages. Returns the bytes that were resident in
// the ranges let go of; 0 when /proc/self/smaps cannot be read.
std::size_t release_file_pages();
