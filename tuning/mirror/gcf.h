#pragma once
// Brings the global block mirror `gConfig` in step with the controller: one
// CRC query of the whole block, and a read of all of it only when the CRCs
// differ. 0 or the result code of the exchange that failed.
int get_gcf();
