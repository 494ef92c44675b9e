#pragma once

// The pages' parts of the poll cycle, named as the cycle calls them. The session runs the cycle
// and holds the order; the shell hands it one of these that passes each step to the page that
// owns it. Steps that exchange themselves are awaited and say how they ended.

#include <cstdint>

#include "protocol/board_commands.h"
#include "protocol/layouts.h"

class Poll_Steps {
public:
    virtual ~Poll_Steps() = default;

    // The first cycle of a connection, after the board said what it is.
    virtual void register_hot_keys() = 0; // once per run, not on the sniffer
    virtual void connection_began() = 0;  // what each page keeps per connection
    virtual void power_read(Reply_Bytes reply, const Board_Identity& identity) = 0;
    virtual void pwm_read(Reply_Bytes reply) = 0; // the whole brightness image
    virtual void fill_brightness_controls() = 0;
    [[nodiscard]] virtual Task<Cycle_Step> read_filters_into_table() = 0;
    virtual void show_brightness_mode() = 0;
    virtual void sound_read(Reply_Bytes reply) = 0;
    virtual void fill_sound_controls() = 0;
    virtual void can_setup_read(const Can_Status& status) = 0;
    virtual void show_temperature(bool shown) = 0;
    virtual void service_read(Reply_Bytes reply) = 0;
    virtual void show_board_functions(bool shown) = 0; // the power, sound and brightness pages
    [[nodiscard]] virtual Task<Cycle_Step> read_hw_timers_and_triggers() = 0;

    // Every cycle.
    virtual void power_status_read(Reply_Bytes reply) = 0;
    virtual void status_display() = 0;
    [[nodiscard]] virtual Task<Cycle_Step> write_sound() = 0;
    virtual void pwm_live_read(Reply_Bytes reply) = 0; // the live part of the image
    virtual void show_present_brightness() = 0;
    [[nodiscard]] virtual Task<Cycle_Step> steer_brightness() = 0;
    [[nodiscard]] virtual Task<Cycle_Step> can_status_handler(Can_Status status) = 0;

    // The first cycle of a connection reads the settings: the controls they fill wait until
    // then. `read`: the whole sequence was read; false: it was cut short or the board went.
    virtual void settings_reading() = 0;
    virtual void settings_read(bool read) = 0;

    // The end of a cycle, whole or cut short: what the bus gathered goes out, as far as the
    // cycle still reaches the board.
    [[nodiscard]] virtual Task<void> can_dispatch_flush(bool whole) = 0;
    virtual void show_vehicle_mode() = 0;
    virtual void present_connection(bool connected) = 0;
    virtual void present_board_access() = 0;
    virtual void power_history_step(bool pass_done) = 0;

    // The board is not one this program serves: nothing more goes to it.
    virtual void stop_sending() = 0;
};
