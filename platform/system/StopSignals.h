#pragma once
// SIGTERM and SIGINT for a windowed program: taken by a thread of their own and blocked in every
// other thread (the embedded database engine has handlers of its own), so that the program's
// event loop can end it cleanly. Call before any other thread starts.

namespace platform {

// A descriptor that becomes readable when a stop signal arrives (watch it with the event loop's
// notifier), or -1 when it cannot be set up.
int TakeStopSignals();
// Reads what the signals wrote, so that the descriptor is quiet until the next one.
void DrainStopSignals(int fd);

}  // namespace platform
