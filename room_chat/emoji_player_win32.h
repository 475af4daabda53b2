// Drawing animated emoji from their videos (the players of emoji_player.h), wherever the program
// draws emoji: installEmojiPlayer() hooks it into the toolkit's emoji drawing, which falls back to
// the animated picture when nothing was drawn. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace app {

// The frame of the code at the time into the square of the box's smaller side, centred; false
// when nothing was drawn (no video, an invalid index, a failed decode).
bool drawAnimatedEmoji(HDC dc, int code, int x, int y, int width, int height, uint64_t timeMs);
// Frees every player (at graphics shutdown and at exit).
void clearEmojiPlayers();
void installEmojiPlayer();

}  // namespace app
