#pragma once

namespace vorncan {

// Makes sure the process has a Qt application object, which the channels'
// event loops need. Where the process has none, the library makes one in a
// thread of its own that runs its event loop until the process ends.
void ensureQtApplication();

}  // namespace vorncan
