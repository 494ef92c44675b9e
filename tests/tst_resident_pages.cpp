/*
 * Checks which mappings of a Linux smaps listing are chosen for having their resident pages
 * dropped, and that the drop works on this process. Rows built by mapping() are parsed by
 * releasable_file_pages. Only read-only, private, file-backed mappings with resident pages and a
 * zero Anonymous count are chosen; each is reported as its address range and resident bytes. The
 * live test maps one named file twice: once only read, and once written then made read-only.
 * release_file_pages must empty the first mapping's resident pages while both still read back what
 * they held.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "os/resident_pages.h"

namespace {

// One mapping of smaps: its header line, then the fields the release looks at.
std::string mapping(const char* header, const char* rss_kb, const char* anonymous_kb) {
    // A null rss_kb or anonymous_kb leaves that line out, so rows can test mappings that lack the
    // field.
    std::string text = std::string(header) + "\nSize:                 16 kB\n";
    if (rss_kb != nullptr) {
        text += std::string("Rss:                  ") + rss_kb + " kB\n";
    }
    text += "Pss:                  4 kB\n";
    if (anonymous_kb != nullptr) {
        text += std::string("Anonymous:            ") + anonymous_kb + " kB\n";
    }
    return text + "VmFlags: rd ex mr mw me sd\n";
}

std::string read_smaps() {
    std::ifstream file("/proc/self/smaps");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The Rss of the mapping that starts at `start`, in kB; -1 when there is none.
long resident_kb(const void* start) {
    std::istringstream lines(read_smaps());
    std::ostringstream head;
    // smaps headers begin with the start address in lowercase hex, without "0x", followed by '-'.
    // std::hex prints it the same way.
    head << std::hex << reinterpret_cast<std::uintptr_t>(start) << '-';
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(head.str(), 0) == 0) {
            inside = true;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            // std::stol skips the leading spaces and stops at " kB".
            return std::stol(line.substr(std::strlen("Rss:")));
        }
    }
    return -1;
}

// Unmaps on scope exit, so an early return from a failed QVERIFY still unmaps. MAP_FAILED means
// nothing was mapped.
struct Mapped_File {
    void* address = MAP_FAILED;
    std::size_t size = 0;
    ~Mapped_File() {
        if (address != MAP_FAILED) {
            ::munmap(address, size);
        }
    }
};

} // namespace

class Tst_Resident_Pages : public QObject {
    Q_OBJECT

private slots:
    void which_mappings_are_let_go_of_data();
    void which_mappings_are_let_go_of();
    void mappings_follow_one_another();
    void pages_are_let_go_of_and_read_back_the_same();
};

void Tst_Resident_Pages::which_mappings_are_let_go_of_data() {
    QTest::addColumn<QString>("smaps");
    QTest::addColumn<bool>("released");

    const auto row = [](const char* name, const char* header, const char* rss,
                        const char* anonymous, bool released) {
        // Every chosen row holds the same one mapping, so a release is expected to report
        // 0x7f0000001000–0x7f0000005000 with 12 kB, that is 12 × 1024 bytes.
        QTest::newRow(name) << QString::fromStdString(mapping(header, rss, anonymous)) << released;
    };
    row("library code",
        "7f0000001000-7f0000005000 r-xp 00001000 08:01 1234     /usr/lib/libexample.so.1", "12",
        "0", true);
    row("a path with spaces",
        "7f0000001000-7f0000005000 r--p 00000000 08:01 1234     /opt/car pc/fonts/Sans.ttf", "12",
        "0", true);
    row("writable data",
        "7f0000001000-7f0000005000 rw-p 00001000 08:01 1234     /usr/lib/libexample.so.1", "12",
        "0", false);
    // A nonzero Anonymous means some pages are private copies that differ from the file, so the
    // mapping is kept.
    row("relocated, then made read-only",
        "7f0000001000-7f0000005000 r--p 00001000 08:01 1234     /usr/lib/libexample.so.1", "12",
        "8", false);
    row("no Anonymous line",
        "7f0000001000-7f0000005000 r-xp 00001000 08:01 1234     /usr/lib/libexample.so.1", "12",
        nullptr, false);
    row("nothing resident",
        "7f0000001000-7f0000005000 r-xp 00001000 08:01 1234     /usr/lib/libexample.so.1", "0", "0",
        false);
    row("no Rss line",
        "7f0000001000-7f0000005000 r-xp 00001000 08:01 1234     /usr/lib/libexample.so.1", nullptr,
        "0", false);
    row("a device", "7f0000001000-7f0000005000 r--s 00000000 00:05 99       /dev/dri/card0", "12",
        "0", false);
    row("a deleted file",
        "7f0000001000-7f0000005000 r--p 00000000 08:01 1234     /usr/lib/libold.so (deleted)", "12",
        "0", false);
    row("an anonymous memory file",
        "7f0000001000-7f0000005000 r--s 00000000 00:01 77       /memfd:wayland-shm (deleted)", "12",
        "0", false);
    row("the heap", "55d000000000-55d000021000 r--p 00000000 00:00 0        [heap]", "12", "0",
        false);
    // A header with no path is anonymous memory and is kept, like the heap above.
    row("anonymous", "7f0000001000-7f0000005000 r--p 00000000 00:00 0", "12", "0", false);
}

void Tst_Resident_Pages::which_mappings_are_let_go_of() {
    QFETCH(QString, smaps);
    QFETCH(bool, released);

    const std::vector<File_Pages> found = releasable_file_pages(smaps.toStdString());
    if (released) {
        QCOMPARE(found, (std::vector<File_Pages>{{0x7f0000001000, 0x7f0000005000, 12 * 1024}}));
    } else {
        QVERIFY(found.empty());
    }
}

void Tst_Resident_Pages::mappings_follow_one_another() {
    // What one mapping's lines say is not carried into the next: the second library has no
    // Anonymous line of its own, and the last mapping ends the text without a newline.
    std::string smaps = mapping("1000-3000 r-xp 00000000 08:01 1 /usr/lib/a.so", "8", "0") +
                        mapping("3000-4000 r--p 00002000 08:01 1 /usr/lib/a.so", "4", "4") +
                        mapping("5000-6000 r-xp 00000000 08:01 2 /usr/lib/b.so", "4", nullptr) +
                        "7000-9000 r-xp 00000000 08:01 3 /usr/lib/c.so\nRss: 8 kB\nAnonymous: 0 kB";
    // a.so's first mapping and c.so are chosen. a.so's second mapping has 4 kB Anonymous, and b.so
    // must not take a.so's Anonymous value as its own.
    QCOMPARE(releasable_file_pages(smaps),
             (std::vector<File_Pages>{{0x1000, 0x3000, 8 * 1024}, {0x7000, 0x9000, 8 * 1024}}));
    // Empty text, and text without a header line, yield nothing.
    QVERIFY(releasable_file_pages("").empty());
    QVERIFY(releasable_file_pages("not smaps at all\nRss: 4 kB\nAnonymous: 0 kB\n").empty());
}

void Tst_Resident_Pages::pages_are_let_go_of_and_read_back_the_same() {
    // The page size comes from the system, so the byte written below lands on the second page.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = 4 * page;
    // A file with a name: an unnamed temporary file maps as deleted, and such mappings are kept.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("library.so")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A repeating a–z pattern makes any page that is dropped and read back from the file show
    // whether it still matches.
    QByteArray content(static_cast<qsizetype>(size), '\0');
    for (qsizetype i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>('a' + i % 26);
    }
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush());

    // Read-only and never written: let go of.
    Mapped_File code;
    code.size = size;
    code.address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.handle(), 0);
    QVERIFY(code.address != MAP_FAILED);
    QCOMPARE(QByteArray(static_cast<const char*>(code.address), content.size()), content);
    // Reading the whole mapping above made all four pages resident.
    QCOMPARE(resident_kb(code.address), static_cast<long>(size / 1024));

    // Written here, then made read-only, as a loader leaves relocated data: kept, for its
    // pages hold what the file does not.
    Mapped_File data;
    data.size = size;
    data.address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.handle(), 0);
    QVERIFY(data.address != MAP_FAILED);
    // Writing one byte gives the private mapping its own copy of that page.
    static_cast<char*>(data.address)[page] = '#';
    // Made read-only, the mapping looks like r--p, but its written page still counts as Anonymous.
    QCOMPARE(::mprotect(data.address, size, PROT_READ), 0);

    // The result is compared with the mapping's size in bytes. Other mappings of the process that
    // are chosen can add to it.
    QVERIFY(release_file_pages() >= size);

    // The untouched mapping holds no resident pages now, and reading it again brings the same
    // bytes back from the file.
    QCOMPARE(resident_kb(code.address), 0L);
    QCOMPARE(QByteArray(static_cast<const char*>(code.address), content.size()), content);
    // The written copy was not dropped, so the '#' survives.
    QCOMPARE(static_cast<const char*>(data.address)[page], '#');
}

QTEST_GUILESS_MAIN(Tst_Resident_Pages)
#include "tst_resident_pages.moc"
