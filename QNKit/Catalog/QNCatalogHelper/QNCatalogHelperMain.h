// The catalog helper application's program: the parent check, then the
// delegate over the process's standard input and output and the main run
// loop until the delegate terminates the application.
#pragma once

int QNCatalogHelperMain();
