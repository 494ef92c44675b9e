// The settings file and the autostart entry: every key restored and kept, the places of the
// files, writes that fail or are cut short, and the entry the session starts the program from.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/autostart.h"
#include "app/settings_file.h"
#include "app/storage_paths.h"
#include "app/widget.h"
#include "bridge_client.h"
#include "buttons/buttons_page.h"
#include "can/bridge_protocol.h"
#include "can/can_bridge.h"
#include "can/can_monitor_page.h"
#include "protocol/board_session.h"
#include "settings_fixture.h"

namespace {

// Reads a whole file as bytes. A file that cannot be opened, a missing one included, gives an
// empty array, so a missing file compares equal only to empty contents.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes exactly the bytes given over any earlier contents. The test is marked failed if the file
// cannot be opened or if fewer bytes than asked were written. It lays down hand-made files that a
// save would not produce.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool is_fifo(const QString& path) {
    struct stat there {};
    // lstat rather than stat, so a symbolic link is judged as itself and not by what it points to.
    // A path that does not exist gives false.
    return ::lstat(QFile::encodeName(path).constData(), &there) == 0 && S_ISFIFO(there.st_mode);
}

// Files that the reader cannot take whole, written by hand: each the smallest that shows it.
const QByteArray open_quote_file = "can_mass_send_text=\"open\n"
                                   "autoload=true\n"
                                   "can_write_to_log=true\n"
                                   "udpObdSend=true\n";
// Three names, three enabled entries and three receive entries, but only two send entries: the
// lists differ in length. It serves as a bad file to read and to keep aside. With its send list
// made three long, it is a file that reads whole.
const QByteArray unequal_triggers_file = "triggers_name=A, B, C\n"
                                         "triggers_enabled=true, 0, yes\n"
                                         "triggers_recv=1, 2, 3\n"
                                         "triggers_send=x, y\n";

// A window whose settings file and log are in a folder of the test's own.
struct Settings_Window {
    // The log folder is the settings file's own folder, so a test's temporary folder holds
    // everything the window writes. Right after construction the device watch is stopped and
    // turned off, and the tray check is made to answer true.
    explicit Settings_Window(const QString& settings_file) {
        window = std::make_unique<Widget>(
            Storage_Places{settings_file, QFileInfo(settings_file).absolutePath()});
        window->session().stop_device_watch();
        window->tray_available = [] { return true; };
        window->session().watch_enabled = false;
    }

    // Finds a control by object name anywhere below the window. A missing name ends the whole test
    // program at once through qFatal, so a renamed control shows up as that message and not as a
    // null pointer in a later check.
    template <typename T> T* control(const char* name) const {
        T* c = window->findChild<T*>(QString::fromLatin1(name));
        if (c == nullptr) {
            qFatal("no control %s", name);
        }
        return c;
    }
    // Finds a send timer by its number: n = 2 looks for the object named can_timer_2.
    QTimer* timer(int n) const {
        return window->findChild<QTimer*>(QStringLiteral("can_timer_%1").arg(n));
    }
    // Tests read the message from this label's tool tip, and tell whether any message stands by
    // whether the label is hidden.
    QLabel* status_line() const { return control<QLabel>("settings_status_label"); }

    // Held by pointer, so the window, and the save it makes when it ends, goes exactly when this
    // holder does. Tests close a scope to force that save before they read the file.
    std::unique_ptr<Widget> window;
};

// A folder of the test's own with the settings file's path in it.
struct Settings_Folder {
    // The folder and everything in it are removed when the holder ends. file() only names a path
    // inside it and creates nothing, so a window can start with no settings file at all.
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("config.ini")); }
};

// An Exec value read back as the session reads it: the string escapes undone, then the quoting,
// then the doubled %. One argument is expected.
QStringList exec_arguments(const QString& value) {
    // The first pass undoes the desktop-entry string escapes using the pairs in known: backslash,
    // n, t, r and s stand for backslash, line feed, tab, carriage return and space. A backslash
    // that is the last character, or one before any other character, stays as written, with what
    // follows it.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        const QString known = QStringLiteral("\\\\n\nt\tr\rs ");
        // Only an even index is the first member of a pair; an odd one is a replacement character.
        // For example, a backslash before a real line feed finds it at index 3, which is odd, so
        // both characters are kept as they are.
        const qsizetype at = known.indexOf(next);
        if (at >= 0 && at % 2 == 0) {
            text += known[at + 1];
        } else {
            text += QLatin1Char('\\');
            text += next;
        }
    }
    QStringList arguments;
    QString word;
    bool in_quotes = false;
    bool in_word = false;
    // The second pass splits on spaces outside double quotes. Inside quotes a backslash takes the
    // next character as it is. Worked: the quoted value /opt/a\\"b becomes /opt/a\"b after the
    // first pass, and then /opt/a"b once the quotes go and \" gives the quote. A tab outside
    // quotes does not split.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (in_quotes) {
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                word += text[++i];
            } else if (c == QLatin1Char('"')) {
                in_quotes = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            // An opening quote also starts a word, so an empty pair "" still gives one empty
            // argument.
            in_quotes = in_word = true;
        } else if (c == QLatin1Char(' ')) {
            if (in_word) {
                arguments << word;
            }
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) {
        arguments << word;
    }
    // The doubled percent sign of the field-code escape is undone last, after the split:
    // /opt/100%%/tabrix becomes /opt/100%/tabrix.
    for (QString& argument : arguments) {
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return arguments;
}

// Puts an environment variable back as it was when the test leaves its scope.
class Environment_Scope {
public:
    // The old value and whether the variable was set at all are taken before the new value goes
    // in. A variable that was set but empty therefore comes back empty and is not removed.
    Environment_Scope(const char* name, const QByteArray& value)
        : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    // The change is undone on every way out of the test function, a failed check included, because
    // a failing QVERIFY returns from the function and destroys this object.
    ~Environment_Scope() {
        if (had) {
            qputenv(name, old);
        } else {
            qunsetenv(name);
        }
    }
    // Copies are refused, so one object alone restores the variable.
    Environment_Scope(const Environment_Scope&) = delete;
    Environment_Scope& operator=(const Environment_Scope&) = delete;

private:
    // Points at the caller's string, which must live as long as the scope; the tests pass string
    // literals.
    const char* name;
    QByteArray old;
    bool had;
};

} // namespace

// These types are used in QTest data columns, and addColumn and QFETCH need them registered as
// metatypes.
Q_DECLARE_METATYPE(Stored_Keys)
Q_DECLARE_METATYPE(Settings_Fault)
Q_DECLARE_METATYPE(Settings_Place)

class Tst_Settings : public QObject {
    Q_OBJECT

private slots:
    // Each slot named x_data fills the rows for slot x, which QTest then runs once per row; every
    // other slot runs once. QTest runs the slots in the order they are declared.
    void round_trip_of_every_key();
    void an_edit_reaches_the_file_within_two_seconds();
    void start_without_a_file();
    void trigger_lists_data();
    void trigger_lists();
    void button_rows_of_eight();
    void rows_kept_through_language_change();
    void timer_enabled_at_load();
    void head_unit_mode_at_load();
    void log_view_follows_its_switch_data();
    void log_view_follows_its_switch();
    void numbers_clamped_data();
    void numbers_clamped();
    void bridge_shown_on_the_page_data();
    void bridge_shown_on_the_page();
    void places_beside_or_per_user();
    void settings_place_chosen_data();
    void settings_place_chosen();
    void read_only_folder_read_then_saved_per_user();
    void settings_read_in_one_file_saved_in_another();
    void unwritable_file_reported();
    void read_whole_or_not_data();
    void read_whole_or_not();
    void files_not_read_data();
    void files_not_read();
    void kept_aside_never_replaced();
    void unreadable_kept_before_first_save_data();
    void unreadable_kept_before_first_save();
    void write_cut_short_leaves_old_file();
    void byte_order_mark_is_no_fault();
    void largest_text_saved_and_read_whole();
    void save_beyond_the_bound_writes_nothing();
    void exec_argument_data();
    void exec_argument();
    void autostart_follows_check_box();
    void autostart_untouched_by_loading();
    void autostart_unwritable_reported();
};

// Every key through the controls and back; unknown keys stay; saving again changes no byte.
void Tst_Settings::round_trip_of_every_key() {
    Settings_Folder folder;
    // The file holds every known key changed from its default, plus keys the program does not
    // know. The fixture helpers get the same list to write and to compare.
    write_ini(folder.file(), all_keys_changed() + unknown_keys());
    {
        const Settings_Window w(folder.file()); // loads, and saves when it ends
    }
    // Checked after the first window's save: the known keys come back as they were loaded, and the
    // unknown keys stay.
    compare_ini(folder.file(), all_keys_changed() + unknown_keys());
    QCOMPARE(read_settings_file(folder.file()).fault, Settings_Fault::none);
    QVERIFY(!QFile::exists(folder.file() + QStringLiteral(".unreadable")));
    const QSettings ini(folder.file(), QSettings::IniFormat);
    // The key count shows that the save added no key of its own.
    QCOMPARE(ini.allKeys().size(), all_keys_changed().size() + unknown_keys().size());
    const QByteArray first = file_bytes(folder.file());

    {
        Settings_Window w(folder.file());
        // Two saves in a row from the same state both match the first save byte for byte, and
        // neither sets a status message.
        w.control<QPushButton>("save_settings_pushButton")->click();
        QCOMPARE(file_bytes(folder.file()), first);
        w.control<QPushButton>("save_settings_pushButton")->click();
        QCOMPARE(file_bytes(folder.file()), first);
        QVERIFY(w.status_line()->isHidden());
    }
    QCOMPARE(file_bytes(folder.file()), first);
}

// With no file, the controls take their defaults. For example, all three timers are idle at 100
// ms, both press delays are 500, and the bridge is off on port 29536 with an empty status.
void Tst_Settings::start_without_a_file() {
    Settings_Folder folder;
    {
        Settings_Window w(folder.file());
        QCOMPARE(w.control<QTreeWidget>("canButtons_combinations_treeWidget")->topLevelItemCount(),
                 0);
        QCOMPARE(w.control<QListWidget>("can_trigger_listWidget")->count(), 0);
        QVERIFY(w.control<QCheckBox>("can_all_triggers_enabled_checkBox")->isChecked());
        for (int n = 1; n <= 3; ++n) {
            QVERIFY(!w.timer(n)->isActive());
            QCOMPARE(w.timer(n)->interval(), 100);
        }
        QCOMPARE(w.control<QSpinBox>("can_timer_2_interval_spinBox")->value(), 100);
        QCOMPARE(w.control<QSpinBox>("canButtons_dblPush_delay_spinBox")->value(), 500);
        QCOMPARE(w.control<QSpinBox>("canButtons_longPush_delay_spinBox")->value(), 500);
        QCOMPARE(w.control<QSpinBox>("canButtons_start_byte_spinBox")->value(), 0);
        QVERIFY(!w.control<QCheckBox>("udpObdSend_checkBox")->isChecked());
        QVERIFY(!w.control<QCheckBox>("can_write_log_checkBox")->isChecked());
        QVERIFY(!w.control<QCheckBox>("autoload_checkBox")->isChecked());
        QVERIFY(!w.control<QCheckBox>("can_bridge_checkBox")->isChecked());
        QCOMPARE(w.control<QSpinBox>("can_bridge_port_spinBox")->value(), 29536);
        QVERIFY(w.control<QLabel>("can_bridge_status_label")->text().isEmpty());
    }
    // Hot keys have no control: the file the run leaves shows them.
    compare_ini(folder.file(), {{"HotKeys/volume_up_fsModifiers", 3},
                                {"HotKeys/volume_up_global_hot_key", 66},
                                {"HotKeys/volume_down_fsModifiers", 3},
                                {"HotKeys/volume_down_global_hot_key", 67},
                                {"can_log_active", true},
                                {"canButtons_mode", 0},
                                {"can_bridge_enabled", false},
                                {"can_bridge_port", 29536},
                                {"can_bridge_address", QStringLiteral("127.0.0.1")},
                                {"key_typing_way", QStringLiteral("auto")}});
}

// Each row gives the stored lists, the names the trigger list must show, and the one-shot list the
// run saves. The enabled entries mix true, 0 and yes. A send list shorter than the names drops
// every trigger, and a missing one-shot list is saved as false for each trigger.
void Tst_Settings::trigger_lists_data() {
    QTest::addColumn<Stored_Keys>("stored");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("one_shot_saved");
    const Stored_Keys three = {{"triggers_name", QStringList{"A", "B", "C"}},
                               {"triggers_enabled", QStringList{"true", "0", "yes"}},
                               {"triggers_recv", QStringList{"1", "2", "3"}}};
    QTest::newRow("one-shot list missing: none is one-shot")
        << three + Stored_Keys{{"triggers_send", QStringList{"x", "y", "z"}}}
        << QStringList{"A", "B", "C"} << QStringList{"false", "false", "false"};
    QTest::newRow("three names, two replies: no trigger")
        << three + Stored_Keys{{"triggers_send", QStringList{"x", "y"}}} << QStringList{}
        << QStringList{};
    QTest::newRow("all five agree")
        << three + Stored_Keys{{"triggers_send", QStringList{"x", "y", "z"}},
                               {"triggers_one_shot", QStringList{"", "false", "1"}}}
        << QStringList{"A", "B", "C"} << QStringList{"false", "false", "true"};
}

// The window's scope closes before QSettings reads the file, so the lists checked are those of the
// save made when the window ended. When no trigger is shown, both saved lists are empty.
void Tst_Settings::trigger_lists() {
    QFETCH(Stored_Keys, stored);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, one_shot_saved);
    Settings_Folder folder;
    write_ini(folder.file(), stored);
    {
        Settings_Window w(folder.file());
        const QListWidget* list = w.control<QListWidget>("can_trigger_listWidget");
        QStringList names;
        for (int row = 0; row < list->count(); ++row) {
            names << list->item(row)->text();
        }
        QCOMPARE(names, shown);
    }
    const QSettings ini(folder.file(), QSettings::IniFormat);
    QCOMPARE(ini.value("triggers_name").toStringList(), shown);
    QCOMPARE(ini.value("triggers_one_shot").toStringList(), one_shot_saved);
}

// Rows of 8; the last one short.
void Tst_Settings::button_rows_of_eight() {
    // Eleven cells make two rows: cells 0 to 7 fill row one, and cells 8 to 10 fill the first
    // three columns of row two, leaving column 3 onward empty. The save pads the short row to 16
    // entries, 11 plus 5 empty ones.
    Settings_Folder folder;
    QStringList cells;
    for (int k = 0; k < 11; ++k) {
        cells << QStringLiteral("ячейка %1").arg(k);
    }
    write_ini(folder.file(), {{"canButtons_str_list", cells}});
    {
        Settings_Window w(folder.file());
        const QTreeWidget* tree = w.control<QTreeWidget>("canButtons_combinations_treeWidget");
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->text(7), cells[7]);
        QCOMPARE(tree->topLevelItem(1)->text(0), cells[8]);
        QCOMPARE(tree->topLevelItem(1)->text(2), cells[10]);
        QVERIFY(tree->topLevelItem(1)->text(3).isEmpty());
        QVERIFY(tree->topLevelItem(1)->flags() & Qt::ItemIsEditable);
    }
    // Saved whole rows: the short one with its empty cells.
    const QSettings ini(folder.file(), QSettings::IniFormat);
    QCOMPARE(ini.value("canButtons_str_list").toStringList(), cells + QStringList(5, QString()));
}

// Re-applying the form's texts leaves the restored rows alone, and an empty tree too.
void Tst_Settings::rows_kept_through_language_change() {
    // Eight cells are exactly one row.
    Settings_Folder folder;
    const QStringList cells{"свой", "0x1", "0x2", "0x0", "a", "b", "c", "0"};
    write_ini(folder.file(), {{"canButtons_str_list", cells}});
    Settings_Window w(folder.file());
    auto* tree = w.control<QTreeWidget>("canButtons_combinations_treeWidget");
    // sendEvent delivers the event at once, so the checks that follow see the window after it has
    // handled the change.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(w.window.get(), &change);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), cells[0]);
    QCOMPARE(tree->topLevelItem(0)->text(4), cells[4]);
    // After the tree is emptied by hand, a second change must not bring rows back.
    tree->clear();
    QCoreApplication::sendEvent(w.window.get(), &change);
    QCOMPARE(tree->topLevelItemCount(), 0);
}

// With timer 1 stored as enabled at 300 ms, it runs from load and its text box is locked while it
// runs. Timer 2, not stored, stays idle and its box stays editable.
void Tst_Settings::timer_enabled_at_load() {
    Settings_Folder folder;
    write_ini(folder.file(), {{"can_timer_1_enabled", true}, {"can_timer_1_interval", 300}});
    Settings_Window w(folder.file());
    QVERIFY(w.timer(1)->isActive());
    QCOMPARE(w.timer(1)->interval(), 300);
    QVERIFY(!w.control<QPlainTextEdit>("can_timer_1_send_msg_plainTextEdit")->isEnabled());
    QVERIFY(!w.timer(2)->isActive());
    QVERIFY(w.control<QPlainTextEdit>("can_timer_2_send_msg_plainTextEdit")->isEnabled());
}

// Mode 1 checks the head-unit box but does not put the head unit's preset in place.
void Tst_Settings::head_unit_mode_at_load() {
    // Mode 1 is stored together with one trigger of the user's own. After load that trigger is
    // still the only one listed, and timer 1 is not running.
    Settings_Folder folder;
    write_ini(folder.file(), {{"canButtons_mode", 1},
                              {"triggers_name", QStringList{"own"}},
                              {"triggers_enabled", QStringList{"true"}},
                              {"triggers_recv", QStringList{"r"}},
                              {"triggers_send", QStringList{"s"}}});
    Settings_Window w(folder.file());
    QVERIFY(w.control<QCheckBox>("can_head_unit_checkBox")->isChecked());
    const QListWidget* list = w.control<QListWidget>("can_trigger_listWidget");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("own"));
    QVERIFY(!w.timer(1)->isActive());
}

void Tst_Settings::log_view_follows_its_switch_data() {
    QTest::addColumn<bool>("active");
    QTest::newRow("view off") << false;
    QTest::newRow("view on") << true;
}

// For both rows, the log group's check box follows the stored switch, and the save at the window's
// end writes the same value back.
void Tst_Settings::log_view_follows_its_switch() {
    QFETCH(bool, active);
    Settings_Folder folder;
    write_ini(folder.file(), {{"can_log_active", active}});
    {
        Settings_Window w(folder.file());
        QCOMPARE(w.control<QGroupBox>("can_log_groupBox")->isChecked(), active);
    }
    compare_ini(folder.file(), {{"can_log_active", active}});
}

// The ranges the rows imply are press delays 100 to 10000, timer intervals 10 to 10000, start byte
// 0 to 7 and bridge port 1 to 65535. Text that is not a decimal number lands at the low end of its
// range. 4294967295 lands at the top and is not wrapped to a negative value.
void Tst_Settings::numbers_clamped_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("spin_box");
    QTest::addColumn<int>("shown");
    const char* dbl = "canButtons_dblPush_delay_spinBox";
    const char* lng = "canButtons_longPush_delay_spinBox";
    QTest::newRow("double press below") << "cB_dblPush_delay"
                                        << "50" << dbl << 100;
    QTest::newRow("double press above") << "cB_dblPush_delay"
                                        << "20000" << dbl << 10000;
    QTest::newRow("double press unreadable") << "cB_dblPush_delay"
                                             << "fast" << dbl << 100;
    QTest::newRow("long press negative") << "cB_longPush_delay"
                                         << "-1" << lng << 100;
    QTest::newRow("long press past int") << "cB_longPush_delay"
                                         << "4294967295" << lng << 10000;
    QTest::newRow("timer below") << "can_timer_1_interval"
                                 << "5"
                                 << "can_timer_1_interval_spinBox" << 10;
    QTest::newRow("timer negative") << "can_timer_2_interval"
                                    << "-40"
                                    << "can_timer_2_interval_spinBox" << 10;
    QTest::newRow("timer above") << "can_timer_3_interval"
                                 << "99999"
                                 << "can_timer_3_interval_spinBox" << 10000;
    QTest::newRow("timer unreadable") << "can_timer_2_interval"
                                      << "0x20"
                                      << "can_timer_2_interval_spinBox" << 10;
    QTest::newRow("start byte above") << "canButtons_start_byte"
                                      << "9"
                                      << "canButtons_start_byte_spinBox" << 7;
    QTest::newRow("start byte unreadable") << "canButtons_start_byte"
                                           << "two"
                                           << "canButtons_start_byte_spinBox" << 0;
    QTest::newRow("bridge port above") << "can_bridge_port"
                                       << "70000"
                                       << "can_bridge_port_spinBox" << 65535;
    QTest::newRow("bridge port 0") << "can_bridge_port"
                                   << "0"
                                   << "can_bridge_port_spinBox" << 1;
}

// The spin boxes clamp what was stored; the run keeps what they show.
void Tst_Settings::numbers_clamped() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, spin_box);
    QFETCH(int, shown);
    Settings_Folder folder;
    write_ini(folder.file(), {{key, stored}});
    {
        Settings_Window w(folder.file());
        QCOMPARE(w.control<QSpinBox>(qPrintable(spin_box))->value(), shown);
        // The timer keys are can_timer_N_interval. "can_timer_" is ten characters long, so mid(10,
        // 1) takes N, for example "3" from can_timer_3_interval, and that timer's own interval
        // must match its spin box.
        if (key.startsWith(QLatin1String("can_timer_"))) {
            QCOMPARE(w.timer(key.mid(10, 1).toInt())->interval(), shown);
        }
    }
    // The file saved at the end holds the clamped value and not the stored one: 50 for the double
    // press is saved as 100.
    compare_ini(folder.file(), {{key, shown}});
}

// Beside the executable when that folder can be written, else the user's own folders, both
// under one program name. The unusable folder lies below a regular file: it can be neither
// made nor written, not even by root.
void Tst_Settings::bridge_shown_on_the_page_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("port_taken");
    QTest::addColumn<QString>("shown"); // %1 the port
    // In the port-taken row, arg gets the text %1 for the first marker and the system's message
    // for an address in use for %2. The replacement is made in one pass, so the %1 put in survives
    // and later takes the port.
    QTest::newRow("listening") << QStringLiteral("127.0.0.1") << false
                               << QStringLiteral("Слушает 127.0.0.1:%1, клиентов: 0");
    QTest::newRow("port taken") << QStringLiteral("127.0.0.1") << true
                                << QStringLiteral("Мост: порт %1 не открыт (%2)")
                                       .arg(QStringLiteral("%1"),
                                            QString::fromLocal8Bit(std::strerror(EADDRINUSE)));
    // A host name where an address is expected must be refused on the label, and the window must
    // still be built.
    QTest::newRow("no address") << QStringLiteral("car-pc") << false
                                << QStringLiteral("Мост: адрес «car-pc» не распознан");
}

// Where the bridge listens, or why it does not; the window goes on either way, and switching
// the bridge off and on again takes the port anew.
void Tst_Settings::bridge_shown_on_the_page() {
    QFETCH(QString, address);
    QFETCH(bool, port_taken);
    QFETCH(QString, shown);
    // The holder is started with zeros, and its status reports the port it holds. In the
    // port-taken row it keeps that port, so the window's bridge cannot open it.
    Can_Bridge holder; // a free port, held or let go
    QVERIFY(holder.start(0, 0));
    const int port = holder.status().port;
    if (!port_taken) {
        holder.stop();
    }
    Settings_Folder folder;
    write_ini(
        folder.file(),
        {{"can_bridge_enabled", true}, {"can_bridge_port", port}, {"can_bridge_address", address}});
    Settings_Window w(folder.file());
    auto* label = w.control<QLabel>("can_bridge_status_label");
    // The label shows the port filled in, and its tool tip repeats the same text.
    QCOMPARE(label->text(), shown.arg(port));
    QCOMPARE(label->toolTip(), label->text()); // the whole line, where the page cuts it
    // The port is freed before the switch goes off and on again, so in every row the second start
    // finds it free.
    holder.stop();
    // Turning the bridge off empties the label.
    w.control<QCheckBox>("can_bridge_checkBox")->setChecked(false);
    QVERIFY(label->text().isEmpty());
    if (address == QStringLiteral("127.0.0.1")) {
        w.control<QCheckBox>("can_bridge_checkBox")->setChecked(true);
        QCOMPARE(label->text(), QStringLiteral("Слушает 127.0.0.1:%1, клиентов: 0").arg(port));
        // The count follows the clients at the poll's pace.
        Bridge_Client client(static_cast<std::uint16_t>(port));
        QVERIFY(QTest::qWaitFor([&] { return label->text().endsWith(QStringLiteral(": 1")); }));
    }
}

void Tst_Settings::places_beside_or_per_user() {
    // With test mode off, QStandardPaths gives the real per-user folders of the environment the
    // test runs in. The guard turns test mode back on at any exit.
    QStandardPaths::setTestModeEnabled(false); // the user's folders of this test's environment
    const auto test_mode_back = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    Settings_Folder folder;
    QCOMPARE(storage_places_beside(folder.dir.path()),
             (Storage_Places{folder.file(), folder.dir.path()}));

    // blocker is an ordinary file, so blocker/bin can never be a folder, and storage_places_beside
    // falls back to the per-user places.
    QFile blocker(folder.dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    const Storage_Places places =
        storage_places_beside(blocker.fileName() + QStringLiteral("/bin"));
    const QString config_dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString data_dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Both per-user folders end in the same organization and program path, so the configuration
    // and the data live under one program name.
    QVERIFY2(config_dir.endsWith(QLatin1String("/Zentravo/Tabrix")), qPrintable(config_dir));
    QVERIFY2(data_dir.endsWith(QLatin1String("/Zentravo/Tabrix")), qPrintable(data_dir));
    QCOMPARE(places, (Storage_Places{config_dir + QStringLiteral("/config.ini"), data_dir}));
    // The data folder exists once the places have been chosen.
    QVERIFY(QFileInfo(data_dir).isDir());

    // Read from where it is written.
    QFile::remove(places.settings_file);
    // Any earlier file was removed first, so the window reads exactly this one key.
    write_ini(places.settings_file, {{"can_mass_send_text", QStringLiteral("из папки")}});
    {
        Widget w(places);
        QCOMPARE(w.findChild<QPlainTextEdit*>(QStringLiteral("can_mass_send_plainTextEdit"))
                     ->toPlainText(),
                 QStringLiteral("из папки"));
    }
    // After the window ends, the save holds the text and the mode's default, and the log file has
    // been created in the data folder.
    compare_ini(places.settings_file,
                {{"can_mass_send_text", QStringLiteral("из папки")}, {"canButtons_mode", 0}});
    QVERIFY(QFile::exists(data_dir + QStringLiteral("/can_log.txt")));
    QFile::remove(places.settings_file);
}

void Tst_Settings::settings_place_chosen_data() {
    // The inputs are whether the program folder can be written, whether a settings file beside it
    // can be read, and whether a per-user file exists. The outputs are where to read and where to
    // write.
    QTest::addColumn<bool>("beside_writable");
    QTest::addColumn<bool>("beside_file_readable");
    QTest::addColumn<bool>("per_user_file_exists");
    QTest::addColumn<Settings_Place>("read");
    QTest::addColumn<Settings_Place>("write");
    const auto beside = Settings_Place::beside;
    const auto per_user = Settings_Place::per_user;
    // A writable program folder wins over everything: even with a per-user file present, reads and
    // writes stay beside. Otherwise writes go per user, and the file beside is read only while it
    // is readable and no per-user file exists yet.
    QTest::newRow("portable") << true << true << true << beside << beside;
    QTest::newRow("portable, no file yet") << true << false << false << beside << beside;
    QTest::newRow("read-only, a file beside") << false << true << false << beside << per_user;
    QTest::newRow("read-only, saved per user since")
        << false << true << true << per_user << per_user;
    QTest::newRow("read-only, file beside unreadable")
        << false << false << false << per_user << per_user;
    QTest::newRow("read-only, nothing beside") << false << false << true << per_user << per_user;
}

void Tst_Settings::settings_place_chosen() {
    QFETCH(bool, beside_writable);
    QFETCH(bool, beside_file_readable);
    QFETCH(bool, per_user_file_exists);
    QFETCH(Settings_Place, read);
    QFETCH(Settings_Place, write);
    QCOMPARE(choose_settings_place({beside_writable, beside_file_readable, per_user_file_exists}),
             (Settings_Place_Choice{read, write}));
}

// A program folder that may not be written: its settings file is read until the program has
// saved one of its own per user, which is read from then on.
void Tst_Settings::read_only_folder_read_then_saved_per_user() {
    // Root ignores the permission bits set below, so the folder would stay writable and this case
    // could not arise.
    if (::geteuid() == 0) {
        QSKIP("root writes into every folder");
    }
    QStandardPaths::setTestModeEnabled(false);
    const auto test_mode_back = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    Settings_Folder folder;
    const QString program = folder.dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkdir(program));
    const QString beside = program + QStringLiteral("/config.ini");
    write_ini(beside, {{"can_mass_send_text", QStringLiteral("рядом с программой")}});
    const QByteArray beside_bytes = file_bytes(beside);
    // The program folder is left with read and search permission for its owner only, so nothing
    // new can be made in it.
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Write permission comes back at any exit, so the temporary folder can be removed.
    const auto writable_back = qScopeGuard([&] {
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    });
    set_program_identity(); // names the per-user folder
    const QString per_user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                             QStringLiteral("/config.ini");
    // A per-user file left by an earlier run would be read instead of the one beside. It is
    // removed here, and the guard removes it again at the end.
    QFile::remove(per_user);
    const auto per_user_gone = qScopeGuard([&] { QFile::remove(per_user); });

    // On the first start the settings are read from beside the program and written per user.
    const Storage_Places first = storage_places_beside(program);
    QCOMPARE(first.settings_source, beside);
    QCOMPARE(first.settings_file, per_user);
    {
        Widget w(first);
        QCOMPARE(w.findChild<QPlainTextEdit*>(QStringLiteral("can_mass_send_plainTextEdit"))
                     ->toPlainText(),
                 QStringLiteral("рядом с программой"));
    }
    // The per-user file now holds what was read beside the program, and the file beside is
    // unchanged byte for byte.
    compare_ini(per_user, {{"can_mass_send_text", QStringLiteral("рядом с программой")}});
    QCOMPARE(file_bytes(beside), beside_bytes);

    // On the second start the per-user file exists, so it is read as well as written.
    const Storage_Places next = storage_places_beside(program);
    QCOMPARE(next.settings_read_file(), per_user);
    QCOMPARE(next.settings_file, per_user);
}

// Read from the file beside the program, saved to the per-user one; the Info page names the
// file in use, and both when they differ.
void Tst_Settings::settings_read_in_one_file_saved_in_another() {
    // When one file serves for both reading and writing, the label names just that file after its
    // fixed prefix.
    Settings_Folder folder;
    {
        Settings_Window w(folder.file());
        QCOMPARE(w.control<QLabel>("settings_place_label")->text(),
                 QStringLiteral("Файл настроек: ") + folder.file());
    }
    const QString beside = folder.dir.filePath(QStringLiteral("beside.ini"));
    write_ini(beside, {{"can_mass_send_text", QStringLiteral("рядом")}});
    const QByteArray beside_bytes = file_bytes(beside);
    const QString own = folder.dir.filePath(QStringLiteral("own.ini"));
    // The third place is the file to read from; the first is where saves go.
    Widget w(Storage_Places{own, folder.dir.path(), beside});
    auto* text = w.findChild<QPlainTextEdit*>(QStringLiteral("can_mass_send_plainTextEdit"));
    QCOMPARE(text->toPlainText(), QStringLiteral("рядом"));
    auto* place = w.findChild<QLabel*>(QStringLiteral("settings_place_label"));
    QVERIFY(!place->isHidden());
    QVERIFY2(place->text().contains(beside) && place->text().contains(own),
             qPrintable(place->text()));
    // The save button writes the edit to own.ini, while beside.ini keeps its bytes.
    text->setPlainText(QStringLiteral("изменено"));
    w.findChild<QPushButton*>(QStringLiteral("save_settings_pushButton"))->click();
    compare_ini(own, {{"can_mass_send_text", QStringLiteral("изменено")}});
    QCOMPARE(file_bytes(beside), beside_bytes);
}

// Said once on the debug channel and on the status line, never in a box; the program goes on,
// and a later write that succeeds clears the line.
void Tst_Settings::unwritable_file_reported() {
    Settings_Folder folder;
    // blocker is a regular file, so blocker/config.ini can neither be created nor written, even by
    // root.
    const QString blocker = folder.dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = blocker + QStringLiteral("/config.ini");
    const QRegularExpression said(QStringLiteral("Настройки не сохранены.*blocker/config.ini"));

    Settings_Window w(path);
    auto* save = w.control<QPushButton>("save_settings_pushButton");
    // One warning matching said is expected from the first click; if it never comes, the test
    // fails.
    QTest::ignoreMessage(QtWarningMsg, said);
    save->click();
    QVERIFY(!w.status_line()->isHidden());
    QVERIFY2(w.status_line()->toolTip().contains(path), qPrintable(w.status_line()->toolTip()));
    // The save button stays usable after a failed save.
    QVERIFY(save->isEnabled());

    // From here on, any warning matching said fails the test. The second failed save keeps the
    // status line but does not warn again.
    QTest::failOnWarning(said);
    save->click();
    QVERIFY(!w.status_line()->isHidden());

    // The blocking file is replaced by a folder of the same name, so the next save can create
    // config.ini and clears the status line.
    QVERIFY(QFile::remove(blocker));
    QVERIFY(QDir().mkpath(blocker));
    save->click();
    QVERIFY(w.status_line()->isHidden());
    QVERIFY(QFile::exists(path));
}

// Each row is a file's raw bytes and the verdict expected. Quoted values may hold separators and
// escaped quotes and may run over lines of text, and a quote inside a comment line counts for
// nothing.
void Tst_Settings::read_whole_or_not_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Settings_Fault>("fault");
    const auto whole = Settings_Fault::none;
    const auto swallowed = Settings_Fault::lines_swallowed;
    QTest::newRow("plain keys") << QByteArray("autoload=true\nudpObdSend=true\n") << whole;
    QTest::newRow("line breaks CR LF")
        << QByteArray("autoload=true\r\nudpObdSend=\"x\"\r\n") << whole;
    QTest::newRow("quoted separators and escaped quote")
        << QByteArray("can_mass_send_text=\"a; b, \\\"c\\\"\"\nautoload=true\n") << whole;
    QTest::newRow("quote over lines of text only")
        << QByteArray("can_mass_send_text=\"line one\nline two\"\nautoload=true\n") << whole;
    QTest::newRow("quote in a comment") << QByteArray("; it\"s mine\nautoload=true\n") << whole;
    // The rows from here on take in later lines. A quote opened and not closed on its own line
    // pulls the following key lines into the value. A backslash at a line's end joins the next
    // line, with LF or with CR LF.
    QTest::newRow("quote left open") << open_quote_file << swallowed;
    QTest::newRow("quote inside a value")
        << QByteArray("can_mass_send_text=say \"hi\nautoload=true\n") << swallowed;
    // The quote closes only on the third line, so the autoload line is swallowed even though the
    // quotes balance by the file's end.
    QTest::newRow("quote closed keys later")
        << QByteArray("can_mass_send_text=\"a\nautoload=true\nudpObdSend=\"b\"\n") << swallowed;
    QTest::newRow("section taken into a value")
        << QByteArray("can_mass_send_text=\"a\n[HotKeys]\nvolume_up_fsModifiers=1\n") << swallowed;
    QTest::newRow("backslash at a line's end")
        << QByteArray("can_mass_send_text=C:\\logs\\\nautoload=true\n") << swallowed;
    QTest::newRow("backslash before CR LF")
        << QByteArray("can_mass_send_text=a\\\r\nautoload=true\r\n") << swallowed;
    // A section header that is never closed is a format error, not a case of swallowed lines.
    QTest::newRow("section left open")
        << QByteArray("[HotKeys\nvolume_up_fsModifiers=1\n") << Settings_Fault::format_error;
    QTest::newRow("trigger lists of unequal length")
        << unequal_triggers_file << Settings_Fault::trigger_lists;
    // With three send entries the lists agree, and the missing one-shot list does not stop the
    // file from reading whole.
    QTest::newRow("trigger lists without the one-shot list")
        << QByteArray(unequal_triggers_file).replace("x, y", "x, y, z") << whole;
}

// What the reader gives stays as it was; the verdict says whether it was the whole file.
void Tst_Settings::read_whole_or_not() {
    QFETCH(QByteArray, text);
    QFETCH(Settings_Fault, fault);
    Settings_Folder folder;
    write_bytes(folder.file(), text);
    // The values read are compared with what QSettings makes of the same bytes, so both read the
    // file the same way even when lines are swallowed. ini_lines_swallowed must be true on exactly
    // the swallowed rows.
    const Settings_Read read = read_settings_file(folder.file());
    QCOMPARE(read.fault, fault);
    const QSettings reader(folder.file(), QSettings::IniFormat);
    QCOMPARE(read.values.can_mass_send_text, reader.value("can_mass_send_text").toString());
    QCOMPARE(read.values.autoload, reader.value("autoload", false).toBool());
    QCOMPARE(ini_lines_swallowed(text), fault == Settings_Fault::lines_swallowed);
}

void Tst_Settings::files_not_read_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Settings_Fault>("fault");
    QTest::newRow("FIFO") << "fifo" << Settings_Fault::not_regular_file;
    QTest::newRow("directory") << "directory" << Settings_Fault::not_regular_file;
    QTest::newRow("one byte over the bound") << "over" << Settings_Fault::too_large;
    QTest::newRow("at the bound") << "at" << Settings_Fault::none;
    QTest::newRow("no read permission") << "no access" << Settings_Fault::no_access;
}

// Never opened, or not read: all defaults, and the start goes on (a FIFO without a writer would
// block an open for ever). The save does not open what is not a regular file either.
void Tst_Settings::files_not_read() {
    QFETCH(QString, kind);
    QFETCH(Settings_Fault, fault);
    // The bound passed in takes the place of the real limit, so the boundary rows stay small
    // files.
    constexpr qint64 bound = 64;
    Settings_Folder folder;
    // The ; starts a comment line, so the padding of x's never forms a bad key. The key is 15
    // bytes: it is padded to 64 for "at" and to 65, one past the bound, for "over".
    const QByteArray key = "autoload=true\n;";
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(folder.file()).constData(), 0600), 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(folder.file()));
    } else {
        write_bytes(folder.file(), key.leftJustified(bound + (kind == QLatin1String("over")), 'x'));
    }
    // The no-access file is first written at the bound, then left with write permission only.
    if (kind == QLatin1String("no access")) {
        if (::geteuid() == 0) {
            QSKIP("root reads every file");
        }
        QVERIFY(QFile::setPermissions(folder.file(), QFileDevice::WriteOwner));
    }
    const Settings_Read read = read_settings_file(folder.file(), bound);
    QCOMPARE(read.fault, fault);
    // autoload is true only when the file was read; every fault leaves the defaults.
    QCOMPARE(read.values.autoload, fault == Settings_Fault::none);
    // A FIFO or a folder standing in the file's place is not opened for the save either, which
    // reports no_access.
    if (fault == Settings_Fault::not_regular_file) {
        QCOMPARE(save_settings_file(folder.file(), read.values), Settings_Saved::no_access);
    }
}

// Each file kept has a name of its own: the one kept before is never replaced. A FIFO moves as
// it is, unopened.
void Tst_Settings::kept_aside_never_replaced() {
    Settings_Folder folder;
    const QString kept = folder.file() + QStringLiteral(".unreadable");
    // With nothing to move, the error is ENOENT.
    QCOMPARE(keep_settings_file_aside(folder.file()).error, ENOENT);

    // The first file kept aside takes the name with .unreadable and leaves nothing at the old
    // path. The next two take .1 and .2.
    write_bytes(folder.file(), open_quote_file);
    QCOMPARE(keep_settings_file_aside(folder.file()).kept, kept);
    QVERIFY(!QFile::exists(folder.file()));
    write_bytes(folder.file(), unequal_triggers_file);
    QCOMPARE(keep_settings_file_aside(folder.file()).kept, kept + QStringLiteral(".1"));
    // The FIFO is moved by name, and the later check confirms it is still a FIFO.
    QCOMPARE(::mkfifo(QFile::encodeName(folder.file()).constData(), 0600), 0);
    QCOMPARE(keep_settings_file_aside(folder.file()).kept, kept + QStringLiteral(".2"));

    QCOMPARE(file_bytes(kept), open_quote_file);
    QCOMPARE(file_bytes(kept + QStringLiteral(".1")), unequal_triggers_file);
    QVERIFY(is_fifo(kept + QStringLiteral(".2")));
    QVERIFY(!QFile::exists(folder.file()));

    // The same bad file put back: the copy kept stands for it, no new one is made; a file that
    // differs in one byte is kept anew.
    write_bytes(folder.file(), unequal_triggers_file);
    // These bytes equal the copy at .1, so that name is returned and nothing new is made. One more
    // ; makes the file differ, and it takes the next free name, .3.
    QCOMPARE(keep_settings_file_aside(folder.file()).kept, kept + QStringLiteral(".1"));
    QVERIFY(!QFile::exists(kept + QStringLiteral(".3")));
    write_bytes(folder.file(), QByteArray(unequal_triggers_file).append(';'));
    QCOMPARE(keep_settings_file_aside(folder.file()).kept, kept + QStringLiteral(".3"));
}

void Tst_Settings::unreadable_kept_before_first_save_data() {
    QTest::addColumn<QByteArray>("text"); // empty: a FIFO
    QTest::addColumn<bool>("by_button");  // else the save at the end of the run
    QTest::addColumn<QString>("reason");
    // Each row pairs a kind of fault with the reason the program gives for it. The rows alternate
    // between a save by the button and the save at the window's end.
    QTest::newRow("quote left open, saved by the button")
        << open_quote_file << true << QStringLiteral("незакрытая кавычка");
    QTest::newRow("trigger lists, saved at the end")
        << unequal_triggers_file << false << QStringLiteral("списки триггеров разной длины");
    QTest::newRow("FIFO, saved by the button")
        << QByteArray() << true << QStringLiteral("это не обычный файл");
    // One byte past the real bound, padded behind a comment mark as in files_not_read.
    QTest::newRow("larger than the bound, saved at the end")
        << QByteArray("autoload=true\n;").leftJustified(settings_file_max_bytes + 1, 'x') << false
        << QStringLiteral("больше 64 МиБ");
}

// Loaded as before and said at once; moved aside right before the first write, which writes a
// file that reads whole and keeps what was loaded; said once more where it went. The same bad
// file put back is not kept twice.
void Tst_Settings::unreadable_kept_before_first_save() {
    QFETCH(QByteArray, text);
    QFETCH(bool, by_button);
    QFETCH(QString, reason);
    Settings_Folder folder;
    const QString kept = folder.file() + QStringLiteral(".unreadable");
    // Lays the bad file down: a FIFO when the row's text is empty, otherwise the row's bytes.
    const auto place_bad_file = [&] {
        if (text.isEmpty()) {
            QCOMPARE(::mkfifo(QFile::encodeName(folder.file()).constData(), 0600), 0);
        } else {
            write_bytes(folder.file(), text);
        }
    };
    // Recognises the bad file wherever it lies: a FIFO by its type, any other by equal bytes.
    const auto is_the_bad_file = [&](const QString& path) {
        return text.isEmpty() ? is_fifo(path) : file_bytes(path) == text;
    };
    place_bad_file();
    // What the reader takes from the file today; a FIFO is not read.
    const QString mass_send =
        text.isEmpty()
            ? QString()
            : QSettings(folder.file(), QSettings::IniFormat).value("can_mass_send_text").toString();
    // The first pattern matches the warning at load: the row's reason, then word that the file
    // will be moved before writing. The second matches the warning after the move, which ends with
    // the kept path. Reason and path are escaped so that their dots match as text.
    const QRegularExpression said_at_load(QStringLiteral("прочитан не полностью.*%1.*перед записью")
                                              .arg(QRegularExpression::escape(reason)));
    const QRegularExpression said_kept(
        QStringLiteral("прочитан не полностью.*%1.*сохранён как .*%2$")
            .arg(QRegularExpression::escape(reason), QRegularExpression::escape(kept)));
    // Both warnings are expected once during this first run; if either one never comes, the test
    // fails.
    QTest::ignoreMessage(QtWarningMsg, said_at_load);
    QTest::ignoreMessage(QtWarningMsg, said_kept);
    {
        Settings_Window w(folder.file());
        // The load warning is on the status line at once, and the text box shows what QSettings
        // reads from the same bytes, which is empty for a FIFO.
        QVERIFY(said_at_load.match(w.status_line()->toolTip()).hasMatch());
        QCOMPARE(w.control<QPlainTextEdit>("can_mass_send_plainTextEdit")->toPlainText(),
                 mass_send);
        QVERIFY(is_the_bad_file(folder.file())); // untouched until the save
        if (by_button) {
            auto* save = w.control<QPushButton>("save_settings_pushButton");
            // The first save moves the file and says where it went. The second save finds nothing
            // to move and clears the line.
            save->click();
            QVERIFY(said_kept.match(w.status_line()->toolTip()).hasMatch());
            save->click(); // said once
            QVERIFY(w.status_line()->isHidden());
        }
    }
    // For either way of saving, once the window has ended the bad file sits under the first kept
    // name, and the new file reads whole and holds the loaded text.
    QVERIFY(is_the_bad_file(kept));
    QVERIFY(!QFile::exists(kept + QStringLiteral(".1")));
    QCOMPARE(read_settings_file(folder.file()).fault, Settings_Fault::none);
    compare_ini(folder.file(), {{"can_mass_send_text", mass_send}});
    {
        // A window started on the good file keeps nothing aside.
        const Settings_Window w(folder.file()); // the new file: nothing to keep
    }
    QVERIFY(!QFile::exists(kept + QStringLiteral(".1")));

    // The same bad file put back: a file is said kept as the copy already there; a FIFO and a
    // file beyond the bound (never read) are moved beside it.
    QFile::remove(folder.file());
    // The same bad file is put back at the settings path.
    place_bad_file();
    // moved_again chooses both the warning expected and whether .1 must exist. For the FIFO row
    // the text is empty, and for the over-bound row its size is settings_file_max_bytes + 1, so
    // both are true.
    const bool moved_again = text.isEmpty() || text.size() > settings_file_max_bytes;
    QTest::ignoreMessage(QtWarningMsg,
                         moved_again ? QRegularExpression(QStringLiteral("сохранён как .*\\.1$"))
                                     : said_kept);
    QTest::ignoreMessage(QtWarningMsg, said_at_load);
    { const Settings_Window w(folder.file()); }
    QVERIFY(is_the_bad_file(kept));
    QCOMPARE(QFile::exists(kept + QStringLiteral(".1")), moved_again);
    // Either way, the file left behind is written anew and reads whole.
    QCOMPARE(read_settings_file(folder.file()).fault, Settings_Fault::none);
}

// The writer is ended by the kernel the moment its file grows past a limit, in the middle of
// writing: the old file stays whole. Without the limit the same write completes and is larger
// than the limit, so the cut came inside it.
void Tst_Settings::write_cut_short_leaves_old_file() {
    // RLIMIT_FSIZE counts bytes, so the writer may grow a file only up to 64 KiB.
    constexpr rlim_t cut_at_bytes = 64 * 1024;
    Settings_Folder folder;
    Host_Settings old;
    old.can_mass_send_text = QStringLiteral("старый текст");
    // The old file is written in this process first, so there is something for the cut write to
    // spare.
    QCOMPARE(save_settings_file(folder.file(), old), Settings_Saved::written);
    const QByteArray before = file_bytes(folder.file());
    const QStringList arguments{folder.file(), QStringLiteral("20000")}; // over a megabyte

    QProcess cut;
    // The modifier runs in the child before the writer program starts. Past the limit the kernel
    // sends SIGXFSZ, whose default action ends the process. The zero core limit keeps that ending
    // from leaving a core file.
    cut.setChildProcessModifier([] {
        const rlimit file_size{cut_at_bytes, cut_at_bytes};
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_FSIZE, &file_size);
        setrlimit(RLIMIT_CORE, &no_core);
    });
    // TABRIX_SETTINGS_WRITER is a path fixed at build time to a separate writer program, started
    // with the settings path and the count above.
    cut.start(QStringLiteral(TABRIX_SETTINGS_WRITER), arguments);
    QVERIFY(cut.waitForFinished(30000));
    // A process ended by a signal counts as a crash, not as an exit code. The file keeps its old
    // bytes and its old text.
    QCOMPARE(cut.exitStatus(), QProcess::CrashExit);
    QCOMPARE(file_bytes(folder.file()), before);
    QCOMPARE(read_settings_file(folder.file()).values.can_mass_send_text, old.can_mass_send_text);

    // The same arguments without the limit: a normal exit with code 0, and a file larger than 64
    // KiB. That shows the first run was stopped in the middle of its write.
    QProcess whole;
    whole.start(QStringLiteral(TABRIX_SETTINGS_WRITER), arguments);
    QVERIFY(whole.waitForFinished(30000));
    QCOMPARE(whole.exitStatus(), QProcess::NormalExit);
    QCOMPARE(whole.exitCode(), 0);
    QVERIFY(QFileInfo(folder.file()).size() > static_cast<qint64>(cut_at_bytes));
}

// Some editors begin the file with UTF-8's byte order mark: every key and section is read, the
// file reads whole, and the save writes it without the mark, keeping the keys the tool does
// not know and nothing aside.
void Tst_Settings::byte_order_mark_is_no_fault() {
    Settings_Folder folder;
    // The bytes EF BB BF are the UTF-8 byte order mark. After them come a section the program
    // knows, a key it does not know, and the General section.
    write_bytes(folder.file(), "\xEF\xBB\xBF[HotKeys]\nvolume_up_fsModifiers=3\nmine=1\n"
                               "[General]\nautoload=true\n");
    const Settings_Read read = read_settings_file(folder.file());
    QCOMPARE(read.fault, Settings_Fault::none);
    // The first key after the mark is read, so the mark did not spoil the section header right
    // behind it.
    QCOMPARE(read.values.hot_keys.volume_up_modifiers, 3U);
    QVERIFY(read.values.autoload);
    {
        const Settings_Window w(folder.file());
        QVERIFY(w.status_line()->isHidden());
    }
    QVERIFY(!QFile::exists(folder.file() + QStringLiteral(".unreadable")));
    const QByteArray saved = file_bytes(folder.file());
    // The saved file starts without the mark, keeps the unknown HotKeys/mine key, and still reads
    // whole.
    QVERIFY(!saved.startsWith("\xEF\xBB\xBF"));
    const QSettings ini(folder.file(), QSettings::IniFormat);
    QCOMPARE(ini.value("HotKeys/mine").toInt(), 1);
    QCOMPARE(ini.value("HotKeys/volume_up_fsModifiers").toInt(), 3);
    QCOMPARE(read_settings_file(folder.file()).fault, Settings_Fault::none);
}

// A mass send of 15 000 frame lines, over a megabyte in the file, comes back whole with every
// other key.
void Tst_Settings::largest_text_saved_and_read_whole() {
    Settings_Folder folder;
    Host_Settings values;
    values.autoload = true;
    // Each line is 81 characters with its line feed, so 15000 lines make 1 215 000 characters,
    // above 1 048 576.
    values.can_mass_send_text =
        QStringLiteral("ID: EXT=0x18daf110   RTR: DATA   DLC: 8   DATA: 0x2 0x10 0x3 0x0 0x0 0x0 "
                       "0x0 0x0\n")
            .repeated(15000);
    QCOMPARE(save_settings_file(folder.file(), values), Settings_Saved::written);
    QVERIFY(QFileInfo(folder.file()).size() > 1024 * 1024);
    const Settings_Read read = read_settings_file(folder.file());
    QCOMPARE(read.fault, Settings_Fault::none);
    QVERIFY(read.values.autoload);
    QCOMPARE(read.values.can_mass_send_text, values.can_mass_send_text);
}

// A file that would pass the bound is not written: the old one stays as it was, and no draft is
// left beside it.
void Tst_Settings::save_beyond_the_bound_writes_nothing() {
    // The bound is lowered to 4096 bytes for this test.
    constexpr qint64 bound = 4096;
    Settings_Folder folder;
    Host_Settings values;
    values.can_mass_send_text = QStringLiteral("старый текст");
    QCOMPARE(save_settings_file(folder.file(), values, bound), Settings_Saved::written);
    const QByteArray before = file_bytes(folder.file());
    // 4096 characters of text alone, plus the key around it, pass 4096 bytes, so the save reports
    // too_large.
    values.can_mass_send_text = QString(bound, QLatin1Char('x'));
    QCOMPARE(save_settings_file(folder.file(), values, bound), Settings_Saved::too_large);
    QCOMPARE(file_bytes(folder.file()), before);
    // Hidden and system entries are listed too, so any other file left in the folder would show;
    // only the settings file may be there.
    QCOMPARE(QDir(QFileInfo(folder.file()).absolutePath())
                 .entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QFileInfo(folder.file()).fileName()});
}

void Tst_Settings::exec_argument_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    // Each row pairs a program path with the Exec value expected. A plain path goes as it is,
    // Cyrillic included. Spaces or shell characters bring double quotes, and a % is doubled
    // wherever it stands.
    QTest::newRow("plain") << "/usr/bin/tabrix"
                           << "/usr/bin/tabrix";
    QTest::newRow("spaces") << "/opt/Korvantexa Tabrix/tabrix"
                            << "\"/opt/Korvantexa Tabrix/tabrix\"";
    QTest::newRow("Cyrillic") << "/home/водитель/tabrix"
                              << "/home/водитель/tabrix";
    QTest::newRow("percent") << "/opt/100%/tabrix"
                             << "/opt/100%%/tabrix";
    QTest::newRow("escaped in quotes") << "/opt/a\"b`c$d\\e/tabrix"
                                       << "\"/opt/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e/tabrix\"";
    QTest::newRow("shell characters") << "/opt/a;b&c|d(e)*?#~<>'/tabrix"
                                      << "\"/opt/a;b&c|d(e)*?#~<>'/tabrix\"";
    // A line feed and a tab are written as the escapes \n and \t inside quotes.
    QTest::newRow("line feed and tab") << "/opt/a\nb\tc/tabrix"
                                       << "\"/opt/a\\nb\\tc/tabrix\"";
}

// The Exec line as the format wants it, read back as the session reads it, and the whole entry
// accepted by the desktop-entry validator.
void Tst_Settings::exec_argument() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    // The value must match exactly and must read back, through exec_arguments, as the single
    // argument it was made from.
    QCOMPARE(desktop_exec_argument(program), exec);
    QCOMPARE(exec_arguments(exec), QStringList{program});

    const QString text = autostart_entry_text(program);
    QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    QVERIFY(lines.contains(QStringLiteral("Name=Korvantexa Tabrix")));
    QVERIFY(lines.contains(QStringLiteral("Exec=") + exec));

    Settings_Folder folder;
    // The entry is written into the test's own folder. write_entry gives an empty string on
    // success.
    const Autostart entry{folder.dir.path(), program};
    QCOMPARE(entry.write_entry(), QString());
    QCOMPARE(QString::fromUtf8(file_bytes(entry.entry_path())), text);
    // The validator is looked up on PATH, and its absence fails the test with the message given.
    // Both exit code 0 and no output at all are required, so a warning fails the test too.
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate (Debian: desktop-file-utils) is needed");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {entry.entry_path()});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray said = validate.readAll();
    QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());
}

void Tst_Settings::autostart_follows_check_box() {
    Settings_Folder folder;
    // This test uses the real autostart folder; the path is built with an empty program, and the
    // entry is removed before and after.
    const QString entry = Autostart{autostart_directory(), {}}.entry_path();
    QFile::remove(entry);
    {
        Settings_Window w(folder.file());
        auto* box = w.control<QCheckBox>("autoload_checkBox");
        // A click checks the box and writes the entry, whose Exec names the running test program.
        box->click();
        const QString text = QString::fromUtf8(file_bytes(entry));
        QVERIFY2(text.contains(QStringLiteral("\nExec=") +
                               desktop_exec_argument(QCoreApplication::applicationFilePath()) +
                               QLatin1Char('\n')),
                 qPrintable(text));
        // A second click unchecks the box and removes the entry.
        box->click();
        QVERIFY(!QFile::exists(entry));
        // setChecked alone writes the entry too: the remove below succeeds only because the entry
        // is there again.
        box->setChecked(true);
        QVERIFY(QFile::remove(entry)); // another tool took it away
        // With the entry already gone by other hands, unchecking finds nothing to remove and
        // leaves no message.
        box->click();
        QVERIFY(w.status_line()->isHidden());
        // The last click checks the box again. The entry is still there after the window ends, and
        // the save holds autoload as true.
        box->click();
    }
    QVERIFY(QFile::exists(entry));
    compare_ini(folder.file(), {{"autoload", true}});
    QVERIFY(QFile::remove(entry));
}

// A stored choice checks the box; the entry is written only when the user clicks.
void Tst_Settings::autostart_untouched_by_loading() {
    Settings_Folder folder;
    const QString entry = Autostart{autostart_directory(), {}}.entry_path();
    QFile::remove(entry);
    write_ini(folder.file(), {{"autoload", true}});
    {
        Settings_Window w(folder.file());
        // The box shows the stored choice, and no entry is written, neither during the run nor by
        // the save at its end.
        QVERIFY(w.control<QCheckBox>("autoload_checkBox")->isChecked());
        QVERIFY(!QFile::exists(entry));
    }
    QVERIFY(!QFile::exists(entry));
    compare_ini(folder.file(), {{"autoload", true}});
}

void Tst_Settings::autostart_unwritable_reported() {
    Settings_Folder folder;
    QFile blocker(folder.dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    // XDG_CONFIG_HOME names the blocker file, so the autostart folder below it cannot be made. The
    // variable is set before the window is built and is put back when the test ends.
    const Environment_Scope config_home("XDG_CONFIG_HOME", blocker.fileName().toUtf8());
    Settings_Window w(folder.file());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("Автозагрузка не изменена.*blocker")));
    auto* box = w.control<QCheckBox>("autoload_checkBox");
    box->click();
    QVERIFY(box->isChecked()); // the user's choice stands
    // The status line shows, with the autostart path under the blocker.
    QVERIFY(!w.status_line()->isHidden());
    QVERIFY(w.status_line()->toolTip().contains(QStringLiteral("blocker/autostart")));
}

// What the user edits is in the file within 2 s, whatever ends the program after: the file is
// read here while the window still runs. Input that changes nothing writes nothing.
void Tst_Settings::an_edit_reaches_the_file_within_two_seconds() {
    Settings_Folder folder;
    Settings_Window w(folder.file());
    // The window is shown so the key click reaches the tab bar through normal event handling.
    w.window->show();
    auto* tabs = w.control<QTabWidget>("tabWidget");
    QTest::keyClick(tabs->tabBar(), Qt::Key_Right); // input, no setting changed
    auto* timer = w.window->findChild<QTimer*>(QStringLiteral("autosave_timer"));
    QVERIFY(timer);
    // The input alone starts the 2 s autosave timer.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 2000);
    // start(0) makes the timer fire on the next pass of the event loop, and QTRY waits until it
    // has fired and stopped. Nothing changed, so no file is written.
    timer->start(0); // the 2 s are not waited for here
    QTRY_VERIFY(!timer->isActive());
    QVERIFY(!QFileInfo::exists(folder.file()));

    auto* delay = w.control<QSpinBox>("canButtons_dblPush_delay_spinBox");
    const int before = delay->value();
    // One step up changes the delay and starts the timer again. Firing it early writes the new
    // value to the file while the window is still open.
    QTest::keyClick(delay, Qt::Key_Up);
    QVERIFY(delay->value() != before);
    QVERIFY(timer->isActive());
    timer->start(0);
    QTRY_VERIFY(QFileInfo::exists(folder.file()));
    QCOMPARE(read_settings_file(folder.file()).values.dbl_push_delay_ms, delay->value());
}

QTEST_MAIN(Tst_Settings)
#include "tst_settings.moc"
