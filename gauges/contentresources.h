#pragma once
// The pictures compiled into the program (":/content/..."): check-box and
// scroll-arrow images of the style sheets, and the favourite stars. The
// program is one static library, so the linker keeps the resource data only
// when something calls this; start-up calls it once.
void initContentResources();
