#pragma once

#include <string>

#include "hid/hid_backend.h"

// Virtual HID devices: programs that stand in for a device, each serving one Unix-domain
// stream socket "<name>.sock" in the virtual device directory. On connect the device sends
// its vendor and product IDs (2 + 2 bytes, big-endian); then whole reports go back to back.
class Virtual_Backend : public Hid_Backend {
public:
    // `directory` empty: virtual_hid_directory().
    explicit Virtual_Backend(std::string directory = {});

    std::vector<std::string> enumerate() override;
    Hid_Open_Result open(const std::string& path) override;

private:
    std::string fixed_directory;
};
