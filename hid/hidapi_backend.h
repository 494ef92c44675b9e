#pragma once

#include <memory>
#include <string>

#include "hid/hid_backend.h"

// The vendor and product IDs of a hidraw node's uevent line "HID_ID=<bus>:<vendor>:<product>"
// (hex); nothing for any other line.
std::optional<Hid_Attributes> parse_hid_id(const std::string& line);

// A hidraw node's handle on a descriptor the caller opened (the node, or in tests one end of a
// socket pair of datagrams): it owns and closes `fd`; `path` is where the node is listed, gone
// once the device is unplugged.
std::unique_ptr<Hid_Handle> make_hidraw_handle(int fd, std::string path, Hid_Attributes ids);

// Real HID devices: hidapi lists the hidraw nodes; the program opens each itself, reads its IDs
// from the kernel and makes its exchanges on the node's own descriptor.
class Hidapi_Backend : public Hid_Backend {
public:
    Hidapi_Backend();
    std::vector<std::string> enumerate() override;
    Hid_Open_Result open(const std::string& path) override;
    // From the node's device/uevent in sysfs.
    std::optional<Hid_Attributes> listed(const std::string& path) override;
};
