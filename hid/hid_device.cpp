#include "hid/hid_device.h"

#include <QDebug>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "hid/hidapi_backend.h"
#include "hid/virtual_backend.h"

namespace {
constexpr std::size_t command_byte = 1;

constexpr std::size_t payload_offset = 2;
} // namespace

Hid_Device::Hid_Device()
    : Hid_Device(
          Hid_Backends{std::make_shared<Hidapi_Backend>(), std::make_shared<Virtual_Backend>()}) {}

Hid_Device::Hid_Device(Hid_Backends backends)
    : backends(std::move(backends)), input_wait(std::make_unique<Socket_Input_Wait>()), clock([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {}

Hid_Device::~Hid_Device() {
    input_wait->cancel();
    reply_wait.forget();
}

bool Hid_Device::init(std::int32_t vendor, std::int32_t product) {
    vendor_id = vendor;
    product_id = product;
    identify_pending = true;
    connected = false;
    return true;
}

void Hid_Device::set_input_wait(std::unique_ptr<Input_Wait> wait) {
    input_wait->cancel();
    input_wait = std::move(wait);
}

bool Hid_Device::matches(const Hid_Attributes& a) const {
    return a.vendor_id == vendor_id && a.product_id == product_id;
}

bool Hid_Device::close() {
    ++close_count;
    connected = false;
    identify_pending = true;
    settle_pending = false;
    drain_pending = false;
    not_answering = false;
    answered_in_row = 0;
    if (handle) {
        // An exchange that waits is woken from the event loop, and fails.
        input_wait->handle_closing();
        handle.reset();
    }
    if (closed) {
        closed();
    }
    return true;
}

void Hid_Device::late(bool timed_out) {
    drain_pending = true;
    if (timed_out) {
        not_answering = true;
        answered_in_row = 0;
    }
}

void Hid_Device::framing_broken() {
    qDebug().noquote() << "HID device closed: its reports no longer arrive whole";
    close();
}

void Hid_Device::set_backends(Hid_Backends replacement) {
    close();
    const std::lock_guard guard(lock);
    refused.reset();
    backends = std::move(replacement);
}

Hid_Device::Found Hid_Device::search() {
    Found found;
    found.closes_before = close_count;
    Hid_Backends searched;
    {
        const std::lock_guard guard(lock);
        searched = backends;
    }
    int tried = 0;
    std::optional<Refusal> refused_now;
    for (const auto& backend : searched) {
        for (const std::string& path : backend->enumerate()) {
            if (tried++ >= max_interfaces) {
                break;
            }
            // An interface the system lists as another device's is not opened: while the board
            // is away, the search reads sysfs and opens nothing.
            if (const std::optional<Hid_Attributes> ids = backend->listed(path);
                ids && !matches(*ids)) {
                continue;
            }
            Hid_Open_Result opened = backend->open(path);
            std::unique_ptr<Hid_Handle> candidate = std::move(opened.handle);
            if (!candidate) {
                if (!refused_now && opened.error != 0 && opened.listed && matches(*opened.listed)) {
                    refused_now = Refusal{path, opened.error};
                }
                continue;
            }
            const std::optional<Hid_Attributes> attributes = candidate->attributes();
            if (attributes && matches(*attributes)) {
                const std::lock_guard guard(lock);
                refused.reset();
                found.handle = std::move(candidate);
                return found;
            }
            // Not ours: `candidate` closes here, before the next interface is tried.
        }
    }
    const std::lock_guard guard(lock);
    if (refused_now && refused_now != refused) {
        // Once per node and reason: the watch retries twice a second.
        qDebug().noquote().nospace()
            << "HID device " << QString::fromStdString(refused_now->path)
            << " is the board but cannot be opened: " << std::strerror(refused_now->error);
    }
    refused = refused_now;
    return found;
}

bool Hid_Device::adopt(Found found) {
    if (handle) {
        return true;
    }
    // A close while the search ran (the system suspending) wins over the find.
    if (!found.handle || found.closes_before != close_count) {
        return false;
    }
    handle = std::move(found.handle);
    ++generation;
    connected = true;
    return true;
}

bool Hid_Device::open() {
    if (check_present()) {
        return true;
    }
    return adopt(search());
}

bool Hid_Device::check_present() {
    if (handle && !handle->attributes()) {
        close();
    }
    return handle != nullptr;
}

bool Hid_Device::mark_identified(std::uint64_t identified_generation) {
    if (!connected || generation != identified_generation) {
        return false;
    }
    identify_pending = false;
    return true;
}

std::optional<Hid_Device::Refusal> Hid_Device::refusal() {
    const std::lock_guard guard(lock);
    return refused;
}

// Waits for input within timeout_ms and takes one report. ECANCELED when the connection was
// closed or replaced meanwhile: what it waited for is gone.
Task<int> Hid_Device::read_within(Hid_Report& report, int timeout_ms) {
    const std::uint64_t closes = close_count;
    const std::int64_t deadline = clock() + timeout_ms;
    // A device that answers at once is read without a wait in the event loop.
    if (const int error = handle->read_report_quickly(report, std::min(timeout_ms, quick_reply_ms));
        error != EAGAIN) {
        co_return error;
    }
    std::int64_t left = deadline - clock();
    for (;;) {
        bool input = false;
        if (const std::optional<bool> now = input_wait->start(
                *handle, static_cast<int>(left), [this](bool came) { reply_wait.wake(came); })) {
            input = *now;
        } else {
            input = co_await reply_wait;
        }
        if (close_count != closes || !handle) {
            co_return ECANCELED;
        }
        if (input) {
            const int error = handle->read_report(report);
            if (error != EAGAIN) {
                co_return error;
            }
        }
        left = deadline - clock();
        if (!input || left <= 0) {
            // Part of a report, then silence: nothing after it can be told apart from a report.
            co_return handle->holds_part_of_report() ? EPROTO : ETIMEDOUT;
        }
    }
}

// Drops input until the device has been quiet for settle_quiet_ms; false when it did not
// fall quiet within settle_limit_ms (the device may be closed meanwhile).
Task<bool> Hid_Device::settle() {
    Hid_Report scratch{};
    const std::int64_t limit = clock() + settle_limit_ms;
    for (;;) {
        if (clock() + settle_quiet_ms > limit) {
            co_return false; // still talking: the next exchange tries again
        }
        const int error = co_await read_within(scratch, settle_quiet_ms);
        if (error == ETIMEDOUT) {
            settle_pending = false;
            co_return true;
        }
        if (error == EPROTO) {
            framing_broken();
            co_return false;
        }
        if (error != 0) {
            co_return false;
        }
        // A late reply, dropped: the quiet starts again.
    }
}

Task<bool> Hid_Device::exchange(std::uint8_t command, Reply* reply, const Payload* payload) {
    if (!connected || !handle || reply_wait.waiting()) {
        co_return false;
    }
    out_report[0] = 0;
    out_report[command_byte] = command;
    if (payload != nullptr) {
        std::copy(payload->begin(), payload->end(), out_report.begin() + payload_offset);
    }

    if (settle_pending && !co_await settle()) {
        co_return false;
    }
    if (!handle) {
        co_return false;
    }
    // Late replies exist only after an exchange that failed or on a new connection: until the
    // board has answered in time again, what waits is dropped before the request goes out. A
    // board in step costs its write and its read alone.
    if (drain_pending || answered_in_row < answers_to_trust) {
        if (handle->discard_input() == EPROTO) {
            framing_broken();
            co_return false;
        }
        drain_pending = false;
    }
    if (const int error = handle->write_report(out_report); error != 0) {
        qDebug().noquote().nospace() << "HID Write GetLastError() == " << ' ' << error << ' ';
        if (!check_present()) {
            co_return false; // unplugged: said as such at once, not as a board that is late
        }
        settle_pending = error == ETIMEDOUT;
        late(error == ETIMEDOUT);
        co_return false;
    }
    in_report[0] = 0;
    if (const int error = co_await read_within(in_report, io_timeout_ms); error != 0) {
        if (error == EPROTO) {
            framing_broken();
        } else if (error != ECANCELED && !check_present()) {
            co_return false; // unplugged
        } else if (error != ECANCELED) {
            settle_pending = error == ETIMEDOUT;
            late(error == ETIMEDOUT);
        }
        co_return false;
    }
    if (in_report[command_byte] != command) {
        // Perhaps a reply that missed its own exchange: this one's may still be coming.
        settle_pending = true;
        late(true);
        co_return false;
    }
    if (answered_in_row < answers_to_trust && ++answered_in_row == answers_to_trust) {
        not_answering = false;
    }
    if (reply != nullptr) {
        std::copy(in_report.begin() + command_byte, in_report.end(), reply->begin());
    }
    co_return true;
}
