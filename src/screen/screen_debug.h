// The screen module's trace start-up step: starts the screen log once
// after each switch of the screen trace from off to on.
#pragma once

void ScreenDebugStartup();
