#pragma once

// The signals by which the desktop and the terminal end a program: SIGTERM at the end of a
// session, SIGINT from the terminal, SIGHUP when the terminal goes.

// From now on each of them ends the application's event loop as its Quit does (exec()
// returns 0 and aboutToQuit() follows), instead of ending the process on the spot. The
// handler only writes to a pipe that the main thread's event loop reads. Call once, on the
// main thread, after the application object is made.
void quitOnTerminationSignals();
