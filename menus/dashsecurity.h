#pragma once
// The settings lock: a mask of lock bits, each hiding or freezing a group of
// menu items and screen functions.
#include <cstdint>

struct param_menu_row;

// The lock bits in force; 0 (nothing locked) until the lock file is read.
extern uint32_t security_config;

// Visibility of a controller-editor row the lock can hide: true when the row
// has no record, or when no bit of the record's argument (its lock mask) is
// set in security_config.
int is_config_notprotected(const param_menu_row *row);
