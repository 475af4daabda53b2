// The room's games button: a panel beside the tab strip with a game-pad picture and its caption.
#pragma once

#include "toolkit/panels.h"

namespace app {

class GamesButton : public vcl::Panel {
 public:
  GamesButton();
  void paint(HDC dc, int x, int y) override;
};

// Narrows the tab strip and puts a games button beside it; null without a strip.
GamesButton* addGamesButton(vcl::Ctl* tabStrip);

}  // namespace app
