// The state card's main button and starting the built game.
#include "app/app.h"

namespace kvl {

void App::primary_action() {}

void App::play() {}

void App::build_or_play() {}

void App::choose_image() {}

}  // namespace kvl
