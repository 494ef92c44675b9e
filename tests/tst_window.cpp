// The window's life in the tray: start hidden, show and hide from the tray, close to the
// tray, quit, and the balloon for a second start.
#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "app/status_line.h"
#include "app/widget.h"

namespace {

// One tray balloon as handed to the window's show_balloon hook: its title and its text.
struct Balloon {
    QString title;
    QString text;
};

// A window whose tray reports `has_tray` and whose balloons are recorded.
struct Window_Fixture {
    // Swaps the window's tray check and balloon hook for test doubles. `window` is a member, so
    // its constructor has already run with its own hooks before these assignments. Balloons go
    // into this fixture's `balloons`, in call order.
    explicit Window_Fixture(bool has_tray) {
        window.tray_available = [has_tray] { return has_tray; };
        window.show_balloon = [this](QSystemTrayIcon&, const QString& title, const QString& text) {
            balloons.push_back({title, text});
        };
    }

    // Linear search of every QAction child by its current caption, first match wins, nullptr when
    // none. Since the show/hide entry renames itself, callers must pass the caption it has now.
    QAction* action(const QString& caption_now) const {
        for (QAction* a : window.findChildren<QAction*>()) {
            if (a->text() == caption_now) {
                return a;
            }
        }
        return nullptr;
    }

    // The show/hide entry is taken as the first action of the first QMenu child. QList::value(0)
    // gives nullptr on an empty menu, and the result is also nullptr when there is no menu.
    QAction* show_hide() const {
        QMenu* menu = window.findChild<QMenu*>();
        return menu ? menu->actions().value(0) : nullptr;
    }

    // Built before the constructor body runs, so Widget's own construction sees its default hooks.
    Widget window;
    std::vector<Balloon> balloons;
};

} // namespace

// One slot per behaviour. Each slot with a `_data` partner is run once per row that partner adds.
class Tst_Window : public QObject {
    Q_OBJECT

private slots:
    void starts_hidden_with_tray_icon();
    void tray_menu_follows_visibility();
    void tray_click_shows_context_click_does_not_data();
    void tray_click_shows_context_click_does_not();
    void close_button_hides();
    void minimised_window_counts_as_visible();
    void quit_ends_event_loop();
    void rise_up_shows_balloon_only();
    void other_messages_are_ignored();
    void without_tray_window_is_reachable();
    void title_bar_has_no_maximise_button();
    void language_change_reapplies_form_texts();
    void status_line_shows_whole_notes_data();
    void status_line_shows_whole_notes();
};

// With a tray, the menu must be exactly three entries: show, separator, exit. show_if_no_tray must
// then leave the window hidden.
void Tst_Window::starts_hidden_with_tray_icon() {
    Window_Fixture f(true);
    QVERIFY(!f.window.isVisible());
    auto* tray = f.window.findChild<QSystemTrayIcon*>();
    QVERIFY(tray);
    QCOMPARE(tray->toolTip(), QStringLiteral("Korvantexa Tabrix"));
    QVERIFY(!tray->icon().isNull());
    QVERIFY(tray->contextMenu());
    const QList<QAction*> entries = tray->contextMenu()->actions();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0]->text(), QStringLiteral("Показать"));
    QVERIFY(entries[1]->isSeparator());
    QCOMPARE(entries[2]->text(), QStringLiteral("Выход"));
    QVERIFY(!f.window.windowIcon().isNull());
    f.window.show_if_no_tray();
    QVERIFY(!f.window.isVisible());
}

// Each trigger flips visibility, and the caption names the next action: "Спрятать" while shown,
// "Показать" while hidden.
void Tst_Window::tray_menu_follows_visibility() {
    Window_Fixture f(true);
    QAction* entry = f.show_hide();
    QVERIFY(entry);
    entry->trigger();
    QVERIFY(f.window.isVisible());
    QCOMPARE(entry->text(), QStringLiteral("Спрятать"));
    entry->trigger();
    QVERIFY(!f.window.isVisible());
    QCOMPARE(entry->text(), QStringLiteral("Показать"));
}

// Of the four activation reasons, only a plain Trigger shows the window. The reason is stored as
// an int column and cast back in the test.
void Tst_Window::tray_click_shows_context_click_does_not_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("shown");
    QTest::newRow("single click") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("context click") << int(QSystemTrayIcon::Context) << false;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << false;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
}

void Tst_Window::tray_click_shows_context_click_does_not() {
    QFETCH(int, reason);
    QFETCH(bool, shown);
    Window_Fixture f(true);
    auto* tray = f.window.findChild<QSystemTrayIcon*>();
    // Emitting the signal directly stands in for a real tray click.
    emit tray->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));
    QCOMPARE(f.window.isVisible(), shown);
    QCOMPARE(f.show_hide()->text(),
             shown ? QStringLiteral("Спрятать") : QStringLiteral("Показать"));

    if (shown) {
        // A click on a shown window keeps it shown.
        emit tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(f.window.isVisible());
        // After the second click, the tab widget named "tabWidget" must have index 4 as its
        // current tab.
        QCOMPARE(f.window.findChild<QTabWidget*>("tabWidget")->currentIndex(), 4);
    }
}

void Tst_Window::close_button_hides() {
    Window_Fixture f(true);
    f.show_hide()->trigger();
    QVERIFY(f.window.isVisible());
    // close() returns false because the close event is refused. The window is hidden, not
    // destroyed, so the entry still works afterwards.
    QVERIFY(!f.window.close());
    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.show_hide()->text(), QStringLiteral("Показать"));
    // Still alive in the tray: it can be shown again.
    f.show_hide()->trigger();
    QVERIFY(f.window.isVisible());
}

// A minimised window still counts as visible, so the entry hides it rather than showing it. A
// later tray click must bring it back un-minimised.
void Tst_Window::minimised_window_counts_as_visible() {
    Window_Fixture f(true);
    f.show_hide()->trigger();
    f.window.showMinimized();
    QVERIFY(f.window.isVisible());
    f.show_hide()->trigger();
    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.show_hide()->text(), QStringLiteral("Показать"));
    emit f.window.findChild<QSystemTrayIcon*>()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(f.window.isVisible());
    QVERIFY(!f.window.isMinimized());
}

void Tst_Window::quit_ends_event_loop() {
    // Quit from a hidden window: the event loop must end with code 0.
    Window_Fixture f(true);
    QAction* quit = f.action(QStringLiteral("Выход"));
    QVERIFY(quit);
    // A zero-delay timer makes the quit action fire from inside exec(), once the event loop is
    // running.
    QTimer::singleShot(0, quit, &QAction::trigger);
    bool watchdog_fired = false;
    // If quitting fails, the watchdog ends the loop with 99 after 5 s. The comparison below then
    // fails instead of the test hanging.
    QTimer::singleShot(5000, [&] {
        watchdog_fired = true;
        QCoreApplication::exit(99);
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!watchdog_fired);
    QVERIFY(!f.window.isVisible());
}

void Tst_Window::rise_up_shows_balloon_only() {
    Window_Fixture f(true);
    // Only the exact text "Rise up!" counts. It records one balloon and does not touch visibility.
    f.window.message_arrived(QStringLiteral("Rise up!"));
    QCOMPARE(f.balloons.size(), std::size_t{1});
    QCOMPARE(f.balloons[0].title, QStringLiteral("Korvantexa Tabrix"));
    QCOMPARE(f.balloons[0].text, QStringLiteral("Программа уже запущена."));
    // The window keeps its visibility.
    QVERIFY(!f.window.isVisible());
}

void Tst_Window::other_messages_are_ignored() {
    Window_Fixture f(false);
    // Wrong case, a trailing space, an empty string and an unrelated word must produce no balloon
    // and must not show the window.
    for (const QString& text : {QStringLiteral("rise up!"), QStringLiteral("Rise up! "), QString(),
                                QStringLiteral("Показать")}) {
        f.window.message_arrived(text);
    }
    QVERIFY(f.balloons.empty());
    QVERIFY(!f.window.isVisible());
}

void Tst_Window::without_tray_window_is_reachable() {
    Window_Fixture f(false);
    QVERIFY(!f.window.isVisible());
    // Without a tray, show_if_no_tray is what makes the window reachable.
    f.window.show_if_no_tray();
    QVERIFY(f.window.isVisible());
    // Closing it minimises it: it stays in the task bar, never invisible with no way back.
    QVERIFY(!f.window.close());
    QVERIFY(f.window.isVisible());
    QVERIFY(f.window.isMinimized());
    f.window.message_arrived(QStringLiteral("Rise up!"));
    QVERIFY(f.window.isVisible());
    QVERIFY(!f.window.isMinimized());
    // The balloon is still requested when no tray exists; the fixture records it either way.
    QCOMPARE(f.balloons.size(), std::size_t{1});
}

void Tst_Window::title_bar_has_no_maximise_button() {
    Window_Fixture f(true);
    const Qt::WindowFlags flags = f.window.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    // Minimise and close stay in the title bar; maximise is left out.
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
}

void Tst_Window::language_change_reapplies_form_texts() {
    Window_Fixture f(true);
    auto* tabs = f.window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    tabs->setTabText(4, QStringLiteral("changed"));
    f.window.setWindowTitle(QStringLiteral("changed"));
    QEvent change(QEvent::LanguageChange);
    // A LanguageChange event must reapply the form's texts, overwriting the tab caption and title
    // changed just above.
    QCoreApplication::sendEvent(&f.window, &change);
    QCOMPARE(tabs->tabText(4), QStringLiteral("CAN Buttons"));
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Korvantexa Tabrix R44"));
}

// The line's width is given as the width of a text, so the rows hold in any font.
void Tst_Window::status_line_shows_whole_notes_data() {
    // `width_of` is a text whose rendered width becomes the space available; `one_pixel_less`
    // takes one pixel off it.
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("width_of");
    QTest::addColumn<bool>("one_pixel_less");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("cut"); // the first note cut at its end, the rest counted
    const QStringList three{"Первая заметка.", "Вторая заметка.", "Третья заметка."};
    const QString all = three.join(QStringLiteral("; "));
    const QString two = QStringLiteral("Первая заметка.; Вторая заметка. (и ещё 1)");
    // With the width of the full joined text, all three notes fit exactly.
    QTest::newRow("all fit") << three << all << false << all << false;
    QTest::newRow("two whole, the third counted") << three << two << false << two << false;
    // One pixel short of "two" leaves room only for the first note, so the other two are counted:
    // "(и ещё 2)".
    QTest::newRow("a pixel short of two: one whole, two counted")
        << three << two << true << "Первая заметка. (и ещё 2)" << false;
    // With only the width of "Первая (и ещё 2)", the first note is cut. The result starts with
    // "Перв", holds an ellipsis and ends with the count.
    QTest::newRow("the first alone too wide")
        << three << "Первая (и ещё 2)" << false << "Перв" << true;
    // No notes give an empty line.
    QTest::newRow("nothing to say") << QStringList{} << "Первая" << false << "" << false;
}

void Tst_Window::status_line_shows_whole_notes() {
    QFETCH(QStringList, notes);
    QFETCH(QString, width_of);
    QFETCH(bool, one_pixel_less);
    QFETCH(QString, shown);
    QFETCH(bool, cut);
    // The same metrics measure the expected width and are handed to status_line_text, so both
    // sides agree in any font.
    const QFontMetrics metrics(QApplication::font());
    // For example, the row "a pixel short of two" gives available = horizontalAdvance(two) − 1.
    const int available = metrics.horizontalAdvance(width_of) - (one_pixel_less ? 1 : 0);
    const QString text = status_line_text(notes, metrics, available);
    // Whatever the row, the text must never be wider than the space given; qPrintable(text) shows
    // the offending text on failure.
    QVERIFY2(metrics.horizontalAdvance(text) <= available, qPrintable(text));
    if (cut) {
        QVERIFY2(text.startsWith(shown) && text.contains(QChar(0x2026)) &&
                     text.endsWith(QStringLiteral(" (и ещё 2)")),
                 qPrintable(text));
    } else {
        QCOMPARE(text, shown);
    }
}

// Creates the application object the window and font metrics need, then runs every slot.
QTEST_MAIN(Tst_Window)
#include "tst_window.moc"
