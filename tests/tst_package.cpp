// The Debian package built from this build tree: its name, the files it installs and where,
// the libraries it depends on, and that the menu entry and the software-centre description
// pass their validators.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/board_access.h"
#include "hid/board_contract.h"

namespace {

// Two minutes for each tool run; building the package with cpack is the slowest of them.
constexpr int tool_timeout_ms = 120000;
// Names the desktop entry, the metainfo file and every icon.
const QString app_id = QStringLiteral("org.korvantexa.tabrix");
const QString uinput_rule_path =
    QStringLiteral("/usr/lib/udev/rules.d/71-korvantexa-tabrix-uinput.rules");

// The lines of a rule file that are rules.
QStringList rule_lines(const QString& path) {
    // A file that cannot be opened gives an empty list, so the size and content checks fail
    // instead of reading nothing.
    QFile file(path);
    QStringList rules;
    if (!file.open(QIODevice::ReadOnly)) {
        return rules;
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Only a '#' in the first column marks a comment; blank lines are dropped.
        if (!line.startsWith(QLatin1Char('#')) && !line.trimmed().isEmpty()) {
            rules << line;
        }
    }
    return rules;
}

struct Run {
    // A run that times out or crashes returns {}, leaving -1 and empty output, so any check for
    // exit code 0 fails.
    int exit_code = -1;
    QString out;
};

Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Merged channels put standard error into out, so warnings printed there reach the failure
    // message and the empty-output check.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(tool_timeout_ms) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

class Tst_Package : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void file_name();
    void holds_data();
    void holds();
    void depends_data();
    void depends();
    void desktop_entry_is_valid();
    void metainfo_is_valid();
    void udev_rule_grants_the_board();
    void udev_rule_grants_uinput();
    void manual_page_names_the_faces();

private:
    // Every path argument starts with '/', so plain concatenation places it under the extracted
    // tree.
    QString installed(const QString& path) const { return root + path; }

    QTemporaryDir dir;
    QString deb;
    QString root;
    QString contents;
    QString depends_field;
};

// Runs once before every other test function; each of them reads the fields set here, and a
// failure here stops the rest from running.
void Tst_Package::initTestCase() {
    QVERIFY(dir.isValid());
    // Into a directory of the test's own: the build tree is left as it was.
    const Run packed = run(QStringLiteral(TABRIX_CPACK),
                           {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                            QStringLiteral(TABRIX_BUILD_DIR "/CPackConfig.cmake"),
                            QStringLiteral("-B"), dir.path()});
    QVERIFY2(packed.exit_code == 0, qPrintable(packed.out));
    const QStringList debs = QDir(dir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // Exactly one package is expected; any other count fails.
    QCOMPARE(debs.size(), 1);
    deb = dir.filePath(debs.front());

    // The listing has one tar-style line per entry, ending in "./usr/bin/tabrix" and so on;
    // holds() searches this text.
    const Run listed = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    QCOMPARE(listed.exit_code, 0);
    contents = listed.out;
    const Run field =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    QCOMPARE(field.exit_code, 0);
    depends_field = field.out;
    root = dir.filePath(QStringLiteral("root"));
    // Extracts the package so its files can be size-checked and validated in place.
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root}).exit_code, 0);
}

void Tst_Package::file_name() {
    const Run arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    QCOMPARE(arch.exit_code, 0);
    QCOMPARE(
        QFileInfo(deb).fileName(),
        QStringLiteral("tabrix_%1_%2.deb").arg(QStringLiteral(TABRIX_VERSION), arch.out.trimmed()));
    const Run name =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package")});
    QCOMPARE(name.out.trimmed(), QStringLiteral("tabrix"));
}

void Tst_Package::holds_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("the tool") << "/usr/bin/tabrix";
    QTest::newRow("the virtual board") << "/usr/bin/tabrix-virtual-board";
    QTest::newRow("menu entry") << "/usr/share/applications/" + app_id + ".desktop";
    QTest::newRow("software-centre description")
        << "/usr/share/metainfo/" + app_id + ".metainfo.xml";
    QTest::newRow("udev rule") << QString::fromLatin1(board_udev_rule_path);
    QTest::newRow("uinput udev rule") << uinput_rule_path;
    QTest::newRow("manual page") << QStringLiteral("/usr/share/man/man1/tabrix.1.gz");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1").arg(size);
        // Each row is named "icon 16x16", "icon 22x22" and so on.
        QTest::addRow("icon %s", qPrintable(folder))
            << "/usr/share/icons/hicolor/" + folder + "/apps/" + app_id + ".png";
    }
}

void Tst_Package::holds() {
    QFETCH(QString, path);
    // The leading " ." and the trailing newline anchor the whole path, so /usr/bin/tabrix does not
    // match inside /usr/bin/tabrix-virtual-board.
    QVERIFY2(contents.contains(QStringLiteral(" .") + path + QLatin1Char('\n')),
             qPrintable(contents));
    // A missing file also has size 0, so this check catches both a missing and an empty file.
    QVERIFY(QFileInfo(installed(path)).size() > 0);
}

void Tst_Package::depends_data() {
    QTest::addColumn<QString>("package");
    QTest::newRow("widgets") << "libqt6widgets6";
    QTest::newRow("USB HID") << "libhidapi-hidraw0";
    QTest::newRow("key strokes") << "libxdo3";
    QTest::newRow("key strokes in Wayland sessions") << "libwayland-client0";
    QTest::newRow("layouts") << "libxkbcommon0";
    QTest::newRow("the window in Wayland sessions") << "qt6-wayland";
    QTest::newRow("C++ runtime") << "libstdc++6";
}

void Tst_Package::depends() {
    QFETCH(QString, package);
    // Found by dpkg-shlibdeps from the executables: "name (>= version)" entries.
    const QRegularExpression entry(
        QStringLiteral("(^|, )%1( \\(|,|$)").arg(QRegularExpression::escape(package)),
        QRegularExpression::MultilineOption);
    QVERIFY2(entry.match(depends_field.trimmed()).hasMatch(), qPrintable(depends_field));
}

void Tst_Package::desktop_entry_is_valid() {
    const QString entry = installed("/usr/share/applications/" + app_id + ".desktop");
    const Run check = run(QStringLiteral("desktop-file-validate"), {entry});
    // Any output fails the test, even with exit code 0, so warnings count as failures.
    QVERIFY2(check.exit_code == 0 && check.out.isEmpty(), qPrintable(check.out));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Lines are compared whole, so Exec must be exactly "tabrix" with no arguments.
    QVERIFY(lines.contains(QStringLiteral("Exec=tabrix")));
    // Its icon is the one the package puts into the icon theme.
    QVERIFY(lines.contains("Icon=" + app_id));
}

void Tst_Package::metainfo_is_valid() {
    const QString metainfo = installed("/usr/share/metainfo/" + app_id + ".metainfo.xml");
    const Run check =
        run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                             QStringLiteral("--pedantic"), metainfo});
    QVERIFY2(check.exit_code == 0, qPrintable(check.out));
    QFile file(metainfo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The launchable ties the metainfo to the installed desktop entry, and the release entry must
    // carry the version that was built.
    QVERIFY(text.contains("<launchable type=\"desktop-id\">" + app_id + ".desktop</launchable>"));
    QVERIFY(text.contains(QStringLiteral("<release version=\"" TABRIX_VERSION "\"")));
}

void Tst_Package::udev_rule_grants_the_board() {
    const QFileInfo rule(installed(QString::fromLatin1(board_udev_rule_path)));
    // uaccess takes effect in 73-seat-late.rules: a rule after it grants nothing.
    QVERIFY(rule.fileName() < QStringLiteral("73-seat-late.rules"));
    const QStringList rules = rule_lines(rule.filePath());
    // The file must hold exactly one rule line.
    QCOMPARE(rules.size(), 1);
    // udev writes the IDs as four lower-case hexadecimal digits.
    const auto id_text = [](std::uint16_t id) {
        constexpr int digits = 4;
        constexpr int hex_base = 16;
        // Zero-padded to width 4 in base 16, so an ID of 0xab becomes "00ab".
        return QStringLiteral("%1").arg(id, digits, hex_base, QLatin1Char('0'));
    };
    const QStringList keys{QStringLiteral("SUBSYSTEM==\"hidraw\""),
                           "ATTRS{idVendor}==\"" + id_text(board_usb_vendor_id) + '"',
                           "ATTRS{idProduct}==\"" + id_text(board_usb_product_id) + '"',
                           QStringLiteral("TAG+=\"uaccess\"")};
    for (const QString& key : keys) {
        // Each key must appear somewhere in the single rule line; their order is not checked.
        QVERIFY2(rules.front().contains(key), qPrintable(key));
    }
}

// The kernel's virtual keyboard to the logged-in user, in a file of its own, before uaccess.
void Tst_Package::udev_rule_grants_uinput() {
    const QFileInfo rule(installed(uinput_rule_path));
    QVERIFY(rule.fileName() < QStringLiteral("73-seat-late.rules"));
    // The rule file must hold exactly this one line, with nothing else.
    QCOMPARE(
        rule_lines(rule.filePath()),
        QStringList{QStringLiteral("KERNEL==\"uinput\", SUBSYSTEM==\"misc\", TAG+=\"uaccess\", "
                                   "OPTIONS+=\"static_node=uinput\"")});
}

// The options, the settings key and the names on the session bus that scripts rely on.
void Tst_Package::manual_page_names_the_faces() {
    const Run text =
        run(QStringLiteral("gzip"),
            {QStringLiteral("-dc"), installed(QStringLiteral("/usr/share/man/man1/tabrix.1.gz"))});
    QCOMPARE(text.exit_code, 0);
    // The names are written as in the roff source, where "\-" stands for a hyphen, so "--action"
    // is searched for as "\-\-action".
    for (const char* name :
         {"\\-\\-action", "\\-\\-show", "key_typing_way", "org.korvantexa.Tabrix1",
          "/org/korvantexa/Tabrix", "subwoofer\\-down"}) {
        QVERIFY2(text.out.contains(QString::fromLatin1(name)), name);
    }
}

QTEST_MAIN(Tst_Package)
#include "tst_package.moc"
