// One copy per user: the name server in-process, and real starts of the program.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/single_instance.h"
#include "process_fixture.h"

namespace {

// Leaves a socket file behind that nobody listens on, as a crashed copy does.
bool make_stale_socket(const QString& path) {
    // A socket that is bound and then closed without being unlinked keeps its file on disk with
    // nothing accepting on it. A copy that died leaves the same thing behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    // addr is zero-filled, so a path shorter than sun_path keeps its terminating NUL. A path that
    // fills sun_path exactly is refused, along with longer ones.
    if (static_cast<std::size_t>(bytes.size()) >= sizeof addr.sun_path) {
        ::close(fd);
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), addr.sun_path);
    // The bind is what creates the socket file. The close that follows leaves the file with
    // nothing listening behind it.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    // Success needs both the bind and the file still being there after the close.
    return bound && QFileInfo::exists(path);
}

// Lists every entry below root, hidden files and sockets included, as its path plus its size. The
// list is sorted, so two listings compare equal when nothing was added, removed or resized. A
// change that keeps a file's size is not seen.
QStringList tree_listing(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        files << entry + QLatin1Char(' ') + QString::number(QFileInfo(entry).size());
    }
    files.sort();
    return files;
}

// The program started in a home of its own.
class Program_Start : public Program_Home {
public:
    std::unique_ptr<QProcess> start() const {
        // Returns the process already started but not waited for, so the caller must call
        // waitForStarted. The offscreen platform lets it run without a display.
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program(QStringLiteral(TABRIX_EXECUTABLE)), {});
        return process;
    }

    // True once a copy serves the single-instance name and has finished deciding (its lock
    // file is gone again).
    bool serving() const {
        // The System filter is what lists socket files, and Files with Hidden also catches lock
        // files whose names start with a dot. Both a socket and no lock are needed, so a copy
        // still deciding counts as not serving.
        const QDir run(run_dir());
        return !run.entryList({QStringLiteral("tabrix-*.sock")}, QDir::System).isEmpty() &&
               run.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty();
    }
};

} // namespace

// The first three tests drive Single_Instance in-process on socket paths inside dir. The rest
// start the real executable, each in a home of its own.
class Tst_Single_Instance : public QObject {
    Q_OBJECT

private slots:
    void second_copy_delivers_message();
    void stale_socket_is_taken_over();
    void name_depends_on_user_and_executable();
    void second_start_exits_fast_first_keeps_running();
    void two_starts_at_once_leave_one_running();
    void termination_signal_ends_cleanly_data();
    void termination_signal_ends_cleanly();

private:
    // Shared by every test function. Each one uses its own file name in it, so sockets left by
    // earlier tests do not meet later ones.
    QTemporaryDir dir;
};

void Tst_Single_Instance::second_copy_delivers_message() {
    const QString path = dir.filePath(QStringLiteral("a.sock"));
    // Nothing serves the path yet, so first reports no running copy and becomes the server.
    Single_Instance first(path);
    QVERIFY(!first.is_running());
    QSignalSpy received(&first, &Single_Instance::message_received);

    Single_Instance second(path);
    QVERIFY(second.is_running());
    // The receiver must take the message on its own event loop; deliver from a thread.
    QThread* sender =
        QThread::create([&] { second.send_message(QStringLiteral("Rise up!"), 5000); });
    // The main thread must stay free, because QTRY_COMPARE spins its event loop, and that is where
    // first accepts and emits message_received. The wait must come before the delete because the
    // lambda holds second by reference.
    sender->start();
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received[0][0].toString(), QStringLiteral("Rise up!"));
    sender->wait();
    delete sender;
}

void Tst_Single_Instance::stale_socket_is_taken_over() {
    const QString path = dir.filePath(QStringLiteral("stale.sock"));
    // The socket file exists but nothing accepts on it. first must see no running copy and take
    // the path over, after which second finds first running.
    QVERIFY(make_stale_socket(path));
    Single_Instance first(path);
    QVERIFY(!first.is_running());
    Single_Instance second(path);
    QVERIFY(second.is_running());
}

void Tst_Single_Instance::name_depends_on_user_and_executable() {
    // The same executable path gives the same name on every call; a different path gives a
    // different name.
    const QString a = Single_Instance::default_server_path(QStringLiteral("/opt/a/tabrix"));
    QCOMPARE(Single_Instance::default_server_path(QStringLiteral("/opt/a/tabrix")), a);
    QVERIFY(Single_Instance::default_server_path(QStringLiteral("/opt/b/tabrix")) != a);
    QVERIFY(a.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));
    // Socket paths are limited to 108 bytes; the name must leave room for the directory.
    QVERIFY(QFileInfo(a).fileName().size() < 40);
}

void Tst_Single_Instance::second_start_exits_fast_first_keeps_running() {
    Program_Start home;
    auto first = home.start();
    QVERIFY(first->waitForStarted());
    // Serving alone is not enough here. The log check below also waits until the first copy has
    // built its window.
    QTRY_VERIFY_WITH_TIMEOUT(home.serving(), 10000);
    // The first copy's window opens its log beside it once built, and writes its header; only
    // then is its start over.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(home.path() + QStringLiteral("/bin/can_log.txt")).size() > 0,
                             10000);

    // The snapshot is taken after the first copy has settled. The second start must then exit
    // normally with code 0 within a second and leave the home's tree exactly as it was.
    const QStringList before = tree_listing(home.path());
    QElapsedTimer clock;
    clock.start();
    auto second = home.start();
    QVERIFY(second->waitForFinished(5000));
    const qint64 took = clock.elapsed();
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(took < 1000, qPrintable(QStringLiteral("second start took %1 ms").arg(took)));
    QCOMPARE(tree_listing(home.path()), before);

    // false means the first copy is still running 300 ms after the second one left. terminate then
    // sends SIGTERM, and the first copy must still exit with code 0.
    QVERIFY(!first->waitForFinished(300));
    QCOMPARE(first->state(), QProcess::Running);
    first->terminate();
    QVERIFY(first->waitForFinished(5000));
    QCOMPARE(first->exitCode(), 0);
}

void Tst_Single_Instance::two_starts_at_once_leave_one_running() {
    Program_Start home;
    // Both start with no wait between them, so they race for the name. Whichever exits first must
    // exit normally with code 0, and the other must still be running 500 ms later.
    auto a = home.start();
    auto b = home.start();
    QVERIFY(a->waitForStarted());
    QVERIFY(b->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning, 10000);
    // Picks the copy that lost the race. When a has ended, a is taken as the one gone.
    QProcess* gone = a->state() == QProcess::NotRunning ? a.get() : b.get();
    QProcess* kept = gone == a.get() ? b.get() : a.get();
    QCOMPARE(gone->exitStatus(), QProcess::NormalExit);
    QCOMPARE(gone->exitCode(), 0);
    QVERIFY(!kept->waitForFinished(500));
    kept->terminate();
    QVERIFY(kept->waitForFinished(5000));
    QCOMPARE(kept->exitCode(), 0);
}

void Tst_Single_Instance::termination_signal_ends_cleanly_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A signal whose default action ended the process would give CrashExit. NormalExit with code 0
// needs the program to handle each of these signals and leave through its normal exit.
void Tst_Single_Instance::termination_signal_ends_cleanly() {
    QFETCH(int, signal_number);
    Program_Start home;
    auto program = home.start();
    QVERIFY(program->waitForStarted());
    // Waiting for serving first makes the signal arrive after the single-instance decision, not
    // during it.
    QTRY_VERIFY_WITH_TIMEOUT(home.serving(), 10000);
    ::kill(static_cast<pid_t>(program->processId()), signal_number);
    QVERIFY(program->waitForFinished(5000));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

QTEST_GUILESS_MAIN(Tst_Single_Instance)
#include "tst_single_instance.moc"
