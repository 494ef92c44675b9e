/*
 * Finds the process's file-backed mappings whose resident pages can be dropped and read back from
 * their file, then drops those pages with madvise. releasable_file_pages walks smaps text line by
 * line. Each header line starts a new Mapping, and the Rss and Anonymous lines that follow fill it
 * in. A mapping is judged when the next header comes or the text ends. release_file_pages reads
 * /proc/self/smaps whole, runs it through that parser and sums the Rss of each range that madvise
 * accepted.
 */
#include "os/resident_pages.h"

#include <sys/mman.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t bytes_per_kb = 1024;
constexpr std::size_t writable_flag = 1; // "rwxp": the second letter
// These are range, perms, offset, device and inode; the path is whatever follows, spaces included.
constexpr std::size_t header_fields_before_path = 5;
constexpr std::string_view device_prefix = "/dev/";
constexpr std::string_view deleted_suffix = " (deleted)";
constexpr std::string_view rss_key = "Rss:";
constexpr std::string_view anonymous_key = "Anonymous:";

// Returns up to the next newline and consumes that newline; a last line without one takes the
// rest, so the caller's loop ends once text is empty.
std::string_view next_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// Leaves `line` at the space after the field; an empty or all-space line yields an empty field and
// empties `line`.
std::string_view next_field(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

std::optional<std::uintptr_t> hex_number(std::string_view text) {
    std::uintptr_t value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must parse: trailing characters or an empty string give nothing rather than a
    // partial value.
    if (error != std::errc{} || rest != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// "Rss:    1234 kB" → 1234 × 1024, for the line that starts with `key`.
std::optional<std::size_t> kb_field(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) {
        return std::nullopt;
    }
    line.remove_prefix(key.size());
    const std::string_view number = next_field(line);
    std::size_t kb = 0;
    const auto [rest, error] = std::from_chars(number.data(), number.data() + number.size(), kb);
    if (error != std::errc{} || rest != number.data() + number.size() || number.empty()) {
        return std::nullopt;
    }
    return kb * bytes_per_kb;
}

// Anonymous stays unset until its line is read, and a mapping that never gets one never qualifies.
struct Mapping {
    File_Pages pages;
    bool candidate = false;
    std::optional<std::size_t> anonymous;
};

// The header line of a mapping: "start-end perms offset dev inode [path]".
std::optional<Mapping> mapping_header(std::string_view line) {
    std::string_view rest = line;
    const std::string_view range = next_field(rest);
    const std::size_t dash = range.find('-');
    // Lines whose first field has no dash, such as the "Key: value" lines, are not headers.
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uintptr_t> start = hex_number(range.substr(0, dash));
    const std::optional<std::uintptr_t> end = hex_number(range.substr(dash + 1));
    // The end must lie above the start, since end - start becomes madvise's length.
    if (!start || !end || *end <= *start) {
        return std::nullopt;
    }
    const std::string_view perms = next_field(rest);
    for (std::size_t field = 2; field < header_fields_before_path; ++field) {
        static_cast<void>(next_field(rest));
    }
    // The path may contain spaces, so it is the rest of the line from its first non-space; an
    // anonymous mapping has none.
    const std::size_t path_start = rest.find_first_not_of(' ');
    const std::string_view path =
        path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);

    Mapping mapping;
    mapping.pages.start = *start;
    mapping.pages.end = *end;
    // A candidate has no 'w' as the second perms letter, an absolute path outside /dev/, and no "
    // (deleted)" mark.
    mapping.candidate = perms.size() > writable_flag && perms[writable_flag] != 'w' &&
                        path.starts_with('/') && !path.starts_with(device_prefix) &&
                        !path.ends_with(deleted_suffix);
    return mapping;
}

// Anonymous must be known and exactly zero, and at least some Rss must be resident, or there is
// nothing to drop.
bool releasable(const Mapping& mapping) {
    return mapping.candidate && mapping.anonymous == std::size_t{0} &&
           mapping.pages.resident_bytes > 0;
}

} // namespace

std::vector<File_Pages> releasable_file_pages(std::string_view smaps) {
    std::vector<File_Pages> found;
    std::optional<Mapping> current;
    while (!smaps.empty()) {
        const std::string_view line = next_line(smaps);
        // A header closes the mapping before it, which is judged before being replaced.
        if (std::optional<Mapping> header = mapping_header(line)) {
            if (current && releasable(*current)) {
                found.push_back(current->pages);
            }
            current = header;
            continue;
        }
        // Lines ahead of the first header belong to no mapping.
        if (!current) {
            continue;
        }
        if (const auto rss = kb_field(line, rss_key)) {
            current->pages.resident_bytes = *rss;
        } else if (const auto anonymous = kb_field(line, anonymous_key)) {
            current->anonymous = *anonymous;
        }
    }
    // The last mapping has no header after it, so it is judged here.
    if (current && releasable(*current)) {
        found.push_back(current->pages);
    }
    return found;
}

std::size_t release_file_pages() {
    std::ifstream file("/proc/self/smaps");
    if (!file) {
        return 0;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::size_t released = 0;
    for (const File_Pages& pages : releasable_file_pages(text.view())) {
        // For a private mapping of a file that holds no page of its own, dropping the pages
        // only means they are read back from the file when next touched.
        if (::madvise(reinterpret_cast<void*>(pages.start), pages.end - pages.start,
                      MADV_DONTNEED) == 0) {
            // The Rss counted from smaps is added only when madvise succeeds, so a refused range
            // adds nothing.
            released += pages.resident_bytes;
        }
    }
    return released;
}
