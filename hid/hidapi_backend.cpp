#include "hid/hidapi_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <hidapi.h>
#include <linux/hidraw.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// hidraw hands out input reports without the report ID byte; output reports carry it.
constexpr std::size_t report_data_size = hid_report_size - 1;

// A hidraw node opened by the program itself, so that the event loop can watch its descriptor:
// each read() takes one input report, each write() hands one output report to the kernel.
class Hidraw_Handle : public Hid_Handle {
public:
    Hidraw_Handle(int fd, std::string path, Hid_Attributes ids)
        : fd(fd), path(std::move(path)), ids(ids) {}
    ~Hidraw_Handle() override { ::close(fd); }
    Hidraw_Handle(const Hidraw_Handle&) = delete;
    Hidraw_Handle& operator=(const Hidraw_Handle&) = delete;

    std::optional<Hid_Attributes> attributes() override {
        // A removed board takes its hidraw node with it, and its descriptor reports a hang-up.
        struct stat node {};
        if (::stat(path.c_str(), &node) != 0) {
            return std::nullopt;
        }
        pollfd p{fd, 0, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return std::nullopt;
        }
        return ids;
    }

    int discard_input() override {
        std::array<unsigned char, report_data_size> scratch{};
        while (::read(fd, scratch.data(), scratch.size()) > 0) {
        }
        return 0;
    }

    int write_report(const Hid_Report& report) override {
        // The kernel ends a USB transfer the board does not take within its own time-out.
        for (;;) {
            if (::write(fd, report.data(), report.size()) >= 0) {
                return 0;
            }
            if (errno != EINTR) {
                return errno == EAGAIN ? ETIMEDOUT : errno;
            }
        }
    }

    int read_report(Hid_Report& report) override {
        report[0] = 0;
        for (;;) {
            const ssize_t got = ::read(fd, report.data() + 1, report_data_size);
            if (got > 0) {
                // A shorter report leaves the rest as zeros, as hidapi handed it.
                std::fill(report.begin() + 1 + got, report.end(), 0);
                return 0;
            }
            if (got == 0) {
                return EIO;
            }
            if (errno != EINTR) {
                return errno == EWOULDBLOCK ? EAGAIN : errno;
            }
        }
    }

    int descriptor() const override { return fd; }

private:
    int fd;
    std::string path;
    Hid_Attributes ids;
};

// The IDs the kernel lists for a hidraw node, which needs no access to the node itself.
std::optional<Hid_Attributes> listed_ids(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    std::ifstream uevent("/sys/class/hidraw/" + node + "/device/uevent");
    for (std::string line; std::getline(uevent, line);) {
        if (const std::optional<Hid_Attributes> ids = parse_hid_id(line)) {
            return ids;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Hid_Attributes> parse_hid_id(const std::string& line) {
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    char end = 0;
    constexpr unsigned max_id = 0xFFFF;
    if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x%c", &bus, &vendor, &product, &end) != 3 ||
        vendor > max_id || product > max_id) {
        return std::nullopt;
    }
    return Hid_Attributes{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
}

std::unique_ptr<Hid_Handle> make_hidraw_handle(int fd, std::string path, Hid_Attributes ids) {
    return std::make_unique<Hidraw_Handle>(fd, std::move(path), ids);
}

Hidapi_Backend::Hidapi_Backend() {
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

std::vector<std::string> Hidapi_Backend::enumerate() {
    std::vector<std::string> paths;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* d = list; d != nullptr; d = d->next) {
        if (d->path != nullptr) {
            paths.emplace_back(d->path);
        }
    }
    hid_free_enumeration(list);
    return paths;
}

std::optional<Hid_Attributes> Hidapi_Backend::listed(const std::string& path) {
    return listed_ids(path);
}

Hid_Open_Result Hidapi_Backend::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {nullptr, errno, listed_ids(path)};
    }
    hidraw_devinfo info{};
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return {nullptr, error, listed_ids(path)};
    }
    const Hid_Attributes ids{static_cast<std::uint16_t>(info.vendor),
                             static_cast<std::uint16_t>(info.product)};
    return {make_hidraw_handle(fd, path, ids), 0, std::nullopt};
}
