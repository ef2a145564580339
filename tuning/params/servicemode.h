#pragma once
// Service mode ("-s"): the controller editor shows its service rows. Set by
// start-up, read by the rows' visibility predicates.
extern unsigned char g_service_mode_available;
