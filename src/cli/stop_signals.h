// Ending a run on request: SIGINT, SIGTERM and SIGHUP become a request to stop
// that the run answers between two records, so nothing is left half-done.
#pragma once

namespace tessel::cli {

// Installs the handlers. The first signal asks the run to stop; a second one of
// the same kind ends the process at once.
void CatchStopSignals();
// The signal that asked to stop, 0 while none did.
int StopSignal();
// A descriptor that becomes readable when a stop is asked, for an event loop.
int StopSignalFd();
// Workers leave stopping to the checker that started them; they die with it.
void LeaveStopSignalsToParent();
// Ends the process as the signal would have, so the caller's shell sees it.
[[noreturn]] void EndBySignal(int signal);

}  // namespace tessel::cli
