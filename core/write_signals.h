#pragma once

// A write into a pipe whose reader has gone raises SIGPIPE, and one past the
// file size limit (ulimit -f, a service's LimitFSIZE) raises SIGXFSZ; either
// would end the program on the spot, without a word. With both ignored the
// write fails with EPIPE or EFBIG instead and is reported like any other
// failed write. Called once at the program's start, before anything writes.
void IgnoreWriteSignals();

// Gives both signals back their default action. A child process inherits
// ignored signals across exec, so whatever the program starts puts them
// back between fork and exec (a QProcess child modifier): it only calls
// sigaction, which is safe there.
void RestoreWriteSignals();
