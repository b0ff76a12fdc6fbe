// The program's main function: brings up the platform and the simulated
// desktop the application runs on, makes the application object with its
// delegate, and runs the event loop until the application terminates (the
// status menu's Quit, SIGINT or SIGTERM). A person reaches the simulated
// screen through a window on a real display or through the input console.
//
//   Tarnwell [--console | --window] [--fullscreen] [--state-root DIR] [--demo DIR]
#pragma once

int TarnwellApplicationMain(int argc, char** argv);
