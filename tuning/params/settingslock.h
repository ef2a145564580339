#pragma once
// The settings lock's mask: which groups of menu items and screen functions
// are locked. The lock dialog (menus/) loads and changes it; the controller
// editor's rows, the screens and the menus read it.
#include <cstdint>

struct param_menu_row;

enum : uint32_t {
    lock_internal_datalog = 0x1,
    lock_ecu_log = 0x2,
    lock_usb_drive = 0x4,
    lock_screen_1_4_edit = 0x8,
    lock_screen_edit = 0x10,
    lock_ecu_tuning = 0x20,
    lock_ecu_global_transfer = 0x40,
    lock_firmware_update = 0x80,
    lock_file_util = 0x100,
    lock_backup_restore = 0x200,
    lock_standalone_choice = 0x400,
    lock_dash_configuration = 0x800,
    lock_service_menu = 0x1000,
    lock_odometer_source = 0x2000,
};

// The lock mask in force; a set bit locks its group.
extern uint32_t security_config;

// Visibility of a controller-editor row the lock can hide: true when the row
// has no record, or when no bit of the record's argument (its lock mask) is
// set in security_config.
int is_config_notprotected(const param_menu_row *row);
