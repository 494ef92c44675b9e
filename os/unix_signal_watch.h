#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <span>
#include <vector>

// Turns Unix signals into a Qt signal on the thread that made the watch, so a session's end
// or a service stop ends a program as its own quit does. The handler only writes the signal's
// number into a socket pair; everything else happens in the event loop. One watch per
// process: a second one installs nothing.
class Unix_Signal_Watch : public QObject {
    Q_OBJECT

public:
    // Watches `signal_numbers` until the watch ends, which gives them their default action back.
    explicit Unix_Signal_Watch(std::span<const int> signal_numbers, QObject* parent = nullptr);
    ~Unix_Signal_Watch() override;

    Unix_Signal_Watch(const Unix_Signal_Watch&) = delete;
    Unix_Signal_Watch& operator=(const Unix_Signal_Watch&) = delete;

    bool installed() const { return notifier != nullptr; }

    // True from the moment a watched signal arrives: code that holds the event loop for a
    // while (the poll waiting for a slow board) looks here to end early.
    static bool signalled();

signals:
    void termination_requested(int signal_number);

private:
    void drain();

    std::vector<int> watched;
    std::unique_ptr<QSocketNotifier> notifier;
};
