#pragma once
// Review renders and self-tests draw on Qt's offscreen platform: no display
// is needed or touched, and no desktop scale or style applies. Called before
// the application object exists; a platform named in QT_QPA_PLATFORM stays.
// The offscreen platform's note that it cannot pass size hints to a window
// manager (it has none) is dropped; every other message goes on as before.

namespace bw {

void useOffscreenPlatform();

} // namespace bw
