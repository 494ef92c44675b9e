// tabrix-virtual-board: the board model served as a virtual HID device, so that the tool can
// be run, tested and shown without the board. Driven by commands on standard input.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

#include "board/board_console.h"
#include "board/virtual_board.h"
#include "hid/board_contract.h"
#include "os/unix_signal_watch.h"

namespace {

enum Exit_Code { exit_ok = 0, exit_bad_options = 1, exit_cannot_serve = 2 };

constexpr std::size_t max_console_line = 4096;
constexpr std::size_t stdin_chunk = 4096;
constexpr unsigned max_byte_value = 0xFF;
constexpr unsigned max_id_value = 0xFFFF;
constexpr int hex_base = 16;
constexpr int decimal_base = 10;

// Writes the line and a newline, then flushes at once, so a program reading through a pipe sees
// each answer as soon as it is made. main also passes this function to the board as its Print
// callback for the lines it reports on its own.
void print_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Passing nullptr as the new action only reads the current disposition and changes nothing. If
// that query fails, the signal counts as not ignored.
bool ignored_at_start(int number) {
    struct sigaction current {};
    return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// SIGTERM and SIGINT end the program through the event loop, so the socket file goes away. A
// background job started without job control ignores SIGINT; it keeps doing so.
std::vector<int> termination_signals() {
    // SIGTERM is always watched. For example, a shell that starts `tabrix-virtual-board &` without
    // job control leaves SIGINT ignored, so the list holds only SIGTERM.
    std::vector<int> numbers{SIGTERM};
    if (!ignored_at_start(SIGINT)) {
        numbers.push_back(SIGINT);
    }
    return numbers;
}

// A standard descriptor started closed would be taken by the next socket, and console lines
// would go into a host's connection: hold them with /dev/null.
void hold_standard_descriptors() {
    // F_GETFD fails only on a descriptor that is not open. The descriptors are checked in the
    // order 0, 1, 2, so lower numbers are already held when a later one is tested. open then
    // usually returns fd itself, null_fd equals fd, and nothing is left to move.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) == -1) {
            const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
}

// Broken pipes are reported by the calls themselves; a background process must not stop when
// it touches the terminal.
void ignore_disruptive_signals() {
    // With SIGPIPE ignored, a write to a closed reader fails with EPIPE instead of ending the
    // process. With SIGTTIN ignored, a background read from the terminal fails, and read_some
    // treats that as end of input.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
}

// Parses one option value in the given base and caps it at max. On failure it prints the reason to
// stderr and returns nullopt. For example, `--board-type 300` exceeds 255 and prints "wants a
// decimal number 0..255", quoting the value untrimmed. For hexadecimal, max is printed in hex,
// such as 0..ffff.
std::optional<unsigned> option_number(const QCommandLineParser& parser, const QString& name,
                                      unsigned max, int base) {
    QString text = parser.value(name).trimmed();
    // Removes an optional 0x or 0X prefix before conversion, so `--vid 0x1a2b` and `--vid 1a2b`
    // give the same value.
    if (base == hex_base && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text = text.mid(2);
    }
    bool ok = false;
    const unsigned value = text.toUInt(&ok, base);
    if (!ok || value > max) {
        std::fprintf(stderr, "tabrix-virtual-board: --%s wants a %s number 0..%s, not '%s'\n",
                     qPrintable(name), base == hex_base ? "hexadecimal" : "decimal",
                     qPrintable(QString::number(max, base)), qPrintable(parser.value(name)));
        return std::nullopt;
    }
    return value;
}

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Builds the help text and the options, lets QCommandLineParser handle --help and unknown options,
// and then checks every value. It returns nullopt after printing a message, and main turns that
// into exit_bad_options.
std::optional<board::Board_Options> parse_options(const QCoreApplication& app) {
    QCommandLineParser parser;
    std::string scenarios;
    // Joins the model's scenario names with ", " for the help text, without a leading separator.
    for (const std::string& name : board::Board_Model::scenario_names()) {
        scenarios += (scenarios.empty() ? "" : ", ") + name;
    }
    parser.setApplicationDescription(
        QStringLiteral(
            "Plays the Korvantexa Tabrix board as a virtual HID device: a socket <name>") +
        latin1(virtual_hid_socket_suffix) + QStringLiteral(" in $XDG_RUNTIME_DIR/") +
        latin1(virtual_hid_folder) + QStringLiteral("/.\n\n") +
        QString::fromUtf8(board::console::usage().data(),
                          static_cast<qsizetype>(board::console::usage().size())) +
        QStringLiteral("\n\nScenarios: ") + QString::fromStdString(scenarios) +
        QStringLiteral("\nExit codes: 0 normal end, 1 bad options, 2 the device cannot be "
                       "served."));
    parser.addHelpOption();
    // The default member values of Board_Options supply both the defaults printed in the help and
    // the defaults the parser falls back on, so the two cannot disagree.
    const board::Board_Options defaults;
    // Each option with its default in the help text, as QCommandLineParser shows none.
    const auto option = [](const char* name, const char* text, const char* value,
                           const QString& default_value) {
        return QCommandLineOption(QString::fromLatin1(name),
                                  QString::fromLatin1(text) + QStringLiteral(" Default: ") +
                                      default_value + QLatin1Char('.'),
                                  QString::fromLatin1(value), default_value);
    };
    parser.addOptions({
        option("name", "Socket file name without .sock.", "NAME",
               QString::fromStdString(defaults.name)),
        option("board-type", "Board type the board identifies as.", "N",
               QString::number(defaults.identity.board_type)),
        option("hardware-version",
               "Hardware version: 4 the variant with monitor control and temperature sensor, "
               "100 the sniffer.",
               "N", QString::number(defaults.identity.hardware_version)),
        option("firmware-version", "Firmware version.", "N",
               QString::number(defaults.identity.firmware_version)),
        option("scenario", "Vehicle bus scenario at start.", "NAME",
               QString::fromStdString(defaults.scenario)),
        option("bitrate", "Vehicle bus bit rate in kbit/s.", "KBIT",
               QString::number(defaults.bitrate_kbit)),
        {QStringLiteral("unplugged"), QStringLiteral("Start unplugged: no socket until plug.")},
        {QStringLiteral("can-active"),
         QStringLiteral(
             "Start with the CAN controller on, at the prescaler of the bus's bit rate.")},
        option("vid", "Vendor ID to play, hexadecimal.", "HEX",
               QString::number(defaults.vendor_id, hex_base)),
        option("pid", "Product ID to play, hexadecimal.", "HEX",
               QString::number(defaults.product_id, hex_base)),
    });
    parser.process(app); // --help and unknown options end the program here

    board::Board_Options options;
    options.name = parser.value(QStringLiteral("name")).toStdString();
    // The name must stay inside the socket folder: a slash would point elsewhere. A leading dot
    // rules out ".", ".." and hidden names.
    if (options.name.empty() || options.name.find('/') != std::string::npos ||
        options.name.starts_with('.')) {
        std::fprintf(stderr, "tabrix-virtual-board: --name wants a plain file name\n");
        return std::nullopt;
    }
    // Every numeric option is parsed before any result is checked. A run with several bad values
    // therefore reports each of them, not just the first.
    const auto board_type =
        option_number(parser, QStringLiteral("board-type"), max_byte_value, decimal_base);
    const auto hardware =
        option_number(parser, QStringLiteral("hardware-version"), max_byte_value, decimal_base);
    const auto firmware =
        option_number(parser, QStringLiteral("firmware-version"), max_byte_value, decimal_base);
    const auto bitrate = option_number(parser, QStringLiteral("bitrate"),
                                       board::console::max_bitrate_kbit, decimal_base);
    const auto vid = option_number(parser, QStringLiteral("vid"), max_id_value, hex_base);
    const auto pid = option_number(parser, QStringLiteral("pid"), max_id_value, hex_base);
    if (!board_type || !hardware || !firmware || !bitrate || !vid || !pid) {
        return std::nullopt;
    }
    // option_number checks only an upper bound, so the bit rate's lower limit is checked here.
    if (*bitrate < board::console::min_bitrate_kbit) {
        std::fprintf(stderr, "tabrix-virtual-board: --bitrate wants at least %d kbit/s\n",
                     board::console::min_bitrate_kbit);
        return std::nullopt;
    }
    // These casts cannot truncate, because option_number has already capped each value at 255.
    options.identity = {static_cast<std::uint8_t>(*board_type),
                        static_cast<std::uint8_t>(*hardware), static_cast<std::uint8_t>(*firmware)};
    // The scenario is lowercased so that names match in any case. It is not checked against the
    // known names here.
    options.scenario = parser.value(QStringLiteral("scenario")).toLower().toStdString();
    options.bitrate_kbit = static_cast<int>(*bitrate);
    options.start_plugged = !parser.isSet(QStringLiteral("unplugged"));
    options.can_active_at_start = parser.isSet(QStringLiteral("can-active"));
    options.vendor_id = static_cast<std::uint16_t>(*vid);
    options.product_id = static_cast<std::uint16_t>(*pid);
    return options;
}

// Reads console lines from standard input as they come. End of input stops only the reading.
class Console_Input {
public:
    Console_Input(board::Virtual_Board& board, QCoreApplication& app)
        : board(board), app(app), splitter(max_console_line) {
        notifier.setSocket(STDIN_FILENO);
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { read_some(); });
        notifier.setEnabled(true);
    }

private:
    // The notifier fired, so data or end of input is waiting, and this one read does not wait.
    void read_some() {
        // One read per wake-up: standard input stays blocking, as other readers expect.
        std::array<char, stdin_chunk> chunk{};
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        // EAGAIN can only occur if something else made standard input non-blocking. Both it and
        // EINTR leave the notifier on for the next wake-up.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        const auto sink = [this](std::string_view line, bool overlong) { run(line, overlong); };
        // A result of zero is end of input. A negative result covers other errors, such as reading
        // the terminal from the background. finish hands on a last line that had no newline before
        // reading stops, and the program keeps serving.
        if (got <= 0) {
            notifier.setEnabled(false); // end of input, or a terminal we may not read
            splitter.finish(sink);
            return;
        }
        splitter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)), sink);
    }

    void run(std::string_view line, bool overlong) {
        if (board.quit_requested()) {
            return; // lines after quit in the same read
        }
        // An overlong line is never parsed; the answer is only the error.
        const std::string answer =
            overlong ? "error: line longer than " + std::to_string(max_console_line) + " bytes"
                     : board.run(board::console::parse_line(line));
        if (!answer.empty()) {
            print_line(answer);
        }
        // After quit, the notifier is turned off so no later input is read while the event loop is
        // winding down.
        if (board.quit_requested()) {
            notifier.setEnabled(false);
            app.quit();
        }
    }

    board::Virtual_Board& board;
    QCoreApplication& app;
    board::console::Line_Splitter splitter;
    // The notifier's socket and handler are set in the constructor, so it is not enabled before
    // the board is running.
    QSocketNotifier notifier{QSocketNotifier::Read};
};

} // namespace

// Descriptors are secured first, then the application is built, signals are set, options are
// parsed, termination is watched, and finally the board is started and the console attached. On
// return, console is destroyed before board, and the board's server unplugs and removes its socket
// file.
int main(int argc, char* argv[]) {
    hold_standard_descriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tabrix-virtual-board"));
    // Set after the application exists, but before any socket or console read that these signals
    // could disrupt.
    ignore_disruptive_signals();

    const std::optional<board::Board_Options> options = parse_options(app);
    if (!options) {
        return exit_bad_options;
    }
    // For example, `--name bench` gives <virtual_hid_directory()>/bench followed by the socket
    // suffix.
    const std::string socket_path =
        virtual_hid_directory() + '/' + options->name + std::string(virtual_hid_socket_suffix);
    // Watched before the socket exists, so no signal can leave it behind.
    const Unix_Signal_Watch signal_watch(termination_signals());
    QObject::connect(&signal_watch, &Unix_Signal_Watch::termination_requested, &app,
                     &QCoreApplication::quit);

    board::Virtual_Board board(*options, socket_path, print_line);
    // start fails, for example, when another listener already serves the same path. It returns
    // before the console is attached, so no command runs against an unstarted board.
    if (const std::string error = board.start(); !error.empty()) {
        std::fprintf(stderr, "tabrix-virtual-board: %s\n", error.c_str());
        return exit_cannot_serve;
    }
    Console_Input console(board, app);
    // On the diagnostic channel: standard output carries only answers and host events.
    std::fprintf(stderr, "tabrix-virtual-board: %s %s\n",
                 board.plugged() ? "serving" : "unplugged; plug creates",
                 board.socket_path().c_str());
    // The loop runs until a quit command or a termination signal calls quit. quit gives exit code
    // 0, which is exit_ok.
    return app.exec();
}
