#pragma once

// A window whose board object found the in-process board; poll cycles are run by hand, the
// poll timer stays stopped between them. The board's waits end at once unless a test clears
// `board->immediate`; then it wakes them itself (board->wake(), finish()).

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <vector>

#include "app/widget.h"
#include "brightness/brightness_page.h"
#include "buttons/buttons_page.h"
#include "can/can_hardware_page.h"
#include "can/can_monitor_page.h"
#include "can/can_tools_page.h"
#include "protocol/board_session.h"
#include "protocol/power_page.h"
#include "sound/sound_page.h"
#include "test_board.h"

using Codes = std::vector<int>;

// The tray menu's quit entry.
inline QAction* tray_quit_action(Widget& window) {
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Выход")) {
            return action;
        }
    }
    return nullptr;
}

struct Poll_Fixture {
    // `places`: the settings file the window reads; none by default.
    explicit Poll_Fixture(board::Identity identity = {}, const Storage_Places& places = {})
        : board(Test_Board::create(identity)), window(places) {
        // The tests play the watch's passes themselves: its thread must neither reopen a board a
        // test has just closed nor open the test's board beside it while a cycle runs.
        window.session().stop_device_watch();
        window.tray_available = [] { return true; };
        window.show_error = [this](const QString& text) { errors << text; };
        window.exit_application = [this](int code) { exit_codes.push_back(code); };
        // The board's simulated time is the host's time too: waits cost no real time.
        window.session().hid.set_clock([b = board.get()] { return b->now_ms; });
        window.session().hid.set_input_wait(board->input_wait());
        window.session().poll_clock = [b = board.get()] { return b->now_ms; };
        window.session().hid.set_backends(Hid_Backends{board});
        window.session().watch_enabled = false;
        QVERIFY(window.session().hid.open());
        timer()->stop();
    }

    QTimer* timer() const { return window.findChild<QTimer*>(QStringLiteral("poll_timer")); }

    // Every wait of the board's queue woken until it is idle.
    void finish() { board->wake_all(); }

    // One poll cycle, to its end; returns the codes it sent (with those of the work before it
    // in the board's queue).
    Codes cycle() {
        const std::size_t before = board->exchanges.size();
        QMetaObject::invokeMethod(&window.session(), "form_update", Qt::DirectConnection);
        // While the board is waited for, the window's events run, as in the event loop.
        while (window.session().cycle_pending() && board->wait_pending()) {
            QCoreApplication::processEvents();
            board->wake();
        }
        last_cycle_rearmed = timer()->isActive();
        timer()->stop();
        Codes codes;
        for (std::size_t i = before; i < board->exchanges.size(); ++i) {
            codes.push_back(board->exchanges[i].command);
        }
        return codes;
    }

    const Test_Board::Exchange& last(int code) const {
        for (auto it = board->exchanges.rbegin(); it != board->exchanges.rend(); ++it) {
            if (it->command == code) {
                return *it;
            }
        }
        qFatal("command not sent");
    }

    template <typename T> T* control(const char* name) const {
        return window.findChild<T*>(QString::fromLatin1(name));
    }

    enum class Quit { tray, signal };
    // Asks the program to end: the tray's quit entry, taken in the window's next turn; or a
    // signal that comes in while the board works on `during_command`.
    void ask_quit(Quit how, int during_command) {
        window.termination_signalled = [this] { return signalled; };
        if (how == Quit::tray) {
            QAction* quit = tray_quit_action(window);
            QVERIFY(quit);
            QMetaObject::invokeMethod(quit, &QAction::trigger, Qt::QueuedConnection);
            return;
        }
        board->on_write = [this, during_command](const Test_Board::Exchange& e) {
            signalled = signalled || e.command == during_command;
        };
    }

    bool shows_green() const {
        return control<QLabel>("status_label")->pixmap().toImage() ==
               QPixmap(QStringLiteral(":/images/green-button.png")).toImage();
    }

    std::shared_ptr<Test_Board> board;
    Widget window;
    QStringList errors;
    std::vector<int> exit_codes;
    bool last_cycle_rearmed = false;
    bool signalled = false; // a termination signal came in
};
