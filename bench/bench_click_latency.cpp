// How long a click waits for the window while the board is slow: the window runs against the
// virtual board program, which answers every exchange 2.5 s late, with nothing being sent; a
// thread of the benchmark, which has no timer of the window's, posts clicks on the tab bar at
// random moments 200 to 400 ms apart, and the tab bar's event filter takes the moment each
// press reaches it through the event loop. Run by hand; README.md beside this file says how.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QProcess>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/widget.h"
#include "bench/private_home.h"
#include "hid/virtual_backend.h"
#include "process_fixture.h"
#include "protocol/board_session.h"

namespace {

constexpr int board_delay_ms = 2500;
constexpr int clicking_ms = 20000;
constexpr int shortest_gap_ms = 200;
constexpr int longest_gap_ms = 400;
constexpr int process_start_ms = 5000;
constexpr int board_serving_ms = 5000;
constexpr int identified_ms = 10000;
// The board's late replies take over from its prompt ones: the exchange under way when the
// delay comes still answers at once.
constexpr int slow_from_ms = 3000;
// The last clicks may wait out a whole exchange, and the last cycle its remaining ones.
constexpr int drain_ms = 4 * board_delay_ms + 5000;
constexpr int look_ms = 20;

std::int64_t monotonic_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop until `ready` holds or `timeout_ms` has passed.
template <typename Predicate> bool wait_for(Predicate ready, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() >= timeout_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, look_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(look_ms));
    }
    return true;
}

// The moments the tab bar receives presses, in the order they come.
class Press_Stamps : public QObject {
public:
    std::vector<std::int64_t> received_us;
    std::function<void()> received;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            received_us.push_back(monotonic_us());
            received();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Posts a press and release on one of `targets` in turn, at random gaps, until `clicking_ms`
// has passed; then posts `done`, which the event loop takes after the last click.
class Clicker {
public:
    struct Target {
        int tab = 0;
        QPointF local;
        QPointF global;
    };

    Clicker(QTabBar* bar, std::vector<Target> targets, std::function<void()> done)
        : bar(bar), targets(std::move(targets)), done(std::move(done)),
          device(QPointingDevice::primaryPointingDevice()) {}

    void start() {
        thread = std::thread([this] { run(); });
    }
    void join() {
        if (thread.joinable()) {
            thread.join();
        }
    }

    // Read once `done` has come.
    std::vector<std::int64_t> posted_us;
    int last_tab = -1;

private:
    void run() {
        const std::int64_t end = monotonic_us() + std::int64_t{clicking_ms} * 1000;
        for (std::size_t i = 0; monotonic_us() < end; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(
                QRandomGenerator::global()->bounded(shortest_gap_ms, longest_gap_ms + 1)));
            const Target& at = targets[i % targets.size()];
            last_tab = at.tab;
            posted_us.push_back(monotonic_us());
            QCoreApplication::postEvent(
                bar, new QMouseEvent(QEvent::MouseButtonPress, at.local, at.global, Qt::LeftButton,
                                     Qt::LeftButton, Qt::NoModifier, device));
            QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonRelease, at.local,
                                                             at.global, Qt::LeftButton,
                                                             Qt::NoButton, Qt::NoModifier, device));
        }
        QMetaObject::invokeMethod(qApp, done, Qt::QueuedConnection);
    }

    QTabBar* bar;
    std::vector<Target> targets;
    std::function<void()> done;
    const QPointingDevice* device; // taken on the GUI thread, where it is made
    std::thread thread;
};

int fail(const char* why) {
    std::fprintf(stderr, "bench_click_latency: %s\n", why);
    return 1;
}

double at_rank(const std::vector<double>& sorted, double share) {
    const auto last = static_cast<double>(sorted.size() - 1);
    return sorted[static_cast<std::size_t>(share * last + 0.5)];
}

int measure() {
    Child_Process board;
    board.process.start(QStringLiteral(TABRIX_VIRTUAL_BOARD),
                        {QStringLiteral("--scenario"), QStringLiteral("none")});
    if (!board.process.waitForStarted(process_start_ms) ||
        !wait_for([] { return !Virtual_Backend().enumerate().empty(); }, board_serving_ms)) {
        return fail("the virtual board program does not serve");
    }

    Widget window;
    window.show_error = [](const QString& text) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    };
    window.exit_application = [](int) {};
    window.show();
    Board_Session& session = window.session();
    if (!wait_for([&] { return session.hid.connected && !session.hid.identify_pending; },
                  identified_ms)) {
        return fail("the window did not identify the board");
    }
    if (!board_command(board.process, "delay " + QByteArray::number(board_delay_ms))
             .startsWith("ok")) {
        return fail("the board did not take the delay");
    }
    wait_for([] { return false; }, slow_from_ms);

    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    if (tabs == nullptr || tabs->count() < 2) {
        return fail("no tab bar with two tabs");
    }
    QTabBar* bar = tabs->tabBar();
    std::vector<Clicker::Target> targets;
    for (int tab : {1, 0}) {
        const QPointF local = bar->tabRect(tab).center();
        targets.push_back({tab, local, bar->mapToGlobal(local)});
    }

    // Ends once the clicker is done and every press it posted has come: the window's turns may
    // leave input for later and take other events first.
    QEventLoop loop;
    bool clicking_done = false;
    Press_Stamps stamps;
    std::function<void()> end_when_all_came;
    Clicker clicking(bar, targets, [&] {
        clicking_done = true;
        end_when_all_came();
    });
    end_when_all_came = [&] {
        if (clicking_done && stamps.received_us.size() == clicking.posted_us.size()) {
            loop.quit();
        }
    };
    stamps.received = end_when_all_came;
    bar->installEventFilter(&stamps);
    QTimer::singleShot(clicking_ms + drain_ms, &loop, &QEventLoop::quit);
    clicking.start();
    loop.exec();
    clicking.join();
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall); // `done`, while its ends live
    bar->removeEventFilter(&stamps);
    static_cast<void>(board_command(board.process, "delay 0"));

    if (!clicking_done || stamps.received_us.size() != clicking.posted_us.size()) {
        return fail("not every click reached the tab bar in time");
    }
    if (tabs->currentIndex() != clicking.last_tab) {
        return fail("the clicks did not change the tab");
    }
    std::vector<double> latencies_ms;
    for (std::size_t i = 0; i < clicking.posted_us.size(); ++i) {
        latencies_ms.push_back(static_cast<double>(stamps.received_us[i] - clicking.posted_us[i]) /
                               1000.0);
    }
    std::sort(latencies_ms.begin(), latencies_ms.end());
    std::printf("clicks on the tab bar, every board reply %d ms late: %zu clicks, post to "
                "delivery median %.1f ms, 90th percentile %.1f ms, max %.1f ms\n",
                board_delay_ms, latencies_ms.size(), at_rank(latencies_ms, 0.5),
                at_rank(latencies_ms, 0.9), latencies_ms.back());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!use_private_home(home)) {
        return fail("no temporary directory");
    }
    QApplication app(argc, argv);
    return measure();
}
