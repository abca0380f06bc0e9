#pragma once

// The setup routine, run once on the shell's main thread after the window "main" exists.

namespace velmora {

class App;

void run_setup(App& app);

} // namespace velmora
